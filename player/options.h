// The command line of sonvel-play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonvel_play {

constexpr const char* kProgram = "sonvel-play";
constexpr std::uint16_t kLoopForever = 0xFFFF;
// The file name that reads one file from standard input.
constexpr const char* kStandardInput = "-";

enum class Verbosity { Quiet, Normal, Verbose };

struct Options {
    std::vector<std::string> files;  // kStandardInput (at most once) is standard input
    bool queue = false;
    std::uint16_t loops = 0;  // extra plays of each file; kLoopForever
    bool stereo = false;
    int rateCode = 0;  // 11, 22 or 44; 0: as the INI file says
    std::optional<int> blocks;
    std::optional<int> blockBytes;
    bool resample = false;
    std::optional<int> bits;            // 8 or 16; unset: as the INI file says (8 by default)
    std::optional<std::string> output;  // "-" is standard output
    std::optional<double> duration;     // seconds
    std::optional<double> volume;       // 0..1, every file's channel
    std::optional<double> pan;          // -1 (left) .. 1 (right)
    std::optional<int> fadeInMs;        // from silence at the start
    std::optional<int> fadeOutMs;       // to silence where the last play ends
    bool keepGoing = false;
    Verbosity verbosity = Verbosity::Normal;
};

enum class Outcome { Run, Help, Version, Usage };

struct ParsedCommandLine {
    Outcome outcome = Outcome::Run;
    Options options;
    std::string error;  // for Usage: one line, without the program name
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

const char* HelpText();

}  // namespace sonvel_play
