// Writes the fuzz targets' seed corpora: make_corpus OUT writes OUT/wave, OUT/decode,
// OUT/ini, OUT/layout and OUT/engine.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/sound_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits with the low byte first and drops the rest: 22050 (0x5622) becomes 22
// 56.
void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so together with Put16 the four bytes come out little-endian, as RIFF
// wants its numbers.
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A chunk with its pad byte; `claimed` (when not negative) is the size its header says.
Bytes Chunk(const char* id, const Bytes& body, std::int64_t claimed = -1) {
    // Takes exactly four characters, so a shorter id must be filled with blanks, as in "fmt ".
    Bytes out(id, id + 4);
    // The size counts the body alone, neither the eight header bytes nor the pad. A claimed size
    // changes only this field, never the bytes that follow.
    Put32(out, static_cast<std::uint32_t>(claimed >= 0 ? claimed
                                                       : static_cast<std::int64_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets: a 101-byte body takes 8 + 101 + 1 = 110 bytes while its
    // header still says 101.
    if (body.size() % 2 != 0) out.push_back(0);
    return out;
}

// Joins finished chunks behind the four-byte form type. The RIFF size counts the bytes really
// there, pads included, even when a chunk inside claims more. Chunk makes even lengths only, so
// the form itself needs no pad.
Bytes Form(const char* type, const std::vector<Bytes>& chunks) {
    Bytes body(type, type + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body);
}

// Builds the body of a "fmt " chunk, 16 bytes plus `extra` zero bytes. Byte rate and block size
// are derived from the other fields, so they agree with them: 2 channels of 16 bits at 11025 give
// 44100 bytes a second and 4 bytes a frame.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
          std::size_t extra = 0) {
    Bytes out;
    Put16(out, tag);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * channels * bits / 8);
    Put16(out, static_cast<std::uint16_t>(channels * bits / 8));
    Put16(out, bits);
    // With 2 extra bytes this is the 18-byte form, whose last field, the size of the extension, is
    // zero.
    out.resize(out.size() + extra, 0);
    return out;
}

// A short rising and falling tone of `frames` frames.
Bytes Samples(std::uint16_t channels, std::uint16_t bits, std::size_t frames) {
    Bytes out;
    for (std::size_t i = 0; i < frames * channels; ++i) {
        // Climbs from -32 to 31 and starts again after 64 values. It counts samples and not
        // frames, so the two channels of a stereo frame differ.
        const int level = static_cast<int>(i % 64) - 32;
        if (bits == 16) {
            // Signed samples from -28800 to 27900, inside the 16-bit range; the cast keeps the
            // two's complement bits for Put16.
            Put16(out, static_cast<std::uint16_t>(level * 900));
        } else {
            // 8-bit waves are unsigned with silence at 128, so the values run from 32 to 221.
            out.push_back(static_cast<std::uint8_t>(128 + level * 3));
        }
    }
    return out;
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}
// Writes the string's whole length, so a null character inside it reaches the file too.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The running number keeps the names distinct and in order: the loops write 2 * 2 * 5 = 20 files,
// 0 to 19, and the single cases go on from 20.
void WriteWaves(const fs::path& dir) {
    int n = 0;
    const auto put = [&](const std::string& name, const Bytes& bytes) {
        Write(dir / (std::to_string(n++) + "-" + name + ".wav"), bytes);
    };
    // Every shape the loader takes.
    for (std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}}) {
        for (std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}}) {
            // 11025, 22050 and 44100 are session rates of the wave target; 8000 and 48000 match
            // none of them, so those files need the rate step in every session format.
            for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u}) {
                put(std::to_string(bits) + "bit-" + std::to_string(channels) + "ch-" +
                        std::to_string(rate),
                    Form("WAVE", {Chunk("fmt ", Fmt(1, channels, rate, bits)),
                                  Chunk("data", Samples(channels, bits, 37))}));
            }
        }
    }
    const Bytes tone = Samples(1, 8, 101);  // odd: the chunk is padded
    put("extended-fmt", Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 22050, 8, 2)), Chunk("data", tone)}));
    // The format and the data need not be neighbours: a reader has to step over LIST and fact by
    // their sizes to reach the samples.
    put("list-between",
        Form("WAVE", {Chunk("fmt ", Fmt(1, 2, 11025, 16)), Chunk("LIST", Bytes{'I', 'N', 'F', 'O'}),
                      Chunk("fact", Bytes(4, 1)), Chunk("data", Samples(2, 16, 20))}));
    put("one-byte", Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", Bytes{200})}));
    // And every shape it refuses.
    put("not-riff", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    put("not-wave", Form("AVI ", {Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", tone)}));
    put("no-fmt", Form("WAVE", {Chunk("data", tone)}));
    // 14 bytes of format, two short of the 16 that ReadCanonical asks for.
    put("short-fmt", Form("WAVE", {Chunk("fmt ", Bytes(14, 1)), Chunk("data", tone)}));
    put("float", Form("WAVE", {Chunk("fmt ", Fmt(3, 1, 44100, 32)), Chunk("data", Bytes(8, 0))}));
    // Both chunks are whole and only their order is wrong: the data comes before any format is
    // known.
    put("data-first", Form("WAVE", {Chunk("data", tone), Chunk("fmt ", Fmt(1, 1, 11025, 8))}));
    put("no-data", Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 11025, 8))}));
    put("empty-data", Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", Bytes{})}));
    // The data header promises 300 bytes where 101 follow, so the chunk runs past the end of the
    // form.
    put("short-data", Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 11025, 8)), Chunk("data", tone, 300)}));
    // 30 bytes are ten whole frames, both here at 3 bytes a sample and in the next file with 3
    // channels, so only the format is unusual and not the length.
    put("24bit", Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 11025, 24)), Chunk("data", Bytes(30, 7))}));
    put("3ch", Form("WAVE", {Chunk("fmt ", Fmt(1, 3, 11025, 8)), Chunk("data", Bytes(30, 7))}));
    put("rate-0", Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 0, 8)), Chunk("data", tone)}));
    // Half a sample: one byte halved to 16-bit units is a length of 0.
    put("16bit-1byte",
        Form("WAVE", {Chunk("fmt ", Fmt(1, 1, 11025, 16)), Chunk("data", Bytes{5})}));
    // Ends after 18 bytes, in the middle of the "fmt " chunk's size field, though the RIFF header
    // promises 100 bytes after its first eight.
    put("truncated",
        Bytes{'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0});
}

// Short files of every kind libsndfile's writer makes, small enough for the fuzzer to
// change at will: lossless, lossy, wide and many-channel.
void WriteDecodable(const fs::path& dir) {
    const struct {
        const char* name;
        int format;
        int channels;
        int rate;
    } kinds[] = {
        {"flac16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 22050},
        {"flac24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 11025},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000},
        {"mp3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 22050},
        {"aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 11025},
        {"aifc-float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 11025},
        {"wavex16.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, 44100},
        {"wav24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 11025},
        {"wav32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 8000},
        {"wavfloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 11025},
        {"wav-5.1.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 11025},
        {"caf.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 1, 11025},
        {"au.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 1, 8000},
    };
    int n = 0;
    for (const auto& k : kinds) {
        std::vector<std::int16_t> samples;
        // 700 frames whatever the channel count, with samples from -27000 to 26400.
        for (int i = 0; i < 700 * k.channels; ++i) {
            samples.push_back(static_cast<std::int16_t>((i % 90 - 45) * 600));
        }
        // A kind that cannot be written costs only its own seed: the error is printed and the loop
        // goes on. WriteSoundFile runs before Write opens the path, so its failure leaves no empty
        // file behind.
        try {
            Write(dir / (std::to_string(n++) + "-" + k.name),
                  test_support::WriteSoundFile(k.format, k.channels, k.rate, samples));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "make_corpus: %s: %s\n", k.name, error.what());
        }
    }
}

void WriteInis(const fs::path& dir) {
    const char* const files[] = {
        // Every key, as the README shows them.
        "[general]\nWaveOutDevice=0\n\n[default]\nWaveBlocks=3\nWaveBlockLen=0\nSamplesPerSec="
        "11\nRemix=1\n"
        "GoodWavePos=0\nResample=0\n\n[Virtual "
        "Output]\nWaveBlocks=4\nWaveBlockLen=1024\nSamplesPerSec=44\nRemix=2\n"
        "GoodWavePos=1\n\n[not compatible]\nSome Device Name=1\n",
        "[default]\nWaveBlocks=6\nWaveBlockLen=4096\nSamplesPerSec=22\n",
        "[DEFAULT]\n  waveblocks = 1\nwaveblocklen=0x7fff\nsamplespersec=-44\n",
        "[Virtual Output]\nWaveBlocks=99\nWaveBlockLen=100\nRemix=0x2\nGoodWavePos=257\n",
        "[general]\nWaveOutDevice=1\n[default]\nRemix=2\n",
        "[default]\nResample=1\nSamplesPerSec=22\n[Virtual Output]\nResample=0x1\n",
        "[general]\nWaveOutDevice=-3\n",
        "[not compatible]\nVirtual Output=1\n",
        "; comment only\n[default]\nWaveBlocks=\nWaveBlockLen=+512junk\nSamplesPerSec=44 ; rate\n",
        "[default]\nWaveBlocks=2\nWaveBlocks=5\n[Virtual Output]\nWaveBlockLen=65535\n",
    };
    int n = 0;
    for (const char* text : files) Write(dir / ("ini-" + std::to_string(n++) + ".ini"), text);
    // A value of 600 digits, far beyond any integer type, with an ordinary key on the line after
    // it.
    Write(dir / "ini-long-line.ini",
          "[default]\nRemix=" + std::string(600, '1') + "\nWaveBlocks=4\n");
    // An array and not a pointer, so that sizeof sees past the null. The escape \0 ends at the x,
    // which is no octal digit.
    static constexpr char kNul[] = "[default]\nRemix=1\0x\nWaveBlocks=5\n";
    // The length is given outright because a string made from the bare pointer would stop at the
    // null; the 1 taken off is the literal's own terminator.
    Write(dir / "ini-nul.ini", std::string(kNul, sizeof(kNul) - 1));
}

void WriteLayouts(const fs::path& dir) {
    std::ifstream in(SONVEL_GAME_LAYOUT, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string game((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty. Leaving here ends the whole program with
    // status 1, before the engine seeds are written.
    if (game.empty()) {
        std::fprintf(stderr, "make_corpus: cannot read %s\n", SONVEL_GAME_LAYOUT);
        std::exit(1);
    }
    Write(dir / "game.layout", game);
    // The doubled backslashes leave the escapes to the layout reader: the file holds \n and \t as
    // two characters each.
    Write(dir / "small.layout",
          "Form1: TForm1 {\n  Caption = \"a \\\"b\\\" \\\\ \\n\\t\"\n  Tag = 0x10\n  L: TLabel {\n"
          "    Caption = \"x\"\n    Font.Size = 12\n    Font.Style = [fsBold, fsItalic]\n  }\n"
          "  T: TTimer {\n    Interval = 0\n    Enabled = false\n  }\n}\n");
    // Numbers at the edges of 32 bits and, with 4294967296 (2 to the 32nd), beyond them.
    Write(dir / "ranges.layout",
          "Form1: TForm1 {\n  Left = 2147483647\n  Top = -2147483648\n  Font.Height = -2147483648\n"
          "  L: TLabel {\n    Font.Size = 30000000\n    Width = 4294967296\n  }\n}\n");
    // Only the inner brace is closed; the text ends with the form still open.
    Write(dir / "bad.layout", "Form1: TForm1 {\n  Nope = 1\n  B: TNoSuchClass {\n  }\n");
}

// The fixed seed gives the same bytes on each run and platform, since the standard defines this
// generator's sequence. Sizes go from 64 to 1024 bytes in steps of 64.
void WriteEngineSequences(const fs::path& dir) {
    std::mt19937 random(14);
    for (int n = 0; n < 16; ++n) {
        Bytes bytes(static_cast<std::size_t>(64 + 64 * n));
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        Write(dir / ("engine-" + std::to_string(n) + ".bin"), bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus OUT\n");
        return 2;
    }
    const fs::path out = argv[1];
    // The folders must be there first, as an ofstream does not create them. Existing ones are
    // kept, and files of the same name are overwritten.
    for (const char* name : {"wave", "decode", "ini", "layout", "engine"}) {
        fs::create_directories(out / name);
    }
    WriteWaves(out / "wave");
    // The decode target starts from both: the RIFF path's shapes and the decoder's files.
    WriteWaves(out / "decode");
    // Numbering starts at 0 again in the same folder, but the names after the number differ from
    // those of WriteWaves, so nothing is overwritten.
    WriteDecodable(out / "decode");
    WriteInis(out / "ini");
    WriteLayouts(out / "layout");
    WriteEngineSequences(out / "engine");
    return 0;
}
