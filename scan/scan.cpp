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

// A birthday's day as the mark of its entry, and back: the reading thread
// that read the text once tells the walking thread what it says.
uint64 MarkOf(const BirthdayParts& day) {
    return uint64(day.month) | uint64(day.day) << 8 | uint64(day.yearKnown) << 16 |
           uint64(day.outsized) << 17 | uint64(uint32(day.birthYear)) << 32;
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
// birthday by the days measured in advance, the walking thread measures
// where it lies, and the kept person is made of that measure.
class alignas(kCacheLine) WindowFilter final : public BirthdayFilter {
public:
    WindowFilter(const kelv_calday& today, DayWindow window, OutsizedNumbers outsized)
        : days_(today, window), outsized_(outsized) {}

    bool MayPass(const BirthdayParts& day) const override {
        return IsDateUnder(day, outsized_) && days_.MayBeInside(day.month, day.day);
    }
    bool Passes(const BirthdayParts& day) override {
        passed_ = days_.OccurrenceOf(day.month, day.day);
        return days_.Inside(passed_.offset);
    }
    // Where the last birthday that passed lies.
    const BirthdayOccurrence& Passed() const { return passed_; }
    int64 AgeAt(const BirthdayOccurrence& occurrence, int32 birthYear) const {
        return days_.AgeAt(occurrence, birthYear);
    }

private:
    WindowDays days_;
    OutsizedNumbers outsized_;
    alignas(kCacheLine) BirthdayOccurrence passed_;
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
    // Room for a usual name is made here, on this thread: a reading thread
    // that allocates gets an arena of the allocator's own. The room for a
    // whole block is reserved, so slots made later leave the earlier ones in
    // place.
    platform::EntryAttrs& SlotAt(size_t index) {
        constexpr size_t kUsualText = 48;
        std::vector<platform::EntryAttrs>& slots = slots_[turn_];
        if (index == slots.size()) {
            if (index == 0) {
                slots.reserve(size_);
                block_[turn_].reserve(size_);
            }
            platform::EntryAttrs& slot = slots.emplace_back();
            slot.values.resize(values_);
            for (platform::AttrValue& value : slot.values) value.text.reserve(kUsualText);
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

// When asked for, what the file is, as a reading thread `looked` at it, or
// looked at here.
void TakeIdentity(const PersonReading& reading, PersonRecord* record,
                  const platform::EntryAttrs* looked = nullptr) {
    if (!reading.identity)
        return;
    platform::FileStat info;
    if (looked == nullptr) {
        record->identity = BEntry(record->path.c_str()).GetStat(&info);
    } else {
        record->identity = looked->identity;
        info = looked->stat;
    }
    const bool known = record->identity == B_OK;
    record->isFile = known && info.kind == platform::FileKind::kFile;
    record->device = known ? info.device : 0;
    record->inode = known ? info.inode : 0;
}

// Whether a value's status is a failure to read it, not its absence.
bool IsUnreadable(ssize_t status) {
    return status < 0 && status != B_ENTRY_NOT_FOUND && status != B_NO_INIT;
}

// What the threads read: without a filter the first values asked for, each
// read whatever the one before it gave; with one the birthday, of which a
// text too short to be a date ends the entry's reads, and, when the filter
// may pass it, the values after it.
struct ThreadReads {
    explicit ThreadReads(const PersonReading& reading) {
        constexpr ssize_t kAny = std::numeric_limits<ssize_t>::min();
        const size_t firstCount = reading.filter != nullptr ? 1 : platform::kMostAttrsPerEntry;
        for (size_t i = 0; i < std::min(reading.attrs.size(), platform::kMostAttrsPerEntry); ++i) {
            if (i < firstCount)
                wanted[firstSize++] = {reading.attrs[i],
                                       reading.filter != nullptr ? kMinBirthdayBytes : kAny};
            else
                wanted[firstSize + furtherSize++] = {reading.attrs[i], kAny};
        }
    }
    std::span<const platform::WantedAttr> First() const { return {wanted, firstSize}; }
    std::span<const platform::WantedAttr> Further() const {
        return {wanted + firstSize, furtherSize};
    }
    size_t Count() const { return firstSize + furtherSize; }

    // Held in place, beside the reads' plan, for the threads to read.
    platform::WantedAttr wanted[platform::kMostAttrsPerEntry] = {};
    size_t firstSize = 0;
    size_t furtherSize = 0;
};

// On the reading threads: whether the birthday read is a date that the
// reading's filter may pass, so that the values after it are worth reading.
// Most people of a large folder lie outside a window. The day read is left
// in the entry's mark.
bool MayReadOn(const void* filter, platform::EntryAttrs* entry) {
    BirthdayParts day;
    if (!ReadBirthdayParts(entry->values[0].text.c_str(), &day) ||
        !static_cast<const BirthdayFilter*>(filter)->MayPass(day))
        return false;
    entry->mark = MarkOf(day);
    return true;
}

// The walk's work for every reader: the threads read the first values
// asked for, the walking thread the rest and what they read only in part,
// and each person is handed to the reader in the folder's order.
class PersonCollector {
public:
    PersonCollector(const BDirectory& folder, const PersonReading& reading,
                    const std::function<void(const PersonRecord&)>& visit)
        : reading_(reading),
          visit_(visit),
          folderPath_(folder.Path()),
          threads_(reading),
          reads_(kAttrReadBytes, {threads_.First(), threads_.Further(),
                                  reading.filter != nullptr ? &MayReadOn : nullptr, reading.filter,
                                  folder.Handle(), folderPath_, reading.identity}) {
        record_.values.resize(reading.attrs.size());
    }

    void Begin(std::span<platform::EntryAttrs* const> block) { reads_.Begin(block); }
    // The walk is over: no block comes after those begun.
    void EndOfFolder() { reads_.Close(); }

    // Takes back the oldest block handed over, once it is read, and hands
    // on its people; false when no block is left.
    bool KeepOldest() {
        const std::span<platform::EntryAttrs* const> block = reads_.Finish();
        for (const platform::EntryAttrs* entry : block) Collect(*entry);
        return !block.empty();
    }

private:
    void Collect(const platform::EntryAttrs& entry) {
        PersonRecord& record = record_;
        if (reading_.filter != nullptr) {
            // Only a birthday that MayReadOn read is read on.
            if (!entry.readOn) {
                if (reading_.listener != nullptr && IsUnreadable(entry.values[0].read))
                    reading_.listener->Unreadable(
                        EntryPathOf(folderPath_, entry.name, &record.path), reading_.attrs[0],
                        status_t(entry.values[0].read));
                return;
            }
            record.birthday = DayOfMark(entry.mark);
            if (!reading_.filter->Passes(*record.birthday))
                return;
        }
        EntryPathOf(folderPath_, entry.name, &record.path);
        record.fileName =
            std::string_view(record.path).substr(record.path.size() - entry.name.size());
        for (size_t i = 0; i < record.values.size(); ++i) {
            PersonValue& value = record.values[i];
            const ssize_t read = i < threads_.Count() ? entry.values[i].read : ssize_t(B_NO_INIT);
            if (read >= 0 &&
                (size_t(read) < kAttrReadBytes || reading_.length == ValueLength::kShown)) {
                value.status = B_OK;
                value.bytes = size_t(read);
                value.text = entry.values[i].text;
            } else if (read < 0 && read != B_NO_INIT) {
                value = {status_t(read), 0, {}};
            } else {
                ReadValueInto(record.path.c_str(), reading_.attrs[i], reading_.length, &value);
            }
        }
        TellFirstUnreadable(record);
        if (reading_.filter == nullptr)
            record.birthday = BirthdayOfRecord(reading_, record);
        TakeIdentity(reading_, &record, &entry);
        visit_(record);
    }

    void TellFirstUnreadable(const PersonRecord& record) const {
        if (reading_.listener == nullptr)
            return;
        for (size_t i = 0; i < record.values.size(); ++i) {
            if (IsUnreadable(record.values[i].status)) {
                reading_.listener->Unreadable(record.path, reading_.attrs[i],
                                              record.values[i].status);
                return;
            }
        }
    }

    const PersonReading& reading_;
    const std::function<void(const PersonRecord&)>& visit_;
    std::string_view folderPath_;
    PersonRecord record_;  // the room of the last person's record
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
                                OutsizedNumbers outsized) {
    constexpr size_t kBirthday = 0;
    constexpr size_t kName = 1;
    constexpr size_t kEmail = 2;
    WindowFilter filter(today, window, outsized);
    const PersonReading reading{.attrs = {kBirthdayAttr, kNameAttr, kEmailAttr},
                                .length = ValueLength::kShown,
                                .filter = &filter,
                                .listener = listener != nullptr ? listener : &defaultListener,
                                .readersLock = true};
    std::string bracketed;  // the room of the last kept one's date text
    FolderWalk walk = ReadEveryPerson(folder, reading, [&](const PersonRecord& record) {
        const PersonValue& name = record.values[kName];
        if (name.status != B_OK || name.bytes < size_t(kMinNameBytes))
            return;
        const PersonValue& email = record.values[kEmail];
        const BirthdayParts& day = *record.birthday;
        const BirthdayOccurrence& occurrence = filter.Passed();
        Birthday birthday;
        birthday.name = name.text.c_str();
        birthday.email = email.status == B_OK && email.bytes >= size_t(kMinEmailBytes)
                             ? email.text.c_str()
                             : kNoEmail;
        BracketBirthdayText(record.values[kBirthday].text.c_str(), &bracketed);
        birthday.date = bracketed.c_str();
        birthday.offset = occurrence.offset;
        birthday.age = day.yearKnown ? SaturateToInt32(filter.AgeAt(occurrence, day.birthYear)) : 0;
        birthday.nextYear = occurrence.offset >= daysToNewYear;
        birthday.yearless = !day.yearKnown;
        kept->Add(birthday);
    });
    if (walk.status != B_OK) {
        kept->MakeEmpty();
        return walk;
    }
    kept->SortByDay();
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
    TakeIdentity(reading, &record);
    return record;
}

FolderWalk ReadEveryPerson(BDirectory* folder, const PersonReading& reading,
                           const std::function<void(const PersonRecord&)>& visit) {
    std::optional<platform::FolderLock> readers;
    if (reading.readersLock)
        readers.emplace(folder->Path(), platform::LockMode::kReader);
    // The blocks outlive the collector, whose reads may hold their slots.
    EntryBlocks blocks(EntriesPerBlock(),
                       std::min(reading.attrs.size(), platform::kMostAttrsPerEntry));
    PersonCollector collector(*folder, reading, visit);
    return WalkBlocks(folder, &blocks, &collector);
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
    FolderWalk walk = CollectKeptBirthdays(&folder, scan->today, scan->daysToNewYear, window,
                                           &scan->birthdays, listener, outsized);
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
