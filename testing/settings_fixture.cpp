/*
 * Gives each settings test a scratch home, and ways to plant attributes in its settings file and
 * read them back. The paths come from the home made in SetUp, so the helpers work only between
 * SetUp and TearDown. StoreDefaults makes the file by building and deleting a record; the other
 * helpers open it by its path on each call.
 */
#include "testing/settings_fixture.h"

#include <filesystem>

#include "platform/storage.h"
#include "prefs/prefs.h"

namespace quendal::testkit {

// A fresh home for each test, made in SetUp so that each test of a suite
// gets its own.
void SettingsTest::SetUp() {
    home_.emplace();
}

void SettingsTest::TearDown() {
    // Comes first, while the scratch home and its environment are still in place.
    ReleaseLeftoverPrefs();
    home_.reset();
}

std::string SettingsTest::FolderPath() const {
    return home_->ConfigPath() + "/_LP_x-vnd.Kelv";
}

std::string SettingsTest::SettingsPath() const {
    return FolderPath() + "/Quendal.Settings";
}

std::string SettingsTest::OpeningLines() const {
    return "NEW SINGLETON-Prefs\nPrefs: '" + SettingsPath() + "' \n";
}

void SettingsTest::StoreDefaults() {
    OutputOf([] { Prefs::getSTPrefs()->DeleteMe(); });
    ASSERT_TRUE(std::filesystem::exists(SettingsPath()));
}

void SettingsTest::StoreAttr(const char* key, type_code type, const std::string& bytes) {
    BNode node(SettingsPath().c_str());
    ASSERT_EQ(node.WriteAttr(key, type, 0, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

void SettingsTest::StoreInt(const char* key, int32 value) {
    StoreAttr(key, B_INT32_TYPE, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

std::string SettingsTest::StoredBytes(const char* key) {
    BNode node(SettingsPath().c_str());
    attr_info info{};
    EXPECT_EQ(node.GetAttrInfo(key, &info), B_OK) << key;
    std::string bytes(size_t(info.size), '\0');
    if (info.size > 0) {
        EXPECT_EQ(node.ReadAttr(key, info.type, 0, bytes.data(), bytes.size()), info.size) << key;
    }
    return bytes;
}

int32 SettingsTest::StoredInt(const char* key) {
    const std::string bytes = StoredBytes(key);
    int32 value = 0;
    EXPECT_EQ(bytes.size(), sizeof value) << key;
    // Copies at most the size of `value`: a shorter attribute leaves the rest zero and a longer
    // one is cut. The check above has failed the test in both cases.
    bytes.copy(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

type_code SettingsTest::StoredType(const char* key) {
    BNode node(SettingsPath().c_str());
    attr_info info{};
    EXPECT_EQ(node.GetAttrInfo(key, &info), B_OK) << key;
    return info.type;
}

bool SettingsTest::HasStored(const char* key) {
    BNode node(SettingsPath().c_str());
    attr_info info{};
    return node.GetAttrInfo(key, &info) == B_OK;
}

size_t OrdinalOfCallAbout(const platform::FaultSystem& recorded, platform::Call call,
                          const std::string& subject) {
    size_t ordinal = 0;
    for (const platform::CallRecord& record : recorded.Log()) {
        if (record.call != call) {
            continue;
        }
        ++ordinal;
        // A subject matches when it contains the text, so "/a" also finds "/ab". Calls of another
        // kind are not counted: with X "/c", Y "/a", X "/a" in the log, the ordinal of X about
        // "/a" is 2.
        if (record.subject.find(subject) != std::string::npos) {
            return ordinal;
        }
    }
    return 0;
}

}  // namespace quendal::testkit
