#include "scan/people_folder.h"

#include <gtest/gtest.h>

namespace quendal {
namespace {

// Every command says a failure of the people folder in these words, with
// "~/people" while no home is known.
TEST(PeopleFolderTest, FailureWordsNameTheFolderAndTheReason) {
    const BPath folder("/home/ann/people");
    EXPECT_EQ(PeopleFolderFailureText(FolderFailure::kOpen, folder, B_PERMISSION_DENIED),
              std::string("cannot open the people folder /home/ann/people: ") +
                  status_text(B_PERMISSION_DENIED));
    EXPECT_EQ(
        PeopleFolderFailureText(FolderFailure::kRead, folder, B_ERROR),
        std::string("cannot read the people folder /home/ann/people: ") + status_text(B_ERROR));
    EXPECT_EQ(PeopleFolderFailureText(FolderFailure::kLock, "/p", B_ERROR),
              std::string("cannot lock the people folder /p: ") + status_text(B_ERROR));
    EXPECT_EQ(PeopleFolderFailureText(FolderFailure::kMake, nullptr, B_ERROR),
              std::string("cannot make the people folder ~/people: ") + status_text(B_ERROR));
}

}  // namespace
}  // namespace quendal
