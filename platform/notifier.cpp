#include "platform/notifier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/sd_bus_library.h"

namespace quendal::platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kObject[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
// The service picks how long a note stays.
constexpr int32_t kServerDefaultExpiry = -1;

// Loaded by the first OpenSessionBus (or the first question why it failed),
// then kept.
const Result<SdBus, std::string>& SdBusLibrary() {
    static const Result<SdBus, std::string> library = LoadSdBus(kSdBusLibrary);
    return library;
}

// Only for a bus OpenSessionBus gave, which it gives once the library is loaded.
const SdBus& Sd() {
    return SdBusLibrary().Value();
}

sd_bus* BusOf(BusHandle bus) {
    return reinterpret_cast<sd_bus*>(bus.Token());
}

// What a failed call of sd-bus said: its errno, and the D-Bus error's name
// and message when one came.
BusFailure FailureOf(Call call, int negative, const sd_bus_error& error) {
    return BusFailure(Error::FromCall(call, -negative), error.name != nullptr ? error.name : "",
                      error.message != nullptr ? error.message : "");
}

// sd-bus skips an address of a transport it does not know, and then says
// ECONNREFUSED as for a bus that is there and refuses; these are the ones
// it connects by.
bool NamesReachableTransport(std::string_view address) {
    constexpr std::string_view kTransports[] = {"unix:", "tcp:", "unixexec:", "x-machine-unix:"};
    for (size_t start = 0; start <= address.size();) {
        const size_t end = std::min(address.find(';', start), address.size());
        const std::string_view entry = address.substr(start, end - start);
        for (const std::string_view transport : kTransports) {
            if (entry.starts_with(transport)) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// Why a connection failed, said as the address's fault when it is one.
BusFailure OpenFailure(int negative) {
    const Error error = Error::FromCall(Call::kBusOpen, -negative);
    if (negative != -EINVAL && negative != -ECONNREFUSED) {
        return error;
    }
    const Result<std::optional<std::string>> address =
        CurrentSystem().GetEnv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.Ok() || !address.Value() ||
        (negative == -ECONNREFUSED && NamesReachableTransport(*address.Value()))) {
        return error;
    }
    return BusFailure(Error::FromCall(Call::kBusOpen, EINVAL), "",
                      "the session bus address '" + *address.Value() + "' is not valid");
}

// Drives the connection until the bus has taken it (its greeting and the
// answer to Hello), at most kBusTimeoutSeconds; sd-bus's own wait for a
// bus that accepts and never speaks is 90 s, and no call of it takes a
// shorter one.
int AwaitReady(sd_bus* bus) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kBusTimeoutSeconds);
    for (;;) {
        const int processed = Sd().process(bus, nullptr);
        if (processed < 0) {
            return processed;
        }
        if (const int ready = Sd().isReady(bus); ready != 0) {
            return std::min(ready, 0);
        }
        if (processed > 0) {
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return -ETIMEDOUT;
        }
        if (const int waited = Sd().wait(bus, uint64_t(left.count())); waited < 0) {
            return waited;
        }
    }
}

class SdBusNotifier : public Notifier {
public:
    Result<BusHandle, BusFailure> OpenSessionBus() override {
        if (!SdBusLibrary().Ok()) {
            return BusFailure(Error::FromCall(Call::kBusOpen, ELIBACC), "",
                              SdBusLibrary().GetError());
        }
        sd_bus* bus = nullptr;
        if (const int opened = Sd().openUser(&bus); opened < 0) {
            return OpenFailure(opened);
        }
        int started =
            Sd().setMethodCallTimeout(bus, uint64_t(kBusTimeoutSeconds) * kMicrosecondsPerSecond);
        if (started >= 0) {
            started = AwaitReady(bus);
        }
        if (started < 0) {
            Sd().closeUnref(bus);
            return OpenFailure(started);
        }
        return BusHandle::FromToken(reinterpret_cast<uintptr_t>(bus));
    }

    Result<uint32, BusFailure> Notify(BusHandle bus, const DesktopNote& note) override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // Notify(app_name s, replaces_id u, app_icon s, summary s, body s,
        // actions as, hints a{sv}, expire_timeout i): no actions, no hints.
        const int called =
            Sd().callMethod(BusOf(bus), kService, kObject, kInterface, "Notify", &error, &reply,
                            "susssasa{sv}i", note.app.c_str(), uint32_t{0}, "",
                            note.summary.c_str(), note.body.c_str(), 0u, 0u, kServerDefaultExpiry);
        if (called < 0) {
            BusFailure failure = FailureOf(Call::kNotify, called, error);
            Sd().errorFree(&error);
            return failure;
        }
        Sd().errorFree(&error);
        uint32_t id = 0;
        const int read = Sd().messageRead(reply, "u", &id);
        Sd().messageUnref(reply);
        if (read < 0) {
            return BusFailure(Error::FromCall(Call::kNotify, -read));
        }
        return uint32(id);
    }

    void CloseBus(BusHandle bus) override { Sd().closeUnref(BusOf(bus)); }
};

Notifier* installed = nullptr;

}  // namespace

Notifier& CurrentNotifier() {
    return installed != nullptr ? *installed : RealNotifier();
}

void SetNotifier(Notifier* notifier) {
    installed = notifier;
}

Notifier& RealNotifier() {
    static SdBusNotifier notifier;
    return notifier;
}

SessionNotifications::~SessionNotifications() {
    if (bus_.IsOpen()) {
        CurrentNotifier().CloseBus(bus_);
    }
}

Result<void, BusFailure> SessionNotifications::Open() {
    if (bus_.IsOpen()) {
        return {};
    }
    Result<BusHandle, BusFailure> bus = CurrentNotifier().OpenSessionBus();
    QUENDAL_TRY(bus);
    bus_ = bus.Value();
    return {};
}

Result<uint32, BusFailure> SessionNotifications::Send(const DesktopNote& note) {
    if (!bus_.IsOpen()) {
        return BusFailure(Error::FromCall(Call::kNotify, ENOTCONN));
    }
    return CurrentNotifier().Notify(bus_, note);
}

}  // namespace quendal::platform
