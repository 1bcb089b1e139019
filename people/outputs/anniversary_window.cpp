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
constexpr size_t kEmail = 2;

const PersonReading kAnniversaryReading{{kAnniversaryAttr, kNameAttr, kEmailAttr}};

}  // namespace

ExitCode ReadWindowAnniversaries(const ListWindow& window, const PeopleScan& scan,
                                 BirthdayList* kept, std::ostream& err) {
    BPath path;
    BDirectory folder;
    if (const status_t status = OpenPeopleFolder(&path, &folder); status != B_OK) {
        Say(err) << UnopenedFolderText(path, status) << "\n";
        return kUsage;
    }
    WindowDays days(scan.today, BoundsOf(window));
    WalkListener listener;
    // No sync's replacement of a person lands between two of its reads.
    const platform::FolderLock readers(path.Path(), platform::LockMode::kReader);
    std::string bracketed;
    const FolderWalk walk =
        ReadEveryPerson(&folder, kAnniversaryReading, [&](const PersonRecord& record) {
            const PersonValue& text = record.values[0];
            const PersonValue& name = record.values[kName];
            const PersonValue& email = record.values[kEmail];
            if (text.status != B_OK && text.status != B_ENTRY_NOT_FOUND) {
                listener.Unreadable(record.path, kAnniversaryAttr, text.status);
                return;
            }
            BirthdayParts day;
            if (text.status != B_OK || text.bytes < size_t(kMinBirthdayBytes) ||
                !ReadBirthdayParts(text.text.c_str(), &day) ||
                !IsDateUnder(day, OutsizedNumbers::kNoDate) || name.status != B_OK ||
                name.bytes < size_t(kMinNameBytes)) {
                return;
            }
            const BirthdayOccurrence occurrence = days.OccurrenceOf(day.month, day.day);
            if (!days.Inside(occurrence.offset)) {
                return;
            }
            BracketBirthdayText(text.text.c_str(), &bracketed);
            Birthday anniversary;
            anniversary.name = name.text.c_str();
            anniversary.email = email.status == B_OK && email.bytes >= size_t(kMinEmailBytes)
                                    ? email.text.c_str()
                                    : kNoEmail;
            anniversary.date = bracketed.c_str();
            anniversary.offset = occurrence.offset;
            anniversary.age = day.yearKnown ? int32(days.AgeAt(occurrence, day.birthYear)) : 0;
            anniversary.nextYear = occurrence.offset >= scan.daysToNewYear;
            anniversary.yearless = !day.yearKnown;
            kept->Add(anniversary);
        });
    if (walk.status != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kRead, path, walk.status) << "\n";
        return kUsage;
    }
    kept->SortByDay();
    return kSuccess;
}

}  // namespace quendal
