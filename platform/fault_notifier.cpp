/*
 * Answers the notifier calls from memory. OpenSessionBus and Notify both pass through Intercept,
 * which numbers the call within its kind, asks the plan for an errno and logs the outcome; a call
 * that draws a fault returns before it touches openBuses_ or nextId_. Sent reads the same log
 * back.
 */
#include "platform/fault_notifier.h"

namespace quendal::platform {

void FaultNotifier::FailNthOf(Call call, size_t n, int error, Persist persist) {
    faults_.push_back({call, n, error, persist, false});
}

void FaultNotifier::FailEvery(Call call, int error) {
    faults_.push_back({call, 0, error, Persist::kFromThenOn, false});
}

std::vector<std::string> FaultNotifier::Sent() const {
    std::vector<std::string> sent;
    for (const CallRecord& record : log_) {
        if (record.call == Call::kNotify && !record.injected) {
            sent.push_back(record.subject);
        }
    }
    return sent;
}

int FaultNotifier::Intercept(Call call, const std::string& subject) {
    const size_t number = ++kindCounts_[size_t(call)];
    int error = 0;
    // The loop goes on after the first hit: a later one-time fault for the same call is spent too,
    // while the first one's errno is kept.
    for (Fault& fault : faults_) {
        const bool hit = !fault.spent && fault.call == call &&
                         (fault.n == 0 || number == fault.n ||
                          (fault.persist == Persist::kFromThenOn && number > fault.n));
        if (hit && fault.persist == Persist::kOnce) {
            fault.spent = true;
        }
        if (hit && error == 0) {
            error = fault.error;
        }
    }
    log_.push_back({call, subject, -error, error != 0, {}});
    return error;
}

Result<BusHandle> FaultNotifier::OpenSessionBus() {
    if (const int error = Intercept(Call::kBusOpen, ""); error != 0) {
        return Error::FromCall(Call::kBusOpen, error);
    }
    ++openBuses_;
    return BusHandle::FromToken(uintptr_t(openBuses_));
}

Result<uint32> FaultNotifier::Notify(BusHandle, const DesktopNote& note) {
    if (const int error = Intercept(Call::kNotify, note.summary); error != 0) {
        return Error::FromCall(Call::kNotify, error);
    }
    // A failed Notify uses up no id, so the notes sent are numbered 1, 2, 3 without gaps.
    return nextId_++;
}

void FaultNotifier::CloseBus(BusHandle) {
    --openBuses_;
}

}  // namespace quendal::platform
