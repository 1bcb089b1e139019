// The settings as a run loads them, read and reset outside a run through the
// key=value editor's calls, which create nothing to read and print nothing.
#pragma once

#include <string>

#include "prefs/settings_table.h"

namespace quendal {

// A setting as the next run loads it: the stored value, the default where
// none can be read, a number outside its bounds replaced by its fallback.
// Makes no file.
std::string LoadedText(const SettingRow& setting);  // numbers in decimal
int32 LoadedNumber(const SettingRow& setting);

// The row of the number setting kept in `member` of the record.
const SettingRow& NumberRowOf(int32 Prefs::*member);

// Stores every setting's default, holding the settings file locked against
// other runs; true only when each one reads back as it.
bool ResetSettingsToDefaults();

}  // namespace quendal
