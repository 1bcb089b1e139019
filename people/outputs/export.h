// Writing the people of the people folder back out as vCard: the way out for
// a user whose copy of the folder would lose its extended attributes.
#pragma once

#include <ostream>
#include <string>

#include "diagnostics/exit_code.h"

namespace quendal {

// Writes every person of ~/people (every entry with a name) as one vCard 4.0
// card (FN, BDAY, ANNIVERSARY and EMAIL as far as stored, and a UID), in file name order,
// read under the folder's lock, to `target` as WriteToTarget writes (a file
// replaced whole or not at all, through a link too; a device or FIFO as a
// stream; "-" for `out`). Each card's UID is the one the calendar feed gives
// the person (person_uid.h): a person without one gets one made from its file
// name, which the export does not store. Each value is read whole, and what
// a vCard cannot hold (control bytes, bytes that are not UTF-8, a UID an
// earlier person has) is written changed and named on `err`; so is a person
// that an import of the card would not give back as written (a birthday the
// page cannot read, blanks around a name), whose card holds what is stored
// all the same. The exit code: 0; 1 when a person was named or an entry
// could not be read; 2 when the folder cannot be read through or the cards
// cannot be written, and then no file is written.
ExitCode ExportPeople(const std::string& target, std::ostream& out, std::ostream& err);

}  // namespace quendal
