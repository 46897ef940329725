// Operations and operation queues.
//
// An Operation runs main() once. It is ready when every dependency has
// finished. cancel() sets the flag: a running main() checks isCancelled() and
// returns early; an operation cancelled before it starts finishes without
// running main() as soon as its queue has a free slot, without waiting for
// its dependencies (so a cancelled dependency soon counts as finished). The
// completion block runs once, on a pool thread, after the operation
// finished, cancelled or not. Dependencies may be added or removed until the
// operation starts; a subclass that overrides cancel() calls the base.
//
// An OperationQueue starts ready operations in the order they were added,
// at most maxConcurrentOperationCount at a time (-1: as many as the pool
// gives), on the elastic pool. waitUntilAllOperationsAreFinished() does not
// wait for completion blocks. A change of operationCount() is reported to
// observers of "operationCount" (Object::observeValue) on the thread that
// made it: the adding thread, or a pool thread when an operation leaves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Object.h"

namespace platform {

class OperationQueue;

class Operation : public Object {
 public:
  Operation();
  ~Operation() override;

  virtual void main() {}
  // Runs the operation on the calling thread (what the queue calls).
  void start();
  virtual void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  bool isExecuting() const { return executing_.load(); }
  bool isFinished() const { return finished_.load(); }
  bool isReady() const;

  void addDependency(const Ref<Operation>& op);
  void removeDependency(const Ref<Operation>& op);
  std::vector<Ref<Operation>> dependencies() const;

  void setCompletionBlock(std::function<void()> block);
  // Waits (real time) until finished; false on time-out.
  bool waitUntilFinished(Seconds timeout = Seconds(1e9));

  void setName(std::string name);
  std::string name() const;

 private:
  friend class OperationQueue;
  void finish();
  void notifyDependents();
  void rescheduleOwnQueue();

  mutable std::mutex mutex_;
  std::condition_variable finishedCv_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::vector<Ref<Operation>> dependencies_;
  std::vector<WeakRef<Operation>> dependents_;  // operations that wait for us
  WeakRef<OperationQueue> queue_;               // the queue we were added to
  std::function<void()> completion_;
  std::string name_;
};

class BlockOperation final : public Operation {
 public:
  static Ref<BlockOperation> create(std::function<void()> block);
  explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
  void main() override {
    if (block_) block_();
  }

 private:
  std::function<void()> block_;
};

class OperationQueue : public Object {
 public:
  static Ref<OperationQueue> create(std::string name = {});
  explicit OperationQueue(std::string name) : name_(std::move(name)) {}
  ~OperationQueue() override;

  void addOperation(const Ref<Operation>& op);
  Ref<Operation> addOperationWithBlock(std::function<void()> block);
  void cancelAllOperations();
  // Waits (real time) until every added operation finished; false on time-out.
  bool waitUntilAllOperationsAreFinished(Seconds timeout = Seconds(1e9));

  std::vector<Ref<Operation>> operations() const;
  size_t operationCount() const;
  void setMaxConcurrentOperationCount(long count);
  long maxConcurrentOperationCount() const;
  void setSuspended(bool suspended);
  bool isSuspended() const;
  std::string name() const { return name_; }

 private:
  friend class Operation;
  void schedule();
  void operationFinished(const Ref<Operation>& op);

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable idleCv_;
  std::vector<Ref<Operation>> pending_;
  std::vector<Ref<Operation>> running_;
  long maxConcurrent_ = -1;
  bool suspended_ = false;
};

}  // namespace platform
