/*
 * Checks the birthday of each entry in the people folder and prints one line for each that has a
 * problem. CheckPeopleFolder opens the folder and walks it; CheckEntry reads an entry's name, has
 * EntryProblem judge the birthday and words the finding. BirthdayProblem judges a text already
 * read, so it needs no file. Findings go to `out`, folder failures to `err`, and the exit code
 * tells the two apart.
 */
#include "people/check.h"

#include <algorithm>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/person_file.h"
#include "people/text.h"
#include "persontype/person.h"
#include "scan/birthday_date.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"

namespace quendal {

namespace {

using quendal::BirthdayDate;
using quendal::kBirthdayAttr;
using quendal::kMinBirthdayBytes;
using quendal::kMinNameBytes;
using quendal::kNameAttr;
using quendal::ReadBirthdayText;

// The file name is kept beside the line as the sort key, since the line may begin with the
// person's name instead.
struct Finding {
    std::string fileName;
    std::string line;
};

// An entry without a birthday attribute is no problem. A birthday problem is returned before the
// name is looked at, so an entry gets at most one line.
std::optional<std::string> EntryProblem(BNode* node, ssize_t nameBytes,
                                        const std::optional<CalendarDate>& today) {
    std::string birthday;
    const ssize_t bytes = ReadAttrText(node, kBirthdayAttr, &birthday);
    if (bytes == B_ENTRY_NOT_FOUND) {
        return std::nullopt;
    }
    if (auto problem = BirthdayProblem(bytes, birthday, today)) {
        return problem;
    }
    if (nameBytes < kMinNameBytes) {
        return "birthday but no name (" + std::string(kNameAttr) + ") of " +
               std::to_string(kMinNameBytes) + " bytes or more, never listed";
    }
    return std::nullopt;
}

std::optional<Finding> CheckEntry(const BEntry& entry, const std::optional<CalendarDate>& today) {
    BNode node(&entry);
    std::string name;
    const ssize_t nameBytes = ReadAttrText(&node, kNameAttr, &name);
    const auto problem = EntryProblem(&node, nameBytes, today);
    if (!problem) {
        return std::nullopt;
    }
    const std::string shown = Printable(name.empty() ? entry.Name() : name, 200);
    return Finding{entry.Name(), shown + ": " + *problem};
}

}  // namespace

// The first failed check decides the answer, and each relies on those before it: a date read as
// 1970 with month 13 stops at the month, before its day is judged.
std::optional<std::string> BirthdayProblem(ssize_t bytesRead, const std::string& text,
                                           const std::optional<CalendarDate>& today) {
    const std::string quoted = "birthday \"" + Printable(text) + "\"";
    // A negative count is an error code and must be caught before the length check, which would
    // call it too short.
    if (bytesRead < 0) {
        return "birthday cannot be read: " + std::string(status_text(status_t(bytesRead)));
    }
    // The count includes a stored NUL: "1970-05-17" with its NUL is 11 bytes.
    if (bytesRead < kMinBirthdayBytes) {
        return quoted + " too short: " + std::to_string(bytesRead) + " bytes, at least " +
               std::to_string(kMinBirthdayBytes) + " with its NUL";
    }
    BirthdayDate date;
    if (!ReadBirthdayText(text.c_str(), &date)) {
        return quoted + " has no year of " + std::to_string(kFirstBirthYear) +
               " or more, and is not a day without a year (" + kYearlessPrefix + "MM-DD)";
    }
    // The day and age checks below need a birth year.
    if (!date.yearKnown) {
        return std::nullopt;
    }
    if (!IsMonth(date.month)) {
        return quoted + " is read with month " + std::to_string(date.month) +
               ", out of range 1..12";
    }
    if (!IsDayOfMonth(date.birthYear, date.month, date.day)) {
        return quoted + " is read with day " + std::to_string(date.day) + ", out of range for " +
               std::to_string(date.birthYear) + "-" + std::to_string(date.month);
    }
    if (IsAfter({date.birthYear, date.month, date.day}, today)) {
        return quoted + " is after today: the page shows an age below zero";
    }
    return std::nullopt;
}

bool OpenPeopleFolderToRead(BPath* path, BDirectory* folder, std::ostream& err) {
    status_t status = FindPeopleFolder(path);
    if (status == B_OK) {
        status = folder->SetTo(path->Path());
    }
    if (status != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kOpen, *path, status) << "\n";
    }
    return status == B_OK;
}

int CheckPeopleFolder(std::ostream& out, std::ostream& err) {
    BPath path;
    BDirectory folder;
    if (!OpenPeopleFolderToRead(&path, &folder, err)) {
        return kUsage;
    }
    std::vector<Finding> findings;
    // Taken once, so that every entry is judged against the same day.
    const auto today = LocalToday();
    const status_t status = for_each_entry(&folder, [&](const BEntry& entry) {
        if (auto finding = CheckEntry(entry, today)) {
            findings.push_back(std::move(*finding));
        }
        return B_OK;
    });
    std::sort(findings.begin(), findings.end(),
              [](const Finding& a, const Finding& b) { return a.fileName < b.fileName; });
    // Printed before the status is looked at, so a walk that fails midway still shows what it
    // found, though it returns kUsage.
    for (const Finding& finding : findings) {
        out << finding.line << "\n";
    }
    if (status != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kRead, path, status) << "\n";
        return kUsage;
    }
    return findings.empty() ? kSuccess : kReported;
}

}  // namespace quendal
