#include "people/outputs/calendar_feed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "people/outputs/occasion.h"
#include "people/outputs/output_target.h"
#include "people/outputs/person_uid.h"
#include "people/vcard/content_line.h"
#include "people/version.h"
#include "persontype/person.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"
#include "scan/scan.h"
#include "text/text.h"

namespace quendal {

namespace {

namespace chr = std::chrono;

// The year a birthday without one starts in: a leap year, so that
// 29 February is a day of it.
constexpr int kYearlessStart = 1972;
// A DATE value has four digits for its year.
constexpr int32 kLastDateYear = 9999;

// The feed file's place inside the user's data folder.
constexpr char kFeedFolder[] = "quendal";
constexpr char kFeedFile[] = "birthdays.ics";

std::string DateValue(const chr::year_month_day& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
    return text;
}

std::string StampValue(time_t stamp) {
    const chr::sys_seconds time{chr::seconds(stamp)};
    const chr::sys_days day = chr::floor<chr::days>(time);
    const chr::hh_mm_ss clock(time - day);
    char text[24];
    std::snprintf(text, sizeof text, "%sT%02d%02d%02dZ", DateValue(day).c_str(),
                  int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()));
    return text;
}

// What `calendar` writes, as its failures name it.
const char* TheCalendar() {
    // TRANSLATORS: the object of "cannot write %s to standard output" and
    // "cannot write %s %s: %s".
    return _("the calendar");
}

// The event's title, one line: calendar programs show it in a line, and
// some refuse a summary that holds a line break. "Anna Berger (born 1970)",
// "Anna & Tom: anniversary (since 2016)"; without the year when not known.
std::string Summary(const CalendarPerson& person) {
    std::string name = WritableText(person.name);
    std::replace(name.begin(), name.end(), '\n', ' ');
    if (person.anniversary) {
        name = AnniversaryTitle(name, std::nullopt);
    }
    if (person.birthYear == 0) {
        return name;
    }
    return Formatted(person.anniversary ? _("%s (since %d)") : _("%s (born %d)"), name.c_str(),
                     int(person.birthYear));
}

// The event's first day, in the birth year or, without one, in a leap year.
chr::sys_days FirstDay(const CalendarPerson& person, const EventDay& day) {
    const chr::year year(person.birthYear == 0 ? kYearlessStart : int(person.birthYear));
    if (day.yearDay != 0) {
        return chr::sys_days(year / 1 / 1) + chr::days(day.yearDay - 1);
    }
    return chr::sys_days(year / day.month / day.day);
}

void AppendEvent(const CalendarPerson& person, const EventDay& day, std::optional<int32> alarmDays,
                 const std::string& stamp, std::string* text) {
    const chr::sys_days first = FirstDay(person, day);
    const std::string summary = EscapedText(Summary(person), TextFormat::kICalendar);
    std::string rule = "RRULE:FREQ=YEARLY";
    if (day.yearDay != 0) {
        rule += ";BYYEARDAY=" + std::to_string(day.yearDay);
    }
    // A day long by DURATION, not DTEND: the day after 31 December 9999 has
    // no DATE value.
    for (const std::string& line :
         {std::string("BEGIN:VEVENT"), "UID:" + EscapedText(person.uid, TextFormat::kICalendar),
          "DTSTAMP:" + stamp, "DTSTART;VALUE=DATE:" + DateValue(first), std::string("DURATION:P1D"),
          rule, "SUMMARY:" + summary, std::string("TRANSP:TRANSPARENT")}) {
        *text += FoldedLine(line);
    }
    if (alarmDays) {
        *text += FoldedLine("BEGIN:VALARM");
        *text += FoldedLine("ACTION:DISPLAY");
        *text += FoldedLine("DESCRIPTION:" + summary);
        *text += FoldedLine("TRIGGER:-P" + std::to_string(*alarmDays) + "D");
        *text += FoldedLine("END:VALARM");
    }
    *text += FoldedLine("END:VEVENT");
}

// What the calendar reads of each person, in this order.
const PersonReading kFeedReading{.attrs = {kBirthdayAttr, kNameAttr, kUidAttr, kAnniversaryAttr},
                                 .readersLock = true};
constexpr size_t kBirthday = 0;
constexpr size_t kName = 1;
constexpr size_t kUid = 2;
constexpr size_t kAnniversary = 3;

// A person the export writes: one with a name, and the UID stored.
struct Named {
    std::string fileName;
    std::string uid;
};

// What the walk found.
struct FeedPeople {
    std::vector<CalendarPerson> people;
    std::vector<std::string> fileNames;  // beside each person
    // Every person the export writes, so that each event gets the UID its
    // person's card is written with.
    std::vector<Named> named;
    bool complete = true;  // false when one the page could list is left out
};

bool Unreadable(const PersonValue& value) {
    return value.status != B_OK && value.status != B_ENTRY_NOT_FOUND;
}

// A birthday or anniversary of a person, as read.
struct Dated {
    const PersonValue& value;
    std::optional<BirthdayParts> parts;
    bool anniversary;
};

// The page lists no birthday that is not a date of kMinBirthdayBytes or
// more; the anniversary is held to the same.
bool IsListedDate(const Dated& date) {
    return date.value.status == B_OK && date.value.bytes >= size_t(kMinBirthdayBytes) &&
           date.parts && IsDateUnder(*date.parts, OutsizedNumbers::kNoDate);
}

std::optional<BirthdayParts> AnniversaryParts(const PersonValue& value) {
    BirthdayParts parts;
    return value.status == B_OK && ReadBirthdayParts(value.text.c_str(), &parts)
               ? std::optional(parts)
               : std::nullopt;
}

// Takes each person whose birthday the page can list, and each anniversary
// read so, in the folder's order, into the calendar, and names on `err`
// whom it leaves out. The calendar holds no address, so no e-mail is read.
class FeedReader {
public:
    FeedReader(FeedPeople* found, std::ostream& err) : found_(found), err_(err) {}

    void Take(const PersonRecord& record) {
        const PersonValue& name = record.values[kName];
        const PersonValue& uid = record.values[kUid];
        if (name.status == B_OK && !name.text.empty()) {
            found_->named.push_back(
                {std::string(record.fileName), uid.status == B_OK ? uid.text : std::string()});
        }
        const PersonValue& anniversary = record.values[kAnniversary];
        const Dated dates[] = {{record.values[kBirthday], record.birthday, false},
                               {anniversary, AnniversaryParts(anniversary), true}};
        if (Unreadable(dates[0].value)) {
            LeaveOutUnreadable(record.path);
            return;
        }
        const bool dated = std::any_of(std::begin(dates), std::end(dates), IsListedDate);
        if (dated && (Unreadable(name) || (name.status == B_OK && Unreadable(uid)))) {
            LeaveOutUnreadable(record.path);
            return;
        }
        if (name.status != B_OK || name.bytes < size_t(kMinNameBytes)) {
            return;
        }
        if (Unreadable(anniversary)) {
            Say(err_) << Formatted(_("cannot read the anniversary of %s; left out of the calendar"),
                                   Printable(record.path, 200).c_str())
                      << "\n";
            found_->complete = false;
        }
        for (const Dated& date : dates) {
            if (IsListedDate(date)) {
                Add(record, name.text, date);
            }
        }
    }

private:
    void Add(const PersonRecord& record, const std::string& name, const Dated& value) {
        const BirthdayParts& date = *value.parts;
        if (!EventDayOf(date.month, date.day) || date.birthYear > kLastDateYear) {
            Say(err_) << Formatted(value.anniversary
                                       ? _("%s: the anniversary \"%s\" is no day of a calendar; "
                                           "left out of the calendar (see quendal-people check)")
                                       : _("%s: the birthday \"%s\" is no day of a calendar; "
                                           "left out of the calendar (see quendal-people check)"),
                                   Printable(name).c_str(), Printable(value.value.text).c_str())
                      << "\n";
            found_->complete = false;
            return;
        }
        found_->people.push_back(
            {name, date.month, date.day, date.birthYear, "", value.anniversary});
        found_->fileNames.emplace_back(record.fileName);
    }

    void LeaveOutUnreadable(std::string_view path) {
        Say(err_) << Formatted(_("cannot read %s; left out of the calendar"),
                               Printable(path, 200).c_str())
                  << "\n";
        found_->complete = false;
    }

    FeedPeople* found_;
    std::ostream& err_;
};

// The UID of the anniversary event of a person written with `uid`: one
// that neither a person nor an earlier anniversary is given, the same on
// every run of the same folder.
std::string AnniversaryUid(const std::string& uid, std::set<std::string>* taken) {
    const std::string own = "anniversary-" + uid;
    std::string chosen = own;
    for (int round = 2; !taken->insert(chosen).second; ++round) {
        chosen = own + "-" + std::to_string(round);
    }
    return chosen;
}

// The people in the order of their file names, each with the UID the
// export writes its card with: both hand out the UIDs over every named
// person, so that none gets one another's card holds.
void OrderAndName(FeedPeople* found) {
    std::sort(found->named.begin(), found->named.end(),
              [](const Named& a, const Named& b) { return a.fileName < b.fileName; });
    std::vector<UidOwner> owners;
    for (const Named& named : found->named) {
        owners.push_back({named.fileName, named.uid});
    }
    const std::vector<std::string> uids = WrittenUids(owners);
    std::vector<size_t> order(found->people.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [found](size_t a, size_t b) { return found->fileNames[a] < found->fileNames[b]; });
    std::vector<CalendarPerson> people;
    std::set<std::string> taken(uids.begin(), uids.end());
    for (const size_t i : order) {
        const auto named = std::lower_bound(
            found->named.begin(), found->named.end(), found->fileNames[i],
            [](const Named& a, const std::string& fileName) { return a.fileName < fileName; });
        people.push_back(std::move(found->people[i]));
        const std::string& uid = uids[size_t(named - found->named.begin())];
        people.back().uid = people.back().anniversary ? AnniversaryUid(uid, &taken) : uid;
    }
    found->people = std::move(people);
}

// Walks ~/people once for every person; kUsage, said on `err`, when it
// cannot be read through.
ExitCode ReadPeopleFolder(FeedPeople* found, std::ostream& err) {
    BPath path;
    BDirectory folder;
    if (const status_t status = OpenPeopleFolder(&path, &folder); status != B_OK) {
        Say(err) << UnopenedFolderText(path, status) << "\n";
        return kUsage;
    }
    FeedReader reader(found, err);
    const FolderWalk walk = ReadEveryPerson(
        &folder, kFeedReading, [&reader](const PersonRecord& record) { reader.Take(record); });
    if (walk.status != B_OK) {
        // A folder read in part would drop people from the subscribed calendars.
        Say(err) << PeopleFolderFailureText(FolderFailure::kRead, path, walk.status) << "\n";
        return kUsage;
    }
    OrderAndName(found);
    return kSuccess;
}

// The feed file in the user's data folder, its folder made when missing.
status_t FeedFilePath(BPath* path) {
    QUENDAL_TRY(find_directory(B_USER_DATA_DIRECTORY, path));
    QUENDAL_TRY(path->Append(kFeedFolder));
    QUENDAL_TRY(create_directory(path->Path(), 0755));
    return path->Append(kFeedFile);
}

ExitCode WriteFeedFile(const CalendarRequest& request, const std::string& text, std::ostream& out,
                       std::ostream& err) {
    BPath path;
    status_t status = B_OK;
    if (request.out) {
        status = path.SetTo(request.out->c_str());
    } else {
        status = FeedFilePath(&path);
    }
    if (status != B_OK) {
        Say(err) << (path.Path() != nullptr
                         ? Formatted(_("cannot write the calendar %s: %s"),
                                     Printable(path.Path(), 200).c_str(), status_text(status))
                         : Formatted(_("cannot write the calendar file: %s"), status_text(status)))
                 << "\n";
        return kUsage;
    }
    if (const ExitCode written = WriteToTarget(path.Path(), text, TheCalendar(), out, err);
        written != kSuccess) {
        return written;
    }
    out << path.Path() << "\n";
    return kSuccess;
}

}  // namespace

Parsed<CalendarRequest> ParseCalendar(const std::vector<std::string>& args) {
    CalendarRequest request;
    for (size_t i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--out" && !request.out && hasValue && !args[i + 1].empty()) {
            request.out = args[++i];
        } else if (args[i] == "--out") {
            return WrongArguments{request.out ? Formatted(_("%s given twice"), "--out")
                                              : _("--out needs a file, or - for standard output")};
        } else if (args[i] == "--alarm") {
            QUENDAL_TRY(ReadDayCount(args, &i, kMostAlarmDays, &request.alarmDays));
        } else {
            return WrongArguments{
                Formatted(_("unexpected argument '%s' to calendar"), Printable(args[i]).c_str())};
        }
    }
    return request;
}

ExitCode WriteCalendar(const CalendarRequest& request, std::ostream& out, std::ostream& err) {
    FeedPeople found;
    if (const ExitCode read = ReadPeopleFolder(&found, err); read != kSuccess) {
        return read;
    }
    const platform::Result<time_t> now = platform::CurrentSystem().Now();
    const std::string text =
        CalendarText(found.people, request.alarmDays, now.Ok() ? now.Value() : 0);
    ExitCode code = kSuccess;
    if (request.out && *request.out == "-") {
        code = WriteToTarget("-", text, TheCalendar(), out, err);
    } else {
        code = WriteFeedFile(request, text, out, err);
    }
    return code == kSuccess && !found.complete ? kReported : code;
}

std::optional<EventDay> EventDayOf(uint8 month, uint8 day) {
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    // From 29 February on, a day of February is a day of March in a common
    // year: the page counts it from the year's start, so does the calendar.
    constexpr int kDaysOfJanuary = 31;
    if (month == 2 && day >= 29) {
        return EventDay{0, 0, kDaysOfJanuary + day};
    }
    if (IsDayOfSomeYear(month, day)) {
        return EventDay{month, day, 0};
    }
    // The 31st of a month of 30 days is the next month's first.
    return EventDay{month + 1, 1, 0};
}

std::string CalendarText(const std::vector<CalendarPerson>& people, std::optional<int32> alarmDays,
                         time_t stamp) {
    std::string text;
    const std::string product =
        std::string("PRODID:-//quendal//quendal-people ") + kVersion + "//EN";
    for (const std::string& line :
         {std::string("BEGIN:VCALENDAR"), std::string("VERSION:2.0"), product,
          std::string("CALSCALE:GREGORIAN"),
          // TRANSLATORS: the name calendar programs give the feed.
          "X-WR-CALNAME:" + EscapedText(_("Birthdays"), TextFormat::kICalendar)}) {
        text += FoldedLine(line);
    }
    const std::string stampText = StampValue(stamp);
    for (const CalendarPerson& person : people) {
        if (const auto day = EventDayOf(person.month, person.day)) {
            AppendEvent(person, *day, alarmDays, stampText, &text);
        }
    }
    return text + FoldedLine("END:VCALENDAR");
}

}  // namespace quendal
