// The millisecond clock and the blocking wait.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t TimeGetTime();

// Blocks the calling thread for `ms` milliseconds. Under the test clock it advances
// the test clock instead of sleeping.
void Sleep(std::uint32_t ms);

}  // namespace platform
