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
// of them. Like System's calls, each returns a Result, whose BusFailure
// holds an Error (an errno and the call's kind, Call::kBusOpen or
// Call::kNotify) and what the bus said; nothing throws.
#pragma once

#include <string>
#include <utility>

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

// Why a call of the notifier failed: the Error (an errno and the call's
// kind), and what the other side said, which the errno alone would hide:
// a D-Bus error's name and message when the bus or the service answered
// with one (sd-bus makes org.freedesktop.DBus.Error.Failed EACCES, which
// reads "Permission denied"), or for OpenSessionBus the words of a bus
// library that cannot be loaded or of an address that is not valid.
struct BusFailure {
    BusFailure(Error error, std::string name = {}, std::string message = {})
        : error(error), name(std::move(name)), message(std::move(message)) {}

    status_t Status() const { return error.Status(); }

    Error error;
    std::string name;     // empty when no D-Bus error came
    std::string message;  // empty when nothing more was said
};

// Every wait on the bus is bounded by this: the connection with the bus's
// greeting (sd-bus alone would wait 90 s for a bus that accepts and never
// speaks), and the answer to each note (25 s by sd-bus's default).
inline constexpr int kBusTimeoutSeconds = 10;

class Notifier {
public:
    virtual ~Notifier() = default;

    // Connects to the user's session bus: the address in
    // DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus, and waits at most
    // kBusTimeoutSeconds for the bus to take the connection. Fails when there
    // is no bus (ENOENT, ECONNREFUSED, ENOMEDIUM without either variable),
    // with EINVAL when DBUS_SESSION_BUS_ADDRESS names no bus this library can
    // reach, ETIMEDOUT when the bus did not answer in time, and ELIBACC when
    // the bus library cannot be loaded.
    virtual Result<BusHandle, BusFailure> OpenSessionBus() = 0;
    // Shows `note` through the notification service, waiting at most
    // kBusTimeoutSeconds for its answer; the id the service gave it.
    // EHOSTUNREACH or ENXIO when no service is there, ETIMEDOUT when it did
    // not answer in time, and the service's own D-Bus error when it refused.
    virtual Result<uint32, BusFailure> Notify(BusHandle bus, const DesktopNote& note) = 0;
    // Releases the connection without waiting: every note was answered, so
    // nothing is left to send.
    virtual void CloseBus(BusHandle bus) = 0;
};

// The Notifier the program uses: RealNotifier unless a test installed another.
Notifier& CurrentNotifier();

// Installs `notifier` (not owned) as the current one; null restores RealNotifier.
void SetNotifier(Notifier* notifier);

// The production implementation, on sd-bus.
Notifier& RealNotifier();

// A connection to the session bus for the notes of one scope, closed with it.
class SessionNotifications {
public:
    SessionNotifications() = default;
    ~SessionNotifications();
    SessionNotifications(const SessionNotifications&) = delete;
    SessionNotifications& operator=(const SessionNotifications&) = delete;

    // Connects once; later calls keep the connection.
    Result<void, BusFailure> Open();
    // Open first; sends one note on the connection.
    Result<uint32, BusFailure> Send(const DesktopNote& note);

private:
    BusHandle bus_;
};

}  // namespace quendal::platform
