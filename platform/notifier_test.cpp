#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sd_bus_library.h"
#include "testing/environment.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::platform::Error;
using quendal::platform::LoadSdBus;
using quendal::platform::SessionNotifications;

// The bus's absence shows at the connection, as the error of its kind; an
// address that names no bus says so, where sd-bus alone says "Connection
// refused" or "Invalid argument"; the bus itself, and a server on it, are
// the system test's (notify.sh).
TEST(NotifierTest, ABusThatIsNotThereFailsTheConnection) {
    quendal::testkit::ScratchFolder scratch;
    struct Case {
        std::optional<std::string> address;
        std::optional<std::string> runtime;
        int error;
        std::string message;
    };
    const auto invalid = [](const std::string& address) {
        return "the session bus address '" + address + "' is not valid";
    };
    const Case cases[] = {
        {"unix:path=" + scratch.Sub("bus"), std::nullopt, ENOENT, ""},
        {std::nullopt, scratch.Path(), ENOENT, ""},
        {std::nullopt, std::nullopt, ENOMEDIUM, ""},
        // A folder where the socket should be: a real refusal.
        {"unix:path=" + scratch.Path(), std::nullopt, ECONNREFUSED, ""},
        {"garbage", std::nullopt, EINVAL, invalid("garbage")},
        {"", std::nullopt, EINVAL, invalid("")},
        {"unix:pth=/x", std::nullopt, EINVAL, invalid("unix:pth=/x")},
        {"carrier:pigeon=1;no-colon", std::nullopt, EINVAL, invalid("carrier:pigeon=1;no-colon")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or(c.runtime.value_or("neither")));
        quendal::testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        quendal::testkit::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        SessionNotifications bus;
        const auto opened = bus.Open();
        ASSERT_FALSE(opened.Ok());
        EXPECT_EQ(opened.GetError().error, Error::FromCall(Call::kBusOpen, c.error));
        EXPECT_EQ(opened.GetError().name, "");
        EXPECT_EQ(opened.GetError().message, c.message);
        const auto sent = bus.Send({"quendal", "never sent", ""});
        ASSERT_FALSE(sent.Ok());
        EXPECT_EQ(sent.GetError().error, Error::FromCall(Call::kNotify, ENOTCONN));
    }
}

// The bus library is found by its soname with every function the notifier
// calls; a library that is missing, or is not libsystemd, is refused with
// the loader's words instead of a crash at the first call.
TEST(NotifierTest, TheBusLibraryLoadsWholeOrSaysWhyNot) {
    const auto loaded = LoadSdBus(quendal::platform::kSdBusLibrary);
    ASSERT_TRUE(loaded.Ok()) << loaded.GetError();
    EXPECT_NE(loaded.Value().closeUnref, nullptr);

    const struct {
        const char* library;
        const char* why;
    } refused[] = {
        {"libquendal-absent.so.0", "libquendal-absent.so.0: cannot open shared object file"},
        {"libm.so.6", "undefined symbol: sd_bus_open_user"},
    };
    for (const auto& c : refused) {
        const auto failed = LoadSdBus(c.library);
        ASSERT_FALSE(failed.Ok());
        EXPECT_TRUE(
            failed.GetError().starts_with(std::string(c.library) + " could not be loaded: "))
            << failed.GetError();
        EXPECT_NE(failed.GetError().find(c.why), std::string::npos) << failed.GetError();
    }
}

}  // namespace
