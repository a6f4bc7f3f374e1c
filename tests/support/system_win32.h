// Windows services the tests use beside our platform headers (which cannot meet
// <windows.h> in one file).
#pragma once

#include <string>

namespace test_support {

// True when the event is signalled within `timeoutMs`.
bool EventSignalled(void* event, int timeoutMs);
// True while the handle is open.
bool HandleOpen(void* handle);
// The running program's full path as the process record has it, in UTF-8 with '/'.
std::string ProcessImagePath();

}  // namespace test_support
