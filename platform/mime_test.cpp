/*
 * Runs BMimeType against real files below a scratch folder, to which the fixture points HOME and
 * XDG_DATA_HOME. SetTo accepts or refuses a type name, Install creates the type's file, and the
 * declaration travels through that file's extended attributes, so the scratch folder needs a file
 * system that supports them. Results are checked through the class and on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/message.h"
#include "platform/storage.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace {

using quendal::testkit::ScopedEnv;
using quendal::testkit::ScratchFolder;
using quendal::testkit::SetRawXattr;

class MimeTest : public ::testing::Test {
protected:
    // Declared first because the members below take their paths from it while they are
    // constructed.
    ScratchFolder scratch_;
    ScopedEnv home_{"HOME", scratch_.Path()};
    ScopedEnv data_{"XDG_DATA_HOME", scratch_.Sub("data")};
    const std::string typeFile_ = scratch_.Sub("data/quendal/mime/application~x-person");
};

BMessage BirthdayDeclaration() {
    BMessage info;
    info.AddString("attr:public_name", "Birthday");
    info.AddString("attr:name", "META:birthday");
    info.AddInt32("attr:type", int32(B_STRING_TYPE));
    info.AddBool("attr:viewable", true);
    return info;
}

TEST_F(MimeTest, SetAttrInfoInstallsTheTypeAndRoundTrips) {
    BMimeType type;
    ASSERT_EQ(type.SetTo("application/x-person"), B_OK);
    EXPECT_FALSE(type.IsInstalled());
    BMessage read;
    EXPECT_EQ(type.GetAttrInfo(&read), B_ENTRY_NOT_FOUND);

    BMessage declaration = BirthdayDeclaration();
    // No Install call comes first: SetAttrInfo finds the file missing and creates it itself.
    EXPECT_EQ(type.SetAttrInfo(&declaration), B_OK);
    EXPECT_TRUE(type.IsInstalled());
    EXPECT_TRUE(std::filesystem::is_regular_file(typeFile_));
    ASSERT_EQ(type.GetAttrInfo(&read), B_OK);
    const char* name = nullptr;
    EXPECT_EQ(read.FindString("attr:name", &name), B_OK);
    EXPECT_STREQ(name, "META:birthday");
    int32 code = 0;
    EXPECT_EQ(read.FindInt32("attr:type", &code), B_OK);
    EXPECT_EQ(type_code(code), B_STRING_TYPE);
    EXPECT_EQ(read.CountNames(), 4);
}

TEST_F(MimeTest, InstalledTypeWithoutAttrInfoIsNotFound) {
    BMimeType type;
    ASSERT_EQ(type.SetTo("application/x-person"), B_OK);
    EXPECT_EQ(type.Install(), B_OK);
    EXPECT_EQ(type.Install(), B_OK);
    EXPECT_TRUE(type.IsInstalled());
    BMessage read;
    EXPECT_EQ(type.GetAttrInfo(&read), B_ENTRY_NOT_FOUND);
}

TEST_F(MimeTest, AttrInfoThatDoesNotUnflattenIsBadDataAndLeavesTheMessageEmpty) {
    BMimeType type;
    ASSERT_EQ(type.SetTo("application/x-person"), B_OK);
    ASSERT_EQ(type.Install(), B_OK);
    for (const char* stored : {"QMSG garbage", ""}) {
        SCOPED_TRACE(stored);
        // Written past BNode, without a type record. For the empty value GetAttrInfo still passes
        // a one-byte buffer with a length of 0, so Unflatten sees damaged data and not a null
        // pointer.
        ASSERT_TRUE(SetRawXattr(typeFile_, "user.META:attr_info", stored));
        // Starts with four fields, so the count of 0 below shows that the failed read cleared
        // them.
        BMessage read = BirthdayDeclaration();
        EXPECT_EQ(type.GetAttrInfo(&read), B_BAD_DATA);
        EXPECT_EQ(read.CountNames(), 0);
    }
}

TEST_F(MimeTest, RelativeDataHomeFallsBackToTheHomeFolder) {
    ScopedEnv data("XDG_DATA_HOME", std::string("relative"));
    BMimeType type;
    ASSERT_EQ(type.SetTo("text/plain"), B_OK);
    EXPECT_EQ(type.Install(), B_OK);
    EXPECT_TRUE(
        std::filesystem::is_regular_file(scratch_.Sub(".local/share/quendal/mime/text~plain")));
}

TEST_F(MimeTest, TypeThatWouldLeaveTheDatabaseIsRefused) {
    BMessage declaration = BirthdayDeclaration();
    // A slash becomes ~ in the file name, so a~b would share the file of a/b; that is why ~ is
    // refused.
    for (const char* hostile : {"", ".", "..", "../x", "a/../b", "/etc/passwd", "~", "a~b",
                                "application/x/person", "a/..", "text/.."}) {
        SCOPED_TRACE(hostile);
        BMimeType type;
        EXPECT_EQ(type.SetTo(hostile), B_BAD_VALUE);
        EXPECT_FALSE(type.IsInstalled());
        EXPECT_EQ(type.Install(), B_BAD_VALUE);
        EXPECT_EQ(type.SetAttrInfo(&declaration), B_BAD_VALUE);
    }
    BMimeType none;
    EXPECT_EQ(none.SetTo(nullptr), B_BAD_VALUE);
    // The refused calls return before they create any folder, so not even the data folder exists.
    EXPECT_FALSE(std::filesystem::exists(scratch_.Sub("data")));
}

}  // namespace
