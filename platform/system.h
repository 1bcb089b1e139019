// The one seam between the platform layer and Linux.
//
// Every call the layer makes into the operating system goes through the
// System interface below: RealSystem is the only production implementation,
// and tests install a FaultSystem (fault_system.h) that records each call and
// can fail any of them. Each call is the one Linux or C library call its
// Call kind names (open, read, write, fsync, flock and getrandom are retried
// when a signal interrupts them) and returns a Result: the value, or an Error
// holding the call's errno and its kind. Callers never look at the global
// errno, which the calls may change, and nothing throws. Files and
// folders are reached by opaque handles that only the System that gave them
// understands; a handle is released by Close or CloseDir even when that call
// fails. Paths are never followed through a symbolic link by the attribute
// calls and by Stat, nor by Open with kOpenNoFollow. Buffers are spans: the
// calls read into or write from exactly the span given.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "platform/support_defs.h"

namespace quendal::platform {

// One kind per system call, for the call log, the fault plan and errors.
// The calls of the notification seam (notifier.h) are kinds here too, so
// that their failures are Errors like any other.
enum class Call {
    kGetXattr,     // lgetxattr
    kSetXattr,     // lsetxattr
    kListXattr,    // llistxattr
    kRemoveXattr,  // lremovexattr
    kOpen,         // open
    kOpenUnnamed,  // open with O_TMPFILE
    kRead,         // read
    kWrite,        // write
    kFsync,        // fsync
    kLock,         // flock, exclusive, waiting for the lock
    kTryLock,      // flock, exclusive, not waiting
    kUnlock,       // flock, unlocking
    kFstat,        // fstat
    kClose,        // close
    kRename,       // rename
    kLink,         // linkat of /proc/self/fd/N, following it
    kUnlink,       // unlink
    kMkdir,        // mkdir
    kStat,         // lstat
    kOpenDir,      // opendir
    kReadDir,      // readdir
    kCloseDir,     // closedir
    kSpawn,        // posix_spawnp
    kGetEnv,       // getenv
    kUserHome,     // getpwuid of the real user id
    kRandom,       // getrandom
    kUsableCpus,   // sched_getaffinity of the process
    kNow,          // time
    kLocalTime,    // localtime_r
    kMakeTime,     // mktime
    kGetCwd,       // getcwd
    kBusOpen,      // sd_bus_open_user: the user's session bus
    kNotify,       // the Notify method of the desktop's notification service
    kSetXattrOf,   // fsetxattr
    kRealPath,     // realpath
    kOwnFolder,    // unshare(CLONE_FS) of the calling thread
    kEnterFolder,  // fchdir
    kStartWrites,  // sync_file_range, starting the writes alone
    kChmodOf,      // fchmod
    kChownOf,      // fchown
    kCount
};

const char* CallName(Call call);

// A failed call: its errno and which call gave it.
class Error {
public:
    static Error FromCall(Call call, int code) { return Error(call, code); }

    int Code() const { return code_; }
    Call Source() const { return call_; }
    // The status the rest of the program sees; the one place errno becomes one.
    status_t Status() const;

    bool operator==(const Error&) const = default;

private:
    Error(Call call, int code) : call_(call), code_(code) {}

    Call call_;
    int code_;
};

// The value of a call that worked, or its Error. Code above the seam gives
// its own failures the same form, with an error of its own kind when no call
// failed (wrong arguments, say).
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return state_.index() == 0; }
    const T& Value() const { return std::get<0>(state_); }
    T& Value() { return std::get<0>(state_); }
    const E& GetError() const { return std::get<1>(state_); }
    status_t Status() const { return Ok() ? B_OK : GetError().Status(); }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool Ok() const { return !error_.has_value(); }
    const E& GetError() const { return *error_; }
    status_t Status() const { return Ok() ? B_OK : error_->Status(); }

private:
    std::optional<E> error_;
};

// An open file or folder as the System that opened it knows it. The token is
// that System's own business; callers only pass the handle back.
template <typename Tag>
class Handle {
public:
    Handle() = default;
    static Handle FromToken(uintptr_t token) { return Handle(token); }

    bool IsOpen() const { return open_; }
    uintptr_t Token() const { return token_; }

    auto operator<=>(const Handle&) const = default;

private:
    explicit Handle(uintptr_t token) : token_(token), open_(true) {}

    uintptr_t token_ = 0;
    bool open_ = false;
};

using FileHandle = Handle<struct FileTag>;
using FolderHandle = Handle<struct FolderTag>;

// Flags of System::Open, mapped onto O_* by the real implementation.
enum OpenFlags : unsigned {
    kOpenRead = 1u << 0,
    kOpenWrite = 1u << 1,
    kOpenReadWrite = kOpenRead | kOpenWrite,
    kOpenCreate = 1u << 2,
    kOpenExclusive = 1u << 3,
    kOpenTruncate = 1u << 4,
    kOpenNoFollow = 1u << 5,
    kOpenNonBlock = 1u << 6,
};

// kStream: a character device or a FIFO, written to as a stream; kOther: a
// socket or a block device.
enum class FileKind { kFile, kDirectory, kSymlink, kStream, kOther };

struct FileStat {
    FileKind kind = FileKind::kOther;
    off_t size = 0;
    // Which file it is: the same two numbers are the same file.
    uint64_t device = 0;
    uint64_t inode = 0;
    unsigned mode = 0;  // the permission bits (07777)
    unsigned owner = 0;
    unsigned group = 0;
};

class System {
public:
    virtual ~System() = default;

    // Extended attributes. GetXattr and ListXattr with an empty buffer give
    // the size a read would need; a buffer too small for the value is ERANGE.
    virtual Result<size_t> GetXattr(const char* path, const char* name, std::span<char> buffer) = 0;
    virtual Result<void> SetXattr(const char* path, const char* name,
                                  std::span<const char> value) = 0;
    virtual Result<size_t> ListXattr(const char* path, std::span<char> buffer) = 0;
    virtual Result<void> RemoveXattr(const char* path, const char* name) = 0;
    // An attribute of an open file, which need have no name yet.
    virtual Result<void> SetXattrOf(FileHandle file, const char* name,
                                    std::span<const char> value) = 0;

    // Files. Descriptors are closed on exec: they are never meant for the
    // programs the layer starts. Read gives 0 at the end of the file; Write
    // may write less than it was given. Fsync works on a folder opened with
    // kOpenRead as well. Lock waits until the whole file is locked for this
    // handle alone; the lock goes with Unlock or Close. TryLock does not
    // wait: false when another handle holds a lock on the file.
    virtual Result<FileHandle> Open(const char* path, unsigned flags, unsigned mode) = 0;
    // A file without a name in `folder`, open for writing; EOPNOTSUPP (or
    // EISDIR on old kernels) where the file system cannot make one. Link
    // gives it the name `path` (EEXIST when that is taken); it is gone when
    // closed without one.
    virtual Result<FileHandle> OpenUnnamed(const char* folder, unsigned mode) = 0;
    virtual Result<void> Link(FileHandle file, const char* path) = 0;
    // Set the permission bits and the owner and group of an open file,
    // which need have no name yet.
    virtual Result<void> ChmodOf(FileHandle file, unsigned mode) = 0;
    virtual Result<void> ChownOf(FileHandle file, unsigned owner, unsigned group) = 0;
    virtual Result<size_t> Read(FileHandle file, std::span<char> buffer) = 0;
    virtual Result<size_t> Write(FileHandle file, std::span<const char> buffer) = 0;
    virtual Result<void> Fsync(FileHandle file) = 0;
    // Starts writing `length` bytes from `offset` of the file to the disk and
    // does not wait for them: Fsync then has less to wait for.
    virtual Result<void> StartWrites(FileHandle file, uint64 offset, uint64 length) = 0;
    virtual Result<void> Lock(FileHandle file) = 0;
    virtual Result<bool> TryLock(FileHandle file) = 0;
    virtual Result<void> Unlock(FileHandle file) = 0;
    virtual Result<FileStat> Fstat(FileHandle file) = 0;
    virtual Result<void> Close(FileHandle file) = 0;
    virtual Result<void> Rename(const char* from, const char* to) = 0;
    virtual Result<void> Unlink(const char* path) = 0;
    virtual Result<void> Mkdir(const char* path, unsigned mode) = 0;
    virtual Result<FileStat> Stat(const char* path) = 0;

    // Folders. ReadDir gives true with the next name in `name` ("." and ".."
    // are passed over), false at the end.
    virtual Result<FolderHandle> OpenDir(const char* path) = 0;
    virtual Result<bool> ReadDir(FolderHandle folder, std::string* name) = 0;
    virtual Result<void> CloseDir(FolderHandle folder) = 0;
    // A working folder of the calling thread's own: from now on EnterFolder
    // on this thread moves this thread alone, never the process and its
    // other threads. Only a thread that reads and nothing else calls these:
    // the process's working folder stays as the user left it.
    virtual Result<void> OwnWorkingFolder() = 0;
    virtual Result<void> EnterFolder(FolderHandle folder) = 0;

    // Starts `file`, looked up on PATH, with `argv` (argv[0] first, null
    // terminated), without a shell and without waiting for it.
    virtual Result<void> Spawn(const char* file, const char* const* argv) = 0;

    // The process's surroundings: a variable of the environment (nullopt when
    // unset), the home folder of the user's passwd entry (ENOENT when there
    // is none), and a number no one can guess.
    virtual Result<std::optional<std::string>> GetEnv(const char* name) = 0;
    virtual Result<std::string> UserHome() = 0;
    virtual Result<uint32> Random() = 0;
    // How many processors the process may run on (at least 1).
    virtual Result<unsigned> UsableCpus() = 0;

    // The clock and local time. LocalTime reads the zone once per process (a
    // test that changes TZ calls tzset itself); MakeTime, like mktime, reads
    // `fields` as a local time, carries out-of-range fields and writes them
    // back normalised, as mktime does whether it succeeds or not.
    virtual Result<time_t> Now() = 0;
    virtual Result<struct tm> LocalTime(time_t time) = 0;
    virtual Result<time_t> MakeTime(struct tm* fields) = 0;

    // The absolute path of the process's working folder.
    virtual Result<std::string> CurrentFolder() = 0;
    // The absolute path of the existing `path` with every symbolic link and
    // "." or ".." resolved as the kernel resolves them.
    virtual Result<std::string> RealPath(const char* path) = 0;
};

// The System every layer call uses: RealSystem unless a test installed another.
System& CurrentSystem();

// Installs `system` (not owned) as the current one; null restores RealSystem.
void SetSystem(System* system);

// The production implementation, on the Linux calls named in Call.
System& RealSystem();

}  // namespace quendal::platform
