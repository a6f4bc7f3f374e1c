/* sonvel_c_sdl_callback: a program that owns its audio output. It opens an SDL audio
 * device of its own, pulls the mixer in SDL's audio callback, plays every file named on
 * the command line together (at most eight) to its end, and exits on the last
 * end-of-play notice, waiting for notices in poll() on the queue's descriptor.
 *
 *   sonvel_c_sdl_callback FILE.wav...
 *
 * Every sonvel_* call takes the mixer's pull lock, so the callback (on SDL's audio
 * thread) and this thread's calls never run at once; nothing else is needed. */
#include <errno.h>
#include <poll.h>
#include <stdio.h>

#include <SDL.h>

#include "sonvel/sonvel_c.h"

static void SDLCALL pull(void* session, Uint8* stream, int length) {
    /* On failure the buffer is silence and the text waits on this thread. */
    sonvel_pull((sonvel_session*)session, stream, (size_t)length, NULL);
}

static int fail(const char* what) {
    fprintf(stderr, "sonvel_c_sdl_callback: %s%s%s\n", what, *what ? ": " : "",
            sonvel_last_error());
    return 1;
}

int main(int argc, char** argv) {
    sonvel_session* session = NULL;
    sonvel_wave* waves[SONVEL_CHANNELS];
    sonvel_session_info info;
    const sonvel_config config = {SONVEL_CONFIG_STEREO, 2, 0};
    SDL_AudioSpec want, have;
    SDL_AudioDeviceID device = 0;
    int count = argc - 1;
    int playing = 0;
    int status = 0;
    int i;

    if (count < 1 || count > SONVEL_CHANNELS) {
        fprintf(stderr, "usage: sonvel_c_sdl_callback FILE.wav... (at most %d)\n",
                SONVEL_CHANNELS);
        return 2;
    }
    if (sonvel_pull_init(&config, NULL, &session) != 0) return fail("");
    sonvel_describe_session(session, &info);
    for (i = 0; i < count; ++i) {
        if (sonvel_open_wave_file(session, argv[i + 1], &waves[i]) != 0) {
            status = fail(argv[i + 1]);
            count = i;
            goto close;
        }
    }

    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "sonvel_c_sdl_callback: %s\n", SDL_GetError());
        status = 1;
        goto close;
    }
    SDL_zero(want);
    want.freq = (int)info.sample_rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)info.channels;
    want.samples = 1024;
    want.callback = pull;
    want.userdata = session;
    /* SDL converts whatever the hardware wants; the callback always gets this format. */
    device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (device == 0) {
        fprintf(stderr, "sonvel_c_sdl_callback: %s\n", SDL_GetError());
        status = 1;
        goto quit;
    }

    if (sonvel_activate(session, 1) != 0 ||
        sonvel_open_channel(session, count, SONVEL_OPEN_FIRST) != 0) {
        status = fail("");
        goto quit;
    }
    for (i = 0; i < count; ++i) {
        sonvel_play_request request;
        request.channel = i;
        request.wave = waves[i];
        request.flags = SONVEL_PLAY_NOTIFY_QUEUE | (i + 1 < count ? SONVEL_PLAY_DEFERRED : 0u);
        request.loops = 0;
        request.notify = (uintptr_t)i; /* handed back in the notice */
        if (sonvel_play(session, &request) != 0) {
            status = fail(argv[i + 1]);
            goto quit;
        }
        ++playing;
    }
    SDL_PauseAudioDevice(device, 0);

    while (playing > 0) {
        struct pollfd queue;
        sonvel_notice notice;
        queue.fd = sonvel_queue_fd();
        queue.events = POLLIN;
        queue.revents = 0;
        if (poll(&queue, 1, -1) < 0 && errno != EINTR) {
            perror("sonvel_c_sdl_callback: poll");
            status = 1;
            break;
        }
        while (sonvel_take_notice(session, &notice) == 1) {
            printf("finished on channel %d: %s\n", (int)notice.channel,
                   argv[notice.value + 1]);
            --playing;
        }
    }

quit:
    if (device != 0) SDL_CloseAudioDevice(device);
    SDL_Quit();
close:
    for (i = 0; i < count; ++i) sonvel_free_wave(session, waves[i]);
    if (sonvel_close_session(session) != 0) status = fail("");
    return status;
}
