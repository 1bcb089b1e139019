#include "people/store/import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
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
    return status == B_BAD_TYPE         ? _("not a regular file")
           : status == B_FILE_TOO_LARGE ? _("larger than 64 MiB")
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
        Say(err_) << Formatted(_("cannot read %s: %s; nothing changed"), folder.Path(),
                               status_text(status))
                  << "\n";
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
        Say(err_) << Formatted(_("cannot read %s: %s; nothing changed"), failed.c_str(),
                               status_text(status))
                  << "\n";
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
        Say(err_) << Formatted(_("cannot tell where %s is: %s"), source.c_str(),
                               status_text(status))
                  << "\n";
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
        Say(err_) << Formatted(_("%s: nothing removed, since not every card of it could be read"),
                               source.c_str())
                  << "\n";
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
        Say(err_) << Formatted(_("cannot read %s: %s"), source.c_str(), status_text(status))
                  << "\n";
        Raise(kUsage);
        return CardsRead::kInPart;
    } else if (files.empty()) {
        // A folder that is to get its first cards (sync --both --add-new of
        // a new address book) is no fault; it removes nobody all the same.
        emptyFolderToFill_ = request_.addNew;
        if (!emptyFolderToFill_) {
            Say(err_) << Formatted(_("no vCard in %s"), source.c_str()) << "\n";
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
        Say(err_) << Formatted(_("cannot read %s: %s"), file.c_str(), ReadFailure(status)) << "\n";
        Raise(kUsage);
        return CardsRead::kInPart;
    }
    const CardList list = ReadVCards(text);
    if (!list.sawCard) {
        Say(err_) << Formatted(_("no vCard in %s"), file.c_str()) << "\n";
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
        err_ << where << ": "
             << Formatted(_("cannot write the Person file of %s: %s"), Printable(card.name).c_str(),
                          PersonWriteFailureText(folder->Path(), status).c_str())
             << "\n";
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
        err_ << where << ": "
             << Formatted(_("%s was changed by hand since it was last imported or synced; left "
                            "as it is"),
                          path.c_str())
             << "\n";
        return CardsRead::kWhole;
    }
    Print(saved, path);
    return CardsRead::kWhole;
}

// Two cards of one run that are one person: both places, so that the user
// can tell which card the file holds (the first).
void Importer::ReportTwin(const std::string& earlier, const std::string& later, const Card& card,
                          const std::string& foundBy, const std::string& path) {
    const std::string same = foundBy == "UID" ? Formatted(_("UID %s"), Printable(card.uid).c_str())
                                              : std::string(_(foundBy.c_str()));
    err_ << later << ": "
         << Formatted(_("the same person as %s (same %s), left out: %s holds the first"),
                      earlier.c_str(), same.c_str(), path.c_str())
         << "\n";
}

// Which of them is the card's person is the user's to say: each is named.
void Importer::ReportAlike(const std::string& where, const Card& card, const std::string& foundBy,
                           const std::vector<std::string>& alike) {
    const auto count = static_cast<unsigned long>(alike.size());
    err_ << where << ": "
         << Formatted(ngettext("%s may be any of %lu person of the same %s:",
                               "%s may be any of %lu people of the same %s:", count),
                      Printable(card.name).c_str(), count, _(foundBy.c_str()));
    for (const std::string& path : alike) {
        err_ << " " << path;
    }
    err_ << _("; left out, none of them changed") << "\n";
}

void Importer::RemoveGone(PeopleFolder* folder) {
    for (const auto& [path, reason] : folder->NotSaved()) {
        if (reason == PeopleFolder::KeepReason::kChangedByHand) {
            Say(err_) << Formatted(_("%s was changed by hand since it was synced; its card is "
                                     "gone, it is kept"),
                                   path.c_str())
                      << "\n";
            continue;
        }
        if (reason == PeopleFolder::KeepReason::kCardStillThere) {
            Say(err_) << Formatted(_("%s holds the UID of a card that another Person file holds; "
                                     "it is kept"),
                                   path.c_str())
                      << "\n";
            continue;
        }
        bool changed = false;
        if (const status_t status = folder->Remove(path, &changed); status != B_OK) {
            Say(err_) << Formatted(_("cannot remove %s: %s"), path.c_str(), status_text(status))
                      << "\n";
            Raise(kReported);
            continue;
        }
        if (changed) {
            Say(err_) << Formatted(_("%s changed while the sync ran; it is kept"), path.c_str())
                      << "\n";
            continue;
        }
        PrintRemoved(path);
    }
}

void Importer::Print(Saved saved, const std::string& path) {
    if (!request_.sync) {
        const char* line = saved == Saved::kMade      ? _("made %s")
                           : saved == Saved::kUpdated ? _("updated %s")
                                                      : _("unchanged %s");
        out_ << Formatted(line, path.c_str()) << "\n";
        return;
    }
    if (saved == Saved::kUnchanged) {
        ++tally_.unchanged;
        return;
    }
    const bool made = saved == Saved::kMade;
    ++(made ? tally_.made : tally_.updated);
    if (request_.dryRun) {
        out_ << Formatted(made ? _("would make %s") : _("would update %s"), path.c_str()) << "\n";
    } else {
        out_ << Formatted(made ? _("made %s") : _("updated %s"), path.c_str()) << "\n";
    }
}

void Importer::PrintRemoved(const std::string& path) {
    ++tally_.removed;
    out_ << Formatted(request_.dryRun ? _("would remove %s") : _("removed %s"), path.c_str())
         << "\n";
}

void Importer::PrintSummary() {
    const char* summary =
        // TRANSLATORS: the counts of Person files a sync made, updated,
        // removed and left unchanged.
        request_.dryRun ? _("would sync: %s, %s, %s, %s") : _("synced: %s, %s, %s, %s");
    out_ << Formatted(
                summary,
                Formatted(ngettext("%d made", "%d made", tally_.made), tally_.made).c_str(),
                Formatted(ngettext("%d updated", "%d updated", tally_.updated), tally_.updated)
                    .c_str(),
                Formatted(ngettext("%d removed", "%d removed", tally_.removed), tally_.removed)
                    .c_str(),
                Formatted(ngettext("%d unchanged", "%d unchanged", tally_.unchanged),
                          tally_.unchanged)
                    .c_str())
         << (cards_ != nullptr ? cards_->Summary() : "") << "\n";
}

}  // namespace

ExitCode DeclareWrittenAnniversary(const PeopleFolder& folder, std::ostream& err) {
    if (!folder.WroteAnniversary()) {
        return kSuccess;
    }
    if (const status_t status = DeclareAnniversary(); status != B_OK) {
        Say(err) << Formatted(_("cannot declare the anniversary in the Person type (the file "
                                "manager does not show it): %s"),
                              status_text(status))
                 << "\n";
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
