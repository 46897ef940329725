#include "servers/JXConfigSettings.h"

#include <algorithm>
#include <cctype>

#include "core/JXCDataLoader.h"
#include "core/JXCDispatch.h"
#include "core/JXCEnums.h"
#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "playback/JXAudioPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCService.h"
#include "servers/JXCServiceFinder.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "ui/kit/JXAlertView.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/KeyValue.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/Shutdown.h"
#include "platform/UserDefaults.h"

namespace {

// Legacy keys of the file, read once and handed to their new homes.
struct Migration {
  std::string_view source;
  std::string_view target;
};
constexpr Migration kMigrations[] = {
    {"deviceIdentifier", "JCDeviceIdentifier"},
    {"backgroundMusicEnabled", "JXThemeMusicEnabled"},
    {"backgroundMusicVolume", "JXThemeMusicVolume"},
    {"myZelkUsername", "JXCMyZelkUsername"},
    {"myZelkEmail", "JXCMyZelkEmailKey"},
    {"myZelkAuthToken", "JXCMyZelkAuthToken"},
    {"homeScreenOrderedKeys", "JXHomeScreenSectionOrder"},
    {"homeScreenEnabledKeys", "JXHomeScreenEnabledSections"},
};

// The class lock and the shared store, recorded before the store sets
// itself up. Never destroyed.
std::recursive_mutex& classLock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}
Ref<JXConfigSettings>& sharedSlot() {
  static auto* slot = new Ref<JXConfigSettings>();
  return *slot;
}

bool hasKey(const platform::Dictionary& d, std::string_view key) { return d.find(key) != d.end(); }

const platform::Value& valueOf(const platform::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? platform::Value::null() : it->second;
}

std::optional<std::string> stringOf(const platform::Dictionary& d, std::string_view key) {
  if (const std::string* s = valueOf(d, key).string()) return *s;
  return std::nullopt;
}

// Lenient readers in the manner of intValue/boolValue/floatValue; a value
// that is absent, or of a kind that has no such reading, gives `absent`.
std::int32_t intOf(const platform::Dictionary& d, std::string_view key, std::int32_t absent) {
  return static_cast<std::int32_t>(valueOf(d, key).toInt(absent));
}
bool boolOf(const platform::Dictionary& d, std::string_view key, bool absent) {
  return valueOf(d, key).toBool(absent);
}
float floatOf(const platform::Dictionary& d, std::string_view key, float absent) {
  return static_cast<float>(valueOf(d, key).toDouble(absent));
}

std::string foldedName(const Ref<JXServerConfig>& server) {
  std::string name = server ? server->friendlyName().value_or("") : std::string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

platform::Array withoutDiscoveredConnections(const platform::Value& connections) {
  platform::Array kept;
  if (const platform::Array* list = connections.array())
    for (const auto& entry : *list) {
      const platform::Dictionary* connection = entry.dictionary();
      if (connection && ZelkConnection::connectionType(*connection) == JXCConnectionType::discovered) continue;
      kept.push_back(entry);
    }
  return kept;
}

int runReachabilityTest(const Ref<JXServerConfig>& server) {
  return static_cast<int>(server->updateReachability());
}

}  // namespace

// ---- Creation

JXConfigSettings::JXConfigSettings(std::string configFilePath, bool shared)
    : configFilePath_(std::move(configFilePath)), shared_(shared) {}

JXConfigSettings::~JXConfigSettings() {
  reachabilityObserver_.reset();
  if (auto watcher = localWiFiReachability()) watcher->stopNotifier();
  if (serviceFinder_) serviceFinder_->stop();
}

Ref<JXConfigSettings> JXConfigSettings::sharedInstance() {
  std::lock_guard lock(classLock());
  if (auto& slot = sharedSlot()) return slot;
  return create();
}

Ref<JXConfigSettings> JXConfigSettings::create() {
  std::lock_guard lock(classLock());
  auto& slot = sharedSlot();
  if (slot) return nullptr;
  slot = Ref<JXConfigSettings>(new JXConfigSettings(defaultConfigFilePath(), true));
  Ref<JXConfigSettings> store = slot;
  store->init();
  // The orderly end of the process writes the state one last time and waits
  // for the queued saves, before the pool stops and libxml2 is torn down.
  platform::addEndHandler([store] { store->saveAndWait(); });
  return store;
}

Ref<JXConfigSettings> JXConfigSettings::withConfigFilePath(std::string path) {
  Ref<JXConfigSettings> store(new JXConfigSettings(std::move(path), false));
  store->init();
  return store;
}

Ref<JXConfigSettings> JXConfigSettings::copy() { return selfRef<JXConfigSettings>(); }

std::string JXConfigSettings::defaultConfigFilePath() {
  return platform::format("%@/%@", platform::Folders::documents(), JXConfigSettingsFileName);
}

void JXConfigSettings::init() {
  saveQueue_ = platform::SerialQueue::create(std::string(JXConfigSettingsSaveQueueLabel));
  setServers({});
  serviceFinder_ = makeRef<JXCServiceFinder>(JXCZelkServerService::serviceClass());
  WeakRef<JXConfigSettings> weak = weakSelf<JXConfigSettings>();
  serviceFinder_->setDelegate(WeakRef<JXCServiceFinderDelegate>(weak.lock()));
  load();

  reachabilityObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kReachabilityChangedNotification, nullptr, [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->reachabilityChanged(notification);
      });
  setIgnoreWiFiReachabilityChanges(true);

  auto watcher = platform::Reachability::reachabilityForLocalWiFi();
  // The watcher reports on its own queue; the change goes out on the main
  // queue, where discovery is started and stopped.
  auto announce = [](platform::Reachability& changed) {
    Ref<platform::Object> sender = changed.shared_from_this();
    runOnMainQueueAsync([sender] {
      platform::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, sender);
    });
  };
  watcher->setReachableBlock(announce);
  watcher->setUnreachableBlock(announce);
  {
    std::lock_guard lock(watcherMutex_);
    localWiFiReachability_ = watcher;
  }
  watcher->startNotifier();
  updateWiFiReachability();

  auto& center = platform::NotificationCenter::defaultCenter();
  auto onAccount = [weak](const platform::Notification& notification) {
    if (auto self = weak.lock()) self->accountDidSignInOrOut(notification);
  };
  signInObserver_ = center.addObserver(JXCAccountDidSignIn, nullptr, onAccount);
  signOutObserver_ = center.addObserver(JXCAccountDidSignOut, nullptr, onAccount);
  backgroundObserver_ = center.addObserver(
      UIApplicationDidEnterBackgroundNotification, nullptr, [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->applicationDidEnterBackground(notification);
      });
  foregroundObserver_ = center.addObserver(
      UIApplicationWillEnterForegroundNotification, nullptr, [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->applicationWillEnterForeground(notification);
      });
}

// ---- Loading

void JXConfigSettings::load() {
  loading_ = true;
  const std::string path = configFilePath();
  if (!platform::FileManager::fileExists(path)) {
    JXCLOG("No configuration file exists at %@", path);
    loadDefaults();
  } else {
    JXCLOG("Reading config from %@", path);
    platform::Error error;
    auto value = platform::Plist::readFile(path, &error);
    platform::Dictionary dictionary;
    if (value && value->dictionary()) {
      dictionary = *value->dictionary();
    } else {
      if (value) error = platform::Error::withDescription("JXConfigSettings", 0, "not a dictionary");
      moveAsideUnreadableFile(error);
    }
    loadFromDictionary(dictionary);
  }
  applyDefaultQualities();
}

void JXConfigSettings::moveAsideUnreadableFile(const platform::Error& error) {
  const std::string path = configFilePath();
  std::string aside = path + ".corrupt";
  for (int n = 2; platform::FileManager::fileExists(aside) && n < 1000; ++n)
    aside = platform::format("%@.corrupt-%d", path, n);
  platform::Error moveError;
  if (!platform::FileManager::fileExists(aside) && platform::FileManager::moveItem(path, aside, &moveError)) {
    JXCLOG("Could not read the configuration file at %@ (%@) - kept it as %@", path, error, aside);
    return;
  }
  saveBlocked_ = true;
  JXCLOG("Could not read the configuration file at %@ (%@) nor move it aside (%@) - it will not be overwritten",
         path, error, moveError);
}

void JXConfigSettings::loadFromDictionary(const platform::Dictionary& d) {
  setLastServer(stringOf(d, "lastServer"));
  setLastNetworkIdentifier(stringOf(d, "lastNetworkIdentifier"));
  setTranscodeQualityWifi(intOf(d, "transcodeQualityWifi", 0));
  setTranscodeQualityRemoteWifi(intOf(d, "transcodeQualityRemoteWifi", 0));
  setTranscodeQuality3g(intOf(d, "transcodeQuality3g", 0));
  setAutoReduceQualityWifi(boolOf(d, "autoReduceQualityWifi", false));
  setAutoReduceQualityRemoteWifi(boolOf(d, "autoReduceQualityRemoteWifi", false));
  setAutoReduceQuality3g(boolOf(d, "autoReduceQuality3g", false));
  setAutoDetectServers(boolOf(d, "autoDetectServers", false));
  setDirectStreamingEnabled(boolOf(d, "directStreamingEnabled", true));
  setSubtitleSize(floatOf(d, "subtitleSize", 100.0f));
  setAudioBoost(floatOf(d, "audioBoost", 100.0f));
  setLandscapeMoviePlayer(boolOf(d, "landscapeMoviePlayer", UIDevice::currentDevice()->handheld()));
  setExtraLogging(boolOf(d, "extraLogging", false));
  setLogAuthTokens(boolOf(d, "logAuthTokens", false));
  // Directly, not through the setter: loading never signs anyone out.
  storeBool(useMyZelkStagingServer_, boolOf(d, "useMyZelkStagingServer", false), "useMyZelkStagingServer");
  if (shared_) JXMyZelkServerConfig::setUseStagingServer(useMyZelkStagingServer_.load());

  for (const auto& migration : kMigrations) migrateFromDict(d, migration.source, migration.target);

  if (hasKey(d, "shuffle") || hasKey(d, "repeat")) {
    Ref<JXCPlayQueue> queue = JXAudioPlayer::sharedInstance()->playQueue();
    if (!queue) {
      // No music queue yet: the modes are kept per media type, so an audio
      // queue of our own carries them there instead of dropping them.
      queue = makeRef<JXCPlayQueue>();
      queue->setMediaType(JXCPlayQueueMediaType::audio);
    }
    if (hasKey(d, "shuffle")) queue->setShuffle(intOf(d, "shuffle", 0));
    if (hasKey(d, "repeat")) queue->setRepeat(static_cast<JXCRepeatMode>(intOf(d, "repeat", 0)));
  }

  // Records are built before the directory lock is taken: building one may log.
  std::vector<Ref<JXServerConfig>> loaded;
  Ref<JXServerConfig> remembered;
  if (const platform::Dictionary* stored = valueOf(d, "servers").dictionary()) {
    const std::string ownIdentifier = UIDevice::currentDevice()->identifier();
    const auto last = lastServer();
    for (const auto& [identifier, entry] : *stored) {
      if (identifier == ownIdentifier) continue;
      const platform::Dictionary* fields = entry.dictionary();
      if (!fields) continue;
      auto server = JXServerConfig::withDictionary(*fields);
      server->setIdentifier(identifier);
      std::vector<platform::Dictionary> connections;
      for (auto& connection : server->connections())
        if (ZelkConnection::connectionType(connection) != JXCConnectionType::unknown)
          connections.push_back(std::move(connection));
      server->setConnections(std::move(connections));
      loaded.push_back(server);
      if (last && identifier == *last) remembered = server;
    }
  }
  {
    std::lock_guard lock(serversLock_);
    servers_.insert(servers_.end(), loaded.begin(), loaded.end());
    sortMutableArrayByFriendlyName(servers_);
    publishServersLocked();
    announce("servers");
  }

  setCurrentServer(remembered, false);
  loading_ = false;
}

void JXConfigSettings::loadDefaults() {
  setLastServer(std::nullopt);
  setTranscodeQualityWifi(-1);
  setTranscodeQualityRemoteWifi(-1);
  setTranscodeQuality3g(-1);
  setAutoReduceQualityWifi(false);
  setAutoReduceQualityRemoteWifi(true);
  setAutoReduceQuality3g(true);
  setCurrentServer(nullptr);
  setAutoDetectServers(true);
  setDirectStreamingEnabled(true);
  setSubtitleSize(100.0f);
  setAudioBoost(100.0f);
  setLandscapeMoviePlayer(UIDevice::currentDevice()->handheld());
  setExtraLogging(false);
  setLogAuthTokens(false);
  setUseMyZelkStagingServer(false);
  loading_ = false;
  save();
}

void JXConfigSettings::applyDefaultQualities() {
  if (transcodeQuality3g() == -1) setTranscodeQuality3g(4);
  if (transcodeQualityRemoteWifi() == -1) setTranscodeQualityRemoteWifi(4);
  if (transcodeQualityWifi() == -1) {
    auto device = UIDevice::currentDevice();
    const JXCDeviceType type = device->type();
    const unsigned long major = device->majorVersion();
    const bool capable = type == JXCDeviceType::iPad || (type == JXCDeviceType::iPhone && major > 2) ||
                         (type == JXCDeviceType::iPod && major > 3);
    setTranscodeQualityWifi(capable ? 7 : 5);
  }
}

void JXConfigSettings::migrateFromDict(const platform::Dictionary& dictionary, std::string_view source,
                                       std::string_view target) {
  auto it = dictionary.find(source);
  if (it == dictionary.end() || it->second.isNull()) return;
  platform::UserDefaults::standard().setObject(target, it->second);
}

// ---- Saving

void JXConfigSettings::save() {
  Ref<JXConfigSettings> self = selfRef<JXConfigSettings>();
  saveQueue_->async([self] { self->writeConfigFile(); });
}

void JXConfigSettings::saveAndWait() {
  save();
  saveQueue_->sync([] {});
}

platform::Dictionary JXConfigSettings::configDictionary() const {
  // The published snapshot is the list as of its last change.
  const std::vector<Ref<JXServerConfig>> snapshot = this->servers();
  platform::Dictionary servers;
  for (const auto& server : snapshot) {
    platform::Dictionary stored = server->dictionary();
    stored["connections"] = withoutDiscoveredConnections(stored["connections"]);
    servers[server->identifier().value_or("")] = std::move(stored);
  }

  platform::Dictionary d;
  d.emplace("servers", std::move(servers));
  d.emplace("autoDetectServers", autoDetectServers());
  d.emplace("directStreamingEnabled", directStreamingEnabled());
  d.emplace("subtitleSize", static_cast<double>(subtitleSize()));
  d.emplace("audioBoost", static_cast<double>(audioBoost()));
  d.emplace("landscapeMoviePlayer", landscapeMoviePlayer());
  d.emplace("extraLogging", extraLogging());
  d.emplace("logAuthTokens", logAuthTokens());
  d.emplace("useMyZelkStagingServer", useMyZelkStagingServer());
  if (auto last = lastServer()) d.emplace("lastServer", *last);
  if (auto network = lastNetworkIdentifier()) d.emplace("lastNetworkIdentifier", *network);
  d.emplace("transcodeQualityWifi", transcodeQualityWifi());
  d.emplace("transcodeQualityRemoteWifi", transcodeQualityRemoteWifi());
  d.emplace("transcodeQuality3g", transcodeQuality3g());
  d.emplace("autoReduceQualityWifi", autoReduceQualityWifi());
  d.emplace("autoReduceQualityRemoteWifi", autoReduceQualityRemoteWifi());
  d.emplace("autoReduceQuality3g", autoReduceQuality3g());
  return d;
}

void JXConfigSettings::writeConfigFile() {
  if (loading_) return;
  const std::string path = configFilePath();
  if (saveBlocked_) {
    JXCLOG("ERROR writing configuration file to %@.", path);
    return;
  }
  platform::Error error;
  if (platform::Plist::writeFile(configDictionary(), path, &error)) {
    JXCLOG("Wrote configuration file to %@.", path);
  } else {
    JXCLOG("ERROR writing configuration file to %@.", path);
  }
}

// ---- Settings

void JXConfigSettings::storeBool(std::atomic<bool>& field, bool on, std::string_view key) {
  if (field.exchange(on) != on) announce(key);
}

void JXConfigSettings::storeQuality(std::atomic<std::int32_t>& field, std::int32_t quality,
                                    std::string_view key) {
  if (field.exchange(quality) != quality) announce(key);
}

void JXConfigSettings::setTranscodeQualityWifi(std::int32_t quality) {
  JXCLOG("Set local wi-fi transcode quality to %d", quality);
  storeQuality(transcodeQualityWifi_, quality, "transcodeQualityWifi");
  save();
}

void JXConfigSettings::setTranscodeQualityRemoteWifi(std::int32_t quality) {
  JXCLOG("Set remote wi-fi transcode quality to %d", quality);
  storeQuality(transcodeQualityRemoteWifi_, quality, "transcodeQualityRemoteWifi");
  save();
}

void JXConfigSettings::setTranscodeQuality3g(std::int32_t quality) {
  JXCLOG("Set cellular transcode quality to %d", quality);
  storeQuality(transcodeQuality3g_, quality, "transcodeQuality3g");
  save();
}

void JXConfigSettings::setAutoReduceQualityWifi(bool on) {
  storeBool(autoReduceQualityWifi_, on, "autoReduceQualityWifi");
  save();
}

void JXConfigSettings::setAutoReduceQualityRemoteWifi(bool on) {
  storeBool(autoReduceQualityRemoteWifi_, on, "autoReduceQualityRemoteWifi");
  save();
}

void JXConfigSettings::setAutoReduceQuality3g(bool on) {
  storeBool(autoReduceQuality3g_, on, "autoReduceQuality3g");
  save();
}

void JXConfigSettings::setAutoDetectServers(bool on) {
  storeBool(autoDetectServers_, on, "autoDetectServers");
  if (on) {
    JXCLOG("Server autodetection enabled");
    startAutodiscovery();
  } else {
    JXCLOG("Server autodetection disabled");
    stopAutodiscovery();
  }
  save();
}

void JXConfigSettings::setDirectStreamingEnabled(bool on) {
  storeBool(directStreamingEnabled_, on, "directStreamingEnabled");
  rebuildClientCapabilities();
  save();
  JXCLOG("Client capabilities set to %@", clientCapabilities());
}

void JXConfigSettings::rebuildClientCapabilities() {
  auto device = UIDevice::currentDevice();
  if (directStreamingEnabled()) {
    setClientCapabilities(platform::format("protocols=%@;videoDecoders=%@;audioDecoders=%@", device->protocols(),
                                           device->videoDecoders(), device->audioDecoders()));
  } else {
    setClientCapabilities(platform::format("protocols=%@", device->protocols()));
  }
}

void JXConfigSettings::setSubtitleSize(float percent) {
  if (subtitleSize_.exchange(percent) != percent) announce("subtitleSize");
  save();
}

void JXConfigSettings::setAudioBoost(float percent) {
  if (audioBoost_.exchange(percent) != percent) announce("audioBoost");
  save();
}

void JXConfigSettings::setLandscapeMoviePlayer(bool on) {
  storeBool(landscapeMoviePlayer_, on, "landscapeMoviePlayer");
  save();
}

void JXConfigSettings::setExtraLogging(bool on) {
  storeBool(extraLogging_, on, "extraLogging");
  if (shared_) JXCDataLoader::setExtraLogging(on);
  save();
}

void JXConfigSettings::setLogAuthTokens(bool on) {
  storeBool(logAuthTokens_, on, "logAuthTokens");
  if (shared_) JXCLog::setLogAuthTokens(on);
  save();
}

void JXConfigSettings::setUseMyZelkStagingServer(bool on) {
  const bool changed = useMyZelkStagingServer_.exchange(on) != on;
  // The request host and the connection follow the switch together.
  if (shared_) JXMyZelkServerConfig::setUseStagingServer(on);
  if (changed) announce("useMyZelkStagingServer");
  // Only a real switch of the endpoint invalidates the account's token.
  auto accounts = JXAccountManager::sharedManager();
  if (changed && accounts->authToken()) {
    accounts->signOut();
    runOnMainQueueAsync([] {
      JXAlertView::showWithTitle(platform::localizedString("Signed out of myZelk"),
                                 platform::localizedString(
                                     "You have been signed out because your server settings changed."),
                                 platform::localizedString("OK"));
    });
  }
  save();
}

std::optional<std::string> JXConfigSettings::lastServer() const {
  std::lock_guard lock(textMutex_);
  return lastServer_;
}

void JXConfigSettings::setLastServer(std::optional<std::string> identifier) {
  bool changed;
  {
    std::lock_guard lock(textMutex_);
    changed = lastServer_ != identifier;
    lastServer_ = std::move(identifier);
  }
  if (changed) announce("lastServer");
}

std::optional<std::string> JXConfigSettings::lastNetworkIdentifier() const {
  std::lock_guard lock(textMutex_);
  return lastNetworkIdentifier_;
}

void JXConfigSettings::setLastNetworkIdentifier(std::optional<std::string> identifier) {
  bool changed;
  {
    std::lock_guard lock(textMutex_);
    changed = lastNetworkIdentifier_ != identifier;
    lastNetworkIdentifier_ = std::move(identifier);
  }
  if (changed) announce("lastNetworkIdentifier");
}

std::string JXConfigSettings::clientCapabilities() const {
  std::lock_guard lock(textMutex_);
  return clientCapabilities_;
}

void JXConfigSettings::setClientCapabilities(std::string capabilities) {
  bool changed;
  {
    std::lock_guard lock(textMutex_);
    changed = clientCapabilities_ != capabilities;
    clientCapabilities_ = std::move(capabilities);
  }
  if (changed) announce("clientCapabilities");
}

void JXConfigSettings::setIgnoreWiFiReachabilityChanges(bool on) {
  storeBool(ignoreWiFiReachabilityChanges_, on, "ignoreWiFiReachabilityChanges");
}

// ---- Directory

std::vector<Ref<JXServerConfig>> JXConfigSettings::servers() const {
  std::lock_guard lock(snapshotMutex_);
  return serversSnapshot_ ? *serversSnapshot_ : std::vector<Ref<JXServerConfig>>();
}

void JXConfigSettings::setServers(std::vector<Ref<JXServerConfig>> servers) {
  std::lock_guard lock(serversLock_);
  servers_ = std::move(servers);
  publishServersLocked();
  announce("servers");
}

void JXConfigSettings::sortMutableArrayByFriendlyName(std::vector<Ref<JXServerConfig>>& servers) {
  std::stable_sort(servers.begin(), servers.end(), [](const Ref<JXServerConfig>& a, const Ref<JXServerConfig>& b) {
    return foldedName(a) < foldedName(b);
  });
}

Ref<JXServerConfig> JXConfigSettings::currentServer() const {
  std::lock_guard lock(currentServerMutex_);
  return currentServer_;
}

int JXConfigSettings::setCurrentServer(const Ref<JXServerConfig>& server, bool checkReachability) {
  Ref<JXServerConfig> current = currentServer();
  if (server && server == current) return kReachabilityTestFinished;
  JXCLOG("Selected server changed to: %@", server);
  if (!server && current) current->setReachabilityChecked(false);

  int result = kNoReachabilityTest;
  if (checkReachability && server) result = runReachabilityTest(server);
  const bool accepted =
      !checkReachability || !server || (result == kReachabilityTestFinished && server->reachable());
  if (accepted) {
    if (server) setLastServer(server->identifier());
    {
      std::lock_guard lock(currentServerMutex_);
      currentServer_ = server;
    }
    announce("currentServer");
    save();
  } else {
    // A refusal clears the selection, and observers hear of it like of any
    // other change (the screens would otherwise keep showing the old one).
    {
      std::lock_guard lock(currentServerMutex_);
      currentServer_ = nullptr;
    }
    announce("currentServer");
    server->setReachabilityChecked(false);
  }
  return result;
}

// ---- Discovery and Wi-Fi

Ref<platform::Reachability> JXConfigSettings::localWiFiReachability() const {
  std::lock_guard lock(watcherMutex_);
  return localWiFiReachability_;
}

void JXConfigSettings::startAutodiscovery() {
  if (!autoDetectServers() || !localWiFiReachable()) return;
  {
    std::lock_guard lock(discoveryMutex_);
    discoveryWanted_ = true;
  }
  applyDiscoveryOnMainQueue();
}

void JXConfigSettings::stopAutodiscovery() {
  {
    std::lock_guard lock(discoveryMutex_);
    discoveryWanted_ = false;
  }
  applyDiscoveryOnMainQueue();
  // Off the main thread the finder stops a little later (its removals and
  // the sweep after it take what it finds meanwhile); the LAN connections
  // go now all the same.
  if (!platform::RunLoop::isMainThread()) removeDiscoveredConnections();
}

void JXConfigSettings::applyDiscoveryOnMainQueue() {
  if (platform::RunLoop::isMainThread()) {
    applyDiscovery();
    return;
  }
  // The finder's search timer runs on the loop of the thread that starts it.
  WeakRef<JXConfigSettings> weak = weakSelf<JXConfigSettings>();
  runOnMainQueueAsync([weak] {
    if (auto self = weak.lock()) self->applyDiscovery();
  });
}

// Main thread only, so the finder's calls never overlap; no lock of ours is
// held while the finder tells us of its services.
void JXConfigSettings::applyDiscovery() {
  bool wanted, background;
  {
    std::lock_guard lock(discoveryMutex_);
    wanted = discoveryWanted_;
    background = inBackground_;
  }
  if (!wanted) {
    serviceFinder_->stop();
    removeDiscoveredConnections();
    return;
  }
  if (background) {
    if (serviceFinder_->running()) serviceFinder_->pause();
    return;
  }
  platform::Error error;
  if (serviceFinder_->paused()) {
    serviceFinder_->resumeWithError(&error);
    if (!serviceFinder_->running()) JXCLOG("Error resuming service finder: %@", error);
  } else if (!serviceFinder_->startWithError(&error)) {
    JXCLOG("Error starting server discovery: %@", error);
  }
}

void JXConfigSettings::reachabilityChanged(const platform::Notification& notification) {
  auto watcher = localWiFiReachability();
  if (!watcher || notification.object.get() != watcher.get()) return;
  updateWiFiReachability();
}

void JXConfigSettings::updateWiFiReachability() {
  bool reachable;
  {
    // Decides the finder's state in order; the notice and the sweep of the
    // LAN connections come after, without this lock.
    std::lock_guard lock(wifiUpdateMutex_);
    auto watcher = localWiFiReachability();
    reachable = watcher && watcher->isReachableViaWiFi();
    if (localWiFiReachable_.exchange(reachable) == reachable) return;
    if (reachable) {
      startAutodiscovery();
    } else {
      {
        std::lock_guard discovery(discoveryMutex_);
        discoveryWanted_ = false;
      }
      applyDiscoveryOnMainQueue();
    }
  }
  announce("localWiFiReachable");
  if (!reachable) {
    bool wanted;
    {
      std::lock_guard discovery(discoveryMutex_);
      wanted = discoveryWanted_;
    }
    // Unless Wi-Fi came back meanwhile, no LAN connection stays.
    if (!wanted) removeDiscoveredConnections();
  }
  JXCLOG("WiFi reachable: %d (current server=%@, ignored=%d)", reachable, currentServer(),
         ignoreWiFiReachabilityChanges());
}

// ---- Key-value coding

const platform::KeyTable* JXConfigSettings::keyTable() const {
  using S = JXConfigSettings;
  static const platform::KeyTable table =
      platform::KeyTable::Builder<S>()
          .readWrite("transcodeQualityWifi", &S::transcodeQualityWifi, &S::setTranscodeQualityWifi)
          .readWrite("transcodeQualityRemoteWifi", &S::transcodeQualityRemoteWifi,
                     &S::setTranscodeQualityRemoteWifi)
          .readWrite("transcodeQuality3g", &S::transcodeQuality3g, &S::setTranscodeQuality3g)
          .readWrite("autoReduceQualityWifi", &S::autoReduceQualityWifi, &S::setAutoReduceQualityWifi)
          .readWrite("autoReduceQualityRemoteWifi", &S::autoReduceQualityRemoteWifi,
                     &S::setAutoReduceQualityRemoteWifi)
          .readWrite("autoReduceQuality3g", &S::autoReduceQuality3g, &S::setAutoReduceQuality3g)
          .readWrite("autoDetectServers", &S::autoDetectServers, &S::setAutoDetectServers)
          .readWrite("directStreamingEnabled", &S::directStreamingEnabled, &S::setDirectStreamingEnabled)
          .readWrite("subtitleSize", &S::subtitleSize, &S::setSubtitleSize)
          .readWrite("audioBoost", &S::audioBoost, &S::setAudioBoost)
          .readWrite("landscapeMoviePlayer", &S::landscapeMoviePlayer, &S::setLandscapeMoviePlayer)
          .readWrite("extraLogging", &S::extraLogging, &S::setExtraLogging)
          .readWrite("logAuthTokens", &S::logAuthTokens, &S::setLogAuthTokens)
          .readWrite("useMyZelkStagingServer", &S::useMyZelkStagingServer, &S::setUseMyZelkStagingServer)
          .readWrite("lastServer", &S::lastServer, &S::setLastServer)
          .readWrite("lastNetworkIdentifier", &S::lastNetworkIdentifier, &S::setLastNetworkIdentifier)
          .readWrite("clientCapabilities", &S::clientCapabilities, &S::setClientCapabilities)
          .readWrite("ignoreWiFiReachabilityChanges", &S::ignoreWiFiReachabilityChanges,
                     &S::setIgnoreWiFiReachabilityChanges)
          .readOnly("localWiFiReachable", &S::localWiFiReachable)
          .custom("servers",
                  [](const platform::Object& o) {
                    platform::Array list;
                    for (auto& server : static_cast<const S&>(o).servers()) list.emplace_back(server);
                    return platform::Value(std::move(list));
                  })
          .custom(
              "currentServer",
              [](const platform::Object& o) { return platform::Value(static_cast<const S&>(o).currentServer()); },
              [](platform::Object& o, const platform::Value& v) {
                Ref<JXServerConfig> server;
                if (!v.isNull()) {
                  server = std::dynamic_pointer_cast<JXServerConfig>(v.object());
                  if (!server) return platform::KVStatus::wrongType;
                }
                static_cast<S&>(o).setCurrentServer(server);
                return platform::KVStatus::ok;
              })
          .build();
  return &table;
}
