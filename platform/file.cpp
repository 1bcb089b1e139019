// BFile and whole-file replacement.
#include <random>
#include <string>

#include "platform/storage.h"
#include "platform/system.h"

using platform::CurrentSystem;

namespace {

unsigned OpenFlagsFor(uint32 openMode) {
    unsigned flags = platform::kOpenRead;
    if ((openMode & 0x3) == B_WRITE_ONLY)
        flags = platform::kOpenWrite;
    if ((openMode & 0x3) == B_READ_WRITE)
        flags = platform::kOpenReadWrite;
    if (openMode & B_CREATE_FILE)
        flags |= platform::kOpenCreate;
    if (openMode & B_ERASE_FILE)
        flags |= platform::kOpenTruncate;
    if (openMode & B_FAIL_IF_EXISTS)
        flags |= platform::kOpenExclusive;
    return flags;
}

// Writes all of `data`, as many calls as the system needs; a short count is
// a failure, since the caller asked for every byte.
status_t WriteAll(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = CurrentSystem().Write(fd, next, size);
        if (written < 0)
            return status_t(written);
        if (written == 0)
            return B_ERROR;
        next += written;
        size -= size_t(written);
    }
    return B_OK;
}

}  // namespace

BFile::BFile(const char* path, uint32 openMode) {
    SetTo(path, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode) {
    SetTo(entry, openMode);
}

BFile::~BFile() {
    Unset();
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
    Unset();
    if (path == nullptr || path[0] == '\0') {
        SetStatus("", B_BAD_VALUE);
        return InitCheck();
    }
    int fd = CurrentSystem().Open(path, OpenFlagsFor(openMode), 0644);
    fd_ = fd >= 0 ? fd : -1;
    SetStatus(path, fd >= 0 ? B_OK : fd);
    return InitCheck();
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode) {
    if (entry == nullptr || entry->InitCheck() != B_OK) {
        Unset();
        SetStatus("", entry == nullptr ? B_BAD_VALUE : entry->InitCheck());
        return InitCheck();
    }
    return SetTo(entry->Path(), openMode);
}

void BFile::Unset() {
    if (fd_ >= 0)
        CurrentSystem().Close(fd_);
    fd_ = -1;
    BNode::Unset();
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (InitCheck() != B_OK)
        return InitCheck();
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    status_t written = WriteAll(fd_, buffer, size);
    return written == B_OK ? ssize_t(size) : written;
}

namespace {

// A temporary name beside `path`, so that the final rename stays on one file
// system; O_EXCL guards against a clash, the random part makes one unlikely.
std::string TemporaryNameFor(const char* path) {
    static std::random_device random;
    return std::string(path) + ".tmp-" + std::to_string(random());
}

int CreateTemporary(const char* path, std::string* name) {
    int fd = -EEXIST;
    for (int tries = 0; tries < 8 && fd == -EEXIST; ++tries) {
        *name = TemporaryNameFor(path);
        fd = CurrentSystem().Open(
            name->c_str(), platform::kOpenWrite | platform::kOpenCreate | platform::kOpenExclusive,
            0644);
    }
    return fd;
}

}  // namespace

status_t replace_file_contents(const char* path, const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0))
        return B_BAD_VALUE;
    std::string temporary;
    int fd = CreateTemporary(path, &temporary);
    if (fd < 0)
        return fd;
    status_t result = WriteAll(fd, data, size);
    int closed = CurrentSystem().Close(fd);
    if (result == B_OK)
        result = closed;
    if (result == B_OK)
        result = CurrentSystem().Rename(temporary.c_str(), path);
    if (result != B_OK)
        CurrentSystem().Unlink(temporary.c_str());
    return result;
}
