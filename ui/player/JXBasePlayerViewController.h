// The common base of the screens that show one player (the now-playing
// screen, the mini player, the player options panel): the player, the type
// of the one timeline shown, and the notifications of the player and of the
// play queues turned into a few hooks that the subclasses override.
//
// - Player notifications are observed, with the player as the only sender,
//   from setPlayer() until the player is replaced or the screen goes;
//   play-queue notifications only between viewWillAppear and
//   viewDidDisappear.
// - Hooks run on the main thread (a disconnect reported elsewhere is moved
//   there).
// - The selected timeline is looked up afresh in the player's state each
//   time; the screen keeps no copy of timelines or metadata.
// - Construction: make the screen, then initWithPlayer() (which runs the
//   initial-state hooks, so it is never called from a constructor).
// Main thread only.
#pragma once

#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/ui/controller/ViewController.h"

class JXCMediaObject;
class JXCPlayer;
class JXCTimelineObject;
enum class JXCTimelineType : long;
namespace platform {
struct Notification;
}

class JXBasePlayerViewController : public platform::ui::ViewController {
 public:
  // A new screen of class T for the player, with the timeline the player's
  // state picks itself.
  template <class T>
  static Ref<T> withPlayer(const Ref<JXCPlayer>& player) {
    auto screen = makeRef<T>();
    screen->initWithPlayer(player);
    return screen;
  }
  // The same with a chosen timeline.
  template <class T>
  static Ref<T> withPlayer(const Ref<JXCPlayer>& player, JXCTimelineType selectedTimeline) {
    auto screen = makeRef<T>();
    screen->initWithPlayer(player, selectedTimeline);
    return screen;
  }

  JXBasePlayerViewController();
  ~JXBasePlayerViewController() override;

  // Sets the selection, then the player (observation starts, initial state).
  void initWithPlayer(const Ref<JXCPlayer>& player, JXCTimelineType selectedTimeline);
  // With the state's bestAutomaticTimelineType.
  void initWithPlayer(const Ref<JXCPlayer>& player);

  const Ref<JXCPlayer>& player() const { return player_; }
  // Moves the observation to the new player; with a player, runs
  // setupInitialState. The same player again re-registers once.
  virtual void setPlayer(const Ref<JXCPlayer>& player);
  JXCTimelineType selectedTimeline() const { return selectedTimeline_; }
  void setSelectedTimeline(JXCTimelineType type) { selectedTimeline_ = type; }
  // The state's timeline of the selected type (null when none is selected).
  Ref<JXCTimelineObject> selectedTimelineObject() const;

  void setupInitialState();

  // ---- Hooks
  // Any state change of the player, before anything else is decided; the
  // base picks a timeline when none is selected. Overrides call it first.
  virtual void playerStateDidChange();
  virtual void playerDidUpdateStateForSelectedTimeline(const Ref<JXCTimelineObject>& /*timeline*/) {}
  virtual void playerDidReceiveMetadata(const Ref<JXCMediaObject>& /*metadata*/,
                                        const Ref<JXCTimelineObject>& /*timeline*/) {}
  virtual void playerDidDisconnect(const platform::Notification& /*notification*/) {}
  virtual void playQueueDidReachEnd() {}
  // Nothing plays any more: the screen closes itself, animated. A screen
  // shown in a popover or form sheet closes it through its own dismissal.
  virtual void dismissWhenNothingIsActive() { dismissViewController(true); }

  // ---- Notification handlers (named apart from the hooks they call)
  void handlePlayerStateDidChange(const platform::Notification& notification);
  void handlePlayerDidReceiveMetadata(const platform::Notification& notification);
  void handlePlayQueueCurrentObjectDidChange(const platform::Notification& notification);

  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  Ref<JXCPlayer> player_;
  JXCTimelineType selectedTimeline_{};
  platform::ObserverToken stateObserver_;
  platform::ObserverToken metadataObserver_;
  platform::ObserverToken disconnectObserver_;
  platform::ObserverToken queueEndObserver_;
  platform::ObserverToken currentObjectObserver_;
};
