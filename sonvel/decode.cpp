// The second reader of SonvelOpenWave: libsndfile, through its virtual I/O, over a
// file or an image in memory. Frames come out as 16-bit samples a piece at a time
// and go straight into the conversion chain, so a load holds its output and a fixed
// scratch, never the source's samples.
#include "sonvel/decode.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "sonvel/platform/memory.h"
#include "sonvel/convert_stream.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

// The scratch of one load: the samples of one piece, as 16-bit and (for float
// sources) as read. Pieces are at most kPieceFrames frames, fewer for wide sources.
constexpr std::size_t kScratchBytes = 768 * 1024;
constexpr std::size_t kPieceFrames = 4096;
// A claim is taken on trust up to this much output per source byte (more than any real
// codec gives outside of long silence) plus a fixed allowance; beyond, it is counted.
constexpr std::uint64_t kTrustedBytesPerSourceByte = 16;
constexpr std::uint64_t kTrustedAllowance = 256 * 1024;

std::string lastReason;
int failureCountdown = 0;  // 0 = disarmed
int openDecoders = 0;

bool InjectedFailure() {
    if (failureCountdown == 0) return false;
    return --failureCountdown == 0;
}

// The bytes libsndfile reads: a file by descriptor or an image in memory, with a
// position of our own.
struct Input {
    int fd = -1;
    const std::uint8_t* bytes = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;
};

sf_count_t InputLength(void* user) { return static_cast<Input*>(user)->size; }

sf_count_t InputSeek(sf_count_t offset, int whence, void* user) {
    auto* in = static_cast<Input*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = in->position;
    if (whence == SEEK_END) base = in->size;
    if (offset > 0 ? base > std::numeric_limits<sf_count_t>::max() - offset : base + offset < 0) {
        return -1;
    }
    in->position = base + offset;
    return in->position;
}

sf_count_t InputRead(void* buffer, sf_count_t count, void* user) {
    auto* in = static_cast<Input*>(user);
    if (count <= 0 || in->position >= in->size) return 0;
    const sf_count_t wanted = std::min(count, in->size - in->position);
    if (in->bytes != nullptr) {
        std::memcpy(buffer, in->bytes + in->position, static_cast<std::size_t>(wanted));
        in->position += wanted;
        return wanted;
    }
    sf_count_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::pread(in->fd, static_cast<char*>(buffer) + got,
                                  static_cast<std::size_t>(wanted - got), in->position + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    in->position += got;
    return got;
}

sf_count_t InputWrite(const void*, sf_count_t, void*) { return 0; }  // read only

sf_count_t InputTell(void* user) { return static_cast<Input*>(user)->position; }

SF_VIRTUAL_IO kInputIo = {InputLength, InputSeek, InputRead, InputWrite, InputTell};

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// libsndfile's WAVE header parser can spin for minutes on chunks (LIST ones, and what
// they hold) whose sizes run past the end of the file. A RIFF WAVE source is handed to
// it only when every chunk but a data chunk, and every part of a LIST chunk, fits in
// the source; a data chunk may run past the end (a cut recording), and nothing after
// such a chunk can be reached. Other sources go through unchecked.
bool RiffChunksFit(Input& in) {
    std::uint8_t head[12];
    in.position = 0;
    if (InputRead(head, 12, &in) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return true;
    }
    sf_count_t at = 12;
    while (at + 8 <= in.size) {
        std::uint8_t chunk[12];
        in.position = at;
        const sf_count_t got = InputRead(chunk, 12, &in);
        if (got < 8) return true;
        const sf_count_t size = LittleEndian32(chunk + 4);
        const sf_count_t body = at + 8;
        if (size > in.size - body) return std::memcmp(chunk, "data", 4) == 0;
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            const sf_count_t end = body + size;
            for (sf_count_t part = body + 4; part + 8 <= end;) {
                std::uint8_t partHead[8];
                in.position = part;
                if (InputRead(partHead, 8, &in) != 8) return false;
                const sf_count_t partSize = LittleEndian32(partHead + 4);
                if (partSize > end - part - 8) return false;
                part += 8 + partSize + (partSize & 1);
            }
        }
        at = body + size + (size & 1);
    }
    return true;
}

// Everything one decode holds; released on every way out.
class DecodeHold {
public:
    DecodeHold() = default;
    DecodeHold(const DecodeHold&) = delete;
    DecodeHold& operator=(const DecodeHold&) = delete;
    ~DecodeHold() {
        Close();
        if (input.fd >= 0) ::close(input.fd);
        platform::GlobalUnlockFree(output);
        platform::GlobalUnlockFree(scratch);
    }

    // False, with the library's reason kept, when it does not know the source.
    bool Open() {
        input.position = 0;
        info = SF_INFO{};
        if (InjectedFailure()) {
            lastReason = "the decoder failed to open the source (injected)";
            return false;
        }
        if (!RiffChunksFit(input)) {
            lastReason = "a chunk of the WAVE file runs past its end";
            return false;
        }
        input.position = 0;
        file = sf_open_virtual(&kInputIo, SFM_READ, &info, &input);
        if (file == nullptr) {
            lastReason = sf_strerror(nullptr);
            return false;
        }
        ++openDecoders;
        return true;
    }
    void Close() {
        if (SNDFILE* open = std::exchange(file, nullptr)) {
            sf_close(open);
            --openDecoders;
        }
    }

    Input input;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::uint8_t* output = nullptr;
    void* scratch = nullptr;
};

[[noreturn]] void FailRead(const std::string& reason) {
    lastReason = reason;
    RaiseError(msg::ReadData);
}

bool IsFloatData(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// Reads up to `frames` frames as 16-bit samples. Integer data comes as libsndfile
// gives it (the high 16 bits of wider samples; its own rounding and clipping for the
// lossy codecs). Float data is read as float and scaled by 32767, rounded to nearest
// and clipped: libsndfile's 16-bit read of float data either keeps the raw value
// (all but silence) or scales by the file's own peak, which would change the level.
sf_count_t ReadPiece(DecodeHold& hold, std::int16_t* samples, float* floats, sf_count_t frames) {
    if (InjectedFailure()) return -1;
    if (floats == nullptr) return sf_readf_short(hold.file, samples, frames);
    const sf_count_t got = sf_readf_float(hold.file, floats, frames);
    const auto count = static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) *
                       static_cast<std::size_t>(hold.info.channels);
    for (std::size_t i = 0; i < count; ++i) {
        const float scaled = floats[i] * 32767.0f;
        // NaN and beyond-range values clip rather than overflow the conversion.
        const float clipped = std::isnan(scaled) ? 0.0f : std::clamp(scaled, -32768.0f, 32767.0f);
        samples[i] = static_cast<std::int16_t>(std::lrint(clipped));
    }
    return got;
}

std::string Shortfall(sf_count_t got, sf_count_t claimed) {
    return "the source holds " + std::to_string(got) + " frames of the " +
           std::to_string(claimed) + " it claims";
}

}  // namespace

std::uint8_t* DecodeWave(const DecodeSource& source, const PCMWAVEFORMAT& target,
                         RateConversion rate, PCMWAVEFORMAT& format, std::int32_t& length) {
    lastReason.clear();
    DecodeHold hold;
    if (source.path != nullptr) {
        hold.input.fd = ::open(source.path, O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (hold.input.fd < 0 || ::fstat(hold.input.fd, &status) != 0 ||
            !S_ISREG(status.st_mode)) {
            lastReason = std::strerror(hold.input.fd < 0 ? errno : EINVAL);
            return nullptr;
        }
        hold.input.size = status.st_size;
    } else {
        hold.input.bytes = source.bytes;
        hold.input.size = static_cast<sf_count_t>(source.size);
    }
    if (!hold.Open()) return nullptr;

    // libsndfile refuses a source of no channels or no rate when it opens it.
    const auto channels = static_cast<std::uint32_t>(hold.info.channels);
    const auto sourceRate = static_cast<std::uint32_t>(hold.info.samplerate);
    const sf_count_t claimed = hold.info.frames;
    const bool floatData = IsFloatData(hold.info.format);
    // Its length is found from the stream's end (an Ogg stream's last page, say): a
    // source whose length it cannot tell has lost that end.
    if (claimed == SF_COUNT_MAX || claimed < 0) FailRead("the stream's end is missing");
    if (claimed == 0) {
        lastReason = "the source holds no frames";
        RaiseError(msg::EmptyData);
    }

    const std::size_t sampleBytes = sizeof(std::int16_t) + (floatData ? sizeof(float) : 0);
    const sf_count_t pieceFrames = static_cast<sf_count_t>(
        std::clamp<std::size_t>(kScratchBytes / (channels * sampleBytes), 1, kPieceFrames));
    hold.scratch =
        platform::GlobalAllocLock(platform::GMEM_MOVEABLE | platform::GMEM_SHARE,
                                  static_cast<std::size_t>(pieceFrames) * channels * sampleBytes);
    if (hold.scratch == nullptr) RaiseError(msg::OutOfMemory);
    // Floats first, where the block's alignment holds for them.
    float* floats = floatData ? static_cast<float*>(hold.scratch) : nullptr;
    auto* samples = reinterpret_cast<std::int16_t*>(
        static_cast<std::uint8_t*>(hold.scratch) +
        (floatData ? static_cast<std::size_t>(pieceFrames) * channels * sizeof(float) : 0));

    auto frames = static_cast<std::uint64_t>(claimed);
    std::int64_t outputLength =
        FrameConverter::ConvertedLength(target, channels, sourceRate, frames, rate);
    const std::uint64_t trusted =
        static_cast<std::uint64_t>(hold.input.size) * kTrustedBytesPerSourceByte +
        kTrustedAllowance;
    // An MPEG stream without a header that gives its length has it estimated from its
    // size and bit rate, which may be far off: its frames are counted, and what decodes
    // to the end is what it holds.
    const bool estimated = (hold.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (estimated || outputLength < 0 || static_cast<std::uint64_t>(outputLength) > trusted) {
        // A claim the source's size cannot vouch for: count what it holds first, so that
        // a small file claiming hours reserves nothing, then decode again from the start.
        sf_count_t counted = 0;
        for (;;) {
            const sf_count_t got = ReadPiece(hold, samples, floats, pieceFrames);
            if (got <= 0) {
                if (got < 0) FailRead("the decoder failed to read (injected)");
                break;
            }
            counted += got;
        }
        if (sf_error(hold.file) != SF_ERR_NO_ERROR) FailRead(sf_strerror(hold.file));
        if (!estimated && counted != claimed) FailRead(Shortfall(counted, claimed));
        if (counted == 0) {
            lastReason = "the source holds no frames";
            RaiseError(msg::EmptyData);
        }
        frames = static_cast<std::uint64_t>(counted);
        outputLength = FrameConverter::ConvertedLength(target, channels, sourceRate, frames, rate);
        hold.Close();
        if (!hold.Open()) FailRead(lastReason);
        // The same source opens the same way; anything else is a source that changed.
        if (hold.info.frames != claimed ||
            static_cast<std::uint32_t>(hold.info.channels) != channels) {
            FailRead("the source changed while it was read");
        }
    }
    if (outputLength < 0 || outputLength > std::numeric_limits<std::int32_t>::max()) {
        RaiseError(msg::OutOfMemory);
    }
    hold.output = AllocateOutput(nullptr, outputLength, length);

    FrameConverter converter;
    converter.Start(target, channels, sourceRate, frames, rate, hold.output, outputLength);
    sf_count_t decoded = 0;
    for (;;) {
        const sf_count_t got = ReadPiece(hold, samples, floats, pieceFrames);
        if (got <= 0) {
            if (got < 0) FailRead("the decoder failed to read (injected)");
            break;
        }
        converter.Push(samples, static_cast<std::size_t>(got));
        decoded += got;
    }
    if (sf_error(hold.file) != SF_ERR_NO_ERROR) FailRead(sf_strerror(hold.file));
    const auto expected = static_cast<sf_count_t>(frames);
    if (decoded != expected) FailRead(Shortfall(decoded, expected));
    converter.Finish();
    hold.Close();

    format = PCMWAVEFORMAT{};
    format.wFormatTag = 1;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = sourceRate;
    format.nBlockAlign = static_cast<std::uint16_t>(channels * 2);
    format.nAvgBytesPerSec = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{sourceRate} * format.nBlockAlign, std::numeric_limits<std::uint32_t>::max()));
    format.wBitsPerSample = 16;
    return std::exchange(hold.output, nullptr);
}

const char* DecoderReason() { return lastReason.c_str(); }
void ForgetDecoderReason() { lastReason.clear(); }

namespace test_hooks {
void FailNthDecoderCall(int n) { failureCountdown = n > 0 ? n : 0; }
int OpenDecoders() { return openDecoders; }
}  // namespace test_hooks

}  // namespace sonvel
