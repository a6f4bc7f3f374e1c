/*
 * Queues copies of written wave blocks, plays them out as bytes and tells the callback window
 * about finished ones. Write puts a block in queue_ and its header in outstanding_; Render drains
 * the queue and posts MM_WOM_DONE, whose action reaches MarkDone, which takes the header out of
 * outstanding_. A serial number for each write tells a current notice from a stale one. Release,
 * Reset and Close hand headers back without waiting for notices. One mutex guards queue, records
 * and counters, and is let go before headers are marked or messages posted.
 */
#include "platform/wave_out_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/wave_out.h"
#include "platform/window.h"

namespace platform::wave_out_detail {

// Without a callback window no notice is posted, so played headers stay outstanding until Release,
// Reset or Close.
BlockStream::BlockStream(HWND callback, std::uintptr_t handle)
    : callback_(callback), handle_(handle) {}

// The caller holds mutex_. Headers are told apart by address, so one must not move while it is
// queued or outstanding.
bool BlockStream::InQueueLocked(const WAVEHDR* header) const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [header](const QueuedBlock& block) { return block.header == header; });
}

std::vector<BlockStream::WriteRecord>::iterator BlockStream::FindOutstandingLocked(
    const WAVEHDR* header) {
    return std::find_if(outstanding_.begin(), outstanding_.end(),
                        [header](const WriteRecord& o) { return o.header == header; });
}

MMRESULT BlockStream::Write(WAVEHDR& header) {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (InQueueLocked(&header)) return WAVERR_STILLPLAYING;

    const std::uint64_t serial = ++nextSerial_;
    // A header played out earlier whose notice is still on its way is written anew:
    // the new serial makes that notice stale.
    if (auto it = FindOutstandingLocked(&header); it != outstanding_.end()) {
        it->serial = serial;
    } else {
        outstanding_.push_back({&header, serial});
    }

    // Spent blocks are reused with their byte buffers, so steady playback soon needs no new
    // memory.
    if (spare_.empty()) spare_.emplace_back();
    queue_.splice(queue_.end(), spare_, spare_.begin());
    QueuedBlock& block = queue_.back();
    block.header = &header;
    block.serial = serial;
    block.offset = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(header.lpData);
    // The samples are copied, so playing never reads the caller's buffer after Write returns.
    block.bytes.assign(data, data + header.dwBufferLength);
    queuedBytes_ += block.bytes.size();

    // Flags change before the block can play, so the notice's action always comes after.
    header.dwFlags = (header.dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    return MMSYSERR_NOERROR;
}

MMRESULT BlockStream::Release(WAVEHDR& header) {
    {
        std::lock_guard lock(mutex_);
        if (InQueueLocked(&header)) return WAVERR_STILLPLAYING;
        auto it = FindOutstandingLocked(&header);
        if (it == outstanding_.end()) return MMSYSERR_NOERROR;
        // With the record gone, a notice still on its way finds nothing and leaves the header
        // alone.
        outstanding_.erase(it);
    }
    MarkHeaderDone(header);
    return MMSYSERR_NOERROR;
}

void BlockStream::SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

void BlockStream::Reset() {
    std::vector<WriteRecord> handBack;
    std::vector<WAVEHDR*> dropped;
    {
        std::lock_guard lock(mutex_);
        // outstanding_ holds queued headers as well as played ones whose notice is pending. With A
        // played and B queued, both are marked done below, but only B is posted, since Render sees
        // to A's notice.
        handBack.swap(outstanding_);
        dropped.reserve(queue_.size());
        for (const QueuedBlock& block : queue_) dropped.push_back(block.header);
        spare_.splice(spare_.end(), queue_);
        queuedBytes_ = 0;
        played_ = 0;
        paused_ = false;
    }
    for (const WriteRecord& o : handBack) MarkHeaderDone(*o.header);
    if (callback_ == nullptr) return;
    for (WAVEHDR* header : dropped) {
        PostMessage(callback_, MM_WOM_DONE, handle_, reinterpret_cast<LPARAM>(header));
    }
}

MMRESULT BlockStream::Close() {
    std::vector<WriteRecord> handBack;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) return WAVERR_STILLPLAYING;
        closed_ = true;
        handBack.swap(outstanding_);
    }
    // These were played; their notices may still be queued but will change nothing now.
    for (const WriteRecord& o : handBack) MarkHeaderDone(*o.header);
    return MMSYSERR_NOERROR;
}

// Unlike Reset and Close, this marks no header and posts nothing, so the headers' memory is not
// touched.
void BlockStream::Abandon() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    spare_.splice(spare_.end(), queue_);
    queuedBytes_ = 0;
    outstanding_.clear();
}

std::uint64_t BlockStream::Position() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void BlockStream::AddToPosition(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    played_ += bytes;
}

bool BlockStream::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

std::size_t BlockStream::QueuedBlocks() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t BlockStream::QueuedBytes() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

// Returns the bytes written, which may be fewer than `size`; the rest of `out` is left as it was.
// With blocks of 100 and 60 bytes and a size of 128, the first finishes and the second stops at
// offset 28, leaving 32 queued.
std::size_t BlockStream::Render(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || paused_) return 0;
        while (!queue_.empty()) {
            QueuedBlock& block = queue_.front();
            const std::size_t left = block.bytes.size() - block.offset;
            if (left > 0) {
                // Asked only when the block has bytes left, so empty blocks behind one that just
                // filled the buffer still finish in this call.
                if (done == size) break;
                const std::size_t take = std::min(left, size - done);
                std::memcpy(out + done, block.bytes.data() + block.offset, take);
                block.offset += take;
                done += take;
                if (take < left) break;
            }
            // Played to its end (an empty block as soon as it is reached).
            finished_.push_back({block.header, block.serial});
            spare_.splice(spare_.end(), queue_, queue_.begin());
        }
        played_ += done;
        queuedBytes_ -= done;
    }
    // finished_ is used here without the lock, so two threads must not call Render at once.
    for (const WriteRecord& f : finished_) PostFinished(f.header, f.serial);
    finished_.clear();
    return done;
}

void BlockStream::PostFinished(WAVEHDR* header, std::uint64_t serial) {
    if (callback_ == nullptr) return;
    // The message may outlive the stream, so it holds only a weak pointer. This works only while a
    // shared_ptr owns the stream.
    std::weak_ptr<BlockStream> self = weak_from_this();
    PostMessageWithAction(callback_, MM_WOM_DONE, handle_, reinterpret_cast<LPARAM>(header),
                          [self, header, serial] {
                              if (auto stream = self.lock()) stream->MarkDone(header, serial);
                          });
}

// If a header is written as 5, played, and written again as 6, the notice for 5 finds serial 6 and
// changes nothing.
void BlockStream::MarkDone(WAVEHDR* header, std::uint64_t serial) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        auto it = FindOutstandingLocked(header);
        // Stale: handed back by a reset, released, or written anew since.
        if (it == outstanding_.end() || it->serial != serial) return;
        outstanding_.erase(it);
    }
    MarkHeaderDone(*header);
}

}  // namespace platform::wave_out_detail
