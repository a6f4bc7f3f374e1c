"""The Python module and its render example (against sonvel-play, SONVEL_PLAY): the
module PYTHONPATH names (an install's, which loads the library it was installed with),
else the tree's (which loads SONVEL_LIBRARY)."""

import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
if not os.environ.get("PYTHONPATH"):
    sys.path.insert(0, os.path.join(HERE, ".."))
import sonvel  # noqa: E402


def wav(samples, rate=11025, channels=1):
    """An 8-bit PCM WAV file image holding `samples` (bytes)."""
    data = bytes(samples)
    pad = b"\0" if len(data) & 1 else b""
    return (b"RIFF" + struct.pack("<I", 36 + len(data) + len(pad)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels, channels, 8) +
            b"data" + struct.pack("<I", len(data)) + data + pad)


def ramp(length, first=0):
    return bytes((first + k) % 256 for k in range(length))


class PullSessionTest(unittest.TestCase):
    def test_plays_pulls_and_notices(self):
        with sonvel.Session(pull=True, stereo=True, rate=22) as session:
            info = session.info()
            self.assertEqual((info["sample_rate"], info["channels"], info["pull"]),
                             (22050, 2, True))
            short = session.open_wave_bytes(wav(ramp(300), 22050, 2))
            long_ = session.open_wave_bytes(wav([100] * 5000, 22050, 2))
            self.assertEqual(short.length, 300)
            session.activate()
            session.open_channels(sonvel.OPEN_ALL)
            session.play(0, long_, sonvel.PLAY_DEFERRED, notify_queue=True, value=1)
            self.assertEqual(session.play(1, short, notify_queue=True, value=2), 1)
            # Channels 0 and 1 are busy: the first open empty one is chosen. Deferred,
            # this one is never placed, so it never reports.
            self.assertEqual(session.play(6, short, sonvel.PLAY_ANY_CHANNEL | sonvel.PLAY_DEFERRED,
                                          notify_queue=True, value=3), 2)
            self.assertEqual(len(session.pull(200)), 200)
            self.assertEqual(session.notices(), [])
            self.assertEqual(session.play_position(), 200)
            session.pull(3000)
            heard = session.notices()
            self.assertEqual([(n.channel, n.wave, n.value) for n in heard], [(1, short, 2)])
            buffer = bytearray(10000)
            self.assertLess(session.pull_into(buffer), len(buffer))  # the stream ran out
            self.assertEqual(buffer[-1], 128)
            self.assertEqual([n.value for n in session.notices()], [1])

    def test_the_same_bytes_as_the_device_would_get_whatever_the_pull_size(self):
        def render(piece):
            with sonvel.Session(pull=True) as session:
                wave = session.open_wave_bytes(wav(ramp(3000, 5)))
                session.activate()
                session.open_channels(sonvel.OPEN_ONE, 3)
                session.play(3, wave, loops=2)
                return b"".join(session.pull(piece) for _ in range(12012 // piece))
        whole = render(12012)
        self.assertEqual(whole[:9000], ramp(3000, 5) * 3)
        for piece in (7, 1001, 4004):
            self.assertEqual(render(piece), whole, piece)

    def test_a_thread_pulls_while_this_one_plays(self):
        with sonvel.Session(pull=True) as session:
            wave = session.open_wave_bytes(wav([150] * 700))
            session.activate()
            session.open_channels(sonvel.OPEN_ALL)
            stop = threading.Event()

            def audio():
                while not stop.is_set():
                    session.pull(256)

            thread = threading.Thread(target=audio)
            thread.start()
            heard = 0
            try:
                for i in range(20):
                    session.play(i % 8, wave, notify_queue=True, value=i)
                while heard < 20:
                    sonvel.wait(5000)
                    heard += len(session.notices())
            finally:
                stop.set()
                thread.join()
            self.assertEqual(heard, 20)


class QueryTest(unittest.TestCase):
    def test_positions_speed_and_description(self):
        with sonvel.Session(pull=True, rate=11, blocks=2, block_bytes=1000) as session:
            info = session.info()
            self.assertEqual((info["shift_remix"], info["good_wave_pos"], info["exact_rate"]),
                             (False, False, False))
            wave = session.open_wave_bytes(wav([150] * 3000))
            session.activate()
            session.open_channels(sonvel.OPEN_ALL)
            self.assertEqual(session.queued_end(), 0)
            session.play(0, wave)
            session.pull(500)
            self.assertEqual((session.play_position(), session.mix_position(),
                              session.queued_end()), (500, 2000, 3000))
            session.play(1, wave, loops=sonvel.LOOP_FOREVER)
            self.assertEqual(session.queued_end(), sonvel.NEVER_POS)
            self.assertEqual(session.play_speed(22050), 1.0)
            self.assertAlmostEqual(session.play_speed(8000), 1.378, places=3)

    def test_ini_path_and_decoder_reason(self):
        self.assertEqual(sonvel.ini_path(), os.environ.get("SONVEL_INI", sonvel.ini_path()))
        with sonvel.Session(pull=True) as session:
            with self.assertRaises(sonvel.SonvelError):
                session.open_wave_bytes(b"x" * 40)
            self.assertNotEqual(sonvel.decoder_reason(), "")
            session.open_wave_bytes(wav([150] * 10))
            self.assertEqual(sonvel.decoder_reason(), "")


class ErrorTest(unittest.TestCase):
    def test_failures_carry_their_code_and_text(self):
        with sonvel.Session(pull=True) as session:
            with self.assertRaises(sonvel.SonvelError) as caught:
                session.open_wave("/no/such/file.wav")
            self.assertEqual(caught.exception.code, -14)
            self.assertEqual(str(caught.exception), "Failed to open wave file /no/such/file.wav")
            with self.assertRaises(sonvel.SonvelError) as caught:
                sonvel.Session(pull=True)
            self.assertEqual((caught.exception.code, str(caught.exception)),
                             (-4, "Session already initialized"))
            with self.assertRaises(sonvel.SonvelError) as caught:
                session.play(0, None)
            self.assertEqual(caught.exception.code, -35)
            with self.assertRaises(sonvel.SonvelError) as caught:
                session.set_master_gain(2.0)
            self.assertEqual((caught.exception.code, str(caught.exception)),
                             (-42, "Invalid gain"))
            with self.assertRaises(sonvel.SonvelError) as caught:
                session.open_wave_bytes(b"not a wave file at all, no")
            self.assertEqual((caught.exception.code, str(caught.exception)),
                             (-15, "This is not a WAVE file"))


@unittest.skipUnless(os.environ.get("SONVEL_PLAY"), "SONVEL_PLAY names sonvel-play")
class RenderExampleTest(unittest.TestCase):
    def test_render_writes_sonvel_plays_bytes(self):
        with tempfile.TemporaryDirectory() as work:
            inputs = []
            for i, (length, rate, channels) in enumerate([(5001, 11025, 1), (7000, 22050, 2),
                                                           (333, 8000, 1)]):
                path = os.path.join(work, "in%d.wav" % i)
                with open(path, "wb") as f:
                    f.write(wav(ramp(length, 40 * i), rate, channels))
                inputs.append(path)
            ours, theirs = os.path.join(work, "py.wav"), os.path.join(work, "cxx.wav")
            subprocess.run([sys.executable, os.path.join(HERE, "..", "examples", "render.py"),
                            ours] + inputs, check=True)
            subprocess.run([os.environ["SONVEL_PLAY"], "-q", "-o", theirs] + inputs, check=True)
            with open(ours, "rb") as a, open(theirs, "rb") as b:
                self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
