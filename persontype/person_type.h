// Making sure the Person file type declares the birthday attribute, so that
// the file manager shows and edits it.
#pragma once

// The MIME type of Person files.
extern const char kPersonType[];  // "application/x-person"

// Reports on standard output whether the Person type is installed and
// declares "META:birthday", and appends the declaration when it does not.
void CheckPersonMimeTyp();
