// Program starts as a test sees them: the FaultSystem's log keeps the
// argument list of every start.
#pragma once

#include <string>
#include <vector>

#include "platform/fault_system.h"

namespace quendal::testkit {

// A FaultSystem that records each program start and makes none.
platform::FaultSystem StartRecorder();

// The argument list of each start `system` recorded, argv[0] first.
std::vector<std::vector<std::string>> StartsIn(const platform::FaultSystem& system);

}  // namespace quendal::testkit
