/*
 * Checks the operating system seam on real files, then its fault double, then the macro that hands
 * failures on. The fixture's tests call RealSystem on a scratch folder, so what they expect is
 * what Linux itself answers. The double's tests plan a failure by call kind and compare the
 * double's log and counts with the outcome, or put the double in place of the current System and
 * run storage code above it. The last group needs no System: small functions of different return
 * types pass on a failure that the test chooses. Working folder and environment belong to the
 * whole process, so the tests that touch them use a thread of their own or a scoped setting.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/fault_system.h"
#include "platform/storage.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::platform::CallName;
using quendal::platform::CallRecord;
using quendal::platform::Error;
using quendal::platform::FaultSystem;
using quendal::platform::FileHandle;
using quendal::platform::FileKind;
using quendal::platform::RealSystem;
using quendal::platform::Result;
using quendal::platform::ScopedSystem;
using quendal::platform::System;
using quendal::testkit::ReadFile;
using quendal::testkit::ScopedEnv;
using quendal::testkit::ScratchFolder;
using quendal::testkit::WriteFile;

namespace seam = quendal::platform;

// Holds RealSystem directly instead of asking CurrentSystem, so a double installed elsewhere does
// not change what these tests call.
class SeamTest : public ::testing::Test {
protected:
    // Uses EXPECT because gtest's ASSERT macros return nothing and so do not compile in a function
    // that gives a value. After a failure the test therefore goes on with a default handle, whose
    // IsOpen is false. The mode 0644 matters only when `flags` holds kOpenCreate.
    FileHandle OpenOrFail(const std::string& path, unsigned flags) {
        Result<FileHandle> file = system_.Open(path.c_str(), flags, 0644);
        EXPECT_TRUE(file.Ok()) << path << ": " << status_text(file.Status());
        return file.Ok() ? file.Value() : FileHandle();
    }

    ScratchFolder scratch_;
    System& system_ = RealSystem();
};

TEST_F(SeamTest, FailureCarriesTheErrnoAndTheCallThatGaveIt) {
    Result<FileHandle> missing = system_.Open(scratch_.Sub("none").c_str(), seam::kOpenRead, 0);
    ASSERT_FALSE(missing.Ok());
    // Error's equality compares call and code, so ENOENT from another call would not pass here.
    EXPECT_EQ(missing.GetError(), Error::FromCall(Call::kOpen, ENOENT));
    EXPECT_STREQ(CallName(missing.GetError().Source()), "open");
    EXPECT_EQ(missing.Status(), B_ENTRY_NOT_FOUND);
    // A missing attribute is the same not-found status as a missing file.
    WriteFile(scratch_.Sub("file"), "");
    // The file exists, so the failure can only be about the attribute: ENODATA, where the missing
    // file above gave ENOENT. Both codes end as one status, and only Code() still tells them
    // apart.
    Result<size_t> attribute = system_.GetXattr(scratch_.Sub("file").c_str(), "user.none", {});
    EXPECT_EQ(attribute.GetError().Code(), ENODATA);
    EXPECT_EQ(attribute.Status(), B_ENTRY_NOT_FOUND);
}

TEST_F(SeamTest, ReadGivesTheContentThenZeroAtTheEnd) {
    WriteFile(scratch_.Sub("file"), "hello");
    FileHandle file = OpenOrFail(scratch_.Sub("file"), seam::kOpenRead);
    // Smaller than the content on purpose, so that one read cannot take it whole. "hello" arrives
    // as "hel", then "lo", then 0 ends the loop.
    char buffer[3];
    std::string read;
    for (;;) {
        Result<size_t> got = system_.Read(file, buffer);
        ASSERT_TRUE(got.Ok());
        if (got.Value() == 0)
            break;
        // Only the bytes just read count. After the second read the buffer holds "lol", the last
        // "l" being left from the first, and nothing in it is null terminated.
        read.append(buffer, got.Value());
    }
    EXPECT_EQ(read, "hello");
    Result<seam::FileStat> stat = system_.Fstat(file);
    ASSERT_TRUE(stat.Ok());
    EXPECT_EQ(stat.Value().kind, FileKind::kFile);
    EXPECT_EQ(stat.Value().size, 5);
    EXPECT_TRUE(system_.Close(file).Ok());
}

TEST_F(SeamTest, FsyncWorksOnAFileAndOnAFolderOpenedForReading) {
    FileHandle file = OpenOrFail(scratch_.Sub("file"), seam::kOpenWrite | seam::kOpenCreate);
    // The length 1 leaves out the literal's terminating null, which would otherwise be written
    // too.
    EXPECT_TRUE(system_.Write(file, std::span("x", 1)).Ok());
    EXPECT_TRUE(system_.Fsync(file).Ok());
    EXPECT_TRUE(system_.Close(file).Ok());
    // Open gives a FileHandle even for a folder, which is what Fsync takes. It is therefore
    // released by Close; CloseDir is for the FolderHandle that OpenDir gives.
    FileHandle folder = OpenOrFail(scratch_.Path(), seam::kOpenRead);
    EXPECT_EQ(system_.Fstat(folder).Value().kind, FileKind::kDirectory);
    EXPECT_TRUE(system_.Fsync(folder).Ok());
    EXPECT_TRUE(system_.Close(folder).Ok());
}

TEST_F(SeamTest, NoFollowRefusesALinkThatPlainOpenFollows) {
    WriteFile(scratch_.Sub("target"), "t");
    // The link's target is relative and is resolved from the folder the link is in, so it finds
    // the file wherever the scratch folder lies.
    ASSERT_EQ(symlink("target", scratch_.Sub("link").c_str()), 0);
    Result<FileHandle> refused =
        system_.Open(scratch_.Sub("link").c_str(), seam::kOpenRead | seam::kOpenNoFollow, 0);
    ASSERT_FALSE(refused.Ok());
    // ELOOP is what open gives for a link under O_NOFOLLOW, so this tells the refusal from a link
    // that leads nowhere, which would be ENOENT.
    EXPECT_EQ(refused.GetError().Code(), ELOOP);
    FileHandle followed = OpenOrFail(scratch_.Sub("link"), seam::kOpenRead);
    EXPECT_TRUE(system_.Close(followed).Ok());
}

// ".." after a link goes up from where the link leads, not back over the
// link's own name.
TEST_F(SeamTest, RealPathResolvesLinksBeforeDotDot) {
    ASSERT_EQ(mkdir(scratch_.Sub("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scratch_.Sub("real/inner").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(scratch_.Sub("other").c_str(), 0755), 0);
    ASSERT_EQ(symlink(scratch_.Sub("real/inner").c_str(), scratch_.Sub("other/link").c_str()), 0);
    // The link leads to real/inner, so ".." from there is real. Working on the text alone would
    // strike out "link/.." and give other.
    Result<std::string> resolved = system_.RealPath(scratch_.Sub("other/link/..").c_str());
    ASSERT_TRUE(resolved.Ok());
    // The expected path goes through RealPath as well, because the scratch folder's own path may
    // contain a link.
    EXPECT_EQ(resolved.Value(), system_.RealPath(scratch_.Sub("real").c_str()).Value());
    EXPECT_EQ(system_.RealPath(scratch_.Sub("none").c_str()).GetError().Code(), ENOENT);
}

// An unnamed file gets its attributes, its owner and its mode, whatever the umask,
// before it has a name, and two opens of one file tell that they are the
// same file.
TEST_F(SeamTest, AnUnnamedFileTakesAttributesAndStatNamesTheFile) {
    Result<FileHandle> unnamed = system_.OpenUnnamed(scratch_.Path().c_str(), 0644);
    if (!unnamed.Ok())
        GTEST_SKIP() << "no unnamed files here";
    ASSERT_TRUE(system_.SetXattrOf(unnamed.Value(), "user.t", std::span("v", 1)).Ok());
    // The mode given at creation passes through the umask: under 022, a wish for 0666 would become
    // 0644. fchmod ignores the umask, so 0666 here must come out exactly.
    ASSERT_TRUE(system_.ChmodOf(unnamed.Value(), 0666).Ok());
    // Only root may give a file away; anyone may name their own.
    const unsigned owner = geteuid() == 0 ? 4321 : getuid();
    ASSERT_TRUE(system_.ChownOf(unnamed.Value(), owner, getgid()).Ok());
    // Comes after the attribute, mode and owner are set, so that whoever finds the name finds the
    // finished file.
    ASSERT_TRUE(system_.Link(unnamed.Value(), scratch_.Sub("named").c_str()).Ok());
    char value[2] = {};
    // The buffer has room for two bytes and the value has one, so the result 1 is the length of
    // the value and not of the buffer.
    EXPECT_EQ(system_.GetXattr(scratch_.Sub("named").c_str(), "user.t", value).Value(), 1u);
    EXPECT_EQ(value[0], 'v');
    Result<seam::FileStat> opened = system_.Fstat(unnamed.Value());
    Result<seam::FileStat> named = system_.Stat(scratch_.Sub("named").c_str());
    // One stat goes through the open handle and the other by name. Inode numbers repeat between
    // file systems, so the device has to match as well.
    EXPECT_EQ(opened.Value().inode, named.Value().inode);
    EXPECT_EQ(opened.Value().device, named.Value().device);
    EXPECT_EQ(named.Value().mode, 0666u);
    EXPECT_EQ(named.Value().owner, owner);
    EXPECT_EQ(named.Value().group, unsigned(getgid()));
    EXPECT_EQ(opened.Value().mode, 0666u);
    EXPECT_TRUE(system_.Close(unnamed.Value()).Ok());
}

TEST_F(SeamTest, LockIsExclusiveUntilUnlocked) {
    WriteFile(scratch_.Sub("lock"), "");
    FileHandle first = OpenOrFail(scratch_.Sub("lock"), seam::kOpenRead);
    // A flock lock belongs to the open file, not to the process. A second Open therefore competes
    // with the first even within one process, while a second Lock through `first` would simply
    // succeed.
    FileHandle second = OpenOrFail(scratch_.Sub("lock"), seam::kOpenRead);
    ASSERT_TRUE(system_.Lock(first).Ok());
    std::atomic<bool> secondLocked{false};
    std::thread waiter([&] { secondLocked = system_.Lock(second).Ok(); });
    // The second lock must still be waiting; a short pause gives it the chance to be wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The flag is also false when the waiter has not started yet, so a slow machine cannot make
    // this fail by mistake.
    EXPECT_FALSE(secondLocked);
    ASSERT_TRUE(system_.Unlock(first).Ok());
    waiter.join();
    EXPECT_TRUE(secondLocked);
    // `second` still holds the lock here, and Close lets it go without an Unlock.
    EXPECT_TRUE(system_.Close(second).Ok());
    EXPECT_TRUE(system_.Close(first).Ok());
}

TEST_F(SeamTest, EnvironmentAndUserHomeAreReadAsTheyAre) {
    ScopedEnv set("QUENDAL_SEAM_TEST", std::string("value"));
    Result<std::optional<std::string>> value = system_.GetEnv("QUENDAL_SEAM_TEST");
    ASSERT_TRUE(value.Ok());
    EXPECT_EQ(value.Value(), "value");
    ScopedEnv unset("QUENDAL_SEAM_TEST_UNSET", std::nullopt);
    // An unset variable is a success that holds nullopt, not an Error. Value() on a failed Result
    // would throw, as it reads the other alternative of the variant.
    EXPECT_EQ(system_.GetEnv("QUENDAL_SEAM_TEST_UNSET").Value(), std::nullopt);
    Result<std::string> home = system_.UserHome();
    ASSERT_TRUE(home.Ok());
    EXPECT_FALSE(home.Value().empty());
    // Two equal 32-bit numbers are possible, but only about once in four billion runs.
    EXPECT_NE(system_.Random().Value(), system_.Random().Value());
    EXPECT_GE(system_.UsableCpus().Value(), 1u);
}

// A reading thread reads by bare names in a folder of its own choosing, and
// the process's working folder, which the user's relative paths mean, stays
// where it was. Through the double each of the two calls can be failed.
TEST_F(SeamTest, AThreadEntersAFolderOfItsOwnAndTheProcessStaysWhereItWas) {
    WriteFile(scratch_.Sub("person"), "");
    ASSERT_TRUE(system_.SetXattr(scratch_.Sub("person").c_str(), "user.t", std::span("v", 1)).Ok());
    const std::string before = system_.CurrentFolder().Value();
    FaultSystem faults;
    // Each call fails the first time and works the second, so the thread below makes each of them
    // twice.
    faults.FailNthOf(Call::kOwnFolder, 1, EIO);
    faults.FailNthOf(Call::kEnterFolder, 1, EIO);
    Result<seam::FolderHandle> folder = faults.OpenDir(scratch_.Path().c_str());
    ASSERT_TRUE(folder.Ok());
    status_t owned[2], entered[2];
    std::string read;
    // OwnWorkingFolder has to succeed before EnterFolder does: fchdir on a thread that still
    // shares its working folder would move the whole process. The arrays and `read` are written
    // here and looked at only after the join, so they need no lock.
    std::thread reader([&] {
        owned[0] = faults.OwnWorkingFolder().Status();
        owned[1] = faults.OwnWorkingFolder().Status();
        entered[0] = faults.EnterFolder(folder.Value()).Status();
        entered[1] = faults.EnterFolder(folder.Value()).Status();
        char buffer[4];
        // The bare name is found only if the thread really is in the scratch folder, so reading
        // "v" proves the move.
        Result<size_t> got = faults.GetXattr("person", "user.t", buffer);
        if (got.Ok())
            read.assign(buffer, got.Value());
    });
    reader.join();
    EXPECT_EQ(owned[0], B_ERROR);
    EXPECT_EQ(owned[1], B_OK);
    EXPECT_EQ(entered[0], B_ERROR);
    EXPECT_EQ(entered[1], B_OK);
    EXPECT_EQ(read, "v");
    // Entry 0 is OpenDir, 1 and 2 are the two OwnWorkingFolder calls, and 3 is the first
    // EnterFolder. That one failed, so this also shows that failed calls are logged with their
    // subject.
    EXPECT_EQ(faults.Log()[3].subject, scratch_.Path()) << "entering names the folder";
    EXPECT_EQ(system_.CurrentFolder().Value(), before);
    EXPECT_TRUE(faults.CloseDir(folder.Value()).Ok());
}

// The failure of a call, or none.
template <typename T>
std::optional<Error> FailureOf(const Result<T>& result) {
    // Gives a copy of the error, so it outlives a temporary `result`.
    return result.Ok() ? std::nullopt : std::optional<Error>(result.GetError());
}

// Opens, and closes again what opened.
template <typename Handle>
std::optional<Error> OpenedThenClosed(System& system, const Result<Handle>& opened) {
    // The close goes through the same `system` and is logged there, after the open. `if constexpr`
    // is needed because Close does not take a FolderHandle, nor CloseDir a FileHandle.
    if (opened.Ok()) {
        if constexpr (std::is_same_v<Handle, FileHandle>) {
            EXPECT_TRUE(system.Close(opened.Value()).Ok());
        } else {
            EXPECT_TRUE(system.CloseDir(opened.Value()).Ok());
        }
    }
    return FailureOf(opened);
}

// Searches from the end, as a case may log calls of other kinds after its own. There must be a
// record of `call`: the search result is dereferenced unchecked. The reference points into `log`
// and lasts no longer than that record.
const CallRecord& LastOf(const std::vector<CallRecord>& log, Call call) {
    return *std::find_if(log.rbegin(), log.rend(),
                         [&](const CallRecord& record) { return record.call == call; });
}

// Every row of the seam's table, through a double over a double: the call
// fails by its kind and count with its own kind's Error and never reaches
// the system underneath (a close still lets go of its handle there); passed
// on, it arrives with its arguments as given, which the lower double's log
// shows by the same subject and result.
TEST(FaultSeamTest, EveryCallFailsByItsKindOrIsPassedOnAsGiven) {
    ScratchFolder scratch;
    const std::string path = scratch.Sub("file");
    WriteFile(path, "content");
    WriteFile(scratch.Sub("from"), "");
    FaultSystem under;
    under.SetSpawnPassesThrough(false);
    // Without the cast, overload resolution would prefer the copy constructor for a FaultSystem
    // argument over the one that takes the System below.
    FaultSystem faults(static_cast<System&>(under));
    FileHandle file = faults.Open(path.c_str(), seam::kOpenReadWrite, 0).Value();
    seam::FolderHandle folder = faults.OpenDir(scratch.Path().c_str()).Value();
    char buffer[8];
    std::string name;
    struct tm fields {};
    // 2 January 2000 at midnight, which the log writes as "100-0-2 0": years since 1900, months
    // from 0. A day left at 0 would mean the last day of the month before, and mktime would
    // rewrite the fields.
    fields.tm_year = 100;
    fields.tm_mday = 2;
    const char* argv[] = {"/no/such/program", nullptr};
    // One row under test: the subject both logs must name, and the call itself, made through the
    // upper double.
    struct Case {
        Call call;
        std::string subject;
        std::function<std::optional<Error>()> make;
    };
    // `make` runs twice per case, first failing and then passed on, so it must bear repeating. A
    // call passed on may still fail, as Unlink of a missing file does; only the agreement of both
    // logs counts. Order matters in places: RemoveXattr needs the attribute set before it, and
    // EnterFolder must follow OwnWorkingFolder. The three locks share one handle, so none waits
    // for another.
    const Case cases[] = {
        {Call::kGetXattr, "user.t",
         [&] { return FailureOf(faults.GetXattr(path.c_str(), "user.t", {})); }},
        {Call::kSetXattr, "user.t",
         [&] { return FailureOf(faults.SetXattr(path.c_str(), "user.t", std::span("v", 1))); }},
        {Call::kListXattr, path, [&] { return FailureOf(faults.ListXattr(path.c_str(), {})); }},
        {Call::kRemoveXattr, "user.t",
         [&] { return FailureOf(faults.RemoveXattr(path.c_str(), "user.t")); }},
        {Call::kSetXattrOf, "user.o",
         [&] { return FailureOf(faults.SetXattrOf(file, "user.o", std::span("v", 1))); }},
        {Call::kOpen, path,
         [&] { return OpenedThenClosed(faults, faults.Open(path.c_str(), seam::kOpenRead, 0)); }},
        {Call::kOpenUnnamed, scratch.Path(),
         [&] {
             return OpenedThenClosed(faults, faults.OpenUnnamed(scratch.Path().c_str(), 0600));
         }},
        {Call::kLink, scratch.Sub("link"),
         [&] { return FailureOf(faults.Link(file, scratch.Sub("link").c_str())); }},
        {Call::kRead, path, [&] { return FailureOf(faults.Read(file, buffer)); }},
        {Call::kWrite, path, [&] { return FailureOf(faults.Write(file, std::span("x", 1))); }},
        {Call::kFsync, path, [&] { return FailureOf(faults.Fsync(file)); }},
        {Call::kChmodOf, path, [&] { return FailureOf(faults.ChmodOf(file, 0600)); }},
        {Call::kChownOf, path,
         [&] { return FailureOf(faults.ChownOf(file, unsigned(geteuid()), unsigned(getegid()))); }},
        {Call::kSyncAll, path, [&] { return FailureOf(faults.SyncFileSystem(file)); }},
        {Call::kStartWrites, path, [&] { return FailureOf(faults.StartWrites(file, 0, 7)); }},
        {Call::kLock, path, [&] { return FailureOf(faults.Lock(file)); }},
        {Call::kTryLock, path, [&] { return FailureOf(faults.TryLock(file)); }},
        {Call::kLockShared, path, [&] { return FailureOf(faults.LockShared(file)); }},
        {Call::kUnlock, path, [&] { return FailureOf(faults.Unlock(file)); }},
        {Call::kFstat, path, [&] { return FailureOf(faults.Fstat(file)); }},
        {Call::kClose, path,
         [&] {
             // Closes a file opened for this purpose, because `file` has to stay open for the
             // other cases.
             return FailureOf(faults.Close(faults.Open(path.c_str(), seam::kOpenRead, 0).Value()));
         }},
        {Call::kRename, scratch.Sub("to"),
         [&] {
             // The first, failed run leaves "from" in place, so the second still has something to
             // rename.
             return FailureOf(
                 faults.Rename(scratch.Sub("from").c_str(), scratch.Sub("to").c_str()));
         }},
        {Call::kUnlink, scratch.Sub("none"),
         [&] { return FailureOf(faults.Unlink(scratch.Sub("none").c_str())); }},
        {Call::kMkdir, scratch.Sub("made"),
         [&] { return FailureOf(faults.Mkdir(scratch.Sub("made").c_str(), 0755)); }},
        {Call::kStat, path, [&] { return FailureOf(faults.Stat(path.c_str())); }},
        {Call::kOpenDir, scratch.Path(),
         [&] { return OpenedThenClosed(faults, faults.OpenDir(scratch.Path().c_str())); }},
        {Call::kReadDir, scratch.Path(), [&] { return FailureOf(faults.ReadDir(folder, &name)); }},
        {Call::kCloseDir, scratch.Path(),
         [&] {
             return FailureOf(faults.CloseDir(faults.OpenDir(scratch.Path().c_str()).Value()));
         }},
        {Call::kOwnFolder, "", [&] { return FailureOf(faults.OwnWorkingFolder()); }},
        {Call::kEnterFolder, scratch.Path(), [&] { return FailureOf(faults.EnterFolder(folder)); }},
        {Call::kSpawn, argv[0], [&] { return FailureOf(faults.Spawn(argv[0], argv)); }},
        {Call::kGetEnv, "HOME", [&] { return FailureOf(faults.GetEnv("HOME")); }},
        {Call::kUserHome, "", [&] { return FailureOf(faults.UserHome()); }},
        {Call::kRandom, "", [&] { return FailureOf(faults.Random()); }},
        {Call::kUsableCpus, "", [&] { return FailureOf(faults.UsableCpus()); }},
        {Call::kIsTerminal, "stderr", [&] { return FailureOf(faults.IsStandardErrorTerminal()); }},
        {Call::kNow, "clock", [&] { return FailureOf(faults.Now()); }},
        {Call::kLocalTime, "86400", [&] { return FailureOf(faults.LocalTime(86400)); }},
        {Call::kMakeTime, "100-0-2 0", [&] { return FailureOf(faults.MakeTime(&fields)); }},
        {Call::kGetCwd, "", [&] { return FailureOf(faults.CurrentFolder()); }},
        {Call::kRealPath, scratch.Path(),
         [&] { return FailureOf(faults.RealPath(scratch.Path().c_str())); }},
    };
    // The working folder a thread of its own may move.
    std::thread([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(CallName(c.call));
            const bool releases = c.call == Call::kClose || c.call == Call::kCloseDir;
            // Counts are compared by difference, since earlier cases and the setup have made calls
            // of the same kinds, such as the Open of `file`.
            const size_t below = under.CountOf(c.call);
            // Plans the failure for the very next call of this kind. For kOpen one call was made
            // in the setup, so the second is to fail.
            faults.FailNthOf(c.call, faults.CountOf(c.call) + 1, EIO);
            EXPECT_EQ(c.make(), Error::FromCall(c.call, EIO));
            // An ordinary call leaves the lower count as it was; a close adds 1, since `releases`
            // counts as 0 or 1. After the second run the count is `below` + 1, or `below` + 2 for
            // a close.
            EXPECT_EQ(under.CountOf(c.call), below + releases);
            c.make();
            // An ASSERT, because LastOf below needs a record in the lower log.
            ASSERT_EQ(under.CountOf(c.call), below + releases + 1)
                << "a failure planned once stays once";
            EXPECT_EQ(LastOf(faults.Log(), c.call).subject, c.subject);
            EXPECT_EQ(LastOf(under.Log(), c.call).subject, c.subject);
            EXPECT_EQ(LastOf(under.Log(), c.call).result, LastOf(faults.Log(), c.call).result);
        }
    }).join();
    std::set<Call> tried;
    for (const Case& c : cases) tried.insert(c.call);
#define QUENDAL_ROW_KIND(kind, ...) Call::kind,
    // Expands to the kinds of the seam's table alone, without the notifier's, so a row added there
    // without a case above fails the comparison.
    const std::set<Call> rows{QUENDAL_SEAM_CALLS(QUENDAL_ROW_KIND)};
#undef QUENDAL_ROW_KIND
    EXPECT_EQ(tried, rows) << "a case for every row";
    EXPECT_TRUE(faults.Close(file).Ok());
    EXPECT_TRUE(faults.CloseDir(folder).Ok());
}

// A scratch home whose HOME cannot be read must not fall back to the
// passwd entry's home: that is the user's real one.
TEST(FaultSeamTest, UnreadableEnvironmentFailsTheFolderLookupInsteadOfGuessing) {
    ScratchFolder scratch;
    ScopedEnv home("HOME", scratch.Path());
    FaultSystem faults;
    // Fails the call every time, as more than one lookup follows.
    faults.FailEvery(Call::kGetEnv, EIO);
    ScopedSystem installed(faults);
    BPath path;
    EXPECT_EQ(find_directory(B_USER_DIRECTORY, &path), B_ERROR);
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_ERROR);
    // The status alone would not show a lookup that asked for the passwd home and failed
    // afterwards; the count does.
    EXPECT_EQ(faults.CountOf(Call::kUserHome), 0u);
}

TEST(FaultSeamTest, FailedRandomNumberLeavesTheOldFileAndNoTemporary) {
    ScratchFolder scratch;
    WriteFile(scratch.Sub("page"), "old");
    FaultSystem faults;
    faults.FailEvery(Call::kRandom, EAGAIN);
    ScopedSystem installed(faults);
    const quendal::platform::ContentProducer produce = [](const auto& sink) {
        return sink("new", 3);
    };
    // EAGAIN comes through as its negated errno, unlike EIO above, which became B_ERROR.
    EXPECT_EQ(replace_file_contents(scratch.Sub("page").c_str(), produce, {}), -EAGAIN);
    EXPECT_EQ(ReadFile(scratch.Sub("page")), "old");
    EXPECT_EQ(quendal::testkit::NamesIn(scratch.Path()), std::vector<std::string>{"page"});
}

// Steps that hand their first step's failure on with QUENDAL_TRY and
// otherwise go on to an outcome of their own; `runs` counts the first steps.
struct Steps {
    int runs = 0;

    status_t Status(status_t outcome) {
        ++runs;
        return outcome;
    }
    // An empty `failure` gives 7, a number TextAfterNamedResult turns into "7". The error type is
    // a parameter so that the same step can fail with an Error or a Refusal.
    template <typename E>
    Result<int, E> Value(const std::optional<E>& failure) {
        ++runs;
        if (failure)
            return *failure;
        return 7;
    }
};

// Ends in B_FILE_EXISTS instead of B_OK, so that going on past the macro cannot be mistaken for a
// status handed on.
status_t StatusAfterStatus(Steps& steps, status_t first) {
    QUENDAL_TRY(steps.Status(first));
    return B_FILE_EXISTS;
}

template <typename E>
status_t StatusAfterResult(Steps& steps, const std::optional<E>& first) {
    QUENDAL_TRY(steps.Value(first));
    return B_FILE_EXISTS;
}

// A signed count can carry a failure as a negative status, and 4 stands for a real count.
ssize_t CountAfterResult(Steps& steps, const std::optional<Error>& first) {
    QUENDAL_TRY(steps.Value(first));
    return 4;
}

template <typename E>
Result<std::string, E> TextAfterNamedResult(Steps& steps, const std::optional<E>& first) {
    // A named Result stays usable after the macro, which binds to it by reference and does not
    // move from it. The value can then be read without running the step again.
    Result<int, E> named = steps.Value(first);
    QUENDAL_TRY(named);
    return std::to_string(named.Value());
}

Result<void> NothingAfterResult(Steps& steps, const std::optional<Error>& first) {
    QUENDAL_TRY(steps.Value(first));
    return {};
}

// An error of a step's own kind, with words the status would lose.
struct Refusal {
    std::string why;

    status_t Status() const { return B_BAD_VALUE; }
    bool operator==(const Refusal&) const = default;
};

TEST(HandOnTest, AFailureReachesTheCallerAsItsStatusOrItsErrorAndSuccessGoesOn) {
    const std::optional<Error> missing = Error::FromCall(Call::kGetXattr, ENODATA);
    const std::optional<Error> fine;
    const std::optional<Refusal> refused = Refusal{"no such day"};
    Steps steps;
    EXPECT_EQ(StatusAfterStatus(steps, B_PERMISSION_DENIED), B_PERMISSION_DENIED);
    EXPECT_EQ(StatusAfterStatus(steps, B_OK), B_FILE_EXISTS);
    EXPECT_EQ(StatusAfterResult(steps, missing), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(StatusAfterResult(steps, refused), B_BAD_VALUE);
    EXPECT_EQ(StatusAfterResult(steps, fine), B_FILE_EXISTS);
    EXPECT_EQ(CountAfterResult(steps, missing), ssize_t(B_ENTRY_NOT_FOUND));
    EXPECT_EQ(CountAfterResult(steps, fine), 4);
    EXPECT_EQ(TextAfterNamedResult(steps, missing).GetError(), *missing);
    // Equality compares `why`, so this shows the words arrive whole, where the status version
    // above kept only B_BAD_VALUE.
    EXPECT_EQ(TextAfterNamedResult(steps, refused).GetError(), *refused);
    EXPECT_EQ(TextAfterNamedResult(steps, fine).Value(), "7");
    EXPECT_EQ(NothingAfterResult(steps, missing).GetError(), *missing);
    EXPECT_TRUE(NothingAfterResult(steps, fine).Ok());
    // The calls above add up as 2 + 3 + 2 + 3 + 2. A macro that evaluated its argument again to
    // fetch the error would raise the count.
    EXPECT_EQ(steps.runs, 12) << "each step is run once";
}

}  // namespace
