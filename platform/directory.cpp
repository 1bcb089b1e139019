// BDirectory: a folder opened by path and walked entry by entry.
#include <string>

#include "platform/storage.h"
#include "platform/system.h"

using quendal::platform::CurrentSystem;
using quendal::platform::FolderHandle;
using quendal::platform::Result;

// A constructor cannot return the status, so a caller learns from InitCheck whether the folder
// opened.
BDirectory::BDirectory(const char* path) {
    SetTo(path);
}

BDirectory::~BDirectory() {
    Unset();
}

status_t BDirectory::SetTo(const char* path) {
    // Closes the walk of an earlier folder first; overwriting walk_ below would otherwise lose its
    // handle.
    Unset();
    if (path == nullptr || path[0] == '\0') {
        SetStatus("", B_BAD_VALUE);
        return InitCheck();
    }
    Result<FolderHandle> folder = CurrentSystem().OpenDir(path);
    if (folder.Ok())
        walk_ = folder.Value();
    SetStatus(path, folder.Status());
    return InitCheck();
}

// Leaves walk_ as an unopened handle, so a second call closes nothing. Unset, the destructor and
// Rewind can therefore call it in any state.
void BDirectory::CloseHandle() {
    if (walk_.IsOpen())
        static_cast<void>(CurrentSystem().CloseDir(walk_));
    walk_ = FolderHandle();
}

void BDirectory::Unset() {
    CloseHandle();
    BNode::Unset();
}

// Counting walks a handle of its own, so that it neither disturbs a walk in
// progress nor keeps the names of a huge folder in memory.
int32 BDirectory::CountEntries() {
    QUENDAL_TRY(InitCheck());
    Result<FolderHandle> folder = CurrentSystem().OpenDir(NodePath());
    QUENDAL_TRY(folder);
    int32 count = 0;
    std::string name;
    Result<bool> read = true;
    while ((read = CurrentSystem().ReadDir(folder.Value(), &name)).Ok() && read.Value()) ++count;
    static_cast<void>(CurrentSystem().CloseDir(folder.Value()));
    // A read that fails midway gives its status in place of the partial count, through the same
    // int32.
    return read.Ok() ? count : read.Status();
}

// Starts again by opening the stored path anew. If that fails, InitCheck still gives the status of
// the last SetTo, and only walk_ shows that there is nothing to read.
status_t BDirectory::Rewind() {
    QUENDAL_TRY(InitCheck());
    CloseHandle();
    Result<FolderHandle> folder = CurrentSystem().OpenDir(NodePath());
    if (folder.Ok())
        walk_ = folder.Value();
    return folder.Status();
}

// The view given points into name_, which the next read overwrites, so a caller that keeps a name
// must copy it. On any status but B_OK, *name is left untouched.
status_t BDirectory::GetNextName(std::string_view* name) {
    status_t read = InitCheck();
    if (read == B_OK && !walk_.IsOpen())
        read = B_NO_INIT;  // a failed Rewind left no walk to go on with
    if (read == B_OK) {
        Result<bool> next = CurrentSystem().ReadDir(walk_, &name_);
        // Three outcomes: a failed read gives its own status, a name read gives B_OK, and the end
        // of the folder gives B_ENTRY_NOT_FOUND.
        read = !next.Ok() ? next.Status() : next.Value() ? B_OK : B_ENTRY_NOT_FOUND;
    }
    if (read == B_OK)
        *name = name_;
    return read;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool) {
    if (entry == nullptr)
        return B_BAD_VALUE;
    std::string_view name;
    if (const status_t read = GetNextName(&name); read != B_OK) {
        // Clears the entry at the end or on an error, so that it does not go on naming the
        // previous one.
        entry->Unset();
        return read;
    }
    return entry->SetTo(EntryPathOf(NodePath(), name, &entryPath_).c_str());
}

// Builds the path in the caller's string, so a loop can reuse its storage: "/data" and "x" give
// "/data/x". Neither view may point into *path, which is overwritten first.
const std::string& EntryPathOf(std::string_view folder, std::string_view name, std::string* path) {
    return path->assign(folder).append("/").append(name);
}

// Goes on from where the folder's walk stands, without rewinding. The first visit that fails ends
// it with that visit's status, while reaching the end counts as success. A visit must not read on
// in the same folder, since that would change the name it was given.
status_t for_each_name(BDirectory* folder,
                       const std::function<status_t(std::string_view name)>& visit) {
    std::string_view name;
    status_t status = B_OK;
    while ((status = folder->GetNextName(&name)) == B_OK) {
        QUENDAL_TRY(visit(name));
    }
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

status_t for_each_entry(BDirectory* folder,
                        const std::function<status_t(const BEntry& entry)>& visit) {
    // One entry and one path serve the whole walk, so a visitor that wants to keep an entry must
    // copy it.
    BEntry entry;
    std::string path;
    return for_each_name(folder, [&](std::string_view name) {
        const status_t set = entry.SetTo(EntryPathOf(folder->Path(), name, &path).c_str());
        return set != B_OK ? set : visit(entry);
    });
}

namespace {

// An absolute path ignores the folder: with "/data", "x/y" gives "/data/x/y" but "/x" stays "/x".
std::string PathInside(const char* folder, const char* path) {
    return path[0] == '/' ? std::string(path) : std::string(folder) + "/" + path;
}

}  // namespace

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool) const {
    QUENDAL_TRY(InitCheck());
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    std::string full = PathInside(NodePath(), path);
    status_t found = CurrentSystem().Stat(full.c_str()).Status();
    // A null entry is allowed and turns the call into a plain test of existence.
    if (entry != nullptr) {
        if (found == 0) {
            entry->SetTo(full.c_str());
        } else {
            entry->Unset();
        }
    }
    return found;
}

status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists) {
    QUENDAL_TRY(InitCheck());
    if (path == nullptr || path[0] == '\0' || file == nullptr)
        return B_BAD_VALUE;
    uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? uint32(B_FAIL_IF_EXISTS) : 0u);
    return file->SetTo(PathInside(NodePath(), path).c_str(), mode);
}
