// The program's start: the application object, the main form from its stored layout,
// the message loop.
#pragma once

#include <functional>

// Runs the game and returns the process's exit status. A failure while the main form
// is created (no audio device, say) is shown to the user, as a message box when there
// is a display to show it on and always on standard error, and gives status 1; so
// does a display that is not set or cannot be opened, on standard error only.
// `started` runs once the main form exists, right before the message loop (the test
// harness uses it to press the button).
int RunPelkimo(const std::function<void()>& started = {});
