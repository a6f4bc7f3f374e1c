"""Sonvel for Python: the mixer's C interface (sonvel/sonvel_c.h) through ctypes.

No compiler is needed, only the shared library libsonvel.so. It is the one named by the
SONVEL_LIBRARY environment variable (a path); else, for an installed module, the one it
was installed with; else the one the system's library search finds.

    import sonvel
    with sonvel.Session(pull=True) as session:
        wave = session.open_wave("dig.wav")
        session.activate()
        session.open_channels(sonvel.OPEN_ALL)
        session.play(0, wave, notify_queue=True, value=7)
        pcm = session.pull(4096)          # the next 4096 bytes of the output
        for notice in session.notices():  # plays heard to their end
            print(notice.channel, notice.value)

Every failure raises SonvelError, whose `code` is the header's SONVEL_E_* value and
whose text is the engine's message. Calls may come from any thread (each takes the
engine's pull lock), so `pull` can run in an audio callback of another library.
"""

import ctypes
import ctypes.util
import os
from collections import namedtuple

__all__ = [
    "SonvelError", "Session", "Wave", "Notice", "library", "version",
    "CONFIG_STEREO", "CONFIG_SAMPLE_RATE", "CONFIG_EXACT_RATE", "CONFIG_SIXTEEN_BIT",
    "PLAY_REPLACE", "PLAY_ANY_CHANNEL", "PLAY_AT_ONCE", "PLAY_DEFERRED", "PLAY_NOTIFY_QUEUE",
    "LOOP_FOREVER", "OPEN_ONE", "OPEN_ALL", "OPEN_FIRST", "EVERY_CHANNEL", "KEEP_MIXED",
    "CHANNELS", "NEVER_POS", "ini_path", "decoder_reason",
]

CONFIG_STEREO = 1
CONFIG_SAMPLE_RATE = 2
CONFIG_EXACT_RATE = 4
CONFIG_SIXTEEN_BIT = 8
TUNE_BLOCK_COUNT = 1
TUNE_BLOCK_LENGTH = 2
PLAY_REPLACE = 1
PLAY_ANY_CHANNEL = 2
PLAY_AT_ONCE = 4
PLAY_DEFERRED = 8
PLAY_NOTIFY_QUEUE = 16
LOOP_FOREVER = 0xFFFF
OPEN_ONE = 0
OPEN_ALL = 1
OPEN_FIRST = 2
EVERY_CHANNEL = 1
KEEP_MIXED = 2
GAIN_AT_ONCE = 4
FADE_THEN_FLUSH = 8
CHANNELS = 8
NEVER_POS = 2**63 - 1  # Session.queued_end when a queued play loops forever


class SonvelError(Exception):
    """A failed call: `code` is the SONVEL_E_* value, str() the engine's text."""

    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


Notice = namedtuple("Notice", "channel wave value")


class _Config(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint32), ("channels", ctypes.c_uint16),
                ("sample_rate", ctypes.c_uint16)]


class _Tuning(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint32), ("block_count", ctypes.c_int32),
                ("block_length", ctypes.c_int32)]


class _SessionInfo(ctypes.Structure):
    _fields_ = [("sample_rate", ctypes.c_uint32), ("channels", ctypes.c_uint16),
                ("bits", ctypes.c_uint16), ("bytes_per_second", ctypes.c_uint32),
                ("block_count", ctypes.c_int32), ("block_length", ctypes.c_int32),
                ("pull", ctypes.c_int32), ("active", ctypes.c_int32),
                ("device_name", ctypes.c_char * 32), ("shift_remix", ctypes.c_int32),
                ("good_wave_pos", ctypes.c_int32), ("exact_rate", ctypes.c_int32)]


class _WaveInfo(ctypes.Structure):
    _fields_ = [("source_rate", ctypes.c_uint32), ("source_channels", ctypes.c_uint16),
                ("source_bits", ctypes.c_uint16), ("length", ctypes.c_int32),
                ("name", ctypes.c_char * 16)]


class _PlayRequest(ctypes.Structure):
    _fields_ = [("channel", ctypes.c_int32), ("wave", ctypes.c_void_p),
                ("flags", ctypes.c_uint32), ("loops", ctypes.c_uint16),
                ("notify", ctypes.c_size_t)]


class _Notice(ctypes.Structure):
    _fields_ = [("channel", ctypes.c_int32), ("wave", ctypes.c_void_p),
                ("value", ctypes.c_size_t)]


_P = ctypes.POINTER
_SIGNATURES = {
    "sonvel_last_error": (ctypes.c_char_p, []),
    "sonvel_version": (ctypes.c_char_p, []),
    "sonvel_init": (ctypes.c_int, [_P(_Config), _P(_Tuning), _P(ctypes.c_void_p)]),
    "sonvel_pull_init": (ctypes.c_int, [_P(_Config), _P(_Tuning), _P(ctypes.c_void_p)]),
    "sonvel_close_session": (ctypes.c_int, [ctypes.c_void_p]),
    "sonvel_describe_session": (ctypes.c_int, [ctypes.c_void_p, _P(_SessionInfo)]),
    "sonvel_open_wave_file": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p,
                                             _P(ctypes.c_void_p)]),
    "sonvel_open_wave_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p,
                                               ctypes.c_size_t, _P(ctypes.c_void_p)]),
    "sonvel_free_wave": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p]),
    "sonvel_describe_wave": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, _P(_WaveInfo)]),
    "sonvel_activate": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    "sonvel_open_channel": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32]),
    "sonvel_play": (ctypes.c_int, [ctypes.c_void_p, _P(_PlayRequest)]),
    "sonvel_flush_channel": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]),
    "sonvel_close_channel": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]),
    "sonvel_take_notice": (ctypes.c_int, [ctypes.c_void_p, _P(_Notice)]),
    "sonvel_set_channel_gains": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_float,
                                                ctypes.c_float, ctypes.c_uint32]),
    "sonvel_set_channel_balance": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32,
                                                  ctypes.c_float, ctypes.c_uint32]),
    "sonvel_set_master_gain": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_float, ctypes.c_uint32]),
    "sonvel_fade_channel": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_float,
                                           ctypes.c_float, ctypes.c_uint32, ctypes.c_uint32]),
    "sonvel_pause_channel": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]),
    "sonvel_resume_channel": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]),
    "sonvel_queue_fd": (ctypes.c_int, []),
    "sonvel_dispatch": (ctypes.c_int, []),
    "sonvel_wait": (ctypes.c_int, [ctypes.c_int]),
    "sonvel_play_position": (ctypes.c_int, [ctypes.c_void_p, _P(ctypes.c_int64)]),
    "sonvel_pull": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                   _P(ctypes.c_size_t)]),
    "sonvel_mix_position": (ctypes.c_int, [ctypes.c_void_p, _P(ctypes.c_int64)]),
    "sonvel_queued_end": (ctypes.c_int, [ctypes.c_void_p, _P(ctypes.c_int64)]),
    "sonvel_play_speed": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint32,
                                         _P(ctypes.c_double)]),
    "sonvel_ini_path": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t]),
    "sonvel_decoder_reason": (ctypes.c_char_p, []),
}

_library = None


def _installed_library():
    """The library an install put this module beside (_installed.py says where): its
    path while it is there, else its soname; None for the module in the source tree."""
    try:
        from . import _installed
    except ImportError:
        return None
    here = os.path.dirname(os.path.realpath(__file__))
    path = os.path.normpath(os.path.join(here, _installed.LIBRARY))
    return path if os.path.exists(path) else _installed.SONAME


def library():
    """The loaded libsonvel (loaded on first use)."""
    global _library
    if _library is None:
        path = (os.environ.get("SONVEL_LIBRARY") or _installed_library() or
                ctypes.util.find_library("sonvel"))
        if not path:
            raise OSError("libsonvel not found: set SONVEL_LIBRARY to its path")
        lib = ctypes.CDLL(path)
        for name, (result, arguments) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = result
            function.argtypes = arguments
        _library = lib
    return _library


def _check(code):
    if code < 0:
        raise SonvelError(code, library().sonvel_last_error().decode("utf-8", "replace"))
    return code


def version():
    return library().sonvel_version().decode()


def ini_path():
    """The INI file that creating a session reads now ($SONVEL_INI, else SONVEL.INI in
    the user's configuration folder); it need not exist."""
    length = _check(library().sonvel_ini_path(None, 0))
    buffer = ctypes.create_string_buffer(length + 1)
    _check(library().sonvel_ini_path(buffer, len(buffer)))
    return os.fsdecode(buffer.value)


def decoder_reason():
    """After a failed load: libsndfile's own reason for not reading the source ("" when
    the load failed before reaching it)."""
    return library().sonvel_decoder_reason().decode("utf-8", "replace")


def queue_fd():
    """The calling thread's queue descriptor: poll it, then dispatch() and notices()."""
    return library().sonvel_queue_fd()


def dispatch():
    """Delivers the calling thread's waiting messages (a device session's pump)."""
    return _check(library().sonvel_dispatch())


def wait(timeout_ms=-1):
    """Waits for the calling thread's queue; True when something waits."""
    return library().sonvel_wait(timeout_ms) == 1


class Wave:
    """A loaded wave; freed by Session.free_wave or when its session closes."""

    def __init__(self, session, handle):
        self.session = session
        self.handle = handle

    def info(self):
        info = _WaveInfo()
        _check(library().sonvel_describe_wave(self.session.handle, self.handle,
                                              ctypes.byref(info)))
        return {"source_rate": info.source_rate, "source_channels": info.source_channels,
                "source_bits": info.source_bits, "length": info.length,
                "name": info.name.decode("utf-8", "replace")}

    @property
    def length(self):
        """Bytes of samples in the session's format."""
        return self.info()["length"]


class Session:
    """A mixing session: on the sound device, or with pull=True pulled by the caller.

    stereo, rate (11, 22 or 44), exact_rate, bits (8 or 16), blocks and block_bytes are
    the session's configuration and tuning; left out, SONVEL.INI decides."""

    def __init__(self, pull=False, stereo=False, rate=None, exact_rate=False, bits=None,
                 blocks=None, block_bytes=None):
        config = _Config(0, 1, 0)
        if stereo:
            config.flags |= CONFIG_STEREO
            config.channels = 2
        if rate is not None:
            config.flags |= CONFIG_SAMPLE_RATE
            config.sample_rate = rate
        if exact_rate:
            config.flags |= CONFIG_EXACT_RATE
        if bits == 16:
            config.flags |= CONFIG_SIXTEEN_BIT
        tuning = _Tuning(0, 0, 0)
        if blocks is not None:
            tuning.flags |= TUNE_BLOCK_COUNT
            tuning.block_count = blocks
        if block_bytes is not None:
            tuning.flags |= TUNE_BLOCK_LENGTH
            tuning.block_length = block_bytes
        handle = ctypes.c_void_p()
        init = library().sonvel_pull_init if pull else library().sonvel_init
        _check(init(ctypes.byref(config), ctypes.byref(tuning), ctypes.byref(handle)))
        self.handle = handle.value
        self._waves = {}
        self._buffer = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Frees every wave still loaded and closes the session."""
        if self.handle is None:
            return
        for wave in list(self._waves.values()):
            self.free_wave(wave)
        handle, self.handle = self.handle, None
        _check(library().sonvel_close_session(handle))

    def info(self):
        info = _SessionInfo()
        _check(library().sonvel_describe_session(self.handle, ctypes.byref(info)))
        return {"sample_rate": info.sample_rate, "channels": info.channels, "bits": info.bits,
                "bytes_per_second": info.bytes_per_second, "block_count": info.block_count,
                "block_length": info.block_length, "pull": bool(info.pull),
                "active": bool(info.active),
                "device_name": info.device_name.decode("utf-8", "replace"),
                "shift_remix": bool(info.shift_remix), "good_wave_pos": bool(info.good_wave_pos),
                "exact_rate": bool(info.exact_rate)}

    def _keep(self, handle):
        wave = Wave(self, handle.value)
        self._waves[wave.handle] = wave
        return wave

    def open_wave(self, path):
        """Loads a WAV file, converted to the session's format."""
        handle = ctypes.c_void_p()
        _check(library().sonvel_open_wave_file(self.handle, os.fsencode(path),
                                               ctypes.byref(handle)))
        return self._keep(handle)

    def open_wave_bytes(self, image):
        """Loads a whole WAV file held in `image` (bytes)."""
        handle = ctypes.c_void_p()
        _check(library().sonvel_open_wave_memory(self.handle, bytes(image), len(image),
                                                 ctypes.byref(handle)))
        return self._keep(handle)

    def free_wave(self, wave):
        _check(library().sonvel_free_wave(self.handle, wave.handle))
        self._waves.pop(wave.handle, None)

    def activate(self, on=True):
        _check(library().sonvel_activate(self.handle, 1 if on else 0))

    def open_channels(self, how=OPEN_ALL, channel=0):
        """OPEN_ONE `channel`, OPEN_ALL, or OPEN_FIRST `channel` channels."""
        _check(library().sonvel_open_channel(self.handle, channel, how))

    def play(self, channel, wave, flags=0, loops=0, notify_queue=False, value=0):
        """Queues `wave`; returns the channel it went to (PLAY_ANY_CHANNEL chooses).
        With notify_queue, a Notice carrying `value` follows once it has been heard."""
        if notify_queue:
            flags |= PLAY_NOTIFY_QUEUE
        request = _PlayRequest(channel, wave.handle if wave is not None else None, flags,
                               loops, value)
        _check(library().sonvel_play(self.handle, ctypes.byref(request)))
        return request.channel

    def flush(self, channel=0, flags=0):
        _check(library().sonvel_flush_channel(self.handle, channel, flags))

    def close_channel(self, channel=0, flags=0):
        _check(library().sonvel_close_channel(self.handle, channel, flags))

    def set_gains(self, channel, left, right, flags=0):
        _check(library().sonvel_set_channel_gains(self.handle, channel, left, right, flags))

    def set_balance(self, channel, balance, flags=0):
        _check(library().sonvel_set_channel_balance(self.handle, channel, balance, flags))

    def set_master_gain(self, gain, flags=0):
        _check(library().sonvel_set_master_gain(self.handle, gain, flags))

    def fade(self, channel, left, right, milliseconds, flags=0):
        _check(library().sonvel_fade_channel(self.handle, channel, left, right, milliseconds,
                                             flags))

    def pause(self, channel, flags=0):
        _check(library().sonvel_pause_channel(self.handle, channel, flags))

    def resume(self, channel, flags=0):
        _check(library().sonvel_resume_channel(self.handle, channel, flags))

    def notices(self):
        """Every notice waiting now, oldest first."""
        taken = []
        notice = _Notice()
        while _check(library().sonvel_take_notice(self.handle, ctypes.byref(notice))) == 1:
            taken.append(Notice(notice.channel, self._waves.get(notice.wave, notice.wave),
                                notice.value))
        return taken

    def _position(self, query):
        position = ctypes.c_int64()
        _check(query(self.handle, ctypes.byref(position)))
        return position.value

    def play_position(self):
        """The byte of the output stream heard now (a pull session: the bytes pulled)."""
        return self._position(library().sonvel_play_position)

    def mix_position(self):
        """Where the mixed output ends, ahead of the play position by what the device holds."""
        return self._position(library().sonvel_mix_position)

    def queued_end(self):
        """Where the last queued play ends (NEVER_POS: one loops forever); with nothing
        queued, the play position."""
        return self._position(library().sonvel_queued_end)

    def play_speed(self, source_rate):
        """How fast a wave recorded at `source_rate` Hz plays here, pitch included."""
        speed = ctypes.c_double()
        _check(library().sonvel_play_speed(self.handle, source_rate, ctypes.byref(speed)))
        return speed.value

    def pull_into(self, buffer):
        """Mixes the next len(buffer) bytes into a writable buffer (bytearray,
        memoryview, ctypes array); returns how many came from the stream."""
        view = memoryview(buffer).cast("B")
        array = (ctypes.c_char * len(view)).from_buffer(view)
        played = ctypes.c_size_t()
        _check(library().sonvel_pull(self.handle, array, len(view), ctypes.byref(played)))
        return played.value

    def pull(self, size):
        """The next `size` bytes of a pull session's output, as bytes: what came from
        the stream, then silence if it ran out (see pull_into for the count)."""
        buffer = bytearray(size)
        self.pull_into(buffer)
        return bytes(buffer)
