/*
 * Holds the state the engine's parts share, its pointers starting out null, and a set of wave
 * addresses that are compared but never dereferenced here.
 */
#include "sonvel/engine_state.h"

#include <new>
#include <unordered_set>

#include "sonvel/messages.h"

namespace sonvel {

MixSession* CurrentSession = nullptr;
MixSession* ActiveSession = nullptr;
OutputBlock* BlockTable[kMaxBlocks] = {};
OutputBlock* InFlightHead = nullptr;
OutputBlock* InFlightTail = nullptr;
PlayEntry EntryPool[kPoolSize];
PlayEntry* FreeEntries = nullptr;

void RaiseError(const std::string& message) { throw ESonvelError(message); }

namespace {
std::unordered_set<const WaveRecord*>& LiveWaves() {
    // Created on first use and never deleted, so it stays usable while static objects are
    // destroyed at exit.
    static auto* waves = new std::unordered_set<const WaveRecord*>;
    return *waves;
}
}  // namespace

void AddLiveWave(const WaveRecord* wave) {
    try {
        LiveWaves().insert(wave);
    } catch (const std::bad_alloc&) {
        // The failed insert has left the set unchanged.
        RaiseError(msg::OutOfMemory);
    }
}

bool IsLiveWave(const WaveRecord* wave) { return LiveWaves().count(wave) != 0; }

void RemoveLiveWave(const WaveRecord* wave) { LiveWaves().erase(wave); }

}  // namespace sonvel
