/*
 * Exercises the storage layer on real files in scratch folders: typed attributes kept as extended
 * attributes, replacement of whole files, making of files with their attributes, paths, locks and
 * user folders. Many tests install a FaultSystem through ScopedSystem for an inner block, make the
 * call under test there, and then compare the log of calls and the state of the disk with what is
 * expected. The installed system can fail a chosen call, or run a hook just before a call to play
 * another program at work. Loops that fail the first call, then the second and so on end once a
 * run has fewer calls than the number asked for, so they need no fixed count of steps.
 */
#include "platform/storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/fault_system.h"
#include "platform/rect.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace {

namespace platform = quendal::platform;
using quendal::platform::Call;
using quendal::platform::CallName;
using quendal::platform::CallRecord;
using quendal::platform::FaultSystem;
using quendal::testkit::RawXattr;
using quendal::testkit::ReadFile;
using quendal::testkit::ScopedEnv;
using quendal::testkit::ScratchFolder;
using quendal::testkit::SetRawXattr;
using quendal::testkit::WriteFile;

// Gives each test an empty file in a scratch folder of its own. The test framework builds a new
// fixture for every test, so attributes set by one test are never seen by the next.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to write
        // at a path built from an empty folder name.
        ASSERT_FALSE(scratch_.Path().empty());
        file_ = scratch_.Sub("person");
        WriteFile(file_, "");
    }
    ScratchFolder scratch_;
    std::string file_;
};

// A value with its type, held as a std::string so that null bytes inside or at the end count as
// content. The label names the case in failure messages, and in the round trip test it is also the
// four letters expected in the type record.
struct TypedValue {
    const char* label;
    type_code type;
    std::string bytes;
};

// Copies the object representation as it lies in memory, nulls included, so that a number or a
// rectangle can be compared byte for byte with what an attribute holds.
std::string BytesOf(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

TEST_F(StorageTest, EveryTypeCodeRoundTripsWithItsTypeAndSize) {
    int32 days = -40;
    bool flag = true;
    BRect rect{1.5f, 2, 3, 4};
    // The lengths are given by hand because a string built from a literal alone would stop at its
    // first null: "Tage" with length 5 keeps its terminator, and the message has 4 letters, one
    // byte of 1, three nulls and a final 0xff, which makes 9.
    const TypedValue cases[] = {
        {"CSTR", B_STRING_TYPE, std::string("Tage", 5)},
        {"LONG", B_INT32_TYPE, BytesOf(&days, sizeof days)},
        {"BOOL", B_BOOL_TYPE, BytesOf(&flag, sizeof flag)},
        {"RECT", B_RECT_TYPE, BytesOf(&rect, sizeof rect)},
        {"MSGG", B_MESSAGE_TYPE, std::string("QMSG\1\0\0\0\xff", 9)},
    };
    BNode node(file_.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    for (const TypedValue& value : cases) {
        SCOPED_TRACE(value.label);
        std::string name = std::string("attr_") + value.label;
        EXPECT_EQ(
            node.WriteAttr(name.c_str(), value.type, 0, value.bytes.data(), value.bytes.size()),
            ssize_t(value.bytes.size()));
        // The buffer has more room than any of the values needs, so the count that ReadAttr
        // returns must come from the stored value and not from the size of the buffer.
        char buffer[64] = {};
        ASSERT_EQ(node.ReadAttr(name.c_str(), value.type, 0, buffer, sizeof buffer),
                  ssize_t(value.bytes.size()));
        EXPECT_EQ(BytesOf(buffer, value.bytes.size()), value.bytes);
        attr_info info{};
        ASSERT_EQ(node.GetAttrInfo(name.c_str(), &info), B_OK);
        EXPECT_EQ(info.type, value.type);
        EXPECT_EQ(info.size, off_t(value.bytes.size()));
        // Other programs see exactly the value, and a readable type code beside it.
        EXPECT_EQ(RawXattr(file_, "user." + name), value.bytes);
        // A missing record becomes an empty string here and fails the comparison instead of
        // throwing. Only the first four characters are compared, so this test does not fix what
        // the record holds after the type code.
        EXPECT_EQ(RawXattr(file_, "user.quendal.type." + name).value_or("").substr(0, 4),
                  value.label);
    }
}

TEST_F(StorageTest, MissingAttributeOrFileIsNotFound) {
    BNode node(file_.c_str());
    char buffer[8];
    attr_info info;
    EXPECT_EQ(node.ReadAttr("META:birthday", B_STRING_TYPE, 0, buffer, sizeof buffer),
              B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.GetAttrInfo("META:birthday", &info), B_ENTRY_NOT_FOUND);

    // The entry itself can be built for a path where nothing exists. The failure shows when a node
    // made from it is used, and it is the same code as for an attribute that is missing from an
    // existing file.
    BEntry gone(scratch_.Sub("gone").c_str());
    BNode fromEntry(&gone);
    EXPECT_EQ(fromEntry.ReadAttr("x", B_STRING_TYPE, 0, buffer, sizeof buffer), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(BNode(scratch_.Sub("gone").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST_F(StorageTest, UnsetNodeGivesItsInitStatusAndOtherOffsetsAreRefused) {
    BNode node;
    char buffer[8];
    EXPECT_EQ(node.ReadAttr("x", B_STRING_TYPE, 0, buffer, sizeof buffer), B_NO_INIT);
    EXPECT_EQ(node.WriteAttr("x", B_STRING_TYPE, 0, "a", 1), B_NO_INIT);
    // The same object comes into use with SetTo and goes back to B_NO_INIT with Unset, so a node
    // can be reused without keeping anything of its earlier file.
    node.SetTo(file_.c_str());
    ASSERT_EQ(node.WriteAttr("x", B_STRING_TYPE, 0, "a", 1), 1);
    // Offset 1 is exactly the end of the one-byte value, where a plain file read would give 0
    // bytes. Here every offset tried other than 0 is an error, for reads and writes alike.
    EXPECT_EQ(node.ReadAttr("x", B_STRING_TYPE, 1, buffer, sizeof buffer), B_BAD_VALUE);
    EXPECT_EQ(node.WriteAttr("x", B_STRING_TYPE, 4, "a", 1), B_BAD_VALUE);
    node.Unset();
    EXPECT_EQ(node.ReadAttr("x", B_STRING_TYPE, 0, buffer, sizeof buffer), B_NO_INIT);
}

TEST_F(StorageTest, ShortBufferGetsTheFirstBytesOfALongerValue) {
    // With its terminator the value is 301 bytes long. A buffer of 255 gets 255 letters and the
    // result 255, so the caller is not told of the other 46 bytes and finds no null at the end of
    // what it got.
    std::string text(300, 'a');
    text += '\0';
    BNode node(file_.c_str());
    ASSERT_EQ(node.WriteAttr("n_Days", B_STRING_TYPE, 0, text.data(), text.size()),
              ssize_t(text.size()));
    char buffer[255];
    // Filled with another letter first, so that a byte which ReadAttr reports but does not write
    // shows up in the comparison.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(node.ReadAttr("n_Days", B_STRING_TYPE, 0, buffer, sizeof buffer), 255);
    EXPECT_EQ(BytesOf(buffer, sizeof buffer), std::string(255, 'a'));
    // The system call answers a size of 0 with the length of the value, which would be 301.
    // ReadAttr must not pass that on, since its result counts the bytes put into the buffer.
    EXPECT_EQ(node.ReadAttr("n_Days", B_STRING_TYPE, 0, buffer, 0), 0);
}

// Another program may rewrite a value while a short buffer's read of it is
// under way: the read asks the size again, and the caller gets the first
// bytes of the value as it then stands, never a failure nor bytes that the
// value does not hold. A value that grows at every one of the three tries
// is a failure.
TEST_F(StorageTest, AValueChangedWhileItIsReadIsReadAsItNowStands) {
    // The calls of a short buffer's read: the first fails for its size, then
    // each try asks the size (2, 4, 6) and reads the whole value (3, 5, 7).
    using Changes = std::map<int, std::string>;
    const std::string head(255, 'z');
    // Taking "grows once": the value is 300 bytes when call 2 asks its size, but 400 when call 3
    // reads it, so that try is lost; call 4 sees 400 and call 5 reads them. The letters differ
    // between versions, so an expected run of 255 letters z proves that the last version was read
    // and not an earlier one.
    const struct {
        const char* what;
        Changes before;  // the value set just before these calls
        ssize_t result;
        std::string read;
    } cases[] = {
        {"grows once", {{3, std::string(400, 'z')}}, 255, head},
        {"grows twice", {{3, std::string(400, 'b')}, {5, std::string(500, 'z')}}, 255, head},
        {"grows at every try",
         {{3, std::string(400, 'b')}, {5, std::string(500, 'c')}, {7, std::string(600, 'z')}},
         B_ERROR,
         ""},
        {"shrinks before its size is asked", {{2, "short"}}, 5, "short"},
        {"shrinks before it is read", {{3, "short"}}, 5, "short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetRawXattr(file_, "user.n_Days", std::string(300, 'a')));
        FaultSystem faults;
        int calls = 0;
        faults.OnCall([&](Call call, const std::string& subject) {
            // Only reads of the value itself are counted. A lookup of the type record or of
            // another attribute would otherwise shift the numbers that the cases are keyed by.
            if (call != Call::kGetXattr || subject != "user.n_Days")
                return;
            // The count goes up before the search, so the first call has the number 1, and it goes
            // up whether or not a change is due at that call.
            const auto change = c.before.find(++calls);
            if (change != c.before.end()) {
                ASSERT_TRUE(SetRawXattr(file_, "user.n_Days", change->second));
            }
        });
        char buffer[255] = {};
        ssize_t result = 0;
        {
            quendal::platform::ScopedSystem installed(faults);
            result = BNode(file_.c_str()).ReadAttr("n_Days", B_STRING_TYPE, 0, buffer, 255);
        }
        // The map is ordered, so its last key is the latest change planned. Reaching that call
        // proves that every change of the case took place; without this check a read that made
        // fewer calls could pass for the wrong reason.
        EXPECT_GE(calls, c.before.rbegin()->first);
        ASSERT_EQ(result, c.result);
        EXPECT_EQ(BytesOf(buffer, c.read.size()), c.read);
    }
}

// A rewrite at the type and size that the type record already gives is one
// write of the value: the record stays as it is. Any other change takes the
// record away before the value is written and sets it after.
TEST_F(StorageTest, OnlyAChangeOfTypeOrSizeRewritesTheTypeRecord) {
    int32 number = 7;
    // These strings have the form built from the log further down: the name of the call, a space,
    // and the attribute it works on.
    const std::string record = "lgetxattr user.quendal.type.x";
    const std::string value = "lsetxattr user.x";
    const std::vector<std::string> rewritten = {record, value};
    const std::vector<std::string> replaced = {record, "lremovexattr user.quendal.type.x", value,
                                               "lsetxattr user.quendal.type.x"};
    const TypedValue afters[] = {
        {"same type and size", B_STRING_TYPE, std::string("Tog", 4)},
        {"other size", B_STRING_TYPE, std::string("Tage", 5)},
        {"other type", B_INT32_TYPE, BytesOf(&number, sizeof number)},
    };
    for (const TypedValue& after : afters) {
        // The first write stores four bytes as a string. Only "Tog" with its terminator keeps both
        // type and size and so expects two calls. The number is also four bytes long but has
        // another type, and "Tage" has five bytes, so both expect the full four calls.
        const std::vector<std::string> calls =
            after.type == B_STRING_TYPE && after.bytes.size() == 4
                ? std::vector<std::string>{record, value}
                : replaced;
        SCOPED_TRACE(after.label);
        BNode node(file_.c_str());
        // Done before the fault system is installed, so the log below holds the calls of the
        // second write alone.
        ASSERT_EQ(node.WriteAttr("x", B_STRING_TYPE, 0, "Tag", 4), 4);
        FaultSystem faults;
        {
            quendal::platform::ScopedSystem installed(faults);
            ASSERT_EQ(node.WriteAttr("x", after.type, 0, after.bytes.data(), after.bytes.size()),
                      ssize_t(after.bytes.size()));
        }
        std::vector<std::string> made;
        for (const CallRecord& call : faults.Log())
            made.push_back(std::string(CallName(call.call)) + " " + call.subject);
        // The whole sequence is compared, order included: the old record has to be gone before the
        // new value is in place, or an interruption between the two would leave the new bytes
        // described by the old type.
        EXPECT_EQ(made, calls);
        attr_info info{};
        ASSERT_EQ(node.GetAttrInfo("x", &info), B_OK);
        EXPECT_EQ(info.type, after.type);
        EXPECT_EQ(RawXattr(file_, "user.x"), after.bytes);
    }
}

TEST_F(StorageTest, ValueWrittenByAnotherProgramReadsBackAsRawType) {
    ASSERT_TRUE(SetRawXattr(file_, "user.META:birthday", "1970-05-17"));
    BNode node(file_.c_str());
    char buffer[32] = {};
    // The stored value has no terminator, so 10 bytes come back and the null that the string
    // comparison needs is from the zeroed buffer. The read succeeds with B_STRING_TYPE although
    // the attribute is reported as raw just below, so the type asked for is no condition for
    // reading.
    EXPECT_EQ(node.ReadAttr("META:birthday", B_STRING_TYPE, 0, buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "1970-05-17");
    attr_info info{};
    ASSERT_EQ(node.GetAttrInfo("META:birthday", &info), B_OK);
    EXPECT_EQ(info.type, B_RAW_TYPE);
    EXPECT_EQ(info.size, 10);

    // A typed value that another program rewrote at another size is raw again.
    ASSERT_EQ(node.WriteAttr("META:name", B_STRING_TYPE, 0, "Ann", 4), 4);
    // The record was made for four bytes and the value now has seven. That difference in size is
    // what shows the record to be out of date, and the type falls back to raw instead of
    // describing bytes it was not written for.
    ASSERT_TRUE(SetRawXattr(file_, "user.META:name", "Annabel"));
    ASSERT_EQ(node.GetAttrInfo("META:name", &info), B_OK);
    EXPECT_EQ(info.type, B_RAW_TYPE);
    EXPECT_EQ(info.size, 7);
}

// A write cut short at any of its calls, as by a kill or an error, leaves
// the old value or the new one under its own type, or under none: never a
// type record that describes the other value. Changes of type at one size,
// of size at one type, and a first write.
TEST_F(StorageTest, AWriteCutShortNeverLeavesARecordOfAnotherValue) {
    // The number and "Tag" with its terminator both take four bytes, so going from one to the
    // other is a change that the size alone cannot reveal. The longer text takes six, so the step
    // from it to the number changes type and size at once.
    int32 days = -3;
    const TypedValue number{"LONG", B_INT32_TYPE, BytesOf(&days, sizeof days)};
    const TypedValue text{"CSTR", B_STRING_TYPE, std::string("Tag", 4)};
    const TypedValue longer{"CSTR", B_STRING_TYPE, std::string("Tage!", 6)};
    const struct {
        const TypedValue* before;  // null: no value yet
        const TypedValue& after;
    } changes[] = {{&number, text}, {&text, longer}, {&longer, number}, {nullptr, text}};
    for (const auto& change : changes) {
        // Each round starts afresh and fails one later call than the round before. When n is past
        // the last call of the write, nothing is injected, the write must succeed in full, and the
        // loop ends.
        for (size_t n = 1;; ++n) {
            BNode node(file_.c_str());
            // The round before may have left a value, a record, both or neither, so the results
            // are ignored: removing an attribute that is not there is no problem here.
            lremovexattr(file_.c_str(), "user.x");
            lremovexattr(file_.c_str(), "user.quendal.type.x");
            if (change.before != nullptr) {
                const TypedValue& before = *change.before;
                ASSERT_EQ(
                    node.WriteAttr("x", before.type, 0, before.bytes.data(), before.bytes.size()),
                    ssize_t(before.bytes.size()));
            }
            FaultSystem faults;
            faults.FailNth(n, EIO);
            ssize_t written = 0;
            {
                quendal::platform::ScopedSystem installed(faults);
                written = node.WriteAttr("x", change.after.type, 0, change.after.bytes.data(),
                                         change.after.bytes.size());
            }
            const std::string context = std::string(change.before ? change.before->label : "none") +
                                        " to " + change.after.label + ", call " +
                                        std::to_string(n) + " failed";
            if (faults.InjectedCount() == 0) {
                EXPECT_EQ(written, ssize_t(change.after.bytes.size())) << context;
                break;
            }
            EXPECT_LT(written, 0) << context;
            attr_info info{};
            const std::optional<std::string> value = RawXattr(file_, "user.x");
            // Without a type of its own the value claims nothing false about its bytes, so such an
            // end is accepted. Only a value that still carries a type has to be matched against
            // the two versions.
            if (node.GetAttrInfo("x", &info) != B_OK || info.type == B_RAW_TYPE)
                continue;
            // Both the bytes and the type must belong to the same version. The new text under the
            // old number type, equal in size, would fail both tests. An absent value compares
            // unequal to any string, so a record left alone is caught too.
            const bool old = change.before != nullptr && value == change.before->bytes &&
                             info.type == change.before->type;
            const bool fresh = value == change.after.bytes && info.type == change.after.type;
            EXPECT_TRUE(old || fresh) << context << ": a value of " << value.value_or("").size()
                                      << " bytes under type " << info.type;
        }
    }
}

// Another writer of the same attribute may take the record away between
// this write's look at it and its removal: the write is still done whole.
TEST_F(StorageTest, ARecordGoneBeforeItsRemovalDoesNotStopTheWrite) {
    BNode node(file_.c_str());
    ASSERT_EQ(node.WriteAttr("x", B_STRING_TYPE, 0, "Tag", 4), 4);
    FaultSystem faults;
    // The hook runs before the removal is carried out and takes the record away itself, so the
    // removal made by WriteAttr finds nothing. The hook calls the system directly and therefore
    // does not add to the count checked below.
    faults.OnCall([&](Call call, const std::string&) {
        if (call == Call::kRemoveXattr) {
            ASSERT_EQ(lremovexattr(file_.c_str(), "user.quendal.type.x"), 0);
        }
    });
    {
        quendal::platform::ScopedSystem installed(faults);
        // Five bytes in place of four: a rewrite at the same size would leave the record alone and
        // never reach the removal that this test is about.
        EXPECT_EQ(node.WriteAttr("x", B_STRING_TYPE, 0, "Tage", 5), 5);
    }
    EXPECT_EQ(faults.CountOf(Call::kRemoveXattr), 1u);
    attr_info info{};
    ASSERT_EQ(node.GetAttrInfo("x", &info), B_OK);
    EXPECT_EQ(info.type, B_STRING_TYPE);
    EXPECT_EQ(RawXattr(file_, "user.x"), std::string("Tage", 5));
}

TEST_F(StorageTest, AttributeNamesHideTypeRecords) {
    BNode node(file_.c_str());
    ASSERT_EQ(node.WriteAttr("META:name", B_STRING_TYPE, 0, "Ann", 4), 4);
    ASSERT_TRUE(SetRawXattr(file_, "user.META:email", "a@b"));
    std::vector<std::string> names;
    ASSERT_EQ(node.GetAttrNames(&names), B_OK);
    // The file system promises no order for the names. The one set from outside, which has no type
    // record, must be listed just like the typed one, and both come without their "user." prefix.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"META:email", "META:name"}));
}

TEST_F(StorageTest, NodeOnSymbolicLinkNeverReachesTheTarget) {
    ASSERT_TRUE(SetRawXattr(file_, "user.META:birthday", "1970-05-17"));
    std::string link = scratch_.Sub("link");
    ASSERT_EQ(symlink(file_.c_str(), link.c_str()), 0);
    BNode node(link.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    char buffer[32];
    EXPECT_EQ(node.ReadAttr("META:birthday", B_STRING_TYPE, 0, buffer, sizeof buffer),
              B_ENTRY_NOT_FOUND);
    // Linux does not allow user attributes on a symbolic link, so the write has to fail when it is
    // aimed at the link itself. A write that followed the link would succeed and change the
    // target, which the next check would show.
    EXPECT_LT(node.WriteAttr("META:birthday", B_STRING_TYPE, 0, "x", 2), 0);
    EXPECT_EQ(RawXattr(file_, "user.META:birthday"), "1970-05-17");
}

TEST_F(StorageTest, FileOpensCreatesAndWritesAtTheStart) {
    std::string path = scratch_.Sub("Quendal.Settings");
    WriteFile(path, "old content that stays");
    // B_CREATE_FILE on a file that exists just opens it and keeps its content. Three bytes are
    // then written over "old", and the rest of the text must still be there.
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.Write("new", 3), 3);
    // The length is passed because the value has nulls in it: as a plain C string it would end
    // after its first byte.
    EXPECT_EQ(file.WriteAttr("v_NextDays", B_INT32_TYPE, 0, "\x2d\0\0\0", 4), 4);
    file.Unset();
    EXPECT_EQ(ReadFile(path), "new content that stays");
    EXPECT_EQ(RawXattr(path, "user.v_NextDays"), std::string("\x2d\0\0\0", 4));

    // The same object is used again for each way of opening. With B_FAIL_IF_EXISTS the existing
    // file is refused, while B_ERASE_FILE empties it on opening, before anything is written.
    EXPECT_EQ(file.SetTo(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS),
              B_FILE_EXISTS);
    EXPECT_EQ(file.SetTo(path.c_str(), B_WRITE_ONLY | B_ERASE_FILE), B_OK);
    file.Unset();
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(file.SetTo(scratch_.Sub("no/folder").c_str(), B_READ_WRITE | B_CREATE_FILE),
              B_ENTRY_NOT_FOUND);
    // A failed SetTo leaves its own error in the object, and later calls return it, so a caller
    // that only looks at the result of Write still learns that the folder was missing.
    EXPECT_EQ(file.Write("x", 1), B_ENTRY_NOT_FOUND);
}

// Replaces the content of `path` with `data`, handed over whole; `temporaries`
// are the names a walk of the folder found.
status_t ReplaceWith(const std::string& path, const std::string& data,
                     std::span<const std::string> temporaries = {}) {
    // The producer returns what the sink returned, so a failed write ends the production and its
    // status can travel on as the result of the replacement.
    return replace_file_contents(
        path.c_str(),
        [&data](const quendal::platform::ContentSink& sink) {
            return sink(data.data(), data.size());
        },
        temporaries);
}

// Starts each test with a single file that holds "old page". Content and file count together then
// tell the outcomes apart: either page must be whole, and any temporary left over makes the count
// greater than 1.
class ReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = scratch_.Sub("Quendal.html");
        WriteFile(path_, "old page");
    }
    // Counts every entry of the folder, links and subfolders too, whatever its name, so a leftover
    // is noticed even when it does not follow the expected pattern.
    size_t FilesInFolder() const {
        return size_t(std::distance(std::filesystem::directory_iterator(scratch_.Path()),
                                    std::filesystem::directory_iterator()));
    }
    ScratchFolder scratch_;
    std::string path_;
    const std::string newPage_ = "new page, longer than the old one";
};

TEST_F(ReplaceTest, ReplacesTheWholeContent) {
    EXPECT_EQ(ReplaceWith(path_, newPage_), B_OK);
    EXPECT_EQ(ReadFile(path_), newPage_);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ReplaceTest, FailedLockWriteSyncOrRenameKeepsTheOldContentWhole) {
    for (Call call : {Call::kLock, Call::kWrite, Call::kFsync, Call::kRename}) {
        SCOPED_TRACE(quendal::platform::CallName(call));
        FaultSystem faults;
        // Only the first call of each kind fails. For kFsync that is the sync of the new content,
        // before the rename; the later sync of the folder is not reached in this test.
        faults.FailNthOf(call, 1, EIO);
        quendal::platform::ScopedSystem installed(faults);
        EXPECT_EQ(ReplaceWith(path_, newPage_), -EIO);
        EXPECT_EQ(ReadFile(path_), "old page");
        EXPECT_EQ(FilesInFolder(), 1u) << "the temporary file is left behind";
    }
}

// The content is synced before it takes the old one's place, and the folder
// after, so that a power cut leaves one of the two whole; the temporary gets
// its name only once it is whole and locked.
TEST_F(ReplaceTest, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    FaultSystem faults;
    {
        quendal::platform::ScopedSystem installed(faults);
        ASSERT_EQ(ReplaceWith(path_, newPage_), B_OK);
    }
    std::vector<std::string> steps;
    for (const CallRecord& record : faults.Log()) {
        // Random draws are left out, since this test fixes only the order of the work on files and
        // folders.
        if (record.call != Call::kRandom)
            steps.push_back(std::string(CallName(record.call)) + " " + record.subject);
    }
    const std::string folder = scratch_.Path();
    ASSERT_EQ(faults.Log().back().call, Call::kClose);
    // The temporary has a random number in its name, so the name is taken from the log. The last
    // six calls are linkat, rename, close, open, fsync and close, which puts linkat sixth from the
    // end.
    const std::string temporary = faults.Log()[faults.Log().size() - 6].subject;
    EXPECT_TRUE(temporary.starts_with(path_ + ".tmp-")) << temporary;
    // Until linkat the file has no name, so its calls are logged under the folder. It is closed
    // only after the rename, which keeps its lock held for the whole time that the temporary name
    // is visible to other runs. The folder is then opened and synced so that the rename itself is
    // on the disk.
    EXPECT_EQ(steps,
              (std::vector<std::string>{"open(O_TMPFILE) " + folder, "flock " + folder,
                                        "write " + folder, "fsync " + folder, "linkat " + temporary,
                                        "rename " + path_, "close " + folder, "open " + folder,
                                        "fsync " + folder, "close " + folder}));
    EXPECT_EQ(ReadFile(path_), newPage_);
    EXPECT_EQ(FilesInFolder(), 1u);
}

// Where the file system makes no unnamed files, or /proc is missing to name
// one, a named temporary does the same work.
TEST_F(ReplaceTest, WithoutUnnamedFilesANamedTemporaryIsUsed) {
    // The first two refusals come before any content is written, the third after an unnamed file
    // has been filled and synced, so the fallback is tried both from the start and late.
    const std::pair<Call, int> refusals[] = {
        {Call::kOpenUnnamed, EOPNOTSUPP}, {Call::kOpenUnnamed, EISDIR}, {Call::kLink, ENOENT}};
    for (const auto& [call, error] : refusals) {
        SCOPED_TRACE(CallName(call) + std::string(" ") + strerror(error));
        WriteFile(path_, "old page");
        FaultSystem faults;
        faults.FailEvery(call, error);
        {
            quendal::platform::ScopedSystem installed(faults);
            EXPECT_EQ(ReplaceWith(path_, newPage_), B_OK);
        }
        EXPECT_EQ(ReadFile(path_), newPage_);
        EXPECT_EQ(FilesInFolder(), 1u);
        // An ordinary open under the temporary prefix proves that the fallback was taken. The
        // right content alone would not show this, as both ways give the same page.
        const auto opened = std::find_if(faults.Log().begin(), faults.Log().end(), [&](auto& r) {
            return r.call == Call::kOpen && r.subject.starts_with(path_ + ".tmp-");
        });
        ASSERT_NE(opened, faults.Log().end());
        // Counting starts at the named temporary's open, so the sync of an unnamed file given up
        // earlier is left out. The two that remain are for the new file and for the folder.
        EXPECT_EQ(std::count_if(opened, faults.Log().end(),
                                [](auto& r) { return r.call == Call::kFsync; }),
                  2);
    }
}

// A content given in pieces is written whole, also when a named temporary
// has to be made after the unnamed one was filled and the producer runs
// again from the start; the producer's own failure is the replacement's.
TEST_F(ReplaceTest, ContentFromAProducerIsWrittenWholeOrNotAtAll) {
    // One piece is empty on purpose: the sink has to take zero bytes without an error and without
    // ending the content there.
    const std::vector<std::string> pieces = {"new ", "page, ", "", "in pieces"};
    struct Case {
        const char* what;
        Call refused;  // kRandom: nothing refused
        status_t failure;
        std::string expected;
    };
    const Case cases[] = {
        {"unnamed temporary", Call::kRandom, B_OK, "new page, in pieces"},
        {"named after a filled unnamed one", Call::kLink, B_OK, "new page, in pieces"},
        {"producer fails", Call::kRandom, B_NO_MEMORY, "old page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path_, "old page");
        FaultSystem faults;
        if (c.refused != Call::kRandom)
            faults.FailEvery(c.refused, ENOENT);
        // Starts at the first piece on every call and keeps no position between calls. A producer
        // that went on from where it had stopped would leave the second temporary empty when the
        // unnamed one cannot be linked.
        const quendal::platform::ContentProducer produce =
            [&](const quendal::platform::ContentSink& sink) {
                for (const std::string& piece : pieces) {
                    status_t status = sink(piece.data(), piece.size());
                    if (status != B_OK)
                        return status;
                }
                // The failure comes after every piece was taken, so the temporary already holds
                // the complete new page. It still must not replace the old one.
                return c.failure;
            };
        {
            quendal::platform::ScopedSystem installed(faults);
            EXPECT_EQ(replace_file_contents(path_.c_str(), produce, {}), c.failure);
        }
        EXPECT_EQ(ReadFile(path_), c.expected);
        EXPECT_EQ(FilesInFolder(), 1u);
    }
}

// A long content is written from a thread of its own while the producer
// makes the rest: it arrives whole and in order; a write that fails there
// fails the replacement, keeps the old content and stops the producer; and
// writes that cannot be started early leave only more to the sync.
TEST_F(ReplaceTest, ALongContentIsWrittenWholeFromAThreadOfItsOwn) {
    constexpr size_t kPieces = 40;  // 2.5 MiB, well past what is written in place
    std::vector<std::string> pieces;
    std::string whole;
    // Each piece is one byte longer than the one before and has the next letter, so lost, doubled
    // or swapped pieces change the result. The letters repeat after 26, but piece 0 and piece 26,
    // both of them a, still differ in length. In all this gives 40 times 65536 plus 780 bytes.
    for (size_t i = 0; i < kPieces; ++i) {
        pieces.emplace_back(64 * 1024 + i, char('a' + i % 26));
        whole += pieces.back();
    }
    struct Case {
        const char* what;
        Call refused;  // kCount: nothing refused
        size_t nth;    // 0: every call of the kind
        status_t expected;
    };
    // Early writes only hurry the disk, so their refusal must not matter at all. The failing write
    // is a late one, which lets the thread get well under way before the error has to find its way
    // back to the producer.
    const Case cases[] = {
        {"nothing refused", Call::kCount, 0, B_OK},
        {"early writes refused", Call::kStartWrites, 0, B_OK},
        {"a write of the thread fails", Call::kWrite, 30, -ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path_, "old page");
        FaultSystem faults;
        if (c.refused != Call::kCount && c.nth == 0)
            faults.FailEvery(c.refused, ENOSPC);
        if (c.nth != 0)
            faults.FailNthOf(c.refused, c.nth, ENOSPC);
        size_t handed = 0;
        const quendal::platform::ContentProducer produce =
            [&](const quendal::platform::ContentSink& sink) -> status_t {
            // The counter lives outside the producer so that it can be read afterwards, and it is
            // set back to 0 on each run. When the sink refuses a piece, it stays at the index of
            // that piece.
            for (handed = 0; handed < pieces.size(); ++handed) {
                status_t status = sink(pieces[handed].data(), pieces[handed].size());
                if (status != B_OK)
                    return status;
            }
            return B_OK;
        };
        {
            quendal::platform::ScopedSystem installed(faults);
            EXPECT_EQ(replace_file_contents(path_.c_str(), produce, {}), c.expected);
        }
        // Holds for all three cases: refused and successful calls are both counted, and the
        // failing write comes late enough for more than one early start.
        EXPECT_GT(faults.CountOf(Call::kStartWrites), 1u);
        EXPECT_EQ(ReadFile(path_), c.expected == B_OK ? whole : "old page");
        EXPECT_EQ(FilesInFolder(), 1u);
        // The producer could only stop short because a sink call returned the thread's error. If
        // the error were kept until the end, all 40 pieces would have been made for nothing.
        if (c.expected != B_OK) {
            EXPECT_LT(handed, kPieces);
        }
    }
}

// What a killed run leaves goes with the next replacement; nothing else does:
// not a name outside the pattern, not a link (nor its target), not a folder,
// not the temporary of a run still at work, which holds its lock, and not a
// file with attributes (a person of that name), which no temporary has.
TEST_F(ReplaceTest, RemovesOnlyTemporariesThatKilledRunsLeft) {
    const std::vector<std::string> abandoned = {"Quendal.html.tmp-123",
                                                "Quendal.html.tmp-4294967295"};
    // Most of these fail on the name: no digits, a letter among them, eleven digits, something
    // after the number, or another file's name in front. The four numbered 77, 88, 99 and 66 have
    // a perfect name and are kept for what they are: a link, a folder, a locked file and a file
    // with an attribute.
    const std::vector<std::string> kept = {
        "Quendal.html.tmp-",      "Quendal.html.tmp-12a", "Quendal.html.tmp-12345678901",
        "Quendal.html.tmp-1.bak", "Other.html.tmp-5",     "Quendal.htmlx.tmp-5",
        "Quendal.html.tmp-77",    "Quendal.html.tmp-88",  "Quendal.html.tmp-99",
        "Quendal.html.tmp-66"};
    for (const std::string& name : abandoned) WriteFile(scratch_.Sub(name), "half a page");
    for (const std::string& name : kept) {
        if (name.ends_with("-77")) {
            std::filesystem::create_symlink(scratch_.Sub("target"), scratch_.Sub(name));
        } else if (name.ends_with("-88")) {
            std::filesystem::create_directory(scratch_.Sub(name));
        } else {
            WriteFile(scratch_.Sub(name), "someone's");
        }
    }
    WriteFile(scratch_.Sub("target"), "link target");
    ASSERT_EQ(BNode(scratch_.Sub("Quendal.html.tmp-66").c_str())
                  .WriteAttr("META:name", B_STRING_TYPE, 0, "Pat", 4),
              4);
    // A flock lock belongs to the open file and not to the process, so this descriptor stands in
    // for another running program even though the replacement runs in the same process.
    const int live = open(scratch_.Sub("Quendal.html.tmp-99").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    // Given the names a walk of the folder found, without a read of its own.
    {
        // The names are chosen by form alone. The temporaries of Other.html and Quendal.htmlx are
        // therefore handed over as well, with the link, the folder and the held file, and it is
        // left to the replacement to spare them.
        std::vector<std::string> seen;
        for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path())) {
            const std::string name = entry.path().filename().string();
            if (is_replacement_temporary(name))
                seen.push_back(name);
        }
        FaultSystem faults;
        {
            quendal::platform::ScopedSystem installed(faults);
            EXPECT_EQ(ReplaceWith(path_, newPage_, seen), B_OK);
        }
        // The list passed in takes the place of a search, so replacing many files of one folder
        // need not read the whole folder each time.
        EXPECT_EQ(faults.CountOf(Call::kOpenDir), 0u);
        EXPECT_EQ(ReadFile(path_), newPage_);
        for (const std::string& name : abandoned)
            EXPECT_FALSE(std::filesystem::exists(scratch_.Sub(name))) << name;
        for (const std::string& name : kept)
            EXPECT_TRUE(std::filesystem::is_symlink(scratch_.Sub(name)) ||
                        std::filesystem::exists(scratch_.Sub(name)))
                << name;
        EXPECT_EQ(ReadFile(scratch_.Sub("target")), "link target");
        EXPECT_EQ(ReadFile(scratch_.Sub("Quendal.html.tmp-99")), "someone's");
        // One page, the ten kept names and the target of the link make 12 entries. The two
        // abandoned files and the run's own temporary must not be among them.
        EXPECT_EQ(FilesInFolder(), 1u + kept.size() + 1u);
    }
    // The lock has to last until after the replacement and its checks; once it is given up, the
    // held file would look just like an abandoned one.
    close(live);
}

// A walk notes every name that may be some file's temporary; the writer then
// picks its own among them.
TEST(ReplacementTemporaryTest, NamesOfTheTemporaryForm) {
    // The last suffix is the one that counts, so a temporary of a file that is itself named like a
    // temporary is recognised. The number 4294967295 is the largest that fits in 32 bits without a
    // sign.
    for (const char* name :
         {"Quendal.html.tmp-123", "a.tmp-4294967295", "x.tmp-1.tmp-2", "7.tmp-7"})
        EXPECT_TRUE(is_replacement_temporary(name)) << name;
    // There must be a name before the suffix and from one to ten digits after it, up to the very
    // end, as ".tmp-5", the eleven digits and the ".bak" ending show.
    for (const char* name :
         {".tmp-5", "Quendal.html.tmp-", "Quendal.html.tmp-12a", "Quendal.html.tmp-12345678901",
          "Quendal.html.tmp-1.bak", "Pat", "12345", "", "a.tmp-1x", "a.tmp--1"})
        EXPECT_FALSE(is_replacement_temporary(name)) << name;
}

// Fails each call of a replacement in turn: every run ends with the old or
// the new content whole, reports which, and leaves no temporary file. The
// calls that only tidy up or hurry the disk may fail without harm.
TEST_F(ReplaceTest, AFaultAtAnyCallLeavesOneWholeVersion) {
    for (size_t n = 1;; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        WriteFile(path_, "old page");
        WriteFile(path_ + ".tmp-42", "left by a killed run");
        FaultSystem faults;
        faults.FailNth(n, ENOSPC);
        status_t status;
        {
            quendal::platform::ScopedSystem installed(faults);
            status = ReplaceWith(path_, newPage_);
        }
        EXPECT_EQ(ReadFile(path_), status == B_OK ? newPage_ : "old page");
        // Whether the planted leftover is still there does not matter, and removing a missing file
        // is no error. With it out of the way, the count below can only be raised by a temporary
        // that this round made.
        std::filesystem::remove(path_ + ".tmp-42");
        EXPECT_EQ(FilesInFolder(), 1u);
        if (faults.InjectedCount() == 0) {
            EXPECT_EQ(status, B_OK);
            break;
        }
        // A fault does not have to mean failure: when it hits a call that only tidies up, the
        // result may still be B_OK. What is fixed is that a reported failure carries the injected
        // error, and that the status agrees with the page found above.
        EXPECT_TRUE(status == B_OK || status == -ENOSPC) << status;
    }
}

// A file made with its attributes is there whole or not at all, with a
// failure at any call, also where no unnamed file can be made or linked;
// a taken name is never written.
TEST(MakeFileTest, MakesTheWholeFileOrNoneAndNeverOverwrites) {
    const std::string value("Ann\0", 4);
    const new_attribute attributes[] = {{"META:name", B_STRING_TYPE, value},
                                        {"META:email", B_STRING_TYPE, value}};
    // The first entry refuses nothing and follows the unnamed file. The other two push the work
    // onto the fallback, before and after the unnamed file exists, so that each of its calls gets
    // its turn to fail as well.
    const std::pair<Call, int> refusals[] = {
        {Call::kCount, 0}, {Call::kOpenUnnamed, EOPNOTSUPP}, {Call::kLink, ENOENT}};
    for (const auto& [refused, error] : refusals) {
        SCOPED_TRACE(refused == Call::kCount ? "unnamed" : CallName(refused));
        ScratchFolder scratch;
        const std::string path = scratch.Sub("Ann");
        const auto names = [&scratch] {
            std::vector<std::string> found;
            for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
                found.push_back(entry.path().filename().string());
            return found;
        };
        for (size_t n = 1;; ++n) {
            FaultSystem faults;
            if (refused != Call::kCount)
                faults.FailEvery(refused, error);
            // Set in addition to the lasting refusal, so one run can meet both: the refusal that
            // sends it to the other way of working, and a full disk at one call along that way.
            faults.FailNth(n, ENOSPC);
            status_t status = B_OK;
            {
                quendal::platform::ScopedSystem installed(faults);
                status = make_file_with_attributes(path.c_str(), attributes);
            }
            // The folder started empty, so a failure has to leave it empty: neither the file nor a
            // hidden temporary may remain. The name is then still free for the next round.
            if (status != B_OK) {
                EXPECT_EQ(names(), std::vector<std::string>{}) << "call " << n;
                continue;
            }
            EXPECT_EQ(names(), std::vector<std::string>{"Ann"}) << "call " << n;
            EXPECT_EQ(RawXattr(path, "user.META:email"), value) << "call " << n;
            std::filesystem::remove(path);
            // Success alone does not end the loop, as a fault in a call that may fail without harm
            // also gets here. Only when the log is shorter than n was there no such call left to
            // fail.
            if (n > faults.Log().size())
                break;
        }
        // A user's own file of that name, on the same road.
        WriteFile(path, "keep");
        FaultSystem faults;
        if (refused != Call::kCount)
            faults.FailEvery(refused, error);
        quendal::platform::ScopedSystem installed(faults);
        EXPECT_EQ(make_file_with_attributes(path.c_str(), attributes), B_FILE_EXISTS);
        EXPECT_EQ(ReadFile(path), "keep");
        EXPECT_EQ(names(), std::vector<std::string>{"Ann"});
        // A rename silently takes the place of a file that has the name, while a link fails when
        // the name is taken. Giving the name by link makes the check and the naming a single step,
        // with no gap for another program to slip into.
        EXPECT_EQ(faults.CountOf(Call::kRename), 0u) << "nothing is renamed over the file";
    }
}

// A batch is on the disk before any of it is named: every file filled,
// one sync of the file system, the links in order, one sync of the folder.
// A taken name fails alone; a failed sync names none.
TEST(MakeFileTest, ABatchIsSyncedOnceBeforeAnyLinkAndTheFolderOnceAfter) {
    const std::string value("Ann\0", 4);
    const new_attribute attributes[] = {{"META:name", B_STRING_TYPE, value}};
    for (const bool syncFails : {false, true}) {
        SCOPED_TRACE(syncFails ? "the sync fails" : "made");
        ScratchFolder scratch;
        // The middle name of the batch is taken beforehand, so the test also shows that a failure
        // there does not stop the file that comes after it.
        WriteFile(scratch.Sub("b"), "keep");
        std::vector<new_file> files;
        for (const char* name : {"a", "b", "c"})
            files.push_back({scratch.Sub(name), {std::begin(attributes), std::end(attributes)}});
        FaultSystem faults;
        if (syncFails)
            faults.FailEvery(Call::kSyncAll, EIO);
        {
            quendal::platform::ScopedSystem installed(faults);
            make_files_with_attributes(files, 2);
        }
        std::vector<Call> order;
        for (const CallRecord& record : faults.Log())
            if (record.call == Call::kSetXattrOf || record.call == Call::kSyncAll ||
                record.call == Call::kLink || record.call == Call::kFsync)
                order.push_back(record.call);
        // Six attributes are set for three files because each value goes with its type record. All
        // of them come before the single sync, so no name can appear for a file whose content is
        // not yet on the disk. All three links are tried, the taken name included.
        const std::vector<Call> made{Call::kSetXattrOf, Call::kSetXattrOf, Call::kSetXattrOf,
                                     Call::kSetXattrOf, Call::kSetXattrOf, Call::kSetXattrOf,
                                     Call::kSyncAll,    Call::kLink,       Call::kLink,
                                     Call::kLink,       Call::kFsync};
        // When the sync fails, the work ends there: the first seven calls are the six attributes
        // and the sync, and no link follows. Then all three files report the failure, even the one
        // whose name was taken, as its link was never tried.
        EXPECT_EQ(order, syncFails ? std::vector<Call>(made.begin(), made.begin() + 7) : made);
        EXPECT_EQ(files[0].status, syncFails ? B_ERROR : B_OK);
        EXPECT_EQ(files[1].status, syncFails ? B_ERROR : B_FILE_EXISTS);
        EXPECT_EQ(files[2].status, files[0].status);
        EXPECT_EQ(ReadFile(scratch.Sub("b")), "keep");
        if (!syncFails) {
            EXPECT_NE(files[0].made.inode, files[2].made.inode);
        }
        // The file in the middle is left out because it was there before the batch and exists in
        // both rounds. For the other two, existence shows exactly whether the batch named them.
        for (const size_t i : {0, 2}) {
            EXPECT_EQ(std::filesystem::exists(files[i].path), !syncFails);
            if (!syncFails) {
                EXPECT_EQ(RawXattr(files[i].path, "user.META:name"), value);
                EXPECT_NE(files[i].made.inode, 0u);
            }
        }
    }
}

// A hidden file a killed make left is removed unless a live run holds it.
TEST(MakeFileTest, OnlyAnUnheldLeftoverIsRemoved) {
    ScratchFolder scratch;
    EXPECT_TRUE(is_abandoned_new_file_name(".quendal-new-123"));
    EXPECT_FALSE(is_abandoned_new_file_name(".quendal-new-"));
    EXPECT_FALSE(is_abandoned_new_file_name("quendal-new-1"));
    const std::string held = scratch.Sub(".quendal-new-1");
    const std::string left = scratch.Sub(".quendal-new-2");
    WriteFile(held, "");
    WriteFile(left, "");
    // Its own descriptor with its own lock plays the live run. The two files are alike in content
    // and in the form of their names, so the lock is the only thing that can save this one.
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    remove_abandoned_file(held.c_str());
    remove_abandoned_file(left.c_str());
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_FALSE(std::filesystem::exists(left));
    close(holder);
}

TEST(PathTest, AppendAddsOneComponentWithoutNormalising) {
    // The path already ends in a slash and Append adds its own, so two of them stand in the
    // result. They are kept, since tidying up is left to the normalising form tested below.
    BPath path("/home/ann/");
    EXPECT_EQ(path.Append("people"), B_OK);
    EXPECT_STREQ(path.Path(), "/home/ann//people");
    EXPECT_EQ(BPath("/a", "b").Path(), std::string("/a/b"));
    BPath unset;
    // A path that was never set gives a null pointer and not an empty string, so callers have to
    // check before they use it as text.
    EXPECT_EQ(unset.Path(), nullptr);
    EXPECT_EQ(unset.Append("x"), B_NO_INIT);
}

TEST(PathTest, NormalizeTakesRelativePathsFromTheWorkingFolderAndDropsDots) {
    const std::string cwd = std::filesystem::current_path().string();
    // Going up from the root stays at the root, doubled and final slashes disappear, and a name
    // followed by .. cancels out: "./x/../y" becomes y below the working folder.
    const std::pair<const char*, std::string> cases[] = {
        {"/a//b/./c/", "/a/b/c"},          {"/a/b/../c", "/a/c"},    {"/..", "/"},
        {"cards.vcf", cwd + "/cards.vcf"}, {"./x/../y", cwd + "/y"}, {"/", "/"},
    };
    for (const auto& [given, normal] : cases) {
        EXPECT_EQ(BPath(given, nullptr, true).Path(), normal) << given;
    }
    // The leaf is joined on first and the whole is normalised after, so its .. takes away the
    // folder it was given: /a/../b becomes /b.
    EXPECT_EQ(BPath("/a", "../b", true).Path(), std::string("/b"));

    platform::FaultSystem faults;
    // The working folder is needed for relative paths only. With it unavailable a relative path
    // fails and leaves the object unset, while an absolute one is normalised as before.
    faults.FailEvery(platform::Call::kGetCwd, ENOENT);
    platform::ScopedSystem installed(faults);
    BPath lost;
    EXPECT_EQ(lost.SetTo("relative", nullptr, true), -ENOENT);
    EXPECT_EQ(lost.Path(), nullptr);
    EXPECT_STREQ(BPath("/absolute", nullptr, true).Path(), "/absolute");
}

TEST(EntryTest, IsDirectoryIsTrueForAFolderOnlyNotForALinkToOne) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch.Sub("folder"));
    std::filesystem::create_directory_symlink(scratch.Sub("folder"), scratch.Sub("link"));
    WriteFile(scratch.Sub("file"), "");
    EXPECT_TRUE(BEntry(scratch.Sub("folder").c_str()).IsDirectory());
    // The link leads to a real folder, so a check that followed links would say true. Code that
    // walks folders with this test does not go through links, and so cannot be led in a circle by
    // them.
    EXPECT_FALSE(BEntry(scratch.Sub("link").c_str()).IsDirectory());
    EXPECT_FALSE(BEntry(scratch.Sub("file").c_str()).IsDirectory());
    EXPECT_FALSE(BEntry(scratch.Sub("missing").c_str()).IsDirectory());
}

// Another descriptor of the folder cannot take the lock while it is held.
bool OthersCanLock(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY);
    // A new open of the folder has locks of its own, so it collides with a lock held elsewhere in
    // this same process. LOCK_NB makes the attempt return at once instead of waiting for a holder
    // that would never let go, and closing the descriptor drops a lock that was gained.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// Asks for a shared lock, which goes together with other shared ones and is refused only while
// somebody holds the folder alone. With OthersCanLock it tells the three states apart: free,
// shared and held by a writer.
bool OthersCanShare(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY);
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// Readers share the folder with each other and keep a writer out; a writer
// keeps everyone out.
TEST(FolderLockTest, ReadersShareTheFolderAndWritersHoldItAlone) {
    ScratchFolder scratch;
    {
        platform::FolderLock reader(scratch.Path().c_str(), platform::LockMode::kReader);
        ASSERT_EQ(reader.InitCheck(), B_OK);
        EXPECT_TRUE(OthersCanShare(scratch.Path()));
        EXPECT_FALSE(OthersCanLock(scratch.Path()));
    }
    {
        // Without a mode the lock is the exclusive one, so a caller that forgets to name it keeps
        // others out more than needed, but never too little.
        platform::FolderLock writer(scratch.Path().c_str());
        ASSERT_EQ(writer.InitCheck(), B_OK);
        EXPECT_FALSE(OthersCanShare(scratch.Path()));
    }
    EXPECT_TRUE(OthersCanLock(scratch.Path()));
}

TEST(FolderLockTest, HoldsTheFolderForItsLife) {
    ScratchFolder scratch;
    {
        platform::FolderLock lock(scratch.Path().c_str());
        ASSERT_EQ(lock.InitCheck(), B_OK);
        EXPECT_FALSE(OthersCanLock(scratch.Path()));
    }
    EXPECT_TRUE(OthersCanLock(scratch.Path()));
}

// A close that fails may leave the descriptor open, and with it a lock that
// a later lock of the file in this process would wait for for ever.
TEST(FileLockTest, ALockedFileIsUnlockedBeforeItIsClosed) {
    ScratchFolder scratch;
    WriteFile(scratch.Sub("settings"), "");
    FaultSystem faults;
    {
        platform::ScopedSystem installed(faults);
        // Declared after the installed system, so it is destroyed before it, and the unlock and
        // close made by its destructor still go through the system that logs them.
        BFile file(scratch.Sub("settings").c_str(), B_READ_WRITE);
        ASSERT_EQ(file.Lock(), B_OK);
    }
    std::vector<Call> calls;
    for (const CallRecord& record : faults.Log()) calls.push_back(record.call);
    EXPECT_EQ(calls, (std::vector<Call>{Call::kOpen, Call::kLock, Call::kUnlock, Call::kClose}));
}

TEST(FolderLockTest, FailedOpenOrLockIsReportedAndLeavesNoDescriptor) {
    ScratchFolder scratch;
    // Each lock here is a temporary that is gone at the end of its statement. A missing folder
    // gives the system's own error, while an empty name gets B_BAD_VALUE.
    EXPECT_EQ(platform::FolderLock(scratch.Sub("missing").c_str()).InitCheck(), -ENOENT);
    EXPECT_EQ(platform::FolderLock("").InitCheck(), B_BAD_VALUE);
    platform::FaultSystem faults;
    faults.FailEvery(platform::Call::kLock, ENOLCK);
    {
        platform::ScopedSystem installed(faults);
        EXPECT_EQ(platform::FolderLock(scratch.Path().c_str()).InitCheck(), -ENOLCK);
    }
    // The open succeeded and the lock did not, so there is one descriptor to close and no lock to
    // give back. Without the close each failed attempt would use up a descriptor.
    EXPECT_EQ(faults.CountOf(platform::Call::kClose), 1u);
    EXPECT_EQ(faults.CountOf(platform::Call::kUnlock), 0u);
}

class FolderTest : public ::testing::Test {
protected:
    // Turns a failure into text with its number, so that a test can compare with the expected path
    // in one step and a mismatch shows the error itself.
    std::string Found(directory_which which, bool create) {
        BPath path;
        status_t status = find_directory(which, &path, create);
        return status == B_OK ? path.Path() : "error " + std::to_string(status);
    }
    ScratchFolder scratch_;
};

TEST_F(FolderTest, UserFoldersFollowHomeAndAbsoluteXdgHomes) {
    ScopedEnv home("HOME", scratch_.Path());
    {
        ScopedEnv config("XDG_CONFIG_HOME", scratch_.Sub("cfg"));
        ScopedEnv data("XDG_DATA_HOME", scratch_.Sub("data"));
        EXPECT_EQ(Found(B_USER_DIRECTORY, false), scratch_.Path());
        EXPECT_EQ(Found(B_USER_SETTINGS_DIRECTORY, false), scratch_.Sub("cfg"));
        EXPECT_EQ(Found(B_USER_DATA_DIRECTORY, false), scratch_.Sub("data"));
    }
    // A folder given by a relative path would depend on where the program was started, so it is
    // passed over like an empty one, and the places below HOME are used instead.
    for (const char* ignored : {"relative/cfg", ""}) {
        ScopedEnv config("XDG_CONFIG_HOME", std::string(ignored));
        ScopedEnv data("XDG_DATA_HOME", std::string(ignored));
        EXPECT_EQ(Found(B_USER_SETTINGS_DIRECTORY, false), scratch_.Sub(".config"));
        EXPECT_EQ(Found(B_USER_DATA_DIRECTORY, false), scratch_.Sub(".local/share"));
    }
    // All the lookups above were made with create false, so asking where a folder would be must
    // not have made it.
    EXPECT_FALSE(std::filesystem::exists(scratch_.Sub(".config")));
    EXPECT_FALSE(std::filesystem::exists(scratch_.Sub(".local")));
}

TEST_F(FolderTest, HomeFallsBackToThePasswdEntry) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // The two values are no HOME at all and an empty one. Both have to lead to the folder in the
    // user's account entry, as an empty HOME names no usable place.
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional(std::string())}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(Found(B_USER_DIRECTORY, false), entry->pw_dir);
    }
}

TEST_F(FolderTest, CreateMakesTheSettingsFolderAndItsParents) {
    ScopedEnv home("HOME", scratch_.Path());
    ScopedEnv config("XDG_CONFIG_HOME", scratch_.Sub("a/b/cfg"));
    EXPECT_EQ(Found(B_USER_SETTINGS_DIRECTORY, true), scratch_.Sub("a/b/cfg"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch_.Sub("a/b/cfg")));
    // The folder exists by now, and asking for it to be made again is no error, so callers can
    // pass create every time.
    EXPECT_EQ(Found(B_USER_SETTINGS_DIRECTORY, true), scratch_.Sub("a/b/cfg"));
}

TEST_F(FolderTest, CreateDirectoryGivesTheLastFolderItsModeAndRefusesAFile) {
    // With an empty mask the modes on the disk are exactly those that create_directory asked for.
    // The mask holds for the whole process, so it is put back before anything is checked and
    // possibly ends the test early.
    mode_t oldMask = umask(0);
    EXPECT_EQ(create_directory(scratch_.Sub("p/q").c_str(), 0700), B_OK);
    umask(oldMask);
    struct stat info;
    ASSERT_EQ(stat(scratch_.Sub("p/q").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(scratch_.Sub("p").c_str(), &info), 0);
    // The mode passed in is for the last folder alone. The parent made on the way gets 0755, so a
    // private folder does not make the path to it private too.
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    WriteFile(scratch_.Sub("file"), "x");
    // Something with that name exists, but being a file it cannot serve as a folder, so this is a
    // failure and not the success that an existing folder gives.
    EXPECT_EQ(create_directory(scratch_.Sub("file").c_str(), 0755), -ENOTDIR);
}

TEST(StatusTextTest, GivesTheLibraryTextOrASensibleOne) {
    EXPECT_STREQ(status_text(B_NOT_SUPPORTED), "Operation not supported");
    EXPECT_STREQ(status_text(B_ENTRY_NOT_FOUND), std::strerror(ENOENT));
    EXPECT_STREQ(status_text(-ENOSPC), std::strerror(ENOSPC));
    // Failures are negative, so a positive number other than a known code has no text in the
    // library and is shown as it stands.
    EXPECT_STREQ(status_text(42), "Unknown status 42");
    // The smallest 32-bit number has no positive counterpart, so it cannot be turned into an error
    // number by changing its sign, and it too has to come out with its own digits.
    EXPECT_STREQ(status_text(INT32_MIN), "Unknown status -2147483648");
    // The words for an unknown error number are up to the library, so only the presence of some
    // text is required.
    EXPECT_NE(status_text(-99999), nullptr);
}

}  // namespace
