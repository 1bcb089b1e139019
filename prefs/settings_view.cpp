#include "prefs/settings_view.h"

#include <cstdlib>
#include <cstring>

#include "prefs/options.h"

namespace quendal {

namespace {

// The editor's writes report nothing, so a reset is judged by reading back,
// with a stand-in unlike the default, so that a failed read fails.
bool StoreDefault(const SettingRow& setting) {
    if (setting.kind == SettingKind::kText) {
        AskStrSetting(setting.key, setting.defaultText, true);
        return std::strcmp(AskStrSetting(setting.key, "", false), setting.defaultText) == 0;
    }
    AskIntSetting(setting.key, setting.defaultNumber, true);
    return AskIntSetting(setting.key, ~setting.defaultNumber, false) == setting.defaultNumber;
}

}  // namespace

std::string LoadedText(const SettingRow& setting) {
    return setting.kind == SettingKind::kText ? ReadTextSetting(setting.key, setting.defaultText)
                                              : std::to_string(LoadedNumber(setting));
}

int32 LoadedNumber(const SettingRow& setting) {
    return setting.bounds.Loaded(AskIntSetting(setting.key, setting.defaultNumber, false));
}

const SettingRow& NumberRowOf(int32 Prefs::*member) {
    for (const SettingRow& setting : kSettingRows) {
        if (setting.number == member) {
            return setting;
        }
    }
    // Every number member has its row; a missing one is a fault of the table.
    std::abort();
}

bool ResetSettingsToDefaults() {
    const SettingsEditLock lock;
    bool all = true;
    for (const SettingRow& setting : kSettingRows) {
        all = StoreDefault(setting) && all;
    }
    return all;
}

}  // namespace quendal
