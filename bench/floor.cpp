// bench_floor: the fastest a birthday list can read a people folder, the
// yardstick scripts/bench.sh judges the tools by. One getdents64 pass lists
// the folder; then the birthday of every entry is read, and the name and the
// e-mail only of those whose birthday lies inside the window of days. The
// window test is a month-and-day table worked out once: the floor may be
// cleverer than the tool, but it leaves out no read the tool must make.
//
// The reads are made in one of these ways, split over threads that take the
// listed entries in chunks:
//   path   lgetxattr on the folder's path joined with the entry's name
//   bare   lgetxattr on the bare name, after one fchdir into the folder
//   at     getxattrat relative to the folder, where the kernel has it
//   open   openat, fgetxattr for each attribute, close
//   uring  io_uring getxattr requests in batches, when built with liburing
//
// bench_floor [--variant V] [--threads T] [--back D] [--ahead D] DIR
//   one read of DIR (default bare on 1 thread, the window 2 days back to 44
//   ahead); prints "entries E birthdays B kept K fields F".
// bench_floor --sweep [--cold] [--reps R] [--back D] [--ahead D] DIR
//   times every variant there is at thread counts up to twice the processors
//   this process may run on (and 32 to 128 with --cold, which drops the
//   caches before every timed read: root only); the median of R reads
//   (default 3) per variant and count, then "best VARIANT THREADS MS".
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef QUENDAL_BENCH_URING
#include <liburing.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/median.h"

namespace {

constexpr char kBirthdayAttr[] = "user.META:birthday";
constexpr char kNameAttr[] = "user.META:name";
constexpr char kEmailAttr[] = "user.META:email";
// As much of an attribute as the tool reads, and the fewest bytes (text and
// NUL) of a birthday it reads at all.
constexpr size_t kAttrBytes = 1024;
constexpr ssize_t kMinBirthdayBytes = 10;
// The earliest year a birthday text names; a birthday further back than
// kLongestPast days counts as next year's.
constexpr int kFirstBirthYear = 1800;
constexpr int kLongestPast = -60;
// Entries a thread takes at a time: few enough that the last chunks even
// out the threads, many enough that taking one costs nothing.
constexpr size_t kChunk = 64;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_floor: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void FailErrno(const std::string& what) {
    const int error = errno;
    Fail(what + ": " + std::strerror(error));
}

// Which month and day of the year lie inside the window, from today's local
// date, as the tool measures them.
class Window {
public:
    Window(int back, int ahead) {
        const time_t now = std::time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        using namespace std::chrono;
        const year thisYear{local.tm_year + 1900};
        const sys_days today{thisYear / month(unsigned(local.tm_mon + 1)) /
                             day(unsigned(local.tm_mday))};
        for (unsigned m = 1; m <= 12; ++m) {
            for (unsigned d = 1; d <= 31; ++d) {
                // A day past the month's end, as 29 February of most years,
                // counts as the days after it: sys_days takes it so.
                auto daysTo = [&](year y) {
                    return int((sys_days{y / month(m) / day(d)} - today).count());
                };
                int offset = daysTo(thisYear);
                if (offset < kLongestPast) {
                    offset = daysTo(thisYear + years(1));
                }
                inside_[m][d] = offset >= -back && offset <= ahead;
            }
        }
    }

    bool Inside(int month, int day) const {
        return month >= 1 && month <= 12 && day >= 1 && day <= 31 && inside_[month][day];
    }

private:
    bool inside_[13][32] = {};
};

// The digits at *text as a number (capped far above any year), moving past
// them and one separator.
int ReadNumber(const char** text) {
    const char* p = *text;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = std::min(value * 10 + (*p - '0'), 100000);
    }
    if (*p == '.' || *p == '-' || *p == '/') {
        ++p;
    }
    *text = p;
    return value;
}

// The month and day a birthday text names, read as the tool reads them: a
// year-less "0000-MM-DD", or three numbers with the year first or last.
bool ReadMonthDay(const char* text, int* month, int* day) {
    if (std::strncmp(text, "0000-", 5) == 0) {
        text += 5;
        *month = ReadNumber(&text);
        *day = ReadNumber(&text);
        return true;
    }
    const int first = ReadNumber(&text);
    const int second = ReadNumber(&text);
    const int third = ReadNumber(&text);
    *month = second;
    if (first >= kFirstBirthYear) {
        *day = third;
        return true;
    }
    *day = first;
    return third >= kFirstBirthYear;
}

// The names of the folder's entries, in one block, from one getdents64 pass.
class Listing {
public:
    explicit Listing(int dirFd) {
        // The kernel's record: inode (8 bytes), offset (8), length (2), type
        // (1), then the name and its NUL.
        constexpr size_t kLengthAt = 16;
        constexpr size_t kNameAt = 19;
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const long got = syscall(SYS_getdents64, dirFd, buffer.data(), buffer.size());
            if (got < 0) {
                FailErrno("getdents64");
            }
            if (got == 0) {
                break;
            }
            for (long at = 0; at < got;) {
                uint16_t length;
                std::memcpy(&length, buffer.data() + at + kLengthAt, sizeof length);
                Add(buffer.data() + at + kNameAt);
                at += length;
            }
        }
    }

    size_t Count() const { return starts_.size(); }
    const char* Name(size_t i) const { return names_.data() + starts_[i]; }

private:
    void Add(const char* name) {
        const std::string_view text = name;
        if (text == "." || text == "..") {
            return;
        }
        starts_.push_back(names_.size());
        names_.insert(names_.end(), text.begin(), text.end() + 1);
    }

    std::vector<char> names_;
    std::vector<size_t> starts_;
};

struct Tally {
    long entries = 0;
    long birthdays = 0;  // birthday attributes read
    long kept = 0;       // inside the window
    long fields = 0;     // names and e-mails read of the kept

    void Add(const Tally& other) {
        entries += other.entries;
        birthdays += other.birthdays;
        kept += other.kept;
        fields += other.fields;
    }
    bool operator==(const Tally&) const = default;
};

// What the threads of one read share.
struct Job {
    const Listing& listing;
    const Window& window;
    int dirFd;
    std::string prefix;  // the folder's path and a slash
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};

    // The next chunk's first entry and its end; empty once all are taken.
    std::pair<size_t, size_t> TakeChunk() {
        const size_t first = std::min(next.fetch_add(kChunk), listing.Count());
        return {first, std::min(first + kChunk, listing.Count())};
    }
};

// Each way of reading one entry's attributes: Begin with its name, Get each
// attribute (the bytes read or -1), End.
class PathReads {
public:
    explicit PathReads(const Job& job) : path_(job.prefix), prefix_(job.prefix.size()) {}
    bool Begin(const char* name) {
        path_.resize(prefix_);
        path_ += name;
        return true;
    }
    ssize_t Get(const char* attr, char* value) {
        return lgetxattr(path_.c_str(), attr, value, kAttrBytes);
    }
    void End() {}

private:
    std::string path_;
    size_t prefix_;
};

// The reads that need only the entry's name.
class NamedReads {
public:
    bool Begin(const char* name) {
        name_ = name;
        return true;
    }
    void End() {}

protected:
    const char* name_ = nullptr;
};

class BareReads : public NamedReads {
public:
    explicit BareReads(const Job&) {}
    ssize_t Get(const char* attr, char* value) { return lgetxattr(name_, attr, value, kAttrBytes); }
};

// getxattrat came with Linux 6.13; glibc has no wrapper for it yet.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kGetxattratCall = 464;
#else
constexpr long kGetxattratCall = -1;
#endif

struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

ssize_t GetxattrAt(int dirFd, const char* name, const char* attr, char* value) {
    if (kGetxattratCall < 0) {
        errno = ENOSYS;
        return -1;
    }
    XattrArgs args{reinterpret_cast<uintptr_t>(value), uint32_t(kAttrBytes), 0};
    return syscall(kGetxattratCall, dirFd, name, AT_SYMLINK_NOFOLLOW, attr, &args, sizeof args);
}

class AtReads : public NamedReads {
public:
    explicit AtReads(const Job& job) : dirFd_(job.dirFd) {}
    ssize_t Get(const char* attr, char* value) { return GetxattrAt(dirFd_, name_, attr, value); }

private:
    int dirFd_;
};

class OpenReads {
public:
    explicit OpenReads(const Job& job) : dirFd_(job.dirFd) {}
    bool Begin(const char* name) {
        fd_ = openat(dirFd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
    }
    ssize_t Get(const char* attr, char* value) { return fgetxattr(fd_, attr, value, kAttrBytes); }
    void End() { close(fd_); }

private:
    int dirFd_;
    int fd_ = -1;
};

// Whether a birthday attribute of `got` bytes in `value` names a day inside
// the window; the text is cut at the buffer's end should it lack its NUL.
bool BirthdayInside(const Window& window, char* value, ssize_t got, Tally* tally) {
    if (got < 0) {
        return false;
    }
    ++tally->birthdays;
    if (got < kMinBirthdayBytes) {
        return false;
    }
    value[std::min(size_t(got), kAttrBytes - 1)] = '\0';
    int month;
    int day;
    return ReadMonthDay(value, &month, &day) && window.Inside(month, day);
}

template <typename Reads>
void ReadEntry(Reads& reads, const Window& window, const char* name, Tally* tally) {
    ++tally->entries;
    if (!reads.Begin(name)) {
        return;
    }
    char value[kAttrBytes];
    if (BirthdayInside(window, value, reads.Get(kBirthdayAttr, value), tally)) {
        ++tally->kept;
        tally->fields += reads.Get(kNameAttr, value) >= 0;
        tally->fields += reads.Get(kEmailAttr, value) >= 0;
    }
    reads.End();
}

template <typename Reads>
Tally ReadChunks(Job& job) {
    Reads reads(job);
    Tally tally;
    for (auto [first, end] = job.TakeChunk(); first < end; std::tie(first, end) = job.TakeChunk()) {
        for (size_t i = first; i < end; ++i) {
            ReadEntry(reads, job.window, job.listing.Name(i), &tally);
        }
    }
    return tally;
}

#ifdef QUENDAL_BENCH_URING
// A ring per thread; each chunk's birthdays go in as one batch, then the
// names and e-mails of those inside as a second. Bare names: the kernel's
// workers share the process's folder, set by the fchdir.
class UringReads {
public:
    UringReads() : values_(3 * kChunk * kAttrBytes) {
        ready_ = io_uring_queue_init(2 * kChunk, &ring_, 0) == 0;
    }
    ~UringReads() {
        if (ready_) {
            io_uring_queue_exit(&ring_);
        }
    }
    UringReads(const UringReads&) = delete;
    UringReads& operator=(const UringReads&) = delete;

    bool Ready() const { return ready_; }

    void ReadChunk(const Job& job, size_t first, size_t end, Tally* tally) {
        const size_t count = end - first;
        for (size_t i = 0; i < count; ++i) {
            Queue(kBirthdayAttr, job.listing.Name(first + i), i);
        }
        Reap(count);
        size_t queued = 0;
        for (size_t i = 0; i < count; ++i) {
            ++tally->entries;
            queuedFields_[i] = BirthdayInside(job.window, Value(i), results_[i], tally);
            if (queuedFields_[i]) {
                ++tally->kept;
                Queue(kNameAttr, job.listing.Name(first + i), kChunk + 2 * i);
                Queue(kEmailAttr, job.listing.Name(first + i), kChunk + 2 * i + 1);
                queued += 2;
            }
        }
        Reap(queued);
        for (size_t i = 0; i < count; ++i) {
            if (queuedFields_[i]) {
                tally->fields +=
                    (results_[kChunk + 2 * i] >= 0) + (results_[kChunk + 2 * i + 1] >= 0);
            }
        }
    }

private:
    char* Value(size_t slot) { return values_.data() + slot * kAttrBytes; }

    void Queue(const char* attr, const char* name, size_t slot) {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
        io_uring_prep_getxattr(sqe, attr, Value(slot), name, unsigned(kAttrBytes));
        io_uring_sqe_set_data64(sqe, slot);
        results_[slot] = -1;
    }

    void Reap(size_t count) {
        if (count == 0) {
            return;
        }
        io_uring_submit_and_wait(&ring_, unsigned(count));
        for (size_t done = 0; done < count; ++done) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(&ring_, &cqe) != 0) {
                Fail("io_uring_wait_cqe failed");
            }
            results_[io_uring_cqe_get_data64(cqe)] = cqe->res;
            io_uring_cqe_seen(&ring_, cqe);
        }
    }

    io_uring ring_{};
    bool ready_ = false;
    std::vector<char> values_;
    ssize_t results_[3 * kChunk] = {};
    bool queuedFields_[kChunk] = {};  // whether slot i's name and e-mail are asked for
};

Tally ReadChunksUring(Job& job) {
    UringReads reads;
    Tally tally;
    if (!reads.Ready()) {
        job.failed = true;
        return tally;
    }
    for (auto [first, end] = job.TakeChunk(); first < end; std::tie(first, end) = job.TakeChunk()) {
        reads.ReadChunk(job, first, end, &tally);
    }
    return tally;
}

bool UringHasGetxattr() {
    io_uring_probe* probe = io_uring_get_probe();
    const bool has = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_GETXATTR);
    if (probe != nullptr) {
        io_uring_free_probe(probe);
    }
    return has;
}
#endif

bool Always() {
    return true;
}

bool KernelHasGetxattrat() {
    char value[kAttrBytes];
    return GetxattrAt(AT_FDCWD, "/", kBirthdayAttr, value) >= 0 || errno != ENOSYS;
}

struct Variant {
    const char* name;
    Tally (*readChunks)(Job&);
    bool bareNames;       // reads relative to the working folder
    bool (*available)();  // whether this kernel and build have it
};

constexpr Variant kVariants[] = {
    {"path", ReadChunks<PathReads>, false, Always},
    {"bare", ReadChunks<BareReads>, true, Always},
    {"at", ReadChunks<AtReads>, false, KernelHasGetxattrat},
    {"open", ReadChunks<OpenReads>, false, Always},
#ifdef QUENDAL_BENCH_URING
    {"uring", ReadChunksUring, true, UringHasGetxattr},
#endif
};

const Variant* FindVariant(std::string_view name) {
    for (const Variant& variant : kVariants) {
        if (name == variant.name) {
            return &variant;
        }
    }
    return nullptr;
}

// One whole read of the folder: list it, then read its people on `threads`
// threads, this one among them.
Tally ReadFolder(const Variant& variant, int threads, const std::string& dir,
                 const Window& window) {
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        FailErrno(dir);
    }
    const Listing listing(dirFd);
    if (variant.bareNames && fchdir(dirFd) != 0) {
        FailErrno("fchdir " + dir);
    }
    Job job{listing, window, dirFd, dir + "/"};
    std::vector<Tally> tallies(static_cast<size_t>(threads));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back([&, t] { tallies[size_t(t)] = variant.readChunks(job); });
    }
    tallies[0] = variant.readChunks(job);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    close(dirFd);
    if (job.failed) {
        Fail(std::string(variant.name) + ": the reads could not be set up");
    }
    Tally total;
    for (const Tally& tally : tallies) {
        total.Add(tally);
    }
    return total;
}

void DropCaches() {
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, "3\n", 2) != 2) {
        FailErrno("/proc/sys/vm/drop_caches");
    }
    close(fd);
}

int ProcessorCount() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// From the most threads down: 1 to 4, every other count to 16, every fourth
// beyond, the processor count and twice it; cold, also 32 to 128, for reads
// that mostly wait on the disk.
std::vector<int> ThreadCounts(int processors, bool cold) {
    std::vector<int> counts;
    for (int n = 1; n <= 2 * processors; n += n < 4 ? 1 : n < 16 ? 2 : 4) {
        counts.push_back(n);
    }
    counts.push_back(processors);
    counts.push_back(2 * processors);
    if (cold) {
        counts.insert(counts.end(), {32, 48, 64, 96, 128});
    }
    std::sort(counts.begin(), counts.end(), std::greater<>());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

struct Options {
    std::string dir;
    const Variant* variant = &kVariants[1];
    int threads = 1;
    int back = 2;
    int ahead = 44;
    bool sweep = false;
    bool cold = false;
    int reps = 3;
};

double TimedRead(const Options& options, const Variant& variant, int threads, const Window& window,
                 Tally* tally) {
    if (options.cold) {
        DropCaches();
    }
    const auto start = std::chrono::steady_clock::now();
    *tally = ReadFolder(variant, threads, options.dir, window);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// Every variant at every thread count, from the most threads down; a variant
// stops once three counts in a row take twice as long as its best, as fewer
// threads only take longer still. A variant whose tally differs from
// the first one's is reported and left out.
int Sweep(const Options& options, const Window& window) {
    const int processors = ProcessorCount();
    std::printf("processors %d%s\n", processors, options.cold ? " cold" : "");
    Tally reference;
    bool haveReference = false;
    if (!options.cold) {
        reference = ReadFolder(kVariants[0], 1, options.dir, window);  // warms the cache
        haveReference = true;
    }
    const char* bestName = nullptr;
    int bestThreads = 0;
    double bestMs = std::numeric_limits<double>::infinity();
    for (const Variant& variant : kVariants) {
        if (!variant.available()) {
            std::printf("%-6s skipped: not available here\n", variant.name);
            continue;
        }
        double variantBest = std::numeric_limits<double>::infinity();
        int worse = 0;
        for (const int threads : ThreadCounts(processors, options.cold)) {
            std::vector<double> times;
            Tally tally;
            for (int rep = 0; rep < options.reps; ++rep) {
                times.push_back(TimedRead(options, variant, threads, window, &tally));
            }
            if (!haveReference) {
                reference = tally;
                haveReference = true;
            }
            if (tally != reference) {
                std::printf("%-6s left out: it read other counts than the first variant\n",
                            variant.name);
                break;
            }
            const double ms = Median(times);
            std::printf("%-6s %4d %10.3f\n", variant.name, threads, ms);
            if (ms < bestMs) {
                bestName = variant.name;
                bestThreads = threads;
                bestMs = ms;
            }
            worse = ms > 2 * variantBest ? worse + 1 : 0;
            variantBest = std::min(variantBest, ms);
            if (worse == 3) {
                break;
            }
        }
    }
    if (bestName == nullptr) {
        Fail("no variant could be timed");
    }
    std::printf("best %s %d %.3f\n", bestName, bestThreads, bestMs);
    return 0;
}

int ReadOnce(const Options& options, const Window& window) {
    if (!options.variant->available()) {
        Fail(std::string(options.variant->name) + ": not available here");
    }
    const Tally tally = ReadFolder(*options.variant, options.threads, options.dir, window);
    std::printf("entries %ld birthdays %ld kept %ld fields %ld\n", tally.entries, tally.birthdays,
                tally.kept, tally.fields);
    return 0;
}

bool ParseInt(const char* text, int low, int high, int* value) {
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, *value);
    return ec == std::errc() && ptr == end && ptr != text && *value >= low && *value <= high;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool valueOk = value != nullptr;
        if (arg == "--sweep") {
            options->sweep = true;
            continue;
        } else if (arg == "--cold") {
            options->cold = true;
            continue;
        } else if (arg == "--variant") {
            valueOk = valueOk && (options->variant = FindVariant(value)) != nullptr;
        } else if (arg == "--threads") {
            valueOk = valueOk && ParseInt(value, 1, 1024, &options->threads);
        } else if (arg == "--reps") {
            valueOk = valueOk && ParseInt(value, 1, 1000, &options->reps);
        } else if (arg == "--back") {
            valueOk = valueOk && ParseInt(value, 0, 366, &options->back);
        } else if (arg == "--ahead") {
            valueOk = valueOk && ParseInt(value, 0, 366, &options->ahead);
        } else if (options->dir.empty() && !arg.starts_with("--")) {
            options->dir = arg;
            continue;
        } else {
            return false;
        }
        if (!valueOk) {
            return false;
        }
        ++i;
    }
    return !options->dir.empty() && options->variant != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: bench_floor [--variant path|bare|at|open|uring] [--threads T] "
                     "[--back D] [--ahead D] DIR\n"
                     "       bench_floor --sweep [--cold] [--reps R] [--back D] [--ahead D] DIR\n");
        return 2;
    }
    const Window window(options.back, options.ahead);
    return options.sweep ? Sweep(options, window) : ReadOnce(options, window);
}
