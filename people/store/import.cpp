#include "people/store/import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/common/language.h"
#include "people/common/text.h"
#include "people/store/card_reads.h"
#include "people/store/person_file.h"
#include "people/store/progress_line.h"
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
// go round in a circle. Without `recursive`, a folder of such a name is
// added too, for the card reads to pass over (they look at each name on
// their threads).
status_t AddFolderFiles(BDirectory* folder, bool recursive, std::vector<std::string>* files) {
    return for_each_entry(folder, [recursive, files](const BEntry& entry) -> status_t {
        const bool isFolder = recursive && entry.IsDirectory();
        if (isFolder) {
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

// The new people made at once: enough that one sync of the disk serves
// many (bench_write_floor, 10,000 people, warm, ext4, synced before their
// names as here: batches of 256 426 ms, 512 445 ms, against 3.8 s with two
// syncs each), few enough that each is told soon after its card is read.
constexpr size_t kMostReserved = 256;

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
        : request_(request), out_(out), err_(err), progress_(out, err, request.progress) {}

    ExitCode Run();

private:
    void SyncSource(const std::string& source, PeopleFolder* folder);
    CardsRead ImportSource(const std::string& source, const std::string& path,
                           PeopleFolder* folder);
    CardsRead ImportFile(size_t file, const CardFile& read, PeopleFolder* folder);
    CardsRead ImportCard(size_t file, const Card& card, PeopleFolder* folder);
    std::string WhereOf(uint64_t note) const;
    void ReportTwin(const std::string& earlier, const std::string& later, const Card& card,
                    const std::string& foundBy, const std::string& path);
    void ReportAlike(const std::string& where, const Card& card, const std::string& foundBy,
                     const std::vector<std::string>& alike);
    void RemoveGone(PeopleFolder* folder);
    void Print(Saved saved, const std::string& path);
    void PrintRemoved(const std::string& path);
    void PrintSummary();
    void Raise(ExitCode code) { code_ = std::max(code_, code); }
    // Makes the people reserved so far and tells of each, before anything
    // else is told, so that every line comes in the order of the cards.
    void MakeReserved();
    std::ostream& Out() {
        MakeReserved();
        progress_.Clear();
        return out_;
    }
    std::ostream& Err() {
        MakeReserved();
        progress_.Clear();
        return err_;
    }

    const ImportRequest& request_;
    std::ostream& out_;
    std::ostream& err_;
    ProgressLine progress_;
    size_t written_ = 0;  // the people made, updated or removed
    ExitCode code_ = kSuccess;
    PeopleFolder* folder_ = nullptr;
    bool madeWhole_ = true;  // every person reserved for this source was made
    Tally tally_;
    // The source files read, so that a Save's note (a file's place here and
    // a card's line) says where a card is without a path kept per person.
    std::vector<std::string> files_;
    CardWriter* cards_ = nullptr;     // with --both: the writer into the cards
    bool emptyFolderToFill_ = false;  // the source is a folder without cards, for --add-new
    int cardsOfSource_ = 0;
};

ExitCode Importer::Run() {
    PeopleFolder folder;
    folder.SetDryRun(request_.dryRun);
    CardWriter cards(&folder, request_.dryRun, request_.deleteCards, out_, err_);
    if (request_.both) {
        cards_ = &cards;
    }
    // The new people are made in batches, told once made; the writer into
    // the cards tells of its own as it goes, so with it each is made at once.
    folder.SetBatched(!request_.both);
    folder_ = &folder;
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
        Say(Err()) << Formatted(_("cannot tell where %s is: %s"), source.c_str(),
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
        Say(Err()) << Formatted(_("%s: nothing removed, since not every card of it could be read"),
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
    const bool listed = directory.InitCheck() == B_OK;
    if (!listed) {
        files.push_back(source);
    } else if (const status_t status = AddFolderFiles(&directory, request_.recursive, &files);
               status != B_OK) {
        Say(Err()) << Formatted(_("cannot read %s: %s"), source.c_str(), status_text(status))
                   << "\n";
        Raise(kUsage);
        return CardsRead::kInPart;
    } else if (files.empty() && request_.addNew) {
        // A folder that is to get its first cards (sync --both --add-new of
        // a new address book) is no fault; it removes nobody all the same.
        emptyFolderToFill_ = true;
        return CardsRead::kInPart;
    }
    std::sort(files.begin(), files.end());
    const size_t first = files_.size();
    files_.insert(files_.end(), std::make_move_iterator(files.begin()),
                  std::make_move_iterator(files.end()));
    const std::span<const std::string> read = std::span(files_).subspan(first);
    CardReads reads(read, kMaxSourceBytes, listed && !request_.recursive);
    cardsOfSource_ = 0;
    madeWhole_ = true;
    CardsRead whole = CardsRead::kWhole;
    bool anyFile = false;
    progress_.Begin(read.size());
    for (size_t file = first; file < files_.size(); ++file) {
        progress_.Tell(file - first, written_);
        const CardFile card = reads.Take();
        if (!card.folder) {
            anyFile = true;
            whole = Both(ImportFile(file, card, folder), whole);
        }
    }
    MakeReserved();
    if (!anyFile) {
        Say(Err()) << Formatted(_("no vCard in %s"), source.c_str()) << "\n";
        Raise(kReported);
        return CardsRead::kInPart;
    }
    return madeWhole_ && cardsOfSource_ > 0 ? whole : CardsRead::kInPart;
}

CardsRead Importer::ImportFile(size_t at, const CardFile& read, PeopleFolder* folder) {
    const std::string& file = files_[at];
    if (read.status != B_OK) {
        Say(Err()) << Formatted(_("cannot read %s: %s"), file.c_str(), ReadFailure(read.status))
                   << "\n";
        Raise(kUsage);
        return CardsRead::kInPart;
    }
    const CardList& list = read.cards;
    if (!list.sawCard) {
        Say(Err()) << Formatted(_("no vCard in %s"), file.c_str()) << "\n";
        Raise(kReported);
        return CardsRead::kInPart;
    }
    for (const auto* told : {&list.reports, &list.notes}) {
        for (const CardReport& report : *told) {
            Err() << file << ":" << report.line << ": " << report.reason << "\n";
        }
    }
    CardsRead whole = list.reports.empty() ? CardsRead::kWhole : CardsRead::kInPart;
    if (whole != CardsRead::kWhole) {
        Raise(kReported);
    }
    if (cards_ != nullptr) {
        cards_->ReadFile(file, read.text, list);
    }
    for (const Card& card : list.cards) {
        whole = Both(ImportCard(at, card, folder), whole);
    }
    if (cards_ != nullptr) {
        Raise(cards_->WriteFile());
    }
    cardsOfSource_ += int(list.cards.size());
    return whole;
}

// A card's note: its file's place among files_ and its line.
uint64_t NoteOf(size_t file, int line) {
    return uint64_t(file) << 32 | uint32_t(line);
}

std::string Importer::WhereOf(uint64_t note) const {
    return files_[size_t(note >> 32)] + ":" + std::to_string(uint32_t(note));
}

CardsRead Importer::ImportCard(size_t file, const Card& card, PeopleFolder* folder) {
    if (cards_ != nullptr && cards_->RemovedHere(card)) {
        return CardsRead::kWhole;
    }
    const std::string where = WhereOf(NoteOf(file, card.line));
    std::ostringstream warning;
    WarnOfOddEmail(where, card.email, warning);
    if (!warning.view().empty()) {
        Err() << warning.view();
    }
    const auto given = [](const std::string& date) {
        return date.empty() ? std::nullopt : std::optional(date);
    };
    const Person person{card.name, card.email, given(card.birthday), card.uid,
                        given(card.anniversary)};
    Saved saved = Saved::kMade;
    std::string path;
    const status_t status = folder->Save(person, &saved, &path, NoteOf(file, card.line));
    if (status == B_OK && saved == Saved::kMade && folder->Reserved() > 0) {
        if (folder->Reserved() >= kMostReserved) {
            MakeReserved();
        }
        return CardsRead::kWhole;
    }
    MakeReserved();
    if (status != B_OK) {
        Err() << where << ": "
              << Formatted(_("cannot write the Person file of %s: %s"),
                           Printable(card.name).c_str(),
                           PersonWriteFailureText(folder->Path(), status).c_str())
              << "\n";
        Raise(kReported);
        return CardsRead::kInPart;
    }
    if (saved == Saved::kTwin) {
        ReportTwin(WhereOf(folder->TwinNote()), where, card, folder->FoundBy(), path);
        Raise(kReported);
        return CardsRead::kWhole;
    }
    if (saved == Saved::kAlike) {
        ReportAlike(where, card, folder->FoundBy(), folder->Alike());
        Raise(kReported);
        return CardsRead::kWhole;
    }
    if (saved == Saved::kHandChanged && cards_ != nullptr && cards_->Take(where, card, path)) {
        return CardsRead::kWhole;
    }
    if (saved == Saved::kHandChanged) {
        Err() << where << ": "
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
    Err() << later << ": "
          << Formatted(_("the same person as %s (same %s), left out: %s holds the first"),
                       earlier.c_str(), same.c_str(), path.c_str())
          << "\n";
}

// Which of them is the card's person is the user's to say: each is named.
void Importer::ReportAlike(const std::string& where, const Card& card, const std::string& foundBy,
                           const std::vector<std::string>& alike) {
    const auto count = static_cast<unsigned long>(alike.size());
    Err() << where << ": "
          << Formatted(ngettext("%s may be any of %lu person of the same %s:",
                                "%s may be any of %lu people of the same %s:", count),
                       Printable(card.name).c_str(), count, _(foundBy.c_str()));
    for (const std::string& path : alike) {
        Err() << " " << path;
    }
    Err() << _("; left out, none of them changed") << "\n";
}

void Importer::RemoveGone(PeopleFolder* folder) {
    for (const auto& [path, reason] : folder->NotSaved()) {
        if (reason == PeopleFolder::KeepReason::kChangedByHand) {
            Say(Err()) << Formatted(_("%s was changed by hand since it was synced; its card is "
                                      "gone, it is kept"),
                                    path.c_str())
                       << "\n";
            continue;
        }
        if (reason == PeopleFolder::KeepReason::kCardStillThere) {
            Say(Err()) << Formatted(_("%s holds the UID of a card that another Person file holds; "
                                      "it is kept"),
                                    path.c_str())
                       << "\n";
            continue;
        }
        bool changed = false;
        if (const status_t status = folder->Remove(path, &changed); status != B_OK) {
            Say(Err()) << Formatted(_("cannot remove %s: %s"), path.c_str(), status_text(status))
                       << "\n";
            Raise(kReported);
            continue;
        }
        if (changed) {
            Say(Err()) << Formatted(_("%s changed while the sync ran; it is kept"), path.c_str())
                       << "\n";
            continue;
        }
        PrintRemoved(path);
    }
}

void Importer::MakeReserved() {
    if (folder_ == nullptr || folder_->Reserved() == 0) {
        return;
    }
    for (const PeopleFolder::Made& made : folder_->MakeReserved()) {
        if (made.status == B_OK) {
            Print(Saved::kMade, made.path);
            continue;
        }
        progress_.Clear();
        err_ << WhereOf(made.note) << ": "
             << Formatted(_("cannot write the Person file of %s: %s"), Printable(made.name).c_str(),
                          PersonWriteFailureText(folder_->Path(), made.status).c_str())
             << "\n";
        Raise(kReported);
        madeWhole_ = false;
    }
}

void Importer::Print(Saved saved, const std::string& path) {
    progress_.Clear();
    written_ += saved == Saved::kMade || saved == Saved::kUpdated;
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
    ++written_;
    ++tally_.removed;
    Out() << Formatted(request_.dryRun ? _("would remove %s") : _("removed %s"), path.c_str())
          << "\n";
}

void Importer::PrintSummary() {
    const char* summary =
        // TRANSLATORS: the counts of Person files a sync made, updated,
        // removed and left unchanged.
        request_.dryRun ? _("would sync: %s, %s, %s, %s") : _("synced: %s, %s, %s, %s");
    Out() << Formatted(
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
