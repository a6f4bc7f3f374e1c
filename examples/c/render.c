/* sonvel_c_render: mixes WAV files together into one WAV file, through the C interface
 * and a pull session, with no sound device: the same bytes as
 * `sonvel-play -o OUT.wav IN.wav...`.
 *
 *   sonvel_c_render OUT.wav IN.wav...
 *
 * Each file plays once on a channel of its own (at most eight), all starting on the
 * same sample; the output is 8-bit PCM in the session's format (SONVEL.INI decides the
 * rate) and ends where the longest file ends. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sonvel/sonvel_c.h"

static void put16(unsigned char* at, uint32_t value) {
    at[0] = (unsigned char)(value & 0xFF);
    at[1] = (unsigned char)((value >> 8) & 0xFF);
}

static void put32(unsigned char* at, uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

/* A RIFF WAVE header for `data` bytes of 8-bit PCM. */
static void wav_header(unsigned char header[44], uint16_t channels, uint32_t rate, uint32_t data) {
    memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + data + (data & 1));
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, channels);
    put32(header + 24, rate);
    put32(header + 28, rate * channels);
    put16(header + 32, channels);
    put16(header + 34, 8);
    memcpy(header + 36, "data", 4);
    put32(header + 40, data);
}

static int fail(const char* what) {
    fprintf(stderr, "sonvel_c_render: %s%s%s\n", what, *what ? ": " : "", sonvel_last_error());
    return 1;
}

int main(int argc, char** argv) {
    sonvel_session* session = NULL;
    sonvel_wave* waves[SONVEL_CHANNELS];
    sonvel_session_info info;
    const sonvel_config config = {0, 1, 0}; /* what sonvel-play asks for by default */
    unsigned char header[44];
    static unsigned char chunk[1 << 16];
    int count = argc - 2;
    int i;
    int status = 0;
    int32_t total = 0;
    int32_t written = 0;
    FILE* out;

    if (argc < 3 || count > SONVEL_CHANNELS) {
        fprintf(stderr, "usage: sonvel_c_render OUT.wav IN.wav... (at most %d inputs)\n",
                SONVEL_CHANNELS);
        return 2;
    }
    if (sonvel_pull_init(&config, NULL, &session) != 0) return fail("");
    if (sonvel_describe_session(session, &info) != 0) return fail("");

    for (i = 0; i < count; ++i) {
        sonvel_wave_info wave_info;
        if (sonvel_open_wave_file(session, argv[i + 2], &waves[i]) != 0 ||
            sonvel_describe_wave(session, waves[i], &wave_info) != 0) {
            status = fail(argv[i + 2]);
            count = i;
            goto close;
        }
        /* Every play starts at 0, so the longest one ends the render. */
        if (wave_info.length > total) total = wave_info.length;
    }

    if (sonvel_activate(session, 1) != 0 ||
        sonvel_open_channel(session, count, SONVEL_OPEN_FIRST) != 0) {
        status = fail("");
        goto close;
    }
    /* Every request but the last waits, so the last places them all on one sample. */
    for (i = 0; i < count; ++i) {
        sonvel_play_request request;
        request.channel = i;
        request.wave = waves[i];
        request.flags = i + 1 < count ? SONVEL_PLAY_DEFERRED : 0u;
        request.loops = 0;
        request.notify = 0;
        if (sonvel_play(session, &request) != 0) {
            status = fail(argv[i + 2]);
            goto close;
        }
    }

    out = fopen(argv[1], "wb");
    if (out == NULL) {
        perror(argv[1]);
        status = 1;
        goto close;
    }
    wav_header(header, info.channels, info.sample_rate, (uint32_t)total);
    fwrite(header, 1, sizeof header, out);
    while (written < total) {
        size_t want = sizeof chunk;
        size_t played = 0;
        if ((size_t)(total - written) < want) want = (size_t)(total - written);
        if (sonvel_pull(session, chunk, want, &played) != 0) {
            status = fail("");
            break;
        }
        fwrite(chunk, 1, played, out);
        written += (int32_t)played;
        if (played < want) break;
    }
    if (total & 1) fputc(0, out);
    if (fclose(out) != 0 || written < total) {
        fprintf(stderr, "sonvel_c_render: %s: the render is incomplete\n", argv[1]);
        status = 1;
    }

close:
    for (i = 0; i < count; ++i) sonvel_free_wave(session, waves[i]);
    if (sonvel_close_session(session) != 0) status = fail("");
    return status;
}
