/*
 * Prints the birthday list and the settings on a terminal. ReadWindowBirthdays puts the wanted
 * window into the shared bday_pre and bday_suf, walks the people folder into a PeopleScan and
 * turns a failed walk into an exit code; only after a full walk does ListBirthdays format the
 * records, in the order the scan holds them. ShowSettings does not need the scan: it prints the
 * loaded settings, after a reset if one was asked for.
 */
#include "people/terminal_list.h"

#include <iomanip>
#include <string>

#include "calendar/calendar.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/import.h"
#include "people/text.h"
#include "prefs/settings_io.h"
#include "prefs/settings_view.h"
#include "scan/birthday_text.h"
#include "scan/scan.h"

namespace quendal {

namespace {

// "30 days ago", the widest of the texts, fills this column.
constexpr int kWhenColumn = 12;

const SettingRow& LastDaysRow() {
    return NumberRowOf(&Prefs::f_InklLast);
}

const SettingRow& NextDaysRow() {
    return NumberRowOf(&Prefs::f_InklNext);
}

// The window's exclusive bounds: a day count n is the bound n + 1 away.
void SetWindow(const ListWindow& window) {
    // Three days back give -4, so that -3 is still inside; three days ahead give 4. A stored
    // number is already such a bound and is taken as it is. Both variables are set on every call,
    // so no window of an earlier list stays behind.
    bday_pre = window.daysBack ? -*window.daysBack - 1 : LoadedNumber(LastDaysRow());
    bday_suf = window.daysAhead ? *window.daysAhead + 1 : LoadedNumber(NextDaysRow());
}

std::string AgeText(const BirthdayRecord& record) {
    const std::optional<int64> age = AgeTurned(record);
    return age ? " (" + std::to_string(*age) + ")" : "";
}

void PrintLine(const BirthdayRecord& record, const kelv_calday& today, std::ostream& out) {
    int32 offset = 0;
    const char* name = "";
    record.FindInt32(kDayField, &offset);
    record.FindString(kNameField, &name);
    // setw pads only the next item written, so it has to stand directly before WhenText; std::left
    // stays set on the stream.
    out << BirthdayDay(record, today).Format("%a %e %b %Y") << "  " << std::left
        << std::setw(kWhenColumn) << WhenText(offset) << Printable(name, kAttrReadBytes)
        << AgeText(record) << "\n";
}

// Values pass through Printable, so a control byte in a stored text cannot reach the terminal or
// break the line.
void PrintSettings(std::ostream& out) {
    for (const SettingRow& setting : kSettingRows) {
        out << setting.key << "=" << Printable(LoadedText(setting), kSettingTextMax) << "\n";
    }
}

}  // namespace

// Undoes the step SetWindow adds: a stored bound of at most 100 allows 99 days, which SetWindow
// turns back into 100.
int32 MostDaysAhead() {
    return NextDaysRow().bounds.high - 1;
}

// As above with the sign turned: a lowest bound of -100 allows 99 days back, as -99 - 1 is -100.
int32 MostDaysBack() {
    return -LastDaysRow().bounds.low - 1;
}

std::string WhenText(int32 offset) {
    switch (offset) {
        case -1:
            return "yesterday";
        case 0:
            return "today";
        case 1:
            return "tomorrow";
        default:
            return offset > 1 ? "in " + std::to_string(offset) + " days"
                              : std::to_string(-offset) + " days ago";
    }
}

// A birthday of next year turns the age the page shows after its dot.
std::optional<int64> AgeTurned(const BirthdayRecord& record) {
    bool noYear = false;
    record.FindBool(kNoYearField, &noYear);
    if (noYear) {
        return std::nullopt;
    }
    int32 age = 0;
    int32 rest = 1;
    record.FindInt32(kAgeField, &age);
    record.FindInt32(kRestField, &rest);
    // A negative rest marks the birthday that falls in next year: an age field of 39 then gives
    // 40. The sum is made in 64 bits, so the added year cannot overflow.
    return int64(age) + (rest < 0 ? 1 : 0);
}

Datum BirthdayDay(const BirthdayRecord& record, const kelv_calday& today) {
    int32 offset = 0;
    record.FindInt32(kDayField, &offset);
    // The day's fields carried past the month's end, as the calendar carries them.
    return Datum(today.year, today.month, today.day + offset);
}

std::optional<int> ReadWindowBirthdays(const ListWindow& window, PeopleScan* scan,
                                       std::ostream& err) {
    // The bounds must be in place before the walk starts.
    SetWindow(window);
    const ScanOutcome outcome = WalkPeopleFolder(scan, ScanReporting::kQuiet);
    // Runs before the outcome is looked at, so the failing returns below leave the scan state
    // reset too.
    ResetScanState();
    if (outcome == ScanOutcome::kFolderMissing) {
        Say(err) << "cannot read the people folder "
                 << (scan->peoplePath.Path() != nullptr ? scan->peoplePath.Path() : "~/people")
                 << ": make one with `mkdir ~/people`, or `quendal-people import FILE.vcf`\n";
        return kUsage;
    }
    if (outcome == ScanOutcome::kFolderUnopenable || outcome == ScanOutcome::kFolderUnreadable) {
        // A folder read only in part would list some people as if it were all.
        Say(err) << "cannot read the people folder " << scan->peoplePath.Path() << ": "
                 << status_text(scan->readStatus) << "\n";
        return kUsage;
    }
    return std::nullopt;
}

int ListBirthdays(const ListWindow& window, std::ostream& out, std::ostream& err) {
    PeopleScan scan;
    // The condition holds when there is an exit code, that is, when the walk failed; the reason is
    // already on `err` by then.
    if (const std::optional<int> failed = ReadWindowBirthdays(window, &scan, err)) {
        return *failed;
    }
    for (int32 i = 0; i < scan.birthdays.CountItems(); ++i) {
        PrintLine(*scan.birthdays.ItemAt(i), scan.today, out);
    }
    return kSuccess;
}

int ShowSettings(bool reset, std::ostream& out, std::ostream& err) {
    int code = kSuccess;
    // Without reset the call is never made. The next branch is therefore reached only when the
    // reset was tried and failed.
    if (reset && ResetSettingsToDefaults()) {
        out << "The settings are back to their defaults.\n";
    } else if (reset) {
        Say(err) << "the defaults could not all be stored; the settings are now:\n";
        code = kReported;
    }
    // Printed after a failed reset as well, so the user sees which values hold now.
    PrintSettings(out);
    BPath path;
    out << "settings file: " << (SettingsFilePath(&path) ? path.Path() : "unknown") << "\n";
    return code;
}

}  // namespace quendal
