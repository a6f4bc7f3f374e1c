// sonvel-play's reading of a regular file: every byte, in one block of the file's size
// (a block grown on the way would hold the file twice while it moved).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/input.h"

namespace {

TEST(ReadInput, ARegularFileIsReadWholeIntoABlockOfItsSize) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("sonvel-input-" + std::to_string(::getpid()) + ".bin"))
                                 .string();
    // Around the read's 64 KiB pieces.
    for (const std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300001}}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        sonvel_play::Input input;
        std::string reason;
        ASSERT_TRUE(sonvel_play::ReadInput(path, input, reason)) << size << ": " << reason;
        EXPECT_TRUE(input.bytes == bytes) << size;
        EXPECT_LE(input.bytes.capacity(), size + 1) << size;
    }
    std::filesystem::remove(path);
}

}  // namespace
