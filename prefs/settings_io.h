// Where the settings file lives, and helpers shared by the settings record and
// the command-line editor, which reach that file each in its own way.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/storage.h"
#include "platform/system.h"

namespace quendal {

// Where the settings live: a sub-folder of the user settings folder.
extern const char kSettingsFolder[];  // "_LP_x-vnd.Kelv"
extern const char kSettingsFile[];    // "Quendal.Settings"

// A settings text buffer: at most 255 bytes and the terminating NUL.
constexpr size_t kSettingTextSize = 256;
constexpr size_t kSettingTextMax = kSettingTextSize - 1;

// Copies `from` into the settings text buffer `to`, cut to at most 255
// bytes, so that no text from a file or an argument can overrun a buffer.
// The cut never splits a UTF-8 character: one that would not fit whole is
// left out.
void CopySettingText(char* to, const char* from);

// How much of a text setting a load reads: two bytes more than any text a
// save writes (255 and the NUL), so that a longer stored value never looks
// like one of them, and its cut is seen.
constexpr size_t kSettingTextReadSize = kSettingTextSize + 1;

// The text that stored bytes `read` (a load's read, at most
// kSettingTextReadSize bytes) hold, as a run loads it into the buffer `to`:
// up to their first NUL, cut as CopySettingText cuts.
void LoadSettingText(char* to, std::span<const char> read);

// The number a number setting's stored bytes hand-written as decimal text
// stand for ("30" from setfattr): an optional sign and at most ten ASCII
// digits, nothing else. nullopt for any other bytes. A value beyond the
// 32-bit range saturates, and the record's bounds then replace it.
std::optional<int32> DecimalTextNumber(std::span<const char> stored);

// The Error of an attribute call that answered with the negative `status`,
// for the settings' own steps, which hand on a failed call as a Result.
platform::Error AttrError(platform::Call call, ssize_t status);

// The number that attribute `name` of `node`, read as `stored`, holds: its
// decimal text, unless our own type record says that four such bytes are a
// binary number; else its first four bytes over those of `number`.
int32 StoredNumber(BNode* node, const char* name, std::span<const char> stored, int32 number);

// Enough to read any decimal text of a 32-bit number and one byte more, so
// that a longer value never passes for one.
constexpr size_t kNumberReadSize = 12;

// The settings file is never opened through a link, and a file that may be
// read but not written is still read. How it could be opened:
enum class SettingsAccess {
    kReadWrite,
    kReadOnly,  // writing it is not allowed: its settings are used, none saved
    kRefused,   // a symbolic link: nothing is read or written through it
    kFailed,    // any other failure, which the file's InitCheck() gives
};

struct SettingsOpening {
    SettingsAccess access;
    status_t writeRefusal;  // why it could not be opened for writing, with kReadOnly
};

// Opens the settings file at `path`, which must exist, into `file`.
SettingsOpening OpenSettingsFile(const char* path, BFile* file);

// Makes the settings file at `path` and opens it into `file`; fails when
// anything is there already, a link included.
status_t CreateSettingsFile(const char* path, BFile* file);

// Says on standard error why the settings file is not used as usual
// (kReadOnly, kRefused; nothing for the others). Each path and access is
// reported once per run, as the editor and the record both open the file.
void ReportSettingsAccess(const char* path, const SettingsOpening& opening);

// Ends the run's reports: the next run in this process says it all again.
void ForgetSettingsReports();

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
