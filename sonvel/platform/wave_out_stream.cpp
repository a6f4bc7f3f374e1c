/*
 * Queues copies of written blocks for the output side and hands their headers back after they have
 * played. Write puts a block on the queue and files a record with a fresh serial; Render drains
 * the queue and passes finished headers and serials to MarkDone, either directly or through the
 * action of a posted notice. MarkDone sets the flags only if the record still carries that serial,
 * so a reset, release or rewrite in between cancels it. One mutex guards the queue, records and
 * counters, and it is let go before notices are posted.
 */
#include "sonvel/platform/wave_out_stream.h"

#include <algorithm>
#include <cstring>

#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/platform/window_detail.h"

namespace platform::wave_out_detail {

BlockStream::BlockStream(HWND callback, std::uintptr_t handle, bool markInRender)
    : callback_(callback), handle_(handle), markInRender_(markInRender) {}

bool BlockStream::InQueueLocked(const WAVEHDR* header) const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [header](const QueuedBlock& block) { return block.header == header; });
}

std::vector<BlockStream::WriteRecord>::iterator BlockStream::FindOutstandingLocked(
    const WAVEHDR* header) {
    return std::find_if(outstanding_.begin(), outstanding_.end(),
                        [header](const WriteRecord& o) { return o.header == header; });
}

// A block is added only when both lists together hold too few. If two headers are prepared, one is
// unprepared and another prepared, the count goes 2, 1, 2 while two blocks still exist, so none is
// made. The reset lock is needed because Reset uses dropped_ without holding mutex_.
void BlockStream::Reserve(std::size_t bytes) {
    std::lock_guard resetLock(resetMutex_);
    std::lock_guard lock(mutex_);
    ++reserved_;
    outstanding_.reserve(reserved_);
    dropped_.reserve(reserved_);
    if (queue_.size() + spare_.size() < reserved_) {
        spare_.emplace_back();
        spare_.back().bytes.reserve(bytes);
    }
}

void BlockStream::Unreserve() {
    std::lock_guard lock(mutex_);
    if (reserved_ > 0) --reserved_;
}

MMRESULT BlockStream::Write(WAVEHDR& header) {
    std::lock_guard lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (InQueueLocked(&header)) return WAVERR_STILLPLAYING;

    const std::uint64_t serial = ++nextSerial_;
    // A header played out earlier whose notice is still on its way is written anew:
    // the new serial makes that notice stale.
    if (auto it = FindOutstandingLocked(&header); it != outstanding_.end()) {
        // Say serial 5 has played and its notice is on the way: the record now becomes 6, the
        // notice arrives with 5, and the waiting header is left alone.
        it->serial = serial;
    } else {
        outstanding_.push_back({&header, serial});
    }

    if (spare_.empty()) spare_.emplace_back();  // more blocks queued than headers prepared
    // Splicing moves the list node itself, so the block keeps its byte capacity and the copy below
    // allocates only when this header is longer.
    queue_.splice(queue_.end(), spare_, spare_.begin());
    QueuedBlock& block = queue_.back();
    block.header = &header;
    block.serial = serial;
    block.offset = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(header.lpData);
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
        // No record means the header was never written or is already handed back; its flags stay
        // as they are.
        if (it == outstanding_.end()) return MMSYSERR_NOERROR;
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
    std::lock_guard resetLock(resetMutex_);
    dropped_.clear();
    {
        std::lock_guard lock(mutex_);
        // The records cover queued headers as well as played ones not yet handed back, so both
        // kinds are marked here. Only the queued ones go into dropped_, because Render has already
        // dealt with the others.
        for (const WriteRecord& o : outstanding_) MarkHeaderDone(*o.header);
        outstanding_.clear();
        for (const QueuedBlock& block : queue_) dropped_.push_back(block.header);
        spare_.splice(spare_.end(), queue_);
        queuedBytes_ = 0;
        played_ = 0;
        paused_ = false;
    }
    if (callback_ == nullptr) return;
    // Posting can run the window thread's waker on this thread, so mutex_ must be free by now. The
    // flags are already set, so these notices need no action.
    for (WAVEHDR* header : dropped_) {
        PostMessage(callback_, MM_WOM_DONE, handle_, reinterpret_cast<LPARAM>(header));
    }
}

MMRESULT BlockStream::Close() {
    std::vector<WriteRecord> handBack;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) return WAVERR_STILLPLAYING;
        // Set under the same lock that found the queue empty, so no Write can slip a block in
        // between.
        closed_ = true;
        handBack.swap(outstanding_);
    }
    // These were played; their notices may still be queued but will change nothing now.
    for (const WriteRecord& o : handBack) MarkHeaderDone(*o.header);
    return MMSYSERR_NOERROR;
}

// Render copies under this same lock, so no copy is in progress once this returns.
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

// Counts what Render has yet to copy: a partly played block adds only its rest.
std::size_t BlockStream::QueuedBytes() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

// With blocks of 60 and 80 bytes and a size of 100, the first is copied whole and finished; the
// second gives 40 bytes and stays in front with offset 40. played_ rises by 100 and queuedBytes_
// falls from 140 to 40.
std::size_t BlockStream::Render(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    for (bool more = true; more;) {
        more = false;
        WriteRecord finished[kNoticeBatch];
        int count = 0;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || paused_) break;
            const std::size_t before = done;
            while (!queue_.empty()) {
                // Ten finished blocks go out as 8 and then 2. The lock is retaken between batches,
                // so a pause or close made meanwhile stops the second pass.
                if (count == kNoticeBatch) {
                    more = true;
                    break;
                }
                QueuedBlock& block = queue_.front();
                const std::size_t left = block.bytes.size() - block.offset;
                if (left > 0) {
                    // Tested only for blocks with bytes left, so empty blocks right behind a
                    // filled output still finish in this call.
                    if (done == size) break;
                    const std::size_t take = std::min(left, size - done);
                    std::memcpy(out + done, block.bytes.data() + block.offset, take);
                    block.offset += take;
                    done += take;
                    if (take < left) break;
                }
                // Played to its end (an empty block as soon as it is reached).
                finished[count++] = {block.header, block.serial};
                spare_.splice(spare_.end(), queue_, queue_.begin());
            }
            played_ += done - before;
            queuedBytes_ -= done - before;
        }
        for (int i = 0; i < count; ++i) {
            if (markInRender_)
                MarkDone(finished[i].header, finished[i].serial);
            else
                PostFinished(finished[i].header, finished[i].serial);
        }
    }
    return done;
}

void BlockStream::PostFinished(WAVEHDR* header, std::uint64_t serial) {
    // Without a window the record stays outstanding until Release, Reset or Close marks the
    // header.
    if (callback_ == nullptr) return;
    // The weak pointer lets a notice outlive the stream, in which case delivery skips the action.
    // It is only set when a shared_ptr owns the stream.
    window_detail::PostMessageWithAction(callback_, MM_WOM_DONE, handle_,
                                         reinterpret_cast<LPARAM>(header),
                                         {&BlockStream::MarkDoneAction, weak_from_this(),
                                          reinterpret_cast<std::uintptr_t>(header), serial});
}

void BlockStream::MarkDoneAction(void* stream, std::uintptr_t header, std::uint64_t serial) {
    static_cast<BlockStream*>(stream)->MarkDone(reinterpret_cast<WAVEHDR*>(header), serial);
}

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
