#include "platform/Dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <deque>
#include <list>
#include <map>
#include <queue>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/detail/Cores.h"
#include "platform/detail/CurrentQueueScope.h"
#include "platform/detail/DispatchTimers.h"

namespace platform {

namespace detail {
namespace {
thread_local CurrentQueueScope* tlsTop = nullptr;
}
CurrentQueueScope::CurrentQueueScope(DispatchQueue* queue) : queue_(queue), previous_(tlsTop) {
  tlsTop = this;
}
CurrentQueueScope::~CurrentQueueScope() { tlsTop = previous_; }
}  // namespace detail

using detail::CurrentQueueScope;

namespace {

// ---- The elastic pool
//
// Counters (under mutex_): threads_ alive; idle_ waiting for a wake token;
// wakeTokens_ handed to idle threads and not yet taken; starting_ spawned
// and not yet looking for work; blocked_ inside a BlockingScope. Work that
// is queued gets a thread by waking an idle one that nobody has claimed yet,
// else by starting one while fewer than one per core are running; when
// every thread is busy or blocked without saying so, the monitor starts one
// after a short grace in which no work was taken.
//
// The end (detail::drainPool/endPool): once draining, the pool closes the
// moment nothing is queued or running (closed_ set under the same lock that
// saw it idle, so a busy timer cannot hide the moment); a closed pool drops
// whatever is submitted. Then its threads leave and are joined.

class Pool {
 public:
  static Pool& instance() {
    static Pool* pool = new Pool();  // never destroyed: threads may outlive main
    return *pool;
  }

  void submit(QueuePriority priority, Work work) {
    std::vector<std::thread> retired;
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      return;  // the process is ending: nothing new starts (`work` goes here)
    }
    retired.swap(retired_);
    queues_[slot(priority)].push_back(Item{std::move(work), std::chrono::steady_clock::now()});
    ++queued_;
    if (idle_ > wakeTokens_) {
      wakeOneLocked();
    } else if (running() < target()) {
      spawnLocked();
    } else {
      // Everyone is busy: the monitor starts a thread if nothing moves soon.
      monitorCv_.notify_one();
    }
    lock.unlock();
    for (auto& t : retired) t.join();
  }

  // Closes the pool as soon as nothing is queued or running; true once closed.
  bool drain(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    draining_ = true;
    noteIdleLocked();
    return drainCv_.wait_until(lock, deadline, [this] { return closed_; });
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Closes the pool; when no work runs, its threads end and are joined
  // (true). Work still running at the deadline keeps its thread (false).
  bool end(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    if (!drainCv_.wait_until(lock, deadline, [this] { return active_ == 0; })) return false;
    exiting_ = true;
    cv_.notify_all();
    monitorCv_.notify_all();
    const bool left = exitCv_.wait_until(lock, deadline, [this] { return threads_ == 0 && !monitorRunning_; });
    std::vector<std::thread> retired;
    retired.swap(retired_);
    if (monitorRunning_ == false && monitor_.joinable()) retired.push_back(std::move(monitor_));
    lock.unlock();
    for (auto& t : retired) t.join();
    return left;
  }

  void enterBlocking() {
    std::lock_guard lock(mutex_);
    ++blocked_;
    // This thread stops taking work: make sure waiting work has another.
    if (queued_ > wakeTokens_ + starting_) {
      if (idle_ > wakeTokens_) wakeOneLocked();
      else if (running() < target()) spawnLocked();
    }
  }
  void leaveBlocking() {
    std::lock_guard lock(mutex_);
    --blocked_;
  }

  PoolStats stats() {
    std::lock_guard lock(mutex_);
    return {threads_, idle_, queued_};
  }

  size_t setWidth(size_t width) {
    std::lock_guard lock(mutex_);
    const size_t previous = cores_;
    narrowed_ = width < std::max(2u, detail::usableCores());
    cores_ = std::max<size_t>(1, width);
    // Idle threads beyond the width leave now rather than after their idle time.
    cv_.notify_all();
    return previous;
  }

  static thread_local bool tlsIsWorker;

 private:
  struct Item {
    Work work;
    std::chrono::steady_clock::time_point queuedAt;
  };
  static constexpr size_t kMaxThreads = 512;
  static constexpr auto kIdleRetire = std::chrono::seconds(15);
  static constexpr auto kStarvationGrace = std::chrono::milliseconds(20);

  Pool() : cores_(std::max(2u, detail::usableCores())) {
    std::lock_guard lock(mutex_);
    monitor_ = std::thread([this] { monitor(); });
  }

  static size_t slot(QueuePriority p) {
    switch (p) {
      case QueuePriority::high: return 0;
      case QueuePriority::defaultPriority: return 1;
      case QueuePriority::low: return 2;
      case QueuePriority::background: return 3;
    }
    return 1;
  }
  size_t running() const { return threads_ - idle_ - blocked_; }
  size_t target() const { return cores_; }

  void wakeOneLocked() {
    ++wakeTokens_;
    cv_.notify_one();
  }

  void spawnLocked() {
    if (threads_ >= kMaxThreads || exiting_) return;
    ++threads_;
    ++starting_;
    handles_.emplace_back();
    auto handle = std::prev(handles_.end());
    try {
      // The worker reads its handle only under mutex_, which we hold.
      *handle = std::thread([this, handle] { worker(handle); });
    } catch (...) {
      // Out of threads: the work waits for one that is already there.
      handles_.erase(handle);
      --threads_;
      --starting_;
    }
  }

  // The calling worker leaves; its handle waits to be joined by another thread.
  void retireLocked(std::list<std::thread>::iterator handle) {
    retired_.push_back(std::move(*handle));
    handles_.erase(handle);
    --threads_;
    exitCv_.notify_all();
  }

  void noteIdleLocked() {
    if (active_ != 0) return;
    if (draining_ && queued_ == 0) closed_ = true;
    drainCv_.notify_all();
  }

  bool popLocked(Work* out) {
    for (auto& q : queues_) {
      if (!q.empty()) {
        *out = std::move(q.front().work);
        q.pop_front();
        --queued_;
        ++popped_;
        return true;
      }
    }
    return false;
  }

  void worker(std::list<std::thread>::iterator handle) {
    tlsIsWorker = true;
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
      Work work;
      if (!closed_ && popLocked(&work)) {
        ++active_;
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        --active_;
        noteIdleLocked();
        continue;
      }
      if (exiting_) {
        retireLocked(handle);
        return;
      }
      ++idle_;
      bool woken = cv_.wait_for(lock, kIdleRetire, [this] {
        return wakeTokens_ > 0 || exiting_ || (queued_ == 0 && threads_ > cores_ && narrowed_);
      });
      --idle_;
      if (woken && wakeTokens_ > 0) {
        --wakeTokens_;
        continue;
      }
      if (exiting_) continue;
      if (queued_ == 0 && threads_ > cores_) {
        retireLocked(handle);
        return;
      }
    }
  }

  // Starts a thread when work has waited past the grace while every thread
  // is busy: blocking work that did not declare itself still cannot starve us.
  void monitor() {
    std::unique_lock lock(mutex_);
    monitorRunning_ = true;
    for (;;) {
      if (exiting_) {
        monitorRunning_ = false;
        exitCv_.notify_all();
        return;
      }
      if (queued_ == 0 || closed_) {
        monitorCv_.wait(lock);
        continue;
      }
      const std::uint64_t poppedBefore = popped_;
      monitorCv_.wait_for(lock, kStarvationGrace);
      // Work that moves (threads busy with short items) needs no new thread.
      if (queued_ == 0 || popped_ != poppedBefore) continue;
      auto now = std::chrono::steady_clock::now();
      auto oldest = now;
      for (auto& q : queues_)
        if (!q.empty()) oldest = std::min(oldest, q.front().queuedAt);
      if (exiting_ || now - oldest < kStarvationGrace || queued_ <= wakeTokens_ + starting_) continue;
      if (idle_ > wakeTokens_) wakeOneLocked();
      else spawnLocked();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable monitorCv_;
  std::array<std::deque<Item>, 4> queues_;
  size_t cores_;
  bool narrowed_ = false;  // a test set the width below one per core
  size_t threads_ = 0;
  size_t idle_ = 0;
  size_t blocked_ = 0;
  size_t queued_ = 0;
  size_t wakeTokens_ = 0;
  size_t starting_ = 0;
  std::uint64_t popped_ = 0;
  // The end.
  size_t active_ = 0;       // work items running
  bool draining_ = false;   // close at the first idle moment
  bool closed_ = false;     // submissions are dropped
  bool exiting_ = false;    // threads leave
  bool monitorRunning_ = false;
  std::condition_variable drainCv_;
  std::condition_variable exitCv_;
  std::thread monitor_;
  std::list<std::thread> handles_;    // workers alive
  std::vector<std::thread> retired_;  // workers that left, to be joined
};

thread_local bool Pool::tlsIsWorker = false;

// ---- Work that timers hand to other queues under a manual clock

class HandedWork {
 public:
  static HandedWork& instance() {
    static HandedWork* h = new HandedWork();
    return *h;
  }
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) cv_.notify_all();
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_until(lock, deadline, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  size_t count_ = 0;
};

// Hands timer work to its queue. Under a manual clock, work for queues other
// than the main queue is counted until it finished, so advance() can wait.
void handOver(DispatchQueue& queue, Work work) {
  if (&queue != &DispatchQueue::main() && Clock::currentIsManual()) {
    HandedWork::instance().begin();
    queue.async([work = std::move(work)] {
      work();
      HandedWork::instance().end();
    });
    return;
  }
  queue.async(std::move(work));
}

// ---- Timer service: `after` work and dispatch timers

class TimerService {
 public:
  static TimerService& instance() {
    static TimerService* service = new TimerService();
    return *service;
  }

  using Fire = std::function<void()>;
  void schedule(TimePoint at, Fire fire) {
    std::lock_guard lock(mutex_);
    heap_.push(Entry{at, seq_++, std::move(fire)});
    cv_.notify_all();
  }

  bool nextDeadline(TimePoint* out) {
    std::lock_guard lock(mutex_);
    if (heap_.empty()) return false;
    *out = heap_.top().at;
    return true;
  }

  // Fires every due entry, earliest first. One firer at a time (the service
  // thread or a manual clock's advance), so entries are handed over strictly
  // in deadline order and, when this returns, every due entry has been.
  void fireDue() {
    std::lock_guard firing(fireMutex_);
    for (;;) {
      Fire fire;
      {
        std::lock_guard lock(mutex_);
        if (stopped_ || heap_.empty() || heap_.top().at > Clock::monotonicNow()) return;
        fire = std::move(const_cast<Entry&>(heap_.top()).fire);
        heap_.pop();
      }
      fire();
    }
  }

  void wake() {
    // Under the lock, so a loop between reading the clock and waiting
    // cannot miss it.
    std::lock_guard lock(mutex_);
    cv_.notify_all();
  }

 private:
  struct Entry {
    TimePoint at;
    std::uint64_t seq;
    Fire fire;
    bool operator>(const Entry& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };

 public:
  // At the end of the process: nothing fires any more (pending entries stay,
  // never run) and the service thread is joined.
  void stop() {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      cv_.notify_all();
      thread.swap(thread_);
    }
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }

 private:
  TimerService() {
    std::lock_guard lock(mutex_);
    thread_ = std::thread([this] { loop(); });
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return;
      if (heap_.empty()) {
        cv_.wait(lock);
        continue;
      }
      TimePoint at = heap_.top().at;
      if (at > Clock::monotonicNow()) {
        Clock::waitUntil(lock, cv_, at);
        continue;
      }
      lock.unlock();
      fireDue();
      lock.lock();
    }
  }

  friend class timers::ExclusiveFiring;
  std::recursive_mutex fireMutex_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
  std::uint64_t seq_ = 0;
  bool stopped_ = false;
  std::thread thread_;
};

// ---- Main-queue sync work handed to a waiting main thread
//
// A thread in MainQueue::sync waits for the main thread. If the main thread
// is itself blocked in a platform wait (a semaphore, a group, a serial
// queue's sync) for that thread, neither would move; so such a wait runs the
// sync work that other threads are waiting on, on the main thread, between
// slices of its own wait. Each item runs once: from the wait or from the
// main queue, whichever comes first.
struct MainSyncItem {
  const Work* work = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

class MainHandOff {
 public:
  static MainHandOff& instance() {
    static auto* handOff = new MainHandOff;
    return *handOff;
  }
  void add(const std::shared_ptr<MainSyncItem>& item) {
    std::lock_guard lock(mutex_);
    items_.push_back(item);
    pending_.store(true);
  }
  bool pending() const { return pending_.load(); }
  // Main thread: runs `item` unless it ran already.
  void run(const std::shared_ptr<MainSyncItem>& item) {
    {
      std::lock_guard lock(mutex_);
      auto it = std::find(items_.begin(), items_.end(), item);
      if (it == items_.end()) return;
      items_.erase(it);
      pending_.store(!items_.empty());
    }
    execute(*item);
  }
  // Main thread: runs every item handed over so far.
  void runAll() {
    for (;;) {
      std::shared_ptr<MainSyncItem> item;
      {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return;
        item = items_.front();
        items_.pop_front();
        pending_.store(!items_.empty());
      }
      execute(*item);
    }
  }

 private:
  static void execute(MainSyncItem& item) {
    {
      CurrentQueueScope scope(&DispatchQueue::main());
      (*item.work)();
    }
    std::lock_guard lock(item.mutex);
    item.done = true;
    item.cv.notify_all();
  }
  std::mutex mutex_;
  std::deque<std::shared_ptr<MainSyncItem>> items_;
  std::atomic<bool> pending_{false};
};

// The wait of a platform primitive. On the main thread it serves handed-off
// sync work between slices of at most 1 ms; elsewhere it is a plain wait.
template <class Predicate>
bool waitUntilServingMain(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::chrono::steady_clock::time_point deadline, Predicate done) {
  if (!RunLoop::isMainThread()) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      cv.wait(lock, done);
      return true;
    }
    return cv.wait_until(lock, deadline, done);
  }
  MainHandOff& handOff = MainHandOff::instance();
  for (;;) {
    if (done()) return true;
    if (handOff.pending()) {
      lock.unlock();
      handOff.runAll();
      lock.lock();
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(1)), done);
  }
}

std::chrono::steady_clock::time_point deadlineAfter(Seconds timeout) {
  auto now = std::chrono::steady_clock::now();
  auto span = toDuration(std::min(timeout, Seconds(1e9)));
  return span > std::chrono::steady_clock::duration::zero() ? now + span : now;
}

// Waits for `work` to run on the main queue, in a blocking scope.
void runOnMainAndWait(DispatchQueue& main, const Work& work) {
  auto item = std::make_shared<MainSyncItem>();
  item->work = &work;
  MainHandOff::instance().add(item);
  main.async([item] { MainHandOff::instance().run(item); });
  BlockingScope blocking;
  std::unique_lock lock(item->mutex);
  item->cv.wait(lock, [&] { return item->done; });
}

}  // namespace

namespace timers {
bool nextDeadline(TimePoint* out) { return TimerService::instance().nextDeadline(out); }
void fireDue() { TimerService::instance().fireDue(); }
void wake() { TimerService::instance().wake(); }
size_t handedWorkCount() { return HandedWork::instance().count(); }
ExclusiveFiring::ExclusiveFiring() { TimerService::instance().fireMutex_.lock(); }
ExclusiveFiring::~ExclusiveFiring() { TimerService::instance().fireMutex_.unlock(); }
bool waitForHandedWork(std::chrono::steady_clock::time_point realDeadline) {
  return HandedWork::instance().waitUntil(realDeadline);
}
}  // namespace timers

PoolStats poolStats() { return Pool::instance().stats(); }

size_t setPoolWidthForTesting(size_t width) { return Pool::instance().setWidth(width); }

namespace detail {
bool drainPool(std::chrono::steady_clock::time_point deadline) { return Pool::instance().drain(deadline); }
bool poolClosed() { return Pool::instance().closed(); }
bool endPool(std::chrono::steady_clock::time_point deadline) {
  const bool joined = Pool::instance().end(deadline);
  // Nothing may fire into a closed pool or a main loop that no longer runs.
  TimerService::instance().stop();
  return joined;
}
}  // namespace detail

// ---- BlockingScope

BlockingScope::BlockingScope() : active_(Pool::tlsIsWorker) {
  if (active_) Pool::instance().enterBlocking();
}
BlockingScope::~BlockingScope() {
  if (active_) Pool::instance().leaveBlocking();
}

// ---- Queues

DispatchQueue::~DispatchQueue() = default;

bool DispatchQueue::isCurrent() const {
  if (this == &main()) return RunLoop::isMainThread();
  for (auto* s = detail::tlsTop; s; s = s->previous_)
    if (s->queue_ == this) return true;
  return false;
}

DispatchQueue* DispatchQueue::current() {
  if (detail::tlsTop) return detail::tlsTop->queue_;
  return RunLoop::isMainThread() ? &main() : nullptr;
}

void DispatchQueue::after(Seconds delay, Work work) {
  Ref<DispatchQueue> self = ref();
  TimerService::instance().schedule(Clock::monotonicNow() + toDuration(delay),
                                    [self, work = std::move(work)]() mutable {
                                      handOver(*self, std::move(work));
                                    });
}

namespace {
Ref<MainQueue>& mainQueueRef() {
  static auto* q = new Ref<MainQueue>(makeRef<MainQueue>());
  return *q;
}
Ref<ConcurrentQueue>& globalQueueRef(QueuePriority p) {
  static auto* queues = new std::array<Ref<ConcurrentQueue>, 4>{
      makeRef<ConcurrentQueue>(QueuePriority::high, "platform.global.high"),
      makeRef<ConcurrentQueue>(QueuePriority::defaultPriority, "platform.global.default"),
      makeRef<ConcurrentQueue>(QueuePriority::low, "platform.global.low"),
      makeRef<ConcurrentQueue>(QueuePriority::background, "platform.global.background"),
  };
  switch (p) {
    case QueuePriority::high: return (*queues)[0];
    case QueuePriority::defaultPriority: return (*queues)[1];
    case QueuePriority::low: return (*queues)[2];
    case QueuePriority::background: return (*queues)[3];
  }
  return (*queues)[1];
}
}  // namespace

Ref<DispatchQueue> DispatchQueue::ref() {
  // Every queue, shared ones included, is owned by a Ref.
  return std::static_pointer_cast<DispatchQueue>(shared_from_this());
}

DispatchQueue& DispatchQueue::main() { return *mainQueueRef(); }
DispatchQueue& DispatchQueue::global(QueuePriority priority) { return *globalQueueRef(priority); }
DispatchQueue& DispatchQueue::global(long priority) {
  switch (priority) {
    case 2: return global(QueuePriority::high);
    case -2: return global(QueuePriority::low);
    case -32768: return global(QueuePriority::background);
    default: return global(QueuePriority::defaultPriority);
  }
}

void MainQueue::async(Work work) { RunLoop::main().perform(std::move(work)); }

void MainQueue::sync(const Work& work) {
  if (RunLoop::isMainThread()) {
    CurrentQueueScope scope(this);
    work();
    return;
  }
  runOnMainAndWait(*this, work);
}

ConcurrentQueue::ConcurrentQueue(QueuePriority priority, std::string label)
    : priority_(priority), label_(std::move(label)) {}

void ConcurrentQueue::async(Work work) {
  auto self = std::static_pointer_cast<ConcurrentQueue>(shared_from_this());
  Pool::instance().submit(priority_, [self, work = std::move(work)] {
    CurrentQueueScope scope(self.get());
    work();
  });
}

void ConcurrentQueue::sync(const Work& work) {
  CurrentQueueScope scope(this);
  work();
}

Ref<SerialQueue> SerialQueue::create(std::string label, QueuePriority priority) {
  return makeRef<SerialQueue>(std::move(label), priority);
}

SerialQueue::SerialQueue(std::string label, QueuePriority priority)
    : label_(std::move(label)), priority_(priority) {}
SerialQueue::~SerialQueue() = default;

void SerialQueue::async(Work work) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    if (!scheduled_) schedule = scheduled_ = true;
  }
  if (schedule) {
    // The drain holds the queue alive until its work is done.
    auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
    Pool::instance().submit(priority_, [self] { self->drain(); });
  }
}

void SerialQueue::drain() {
  CurrentQueueScope scope(this);
  // Run a bounded batch, then yield the thread so other queues get a turn.
  for (int i = 0; i < 64; ++i) {
    Work work;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) {
        scheduled_ = false;
        return;
      }
      work = std::move(work_.front());
      work_.pop_front();
    }
    work();
  }
  bool more;
  {
    std::lock_guard lock(mutex_);
    more = !work_.empty();
    if (!more) scheduled_ = false;
  }
  if (more) {
    auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
    Pool::instance().submit(priority_, [self] { self->drain(); });
  }
}

void SerialQueue::sync(const Work& work) {
  if (isCurrent()) {
    work();
    return;
  }
  // The work runs on the calling thread, as with dispatch_sync: a turn item
  // waits in the queue's order, hands the queue over, and holds it until the
  // caller is done. So the work sees the caller's thread (main stays main).
  struct Turn {
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false;
    bool done = false;
  };
  auto turn = std::make_shared<Turn>();
  async([turn] {
    std::unique_lock lock(turn->mutex);
    turn->go = true;
    turn->cv.notify_all();
    BlockingScope blocking;
    turn->cv.wait(lock, [&] { return turn->done; });
  });
  {
    BlockingScope blocking;
    std::unique_lock lock(turn->mutex);
    waitUntilServingMain(lock, turn->cv, std::chrono::steady_clock::time_point::max(), [&] { return turn->go; });
  }
  {
    CurrentQueueScope scope(this);
    work();
  }
  std::lock_guard lock(turn->mutex);
  turn->done = true;
  turn->cv.notify_all();
}

void SequencedQueue::assertIsCurrent() const { assert(isCurrent() && "not on the owning queue"); }

// ---- DispatchTimer

struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
  std::mutex mutex;
  Ref<DispatchQueue> queue;
  TimePoint next;
  std::chrono::steady_clock::duration interval;
  Work handler;
  bool running = false;
  bool cancelled = false;
  bool inFlight = false;         // a handler call is queued or running
  std::uint64_t generation = 0;  // invalidates fires scheduled before a suspend

  void scheduleLocked() {
    std::weak_ptr<State> weak = shared_from_this();
    std::uint64_t gen = generation;
    TimerService::instance().schedule(next, [weak, gen] {
      if (auto s = weak.lock()) s->fire(gen);
    });
  }

  void fire(std::uint64_t gen) {
    Ref<DispatchQueue> q;
    {
      std::lock_guard lock(mutex);
      if (cancelled || !running || gen != generation) return;
      TimePoint now = Clock::monotonicNow();
      auto step = interval.count() > 0 ? interval
                                       : std::chrono::steady_clock::duration(std::chrono::milliseconds(1));
      while (next <= now) next += step;
      scheduleLocked();
      if (inFlight || !handler) return;  // the previous call has not run yet: drop this tick
      inFlight = true;
      q = queue;
    }
    std::weak_ptr<State> weak = shared_from_this();
    handOver(*q, [weak] {
      auto s = weak.lock();
      if (!s) return;
      Work h;
      {
        std::lock_guard lock(s->mutex);
        if (s->cancelled) {
          s->inFlight = false;
          return;
        }
        h = s->handler;
      }
      if (h) h();
      std::lock_guard lock(s->mutex);
      s->inFlight = false;
    });
  }
};

Ref<DispatchTimer> DispatchTimer::create(DispatchQueue& queue, TimePoint start, Seconds interval,
                                         Seconds /*leeway*/, Work handler) {
  auto state = std::make_shared<State>();
  state->queue = queue.ref();
  state->next = start;
  state->interval = toDuration(interval);
  state->handler = std::move(handler);
  return makeRef<DispatchTimer>(std::move(state));
}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::resume() {
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled || state_->running) return;
  state_->running = true;
  ++state_->generation;
  state_->scheduleLocked();
}

void DispatchTimer::suspend() {
  std::lock_guard lock(state_->mutex);
  state_->running = false;
  ++state_->generation;
}

void DispatchTimer::cancel() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  state_->running = false;
  ++state_->generation;
}

bool DispatchTimer::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

void DispatchTimer::setEventHandler(Work handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

// ---- Groups and semaphores
//
// Notifications are sent with the lock held: a waiter that returns may
// destroy the object at once, and the notifying thread must not touch it
// after letting go of the lock.

void DispatchGroup::enter() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void DispatchGroup::leave() {
  std::vector<std::pair<Ref<DispatchQueue>, Work>> ready;
  {
    std::lock_guard lock(mutex_);
    assert(count_ > 0 && "unbalanced DispatchGroup::leave");
    if (count_ <= 0) return;
    if (--count_ == 0) {
      ready.swap(notify_);
      cv_.notify_all();
    }
  }
  for (auto& [q, w] : ready) q->async(std::move(w));
}

void DispatchGroup::async(DispatchQueue& queue, Work work) {
  enter();
  auto self = std::static_pointer_cast<DispatchGroup>(shared_from_this());
  queue.async([self, work = std::move(work)] {
    work();
    self->leave();
  });
}

bool DispatchGroup::wait(Seconds timeout) {
  BlockingScope blocking;
  std::unique_lock lock(mutex_);
  return waitUntilServingMain(lock, cv_, deadlineAfter(timeout), [this] { return count_ == 0; });
}

void DispatchGroup::notify(DispatchQueue& queue, Work work) {
  {
    std::lock_guard lock(mutex_);
    if (count_ > 0) {
      notify_.emplace_back(queue.ref(), std::move(work));
      return;
    }
  }
  queue.async(std::move(work));
}

void DispatchSemaphore::signal() {
  std::lock_guard lock(mutex_);
  ++value_;
  cv_.notify_one();
}

bool DispatchSemaphore::wait(Seconds timeout) {
  BlockingScope blocking;
  std::unique_lock lock(mutex_);
  if (!waitUntilServingMain(lock, cv_, deadlineAfter(timeout), [this] { return value_ > 0; })) return false;
  --value_;
  return true;
}

}  // namespace platform
