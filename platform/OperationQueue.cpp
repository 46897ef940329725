/*
 * Runs operations on the global dispatch queue once their dependencies have finished and a slot is
 * free. addOperation() puts an operation into pending_, schedule() moves those that may start to
 * running_ and dispatches them, and operationFinished() removes them and schedules again.
 * Cancelling, finishing or changing dependencies also makes the affected queue look again.
 * schedule() takes an operation's mutex while holding the queue's, so code must not take a queue's
 * mutex while holding an operation's.
 */
#include "platform/OperationQueue.h"

#include <algorithm>

namespace platform {

Operation::Operation() = default;
Operation::~Operation() = default;

bool Operation::isReady() const {
  std::lock_guard lock(mutex_);
  // Reads the dependency's atomic flag and not its mutex, so two operations' locks are not nested
  // here. No dependencies means ready.
  for (auto& d : dependencies_)
    if (!d->isFinished()) return false;
  return true;
}

void Operation::addDependency(const Ref<Operation>& op) {
  // An operation that depended on itself could never become ready.
  if (!op || op.get() == this) return;
  {
    std::lock_guard lock(mutex_);
    if (std::find(dependencies_.begin(), dependencies_.end(), op) != dependencies_.end()) return;
    dependencies_.push_back(op);
  }
  // The dependency tells us when it finishes, even when we were queued
  // before it was added.
  if (auto self = std::static_pointer_cast<Operation>(weak_from_this().lock())) {
    bool finished;
    {
      // finish() sets finished_ under this same mutex. So either it finds us in dependents_
      // afterwards, or we see the flag here and reschedule ourselves; testing the flag outside the
      // lock could lose the wake-up.
      std::lock_guard lock(op->mutex_);
      finished = op->finished_;
      if (!finished) op->dependents_.push_back(self);
    }
    if (finished) rescheduleOwnQueue();
  }
}

void Operation::removeDependency(const Ref<Operation>& op) {
  {
    std::lock_guard lock(mutex_);
    dependencies_.erase(std::remove(dependencies_.begin(), dependencies_.end(), op), dependencies_.end());
  }
  // The one removed may have been the last unfinished dependency.
  rescheduleOwnQueue();
}

std::vector<Ref<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mutex_);
  return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(block);
}

void Operation::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

std::string Operation::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void Operation::cancel() {
  // A repeated cancel stops here, so the queue is woken once.
  if (cancelled_.exchange(true)) return;
  // A waiting operation can now finish at once: let its queue look again.
  rescheduleOwnQueue();
}

void Operation::rescheduleOwnQueue() {
  Ref<OperationQueue> queue;
  {
    // The lock must be released before schedule(), which calls isReady() on this operation and
    // takes the same mutex again.
    std::lock_guard lock(mutex_);
    queue = queue_.lock();
  }
  if (queue) queue->schedule();
}

void Operation::start() {
  if (finished_ || executing_.exchange(true)) return;
  if (!cancelled_) main();
  // Also reached when cancelled, so that waiters and dependents are released although main() was
  // skipped.
  finish();
}

void Operation::finish() {
  std::function<void()> completion;
  {
    std::lock_guard lock(mutex_);
    executing_ = false;
    finished_ = true;
    // Moved out, so the block can run just once, and anything it captured is no longer held by the
    // operation.
    completion = std::move(completion_);
    completion_ = nullptr;
    finishedCv_.notify_all();
  }
  if (completion) DispatchQueue::global().async(std::move(completion));
  notifyDependents();
}

void Operation::notifyDependents() {
  std::vector<WeakRef<Operation>> dependents;
  {
    std::lock_guard lock(mutex_);
    dependents.swap(dependents_);
  }
  for (auto& w : dependents)
    if (auto d = w.lock()) d->rescheduleOwnQueue();
}

bool Operation::waitUntilFinished(Seconds timeout) {
  BlockingScope blocking;
  std::unique_lock lock(mutex_);
  return finishedCv_.wait_for(lock, toDuration(timeout), [this] { return finished_.load(); });
}

Ref<BlockOperation> BlockOperation::create(std::function<void()> block) {
  return makeRef<BlockOperation>(std::move(block));
}

Ref<OperationQueue> OperationQueue::create(std::string name) {
  return makeRef<OperationQueue>(std::move(name));
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const Ref<Operation>& op) {
  if (!op) return;
  {
    std::lock_guard lock(op->mutex_);
    // Set before the operation enters pending_, so that a cancel or a finishing dependency in
    // between already reaches this queue.
    op->queue_ = std::static_pointer_cast<OperationQueue>(shared_from_this());
  }
  {
    std::lock_guard lock(mutex_);
    // Adding an operation that is still waiting or running changes nothing.
    if (std::find(pending_.begin(), pending_.end(), op) != pending_.end() ||
        std::find(running_.begin(), running_.end(), op) != running_.end())
      return;
    pending_.push_back(op);
  }
  didChangeValueForKey("operationCount");
  schedule();
}

Ref<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
  auto op = BlockOperation::create(std::move(block));
  addOperation(op);
  return op;
}

void OperationQueue::schedule() {
  std::vector<Ref<Operation>> toStart;
  {
    std::lock_guard lock(mutex_);
    if (suspended_) return;
    for (auto it = pending_.begin(); it != pending_.end();) {
      // A negative limit means none, and 0 starts nothing. With a limit of 2 and one running, the
      // first ready operation fills the slot and the loop ends; those not ready are stepped over,
      // so later ones may overtake them.
      if (maxConcurrent_ >= 0 && static_cast<long>(running_.size()) >= maxConcurrent_) break;
      // A cancelled operation is ready at once: it finishes without running.
      if ((*it)->isCancelled() || (*it)->isReady()) {
        toStart.push_back(*it);
        // Moved between the lists under one lock, so a concurrent schedule() cannot start it twice
        // and the operation count does not dip.
        running_.push_back(*it);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (toStart.empty()) return;
  auto self = std::static_pointer_cast<OperationQueue>(shared_from_this());
  for (auto& op : toStart) {
    // The captured self keeps the queue alive until its started operations have been taken off
    // running_.
    DispatchQueue::global().async([self, op] {
      op->start();
      self->operationFinished(op);
    });
  }
}

void OperationQueue::operationFinished(const Ref<Operation>& op) {
  {
    std::lock_guard lock(mutex_);
    running_.erase(std::remove(running_.begin(), running_.end(), op), running_.end());
    idleCv_.notify_all();
  }
  didChangeValueForKey("operationCount");
  schedule();
}

void OperationQueue::cancelAllOperations() {
  // Walks a copy, since cancel() leads back into schedule(), which locks mutex_ and changes the
  // lists.
  for (auto& op : operations()) op->cancel();
  schedule();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(Seconds timeout) {
  BlockingScope blocking;
  std::unique_lock lock(mutex_);
  return idleCv_.wait_for(lock, toDuration(timeout),
                          [this] { return pending_.empty() && running_.empty(); });
}

std::vector<Ref<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(mutex_);
  std::vector<Ref<Operation>> all = running_;
  all.insert(all.end(), pending_.begin(), pending_.end());
  return all;
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(mutex_);
  return running_.size() + pending_.size();
}

void OperationQueue::setMaxConcurrentOperationCount(long count) {
  {
    std::lock_guard lock(mutex_);
    maxConcurrent_ = count;
  }
  // A higher limit may let waiting operations start; a lower one leaves those running alone.
  schedule();
}

long OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(mutex_);
  return maxConcurrent_;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
  }
  // Suspending just stops new starts; resuming has to look for what became ready meanwhile.
  if (!suspended) schedule();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

}  // namespace platform
