#include "platform/parallel_reads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/storage.h"
#include "platform/system.h"

namespace quendal::platform {

namespace {

// Reads that wait for the disk gain from many more threads than processors,
// whatever their number: each thread mostly sleeps (cold, 10,000 entries, 2
// processors: up to 4 threads 167 ms, up to 48 of them 144 ms, the floor's
// best of 16 to 48 threads 140 ms).
constexpr unsigned kMostWorkers = 48;
// Reads served from memory keep a thread busy, and beyond this many busy
// threads they slow each other down (warm, 100,000 entries, 15 processors,
// medians of 11 runs of the list: 8 threads 96 ms, 12 of them 80 ms, 16 of
// them 87 ms).
constexpr unsigned kMostBusyWorkers = 12;
// The walking thread spends most of its time in the kernel listing the
// folder, and the calling thread is one of the workers, so reads from memory
// gain from two threads more than processors: as many readers as the
// fastest floor's, beside the walk (warm, 2 processors, medians: 10,000
// entries with 2 workers 53 ms, 3 of them 39 ms; then 3 against 4: 21.7 and
// 21.0 ms at 10,000, 209 and 206 ms at 100,000, 3.27 and 3.24 ms at 1,000,
// the floor's best 19.6, 195 and 3.15 ms). A single processor reads best in
// a plain loop.
constexpr unsigned kBusyWorkersBeyondCpus = 2;
// Entries left untaken when the next batch comes, about four batches of a
// walk: the walk is outrunning the threads.
constexpr size_t kBacklogForMoreWorkers = 1024;
// An entry's reads take a few microseconds from memory and far longer from
// the disk; past this, on average, they are taken to wait for the disk.
constexpr std::chrono::microseconds kWaitingEntry{20};
// Below this many entries starting threads costs more than they save (warm,
// measured: 300 entries about even, 600 a fifth faster).
constexpr size_t kFewestEntriesForThreads = 256;
// Each thread beyond the first costs about as much to start as it saves on
// this many warm reads.
constexpr size_t kEntriesPerWorker = 64;
// Entries a thread takes at a time: few enough to share a batch evenly,
// enough that the counter they are taken by is seldom contended.
constexpr size_t kEntriesPerTake = 32;
// A batch too small to give every thread a full take is shared in takes of
// at least this many entries.
constexpr size_t kFewestEntriesPerTake = 8;

// A reading thread's stack. It is the pool's own, because the C library
// hands the pages of a stack it made back to the system as its thread ends,
// which makes the kernel stop every other thread of the process to forget
// them (warm, 1,000 entries: 1 ms of a 7 ms run). The thread's static
// thread-local blocks live in it too, and a sanitizer's take nearly 1 MiB.
// Only the pages touched cost memory, as long as the stack is smaller than
// a huge page: a huge page would be cleared whole on the first touch.
constexpr size_t kStackBytes = 1536 * 1024;
constexpr size_t kStackAlign = 4096;

struct Freed {
    void operator()(char* bytes) const { std::free(bytes); }
};

std::atomic<unsigned> configuredWorkers{0};

// The processors this process may run on, not all the machine has: a run
// confined to a few of them gains nothing from more threads.
unsigned UsableCpus() {
    const Result<unsigned> cpus = CurrentSystem().UsableCpus();
    return cpus.Ok() ? std::max(cpus.Value(), 1u) : 1u;
}

// The threads a read starts with, and those it may grow to while the
// disk keeps its reads waiting; a number set holds for both.
struct WorkerBounds {
    unsigned busy;
    unsigned waiting;
};

WorkerBounds BoundsOfWorkers() {
    if (configuredWorkers != 0)
        return {configuredWorkers, configuredWorkers};
    const unsigned cpus = UsableCpus();
    const unsigned busy = cpus == 1 ? 1 : std::min(cpus + kBusyWorkersBeyondCpus, kMostBusyWorkers);
    return {busy, kMostWorkers};
}

ReadPlan Bounded(ReadPlan plan) {
    plan.first = plan.first.first(std::min(plan.first.size(), kMostAttrsPerEntry));
    plan.further =
        plan.further.first(std::min(plan.further.size(), kMostAttrsPerEntry - plan.first.size()));
    return plan;
}

}  // namespace

// What threads wait for, told without a lock: a waiter notes the count,
// looks for what it waits for, and sleeps only while the count stands, so a
// change made after the look always wakes it. Telling costs no system call
// while nobody sleeps.
class Signal {
public:
    uint32_t Seen() const { return count_.load(); }

    void Wait(uint32_t seen) {
        sleepers_.fetch_add(1);
        count_.wait(seen);
        sleepers_.fetch_sub(1);
    }

    // Wakes one sleeper, or all of them.
    void Wake(bool all) {
        count_.fetch_add(1);
        if (sleepers_.load() == 0)
            return;
        if (all)
            count_.notify_all();
        else
            count_.notify_one();
    }

private:
    std::atomic<uint32_t> count_{0};
    std::atomic<uint32_t> sleepers_{0};
};

// One read's threads, and the entries handed over to them in one ring of
// slots numbered through the whole read. The threads take runs of entries
// by moving one counter and tell each batch's end through its own counter:
// no lock is taken, so the walking thread, which gives the folder's names
// as fast as the kernel lists them, never waits for a reading thread to let
// go of one (a pool behind one lock, warm, 100,000 entries: 8 threads 91 ms
// of walk, 15 threads 122 ms, as the threads queued for it).
class ReadPool {
public:
    // Entries handed over and not yet returned, at most: the ring's size.
    static constexpr size_t kRingEntries = 4096;

    // What the reading threads learn of a batch: when the last of its
    // entries is read.
    struct BatchEnd {
        std::atomic<size_t> read{0};
        size_t size = 0;
    };

    explicit ReadPool(const ParallelReads* owner)
        : owner_(owner), ring_(std::make_unique<Slot[]>(kRingEntries)) {}
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    ~ReadPool() {
        Close();
        for (const std::unique_ptr<ReadThread>& thread : threads_)
            pthread_join(thread->id, nullptr);
    }

    // No batch comes after those handed over: each thread ends as soon as
    // none is left for it to take.
    void Close() {
        closed_.store(true);
        work_.Wake(true);
    }
    bool Closed() const { return closed_.load(std::memory_order_relaxed); }

    // Lets `count` threads read the owner's batches, starting those missing.
    // A thread the system refuses only leaves more of the work to the others
    // and the calling thread.
    void UseWorkers(unsigned count) {
        while (threads_.size() < count && Start()) {
        }
    }

    // Whether `entries` more fit beside those not yet returned.
    bool HasRoom(size_t entries) const {
        return published_.load(std::memory_order_relaxed) - firstUnreturned_ + entries <=
               kRingEntries;
    }

    // Whether entries pile up untaken while the reads wait for the disk:
    // more threads than processors then gain, where reads from memory would
    // only slow each other down.
    bool ReadsWaitForTheDisk() const {
        const uint64_t untaken =
            published_.load(std::memory_order_relaxed) - taken_.load(std::memory_order_relaxed);
        const uint64_t timed = entriesTimed_.load(std::memory_order_relaxed);
        return untaken >= kBacklogForMoreWorkers && timed > 0 &&
               std::chrono::nanoseconds(readNanos_.load(std::memory_order_relaxed)) >
                   kWaitingEntry * timed;
    }

    // Hands over a batch read on the caller's thread: it comes back in its
    // turn among the others.
    void AddReadHere(std::span<EntryAttrs* const> entries) {
        batches_.emplace_back().entries = entries;
    }

    // Hands the batch to the threads, `take` entries at a time.
    void AddThreaded(std::span<EntryAttrs* const> entries, size_t take) {
        Batch& batch = batches_.emplace_back();
        batch.entries = entries;
        batch.threaded = true;
        Add(entries, take, &batch.end);
    }

    // The oldest batch not yet returned, once it is read, reading what no
    // thread has taken of it on this thread meanwhile; empty when none is
    // left.
    std::span<EntryAttrs* const> Finish(ReadRoom* room) {
        if (batches_.empty())
            return {};
        Batch& oldest = batches_.front();
        if (oldest.threaded)
            FinishOldest(oldest.end, room);
        const std::span<EntryAttrs* const> entries = oldest.entries;
        batches_.pop_front();
        return entries;
    }

private:
    // A batch handed over. Its end stays in place while others come and go:
    // the reading threads count into it.
    struct Batch {
        std::span<EntryAttrs* const> entries;
        bool threaded = false;
        BatchEnd end;
    };

    // Hands the entries to the threads, `take` at a time; `end` learns when
    // they are read.
    void Add(std::span<EntryAttrs* const> entries, size_t take, BatchEnd* end) {
        end->size = entries.size();
        const uint64_t first = published_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < entries.size(); ++i)
            ring_[(first + i) % kRingEntries] = {entries[i], end};
        take_.store(take, std::memory_order_relaxed);
        published_.store(first + entries.size(), std::memory_order_release);
        work_.Wake(false);
    }

    // Reads, on this thread, what no thread has taken of the oldest batch
    // not yet returned, then waits until the threads have read the rest;
    // its slots may then be handed over again.
    void FinishOldest(const BatchEnd& end, ReadRoom* room) {
        const uint64_t last = firstUnreturned_ + end.size;
        while (TakeAndRead(last, room, false)) {
        }
        for (;;) {
            const uint32_t seen = read_.Seen();
            if (end.read.load(std::memory_order_acquire) == end.size)
                break;
            read_.Wait(seen);
        }
        firstUnreturned_ = last;
    }

    struct ReadThread {
        ReadPool* pool;
        ReadRoom room;
        std::unique_ptr<char, Freed> stack;
        pthread_t id{};
    };

    struct Slot {
        EntryAttrs* entry = nullptr;
        BatchEnd* end = nullptr;
    };

    // Starts one more thread; false when the system refused it.
    bool Start() {
        // The room is made here: a thread that allocates gets an arena of
        // the allocator's own, which costs memory for nothing.
        // Braces, not make_unique's parentheses: clang 14 has no parenthesised
        // aggregate initialisation yet.
        auto thread = std::unique_ptr<ReadThread>(
            new ReadThread{this, ReadRoom(owner_->textBytes_),
                           std::unique_ptr<char, Freed>(
                               static_cast<char*>(std::aligned_alloc(kStackAlign, kStackBytes)))});
        pthread_attr_t attributes;
        if (thread->stack == nullptr || pthread_attr_init(&attributes) != 0)
            return false;
        const bool started =
            pthread_attr_setstack(&attributes, thread->stack.get(), kStackBytes) == 0 &&
            pthread_create(&thread->id, &attributes, &ReadPool::Run, thread.get()) == 0;
        pthread_attr_destroy(&attributes);
        if (started)
            threads_.push_back(std::move(thread));
        return started;
    }

    static void* Run(void* thread) {
        ReadThread* self = static_cast<ReadThread*>(thread);
        self->pool->Work(&self->room);
        return nullptr;
    }

    // A thread reads from inside the owner's folder when it can enter it
    // without moving the process.
    void Work(ReadRoom* room) {
        const FolderHandle folder = owner_->plan_.folder;
        System& system = CurrentSystem();
        const bool inFolder =
            folder.IsOpen() && system.OwnWorkingFolder().Ok() && system.EnterFolder(folder).Ok();
        for (;;) {
            const uint32_t seen = work_.Seen();
            const bool closed = closed_.load();
            if (TakeAndRead(published_.load(std::memory_order_acquire), room, inFolder))
                continue;
            if (closed)
                return;
            work_.Wait(seen);
        }
    }

    // Takes the next entries below `last` and reads them, by bare names
    // when `inFolder`; false when none was left to take. The batch an entry
    // belongs to is not returned before all its entries are read, so the
    // slots and entries taken stay put while they are read.
    bool TakeAndRead(uint64_t last, ReadRoom* room, bool inFolder) {
        uint64_t from = taken_.load(std::memory_order_relaxed);
        uint64_t to = 0;
        do {
            if (from >= last)
                return false;
            to = std::min<uint64_t>(last, from + take_.load(std::memory_order_relaxed));
        } while (!taken_.compare_exchange_weak(from, to, std::memory_order_relaxed));
        if (to < last)
            work_.Wake(false);
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = from; i < to; ++i)
            owner_->ReadEntry(ring_[i % kRingEntries].entry, room, inFolder);
        const auto took = std::chrono::steady_clock::now() - start;
        readNanos_.fetch_add(std::chrono::nanoseconds(took).count(), std::memory_order_relaxed);
        entriesTimed_.fetch_add(to - from, std::memory_order_relaxed);
        // The entries read by batch: a batch's end once counted may be gone.
        for (uint64_t i = from; i < to;) {
            BatchEnd* end = ring_[i % kRingEntries].end;
            const size_t size = end->size;
            size_t read = 0;
            for (; i < to && ring_[i % kRingEntries].end == end; ++i) ++read;
            if (end->read.fetch_add(read, std::memory_order_acq_rel) + read == size)
                read_.Wake(true);
        }
        return true;
    }

    const ParallelReads* const owner_;
    std::unique_ptr<Slot[]> ring_;
    // Entries handed over and entries taken by a reader, counted through the
    // read; the slot of entry n is n modulo the ring's size.
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> taken_{0};
    std::atomic<size_t> take_{kEntriesPerTake};
    // The caller's alone: the batches handed over and not yet returned,
    // oldest first, and the number of the oldest one's first entry.
    std::deque<Batch> batches_;
    uint64_t firstUnreturned_ = 0;
    Signal work_;  // entries to take, or the end of them
    Signal read_;  // a batch read whole
    std::atomic<bool> closed_{false};
    std::atomic<int64_t> readNanos_{0};  // of every take so far
    std::atomic<uint64_t> entriesTimed_{0};
    std::vector<std::unique_ptr<ReadThread>> threads_;  // the caller's alone
};

void SetReadWorkers(unsigned workers) {
    configuredWorkers = std::min(workers, kMostWorkers);
}

unsigned MostReadWorkers() {
    return BoundsOfWorkers().busy;
}

namespace {

unsigned WorkersFor(size_t entries, unsigned most) {
    if (entries < kFewestEntriesForThreads)
        return 1;
    return std::clamp<size_t>(entries / kEntriesPerWorker, 1, most);
}

}  // namespace

unsigned ReadWorkersFor(size_t entries) {
    return WorkersFor(entries, MostReadWorkers());
}

ParallelReads::ParallelReads(size_t textBytes, const ReadPlan& plan)
    : textBytes_(textBytes), plan_(Bounded(plan)), ownRoom_(textBytes) {
    size_t slot = 0;
    for (const std::span<const WantedAttr> wanted : {plan_.first, plan_.further})
        for (const WantedAttr& attr : wanted) storedNames_[slot++] = stored_attr_name(attr.name);
    const WorkerBounds bounds = BoundsOfWorkers();
    mostWorkers_ = bounds.busy;
    mostWaitingWorkers_ = bounds.waiting;
    pool_ = std::make_unique<ReadPool>(this);
}

ParallelReads::~ParallelReads() {
    while (!Finish().empty()) {
    }
}

// A folder read batch by batch earns its threads as it proves large: the
// pool follows the entries handed over so far, this batch included, and
// doubles beyond the busy bound while entries pile up untaken: a cold walk
// of 10,000 entries takes only 40 batches, and growing by one thread a
// batch reached its best too late (cold, 15 processors: 67 ms, doubling
// 63 ms, the floor 57 ms). Once threads read, every batch is theirs,
// however small: on a cold cache each of its reads waits for the disk, and
// waking a waiting thread costs far less than such a wait.
void ParallelReads::Begin(std::span<EntryAttrs* const> entries) {
    // An empty batch would come back as the end of them all.
    if (entries.empty())
        return;
    readSoFar_ += entries.size();
    ReadPool& pool = *pool_;
    if (threaded_ && mostWorkers_ < mostWaitingWorkers_ && pool.ReadsWaitForTheDisk())
        mostWorkers_ = std::min(2 * mostWorkers_, mostWaitingWorkers_);
    const unsigned workers = WorkersFor(readSoFar_, mostWorkers_);
    if (workers > 1 && !pool.Closed()) {
        pool.UseWorkers(workers - 1);
        threaded_ = true;
    }
    if (!threaded_ || pool.Closed() || !pool.HasRoom(entries.size())) {
        for (EntryAttrs* entry : entries) ReadEntry(entry, &ownRoom_, false);
        pool.AddReadHere(entries);
        return;
    }
    const size_t take =
        std::clamp<size_t>(entries.size() / workers, kFewestEntriesPerTake, kEntriesPerTake);
    pool.AddThreaded(entries, take);
}

void ParallelReads::Close() {
    pool_->Close();
}

std::span<EntryAttrs* const> ParallelReads::Finish() {
    return pool_->Finish(&ownRoom_);
}

ReadRoom::ReadRoom(size_t valueBytes) : value(valueBytes) {
    constexpr size_t kUsualPath = 256;
    path.reserve(kUsualPath);
}

// plan_ does not change while batches are read, so the threads read it
// as it stands: starting a thread orders it before the thread's reads.
void ParallelReads::ReadEntry(EntryAttrs* entry, ReadRoom* room, bool inFolder) const {
    for (AttrValue& value : entry->values) {
        value.read = B_NO_INIT;
        value.text.clear();
    }
    entry->readOn = false;
    entry->mark = 0;
    const char* path = entry->name.c_str();
    if (!inFolder && !plan_.folderPath.empty()) {
        path = EntryPathOf(plan_.folderPath, entry->name, &room->path).c_str();
    }
    char* buffer = room->value.data();
    if (!ReadAttrs(path, plan_.first, 0, entry->values, buffer))
        return;
    if (plan_.further.empty() || (plan_.readOn != nullptr && !plan_.readOn(plan_.context, entry)))
        return;
    entry->readOn = true;
    ReadAttrs(path, plan_.further, plan_.first.size(), entry->values, buffer);
}

bool ParallelReads::ReadAttrs(const char* path, std::span<const WantedAttr> wanted, size_t slot,
                              AttrValue* values, char* buffer) const {
    for (size_t i = 0; i < wanted.size(); ++i, ++slot) {
        AttrValue& value = values[slot];
        value.read = read_stored_attr_at(path, storedNames_[slot].c_str(), buffer, textBytes_);
        const size_t bytes = size_t(std::clamp<ssize_t>(value.read, 0, ssize_t(textBytes_)));
        value.text.assign(buffer, strnlen(buffer, bytes));
        if (value.read < wanted[i].enough)
            return false;
    }
    return true;
}

}  // namespace quendal::platform
