// The paged loading of JXCFilterController: windows of placeholders filled
// one after another, the letter index and the unpaged views.
#include <algorithm>

#include "content/JXContentManager.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCPlaceholderObject.h"
#include "platform/Console.h"
#include "platform/FileManager.h"
#include "platform/Format.h"
#include "search/JXCFilterController.h"
#include "servers/JXCServer.h"
#include "servers/JXMyZelkServerConfig.h"
#include "sync/JXCCloudSyncManager.h"
#include "sync/JXCSyncManager.h"

namespace {

// Fills a section's list on the background queue, either from one request or window by window. A
// paged chain runs loadContentOfGeneration, requestWindow and completeWindow, and completeWindow
// schedules the next requestWindow until no placeholder remains. The steps share container_ (the
// shown list), tempContainer_ (the current window) and generation_, guarded by mutex_, plus the
// atomic cancels_. Blocking loads happen outside the lock, so a step checks again afterwards that
// its generation, and for a window its place in tempContainer_, still stand before it changes the
// list. Results reach the delegate through tellDelegate.
constexpr std::string_view kAllFilterKey = "all";

// Blocks on a global queue may run at the same time, so nothing here orders two windows; their
// order comes from scheduling the next one in the completion of the previous one.
void inBackground(std::function<void()> work) {
  platform::DispatchQueue::global(platform::QueuePriority::background).async(std::move(work));
}

// A null entry does not count as a placeholder, so the search for unloaded positions treats it as
// loaded.
bool isPlaceholder(const Ref<JXCObject>& object) {
  return object && dynamic_cast<const JXCPlaceholderObject*>(object.get()) != nullptr;
}

// A stored copy is bound to the device's own server; a live list that did
// not load is a failure, a stored one is what the device has.
bool failedLiveLoad(const Ref<JXCContainer>& container) {
  return !container->loaded() && container->server() != JXDeviceServer::currentServer();
}

}  // namespace

// The answer follows the current selection, and before load() that is the remembered key. A key
// such as "all?type=2" pages, and so does a missing key.
bool JXCFilterController::usePaging() const {
  if (!supportsEnhancedFiltering()) return false;
  std::optional<std::string> key = keyAndQueryString();
  return !(key && (*key == "synced" || *key == "cloud"));
}

// The answer can be outdated as soon as the lock is released. Code that goes on to write state
// therefore compares the generation again under its own lock.
bool JXCFilterController::currentGeneration(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return generation == generation_;
}

// The generation is checked when the block runs, not when it is posted, so a loadContent() in
// between silences calls already queued. The delegate is also looked up at that moment, and the
// weak reference keeps a queued call from prolonging the controller's life. cancel() leaves the
// generation alone, so calls posted before it still arrive.
void JXCFilterController::tellDelegate(
    std::uint64_t generation, std::function<void(JXCFilterControllerDelegate&, JXCFilterController&)> call) {
  WeakRef<JXCFilterController> weak = weakSelf<JXCFilterController>();
  runOnMainQueueAsync([weak, generation, call = std::move(call)] {
    Ref<JXCFilterController> self = weak.lock();
    if (!self || !self->currentGeneration(generation)) return;
    if (Ref<JXCFilterControllerDelegate> delegate = self->delegate()) call(*delegate, *self);
  });
}

void JXCFilterController::loadContent() {
  Ref<JXCContainer> inFlight;
  std::uint64_t generation = 0;
  {
    // Clearing the state and raising the generation in one locked step means no older chain can
    // write its list or letter counts into the fresh state.
    std::lock_guard lock(mutex_);
    lastOffset_ = 0;
    sizesByLetter_.reset();
    container_ = nullptr;
    inFlight = std::exchange(tempContainer_, nullptr);
    generation = ++generation_;
  }
  // The old chain stops now; its completion finds itself replaced.
  if (inFlight) inFlight->cancel();
  tellDelegate(generation, [](JXCFilterControllerDelegate& d, JXCFilterController& c) {
    d.filterControllerDidBeginLoading(c);
  });
  WeakRef<JXCFilterController> weak = weakSelf<JXCFilterController>();
  inBackground([weak, generation] {
    if (Ref<JXCFilterController> self = weak.lock()) self->loadContentOfGeneration(generation);
  });
}

void JXCFilterController::loadContentOfGeneration(std::uint64_t generation) {
  // Spares an already replaced chain the blocking load() below.
  if (!currentGeneration(generation)) return;
  // The remembered view may be gone (a "synced" view without its stored
  // copy): the loaded selection decides, which falls back to "all".
  if (supportsEnhancedFiltering()) load();
  // Must come after load(): until then keyAndQueryString() returns the remembered value, which
  // could pick the wrong way of loading.
  if (!usePaging()) {
    loadUnpaged(generation);
    return;
  }
  // Blocks until the letter counts are in or given up, so their delegate call is queued ahead of
  // the first window's.
  loadSectionIndexesOfGeneration(generation);
  // No list exists yet, so the length comes out as kWindowSize and the first window is {0, 50}.
  requestWindow(0, lengthOfUnloadedContentFromOffset(0), generation, cancels_.load());
}

void JXCFilterController::loadUnpaged(std::uint64_t generation) {
  const std::string key = keyAndQueryString().value_or(std::string(kAllFilterKey));
  const std::string sourcePath = source_ ? source_->path().value_or("") : std::string();
  // The "synced" view has no listing path of its own here; it is looked up under the section's
  // "all" path in the sync manager.
  const std::string path = platform::FileManager::appendingPathComponent(sourcePath, key == "synced" ? "all" : key);
  const Ref<JXCServer> server = source_ ? source_->server() : nullptr;
  const Ref<JXCContainer> parent = source_ ? source_->container() : nullptr;
  Ref<JXCContainer> list;
  bool failed = false;
  if (key == "cloud") {
    auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(source_);
    std::optional<std::string> uuid = section ? section->uuid() : std::nullopt;
    Ref<JXCLibrarySectionObject> cloud;
    // The cloud copy of the section is matched by uuid. Without a uuid or a match, cloud stays
    // null and the view ends as an empty list.
    if (auto sections = JXCCloudSyncManager::sharedManager()->librarySections(); sections && uuid)
      if (auto it = sections->find(*uuid); it != sections->end()) cloud = it->second;
    std::optional<std::string> cloudPath = cloud ? cloud->path() : std::nullopt;
    if (cloudPath) {
      list = JXContentManager::sharedManager()->containerForServer(
          JXMyZelkServerConfig::sharedInstance(), platform::FileManager::appendingPathComponent(*cloudPath, "all"),
          parent);
      if (list) {
        list->load();
        failed = failedLiveLoad(list);
      }
    } else {
      // Nothing to list: the section shows empty.
      JXCLOG("No cloud section for %@", uuid.value_or(""));
    }
  } else if (key == "synced" || !server || server == JXDeviceServer::currentServer() || !server->reachable()) {
    auto sync = JXCSyncManager::sharedManager();
    list = sync->containerForServer(server, path, parent);
    // No stored listing of the section: the synced items located in it.
    auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(source_);
    if (!list && section && section->uuid())
      list = sync->syncedContainerForLibrarySection(server, *section->uuid(), path, parent);
    // A server that cannot be reached and nothing of it on the device: the
    // list cannot load, and says so.
    if (!list && server && server != JXDeviceServer::currentServer() && !server->reachable()) {
      JXCLOG("Nothing of %@ is stored for unreachable server %@", path, server);
      tellDelegate(generation, [](JXCFilterControllerDelegate& d, JXCFilterController& c) {
        d.filterControllerDidFailToLoadContentInRange(c, JXCContentRange{0, 0}, 0);
      });
      return;
    }
  } else {
    list = JXContentManager::sharedManager()->containerForServer(server, path, parent);
    if (list) {
      list->load();
      failed = failedLiveLoad(list);
    }
  }
  if (failed) {
    const std::int32_t status = list->status();
    JXCLOG("Unpaged load of %@ failed; status: %d", path, status);
    tellDelegate(generation, [status](JXCFilterControllerDelegate& d, JXCFilterController& c) {
      d.filterControllerDidFailToLoadContentInRange(c, JXCContentRange{0, 0}, status);
    });
    return;
  }
  // With nothing to list, the delegate still gets a container, the range {0, 0} and the finish
  // call, rather than waiting for an answer.
  if (!list) list = makeRef<JXCContainer>();
  list->setSource(source_);
  const std::size_t count = list->childCount();
  {
    // Comparing and storing under one lock keeps a replaced load from putting its list over that
    // of a newer loadContent().
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    container_ = list;
  }
  tellDelegate(generation, [count](JXCFilterControllerDelegate& d, JXCFilterController& c) {
    d.filterControllerDidLoadContentInRange(c, JXCContentRange{0, count});
    d.filterControllerDidFinishLoading(c);
  });
}

void JXCFilterController::continueLoadingContentFromOffset(std::size_t offset) {
  if (!enhancedFilteringEnabled()) return;
  JXCLOG("Continuing to load content from offset %d", static_cast<long>(offset));
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  // The length is left open and worked out when the block runs, against the list as it is then.
  // The generation is the existing one, so the loaded part of the list is kept and extended.
  requestWindowInBackground(offset, std::nullopt, generation, cancels_.load());
}

void JXCFilterController::continueLoadingContent() {
  // lastOffset_ is the start of the last completed window, so that position is normally loaded and
  // the length comes out as 0. Such a window sends no request but makes completeWindow look for
  // the first placeholder. With windows 0 and 50 done, the load goes on at 100. The clamp keeps a
  // negative value from turning into a huge unsigned offset.
  continueLoadingContentFromOffset(static_cast<std::size_t>(std::max(0, lastOffset())));
}

// container_ and generation_ stay as they are, so what was loaded remains shown and a continue
// call can resume the same list.
void JXCFilterController::cancel() {
  JXCLOG("Cancelling filtered load");
  // Windows already scheduled by a completion see the count changed.
  cancels_.fetch_add(1);
  Ref<JXCContainer> inFlight;
  {
    std::lock_guard lock(mutex_);
    inFlight = std::exchange(tempContainer_, nullptr);
  }
  if (inFlight) inFlight->cancel();
}

void JXCFilterController::loadSectionIndexes() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  loadSectionIndexesOfGeneration(generation);
}

void JXCFilterController::loadSectionIndexesOfGeneration(std::uint64_t generation) {
  const Ref<JXCDirectoryObject> sort = selectedSort();
  const bool ascending = sortAscending();
  const std::optional<std::string> sortKey = sort ? sort->key() : std::nullopt;
  // Letter counts give positions only in a list ordered by ascending title; a missing sort counts
  // as that order.
  const bool titleOrder = !sort || (sortKey == std::optional<std::string>("titleSort") && ascending);
  if (!titleOrder || (source_ && source_->type() == JXCObjectType::photo)) {
    JXCLOG("Not loading section indexes (%@, ascending=%d)", sortKey.value_or(""), ascending ? 1 : 0);
    return;
  }
  JXCLOG("Loading section indexes");
  const std::string sourcePath = source_ ? source_->path().value_or("") : std::string();
  std::string path = platform::FileManager::appendingPathComponent(sourcePath, "firstCharacter");
  // The same filter and type query as the list, so that the counts match the filtered content.
  if (std::optional<std::string> query = queryText(queryParameters())) path += "?" + *query;
  Ref<JXCContainer> letters =
      JXContentManager::sharedManager()->containerForServer(source_ ? source_->server() : nullptr, path, nullptr);
  if (!letters) return;
  letters->load();
  // On failure sizesByLetter_ is left untouched and the delegate hears nothing; the content load
  // goes on without an index.
  if (!letters->loaded()) return;
  SizesByLetter sizes;
  for (const auto& child : letters->children()) {
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    // Entries without items are left out. A missing title is stored under the empty string, and a
    // repeated title keeps the later size.
    if (item && item->size() > 0) sizes[item->title().value_or("")] = item->size();
  }
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    sizesByLetter_ = std::move(sizes);
  }
  tellDelegate(generation, [](JXCFilterControllerDelegate& d, JXCFilterController& c) {
    d.filterControllerDidLoadSectionIndexes(c);
  });
}

// Counts the placeholders in a row from the offset, up to one window. In a list of 200 with
// position 80 loaded, offset 50 gives 30; in a list of 120 with only placeholders from 100 on,
// offset 100 gives 20. A loaded position at the offset gives 0.
std::size_t JXCFilterController::lengthOfUnloadedContentFromOffset(std::size_t offset) const {
  const Ref<JXCContainer> list = container();
  const std::size_t count = list ? list->childCount() : 0;
  // Without a list, or with an empty one, only offset 0 is worth a request; other offsets give 0,
  // which completeWindow turns into a start from the beginning.
  if (count == 0) return offset == 0 ? kWindowSize : 0;
  if (offset >= count) return 0;
  // Only the window's own positions: the cost stays that of one window.
  const Children children = list->childrenInRange(offset, kWindowSize);
  for (std::size_t i = 0; i < children.size(); ++i)
    if (!isPlaceholder(children[i])) return i;
  return std::min(kWindowSize, count - offset);
}

void JXCFilterController::loadContainerFromOffset(std::size_t offset) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  requestWindow(offset, lengthOfUnloadedContentFromOffset(offset), generation, cancels_.load());
}

// The length is taken as given, without being fitted to the list's end or to positions already
// loaded.
void JXCFilterController::loadContainerFromOffset(std::size_t offset, std::size_t length) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  requestWindow(offset, length, generation, cancels_.load());
}

void JXCFilterController::requestWindowInBackground(std::size_t offset, std::optional<std::size_t> length,
                                                    std::uint64_t generation, std::uint64_t cancels) {
  WeakRef<JXCFilterController> weak = weakSelf<JXCFilterController>();
  inBackground([weak, offset, length, generation, cancels] {
    Ref<JXCFilterController> self = weak.lock();
    if (!self) return;
    self->requestWindow(offset, length ? *length : self->lengthOfUnloadedContentFromOffset(offset), generation,
                        cancels);
  });
}

// Prepares the window and makes it current; the blocking load itself runs later in completeWindow.
void JXCFilterController::requestWindow(std::size_t offset, std::size_t length, std::uint64_t generation,
                                        std::uint64_t cancels) {
  const bool paging = usePaging();
  const std::string sourcePath = source_ ? source_->path().value_or("") : std::string();
  const std::string basePath =
      platform::FileManager::appendingPathComponent(sourcePath, keyAndQueryString().value_or(std::string(kAllFilterKey)));
  std::string requestPath = basePath;
  // The window arguments join an existing query with "&" or open one with "?". For "all?type=2" at
  // offset 50 the result ends in "&X-Zelk-Container-Start=50&X-Zelk-Container-Size=50". basePath
  // stays without them because it later becomes the list's path.
  if (paging)
    requestPath += platform::format("%@X-Zelk-Container-Start=%lu&X-Zelk-Container-Size=%lu",
                                    basePath.find('?') == std::string::npos ? "?" : "&",
                                    static_cast<unsigned long>(offset), static_cast<unsigned long>(length));
  // An unpaged list arrives whole, so once there is a container nothing is left to request.
  if (!paging && container()) return;
  const Ref<JXCContainer> window = JXContentManager::sharedManager()->containerForServer(
      source_ ? source_->server() : nullptr, requestPath, source_ ? source_->container() : nullptr);
  Ref<JXCContainer> replaced;
  Ref<JXCContainer> target;
  {
    // The checks, the swap and the reading of target belong together: from here on the window's
    // presence in tempContainer_ is its right to complete, and target is the list of this same
    // generation.
    std::lock_guard lock(mutex_);
    if (generation != generation_ || cancels != cancels_.load()) return;
    replaced = std::exchange(tempContainer_, window);
    target = container_;
  }
  if (replaced) replaced->cancel();
  if (!window) {
    // Neither the server nor a stored copy can answer.
    tellDelegate(generation, [offset, length](JXCFilterControllerDelegate& d, JXCFilterController& c) {
      d.filterControllerDidFailToLoadContentInRange(c, JXCContentRange{offset, length}, 0);
    });
    return;
  }
  WeakRef<JXCFilterController> weak = weakSelf<JXCFilterController>();
  // The block holds the window and target strongly but the controller weakly, so a pending window
  // does not keep a released controller alive.
  inBackground([weak, window, basePath, offset, length, target, generation] {
    if (Ref<JXCFilterController> self = weak.lock())
      self->completeWindow(window, basePath, offset, length, target, generation);
  });
}

void JXCFilterController::completeWindow(const Ref<JXCContainer>& window, const std::string& basePath,
                                         std::size_t offset, std::size_t length, const Ref<JXCContainer>& target,
                                         std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    // A window replaced or cancelled while it waited in the queue ends here without sending its
    // request.
    if (tempContainer_ != window || generation != generation_) return;
  }
  if (length > 0) window->load();

  // Held to the end of the method, so merging, lastOffset_ and the choice of the next step form
  // one change. The lock is recursive, so the methods called below may take it again, and delegate
  // calls are only queued.
  std::lock_guard lock(mutex_);
  if (tempContainer_ != window || generation != generation_) return;
  if (length > 0 && !window->loaded()) {
    // container_ and lastOffset_ keep their values, so a later continue call starts from the last
    // window that succeeded.
    tempContainer_ = nullptr;
    const std::int32_t status = window->status();
    JXCLOG("Window {%lu, %lu} failed to load; status: %d", static_cast<unsigned long>(offset),
           static_cast<unsigned long>(length), status);
    tellDelegate(generation, [offset, length, status](JXCFilterControllerDelegate& d, JXCFilterController& c) {
      d.filterControllerDidFailToLoadContentInRange(c, JXCContentRange{offset, length}, status);
    });
    return;
  }
  std::size_t loadedCount = length;
  Ref<JXCContainer> list = target;
  if (target) {
    const Children loaded = window->children();
    loadedCount = loaded.size();
    // The window is only a carrier; its items must name the shown list as their container, not the
    // window.
    for (const auto& child : loaded)
      if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(child)) item->setContainer(target);
    const std::size_t size = target->childCount();
    if (size > 0) {
      // This test also protects the unsigned subtraction size - offset, which would wrap around
      // for an offset past the end. In a list of 120, a window of 20 items at offset 100 replaces
      // positions 100 to 119.
      if (offset <= size) {
        target->replaceChildrenInRange(offset, std::min(loadedCount, size - offset), loaded);
      } else {
        platform::console(platform::format("ERROR: Range intersection mismatch ({%lu, %lu} in container of size %lu)",
                                           static_cast<unsigned long>(offset), static_cast<unsigned long>(length),
                                           static_cast<unsigned long>(size)));
      }
    }
  } else {
    // Only a window of length 0 gets here unloaded, since failed requests returned above. It means
    // a continue from a later offset while there is no list, so the chain starts at 0.
    if (!window->loaded()) {
      JXCLOG("Loading initial container failed");
      requestWindowInBackground(0, std::nullopt, generation, cancels_.load());
      return;
    }
    // Has to be taken before the padding below, while childCount() still means items received. If
    // 30 of 50 came, the reported length is 30.
    loadedCount = std::min(length, window->childCount());
    window->setTitles({filterName()});
    window->setSource(source_);
    // Drops the window arguments, so the kept container stands for the whole list rather than its
    // first part.
    window->setPath(basePath);
    const Ref<JXCServer> server = source_ ? source_->server() : nullptr;
    if (staticKey() == kAllFilterKey && server && server->owned()) window->setAllowSync(true);
    const std::size_t total = static_cast<std::size_t>(std::max(0, window->totalSize()));
    Children children = window->children();
    // Pads the list to the server's total so that positions are final from the start: a total of
    // 120 with 50 items received adds 70 placeholders. A total no larger than what came leaves the
    // list as it is.
    if (total > children.size()) {
      children.reserve(total);
      while (children.size() < total) children.push_back(makeRef<JXCPlaceholderObject>());
      window->setChildren(std::move(children));
    }
    list = window;
    container_ = window;
  }
  lastOffset_ = static_cast<std::int32_t>(offset);
  tellDelegate(generation, [offset, loadedCount](JXCFilterControllerDelegate& d, JXCFilterController& c) {
    d.filterControllerDidLoadContentInRange(c, JXCContentRange{offset, loadedCount});
  });
  const bool paging = usePaging();
  const std::size_t windowCount = window->childCount();
  // For the first window this count includes the placeholders. With a total of exactly 50 the
  // chain still schedules offset 50, where the length is 0, and that empty step finds no
  // placeholder and finishes.
  if (windowCount >= length && length > 0 && paging) {
    requestWindowInBackground(offset + length, std::nullopt, generation, cancels_.load());
    return;
  }
  JXCLOG("Looking for placeholders (%d <= %d)", static_cast<long>(windowCount), static_cast<long>(length));
  if (paging) {
    // A short or empty window leads to a search from the start of the list, which also finds gaps
    // before the current offset.
    const Children children = list->children();
    auto found = std::find_if(children.begin(), children.end(), isPlaceholder);
    if (found != children.end()) {
      const auto index = static_cast<std::size_t>(found - children.begin());
      JXCLOG("Found placeholder at index %d", static_cast<long>(index));
      requestWindowInBackground(index, std::nullopt, generation, cancels_.load());
      return;
    }
  }
  // Between windows tempContainer_ keeps the finished window until the next request replaces it;
  // it is cleared here because no further one follows.
  tempContainer_ = nullptr;
  tellDelegate(generation, [](JXCFilterControllerDelegate& d, JXCFilterController& c) {
    d.filterControllerDidFinishLoading(c);
  });
}

// The lock covers the pointer only. Callers get the shared list itself, whose placeholders later
// windows replace in place.
Ref<JXCContainer> JXCFilterController::container() const {
  std::lock_guard lock(mutex_);
  return container_;
}

Ref<JXCContainer> JXCFilterController::tempContainer() const {
  std::lock_guard lock(mutex_);
  return tempContainer_;
}

std::int32_t JXCFilterController::lastOffset() const {
  std::lock_guard lock(mutex_);
  return lastOffset_;
}

std::optional<JXCFilterController::SizesByLetter> JXCFilterController::sizesByLetter() const {
  std::lock_guard lock(mutex_);
  return sizesByLetter_;
}
