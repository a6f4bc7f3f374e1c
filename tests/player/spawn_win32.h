// Windows' way of running the tool for the player tests (player_support.cpp uses
// fork and exec on Linux).
#pragma once

#include <string>
#include <vector>

namespace sonvel_play::testing {

// Starts argv[0] with the rest as its arguments and NAME=VALUE settings over the
// current environment; standard input reads `inPath` ("/dev/null" is NUL), output and
// errors go to the files.
// Returns an id for WaitProcess.
int SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& inPath, const std::string& outPath,
                 const std::string& errPath);
// Waits for the process to end and returns its exit code.
int WaitProcess(int id);

}  // namespace sonvel_play::testing
