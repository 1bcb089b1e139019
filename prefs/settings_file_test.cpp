// The settings file against the world outside the record: links, other
// processes' edits, files that may not be written, and values someone
// stored by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prefs/options.h"
#include "prefs/prefs.h"
#include "prefs/settings_io.h"
#include "prefs/settings_view.h"
#include "testing/files.h"
#include "testing/settings_fixture.h"

namespace {

using quendal::testkit::OutputOf;
using quendal::testkit::ReadFile;
using quendal::testkit::SettingsTest;
using quendal::testkit::WithNul;
using quendal::testkit::WriteFile;

using quendal::platform::Call;
using quendal::platform::Error;
using quendal::platform::FaultSystem;
using quendal::platform::FileHandle;
using quendal::platform::Result;
using quendal::platform::ScopedSystem;

const std::string kPrecious = "someone else's data, not to be touched";

// Gives the number's bytes in the machine's own order, which is how an int32 attribute holds it.
std::string Int32Bytes(int32 value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Whether another open file description could lock the file now.
bool LockableFromOutside(const std::string& path) {
    // flock locks belong to an open file description, so this fresh open competes with a lock held
    // elsewhere in the same process. A read-only descriptor is enough to ask for LOCK_EX, and
    // LOCK_NB makes a held lock answer at once instead of hanging the test.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened also counts as not lockable, so false alone does not prove that
    // a lock is held.
    if (fd < 0) {
        return false;
    }
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Closing the only descriptor drops the lock just taken, so the probe leaves nothing behind
    // that could block the code under test.
    close(fd);
    return locked;
}

class SettingsFileTest : public SettingsTest {
protected:
    // Gives a path beside the settings folder and makes nothing there; a test that needs the file
    // to exist writes it itself.
    std::string Target() const {
        return std::filesystem::path(FolderPath()).parent_path() / "target";
    }

    // The folder is made first because the link goes in before any settings code has run. The
    // target need not exist, which is what the dangling case relies on.
    void LinkSettingsTo(const std::string& target) {
        std::filesystem::create_directories(FolderPath());
        std::filesystem::create_symlink(target, SettingsPath());
    }

    // Stores an edit through the link, then builds a record and saves it.
    void EditAndLiveThroughTheLink() {
        // One capture spans the edit, the load and the save. The comparison with a single message
        // line below therefore also shows that the three together report the link once, not once
        // each.
        testing::internal::CaptureStderr();
        OutputOf([] { AskStrSetting("n_Days", "Tage", true); });
        Prefs* prefs = nullptr;
        const std::string out = OutputOf([&] { prefs = Prefs::getSTPrefs(); });
        const bool saved = prefs->Save();
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(out, OpeningLines());
        // The save has to report failure here: the record holds usable defaults, but there is no
        // file they may go to.
        EXPECT_FALSE(saved);
        EXPECT_STREQ(prefs->n_Days, " Days");
        EXPECT_EQ(prefs->f_InklNext, 45);
        EXPECT_EQ(err, "quendal: " + SettingsPath() +
                           " is a symbolic link: settings are never read or saved through one, "
                           "so the defaults are used\n");
        // Replacing the link with a regular file would also leave the target alone, so the link
        // itself is checked too.
        EXPECT_TRUE(std::filesystem::is_symlink(SettingsPath()));
    }
};

TEST_F(SettingsFileTest, LinkToAFileIsNeverReadOrWrittenThrough) {
    LinkSettingsTo(Target());
    WriteFile(Target(), kPrecious);
    EditAndLiveThroughTheLink();
    EXPECT_EQ(ReadFile(Target()), kPrecious);
    // Settings live in extended attributes, so a write through the link would leave the target's
    // contents as they were; the attribute has to be looked for separately.
    EXPECT_FALSE(quendal::testkit::RawXattr(Target(), "user.n_Days").has_value());
}

TEST_F(SettingsFileTest, DanglingLinkNeverMakesItsTarget) {
    // No target is written first: an ordinary creating open follows a dangling link and makes the
    // file it names, which is the effect checked for below.
    LinkSettingsTo(Target());
    EditAndLiveThroughTheLink();
    EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(SettingsFileTest, EditThroughALinkIsNotStored) {
    LinkSettingsTo(Target());
    WriteFile(Target(), kPrecious);
    testing::internal::CaptureStderr();
    std::vector<std::string> args = {"quendal", "n_Days=Tage", "v_NextDays=30"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // The pointers lead into the strings of args, so args must not grow or change until
        // ParseOptions has returned.
        argv.push_back(arg.data());
    }
    const std::string out = OutputOf([&] { ParseOptions(int(argv.size()), argv.data()); });
    const std::string err = testing::internal::GetCapturedStderr();
    // The values printed as new are as and 7, not the requested Tage and 30, so neither edit took
    // hold.
    EXPECT_NE(out.find("n_Days NewValue: <as>"), std::string::npos) << out;
    EXPECT_NE(out.find("v_NextDays NewValue: <7>"), std::string::npos) << out;
    EXPECT_EQ(err.rfind("quendal: " + SettingsPath() + " is a symbolic link", 0), 0u) << err;
    // Two settings are edited but only one line is expected, so the link is reported once for the
    // whole call.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadFile(Target()), kPrecious);
    EXPECT_TRUE(std::filesystem::is_symlink(SettingsPath()));
}

// Another process's edit between this record's load and its save survives:
// the save writes only what the record itself changed.
TEST_F(SettingsFileTest, SaveWritesOnlyWhatTheRecordChanged) {
    StoreDefaults();
    OutputOf([] {
        // Needed so that the texts in the file already equal their saved form. Otherwise n_Days
        // would count as differing, and the save under test would write the default over the other
        // process's Tage.
        Prefs::getSTPrefs()->Save();  // the texts now carry their NUL
        // Ends the record so that the next getSTPrefs builds a new one from the file instead of
        // handing back this one.
        Prefs::aPrefsZgr->DeleteMe();
    });
    // 99 lies outside the day window and is corrected to 60 on load, which gives the record
    // exactly one value that differs from the file.
    StoreInt("v_NextDays", 99);
    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    // Stored after the load, so the record still holds the default n_Days and still believes the
    // file does too.
    StoreAttr("n_Days", B_STRING_TYPE, WithNul("Tage"));

    // Installed only around each save, so the counts leave out the calls made by the load and by
    // the fixture.
    FaultSystem recorder;
    {
        ScopedSystem scope(recorder);
        EXPECT_TRUE(prefs->Save());
    }
    // The record's n_Days equals what it loaded, so it is skipped and Tage stays; v_NextDays went
    // from 99 to 60 and is written.
    EXPECT_EQ(StoredBytes("n_Days"), WithNul("Tage"));
    EXPECT_EQ(StoredInt("v_NextDays"), 60);
    EXPECT_EQ(recorder.CountOf(Call::kFsync), 1u);

    // The first save must also have updated what the record knows of the file. If it had not, 60
    // would still be compared with 99 and be written again.
    recorder.ClearLog();
    {
        ScopedSystem scope(recorder);
        EXPECT_TRUE(prefs->Save());
    }
    EXPECT_EQ(recorder.CountOf(Call::kSetXattr), 0u);
    EXPECT_EQ(recorder.CountOf(Call::kFsync), 0u);
}

// A value set on the record's members is still saved: only what the file
// already holds is left out.
TEST_F(SettingsFileTest, SaveWritesAChangedMemberAndRepairsAStoredForm) {
    StoreDefaults();
    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    // The member f_InklLast is stored under the key v_LastDays, where the result is looked up
    // below.
    prefs->f_InklLast = -7;
    EXPECT_TRUE(prefs->Save());
    EXPECT_EQ(StoredInt("v_LastDays"), -7);
    // The defaults were first stored without NUL; the save gives them theirs.
    EXPECT_EQ(StoredBytes("n_Headline"), WithNul(" next Birthdays:"));
}

// A type record longer than any this program writes (another program's, or
// a damaged one) is replaced like any record of another value: the setting
// is still written, by the editor and by the record's save alike.
TEST_F(SettingsFileTest, ALongerTypeRecordDoesNotStopASettingBeingWritten) {
    StoreDefaults();
    // The length 8 is given because the literal contains NUL bytes, at which a plain C string
    // would end. With the 11 bytes of the tail the record is 19 bytes long.
    const std::string longRecord = std::string("CSTR\5\0\0\0", 8) + " and a tail";
    // One key for each way of writing: n_Today goes through the editor, n_Days through the
    // record's save.
    for (const char* key : {"n_Days", "n_Today"}) {
        ASSERT_TRUE(quendal::testkit::SetRawXattr(
            SettingsPath(), std::string("user.quendal.type.") + key, longRecord));
    }
    OutputOf([] { AskStrSetting("n_Today", "Heute", true); });
    EXPECT_EQ(StoredBytes("n_Today"), WithNul("Heute"));
    EXPECT_EQ(StoredType("n_Today"), B_STRING_TYPE);

    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    quendal::CopySettingText(prefs->n_Days, "Tage");
    EXPECT_TRUE(prefs->Save());
    EXPECT_EQ(StoredBytes("n_Days"), WithNul("Tage"));
    EXPECT_EQ(StoredType("n_Days"), B_STRING_TYPE);
}

// A stored text longer than 255 bytes loads as its first 255, and the save
// writes those back with their NUL (256 bytes): what followed, past a NUL
// or not, goes.
TEST_F(SettingsFileTest, SaveCutsAStoredTextLongerThan255BytesTo256) {
    // With its NUL this text fills the 256 bytes exactly. The three stored forms are 260, 257 and
    // 259 bytes long; the second differs from the saved form by a single extra NUL and must still
    // be rewritten.
    const std::string letters(255, 'a');
    const struct {
        std::string stored;
        std::string saved;
    } cases[] = {
        {WithNul(letters) + "more", WithNul(letters)},
        {WithNul(letters) + std::string(1, '\0'), WithNul(letters)},
        {letters + "more", WithNul(letters)},
    };
    StoreDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.size());
        StoreAttr("n_Days", B_STRING_TYPE, c.stored);
        OutputOf([] { Prefs::getSTPrefs(); });
        EXPECT_TRUE(Prefs::aPrefsZgr->Save());
        EXPECT_EQ(StoredBytes("n_Days"), c.saved);
        // The record must end in each round, or the next getSTPrefs would return it with the
        // previous case's text.
        OutputOf([] { Prefs::aPrefsZgr->DeleteMe(); });
    }
}

TEST_F(SettingsFileTest, RecordHoldsTheFileLockedFromLoadToEnd) {
    StoreDefaults();
    Prefs* prefs = nullptr;
    OutputOf([&] { prefs = Prefs::getSTPrefs(); });
    EXPECT_FALSE(LockableFromOutside(SettingsPath()));
    // The lock lasts as long as the record, not just for the load, so no other holder can get in
    // between the load and a later save.
    OutputOf([&] { prefs->DeleteMe(); });
    EXPECT_TRUE(LockableFromOutside(SettingsPath()));
}

TEST_F(SettingsFileTest, EditHoldsTheFileLockedOverItsReadAndWrite) {
    StoreDefaults();
    FaultSystem watcher;
    std::vector<bool> lockableAtEachCall;
    // Runs at each system call and probes the lock at that moment. The probe uses open and flock
    // directly, not the watched system, so it does not trigger this callback again.
    watcher.OnCall([&](Call call, const std::string& subject) {
        if ((call == Call::kGetXattr || call == Call::kSetXattr) && subject == "user.n_Days") {
            lockableAtEachCall.push_back(LockableFromOutside(SettingsPath()));
        }
    });
    {
        ScopedSystem scope(watcher);
        std::string arg = "n_Days=Tage";
        // The setting stands at index 0 with a count of one, without a program name before it; the
        // stored Tage at the end shows that ParseOptions reads that entry too.
        char* argv[] = {arg.data(), nullptr};
        OutputOf([&] { ParseOptions(1, argv); });
    }
    // Exactly three reads and writes of user.n_Days are expected, each with the lock held. The
    // type record has a name of its own, user.quendal.type.n_Days, and is not counted.
    EXPECT_EQ(lockableAtEachCall, std::vector<bool>(3, false));
    EXPECT_TRUE(LockableFromOutside(SettingsPath()));
    EXPECT_EQ(StoredBytes("n_Days"), WithNul("Tage"));
}

TEST_F(SettingsFileTest, ResetHoldsTheFileLockedOverEveryWrite) {
    StoreDefaults();
    FaultSystem watcher;
    std::vector<bool> lockableAtEachWrite;
    watcher.OnCall([&](Call call, const std::string&) {
        if (call == Call::kSetXattr) {
            lockableAtEachWrite.push_back(LockableFromOutside(SettingsPath()));
        }
    });
    {
        ScopedSystem scope(watcher);
        EXPECT_TRUE(quendal::ResetSettingsToDefaults());
    }
    // Without a single write the comparison below would match two empty lists and prove nothing.
    ASSERT_FALSE(lockableAtEachWrite.empty());
    EXPECT_EQ(lockableAtEachWrite, std::vector<bool>(lockableAtEachWrite.size(), false));
    EXPECT_TRUE(LockableFromOutside(SettingsPath()));
}

// Root may write any file, so a system that answers as the kernel does for
// an ordinary user on a file without its write bit stands in.
class ReadOnlyFile : public FaultSystem {
public:
    // Only this exact path string is refused; calls for other paths go on to FaultSystem.
    explicit ReadOnlyFile(std::string path) : path_(std::move(path)) {}

    Result<FileHandle> Open(const char* path, unsigned flags, unsigned mode) override {
        // Making a file that exists is refused for that reason first.
        if (path == path_ && (flags & quendal::platform::kOpenWrite) != 0 &&
            (flags & quendal::platform::kOpenExclusive) == 0) {
            return Error::FromCall(Call::kOpen, EACCES);
        }
        return FaultSystem::Open(path, flags, mode);
    }
    Result<void> SetXattr(const char* path, const char* name,
                          std::span<const char> value) override {
        if (path == path_) {
            // Counted so that a test can tell a write that was tried and refused from one that was
            // never attempted.
            ++refusedWrites;
            return Error::FromCall(Call::kSetXattr, EACCES);
        }
        return FaultSystem::SetXattr(path, name, value);
    }

    int refusedWrites = 0;

private:
    std::string path_;
};

TEST_F(SettingsFileTest, FileThatMayOnlyBeReadIsUsedAndNothingIsSaved) {
    StoreDefaults();
    StoreAttr("n_Days", B_STRING_TYPE, WithNul("Tage"));
    StoreInt("v_NextDays", 99);
    // Leaves a gap in the file: a load would normally fill it by storing the default, and here it
    // may only use the default in memory.
    quendal::testkit::RemoveTypedAttr(SettingsPath(), "n_Today");

    ReadOnlyFile system(SettingsPath());
    std::string out, err;
    {
        // The scope ends before the stored values are checked, so those checks ask the ordinary
        // system again.
        ScopedSystem scope(system);
        testing::internal::CaptureStderr();
        std::string arg = "n_Headline=Hallo";
        char* argv[] = {arg.data(), nullptr};
        out = OutputOf([&] { ParseOptions(1, argv); });
        out += OutputOf([] { Prefs::getSTPrefs(); });
        EXPECT_STREQ(Prefs::aPrefsZgr->n_Days, "Tage");
        EXPECT_STREQ(Prefs::aPrefsZgr->n_Today, " Today:");
        EXPECT_STREQ(Prefs::aPrefsZgr->n_Headline, " next Birthdays:");
        EXPECT_FALSE(Prefs::aPrefsZgr->Save());
        OutputOf([] { Prefs::aPrefsZgr->DeleteMe(); });
        err = testing::internal::GetCapturedStderr();
    }
    // The old and the new value of n_Headline are the same because the edit was not stored. 99 is
    // corrected to 60 in the record alone; the file still holds 99 below.
    EXPECT_EQ(out,
              "\nn_Headline OldValue: < next Birthdays:> \nHallo \n"
              "n_Headline NewValue: < next Birthdays:> \n" +
                  OpeningLines() + "Prefs bad value, f_InklNext now: 60 \n");
    // One line covers the edit, the load and the failed save.
    EXPECT_EQ(err, "quendal: the settings cannot be saved: " + SettingsPath() + ": " +
                       std::strerror(EACCES) + "\n");
    // Zero means that the code saw from the opening that the file is read-only and did not try any
    // attribute write, not even for the missing n_Today.
    EXPECT_EQ(system.refusedWrites, 0);
    EXPECT_EQ(StoredInt("v_NextDays"), 99);
    EXPECT_FALSE(HasStored("n_Today"));
}

TEST(SettingTextCut, LongTextEndsOnAWholeCharacter) {
    const std::string two = "\xc3\xa4";           // ä
    const std::string three = "\xe2\x82\xac";     // €
    const std::string four = "\xf0\x9f\x8e\x82";  // a birthday cake
    // The limit is 255 bytes. 254 letters and a two-byte character make 256, so the character goes
    // and 254 stay; 253 and the same character make exactly 255, so only the b goes. The last case
    // is 255 bytes long already and keeps its half character, since nothing has to be cut.
    const struct {
        std::string text;
        std::string kept;
    } cases[] = {
        {std::string(254, 'a') + two, std::string(254, 'a')},
        {std::string(253, 'a') + two + "b", std::string(253, 'a') + two},
        {std::string(253, 'a') + three, std::string(253, 'a')},
        {std::string(252, 'a') + three + "b", std::string(252, 'a') + three},
        {std::string(252, 'a') + four, std::string(252, 'a')},
        {std::string(251, 'a') + four + "b", std::string(251, 'a') + four},
        {std::string(300, 'a'), std::string(255, 'a')},
        // Not UTF-8: cut at the limit as plain bytes.
        {std::string(300, '\xa4'), std::string(255, '\xa4')},
        {std::string(254, 'a') + two.substr(0, 1), std::string(254, 'a') + two.substr(0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        char cut[quendal::kSettingTextSize];
        quendal::CopySettingText(cut, c.text.c_str());
        EXPECT_EQ(std::string(cut), c.kept);
    }
}

TEST_F(SettingsFileTest, EditAndLoadCutLongTextsOnWholeCharacters) {
    std::string umlauts;
    for (int i = 0; i < 200; ++i) {
        umlauts += "\xc3\xa4";
    }
    StoreDefaults();
    std::string arg = "n_Today=" + umlauts;  // the value's 247 bytes cut to 246
    char* argv[] = {arg.data(), nullptr};
    OutputOf([&] { ParseOptions(1, argv); });
    // The eight bytes of n_Today= and 247 more make 255. As 247 is odd it would split a two-byte
    // character, so 246 bytes remain, which is 123 whole characters.
    EXPECT_EQ(StoredBytes("n_Today"), WithNul(umlauts.substr(0, 246)));

    StoreAttr("n_Days", B_STRING_TYPE, umlauts);
    OutputOf([] { Prefs::getSTPrefs(); });
    // Stored directly, the 400 bytes have no key in front. The limit of 255 would split the 128th
    // character, so 254 bytes or 127 characters load.
    EXPECT_EQ(std::string(Prefs::aPrefsZgr->n_Days), umlauts.substr(0, 254));
}

// The settings view shows a long text as a run loads it: cut before a
// character that the 255th byte would split, whatever its length.
TEST_F(SettingsFileTest, ViewShowsLongTextsAsTheRunLoadsThem) {
    const std::string filler(253, 'a');
    const struct {
        std::string stored;
        std::string loaded;
    } cases[] = {
        {filler + "\xc3\xa4tail", filler + "\xc3\xa4"},  // ends on byte 255
        {filler + "a\xc3\xa4tail", filler + "a"},        // split by it
        {filler + "\xe2\x82\xac", filler},               // three bytes
        {filler + "\xf0\x9f\x8e\x82", filler},           // four bytes
        {std::string(300, 'b'), std::string(255, 'b')},  // no UTF-8 to keep
        {std::string("short\0more", 10), "short"},
    };
    // The row is dereferenced below without a check for the end, so n_Days must remain a key in
    // kSettingRows.
    const auto days =
        std::find_if(std::begin(quendal::kSettingRows), std::end(quendal::kSettingRows),
                     [](const auto& row) { return std::strcmp(row.key, "n_Days") == 0; });
    StoreDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loaded);
        StoreAttr("n_Days", B_STRING_TYPE, WithNul(c.stored));
        OutputOf([] { Prefs::getSTPrefs(); });
        EXPECT_EQ(std::string(Prefs::aPrefsZgr->n_Days), c.loaded);
        OutputOf([] { Prefs::aPrefsZgr->DeleteMe(); });
        // The view is held to the same expected text as the record, so the two ways of loading
        // cannot drift apart unnoticed.
        EXPECT_EQ(quendal::LoadedText(*days), c.loaded);
    }
}

TEST(DecimalText, OnlySignAndDigitsCount) {
    const struct {
        std::string stored;
        std::optional<int32> number;
    } cases[] = {
        {"30", 30},
        {"-7", -7},
        {"+5", 5},
        {"0", 0},
        {"9999999999", INT32_MAX},
        {"-9999999999", INT32_MIN},
        {"12345678901", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 30", std::nullopt},
        {"30\n", std::nullopt},
        {std::string("30\0", 3), std::nullopt},
        {Int32Bytes(45), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(quendal::DecimalTextNumber(c.stored), c.number);
    }
}

// As `setfattr -n user.v_NextDays -v 30` stores it: the text, no type record.
TEST_F(SettingsFileTest, NumberStoredAsDecimalTextIsReadAsThatNumber) {
    StoreDefaults();
    const struct {
        const char* key;
        const char* text;
    } handWritten[] = {{"v_NextDays", "30"}, {"v_LastDays", "-40"}};
    for (const auto& [key, text] : handWritten) {
        // The type record left by StoreDefaults has to go as well, because under it the new bytes
        // would be taken as a binary number.
        quendal::testkit::RemoveTypedAttr(SettingsPath(), key);
        ASSERT_TRUE(
            quendal::testkit::SetRawXattr(SettingsPath(), std::string("user.") + key, text));
    }

    // The 7 passed here differs from the stored number, so 30 can only have come from the text.
    EXPECT_EQ(AskIntSetting("v_NextDays", 7, false), 30);
    Prefs* prefs = nullptr;
    // The line about -5 shows that -40 was understood as a number and then corrected like any
    // other value outside the window; 30 lies inside and is kept.
    EXPECT_EQ(OutputOf([&] { prefs = Prefs::getSTPrefs(); }),
              OpeningLines() + "Prefs bad value, f_InklLast now: -5 \n");
    EXPECT_EQ(prefs->f_InklNext, 30);
    EXPECT_EQ(prefs->f_InklLast, -5);
    EXPECT_TRUE(prefs->Save());
    // The two bytes of text differ from the four of an int32, so the save rewrites the setting in
    // binary form with its type record, although its value is unchanged.
    EXPECT_EQ(StoredInt("v_NextDays"), 30);
    EXPECT_EQ(StoredType("v_NextDays"), B_INT32_TYPE);
}

// Four digit bytes under our own type record are the binary number they spell.
TEST_F(SettingsFileTest, DigitBytesUnderOurNumberRecordStayBinary) {
    StoreDefaults();
    StoreAttr("v_NextDays", B_INT32_TYPE, "1234");
    int32 value = 0;
    const int32 fallback = 45;
    // GetInt reads the attribute again and does not apply the day window, so the huge number comes
    // back as stored. The fallback 45 would only be used if the attribute were missing.
    OutputOf([&] { Prefs::getSTPrefs()->GetInt("v_NextDays", &value, &fallback); });
    // The digits 1 to 4 are the bytes 0x31 to 0x34; in little-endian order the first is the
    // lowest, which gives 0x34333231.
    EXPECT_EQ(value, 0x34333231);
    EXPECT_EQ(AskIntSetting("v_NextDays", 7, false), 0x34333231);
}

}  // namespace
