// The process-wide settings store: the playback, discovery and logging
// settings the program does not keep in the user defaults, and the directory
// of known media servers, persisted together in "Config.plist" in the
// documents folder.
//
// Shared instance: sharedInstance() makes it on first use under the class
// lock and keeps it for the process. The store is recorded as the shared one
// before it sets itself up, so a call made while it initialises (a log line
// whose destination asks for the store) gets the store being set up, never a
// second one; other threads wait until it is ready. Setting up never waits
// for another thread. withConfigFilePath() makes a store of its own (tests,
// tools): it is not the shared one and does not push its logging switches.
//
// Saving: every setter that saves queues one rewrite of the whole state on
// the serial queue "JXConfigSettings_saving" and returns at once; writes
// happen one at a time in call order, each atomically (temporary file and
// rename). A file that exists but cannot be read as a dictionary is moved
// aside (".corrupt" suffix) and logged before anything can overwrite it;
// when it cannot be moved the store keeps its state in memory and never
// writes over it. Access tokens of stored connections are written as the
// file format has them and never logged.
//
// Threads: getters and setters may be called from any thread (the settings
// screens call them on the main thread, directory operations from background
// queues). Settings are read and written whole. The server list is guarded
// by the directory lock (serversLock()); servers() hands out a copy. Key-
// value observers of a setting are told on the thread that changed it,
// only when the value changed. The finder is started and stopped on the main
// thread (its search timer lives on the run loop that starts it): calls made
// elsewhere take effect on the main queue, the latest one winning.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCServiceFinder;
class JXServerConfig;

namespace platform {
class Error;
class Reachability;
class SerialQueue;
struct Notification;
}  // namespace platform

inline constexpr std::string_view JXConfigSettingsFileName = "Config.plist";
inline constexpr std::string_view JXConfigSettingsSaveQueueLabel = "JXConfigSettings_saving";
// The store's Wi-Fi watcher announces its changes under this name, with
// itself as the object, on the main queue.
inline constexpr std::string_view kReachabilityChangedNotification = "kReachabilityChangedNotification";

class JXConfigSettings : public platform::Object {
 public:
  // Result codes of setCurrentServer (those of a reachability test).
  static constexpr int kNoReachabilityTest = 0;
  static constexpr int kReachabilityTestFinished = 1;
  static constexpr int kReachabilityTestCancelled = 2;
  static constexpr int kReachabilityTestUnauthorized = 3;

  static Ref<JXConfigSettings> sharedInstance();
  // Makes and sets up the shared store; null once it exists (also while it
  // is still setting itself up).
  static Ref<JXConfigSettings> create();
  // A store of its own that loads from and saves to `path`.
  static Ref<JXConfigSettings> withConfigFilePath(std::string path);
  // Copying the store gives the store itself.
  Ref<JXConfigSettings> copy();
  ~JXConfigSettings() override;

  // "<documents>/Config.plist".
  static std::string defaultConfigFilePath();
  std::string configFilePath() const { return configFilePath_; }
  // Queues one write of the whole state and returns at once.
  void save();
  const Ref<platform::SerialQueue>& saveQueue() const { return saveQueue_; }
  // Stores dictionary[source] in the standard user defaults under `target`
  // when the dictionary has a value there.
  static void migrateFromDict(const platform::Dictionary& dictionary, std::string_view source,
                              std::string_view target);

  // ---- Settings (persisted unless said otherwise)
  // Indexes into the quality table; -1 means not chosen.
  std::int32_t transcodeQualityWifi() const { return transcodeQualityWifi_.load(); }
  void setTranscodeQualityWifi(std::int32_t quality);
  std::int32_t transcodeQualityRemoteWifi() const { return transcodeQualityRemoteWifi_.load(); }
  void setTranscodeQualityRemoteWifi(std::int32_t quality);
  std::int32_t transcodeQuality3g() const { return transcodeQuality3g_.load(); }
  void setTranscodeQuality3g(std::int32_t quality);
  bool autoReduceQualityWifi() const { return autoReduceQualityWifi_.load(); }
  void setAutoReduceQualityWifi(bool on);
  bool autoReduceQualityRemoteWifi() const { return autoReduceQualityRemoteWifi_.load(); }
  void setAutoReduceQualityRemoteWifi(bool on);
  bool autoReduceQuality3g() const { return autoReduceQuality3g_.load(); }
  void setAutoReduceQuality3g(bool on);
  // LAN discovery of media servers; starts or stops the finder.
  bool autoDetectServers() const { return autoDetectServers_.load(); }
  void setAutoDetectServers(bool on);
  // Also decides clientCapabilities.
  bool directStreamingEnabled() const { return directStreamingEnabled_.load(); }
  void setDirectStreamingEnabled(bool on);
  // Percent: 100 is normal size, no boost.
  float subtitleSize() const { return subtitleSize_.load(); }
  void setSubtitleSize(float percent);
  float audioBoost() const { return audioBoost_.load(); }
  void setAudioBoost(float percent);
  bool landscapeMoviePlayer() const { return landscapeMoviePlayer_.load(); }
  void setLandscapeMoviePlayer(bool on);
  // Verbose loaders, containers and sync; the shared store pushes it into
  // JXCDataLoader.
  bool extraLogging() const { return extraLogging_.load(); }
  void setExtraLogging(bool on);
  // Tokens may appear unmasked in log lines; the shared store pushes it
  // into JXCLog.
  bool logAuthTokens() const { return logAuthTokens_.load(); }
  void setLogAuthTokens(bool on);
  // Switching it while signed in signs the account out (with an alert).
  bool useMyZelkStagingServer() const { return useMyZelkStagingServer_.load(); }
  void setUseMyZelkStagingServer(bool on);
  std::optional<std::string> lastServer() const;
  void setLastServer(std::optional<std::string> identifier);
  std::optional<std::string> lastNetworkIdentifier() const;
  void setLastNetworkIdentifier(std::optional<std::string> identifier);
  // Not persisted: rebuilt whenever directStreamingEnabled is set.
  std::string clientCapabilities() const;
  void setClientCapabilities(std::string capabilities);
  // Not persisted; set by the application around activation.
  bool ignoreWiFiReachabilityChanges() const { return ignoreWiFiReachabilityChanges_.load(); }
  void setIgnoreWiFiReachabilityChanges(bool on);

  // ---- Directory of servers
  // A copy of the list, sorted by friendly name.
  std::vector<Ref<JXServerConfig>> servers() const;
  void setServers(std::vector<Ref<JXServerConfig>> servers);
  // The directory lock: every operation on the list as a whole holds it.
  // Recursive, so a locked operation may call another.
  std::recursive_mutex& serversLock() const { return serversLock_; }
  // In place, by friendly name, ascending, without regard to case.
  static void sortMutableArrayByFriendlyName(std::vector<Ref<JXServerConfig>>& servers);
  Ref<JXServerConfig> currentServer() const;
  // Switches the current server: 1 when it already was current, else the
  // result of its reachability test, 0 when none ran. A switch is taken
  // when no test was asked, the record is null, or the test finished and
  // the record is reachable; otherwise no server is current afterwards.
  int setCurrentServer(const Ref<JXServerConfig>& server, bool checkReachability);
  int setCurrentServer(const Ref<JXServerConfig>& server) { return setCurrentServer(server, true); }

  // ---- LAN discovery and the Wi-Fi watch
  const Ref<JXCServiceFinder>& serviceFinder() const { return serviceFinder_; }
  Ref<platform::Reachability> localWiFiReachability() const;
  bool localWiFiReachable() const { return localWiFiReachable_.load(); }
  // Starts the finder when server discovery is on and the device is on
  // Wi-Fi; otherwise does nothing.
  void startAutodiscovery();
  void stopAutodiscovery();
  // The watcher's change notification: only the store's own watcher counts.
  void reachabilityChanged(const platform::Notification& notification);
  // Re-reads the Wi-Fi state; starts or stops discovery when it changed.
  void updateWiFiReachability();

  // Records the device's current Wi-Fi network identifier and saves.
  void updateLastNetworkIdentifier();
  // Whether the device is on another Wi-Fi network than last time; records
  // the current one.
  bool checkForNewNetwork();

  // ---- Account-service server list (servers/JXConfigSettingsMyZelk.cpp)

  const platform::KeyTable* keyTable() const override;

 private:
  JXConfigSettings(std::string configFilePath, bool shared);
  void init();
  void load();
  void loadDefaults();
  void applyDefaultQualities();
  void loadFromDictionary(const platform::Dictionary& dictionary);
  void moveAsideUnreadableFile(const platform::Error& error);
  void writeConfigFile();
  platform::Dictionary configDictionary() const;
  void rebuildClientCapabilities();
  void applyDiscoveryOnMainQueue();
  void applyDiscovery();
  void storeBool(std::atomic<bool>& field, bool on, std::string_view key);
  void storeQuality(std::atomic<std::int32_t>& field, std::int32_t quality, std::string_view key);

  const std::string configFilePath_;
  const bool shared_;

  std::atomic<std::int32_t> transcodeQualityWifi_{-1};
  std::atomic<std::int32_t> transcodeQualityRemoteWifi_{-1};
  std::atomic<std::int32_t> transcodeQuality3g_{-1};
  std::atomic<bool> autoReduceQualityWifi_{false};
  std::atomic<bool> autoReduceQualityRemoteWifi_{false};
  std::atomic<bool> autoReduceQuality3g_{false};
  std::atomic<bool> autoDetectServers_{false};
  std::atomic<bool> directStreamingEnabled_{false};
  std::atomic<float> subtitleSize_{100.0f};
  std::atomic<float> audioBoost_{100.0f};
  std::atomic<bool> landscapeMoviePlayer_{false};
  std::atomic<bool> extraLogging_{false};
  std::atomic<bool> logAuthTokens_{false};
  std::atomic<bool> useMyZelkStagingServer_{false};
  std::atomic<bool> ignoreWiFiReachabilityChanges_{false};
  std::atomic<bool> localWiFiReachable_{false};
  // Set only while load() runs; a save job that meets it writes nothing.
  std::atomic<bool> loading_{false};
  // The unreadable file could not be moved aside: never write over it.
  std::atomic<bool> saveBlocked_{false};

  mutable std::mutex textMutex_;  // leaf lock of the texts
  std::optional<std::string> lastServer_;
  std::optional<std::string> lastNetworkIdentifier_;
  std::string clientCapabilities_;

  mutable std::recursive_mutex serversLock_;
  std::vector<Ref<JXServerConfig>> servers_;
  mutable std::mutex currentServerMutex_;  // leaf lock
  Ref<JXServerConfig> currentServer_;

  Ref<platform::SerialQueue> saveQueue_;
  Ref<JXCServiceFinder> serviceFinder_;
  mutable std::mutex watcherMutex_;  // leaf lock
  Ref<platform::Reachability> localWiFiReachability_;
  platform::ObserverToken reachabilityObserver_;
  // Serialises Wi-Fi re-reads, so two of them cannot start and stop
  // discovery out of order.
  std::mutex wifiUpdateMutex_;
  // Whether the finder should run, as the latest start or stop asked.
  std::mutex discoveryMutex_;
  bool discoveryWanted_ = false;
};
