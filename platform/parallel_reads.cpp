#include "platform/parallel_reads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/storage.h"
#include "platform/system.h"

namespace quendal::platform {

namespace {

// Threads beyond this gain nothing measurable even on a cold cache: growth
// to 4 a processor, doubling, reached 59 threads cold at 10,000 entries and
// was no faster (medians: 4 ms faster in a run of 11, 7 to 9 ms slower in
// one of 15).
constexpr unsigned kMostWorkers = 16;
// Reads served from memory keep a thread busy, and beyond this many busy
// threads they slow each other down (warm, 10,000 entries, 15 processors:
// 6 or 8 threads 9 ms, 15 of them 11 ms).
constexpr unsigned kMostBusyWorkers = 8;
// Reads that wait for the disk gain from more threads than processors
// (cold, 10,000 entries: 8 threads 64 ms, 16 of them 51 ms), up to this
// many for each processor.
constexpr unsigned kWaitingWorkersPerCpu = 2;
// Batches left untaken when the next one comes: the walk is outrunning the
// threads.
constexpr size_t kBacklogForMoreWorkers = 4;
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
// enough to keep the lock quiet.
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
    return {std::min(cpus, kMostBusyWorkers), std::min(cpus * kWaitingWorkersPerCpu, kMostWorkers)};
}

ReadPlan Bounded(ReadPlan plan) {
    plan.first = plan.first.first(std::min(plan.first.size(), kMostAttrsPerEntry));
    plan.further =
        plan.further.first(std::min(plan.further.size(), kMostAttrsPerEntry - plan.first.size()));
    return plan;
}

}  // namespace

// One read's threads and its batches, all guarded by one lock. The threads
// are started as the read earns them and joined when it ends.
class ReadPool {
public:
    explicit ReadPool(const ParallelReads* owner) : owner_(owner) {}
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
        {
            std::lock_guard<std::mutex> held(lock_);
            closed_ = true;
        }
        wake_.notify_all();
    }

    // Lets `count` threads read the owner's batches, starting those missing.
    // A thread the system refuses only leaves more of the work to the others
    // and the calling thread.
    void UseWorkers(unsigned count) {
        std::lock_guard<std::mutex> held(lock_);
        while (threads_.size() < count && Start()) {
        }
    }

    // Starts one more thread; false when the system refused it.
    bool Start() {
        // The buffer is made here: a thread that allocates gets an arena of
        // the allocator's own, which costs memory for nothing.
        // Braces, not make_unique's parentheses: clang 14 has no parenthesised
        // aggregate initialisation yet.
        auto thread = std::unique_ptr<ReadThread>(
            new ReadThread{this, std::make_unique<char[]>(owner_->textBytes_),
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

    // One waiting thread is woken; each thread that takes a share wakes the
    // next while shares are left. Waking them all at once would cost the
    // walking thread a wake-up of every one of them for each batch.
    void Add(std::span<EntryAttrs* const> entries, size_t take) {
        std::lock_guard<std::mutex> held(lock_);
        batches_.push_back({entries, 0, 0, take});
        if (waiting_ > 0)
            wake_.notify_one();
    }

    // Whether batches pile up untaken while the reads wait for the disk:
    // more threads than processors then gain, where reads from memory would
    // only slow each other down.
    bool ReadsWaitForTheDisk() {
        std::lock_guard<std::mutex> held(lock_);
        const size_t backlog = AnyWaiting() ? batches_.size() - firstWaiting_ : 0;
        return backlog >= kBacklogForMoreWorkers && entriesTimed_ > 0 &&
               readTime_ > kWaitingEntry * entriesTimed_;
    }

    std::span<EntryAttrs* const> Finish(char* buffer) {
        Batch* oldest = nullptr;
        {
            std::lock_guard<std::mutex> held(lock_);
            if (batches_.empty())
                return {};
            oldest = &batches_.front();
        }
        ReadTakes(oldest, buffer, false);
        std::unique_lock<std::mutex> held(lock_);
        done_.wait(held, [oldest] { return oldest->finished == oldest->entries.size(); });
        const std::span<EntryAttrs* const> entries = oldest->entries;
        batches_.pop_front();
        firstWaiting_ = firstWaiting_ == 0 ? 0 : firstWaiting_ - 1;
        return entries;
    }

private:
    struct ReadThread {
        ReadPool* pool;
        std::unique_ptr<char[]> buffer;
        std::unique_ptr<char, Freed> stack;
        pthread_t id{};
    };

    static void* Run(void* thread) {
        ReadThread* self = static_cast<ReadThread*>(thread);
        self->pool->Work(self->buffer.get());
        return nullptr;
    }

    struct Batch {
        std::span<EntryAttrs* const> entries;
        size_t next;  // the first entry no thread has taken
        size_t finished;
        size_t take;  // entries a thread takes at a time
    };

    // Whether some batch has entries no thread has taken; lock_ is held.
    bool AnyWaiting() {
        while (firstWaiting_ < batches_.size() &&
               batches_[firstWaiting_].next == batches_[firstWaiting_].entries.size())
            ++firstWaiting_;
        return firstWaiting_ < batches_.size();
    }

    // A thread reads from inside the owner's folder when it can enter it
    // without moving the process.
    void Work(char* buffer) {
        const FolderHandle folder = owner_->plan_.folder;
        System& system = CurrentSystem();
        const bool inFolder =
            folder.IsOpen() && system.OwnWorkingFolder().Ok() && system.EnterFolder(folder).Ok();
        for (;;) {
            {
                std::unique_lock<std::mutex> held(lock_);
                ++waiting_;
                wake_.wait(held, [&] { return closed_ || AnyWaiting(); });
                --waiting_;
                if (!AnyWaiting())
                    return;
            }
            ReadTakes(nullptr, buffer, inFolder);
        }
    }

    // Reads takes of `only` (of any batch waiting when null) until none is
    // left, by bare names when `inFolder`.
    // A batch is not returned before its last take is finished, so the
    // owner it belongs to outlives the reading of it.
    void ReadTakes(Batch* only, char* buffer, bool inFolder) {
        for (;;) {
            Batch* batch = only;
            std::span<EntryAttrs* const> taken;
            {
                std::lock_guard<std::mutex> held(lock_);
                if (batch == nullptr) {
                    if (!AnyWaiting())
                        return;
                    batch = &batches_[firstWaiting_];
                }
                const size_t from = batch->next;
                batch->next = std::min(batch->entries.size(), from + batch->take);
                taken = batch->entries.subspan(from, batch->next - from);
                if (waiting_ > 0 && AnyWaiting())
                    wake_.notify_one();
            }
            if (taken.empty())
                return;
            const auto start = std::chrono::steady_clock::now();
            for (EntryAttrs* entry : taken) owner_->ReadEntry(entry, buffer, inFolder);
            const auto took = std::chrono::steady_clock::now() - start;
            std::lock_guard<std::mutex> held(lock_);
            readTime_ += took;
            entriesTimed_ += taken.size();
            batch->finished += taken.size();
            if (batch->finished == batch->entries.size())
                done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;  // a batch to read
    std::condition_variable done_;  // a batch read
    const ParallelReads* const owner_;
    // The batches handed over and not yet returned, oldest first. A deque
    // leaves a batch in place while others come and go.
    std::deque<Batch> batches_;
    size_t firstWaiting_ = 0;  // the first batch with entries no thread has taken
    size_t waiting_ = 0;       // threads waiting for a batch
    std::chrono::steady_clock::duration readTime_{};  // of the owner's takes so far
    size_t entriesTimed_ = 0;
    bool closed_ = false;  // no batch comes any more
    std::vector<std::unique_ptr<ReadThread>> threads_;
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
    : textBytes_(textBytes), plan_(Bounded(plan)), ownBuffer_(textBytes) {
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
// grows beyond the busy bound while batches pile up untaken. Once threads
// read, every batch is theirs, however small: on a cold cache each of its
// reads waits for the disk, and waking a waiting thread costs far less than
// such a wait.
void ParallelReads::Begin(std::span<EntryAttrs* const> entries) {
    // An empty batch would come back as the end of them all.
    if (entries.empty())
        return;
    readSoFar_ += entries.size();
    ReadPool& pool = *pool_;
    if (threaded_ && mostWorkers_ < mostWaitingWorkers_ && pool.ReadsWaitForTheDisk())
        ++mostWorkers_;
    const unsigned workers = WorkersFor(readSoFar_, mostWorkers_);
    if (workers > 1) {
        pool.UseWorkers(workers - 1);
        threaded_ = true;
    }
    if (!threaded_) {
        for (EntryAttrs* entry : entries) ReadEntry(entry, ownBuffer_.data(), false);
        readHere_.push_back(entries);
        return;
    }
    const size_t take =
        std::clamp<size_t>(entries.size() / workers, kFewestEntriesPerTake, kEntriesPerTake);
    pool.Add(entries, take);
}

void ParallelReads::Close() {
    pool_->Close();
}

// The batches read here were all handed over before the first the threads
// read, so they come back first.
std::span<EntryAttrs* const> ParallelReads::Finish() {
    if (readHere_.empty())
        return pool_->Finish(ownBuffer_.data());
    const std::span<EntryAttrs* const> entries = readHere_.front();
    readHere_.pop_front();
    return entries;
}

// plan_ does not change while batches are read, so the threads read it
// without the lock: the lock taken before the first entry orders it.
void ParallelReads::ReadEntry(EntryAttrs* entry, char* buffer, bool inFolder) const {
    for (AttrValue& value : entry->values) {
        value.read = B_NO_INIT;
        value.text.clear();
    }
    entry->readOn = false;
    entry->mark = 0;
    const char* path = entry->path.c_str();
    if (inFolder)
        path += entry->path.rfind('/') + 1;
    if (!ReadAttrs(path, plan_.first, entry->values, buffer))
        return;
    if (plan_.further.empty() || (plan_.readOn != nullptr && !plan_.readOn(plan_.context, entry)))
        return;
    entry->readOn = true;
    ReadAttrs(path, plan_.further, entry->values + plan_.first.size(), buffer);
}

bool ParallelReads::ReadAttrs(const char* path, std::span<const WantedAttr> wanted,
                              AttrValue* values, char* buffer) const {
    for (size_t i = 0; i < wanted.size(); ++i) {
        AttrValue& value = values[i];
        value.read = read_attr_at(path, wanted[i].name, buffer, textBytes_);
        const size_t bytes = size_t(std::clamp<ssize_t>(value.read, 0, ssize_t(textBytes_)));
        value.text.assign(buffer, strnlen(buffer, bytes));
        if (value.read < wanted[i].enough)
            return false;
    }
    return true;
}

}  // namespace quendal::platform
