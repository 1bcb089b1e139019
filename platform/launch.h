// Starting another program.
#pragma once

#include "platform/support_defs.h"

// The path under which the desktop's file manager is known to the program.
// On Linux, launching it starts `xdg-open`, found on PATH, in its place.
extern const char kTrackerPath[];
// The program started in the file manager's place.
extern const char kOpenerProgram[];

// Whether there is a desktop session for the opener to show a file in: on
// Linux, DISPLAY or WAYLAND_DISPLAY is set and not empty. A lookup that
// fails counts as a session, so that nothing is claimed on a guess.
bool HasDesktopSession();

// Starts `argv[0]` with the arguments argv[1] .. argv[argc - 1], handed over
// as they are (no shell sees them), and returns without waiting for it.
status_t launch_detached(int argc, const char* const* argv);
