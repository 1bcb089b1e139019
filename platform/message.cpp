#include "platform/message.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/bstring.h"
#include "platform/little_endian.h"

namespace {

bool IsValidName(const char* name) {
    if (name == nullptr)
        return false;
    size_t length = strnlen(name, BMessage::kMaxNameLength + 1);
    return length >= 1 && length <= BMessage::kMaxNameLength;
}

bool IsPrintableCode(uint32 code) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8 c = uint8(code >> shift);
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// 'BTHD' for a code of four printable characters, 0x0000002a otherwise.
std::string CodeText(uint32 code) {
    char text[16];
    if (IsPrintableCode(code)) {
        snprintf(text, sizeof text, "'%c%c%c%c'", char(code >> 24), char(code >> 16),
                 char(code >> 8), char(code));
    } else {
        snprintf(text, sizeof text, "0x%08x", unsigned(code));
    }
    return text;
}

void PrintValue(type_code type, const std::string& value) {
    switch (type) {
        case B_STRING_TYPE:
            printf("string(\"%s\")\n", value.c_str());
            break;
        case B_INT32_TYPE:
            printf("int32(%d)\n", int(int32(GetUint32(value.data()))));
            break;
        case B_BOOL_TYPE:
            printf("bool(%s)\n", value[0] != 0 ? "true" : "false");
            break;
        default:
            printf("(type %s, %zu bytes)\n", CodeText(type).c_str(), value.size());
            break;
    }
}

}  // namespace

const std::string* BMessage::Field::ValueAt(int32 index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return index == 0 ? &first : &more[size_t(index - 1)];
}

const BMessage::Field* BMessage::FindField(const char* name) const {
    if (name == nullptr)
        return nullptr;
    for (const Field& field : fields_) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

BMessage::Field* BMessage::FindField(const char* name) {
    return const_cast<Field*>(std::as_const(*this).FindField(name));
}

status_t BMessage::AddData(const char* name, type_code type, const char* data, size_t size) {
    if (!IsValidName(name))
        return B_BAD_VALUE;
    Field* field = FindField(name);
    if (field == nullptr) {
        fields_.push_back(Field{name, type, std::string(data, size), {}});
        return B_OK;
    }
    if (field->type != type)
        return B_BAD_TYPE;
    field->more.emplace_back(data, size);
    return B_OK;
}

status_t BMessage::ReplaceData(const char* name, type_code type, const char* data, size_t size) {
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    field->first.assign(data, size);
    return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, int32 index,
                            const std::string** value) const {
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    const std::string* found = field->ValueAt(index);
    if (found == nullptr)
        return B_BAD_INDEX;
    *value = found;
    return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value) {
    char bytes[4];
    PutUint32(bytes, uint32(value));
    return AddData(name, B_INT32_TYPE, bytes, sizeof bytes);
}

status_t BMessage::AddString(const char* name, const char* string) {
    if (string == nullptr)
        return B_BAD_VALUE;
    return AddData(name, B_STRING_TYPE, string, strlen(string));
}

status_t BMessage::AddString(const char* name, const BString& string) {
    return AddString(name, string.String());
}

status_t BMessage::AddBool(const char* name, bool value) {
    char byte = value ? 1 : 0;
    return AddData(name, B_BOOL_TYPE, &byte, 1);
}

status_t BMessage::ReplaceInt32(const char* name, int32 value) {
    char bytes[4];
    PutUint32(bytes, uint32(value));
    return ReplaceData(name, B_INT32_TYPE, bytes, sizeof bytes);
}

status_t BMessage::ReplaceString(const char* name, const char* string) {
    if (string == nullptr)
        return B_BAD_VALUE;
    return ReplaceData(name, B_STRING_TYPE, string, strlen(string));
}

status_t BMessage::ReplaceString(const char* name, const BString& string) {
    return ReplaceString(name, string.String());
}

status_t BMessage::FindInt32(const char* name, int32* value) const {
    return FindInt32(name, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
    const std::string* found;
    status_t status = FindData(name, B_INT32_TYPE, index, &found);
    if (status == B_OK && value != nullptr)
        *value = int32(GetUint32(found->data()));
    return status;
}

status_t BMessage::FindString(const char* name, const char** string) const {
    return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, const char** string) const {
    const std::string* found;
    status_t status = FindData(name, B_STRING_TYPE, index, &found);
    if (status == B_OK && string != nullptr)
        *string = found->c_str();
    return status;
}

status_t BMessage::FindString(const char* name, BString* string) const {
    return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, BString* string) const {
    const char* found;
    status_t status = FindString(name, index, &found);
    if (status == B_OK && string != nullptr)
        *string = found;
    return status;
}

status_t BMessage::FindBool(const char* name, bool* value) const {
    return FindBool(name, 0, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const {
    const std::string* found;
    status_t status = FindData(name, B_BOOL_TYPE, index, &found);
    if (status == B_OK && value != nullptr)
        *value = (*found)[0] != 0;
    return status;
}

bool BMessage::HasString(const char* name, int32 index) const {
    return FindString(name, index, static_cast<const char**>(nullptr)) == B_OK;
}

bool BMessage::HasInt32(const char* name, int32 index) const {
    return FindInt32(name, index, nullptr) == B_OK;
}

bool BMessage::HasBool(const char* name, int32 index) const {
    return FindBool(name, index, nullptr) == B_OK;
}

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const {
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != nullptr)
        *type = field->type;
    if (count != nullptr)
        *count = field->Count();
    return B_OK;
}

int32 BMessage::CountNames() const {
    return int32(fields_.size());
}

bool BMessage::IsEmpty() const {
    return fields_.empty();
}

void BMessage::MakeEmpty() {
    fields_.clear();
}

void BMessage::PrintToStream() const {
    printf("BMessage(%s) {\n", CodeText(what).c_str());
    for (const Field& field : fields_) {
        for (int32 i = 0; i < field.Count(); i++) {
            if (field.Count() == 1)
                printf("        %s = ", field.name.c_str());
            else
                printf("        %s[%d] = ", field.name.c_str(), int(i));
            PrintValue(field.type, *field.ValueAt(i));
        }
    }
    printf("}\n");
}
