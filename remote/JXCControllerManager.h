// The controllers registered with one player (this device's local player):
// their records and last command ids, the 15 s expiry check that drops a
// controller silent for more than 90 s, the state-change condition that
// long polls wait on, and a timeline POST to every subscribed controller on
// each state change of the player ("JXCPlayerStateDidChange").
//
// A record is replaced, removed, made ephemeral or given a command id only
// by requests from the address that registered it (JXCController::
// registeredFrom), so one host cannot take over another's subscription.
//
// Threads: the list and the command ids are guarded by one lock, never held
// across a wait or a transfer; route threads, the main thread (state
// changes, the expiry check) and the shell take it. The expiry timer runs
// on the main run loop by the platform clock. waitForEvent blocks its
// caller (a route thread, never the main thread) in real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCController;
class JXCPlayer;
namespace platform {
class RunLoopTimer;
struct Notification;
}

class JXCControllerManager : public platform::Object {
 public:
  // The manager of `player`, observing its state changes.
  static Ref<JXCControllerManager> create(Ref<JXCPlayer> player);
  explicit JXCControllerManager(Ref<JXCPlayer> player);  // use create()
  ~JXCControllerManager() override;

  Ref<JXCPlayer> player() const { return player_; }

  // Starts the expiry timer when the list is empty and none runs; puts the
  // controller in place of an equal one (same position), else appends it.
  // False, changing nothing, when an equal listed controller was registered
  // from another address.
  bool addSubscriptionForController(const Ref<JXCController>& controller);
  // Removes the listed controllers equal to it that were registered from
  // its address; the expiry timer stops when the list becomes empty. False
  // when an equal controller stays because another address registered it.
  bool removeSubscriptionForController(const Ref<JXCController>& controller);
  Ref<JXCController> controllerWithIdentifier(const std::string& identifier) const;
  // Sets the command id of the listed controller with that identifier when
  // `fromHost` is the address that registered it (any address when none is
  // given); nothing otherwise.
  void setCommandID(std::int32_t commandID, const std::string& identifier,
                    const std::optional<std::string>& fromHost = std::nullopt);
  // A disconnect notice to every listed controller that is not ephemeral;
  // the records stay.
  void disconnectAllControllers();
  // Waits for the next state change, at most eventWaitTimeout() of real
  // time: true when one came, false on time-out, or at once when `giveUp`
  // answers true (asked again after each wakeWaiters()). Wake-ups without a
  // change are waited through.
  bool waitForEvent(const std::function<bool()>& giveUp = nullptr);
  // As waitForEvent, but a state change counts only when `snapshot` (what a
  // controller is shown of the state) answers differently from before the
  // wait: a change that leaves it as it was is waited through.
  bool waitForChange(const std::function<std::string()>& snapshot, const std::function<bool()>& giveUp = nullptr);
  // Has every waiter look at its `giveUp` again (the server stops).
  void wakeWaiters();
  // How many callers wait in waitForEvent now.
  int waitingCount() const;
  // 30 s unless changed (tests).
  double eventWaitTimeout() const;
  void setEventWaitTimeout(double seconds);

  // POSTs the state to the subscribed controllers, then wakes every waiter.
  void playerStateDidChange(const platform::Notification& notification);
  // Drops the controllers last seen more than 90 s ago.
  void checkForExpiredControllers();

  // A copy of the list, in order of first registration.
  std::vector<Ref<JXCController>> controllers() const;
  bool expiryTimerRunning() const;

 private:
  void observePlayer();
  // The first listed controller equal to it; unlocked.
  std::vector<Ref<JXCController>>::iterator findLocked(const JXCController& controller);

  Ref<JXCPlayer> player_;
  platform::ObserverToken stateObserver_;

  mutable std::mutex mutex_;
  std::vector<Ref<JXCController>> internalControllers_;
  Ref<platform::RunLoopTimer> expiryTimer_;

  mutable std::mutex conditionMutex_;
  std::condition_variable condition_;
  std::uint64_t generation_ = 0;
  int waiting_ = 0;
  double eventWaitTimeout_ = 30.0;
};
