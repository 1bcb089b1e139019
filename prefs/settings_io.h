// Where the settings file lives, and helpers shared by the settings record and
// the command-line editor, which reach that file each in its own way.
#pragma once

#include <cstddef>

#include "platform/storage.h"

namespace quendal {

// Where the settings live: a sub-folder of the user settings folder.
extern const char kSettingsFolder[];  // "_LP_x-vnd.Kelv"
extern const char kSettingsFile[];    // "Quendal.Settings"

// A settings text buffer: at most 255 bytes and the terminating NUL.
constexpr size_t kSettingTextSize = 256;
constexpr size_t kSettingTextMax = kSettingTextSize - 1;

// Copies `from` into the settings text buffer `to`, cut to its first 255
// bytes, so that no text from a file or an argument can overrun a buffer.
void CopySettingText(char* to, const char* from);

// The settings file's full path, the settings folder looked up without
// creating it. False when the settings folder is unknown.
bool SettingsFilePath(BPath* path);

// Makes the user settings folder and its settings sub-folder when missing and
// leaves the sub-folder's path in `folder`.
status_t MakeSettingsFolder(BPath* folder);

// A path's text, "" for an unset path: something that can be printed and
// that fails to open, where a null would not be safe.
const char* PathText(const BPath& path);

}  // namespace quendal
