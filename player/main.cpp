// sonvel-play: plays WAV files through the mixer, or renders them to a WAV file.
#include <csignal>
#include <cstdio>

#include "player/options.h"
#include "player/player.h"

#ifndef SONVEL_PLAY_VERSION
#error "SONVEL_PLAY_VERSION comes from the build"
#endif

namespace {

void AskToStop(int signal) { sonvel_play::g_stopSignal.store(signal); }

// Without SA_RESTART a write that waits (a reader that stopped reading) returns at the
// signal, so that the render stops there too. The handler is reset once it has run: a
// second signal ends the program at once, with the same status as the shell sees it.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = AskToStop;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const sonvel_play::ParsedCommandLine parsed = sonvel_play::ParseCommandLine(argc, argv);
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
    CatchStopSignals();
    return sonvel_play::Run(parsed.options);
}
