// Stand-in for the application's background tasks: a task keeps the process
// working while it is in the background, until it is ended or expires.
//
// Here nothing suspends the process; the list of running tasks is what the
// shell and tests look at. expireAll() (tests, the shell when time runs out)
// calls each running task's expiration handler on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

using BackgroundTaskIdentifier = uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

class BackgroundTasks {
 public:
  static BackgroundTaskIdentifier begin(std::function<void()> expirationHandler);
  // Ending an unknown or ended task does nothing.
  static void end(BackgroundTaskIdentifier task);
  static std::vector<BackgroundTaskIdentifier> running();
  static void expireAll();
};

}  // namespace platform
