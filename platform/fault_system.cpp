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
template <typename T>
int RecordedValue(const T&) {
    return 0;
}

template <typename T>
int Recorded(const Result<T>& result) {
    if (!result.Ok())
        return -result.GetError().Code();
    if constexpr (std::is_void_v<T>) {
        return 0;
    } else {
        return RecordedValue(result.Value());
    }
}

}  // namespace

FaultSystem::FaultSystem(System& inner) : inner_(inner) {}

void FaultSystem::FailNth(size_t n, int error, Persist persist) {
    Guard held(*mutex_);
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

void FaultSystem::ClearLog() {
    Guard held(*mutex_);
    log_.clear();
    for (size_t& count : kindCounts_) count = 0;
}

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
    size_t number = log_.size() + 1;
    size_t kindNumber = ++kindCounts_[size_t(call)];
    int error = 0;
    for (Fault& fault : faults_) {
        if (Fires(fault, call, number, kindNumber) && error == 0)
            error = fault.error;
    }
    *at = log_.size();
    log_.push_back({call, subject, -error, error != 0, {}});
    return error;
}

template <typename Forward>
auto FaultSystem::Relay(Call call, const std::string& subject, Forward forward)
    -> decltype(forward()) {
    size_t at = 0;
    int error = Intercept(call, subject, &at);
    if (error != 0)
        return Error::FromCall(call, error);
    auto result = forward();
    // The record is found again by its place: a call underneath may log too.
    SetResult(at, Recorded(result));
    return result;
}

template <typename Forward>
Result<void> FaultSystem::RelayRelease(Call call, const std::string& subject, Forward forward) {
    size_t at = 0;
    int error = Intercept(call, subject, &at);
    Result<void> result = forward();
    if (error != 0)
        return Error::FromCall(call, error);
    SetResult(at, Recorded(result));
    return result;
}

void FaultSystem::SetResult(size_t at, int result) {
    Guard held(*mutex_);
    log_[at].result = result;
}

template <typename Key>
void FaultSystem::Forget(std::map<Key, std::string>* paths, Key handle) {
    Guard held(*mutex_);
    paths->erase(handle);
}

std::string FaultSystem::SubjectOf(FileHandle file) const {
    Guard held(*mutex_);
    auto found = filePaths_.find(file);
    return found != filePaths_.end() ? found->second : "fd " + std::to_string(file.Token());
}

std::string FaultSystem::SubjectOf(FolderHandle folder) const {
    Guard held(*mutex_);
    auto found = folderPaths_.find(folder);
    return found != folderPaths_.end() ? found->second : "unknown folder";
}

Result<size_t> FaultSystem::GetXattr(const char* path, const char* name, std::span<char> buffer) {
    return Relay(Call::kGetXattr, name, [&] { return inner_.GetXattr(path, name, buffer); });
}

Result<void> FaultSystem::SetXattr(const char* path, const char* name,
                                   std::span<const char> value) {
    return Relay(Call::kSetXattr, name, [&] { return inner_.SetXattr(path, name, value); });
}

Result<size_t> FaultSystem::ListXattr(const char* path, std::span<char> buffer) {
    return Relay(Call::kListXattr, path, [&] { return inner_.ListXattr(path, buffer); });
}

Result<void> FaultSystem::RemoveXattr(const char* path, const char* name) {
    return Relay(Call::kRemoveXattr, name, [&] { return inner_.RemoveXattr(path, name); });
}

Result<void> FaultSystem::SetXattrOf(FileHandle file, const char* name,
                                     std::span<const char> value) {
    return Relay(Call::kSetXattrOf, name, [&] { return inner_.SetXattrOf(file, name, value); });
}

Result<FileHandle> FaultSystem::Open(const char* path, unsigned flags, unsigned mode) {
    Result<FileHandle> file =
        Relay(Call::kOpen, path, [&] { return inner_.Open(path, flags, mode); });
    if (file.Ok()) {
        Guard held(*mutex_);
        filePaths_[file.Value()] = path;
    }
    return file;
}

Result<FileHandle> FaultSystem::OpenUnnamed(const char* folder, unsigned mode) {
    Result<FileHandle> file =
        Relay(Call::kOpenUnnamed, folder, [&] { return inner_.OpenUnnamed(folder, mode); });
    if (file.Ok())
        filePaths_[file.Value()] = folder;
    return file;
}

Result<void> FaultSystem::Link(FileHandle file, const char* path) {
    return Relay(Call::kLink, path, [&] { return inner_.Link(file, path); });
}

Result<size_t> FaultSystem::Read(FileHandle file, std::span<char> buffer) {
    return Relay(Call::kRead, SubjectOf(file), [&] { return inner_.Read(file, buffer); });
}

Result<size_t> FaultSystem::Write(FileHandle file, std::span<const char> buffer) {
    return Relay(Call::kWrite, SubjectOf(file), [&] { return inner_.Write(file, buffer); });
}

Result<void> FaultSystem::Fsync(FileHandle file) {
    return Relay(Call::kFsync, SubjectOf(file), [&] { return inner_.Fsync(file); });
}

Result<void> FaultSystem::ChmodOf(FileHandle file, unsigned mode) {
    return Relay(Call::kChmodOf, SubjectOf(file), [&] { return inner_.ChmodOf(file, mode); });
}

Result<void> FaultSystem::ChownOf(FileHandle file, unsigned owner, unsigned group) {
    return Relay(Call::kChownOf, SubjectOf(file),
                 [&] { return inner_.ChownOf(file, owner, group); });
}

Result<void> FaultSystem::StartWrites(FileHandle file, uint64 offset, uint64 length) {
    return Relay(Call::kStartWrites, SubjectOf(file),
                 [&] { return inner_.StartWrites(file, offset, length); });
}

Result<void> FaultSystem::Lock(FileHandle file) {
    return Relay(Call::kLock, SubjectOf(file), [&] { return inner_.Lock(file); });
}

Result<bool> FaultSystem::TryLock(FileHandle file) {
    return Relay(Call::kTryLock, SubjectOf(file), [&] { return inner_.TryLock(file); });
}

Result<void> FaultSystem::Unlock(FileHandle file) {
    return Relay(Call::kUnlock, SubjectOf(file), [&] { return inner_.Unlock(file); });
}

Result<FileStat> FaultSystem::Fstat(FileHandle file) {
    return Relay(Call::kFstat, SubjectOf(file), [&] { return inner_.Fstat(file); });
}

Result<void> FaultSystem::Close(FileHandle file) {
    std::string subject = SubjectOf(file);
    Forget(&filePaths_, file);
    return RelayRelease(Call::kClose, subject, [&] { return inner_.Close(file); });
}

Result<void> FaultSystem::Rename(const char* from, const char* to) {
    return Relay(Call::kRename, to, [&] { return inner_.Rename(from, to); });
}

Result<void> FaultSystem::Unlink(const char* path) {
    return Relay(Call::kUnlink, path, [&] { return inner_.Unlink(path); });
}

Result<void> FaultSystem::Mkdir(const char* path, unsigned mode) {
    return Relay(Call::kMkdir, path, [&] { return inner_.Mkdir(path, mode); });
}

Result<FileStat> FaultSystem::Stat(const char* path) {
    return Relay(Call::kStat, path, [&] { return inner_.Stat(path); });
}

Result<FolderHandle> FaultSystem::OpenDir(const char* path) {
    Result<FolderHandle> folder = Relay(Call::kOpenDir, path, [&] { return inner_.OpenDir(path); });
    if (folder.Ok()) {
        Guard held(*mutex_);
        folderPaths_[folder.Value()] = path;
    }
    return folder;
}

Result<bool> FaultSystem::ReadDir(FolderHandle folder, std::string* name) {
    return Relay(Call::kReadDir, SubjectOf(folder), [&] { return inner_.ReadDir(folder, name); });
}

Result<void> FaultSystem::CloseDir(FolderHandle folder) {
    std::string subject = SubjectOf(folder);
    Forget(&folderPaths_, folder);
    return RelayRelease(Call::kCloseDir, subject, [&] { return inner_.CloseDir(folder); });
}

Result<void> FaultSystem::OwnWorkingFolder() {
    return Relay(Call::kOwnFolder, "", [&] { return inner_.OwnWorkingFolder(); });
}

Result<void> FaultSystem::EnterFolder(FolderHandle folder) {
    return Relay(Call::kEnterFolder, SubjectOf(folder), [&] { return inner_.EnterFolder(folder); });
}

Result<void> FaultSystem::Spawn(const char* file, const char* const* argv) {
    size_t at = 0;
    int error = Intercept(Call::kSpawn, file, &at);
    {
        Guard held(*mutex_);
        for (const char* const* arg = argv; *arg != nullptr; ++arg) log_[at].argv.push_back(*arg);
    }
    if (error != 0)
        return Error::FromCall(Call::kSpawn, error);
    Result<void> result = spawnPassesThrough_ ? inner_.Spawn(file, argv) : Result<void>();
    SetResult(at, Recorded(result));
    return result;
}

Result<std::optional<std::string>> FaultSystem::GetEnv(const char* name) {
    return Relay(Call::kGetEnv, name, [&] { return inner_.GetEnv(name); });
}

Result<std::string> FaultSystem::UserHome() {
    return Relay(Call::kUserHome, "", [&] { return inner_.UserHome(); });
}

Result<uint32> FaultSystem::Random() {
    return Relay(Call::kRandom, "", [&] { return inner_.Random(); });
}

Result<unsigned> FaultSystem::UsableCpus() {
    return Relay(Call::kUsableCpus, "", [&] { return inner_.UsableCpus(); });
}

Result<time_t> FaultSystem::Now() {
    return Relay(Call::kNow, "clock",
                 [&] { return pinnedNow_ ? Result<time_t>(*pinnedNow_) : inner_.Now(); });
}

Result<struct tm> FaultSystem::LocalTime(time_t time) {
    return Relay(Call::kLocalTime, std::to_string(time), [&] { return inner_.LocalTime(time); });
}

Result<std::string> FaultSystem::CurrentFolder() {
    return Relay(Call::kGetCwd, "", [&] { return inner_.CurrentFolder(); });
}

Result<std::string> FaultSystem::RealPath(const char* path) {
    return Relay(Call::kRealPath, path, [&] { return inner_.RealPath(path); });
}

Result<time_t> FaultSystem::MakeTime(struct tm* fields) {
    std::string subject = std::to_string(fields->tm_year) + "-" + std::to_string(fields->tm_mon) +
                          "-" + std::to_string(fields->tm_mday) + " " +
                          std::to_string(fields->tm_hour);
    return Relay(Call::kMakeTime, subject, [&] { return inner_.MakeTime(fields); });
}

}  // namespace quendal::platform
