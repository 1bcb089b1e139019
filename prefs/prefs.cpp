#include "prefs/prefs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "prefs/settings_io.h"
#include "prefs/settings_table.h"

Prefs* Prefs::aPrefsZgr = nullptr;

namespace {

using quendal::CopySettingText;
using quendal::CreateSettingsFile;
using quendal::kSettingCount;
using quendal::kSettingRows;
using quendal::kSettingsFile;
using quendal::kSettingTextSize;
using quendal::MakeSettingsFolder;
using quendal::OpenSettingsFile;
using quendal::PathText;
using quendal::SettingKind;
using quendal::SettingRow;
using quendal::SettingsAccess;
using quendal::SettingsFilePath;
using quendal::SettingsOpening;

static_assert(kSettingCount <= 32, "one bit of an unsigned per setting");
constexpr unsigned kAllSettings = unsigned((uint64(1) << kSettingCount) - 1);

// Whether the settings file is open, to read and write or to read only.
bool IsOpen(const SettingsOpening& opening) {
    return opening.access == SettingsAccess::kReadWrite ||
           opening.access == SettingsAccess::kReadOnly;
}

// Replaces a loaded number outside its bounds with its fallback and says so.
void ClampNumber(Prefs& prefs, const SettingRow& setting) {
    int32& number = prefs.*setting.number;
    if (!setting.bounds.Hold(number)) {
        number = setting.bounds.fallback;
        printf("Prefs bad value, %s now: %ld \n", setting.memberName, long(number));
    }
}

// The data carries nothing that is read; the name marks the file as ours.
// Only the empty data of a plain file, which this program made, gets it: a
// file someone else filled keeps what it holds.
void MarkAsOurs(BFile* file) {
    quendal::platform::FileStat info;
    if (file->GetStat(&info) == B_OK && info.kind == quendal::platform::FileKind::kFile &&
        info.size == 0) {
        file->Write(kSettingsFile, strlen(kSettingsFile));
    }
}

// The bytes Save stores for the setting's current value.
std::string SavedForm(Prefs& prefs, const SettingRow& setting) {
    if (setting.kind == SettingKind::kText) {
        const char* text = prefs.*setting.text;
        return std::string(text, strlen(text) + 1);
    }
    const int32& number = prefs.*setting.number;
    return std::string(reinterpret_cast<const char*>(&number), sizeof number);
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
      unread_(kAllSettings),
      stored_(kSettingCount) {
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
    // A refused file is not read at all: every read would fail, and the
    // repair could not mend a link.
    if (opening_.access != SettingsAccess::kRefused) {
        LoadPrefs();
    }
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
    quendal::ReportSettingsAccess(PathText(path_), opening_);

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

// The lock is held until the file is closed, over the load and the save, so
// that an edit from another process lands either before the load or after
// the save. Without it (a file system that has no locks) a lone run is still
// right, so a failed lock is no reason to stop.
void Prefs::OpenFile() {
    f_File = new BFile;
    opening_ = OpenSettingsFile(PathText(path_), f_File);
    if (IsOpen(opening_)) {
        static_cast<void>(f_File->Lock());
    }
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
        if (CreateSettingsFile(filePath.Path(), &file) == B_OK) {
            printf("[File created]\n");
        }
    } else {
        const SettingsOpening opening = OpenSettingsFile(filePath.Path(), &file);
        if (opening.access == SettingsAccess::kFailed) {
            printf("[init error]\n");
        } else if (opening.access == SettingsAccess::kReadWrite) {
            MarkAsOurs(&file);
        }
    }
    file.Unset();
}

bool Prefs::LoadPrefs() {
    for (size_t index = 0; index < kSettingCount; ++index) {
        const unsigned bit = 1u << index;
        if (!LoadSetting(kSettingRows[index], &stored_[index])) {
            NoteFailedLoad(kSettingRows[index].key, bit);
            return false;
        }
        unread_ &= ~bit;
    }
    return true;
}

// The value in the record stands as the default of its own read.
bool Prefs::LoadSetting(const SettingRow& setting, std::optional<std::string>* stored) {
    if (setting.kind == SettingKind::kText) {
        char current[kSettingTextSize];
        CopySettingText(current, this->*setting.text);
        return ReadText(setting.key, this->*setting.text, current, stored);
    }
    const int32 current = this->*setting.number;
    return ReadNumber(setting.key, &(this->*setting.number), &current, stored);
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

// A file that may not be written is left as it is; so is every setting whose
// saved form the file already holds. What was written is then synced, so
// that a power cut cannot take back a save that was reported done.
bool Prefs::Save() {
    if (opening_.access != SettingsAccess::kReadWrite) {
        return false;
    }
    bool wrote = false;
    for (size_t index = 0; index < kSettingCount; ++index) {
        const SettingRow& setting = kSettingRows[index];
        std::string form = SavedForm(*this, setting);
        if ((unread_ & (1u << index)) != 0 || stored_[index] == form) {
            continue;
        }
        if (!SaveSetting(setting)) {
            return false;
        }
        stored_[index] = std::move(form);
        wrote = true;
    }
    const status_t synced = wrote ? f_File->Sync() : B_OK;
    if (synced != B_OK) {
        quendal::Say("the settings may not have reached the disk: %s: %s\n", PathText(path_),
                     status_text(synced));
    }
    return synced == B_OK;
}

bool Prefs::SaveSetting(const SettingRow& setting) {
    return setting.kind == SettingKind::kText ? PutStr(setting.key, this->*setting.text)
                                              : PutInt(setting.key, &(this->*setting.number));
}
