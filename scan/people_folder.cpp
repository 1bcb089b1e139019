/*
 * Builds the people folder's path and the messages about it; each message takes the path through
 * ShownPeopleFolder, so a null path reads the same in all of them.
 */
#include "scan/people_folder.h"

namespace quendal {

status_t FindPeopleFolder(BPath* folder) {
    const status_t status = find_directory(B_USER_DIRECTORY, folder, false);
    // B_OK means only that the path was built, not that a folder stands there.
    return status == B_OK ? folder->Append("people") : status;
}

std::string ShownPeopleFolder(const char* folder) {
    // A std::string must not be built from a null pointer, so null is caught here.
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

std::string MissingPeopleFolderText(const BPath& folder) {
    return "cannot read the people folder " + ShownPeopleFolder(folder) +
           ": make one with `mkdir ~/people`, or `quendal-people import FILE.vcf`";
}

std::string NotAFolderText(const BPath& folder) {
    return "the people folder " + ShownPeopleFolder(folder) + " cannot be read as a folder";
}

std::string PeopleFolderFailureText(FolderFailure failure, const char* folder, status_t status) {
    // Indexed by the enumerator's value, so the verbs must keep the order of FolderFailure: kLock
    // is 2 and picks "lock". A new enumerator needs its verb here, or the index runs past the end.
    constexpr const char* kVerbs[] = {"open", "read", "lock", "make"};
    return std::string("cannot ") + kVerbs[size_t(failure)] + " the people folder " +
           ShownPeopleFolder(folder) + ": " + status_text(status);
}

std::string PeopleFolderFailureText(FolderFailure failure, const BPath& folder, status_t status) {
    return PeopleFolderFailureText(failure, folder.Path(), status);
}

}  // namespace quendal
