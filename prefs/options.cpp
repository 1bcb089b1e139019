#include "prefs/options.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/decimal.h"
#include "prefs/option_notes.h"
#include "prefs/settings_io.h"
#include "prefs/settings_table.h"

#ifndef QUENDAL_CREDIT_TEXT
#error "QUENDAL_CREDIT_TEXT names the usage text's credit line; the build defines it"
#endif

namespace {

using quendal::CopySettingText;
using quendal::kNumberReadSize;
using quendal::kSettingCount;
using quendal::kSettingRows;
using quendal::kSettingsFile;
using quendal::kSettingTextMax;
using quendal::kSettingTextSize;
using quendal::MakeSettingsFolder;
using quendal::SettingKind;
using quendal::SettingRow;
using quendal::SettingsFilePath;
using quendal::SettingsOpening;

constexpr bool EachEditorPositionOnce() {
    std::array<bool, kSettingCount> taken{};
    for (const SettingRow& setting : kSettingRows) {
        if (setting.editorPosition >= kSettingCount || taken[setting.editorPosition]) {
            return false;
        }
        taken[setting.editorPosition] = true;
    }
    return true;
}
static_assert(EachEditorPositionOnce(), "each setting has its own editor position");

// The indexes into kSettingRows in the order in which an argument is tested
// for their keys.
constexpr std::array<size_t, kSettingCount> EditorOrder() {
    std::array<size_t, kSettingCount> order{};
    for (size_t index = 0; index < kSettingCount; ++index) {
        order[kSettingRows[index].editorPosition] = index;
    }
    return order;
}
constexpr std::array<size_t, kSettingCount> kEditorOrder = EditorOrder();

const char kTextShownUnread[] = "as";
constexpr int32 kNumberShownUnread = 7;

void PrintUsage() {
    printf("You can edit the Attributs on this way via Terminal:\n");
    printf("  Quendal_Zeta n_Headline='Die n&auml;chsten Geburtstage'\n");
    printf("  Quendal_Zeta v_NextDays=47\n");
    const char* separator = "(";
    for (const SettingRow& setting : kSettingRows) {
        printf("%s%s", separator, setting.key);
        separator = ",";
    }
    printf(") \n");
    printf("Good Luck,\t");
    printf("%s \n\n\n", QUENDAL_CREDIT_TEXT);
}

void EditText(const char* key, const char* value) {
    const quendal::SettingsEditLock lock;
    printf("%s OldValue: <%s> \n", key, AskStrSetting(key, kTextShownUnread, false));
    printf("%s \n", AskStrSetting(key, value, true));
    printf("%s NewValue: <%s> \n", key, AskStrSetting(key, kTextShownUnread, false));
}

void EditNumber(const SettingRow& setting, const char* value) {
    const char* key = setting.key;
    const int32 number = ReadDecimal(value);
    const quendal::SettingsEditLock lock;
    printf("%s OldValue: <%ld> \n", key, long(AskIntSetting(key, kNumberShownUnread, false)));
    AskIntSetting(key, number, true);
    printf("%s NewValue: <%ld> \n", key, long(AskIntSetting(key, kNumberShownUnread, false)));
    quendal::PrintNote(quendal::NumberEditNote(setting, value, number));
}

// Every key named anywhere in the argument, before or after its "=", takes
// the value that follows the first "=". The argument is cut to 255 bytes
// first, like every settings text.
void EditSettings(const char* argument) {
    char work[kSettingTextSize];
    CopySettingText(work, argument);
    const char* equals = strchr(work, '=');
    if (equals == nullptr) {
        return;
    }
    bool named = false;
    for (size_t index : kEditorOrder) {
        const SettingRow& setting = kSettingRows[index];
        if (strstr(work, setting.key) == nullptr) {
            continue;
        }
        named = true;
        if (setting.kind == SettingKind::kText) {
            EditText(setting.key, equals + 1);
        } else {
            EditNumber(setting, equals + 1);
        }
    }
    if (!named) {
        quendal::PrintNote(quendal::UnknownKeyNote(work));
    }
}

// Opens the settings file for one editor call. A write makes the folders
// first, so that an edit on the very first run is kept; a read creates
// nothing and opens only a file that exists.
bool OpenForEdit(BFile* file, bool write) {
    BPath path;
    bool known = write ? MakeSettingsFolder(&path) == B_OK && path.Append(kSettingsFile) == B_OK
                       : SettingsFilePath(&path);
    if (!known) {
        return false;
    }
    return file->SetTo(path.Path(),
                       write ? uint32(B_READ_WRITE | B_CREATE_FILE) : uint32(B_READ_ONLY)) == B_OK;
}

// One attribute call on the settings file: writes `size` bytes of `data`, or
// reads at most `size` bytes into it. Gives the bytes the call moved.
quendal::platform::Result<size_t> EditAttribute(const char* name, type_code type, void* data,
                                                size_t size, bool write) {
    BFile file;
    ssize_t result = B_NO_INIT;
    if (OpenForEdit(&file, write)) {
        result = write ? file.WriteAttr(name, type, 0, data, size)
                       : file.ReadAttr(name, type, 0, data, size);
    }
    file.Unset();
    using quendal::platform::Call;
    if (result < 0) {
        return quendal::AttrError(write ? Call::kSetXattr : Call::kGetXattr, result);
    }
    return size_t(result);
}

// A read of a number: decimal text stored by hand counts as its number.
int32 ReadNumberSetting(const char* name, int32 value) {
    char stored[kNumberReadSize];
    BFile file;
    if (!OpenForEdit(&file, false)) {
        return value;
    }
    const ssize_t length = file.ReadAttr(name, B_INT32_TYPE, 0, stored, sizeof stored);
    return length < 0
               ? value
               : quendal::StoredNumber(&file, name, std::span(stored, size_t(length)), value);
}

}  // namespace

namespace quendal {

std::string ReadTextSetting(const char* name, const char* value) {
    char read[kSettingTextReadSize];
    const platform::Result<size_t> length =
        EditAttribute(name, B_STRING_TYPE, read, sizeof read, false);
    char text[kSettingTextSize];
    if (!length.Ok()) {
        CopySettingText(text, value);
    } else {
        LoadSettingText(text, std::span(read, length.Value()));
    }
    return text;
}

SettingsEditLock::SettingsEditLock() {
    BPath path;
    if (MakeSettingsFolder(&path) != B_OK || path.Append(kSettingsFile) != B_OK) {
        return;
    }
    const status_t created = CreateSettingsFile(path.Path(), &file_);
    const SettingsOpening opening =
        created == B_FILE_EXISTS
            ? OpenSettingsFile(path.Path(), &file_)
            : SettingsOpening{
                  created == B_OK ? SettingsAccess::kReadWrite : SettingsAccess::kFailed, created};
    ReportSettingsAccess(path.Path(), opening);
    if (file_.InitCheck() == B_OK) {
        static_cast<void>(file_.Lock());
    }
}

}  // namespace quendal

int ParseOptions(int argc, char** argv) {
    printf("\n");
    for (int i = 0; i < argc; ++i) {
        const bool help = strstr(argv[i], "-help") != nullptr;
        if (help) {
            PrintUsage();
        }
        // The program's own name is no argument the user gave.
        if (i > 0 && !help && strchr(argv[i], '=') == nullptr) {
            quendal::PrintNote(quendal::IgnoredArgumentNote(argv[i]));
        }
        EditSettings(argv[i]);
    }
    return 0;
}

char* AskStrSetting(const char* name, const char* value, bool write) {
    static char back[kSettingTextSize];
    CopySettingText(back, value);
    // The editor's calls give the value back whether or not it was stored.
    if (write) {
        static_cast<void>(EditAttribute(name, B_STRING_TYPE, back, strlen(back) + 1, true));
        return back;
    }
    // Read into a scratch buffer: a failed read must leave the default.
    char stored[kSettingTextSize];
    const quendal::platform::Result<size_t> length =
        EditAttribute(name, B_STRING_TYPE, stored, kSettingTextMax, false);
    if (length.Ok()) {
        stored[length.Value()] = '\0';
        CopySettingText(back, stored);
    }
    return back;
}

int32 AskIntSetting(const char* name, int32 value, bool write) {
    if (!write) {
        return ReadNumberSetting(name, value);
    }
    int32 number = value;
    static_cast<void>(EditAttribute(name, B_INT32_TYPE, &number, sizeof number, true));
    return number;
}
