// The command-line settings editor: key=value arguments change single
// settings in the settings file before the settings record exists.
#pragma once

#include <string>

#include "platform/storage.h"
#include "platform/support_defs.h"

int ParseOptions(int argc, char** argv);
// With write, stores `value` under `name`; else reads it, `value` serving as
// the default. The result lives in a static buffer until the next call.
char* AskStrSetting(const char* name, const char* value, bool write);
int32 AskIntSetting(const char* name, int32 value, bool write);

namespace quendal {

// The text stored under `name` as a run loads it, cut on a whole character,
// or `value` when it cannot be read; makes nothing. (The editor's own read,
// AskStrSetting's, takes at most 255 bytes as they stand.)
std::string ReadTextSetting(const char* name, const char* value);

// Holds the settings file locked while it lives (making the file when it is
// missing), as the settings record holds it from its load to its save: another
// run's load and save never fall between an edit's read and its write. The
// edit's own calls open the file apart from this one and take no lock, so a
// process that holds one must not make a settings record meanwhile.
class SettingsEditLock {
public:
    SettingsEditLock();
    SettingsEditLock(const SettingsEditLock&) = delete;
    SettingsEditLock& operator=(const SettingsEditLock&) = delete;

private:
    BFile file_;
};

}  // namespace quendal
