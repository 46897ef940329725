#pragma once

namespace platform::detail {

// The cores this process may run on: its CPU affinity (taskset, cgroup
// cpusets), not every core the machine has; at least 1.
unsigned usableCores();

}  // namespace platform::detail
