// The typed accessors of the settings record: one attribute of the open
// settings file each.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/message.h"
#include "prefs/prefs.h"
#include "prefs/settings_io.h"

namespace {

using quendal::AttrError;
using quendal::kNumberReadSize;
using quendal::SettingsAccess;
using quendal::StoredNumber;
using quendal::platform::Call;
using quendal::platform::Result;

// A value's own bytes, as the attribute calls take them.
template <typename T>
std::span<char> BytesOf(T* value) {
    return {reinterpret_cast<char*>(value), sizeof *value};
}

template <typename T>
std::span<const char> BytesOf(const T* value) {
    return {reinterpret_cast<const char*>(value), sizeof *value};
}

// Writes one attribute; a failure line names the text when one is given.
Result<void> WriteOrReport(Prefs& prefs, const char* name, type_code type, const void* data,
                           size_t size, const char* text) {
    const ssize_t result = prefs.f_File->WriteAttr(name, type, 0, data, size);
    if (result >= 0) {
        return {};
    }
    if (text != nullptr) {
        printf("Unknown error writing %s '%s' \n%s\n", name, text, status_text(status_t(result)));
    } else {
        printf("Unknown error writing %s:\n%s\n", name, status_text(status_t(result)));
    }
    prefs.f_Trouble = true;
    return AttrError(Call::kSetXattr, result);
}

void PrintMessage(const BMessage* message) {
    if (message != nullptr) {
        message->PrintToStream();
    }
}

}  // namespace

// Reads attribute `name` into `buffer`. A missing attribute is filled from
// `fallback`, which then stands in the buffer as what was read, and stored
// unless the file may not be written. Gives the number of bytes in the
// buffer, or the failed call's Error after the failure line; `stored` (when
// given) receives the bytes read from the file, or nullopt for a fallback.
Result<size_t> Prefs::ReadOrCreate(const char* name, type_code type, std::span<char> buffer,
                                   std::span<const char> fallback,
                                   std::optional<std::string>* stored) {
    const ssize_t result = f_File->ReadAttr(name, type, 0, buffer.data(), buffer.size());
    if (stored != nullptr) {
        *stored = std::nullopt;
    }
    if (result >= 0) {
        if (stored != nullptr) {
            stored->emplace(buffer.data(), size_t(result));
        }
        return size_t(result);
    }
    // A settings file that did not open says "not found" for every key; only
    // an open file can lack an attribute.
    if (result == B_ENTRY_NOT_FOUND && f_File->InitCheck() == B_OK) {
        std::memcpy(buffer.data(), fallback.data(), fallback.size());
        const ssize_t written =
            opening_.access == SettingsAccess::kReadOnly
                ? 0
                : f_File->WriteAttr(name, type, 0, fallback.data(), fallback.size());
        if (written >= 0) {
            return fallback.size();
        }
        printf("WriteAttr on %s died\n", name);
        f_Trouble = true;
        return AttrError(Call::kSetXattr, written);
    }
    printf("Unknown error reading %s:\n%s\n", name, status_text(status_t(result)));
    f_Trouble = true;
    return AttrError(Call::kGetXattr, result);
}

bool Prefs::GetInt(const char* name, int32* value, const int32* defaultValue) {
    return ReadNumber(name, value, defaultValue, nullptr);
}

// A short read leaves the rest of the value's bytes as they were, and a
// failed one all of them.
bool Prefs::ReadNumber(const char* name, int32* value, const int32* defaultValue,
                       std::optional<std::string>* stored) {
    char read[kNumberReadSize];
    const Result<size_t> length =
        ReadOrCreate(name, B_INT32_TYPE, read, BytesOf(defaultValue), stored);
    if (!length.Ok()) {
        return false;
    }
    *value = StoredNumber(f_File, name, std::span(read, length.Value()), *value);
    return true;
}

// A stored byte other than 0 or 1 must not land in a bool as it is.
bool Prefs::GetBool(const char* name, bool* value, const bool* defaultValue) {
    uint8 read = *value ? 1 : 0;
    const uint8 fallback = *defaultValue ? 1 : 0;
    if (!ReadOrCreate(name, B_BOOL_TYPE, BytesOf(&read), BytesOf(&fallback), nullptr).Ok()) {
        return false;
    }
    *value = read != 0;
    return true;
}

bool Prefs::GetRect(const char* name, BRect* value, const BRect* defaultValue) {
    BRect read = *value;
    if (!ReadOrCreate(name, B_RECT_TYPE, BytesOf(&read), BytesOf(defaultValue), nullptr).Ok()) {
        return false;
    }
    *value = read;
    return true;
}

bool Prefs::GetStr(const char* name, char* value, const char* defaultValue) {
    return ReadText(name, value, defaultValue, nullptr);
}

// A stored text may come with or without its NUL and may be longer than the
// buffer: its first 255 bytes are kept and ended. A default is stored
// without NUL.
bool Prefs::ReadText(const char* name, char* value, const char* defaultValue,
                     std::optional<std::string>* stored) {
    char read[quendal::kSettingTextReadSize];
    const Result<size_t> length = ReadOrCreate(
        name, B_STRING_TYPE, read,
        std::span(defaultValue, strnlen(defaultValue, quendal::kSettingTextMax)), stored);
    if (!length.Ok()) {
        return false;
    }
    quendal::LoadSettingText(value, std::span(read, length.Value()));
    return true;
}

bool Prefs::PutInt(const char* name, const int32* value) {
    return WriteOrReport(*this, name, B_INT32_TYPE, value, sizeof *value, nullptr).Ok();
}

bool Prefs::PutBool(const char* name, const bool* value) {
    const uint8 stored = *value ? 1 : 0;
    return WriteOrReport(*this, name, B_BOOL_TYPE, &stored, sizeof stored, nullptr).Ok();
}

bool Prefs::PutRect(const char* name, const BRect* value) {
    return WriteOrReport(*this, name, B_RECT_TYPE, value, sizeof *value, nullptr).Ok();
}

bool Prefs::PutStr(const char* name, const char* value) {
    return WriteOrReport(*this, name, B_STRING_TYPE, value, strlen(value) + 1, value).Ok();
}

// The buffer is zeroed and one byte longer than the attribute, so that it is
// a NUL-ended text to print whatever the read gave.
bool Prefs::GetMsg(const char* name, BMessage* message) {
    printf("Message=BEFORE \n");
    PrintMessage(message);
    attr_info info{};
    const status_t status = f_File->GetAttrInfo(name, &info);
    printf("Message.err= %ld \n", long(status));
    std::unique_ptr<char[]> buffer;
    if (status == B_OK) {
        buffer.reset(new (std::nothrow) char[size_t(info.size) + 1]());
    }
    // Without the attribute's information there is no size to show: 0.
    printf("Message.Size= %ld \n", status == B_OK ? long(info.size) : 0L);
    if (buffer == nullptr) {
        printf("! err msg \n");
        f_Trouble = true;
        return false;
    }
    const ssize_t read = f_File->ReadAttr(name, B_MESSAGE_TYPE, 0, buffer.get(), size_t(info.size));
    if (read >= 0 && message != nullptr) {
        message->Unflatten(buffer.get(), read);
    }
    printf("%s \n", buffer.get());
    printf("Message=AFTER \n");
    PrintMessage(message);
    return true;
}

bool Prefs::PutMsg(const char* name, const BMessage* message) {
    const ssize_t size = message->FlattenedSize();
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(size)]());
    printf("Message.Size= %ld \n", long(size));
    if (buffer == nullptr) {
        printf("! malloc \n");
        f_Trouble = true;
        return false;
    }
    message->Flatten(buffer.get(), size);
    const ssize_t result = f_File->WriteAttr(name, B_MESSAGE_TYPE, 0, buffer.get(), size_t(size));
    if (result >= 0) {
        return true;
    }
    printf("Unknown MSG error writing %s \n%s\n", name, status_text(status_t(result)));
    f_Trouble = true;
    return false;
}
