// bench_write_floor [--way WAY] [--threads T] [--batch B] DIR N: the floor
// of a first sync: makes N whole Person files in the empty folder DIR (made
// when missing), each with the fourteen attributes a sync writes (seven
// values and their type records, of the sizes a generated card gives), as
// fast as WAY allows, and prints "WAY THREADS BATCH MS". Every way makes a
// file unnamed (O_TMPFILE), fills it and only then links it in, so that a
// kill leaves each person whole or absent; they differ in what is on the
// disk when:
//   serial  each file synced before its link, the folder synced after it:
//           a person is durable before the next is begun (the sync's way
//           before this floor);
//   threads the same on T threads at once;
//   batched T threads fill and sync files; a batch of B is linked and the
//           folder synced once: a crash loses at most the names of the
//           batch being made, never half a person;
//   syncfs  T threads fill and link; one syncfs a batch of B: durable at
//           the end of each batch, the file system's other writes with it;
//           whole after a crash only where the file system keeps its
//           metadata changes in order (ext4's and XFS's journals do);
//   twice   T threads fill a batch of B unnamed; one syncfs makes them
//           durable before any is linked, then they are linked and a
//           second syncfs makes the names durable: each file is on the
//           disk before its name, as with serial, on any file system;
//   none    no sync at all: the cost of the calls alone (no durability
//           beyond a kill).
// --sweep runs every way at a few thread counts and batch sizes, each into
// a folder of its own inside DIR, removed after, and prints each line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_write_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

struct Attr {
    std::string name;
    std::string value;
};

// The attributes of one person, as a sync writes them: the value with its
// NUL, and its type record (4 bytes of type, 4 of length).
std::vector<Attr> AttributesOf(size_t index) {
    const std::string n = std::to_string(index);
    const std::string name = "Aiko Andersson";
    const std::string email = "aiko.andersson" + n + "@mail.example.net";
    const std::string birthday = "1942-02-01";
    const std::vector<Attr> values{
        {"BEOS:TYPE", "application/x-person"},
        {"META:name", name},
        {"META:email", email},
        {"META:birthday", birthday},
        {"QUENDAL:uid", "urn:uuid:bench-" + n},
        {"QUENDAL:source", "/home/anna/.contacts/v1"},
        {"QUENDAL:written", std::to_string(name.size()) + ":" + name + "10:" + birthday +
                                std::to_string(email.size()) + ":" + email}};
    std::vector<Attr> attrs;
    for (const Attr& attr : values) {
        attrs.push_back({"user." + attr.name, attr.value + '\0'});
        attrs.push_back({"user.quendal.type." + attr.name, std::string("CSTR\x0b\0\0\0", 8)});
    }
    return attrs;
}

// An unnamed, filled file of person `index`; synced when `sync`.
int MakeUnnamed(int dir, size_t index, bool sync) {
    const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail("O_TMPFILE");
    }
    for (const Attr& attr : AttributesOf(index)) {
        if (fsetxattr(fd, attr.name.c_str(), attr.value.data(), attr.value.size(), 0) != 0) {
            Fail("fsetxattr");
        }
    }
    if (sync && fsync(fd) != 0) {
        Fail("fsync");
    }
    return fd;
}

void LinkIn(int fd, int dir, size_t index) {
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    const std::string name = "floor_" + std::to_string(index);
    if (linkat(AT_FDCWD, from.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        Fail("linkat");
    }
    close(fd);
}

// Runs `work(i)` for i in [first, end) on `threads` threads.
template <class Work>
void OnThreads(size_t first, size_t end, unsigned threads, const Work& work) {
    std::atomic<size_t> next{first};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < end; i = next++) {
                work(i);
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
}

double Make(const std::string& way, unsigned threads, size_t batch, const std::string& folder,
            size_t count) {
    std::filesystem::create_directories(folder);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        Fail(folder);
    }
    const auto start = std::chrono::steady_clock::now();
    if (way == "serial" || way == "threads") {
        OnThreads(0, count, way == "serial" ? 1 : threads, [dir](size_t i) {
            LinkIn(MakeUnnamed(dir, i, true), dir, i);
            fsync(dir);
        });
    } else {
        for (size_t first = 0; first < count; first += batch) {
            const size_t end = std::min(count, first + batch);
            std::vector<int> made(end - first);
            const bool synced = way == "batched";
            const bool twice = way == "twice";
            OnThreads(first, end, threads, [&](size_t i) {
                made[i - first] = MakeUnnamed(dir, i, synced);
                if (!synced && !twice) {
                    LinkIn(made[i - first], dir, i);
                }
            });
            if (twice) {
                syncfs(dir);
            }
            if (synced || twice) {
                for (size_t i = first; i < end; ++i) {
                    LinkIn(made[i - first], dir, i);
                }
                twice ? syncfs(dir) : fsync(dir);
            } else if (way == "syncfs") {
                syncfs(dir);
            }
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    close(dir);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::string way = "batched";
    unsigned threads = 16;
    size_t batch = 1024;
    bool sweep = false;
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
        const std::string_view option = argv[at];
        if (option == "--way") {
            way = argv[at + 1];
        } else if (option == "--threads") {
            threads = unsigned(std::atoi(argv[at + 1]));
        } else if (option == "--batch") {
            batch = size_t(std::atol(argv[at + 1]));
        } else if (option == "--sweep") {
            sweep = true;
            --at;
        }
    }
    if (argc - at != 2 || threads == 0 || batch == 0) {
        std::fprintf(
            stderr,
            "usage: bench_write_floor [--sweep] [--way serial|threads|batched|syncfs|twice|none]"
            " [--threads T] [--batch B] DIR N\n");
        return 2;
    }
    const std::string dir = argv[at];
    const size_t count = size_t(std::atol(argv[at + 1]));
    if (!sweep) {
        std::printf("%s %u %zu %.1f\n", way.c_str(), threads, batch,
                    Make(way, threads, batch, dir, count));
        return 0;
    }
    struct Run {
        const char* way;
        unsigned threads;
        size_t batch;
    };
    const Run runs[] = {
        {"serial", 1, 1},      {"threads", 4, 1},     {"threads", 16, 1},    {"threads", 32, 1},
        {"batched", 4, 1024},  {"batched", 16, 1024}, {"batched", 32, 1024}, {"batched", 16, 256},
        {"batched", 16, 4096}, {"syncfs", 16, 1024},  {"syncfs", 16, 4096},  {"twice", 16, 256},
        {"twice", 16, 512},    {"twice", 4, 512},     {"none", 1, 1},        {"none", 16, 1}};
    int n = 0;
    for (const Run& run : runs) {
        const std::string folder = dir + "/sweep" + std::to_string(n++);
        std::printf("%s %u %zu %.1f\n", run.way, run.threads, run.batch,
                    Make(run.way, run.threads, run.batch, folder, count));
        std::fflush(stdout);
        std::filesystem::remove_all(folder);
    }
    return 0;
}
