// The decoder of a build without libsndfile (the Windows build): it knows no source, so
// only what the RIFF path reads loads, and the reason says why the rest does not.
#include "sonvel/decode.h"

namespace sonvel {
namespace {

constexpr const char* kNoDecoder = "this build reads PCM WAV files only (no libsndfile)";
const char* lastReason = "";

}  // namespace

std::uint8_t* DecodeWave(const DecodeSource& /*source*/, const PCMWAVEFORMAT& /*target*/,
                         RateConversion /*rate*/, PCMWAVEFORMAT& /*format*/,
                         std::int32_t& /*length*/) {
    lastReason = kNoDecoder;
    return nullptr;
}

const char* DecoderReason() { return lastReason; }
void ForgetDecoderReason() { lastReason = ""; }

namespace test_hooks {
void FailNthDecoderCall(int /*n*/) {}
int OpenDecoders() { return 0; }
}  // namespace test_hooks

}  // namespace sonvel
