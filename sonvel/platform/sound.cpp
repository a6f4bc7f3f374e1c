#include "sonvel/platform/sound.h"

namespace platform {

// Nothing in this system plays through the simple sound service, so a request to stop
// it always finds it silent.
bool SndPlaySound(const char* /*name*/, std::uint32_t /*flags*/) { return true; }

}  // namespace platform
