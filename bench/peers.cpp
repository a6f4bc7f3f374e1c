/*
 * Runs SDL's mixing code directly, with no audio thread setting the pace. For SDL_mixer, the
 * SDL_OpenAudioDevice defined at the end stands in front of SDL's own and records the callback,
 * its user data and the device id in globals while Mix_OpenAudio runs. Start then pauses the
 * device and sets the sounds looping, and Mix calls the recorded callback. The globals hold one
 * device, so one peer can be in use at a time.
 */
#include "bench/peers.h"

#include <SDL.h>

#ifdef SONVEL_BENCH_SDL_MIXER
#include <SDL_mixer.h>
#include <dlfcn.h>
#endif

namespace bench_peers {

// SDL adds the input to what `out` already holds and clips the sum, so `out` must start as silence
// (0x80) or an earlier mix.
void MixU8(std::uint8_t* out, const std::uint8_t* input, std::size_t length) {
    SDL_MixAudioFormat(out, input, AUDIO_U8, static_cast<Uint32>(length), SDL_MIX_MAXVOLUME);
}

#ifdef SONVEL_BENCH_SDL_MIXER
namespace {

// SDL_mixer hands its mixing callback only to SDL: this binary's own definition of the
// open call sees it on the way and passes the call on to SDL's.
SDL_AudioCallback g_callback = nullptr;
void* g_userdata = nullptr;
SDL_AudioDeviceID g_device = 0;

class SdlMixerPeer final : public SdlMixer {
public:
    explicit SdlMixerPeer(const std::vector<std::vector<std::uint8_t>>& sounds) : sounds_(sounds) {}
    ~SdlMixerPeer() override {
        // Channels stop before their chunks are freed, and the chunks go before the mixer closes.
        // The sample bytes belong to `sounds_`, which outlives this body.
        Mix_HaltChannel(-1);
        for (Mix_Chunk* chunk : chunks_) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool Start(int blockBytes, std::string& why, double volume, int bits) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        // Cleared so that a callback left by an earlier peer cannot pass for this one's.
        g_callback = nullptr;
        // SDL_mixer counts its buffer in frames: 4096 bytes of 16-bit stereo, 4 bytes a frame, are
        // 1024.
        const int frameBytes = 2 * bits / 8;
        if (Mix_OpenAudio(44100, bits == 16 ? AUDIO_S16SYS : AUDIO_U8, 2,
                          blockBytes / frameBytes) != 0) {
            why = std::string("SDL_mixer does not open: ") + Mix_GetError();
            return false;
        }
        opened_ = true;
        if (g_callback == nullptr) {
            why = "SDL_mixer's mixing callback was not seen";
            return false;
        }
        // Paused so that SDL's thread does not run the callback alongside Mix.
        SDL_PauseAudioDevice(g_device, 1);
        Mix_AllocateChannels(static_cast<int>(sounds_.size()));
        for (std::size_t i = 0; i < sounds_.size(); ++i) {
            // Mix_QuickLoad_RAW keeps a pointer to the samples, hence the copy in `sounds_`.
            chunks_.push_back(
                Mix_QuickLoad_RAW(sounds_[i].data(), static_cast<Uint32>(sounds_[i].size())));
            Mix_Volume(static_cast<int>(i), static_cast<int>(volume * MIX_MAX_VOLUME + 0.5));
            Mix_PlayChannel(static_cast<int>(i), chunks_.back(), -1);
        }
        return true;
    }
    void Mix(std::uint8_t* out, int length) override { g_callback(g_userdata, out, length); }

private:
    std::vector<std::vector<std::uint8_t>> sounds_;
    std::vector<Mix_Chunk*> chunks_;
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<SdlMixer> SdlMixer::Open(const std::vector<std::vector<std::uint8_t>>& sounds,
                                         int blockBytes, std::string& why, double volume,
                                         int bits) {
    auto peer = std::make_unique<SdlMixerPeer>(sounds);
    // On failure the peer's destructor undoes whatever Start had opened.
    if (!peer->Start(blockBytes, why, volume, bits)) return nullptr;
    return peer;
}
#else
std::unique_ptr<SdlMixer> SdlMixer::Open(const std::vector<std::vector<std::uint8_t>>&, int,
                                         std::string& why, double, int) {
    why = "built without SDL_mixer (install libsdl2-mixer-dev)";
    return nullptr;
}
#endif

}  // namespace bench_peers

#ifdef SONVEL_BENCH_SDL_MIXER
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowedChanges) {
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    // RTLD_NEXT finds the next definition after this one, SDL's; a plain call by name would
    // recurse.
    static const auto sdlOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    const SDL_AudioDeviceID id = sdlOpen(device, iscapture, desired, obtained, allowedChanges);
    if (id != 0 && desired != nullptr) {
        bench_peers::g_callback = desired->callback;
        bench_peers::g_userdata = desired->userdata;
        bench_peers::g_device = id;
    }
    return id;
}
#endif
