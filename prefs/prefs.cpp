#include "prefs/prefs.h"

#include <cstdio>
#include <cstring>

#include "prefs/settings_io.h"

Prefs* Prefs::aPrefsZgr = nullptr;

namespace {

constexpr int32 kLastDaysMin = -30;
constexpr int32 kLastDaysMax = 0;
constexpr int32 kLastDaysFallback = -5;
constexpr int32 kNextDaysMin = 1;
constexpr int32 kNextDaysMax = 60;
constexpr int32 kNextDaysFallback = 60;

// The six settings in the order in which they are loaded and saved.
struct TextSetting {
    const char* key;
    char* Prefs::*member;
    const char* defaultText;
};
constexpr TextSetting kTextSettings[] = {
    {"n_Days", &Prefs::n_Days, " Days"},
    {"n_Today", &Prefs::n_Today, " Today:"},
    {"n_nextYear", &Prefs::n_nextYear, " next Year:"},
    {"n_Headline", &Prefs::n_Headline, " next Birthdays:"},
};

struct IntSetting {
    const char* key;
    int32 Prefs::*member;
};
constexpr IntSetting kIntSettings[] = {
    {"v_LastDays", &Prefs::f_InklLast},
    {"v_NextDays", &Prefs::f_InklNext},
};

// Replaces a bound outside [low, high] with `fallback` and says so.
void ClampBound(int32* bound, int32 low, int32 high, int32 fallback, const char* name) {
    if (*bound < low || *bound > high) {
        *bound = fallback;
        printf("Prefs bad value, %s now: %ld \n", name, long(fallback));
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
      f_File(nullptr) {
    printf("NEW SINGLETON-Prefs\n");
    SettingsFilePath(&path_);
    printf("Prefs: '%s' \n", PathText(path_));

    for (const TextSetting& setting : kTextSettings) {
        this->*setting.member = new char[kSettingTextSize];
        CopySettingText(this->*setting.member, setting.defaultText);
    }
    f_InklLast = -3;
    f_InklNext = 45;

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

    ClampBound(&f_InklLast, kLastDaysMin, kLastDaysMax, kLastDaysFallback, "f_InklLast");
    ClampBound(&f_InklNext, kNextDaysMin, kNextDaysMax, kNextDaysFallback, "f_InklNext");
}

Prefs::~Prefs() {
    CloseFile();
    for (const TextSetting& setting : kTextSettings) {
        delete[](this->*setting.member);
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
    for (const TextSetting& setting : kTextSettings) {
        char current[kSettingTextSize];
        CopySettingText(current, this->*setting.member);
        if (!GetStr(setting.key, this->*setting.member, current)) {
            NoteFailedLoad(setting.key, bit);
            return false;
        }
        unread_ &= ~bit;
        bit <<= 1;
    }
    for (const IntSetting& setting : kIntSettings) {
        const int32 current = this->*setting.member;
        if (!GetInt(setting.key, &(this->*setting.member), &current)) {
            NoteFailedLoad(setting.key, bit);
            return false;
        }
        unread_ &= ~bit;
        bit <<= 1;
    }
    return true;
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
    for (const TextSetting& setting : kTextSettings) {
        if ((unread_ & bit) == 0 && !PutStr(setting.key, this->*setting.member)) {
            return false;
        }
        bit <<= 1;
    }
    for (const IntSetting& setting : kIntSettings) {
        if ((unread_ & bit) == 0 && !PutInt(setting.key, &(this->*setting.member))) {
            return false;
        }
        bit <<= 1;
    }
    return true;
}
