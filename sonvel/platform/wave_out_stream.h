// Internal: the queue of written blocks that a wave-out device plays, shared between
// the caller's thread (write, pause, reset, close) and the output side (SDL's audio
// thread, or the test driving the virtual device).
//
// A write copies the header's bytes, so the output side never reads caller memory, and
// it never touches a header either: when a block has been played out, the notice posted
// to the callback window carries an action that marks the header done on the window's
// own thread, and only if that header's current write is the one that finished.
//
// Nothing here allocates once the headers are prepared: each prepared header brings a
// spare block with room for its bytes, and the records of writes are reserved for as
// many headers as are prepared (a header is in the queue at most once). The notices
// carry no heap memory and go out in fixed batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "sonvel/platform/types.h"

namespace platform::wave_out_detail {

class BlockStream : public std::enable_shared_from_this<BlockStream> {
public:
    // `callback` may be null (no notices); `handle` goes out as the notices' wParam.
    // With `markInRender`, Render itself marks the headers of finished blocks done, on
    // its caller's thread, and posts nothing: for an output side that is the headers'
    // owner's stand-in (a pull device, whose caller holds the owner's lock).
    BlockStream(HWND callback, std::uintptr_t handle, bool markInRender = false);
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    // --- caller's side ---
    // Makes room for one more prepared header of `bytes` bytes.
    void Reserve(std::size_t bytes);
    // A prepared header has been unprepared (the room stays, for the next).
    void Unreserve();
    // Sets the header's flags and queues a copy of its bytes. WAVERR_STILLPLAYING when
    // the header is still waiting in the queue.
    MMRESULT Write(WAVEHDR& header);
    // WAVERR_STILLPLAYING while the header waits in the queue. A header that has been
    // played but whose notice is not delivered yet is handed back done, so that the
    // notice's action will not touch it (its memory may be freed next).
    MMRESULT Release(WAVEHDR& header);
    void SetPaused(bool paused);
    // Drops every queued block; every header not yet handed back gets WHDR_DONE here,
    // and each dropped block gets a plain notice. Position back to 0, not paused.
    void Reset();
    // WAVERR_STILLPLAYING while blocks are queued. Afterwards nothing plays and notices
    // still on their way change nothing.
    MMRESULT Close();
    // Closes whatever is queued, touching no header (their owners may be gone).
    void Abandon();

    std::uint64_t Position() const;
    void AddToPosition(std::uint64_t bytes);
    bool Paused() const;
    std::size_t QueuedBlocks() const;
    std::size_t QueuedBytes() const;

    // --- output side (one thread at a time) ---
    // Copies up to `size` bytes of the queued blocks, in order, into `out` and returns
    // how many; 0 while paused or closed. Blocks played to their end are taken off the
    // queue and their notices posted (after the lock is let go).
    std::size_t Render(std::uint8_t* out, std::size_t size);

private:
    struct QueuedBlock {
        WAVEHDR* header = nullptr;  // identity only: never dereferenced on the output side
        std::uint64_t serial = 0;
        std::vector<std::uint8_t> bytes;
        std::size_t offset = 0;
    };
    // One write of a header: outstanding until handed back, or finished by the output.
    struct WriteRecord {
        WAVEHDR* header;
        std::uint64_t serial;
    };

    // Finished blocks whose notices one pass of Render posts at most, after each
    // letting go of the lock.
    static constexpr int kNoticeBatch = 8;

    bool InQueueLocked(const WAVEHDR* header) const;
    std::vector<WriteRecord>::iterator FindOutstandingLocked(const WAVEHDR* header);
    // The action of a device notice, on the window's thread.
    void MarkDone(WAVEHDR* header, std::uint64_t serial);
    static void MarkDoneAction(void* stream, std::uintptr_t header, std::uint64_t serial);
    void PostFinished(WAVEHDR* header, std::uint64_t serial);

    const HWND callback_;
    const std::uintptr_t handle_;
    const bool markInRender_;

    mutable std::mutex mutex_;
    std::list<QueuedBlock> queue_;
    std::list<QueuedBlock> spare_;  // played blocks kept for reuse: no allocation in steady play
    std::vector<WriteRecord> outstanding_;
    std::size_t reserved_ = 0;  // headers prepared: spare blocks and records made for them
    std::uint64_t nextSerial_ = 0;
    std::uint64_t played_ = 0;
    std::size_t queuedBytes_ = 0;
    bool paused_ = false;
    bool closed_ = false;

    // Reset's list of the blocks it dropped, posted after the stream's lock is let go;
    // `resetMutex_` keeps two resets from sharing it (taken before `mutex_`).
    std::mutex resetMutex_;
    std::vector<WAVEHDR*> dropped_;
};

// Sets WHDR_DONE and clears WHDR_INQUEUE.
inline void MarkHeaderDone(WAVEHDR& header) {
    header.dwFlags = (header.dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
}

}  // namespace platform::wave_out_detail
