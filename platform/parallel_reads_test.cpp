#include "platform/parallel_reads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace quendal::platform {
namespace {

constexpr WantedAttr kFirst[] = {{"kind", 2}};
constexpr WantedAttr kFurther[] = {{"name", 2}, {"mail", 2}};

// `letter` followed by the digits of `number`.
std::string Numbered(char letter, size_t number) {
    std::string text(1, letter);
    text += std::to_string(number);
    return text;
}

// Marks what it keeps, as a caller notes what it worked out.
bool KindIsKeep(const void*, EntryAttrs* entry) {
    const bool keep = entry->values[0].text == "keep";
    if (keep)
        entry->marks[kMostMarks - 1] = 1;
    return keep;
}

class ParallelReadsTest : public testing::Test {
protected:
    void TearDown() override { SetReadWorkers(0); }

    // Entry i is kept when i % 3 == 0, passed over when i % 3 == 1, and has
    // no kind at all when i % 3 == 2. Its slot names it inside the folder
    // when `bare`, else by its whole path.
    void MakeEntries(size_t count, bool bare) {
        slots_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const std::string path = folder_.Sub(Numbered('e', i));
            testkit::WriteFile(path, "");
            if (i % 3 != 2)
                testkit::SetRawXattr(path, "user.kind", i % 3 == 0 ? "keep" : "pass");
            testkit::SetRawXattr(path, "user.name", Numbered('n', i));
            testkit::SetRawXattr(path, "user.mail", Numbered('m', i));
            slots_[i].name = bare ? Numbered('e', i) : path;
            pointers_.push_back(&slots_[i]);
        }
    }

    void ExpectRead(size_t i) const {
        const EntryAttrs& entry = slots_[i];
        SCOPED_TRACE(entry.name);
        const bool kept = i % 3 == 0;
        EXPECT_EQ(entry.readOn, kept);
        EXPECT_EQ(entry.marks[kMostMarks - 1], kept ? 1u : 0u);
        EXPECT_EQ(entry.values[0].read, i % 3 == 2 ? ssize_t(B_ENTRY_NOT_FOUND) : ssize_t(4));
        EXPECT_EQ(entry.values[1].text, kept ? Numbered('n', i) : std::string());
        EXPECT_EQ(entry.values[2].text, kept ? Numbered('m', i) : std::string());
        EXPECT_EQ(entry.values[1].read,
                  kept ? ssize_t(1 + std::to_string(i).size()) : ssize_t(B_NO_INIT));
    }

    testkit::ScratchFolder folder_;
    std::vector<EntryAttrs> slots_;
    std::vector<EntryAttrs*> pointers_;
};

// Batches come back in the order they were handed over, each read whole,
// while later ones are still being read, and an empty one is not taken for
// the end; the threads stay for the next read. The threads read from inside
// the folder, or by full paths when they cannot enter it, and the process
// stays in its own working folder.
TEST_F(ParallelReadsTest, BatchesComeBackInTheirOrderWithWhatThePlanAskedFor) {
    constexpr size_t kBatch = 100;
    constexpr size_t kOutstanding = 3;
    MakeEntries(1200, true);
    const std::string workingFolder = RealSystem().CurrentFolder().Value();
    struct Round {
        unsigned workers;
        bool enterFails;
    };
    for (const Round round : {Round{1, false}, Round{8, false}, Round{8, true}}) {
        SCOPED_TRACE(testing::Message()
                     << round.workers << " workers, entering fails " << round.enterFails);
        SetReadWorkers(round.workers);
        FaultSystem system;
        ScopedSystem installed(system);
        if (round.enterFails)
            system.FailNthOf(Call::kEnterFolder, 1, EIO);
        const FolderHandle folder = system.OpenDir(folder_.Path().c_str()).Value();
        ParallelReads reads(64, {kFirst, kFurther, &KindIsKeep, nullptr, folder, folder_.Path()});
        std::span<EntryAttrs* const> all(pointers_);
        size_t handedOver = 0;
        size_t returned = 0;
        auto takeBack = [&] {
            const std::span<EntryAttrs* const> batch = reads.Finish();
            ASSERT_EQ(batch.size(), kBatch);
            ASSERT_EQ(batch.data(), all.data() + returned);
            for (size_t i = returned; i < returned + batch.size(); ++i) ExpectRead(i);
            returned += batch.size();
        };
        while (handedOver < all.size()) {
            if (handedOver - returned == kOutstanding * kBatch)
                takeBack();
            reads.Begin(all.subspan(handedOver, kBatch));
            reads.Begin(all.subspan(handedOver + kBatch, 0));
            handedOver += kBatch;
        }
        while (returned < all.size()) takeBack();
        EXPECT_TRUE(reads.Finish().empty());
        // The first attribute of every entry, the two further ones of a third.
        EXPECT_EQ(system.CountOf(Call::kGetXattr), 1200u + 2 * 400u);
        EXPECT_EQ(system.CountOf(Call::kEnterFolder) > 0, round.workers > 1);
        EXPECT_EQ(RealSystem().CurrentFolder().Value(), workingFolder);
        EXPECT_TRUE(system.CloseDir(folder).Ok());
    }
}

// A folder too small to gain from threads is read on the calling thread, each
// batch as it is handed over; from the first block of 256 entries on, the
// threads the read may use start at once.
TEST_F(ParallelReadsTest, ThreadsStartWithTheFirstBlockThatGainsFromThem) {
    MakeEntries(256, true);
    const struct {
        unsigned workers;
        size_t entries;
        size_t threads;
    } cases[] = {{8, 255, 0}, {8, 256, 7}, {1, 256, 0}};
    for (const auto& round : cases) {
        SCOPED_TRACE(testing::Message() << round.workers << " workers, " << round.entries);
        SetReadWorkers(round.workers);
        EXPECT_EQ(ReadWorkersFor(round.entries), round.threads + 1);
        FaultSystem system;
        ScopedSystem installed(system);
        const FolderHandle folder = system.OpenDir(folder_.Path().c_str()).Value();
        {
            ParallelReads reads(64,
                                {kFirst, kFurther, &KindIsKeep, nullptr, folder, folder_.Path()});
            reads.Begin(std::span(pointers_).first(round.entries));
            if (round.threads == 0) {
                EXPECT_EQ(system.CountOf(Call::kGetXattr),
                          round.entries + 2 * ((round.entries + 2) / 3));
            }
            EXPECT_EQ(reads.Finish().size(), round.entries);
        }
        EXPECT_EQ(system.CountOf(Call::kOwnFolder), round.threads);
        for (size_t i = 0; i < round.entries; ++i) ExpectRead(i);
        EXPECT_TRUE(system.CloseDir(folder).Ok());
    }
}

// Reads that wait for the disk, while entries pile up untaken, make the pool
// grow beyond the threads reads from memory use; a number set holds for both.
TEST_F(ParallelReadsTest, ReadsWaitingForTheDiskGetMoreThreads) {
    constexpr size_t kBlock = 256;
    constexpr size_t kBlocks = 8;
    MakeEntries(kBlock * kBlocks, true);
    for (const unsigned workers : {4u, 0u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers set");
        SetReadWorkers(workers);
        const unsigned busy = MostReadWorkers();
        if (busy == 1)
            GTEST_SKIP() << "a single processor reads in a plain loop";
        FaultSystem system;
        std::atomic<bool> slow{true};
        system.OnCall([&](Call call, const std::string&) {
            if (call == Call::kGetXattr && slow)
                std::this_thread::sleep_for(std::chrono::microseconds(25));
        });
        ScopedSystem installed(system);
        const FolderHandle folder = system.OpenDir(folder_.Path().c_str()).Value();
        {
            ParallelReads reads(64,
                                {kFirst, kFurther, &KindIsKeep, nullptr, folder, folder_.Path()});
            const std::span<EntryAttrs* const> all(pointers_);
            // The first block read, the others handed over faster than read.
            reads.Begin(all.first(kBlock));
            EXPECT_EQ(reads.Finish().size(), kBlock);
            for (size_t block = 1; block < kBlocks; ++block)
                reads.Begin(all.subspan(block * kBlock, kBlock));
            slow = false;
            while (!reads.Finish().empty()) {
            }
        }
        if (workers == 0)
            EXPECT_GT(system.CountOf(Call::kOwnFolder), busy - 1);
        else
            EXPECT_EQ(system.CountOf(Call::kOwnFolder), workers - 1);
        for (size_t i = 0; i < pointers_.size(); ++i) ExpectRead(i);
        EXPECT_TRUE(system.CloseDir(folder).Ok());
    }
}

// Each read has threads of its own: a second, made on another thread while
// the first still holds a batch, reads all of its own meanwhile.
TEST_F(ParallelReadsTest, TwoReadsAtOnceReadApart) {
    MakeEntries(600, false);
    SetReadWorkers(4);
    const std::span<EntryAttrs* const> all(pointers_);
    ParallelReads first(64, {kFirst, kFurther, &KindIsKeep, nullptr, {}, {}});
    first.Begin(all.first(300));
    std::thread second([&] {
        ParallelReads reads(64, {kFirst, kFurther, &KindIsKeep, nullptr, {}, {}});
        reads.Begin(all.subspan(300));
        EXPECT_EQ(reads.Finish().data(), all.data() + 300);
        EXPECT_TRUE(reads.Finish().empty());
    });
    second.join();
    EXPECT_EQ(first.Finish().size(), 300u);
    for (size_t i = 0; i < 600; ++i) ExpectRead(i);
}

}  // namespace
}  // namespace quendal::platform
