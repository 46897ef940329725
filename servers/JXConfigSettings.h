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
// Saving: every setter that saves asks for one rewrite of the whole state on
// the serial queue "JXConfigSettings_saving" and returns at once. At most one
// write waits there: a change made while one waits rides along with it, so a
// burst of changes costs one or two writes and the last change is always
// written. Writes happen one at a time, each atomically (temporary file and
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
#include <vector>

#include "servers/JXCServiceFinder.h"
#include "servers/JXServerDirectory.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/Value.h"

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

// Storage of one setting: read and written whole, from any thread.
namespace jx_settings {
template <class T>
class Atomic {
 public:
  using Value = T;
  T get() const { return value_.load(); }
  // Whether the value changed.
  bool set(T value) { return value_.exchange(value) != value; }

 private:
  std::atomic<T> value_{};
};
template <class T>
class Locked {
 public:
  using Value = T;
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  bool set(T value) {
    std::lock_guard lock(mutex_);
    const bool changed = value_ != value;
    value_ = std::move(value);
    return changed;
  }

 private:
  mutable std::mutex mutex_;  // leaf lock
  T value_{};
};
using Int = Atomic<std::int32_t>;
using Bool = Atomic<bool>;
using Float = Atomic<float>;
using Text = Locked<std::optional<std::string>>;
using String = Locked<std::string>;
}  // namespace jx_settings

// The store's settings, declared once; members, accessors, the stored
// dictionary, loading, defaults and the key table all come from this list.
// Columns: storage kind, getter, setter, key (in the file and for key-value
// coding), written to the file, the setter saves, the value when the file
// lacks the key, the value of a fresh store (no file).
//   transcodeQuality*: indexes into the quality table; -1 means not chosen
//     (a fresh store then picks one by device).
//   autoDetectServers: LAN discovery of media servers; starts or stops the finder.
//   directStreamingEnabled: also decides clientCapabilities.
//   subtitleSize, audioBoost: percent; 100 is normal size, no boost.
//   extraLogging: verbose loaders, containers and sync; the shared store
//     pushes it into JXCDataLoader.
//   logAuthTokens: stored and pushed into JXCLog by the shared store, but
//     without effect: tokens are masked in every log whatever it says.
//   useMyZelkStagingServer: switching it while signed in signs the account
//     out (with an alert); loading never does.
//   lastServer, lastNetworkIdentifier: saved by the calls that set them.
//   clientCapabilities: not persisted; rebuilt whenever directStreamingEnabled is set.
//   ignoreWiFiReachabilityChanges: not persisted; set by the application
//     around activation.
#define JX_CONFIG_SETTINGS(X)                                                                                    \
  X(Int, transcodeQualityWifi, setTranscodeQualityWifi, "transcodeQualityWifi", true, true, 0, -1)               \
  X(Int, transcodeQualityRemoteWifi, setTranscodeQualityRemoteWifi, "transcodeQualityRemoteWifi", true, true, 0, \
    -1)                                                                                                          \
  X(Int, transcodeQuality3g, setTranscodeQuality3g, "transcodeQuality3g", true, true, 0, -1)                     \
  X(Bool, autoReduceQualityWifi, setAutoReduceQualityWifi, "autoReduceQualityWifi", true, true, false, false)    \
  X(Bool, autoReduceQualityRemoteWifi, setAutoReduceQualityRemoteWifi, "autoReduceQualityRemoteWifi", true,      \
    true, false, true)                                                                                           \
  X(Bool, autoReduceQuality3g, setAutoReduceQuality3g, "autoReduceQuality3g", true, true, false, true)           \
  X(Bool, autoDetectServers, setAutoDetectServers, "autoDetectServers", true, true, false, true)                 \
  X(Bool, directStreamingEnabled, setDirectStreamingEnabled, "directStreamingEnabled", true, true, true, true)   \
  X(Float, subtitleSize, setSubtitleSize, "subtitleSize", true, true, 100.0f, 100.0f)                            \
  X(Float, audioBoost, setAudioBoost, "audioBoost", true, true, 100.0f, 100.0f)                                  \
  X(Bool, landscapeMoviePlayer, setLandscapeMoviePlayer, "landscapeMoviePlayer", true, true, handheldDevice(),   \
    handheldDevice())                                                                                            \
  X(Bool, extraLogging, setExtraLogging, "extraLogging", true, true, false, false)                               \
  X(Bool, logAuthTokens, setLogAuthTokens, "logAuthTokens", true, true, false, false)                            \
  X(Bool, useMyZelkStagingServer, setUseMyZelkStagingServer, "useMyZelkStagingServer", true, true, false, false) \
  X(Text, lastServer, setLastServer, "lastServer", true, false, std::nullopt, std::nullopt)                      \
  X(Text, lastNetworkIdentifier, setLastNetworkIdentifier, "lastNetworkIdentifier", true, false, std::nullopt,   \
    std::nullopt)                                                                                                \
  X(String, clientCapabilities, setClientCapabilities, "clientCapabilities", false, false, "", "")               \
  X(Bool, ignoreWiFiReachabilityChanges, setIgnoreWiFiReachabilityChanges, "ignoreWiFiReachabilityChanges",      \
    false, false, false, false)

class JXConfigSettings : public platform::Object, public JXCServiceFinderDelegate {
 public:
  // Result codes of setCurrentServer (those of a reachability test).
  static constexpr int kNoReachabilityTest = 0;
  static constexpr int kReachabilityTestFinished = 1;
  static constexpr int kReachabilityTestCancelled = 2;
  static constexpr int kReachabilityTestUnauthorized = 3;

  static Ref<JXConfigSettings> sharedInstance();
  // The shared store if it was made, else null; never makes it.
  static Ref<JXConfigSettings> existingSharedInstance();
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
  // Returns once every write asked for so far is on disk (or has failed).
  void flushSaves();
  // Queues one more write and waits for it (the orderly end of the process
  // calls it for the shared store).
  void saveAndWait();
  const Ref<platform::SerialQueue>& saveQueue() const { return saveQueue_; }
  // Stores dictionary[source] in the standard user defaults under `target`
  // when the dictionary has a value there.
  static void migrateFromDict(const platform::Dictionary& dictionary, std::string_view source,
                              std::string_view target);

  // ---- Settings (see JX_CONFIG_SETTINGS above): a getter and a setter each.
  // Setters tell key-value observers when the value changed, push their side
  // effects and save when the list says so.
#define JX_CONFIG_SETTING_ACCESSORS(Kind, name, Setter, key, saved, saves, absent, fresh) \
  jx_settings::Kind::Value name() const { return name##_.get(); }                      \
  void Setter(jx_settings::Kind::Value value);
  JX_CONFIG_SETTINGS(JX_CONFIG_SETTING_ACCESSORS)
#undef JX_CONFIG_SETTING_ACCESSORS

  // ---- Directory of servers (the directory member does the work)
  using DirectoryLock = JXServerDirectory::Lock;
  using SyncItemsTest = JXServerDirectory::SyncItemsTest;
  // A copy of the list, sorted by friendly name; takes no lock but a leaf.
  std::vector<Ref<JXServerConfig>> servers() const { return directory_.servers(); }
  void setServers(std::vector<Ref<JXServerConfig>> servers) { directory_.setServers(std::move(servers)); }
  // Every operation that reads or edits the list as a whole holds it.
  DirectoryLock& serversLock() const { return directory_.lock(); }
  // Adds the record, or merges it into the known one with the same
  // identifier (name, source title, synced state, the service when the
  // known one has none, every connection). A record with this device's own
  // identifier is refused. Saves.
  // The known record keeps its stored `owned` flag unless `takeOwnedFlag`
  // (the account's server list, the one source of that flag): the ownership
  // rule's answer depends on who is signed in now, so copying it would make
  // a neighbour's server owned for good while signed out.
  void addOrMergeServer(const Ref<JXServerConfig>& server, bool takeOwnedFlag = false) {
    directory_.addOrMergeServer(server, takeOwnedFlag);
  }
  // Removes one connection (equal as a whole) of a listed record, and the
  // record when nothing keeps it (no connection left, no sync items).
  void removeConnection(const platform::Dictionary& connection, const Ref<JXServerConfig>& server) {
    directory_.removeConnection(connection, server);
  }
  // Takes the record out of the list, clears its lists and posts the five
  // list notifications on the background queue. No save; callers save.
  void _removeServer(const Ref<JXServerConfig>& server) { directory_.removeServer(server); }
  // Removes every connection the test accepts, of every record; records
  // left with nothing and without sync items leave the directory.
  void removeAllConnectionsPassingTest(const std::function<bool(const platform::Dictionary&)>& test) {
    directory_.removeAllConnectionsPassingTest(test);
  }
  // The account-service connections (type 3).
  void removeAllMyZelkConnections() { directory_.removeAllMyZelkConnections(); }
  // Removes every connection that passes the test and is not listed for its
  // record's identifier in `dictionary` (no entry: none listed).
  void removeStaleConnectionsPassingTest(const std::function<bool(const platform::Dictionary&)>& test,
                                         const std::map<std::string, std::vector<platform::Dictionary>>& dictionary) {
    directory_.removeStaleConnectionsPassingTest(test, dictionary);
  }
  // New arrays in list order. Signed out of the account, a record that is
  // not roaming counts as owned too.
  std::vector<Ref<JXServerConfig>> serversWithOwnedState(bool owned) const {
    return directory_.serversWithOwnedState(owned);
  }
  std::vector<Ref<JXServerConfig>> ownedServers() const { return serversWithOwnedState(true); }
  std::vector<Ref<JXServerConfig>> sharedServers() const { return serversWithOwnedState(false); }
  // Whether the sync engine keeps items of the record; a record without
  // connections stays in the directory while it has some. A store of its
  // own may be given another answer (tests); null restores the sync
  // manager's.
  void setSyncItemsTest(SyncItemsTest test) { directory_.setSyncItemsTest(std::move(test)); }
  bool hasSyncItems(const Ref<JXServerConfig>& server) const { return directory_.hasSyncItems(server); }
  // In place, by friendly name, ascending, in the locale's order without
  // regard to case.
  static void sortMutableArrayByFriendlyName(std::vector<Ref<JXServerConfig>>& servers) {
    JXServerDirectory::sortByFriendlyName(servers);
  }
  Ref<JXServerConfig> currentServer() const { return directory_.currentServer(); }
  // Switches the current server: 1 when it already was current, else the
  // result of its reachability test, 0 when none ran. A switch is taken
  // when no test was asked, the record is null, or the test finished and
  // the record is reachable; otherwise no server is current afterwards.
  // Either way "currentServer" observers are told. With a test it blocks:
  // not on the main thread.
  int setCurrentServer(const Ref<JXServerConfig>& server, bool checkReachability) {
    return directory_.setCurrentServer(server, checkReachability);
  }
  int setCurrentServer(const Ref<JXServerConfig>& server) { return setCurrentServer(server, true); }
  // Re-tests the current server (blocking: not on the main thread) and
  // shows the connect alert when it was lost.
  void resetCurrentServerReachability() { directory_.resetCurrentServerReachability(); }
  // The connect alert; at most one on screen. Callable from any thread
  // (shown on the main queue).
  void showAlertForServerName(const std::string& name, bool wasAuthorized) {
    directory_.showAlertForServerName(name, wasAuthorized);
  }
  Ref<platform::AlertView> connectionErrorAlert() const { return directory_.connectionErrorAlert(); }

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

  // ---- Account-service server list (servers/JXServerDirectoryMyZelk.cpp)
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
  void updateMyZelkServersAndNotify(bool notify) { directory_.updateMyZelkServersAndNotify(notify); }
  void updateMyZelkServers() { updateMyZelkServersAndNotify(true); }
  // The account signed in or out: refreshes on the background-priority queue.
  void accountDidSignInOrOut(const platform::Notification& notification);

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
  // Sends the change notice of `key` now, or, while this thread holds the
  // directory lock, once it lets go.
  void announce(std::string_view key);
#define JX_CONFIG_SETTING_ENUM(Kind, name, Setter, key, saved, saves, absent, fresh) name,
  enum class Setting { JX_CONFIG_SETTINGS(JX_CONFIG_SETTING_ENUM) };
#undef JX_CONFIG_SETTING_ENUM
  // After a setter stored its value: the setting's side effects, the change
  // notice when `changed`, and the save when its setter saves.
  void settingWasSet(Setting setting, std::string_view key, bool changed, bool saves);
  // Once the settings are loaded (or defaulted): the side effects a setter
  // would have pushed, pushed once.
  void applyLoadedSettings();
  static bool handheldDevice();

  const std::string configFilePath_;
  const bool shared_;

#define JX_CONFIG_SETTING_MEMBER(Kind, name, Setter, key, saved, saves, absent, fresh) jx_settings::Kind name##_;
  JX_CONFIG_SETTINGS(JX_CONFIG_SETTING_MEMBER)
#undef JX_CONFIG_SETTING_MEMBER
  std::atomic<bool> localWiFiReachable_{false};
  // A write is queued and has not yet read the state.
  std::atomic<bool> savePending_{false};
  // Set only while load() runs; a save job that meets it writes nothing.
  std::atomic<bool> loading_{false};
  // The unreadable file could not be moved aside: never write over it.
  std::atomic<bool> saveBlocked_{false};

  JXServerDirectory directory_;  // calls back into this store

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
