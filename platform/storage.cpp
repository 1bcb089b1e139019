// Paths, the user's folders and entries, on the system seam.
#include "platform/storage.h"

#include <vector>

#include "platform/system.h"
#include "platform/user_folders.h"

using quendal::platform::CurrentSystem;
using quendal::platform::Result;

namespace quendal::platform {

// An empty string in a successful result means that no home is known, so callers test for it as
// well as for a failure; a failed passwd look-up ends that way too.
Result<std::string> HomeFolder() {
    Result<std::optional<std::string>> home = CurrentSystem().GetEnv("HOME");
    QUENDAL_TRY(home);
    if (home.Value() && !home.Value()->empty())
        return *home.Value();
    // A home the passwd entry does not give is as good as unknown.
    Result<std::string> entry = CurrentSystem().UserHome();
    return entry.Ok() ? entry.Value() : std::string();
}

// A relative value counts as unset: XDG_CONFIG_HOME=conf with the home /home/u gives
// /home/u/.config.
Result<std::string> XdgFolder(const char* variable, const char* underHome) {
    Result<std::optional<std::string>> value = CurrentSystem().GetEnv(variable);
    QUENDAL_TRY(value);
    if (value.Value() && value.Value()->starts_with('/'))
        return *value.Value();
    Result<std::string> home = HomeFolder();
    // An unknown home is handed on empty; joined to `underHome` it would name a folder at the
    // root, such as "/.config".
    if (!home.Ok() || home.Value().empty())
        return home;
    return home.Value() + "/" + underHome;
}

}  // namespace quendal::platform

namespace {

// `path` without "." and ".." components and repeated slashes; ".." at the
// root stays at the root.
std::string WithoutDotComponents(const std::string& path) {
    // Components are stacked and ".." pops the last one: "/a/./b//../c" keeps a, then b, drops b
    // at "..", adds c and gives "/a/c".
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        // Without a further slash the component runs to the end of the text; `start` then becomes
        // size + 1, which ends the loop.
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

// The status is dropped here, so a failure shows only as a null Path().
BPath::BPath(const char* path, const char* leaf, bool normalize) {
    SetTo(path, leaf, normalize);
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize) {
    set_ = path != nullptr;
    path_ = set_ ? path : "";
    if (!set_)
        return B_BAD_VALUE;
    // Joined before the normalising below, so a leaf can climb out of `path`: "/a/b" with "../c"
    // becomes "/a/c". Append cannot fail here, as both things it checks are already known.
    if (leaf != nullptr)
        Append(leaf);
    if (!normalize)
        return B_OK;
    if (path_.empty() || path_[0] != '/') {
        Result<std::string> folder = CurrentSystem().CurrentFolder();
        if (!folder.Ok()) {
            // Without the working folder the path cannot be made absolute, so the object is left
            // unset rather than holding the relative text.
            set_ = false;
            path_.clear();
            return folder.Status();
        }
        path_ = folder.Value() + "/" + path_;
    }
    path_ = WithoutDotComponents(path_);
    return B_OK;
}

status_t BPath::Append(const char* component) {
    if (!set_)
        return B_NO_INIT;
    if (component == nullptr)
        return B_BAD_VALUE;
    // The slash is added even after one that is there: "/a/" and "b" give "/a//b".
    path_ += '/';
    path_ += component;
    return B_OK;
}

// The pointer leads into this object's own string and is good only until the path changes or the
// object goes.
const char* BPath::Path() const {
    return set_ ? path_.c_str() : nullptr;
}

namespace {

Result<std::string> UserFolder(directory_which which) {
    switch (which) {
        case B_USER_SETTINGS_DIRECTORY:
            return quendal::platform::XdgFolder("XDG_CONFIG_HOME", ".config");
        case B_USER_DATA_DIRECTORY:
            return quendal::platform::XdgFolder("XDG_DATA_HOME", ".local/share");
        case B_USER_DIRECTORY:
            break;
    }
    return quendal::platform::HomeFolder();
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool createIt) {
    if (path == nullptr)
        return B_BAD_VALUE;
    Result<std::string> found = UserFolder(which);
    QUENDAL_TRY(found);
    const std::string& folder = found.Value();
    // This is where the empty string for an unknown home becomes an error; `path` is still
    // untouched.
    if (folder.empty())
        return B_ENTRY_NOT_FOUND;
    // Set before the folder is made, so `path` names it even when create_directory then fails.
    path->SetTo(folder.c_str());
    return createIt ? create_directory(folder.c_str(), 0755) : B_OK;
}

namespace {

// Whether something at `path` can serve as a folder; through lstat a link
// cannot be told apart, so it is given the benefit of the doubt.
status_t CheckIsFolder(const char* path) {
    using quendal::platform::FileKind;
    Result<quendal::platform::FileStat> info = CurrentSystem().Stat(path);
    QUENDAL_TRY(info);
    bool folder =
        info.Value().kind == FileKind::kDirectory || info.Value().kind == FileKind::kSymlink;
    return folder ? B_OK : -ENOTDIR;
}

// Trailing and doubled slashes are skipped: "/a/b//" gives "/a". A name directly under the root
// gives "/", and a name without a folder, such as "a", gives the empty string.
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

status_t resolve_real_path(const char* path, std::string* real) {
    if (path == nullptr || path[0] == '\0' || real == nullptr)
        return B_BAD_VALUE;
    Result<std::string> resolved = CurrentSystem().RealPath(path);
    if (resolved.Ok())
        *real = resolved.Value();
    // On failure `real` keeps what it held.
    return resolved.Status();
}

// Tries the folder itself first, so parents are looked at only when one is missing. The recursion
// ends because each parent is shorter than its child and "/" or an empty parent stops it.
status_t create_directory(const char* path, uint32 mode) {
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    status_t result = CurrentSystem().Mkdir(path, mode).Status();
    if (result == B_ENTRY_NOT_FOUND) {
        std::string parent = ParentOf(path);
        if (parent.empty() || parent == "/")
            return result;
        // Parents get 0755 whatever `mode` is; a stricter mode applies to the last folder alone.
        QUENDAL_TRY(create_directory(parent.c_str(), 0755));
        result = CurrentSystem().Mkdir(path, mode).Status();
    }
    // Also covers another process making the folder in the meantime; a plain file of that name is
    // still an error.
    return result == B_FILE_EXISTS ? CheckIsFolder(path) : result;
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

// Any failure of Stat reads as not existing, a refused permission included.
bool BEntry::Exists() const {
    return status_ == B_OK && CurrentSystem().Stat(path_.c_str()).Ok();
}

bool BEntry::IsDirectory() const {
    if (status_ != B_OK)
        return false;
    Result<quendal::platform::FileStat> info = CurrentSystem().Stat(path_.c_str());
    return info.Ok() && info.Value().kind == quendal::platform::FileKind::kDirectory;
}

status_t BEntry::GetStat(quendal::platform::FileStat* info) const {
    QUENDAL_TRY(status_);
    Result<quendal::platform::FileStat> stat = CurrentSystem().Stat(path_.c_str());
    // `info` is written only on success.
    if (stat.Ok())
        *info = stat.Value();
    return stat.Status();
}

const char* BEntry::Path() const {
    return path_.c_str();
}

// Points into the entry's own path, so it goes stale when the entry is set again: "/a/b" gives
// "b", and a path ending in a slash gives an empty name.
const char* BEntry::Name() const {
    size_t slash = path_.rfind('/');
    return path_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

status_t BEntry::Remove() {
    QUENDAL_TRY(status_);
    return CurrentSystem().Unlink(path_.c_str()).Status();
}

void BEntry::Unset() {
    path_.clear();
    status_ = B_NO_INIT;
}

namespace quendal::platform {

FolderLock::FolderLock(const char* path, LockMode mode) {
    if (path == nullptr || path[0] == '\0') {
        status_ = B_BAD_VALUE;
        return;
    }
    // Opened only to have a handle that can carry the lock; nothing is read through it.
    Result<FileHandle> opened = CurrentSystem().Open(path, kOpenRead, 0);
    if (!opened.Ok()) {
        status_ = opened.Status();
        return;
    }
    status_ = (mode == LockMode::kWriter ? CurrentSystem().Lock(opened.Value())
                                         : CurrentSystem().LockShared(opened.Value()))
                  .Status();
    // `folder_` is set only once the lock is held, so the destructor can take an open handle as
    // the sign that there is a lock to give back.
    if (status_ == B_OK) {
        folder_ = opened.Value();
    } else {
        static_cast<void>(CurrentSystem().Close(opened.Value()));
    }
}

FolderLock::~FolderLock() {
    if (!folder_.IsOpen())
        return;
    // Closing the handle gives the lock back even when Unlock fails.
    static_cast<void>(CurrentSystem().Unlock(folder_));
    static_cast<void>(CurrentSystem().Close(folder_));
}

}  // namespace quendal::platform
