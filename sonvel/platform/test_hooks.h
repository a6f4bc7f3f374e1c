// The fault hooks, in one place. Every hook that makes a platform service fail lives in
// `platform::test_hooks` (the virtual device's own switches are `virtual_audio::Fail*At`),
// is armed by a test and disarmed by its neutral argument (0, false, None). A new hook
// is disarmed in ResetAllFaults as well, so that every fixture, which calls it in SetUp
// and TearDown, can never leak an armed fault into the next test.
#pragma once

namespace platform::test_hooks {

// Disarms every fault hook: allocation, module name, resources, class registration,
// window creation and the virtual device's open, prepare and write. Leaves alone what is
// not a fault: the test clock, the installed virtual device and the counters.
void ResetAllFaults();

}  // namespace platform::test_hooks
