// The orderly end of the process. The program entry and the test main call
// shutdown() before they return from main (and the program on SIGINT or
// SIGTERM), so no background work runs while static objects are destroyed:
//
// 1. End handlers run on the calling thread, newest first (the settings
//    store's last save waits for its save queue here).
// 2. The pool drains: queued work and the work that running work hands on
//    still run (on the main thread the main run loop is pumped meanwhile, so
//    work that waits for the main queue can finish); the pool closes the
//    moment nothing is queued or running, and drops every later submission.
// 3. The timers stop firing and the pool's threads are joined.
//
// When work still runs at the deadline, its threads are abandoned and
// shutdown() answers false: the caller then ends with endProcessNow(), which
// skips static destructors (those threads may still touch static objects).
// Objects that background threads may touch at exit are never destroyed
// anyway (the shared instances and the log's per-call-site names).
#pragma once

#include <functional>

#include "platform/Clock.h"

namespace platform {

// Registers work for step 1. Safe from any thread; a handler added while
// shutdown() runs is not run.
void addEndHandler(std::function<void()> handler);

// Steps 1-3, bounded by `grace` of real time. Runs once; later calls answer
// the first call's result. True when every pool thread was joined.
bool shutdown(Seconds grace = Seconds(10));

// Flushes the standard streams and ends the process with `status` without
// running static destructors or atexit handlers.
[[noreturn]] void endProcessNow(int status);

}  // namespace platform
