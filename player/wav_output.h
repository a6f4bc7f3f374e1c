// Writes the rendered output stream as a RIFF WAVE file of 8-bit unsigned or 16-bit
// signed PCM.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace sonvel_play {

constexpr std::size_t kWavHeaderBytes = 44;
// The most data a RIFF size field can announce along with the header.
constexpr std::uint64_t kMaxWavData = 0xFFFFFFFFull - (kWavHeaderBytes - 8) - 1;

// "RIFF" size "WAVE", a 16-byte "fmt " chunk (PCM, 8 or 16 bits) and the "data" chunk head.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint16_t channels, std::uint32_t rate,
                                                    std::uint16_t bits, std::uint32_t dataBytes);

// Writes straight to the descriptor, unbuffered: what has been handed to Write is out of
// the program, and a write that waits for a reader can be given up at a stop signal.
class WavOutput {
public:
    // `stop` (if given) is the stop signal's flag: once it is set, an output other than
    // a regular file is written no more, and a write waiting on it gives up (EINTR).
    explicit WavOutput(const std::atomic<int>* stop = nullptr) : stop_(stop) {}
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
    // True when the output is a regular file (it never waits for a reader, and is
    // rewound to correct its header).
    bool IsRegularFile() const { return regular_; }
    // After a failed write: closes, and removes the file it created, so that nothing is
    // left whose header lies about its data. Returns what became of it for the message
    // ("the partial render was removed", or why it could not be), or "" when it made no
    // file (standard output, or a pipe or device it was named).
    std::string Abandon();
    // After an interruption: closes without writing more, since a reader that stopped
    // reading would hold the write for good.
    void Drop();

private:
    bool WriteAll(const std::uint8_t* bytes, std::size_t count, std::string& error);
    bool Fail(std::string& error);

    const std::atomic<int>* stop_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool regular_ = false;
    std::string path_;
    std::uint16_t channels_ = 1;
    std::uint32_t rate_ = 0;
    std::uint16_t bits_ = 8;
    std::uint32_t announced_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace sonvel_play
