// The entries of the people folder found by the hash of a key: a table of
// open addressing over (hash, entry) pairs, some 20 bytes an entry where a
// map node with a copy of its key would take a hundred. The caller's key
// decides among the entries of one hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quendal {

class EntryIndex {
public:
    void Add(uint64_t hash, uint32_t entry);
    // Forgets one pairing of `hash` with `entry`, when there is one.
    void Remove(uint64_t hash, uint32_t entry);
    // Calls `visit(entry)` for each entry added with `hash` and not removed.
    template <typename Visit>
    void Each(uint64_t hash, const Visit& visit) const {
        if (slots_.empty()) {
            return;
        }
        for (size_t at = Start(hash); slots_[at].entry != kFree; at = Next(at)) {
            if (slots_[at].entry != kGone && slots_[at].hash == hash) {
                visit(slots_[at].entry);
            }
        }
    }

private:
    static constexpr uint32_t kFree = UINT32_MAX;
    static constexpr uint32_t kGone = UINT32_MAX - 1;
    struct Slot {
        uint64_t hash = 0;
        uint32_t entry = kFree;
    };

    size_t Start(uint64_t hash) const { return size_t(hash) & (slots_.size() - 1); }
    size_t Next(size_t at) const { return (at + 1) & (slots_.size() - 1); }
    void Grow();

    std::vector<Slot> slots_;  // a power of two of them, at most three quarters not free
    size_t taken_ = 0;         // the slots not free, removed ones among them
};

}  // namespace quendal
