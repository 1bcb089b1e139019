// Importing and syncing vCard files and folders into the people folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/exit_code.h"

namespace quendal {

class PeopleFolder;

struct ImportRequest {
    std::vector<std::string> sources;  // vCard files, and folders of *.vcf files
    bool recursive = false;            // folders inside folders too
    // Also removes the files an earlier sync of a source made whose card is
    // gone; the files made record their source.
    bool sync = false;
    bool dryRun = false;  // sync only: say what would change, change nothing
    // sync only: also write what was changed here since the last sync into
    // the cards (write_back.h)
    bool both = false;
    // with both, and one folder as the source: a new card for each person
    // of no source
    bool addNew = false;
    // with both: remove the card of a person removed here, when the card is
    // as the last sync left it
    bool deleteCards = false;
    bool progress = false;  // a progress line on `err`, a terminal (ProgressLine)
};

// Runs `request` with the people folder locked against other imports; one
// line per person to `out`, reports to `err`. The people folder is read
// whole before anything is written; a Person file that cannot be read
// stops the run with nothing changed. A source file is read only when it is
// a regular file of at most 64 MiB. The exit code: 0, 1 when a card or
// source was reported (two cards of one person among them), 2 when a
// source or the people folder could not be read.
ExitCode ImportPeople(const ImportRequest& request, std::ostream& out, std::ostream& err);

// After the writes to `folder`: declares the anniversary in the Person
// type when one was written, so that the file manager shows it beside the
// birthday; kSuccess, or kReported with the reason said on `err`.
ExitCode DeclareWrittenAnniversary(const PeopleFolder& folder, std::ostream& err);

// Finds the people folder for a writer, making it when missing with `make`:
// the exit code 0, or 2 with the reason said on `err`.
ExitCode FindPeopleFolderToWrite(PeopleFolder* folder, std::ostream& err, bool make = true);

}  // namespace quendal
