// The people folder of the user's home: where it is, the page's file in it,
// and the words both programs use when it is missing or cannot be read.
#pragma once

#include <string>
#include <string_view>

#include "platform/storage.h"
#include "platform/support_defs.h"

namespace quendal {

// The page's file name in the people folder.
inline constexpr char kPageFileName[] = "Quendal.html";

// The people folder of the user's home, looked up without making anything.
status_t FindPeopleFolder(BPath* folder);

// Whether the entry `name` of the people folder may be a person: not the
// hidden file in which a writer makes a new one before it names it. A run
// killed before the rename leaves that file, often whole: read as a person,
// it would be the person twice.
bool MayBePersonName(std::string_view name);
// The folder's path as the words below show it: "~/people" while no home
// is known (a null path).
std::string ShownPeopleFolder(const char* folder);
std::string ShownPeopleFolder(const BPath& folder);

// Finds the people folder of the user's home into `path` and opens it as
// `folder`, for every reader of it: B_OK; B_ENTRY_NOT_FOUND when no home is
// known or nothing stands at its path (the user has made none yet);
// B_NOT_A_DIRECTORY when what stands there is no folder; else why it could
// not be opened (no permission, a failing disk), which must not pass for a
// user without people.
status_t OpenPeopleFolder(BPath* path, BDirectory* folder);
// The words of both programs for a failed OpenPeopleFolder: what to do
// without the folder, "the people folder PATH cannot be read as a folder",
// or "cannot open the people folder PATH: REASON".
std::string UnopenedFolderText(const BPath& folder, status_t status);

// What to do without a people folder.
std::string NoPeopleFolderText(const BPath& folder);

enum class FolderFailure { kOpen, kRead, kLock, kMake };
// "cannot open the people folder PATH: REASON", or "cannot read ...",
// "cannot lock ...", "cannot make ...".
std::string PeopleFolderFailureText(FolderFailure failure, const char* folder, status_t status);
std::string PeopleFolderFailureText(FolderFailure failure, const BPath& folder, status_t status);

// Why a Person file of the folder could not be written, as the user needs
// it: what is missing where the file system keeps no extended attributes
// (which hold every person), else the system's words.
std::string PersonWriteFailureText(const char* folder, status_t status);

}  // namespace quendal
