// For tests: a FaultSystem that starts no program and keeps the argument
// list of every start it was asked for.
#pragma once

#include <string>
#include <vector>

#include "platform/fault_system.h"

namespace testing_support {

class SpawnRecorder : public platform::FaultSystem {
public:
    SpawnRecorder() { SetSpawnPassesThrough(false); }

    int Spawn(const char* file, const char* const* argv) override {
        std::vector<std::string>& arguments = starts.emplace_back();
        for (const char* const* argument = argv; *argument != nullptr; ++argument) {
            arguments.push_back(*argument);
        }
        return FaultSystem::Spawn(file, argv);
    }

    // argv of each start, argv[0] first.
    std::vector<std::vector<std::string>> starts;
};

}  // namespace testing_support
