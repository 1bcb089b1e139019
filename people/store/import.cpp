#include "people/store/import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/text.h"
#include "people/store/person_file.h"
#include "people/store/write_back.h"
#include "people/vcard/vcard.h"
#include "persontype/person_type.h"
#include "platform/storage.h"
#include "scan/people_folder.h"
#include "text/text.h"

namespace quendal {

namespace {

constexpr std::string_view kVCardExtension = ".vcf";

bool HasVCardExtension(std::string_view name) {
    return name.size() > kVCardExtension.size() &&
           EqualsIgnoreCase(name.substr(name.size() - kVCardExtension.size()), kVCardExtension);
}

// Adds the *.vcf files of `folder` to `files`, and with `recursive` those of
// the folders inside it; links to folders are not followed, so no walk can
// go round in a circle.
status_t AddFolderFiles(BDirectory* folder, bool recursive, std::vector<std::string>* files) {
    return for_each_entry(folder, [recursive, files](const BEntry& entry) -> status_t {
        const bool isFolder = entry.IsDirectory();
        if (isFolder && recursive) {
            BDirectory inner(entry.Path());
            return inner.InitCheck() == B_OK ? AddFolderFiles(&inner, recursive, files)
                                             : inner.InitCheck();
        }
        if (!isFolder && HasVCardExtension(entry.Name())) {
            files->push_back(entry.Path());
        }
        return B_OK;
    });
}

// A larger file is no address book export but a device, a log gone wild or
// an attack on the memory.
constexpr size_t kMaxSourceBytes = size_t(64) << 20;

const char* ReadFailure(status_t status) {
    return status == B_BAD_TYPE         ? "not a regular file"
           : status == B_FILE_TOO_LARGE ? "larger than 64 MiB"
                                        : status_text(status);
}

struct Tally {
    int made = 0;
    int updated = 0;
    int unchanged = 0;
    int removed = 0;
};

// Whether every card of a source, a file or a card was read whole and
// taken in (saved, or found unchanged, a twin or left as changed by hand):
// only then may a sync remove the people its source no longer holds.
enum class CardsRead { kWhole, kInPart };

// What two readings give together: whole only when both were.
CardsRead Both(CardsRead a, CardsRead b) {
    return a == CardsRead::kWhole && b == CardsRead::kWhole ? CardsRead::kWhole
                                                            : CardsRead::kInPart;
}

class Importer {
public:
    Importer(const ImportRequest& request, std::ostream& out, std::ostream& err)
        : request_(request), out_(out), err_(err) {}

    ExitCode Run();

private:
    void SyncSource(const std::string& source, PeopleFolder* folder);
    CardsRead ImportSource(const std::string& source, const std::string& path,
                           PeopleFolder* folder);
    CardsRead ImportFile(const std::string& file, PeopleFolder* folder);
    CardsRead ImportCard(const std::string& file, const Card& card, PeopleFolder* folder);
    void ReportTwin(const std::string& earlier, const std::string& later, const Card& card,
                    const std::string& foundBy, const std::string& path);
    void ReportAlike(const std::string& where, const Card& card, const std::string& foundBy,
                     const std::vector<std::string>& alike);
    void RemoveGone(PeopleFolder* folder);
    void Print(Saved saved, const std::string& path);
    void PrintRemoved(const std::string& path);
    void PrintSummary();
    void Raise(ExitCode code) { code_ = std::max(code_, code); }

    const ImportRequest& request_;
    std::ostream& out_;
    std::ostream& err_;
    ExitCode code_ = kSuccess;
    Tally tally_;
    std::map<std::string, std::string> savedBy_;  // the path of a file to the card saved in it
    CardWriter* cards_ = nullptr;
    bool emptyFolderToFill_ = false;  // the source is a folder without cards, for --add-new // with
                                      // --both: the writer into the cards
    int cardsOfSource_ = 0;
};

ExitCode Importer::Run() {
    PeopleFolder folder;
    folder.SetDryRun(request_.dryRun);
    CardWriter cards(&folder, request_.dryRun, request_.deleteCards, out_, err_);
    if (request_.both) {
        cards_ = &cards;
    }
    // A dry run makes nothing, not even the folder: a missing one is empty.
    if (const ExitCode code = FindPeopleFolderToWrite(&folder, err_, !request_.dryRun);
        code != kSuccess) {
        return code;
    }
    std::optional<quendal::platform::FolderLock> lock;
    bool exists = false;
    if (const status_t status = folder.Exists(&exists); status != B_OK) {
        Say(err_) << "cannot read " << folder.Path() << ": " << status_text(status)
                  << "; nothing changed\n";
        return kUsage;
    }
    if (exists) {
        lock.emplace(folder.Path());
        if (lock->InitCheck() != B_OK) {
            Say(err_) << PeopleFolderFailureText(FolderFailure::kLock, folder.Path(),
                                                 lock->InitCheck())
                      << "\n";
            return kUsage;
        }
    }
    std::string failed;
    if (const status_t status = folder.Index(&failed); status != B_OK) {
        Say(err_) << "cannot read " << failed << ": " << status_text(status)
                  << "; nothing changed\n";
        return kUsage;
    }
    std::set<std::string> taken;
    for (const std::string& source : request_.sources) {
        // One file or folder named twice (through a link, with ..) is one
        // source, read once.
        std::string real;
        if (resolve_real_path(source.c_str(), &real) == B_OK && !taken.insert(real).second) {
            continue;
        }
        if (request_.sync) {
            SyncSource(source, &folder);
        } else {
            ImportSource(source, source, &folder);
        }
    }
    if (request_.sync) {
        PrintSummary();
    }
    Raise(DeclareWrittenAnniversary(folder, err_));
    return code_;
}

// A source is named by its real path, so that it is the same source however
// it is reached, and a folder is read through it, so that what is read is
// what is named.
void Importer::SyncSource(const std::string& source, PeopleFolder* folder) {
    std::string real;
    if (const status_t status = resolve_real_path(source.c_str(), &real); status != B_OK) {
        Say(err_) << "cannot tell where " << source << " is: " << status_text(status) << "\n";
        Raise(kUsage);
        return;
    }
    folder->SetSource(real);
    if (cards_ != nullptr) {
        if (const ExitCode code = cards_->StartSource(real); code != kSuccess) {
            Raise(code);
            return;
        }
    }
    const CardsRead read = ImportSource(source, real, folder);
    if (read == CardsRead::kWhole) {
        RemoveGone(folder);
    } else if (!std::exchange(emptyFolderToFill_, false)) {
        Say(err_) << source << ": nothing removed, since not every card of it could be read\n";
    }
    if (cards_ != nullptr && request_.addNew) {
        Raise(cards_->AddNewCards(real));
    }
    if (cards_ != nullptr) {
        Raise(cards_->FinishSource(read == CardsRead::kWhole));
    }
}

// Imports every card of `source`, read at `path`; whole when every one of
// them was, and there was one.
CardsRead Importer::ImportSource(const std::string& source, const std::string& path,
                                 PeopleFolder* folder) {
    std::vector<std::string> files;
    BDirectory directory(path.c_str());
    if (directory.InitCheck() != B_OK) {
        files.push_back(source);
    } else if (const status_t status = AddFolderFiles(&directory, request_.recursive, &files);
               status != B_OK) {
        Say(err_) << "cannot read " << source << ": " << status_text(status) << "\n";
        Raise(kUsage);
        return CardsRead::kInPart;
    } else if (files.empty()) {
        // A folder that is to get its first cards (sync --both --add-new of
        // a new address book) is no fault; it removes nobody all the same.
        emptyFolderToFill_ = request_.addNew;
        if (!emptyFolderToFill_) {
            Say(err_) << "no vCard in " << source << "\n";
            Raise(kReported);
        }
        return CardsRead::kInPart;
    }
    std::sort(files.begin(), files.end());
    cardsOfSource_ = 0;
    CardsRead read = CardsRead::kWhole;
    for (const std::string& file : files) {
        read = Both(ImportFile(file, folder), read);
    }
    return cardsOfSource_ > 0 ? read : CardsRead::kInPart;
}

CardsRead Importer::ImportFile(const std::string& file, PeopleFolder* folder) {
    std::string text;
    if (const status_t status = read_regular_file(file.c_str(), kMaxSourceBytes, &text);
        status != B_OK) {
        Say(err_) << "cannot read " << file << ": " << ReadFailure(status) << "\n";
        Raise(kUsage);
        return CardsRead::kInPart;
    }
    const CardList list = ReadVCards(text);
    if (!list.sawCard) {
        Say(err_) << "no vCard in " << file << "\n";
        Raise(kReported);
        return CardsRead::kInPart;
    }
    for (const auto* told : {&list.reports, &list.notes}) {
        for (const CardReport& report : *told) {
            err_ << file << ":" << report.line << ": " << report.reason << "\n";
        }
    }
    CardsRead read = list.reports.empty() ? CardsRead::kWhole : CardsRead::kInPart;
    if (read != CardsRead::kWhole) {
        Raise(kReported);
    }
    if (cards_ != nullptr) {
        cards_->ReadFile(file, text, list);
    }
    for (const Card& card : list.cards) {
        read = Both(ImportCard(file, card, folder), read);
    }
    if (cards_ != nullptr) {
        Raise(cards_->WriteFile());
    }
    cardsOfSource_ += int(list.cards.size());
    return read;
}

CardsRead Importer::ImportCard(const std::string& file, const Card& card, PeopleFolder* folder) {
    if (cards_ != nullptr && cards_->RemovedHere(card)) {
        return CardsRead::kWhole;
    }
    const std::string where = file + ":" + std::to_string(card.line);
    WarnOfOddEmail(where, card.email, err_);
    const auto given = [](const std::string& date) {
        return date.empty() ? std::nullopt : std::optional(date);
    };
    const Person person{card.name, card.email, given(card.birthday), card.uid,
                        given(card.anniversary)};
    Saved saved = Saved::kMade;
    std::string path;
    if (const status_t status = folder->Save(person, &saved, &path); status != B_OK) {
        err_ << where << ": cannot write the Person file of " << Printable(card.name) << ": "
             << PersonWriteFailureText(folder->Path(), status) << "\n";
        Raise(kReported);
        return CardsRead::kInPart;
    }
    if (saved == Saved::kTwin) {
        ReportTwin(savedBy_[path], where, card, folder->FoundBy(), path);
        Raise(kReported);
        return CardsRead::kWhole;
    }
    if (saved == Saved::kAlike) {
        ReportAlike(where, card, folder->FoundBy(), folder->Alike());
        Raise(kReported);
        return CardsRead::kWhole;
    }
    savedBy_.try_emplace(path, where);
    if (saved == Saved::kHandChanged && cards_ != nullptr && cards_->Take(where, card, path)) {
        return CardsRead::kWhole;
    }
    if (saved == Saved::kHandChanged) {
        err_ << where << ": " << path
             << " was changed by hand since it was last imported or synced; left as it is\n";
        return CardsRead::kWhole;
    }
    Print(saved, path);
    return CardsRead::kWhole;
}

// Two cards of one run that are one person: both places, so that the user
// can tell which card the file holds (the first).
void Importer::ReportTwin(const std::string& earlier, const std::string& later, const Card& card,
                          const std::string& foundBy, const std::string& path) {
    err_ << later << ": the same person as " << earlier << " (same "
         << (foundBy == "UID" ? "UID " + Printable(card.uid) : foundBy) << "), left out: " << path
         << " holds the first\n";
}

// Which of them is the card's person is the user's to say: each is named.
void Importer::ReportAlike(const std::string& where, const Card& card, const std::string& foundBy,
                           const std::vector<std::string>& alike) {
    err_ << where << ": " << Printable(card.name) << " may be any of " << alike.size()
         << " people of the same " << foundBy << ":";
    for (const std::string& path : alike) {
        err_ << " " << path;
    }
    err_ << "; left out, none of them changed\n";
}

void Importer::RemoveGone(PeopleFolder* folder) {
    for (const auto& [path, reason] : folder->NotSaved()) {
        if (reason == PeopleFolder::KeepReason::kChangedByHand) {
            Say(err_) << path
                      << " was changed by hand since it was synced; its card is gone, it is kept\n";
            continue;
        }
        if (reason == PeopleFolder::KeepReason::kCardStillThere) {
            Say(err_) << path
                      << " holds the UID of a card that another Person file holds; it is kept\n";
            continue;
        }
        bool changed = false;
        if (const status_t status = folder->Remove(path, &changed); status != B_OK) {
            Say(err_) << "cannot remove " << path << ": " << status_text(status) << "\n";
            Raise(kReported);
            continue;
        }
        if (changed) {
            Say(err_) << path << " changed while the sync ran; it is kept\n";
            continue;
        }
        PrintRemoved(path);
    }
}

void Importer::Print(Saved saved, const std::string& path) {
    if (!request_.sync) {
        const char* word = saved == Saved::kMade      ? "made"
                           : saved == Saved::kUpdated ? "updated"
                                                      : "unchanged";
        out_ << word << " " << path << "\n";
        return;
    }
    if (saved == Saved::kUnchanged) {
        ++tally_.unchanged;
        return;
    }
    const bool made = saved == Saved::kMade;
    ++(made ? tally_.made : tally_.updated);
    if (request_.dryRun) {
        out_ << (made ? "would make " : "would update ") << path << "\n";
    } else {
        out_ << (made ? "made " : "updated ") << path << "\n";
    }
}

void Importer::PrintRemoved(const std::string& path) {
    ++tally_.removed;
    out_ << (request_.dryRun ? "would remove " : "removed ") << path << "\n";
}

void Importer::PrintSummary() {
    out_ << (request_.dryRun ? "would sync: " : "synced: ") << tally_.made << " made, "
         << tally_.updated << " updated, " << tally_.removed << " removed, " << tally_.unchanged
         << " unchanged" << (cards_ != nullptr ? cards_->Summary() : "") << "\n";
}

}  // namespace

ExitCode DeclareWrittenAnniversary(const PeopleFolder& folder, std::ostream& err) {
    if (!folder.WroteAnniversary()) {
        return kSuccess;
    }
    if (const status_t status = DeclareAnniversary(); status != B_OK) {
        Say(err) << "cannot declare the anniversary in the Person type (the file manager does "
                    "not show it): "
                 << status_text(status) << "\n";
        return kReported;
    }
    return kSuccess;
}

ExitCode FindPeopleFolderToWrite(PeopleFolder* folder, std::ostream& err, bool make) {
    const status_t status = folder->Open(make);
    if (status != B_OK) {
        Say(err) << PeopleFolderFailureText(FolderFailure::kMake, folder->Path(), status) << "\n";
        return kUsage;
    }
    return kSuccess;
}

ExitCode ImportPeople(const ImportRequest& request, std::ostream& out, std::ostream& err) {
    return Importer(request, out, err).Run();
}

}  // namespace quendal
