#include "people/store/person_file.h"

#include <array>

#include "people/common/language.h"
#include "people/common/text.h"
#include "persontype/person.h"
#include "platform/system.h"
#include "scan/birthday_text.h"
#include "scan/people_folder.h"
#include "text/text.h"

namespace quendal {

namespace {

using quendal::kAnniversaryAttr;
using quendal::kAttrReadBytes;
using quendal::kBirthdayAttr;
using quendal::kEmailAttr;
using quendal::kNameAttr;
using quendal::kPersonType;

// The birthday page writes this file into the people folder on every run; a
// person of that name would be overwritten by it.
using quendal::kPageFileName;
constexpr int kMaxNumber = 100000;

std::string CutToBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    size_t end = maxBytes;
    while (end > 0 && IsUtf8Continuation(text[end])) {
        --end;
    }
    return std::string(text.substr(0, end));
}

std::string Numbered(const std::string& base, int number) {
    if (number == 1) {
        return base;
    }
    const std::string suffix = " (" + std::to_string(number) + ")";
    return CutToBytes(base, kMaxFileNameBytes - suffix.size()) + suffix;
}

std::string Lowered(std::string_view text) {
    std::string lowered;
    for (char c : text) {
        lowered += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return lowered;
}

std::string ContactKey(std::string_view name, std::string_view email) {
    std::string key(name);
    key += '\0';
    return key + Lowered(email);
}

// Empty for a person without a birthday, whom no birthday finds.
std::string BirthdayKey(std::string_view name, const std::optional<std::string>& birthday) {
    if (!birthday || birthday->empty()) {
        return {};
    }
    std::string key(name);
    key += '\0';
    return key + *birthday;
}

std::string_view WithNul(const std::string& text) {
    return {text.c_str(), text.size() + 1};
}

// The values of a WrittenRecord.
struct WrittenValues {
    std::string name;
    std::optional<std::string> birthday;
    std::string email;
    std::optional<std::string> anniversary;
};

// One counted value off the front of `rest`; a value that is not one reads
// as a NUL, which no value of ours holds, so that it never matches.
std::optional<std::string> ReadCounted(std::string_view* rest, bool mayBeNone) {
    if (mayBeNone && rest->starts_with('-')) {
        rest->remove_prefix(1);
        return std::nullopt;
    }
    size_t length = 0;
    size_t at = 0;
    for (; at < rest->size() && at < 10 && (*rest)[at] >= '0' && (*rest)[at] <= '9'; ++at) {
        length = length * 10 + size_t((*rest)[at] - '0');
    }
    if (at == 0 || at >= rest->size() || (*rest)[at] != ':' || rest->size() - at - 1 < length) {
        return std::string(1, '\0');
    }
    std::string value(rest->substr(at + 1, length));
    rest->remove_prefix(at + 1 + length);
    return value;
}

WrittenValues ParseWritten(std::string_view record) {
    WrittenValues values;
    values.name = *ReadCounted(&record, false);
    values.birthday = ReadCounted(&record, true);
    values.email = *ReadCounted(&record, false);
    if (!record.empty()) {
        values.anniversary = ReadCounted(&record, false);
    }
    return values;
}

}  // namespace

std::string PersonFileName(std::string_view name) {
    std::string file;
    for (char c : TrimBlanks(name)) {
        file += c == '/' || IsControlByte(c) ? '_' : c;
    }
    if (file.starts_with('.')) {
        file[0] = '_';
    }
    if (file.empty()) {
        file = "Unnamed";
    }
    return CutToBytes(file, kMaxFileNameBytes);
}

status_t PeopleFolder::Open(bool make) {
    const status_t status = FindPeopleFolder(&folder_);
    return status == B_OK && make ? create_directory(folder_.Path(), 0755) : status;
}

status_t PeopleFolder::Exists(bool* exists) const {
    quendal::platform::FileStat info;
    const status_t status = BEntry(folder_.Path()).GetStat(&info);
    *exists = status == B_OK;
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

std::string WrittenRecord(std::string_view name, const std::optional<std::string>& birthday,
                          std::string_view email, const std::optional<std::string>& anniversary) {
    const auto counted = [](std::string_view text) {
        return std::to_string(text.size()) + ":" + std::string(text);
    };
    return counted(name) + (birthday ? counted(*birthday) : "-") + counted(email) +
           (anniversary ? counted(*anniversary) : "");
}

status_t PeopleFolder::Make(const Person& person, std::string* path) {
    const std::string base = PersonFileName(person.name);
    int& number = nextNumber_.try_emplace(base, 1).first->second;
    for (; number <= kMaxNumber; ++number) {
        const std::string fileName = Numbered(base, number);
        if (fileName == kPageFileName) {
            continue;
        }
        const status_t status = MakeFile(fileName, person, path);
        if (status != B_FILE_EXISTS) {
            return status;
        }
    }
    return B_FILE_EXISTS;
}

bool PeopleFolder::IsFree(const std::string& path) const {
    return files_.find(path) == files_.end() && !BEntry(path.c_str()).Exists();
}

// The file is made whole under a name that is free, so that no file is ever
// overwritten and no half-made one is ever seen.
status_t PeopleFolder::MakeFile(const std::string& fileName, const Person& person,
                                std::string* path) {
    BPath filePath(folder_.Path());
    filePath.Append(fileName.c_str());
    Stored made{person.name, person.email, person.birthday,   person.uid,
                source_,     std::nullopt, person.anniversary};
    // Import and sync record what they wrote; add makes a person by hand.
    if (indexed_) {
        made.written = WrittenRecord(made.name, made.birthday, made.email, made.anniversary);
    }
    if (dryRun_ && !IsFree(filePath.Path())) {
        return B_FILE_EXISTS;
    }
    if (!dryRun_) {
        const std::string type = kPersonType;
        std::vector<new_attribute> attributes{{kFileTypeAttr, kMimeStringType, WithNul(type)},
                                              {kNameAttr, B_STRING_TYPE, WithNul(made.name)}};
        const std::pair<const char*, const std::optional<std::string>*> optional[] = {
            {kBirthdayAttr, &made.birthday},
            {kAnniversaryAttr, &made.anniversary},
            {kWrittenAttr, &made.written}};
        const std::pair<const char*, const std::string*> given[] = {
            {kEmailAttr, &made.email}, {kUidAttr, &made.uid}, {kSourceAttr, &made.source}};
        for (const auto& [name, text] : given) {
            if (!text->empty()) {
                attributes.push_back({name, B_STRING_TYPE, WithNul(*text)});
            }
        }
        for (const auto& [name, text] : optional) {
            if (*text) {
                attributes.push_back({name, B_STRING_TYPE, WithNul(**text)});
            }
        }
        QUENDAL_TRY(make_file_with_attributes(filePath.Path(), attributes));
        wroteAnniversary_ = wroteAnniversary_ || made.anniversary;
        if (indexed_) {
            quendal::platform::FileStat info;
            if (BEntry(filePath.Path()).GetStat(&info) == B_OK) {
                made.device = info.device;
                made.inode = info.inode;
            }
        }
    }
    *path = filePath.Path();
    Learn(*path, made);
    saved_.insert(*path);
    return B_OK;
}

bool PeopleFolder::ChangedByHand(const Stored& stored, const Stored* card) {
    if (!stored.written) {
        return false;
    }
    const WrittenValues last = ParseWritten(*stored.written);
    const auto differs = [card](const auto& now, const auto& written, const auto& cardValue) {
        return now != written && (card == nullptr || now != cardValue);
    };
    return differs(stored.name, last.name, card ? card->name : "") ||
           differs(stored.birthday, last.birthday,
                   card ? card->birthday : std::optional<std::string>()) ||
           differs(stored.email, last.email, card ? card->email : "") ||
           differs(stored.anniversary, last.anniversary,
                   card ? card->anniversary : std::optional<std::string>());
}

const PeopleFolder::RealSource& PeopleFolder::RealSourceOf(const std::string& source) {
    auto [found, first] = realSources_.try_emplace(source);
    if (first) {
        found->second.status = resolve_real_path(source.c_str(), &found->second.path);
    }
    return found->second;
}

bool PeopleFolder::OwnedBySource(const Stored& stored) {
    if (source_.empty() || stored.source.empty()) {
        return false;
    }
    // A source named otherwise (through a link, or by an earlier version
    // that did not resolve links) is the same source when it leads there.
    return stored.source == source_ || RealSourceOf(stored.source).path == source_;
}

// A file synced from a source that is no longer there: a folder moved or
// renamed, whose people the sync of its new place takes over.
bool PeopleFolder::OfAGoneSource(const Stored& stored) {
    return !source_.empty() && !stored.source.empty() &&
           RealSourceOf(stored.source).status == B_ENTRY_NOT_FOUND;
}

// Whether a file found by its name may be the person's: not one of
// another UID, and in a sync one of the source's (or of a gone source's),
// or, for a card with a UID, one that no card has claimed yet (no UID, no
// source: imported, added or made by hand).
bool PeopleFolder::MayBe(const Stored& stored, const Person& person) {
    if (!person.uid.empty() && !stored.uid.empty()) {
        return false;
    }
    return source_.empty() || OwnedBySource(stored) || OfAGoneSource(stored) ||
           (!person.uid.empty() && stored.source.empty());
}

// A person with a UID is its file, whoever made it, and the first one not
// changed by hand when there are several. Else the files of the same name
// and e-mail, or, when there are none, of the same name and birthday, that
// may be the person's: one is the person's, several are no answer.
std::vector<std::string> PeopleFolder::Find(const Person& person) {
    foundBy_ = "UID";
    if (!person.uid.empty()) {
        if (const auto found = byUid_.find(person.uid); found != byUid_.end()) {
            for (const std::string& path : found->second) {
                const Stored& stored = files_.at(path);
                const Stored card = Target(stored, person, true);
                if (source_.empty() || !ChangedByHand(stored, &card)) {
                    return {path};
                }
            }
            return {found->second.front()};
        }
    }
    const std::pair<const std::map<std::string, std::vector<std::string>>*, std::string> keys[] = {
        {&byKey_, ContactKey(person.name, person.email)},
        {&byBirthday_, BirthdayKey(person.name, person.birthday)}};
    for (const auto& [index, key] : keys) {
        const auto found = index->find(key);
        if (key.empty() || found == index->end()) {
            continue;
        }
        std::vector<std::string> alike;
        for (const std::string& path : found->second) {
            if (MayBe(files_.at(path), person)) {
                alike.push_back(path);
            }
        }
        if (!alike.empty()) {
            // TRANSLATORS: what two people share ("the same name and e-mail").
            foundBy_ = index == &byKey_ ? N_("name and e-mail") : N_("name and birthday");
            return alike;
        }
    }
    return {};
}

status_t PeopleFolder::Save(const Person& person, Saved* saved, std::string* path) {
    const std::vector<std::string> found = Find(person);
    if (found.empty()) {
        *saved = Saved::kMade;
        return Make(person, path);
    }
    *path = found.front();
    if (found.size() > 1) {
        // Not guessed: each stays as it is, and none of them goes.
        *saved = Saved::kAlike;
        alike_ = found;
        held_.insert(found.begin(), found.end());
        return B_OK;
    }
    if (saved_.find(*path) != saved_.end()) {
        *saved = Saved::kTwin;
        return B_OK;
    }
    saved_.insert(*path);
    return Update(*path, person, saved);
}

// What `stored` holds once `person` is saved in it: the person's whole
// state, or on an import of a file found by name and e-mail only, the
// birthday when given and the UID.
PeopleFolder::Stored PeopleFolder::Target(const Stored& stored, const Person& person,
                                          bool whole) const {
    Stored target = stored;
    if (whole) {
        target.name = person.name;
        target.email = person.email;
        target.birthday = person.birthday;
        target.anniversary = person.anniversary;
    } else {
        if (person.birthday) {
            target.birthday = person.birthday;
        }
        if (person.anniversary) {
            target.anniversary = person.anniversary;
        }
        // Found by name and birthday: the card's new address.
        if (!person.email.empty() && Lowered(person.email) != Lowered(stored.email)) {
            target.email = person.email;
        }
    }
    if (!person.uid.empty()) {
        target.uid = person.uid;
    }
    if (!source_.empty()) {
        target.source = source_;
    }
    target.written = WrittenRecord(target.name, target.birthday, target.email, target.anniversary);
    return target;
}

PeopleFolder::AttributeChanges PeopleFolder::ChangesBetween(const Stored& from, const Stored& to) {
    // Each attribute's value, or null where the file has none: an empty
    // e-mail, UID or source is no attribute at all.
    const auto values = [](const Stored& stored) {
        const auto text = [](const std::string& value) { return value.empty() ? nullptr : &value; };
        const auto given = [](const std::optional<std::string>& value) {
            return value ? &*value : nullptr;
        };
        return std::array<const std::string*, 7>{
            &stored.name,        text(stored.email),    given(stored.birthday),   text(stored.uid),
            text(stored.source), given(stored.written), given(stored.anniversary)};
    };
    static constexpr const char* kAttrs[] = {kNameAttr,   kEmailAttr,   kBirthdayAttr,   kUidAttr,
                                             kSourceAttr, kWrittenAttr, kAnniversaryAttr};
    const auto before = values(from);
    const auto after = values(to);
    AttributeChanges changes;
    for (size_t i = 0; i < std::size(kAttrs); ++i) {
        if (before[i] == nullptr ? after[i] == nullptr
                                 : after[i] != nullptr && *after[i] == *before[i]) {
            continue;
        }
        if (after[i] != nullptr) {
            changes.set.push_back({kAttrs[i], B_STRING_TYPE, WithNul(*after[i])});
        } else {
            changes.removed.push_back(kAttrs[i]);
        }
    }
    return changes;
}

status_t PeopleFolder::Update(const std::string& path, const Person& person, Saved* saved) {
    const Stored stored = files_.at(path);
    const bool whole = !source_.empty() || (!person.uid.empty() && stored.uid == person.uid);
    const Stored target = Target(stored, person, whole);
    if (!source_.empty() && ChangedByHand(stored, &target)) {
        *saved = Saved::kHandChanged;
        return B_OK;
    }
    const bool changed = target.name != stored.name || target.email != stored.email ||
                         target.birthday != stored.birthday || target.uid != stored.uid ||
                         target.source != stored.source || target.anniversary != stored.anniversary;
    *saved = changed ? Saved::kUpdated : Saved::kUnchanged;
    return Rewrite(path, stored, target);
}

status_t PeopleFolder::Rewrite(const std::string& path, const Stored& stored,
                               const Stored& target) {
    Stored now = target;
    const AttributeChanges changes = ChangesBetween(stored, target);
    if (!dryRun_ && !changes.None()) {
        // The person is written whole as a new file renamed over the old
        // one, so that no reader sees half of the change.
        quendal::platform::FileStat identity{};
        identity.device = stored.device;
        identity.inode = stored.inode;
        quendal::platform::FileStat made{};
        QUENDAL_TRY(
            replace_file_attributes(path.c_str(), identity, changes.set, changes.removed, &made));
        wroteAnniversary_ = wroteAnniversary_ || target.anniversary;
        now.device = made.device;
        now.inode = made.inode;
    }
    Forget(path);
    Learn(path, now);
    return B_OK;
}

// Files are found by their UID and by their name and e-mail, the earlier
// ones first.
void PeopleFolder::Learn(const std::string& path, const Stored& stored) {
    if (!stored.uid.empty()) {
        byUid_[stored.uid].push_back(path);
    }
    byKey_[ContactKey(stored.name, stored.email)].push_back(path);
    if (const std::string key = BirthdayKey(stored.name, stored.birthday); !key.empty()) {
        byBirthday_[key].push_back(path);
    }
    files_[path] = stored;
}

void PeopleFolder::Forget(const std::string& path) {
    const Stored& stored = files_.at(path);
    const auto drop = [&path](auto* index, const std::string& key) {
        if (const auto found = index->find(key); found != index->end()) {
            std::erase(found->second, path);
            if (found->second.empty()) {
                index->erase(found);
            }
        }
    };
    drop(&byUid_, stored.uid);
    drop(&byKey_, ContactKey(stored.name, stored.email));
    drop(&byBirthday_, BirthdayKey(stored.name, stored.birthday));
}

std::vector<PeopleFolder::Left> PeopleFolder::NotSaved() {
    std::set<std::string> savedUids;
    for (const std::string& path : saved_) {
        if (!files_.at(path).uid.empty()) {
            savedUids.insert(files_.at(path).uid);
        }
    }
    std::vector<Left> left;
    for (const auto& [path, stored] : files_) {
        if (saved_.count(path) != 0 || held_.count(path) != 0 || !OwnedBySource(stored)) {
            continue;
        }
        // A copy of a person whose card is still there (cp -a): its card is
        // not gone, whichever of the two the card found.
        const KeepReason reason = ChangedByHand(stored, nullptr)     ? KeepReason::kChangedByHand
                                  : savedUids.count(stored.uid) != 0 ? KeepReason::kCardStillThere
                                                                     : KeepReason::kNone;
        left.push_back({path, reason});
    }
    return left;
}

status_t PeopleFolder::Remove(const std::string& path, bool* changed) {
    Stored now;
    const status_t read = Read(path.c_str(), &now);
    const Stored& listed = files_.at(path);
    *changed = read == B_ENTRY_NOT_FOUND ||
               (read == B_OK && (now.device != listed.device || now.inode != listed.inode ||
                                 now.name != listed.name || now.email != listed.email ||
                                 now.birthday != listed.birthday || now.uid != listed.uid ||
                                 now.source != listed.source || now.written != listed.written ||
                                 now.anniversary != listed.anniversary));
    if (read != B_OK || *changed) {
        return *changed ? B_OK : read;
    }
    const status_t removed = dryRun_ ? B_OK : BEntry(path.c_str()).Remove();
    // Gone by someone else's hand since the look: kept as a change.
    *changed = removed == B_ENTRY_NOT_FOUND;
    return *changed ? B_OK : removed;
}

PeopleFolder::Sides PeopleFolder::SidesOf(const std::string& path) {
    const Stored& stored = files_.at(path);
    Sides sides{{stored.name, stored.email, stored.birthday, stored.uid, stored.anniversary},
                std::nullopt,
                OwnedBySource(stored)};
    if (stored.written) {
        WrittenValues last = ParseWritten(*stored.written);
        sides.written = Person{std::move(last.name), std::move(last.email),
                               std::move(last.birthday), stored.uid, std::move(last.anniversary)};
    }
    return sides;
}

status_t PeopleFolder::GiveUid(const std::string& path, const std::string& uid) {
    const Stored stored = files_.at(path);
    Stored target = stored;
    target.uid = uid;
    return Rewrite(path, stored, target);
}

std::vector<std::string> PeopleFolder::WithoutSource() const {
    std::vector<std::string> paths;
    for (const auto& [path, stored] : files_) {
        if (stored.source.empty() && saved_.count(path) == 0 && held_.count(path) == 0) {
            paths.push_back(path);
        }
    }
    return paths;
}

status_t PeopleFolder::Claim(const std::string& path, const std::string& uid) {
    const Stored& stored = files_.at(path);
    saved_.insert(path);
    Saved saved = Saved::kUnchanged;
    return Update(path, {stored.name, stored.email, stored.birthday, uid, stored.anniversary},
                  &saved);
}

namespace {

// What the store reads of a Person file, in the order StoredOf takes it.
const PersonReading kStoredReading{
    {kNameAttr, kEmailAttr, kBirthdayAttr, kUidAttr, kSourceAttr, kWrittenAttr, kAnniversaryAttr},
    true};

std::optional<std::string> TextOf(const PersonValue& value) {
    return value.status == B_OK ? std::optional(value.text) : std::nullopt;
}

}  // namespace

// B_ENTRY_NOT_FOUND when the record is of no Person file: gone, not a
// regular file, or without a name.
status_t PeopleFolder::StoredOf(const PersonRecord& record, Stored* stored) {
    QUENDAL_TRY(record.identity);
    if (!record.isFile) {
        return B_ENTRY_NOT_FOUND;
    }
    const PersonValue& name = record.values[0];
    if (name.status == B_ENTRY_NOT_FOUND || (name.status == B_OK && name.text.empty())) {
        return B_ENTRY_NOT_FOUND;
    }
    for (const PersonValue& value : record.values) {
        if (value.status != B_OK && value.status != B_ENTRY_NOT_FOUND) {
            return value.status;
        }
    }
    stored->device = record.device;
    stored->inode = record.inode;
    stored->name = name.text;
    stored->email = TextOf(record.values[1]).value_or("");
    stored->birthday = TextOf(record.values[2]);
    stored->uid = TextOf(record.values[3]).value_or("");
    stored->source = TextOf(record.values[4]).value_or("");
    stored->written = TextOf(record.values[5]);
    stored->anniversary = TextOf(record.values[6]);
    return B_OK;
}

status_t PeopleFolder::Read(const char* path, Stored* stored) const {
    return StoredOf(ReadPersonFile(path, kStoredReading), stored);
}

// Learns the values of every Person file already in the folder, once, so
// that an import updates them instead of making twins.
status_t PeopleFolder::Index(std::string* failed) {
    indexed_ = true;
    bool exists = false;
    if (const status_t status = Exists(&exists); status != B_OK || !exists) {
        *failed = folder_.Path();
        return status;
    }
    BDirectory folder(folder_.Path());
    status_t status = folder.InitCheck();
    if (status == B_OK) {
        // Every person is read; the first that cannot be stops the index.
        const FolderWalk walk =
            ReadEveryPerson(&folder, kStoredReading, [&](const PersonRecord& record) {
                Stored stored;
                const status_t read = StoredOf(record, &stored);
                if (read == B_OK) {
                    Learn(record.path, stored);
                } else if (read != B_ENTRY_NOT_FOUND && status == B_OK) {
                    *failed = record.path;
                    status = read;
                }
            });
        if (status == B_OK) {
            status = walk.status;
        }
        if (status == B_OK && !dryRun_) {
            for (const std::string& name : walk.passedOver) {
                std::string path;
                remove_abandoned_file(EntryPathOf(folder_.Path(), name, &path).c_str());
            }
        }
    }
    if (status == B_OK) {
        return B_OK;
    }
    if (failed->empty()) {
        *failed = folder_.Path();
    }
    return status;
}

}  // namespace quendal
