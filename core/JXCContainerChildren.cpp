#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "core/JXCContainer.h"
#include "core/JXCContainerItems.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "servers/JXCServer.h"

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

  const bool result = JXCContainerItems::current()->childrenHaveThumbs(*this);
  hasThumbs_.store(result, std::memory_order_release);
  setThumbsChecked(true);
  return result;
}

void JXCContainer::releaseImages() {
  // Up the chain of lists this one was opened from; a chain that loops back
  // stops at the first list seen twice.
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  std::set<const JXCContainer*> seen;
  Ref<JXCContainer> list;  // keeps `current` alive
  const JXCContainer* current = this;
  while (current && seen.insert(current).second) {
    for (const auto& child : current->children()) items->releaseImage(child);
    Ref<JXCDirectoryObject> from = current->source();
    list = from ? items->containerOf(from) : nullptr;
    current = list.get();
  }
}

void JXCContainer::releaseImagesForChildrenInRange(std::size_t location, std::size_t length) {
  const Children list = children();
  if (location >= list.size()) return;
  const std::size_t end = location + std::min(length, list.size() - location);
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  for (std::size_t i = location; i < end; ++i) items->releaseImage(list[i]);
}

std::optional<std::string> JXCContainer::artURL() const {
  Ref<JXCDirectoryObject> from = source();
  return from ? JXCContainerItems::current()->URLForRelativePath(from, art()) : std::nullopt;
}

MFString JXCContainer::friendlyName() const {
  std::vector<std::string> names = titles();
  if (names.empty()) return platform::localizedString("Unknown");
  if (names.size() >= 2) {
    if (Ref<JXCRootObject> r = root()) {
      if (MFString rootTitle = JXCContainerItems::current()->titleOf(r))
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
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  Ref<JXCRootObject> r = root();
  if (std::optional<JXCSyncSupportResult> fromRoot = r ? items->rootSyncSupport(r) : std::nullopt) return *fromRoot;
  if (!allowSync()) return JXCSyncSupportResult::notAllowed;
  Ref<JXCServer> s = server();
  if (!s) return JXCSyncSupportResult::unknownError;
  if (s->syncsByLibrarySection()) {
    if (MFString uuid = librarySectionUUID()) return s->supportsSyncForLibrarySectionWithUUID(uuid);
    // Channel lists carry no section; the server alone decides for them.
    if (!r || !items->isChannel(r)) return JXCSyncSupportResult::notAllowed;
  }
  return s->supportsSync();
}

void JXCContainer::linkObjectsToRoot() {
  Ref<JXCServer> s = server();
  if (!s) return;
  std::optional<std::vector<Ref<JXCObject>>> sections = s->librarySections();
  if (!sections) return;
  JXCContainerItems::current()->linkToRoots(children(), *sections);
}

bool JXCContainer::loadMoreObjects() {
  Ref<JXCNextPageObject> entry = nextPageObject();
  if (!entry) return false;
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  std::lock_guard<std::recursive_mutex> lock(items->pageLock(entry));
  // A caller that waited here while another one loaded this page finds the
  // list past it: appending it again would list the page twice.
  if (nextPageObject() != entry || loadingMoreObjects()) return false;
  MFString pagePath = items->pathOf(entry);
  Ref<JXCContainer> page;
  if (pagePath) page = items->pageContainer(server(), *pagePath, container());
  return appendObjectsFromContainer(page);
}

bool JXCContainer::appendObjectsFromContainer(const Ref<JXCContainer>& page) {
  if (loadingMoreObjects()) return false;
  Ref<JXCNextPageObject> entry = nextPageObject();
  std::unique_lock<std::recursive_mutex> lock;
  if (entry) lock = std::unique_lock<std::recursive_mutex>(JXCContainerItems::current()->pageLock(entry));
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
          JXCContainerItems::current()->viewOffsetDidChangeNotification(), [weak](const platform::Notification& notification) {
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
  updateViewStateForObjectEqualTo(JXCContainerItems::current()->itemOf(notification.object));
}

bool JXCContainer::updateViewStateForObjectEqualTo(const Ref<JXCBaseObject>& item) {
  return item && JXCContainerItems::current()->updateViewState(*this, item);
}

Ref<JXCObject> JXCContainer::childWithKey(std::string_view key) const {
  // Index and list read together, so the index belongs to the list.
  std::lock_guard<std::mutex> lock(attributeMutex());
  auto it = indexesOfKeys_.find(key);
  if (it == indexesOfKeys_.end() || it->second < 0 || static_cast<std::size_t>(it->second) >= children_.size())
    return nullptr;
  return children_[static_cast<std::size_t>(it->second)];
}
