// Resolution of a base object and its remote play parameters.
#include "model/JXCBaseObject.h"

#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCURLReference.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCModelServices.h"
#include "model/JXCOnlineServers.h"
#include "platform/UserDefaults.h"
#include "servers/JXCServer.h"
#include "servers/ZelkConnection.h"

namespace {

constexpr std::string_view kCheckFilesQuery = "checkFiles=1&includeExtras=1";

bool isDeviceServer(const Ref<JXCServer>& server) { return JXCModelServices::isDeviceServer(server); }

// Newer media servers check a library item's files and add its extras when
// asked; older ones and secondary servers (devices) do not know the query.
bool asksToCheckFiles(const Ref<JXCServer>& server, const JXCBaseObject& item) {
  // The identifier comes with the container's fallback, so a listed item without one of its own
  // can still pass as a library item.
  if (!server || !server->checksFilesOfLibraryItems()) return false;
  return item.identifier() == JXCLibraryPluginIdentifier && item.isMedia();
}

}  // namespace

// --- Resolution ----------------------------------------------------------------------

void JXCBaseObject::resolve() {
  // A second caller waits here for the running resolution. If that succeeded, it finds resolved()
  // true below and returns without another request; if it failed, it tries again itself.
  std::lock_guard resolution(resolutionLock_);
  if (!extendedDetails() || resolved()) return;

  Ref<JXCServer> s = server();
  bool local = isDeviceServer(s);
  // A media object also counts as local when the first of its media items sits on the device
  // server, even if its own server is another one. Later items are not looked at.
  if (!local && isMedia()) {
    if (auto media = dynamic_cast<JXCMediaObject*>(this)) {
      JXCMediaObject::Items items = media->items();
      local = !items.empty() && isDeviceServer(items.front()->server());
    }
  }

  // Items of the lookup node are played from a real media server.
  Ref<JXCServer> node = JXCOnlineServers::currentLookupNode();
  std::optional<std::string> nodeBase = node ? node->urlString() : std::nullopt;
  MFString k = key();
  if (k && nodeBase && !nodeBase->empty() && k->starts_with(*nodeBase)) {
    Ref<JXCServer> best = JXCModelServices::current()->bestServer();
    s = best ? best : node;
    setServer(s);
    JXCLOG("Reassigned server to %@", s);
    setKey(k->substr(nodeBase->size()));
  }

  bool reachable = s && s->reachable();
  MFString itemPath = path();
  Ref<JXCContainer> list = container();
  Ref<JXCContainer> parent = list ? list->parent() : nullptr;
  Ref<JXCContainer> loaded;
  // Only a reachable server other than this device's own gets a request. Without a path neither
  // branch makes a container, and the resolution ends as failed.
  if (reachable && !local) {
    if (itemPath) {
      std::string requestPath = *itemPath;
      bool checkFiles = asksToCheckFiles(s, *this);
      if (checkFiles) requestPath = JXCStringAdditions::stringByAppendingQueryString(requestPath, kCheckFilesQuery);
      loaded = JXCModelServices::current()->containerForServer(s, requestPath, parent);
      if (checkFiles) setFilesChecked(true);
    }
    // Published before load() blocks, so that cancelResolution on another thread can find the
    // container and stop it.
    setResolutionContainer(loaded);
    if (loaded) loaded->load();
  } else if (s && itemPath) {
    // No live answer to wait for: the offline copy, as stored.
    loaded = JXCModelServices::current()->syncedContainerForServer(s, *itemPath, parent);
  }

  Ref<JXCBaseObject> answer;
  // An answer from a live request counts only when the container reports loaded(), so children
  // alone are not enough there. The offline copy is taken without that test. Only the first child
  // is used, and one that is not a base object leaves `answer` null.
  if (loaded && loaded->childCount() > 0 && (loaded->loaded() || !reachable || local)) {
    JXCContainer::Children children = loaded->children();
    if (!children.empty()) answer = std::dynamic_pointer_cast<JXCBaseObject>(children.front());
  }
  if (answer) {
    resolutionSucceededWithObject(answer);
    // The copying step does not touch the server, so overrides of resolutionSucceededWithObject
    // still see the previous one.
    setServer(answer->server());
  } else {
    // Stored before resolutionFailed() so that overrides can read it. Without a container this
    // clears the error of an earlier attempt.
    setResolveError(loaded ? loaded->error() : nullptr);
    resolutionFailed();
  }
  setResolutionContainer(nullptr);
}

// Values are read through the accessors of `object`, so those it takes from its container, such as
// identifier or parentTitle, become this item's own attributes. A value absent from the answer
// replaces the old one too. Attributes not listed, such as thumb, art and ratingKey, keep what the
// list gave.
void JXCBaseObject::resolutionSucceededWithObject(const Ref<JXCBaseObject>& object) {
  if (!object) return;
  const JXCBaseObject& r = *object;
  setKey(r.key());
  setIndex(r.index());
  setTitle(r.title());
  // Only an item that sorts under a title of its own takes the new one.
  if (JXCBaseObjectModel::titleSort()) setSortTitle(r.titleSort());
  setTagline(r.tagline());
  setSummary(r.summary());
  setRating(r.rating());
  setUserRating(r.userRating());
  setStudio(r.studio());
  setContentRating(r.contentRating());
  setYear(r.year());
  setOriginallyAvailableAt(r.originallyAvailableAt());
  setParentKey(r.parentKey());
  setParentTitle(r.parentTitle());
  setParentThumb(r.parentThumb());
  setParentIndex(r.parentIndex());
  setGrandparentKey(r.grandparentKey());
  setGrandparentTitle(r.grandparentTitle());
  setGrandparentThumb(r.grandparentThumb());
  setGenres(r.genres());
  setWriters(r.writers());
  setDirectors(r.directors());
  setType(r.type());
  setDuration(r.duration());
  setSourceTitle(r.sourceTitle());
  setAddedAt(r.addedAt());
  setUpdatedAt(r.updatedAt());
  setDeletedAt(r.deletedAt());
  setShareableURL(r.url());
  setLinked(r.linked());
  setLibrarySectionID(r.librarySectionID());
  setIdentifier(r.identifier());
  // Set after the copying: a thread that sees resolved() true also sees the fields written above.
  setResolved(true);
}

// With `resolved` cleared, the next resolve() makes a new attempt.
void JXCBaseObject::resolutionFailed() {
  JXCLOG("Resolution of %@ on %@ failed.", path(), server());
  setResolved(false);
  setFilesChecked(false);
}

void JXCBaseObject::cancelResolution() {
  // The local reference keeps the container alive even if resolve() clears the field meanwhile.
  // Taking resolutionLock_ here would wait for the very load that is to be stopped.
  if (Ref<JXCContainer> running = resolutionContainer()) running->cancel();
}

Ref<JXCErrorResponse> JXCBaseObject::resolveError() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return resolveError_;
}

void JXCBaseObject::setResolveError(Ref<JXCErrorResponse> error) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  resolveError_.swap(error);
}

Ref<JXCContainer> JXCBaseObject::resolutionContainer() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return resolutionContainer_;
}

void JXCBaseObject::setResolutionContainer(Ref<JXCContainer> container) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  resolutionContainer_.swap(container);
}

// --- Remote play parameters -------------------------------------------------------------

std::optional<platform::Dictionary> JXCBaseObject::remotePlayParameters() {
  MFString k = key();
  if (!k || !isMedia()) return std::nullopt;
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(selfRef<JXCBaseObject>());
  if (!media) return std::nullopt;

  Ref<JXCServer> own = server();
  Ref<JXCServer> chosen;
  MFString playKey, containerKey;
  bool usedSyncedCopy = false;
  Ref<JXCModelServices> services = JXCModelServices::current();
  const Ref<JXCServer> node = JXCOnlineServers::currentLookupNode();
  if (own && platform::UserDefaults::standard().boolForKey(JXPreferSyncedContent) && !isDeviceServer(own) &&
      services->shareSyncedContent() && JXCConnectivity::current()->mobileServerEnabled()) {
    if (Ref<JXCMediaObject> synced = services->syncedObjectForMedia(media)) {
      // The synced copy takes over this item's position; the "offset" entry below is still read
      // from `media`.
      synced->setViewOffset(media->viewOffset());
      chosen = services->deviceServer();
      playKey = synced->key();
      // Without a container path "containerKey" stays out here; the direct case below falls back
      // to the key instead.
      if (MFString list = containerPath()) containerKey = services->syncPathForServer(own, *list);
      usedSyncedCopy = true;
    }
  }
  if (!usedSyncedCopy) {
    if (JXCOnlineServers::isAccountService(own) || (own && own == node)) {
      chosen = node;
      // The key is a full URL there; the node is given its path and query.
      if (std::optional<JXCURLReference> url = JXCURLReference::parse(*k)) {
        playKey = url->pathAndQuery();
        containerKey = playKey;
      }
    } else {
      chosen = own;
      playKey = k;
      containerKey = containerPath();
      // An item without a list path is named as its own container.
      if (!containerKey) containerKey = k;
    }
  }

  platform::Dictionary parameters;
  if (containerKey) parameters.emplace("containerKey", *containerKey);
  if (playKey) parameters.emplace("key", *playKey);
  // An offset of zero or less is left out, so the entry appears only for a started item.
  if (std::int32_t offset = media->viewOffset(); offset > 0)
    parameters.emplace("offset", static_cast<std::int64_t>(offset));
  if (chosen) {
    // Without a current connection, address, port and protocol are all left out, but the machine
    // identifier is still added.
    if (std::optional<platform::Dictionary> connection = chosen->currentConnection()) {
      if (auto host = ZelkConnection::connectionHost(*connection)) parameters.emplace("address", *host);
      if (auto port = connection->find(std::string(JXCConnectionPortKey)); port != connection->end())
        parameters.emplace("port", port->second);
      parameters.emplace("protocol", ZelkConnection::connectionScheme(*connection));
    }
    // The lookup node goes by the fixed name "node", not by its own identifier.
    if (node && chosen == node) {
      parameters.emplace("machineIdentifier", std::string("node"));
    } else if (auto identifier = chosen->identifier()) {
      parameters.emplace("machineIdentifier", *identifier);
    }
  }
  return parameters;
}
