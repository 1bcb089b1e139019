/*
 * Turns refused arguments into a message on the given stream and an exit code.
 */
#include "people/usage.h"

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"

namespace quendal {

int UsageError(std::ostream& err, const WrongArguments& wrong) {
    Say(err) << wrong.why << "\n(see quendal-people --help)\n";
    return kUsage;
}

}  // namespace quendal
