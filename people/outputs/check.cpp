/*
 * Goes through the people folder once and reports, as printable lines, stored dates that cannot be
 * used and files that hold one person twice. CheckPeopleFolder drives it: for each record
 * CheckEntry adds at most two findings and fills a Checked, and AddTwinFindings compares the
 * Checked values once the reading is over. DateProblem judges birthdays and anniversaries alike.
 * Findings are held back, sorted by file name and written last, so the output does not follow the
 * order in which the folder was read.
 */
#include "people/outputs/check.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "persontype/person.h"
#include "platform/storage.h"
#include "scan/birthday_date.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"
#include "scan/scan.h"
#include "text/text.h"

namespace quendal {

namespace {

using quendal::BirthdayDate;
using quendal::kAnniversaryAttr;
using quendal::kBirthdayAttr;
using quendal::kMinBirthdayBytes;
using quendal::kMinNameBytes;
using quendal::kNameAttr;
using quendal::kUidAttr;
using quendal::ReadBirthdayText;

// `line` is what gets printed; `fileName` is only the key the findings are sorted by, since the
// line may start with the person's name instead.
struct Finding {
    std::string fileName;
    std::string line;
};

// The most bytes of a path a finding shows.
constexpr size_t kShownPathBytes = 4096;

// What tells one person from another: twins share their UID, or their name
// and birthday.
struct Checked {
    std::string fileName;
    std::string path;
    std::string name;
    std::string uid;
    // The day read, so that two forms of one date meet; empty without a
    // birthday the page reads as it is.
    std::string birthdayKey;
};

// What check reads of each person, in this order.
const PersonReading kCheckReading{.attrs = {kNameAttr, kBirthdayAttr, kUidAttr, kAnniversaryAttr},
                                  .readersLock = true};
// Positions in kCheckReading's attrs, used to index PersonRecord::values. Change both together, or
// a name would be judged as a birthday.
constexpr size_t kName = 0;
constexpr size_t kBirthday = 1;
constexpr size_t kUid = 2;
constexpr size_t kAnniversary = 3;

// The bytes read, or why none were, as DateProblem takes them.
ssize_t ReadOf(const PersonValue& value) {
    // Error statuses are negative on this platform, so one signed number carries both cases. An
    // attribute that was read but is empty gives 0, which DateProblem reports as too short, not as
    // unreadable.
    return value.status == B_OK ? ssize_t(value.bytes) : ssize_t(value.status);
}

// What is wrong with the birthday, or with the name beside it. No birthday at all is no problem.
// The key is set only once the birthday has passed, so an impossible or future date never pairs
// anyone by day.
std::optional<std::string> EntryProblem(const PersonRecord& record,
                                        const std::optional<CalendarDate>& today, Checked* person) {
    const PersonValue& birthday = record.values[kBirthday];
    if (birthday.status == B_ENTRY_NOT_FOUND) {
        return std::nullopt;
    }
    if (auto problem = DateProblem(StoredDate::kBirthday, ReadOf(birthday), birthday.text, today)) {
        return problem;
    }
    if (const std::optional<BirthdayParts>& date = record.birthday) {
        person->birthdayKey = FormatIsoDate({date->birthYear, date->month, date->day});
    }
    // A missing name gives a negative number here, so it falls below the minimum just as a name of
    // one byte does.
    if (ReadOf(record.values[kName]) < kMinNameBytes) {
        return Formatted(_("birthday but no name (%s) of %d bytes or more, never listed"),
                         kNameAttr, int(kMinNameBytes));
    }
    return std::nullopt;
}

// What is wrong with an anniversary, checked as a birthday is.
std::optional<std::string> AnniversaryProblem(const PersonRecord& record,
                                              const std::optional<CalendarDate>& today) {
    const PersonValue& anniversary = record.values[kAnniversary];
    if (anniversary.status == B_ENTRY_NOT_FOUND) {
        return std::nullopt;
    }
    return DateProblem(StoredDate::kAnniversary, ReadOf(anniversary), anniversary.text, today);
}

// Adds the findings of one entry to `findings`.
void CheckEntry(const PersonRecord& record, const std::optional<CalendarDate>& today,
                Checked* person, std::vector<Finding>* findings) {
    person->fileName = record.fileName;
    person->path = record.path;
    person->name = record.values[kName].text;
    person->uid = record.values[kUid].text;
    auto problem = EntryProblem(record, today, person);
    // Having no UID is normal; only a failed read counts. It is reported only when birthday and
    // name gave no problem, so the two share one finding.
    if (const status_t read = record.values[kUid].status;
        !problem && read != B_OK && read != B_ENTRY_NOT_FOUND) {
        problem = Formatted(_("%s cannot be read: %s, so twins of it cannot be told"), kUidAttr,
                            status_text(read));
    }
    const std::string& name = person->name;
    const std::string fileName(record.fileName);
    const std::string shown = Printable(name.empty() ? fileName : name, 200);
    // The birthday's finding goes in before the anniversary's, and the stable sort in
    // CheckPeopleFolder keeps them that way round.
    for (const auto& found : {problem, AnniversaryProblem(record, today)}) {
        if (found) {
            // TRANSLATORS: a person, and what check found wrong with them.
            findings->push_back({fileName, Formatted(_("%s: %s"), shown.c_str(), found->c_str())});
        }
    }
}

// The finding of two or more twins, naming their files in name order.
Finding TwinFinding(std::vector<const Checked*> twins, const std::string& shared) {
    // Sorts this function's own copy of the pointers. `twins` must not be empty: its first file
    // gives the line its name and the finding its sort key.
    std::sort(twins.begin(), twins.end(),
              [](const Checked* a, const Checked* b) { return a->fileName < b->fileName; });
    std::string line = Formatted(_("%s: twin Person files of %s:"),
                                 Printable(twins.front()->name, 200).c_str(), shared.c_str());
    for (const Checked* twin : twins) {
        line += (twin == twins.front() ? " " : ", ") + Printable(twin->path, kShownPathBytes);
    }
    return {twins.front()->fileName, line};
}

// Twins by UID, and by name and birthday where one of them at least has no
// UID: files of different UIDs are different people, whatever their names.
void AddTwinFindings(const std::vector<Checked>& people, std::vector<Finding>* findings) {
    std::map<std::string, std::vector<const Checked*>> byUid;
    std::map<std::pair<std::string, std::string>, std::vector<const Checked*>> byDay;
    // The maps keep pointers into `people`, so the loop must bind by reference; a copy would be
    // gone before TwinFinding reads it.
    for (const Checked& person : people) {
        // A file without a name joins neither map, even when it shares a UID.
        if (person.name.empty()) {
            continue;
        }
        if (!person.uid.empty()) {
            byUid[person.uid].push_back(&person);
        }
        if (!person.birthdayKey.empty()) {
            byDay[{person.name, person.birthdayKey}].push_back(&person);
        }
    }
    for (const auto& [uid, twins] : byUid) {
        if (twins.size() > 1) {
            findings->push_back(
                TwinFinding(twins, Formatted(_("one UID \"%s\""), Printable(uid).c_str())));
        }
    }
    for (const auto& [day, twins] : byDay) {
        // Files with UIDs throughout are left to the UID map: two with u-1 are reported there
        // once, and u-3 beside u-4 are two people. One file without a UID beside one with u-9 is
        // reported here.
        const bool oneWithoutUid = std::any_of(twins.begin(), twins.end(),
                                               [](const Checked* p) { return p->uid.empty(); });
        if (twins.size() > 1 && oneWithoutUid) {
            findings->push_back(
                TwinFinding(twins, Formatted(_("one name and birthday %s"), day.second.c_str())));
        }
    }
}

}  // namespace

// The first test that fails gives the answer, and later tests lean on earlier ones, so their order
// matters.
std::optional<std::string> DateProblem(StoredDate which, ssize_t bytesRead, const std::string& text,
                                       const std::optional<CalendarDate>& today) {
    const bool birthday = which == StoredDate::kBirthday;
    // TRANSLATORS: the noun each of check's findings of a stored date
    // starts with, before its text in quotes.
    const char* what = birthday ? _("birthday") : _("anniversary");
    // `quoted` points into `shown`, which therefore has to live until the last message is built.
    const std::string shown = Printable(text);
    const char* quoted = shown.c_str();
    if (bytesRead < 0) {
        return Formatted(_("%s cannot be read: %s"), what, status_text(status_t(bytesRead)));
    }
    if (bytesRead < kMinBirthdayBytes) {
        return Formatted(_("%s \"%s\" too short: %zd bytes, at least %d with its NUL"), what,
                         quoted, bytesRead, int(kMinBirthdayBytes));
    }
    BirthdayDate date;
    // A day without a year is also held to the calendar here: 0000-02-29 is read, 0000-02-30 is
    // refused. That is why such dates can be accepted further down without a look at month and
    // day.
    if (!ReadBirthdayText(text.c_str(), &date)) {
        return Formatted(_("%s \"%s\" has no year of %d or more, and is not a day without a year "
                           "(%sMM-DD)"),
                         what, quoted, int(kFirstBirthYear), kYearlessPrefix);
    }
    // Has to come before the range tests, because `date` holds only the low 8 bits: month 258
    // arrives as 258 - 256 = 2 and would pass as February.
    if (!IsDateUnder(date, OutsizedNumbers::kNoDate)) {
        return Formatted(_("%s \"%s\" has a month or day of 256 or more: no date, left out of "
                           "list, notify and calendar"),
                         what, quoted) +
               (birthday ? Formatted(_(" (the page reads its low 8 bits, month %d day %d)"),
                                     int(date.month), int(date.day))
                         : "");
    }
    if (!date.yearKnown) {
        return std::nullopt;
    }
    if (!IsMonth(date.month)) {
        return Formatted(_("%s \"%s\" is read with month %d, out of range 1..12"), what, quoted,
                         int(date.month));
    }
    // Needs a valid month, and the year for February: day 29 is refused in 1971 and accepted in
    // 1972.
    if (!IsDayOfMonth(date.birthYear, date.month, date.day)) {
        return Formatted(_("%s \"%s\" is read with day %d, out of range for %d-%d"), what, quoted,
                         int(date.day), int(date.birthYear), int(date.month));
    }
    if (IsAfter({date.birthYear, date.month, date.day}, today)) {
        return Formatted(birthday ? _("%s \"%s\" is after today: the page shows an age below zero")
                                  : _("%s \"%s\" is after today: no years to count yet"),
                         what, quoted);
    }
    return std::nullopt;
}

ExitCode CheckPeopleFolder(std::ostream& out, std::ostream& err) {
    BPath path;
    BDirectory folder;
    if (const status_t status = OpenPeopleFolder(&path, &folder); status != B_OK) {
        Say(err) << UnopenedFolderText(path, status) << "\n";
        return kUsage;
    }
    std::vector<Finding> findings;
    std::vector<Checked> people;
    // Taken once, so that a run over midnight judges all entries by the same day.
    const auto today = LocalToday();
    const status_t status =
        ReadEveryPerson(&folder, kCheckReading, [&](const PersonRecord& record) {
            Checked person;
            CheckEntry(record, today, &person, &findings);
            people.push_back(std::move(person));
        }).status;
    // Must wait until `people` has stopped growing, since push_back may move its elements and the
    // twin maps point at them.
    AddTwinFindings(people, &findings);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.fileName < b.fileName; });
    for (const Finding& finding : findings) {
        out << finding.line << "\n";
    }
    // What was found before the reading broke off has been written by now, but the failure decides
    // the exit code.
    if (status != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kRead, path, status) << "\n";
        return kUsage;
    }
    return findings.empty() ? kSuccess : kReported;
}

}  // namespace quendal
