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
#include <concepts>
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

// The calls of the seam, one row each:
//   X(kind, "name", result, Method, (parameters), (arguments), subject, relay)
// The Call kinds, CallName, System's virtuals and FaultSystem's relays are
// all made from it; only RealSystem's bodies are written out (system.cpp).
// "name" is the Linux or C library call as errors, the call log and the
// fault sweeps print it. The subject is what the call is about, which the
// double's log names (fault_system.h says how each reads). The relay is how
// the double passes the call on: Relay, Release for a close, which lets go
// of its handle even when it fails, or Own for one it writes itself.
//
// Extended attributes. GetXattr and ListXattr with an empty buffer give
// the size a read would need; a buffer too small for the value is ERANGE.
// SetXattrOf sets one of an open file, which need have no name yet.
//
// Files. Descriptors are closed on exec: they are never meant for the
// programs the layer starts. OpenUnnamed makes a file without a name in
// `folder`, open for writing; EOPNOTSUPP (or EISDIR on old kernels) where the
// file system cannot make one. Link gives it the name `path` (EEXIST when
// that is taken); it is gone when closed without one. Read gives 0 at the
// end of the file; Write may write less than it was given. Fsync works on a
// folder opened with kOpenRead as well. StartWrites starts writing `length`
// bytes from `offset` of the file to the disk and does not wait for them:
// Fsync then has less to wait for. Lock waits until the whole file is
// locked for this handle alone; the lock goes with Unlock or Close. TryLock
// does not wait: false when another handle holds a lock on the file.
// LockShared waits while another handle holds Lock's lock, and shares the
// file with every other LockShared. ChmodOf and ChownOf set the permission
// bits and the owner and group of an open file, which need have no name yet.
//
// Folders. ReadDir gives true with the next name in `name` ("." and ".."
// are passed over), false at the end. OwnWorkingFolder gives the calling
// thread a working folder of its own: from then on EnterFolder on this
// thread moves this thread alone, never the process and its other threads.
// Only a thread that reads and nothing else calls these: the process's
// working folder stays as the user left it.
//
// Spawn starts `file`, looked up on PATH, with `argv` (argv[0] first, null
// terminated), without a shell and without waiting for it.
//
// The process's surroundings: GetEnv gives a variable of the environment
// (nullopt when unset), UserHome the home folder of the user's passwd entry
// (ENOENT when there is none), Random a number no one can guess, UsableCpus
// how many processors the process may run on (at least 1).
//
// The clock and local time. LocalTime reads the zone once per process (a
// test that changes TZ calls tzset itself); MakeTime, like mktime, reads
// `fields` as a local time, carries out-of-range fields and writes them back
// normalised, as mktime does whether it succeeds or not.
//
// CurrentFolder is the absolute path of the process's working folder;
// RealPath the absolute path of the existing `path` with every symbolic link
// and "." or ".." resolved as the kernel resolves them.
#define QUENDAL_SEAM_CALLS(X)                                                                      \
    X(kGetXattr, "lgetxattr", Result<size_t>, GetXattr,                                            \
      (const char* path, const char* name, std::span<char> buffer), (path, name, buffer), name,    \
      Relay)                                                                                       \
    X(kSetXattr, "lsetxattr", Result<void>, SetXattr,                                              \
      (const char* path, const char* name, std::span<const char> value), (path, name, value),      \
      name, Relay)                                                                                 \
    X(kListXattr, "llistxattr", Result<size_t>, ListXattr,                                         \
      (const char* path, std::span<char> buffer), (path, buffer), path, Relay)                     \
    X(kRemoveXattr, "lremovexattr", Result<void>, RemoveXattr,                                     \
      (const char* path, const char* name), (path, name), name, Relay)                             \
    X(kSetXattrOf, "fsetxattr", Result<void>, SetXattrOf,                                          \
      (FileHandle file, const char* name, std::span<const char> value), (file, name, value), name, \
      Relay)                                                                                       \
    X(kOpen, "open", Result<FileHandle>, Open, (const char* path, unsigned flags, unsigned mode),  \
      (path, flags, mode), path, Relay)                                                            \
    X(kOpenUnnamed, "open(O_TMPFILE)", Result<FileHandle>, OpenUnnamed,                            \
      (const char* folder, unsigned mode), (folder, mode), folder, Relay)                          \
    X(kLink, "linkat", Result<void>, Link, (FileHandle file, const char* path), (file, path),      \
      path, Relay)                                                                                 \
    X(kRead, "read", Result<size_t>, Read, (FileHandle file, std::span<char> buffer),              \
      (file, buffer), file, Relay)                                                                 \
    X(kWrite, "write", Result<size_t>, Write, (FileHandle file, std::span<const char> buffer),     \
      (file, buffer), file, Relay)                                                                 \
    X(kFsync, "fsync", Result<void>, Fsync, (FileHandle file), (file), file, Relay)                \
    X(kSyncAll, "syncfs", Result<void>, SyncFileSystem, (FileHandle file), (file), file, Relay)    \
    X(kChmodOf, "fchmod", Result<void>, ChmodOf, (FileHandle file, unsigned mode), (file, mode),   \
      file, Relay)                                                                                 \
    X(kChownOf, "fchown", Result<void>, ChownOf,                                                   \
      (FileHandle file, unsigned owner, unsigned group), (file, owner, group), file, Relay)        \
    X(kStartWrites, "sync_file_range", Result<void>, StartWrites,                                  \
      (FileHandle file, uint64 offset, uint64 length), (file, offset, length), file, Relay)        \
    X(kLock, "flock", Result<void>, Lock, (FileHandle file), (file), file, Relay)                  \
    X(kTryLock, "flock(nonblocking)", Result<bool>, TryLock, (FileHandle file), (file), file,      \
      Relay)                                                                                       \
    X(kLockShared, "flock(shared)", Result<void>, LockShared, (FileHandle file), (file), file,     \
      Relay)                                                                                       \
    X(kUnlock, "flock(unlock)", Result<void>, Unlock, (FileHandle file), (file), file, Relay)      \
    X(kFstat, "fstat", Result<FileStat>, Fstat, (FileHandle file), (file), file, Relay)            \
    X(kClose, "close", Result<void>, Close, (FileHandle file), (file), file, Release)              \
    X(kRename, "rename", Result<void>, Rename, (const char* from, const char* to), (from, to), to, \
      Relay)                                                                                       \
    X(kUnlink, "unlink", Result<void>, Unlink, (const char* path), (path), path, Relay)            \
    X(kMkdir, "mkdir", Result<void>, Mkdir, (const char* path, unsigned mode), (path, mode), path, \
      Relay)                                                                                       \
    X(kStat, "lstat", Result<FileStat>, Stat, (const char* path), (path), path, Relay)             \
    X(kOpenDir, "opendir", Result<FolderHandle>, OpenDir, (const char* path), (path), path, Relay) \
    X(kReadDir, "readdir", Result<bool>, ReadDir, (FolderHandle folder, std::string * name),       \
      (folder, name), folder, Relay)                                                               \
    X(kCloseDir, "closedir", Result<void>, CloseDir, (FolderHandle folder), (folder), folder,      \
      Release)                                                                                     \
    X(kOwnFolder, "unshare(CLONE_FS)", Result<void>, OwnWorkingFolder, (), (), "", Relay)          \
    X(kEnterFolder, "fchdir", Result<void>, EnterFolder, (FolderHandle folder), (folder), folder,  \
      Relay)                                                                                       \
    X(kSpawn, "posix_spawnp", Result<void>, Spawn, (const char* file, const char* const* argv),    \
      (file, argv), file, Own)                                                                     \
    X(kGetEnv, "getenv", Result<std::optional<std::string>>, GetEnv, (const char* name), (name),   \
      name, Relay)                                                                                 \
    X(kUserHome, "getpwuid", Result<std::string>, UserHome, (), (), "", Relay)                     \
    X(kRandom, "getrandom", Result<uint32>, Random, (), (), "", Relay)                             \
    X(kUsableCpus, "sched_getaffinity", Result<unsigned>, UsableCpus, (), (), "", Relay)           \
    X(kIsTerminal, "isatty", Result<bool>, IsStandardErrorTerminal, (), (), "stderr", Relay)       \
    X(kNow, "time", Result<time_t>, Now, (), (), "clock", Own)                                     \
    X(kLocalTime, "localtime_r", Result<struct tm>, LocalTime, (time_t time), (time), time, Relay) \
    X(kMakeTime, "mktime", Result<time_t>, MakeTime, (struct tm * fields), (fields), fields,       \
      Relay)                                                                                       \
    X(kGetCwd, "getcwd", Result<std::string>, CurrentFolder, (), (), "", Relay)                    \
    X(kRealPath, "realpath", Result<std::string>, RealPath, (const char* path), (path), path, Relay)

// The notification seam's calls (notifier.h) are kinds too, so that their
// failures are Errors like any other: X(kind, "name").
#define QUENDAL_NOTIFIER_CALLS(X) X(kBusOpen, "sd_bus_open_user") X(kNotify, "Notify")

#define QUENDAL_CALL_KINDS(X) QUENDAL_SEAM_CALLS(X) QUENDAL_NOTIFIER_CALLS(X)

// One kind per call, for the call log, the fault plan and errors; CallName
// gives its name.
#define QUENDAL_CALL_KIND(kind, ...) kind,
enum class Call { QUENDAL_CALL_KINDS(QUENDAL_CALL_KIND) kCount };
#undef QUENDAL_CALL_KIND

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

// Hands a failure on to the caller: when `step` (a status_t, or a Result
// made here or named before) failed, the enclosing function returns it, as
// its status when the function gives a status (a status_t or a signed count
// such as ssize_t), as its error when it gives a Result with the same kind
// of error. A function that gives a bool or an unsigned count does not
// compile with it: a failure would read as a success there. `step` is
// evaluated once.
#define QUENDAL_TRY(step)                                                                     \
    do {                                                                                      \
        if (auto&& quendal_tried = (step); ::quendal::platform::tried::Failed(quendal_tried)) \
            return ::quendal::platform::tried::HandOn(quendal_tried);                         \
    } while (false)

namespace tried {

template <typename S>
concept HoldsStatus = std::signed_integral<S> && sizeof(S) >= sizeof(status_t);

// The failure, turned into whatever the enclosing function gives.
template <typename E>
struct HandedOn {
    E error;

    template <HoldsStatus S>
    operator S() const {
        return error.Status();
    }
    template <typename T>
    operator Result<T, E>() const {
        return error;
    }
};

// A status as the error of a step, for a caller that gives a status too.
struct StatusOf {
    status_t status;

    status_t Status() const { return status; }
};

// Exactly a status_t: a count (ssize_t) above 0 is no failure.
template <std::same_as<status_t> S>
bool Failed(S status) {
    return status != B_OK;
}
template <typename T, typename E>
bool Failed(const Result<T, E>& result) {
    return !result.Ok();
}

template <std::same_as<status_t> S>
HandedOn<StatusOf> HandOn(S status) {
    return {{status}};
}
template <typename T, typename E>
HandedOn<E> HandOn(const Result<T, E>& result) {
    return {result.GetError()};
}

}  // namespace tried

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

// The seam itself: one virtual a row of QUENDAL_SEAM_CALLS.
class System {
public:
    virtual ~System() = default;

#define QUENDAL_SEAM_VIRTUAL(kind, name, result, Method, parameters, ...) \
    virtual result Method parameters = 0;
    QUENDAL_SEAM_CALLS(QUENDAL_SEAM_VIRTUAL)
#undef QUENDAL_SEAM_VIRTUAL
};

// The System every layer call uses: RealSystem unless a test installed another.
System& CurrentSystem();

// Installs `system` (not owned) as the current one; null restores RealSystem.
void SetSystem(System* system);

// The production implementation, on the Linux calls named in Call.
System& RealSystem();

}  // namespace quendal::platform
