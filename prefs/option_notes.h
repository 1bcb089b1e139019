// What the key=value editor tells the user on standard error about an
// argument it could not use as meant. Each note is one line starting with
// the program's name (diagnostics/); standard output and the edits stay as
// they are.
#pragma once

#include <string>

#include "platform/support_defs.h"
#include "prefs/settings_table.h"

namespace quendal {

// The notes as texts, without their line end; empty when there is nothing
// to say.
// An argument with "=" that names no key.
std::string UnknownKeyNote(const char* argument);
// An argument without "=" that asks for no help.
std::string IgnoredArgumentNote(const char* argument);
// A number edit of `setting` with the text `value`, which stored `stored`.
std::string NumberEditNote(const SettingRow& setting, const char* value, int32 stored);

// Writes a note that is not empty to standard error.
void PrintNote(const std::string& note);

}  // namespace quendal
