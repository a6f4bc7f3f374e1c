// Shared fixture for engine tests: a virtual output device, an INI file of the test's
// own, and helpers that build waves and play the device forward.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sonvel/platform/clock.h"
#include "sonvel/platform/memory.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/engine_state.h"
#include "sonvel/sonvel.h"
#include "tests/support/message_loop.h"
#include "tests/support/portable.h"

namespace sonvel::testing {

namespace va = platform::virtual_audio;

// The message the action raised, or a marker when it raised nothing.
inline std::string Raised(const std::function<void()>& action) {
    try {
        action();
    } catch (const ESonvelError& error) {
        return error.what();
    }
    return "(nothing raised)";
}

inline std::string TempIniPath() {
    return (std::filesystem::temp_directory_path() /
            ("sonvel-test-" + std::to_string(test_support::ProcessId()) + ".ini"))
        .string();
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::test_hooks::ResetAllFaults();
        iniPath_ = TempIniPath();
        std::filesystem::remove(iniPath_);
        test_support::SetEnv("SONVEL_INI", iniPath_);
        platform::test_hooks::UseTestClock(1000);
        va::Install({va::Device{}});
    }

    void TearDown() override {
        if (CurrentSession != nullptr) {
            try {
                SonvelCloseSession(CurrentSession);
            } catch (const ESonvelError&) {}
        }
        while (!waves_.empty()) {
            FreeWaveRecord(waves_.back());
            waves_.pop_back();
        }
        CurrentSession = nullptr;
        ActiveSession = nullptr;
        platform::DispatchPendingMessages();
        va::Uninstall();
        platform::test_hooks::UseRealClock();
        platform::test_hooks::ResetAllFaults();
        std::filesystem::remove(iniPath_);
    }

    void WriteIni(const std::string& text) { std::ofstream(iniPath_) << text; }

    // A session on the virtual device, activated, with the given channels open.
    MixSession* ActiveSessionWithChannels(int channels = 8, const SessionConfig* config = nullptr) {
        MixSession* session = config ? SonvelConfigureInit(config) : SonvelInit();
        SonvelActivate(session, true);
        if (channels > 0) SonvelOpenChannel(session, channels, OpenFirstChannels);
        return session;
    }

    // A wave in the session's format holding exactly these bytes; freed at tear-down
    // unless the test frees it itself (then call Forget).
    WaveRecord* MakeWave(const std::vector<std::uint8_t>& bytes) {
        auto* wave = static_cast<WaveRecord*>(platform::GlobalAllocLock(
            platform::GMEM_ZEROINIT | platform::GMEM_SHARE, sizeof(WaveRecord)));
        wave->data = static_cast<std::uint8_t*>(platform::GlobalAllocLock(
            platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.size()));
        std::memcpy(wave->data, bytes.data(), bytes.size());
        wave->length = static_cast<std::int32_t>(bytes.size());
        std::strcpy(wave->name, "test");
        AddLiveWave(wave);  // as if loaded, so that SonvelFreeWave takes it
        waves_.push_back(wave);
        return wave;
    }
    WaveRecord* MakeWave(std::size_t length, std::uint8_t value) {
        return MakeWave(std::vector<std::uint8_t>(length, value));
    }
    // A wave whose byte k is (first + k) modulo 256, so positions can be read back.
    WaveRecord* MakeRamp(std::size_t length, std::uint8_t first = 0) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<std::uint8_t>(first + k);
        return MakeWave(bytes);
    }
    void Forget(WaveRecord* wave) { std::erase(waves_, wave); }

    static PlayParams Request(MixSession* session, int channel, WaveRecord* wave,
                              std::uint32_t flags = 0, std::uint16_t loops = 0,
                              HWND notify = nullptr) {
        return PlayParams{sizeof(PlayParams), session, channel, wave, notify, flags, loops};
    }
    static void Play(MixSession* session, int channel, WaveRecord* wave, std::uint32_t flags = 0,
                     std::uint16_t loops = 0, HWND notify = nullptr) {
        PlayParams params = Request(session, channel, wave, flags, loops, notify);
        SonvelPlay(&params);
    }

    // Plays the device forward and lets the engine handle the notices, as a message
    // loop would.
    static std::size_t Advance(std::size_t bytes) {
        const std::size_t played = va::Play(bytes);
        DispatchAll();
        return played;
    }
    // Plays until the device has nothing left to play.
    static void PlayToSilence(int maxRounds = 10000) { test_support::PlayUntilSilent(maxRounds); }
    static void DispatchAll() { test_support::DispatchAll(); }

    static std::vector<std::uint8_t> PlayedBytes() { return va::Played(); }

    static int Count(const PlayEntry* entry) {
        int n = 0;
        for (; entry != nullptr && entry != ClosedChannel(); entry = entry->next) ++n;
        return n;
    }
    static int FreeEntryCount() {
        int n = 0;
        for (const PlayEntry* e = FreeEntries; e != nullptr; e = e->next) ++n;
        return n;
    }
    static int InFlightCount() {
        int n = 0;
        for (const OutputBlock* b = InFlightHead; b != nullptr; b = b->next) ++n;
        return n;
    }

private:
    static void FreeWaveRecord(WaveRecord* wave) {
        RemoveLiveWave(wave);
        platform::GlobalUnlockFree(wave->data);
        platform::GlobalUnlockFree(wave);
    }

    std::string iniPath_;
    std::vector<WaveRecord*> waves_;
};

}  // namespace sonvel::testing
