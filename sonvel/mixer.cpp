// Play entries, output blocks and the block mixer: plays queued on the channels are
// mixed run by run into one output block at a time.
#include <algorithm>
#include <cstring>

#include "sonvel/engine_state.h"
#include "sonvel/mix_kernel.h"

namespace sonvel {

void MixRun(std::uint8_t* destination, const std::uint8_t* const inputs[kChannelCount],
            int inputCount, std::uint16_t length) {
    if (inputCount == 1) {
        std::memcpy(destination, inputs[0], length);
        return;
    }
    if (inputCount < 1) {
        std::memset(destination, kSilence, length);
        return;
    }
    static const mix_kernel::Kernel kernel = mix_kernel::BestKernel();
    kernel(destination, inputs, inputCount, length);
}

void MixRun16(std::uint8_t* destination, const std::uint8_t* const inputs[kChannelCount],
              int inputCount, std::uint16_t length) {
    SONVEL_ASSERT(length % 2 == 0);
    if (inputCount == 1) {
        std::memcpy(destination, inputs[0], length);
        return;
    }
    if (inputCount < 1) {
        std::memset(destination, 0, length);
        return;
    }
    static const mix_kernel::Kernel kernel = mix_kernel::BestKernel16();
    kernel(destination, inputs, inputCount, length);
}

void InitEntryPool() {
    for (int i = 0; i < kPoolSize; ++i) {
        EntryPool[i].next = i + 1 < kPoolSize ? &EntryPool[i + 1] : nullptr;
    }
    FreeEntries = &EntryPool[0];
}

PlayEntry* TakeEntry() {
    PlayEntry* entry = FreeEntries;
    if (entry == nullptr) return nullptr;
    FreeEntries = entry->next;
    entry->next = nullptr;
    return entry;
}

void ReturnEntry(PlayEntry* entry) {
    if (entry == nullptr) return;
    entry->next = FreeEntries;
    FreeEntries = entry;
}

StreamPos EndOf(const PlayEntry* entry) {
    if (entry->params.loops == kEndlessLoops || entry->startPos == kNeverPos) return kNeverPos;
    const StreamPos span = static_cast<StreamPos>(entry->params.loops + 1) * entry->length;
    return entry->startPos > kNeverPos - span ? kNeverPos : entry->startPos + span;
}

OutputBlock* TakeFreeBlock() {
    MixSession* session = CurrentSession;
    for (int i = 0; i < session->blockCount; ++i) {
        OutputBlock* block = BlockTable[i];
        if (block == nullptr || block->free != 1) continue;
        block->free = 0;
        block->header.dwBufferLength = static_cast<std::uint32_t>(session->blockLength);
        block->header.lpData = reinterpret_cast<char*>(block->samples);
        block->session = ActiveSession;
        return block;
    }
    return nullptr;
}

void MarkBlockFree(OutputBlock* block) { block->free = 1; }

void AppendBlock(OutputBlock* block) {
    SONVEL_ASSERT(block->free == 0);
    SONVEL_ASSERT(InFlightTailIsLast());
    block->next = nullptr;
    if (InFlightHead == nullptr) {
        InFlightHead = block;
    } else {
        InFlightTail->next = block;
    }
    InFlightTail = block;
}

OutputBlock* UnlinkBlock(OutputBlock* block) {
    if (InFlightHead == nullptr) return nullptr;
    if (block == InFlightHead) {
        InFlightHead = block->next;
        if (InFlightHead == nullptr) InFlightTail = nullptr;
    } else {
        OutputBlock* previous = InFlightHead;
        while (previous->next != nullptr && previous->next != block) previous = previous->next;
        if (previous->next != block) return nullptr;
        previous->next = block->next;
        if (InFlightTail == block) InFlightTail = previous;
    }
    block->next = nullptr;
    SONVEL_ASSERT(InFlightTailIsLast());
    return block;
}

void ReleaseAllBlocks() {
    while (InFlightHead != nullptr) {
        OutputBlock* head = InFlightHead;
        MarkBlockFree(head);
        UnlinkBlock(head);
    }
}

namespace {

// Where a channel may sound: from where it was last resumed, up to where it is paused.
StreamPos SoundsFrom(const PlayEntry* entry) {
    return std::max(entry->startPos, CurrentSession->mix[entry->params.channel].soundsFrom);
}
StreamPos PausedAt(const PlayEntry* entry) {
    return CurrentSession->mix[entry->params.channel].pausedAt;
}

// The plays sounding at or after a position: at most one per channel.
struct ActiveList {
    PlayEntry* slots[kChannelCount];
    int count = 0;
    StreamPos earliestStart = kNeverPos;
    // Where the loop turn under way began, for the play it was worked out for: runs end
    // at every turn, so later runs of the block move it on without a 64-bit division.
    StreamPos turnStart[kChannelCount];
    const PlayEntry* turnOf[kChannelCount] = {};

    // The offset into a looping play's wave at `p`, at or after its start.
    StreamPos LoopOffset(int i, StreamPos p) {
        const PlayEntry* entry = slots[i];
        if (turnOf[i] != entry || p < turnStart[i]) {
            turnOf[i] = entry;
            turnStart[i] = p - (p - entry->startPos) % entry->length;
        }
        while (p - turnStart[i] >= entry->length) turnStart[i] += entry->length;
        return p - turnStart[i];
    }

    // Drops plays that have ended by `position`, moving on to the next play of the
    // same channel so that queued plays follow without a gap; a paused channel drops
    // out where it stops sounding.
    void Advance(StreamPos position) {
        earliestStart = kNeverPos;
        for (int i = 0; i < count;) {
            while (slots[i] != nullptr && slots[i]->endPos <= position) slots[i] = slots[i]->next;
            if (slots[i] == nullptr || PausedAt(slots[i]) <= position ||
                SoundsFrom(slots[i]) >= PausedAt(slots[i])) {
                slots[i] = slots[count - 1];
                turnStart[i] = turnStart[count - 1];
                turnOf[i] = turnOf[count - 1];
                --count;
                continue;
            }
            earliestStart = std::min(earliestStart, SoundsFrom(slots[i]));
            ++i;
        }
    }
};

// The first play at or after the mix position on each open channel.
ActiveList CollectActive() {
    const MixSession* session = CurrentSession;
    ActiveList active;
    for (PlayEntry* channel : session->channels) {
        if (channel == ClosedChannel()) continue;
        PlayEntry* entry = channel;
        while (entry != nullptr && entry->endPos <= session->mixPosition) entry = entry->next;
        if (entry == nullptr) continue;
        SONVEL_ASSERT(active.count < kChannelCount);
        active.slots[active.count++] = entry;
    }
    active.Advance(session->mixPosition);
    return active;
}

// Where a run from `p` ends: at most `remaining` bytes on, and no further than the next
// start, end, loop turn or pause of any active play, so that the inputs of the run stay
// the same throughout it. Fills `inputs` with the plays sounding at `p`, each at its
// offset, and `channelOf` with their channels.
StreamPos RunEnd(ActiveList& active, StreamPos p, std::uint16_t remaining,
                 const std::uint8_t* inputs[kChannelCount], int channelOf[kChannelCount],
                 int& inputCount) {
    StreamPos runEnd = p + remaining;
    for (int i = 0; i < active.count; ++i) {
        const PlayEntry* entry = active.slots[i];
        const StreamPos from = SoundsFrom(entry);
        if (from > p) {
            runEnd = std::min(runEnd, from);
            continue;
        }
        runEnd = std::min({runEnd, entry->endPos, PausedAt(entry)});
        SONVEL_ASSERT(entry->length > 0);
        StreamPos offset = p - entry->startPos;
        if (entry->params.loops != 0) {
            offset = active.LoopOffset(i, p);
            runEnd = std::min(runEnd, p + (entry->length - offset));
        }
        channelOf[inputCount] = entry->params.channel;
        inputs[inputCount++] = entry->data + offset;
    }
    return runEnd;
}

}  // namespace

bool FillBlock(OutputBlock* block) {
    if (block == nullptr) return false;
    MixSession* session = CurrentSession;

    ActiveList active = CollectActive();
    if (active.count == 0) return false;

    SONVEL_ASSERT(session->blockLength > 0 && session->blockLength <= kBlockBytes);
    const bool sixteenBit = SixteenBit(session);
    const int silence = sixteenBit ? 0 : kSilence;
    std::uint8_t* out = block->samples;
    auto remaining = static_cast<std::uint16_t>(session->blockLength);
    StreamPos p = session->mixPosition;
    while (remaining > 0) {
        if (p < active.earliestStart) {
            const StreamPos run = std::min<StreamPos>(remaining, active.earliestStart - p);
            std::memset(out, silence, static_cast<std::size_t>(run));
            out += run;
            p += run;
            remaining = static_cast<std::uint16_t>(remaining - run);
            continue;
        }

        const std::uint8_t* inputs[kChannelCount];
        int channelOf[kChannelCount];
        int inputCount = 0;
        const StreamPos runEnd = RunEnd(active, p, remaining, inputs, channelOf, inputCount);
        const auto run = static_cast<std::uint16_t>(runEnd - p);
        MixRunWithGains(out, inputs, channelOf, inputCount, run, p);
        out += run;
        p += run;
        remaining = static_cast<std::uint16_t>(remaining - run);
        active.Advance(p);
    }

    block->startPos = session->mixPosition;
    session->mixPosition += session->blockLength;
    return true;
}

bool InFlightTailIsLast() {
    const OutputBlock* last = InFlightHead;
    for (int n = 0; last != nullptr && last->next != nullptr && n < kMaxBlocks; ++n) {
        last = last->next;
    }
    return last == InFlightTail;
}

bool EveryEntryInOnePlace() {
    const MixSession* session = CurrentSession;
    int places[kPoolSize] = {};
    // False for a pointer from outside the pool, and stops a list that runs in a circle.
    const auto count = [&places](const PlayEntry* entry) {
        if (entry < EntryPool || entry >= EntryPool + kPoolSize) return false;
        return ++places[entry - EntryPool] == 1;
    };
    for (const PlayEntry* e = FreeEntries; e != nullptr; e = e->next) {
        if (!count(e)) return false;
    }
    if (session->pending != nullptr) {
        const PlayEntry* e = session->pending;
        do {
            if (!count(e)) return false;
            e = e->next;
        } while (e != session->pending);
    }
    for (const PlayEntry* head : session->channels) {
        if (head == ClosedChannel()) continue;
        for (const PlayEntry* e = head; e != nullptr; e = e->next) {
            if (!count(e)) return false;
        }
    }
    for (int place : places) {
        if (place != 1) return false;
    }
    return true;
}

}  // namespace sonvel
