// A scratch home for settings tests: HOME and the XDG folders point into a
// fresh temporary folder for each test, so no test sees the user's files or
// another test's.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fault_system.h"
#include "platform/support_defs.h"
#include "testing/scratch.h"

namespace quendal::testkit {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string FolderPath() const;    // the settings sub-folder
    std::string SettingsPath() const;  // the settings file
    // What building the record prints before any file step of its own.
    std::string OpeningLines() const;

    // Builds and deletes a record without looking at its output, which leaves
    // a settings file holding the defaults.
    void StoreDefaults();

    void StoreAttr(const char* key, type_code type, const std::string& bytes);
    void StoreInt(const char* key, int32 value);
    // The attribute's bytes; fails the test when it is missing.
    std::string StoredBytes(const char* key);
    int32 StoredInt(const char* key);
    type_code StoredType(const char* key);
    bool HasStored(const char* key);

private:
    std::optional<ScratchHome> home_;
};

// Runs `work` and gives all it printed on standard output.
template <typename Work>
std::string OutputOf(Work work) {
    ::testing::internal::CaptureStdout();
    work();
    return ::testing::internal::GetCapturedStdout();
}

// The ordinal among the calls of `call`'s kind (1 = the first) of the first
// one about `subject`, as a recorded run made them; 0 when there was none.
// Lets a test fail exactly that call in a second run without knowing how
// many system calls the platform makes for each operation.
size_t OrdinalOfCallAbout(const platform::FaultSystem& recorded, platform::Call call,
                          const std::string& subject);

}  // namespace quendal::testkit
