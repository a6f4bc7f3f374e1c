// A random sequence of legal engine calls on the virtual device with the test clock.
// After every call each pool entry is in exactly one place (free list, pending ring or
// one channel queue) and every block is free or in flight; after closing, everything
// is back where it started.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "fuzz_support.h"
#include "sonvel/engine_state.h"
#include "sonvel/platform/test_hooks.h"

namespace {

using namespace sonvel;
using namespace sonvel::fuzzing;

constexpr int kWaveSlots = 3;

// Counts each pool entry reached from `head` along `next`, for at most `limit` steps.
void Visit(const PlayEntry* head, std::array<int, kPoolSize>& seen, int limit, bool ring) {
    const PlayEntry* entry = head;
    for (int steps = 0; entry != nullptr; ++steps) {
        Check(steps < limit, "a list of entries does not end");
        Check(entry >= EntryPool && entry < EntryPool + kPoolSize, "an entry outside the pool");
        ++seen[static_cast<std::size_t>(entry - EntryPool)];
        entry = entry->next;
        if (ring && entry == head) break;
    }
}

void CheckPlaces(const MixSession* session) {
    std::array<int, kPoolSize> seen{};
    Visit(FreeEntries, seen, kPoolSize + 1, false);
    // The pending ring is reached through its newest entry; start at the oldest.
    if (session->pending != nullptr) Visit(session->pending->next, seen, kPoolSize + 1, true);
    for (const PlayEntry* head : session->channels) {
        if (head != ClosedChannel()) Visit(head, seen, kPoolSize + 1, false);
    }
    for (int count : seen) Check(count == 1, "a pool entry is not in exactly one place");

    int inFlight = 0;
    for (const OutputBlock* block = InFlightHead; block != nullptr; block = block->next) {
        Check(++inFlight <= kMaxBlocks, "the in-flight list does not end");
        Check(block->free == 0, "a free block in flight");
        if (block->next == nullptr)
            Check(block == InFlightTail, "the in-flight tail is not the last block");
    }
    if (InFlightHead == nullptr) Check(InFlightTail == nullptr, "a tail without a head");
    for (int i = 0; i < kMaxBlocks; ++i) {
        const OutputBlock* block = BlockTable[i];
        if (block == nullptr) {
            Check(!session->active, "an active session without its blocks");
            continue;
        }
        bool listed = false;
        for (const OutputBlock* b = InFlightHead; b != nullptr; b = b->next)
            listed = listed || b == block;
        Check(block->free == 1 || listed, "a block neither free nor in flight");
        Check(i < session->blockCount || block->free == 1, "a block beyond WaveBlocks was used");
    }
}

WaveRecord* MakeWave(FuzzedDataProvider& in) {
    const auto length = in.ConsumeIntegralInRange<std::int32_t>(1, 5000);
    auto* wave = static_cast<WaveRecord*>(platform::GlobalAllocLock(
        platform::GMEM_ZEROINIT | platform::GMEM_SHARE, sizeof(WaveRecord)));
    wave->data = static_cast<std::uint8_t*>(
        platform::GlobalAllocLock(platform::GMEM_SHARE, static_cast<std::size_t>(length)));
    std::memset(wave->data, in.ConsumeIntegral<std::uint8_t>(), static_cast<std::size_t>(length));
    wave->length = length;
    AddLiveWave(wave);  // as if loaded, so that SonvelFreeWave takes it
    return wave;
}

platform::LRESULT IgnoreMessages(HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
    return 0;
}

// The session's tuning, from the input's first bytes.
void WriteTuning(FuzzedDataProvider& in) {
    std::ofstream ini(IniPath(), std::ios::trunc);
    ini << "[Virtual Output]\nWaveBlocks=" << in.ConsumeIntegralInRange(2, 6)
        << "\nWaveBlockLen=" << 512 * in.ConsumeIntegralInRange(1, 8)
        << "\nSamplesPerSec=" << (in.ConsumeBool() ? 11 : 44)
        << "\nRemix=" << (in.ConsumeBool() ? 1 : 2)
        << "\nGoodWavePos=" << (in.ConsumeBool() ? 1 : 0) << "\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUpProcess();
    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = IgnoreMessages;
    windowClass.lpszClassName = "SonvelFuzzNotify";
    platform::RegisterClass(windowClass);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;
    FuzzedDataProvider in(data, size);
    WriteTuning(in);
    SetUpRun();
    const long before = platform::test_hooks::LiveAllocations();

    const SessionConfig config{sizeof(SessionConfig), in.ConsumeBool() ? ConfigStereo : 0u, 2, 0};
    MixSession* session = SonvelConfigureInit(&config);
    HWND notify = platform::CreateWindowEx(0, "SonvelFuzzNotify", "", 0, 0, 0, 0, 0, nullptr, 0,
                                           nullptr, nullptr);
    std::array<WaveRecord*, kWaveSlots> waves{};
    for (WaveRecord*& wave : waves) wave = MakeWave(in);

    for (int call = 0; call < 200 && in.remaining_bytes() > 0; ++call) {
        const int channel = in.ConsumeIntegralInRange(-1, 8);
        try {
            switch (in.ConsumeIntegralInRange(0, 11)) {
                case 0: SonvelOpenChannel(session, channel, in.ConsumeIntegralInRange(0, 2)); break;
                case 1:
                    SonvelCloseChannel(session, channel, in.ConsumeIntegralInRange(0u, 3u));
                    break;
                case 2:
                case 3: {
                    static constexpr std::uint16_t kLoops[] = {0, 1, 2, 7, kEndlessLoops};
                    PlayParams params{sizeof(PlayParams),
                                      session,
                                      channel,
                                      waves[static_cast<std::size_t>(
                                          in.ConsumeIntegralInRange(0, kWaveSlots - 1))],
                                      in.ConsumeBool() ? notify : nullptr,
                                      in.ConsumeIntegralInRange(0u, 15u),
                                      kLoops[in.ConsumeIntegralInRange(0, 4)]};
                    SonvelPlay(&params);
                    break;
                }
                case 4:
                    SonvelFlushChannel(session, channel, in.ConsumeIntegralInRange(0u, 3u));
                    break;
                case 5: {
                    WaveRecord*& wave = waves[static_cast<std::size_t>(
                        in.ConsumeIntegralInRange(0, kWaveSlots - 1))];
                    SonvelFreeWave(session, wave);
                    wave = MakeWave(in);
                    break;
                }
                case 6: SonvelActivate(session, in.ConsumeBool()); break;
                case 7: va::Play(in.ConsumeIntegralInRange<std::size_t>(0, 10000)); break;
                case 8: va::PlayQueued(); break;
                case 9:
                    platform::test_hooks::AdvanceTestClock(in.ConsumeIntegralInRange(0u, 2000u));
                    break;
                case 10: va::FailWriteAt(in.ConsumeIntegralInRange(1, 6)); break;
                case 11:
                    // The notices of finished blocks: the pump.
                    platform::DispatchPendingMessages();
                    break;
            }
        } catch (const ESonvelError&) {
            // Refusals of legal calls (a closed channel, a refused block) are documented.
        }
        CheckPlaces(session);
    }

    va::FailWriteAt(0);
    SonvelCloseSession(session);
    for (WaveRecord* wave : waves) {
        RemoveLiveWave(wave);
        platform::GlobalUnlockFree(wave->data);
        platform::GlobalUnlockFree(wave);
    }
    platform::DestroyWindow(notify);
    for (int i = 0; i < kMaxBlocks; ++i)
        Check(BlockTable[i] == nullptr, "a block left after closing");
    Check(InFlightHead == nullptr && ActiveSession == nullptr && CurrentSession == nullptr,
          "engine state left");
    std::array<int, kPoolSize> seen{};
    Visit(FreeEntries, seen, kPoolSize + 1, false);
    for (int count : seen) Check(count == 1, "a pool entry not returned");
    CheckEverythingReturned(before);
    return 0;
}
