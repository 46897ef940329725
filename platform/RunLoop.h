// Per-thread run loops.
//
// Every thread may have one run loop (RunLoop::current() creates it). The
// main thread's loop, RunLoop::main(), drains the main dispatch queue; the
// program entry runs it with run(), tests pump it with runUntil().
//
// Contract:
// - perform() may be called from any thread; the work runs on the loop's own
//   thread, in FIFO order, the next time the loop runs. Never inline.
// - Timers fire on the loop's thread by the platform clock (see Clock.h).
// - Work runs one item at a time in FIFO order, also when the loop is run
//   again from inside an item (a nested slice carries on with the next item).
// - runFor()/runUntilDate() run by the platform clock (under a manual clock a
//   slice also ends after its span of real time); runUntil() takes a
//   real-time bound and returns whether the condition became true.
// - stop() ends the innermost run()/runFor() under way (from any thread); with
//   none under way it does nothing.
// - A loop runs only on its own thread; running it from another does nothing
//   (and says so once on stderr).
#pragma once

#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Ring.h"

namespace platform {

class RunLoop;

// Work a run loop performs again and again without a new closure each time
// (a stream's "bytes available"): signal() queues it like perform() does,
// and it runs only while its owner keeps it alive.
class RunLoopSource {
 public:
  virtual ~RunLoopSource() = default;
  virtual void performSource() = 0;
};

// A timer on one run loop. Invalidate it (or let its owner's destructor do
// so) to stop it; a non-repeating timer invalidates itself after firing.
class RunLoopTimer : public Object {
 public:
  using Callback = std::function<void(RunLoopTimer&)>;

  // Schedules on the current thread's run loop.
  static Ref<RunLoopTimer> scheduled(Seconds interval, bool repeats, Callback callback);
  static Ref<RunLoopTimer> scheduledOn(RunLoop& loop, Seconds interval, bool repeats,
                                       Callback callback);
  ~RunLoopTimer() override;

  void invalidate();
  bool isValid() const;
  Seconds interval() const { return interval_; }
  // Fires now on the next loop turn (repeating timers keep their schedule).
  void fire();

 private:
  friend class RunLoop;
  RunLoopTimer(Seconds interval, bool repeats, Callback callback)
      : interval_(interval), repeats_(repeats), callback_(std::move(callback)) {}

  // Invalidates for the last call of a one-shot timer; false when someone
  // else invalidated it first.
  bool claimLastFire();
  void removeFromLoop();

  Seconds interval_;
  bool repeats_;
  Callback callback_;
  TimePoint fireAt_{};
  std::atomic<bool> valid_{true};
  WeakRef<RunLoop> loop_;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  static RunLoop& current();
  static Ref<RunLoop> currentRef();
  static RunLoop& main();
  static Ref<RunLoop> mainRef();
  static bool isMainThread();

  ~RunLoop();

  void perform(std::function<void()> work);
  // Queues `source` in FIFO order with performed work; allocates nothing
  // once the queue has grown to its working size.
  void signal(std::weak_ptr<RunLoopSource> source);

  // Runs until stop() is called.
  void run();
  // Ends the innermost run()/runFor() under way.
  void stop();
  // Runs for `slice` of platform time, or until stop().
  void runFor(Seconds slice);
  void runUntilDate(Date date);
  // Runs until `done()` is true or `timeout` of real time passed; returns
  // done(). The condition is tested after every turn and at least every
  // `poll` (a caller whose condition only changes by work on this loop or
  // with a wakeUp() may poll rarely and so sleep between events).
  bool runUntil(const std::function<bool()>& done, Seconds timeout, Seconds poll = Seconds(0.002));
  // Runs what is ready now (performed work and due timers) without waiting;
  // returns how many items ran.
  size_t runPending();

  // Called at the end of every turn of this loop in which work or a timer
  // ran, on the loop's thread (the view toolkit's layout and display pass).
  // One observer per loop; an empty function removes it.
  void setTurnObserver(std::function<void()> observer);

  // Wakes the loop if it is waiting, e.g. after an outside event.
  void wakeUp();
  bool isCurrent() const { return std::this_thread::get_id() == thread_; }

  // Called by the manual clock: the earliest timer deadline, if any.
  bool nextTimerDeadline(TimePoint* out);
  static void wakeAll();

 private:
  friend class RunLoopTimer;
  RunLoop();
  void addTimer(const Ref<RunLoopTimer>& timer);
  // One turn: run ready work, then wait at most until `deadline`.
  size_t runOnce(TimePoint deadline, bool realDeadline, bool wait);
  size_t fireDueTimers();

  std::thread::id thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  struct Item {
    std::function<void()> work;
    std::weak_ptr<RunLoopSource> source;
  };
  Ring<Item> work_;
  std::vector<Ref<RunLoopTimer>> timers_;
  int runDepth_ = 0;  // run()/runFor() under way on this loop
  bool stopRequested_ = false;
  bool woken_ = false;
  std::function<void()> turnObserver_;  // the loop's own thread only
};

}  // namespace platform
