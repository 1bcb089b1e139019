// BMessage: a what code and named fields, each holding typed values in order.
//
// Flattened format (all integers little-endian):
//   magic   4 bytes  "QMSG"
//   version 4 bytes  uint32, 1
//   size    4 bytes  uint32, the whole flattening's size in bytes
//   what    4 bytes  uint32
//   fields  4 bytes  uint32, the number of fields
//   then each field:
//     type  4 bytes  type_code
//     count 4 bytes  uint32, the number of values (1 or more)
//     nlen  4 bytes  uint32, the name's length (1 to 255), then the name's bytes
//     then each value: vlen 4 bytes uint32, then the value's bytes
// A string value is stored with its terminating NUL; an int32 as 4 bytes, a
// bool as 1 byte; values of other types are kept as they come. Unflatten
// checks every length against the buffer and the size field before it
// allocates anything, and rejects with B_BAD_DATA: a wrong magic or version,
// a size field beyond the buffer or not matching the fields, a field without
// values, a name of 0 or more than 255 bytes or holding a NUL, duplicate
// field names, an int32 not of 4 bytes, a bool not of 1 byte and a string
// without its NUL. Bytes of the buffer after the flattening's size are not
// read. On any error the message is left empty: what code 0, no fields.
//
// Field names follow the same rule everywhere: 1 to 255 bytes (an Add with
// another name gives B_BAD_VALUE), so that every message can be flattened.
// Adding a value of one type to a field of another gives B_BAD_TYPE; a Find
// or Replace on a field of another type gives B_BAD_TYPE too, one on a
// missing field B_NAME_NOT_FOUND, one past the values B_BAD_INDEX.
//
// PrintToStream writes, with printf:
//   BMessage('BTHD') {
//           xnam = string("Anna")
//           xday = int32(5)
//           flag = bool(true)
//           attr:name[1] = string("META:birthday")
//           area = (type 'RECT', 16 bytes)
//   }
// A field of more than one value shows each value's index after its name.
// A what or type code that is not four printable characters is shown in
// hex, as 0x0000002a.
#pragma once

#include <string>
#include <string_view>

#include "platform/support_defs.h"

class BString;

class BMessage {
public:
    BMessage() = default;
    explicit BMessage(uint32 what) : what(what) {}
    BMessage(const BMessage&) = default;
    BMessage& operator=(const BMessage&) = default;
    BMessage(BMessage&&) = default;
    BMessage& operator=(BMessage&&) = default;

    static constexpr size_t kMaxNameLength = 255;

    uint32 what = 0;

    status_t AddInt32(const char* name, int32 value);
    status_t AddString(const char* name, const char* string);
    status_t AddString(const char* name, const BString& string);
    status_t AddBool(const char* name, bool value);

    // Replace the value at index 0; B_NAME_NOT_FOUND when the field is missing.
    status_t ReplaceInt32(const char* name, int32 value);
    status_t ReplaceString(const char* name, const char* string);
    status_t ReplaceString(const char* name, const BString& string);

    // The value at `index` (0 when not given); the output is left as it was
    // when there is none. A string found points into the message, so it stays
    // valid until the message changes (Add, Replace, Unflatten,
    // assignment) or goes.
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindString(const char* name, const char** string) const;
    status_t FindString(const char* name, int32 index, const char** string) const;
    status_t FindString(const char* name, BString* string) const;
    status_t FindString(const char* name, int32 index, BString* string) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;

    bool HasString(const char* name, int32 index = 0) const;

    int32 CountNames() const;

    ssize_t FlattenedSize() const;
    status_t Flatten(char* buffer, ssize_t size) const;
    // Reads a flattening of at most `size` bytes; never reads past them.
    status_t Unflatten(const char* buffer, ssize_t size);

    // Prints the what code and every field on standard output.
    void PrintToStream() const;

private:
    class FlatReader;

    // Whether packed `fields` hold one called `name`.
    static bool HasField(std::string_view fields, std::string_view name);
    status_t AddData(const char* name, type_code type, std::string_view value);
    status_t ReplaceData(const char* name, type_code type, std::string_view value);
    status_t FindData(const char* name, type_code type, int32 index, std::string_view* value) const;
    static bool ReadFlatField(FlatReader& in, std::string_view before);
    status_t ReadFlatFields(FlatReader& in);

    // The fields packed one after another exactly as a flattening holds them
    // after its header (from "type" on), strings with their NUL: a copy is
    // one allocation of about the flattening's size, and Flatten and
    // Unflatten move the bytes whole. Messages hold a handful of fields, so
    // a lookup walks the bytes; a Replace moves the tail when the length of
    // the value changes.
    std::string fields_;
};
