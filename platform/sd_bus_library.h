// The functions of sd-bus that the notifier calls, taken from libsystemd
// when the first bus is opened.
//
// quendal-people is not linked against libsystemd: a linked libsystemd, and
// the six libraries it needs in turn (libcap, libgcrypt, libgpg-error,
// liblzma, libzstd, liblz4), would be loaded at every start, about a third
// of the start of a `list` or an `import` that never speak to the bus. Only
// `notify` does, so the library is loaded with dlopen when a note is about
// to be sent, by its soname, libsystemd.so.0: the name the run-time package
// installs and the one a link against it would have recorded (the bare
// libsystemd.so comes with the development package only). It stays loaded
// for the life of the process. Each entry has the type of its prototype in
// <systemd/sd-bus.h>, so that a call cannot drift from the header it was
// compiled against.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

#include "platform/system.h"

namespace quendal::platform {

inline constexpr char kSdBusLibrary[] = "libsystemd.so.0";

struct SdBus {
    decltype(&sd_bus_open_user) openUser;
    decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout;
    decltype(&sd_bus_process) process;
    decltype(&sd_bus_wait) wait;
    decltype(&sd_bus_is_ready) isReady;
    decltype(&sd_bus_call_method) callMethod;
    decltype(&sd_bus_message_read) messageRead;
    decltype(&sd_bus_message_unref) messageUnref;
    decltype(&sd_bus_error_free) errorFree;
    decltype(&sd_bus_close_unref) closeUnref;
};

// Loads `library` (kSdBusLibrary but in tests) and takes each function of
// SdBus from it, never unloading it; or why not: "<library> could not be
// loaded: " and the words of dlerror, which name the file or the symbol.
Result<SdBus, std::string> LoadSdBus(const char* library);

}  // namespace quendal::platform
