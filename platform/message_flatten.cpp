// The flattened form of a message; message.h describes its layout.
#include <cstring>
#include <string_view>

#include "platform/little_endian.h"
#include "platform/message.h"

namespace {

constexpr char kMagic[4] = {'Q', 'M', 'S', 'G'};
constexpr uint32 kVersion = 1;
constexpr size_t kPrefixSize = 3 * 4;  // magic, version and size
constexpr size_t kHeaderSize = kPrefixSize + 2 * 4;

// Whether a value's size suits its type; a string must end in its NUL.
bool IsValidFlatValue(type_code type, std::string_view bytes) {
    switch (type) {
        case B_STRING_TYPE:
            return !bytes.empty() && bytes.back() == '\0';
        case B_INT32_TYPE:
            return bytes.size() == 4;
        case B_BOOL_TYPE:
            return bytes.size() == 1;
        default:
            return true;
    }
}

}  // namespace

// Reads a flattening front to back; every read checks the bytes remaining,
// so no length field can make it read past them.
class BMessage::FlatReader {
public:
    FlatReader(const char* data, size_t size) : data_(data), left_(size) {}

    bool ReadUint32(uint32* value) {
        std::string_view bytes;
        if (!ReadBytes(4, &bytes))
            return false;
        *value = GetUint32(bytes.data());
        return true;
    }

    bool ReadBytes(size_t length, std::string_view* bytes) {
        if (length > left_)
            return false;
        *bytes = std::string_view(data_, length);
        data_ += length;
        left_ -= length;
        return true;
    }

    bool ReadSizedBytes(std::string_view* bytes) {
        uint32 length;
        return ReadUint32(&length) && ReadBytes(length, bytes);
    }

    const char* Position() const { return data_; }
    size_t Left() const { return left_; }

private:
    const char* data_;
    size_t left_;
};

ssize_t BMessage::FlattenedSize() const {
    return ssize_t(kHeaderSize + fields_.size());
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const {
    ssize_t needed = FlattenedSize();
    if (buffer == nullptr || size < needed)
        return B_BAD_VALUE;
    memcpy(buffer, kMagic, sizeof kMagic);
    PutUint32(buffer + 4, kVersion);
    PutUint32(buffer + 8, uint32(needed));
    PutUint32(buffer + 12, what);
    PutUint32(buffer + 16, uint32(CountNames()));
    memcpy(buffer + kHeaderSize, fields_.data(), fields_.size());
    return B_OK;
}

// Checks one field; `before` holds the fields already checked, which must
// not hold its name, as Add would refuse a second field of that name.
bool BMessage::ReadFlatField(FlatReader& in, std::string_view before) {
    uint32 type, count;
    std::string_view name;
    if (!in.ReadUint32(&type) || !in.ReadUint32(&count) || !in.ReadSizedBytes(&name))
        return false;
    if (count == 0 || name.empty() || name.size() > BMessage::kMaxNameLength ||
        name.find('\0') != std::string_view::npos || HasField(before, name))
        return false;
    for (uint32 i = 0; i < count; i++) {
        std::string_view bytes;
        if (!in.ReadSizedBytes(&bytes) || !IsValidFlatValue(type, bytes))
            return false;
    }
    return true;
}

// The fields after the header, up to the end of `in`, which must come out
// even. They are checked in place and then kept as they are, in one copy.
status_t BMessage::ReadFlatFields(FlatReader& in) {
    uint32 count;
    if (!in.ReadUint32(&count))
        return B_BAD_DATA;
    const char* start = in.Position();
    for (uint32 i = 0; i < count; i++) {
        if (!ReadFlatField(in, std::string_view(start, size_t(in.Position() - start))))
            return B_BAD_DATA;
    }
    if (in.Left() != 0)
        return B_BAD_DATA;
    fields_.assign(start, size_t(in.Position() - start));
    return B_OK;
}

status_t BMessage::Unflatten(const char* buffer, ssize_t size) {
    *this = BMessage();
    if (buffer == nullptr || size < 0)
        return B_BAD_VALUE;
    FlatReader in(buffer, size_t(size));
    std::string_view magic;
    uint32 version, flatSize;
    if (!in.ReadBytes(sizeof kMagic, &magic) || magic != std::string_view(kMagic, sizeof kMagic) ||
        !in.ReadUint32(&version) || version != kVersion || !in.ReadUint32(&flatSize) ||
        flatSize < kHeaderSize || flatSize > size_t(size))
        return B_BAD_DATA;
    FlatReader body(buffer + kPrefixSize, flatSize - kPrefixSize);
    status_t status = body.ReadUint32(&what) ? ReadFlatFields(body) : B_BAD_DATA;
    if (status != B_OK)
        *this = BMessage();
    return status;
}
