// Attribute reads of many entries at once: a small pool of threads reads the
// attributes asked for into one slot per entry, batch after batch, while the
// caller goes on walking the folder, and the caller takes the batches back in
// the order it handed them over. The pool's threads only enter the folder
// and make attribute calls through the seam, and ask the caller's own test
// whether an entry is worth reading on; everything else stays on the
// caller's thread.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/support_defs.h"
#include "platform/system.h"

namespace quendal::platform {

class ReadPool;

// The most attributes one read asks for per entry: every value the store
// keeps of a person (its index of the folder, seven with the anniversary),
// so that none is read after the threads on the walking thread alone
// (check, export and the calendar ask four of each person: with three,
// the fourth took check from 15 to 39 ms at 10,000 people).
inline constexpr size_t kMostAttrsPerEntry = 8;

// The words the plan's test may leave of an entry: the people folder's walk
// leaves one for each of a person's two dates.
inline constexpr size_t kMostMarks = 2;

// An attribute to read, and the fewest bytes that make the entry worth
// reading on: a shorter read (a failed one included) ends the entry's reads.
struct WantedAttr {
    const char* name;
    ssize_t enough;
};

struct AttrValue {
    ssize_t read = B_NO_INIT;  // bytes read, a negative status, or B_NO_INIT when never read
    std::string text;          // the bytes read up to the first NUL among them
};

// One entry's slot: filled by the caller with the name, by the read with the
// values, in the order of the plan's attributes, first ones first, up to
// where its reads ended. The values after them are left as they stand, from
// an earlier read of the slot or none: marking each of them unread took the
// page's walk, whose reads end after the first value for most people, 4
// instructions a value.
struct EntryAttrs {
    std::string name;  // inside the plan's folder; a path as it stands without one
    // The values in the plan's order. The caller that makes the slot makes
    // room for the texts of those its plan reads alone (warm, 10,000
    // entries, list: 5 % slower with room for eight in every slot), and the
    // values are held in the slot, not a vector of their own: an allocation
    // more a slot of the ring cost the page run 5 % of its instructions at
    // 10,000 people.
    AttrValue values[kMostAttrsPerEntry];
    size_t valuesRead = 0;  // the first values, this read's
    bool readOn = false;    // whether the plan's test asked for the further attributes
    // With the plan's identity: B_OK or why the entry could not be looked
    // at (lstat), after its attributes were read, and what it is.
    status_t identity = B_NO_INIT;
    FileStat stat;
    // What the plan's test leaves of the entry for the caller, so that what
    // it worked out on a reading thread need not be worked out again; 0
    // until it sets them.
    uint64 marks[kMostMarks] = {};
};

// What one thread reads into: the bytes of a value, and the path of an
// entry read by its full path.
struct ReadRoom {
    explicit ReadRoom(size_t valueBytes);
    std::vector<char> value;
    std::string path;
};

// What is read of every entry: the first attributes, then, when `readOn`
// says so of an entry whose first attributes were all read, the further
// ones. `readOn` runs on the reading threads, so it may only look at the
// entry (and set its mark) and at `context`, which nothing changes while a
// read goes on.
struct ReadPlan {
    std::span<const WantedAttr> first;
    std::span<const WantedAttr> further;
    bool (*readOn)(const void* context, EntryAttrs* entry) = nullptr;
    const void* context = nullptr;
    // The open folder every entry lies in, and its path. The reading
    // threads read by the entry's bare name from inside the folder, which
    // spares the kernel the walk along the folder's path (warm, 10,000
    // entries: 13 % less time per read than the full path; getxattrat
    // relative to the folder saved 5 %, and strace cannot fail that call to
    // test it; the path through /proc/self/fd took twice as long). Each
    // thread has a working folder of its own for that, so the process's
    // stays where the user left it; the calling thread, and a thread the
    // system refuses one of its own, read by the full path.
    FolderHandle folder;
    std::string_view folderPath;
    // Each entry's kind, device and inode too, whatever its reads gave.
    bool identity = false;
};

// The number of threads the reads may use: 0 (the default) follows the
// machine; 1 makes every read on the calling thread, entry after entry,
// attribute after attribute: the very calls of a plain loop, in its order.
void SetReadWorkers(unsigned workers);
// The most threads a read uses: the number set, else the machine's
// processors up to a bound.
unsigned MostReadWorkers();
// The threads a read of `entries` entries uses: 1 below the size at which
// threads gain, else MostReadWorkers().
unsigned ReadWorkersFor(size_t entries);

// One walk's reads, with threads of its own: started as the folder proves
// large enough to gain from them, joined when the read ends. Reads made at
// the same time on several threads are apart from each other.
class ParallelReads {
public:
    // Each attribute is read into a buffer of `textBytes` bytes. No thread
    // starts before the first batch that gains from them.
    ParallelReads(size_t textBytes, const ReadPlan& plan);
    // Waits for the batches still being read.
    ~ParallelReads();
    ParallelReads(const ParallelReads&) = delete;
    ParallelReads& operator=(const ParallelReads&) = delete;

    // Hands over a batch: the threads read it while the caller goes on, or,
    // while the entries handed over so far are too few for threads, it is
    // read here and now. Until Finish returns it, its slots belong to the
    // read. An empty batch is nothing to read and is not handed over.
    void Begin(std::span<EntryAttrs* const> entries);
    // Says that no batch comes after those handed over, so that the threads
    // end while the caller takes the last ones back, rather than at the
    // end of the read. A batch handed over after it is read by the caller.
    void Close();
    // Returns the oldest batch not yet returned once it is read, reading the
    // rest of it on this thread meanwhile; empty when none is left.
    std::span<EntryAttrs* const> Finish();

private:
    friend class ReadPool;

    // `inFolder`: this thread's working folder is the plan's folder.
    void ReadEntry(EntryAttrs* entry, ReadRoom* room, bool inFolder) const;
    void ReadValues(const char* path, EntryAttrs* entry, char* buffer) const;
    // Reads `wanted`, the plan's attributes from the entry's `valuesRead`
    // on, in turn into its values from there, counting them; false when one
    // fell short.
    bool ReadAttrs(const char* path, std::span<const WantedAttr> wanted, EntryAttrs* entry,
                   char* buffer) const;

    size_t textBytes_;
    ReadPlan plan_;
    // The plan's attributes as the system stores them, first ones first.
    std::string storedNames_[kMostAttrsPerEntry];
    size_t readSoFar_ = 0;         // entries of every batch, for when threads gain
    unsigned mostWorkers_;         // the threads this read starts with
    unsigned mostWaitingWorkers_;  // and may grow to while its reads wait for the disk
    ReadRoom ownRoom_;
    std::unique_ptr<ReadPool> pool_;  // last: its threads end before the rest
};

}  // namespace quendal::platform
