/*
 * Disarms injected faults by handing the hooks their neutral arguments one after another, keeping
 * no state of its own.
 */
#include "sonvel/platform/test_hooks.h"

#include "sonvel/platform/memory.h"
#include "sonvel/platform/module.h"
#include "sonvel/platform/resources.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"

namespace platform::test_hooks {

void ResetAllFaults() {
    FailNthAllocation(0);
    FailModuleFileName(0);
    FailResourceStep(ResourceStep::None);
    FailClassRegistration(0);
    // A separate switch from the error code above, so clearing that one alone could leave this
    // failure armed.
    FailClassRegistrationWithoutCode(false);
    FailWindowCreation(false);
    virtual_audio::FailOpenAt(0);
    virtual_audio::FailPrepareAt(0);
    virtual_audio::FailWriteAt(0);
}

}  // namespace platform::test_hooks
