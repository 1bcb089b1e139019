#include "people/outputs/terminal_list.h"

#include <optional>
#include <string>

#include "calendar/calendar.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/text.h"
#include "people/outputs/occasion.h"
#include "prefs/settings_io.h"
#include "prefs/settings_view.h"
#include "scan/birthday_text.h"
#include "scan/kept_birthday.h"
#include "scan/scan.h"

namespace quendal {

namespace {

// "30 days ago", the widest of the texts, fills this column.
constexpr int kWhenColumn = 12;

void AppendAge(const Birthday& birthday, std::string* line) {
    if (const std::optional<int64> age = ShownAge(birthday)) {
        line->append(" (").append(std::to_string(*age)).append(")");
    }
}

// The line is made whole and handed over at once: each insertion into a
// stream that stays in step with the C library's is a call of its own (at
// 10,000 people, a sixth of the list's instructions went to them).
void PrintLine(const Birthday& birthday, bool anniversary, const std::string& dayText,
               std::string* line, std::ostream& out) {
    const std::string when = WhenText(birthday.offset);
    line->assign(dayText).append("  ").append(when);
    if (when.size() < size_t(kWhenColumn)) {
        line->append(size_t(kWhenColumn) - when.size(), ' ');
    }
    if (anniversary) {
        line->append(
            AnniversaryTitle(Printable(birthday.name, kAttrReadBytes), ShownAge(birthday)));
    } else {
        AppendPrintable(birthday.name, kAttrReadBytes, line);
        AppendAge(birthday, line);
    }
    line->push_back('\n');
    out.write(line->data(), std::streamsize(line->size()));
}

void PrintSettings(std::ostream& out) {
    for (const SettingRow& setting : kSettingRows) {
        out << setting.key << "=" << Printable(LoadedText(setting), kSettingTextMax) << "\n";
    }
}

}  // namespace

ExitCode ListBirthdays(const ListWindow& window, std::ostream& out, std::ostream& err) {
    PeopleScan scan;
    if (const ExitCode read = ReadWindowBirthdays(window, &scan, err); read != kSuccess) {
        return read;
    }
    // A day's text asks the C library's local time, which looks at the zone
    // file on every call when TZ is unset; the records come ordered by
    // offset, so each day's text is made once.
    std::optional<int32> shownOffset;
    std::string dayText;
    std::string line;
    // The anniversaries of a day after its birthdays.
    const BirthdayList& birthdays = scan.birthdays;
    const BirthdayList& anniversaries = scan.anniversaries;
    for (int32 b = 0, a = 0; b < birthdays.CountItems() || a < anniversaries.CountItems();) {
        const bool anniversary =
            a < anniversaries.CountItems() &&
            (b == birthdays.CountItems() || anniversaries.At(a).offset < birthdays.At(b).offset);
        const Birthday day = anniversary ? anniversaries.At(a++) : birthdays.At(b++);
        if (shownOffset != day.offset) {
            dayText = BirthdayDay(day, scan.today).Format("%a %e %b %Y");
            shownOffset = day.offset;
        }
        PrintLine(day, anniversary, dayText, &line, out);
    }
    return kSuccess;
}

ExitCode ShowSettings(bool reset, std::ostream& out, std::ostream& err) {
    ExitCode code = kSuccess;
    if (reset && ResetSettingsToDefaults()) {
        out << "The settings are back to their defaults.\n";
    } else if (reset) {
        Say(err) << "the defaults could not all be stored; the settings are now:\n";
        code = kReported;
    }
    PrintSettings(out);
    BPath path;
    out << "settings file: " << (SettingsFilePath(&path) ? path.Path() : "unknown") << "\n";
    return code;
}

}  // namespace quendal
