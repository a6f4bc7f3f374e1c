// Channels and plays: open, play (queue, replace, play at once, defer), flush, close,
// and freeing waves.
#include <algorithm>

#include "sonvel/platform/memory.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

// Each channel slot has three states: the ClosedChannel() marker, nullptr for open with nothing
// queued, or the head of a queue linked through next. The marker is not a real entry, so test for
// it before following the pointer.
bool IsClosed(int channel) { return CurrentSession->channels[channel] == ClosedChannel(); }

bool IsChannelNumber(std::int32_t channel) { return channel >= 0 && channel < kChannelCount; }

// Adds to openChannels unconditionally, so callers first make sure the channel is closed; a second
// call would count it twice and lose its queue.
void OpenSlot(int channel) {
    MixSession* session = CurrentSession;
    session->channels[channel] = nullptr;
    ResetChannelMix(session->mix[channel]);
    ++session->openChannels;
}

// Least recently used channel, preferring the first open one with nothing queued.
int ChooseAnyChannel() {
    const MixSession* session = CurrentSession;
    int candidate = -1;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (IsClosed(ch)) continue;
        if (candidate < 0) candidate = ch;
        if (session->channels[candidate] == nullptr) break;
        if (ch != candidate && session->channelStamps[ch] < session->channelStamps[candidate])
            candidate = ch;
    }
    // Still -1 only if every channel is closed. SonvelPlay rules that out through openChannels
    // before it calls, since it uses the result as an index.
    return candidate;
}

// The waiting list is a ring and pending points at its newest entry, whose next is the oldest, so
// both ends are reached without a walk. After adding A, B and C, pending is C and C->next is A.
void AddPending(PlayEntry* entry) {
    MixSession* session = CurrentSession;
    if (session->pending == nullptr) {
        entry->next = entry;
    } else {
        entry->next = session->pending->next;
        session->pending->next = entry;
    }
    session->pending = entry;
}

PlayEntry* TakeOldestPending() {
    MixSession* session = CurrentSession;
    PlayEntry* newest = session->pending;
    if (newest == nullptr) return nullptr;
    PlayEntry* oldest = newest->next;
    if (oldest == newest) {
        session->pending = nullptr;
    } else {
        newest->next = oldest->next;
    }
    // Cuts the link into the ring: channel queues and the kept list in DropPending end at nullptr,
    // and both take the entry as it comes from here.
    oldest->next = nullptr;
    return oldest;
}

// Returns to the pool every waiting request that `drop` selects, keeping the order of
// the others.
template <typename Predicate>
void DropPending(Predicate drop) {
    // Empties the ring completely, then refills it from a private list, so no entry is unlinked
    // from the middle and taking oldest first preserves the order.
    PlayEntry* kept = nullptr;
    PlayEntry* keptTail = nullptr;
    while (PlayEntry* entry = TakeOldestPending()) {
        if (drop(entry)) {
            ReturnEntry(entry);
            continue;
        }
        if (keptTail == nullptr)
            kept = entry;
        else
            keptTail->next = entry;
        keptTail = entry;
    }
    while (kept != nullptr) {
        // Read before AddPending, which overwrites next with a ring link.
        PlayEntry* next = kept->next;
        AddPending(kept);
        kept = next;
    }
}

// Accepts nullptr as an empty queue, but not the ClosedChannel() marker. The successor is read
// first because the entry belongs to the pool once returned.
void ReturnQueue(PlayEntry* entry) {
    while (entry != nullptr) {
        PlayEntry* next = entry->next;
        ReturnEntry(entry);
        entry = next;
    }
}

// Places one waiting request on its channel; true when it starts in output already mixed.
bool Place(PlayEntry* entry, StreamPos now) {
    MixSession* session = CurrentSession;
    const int ch = entry->params.channel;
    const bool atOnce = (entry->params.flags & PlayAtOnce) != 0;
    PlayEntry*& head = session->channels[ch];
    bool remix = false;
    if ((entry->params.flags & PlayReplace) != 0) {
        ReturnQueue(head);
        head = entry;
        entry->startPos = atOnce ? now : session->mixPosition;
        // The queue just dropped may already be in blocks that are in flight, so these need mixing
        // again even when the new entry starts at mixPosition.
        remix = InFlightHead != nullptr;
    } else if (head == nullptr) {
        head = entry;
        entry->startPos = atOnce ? now : session->mixPosition;
        remix = entry->startPos < session->mixPosition;
    } else {
        PlayEntry* last = head;
        while (last->next != nullptr) last = last->next;
        last->next = entry;
        // With mixPosition 8000 and a last entry ending at 6000, a play at once starts at 6000 and
        // needs a re-mix, while a plain one starts at 8000 and does not. If the last entry ends at
        // 9000, both start there.
        entry->startPos = atOnce ? last->endPos : std::max(session->mixPosition, last->endPos);
        remix = entry->startPos < session->mixPosition;
    }
    // The next request queued on this channel reads endPos to find its own start, so it must be
    // set before another is placed.
    entry->endPos = EndOf(entry);
    return remix;
}

// Both ends are inclusive.
struct ChannelRange {
    int first;
    int last;
};

// With EveryChannel the range may include closed channels, so callers skip those themselves. For a
// single channel the number is checked first, because IsClosed uses it as an index.
ChannelRange CheckedRange(std::int32_t channel, std::uint32_t flags) {
    if ((flags & EveryChannel) != 0) return {0, kChannelCount - 1};
    if (!IsChannelNumber(channel)) RaiseError(msg::InvalidChannel);
    if (IsClosed(channel)) RaiseError(msg::ChannelNotOpen);
    return {channel, channel};
}

// Places every waiting request, oldest first, and mixes them in or re-mixes.
void PlaceWaiting() {
    MixSession* session = CurrentSession;
    ResetIdlePosition();
    // Read once for the whole batch, so deferred requests to play at once on different empty
    // channels share one start position.
    const StreamPos now = CurrentPlayPosition(session->waveOut, session->goodWavePos);

    bool remix = false;
    // For each channel, the first entry placed in this batch that reaches into output already
    // mixed; nullptr where there is none.
    PlayEntry* moved[kChannelCount] = {};
    PlayEntry* lastPlaced = nullptr;
    while (PlayEntry* waiting = TakeOldestPending()) {
        const int ch = waiting->params.channel;
        // Closing a channel drops its waiting requests; never place one on a closed channel.
        if (IsClosed(ch)) {
            ReturnEntry(waiting);
            continue;
        }
        const bool needsRemix = Place(waiting, now);
        // A replacing request has sent the channel's earlier entries back to the pool, so a
        // pointer kept from before would refer to a returned entry.
        if ((waiting->params.flags & PlayReplace) != 0) moved[ch] = nullptr;  // those were dropped
        if (needsRemix && moved[ch] == nullptr) moved[ch] = waiting;
        remix = needsRemix || remix;
        lastPlaced = waiting;
    }

    if (remix) {
        RemixPlaced(moved, lastPlaced);
        return;
    }
    FillFreeBlocksPaused();
}

}  // namespace

// The meaning of channel depends on flags: an index for OpenOneChannel, a count from 1 to
// kChannelCount for OpenFirstChannels, and unused for OpenAllChannels. A count of 3 opens channels
// 2, 1 and 0.
void SonvelOpenChannel(HMixSession session, std::int32_t channel, std::int32_t flags) {
    CurrentSession = ValidateSession(session);
    if (flags > 2) RaiseError(msg::InvalidFlags);
    if (flags == OpenOneChannel && !IsChannelNumber(channel)) RaiseError(msg::InvalidChannel);
    if (flags == OpenFirstChannels && (channel > kChannelCount || channel < 1))
        RaiseError(msg::InvalidChannelCount);

    if (flags == OpenOneChannel) {
        if (!IsClosed(channel)) RaiseError(msg::ChannelAlreadyOpen);
        OpenSlot(channel);
    } else if (flags == OpenAllChannels || flags == OpenFirstChannels) {
        const int count = flags == OpenAllChannels ? kChannelCount : channel;
        for (int ch = count - 1; ch >= 0; --ch) {
            // Unlike the single-channel case, one that is already open is no error here and keeps
            // its queue and mix settings.
            if (IsClosed(ch)) OpenSlot(ch);
        }
    } else {
        RaiseError(msg::InvalidFlag);
    }
}

void SonvelPlay(PlayParams* params) {
    if (params == nullptr) RaiseError(msg::NilParams);
    MixSession* session = ValidateSession(params->session);
    CurrentSession = session;
    if (params->wave == nullptr) RaiseError(msg::NilWave);
    if (!session->active) RaiseError(msg::NotActivated);
    if (session->openChannels == 0) RaiseError(msg::NoChannelOpen);

    std::int32_t channel = params->channel;
    if ((params->flags & PlayAnyChannel) != 0) {
        channel = ChooseAnyChannel();
        // Written back so that the caller learns which channel was picked.
        params->channel = channel;
    } else if (!IsChannelNumber(channel)) {
        RaiseError(msg::InvalidChannel);
    }

    // The highest stamp marks the most recently used channel, which ChooseAnyChannel compares. The
    // number has been range-checked by now, as it indexes the array.
    session->channelStamps[channel] = ++session->stampCounter;
    if (IsClosed(channel)) RaiseError(msg::ChannelNotOpen);

    PlayEntry* entry = TakeEntry();
    if (entry == nullptr) {
        // This request is lost, but the ones waiting for it are placed as it would
        // have placed them; otherwise a full pool would hold them for good.
        if ((params->flags & PlayDeferred) == 0 && session->pending != nullptr) PlaceWaiting();
        RaiseError(msg::NoEntry);
    }
    // The request keeps its own copy of the parameters, but the samples are still those of the
    // wave, which is why SonvelFreeWave has to remove entries that use it.
    entry->params = *params;
    entry->wave = params->wave;
    entry->length = params->wave->length;
    SONVEL_ASSERT(entry->length > 0);
    entry->data = params->wave->data;
    // Points at the last byte, not past it: a length of 100 gives data + 99. This is why the
    // length must be above zero.
    entry->dataEnd = entry->data + entry->length - 1;
    entry->params.channel = channel;
    AddPending(entry);
    if ((params->flags & PlayNotifyQueue) != 0) AttachNoticeSignal();

    // A deferred request stays in the ring until a later play without the flag places the whole
    // batch together.
    if ((params->flags & PlayDeferred) != 0) return;
    PlaceWaiting();
}

// Drops only what is already queued on the channels; requests still waiting in the ring are
// untouched.
void SonvelFlushChannel(HMixSession session, std::int32_t channel, std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    const ChannelRange range = CheckedRange(channel, flags);

    bool dropped = false;
    for (int ch = range.first; ch <= range.last; ++ch) {
        if (IsClosed(ch)) continue;
        PlayEntry* queue = session->channels[ch];
        session->channels[ch] = nullptr;
        dropped = dropped || queue != nullptr;
        ReturnQueue(queue);
    }

    // Blocks mixed earlier still contain the dropped sounds, so they are mixed again from the
    // current play position unless the caller asks to keep them.
    if (dropped && (flags & KeepMixed) == 0 && session->active) {
        session->remix(CurrentPlayPosition(session->waveOut, session->goodWavePos), nullptr);
    }
}

void SonvelCloseChannel(HMixSession session, std::int32_t channel, std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    // Also checks the channel for the unchecked range below. It must run before the slots are
    // marked closed, because flushing skips closed channels and their queues would never return to
    // the pool.
    SonvelFlushChannel(session, channel, flags | KeepMixed);

    const ChannelRange range = (flags & EveryChannel) != 0 ? ChannelRange{0, kChannelCount - 1}
                                                           : ChannelRange{channel, channel};
    for (int ch = range.first; ch <= range.last; ++ch) {
        if (IsClosed(ch)) continue;
        session->channels[ch] = ClosedChannel();
        ResetChannelMix(session->mix[ch]);
        --session->openChannels;
    }
    // Comes after the marking, since the predicate recognises the requests to drop by their
    // channel being closed.
    DropPending([](const PlayEntry* entry) { return IsClosed(entry->params.channel); });
}

void SonvelFreeWave(HMixSession session, WaveRecord* wave) {
    CurrentSession = ValidateSession(session);
    // Anything but a live wave (null, freed already, never loaded) is refused before
    // it is read.
    if (wave == nullptr || !IsLiveWave(wave)) RaiseError(msg::InvalidPointer);

    for (PlayEntry*& head : session->channels) {
        if (head == ClosedChannel()) continue;
        // Holds the address of the pointer that leads to the current entry, so the head and later
        // entries are unlinked the same way. It advances only past entries that stay; after a
        // removal it already leads to the next one. Remaining entries keep their start positions.
        PlayEntry** link = &head;
        while (*link != nullptr) {
            PlayEntry* entry = *link;
            if (entry->wave == wave) {
                *link = entry->next;
                ReturnEntry(entry);
            } else {
                link = &entry->next;
            }
        }
    }
    // A waiting request must never be mixed from freed memory.
    DropPending([wave](const PlayEntry* entry) { return entry->wave == wave; });

    // Once off the live list, a second call with the same pointer is refused by the check above.
    RemoveLiveWave(wave);
    // The samples go first, because their address is read from the record.
    if (wave->data != nullptr) platform::GlobalUnlockFree(wave->data);
    platform::GlobalUnlockFree(wave);
}

}  // namespace sonvel
