/*
 * Looks people up by parts of their names and prints the next day of each one's birthday and
 * anniversary. ShowPeople opens the folder, takes today's date once, folds the asked names, then
 * lets ReadEveryPerson call back for each record; the matches are copied into a vector, sorted,
 * and printed by PrintMatch, which hands each stored date to PrintDate. Nothing goes to `out`
 * before the whole walk has succeeded, so a folder that fails midway prints no partial list.
 */
#include "people/outputs/show.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "calendar/calendar.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "people/outputs/day_window.h"
#include "people/outputs/occasion.h"
#include "persontype/person.h"
#include "platform/storage.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"
#include "scan/scan.h"
#include "text/fold.h"
#include "text/text.h"

namespace quendal {

namespace {

// What show reads of each person, in this order.
// Under the readers' lock, so that no sync's replacement of a person lands
// between two of its reads.
const PersonReading kShowReading{.attrs = {kNameAttr, kBirthdayAttr, kAnniversaryAttr},
                                 .readersLock = true};
// These index a record's values, which follow the order of kShowReading.attrs: reordering the
// attributes there means changing the numbers here.
constexpr size_t kName = 0;
constexpr size_t kBirthday = 1;
constexpr size_t kAnniversary = 2;

// A stored date as the page would read it; nothing when there is none.
struct ShownDate {
    std::string text;                    // as stored
    std::optional<BirthdayParts> parts;  // none: no date the page reads
};

struct Match {
    std::string folded;  // the name as matched and ordered
    std::string name;
    std::string fileName;
    std::optional<ShownDate> birthday;
    std::optional<ShownDate> anniversary;
};

// A stored text that is no date is kept with `parts` empty rather than dropped, so that PrintDate
// can quote it; nothing comes back only when the value's status is not B_OK.
std::optional<ShownDate> DateOf(const PersonValue& value) {
    if (value.status != B_OK) {
        return std::nullopt;
    }
    ShownDate date{value.text, std::nullopt};
    BirthdayParts parts;
    if (value.bytes >= size_t(kMinBirthdayBytes) && ReadBirthdayParts(value.text.c_str(), &parts) &&
        IsDateUnder(parts, OutsizedNumbers::kNoDate)) {
        date.parts = parts;
    }
    return date;
}

// "Mon 17 May 2027 (in 133 days)", "Mon 4 Jan 2027 (today)": the list's
// form of a day, without its column's blank before a day of one digit.
std::string DayText(const NextDay& next) {
    const Datum day(next.date.year, next.date.month, next.date.day);
    std::string text = day.Format(_("%a %e %b %Y"));
    // %e fills a one-digit day with a blank, so "Mon  4 Jan 2027" holds two blanks in a row and
    // loses one; "Mon 17 May 2027" stays as it is.
    if (const size_t blanks = text.find("  "); blanks != std::string::npos) {
        text.erase(blanks, 1);
    }
    return text + " (" + WhenText(next.offset) + ")";
}

// One line: the date's next day and what it brings, or why there is none.
void PrintDate(std::string_view label, const ShownDate& date, const CalendarDate& today,
               bool birthday, std::ostream& out) {
    out << "  " << label;
    const std::optional<NextDay> next =
        date.parts ? NextYearlyDay(date.parts->month, date.parts->day, today) : std::nullopt;
    // Covers both a text without readable parts and parts for which NextYearlyDay finds no day;
    // either way the line ends here.
    if (!next) {
        out << Formatted(_("\"%s\" is no date (see quendal-people check)"),
                         Printable(date.text).c_str())
            << "\n";
        return;
    }
    out << DayText(*next);
    if (date.parts->yearKnown) {
        // Counted to the year of the next day, not to today's: 1990 with a next day in January
        // 2027 gives 37, even while today is still in 2026.
        const int64_t years = int64_t(next->date.year) - date.parts->birthYear;
        if (birthday) {
            const auto count = static_cast<unsigned long>(years > 0 ? years : 0);
            out << (years > 0 ? Formatted(ngettext(", turns %lld", ", turns %lld", count),
                                          static_cast<long long>(years))
                              : std::string(_(", born today")));
        } else if (years > 0) {
            out << Formatted(_(", %s anniversary"), OrdinalText(years).c_str());
        }
    }
    out << "\n";
}

void PrintMatch(const Match& match, const CalendarDate& today, std::ostream& out) {
    out << Printable(match.name, kAttrReadBytes) << "\n";
    // The two labels end in one column, a blank past the wider.
    const std::string_view birthday = _("birthday:");
    const std::string_view anniversary = _("anniversary:");
    const size_t column = std::max(ShownWidth(birthday), ShownWidth(anniversary)) + 1;
    // Padded by shown width because a translated label may take more bytes than columns. In
    // English the labels are 9 and 12 wide, so `column` is 13 and they get 4 blanks and 1.
    const auto label = [column](std::string_view text) {
        return std::string(text) + std::string(column - ShownWidth(text), ' ');
    };
    if (match.birthday) {
        PrintDate(label(birthday), *match.birthday, today, true, out);
    }
    if (match.anniversary) {
        PrintDate(label(anniversary), *match.anniversary, today, false, out);
    }
    if (!match.birthday && !match.anniversary) {
        out << "  " << _("no birthday or anniversary stored") << "\n";
    }
}

}  // namespace

ExitCode ShowPeople(const std::vector<std::string>& names, std::ostream& out, std::ostream& err) {
    BPath path;
    BDirectory folder;
    if (const status_t status = OpenPeopleFolder(&path, &folder); status != B_OK) {
        Say(err) << UnopenedFolderText(path, status) << "\n";
        return kUsage;
    }
    const std::optional<CalendarDate> today = LocalToday();
    if (!today) {
        Say(err) << _("today's date cannot be told: the clock or the time zone cannot be read")
                 << "\n";
        return kReported;
    }
    std::vector<std::string> parts;
    for (const std::string& name : names) {
        parts.push_back(FoldedForMatching(name));
    }
    std::vector<bool> matched(names.size(), false);
    std::vector<Match> matches;
    const FolderWalk walk = ReadEveryPerson(&folder, kShowReading, [&](const PersonRecord& record) {
        const PersonValue& name = record.values[kName];
        if (name.status != B_OK || name.text.empty()) {
            return;
        }
        const std::string folded = FoldedForMatching(name.text);
        bool any = false;
        for (size_t i = 0; i < parts.size(); ++i) {
            // No break after a hit: with "ann" and "berger" asked for, Anna Berger must mark both
            // as matched, though she is added once below. A part that folds to nothing is found at
            // position 0 of every name and so matches everybody.
            if (folded.find(parts[i]) != std::string::npos) {
                matched[i] = true;
                any = true;
            }
        }
        if (any) {
            matches.push_back({folded, name.text, std::string(record.fileName),
                               DateOf(record.values[kBirthday]),
                               DateOf(record.values[kAnniversary])});
        }
    });
    if (walk.status != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kRead, path, walk.status) << "\n";
        return kUsage;
    }
    // The name and the file name break ties between people who fold alike, so the order does not
    // depend on how the folder is walked.
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return std::tie(a.folded, a.name, a.fileName) < std::tie(b.folded, b.name, b.fileName);
    });
    for (const Match& match : matches) {
        if (&match != &matches.front()) {
            out << "\n";
        }
        PrintMatch(match, *today, out);
    }
    ExitCode code = kSuccess;
    // One name without a match makes the whole run kReported, even when people were shown for the
    // others; the messages follow the order asked.
    for (size_t i = 0; i < names.size(); ++i) {
        if (!matched[i]) {
            Say(err) << Formatted(_("nobody in %s has a name that holds '%s'"),
                                  Printable(path.Path(), 200).c_str(), Printable(names[i]).c_str())
                     << "\n";
            code = kReported;
        }
    }
    return code;
}

}  // namespace quendal
