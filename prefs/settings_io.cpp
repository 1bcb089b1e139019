/*
 * Builds the path of the settings file, opens it with a fallback to reading only, and turns stored
 * attribute bytes into bounded text or 32-bit numbers. A caller takes the path from
 * SettingsFilePath to OpenSettingsFile and can pass the result on to ReportSettingsAccess.
 * LoadSettingText and StoredNumber work on bytes already read. The set of reports already made is
 * the state that outlives a call.
 */
#include "prefs/settings_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "platform/decimal.h"
#include "text/text.h"

namespace quendal {

const char kSettingsFolder[] = "_LP_x-vnd.Kelv";
const char kSettingsFile[] = "Quendal.Settings";

namespace {
constexpr uint32 kSettingsFolderMode = 0755;
}  // namespace

platform::Error AttrError(platform::Call call, ssize_t status) {
    return platform::Error::FromCall(call, int(-status));
}

bool SettingsFilePath(BPath* path) {
    if (find_directory(B_USER_SETTINGS_DIRECTORY, path, false) == B_OK &&
        path->Append(kSettingsFolder) == B_OK && path->Append(kSettingsFile) == B_OK) {
        return true;
    }
    // Half a path could name the folder itself; no path opens nothing.
    *path = BPath();
    return false;
}

// On failure `folder` may be left half built, unlike in SettingsFilePath, so its path counts only
// with B_OK.
status_t MakeSettingsFolder(BPath* folder) {
    QUENDAL_TRY(find_directory(B_USER_SETTINGS_DIRECTORY, folder, true));
    QUENDAL_TRY(folder->Append(kSettingsFolder));
    return create_directory(folder->Path(), kSettingsFolderMode);
}

namespace {

// The length of the first `limit` bytes of `text` without the UTF-8
// sequence that the limit cuts through, if any. Bytes that are no UTF-8
// are cut at the limit.
size_t WholeCharactersWithin(const char* text, size_t limit) {
    // Steps back over continuation bytes to the last lead byte and compares its sequence's length
    // with the bytes that fit. With limit 255 and a three-byte character starting at 253, back is
    // 2 and 3 > 2, so 253 is returned.
    for (size_t back = 1; back <= 3 && back <= limit; ++back) {
        if (IsUtf8Continuation(text[limit - back])) {
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[limit - back]);
        const size_t sequence = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return sequence > back ? limit - back : limit;
    }
    return limit;
}

}  // namespace

void CopySettingText(char* to, const char* from) {
    size_t length = strnlen(from, kSettingTextMax);
    if (length == kSettingTextMax && from[length] != '\0') {
        length = WholeCharactersWithin(from, length);
    }
    std::memmove(to, from, length);
    to[length] = '\0';
}

void LoadSettingText(char* to, std::span<const char> read) {
    // Stored bytes need not end in a NUL, so they are given one here before CopySettingText looks
    // for it.
    char ended[kSettingTextReadSize + 1];
    const size_t length = std::min(read.size(), kSettingTextReadSize);
    std::memcpy(ended, read.data(), length);
    ended[length] = '\0';
    CopySettingText(to, ended);
}

std::optional<int32> DecimalTextNumber(std::span<const char> stored) {
    constexpr size_t kMostDigits = 10;
    const size_t signs = !stored.empty() && (stored[0] == '-' || stored[0] == '+') ? 1 : 0;
    const size_t digits = stored.size() - signs;
    if (digits == 0 || digits > kMostDigits) {
        return std::nullopt;
    }
    for (char c : stored.subspan(signs)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Room for a sign, ten digits and the NUL that the zero fill leaves behind them.
    char text[kMostDigits + 2] = {};
    std::memcpy(text, stored.data(), stored.size());
    return ReadDecimal(text);
}

int32 StoredNumber(BNode* node, const char* name, std::span<const char> stored, int32 number) {
    const std::optional<int32> decimal = DecimalTextNumber(stored);
    attr_info info{};
    // Four digits such as "1000" are as long as a binary int32, so only then is the type asked
    // for; if it cannot be had, the text reading wins. "30" is two bytes and reads as 30 whatever
    // the type.
    if (decimal && !(stored.size() == sizeof number && node->GetAttrInfo(name, &info) == B_OK &&
                     info.type == B_INT32_TYPE)) {
        return *decimal;
    }
    // Fewer than four bytes replace only the first bytes of `number`; with none, the caller's
    // value comes back unchanged.
    std::memcpy(&number, stored.data(), std::min(stored.size(), sizeof number));
    return number;
}

namespace {

bool ForbidsWriting(status_t status) {
    return status == B_PERMISSION_DENIED || status == B_NOT_ALLOWED || status == B_READ_ONLY_DEVICE;
}

}  // namespace

SettingsOpening OpenSettingsFile(const char* path, BFile* file) {
    const status_t opened = file->SetTo(path, B_READ_WRITE);
    if (opened == B_OK) {
        return {SettingsAccess::kReadWrite, B_OK};
    }
    if (opened == B_LINK_LIMIT) {
        return {SettingsAccess::kRefused, opened};
    }
    // The retry leaves `opened` alone, so the result still carries why writing was refused.
    if (ForbidsWriting(opened) && file->SetTo(path, B_READ_ONLY) == B_OK) {
        return {SettingsAccess::kReadOnly, opened};
    }
    return {SettingsAccess::kFailed, opened};
}

status_t CreateSettingsFile(const char* path, BFile* file) {
    return file->SetTo(path, B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
}

namespace {

// What this run has said already: the editor and the record both open the
// file.
std::set<std::pair<SettingsAccess, std::string>>& ReportedSettingsAccess() {
    static std::set<std::pair<SettingsAccess, std::string>> reported;
    return reported;
}

}  // namespace

void ReportSettingsAccess(const char* path, const SettingsOpening& opening) {
    auto& reported = ReportedSettingsAccess();
    if (opening.access != SettingsAccess::kReadOnly && opening.access != SettingsAccess::kRefused) {
        return;
    }
    // The pair is the key, so a path whose access changes from kReadOnly to kRefused is reported
    // again.
    if (!reported.emplace(opening.access, path).second) {
        return;
    }
    if (opening.access == SettingsAccess::kRefused) {
        Say("%s is a symbolic link: settings are never read or saved through one, "
            "so the defaults are used\n",
            path);
    } else {
        Say("the settings cannot be saved: %s: %s\n", path, status_text(opening.writeRefusal));
    }
}

void ForgetSettingsReports() {
    ReportedSettingsAccess().clear();
}

const char* PathText(const BPath& path) {
    const char* text = path.Path();
    return text != nullptr ? text : "";
}

}  // namespace quendal
