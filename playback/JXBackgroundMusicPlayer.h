// The theme music of the library item being browsed (a show's tune),
// played once, quietly, when theme music is on ("JXThemeMusicEnabled",
// volume "JXThemeMusicVolume" 0-100 played at a half). The theme comes from
// the sync store, from the cache "JXBackgroundMusicCache" (keyed
// "zelk://<server id>?<path>", so no connection detail counts), or from the
// server; it fades out (x0.85 every 50 ms) when the user leaves the item,
// when its download fails, and when local playback begins.
//
// The cache keeps only a 200 answer that decodes, within the setting
// "JXThemeMusicCacheLimit" (MB, 50 when unset).
//
// Threads: setCurrentContainer on the main thread; the theme is fetched on
// the background global queue, fade steps run on the default global queue,
// the final stop and a download's hand-over on the main queue. Only the
// newest download delivers data.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/SoundPlayer.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"

class JXCContainer;
class JXCDataLoader;
class JXCPlayerManager;
class JXCServer;
namespace platform {
class DataCache;
}

inline constexpr std::string_view JXThemeMusicVolumeKey = "JXThemeMusicVolume";
inline constexpr std::string_view JXThemeMusicCacheLimitKey = "JXThemeMusicCacheLimit";

class JXBackgroundMusicPlayer : public platform::Object, public platform::SoundPlayerDelegate {
 public:
  static constexpr double kFadeStep = 0.05;
  static constexpr double kFadeFactor = 0.85;
  static constexpr double kSilentVolume = 0.01;
  static constexpr std::int64_t kDefaultCacheLimitMB = 50;

  JXBackgroundMusicPlayer();
  ~JXBackgroundMusicPlayer() override;

  // Local playback (an active timeline of the manager's local player)
  // keeps every theme off.
  void setPlayerManager(const WeakRef<JXCPlayerManager>& manager);

  // Main thread. Null fades the theme out; a container with another
  // server or theme than the recorded one (re)starts it, while theme music
  // is on.
  void setCurrentContainer(const Ref<JXCContainer>& container);
  Ref<JXCContainer> currentContainer() const;
  // Background queue: fetches and plays the current container's theme, or
  // fades out.
  void playThemeMusic();
  // The cached bytes now; else a download on the background queue whose
  // data (null when a newer download took over) reaches `completion` on the
  // main queue. A failed download fades the theme out.
  void loadDataWithURLRequest(const platform::URLRequest& request,
                              std::function<void(std::optional<platform::Bytes>)> completion);
  static std::string cacheKeyForURL(const std::string& url, const Ref<JXCServer>& server);
  // One fade step.
  void fadeOut();
  static void clearCache();
  static platform::DataCache& cache();

  Ref<platform::SoundPlayer> player() const;
  Ref<JXCServer> server() const;
  std::optional<std::string> path() const;
  bool fading() const { return fading_.load(); }

  // platform::SoundPlayerDelegate
  void soundPlayerDidFinishPlaying(platform::SoundPlayer& player, bool successfully) override;
  void soundPlayerBeginInterruption(platform::SoundPlayer& player) override;
  void soundPlayerEndInterruption(platform::SoundPlayer& player, uint32_t flags) override;

 private:
  void handleThemeData(const std::optional<platform::Bytes>& data);
  void startFade();

  mutable std::mutex mutex_;
  WeakRef<JXCPlayerManager> playerManager_;
  Ref<JXCContainer> currentContainer_;
  Ref<JXCServer> server_;
  std::optional<std::string> path_;
  Ref<JXCDataLoader> loader_;
  Ref<platform::SoundPlayer> player_;
  std::atomic<bool> fading_{false};
};
