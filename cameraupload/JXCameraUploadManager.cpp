// The engine's state: the shared instance, the switch, the lists, the
// staging folder, the target library and the life of a run.
#include "cameraupload/JXCameraUploadManager.h"

#include <algorithm>
#include <charconv>

#include "core/JXCDirectoryUtils.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCLocationObject.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/PhotoLibrary.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// The lists go under the documents folder and the staged files under caches, so emptying the
// caches leaves the lists intact.
constexpr std::string_view kListFolder = "UploadedPhotos";
constexpr std::string_view kStagingFolder = "MediaIngest";

}  // namespace

// ---- Creation

Ref<JXCameraUploadManager> JXCameraUploadManager::instance() {
  // The Ref is allocated on the heap and never deleted, so the engine is not torn down by static
  // destruction at exit while background work may still use it. The static local makes concurrent
  // first calls create one engine.
  static auto* engine = new Ref<JXCameraUploadManager>(create());
  return *engine;
}

// Set-up is a second step, run once a Ref owns the object rather than from the constructor. An
// engine made without create() has no folders, no library and no reconciled queue.
Ref<JXCameraUploadManager> JXCameraUploadManager::create() {
  auto engine = makeRef<JXCameraUploadManager>();
  engine->setUp();
  return engine;
}

JXCameraUploadManager::JXCameraUploadManager()
    : queue_(platform::SerialQueue::create("com.zelkapp.upload_queue", platform::QueuePriority::defaultPriority)) {}

JXCameraUploadManager::~JXCameraUploadManager() = default;

void JXCameraUploadManager::setUp() {
  // When the helper yields no folder, the path is put together by hand, so listFolder_ is set
  // either way. It must be set before reconcileQueuedList(), which writes into it.
  listFolder_ = JXCDirectoryUtils::documentFolderWithName(kListFolder)
                    .value_or(platform::FileManager::appendingPathComponent(platform::Folders::documents(), kListFolder));
  stagingFolder_ = JXCDirectoryUtils::cacheDirectoryWithName(kStagingFolder)
                       .value_or(platform::FileManager::appendingPathComponent(platform::Folders::caches(), kStagingFolder));
  // Writes cut short by a killed process leave hidden temporaries behind.
  platform::FileManager::removeStaleAtomicWriteTemporaries(stagingFolder_, platform::Seconds(0));
  platform::FileManager::removeStaleAtomicWriteTemporaries(listFolder_, platform::Seconds(0));
  library_ = platform::PhotoLibrary::create();
  // start() and stop() put the same -1 back, which keeps "not counted" apart from a count of 0.
  remaining_ = -1;
  reconcileQueuedList();
}

void JXCameraUploadManager::reconcileQueuedList() {
  // Transfers of the background session outlive the process: the files they
  // carry stay queued, everything else is queued again by the next loop.
  std::set<std::string> live;
  // Asked first, so that a launch with nothing left over does not call currentSession() here.
  if (platform::URLSession::hasRecordedTasks(std::string(JXCameraUploadSessionIdentifier))) {
    auto session = currentSession();
    std::lock_guard lock(mutex_);
    for (auto& task : session->tasks()) {
      // A task's description serves as the member of the queued list, so whatever creates a task
      // must give it the same string that it adds to the list.
      live.insert(task->taskDescription());
      // The map holds a plain pointer that does not keep the session alive. stop() therefore
      // clears the map under the same lock in which it takes session_ away.
      carriers_[task->taskDescription()] = session.get();
    }
  }
  // mutex_ was released with the block above; the two locks are not held together here.
  std::lock_guard lock(listsMutex_);
  lists_.queued = std::move(live);
  saveListLocked(List::queued);
}

// ---- Switch

bool JXCameraUploadManager::isEnabled() const { return defaults().boolForKey(JXCameraUploadEnabledKey); }

// Stores the preference and nothing more: a run in progress is not stopped, and none is started.
void JXCameraUploadManager::setEnabled(bool on) { defaults().setBool(JXCameraUploadEnabledKey, on); }

bool JXCameraUploadManager::useCellularData() const {
  return defaults().boolForKey(JXCameraUploadUseCellularDataKey);
}

// ---- Lists

std::string JXCameraUploadManager::pathForCopiedPhotosURLsStore() const { return pathOfList(List::copied); }
std::string JXCameraUploadManager::pathForQueuedPhotosURLsStore() const { return pathOfList(List::queued); }
std::string JXCameraUploadManager::pathForUploadedPhotoURLsStore() const { return pathOfList(List::uploaded); }

// Each list has its own file, so saving one leaves the others untouched on disk.
std::string JXCameraUploadManager::pathOfList(List list) const {
  switch (list) {
    case List::copied:
      return platform::FileManager::appendingPathComponent(listFolder_, "copied.plist");
    case List::queued:
      return platform::FileManager::appendingPathComponent(listFolder_, "queued.plist");
    case List::uploaded:
      return platform::FileManager::appendingPathComponent(listFolder_, "uploaded.plist");
  }
  return {};
}

// Gives the raw slot: nullopt means "not read from disk yet", which differs from an empty set. The
// caller must hold listsMutex_, as for the other methods whose names end in Locked.
std::optional<std::set<std::string>>& JXCameraUploadManager::listLocked(List list) const {
  switch (list) {
    case List::copied:
      return lists_.copied;
    case List::queued:
      return lists_.queued;
    case List::uploaded:
      return lists_.uploaded;
  }
  // Reached only by a value outside the enumeration; a reference has to be returned, so it is the
  // copied list's.
  return lists_.copied;
}

// Reads a list from its file on first use and serves it from memory afterwards. The reference is
// good only while listsMutex_ is held, since clearList() can empty the slot.
std::set<std::string>& JXCameraUploadManager::loadedListLocked(List list) const {
  auto& slot = listLocked(list);
  if (!slot) {
    // The set is made before the file is read, so a missing or unreadable file counts as an empty
    // list and is not tried again at each access. Members that are not strings are skipped.
    slot.emplace();
    if (auto stored = platform::Plist::readFile(pathOfList(list)))
      if (const platform::Array* members = stored->array())
        for (auto& member : *members)
          if (const std::string* text = member.string()) slot->insert(*text);
  }
  return *slot;
}

// Writes the whole set, not a change to it, loading it first if needed so that an unread file is
// not replaced by an empty one. A failed write is only logged; the set in memory keeps its
// members, and the next save tries them again.
void JXCameraUploadManager::saveListLocked(List list) const {
  platform::Array members;
  for (auto& member : loadedListLocked(list)) members.push_back(platform::Value(member));
  const std::string path = pathOfList(list);
  if (platform::Plist::writeFile(platform::Value(std::move(members)), path)) return;
  switch (list) {
    case List::copied:
      JXCLOG("Error writing copied file: %@", path);
      break;
    case List::queued:
      JXCLOG("Error writing queued file: %@", path);
      break;
    case List::uploaded:
      JXCLOG("Error writing uploaded file: %@", path);
      break;
  }
}

void JXCameraUploadManager::saveList(List list) const {
  std::lock_guard lock(listsMutex_);
  saveListLocked(list);
}

void JXCameraUploadManager::clearList(List list) {
  std::lock_guard lock(listsMutex_);
  // Back to "not read" rather than to an empty set: the next access looks for the file again. The
  // file must therefore go under the same lock, or another thread could load the old members in
  // between.
  listLocked(list).reset();
  platform::FileManager::removeItem(pathOfList(list));
}

bool JXCameraUploadManager::listContains(List list, std::string_view member) const {
  std::lock_guard lock(listsMutex_);
  auto& set = loadedListLocked(list);
  // The set is keyed by std::string, so the view has to be copied into one for the lookup.
  return set.find(std::string(member)) != set.end();
}

// With save false the change lives in memory only, until some later save of the same list writes
// it. This lets a caller add many members for one write. A member already present changes nothing.
void JXCameraUploadManager::addToList(List list, const std::string& member, bool save) {
  std::lock_guard lock(listsMutex_);
  loadedListLocked(list).insert(member);
  if (save) saveListLocked(list);
}

void JXCameraUploadManager::removeFromList(List list, const std::string& member, bool save) {
  std::lock_guard lock(listsMutex_);
  // Erasing a member that is not there does nothing, so callers need not check first.
  loadedListLocked(list).erase(member);
  if (save) saveListLocked(list);
}

// Returns a copy made under the lock, as the two getters below do, so the caller can walk it while
// other threads change the list.
std::set<std::string> JXCameraUploadManager::copiedPhotosURLs() const {
  std::lock_guard lock(listsMutex_);
  return loadedListLocked(List::copied);
}
std::set<std::string> JXCameraUploadManager::queuedPhotosURLs() const {
  std::lock_guard lock(listsMutex_);
  return loadedListLocked(List::queued);
}
std::set<std::string> JXCameraUploadManager::uploadedPhotoURLs() const {
  std::lock_guard lock(listsMutex_);
  return loadedListLocked(List::uploaded);
}
void JXCameraUploadManager::clearCopiedPhotosURLs() { clearList(List::copied); }
void JXCameraUploadManager::clearQueuedPhotosURLs() { clearList(List::queued); }
void JXCameraUploadManager::clearUploadedPhotoURLs() { clearList(List::uploaded); }

bool JXCameraUploadManager::hasCopiedPhotoForURL(std::string_view assetURL) const {
  return listContains(List::copied, assetURL);
}
bool JXCameraUploadManager::hasUploadedPhotoWithName(std::string_view name) const {
  return listContains(List::uploaded, name);
}
bool JXCameraUploadManager::hasPreviousUploads() const {
  std::lock_guard lock(listsMutex_);
  return !loadedListLocked(List::uploaded).empty();
}

// Empties the staging folder but keeps the folder itself. A file that cannot be removed is logged
// and the rest are still tried.
void JXCameraUploadManager::clearTemporaryPhotoFiles() {
  for (auto& name : platform::FileManager::contentsOfDirectory(stagingFolder_)) {
    platform::Error error;
    if (!platform::FileManager::removeItem(platform::FileManager::appendingPathComponent(stagingFolder_, name), &error))
      JXCLOG("Error cleaning temporary files: %@", error);
  }
}

// ---- Target library

void JXCameraUploadManager::setServerSource(ServerSource source) {
  std::lock_guard lock(mutex_);
  serverSource_ = std::move(source);
}

bool JXCameraUploadManager::isCompatibleServer(const JXServerConfig& server) {
  return server.hasMinimumVersionMajor(0, 9, 8, 13);
}

std::vector<Ref<JXServerConfig>> JXCameraUploadManager::compatibleServers() const {
  ServerSource source;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the source runs without mutex_ held: it may be slow, or call back into
    // the engine.
    source = serverSource_;
  }
  // With no source set, the owned servers of the settings are used. Their order is kept below, and
  // it decides what the "best available" methods pick.
  std::vector<Ref<JXServerConfig>> servers = source ? source() : JXConfigSettings::sharedInstance()->ownedServers();
  std::vector<Ref<JXServerConfig>> out;
  for (auto& server : servers)
    if (server && isCompatibleServer(*server)) out.push_back(server);
  return out;
}

namespace {

// A server whose sections are not there gives an empty list, and objects that are not library
// sections are passed over by the cast.
std::vector<Ref<JXCLibrarySectionObject>> photoSectionsOf(const JXServerConfig& server) {
  std::vector<Ref<JXCLibrarySectionObject>> out;
  if (auto sections = server.librarySections())
    for (auto& object : *sections)
      if (auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(object))
        if (section->type() == JXCObjectType::photo) out.push_back(section);
  return out;
}

// A section is identified by its first location alone. Without one the result is nullopt, which
// compares unequal to every saved number, so such a section is never taken for the saved target.
std::optional<std::int64_t> firstLocationID(const JXCLibrarySectionObject& section) {
  auto locations = section.locations();
  if (locations.empty() || !locations.front()) return std::nullopt;
  return locations.front()->locationID();
}

}  // namespace

std::vector<Ref<JXCLibrarySectionObject>> JXCameraUploadManager::photoSections() const {
  std::vector<Ref<JXCLibrarySectionObject>> out;
  for (auto& server : compatibleServers()) {
    auto sections = photoSectionsOf(*server);
    out.insert(out.end(), sections.begin(), sections.end());
  }
  return out;
}

Ref<JXCLibrarySectionObject> JXCameraUploadManager::bestAvailableSection() const {
  auto sections = photoSections();
  return sections.empty() ? nullptr : sections.front();
}

// Prefers the first server that has a photo section and falls back to the first compatible one.
// With A lacking photo sections and B having one, B is returned; if neither has one, A is. Null
// means there is no compatible server.
Ref<JXServerConfig> JXCameraUploadManager::bestAvailableServer() const {
  auto servers = compatibleServers();
  for (auto& server : servers)
    if (!photoSectionsOf(*server).empty()) return server;
  return servers.empty() ? nullptr : servers.front();
}

Ref<JXServerConfig> JXCameraUploadManager::serverOfSection(const Ref<JXCLibrarySectionObject>& section) const {
  if (!section) return nullptr;
  for (auto& server : compatibleServers())
    for (auto& candidate : photoSectionsOf(*server))
      if (candidate == section) return server;
  return nullptr;
}

// -1 stands for "no target saved". The key is checked first so that an absent value is not
// confused with a stored number.
std::int64_t JXCameraUploadManager::savedLocationID() const {
  if (!defaults().hasKey(JXCameraUploadLocationIDKey)) return -1;
  return defaults().integerForKey(JXCameraUploadLocationIDKey);
}

bool JXCameraUploadManager::hasSectionSaved() const { return savedLocationID() != -1; }

// Reduces a key to the number in its last path component, so "/library/sections/12/",
// "/library/sections/12" and "12" all give 12. Text that does not start with digits, or a number
// too large for 64 bits, gives 0.
std::uint64_t JXCameraUploadManager::sectionIDOfKey(std::string_view key) {
  while (!key.empty() && key.back() == '/') key.remove_suffix(1);
  if (auto slash = key.rfind('/'); slash != std::string_view::npos) key = key.substr(slash + 1);
  std::uint64_t id = 0;
  std::from_chars(key.data(), key.data() + key.size(), id);
  return id;
}

// Without a saved target this is the best available section. With one, only a match counts: if its
// server is absent the result is null, and no other section stands in for it.
Ref<JXCLibrarySectionObject> JXCameraUploadManager::currentSection() const {
  const std::int64_t saved = savedLocationID();
  if (saved == -1) return bestAvailableSection();
  // A target saved with its server and section names them; an older one
  // has only the location id.
  const auto serverID = defaults().stringForKey(JXCameraUploadServerIdentifierKey);
  const auto sectionKey = defaults().stringForKey(JXCameraUploadSectionKeyKey);
  for (auto& server : compatibleServers()) {
    if (serverID && server->identifier() != serverID) continue;
    for (auto& section : photoSectionsOf(*server)) {
      if (firstLocationID(*section) != saved) continue;
      // Keys are compared by number, and only when both sides have one; otherwise the location id
      // alone decides.
      if (sectionKey && section->key() && sectionIDOfKey(*section->key()) != sectionIDOfKey(*sectionKey)) continue;
      return section;
    }
  }
  return nullptr;
}

// The copied list and the staged files are cleared together and before any check, so passing null,
// or a section without a location, still clears them while the saved target stays as it was.
void JXCameraUploadManager::saveCurrentSection(const Ref<JXCLibrarySectionObject>& section) {
  clearCopiedPhotosURLs();
  clearTemporaryPhotoFiles();
  if (!section) return;
  auto location = firstLocationID(*section);
  if (!location) return;
  auto server = serverOfSection(section);
  // The lookup goes by object, so a section no longer among the compatible servers' current ones
  // falls back to the server it refers to itself.
  if (!server) server = std::dynamic_pointer_cast<JXServerConfig>(section->server());
  auto& store = defaults();
  store.setInteger(JXCameraUploadLocationIDKey, *location);
  store.setObject(JXCameraUploadSectionNameKey, platform::Value(section->title()));
  store.setObject(JXCameraUploadServerNameKey, platform::Value(server ? server->friendlyName() : std::nullopt));
  store.setObject(JXCameraUploadServerIdentifierKey, platform::Value(server ? server->identifier() : std::nullopt));
  store.setObject(JXCameraUploadSectionKeyKey, platform::Value(section->key()));
  store.synchronize();
}

// Forgets the target but not the lists or the album. Afterwards savedLocationID() is -1 and
// currentSection() picks the best available section again.
void JXCameraUploadManager::resetCurrentSection() {
  auto& store = defaults();
  for (auto key : {JXCameraUploadLocationIDKey, JXCameraUploadSectionNameKey, JXCameraUploadServerNameKey,
                   JXCameraUploadServerIdentifierKey, JXCameraUploadSectionKeyKey})
    store.removeObject(key);
  store.synchronize();
}

// Uses the live names while the target can be found, for example "Photos (Home)", and otherwise
// the names stored by saveCurrentSection(), so the target can still be shown while its server is
// away.
std::string JXCameraUploadManager::currentSectionAndServerName() const {
  if (auto section = currentSection()) {
    auto server = serverOfSection(section);
    return platform::format("%@ (%@)", section->title().value_or(""),
                            server ? server->friendlyName().value_or("") : std::string());
  }
  return platform::format("%@ (%@)", defaults().stringForKey(JXCameraUploadSectionNameKey).value_or(""),
                          defaults().stringForKey(JXCameraUploadServerNameKey).value_or(""));
}

std::optional<std::string> JXCameraUploadManager::currentAlbum() const {
  return defaults().stringForKey(JXCameraUploadAlbumKey);
}

// An empty name is treated like no name: the key is removed, and currentAlbum() then gives nullopt
// rather than an empty string.
void JXCameraUploadManager::saveCurrentAlbumName(const std::optional<std::string>& name) {
  if (name && !name->empty()) {
    defaults().setString(JXCameraUploadAlbumKey, *name);
  } else {
    defaults().removeObject(JXCameraUploadAlbumKey);
  }
  defaults().synchronize();
}

void JXCameraUploadManager::saveCurrentAlbum(const Ref<JXCBaseObject>& album) {
  saveCurrentAlbumName(album ? album->title() : std::nullopt);
}

// ---- Runs

void JXCameraUploadManager::start() {
  // The exchange tests and sets in one step, so of several simultaneous starts one goes on and the
  // others return without touching the run.
  if (active_.exchange(true)) return;
  remaining_ = -1;
  {
    std::lock_guard lock(mutex_);
    ++retryGeneration_;  // a pending retry is this start
    retryAt_.reset();
  }
  // Marks the work queued below as belonging to this start. If start() takes 1 and stop() moves
  // the number to 2 before the block runs, the block sees 1 against 2 and gives up.
  const std::uint64_t run = ++runGeneration_;
  setupNotifications();
  auto self = selfRef<JXCameraUploadManager>();
  runInBackgroundAsync([self, run] {
    {
      // Under the lock stop() moves the generation in: no background time
      // is begun after a stop.
      std::lock_guard lock(self->runMutex_);
      if (run != self->runGeneration_.load()) return;
      self->requestBackgroundTimeSession();
    }
    // Outside runMutex_, so a stop() need not wait for the count. The upload process is started
    // from the count's callback whatever number it brings.
    self->calculateNumberOfPhotosRemaining([self](std::int32_t) { self->startUploadProcess(); });
  });
}

// Ends the run for good, unlike goIdle(): the session is cancelled, the queued list dropped, the
// observers let go and no retry set. The copied and uploaded lists stay.
void JXCameraUploadManager::stop() {
  {
    std::lock_guard lock(runMutex_);
    active_ = false;
    ++runGeneration_;
  }
  remaining_ = -1;
  Ref<platform::URLSession> session;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock and cancelled after it is released, so that code set off by the
    // cancellation can take mutex_.
    session = std::move(session_);
    carriers_.clear();
    // Makes a retry timer already waiting stale; it still fires but finds another number and
    // returns. The delay goes back to its first value too.
    ++retryGeneration_;
    retryAt_.reset();
    nextRetryDelay_ = kFirstRetryDelay;
  }
  if (session) session->invalidateAndCancel();
  clearQueuedPhotosURLs();
  unregisterNotifications();
  endBackgroundTimeSession();
}

// The run is stopped first, so that it does not go on while the record of uploaded names is
// cleared.
void JXCameraUploadManager::resetCameraUploads() {
  if (isActive()) stop();
  clearUploadedPhotoURLs();
}

void JXCameraUploadManager::serverBecameAvailable(const Ref<JXServerConfig>& server) {
  if (!server) return;
  const std::int64_t saved = savedLocationID();
  // Another server's location may carry the same number.
  if (auto serverID = defaults().stringForKey(JXCameraUploadServerIdentifierKey);
      serverID && server->identifier() != serverID)
    return;
  // With no target saved the number is -1, which a section without a location does not match. A
  // second matching section is harmless, as start() returns at once while a run is active. An idle
  // engine starts now instead of waiting for its retry.
  for (auto& section : photoSectionsOf(*server))
    if (firstLocationID(*section) == saved) start();
}

std::optional<double> JXCameraUploadManager::retryDelay() const {
  std::lock_guard lock(mutex_);
  if (!retryAt_) return std::nullopt;
  // Seconds left, never below 0: a retry 30 seconds off gives 20 after 10 seconds, and one that is
  // due but has not yet run gives 0.
  return std::max(0.0, platform::Seconds(*retryAt_ - platform::Clock::monotonicNow()).count());
}

void JXCameraUploadManager::goIdle(std::string_view reason) {
  JXCLOG("Camera upload goes idle: %@", reason);
  // Idle only once the run's background time is over and its retry is set:
  // whoever sees the run inactive sees it settled, and a start that follows
  // keeps the background time it begins.
  endBackgroundTimeSession();
  scheduleRetry();
  active_ = false;
  // Comes last, once the run is already marked inactive.
  answerFetchHandler();
}

// Sets one retry and makes any earlier one stale by moving the generation on.
void JXCameraUploadManager::scheduleRetry() {
  std::uint64_t generation;
  double delay;
  {
    std::lock_guard lock(mutex_);
    generation = ++retryGeneration_;
    delay = nextRetryDelay_;
    // Doubles the delay for the next time, not this one: successive retries wait 1, 2, 4 times the
    // first delay, up to kLongestRetryDelay. Only stop() resets it in the code here, so a start()
    // after going idle keeps the longer wait.
    nextRetryDelay_ = std::min(kLongestRetryDelay, nextRetryDelay_ * 2);
    retryAt_ = platform::Clock::monotonicNow() +
               std::chrono::duration_cast<platform::TimePoint::duration>(platform::Seconds(delay));
  }
  // Weak, so a waiting timer does not keep the engine alive.
  WeakRef<JXCameraUploadManager> weak = weakSelf<JXCameraUploadManager>();
  platform::DispatchQueue::global(platform::QueuePriority::background)
      .after(platform::Seconds(delay), [weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
          std::lock_guard lock(self->mutex_);
          // A start, a stop or a newer retry has moved the number since; this timer no longer
          // counts.
          if (generation != self->retryGeneration_) return;
          self->retryAt_.reset();
        }
        JXCLOG("Camera upload tries again");
        // Called after the lock's block has closed, because start() takes mutex_ itself.
        self->start();
      });
}

// Can run again without a stop between, since goIdle() leaves the observers in place; the new
// tokens then replace the old ones instead of adding to them.
void JXCameraUploadManager::setupNotifications() {
  auto& center = platform::NotificationCenter::defaultCenter();
  WeakRef<JXCameraUploadManager> weak = weakSelf<JXCameraUploadManager>();
  std::vector<platform::ObserverToken> tokens;
  tokens.push_back(center.addObserver(JXCameraUploadHandleBackgroundSessionEvents,
                                      [weak](const platform::Notification& notification) {
                                        if (auto self = weak.lock()) self->handleBackgroundSession(notification);
                                      }));
  tokens.push_back(center.addObserver(UIApplicationDidEnterBackgroundNotification,
                                      [weak](const platform::Notification&) {
                                        if (auto self = weak.lock()) self->applicationDidEnterBackground();
                                      }));
  // Declared before the lock, so it is destroyed after it: the old tokens are let go with mutex_
  // already released. unregisterNotifications() relies on the same order.
  std::vector<platform::ObserverToken> old;
  std::lock_guard lock(mutex_);
  old.swap(observers_);
  observers_ = std::move(tokens);
}

void JXCameraUploadManager::unregisterNotifications() {
  std::vector<platform::ObserverToken> old;
  std::lock_guard lock(mutex_);
  old.swap(observers_);
}
