// A one-shot completion latch with which a caller waits for asynchronous
// work: the work calls complete(success) when it ends, the caller blocks in
// waitForCompletion() and then reads wasSuccessful().
//
// cancel() marks the monitor and tells each container of the operation to
// cancel its load; it does not wake the waiter, which still waits for
// complete(). A complete(true) after cancel() is not a success.
//
// Threads: any. Flags are written under the condition's lock (complete) or
// the monitor's own lock (cancel) and read under the monitor's own lock; one
// thread waits per monitor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/JXCCancellableLoad.h"
#include "platform/Clock.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXOperationMonitor : public platform::Object {
 public:
  using Containers = std::vector<Ref<JXCCancellableLoad>>;

  JXOperationMonitor() = default;

  void cancel();
  void complete(bool success);
  // Blocks until complete() was called; returns at once when it already was.
  void waitForCompletion();
  // The same, for at most `timeout`: false when complete() did not come.
  bool waitForCompletion(platform::Seconds timeout);

  bool isCancelled() const;
  bool isComplete() const;
  bool wasSuccessful() const;

  Containers containers() const;
  void setContainers(Containers containers);

 private:
  mutable std::recursive_mutex lock_;  // the monitor's own lock
  std::mutex conditionMutex_;          // the condition's lock
  std::condition_variable condition_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> complete_{false};
  std::atomic<bool> success_{false};
  Containers containers_;
};
