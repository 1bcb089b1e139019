#include "scan/scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "persontype/person.h"
#include "platform/decimal.h"
#include "platform/parallel_reads.h"
#include "prefs/prefs.h"
#include "scan/birthday_text.h"
#include "scan/kept_birthday.h"
#include "scan/people_folder.h"
#include "scan/window_days.h"

int32 bday_pre = kInitialBdayPre;
int32 bday_suf = kInitialBdaySuf;

namespace quendal {

namespace {

// The listener of walks whose caller brings none.
WalkListener defaultListener;

// The room a value's text is given where it is made, on the walking thread:
// a reading thread that allocates gets an arena of the allocator's own.
constexpr size_t kUsualText = 48;

// A date's day as a mark of its entry, and back: the reading thread that
// read the text once tells the walking thread what it says. The mark of a
// date is never 0, the mark of none.
constexpr uint64 kDateMarked = uint64(1) << 18;

uint64 MarkOf(const BirthdayParts& day) {
    return uint64(day.month) | uint64(day.day) << 8 | uint64(day.yearKnown) << 16 |
           uint64(day.outsized) << 17 | kDateMarked | uint64(uint32(day.birthYear)) << 32;
}

BirthdayParts DayOfMark(uint64 mark) {
    BirthdayParts day;
    day.month = uint8(mark);
    day.day = uint8(mark >> 8);
    day.yearKnown = (mark >> 16 & 1) != 0;
    day.outsized = (mark >> 17 & 1) != 0;
    day.birthYear = int32(uint32(mark >> 32));
    return day;
}

// The bytes a processor's cache keeps together: what the reading threads
// read and the walking thread writes must lie apart (at 100,000 people a
// walk sharing them took 6 % longer).
constexpr size_t kCacheLine = 64;

// A window of days as a reading's filter: the reading threads judge a
// date by the days measured in advance, the walking thread measures where
// each lies, and the kept person's rows are made of those measures.
class alignas(kCacheLine) WindowFilter final : public BirthdayFilter {
public:
    WindowFilter(const kelv_calday& today, DayWindow window, OutsizedNumbers outsized)
        : days_(today, window), outsized_(outsized) {}

    bool MayPass(const BirthdayParts& day) const override {
        return IsDateUnder(day, outsized_) && days_.MayBeInside(day.month, day.day);
    }
    bool Passes(size_t date, const BirthdayParts& day) override {
        passed_[date] = days_.OccurrenceOf(day.month, day.day);
        return days_.Inside(passed_[date].offset);
    }
    // Where the date of this place that last passed lies.
    const BirthdayOccurrence& Passed(size_t date) const { return passed_[date]; }
    int64 AgeAt(const BirthdayOccurrence& occurrence, int32 birthYear) const {
        return days_.AgeAt(occurrence, birthYear);
    }

private:
    WindowDays days_;
    OutsizedNumbers outsized_;
    alignas(kCacheLine) BirthdayOccurrence passed_[kMostDates];
};

// The folder's entries a block at a time, in a ring of sets of slots taken
// in turn, so that later blocks are walked while the threads read the
// earlier ones, and a large folder never holds more than the ring's blocks
// of paths. A slot is made when an entry first needs it: a small folder
// makes few.
class EntryBlocks {
public:
    static constexpr size_t kSets = 8;

    // `values`: the values each entry's reads fill.
    EntryBlocks(size_t size, size_t values) : size_(size), values_(values) {}

    // Whether every set holds a block not yet given back.
    bool AllOut() const { return out_ == kSets; }
    // Gives back the oldest block handed out.
    void GiveBack() { --out_; }

    // Adds an entry to the block being filled, and the name of a temporary
    // to `temporaries`; true when the block is full.
    bool Add(std::string_view name, std::vector<std::string>* temporaries) {
        SlotAt(filled_++).name.assign(name);
        if (is_replacement_temporary(name))
            temporaries->emplace_back(name);
        return filled_ == size_;
    }

    // Hands out the block being filled, empty when it holds no entry, and
    // fills the next set from then on.
    std::span<platform::EntryAttrs* const> TakeBlock() {
        const std::span<platform::EntryAttrs* const> block =
            std::span(block_[turn_]).first(filled_);
        if (filled_ > 0) {
            ++out_;
            turn_ = (turn_ + 1) % kSets;
            filled_ = 0;
        }
        return block;
    }

private:
    // Room for the values the threads read, and a usual text of each, is
    // made here, on this thread, and none for a value they do not: each is
    // an allocation, and the page reads three values (a fourth's room, in
    // each slot of the ring, took 5 % of its instructions at 10,000
    // people). The room for a whole block is reserved, so slots made later
    // leave the earlier ones in place.
    platform::EntryAttrs& SlotAt(size_t index) {
        std::vector<platform::EntryAttrs>& slots = slots_[turn_];
        if (index == slots.size()) {
            if (index == 0) {
                slots.reserve(size_);
                block_[turn_].reserve(size_);
            }
            platform::EntryAttrs& slot = slots.emplace_back();
            for (size_t i = 0; i < values_; ++i) slot.values[i].text.reserve(kUsualText);
            block_[turn_].push_back(&slot);
        }
        return slots[index];
    }

    std::vector<platform::EntryAttrs> slots_[kSets];
    std::vector<platform::EntryAttrs*> block_[kSets];
    size_t size_;
    size_t values_;
    size_t turn_ = 0;
    size_t filled_ = 0;
    size_t out_ = 0;
};

// The outcome of OpenPeopleFolder's `status`.
ScanOutcome OpenedOutcome(status_t status) {
    if (status == B_OK)
        return ScanOutcome::kScanned;
    return status == B_ENTRY_NOT_FOUND || status == B_NOT_A_DIRECTORY
               ? ScanOutcome::kFolderMissing
               : ScanOutcome::kFolderUnopenable;
}

// Reads the clock once: the year and time texts, and today's date.
void TakeToday(PeopleScan* scan) {
    const struct tm local = LocalNow();
    if (strftime(scan->timeText, sizeof scan->timeText, " %H:%M ", &local) == 0) {
        scan->timeText[0] = '\0';
    }
    if (strftime(scan->yearText, sizeof scan->yearText, " %Y ", &local) == 0) {
        scan->yearText[0] = '\0';
    }
    scan->today = CalDayOf(local);
}

// Standard output keeps its one line for a folder that is not there and for
// one that cannot be opened; standard error says what failed or what to do.
void ReportMissingFolder(const BPath& peoplePath, status_t status) {
    printf(" <people> Folder missing\n\n");
    Say("%s\n", UnopenedFolderText(peoplePath, status).c_str());
}

// Blocks of a few hundred entries reach the threads soon after the walk
// begins, and the ring of them keeps the memory of a huge folder small;
// without threads, each entry is read as it comes.
size_t EntriesPerBlock() {
    constexpr size_t kThreadedBlock = 256;
    return platform::MostReadWorkers() > 1 ? kThreadedBlock : 1;
}

// Reads a value of the file at `path` as `length` says, whatever it holds:
// what a reading thread read only in part, and the values beyond those the
// threads read. Its shown part is what a thread reads of it: the whole text
// up to its first NUL, cut at kAttrReadBytes.
void ReadValueInto(const char* path, const char* attr, ValueLength length, PersonValue* value) {
    std::vector<char> whole;
    if (const status_t status = read_whole_attr_at(path, attr, &whole); status != B_OK) {
        *value = {status, 0, {}};
        return;
    }
    size_t bytes = whole.size();
    if (length == ValueLength::kShown)
        bytes = std::min(bytes, kAttrReadBytes);
    value->status = B_OK;
    value->bytes = bytes;
    value->text.assign(whole.data(), strnlen(whole.data(), bytes));
}

// The birthday's parts, when it is asked for and reads as a date.
std::optional<BirthdayParts> BirthdayOfRecord(const PersonReading& reading,
                                              const PersonRecord& record) {
    for (size_t i = 0; i < reading.attrs.size(); ++i) {
        BirthdayParts day;
        if (std::string_view(reading.attrs[i]) == kBirthdayAttr &&
            record.values[i].status == B_OK &&
            ReadBirthdayParts(record.values[i].text.c_str(), &day))
            return day;
    }
    return std::nullopt;
}

// What a file is, as looked at (`identity`: B_OK or why it could not be).
void TakeIdentity(status_t identity, const platform::FileStat& info, PersonRecord* record) {
    record->identity = identity;
    const bool known = record->identity == B_OK;
    record->isFile = known && info.kind == platform::FileKind::kFile;
    record->device = known ? info.device : 0;
    record->inode = known ? info.inode : 0;
}

// What the file at `path` is.
void TakeIdentity(const std::string& path, PersonRecord* record) {
    platform::FileStat info;
    const status_t identity = BEntry(path.c_str()).GetStat(&info);
    TakeIdentity(identity, info, record);
}

// Whether a value's status is a failure to read it, not its absence.
bool IsUnreadable(ssize_t status) {
    return status < 0 && status != B_ENTRY_NOT_FOUND && status != B_NO_INIT;
}

// The number of values the reading threads read of each person: the first
// ones the reading asks for.
size_t ThreadValuesOf(const PersonReading& reading) {
    return std::min(reading.attrs.size(), platform::kMostAttrsPerEntry);
}

// The number of dates a reading's filter judges.
size_t DatesOf(const PersonReading& reading) {
    return std::clamp<size_t>(reading.dates, 1, kMostDates);
}

// What the threads read: without a filter the first values asked for, each
// read whatever the one before it gave; with one the dates and, when the
// filter may pass one of them, the values after them. A lone birthday's
// text too short to be a date ends the entry's reads; of two dates, both
// are read whatever the first gave.
struct ThreadReads {
    explicit ThreadReads(const PersonReading& reading) {
        constexpr ssize_t kAny = std::numeric_limits<ssize_t>::min();
        const bool filtered = reading.filter != nullptr;
        const size_t firstCount = filtered ? DatesOf(reading) : platform::kMostAttrsPerEntry;
        const ssize_t firstEnough = filtered && firstCount == 1 ? kMinBirthdayBytes : kAny;
        for (size_t i = 0; i < ThreadValuesOf(reading); ++i) {
            if (i < firstCount)
                wanted[firstSize++] = {reading.attrs[i], firstEnough};
            else
                wanted[firstSize + furtherSize++] = {reading.attrs[i], kAny};
        }
    }
    std::span<const platform::WantedAttr> First() const { return {wanted, firstSize}; }
    std::span<const platform::WantedAttr> Further() const {
        return {wanted + firstSize, furtherSize};
    }

    // Held in place, beside the reads' plan, for the threads to read.
    platform::WantedAttr wanted[platform::kMostAttrsPerEntry] = {};
    size_t firstSize = 0;
    size_t furtherSize = 0;
};

// On the reading threads: whether one of the `kDates` dates read is a
// date that the reading's filter may pass, so that the values after them
// are worth reading. Most people of a large folder lie outside a window.
// Each day the filter may pass is left in the entry's mark of its place. A
// walk that knows its filter's final type asks it without a virtual call,
// and the page's lone birthday has a copy of its own: it is asked of nearly
// every person of the folder (a loop over a count of dates took 17
// instructions more a person).
template <class Filter, size_t kDates>
bool MayReadOn(const void* filter, platform::EntryAttrs* entry) {
    bool any = false;
    for (size_t i = 0; i < kDates; ++i) {
        BirthdayParts day;
        // A lone date's reads end at a text too short to be one.
        if ((kDates == 1 || entry->values[i].read >= kMinBirthdayBytes) &&
            ReadBirthdayParts(entry->values[i].text.c_str(), &day) &&
            static_cast<const Filter*>(filter)->MayPass(day)) {
            entry->marks[i] = MarkOf(day);
            any = true;
        }
    }
    return any;
}

// The reading threads' test of a reading with a filter.
using ReadOnTest = bool (*)(const void* filter, platform::EntryAttrs* entry);

// The test of a reading's filter of its dates, of the final type `Filter`.
template <class Filter>
ReadOnTest ReadOnTestOf(const PersonReading& reading) {
    return DatesOf(reading) == 1 ? &MayReadOn<Filter, 1> : &MayReadOn<Filter, kMostDates>;
}

// The walk's work for every reader: the threads read the first values
// asked for, the walking thread the rest and what they read only in part,
// and each person is handed to the reader in the folder's order.
class PersonCollector {
public:
    PersonCollector(const BDirectory& folder, const PersonReading& reading,
                    const std::function<void(const PersonRecord&)>& visit, ReadOnTest readOn)
        : reading_(reading),
          filter_(reading.filter),
          listener_(reading.listener),
          visit_(visit),
          dates_(DatesOf(reading)),
          folderPath_(folder.Path()),
          threads_(reading),
          reads_(kAttrReadBytes, {threads_.First(), threads_.Further(),
                                  reading.filter != nullptr ? readOn : nullptr, reading.filter,
                                  folder.Handle(), folderPath_, reading.identity}) {
        record_.values.resize(reading.attrs.size());
        for (PersonValue& value : record_.values) value.text.reserve(kUsualText);
        std::string folderPart;
        EntryPathOf(folderPath_, "", &folderPart);
        pathPrefix_ = folderPart.size();
        (reading.paths ? record_.path : entryPath_) = std::move(folderPart);
    }

    void Begin(std::span<platform::EntryAttrs* const> block) { reads_.Begin(block); }
    // The walk is over: no block comes after those begun.
    void EndOfFolder() { reads_.Close(); }

    // Takes back the oldest block handed over, once it is read, and hands
    // on its people; false when no block is left. The filter's dates are
    // judged in a loop of their count's own, chosen once a block: a filter
    // judges nearly every person of the folder.
    bool KeepOldest() {
        const std::span<platform::EntryAttrs* const> block = reads_.Finish();
        if (filter_ == nullptr)
            for (platform::EntryAttrs* entry : block) Collect(entry);
        else if (dates_ == 1)
            CollectPassed<1>(block);
        else
            CollectPassed<kMostDates>(block);
        return !block.empty();
    }

private:
    // Hands on the people of `block` of whom the filter passes one of the
    // `kDates` dates.
    template <size_t kDates>
    void CollectPassed(std::span<platform::EntryAttrs* const> block) {
        for (platform::EntryAttrs* entry : block)
            if (TakePassedDates<kDates>(*entry, &record_))
                Collect(entry);
    }

    // The block's slots are the walk's own until it hands them out again,
    // so a value the threads read whole changes places with the record's
    // room for it, not copied: the visitor gets the text the thread read.
    void Collect(platform::EntryAttrs* entry) {
        PersonRecord& record = record_;
        record.fileName = reading_.paths ? std::string_view(PathOf(*entry)).substr(pathPrefix_)
                                         : std::string_view(entry->name);
        size_t unreadable = record.values.size();  // the first value that could not be read
        for (size_t i = 0; i < record.values.size(); ++i) {
            PersonValue& value = record.values[i];
            const ssize_t read = i < entry->valuesRead ? entry->values[i].read : ssize_t(B_NO_INIT);
            if (read >= 0 &&
                (size_t(read) < kAttrReadBytes || reading_.length == ValueLength::kShown)) {
                value.status = B_OK;
                value.bytes = size_t(read);
                value.text.swap(entry->values[i].text);
                continue;
            }
            if (read < 0 && read != B_NO_INIT) {
                value.status = status_t(read);
                value.bytes = 0;
                value.text.clear();
            } else {
                ReadValueInto(KnownPath(*entry).c_str(), reading_.attrs[i], reading_.length,
                              &value);
            }
            if (unreadable == record.values.size() && IsUnreadable(value.status))
                unreadable = i;
        }
        if (listener_ != nullptr && unreadable < record.values.size())
            listener_->Unreadable(KnownPath(*entry), reading_.attrs[unreadable],
                                  record.values[unreadable].status);
        if (filter_ == nullptr)
            record.birthday = BirthdayOfRecord(reading_, record);
        // Looked at on the reading thread, after its values.
        if (reading_.identity)
            TakeIdentity(entry->identity, entry->stat, &record);
        visit_(record);
    }

    // Whether the filter passes one of the entry's `kDates` dates that
    // MayReadOn marked, each kept in the record when it does; of a person it
    // does not pass, the first date that could not be read is told. Asked
    // of every person of the folder, as MayReadOn is: the page's lone
    // birthday has its own copy.
    template <size_t kDates>
    bool TakePassedDates(const platform::EntryAttrs& entry, PersonRecord* record) {
        if (entry.readOn) {
            bool passed = false;
            for (size_t i = 0; i < kDates; ++i) {
                std::optional<BirthdayParts>& date =
                    i == 0 ? record->birthday : record->anniversary;
                date.reset();
                if (entry.marks[i] != 0) {
                    const BirthdayParts day = DayOfMark(entry.marks[i]);
                    if (filter_->Passes(i, day)) {
                        date = day;
                        passed = true;
                    }
                }
            }
            if (passed)
                return true;
        }
        if (listener_ == nullptr)
            return false;
        // The dates are the threads' first values, read of every entry.
        for (size_t i = 0; i < kDates; ++i) {
            if (IsUnreadable(entry.values[i].read)) {
                listener_->Unreadable(PathOf(entry), reading_.attrs[i],
                                      status_t(entry.values[i].read));
                break;
            }
        }
        return false;
    }

    // The entry's path, made after the folder's path that every entry
    // shares: in the record when the reading asks for paths, else in a room
    // of the walk's own, for the few reads and words that need one.
    const std::string& PathOf(const platform::EntryAttrs& entry) {
        std::string& room = reading_.paths ? record_.path : entryPath_;
        room.resize(pathPrefix_);
        return room.append(entry.name);
    }
    // The path of the entry being handed over: made once when the reading
    // asks for paths.
    const std::string& KnownPath(const platform::EntryAttrs& entry) {
        return reading_.paths ? record_.path : PathOf(entry);
    }

    const PersonReading& reading_;
    BirthdayFilter* filter_;
    WalkListener* listener_;
    const std::function<void(const PersonRecord&)>& visit_;
    size_t dates_;  // with a filter, the first values that are its dates
    std::string_view folderPath_;
    PersonRecord record_;    // the room of the last person's record
    std::string entryPath_;  // the room of PathOf without the reading's paths
    size_t pathPrefix_ = 0;  // the folder's part of a path
    // What the threads read for every entry lies apart from the record
    // written here. The reads last: they end before the rest goes.
    alignas(kCacheLine) ThreadReads threads_;
    platform::ParallelReads reads_;
};

// Walks the folder once from where it stands, handing its entries to
// `collector` block by block and taking each block back read, in the
// folder's order. Entries that MayBePersonName turns away are counted and
// named, not read.
FolderWalk WalkBlocks(BDirectory* folder, EntryBlocks* blocks, PersonCollector* collector) {
    FolderWalk walk;
    // Once every set is out, the oldest block is taken back before the
    // folder is read on, so that the ring bounds what the walk holds.
    const auto handOver = [&] {
        const std::span<platform::EntryAttrs* const> block = blocks->TakeBlock();
        if (block.empty())
            return;
        walk.entries = SaturateToInt32(int64(walk.entries) + int64(block.size()));
        collector->Begin(block);
        if (blocks->AllOut()) {
            collector->KeepOldest();
            blocks->GiveBack();
        }
    };
    // On a cold cache the folder's own reads wait for the disk as long as the
    // attributes do, so the walk goes on while the threads read. Read on this
    // thread, a block is read through before the next is walked.
    walk.status = for_each_name(folder, [&](std::string_view name) {
        if (!MayBePersonName(name))
            walk.passedOver.emplace_back(name);
        else if (blocks->Add(name, &walk.temporaries))
            handOver();
        return B_OK;
    });
    if (walk.status == B_OK)
        handOver();
    walk.entries = SaturateToInt32(int64(walk.entries) + int64(walk.passedOver.size()));
    collector->EndOfFolder();
    while (collector->KeepOldest()) {
    }
    return walk;
}

// ReadEveryPerson, its filter asked on the reading threads by `readOn`.
FolderWalk ReadPeople(BDirectory* folder, const PersonReading& reading,
                      const std::function<void(const PersonRecord&)>& visit, ReadOnTest readOn) {
    std::optional<platform::FolderLock> readers;
    if (reading.readersLock)
        readers.emplace(folder->Path(), platform::LockMode::kReader);
    // The blocks outlive the collector, whose reads may hold their slots.
    EntryBlocks blocks(EntriesPerBlock(), ThreadValuesOf(reading));
    PersonCollector collector(*folder, reading, visit, readOn);
    return WalkBlocks(folder, &blocks, &collector);
}

}  // namespace

std::string WalkFailureText(const PeopleScan& scan, ScanOutcome outcome) {
    return outcome == ScanOutcome::kFolderUnreadable
               ? PeopleFolderFailureText(FolderFailure::kRead, scan.peoplePath, scan.readStatus)
               : UnopenedFolderText(scan.peoplePath, scan.readStatus);
}

void WalkListener::Unreadable(const std::string& path, const char*, status_t status) {
    Say("cannot read %s: %s\n", path.c_str(), status_text(status));
}

void ResetScanState() {
    ReleaseLeftoverPrefs();
    bday_pre = kInitialBdayPre;
    bday_suf = kInitialBdaySuf;
}

BirthdayList::BirthdayList() = default;

BirthdayList::~BirthdayList() = default;

void BirthdayList::Add(BirthdayRecord* record) {
    const std::unique_ptr<BirthdayRecord> owned(record);
    Add(BirthdayOf(*owned));
}

void BirthdayList::Add(const Birthday& birthday) {
    const std::string_view texts[] = {birthday.name, birthday.email, birthday.date};
    size_t bytes = 0;
    for (const std::string_view text : texts) bytes += text.size() + 1;
    char* room = TextRoom(bytes);
    kept_.push_back({room, birthday.offset, birthday.age, birthday.nextYear, birthday.yearless});
    for (const std::string_view text : texts) {
        room = std::copy(text.begin(), text.end(), room);
        *room++ = '\0';
    }
}

char* BirthdayList::TextRoom(size_t bytes) {
    // Blocks of this size hold a few hundred people each, and the longest
    // three texts a person can have.
    constexpr size_t kBlockBytes = 64 * 1024;
    if (bytes > room_) {
        room_ = std::max(bytes, kBlockBytes);
        blocks_.push_back(std::make_unique<char[]>(room_));
        free_ = blocks_.back().get();
    }
    char* room = free_;
    free_ += bytes;
    room_ -= bytes;
    return room;
}

Birthday BirthdayList::At(int32 index) const {
    const StoredBirthday& kept = kept_[size_t(index)];
    Birthday birthday;
    birthday.name = kept.texts;
    birthday.email = birthday.name + strlen(birthday.name) + 1;
    birthday.date = birthday.email + strlen(birthday.email) + 1;
    birthday.offset = kept.offset;
    birthday.age = kept.age;
    birthday.nextYear = kept.nextYear;
    birthday.yearless = kept.yearless;
    return birthday;
}

const BirthdayRecord* BirthdayList::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems())
        return nullptr;
    records_.resize(kept_.size());
    std::unique_ptr<BirthdayRecord>& record = records_[size_t(index)];
    if (record == nullptr) {
        const Birthday birthday = At(index);
        record = std::make_unique<BirthdayRecord>(kBirthdayRecordWhat);
        record->AddInt32(kDayField, birthday.offset);
        record->AddInt32(kAgeField, birthday.age);
        record->AddInt32(kRestField, birthday.nextYear ? -1 : 1);
        record->AddString(kNameField, birthday.name);
        record->AddString(kEmailField, birthday.email);
        record->AddString(kDateField, birthday.date);
        record->AddBool(kNoYearField, birthday.yearless);
    }
    return record.get();
}

void BirthdayList::SortByDay() {
    std::stable_sort(
        kept_.begin(), kept_.end(),
        [](const StoredBirthday& a, const StoredBirthday& b) { return a.offset < b.offset; });
    records_.clear();
}

void BirthdayList::MakeEmpty() {
    kept_.clear();
    blocks_.clear();
    free_ = nullptr;
    room_ = 0;
    records_.clear();
}

FolderWalk CollectKeptBirthdays(BDirectory* folder, const kelv_calday& today, int32 daysToNewYear,
                                DayWindow window, BirthdayList* kept, WalkListener* listener,
                                OutsizedNumbers outsized, BirthdayList* anniversaries) {
    // The dates first, the name and e-mail after them.
    constexpr size_t kBirthday = 0;
    constexpr size_t kAnniversary = 1;
    const size_t dates = anniversaries != nullptr ? 2 : 1;
    const size_t nameAt = dates;
    const size_t emailAt = dates + 1;
    WindowFilter filter(today, window, outsized);
    PersonReading reading{.attrs = {kBirthdayAttr, kNameAttr, kEmailAttr},
                          .length = ValueLength::kShown,
                          .filter = &filter,
                          .dates = dates,
                          .listener = listener != nullptr ? listener : &defaultListener,
                          .paths = false,
                          .readersLock = true};
    if (anniversaries != nullptr)
        reading.attrs.insert(reading.attrs.begin() + kAnniversary, kAnniversaryAttr);
    std::string bracketed;  // the room of the last kept one's date text
    FolderWalk walk = ReadPeople(
        folder, reading,
        [&](const PersonRecord& record) {
            const PersonValue& name = record.values[nameAt];
            if (name.status != B_OK || name.bytes < size_t(kMinNameBytes))
                return;
            const PersonValue& email = record.values[emailAt];
            // Each date that passed is a row of its own, the same person's.
            const auto keep = [&](size_t date, const BirthdayParts& day, BirthdayList* list) {
                const BirthdayOccurrence& occurrence = filter.Passed(date);
                Birthday birthday;
                birthday.name = name.text.c_str();
                birthday.email = email.status == B_OK && email.bytes >= size_t(kMinEmailBytes)
                                     ? email.text.c_str()
                                     : kNoEmail;
                BracketBirthdayText(record.values[date].text.c_str(), &bracketed);
                birthday.date = bracketed.c_str();
                birthday.offset = occurrence.offset;
                birthday.age =
                    day.yearKnown ? SaturateToInt32(filter.AgeAt(occurrence, day.birthYear)) : 0;
                birthday.nextYear = occurrence.offset >= daysToNewYear;
                birthday.yearless = !day.yearKnown;
                list->Add(birthday);
            };
            if (record.birthday)
                keep(kBirthday, *record.birthday, kept);
            if (record.anniversary)
                keep(kAnniversary, *record.anniversary, anniversaries);
        },
        ReadOnTestOf<WindowFilter>(reading));
    for (BirthdayList* list : {kept, anniversaries}) {
        if (list == nullptr)
            continue;
        if (walk.status != B_OK)
            list->MakeEmpty();
        else
            list->SortByDay();
    }
    return walk;
}

PersonRecord ReadPersonFile(const std::string& path, const PersonReading& reading) {
    PersonRecord record;
    record.path = path;
    record.fileName = std::string_view(record.path).substr(record.path.rfind('/') + 1);
    record.values.resize(reading.attrs.size());
    for (size_t i = 0; i < reading.attrs.size(); ++i)
        ReadValueInto(record.path.c_str(), reading.attrs[i], reading.length, &record.values[i]);
    record.birthday = BirthdayOfRecord(reading, record);
    if (reading.identity)
        TakeIdentity(record.path, &record);
    return record;
}

FolderWalk ReadEveryPerson(BDirectory* folder, const PersonReading& reading,
                           const std::function<void(const PersonRecord&)>& visit) {
    return ReadPeople(folder, reading, visit, ReadOnTestOf<BirthdayFilter>(reading));
}

ScanOutcome ScanPeopleFolder(PeopleScan* scan) {
    printf("\n>Quendal: \n");
    scan->prefs = Prefs::getSTPrefs();
    bday_pre = scan->prefs->f_InklLast;
    bday_suf = scan->prefs->f_InklNext;
    return WalkPeopleFolder(scan, {bday_pre, bday_suf}, ScanReporting::kPrinted, nullptr,
                            OutsizedNumbers::kLowBits);
}

ScanOutcome WalkPeopleFolder(PeopleScan* scan, DayWindow window, ScanReporting reporting,
                             WalkListener* listener, OutsizedNumbers outsized) {
    const bool printed = reporting == ScanReporting::kPrinted;
    BDirectory folder;
    scan->readStatus = OpenPeopleFolder(&scan->peoplePath, &folder);
    if (const ScanOutcome opened = OpenedOutcome(scan->readStatus);
        opened != ScanOutcome::kScanned) {
        if (printed) {
            ReportMissingFolder(scan->peoplePath, scan->readStatus);
        }
        return opened;
    }
    // One pass over the folder both counts and walks it, so the count and
    // the clock's lines are printed after it, in their usual order.
    TakeToday(scan);
    kelv_calday yearEnd{scan->today.year, 12, 31, 0};
    scan->daysToNewYear = DiffDays(yearEnd, scan->today) + 1;
    FolderWalk walk = CollectKeptBirthdays(
        &folder, scan->today, scan->daysToNewYear, window, &scan->birthdays, listener, outsized,
        scan->withAnniversaries ? &scan->anniversaries : nullptr);
    if (walk.status != B_OK) {
        scan->readStatus = walk.status;
        return ScanOutcome::kFolderUnreadable;
    }
    scan->temporaries = std::move(walk.temporaries);
    if (printed) {
        printf(">people-folder has %ld Entries\n", long(walk.entries));
    }
    if (walk.entries == 0) {
        if (printed) {
            printf(" no people items !\n\n");
        }
        return ScanOutcome::kFolderEmpty;
    }
    if (printed) {
        printf("%s ", scan->yearText);
        printf("%s\n", scan->timeText);
    }
    return ScanOutcome::kScanned;
}

}  // namespace quendal
