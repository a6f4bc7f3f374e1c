// Creating, checking and closing mixing sessions, and the INI tuning read at creation.
#include <algorithm>
#include <cstring>
#include <string>

#include "sonvel/platform/memory.h"
#include "sonvel/platform/module.h"
#include "sonvel/platform/profile.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

constexpr const char* kDefaultSection = "default";
constexpr const char* kGeneralSection = "general";
constexpr const char* kNotCompatibleSection = "not compatible";
constexpr int kModuleNameRoom = 200;
// Keeps a 16-bit length and cuts it to whole 4-byte units.
constexpr int kFourByteUnits = 0xFFFC;

constexpr PCMWAVEFORMAT kDefaultFormat{1, 1, 11025, 11025, 1, 8};

int ProfileInt(const char* section, const char* key, int defaultValue) {
    return platform::GetPrivateProfileInt(section, key, defaultValue, kIniFile);
}

void RunStartupSteps() {
    char moduleName[kModuleNameRoom + 1] = {};
    if (platform::GetModuleFileName(nullptr, moduleName, kModuleNameRoom) == 0) {
        RaiseError(std::string(msg::ModuleFileName) + std::to_string(platform::GetLastError()));
    }

    platform::WNDCLASS windowClass{};
    windowClass.lpfnWndProc = CallbackWindowProc;
    windowClass.hCursor = platform::IDC_ARROW;
    windowClass.hbrBackground = platform::LTGRAY_BRUSH;
    windowClass.lpszClassName = kCallbackWindowClass;
    if (platform::RegisterClass(windowClass) == 0) {
        // A class left registered by an earlier creation is fine.
        const std::uint32_t code = platform::GetLastError();
        if (code != platform::ERROR_CLASS_ALREADY_EXISTS && code != 0) {
            RaiseError(std::string(msg::RegisterClass) + std::to_string(code));
        }
    }

    InitEntryPool();
}

[[noreturn]] void RefuseDevice(const std::string& message) {
    platform::LocalFree(CurrentSession);
    CurrentSession = nullptr;
    RaiseError(message);
}

std::int32_t RateForCode(int code) {
    switch (code) {
        case 22: return 22050;
        case 44: return 44100;
        default: return 11025;
    }
}

bool IsRateCode(int code) { return code == 11 || code == 22 || code == 44; }

// The [default] section: the fallback of every device's own section.
struct DefaultTuning {
    int remix;
    int goodWavePos;
    int blocks;
    int blockLength;
    int rateCode;
};

DefaultTuning ReadDefaultTuning() {
    DefaultTuning defaults{};
    defaults.remix = ProfileInt(kDefaultSection, "Remix", 1);
    defaults.goodWavePos = ProfileInt(kDefaultSection, "GoodWavePos", 0);
    defaults.blocks = ProfileInt(kDefaultSection, "WaveBlocks", 3);
    // Only this shared fallback is cut to whole 4-byte units (below 4 it counts as unset):
    // it serves every device, while a device's own WaveBlockLen is tuned for that device
    // and is kept exactly, only clamped.
    defaults.blockLength = ProfileInt(kDefaultSection, "WaveBlockLen", 0) & kFourByteUnits;
    defaults.rateCode = ProfileInt(kDefaultSection, "SamplesPerSec", 11);
    return defaults;
}

// Picks the output device, refuses one that cannot serve, and names the session after
// it (the name is the section of its own tuning). Returns its capabilities.
platform::WAVEOUTCAPS ChooseDevice(std::uint32_t deviceCount) {
    MixSession* session = CurrentSession;
    session->deviceId = ProfileInt(kGeneralSection, "WaveOutDevice", 0);
    if (session->deviceId >= static_cast<std::int64_t>(deviceCount))
        session->deviceId = platform::WAVE_MAPPER;

    platform::WAVEOUTCAPS caps{};
    if (platform::WaveOutGetDevCaps(session->deviceId, &caps, sizeof(caps)) != 0) {
        // Without capabilities the device counts as mono and asynchronous.
        caps = platform::WAVEOUTCAPS{};
        std::strncpy(caps.szPname, msg::UnknownDevice, sizeof(caps.szPname) - 1);
        caps.wChannels = 1;
    }
    caps.szPname[sizeof(caps.szPname) - 1] = '\0';
    const std::string deviceName(caps.szPname);

    if ((caps.dwSupport & platform::WAVECAPS_SYNC) != 0) {
        RefuseDevice(deviceName + msg::SyncDevice1 + msg::SyncDevice2 + msg::SyncDevice3);
    }
    if (ProfileInt(kNotCompatibleSection, deviceName.c_str(), 0) != 0) {
        RefuseDevice(deviceName + msg::NotCompatible1 + msg::NotCompatible2);
    }

    std::memcpy(session->deviceName, caps.szPname, sizeof(session->deviceName));
    return caps;
}

void ReadDeviceTuning(const DefaultTuning& defaults, const SessionTuning* tuning) {
    MixSession* session = CurrentSession;
    const char* section = session->deviceName;
    session->remix = ProfileInt(section, "Remix", defaults.remix) == 2 ? RemixShift : RemixRewrite;
    session->goodWavePos =
        static_cast<std::uint8_t>(ProfileInt(section, "GoodWavePos", defaults.goodWavePos));
    int blocks = ProfileInt(section, "WaveBlocks", defaults.blocks);
    if (tuning != nullptr && (tuning->flags & TuneBlockCount) != 0) blocks = tuning->blockCount;
    session->blockCount = std::clamp(blocks, 2, kMaxBlocks);
}

// Stereo where both the caller and the device have it, and the rate; returns the rate.
std::int32_t ChooseFormat(const SessionConfig* config, std::uint16_t deviceChannels,
                          int defaultRateCode) {
    MixSession* session = CurrentSession;
    if (config != nullptr && (config->flags & ConfigStereo) != 0 && config->channels >= 2 &&
        deviceChannels >= 2) {
        session->format.nChannels = 2;
        session->format.nBlockAlign = 2;
    }

    int rateCode = ProfileInt(session->deviceName, "SamplesPerSec", defaultRateCode);
    if (config != nullptr && (config->flags & ConfigSampleRate) != 0 &&
        IsRateCode(config->sampleRate)) {
        rateCode = config->sampleRate;
    }
    const std::int32_t rate = RateForCode(rateCode);
    session->format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    session->format.nAvgBytesPerSec = static_cast<std::uint32_t>(session->format.nChannels * rate);
    return rate;
}

void ChooseBlockLength(const SessionTuning* tuning, int defaultBlockLength, std::int32_t rate) {
    MixSession* session = CurrentSession;
    int blockLength = ProfileInt(session->deviceName, "WaveBlockLen", 0);
    if (tuning != nullptr && (tuning->flags & TuneBlockLength) != 0)
        blockLength = tuning->blockLength;
    if (blockLength == 0) blockLength = defaultBlockLength;
    if (blockLength == 0) blockLength = (rate / 11025) * 2048;
    blockLength = std::clamp(blockLength, 512, kBlockBytes);
    // Whole frames: a stereo block of odd length would start every other block, and the
    // plays placed there, on the right side.
    session->blockLength = blockLength - blockLength % session->format.nBlockAlign;
}

// Exact-rate conversion is asked for by Resample=1 or by the configuration; read after
// everything else so that the lookups before stay as they were.
void ReadResample(const SessionConfig* config) {
    MixSession* session = CurrentSession;
    const int defaultResample = ProfileInt(kDefaultSection, "Resample", 0);
    const bool exactRate = ProfileInt(session->deviceName, "Resample", defaultResample) == 1 ||
                           (config != nullptr && (config->flags & ConfigExactRate) != 0);
    session->exactRate = exactRate ? 1 : 0;
}

// 16-bit output is asked for by BitsPerSample=16 or by the configuration; read after
// every other key so that the lookups before stay as they were. The block length stays
// a byte count, cut to whole frames (512 and 4096 are whole frames of every format).
void ReadSampleWidth(const SessionConfig* config) {
    MixSession* session = CurrentSession;
    const int defaultBits = ProfileInt(kDefaultSection, "BitsPerSample", 8);
    const bool sixteenBit = ProfileInt(session->deviceName, "BitsPerSample", defaultBits) == 16 ||
                            (config != nullptr && (config->flags & ConfigSixteenBit) != 0);
    if (!sixteenBit) return;
    PCMWAVEFORMAT& format = session->format;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    session->blockLength -= session->blockLength % format.nBlockAlign;
}

// A pull session's source: named after the default output, so that the section that
// tunes the program's usual output tunes it too; stereo, asynchronous.
platform::WAVEOUTCAPS NamePullSource() {
    MixSession* session = CurrentSession;
    platform::WAVEOUTCAPS caps{};
    std::strncpy(caps.szPname, platform::kDefaultOutputName, sizeof(caps.szPname) - 1);
    caps.wChannels = 2;
    session->deviceId = platform::WAVE_MAPPER;
    std::memcpy(session->deviceName, caps.szPname, sizeof(session->deviceName));
    return caps;
}

HMixSession CreateSession(const SessionConfig* config, const SessionTuning* tuning, bool pull) {
    if (CurrentSession != nullptr) RaiseError(msg::AlreadyInitialized);

    RunStartupSteps();

    if (config != nullptr && config->size != sizeof(SessionConfig)) config = nullptr;

    const std::uint32_t deviceCount = pull ? 0 : platform::WaveOutGetNumDevs();
    if (!pull && deviceCount == 0) RaiseError(msg::NoDevices);

    auto* session =
        static_cast<MixSession*>(platform::LocalAlloc(platform::LPTR, sizeof(MixSession)));
    CurrentSession = session;
    if (session == nullptr) RaiseError(msg::OutOfMemory);

    session->magic = SessionMagic;
    session->magicEnd = SessionMagic;
    for (auto& channel : session->channels) channel = ClosedChannel();
    session->format = kDefaultFormat;
    ResetSessionMix();

    // The order of these steps is the order of the INI lookups, which callers can see.
    const DefaultTuning defaults = ReadDefaultTuning();
    const platform::WAVEOUTCAPS caps = pull ? NamePullSource() : ChooseDevice(deviceCount);
    ReadDeviceTuning(defaults, tuning);
    if (pull) session->pull = 1;
    const std::int32_t rate = ChooseFormat(config, caps.wChannels, defaults.rateCode);
    ChooseBlockLength(tuning, defaults.blockLength, rate);
    ReadResample(config);
    ReadSampleWidth(config);

    return session;
}

}  // namespace

HMixSession SonvelTunedInit(const SessionConfig* config, const SessionTuning* tuning) {
    return CreateSession(config, tuning, false);
}

HMixSession SonvelPullInit(const SessionConfig* config, const SessionTuning* tuning) {
    return CreateSession(config, tuning, true);
}

HMixSession SonvelConfigureInit(const SessionConfig* config) {
    return SonvelTunedInit(config, nullptr);
}

HMixSession SonvelInit() {
    const SessionConfig config{sizeof(SessionConfig), 0, 0, 0};
    return SonvelConfigureInit(&config);
}

HMixSession ValidateSession(HMixSession session) {
    if (session == nullptr || session->magic != SessionMagic || session->magicEnd != SessionMagic) {
        RaiseError(msg::InvalidSession);
    }
    return session;
}

void SonvelCloseSession(HMixSession session) {
    CurrentSession = ValidateSession(session);
    SONVEL_ASSERT(EveryEntryInOnePlace());
    SonvelActivate(session, false);
    SonvelCloseChannel(session, 0, EveryChannel);
    ClearNotices();
    SONVEL_ASSERT(EveryEntryInOnePlace());
    std::memset(static_cast<void*>(session), 0, sizeof(MixSession));
    CurrentSession = nullptr;
    platform::LocalFree(session);
}

}  // namespace sonvel
