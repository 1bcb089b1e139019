/*
 * Checks BMessage through its public methods: adding, finding, replacing, copying, printing and a
 * round trip through the flattened form. Each test builds its own message, so they share only the
 * record code and the helper that captures printed output. Several tests put values of different
 * lengths next to each other, because fields lie packed in one string and a wrong offset would
 * show up in the fields behind the changed one.
 */
#include "platform/message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bstring.h"

namespace {

constexpr uint32 kRecord = FourCC('B', 'T', 'H', 'D');

TEST(MessageTest, FieldHoldsValuesInOrderFromIndexZero) {
    BMessage info;
    // Three adds under one name make one field with three values, which is why CountNames gives 1
    // at the end.
    for (const char* name : {"META:name", "META:email", "META:birthday"})
        ASSERT_EQ(info.AddString("attr:name", name), B_OK);
    const char* found = nullptr;
    EXPECT_EQ(info.FindString("attr:name", &found), B_OK);
    EXPECT_STREQ(found, "META:name");
    EXPECT_EQ(info.FindString("attr:name", 2, &found), B_OK);
    EXPECT_STREQ(found, "META:birthday");
    EXPECT_TRUE(info.HasString("attr:name", 2));
    EXPECT_FALSE(info.HasString("attr:name", 3));
    EXPECT_FALSE(info.HasString("attr:name", -1));
    // The start value differs from anything a find could store here, so an unchanged 7 shows that
    // the failed call did not write.
    int32 number = 7;
    EXPECT_EQ(info.FindInt32("attr:name", &number), B_BAD_TYPE);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(info.CountNames(), 1);
}

TEST(MessageTest, AddOfAnotherTypeToAFieldIsRefused) {
    BMessage message;
    ASSERT_EQ(message.AddString("x", "text"), B_OK);
    EXPECT_EQ(message.AddInt32("x", 1), B_BAD_TYPE);
    EXPECT_EQ(message.AddBool("x", true), B_BAD_TYPE);
    EXPECT_TRUE(message.HasString("x", 0));
    // The refused adds must not have left a second value behind in the field.
    EXPECT_FALSE(message.HasString("x", 1));
}

TEST(MessageTest, AddRefusesNamesThatCannotBeFlattened) {
    BMessage message;
    EXPECT_EQ(message.AddInt32(nullptr, 1), B_BAD_VALUE);
    EXPECT_EQ(message.AddInt32("", 1), B_BAD_VALUE);
    // 256 bytes is one more than the limit; the last check of this test adds a name of exactly
    // 255, which must pass.
    EXPECT_EQ(message.AddInt32(std::string(256, 'n').c_str(), 1), B_BAD_VALUE);
    EXPECT_EQ(message.AddString("s", static_cast<const char*>(nullptr)), B_BAD_VALUE);
    // A refused add must not leave a partly written field.
    EXPECT_EQ(message.CountNames(), 0);
    EXPECT_EQ(message.AddInt32(std::string(255, 'n').c_str(), 1), B_OK);
}

// The values differ in length from those they replace and other fields follow, so this also covers
// moving the tail.
TEST(MessageTest, ReplaceChangesOnlyTheFirstValue) {
    BMessage message;
    message.AddInt32("xday", 1);
    message.AddInt32("xday", 2);
    message.AddString("xnam", "n/a");
    message.AddBool("xnoyear", true);
    EXPECT_EQ(message.ReplaceInt32("xday", 7), B_OK);
    EXPECT_EQ(message.ReplaceString("xnam", BString("a rather longer name than before")), B_OK);
    int32 day = 0;
    message.FindInt32("xday", 0, &day);
    EXPECT_EQ(day, 7);
    message.FindInt32("xday", 1, &day);
    EXPECT_EQ(day, 2);
    BString name;
    message.FindString("xnam", &name);
    EXPECT_STREQ(name.String(), "a rather longer name than before");
    // Starts as false so that the true expected below can only come from the message, whose flag
    // lies behind the lengthened name.
    bool noYear = false;
    message.FindBool("xnoyear", &noYear);
    EXPECT_TRUE(noYear);

    EXPECT_EQ(message.ReplaceInt32("none", 1), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.ReplaceString("xday", "text"), B_BAD_TYPE);
    EXPECT_EQ(message.CountNames(), 3);
}

// The text holds the what code, the names, the order and the values, so comparing two such strings
// compares whole messages of int32, string and bool fields.
std::string Printed(const BMessage& message) {
    testing::internal::CaptureStdout();
    message.PrintToStream();
    return testing::internal::GetCapturedStdout();
}

TEST(MessageTest, ValuesOfAnotherLengthInTheMiddleKeepTheFieldsAfterThem) {
    BMessage message(kRecord);
    message.AddInt32("xday", 4);
    message.AddString("xnam", "n/a");
    message.AddString("xnam", "second");
    message.AddString("xema", "n/a");
    message.AddInt32("xjah", 1980);
    // With its NUL the value grows from 4 to 31 bytes, which moves "second" and the fields after
    // it back by 27. The next replacement shrinks one from 4 bytes to 1, and the add after that
    // inserts 8 bytes into the very first field.
    EXPECT_EQ(message.ReplaceString("xnam", "a name much longer than before"), B_OK);
    EXPECT_EQ(message.ReplaceString("xema", ""), B_OK);
    EXPECT_EQ(message.AddInt32("xday", 5), B_OK);
    const std::string expected =
        "BMessage('BTHD') {\n"
        "        xday[0] = int32(4)\n"
        "        xday[1] = int32(5)\n"
        "        xnam[0] = string(\"a name much longer than before\")\n"
        "        xnam[1] = string(\"second\")\n"
        "        xema = string(\"\")\n"
        "        xjah = int32(1980)\n"
        "}\n";
    EXPECT_EQ(Printed(message), expected);
    // The buffer has to hold the full size or Flatten refuses. Here that is 20 bytes of header
    // plus fields of 32, 62, 21 and 24 bytes, 159 in all.
    std::string flat(size_t(message.FlattenedSize()), '\0');
    ASSERT_EQ(message.Flatten(flat.data(), ssize_t(flat.size())), B_OK);
    BMessage read;
    ASSERT_EQ(read.Unflatten(flat.data(), ssize_t(flat.size())), B_OK);
    EXPECT_EQ(Printed(read), expected);
}

// The source string lies in the same storage that the call changes, so the bytes must be taken
// over correctly even though the insertion moves or reallocates them.
TEST(MessageTest, StringFoundInTheMessageCanBeAddedOrReplacedIntoIt) {
    BMessage message;
    message.AddString("xnam", "a name longer than the others");
    message.AddString("xema", "n/a");
    const char* found = nullptr;
    ASSERT_EQ(message.FindString("xnam", &found), B_OK);
    EXPECT_EQ(message.AddString("xema", found), B_OK);
    // Looked up again because the add has changed the message and the earlier pointer may no
    // longer be valid.
    ASSERT_EQ(message.FindString("xema", 1, &found), B_OK);
    // Source and target are values of one field: index 0 grows from 4 to 30 bytes and thereby
    // shifts index 1, the value being copied.
    EXPECT_EQ(message.ReplaceString("xema", found), B_OK);
    ASSERT_EQ(message.FindString("xema", 0, &found), B_OK);
    EXPECT_STREQ(found, "a name longer than the others");
    ASSERT_EQ(message.FindString("xema", 1, &found), B_OK);
    EXPECT_STREQ(found, "a name longer than the others");
}

TEST(MessageTest, FindLeavesTheOutputAloneWhenThereIsNoSuchValue) {
    BMessage message;
    message.AddString("text", "value");
    message.AddInt32("number", 5);
    struct Case {
        const char* name;
        int32 index;
        status_t stringStatus;
        status_t int32Status;
    };
    // Each row gives the expected status for a string lookup and for an int32 lookup. The rows for
    // "text" and "number" pair a bad index with a wrong type, and fix that the type is reported
    // first.
    const Case cases[] = {
        {"missing", 0, B_NAME_NOT_FOUND, B_NAME_NOT_FOUND},
        {"text", 1, B_BAD_INDEX, B_BAD_TYPE},
        {"number", -1, B_BAD_TYPE, B_BAD_INDEX},
        {nullptr, 0, B_NAME_NOT_FOUND, B_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        const char* text = "kept";
        BString string("kept");
        int32 number = 42;
        bool flag = true;
        EXPECT_EQ(message.FindString(c.name, c.index, &text), c.stringStatus);
        EXPECT_EQ(message.FindString(c.name, c.index, &string), c.stringStatus);
        EXPECT_EQ(message.FindInt32(c.name, c.index, &number), c.int32Status);
        // The message has no bool field, so the reason varies between a missing field and a wrong
        // type; only the failure matters here.
        EXPECT_NE(message.FindBool(c.name, c.index, &flag), B_OK);
        EXPECT_STREQ(text, "kept");
        EXPECT_STREQ(string.String(), "kept");
        EXPECT_EQ(number, 42);
        EXPECT_TRUE(flag);
    }
}

TEST(MessageTest, CopyIsIndependentOfItsOriginal) {
    BMessage original(kRecord);
    original.AddInt32("xday", 0);
    original.AddString("xnam", "n/a");
    BMessage copy(original);
    // Changes go both ways, to the copy here and to the original below, so shared storage would
    // show up on either side.
    copy.ReplaceInt32("xday", 12);
    copy.ReplaceString("xnam", "Bert");
    copy.AddString("xnam", "second");
    original.AddBool("late", true);

    int32 day = -1;
    const char* name = nullptr;
    original.FindInt32("xday", &day);
    original.FindString("xnam", &name);
    EXPECT_EQ(day, 0);
    EXPECT_STREQ(name, "n/a");
    EXPECT_FALSE(original.HasString("xnam", 1));
    EXPECT_EQ(copy.what, kRecord);
    bool late = false;
    EXPECT_EQ(copy.FindBool("late", &late), B_NAME_NOT_FOUND);
    copy.FindInt32("xday", &day);
    EXPECT_EQ(day, 12);

    BMessage assigned;
    assigned = copy;
    // Emptying the source after the assignment shows that the target holds its own fields.
    copy = BMessage();
    EXPECT_TRUE(assigned.HasString("xnam", 1));
}

TEST(MessageTest, PrintToStreamShowsEveryValue) {
    BMessage message(kRecord);
    message.AddString("xnam", "Anna");
    // A negative number is stored as unsigned bytes, so it checks that the sign survives the way
    // back.
    message.AddInt32("xday", -5);
    message.AddBool("flag", true);
    message.AddString("attr:name", "META:name");
    message.AddString("attr:name", "META:birthday");
    testing::internal::CaptureStdout();
    message.PrintToStream();
    // Single values are printed without an index, while the field with two values shows [0] and
    // [1].
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BMessage('BTHD') {\n"
              "        xnam = string(\"Anna\")\n"
              "        xday = int32(-5)\n"
              "        flag = bool(true)\n"
              "        attr:name[0] = string(\"META:name\")\n"
              "        attr:name[1] = string(\"META:birthday\")\n"
              "}\n");
}

}  // namespace
