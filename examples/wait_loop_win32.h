// The Windows side of sonvel_wait_loop, apart from the library's platform headers.
#pragma once

namespace wait_loop {

// Waits until the queue's event is signalled, handling the thread's own window
// messages meanwhile (as a program with windows must). False if the wait fails.
bool WaitForQueueOrWindowMessages(void* queueEvent);

}  // namespace wait_loop
