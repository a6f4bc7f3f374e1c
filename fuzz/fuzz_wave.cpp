// A wave from a memory image, loaded into each of the six session formats. A canonical
// file (RIFF WAVE with whole chunks) must give exactly the length its format and data
// size call for; any input must leave nothing allocated or open.
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "load_support.h"
#include "sonvel/engine_state.h"

namespace {

using namespace sonvel;
using namespace sonvel::fuzzing;

std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct Canonical {
    std::uint16_t tag, channels, bits;
    std::uint32_t rate, dataBytes;
};

// The format and data size of a file whose every chunk lies whole inside the RIFF
// form and the input, with "fmt " (16 or more bytes) before "data"; nothing otherwise.
std::optional<Canonical> ReadCanonical(const std::uint8_t* data, std::size_t size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return {};
    const std::uint64_t formEnd = 8 + std::uint64_t{U32(data + 4)};
    if (formEnd > size) return {};
    std::optional<Canonical> found;
    bool haveFormat = false;
    for (std::uint64_t at = 12; at + 8 <= formEnd;) {
        const std::uint64_t chunkSize = U32(data + at + 4);
        if (at + 8 + chunkSize > formEnd) return {};
        if (!haveFormat && std::memcmp(data + at, "fmt ", 4) == 0) {
            if (chunkSize < 16) return {};
            const std::uint8_t* f = data + at + 8;
            found = Canonical{U16(f), U16(f + 2), U16(f + 14), U32(f + 4), 0};
            haveFormat = true;
        } else if (haveFormat && std::memcmp(data + at, "data", 4) == 0) {
            found->dataBytes = static_cast<std::uint32_t>(chunkSize);
            return found;
        }
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return {};
}

// Whether the RIFF path converts a file of this format itself; any other goes on to the
// decoder, which may load it or not (the decode target checks those).
bool RiffPathConverts(const Canonical& c) {
    return c.tag == 1 && (c.bits == 8 || c.bits == 16) && (c.channels == 1 || c.channels == 2);
}

// The converted length of a canonical file in the target format, or nothing when the
// load must fail. Whatever the steps, only whole frames of the target remain.
std::optional<std::int64_t> ExpectedLength(const Canonical& c, const PCMWAVEFORMAT& target) {
    if (c.tag != 1 || c.dataBytes == 0) return {};
    std::int64_t length = c.dataBytes;
    const auto wholeFrames = [&target](std::int64_t n) -> std::optional<std::int64_t> {
        n -= n % target.nChannels;
        if (n == 0) return {};
        return n;
    };
    if (c.channels == target.nChannels && c.rate == target.nSamplesPerSec && c.bits == 8)
        return wholeFrames(length);
    if (c.bits == 16) {
        length /= 2;
    } else if (c.bits != 8) {
        return {};
    }
    if (length == 0) return {};
    if (c.channels != target.nChannels) {
        if (c.channels != 1 && c.channels != 2) return {};
        length = length / c.channels * target.nChannels;
        if (length == 0) return {};
    }
    if (c.rate != target.nSamplesPerSec) {
        // No recording is slower or faster; refused before it could grow or take long.
        if (c.rate < 1000 || c.rate > 768000) return {};
        const std::int64_t frames = length / target.nChannels;
        const std::int64_t newFrames =
            c.rate < target.nSamplesPerSec
                ? frames * (target.nSamplesPerSec / c.rate)
                : frames /
                      ((std::int64_t{c.rate} + target.nSamplesPerSec / 2) / target.nSamplesPerSec);
        length = newFrames * target.nChannels;
        if (length == 0) return {};
    }
    if (length > std::numeric_limits<std::int32_t>::max()) return {};
    return wholeFrames(length);
}

constexpr PCMWAVEFORMAT kFormats[] = {SessionFormat(1, 11025), SessionFormat(1, 22050),
                                      SessionFormat(1, 44100), SessionFormat(2, 11025),
                                      SessionFormat(2, 22050), SessionFormat(2, 44100)};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return -1;
    SetUpRun();
    const long before = platform::test_hooks::LiveAllocations();
    std::optional<Canonical> canonical = ReadCanonical(data, size);
    if (canonical && !RiffPathConverts(*canonical)) canonical.reset();

    MixSession* session = SonvelInit();
    for (const PCMWAVEFORMAT& format : kFormats) {
        // The loader reads only the session's device, format and rate conversion.
        session->format = format;
        WaveRecord* wave = LoadImage(session, data, size);
        const std::optional<std::int64_t> expected =
            canonical ? ExpectedLength(*canonical, format) : std::optional<std::int64_t>{};
        if (wave == nullptr) {
            Check(!expected, "a canonical wave failed to load");
            continue;
        }
        CheckWholeFrames(wave, format);
        if (canonical)
            Check(expected && *expected == wave->length, "length differs from the format's");
        SonvelFreeWave(session, wave);
    }
    SonvelCloseSession(session);
    CheckEverythingReturned(before);
    return 0;
}
