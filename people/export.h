// Writing the people of the people folder back out as vCard: the way out for
// a user whose copy of the folder would lose its extended attributes.
#pragma once

#include <ostream>
#include <string>

namespace quendal {

// Writes every person of ~/people (every entry with a name) as one vCard 4.0
// card (FN, BDAY, EMAIL and UID, each as far as stored), in file name order,
// to the file `target`, replaced whole or not at all, or with "-" to `out`.
// A person that an import of the card would not give back as stored (a
// birthday the page cannot read, blanks around a name) is named on `err`; its
// card holds what is stored all the same. The exit code: 0; 1 when a person
// was named or an entry could not be read; 2 when the folder cannot be read
// through or the cards cannot be written, and then no file is written.
int ExportPeople(const std::string& target, std::ostream& out, std::ostream& err);

}  // namespace quendal
