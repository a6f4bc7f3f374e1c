// The C interface: each call takes the pull lock, runs the C++ operation, and turns
// whatever it raises into a code and the thread's last error text.
#include "sonvel/sonvel_c.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "sonvel/platform/resources.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/window.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"
#include "sonvel/version.h"

namespace sonvel {
namespace {

// Lets C callers drive the engine through opaque handles, plain structs and integer results. A
// typical call casts its handle with Session or Wave, runs the engine function in a lambda given
// to Guarded, and copies the outcome into the caller's output; on failure CodeOf finds the code
// for the raised text and Fail stores that text here. Create, Load and Position hold the steps
// shared by calls of the same shape. Each thread has its own copy of this string, and a successful
// call leaves it as it was, so it is meaningful only right after a failure on the same thread.
thread_local std::string t_lastError;

// How a code's text is recognised: the whole text, its beginning (a number or name
// follows), or a part of it (a device name comes first).
enum class Match : std::uint8_t { Whole, Start, Part };

// One row of the table that maps an engine message back to a numeric code. The engine raises texts
// only, so a message whose wording no longer fits its row falls through to SONVEL_E_UNKNOWN.
struct CodeText {
    int code;
    const char* text;
    // Messages with a variable part need Start or Part; with Whole, an appended number or name
    // would make the comparison fail.
    Match match;
};

// clang-format off
const CodeText kCodes[] = {
    {SONVEL_E_OUT_OF_MEMORY, msg::OutOfMemory, Match::Whole},
    {SONVEL_E_MODULE_FILE_NAME, msg::ModuleFileName, Match::Start},
    {SONVEL_E_REGISTER_CLASS, msg::RegisterClass, Match::Start},
    {SONVEL_E_ALREADY_INITIALIZED, msg::AlreadyInitialized, Match::Whole},
    {SONVEL_E_NO_DEVICES, msg::NoDevices, Match::Whole},
    {SONVEL_E_SYNC_DEVICE, msg::SyncDevice1, Match::Part},
    {SONVEL_E_NOT_COMPATIBLE, msg::NotCompatible1, Match::Part},
    {SONVEL_E_INVALID_SESSION, msg::InvalidSession, Match::Whole},
    {SONVEL_E_CANT_PLAY_FORMAT, msg::CantPlayFormat, Match::Whole},
    {SONVEL_E_OPEN_RESOURCE, msg::OpenResource, Match::Start},
    {SONVEL_E_LOCK_RESOURCE, msg::LockResource, Match::Whole},
    {SONVEL_E_OPEN_RESOURCE_MMIO, msg::OpenResourceMmio1, Match::Start},
    {SONVEL_E_OPEN_MEMORY_MMIO, msg::OpenMemoryMmio1, Match::Start},
    {SONVEL_E_OPEN_WAVE_FILE, msg::OpenWaveFile, Match::Start},
    {SONVEL_E_NOT_WAVE, msg::NotWave, Match::Whole},
    {SONVEL_E_CORRUPTED, msg::Corrupted, Match::Whole},
    {SONVEL_E_READ_FORMAT, msg::ReadFormat, Match::Whole},
    {SONVEL_E_NOT_PCM, msg::NotPcm, Match::Whole},
    {SONVEL_E_NO_DATA_CHUNK, msg::NoDataChunk, Match::Whole},
    {SONVEL_E_EMPTY_DATA, msg::EmptyData, Match::Whole},
    {SONVEL_E_READ_DATA, msg::ReadData, Match::Whole},
    {SONVEL_E_CONVERT_FAILED, msg::ConvertFailed, Match::Whole},
    {SONVEL_E_FORMAT_NOT_SUPPORTED, msg::FormatNotSupported, Match::Whole},
    {SONVEL_E_WRITE_BLOCK, msg::WriteBlock, Match::Whole},
    {SONVEL_E_DEVICE_TAKEN, msg::DeviceTaken, Match::Whole},
    {SONVEL_E_CREATE_WINDOW, msg::CreateWindow, Match::Whole},
    {SONVEL_E_OPEN_DEVICE, msg::OpenDevice, Match::Start},
    {SONVEL_E_PREPARE_HEADER, msg::PrepareHeader, Match::Start},
    {SONVEL_E_INVALID_FLAGS, msg::InvalidFlags, Match::Whole},
    {SONVEL_E_INVALID_CHANNEL, msg::InvalidChannel, Match::Whole},
    {SONVEL_E_INVALID_CHANNEL_COUNT, msg::InvalidChannelCount, Match::Whole},
    {SONVEL_E_CHANNEL_ALREADY_OPEN, msg::ChannelAlreadyOpen, Match::Whole},
    {SONVEL_E_INVALID_FLAG, msg::InvalidFlag, Match::Whole},
    {SONVEL_E_NIL_PARAMS, msg::NilParams, Match::Whole},
    {SONVEL_E_NIL_WAVE, msg::NilWave, Match::Whole},
    {SONVEL_E_NOT_ACTIVATED, msg::NotActivated, Match::Whole},
    {SONVEL_E_NO_CHANNEL_OPEN, msg::NoChannelOpen, Match::Whole},
    {SONVEL_E_CHANNEL_NOT_OPEN, msg::ChannelNotOpen, Match::Whole},
    {SONVEL_E_NO_ENTRY, msg::NoEntry, Match::Whole},
    {SONVEL_E_INVALID_POINTER, msg::InvalidPointer, Match::Whole},
    {SONVEL_E_NOT_PULL_SESSION, msg::NotPullSession, Match::Whole},
    {SONVEL_E_INVALID_GAIN, msg::InvalidGain, Match::Whole},
    {SONVEL_E_INVALID_BALANCE, msg::InvalidBalance, Match::Whole},
    {SONVEL_E_EXACT_RATE_UNAVAILABLE, msg::ExactRateUnavailable, Match::Whole},
};
// clang-format on

bool Matches(const CodeText& c, const char* text) {
    // For Start, only as many characters as the row's text are compared: with a row text of 10
    // characters, whatever follows the tenth is ignored, and a message shorter than 10 differs at
    // its terminator and does not match.
    switch (c.match) {
        case Match::Whole: return std::strcmp(text, c.text) == 0;
        case Match::Start: return std::strncmp(text, c.text, std::strlen(c.text)) == 0;
        case Match::Part: return std::strstr(text, c.text) != nullptr;
    }
    // Reached only for a value outside the three enumerators; it keeps the function from ending
    // without a result.
    return false;
}

// The first matching row wins, so row order matters once texts overlap: a row whose text begins or
// is contained in another row's text can hide the later one.
int CodeOf(const char* text) {
    for (const CodeText& c : kCodes) {
        if (Matches(c, text)) return c.code;
    }
    return SONVEL_E_UNKNOWN;
}

// Returns the code it was given so that a handler can record the text and return in one statement.
// The string assignment may itself throw, and this runs inside handlers from which nothing may
// escape, hence the inner try.
int Fail(int code, const char* text) {
    try {
        t_lastError = text;
    } catch (...) {
        t_lastError.clear();  // no room for the text; the code still tells
    }
    return code;
}

// Runs `body` (which returns the call's result) under the pull lock, turning what it
// raises into a code.
template <typename Body>
int Guarded(Body body) noexcept {
    // The lock lives inside the try block, so a failure to take it is also turned into a code, and
    // unwinding has released it before a handler runs. On success the body's result is computed
    // while the lock is still held.
    try {
        PullLock lock;
        return body();
    } catch (const ESonvelError& error) {
        return Fail(CodeOf(error.what()), error.what());
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler, which would otherwise catch std::bad_alloc
        // as its base class and report SONVEL_E_UNKNOWN.
        return Fail(SONVEL_E_OUT_OF_MEMORY, msg::OutOfMemory);
    } catch (const std::exception& error) {
        return Fail(SONVEL_E_UNKNOWN, error.what());
    } catch (...) {
        return Fail(SONVEL_E_UNKNOWN, "Unknown failure");
    }
}

// The text has its own row in kCodes, so the caller receives SONVEL_E_INVALID_POINTER. Being
// noreturn, it lets the code after a null test rely on the pointer.
[[noreturn]] void RaiseNull() { RaiseError(msg::InvalidPointer); }

// The handles are the engine's own pointers under names of their own.
HMixSession Session(sonvel_session* session) { return reinterpret_cast<HMixSession>(session); }
// The casts check nothing and keep null as null; a handle must be validated before anything is
// read through it.
WaveRecord* Wave(sonvel_wave* wave) { return reinterpret_cast<WaveRecord*>(wave); }
const WaveRecord* Wave(const sonvel_wave* wave) {
    return reinterpret_cast<const WaveRecord*>(wave);
}
sonvel_wave* Handle(WaveRecord* wave) { return reinterpret_cast<sonvel_wave*>(wave); }

// Reads through config, so the caller must have ruled out null. The leading size member is filled
// in here because the C struct's fields are copied one by one into the engine's own layout.
SessionConfig ConfigOf(const sonvel_config* config) {
    return SessionConfig{sizeof(SessionConfig), config->flags, config->channels,
                         config->sample_rate};
}

// Shared by both init calls; pull chooses the engine function. The output is cleared before any
// work, so after a failure the caller holds null and not a stale handle.
int Create(const sonvel_config* config, const sonvel_tuning* tuning, sonvel_session** session,
           bool pull) {
    return Guarded([&] {
        if (session == nullptr) RaiseNull();
        *session = nullptr;
        SessionConfig c{};
        if (config != nullptr) c = ConfigOf(config);
        SessionTuning t{};
        if (tuning != nullptr) t = {tuning->flags, tuning->block_count, tuning->block_length};
        // A null argument is passed on as null and not as a zeroed struct, so the engine can tell
        // "nothing given" from "all fields zero". The local copies last only until this body
        // returns.
        const SessionConfig* cp = config != nullptr ? &c : nullptr;
        const SessionTuning* tp = tuning != nullptr ? &t : nullptr;
        MixSession* made = pull ? SonvelPullInit(cp, tp) : SonvelTunedInit(cp, tp);
        *session = reinterpret_cast<sonvel_session*>(made);
        return SONVEL_OK;
    });
}

// Shared by the three open calls. What source points to depends on flags: a path, a resource name
// or a filled MMIOINFO. The output is cleared first, so every later failure leaves it null.
int Load(sonvel_session* session, const void* source, platform::HMODULE module,
         std::uint32_t flags, sonvel_wave** wave) {
    return Guarded([&] {
        if (wave == nullptr) RaiseNull();
        *wave = nullptr;
        // Checked before source, so a call with both a bad session and a null source reports the
        // session.
        ValidateSession(Session(session));
        if (source == nullptr) RaiseNull();
        *wave = Handle(SonvelOpenWave(Session(session), source, module, flags));
        return SONVEL_OK;
    });
}

// A stream position from one of the queries; the session is checked before the pointer.
int Position(sonvel_session* session, int64_t* position, StreamPos (*query)(HMixSession)) {
    // The output is written only after the query has succeeded, so a failed call leaves the
    // caller's value untouched.
    return Guarded([&] {
        const StreamPos found = query(Session(session));
        if (position == nullptr) RaiseNull();
        *position = found;
        return SONVEL_OK;
    });
}

}  // namespace
}  // namespace sonvel

using namespace sonvel;

extern "C" {

// The pointer refers to this thread's string and stays valid only until the next failure recorded
// on the same thread; callers that need the text longer must copy it. Before any failure it is an
// empty string.
const char* sonvel_last_error(void) { return t_lastError.c_str(); }

const char* sonvel_version(void) { return SONVEL_VERSION_STRING; }

int sonvel_init(const sonvel_config* config, const sonvel_tuning* tuning,
                sonvel_session** session) {
    return Create(config, tuning, session, false);
}

int sonvel_pull_init(const sonvel_config* config, const sonvel_tuning* tuning,
                     sonvel_session** session) {
    return Create(config, tuning, session, true);
}

int sonvel_close_session(sonvel_session* session) {
    return Guarded([&] {
        SonvelCloseSession(Session(session));
        return SONVEL_OK;
    });
}

int sonvel_describe_session(sonvel_session* session, sonvel_session_info* info) {
    return Guarded([&] {
        // The snapshot is taken before info is tested, so an invalid session is reported ahead of
        // a null output pointer.
        const SessionInfo s = SonvelDescribeSession(Session(session));
        if (info == nullptr) RaiseNull();
        *info = sonvel_session_info{};
        info->sample_rate = s.format.nSamplesPerSec;
        info->channels = s.format.nChannels;
        info->bits = s.format.wBitsPerSample;
        info->bytes_per_second = s.format.nAvgBytesPerSec;
        info->block_count = s.blockCount;
        info->block_length = s.blockLength;
        info->pull = s.pull;
        info->active = s.active;
        // Copies the full size of the destination, so the engine's name array must be at least as
        // large as the C struct's; keep the two in step when changing either.
        std::memcpy(info->device_name, s.deviceName, sizeof info->device_name);
        // Ensures termination even if the source fills the whole array, at the cost of its last
        // character.
        info->device_name[sizeof info->device_name - 1] = '\0';
        info->shift_remix = s.shiftRemix;
        info->good_wave_pos = s.goodWavePos;
        info->exact_rate = s.exactRate;
        return SONVEL_OK;
    });
}

int sonvel_open_wave_file(sonvel_session* session, const char* path, sonvel_wave** wave) {
    return Load(session, path, nullptr, WaveFromFile, wave);
}

int sonvel_open_wave_memory(sonvel_session* session, const void* image, size_t size,
                            sonvel_wave** wave) {
    // The size has to fit the signed 32-bit cchBuffer below: 2147483647 is accepted, 2147483648 is
    // refused here, before the cast could change it. This path takes no lock and does not look at
    // the session.
    if (image != nullptr && size > static_cast<size_t>(INT32_MAX)) {
        // Load is not reached on this path, so the output is cleared here to keep the rule that a
        // failed open leaves null.
        if (wave != nullptr) *wave = nullptr;
        return Fail(SONVEL_E_OUT_OF_MEMORY, msg::OutOfMemory);
    }
    // The reader only reads the image; it takes it as a buffer it could grow.
    platform::MMIOINFO memory{};
    memory.fccIOProc = platform::FOURCC_MEM;
    memory.pchBuffer = static_cast<char*>(const_cast<void*>(image));
    memory.cchBuffer = static_cast<std::int32_t>(size);
    // A null image is handed on as a null source, so Load reports it after checking the session;
    // the size is then irrelevant. The MMIOINFO is a local and lives only until Load returns.
    return Load(session, image != nullptr ? &memory : nullptr, nullptr, WaveFromMemory, wave);
}

int sonvel_open_wave_resource(sonvel_session* session, void* module, const char* name,
                              sonvel_wave** wave) {
    return Load(session, name, static_cast<platform::HMODULE>(module), WaveFromResource, wave);
}

// The bytes are copied into a vector, so the caller's buffer is no longer needed after the call. A
// null buffer is accepted with size 0 and gives an empty resource.
int sonvel_add_wave_resource(void* module, const char* name, const void* bytes, size_t size) {
    return Guarded([&] {
        if (name == nullptr || (bytes == nullptr && size > 0)) RaiseNull();
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        platform::AddResource(static_cast<platform::HMODULE>(module), name, "WAVE",
                              std::vector<std::uint8_t>(first, first + size));
        return SONVEL_OK;
    });
}

int sonvel_free_wave(sonvel_session* session, sonvel_wave* wave) {
    return Guarded([&] {
        SonvelFreeWave(Session(session), Wave(wave));
        return SONVEL_OK;
    });
}

int sonvel_describe_wave(sonvel_session* session, const sonvel_wave* wave,
                         sonvel_wave_info* info) {
    return Guarded([&] {
        ValidateSession(Session(session));
        const WaveRecord* w = Wave(wave);
        // The handle goes through IsLiveWave before any field is read, so a freed wave is
        // reported, not dereferenced. A null handle, a dead one and a null info all give the same
        // code.
        if (w == nullptr || !IsLiveWave(w) || info == nullptr) RaiseNull();
        *info = sonvel_wave_info{};
        info->source_rate = w->format.nSamplesPerSec;
        info->source_channels = w->format.nChannels;
        info->source_bits = w->format.wBitsPerSample;
        info->length = w->length;
        std::memcpy(info->name, w->name, sizeof info->name);
        info->name[sizeof info->name - 1] = '\0';
        return SONVEL_OK;
    });
}

int sonvel_activate(sonvel_session* session, int activate) {
    return Guarded([&] {
        // Any non-zero value activates, so 2 acts like 1.
        SonvelActivate(Session(session), activate != 0);
        return SONVEL_OK;
    });
}

int sonvel_open_channel(sonvel_session* session, int32_t channel, int32_t flags) {
    return Guarded([&] {
        SonvelOpenChannel(Session(session), channel, flags);
        return SONVEL_OK;
    });
}

int sonvel_play(sonvel_session* session, sonvel_play_request* request) {
    return Guarded([&] {
        if (request == nullptr) {
            SonvelPlay(nullptr);  // raises the engine's own text
            return SONVEL_OK;
        }
        // The engine works on this copy, not on the caller's request, so a channel it picks
        // reaches the caller only through the write-back below.
        PlayParams params{sizeof(PlayParams),
                          Session(session),
                          request->channel,
                          Wave(request->wave),
                          reinterpret_cast<HWND>(request->notify),
                          request->flags,
                          request->loops};
        // The chosen channel is written back even when the play then fails.
        struct WriteBack {
            sonvel_play_request* request;
            const PlayParams& params;
            // Runs while an exception from SonvelPlay unwinds, too. The guard is declared after
            // params and so destroyed before it, which keeps the reference valid here. Without
            // PlayAnyChannel the request is left alone.
            ~WriteBack() {
                if ((params.flags & PlayAnyChannel) != 0) request->channel = params.channel;
            }
        } writeBack{request, params};
        SonvelPlay(&params);
        return SONVEL_OK;
    });
}

int sonvel_flush_channel(sonvel_session* session, int32_t channel, uint32_t flags) {
    return Guarded([&] {
        SonvelFlushChannel(Session(session), channel, flags);
        return SONVEL_OK;
    });
}

int sonvel_close_channel(sonvel_session* session, int32_t channel, uint32_t flags) {
    return Guarded([&] {
        SonvelCloseChannel(Session(session), channel, flags);
        return SONVEL_OK;
    });
}

// The gains go through unchanged and unchecked, as do the balance, master gain and fade values in
// the calls below; limits on them belong to the engine, whose raised text becomes the code.
int sonvel_set_channel_gains(sonvel_session* session, int32_t channel, float left, float right,
                             uint32_t flags) {
    return Guarded([&] {
        SonvelSetChannelGains(Session(session), channel, left, right, flags);
        return SONVEL_OK;
    });
}

int sonvel_set_channel_balance(sonvel_session* session, int32_t channel, float balance,
                               uint32_t flags) {
    return Guarded([&] {
        SonvelSetChannelBalance(Session(session), channel, balance, flags);
        return SONVEL_OK;
    });
}

int sonvel_set_master_gain(sonvel_session* session, float gain, uint32_t flags) {
    return Guarded([&] {
        SonvelSetMasterGain(Session(session), gain, flags);
        return SONVEL_OK;
    });
}

int sonvel_fade_channel(sonvel_session* session, int32_t channel, float left, float right,
                        uint32_t milliseconds, uint32_t flags) {
    return Guarded([&] {
        SonvelFadeChannel(Session(session), channel, left, right, milliseconds, flags);
        return SONVEL_OK;
    });
}

int sonvel_pause_channel(sonvel_session* session, int32_t channel, uint32_t flags) {
    return Guarded([&] {
        SonvelPauseChannel(Session(session), channel, flags);
        return SONVEL_OK;
    });
}

int sonvel_resume_channel(sonvel_session* session, int32_t channel, uint32_t flags) {
    return Guarded([&] {
        SonvelResumeChannel(Session(session), channel, flags);
        return SONVEL_OK;
    });
}

// Returns 1 when a notice was taken, 0 when none was waiting, and otherwise an error code, so a
// caller must not treat every non-zero result as a notice.
int sonvel_take_notice(sonvel_session* session, sonvel_notice* notice) {
    // Without the pull lock: the notice queue has its own.
    try {
        if (notice == nullptr) {
            // A bad session raises here first; only with a valid one does the null output get
            // reported.
            ValidateSession(Session(session));
            RaiseNull();
        }
        SonvelNotice taken{};
        // With nothing waiting, the caller's notice stays unwritten. The engine fills a local
        // first because its wave pointer must be turned into a C handle.
        if (!SonvelTakeNotice(Session(session), &taken)) return 0;
        *notice = sonvel_notice{taken.channel, Handle(taken.wave), taken.value};
        return 1;
    } catch (const ESonvelError& error) {
        return Fail(CodeOf(error.what()), error.what());
    } catch (...) {
        return Fail(SONVEL_E_OUT_OF_MEMORY, msg::OutOfMemory);
    }
}

#ifdef _WIN32
// On Windows the queue is waited on through an event handle, so there is no descriptor to give and
// -1 says so; the other branch also returns -1 when getting its descriptor fails.
int sonvel_queue_fd(void) { return -1; }

void* sonvel_queue_event(void) {
    try {
        return platform::MessageQueueEvent();
    } catch (...) {
        return nullptr;
    }
}
#else
int sonvel_queue_fd(void) {
    try {
        return platform::MessageQueueFd();
    } catch (...) {
        return -1;
    }
}
#endif

// On success the result is the number from DispatchPendingMessages, not SONVEL_OK. The whole
// dispatch runs with the pull lock held.
int sonvel_dispatch(void) {
    return Guarded([] { return platform::DispatchPendingMessages(); });
}

// Takes no pull lock, so a thread sleeping here does not hold up calls on other threads. A failure
// gives 0, the same as no message, and leaves the last error text alone.
int sonvel_wait(int timeout_ms) {
    try {
        return platform::WaitMessage(timeout_ms) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int sonvel_play_position(sonvel_session* session, int64_t* position) {
    return Position(session, position, SonvelPlayPosition);
}

int sonvel_pull(sonvel_session* session, void* buffer, size_t bytes, size_t* played) {
    return Guarded([&] {
        // Cleared before the engine call, so a failed pull reports 0 bytes and not an old count.
        // The pointer is optional and may be null.
        if (played != nullptr) *played = 0;
        const std::size_t got = SonvelPull(Session(session), buffer, bytes);
        if (played != nullptr) *played = got;
        return SONVEL_OK;
    });
}

int sonvel_mix_position(sonvel_session* session, int64_t* position) {
    return Position(session, position, SonvelMixPosition);
}

int sonvel_queued_end(sonvel_session* session, int64_t* position) {
    return Position(session, position, SonvelQueuedEnd);
}

int sonvel_play_speed(sonvel_session* session, uint32_t source_rate, double* speed) {
    return Guarded([&] {
        const double found = SonvelPlaySpeed(Session(session), source_rate);
        // Tested after the query, so session errors come first, in the same order as in Position.
        if (speed == nullptr) RaiseNull();
        *speed = found;
        return SONVEL_OK;
    });
}

// Returns the full path length without the terminator, even when the copy was cut. A caller can
// pass null with size 0 to learn the length, then call again with length + 1 bytes.
int sonvel_ini_path(char* buffer, size_t size) {
    return Guarded([&] {
        if (buffer == nullptr && size > 0) RaiseNull();
        const std::string path = SonvelIniPath();
        // The length is returned as an int, so a longer path is refused; Guarded turns the
        // exception into SONVEL_E_OUT_OF_MEMORY.
        if (path.size() > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
        if (size > 0) {
            // One byte is kept for the terminator: a 20-character path in an 8-byte buffer stores
            // 7 characters and a zero, and the call returns 20. The size test above keeps size - 1
            // from wrapping around at 0.
            const std::size_t kept = std::min(path.size(), size - 1);
            std::memcpy(buffer, path.data(), kept);
            buffer[kept] = '\0';
        }
        return static_cast<int>(path.size());
    });
}

const char* sonvel_decoder_reason(void) { return SonvelDecoderReason(); }

}  // extern "C"
