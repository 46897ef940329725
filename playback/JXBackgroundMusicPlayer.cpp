/*
 * Turns a change of the browsed item into a theme that starts, goes on or fades.
 * setCurrentContainer records only what is wanted; playThemeMusic later copies its server and path
 * into server_ and path_, which the next change is compared with. The bytes found then reach
 * handleThemeData, which swaps the player, while an item without a theme goes to startFade and its
 * chain of timed fadeOut steps. One mutex guards the references these threads share, and identity
 * checks on loader_ and player_ keep late work for an older theme from disturbing a newer one.
 */
#include "playback/JXBackgroundMusicPlayer.h"

#include "core/JXCContainer.h"
#include "core/JXCDataLoader.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "platform/AudioSession.h"
#include "platform/DataCache.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncManager.h"

namespace {

constexpr std::string_view kThemeMusicEnabledKey = "JXThemeMusicEnabled";

// hasKey tells an unset limit from a stored 0, which stays 0. The default of 50 gives 50 * 1024 *
// 1024 = 52,428,800 bytes. A negative setting is raised to 0 first, because the unsigned cast
// would turn it into a huge limit.
std::uint64_t cacheLimitBytes() {
  auto& defaults = platform::UserDefaults::standard();
  std::int64_t mb = defaults.hasKey(JXThemeMusicCacheLimitKey) ? defaults.integerForKey(JXThemeMusicCacheLimitKey)
                                                                : JXBackgroundMusicPlayer::kDefaultCacheLimitMB;
  if (mb < 0) mb = 0;
  return static_cast<std::uint64_t>(mb) * 1024 * 1024;
}

// The path and query of a request address: what the cache key names.
std::string pathOfURL(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // Searching from 3 past the colon skips the scheme's own two slashes, so the first slash found
  // begins the path. For path /a/b with query x=1 the result is /a/b; text without a scheme was
  // returned whole above, query included.
  auto slash = url.find('/', scheme + 3);
  std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  // The request fields are not part of the theme's name.
  if (auto query = path.find('?'); query != std::string::npos) path.erase(query);
  return path;
}

}  // namespace

JXBackgroundMusicPlayer::JXBackgroundMusicPlayer() = default;
JXBackgroundMusicPlayer::~JXBackgroundMusicPlayer() = default;

platform::DataCache& JXBackgroundMusicPlayer::cache() {
  // The limit is read once, when the first call creates the cache; later calls do not look at the
  // setting again.
  static auto* cache = new platform::DataCache("JXBackgroundMusicCache", cacheLimitBytes());
  return *cache;
}

void JXBackgroundMusicPlayer::clearCache() { cache().removeAll(); }

std::string JXBackgroundMusicPlayer::cacheKeyForURL(const std::string& url, const Ref<JXCServer>& server) {
  std::string identifier = server ? server->identifier().value_or("") : "";
  return "zelk://" + identifier + "?" + pathOfURL(url);
}

void JXBackgroundMusicPlayer::setPlayerManager(const WeakRef<JXCPlayerManager>& manager) {
  std::lock_guard lock(mutex_);
  playerManager_ = manager;
}

Ref<JXCContainer> JXBackgroundMusicPlayer::currentContainer() const {
  std::lock_guard lock(mutex_);
  return currentContainer_;
}

Ref<platform::SoundPlayer> JXBackgroundMusicPlayer::player() const {
  std::lock_guard lock(mutex_);
  return player_;
}

Ref<JXCServer> JXBackgroundMusicPlayer::server() const {
  std::lock_guard lock(mutex_);
  return server_;
}

std::optional<std::string> JXBackgroundMusicPlayer::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void JXBackgroundMusicPlayer::setCurrentContainer(const Ref<JXCContainer>& given) {
  Ref<JXCContainer> container = given;
  Ref<JXCPlayerManager> manager;
  {
    // The manager is copied under the lock but questioned after its release, so mutex_ is not held
    // while its player is asked.
    std::lock_guard lock(mutex_);
    manager = playerManager_.lock();
  }
  if (container && manager && manager->localPlayer()->state()->hasActiveTimelines()) container = nullptr;
  bool start;
  {
    std::lock_guard lock(mutex_);
    currentContainer_ = container;
    if (!platform::UserDefaults::standard().boolForKey(kThemeMusicEnabledKey)) return;
    auto server = container ? container->server() : nullptr;
    auto theme = container ? container->theme() : std::nullopt;
    // server_ and path_ still describe the last theme playThemeMusic took up. Going from a show to
    // an episode with the same server and theme gives false, and the tune plays on; an item
    // without a theme gives true, so that the background task can fade.
    start = server != server_ || !theme || theme != path_;
    if (start && theme && server) platform::AudioSession::shared().setCategory(platform::AudioSessionCategory::ambient);
  }
  if (!start) return;
  WeakRef<JXBackgroundMusicPlayer> weak = selfRef<JXBackgroundMusicPlayer>();
  runInBackgroundAsync([weak] {
    if (auto self = weak.lock()) self->playThemeMusic();
  });
}

void JXBackgroundMusicPlayer::playThemeMusic() {
  Ref<JXCServer> server;
  std::optional<std::string> path;
  {
    std::lock_guard lock(mutex_);
    // Takes the container as it is now, not as it was when the task was queued, so a late task
    // after quick changes works on the newest item.
    server_ = currentContainer_ ? currentContainer_->server() : nullptr;
    path_ = currentContainer_ ? currentContainer_->theme() : std::nullopt;
    server = server_;
    path = path_;
  }
  if (!path || !server) {
    {
      std::lock_guard lock(mutex_);
      // With loader_ cleared, a download still running no longer counts as current: its data is
      // not played, and its failure starts no fade.
      loader_ = nullptr;
    }
    startFade();
    return;
  }
  JXCLOG("Playing theme music from %@ on server %@", *path, server);
  auto sync = JXCSyncManager::sharedManager();
  if (sync->hasResourceForServer(server, *path)) {
    handleThemeData(sync->resourceForServer(server, *path));
    return;
  }
  auto request = server->URLRequestForPath(*path);
  if (!request) {
    startFade();
    return;
  }
  WeakRef<JXBackgroundMusicPlayer> weak = selfRef<JXBackgroundMusicPlayer>();
  loadDataWithURLRequest(*request, [weak](std::optional<platform::Bytes> data) {
    if (auto self = weak.lock()) self->handleThemeData(data);
  });
}

void JXBackgroundMusicPlayer::loadDataWithURLRequest(const platform::URLRequest& request,
                                                     std::function<void(std::optional<platform::Bytes>)> completion) {
  const std::string key = cacheKeyForURL(request.url(), server());
  if (auto cached = cache().dataForKey(key)) {
    JXCLOG("Loaded theme %@ from the cache", key);
    completion(std::move(cached));
    return;
  }
  WeakRef<JXBackgroundMusicPlayer> weak = selfRef<JXBackgroundMusicPlayer>();
  runInBackgroundAsync([weak, request, key, completion] {
    auto self = weak.lock();
    if (!self) return;
    auto loader = makeRef<JXCDataLoader>(request, nullptr);
    {
      // Cancelling the old loader and recording the new one under a single lock leaves exactly one
      // download that can find itself current afterwards.
      std::lock_guard lock(self->mutex_);
      if (self->loader_) self->loader_->cancel();
      self->loader_ = loader;
    }
    JXCLOG("Downloading theme %@", key);
    loader->load();
    auto data = loader->data();
    bool current;
    {
      std::lock_guard lock(self->mutex_);
      current = self->loader_ == loader;
      if (current) self->loader_ = nullptr;
    }
    if (loader->statusCode() != 200 || !data || data->empty()) {
      // Nothing to play: the old theme does not go on for the new item.
      JXCLOG("Error downloading theme %@ (status %d)", key, static_cast<int>(loader->statusCode()));
      if (current) self->startFade();
      return;
    }
    // Only a theme that decodes is kept.
    if (platform::SoundPlayer::withData(*data)) cache().setData(key, *data);
    // A download that was replaced may still have filled the cache above, but it hands over null,
    // which handleThemeData ignores.
    std::optional<platform::Bytes> result;
    if (current) result = *data;
    runOnMainQueueAsync([completion, result] { completion(result); });
  });
}

// Null returns before fading_ is cleared, so a fade under way goes on. Other data ends the fade
// and replaces player_ even when it does not decode; the old theme then stops and nothing follows
// it.
void JXBackgroundMusicPlayer::handleThemeData(const std::optional<platform::Bytes>& data) {
  if (!data) return;
  fading_.store(false);
  platform::Error error;
  auto sound = platform::SoundPlayer::withData(*data, &error);
  Ref<platform::SoundPlayer> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(player_);
    player_ = sound;
  }
  // Stopped after the lock is released, since the delegate's finish callback takes the same
  // non-recursive mutex.
  if (old) old->stop();
  if (!sound) {
    JXCLOG("Error playing theme music: %@", error);
    return;
  }
  sound->setDelegate(std::static_pointer_cast<platform::SoundPlayerDelegate>(selfRef<JXBackgroundMusicPlayer>()));
  double volume = static_cast<double>(platform::UserDefaults::standard().integerForKey(JXThemeMusicVolumeKey)) / 200.0;
  sound->setVolume(static_cast<float>(volume));
  sound->play();
}

void JXBackgroundMusicPlayer::startFade() {
  fading_.store(true);
  fadeOut();
}

// Each call lowers the volume once and schedules the next, until the volume is at most 0.01 or
// handleThemeData clears fading_. From 0.5 it takes 25 steps of 0.85, about 1.25 seconds, to get
// below that limit.
void JXBackgroundMusicPlayer::fadeOut() {
  auto sound = player();
  if (!sound || !fading_.load()) return;
  if (sound->volume() > kSilentVolume) {
    sound->setVolume(static_cast<float>(sound->volume() * kFadeFactor));
    WeakRef<JXBackgroundMusicPlayer> weak = selfRef<JXBackgroundMusicPlayer>();
    platform::DispatchQueue::global().after(platform::Seconds(kFadeStep), [weak] {
      if (auto self = weak.lock()) self->fadeOut();
    });
    return;
  }
  WeakRef<JXBackgroundMusicPlayer> weak = selfRef<JXBackgroundMusicPlayer>();
  runOnMainQueueAsync([weak, sound] {
    auto self = weak.lock();
    if (!self) return;
    sound->stop();
    std::lock_guard lock(self->mutex_);
    // A new theme may have taken over while this task waited, so player_ is cleared only if it
    // still holds the faded sound.
    if (self->player_ == sound) self->player_ = nullptr;
  });
}

void JXBackgroundMusicPlayer::soundPlayerDidFinishPlaying(platform::SoundPlayer& finished, bool) {
  std::lock_guard lock(mutex_);
  // Compared by address, so a late report from a replaced player leaves its successor in place.
  if (player_.get() == &finished) player_ = nullptr;
}

void JXBackgroundMusicPlayer::soundPlayerBeginInterruption(platform::SoundPlayer& sound) { sound.pause(); }

void JXBackgroundMusicPlayer::soundPlayerEndInterruption(platform::SoundPlayer& sound, uint32_t flags) {
  if (flags & platform::kSoundInterruptionShouldResume) sound.play();
}
