// What a call through the C interface costs beside the C++ call it wraps (the target:
// at most 50 ns more): a flush of an empty channel, which does the least work of any
// operation, and a small pull.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sonvel/sonvel.h"
#include "sonvel/sonvel_c.h"

namespace {

// A pull session with every channel open and nothing playing: what is measured is the
// call, not the mixing.
struct PullSession {
    PullSession() {
        session = sonvel::SonvelPullInit(nullptr, nullptr);
        sonvel::SonvelActivate(session, true);
        sonvel::SonvelOpenChannel(session, 0, sonvel::OpenAllChannels);
    }
    ~PullSession() { sonvel::SonvelCloseSession(session); }
    sonvel_session* c() const { return reinterpret_cast<sonvel_session*>(session); }
    sonvel::HMixSession session;
};

void BM_FlushEmptyChannelCxx(benchmark::State& state) {
    PullSession s;
    for (auto _ : state) sonvel::SonvelFlushChannel(s.session, 3, 0);
}
BENCHMARK(BM_FlushEmptyChannelCxx);

void BM_FlushEmptyChannelC(benchmark::State& state) {
    PullSession s;
    for (auto _ : state) benchmark::DoNotOptimize(sonvel_flush_channel(s.c(), 3, 0));
}
BENCHMARK(BM_FlushEmptyChannelC);

void BM_Pull64BytesCxx(benchmark::State& state) {
    PullSession s;
    std::uint8_t buffer[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(sonvel::SonvelPull(s.session, buffer, sizeof buffer));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Pull64BytesCxx);

void BM_Pull64BytesC(benchmark::State& state) {
    PullSession s;
    std::uint8_t buffer[64];
    std::size_t played = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sonvel_pull(s.c(), buffer, sizeof buffer, &played));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Pull64BytesC);

}  // namespace
