// Writes a file's new content as a producer hands it over in pieces. A long
// content is written on a thread of its own while the producer makes the
// next pieces, and each piece is started on its way to the disk as soon as
// it is written, so that the sync at the end finds little left to write.
// Inside the platform layer only: replace_file_contents writes through it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace quendal::platform {

// Writes all of `data`, as many calls as the system needs; a short count is
// a failure, since the caller asked for every byte.
status_t WriteAll(FileHandle file, const void* data, size_t size);

class PieceWriter {
public:
    explicit PieceWriter(FileHandle file) : file_(file) {}
    ~PieceWriter() { static_cast<void>(Finish()); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Writes or queues the piece; the first failure of any write so far.
    status_t Write(const void* data, size_t size);
    // Waits until every piece is written: the first failure of any write.
    status_t Finish();

private:
    status_t WriteHere(const void* data, size_t size);
    void StartThread();
    void Run();
    status_t WriteStarted(const std::string& piece);

    FileHandle file_;
    uint64 written_ = 0;  // bytes written so far; the writing thread's once it runs
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable queued_;  // a piece came, or the producer is done
    std::condition_variable room_;    // a piece was written
    std::deque<std::string> pieces_;
    std::vector<std::string> spare_;  // written pieces, their room kept for the next
    bool finishing_ = false;
    status_t failed_ = B_OK;
};

}  // namespace quendal::platform
