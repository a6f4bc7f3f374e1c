/* Sonvel's C interface: every public operation of the mixer, for C programs and for
 * bindings of other languages (Python's ctypes, Rust, Go, C#).
 *
 * The same engine as sonvel/sonvel.h, behind opaque handles. Every call returns 0 (or,
 * where it says so, a count or 1) on success and a negative SONVEL_E_* code on failure;
 * each code stands for one of the engine's message texts (listed below, and stable from
 * one version to the next), and sonvel_last_error() gives the full text of the calling
 * thread's last failure, numbers and names included. No exception crosses this
 * interface. State changed before a failed check stays changed, as in C++.
 *
 * Threads. One thread owns a session: it creates it and makes the calls on it. A pull
 * session (sonvel_pull_init) may be pulled from any other thread, an audio callback's
 * among them: every call here takes the engine's pull lock, so pulls and the owning
 * thread's requests never run at once (the audio thread waits at most for one request).
 * sonvel_take_notice, sonvel_last_error and sonvel_version may be called from any thread.
 * A session with a device is fed by its owning thread's queue: call sonvel_dispatch()
 * whenever sonvel_queue_fd() is readable, or at least once per block.
 */
#ifndef SONVEL_SONVEL_C_H
#define SONVEL_SONVEL_C_H

#include <stddef.h>
#include <stdint.h>

#include "sonvel/platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A mixing session; one exists at a time. */
typedef struct sonvel_session sonvel_session;
/* A loaded wave, owned by the caller until sonvel_free_wave. */
typedef struct sonvel_wave sonvel_wave;

/* Failure codes, one per message text of the engine. A text with a number or a name
 * in it ("Failed to open wave file <name>") has one code for every number and name. */
enum {
    SONVEL_OK = 0,
    /* "Unable to allocate memory for waveform data.  Try making more memory available
     * by closing other applications." */
    SONVEL_E_OUT_OF_MEMORY = -1,
    SONVEL_E_MODULE_FILE_NAME = -2,     /* "GetModuleFileName error #N" */
    SONVEL_E_REGISTER_CLASS = -3,       /* "Error registering class #N" */
    SONVEL_E_ALREADY_INITIALIZED = -4,  /* "Session already initialized" */
    SONVEL_E_NO_DEVICES = -5,           /* "No wave output devices available" */
    /* "<device> is a syncronous (blocking) wave output device.  This will not permit
     * audio to play while other applications are running" */
    SONVEL_E_SYNC_DEVICE = -6,
    SONVEL_E_NOT_COMPATIBLE = -7,   /* "<device> is not compatible with the realtime sonveler" */
    SONVEL_E_INVALID_SESSION = -8,  /* "Invalid Session handle" */
    SONVEL_E_CANT_PLAY_FORMAT = -9, /* "The waveform device can´t play this format" */
    SONVEL_E_OPEN_RESOURCE = -10,   /* "Failed to open "WAVE" resource <name>" */
    SONVEL_E_LOCK_RESOURCE = -11,   /* "Failed to lock "WAVE" resource" */
    /* "Failed to open resource, mmioOpen error= N.#13May need to make sure resource is
     * marked read-write" */
    SONVEL_E_OPEN_RESOURCE_MMIO = -12,
    /* "Failed to open memory file, mmioOpen error=N.#13May need to make sure memory is
     * read-write" */
    SONVEL_E_OPEN_MEMORY_MMIO = -13,
    SONVEL_E_OPEN_WAVE_FILE = -14,        /* "Failed to open wave file <name>" */
    SONVEL_E_NOT_WAVE = -15,              /* "This is not a WAVE file" */
    SONVEL_E_CORRUPTED = -16,             /* "WAVE file is corrupted" */
    SONVEL_E_READ_FORMAT = -17,           /* "Failed to read format chunk" */
    SONVEL_E_NOT_PCM = -18,               /* "The file is not a PCM file" */
    SONVEL_E_NO_DATA_CHUNK = -19,         /* "WAVE file has no data chunk" */
    SONVEL_E_EMPTY_DATA = -20,            /* "The data chunk has no data" */
    SONVEL_E_READ_DATA = -21,             /* "Failed to read data chunk" */
    SONVEL_E_CONVERT_FAILED = -22,        /* "Failed to convert wave format" */
    SONVEL_E_FORMAT_NOT_SUPPORTED = -23,  /* "File format not supported" */
    SONVEL_E_WRITE_BLOCK = -24,           /* "Failed to write block to device" */
    SONVEL_E_DEVICE_TAKEN = -25,          /* "Resource is already allocated to a process" */
    SONVEL_E_CREATE_WINDOW = -26,         /* "Failed to create callback window" */
    SONVEL_E_OPEN_DEVICE = -27,           /* "Failed to open waveform output device #N" */
    SONVEL_E_PREPARE_HEADER = -28,        /* "Unable to prepare wave header #N" */
    SONVEL_E_INVALID_FLAGS = -29,         /* "Invalid Flags" */
    SONVEL_E_INVALID_CHANNEL = -30,       /* "Invalid channel number" */
    SONVEL_E_INVALID_CHANNEL_COUNT = -31, /* "Invalid number of channels" */
    SONVEL_E_CHANNEL_ALREADY_OPEN = -32,  /* "The channel has already been opened" */
    SONVEL_E_INVALID_FLAG = -33,          /* "Invalid flag" */
    SONVEL_E_NIL_PARAMS = -34,            /* "nil parameters pointer passed to SonvelPlay" */
    SONVEL_E_NIL_WAVE = -35,              /* "nil wave pointer passed to SonvelPlay!" */
    /* "Wave device not allocated, call SonvelActivate(hMixSession,TRUE)" */
    SONVEL_E_NOT_ACTIVATED = -36,
    /* "You must open a channel before you can play a wave" */
    SONVEL_E_NO_CHANNEL_OPEN = -37,
    SONVEL_E_CHANNEL_NOT_OPEN = -38, /* "The specified channel was not open" */
    SONVEL_E_NO_ENTRY = -39,         /* "Not enough memory" (every play entry in use) */
    /* "The given pointer was not valid": also a null handle or out-pointer here */
    SONVEL_E_INVALID_POINTER = -40,
    SONVEL_E_NOT_PULL_SESSION = -41, /* "Not a pull session" */
    SONVEL_E_INVALID_GAIN = -42,     /* "Invalid gain" (outside 0..1, or not a number) */
    SONVEL_E_INVALID_BALANCE = -43,  /* "Invalid balance" (outside -1..1) */
    /* "Exact-rate conversion is not available in this build (no libsoxr)" */
    SONVEL_E_EXACT_RATE_UNAVAILABLE = -44,
    /* Anything else (the text says what); never expected. */
    SONVEL_E_UNKNOWN = -100
};

/* sonvel_config.flags */
#define SONVEL_CONFIG_STEREO 1u      /* stereo, with channels >= 2, where the output has it */
#define SONVEL_CONFIG_SAMPLE_RATE 2u /* take sample_rate instead of the INI's SamplesPerSec */
#define SONVEL_CONFIG_EXACT_RATE 4u  /* convert every source rate exactly */
#define SONVEL_CONFIG_SIXTEEN_BIT 8u /* 16-bit signed output instead of 8-bit unsigned */

/* The session's wishes; a null config asks for nothing (mono, the INI's rate). */
typedef struct sonvel_config {
    uint32_t flags;
    uint16_t channels;    /* 2 with SONVEL_CONFIG_STEREO */
    uint16_t sample_rate; /* with SONVEL_CONFIG_SAMPLE_RATE: 11, 22 or 44 (kHz codes) */
} sonvel_config;

/* sonvel_tuning.flags */
#define SONVEL_TUNE_BLOCK_COUNT 1u  /* take block_count */
#define SONVEL_TUNE_BLOCK_LENGTH 2u /* take block_length */

/* Tuning in place of the INI file's WaveBlocks and WaveBlockLen, through the same
 * limits (2..6 blocks, 512..4096 bytes); null takes both from the file. */
typedef struct sonvel_tuning {
    uint32_t flags;
    int32_t block_count;
    int32_t block_length;
} sonvel_tuning;

/* What a session is. */
typedef struct sonvel_session_info {
    uint32_t sample_rate;       /* samples per second: 11025, 22050 or 44100 */
    uint16_t channels;          /* 1 or 2 */
    uint16_t bits;              /* bits per sample */
    uint32_t bytes_per_second;  /* of the output stream */
    int32_t block_count;        /* blocks in the ring */
    int32_t block_length;       /* bytes per block */
    int32_t pull;               /* 1 for a pull session */
    int32_t active;             /* 1 while activated */
    char device_name[32];       /* the output's name, also its INI section */
    int32_t shift_remix;        /* 1: a play that must start in mixed output starts after
                                 * it (Remix=2); 0: the mixed output is mixed again */
    int32_t good_wave_pos;      /* 1: re-mixes and plays at once start by the device's
                                 * count; 0: by the system clock (GoodWavePos) */
    int32_t exact_rate;         /* 1: loads convert every rate exactly */
} sonvel_session_info;

/* What a wave is. */
typedef struct sonvel_wave_info {
    uint32_t source_rate;     /* the source's samples per second */
    uint16_t source_channels; /* the source's channels */
    uint16_t source_bits;     /* the source's bits per sample */
    int32_t length;           /* bytes of samples in the session's format */
    char name[16];            /* the file or resource name as given, cut to 15 bytes */
} sonvel_wave_info;

/* Play flags (bits). */
#define SONVEL_PLAY_REPLACE 1u      /* drop the channel's queue first */
#define SONVEL_PLAY_ANY_CHANNEL 2u  /* choose the channel; written back into the request */
#define SONVEL_PLAY_AT_ONCE 4u      /* start at the play position (re-mix) */
#define SONVEL_PLAY_DEFERRED 8u     /* only queue it: the next request places it */
#define SONVEL_PLAY_NOTIFY_QUEUE 16u /* the end-of-play notice goes to the notice queue */
/* loops value of a play that never ends */
#define SONVEL_LOOP_FOREVER 0xFFFFu

/* Channel opening (values). */
#define SONVEL_OPEN_ONE 0   /* channel `channel` (0..7) */
#define SONVEL_OPEN_ALL 1   /* all eight */
#define SONVEL_OPEN_FIRST 2 /* channels 0 .. `channel` - 1 (`channel` 1..8) */

/* Flush and close flags (bits). */
#define SONVEL_EVERY_CHANNEL 1u /* every open channel; `channel` is ignored */
#define SONVEL_KEEP_MIXED 2u    /* let output already mixed play out */

/* Gain, fade, pause and resume flags (bits), beside SONVEL_EVERY_CHANNEL and
 * SONVEL_KEEP_MIXED. */
#define SONVEL_GAIN_AT_ONCE 4u    /* apply to output already mixed too (re-mix) */
#define SONVEL_FADE_THEN_FLUSH 8u /* flush the channel once the fade has been heard */

/* Channels 0..7. */
#define SONVEL_CHANNELS 8
/* Untaken notices a session's queue holds; newer ones are lost beyond it. */
#define SONVEL_NOTICE_CAPACITY 256

/* A play request. */
typedef struct sonvel_play_request {
    int32_t channel;   /* 0..7; with SONVEL_PLAY_ANY_CHANNEL the chosen one comes back */
    sonvel_wave* wave; /* from sonvel_open_wave_* of the same session */
    uint32_t flags;    /* SONVEL_PLAY_* */
    uint16_t loops;    /* 0 once, n: n + 1 times, SONVEL_LOOP_FOREVER */
    /* With SONVEL_PLAY_NOTIFY_QUEUE: any value of yours, handed back in the notice.
     * Otherwise a window handle of the platform layer that gets the end-of-play
     * message, or 0 for none. */
    uintptr_t notify;
} sonvel_play_request;

/* An end-of-play notice: queued once the play has been heard to its end; never for a
 * play flushed, replaced, freed or whose channel was closed. The wave may have been
 * freed since: compare it, do not use it. */
typedef struct sonvel_notice {
    int32_t channel;
    sonvel_wave* wave;
    uintptr_t value; /* the request's notify */
} sonvel_notice;

/* --- Errors and version --- */

/* The text of the calling thread's last failure; "" before any. Valid until the
 * thread's next failing call. */
SONVEL_API const char* sonvel_last_error(void);
/* The library's version, "major.minor.patch". */
SONVEL_API const char* sonvel_version(void);

/* --- Sessions --- */

/* Creates the session on the sound device that SONVEL.INI names, tuned by it; the
 * session holds no device yet and every channel is closed. config and tuning may be
 * null. Fails with SONVEL_E_ALREADY_INITIALIZED, _MODULE_FILE_NAME, _REGISTER_CLASS,
 * _NO_DEVICES, _OUT_OF_MEMORY, _SYNC_DEVICE, _NOT_COMPATIBLE, _INVALID_POINTER (a
 * null `session`). */
SONVEL_API int sonvel_init(const sonvel_config* config, const sonvel_tuning* tuning,
                           sonvel_session** session);
/* Creates a pull session: no device, tuned by the INI section "Default Output"; its
 * output is what sonvel_pull returns, and its clock the bytes pulled. Needs no sound
 * system. Fails as sonvel_init, except that no device is looked for. */
SONVEL_API int sonvel_pull_init(const sonvel_config* config, const sonvel_tuning* tuning,
                                sonvel_session** session);
/* Gives the device back, closes every channel (their plays end without notices),
 * drops waiting notices and frees the session. Free its waves first. Fails with
 * SONVEL_E_INVALID_SESSION. */
SONVEL_API int sonvel_close_session(sonvel_session* session);
/* Fills `info`. Fails with SONVEL_E_INVALID_SESSION, _INVALID_POINTER. */
SONVEL_API int sonvel_describe_session(sonvel_session* session, sonvel_session_info* info);

/* --- Waves --- */

/* Load one PCM RIFF WAVE (8-bit unsigned or 16-bit signed, mono or stereo, 1000 Hz
 * and up) and convert it once to the session's format. Fail with
 * SONVEL_E_INVALID_SESSION, _INVALID_POINTER (a null source or `wave`),
 * _CANT_PLAY_FORMAT, _OUT_OF_MEMORY, then by source _OPEN_WAVE_FILE (file),
 * _OPEN_RESOURCE, _LOCK_RESOURCE, _OPEN_RESOURCE_MMIO (resource), _OPEN_MEMORY_MMIO
 * (memory), then _NOT_WAVE, _CORRUPTED, _READ_FORMAT, _NOT_PCM, _NO_DATA_CHUNK,
 * _EMPTY_DATA, _READ_DATA, _FORMAT_NOT_SUPPORTED, _CONVERT_FAILED. A failed load
 * leaves nothing allocated. */
SONVEL_API int sonvel_open_wave_file(sonvel_session* session, const char* path,
                                     sonvel_wave** wave);
/* `image` is a whole RIFF file in memory, read during the call only. */
SONVEL_API int sonvel_open_wave_memory(sonvel_session* session, const void* image, size_t size,
                                       sonvel_wave** wave);
/* A "WAVE" resource of `module` (null: the program's own table), by name or by
 * SONVEL_RESOURCE_ID(n). */
SONVEL_API int sonvel_open_wave_resource(sonvel_session* session, void* module,
                                         const char* name, sonvel_wave** wave);
#define SONVEL_RESOURCE_ID(n) ((const char*)(uintptr_t)(uint16_t)(n))
/* Adds a copy of `bytes` to `module` (null: the program's own table) as a "WAVE"
 * resource named `name` or SONVEL_RESOURCE_ID(n). Fails with SONVEL_E_INVALID_POINTER,
 * _OUT_OF_MEMORY. */
SONVEL_API int sonvel_add_wave_resource(void* module, const char* name, const void* bytes,
                                        size_t size);
/* Drops every play and waiting request of the wave, without notices, and frees it;
 * output already mixed still plays. Fails with SONVEL_E_INVALID_SESSION,
 * _INVALID_POINTER (null, freed, or not a wave). */
SONVEL_API int sonvel_free_wave(sonvel_session* session, sonvel_wave* wave);
/* Fills `info`. Fails with SONVEL_E_INVALID_POINTER (null, freed, or not a wave). */
SONVEL_API int sonvel_describe_wave(sonvel_session* session, const sonvel_wave* wave,
                                    sonvel_wave_info* info);

/* --- Activation, channels, plays --- */

/* activate 1: takes the device (a pull session: makes it pull-able), resumes the stream
 * where it stopped and mixes what is queued. activate 0: notes the play position,
 * drops what the device holds and gives it back; plays stay queued. Fails with
 * SONVEL_E_INVALID_SESSION, _DEVICE_TAKEN, _CREATE_WINDOW, _OPEN_DEVICE,
 * _OUT_OF_MEMORY, _PREPARE_HEADER, _WRITE_BLOCK. */
SONVEL_API int sonvel_activate(sonvel_session* session, int activate);
/* SONVEL_OPEN_ONE, _ALL or _FIRST. Fails with SONVEL_E_INVALID_SESSION, _INVALID_FLAGS
 * (above 2), _INVALID_FLAG (negative), _INVALID_CHANNEL, _INVALID_CHANNEL_COUNT,
 * _CHANNEL_ALREADY_OPEN. */
SONVEL_API int sonvel_open_channel(sonvel_session* session, int32_t channel, int32_t flags);
/* Queues request->wave on a channel; see sonvel.h (SonvelPlay) for placing and
 * re-mixing. Fails with SONVEL_E_NIL_PARAMS (null request), _INVALID_SESSION,
 * _NIL_WAVE, _NOT_ACTIVATED, _NO_CHANNEL_OPEN, _INVALID_CHANNEL, _CHANNEL_NOT_OPEN,
 * _NO_ENTRY, _WRITE_BLOCK. */
SONVEL_API int sonvel_play(sonvel_session* session, sonvel_play_request* request);
/* Drops the channel's plays (SONVEL_EVERY_CHANNEL: every channel's) without notices;
 * unless SONVEL_KEEP_MIXED, an active session re-mixes from the play position. Fails
 * with SONVEL_E_INVALID_SESSION, _INVALID_CHANNEL, _CHANNEL_NOT_OPEN, _WRITE_BLOCK. */
SONVEL_API int sonvel_flush_channel(sonvel_session* session, int32_t channel, uint32_t flags);
/* Flushes keeping the mixed output, closes the channel and drops its waiting
 * requests. Fails as sonvel_flush_channel. */
SONVEL_API int sonvel_close_channel(sonvel_session* session, int32_t channel, uint32_t flags);

/* --- Gains, fades, pauses: see sonvel.h (SonvelSetChannelGains and after) --- */

/* Linear gains 0..1 of a channel's left and right side (SONVEL_EVERY_CHANNEL: every
 * open channel's), from the next mixed output (SONVEL_GAIN_AT_ONCE: from the play
 * position). Fails with SONVEL_E_INVALID_SESSION, _INVALID_CHANNEL, _CHANNEL_NOT_OPEN,
 * _INVALID_GAIN, _WRITE_BLOCK. */
SONVEL_API int sonvel_set_channel_gains(sonvel_session* session, int32_t channel, float left,
                                        float right, uint32_t flags);
/* Both gains from a balance -1 (left only) .. 1 (right only). Fails as
 * sonvel_set_channel_gains, with SONVEL_E_INVALID_BALANCE for _INVALID_GAIN. */
SONVEL_API int sonvel_set_channel_balance(sonvel_session* session, int32_t channel,
                                          float balance, uint32_t flags);
/* The master gain 0..1, scaling every channel. Fails with SONVEL_E_INVALID_SESSION,
 * _INVALID_GAIN, _WRITE_BLOCK. */
SONVEL_API int sonvel_set_master_gain(sonvel_session* session, float gain, uint32_t flags);
/* Moves a channel's gains to `left` and `right` over `milliseconds`; with
 * SONVEL_FADE_THEN_FLUSH its plays are dropped once the fade's end has been heard.
 * Fails as sonvel_set_channel_gains. */
SONVEL_API int sonvel_fade_channel(sonvel_session* session, int32_t channel, float left,
                                   float right, uint32_t milliseconds, uint32_t flags);
/* Pauses a channel from the play position (SONVEL_KEEP_MIXED: from the mixed output's
 * end); resuming goes on where it stopped. Fail with SONVEL_E_INVALID_SESSION,
 * _INVALID_CHANNEL, _CHANNEL_NOT_OPEN, _WRITE_BLOCK. */
SONVEL_API int sonvel_pause_channel(sonvel_session* session, int32_t channel, uint32_t flags);
SONVEL_API int sonvel_resume_channel(sonvel_session* session, int32_t channel, uint32_t flags);

/* --- Notices, the clock, the pull --- */

/* Takes the oldest notice: 1 when one was taken, 0 when none waits. Fails with
 * SONVEL_E_INVALID_SESSION, _INVALID_POINTER. */
SONVEL_API int sonvel_take_notice(sonvel_session* session, sonvel_notice* notice);
/* The calling thread's queue descriptor: readable while the device's block-done
 * notices wait for sonvel_dispatch, and while notices of the session's queue wait (for
 * the thread that made its first SONVEL_PLAY_NOTIFY_QUEUE request). Never read or
 * close it. -1 if it cannot be made. */
SONVEL_API int sonvel_queue_fd(void);
#ifdef _WIN32
/* Windows has no such descriptor (sonvel_queue_fd() gives -1): this event (a HANDLE) is
 * signalled exactly while messages wait; wait for it, then call sonvel_dispatch(). */
SONVEL_API void* sonvel_queue_event(void);
#endif
/* Delivers what waits in the calling thread's queue: the device's block-done notices
 * (the pump) and window messages. Returns how many were delivered. */
SONVEL_API int sonvel_dispatch(void);
/* Waits up to `timeout_ms` (negative: no limit) for the calling thread's queue;
 * returns 1 when something waits, 0 on timeout. */
SONVEL_API int sonvel_wait(int timeout_ms);
/* The play position: the byte of the output stream heard now by the device's own count
 * (a pull session: the bytes pulled), whatever GoodWavePos says; plays end and their
 * notices come by it. An inactive session gives where it stopped, where its next
 * activation resumes. Fails with SONVEL_E_INVALID_SESSION, _INVALID_POINTER. */
SONVEL_API int sonvel_play_position(sonvel_session* session, int64_t* position);
/* Mixes the next `bytes` bytes of a pull session's output into `buffer`, exactly the
 * bytes a device would have been given, and does the pump's work (refills, retires,
 * notices). Where nothing is left to play, and while not active, the rest is
 * silence. `played` (may be null) gets the bytes that came from the stream. Safe from
 * an audio callback; allocates nothing. Fails with SONVEL_E_INVALID_SESSION,
 * _NOT_PULL_SESSION, _INVALID_POINTER (a null buffer). */
SONVEL_API int sonvel_pull(sonvel_session* session, void* buffer, size_t bytes, size_t* played);

/* --- Queries: see sonvel.h (SonvelDescribeSession and after) --- */

/* sonvel_queued_end's "never": a queued play loops forever. */
#define SONVEL_NEVER_POS INT64_MAX

/* Where the mixed output ends: the stream position of the next byte the engine will mix,
 * ahead of the play position by what the device holds. A gain or fade without
 * SONVEL_GAIN_AT_ONCE begins there. Fails with SONVEL_E_INVALID_SESSION,
 * _INVALID_POINTER. */
SONVEL_API int sonvel_mix_position(sonvel_session* session, int64_t* position);
/* Where the last play queued on an open channel ends: the play position that must be
 * reached for every queued play to have been heard; SONVEL_NEVER_POS when one never
 * ends; with nothing queued, the play position. Deferred requests do not count. Fails
 * as sonvel_mix_position. */
SONVEL_API int sonvel_queued_end(sonvel_session* session, int64_t* position);
/* How fast a wave recorded at `source_rate` Hz plays in the session, pitch included: 1
 * when the session converts rates exactly or the rate is a whole multiple or fraction of
 * the output rate, else the whole-ratio conversion's speed (48000 Hz at 44100 Hz:
 * 0.919). A rate loads refuse gives 1. Fails with SONVEL_E_INVALID_SESSION,
 * _INVALID_POINTER. */
SONVEL_API int sonvel_play_speed(sonvel_session* session, uint32_t source_rate, double* speed);
/* The INI file that creating a session reads now ($SONVEL_INI, else SONVEL.INI in the
 * user's configuration folder); it need not exist. Written into `buffer` as snprintf
 * writes (at most size - 1 bytes, then a 0, when size > 0); returns the path's whole
 * length in bytes, so a null buffer of size 0 asks for the length alone. Fails with
 * SONVEL_E_INVALID_POINTER (a null buffer of size > 0), _OUT_OF_MEMORY. */
SONVEL_API int sonvel_ini_path(char* buffer, size_t size);
/* After a failed sonvel_open_wave_*: libsndfile's own reason for not reading the
 * source, beside the failure's text; "" when the load failed before reaching it. Valid
 * until the next load. */
SONVEL_API const char* sonvel_decoder_reason(void);

#ifdef __cplusplus
}
#endif

#endif /* SONVEL_SONVEL_C_H */
