#include "prefs/settings_io.h"

#include <cstring>

namespace quendal {

const char kSettingsFolder[] = "_LP_x-vnd.Kelv";
const char kSettingsFile[] = "Quendal.Settings";

namespace {
constexpr uint32 kSettingsFolderMode = 0755;
}  // namespace

bool SettingsFilePath(BPath* path) {
    if (find_directory(B_USER_SETTINGS_DIRECTORY, path, false) == B_OK &&
        path->Append(kSettingsFolder) == B_OK && path->Append(kSettingsFile) == B_OK) {
        return true;
    }
    // Half a path could name the folder itself; no path opens nothing.
    *path = BPath();
    return false;
}

status_t MakeSettingsFolder(BPath* folder) {
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, folder, true);
    if (status == B_OK) {
        status = folder->Append(kSettingsFolder);
    }
    if (status == B_OK) {
        status = create_directory(folder->Path(), kSettingsFolderMode);
    }
    return status;
}

void CopySettingText(char* to, const char* from) {
    const size_t length = strnlen(from, kSettingTextMax);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

const char* PathText(const BPath& path) {
    const char* text = path.Path();
    return text != nullptr ? text : "";
}

}  // namespace quendal
