// The user's base folders, shared by find_directory and the MIME database.
#pragma once

#include <string>

namespace platform {

// $HOME, or the passwd entry's home folder when HOME is unset or empty; empty
// when neither is known.
std::string HomeFolder();

// The folder an XDG base variable names when it holds an absolute path, else
// `underHome` inside the home folder; empty when no home folder is known.
std::string XdgFolder(const char* variable, const char* underHome);

}  // namespace platform
