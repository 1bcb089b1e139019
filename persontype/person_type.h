// Making sure the Person file type declares the birthday attribute, so that
// the file manager shows and edits it.
#pragma once

// Reports on standard output whether the Person type is installed and
// declares the birthday attribute, and appends the declaration when it does not.
void CheckPersonMimeTyp();
