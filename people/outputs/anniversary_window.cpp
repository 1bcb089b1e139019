/*
 * Collects the anniversaries that fall inside a day window into a list sorted by day. A filter
 * built from the day of the scan and the window's bounds is handed to the folder walk, which
 * rejects values with it early and measures the rest exactly. For each person let through, the
 * callback picks up the occurrence the filter has just stored, so the exact test must run directly
 * before the callback for that same person.
 */
#include "people/outputs/anniversary_window.h"

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "persontype/person.h"
#include "platform/storage.h"
#include "platform/support_defs.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"
#include "scan/window_days.h"

namespace quendal {

namespace {

// What is read of each person, the anniversary first: the reading threads
// judge it, and the name and e-mail are read only for those it may keep.
constexpr size_t kName = 1;
// These index the record's values and must match the order of the attributes in the reading below.
constexpr size_t kEmail = 2;

// The window as the reading's filter: the threads judge an anniversary by
// the days measured in advance, the walking thread measures where it lies.
class AnniversaryFilter final : public BirthdayFilter {
public:
    AnniversaryFilter(const kelv_calday& today, DayWindow window) : days_(today, window) {}

    // Changes no member, so several threads can ask at once; only the exact test below stores a
    // result.
    bool MayPass(const BirthdayParts& day) const override {
        return IsDateUnder(day, OutsizedNumbers::kNoDate) && days_.MayBeInside(day.month, day.day);
    }
    bool Passes(const BirthdayParts& day) override {
        // Stored even when the day turns out to lie outside, and overwritten by the next call.
        passed_ = days_.OccurrenceOf(day.month, day.day);
        return days_.Inside(passed_.offset);
    }
    // Where the last anniversary that passed lies.
    const BirthdayOccurrence& Passed() const { return passed_; }
    int64 YearsAt(int32 startYear) const { return days_.AgeAt(passed_, startYear); }

private:
    WindowDays days_;
    BirthdayOccurrence passed_;
};

}  // namespace

ExitCode ReadWindowAnniversaries(const ListWindow& window, const PeopleScan& scan,
                                 BirthdayList* kept, std::ostream& err) {
    BPath path;
    BDirectory folder;
    if (const status_t status = OpenPeopleFolder(&path, &folder); status != B_OK) {
        Say(err) << UnopenedFolderText(path, status) << "\n";
        return kUsage;
    }
    AnniversaryFilter filter(scan.today, BoundsOf(window));
    WalkListener listener;
    const PersonReading reading{.attrs = {kAnniversaryAttr, kNameAttr, kEmailAttr},
                                .length = ValueLength::kShown,
                                .filter = &filter,
                                .listener = &listener,
                                .readersLock = true};
    std::string bracketed;
    const FolderWalk walk = ReadEveryPerson(&folder, reading, [&](const PersonRecord& record) {
        const PersonValue& name = record.values[kName];
        const PersonValue& email = record.values[kEmail];
        // A person without a usable name is skipped silently, whereas a missing, unreadable or too
        // short e-mail only becomes kNoEmail.
        if (name.status != B_OK || name.bytes < size_t(kMinNameBytes)) {
            return;
        }
        // Dereferenced untested, relying on the filter having judged these parts already.
        const BirthdayParts& day = *record.birthday;
        const BirthdayOccurrence& occurrence = filter.Passed();
        BracketBirthdayText(record.values[0].text.c_str(), &bracketed);
        Birthday anniversary;
        anniversary.name = name.text.c_str();
        anniversary.email = email.status == B_OK && email.bytes >= size_t(kMinEmailBytes)
                                ? email.text.c_str()
                                : kNoEmail;
        anniversary.date = bracketed.c_str();
        anniversary.offset = occurrence.offset;
        anniversary.age = day.yearKnown ? int32(filter.YearsAt(day.birthYear)) : 0;
        // With 10 days to the new year, offset 9 is still this year and offset 10 is next year.
        anniversary.nextYear = occurrence.offset >= scan.daysToNewYear;
        anniversary.yearless = !day.yearKnown;
        kept->Add(anniversary);
    });
    // Entries added before a failure stay in the list unsorted, so it is complete only on
    // kSuccess.
    if (walk.status != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kRead, path, walk.status) << "\n";
        return kUsage;
    }
    kept->SortByDay();
    return kSuccess;
}

}  // namespace quendal
