// The RIFF reader over files and memory images: chunk search, pad bytes, sizes that
// lie, truncated data, open failures, and a sweep of random images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "sonvel/platform/riff_reader.h"
#include "sonvel/platform/test_hooks.h"
#include "tests/support/riff.h"

using namespace platform;

namespace {

using test_support::Bytes;
using test_support::Chunk;
using test_support::Concat;
using test_support::Riff;

// A size above 16 appends filler bytes, and a size below 16 cuts the format short. The image cases
// use 10, 17 and 18 for a short, an odd and an extended chunk.
Bytes FormatBytes(std::size_t size = 16) {
    Bytes f = {1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0};
    f.resize(size, 0xEE);
    return f;
}

const Bytes kSamples = {0x80, 0x81, 0x82, 0x83, 0x84};  // odd: the data chunk is padded

// Cutting happens after the image is built, so the size fields inside keep claiming the full
// length. Callers pass a smaller size; a larger one would append zeros.
Bytes Truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// The walk the wave loader makes; each field records how far it got.
struct Walk {
    bool riff = false;
    bool fmt = false;
    // Starts at -2 because MmioRead itself returns -1 on failure, so a read that was never tried
    // can be told from one that was refused.
    std::int32_t fmtRead = -2;
    bool data = false;
    std::uint32_t dataSize = 0;
    Bytes dataBytes;
};

// Each failed search returns at once and leaves the later fields at their defaults, which is what
// the expected values in the image table rely on. The search for data starts where fmt ended and
// only goes forward, so a data chunk placed before fmt is not found.
Walk WalkImage(HMMIO file) {
    Walk w;
    MMCKINFO form{};
    form.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (MmioDescend(file, &form, nullptr, MMIO_FINDRIFF) != 0) return w;
    w.riff = true;
    MMCKINFO fmt{};
    fmt.ckid = MakeFourCC('f', 'm', 't', ' ');
    if (MmioDescend(file, &fmt, &form, MMIO_FINDCHUNK) != 0) return w;
    w.fmt = true;
    std::uint8_t format[16];
    // Takes 16 bytes whatever the chunk's size is. A 10-byte chunk gives 10, and an 18-byte one
    // leaves two bytes unread.
    w.fmtRead = MmioRead(file, format, 16);
    // Moves past the unread rest of the chunk and its pad byte. With a 17-byte fmt, 16 bytes are
    // read and this skips the last one and the pad; without it the next search would start in the
    // middle of the chunk. The result is not checked because a failure shows up as a missing data
    // chunk.
    MmioAscend(file, &fmt, 0);
    MMCKINFO data{};
    data.ckid = MakeFourCC('d', 'a', 't', 'a');
    if (MmioDescend(file, &data, &form, MMIO_FINDCHUNK) != 0) return w;
    w.data = true;
    // This is the size the header claims, which may be more than the image holds: one case reports
    // 1000 here and yet delivers five bytes.
    w.dataSize = data.cksize;
    // Asks for a little more than the chunk holds to show where reads stop.
    w.dataBytes.resize(std::min<std::uint32_t>(data.cksize, 1u << 16) + 8);
    // The buffer is capped at 65536 + 8 bytes, so a damaged size field near the 32-bit limit
    // cannot cause a huge allocation, and the cast to a signed length cannot overflow.
    const std::int32_t got =
        MmioRead(file, w.dataBytes.data(), static_cast<std::int32_t>(w.dataBytes.size()));
    // Shrinks to what was really read, so the unused part of the buffer never counts as data. A
    // refused read (-1) and an empty chunk (0) both end as an empty vector.
    w.dataBytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return w;
}

HMMIO OpenMemory(const Bytes& image) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    // The cast is needed because the field is a plain char pointer. An empty vector may give null
    // here, which the reader accepts together with a size of 0.
    info.pchBuffer = const_cast<char*>(reinterpret_cast<const char*>(image.data()));
    info.cchBuffer = static_cast<std::int32_t>(image.size());
    return MmioOpen(nullptr, &info, MMIO_READ);
}

// Owns one file on disk from construction to destruction, so a handle opened on its path should be
// closed before the object goes away.
class TempFile {
public:
    explicit TempFile(const Bytes& content) {
        // The process id keeps test processes that run at once (ctest -j, several
        // checkouts) from writing and removing each other's files.
        path_ = ::testing::TempDir() + "riff_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter_++) + ".wav";
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file before anyone opens it by path.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    static inline int counter_ = 0;
    std::string path_;
};

// One image and the Walk it must produce. The dataSize field is the claimed size and dataBytes
// what can be read, so the two differ where the header promises too much.
struct ImageCase {
    const char* name;
    Bytes image;
    bool riff, fmt, data;
    std::int32_t fmtRead;
    std::uint32_t dataSize;
    Bytes dataBytes;  // what a read of the data chunk gives
};

std::vector<ImageCase> ImageCases() {
    // This chunk takes 8 + 16 = 24 bytes. With the 12 bytes of RIFF header and form type before
    // it, the data header starts at offset 36, and the offsets in the truncated cases are built
    // from these numbers.
    const Bytes fmt = Chunk("fmt ", FormatBytes());
    // Five samples make 8 + 5 + 1 pad = 14 bytes. In the case without a pad after "junk", the
    // reader still skips one, lands a byte inside the fmt header and so finds no fmt.
    const Bytes data = Chunk("data", kSamples);
    // The whole image is 12 + 24 + 14 = 50 bytes, with the samples starting at 44. Cutting four
    // bytes leaves 46, that is two samples, although the header still says five.
    const Bytes full = Riff("WAVE", Concat({fmt, data}));
    // clang-format off
    return {
        {"plain", full, true, true, true, 16, 5, kSamples},
        {"reads stop at the end of the chunk", Riff("WAVE", Concat({fmt, data, Chunk("tail", {1, 2})})), true, true,
         true, 16, 5, kSamples},
        {"odd chunk with pad before fmt", Riff("WAVE", Concat({Chunk("junk", {1, 2, 3}), fmt, data})), true, true,
         true, 16, 5, kSamples},
        {"odd chunk missing its pad", Riff("WAVE", Concat({Chunk("junk", {1, 2, 3}, -1, false), fmt, data})), true,
         false, false, -2, 0, {}},
        {"18-byte fmt", Riff("WAVE", Concat({Chunk("fmt ", FormatBytes(18)), data})), true, true, true, 16, 5,
         kSamples},
        {"odd fmt, padded", Riff("WAVE", Concat({Chunk("fmt ", FormatBytes(17)), data})), true, true, true, 16, 5,
         kSamples},
        {"data before fmt", Riff("WAVE", Concat({data, fmt})), true, true, false, 16, 0, {}},
        {"other form type", Riff("AVI ", Concat({fmt, data})), false, false, false, -2, 0, {}},
        {"second RIFF form is WAVE", Concat({Riff("AVI ", fmt), full}), true, true, true, 16, 5,
         kSamples},
        {"no fmt", Riff("WAVE", data), true, false, false, -2, 0, {}},
        {"short fmt", Riff("WAVE", Concat({Chunk("fmt ", FormatBytes(10)), data})), true, true, true, 10, 5,
         kSamples},
        {"data claims more than exists", Riff("WAVE", Concat({fmt, Chunk("data", kSamples, 1000, false)})), true,
         true, true, 16, 1000, kSamples},
        {"data size 0", Riff("WAVE", Concat({fmt, Chunk("data", {})})), true, true, true, 16, 0, {}},
        {"junk claims past the end", Riff("WAVE", Concat({Chunk("junk", {1, 2}, 0xFFFFFFF0), fmt, data})), true,
         false, false, -2, 0, {}},
        {"fmt size at the 32-bit limit", Riff("WAVE", Concat({Chunk("fmt ", FormatBytes(), 0xFFFFFFFF), data})),
         true, true, false, 16, 0, {}},
        {"RIFF size ends before data", Riff("WAVE", Concat({fmt, data}), 4 + 24), true, true, false, 16, 0, {}},
        {"RIFF size claims more than exists", Riff("WAVE", Concat({fmt, data}), 100000), true, true, true, 16, 5,
         kSamples},
        {"cut inside the data", Truncated(full, full.size() - 4), true, true, true, 16, 5, {0x80, 0x81}},
        {"cut inside the data header", Truncated(full, 12 + 24 + 5), true, true, false, 16, 0, {}},
        {"cut inside the fmt data", Truncated(full, 12 + 8 + 6), true, true, false, 6, 0, {}},
        {"cut inside the form type", Truncated(full, 10), false, false, false, -2, 0, {}},
        {"empty", {}, false, false, false, -2, 0, {}},
    };
    // clang-format on
}

class RiffImages : public ::testing::TestWithParam<bool> {  // true: through a file
protected:
    // The file is handed back through the reference so that it lives as long as the caller needs
    // the handle. In the memory variant it stays null.
    HMMIO Open(const ImageCase& c, std::unique_ptr<TempFile>& file) {
        if (!GetParam()) return OpenMemory(c.image);
        file = std::make_unique<TempFile>(c.image);
        return MmioOpen(file->path(), nullptr, MMIO_ALLOCBUF);
    }
};

TEST_P(RiffImages, WalkFindsWhatIsThereAndNothingMore) {
    const int openBefore = test_hooks::OpenMmioFiles();
    for (const ImageCase& c : ImageCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TempFile> file;
        HMMIO handle = Open(c, file);
        // Even the empty image must open. Bad content shows up in the walk and not as a failed
        // open.
        ASSERT_NE(handle, nullptr);
        const Walk w = WalkImage(handle);
        EXPECT_EQ(w.riff, c.riff);
        EXPECT_EQ(w.fmt, c.fmt);
        EXPECT_EQ(w.fmtRead, c.fmtRead);
        EXPECT_EQ(w.data, c.data);
        EXPECT_EQ(w.dataSize, c.dataSize);
        EXPECT_EQ(w.dataBytes, c.dataBytes);
        // Closing inside the loop comes before the temporary file is removed at the end of the
        // round, and it is what brings the open count back to its starting value.
        EXPECT_EQ(MmioClose(handle, 0), 0u);
    }
    EXPECT_EQ(test_hooks::OpenMmioFiles(), openBefore);
}

// Runs the same table twice, so a difference between the file path and the memory path shows up as
// a failure in just one of the two named variants.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, RiffImages, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "File" : "Memory"; });

TEST(RiffReader, DescendFillsTheChunkAndAscendSkipsThePad) {
    const Bytes image = Riff("WAVE", Concat({Chunk("odd ", {7, 8, 9}), Chunk("next", {})}));
    HMMIO file = OpenMemory(image);
    ASSERT_NE(file, nullptr);
    MMCKINFO form{};
    form.fccType = MakeFourCC('W', 'A', 'V', 'E');
    ASSERT_EQ(MmioDescend(file, &form, nullptr, MMIO_FINDRIFF), 0u);
    EXPECT_EQ(form.ckid, FOURCC_RIFF);
    // The size field covers what follows the 8-byte header: 4 for the form type, 12 for the padded
    // first chunk and 8 for the empty second one, 24 of 32 bytes.
    EXPECT_EQ(form.cksize, image.size() - 8);
    // For a RIFF chunk the data offset points at the form type, at 8, and not behind it.
    EXPECT_EQ(form.dwDataOffset, 8u);

    MMCKINFO odd{};
    odd.ckid = MakeFourCC('o', 'd', 'd', ' ');
    ASSERT_EQ(MmioDescend(file, &odd, &form, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(odd.cksize, 3u);
    // The form type ends at 12 and the chunk header takes 8 more bytes, so the data starts at 20.
    EXPECT_EQ(odd.dwDataOffset, 20u);
    std::uint8_t byte = 0;
    ASSERT_EQ(MmioRead(file, &byte, 1), 1);
    EXPECT_EQ(byte, 7);
    // One of three bytes has been read, so the position is 21. Ascending must go to 20 + 3 + 1 pad
    // = 24, where the id "next" begins.
    EXPECT_EQ(MmioAscend(file, &odd, 0), 0u);
    char id[4];
    ASSERT_EQ(MmioRead(file, id, 4), 4);
    EXPECT_EQ(std::string(id, 4), "next");

    // A failed search leaves the position alone.
    MMCKINFO missing{};
    missing.ckid = MakeFourCC('n', 'o', 'n', 'e');
    // The search starts at 28, right after the id just read, so it begins in the middle of a chunk
    // header and has to put the position back to 28.
    EXPECT_EQ(MmioDescend(file, &missing, &form, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // Preset to a value other than 0, so that the zero below must come from the file: it is the
    // first byte of the size of "next".
    std::uint8_t sizeByte = 0xFF;
    ASSERT_EQ(MmioRead(file, &sizeByte, 1), 1);
    EXPECT_EQ(sizeByte, 0);
    MmioClose(file, 0);
}

TEST(RiffReader, ReadsStopAtTheEndAndRefuseBadArguments) {
    const Bytes image = {1, 2, 3};
    HMMIO file = OpenMemory(image);
    ASSERT_NE(file, nullptr);
    std::uint8_t buffer[8] = {};
    // The refused reads come first on purpose. The later read still gets all three bytes, so they
    // must not have moved the position.
    EXPECT_EQ(MmioRead(file, buffer, -1), -1);
    EXPECT_EQ(MmioRead(file, nullptr, 1), -1);
    EXPECT_EQ(MmioRead(file, buffer, 0), 0);
    EXPECT_EQ(MmioRead(file, buffer, 8), 3);
    // Reading at the end is no error: it gives 0, while bad arguments and closed handles give -1.
    EXPECT_EQ(MmioRead(file, buffer, 8), 0);
    EXPECT_EQ(MmioClose(file, 0), 0u);
    EXPECT_EQ(MmioClose(file, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(MmioRead(file, buffer, 1), -1);
    EXPECT_EQ(MmioClose(nullptr, 0), MMSYSERR_INVALHANDLE);
}

TEST(RiffReader, MemoryOpenChecksTheDescriptionAndLeavesCallerDataAlone) {
    Bytes image = Riff("WAVE", Concat({Chunk("fmt ", FormatBytes()), Chunk("data", kSamples)}));
    char* const imageBytes = reinterpret_cast<char*>(image.data());
    struct Case {
        const char* name;
        FOURCC ioProc;
        char* buffer;
        std::int32_t size;
        bool opens;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"valid", FOURCC_MEM, imageBytes, static_cast<std::int32_t>(image.size()), true, 0},
        {"empty image", FOURCC_MEM, nullptr, 0, true, 0},
        {"not a memory file", MakeFourCC('D', 'O', 'S', ' '), imageBytes, 10, false,
         MMIOERR_INVALIDFILE},
        {"no I/O procedure", 0, imageBytes, 10, false, MMIOERR_INVALIDFILE},
        {"null buffer with a size", FOURCC_MEM, nullptr, 10, false, MMSYSERR_INVALPARAM},
        {"negative size", FOURCC_MEM, imageBytes, -1, false, MMSYSERR_INVALPARAM},
    };
    // The walk below runs over the caller's own buffer, so the image is compared with this copy
    // once the loop is over.
    const Bytes imageBefore = image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MMIOINFO info{};
        info.fccIOProc = c.ioProc;
        info.pchBuffer = c.buffer;
        info.cchBuffer = c.size;
        info.adwInfo[0] = 0;
        // Taken after the fields are filled in and before the open, so the byte comparison covers
        // the whole structure.
        const MMIOINFO infoBefore = info;
        HMMIO file = MmioOpen(nullptr, &info, 0);
        EXPECT_EQ(file != nullptr, c.opens);
        if (file != nullptr) {
            WalkImage(file);
            MmioClose(file, 0);
            EXPECT_EQ(std::memcmp(&info, &infoBefore, sizeof info), 0)
                << "a successful open writes nothing";
        } else {
            // A refused open does write to the description, since the error code is its only way
            // to tell why.
            EXPECT_EQ(info.wErrorRet, c.error);
        }
    }
    EXPECT_EQ(image, imageBefore);
    // With neither a path nor a description there is nothing to open and nowhere to put an error
    // code, so null is the whole answer.
    EXPECT_EQ(MmioOpen(nullptr, nullptr, 0), nullptr);
}

TEST(RiffReader, FileOpenFailures) {
    const int openBefore = test_hooks::OpenMmioFiles();
    const std::string missing = ::testing::TempDir() + "no-such-file.wav";
    EXPECT_EQ(MmioOpen(missing.c_str(), nullptr, MMIO_ALLOCBUF), nullptr);
    // A directory needs its own case because on POSIX systems opening one for reading can succeed,
    // with the failure coming only at the first read.
    EXPECT_EQ(MmioOpen(::testing::TempDir().c_str(), nullptr, MMIO_ALLOCBUF), nullptr)
        << "a directory";
    MMIOINFO info{};
    // The same failure as above, now with a structure to receive the reason. Both forms of the
    // call must work.
    EXPECT_EQ(MmioOpen(missing.c_str(), &info, MMIO_ALLOCBUF), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    // The file exists and can be read, so only the write flag can be the reason for the refusal
    // that follows.
    TempFile file(Bytes{1, 2});
    EXPECT_EQ(MmioOpen(file.path(), nullptr, MMIO_ALLOCBUF | 0x1 /* write */), nullptr);
    // A refused open must not leave a handle counted as open.
    EXPECT_EQ(test_hooks::OpenMmioFiles(), openBefore);
}

// Random images, and valid ones with random damage, must never make the reader touch
// memory outside the image (this runs under AddressSanitizer too).
TEST(RiffReader, SurvivesRandomImages) {
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(20240607);
    const Bytes valid =
        Riff("WAVE", Concat({Chunk("junk", {1, 2, 3}), Chunk("fmt ", FormatBytes(18)),
                             Chunk("data", kSamples), Chunk("LIST", {'I', 'N', 'F', 'O'})}));
    const int openBefore = test_hooks::OpenMmioFiles();
    for (int round = 0; round < 3000; ++round) {
        Bytes image;
        // Rounds take turns: 0, 3, 6 and so on are pure noise of 0 to 63 bytes, 1, 4, 7 are the
        // valid image with damage, and 2, 5, 8 are damaged and then cut. Noise seldom gets past
        // the first header, so the damaged images are the ones that reach the deeper steps.
        if (round % 3 == 0) {
            image.resize(random() % 64);
            for (auto& b : image) b = static_cast<std::uint8_t>(random());
        } else {
            image = valid;
            // One to four bytes are overwritten. The same position may be hit twice, and a new
            // value may equal the old one.
            const int damage = 1 + static_cast<int>(random() % 4);
            for (int d = 0; d < damage; ++d)
                image[random() % image.size()] = static_cast<std::uint8_t>(random());
            // The + 1 lets the full length come up as well as 0, so both ends of the range are
            // tried.
            if (round % 3 == 2) image.resize(random() % (image.size() + 1));
        }
        image.shrink_to_fit();  // exact size, so that any over-read is caught
        HMMIO file = OpenMemory(image);
        ASSERT_NE(file, nullptr);
        const Walk w = WalkImage(file);
        // What the walk finds cannot be predicted here, but a read can never give more bytes than
        // the image has, whatever a damaged size field claims.
        EXPECT_LE(w.dataBytes.size(), image.size());
        MmioClose(file, 0);
    }
    EXPECT_EQ(test_hooks::OpenMmioFiles(), openBefore);
}

}  // namespace
