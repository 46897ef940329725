#include "platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Object.h"

namespace platform {

struct NotificationCenter::Registration {
  std::string name;
  bool hasSender = false;
  WeakRef<Object> sender;
  Callback callback;
  DispatchQueue* queue = nullptr;
  Ref<DispatchQueue> queueRef;  // keeps a shared queue alive while registered
  std::atomic<bool> active{true};
  // Calls entered and not yet returned; removal waits for them to end.
  std::atomic<int> calls{0};

  // Calls the observer unless it has been removed. The count goes up before
  // `active` is read, so a removal that cleared `active` and then sees no
  // call under way knows none can start.
  void call(const Notification& n);
  void waitForCallsElsewhere();

  bool matches(const Notification& n) const {
    if (name != n.name) return false;
    if (!hasSender) return true;
    // Same control block = same object; a dead sender's block never matches
    // a live one, so a reused address cannot pass for it.
    return n.object && !sender.owner_before(n.object) && !n.object.owner_before(sender);
  }
};

namespace {
// The registrations whose callbacks the calling thread is inside, so that a
// callback removing itself (or an observer it is nested in) does not wait
// for its own call.
thread_local std::vector<const void*> tCalling;
}  // namespace

void NotificationCenter::Registration::call(const Notification& n) {
  calls.fetch_add(1);
  if (active.load() && callback) {
    tCalling.push_back(this);
    struct Pop {
      ~Pop() { tCalling.pop_back(); }
    } pop;
    callback(n);
  }
  if (calls.fetch_sub(1) == 1) calls.notify_all();
}

void NotificationCenter::Registration::waitForCallsElsewhere() {
  const int own = static_cast<int>(std::count(tCalling.begin(), tCalling.end(), this));
  for (int c = calls.load(); c > own; c = calls.load()) calls.wait(c);
}

struct NotificationCenter::State {
  using RegistrationList = std::vector<std::shared_ptr<Registration>>;
  std::mutex mutex;
  // Copied on change; post() delivers from the snapshot it took, so adding
  // or removing during delivery never disturbs the loop.
  std::shared_ptr<const RegistrationList> list = std::make_shared<const RegistrationList>();

  void remove(const std::shared_ptr<Registration>& reg) {
    std::lock_guard lock(mutex);
    auto next = std::make_shared<RegistrationList>();
    next->reserve(list->size());
    for (const auto& r : *list)
      if (r != reg) next->push_back(r);
    list = std::move(next);
  }
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
  std::lock_guard lock(state_->mutex);
  for (const auto& r : *state_->list) r->active = false;
  state_->list = std::make_shared<const State::RegistrationList>();
}

ObserverToken NotificationCenter::addObserver(std::string_view name, const Ref<Object>& object,
                                              Callback callback, DispatchQueue* queue) {
  auto reg = std::make_shared<Registration>();
  reg->name = std::string(name);
  if (object) {
    reg->hasSender = true;
    reg->sender = object;
  }
  reg->callback = std::move(callback);
  reg->queue = queue;
  if (queue && !queue->weak_from_this().expired()) reg->queueRef = queue->ref();
  {
    std::lock_guard lock(state_->mutex);
    auto next = std::make_shared<State::RegistrationList>(*state_->list);
    next->push_back(reg);
    state_->list = std::move(next);
  }
  std::weak_ptr<State> weakState = state_;
  std::weak_ptr<Registration> weakReg = reg;
  return ObserverToken([weakState, weakReg] {
    auto r = weakReg.lock();
    if (!r) return;
    r->active = false;
    if (auto s = weakState.lock()) s->remove(r);
    r->waitForCallsElsewhere();
  });
}

void NotificationCenter::post(std::string_view name, const Ref<Object>& object, Dictionary userInfo) {
  post(Notification{std::string(name), object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  std::shared_ptr<const State::RegistrationList> snapshot;
  {
    std::lock_guard lock(state_->mutex);
    snapshot = state_->list;
  }
  for (const auto& reg : *snapshot) {
    if (!reg->active || !reg->matches(notification)) continue;
    if (reg->queue) {
      reg->queue->async([reg, notification] { reg->call(notification); });
    } else {
      reg->call(notification);
    }
  }
}

}  // namespace platform
