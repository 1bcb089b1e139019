#include "platform/piece_writer.h"

#include <system_error>

namespace quendal::platform {

namespace {

// A content this long is written where it is made: for less, a thread costs
// more than it hides (the page run of 20,000 people, a page of 580 KB, 14.4
// ms, with the thread from 256 KiB on 15.0 ms). Beyond it the thread pays
// (100,000 people, 2.8 MB: 56.5 ms, with the thread from here on 54.7 ms).
constexpr uint64 kBytesWrittenHere = 1024 * 1024;
// Pieces queued for the thread at most, so that a producer much faster than
// the disk holds no more than these in memory.
constexpr size_t kMostQueuedPieces = 4;

}  // namespace

status_t WriteAll(FileHandle file, const void* data, size_t size) {
    std::span<const char> rest(static_cast<const char*>(data), size);
    while (!rest.empty()) {
        Result<size_t> written = CurrentSystem().Write(file, rest);
        QUENDAL_TRY(written);
        if (written.Value() == 0)
            return B_ERROR;
        rest = rest.subspan(written.Value());
    }
    return B_OK;
}

status_t PieceWriter::Write(const void* data, size_t size) {
    if (!thread_.joinable())
        return WriteHere(data, size);
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return pieces_.size() < kMostQueuedPieces || failed_ != B_OK; });
    QUENDAL_TRY(failed_);
    std::string piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    piece.assign(static_cast<const char*>(data), size);
    pieces_.push_back(std::move(piece));
    queued_.notify_one();
    return B_OK;
}

status_t PieceWriter::Finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            finishing_ = true;
        }
        queued_.notify_one();
        thread_.join();
    }
    return failed_;
}

status_t PieceWriter::WriteHere(const void* data, size_t size) {
    QUENDAL_TRY(failed_);
    failed_ = WriteAll(file_, data, size);
    // The thread is tried once, as the content grows past what is written
    // here.
    const bool passesTheBound =
        written_ < kBytesWrittenHere && written_ + size >= kBytesWrittenHere;
    written_ += size;
    if (failed_ == B_OK && passesTheBound)
        StartThread();
    return failed_;
}

// Where no thread can be started, the pieces go on being written here.
void PieceWriter::StartThread() {
    // Advice only: a write that fails is reported by the sync.
    static_cast<void>(CurrentSystem().StartWrites(file_, 0, written_));
    try {
        thread_ = std::thread(&PieceWriter::Run, this);
    } catch (const std::system_error&) {
    }
}

void PieceWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return finishing_ || !pieces_.empty(); });
        if (pieces_.empty())
            return;
        std::string piece = std::move(pieces_.front());
        pieces_.pop_front();
        const bool failedBefore = failed_ != B_OK;
        lock.unlock();
        const status_t status = failedBefore ? B_OK : WriteStarted(piece);
        lock.lock();
        if (failed_ == B_OK)
            failed_ = status;
        piece.clear();
        spare_.push_back(std::move(piece));
        room_.notify_one();
    }
}

status_t PieceWriter::WriteStarted(const std::string& piece) {
    QUENDAL_TRY(WriteAll(file_, piece.data(), piece.size()));
    static_cast<void>(CurrentSystem().StartWrites(file_, written_, piece.size()));
    written_ += piece.size();
    return B_OK;
}

}  // namespace quendal::platform
