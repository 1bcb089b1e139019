/*
 * Stands between the code under test and another System, logging each call and failing those the
 * plan picks. Most calls are generated from the seam's table and go through Relay, or through
 * Release when they give a handle back. Both call Intercept, which runs the hook, numbers the
 * call, logs it and picks the error; the real outcome is written into the record afterwards. The
 * log, the plan, the counters and the handle paths share one mutex, which is not held while the
 * inner system works.
 */
#include "platform/fault_system.h"

#include <type_traits>
#include <utility>

namespace quendal::platform {

namespace {

// What the log keeps of a call that worked: the count for calls that give
// one, the descriptor's number for Open, 1 or 0 for ReadDir.
int RecordedValue(size_t count) {
    return int(count);
}
int RecordedValue(bool more) {
    return more ? 1 : 0;
}
int RecordedValue(FileHandle file) {
    return int(file.Token());
}
// Catches the remaining types. A count of another integer type, such as int, would land here too
// and be logged as 0, because the template matches it exactly and the size_t overload does not.
template <typename T>
int RecordedValue(const T&) {
    return 0;
}

template <typename T>
int Recorded(const Result<T>& result) {
    if (!result.Ok())
        return -result.GetError().Code();
    // A void result has no value to pass to RecordedValue, so this must be decided at compile
    // time.
    if constexpr (std::is_void_v<T>) {
        return 0;
    } else {
        return RecordedValue(result.Value());
    }
}

// True only for a Result holding a Handle; Relay uses it to decide whether there is a path to
// remember.
template <typename R>
constexpr bool kGivesHandle = false;
template <typename Tag>
constexpr bool kGivesHandle<Result<Handle<Tag>>> = true;

}  // namespace

FaultSystem::FaultSystem(System& inner) : inner_(inner) {}

void FaultSystem::FailNth(size_t n, int error, Persist persist) {
    Guard held(*mutex_);
    // With anyKind set, Fires never looks at the kind, so kCount only fills the field.
    faults_.push_back({true, Call::kCount, n, error, persist, false});
}

void FaultSystem::FailNthOf(Call call, size_t n, int error, Persist persist) {
    Guard held(*mutex_);
    faults_.push_back({false, call, n, error, persist, false});
}

void FaultSystem::FailEvery(Call call, int error) {
    Guard held(*mutex_);
    faults_.push_back({false, call, 0, error, Persist::kFromThenOn, false});
}

void FaultSystem::ClearFaults() {
    Guard held(*mutex_);
    faults_.clear();
}

void FaultSystem::OnCall(std::function<void(Call, const std::string& subject)> hook) {
    Guard held(*mutex_);
    hook_ = std::move(hook);
}

size_t FaultSystem::CountOf(Call call) const {
    Guard held(*mutex_);
    size_t count = 0;
    for (const CallRecord& record : log_) count += record.call == call;
    return count;
}

size_t FaultSystem::InjectedCount() const {
    Guard held(*mutex_);
    size_t count = 0;
    for (const CallRecord& record : log_) count += record.injected;
    return count;
}

// The log and the counters are cleared together because call numbers come from both: the overall
// number from the log's length, the number within a kind from kindCounts_. The plan stays, and a
// one-time fault that has fired remains spent.
void FaultSystem::ClearLog() {
    Guard held(*mutex_);
    log_.clear();
    for (size_t& count : kindCounts_) count = 0;
}

// Tells whether a fault hits this call, and spends it if it works once. With n = 3, a one-time
// fault hits call 3 alone, while kFromThenOn hits 3, 4, 5 and so on.
bool FaultSystem::Fires(Fault& fault, Call call, size_t number, size_t kindNumber) const {
    if (fault.spent || (!fault.anyKind && fault.call != call))
        return false;
    size_t counted = fault.anyKind ? number : kindNumber;
    bool hit = fault.n == 0 || counted == fault.n ||
               (fault.persist == Persist::kFromThenOn && counted > fault.n);
    if (hit && fault.persist == Persist::kOnce)
        fault.spent = true;
    return hit;
}

void FaultSystem::RunHook(Call call, const std::string& subject) {
    if (!hook_ || inHook_)
        return;
    // Clears the flag in a destructor, so that a hook that throws does not leave later hooks
    // switched off.
    struct Reentry {
        bool& flag;
        ~Reentry() { flag = false; }
    } reentry{inHook_};
    inHook_ = true;
    hook_(call, subject);
}

int FaultSystem::Intercept(Call call, const std::string& subject, size_t* at) {
    Guard held(*mutex_);
    // The hook runs first, so that calls it makes itself take the earlier numbers.
    RunHook(call, subject);
    // Taken from the log's length, so it counts calls of all kinds. After Now and Spawn, a second
    // Now has number 3 but kindNumber 2.
    size_t number = log_.size() + 1;
    size_t kindNumber = ++kindCounts_[size_t(call)];
    int error = 0;
    // Goes through the whole plan even after a hit: the earliest fault gives the error, and later
    // one-time faults due at the same call are spent with it.
    for (Fault& fault : faults_) {
        if (Fires(fault, call, number, kindNumber) && error == 0)
            error = fault.error;
    }
    *at = log_.size();
    // A call that is not failed is logged with 0 until SetResult puts in its real outcome.
    log_.push_back({call, subject, -error, error != 0, {}});
    return error;
}

template <typename Subject, typename Forward>
auto FaultSystem::Relay(Call call, const Subject& about, Forward forward) -> decltype(forward()) {
    const std::string subject = SubjectOf(about);
    size_t at = 0;
    int error = Intercept(call, subject, &at);
    if (error != 0)
        return Error::FromCall(call, error);
    // Runs without the mutex, so other threads can log their calls while this one is under way.
    auto result = forward();
    // The record is found again by its place: a call underneath may log too.
    SetResult(at, Recorded(result));
    if constexpr (kGivesHandle<decltype(result)>) {
        if (result.Ok()) {
            // Remembers what the handle was opened on, so that later calls on it can be logged by
            // path instead of number.
            Guard held(*mutex_);
            PathsOf(result.Value())[result.Value()] = subject;
        }
    }
    return result;
}

template <typename Held, typename Forward>
Result<void> FaultSystem::Release(Call call, Held handle, Forward forward) {
    // Must be read before the erase below, which forgets the path.
    const std::string subject = SubjectOf(handle);
    {
        Guard held(*mutex_);
        // Forgotten before the real close, not after: once closed, the same number may be given to
        // another thread's open, and a late erase would drop that new path.
        PathsOf(handle).erase(handle);
    }
    size_t at = 0;
    int error = Intercept(call, subject, &at);
    // Runs before the planned error is looked at. When there is one, the real outcome is dropped
    // and the log keeps the planned errno.
    Result<void> result = forward();
    if (error != 0)
        return Error::FromCall(call, error);
    SetResult(at, Recorded(result));
    return result;
}

// `at` must still be in the log, so ClearLog must not run while a call is in flight.
void FaultSystem::SetResult(size_t at, int result) {
    Guard held(*mutex_);
    log_[at].result = result;
}

std::string FaultSystem::SubjectOf(const char* text) {
    return text;
}

std::string FaultSystem::SubjectOf(time_t time) {
    return std::to_string(time);
}

// Uses the raw fields, with years from 1900 and months from 0: 5 March 2024 at 14:00 reads
// "124-2-5 14".
std::string FaultSystem::SubjectOf(const struct tm* fields) {
    return std::to_string(fields->tm_year) + "-" + std::to_string(fields->tm_mon) + "-" +
           std::to_string(fields->tm_mday) + " " + std::to_string(fields->tm_hour);
}

std::string FaultSystem::SubjectOf(FileHandle file) const {
    Guard held(*mutex_);
    auto found = filePaths_.find(file);
    // A handle opened elsewhere or already released has no path here, and is named by its number,
    // such as "fd 7".
    return found != filePaths_.end() ? found->second : "fd " + std::to_string(file.Token());
}

std::string FaultSystem::SubjectOf(FolderHandle folder) const {
    Guard held(*mutex_);
    auto found = folderPaths_.find(folder);
    return found != folderPaths_.end() ? found->second : "unknown folder";
}

// The argument only picks the overload, which lets Relay and Release work on either kind of
// handle. Callers hold the mutex while they use the map.
std::map<FileHandle, std::string>& FaultSystem::PathsOf(FileHandle) {
    return filePaths_;
}

std::map<FolderHandle, std::string>& FaultSystem::PathsOf(FolderHandle) {
    return folderPaths_;
}

// A row whose relay is Relay or Release passes its call on to the same call
// underneath through that member; an Own row's relay is written out below.
#define QUENDAL_PASS_ON(how, kind, result, Method, parameters, arguments, subject) \
    result FaultSystem::Method parameters {                                        \
        return how(Call::kind, subject, [&] { return inner_.Method arguments; });  \
    }
#define QUENDAL_RELAY_Relay(...) QUENDAL_PASS_ON(Relay, __VA_ARGS__)
#define QUENDAL_RELAY_Release(...) QUENDAL_PASS_ON(Release, __VA_ARGS__)
#define QUENDAL_RELAY_Own(...)
// Pastes the row's last column onto a macro name, so a relay word without a macro above does not
// compile.
#define QUENDAL_RELAY(kind, name, result, Method, parameters, arguments, subject, relay) \
    QUENDAL_RELAY_##relay(kind, result, Method, parameters, arguments, subject)
QUENDAL_SEAM_CALLS(QUENDAL_RELAY)
#undef QUENDAL_RELAY
#undef QUENDAL_RELAY_Own
#undef QUENDAL_RELAY_Release
#undef QUENDAL_RELAY_Relay
#undef QUENDAL_PASS_ON

Result<void> FaultSystem::Spawn(const char* file, const char* const* argv) {
    size_t at = 0;
    int error = Intercept(Call::kSpawn, file, &at);
    {
        Guard held(*mutex_);
        // Stored before the error is acted on, so a failed Spawn also shows its arguments. The
        // list must end with a null pointer.
        for (const char* const* arg = argv; *arg != nullptr; ++arg) log_[at].argv.push_back(*arg);
    }
    if (error != 0)
        return Error::FromCall(Call::kSpawn, error);
    Result<void> result = spawnPassesThrough_ ? inner_.Spawn(file, argv) : Result<void>();
    SetResult(at, Recorded(result));
    return result;
}

Result<time_t> FaultSystem::Now() {
    // The pinned time is chosen inside the forwarded call, so a planned fault still comes first.
    // The log shows 0 for a success, not the time.
    return Relay(Call::kNow, "clock",
                 [&] { return pinnedNow_ ? Result<time_t>(*pinnedNow_) : inner_.Now(); });
}

}  // namespace quendal::platform
