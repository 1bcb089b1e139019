/*
 * Runs CheckPersonMimeTyp and DeclareAnniversary against a type database under a scratch home, and
 * checks both what is printed and what is stored. Tests prepare the type with Store, act, then
 * read it back with StoredInfo, where a declaration is found by its index. Tests of failing reads
 * and writes put a FaultSystem in place after Store, so that the preparation succeeds and the
 * counted calls are those of the code under test.
 */
#include "persontype/person_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "persontype/person.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "testing/scratch.h"
#include "testing/starts.h"

namespace {

const char kDeclared[] = "     PERSON is Installed \n     PERSON-BIRTHDAY-ATTR is installed !\n";
// Leaves out the "PERSON is" line, which differs between the tests: the type may be installed
// without the attribute, or not installed at all.
const char kAdded[] =
    "     PERSON-BIRTHDAY-ATTR is missing, add Birthday-Attribute:\n"
    "Birthday-Attribute added, you can edit it in Tracker\n";

class PersonTypeTest : public testing::Test {
protected:
    std::string Check() {
        testing::internal::CaptureStdout();
        CheckPersonMimeTyp();
        return testing::internal::GetCapturedStdout();
    }

    static BMimeType PersonType() {
        BMimeType type;
        type.SetTo(quendal::kPersonType);
        return type;
    }

    // Reads the type back through a new BMimeType, so a test sees what was written and not just
    // what was printed.
    BMessage StoredInfo() const {
        BMessage info;
        PersonType().GetAttrInfo(&info);
        return info;
    }

    // A failed ASSERT here returns from Store alone; the test is marked as failed but runs on.
    void Store(const BMessage& info) const { ASSERT_EQ(PersonType().SetAttrInfo(&info), B_OK); }

    // A whole declaration of `name`, unlike the birthday's in all but the name.
    static void AddDeclaration(BMessage* info, const char* publicName, const char* name) {
        // Each Add call appends to its own field, so a second declaration in the same message has
        // all its values at index 1. Leaving a field out would shift that field for the
        // declarations after it.
        info->AddString("attr:public_name", publicName);
        info->AddString("attr:name", name);
        info->AddInt32("attr:type", int32(B_INT32_TYPE));
        info->AddBool("attr:viewable", false);
        info->AddBool("attr:editable", false);
        info->AddInt32("attr:width", 40);
        info->AddInt32("attr:alignment", B_ALIGN_RIGHT);
        info->AddBool("attr:extra", true);
    }

    static BMessage DeclarationOf(const char* name) {
        BMessage info;
        AddDeclaration(&info, "Other", name);
        return info;
    }

    // GoogleTest makes a new fixture for each test, so no test sees the declarations another one
    // stored.
    quendal::testkit::ScratchHome home_;
};

void ExpectDateDeclarationAt(const BMessage& info, int32 index, const char* publicName,
                             const char* attr) {
    const char* text = nullptr;
    int32 number = -1;
    bool flag = false;
    // The lookups are ASSERTs because the variables are reused: after a failed one, the next check
    // would compare the value of an earlier field.
    ASSERT_EQ(info.FindString("attr:public_name", index, &text), B_OK);
    EXPECT_STREQ(text, publicName);
    ASSERT_EQ(info.FindString("attr:name", index, &text), B_OK);
    EXPECT_STREQ(text, attr);
    ASSERT_EQ(info.FindInt32("attr:type", index, &number), B_OK);
    EXPECT_EQ(type_code(number), B_STRING_TYPE);
    ASSERT_EQ(info.FindBool("attr:viewable", index, &flag), B_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(info.FindBool("attr:editable", index, &flag), B_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(info.FindInt32("attr:width", index, &number), B_OK);
    // Width and alignment are spelled out as numbers, so a change to the constants behind them
    // shows up here.
    EXPECT_EQ(number, 120);
    ASSERT_EQ(info.FindInt32("attr:alignment", index, &number), B_OK);
    EXPECT_EQ(number, 0);
    ASSERT_EQ(info.FindBool("attr:extra", index, &flag), B_OK);
    EXPECT_FALSE(flag);
}

void ExpectBirthdayDeclarationAt(const BMessage& info, int32 index) {
    // The attribute name is written out and not taken from kBirthdayAttr, so changing that
    // constant fails the test: files already written carry this name.
    ExpectDateDeclarationAt(info, index, "Birthday", "META:birthday");
}

TEST_F(PersonTypeTest, TypeNotInstalledGetsTheDeclarationOnceOnly) {
    EXPECT_EQ(Check(), std::string("     PERSON is not Installed \n") + kAdded);
    BMessage info = StoredInfo();
    ExpectBirthdayDeclarationAt(info, 0);
    EXPECT_FALSE(info.HasString("attr:name", 1));
    // The second run finds the name at index 0 and returns before it writes.
    EXPECT_EQ(Check(), kDeclared);
}

// The anniversary is declared as the birthday is, once, after what the type
// holds; information that cannot be read is not written over.
TEST_F(PersonTypeTest, AnniversaryIsDeclaredOnceBesideTheBirthday) {
    Check();
    ASSERT_EQ(DeclareAnniversary(), B_OK);
    // The repeated call must find its own declaration and return B_OK without adding another,
    // which the check at index 2 confirms.
    ASSERT_EQ(DeclareAnniversary(), B_OK);
    BMessage info = StoredInfo();
    ExpectBirthdayDeclarationAt(info, 0);
    ExpectDateDeclarationAt(info, 1, "Anniversary", "META:anniversary");
    EXPECT_FALSE(info.HasString("attr:name", 2));

    // This type lacks the anniversary, so the failed read is what must stop DeclareAnniversary:
    // going on with an empty message would write over META:name.
    Store(DeclarationOf("META:name"));
    quendal::platform::FaultSystem system = quendal::testkit::StartRecorder();
    quendal::platform::ScopedSystem scoped(system);
    system.FailEvery(quendal::platform::Call::kGetXattr, EIO);
    EXPECT_EQ(DeclareAnniversary(), -EIO);
    EXPECT_EQ(system.CountOf(quendal::platform::Call::kSetXattr), 0u);
}

TEST_F(PersonTypeTest, DeclarationAtALaterIndexIsLeftAsItIs) {
    BMessage info = DeclarationOf("META:name");
    // The birthday stands at index 1, so a search that looked at the first declaration alone would
    // append a second one.
    AddDeclaration(&info, "Born", "META:birthday");
    Store(info);
    EXPECT_EQ(Check(), kDeclared);
    BMessage stored = StoredInfo();
    const char* name = nullptr;
    ASSERT_EQ(stored.FindString("attr:public_name", 1, &name), B_OK);
    EXPECT_STREQ(name, "Born");
    EXPECT_FALSE(stored.HasString("attr:name", 2));
}

TEST_F(PersonTypeTest, NameDifferingInCaseGetsADeclarationAppended) {
    // Names are compared with case, so META:Birthday does not count as the birthday attribute. It
    // stays at index 0 and the new declaration follows at 1.
    Store(DeclarationOf("META:Birthday"));
    EXPECT_EQ(Check(), std::string("     PERSON is Installed \n") + kAdded);
    BMessage info = StoredInfo();
    const char* name = nullptr;
    ASSERT_EQ(info.FindString("attr:name", 0, &name), B_OK);
    EXPECT_STREQ(name, "META:Birthday");
    ExpectBirthdayDeclarationAt(info, 1);
}

TEST_F(PersonTypeTest, UnreadableInformationIsReportedAndNotOverwritten) {
    Store(DeclarationOf("META:name"));
    quendal::platform::FaultSystem system = quendal::testkit::StartRecorder();
    quendal::platform::ScopedSystem scoped(system);
    system.FailEvery(quendal::platform::Call::kGetXattr, EIO);
    std::string output = Check();
    // Looks for the second line alone; what the PERSON line says while reads fail is left open.
    EXPECT_NE(output.find("     PERSON-BIRTHDAY-ATTR is not readable (" +
                          std::string(status_text(-EIO)) + ")\n"),
              std::string::npos);
    EXPECT_EQ(system.CountOf(quendal::platform::Call::kSetXattr), 0u);
}

TEST_F(PersonTypeTest, FailedWriteIsNotReportedAsAdded) {
    Store(DeclarationOf("META:name"));
    quendal::platform::FaultSystem system = quendal::testkit::StartRecorder();
    quendal::platform::ScopedSystem scoped(system);
    // Reads still work, so the code gets as far as "missing" and fails in SetAttrInfo; the status
    // must then replace the "added" text.
    system.FailEvery(quendal::platform::Call::kSetXattr, ENOSPC);
    EXPECT_EQ(Check(),
              "     PERSON is Installed \n"
              "     PERSON-BIRTHDAY-ATTR is missing, add Birthday-Attribute:\n"
              "Birthday-Attribute NOT added: " +
                  std::string(status_text(-ENOSPC)) + "\n");
}

// The type's file is made and written by path: a link there would make its
// dangling target, or hand a file elsewhere to the type database.
TEST_F(PersonTypeTest, LinkInPlaceOfTheTypeFileIsNotFollowed) {
    // The file is named after the type with "~" in place of the slash. The link must sit at
    // exactly this path, or the write would never meet it.
    const std::filesystem::path typeFile =
        std::filesystem::path(home_.Path()) / ".local/share/quendal/mime/application~x-person";
    const std::filesystem::path target = std::filesystem::path(home_.Path()) / "target";
    // Nothing has been stored yet, so the folders are made by hand; create_symlink needs the
    // parent to exist.
    std::filesystem::create_directories(typeFile.parent_path());
    std::filesystem::create_symlink(target, typeFile);

    const std::string output = Check();
    EXPECT_NE(output.find("Birthday-Attribute NOT added: " + std::string(status_text(-ELOOP))),
              std::string::npos)
        << output;
    // A write through the link would have created the target, and one that replaced the link would
    // have left a plain file at typeFile.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink(typeFile));
}

}  // namespace
