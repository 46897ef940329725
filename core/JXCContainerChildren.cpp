#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCImage.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCNextPageObject.h"
#include "model/JXCRootObject.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "servers/JXCServer.h"
#include "servers/JXServerConfig.h"

namespace {

std::string lowercased(std::string_view s) { return platform::text::lower(s); }

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The last component of a path, trailing slashes ignored ("/a/b/" gives "b").
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Leading blanks, a sign, digits; 0 when there are none.
long long integerValue(std::string_view text) {
  std::string copy(text);
  errno = 0;
  return std::strtoll(copy.c_str(), nullptr, 10);
}

// A list whose items are folders of the library plug-in's folder view.
bool isFolderPath(const MFString& path) {
  return path && (endsWith(*path, "/folder") || path->find("/folder?") != std::string::npos);
}

}  // namespace

bool JXCContainer::hasMessage() const { return header().has_value() && message().has_value(); }

Ref<JXCImage> JXCContainer::thumbImage() const {
  // A list with a thumbnail path of its own shows that, not a borrowed image.
  if (thumb()) return nullptr;
  Ref<JXCContainer> p;
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    if (thumbImage_) return thumbImage_;
    p = parent_;
  }
  return p ? p->thumbImage() : nullptr;
}

void JXCContainer::setThumbImage(Ref<JXCImage> image) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  thumbImage_.swap(image);
}

bool JXCContainer::hasThumbs() {
  if (thumbsChecked()) return hasThumbs_.load(std::memory_order_acquire);

  const bool libraryList = identifier() == JXCLibraryPluginIdentifier;
  const Children list = children();
  bool result = false;

  if (!list.empty()) {
    if (auto first = std::dynamic_pointer_cast<JXCBaseObject>(list.front())) {
      const bool showsArtwork = (first->isDirectory() && first->type() != JXCObjectType::directory) ||
                                first->mediaType() == JXCPlayQueueMediaType::video ||
                                std::dynamic_pointer_cast<JXCChannelObject>(first) != nullptr;
      if (showsArtwork && first->thumb()) result = true;
    }
  }

  if (!result && (list.size() >= 2 || libraryList)) {
    const bool folderList = libraryList && isFolderPath(path());
    std::optional<std::string> firstThumb;
    for (const auto& child : list) {
      auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
      if (!item) continue;
      if (auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(item);
          directory && (directory->search() || directory->settings()))
        continue;
      if (!item->hasObjectThumb()) continue;
      if (folderList) {
        result = true;
        break;
      }
      std::string thumbPath = lowercased(item->thumb().value_or(std::string()));
      if (!firstThumb) {
        firstThumb = std::move(thumbPath);
      } else if (thumbPath != *firstThumb) {
        result = true;
        break;
      }
    }
  }

  hasThumbs_.store(result, std::memory_order_release);
  setThumbsChecked(true);
  return result;
}

void JXCContainer::releaseImages() {
  // Up the chain of lists this one was opened from; a chain that loops back
  // stops at the first list seen twice.
  std::set<const JXCContainer*> seen;
  Ref<JXCContainer> list;  // keeps `current` alive
  const JXCContainer* current = this;
  while (current && seen.insert(current).second) {
    for (const auto& child : current->children())
      if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(child)) item->setThumbImage(nullptr);
    Ref<JXCDirectoryObject> from = current->source();
    list = from ? from->container() : nullptr;
    current = list.get();
  }
}

void JXCContainer::releaseImagesForChildrenInRange(std::size_t location, std::size_t length) {
  const Children list = children();
  if (location >= list.size()) return;
  const std::size_t end = location + std::min(length, list.size() - location);
  for (std::size_t i = location; i < end; ++i)
    if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(list[i])) item->setThumbImage(nullptr);
}

std::optional<std::string> JXCContainer::artURL() const {
  Ref<JXCDirectoryObject> from = source();
  return from ? from->URLForRelativePath(art()) : std::nullopt;
}

MFString JXCContainer::friendlyName() const {
  std::vector<std::string> names = titles();
  if (names.empty()) return platform::localizedString("Unknown");
  if (names.size() >= 2) {
    if (Ref<JXCRootObject> r = root()) {
      if (MFString rootTitle = r->title())
        names.erase(std::remove(names.begin(), names.end(), *rootTitle), names.end());
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) joined += " - ";
    joined += names[i];
  }
  return joined;
}

JXCSyncSupportResult JXCContainer::supportsSync() const {
  Ref<JXCRootObject> r = root();
  if (auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(r); section && !section->uuid())
    return JXCSyncSupportResult::noLibraryUUID;
  if (!allowSync()) return JXCSyncSupportResult::notAllowed;
  Ref<JXCServer> s = server();
  if (!s) return JXCSyncSupportResult::unknownError;
  if (auto config = std::dynamic_pointer_cast<JXServerConfig>(s)) {
    if (MFString uuid = librarySectionUUID()) return config->supportsSyncForLibrarySectionWithUUID(uuid);
    // Channel lists carry no section; the server alone decides for them.
    if (!std::dynamic_pointer_cast<JXCChannelObject>(r)) return JXCSyncSupportResult::notAllowed;
  }
  return s->supportsSync();
}

void JXCContainer::linkObjectsToRoot() {
  auto config = std::dynamic_pointer_cast<JXServerConfig>(server());
  if (!config) return;
  JXServerConfig::ObjectList sections = config->librarySections();
  if (!sections) return;
  for (const auto& child : children()) {
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    if (!item) continue;
    const std::int32_t sectionID = item->librarySectionID();
    if (sectionID <= 0) continue;
    for (const auto& entry : *sections) {
      auto section = std::dynamic_pointer_cast<JXCRootObject>(entry);
      if (!section) continue;
      MFString sectionKey = section->key();
      if (sectionKey && integerValue(lastPathComponent(*sectionKey)) == sectionID) {
        item->setRoot(section);
        break;
      }
    }
  }
}

bool JXCContainer::loadMoreObjects() {
  Ref<JXCNextPageObject> entry = nextPageObject();
  if (!entry) return false;
  std::lock_guard<std::recursive_mutex> lock(entry->pageLock());
  // A caller that waited here while another one loaded this page finds the
  // list past it: appending it again would list the page twice.
  if (nextPageObject() != entry || loadingMoreObjects()) return false;
  MFString pagePath = entry->path();
  Ref<JXCContainer> page;
  if (pagePath) page = JXContentManager::sharedManager()->containerForServer(server(), *pagePath, container());
  return appendObjectsFromContainer(page);
}

bool JXCContainer::appendObjectsFromContainer(const Ref<JXCContainer>& page) {
  if (loadingMoreObjects()) return false;
  Ref<JXCNextPageObject> entry = nextPageObject();
  std::unique_lock<std::recursive_mutex> lock;
  if (entry) lock = std::unique_lock<std::recursive_mutex>(entry->pageLock());
  // Another caller appended while this one waited: its entry is gone.
  if (entry && nextPageObject() != entry) return false;
  bool expected = false;
  if (!loadingMoreObjects_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;

  setNextPageObject(nullptr);
  bool appended = false;
  if (page) {
    page->load();
    if (page->loaded()) {
      Children list = children();
      Children more = page->children();
      list.insert(list.end(), more.begin(), more.end());
      setChildren(std::move(list));
      setNextPageObject(page->nextPageObject());
      // Appended items hold their page weakly: the list keeps it, and the
      // page lets go of the list so the two do not keep each other alive.
      if (page->parent().get() == this) page->setParent(nullptr);
      appendedPages_.push_back(page);
      appended = true;
    }
  }
  loadingMoreObjects_.store(false, std::memory_order_release);
  return appended;
}

bool JXCContainer::automaticallyUpdateViewStates() const {
  std::lock_guard<std::mutex> lock(viewStateMutex_);
  return automaticallyUpdateViewStates_;
}

void JXCContainer::setAutomaticallyUpdateViewStates(bool on) {
  platform::ObserverToken old;
  {
    std::lock_guard<std::mutex> lock(viewStateMutex_);
    if (on == automaticallyUpdateViewStates_) return;
    automaticallyUpdateViewStates_ = on;
    if (on) {
      WeakRef<platform::Object> weak = weak_from_this();
      viewStateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
          JXCMediaObjectViewOffsetDidChange, [weak](const platform::Notification& notification) {
            if (auto self = std::static_pointer_cast<JXCContainer>(weak.lock()))
              self->otherViewStateDidChange(notification);
          });
    } else {
      old = std::move(viewStateObserver_);
    }
  }
  // Unregistered outside the lock: a delivery may be under way on another thread.
  old.reset();
}

void JXCContainer::otherViewStateDidChange(const platform::Notification& notification) {
  updateViewStateForObjectEqualTo(std::dynamic_pointer_cast<JXCBaseObject>(notification.object));
}

bool JXCContainer::updateViewStateForObjectEqualTo(const Ref<JXCBaseObject>& item) {
  if (!item || !item->isMedia()) return false;
  auto changed = std::dynamic_pointer_cast<JXCMediaObject>(item);
  MFString key = item->key();
  if (!changed || !key) return false;
  Ref<JXCObject> child;
  {
    // Index and list read together, so the index belongs to the list.
    std::lock_guard<std::mutex> lock(attributeMutex());
    auto it = indexesOfKeys_.find(*key);
    if (it == indexesOfKeys_.end() || it->second < 0 || static_cast<std::size_t>(it->second) >= children_.size())
      return false;
    child = children_[static_cast<std::size_t>(it->second)];
  }
  auto copy = std::dynamic_pointer_cast<JXCMediaObject>(child);
  if (!copy || !copy->isMedia() || copy == changed) return false;
  Ref<JXCServer> childServer = copy->server();
  Ref<JXCServer> itemServer = item->server();
  if (!childServer || !itemServer || !childServer->isEqual(itemServer.get())) return false;
  // Without notifying: the other lists follow the original change, not this copy.
  copy->setViewOffset(changed->viewOffset(), false);
  return true;
}
