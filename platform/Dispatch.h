// Dispatch queues, timers, groups and semaphores.
//
// Kinds (distinct types):
// - MainQueue: serial; its work runs on the main thread when the main run loop
//   runs, FIFO. sync() from the main thread runs the work directly; from any
//   other thread it waits until the main loop has run it. A main thread
//   blocked in a wait of this file (a semaphore, a group, a serial queue's
//   sync) runs such waiting sync work meanwhile, ahead of the queue's order,
//   so a thread the main thread waits for can still hop to main.
// - ConcurrentQueue (the global queues, by priority high 2, default 0, low -2,
//   background -32768): work runs on the elastic thread pool, higher priority
//   first, no order among concurrent items. sync() runs the work directly on
//   the calling thread.
// - SerialQueue (named, private): one item at a time, FIFO, on pool threads.
//   sync() waits for its turn in the queue's order and then runs the work on
//   the calling thread while the queue holds still (so sync from the main
//   thread runs on the main thread); sync() onto the queue from its own work
//   runs the work directly instead of locking itself. The queue stays alive
//   until the work given to it ran.
// - after(delay) hands the work to the queue when the platform clock reaches
//   the due time; it never runs inside the call, even for a delay of 0.
//   Work due at the same time is handed over in the order it was scheduled.
// - isCurrent()/current() follow nesting: inside a sync() onto queue B from
//   the work of serial queue A, both A and B are current (B innermost), so a
//   sync() back onto A runs directly. On the main thread the main queue is
//   always current.
//
// The pool is elastic: when every thread is busy and work waits, it starts
// another thread (at once inside a BlockingScope, else after a short grace),
// so blocking work never starves the pool. Idle threads retire.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {

using Work = std::function<void()>;

enum class QueuePriority : long { high = 2, defaultPriority = 0, low = -2, background = -32768 };

class DispatchQueue : public Object {
 public:
  ~DispatchQueue() override;
  virtual void async(Work work) = 0;
  virtual void sync(const Work& work) = 0;
  void after(Seconds delay, Work work);
  virtual std::string label() const = 0;
  // True while the calling thread runs work of this queue.
  bool isCurrent() const;

  static DispatchQueue& main();
  static DispatchQueue& global(QueuePriority priority = QueuePriority::defaultPriority);
  // Global queue by the platform's priority number; unknown numbers map to default.
  static DispatchQueue& global(long priority);
  // The queue whose work the calling thread runs, or nullptr.
  static DispatchQueue* current();
  // A strong reference to this queue (shared ones included), for holders of Ref.
  Ref<DispatchQueue> ref();
};

// A queue that runs one item at a time, in order: the main queue or a serial
// queue. A class that one such queue owns calls assertIsCurrent() at its
// entries; the check exists in debug builds only and costs nothing in release.
class SequencedQueue : public DispatchQueue {
 public:
  void assertIsCurrent() const;
};

class MainQueue final : public SequencedQueue {
 public:
  void async(Work work) override;
  void sync(const Work& work) override;
  std::string label() const override { return "platform.main"; }
};

class ConcurrentQueue final : public DispatchQueue {
 public:
  explicit ConcurrentQueue(QueuePriority priority, std::string label);
  void async(Work work) override;
  void sync(const Work& work) override;
  std::string label() const override { return label_; }
  QueuePriority priority() const { return priority_; }

 private:
  QueuePriority priority_;
  std::string label_;
};

class SerialQueue final : public SequencedQueue {
 public:
  static Ref<SerialQueue> create(std::string label,
                                 QueuePriority priority = QueuePriority::defaultPriority);
  ~SerialQueue() override;
  void async(Work work) override;
  void sync(const Work& work) override;
  std::string label() const override { return label_; }

  SerialQueue(std::string label, QueuePriority priority);  // use create()

 private:
  void drain();
  std::string label_;
  QueuePriority priority_;
  std::mutex mutex_;
  std::deque<Work> work_;
  bool scheduled_ = false;
};

// A repeating timer source on a queue. Created suspended; resume() starts it.
// Deadlines follow start + n * interval. The handler never runs concurrently
// with itself: a tick that falls due while the previous call is still queued
// or running is dropped, as are ticks missed while the process was busy.
// Cancelling stops further handler calls (one already running finishes);
// destroying the last reference cancels it.
class DispatchTimer : public Object {
 public:
  static Ref<DispatchTimer> create(DispatchQueue& queue, TimePoint start, Seconds interval,
                                   Seconds leeway, Work handler);
  ~DispatchTimer() override;
  void resume();
  void suspend();
  void cancel();
  bool isCancelled() const;
  void setEventHandler(Work handler);

  struct State;
  explicit DispatchTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class DispatchGroup : public Object {
 public:
  static Ref<DispatchGroup> create() { return makeRef<DispatchGroup>(); }
  void enter();
  void leave();
  void async(DispatchQueue& queue, Work work);
  // Waits (real time) until every entered item left; false on time-out.
  bool wait(Seconds timeout = Seconds(1e9));
  // Runs `work` on `queue` once the group is empty (at once if it is).
  void notify(DispatchQueue& queue, Work work);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long count_ = 0;
  std::vector<std::pair<Ref<DispatchQueue>, Work>> notify_;
};

// Safe to destroy as soon as a waiter has returned, even while the thread
// that called signal() is still inside it.
class DispatchSemaphore : public Object {
 public:
  explicit DispatchSemaphore(long value = 0) : value_(value) {}
  static Ref<DispatchSemaphore> create(long value = 0) { return makeRef<DispatchSemaphore>(value); }
  void signal();
  // Waits (real time) for a signal; false on time-out.
  bool wait(Seconds timeout = Seconds(1e9));

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long value_;
};

// Declares that the current thread is about to block, so the pool may start
// another worker at once. Platform waits open one themselves.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  bool active_;
};

// Diagnostics of the elastic pool (tests and benchmarks).
struct PoolStats {
  size_t threads;
  size_t idle;
  size_t queued;
};
PoolStats poolStats();

// Tests: the number of threads the pool starts without waiting (one per
// core by default, at least 1); answers the previous value. The pool still
// grows past it for blocked work, which is what a test at the minimum shows.
size_t setPoolWidthForTesting(size_t width);

// The pool's end (platform/Shutdown.h drives it).
namespace detail {
// Work still queued and work handed on by running work keep running; the
// pool closes the moment nothing is queued or running: from then on every
// submission is dropped. True once closed, false at the deadline.
bool drainPool(std::chrono::steady_clock::time_point deadline);
bool poolClosed();
// Closes the pool (if the drain did not), stops the timers, and joins the
// pool's threads once no work runs. False when work was still running at the
// deadline: those threads are abandoned.
bool endPool(std::chrono::steady_clock::time_point deadline);
}  // namespace detail

}  // namespace platform
