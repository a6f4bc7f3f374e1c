// The files sonvel-play is given, each read whole into memory before the mixer sees
// it: the tool can then say why one cannot be read, and standard input ("-") is read
// like any file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/options.h"

namespace sonvel_play {

struct Input {
    std::string name;                 // as messages name it: the path, or "standard input"
    std::vector<std::uint8_t> bytes;  // every byte of the file
};

// The name messages give `path`.
std::string InputName(const std::string& path);

// Reads `path` ("-": standard input) into `input`. False, with `reason` set, when it
// cannot be read or holds nothing: the system's text ("No such file or directory", "Is
// a directory", "Interrupted system call" after a stop signal, ...), "the file is
// empty", or more than a memory image holds (2 GiB). A RIFF stream is read to the end
// its head gives; any other stream to its end.
bool ReadInput(const std::string& path, Input& input, std::string& reason);

}  // namespace sonvel_play
