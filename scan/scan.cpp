#include "scan/scan.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persontype/person.h"
#include "platform/decimal.h"
#include "platform/parallel_reads.h"
#include "prefs/prefs.h"
#include "scan/birthday_text.h"

int32 bday_pre = kInitialBdayPre;
int32 bday_suf = kInitialBdaySuf;

namespace quendal {

namespace {

// A birthday further back than this counts as next year's.
constexpr int32 kLongestPast = -60;
constexpr int32 kListBlockSize = 20;

// DiffDays(day, today) for the birthdays of one scan. People share far fewer
// dates than there are people, and every DiffDays looks up the zone's offset
// for both of its days, so the offsets of the days of a real calendar are
// remembered.
class DayOffsets {
public:
    explicit DayOffsets(const kelv_calday& today) : today_(today) {}

    int32 Of(const kelv_calday& day) {
        int64 yearIndex = int64(day.year) - today_.year;
        if (yearIndex < 0 || yearIndex > 1 || day.month > 12 || day.day > 31) {
            return DiffDays(day, today_);
        }
        Slot& slot = slots_[yearIndex][day.month][day.day];
        if (!slot.known) {
            slot.offset = DiffDays(day, today_);
            slot.known = true;
        }
        return slot.offset;
    }

private:
    struct Slot {
        int32 offset = 0;
        bool known = false;
    };

    kelv_calday today_;
    Slot slots_[2][13][32];
};

// Names on standard error an entry whose attribute could not be read for a
// reason other than its absence: the person would otherwise vanish from the
// page without a word.
void ReportUnreadable(const platform::EntryAttrs& entry) {
    for (const platform::AttrValue& value : entry.values) {
        if (value.read < 0 && value.read != B_ENTRY_NOT_FOUND && value.read != B_NO_INIT) {
            fprintf(stderr, "quendal: cannot read %s: %s\n", entry.path.c_str(),
                    status_text(status_t(value.read)));
            return;
        }
    }
}

constexpr platform::WantedAttr kBirthdayRead[] = {{kBirthdayAttr, kMinBirthdayBytes}};
// The e-mail is read only for a name worth keeping.
constexpr platform::WantedAttr kKeptRead[] = {{kNameAttr, kMinNameBytes},
                                              {kEmailAttr, kMinEmailBytes}};

// The walk's work on blocks of entries: their birthdays are read together,
// then the name and e-mail of those inside the window, and the kept records
// are made in the folder's order.
class BirthdayCollector {
public:
    BirthdayCollector(const kelv_calday& today, int32 daysToNewYear, DayWindow window,
                      BirthdayList* kept)
        : today_(today),
          daysToNewYear_(daysToNewYear),
          window_(window),
          kept_(kept),
          offsets_(today),
          reads_(kAttrReadBytes),
          template_(kBirthdayRecordWhat) {
        template_.AddInt32(kDayField, 0);
        template_.AddInt32(kAgeField, 0);
        template_.AddInt32(kRestField, 0);
        template_.AddString(kNameField, "n/a");
        template_.AddString(kEmailField, "n/a");
        template_.AddString(kDateField, "n/a");
        template_.AddBool(kNoYearField, false);
    }

    // Starts the read of the block's birthdays: true when threads read them
    // while the caller goes on, false when they are read already.
    bool BeginBlock(std::span<platform::EntryAttrs* const> block) {
        return reads_.Begin(block, kBirthdayRead);
    }

    // Once the birthdays are read, reads the names of those inside the
    // window and keeps them.
    void FinishBlock(std::span<platform::EntryAttrs* const> block) {
        reads_.Finish();
        inWindow_.clear();
        for (platform::EntryAttrs* entry : block) {
            ReportUnreadable(*entry);
            MeasureBirthday(entry);
        }
        readAgain_.clear();
        for (const Candidate& candidate : inWindow_) readAgain_.push_back(candidate.entry);
        reads_.Read(readAgain_, kKeptRead);
        for (const Candidate& candidate : inWindow_) {
            ReportUnreadable(*candidate.entry);
            if (candidate.entry->values[0].read >= kMinNameBytes)
                Keep(candidate);
        }
    }

private:
    struct Candidate {
        platform::EntryAttrs* entry;
        int32 offset;
        BirthdayDate date;
    };

    // Keeps the entry for the name read when its birthday lies inside the
    // window. The window goes before the name: most people of a large folder
    // lie outside it, and the answer is the same in either order.
    void MeasureBirthday(platform::EntryAttrs* entry) {
        const platform::AttrValue& birthday = entry->values[0];
        if (birthday.read < kMinBirthdayBytes || !ReadBirthdayText(birthday.text.c_str(), &date_))
            return;
        int32 offset = OffsetOfBirthday();
        if (window_.pre < offset && offset < window_.suf)
            inWindow_.push_back({entry, offset, date_});
    }

    // The days from today to this year's birthday, or to next year's when
    // this year's lies more than kLongestPast days back.
    int32 OffsetOfBirthday() {
        kelv_calday day{today_.year, date_.month, date_.day, 0};
        int32 offset = offsets_.Of(day);
        if (offset < kLongestPast) {
            day.year = SaturateToInt32(int64(today_.year) + 1);
            offset = offsets_.Of(day);
        }
        return offset;
    }

    // Fills the template from the candidate's name and e-mail and keeps a
    // copy of it.
    void Keep(const Candidate& candidate) {
        const platform::AttrValue& name = candidate.entry->values[0];
        const platform::AttrValue& email = candidate.entry->values[1];
        const BirthdayDate& date = candidate.date;
        template_.ReplaceInt32(kDayField, candidate.offset);
        const int64 age = date.yearKnown ? int64(today_.year) - date.birthYear : 0;
        template_.ReplaceInt32(kAgeField, SaturateToInt32(age));
        template_.ReplaceString(kNameField, name.text.c_str());
        template_.ReplaceString(kDateField, date.bracketed.c_str());
        bool hasEmail = email.read >= kMinEmailBytes;
        template_.ReplaceString(kEmailField, hasEmail ? email.text.c_str() : kNoEmail);
        template_.ReplaceInt32(kRestField, candidate.offset < daysToNewYear_ ? 1 : -1);
        template_.ReplaceBool(kNoYearField, !date.yearKnown);
        kept_->Add(new BirthdayRecord(template_));
    }

    kelv_calday today_;
    int32 daysToNewYear_;
    DayWindow window_;
    BirthdayList* kept_;
    DayOffsets offsets_;
    platform::ParallelReads reads_;
    BirthdayRecord template_;
    BirthdayDate date_;
    std::vector<Candidate> inWindow_;
    std::vector<platform::EntryAttrs*> readAgain_;
};

// The folder's entries a block at a time, in two sets of slots taken in
// turn, so that the next block is walked while the threads read the last one,
// and a large folder never holds more than two blocks of paths. A slot is
// made when an entry first needs it: a small folder makes few.
class EntryBlocks {
public:
    explicit EntryBlocks(size_t size) : size_(size) {
        for (size_t set = 0; set < 2; ++set) {
            slots_[set].reserve(size);
            block_[set].reserve(size);
        }
    }

    // The next entries of `folder`, empty at its end; a failed read of the
    // folder is left in `status`.
    // The names of temporaries among them are added to `temporaries`.
    std::span<platform::EntryAttrs* const> Next(BDirectory* folder, status_t* status,
                                                std::vector<std::string>* temporaries) {
        turn_ ^= 1;
        size_t filled = 0;
        *status = B_OK;
        while (!ended_ && filled < size_ && (*status = folder->GetNextEntry(&entry_)) == B_OK) {
            const std::string& path = SlotAt(filled++).path.assign(entry_.Path());
            NoteTemporary(path, temporaries);
        }
        // The folder's end is read once.
        if (*status == B_ENTRY_NOT_FOUND) {
            ended_ = true;
            *status = B_OK;
        }
        return std::span(block_[turn_]).first(filled);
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
            platform::EntryAttrs& slot = slots.emplace_back();
            for (platform::AttrValue& value : slot.values) value.text.reserve(kUsualText);
            block_[turn_].push_back(&slot);
        }
        return slots[index];
    }

    static void NoteTemporary(std::string_view path, std::vector<std::string>* temporaries) {
        const std::string_view name = path.substr(path.rfind('/') + 1);
        if (is_replacement_temporary(name))
            temporaries->emplace_back(name);
    }

    std::vector<platform::EntryAttrs> slots_[2];
    std::vector<platform::EntryAttrs*> block_[2];
    size_t size_;
    size_t turn_ = 0;
    BEntry entry_;
    bool ended_ = false;
};

bool OpenPeopleFolder(BPath* peoplePath, BDirectory* folder) {
    return FindPeopleFolder(peoplePath) == B_OK && folder->SetTo(peoplePath->Path()) == B_OK &&
           folder->InitCheck() == B_OK;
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

// Standard output keeps its one line; standard error says what to do.
void ReportMissingFolder(const BPath& peoplePath) {
    printf(" <people> Folder missing\n\n");
    const char* path = peoplePath.Path();
    if (path != nullptr && BEntry(path).Exists()) {
        fprintf(stderr, "quendal: the people folder %s cannot be read as a folder\n", path);
        return;
    }
    fprintf(stderr,
            "quendal: there is no people folder %s: make one with `mkdir ~/people`, or fill "
            "it from vCard files with `quendal-people import FILE.vcf`\n",
            path != nullptr ? path : "~/people");
}

// A block of a few thousand entries keeps every thread busy and the memory
// of a huge folder small; without threads, each entry is read as it comes.
size_t EntriesPerBlock() {
    constexpr size_t kThreadedBlock = 1024;
    return platform::ReadWorkersFor(kThreadedBlock) > 1 ? kThreadedBlock : 1;
}

}  // namespace

void ResetScanState() {
    ReleaseLeftoverPrefs();
    bday_pre = kInitialBdayPre;
    bday_suf = kInitialBdaySuf;
}

status_t FindPeopleFolder(BPath* folder) {
    const status_t status = find_directory(B_USER_DIRECTORY, folder, false);
    return status == B_OK ? folder->Append("people") : status;
}

BirthdayList::BirthdayList() : list_(kListBlockSize) {}

BirthdayList::~BirthdayList() {
    MakeEmpty();
}

void BirthdayList::Add(BirthdayRecord* record) {
    list_.AddItem(record);
}

const BirthdayRecord* BirthdayList::ItemAt(int32 index) const {
    return static_cast<const BirthdayRecord*>(list_.ItemAt(index));
}

void BirthdayList::SortByDay() {
    std::vector<std::pair<int32, void*>> byDay;
    byDay.reserve(size_t(list_.CountItems()));
    for (int32 i = 0; i < list_.CountItems(); ++i) {
        int32 day = 0;
        ItemAt(i)->FindInt32(kDayField, &day);
        byDay.emplace_back(day, list_.ItemAt(i));
    }
    std::stable_sort(byDay.begin(), byDay.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < byDay.size(); ++i) {
        list_.ReplaceItem(int32(i), byDay[i].second);
    }
}

void BirthdayList::MakeEmpty() {
    for (int32 i = 0; i < list_.CountItems(); ++i) {
        delete static_cast<BirthdayRecord*>(list_.ItemAt(i));
    }
    list_.MakeEmpty();
}

FolderWalk CollectKeptBirthdays(BDirectory* folder, const kelv_calday& today, int32 daysToNewYear,
                                DayWindow window, BirthdayList* kept) {
    BirthdayCollector collector(today, daysToNewYear, window, kept);
    EntryBlocks blocks(EntriesPerBlock());
    FolderWalk walk;
    std::span<platform::EntryAttrs* const> block =
        blocks.Next(folder, &walk.status, &walk.temporaries);
    while (walk.status == B_OK && !block.empty()) {
        walk.entries = SaturateToInt32(int64(walk.entries) + int64(block.size()));
        // On a cold cache the folder's own reads wait for the disk as long as
        // the birthdays do, so they are made while the threads read. Read on
        // this thread, an entry is read through before the next is walked.
        const bool threadsRead = collector.BeginBlock(block);
        std::span<platform::EntryAttrs* const> next;
        if (threadsRead)
            next = blocks.Next(folder, &walk.status, &walk.temporaries);
        collector.FinishBlock(block);
        if (!threadsRead)
            next = blocks.Next(folder, &walk.status, &walk.temporaries);
        block = next;
    }
    if (walk.status != B_OK) {
        kept->MakeEmpty();
        return walk;
    }
    kept->SortByDay();
    return walk;
}

ScanOutcome ScanPeopleFolder(PeopleScan* scan) {
    printf("\n>Quendal: \n");
    scan->prefs = Prefs::getSTPrefs();
    bday_pre = scan->prefs->f_InklLast;
    bday_suf = scan->prefs->f_InklNext;
    return WalkPeopleFolder(scan, ScanReporting::kPrinted);
}

ScanOutcome WalkPeopleFolder(PeopleScan* scan, ScanReporting reporting) {
    const bool printed = reporting == ScanReporting::kPrinted;
    BDirectory folder;
    if (!OpenPeopleFolder(&scan->peoplePath, &folder)) {
        if (printed) {
            ReportMissingFolder(scan->peoplePath);
        }
        return ScanOutcome::kFolderMissing;
    }
    // One pass over the folder both counts and walks it, so the count and
    // the clock's lines are printed after it, in their usual order.
    TakeToday(scan);
    kelv_calday yearEnd{scan->today.year, 12, 31, 0};
    scan->daysToNewYear = DiffDays(yearEnd, scan->today) + 1;
    FolderWalk walk = CollectKeptBirthdays(&folder, scan->today, scan->daysToNewYear,
                                           {bday_pre, bday_suf}, &scan->birthdays);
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
