/*
 * Keeps the list of controllers subscribed to one player and turns each state change of that
 * player into two effects: a notice to the listed controllers that are not ephemeral, then a
 * wake-up of the threads blocked in waitForEvent or waitForChange. The list and its timer are
 * guarded by mutex_, while generation_, waiting_ and the wait time are guarded by conditionMutex_,
 * and no method here locks both at once. Waiters compare generation_ with the value they read
 * earlier, so the counter, not the wake-up itself, tells them that something changed.
 */
#include "remote/JXCControllerManager.h"

#include <chrono>

#include "playback/JXCPlayer.h"
#include "platform/Date.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "remote/JXCController.h"

namespace {

// A silent controller goes at the first check after its 90 s are over, so it can stay listed for
// nearly 105 s.
constexpr double kExpiryInterval = 15.0;
constexpr double kControllerLifetime = 90.0;

// isEqual picks the record that is meant; this decides whether the request may change it.
bool sameOrigin(const JXCController& listed, const JXCController& incoming) {
  return listed.registeredFrom() == incoming.registeredFrom();
}

}  // namespace

Ref<JXCControllerManager> JXCControllerManager::create(Ref<JXCPlayer> player) {
  auto manager = makeRef<JXCControllerManager>(std::move(player));
  manager->observePlayer();
  return manager;
}

JXCControllerManager::JXCControllerManager(Ref<JXCPlayer> player) : player_(std::move(player)) {}

JXCControllerManager::~JXCControllerManager() {
  if (expiryTimer_) expiryTimer_->invalidate();
}

void JXCControllerManager::observePlayer() {
  if (!player_) return;
  // A weak reference, so that the observer does not keep the manager alive.
  WeakRef<JXCControllerManager> weak = weakSelf<JXCControllerManager>();
  stateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerStateDidChange, player_, [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->playerStateDidChange(notification);
      });
}

std::vector<Ref<JXCController>>::iterator JXCControllerManager::findLocked(const JXCController& controller) {
  for (auto it = internalControllers_.begin(); it != internalControllers_.end(); ++it)
    if ((*it)->isEqual(&controller)) return it;
  return internalControllers_.end();
}

bool JXCControllerManager::addSubscriptionForController(const Ref<JXCController>& controller) {
  if (!controller) return false;
  std::lock_guard lock(mutex_);
  auto listed = findLocked(*controller);
  if (listed != internalControllers_.end() && !sameOrigin(**listed, *controller)) return false;
  // checkForExpiredControllers can empty the list and leave the timer running, so an empty list
  // alone does not mean that a new timer is needed.
  if (internalControllers_.empty() && !expiryTimer_) {
    WeakRef<JXCControllerManager> weak = weakSelf<JXCControllerManager>();
    expiryTimer_ = platform::RunLoopTimer::scheduledOn(platform::RunLoop::main(), platform::Seconds(kExpiryInterval),
                                                       true, [weak](platform::RunLoopTimer&) {
                                                         if (auto self = weak.lock()) self->checkForExpiredControllers();
                                                       });
  }
  if (listed != internalControllers_.end())
    *listed = controller;
  else
    internalControllers_.push_back(controller);
  return true;
}

// Finding no equal controller counts as success; only one that is kept because of its origin makes
// the result false.
bool JXCControllerManager::removeSubscriptionForController(const Ref<JXCController>& controller) {
  if (!controller) return true;
  std::lock_guard lock(mutex_);
  bool refused = false;
  for (auto it = internalControllers_.begin(); it != internalControllers_.end();) {
    if (!(*it)->isEqual(controller.get())) {
      ++it;
    } else if (!sameOrigin(**it, *controller)) {
      refused = true;
      ++it;
    } else {
      it = internalControllers_.erase(it);
    }
  }
  if (internalControllers_.empty() && expiryTimer_) {
    expiryTimer_->invalidate();
    expiryTimer_ = nullptr;
  }
  return !refused;
}

Ref<JXCController> JXCControllerManager::controllerWithIdentifier(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  for (const auto& controller : internalControllers_)
    if (controller->identifier() == identifier) return controller;
  return nullptr;
}

void JXCControllerManager::setCommandID(std::int32_t commandID, const std::string& identifier,
                                        const std::optional<std::string>& fromHost) {
  std::lock_guard lock(mutex_);
  for (const auto& controller : internalControllers_) {
    if (controller->identifier() != identifier) continue;
    if (!fromHost || controller->registeredFrom() == fromHost) controller->setCommandID(commandID);
    return;
  }
}

void JXCControllerManager::disconnectAllControllers() {
  std::lock_guard lock(mutex_);
  for (const auto& controller : internalControllers_)
    if (!controller->ephemeral()) controller->disconnectFromPlayer(player_);
}

bool JXCControllerManager::waitForEvent(const std::function<bool()>& giveUp) {
  std::unique_lock lock(conditionMutex_);
  const std::uint64_t seen = generation_;
  const auto timeout = std::chrono::duration<double>(eventWaitTimeout_);
  platform::BlockingScope blocking;
  ++waiting_;
  bool gaveUp = false;
  // The predicate runs with conditionMutex_ held, so giveUp must not call waitingCount() or
  // another method here that locks it. It is also asked before the first sleep, so a giveUp that
  // is already true ends the wait at once. wait_for answers true for giving up too, hence the
  // second test in the return.
  const bool changed = condition_.wait_for(lock, timeout, [&] {
    gaveUp = giveUp && giveUp();
    return gaveUp || generation_ != seen;
  });
  --waiting_;
  return changed && !gaveUp;
}

bool JXCControllerManager::waitForChange(const std::function<std::string()>& snapshot,
                                         const std::function<bool()>& giveUp) {
  const std::string before = snapshot();
  std::unique_lock lock(conditionMutex_);
  // One deadline serves all rounds: with 30 s, changes at 10 s and 20 s that leave the snapshot
  // equal do not move the end of the wait.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(eventWaitTimeout_));
  std::uint64_t seen = generation_;
  platform::BlockingScope blocking;
  ++waiting_;
  bool result = false;
  for (;;) {
    bool gaveUp = false;
    const bool woke = condition_.wait_until(lock, deadline, [&] {
      gaveUp = giveUp && giveUp();
      return gaveUp || generation_ != seen;
    });
    if (!woke || gaveUp) break;
    // Moved on before unlocking, so a change during snapshot() is not lost: woken at 5, seen
    // becomes 5, and if generation_ reaches 6 meanwhile the next wait returns at once.
    seen = generation_;
    // The document is built outside the lock: the player state has its own.
    lock.unlock();
    const bool differs = snapshot() != before;
    lock.lock();
    if (differs) {
      result = true;
      break;
    }
  }
  --waiting_;
  return result;
}

// generation_ stays as it is, so a waiter whose giveUp is absent or answers false goes back to
// sleep.
void JXCControllerManager::wakeWaiters() {
  // Taken so that a waiter between its look and its wait is not missed.
  { std::lock_guard lock(conditionMutex_); }
  condition_.notify_all();
}

int JXCControllerManager::waitingCount() const {
  std::lock_guard lock(conditionMutex_);
  return waiting_;
}

double JXCControllerManager::eventWaitTimeout() const {
  std::lock_guard lock(conditionMutex_);
  return eventWaitTimeout_;
}

void JXCControllerManager::setEventWaitTimeout(double seconds) {
  std::lock_guard lock(conditionMutex_);
  eventWaitTimeout_ = seconds;
}

void JXCControllerManager::playerStateDidChange(const platform::Notification& notification) {
  if (auto player = std::dynamic_pointer_cast<JXCPlayer>(notification.object)) {
    // controllers() hands back a copy, so mutex_ is free during the posts and a controller may be
    // added or removed meanwhile.
    for (const auto& controller : controllers())
      if (!controller->ephemeral()) controller->postStateNotificationForPlayer(player);
  }
  {
    std::lock_guard lock(conditionMutex_);
    ++generation_;
  }
  condition_.notify_all();
}

void JXCControllerManager::checkForExpiredControllers() {
  std::lock_guard lock(mutex_);
  std::erase_if(internalControllers_, [](const Ref<JXCController>& controller) {
    // Past times give negative intervals: -91 is below -90 and is dropped, -90 exactly stays.
    return controller->lastSeenAt().timeIntervalSinceNow() < -kControllerLifetime;
  });
}

std::vector<Ref<JXCController>> JXCControllerManager::controllers() const {
  std::lock_guard lock(mutex_);
  return internalControllers_;
}

bool JXCControllerManager::expiryTimerRunning() const {
  std::lock_guard lock(mutex_);
  return expiryTimer_ != nullptr;
}
