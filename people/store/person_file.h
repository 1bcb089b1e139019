// Person files in the user's people folder: one file per person, the
// person's data in string attributes as the desktop's people application
// writes them (the text and its NUL, type B_STRING_TYPE).
//
// How the folder is kept sound:
// - A new Person file is made whole or not at all: every attribute is
//   written to an unnamed file in the folder, which gets its name only then
//   (make_file_with_attributes), so a killed or failed run leaves no
//   half-made person; its name is never one that is taken.
// - A changed person is a new file too, carrying all of the old one (its
//   content, mode, owner and every attribute as stored), renamed over it
//   (replace_file_attributes): a kill leaves the old person or the new,
//   and a reader through one open file sees one of them whole.
// - The hidden files that killed runs leave without unnamed files are
//   removed by the next Index.
// - Every value is read back whole, whatever its length.
// - The folder is read once, before anything is written; a Person file that
//   cannot be read stops the caller before it changes anything, since a
//   person it did not see would become a twin or go unremoved.
// - One UID is one person, whoever made its file: import, sync or any
//   source. A card without one, or of a UID no file holds, is the one file
//   of its name and e-mail, else of its name and birthday (Save); a guess
//   between several is never made. A card found by its UID is the truth for its file: an update
//   writes the card's whole state, and an attribute the card no longer has
//   is removed.
// - What import and sync last wrote of the name, birthday and e-mail is kept
//   in kWrittenAttr. A sync leaves a file alone whose values differ from it
//   (someone changed it by hand, or copied it into another person), unless
//   the value is the card's own (a killed update wrote it).
// - A sync removes only a file it can prove is its source's, not changed by
//   hand and of a card that is gone (not a copy of a file whose card a Save
//   found), and just before the unlink checks that the path still names the
//   very file it read, with the same source, UID and written values.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "people/store/entry_index.h"
#include "platform/storage.h"
#include "scan/scan.h"

namespace quendal {

struct Person {
    std::string name;
    std::string email;                    // not written when empty
    std::optional<std::string> birthday;  // written as given, even when empty
    std::string uid;                      // the card's UID; not written when empty
    std::optional<std::string> anniversary =
        std::nullopt;  // as the birthday; not written when none
};

// The longest Person file name made, numbered suffix included.
constexpr size_t kMaxFileNameBytes = 200;

// A file name for `name` that stays inside the folder: "/" and control bytes
// (NUL among them) become "_", a leading "." becomes "_", blanks around it go,
// an empty name becomes "Unnamed", and it is cut to kMaxFileNameBytes without
// splitting a UTF-8 character.
std::string PersonFileName(std::string_view name);

// The value of kWrittenAttr for these values: each as its length in
// decimal, ":" and its bytes, the birthday "-" when there is none, and the
// anniversary after them only when there is one (so that the records of
// earlier versions, which wrote none, read as written without one).
std::string WrittenRecord(std::string_view name, const std::optional<std::string>& birthday,
                          std::string_view email,
                          const std::optional<std::string>& anniversary = std::nullopt);

enum class Saved {
    kMade,
    kUpdated,
    kUnchanged,
    kTwin,         // the person of a card this run saved already: left as it was
    kHandChanged,  // sync: changed by hand since it was written, left alone
    kAlike,        // several files may be the card's person: none is changed (Alike)
};

class PeopleFolder {
public:
    // Finds ~/people, making it when missing unless `make` is false.
    status_t Open(bool make = true);
    const char* Path() const { return folder_.Path(); }
    // Whether the folder is there (always after Open with make); a failure
    // to tell is no answer.
    status_t Exists(bool* exists) const;

    // A new Person file, named after the person with " (2)", " (3)" ...
    // added when the name is taken; *path gets its path.
    status_t Make(const Person& person, std::string* path);

    // Reads every Person file of the folder once; before the first Save.
    // On failure, *failed names the entry that could not be read and the
    // folder must not be changed. Leftovers of a killed Make are removed
    // (but not in a dry run).
    status_t Index(std::string* failed);

    // Finds the person's file and brings it up to date, or makes one when
    // there is none. A person with a UID is the file of that UID. Else (a
    // person without a UID, or of a UID no file holds) it is the file of the
    // same name and e-mail (the e-mail's case aside), or, when there is
    // none, of the same name and birthday, when exactly one such file may be
    // the person's: not one of another UID, and in a sync one of the
    // source's files, of a source no longer there (which a moved folder
    // leaves), or, for a person with a UID, one without a UID and a source
    // (imported, added or made by hand), which the source then takes over.
    // Several such files are kAlike: none is changed, and a sync removes
    // none of them. A file found by its UID, or in a sync, gets the person's
    // whole state; a file found only by its name on import gets the
    // birthday and the e-mail when given, and the UID.
    // `note` is the caller's, kept with the file the Save found or made.
    status_t Save(const Person& person, Saved* saved, std::string* path, uint64_t note = 0);
    // After a Save that found a file: what found it ("UID", "name and
    // e-mail" or "name and birthday"); after one that gave kAlike, the files
    // it found; after kTwin, the note of the Save that found the file first.
    const char* FoundBy() const { return foundBy_; }
    uint64_t TwinNote() const { return twinNote_; }
    const std::vector<std::string>& Alike() const { return alike_; }

    // Before the Saves of one source: the real path of the source synced;
    // the files made or found record it, taking a file over from another
    // source or an import. Empty for an import.
    void SetSource(const std::string& source) { source_ = source; }
    // Save and Remove say what they would do and change nothing.
    void SetDryRun(bool dryRun) { dryRun_ = dryRun; }
    // Whether a Make or Save of this folder wrote an anniversary.
    bool WroteAnniversary() const { return wroteAnniversary_; }
    // A new person a Save finds no file for is then only reserved (given
    // its name, found by later Saves), and made with the others reserved by
    // MakeReserved, which one sync of the disk makes durable all at once;
    // the caller tells no one of them before. Not in a dry run.
    void SetBatched(bool batched) { batched_ = batched; }
    size_t Reserved() const { return reserved_.size(); }
    // What became of a reserved person: the note of its Save, its name and
    // its file's path (another than reserved when a file took that name
    // meanwhile), B_OK or why it was not made.
    struct Made {
        std::string path;
        std::string name;
        uint64_t note = 0;
        status_t status = B_OK;
    };
    // Makes the files of every reserved person, in the order reserved.
    std::vector<Made> MakeReserved();

    // Why a file that no Save found is left alone, with a note.
    enum class KeepReason {
        kNone,            // its card is gone: to be removed
        kChangedByHand,   // its values differ from those last written
        kCardStillThere,  // a copy: another file of its UID was saved
    };
    struct Left {
        std::string path;
        KeepReason reason = KeepReason::kNone;
    };
    // The files of the source that no Save of this run found, in name order.
    std::vector<Left> NotSaved();
    // Removes a file NotSaved gave; *changed (and nothing removed) when the
    // path no longer names the file as it was read.
    status_t Remove(const std::string& path, bool* changed);

    // What a file of the index holds and what an import or sync last wrote
    // of it (nothing when none did), and whether it is of this run's source:
    // what a change made here and written back into its card starts from.
    struct Sides {
        Person now;
        std::optional<Person> written;  // its name, birthday and e-mail
        bool ofSource = false;
    };
    Sides SidesOf(const std::string& path);
    // Whether a Save of `person` would find a file (not make one).
    bool Finds(const Person& person) { return !Find(person).empty(); }
    // The people of no source that no Save of this run found, in name order.
    std::vector<std::string> WithoutSource() const;
    // Takes the file at `path` for this run's source with the UID `uid`,
    // its values as it holds them recorded as written: once they are in
    // its card. The file is written whole, as Save writes it.
    status_t Claim(const std::string& path, const std::string& uid);
    // Gives the file at `path` the UID `uid`, and nothing else: a new card's
    // UID, kept before the card is made, so that a run killed before the
    // card is whole makes the same card next time.
    status_t GiveUid(const std::string& path, const std::string& uid);

private:
    // What a Person file holds of what Save writes.
    struct Stored {
        std::string name;
        std::string email;
        std::optional<std::string> birthday;
        std::string uid;
        std::string source;
        std::optional<std::string> written;  // kWrittenAttr
        std::optional<std::string> anniversary;
        uint64_t device = 0;
        uint64_t inode = 0;
    };

    // One Person file of the folder, as read or as written since.
    struct Entry {
        // Its file's name and the texts of its Stored, in one block (Pack):
        // one allocation a person where seven strings took some 500 bytes.
        std::string packed;
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t note = 0;     // the note of the Save that first found or made it
        uint32_t learned = 0;  // when Learn last took it in: the earlier first
        uint32_t source = 0;   // its source's place in sources_
        bool saved = false;    // found or made by a Save of this run
        bool held = false;     // one of an Alike
        bool dropped = false;  // reserved, then not made: no file
    };
    // The texts of an entry, as views of its block.
    struct Texts {
        std::string_view fileName;
        std::string_view name;
        std::string_view email;
        std::string_view uid;
        std::optional<std::string_view> birthday;
        std::optional<std::string_view> anniversary;
        std::optional<std::string_view> written;
        bool writtenAsValues = false;  // written is the WrittenRecord of the values
    };
    static Texts TextsOf(const Entry& entry);
    void Pack(uint32_t entry, std::string_view fileName, const Stored& stored);
    Stored Unpacked(uint32_t entry) const;
    // What the files are found by; each index maps a key's hash to the
    // entries of that hash, and the key itself decides among them, so that
    // no index holds a copy of a path or of a value.
    enum Key : size_t { kByUid, kByContact, kByBirthday, kByFileName, kKeys };
    static std::string KeyOf(Key key, const Entry& entry);
    // The entries of `key`'s `text`, the earliest learned first.
    std::vector<uint32_t> EntriesOf(Key key, std::string_view text) const;
    std::optional<uint32_t> EntryAt(const std::string& path) const;
    std::string PathOf(uint32_t entry) const;
    uint32_t AddEntry(std::string fileName);

    static status_t StoredOf(const PersonRecord& record, Stored* stored);
    status_t Read(const char* path, Stored* stored) const;
    void Learn(uint32_t entry, Stored stored);
    void Forget(uint32_t entry);
    std::vector<uint32_t> Find(const Person& person);
    bool MayBe(const Stored& stored, const Person& person);
    // A stored source resolved once: its real path, or why there is none.
    struct RealSource {
        status_t status = B_OK;
        std::string path;
    };
    const RealSource& RealSourceOf(const std::string& source);
    bool OwnedBySource(const Stored& stored);
    bool OfAGoneSource(const Stored& stored);
    // Whether a value differs from what was last written there and is not
    // the card's either (`card`: what Save would write; null for none).
    static bool ChangedByHand(const Stored& stored, const Stored* card);
    status_t Update(uint32_t entry, const Person& person, Saved* saved);
    // Writes `target` over what the entry's file holds, `stored`.
    status_t Rewrite(uint32_t entry, const Stored& stored, const Stored& target);
    // What turns the attributes of `from` into those of `to`: the values to
    // set (views of `to`'s texts, which must outlive them) and the
    // attributes to remove.
    struct AttributeChanges {
        std::vector<new_attribute> set;
        std::vector<const char*> removed;
        bool None() const { return set.empty() && removed.empty(); }
    };
    static AttributeChanges ChangesBetween(const Stored& from, const Stored& to);
    status_t MakeFile(const std::string& fileName, const Person& person, std::string* path);
    Stored MadeOf(const Person& person) const;
    static std::vector<new_attribute> AttributesOf(const Stored& made);
    status_t TakeName(const Person& person,
                      const std::function<status_t(const std::string&)>& take);
    status_t Reserve(const Person& person, std::string* path);
    void Drop(uint32_t entry);
    bool IsFree(const std::string& path, const std::string& fileName) const;
    Stored Target(const Stored& stored, const Person& person, bool whole) const;

    BPath folder_;
    std::string source_;
    bool dryRun_ = false;
    bool wroteAnniversary_ = false;
    bool batched_ = false;
    std::vector<uint32_t> reserved_;  // the entries reserved, not yet made
    bool indexed_ = false;            // by an import or sync, not by add
    std::deque<Entry> entries_;       // in the order read, then made
    // The sources entries record, each once: a folder's people share one.
    std::vector<std::string> sources_;
    std::unordered_map<std::string, uint32_t> sourceNumbers_;
    std::array<EntryIndex, kKeys> indexes_;
    uint32_t learned_ = 0;
    std::map<std::string, RealSource> realSources_;    // a stored source resolved
    std::unordered_map<std::string, int> nextNumber_;  // file name to the next suffix to try
    uint64_t note_ = 0;                                // the note of the Save under way
    std::vector<std::string> alike_;
    const char* foundBy_ = "";
    uint64_t twinNote_ = 0;
};

}  // namespace quendal
