// The SDL backend on SDL's "dummy" driver, held to the real backends' contract.
#include <cstdlib>

#define REAL_WAVE_OUT_SUITE SdlWaveOut
#include "real_wave_out_contract.h"

namespace real_wave_out_contract {

// Never a real sound card, whatever the environment says; before SDL's first use.
void PrepareRealOutput() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

}  // namespace real_wave_out_contract
