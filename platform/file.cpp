// BFile, whole-file replacement and whole-file reading.
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/piece_writer.h"
#include "platform/storage.h"
#include "platform/system.h"

using quendal::platform::ContentProducer;
using quendal::platform::ContentSink;
using quendal::platform::CurrentSystem;
using quendal::platform::FileHandle;
using quendal::platform::PieceWriter;
using quendal::platform::Result;
using quendal::platform::WriteAll;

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
    // The lock is given back on its own first: a close that fails may leave
    // the descriptor, and with it the lock, alive, and a later lock of the
    // same file in this process would then wait for ever.
    if (locked_)
        static_cast<void>(CurrentSystem().Unlock(file_));
    locked_ = false;
    if (file_.IsOpen())
        static_cast<void>(CurrentSystem().Close(file_));
    file_ = FileHandle();
    BNode::Unset();
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    QUENDAL_TRY(InitCheck());
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    status_t written = WriteAll(file_, buffer, size);
    return written == B_OK ? ssize_t(size) : written;
}

status_t BFile::GetStat(quendal::platform::FileStat* info) const {
    QUENDAL_TRY(InitCheck());
    Result<quendal::platform::FileStat> stat = CurrentSystem().Fstat(file_);
    if (stat.Ok())
        *info = stat.Value();
    return stat.Status();
}

status_t BFile::Lock() {
    QUENDAL_TRY(InitCheck());
    const status_t status = CurrentSystem().Lock(file_).Status();
    locked_ = status == B_OK;
    return status;
}

status_t BFile::Sync() {
    return InitCheck() != B_OK ? InitCheck() : CurrentSystem().Fsync(file_).Status();
}

namespace {

// The temporaries of `path` are named "<path>.tmp-<decimal number>". Each is
// locked by the run that makes it from before it has a name until it has
// replaced `path`, so one that another run can lock was left by a run that
// died, and is removed.
constexpr char kTemporaryMark[] = ".tmp-";
// The form for a content held whole writes to any folder a user names, where
// a file of the user's may have a temporary's name and no attributes either.
// Its temporaries carry this attribute from before they have a name until
// just before the rename, and only a file that carries it alone is a
// leftover of ours.
constexpr char kTemporaryMarkXattr[] = "user.quendal.temporary";
// The attribute as BNode names it, without the "user." namespace.
constexpr std::string_view kTemporaryMarkName = std::string_view(kTemporaryMarkXattr).substr(5);
constexpr size_t kMaxTemporaryDigits = 10;  // a uint32 in decimal
constexpr int kNameTries = 8;

std::string FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string_view LeafOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsTemporaryNumber(std::string_view digits) {
    return !digits.empty() && digits.size() <= kMaxTemporaryDigits &&
           std::all_of(digits.begin(), digits.end(), IsDecimalDigit);
}

bool IsTemporaryNameOf(std::string_view name, std::string_view leaf) {
    if (!name.starts_with(leaf) || !name.substr(leaf.size()).starts_with(kTemporaryMark))
        return false;
    return IsTemporaryNumber(name.substr(leaf.size() + sizeof kTemporaryMark - 1));
}

// A temporary name beside `path`, so that the final rename stays on one file
// system; O_EXCL or the link's EEXIST guards against a clash, the random part
// makes one unlikely.
Result<std::string> TemporaryNameFor(const char* path) {
    Result<uint32> random = CurrentSystem().Random();
    QUENDAL_TRY(random);
    return std::string(path) + kTemporaryMark + std::to_string(random.Value());
}

// A temporary is written with content alone, so a file that carries
// attributes is someone's data that only has a temporary's name (a Person
// file named so by its person), never a leftover. A file system that holds
// no attributes has none to carry; any other failure to tell keeps the file.
bool CarriesNoAttributes(const std::string& path) {
    BNode node(path.c_str());
    std::vector<std::string> names;
    const status_t listed = node.GetAttrNames(&names);
    return listed == B_NOT_SUPPORTED || (listed == B_OK && names.empty());
}

bool CarriesTheMarkAlone(const std::string& path) {
    BNode node(path.c_str());
    std::vector<std::string> names;
    return node.GetAttrNames(&names) == B_OK && names.size() == 1 &&
           names.front() == kTemporaryMarkName;
}

// How what a killed run left is told from a user's file of the same name.
enum class TemporaryMark {
    kNone,    // by carrying no attributes: the page's temporaries, in the people folder
    kMarked,  // by carrying kTemporaryMarkXattr alone
    kWhole,   // by its hidden name alone: a whole new file (a person and its
              // attributes) that was never renamed
};

bool IsOurTemporary(const std::string& path, TemporaryMark mark) {
    switch (mark) {
        case TemporaryMark::kNone:
            return CarriesNoAttributes(path);
        case TemporaryMark::kMarked:
            return CarriesTheMarkAlone(path);
        case TemporaryMark::kWhole:
            return true;
    }
    return false;
}

// Only a regular file that carries what the caller's leftovers carry and
// that no live run holds is removed; links are never followed, and a name
// swapped for something else between the look and the open is left alone.
void RemoveIfAbandoned(std::string_view path, TemporaryMark mark = TemporaryMark::kNone) {
    const std::string name(path);
    Result<seam::FileStat> seen = CurrentSystem().Stat(name.c_str());
    if (!seen.Ok() || seen.Value().kind != seam::FileKind::kFile)
        return;
    Result<FileHandle> file = CurrentSystem().Open(
        name.c_str(), seam::kOpenRead | seam::kOpenNoFollow | seam::kOpenNonBlock, 0);
    if (!file.Ok())
        return;
    Result<bool> locked = CurrentSystem().TryLock(file.Value());
    Result<seam::FileStat> opened = CurrentSystem().Fstat(file.Value());
    // Where a temporary gets a name before its mark (no unnamed files), a
    // kill between the two leaves it empty and bare: nothing is lost with it.
    const auto emptyAndBare = [&] {
        return mark == TemporaryMark::kMarked && opened.Value().size == 0 &&
               CarriesNoAttributes(name);
    };
    if (locked.Ok() && locked.Value() && opened.Ok() &&
        opened.Value().kind == seam::FileKind::kFile &&
        (IsOurTemporary(name, mark) || emptyAndBare()))
        static_cast<void>(CurrentSystem().Unlink(name.c_str()));
    static_cast<void>(CurrentSystem().Close(file.Value()));
}

// `names` are names in the folder of `path`; those of its temporaries that
// no live run holds are removed.
void RemoveAbandonedAmong(const char* path, std::span<const std::string> names,
                          TemporaryMark mark) {
    const std::string folder = FolderOf(path);
    for (const std::string& name : names) {
        if (IsTemporaryNameOf(name, LeafOf(path)))
            RemoveIfAbandoned(folder + "/" + name, mark);
    }
}

// The new content on its way to `path`; `name` stays empty until the file
// has a name of its own.
struct Temporary {
    FileHandle file;
    std::string name;
    bool marked = false;  // carries kTemporaryMarkXattr
};

// Reads the folder of `path` for the temporaries that killed calls for it
// left, and removes those no live call holds.
void RemoveAbandonedTemporaries(const char* path, TemporaryMark mark) {
    const std::string folder = FolderOf(path);
    Result<seam::FolderHandle> walk = CurrentSystem().OpenDir(folder.c_str());
    if (!walk.Ok())
        return;
    std::vector<std::string> found;
    std::string name;
    for (;;) {
        Result<bool> more = CurrentSystem().ReadDir(walk.Value(), &name);
        if (!more.Ok() || !more.Value())
            break;
        if (IsTemporaryNameOf(name, LeafOf(path)))
            found.push_back(name);
    }
    static_cast<void>(CurrentSystem().CloseDir(walk.Value()));
    RemoveAbandonedAmong(path, found, mark);
}

status_t WriteSynced(FileHandle file, const ContentProducer& produce) {
    status_t status = CurrentSystem().Lock(file).Status();
    if (status == B_OK) {
        PieceWriter writer(file);
        status =
            produce([&writer](const void* data, size_t size) { return writer.Write(data, size); });
        const status_t written = writer.Finish();
        if (status == B_OK)
            status = written;
    }
    if (status == B_OK)
        status = CurrentSystem().Fsync(file).Status();
    return status;
}

Result<FileHandle> CreateNamed(const char* path, std::string* name) {
    for (int tries = 1;; ++tries) {
        Result<std::string> temporary = TemporaryNameFor(path);
        QUENDAL_TRY(temporary);
        Result<FileHandle> file =
            CurrentSystem().Open(temporary.Value().c_str(),
                                 seam::kOpenWrite | seam::kOpenCreate | seam::kOpenExclusive, 0644);
        if (file.Ok())
            *name = temporary.Value();
        if (file.Status() != B_FILE_EXISTS || tries == kNameTries)
            return file;
    }
}

status_t LinkBeside(FileHandle file, const char* path, std::string* name) {
    for (int tries = 1;; ++tries) {
        Result<std::string> temporary = TemporaryNameFor(path);
        QUENDAL_TRY(temporary);
        status_t linked = CurrentSystem().Link(file, temporary.Value().c_str()).Status();
        if (linked == B_OK)
            *name = temporary.Value();
        if (linked != B_FILE_EXISTS || tries == kNameTries)
            return linked;
    }
}

// Marks the temporary before it has a name, or at once after it got one.
// Without the mark (a file system without attributes) it is never taken for
// a leftover: one that a killed run leaves then stays.
void MarkIfAsked(TemporaryMark mark, Temporary* temporary) {
    temporary->marked = mark == TemporaryMark::kMarked &&
                        CurrentSystem().SetXattrOf(temporary->file, kTemporaryMarkXattr, {}).Ok();
}

// Fills `temporary` with the whole new content, synced: an unnamed file,
// given a name only once it is whole, so that a run killed on the way leaves
// nothing; where the file system makes no unnamed files or /proc is missing,
// a named one from the start.
status_t MakeTemporary(const char* path, const ContentProducer& produce, TemporaryMark mark,
                       Temporary* temporary) {
    Result<FileHandle> unnamed = CurrentSystem().OpenUnnamed(FolderOf(path).c_str(), 0644);
    if (unnamed.Ok()) {
        temporary->file = unnamed.Value();
        MarkIfAsked(mark, temporary);
        status_t written = WriteSynced(temporary->file, produce);
        if (written != B_OK || LinkBeside(temporary->file, path, &temporary->name) == B_OK)
            return written;
        static_cast<void>(CurrentSystem().Close(temporary->file));
        temporary->file = FileHandle();
    }
    Result<FileHandle> named = CreateNamed(path, &temporary->name);
    QUENDAL_TRY(named);
    temporary->file = named.Value();
    MarkIfAsked(mark, temporary);
    return WriteSynced(temporary->file, produce);
}

// Makes the rename last. Best effort: the new content is in place either
// way, and a rename lost to a power cut leaves the earlier content whole.
void SyncFolderOf(const char* path) {
    Result<FileHandle> folder = CurrentSystem().Open(FolderOf(path).c_str(), seam::kOpenRead, 0);
    if (!folder.Ok())
        return;
    static_cast<void>(CurrentSystem().Fsync(folder.Value()));
    static_cast<void>(CurrentSystem().Close(folder.Value()));
}

}  // namespace

namespace {

status_t KeepOwner(FileHandle file, const seam::FileStat& old);
bool IsSameFile(const seam::FileStat& a, const seam::FileStat& b);

// With `keep`, the new file gets its mode and, when `keep` is a file's, its
// owner and group before it takes the place of `path`, and it keeps the
// mark until it has: a kill then leaves no temporary without the mark that
// an unnamed file could have carried, which no later call would remove.
status_t ReplaceWhole(const char* path, const ContentProducer& produce, TemporaryMark mark,
                      const seam::FileStat* keep = nullptr) {
    Temporary temporary;
    status_t result = MakeTemporary(path, produce, mark, &temporary);
    if (result == B_OK && keep != nullptr)
        result = CurrentSystem().ChmodOf(temporary.file, keep->mode).Status();
    if (result == B_OK && keep != nullptr && keep->kind == seam::FileKind::kFile)
        result = KeepOwner(temporary.file, *keep);
    // The mark is no part of the content. Should it stay, it does no harm:
    // `path` never has a temporary's name.
    if (result == B_OK && temporary.marked && keep == nullptr)
        static_cast<void>(CurrentSystem().RemoveXattr(temporary.name.c_str(), kTemporaryMarkXattr));
    if (result == B_OK)
        result = CurrentSystem().Rename(temporary.name.c_str(), path).Status();
    if (result == B_OK && temporary.marked && keep != nullptr)
        static_cast<void>(CurrentSystem().RemoveXattr(path, kTemporaryMarkXattr));
    if (result != B_OK && !temporary.name.empty())
        static_cast<void>(CurrentSystem().Unlink(temporary.name.c_str()));
    // Closed only now, so that the lock keeps other runs off the temporary
    // until it has replaced `path`; the sync has already reported any fault
    // of the writes.
    if (temporary.file.IsOpen())
        static_cast<void>(CurrentSystem().Close(temporary.file));
    if (result == B_OK)
        SyncFolderOf(path);
    return result;
}

}  // namespace

status_t replace_file_contents(const char* path, const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0))
        return B_BAD_VALUE;
    RemoveAbandonedTemporaries(path, TemporaryMark::kMarked);
    return ReplaceWhole(
        path, [data, size](const ContentSink& sink) { return sink(data, size); },
        TemporaryMark::kMarked);
}

status_t replace_file_contents_of(const char* path, const seam::FileStat& expected,
                                  const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0))
        return B_BAD_VALUE;
    Result<seam::FileStat> seen = CurrentSystem().Stat(path);
    QUENDAL_TRY(seen);
    if (seen.Value().kind != seam::FileKind::kFile || !IsSameFile(seen.Value(), expected))
        return B_ENTRY_NOT_FOUND;
    RemoveAbandonedTemporaries(path, TemporaryMark::kMarked);
    return ReplaceWhole(
        path, [data, size](const ContentSink& sink) { return sink(data, size); },
        TemporaryMark::kMarked, &seen.Value());
}

status_t make_file_with_contents(const char* path, unsigned mode, const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0))
        return B_BAD_VALUE;
    Result<seam::FileStat> seen = CurrentSystem().Stat(path);
    if (seen.Ok())
        return B_FILE_EXISTS;
    if (seen.Status() != B_ENTRY_NOT_FOUND)
        return seen.Status();
    RemoveAbandonedTemporaries(path, TemporaryMark::kMarked);
    seam::FileStat keep{};
    keep.mode = mode;
    return ReplaceWhole(
        path, [data, size](const ContentSink& sink) { return sink(data, size); },
        TemporaryMark::kMarked, &keep);
}

namespace {

// Writes the content to the character device or FIFO that `path` reaches,
// links followed: nothing is made or replaced, and what is not one is
// B_BAD_TYPE, found on the open file so that a name swapped in between is
// never written to.
status_t WriteStream(const char* path, const void* data, size_t size) {
    Result<FileHandle> file = CurrentSystem().Open(path, seam::kOpenWrite, 0);
    QUENDAL_TRY(file);
    Result<seam::FileStat> stat = CurrentSystem().Fstat(file.Value());
    status_t result = stat.Status();
    if (result == B_OK && stat.Value().kind != seam::FileKind::kStream)
        result = B_BAD_TYPE;
    if (result == B_OK)
        result = WriteAll(file.Value(), data, size);
    const status_t closed = CurrentSystem().Close(file.Value()).Status();
    return result == B_OK ? closed : result;
}

}  // namespace

status_t write_output_file(const char* path, const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size != 0))
        return B_BAD_VALUE;
    Result<seam::FileStat> seen = CurrentSystem().Stat(path);
    if (seen.Status() == B_ENTRY_NOT_FOUND)
        return replace_file_contents(path, data, size);
    QUENDAL_TRY(seen);
    std::string target = path;
    seam::FileKind kind = seen.Value().kind;
    if (kind == seam::FileKind::kSymlink) {
        // A link to nothing, or to what has no path (the pipe behind
        // /dev/stdout), stays a link here and is tried as a stream.
        Result<std::string> real = CurrentSystem().RealPath(path);
        if (real.Ok()) {
            Result<seam::FileStat> resolved = CurrentSystem().Stat(real.Value().c_str());
            QUENDAL_TRY(resolved);
            target = real.Value();
            kind = resolved.Value().kind;
        }
    }
    switch (kind) {
        case seam::FileKind::kFile:
            return replace_file_contents(target.c_str(), data, size);
        case seam::FileKind::kDirectory:
            return B_IS_A_DIRECTORY;
        case seam::FileKind::kSymlink:
        case seam::FileKind::kStream:
            return WriteStream(path, data, size);
        case seam::FileKind::kOther:
            break;
    }
    return B_BAD_TYPE;
}

status_t replace_file_contents(const char* path, const ContentProducer& produce,
                               std::span<const std::string> temporaries) {
    if (path == nullptr || path[0] == '\0' || !produce)
        return B_BAD_VALUE;
    RemoveAbandonedAmong(path, temporaries, TemporaryMark::kNone);
    return ReplaceWhole(path, produce, TemporaryMark::kNone);
}

bool is_replacement_temporary(std::string_view name) {
    // Read from the end: the birthday walk asks this of every entry (a
    // search for the last mark took 160 instructions a name). The digits
    // after the last mark run to the end, and there are never more than a
    // number's, so a name ending in a long run of them is told at once.
    constexpr size_t kMarkLength = sizeof kTemporaryMark - 1;
    const size_t most = std::min(name.size(), kMaxTemporaryDigits + 1);
    size_t digits = 0;
    while (digits < most && IsDecimalDigit(name[name.size() - 1 - digits])) ++digits;
    const size_t before = name.size() - digits;
    return before > kMarkLength &&
           name.substr(before - kMarkLength, kMarkLength) == kTemporaryMark &&
           IsTemporaryNumber(name.substr(before));
}

namespace {

// Appends what is left of `file` to `text`; B_FILE_TOO_LARGE once it would
// hold over `maxBytes`.
status_t AppendAtMost(FileHandle file, size_t maxBytes, std::string* text) {
    char buffer[64 * 1024];
    for (;;) {
        Result<size_t> read = CurrentSystem().Read(file, buffer);
        QUENDAL_TRY(read);
        if (read.Value() == 0)
            return B_OK;
        if (text->size() + read.Value() > maxBytes)
            return B_FILE_TOO_LARGE;
        text->append(buffer, read.Value());
    }
}

}  // namespace

namespace {

constexpr std::string_view kNewFileMark = ".quendal-new-";

// Writes what a new file holds while it has no name of its own.
using FileFiller = std::function<status_t(FileHandle)>;
// Says, just before the whole new file takes `path`, whether it may.
using NameCheck = std::function<status_t()>;

status_t FillSynced(FileHandle file, const FileFiller& fill) {
    const status_t filled = fill(file);
    return filled == B_OK ? CurrentSystem().Fsync(file).Status() : filled;
}

// Tries hidden names in `folder` until `take` (an exclusive open, or a link)
// gets one that is free; *hidden keeps the name taken.
template <typename Take>
status_t TakeHiddenName(const std::string& folder, std::string* hidden, const Take& take) {
    status_t result = B_FILE_EXISTS;
    for (int tries = 1; tries <= kNameTries && result == B_FILE_EXISTS; ++tries) {
        Result<uint32> random = CurrentSystem().Random();
        QUENDAL_TRY(random);
        *hidden = folder + "/" + std::string(kNewFileMark) + std::to_string(random.Value());
        result = take(hidden->c_str());
    }
    if (result != B_OK)
        hidden->clear();
    return result;
}

// The whole file under `hidden` takes the name `path` when `check` lets it;
// otherwise, or when the rename fails, it goes.
status_t RenameHidden(const std::string& hidden, const char* path, const NameCheck& check) {
    status_t result = check();
    if (result == B_OK)
        result = CurrentSystem().Rename(hidden.c_str(), path).Status();
    if (result != B_OK)
        static_cast<void>(CurrentSystem().Unlink(hidden.c_str()));
    return result;
}

// The hidden form, for a folder where unnamed files cannot be made or
// linked: the file is made under a hidden name, held locked so that the
// next writer can tell it from one a killed run left, and renamed to `path`
// only once whole and synced.
status_t PlaceUnderHiddenName(const char* path, const FileFiller& fill, const NameCheck& check) {
    Result<FileHandle> file = seam::Error::FromCall(seam::Call::kOpen, EEXIST);
    std::string hidden;
    status_t result = TakeHiddenName(FolderOf(path), &hidden, [&file](const char* name) {
        file = CurrentSystem().Open(
            name, seam::kOpenWrite | seam::kOpenCreate | seam::kOpenExclusive, 0644);
        return file.Status();
    });
    if (result != B_OK)
        return result;
    result = CurrentSystem().Lock(file.Value()).Status();
    if (result == B_OK)
        result = FillSynced(file.Value(), fill);
    if (result == B_OK) {
        result = RenameHidden(hidden, path, check);
    } else {
        static_cast<void>(CurrentSystem().Unlink(hidden.c_str()));
    }
    static_cast<void>(CurrentSystem().Close(file.Value()));
    return result;
}

bool IsUnnamedUnsupported(status_t status) {
    return status == B_NOT_SUPPORTED || status == B_IS_A_DIRECTORY;
}

FileFiller AttributesFiller(std::span<const new_attribute> attributes) {
    return [attributes](FileHandle file) -> status_t {
        for (const new_attribute& attribute : attributes) {
            QUENDAL_TRY(write_attr_of(file, attribute.name, attribute.type, attribute.value.data(),
                                      attribute.value.size()));
        }
        return B_OK;
    };
}

// Nothing is ever overwritten: `path` must still be free.
status_t PathIsFree(const char* path) {
    return CurrentSystem().Stat(path).Status() == B_ENTRY_NOT_FOUND ? B_OK : B_FILE_EXISTS;
}

bool IsSameFile(const seam::FileStat& a, const seam::FileStat& b) {
    return a.device == b.device && a.inode == b.inode;
}

// Gives `file` the owner and group of `old` where they differ (a run as
// root in someone's folder, a group folder): a person must not pass to
// whoever last synced it. Where that is not allowed, the change is not made.
status_t KeepOwner(FileHandle file, const seam::FileStat& old) {
    Result<seam::FileStat> made = CurrentSystem().Fstat(file);
    QUENDAL_TRY(made);
    if (made.Value().owner == old.owner && made.Value().group == old.group)
        return B_OK;
    return CurrentSystem().ChownOf(file, old.owner, old.group).Status();
}

// Appends the whole content of the file `expected` at `path` to `to`. It is
// opened for writing though only read: a file its owner made read-only
// stays as it is, as a write of its attributes would leave it.
status_t CopyContent(const char* path, const seam::FileStat& expected, FileHandle to) {
    Result<FileHandle> from = CurrentSystem().Open(
        path, seam::kOpenReadWrite | seam::kOpenNoFollow | seam::kOpenNonBlock, 0);
    QUENDAL_TRY(from);
    Result<seam::FileStat> stat = CurrentSystem().Fstat(from.Value());
    status_t result = stat.Status();
    if (result == B_OK && !IsSameFile(stat.Value(), expected))
        result = B_ENTRY_NOT_FOUND;
    char buffer[64 * 1024];
    while (result == B_OK) {
        Result<size_t> read = CurrentSystem().Read(from.Value(), buffer);
        if (!read.Ok() || read.Value() == 0) {
            result = read.Status();
            break;
        }
        result = WriteAll(to, buffer, read.Value());
    }
    static_cast<void>(CurrentSystem().Close(from.Value()));
    return result;
}

// The new file of a replacement, unnamed, is linked in under a hidden name
// and renamed over `path`: a link cannot replace a name. *noProc when there
// is no /proc to link from; nothing is left behind then.
status_t ReplaceThroughUnnamed(FileHandle unnamed, const char* path, const FileFiller& fill,
                               const NameCheck& check, bool* noProc) {
    status_t result = CurrentSystem().Lock(unnamed).Status();
    if (result == B_OK)
        result = FillSynced(unnamed, fill);
    std::string hidden;
    if (result == B_OK) {
        result = TakeHiddenName(FolderOf(path), &hidden, [unnamed](const char* name) {
            return CurrentSystem().Link(unnamed, name).Status();
        });
        *noProc = result == B_ENTRY_NOT_FOUND;
    }
    if (result == B_OK)
        result = RenameHidden(hidden, path, check);
    return result;
}

// Puts the new file `fill` makes in the place of `path`, whole, once
// `check` allows it; *made gets the new file's identity.
status_t PlaceReplacement(const char* path, const FileFiller& fill, const NameCheck& check,
                          seam::FileStat* made) {
    const FileFiller filled = [&fill, made](FileHandle file) {
        status_t result = fill(file);
        if (result == B_OK) {
            Result<seam::FileStat> stat = CurrentSystem().Fstat(file);
            if (stat.Ok())
                *made = stat.Value();
            result = stat.Status();
        }
        return result;
    };
    Result<FileHandle> unnamed = CurrentSystem().OpenUnnamed(FolderOf(path).c_str(), 0600);
    status_t result = unnamed.Status();
    bool noProc = false;
    if (unnamed.Ok()) {
        result = ReplaceThroughUnnamed(unnamed.Value(), path, filled, check, &noProc);
        static_cast<void>(CurrentSystem().Close(unnamed.Value()));
    }
    if (unnamed.Ok() ? noProc : IsUnnamedUnsupported(result))
        result = PlaceUnderHiddenName(path, filled, check);
    if (result == B_OK)
        SyncFolderOf(path);
    return result;
}

}  // namespace

status_t read_regular_file(const char* path, size_t maxBytes, std::string* text, LinkPolicy links) {
    if (path == nullptr || path[0] == '\0' || text == nullptr)
        return B_BAD_VALUE;
    text->clear();
    const unsigned noFollow = links == LinkPolicy::kRefuse ? seam::kOpenNoFollow : 0u;
    Result<FileHandle> file =
        CurrentSystem().Open(path, seam::kOpenRead | seam::kOpenNonBlock | noFollow, 0);
    QUENDAL_TRY(file);
    Result<seam::FileStat> stat = CurrentSystem().Fstat(file.Value());
    status_t result = stat.Status();
    if (result == B_OK && stat.Value().kind != seam::FileKind::kFile)
        result = B_BAD_TYPE;
    if (result == B_OK && size_t(stat.Value().size) > maxBytes)
        result = B_FILE_TOO_LARGE;
    if (result == B_OK)
        result = AppendAtMost(file.Value(), maxBytes, text);
    static_cast<void>(CurrentSystem().Close(file.Value()));
    return result;
}

status_t make_file_with_attributes(const char* path, std::span<const new_attribute> attributes) {
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    const FileFiller fill = AttributesFiller(attributes);
    const NameCheck check = [path] { return PathIsFree(path); };
    Result<FileHandle> unnamed = CurrentSystem().OpenUnnamed(FolderOf(path).c_str(), 0644);
    status_t result = unnamed.Status();
    if (unnamed.Ok()) {
        result = FillSynced(unnamed.Value(), fill);
        if (result == B_OK)
            result = CurrentSystem().Link(unnamed.Value(), path).Status();
        static_cast<void>(CurrentSystem().Close(unnamed.Value()));
    }
    // No unnamed files here, or no /proc/self/fd to link from.
    if (unnamed.Ok() ? result == B_ENTRY_NOT_FOUND : IsUnnamedUnsupported(result))
        result = PlaceUnderHiddenName(path, fill, check);
    if (result == B_OK)
        SyncFolderOf(path);
    return result;
}

namespace {

// Runs `work(i)` for every i below `count` on up to `threads` threads, the
// calling one among them.
template <typename Work>
void OnThreads(size_t count, unsigned threads, const Work& work) {
    std::atomic<size_t> next{0};
    const auto run = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < std::min<size_t>(threads, count); ++t) helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers) helper.join();
}

// Names the filled, unnamed `file` at `made->path`; *made gets its
// identity. B_ENTRY_NOT_FOUND when there is no /proc to link from.
status_t LinkFilled(FileHandle file, new_file* made) {
    QUENDAL_TRY(CurrentSystem().Link(file, made->path.c_str()));
    Result<seam::FileStat> stat = CurrentSystem().Fstat(file);
    if (stat.Ok())
        made->made = stat.Value();
    return B_OK;
}

}  // namespace

void make_files_with_attributes(std::span<new_file> files, unsigned threads) {
    if (files.empty())
        return;
    const std::string folder = FolderOf(files.front().path.c_str());
    std::vector<std::optional<FileHandle>> unnamed(files.size());
    OnThreads(files.size(), threads, [&](size_t i) {
        Result<FileHandle> made = CurrentSystem().OpenUnnamed(folder.c_str(), 0644);
        files[i].status = made.Status();
        if (!made.Ok())
            return;
        files[i].status = AttributesFiller(files[i].attributes)(made.Value());
        if (files[i].status == B_OK)
            unnamed[i] = made.Value();
        else
            static_cast<void>(CurrentSystem().Close(made.Value()));
    });
    status_t synced = B_NO_INIT;
    bool named = false;
    for (size_t i = 0; i < files.size(); ++i) {
        new_file& file = files[i];
        if (unnamed[i] && synced == B_NO_INIT)
            synced = CurrentSystem().SyncFileSystem(*unnamed[i]).Status();
        if (unnamed[i]) {
            file.status = synced == B_OK ? LinkFilled(*unnamed[i], &file) : synced;
            static_cast<void>(CurrentSystem().Close(*unnamed[i]));
        }
        // No unnamed files here, or no /proc/self/fd to link from.
        if (unnamed[i] ? file.status == B_ENTRY_NOT_FOUND : IsUnnamedUnsupported(file.status))
            file.status = make_file_with_attributes(file.path.c_str(), file.attributes);
        else
            named = named || file.status == B_OK;
    }
    if (named)
        SyncFolderOf(files.front().path.c_str());
}

status_t replace_file_attributes(const char* path, const seam::FileStat& expected,
                                 std::span<const new_attribute> set,
                                 std::span<const char* const> removed, seam::FileStat* made) {
    if (path == nullptr || path[0] == '\0' || made == nullptr)
        return B_BAD_VALUE;
    Result<seam::FileStat> stat = CurrentSystem().Stat(path);
    QUENDAL_TRY(stat);
    if (stat.Value().kind != seam::FileKind::kFile || !IsSameFile(stat.Value(), expected))
        return B_ENTRY_NOT_FOUND;
    std::vector<const char*> replaced(removed.begin(), removed.end());
    for (const new_attribute& attribute : set) replaced.push_back(attribute.name);
    const seam::FileStat old = stat.Value();
    const FileFiller fill = [&](FileHandle file) {
        status_t filled = CopyContent(path, expected, file);
        if (filled == B_OK)
            filled = copy_attrs_to(path, file, replaced);
        if (filled == B_OK)
            filled = AttributesFiller(set)(file);
        if (filled == B_OK)
            filled = KeepOwner(file, old);
        // Last: a mode without write permission would refuse the attributes.
        if (filled == B_OK)
            filled = CurrentSystem().ChmodOf(file, old.mode).Status();
        return filled;
    };
    // Changed by someone else meanwhile: the new file would undo it.
    const NameCheck check = [path, &expected] {
        Result<seam::FileStat> now = CurrentSystem().Stat(path);
        return now.Ok() && !IsSameFile(now.Value(), expected) ? B_ENTRY_NOT_FOUND : now.Status();
    };
    return PlaceReplacement(path, fill, check, made);
}

bool is_abandoned_new_file_name(std::string_view name) {
    return name.starts_with(kNewFileMark) && IsTemporaryNumber(name.substr(kNewFileMark.size()));
}

void remove_abandoned_file(const char* path) {
    RemoveIfAbandoned(path, TemporaryMark::kWhole);
}
