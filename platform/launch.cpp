#include "platform/launch.h"

#include <cstring>
#include <vector>

#include "platform/system.h"

const char kTrackerPath[] = "/boot/system/Tracker";
// Linux has no Tracker; the desktop's own opener plays its part.
const char kOpenerProgram[] = "xdg-open";

namespace {

constexpr const char* kSessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY"};

bool IsSetOrUnknown(const char* variable) {
    const auto value = quendal::platform::CurrentSystem().GetEnv(variable);
    return !value.Ok() || (value.Value() && !value.Value()->empty());
}

}  // namespace

bool HasDesktopSession() {
    for (const char* variable : kSessionVariables) {
        if (IsSetOrUnknown(variable))
            return true;
    }
    return false;
}

status_t launch_detached(int argc, const char* const* argv) {
    if (argc < 1 || argv == nullptr)
        return B_BAD_VALUE;
    std::vector<const char*> arguments(argv, argv + argc);
    for (const char* argument : arguments) {
        if (argument == nullptr)
            return B_BAD_VALUE;
    }
    arguments.push_back(nullptr);
    if (std::strcmp(argv[0], kTrackerPath) == 0)
        arguments[0] = kOpenerProgram;
    // The child is never waited for: the program ends right after starting
    // it, and the child is then handed to init.
    return quendal::platform::CurrentSystem().Spawn(arguments[0], arguments.data()).Status();
}
