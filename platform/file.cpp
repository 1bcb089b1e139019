// BFile, whole-file replacement and whole-file reading.
#include <string>

#include "platform/storage.h"
#include "platform/system.h"

using quendal::platform::CurrentSystem;
using quendal::platform::FileHandle;
using quendal::platform::Result;

namespace {

namespace seam = quendal::platform;

// A file is never opened through a link: the attribute calls work on the
// link itself, so data and attributes would reach two different files, and
// creating through a dangling link would make a file wherever it points.
unsigned OpenFlagsFor(uint32 openMode) {
    unsigned flags = seam::kOpenRead;
    if ((openMode & 0x3) == B_WRITE_ONLY)
        flags = seam::kOpenWrite;
    if ((openMode & 0x3) == B_READ_WRITE)
        flags = seam::kOpenReadWrite;
    flags |= seam::kOpenNoFollow;
    if (openMode & B_CREATE_FILE)
        flags |= seam::kOpenCreate;
    if (openMode & B_ERASE_FILE)
        flags |= seam::kOpenTruncate;
    if (openMode & B_FAIL_IF_EXISTS)
        flags |= seam::kOpenExclusive;
    return flags;
}

// Writes all of `data`, as many calls as the system needs; a short count is
// a failure, since the caller asked for every byte.
status_t WriteAll(FileHandle file, const void* data, size_t size) {
    std::span<const char> rest(static_cast<const char*>(data), size);
    while (!rest.empty()) {
        Result<size_t> written = CurrentSystem().Write(file, rest);
        if (!written.Ok())
            return written.Status();
        if (written.Value() == 0)
            return B_ERROR;
        rest = rest.subspan(written.Value());
    }
    return B_OK;
}

}  // namespace

BFile::BFile(const char* path, uint32 openMode) {
    SetTo(path, openMode);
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
    Result<FileHandle> file = CurrentSystem().Open(path, OpenFlagsFor(openMode), 0644);
    if (file.Ok())
        file_ = file.Value();
    SetStatus(path, file.Status());
    return InitCheck();
}

void BFile::Unset() {
    if (file_.IsOpen())
        static_cast<void>(CurrentSystem().Close(file_));
    file_ = FileHandle();
    BNode::Unset();
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (InitCheck() != B_OK)
        return InitCheck();
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    status_t written = WriteAll(file_, buffer, size);
    return written == B_OK ? ssize_t(size) : written;
}

status_t BFile::GetStat(quendal::platform::FileStat* info) const {
    if (InitCheck() != B_OK)
        return InitCheck();
    Result<quendal::platform::FileStat> stat = CurrentSystem().Fstat(file_);
    if (stat.Ok())
        *info = stat.Value();
    return stat.Status();
}

status_t BFile::Lock() {
    return InitCheck() != B_OK ? InitCheck() : CurrentSystem().Lock(file_).Status();
}

status_t BFile::Sync() {
    return InitCheck() != B_OK ? InitCheck() : CurrentSystem().Fsync(file_).Status();
}

namespace {

// A temporary name beside `path`, so that the final rename stays on one file
// system; O_EXCL guards against a clash, the random part makes one unlikely.
Result<std::string> TemporaryNameFor(const char* path) {
    Result<uint32> random = CurrentSystem().Random();
    if (!random.Ok())
        return random.GetError();
    return std::string(path) + ".tmp-" + std::to_string(random.Value());
}

Result<FileHandle> CreateTemporary(const char* path, std::string* name) {
    for (int tries = 0;; ++tries) {
        Result<std::string> temporary = TemporaryNameFor(path);
        if (!temporary.Ok())
            return temporary.GetError();
        *name = temporary.Value();
        Result<FileHandle> file = CurrentSystem().Open(
            name->c_str(), seam::kOpenWrite | seam::kOpenCreate | seam::kOpenExclusive, 0644);
        if (file.Status() != B_FILE_EXISTS || tries == 7)
            return file;
    }
}

}  // namespace

status_t replace_file_contents(const char* path, const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0))
        return B_BAD_VALUE;
    std::string temporary;
    Result<FileHandle> file = CreateTemporary(path, &temporary);
    if (!file.Ok())
        return file.Status();
    status_t result = WriteAll(file.Value(), data, size);
    status_t closed = CurrentSystem().Close(file.Value()).Status();
    if (result == B_OK)
        result = closed;
    if (result == B_OK)
        result = CurrentSystem().Rename(temporary.c_str(), path).Status();
    if (result != B_OK)
        static_cast<void>(CurrentSystem().Unlink(temporary.c_str()));
    return result;
}

namespace {

status_t AppendAll(FileHandle file, std::string* text) {
    char buffer[64 * 1024];
    for (;;) {
        Result<size_t> read = CurrentSystem().Read(file, buffer);
        if (!read.Ok())
            return read.Status();
        if (read.Value() == 0)
            return B_OK;
        text->append(buffer, read.Value());
    }
}

}  // namespace

status_t read_file_contents(const char* path, std::string* text) {
    if (path == nullptr || path[0] == '\0' || text == nullptr)
        return B_BAD_VALUE;
    text->clear();
    Result<FileHandle> file = CurrentSystem().Open(path, seam::kOpenRead, 0);
    if (!file.Ok())
        return file.Status();
    status_t result = AppendAll(file.Value(), text);
    static_cast<void>(CurrentSystem().Close(file.Value()));
    return result;
}
