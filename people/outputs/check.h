// Finding the people whose birthday the birthday page would pass over or
// misread, and the people held twice, so that they can be put right by hand.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "diagnostics/exit_code.h"
#include "scan/birthday_date.h"

namespace quendal {

// The dates a Person file stores, each read as the page reads a birthday.
enum class StoredDate { kBirthday, kAnniversary };

// Why a birthday (or anniversary) attribute that ReadAttr answered with
// `bytesRead` and whose text (up to its first NUL) is `text` would be
// passed over or misread, or names a day after `today` (the page would show
// an age below zero); nothing when the page reads it as the date it is.
std::optional<std::string> DateProblem(StoredDate which, ssize_t bytesRead, const std::string& text,
                                       const std::optional<CalendarDate>& today);

// Writes "NAME: reason" to `out` for each entry of ~/people with such a
// birthday or anniversary, or with a birthday but no name, and for each set of twins (Person
// files of one UID, or of one name and birthday where one has no UID) with
// their paths, ordered by (first) file name. The exit code: 0 when none, 1
// when any, 2 when the folder cannot be read to its end.
ExitCode CheckPeopleFolder(std::ostream& out, std::ostream& err);

}  // namespace quendal
