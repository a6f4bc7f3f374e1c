/*
 * Disarms the injected faults of memory, module, resources, windows and virtual audio in one call.
 * Allocation counters are left alone, so a leak check can still compare them afterwards.
 */
#include "platform/test_hooks.h"

#include "platform/memory.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/virtual_wave_out.h"
#include "platform/window.h"

namespace platform::test_hooks {

void ResetAllFaults() {
    FailNthAllocation(0);
    FailModuleFileName(0);
    FailResourceStep(ResourceStep::None);
    FailClassRegistration(0);
    FailClassRegistrationWithoutCode(false);
    FailWindowCreation(false);
    virtual_audio::FailOpenAt(0);
    virtual_audio::FailPrepareAt(0);
    virtual_audio::FailWriteAt(0);
}

}  // namespace platform::test_hooks
