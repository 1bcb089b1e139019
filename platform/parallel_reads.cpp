#include "platform/parallel_reads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/storage.h"
#include "platform/system.h"

namespace quendal::platform {

namespace {

// Threads beyond this gain nothing measurable even on a cold cache.
constexpr unsigned kMostWorkers = 16;
// Below this many entries starting threads costs more than they save (warm,
// measured: even at about 1,000, a fifth faster at 1,600).
constexpr size_t kFewestEntriesForThreads = 1000;
// Each thread beyond the first costs about as much to start as it saves on
// this many warm reads: at 1,000 entries 4 threads beat both 1 and 15 of them,
// at 10,000 8 threads or more are fastest.
constexpr size_t kEntriesPerWorker = 256;
// Entries a thread takes at a time: few enough to share a batch evenly,
// enough to keep the lock quiet.
constexpr size_t kEntriesPerTake = 32;
// A batch too small to give every thread a full take is shared in takes of
// at least this many entries.
constexpr size_t kFewestEntriesPerTake = 8;

std::atomic<unsigned> configuredWorkers{0};

// The processors this process may run on, not all the machine has: a run
// confined to a few of them gains nothing from more threads.
unsigned MachineWorkers() {
    const Result<unsigned> cpus = CurrentSystem().UsableCpus();
    return std::clamp(cpus.Ok() ? cpus.Value() : 1u, 1u, kMostWorkers);
}

}  // namespace

void SetReadWorkers(unsigned workers) {
    configuredWorkers = std::min(workers, kMostWorkers);
}

unsigned ReadWorkersFor(size_t entries) {
    if (entries < kFewestEntriesForThreads)
        return 1;
    unsigned workers = configuredWorkers != 0 ? configuredWorkers.load() : MachineWorkers();
    workers = std::min<size_t>(workers, entries / kEntriesPerWorker);
    return std::max(workers, 1u);
}

ParallelReads::ParallelReads(size_t textBytes) : textBytes_(textBytes), ownBuffer_(textBytes) {}

ParallelReads::~ParallelReads() {
    {
        std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

// A folder read block by block earns its threads as it proves large: the
// pool follows the entries read so far, this batch included. Once a folder
// has earned them, a small batch is shared too (the names of a block's kept
// people, the folder's last block): on a cold cache each of its reads waits
// for the disk, and waking a started thread costs far less than such a wait.
bool ParallelReads::Begin(std::span<EntryAttrs* const> entries,
                          std::span<const WantedAttr> wanted) {
    wanted = wanted.first(std::min(wanted.size(), kMostAttrsPerEntry));
    readSoFar_ += entries.size();
    const unsigned workers =
        std::min<size_t>(ReadWorkersFor(readSoFar_), entries.size() / kFewestEntriesPerTake);
    if (workers <= 1) {
        wanted_ = wanted;
        for (EntryAttrs* entry : entries) ReadEntry(entry, ownBuffer_.data());
        return false;
    }
    StartWorkers(workers - 1);
    {
        std::lock_guard<std::mutex> held(lock_);
        entries_ = entries;
        wanted_ = wanted;
        next_ = 0;
        take_ =
            std::clamp<size_t>(entries.size() / workers, kFewestEntriesPerTake, kEntriesPerTake);
        finished_ = 0;
        ++batch_;
    }
    wake_.notify_all();
    pending_ = true;
    return true;
}

// The calling thread reads its share as well.
void ParallelReads::Finish() {
    if (!pending_)
        return;
    pending_ = false;
    ReadShare(ownBuffer_.data());
    std::unique_lock<std::mutex> held(lock_);
    done_.wait(held, [this] { return finished_ == entries_.size(); });
    entries_ = {};
}

void ParallelReads::Read(std::span<EntryAttrs* const> entries, std::span<const WantedAttr> wanted) {
    Begin(entries, wanted);
    Finish();
}

// A thread the system refuses only leaves more of the work to the others and
// the calling thread. The buffers are made here: a thread that allocates
// gets an arena of the allocator's own, which costs memory for nothing.
void ParallelReads::StartWorkers(unsigned count) {
    try {
        while (workers_.size() < count) {
            char* buffer = buffers_.emplace_back(std::make_unique<char[]>(textBytes_)).get();
            workers_.emplace_back([this, buffer] { Work(buffer); });
        }
    } catch (const std::system_error&) {
    }
}

void ParallelReads::Work(char* buffer) {
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> held(lock_);
            wake_.wait(held, [&] { return stopping_ || batch_ != seen; });
            if (stopping_)
                return;
            seen = batch_;
        }
        ReadShare(buffer);
    }
}

void ParallelReads::ReadShare(char* buffer) {
    for (;;) {
        std::span<EntryAttrs* const> taken;
        {
            std::lock_guard<std::mutex> held(lock_);
            // A thread late for a batch may find it over and its slots gone.
            const size_t from = std::min(next_, entries_.size());
            next_ = std::min(entries_.size(), from + take_);
            taken = entries_.subspan(from, next_ - from);
        }
        if (taken.empty())
            return;
        for (EntryAttrs* entry : taken) ReadEntry(entry, buffer);
        std::lock_guard<std::mutex> held(lock_);
        finished_ += taken.size();
        if (finished_ == entries_.size())
            done_.notify_all();
    }
}

// wanted_ does not change while a batch is read, so the threads read it
// without the lock: the lock taken before the first entry orders it.
void ParallelReads::ReadEntry(EntryAttrs* entry, char* buffer) const {
    for (AttrValue& value : entry->values) {
        value.read = B_NO_INIT;
        value.text.clear();
    }
    for (size_t i = 0; i < wanted_.size(); ++i) {
        AttrValue& value = entry->values[i];
        value.read = read_attr_at(entry->path.c_str(), wanted_[i].name, buffer, textBytes_);
        const size_t bytes = size_t(std::clamp<ssize_t>(value.read, 0, ssize_t(textBytes_)));
        value.text.assign(buffer, strnlen(buffer, bytes));
        if (value.read < wanted_[i].enough)
            return;
    }
}

}  // namespace quendal::platform
