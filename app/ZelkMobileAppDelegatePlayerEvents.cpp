// The delegate's player part: the player manager's and the local player's
// reports (alerts, theme music, the now-playing screen, the progress and
// scrobble rule) and the application's remote-control events.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "core/JXCConnectivity.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCMediaObject.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "platform/AlertView.h"
#include "platform/Localization.h"
#include "platform/MprisService.h"
#include "platform/NowPlaying.h"
#include "platform/UserDefaults.h"
#include "remote/JXCControllerManager.h"
#include "servers/JXCServer.h"

// Created on first use, under mutex_, so that two threads cannot each make one. The manager is
// fetched before the lock, which keeps that call from running with mutex_ held.
Ref<JXBackgroundMusicPlayer> ZelkMobileAppDelegate::backgroundMusicPlayer() const {
  auto manager = playerManager();
  std::lock_guard lock(mutex_);
  if (!backgroundMusicPlayer_) {
    backgroundMusicPlayer_ = makeRef<JXBackgroundMusicPlayer>();
    backgroundMusicPlayer_->setPlayerManager(manager);
  }
  return backgroundMusicPlayer_;
}

void ZelkMobileAppDelegate::playerManagerActivePlayerDidReceiveError(const Ref<JXCPlayerManager>&,
                                                                     const platform::Error& error) {
  // The caller never waits for the main thread (which may be waiting for it).
  runOnMainQueueAsync([error] {
    auto alert = makeRef<platform::AlertView>(error.localizedDescription(), error.localizedFailureReason(),
                                              platform::localizedString("OK"));
    alert->show();
  });
}

// Controllers are disconnected on any change of player. The theme music's container is cleared
// only when the new active player is not the local one; for the local player, localPlayerWillPlay
// clears it when playback begins.
void ZelkMobileAppDelegate::playerManagerDidChangeActivePlayer(const Ref<JXCPlayerManager>& manager) {
  controllerManager()->disconnectAllControllers();
  if (manager && manager->activePlayer() != std::static_pointer_cast<JXCPlayer>(manager->localPlayer()))
    backgroundMusicPlayer()->setCurrentContainer(nullptr);
}

// The theme music's container is cleared before the item is looked at, so this happens even for a
// null or non-media item. After that, video and audio open the now-playing screen and photos a
// viewer.
void ZelkMobileAppDelegate::localPlayerWillPlay(const Ref<JXCBaseObject>& item) {
  backgroundMusicPlayer()->setCurrentContainer(nullptr);
  if (!item || !item->isMedia()) return;
  switch (item->mediaType()) {
    case JXCPlayQueueMediaType::video:
    case JXCPlayQueueMediaType::audio:
      JXNavigationController::mainController()->showNowPlayingViewWithPlayer(playerManager()->localPlayer());
      break;
    case JXCPlayQueueMediaType::photo: {
      std::function<void(const Ref<JXCContainer>&, const Ref<JXCMediaObject>&)> presenter;
      {
        // Copied so that the presenter runs without mutex_ held. When set, it takes the place of
        // the screen table's viewer.
        std::lock_guard lock(mutex_);
        presenter = photoViewerPresenter_;
      }
      auto photo = std::dynamic_pointer_cast<JXCMediaObject>(item->asMedia());
      if (presenter) {
        presenter(item->container(), photo);
      } else if (auto viewer = JXScreenTable::make(JXScreenKind::photo, {.container = item->container(), .object = photo})) {
        // The photo viewer of the screen table, as a navigation sheet.
        JXNavigationController::mainController()->presentNavigationSheetForViewController(viewer);
      }
      break;
    }
    default:
      break;
  }
}

// An empty presenter brings back the screen table's photo viewer.
void ZelkMobileAppDelegate::setPhotoViewerPresenter(
    std::function<void(const Ref<JXCContainer>&, const Ref<JXCMediaObject>&)> presenter) {
  std::lock_guard lock(mutex_);
  photoViewerPresenter_ = std::move(presenter);
}

// Works out what to do with a report without doing it; localPlayerWantsToSetProgress carries it
// out. The rule depends on the previous report through lastProgressEventDate_ and
// lastScrobbledKey_, both guarded by progressMutex_.
ZelkMobileAppDelegate::ProgressDecision ZelkMobileAppDelegate::decideProgress(const Ref<JXCMediaObject>& item,
                                                                             double time, JXCTimelineState state) {
  ProgressDecision decision;
  if (!item) return decision;
  // Reports come from the timer queue, the video observer and the main
  // thread: the rule runs one report at a time.
  std::lock_guard lock(progressMutex_);
  // False only for a playing report that follows another playing report by 15 seconds or less: one
  // 10 seconds later gives false, one 20 seconds later gives true. Paused, buffering and stopped
  // reports give true.
  decision.notifyMyZelk = !(state == JXCTimelineState::playing && lastProgressEventDate_ &&
                            !(lastProgressEventDate_->timeIntervalSinceNow() < -15.0));
  // The item's own duration as the server gave it, never a part's: -1
  // (none) is never past 90 %, 0 is past at any time above 0 (the quotient
  // is infinite) and not at 0 (NaN).
  const std::int32_t duration = item->JXCMediaObjectModel::duration();
  // Time is in seconds and duration in milliseconds. 57 seconds of a 60000 ms item gives 5700000 /
  // 60000 = 95, which is past; 54 seconds gives exactly 90, which is not.
  const double percent = (time * 1000.0 * 100.0) / static_cast<double>(duration);
  const bool past90 = percent > 90.0;
  // Cleared only after the test above has read it. A playing report sets it again below, so the
  // first playing report after a pause or stop notifies.
  lastProgressEventDate_.reset();

  double reportTime = time;
  if (state == JXCTimelineState::playing) {
    decision.state = JXCProgressState::playing;
    lastProgressEventDate_ = platform::Date::now();
  } else if (state == JXCTimelineState::paused || state == JXCTimelineState::buffering) {
    decision.state = JXCProgressState::paused;
  } else {
    decision.state = JXCProgressState::stopped;
    // A stop reported at time 0 sends the item's stored offset instead, so it does not wipe out
    // the resume position. An offset of 90000 ms becomes 90 seconds here and 90000 ms again below.
    if (state == JXCTimelineState::stopped && time == 0 && item->isMedia()) reportTime = item->viewOffset() / 1000.0;
  }
  decision.timeMilliseconds = static_cast<std::int32_t>(reportTime * 1000.0);

  if (past90) {
    // An item is scrobbled once per pass over 90 %; further reports with the same key go back
    // without an action being set.
    if (!lastScrobbledKey_ || lastScrobbledKey_ != item->key()) {
      lastScrobbledKey_ = item->key();
      decision.action = ProgressDecision::Action::scrobble;
    }
    // Past 90 % no progress is sent, whether or not this report scrobbled.
    return decision;
  }
  // Going back to 90 % or below forgets the key, so passing the mark again scrobbles again.
  lastScrobbledKey_.reset();
  // Playing reports are sent whatever the server's state. Paused and stopped ones need a reachable
  // server and are held back when only synced content is shown.
  bool send = decision.state == JXCProgressState::playing;
  if (!send) {
    auto server = item->server();
    send = server && server->reachable() &&
           !platform::UserDefaults::standard().boolForKey(JXCOnlyShowSyncedContentKey);
  }
  if (send) decision.action = ProgressDecision::Action::progress;
  return decision;
}

// decideProgress has released progressMutex_ by the time it returns, so the content manager is
// called without that lock.
void ZelkMobileAppDelegate::localPlayerWantsToSetProgress(const Ref<JXCMediaObject>& item, double time,
                                                          JXCTimelineState state) {
  auto decision = decideProgress(item, time, state);
  switch (decision.action) {
    case ProgressDecision::Action::scrobble:
      JXContentManager::sharedManager()->scrobbleObject(item);
      break;
    case ProgressDecision::Action::progress: {
      auto media = std::dynamic_pointer_cast<JXCMediaObject>(item->asMedia());
      // When the cast to a media object fails, the item itself is reported.
      JXContentManager::sharedManager()->markProgressWithMedia(media ? media : item, decision.timeMilliseconds,
                                                               decision.state, decision.notifyMyZelk, true);
      break;
    }
    case ProgressDecision::Action::drop:
      break;
  }
}

std::optional<platform::Date> ZelkMobileAppDelegate::lastProgressEventDate() const {
  std::lock_guard lock(progressMutex_);
  return lastProgressEventDate_;
}

std::optional<std::string> ZelkMobileAppDelegate::lastScrobbledKey() const {
  std::lock_guard lock(progressMutex_);
  return lastScrobbledKey_;
}

// ---- Remote-control events

void ZelkMobileAppDelegate::remoteControlReceivedWithEvent(int subtype) {
  auto player = playerManager()->activePlayer();
  if (!player) return;
  switch (static_cast<platform::RemoteControlSubtype>(subtype)) {
    case platform::RemoteControlSubtype::play: player->play(); break;
    case platform::RemoteControlSubtype::pause: player->pause(); break;
    case platform::RemoteControlSubtype::stop: player->stop(); break;
    case platform::RemoteControlSubtype::togglePlayPause: {
      auto state = player->state();
      // A missing player state or timeline counts as none, which leads to play below.
      auto timeline = state ? state->timelineWithType(state->bestAutomaticTimelineType()) : nullptr;
      auto now = timeline ? timeline->state() : JXCTimelineState::none;
      // Playing pauses and stopped stays as it is; paused, buffering and none start playback.
      if (now == JXCTimelineState::playing)
        player->pause();
      else if (now != JXCTimelineState::stopped)
        player->play();
      break;
    }
    case platform::RemoteControlSubtype::nextTrack: player->skipNext(); break;
    case platform::RemoteControlSubtype::previousTrack: player->skipPrevious(); break;
    default: break;  // seeking and anything else
  }
}

void ZelkMobileAppDelegate::remoteControlReceivedPosition(double seconds) {
  if (auto player = playerManager()->activePlayer()) player->seekToOffset(seconds);
}

namespace {
// The desktop's media-player interface, while the setting names it.
std::mutex gMprisMutex;
// Guarded by gMprisMutex. Once started, the service is kept for the life of the process.
std::unique_ptr<platform::MprisService> gMpris;
}  // namespace

// The handlers hold weak references, so the shared event source does not keep the delegate alive.
// The desktop interface is optional and comes last, so its absence or failure leaves the other
// remote-control events working.
void ZelkMobileAppDelegate::setupRemoteControlEvents() {
  WeakRef<ZelkMobileAppDelegate> weak = selfRef<ZelkMobileAppDelegate>();
  auto& events = platform::RemoteControlEvents::shared();
  events.setHandler([weak](int subtype) {
    if (auto self = weak.lock()) self->remoteControlReceivedWithEvent(subtype);
  });
  events.setPositionHandler([weak](double seconds) {
    if (auto self = weak.lock()) self->remoteControlReceivedPosition(seconds);
  });
  // Receiving begins once both handlers are in place, so an early event finds its handler.
  events.beginReceiving();
  // Off unless ZELK_MPRIS_NAME names the player ("org.mpris.MediaPlayer2.<name>").
  const char* name = std::getenv("ZELK_MPRIS_NAME");
  // An empty value counts as unset.
  if (!name || !*name) return;
  // Held until the service has started, so that two calls at once cannot both start it; the later
  // one finds gMpris set and returns.
  std::lock_guard lock(gMprisMutex);
  if (gMpris) return;
  std::string error;
  // Push payloads come over the same connection (the account service's
  // stand-in on this machine).
  gMpris = platform::MprisService::start(
      {.name = name, .identity = "Zelk Mobile", .address = std::nullopt, .pushInterface = std::string(kPushBusInterface)},
      &error);
  // After a failure gMpris stays null, so another call to this method tries again.
  if (gMpris) {
    JXCLOG("Media-player interface on the session bus as %@", gMpris->busName());
    ZLOG_NOTICE("push payloads on the session bus: %@ %@ %@.Deliver", gMpris->busName(),
                std::string(platform::MprisService::kPushObjectPath), std::string(kPushBusInterface));
  }
  else
    JXCLOG("Media-player interface not started: %@", error);
}
