#include "platform/NotificationCenter.h"

#include "platform/ObserverCount.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Object.h"

namespace platform {

struct NotificationCenter::Registration {
  std::string name;
  std::uint64_t order = 0;  // registration order within the center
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
  using Ordered = std::map<std::uint64_t, std::shared_ptr<Registration>>;
  // Observers by name, then by sender (matched by identity: the same control
  // block; a dead sender's block never matches a live one, so a reused
  // address cannot pass for it). Adding and removing cost a lookup, and a
  // post visits only the observers it may call, however many objects
  // observe other names or other senders.
  struct Bucket {
    Ordered anySender;
    std::map<WeakRef<Object>, Ordered, std::owner_less<WeakRef<Object>>> bySender;
  };
  std::mutex mutex;
  std::map<std::string, Bucket, std::less<>> buckets;
  std::uint64_t nextOrder = 0;

  void add(const std::shared_ptr<Registration>& reg) {
    std::lock_guard lock(mutex);
    reg->order = nextOrder++;
    Bucket& bucket = buckets[reg->name];
    (reg->hasSender ? bucket.bySender[reg->sender] : bucket.anySender).emplace(reg->order, reg);
  }

  void remove(const std::shared_ptr<Registration>& reg) {
    std::lock_guard lock(mutex);
    auto bucket = buckets.find(reg->name);
    if (bucket == buckets.end()) return;
    if (!reg->hasSender) {
      bucket->second.anySender.erase(reg->order);
    } else if (auto senders = bucket->second.bySender.find(reg->sender); senders != bucket->second.bySender.end()) {
      senders->second.erase(reg->order);
      if (senders->second.empty()) bucket->second.bySender.erase(senders);
    }
    if (bucket->second.anySender.empty() && bucket->second.bySender.empty()) buckets.erase(bucket);
  }

  // The observers a post of `n` reaches, in registration order. Delivery
  // runs from this copy, so adding or removing during it never disturbs the
  // loop.
  std::vector<std::shared_ptr<Registration>> matching(const Notification& n) {
    std::vector<std::shared_ptr<Registration>> out;
    std::lock_guard lock(mutex);
    auto bucket = buckets.find(n.name);
    if (bucket == buckets.end()) return out;
    const Ordered* forSender = nullptr;
    if (n.object) {
      auto senders = bucket->second.bySender.find(WeakRef<Object>(n.object));
      if (senders != bucket->second.bySender.end()) forSender = &senders->second;
    }
    const Ordered& any = bucket->second.anySender;
    out.reserve(any.size() + (forSender ? forSender->size() : 0));
    if (!forSender) {
      for (const auto& [order, reg] : any) out.push_back(reg);
      return out;
    }
    auto a = any.begin();
    auto b = forSender->begin();
    while (a != any.end() || b != forSender->end()) {
      if (b == forSender->end() || (a != any.end() && a->first < b->first)) {
        out.push_back((a++)->second);
      } else {
        out.push_back((b++)->second);
      }
    }
    return out;
  }
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
  std::lock_guard lock(state_->mutex);
  for (const auto& [name, bucket] : state_->buckets) {
    for (const auto& [order, reg] : bucket.anySender) reg->active = false;
    for (const auto& [sender, regs] : bucket.bySender)
      for (const auto& [order, reg] : regs) reg->active = false;
  }
  state_->buckets.clear();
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
  state_->add(reg);
  std::weak_ptr<State> weakState = state_;
  std::weak_ptr<Registration> weakReg = reg;
  liveObserverRegistrations().fetch_add(1, std::memory_order_relaxed);
  return ObserverToken([weakState, weakReg] {
    liveObserverRegistrations().fetch_sub(1, std::memory_order_relaxed);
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
  for (const auto& reg : state_->matching(notification)) {
    if (!reg->active) continue;
    if (reg->queue) {
      reg->queue->async([reg, notification] { reg->call(notification); });
    } else {
      reg->call(notification);
    }
  }
}

}  // namespace platform
