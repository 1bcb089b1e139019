// The people folder of the user's home: where it is, the page's file in it,
// and the words both programs use when it is missing or cannot be read.
#pragma once

#include <string>

#include "platform/storage.h"
#include "platform/support_defs.h"

namespace quendal {

// The page's file name in the people folder.
inline constexpr char kPageFileName[] = "Quendal.html";

// The people folder of the user's home, looked up without making anything.
status_t FindPeopleFolder(BPath* folder);

// The folder's path as the words below show it: "~/people" while no home
// is known (a null path).
std::string ShownPeopleFolder(const char* folder);
std::string ShownPeopleFolder(const BPath& folder);

// What to do without a people folder: quendal's words, and the shorter
// ones of quendal-people.
std::string NoPeopleFolderText(const BPath& folder);
std::string MissingPeopleFolderText(const BPath& folder);
// "the people folder PATH cannot be read as a folder"
std::string NotAFolderText(const BPath& folder);

enum class FolderFailure { kOpen, kRead, kLock, kMake };
// "cannot open the people folder PATH: REASON", or "cannot read ...",
// "cannot lock ...", "cannot make ...".
std::string PeopleFolderFailureText(FolderFailure failure, const char* folder, status_t status);
std::string PeopleFolderFailureText(FolderFailure failure, const BPath& folder, status_t status);

}  // namespace quendal
