/*
 * Checks the typed get and put calls of the settings record one at a time: what they store, what
 * they print and when they set f_Trouble. Each test starts with a record built by getSTPrefs, then
 * compares captured output, results and the attributes stored in the settings file. Failures come
 * from a FaultSystem that a ScopedSystem puts in place for the record's system calls. A bool,
 * rectangle, number or text that is missing is filled from the caller's default and stored, while
 * a read that fails leaves the caller's value alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/message.h"
#include "prefs/prefs.h"
#include "testing/settings_fixture.h"

namespace {

using quendal::testkit::OutputOf;
using quendal::testkit::SettingsTest;

using quendal::platform::Call;
using quendal::platform::FaultSystem;
using quendal::platform::ScopedSystem;

constexpr uint32 kTestWhat = FourCC('T', 'E', 'S', 'T');

class AccessorTest : public SettingsTest {
protected:
    // The base fixture must be set up first, since getSTPrefs makes and loads the settings file.
    // Its output is caught here so that the tests compare only what their own calls print.
    void SetUp() override {
        SettingsTest::SetUp();
        OutputOf([this] { prefs_ = Prefs::getSTPrefs(); });
    }
    Prefs* prefs_ = nullptr;
};

std::string PrintedForm(const BMessage& message) {
    return OutputOf([&] { message.PrintToStream(); });
}

// GetMsg prints the message as it was, the read result and size, then the message it became. Only
// that head and tail are compared; the stored bytes printed between them are left out.
TEST_F(AccessorTest, MessageWrittenByPutMsgReadsBackWithGetMsg) {
    BMessage stored(kTestWhat);
    stored.AddString("name", "Ada");
    stored.AddInt32("age", 36);
    const long size = long(stored.FlattenedSize());
    EXPECT_EQ(OutputOf([&] { EXPECT_TRUE(prefs_->PutMsg("m_Window", &stored)); }),
              "Message.Size= " + std::to_string(size) + " \n");
    EXPECT_EQ(StoredType("m_Window"), B_MESSAGE_TYPE);

    BMessage read;
    // Taken before GetMsg, which overwrites the message.
    const std::string before = PrintedForm(read);
    const std::string output = OutputOf([&] { EXPECT_TRUE(prefs_->GetMsg("m_Window", &read)); });
    EXPECT_EQ(read.what, kTestWhat);
    const char* name = nullptr;
    EXPECT_EQ(read.FindString("name", &name), B_OK);
    EXPECT_STREQ(name, "Ada");
    const std::string head = "Message=BEFORE \n" + before +
                             "Message.err= 0 \nMessage.Size= " + std::to_string(size) + " \n";
    EXPECT_EQ(output.substr(0, head.size()), head);
    const std::string tail = "Message=AFTER \n" + PrintedForm(read);
    // Without this check a short output would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    EXPECT_FALSE(prefs_->f_Trouble);
}

// GetMsg takes no default, so a missing attribute is a failure: B_ENTRY_NOT_FOUND and size 0 are
// printed, f_Trouble is set and nothing is stored under the key.
TEST_F(AccessorTest, GetMsgOfAMissingAttributeFailsWithoutDefault) {
    BMessage read(kTestWhat);
    const std::string printed = PrintedForm(read);
    const std::string output = OutputOf([&] { EXPECT_FALSE(prefs_->GetMsg("m_None", &read)); });
    EXPECT_EQ(output, "Message=BEFORE \n" + printed +
                          "Message.err= " + std::to_string(long(B_ENTRY_NOT_FOUND)) +
                          " \nMessage.Size= 0 \n! err msg \n");
    EXPECT_TRUE(prefs_->f_Trouble);
    EXPECT_FALSE(HasStored("m_None"));
}

TEST_F(AccessorTest, GetMsgOfBytesThatAreNoMessageStillEnds) {
    StoreAttr("m_Junk", B_MESSAGE_TYPE, "no message at all");
    BMessage read;
    // True speaks for the read of the attribute, not for its contents: the bytes are no message,
    // and the message ends up without names.
    const std::string output = OutputOf([&] { EXPECT_TRUE(prefs_->GetMsg("m_Junk", &read)); });
    EXPECT_NE(output.find("no message at all \nMessage=AFTER \n"), std::string::npos) << output;
    EXPECT_EQ(read.CountNames(), 0);
}

TEST_F(AccessorTest, MissingValuesAreFilledFromTheDefaultAndStored) {
    bool flag = false;
    const bool flagDefault = true;
    BRect rect;
    const BRect rectDefault{1, 2, 3, 4};
    int32 number = 0;
    const int32 numberDefault = 45;
    EXPECT_EQ(OutputOf([&] {
                  EXPECT_TRUE(prefs_->GetBool("b_Flag", &flag, &flagDefault));
                  EXPECT_TRUE(prefs_->GetRect("r_Frame", &rect, &rectDefault));
                  EXPECT_TRUE(prefs_->GetInt("v_Other", &number, &numberDefault));
              }),
              "");
    EXPECT_TRUE(flag);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(number, 45);
    EXPECT_EQ(StoredBytes("b_Flag"), std::string("\x01", 1));
    EXPECT_EQ(StoredType("r_Frame"), B_RECT_TYPE);
    // Four floats of four bytes each.
    EXPECT_EQ(StoredBytes("r_Frame").size(), 16u);
    EXPECT_EQ(StoredInt("v_Other"), 45);

    BRect again;
    // The unset rectangle is its own default here, so 1 and 4 can only come from the stored
    // attribute.
    EXPECT_TRUE(prefs_->GetRect("r_Frame", &again, &again));
    EXPECT_EQ(again.left, 1);
    EXPECT_EQ(again.bottom, 4);
}

TEST_F(AccessorTest, StoredBoolByteOtherThanZeroOrOneReadsAsTrue) {
    StoreAttr("b_Flag", B_BOOL_TYPE, "\x07");
    bool flag = false;
    // False, so that the true below can only come from the stored byte.
    const bool fallback = false;
    EXPECT_TRUE(prefs_->GetBool("b_Flag", &flag, &fallback));
    EXPECT_TRUE(flag);
    const bool off = false;
    EXPECT_TRUE(prefs_->PutBool("b_Flag", &off));
    EXPECT_EQ(StoredBytes("b_Flag"), std::string("\0", 1));
}

TEST_F(AccessorTest, FailedReadsAndWritesPrintTheirLinesAndSetTrouble) {
    const int32 number = 5;
    const BRect rect;
    const bool flag = true;
    const std::string writeError = std::string(std::strerror(ENOSPC)) + "\n";
    const struct {
        const char* name;
        std::function<bool(Prefs*)> call;
        std::string line;
    } cases[] = {
        {"PutInt", [&](Prefs* p) { return p->PutInt("v_X", &number); },
         "Unknown error writing v_X:\n" + writeError},
        {"PutBool", [&](Prefs* p) { return p->PutBool("b_X", &flag); },
         "Unknown error writing b_X:\n" + writeError},
        {"PutRect", [&](Prefs* p) { return p->PutRect("r_X", &rect); },
         "Unknown error writing r_X:\n" + writeError},
        {"PutStr", [](Prefs* p) { return p->PutStr("n_X", "Tag"); },
         "Unknown error writing n_X 'Tag' \n" + writeError},
        {"GetStr of a missing key",
         [](Prefs* p) {
             // The key is missing, so GetStr tries to store the default Tag; that write fails, and
             // GetStr fails with it.
             char text[256] = "";
             return p->GetStr("n_X", text, "Tag");
         },
         "WriteAttr on n_X died\n"},
        {"PutMsg",
         [](Prefs* p) {
             const BMessage message(kTestWhat);
             return p->PutMsg("m_X", &message);
         },
         "Message.Size= " + std::to_string(long(BMessage(kTestWhat).FlattenedSize())) +
             " \nUnknown MSG error writing m_X \n" + writeError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one record, so a flag left set by the case before would pass the check
        // below.
        prefs_->f_Trouble = false;
        FaultSystem faults;
        faults.FailEvery(Call::kSetXattr, ENOSPC);
        ScopedSystem scope(faults);
        bool result = true;
        EXPECT_EQ(OutputOf([&] { result = c.call(prefs_); }), c.line);
        EXPECT_FALSE(result);
        EXPECT_TRUE(prefs_->f_Trouble);
    }
}

TEST_F(AccessorTest, FailedReadLeavesTheValueAndPrintsTheErrorText) {
    FaultSystem faults;
    faults.FailEvery(Call::kGetXattr, EIO);
    ScopedSystem scope(faults);
    int32 number = 12;
    const int32 fallback = 45;
    // EIO does not mean a missing attribute, so the default 45 is not used and number keeps its
    // 12.
    EXPECT_EQ(OutputOf([&] { EXPECT_FALSE(prefs_->GetInt("v_NextDays", &number, &fallback)); }),
              "Unknown error reading v_NextDays:\n" + std::string(std::strerror(EIO)) + "\n");
    EXPECT_EQ(number, 12);
    EXPECT_TRUE(prefs_->f_Trouble);
}

}  // namespace
