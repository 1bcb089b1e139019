/*
 * Checks a system layer that can log and fail calls and run a hook before them, by sending BNode
 * and BFile work on a scratch file through it. The fixture installs the layer, a test plans its
 * faults or sets its hook, makes the calls, and then compares their results with the log and the
 * counts. Faults are picked by call number, so the expectations rest on the exact order of system
 * calls within one attribute read or write.
 */
#include "platform/fault_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/storage.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::platform::CallRecord;
using quendal::platform::FaultSystem;
using quendal::platform::Persist;
using quendal::platform::ScopedSystem;
using quendal::testkit::ScratchFolder;
using quendal::testkit::WriteFile;

class FaultSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = scratch_.Sub("Quendal.Settings");
        // The layer is already installed here, as members are built before SetUp runs, yet
        // WriteFile leaves no entry: the logs begin with the test's own calls.
        WriteFile(path_, "");
    }
    // One attribute write per key, as a settings save makes them.
    std::vector<ssize_t> WriteKeys(int count) {
        // One node serves all the keys, so its lstat is logged once, ahead of the first key.
        BNode node(path_.c_str());
        std::vector<ssize_t> results;
        for (int i = 0; i < count; ++i) {
            std::string name = "key" + std::to_string(i);
            results.push_back(node.WriteAttr(name.c_str(), B_INT32_TYPE, 0, &i, sizeof i));
        }
        return results;
    }
    ScratchFolder scratch_;
    std::string path_;
    FaultSystem faults_;
    // Declared after faults_ so that it is destroyed first, while the system it refers to still
    // exists.
    ScopedSystem installed_{faults_};
};

TEST_F(FaultSystemTest, FailedSetXattrFailsWriteAttrWithThatErrnosText) {
    // The first lsetxattr carries the value of key0. That uses the fault up, so key1 is written
    // and returns its 4 bytes.
    faults_.FailNthOf(Call::kSetXattr, 1, ENOSPC);
    std::vector<ssize_t> results = WriteKeys(2);
    ASSERT_LT(results[0], 0);
    EXPECT_STREQ(status_text(status_t(results[0])), std::strerror(ENOSPC));
    EXPECT_EQ(results[1], 4);
    EXPECT_EQ(faults_.InjectedCount(), 1u);
}

TEST_F(FaultSystemTest, FileSystemWithoutUserAttributesSaysSo) {
    faults_.FailEvery(Call::kSetXattr, ENOTSUP);
    faults_.FailEvery(Call::kGetXattr, ENOTSUP);
    for (ssize_t result : WriteKeys(3)) {
        EXPECT_STREQ(status_text(status_t(result)), "Operation not supported");
    }
    BNode node(path_.c_str());
    char buffer[4];
    EXPECT_EQ(node.ReadAttr("key0", B_INT32_TYPE, 0, buffer, sizeof buffer), B_NOT_SUPPORTED);
}

TEST_F(FaultSystemTest, NthCallOverallFailsOnceOrFromThenOn) {
    // The node's lstat, then for each new key the read of its type record,
    // the value and the record.
    faults_.FailNth(6, EIO);  // the second key's value
    // Call 1 is the lstat, 2 to 4 belong to key0, 5 reads the type record of key1 and 6 fails. The
    // record of key1 is then not written, so key2 takes 7 to 9.
    EXPECT_EQ(WriteKeys(3), (std::vector<ssize_t>{4, -EIO, 4}));
    ASSERT_EQ(faults_.Log().size(), 1u + 3 + 2 + 3);
    EXPECT_TRUE(faults_.Log()[5].injected);
    EXPECT_EQ(faults_.Log()[5].result, -EIO);

    faults_.ClearFaults();
    faults_.ClearLog();
    // The five lsetxattr calls of the first round do not count towards the third, or key0 would
    // fail too. Two injected faults for two failed keys show that each write stops at its first
    // error.
    faults_.FailNthOf(Call::kSetXattr, 3, EIO, Persist::kFromThenOn);
    EXPECT_EQ(WriteKeys(3), (std::vector<ssize_t>{4, -EIO, -EIO}));
    EXPECT_EQ(faults_.InjectedCount(), 2u);
}

TEST_F(FaultSystemTest, LogRecordsEveryCallWithItsSubject) {
    BFile file(path_.c_str(), B_READ_WRITE);
    file.Write("x", 1);
    file.WriteAttr("n_Days", B_STRING_TYPE, 0, "Tage", 5);
    // Closes the file now, so that the close is in the log before it is read; the destructor would
    // come too late.
    file.Unset();
    std::vector<std::pair<Call, std::string>> seen;
    for (const CallRecord& record : faults_.Log()) seen.emplace_back(record.call, record.subject);
    std::vector<std::pair<Call, std::string>> expected{
        {Call::kOpen, path_},
        {Call::kWrite, path_},
        {Call::kGetXattr, "user.quendal.type.n_Days"},
        {Call::kSetXattr, "user.n_Days"},
        {Call::kSetXattr, "user.quendal.type.n_Days"},
        {Call::kClose, path_},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(faults_.Log()[1].result, 1);
    EXPECT_EQ(faults_.CountOf(Call::kSetXattr), 2u);
    EXPECT_STREQ(quendal::platform::CallName(Call::kSetXattr), "lsetxattr");
}

TEST_F(FaultSystemTest, HookRunsBeforeTheCallReachesTheSystem) {
    // The attribute has to exist, so that the read below can fail only because the hook removed
    // the file.
    ASSERT_EQ(WriteKeys(1)[0], 4);
    // Made before the hook is set, which keeps the node's own lstat out of `hooked`.
    BNode node(path_.c_str());
    std::vector<std::string> hooked;
    faults_.OnCall([&](Call call, const std::string& subject) {
        hooked.push_back(subject);
        if (call == Call::kGetXattr)
            unlink(path_.c_str());
    });
    int32 value;
    EXPECT_EQ(node.ReadAttr("key0", B_INT32_TYPE, 0, &value, sizeof value), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(hooked, std::vector<std::string>{"user.key0"});
}

// A hook that reads an attribute itself: its own calls are recorded and
// planned, but must not run the hook again.
TEST_F(FaultSystemTest, CallsTheHookMakesDoNotRunTheHookAgain) {
    ASSERT_EQ(WriteKeys(1)[0], 4);
    BNode node(path_.c_str());
    int hooked = 0;
    faults_.OnCall([&](Call call, const std::string&) {
        ++hooked;
        int32 peeked;
        if (call == Call::kGetXattr)
            node.ReadAttr("key0", B_INT32_TYPE, 0, &peeked, sizeof peeked);
    });
    faults_.ClearLog();
    // The hook runs before the outer read is numbered, so the read inside it is the first
    // lgetxattr and takes the EIO, while the outer one is the second and returns 4 bytes.
    faults_.FailNthOf(Call::kGetXattr, 1, EIO);
    int32 value = 0;
    EXPECT_EQ(node.ReadAttr("key0", B_INT32_TYPE, 0, &value, sizeof value), 4);
    EXPECT_EQ(hooked, 1);
    ASSERT_EQ(faults_.Log().size(), 2u);
    EXPECT_TRUE(faults_.Log()[0].injected) << "the hook's own call takes the earlier number";
    EXPECT_FALSE(faults_.Log()[1].injected);
}

TEST_F(FaultSystemTest, SpawnCanBeRecordedWithoutStartingAnything) {
    faults_.SetSpawnPassesThrough(false);
    const char* argv[] = {"/no/such/program", "a b", nullptr};
    EXPECT_TRUE(faults_.Spawn(argv[0], argv).Ok());
    ASSERT_EQ(faults_.CountOf(Call::kSpawn), 1u);
    EXPECT_EQ(faults_.Log()[0].subject, "/no/such/program");
    // The closing null is not recorded, and "a b" stays one argument.
    EXPECT_EQ(faults_.Log()[0].argv, (std::vector<std::string>{"/no/such/program", "a b"}));
}

}  // namespace
