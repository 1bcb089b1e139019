#include "platform/parallel_reads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/storage.h"
#include "platform/system.h"

namespace quendal::platform {

namespace {

// Below this many entries a read stays on the calling thread (warm, paired
// medians of threads against none: 128 entries 18 % slower, 256 and 384
// about even, 512 a sixth faster, 1,000 two fifths faster). A walk hands
// over blocks of 256, so threads start with its first full block.
constexpr size_t kFewestEntriesForThreads = 256;
// Reads served from memory keep a thread busy, and beyond this many busy
// threads they slow each other down.
constexpr unsigned kMostBusyWorkers = 12;
// The walking thread spends most of its time in the kernel listing the
// folder, and the calling thread is one of the workers, so reads gain from
// two threads more than processors. A single processor reads best in a
// plain loop.
constexpr unsigned kBusyWorkersBeyondCpus = 2;
// Reads that wait for the disk gain from many more threads than processors:
// each thread mostly sleeps. The pool doubles up to this many while entries
// pile up untaken (about four blocks) and an entry's reads take longer than
// memory serves them.
constexpr unsigned kMostWorkers = 48;
constexpr size_t kBacklogForMoreWorkers = 1024;
constexpr std::chrono::microseconds kWaitingEntry{20};
// Entries a thread takes at a time: enough that the lock is seldom
// contended, few enough to share a batch among the threads.
constexpr size_t kFewestEntriesPerTake = 8;
constexpr size_t kMostEntriesPerTake = 32;
// How often a waiting thread gives its processor away before it sleeps.
constexpr unsigned kYieldsBeforeSleep = 64;
// A reading thread's stack. It is the pool's own, because the C library
// hands the pages of a stack it made back to the system as its thread ends,
// which makes the kernel stop every other thread of the process to forget
// them (warm, 100,000 entries, the page run: 2.4 ms more), and it unmaps
// stacks beyond some 40 MiB of them (11 threads of the default 8 MiB: 0.8
// ms of a 2.2 ms run at 1,000 entries). A sanitizer's thread-local blocks
// take nearly 1 MiB of it; only the pages touched cost memory.
constexpr size_t kStackBytes = 1536 * 1024;
constexpr size_t kStackAlign = 4096;

struct Freed {
    void operator()(char* bytes) const { std::free(bytes); }
};

std::atomic<unsigned> configuredWorkers{0};

// The processors this process may run on, not all the machine has.
unsigned UsableCpus() {
    const Result<unsigned> cpus = CurrentSystem().UsableCpus();
    return cpus.Ok() ? std::max(cpus.Value(), 1u) : 1u;
}

ReadPlan Bounded(ReadPlan plan) {
    plan.first = plan.first.first(std::min(plan.first.size(), kMostAttrsPerEntry));
    plan.further =
        plan.further.first(std::min(plan.further.size(), kMostAttrsPerEntry - plan.first.size()));
    return plan;
}

}  // namespace

// One read's threads and the batches handed over to them, oldest first,
// behind one lock. A thread takes a run of the oldest batch with entries
// left to take, reads it without the lock, and counts it read. Threads are
// woken after the lock is let go: a thread woken while it is held would
// only wait for it again (warm, 100,000 entries: 30 % slower).
class ReadPool {
public:
    explicit ReadPool(const ParallelReads* owner) : owner_(owner) {}
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    ~ReadPool() {
        Close();
        for (const Worker& worker : workers_) pthread_join(worker.id, nullptr);
    }

    // No batch comes after those handed over: each thread ends as soon as
    // none is left for it to take.
    void Close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        work_.notify_all();
    }

    // The threads reading besides the caller.
    unsigned Threads() const { return unsigned(workers_.size()); }

    // Starts threads until `count` read. A thread the system refuses only
    // leaves more of the work to the others and the calling thread.
    void UseThreads(unsigned count) {
        pthread_attr_t attributes;
        if (Closed() || pthread_attr_init(&attributes) != 0)
            return;
        while (Threads() < count) {
            // The room is made here: a thread that allocates gets an arena
            // of the allocator's own, which costs memory for nothing.
            Worker& worker = workers_.emplace_back(this, owner_->textBytes_);
            if (worker.stack == nullptr ||
                pthread_attr_setstack(&attributes, worker.stack.get(), kStackBytes) != 0 ||
                pthread_create(&worker.id, &attributes, &ReadPool::Run, &worker) != 0) {
                workers_.pop_back();
                break;
            }
        }
        pthread_attr_destroy(&attributes);
    }

    // Hands over a batch, `read` already or to be read `take` entries at a
    // time. Says whether entries handed over before it pile up untaken
    // while the reads wait for the disk: more threads than processors then
    // gain, where reads from memory would only slow each other down.
    bool Add(std::span<EntryAttrs* const> entries, bool read, size_t take) {
        bool waiting = false;
        {
            const std::lock_guard lock(mutex_);
            size_t untaken = 0;
            for (const Batch& batch : batches_) untaken += batch.entries.size() - batch.taken;
            waiting =
                untaken >= kBacklogForMoreWorkers && readTime_ > kWaitingEntry * entriesTimed_;
            batches_.push_back({entries, read ? entries.size() : 0, read ? 0 : entries.size()});
            take_ = take;
        }
        if (!read)
            work_.notify_one();
        return waiting;
    }

    // The oldest batch not yet returned, once it is read, reading what no
    // thread has taken of it on this thread meanwhile; empty when none is
    // left.
    std::span<EntryAttrs* const> Finish(ReadRoom* room) {
        std::unique_lock lock(mutex_);
        if (batches_.empty())
            return {};
        Batch& oldest = batches_.front();
        while (TakeAndRead(&oldest, room, false, &lock)) {
        }
        Await(&read_, &lock, [&] { return oldest.unread == 0; });
        const std::span<EntryAttrs* const> entries = oldest.entries;
        batches_.pop_front();
        return entries;
    }

private:
    // A batch handed over; it stays in place while others come and go.
    struct Batch {
        std::span<EntryAttrs* const> entries;
        size_t taken;
        size_t unread;
    };

    struct Worker {
        Worker(ReadPool* owner, size_t valueBytes)
            : pool(owner),
              room(valueBytes),
              stack(static_cast<char*>(std::aligned_alloc(kStackAlign, kStackBytes))) {}
        ReadPool* pool;
        ReadRoom room;
        std::unique_ptr<char, Freed> stack;
        pthread_t id{};
    };

    bool Closed() {
        const std::lock_guard lock(mutex_);
        return closed_;
    }

    static void* Run(void* worker) {
        Worker* self = static_cast<Worker*>(worker);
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
        std::unique_lock lock(mutex_);
        for (;;) {
            Await(&work_, &lock, [&] { return closed_ || Untaken() != nullptr; });
            Batch* const untaken = Untaken();
            if (untaken == nullptr)
                return;
            TakeAndRead(untaken, room, inFolder, &lock);
        }
    }

    // The oldest batch with entries left to take, if any.
    Batch* Untaken() {
        for (Batch& batch : batches_)
            if (batch.taken < batch.entries.size())
                return &batch;
        return nullptr;
    }

    // Waits under `lock` until `done`, giving the processor away a while
    // before it sleeps: what a thread waits for comes within microseconds
    // while reads come from memory, and on a busy machine a thread that
    // slept may wait long for a processor again (warm, 100,000 entries,
    // beside two other reads of as many: twice as long).
    template <typename Done>
    static void Await(std::condition_variable* ready, std::unique_lock<std::mutex>* lock,
                      Done done) {
        for (unsigned i = 0; i < kYieldsBeforeSleep && !done(); ++i) {
            lock->unlock();
            std::this_thread::yield();
            lock->lock();
        }
        ready->wait(*lock, done);
    }

    // Takes the next entries of `batch` and reads them without the lock, by
    // bare names when `inFolder`; false when none was left to take. A batch
    // is not returned before all its entries are read, so it stays put
    // while they are.
    bool TakeAndRead(Batch* batch, ReadRoom* room, bool inFolder,
                     std::unique_lock<std::mutex>* lock) {
        const size_t from = batch->taken;
        const size_t to = std::min(batch->entries.size(), from + take_);
        if (from == to)
            return false;
        batch->taken = to;
        lock->unlock();
        if (to < batch->entries.size())
            work_.notify_one();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = from; i < to; ++i) owner_->ReadEntry(batch->entries[i], room, inFolder);
        const auto took = std::chrono::steady_clock::now() - start;
        lock->lock();
        readTime_ += took;
        entriesTimed_ += to - from;
        batch->unread -= to - from;
        if (batch->unread == 0) {
            lock->unlock();
            read_.notify_one();
            lock->lock();
        }
        return true;
    }

    const ParallelReads* const owner_;
    std::mutex mutex_;
    std::condition_variable work_;  // entries to take, or the end of them
    std::condition_variable read_;  // a batch read whole
    std::deque<Batch> batches_;
    size_t take_ = kMostEntriesPerTake;
    bool closed_ = false;
    std::chrono::steady_clock::duration readTime_{};  // of every take so far
    size_t entriesTimed_ = 0;
    std::deque<Worker> workers_;  // the caller's alone
};

void SetReadWorkers(unsigned workers) {
    configuredWorkers = std::min(workers, kMostWorkers);
}

unsigned MostReadWorkers() {
    if (configuredWorkers != 0)
        return configuredWorkers;
    const unsigned cpus = UsableCpus();
    return cpus == 1 ? 1 : std::min(cpus + kBusyWorkersBeyondCpus, kMostBusyWorkers);
}

unsigned ReadWorkersFor(size_t entries) {
    return entries < kFewestEntriesForThreads ? 1 : MostReadWorkers();
}

ParallelReads::ParallelReads(size_t textBytes, const ReadPlan& plan)
    : textBytes_(textBytes),
      plan_(Bounded(plan)),
      mostWorkers_(MostReadWorkers()),
      mostWaitingWorkers_(configuredWorkers != 0 ? mostWorkers_ : kMostWorkers),
      ownRoom_(textBytes),
      pool_(std::make_unique<ReadPool>(this)) {
    size_t slot = 0;
    for (const std::span<const WantedAttr> wanted : {plan_.first, plan_.further})
        for (const WantedAttr& attr : wanted) storedNames_[slot++] = stored_attr_name(attr.name);
}

ParallelReads::~ParallelReads() {
    while (!Finish().empty()) {
    }
}

// The threads start with the first batch that makes the folder large
// enough; from then on every batch is theirs, however small: on a cold
// cache each of its reads waits for the disk, and waking a waiting thread
// costs far less than such a wait.
void ParallelReads::Begin(std::span<EntryAttrs* const> entries) {
    // An empty batch would come back as the end of them all.
    if (entries.empty())
        return;
    readSoFar_ += entries.size();
    ReadPool& pool = *pool_;
    if (pool.Threads() == 0 && ReadWorkersFor(readSoFar_) > 1)
        pool.UseThreads(mostWorkers_ - 1);
    const unsigned threads = pool.Threads();
    if (threads == 0)
        for (EntryAttrs* entry : entries) ReadEntry(entry, &ownRoom_, false);
    const size_t take = std::clamp<size_t>(entries.size() / (threads + 1), kFewestEntriesPerTake,
                                           kMostEntriesPerTake);
    if (pool.Add(entries, threads == 0, take) && threads > 0 && threads + 1 < mostWaitingWorkers_)
        pool.UseThreads(std::min(2 * (threads + 1), mostWaitingWorkers_) - 1);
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
    entry->valuesRead = 0;
    entry->readOn = false;
    for (uint64& mark : entry->marks) mark = 0;
    const char* path = entry->name.c_str();
    if (!inFolder && !plan_.folderPath.empty()) {
        path = EntryPathOf(plan_.folderPath, entry->name, &room->path).c_str();
    }
    ReadValues(path, entry, room->value.data());
    if (plan_.identity) {
        Result<FileStat> stat = CurrentSystem().Stat(path);
        entry->identity = stat.Status();
        entry->stat = stat.Ok() ? stat.Value() : FileStat{};
    }
}

void ParallelReads::ReadValues(const char* path, EntryAttrs* entry, char* buffer) const {
    if (!ReadAttrs(path, plan_.first, entry, buffer))
        return;
    if (plan_.further.empty() || (plan_.readOn != nullptr && !plan_.readOn(plan_.context, entry)))
        return;
    entry->readOn = true;
    ReadAttrs(path, plan_.further, entry, buffer);
}

bool ParallelReads::ReadAttrs(const char* path, std::span<const WantedAttr> wanted,
                              EntryAttrs* entry, char* buffer) const {
    size_t slot = entry->valuesRead;
    bool whole = true;
    for (const WantedAttr& attr : wanted) {
        AttrValue& value = entry->values[slot];
        value.read = read_stored_attr_at(path, storedNames_[slot].c_str(), buffer, textBytes_);
        ++slot;
        const size_t bytes = size_t(std::clamp<ssize_t>(value.read, 0, ssize_t(textBytes_)));
        value.text.assign(buffer, strnlen(buffer, bytes));
        if (value.read < attr.enough) {
            whole = false;
            break;
        }
    }
    entry->valuesRead = slot;
    return whole;
}

}  // namespace quendal::platform
