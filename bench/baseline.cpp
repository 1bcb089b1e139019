// bench_baseline DIR: the least the birthday tool must do on a people folder,
// as a yardstick for its own time and memory: walk the folder and read the
// birthday and the name attribute of every entry. It does a little less than
// the least (no e-mail of the kept people, no page), so the tool can only come
// close to it, never beat it.
#include <dirent.h>
#include <limits.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Counts {
    long entries = 0;
    long birthdays = 0;
    long names = 0;
};

// The attributes are read into the same 1024-byte buffers the tool uses.
void ReadPerson(const char* path, Counts* counts) {
    char birthday[1024];
    char name[1024];
    ++counts->entries;
    counts->birthdays += lgetxattr(path, "user.META:birthday", birthday, sizeof birthday) >= 0;
    counts->names += lgetxattr(path, "user.META:name", name, sizeof name) >= 0;
}

bool IsDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_baseline DIR\n");
        return 2;
    }
    DIR* dir = opendir(argv[1]);
    if (dir == nullptr) {
        std::fprintf(stderr, "bench_baseline: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // The folder's part of the path is written once; each entry's name after it.
    char path[PATH_MAX];
    const int prefix = std::snprintf(path, sizeof path, "%s/", argv[1]);
    if (prefix < 0 || prefix >= PATH_MAX) {
        std::fprintf(stderr, "bench_baseline: %s: path too long\n", argv[1]);
        return 1;
    }
    Counts counts;
    while (const dirent* entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (IsDotEntry(entry->d_name) || prefix + length >= sizeof path) {
            continue;
        }
        std::memcpy(path + prefix, entry->d_name, length + 1);
        ReadPerson(path, &counts);
    }
    closedir(dir);
    std::printf("entries %ld birthdays %ld names %ld\n", counts.entries, counts.birthdays,
                counts.names);
    return 0;
}
