#include "people/store/write_back.h"

#include <algorithm>

#include "diagnostics/diagnostics.h"
#include "people/store/person_file.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "scan/people_folder.h"

namespace quendal {

namespace {

// A card's file is read as the sync reads its sources.
constexpr size_t kMaxCardFileBytes = size_t(64) << 20;
constexpr char kNewCardVersion[] = "4.0";
constexpr char kCardExtension[] = ".vcf";
// A new card is as private as vdirsyncer makes the cards it fetches.
constexpr unsigned kCardMode = 0600;
// How many new UIDs are tried for a card whose file name is taken.
constexpr int kUidTries = 3;

CardValues ValuesOf(const Person& person) {
    return {person.name, person.birthday, person.email};
}

// A UUID of version 4 (random), as address books make UIDs.
platform::Result<std::string> NewUid() {
    static const char kHex[] = "0123456789abcdef";
    std::string uid;
    for (int word = 0; word < 4; ++word) {
        platform::Result<uint32> random = platform::CurrentSystem().Random();
        QUENDAL_TRY(random);
        for (int nibble = 0; nibble < 8; ++nibble) {
            uid += kHex[(random.Value() >> (4 * nibble)) & 0xF];
        }
    }
    uid[12] = '4';                            // the version
    uid[16] = kHex[8 + (uid[16] - '0') % 4];  // the variant: 8, 9, a or b
    return uid.substr(0, 8) + "-" + uid.substr(8, 4) + "-" + uid.substr(12, 4) + "-" +
           uid.substr(16, 4) + "-" + uid.substr(20);
}

// The file name of a new card: its UID, as vdirsyncer names the cards it
// fetches, each character that is not a letter, digit, "-", "_", "." or "+"
// as "_", never hidden.
std::string CardFileName(std::string_view uid) {
    std::string name;
    for (const char c : uid.substr(0, kMaxFileNameBytes)) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+';
        name += safe ? c : '_';
    }
    if (name.starts_with('.')) {
        name[0] = '_';
    }
    return name + kCardExtension;
}

std::string FieldList(const std::vector<CardField>& fields) {
    std::string list;
    for (size_t i = 0; i < fields.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ");
        list += CardFieldText(fields[i]);
    }
    return list;
}

}  // namespace

void CardWriter::StartSource() {
    versions_.clear();
    uids_.clear();
}

void CardWriter::ReadFile(const std::string& file, const std::string& text, const CardList& cards) {
    file_ = file;
    text_ = text;
    changes_.clear();
    for (const Card& card : cards.cards) {
        if (const std::string version = CardVersion(text, card.line); !version.empty()) {
            ++versions_[version];
        }
        if (!card.uid.empty()) {
            uids_.insert(card.uid);
        }
    }
}

bool CardWriter::Take(const std::string& where, const Card& card, const std::string& path) {
    const PeopleFolder::Sides sides = folder_->SidesOf(path);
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
    err_ << where << ": " << path << " and its card were both changed since the last sync (";
    const char* between = "";
    for (const CardField field : kCardFields) {
        if (!SameField(here, there, field)) {
            err_ << between << CardFieldText(field) << " is " << CardFieldValue(here, field)
                 << " here, " << CardFieldValue(there, field) << " in the card";
            between = "; ";
        }
    }
    err_ << "); nothing written: make the two alike, or give the person back what was last "
            "synced to take the card's, and sync again\n";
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
    std::vector<const Change*> edited;
    for (const Change& change : changes_) {
        CardWrite<std::string> written = EditCard(text, change.card, change.to, change.fields);
        if (!written.Ok()) {
            err_ << change.where << ": the change of " << change.path
                 << " cannot be written into its card: " << written.GetError().why
                 << "; nothing written\n";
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
        Say(err_) << "cannot write " << file_ << ": " << status_text(status) << "\n";
        return kReported;
    }
    if (changed) {
        Say(err_) << file_ << " changed while the sync ran; nothing written into it\n";
        return kReported;
    }
    std::reverse(edited.begin(), edited.end());
    for (const Change* change : edited) {
        ++written_;
        out_ << (dryRun_ ? "would write " : "wrote ") << FieldList(change->fields) << " of "
             << change->path << " into " << file_ << "\n";
        code = std::max(code, Record(change->path, change->card.uid));
    }
    return code;
}

// The file is replaced only while it holds what the sync read.
status_t CardWriter::ReplaceCard(const std::string& text, bool* changed) const {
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
        Say(err_) << "cannot write " << path << ": "
                  << PersonWriteFailureText(folder_->Path(), status) << "\n";
        return kReported;
    }
    return kSuccess;
}

std::string CardWriter::VersionForNewCards() const {
    const auto most =
        std::max_element(versions_.begin(), versions_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == versions_.end() ? kNewCardVersion : most->first;
}

ExitCode CardWriter::AddNewCards(const std::string& source) {
    if (BDirectory(source.c_str()).InitCheck() != B_OK) {
        Say(err_) << source << " is no folder: no new card is written into it\n";
        return kReported;
    }
    ExitCode code = kSuccess;
    const std::string version = VersionForNewCards();
    for (const std::string& path : folder_->WithoutSource()) {
        const PeopleFolder::Sides sides = folder_->SidesOf(path);
        std::string uid = sides.now.uid;
        std::string card = source + "/" + CardFileName(uid);
        for (int tries = 0; uid.empty() || uids_.count(uid) != 0 || BEntry(card.c_str()).Exists();
             ++tries) {
            platform::Result<std::string> made = NewUid();
            if (!made.Ok() || tries == kUidTries) {
                Say(err_) << "no card made for " << path << ": no free UID\n";
                return kReported;
            }
            uid = made.Value();
            card = source + "/" + CardFileName(uid);
        }
        CardWrite<std::string> text = NewCard(ValuesOf(sides.now), uid, version);
        if (!text.Ok()) {
            Say(err_) << "no card made for " << path << ": " << text.GetError().why << "\n";
            code = kReported;
            continue;
        }
        if (!dryRun_ && uid != sides.now.uid) {
            if (const status_t status = folder_->GiveUid(path, uid); status != B_OK) {
                Say(err_) << "cannot write " << path << ": "
                          << PersonWriteFailureText(folder_->Path(), status) << "\n";
                code = kReported;
                continue;
            }
        }
        if (!dryRun_) {
            const std::string& bytes = text.Value();
            if (const status_t status =
                    make_file_with_contents(card.c_str(), kCardMode, bytes.data(), bytes.size());
                status != B_OK) {
                Say(err_) << "cannot write " << card << ": " << status_text(status) << "\n";
                code = kReported;
                continue;
            }
        }
        uids_.insert(uid);
        ++made_;
        // A dry run's UID is not the one the run makes.
        if (dryRun_) {
            out_ << "would make a card in " << source << " of " << path << "\n";
        } else {
            out_ << "made " << card << " of " << path << "\n";
        }
        code = std::max(code, Record(path, uid));
    }
    return code;
}

std::string CardWriter::Summary() const {
    return ", " + std::to_string(written_) + (written_ == 1 ? " card" : " cards") + " written, " +
           std::to_string(made_) + " made";
}

}  // namespace quendal
