#include "people/store/person_file.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>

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

// The threads that make a batch of new people at once: each make mostly
// waits for the disk (warm, ext4, 10,000 people in batches of 256 filled,
// synced once, named, the folder synced once: 1 thread 811 ms, 4 500 ms,
// 16 426 ms).
constexpr unsigned kMakingThreads = 16;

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

uint64_t HashOf(std::string_view key) {
    return std::hash<std::string_view>()(key);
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
    std::string record;
    record.reserve(name.size() + email.size() + (birthday ? birthday->size() : 0) + 32);
    const auto add = [&record](std::string_view text) {
        record += std::to_string(text.size());
        record += ':';
        record += text;
    };
    add(name);
    if (birthday) {
        add(*birthday);
    } else {
        record += '-';
    }
    add(email);
    if (anniversary) {
        add(*anniversary);
    }
    return record;
}

// Gives `take` the person's file names in turn, " (2)", " (3)" ... added,
// until it takes one: B_FILE_EXISTS from it is a name taken.
status_t PeopleFolder::TakeName(const Person& person,
                                const std::function<status_t(const std::string&)>& take) {
    const std::string base = PersonFileName(person.name);
    int& number = nextNumber_.try_emplace(base, 1).first->second;
    for (; number <= kMaxNumber; ++number) {
        const std::string fileName = Numbered(base, number);
        if (fileName == kPageFileName) {
            continue;
        }
        const status_t status = take(fileName);
        if (status != B_FILE_EXISTS) {
            return status;
        }
    }
    return B_FILE_EXISTS;
}

status_t PeopleFolder::Make(const Person& person, std::string* path) {
    return TakeName(person,
                    [&](const std::string& fileName) { return MakeFile(fileName, person, path); });
}

bool PeopleFolder::IsFree(const std::string& path, const std::string& fileName) const {
    return EntriesOf(kByFileName, fileName).empty() && !BEntry(path.c_str()).Exists();
}

// The file is made whole under a name that is free, so that no file is ever
// overwritten and no half-made one is ever seen.
PeopleFolder::Stored PeopleFolder::MadeOf(const Person& person) const {
    Stored made{person.name, person.email, person.birthday,   person.uid,
                source_,     std::nullopt, person.anniversary};
    // Import and sync record what they wrote; add makes a person by hand.
    if (indexed_) {
        made.written = WrittenRecord(made.name, made.birthday, made.email, made.anniversary);
    }
    return made;
}

std::vector<new_attribute> PeopleFolder::AttributesOf(const Stored& made) {
    static const std::string type = kPersonType;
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
    return attributes;
}

status_t PeopleFolder::Reserve(const Person& person, std::string* path) {
    return TakeName(person, [&](const std::string& fileName) {
        if (!EntriesOf(kByFileName, fileName).empty()) {
            return B_FILE_EXISTS;
        }
        const uint32_t entry = AddEntry(fileName);
        entries_[entry].saved = true;
        entries_[entry].note = note_;
        Learn(entry, MadeOf(person));
        reserved_.push_back(entry);
        *path = PathOf(entry);
        return B_OK;
    });
}

std::vector<PeopleFolder::Made> PeopleFolder::MakeReserved() {
    // The attributes are views of the values, which live as long as the files.
    std::vector<Stored> values;
    values.reserve(reserved_.size());
    std::vector<new_file> files;
    for (const uint32_t entry : reserved_) {
        values.push_back(Unpacked(entry));
        files.push_back({PathOf(entry), AttributesOf(values.back())});
    }
    make_files_with_attributes(files, kMakingThreads);
    std::vector<Made> made;
    for (size_t i = 0; i < files.size(); ++i) {
        const uint32_t entry = reserved_[i];
        const Stored& stored = values[i];
        made.push_back({files[i].path, stored.name, entries_[entry].note, files[i].status});
        if (files[i].status == B_OK) {
            wroteAnniversary_ = wroteAnniversary_ || stored.anniversary;
            entries_[entry].device = files[i].made.device;
            entries_[entry].inode = files[i].made.inode;
            continue;
        }
        // Not made: the person is unknown again. A file that took the
        // name since the folder was read (made by hand) leaves the person
        // the next free name, as a make of one person would.
        const Person person{stored.name, stored.email, stored.birthday, stored.uid,
                            stored.anniversary};
        Drop(entry);
        if (files[i].status == B_FILE_EXISTS) {
            note_ = made.back().note;
            made.back().status = Make(person, &made.back().path);
        }
    }
    reserved_.clear();
    return made;
}

void PeopleFolder::Drop(uint32_t entry) {
    Forget(entry);
    indexes_[kByFileName].Remove(HashOf(TextsOf(entries_[entry]).fileName), entry);
    entries_[entry].saved = false;
    entries_[entry].dropped = true;
}

status_t PeopleFolder::MakeFile(const std::string& fileName, const Person& person,
                                std::string* path) {
    BPath filePath(folder_.Path());
    filePath.Append(fileName.c_str());
    Stored made = MadeOf(person);
    if (dryRun_ && !IsFree(filePath.Path(), fileName)) {
        return B_FILE_EXISTS;
    }
    if (!dryRun_) {
        QUENDAL_TRY(make_file_with_attributes(filePath.Path(), AttributesOf(made)));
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
    const uint32_t entry = AddEntry(path->substr(path->rfind('/') + 1));
    entries_[entry].saved = true;
    entries_[entry].note = note_;
    Learn(entry, made);
    return B_OK;
}

bool PeopleFolder::ChangedByHand(const Stored& stored, const Stored* card) {
    // The values as last written, the usual case, need not be taken apart.
    if (!stored.written || *stored.written == WrittenRecord(stored.name, stored.birthday,
                                                            stored.email, stored.anniversary)) {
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
std::vector<uint32_t> PeopleFolder::Find(const Person& person) {
    foundBy_ = "UID";
    if (!person.uid.empty()) {
        if (const std::vector<uint32_t> found = EntriesOf(kByUid, person.uid); !found.empty()) {
            for (const uint32_t entry : found) {
                const Stored stored = Unpacked(entry);
                const Stored card = Target(stored, person, true);
                if (source_.empty() || !ChangedByHand(stored, &card)) {
                    return {entry};
                }
            }
            return {found.front()};
        }
    }
    const std::pair<Key, std::string> keys[] = {
        {kByContact, ContactKey(person.name, person.email)},
        {kByBirthday, BirthdayKey(person.name, person.birthday)}};
    for (const auto& [index, key] : keys) {
        if (key.empty()) {
            continue;
        }
        std::vector<uint32_t> alike;
        for (const uint32_t entry : EntriesOf(index, key)) {
            if (MayBe(Unpacked(entry), person)) {
                alike.push_back(entry);
            }
        }
        if (!alike.empty()) {
            // TRANSLATORS: what two people share ("the same name and e-mail").
            foundBy_ = index == kByContact ? N_("name and e-mail") : N_("name and birthday");
            return alike;
        }
    }
    return {};
}

status_t PeopleFolder::Save(const Person& person, Saved* saved, std::string* path, uint64_t note) {
    const std::vector<uint32_t> found = Find(person);
    if (found.empty()) {
        *saved = Saved::kMade;
        note_ = note;
        return batched_ && !dryRun_ ? Reserve(person, path) : Make(person, path);
    }
    *path = PathOf(found.front());
    if (found.size() > 1) {
        // Not guessed: each stays as it is, and none of them goes.
        *saved = Saved::kAlike;
        alike_.clear();
        for (const uint32_t entry : found) {
            alike_.push_back(PathOf(entry));
            entries_[entry].held = true;
        }
        return B_OK;
    }
    Entry& entry = entries_[found.front()];
    if (entry.saved) {
        *saved = Saved::kTwin;
        twinNote_ = entry.note;
        return B_OK;
    }
    entry.saved = true;
    entry.note = note;
    return Update(found.front(), person, saved);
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

status_t PeopleFolder::Update(uint32_t entry, const Person& person, Saved* saved) {
    const Stored stored = Unpacked(entry);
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
    return Rewrite(entry, stored, target);
}

status_t PeopleFolder::Rewrite(uint32_t entry, const Stored& stored, const Stored& target) {
    const AttributeChanges changes = ChangesBetween(stored, target);
    if (changes.None()) {
        // The file holds the target already: it is found by the same keys,
        // and only counts as learned now.
        entries_[entry].learned = learned_++;
        return B_OK;
    }
    Stored now = target;
    if (!dryRun_) {
        // The person is written whole as a new file renamed over the old
        // one, so that no reader sees half of the change.
        quendal::platform::FileStat identity{};
        identity.device = stored.device;
        identity.inode = stored.inode;
        quendal::platform::FileStat made{};
        QUENDAL_TRY(replace_file_attributes(PathOf(entry).c_str(), identity, changes.set,
                                            changes.removed, &made));
        wroteAnniversary_ = wroteAnniversary_ || target.anniversary;
        now.device = made.device;
        now.inode = made.inode;
    }
    Forget(entry);
    Learn(entry, std::move(now));
    return B_OK;
}

std::string PeopleFolder::KeyOf(Key key, const Entry& entry) {
    const Texts texts = TextsOf(entry);
    const auto birthday =
        texts.birthday ? std::optional<std::string>(*texts.birthday) : std::optional<std::string>();
    return key == kByUid        ? std::string(texts.uid)
           : key == kByContact  ? ContactKey(texts.name, texts.email)
           : key == kByBirthday ? BirthdayKey(texts.name, birthday)
                                : std::string(texts.fileName);
}

namespace {

// A packed text: its length and 2, or 0 for none, or 1 for a written
// record that is that of the values, as a base-128 number, then its bytes.
constexpr size_t kNoText = 0;
constexpr size_t kAsTheValues = 1;

void PackNumber(size_t number, std::string* packed) {
    for (; number >= 0x80; number >>= 7) {
        *packed += char((number & 0x7f) | 0x80);
    }
    *packed += char(number);
}

void PackText(std::optional<std::string_view> text, std::string* packed) {
    PackNumber(text ? text->size() + 2 : kNoText, packed);
    if (text) {
        *packed += *text;
    }
}

size_t UnpackNumber(std::string_view* rest) {
    size_t number = 0;
    for (int shift = 0; !rest->empty(); shift += 7) {
        const auto byte = static_cast<unsigned char>(rest->front());
        rest->remove_prefix(1);
        number |= size_t(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    return number;
}

// The next text, or none (kNoText or kAsTheValues: *mark says which).
std::optional<std::string_view> UnpackText(std::string_view* rest, size_t* mark = nullptr) {
    const size_t number = UnpackNumber(rest);
    if (mark != nullptr) {
        *mark = number;
    }
    if (number < 2) {
        return std::nullopt;
    }
    const std::string_view text = rest->substr(0, number - 2);
    rest->remove_prefix(text.size());
    return text;
}

}  // namespace

PeopleFolder::Texts PeopleFolder::TextsOf(const Entry& entry) {
    std::string_view rest = entry.packed;
    Texts texts;
    texts.fileName = UnpackText(&rest).value_or("");
    texts.name = UnpackText(&rest).value_or("");
    texts.email = UnpackText(&rest).value_or("");
    texts.uid = UnpackText(&rest).value_or("");
    texts.birthday = UnpackText(&rest);
    texts.anniversary = UnpackText(&rest);
    size_t mark = kNoText;
    texts.written = UnpackText(&rest, &mark);
    texts.writtenAsValues = mark == kAsTheValues;
    return texts;
}

void PeopleFolder::Pack(uint32_t at, std::string_view fileName, const Stored& stored) {
    Entry& entry = entries_[at];
    std::string packed;
    packed.reserve(fileName.size() + stored.name.size() + stored.email.size() + stored.uid.size() +
                   16);
    PackText(fileName, &packed);
    PackText(stored.name, &packed);
    PackText(stored.email, &packed);
    PackText(stored.uid, &packed);
    PackText(stored.birthday, &packed);
    PackText(stored.anniversary, &packed);
    // The record last written is, but for a hand's change, that of the
    // values: it is then not kept twice.
    if (stored.written && *stored.written == WrittenRecord(stored.name, stored.birthday,
                                                           stored.email, stored.anniversary)) {
        PackNumber(kAsTheValues, &packed);
    } else {
        PackText(stored.written, &packed);
    }
    entry.packed = std::move(packed);
    entry.device = stored.device;
    entry.inode = stored.inode;
    const auto [number, added] =
        sourceNumbers_.try_emplace(stored.source, uint32_t(sources_.size()));
    if (added) {
        sources_.push_back(stored.source);
    }
    entry.source = number->second;
}

PeopleFolder::Stored PeopleFolder::Unpacked(uint32_t at) const {
    const Entry& entry = entries_[at];
    const Texts texts = TextsOf(entry);
    Stored stored;
    stored.name = texts.name;
    stored.email = texts.email;
    stored.uid = texts.uid;
    if (texts.birthday) {
        stored.birthday = std::string(*texts.birthday);
    }
    if (texts.anniversary) {
        stored.anniversary = std::string(*texts.anniversary);
    }
    stored.source = sources_[entry.source];
    if (texts.writtenAsValues) {
        stored.written =
            WrittenRecord(stored.name, stored.birthday, stored.email, stored.anniversary);
    } else if (texts.written) {
        stored.written = std::string(*texts.written);
    }
    stored.device = entry.device;
    stored.inode = entry.inode;
    return stored;
}

std::vector<uint32_t> PeopleFolder::EntriesOf(Key key, std::string_view text) const {
    std::vector<uint32_t> found;
    indexes_[key].Each(HashOf(text), [&](uint32_t entry) {
        if (KeyOf(key, entries_[entry]) == text) {
            found.push_back(entry);
        }
    });
    std::sort(found.begin(), found.end(),
              [this](uint32_t a, uint32_t b) { return entries_[a].learned < entries_[b].learned; });
    return found;
}

std::optional<uint32_t> PeopleFolder::EntryAt(const std::string& path) const {
    const std::vector<uint32_t> found = EntriesOf(kByFileName, path.substr(path.rfind('/') + 1));
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::string PeopleFolder::PathOf(uint32_t entry) const {
    std::string path;
    EntryPathOf(folder_.Path(), TextsOf(entries_[entry]).fileName, &path);
    return path;
}

uint32_t PeopleFolder::AddEntry(std::string fileName) {
    const auto entry = uint32_t(entries_.size());
    entries_.emplace_back();
    Pack(entry, fileName, {});
    indexes_[kByFileName].Add(HashOf(fileName), entry);
    return entry;
}

// Files are found by their UID, by their name and e-mail and by their name
// and birthday, the ones learned earlier first.
void PeopleFolder::Learn(uint32_t entry, Stored stored) {
    Pack(entry, std::string(TextsOf(entries_[entry]).fileName), stored);
    entries_[entry].learned = learned_++;
    for (const Key key : {kByUid, kByContact, kByBirthday}) {
        if (const std::string text = KeyOf(key, entries_[entry]); !text.empty()) {
            indexes_[key].Add(HashOf(text), entry);
        }
    }
}

void PeopleFolder::Forget(uint32_t entry) {
    for (const Key key : {kByUid, kByContact, kByBirthday}) {
        indexes_[key].Remove(HashOf(KeyOf(key, entries_[entry])), entry);
    }
}

std::vector<PeopleFolder::Left> PeopleFolder::NotSaved() {
    std::unordered_set<std::string_view> savedUids;
    std::vector<uint32_t> order;
    for (uint32_t at = 0; at < entries_.size(); ++at) {
        const Entry& entry = entries_[at];
        if (const std::string_view uid = TextsOf(entry).uid; entry.saved && !uid.empty()) {
            savedUids.insert(uid);
        }
        if (!entry.saved && !entry.held && !entry.dropped && OwnedBySource(Unpacked(at))) {
            order.push_back(at);
        }
    }
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        return TextsOf(entries_[a]).fileName < TextsOf(entries_[b]).fileName;
    });
    std::vector<Left> left;
    for (const uint32_t at : order) {
        const Stored stored = Unpacked(at);
        // A copy of a person whose card is still there (cp -a): its card is
        // not gone, whichever of the two the card found.
        const KeepReason reason = ChangedByHand(stored, nullptr)     ? KeepReason::kChangedByHand
                                  : savedUids.count(stored.uid) != 0 ? KeepReason::kCardStillThere
                                                                     : KeepReason::kNone;
        left.push_back({PathOf(at), reason});
    }
    return left;
}

status_t PeopleFolder::Remove(const std::string& path, bool* changed) {
    Stored now;
    const status_t read = Read(path.c_str(), &now);
    const Stored listed = Unpacked(*EntryAt(path));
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
    const Stored stored = Unpacked(*EntryAt(path));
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
    const uint32_t entry = *EntryAt(path);
    const Stored stored = Unpacked(entry);
    Stored target = stored;
    target.uid = uid;
    return Rewrite(entry, stored, target);
}

std::vector<std::string> PeopleFolder::WithoutSource() const {
    std::vector<uint32_t> order;
    for (uint32_t at = 0; at < entries_.size(); ++at) {
        const Entry& entry = entries_[at];
        if (sources_[entry.source].empty() && !entry.saved && !entry.held && !entry.dropped) {
            order.push_back(at);
        }
    }
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        return TextsOf(entries_[a]).fileName < TextsOf(entries_[b]).fileName;
    });
    std::vector<std::string> paths;
    for (const uint32_t at : order) {
        paths.push_back(PathOf(at));
    }
    return paths;
}

status_t PeopleFolder::Claim(const std::string& path, const std::string& uid) {
    const uint32_t entry = *EntryAt(path);
    const Stored stored = Unpacked(entry);
    entries_[entry].saved = true;
    Saved saved = Saved::kUnchanged;
    return Update(entry, {stored.name, stored.email, stored.birthday, uid, stored.anniversary},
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
                    Learn(AddEntry(std::string(record.fileName)), std::move(stored));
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
