// The Linux side of the system seam: each call is the one system call its
// name says, with errno turned into an Error of that call.
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

// Wraps Linux and C library calls behind the virtual methods of System, so that callers get a
// Result with either a value or an Error naming the Call that failed. A typical method runs its
// system call, through Retried where a signal may cut it short, and hands the return value to
// Checked or CheckedSize, which read errno on failure. Handles carry a descriptor or a DIR pointer
// as an integer token, from Open, OpenUnnamed or OpenDir until Close or CloseDir. CurrentSystem
// picks the object callers use: the one given to SetSystem, or else the one RealSystem builds.
extern char** environ;

namespace quendal::platform {

namespace {

// Reads errno at the moment it runs, so nothing that could change errno may come between the
// failing call and this.
Error Failed(Call call) {
    return Error::FromCall(call, errno);
}

// The outcome of a call that reports failure as -1 with errno.
Result<void> Checked(Call call, int result) {
    if (result < 0)
        return Failed(call);
    return {};
}

// Passes the count on unchanged, so a short read or write is a success and the caller must compare
// the count with what it asked for.
Result<size_t> CheckedSize(Call call, ssize_t result) {
    if (result < 0)
        return Failed(call);
    return size_t(result);
}

// Runs `call` again for as long as a signal interrupts it.
template <typename Syscall>
auto Retried(Syscall syscall) {
    // Takes the type the call returns, int or ssize_t, so a large byte count is not narrowed.
    // After the loop errno still belongs to the last attempt, which Failed relies on.
    decltype(syscall()) result;
    do {
        result = syscall();
    } while (result < 0 && errno == EINTR);
    return result;
}

int OpenFlagsFor(unsigned flags) {
    int mode = O_RDONLY;
    // Compares with the whole mask, so a mask of several bits matches only if all of them are set.
    // It comes before the kOpenWrite test so that a request for both directions is not cut down to
    // writing.
    if ((flags & kOpenReadWrite) == kOpenReadWrite) {
        mode = O_RDWR;
    } else if (flags & kOpenWrite) {
        mode = O_WRONLY;
    }
    // Keeps the descriptor from leaking into programs started by Spawn.
    mode |= O_CLOEXEC;
    if (flags & kOpenCreate)
        mode |= O_CREAT;
    if (flags & kOpenExclusive)
        mode |= O_EXCL;
    if (flags & kOpenTruncate)
        mode |= O_TRUNC;
    if (flags & kOpenNoFollow)
        mode |= O_NOFOLLOW;
    if (flags & kOpenNonBlock)
        mode |= O_NONBLOCK;
    return mode;
}

// Sockets and block devices end up as kOther. A symlink shows up through Stat, whose lstat does
// not follow the last link.
FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::kFile;
    if (S_ISDIR(mode))
        return FileKind::kDirectory;
    if (S_ISLNK(mode))
        return FileKind::kSymlink;
    if (S_ISCHR(mode) || S_ISFIFO(mode))
        return FileKind::kStream;
    return FileKind::kOther;
}

// The mask drops the file type bits and keeps the permissions with the set-ID and sticky bits:
// 0100644 becomes 0644. The values are positional and must stay in the order of FileStat's fields.
FileStat StatOf(const struct stat& info) {
    return {KindOf(info.st_mode),           info.st_size,
            uint64_t(info.st_dev),          uint64_t(info.st_ino),
            unsigned(info.st_mode & 07777), unsigned(info.st_uid),
            unsigned(info.st_gid)};
}

// Matches "." and ".." but not ".a" or "...". Each character is looked at only once the one before
// it has matched, so a short or empty name is not read past its end.
bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int Descriptor(FileHandle file) {
    return int(file.Token());
}

DIR* Folder(FolderHandle folder) {
    return reinterpret_cast<DIR*>(folder.Token());
}

class LinuxSystem : public System {
public:
    // Works on a symlink itself, not its target. With an empty buffer Linux returns the size the
    // value needs; a buffer that is too small but not empty fails with ERANGE.
    Result<size_t> GetXattr(const char* path, const char* name, std::span<char> buffer) override {
        return CheckedSize(Call::kGetXattr, lgetxattr(path, name, buffer.data(), buffer.size()));
    }
    Result<void> SetXattr(const char* path, const char* name,
                          std::span<const char> value) override {
        // Flags of 0 create the attribute or replace its value, whichever applies.
        return Checked(Call::kSetXattr, lsetxattr(path, name, value.data(), value.size(), 0));
    }
    // The names come back to back, each ended by a zero byte: "user.a" and "user.b" give 14 bytes.
    Result<size_t> ListXattr(const char* path, std::span<char> buffer) override {
        return CheckedSize(Call::kListXattr, llistxattr(path, buffer.data(), buffer.size()));
    }
    Result<void> RemoveXattr(const char* path, const char* name) override {
        return Checked(Call::kRemoveXattr, lremovexattr(path, name));
    }
    Result<void> SetXattrOf(FileHandle file, const char* name,
                            std::span<const char> value) override {
        return Checked(Call::kSetXattrOf,
                       fsetxattr(Descriptor(file), name, value.data(), value.size(), 0));
    }
    Result<FileHandle> Open(const char* path, unsigned flags, unsigned mode) override {
        int fd = Retried([&] { return open(path, OpenFlagsFor(flags), mode_t(mode)); });
        if (fd < 0)
            return Failed(Call::kOpen);
        return FileHandle::FromToken(uintptr_t(fd));
    }
    // Creates a file without a name on the file system of `folder`. It vanishes on its last close
    // unless Link has named it first; adding O_EXCL here would forbid that link.
    Result<FileHandle> OpenUnnamed(const char* folder, unsigned mode) override {
        int fd =
            Retried([&] { return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(mode)); });
        if (fd < 0)
            return Failed(Call::kOpenUnnamed);
        return FileHandle::FromToken(uintptr_t(fd));
    }
    // Through /proc rather than AT_EMPTY_PATH, which needs a capability.
    Result<void> Link(FileHandle file, const char* path) override {
        std::string self = "/proc/self/fd/" + std::to_string(Descriptor(file));
        // The /proc entry is itself a symlink, so without AT_SYMLINK_FOLLOW the link would be
        // tried on that entry and not on the open file. An existing `path` is not replaced but
        // fails with EEXIST.
        return Checked(Call::kLink,
                       linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW));
    }
    Result<void> ChmodOf(FileHandle file, unsigned mode) override {
        return Checked(Call::kChmodOf, fchmod(Descriptor(file), mode_t(mode)));
    }
    // Linux may clear the set-ID bits when the owner changes, so a mode that has them must be set
    // by ChmodOf afterwards.
    Result<void> ChownOf(FileHandle file, unsigned owner, unsigned group) override {
        return Checked(Call::kChownOf, fchown(Descriptor(file), uid_t(owner), gid_t(group)));
    }
    // A count of 0 for a non-empty buffer means the end of the file.
    Result<size_t> Read(FileHandle file, std::span<char> buffer) override {
        return CheckedSize(Call::kRead, Retried([&] {
                               return read(Descriptor(file), buffer.data(), buffer.size());
                           }));
    }
    Result<size_t> Write(FileHandle file, std::span<const char> buffer) override {
        return CheckedSize(Call::kWrite, Retried([&] {
                               return write(Descriptor(file), buffer.data(), buffer.size());
                           }));
    }
    Result<void> Fsync(FileHandle file) override {
        return Checked(Call::kFsync, Retried([&] { return fsync(Descriptor(file)); }));
    }
    // Flushes the whole file system that holds `file`, not just that file.
    Result<void> SyncFileSystem(FileHandle file) override {
        return Checked(Call::kSyncAll, Retried([&] { return syncfs(Descriptor(file)); }));
    }
    // Only starts writing out dirty pages and makes nothing durable; that still takes Fsync or
    // SyncFileSystem. A length of 0 means up to the end of the file.
    Result<void> StartWrites(FileHandle file, uint64 offset, uint64 length) override {
        return Checked(Call::kStartWrites, Retried([&] {
                           return sync_file_range(Descriptor(file), off64_t(offset),
                                                  off64_t(length), SYNC_FILE_RANGE_WRITE);
                       }));
    }
    // The lock belongs to the open file, not to the process: a second Open of the same path
    // competes with the first, even within one thread.
    Result<void> Lock(FileHandle file) override {
        return Checked(Call::kLock, Retried([&] { return flock(Descriptor(file), LOCK_EX); }));
    }
    Result<bool> TryLock(FileHandle file) override {
        int result = Retried([&] { return flock(Descriptor(file), LOCK_EX | LOCK_NB); });
        // A lock held elsewhere is an ordinary answer, so it must be sorted out before the general
        // failure test.
        if (result < 0 && errno == EWOULDBLOCK)
            return false;
        if (result < 0)
            return Failed(Call::kTryLock);
        return true;
    }
    Result<void> LockShared(FileHandle file) override {
        return Checked(Call::kLockShared,
                       Retried([&] { return flock(Descriptor(file), LOCK_SH); }));
    }
    Result<void> Unlock(FileHandle file) override {
        return Checked(Call::kUnlock, Retried([&] { return flock(Descriptor(file), LOCK_UN); }));
    }
    Result<FileStat> Fstat(FileHandle file) override {
        struct stat info;
        if (fstat(Descriptor(file), &info) != 0)
            return Failed(Call::kFstat);
        return StatOf(info);
    }
    // Not retried on EINTR: Linux has released the descriptor by then.
    Result<void> Close(FileHandle file) override {
        return Checked(Call::kClose, close(Descriptor(file)));
    }
    Result<void> Rename(const char* from, const char* to) override {
        return Checked(Call::kRename, rename(from, to));
    }
    Result<void> Unlink(const char* path) override { return Checked(Call::kUnlink, unlink(path)); }
    Result<void> Mkdir(const char* path, unsigned mode) override {
        return Checked(Call::kMkdir, mkdir(path, mode_t(mode)));
    }
    Result<FileStat> Stat(const char* path) override {
        struct stat info;
        if (lstat(path, &info) != 0)
            return Failed(Call::kStat);
        return StatOf(info);
    }
    Result<FolderHandle> OpenDir(const char* path) override {
        DIR* dir = opendir(path);
        if (dir == nullptr)
            return Failed(Call::kOpenDir);
        return FolderHandle::FromToken(reinterpret_cast<uintptr_t>(dir));
    }
    Result<bool> ReadDir(FolderHandle folder, std::string* name) override;
    Result<void> CloseDir(FolderHandle folder) override {
        return Checked(Call::kCloseDir, closedir(Folder(folder)));
    }
    // Gives the calling thread its own working folder, which threads otherwise share. Call it
    // before EnterFolder, or that call moves the other threads too.
    Result<void> OwnWorkingFolder() override {
        return Checked(Call::kOwnFolder, unshare(CLONE_FS));
    }
    Result<void> EnterFolder(FolderHandle folder) override {
        return Checked(Call::kEnterFolder, fchdir(dirfd(Folder(folder))));
    }
    Result<void> Spawn(const char* file, const char* const* argv) override {
        pid_t child;
        // posix_spawnp takes the list as non-const for C's sake; it does not change it.
        int error =
            posix_spawnp(&child, file, nullptr, nullptr, const_cast<char* const*>(argv), environ);
        if (error != 0)
            return Error::FromCall(Call::kSpawn, error);
        return {};
    }
    Result<std::optional<std::string>> GetEnv(const char* name) override {
        const char* value = std::getenv(name);
        // An unset variable gives nullopt, while one set to nothing gives an empty string.
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    Result<std::string> UserHome() override;
    Result<uint32> Random() override {
        uint32 number;
        ssize_t got = Retried([&] { return getrandom(&number, sizeof number, 0); });
        if (got < 0)
            return Failed(Call::kRandom);
        // A short result does not set errno, so the error code is supplied here.
        if (got != ssize_t(sizeof number))
            return Error::FromCall(Call::kRandom, EIO);
        return number;
    }
    Result<unsigned> UsableCpus() override {
        cpu_set_t cpus;
        if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
            return Failed(Call::kUsableCpus);
        return unsigned(std::max(CPU_COUNT(&cpus), 1));
    }
    // Whether standard error is a terminal; not being one is no failure.
    Result<bool> IsStandardErrorTerminal() override {
        if (isatty(STDERR_FILENO) == 1)
            return true;
        // A pipe or a plain file ends here as false; a closed standard error gives EBADF and is
        // reported as a failure.
        if (errno == ENOTTY || errno == EINVAL)
            return false;
        return Failed(Call::kIsTerminal);
    }
    Result<time_t> Now() override {
        time_t value = time(nullptr);
        if (value == time_t(-1))
            return Failed(Call::kNow);
        return value;
    }
    Result<struct tm> LocalTime(time_t time) override {
        // localtime_r need not read TZ by itself; mktime would, on every call.
        static const bool zoneRead = (tzset(), true);
        (void)zoneRead;
        struct tm local {};
        if (localtime_r(&time, &local) == nullptr)
            return Failed(Call::kLocalTime);
        return local;
    }
    Result<std::string> CurrentFolder() override {
        std::string buffer(256, '\0');
        // Doubles the buffer for as long as the path does not fit: 256, 512, 1024 and so on.
        while (getcwd(buffer.data(), buffer.size()) == nullptr) {
            if (errno != ERANGE)
                return Failed(Call::kGetCwd);
            buffer.resize(buffer.size() * 2);
        }
        // Copies up to the first zero byte; returning `buffer` itself would keep the padding
        // behind the path.
        return std::string(buffer.c_str());
    }
    Result<std::string> RealPath(const char* path) override {
        // Given a null buffer, realpath allocates the result with malloc, hence the free after the
        // copy.
        char* resolved = realpath(path, nullptr);
        if (resolved == nullptr)
            return Failed(Call::kRealPath);
        std::string text(resolved);
        std::free(resolved);
        return text;
    }
    Result<time_t> MakeTime(struct tm* fields) override {
        // -1 is also the last second of 1969; only errno tells a failure.
        errno = 0;
        // Also normalises the caller's `fields`: 32 January becomes 1 February.
        time_t value = mktime(fields);
        if (value == time_t(-1) && errno != 0)
            return Failed(Call::kMakeTime);
        return value;
    }
};

// Returns true with the next name, or false at the end with `name` left as it was. The name is
// copied because a later readdir may overwrite the entry.
Result<bool> LinuxSystem::ReadDir(FolderHandle folder, std::string* name) {
    for (;;) {
        // readdir tells the end from an error only through errno.
        errno = 0;
        const dirent* entry = readdir(Folder(folder));
        if (entry == nullptr) {
            if (errno != 0)
                return Failed(Call::kReadDir);
            return false;
        }
        if (!IsDotName(entry->d_name)) {
            name->assign(entry->d_name);
            return true;
        }
    }
}

Result<std::string> LinuxSystem::UserHome() {
    // getpwuid says "no such user" by leaving errno as it was.
    errno = 0;
    const passwd* entry = getpwuid(getuid());
    // An errno of 0 here means no entry or no folder in it, and is turned into ENOENT so that the
    // Error does not carry a code of 0.
    if (entry == nullptr || entry->pw_dir == nullptr)
        return Error::FromCall(Call::kUserHome, errno != 0 ? errno : ENOENT);
    return std::string(entry->pw_dir);
}

// Null stands for the real system. Access is not locked, so set it before other threads call
// CurrentSystem.
System* installed = nullptr;

}  // namespace

const char* CallName(Call call) {
#define QUENDAL_CALL_NAME(kind, name, ...) name,
    // Call values index this table, so they must run from 0 in the order of QUENDAL_CALL_KINDS.
    static const char* const kNames[] = {QUENDAL_CALL_KINDS(QUENDAL_CALL_NAME)};
#undef QUENDAL_CALL_NAME
    size_t index = size_t(call);
    return index < size_t(Call::kCount) ? kNames[index] : "unknown call";
}

// EACCES, 13, becomes -13, which is B_PERMISSION_DENIED; ENODATA becomes the same status as
// ENOENT.
status_t Error::Status() const {
    // Linux says "no such attribute" with its own errno; callers test for one
    // not-found status whatever was missing.
    return code_ == ENODATA ? B_ENTRY_NOT_FOUND : status_t(-code_);
}

System& RealSystem() {
    static LinuxSystem system;
    return system;
}

System& CurrentSystem() {
    return installed != nullptr ? *installed : RealSystem();
}

// Keeps the pointer without owning it, so the object must outlive its use here. Null goes back to
// the real system.
void SetSystem(System* system) {
    installed = system;
}

}  // namespace quendal::platform
