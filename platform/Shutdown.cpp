/*
 * Ends the process in a fixed order: the handlers collected by addEndHandler() run newest first,
 * then the pool drains and its threads are joined, all against one deadline; the started flag lets
 * only the first shutdown() through.
 */
#include "platform/Shutdown.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

namespace platform {

namespace {

struct EndState {
  std::mutex mutex;
  std::vector<std::function<void()>> handlers;
  bool started = false;
  bool finished = false;
  bool joined = false;
};

EndState& endState() {
  static auto* state = new EndState;  // never destroyed: read at exit
  return *state;
}

}  // namespace

void addEndHandler(std::function<void()> handler) {
  auto& state = endState();
  std::lock_guard lock(state.mutex);
  if (!state.started) state.handlers.push_back(std::move(handler));
}

bool shutdown(Seconds grace) {
  auto& state = endState();
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(state.mutex);
    // A call that comes while the first is still under way gets false, since joined is set at its
    // end.
    if (state.started) return state.joined;
    state.started = true;
    // Swapped out so that the handlers run without the mutex; one that calls addEndHandler() would
    // otherwise block on it.
    handlers.swap(state.handlers);
  }
  const auto deadline = std::chrono::steady_clock::now() + toDuration(grace);

  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
  handlers.clear();

  if (RunLoop::isMainThread()) {
    // Work that hops to the main queue synchronously still gets its turn.
    detail::drainPool(std::chrono::steady_clock::now());
    RunLoop::main().runUntil([deadline] {
      return detail::poolClosed() || std::chrono::steady_clock::now() >= deadline;
    }, grace);
  } else {
    detail::drainPool(deadline);
  }
  const bool joined = detail::endPool(deadline);

  std::lock_guard lock(state.mutex);
  state.finished = true;
  state.joined = joined;
  return joined;
}

void endProcessNow(int status) {
  // _exit() does not flush stdio, so buffered output would be lost without this.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace platform
