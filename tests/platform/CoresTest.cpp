#include "platform/detail/Cores.h"

#include <sched.h>

#include <gtest/gtest.h>

namespace {

// Runs `body` with the calling thread confined to the first `n` cores it may
// use now, then gives the old set back.
template <class Body>
void withCores(int n, Body body) {
  cpu_set_t old;
  ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
    if (CPU_ISSET(cpu, &old)) {
      CPU_SET(cpu, &narrow);
      ++taken;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
  body();
  sched_setaffinity(0, sizeof old, &old);
}

}  // namespace

// A process started under taskset (or in a cpuset) sees every core of the
// machine through hardware_concurrency; what it may use is its affinity.
TEST(CoresTest, FollowTheAffinityNotTheMachine) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int mine = CPU_COUNT(&all);
  EXPECT_EQ(platform::detail::usableCores(), static_cast<unsigned>(mine));
  withCores(1, [] { EXPECT_EQ(platform::detail::usableCores(), 1u); });
  if (mine >= 2) withCores(2, [] { EXPECT_EQ(platform::detail::usableCores(), 2u); });
  EXPECT_EQ(platform::detail::usableCores(), static_cast<unsigned>(mine));
}
