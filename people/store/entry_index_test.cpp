#include "people/store/entry_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

using quendal::EntryIndex;

std::vector<uint32_t> EntriesOf(const EntryIndex& index, uint64_t hash) {
    std::vector<uint32_t> found;
    index.Each(hash, [&found](uint32_t entry) { found.push_back(entry); });
    std::sort(found.begin(), found.end());
    return found;
}

// Against a plain map of sets: many hashes that share their low bits (so
// that they probe past each other), several entries a hash, removals of
// entries in the middle of a probe, and growth past many removed slots.
TEST(EntryIndexTest, FindsWhatWasAddedAndNotRemovedThroughGrowthAndRemovals) {
    EntryIndex index;
    std::map<uint64_t, std::multiset<uint32_t>> expected;
    const auto hashOf = [](uint32_t i) { return uint64_t(i % 97) << 20 | (i % 5); };
    for (uint32_t i = 0; i < 5000; ++i) {
        index.Add(hashOf(i), i);
        expected[hashOf(i)].insert(i);
        if (i % 3 == 0) {
            const uint32_t gone = i / 2;
            index.Remove(hashOf(gone), gone);
            if (const auto found = expected[hashOf(gone)].find(gone);
                found != expected[hashOf(gone)].end()) {
                expected[hashOf(gone)].erase(found);
            }
        }
    }
    // Removals with no add after them to fill their slots.
    for (uint32_t i = 1; i < 5000; i += 7) {
        index.Remove(hashOf(i), i);
        if (const auto found = expected[hashOf(i)].find(i); found != expected[hashOf(i)].end()) {
            expected[hashOf(i)].erase(found);
        }
    }
    // A removal of what is not there changes nothing.
    index.Remove(hashOf(7), 123456);
    for (const auto& [hash, entries] : expected) {
        EXPECT_EQ(EntriesOf(index, hash), std::vector<uint32_t>(entries.begin(), entries.end()))
            << hash;
    }
    EXPECT_TRUE(EntriesOf(index, 999).empty());
    EXPECT_TRUE(EntriesOf(EntryIndex(), 1).empty());
}

}  // namespace
