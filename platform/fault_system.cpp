#include "platform/fault_system.h"

namespace platform {

FaultSystem::FaultSystem(System& inner) : inner_(inner) {}

void FaultSystem::FailNth(size_t n, int error, Persist persist) {
    faults_.push_back({true, Call::kCount, n, error, persist, false});
}

void FaultSystem::FailNthOf(Call call, size_t n, int error, Persist persist) {
    faults_.push_back({false, call, n, error, persist, false});
}

void FaultSystem::FailEvery(Call call, int error) {
    faults_.push_back({false, call, 0, error, Persist::kFromThenOn, false});
}

void FaultSystem::ClearFaults() {
    faults_.clear();
}

void FaultSystem::OnCall(std::function<void(Call, const std::string& subject)> hook) {
    hook_ = std::move(hook);
}

size_t FaultSystem::CountOf(Call call) const {
    size_t count = 0;
    for (const CallRecord& record : log_) count += record.call == call;
    return count;
}

size_t FaultSystem::InjectedCount() const {
    size_t count = 0;
    for (const CallRecord& record : log_) count += record.injected;
    return count;
}

void FaultSystem::ClearLog() {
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

int FaultSystem::Intercept(Call call, const std::string& subject) {
    // The hook runs first, so that calls it makes itself take the earlier numbers.
    if (hook_)
        hook_(call, subject);
    size_t number = log_.size() + 1;
    size_t kindNumber = ++kindCounts_[size_t(call)];
    int error = 0;
    for (Fault& fault : faults_) {
        if (Fires(fault, call, number, kindNumber) && error == 0)
            error = -fault.error;
    }
    log_.push_back({call, subject, error, error != 0, {}});
    return error;
}

void FaultSystem::Finish(int result) {
    log_.back().result = result;
}

template <typename Result, typename Forward>
Result FaultSystem::Relay(Call call, const std::string& subject, Forward forward) {
    int error = Intercept(call, subject);
    if (error != 0)
        return Result(error);
    Result result = forward();
    Finish(int(result));
    return result;
}

template <typename Forward>
int FaultSystem::RelayRelease(Call call, const std::string& subject, Forward forward) {
    int error = Intercept(call, subject);
    int result = forward();
    if (error != 0)
        return error;
    Finish(result);
    return result;
}

std::string FaultSystem::SubjectOf(int fd) const {
    auto found = filePaths_.find(fd);
    return found != filePaths_.end() ? found->second : "fd " + std::to_string(fd);
}

std::string FaultSystem::SubjectOf(const void* dir) const {
    auto found = dirPaths_.find(dir);
    return found != dirPaths_.end() ? found->second : "unknown folder";
}

ssize_t FaultSystem::GetXattr(const char* path, const char* name, void* buffer, size_t size) {
    return Relay<ssize_t>(Call::kGetXattr, name,
                          [&] { return inner_.GetXattr(path, name, buffer, size); });
}

int FaultSystem::SetXattr(const char* path, const char* name, const void* value, size_t size) {
    return Relay<int>(Call::kSetXattr, name,
                      [&] { return inner_.SetXattr(path, name, value, size); });
}

ssize_t FaultSystem::ListXattr(const char* path, char* buffer, size_t size) {
    return Relay<ssize_t>(Call::kListXattr, path,
                          [&] { return inner_.ListXattr(path, buffer, size); });
}

int FaultSystem::RemoveXattr(const char* path, const char* name) {
    return Relay<int>(Call::kRemoveXattr, name, [&] { return inner_.RemoveXattr(path, name); });
}

int FaultSystem::Open(const char* path, unsigned flags, unsigned mode) {
    int fd = Relay<int>(Call::kOpen, path, [&] { return inner_.Open(path, flags, mode); });
    if (fd >= 0)
        filePaths_[fd] = path;
    return fd;
}

ssize_t FaultSystem::Write(int fd, const void* buffer, size_t size) {
    return Relay<ssize_t>(Call::kWrite, SubjectOf(fd),
                          [&] { return inner_.Write(fd, buffer, size); });
}

int FaultSystem::Close(int fd) {
    std::string subject = SubjectOf(fd);
    filePaths_.erase(fd);
    return RelayRelease(Call::kClose, subject, [&] { return inner_.Close(fd); });
}

int FaultSystem::Rename(const char* from, const char* to) {
    return Relay<int>(Call::kRename, to, [&] { return inner_.Rename(from, to); });
}

int FaultSystem::Unlink(const char* path) {
    return Relay<int>(Call::kUnlink, path, [&] { return inner_.Unlink(path); });
}

int FaultSystem::Mkdir(const char* path, unsigned mode) {
    return Relay<int>(Call::kMkdir, path, [&] { return inner_.Mkdir(path, mode); });
}

int FaultSystem::Stat(const char* path, FileStat* stat) {
    return Relay<int>(Call::kStat, path, [&] { return inner_.Stat(path, stat); });
}

void* FaultSystem::OpenDir(const char* path, int* error) {
    *error = Intercept(Call::kOpenDir, path);
    if (*error != 0)
        return nullptr;
    void* dir = inner_.OpenDir(path, error);
    Finish(*error);
    if (dir != nullptr)
        dirPaths_[dir] = path;
    return dir;
}

int FaultSystem::ReadDir(void* dir, std::string* name) {
    return Relay<int>(Call::kReadDir, SubjectOf(dir), [&] { return inner_.ReadDir(dir, name); });
}

int FaultSystem::CloseDir(void* dir) {
    std::string subject = SubjectOf(dir);
    dirPaths_.erase(dir);
    return RelayRelease(Call::kCloseDir, subject, [&] { return inner_.CloseDir(dir); });
}

int FaultSystem::Spawn(const char* file, const char* const* argv) {
    int error = Intercept(Call::kSpawn, file);
    for (const char* const* arg = argv; *arg != nullptr; ++arg) log_.back().argv.push_back(*arg);
    if (error != 0)
        return error;
    int result = spawnPassesThrough_ ? inner_.Spawn(file, argv) : 0;
    Finish(result);
    return result;
}

int FaultSystem::Lock(int fd) {
    return Relay<int>(Call::kLock, SubjectOf(fd), [&] { return inner_.Lock(fd); });
}

int FaultSystem::Unlock(int fd) {
    return Relay<int>(Call::kUnlock, SubjectOf(fd), [&] { return inner_.Unlock(fd); });
}

int FaultSystem::CurrentFolder(std::string* path) {
    return Relay<int>(Call::kGetCwd, "", [&] { return inner_.CurrentFolder(path); });
}

}  // namespace platform
