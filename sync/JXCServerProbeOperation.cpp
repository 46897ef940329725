/*
 * Walks the containers of one media server by letting each download queue the next ones. The probe
 * queues the first paths and waits. Each download then loads one container, queues the directories
 * and changed media it names, and stores the reply. Parts, resources and local file locations go
 * into collections handed in by the creator and shared between threads. The set of claimed paths
 * belongs to the probe and ends the walk when no new path turns up. A list is compared with its
 * stored copy before the new reply overwrites that copy, so the write comes last.
 */
#include "sync/JXCServerProbeOperation.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCDataLoader.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXFileManagerAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "servers/JXCServer.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"

namespace {

bool extraLogging() { return JXCDataLoader::extraLogging(); }

// Servers of 0.9.7.12 and later list the media of each sync item under
// "/sync/items/<id>".
bool isModernServer(const Ref<JXCServer>& server) {
  auto config = std::dynamic_pointer_cast<JXServerConfig>(server);
  return config && config->hasMinimumVersionMajor(0, 9, 7, 12);
}

// Not the plain opposite of isModernServer: a null server, or one that is no JXServerConfig, gives
// null from the cast and is neither modern nor older.
bool isOlderMediaServer(const Ref<JXCServer>& server) {
  auto config = std::dynamic_pointer_cast<JXServerConfig>(server);
  return config && !config->hasMinimumVersionMajor(0, 9, 7, 12);
}

std::string serverIdentifier(const Ref<JXCServer>& server) {
  return server ? server->identifier().value_or("") : std::string();
}

}  // namespace

// ---- Path lists

void JXCSyncPathList::add(std::string path) {
  std::lock_guard guard(lock_);
  // The copy goes into the index before the text is moved into the list; the other way round the
  // index would receive a moved-from string.
  index_.insert(path);
  paths_.push_back(std::move(path));
}

bool JXCSyncPathList::addIfMissing(const std::string& path) {
  // Look-up and insertion share one lock, so when two downloads offer the same path at once just
  // one of them gets true. syncContainerWithPath relies on this to queue a path a single time.
  std::lock_guard guard(lock_);
  if (index_.contains(path)) return false;
  index_.insert(path);
  paths_.push_back(path);
  return true;
}

bool JXCSyncPathList::contains(const std::string& path) const {
  std::lock_guard guard(lock_);
  return index_.contains(path);
}

// Hands out a snapshot taken under the lock, so the caller can go through it while downloads keep
// adding.
std::vector<std::string> JXCSyncPathList::copy() const {
  std::lock_guard guard(lock_);
  return paths_;
}

size_t JXCSyncPathList::size() const {
  std::lock_guard guard(lock_);
  return paths_.size();
}

// ---- Probe

JXCServerProbeOperation::JXCServerProbeOperation(Ref<JXCServer> server,
                                                 std::shared_ptr<JXCSyncPartDictionary> partDictionary,
                                                 std::shared_ptr<JXCSyncPathList> resourceArray,
                                                 std::shared_ptr<JXCSyncPathList> localPathArray,
                                                 std::shared_ptr<JXCSyncServerList> serverArray)
    : server_(std::move(server)),
      queue_(platform::OperationQueue::create("JXCServerProbeOperation")),
      syncedPaths_(std::make_shared<JXCSyncPathList>()),
      partDictionary_(std::move(partDictionary)),
      resourceArray_(std::move(resourceArray)),
      localPathArray_(std::move(localPathArray)),
      serverArray_(std::move(serverArray)) {
  queue_->setMaxConcurrentOperationCount(2);
}

JXCServerProbeOperation::~JXCServerProbeOperation() = default;

void JXCServerProbeOperation::cancel() {
  // The probe is marked as cancelled before its queue is, so a download that is still running
  // finds syncContainerWithPath turning its new paths away.
  JXCSyncOperation::cancel();
  queue_->cancelAllOperations();
}

void JXCServerProbeOperation::main() {
  if (!server_) return;
  server_->resetReachability();
  // The block captures its own reference to the server and not the probe, because it may run on
  // the main queue after the probe has gone.
  Ref<JXCServer> server = server_;
  runOnMainQueueAsync(
      [server] { platform::NotificationCenter::defaultCenter().post(JXCSyncWillProbeServerNotification, server); });
  if (!JXCSyncManager::serverIsReachable(server_)) {
    JXCLOG("Server %@ is unreachable - not probing", serverIdentifier(server_));
    if (serverArray_) {
      // Other holders of the list may use it at the same time, hence its lock. The return below
      // leaves the run with no parts, resources or local paths from this probe.
      std::lock_guard lock(serverArray_->lock);
      std::erase(serverArray_->servers, server_);
    }
    return;
  }
  JXCLOG("Probing server %@", serverIdentifier(server_));
  if (isModernServer(server_)) {
    JXCLOG("Server %@ is modern - using new item list", serverIdentifier(server_));
    // One container is queued for each sync item, so an item with id 42 gives "/sync/items/42".
    // The device's own container further down is queued for modern and older servers alike.
    for (const Ref<JXCSyncItem>& item : JXCSyncManager::sharedManager()->syncItemsForServer(server_))
      syncContainerWithPath(platform::format("/sync/items/%ld", static_cast<long>(item->id())));
  }
  syncContainerWithPath("/sync/" + UIDevice::currentDevice()->identifier());
  // Running downloads add theirs before they end, so the queue empties only
  // once the whole walk is done.
  queue_->waitUntilAllOperationsAreFinished();
}

void JXCServerProbeOperation::syncContainerWithPath(const std::string& path) {
  if (isOperationCancelled()) return;
  // The path is claimed when it is queued, not when its download ends, so two lists naming the
  // same child cause one download. A claim is not given back, even if the load fails.
  if (!syncedPaths_->addIfMissing(path)) return;
  auto container = makeRef<JXCContainer>(server_, path);
  auto download = makeRef<JXCDirectoryDownloadOperation>(container, selfRef<JXCServerProbeOperation>());
  // The download passes this token to cancelSyncInBackground when its load fails, so it has to be
  // set before the operation is queued and can start.
  download->setRunToken(runToken());
  queue_->addOperation(download);
}

void JXCServerProbeOperation::writeXMLDataForPath(const std::shared_ptr<const platform::Bytes>& data,
                                                  const std::string& path) {
  Ref<JXCSyncManager> manager = JXCSyncManager::sharedManager();
  if (extraLogging())
    JXCLOG("Received XML data of length %d for path %@ on server %@", data ? static_cast<int>(data->size()) : 0, path,
           serverIdentifier(server_));
  // Two forms of the location are used: the optional folder decides whether anything is written to
  // disk, while the textual path is what gets recorded at the end. With no folder, no data or a
  // failed write, the location is still recorded.
  const std::string textual = manager->localStoragePathForServer(server_, path);
  std::optional<std::string> folder = manager->containedStoragePathForServer(server_, path);
  if (folder) {
    if (!platform::FileManager::createDirectory(*folder, true)) JXCLOG("Unable to create directory at path %@", *folder);
    if (data) {
      const std::string file = *folder + "/index.xml.gz";
      // The attribute is set on an existing file, so it follows a successful write.
      if (JXCDataAdditions::writeCompressedToFile(*data, file, true))
        JXFileManagerAdditions::addSkipBackupAttributeToItemAtPath(file);
    }
  }
  localPathArray_->add(textual + "/index.xml.gz");
}

void JXCServerProbeOperation::addPart(const Ref<JXCMediaPart>& part) {
  if (!part) return;
  // The lock is held to the end, which makes the duplicate check and the insertion one step. The
  // local path list takes its own lock inside it, so code holding that list's lock must not call
  // this method.
  std::lock_guard lock(partDictionary_->lock);
  const std::int64_t itemID = part->syncItemId();
  auto list = partDictionary_->parts.find(itemID);
  // A part is queued for download just when its sync item already has a list here. With a list for
  // item 7 alone, a part of item 9 adds nothing to the parts, yet its media object and local path
  // are still recorded. An equal part already in the list ends the call before anything is added.
  if (list != partDictionary_->parts.end()) {
    for (const Ref<JXCMediaPart>& known : list->second)
      if (known->isEqual(part.get())) return;
  }
  if (extraLogging()) JXCLOG("Adding part with key: %@", part->key().value_or(""));
  if (list != partDictionary_->parts.end()) list->second.push_back(part);
  if (Ref<JXCMediaObject> media = part->object()) partDictionary_->objects.push_back(media);
  localPathArray_->add(JXCSyncManager::sharedManager()->localPartPathForServer(part->server(), part->key().value_or("")));
}

void JXCServerProbeOperation::addResourceWithPath(const MFString& path) {
  if (!path) return;
  // The server path is listed once, as several items may share one picture, while the local path
  // is appended on each call. A repeated entry there does no harm to a look-up.
  if (resourceArray_->addIfMissing(*path) && extraLogging()) JXCLOG("Adding resource with path: %@", *path);
  localPathArray_->add(JXCSyncManager::sharedManager()->localStoragePathForServer(server_, *path));
}

// ---- Directory download

JXCDirectoryDownloadOperation::JXCDirectoryDownloadOperation(Ref<JXCContainer> container,
                                                             const Ref<JXCServerProbeOperation>& probe)
    : container_(std::move(container)), probe_(probe) {}

JXCDirectoryDownloadOperation::~JXCDirectoryDownloadOperation() = default;

void JXCDirectoryDownloadOperation::cancel() {
  JXCSyncOperation::cancel();
  container_->cancel();
}

// Gives back a container in each case, never null: if the probe has gone, the path has no folder
// or no data can be read, it is a fresh one. Callers can therefore ask for its children without a
// check.
Ref<JXCContainer> JXCDirectoryDownloadOperation::loadStoredContainer(const std::string& path) const {
  auto stored = makeRef<JXCContainer>();
  Ref<JXCServerProbeOperation> probe = probe_.lock();
  if (!probe) return stored;
  std::optional<std::string> folder = JXCSyncManager::sharedManager()->containedStoragePathForServer(probe->server(), path);
  if (!folder) return stored;
  std::optional<platform::Bytes> data = JXCDataAdditions::dataWithContentsOfCompressedFile(*folder + "/index.xml.gz");
  if (data) stored->loadXMLData(*data);
  return stored;
}

void JXCDirectoryDownloadOperation::keepStoredCopy(const std::string& path, std::set<std::string>& visited) const {
  Ref<JXCServerProbeOperation> probe = probe_.lock();
  // The set stops the recursion when stored lists name each other: with A naming B and B naming A,
  // the second visit to A ends here.
  if (!probe || !visited.insert(path).second) return;
  Ref<JXCSyncManager> manager = JXCSyncManager::sharedManager();
  const Ref<JXCServer>& server = probe->server();
  // Its own index (written nothing, kept).
  probe->writeXMLDataForPath(nullptr, path);
  Ref<JXCContainer> stored = loadStoredContainer(path);
  // Adds to the local paths alone. Going through addResourceWithPath would also put the resource
  // on the list of server resources, though this pass is just meant to keep files that are already
  // stored.
  auto keepResource = [&](const MFString& resource) {
    if (resource) probe->localPathArray()->add(manager->localStoragePathForServer(server, *resource));
  };
  keepResource(stored->art());
  keepResource(stored->theme());
  for (const Ref<JXCObject>& child : stored->children()) {
    auto object = std::dynamic_pointer_cast<JXCBaseObject>(child);
    if (!object) continue;
    if (object->isDirectory()) {
      if (MFString childPath = object->path()) keepStoredCopy(*childPath, visited);
    } else if (object->isMedia()) {
      const std::string key = object->key().value_or("");
      // A media item has a stored copy under its own path, so it is visited like a list. Its parts
      // are then recorded directly as local paths, without addPart, which could add them to the
      // parts to download.
      keepStoredCopy(object->path().value_or(key), visited);
      if (auto media = std::dynamic_pointer_cast<JXCMediaObject>(object))
        for (const Ref<JXCMediaItem>& item : media->items())
          for (const Ref<JXCMediaPart>& part : item->parts())
            if (MFString partKey = part->key())
              probe->localPathArray()->add(manager->localPartPathForServer(server, *partKey));
    }
    keepResource(object->art());
    keepResource(object->thumb());
  }
}

void JXCDirectoryDownloadOperation::resolveFromStoredCopy(const Ref<JXCBaseObject>& child,
                                                          const std::string& ownPath) const {
  // As resolve() does for an item whose server cannot be asked: the stored
  // copy of the item's own path answers (a list may give an item without
  // its versions). Never over the network.
  if (!child->extendedDetails() || child->resolved()) return;
  // The first child of the stored copy counts as the answer. If there is none, or it is of another
  // type, the child stays unresolved and the caller compares what the list itself gave.
  JXCContainer::Children answers = loadStoredContainer(ownPath)->children();
  auto answer = answers.empty() ? nullptr : std::dynamic_pointer_cast<JXCBaseObject>(answers.front());
  if (answer) child->resolutionSucceededWithObject(answer);
}

void JXCDirectoryDownloadOperation::main() {
  if (isOperationCancelled()) return;
  Ref<JXCServerProbeOperation> probe = probe_.lock();
  if (!probe) return;
  Ref<JXCSyncManager> manager = JXCSyncManager::sharedManager();
  const Ref<JXCServer>& server = probe->server();
  const std::string path = container_->path().value_or("");
  if (extraLogging()) JXCLOG("Syncing %@ on server %@", path, serverIdentifier(server));

  std::shared_ptr<const platform::Bytes> body = container_->load();
  // Loading has three outcomes. Not loaded cancels the whole sync, unless this operation was
  // itself cancelled, which is no failure of the server. Loaded without a body keeps the stored
  // copy. Loaded with a body is worked through below.
  if (!container_->loaded()) {
    if (!isOperationCancelled()) {
      JXCLOG("Container with path %@ on server %@ failed to load (%d) - aborting sync.", path, serverIdentifier(server),
             container_->status());
      manager->cancelSyncInBackground(true, true, JXCSyncResultFailed, runToken());
    }
    return;
  }
  // A 200 whose reply does not parse (cut short, not XML, an odd byte in a
  // name) lists nothing: taken as an empty list, it would drop the media it
  // no longer shows and their files. Only this list fails: what is stored
  // for it stays, and the run goes on with the others.
  if (!body) {
    if (isOperationCancelled()) return;
    JXCLOG("Container with path %@ on server %@ could not be read - keeping what is stored for it.", path,
           serverIdentifier(server));
    constexpr std::string_view kItemLists = "/sync/items/";
    if (path.starts_with(kItemLists)) {
      std::int64_t itemID = 0;
      const std::string_view digits = std::string_view(path).substr(kItemLists.size());
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), itemID);
      // The rest of the path must be a number to its last character: "/sync/items/42" marks item
      // 42, while "/sync/items/42/x" stops at the slash and marks nothing. An empty rest is a
      // parse error and marks nothing either.
      if (error == std::errc() && end == digits.data() + digits.size()) {
        std::lock_guard lock(probe->partDictionary()->lock);
        probe->partDictionary()->unreadable.insert(itemID);
      }
    }
    std::set<std::string> visited;
    keepStoredCopy(path, visited);
    return;
  }
  probe->addResourceWithPath(container_->art());
  probe->addResourceWithPath(container_->theme());

  // On a modern server media is examined just in the item lists; in its other containers a media
  // child contributes its art and thumb and no parts. On an older server media is examined in each
  // container.
  const bool examineMedia = path.starts_with("/sync/items") || isOlderMediaServer(server);
  Ref<JXCContainer> stored;  // read once, when a media child first needs it
  for (const Ref<JXCObject>& child : container_->children()) {
    auto object = std::dynamic_pointer_cast<JXCBaseObject>(child);
    if (!object) continue;
    if (object->isDirectory()) {
      // A directory leads both down to its own path and up to its parent. The claimed paths keep
      // this from going round in circles.
      if (MFString childPath = object->path()) probe->syncContainerWithPath(*childPath);
      if (MFString parentKey = object->parentKey()) probe->syncContainerWithPath(*parentKey);
    } else if (object->isMedia() && examineMedia) {
      auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
      const std::string key = object->key().value_or("");
      const std::string childPath = object->path().value_or(key);
      if (!probe->syncedPaths()->contains(key)) {
        std::optional<std::string> childFolder = manager->containedStoragePathForServer(server, childPath);
        const std::string childIndex = childFolder ? *childFolder + "/index.xml.gz" : std::string();
        // Starts true when the item's own index is on disk, and each later step can only turn it
        // false. To stay true the item needs a stored child with the same key, equal update dates,
        // a stored first part, and a new first part with the same key and the same complete state.
        // Any doubt leads to a new download.
        bool unchanged = childFolder && platform::FileManager::fileExists(childIndex);
        Ref<JXCMediaPart> storedPart;
        if (unchanged) {
          // This is still the list of the previous run, because the new reply is written at the
          // very end of main().
          if (!stored) stored = loadStoredContainer(path);
          const std::int32_t index = stored->indexOfObjectWithKey(key);
          JXCContainer::Children storedChildren = stored->children();
          Ref<JXCBaseObject> storedChild;
          // A key that the stored list lacks must not be used as a position, so an index outside
          // the children leaves storedChild null and the item counts as changed.
          if (index >= 0 && static_cast<size_t>(index) < storedChildren.size())
            storedChild = std::dynamic_pointer_cast<JXCBaseObject>(storedChildren[static_cast<size_t>(index)]);
          unchanged = storedChild != nullptr;
          if (unchanged) {
            // Has to come before the date and the first part are read, since both may be filled in
            // by the item's own stored copy.
            resolveFromStoredCopy(storedChild, childPath);
            MFDate before = storedChild->updatedAt(), now = object->updatedAt();
            // A date missing on either side counts as a change, so an item without dates is
            // downloaded again.
            unchanged = before && now && *before == *now;
          }
          if (unchanged) {
            auto storedMedia = std::dynamic_pointer_cast<JXCMediaObject>(storedChild);
            storedPart = storedMedia ? storedMedia->firstPart() : nullptr;
            unchanged = storedPart != nullptr;
          }
          if (unchanged) {
            Ref<JXCMediaPart> newPart = media ? media->firstPart() : nullptr;
            JXCTranscodeState state = newPart ? newPart->transcodeState() : JXCTranscodeState::none;
            // Without a new part the state is none, which is not among the three complete states,
            // so the chain ends before newPart is dereferenced. Keep the key comparison last. A
            // part that went from none to directPlayComplete also fails here, on the first test.
            unchanged = storedPart->transcodeState() == state &&
                        (state == JXCTranscodeState::directPlayComplete ||
                         state == JXCTranscodeState::transcodedComplete ||
                         state == JXCTranscodeState::downloadedComplete) &&
                        newPart->key() == storedPart->key();
          }
        }
        if (!unchanged) {
          probe->syncContainerWithPath(childPath);
        } else if (!probe->localPathArray()->contains(childIndex)) {
          if (extraLogging()) JXCLOG("Not syncing %@ - unchanged.", childPath);
          // The claim keeps another list from queueing the item in this run. Its index must be
          // recorded by hand, because no download will call writeXMLDataForPath for it.
          probe->syncedPaths()->addIfMissing(childPath);
          probe->localPathArray()->add(childIndex);
        }
      }
      if (media) {
        // Parts are taken from the new list for unchanged items too, since the run still needs to
        // know them and keep their files.
        for (const Ref<JXCMediaItem>& item : media->items())
          for (const Ref<JXCMediaPart>& part : item->parts()) probe->addPart(part);
      }
    }
    probe->addResourceWithPath(object->art());
    probe->addResourceWithPath(object->thumb());
  }
  // Overwrites the copy that loadStoredContainer read above. Moved before the loop, it would make
  // the list be compared with itself, and changes would go unnoticed.
  probe->writeXMLDataForPath(body, path);
}
