#include "platform/notifier.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>

namespace quendal::platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kObject[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
// The service picks how long a note stays.
constexpr int32_t kServerDefaultExpiry = -1;

sd_bus* BusOf(BusHandle bus) {
    return reinterpret_cast<sd_bus*>(bus.Token());
}

class SdBusNotifier : public Notifier {
public:
    Result<BusHandle> OpenSessionBus() override {
        sd_bus* bus = nullptr;
        if (const int opened = sd_bus_open_user(&bus); opened < 0) {
            return Error::FromCall(Call::kBusOpen, -opened);
        }
        // Without it a service that hangs would hold the call for 25 seconds.
        if (const int set = sd_bus_set_method_call_timeout(
                bus, uint64_t(kNotifyTimeoutSeconds) * kMicrosecondsPerSecond);
            set < 0) {
            sd_bus_flush_close_unref(bus);
            return Error::FromCall(Call::kBusOpen, -set);
        }
        return BusHandle::FromToken(reinterpret_cast<uintptr_t>(bus));
    }

    Result<uint32> Notify(BusHandle bus, const DesktopNote& note) override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // Notify(app_name s, replaces_id u, app_icon s, summary s, body s,
        // actions as, hints a{sv}, expire_timeout i): no actions, no hints.
        const int called = sd_bus_call_method(BusOf(bus), kService, kObject, kInterface, "Notify",
                                              &error, &reply, "susssasa{sv}i", note.app.c_str(),
                                              uint32_t{0}, "", note.summary.c_str(),
                                              note.body.c_str(), 0u, 0u, kServerDefaultExpiry);
        sd_bus_error_free(&error);
        if (called < 0) {
            return Error::FromCall(Call::kNotify, -called);
        }
        uint32_t id = 0;
        const int read = sd_bus_message_read(reply, "u", &id);
        sd_bus_message_unref(reply);
        if (read < 0) {
            return Error::FromCall(Call::kNotify, -read);
        }
        return uint32(id);
    }

    void CloseBus(BusHandle bus) override { sd_bus_flush_close_unref(BusOf(bus)); }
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

Result<void> SessionNotifications::Open() {
    if (bus_.IsOpen()) {
        return {};
    }
    Result<BusHandle> bus = CurrentNotifier().OpenSessionBus();
    if (!bus.Ok()) {
        return bus.GetError();
    }
    bus_ = bus.Value();
    return {};
}

Result<uint32> SessionNotifications::Send(const DesktopNote& note) {
    if (!bus_.IsOpen()) {
        return Error::FromCall(Call::kNotify, ENOTCONN);
    }
    return CurrentNotifier().Notify(bus_, note);
}

}  // namespace quendal::platform
