// Attribute reads of many entries at once: a small pool of threads reads the
// attributes asked for into one slot per entry, and the caller takes the
// slots in its own order once the read returns. The pool's threads only make
// attribute calls through the seam; everything else stays on the caller's
// thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/support_defs.h"

namespace quendal::platform {

// The most attributes one read asks for per entry.
inline constexpr size_t kMostAttrsPerEntry = 2;

// An attribute to read, and the fewest bytes that make the entry worth
// reading on: a shorter read (a failed one included) ends the entry's reads.
struct WantedAttr {
    const char* name;
    ssize_t enough;
};

struct AttrValue {
    ssize_t read = B_NO_INIT;  // bytes read, a negative status, or B_NO_INIT when not read
    std::string text;          // the bytes read up to the first NUL among them
};

// One entry's slot: filled by the caller with the path, by the read with the
// values, in the order of the wanted attributes.
struct EntryAttrs {
    std::string path;
    AttrValue values[kMostAttrsPerEntry];
};

// The number of threads the reads may use: 0 (the default) follows the
// machine; 1 makes every read on the calling thread, entry after entry,
// attribute after attribute: the very calls of a plain loop, in its order.
void SetReadWorkers(unsigned workers);
// The threads a read of `entries` entries uses: 1 below the size at which
// threads gain, then one per few hundred entries up to the processors the
// process may use.
unsigned ReadWorkersFor(size_t entries);

class ParallelReads {
public:
    // Each attribute is read into a buffer of `textBytes` bytes. No thread
    // starts before the first read that gains from them.
    explicit ParallelReads(size_t textBytes);
    ~ParallelReads();
    ParallelReads(const ParallelReads&) = delete;
    ParallelReads& operator=(const ParallelReads&) = delete;

    // Reads `wanted` (at most kMostAttrsPerEntry of them) of every entry's
    // path into its values; returns when every entry is read.
    void Read(std::span<EntryAttrs* const> entries, std::span<const WantedAttr> wanted);
    // Read in two halves, so that the caller can do other work while the
    // threads read: Begin returns true when the threads are reading, and
    // false when every entry is already read, on this thread. Until Finish
    // returns, the entries' slots belong to the read.
    bool Begin(std::span<EntryAttrs* const> entries, std::span<const WantedAttr> wanted);
    void Finish();

private:
    void StartWorkers(unsigned count);
    void Work(char* buffer);
    // Reads entries of the current batch until none is left.
    void ReadShare(char* buffer);
    void ReadEntry(EntryAttrs* entry, char* buffer) const;

    size_t textBytes_;
    size_t readSoFar_ = 0;  // entries of every Read, for the pool's size
    bool pending_ = false;  // a batch begun and not yet finished
    std::vector<char> ownBuffer_;
    std::vector<std::unique_ptr<char[]>> buffers_;  // one per worker
    std::vector<std::thread> workers_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // The batch in progress, guarded by lock_.
    std::span<EntryAttrs* const> entries_;
    std::span<const WantedAttr> wanted_;
    size_t next_ = 0;
    size_t take_ = 0;  // entries a thread takes at a time
    size_t finished_ = 0;
    unsigned long batch_ = 0;
    bool stopping_ = false;
};

}  // namespace quendal::platform
