// The seam between the program and the desktop's notification service.
//
// Notifications go to the freedesktop notification service
// (org.freedesktop.Notifications) on the user's session bus, through sd-bus
// of libsystemd: a small C library that is on every systemd desktop already
// and is the bus library systemd's own tools use, so that the program asks
// the bus itself instead of starting a command and reading its words back.
// The library is loaded when the first bus is opened, not at the program's
// start (sd_bus_library.h says why).
// RealNotifier is the only production implementation; tests install a
// FaultNotifier (fault_notifier.h) that records each call and can fail any
// of them. Like System's calls, each returns a Result whose Error holds an
// errno and the call's kind (Call::kBusOpen, Call::kNotify); nothing throws.
#pragma once

#include <string>

#include "platform/support_defs.h"
#include "platform/system.h"

namespace quendal::platform {

// One notification as the user sees it: the program it comes from, a
// one-line summary and a body that may be empty, all valid UTF-8 (the bus
// refuses anything else with EINVAL).
struct DesktopNote {
    std::string app;
    std::string summary;
    std::string body;
};

using BusHandle = Handle<struct BusTag>;

class Notifier {
public:
    virtual ~Notifier() = default;

    // Connects to the user's session bus: the address in
    // DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus. Fails when there
    // is no bus (ENOENT, ECONNREFUSED, ENOMEDIUM without either variable),
    // and with ELIBACC when the bus library cannot be loaded.
    virtual Result<BusHandle> OpenSessionBus() = 0;
    // Shows `note` through the notification service, waiting at most
    // kNotifyTimeoutSeconds for its answer; the id the service gave it.
    // EHOSTUNREACH or ENXIO when no service is there, ETIMEDOUT when it did
    // not answer in time.
    virtual Result<uint32> Notify(BusHandle bus, const DesktopNote& note) = 0;
    // Sends what is still queued, then releases the connection.
    virtual void CloseBus(BusHandle bus) = 0;
};

inline constexpr int kNotifyTimeoutSeconds = 10;

// The Notifier the program uses: RealNotifier unless a test installed another.
Notifier& CurrentNotifier();

// Installs `notifier` (not owned) as the current one; null restores RealNotifier.
void SetNotifier(Notifier* notifier);

// The production implementation, on sd-bus.
Notifier& RealNotifier();

// Why RealNotifier cannot load its bus library, for an OpenSessionBus that
// failed with ELIBACC: the library's name and the loader's words; empty when
// it can (then the failure was another Notifier's).
std::string BusLibraryFailure();

// A connection to the session bus for the notes of one scope, closed with it.
class SessionNotifications {
public:
    SessionNotifications() = default;
    ~SessionNotifications();
    SessionNotifications(const SessionNotifications&) = delete;
    SessionNotifications& operator=(const SessionNotifications&) = delete;

    // Connects once; later calls keep the connection.
    Result<void> Open();
    // Open first; sends one note on the connection.
    Result<uint32> Send(const DesktopNote& note);

private:
    BusHandle bus_;
};

}  // namespace quendal::platform
