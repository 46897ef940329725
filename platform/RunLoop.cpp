#include "platform/Console.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "platform/Dispatch.h"

namespace platform {

namespace {

// The process's main thread is the one that runs static initialisation: the
// id is taken on first use, at the latest by the initialiser below.
std::thread::id mainThreadId() {
  static const std::thread::id id = std::this_thread::get_id();
  return id;
}
[[maybe_unused]] const bool kMainThreadKnown = (mainThreadId(), true);

std::mutex& registryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<WeakRef<RunLoop>>& liveRunLoops() {
  static auto* r = new std::vector<WeakRef<RunLoop>>;
  return *r;
}

thread_local Ref<RunLoop> tlsLoop;

}  // namespace

// ---- RunLoopTimer

Ref<RunLoopTimer> RunLoopTimer::scheduled(Seconds interval, bool repeats, Callback callback) {
  return scheduledOn(RunLoop::current(), interval, repeats, std::move(callback));
}

Ref<RunLoopTimer> RunLoopTimer::scheduledOn(RunLoop& loop, Seconds interval, bool repeats,
                                            Callback callback) {
  Ref<RunLoopTimer> timer(new RunLoopTimer(interval, repeats, std::move(callback)));
  timer->fireAt_ = Clock::monotonicNow() + toDuration(interval);
  loop.addTimer(timer);
  return timer;
}

RunLoopTimer::~RunLoopTimer() = default;

bool RunLoopTimer::claimLastFire() {
  if (!valid_.exchange(false)) return false;
  removeFromLoop();
  return true;
}

void RunLoopTimer::invalidate() {
  if (!valid_.exchange(false)) return;
  removeFromLoop();
}

void RunLoopTimer::removeFromLoop() {
  if (auto loop = loop_.lock()) {
    std::lock_guard lock(loop->mutex_);
    auto& v = loop->timers_;
    v.erase(std::remove_if(v.begin(), v.end(), [this](const Ref<RunLoopTimer>& t) { return t.get() == this; }),
            v.end());
  }
}

bool RunLoopTimer::isValid() const { return valid_.load(); }

void RunLoopTimer::fire() {
  auto loop = loop_.lock();
  if (!loop || !isValid()) return;
  auto self = std::static_pointer_cast<RunLoopTimer>(shared_from_this());
  loop->perform([self] {
    if (!self->repeats_ ? !self->claimLastFire() : !self->isValid()) return;
    self->callback_(*self);
  });
}

// ---- RunLoop

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() { return *mainRef(); }

Ref<RunLoop> RunLoop::mainRef() {
  static Ref<RunLoop>* loop = [] {
    auto* r = new Ref<RunLoop>(new RunLoop());
    (*r)->thread_ = mainThreadId();
    std::lock_guard lock(registryMutex());
    liveRunLoops().push_back(*r);
    return r;
  }();
  return *loop;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

RunLoop& RunLoop::current() { return *currentRef(); }

Ref<RunLoop> RunLoop::currentRef() {
  if (isMainThread()) return mainRef();
  if (!tlsLoop) {
    tlsLoop.reset(new RunLoop());
    std::lock_guard lock(registryMutex());
    auto& r = liveRunLoops();
    r.erase(std::remove_if(r.begin(), r.end(), [](const WeakRef<RunLoop>& w) { return w.expired(); }),
            r.end());
    r.push_back(tlsLoop);
  }
  return tlsLoop;
}

void RunLoop::wakeAll() {
  std::vector<Ref<RunLoop>> loops;
  {
    std::lock_guard lock(registryMutex());
    for (auto& w : liveRunLoops())
      if (auto l = w.lock()) loops.push_back(std::move(l));
  }
  for (auto& l : loops) l->wakeUp();
}

void RunLoop::perform(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back({std::move(work), {}});
  }
  cv_.notify_all();
}

void RunLoop::signal(std::weak_ptr<RunLoopSource> source) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back({{}, std::move(source)});
  }
  cv_.notify_all();
}

void RunLoop::wakeUp() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

void RunLoop::addTimer(const Ref<RunLoopTimer>& timer) {
  timer->loop_ = weak_from_this();
  {
    std::lock_guard lock(mutex_);
    timers_.push_back(timer);
  }
  cv_.notify_all();
}

bool RunLoop::nextTimerDeadline(TimePoint* out) {
  std::lock_guard lock(mutex_);
  bool found = false;
  for (auto& t : timers_) {
    if (!t->isValid()) continue;
    if (!found || t->fireAt_ < *out) *out = t->fireAt_;
    found = true;
  }
  return found;
}

size_t RunLoop::fireDueTimers() {
  size_t fired = 0;
  // Fire one due timer at a time, earliest first, re-reading the list each
  // time because callbacks may add or invalidate timers.
  for (;;) {
    Ref<RunLoopTimer> due;
    {
      std::lock_guard lock(mutex_);
      TimePoint now = Clock::monotonicNow();
      for (auto& t : timers_)
        if (t->isValid() && t->fireAt_ <= now && (!due || t->fireAt_ < due->fireAt_)) due = t;
      if (!due) break;
      if (due->repeats_) {
        auto step = toDuration(due->interval_);
        if (step.count() <= 0) step = std::chrono::milliseconds(1);
        // Skip missed ticks rather than firing a burst.
        while (due->fireAt_ <= now) due->fireAt_ += step;
      }
    }
    // Another thread may have invalidated it since we picked it.
    if (!due->repeats_ ? !due->claimLastFire() : !due->isValid()) continue;
    due->callback_(*due);
    ++fired;
  }
  return fired;
}

size_t RunLoop::runOnce(TimePoint deadline, bool realDeadline, bool wait) {
  if (!isCurrent()) {
    // Running a loop from another thread would run its work (the main
    // queue's, say) on the wrong thread: refuse.
    static std::once_flag warned;
    std::call_once(warned, [] { console("RunLoop: run from a thread that is not its own; ignored"); });
    return 0;
  }
  size_t ran = fireDueTimers();
  // Performed work runs one item at a time, so a loop run from inside an item
  // (a nested slice) carries on in FIFO order. Items added meanwhile wait for
  // the next turn.
  size_t budget;
  {
    std::lock_guard lock(mutex_);
    budget = work_.size();
  }
  for (; budget > 0; --budget) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) break;
      item = work_.takeFront();
    }
    if (item.work) {
      item.work();
    } else if (auto source = item.source.lock()) {
      source->performSource();
    }
    ++ran;
  }
  ran += fireDueTimers();
  if (ran && turnObserver_) {
    auto observer = turnObserver_;  // it may replace itself
    observer();
  }
  if (ran || !wait) return ran;

  std::unique_lock lock(mutex_);
  if (!work_.empty() || stopRequested_ || woken_) {
    woken_ = false;
    return 0;
  }
  TimePoint timerAt;
  bool hasTimer = false;
  for (auto& t : timers_)
    if (t->isValid() && (!hasTimer || t->fireAt_ < timerAt)) {
      timerAt = t->fireAt_;
      hasTimer = true;
    }
  const bool manual = Clock::currentIsManual();
  if (manual) {
    // Manual time moves only by advance(), which wakes us; poll in case a
    // test moves it from elsewhere without waking.
    auto poll = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    if (hasTimer && timerAt <= Clock::monotonicNow()) poll = std::chrono::steady_clock::now();
    cv_.wait_until(lock, realDeadline ? std::min(deadline, poll) : poll);
  } else {
    // Under the system clock platform time is steady_clock time.
    TimePoint until = deadline;
    if (hasTimer) until = std::min(until, timerAt);
    cv_.wait_until(lock, until);
  }
  woken_ = false;
  return 0;
}

void RunLoop::run() {
  std::unique_lock lock(mutex_);
  ++runDepth_;
  stopRequested_ = false;
  while (!stopRequested_) {
    lock.unlock();
    runOnce(Clock::monotonicNow() + std::chrono::hours(24), false, true);
    lock.lock();
  }
  stopRequested_ = false;
  --runDepth_;
}

void RunLoop::stop() {
  std::lock_guard lock(mutex_);
  // Only a run() or runFor() under way can be stopped; a stop with none
  // running is dropped rather than left to cut a later run short.
  if (runDepth_ > 0) stopRequested_ = true;
  cv_.notify_all();
}

void RunLoop::runFor(Seconds slice) {
  const TimePoint end = Clock::monotonicNow() + toDuration(slice);
  // Under a manual clock time may never reach `end`: the slice also ends after
  // the same span of real time, so code that pumps in slices keeps going.
  const auto realEnd = std::chrono::steady_clock::now() + toDuration(slice);
  std::unique_lock lock(mutex_);
  ++runDepth_;
  for (;;) {
    if (stopRequested_) {
      stopRequested_ = false;
      break;
    }
    lock.unlock();
    bool over = Clock::monotonicNow() >= end ||
                (Clock::currentIsManual() && std::chrono::steady_clock::now() >= realEnd);
    if (over) {
      runOnce(end, false, false);
      lock.lock();
      break;
    }
    if (Clock::currentIsManual()) runOnce(realEnd, true, true);
    else runOnce(end, false, true);
    lock.lock();
  }
  --runDepth_;
}

void RunLoop::runUntilDate(Date date) { runFor(Seconds(date.timeIntervalSinceNow())); }

bool RunLoop::runUntil(const std::function<bool()>& done, Seconds timeout, Seconds poll) {
  const auto end = std::chrono::steady_clock::now() + toDuration(timeout);
  // The condition may turn true on another thread without any event on this
  // loop: look at it again at least every `poll`.
  const auto every = std::max<std::chrono::steady_clock::duration>(toDuration(poll), std::chrono::microseconds(100));
  for (;;) {
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return done();
    runOnce(std::min(end, now + every), true, true);
  }
}

void RunLoop::setTurnObserver(std::function<void()> observer) { turnObserver_ = std::move(observer); }

size_t RunLoop::runPending() { return runOnce(TimePoint{}, false, false); }

}  // namespace platform
