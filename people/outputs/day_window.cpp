/*
 * Turns a list's day counts into the exclusive bounds of the folder walk, taking the stored
 * settings for those left out, and says day offsets in words.
 */
#include "people/outputs/day_window.h"

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "prefs/settings_view.h"
#include "text/text.h"

namespace quendal {

namespace {

const SettingRow& LastDaysRow() {
    return NumberRowOf(&Prefs::f_InklLast);
}

const SettingRow& NextDaysRow() {
    return NumberRowOf(&Prefs::f_InklNext);
}

}  // namespace

DayWindow BoundsOf(const ListWindow& window) {
    // With daysBack 7 and daysAhead 30 the bounds are -8 and 31, so offsets -7 to 30 lie inside;
    // stored numbers are bounds already and stay as they are.
    return {window.daysBack ? -*window.daysBack - 1 : LoadedNumber(LastDaysRow()),
            window.daysAhead ? *window.daysAhead + 1 : LoadedNumber(NextDaysRow())};
}

int32 MostDaysAhead() {
    return NextDaysRow().bounds.high - 1;
}

int32 MostDaysBack() {
    // Undoes the shift in BoundsOf: a lowest bound of -31 allows 30 days back.
    return -LastDaysRow().bounds.low - 1;
}

std::string WhenText(int32 offset) {
    switch (offset) {
        case -1:
            return _("yesterday");
        case 0:
            return _("today");
        case 1:
            return _("tomorrow");
        default:
            return offset > 1 ? Formatted(ngettext("in %d day", "in %d days", offset), offset)
                              : Formatted(ngettext("%d day ago", "%d days ago", -offset), -offset);
    }
}

ExitCode ReadWindowBirthdays(const ListWindow& window, PeopleScan* scan, std::ostream& err) {
    scan->withAnniversaries = true;
    const ScanOutcome outcome = WalkPeopleFolder(scan, BoundsOf(window), ScanReporting::kQuiet);
    // An empty folder counts as read through, so the list is merely empty.
    if (outcome != ScanOutcome::kScanned && outcome != ScanOutcome::kFolderEmpty) {
        // A folder read only in part would list some people as if it were all.
        Say(err) << WalkFailureText(*scan, outcome) << "\n";
        return kUsage;
    }
    return kSuccess;
}

}  // namespace quendal
