// A System for tests: passes every call on to another System (RealSystem by
// default), records it, and fails the calls its fault plan names.
//
// The plan can fail the n-th call of the whole run or the n-th call of one
// kind (counting from 1), once or from that call on, with a chosen errno; or
// every call of a kind. A failed call is recorded too and never reaches the
// system underneath.
//
// The subject of a call: the path for file and folder calls (Write, Close,
// ReadDir and CloseDir give the path their descriptor was opened on), the
// destination for Rename, the Linux attribute name ("user.NAME") for the
// attribute calls that take one, the path for ListXattr, the program for Spawn,
// the path of the descriptor for Lock and Unlock, "" for CurrentFolder.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/system.h"

namespace platform {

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
    // the file system in the middle of a run.
    void OnCall(std::function<void(Call, const std::string& subject)> hook);

    // With false, Spawn is recorded and answered 0 without starting anything.
    void SetSpawnPassesThrough(bool passes) { spawnPassesThrough_ = passes; }

    const std::vector<CallRecord>& Log() const { return log_; }
    size_t CountOf(Call call) const;
    size_t InjectedCount() const;
    // Also restarts the call numbers the plan counts with.
    void ClearLog();

    ssize_t GetXattr(const char* path, const char* name, void* buffer, size_t size) override;
    int SetXattr(const char* path, const char* name, const void* value, size_t size) override;
    ssize_t ListXattr(const char* path, char* buffer, size_t size) override;
    int RemoveXattr(const char* path, const char* name) override;
    int Open(const char* path, unsigned flags, unsigned mode) override;
    ssize_t Write(int fd, const void* buffer, size_t size) override;
    int Close(int fd) override;
    int Rename(const char* from, const char* to) override;
    int Unlink(const char* path) override;
    int Mkdir(const char* path, unsigned mode) override;
    int Stat(const char* path, FileStat* stat) override;
    void* OpenDir(const char* path, int* error) override;
    int ReadDir(void* dir, std::string* name) override;
    int CloseDir(void* dir) override;
    int Spawn(const char* file, const char* const* argv) override;
    int Lock(int fd) override;
    int Unlock(int fd) override;
    int CurrentFolder(std::string* path) override;

private:
    struct Fault {
        bool anyKind;
        Call call;
        size_t n;  // 0: every call of the kind
        int error;
        Persist persist;
        bool spent;
    };

    // Records the call; returns the negated errno to fail it with, or 0.
    int Intercept(Call call, const std::string& subject);
    bool Fires(Fault& fault, Call call, size_t number, size_t kindNumber) const;
    void Finish(int result);
    // Intercepts, then either fails the call or passes it on through `forward`.
    template <typename Result, typename Forward>
    Result Relay(Call call, const std::string& subject, Forward forward);
    // For close calls: Linux releases a handle even when closing it fails, so
    // a failed close still releases the real one underneath.
    template <typename Forward>
    int RelayRelease(Call call, const std::string& subject, Forward forward);
    std::string SubjectOf(int fd) const;
    std::string SubjectOf(const void* dir) const;

    System& inner_;
    std::vector<Fault> faults_;
    std::vector<CallRecord> log_;
    size_t kindCounts_[size_t(Call::kCount)] = {};
    std::function<void(Call, const std::string&)> hook_;
    bool spawnPassesThrough_ = true;
    std::map<int, std::string> filePaths_;
    std::map<const void*, std::string> dirPaths_;
};

// Installs a FaultSystem for the life of a test scope.
class ScopedSystem {
public:
    explicit ScopedSystem(System& system) { SetSystem(&system); }
    ~ScopedSystem() { SetSystem(nullptr); }
    ScopedSystem(const ScopedSystem&) = delete;
    ScopedSystem& operator=(const ScopedSystem&) = delete;
};

}  // namespace platform
