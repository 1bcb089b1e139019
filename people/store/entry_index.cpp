/*
 * Keeps (hash, entry) pairs in one array, probing from the hash's slot to the next ones until a
 * free slot ends the search. Add, Remove and Each share that path, so a removed slot stays marked
 * until Add reuses it or Grow rebuilds the table.
 */
#include "people/store/entry_index.h"

#include <utility>

namespace quendal {

void EntryIndex::Add(uint64_t hash, uint32_t entry) {
    // Of 64 slots 48 may be taken; the 49th add grows first. A free slot thus remains to end each
    // probe, and an empty table grows at once.
    if ((taken_ + 1) * 4 > slots_.size() * 3) {
        Grow();
    }
    size_t at = Start(hash);
    while (slots_[at].entry != kFree && slots_[at].entry != kGone) {
        at = Next(at);
    }
    // A reused removed slot is already counted.
    taken_ += slots_[at].entry == kFree;
    slots_[at] = {hash, entry};
}

void EntryIndex::Remove(uint64_t hash, uint32_t entry) {
    if (slots_.empty()) {
        return;
    }
    for (size_t at = Start(hash); slots_[at].entry != kFree; at = Next(at)) {
        if (slots_[at].entry == entry && slots_[at].hash == hash) {
            // Marking it free would cut off entries further along the probe.
            slots_[at].entry = kGone;
            return;
        }
    }
}

// Twice the room, or as much when most of the taken slots are removed
// ones, which the move leaves behind.
void EntryIndex::Grow() {
    size_t live = 0;
    for (const Slot& slot : slots_) {
        live += slot.entry != kFree && slot.entry != kGone;
    }
    // With 64 slots, 31 live entries keep the size and 32 double it, so the adds below can't
    // trigger another growth.
    const size_t size = slots_.empty()             ? 64
                        : live * 2 < slots_.size() ? slots_.size()
                                                   : slots_.size() * 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    taken_ = 0;
    for (const Slot& slot : old) {
        if (slot.entry != kFree && slot.entry != kGone) {
            Add(slot.hash, slot.entry);
        }
    }
}

}  // namespace quendal
