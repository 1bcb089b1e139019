#include "scan/scan.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "persontype/person.h"
#include "platform/decimal.h"
#include "prefs/prefs.h"
#include "scan/birthday_text.h"

int32 bday_pre = kInitialBdayPre;
int32 bday_suf = kInitialBdaySuf;

namespace quendal {

namespace {

// A birthday further back than this counts as next year's.
constexpr int32 kLongestPast = -60;
constexpr int32 kListBlockSize = 20;

// A Person attribute read as text: at most kAttrReadBytes bytes, the text
// ending at their first NUL or after the last byte read.
class AttrText {
public:
    ssize_t Read(BNode* node, const char* name) {
        ssize_t read = node->ReadAttr(name, B_STRING_TYPE, 0, buffer_, kAttrReadBytes);
        buffer_[std::clamp<ssize_t>(read, 0, kAttrReadBytes)] = '\0';
        return read;
    }
    const char* Text() const { return buffer_; }

private:
    char buffer_[kAttrReadBytes + 1];
};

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

// The walk's work on one entry, with its buffers reused from entry to entry so
// that a skipped entry costs no allocation.
class BirthdayCollector {
public:
    BirthdayCollector(const kelv_calday& today, int32 daysToNewYear, BirthdayList* kept)
        : today_(today),
          daysToNewYear_(daysToNewYear),
          kept_(kept),
          offsets_(today),
          template_(kBirthdayRecordWhat) {
        template_.AddInt32(kDayField, 0);
        template_.AddInt32(kAgeField, 0);
        template_.AddInt32(kRestField, 0);
        template_.AddString(kNameField, "n/a");
        template_.AddString(kEmailField, "n/a");
        template_.AddString(kDateField, "n/a");
        template_.AddBool(kNoYearField, false);
    }

    void Consider(BNode* node) {
        if (text_.Read(node, kBirthdayAttr) < kMinBirthdayBytes ||
            !ReadBirthdayText(text_.Text(), &date_)) {
            return;
        }
        // The window goes before the name: most people of a large folder lie
        // outside it, and the answer is the same in either order.
        int32 offset = OffsetOfBirthday();
        if (bday_pre < offset && offset < bday_suf &&
            text_.Read(node, kNameAttr) >= kMinNameBytes) {
            Keep(node, offset);
        }
    }

private:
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

    // Fills the template from the entry whose name text_ holds and keeps a
    // copy of it.
    void Keep(BNode* node, int32 offset) {
        template_.ReplaceInt32(kDayField, offset);
        const int64 age = date_.yearKnown ? int64(today_.year) - date_.birthYear : 0;
        template_.ReplaceInt32(kAgeField, SaturateToInt32(age));
        template_.ReplaceString(kNameField, text_.Text());
        template_.ReplaceString(kDateField, date_.bracketed.c_str());
        bool hasEmail = text_.Read(node, kEmailAttr) >= kMinEmailBytes;
        template_.ReplaceString(kEmailField, hasEmail ? text_.Text() : kNoEmail);
        template_.ReplaceInt32(kRestField, offset < daysToNewYear_ ? 1 : -1);
        template_.ReplaceBool(kNoYearField, !date_.yearKnown);
        kept_->Add(new BirthdayRecord(template_));
    }

    kelv_calday today_;
    int32 daysToNewYear_;
    BirthdayList* kept_;
    DayOffsets offsets_;
    BirthdayRecord template_;
    AttrText text_;
    BirthdayDate date_;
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

void CollectKeptBirthdays(BDirectory* folder, const kelv_calday& today, int32 daysToNewYear,
                          BirthdayList* kept) {
    BirthdayCollector collector(today, daysToNewYear, kept);
    BEntry entry;
    BNode node;
    folder->Rewind();
    while (folder->GetNextEntry(&entry, false) == B_OK) {
        if (node.SetTo(&entry) == B_OK) {
            collector.Consider(&node);
        }
        node.Unset();
    }
    kept->SortByDay();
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
    int32 count = folder.CountEntries();
    if (printed) {
        printf(">people-folder has %ld Entries\n", long(count));
    }
    if (count == 0) {
        if (printed) {
            printf(" no people items !\n\n");
        }
        return ScanOutcome::kFolderEmpty;
    }
    TakeToday(scan);
    if (printed) {
        printf("%s ", scan->yearText);
        printf("%s\n", scan->timeText);
    }
    kelv_calday yearEnd{scan->today.year, 12, 31, 0};
    scan->daysToNewYear = DiffDays(yearEnd, scan->today) + 1;
    CollectKeptBirthdays(&folder, scan->today, scan->daysToNewYear, &scan->birthdays);
    return ScanOutcome::kScanned;
}

}  // namespace quendal
