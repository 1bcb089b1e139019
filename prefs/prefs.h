// The settings record: the four page texts and the two bounds of the day
// window, loaded from and saved to typed attributes of the settings file.
// One instance at a time, reached through getSTPrefs().
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/rect.h"
#include "platform/storage.h"
#include "platform/support_defs.h"
#include "platform/system.h"
#include "prefs/settings_io.h"

class BMessage;
namespace quendal {
struct SettingRow;
}

class Prefs {
public:
    static Prefs* getSTPrefs();
    static Prefs* aPrefsZgr;

    virtual ~Prefs();
    // Destroys the single instance, whatever object it is called on.
    virtual void DeleteMe();

    void InitCheck();
    bool LoadPrefs();
    bool Save();

    bool GetInt(const char* name, int32* value, const int32* defaultValue);
    bool GetBool(const char* name, bool* value, const bool* defaultValue);
    bool GetRect(const char* name, BRect* value, const BRect* defaultValue);
    bool GetStr(const char* name, char* value, const char* defaultValue);
    bool PutInt(const char* name, const int32* value);
    bool PutBool(const char* name, const bool* value);
    bool PutRect(const char* name, const BRect* value);
    bool PutStr(const char* name, const char* value);
    bool GetMsg(const char* name, BMessage* message);
    bool PutMsg(const char* name, const BMessage* message);

    char* n_Days;      // 256 bytes
    char* n_Today;     // 256 bytes
    char* n_nextYear;  // 256 bytes
    char* n_Headline;  // 256 bytes
    int32 f_InklLast;
    int32 f_InklNext;
    bool f_Trouble;
    BFile* f_File;

private:
    Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    void OpenFile();
    void CloseFile();
    bool LoadSetting(const quendal::SettingRow& setting, std::optional<std::string>* stored);
    bool SaveSetting(const quendal::SettingRow& setting);
    void NoteFailedLoad(const char* key, unsigned bit);

    // The typed reads under the accessors, which also give the stored bytes
    // (nullopt when the value came from the default).
    quendal::platform::Result<size_t> ReadOrCreate(const char* name, type_code type,
                                                   std::span<char> buffer,
                                                   std::span<const char> fallback,
                                                   std::optional<std::string>* stored);
    bool ReadText(const char* name, char* value, const char* defaultValue,
                  std::optional<std::string>* stored);
    bool ReadNumber(const char* name, int32* value, const int32* defaultValue,
                    std::optional<std::string>* stored);

    BPath path_;  // the settings file, looked up once when the record is made
    quendal::SettingsOpening opening_{quendal::SettingsAccess::kFailed, B_NO_INIT};
    // One bit per setting, in load order, whose stored value is unknown: its
    // read failed, or a failed load stopped before it. Save leaves these alone
    // so that a failed read never replaces a stored setting with its default.
    unsigned unread_;
    // Per setting, in load order, the bytes the file is known to hold. Save
    // writes only a setting whose saved form differs from them: what this
    // record changed, never a value it merely loaded.
    std::vector<std::optional<std::string>> stored_;
};

// Releases an instance left alive at the end of the process, without saving
// and without the " -Prefs" line (the early returns of the scan leave one).
void ReleaseLeftoverPrefs();
