// BNode: typed attributes on the extended attributes of a path.
#include <algorithm>
#include <cstring>

#include "platform/storage.h"
#include "platform/system.h"

using quendal::platform::CurrentSystem;
using quendal::platform::Result;

namespace {

bool IsRangeError(const Result<size_t>& result) {
    return !result.Ok() && result.GetError().Code() == ERANGE;
}

// A Linux attribute name built on the stack: the scan builds one per person
// and must not allocate for it.
class XattrName {
public:
    XattrName(const char* prefix, const char* name) {
        size_t prefixLength = std::strlen(prefix);
        size_t nameLength = name != nullptr ? std::strlen(name) : 0;
        valid_ = name != nullptr && nameLength > 0 && prefixLength + nameLength < sizeof text_;
        if (!valid_)
            return;
        std::memcpy(text_, prefix, prefixLength);
        std::memcpy(text_ + prefixLength, name, nameLength + 1);
    }
    bool Valid() const { return valid_; }
    const char* Text() const { return text_; }

private:
    char text_[256];  // Linux's limit on attribute names, with the NUL
    bool valid_;
};

constexpr char kValuePrefix[] = "user.";
constexpr char kTypePrefix[] = "user.quendal.type.";
constexpr size_t kTypeRecordSize = 8;

void EncodeTypeRecord(type_code type, size_t size, unsigned char* record) {
    for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<unsigned char>(type >> (24 - 8 * i));
        record[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
}

void DecodeTypeRecord(const unsigned char* record, type_code* type, uint32* size) {
    *type = 0;
    *size = 0;
    for (int i = 0; i < 4; ++i) {
        *type = (*type << 8) | record[i];
        *size |= uint32(record[4 + i]) << (8 * i);
    }
}

// The whole value of the Linux attribute `name`. The value may change
// between asking its size and reading it, so a few tries.
status_t ReadWholeValue(const char* path, const char* name, std::vector<char>* whole) {
    for (int tries = 0; tries < 3; ++tries) {
        Result<size_t> size = CurrentSystem().GetXattr(path, name, {});
        QUENDAL_TRY(size);
        whole->resize(size.Value() + 1);
        Result<size_t> read = CurrentSystem().GetXattr(path, name, *whole);
        if (IsRangeError(read))
            continue;
        QUENDAL_TRY(read);
        whole->resize(read.Value());
        return B_OK;
    }
    return B_ERROR;
}

// The first `length` bytes of a value longer than the caller's buffer.
ssize_t ReadValueHead(const char* path, const char* name, void* buffer, size_t length) {
    std::vector<char> whole;
    const status_t status = ReadWholeValue(path, name, &whole);
    if (status != B_OK)
        return status;
    size_t kept = std::min(whole.size(), length);
    std::memcpy(buffer, whole.data(), kept);
    return ssize_t(kept);
}

status_t ListXattrNames(const char* path, std::vector<char>* list) {
    for (int tries = 0; tries < 3; ++tries) {
        Result<size_t> size = CurrentSystem().ListXattr(path, {});
        QUENDAL_TRY(size);
        list->resize(size.Value());
        Result<size_t> read = CurrentSystem().ListXattr(path, *list);
        if (IsRangeError(read))
            continue;
        QUENDAL_TRY(read);
        list->resize(read.Value());
        return B_OK;
    }
    return B_ERROR;
}

// What stands where a value's type record goes, against the record wanted.
enum class RecordState { kNone, kWanted, kOther };

// The state, or the failure of its read: with what stands unknown, nothing
// is written.
Result<RecordState> RecordFor(const char* path, const char* record, std::span<const char> wanted) {
    char standing[kTypeRecordSize];
    Result<size_t> read = CurrentSystem().GetXattr(path, record, standing);
    if (read.Ok()) {
        return read.Value() == wanted.size() && std::equal(wanted.begin(), wanted.end(), standing)
                   ? RecordState::kWanted
                   : RecordState::kOther;
    }
    if (read.GetError().Code() == ENODATA)
        return RecordState::kNone;
    // Longer than any record this layer writes.
    if (IsRangeError(read))
        return RecordState::kOther;
    return read.GetError();
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

BNode::BNode(const BEntry* entry) {
    SetTo(entry);
}

BNode::BNode(const char* path) {
    SetTo(path);
}

BNode::~BNode() = default;

status_t BNode::SetTo(const BEntry* entry) {
    if (entry == nullptr) {
        SetStatus("", B_BAD_VALUE);
    } else {
        // Attributes are reached by path, so nothing is opened: a FIFO in the
        // folder must not block the walk.
        SetStatus(entry->Path(), entry->InitCheck());
    }
    return status_;
}

status_t BNode::SetTo(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        SetStatus("", B_BAD_VALUE);
        return status_;
    }
    SetStatus(path, CurrentSystem().Stat(path).Status());
    return status_;
}

status_t BNode::InitCheck() const {
    return status_;
}

void BNode::Unset() {
    SetStatus("", B_NO_INIT);
}

void BNode::SetStatus(const char* path, status_t status) {
    path_.assign(path);
    status_ = status;
}

ssize_t read_attr_at(const char* path, const char* name, void* buffer, size_t length) {
    XattrName xattr(kValuePrefix, name);
    if (!xattr.Valid())
        return B_BAD_VALUE;
    return read_stored_attr_at(path, xattr.Text(), buffer, length);
}

status_t read_whole_attr_at(const char* path, const char* name, std::vector<char>* whole) {
    XattrName xattr(kValuePrefix, name);
    if (!xattr.Valid())
        return B_BAD_VALUE;
    return ReadWholeValue(path, xattr.Text(), whole);
}

std::string stored_attr_name(const char* name) {
    XattrName xattr(kValuePrefix, name);
    return xattr.Valid() ? std::string(xattr.Text()) : std::string();
}

ssize_t read_stored_attr_at(const char* path, const char* storedName, void* buffer, size_t length) {
    if (storedName == nullptr || storedName[0] == '\0' || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    Result<size_t> read =
        CurrentSystem().GetXattr(path, storedName, std::span(static_cast<char*>(buffer), length));
    if (IsRangeError(read))
        return ReadValueHead(path, storedName, buffer, length);
    QUENDAL_TRY(read);
    // With a size of 0 Linux reports the value's size instead of reading.
    return length == 0 ? 0 : ssize_t(read.Value());
}

ssize_t BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer, size_t length) {
    QUENDAL_TRY(status_);
    if (offset != 0)
        return B_BAD_VALUE;
    return read_attr_at(path_.c_str(), name, buffer, length);
}

namespace {

// Writes the typed attribute through the calls of one file, by path or by
// handle: `standing` tells what record the file has for it, `remove` and
// `set` remove and set one Linux attribute. A record that would not describe
// the new value goes before the value is written, and the new record follows
// the value: a write cut short by a kill or an error leaves the value, old or
// new, without a record (B_RAW_TYPE), never under a type or size it does not
// have.
template <typename Standing, typename Remove, typename Set>
status_t WriteTypedAttr(const Standing& standing, const Remove& remove, const Set& set,
                        const char* name, type_code type, const void* buffer, size_t length) {
    XattrName value(kValuePrefix, name);
    XattrName record(kTypePrefix, name);
    if (!record.Valid() || (buffer == nullptr && length > 0) || length > UINT32_MAX)
        return B_BAD_VALUE;
    unsigned char encoded[kTypeRecordSize];
    EncodeTypeRecord(type, length, encoded);
    const std::span<const char> wanted(reinterpret_cast<const char*>(encoded), sizeof encoded);
    const Result<RecordState> found = standing(record.Text(), wanted);
    QUENDAL_TRY(found);
    status_t result = B_OK;
    if (found.Value() == RecordState::kOther)
        result = remove(record.Text()).Status();
    if (result == B_OK || result == B_ENTRY_NOT_FOUND)
        result = set(value.Text(), std::span(static_cast<const char*>(buffer), length)).Status();
    if (result == B_OK && found.Value() != RecordState::kWanted)
        result = set(record.Text(), wanted).Status();
    return result;
}

}  // namespace

ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                         size_t length) {
    QUENDAL_TRY(status_);
    if (offset != 0)
        return B_BAD_VALUE;
    const char* path = path_.c_str();
    const auto standing = [path](const char* record, std::span<const char> wanted) {
        return RecordFor(path, record, wanted);
    };
    const auto remove = [path](const char* xattr) {
        return CurrentSystem().RemoveXattr(path, xattr);
    };
    const auto set = [path](const char* xattr, std::span<const char> bytes) {
        return CurrentSystem().SetXattr(path, xattr, bytes);
    };
    const status_t result = WriteTypedAttr(standing, remove, set, name, type, buffer, length);
    return result != B_OK ? result : ssize_t(length);
}

status_t write_attr_of(quendal::platform::FileHandle file, const char* name, type_code type,
                       const void* buffer, size_t length) {
    // Only files not yet named are written by handle, and they hold no
    // record yet, so there is none to read or to remove.
    const auto standing = [](const char*, std::span<const char>) -> Result<RecordState> {
        return RecordState::kNone;
    };
    const auto remove = [](const char*) -> Result<void> { return Result<void>(); };
    const auto set = [file](const char* xattr, std::span<const char> bytes) {
        return CurrentSystem().SetXattrOf(file, xattr, bytes);
    };
    return WriteTypedAttr(standing, remove, set, name, type, buffer, length);
}

status_t copy_attrs_to(const char* path, quendal::platform::FileHandle file,
                       std::span<const char* const> except) {
    std::vector<std::string> left;
    for (const char* name : except) {
        left.push_back(stored_attr_name(name));
        left.push_back(std::string(kTypePrefix) + name);
    }
    std::vector<char> list;
    status_t status = ListXattrNames(path, &list);
    std::vector<char> value;
    for (size_t at = 0; status == B_OK && at < list.size(); at += std::strlen(&list[at]) + 1) {
        const char* xattr = &list[at];
        if (!StartsWith(xattr, kValuePrefix) ||
            std::find(left.begin(), left.end(), xattr) != left.end())
            continue;
        status = ReadWholeValue(path, xattr, &value);
        if (status == B_OK)
            status = CurrentSystem().SetXattrOf(file, xattr, value).Status();
    }
    return status;
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) {
    QUENDAL_TRY(status_);
    XattrName value(kValuePrefix, name);
    XattrName record(kTypePrefix, name);
    if (info == nullptr || !record.Valid())
        return B_BAD_VALUE;
    Result<size_t> size = CurrentSystem().GetXattr(path_.c_str(), value.Text(), {});
    QUENDAL_TRY(size);
    unsigned char encoded[kTypeRecordSize];
    Result<size_t> read = CurrentSystem().GetXattr(
        path_.c_str(), record.Text(), std::span(reinterpret_cast<char*>(encoded), sizeof encoded));
    type_code type = B_RAW_TYPE;
    uint32 recordedSize = 0;
    if (read.Ok() && read.Value() == kTypeRecordSize)
        DecodeTypeRecord(encoded, &type, &recordedSize);
    info->type = recordedSize == uint64(size.Value()) ? type : B_RAW_TYPE;
    info->size = off_t(size.Value());
    return B_OK;
}

status_t BNode::GetAttrNames(std::vector<std::string>* names) {
    QUENDAL_TRY(status_);
    if (names == nullptr)
        return B_BAD_VALUE;
    names->clear();
    std::vector<char> list;
    QUENDAL_TRY(ListXattrNames(path_.c_str(), &list));
    for (size_t at = 0; at < list.size(); at += std::strlen(&list[at]) + 1) {
        const char* xattr = &list[at];
        if (StartsWith(xattr, kValuePrefix) && !StartsWith(xattr, kTypePrefix)) {
            names->emplace_back(xattr + std::strlen(kValuePrefix));
        }
    }
    return B_OK;
}
