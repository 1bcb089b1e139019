// bench_probe [--runs R | --once] [--bytes B] DIR OPENER: what a page run
// costs beyond reading the people folder, measured on DIR's own file system,
// so that scripts/bench.sh can judge the run against the list:
//   write   the page's durable write, step by step as the tool makes it: an
//           unnamed file in DIR, locked, a page of B bytes (default 4096:
//           pass the size of the page the run writes) written in pieces of
//           64 KiB as the tool writes them, fsync,
//           linked under a temporary name, renamed over the page, the folder
//           fsynced, closed
//   opener  posix_spawnp of OPENER with the page's path, not waited for (the
//           child is reaped after the clock stops)
// One warm-up round first, so every timed rename goes over an existing page,
// as on every run but the first; then R rounds (default 20). Prints the
// median of each step, then "write_ms W opener_ms O" (medians of the
// totals). The page is removed at the end.
// With --once, one timed round and no warm-up, in a process as new as a
// run's, and the page is left for the next probe to rename over: how a run
// writes its one page. Rounds repeated in one process find the kernel's
// paths and the process warm, and undercount that write.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/median.h"

extern char** environ;

namespace {

constexpr size_t kPageBytes = 4096;
// The tool writes its page in pieces of about this size.
constexpr size_t kPieceBytes = 64 * 1024;
constexpr const char* kSteps[] = {"open", "lock",   "write",     "fsync",
                                  "link", "rename", "fsync_dir", "close"};
constexpr size_t kStepCount = std::size(kSteps);

[[noreturn]] void FailErrno(const std::string& what) {
    const int error = errno;
    std::fprintf(stderr, "bench_probe: %s: %s\n", what.c_str(), std::strerror(error));
    std::exit(1);
}

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Probe {
public:
    Probe(const std::string& dir, const char* opener, size_t pageBytes, bool keepPage)
        : keepPage_(keepPage),
          dir_(dir),
          temporary_(dir + "/.bench-probe.tmp"),
          page_(dir + "/bench-probe.html"),
          opener_(opener),
          bytes_(pageBytes, 'x') {
        dirFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0) {
            FailErrno(dir);
        }
    }
    ~Probe() {
        if (!keepPage_)
            unlink(page_.c_str());
        close(dirFd_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The time of each step of one durable write.
    std::vector<double> Write() {
        std::vector<double> times;
        Clock::time_point start = Clock::now();
        auto step = [&](bool ok, const std::string& what) {
            if (!ok) {
                FailErrno(what);
            }
            times.push_back(MsSince(start));
            start = Clock::now();
        };
        const int fd = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        step(fd >= 0, "open(O_TMPFILE) " + dir_);
        step(flock(fd, LOCK_EX) == 0, "flock");
        step(WritePieces(fd), "write");
        step(fsync(fd) == 0, "fsync");
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        step(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0,
             "linkat " + temporary_);
        step(rename(temporary_.c_str(), page_.c_str()) == 0, "rename " + page_);
        step(fsync(dirFd_) == 0, "fsync " + dir_);
        step(close(fd) == 0, "close");
        return times;
    }

    // The time posix_spawnp takes to return; the child is reaped after.
    double StartOpener() {
        const char* argv[] = {opener_, page_.c_str(), nullptr};
        pid_t child;
        const Clock::time_point start = Clock::now();
        const int error =
            posix_spawnp(&child, opener_, nullptr, nullptr, const_cast<char**>(argv), environ);
        const double took = MsSince(start);
        if (error != 0) {
            errno = error;
            FailErrno(std::string("posix_spawnp ") + opener_);
        }
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return took;
    }

private:
    bool keepPage_;
    std::string dir_;
    std::string temporary_;
    std::string page_;
    const char* opener_;
    std::string bytes_;

    bool WritePieces(int fd) const {
        for (size_t at = 0; at < bytes_.size(); at += kPieceBytes) {
            const size_t piece = std::min(kPieceBytes, bytes_.size() - at);
            if (write(fd, bytes_.data() + at, piece) != ssize_t(piece))
                return false;
        }
        return true;
    }
    int dirFd_ = -1;
};

// A count from 1 to `most`.
bool ParseCount(const char* text, size_t most, size_t* count) {
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, *count);
    return ec == std::errc() && ptr == end && *count >= 1 && *count <= most;
}

}  // namespace

int main(int argc, char** argv) {
    size_t runs = 0;  // none given: 20, or 1 with --once
    size_t pageBytes = kPageBytes;
    bool once = false;
    int first = 1;
    bool usable = true;
    while (usable && first + 1 < argc && std::string_view(argv[first]).starts_with("--")) {
        const std::string_view option = argv[first];
        if (option == "--once") {
            once = true;
            first += 1;
            continue;
        }
        usable = option == "--runs"    ? ParseCount(argv[first + 1], 100000, &runs)
                 : option == "--bytes" ? ParseCount(argv[first + 1], size_t(1) << 30, &pageBytes)
                                       : false;
        first += 2;
    }
    if (!usable || argc - first != 2 || (once && runs != 0)) {
        std::fprintf(stderr, "usage: bench_probe [--runs R | --once] [--bytes B] DIR OPENER\n");
        return 2;
    }
    if (runs == 0)
        runs = once ? 1 : 20;
    Probe probe(argv[first], argv[first + 1], pageBytes, once);
    if (!once) {
        probe.Write();
        probe.StartOpener();
    }
    std::vector<std::vector<double>> steps(kStepCount);
    std::vector<double> writes;
    std::vector<double> openers;
    for (size_t run = 0; run < runs; ++run) {
        const std::vector<double> times = probe.Write();
        for (size_t i = 0; i < kStepCount; ++i) {
            steps[i].push_back(times[i]);
        }
        double total = 0;
        for (const double time : times) {
            total += time;
        }
        writes.push_back(total);
        openers.push_back(probe.StartOpener());
    }
    for (size_t i = 0; i < kStepCount; ++i) {
        std::printf("%s %.3f ", kSteps[i], Median(steps[i]));
    }
    std::printf("\nwrite_ms %.3f opener_ms %.3f\n", Median(writes), Median(openers));
    return 0;
}
