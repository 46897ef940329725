/*
 * Keeps one process-wide atomic registration count, zero at first use.
 */
#include "platform/ObserverCount.h"

namespace platform {

std::atomic<long>& liveObserverRegistrations() {
  static std::atomic<long> count{0};
  return count;
}

}  // namespace platform
