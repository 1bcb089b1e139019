// The user's base folders, shared by find_directory and the MIME database.
#pragma once

#include <string>

#include "platform/system.h"

namespace quendal::platform {

// $HOME, or the passwd entry's home folder when HOME is unset or empty; empty
// when neither is known. An error only when the environment cannot be read.
Result<std::string> HomeFolder();

// The folder an XDG base variable names when it holds an absolute path, else
// `underHome` inside the home folder; empty when no home folder is known.
Result<std::string> XdgFolder(const char* variable, const char* underHome);

}  // namespace quendal::platform
