// The BMP and WAV encoders: header fields, sizes, row order and padding, sample coding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/media/bmp_writer.h"
#include "app/media/wav_writer.h"

namespace {

using namespace pelkimo::media;

// Small pictures and sounds are encoded in memory and the resulting bytes are read back at fixed
// offsets, with pixels expected from byte 54 and samples from byte 44. The little-endian readers
// and TagAt do no range checks, so the header tests assert the total size before using them. Other
// tests compare the stored pixel or sample bytes themselves, and the refusal tests expect
// std::invalid_argument for input that can't be encoded.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}
// The bytes are promoted to int before the shift, so the high byte isn't lost; the cast narrows
// the result again.
std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string TagAt(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n = 4) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// A row of 200 pixels takes 600 bytes, already a multiple of four, so the sizes here contain no
// padding.
TEST(BmpWriter, HeadersDescribeA24BitBottomUpPicture) {
    const std::vector<Rgb> pixels(200 * 200, Rgb{1, 2, 3});
    const auto bmp = EncodeBmp24(200, 200, pixels);
    ASSERT_EQ(bmp.size(), 54u + 200 * 200 * 3);
    EXPECT_EQ(TagAt(bmp, 0, 2), "BM");
    EXPECT_EQ(U32At(bmp, 2), bmp.size());
    EXPECT_EQ(U32At(bmp, 10), 54u);  // pixel data offset
    EXPECT_EQ(U32At(bmp, 14), 40u);  // info header size
    EXPECT_EQ(static_cast<std::int32_t>(U32At(bmp, 18)), 200);
    // Read as signed because the sign of the height carries the row order; a negative one would
    // mean top-down.
    EXPECT_EQ(static_cast<std::int32_t>(U32At(bmp, 22)), 200);  // positive: bottom-up
    EXPECT_EQ(U16At(bmp, 26), 1);
    EXPECT_EQ(U16At(bmp, 28), 24);
    EXPECT_EQ(U32At(bmp, 30), 0u);  // uncompressed
    EXPECT_EQ(U32At(bmp, 34), 200u * 200 * 3);
}

TEST(BmpWriter, RowsAreStoredBottomUpInBgrOrderAndPaddedToFourBytes) {
    // 3 × 2 picture: each row holds 9 bytes of colour and 3 of padding.
    const std::vector<Rgb> pixels = {{10, 20, 30}, {11, 21, 31}, {12, 22, 32},   // top row
                                     {40, 50, 60}, {41, 51, 61}, {42, 52, 62}};  // bottom row
    const auto bmp = EncodeBmp24(3, 2, pixels);
    ASSERT_EQ(bmp.size(), 54u + 2 * 12);
    EXPECT_EQ(U32At(bmp, 34), 24u);
    // The bottom row comes first, with its pixel {40, 50, 60} stored as 60, 50, 40; the top row
    // starts 12 bytes later.
    const std::vector<std::uint8_t> expected = {60, 50, 40, 61, 51, 41, 62, 52, 42, 0, 0, 0,
                                                30, 20, 10, 31, 21, 11, 32, 22, 12, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bmp.begin() + 54, bmp.end()), expected);
}

TEST(BmpWriter, RefusesAPixelCountThatDoesNotMatch) {
    EXPECT_THROW(EncodeBmp24(3, 2, std::vector<Rgb>(5)), std::invalid_argument);
    // Zero width needs zero pixels, so the count does match here and the refusal has to come from
    // the width itself.
    EXPECT_THROW(EncodeBmp24(0, 2, {}), std::invalid_argument);
}

struct WavCase {
    WavFormat format;
    // Counts sample frames, not bytes: 37 frames of 8-bit stereo make 74 data bytes.
    std::uint32_t frames;
};

class WavWriter : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavWriter, HeaderFieldsAndSizesMatchTheFormat) {
    const WavCase& c = GetParam();
    const std::vector<std::vector<float>> frames(c.frames,
                                                 std::vector<float>(c.format.channels, 0.25f));
    const auto wav = EncodeWav(c.format, frames);

    const std::uint32_t blockAlign = c.format.channels * c.format.bitsPerSample / 8u;
    const std::uint32_t dataBytes = c.frames * blockAlign;
    // Chunks are aligned to two bytes. Seven frames of 8-bit mono give 7 data bytes, padded to 8,
    // and a file of 52 bytes.
    const std::uint32_t padded = dataBytes + (dataBytes & 1);
    ASSERT_EQ(wav.size(), 44u + padded);
    EXPECT_EQ(TagAt(wav, 0), "RIFF");
    // The RIFF size includes the pad byte, while the data size checked at the end doesn't: 44
    // against 7 in the odd case.
    EXPECT_EQ(U32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(TagAt(wav, 8), "WAVE");
    EXPECT_EQ(TagAt(wav, 12), "fmt ");
    EXPECT_EQ(U32At(wav, 16), 16u);
    EXPECT_EQ(U16At(wav, 20), 1);  // PCM
    EXPECT_EQ(U16At(wav, 22), c.format.channels);
    EXPECT_EQ(U32At(wav, 24), c.format.samplesPerSec);
    EXPECT_EQ(U32At(wav, 28), c.format.samplesPerSec * blockAlign);
    EXPECT_EQ(U16At(wav, 32), blockAlign);
    EXPECT_EQ(U16At(wav, 34), c.format.bitsPerSample);
    EXPECT_EQ(TagAt(wav, 36), "data");
    EXPECT_EQ(U32At(wav, 40), dataBytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavWriter,
                         ::testing::Values(WavCase{{1, 22050, 16}, 100}, WavCase{{2, 11025, 8}, 37},
                                           WavCase{{2, 44100, 16}, 5},
                                           WavCase{{1, 11025, 8}, 7}),  // odd: padded
                         [](const ::testing::TestParamInfo<WavCase>& test) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores, which gives names such as 1ch_22050Hz_16bit.
                             const WavFormat& f = test.param.format;
                             return std::to_string(f.channels) + "ch_" +
                                    std::to_string(f.samplesPerSec) + "Hz_" +
                                    std::to_string(f.bitsPerSample) + "bit";
                         });

TEST(WavWriterSamples, EightBitIsOffsetBinaryAndSixteenBitIsSignedAndClamped) {
    const std::vector<std::vector<float>> frames = {{0.0f}, {1.0f}, {-1.0f}, {2.0f}, {-0.5f}};
    const auto eight = EncodeWav({1, 11025, 8}, frames);
    // Takes exactly five bytes, because the odd data length leaves a pad byte after them. Silence
    // is 128 and full scale lies 127 to either side; 2.0 is held to the value of 1.0, and -0.5
    // gives -63.5, stored as 128 - 64 = 64.
    EXPECT_EQ(std::vector<std::uint8_t>(eight.begin() + 44, eight.begin() + 49),
              (std::vector<std::uint8_t>{128, 255, 1, 255, 64}));

    const auto sixteen = EncodeWav({1, 22050, 16}, frames);
    // Full scale is 32767 both ways, so -1.0 gives -32767 rather than -32768, and -0.5 gives
    // -16383.5, rounded to -16384.
    const std::int16_t expected[] = {0, 32767, -32767, 32767, -16384};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<std::int16_t>(U16At(sixteen, 44 + 2 * i)), expected[i]) << i;
}

TEST(WavWriterSamples, StereoFramesAreInterleavedLeftFirst) {
    const auto wav = EncodeWav({2, 44100, 16}, {{0.5f, -0.5f}});
    // Opposite signs are enough to tell the channels apart: the left sample sits at 44 and the
    // right one two bytes later.
    EXPECT_GT(static_cast<std::int16_t>(U16At(wav, 44)), 0);
    EXPECT_LT(static_cast<std::int16_t>(U16At(wav, 46)), 0);
}

TEST(WavWriterSamples, RefusesUnsupportedFormatsAndMismatchedFrames) {
    // With no frames at all, only the three channels can be the cause of the refusal; likewise the
    // 12 bits in the next check.
    EXPECT_THROW(EncodeWav({3, 22050, 16}, {}), std::invalid_argument);
    EXPECT_THROW(EncodeWav({1, 22050, 12}, {}), std::invalid_argument);
    // The format asks for two samples in a frame, but this frame holds one.
    EXPECT_THROW(EncodeWav({2, 22050, 16}, {{0.0f}}), std::invalid_argument);
}

}  // namespace
