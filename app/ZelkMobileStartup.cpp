/*
 * Connects the lower layers to the application: the model, the players, the play queues, the
 * server code and the screens ask through service interfaces, and the code here answers from the
 * shared managers and the application delegate. Three of the four service classes and most of the
 * callbacks look up the delegate or a manager when they are called and keep no reference of their
 * own. registerSubsystems() installs everything once per process and has to run before code that
 * relies on these services. It starts with the allocator and ends with the images.
 */
#include "app/ZelkMobileStartup.h"

#include "ui/account/JXUserTableViewCell.h"
#include "ui/browse/JXBrowseImages.h"
#include "ui/detail/JXDetailImages.h"
#include "ui/detail/JXStarImages.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXKitImages.h"
#include "ui/kit/JXScreenServices.h"
#include "ui/kit/JXScreenTable.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXObjectViewImages.h"
#include "ui/player/JXPlayerImages.h"
#include "ui/queue/JXQueueImages.h"
#include "ui/remote/JXDirectionalPadView.h"
#include "ui/search/JXOnlineSearchImages.h"
#include "ui/settings/JXServerListImages.h"
#include "ui/settings/JXSettingsImages.h"
#include "ui/shell/JXFeatureImages.h"
#include "ui/sync/JXSyncButtonImages.h"
#include "ui/sync/JXSyncImages.h"

#include <cstdint>
#include <mutex>

#include "app/JXActionCenter.h"
#include "app/JXApplicationFrameViewController.h"
#include "app/JXFrameImages.h"
#include "app/JXScreens.h"
#include "app/JXNavigationController.h"
#include "app/ZelkMobileAppDelegate.h"
#include "content/JXContentManager.h"
#include "content/JXDeviceServer.h"
#include "core/JXCConnectivity.h"
#include "core/JXCErrorResponse.h"
#include "model/JXCMediaObject.h"
#include "model/JXCModelElementClasses.h"
#include "model/JXCModelServices.h"
#include "playback/JXAudioPlayer.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "playback/JXCPlayQueueGroupAdapter.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCPlayerSources.h"
#include "playback/JXCProxiedPlayers.h"
#include "playback/JXCVideoPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlayQueueGroup.h"
#include "playqueues/JXPlayQueueManager.h"
#include "remote/JXCCastDeviceSource.h"
#include "remote/JXCProxiedPlayerConnection.h"
#include "remote/JXCZelkPlayerConnection.h"
#include "servers/JXCOnlineService.h"
#include "servers/JXCRemoteLogServices.h"
#include "servers/JXServerManager.h"
#include "servers/JXServerShell.h"
#include "sync/JXCSyncElementClasses.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCTranscodeJob.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/NSStringAdditions.h"
#include "platform/Allocator.h"
#include "platform/AppIdentity.h"
#include "platform/ui/app/Application.h"

namespace {

// The application delegate is made on first use, not at start-up.
class ShellConnectivity final : public JXCConnectivity {
 public:
  bool online() const override { return ZelkMobileAppDelegate::sharedDelegate()->online(); }
  bool isInternetReachable() const override { return ZelkMobileAppDelegate::sharedDelegate()->isInternetReachable(); }
  bool onlyShowSyncedContent() const override {
    return ZelkMobileAppDelegate::sharedDelegate()->onlyShowSyncedContent();
  }
  bool mobileServerEnabled() const override { return ZelkMobileAppDelegate::sharedDelegate()->mobileServerEnabled(); }
  bool allowRemotePlay() const override { return ZelkMobileAppDelegate::sharedDelegate()->allowRemotePlay(); }
};

// Answers what the server code needs from playback, syncing, content and alerts. It has no fields,
// so one installed instance can serve every caller, and the threading rules are those of the
// managers it calls.
class Shell final : public JXServerShell {
 public:
  Ref<platform::AlertView> showAlert(std::optional<std::string> title, std::optional<std::string> message,
                                     std::optional<std::string> cancelButtonTitle) override {
    return JXAlertView::showWithTitle(std::move(title), std::move(message), std::move(cancelButtonTitle));
  }

  // Puts back saved modes, each of them optional: a shuffle of 1 without a repeat sets shuffle and
  // leaves repeat as it was.
  void restoreAudioPlayModes(std::optional<long> shuffle, std::optional<long> repeat) override {
    // Returns early so that no queue is made when there is nothing to restore.
    if (!shuffle && !repeat) return;
    Ref<JXCPlayQueue> queue = JXAudioPlayer::sharedInstance()->playQueue();
    if (!queue) {
      // No music queue yet: the modes are kept per media type, so an audio
      // queue of our own carries them there instead of dropping them.
      queue = makeRef<JXCPlayQueue>();
      // Has to come before the modes are set: they are kept per media type, so a queue without its
      // type would not file them under audio.
      queue->setMediaType(JXCPlayQueueMediaType::audio);
    }
    if (shuffle) queue->setShuffle(static_cast<std::int32_t>(*shuffle));
    // The number is cast straight to the enum, so the caller has to pass a value that
    // JXCRepeatMode defines.
    if (repeat) queue->setRepeat(static_cast<JXCRepeatMode>(*repeat));
  }

  // An empty result means that nothing can be said: the object is not a player manager, or there
  // is no active player or no state. A player that is merely idle gives a result with active false
  // and no timelines.
  std::optional<ActivePlayback> activePlayback(const Ref<platform::Object>& playerManager) override {
    auto manager = std::dynamic_pointer_cast<JXCPlayerManager>(playerManager);
    auto player = manager ? manager->activePlayer() : nullptr;
    auto state = player ? player->state() : nullptr;
    if (!state) return std::nullopt;
    ActivePlayback playback;
    playback.active = state->hasActiveTimelines();
    // Asked for only when there are active timelines; otherwise the list keeps its default.
    if (playback.active) playback.timelines = state->activeTimelines();
    return playback;
  }

  void updateProxiedPlayersForLegacyServer(const Ref<JXServerConfig>& server) override {
    // Without a player manager there are no proxied players to update, and the call does nothing.
    if (auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager())
      manager->updateProxiedPlayersForLegacyServer(server);
  }

  bool hasSyncItemsForServer(const Ref<JXCServer>& server) override {
    return !JXCSyncManager::sharedManager()->syncItemsForServer(server).empty();
  }
  bool hasSyncedContainerForServer(const Ref<JXCServer>& server, std::string_view path) override {
    return JXCSyncManager::sharedManager()->hasContainerForServer(server, path);
  }
  void sync() override { JXCSyncManager::sharedManager()->sync(); }
  void sendPendingEventsForServer(const Ref<JXCServer>& server) override {
    JXContentManager::sharedManager()->sendPendingEventsForServer(server);
  }
  // Picks the transcode jobs out of a mixed list and keeps their order. The cast gives null for
  // other classes and for null entries, so job A, null, another object, job B comes back as A, B.
  std::vector<Ref<JXCTranscodeJob>> transcodeJobs(const std::vector<Ref<JXCObject>>& children) override {
    std::vector<Ref<JXCTranscodeJob>> jobs;
    for (const auto& child : children)
      if (auto job = std::dynamic_pointer_cast<JXCTranscodeJob>(child)) jobs.push_back(job);
    return jobs;
  }
};

// What the model asks of the content manager, the sync manager and the
// server manager.
class ModelServices final : public JXCModelServices {
 public:
  Ref<JXCServer> deviceServer() override { return JXDeviceServer::currentServer(); }
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                       const Ref<JXCContainer>& parent) override {
    return JXContentManager::sharedManager()->containerForServer(server, path, parent);
  }
  // Takes the same arguments as containerForServer() above but asks the sync manager instead of
  // the content manager. Swapping the two would change which store answers.
  Ref<JXCContainer> syncedContainerForServer(const Ref<JXCServer>& server, std::string_view path,
                                             const Ref<JXCContainer>& parent) override {
    return JXCSyncManager::sharedManager()->containerForServer(server, path, parent);
  }
  bool shareSyncedContent() override { return JXContentManager::sharedManager()->shareSyncedContent(); }
  Ref<JXCMediaObject> syncedObjectForMedia(const Ref<JXCMediaObject>& media) override {
    return JXCSyncManager::sharedManager()->syncedObjectForMedia(media);
  }
  std::string syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) override {
    return JXCSyncManager::sharedManager()->syncPathForServer(server, relativePath);
  }
  bool isLocalStorageURL(std::string_view fileURL) override {
    return JXCSyncManager::sharedManager()->isLocalStorageURL(fileURL);
  }
  std::string localURLForServer(const Ref<JXCServer>& server, std::string_view path) override {
    return JXCSyncManager::sharedManager()->localURLForServer(server, path);
  }
  Ref<JXCServer> bestServer() override { return JXServerManager::sharedManager()->bestServer(); }
};

// What the screens ask of the shell: the application delegate's services,
// the action centre's acts and the frame's side panel.
class ScreenServices final : public JXScreenServices {
 public:
  Ref<JXCPlayerManager> playerManager() const override { return delegate()->playerManager(); }
  Ref<JXBackgroundMusicPlayer> backgroundMusicPlayer() const override { return delegate()->backgroundMusicPlayer(); }
  bool online() const override { return delegate()->online(); }
  bool onlyShowSyncedContent() const override { return delegate()->onlyShowSyncedContent(); }
  bool isLocalWiFiReachable() const override { return delegate()->isLocalWiFiReachable(); }
  bool isInternetReachable() const override { return delegate()->isInternetReachable(); }
  bool mobileServerEnabled() const override { return delegate()->mobileServerEnabled(); }
  // The delegate is its own settings object: its keyTable() offers the switches by name, so a
  // settings screen that writes by key reaches the setters and their side effects.
  Ref<platform::Object> settingsObject() const override { return delegate(); }
  void setCurrentActionSheet(Ref<JXActionSheet> sheet) override { delegate()->setCurrentActionSheet(std::move(sheet)); }
  void updateBadge() override { delegate()->updateBadge(); }

  void play(const Ref<JXCBaseObject>& item, const Ref<JXCPlayer>& player) override {
    JXActionCenter::defaultCenter()->play(item, player);
  }
  void queue(const Ref<JXCBaseObject>& item) override { JXActionCenter::defaultCenter()->queue(item); }
  void removeFromQueue(const Ref<JXCBaseObject>& item) override {
    JXActionCenter::defaultCenter()->removeFromQueue(item);
  }
  void removeRecommendation(const Ref<JXCBaseObject>& item) override {
    JXActionCenter::defaultCenter()->removeRecommendation(item);
  }
  // The result and the error both come from the action centre unchanged; nothing is filled in
  // here.
  bool share(const Ref<JXCBaseObject>& item, const Ref<JXCSharingServiceObject>& service,
             const std::optional<std::string>& message, platform::Error* error) override {
    return JXActionCenter::defaultCenter()->share(item, service, message, error);
  }

  // Null has two meanings: the screen is not inside a frame, or the frame shows no side panel.
  Ref<platform::ui::ViewController> supplementaryViewController(platform::ui::ViewController& screen) override {
    auto frame = JXApplicationFrameViewController::containing(screen);
    return frame ? frame->supplementaryViewController() : nullptr;
  }
  // A frame shows one side panel at a time. False means that the controller was not presented,
  // because the screen has no frame or a panel is already there; to replace a panel, the caller
  // must dismiss it first.
  bool presentSupplementaryViewController(platform::ui::ViewController& screen,
                                          const Ref<platform::ui::ViewController>& controller) override {
    auto frame = JXApplicationFrameViewController::containing(screen);
    if (!frame || frame->supplementaryViewController()) return false;
    frame->presentSupplementaryViewController(controller);
    return true;
  }
  // Does nothing for a screen outside a frame, so a caller need not test for one.
  void dismissSupplementaryViewController(platform::ui::ViewController& screen) override {
    if (auto frame = JXApplicationFrameViewController::containing(screen)) frame->dismissSupplementaryViewController();
  }

 private:
  // Looked up on each call instead of being kept in a field, so installing these services neither
  // makes the delegate nor adds an owner to it.
  static Ref<ZelkMobileAppDelegate> delegate() { return ZelkMobileAppDelegate::sharedDelegate(); }
};

}  // namespace

// Later calls return at once, and a call made on another thread during the first waits until that
// one has finished. Nothing run inside the block may call this function again, since it would wait
// for itself.
void registerSubsystems() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Comes first so that the allocator is set up before the objects made below.
    platform::setUpAllocator();
    platform::AppIdentity::set({.name = "zelk-mobile", .attributePrefix = "zelk", .environmentPrefix = "ZELK"});
    registerModelElementClasses();
    registerSyncElementClasses();
    // The service objects are made here, but their classes have no fields and reach for the
    // delegate only when one of their methods is called. That is what lets them be installed
    // before the delegate exists.
    JXCConnectivity::install(makeRef<ShellConnectivity>());
    JXServerShell::install(makeRef<Shell>());
    JXScreenServices::install(makeRef<ScreenServices>());
    JXNavigationController::installMainNavigationMaker();
    JXRegisterFramePieces();
    JXCModelServices::install(makeRef<ModelServices>());
    JXAudioPlayerServices music;
    // Clears the container as setBackgroundMusicEnabled(false) does, but leaves the stored switch
    // alone, so theme music stays enabled for later.
    music.stopThemeMusic = [] {
      ZelkMobileAppDelegate::sharedDelegate()->backgroundMusicPlayer()->setCurrentContainer(nullptr);
    };
    JXAudioPlayer::setServices(std::move(music));
    // The video player plays the local player's video queue of the shell's
    // player manager, and moves through it through the action centre.
    JXCVideoPlayerServices video;
    // Asked anew on each call, so the video player follows the queue the local player has at that
    // moment. Null means that there is no local player, or that it has no video queue.
    video.playQueue = []() -> Ref<JXCPlayQueue> {
      auto local = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
      return local ? local->playQueueWithMediaType(JXCPlayQueueMediaType::video) : nullptr;
    };
    video.activePlayerIsRemote = [] {
      auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
      auto active = manager->activePlayer();
      // True only when there is an active player and it is not the local one; with no active
      // player the answer is false. The cast brings the local player to the type of `active`, so
      // that the two references compare as the same kind of pointer.
      return active && active != std::static_pointer_cast<JXCPlayer>(manager->localPlayer());
    };
    // Names the local player explicitly, so the item goes to this device even while another player
    // is the active one.
    video.playThroughActionCenter = [](const Ref<JXCMediaObject>& item) {
      auto local = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
      JXActionCenter::defaultCenter()->play(item, local);
    };
    // A null response and an empty text both become "no value", so a caller that gets a value has
    // something to show.
    video.errorResponseText = [](const Ref<JXCErrorResponse>& response) -> std::optional<std::string> {
      if (!response) return std::nullopt;
      std::string text = NSString::stringWithErrorResponse(*response);
      if (text.empty()) return std::nullopt;
      return text;
    };
    video.screenCount = [] { return platform::ui::Screen::count(); };
    // The struct is moved away here, so a new callback has to be set above this line to take
    // effect. The same holds for the other service structs in this function.
    JXCVideoPlayer::setServices(std::move(video));
    JXCPlayerSources::installLANConnectionMaker(
        [](const Ref<JXCService>& service) -> Ref<JXCPlayerConnection> {
          return JXCZelkPlayerConnection::withService(service);
        });
    // The pair belongs together: `make` builds a connection that goes through a server, and
    // `serverOf` finds that server again from the connection.
    JXCProxiedPlayers::install(
        {.make = [](const Ref<JXServerConfig>& server, const Ref<JXCServiceObject>& entry) -> Ref<JXCPlayerConnection> {
           return JXCProxiedPlayerConnection::withServer(server, entry);
         },
         .serverOf = [](const Ref<JXCPlayerConnection>& connection) -> Ref<JXServerConfig> {
           // A null connection or one of another class gives null, which tells the caller that it
           // is not proxied through a server.
           auto proxied = std::dynamic_pointer_cast<JXCProxiedPlayerConnection>(connection);
           return proxied ? proxied->server() : nullptr;
         }});
    // Captures nothing, so a copy can be given to both the queue group and the play queue manager
    // below, which then show the same kind of alert.
    auto showAlert = [](const std::string& title, const std::string& message, const std::string& button) {
      JXAlertView::showWithTitle(title, message, button);
    };
    // Shared in the same way, so that playback begun by either of them goes through the action
    // centre, as it does for the screens.
    auto playObject = [](const Ref<JXCMediaObject>& item, const Ref<JXCPlayer>& player) {
      JXActionCenter::defaultCenter()->play(item, player);
    };
    JXCPlayQueueGroupServices queueGroup;
    queueGroup.showAlert = showAlert;
    queueGroup.playObject = playObject;
    // Leads from the queue group to the play queue manager, with null for the argument it has no
    // value for. `done` is handed on by move and is not called here; reporting the outcome is left
    // to the manager.
    queueGroup.refreshPlayQueue = [](const Ref<JXCPlayQueue>& queue, const Ref<JXCPlayer>& player,
                                     std::function<void(bool)> done) {
      JXPlayQueueManager::sharedManager()->refreshPlayQueue(queue, nullptr, player, std::move(done));
    };
    JXCPlayQueueGroup::setServices(std::move(queueGroup));
    JXPlayQueueManagerServices manager;
    // Null when there is no player manager or no active player. The callbacks below take the
    // player as an argument, so this answer can be passed on to them.
    manager.activePlayer = []() -> Ref<JXCPlayer> {
      Ref<JXCPlayerManager> players = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
      return players ? players->activePlayer() : nullptr;
    };
    // Needs a player that is not null, unlike the refresh below, which skips a null one. Since
    // activePlayer can answer null, its result has to be tested before it is passed here.
    manager.activePlayQueue = [](const Ref<JXCPlayer>& player) { return player->activePlayQueue(); };
    manager.refreshPlayQueue = [](const Ref<JXCPlayer>& player, const Ref<JXCPlayQueue>& queue) {
      if (player) player->refreshPlayQueue(queue);
    };
    manager.playObject = playObject;
    // Both functions are moved on to the navigation controller, which runs the work under the HUD.
    // It is the same HUD that the push handler uses while it looks for a recommendation.
    manager.showHUD = [](const std::string& text, std::function<void()> work, std::function<void()> completion) {
      JXNavigationController::mainController()->showHUDWithText(text, std::move(work), std::move(completion));
    };
    manager.showAlert = showAlert;
    JXPlayQueueManager::setServices(std::move(manager));
    JXCPlayQueueGroupAdapter::install();
    JXCPlayerState::installTimelineDocumentMaker();
    registerCastPlayerSource();
    JXCOnlineService::installInModel();
    installRemoteLogServices();
    UIButton::install();
    // Runs inside the once block, so the images are registered a single time by this path.
    registerApplicationImages();
  });
}

// Has no guard of its own: the single run comes from the once block in registerSubsystems(), and a
// direct call goes through the whole list again. A new group of images needs its line here.
void registerApplicationImages() {
  registerKitImages();
  registerFrameImages();
  registerPlayerImages();
  registerQueueImages();
  registerObjectViewImages();
  registerBrowseImages();
  registerDetailImages();
  registerStarImages();
  registerFeatureImages();
  registerSettingsImages();
  registerRemoteImages();
  registerSyncImages();
  registerSyncButtonImages();
  registerBullet();
  registerLogo();
  // The returned image is not used; the call is made only for its effect.
  JXUserTableViewCell::defaultUserImage();
}
