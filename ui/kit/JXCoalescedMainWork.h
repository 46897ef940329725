// Main-queue work asked for from any thread, run once for all the asks made
// before it runs: a burst of notices (a sync job's progress) gives one
// table reload, not one per notice. The work should hold its owner weakly;
// a pending run that outlives the owner finds nothing to do.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class JXCoalescedMainWork {
 public:
  explicit JXCoalescedMainWork(std::function<void()> work);
  // Any thread: a run is scheduled unless one is already waiting.
  void request() { request(state_); }
  // The same ask as a closure that holds only the shared state, for an
  // observer on another thread (it never takes the owner there).
  std::function<void()> requester() const {
    return [state = state_] { request(state); };
  }
  // How many runs the work has had (tests).
  long runs() const { return state_->runs.load(); }

 private:
  struct State {
    std::function<void()> work;
    std::atomic<bool> pending{false};
    std::atomic<long> runs{0};
  };
  static void request(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};
