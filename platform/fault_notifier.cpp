/*
 * Answers the notification calls from memory, so that tests can see what would be sent and make
 * chosen calls fail. Opening a bus and sending a note both go through Intercept, which numbers the
 * call within its kind, looks it up in the fault plan and logs it. Only a call that no fault hits
 * changes the count of open buses or uses up a note id.
 */
#include "platform/fault_notifier.h"

#include <utility>

namespace quendal::platform {

void FaultNotifier::FailNthOf(Call call, size_t n, int error, Persist persist, std::string busError,
                              std::string message) {
    faults_.push_back({call, n, error, persist, std::move(busError), std::move(message), false});
}

void FaultNotifier::FailEvery(Call call, int error) {
    // An n of 0 matches whatever number a call has.
    FailNthOf(call, 0, error, Persist::kFromThenOn);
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

// The pointer given leads into faults_, so it holds only until the plan is next added to.
const FaultNotifier::Fault* FaultNotifier::Intercept(Call call, const std::string& subject) {
    const size_t number = ++kindCounts_[size_t(call)];
    const Fault* failed = nullptr;
    // The loop does not stop at the first hit. With two one-time faults both set for call 2, the
    // first planned is the one reported, but both are spent.
    for (Fault& fault : faults_) {
        const bool hit = !fault.spent && fault.call == call &&
                         (fault.n == 0 || number == fault.n ||
                          (fault.persist == Persist::kFromThenOn && number > fault.n));
        if (hit && fault.persist == Persist::kOnce) {
            fault.spent = true;
        }
        if (hit && failed == nullptr) {
            failed = &fault;
        }
    }
    const int error = failed != nullptr ? failed->error : 0;
    log_.push_back({call, subject, -error, error != 0, {}});
    return failed;
}

BusFailure FaultNotifier::FailureOf(Call call, const Fault& fault) {
    return BusFailure(Error::FromCall(call, fault.error), fault.busError, fault.message);
}

Result<BusHandle, BusFailure> FaultNotifier::OpenSessionBus() {
    if (const Fault* fault = Intercept(Call::kBusOpen, ""); fault != nullptr) {
        return FailureOf(Call::kBusOpen, *fault);
    }
    // Counted only on success, so a failed open needs no matching CloseBus.
    ++openBuses_;
    return BusHandle::FromToken(uintptr_t(openBuses_));
}

Result<uint32, BusFailure> FaultNotifier::Notify(BusHandle, const DesktopNote& note) {
    if (const Fault* fault = Intercept(Call::kNotify, note.summary); fault != nullptr) {
        return FailureOf(Call::kNotify, *fault);
    }
    // Ids run 1, 2, 3 over the notes that succeed; a failed one leaves no gap.
    return nextId_++;
}

void FaultNotifier::CloseBus(BusHandle) {
    --openBuses_;
}

}  // namespace quendal::platform
