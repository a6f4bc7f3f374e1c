// Ctrl+C (and SIGTERM on Linux) asks the player to stop: g_stopSignal is set, the run
// releases the device and the program exits with 128 + the signal's number (130).
#pragma once

namespace sonvel_play {

void CatchStopSignals();

}  // namespace sonvel_play
