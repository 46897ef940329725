// The number of notification and change-callback registrations alive in the
// process: the view toolkit's strict mode compares it before and after a
// test to find observers left behind.
#pragma once

#include <atomic>

namespace platform {

std::atomic<long>& liveObserverRegistrations();

}  // namespace platform
