#include "prefs/prefs.h"

#include <cstdio>
#include <cstring>

#include "prefs/settings_io.h"
#include "prefs/settings_table.h"

Prefs* Prefs::aPrefsZgr = nullptr;

namespace {

using quendal::CopySettingText;
using quendal::kSettingCount;
using quendal::kSettingRows;
using quendal::kSettingsFile;
using quendal::kSettingTextSize;
using quendal::MakeSettingsFolder;
using quendal::PathText;
using quendal::SettingKind;
using quendal::SettingRow;
using quendal::SettingsFilePath;

static_assert(kSettingCount <= 32, "one bit of an unsigned per setting");
constexpr unsigned kAllSettings = unsigned((uint64(1) << kSettingCount) - 1);

// Replaces a loaded number outside its bounds with its fallback and says so.
void ClampNumber(Prefs& prefs, const SettingRow& setting) {
    int32& number = prefs.*setting.number;
    if (!setting.bounds.Hold(number)) {
        number = setting.bounds.fallback;
        printf("Prefs bad value, %s now: %ld \n", setting.memberName, long(number));
    }
}

}  // namespace

Prefs* Prefs::getSTPrefs() {
    if (aPrefsZgr == nullptr) {
        aPrefsZgr = new Prefs();
    }
    return aPrefsZgr;
}

Prefs::Prefs()
    : n_Days(nullptr),
      n_Today(nullptr),
      n_nextYear(nullptr),
      n_Headline(nullptr),
      f_InklLast(0),
      f_InklNext(0),
      f_Trouble(false),
      f_File(nullptr),
      unread_(kAllSettings) {
    printf("NEW SINGLETON-Prefs\n");
    SettingsFilePath(&path_);
    printf("Prefs: '%s' \n", PathText(path_));

    for (const SettingRow& setting : kSettingRows) {
        if (setting.kind == SettingKind::kText) {
            this->*setting.text = new char[kSettingTextSize];
            CopySettingText(this->*setting.text, setting.defaultText);
        } else {
            this->*setting.number = setting.defaultNumber;
        }
    }

    InitCheck();
    OpenFile();
    LoadPrefs();
    if (f_Trouble) {
        // One repair: a fresh handle on a file made sure of again, which then
        // holds what the record holds.
        printf(">> Outch-Trouble with PREFS.... \n");
        CloseFile();
        InitCheck();
        OpenFile();
        Save();
        LoadPrefs();
    }

    for (const SettingRow& setting : kSettingRows) {
        if (setting.kind == SettingKind::kNumber) {
            ClampNumber(*this, setting);
        }
    }
}

Prefs::~Prefs() {
    CloseFile();
    for (const SettingRow& setting : kSettingRows) {
        if (setting.kind == SettingKind::kText) {
            delete[](this->*setting.text);
        }
    }
    aPrefsZgr = nullptr;
}

void Prefs::DeleteMe() {
    delete aPrefsZgr;
    aPrefsZgr = nullptr;
    printf("\n -Prefs\n");
}

void ReleaseLeftoverPrefs() {
    delete Prefs::aPrefsZgr;
}

void Prefs::OpenFile() {
    f_File = new BFile(PathText(path_), B_READ_WRITE | B_CREATE_FILE);
}

void Prefs::CloseFile() {
    if (f_File != nullptr) {
        f_File->Unset();
        delete f_File;
        f_File = nullptr;
    }
}

void Prefs::InitCheck() {
    BPath folderPath;
    if (MakeSettingsFolder(&folderPath) != B_OK) {
        printf("[File not found]\n");
        return;
    }
    BDirectory folder(folderPath.Path());
    BPath filePath(folderPath.Path(), kSettingsFile);
    BEntry entry;
    BFile file;
    if (folder.FindEntry(kSettingsFile, &entry, false) != B_OK) {
        printf("[File not found]\n");
        file.SetTo(filePath.Path(), B_READ_WRITE | B_CREATE_FILE);
        if (folder.CreateFile(kSettingsFile, &file, false) == B_OK) {
            printf("[File created]\n");
        }
    } else if (file.SetTo(filePath.Path(), B_READ_WRITE | B_CREATE_FILE) != B_OK) {
        printf("[init error]\n");
    } else {
        // The data carries nothing that is read; the name marks the file as ours.
        file.Write(kSettingsFile, strlen(kSettingsFile));
    }
    file.Unset();
}

bool Prefs::LoadPrefs() {
    unsigned bit = 1;
    for (const SettingRow& setting : kSettingRows) {
        if (!LoadSetting(setting)) {
            NoteFailedLoad(setting.key, bit);
            return false;
        }
        unread_ &= ~bit;
        bit <<= 1;
    }
    return true;
}

// The value in the record stands as the default of its own read.
bool Prefs::LoadSetting(const SettingRow& setting) {
    if (setting.kind == SettingKind::kText) {
        char current[kSettingTextSize];
        CopySettingText(current, this->*setting.text);
        return GetStr(setting.key, this->*setting.text, current);
    }
    const int32 current = this->*setting.number;
    return GetInt(setting.key, &(this->*setting.number), &current);
}

// A key that failed because its missing default could not be written has no
// stored value to lose, so Save may write it.
void Prefs::NoteFailedLoad(const char* key, unsigned bit) {
    f_Trouble = true;
    attr_info info;
    if (f_File->InitCheck() == B_OK && f_File->GetAttrInfo(key, &info) == B_ENTRY_NOT_FOUND) {
        unread_ &= ~bit;
    }
}

bool Prefs::Save() {
    unsigned bit = 1;
    for (const SettingRow& setting : kSettingRows) {
        if ((unread_ & bit) == 0 && !SaveSetting(setting)) {
            return false;
        }
        bit <<= 1;
    }
    return true;
}

bool Prefs::SaveSetting(const SettingRow& setting) {
    return setting.kind == SettingKind::kText ? PutStr(setting.key, this->*setting.text)
                                              : PutInt(setting.key, &(this->*setting.number));
}
