/*
 * Carries changed people back into the cards of a synced source, removes cards whose people are
 * gone, and makes cards for people of no source. For a source, StartSource resets what is gathered
 * about it; for each file, ReadFile keeps the text and UIDs, RemovedHere and Take judge its cards,
 * and WriteFile applies the changes Take queued. AddNewCards needs the versions and UIDs of the
 * files read before it, and FinishSource stores the hashes gathered in seen_, so it belongs after
 * them all. state_ holds the hashes of the last sync for all sources, seen_ those of the current
 * one. In a dry run the same decisions are made and told, but no file is changed.
 */
#include "people/store/write_back.h"

#include <algorithm>

#include "diagnostics/diagnostics.h"
#include "people/common/language.h"
#include "people/store/person_file.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "platform/user_folders.h"
#include "scan/people_folder.h"
#include "text/text.h"

namespace quendal {

namespace {

// A card's file is read as the sync reads its sources.
constexpr size_t kMaxCardFileBytes = size_t(64) << 20;
constexpr char kNewCardVersion[] = "4.0";
constexpr char kCardExtension[] = ".vcf";
// A new card is as private as vdirsyncer makes the cards it fetches.
constexpr unsigned kCardMode = 0600;
// Where the cards of the last sync --both are kept, under the state folder.
constexpr char kStateFile[] = "quendal/synced-cards";
constexpr size_t kMaxStateBytes = size_t(64) << 20;
// How many new UIDs are tried for a card whose file name is taken.
constexpr int kUidTries = 3;

// The initialisers go by position, and CardValues has the birthday before the email, while the
// Person built in RemovedHere has the email first. A change to either struct's order must be
// followed here and there.
CardValues ValuesOf(const Person& person) {
    return {person.name, person.birthday, person.email, person.anniversary};
}

// A UUID of version 4 (random), as address books make UIDs.
platform::Result<std::string> NewUid() {
    static const char kHex[] = "0123456789abcdef";
    std::string uid;
    // Four random words of 32 bits give 8 hex digits each, 32 in all, the lowest nibble of each
    // word first. A failed Random() ends the function with its error, so that no partial UID is
    // returned.
    for (int word = 0; word < 4; ++word) {
        platform::Result<uint32> random = platform::CurrentSystem().Random();
        QUENDAL_TRY(random);
        for (int nibble = 0; nibble < 8; ++nibble) {
            uid += kHex[(random.Value() >> (4 * nibble)) & 0xF];
        }
    }
    // Positions count the digits without dashes: 12 and 16 are the first digits of the third and
    // fourth groups once the text is cut into 8-4-4-4-12.
    uid[12] = '4';                            // the version
    // The digit may be a letter too: 'a' - '0' is 49, and 49 % 4 is 1, which gives "9". The
    // remainder is 0 to 3 for each hex digit, so the index stays within 8 to 11.
    uid[16] = kHex[8 + (uid[16] - '0') % 4];  // the variant: 8, 9, a or b
    return uid.substr(0, 8) + "-" + uid.substr(8, 4) + "-" + uid.substr(12, 4) + "-" +
           uid.substr(16, 4) + "-" + uid.substr(20);
}

// The file name of a new card: its UID, as vdirsyncer names the cards it
// fetches, each character that is not a letter, digit, "-", "_", "." or "+"
// as "_", never hidden.
std::string CardFileName(std::string_view uid) {
    // Different UIDs can give one name: "a/b" and "a:b" both become "a_b.vcf". AddNewCards
    // therefore looks for the file itself as well as for the UID.
    std::string name;
    for (const char c : uid.substr(0, kMaxFileNameBytes)) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+';
        name += safe ? c : '_';
    }
    // Only the first character matters for hiding: ".x" becomes "_x.vcf", while later dots stay.
    if (name.starts_with('.')) {
        name[0] = '_';
    }
    return name + kCardExtension;
}

// FNV-1a of the bytes of a card's file, as 16 hex digits: what tells that
// a card is as the last sync left it.
std::string HashOf(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper bits of the hash and make it differ between platforms. The
        // multiplication wraps modulo 2^64, as the hash wants.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // From the top nibble down, leading zeros included, so that the text has 16 digits whatever
    // the value. Hashes are compared as text, so a change of this form would make each stored card
    // look changed.
    for (int shift = 60; shift >= 0; shift -= 4) {
        text += kHex[(hash >> shift) & 0xF];
    }
    return text;
}

// A field of a line of the state file: "%", a tab and a line break as %XX.
std::string StateField(std::string_view text) {
    std::string field;
    for (const char c : text) {
        // The tab and the line break part the fields and lines of the state file, and "%" begins
        // an escape, so none may stand for itself: "a%b" becomes "a%25b", and a tab "%09".
        if (c == '%' || c == '\t' || c == '\n') {
            static const char kHex[] = "0123456789ABCDEF";
            field += {'%', kHex[static_cast<unsigned char>(c) >> 4], kHex[c & 0xF]};
        } else {
            field += c;
        }
    }
    return field;
}

// Takes the capital digits that StateField writes; a small "a" to "f" gives -1, as does any other
// character.
int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A "%" not before two hex digits, which StateField never writes, stays.
std::string FromStateField(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // i + 2 must still be inside the field, so that both digits can be read: "%09" at 0 passes
        // with size 3, "%0" does not. Decoded text is not looked at again, so "%2509" gives "%09"
        // and not a tab.
        if (field[i] == '%' && i + 2 < field.size() && HexValue(field[i + 1]) >= 0 &&
            HexValue(field[i + 2]) >= 0) {
            text += char(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2]));
            i += 2;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::string FieldList(const std::vector<CardField>& fields) {
    std::string list;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Three fields read "a, b and c": nothing before the first, " and " before the last, ", "
        // before those between. With two, the second is the last and gets " and ".
        list += (i == 0 ? "" : i + 1 == fields.size() ? _(" and ") : _(", "));
        list += CardFieldText(fields[i]);
    }
    return list;
}

}  // namespace

// The state file is read once, before the first source, and serves the later ones from memory.
// After a failure stateRead_ stays false, so the next source tries again; the caller must not go
// on with this one, as FinishSource would write a state that was never read over the stored one.
ExitCode CardWriter::StartSource(const std::string& source) {
    source_ = source;
    versions_.clear();
    uids_.clear();
    seen_.clear();
    if (!stateRead_) {
        if (const status_t status = ReadState(); status != B_OK) {
            Say(err_) << Formatted(_("cannot read %s: %s; %s is not synced"),
                                   statePath_.empty() ? kStateFile : statePath_.c_str(),
                                   status_text(status), source.c_str())
                      << "\n";
            return kReported;
        }
        stateRead_ = true;
    }
    return kSuccess;
}

// Each line: the source, the UID and the hash, between tabs.
status_t CardWriter::ReadState() {
    platform::Result<std::string> folder = platform::XdgFolder("XDG_STATE_HOME", ".local/state");
    QUENDAL_TRY(folder);
    // With no state folder there is nowhere to keep the hashes, which is an error, unlike a
    // missing file in a folder that is known. statePath_ is then still empty, and StartSource
    // names kStateFile instead.
    if (folder.Value().empty()) {
        return B_ENTRY_NOT_FOUND;
    }
    statePath_ = folder.Value() + "/" + kStateFile;
    std::string text;
    const status_t read =
        read_regular_file(statePath_.c_str(), kMaxStateBytes, &text, LinkPolicy::kRefuse);
    // A file that is not there is a first run: text stays empty, the loop below does nothing and
    // the state is empty. Any other failure is passed on before state_ is touched.
    if (read != B_OK && read != B_ENTRY_NOT_FOUND) {
        return read;
    }
    for (size_t at = 0; at < text.size();) {
        // A last line without a line break ends at the end of the text, as find then gives npos
        // and min takes the size.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, end - at);
        const size_t first = line.find('\t');
        // Without a first tab, first + 1 wraps from npos to 0 and this search finds none either;
        // the test below then skips the line.
        const size_t second = line.find('\t', first + 1);
        if (first != std::string_view::npos && second != std::string_view::npos) {
            state_[FromStateField(line.substr(0, first))]
                  [FromStateField(line.substr(first + 1, second - first - 1))] =
                      std::string(line.substr(second + 1));
        }
        at = end + 1;
    }
    return B_OK;
}

// Writes the cards of all sources, not just the current one, since the file is replaced whole and
// a source left out would lose its hashes.
status_t CardWriter::WriteState() const {
    std::string text;
    for (const auto& [source, cards] : state_) {
        for (const auto& [uid, hash] : cards) {
            text += StateField(source) + "\t" + StateField(uid) + "\t" + hash + "\n";
        }
    }
    QUENDAL_TRY(create_directory(statePath_.substr(0, statePath_.rfind('/')).c_str(), 0700));
    // Replaced as a card is, so that a kill leaves no temporary that a later
    // run would not take for one.
    platform::FileStat info;
    const status_t seen = BEntry(statePath_.c_str()).GetStat(&info);
    // With no file yet there is no info to hand on, so it is made with kCardMode. Any other
    // failure of GetStat ends the function before something is written.
    if (seen == B_ENTRY_NOT_FOUND) {
        return make_file_with_contents(statePath_.c_str(), kCardMode, text.data(), text.size());
    }
    QUENDAL_TRY(seen);
    return replace_file_contents_of(statePath_.c_str(), info, text.data(), text.size());
}

// A card counts as one whose person was removed here if the last sync recorded its UID for this
// source and the folder no longer finds a person for it. Without that record the card may simply
// be new, and false lets the sync take it. The hash is compared last, so the message about a kept
// card is given only for a person who is really gone.
bool CardWriter::RemovedHere(const Card& card) {
    if (!deleteCards_ || card.uid.empty()) {
        return false;
    }
    const auto synced = state_[source_].find(card.uid);
    const CardValues values = ValuesOfCard(card);
    const Person person{values.name, values.email, values.birthday, card.uid, values.anniversary};
    if (synced == state_[source_].end() || folder_->Finds(person)) {
        return false;
    }
    const auto seen = seen_.find(card.uid);
    // ReadFile enters a hash in seen_ for files of one card only, and removing the file would take
    // the other cards with it. The count is tested first so that the message gives the right
    // reason.
    if (cardsOfFile_ != 1 || seen == seen_.end() || seen->second != synced->second) {
        Say(err_) << Formatted(cardsOfFile_ != 1
                                   ? _("%s: its person was removed here, but the card shares its "
                                       "file with others; the card is kept and its person made "
                                       "again")
                                   : _("%s: its person was removed here, but the card changed "
                                       "since the last sync; the card is kept and its person made "
                                       "again"),
                               file_.c_str())
                  << "\n";
        return false;
    }
    if (!dryRun_) {
        // Not made again: the next run removes the card, still unchanged.
        if (const status_t status = BEntry(file_.c_str()).Remove(); status != B_OK) {
            Say(err_) << Formatted(_("cannot remove %s: %s"), file_.c_str(), status_text(status))
                      << "\n";
            // Returning true keeps the sync from making the person again. The UID in unremoved_
            // makes FinishSource keep the hash, which the next run needs to try the removal again,
            // and return kReported.
            unremoved_.insert(card.uid);
            return true;
        }
    }
    // The card is gone, so its hash must not reach the state file through FinishSource.
    seen_.erase(seen);
    ++removed_;
    out_ << Formatted(dryRun_ ? _("would remove %s, whose person was removed here")
                              : _("removed %s, whose person was removed here"),
                      file_.c_str())
         << "\n";
    return true;
}

// Merges seen_ into the stored hashes of the source and writes the state. The code is taken first
// because unremoved_ is emptied further down. A dry run leaves before state_ changes, since its
// removals and new cards did not happen.
ExitCode CardWriter::FinishSource(bool whole) {
    const ExitCode code = unremoved_.empty() ? kSuccess : kReported;
    if (dryRun_) {
        return code;
    }
    // A card not read this time may still be there, unchanged: it is kept
    // as it was.
    std::map<std::string, std::string>& cards = state_[source_];
    // After a whole read, entries of cards no longer there are dropped. After a partial one they
    // stay, and those read this time are overwritten below.
    if (whole) {
        cards.clear();
    }
    for (const auto& [uid, hash] : seen_) {
        // The person asked for has nothing but the UID. A card without its person is not recorded,
        // as a recorded UID with no person is what RemovedHere takes for a removal; a card that
        // could not be removed is the exception.
        if (folder_->Finds({"", "", std::nullopt, uid}) || unremoved_.count(uid) != 0) {
            cards[uid] = hash;
        }
    }
    unremoved_.clear();
    if (const status_t status = WriteState(); status != B_OK) {
        Say(err_) << Formatted(_("cannot write %s: %s"), statePath_.c_str(), status_text(status))
                  << "\n";
        return kReported;
    }
    return code;
}

// Must come before Take and RemovedHere for the cards of the file, which rely on file_,
// cardsOfFile_ and seen_. The text is kept both as the base of the edits in WriteFile and for
// ReplaceCard to compare with the file on disk.
void CardWriter::ReadFile(const std::string& file, const std::string& text, const CardList& cards) {
    file_ = file;
    text_ = text;
    changes_.clear();
    cardsOfFile_ = cards.cards.size();
    if (cardsOfFile_ == 1 && !cards.cards.front().uid.empty()) {
        seen_[cards.cards.front().uid] = HashOf(text);
    }
    for (const Card& card : cards.cards) {
        if (!card.version.empty()) {
            ++versions_[card.version];
        }
        if (!card.uid.empty()) {
            uids_.insert(card.uid);
        }
    }
}

// Compares three states for each field: the person now, what was last written, and the card. With
// "a" last written, a person at "b" and a card still at "a" is a change to write; a card at "c" is
// a conflict; a card at "b" too is neither, since both sides agree.
bool CardWriter::Take(const std::string& where, const Card& card, const std::string& path) {
    const PeopleFolder::Sides sides = folder_->SidesOf(path);
    // Without values last written there is nothing to tell which side changed, so the function
    // declines before it dereferences sides.written.
    if (!sides.ofSource || !sides.written) {
        return false;
    }
    const CardValues here = ValuesOf(sides.now);
    const CardValues last = ValuesOf(*sides.written);
    const CardValues there = ValuesOfCard(card);
    std::vector<CardField> fields;
    bool changedThere = false;
    for (const CardField field : kCardFields) {
        if (!SameField(here, last, field) && !SameField(here, there, field)) {
            fields.push_back(field);
        }
        changedThere =
            changedThere || (!SameField(there, last, field) && !SameField(there, here, field));
    }
    if (fields.empty()) {
        return false;
    }
    // One changed field in the card is enough, even if it is another than the person's: a new
    // email here and a new name there are reported, not merged. True is returned all the same, so
    // that the caller leaves the person as it is.
    if (changedThere) {
        ReportConflict(where, path, here, there);
        return true;
    }
    changes_.push_back({where, card, path, here, fields});
    return true;
}

// Both values of each that differ, so that the user can choose.
void CardWriter::ReportConflict(const std::string& where, const std::string& path,
                                const CardValues& here, const CardValues& there) {
    std::string differences;
    // Lists each field in which the two sides differ now, including one that only one side
    // changed, because the user has to make them alike in all.
    for (const CardField field : kCardFields) {
        if (!SameField(here, there, field)) {
            differences += (differences.empty() ? "" : _("; ")) +
                           Formatted(_("%s is %s here, %s in the card"), CardFieldText(field),
                                     CardFieldValue(here, field).c_str(),
                                     CardFieldValue(there, field).c_str());
        }
    }
    err_ << where << ": "
         << Formatted(_("%s and its card were both changed since the last sync (%s); nothing "
                        "written: make the two alike, or give the person back what was last "
                        "synced to take the card's, and sync again"),
                      path.c_str(), differences.c_str())
         << "\n";
    // Take has no exit code to return, so WriteFile turns this into kReported and resets it for
    // the next file.
    conflicts_ = true;
}

ExitCode CardWriter::WriteFile() {
    ExitCode code = conflicts_ ? kReported : kSuccess;
    conflicts_ = false;
    // From the last card up, so that the lines of the cards above stay
    // where they were read.
    std::sort(changes_.begin(), changes_.end(),
              [](const Change& a, const Change& b) { return a.card.line > b.card.line; });
    std::string text = text_;
    // Points into changes_, which is already sorted and does not grow until the next file, so the
    // pointers stay valid to the end of the function.
    std::vector<const Change*> edited;
    for (const Change& change : changes_) {
        // Each edit starts from the text the one before it left. A change that fails leaves text
        // as it was, so the other cards of the file are still written.
        CardWrite<std::string> written = EditCard(text, change.card, change.to, change.fields);
        if (!written.Ok()) {
            err_ << change.where << ": "
                 << Formatted(_("the change of %s cannot be written into its card: %s; nothing "
                                "written"),
                              change.path.c_str(), written.GetError().why.c_str())
                 << "\n";
            code = kReported;
            continue;
        }
        text = std::move(written.Value());
        edited.push_back(&change);
    }
    if (edited.empty()) {
        return code;
    }
    bool changed = false;
    if (const status_t status = dryRun_ ? B_OK : ReplaceCard(text, &changed); status != B_OK) {
        Say(err_) << Formatted(_("cannot write %s: %s"), file_.c_str(), status_text(status))
                  << "\n";
        return kReported;
    }
    if (changed) {
        Say(err_) << Formatted(_("%s changed while the sync ran; nothing written into it"),
                               file_.c_str())
                  << "\n";
        return kReported;
    }
    // Back to the order of the file, for the lines told to the user.
    std::reverse(edited.begin(), edited.end());
    // The stored hash must be that of the text just written; with the old one, the next sync would
    // take the card for changed and refuse to remove it.
    if (const auto seen = seen_.find(edited.front()->card.uid); seen != seen_.end()) {
        seen->second = HashOf(text);
    }
    for (const Change* change : edited) {
        ++written_;
        out_ << Formatted(dryRun_ ? _("would write %s of %s into %s") : _("wrote %s of %s into %s"),
                          FieldList(change->fields).c_str(), change->path.c_str(), file_.c_str())
             << "\n";
        code = std::max(code, Record(change->path, change->card.uid));
    }
    return code;
}

// The file is replaced only while it holds what the sync read.
status_t CardWriter::ReplaceCard(const std::string& text, bool* changed) const {
    // The stat comes before the read, and its info goes to the replacement. A file that is missing
    // here is an error, whereas one that replace_file_contents_of no longer finds sets *changed
    // and returns B_OK, so that WriteFile says the file changed during the sync.
    platform::FileStat info;
    QUENDAL_TRY(BEntry(file_.c_str()).GetStat(&info));
    if (info.kind != platform::FileKind::kFile) {
        return B_BAD_TYPE;
    }
    std::string now;
    QUENDAL_TRY(read_regular_file(file_.c_str(), kMaxCardFileBytes, &now, LinkPolicy::kRefuse));
    *changed = now != text_;
    if (*changed) {
        return B_OK;
    }
    const status_t replaced =
        replace_file_contents_of(file_.c_str(), info, text.data(), text.size());
    *changed = replaced == B_ENTRY_NOT_FOUND;
    return *changed ? B_OK : replaced;
}

// The person records its values as written, now that its card holds them.
ExitCode CardWriter::Record(const std::string& path, const std::string& uid) {
    if (dryRun_) {
        return kSuccess;
    }
    if (const status_t status = folder_->Claim(path, uid); status != B_OK) {
        Say(err_) << Formatted(_("cannot write %s: %s"), path.c_str(),
                               PersonWriteFailureText(folder_->Path(), status).c_str())
                  << "\n";
        return kReported;
    }
    return kSuccess;
}

// On a tie max_element gives the first in the map's order, the smaller text: two cards of "3.0"
// and two of "4.0" give "3.0". Cards without a version were not counted.
std::string CardWriter::VersionForNewCards() const {
    const auto most =
        std::max_element(versions_.begin(), versions_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == versions_.end() ? kNewCardVersion : most->first;
}

ExitCode CardWriter::AddNewCards(const std::string& source) {
    if (BDirectory(source.c_str()).InitCheck() != B_OK) {
        Say(err_) << Formatted(_("%s is no folder: no new card is written into it"), source.c_str())
                  << "\n";
        return kReported;
    }
    ExitCode code = kSuccess;
    const std::string version = VersionForNewCards();
    for (const std::string& path : folder_->WithoutSource()) {
        const PeopleFolder::Sides sides = folder_->SidesOf(path);
        std::string uid = sides.now.uid;
        // For a person without a UID this path is never used, as the loop tests for an empty uid
        // first and replaces both.
        std::string card = source + "/" + CardFileName(uid);
        // The person's own UID is kept when neither a card nor a file has it. Otherwise passes 0,
        // 1 and 2 each try a new one, and pass 3 gives up, ending the work for the remaining
        // people too; the failures further down skip one person.
        for (int tries = 0; uid.empty() || uids_.count(uid) != 0 || BEntry(card.c_str()).Exists();
             ++tries) {
            platform::Result<std::string> made = NewUid();
            if (!made.Ok() || tries == kUidTries) {
                Say(err_) << Formatted(_("no card made for %s: no free UID"), path.c_str()) << "\n";
                return kReported;
            }
            uid = made.Value();
            card = source + "/" + CardFileName(uid);
        }
        // Made before GiveUid, so that a person whose values do not fit a card is left untouched.
        CardWrite<std::string> text = NewCard(ValuesOf(sides.now), uid, version);
        if (!text.Ok()) {
            Say(err_) << Formatted(_("no card made for %s: %s"), path.c_str(),
                                   text.GetError().why.c_str())
                      << "\n";
            code = kReported;
            continue;
        }
        if (!dryRun_ && uid != sides.now.uid) {
            if (const status_t status = folder_->GiveUid(path, uid); status != B_OK) {
                Say(err_) << Formatted(_("cannot write %s: %s"), path.c_str(),
                                       PersonWriteFailureText(folder_->Path(), status).c_str())
                          << "\n";
                code = kReported;
                continue;
            }
        }
        if (!dryRun_) {
            const std::string& bytes = text.Value();
            if (const status_t status =
                    make_file_with_contents(card.c_str(), kCardMode, bytes.data(), bytes.size());
                status != B_OK) {
                Say(err_) << Formatted(_("cannot write %s: %s"), card.c_str(), status_text(status))
                          << "\n";
                code = kReported;
                continue;
            }
        }
        // Keeps the UID from a later person of this loop. In a dry run no file is made, so the
        // Exists() test could not catch it.
        uids_.insert(uid);
        seen_[uid] = HashOf(text.Value());
        ++made_;
        // A dry run's UID is not the one the run makes.
        if (dryRun_) {
            out_ << Formatted(_("would make a card in %s of %s"), source.c_str(), path.c_str())
                 << "\n";
        } else {
            out_ << Formatted(_("made %s of %s"), card.c_str(), path.c_str()) << "\n";
        }
        code = std::max(code, Record(path, uid));
    }
    return code;
}

// The counts run over all sources, as StartSource does not reset them, and in a dry run they tell
// what would have been done.
std::string CardWriter::Summary() const {
    // TRANSLATORS: after a sync's counts of Person files, those of the
    // cards it wrote into, made and removed.
    std::string summary =
        Formatted(_("; cards: %s, %s"),
                  Formatted(ngettext("%d written", "%d written", written_), written_).c_str(),
                  Formatted(ngettext("%d made", "%d made", made_), made_).c_str());
    if (deleteCards_) {
        summary += _(", ") + Formatted(ngettext("%d removed", "%d removed", removed_), removed_);
    }
    return summary;
}

}  // namespace quendal
