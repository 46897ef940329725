/*
 * Counts the CPUs in the calling thread's affinity mask, or the hardware's when that gives none.
 */
#include "platform/detail/Cores.h"

#include <sched.h>

#include <thread>

namespace platform::detail {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // Returns 0 when unknown.
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace platform::detail
