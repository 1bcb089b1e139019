/*
 * Keeps a message's fields packed back to back in one string, and adds, replaces, finds and prints
 * typed values by walking it. The typed methods turn their argument into bytes and go through
 * AddData, ReplaceData or FindData, which locate the field by name and then work with offsets into
 * the string. The walks step from length to length, so they rely on the stored counts and lengths
 * being right: adding and replacing keep them so, and Unflatten checks them before it keeps any
 * bytes. Views and pointers that a find hands out point into the string, so a later change to the
 * message can invalidate them.
 */
#include "platform/message.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/bstring.h"
#include "platform/little_endian.h"

namespace {

bool IsValidName(const char* name) {
    if (name == nullptr)
        return false;
    // The search for the NUL stops after 256 bytes, so an overlong name comes back as 256 and
    // fails the range test without being read to its end.
    size_t length = strnlen(name, BMessage::kMaxNameLength + 1);
    return length >= 1 && length <= BMessage::kMaxNameLength;
}

// Tests the bytes from the highest down, each within 0x20 to 0x7e. For 0x0000002a the first byte
// is 0, so the code counts as unprintable although its last byte is '*'.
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

void PrintValue(type_code type, std::string_view value) {
    switch (type) {
        case B_STRING_TYPE:
            // `%s` needs a terminated string; the view's data has its NUL because strings are
            // stored with it.
            printf("string(\"%s\")\n", value.data());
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

constexpr size_t kFieldHeaderSize = 3 * 4;  // type, count and name length

uint32 Uint32At(std::string_view bytes, size_t offset) {
    return GetUint32(bytes.data() + offset);
}

void PutUint32At(std::string* bytes, size_t offset, uint32 value) {
    PutUint32(bytes->data() + offset, value);
}

// A field of the packed form, read in place; offsets count from the first field.
struct PackedField {
    // Where the type is; AddData patches the count four bytes further on.
    size_t start;
    type_code type;
    uint32 count;
    // Points into the packed bytes and has no NUL after it, so it must be used with its length and
    // not after the string has changed.
    std::string_view name;
    size_t values;  // where the first value's length is
    size_t end;     // just past the last value
};

// Where the `count` values whose first length sits at `offset` end.
size_t SkipValues(std::string_view fields, size_t offset, uint32 count) {
    // Each value takes its four length bytes plus its own size: "n/a" and "second", with their
    // NULs, move the offset by (4 + 4) + (4 + 7) = 19. A count of 0 leaves it where it was.
    for (uint32 i = 0; i < count; i++) offset += 4 + Uint32At(fields, offset);
    return offset;
}

// `start` must be the first byte of a field. For a field "xday" at 0 with one int32, the name
// begins at 12, the values at 16 and the end is 24, which is also where the next field starts.
PackedField ReadField(std::string_view fields, size_t start) {
    PackedField field;
    field.start = start;
    field.type = Uint32At(fields, start);
    field.count = Uint32At(fields, start + 4);
    size_t nameLength = Uint32At(fields, start + 8);
    field.name = fields.substr(start + kFieldHeaderSize, nameLength);
    field.values = start + kFieldHeaderSize + nameLength;
    field.end = SkipValues(fields, field.values, field.count);
    return field;
}

// Only the names of the fields passed over are compared: a kept birthday
// looks up each of its fields by name, on the walk's one thread.
std::optional<PackedField> Lookup(std::string_view fields, std::string_view name) {
    for (size_t at = 0; at < fields.size();) {
        const size_t nameLength = Uint32At(fields, at + 8);
        const size_t nameAt = at + kFieldHeaderSize;
        // Equal lengths are required first, so "xda" does not match "xday" and memcmp stays within
        // the stored name.
        if (nameLength == name.size() &&
            std::memcmp(fields.data() + nameAt, name.data(), nameLength) == 0)
            return ReadField(fields, at);
        at = SkipValues(fields, nameAt + nameLength, Uint32At(fields, at + 4));
    }
    return std::nullopt;
}

// A null name is treated as a missing field, so finds and replaces answer B_NAME_NOT_FOUND for it,
// whereas an add gives B_BAD_VALUE.
std::optional<PackedField> FieldNamed(std::string_view fields, const char* name) {
    if (name == nullptr)
        return std::nullopt;
    return Lookup(fields, name);
}

// Steps over the `index` values in front, so `index` must be below the field's count. The result
// is a view into `fields`, not a copy.
std::string_view ValueAt(std::string_view fields, const PackedField& field, uint32 index) {
    size_t at = SkipValues(fields, field.values, index);
    return fields.substr(at + 4, Uint32At(fields, at));
}

// Puts `value`, its length first, at `offset` of the packed fields.
void InsertValue(std::string* fields, size_t offset, std::string_view value) {
    char length[4];
    PutUint32(length, uint32(value.size()));
    // The value goes in first and its length then in front of it at the same offset. This order
    // matters when `value` points into `fields` itself: inserting the length first would move the
    // bytes the view refers to.
    fields->insert(offset, value).insert(offset, length, sizeof length);
}

// Starts a field with a count of 1. The caller must have checked the name and made sure that no
// field has it yet, since lookups stop at the first match.
void AppendField(std::string* fields, std::string_view name, type_code type,
                 std::string_view value) {
    char header[kFieldHeaderSize];
    PutUint32(header, type);
    PutUint32(header + 4, 1);
    PutUint32(header + 8, uint32(name.size()));
    fields->append(header, sizeof header).append(name);
    InsertValue(fields, fields->size(), value);
}

// A string as it is kept: with its NUL.
std::string_view WithNul(const char* string) {
    // The extra byte makes even an empty string a value of one byte, which is what Unflatten
    // demands of a string.
    return std::string_view(string, strlen(string) + 1);
}

}  // namespace

bool BMessage::HasField(std::string_view fields, std::string_view name) {
    return Lookup(fields, name).has_value();
}

status_t BMessage::AddData(const char* name, type_code type, std::string_view value) {
    if (!IsValidName(name))
        return B_BAD_VALUE;
    std::optional<PackedField> field = Lookup(fields_, name);
    if (!field) {
        AppendField(&fields_, name, type, value);
        return B_OK;
    }
    if (field->type != type)
        return B_BAD_TYPE;
    // The new value goes behind the field's last one, pushing later fields back. The count lies
    // before that point, so its offset still holds afterwards.
    InsertValue(&fields_, field->end, value);
    PutUint32At(&fields_, field->start + 4, field->count + 1);
    return B_OK;
}

status_t BMessage::ReplaceData(const char* name, type_code type, std::string_view value) {
    std::optional<PackedField> field = FieldNamed(fields_, name);
    if (!field)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    // The old length is read as an argument, before anything changes, and tells how many bytes to
    // take out; only then is the new length written. Writing it first would make the replacement
    // cut the wrong number of bytes.
    fields_.replace(field->values + 4, Uint32At(fields_, field->values), value);
    PutUint32At(&fields_, field->values, uint32(value.size()));
    return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, int32 index,
                            std::string_view* value) const {
    std::optional<PackedField> field = FieldNamed(fields_, name);
    if (!field)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    // The sign is tested before the cast, as -1 would otherwise turn into a huge unsigned index.
    // The type was compared earlier, so a wrong type is reported even when the index is out of
    // range too.
    if (index < 0 || uint32(index) >= field->count)
        return B_BAD_INDEX;
    *value = ValueAt(fields_, *field, uint32(index));
    return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value) {
    char bytes[4];
    PutUint32(bytes, uint32(value));
    return AddData(name, B_INT32_TYPE, std::string_view(bytes, sizeof bytes));
}

status_t BMessage::AddString(const char* name, const char* string) {
    if (string == nullptr)
        return B_BAD_VALUE;
    return AddData(name, B_STRING_TYPE, WithNul(string));
}

status_t BMessage::AddString(const char* name, const BString& string) {
    return AddString(name, string.String());
}

status_t BMessage::AddBool(const char* name, bool value) {
    char byte = value ? 1 : 0;
    return AddData(name, B_BOOL_TYPE, std::string_view(&byte, 1));
}

status_t BMessage::ReplaceInt32(const char* name, int32 value) {
    char bytes[4];
    PutUint32(bytes, uint32(value));
    return ReplaceData(name, B_INT32_TYPE, std::string_view(bytes, sizeof bytes));
}

status_t BMessage::ReplaceString(const char* name, const char* string) {
    if (string == nullptr)
        return B_BAD_VALUE;
    return ReplaceData(name, B_STRING_TYPE, WithNul(string));
}

status_t BMessage::ReplaceString(const char* name, const BString& string) {
    return ReplaceString(name, string.String());
}

status_t BMessage::FindInt32(const char* name, int32* value) const {
    return FindInt32(name, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
    std::string_view found;
    status_t status = FindData(name, B_INT32_TYPE, index, &found);
    // A null `value` is allowed and turns the call into a test for presence. Reading four bytes is
    // in order because values of this type are stored with exactly four.
    if (status == B_OK && value != nullptr)
        *value = int32(GetUint32(found.data()));
    return status;
}

status_t BMessage::FindString(const char* name, const char** string) const {
    return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, const char** string) const {
    std::string_view found;
    status_t status = FindData(name, B_STRING_TYPE, index, &found);
    // Hands out the address inside the packed bytes, which works as a C string because the NUL is
    // stored with it.
    if (status == B_OK && string != nullptr)
        *string = found.data();
    return status;
}

status_t BMessage::FindString(const char* name, BString* string) const {
    return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, BString* string) const {
    const char* found;
    status_t status = FindString(name, index, &found);
    // `found` has no value unless the status is B_OK, so the status must be tested first.
    if (status == B_OK && string != nullptr)
        *string = found;
    return status;
}

status_t BMessage::FindBool(const char* name, bool* value) const {
    return FindBool(name, 0, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const {
    std::string_view found;
    status_t status = FindData(name, B_BOOL_TYPE, index, &found);
    if (status == B_OK && value != nullptr)
        *value = found[0] != 0;
    return status;
}

bool BMessage::HasString(const char* name, int32 index) const {
    // The cast picks the `const char**` overload, since a bare nullptr would fit the BString one
    // as well. A negative index or a field of another type gives false.
    return FindString(name, index, static_cast<const char**>(nullptr)) == B_OK;
}

int32 BMessage::CountNames() const {
    int32 count = 0;
    // Counts fields, not values, by jumping from each field's end to the next. Flatten writes this
    // number into the header.
    for (size_t at = 0; at < fields_.size(); at = ReadField(fields_, at).end) count++;
    return count;
}

void BMessage::PrintToStream() const {
    printf("BMessage(%s) {\n", CodeText(what).c_str());
    for (size_t at = 0; at < fields_.size();) {
        PackedField field = ReadField(fields_, at);
        // The precision of `%.*s` must be an int, and it is needed because the name is followed
        // directly by the first value's length instead of a NUL.
        int nameLength = int(field.name.size());
        for (uint32 i = 0; i < field.count; i++) {
            if (field.count == 1)
                printf("        %.*s = ", nameLength, field.name.data());
            else
                printf("        %.*s[%u] = ", nameLength, field.name.data(), unsigned(i));
            PrintValue(field.type, ValueAt(fields_, field, i));
        }
        at = field.end;
    }
    printf("}\n");
}
