#include "platform/Dispatch.h"

#include <array>
#include <cassert>
#include <map>
#include <queue>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"

namespace platform {

namespace detail {
thread_local DispatchQueue* tlsCurrentQueue = nullptr;
void setCurrentQueue(DispatchQueue* queue) { tlsCurrentQueue = queue; }
DispatchQueue* currentQueueRaw() { return tlsCurrentQueue; }

struct QueueScope {
  explicit QueueScope(DispatchQueue* q) : previous(tlsCurrentQueue) { tlsCurrentQueue = q; }
  ~QueueScope() { tlsCurrentQueue = previous; }
  DispatchQueue* previous;
};
}  // namespace detail

namespace {

// ---- The elastic pool

class Pool {
 public:
  static Pool& instance() {
    static Pool* pool = new Pool();  // never destroyed: threads may outlive main
    return *pool;
  }

  void submit(QueuePriority priority, Work work) {
    std::unique_lock lock(mutex_);
    queues_[slot(priority)].push_back(Item{std::move(work), std::chrono::steady_clock::now()});
    ++queued_;
    if (queued_ > idle_ + wakePending_) {
      if (running() < target()) {
        spawnLocked();
      } else {
        // Everyone is busy: the monitor starts a thread if nothing moves soon.
        monitorCv_.notify_one();
      }
    } else {
      ++wakePending_;
      cv_.notify_one();
    }
  }

  void enterBlocking() {
    std::lock_guard lock(mutex_);
    ++blocked_;
    if (queued_ > idle_ + wakePending_ && threads_ < kMaxThreads) spawnLocked();
  }
  void leaveBlocking() {
    std::lock_guard lock(mutex_);
    --blocked_;
  }

  PoolStats stats() {
    std::lock_guard lock(mutex_);
    return {threads_, idle_, queued_};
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

  Pool() : cores_(std::max(2u, std::thread::hardware_concurrency())) {
    std::thread([this] { monitor(); }).detach();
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

  void spawnLocked() {
    ++threads_;
    ++wakePending_;  // the new thread takes one item without waiting
    std::thread([this] { worker(); }).detach();
  }

  bool popLocked(Work* out) {
    for (auto& q : queues_) {
      if (!q.empty()) {
        *out = std::move(q.front().work);
        q.pop_front();
        --queued_;
        return true;
      }
    }
    return false;
  }

  void worker() {
    tlsIsWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      Work work;
      if (popLocked(&work)) {
        if (wakePending_) --wakePending_;
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        continue;
      }
      if (wakePending_) --wakePending_;
      ++idle_;
      bool timedOut = !cv_.wait_for(lock, kIdleRetire, [this] { return queued_ > 0; });
      --idle_;
      if (timedOut && queued_ == 0 && threads_ > cores_) {
        --threads_;
        return;
      }
    }
  }

  // Starts a thread when work has waited past the grace while every thread
  // is busy: blocking work that did not declare itself still cannot starve us.
  void monitor() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queued_ == 0) {
        monitorCv_.wait(lock);
        continue;
      }
      monitorCv_.wait_for(lock, kStarvationGrace);
      auto now = std::chrono::steady_clock::now();
      auto oldest = now;
      for (auto& q : queues_)
        if (!q.empty()) oldest = std::min(oldest, q.front().queuedAt);
      if (queued_ > idle_ + wakePending_ && now - oldest >= kStarvationGrace && threads_ < kMaxThreads)
        spawnLocked();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable monitorCv_;
  std::array<std::deque<Item>, 4> queues_;
  size_t cores_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  size_t blocked_ = 0;
  size_t queued_ = 0;
  size_t wakePending_ = 0;
};

thread_local bool Pool::tlsIsWorker = false;

// ---- Timer service: `after` work and dispatch timers

class TimerService {
 public:
  static TimerService& instance() {
    static TimerService* service = new TimerService();
    return *service;
  }

  using Fire = std::function<void()>;
  void schedule(TimePoint at, Fire fire) {
    {
      std::lock_guard lock(mutex_);
      heap_.push(Entry{at, seq_++, std::move(fire)});
    }
    cv_.notify_all();
  }

  bool nextDeadline(TimePoint* out) {
    std::lock_guard lock(mutex_);
    if (heap_.empty()) return false;
    *out = heap_.top().at;
    return true;
  }

  void fireDue() {
    for (;;) {
      Fire fire;
      {
        std::lock_guard lock(mutex_);
        if (heap_.empty() || heap_.top().at > Clock::monotonicNow()) return;
        fire = heap_.top().fire;
        heap_.pop();
      }
      fire();
    }
  }

  void wake() { cv_.notify_all(); }

 private:
  struct Entry {
    TimePoint at;
    std::uint64_t seq;
    Fire fire;
    bool operator>(const Entry& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };

  TimerService() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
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

  std::mutex mutex_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
  std::uint64_t seq_ = 0;
};

// Waits for `work` to run on another queue, in a blocking scope.
void runAndWait(DispatchQueue& queue, const Work& work) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  queue.async([&] {
    work();
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  BlockingScope blocking;
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

}  // namespace

namespace timers {
bool nextDeadline(TimePoint* out) { return TimerService::instance().nextDeadline(out); }
void fireDue() { TimerService::instance().fireDue(); }
void wake() { TimerService::instance().wake(); }
}  // namespace timers

PoolStats poolStats() { return Pool::instance().stats(); }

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
  if (this == &main()) return RunLoop::isMainThread() && detail::tlsCurrentQueue == this;
  return detail::tlsCurrentQueue == this;
}

DispatchQueue* DispatchQueue::current() { return detail::tlsCurrentQueue; }

void DispatchQueue::after(Seconds delay, Work work) {
  Ref<DispatchQueue> self = ref();
  if (!self) self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
  TimerService::instance().schedule(Clock::monotonicNow() + toDuration(delay),
                                    [self, work = std::move(work)]() mutable { self->async(std::move(work)); });
}

namespace {
Ref<MainQueue>& mainQueueRef() {
  static auto* q = new Ref<MainQueue>(makeRef<MainQueue>());
  return *q;
}
Ref<ConcurrentQueue>& globalQueueRef(QueuePriority p) {
  static auto* queues = new std::array<Ref<ConcurrentQueue>, 4>{
      makeRef<ConcurrentQueue>(QueuePriority::high, "com.apple.root.high-priority"),
      makeRef<ConcurrentQueue>(QueuePriority::defaultPriority, "com.apple.root.default-priority"),
      makeRef<ConcurrentQueue>(QueuePriority::low, "com.apple.root.low-priority"),
      makeRef<ConcurrentQueue>(QueuePriority::background, "com.apple.root.background-priority"),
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
  if (this == mainQueueRef().get()) return mainQueueRef();
  for (auto p : {QueuePriority::high, QueuePriority::defaultPriority, QueuePriority::low,
                 QueuePriority::background})
    if (this == globalQueueRef(p).get()) return globalQueueRef(p);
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
    detail::QueueScope scope(this);
    work();
    return;
  }
  runAndWait(*this, work);
}

ConcurrentQueue::ConcurrentQueue(QueuePriority priority, std::string label)
    : priority_(priority), label_(std::move(label)) {}

void ConcurrentQueue::async(Work work) {
  Pool::instance().submit(priority_, [this, work = std::move(work)] {
    detail::QueueScope scope(this);
    work();
  });
}

void ConcurrentQueue::sync(const Work& work) {
  detail::QueueScope scope(this);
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
  detail::QueueScope scope(this);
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
  runAndWait(*this, work);
}

void SerialQueue::assertIsCurrent() const { assert(isCurrent() && "not on the owning serial queue"); }

// ---- DispatchTimer

struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
  std::mutex mutex;
  Ref<DispatchQueue> queue;
  TimePoint next;
  std::chrono::steady_clock::duration interval;
  Work handler;
  bool running = false;
  bool cancelled = false;
  std::uint64_t generation = 0;  // invalidates fires scheduled before a suspend

  void scheduleLocked() {
    std::weak_ptr<State> weak = shared_from_this();
    std::uint64_t gen = generation;
    TimerService::instance().schedule(next, [weak, gen] {
      auto s = weak.lock();
      if (s) s->fire(gen);
    });
  }

  void fire(std::uint64_t gen) {
    Work handler;
    Ref<DispatchQueue> q;
    {
      std::lock_guard lock(mutex);
      if (cancelled || !running || gen != generation) return;
      TimePoint now = Clock::monotonicNow();
      auto step = interval.count() > 0 ? interval : std::chrono::steady_clock::duration(std::chrono::milliseconds(1));
      while (next <= now) next += step;
      scheduleLocked();
      handler = this->handler;
      q = queue;
    }
    std::weak_ptr<State> weak = shared_from_this();
    q->async([weak, handler] {
      auto s = weak.lock();
      if (!s) return;
      {
        std::lock_guard lock(s->mutex);
        if (s->cancelled) return;
      }
      if (handler) handler();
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

void DispatchGroup::enter() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void DispatchGroup::leave() {
  std::vector<std::pair<Ref<DispatchQueue>, Work>> ready;
  {
    std::lock_guard lock(mutex_);
    assert(count_ > 0 && "unbalanced DispatchGroup::leave");
    if (--count_ == 0) ready.swap(notify_);
  }
  cv_.notify_all();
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
  auto limit = std::min(timeout, Seconds(1e8));
  return cv_.wait_for(lock, toDuration(limit), [this] { return count_ == 0; });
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
  {
    std::lock_guard lock(mutex_);
    ++value_;
  }
  cv_.notify_one();
}

bool DispatchSemaphore::wait(Seconds timeout) {
  BlockingScope blocking;
  std::unique_lock lock(mutex_);
  auto limit = std::min(timeout, Seconds(1e8));
  if (!cv_.wait_for(lock, toDuration(limit), [this] { return value_ > 0; })) return false;
  --value_;
  return true;
}

}  // namespace platform
