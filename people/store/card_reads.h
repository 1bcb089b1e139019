// The card files of a source, read and parsed on threads ahead of the
// importer, which takes them one after another in the source's order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "people/vcard/vcard.h"
#include "platform/support_defs.h"

namespace quendal {

// One card file as read.
struct CardFile {
    status_t status = B_OK;  // why it could not be read (read_regular_file's)
    bool folder = false;     // a folder of a card file's name: no card file, passed over
    std::string text;        // as read, for the writer into the cards
    CardList cards;
};

// Reads `files` in turn, each a regular file of at most `maxBytes`; with
// `mayBeFolders` (names listed from a folder), a folder is told as one. Below the size at which
// threads gain, every file is read when taken; above it, threads read up to a bounded number of
// files ahead, so that a huge source holds few of them at once.
class CardReads {
public:
    CardReads(std::span<const std::string> files, size_t maxBytes, bool mayBeFolders);
    ~CardReads();
    CardReads(const CardReads&) = delete;
    CardReads& operator=(const CardReads&) = delete;

    // The next file, in the order of `files`; as many calls as files.
    CardFile Take();

private:
    CardFile Read(size_t file) const;
    void ReadAhead();

    std::span<const std::string> files_;
    size_t maxBytes_;
    bool mayBeFolders_;
    std::mutex lock_;
    std::condition_variable readCv_;              // a file the taker waits for is read
    std::condition_variable roomCv_;              // a slot is free to read ahead into
    std::vector<std::optional<CardFile>> slots_;  // file i in slot i % size
    size_t next_ = 0;                             // the next file to read
    size_t taken_ = 0;                            // the next file to take
    bool stop_ = false;
    bool takerWaits_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quendal
