// The Linux side of the system seam: each call is the one system call its
// name says, with errno turned into a negated return value.
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

// The result of a call that reports failure as -1 with errno.
template <typename Result>
Result Checked(Result result) {
    return result < 0 ? Result(-errno) : result;
}

int OpenFlagsFor(unsigned flags) {
    int mode = O_RDONLY;
    if ((flags & kOpenReadWrite) == kOpenReadWrite) {
        mode = O_RDWR;
    } else if (flags & kOpenWrite) {
        mode = O_WRONLY;
    }
    // The descriptors are never meant for the programs the layer starts.
    mode |= O_CLOEXEC;
    if (flags & kOpenCreate)
        mode |= O_CREAT;
    if (flags & kOpenExclusive)
        mode |= O_EXCL;
    if (flags & kOpenTruncate)
        mode |= O_TRUNC;
    return mode;
}

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::kFile;
    if (S_ISDIR(mode))
        return FileKind::kDirectory;
    if (S_ISLNK(mode))
        return FileKind::kSymlink;
    return FileKind::kOther;
}

bool IsDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

class LinuxSystem : public System {
public:
    ssize_t GetXattr(const char* path, const char* name, void* buffer, size_t size) override {
        return Checked(lgetxattr(path, name, buffer, size));
    }
    int SetXattr(const char* path, const char* name, const void* value, size_t size) override {
        return Checked(lsetxattr(path, name, value, size, 0));
    }
    ssize_t ListXattr(const char* path, char* buffer, size_t size) override {
        return Checked(llistxattr(path, buffer, size));
    }
    int RemoveXattr(const char* path, const char* name) override {
        return Checked(lremovexattr(path, name));
    }
    int Open(const char* path, unsigned flags, unsigned mode) override {
        return Checked(open(path, OpenFlagsFor(flags), mode_t(mode)));
    }
    ssize_t Write(int fd, const void* buffer, size_t size) override {
        ssize_t written;
        do {
            written = write(fd, buffer, size);
        } while (written < 0 && errno == EINTR);
        return Checked(written);
    }
    int Close(int fd) override { return Checked(close(fd)); }
    int Rename(const char* from, const char* to) override { return Checked(rename(from, to)); }
    int Unlink(const char* path) override { return Checked(unlink(path)); }
    int Mkdir(const char* path, unsigned mode) override {
        return Checked(mkdir(path, mode_t(mode)));
    }
    int Stat(const char* path, FileStat* stat) override {
        struct stat info;
        if (lstat(path, &info) != 0)
            return -errno;
        stat->kind = KindOf(info.st_mode);
        stat->size = info.st_size;
        return 0;
    }
    void* OpenDir(const char* path, int* error) override {
        DIR* dir = opendir(path);
        *error = dir == nullptr ? -errno : 0;
        return dir;
    }
    int ReadDir(void* dir, std::string* name) override;
    int CloseDir(void* dir) override { return Checked(closedir(static_cast<DIR*>(dir))); }
    int Spawn(const char* file, const char* const* argv) override {
        pid_t child;
        // posix_spawnp takes the list as non-const for C's sake; it does not change it.
        return -posix_spawnp(&child, file, nullptr, nullptr, const_cast<char* const*>(argv),
                             environ);
    }
    int Lock(int fd) override {
        int result;
        do {
            result = flock(fd, LOCK_EX);
        } while (result < 0 && errno == EINTR);
        return Checked(result);
    }
    int Unlock(int fd) override { return Checked(flock(fd, LOCK_UN)); }
    int CurrentFolder(std::string* path) override;
};

int LinuxSystem::CurrentFolder(std::string* path) {
    std::string buffer(256, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return -errno;
        buffer.resize(buffer.size() * 2);
    }
    path->assign(buffer.c_str());
    return 0;
}

int LinuxSystem::ReadDir(void* dir, std::string* name) {
    for (;;) {
        // readdir tells the end from an error only through errno.
        errno = 0;
        const dirent* entry = readdir(static_cast<DIR*>(dir));
        if (entry == nullptr)
            return -errno;
        if (!IsDotName(entry->d_name)) {
            name->assign(entry->d_name);
            return 1;
        }
    }
}

System* installed = nullptr;

}  // namespace

const char* CallName(Call call) {
    static const char* const kNames[] = {
        "lgetxattr", "lsetxattr", "llistxattr",   "lremovexattr", "open",    "write",
        "close",     "rename",    "unlink",       "mkdir",        "lstat",   "opendir",
        "readdir",   "closedir",  "posix_spawnp", "flock",        "funlock", "getcwd",
    };
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == size_t(Call::kCount));
    size_t index = size_t(call);
    return index < size_t(Call::kCount) ? kNames[index] : "unknown call";
}

System& RealSystem() {
    static LinuxSystem system;
    return system;
}

System& CurrentSystem() {
    return installed != nullptr ? *installed : RealSystem();
}

void SetSystem(System* system) {
    installed = system;
}

}  // namespace platform
