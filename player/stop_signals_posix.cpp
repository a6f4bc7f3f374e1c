#include <csignal>

#include "player/player.h"
#include "player/stop_signals.h"

namespace sonvel_play {
namespace {

void AskToStop(int signal) { g_stopSignal.store(signal); }

}  // namespace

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

}  // namespace sonvel_play
