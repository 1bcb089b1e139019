// The first half of the birthday run: walking the people folder, measuring
// every birthday against today and keeping the people whose birthday lies
// inside the day window, ordered by day offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "platform/support_defs.h"
#include "prefs/settings_table.h"
#include "scan/birthday_text.h"

class Prefs;

// One kept person: a message of what code quendal::kBirthdayRecordWhat with
// the fields named below.
typedef BMessage BirthdayRecord;

// The exclusive bounds of the kept day offsets. Each scan fills them from the
// settings; these are their values before the first one.
extern int32 bday_pre;
extern int32 bday_suf;
constexpr int32 kInitialBdayPre = quendal::kLastDaysBounds.fallback;
constexpr int32 kInitialBdaySuf = quendal::kNextDaysBounds.fallback;

namespace quendal {

constexpr uint32 kBirthdayRecordWhat = FourCC('B', 'T', 'H', 'D');
// The fields of a BirthdayRecord; every record BirthdayList::ItemAt makes
// carries all seven.
inline constexpr char kDayField[] = "xday";  // int32: days from today to the birthday
// int32: this year less the birth year; one less for last year's birthday,
// which the first days of a year keep, so that it is the age then reached.
inline constexpr char kAgeField[] = "xjah";
// int32: 1 for a birthday before next 1 January (last year's too), -1 after.
inline constexpr char kRestField[] = "xrest";
inline constexpr char kNameField[] = "xnam";   // string: the name
inline constexpr char kEmailField[] = "xema";  // string: the address, or kNoEmail
inline constexpr char kNoEmail[] = " no ";     // the e-mail of a person without one
inline constexpr char kDateField[] = "xdat";   // string: the birthday text in brackets
// bool: true when the birthday names no year; the age field is then 0 and
// means nothing. Records without it have a year.
inline constexpr char kNoYearField[] = "xnoyear";

// Undoes what a scan leaves behind: releases the settings record that its
// early returns leave alive, and sets both window bounds back to their
// values before the first scan.
void ResetScanState();

// A kept birthday as its readers see it: the page's rows, the terminal
// list, the desktop notes. Its texts point into what keeps it.
struct Birthday {
    const char* name = "";
    const char* email = "";  // kNoEmail for a person without one
    const char* date = "";   // the birthday text in brackets
    int32 offset = 0;        // days from today
    int32 age = 0;           // as stored: the age reached this year (last year's, for its birthday)
    bool nextYear = false;   // on or after next 1 January
    bool yearless = false;   // no year known: `age` means nothing
};

// The kept birthdays. Each is kept as a plain value, its three texts side
// by side in blocks of the list's own (a list of a million people's folder
// peaked at 14.5 MB so, at 52 MB with one message each); the record of one
// is made only when asked for.
class BirthdayList {
public:
    BirthdayList();
    ~BirthdayList();
    BirthdayList(const BirthdayList&) = delete;
    BirthdayList& operator=(const BirthdayList&) = delete;

    // Takes ownership of the record and keeps what its fields say.
    void Add(BirthdayRecord* record);
    // Keeps a copy of the birthday's name, e-mail and date.
    void Add(const Birthday& birthday);
    int32 CountItems() const { return int32(kept_.size()); }
    // The record of the birthday at `index`, made on the first call; null outside 0 .. CountItems()
    // - 1.
    const BirthdayRecord* ItemAt(int32 index) const;
    // The birthday at `index`, 0 .. CountItems() - 1; its texts live as
    // long as the list keeps it.
    Birthday At(int32 index) const;
    // Ascending by day offset; birthdays with equal offsets keep their order.
    void SortByDay();
    // Forgets every birthday.
    void MakeEmpty();

private:
    // What the list stores of one birthday.
    struct StoredBirthday {
        const char* texts;  // the name, e-mail and date, each with its NUL
        int32 offset;
        int32 age;
        bool nextYear;
        bool yearless;
    };

    // Room for `bytes` more text that stays in place.
    char* TextRoom(size_t bytes);

    std::vector<StoredBirthday> kept_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t room_ = 0;  // bytes at free_
    mutable std::vector<std::unique_ptr<BirthdayRecord>> records_;
};

// What the page needs from a scan.
struct PeopleScan {
    Prefs* prefs = nullptr;
    BPath peoplePath;
    kelv_calday today{};
    int32 daysToNewYear = 0;  // the offset of next 1 January, 1 on 31 December
    char timeText[20] = {};   // " %H:%M "
    char yearText[8] = {};    // " %Y "
    BirthdayList birthdays;
    // Whether the walk keeps the window's anniversaries too, measured as
    // its birthdays are, in the one reading of each person (quendal-people's
    // list and notify; the page shows none).
    bool withAnniversaries = false;
    BirthdayList anniversaries;
    status_t readStatus = B_OK;            // why the folder could not be opened or read through
    std::vector<std::string> temporaries;  // as FolderWalk's, once read through
};

// kFolderUnopenable: something is there that could not be opened as the
// folder (`readStatus` says why: no permission, a failing disk), which must
// not pass for a user without people. kFolderUnreadable: the folder could
// not be read through to its end (`readStatus` says why), which must not pass
// for a folder without people.
enum class ScanOutcome {
    kScanned,
    kFolderMissing,
    kFolderUnopenable,
    kFolderEmpty,
    kFolderUnreadable
};

// Prints the run's heading, takes the settings record, and walks the people
// folder of the user's home into `scan` with the record's window, keeping
// the low 8 bits of an outsized month or day as stored files expect. After
// kFolderMissing, kFolderUnopenable or kFolderEmpty (each reported) and
// kFolderUnreadable (reported by the caller) only `prefs` and `peoplePath`
// (and `readStatus`) are filled.
ScanOutcome ScanPeopleFolder(PeopleScan* scan);

// The words for a walk's kFolderMissing, kFolderUnopenable or
// kFolderUnreadable.
std::string WalkFailureText(const PeopleScan& scan, ScanOutcome outcome);

// quendal reports a walk's progress on standard output, and a missing folder
// also on standard error; other callers want the records alone.
enum class ScanReporting { kPrinted, kQuiet };

// The exclusive bounds of the kept day offsets.
struct DayWindow {
    int32 pre;
    int32 suf;
};

// What a walk tells its caller as it goes: on the walking thread, entry by
// entry in the folder's order.
class WalkListener {
public:
    // The attribute `attr` of the entry at `path` could not be read for
    // another reason than its absence; the entry's other attributes may have
    // been read. By default named on standard error: the person would
    // otherwise vanish from the page without a word.
    virtual void Unreadable(const std::string& path, const char* attr, status_t status);
    virtual ~WalkListener() = default;
};

// Walks the people folder of the user's home into `scan` with `window`
// (its anniversaries too when it asks for them), telling `listener` (the
// default one when null) what it meets; leaves `prefs` and the
// process-wide bounds alone. After kFolderMissing or kFolderUnopenable
// `peoplePath` is the folder looked for, when known, and `readStatus` why
// it was not opened. A birthday with a month or day outside 0..255 is kept
// as `outsized` says: quendal-people's readers (the default) pass it over,
// quendal's page keeps its low 8 bits.
ScanOutcome WalkPeopleFolder(PeopleScan* scan, DayWindow window, ScanReporting reporting,
                             WalkListener* listener = nullptr,
                             OutsizedNumbers outsized = OutsizedNumbers::kNoDate);

// What a walk of the folder saw: its entries of any kind, and B_OK or the
// failure that ended the walk early.
struct FolderWalk {
    int32 entries = 0;
    status_t status = B_OK;
    // The entries that MayBePersonName turns away: counted, named, not read.
    std::vector<std::string> passedOver;
    // The names that is_replacement_temporary accepts: the page's writer then
    // need not read the folder again for the leftovers of killed runs.
    std::vector<std::string> temporaries;
};

// Keeps every entry of `folder`, read once by ReadEveryPerson under the
// readers' lock, whose birthday lies strictly inside `window` days from
// `today`, appended to `kept` in ascending offset order, each value as the
// page shows it; the name and e-mail are read only for those the window
// may keep. With `anniversaries`, each anniversary inside the window is
// kept there likewise, in the same reading of its person, its `age` the
// years reached this year. Entries whose attributes cannot be read for
// another reason than their absence are told to `listener` (the default
// one when null). Entries that MayBePersonName turns away are counted, not
// read. After a failed walk `kept` and `anniversaries` are empty.
// `daysToNewYear` is the offset of next 1 January.
FolderWalk CollectKeptBirthdays(BDirectory* folder, const kelv_calday& today, int32 daysToNewYear,
                                DayWindow window, BirthdayList* kept,
                                WalkListener* listener = nullptr,
                                OutsizedNumbers outsized = OutsizedNumbers::kNoDate,
                                BirthdayList* anniversaries = nullptr);

}  // namespace quendal

namespace quendal {

// One value of a person as ReadEveryPerson read it.
struct PersonValue {
    // B_OK; B_ENTRY_NOT_FOUND when the file has no such value; else why it
    // could not be read.
    status_t status = B_ENTRY_NOT_FOUND;
    size_t bytes = 0;  // as stored, its NUL included
    std::string text;  // read whole, up to its first NUL
};

// How much of each value a reading takes: all of it, or its first
// kAttrReadBytes, as the page and the lists show it.
enum class ValueLength { kWhole, kShown };

// The most dates a filter judges of a person: the birthday, and the
// anniversary beside it.
inline constexpr size_t kMostDates = 2;

// Which people a reading reads on past their dates and hands over: a
// window of days keeps few of a large folder, and the others' further
// values are not worth reading.
class BirthdayFilter {
public:
    // On the reading threads, for each date of a person read as one: false
    // only for one that surely does not pass. It may look only at what no
    // walk changes.
    virtual bool MayPass(const BirthdayParts& day) const = 0;
    // On the walking thread, in the folder's order, for each date that
    // MayPass let through, named by its place among the reading's dates:
    // whether it passes. A person is handed over when one of them does.
    virtual bool Passes(size_t date, const BirthdayParts& day) = 0;

protected:
    ~BirthdayFilter() = default;
};

// What a reader of every person asks of each.
struct PersonReading {
    std::vector<const char*> attrs;  // the values, as many as it needs, in this order
    bool identity = false;           // the file's kind, device and inode too
    ValueLength length = ValueLength::kWhole;
    // With a filter the first `dates` values asked for are the dates it
    // judges (the birthday, then the anniversary), and at least one more
    // follows them: a person none of whose dates (each judged by its first
    // kAttrReadBytes) is a date of kMinBirthdayBytes or more that passes
    // has nothing more read and is not handed over.
    BirthdayFilter* filter = nullptr;
    size_t dates = 1;  // 1 .. kMostDates
    // Told, when set, the first value of each person that could not be
    // read for another reason than its absence: a date of anyone the
    // filter judges, any value of one handed over.
    WalkListener* listener = nullptr;
    // Whether each record carries its path. Without, `path` is empty and
    // `fileName` views the entry's name in the walk's own room, for the
    // visit: a window of days keeps a tenth of a large folder, and making
    // the path of each took 0.6 % of a list's instructions at 10,000.
    bool paths = true;
    // Whether the walk holds the folder's readers' lock, so that no sync's
    // replacement of a person lands between two of its reads (a folder that
    // cannot be locked is read all the same). The store, which holds the
    // writers' lock as it reads, does not.
    bool readersLock = false;
};

// One person of the folder, as ReadEveryPerson hands it over.
struct PersonRecord {
    std::string path;                 // when the reading asks for paths
    std::string_view fileName;        // the last part of the path
    std::vector<PersonValue> values;  // as the reading's attrs
    // When kBirthdayAttr is asked for and reads as a date: its parts, read
    // once for every reader (outsized numbers among them). With a filter,
    // its first date's when that passed, and its second's, the
    // anniversary's, when that passed.
    std::optional<BirthdayParts> birthday;
    std::optional<BirthdayParts> anniversary;
    // With identity asked for: B_OK or why the file could not be looked at,
    // and what it is.
    status_t identity = B_NO_INIT;
    bool isFile = false;
    uint64 device = 0;
    uint64 inode = 0;
};

// Walks `folder` once from where it stands and hands `visit` each entry
// that MayBePersonName lets through and the reading's filter passes, in the
// folder's order, on the calling thread, with the values `reading` asks
// for; the record, and the file name it views, live for the call: a
// visitor copies what it keeps. The reads of the first values are shared
// out among the read pool's threads.
FolderWalk ReadEveryPerson(BDirectory* folder, const PersonReading& reading,
                           const std::function<void(const PersonRecord&)>& visit);

// The same record of the one file at `path`: the check before a change
// that the file is still the one read.
PersonRecord ReadPersonFile(const std::string& path, const PersonReading& reading);

}  // namespace quendal
