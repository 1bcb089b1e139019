// The people tests call the commands one by one, not through RunPeople: the
// whole test program speaks as quendal-people, as the commands do when run.
#include <gtest/gtest.h>

#include <optional>

#include "diagnostics/diagnostics.h"
#include "people/common/usage.h"

namespace quendal {
namespace {

class PeopleProgram : public testing::Environment {
public:
    void SetUp() override { named_.emplace(kPeopleProgram); }
    void TearDown() override { named_.reset(); }

private:
    std::optional<ProgramNamed> named_;
};

[[maybe_unused]] testing::Environment* const kPeopleProgramEnvironment =
    testing::AddGlobalTestEnvironment(new PeopleProgram);

}  // namespace
}  // namespace quendal
