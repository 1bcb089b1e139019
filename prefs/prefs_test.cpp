/*
 * Follows the one settings record through its life: getSTPrefs makes or opens the settings file,
 * loads each key from an attribute, fills gaps with defaults and corrects bounds; Save writes
 * back; DeleteMe ends it. The record is shared through Prefs::aPrefsZgr, and getSTPrefs hands out
 * an existing one without loading again, so a test that wants a fresh load must first end the old
 * record. Several fault tests work in two passes: a FaultSystem without faults records the calls,
 * then a second one fails a call found in that log.
 */
#include "prefs/prefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testing/settings_fixture.h"

namespace {

using quendal::testkit::OrdinalOfCallAbout;
using quendal::testkit::OutputOf;
using quendal::testkit::SettingsTest;

using quendal::platform::Call;
using quendal::platform::FaultSystem;
using quendal::platform::ScopedSystem;

std::string ErrorLine(int error) {
    return std::string(std::strerror(error)) + "\n";
}

// Reads only the file's data, which is apart from the attributes that hold the settings; a file
// that cannot be opened gives an empty string.
std::string FileData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct StoredText {
    const char* key;
    std::string bytes;
};

TEST_F(SettingsTest, FirstRunMakesFolderAndFileAndStoresTheSixDefaults) {
    Prefs* prefs = nullptr;
    const std::string output = OutputOf([&] { prefs = Prefs::getSTPrefs(); });

    EXPECT_EQ(output, OpeningLines() + "[File not found]\n[File created]\n");
    EXPECT_STREQ(prefs->n_Days, " Days");
    EXPECT_STREQ(prefs->n_Today, " Today:");
    EXPECT_STREQ(prefs->n_nextYear, " next Year:");
    EXPECT_STREQ(prefs->n_Headline, " next Birthdays:");
    EXPECT_EQ(prefs->f_InklLast, -3);
    EXPECT_EQ(prefs->f_InklNext, 45);
    EXPECT_FALSE(prefs->f_Trouble);

    const auto perms = std::filesystem::status(FolderPath()).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_all, std::filesystem::perms::owner_all);
    // Texts filled from a default are stored without their NUL.
    const StoredText defaults[] = {{"n_Days", " Days"},
                                   {"n_Today", " Today:"},
                                   {"n_nextYear", " next Year:"},
                                   {"n_Headline", " next Birthdays:"}};
    for (const StoredText& text : defaults) {
        EXPECT_EQ(StoredBytes(text.key), text.bytes) << text.key;
        EXPECT_EQ(StoredType(text.key), B_STRING_TYPE) << text.key;
    }
    // The bounds are stored under other names than their members: v_LastDays fills f_InklLast,
    // v_NextDays fills f_InklNext.
    EXPECT_EQ(StoredInt("v_LastDays"), -3);
    EXPECT_EQ(StoredInt("v_NextDays"), 45);
    EXPECT_EQ(StoredType("v_LastDays"), B_INT32_TYPE);
    EXPECT_EQ(StoredType("v_NextDays"), B_INT32_TYPE);
}

TEST_F(SettingsTest, LaterRunLoadsTheFileQuietlyAndNamesItsEmptyData) {
    StoreDefaults();
    // Six bytes: the five letters and the literal's own NUL, the form in which Save stores a text.
    StoreAttr("n_Today", B_STRING_TYPE, std::string("Heute", 6));
    StoreInt("v_NextDays", 30);

    Prefs* prefs = nullptr;
    EXPECT_EQ(OutputOf([&] { prefs = Prefs::getSTPrefs(); }), OpeningLines());
    EXPECT_STREQ(prefs->n_Today, "Heute");
    EXPECT_EQ(prefs->f_InklNext, 30);
    EXPECT_EQ(FileData(SettingsPath()), "Quendal.Settings");
}

// Data this program did not write is someone else's: it is never overwritten.
TEST_F(SettingsTest, DataSomeoneElseWroteIsLeftAsItIs) {
    StoreDefaults();
    // Opening the stream empties the existing file but keeps its attributes, so the run still
    // finds its settings beside the foreign data.
    std::ofstream(SettingsPath(), std::ios::binary) << std::string(20, 'x');
    OutputOf([] { Prefs::getSTPrefs()->DeleteMe(); });
    EXPECT_EQ(FileData(SettingsPath()), std::string(20, 'x'));
}

// The member has room for 255 bytes and a NUL. Reading stops at the first NUL, so five bytes with
// a NUL after "ab" give "ab", while 300 bytes without one are cut to 255.
TEST_F(SettingsTest, StoredTextReadsUpToItsNulAndAtMostItsFirst255Bytes) {
    StoreDefaults();
    const struct {
        std::string stored;
        std::string read;
    } cases[] = {
        {"Tage", "Tage"},
        {std::string("Tage", 5), "Tage"},
        {std::string("ab\0cd", 5), "ab"},
        {"", ""},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.size());
        StoreAttr("n_Days", B_STRING_TYPE, c.stored);
        OutputOf([] { Prefs::getSTPrefs(); });
        EXPECT_EQ(std::string(Prefs::aPrefsZgr->n_Days), c.read);
        // Without this the next round's getSTPrefs would return this record and load nothing.
        ReleaseLeftoverPrefs();
    }
}

// f_InklLast may be -30 to 0 and f_InklNext 1 to 60. A value outside becomes -5 or 60, not the
// first-run defaults -3 and 45: stored -31 and 45 load as -5 and 45. The load leaves the bad value
// in the file, so a later load reports it again unless it was saved over.
TEST_F(SettingsTest, BoundsOutsideTheirRangesAreReplacedAndReportedButNotStored) {
    StoreDefaults();
    const std::string lastLine = "Prefs bad value, f_InklLast now: -5 \n";
    const std::string nextLine = "Prefs bad value, f_InklNext now: 60 \n";
    const struct {
        int32 last, next;
        int32 loadedLast, loadedNext;
        std::string lines;
    } cases[] = {
        {-30, 1, -30, 1, ""},        {0, 60, 0, 60, ""},
        {-31, 45, -5, 45, lastLine}, {1, 45, -5, 45, lastLine},
        {-3, 0, -3, 60, nextLine},   {-3, 61, -3, 60, nextLine},
        {-3, -7, -3, 60, nextLine},  {INT32_MAX, INT32_MIN, -5, 60, lastLine + nextLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " " + std::to_string(c.next));
        StoreInt("v_LastDays", c.last);
        StoreInt("v_NextDays", c.next);
        EXPECT_EQ(OutputOf([] { Prefs::getSTPrefs(); }), OpeningLines() + c.lines);
        EXPECT_EQ(Prefs::aPrefsZgr->f_InklLast, c.loadedLast);
        EXPECT_EQ(Prefs::aPrefsZgr->f_InklNext, c.loadedNext);
        EXPECT_EQ(StoredInt("v_LastDays"), c.last);
        EXPECT_EQ(StoredInt("v_NextDays"), c.next);
        ReleaseLeftoverPrefs();
    }
}

// The load stops at the failed key; the repair then writes what the record
// holds (loaded before the failure, defaults after it) and loads that again.
class RepairTest : public SettingsTest {
protected:
    // Stores known settings and gives the ordinal of the read of n_Today
    // among the attribute reads of building the record.
    size_t StoreKnownSettingsAndFindReadOfToday() {
        StoreDefaults();
        StoreAttr("n_Days", B_STRING_TYPE, std::string("Tage", 5));
        StoreAttr("n_Today", B_STRING_TYPE, std::string("Heute", 6));
        StoreInt("v_NextDays", 30);
        // No fault is set: this system only logs, to find out which read to fail later.
        FaultSystem recorder;
        ScopedSystem scope(recorder);
        OutputOf([] { Prefs::getSTPrefs(); });
        // The record must go, or the caller's getSTPrefs would not load at all and the fault would
        // never be met.
        ReleaseLeftoverPrefs();
        // Counted from 1 among the kGetXattr calls alone, the same count FailNthOf uses; the
        // callers take 0 as not found.
        return OrdinalOfCallAbout(recorder, Call::kGetXattr, "n_Today");
    }
};

TEST_F(RepairTest, FailedLoadIsReportedStopsAtItsKeyAndIsRepairedOnce) {
    const size_t readOfToday = StoreKnownSettingsAndFindReadOfToday();
    ASSERT_GT(readOfToday, 0u);

    FaultSystem faults;
    faults.FailNthOf(Call::kGetXattr, readOfToday, EIO);
    ScopedSystem scope(faults);
    Prefs* prefs = nullptr;
    const std::string output = OutputOf([&] { prefs = Prefs::getSTPrefs(); });

    EXPECT_EQ(output, OpeningLines() + "Unknown error reading n_Today:\n" + ErrorLine(EIO) +
                          ">> Outch-Trouble with PREFS.... \n");
    // The flag stays set although the repair succeeded.
    EXPECT_TRUE(prefs->f_Trouble);
    // The repair's second load reads what the failed one could not.
    EXPECT_STREQ(prefs->n_Days, "Tage");
    EXPECT_STREQ(prefs->n_Today, "Heute");
    EXPECT_EQ(prefs->f_InklNext, 30);
    EXPECT_EQ(StoredBytes("n_Days"), std::string("Tage", 5));
    // The failed load left n_Today unread, yet its stored text is still there: a default held for
    // an unread key does not reach the file.
    EXPECT_EQ(StoredBytes("n_Today"), std::string("Heute", 6));
    EXPECT_EQ(StoredInt("v_NextDays"), 30);
}

// A text stored without its NUL (as setfattr writes it) that loaded before
// the failure is saved by the repair in the record's form, with its NUL.
TEST_F(RepairTest, RepairSavesATextStoredWithoutItsNulWithIt) {
    const size_t readOfToday = StoreKnownSettingsAndFindReadOfToday();
    ASSERT_GT(readOfToday, 0u);
    // Replaces the five-byte form the helper stored. This comes after the count, which holds as
    // long as both forms of n_Days take the same number of reads.
    StoreAttr("n_Days", B_STRING_TYPE, "Tage");

    FaultSystem faults;
    faults.FailNthOf(Call::kGetXattr, readOfToday, EIO);
    ScopedSystem scope(faults);
    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    EXPECT_STREQ(prefs->n_Days, "Tage");
    EXPECT_EQ(StoredBytes("n_Days"), std::string("Tage", 5));
    EXPECT_EQ(StoredBytes("n_Today"), std::string("Heute", 6));
}

// An open that fails with "no such file" must not pass for a missing
// attribute: that would take the failure for a first run.
TEST_F(SettingsTest, SettingsFileThatCannotBeOpenedIsAReadError) {
    StoreDefaults();
    FaultSystem faults;
    faults.FailEvery(Call::kOpen, ENOENT);
    std::string output;
    {
        ScopedSystem scope(faults);
        output = OutputOf([] { Prefs::getSTPrefs(); });
        ReleaseLeftoverPrefs();
    }
    EXPECT_NE(output.find("[init error]\nUnknown error reading n_Days:\n" + ErrorLine(ENOENT) +
                          ">> Outch-Trouble with PREFS.... \n"),
              std::string::npos)
        << output;
    // This is the line of a default that could not be stored; finding it would mean the key was
    // taken as missing.
    EXPECT_EQ(output.find("WriteAttr on"), std::string::npos) << output;
}

TEST_F(RepairTest, SettingsThatCannotBeReadAreNeverOverwrittenWithDefaults) {
    const size_t readOfToday = StoreKnownSettingsAndFindReadOfToday();
    ASSERT_GT(readOfToday, 0u);

    FaultSystem faults;
    // From the read of n_Today on every attribute read fails, so the repair's own load fails as
    // well.
    faults.FailNthOf(Call::kGetXattr, readOfToday, EIO, quendal::platform::Persist::kFromThenOn);
    Prefs* prefs = nullptr;
    {
        ScopedSystem scope(faults);
        OutputOf([&] { prefs = Prefs::getSTPrefs(); });
        // Even an explicit Save must not put the unread keys' defaults into the file; its result
        // does not matter here.
        OutputOf([&] { prefs->Save(); });
    }

    EXPECT_STREQ(prefs->n_Today, " Today:");
    EXPECT_EQ(StoredBytes("n_Days"), std::string("Tage", 5));
    EXPECT_EQ(StoredBytes("n_Today"), std::string("Heute", 6));
    EXPECT_EQ(StoredInt("v_NextDays"), 30);
}

TEST_F(SettingsTest, SaveStopsAtTheFirstFailedWriteAndLeavesLaterKeysUnwritten) {
    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    FaultSystem recorder;
    {
        ScopedSystem scope(recorder);
        // The first run stored the texts without NUL, so this Save writes each of them again. That
        // makes n_Today's place among the writes the same as in the later Save, where every text
        // has changed.
        ASSERT_TRUE(prefs->Save());
    }
    const size_t writeOfToday = OrdinalOfCallAbout(recorder, Call::kSetXattr, "n_Today");
    ASSERT_GT(writeOfToday, 0u);
    // Each member gets a value unlike the stored one; otherwise Save would skip it and an
    // unwritten key would prove nothing.
    strcpy(prefs->n_Days, "A");
    strcpy(prefs->n_Today, "B");
    strcpy(prefs->n_nextYear, "C");
    strcpy(prefs->n_Headline, "D");
    prefs->f_InklLast = -1;
    prefs->f_InklNext = 10;

    FaultSystem faults;
    faults.FailNthOf(Call::kSetXattr, writeOfToday, ENOSPC);
    ScopedSystem scope(faults);
    bool saved = true;
    const std::string output = OutputOf([&] { saved = prefs->Save(); });

    EXPECT_FALSE(saved);
    EXPECT_TRUE(prefs->f_Trouble);
    EXPECT_EQ(output, "Unknown error writing n_Today 'B' \n" + ErrorLine(ENOSPC));
    // What the recorded Save wrote stays from n_Today on.
    EXPECT_EQ(StoredBytes("n_Days"), std::string("A", 2));
    EXPECT_EQ(StoredBytes("n_Today"), std::string(" Today:", 8));
    EXPECT_EQ(StoredBytes("n_nextYear"), std::string(" next Year:", 12));
    EXPECT_EQ(StoredBytes("n_Headline"), std::string(" next Birthdays:", 17));
    EXPECT_EQ(StoredInt("v_LastDays"), -3);
    EXPECT_EQ(StoredInt("v_NextDays"), 45);
}

TEST_F(SettingsTest, SaveWritesEveryTextWithItsNul) {
    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    prefs->f_InklNext = 12;
    EXPECT_EQ(OutputOf([&] { EXPECT_TRUE(prefs->Save()); }), "");
    EXPECT_EQ(StoredBytes("n_Days"), std::string(" Days", 6));
    EXPECT_EQ(StoredBytes("n_Headline"), std::string(" next Birthdays:", 17));
    EXPECT_EQ(StoredInt("v_NextDays"), 12);
}

TEST_F(SettingsTest, GetSTPrefsBuildsOnceAndDeleteMeEndsTheInstance) {
    Prefs* first = nullptr;
    Prefs* second = nullptr;
    OutputOf([&] { first = Prefs::getSTPrefs(); });
    EXPECT_EQ(OutputOf([&] { second = Prefs::getSTPrefs(); }), "");
    EXPECT_EQ(first, second);
    EXPECT_EQ(Prefs::aPrefsZgr, first);

    EXPECT_EQ(OutputOf([&] { first->DeleteMe(); }), "\n -Prefs\n");
    EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
    EXPECT_EQ(OutputOf([] { Prefs::getSTPrefs(); }), OpeningLines());
}

// DeleteMe goes by aPrefsZgr, not by the object it is called on. With that pointer null it prints
// its line and destroys nothing, so the detached record can still be read.
TEST_F(SettingsTest, DeleteMeWithoutAnInstancePrintsItsLineAndDestroysNothing) {
    Prefs* detached = nullptr;
    OutputOf([&] { detached = Prefs::getSTPrefs(); });
    Prefs::aPrefsZgr = nullptr;

    EXPECT_EQ(OutputOf([&] { detached->DeleteMe(); }), "\n -Prefs\n");
    EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
    EXPECT_STREQ(detached->n_Days, " Days");
    // The shared pointer no longer leads to the record, so the test has to free it.
    delete detached;
}

TEST_F(SettingsTest, LeftoverInstanceIsReleasedSilentlyWithoutSaving) {
    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    strcpy(prefs->n_Days, "changed");

    EXPECT_EQ(OutputOf([] { ReleaseLeftoverPrefs(); }), "");
    EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
    // Five bytes without NUL, as the first run left them: the release wrote nothing.
    EXPECT_EQ(StoredBytes("n_Days"), " Days");
    EXPECT_EQ(OutputOf([] { ReleaseLeftoverPrefs(); }), "");
}

// Runs the record's whole life (build, Save, DeleteMe) from the file that
// StoreDefaults leaves, and gives its output.
std::string LiveOnce(FaultSystem& system, const std::string& settingsPath) {
    // Removing the file takes its attributes with it, and the run that follows makes both anew.
    // Every life thus starts from the same stored state, which is what makes call n the same call
    // each time.
    std::filesystem::remove(settingsPath);
    OutputOf([] { Prefs::getSTPrefs()->DeleteMe(); });
    // Set only now, so that the preparing run is neither logged nor hit by the fault.
    ScopedSystem scope(system);
    return OutputOf([] {
        Prefs* prefs = Prefs::getSTPrefs();
        prefs->Save();
        prefs->DeleteMe();
    });
}

// Each system call of a whole life in turn fails: every run must end with
// the instance gone, and a failed attribute call must show in the output.
TEST_F(SettingsTest, AnySingleFailedCallDuringALifeEndsCleanlyAndIsReported) {
    FaultSystem recorder;
    LiveOnce(recorder, SettingsPath());
    const std::vector<quendal::platform::CallRecord> calls = recorder.Log();
    ASSERT_FALSE(calls.empty());
    // FailNth counts from 1 and the log from 0, so call 1 is calls[0].
    for (size_t n = 1; n <= calls.size(); ++n) {
        const Call call = calls[n - 1].call;
        SCOPED_TRACE(std::to_string(n) + " " + quendal::platform::CallName(call));
        FaultSystem faults;
        faults.FailNth(n, EIO);
        const std::string output = LiveOnce(faults, SettingsPath());
        // Shows that the run got as far as its n-th call; with 0 the round would have tested
        // nothing.
        EXPECT_EQ(faults.InjectedCount(), 1u);
        EXPECT_EQ(Prefs::aPrefsZgr, nullptr);
        // Only attribute calls are held to this: when another call fails, the run must end with
        // the instance gone but need not print the error.
        if (call == Call::kGetXattr || call == Call::kSetXattr) {
            EXPECT_NE(output.find(std::strerror(EIO)), std::string::npos) << output;
        }
    }
}

}  // namespace
