// sonvel-play: plays WAV files through the mixer, or renders them to a WAV file.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "player/options.h"
#include "player/player.h"
#include "player/stop_signals.h"
#include "player/host.h"

#ifndef SONVEL_PLAY_VERSION
#error "SONVEL_PLAY_VERSION comes from the build"
#endif

int main(int argc, char** argv) {
    // The same bytes on both systems: the inputs and renders on the standard streams, and the
    // texts.
    sonvel_play::host::BinaryStandardStreams();
    // UTF-8 on both systems, file names included.
    std::vector<std::string> arguments = sonvel_play::host::Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const sonvel_play::ParsedCommandLine parsed =
        sonvel_play::ParseCommandLine(static_cast<int>(arguments.size()), pointers.data());
    switch (parsed.outcome) {
        case sonvel_play::Outcome::Help: std::fputs(sonvel_play::HelpText(), stdout); return 0;
        case sonvel_play::Outcome::Version:
            std::printf("%s %s\n", sonvel_play::kProgram, SONVEL_PLAY_VERSION);
            return 0;
        case sonvel_play::Outcome::Usage:
            std::fprintf(stderr, "%s: %s\n", sonvel_play::kProgram, parsed.error.c_str());
            return 2;
        case sonvel_play::Outcome::Run: break;
    }
    sonvel_play::CatchStopSignals();
    return sonvel_play::Run(parsed.options);
}
