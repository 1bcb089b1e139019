// Paths, the user's folders and entries, on the system seam.
#include "platform/storage.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/system.h"
#include "platform/user_folders.h"

using platform::CurrentSystem;

namespace platform {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string XdgFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    std::string home = HomeFolder();
    return home.empty() ? home : home + "/" + underHome;
}

}  // namespace platform

namespace {

// `path` without "." and ".." components and repeated slashes; ".." at the
// root stays at the root.
std::string WithoutDotComponents(const std::string& path) {
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        end = end == std::string::npos ? path.size() : end;
        const std::string component = path.substr(start, end - start);
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!component.empty() && component != ".") {
            kept.push_back(component);
        }
        start = end + 1;
    }
    std::string normal;
    for (const std::string& component : kept) normal += "/" + component;
    return normal.empty() ? "/" : normal;
}

}  // namespace

BPath::BPath(const char* path, const char* leaf, bool normalize) {
    SetTo(path, leaf, normalize);
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize) {
    set_ = path != nullptr;
    path_ = set_ ? path : "";
    if (!set_)
        return B_BAD_VALUE;
    if (leaf != nullptr)
        Append(leaf);
    if (!normalize)
        return B_OK;
    if (path_.empty() || path_[0] != '/') {
        std::string folder;
        if (status_t status = CurrentSystem().CurrentFolder(&folder); status != B_OK) {
            set_ = false;
            path_.clear();
            return status;
        }
        path_ = folder + "/" + path_;
    }
    path_ = WithoutDotComponents(path_);
    return B_OK;
}

status_t BPath::Append(const char* component) {
    if (!set_)
        return B_NO_INIT;
    if (component == nullptr)
        return B_BAD_VALUE;
    path_ += '/';
    path_ += component;
    return B_OK;
}

status_t BPath::InitCheck() const {
    return set_ ? B_OK : B_NO_INIT;
}

const char* BPath::Path() const {
    return set_ ? path_.c_str() : nullptr;
}

const char* BPath::Leaf() const {
    if (!set_)
        return nullptr;
    size_t slash = path_.rfind('/');
    return path_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

status_t find_directory(directory_which which, BPath* path, bool createIt) {
    if (path == nullptr)
        return B_BAD_VALUE;
    std::string folder = which == B_USER_DIRECTORY
                             ? platform::HomeFolder()
                             : platform::XdgFolder("XDG_CONFIG_HOME", ".config");
    if (folder.empty())
        return B_ENTRY_NOT_FOUND;
    path->SetTo(folder.c_str());
    return createIt ? create_directory(folder.c_str(), 0755) : B_OK;
}

namespace {

// Whether something at `path` can serve as a folder; through lstat a link
// cannot be told apart, so it is given the benefit of the doubt.
status_t CheckIsFolder(const char* path) {
    platform::FileStat info;
    int result = CurrentSystem().Stat(path, &info);
    if (result != 0)
        return result;
    bool folder =
        info.kind == platform::FileKind::kDirectory || info.kind == platform::FileKind::kSymlink;
    return folder ? B_OK : -ENOTDIR;
}

std::string ParentOf(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "";
    size_t slash = path.rfind('/', end);
    if (slash == std::string::npos)
        return "";
    size_t parentEnd = path.find_last_not_of('/', slash);
    return parentEnd == std::string::npos ? "/" : path.substr(0, parentEnd + 1);
}

}  // namespace

status_t create_directory(const char* path, uint32 mode) {
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    int result = CurrentSystem().Mkdir(path, mode);
    if (result == -ENOENT) {
        std::string parent = ParentOf(path);
        if (parent.empty() || parent == "/")
            return result;
        status_t made = create_directory(parent.c_str(), 0755);
        if (made != B_OK)
            return made;
        result = CurrentSystem().Mkdir(path, mode);
    }
    return result == -EEXIST ? CheckIsFolder(path) : result;
}

BEntry::BEntry(const char* path) {
    SetTo(path);
}

status_t BEntry::SetTo(const char* path) {
    // No system call: a folder walk hands out one entry per name and the
    // name is already known to exist.
    path_ = path != nullptr ? path : "";
    status_ = path != nullptr && path[0] != '\0' ? B_OK : B_BAD_VALUE;
    return status_;
}

status_t BEntry::InitCheck() const {
    return status_;
}

bool BEntry::Exists() const {
    platform::FileStat info;
    return status_ == B_OK && CurrentSystem().Stat(path_.c_str(), &info) == 0;
}

bool BEntry::IsDirectory() const {
    platform::FileStat info;
    return status_ == B_OK && CurrentSystem().Stat(path_.c_str(), &info) == 0 &&
           info.kind == platform::FileKind::kDirectory;
}

const char* BEntry::Path() const {
    return path_.c_str();
}

const char* BEntry::Name() const {
    size_t slash = path_.rfind('/');
    return path_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

status_t BEntry::GetPath(BPath* path) const {
    if (path == nullptr)
        return B_BAD_VALUE;
    if (status_ != B_OK)
        return status_;
    return path->SetTo(path_.c_str());
}

status_t BEntry::Rename(const char* path, bool clobber) {
    if (status_ != B_OK)
        return status_;
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    platform::FileStat info;
    if (!clobber && CurrentSystem().Stat(path, &info) == 0)
        return B_FILE_EXISTS;
    int result = CurrentSystem().Rename(path_.c_str(), path);
    if (result == 0)
        path_ = path;
    return result;
}

status_t BEntry::Remove() {
    if (status_ != B_OK)
        return status_;
    return CurrentSystem().Unlink(path_.c_str());
}

void BEntry::Unset() {
    path_.clear();
    status_ = B_NO_INIT;
}

namespace platform {

FolderLock::FolderLock(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        status_ = B_BAD_VALUE;
        return;
    }
    fd_ = CurrentSystem().Open(path, kOpenRead, 0);
    status_ = fd_ < 0 ? fd_ : CurrentSystem().Lock(fd_);
    if (fd_ >= 0 && status_ != B_OK) {
        CurrentSystem().Close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock() {
    if (fd_ < 0)
        return;
    // Closing the descriptor gives the lock back even when Unlock fails.
    CurrentSystem().Unlock(fd_);
    CurrentSystem().Close(fd_);
}

}  // namespace platform
