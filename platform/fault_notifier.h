// A Notifier for tests: answers every call itself, without a bus, records
// it, and fails the calls its fault plan names.
//
// The plan fails the n-th call of one kind (Call::kBusOpen or Call::kNotify,
// counting from 1), once or from that call on, with a chosen errno, and with
// the D-Bus error a bus or service would say; or every call of a kind. A
// failed call is recorded too. The subject of a Notify is
// the note's summary; OpenSessionBus has none. CloseBus is only counted
// (OpenBuses) and cannot fail. Not thread-safe:
// the commands that notify run on one thread.
#pragma once

#include <string>
#include <vector>

#include "platform/fault_system.h"
#include "platform/notifier.h"

namespace quendal::platform {

class FaultNotifier : public Notifier {
public:
    void FailNthOf(Call call, size_t n, int error, Persist persist = Persist::kOnce,
                   std::string busError = {}, std::string message = {});
    void FailEvery(Call call, int error);

    const std::vector<CallRecord>& Log() const { return log_; }
    // The summaries of the notes that went out, in order.
    std::vector<std::string> Sent() const;
    // How many connections are open now.
    int OpenBuses() const { return openBuses_; }

    Result<BusHandle, BusFailure> OpenSessionBus() override;
    Result<uint32, BusFailure> Notify(BusHandle bus, const DesktopNote& note) override;
    void CloseBus(BusHandle bus) override;

private:
    struct Fault {
        Call call;
        size_t n;  // 0: every call of the kind
        int error;
        Persist persist;
        std::string busError;
        std::string message;
        bool spent;
    };

    // Records the call; the fault to fail it with, or null.
    const Fault* Intercept(Call call, const std::string& subject);
    static BusFailure FailureOf(Call call, const Fault& fault);

    std::vector<Fault> faults_;
    std::vector<CallRecord> log_;
    size_t kindCounts_[size_t(Call::kCount)] = {};
    int openBuses_ = 0;
    uint32 nextId_ = 1;
};

// Installs a Notifier for the life of a test scope.
class ScopedNotifier {
public:
    explicit ScopedNotifier(Notifier& notifier) { SetNotifier(&notifier); }
    ~ScopedNotifier() { SetNotifier(nullptr); }
    ScopedNotifier(const ScopedNotifier&) = delete;
    ScopedNotifier& operator=(const ScopedNotifier&) = delete;
};

}  // namespace quendal::platform
