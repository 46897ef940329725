#include "platform/RunLoop.h"

#include <algorithm>
#include <cassert>

#include "platform/Dispatch.h"

namespace platform {

namespace {

// The process's main thread is the one that runs static initialisation.
const std::thread::id kMainThreadId = std::this_thread::get_id();

std::mutex& registryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<WeakRef<RunLoop>>& registry() {
  static auto* r = new std::vector<WeakRef<RunLoop>>;
  return *r;
}

thread_local Ref<RunLoop> tlsLoop;

// The main queue is "current" while the main loop runs its work.
struct MainQueueMark {
  MainQueueMark();
  ~MainQueueMark();
};

}  // namespace

namespace detail {
void setCurrentQueue(DispatchQueue* queue);
DispatchQueue* currentQueueRaw();
}  // namespace detail

MainQueueMark::MainQueueMark() { detail::setCurrentQueue(&DispatchQueue::main()); }
MainQueueMark::~MainQueueMark() { detail::setCurrentQueue(nullptr); }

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

void RunLoopTimer::invalidate() {
  if (!valid_.exchange(false)) return;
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
    if (!self->isValid()) return;
    if (!self->repeats_) self->invalidate();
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
    (*r)->thread_ = kMainThreadId;
    std::lock_guard lock(registryMutex());
    registry().push_back(*r);
    return r;
  }();
  return *loop;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

RunLoop& RunLoop::current() { return *currentRef(); }

Ref<RunLoop> RunLoop::currentRef() {
  if (isMainThread()) return mainRef();
  if (!tlsLoop) {
    tlsLoop.reset(new RunLoop());
    std::lock_guard lock(registryMutex());
    auto& r = registry();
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
    for (auto& w : registry())
      if (auto l = w.lock()) loops.push_back(std::move(l));
  }
  for (auto& l : loops) l->wakeUp();
}

void RunLoop::perform(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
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
    if (!due->repeats_) due->invalidate();
    due->callback_(*due);
    ++fired;
  }
  return fired;
}

size_t RunLoop::runOnce(TimePoint deadline, bool realDeadline, bool wait) {
  assert(isCurrent() && "a run loop runs only on its own thread");
  size_t ran = fireDueTimers();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(work_);
  }
  if (!batch.empty()) {
    std::unique_ptr<MainQueueMark> mark;
    if (isMainThread() && !detail::currentQueueRaw()) mark = std::make_unique<MainQueueMark>();
    for (auto& w : batch) {
      w();
      ++ran;
    }
  }
  ran += fireDueTimers();
  if (ran || !wait) return ran;

  std::unique_lock lock(mutex_);
  if (!work_.empty() || stopped_ || woken_) {
    woken_ = false;
    return 0;
  }
  TimePoint until = deadline;
  TimePoint timerAt;
  bool hasTimer = false;
  for (auto& t : timers_)
    if (t->isValid() && (!hasTimer || t->fireAt_ < timerAt)) {
      timerAt = t->fireAt_;
      hasTimer = true;
    }
  if (realDeadline) {
    // `deadline` is real time; a timer wait is in platform time.
    auto realUntil = deadline;
    if (hasTimer && !Clock::current().isManual()) realUntil = std::min(realUntil, timerAt);
    if (hasTimer && Clock::current().isManual())
      realUntil = std::min(realUntil, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    cv_.wait_until(lock, realUntil);
  } else {
    if (hasTimer) until = std::min(until, timerAt);
    Clock::waitUntil(lock, cv_, until);
  }
  woken_ = false;
  return 0;
}

void RunLoop::run() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = false;
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) break;
    }
    runOnce(Clock::monotonicNow() + std::chrono::hours(24), false, true);
  }
  std::lock_guard lock(mutex_);
  stopped_ = false;
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

void RunLoop::runFor(Seconds slice) {
  const TimePoint end = Clock::monotonicNow() + toDuration(slice);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) {
        stopped_ = false;
        return;
      }
    }
    if (Clock::monotonicNow() >= end) {
      runOnce(end, false, false);
      return;
    }
    runOnce(end, false, true);
  }
}

void RunLoop::runUntilDate(Date date) { runFor(Seconds(date.timeIntervalSinceNow())); }

bool RunLoop::runUntil(const std::function<bool()>& done, Seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + toDuration(timeout);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return done();
    runOnce(end, true, true);
  }
}

size_t RunLoop::runPending() { return runOnce(TimePoint{}, false, false); }

}  // namespace platform
