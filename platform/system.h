// The one seam between the platform layer and Linux.
//
// Every call the layer makes into the operating system goes through the
// System interface below. RealSystem is the only production implementation;
// tests install a FaultSystem (fault_system.h) that records each call and can
// fail any of them. Calls return 0 (or a byte count) on success and a negated
// errno on failure; nothing here touches the global errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// One kind per system call, for the call log and the fault plan.
enum class Call {
    kGetXattr,     // lgetxattr
    kSetXattr,     // lsetxattr
    kListXattr,    // llistxattr
    kRemoveXattr,  // lremovexattr
    kOpen,         // open
    kWrite,        // write
    kClose,        // close
    kRename,       // rename
    kUnlink,       // unlink
    kMkdir,        // mkdir
    kStat,         // lstat
    kOpenDir,      // opendir
    kReadDir,      // readdir
    kCloseDir,     // closedir
    kSpawn,        // posix_spawnp
    kLock,         // flock LOCK_EX
    kUnlock,       // flock LOCK_UN
    kGetCwd,       // getcwd
    kCount
};

const char* CallName(Call call);

// Flags of System::Open, mapped onto O_* by the real implementation.
enum OpenFlags : unsigned {
    kOpenRead = 1u << 0,
    kOpenWrite = 1u << 1,
    kOpenReadWrite = kOpenRead | kOpenWrite,
    kOpenCreate = 1u << 2,
    kOpenExclusive = 1u << 3,
    kOpenTruncate = 1u << 4,
};

enum class FileKind { kFile, kDirectory, kSymlink, kOther };

struct FileStat {
    FileKind kind = FileKind::kOther;
    off_t size = 0;
};

class System {
public:
    virtual ~System() = default;

    // Extended attributes, never following a symbolic link. GetXattr with
    // size 0 asks for the value's size.
    virtual ssize_t GetXattr(const char* path, const char* name, void* buffer, size_t size) = 0;
    virtual int SetXattr(const char* path, const char* name, const void* value, size_t size) = 0;
    virtual ssize_t ListXattr(const char* path, char* buffer, size_t size) = 0;
    virtual int RemoveXattr(const char* path, const char* name) = 0;

    // Files: Open gives a descriptor (0 or more) or a negated errno.
    virtual int Open(const char* path, unsigned flags, unsigned mode) = 0;
    virtual ssize_t Write(int fd, const void* buffer, size_t size) = 0;
    virtual int Close(int fd) = 0;
    virtual int Rename(const char* from, const char* to) = 0;
    virtual int Unlink(const char* path) = 0;
    virtual int Mkdir(const char* path, unsigned mode) = 0;
    virtual int Stat(const char* path, FileStat* stat) = 0;

    // Folders: OpenDir gives a handle, or null with *error set to the negated
    // errno. ReadDir gives 1 with the next name ("." and ".." are passed
    // over), 0 at the end, or a negated errno.
    virtual void* OpenDir(const char* path, int* error) = 0;
    virtual int ReadDir(void* dir, std::string* name) = 0;
    virtual int CloseDir(void* dir) = 0;

    // Starts `file`, looked up on PATH, with `argv` (argv[0] first, null
    // terminated), without a shell and without waiting for it.
    virtual int Spawn(const char* file, const char* const* argv) = 0;

    // An advisory lock on an open descriptor: Lock waits until no other
    // process holds one on the same file, Unlock gives it back.
    virtual int Lock(int fd) = 0;
    virtual int Unlock(int fd) = 0;

    // The absolute path of the process's working folder.
    virtual int CurrentFolder(std::string* path) = 0;
};

// The System every layer call uses: RealSystem unless a test installed another.
System& CurrentSystem();

// Installs `system` (not owned) as the current one; null restores RealSystem.
void SetSystem(System* system);

// The production implementation, on the Linux calls named in Call.
System& RealSystem();

}  // namespace platform
