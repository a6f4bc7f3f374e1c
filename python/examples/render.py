#!/usr/bin/env python3
"""render.py OUT.wav IN.wav...: mixes WAV files together into one WAV file with a pull
session, no sound device needed: the same bytes as `sonvel-play -o OUT.wav IN.wav...`.

Each file plays once on a channel of its own (at most eight), all from the same sample;
the output is 8-bit PCM in the session's format and ends where the longest file ends."""

import os
import struct
import sys

try:
    import sonvel
except ImportError:  # run from the source tree
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import sonvel


def wav_header(channels, rate, data):
    return (b"RIFF" + struct.pack("<I", 36 + data + (data & 1)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels, channels, 8) +
            b"data" + struct.pack("<I", data))


def main(argv):
    if len(argv) < 3 or len(argv) - 2 > sonvel.CHANNELS:
        print("usage: render.py OUT.wav IN.wav... (at most 8 inputs)", file=sys.stderr)
        return 2
    out_path, inputs = argv[1], argv[2:]
    try:
        with sonvel.Session(pull=True) as session:
            waves = [session.open_wave(path) for path in inputs]
            # Every play starts at 0, so the longest one ends the render.
            total = max(wave.length for wave in waves)
            session.activate()
            session.open_channels(sonvel.OPEN_FIRST, len(waves))
            # Every request but the last waits, so the last places them all on one sample.
            for channel, wave in enumerate(waves):
                last = channel + 1 == len(waves)
                session.play(channel, wave, 0 if last else sonvel.PLAY_DEFERRED)
            info = session.info()
            chunk = bytearray(1 << 16)
            with open(out_path, "wb") as out:
                out.write(wav_header(info["channels"], info["sample_rate"], total))
                written = 0
                while written < total:
                    want = min(len(chunk), total - written)
                    view = memoryview(chunk)[:want]
                    played = session.pull_into(view)
                    out.write(view[:played])
                    written += played
                    if played < want:
                        break
                if total & 1:
                    out.write(b"\0")
            if written < total:
                print("render.py: the render is incomplete", file=sys.stderr)
                return 1
    except sonvel.SonvelError as error:
        print("render.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
