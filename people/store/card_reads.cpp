#include "people/store/card_reads.h"

#include <algorithm>
#include <utility>

#include "platform/parallel_reads.h"
#include "platform/storage.h"

namespace quendal {

namespace {

// Below this many files a source is read on the importer's thread. Reading
// ahead on threads starts to gain where the folder read does (a card file
// costs about as much to open and read as a Person file's values).
constexpr size_t kFewestFilesForThreads = 256;
// The files read ahead at most: a few blocks' worth of small cards.
constexpr size_t kMostFilesAhead = 1024;
// The files a thread takes to read at a time, so that the lock and the
// wake-ups are few.
constexpr size_t kFilesPerTake = 16;
// More threads than this slow each other down: they open and close files
// in one process, whose table of open files they share (warm, 10,000 cards:
// the cards' part of an unchanged sync took 90 ms on the importer's thread
// alone, 50 with 2 threads reading, 28-34 with 4, 27-33 with 5, 29-32 with 8).
constexpr unsigned kMostThreads = 4;

}  // namespace

CardReads::CardReads(std::span<const std::string> files, size_t maxBytes, bool mayBeFolders)
    : files_(files), maxBytes_(maxBytes), mayBeFolders_(mayBeFolders) {
    // The importer's own thread is busy saving, so the threads are the
    // readers' count less one.
    const unsigned workers = platform::ReadWorkersFor(files.size());
    if (files.size() < kFewestFilesForThreads || workers <= 1) {
        return;
    }
    slots_.resize(std::min(files.size(), kMostFilesAhead));
    const unsigned threads = std::min(workers - 1, kMostThreads);
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { ReadAhead(); });
    }
}

CardReads::~CardReads() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    roomCv_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

CardFile CardReads::Read(size_t file) const {
    CardFile read;
    const char* path = files_[file].c_str();
    std::string& text = read.text;
    // Read first without following a link, which tells a folder of the
    // name from a link to one without a look of its own: the folder is
    // passed over as a walk of the source passes it, a link is followed to
    // what it names, as the user's own source is.
    read.status = read_regular_file(path, maxBytes_, &text,
                                    mayBeFolders_ ? LinkPolicy::kRefuse : LinkPolicy::kFollow);
    if (mayBeFolders_ && read.status == B_BAD_TYPE && BEntry(path).IsDirectory()) {
        read.folder = true;
        return read;
    }
    if (mayBeFolders_ && read.status == B_LINK_LIMIT) {
        read.status = read_regular_file(path, maxBytes_, &text);
    }
    if (read.status == B_OK) {
        read.cards = ReadVCards(text);
    }
    return read;
}

void CardReads::ReadAhead() {
    std::vector<CardFile> read;
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        roomCv_.wait(hold, [this] {
            return stop_ || next_ >= files_.size() || next_ < taken_ + slots_.size();
        });
        if (stop_ || next_ >= files_.size()) {
            return;
        }
        const size_t first = next_;
        const size_t end = std::min({first + kFilesPerTake, files_.size(), taken_ + slots_.size()});
        next_ = end;
        hold.unlock();
        read.clear();
        for (size_t file = first; file < end; ++file) {
            read.push_back(Read(file));
        }
        hold.lock();
        for (size_t file = first; file < end; ++file) {
            slots_[file % slots_.size()] = std::move(read[file - first]);
        }
        if (first <= taken_ && taken_ < end && takerWaits_) {
            readCv_.notify_one();
        }
    }
}

CardFile CardReads::Take() {
    if (threads_.empty()) {
        return Read(taken_++);
    }
    std::unique_lock<std::mutex> hold(lock_);
    std::optional<CardFile>& slot = slots_[taken_ % slots_.size()];
    takerWaits_ = true;
    readCv_.wait(hold, [&slot] { return slot.has_value(); });
    takerWaits_ = false;
    CardFile read = std::move(*slot);
    slot.reset();
    ++taken_;
    // The threads wait for a whole take's room, so that they are woken
    // once a take, not once a file.
    const bool room = taken_ % kFilesPerTake == 0;
    hold.unlock();
    if (room) {
        roomCv_.notify_one();
    }
    return read;
}

}  // namespace quendal
