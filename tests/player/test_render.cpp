// Renders of known inputs: the WAV file's header, and its samples against a mix the
// test works out itself from the documented rules (convert each file at load time,
// then start at 128, add every sounding input's offset from 128, clamp to 0..255).
#include <gtest/gtest.h>

#ifndef _WIN32  // the tests of signals, pipes and terminals are Linux's
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "player_support.h"

namespace sonvel_play::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One WAV file to write. Samples are in the file's own units: 0..255 around a silence of 128 for 8
// bits, -32768..32767 around 0 for 16 bits.
struct Input {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
    std::vector<int> samples;  // interleaved
};

// An 8-bit sawtooth that wraps at 256: multiplier 7 and offset 0 give 0, 7, 14 and so on, with
// sample 37 at 259 - 256 = 3. Different multipliers keep the files distinguishable in a mix.
std::vector<int> Pattern(int count, int multiplier, int offset) {
    std::vector<int> v(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        v[static_cast<std::size_t>(k)] = (k * multiplier + offset) % 256;
    return v;
}

// The right side is the bitwise complement of the left, so it stays in range even at -32768, which
// pairs with 32767. The two sum to -1 in each frame; folded to mono that is -1 in 16 bits and 127
// in 8 bits.
std::vector<int> Stereo16(int frames) {
    std::vector<int> v;
    for (int k = 0; k < frames; ++k) {
        const int left = (k * 517) % 65536 - 32768;
        v.push_back(left);
        v.push_back(-left - 1);
    }
    return v;
}

// Built on first use and kept until the program ends, so references into it stay valid. A has an
// odd length, which makes 8-bit mono renders of it need a pad byte; E and F hold a steady 228, an
// offset of 100, on which a fade is easy to see.
const std::map<std::string, Input>& Inputs() {
    static const std::map<std::string, Input> inputs = {
        {"A", {22050, 1, 8, Pattern(3001, 7, 0)}},
        {"B", {22050, 1, 8, Pattern(5000, 13, 50)}},
        {"C", {11025, 1, 8, Pattern(1000, 29, 3)}},
        {"D", {22050, 2, 16, Stereo16(2000)}},
        {"E", {22050, 1, 8, std::vector<int>(4000, 228)}},
        {"F", {22050, 1, 8, std::vector<int>(12000, 228)}},
    };
    return inputs;
}

// Load-time conversion as documented: width, then channels, then a whole-ratio rate.
Bytes Convert(const Input& in, std::uint32_t rate, int channels) {
    Bytes s;
    // A 16-bit sample keeps only its high byte, moved to unsigned: -32768 becomes 0, 0 becomes 128
    // and 32767 becomes 255.
    for (const int v : in.samples)
        s.push_back(static_cast<std::uint8_t>(in.bits == 16 ? (v >> 8) + 128 : v));
    // Channels are matched after the width and before the rate. The order matters, because each
    // step rounds and the next one works on the rounded values.
    if (in.channels != channels) {
        Bytes c;
        if (channels == 2) {
            for (const auto v : s) c.insert(c.end(), {v, v});
        } else {
            for (std::size_t i = 0; i + 1 < s.size(); i += 2)
                c.push_back(static_cast<std::uint8_t>((s[i] + s[i + 1]) / 2));
        }
        s = c;
    }
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t frames = s.size() / width;
    Bytes r;
    if (in.rate < rate) {
        // Only whole ratios are modelled: 22050 / 11025 gives 2, and each input frame becomes that
        // many output frames.
        const std::uint32_t ratio = rate / in.rate;
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::uint32_t j = 0; j < ratio; ++j) {
                for (std::size_t c = 0; c < width; ++c) {
                    const int now = s[i * width + c];
                    // The step is cut toward zero before it is multiplied. C starts 3, 32, so at
                    // ratio 2 the step is 29 / 2 = 14 and the output is 3, 17, 32. The last frame
                    // has no successor and is held.
                    const int step = i + 1 < frames
                                         ? (s[(i + 1) * width + c] - now) / static_cast<int>(ratio)
                                         : 0;
                    r.push_back(static_cast<std::uint8_t>(now + static_cast<int>(j) * step));
                }
            }
        }
    } else if (in.rate > rate) {
        // Adding half the output rate rounds the ratio to nearest: (22050 + 5512) / 11025 is 2.
        const std::uint32_t ratio = (in.rate + rate / 2) / rate;
        // Input frames that do not fill a whole group are dropped, so the 3001 frames of A become
        // 1500.
        const std::size_t out = frames / ratio;
        for (std::size_t j = 0; j < out; ++j) {
            for (std::size_t c = 0; c < width; ++c) {
                int sum = 0;
                for (std::uint32_t i = 0; i < ratio; ++i)
                    sum += s[(j * ratio + i) * width + c] - 128;
                // The average is taken on offsets from 128 and cut toward it: 0 and 7 give -128 -
                // 121 = -249, half of which is -124, so the result is 4. The last output frame is
                // not averaged but takes the first frame of its group.
                r.push_back(static_cast<std::uint8_t>(
                    j + 1 < out ? 128 + sum / static_cast<int>(ratio) : s[j * ratio * width + c]));
            }
        }
    } else {
        r = s;
    }
    return r;
}

// As long as the longest track; a track that has ended adds nothing, which is silence. No tracks
// give no bytes.
Bytes Mix(const std::vector<Bytes>& tracks) {
    std::size_t length = 0;
    for (const Bytes& t : tracks) length = std::max(length, t.size());
    Bytes out(length);
    for (std::size_t k = 0; k < length; ++k) {
        int sum = 128;
        for (const Bytes& t : tracks) sum += k < t.size() ? t[k] - 128 : 0;
        // Clamped once, after all tracks are in, so the order of tracks cannot matter. Two samples
        // of 228 make 328 and become 255, while clamping between additions could lose part of a
        // later negative offset.
        out[k] = static_cast<std::uint8_t>(std::clamp(sum, 0, 255));
    }
    return out;
}

// Each sample's offset from 128 times its side's gain, rounded to nearest (halves up).
Bytes Scaled(const Bytes& b, int channels, double left, double right) {
    Bytes out;
    for (std::size_t k = 0; k < b.size(); ++k) {
        // Odd positions in stereo are the right side. Mono takes the left gain throughout, so mono
        // cases pass the same value twice.
        const double gain = channels == 2 && k % 2 == 1 ? right : left;
        // Adding 0.5 before floor sends halves upward for negative offsets too: 125 at gain 0.5
        // has an offset of -1.5, which becomes -1 and gives 127.
        out.push_back(static_cast<std::uint8_t>(128 + std::floor((b[k] - 128) * gain + 0.5)));
    }
    return out;
}

// A rise from silence over `frames` output frames: the gain of frame n is n / frames, kept
// to 1/16384.
Bytes FadedIn(const Bytes& b, int channels, int frames) {
    Bytes out;
    for (std::size_t k = 0; k < b.size(); ++k) {
        // Whole division gives both samples of a stereo frame the same n, so the sides rise
        // together.
        const auto n = static_cast<double>(k / static_cast<std::size_t>(channels));
        // Frame 0 is silent and frame `frames` is the first at full gain. Over 1102 frames, frame
        // 551 has 8192 / 16384 = 0.5, so a sample of 228 comes out as 178.
        const double gain = n >= frames ? 1 : std::floor(16384 * n / frames + 0.5) / 16384;
        out.push_back(static_cast<std::uint8_t>(128 + std::floor((b[k] - 128) * gain + 0.5)));
    }
    return out;
}

// Offsets from 128 summed, clamped once: the inputs are already scaled.
Bytes Sum(const std::vector<Bytes>& scaled) { return Mix(scaled); }

// `times` counts plays, not repeats: --loops 2 plays a file three times and is expected as
// Repeat(x, 3).
Bytes Repeat(const Bytes& b, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// `length` must not exceed the size of `b`, or resize would append zeros, which are full negative
// swing and not silence in 8 bits. Four plays of A give 12004 bytes, enough for the 11025 asked
// for.
Bytes Cut(Bytes b, std::size_t length) {
    b.resize(length);
    return b;
}

// A session's converted inputs, by name.
using Converted = std::function<Bytes(const std::string&)>;

// `rate` and `channels` must agree with what `args` ask for, as both the header check and the
// converter handed to `expected` use them. Without --rate the player renders at 11025 Hz.
struct RenderCase {
    const char* what;
    std::vector<std::string> args;  // names of Inputs() are replaced by their files
    std::uint32_t rate;
    std::uint16_t channels;
    std::function<Bytes(const Converted&)> expected;
};

// clang-format off
const RenderCase kRenders[] = {
    {"two files start on the same sample", {"--rate", "22", "A", "B"}, 22050, 1,
     [](const Converted& in) { return Mix({in("A"), in("B")}); }},
    {"the smallest ring gives the same bytes", {"--rate", "22", "--blocks", "2", "--block-bytes", "512", "A", "B"},
     22050, 1, [](const Converted& in) { return Mix({in("A"), in("B")}); }},
    {"the largest ring gives the same bytes", {"--rate", "22", "--blocks", "6", "--block-bytes", "4096", "A", "B"},
     22050, 1, [](const Converted& in) { return Mix({in("A"), in("B")}); }},
    {"a queue follows on without a gap (odd length, padded)", {"--rate", "22", "--queue", "A", "B"}, 22050, 1,
     [](const Converted& in) { return Concat(in("A"), in("B")); }},
    {"loops repeat each file", {"--rate", "22", "--loops", "2", "A", "B"}, 22050, 1,
     [](const Converted& in) { return Mix({Repeat(in("A"), 3), Repeat(in("B"), 3)}); }},
    {"a queue with loops repeats each file in turn", {"--rate", "22", "--queue", "--loops", "1", "A", "B"}, 22050, 1,
     [](const Converted& in) { return Concat(Repeat(in("A"), 2), Repeat(in("B"), 2)); }},
    {"a file at half the rate is stretched", {"--rate", "22", "C"}, 22050, 1,
     [](const Converted& in) { return in("C"); }},
    {"a file at twice the rate is averaged", {"A", "C"}, 11025, 1,
     [](const Converted& in) { return Mix({in("A"), in("C")}); }},
    {"stereo output from mono and 16-bit stereo", {"--rate", "22", "--stereo", "A", "D"}, 22050, 2,
     [](const Converted& in) { return Mix({in("A"), in("D")}); }},
    {"16-bit stereo into mono output", {"--rate", "44", "D"}, 44100, 1,
     [](const Converted& in) { return in("D"); }},
    {"an endless loop ends at --duration", {"--rate", "22", "--loops", "forever", "--duration", "0.5", "A"}, 22050, 1,
     [](const Converted& in) { return Cut(Repeat(in("A"), 4), 11025); }},
    {"--volume scales every file before the sum", {"--rate", "22", "--volume", "0.5", "A", "B"}, 22050, 1,
     [](const Converted& in) { return Sum({Scaled(in("A"), 1, 0.5, 0.5), Scaled(in("B"), 1, 0.5, 0.5)}); }},
    {"--pan left lowers the right side", {"--rate", "22", "--stereo", "--pan", "-0.75", "A", "D"}, 22050, 2,
     [](const Converted& in) { return Sum({Scaled(in("A"), 2, 1, 0.25), Scaled(in("D"), 2, 1, 0.25)}); }},
    {"--pan right with --volume", {"--rate", "22", "--stereo", "--pan", "0.5", "--volume", "0.5", "B"}, 22050, 2,
     [](const Converted& in) { return Scaled(in("B"), 2, 0.25, 0.5); }},
    {"--pan on mono output averages the sides", {"--rate", "22", "--pan", "1", "A"}, 22050, 1,
     [](const Converted& in) { return Scaled(in("A"), 1, 0.5, 0.5); }},
    {"--fade-in rises from silence, sample by sample", {"--rate", "22", "--fade-in", "50", "E"}, 22050, 1,
     [](const Converted& in) { return FadedIn(in("E"), 1, 1102); }},
    {"--fade-in across a stereo queue", {"--rate", "22", "--stereo", "--queue", "--fade-in", "100", "C", "E"}, 22050, 2,
     [](const Converted& in) { return FadedIn(Concat(in("C"), in("E")), 2, 2205); }},
    {"--duration cuts a finite play short", {"--rate", "22", "--stereo", "--duration", "0.1", "B"}, 22050, 2,
     [](const Converted& in) { return Cut(in("B"), 2 * 2205); }},
};
// clang-format on

class RenderTest : public ::testing::Test {
protected:
    // googletest makes a new fixture for each test, so each has its own directory with A.wav to
    // F.wav in it.
    void SetUp() override {
        for (const auto& [name, input] : Inputs()) {
            WriteWav(dir_ / (name + ".wav"), input.rate, input.channels, input.bits, input.samples);
        }
    }

    std::vector<std::string> Args(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        // Any argument equal to an input's name is replaced, wherever it stands, so an option
        // value must not be a bare letter from A to F.
        for (const std::string& a : args)
            out.push_back(Inputs().count(a) ? (dir_ / (a + ".wav")).string() : a);
        return out;
    }

    TempDir dir_;
};

void ExpectHeader(const Wav& w, std::uint32_t rate, std::uint16_t channels,
                  std::uint16_t bits = 8) {
    // Bytes in one frame: 16-bit stereo gives 2 x 16 / 8 = 4.
    const auto frame = static_cast<std::uint32_t>(channels * bits / 8);
    EXPECT_EQ(w.riff, "RIFF");
    EXPECT_EQ(w.wave, "WAVE");
    EXPECT_EQ(w.fmtId, "fmt ");
    EXPECT_EQ(w.fmtSize, 16u);
    EXPECT_EQ(w.tag, 1);
    EXPECT_EQ(w.channels, channels);
    EXPECT_EQ(w.rate, rate);
    EXPECT_EQ(w.bytesPerSec, rate * frame);
    EXPECT_EQ(w.blockAlign, frame);
    EXPECT_EQ(w.bits, bits);
    EXPECT_EQ(w.dataId, "data");
    // RIFF chunks start on even offsets, so odd data is followed by one byte that the data size
    // leaves out but the RIFF size includes. For 3001 bytes of data the RIFF size is 3038 and the
    // file has 3046 bytes.
    const std::uint32_t pad = w.dataSize % 2;
    EXPECT_EQ(w.riffSize, 36 + w.dataSize + pad);
    EXPECT_EQ(w.fileSize, 44 + w.dataSize + pad);
}

TEST_F(RenderTest, KnownInputsGiveTheMixWorkedOutHere) {
    for (const RenderCase& c : kRenders) {
        SCOPED_TRACE(c.what);
        const auto out = dir_ / "out.wav";
        std::vector<std::string> args = Args(c.args);
        args.insert(args.begin(), {"-o", out.string()});
        const Outcome run = RunPlayer(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        const Wav wav = ParseWav(ReadFile(out));
        ExpectHeader(wav, c.rate, c.channels);
        // The converter is bound to this row's rate and channels, so a row's formula needs only
        // the names of its inputs.
        const Bytes expected = c.expected([&](const std::string& name) {
            return Convert(Inputs().at(name), c.rate, c.channels);
        });
        ASSERT_EQ(wav.data.size(), expected.size());
        EXPECT_TRUE(wav.data == expected);
        // Removed between cases, so that a run which writes nothing cannot be judged by the file
        // of the case before it.
        std::filesystem::remove(out);
    }
}

// 16-bit output, worked out the same way in 16 bits: 8-bit samples become (x - 128) x 256,
// stereo to mono averages rounding down, a whole ratio up interpolates with steps cut
// toward zero, and the sum is clamped once to -32768..32767.
std::vector<int> Convert16(const Input& in, std::uint32_t rate, int channels) {
    std::vector<int> s;
    // 8-bit samples are spread over the 16-bit range: 128 becomes 0 and 228 becomes 25600.
    for (const int v : in.samples) s.push_back(in.bits == 8 ? (v - 128) * 256 : v);
    if (in.channels != channels) {
        std::vector<int> c;
        if (channels == 2) {
            for (const int v : s) c.insert(c.end(), {v, v});
        } else {
            // Divided as a double and floored, because integer division would cut toward zero: a
            // sum of -1 must give -1, not 0.
            for (std::size_t i = 0; i + 1 < s.size(); i += 2)
                c.push_back(static_cast<int>(std::floor((s[i] + s[i + 1]) / 2.0)));
        }
        s = c;
    }
    if (in.rate == rate) return s;
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t frames = s.size() / width;
    // Covers equal and lower input rates only. A higher input rate would give a ratio of 0 and an
    // empty result, so the cases below use no file above the output rate.
    const auto ratio = static_cast<int>(rate / in.rate);
    std::vector<int> r;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int j = 0; j < ratio; ++j) {
            for (std::size_t c = 0; c < width; ++c) {
                const int now = s[i * width + c];
                // C starts at -32000, -24576 here, so at ratio 2 the step is 7424 / 2 = 3712 and
                // the frame between them is -28288. Its rounding is finer than in 8 bits, since
                // the width is raised first.
                const int step = i + 1 < frames ? (s[(i + 1) * width + c] - now) / ratio : 0;
                r.push_back(now + j * step);
            }
        }
    }
    return r;
}

// Returns the bytes as they stand in the WAV's data chunk, low byte first, so -2 is written FE FF.
// Silence is 0 here, not 128.
Bytes Mix16(const std::vector<std::vector<int>>& tracks) {
    std::size_t length = 0;
    for (const auto& t : tracks) length = std::max(length, t.size());
    Bytes out;
    for (std::size_t k = 0; k < length; ++k) {
        long sum = 0;
        for (const auto& t : tracks) sum += k < t.size() ? t[k] : 0;
        // std::clamp needs all three arguments of one type, hence the L suffixes on the limits.
        // Two samples of 25600 sum to 51200 and become 32767.
        const auto v = static_cast<std::uint16_t>(std::clamp(sum, -32768L, 32767L));
        out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    }
    return out;
}

TEST_F(RenderTest, SixteenBitRendersGiveTheMixWorkedOutHere) {
    using Converted16 = std::function<std::vector<int>(const std::string&)>;
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::uint32_t rate;
        std::uint16_t channels;
        std::function<Bytes(const Converted16&)> expected;
    } cases[] = {
        {"two 8-bit files",
         {"--rate", "22", "A", "B"},
         22050,
         1,
         [](const Converted16& in) {
             return Mix16({in("A"), in("B")});
         }},
        {"mono and 16-bit stereo into stereo",
         {"--rate", "22", "--stereo", "A", "D"},
         22050,
         2,
         [](const Converted16& in) {
             return Mix16({in("A"), in("D")});
         }},
        {"16-bit stereo into mono keeps its precision",
         {"--rate", "22", "D"},
         22050,
         1,
         [](const Converted16& in) { return Mix16({in("D")}); }},
        {"a file at half the rate is stretched, with loops",
         {"--rate", "22", "--loops", "1", "C", "D"},
         22050,
         1,
         [](const Converted16& in) {
             // --loops 1 means two plays, so each file is doubled on its own before the mix. C and
             // D are both 2000 frames long at this rate.
             std::vector<int> c = in("C"), twice = c;
             twice.insert(twice.end(), c.begin(), c.end());
             std::vector<int> d = in("D"), dTwice = d;
             dTwice.insert(dTwice.end(), d.begin(), d.end());
             return Mix16({twice, dTwice});
         }},
        {"a queue of an odd-length file follows on a whole frame",
         {"--rate", "22", "--stereo", "--queue", "A", "D"},
         22050,
         2,
         [](const Converted16& in) {
             // A's 3001 mono frames become 6002 stereo samples, so D's left side starts on an even
             // position and the sides do not swap.
             std::vector<int> a = in("A");
             const std::vector<int> d = in("D");
             a.insert(a.end(), d.begin(), d.end());
             return Mix16({a});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = dir_ / "out16.wav";
        std::vector<std::string> args = Args(c.args);
        args.insert(args.begin(), {"--bits", "16", "-o", out.string()});
        const Outcome run = RunPlayer(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = ParseWav(ReadFile(out));
        ExpectHeader(wav, c.rate, c.channels, 16);
        const Bytes expected = c.expected([&](const std::string& name) {
            return Convert16(Inputs().at(name), c.rate, c.channels);
        });
        ASSERT_EQ(wav.data.size(), expected.size());
        EXPECT_TRUE(wav.data == expected);
        std::filesystem::remove(out);
    }
}

// The fade-out ends where the last play ends: a steady file falls to silence there,
// never rising on the way, and sounds as loaded before the fade (and the few blocks
// it may begin early).
TEST_F(RenderTest, FadeOutEndsWhereTheLastPlayEnds) {
    const auto out = dir_ / "out.wav";
    // The smallest ring is used, which keeps small the stretch in which the fade may begin early.
    const Outcome run = RunPlayer(Args({"-o", out.string(), "--rate", "22", "--blocks", "2",
                                        "--block-bytes", "512", "--fade-out", "60", "C", "F"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const Wav wav = ParseWav(ReadFile(out));
    const std::size_t end = 12000;  // F is the longer
    ASSERT_EQ(wav.data.size(), end);
    // 60 ms at 22050 Hz is 1323 frames, and in 8-bit mono a frame is one byte.
    const std::size_t fade = 60 * 22050 / 1000;
    const std::size_t early = 2 * 512;  // the ring of blocks
    // C, stretched to 2000 frames, sounds before this range, so from here F is alone. Its 228 must
    // be untouched up to sample 9652, which leaves out the fade and the ring's 1024 bytes.
    for (std::size_t k = 2000; k + fade + early < end; ++k) ASSERT_EQ(wav.data[k], 228) << k;
    for (std::size_t k = end - fade; k + 1 < end; ++k)
        ASSERT_GE(wav.data[k], wav.data[k + 1]) << "rises at " << k;
    // At most one step above the silence of 128. The next check makes sure that the fall is
    // already under way a full fade length before the end.
    EXPECT_LE(wav.data[end - 1], 129);
    EXPECT_LT(wav.data[end - fade], 228);
}

TEST_F(RenderTest, StandardOutputGetsTheSameFileAndNothingElse) {
    const auto out = dir_ / "out.wav";
    const Outcome toFile = RunPlayer(Args({"-v", "--rate", "22", "-o", out.string(), "A", "C"}));
    // -v is on, so that the equality below also proves that its report goes to standard error and
    // not into the WAV.
    const Outcome toPipe = RunPlayer(Args({"-v", "--rate", "22", "-o", "-", "A", "C"}));
    ASSERT_EQ(toFile.status, 0);
    ASSERT_EQ(toPipe.status, 0) << toPipe.err;
    EXPECT_EQ(toPipe.out, ReadFile(out));
    EXPECT_NE(toPipe.err.find("device     Default Output (virtual, rendering)"), std::string::npos)
        << toPipe.err;
}

TEST_F(RenderTest, StandardInputLoadsAsTheFileDoesFromAFileOrAPipe) {
    const auto out = dir_ / "out.wav";
    const std::string a = Args({"A"}).front();
    ASSERT_EQ(RunPlayer({"-o", out.string(), a}).status, 0);
    const std::string expected = ReadFile(out);

    // The last argument of RunPlayer names the file used as standard input. In the player's
    // arguments the first "-" is the output and the second the input.
    const Outcome redirected = RunPlayer({"-o", "-", "-"}, {}, {}, a);
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_TRUE(redirected.out == expected);

#ifndef _WIN32
    // A pipe, filled by another thread while the tool reads it.
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other end is open as well, so the writing has to happen
    // beside the player's run; in this thread it would wait forever.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << ReadFile(a); });
    const Outcome piped = RunPlayer({"-o", "-", "-"}, {}, {}, fifo.string());
    // Joined before any check, because a std::thread destroyed while still joinable ends the whole
    // test program.
    writer.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == expected);
#endif
}

#ifndef _WIN32
TEST_F(RenderTest, InterruptedRenderStopsWithAnHonestHeader) {
    const auto out = dir_ / "endless.wav";
    const std::string outLog = (dir_ / "log.out").string(), errLog = (dir_ / "log.err").string();
    // Far longer than the test waits; the header first announces all of it.
    const int pid =
        StartPlayer(Args({"--loops", "forever", "--duration", "90000", "-o", out.string(), "A"}),
                    outLog, errLog);
    std::error_code notYet;
    // The size is asked for first, since that call sets notYet. On error it returns the largest
    // value, which passes the comparison, so the error has to be tested too while the file does
    // not exist yet.
    while (std::filesystem::file_size(out, notYet) < 100000 || notYet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGINT);
    const Outcome run = WaitPlayer(pid, outLog, errLog);
    EXPECT_EQ(run.signal, 0);
    // 128 + SIGINT (2). The signal of 0 above shows that the player caught it and left by itself,
    // with time to correct the header.
    EXPECT_EQ(run.status, 130) << run.err;
    const std::string bytes = ReadFile(out);
    const Wav wav = ParseWav(bytes);
    ExpectHeader(wav, 11025, 1);
    EXPECT_LT(wav.dataSize, 90000u * 11025);
    // A at 11025 Hz is 1500 bytes, and one play more than the whole ones covers any remainder:
    // 100000 bytes give 66 + 1 plays, or 100500. std::equal reads as far as the render goes, so
    // the expected bytes must not be shorter.
    const Bytes expected =
        Repeat(Convert(Inputs().at("A"), 11025, 1), static_cast<int>(1 + wav.dataSize / 1500));
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), expected.begin()));
}

// A render that cannot be written to its end leaves no file whose header lies about it:
// the file it made is removed, and the message says so.
TEST_F(RenderTest, FailedWriteRemovesThePartialRender) {
    const std::vector<std::string> render = Args({"--loops", "100", "A"});  // 150 kB
    struct Case {
        const char* what;
        std::filesystem::path output;
        std::vector<std::string> launcher;
        const char* reason;
    };
    const auto tmpfs = dir_ / "full";
    // The mount point has to exist before the script mounts over it. The script keeps the player's
    // status in s, because the ls after it would otherwise replace it.
    std::filesystem::create_directory(tmpfs);
    // A 64 KiB file system of its own, seen only by the tool; what it holds once the tool
    // has ended goes to standard output.
    const std::string mountThenRun = "mount -t tmpfs -o size=64k none '" + tmpfs.string() +
                                     "' && { \"$0\" \"$@\"; s=$?; ls -A '" + tmpfs.string() +
                                     "'; exit $s; }";
    // A write beyond the limit raises SIGXFSZ, which kills by default. An ignored signal stays
    // ignored across exec, so the player gets the error from its write instead and can report it.
    std::vector<Case> cases = {
        {"a file size limit", dir_ / "out.wav",
         {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=65536 \"$0\" \"$@\""},
         "File too large"},
    };
    // Where user namespaces are not to be had, the size limit stands alone.
    if (RunPlayer({"--version"}, {}, {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", mountThenRun}).status == 0) {
        // unshare -rm maps the user to root in a new user namespace and adds a mount namespace,
        // which lets the script mount without real privileges. It is added only when the trial run
        // above succeeded.
        cases.push_back({"a full disk", tmpfs / "out.wav",
                         {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", mountThenRun},
                         "No space left on device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-o", c.output.string()};
        args.insert(args.end(), render.begin(), render.end());
        const Outcome run = RunPlayer(args, {}, c.launcher);
        EXPECT_EQ(run.status, 1);
        // The whole of standard error is compared, so a second message or a missing line end fails
        // too.
        EXPECT_EQ(run.err, "sonvel-play: " + c.output.string() + ": " + c.reason +
                               "; the partial render was removed\n");
        // For the full disk this is the listing of the private file system, where a file left
        // behind would show.
        EXPECT_EQ(run.out, "") << "left behind";
        // This settles the size limit case. The private mount is not visible from here, so for the
        // full disk the path leads to the bare directory beneath it.
        EXPECT_FALSE(std::filesystem::exists(c.output));
    }
}

// Waits until the reader's end of `fd` holds as much as it will: the tool's next write
// waits for a reader that does not come.
void WaitUntilStalled(int fd) {
    int last = -1, still = 0;
    // Ten equal readings in a row, 5 ms apart, count as stalled. After 2000 readings, about 10 s,
    // it returns anyway without a failure, and the caller goes on to send its signal.
    for (int i = 0; i < 2000 && still < 10; ++i) {
        int queued = 0;
        ::ioctl(fd, FIONREAD, &queued);
        // An empty queue does not count, or a player that has not yet started to write would pass
        // for a stalled one.
        still = queued > 0 && queued == last ? still + 1 : 0;
        last = queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Collects the tool within 10 s, or kills it and says so.
Outcome WaitAtMostTenSeconds(int pid, const std::string& errLog) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WNOHANG makes waitid return at once, with si_pid 0 while the player still runs. WNOWAIT
    // leaves an ended player uncollected, so that WaitPlayer can still fetch its status.
    for (siginfo_t info{}; ::waitid(P_PID, static_cast<id_t>(pid), &info,
                                    WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "still running 10 s after the signal";
            ::kill(pid, SIGKILL);
            // The killed player still has to be collected below, or it would stay behind as a
            // zombie.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WaitPlayer(pid, errLog + ".none", errLog);
}

// Ctrl+C and SIGTERM end a render as an interruption whatever the output is and
// whatever its write was doing, a write waiting for a reader that stopped included.
TEST_F(RenderTest, StopSignalsEndARenderAsAnInterruptionInEveryOutputKind) {
    enum class Kind { File, Pipe, Terminal };
    struct Case {
        const char* what;
        Kind kind;
        int signal;
    };
    const Case cases[] = {
        {"file, SIGTERM", Kind::File, SIGTERM},
        {"pipe nobody reads, Ctrl+C", Kind::Pipe, SIGINT},
        {"pipe nobody reads, SIGTERM", Kind::Pipe, SIGTERM},
        {"terminal nobody reads, Ctrl+C", Kind::Terminal, SIGINT},
        {"terminal nobody reads, SIGTERM", Kind::Terminal, SIGTERM},
    };
    const auto file = dir_ / "endless.wav";
    const std::string errLog = (dir_ / "log.err").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> args =
            Args({"--loops", "forever", "--duration", "90000", "-o",
                  c.kind == Kind::File ? file.string() : "-", "A"});
        int pid = -1;
        // Stays -1 for a file, so the close after the run touches only a descriptor that was
        // opened.
        int reader = -1;
        if (c.kind == Kind::File) {
            pid = StartPlayer(args, (dir_ / "log.out").string(), errLog);
            std::error_code notYet;
            // The signal must arrive in the middle of the render, so wait until a good part has
            // been written.
            while (std::filesystem::file_size(file, notYet) < 100000 || notYet)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            int writer = -1;
            if (c.kind == Kind::Pipe) {
                int ends[2];
                // Close-on-exec keeps the test's own ends out of the player. With a copy of the
                // reading end in the player, the pipe would not break if the test closed its own.
                ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                reader = ends[0];
                writer = ends[1];
            } else {
                // openpty takes no flags, so close-on-exec is set afterwards. The first descriptor
                // is the terminal's master side, from which the player's output would be read.
                ASSERT_EQ(::openpty(&reader, &writer, nullptr, nullptr, nullptr), 0);
                ::fcntl(reader, F_SETFD, FD_CLOEXEC);
                ::fcntl(writer, F_SETFD, FD_CLOEXEC);
            }
            pid = StartPlayerOn(args, writer, errLog);
            ::close(writer);
            // The reading end stays open but unread, so the player's write blocks and does not
            // fail with a broken pipe.
            WaitUntilStalled(reader);
        }
        ::kill(pid, c.signal);
        const Outcome run = WaitAtMostTenSeconds(pid, errLog);
        if (reader >= 0) ::close(reader);
        EXPECT_EQ(run.signal, 0);
        // 130 for Ctrl+C and 143 for SIGTERM, returned as an exit status; a signal of 0 shows that
        // the player was not killed by it.
        EXPECT_EQ(run.status, 128 + c.signal);
        EXPECT_EQ(run.err, "");
        if (c.kind == Kind::File) {
            // Even when stopped, the file's header must match the data that was written. It is
            // removed afterwards, so that the wait on its size starts afresh for another file
            // case.
            ExpectHeader(ParseWav(ReadFile(file)), 11025, 1);
            std::filesystem::remove(file);
        }
    }
}

// As other tools do, a render into a pipe whose reader has gone ends by SIGPIPE, with
// nothing said.
TEST_F(RenderTest, BrokenPipeEndsBySigpipeWithoutAWord) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const std::string errLog = (dir_ / "log.err").string();
    // The reading end is closed before the player starts, so its first write already finds no
    // reader. The render of A is about 1.5 kB, far less than a pipe holds, so a full pipe plays no
    // part.
    const int pid = StartPlayerOn(Args({"-o", "-", "A"}), ends[1], errLog);
    ::close(ends[1]);
    const Outcome run = WaitAtMostTenSeconds(pid, errLog);
    // Ended by the signal itself, not by an exit status of 128 + SIGPIPE, so a shell or parent
    // sees what it sees with other tools.
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
}
#endif

}  // namespace
}  // namespace sonvel_play::testing
