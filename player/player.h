// sonvel-play's work: one session, its files, and a play on the device or a render.
#pragma once

#include <atomic>

#include "player/options.h"

namespace sonvel_play {

// The signal that asks the play or render to stop (0: none). The program's handler
// only stores it; the loops look at it between blocks.
extern std::atomic<int> g_stopSignal;
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");

// Plays or renders as the options say and returns the exit status.
int Run(const Options& options);

}  // namespace sonvel_play
