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
// only when the value changed. The finder is started, stopped, paused and
// resumed on the main thread (its search timer lives on the run loop that
// starts it): calls made elsewhere take effect on the main queue, the
// latest one winning.
//
// Lock rule of the directory: no change notice of the store ("servers",
// "currentServer" or a setting) is sent while the directory lock is held.
// A notice raised under it is queued and sent by the same thread right
// after its outermost hold of the lock ends. The readers servers(),
// ownedServers(), sharedServers() and currentServer() never take the lock:
// they read the snapshot published with every change of the list. So an
// observer may hop to the main thread synchronously, and the main thread
// may call into the directory, without either waiting for the other. Code
// that holds serversLock() must not itself wait for the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "servers/JXCServiceFinder.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXAlertView;
class JXCService;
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

class JXConfigSettings : public platform::Object, public JXCServiceFinderDelegate {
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
  // Queues one more write and returns once every queued save is done (the
  // orderly end of the process calls it for the shared store).
  void saveAndWait();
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
  // The directory lock: recursive; see the lock rule above. Change notices
  // raised while a thread holds it wait until that thread's outermost
  // hold ends.
  class DirectoryLock {
   public:
    void lock();
    bool try_lock();
    void unlock();
    bool heldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

   private:
    friend class JXConfigSettings;
    explicit DirectoryLock(JXConfigSettings& store) : store_(store) {}
    JXConfigSettings& store_;
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;                     // under mutex_
    std::vector<std::string> pending_;  // keys to announce, under mutex_
  };

  // A copy of the list, sorted by friendly name; takes no lock but a leaf.
  std::vector<Ref<JXServerConfig>> servers() const;
  void setServers(std::vector<Ref<JXServerConfig>> servers);
  // Every operation that reads or edits the list as a whole holds it.
  DirectoryLock& serversLock() const { return serversLock_; }
  // Adds the record, or merges it into the known one with the same
  // identifier (name, ownership, source title, synced state, the service
  // when the known one has none, every connection). A record with this
  // device's own identifier is refused. Saves.
  void addOrMergeServer(const Ref<JXServerConfig>& server);
  // Removes one connection (equal as a whole) of a listed record, and the
  // record when nothing keeps it (no connection left, no sync items).
  void removeConnection(const platform::Dictionary& connection, const Ref<JXServerConfig>& server);
  // Takes the record out of the list, clears its lists and posts the five
  // list notifications on the background queue. No save; callers save.
  void _removeServer(const Ref<JXServerConfig>& server);
  // Removes every connection the test accepts, of every record; records
  // left with nothing and without sync items leave the directory.
  void removeAllConnectionsPassingTest(const std::function<bool(const platform::Dictionary&)>& test);
  // The account-service connections (type 3).
  void removeAllMyZelkConnections();
  // Removes every connection that passes the test and is not listed for its
  // record's identifier in `dictionary` (no entry: none listed).
  void removeStaleConnectionsPassingTest(const std::function<bool(const platform::Dictionary&)>& test,
                                         const std::map<std::string, std::vector<platform::Dictionary>>& dictionary);
  // New arrays in list order. Signed out of the account, a record that is
  // not roaming counts as owned too.
  std::vector<Ref<JXServerConfig>> serversWithOwnedState(bool owned) const;
  std::vector<Ref<JXServerConfig>> ownedServers() const { return serversWithOwnedState(true); }
  std::vector<Ref<JXServerConfig>> sharedServers() const { return serversWithOwnedState(false); }
  // Whether the sync engine keeps items of the record; a record without
  // connections stays in the directory while it has some. A store of its
  // own may be given another answer (tests); null restores the sync
  // manager's.
  using SyncItemsTest = std::function<bool(const Ref<JXServerConfig>&)>;
  void setSyncItemsTest(SyncItemsTest test);
  bool hasSyncItems(const Ref<JXServerConfig>& server) const;
  // In place, by friendly name, ascending, without regard to case.
  static void sortMutableArrayByFriendlyName(std::vector<Ref<JXServerConfig>>& servers);
  Ref<JXServerConfig> currentServer() const;
  // Switches the current server: 1 when it already was current, else the
  // result of its reachability test, 0 when none ran. A switch is taken
  // when no test was asked, the record is null, or the test finished and
  // the record is reachable; otherwise no server is current afterwards.
  // Either way "currentServer" observers are told. With a test it blocks:
  // not on the main thread.
  int setCurrentServer(const Ref<JXServerConfig>& server, bool checkReachability);
  int setCurrentServer(const Ref<JXServerConfig>& server) { return setCurrentServer(server, true); }
  // Re-tests the current server (blocking: not on the main thread) and
  // shows the connect alert when it was lost.
  void resetCurrentServerReachability();
  // The connect alert; at most one on screen. Callable from any thread
  // (shown on the main queue).
  void showAlertForServerName(const std::string& name, bool wasAuthorized);
  Ref<JXAlertView> connectionErrorAlert() const;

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
  // The finder's calls: a found server gets a LAN connection (type 1), a
  // changed name follows, a lost service takes its LAN connection away.
  void serviceFinderDidAddService(const Ref<JXCServiceFinder>& finder, const Ref<JXCService>& service) override;
  void serviceFinderDidUpdateService(const Ref<JXCServiceFinder>& finder, const Ref<JXCService>& service) override;
  void serviceFinderDidRemoveService(const Ref<JXCServiceFinder>& finder, const Ref<JXCService>& service) override;
  // Pauses the finder in the background; back in the foreground it searches
  // again only while discovery is wanted (switch on, on Wi-Fi).
  void applicationDidEnterBackground(const platform::Notification& notification);
  void applicationWillEnterForeground(const platform::Notification& notification);

  // Records the device's current Wi-Fi network identifier and saves.
  void updateLastNetworkIdentifier();
  // Whether the device is on another Wi-Fi network than last time; records
  // the current one.
  bool checkForNewNetwork();

  // ---- Account-service server list (servers/JXConfigSettingsMyZelk.cpp)
  // Posted on the main queue with the store as object, no user info.
  static constexpr std::string_view JXMyZelkServersRefreshed = "JXMyZelkServersRefreshed";
  static constexpr std::string_view JXMyZelkAuthError = "JXMyZelkAuthError";
  // One blocking refresh of the account's servers into the directory: never
  // on the main thread. Refreshes never overlap (a second caller waits, then
  // runs its own). Signed out it removes every account-service connection.
  // Only a parsed list answered with status 200 changes the directory; a
  // refused token (401) shows the authentication alert and signs out once
  // the user taps OK, then posts JXMyZelkAuthError. `notify`: post
  // JXMyZelkServersRefreshed after a signed-in refresh. Saves at the end.
  void updateMyZelkServersAndNotify(bool notify);
  void updateMyZelkServers();
  // The account signed in or out: refreshes on the background-priority queue.
  void accountDidSignInOrOut(const platform::Notification& notification);

 private:
  std::recursive_mutex updatingMyZelkServers_;  // held for a whole refresh

 public:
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
  void removeDiscoveredConnections();
  // Sends the change notice of `key` now, or, while this thread holds the
  // directory lock, once it lets go.
  void announce(std::string_view key);
  // Publishes servers_ as the snapshot readers see; under the lock.
  void publishServersLocked();
  Ref<JXServerConfig> serverWithIdentifierLocked(const std::optional<std::string>& identifier) const;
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

  mutable DirectoryLock serversLock_{*this};
  std::vector<Ref<JXServerConfig>> servers_;  // under serversLock_
  mutable std::mutex snapshotMutex_;          // leaf lock
  std::shared_ptr<const std::vector<Ref<JXServerConfig>>> serversSnapshot_;
  mutable std::mutex syncItemsMutex_;  // leaf lock
  SyncItemsTest syncItemsTest_;
  mutable std::mutex alertMutex_;  // leaf lock
  Ref<JXAlertView> connectionErrorAlert_;
  mutable std::mutex currentServerMutex_;  // leaf lock
  Ref<JXServerConfig> currentServer_;

  Ref<platform::SerialQueue> saveQueue_;
  Ref<JXCServiceFinder> serviceFinder_;
  mutable std::mutex watcherMutex_;  // leaf lock
  Ref<platform::Reachability> localWiFiReachability_;
  platform::ObserverToken reachabilityObserver_;
  platform::ObserverToken signInObserver_;
  platform::ObserverToken signOutObserver_;
  platform::ObserverToken backgroundObserver_;
  platform::ObserverToken foregroundObserver_;
  // Serialises Wi-Fi re-reads, so two of them cannot start and stop
  // discovery out of order.
  std::mutex wifiUpdateMutex_;
  // Whether the finder should run, as the latest start or stop asked.
  std::mutex discoveryMutex_;
  bool discoveryWanted_ = false;
  bool inBackground_ = false;
};
