// Writing what was changed in the people folder back into the cards of a
// synced source (sync --both), which a vdir's own sync then carries to the
// server.
//
// How the cards are kept sound:
// - Only a person of this source is written back, only when its values
//   differ from what the sync last wrote (QUENDAL:written) while its card
//   still gives what was written; a person and a card that both changed
//   since are reported and neither is changed, whatever the values.
// - Only the lines of the values that changed are written (card_edit.h);
//   the card is read back before anything is written, and must give the
//   person's values.
// - A card's file is read again just before it is replaced, and is not
//   written when it changed since the sync read it; it is replaced whole
//   (a new file beside it, synced, renamed over it) with its mode and
//   owner, so that a kill leaves the old card or the new one.
// - The card is written before the person records it as written: a kill
//   between the two leaves a person whose values the card gives, which the
//   next sync takes as in step.
// - With --delete-cards, a card whose person was removed here is removed
//   only when its file hashes as what the last sync --both left (a 64-bit
//   hash of it is kept in $XDG_STATE_HOME/quendal/synced-cards for each
//   card of a file of its own whose person was there) and no person of the
//   folder is its card's.
// - A new card's person gets its UID first, then the card is made, and
//   only then does the person record the source: a kill before the card is
//   whole leaves a person of no source whose next card is the same file
//   (its leftovers removed), a kill after it a card that the next sync
//   finds its person by, never a person of the source without a card,
//   which the sync would remove.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/exit_code.h"
#include "people/vcard/card_edit.h"
#include "people/vcard/vcard.h"

namespace quendal {

class PeopleFolder;

class CardWriter {
public:
    CardWriter(PeopleFolder* folder, bool dryRun, bool deleteCards, std::ostream& out,
               std::ostream& err)
        : folder_(folder), dryRun_(dryRun), deleteCards_(deleteCards), out_(out), err_(err) {}

    // Before the cards of the source of real path `source` are taken.
    ExitCode StartSource(const std::string& source);
    // Before the cards of `file` are taken: its text as it was read, and its
    // cards.
    void ReadFile(const std::string& file, const std::string& text, const CardList& cards);
    // A card of the file last read, at `where`, whose person (the Person
    // file at `path`) the sync found changed since it wrote it: true when
    // that is a person of this source, whose change WriteFile then writes
    // into the card, or which is reported when the card changed too; false
    // when the change is not this source's to write.
    bool Take(const std::string& where, const Card& card, const std::string& path);
    // Writes the changes Take took into the file last read, whole.
    ExitCode WriteFile();
    // With --delete-cards, before a card of the file last read is taken:
    // true when its person was removed here and the card is as the last
    // sync left it, and so is removed (or would be, in a dry run); any other
    // card of a person removed here is said to be kept.
    bool RemovedHere(const Card& card);
    // After the cards of the source (`whole`: every one of them read):
    // which of them have their person now.
    ExitCode FinishSource(bool whole);
    // A new card in the folder `source`, of the version most of its cards
    // have (4.0 when none), for each person of no source that the sync did
    // not find; the person gets the card's UID and the source.
    ExitCode AddNewCards(const std::string& source);
    // What was written, for the sync's summary: "; cards: 1 written, 0 made"
    // (and, with --delete-cards, ", 0 removed").
    std::string Summary() const;

private:
    struct Change {
        std::string where;
        Card card;
        std::string path;
        CardValues to;
        std::vector<CardField> fields;
    };

    status_t ReadState();
    status_t WriteState() const;
    void ReportConflict(const std::string& where, const std::string& path, const CardValues& here,
                        const CardValues& there);
    status_t ReplaceCard(const std::string& text, bool* changed) const;
    ExitCode Record(const std::string& path, const std::string& uid);
    std::string VersionForNewCards() const;

    PeopleFolder* folder_;
    bool dryRun_;
    bool deleteCards_;
    std::ostream& out_;
    std::ostream& err_;
    std::string file_;
    std::string text_;
    size_t cardsOfFile_ = 0;
    std::string source_;
    std::string statePath_;   // empty until the state is read
    bool stateRead_ = false;  // read whole: it may be written
    // By source, each card's UID and the hash of its file, of the cards of
    // one card a file whose person was there after the last sync --both.
    std::map<std::string, std::map<std::string, std::string>> state_;
    std::map<std::string, std::string> seen_;  // the same, for this run's source
    std::vector<Change> changes_;
    std::map<std::string, int> versions_;  // the source's cards by version
    std::set<std::string> uids_;           // the UIDs of the source's cards
    bool conflicts_ = false;               // a card of the file last read changed on both sides
    std::set<std::string> unremoved_;      // the UIDs of the cards that could not be removed
    int written_ = 0;
    int made_ = 0;
    int removed_ = 0;
};

}  // namespace quendal
