// The flattened form of a message; message.h describes its layout.
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/little_endian.h"
#include "platform/message.h"

namespace {

constexpr char kMagic[4] = {'Q', 'M', 'S', 'G'};
constexpr uint32 kVersion = 1;
constexpr size_t kPrefixSize = 3 * 4;  // magic, version and size
constexpr size_t kHeaderSize = kPrefixSize + 2 * 4;
constexpr size_t kFieldHeaderSize = 3 * 4;  // type, count and name length

// Strings travel with their NUL; in memory std::string supplies it.
size_t FlatValueSize(type_code type, const std::string& value) {
    return value.size() + (type == B_STRING_TYPE ? 1 : 0);
}

// Keeps a value read from a flattening in its in-memory form, or refuses it
// when its size does not suit its type.
bool StoreFlatValue(type_code type, std::string_view bytes, std::string* value) {
    switch (type) {
        case B_STRING_TYPE:
            if (bytes.empty() || bytes.back() != '\0')
                return false;
            bytes.remove_suffix(1);
            break;
        case B_INT32_TYPE:
            if (bytes.size() != 4)
                return false;
            break;
        case B_BOOL_TYPE:
            if (bytes.size() != 1)
                return false;
            break;
        default:
            break;
    }
    value->assign(bytes);
    return true;
}

}  // namespace

// Reads a flattening front to back; every read checks the bytes remaining,
// so no length field can make it read past them or allocate beyond them.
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

    size_t Left() const { return left_; }

private:
    const char* data_;
    size_t left_;
};

namespace {

class FlatWriter {
public:
    explicit FlatWriter(char* out) : out_(out) {}

    void WriteUint32(uint32 value) {
        PutUint32(out_, value);
        out_ += 4;
    }

    // The flattened size first, then the bytes, padded with NULs up to it.
    void WriteSizedBytes(const std::string& bytes, size_t flatSize) {
        WriteUint32(uint32(flatSize));
        memcpy(out_, bytes.data(), bytes.size());
        memset(out_ + bytes.size(), 0, flatSize - bytes.size());
        out_ += flatSize;
    }

private:
    char* out_;
};

}  // namespace

ssize_t BMessage::FlattenedSize() const {
    size_t size = kHeaderSize;
    for (const Field& field : fields_) {
        size += kFieldHeaderSize + field.name.size();
        for (int32 i = 0; i < field.Count(); i++)
            size += 4 + FlatValueSize(field.type, *field.ValueAt(i));
    }
    return ssize_t(size);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const {
    ssize_t needed = FlattenedSize();
    if (buffer == nullptr || size < needed)
        return B_BAD_VALUE;
    memcpy(buffer, kMagic, sizeof kMagic);
    FlatWriter out(buffer + sizeof kMagic);
    out.WriteUint32(kVersion);
    out.WriteUint32(uint32(needed));
    out.WriteUint32(what);
    out.WriteUint32(uint32(fields_.size()));
    for (const Field& field : fields_) {
        out.WriteUint32(field.type);
        out.WriteUint32(uint32(field.Count()));
        out.WriteSizedBytes(field.name, field.name.size());
        for (int32 i = 0; i < field.Count(); i++) {
            const std::string& value = *field.ValueAt(i);
            out.WriteSizedBytes(value, FlatValueSize(field.type, value));
        }
    }
    return B_OK;
}

bool BMessage::ReadFlatField(FlatReader& in, Field* field) {
    uint32 count;
    std::string_view name;
    if (!in.ReadUint32(&field->type) || !in.ReadUint32(&count) || !in.ReadSizedBytes(&name))
        return false;
    if (count == 0 || name.empty() || name.size() > BMessage::kMaxNameLength ||
        name.find('\0') != std::string_view::npos)
        return false;
    field->name.assign(name);
    for (uint32 i = 0; i < count; i++) {
        std::string_view bytes;
        std::string* value = i == 0 ? &field->first : &field->more.emplace_back();
        if (!in.ReadSizedBytes(&bytes) || !StoreFlatValue(field->type, bytes, value))
            return false;
    }
    return true;
}

// The fields after the header, up to the end of `in`, which must come out
// even; duplicate names are refused, as Add would refuse them.
status_t BMessage::ReadFlatFields(FlatReader& in) {
    uint32 count;
    if (!in.ReadUint32(&count))
        return B_BAD_DATA;
    for (uint32 i = 0; i < count; i++) {
        Field field;
        if (!ReadFlatField(in, &field) || FindField(field.name.c_str()) != nullptr)
            return B_BAD_DATA;
        fields_.push_back(std::move(field));
    }
    return in.Left() == 0 ? B_OK : B_BAD_DATA;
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
