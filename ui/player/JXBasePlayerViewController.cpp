/*
 * Turns player and play-queue notifications into hook calls for the one selected timeline.
 * setPlayer() registers the player observers, and setupInitialState() then feeds the hooks once
 * with what is already known, so subclasses need no separate first load. Later state changes go
 * through handlePlayerStateDidChange(), which also moves the selection to another active timeline,
 * or closes the screen, when the selected one stops. Timelines are matched by object identity, so
 * a notification counts only if it carries the very object the player's state returns.
 */
#include "ui/player/JXBasePlayerViewController.h"

#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerState.h"
#include "playqueues/JXCPlayQueue.h"

namespace {

// Null when the key is missing or holds another type; callers treat both as no timeline.
Ref<JXCTimelineObject> timelineIn(const platform::Notification& notification) {
  auto it = notification.userInfo.find("timeline");
  if (it == notification.userInfo.end()) return nullptr;
  return std::dynamic_pointer_cast<JXCTimelineObject>(it->second.object());
}

Ref<JXCMediaObject> metadataIn(const platform::Notification& notification) {
  auto it = notification.userInfo.find("metadata");
  if (it == notification.userInfo.end()) return nullptr;
  return std::dynamic_pointer_cast<JXCMediaObject>(it->second.object());
}

}  // namespace

JXBasePlayerViewController::JXBasePlayerViewController() = default;

JXBasePlayerViewController::~JXBasePlayerViewController() {
  stateObserver_.reset();
  metadataObserver_.reset();
  disconnectObserver_.reset();
}

// The selection must be set first, because setPlayer() runs the initial-state hooks, which read
// it.
void JXBasePlayerViewController::initWithPlayer(const Ref<JXCPlayer>& player, JXCTimelineType selectedTimeline) {
  selectedTimeline_ = selectedTimeline;
  setPlayer(player);
}

void JXBasePlayerViewController::initWithPlayer(const Ref<JXCPlayer>& player) {
  initWithPlayer(player, player ? player->state()->bestAutomaticTimelineType() : JXCTimelineType::none);
}

// The old observers go before the player is replaced, so none of them outlives its sender's role
// here. A null player leaves the screen unobserved and runs no hooks.
void JXBasePlayerViewController::setPlayer(const Ref<JXCPlayer>& player) {
  stateObserver_.reset();
  metadataObserver_.reset();
  disconnectObserver_.reset();
  player_ = player;
  if (!player_) return;
  auto& center = platform::NotificationCenter::defaultCenter();
  // The callbacks hold the screen weakly; a strong reference would keep it alive through its own
  // registrations, and the destructor that ends them would not run.
  WeakRef<JXBasePlayerViewController> weak = weakSelf<JXBasePlayerViewController>();
  stateObserver_ = center.addObserver(JXCPlayerStateDidChange, player_, [weak](const platform::Notification& n) {
    if (auto self = weak.lock()) self->handlePlayerStateDidChange(n);
  });
  metadataObserver_ =
      center.addObserver(JXCPlayerStateDidReceiveMetadata, player_, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->handlePlayerDidReceiveMetadata(n);
      });
  // A connection may report its loss on its own thread; the hook is the screen's.
  disconnectObserver_ = center.addObserver(JXCPlayerDidDisconnect, player_, [weak](const platform::Notification& n) {
    if (platform::RunLoop::isMainThread()) {
      if (auto self = weak.lock()) self->playerDidDisconnect(n);
      return;
    }
    // Only the weak reference and a copy of the notification cross threads. Locking it on the main
    // thread keeps the last reference from being dropped, and the screen destroyed, elsewhere.
    runOnMainQueueAsync([weak, n] {
      if (auto self = weak.lock()) self->playerDidDisconnect(n);
    });
  });
  setupInitialState();
}

Ref<JXCTimelineObject> JXBasePlayerViewController::selectedTimelineObject() const {
  if (!player_ || selectedTimeline_ == JXCTimelineType::none) return nullptr;
  return player_->state()->timelineWithType(selectedTimeline_);
}

// Takes metadata from the active queue's current object first, then from the player's state. The
// hooks run even when both values are null, so overrides must accept null.
void JXBasePlayerViewController::setupInitialState() {
  Ref<JXCTimelineObject> timeline = selectedTimelineObject();
  Ref<JXCMediaObject> metadata;
  if (player_ && selectedTimeline_ != JXCTimelineType::none) {
    if (auto queue = player_->activePlayQueue()) metadata = queue->currentObject();
    if (!metadata) metadata = player_->state()->metadataWithType(selectedTimeline_);
  }
  playerDidUpdateStateForSelectedTimeline(timeline);
  playerDidReceiveMetadata(metadata, timeline);
}

void JXBasePlayerViewController::playerStateDidChange() {
  if (selectedTimeline_ == JXCTimelineType::none && player_)
    selectedTimeline_ = player_->state()->bestAutomaticTimelineType();
}

void JXBasePlayerViewController::handlePlayerStateDidChange(const platform::Notification& notification) {
  if (!player_ || notification.object.get() != static_cast<platform::Object*>(player_.get())) return;
  // Keeps the screen alive to the end of the handler, since a hook called below may dismiss it.
  Ref<JXBasePlayerViewController> keep = selfRef<JXBasePlayerViewController>();
  playerStateDidChange();
  Ref<JXCTimelineObject> changed = timelineIn(notification);
  Ref<JXCTimelineObject> selected = selectedTimelineObject();
  if (changed && changed == selected) playerDidUpdateStateForSelectedTimeline(selected);
  // Checked whichever timeline changed. Only a selected timeline that is stopped and not
  // continuing goes on to the hand-over below.
  if (!selected || selected->state() != JXCTimelineState::stopped || selected->continuing()) return;
  // Clears the shown metadata before a successor is sought, so nothing stale stays if none is
  // found.
  playerDidReceiveMetadata(nullptr, changed);
  Ref<JXCPlayerState> state = player_->state();
  if (state->hasActiveTimelines()) {
    JXCTimelineType type = state->bestAutomaticTimelineType();
    // Active timelines without a usable pick leave the screen open, with its metadata cleared.
    if (type == JXCTimelineType::none) return;
    Ref<JXCTimelineObject> next = state->timelineWithType(type);
    if (!next) return;
    // Set before the hooks, so that selectedTimelineObject() already answers with the new timeline
    // inside them.
    selectedTimeline_ = next->type();
    playerDidUpdateStateForSelectedTimeline(next);
    Ref<JXCPlayQueue> queue = player_->activePlayQueue();
    playerDidReceiveMetadata(queue ? queue->currentObject() : nullptr, next);
    return;
  }
  dismissWhenNothingIsActive();
}

void JXBasePlayerViewController::handlePlayerDidReceiveMetadata(const platform::Notification& notification) {
  Ref<JXCTimelineObject> timeline = timelineIn(notification);
  Ref<JXCTimelineObject> selected = selectedTimelineObject();
  if (!timeline || timeline != selected) return;
  playerDidReceiveMetadata(metadataIn(notification), timeline);
}

// The observer is registered for every sender, so changes in queues other than the player's active
// one are dropped here.
void JXBasePlayerViewController::handlePlayQueueCurrentObjectDidChange(const platform::Notification& notification) {
  if (!player_) return;
  Ref<JXCPlayQueue> queue = player_->activePlayQueue();
  if (!queue || notification.object.get() != static_cast<platform::Object*>(queue.get())) return;
  playerDidReceiveMetadata(queue->currentObject(), selectedTimelineObject());
}

void JXBasePlayerViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Run again at each appearance, because queue changes went unobserved while the screen was
  // hidden.
  setupInitialState();
  auto& center = platform::NotificationCenter::defaultCenter();
  WeakRef<JXBasePlayerViewController> weak = weakSelf<JXBasePlayerViewController>();
  queueEndObserver_ = center.addObserver(JXPlayQueueDidReachEndNotification, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->playQueueDidReachEnd();
  });
  currentObjectObserver_ =
      center.addObserver(JXPlayQueueCurrentObjectDidChangeNotification, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->handlePlayQueueCurrentObjectDidChange(n);
      });
}

void JXBasePlayerViewController::viewDidDisappear(bool animated) {
  queueEndObserver_.reset();
  currentObjectObserver_.reset();
  ViewController::viewDidDisappear(animated);
}
