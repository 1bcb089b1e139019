/*
 * Opens the sd-bus library at run time and fills a table of pointers to its functions. LoadSdBus
 * opens the library and hands it to TakeAll, which looks up one symbol after another and stops at
 * the first that fails. Success leaves the library open, since the pointers lead into it; failure
 * closes it again and returns the reason as text.
 */
#include "platform/sd_bus_library.h"

#include <dlfcn.h>

namespace quendal::platform {

namespace {

// Takes the function `name` from `library` into `entry`; false when it is
// not there, dlerror then saying why.
template <typename Function>
bool Take(void* library, const char* name, Function* entry) {
    // Clears any error left by an earlier call, so that what dlerror gives after a failed look-up
    // belongs to this one.
    dlerror();
    *entry = reinterpret_cast<Function>(dlsym(library, name));
    return *entry != nullptr;
}

bool TakeAll(void* library, SdBus* bus) {
    return Take(library, "sd_bus_open_user", &bus->openUser) &&
           Take(library, "sd_bus_set_method_call_timeout", &bus->setMethodCallTimeout) &&
           Take(library, "sd_bus_process", &bus->process) &&
           Take(library, "sd_bus_wait", &bus->wait) &&
           Take(library, "sd_bus_is_ready", &bus->isReady) &&
           Take(library, "sd_bus_call_method", &bus->callMethod) &&
           Take(library, "sd_bus_message_read", &bus->messageRead) &&
           Take(library, "sd_bus_message_unref", &bus->messageUnref) &&
           Take(library, "sd_bus_error_free", &bus->errorFree) &&
           Take(library, "sd_bus_close_unref", &bus->closeUnref);
}

}  // namespace

Result<SdBus, std::string> LoadSdBus(const char* library) {
    const std::string failed = std::string(library) + " could not be loaded: ";
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return failed + dlerror();
    }
    SdBus bus{};
    if (!TakeAll(handle, &bus)) {
        // A symbol found with the value null leaves dlerror empty.
        const char* why = dlerror();
        // Copied before dlclose, which may replace the text dlerror returned.
        const std::string failure =
            failed + (why != nullptr ? why : "a function of sd-bus is null");
        dlclose(handle);
        return failure;
    }
    return bus;
}

}  // namespace quendal::platform
