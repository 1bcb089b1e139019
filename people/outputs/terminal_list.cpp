#include "people/outputs/terminal_list.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "people/outputs/occasion.h"
#include "prefs/settings_io.h"
#include "prefs/settings_view.h"
#include "scan/birthday_text.h"
#include "scan/kept_birthday.h"
#include "scan/scan.h"
#include "text/text.h"

namespace quendal {

namespace {

// "30 days ago", the widest of the English texts, fills this column; a
// language whose texts are wider widens it.
constexpr size_t kWhenColumn = 12;

// A day of the list, said once for all of its people: its date and how far
// it is from today.
struct ListDay {
    int32 offset;
    std::string date;
    std::string when;
};

void Pad(std::string_view text, size_t width, std::string* line) {
    line->append(text).append(width - std::min(width, ShownWidth(text)), ' ');
}

void AppendAge(const Birthday& birthday, std::string* line) {
    if (const std::optional<int64> age = ShownAge(birthday)) {
        line->append(" (").append(std::to_string(*age)).append(")");
    }
}

// The columns of a list: as wide as the widest date and day text in it.
struct Columns {
    size_t date = 0;
    size_t when = kWhenColumn;
};

// The line is made whole and handed over at once: each insertion into a
// stream that stays in step with the C library's is a call of its own (at
// 10,000 people, a sixth of the list's instructions went to them).
void PrintLine(const Birthday& birthday, bool anniversary, const ListDay& day,
               const Columns& columns, std::string* line, std::ostream& out) {
    line->clear();
    Pad(day.date, columns.date, line);
    line->append("  ");
    Pad(day.when, columns.when, line);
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

// Each birthday and anniversary of a list in its order, the anniversaries
// of a day after its birthdays.
template <class Visit>
void ForEachInOrder(const BirthdayList& birthdays, const BirthdayList& anniversaries,
                    const Visit& visit) {
    for (int32 b = 0, a = 0; b < birthdays.CountItems() || a < anniversaries.CountItems();) {
        const bool anniversary =
            a < anniversaries.CountItems() &&
            (b == birthdays.CountItems() || anniversaries.At(a).offset < birthdays.At(b).offset);
        visit(anniversary ? anniversaries.At(a++) : birthdays.At(b++), anniversary);
    }
}

// Each day of the list, in its order. A day's text asks the C library's
// local time, which looks at the zone file on every call when TZ is unset;
// the records come ordered by offset, so each day's text is made once.
std::vector<ListDay> ListDays(const PeopleScan& scan, const BirthdayList& anniversaries) {
    std::vector<ListDay> days;
    ForEachInOrder(scan.birthdays, anniversaries, [&](const Birthday& birthday, bool) {
        if (days.empty() || days.back().offset != birthday.offset) {
            // TRANSLATORS: a day of the list in strftime's form: weekday,
            // day of the month, month, year ("Sun  3 Jan 2027").
            const char* format = _("%a %e %b %Y");
            days.push_back({birthday.offset, BirthdayDay(birthday, scan.today).Format(format),
                            WhenText(birthday.offset)});
        }
    });
    return days;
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
    const BirthdayList& anniversaries = scan.anniversaries;
    const std::vector<ListDay> days = ListDays(scan, anniversaries);
    Columns columns;
    for (const ListDay& day : days) {
        columns.date = std::max(columns.date, ShownWidth(day.date));
        columns.when = std::max(columns.when, ShownWidth(day.when) + 1);
    }
    std::string line;
    auto day = days.begin();
    ForEachInOrder(scan.birthdays, anniversaries, [&](const Birthday& entry, bool anniversary) {
        if (day->offset != entry.offset) {
            ++day;
        }
        PrintLine(entry, anniversary, *day, columns, &line, out);
    });
    return kSuccess;
}

ExitCode ShowSettings(bool reset, std::ostream& out, std::ostream& err) {
    ExitCode code = kSuccess;
    if (reset && ResetSettingsToDefaults()) {
        out << _("The settings are back to their defaults.") << "\n";
    } else if (reset) {
        Say(err) << _("the defaults could not all be stored; the settings are now:") << "\n";
        code = kReported;
    }
    PrintSettings(out);
    BPath path;
    out << _("settings file: ") << (SettingsFilePath(&path) ? path.Path() : _("unknown")) << "\n";
    return code;
}

}  // namespace quendal
