#include "scan/people_folder.h"

namespace quendal {

status_t FindPeopleFolder(BPath* folder) {
    const status_t status = find_directory(B_USER_DIRECTORY, folder, false);
    return status == B_OK ? folder->Append("people") : status;
}

bool MayBePersonName(std::string_view name) {
    return !is_abandoned_new_file_name(name);
}

std::string ShownPeopleFolder(const char* folder) {
    return folder != nullptr ? folder : "~/people";
}

std::string ShownPeopleFolder(const BPath& folder) {
    return ShownPeopleFolder(folder.Path());
}

std::string NoPeopleFolderText(const BPath& folder) {
    return "there is no people folder " + ShownPeopleFolder(folder) +
           ": make one with `mkdir ~/people`, or fill it from vCard files with `quendal-people "
           "import FILE.vcf`";
}

status_t OpenPeopleFolder(BPath* path, BDirectory* folder) {
    if (const status_t status = FindPeopleFolder(path); status != B_OK) {
        return B_ENTRY_NOT_FOUND;
    }
    const status_t status = folder->SetTo(path->Path());
    // A path through something that is no folder is as missing as one to nothing.
    if (status == B_NOT_A_DIRECTORY && !BEntry(path->Path()).Exists()) {
        return B_ENTRY_NOT_FOUND;
    }
    return status;
}

std::string UnopenedFolderText(const BPath& folder, status_t status) {
    if (status == B_ENTRY_NOT_FOUND) {
        return NoPeopleFolderText(folder);
    }
    if (status == B_NOT_A_DIRECTORY) {
        return "the people folder " + ShownPeopleFolder(folder) + " cannot be read as a folder";
    }
    return PeopleFolderFailureText(FolderFailure::kOpen, folder, status);
}

std::string PeopleFolderFailureText(FolderFailure failure, const char* folder, status_t status) {
    constexpr const char* kVerbs[] = {"open", "read", "lock", "make"};
    return std::string("cannot ") + kVerbs[size_t(failure)] + " the people folder " +
           ShownPeopleFolder(folder) + ": " + status_text(status);
}

std::string PeopleFolderFailureText(FolderFailure failure, const BPath& folder, status_t status) {
    return PeopleFolderFailureText(failure, folder.Path(), status);
}

std::string PersonWriteFailureText(const char* folder, status_t status) {
    if (status == B_NOT_SUPPORTED) {
        return "the file system of " + ShownPeopleFolder(folder) +
               " does not keep extended attributes (user.*), in which each person is stored";
    }
    return status_text(status);
}

}  // namespace quendal
