// The record of one media server known to the client: its identity, the
// version and capabilities its root container reports, the ordered ways to
// reach it (connection dictionaries, servers/ZelkConnection.h) with the one
// in use, the state of its reachability test and the lists loaded from it.
// It answers the server protocol for media servers: request fields, URLs,
// requests and blocking fetches go over the current connection.
//
// Stored form (`dictionary`, an entry of "Config.plist"): "identifier",
// "friendlyName", "connections", "owned" always; "myZelkAccount" and
// "sourceTitle" when set. Nothing else is stored; version, capabilities,
// the current connection and the lists are learned again from the server.
//
// Threads: every operation may be called from any thread. Fields are read
// and written whole under the record's locks (texts and lists are replaced,
// never changed in place); getters return copies. The connection list is
// changed only under updateLock(). The current connection is one of the
// list's own entries, so a token written into that entry later is seen
// through currentConnection() too. dataForPath() and transientToken...()
// block for up to the request's 60 s time-out: never on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/JXCEnums.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "servers/JXCServer.h"
#include "servers/ZelkConnection.h"

class JXCMediaObject;
class JXCObject;
class JXCRootContainer;
class JXCService;
class JXCTranscodeJob;
namespace platform {
class DispatchSemaphore;
class RunLoopTimer;
struct Notification;
}  // namespace platform

// The probe of one connection.
enum class JXConnectionProbeResult : int {
  unreachable = 1,
  reachable = 2,
  unauthorized = 3,
};

// Posted on the main queue after a test chose a connection (or none); the
// object is the record.
inline constexpr std::string_view JXServerReachabilityChangedNotification = "JXServerReachabilityChanged";

// The request fields every media-server request carries, as query items.
inline constexpr std::string_view JXCZelkTokenField = "X-Zelk-Token";
inline constexpr std::string_view JXCZelkClientIdentifierField = "X-Zelk-Client-Identifier";
inline constexpr std::string_view JXCZelkClientPlatformField = "X-Zelk-Client-Platform";
inline constexpr std::string_view JXCZelkPlatformField = "X-Zelk-Platform";
inline constexpr std::string_view JXCZelkPlatformVersionField = "X-Zelk-Platform-Version";
inline constexpr std::string_view JXCZelkVersionField = "X-Zelk-Version";
inline constexpr std::string_view JXCZelkDeviceNameField = "X-Zelk-Device-Name";
inline constexpr std::string_view JXCZelkDeviceField = "X-Zelk-Device";
inline constexpr std::string_view JXCZelkModelField = "X-Zelk-Model";
inline constexpr std::string_view JXCZelkProductField = "X-Zelk-Product";
inline constexpr std::string_view JXCZelkLanguageField = "X-Zelk-Language";
inline constexpr std::string_view JXCZelkUsernameField = "X-Zelk-Username";

// dataForPath without a current connection (code 0).
inline constexpr std::string_view JXCServerDomain = "JXCServer";
// transientTokenWithError: a reply without a token (code 1).
inline constexpr std::string_view JXCServerErrorDomain = "JXCServerErrorDomain";

class JXServerConfig : public JXCServer {
 public:
  using JXCServer::URLRequestForURL;
  using ObjectList = std::optional<std::vector<Ref<JXCObject>>>;
  // currentConnectionIndex() when the current connection is in no entry.
  static constexpr long kConnectionNotFound = 2147483647;

  // An empty record: empty identifier and name, no connections, observing
  // connectivity, view offsets and the active player. Records are made only
  // here (and by the factories below): the observers are registered once
  // the record is owned by its Ref, never while it is being constructed.
  // A subclass (a test's fake) takes the key in its constructor and is made
  // with create<Subclass>().
  template <class T = JXServerConfig>
  static Ref<T> create() {
    auto record = makeRef<T>(CreateKey());
    static_cast<JXServerConfig&>(*record).registerObservers();
    return record;
  }

 protected:
  struct CreateKey {
    explicit CreateKey() = default;
  };

 public:
  explicit JXServerConfig(CreateKey);  // use create()
  // A record read from its stored form.
  static Ref<JXServerConfig> withDictionary(const platform::Dictionary& dictionary);
  // A copy of the other record's stored fields only.
  static Ref<JXServerConfig> withServer(const JXServerConfig& server);
  ~JXServerConfig() override;

  // Reads a stored form: the legacy keys "customizedByUser",
  // "autoDiscovered", "username" and "password" are dropped, the stored
  // keys set their fields; any other key is logged and ignored.
  void setValuesForKeysWithDictionary(const platform::Dictionary& dictionary);
  // The stored form; "owned" is the flag as stored (setOwned), not the
  // answer of the ownership rule at the moment of writing.
  platform::Dictionary dictionary() const;
  // Version, capabilities, account mapping and server class from the
  // server's root document.
  void updatePropertiesWithRootContainer(const JXCRootContainer& root);

  // The version is at least major.minor.release.revision (a build suffix
  // after "-" is ignored; fewer than three numbers answer NO).
  bool hasMinimumVersionMajor(std::uint32_t major, std::uint32_t minor, std::uint32_t release,
                              std::uint32_t revision) const;
  bool supportsUniversalTranscoder() const;  // 0.9.7.17
  JXCSyncSupportResult supportsSync() const override;
  JXCSyncSupportResult supportsSyncForLibrarySectionWithUUID(const std::optional<std::string>& uuid) const override;
  bool syncsByLibrarySection() const override { return true; }
  bool checksFilesOfLibraryItems() const override;

  // ---- Stored fields
  std::optional<std::string> identifier() const override;
  void setIdentifier(std::optional<std::string> identifier);
  std::optional<std::string> friendlyName() const override;
  void setFriendlyName(std::optional<std::string> name);
  // Copies of the entries, in order of preference.
  std::vector<platform::Dictionary> connections() const;
  void setConnections(std::vector<platform::Dictionary> connections);
  // Owned by the signed-in user: the stored flag, else the account rule
  // (signed out and unmapped, or mapped to the signed-in account's e-mail
  // or user name, either in any letter case).
  bool owned() const override;
  bool storedOwned() const { return owned_.load(); }
  void setOwned(bool owned) { owned_.store(owned); }
  std::optional<std::string> myZelkAccount() const;
  void setMyZelkAccount(std::optional<std::string> account);
  std::optional<std::string> sourceTitle() const;
  void setSourceTitle(std::optional<std::string> title);

  // ---- Learned from the server
  std::optional<std::string> version() const;
  void setVersion(std::optional<std::string> version);
  bool isSynced() const { return synced_.load(); }
  void setSynced(bool synced) { synced_.store(synced); }
  JXCMappingState mappingState() const { return mappingState_.load(); }
  void setMappingState(JXCMappingState state) { mappingState_.store(state); }
  // The root container allows deletion, and the server is owned.
  bool supportsDeletion() const override;
  void setSupportsDeletion(bool on) { supportsDeletion_.store(on); }
  bool supportsAudioTranscoding() const override { return supportsAudioTranscoding_.load(); }
  void setSupportsAudioTranscoding(bool on) { supportsAudioTranscoding_.store(on); }
  bool supportsVideoTranscoding() const override { return supportsVideoTranscoding_.load(); }
  void setSupportsVideoTranscoding(bool on) { supportsVideoTranscoding_.store(on); }
  bool supportsMultiUser() const override { return supportsMultiUser_.load(); }
  void setSupportsMultiUser(bool on) { supportsMultiUser_.store(on); }
  bool supportsSharing() const override { return false; }
  std::optional<std::string> serverClass() const;
  void setServerClass(std::optional<std::string> serverClass);
  // The discovery record the server was last seen through (held weakly).
  Ref<JXCService> service() const;
  void setService(const Ref<JXCService>& service);

  // ---- Reachability state (the test itself sets these)
  bool reachable() const override;        // a current connection, tested
  bool roaming() const override { return !local(); }
  bool local() const { return local_.load(); }
  void setLocal(bool local) { local_.store(local); }
  bool reachabilityChecked() const { return reachabilityChecked_.load(); }
  void setReachabilityChecked(bool checked) { reachabilityChecked_.store(checked); }
  bool checkingReachability() const { return checkingReachability_.load(); }
  // The latest test was cancelled (stays so until the next test starts).
  bool updateCancelled() const;
  bool lastWifiReachableState() const { return lastWifiReachableState_.load(); }
  void setLastWifiReachableState(bool state) { lastWifiReachableState_.store(state); }
  std::uint32_t lastWifiAddress() const { return lastWifiAddress_.load(); }
  void setLastWifiAddress(std::uint32_t address) { lastWifiAddress_.store(address); }
  std::uint32_t lastWifiNetmask() const { return lastWifiNetmask_.load(); }
  void setLastWifiNetmask(std::uint32_t mask) { lastWifiNetmask_.store(mask); }
  // Guards changes of the connection list and the test's start and end.
  std::recursive_mutex& updateLock() const { return updateLock_; }

  // ---- Reachability test (servers/JXServerConfigReachability.cpp)
  // Probes every connection at once and makes the best one current; blocks
  // the caller until a connection is chosen or the test is cancelled. A
  // success that fits the network (a private address on Wi-Fi, a public one
  // off it) wins at once; otherwise the first success wins 2 s after its
  // answer, or the lowest-index success when every probe answered before.
  // One "JXServerReachabilityChanged" per test that probed, announced with
  // no lock of the record held. A test started while another one runs
  // waits for it and answers that test's outcome, unless it was cancelled;
  // then it tests itself. Never call it on the main thread. Locks: reachabilityLock_ first, then updateLock_ or
  // reachabilityStateLock_, never both of those two (except in
  // cancelReachabilityUpdate, which takes the state lock inside updateLock_).
  JXReachabilityTestResult updateReachability() override;
  // Forgets the last test and tests again.
  JXReachabilityTestResult resetReachability() override;
  // Ends the running test's wait at once; that test then answers cancelled.
  // A test that starts afterwards is not cancelled.
  void cancelReachabilityUpdate();
  // One probe: "/library/sections" on the connection, then its root
  // document. Blocks for up to both requests' time-outs.
  JXConnectionProbeResult connectionIsReachable(const platform::Dictionary& connection);
  // Makes the connection current and posts "JXServerReachabilityChanged"
  // on the main queue.
  void sendNotificationForConnection(const std::optional<platform::Dictionary>& connection);

  // ---- Information updates (servers/JXServerConfigUpdates.cpp)
  // Properties and library sections before it returns; the other lists
  // are started on the default global queue.
  void updateAllInformation();
  // What the winning probe of a reachability test already fetched over
  // `connection`: its "/library/sections" body, and whether its root
  // document was applied. Used only while that connection is current, so
  // a fast win costs no repeated requests.
  struct FetchedAnswers {
    platform::Dictionary connection;
    std::shared_ptr<const platform::Bytes> librarySections;
    bool rootApplied = false;
  };
  void updateAllInformation(std::optional<FetchedAnswers> fetched);
  void updateProperties();
  void updateLibrarySections();
  // The same with the list's body already fetched (null: load it).
  void updateLibrarySectionsWith(const std::shared_ptr<const platform::Bytes>& fetched);
  void updateRecentlyAdded();
  void updatePlaylists();
  void updateOnDeck();
  void updateChannels();
  void updateProxiedPlayers();
  void updateTranscodeQueue();
  // The transcode-queue poll: a one-shot timer on the main run loop that
  // holds the record until it fires. Runs while the last load found jobs.
  void scheduleTranscodeQueueUpdateTimer();
  void transcodeQueueUpdateTimerFired();
  // The pending poll, or null.
  Ref<platform::RunLoopTimer> transcodeQueueUpdateTimer() const;
  // Blocks; nullptr with the request's error when there is no section.
  Ref<JXCObject> createPhotoSectionWithName(const std::string& name, platform::Error* error = nullptr);
  // The same on the default global queue, answering on the main queue.
  void createPhotoSectionWithName(const std::string& name, std::function<void(Ref<JXCObject>)> completion,
                                  std::function<void(platform::Error)> failure);

  // ---- Observers of connectivity, view offsets and the active player
  // (servers/JXServerConfigObservers.cpp); registered by create() for
  // every sender, removed by the destructor. Each runs on the posting
  // thread and sends its long work to a background queue; going offline on
  // the main thread clears the connection there and updates in the
  // background.
  void connectivityDidChange(const platform::Notification& notification);
  void mediaObjectViewStateDidChange(const platform::Notification& notification);
  void activePlayerStateDidChange(const platform::Notification& notification);
  // The first media object of the list whose key equals `key`.
  static Ref<JXCMediaObject> mediaObjectWithKey(std::string_view key, const ObjectList& list);

  // ---- Lists loaded from the server (nullopt until loaded)
  ObjectList librarySections() const override;
  void setLibrarySections(ObjectList list);
  ObjectList channels() const;
  void setChannels(ObjectList list);
  ObjectList recentlyAdded() const;
  void setRecentlyAdded(ObjectList list);
  ObjectList onDeck() const;
  void setOnDeck(ObjectList list);
  ObjectList playlists() const;
  void setPlaylists(ObjectList list);
  std::optional<std::vector<Ref<JXCTranscodeJob>>> transcodeJobs() const;
  void setTranscodeJobs(std::optional<std::vector<Ref<JXCTranscodeJob>>> jobs);
  std::optional<std::vector<Ref<platform::Object>>> proxiedPlayers() const;
  void setProxiedPlayers(std::optional<std::vector<Ref<platform::Object>>> players);
  double transcodeQueueUpdateInterval() const { return transcodeQueueUpdateInterval_.load(); }
  // Stores the interval; a pending poll is replaced by an update now.
  void setTranscodeQueueUpdateInterval(double seconds);
  bool activePlayerIsPlaying() const { return activePlayerIsPlaying_.load(); }
  void setActivePlayerIsPlaying(bool on) { activePlayerIsPlaying_.store(on); }
  bool needsOnDeckUpdate() const { return needsOnDeckUpdate_.load(); }
  void setNeedsOnDeckUpdate(bool on) { needsOnDeckUpdate_.store(on); }
  bool needsRecentlyAddedUpdate() const { return needsRecentlyAddedUpdate_.load(); }
  void setNeedsRecentlyAddedUpdate(bool on) { needsRecentlyAddedUpdate_.store(on); }

  // ---- Connections
  // The entry for that host, port text and type: an existing one (a token,
  // when given, replaces its token) or a new one, placed by the ordering
  // rules: LAN connections first, account-service connections last, manual
  // ones first unless the list starts with a private address or the host is
  // a multicast-DNS name. Returns a copy of the entry.
  platform::Dictionary addConnection(const std::string& host, const std::string& port, JXCConnectionType type,
                                     const std::optional<std::string>& accessToken = std::nullopt);
  // Removes every entry equal to it as a whole; the current connection is
  // left alone.
  void removeConnection(const platform::Dictionary& connection);
  std::optional<platform::Dictionary> currentConnection() const override;
  // Makes the first list entry equal to it current (or the dictionary
  // itself when no entry is); nullopt clears.
  void setCurrentConnection(const std::optional<platform::Dictionary>& connection);
  // -1 without a current connection, kConnectionNotFound when no entry
  // equals it.
  long currentConnectionIndex() const;
  // An index in the list makes that entry current; anything else clears.
  void setCurrentConnectionIndex(long index);
  // "scheme://host:port" of the current connection; nullopt without one.
  std::optional<std::string> urlString() const override;
  // A private IPv4 text (10., 192.168., 127.0.0., 172.16-31.) or an IPv6
  // link-local (fe80::/10) or unique-local (fc00::/7) address; host names
  // are not.
  static bool _isLocalIP(std::string_view host);
  // The connection's host as an IPv4 number (network order); 0 for a name.
  static std::uint32_t getConnectionIP(const platform::Dictionary& connection);

  // ---- Request fields and URLs
  // The request field set for a connection (nullptr: none), built anew.
  platform::Dictionary URLParametersForConnection(const platform::Dictionary* connection);
  platform::Dictionary URLParameters() override;
  std::optional<std::string> URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                    const platform::Dictionary* connection) override;
  std::optional<std::string> URLByAddingFieldsToURL(const std::optional<std::string>& url);
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url, std::string_view method,
                                                       const platform::Dictionary* connection) override;
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url,
                                                       std::string_view method) override;
  // The path on the current connection's base, else on the first
  // connection's; nullopt without connections.
  std::optional<std::string> URLForPath(std::string_view path) override;
  // A "GET" request on the current connection only.
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override;
  // The body of a 2xx/3xx answer. An answer of 400 or above fails with a
  // JXCHTTPError (code = status, with the body); a transport failure with
  // its own error; no current connection with JXCServer code 0.
  using JXCServer::dataForPath;
  std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                             platform::Error* error = nullptr) override;
  // A delegation token for handing the server to another device.
  std::optional<std::string> transientTokenWithError(platform::Error* error = nullptr);

  // ---- Protocol answers
  // With "JXPreferSyncedContent" on: a roaming server streams nothing, a
  // local one streams video only when it can transcode video.
  bool shouldAlwaysStream(const Ref<JXCBaseObject>& item) override;
  std::string description() const override;

 private:
  using Entry = std::shared_ptr<platform::Dictionary>;
  std::optional<std::string> tokenForConnection(const platform::Dictionary* connection) const;
  std::optional<std::string> baseURLOfFirstConnection() const;

  mutable std::mutex fieldsMutex_;  // leaf lock of the text and list fields
  std::optional<std::string> identifier_ = std::string();
  std::optional<std::string> friendlyName_ = std::string();
  std::optional<std::string> version_;
  std::optional<std::string> myZelkAccount_;
  std::optional<std::string> sourceTitle_;
  std::optional<std::string> serverClass_;
  WeakRef<JXCService> service_;
  ObjectList librarySections_, channels_, recentlyAdded_, onDeck_, playlists_;
  std::optional<std::vector<Ref<JXCTranscodeJob>>> transcodeJobs_;
  std::optional<std::vector<Ref<platform::Object>>> proxiedPlayers_;

  std::atomic<bool> owned_{false};
  std::atomic<bool> synced_{false};
  std::atomic<JXCMappingState> mappingState_{JXCMappingState::unknown};
  std::atomic<bool> supportsDeletion_{false};
  std::atomic<bool> supportsAudioTranscoding_{false};
  std::atomic<bool> supportsVideoTranscoding_{false};
  std::atomic<bool> supportsMultiUser_{false};
  std::atomic<bool> local_{false};
  std::atomic<bool> reachabilityChecked_{false};
  std::atomic<bool> checkingReachability_{false};
  std::atomic<bool> lastWifiReachableState_{false};
  std::atomic<std::uint32_t> lastWifiAddress_{0};
  std::atomic<std::uint32_t> lastWifiNetmask_{0};
  std::atomic<double> transcodeQueueUpdateInterval_{60.0};
  std::atomic<bool> activePlayerIsPlaying_{false};
  std::atomic<bool> needsOnDeckUpdate_{false};
  std::atomic<bool> needsRecentlyAddedUpdate_{false};

  mutable std::recursive_mutex updateLock_;
  std::recursive_mutex reachabilityLock_;  // held for a whole test
  // The record's own lock: the running test's shared state, the semaphore
  // and the choice of the winner.
  std::recursive_mutex reachabilityStateLock_;

  // The probes of one test share this; each test has its own, so a probe
  // that outlives its test cannot touch the next one, and a cancel reaches
  // only the test it was meant for.
  struct ReachabilityTest;
  // Under updateLock_: the tests in flight (checkingReachability) and the
  // latest test that started probing (the one a cancel reaches while it runs).
  int testsInFlight_ = 0;
  Ref<ReachabilityTest> lastTest_;
  JXReachabilityTestResult endTest(ReachabilityTest& test, JXReachabilityTestResult result);
  // sendNotificationForConnection for a test that was (not) cancelled.
  void announceConnection(const std::optional<platform::Dictionary>& connection, bool cancelled);
  JXConnectionProbeResult probeConnection(const platform::Dictionary& connection, ReachabilityTest* test);
  void runProbe(const Ref<ReachabilityTest>& test, const platform::Dictionary& connection, std::uint32_t index);
  // Announces `connection` when nothing was announced yet (with no lock of
  // the record held) and wakes the waiting test.
  void winConnection(ReachabilityTest& test, const platform::Dictionary& connection);

  // The observers hold the record through this anchor, which the destructor
  // clears before the tokens go, so a post on another thread never reaches
  // a record being destroyed.
  struct ObserverAnchor;
  std::shared_ptr<ObserverAnchor> observerAnchor_;
 protected:
  void registerObservers();

 private:
  platform::ObserverToken connectivityObserver_;
  platform::ObserverToken viewOffsetObserver_;
  platform::ObserverToken playerStateObserver_;

  // Information updates: the pending transcode-queue poll.
  mutable std::mutex transcodeTimerMutex_;
  Ref<platform::RunLoopTimer> transcodeQueueUpdateTimer_;

  // The list and the current connection (an entry of it, or a lone
  // dictionary); a leaf lock, taken inside updateLock_ by list changes.
  mutable std::mutex connectionsMutex_;
  std::vector<Entry> connections_;
  Entry currentConnection_;

  // urlString is asked for on every URL: the text is rebuilt only when the
  // current connection no longer equals the one it was built for.
  mutable std::mutex urlMutex_;
  mutable std::optional<platform::Dictionary> urlConnection_;
  mutable std::string urlText_;
};
