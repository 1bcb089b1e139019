/*
 * Drives the command-line editor through ParseOptions and the two Ask calls, then compares the
 * exact printed text and the values left in the settings file. The parameterized cases start from
 * stored defaults and cover how an argument is searched, cut and converted. The single tests set
 * up other states, such as no file at all, a missing key, an empty text or a linked folder. Two of
 * them go on to create the Prefs record, which shows what a run makes of an edit.
 */
#include "prefs/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "prefs/prefs.h"
#include "testing/files.h"
#include "testing/settings_fixture.h"

namespace {

using quendal::testkit::OutputOf;
using quendal::testkit::SettingsTest;
using quendal::testkit::WithNul;

// The keys stand in table order, so a row added to or moved in kSettingRows changes this text.
// Edits follow editorPosition instead, which is why v_NextDays is edited before v_LastDays
// although it is listed after it.
const std::string kUsage = std::string(
                               "You can edit the Attributs on this way via Terminal:\n"
                               "  Quendal_Zeta n_Headline='Die n&auml;chsten Geburtstage'\n"
                               "  Quendal_Zeta v_NextDays=47\n"
                               "(n_Days,n_Today,n_nextYear,n_Headline,v_LastDays,v_NextDays) \n"
                               "Good Luck,\t") +
                           QUENDAL_CREDIT_TEXT + " \n\n\n";

// Takes the arguments by value: argv needs writable char pointers, and they stay valid because the
// strings are neither moved nor resized before the call returns.
std::string RunParseOptions(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // Ends the array with a null pointer as main's argv does; argc is taken from args and does not
    // count it.
    argv.push_back(nullptr);
    return OutputOf([&] { EXPECT_EQ(ParseOptions(int(args.size()), argv.data()), 0); });
}

// The three lines of one text edit.
std::string TextEdit(const std::string& key, const std::string& oldValue,
                     const std::string& newValue) {
    // The new value appears twice: first as the write call returns it, then as read back from the
    // file. The write returns its value even when storing failed, so the last line is the one that
    // shows a stored edit.
    return key + " OldValue: <" + oldValue + "> \n" + newValue + " \n" + key + " NewValue: <" +
           newValue + "> \n";
}

// Number edits print two lines, since EditNumber does not print what its write returns.
std::string NumberEdit(const std::string& key, long oldValue, long newValue) {
    return key + " OldValue: <" + std::to_string(oldValue) + "> \n" + key + " NewValue: <" +
           std::to_string(newValue) + "> \n";
}

struct EditCase {
    const char* name;
    // Starts with the program's name, which ParseOptions searches for keys like the other
    // arguments.
    std::vector<std::string> args;
    std::string output;  // after the opening empty line
    // Raw stored bytes, so the ending NUL counts. An edit stores strlen + 1 bytes, while the
    // stored defaults have no NUL; expecting " Days" without one therefore also shows that the
    // editor did not rewrite the default.
    std::vector<std::pair<const char*, std::string>> texts;
    std::vector<std::pair<const char*, int32>> numbers;
};

class EditorTest : public SettingsTest, public ::testing::WithParamInterface<EditCase> {};

// Each case starts from a settings file that holds the defaults.
TEST_P(EditorTest, EditsEveryKeyNamedInTheArgumentAndShowsOldAndNewValues) {
    StoreDefaults();
    const EditCase& c = GetParam();
    // ParseOptions prints the leading line break before it looks at the first argument.
    EXPECT_EQ(RunParseOptions(c.args), "\n" + c.output);
    for (const auto& [key, bytes] : c.texts) {
        EXPECT_EQ(StoredBytes(key), bytes) << key;
    }
    for (const auto& [key, value] : c.numbers) {
        EXPECT_EQ(StoredInt(key), value) << key;
    }
}

// The cut to 255 bytes applies to the whole argument, not to the value: "n_Days=" takes 7 bytes,
// which leaves 248 of the 293 given.
const std::string kLongValue(248, 'y');

// Keys are searched in the whole argument, but the value starts after the first "=". So
// "n_Headline=Die n_Today" gives both texts the value "Die n_Today", and "v_LastDays=v_NextDays"
// stores 0 under both keys because the value has no digits. In the last case the "=" sits at index
// 306, past the cut, so the argument is dropped as one without "=". The case names become part of
// the test names and must stay unique, with no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Arguments, EditorTest,
    ::testing::Values(EditCase{"NumberOverStoredValue",
                               {"quendal", "v_NextDays=47"},
                               NumberEdit("v_NextDays", 45, 47),
                               {},
                               {{"v_NextDays", 47}}},
                      EditCase{"TextStoredWithItsNul",
                               {"quendal", "n_Days=Tage"},
                               TextEdit("n_Days", " Days", "Tage"),
                               {{"n_Days", WithNul("Tage")}},
                               {}},
                      EditCase{"ArgumentWithoutEqualsChangesNothing",
                               {"quendal", "n_Days"},
                               "",
                               {{"n_Days", " Days"}},
                               {}},
                      EditCase{"KeyFoundInTheValuePart",
                               {"quendal", "x=n_Days"},
                               TextEdit("n_Days", " Days", "n_Days"),
                               {{"n_Days", WithNul("n_Days")}},
                               {}},
                      EditCase{"TwoKeysEditedInTableOrder",
                               {"quendal", "n_Headline=Die n_Today"},
                               TextEdit("n_Today", " Today:", "Die n_Today") +
                                   TextEdit("n_Headline", " next Birthdays:", "Die n_Today"),
                               {{"n_Today", WithNul("Die n_Today")},
                                {"n_Headline", WithNul("Die n_Today")}},
                               {}},
                      EditCase{"NumberKeysEditedInTableOrder",
                               {"quendal", "v_LastDays=v_NextDays"},
                               NumberEdit("v_NextDays", 45, 0) + NumberEdit("v_LastDays", -3, 0),
                               {},
                               {{"v_NextDays", 0}, {"v_LastDays", 0}}},
                      EditCase{"LaterEqualsBelongToTheValue",
                               {"quendal", "n_Days=a=b"},
                               TextEdit("n_Days", " Days", "a=b"),
                               {{"n_Days", WithNul("a=b")}},
                               {}},
                      EditCase{"EmptyValueStoresASingleNul",
                               {"quendal", "n_Days="},
                               TextEdit("n_Days", " Days", ""),
                               {{"n_Days", WithNul("")}},
                               {}},
                      EditCase{"NumberWithoutDigitsStoresZero",
                               {"quendal", "v_LastDays=abc"},
                               NumberEdit("v_LastDays", -3, 0),
                               {},
                               {{"v_LastDays", 0}}},
                      EditCase{"NumberBeyondTheRangeSaturates",
                               {"quendal", "v_NextDays=99999999999"},
                               NumberEdit("v_NextDays", 45, 2147483647),
                               {},
                               {{"v_NextDays", 2147483647}}},
                      EditCase{"HelpAloneIsTheUsageText", {"quendal", "-help"}, kUsage, {}, {}},
                      EditCase{"HelpComesBeforeTheEditOfTheSameArgument",
                               {"quendal", "n_Days=-help"},
                               kUsage + TextEdit("n_Days", " Days", "-help"),
                               {{"n_Days", WithNul("-help")}},
                               {}},
                      EditCase{"ProgramNameIsExaminedToo",
                               {"n_Today=prog"},
                               TextEdit("n_Today", " Today:", "prog"),
                               {{"n_Today", WithNul("prog")}},
                               {}},
                      EditCase{"LongArgumentIsCutTo255Bytes",
                               {"quendal", "n_Days=" + std::string(293, 'y')},
                               TextEdit("n_Days", " Days", kLongValue),
                               {{"n_Days", WithNul(kLongValue)}},
                               {}},
                      EditCase{"EqualsBeyondTheCutIsNotSeen",
                               {"quendal", "n_Days" + std::string(300, 'z') + "=v"},
                               "",
                               {{"n_Days", " Days"}},
                               {}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, EditOnTheFirstRunEverIsStoredAndLoadedByTheRecord) {
    const std::string edits = TextEdit("n_Days", "as", "Tage") + NumberEdit("v_NextDays", 7, 30);
    EXPECT_EQ(RunParseOptions({"quendal", "n_Days=Tage", "v_NextDays=30"}), "\n" + edits);

    Prefs* prefs = nullptr;
    // Nothing follows the opening lines, because 30 is within bounds and needs no clamping. The
    // settings that were not edited get their table defaults.
    EXPECT_EQ(OutputOf([&] { prefs = Prefs::getSTPrefs(); }), OpeningLines());
    EXPECT_STREQ(prefs->n_Days, "Tage");
    EXPECT_STREQ(prefs->n_Today, " Today:");
    EXPECT_EQ(prefs->f_InklNext, 30);
    EXPECT_EQ(prefs->f_InklLast, -3);
}

// An empty stored text is a text read, not a failed read: the old value
// shows as empty, not as the editor's default.
TEST_F(SettingsTest, EmptyStoredTextShowsAsAnEmptyOldValue) {
    StoreDefaults();
    // The read succeeds with an empty text, so AskStrSetting replaces its default "as"; only a
    // failed read keeps it.
    StoreAttr("n_Days", B_STRING_TYPE, "");
    const std::string edit = TextEdit("n_Days", "", "Tage");
    EXPECT_EQ(RunParseOptions({"quendal", "n_Days=Tage"}), "\n" + edit);
}

// A settings folder that is a link to a folder elsewhere (dotfiles kept in
// a repository, say) holds the settings file the edit writes.
TEST_F(SettingsTest, EditThroughASettingsFolderThatIsALinkToAFolderIsStored) {
    const std::filesystem::path folder = FolderPath();
    const std::filesystem::path elsewhere = folder.parent_path() / "elsewhere";
    // The target must exist before the edit, and creating it also makes the parent folder in which
    // the link is placed.
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    const std::string edit = NumberEdit("v_NextDays", 7, 30);
    EXPECT_EQ(RunParseOptions({"quendal", "v_NextDays=30"}), "\n" + edit);
    // Looks at the target's own path, so a link replaced by a fresh folder would fail here.
    EXPECT_TRUE(std::filesystem::is_regular_file(elsewhere / "Quendal.Settings"));
    EXPECT_EQ(StoredInt("v_NextDays"), 30);
}

TEST_F(SettingsTest, ReadsWithoutASettingsFileGiveTheDefaultAndCreateNothing) {
    EXPECT_STREQ(AskStrSetting("n_Days", "as", false), "as");
    EXPECT_EQ(AskIntSetting("v_NextDays", 7, false), 7);
    const std::filesystem::path folder(FolderPath());
    // Checks the parent as well: a read opens the file read-only and, unlike a write, does not
    // make the folders on the way.
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path()));
}

TEST_F(SettingsTest, ReadOfAKeyTheFileLacksGivesTheDefault) {
    StoreDefaults();
    EXPECT_STREQ(AskStrSetting("n_Other", "as", false), "as");
    EXPECT_EQ(AskIntSetting("v_Other", 7, false), 7);
    // The default is handed back to the caller but not stored under the missing key.
    EXPECT_FALSE(HasStored("n_Other"));
}

TEST_F(SettingsTest, TextLongerThan255BytesIsCutBeforeItIsStored) {
    const std::string cut(255, 'q');
    // Each result is copied or compared before the next call, since AskStrSetting returns the same
    // static buffer every time.
    EXPECT_EQ(std::string(AskStrSetting("n_Days", std::string(300, 'q').c_str(), true)), cut);
    // The file holds 256 bytes, the 255 of the text and the NUL. The read back asks for 255 at
    // most, which leaves room for the terminator it adds itself.
    EXPECT_EQ(StoredBytes("n_Days"), WithNul(cut));
    EXPECT_EQ(std::string(AskStrSetting("n_Days", "as", false)), cut);
}

TEST_F(SettingsTest, OutOfRangeEditIsClampedWhenTheRecordLoadsIt) {
    StoreDefaults();
    // The editor stores 2147483647 and -40 without clamping; bounds are applied when the record
    // loads, and there only in memory before a save.
    RunParseOptions({"quendal", "v_NextDays=99999999999", "v_LastDays=-40"});
    Prefs* prefs = nullptr;
    // The clamp lines come in table order, f_InklLast first, although the arguments named
    // v_NextDays first.
    EXPECT_EQ(OutputOf([&] { prefs = Prefs::getSTPrefs(); }),
              OpeningLines() + "Prefs bad value, f_InklLast now: -5 \n" +
                  "Prefs bad value, f_InklNext now: 60 \n");
    EXPECT_EQ(prefs->f_InklLast, -5);
    EXPECT_EQ(prefs->f_InklNext, 60);
}

}  // namespace
