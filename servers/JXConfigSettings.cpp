/*
 * Keeps the program's settings and its list of servers in memory, backed by one property-list
 * file, and runs LAN server discovery according to them. One macro table, JX_CONFIG_SETTINGS,
 * generates the loading, saving, setters and key-value access. A setter stores the value, tells
 * observers, applies side effects and queues a write on a serial save queue. Discovery follows a
 * recorded wish and a background flag, which any thread may change but which are turned into
 * finder calls on the main thread. A store must be held in a Ref before init() runs, because the
 * callbacks set up there keep weak references to it.
 */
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
#include "servers/JXAccountManager.h"
#include "servers/JXCService.h"
#include "servers/JXCServiceFinder.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/JXServerManager.h"
#include "servers/JXServerShell.h"
#include "servers/ZelkConnection.h"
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
  // Recursive because sharedInstance() holds it while create() takes it again, and because code
  // reached from init() may ask for the shared store on the same thread.
  static auto* lock = new std::recursive_mutex();
  return *lock;
}
Ref<JXConfigSettings>& sharedSlot() {
  static auto* slot = new Ref<JXConfigSettings>();
  return *slot;
}

bool hasKey(const platform::Dictionary& d, std::string_view key) { return d.find(key) != d.end(); }

// The result refers into the dictionary when the key is present, so it must not be used after that
// dictionary is changed or gone.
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

// A setting's value from the file, by the setting's kind.
std::int32_t readSetting(const platform::Dictionary& d, std::string_view key, std::int32_t absent) {
  // The type of `absent` picks the overload. The loading macro converts the default to the
  // setting's own value type first, so a bool setting is read with the bool rules even if its
  // default is written as a number.
  return intOf(d, key, absent);
}
bool readSetting(const platform::Dictionary& d, std::string_view key, bool absent) { return boolOf(d, key, absent); }
float readSetting(const platform::Dictionary& d, std::string_view key, float absent) {
  return floatOf(d, key, absent);
}
std::optional<std::string> readSetting(const platform::Dictionary& d, std::string_view key,
                                       const std::optional<std::string>& absent) {
  // An entry that is not text counts as absent here; a number is not turned into a string.
  if (auto text = stringOf(d, key)) return text;
  return absent;
}
std::string readSetting(const platform::Dictionary& d, std::string_view key, const std::string& absent) {
  return stringOf(d, key).value_or(absent);
}

// A setting's value as the file has it: reals for the percentages; an
// absent text is no entry.
void storeSetting(platform::Dictionary& d, std::string_view key, std::int32_t value) {
  d.emplace(std::string(key), value);
}
void storeSetting(platform::Dictionary& d, std::string_view key, bool value) { d.emplace(std::string(key), value); }
void storeSetting(platform::Dictionary& d, std::string_view key, float value) {
  // Widening to double loses nothing: 0.1f is stored as roughly 0.10000000149, and casting that
  // back to float gives the same float.
  d.emplace(std::string(key), static_cast<double>(value));
}
void storeSetting(platform::Dictionary& d, std::string_view key, const std::optional<std::string>& value) {
  // Writing no key for an absent text lets the next load fall back to the setting's `absent`
  // value, so "not set" stays distinct from an empty text.
  if (value) d.emplace(std::string(key), *value);
}
void storeSetting(platform::Dictionary& d, std::string_view key, const std::string& value) {
  d.emplace(std::string(key), value);
}

// Discovered connections hold only while the finder sees the service, so they are left out of the
// file. Entries that are not dictionaries are kept untouched, and a value that is no array gives
// an empty list.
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

// Starts or stops discovery as the switch says.
void applyAutoDetectServers(JXConfigSettings& store) {
  if (store.autoDetectServers()) {
    JXCLOG("Server autodetection enabled");
    // The switch alone does not start a search: startAutodiscovery() does nothing while local
    // Wi-Fi is unreachable, and updateWiFiReachability() calls it again once Wi-Fi appears.
    store.startAutodiscovery();
  } else {
    JXCLOG("Server autodetection disabled");
    store.stopAutodiscovery();
  }
}

}  // namespace

// ---- Creation

JXConfigSettings::JXConfigSettings(std::string configFilePath, bool shared)
    : configFilePath_(std::move(configFilePath)), shared_(shared), directory_(*this) {}

// Weak references to the store no longer lock at this point, so notifications and finder callbacks
// that still arrive do nothing. The finder is tested for null because only init() creates it, not
// the constructor.
JXConfigSettings::~JXConfigSettings() {
  reachabilityObserver_.reset();
  if (auto watcher = localWiFiReachability()) watcher->stopNotifier();
  if (serviceFinder_) serviceFinder_->stop();
}

// The check and the creation happen under one hold of the lock, so create() cannot find the slot
// taken and return null here.
Ref<JXConfigSettings> JXConfigSettings::sharedInstance() {
  std::lock_guard lock(classLock());
  if (auto& slot = sharedSlot()) return slot;
  return create();
}

// Never creates the store: the result is null until someone has asked for the shared one. Another
// thread waits here while the store is being set up, but the thread doing the setup gets the store
// half initialised.
Ref<JXConfigSettings> JXConfigSettings::existingSharedInstance() {
  std::lock_guard lock(classLock());
  return sharedSlot();
}

Ref<JXConfigSettings> JXConfigSettings::create() {
  std::lock_guard lock(classLock());
  auto& slot = sharedSlot();
  // A second call gets null, not the existing store; callers that want that one use
  // sharedInstance().
  if (slot) return nullptr;
  // The slot is filled before init() so that code called from there finds this store instead of
  // starting to create another. The class lock stays held throughout, so init() must not wait for
  // a thread that is itself asking for the shared store.
  slot = Ref<JXConfigSettings>(new JXConfigSettings(defaultConfigFilePath(), true));
  Ref<JXConfigSettings> store = slot;
  store->init();
  // The orderly end of the process writes the state one last time and waits
  // for the queued saves, before the pool stops and libxml2 is torn down.
  platform::addEndHandler([store] { store->saveAndWait(); });
  return store;
}

// Such a store has its own file, finder and observers but leaves the process-wide switches alone.
// No end handler is registered for it, so its owner calls saveAndWait() where the last change must
// be on disk before going on.
Ref<JXConfigSettings> JXConfigSettings::withConfigFilePath(std::string path) {
  Ref<JXConfigSettings> store(new JXConfigSettings(std::move(path), false));
  store->init();
  return store;
}

// A copy is the same object, so both holders see the same settings and only one writer exists for
// the file.
Ref<JXConfigSettings> JXConfigSettings::copy() { return selfRef<JXConfigSettings>(); }

std::string JXConfigSettings::defaultConfigFilePath() {
  return platform::format("%@/%@", platform::Folders::documents(), JXConfigSettingsFileName);
}

// The order matters. The save queue and the finder must exist before load(), since loading may
// queue a save and starts or stops discovery. The Wi-Fi watcher comes after it, so that its first
// reading acts on the loaded autodetection switch.
void JXConfigSettings::init() {
  saveQueue_ = platform::SerialQueue::create(std::string(JXConfigSettingsSaveQueueLabel));
  setServers({});
  serviceFinder_ = makeRef<JXCServiceFinder>(JXCZelkServerService::serviceClass());
  WeakRef<JXConfigSettings> weak = weakSelf<JXConfigSettings>();
  // The store owns the finder, so the finder gets only a weak reference back; a strong one would
  // keep both alive forever.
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
    // The strong reference keeps the watcher alive until the main queue posts the notice, and it
    // lets reachabilityChanged() recognise the sender by its address.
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
  // Takes the first reading directly, so discovery need not wait for the network to change before
  // it starts.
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
  // While this is set, writeConfigFile() returns without writing, so a save set off during loading
  // cannot replace the file with a half-loaded state.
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
      // The file parsed but its root is something else. No read error exists in that case, so one
      // is made up for the log.
      if (value) error = platform::Error::withDescription("JXConfigSettings", 0, "not a dictionary");
      moveAsideUnreadableFile(error);
    }
    // An unreadable file goes on with an empty dictionary and so gets each setting's `absent`
    // value, whereas a missing file gets the `fresh` values through loadDefaults(). The two
    // columns may differ.
    loadFromDictionary(dictionary);
  }
  applyDefaultQualities();
}

void JXConfigSettings::moveAsideUnreadableFile(const platform::Error& error) {
  const std::string path = configFilePath();
  std::string aside = path + ".corrupt";
  // Looks for a free name: for "a.plist" it tries "a.plist.corrupt", then "a.plist.corrupt-2" and
  // so on up to "-999". If that last one is taken too, the loop ends on an existing name, which
  // the test below catches so that no earlier copy is overwritten.
  for (int n = 2; platform::FileManager::fileExists(aside) && n < 1000; ++n)
    aside = platform::format("%@.corrupt-%d", path, n);
  platform::Error moveError;
  if (!platform::FileManager::fileExists(aside) && platform::FileManager::moveItem(path, aside, &moveError)) {
    JXCLOG("Could not read the configuration file at %@ (%@) - kept it as %@", path, error, aside);
    return;
  }
  // The unreadable file is still in its place, so writing is refused from now on. Changes then
  // live only in memory, and each attempted write is logged as an error.
  saveBlocked_ = true;
  JXCLOG("Could not read the configuration file at %@ (%@) nor move it aside (%@) - it will not be overwritten",
         path, error, moveError);
}

void JXConfigSettings::loadFromDictionary(const platform::Dictionary& d) {
  // Fields are assigned as they are; their side effects follow once, below.
#define JX_LOAD_SETTING(Kind, name, Setter, key, saved, saves, absent, fresh) \
  if (saved) name##_.set(readSetting(d, key, jx_settings::Kind::Value(absent)));
  // Only rows marked `saved` are read; the others keep the value they already have. Assigning the
  // field directly bypasses the setter, so no observer is told and no write is queued for each
  // key.
  JX_CONFIG_SETTINGS(JX_LOAD_SETTING)
#undef JX_LOAD_SETTING
  applyLoadedSettings();

  for (const auto& migration : kMigrations) migrateFromDict(d, migration.source, migration.target);

  if (hasKey(d, "shuffle") || hasKey(d, "repeat")) {
    // An empty optional means the file has no such key, while 0 can be a stored value or one that
    // cannot be read as a number. If only "repeat" is present, shuffle is passed on as absent, not
    // as 0.
    std::optional<long> shuffle, repeat;
    if (hasKey(d, "shuffle")) shuffle = intOf(d, "shuffle", 0);
    if (hasKey(d, "repeat")) repeat = intOf(d, "repeat", 0);
    JXServerShell::current()->restoreAudioPlayModes(shuffle, repeat);
  }

  // Records are built before the directory lock is taken: building one may log.
  std::vector<Ref<JXServerConfig>> loaded;
  Ref<JXServerConfig> remembered;
  if (const platform::Dictionary* stored = valueOf(d, "servers").dictionary()) {
    const std::string ownIdentifier = UIDevice::currentDevice()->identifier();
    const auto last = lastServer();
    for (const auto& [identifier, entry] : *stored) {
      // The entry stored under this device's own identifier is skipped, so the device does not
      // appear in its own server list.
      if (identifier == ownIdentifier) continue;
      const platform::Dictionary* fields = entry.dictionary();
      if (!fields) continue;
      auto server = JXServerConfig::withDictionary(*fields);
      // The key in the file decides the identifier, whatever the record's own fields say.
      server->setIdentifier(identifier);
      std::vector<platform::Dictionary> connections;
      for (auto& connection : server->connections())
        if (ZelkConnection::connectionType(connection) != JXCConnectionType::unknown)
          connections.push_back(std::move(connection));
      server->setConnections(std::move(connections));
      loaded.push_back(server);
      // Remembers the record that was current last time. If it is no longer in the file this stays
      // null, and loading ends with no current server.
      if (last && identifier == *last) remembered = server;
    }
  }
  directory_.addLoadedServers(loaded);

  setCurrentServer(remembered, false);
  // Cleared only after the server list and the current server are in place, so a queued write that
  // gets past this flag finds the complete list.
  loading_ = false;
}

void JXConfigSettings::loadDefaults() {
#define JX_DEFAULT_SETTING(Kind, name, Setter, key, saved, saves, absent, fresh) \
  if (saved) name##_.set(jx_settings::Kind::Value(fresh));
  JX_CONFIG_SETTINGS(JX_DEFAULT_SETTING)
#undef JX_DEFAULT_SETTING
  applyLoadedSettings();
  // With no file there are no servers to choose from. The flag below must be cleared before
  // save(), or the write that creates the file could be dropped.
  setCurrentServer(nullptr);
  loading_ = false;
  save();
}

// Runs once after the fields were assigned directly and does what their setters would have done.
// The last group touches process-wide state, so a store with its own file skips it.
void JXConfigSettings::applyLoadedSettings() {
  JXCLOG("Set local wi-fi transcode quality to %d", transcodeQualityWifi());
  JXCLOG("Set remote wi-fi transcode quality to %d", transcodeQualityRemoteWifi());
  JXCLOG("Set cellular transcode quality to %d", transcodeQuality3g());
  applyAutoDetectServers(*this);
  rebuildClientCapabilities();
  JXCLOG("Client capabilities set to %@", clientCapabilities());
  if (shared_) {
    JXCDataLoader::setExtraLogging(extraLogging());
    JXCLog::setLogAuthTokens(logAuthTokens());
    // Loading never signs anyone out: only the endpoint follows.
    JXMyZelkServerConfig::setUseStagingServer(useMyZelkStagingServer());
  }
}

bool JXConfigSettings::handheldDevice() { return UIDevice::currentDevice()->handheld(); }

// A quality of -1 means none has been chosen, and any other value is kept. This runs after loading
// has ended, so a save asked for by these setters is no longer held back.
void JXConfigSettings::applyDefaultQualities() {
  if (transcodeQuality3g() == -1) setTranscodeQuality3g(4);
  if (transcodeQualityRemoteWifi() == -1) setTranscodeQualityRemoteWifi(4);
  if (transcodeQualityWifi() == -1) {
    auto device = UIDevice::currentDevice();
    const JXCDeviceType type = device->type();
    const unsigned long major = device->majorVersion();
    // A device that is capable gets 7, any other gets 5. An iPad qualifies whatever its version,
    // an iPhone from major version 3 and an iPod from 4; an iPod with major version 3 therefore
    // gets 5.
    const bool capable = type == JXCDeviceType::iPad || (type == JXCDeviceType::iPhone && major > 2) ||
                         (type == JXCDeviceType::iPod && major > 3);
    setTranscodeQualityWifi(capable ? 7 : 5);
  }
}

void JXConfigSettings::migrateFromDict(const platform::Dictionary& dictionary, std::string_view source,
                                       std::string_view target) {
  // A missing or null entry leaves the target as it is. Any other value replaces what the user
  // defaults hold under the target key, with no comparison first.
  auto it = dictionary.find(source);
  if (it == dictionary.end() || it->second.isNull()) return;
  platform::UserDefaults::standard().setObject(target, it->second);
}

// ---- Saving

void JXConfigSettings::save() {
  // A write already queued has not read the state yet: this change rides along.
  if (savePending_.exchange(true)) return;
  // The strong reference keeps the store alive until the write is done, so a change made just
  // before the last outside reference goes is still written. Ten changes made before the queue
  // reaches this block give one write.
  Ref<JXConfigSettings> self = selfRef<JXConfigSettings>();
  saveQueue_->async([self] {
    // Cleared before the state is read, so a change from here on queues the next write.
    self->savePending_ = false;
    self->writeConfigFile();
  });
}

// The queue is serial, so an empty block finishes only after every write queued before it.
void JXConfigSettings::flushSaves() { saveQueue_->sync([] {}); }

void JXConfigSettings::saveAndWait() {
  // Queued first, so that the flush waits for this write as well.
  save();
  flushSaves();
}

platform::Dictionary JXConfigSettings::configDictionary() const {
  // The published snapshot is the list as of its last change.
  const std::vector<Ref<JXServerConfig>> snapshot = this->servers();
  platform::Dictionary servers;
  for (const auto& server : snapshot) {
    platform::Dictionary stored = server->dictionary();
    // `stored` is a copy of the record's fields, so the live server keeps its discovered
    // connections. A record without the key gets an empty array.
    stored["connections"] = withoutDiscoveredConnections(stored["connections"]);
    servers[server->identifier().value_or("")] = std::move(stored);
  }

  platform::Dictionary d;
  d.emplace("servers", std::move(servers));
#define JX_STORE_SETTING(Kind, name, Setter, key, saved, saves, absent, fresh) \
  if (saved) storeSetting(d, key, name());
  // Uses the same `saved` column and keys as loadFromDictionary(), so a row added to the table is
  // written and read back without further code.
  JX_CONFIG_SETTINGS(JX_STORE_SETTING)
#undef JX_STORE_SETTING
  return d;
}

void JXConfigSettings::writeConfigFile() {
  // Running on this one queue keeps two writes of the file from overlapping.
  saveQueue_->assertIsCurrent();
  // The write is dropped, not postponed. loadDefaults() therefore asks for its own once loading is
  // over.
  if (loading_) return;
  const std::string path = configFilePath();
  if (saveBlocked_) {
    JXCLOG("ERROR writing configuration file to %@.", path);
    return;
  }
  platform::Error error;
  // A failure is only logged. The state stays in memory, and the next save writes all of it again,
  // not just the later change.
  if (platform::Plist::writeFile(configDictionary(), path, &error)) {
    JXCLOG("Wrote configuration file to %@.", path);
  } else {
    JXCLOG("ERROR writing configuration file to %@.", path);
  }
}

// ---- Settings

#define JX_SETTING_SETTER(Kind, name, Setter, key, saved, saves, absent, fresh) \
  void JXConfigSettings::Setter(jx_settings::Kind::Value value) {              \
    const bool changed = name##_.set(std::move(value));                         \
    settingWasSet(Setting::name, key, changed, saves);                          \
  }
// Setting an equal value still runs settingWasSet() with `changed` false: observers are not told,
// but most side effects and the save go ahead.
JX_CONFIG_SETTINGS(JX_SETTING_SETTER)
#undef JX_SETTING_SETTER

void JXConfigSettings::settingWasSet(Setting setting, std::string_view key, bool changed, bool saves) {
  // What observers of the key should already find in place.
  switch (setting) {
    case Setting::transcodeQualityWifi:
      JXCLOG("Set local wi-fi transcode quality to %d", transcodeQualityWifi());
      break;
    case Setting::transcodeQualityRemoteWifi:
      JXCLOG("Set remote wi-fi transcode quality to %d", transcodeQualityRemoteWifi());
      break;
    case Setting::transcodeQuality3g:
      JXCLOG("Set cellular transcode quality to %d", transcodeQuality3g());
      break;
    case Setting::useMyZelkStagingServer:
      // The request host and the connection follow the switch together.
      if (shared_) JXMyZelkServerConfig::setUseStagingServer(useMyZelkStagingServer());
      break;
    default:
      break;
  }
  // Observers are told between the two steps. For the staging switch they find the new endpoint
  // already in use, while the sign-out comes afterwards; discovery and the capabilities text also
  // follow only after this call.
  if (changed) announce(key);
  switch (setting) {
    case Setting::autoDetectServers:
      applyAutoDetectServers(*this);
      break;
    case Setting::directStreamingEnabled:
      rebuildClientCapabilities();
      break;
    case Setting::extraLogging:
      if (shared_) JXCDataLoader::setExtraLogging(extraLogging());
      break;
    case Setting::logAuthTokens:
      if (shared_) JXCLog::setLogAuthTokens(logAuthTokens());
      break;
    case Setting::useMyZelkStagingServer:
      // Only a real switch of the endpoint invalidates the account's token.
      if (changed) {
        auto accounts = JXAccountManager::sharedManager();
        // Without a token nobody is signed in, so there is nothing to end and no alert to show.
        // The alert goes to the main queue because a setter may be called from another thread.
        if (accounts->authToken()) {
          accounts->signOut();
          runOnMainQueueAsync([] {
            JXServerShell::current()->showAlert(platform::localizedString("Signed out of myZelk"),
                                                platform::localizedString(
                                                    "You have been signed out because your server settings changed."),
                                                platform::localizedString("OK"));
          });
        }
      }
      break;
    default:
      break;
  }
  // `saves` says whether setting the value asks for a write, separately from `saved`, which says
  // whether the value belongs in the file.
  if (saves) save();
  if (setting == Setting::directStreamingEnabled) JXCLOG("Client capabilities set to %@", clientCapabilities());
}

void JXConfigSettings::rebuildClientCapabilities() {
  auto device = UIDevice::currentDevice();
  // With direct streaming on, the text has three parts, such as
  // "protocols=P;videoDecoders=V;audioDecoders=A"; with it off only "protocols=P" remains, so no
  // decoders are offered.
  if (directStreamingEnabled()) {
    setClientCapabilities(platform::format("protocols=%@;videoDecoders=%@;audioDecoders=%@", device->protocols(),
                                           device->videoDecoders(), device->audioDecoders()));
  } else {
    setClientCapabilities(platform::format("protocols=%@", device->protocols()));
  }
}

// ---- Directory

void JXConfigSettings::announce(std::string_view key) { directory_.announce(key); }

// ---- Discovery and Wi-Fi

Ref<platform::Reachability> JXConfigSettings::localWiFiReachability() const {
  // Hands out a reference taken under the lock, so callers can use the watcher without holding it.
  std::lock_guard lock(watcherMutex_);
  return localWiFiReachability_;
}

void JXConfigSettings::startAutodiscovery() {
  // Does not clear an earlier wish when it returns here; ending discovery is left to
  // stopAutodiscovery() and to the loss of Wi-Fi.
  if (!autoDetectServers() || !localWiFiReachable()) return;
  {
    std::lock_guard lock(discoveryMutex_);
    discoveryWanted_ = true;
  }
  applyDiscoveryOnMainQueue();
}

void JXConfigSettings::stopAutodiscovery() {
  {
    // The lock is released before the change is applied, because applyDiscovery() takes it too and
    // may run at once on this thread.
    std::lock_guard lock(discoveryMutex_);
    discoveryWanted_ = false;
  }
  applyDiscoveryOnMainQueue();
  // Off the main thread the finder stops a little later (its removals and
  // the sweep after it take what it finds meanwhile); the LAN connections
  // go now all the same.
  if (!platform::RunLoop::isMainThread()) directory_.removeDiscoveredConnections();
}

void JXConfigSettings::applyDiscoveryOnMainQueue() {
  if (platform::RunLoop::isMainThread()) {
    applyDiscovery();
    return;
  }
  // The finder's search timer runs on the loop of the thread that starts it.
  WeakRef<JXConfigSettings> weak = weakSelf<JXConfigSettings>();
  // The block carries no decision of its own: it reads the flags when it runs. If a start and a
  // stop are queued one after the other, both blocks may see the final wish and simply stop the
  // finder.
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
  // An unwanted search is stopped even in the background, which forgets its services. The sweep
  // follows stop() because stop() reports its removals before it returns; what remains of the
  // discovered connections goes here.
  if (!wanted) {
    serviceFinder_->stop();
    directory_.removeDiscoveredConnections();
    return;
  }
  if (background) {
    // Pausing keeps the known services from expiring while in the background. Only a running
    // finder is paused, so one that has not started yet goes through startWithError() later, not
    // through the resume path.
    if (serviceFinder_->running()) serviceFinder_->pause();
    return;
  }
  platform::Error error;
  // Resuming gives every known service a fresh 30 s, so servers found before the pause are not
  // dropped at the first search. It returns nothing, hence the look at running(). Starting a
  // finder that already searches changes nothing, so repeated calls do no harm.
  if (serviceFinder_->paused()) {
    serviceFinder_->resumeWithError(&error);
    if (!serviceFinder_->running()) JXCLOG("Error resuming service finder: %@", error);
  } else if (!serviceFinder_->startWithError(&error)) {
    JXCLOG("Error starting server discovery: %@", error);
  }
}

void JXConfigSettings::reachabilityChanged(const platform::Notification& notification) {
  auto watcher = localWiFiReachability();
  // The observer was added without a sender filter, so notices from other Reachability objects
  // arrive as well and are ignored here.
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
    // exchange() stores the new state and returns the old one, so a repeated notice of the same
    // state ends here. The new state must be stored before startAutodiscovery(), which checks it
    // and would otherwise refuse.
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
    if (!wanted) directory_.removeDiscoveredConnections();
  }
  JXCLOG("WiFi reachable: %d (current server=%@, ignored=%d)", reachable, currentServer(),
         ignoreWiFiReachabilityChanges());
}

// ---- LAN discovery

void JXConfigSettings::serviceFinderDidAddService(const Ref<JXCServiceFinder>&, const Ref<JXCService>& service) {
  if (!service) return;
  JXCLOG("Found server %@ (%@) by autodiscovery (%@)", service->identifier(), service->name(), service->host());
  // Called on the finder's own queue. A new record is built for each service found, even if the
  // server is known already; joining the two is left to addOrMergeServer().
  auto server = JXServerConfig::create();
  server->setIdentifier(service->identifier());
  server->setFriendlyName(service->name());
  server->setService(service);
  // The `discovered` type is what later lets this connection be removed with its service and kept
  // out of the saved file.
  server->addConnection(service->host(), std::to_string(service->port()), JXCConnectionType::discovered);
  addOrMergeServer(server);
}

void JXConfigSettings::serviceFinderDidUpdateService(const Ref<JXCServiceFinder>&, const Ref<JXCService>& service) {
  if (!service) return;
  directory_.serviceNameChanged(service);
}

void JXConfigSettings::serviceFinderDidRemoveService(const Ref<JXCServiceFinder>&, const Ref<JXCService>& service) {
  if (!service) return;
  Ref<JXServerConfig> server;
  if (shared_) {
    server = std::dynamic_pointer_cast<JXServerConfig>(
        JXServerManager::sharedManager()->serverWithIdentifier(service->identifier()));
  } else {
    // The server manager answers from the shared directory; a store of its
    // own looks in its own list, which gives the same media-server record.
    server = directory_.serverWithIdentifier(service->identifier());
  }
  if (!server) return;
  const std::string host = service->host();
  // Only LAN connections to the host that fell silent are removed. The record's other connections
  // stay, as do discovered ones to a different host.
  for (const auto& connection : server->connections())
    if (ZelkConnection::connectionType(connection) == JXCConnectionType::discovered &&
        ZelkConnection::connectionHost(connection) == host)
      removeConnection(connection, server);
}

void JXConfigSettings::applicationDidEnterBackground(const platform::Notification&) {
  {
    std::lock_guard lock(discoveryMutex_);
    // The wish itself is left alone, so returning to the foreground resumes the search, unless
    // Wi-Fi or the switch went off in the meantime.
    inBackground_ = true;
  }
  applyDiscoveryOnMainQueue();
}

void JXConfigSettings::applicationWillEnterForeground(const platform::Notification&) {
  {
    std::lock_guard lock(discoveryMutex_);
    inBackground_ = false;
  }
  applyDiscoveryOnMainQueue();
}

// ---- The Wi-Fi network

void JXConfigSettings::updateLastNetworkIdentifier() {
  // Records the network without comparing, so a following checkForNewNetwork() on the same known
  // network returns false.
  setLastNetworkIdentifier(UIDevice::currentDevice()->networkIdentifier());
  save();
}

bool JXConfigSettings::checkForNewNetwork() {
  bool changed;
  const std::optional<std::string> last = lastNetworkIdentifier();
  if (localWiFiReachable()) {
    const std::optional<std::string> current = UIDevice::currentDevice()->networkIdentifier();
    // Both identifiers must be known to count as the same network. With last "A" and current "A"
    // the result is false; with either one missing it is true, even if both are.
    if (current && last && *current == *last) {
      JXCLOG("On the same WiFi network as last time (%@).", current);
      changed = false;
    } else {
      JXCLOG("On a different WiFi network than last time (%@ -> %@).", last, current);
      setLastNetworkIdentifier(current);
      changed = true;
    }
  } else {
    JXCLOG("Not on WiFi - setting the last network identifier to nil.");
    // Leaving Wi-Fi counts as a change once: with "A" remembered the first check returns true and
    // clears it, the next returns false. Back on "A", the check returns true again because nothing
    // is remembered.
    changed = last.has_value();
    setLastNetworkIdentifier(std::nullopt);
  }
  save();
  return changed;
}

// ---- Account-service server list

void JXConfigSettings::accountDidSignInOrOut(const platform::Notification&) {
  WeakRef<JXConfigSettings> weak = weakSelf<JXConfigSettings>();
  // Sign-in and sign-out share this path. The weak reference means a waiting update does not keep
  // a released store alive.
  runInBackgroundAsync([weak] {
    if (auto self = weak.lock()) self->updateMyZelkServers();
  });
}

// ---- Key-value coding

const platform::KeyTable* JXConfigSettings::keyTable() const {
  using S = JXConfigSettings;
  // Built once, on first use, and shared by all stores, so the functions in it take the object as
  // an argument and capture nothing.
  static const platform::KeyTable table =
      [] {
        platform::KeyTable::Builder<S> builder;
#define JX_SETTING_KEY(Kind, name, Setter, key, saved, saves, absent, fresh) \
  builder.readWrite(key, &S::name, &S::Setter);
        // Writes by key go through the ordinary setters, so they announce, apply side effects and
        // save just like direct calls.
        JX_CONFIG_SETTINGS(JX_SETTING_KEY)
#undef JX_SETTING_KEY
        return builder
          .readOnly("localWiFiReachable", &S::localWiFiReachable)
          .custom("servers",
                  [](const platform::Object& o) {
                    // Only a getter is given for this key, and it returns a new array, so changing
                    // the result does not change the directory.
                    platform::Array list;
                    for (auto& server : static_cast<const S&>(o).servers()) list.emplace_back(server);
                    return platform::Value(std::move(list));
                  })
          .custom(
              "currentServer",
              [](const platform::Object& o) { return platform::Value(static_cast<const S&>(o).currentServer()); },
              [](platform::Object& o, const platform::Value& v) {
                // Null clears the current server. Anything that is not a JXServerConfig is refused
                // with wrongType before the setter is reached, which leaves the current server as
                // it was.
                Ref<JXServerConfig> server;
                if (!v.isNull()) {
                  server = std::dynamic_pointer_cast<JXServerConfig>(v.object());
                  if (!server) return platform::KVStatus::wrongType;
                }
                static_cast<S&>(o).setCurrentServer(server);
                return platform::KVStatus::ok;
              })
            .build();
      }();
  return &table;
}
