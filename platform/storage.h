// Storage services: folders, paths, entries, nodes with typed attributes,
// files and the MIME type database, as the rest of the program calls them.
// Where each lives: BPath, find_directory, create_directory and BEntry in
// storage.cpp; BNode in node.cpp; BFile, replace_file_contents,
// write_output_file and read_regular_file in file.cpp; BDirectory in
// directory.cpp; BMimeType in mime.cpp.
//
// On Linux (see also system.h, the only way down to the system):
// - B_USER_DIRECTORY is $HOME (when unset or empty, the home folder of the
//   user's passwd entry); B_USER_SETTINGS_DIRECTORY is $XDG_CONFIG_HOME when
//   it is an absolute path, else $HOME/.config; B_USER_DATA_DIRECTORY is
//   $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// - An attribute NAME of a file is the extended attribute "user.NAME", its
//   value exactly the attribute's bytes. The type code lives beside it in the
//   extended attribute "user.quendal.type.NAME": the four bytes of the code,
//   most significant first (so getfattr shows "CSTR"), then the value's size
//   as four bytes, least significant first. A value without such a record, or
//   whose size no longer matches it (another program rewrote it), reports
//   B_RAW_TYPE. The type records are never listed as attributes.
// - A write never leaves a type record describing a value that is not there:
//   a record that would not describe the new value is removed before the
//   value is written, and the new record is written after it (one already
//   right is left alone). A write cut short by a kill or an error leaves the
//   old or the new value without a record, which reports B_RAW_TYPE until
//   the value is next written; nothing has to be repaired afterwards.
// - Nodes are never followed through symbolic links (the l*xattr calls), and
//   a BFile does not open one: its path being a link is B_LINK_LIMIT.
// - The MIME type database is the folder "quendal/mime" under $XDG_DATA_HOME
//   (absolute) or else $HOME/.local/share: one file per type, named by the
//   type with "/" written as "~" (application~x-person); the type's attribute
//   information is its attribute "META:attr_info", a flattened BMessage.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support_defs.h"
#include "platform/system.h"

class BMessage;

enum directory_which { B_USER_DIRECTORY, B_USER_SETTINGS_DIRECTORY, B_USER_DATA_DIRECTORY };

// Open modes of BFile.
enum : uint32 {
    B_READ_ONLY = 0x0,
    B_WRITE_ONLY = 0x1,
    B_READ_WRITE = 0x2,
    B_CREATE_FILE = 0x100,
    B_ERASE_FILE = 0x200,
    B_FAIL_IF_EXISTS = 0x400,
};

struct attr_info {
    type_code type;
    off_t size;
};

class BPath {
public:
    BPath() = default;
    explicit BPath(const char* path, const char* leaf = nullptr, bool normalize = false);

    // With normalize, a relative path is taken from the working folder and
    // "." and ".." components and repeated slashes go, by the text alone:
    // symbolic links are not resolved.
    status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
    // Adds `component` after one slash, without normalising either side.
    status_t Append(const char* component);
    const char* Path() const;  // null when unset

private:
    std::string path_;
    bool set_ = false;
};

// Fills `path` with the folder `which`; with createIt, a missing folder (and
// its parents) is made.
status_t find_directory(directory_which which, BPath* path, bool createIt = false);

// The absolute path of the existing `path` with every link and "." or ".."
// resolved by the kernel, as an open of `path` would reach it.
status_t resolve_real_path(const char* path, std::string* real);

// Makes the folder `path` with `mode`; an existing folder is no error. Missing
// parents are made as well.
status_t create_directory(const char* path, uint32 mode);

class BEntry {
public:
    BEntry() = default;
    explicit BEntry(const char* path);

    status_t SetTo(const char* path);
    status_t InitCheck() const;
    bool Exists() const;  // a link counts, wherever it points
    // A folder itself, not a link to one.
    bool IsDirectory() const;
    // What the entry itself is (a link is not followed), and which file.
    status_t GetStat(quendal::platform::FileStat* info) const;
    const char* Path() const;  // the full path; empty when unset
    const char* Name() const;  // the last component
    status_t Remove();         // files and links; a folder is not removed
    void Unset();

private:
    std::string path_;
    status_t status_ = B_NO_INIT;
};

class BNode {
public:
    BNode() = default;
    explicit BNode(const BEntry* entry);
    explicit BNode(const char* path);
    virtual ~BNode();

    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;

    status_t SetTo(const BEntry* entry);
    status_t SetTo(const char* path);
    status_t InitCheck() const;
    virtual void Unset();

    // Bytes read (the first `length` bytes of a longer value), or a negative
    // status; B_ENTRY_NOT_FOUND when there is no such attribute. `type` is
    // not checked, as on the platform. Only offset 0 is supported.
    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length);
    // Replaces the attribute with exactly these bytes under `type`; bytes
    // written or a negative status.
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                      size_t length);
    status_t GetAttrInfo(const char* name, attr_info* info);
    // The attribute names, in the order the file system lists them; type
    // records are not listed.
    status_t GetAttrNames(std::vector<std::string>* names);

protected:
    const char* NodePath() const { return path_.c_str(); }
    void SetStatus(const char* path, status_t status);

private:
    std::string path_;
    status_t status_ = B_NO_INIT;
};

class BFile : public BNode {
public:
    BFile() = default;
    BFile(const char* path, uint32 openMode);
    ~BFile() override;

    status_t SetTo(const char* path, uint32 openMode);
    void Unset() override;

    // Writes at the current position; bytes written or a negative status.
    ssize_t Write(const void* buffer, size_t size);
    status_t GetStat(quendal::platform::FileStat* info) const;
    // Waits until this object alone holds the file's advisory lock, which
    // other processes take the same way; Unset unlocks it before it closes.
    status_t Lock();
    // Writes the file's data and attributes through to the disk.
    status_t Sync();

private:
    quendal::platform::FileHandle file_;
    bool locked_ = false;
};

class BDirectory : public BNode {
public:
    BDirectory() = default;
    explicit BDirectory(const char* path);
    ~BDirectory() override;

    status_t SetTo(const char* path);
    void Unset() override;

    // The number of entries of any kind, or a negative status.
    int32 CountEntries();
    status_t Rewind();
    // Each entry once, in the order the folder yields them; links are never
    // followed. B_ENTRY_NOT_FOUND after the last one.
    status_t GetNextEntry(BEntry* entry, bool traverse = false);
    // As GetNextEntry, the entry's name alone, valid until the next call.
    status_t GetNextName(std::string_view* name);
    // `path` is a name inside the folder, or an absolute path.
    status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;
    // Opens the file read-write, creating it when missing; an existing file
    // keeps its content unless failIfExists makes it an error.
    status_t CreateFile(const char* path, BFile* file, bool failIfExists = false);
    // The open folder, for calls relative to it; not open when SetTo failed.
    quendal::platform::FolderHandle Handle() const { return walk_; }
    // The folder's path as it was set.
    const char* Path() const { return NodePath(); }

private:
    void CloseHandle();

    quendal::platform::FolderHandle walk_;  // the walk in progress
    std::string name_;                      // reused from entry to entry
    std::string entryPath_;                 // reused from entry to entry
};

// Visits each entry of `folder` once, from where its walk stands, in the
// order GetNextEntry yields them, until `visit` returns something other than
// B_OK. B_OK once the folder's end is read; else what `visit` returned, or
// the failure that ended the reading of the folder, which must not pass for
// its end.
status_t for_each_entry(BDirectory* folder,
                        const std::function<status_t(const BEntry& entry)>& visit);
// As for_each_entry, with each entry's name alone: a walk of a large folder
// then makes no path of each.
status_t for_each_name(BDirectory* folder,
                       const std::function<status_t(std::string_view name)>& visit);
// The path of the entry `name` of the folder at `folder`, made in `path`,
// whose room a walk reuses from entry to entry.
const std::string& EntryPathOf(std::string_view folder, std::string_view name, std::string* path);

class BMimeType {
public:
    BMimeType() = default;

    status_t SetTo(const char* type);
    bool IsInstalled() const;
    // Installing a type that is already installed is no error.
    status_t Install();
    // The type's attribute information; B_ENTRY_NOT_FOUND when it has none.
    status_t GetAttrInfo(BMessage* info) const;
    // Replaces the attribute information whole; installs the type first when
    // it is not installed.
    status_t SetAttrInfo(const BMessage* info);

private:
    std::string type_;
    status_t status_ = B_NO_INIT;
};

namespace quendal::platform {

// Who holds a FolderLock beside whom.
enum class LockMode {
    kWriter,  // alone: programs that change the folder do so one at a time
    kReader,  // beside other readers, never while a writer changes the folder
};

// Holds an advisory lock on the folder `path` for its life, so that programs
// that take the same lock change the folder one at a time, and a reader of
// the folder sees each change before or after it is made, never halfway; it
// waits for the lock when another process holds it in the other mode, or a
// writer's. The lock goes with the process too.
class FolderLock {
public:
    explicit FolderLock(const char* path, LockMode mode = LockMode::kWriter);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    status_t InitCheck() const { return status_; }

private:
    FileHandle folder_;
    status_t status_ = B_NO_INIT;
};

// Hands the bytes of the new content on in order; a failure status means
// nothing more is taken, and the producer stops and returns it.
using ContentSink = std::function<status_t(const void* data, size_t size)>;
// Gives the whole new content to the sink, in pieces of its choosing, and
// returns B_OK or the sink's first failure. It may be called more than once
// and must give the same content from the start each time.
using ContentProducer = std::function<status_t(const ContentSink& sink)>;

}  // namespace quendal::platform

// The form below for a content held whole (`size` bytes at `data`), for a
// caller that has not read the folder: it reads it for the leftovers itself.
// Its temporaries carry an attribute of their own until the rename, and only
// a leftover that carries it alone is removed: the folder is any a user
// names, where a file of theirs may have a temporary's name.
status_t replace_file_contents(const char* path, const void* data, size_t size);
// The same for the regular file `path` of another program (a card in an
// address book's folder), which must still be the file `expected` names
// (device and inode): the new file gets its mode, owner and group before
// it takes its place, so that it stays as private as it was.
// B_ENTRY_NOT_FOUND, with nothing changed, when `path` is gone or is
// another file by now.
status_t replace_file_contents_of(const char* path, const quendal::platform::FileStat& expected,
                                  const void* data, size_t size);
// A new file `path` in such a folder, of mode `mode`, holding `size`
// bytes at `data`, made as replace_file_contents_of makes a file;
// B_FILE_EXISTS, with nothing written, when `path` is taken. A file that
// another program puts at `path` while it is written is replaced.
status_t make_file_with_contents(const char* path, unsigned mode, const void* data, size_t size);
// Writes `size` bytes at `data` to the output `path` a user named, as a
// user expects of it: a regular file, or a name not taken, gets the content
// whole by replace_file_contents; a symbolic link is written through, the
// regular file it leads to replaced whole in that file's own folder; a
// character device or a FIFO (also through a link) is written as a stream.
// A folder is B_IS_A_DIRECTORY, anything else (a socket, a block device)
// B_BAD_TYPE, and neither is touched; a link that leads nowhere is
// B_ENTRY_NOT_FOUND.
status_t write_output_file(const char* path, const void* data, size_t size);
// Writes what `produce` gives as the whole new content of `path`, so that a
// large content need never be held whole: into a new temporary file beside
// it, synced, then renamed over it, so that `path` holds either its earlier
// content or all of the new one, also after a power cut. The new file has
// mode 0644 and none of the old file's attributes. The caller has just read
// the folder of `path` through: `temporaries` holds the names in it that
// is_replacement_temporary accepts. Those that earlier calls for `path` left
// when they were killed ("<path>.tmp-<digits>", regular files no live call
// holds) are removed first, without reading the folder a second time.
status_t replace_file_contents(const char* path, const quendal::platform::ContentProducer& produce,
                               std::span<const std::string> temporaries);
// Whether a name in a folder has the form of a temporary that
// replace_file_contents leaves when killed, whatever file it was for.
bool is_replacement_temporary(std::string_view name);

// BNode::ReadAttr of the node at `path`, without a node: a read on one of
// many threads then allocates nothing.
ssize_t read_attr_at(const char* path, const char* name, void* buffer, size_t length);
// The whole value of the attribute `name` of the file at `path`, whatever
// its length, into `whole` (its bytes only, the NUL of a text among them).
status_t read_whole_attr_at(const char* path, const char* name, std::vector<char>* whole);
// The name under which the system stores the attribute `name`, empty when
// no attribute can have that name. A read of one attribute of many files
// makes it once and hands it to read_stored_attr_at for each file.
std::string stored_attr_name(const char* name);
// read_attr_at of the attribute stored as `storedName`.
ssize_t read_stored_attr_at(const char* path, const char* storedName, void* buffer, size_t length);

// Reads the whole content of the file at `path` into `text`, replacing what
// it held, for a file that someone else put there: only a regular file is
// read, opened without waiting so that a FIFO cannot hang the caller, and
// one of more than `maxBytes` is B_FILE_TOO_LARGE (a runaway file would
// otherwise fill the memory). A FIFO, a device or a folder is B_BAD_TYPE. A
// link is followed to the file (a source named by the user), or with
// kRefuse, for a file of the program's own, is B_LINK_LIMIT.
enum class LinkPolicy { kFollow, kRefuse };
status_t read_regular_file(const char* path, size_t maxBytes, std::string* text,
                           LinkPolicy links = LinkPolicy::kFollow);

// BNode::WriteAttr on an open file, which need have no name yet.
status_t write_attr_of(quendal::platform::FileHandle file, const char* name, type_code type,
                       const void* buffer, size_t length);

// Copies onto the open `file`, which need have no name yet, every attribute
// of `path` as it is stored (its type record, or none, included), the ones
// this layer does not know too, except the attributes named in `except`
// (with their records).
status_t copy_attrs_to(const char* path, quendal::platform::FileHandle file,
                       std::span<const char* const> except);

// A typed attribute of a file make_file_with_attributes makes.
struct new_attribute {
    const char* name;
    type_code type;
    std::string_view value;
};

// Makes the empty file `path` (mode 0644) holding exactly `attributes`,
// whole or not at all: the file is made without a name in its folder, gets
// every attribute, is synced and only then linked in under `path`, so that a
// run killed or failed on the way leaves nothing behind. B_FILE_EXISTS when
// `path` is taken; nothing is ever overwritten. Where the file system makes
// no unnamed files (or /proc is missing), the file is made under a hidden
// name in the folder (is_abandoned_new_file_name), held locked, and renamed
// to `path` once whole; the caller must hold the folder's FolderLock, which
// keeps other writers off `path` between the look and the rename, and
// removes the leftovers of killed runs with remove_abandoned_file.
status_t make_file_with_attributes(const char* path, std::span<const new_attribute> attributes);
// One file of make_files_with_attributes: where and what, and what
// became of it.
struct new_file {
    std::string path;
    std::vector<new_attribute> attributes;
    status_t status = B_NO_INIT;
    quendal::platform::FileStat made{};  // with B_OK, the file made
};
// Makes each of `files`, all in one folder, as make_file_with_attributes
// makes one, whole or not at all and never over a file: each is made
// unnamed and filled (on up to `threads` threads at once), the file system
// is synced once, so that every one is on the disk before any gets a name,
// then each is linked in under its path in turn, and the folder synced
// once. One sync for many makes them cost a few times less than a sync
// each. Each gets its own status; B_FILE_EXISTS when its path is taken.
// Where the file system makes no unnamed files, each is made in turn as
// make_file_with_attributes makes it.
void make_files_with_attributes(std::span<new_file> files, unsigned threads);
// Replaces the regular file `path`, which must be the file `expected`
// names (device and inode), by a new one that carries all of it: its
// content, its mode, its owner and group, and every attribute as stored (ones this layer does not
// know, and the type records, included), with `set` written and the
// attributes named in `removed` left out. The new file is made whole and
// synced aside (unnamed, or under a hidden name as make_file_with_attributes
// makes one), then renamed over `path`, and the folder synced: a reader
// sees all of the old file or all of the new one, never a mix.
// B_ENTRY_NOT_FOUND, with nothing changed, when `path` is gone or is no
// longer that file; *made gets the new file's identity. The caller holds
// the folder's FolderLock. A file that may not be written is refused as a
// write of its attributes would be.
status_t replace_file_attributes(const char* path, const quendal::platform::FileStat& expected,
                                 std::span<const new_attribute> set,
                                 std::span<const char* const> removed,
                                 quendal::platform::FileStat* made);
// Whether a name in a folder has the form of the hidden name a killed
// make_file_with_attributes or replace_file_attributes leaves.
bool is_abandoned_new_file_name(std::string_view name);
// Removes the regular file `path`, a whole new file with its attributes
// included, unless a live run holds it locked.
void remove_abandoned_file(const char* path);
