#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/environment.h"
#include "testing/scratch.h"

namespace {

using quendal::platform::Call;
using quendal::platform::SessionNotifications;

// The bus's absence shows at the connection, as the error of its kind;
// the bus itself, and a server on it, are the system test's (notify.sh).
TEST(NotifierTest, ABusThatIsNotThereFailsTheConnection) {
    quendal::testkit::ScratchFolder scratch;
    struct Case {
        std::optional<std::string> address;
        std::optional<std::string> runtime;
        int error;
    };
    const Case cases[] = {
        {"unix:path=" + scratch.Sub("bus"), std::nullopt, ENOENT},
        {std::nullopt, scratch.Path(), ENOENT},
        {std::nullopt, std::nullopt, ENOMEDIUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or(c.runtime.value_or("neither")));
        quendal::testkit::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        quendal::testkit::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        SessionNotifications bus;
        const quendal::platform::Result<void> opened = bus.Open();
        ASSERT_FALSE(opened.Ok());
        EXPECT_EQ(opened.GetError().Source(), Call::kBusOpen);
        EXPECT_EQ(opened.GetError().Code(), c.error);
        const auto sent = bus.Send({"quendal", "never sent", ""});
        ASSERT_FALSE(sent.Ok());
        EXPECT_EQ(sent.GetError(), quendal::platform::Error::FromCall(Call::kNotify, ENOTCONN));
    }
}

}  // namespace
