/*
 * Turns off the C allocator's fast bins where M_MXFAST exists, and trims freed memory in a
 * background job.
 */
#include "platform/Allocator.h"

#include <malloc.h>

#include <atomic>

#include "platform/Dispatch.h"

namespace platform {

void setUpAllocator() {
#ifdef M_MXFAST
  mallopt(M_MXFAST, 0);
#endif
}

void giveBackFreedMemorySoon() {
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  DispatchQueue::global(QueuePriority::background).async([] {
    // Cleared before the trim, so memory freed while it runs can still queue another one.
    pending = false;
    malloc_trim(0);
  });
}

}  // namespace platform
