// Making sure the Person file type declares the birthday attribute (and
// the anniversary's), so that the file manager shows and edits them.
#pragma once

#include "platform/support_defs.h"

// Reports on standard output whether the Person type is installed and
// declares the birthday attribute, and appends the declaration when it does not.
void CheckPersonMimeTyp();

// Appends the anniversary's declaration, made as the birthday's, to the
// Person type when it has none: B_OK, or why it could not be read or
// written (information that cannot be read is never written over).
status_t DeclareAnniversary();
