/*
 * Implements a wait on asynchronous work with two separate locks: the condition's for the outcome
 * and its waiter, the recursive one for cancellation and the container list.
 */
#include "core/JXOperationMonitor.h"

#include "platform/Dispatch.h"

void JXOperationMonitor::cancel() {
  std::lock_guard lock(lock_);
  cancelled_ = true;
  // Held through these calls, the recursive lock still lets cancelLoad() query this monitor on the
  // same thread.
  for (auto& container : containers_)
    if (container) container->cancelLoad();
  containers_.clear();
}

void JXOperationMonitor::complete(bool success) {
  std::lock_guard lock(conditionMutex_);
  complete_ = true;
  // Set under the same lock as complete_, so the waiter returns with the outcome in place; a later
  // cancel() does not change it.
  success_ = success && !cancelled_;
  condition_.notify_one();
}

void JXOperationMonitor::waitForCompletion() {
  platform::BlockingScope blocking;
  std::unique_lock lock(conditionMutex_);
  condition_.wait(lock, [this] { return complete_.load(); });
}

bool JXOperationMonitor::waitForCompletion(platform::Seconds timeout) {
  platform::BlockingScope blocking;
  std::unique_lock lock(conditionMutex_);
  // The predicate is tested once more at the timeout, so a completion that comes just then still
  // gives true.
  return condition_.wait_for(lock, platform::toDuration(timeout), [this] { return complete_.load(); });
}

bool JXOperationMonitor::isCancelled() const {
  std::lock_guard lock(lock_);
  return cancelled_;
}

bool JXOperationMonitor::isComplete() const {
  std::lock_guard lock(lock_);
  return complete_;
}

bool JXOperationMonitor::wasSuccessful() const {
  std::lock_guard lock(lock_);
  return success_;
}

JXOperationMonitor::Containers JXOperationMonitor::containers() const {
  std::lock_guard lock(lock_);
  return containers_;
}

void JXOperationMonitor::setContainers(Containers containers) {
  std::lock_guard lock(lock_);
  containers_ = std::move(containers);
}
