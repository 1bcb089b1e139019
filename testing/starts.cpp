/*
 * Sets up a FaultSystem that only records program starts, and picks their argument lists out of
 * its log in the order the starts were made.
 */
#include "testing/starts.h"

namespace quendal::testkit {

platform::FaultSystem StartRecorder() {
    platform::FaultSystem system;
    system.SetSpawnPassesThrough(false);
    return system;
}

std::vector<std::vector<std::string>> StartsIn(const platform::FaultSystem& system) {
    std::vector<std::vector<std::string>> starts;
    for (const platform::CallRecord& record : system.Log()) {
        if (record.call == platform::Call::kSpawn)
            starts.push_back(record.argv);
    }
    return starts;
}

}  // namespace quendal::testkit
