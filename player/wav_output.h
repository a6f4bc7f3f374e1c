// Writes the rendered output stream as a RIFF WAVE file of 8-bit unsigned or 16-bit
// signed PCM.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sonvel_play {

constexpr std::size_t kWavHeaderBytes = 44;
// The most data a RIFF size field can announce along with the header.
constexpr std::uint64_t kMaxWavData = 0xFFFFFFFFull - (kWavHeaderBytes - 8) - 1;

// "RIFF" size "WAVE", a 16-byte "fmt " chunk (PCM, 8 or 16 bits) and the "data" chunk head.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint16_t channels, std::uint32_t rate,
                                                    std::uint16_t bits, std::uint32_t dataBytes);

class WavOutput {
public:
    WavOutput() = default;
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;
    ~WavOutput();

    // Opens `path` ("-": standard output) and writes a header that announces
    // `dataBytes`, so that a pipe gets a complete file. False with `error` set.
    bool Open(const std::string& path, std::uint16_t channels, std::uint32_t rate,
              std::uint16_t bits, std::uint32_t dataBytes, std::string& error);
    bool Write(const std::uint8_t* bytes, std::size_t count, std::string& error);
    // Pads an odd data chunk and, when fewer bytes came than announced (an interrupted
    // render), corrects the header where the file can seek. Then closes.
    bool Finish(std::string& error);

private:
    bool Fail(std::string& error);

    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    std::uint16_t channels_ = 1;
    std::uint32_t rate_ = 0;
    std::uint16_t bits_ = 8;
    std::uint32_t announced_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace sonvel_play
