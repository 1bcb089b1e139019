// A System for tests: passes every call on to another System (RealSystem by
// default), records it, and fails the calls its fault plan names.
//
// The plan can fail the n-th call of the whole run or the n-th call of one
// kind (counting from 1), once or from that call on, with a chosen errno; or
// every call of a kind. A failed call is recorded too and never reaches the
// system underneath, except that a failed close still releases its handle,
// as on Linux.
//
// The subject of a call is its row's (system.h) as text: a path, name or
// program as given; for a handle, the path it was opened on (the folder for
// an unnamed file); a time value's number; for MakeTime's fields
// "YEAR-MONTH-DAY HOUR" as a broken-down time holds them; "" for a call
// about nothing in particular.
//
// Calls may come from several threads at once: the log and the plan count
// them in the order they reach the double. Log() is for reading once no call
// is in flight.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace quendal::platform {

struct CallRecord {
    Call call;
    std::string subject;            // the path, attribute name or program the call was about
    int result;                     // 0 or more on success, a negated errno on failure
    bool injected;                  // failed by the fault plan
    std::vector<std::string> argv;  // Spawn only: the argument list, argv[0] first
};

enum class Persist { kOnce, kFromThenOn };

class FaultSystem : public System {
public:
    explicit FaultSystem(System& inner = RealSystem());

    // Fail the n-th call of any kind (1 = the first call recorded).
    void FailNth(size_t n, int error, Persist persist = Persist::kOnce);
    // Fail the n-th call of `call`'s kind (1 = the first of that kind).
    void FailNthOf(Call call, size_t n, int error, Persist persist = Persist::kOnce);
    // Fail every call of `call`'s kind.
    void FailEvery(Call call, int error);
    // Forget the plan; the log stays.
    void ClearFaults();

    // Runs before each call is passed on or failed; tests use it to change
    // the file system in the middle of a run. The calls the hook makes
    // through the layer itself are recorded and planned like any other, but
    // do not run the hook again.
    void OnCall(std::function<void(Call, const std::string& subject)> hook);

    // With false, Spawn is recorded and answered with success without
    // starting anything.
    void SetSpawnPassesThrough(bool passes) { spawnPassesThrough_ = passes; }
    // Now answers `now` instead of asking the clock (still recorded and
    // planned), so that a test picks today.
    void PinClock(time_t now) { pinnedNow_ = now; }

    const std::vector<CallRecord>& Log() const { return log_; }
    size_t CountOf(Call call) const;
    size_t InjectedCount() const;
    // Also restarts the call numbers the plan counts with.
    void ClearLog();

#define QUENDAL_FAULT_RELAY(kind, name, result, Method, parameters, ...) \
    result Method parameters override;
    QUENDAL_SEAM_CALLS(QUENDAL_FAULT_RELAY)
#undef QUENDAL_FAULT_RELAY

private:
    struct Fault {
        bool anyKind;
        Call call;
        size_t n;  // 0: every call of the kind
        int error;
        Persist persist;
        bool spent;
    };

    using Guard = std::lock_guard<std::recursive_mutex>;

    // Records the call at `*at` in the log; returns the errno to fail it
    // with, or 0.
    int Intercept(Call call, const std::string& subject, size_t* at);
    void SetResult(size_t at, int result);
    void RunHook(Call call, const std::string& subject);
    bool Fires(Fault& fault, Call call, size_t number, size_t kindNumber) const;
    // Intercepts, then either fails the call or passes it on through
    // `forward`; a handle it gives is remembered by the subject's text.
    template <typename Subject, typename Forward>
    auto Relay(Call call, const Subject& about, Forward forward) -> decltype(forward());
    // For close calls: the real handle is released even when the plan fails the call.
    template <typename Held, typename Forward>
    Result<void> Release(Call call, Held handle, Forward forward);
    // The subject's text, as the log keeps it (see above).
    static std::string SubjectOf(const char* text);
    static std::string SubjectOf(time_t time);
    static std::string SubjectOf(const struct tm* fields);
    std::string SubjectOf(FileHandle file) const;
    std::string SubjectOf(FolderHandle folder) const;
    // The paths the open handles of a kind were opened on.
    std::map<FileHandle, std::string>& PathsOf(FileHandle);
    std::map<FolderHandle, std::string>& PathsOf(FolderHandle);

    System& inner_;
    // Recursive: the hook runs with it held and may call through the layer.
    // Held by pointer so that the double can still be returned from a helper.
    std::unique_ptr<std::recursive_mutex> mutex_ = std::make_unique<std::recursive_mutex>();
    std::vector<Fault> faults_;
    std::vector<CallRecord> log_;
    size_t kindCounts_[size_t(Call::kCount)] = {};
    std::function<void(Call, const std::string&)> hook_;
    bool inHook_ = false;
    bool spawnPassesThrough_ = true;
    std::optional<time_t> pinnedNow_;
    std::map<FileHandle, std::string> filePaths_;
    std::map<FolderHandle, std::string> folderPaths_;
};

// Installs a FaultSystem for the life of a test scope.
class ScopedSystem {
public:
    explicit ScopedSystem(System& system) { SetSystem(&system); }
    ~ScopedSystem() { SetSystem(nullptr); }
    ScopedSystem(const ScopedSystem&) = delete;
    ScopedSystem& operator=(const ScopedSystem&) = delete;
};

}  // namespace quendal::platform
