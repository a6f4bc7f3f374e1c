#include "player/player.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "player/host.h"
#include "player/input.h"
#include "player/progress.h"
#include "player/wav_output.h"
#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/sonvel.h"

namespace sonvel_play {

std::atomic<int> g_stopSignal{0};

namespace {

using sonvel::StreamPos;

constexpr int kWaitMs = 100;
// After the last byte went to the device, what is still in the audio system's own
// buffers plays out before the device is let go.
constexpr auto kDrain = std::chrono::milliseconds(100);
constexpr double kLongestSeconds = 1e9;
// Bytes a render pulls at a time.
constexpr StreamPos kRenderChunk = 1 << 16;

bool StopRequested() { return g_stopSignal.load() != 0; }

class Messages {
public:
    explicit Messages(Verbosity verbosity) : verbosity_(verbosity) {}
    void Error(const std::string& text) const {
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    }
    void Warning(const std::string& text) const {
        if (verbosity_ != Verbosity::Quiet) Error(text);
    }
    void Info(const std::string& label, const std::string& text) const {
        if (verbosity_ == Verbosity::Verbose)
            std::fprintf(stderr, "%-10s %s\n", label.c_str(), text.c_str());
    }

private:
    Verbosity verbosity_;
};

// Whether the render's output is one of the inputs, by whatever name: opening it for
// writing would destroy the input before it is read.
bool OutputIsAnInput(const Options& o) {
    if (!o.output || *o.output == "-") return false;
    return std::any_of(o.files.begin(), o.files.end(), [&o](const std::string& file) {
        return host::SameFile(file.c_str(), o.output->c_str());
    });
}

std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value < 0.1 ? "%.2g %%" : "%.1f %%", value);
    return text;
}

std::string Seconds(StreamPos bytes, std::uint32_t bytesPerSecond) {
    return ClockText(static_cast<double>(bytes) / bytesPerSecond);
}

struct LoadedWave {
    std::string file;
    sonvel::WaveRecord* wave;
};

class PlayerRun {
public:
    explicit PlayerRun(const Options& options) : o_(options), say_(options.verbosity) {}
    PlayerRun(const PlayerRun&) = delete;
    PlayerRun& operator=(const PlayerRun&) = delete;

    int Go();
    // Frees the waves and the session (which lets the device go); false when the
    // engine raised while doing so.
    bool Close();

private:
    void CreateSession();
    void DescribeSession() const;
    void NoteClamping() const;
    sonvel::WaveRecord* Load(const std::string& path);
    bool LoadFiles();
    void WarnAboutRates() const;
    StreamPos PlaceAll();
    int Play(StreamPos total);
    int Render(StreamPos total);
    void SetGains();
    StreamPos PlannedEnd() const;
    StreamPos Limited(StreamPos end) const;
    void StartFadeOutIfDue(StreamPos total, StreamPos lookahead);
    int StatusAfterRun() const;
    int WriteFailed(WavOutput& out, const std::string& error) const;

    const Options& o_;
    Messages say_;
    bool rendering_ = false;
    sonvel::HMixSession session_ = nullptr;
    sonvel::SessionInfo info_{};
    std::vector<LoadedWave> waves_;
    bool loadFailed_ = false;
    double left_ = 1;
    double right_ = 1;
    bool fadingOut_ = false;
};

void PlayerRun::CreateSession() {
    sonvel::SessionConfig config{sizeof(sonvel::SessionConfig), 0, 1, 0};
    if (o_.stereo) {
        config.flags |= sonvel::ConfigStereo;
        config.channels = 2;
    }
    if (o_.rateCode != 0) {
        config.flags |= sonvel::ConfigSampleRate;
        config.sampleRate = static_cast<std::uint16_t>(o_.rateCode);
    }
    if (o_.resample) config.flags |= sonvel::ConfigExactRate;
    if (o_.bits == 16) config.flags |= sonvel::ConfigSixteenBit;

    sonvel::SessionTuning tuning{0, 0, 0};
    if (o_.blocks) {
        tuning.flags |= sonvel::TuneBlockCount;
        tuning.blockCount = *o_.blocks;
    }
    if (o_.blockBytes) {
        tuning.flags |= sonvel::TuneBlockLength;
        tuning.blockLength = *o_.blockBytes;
    }

    // A render pulls the session's output itself; a pull session is tuned by the
    // default output's INI section, as the default output is.
    session_ = rendering_ ? sonvel::SonvelPullInit(&config, &tuning)
                          : sonvel::SonvelTunedInit(&config, &tuning);
    info_ = sonvel::SonvelDescribeSession(session_);
}

void PlayerRun::NoteClamping() const {
    if (o_.blocks && *o_.blocks != info_.blockCount) {
        say_.Warning("--blocks " + std::to_string(*o_.blocks) + " is out of range (2..6); using " +
                     std::to_string(info_.blockCount));
    }
    if (o_.blockBytes && *o_.blockBytes != 0 && *o_.blockBytes != info_.blockLength) {
        say_.Warning("--block-bytes " + std::to_string(*o_.blockBytes) +
                     " is out of range (512..4096); using " + std::to_string(info_.blockLength));
    }
    if (o_.bits == 8 && info_.format.wBitsPerSample != 8) {
        say_.Warning("--bits 8: SONVEL.INI asks for BitsPerSample=16; playing 16-bit");
    }
    if (o_.stereo && info_.format.nChannels != 2) {
        say_.Warning("--stereo: the device has one channel; playing mono");
    }
}

void PlayerRun::DescribeSession() const {
    const std::string ini = sonvel::SonvelIniPath();
    const bool found = host::IsRegularFile(ini.c_str());
    say_.Info("INI file", ini + (found ? "" : " (none found: every value has its default)"));
    say_.Info("device",
              std::string(info_.deviceName) + (rendering_ ? " (virtual, rendering)" : ""));
    const auto& f = info_.format;
    say_.Info("format", std::to_string(f.nSamplesPerSec) + " Hz, " +
                            (f.nChannels == 2 ? "stereo" : "mono") +
                            (f.wBitsPerSample == 16 ? ", 16-bit signed" : ", 8-bit unsigned"));
    const double latencyMs = 1000.0 * info_.blockCount * info_.blockLength / f.nAvgBytesPerSec;
    say_.Info("blocks", std::to_string(info_.blockCount) + " \u00d7 " +
                            std::to_string(info_.blockLength) + " bytes, latency " +
                            std::to_string(std::lround(latencyMs)) + " ms");
    say_.Info("re-mix", info_.shiftRemix != 0
                            ? "shift (a sound that must start at once waits for the mixed output)"
                            : "rewrite (mixed output is mixed again from the play position)");
    say_.Info("clock", info_.goodWavePos == 1 ? "the device's play position" : "the system clock");
    say_.Info("rates", info_.exactRate != 0 ? "converted exactly" : "converted by whole ratios");
}

// Reads the file itself and hands the mixer its image: the reason a file cannot be
// read is then the system's, and standard input loads like any file. Null after the
// message when it does not load.
sonvel::WaveRecord* PlayerRun::Load(const std::string& path) {
    Input input;
    std::string reason;
    if (!ReadInput(path, input, reason)) {
        say_.Error(input.name + ": " + reason);
        return nullptr;
    }
    platform::MMIOINFO image{};
    image.fccIOProc = platform::FOURCC_MEM;
    image.pchBuffer = reinterpret_cast<char*>(input.bytes.data());
    image.cchBuffer = static_cast<std::int32_t>(input.bytes.size());
    try {
        return sonvel::SonvelOpenWave(session_, &image, nullptr, sonvel::WaveFromMemory);
    } catch (const sonvel::ESonvelError& error) {
        // libsndfile's word on a file neither reader took.
        const std::string decoder = sonvel::SonvelDecoderReason();
        say_.Error(input.name + ": " + error.what() + (decoder.empty() ? "" : ": " + decoder));
        return nullptr;
    }
}

bool PlayerRun::LoadFiles() {
    for (const std::string& path : o_.files) {
        if (StopRequested()) return false;
        if (sonvel::WaveRecord* wave = Load(path)) {
            waves_.push_back({InputName(path), wave});
        } else {
            loadFailed_ = true;
        }
    }
    return !waves_.empty() && (!loadFailed_ || o_.keepGoing);
}

void PlayerRun::WarnAboutRates() const {
    const std::uint32_t sessionRate = info_.format.nSamplesPerSec;
    for (const LoadedWave& loaded : waves_) {
        const std::uint32_t rate = loaded.wave->format.nSamplesPerSec;
        const double factor = sonvel::SonvelPlaySpeed(session_, rate);
        if (std::fabs(factor - 1) < 1e-9) continue;
        say_.Warning(loaded.file + ": " + std::to_string(rate) + " Hz is not a whole ratio of " +
                     std::to_string(sessionRate) + " Hz; it plays " +
                     Percent(std::fabs(factor - 1) * 100) + (factor > 1 ? " fast" : " slow") +
                     " (--resample converts it exactly)");
    }
}

// Every request but the last waits in the pending ring, so the last one places them
// all at the same position: the files start on the same sample, or follow each other
// on one channel without a gap. Returns where the last play ends.
StreamPos PlayerRun::PlaceAll() {
    const auto count = static_cast<int>(waves_.size());
    sonvel::SonvelActivate(session_, true);
    sonvel::SonvelOpenChannel(session_, o_.queue ? 1 : count, sonvel::OpenFirstChannels);
    SetGains();
    for (int i = 0; i < count; ++i) {
        // The last request mixes the first blocks: a fade-out that starts within them
        // must be under way before.
        if (i + 1 == count)
            StartFadeOutIfDue(PlannedEnd(),
                              static_cast<StreamPos>(info_.blockCount) * info_.blockLength);
        sonvel::PlayParams params{sizeof(sonvel::PlayParams),
                                  session_,
                                  o_.queue ? 0 : i,
                                  waves_[static_cast<std::size_t>(i)].wave,
                                  nullptr,
                                  i + 1 < count ? sonvel::PlayDeferred : 0u,
                                  o_.loops};
        sonvel::SonvelPlay(&params);
    }
    return sonvel::SonvelQueuedEnd(session_);
}

// Volume and balance together on every channel in use; a fade-in starts with the plays,
// from silence.
void PlayerRun::SetGains() {
    const double volume = o_.volume.value_or(1);
    const double pan = o_.pan.value_or(0);
    left_ = volume * (pan > 0 ? 1 - pan : 1);
    right_ = volume * (pan < 0 ? 1 + pan : 1);
    const auto left = static_cast<float>(left_);
    const auto right = static_cast<float>(right_);
    if (o_.fadeInMs && *o_.fadeInMs > 0) {
        sonvel::SonvelSetChannelGains(session_, 0, 0, 0, sonvel::EveryChannel);
        sonvel::SonvelFadeChannel(session_, 0, left, right,
                                  static_cast<std::uint32_t>(*o_.fadeInMs), sonvel::EveryChannel);
    } else if (o_.volume || o_.pan) {
        sonvel::SonvelSetChannelGains(session_, 0, left, right, sonvel::EveryChannel);
    }
    if (o_.volume || o_.pan || o_.fadeInMs || o_.fadeOutMs) {
        char text[160];
        std::snprintf(text, sizeof text, "left %.3g, right %.3g; fade in %d ms, out %d ms", left_,
                      right_, o_.fadeInMs.value_or(0), o_.fadeOutMs.value_or(0));
        say_.Info("gains", text);
    }
}

// Where the plays will end, from the waves' lengths, before they are placed.
StreamPos PlayerRun::PlannedEnd() const {
    StreamPos end = 0;
    for (const LoadedWave& loaded : waves_) {
        if (o_.loops == kLoopForever) return Limited(sonvel::kNeverPos);
        const StreamPos bytes = static_cast<StreamPos>(o_.loops + 1) * loaded.wave->length;
        end = o_.queue ? end + bytes : std::max(end, bytes);
    }
    return Limited(end);
}

// An end cut to --duration.
StreamPos PlayerRun::Limited(StreamPos end) const {
    if (!o_.duration) return end;
    const auto frames =
        std::llround(std::min(*o_.duration, kLongestSeconds) * info_.format.nSamplesPerSec);
    return std::min<StreamPos>(end, frames * info_.format.nBlockAlign);
}

// A fade begins where the mixed output ends, so the fade-out is started as soon as the
// mixer could pass its start within `lookahead` bytes, and made long enough to end
// exactly at `total`.
void PlayerRun::StartFadeOutIfDue(StreamPos total, StreamPos lookahead) {
    if (fadingOut_ || !o_.fadeOutMs || total == sonvel::kNeverPos) return;
    const auto& f = info_.format;
    const StreamPos frame = f.nBlockAlign;
    const StreamPos fadeBytes =
        static_cast<StreamPos>(*o_.fadeOutMs) * f.nSamplesPerSec / 1000 * frame;
    const StreamPos start = std::max<StreamPos>(0, total - fadeBytes);
    const StreamPos mixed = sonvel::SonvelMixPosition(session_);
    if (mixed + lookahead < start) return;
    fadingOut_ = true;
    if (mixed >= total) return;
    const StreamPos frames = (total - mixed) / frame;
    // Rounded up: the fade reaches silence at the end or just after it.
    const StreamPos ms = (frames * 1000 + f.nSamplesPerSec - 1) / f.nSamplesPerSec;
    sonvel::SonvelFadeChannel(session_, 0, 0, 0, static_cast<std::uint32_t>(ms),
                              sonvel::EveryChannel);
}

int PlayerRun::StatusAfterRun() const {
    if (const int signal = g_stopSignal.load()) return 128 + signal;
    return loadFailed_ ? 1 : 0;
}

// A stop signal ends a write that waits (a reader that stopped reading): that is the
// interruption, not a failure. Otherwise nothing is left that lies about its data.
int PlayerRun::WriteFailed(WavOutput& out, const std::string& error) const {
    if (StopRequested() && !out.IsRegularFile()) {
        out.Drop();
        return StatusAfterRun();
    }
    const std::string fate = out.Abandon();
    say_.Error(*o_.output + ": " + error + (fate.empty() ? "" : "; " + fate));
    return StopRequested() ? StatusAfterRun() : 1;
}

int PlayerRun::Play(StreamPos total) {
    const bool endless = total == sonvel::kNeverPos;
    Progress progress(host::IsTerminal(STDERR_FILENO) && o_.verbosity != Verbosity::Quiet, "playing",
                      info_.format.nAvgBytesPerSec, endless ? -1 : total);
    StreamPos position = 0;
    // The pump may mix every block between two looks, and twice the wait may pass.
    const StreamPos lookahead =
        static_cast<StreamPos>(info_.blockCount) * info_.blockLength +
        static_cast<StreamPos>(info_.format.nAvgBytesPerSec) * 2 * kWaitMs / 1000;
    while (!StopRequested() && (position = sonvel::SonvelPlayPosition(session_)) < total) {
        StartFadeOutIfDue(total, lookahead);
        progress.Update(position);
        platform::WaitMessage(kWaitMs);
        platform::DispatchPendingMessages();
    }
    if (!StopRequested()) {
        std::this_thread::sleep_for(kDrain);
        position = total;
    }
    progress.Finish(position);
    return StatusAfterRun();
}

int PlayerRun::Render(StreamPos total) {
    const auto& format = info_.format;
    WavOutput out(&g_stopSignal);
    std::string error;
    const std::string& path = *o_.output;
    if (!out.Open(path, format.nChannels, format.nSamplesPerSec, format.wBitsPerSample,
                  static_cast<std::uint32_t>(total), error)) {
        return WriteFailed(out, error);
    }
    Progress progress(host::IsTerminal(STDERR_FILENO) && o_.verbosity != Verbosity::Quiet, "rendering",
                      format.nAvgBytesPerSec, total);
    StreamPos written = 0;
    // The stream from position 0 on is the file's data, pulled as fast as it mixes. A
    // fade-out is looked at before each pull, as the mixer may pass its start within the
    // block ring; with one, each pull takes the ring's length, as a device played forward
    // and pumped would, so the fade starts at the same position.
    const StreamPos lookahead = static_cast<StreamPos>(info_.blockCount) * info_.blockLength;
    const StreamPos step = o_.fadeOutMs ? lookahead : kRenderChunk;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(step));
    while (written < total && !StopRequested()) {
        StartFadeOutIfDue(total, lookahead);
        const auto want = static_cast<std::size_t>(std::min<StreamPos>(step, total - written));
        const std::size_t got = sonvel::SonvelPull(session_, chunk.data(), want);
        if (!out.Write(chunk.data(), got, error)) return WriteFailed(out, error);
        written += static_cast<StreamPos>(got);
        if (got < want) break;  // the engine has nothing more to give
        progress.Update(written);
    }
    progress.Finish(written);
    // Stopped: a file is rewound to say what it holds; anything else gets nothing more,
    // since its reader may have stopped reading.
    if (StopRequested() && !out.IsRegularFile()) {
        out.Drop();
        return StatusAfterRun();
    }
    if (!out.Finish(error)) return WriteFailed(out, error);
    if (written < total && !StopRequested()) {
        say_.Error("the mixer stopped after " + Seconds(written, format.nAvgBytesPerSec) + " of " +
                   Seconds(total, format.nAvgBytesPerSec));
        return 1;
    }
    return StatusAfterRun();
}

int PlayerRun::Go() {
    rendering_ = o_.output.has_value();
    if (OutputIsAnInput(o_)) {
        say_.Error(*o_.output + ": is also an input");
        return 2;
    }
    try {
        CreateSession();
        DescribeSession();
        NoteClamping();
        if (!LoadFiles()) return StopRequested() ? StatusAfterRun() : 1;
        WarnAboutRates();
        const StreamPos total = Limited(PlaceAll());
        if (o_.fadeOutMs && total == sonvel::kNeverPos)
            say_.Warning("--fade-out: the plays never end; give --duration SECONDS to fade them");
        if (rendering_ && static_cast<std::uint64_t>(total) > kMaxWavData) {
            say_.Error("the render would take " + Seconds(total, info_.format.nAvgBytesPerSec) +
                       ", more than a WAV file holds; give a shorter --duration");
            return 2;
        }
        return rendering_ ? Render(total) : Play(total);
    } catch (const sonvel::ESonvelError& error) {
        say_.Error(error.what());
        return 1;
    }
}

bool PlayerRun::Close() {
    bool clean = true;
    try {
        for (const LoadedWave& loaded : waves_) sonvel::SonvelFreeWave(session_, loaded.wave);
        waves_.clear();
        if (session_ != nullptr) sonvel::SonvelCloseSession(std::exchange(session_, nullptr));
    } catch (const sonvel::ESonvelError& error) {
        say_.Error(error.what());
        clean = false;
    }
    return clean;
}

}  // namespace

int Run(const Options& options) {
    PlayerRun run(options);
    int status = run.Go();
    if (!run.Close() && status == 0) status = 1;
    return status;
}

}  // namespace sonvel_play
