// SonvelOpenWave: reads one PCM wave from a file, a "WAVE" resource or a memory image
// and converts it once to the session's output format.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "sonvel/platform/memory.h"
#include "sonvel/platform/resources.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/decode.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

using platform::HGLOBAL;
using platform::HMMIO;
using platform::MakeFourCC;
using platform::MMCKINFO;
using platform::MMIOINFO;

constexpr const char* kResourceType = "WAVE";
constexpr const char* kMemoryWaveName = "memory";
constexpr std::size_t kNameLength = sizeof(WaveRecord{}.name) - 1;

// Everything a load holds. Whatever is still held when the load leaves by an exception
// is released here, each thing once; a finished load takes the record out first.
class LoadHold {
public:
    LoadHold() = default;
    LoadHold(const LoadHold&) = delete;
    LoadHold& operator=(const LoadHold&) = delete;
    ~LoadHold() {
        if (file != nullptr) platform::MmioClose(file, 0);
        platform::GlobalUnlockFree(record);
        platform::GlobalUnlockFree(data);
        if (resource != nullptr) platform::FreeResource(resource);
    }

    void CloseSource() {
        // Cleared before the call so that nothing is ever released twice.
        if (HMMIO open = std::exchange(file, nullptr)) platform::MmioClose(open, 0);
        if (HGLOBAL loaded = std::exchange(resource, nullptr)) platform::FreeResource(loaded);
    }

    WaveRecord* record = nullptr;
    std::uint8_t* data = nullptr;
    HMMIO file = nullptr;
    HGLOBAL resource = nullptr;
    // The description a memory file was opened with lives as long as the file.
    MMIOINFO info{};
};

// A source value whose high 16 bits are 0 is a numeric id, not a pointer.
bool IsNumericId(const void* source) { return platform::IsIntResource(source); }

std::uint16_t NumericId(const void* source) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(source));
}

std::string ResourceLabel(const void* source) {
    return IsNumericId(source) ? std::to_string(NumericId(source))
                               : std::string(static_cast<const char*>(source));
}

HMMIO OpenResource(LoadHold& hold, const void* source, platform::HMODULE module) {
    const char* nameOrId = static_cast<const char*>(source);
    platform::HRSRC found = platform::FindResource(module, nameOrId, kResourceType);
    if (found != nullptr) hold.resource = platform::LoadResource(module, found);
    if (hold.resource == nullptr) RaiseError(msg::OpenResource + ResourceLabel(source));

    void* bytes = platform::LockResource(hold.resource);
    if (bytes == nullptr) RaiseError(msg::LockResource);

    MMIOINFO& info = hold.info;
    info = MMIOINFO{};
    info.fccIOProc = platform::FOURCC_MEM;
    info.pchBuffer = static_cast<char*>(bytes);
    info.cchBuffer = static_cast<std::int32_t>(platform::SizeofResource(module, found));
    info.adwInfo[0] = 0;  // the image may not grow
    HMMIO file = platform::MmioOpen(nullptr, &info, platform::MMIO_READ);
    if (file == nullptr) {
        RaiseError(msg::OpenResourceMmio1 + std::to_string(info.wErrorRet) +
                   msg::OpenResourceMmio2);
    }
    return file;
}

HMMIO OpenMemory(LoadHold& hold, const void* source) {
    // The platform may write into the record it is given; the caller's stays untouched.
    MMIOINFO& copy = hold.info;
    HMMIO file = nullptr;
    if (IsNumericId(source)) {
        // No description at all: nothing that could be opened.
        copy.wErrorRet = platform::MMIOERR_INVALIDFILE;
    } else {
        std::memcpy(&copy, source, sizeof(copy));
        file = platform::MmioOpen(nullptr, &copy, platform::MMIO_READ);
    }
    if (file == nullptr) {
        RaiseError(msg::OpenMemoryMmio1 + std::to_string(copy.wErrorRet) + msg::OpenMemoryMmio2);
    }
    return file;
}

HMMIO OpenFile(const void* source) {
    // A null or numeric "name" cannot name a file.
    if (IsNumericId(source)) RaiseError(msg::OpenWaveFile);
    const char* fileName = static_cast<const char*>(source);
    HMMIO file = platform::MmioOpen(fileName, nullptr, platform::MMIO_ALLOCBUF);
    if (file == nullptr) RaiseError(msg::OpenWaveFile + std::string(fileName));
    return file;
}

HMMIO OpenSource(LoadHold& hold, const void* source, platform::HMODULE module,
                 std::uint32_t flags) {
    if ((flags & WaveFromResource) != 0) return OpenResource(hold, source, module);
    if ((flags & WaveFromMemory) != 0) return OpenMemory(hold, source);
    return OpenFile(source);
}

// The sources the RIFF path converts itself: PCM of 8 or 16 bits, mono or stereo. For
// those its outcome is final, text for text; anything else it refuses is handed to the
// decoder, which gets the RIFF path's text back to raise should it not read it either.
bool RiffPathConverts(const PCMWAVEFORMAT& format) {
    return (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
           (format.nChannels == 1 || format.nChannels == 2);
}

// Reads the format into the record and the samples into a block of their exact size,
// which the hold owns on return, and stores that size in `size`. Returns null then; or
// returns the text the RIFF path refuses the source with, when the source may be the
// decoder's (nothing held and nothing reserved for it). A source the RIFF path
// converts fails with its text at once.
const char* ReadWave(LoadHold& hold, const PCMWAVEFORMAT& target, std::int32_t& size) {
    HMMIO file = hold.file;
    MMCKINFO form{};
    form.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (platform::MmioDescend(file, &form, nullptr, platform::MMIO_FINDRIFF) != 0) {
        return msg::NotWave;
    }

    MMCKINFO chunk{};
    chunk.ckid = MakeFourCC('f', 'm', 't', ' ');
    if (platform::MmioDescend(file, &chunk, &form, platform::MMIO_FINDCHUNK) != 0) {
        return msg::Corrupted;
    }
    // Only the head of a longer (extended) format chunk is read.
    constexpr auto kFormatBytes = static_cast<std::int32_t>(sizeof(PCMWAVEFORMAT));
    const PCMWAVEFORMAT& format = hold.record->format;
    if (platform::MmioRead(file, &hold.record->format, kFormatBytes) != kFormatBytes) {
        return msg::ReadFormat;
    }
    if (format.wFormatTag != 1) return msg::NotPcm;
    platform::MmioAscend(file, &chunk, 0);

    // PCM wider than 32 bits (or of none) is nothing libsndfile reads, and absurd widths
    // send its header parser into a spin: the RIFF path's text is final for them too.
    const bool ours = RiffPathConverts(format) || format.wBitsPerSample == 0 ||
                      format.wBitsPerSample > 32;
    const auto refuse = [ours](const char* text) {
        if (ours) RaiseError(text);
        return text;
    };
    MMCKINFO dataChunk{};
    dataChunk.ckid = MakeFourCC('d', 'a', 't', 'a');
    if (platform::MmioDescend(file, &dataChunk, &form, platform::MMIO_FINDCHUNK) != 0) {
        return refuse(msg::NoDataChunk);
    }
    if (dataChunk.cksize == 0) return refuse(msg::EmptyData);
    // A size the source cannot back would fail its read anyway; refusing it first keeps
    // a small hostile file from reserving gigabytes.
    if (dataChunk.cksize > platform::MmioReadable(file)) return refuse(msg::ReadData);
    // Lengths are 32-bit signed: a larger chunk is a block we cannot hold.
    if (dataChunk.cksize > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return refuse(msg::OutOfMemory);
    }
    if (!ours) {
        // What the conversion would refuse it with, without reading the samples: the
        // width step leaves a single 16-bit byte nothing, the other steps refuse the rest.
        const bool nothingLeft = format.wBitsPerSample == 16 && target.wBitsPerSample == 8 &&
                                 dataChunk.cksize < 2;
        return nothingLeft ? msg::OutOfMemory : msg::FormatNotSupported;
    }
    size = static_cast<std::int32_t>(dataChunk.cksize);
    hold.data = static_cast<std::uint8_t*>(platform::GlobalAllocLock(
        platform::GMEM_MOVEABLE | platform::GMEM_SHARE, dataChunk.cksize));
    if (hold.data == nullptr) RaiseError(msg::OutOfMemory);
    if (platform::MmioRead(file, hold.data, size) != size) RaiseError(msg::ReadData);
    return nullptr;
}

// The bytes of the source as the decoder reads them: the file by its name, or the
// memory image or locked resource that the memory file was opened on.
DecodeSource DecoderInput(const LoadHold& hold, const void* source, std::uint32_t flags) {
    DecodeSource input;
    if ((flags & (WaveFromResource | WaveFromMemory)) != 0) {
        input.bytes = reinterpret_cast<const std::uint8_t*>(hold.info.pchBuffer);
        input.size = static_cast<std::size_t>(std::max(hold.info.cchBuffer, 0));
    } else {
        input.path = static_cast<const char*>(source);
    }
    return input;
}

void NameWave(WaveRecord* record, const void* source, std::uint32_t flags) {
    std::string name;
    if ((flags & (WaveFromResource | WaveFromMemory)) == WaveFromMemory) {
        name = kMemoryWaveName;  // the source is a description, not a name
    } else if (IsNumericId(source)) {
        name = "res#" + std::to_string(NumericId(source));
    } else {
        name = static_cast<const char*>(source);
    }
    std::memset(record->name, 0, sizeof(record->name));
    name.copy(record->name, kNameLength);
}

}  // namespace

WaveRecord* SonvelOpenWave(HMixSession session, const void* source, platform::HMODULE module,
                           std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    ForgetDecoderReason();

    platform::HWAVEOUT scratch = nullptr;
    // A pull session's output is any format its caller takes: nothing to ask.
    if (session->pull == 0 &&
        platform::WaveOutOpen(&scratch, session->deviceId, &session->format, nullptr, 0,
                              platform::WAVE_FORMAT_QUERY) != 0) {
        RaiseError(msg::CantPlayFormat);
    }

    LoadHold hold;
    hold.record = static_cast<WaveRecord*>(platform::GlobalAllocLock(
        platform::GMEM_ZEROINIT | platform::GMEM_SHARE, sizeof(WaveRecord)));
    if (hold.record == nullptr) RaiseError(msg::OutOfMemory);

    hold.file = OpenSource(hold, source, module, flags);
    const RateConversion rate =
        session->exactRate != 0 ? RateConversion::Exact : RateConversion::WholeRatios;
    std::int32_t length = 0;
    if (const char* refusal = ReadWave(hold, session->format, length)) {
        hold.data = DecodeWave(DecoderInput(hold, source, flags), session->format, rate,
                               hold.record->format, length);
        if (hold.data == nullptr) RaiseError(refusal);
    } else {
        // From here until it returns, the conversion owns the samples (and releases them
        // on its own failures).
        std::uint8_t* samples = std::exchange(hold.data, nullptr);
        hold.data = ConvertWaveFormat(session->format, hold.record->format, samples, length, rate);
        if (hold.data == nullptr) RaiseError(msg::ConvertFailed);
    }

    hold.CloseSource();

    WaveRecord* record = hold.record;
    record->data = hold.data;
    record->length = length;
    record->user = 0;
    record->flags = 0;
    record->loops = 0;
    NameWave(record, source, flags);
    AddLiveWave(record);

    hold.record = nullptr;
    hold.data = nullptr;
    return record;
}

const char* SonvelDecoderReason() { return DecoderReason(); }

}  // namespace sonvel
