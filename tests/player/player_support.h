// Helpers for running sonvel-play as a user does and for reading and writing the WAV
// files it takes and makes, written apart from the tool's own code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonvel_play::testing {

struct Outcome {
    int status = -1;  // exit status; -1 when killed by a signal
    int signal = 0;   // the signal that killed it
    std::string out, err;
};

// Runs the tool with these arguments and, on top of the test environment, these
// NAME=VALUE settings, through `launcher` (a command and its arguments) if given.
// Standard input is the file `input` opens (by default /dev/null).
Outcome RunPlayer(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::vector<std::string>& launcher = {},
                  const std::string& input = "/dev/null");

// Runs the tool on a terminal `columns` wide (a pseudo-terminal for its standard input,
// output and error). `err` gets everything the terminal was sent.
#ifndef _WIN32
Outcome RunPlayerOnTerminal(const std::vector<std::string>& args, int columns);
#endif

// Starts the tool without waiting; its output goes to the named files.
int StartPlayer(const std::vector<std::string>& args, const std::string& outPath,
                const std::string& errPath);
// Starts the tool with standard output on `outFd` (a pipe's or a terminal's end, say,
// which the child gets as its only copy) and standard error to `errPath`, SIGPIPE at
// its default whatever this process does with it.
int StartPlayerOn(const std::vector<std::string>& args, int outFd, const std::string& errPath);
Outcome WaitPlayer(int pid, const std::string& outPath, const std::string& errPath);

// Writes a PCM WAV file: `samples` interleaved, 8-bit unsigned or 16-bit signed.
void WriteWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
              std::uint16_t bits, const std::vector<int>& samples);

struct Wav {
    std::string riff, wave, fmtId, dataId;
    std::uint32_t riffSize = 0, fmtSize = 0, dataSize = 0;
    std::uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    std::uint32_t rate = 0, bytesPerSec = 0;
    std::vector<std::uint8_t> data;  // dataSize bytes
    std::size_t fileSize = 0;
};
// Reads a canonical 44-byte-header WAV file as the renderer writes it.
Wav ParseWav(const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A fresh directory under the system's temporary one, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace sonvel_play::testing
