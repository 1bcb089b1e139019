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
// bool as 1 byte. Unflatten checks every length against the buffer and the
// size field and rejects unknown versions, duplicate field names and string
// values without their NUL; on any error the message is left empty.
#pragma once

#include <string>
#include <vector>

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
    // when there is none. A string found stays valid until the message changes.
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindString(const char* name, const char** string) const;
    status_t FindString(const char* name, int32 index, const char** string) const;
    status_t FindString(const char* name, BString* string) const;
    status_t FindString(const char* name, int32 index, BString* string) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;

    bool HasString(const char* name, int32 index = 0) const;
    bool HasInt32(const char* name, int32 index = 0) const;
    bool HasBool(const char* name, int32 index = 0) const;

    // Type and number of values of a field.
    status_t GetInfo(const char* name, type_code* type, int32* count) const;
    int32 CountNames() const;
    bool IsEmpty() const;
    void MakeEmpty();

    ssize_t FlattenedSize() const;
    status_t Flatten(char* buffer, ssize_t size) const;
    // Reads a flattening of at most `size` bytes; never reads past them.
    status_t Unflatten(const char* buffer, ssize_t size);

    // Prints the what code and every field on standard output.
    void PrintToStream() const;

private:
    struct Field {
        std::string name;
        type_code type;
        std::vector<std::string> values;  // raw bytes of each value
    };

    Field* FindField(const char* name, type_code type);
    const Field* FindField(const char* name, type_code type) const;
    status_t AddData(const char* name, type_code type, const void* data, size_t size);
    status_t ReplaceData(const char* name, type_code type, const void* data, size_t size);
    const std::string* FindData(const char* name, type_code type, int32 index) const;

    std::vector<Field> fields_;
};
