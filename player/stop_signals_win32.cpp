// The console's Ctrl+C and Ctrl+Break, and the console window being closed, come to a
// handler of ours on a thread of the system's; the player's loop sees the flag within
// one wait and stops as it does for SIGINT on Linux.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <csignal>

#include "player/player.h"
#include "player/stop_signals.h"

namespace sonvel_play {
namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: g_stopSignal.store(SIGINT); return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void CatchStopSignals() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace sonvel_play
