#include "platform/notifier.h"

#include <cerrno>
#include <cstdint>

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

class SdBusNotifier : public Notifier {
public:
    Result<BusHandle> OpenSessionBus() override {
        if (!SdBusLibrary().Ok()) {
            return Error::FromCall(Call::kBusOpen, ELIBACC);
        }
        sd_bus* bus = nullptr;
        if (const int opened = Sd().openUser(&bus); opened < 0) {
            return Error::FromCall(Call::kBusOpen, -opened);
        }
        // Without it a service that hangs would hold the call for 25 seconds.
        if (const int set = Sd().setMethodCallTimeout(
                bus, uint64_t(kNotifyTimeoutSeconds) * kMicrosecondsPerSecond);
            set < 0) {
            Sd().flushCloseUnref(bus);
            return Error::FromCall(Call::kBusOpen, -set);
        }
        return BusHandle::FromToken(reinterpret_cast<uintptr_t>(bus));
    }

    Result<uint32> Notify(BusHandle bus, const DesktopNote& note) override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // Notify(app_name s, replaces_id u, app_icon s, summary s, body s,
        // actions as, hints a{sv}, expire_timeout i): no actions, no hints.
        const int called =
            Sd().callMethod(BusOf(bus), kService, kObject, kInterface, "Notify", &error, &reply,
                            "susssasa{sv}i", note.app.c_str(), uint32_t{0}, "",
                            note.summary.c_str(), note.body.c_str(), 0u, 0u, kServerDefaultExpiry);
        Sd().errorFree(&error);
        if (called < 0) {
            return Error::FromCall(Call::kNotify, -called);
        }
        uint32_t id = 0;
        const int read = Sd().messageRead(reply, "u", &id);
        Sd().messageUnref(reply);
        if (read < 0) {
            return Error::FromCall(Call::kNotify, -read);
        }
        return uint32(id);
    }

    void CloseBus(BusHandle bus) override { Sd().flushCloseUnref(BusOf(bus)); }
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

std::string BusLibraryFailure() {
    return SdBusLibrary().Ok() ? "" : SdBusLibrary().GetError();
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
