/*
 * Locates and opens the user's people folder and turns its failures into messages.
 * OpenPeopleFolder narrows what can go wrong to a few status codes, and UnopenedFolderText chooses
 * its words by those same codes, so the two must change together. Messages that name the folder
 * get it through ShownPeopleFolder, which covers a home that was not found. No state is kept
 * between calls.
 */
#include "scan/people_folder.h"

#include <libintl.h>

#include "text/text.h"

namespace quendal {

status_t FindPeopleFolder(BPath* folder) {
    const status_t status = find_directory(B_USER_DIRECTORY, folder, false);
    return status == B_OK ? folder->Append("people") : status;
}

bool MayBePersonName(std::string_view name) {
    return !is_abandoned_new_file_name(name);
}

std::string ShownPeopleFolder(const char* folder) {
    // The null test comes first because a std::string must not be built from a null pointer.
    return folder != nullptr ? folder : "~/people";
}

std::string ShownPeopleFolder(const BPath& folder) {
    return ShownPeopleFolder(folder.Path());
}

// The words below are quendal-people's in the user's language (its
// catalogs); quendal takes no locale, and its runs say them as written.

std::string NoPeopleFolderText(const BPath& folder) {
    // The translated text is itself the format, so a catalog's version must keep the single %s.
    return Formatted(
        gettext("there is no people folder %s: make one with `mkdir ~/people`, or fill "
                "it from vCard files with `quendal-people import FILE.vcf`"),
        ShownPeopleFolder(folder).c_str());
}

status_t OpenPeopleFolder(BPath* path, BDirectory* folder) {
    if (const status_t status = FindPeopleFolder(path); status != B_OK) {
        // The lookup's own error is dropped here: callers see any failure to find the home as a
        // missing folder.
        return B_ENTRY_NOT_FOUND;
    }
    const status_t status = folder->SetTo(path->Path());
    // A path through something that is no folder is as missing as one to nothing.
    if (status == B_NOT_A_DIRECTORY && !BEntry(path->Path()).Exists()) {
        // With a home of /a/file, where file is a plain file, /a/file/people ends here; a plain
        // file named people exists, so it keeps B_NOT_A_DIRECTORY.
        return B_ENTRY_NOT_FOUND;
    }
    return status;
}

std::string UnopenedFolderText(const BPath& folder, status_t status) {
    if (status == B_ENTRY_NOT_FOUND) {
        return NoPeopleFolderText(folder);
    }
    if (status == B_NOT_A_DIRECTORY) {
        return Formatted(gettext("the people folder %s cannot be read as a folder"),
                         ShownPeopleFolder(folder).c_str());
    }
    return PeopleFolderFailureText(FolderFailure::kOpen, folder, status);
}

std::string PeopleFolderFailureText(FolderFailure failure, const char* folder, status_t status) {
    // One text for each failure, in the FolderFailure's order.
    const char* const kTexts[] = {gettext("cannot open the people folder %s: %s"),
                                  gettext("cannot read the people folder %s: %s"),
                                  gettext("cannot lock the people folder %s: %s"),
                                  gettext("cannot make the people folder %s: %s")};
    // The enum value is the index: kLock is 2 and takes the third text. A new FolderFailure needs
    // its text at the same position, or this reads past the array.
    return Formatted(kTexts[size_t(failure)], ShownPeopleFolder(folder).c_str(),
                     status_text(status));
}

std::string PeopleFolderFailureText(FolderFailure failure, const BPath& folder, status_t status) {
    return PeopleFolderFailureText(failure, folder.Path(), status);
}

std::string PersonWriteFailureText(const char* folder, status_t status) {
    if (status == B_NOT_SUPPORTED) {
        return Formatted(gettext("the file system of %s does not keep extended attributes "
                                 "(user.*), in which each person is stored"),
                         ShownPeopleFolder(folder).c_str());
    }
    return status_text(status);
}

}  // namespace quendal
