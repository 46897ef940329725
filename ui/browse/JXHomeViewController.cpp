/*
 * Runs the home screen: one horizontally scrolling row for each kind of content, plus a search
 * with its own results table. Change notifications read the content manager and park new lists in
 * pending_; updateTable() then works out the visible rows on a background queue, and applyRows()
 * puts lists and rows into the table on main. Three locks split the work: contentLock_ orders the
 * reads, rowLock_ lets one row update run at a time, and stateLock_ guards the small shared
 * fields. Main must not wait for rowLock_, because its holder waits for main. Search runs apart
 * from this, through the search display controller, a delay timer and a search controller that
 * lives as long as the results table.
 */
#include "ui/browse/JXHomeViewController.h"

#include "ui/browse/JXCatalogViewController.h"
#include "ui/browse/JXChannelViewController.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "ui/kit/JXLonelyAppView.h"
#include "ui/kit/JXScreenServices.h"
#include "content/JXContentManager.h"
#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXChannelsRootObject.h"
#include "model/JXCTimelineObject.h"
#include "model/JXQueueRootObject.h"
#include "model/JXRecommendationsRootObject.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "ui/objectviews/JXHomeIconObjectView.h"
#include "ui/objectviews/JXMixedMediaIconObjectView.h"
#include "ui/objectviews/JXScrollTableViewCell.h"
#include "ui/objectviews/JXSnapScrollTableViewCell.h"
#include "ui/objectviews/JXWideRowObjectView.h"
#include "ui/queue/JXPlaylistIconObjectView.h"
#include "servers/JXNodeServerConfig.h"
#include "ui/browse/JXBrowseImages.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXLocalSearchObjectView.h"
#include "ui/search/JXOnlineSearchSectionHeaderView.h"
#include "ui/search/JXSearchBar.h"
#include "ui/settings/JXHomeScreenSettingsViewController.h"

using namespace platform::ui;

namespace {

bool homeOnHandheld() { return UIDevice::currentDevice()->handheld(); }
bool sevenOrLater() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }

// Seconds without a change to the text before a search starts; see
// configureDelayedSearchForText().
constexpr double kSearchDelay = 0.75;

// The header of the video-clip results: one for the process.
const Ref<JXOnlineSearchSectionHeaderView>& onlineSearchHeader() {
  // Created on first use and handed out again for each request, so the same view must not be
  // placed in two tables at once.
  static Ref<JXOnlineSearchSectionHeaderView> header = View::make<JXOnlineSearchSectionHeaderView>(Rect{});
  return header;
}

platform::DispatchQueue& backgroundQueue() {
  return platform::DispatchQueue::global(platform::QueuePriority::background);
}

// A strong reference taken on a worker is let go on main, so the screen
// never ends on a pool thread.
void releaseOnMain(Ref<JXHomeViewController>& strong) {
  if (!strong) return;
  // The move empties the caller's reference, so the queued block alone holds it and main lets it
  // go.
  runOnMainQueueAsync([keep = std::move(strong)]() mutable { keep.reset(); });
}

// A missing array gives an empty list, and stored values that are not strings are skipped.
std::vector<std::string> storedKeys(std::string_view key) {
  std::vector<std::string> keys;
  if (auto array = platform::UserDefaults::standard().arrayForKey(key))
    for (const auto& value : *array)
      if (value.string()) keys.push_back(*value.string());
  return keys;
}

platform::Value arrayOf(const std::vector<std::string>& keys) {
  platform::Array array;
  for (const auto& k : keys) array.emplace_back(k);
  return platform::Value(std::move(array));
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

JXHomeViewController::JXHomeViewController() {
  setTitle(platform::localizedString("Home"));
  // From 7 on the rows run under the translucent bars.
  setExtendsUnderTopBars(sevenOrLater());
  // Screens pushed from here show only the back arrow.
  if (homeOnHandheld() && sevenOrLater())
    navigationItem()->setBackBarButtonItem(BarButtonItem::withTitle("", BarButtonItemStyle::plain, nullptr));
  // These eight containers are made once and kept for the life of the screen. They also serve as
  // the identity of the rows: pending_, diffRows() and the tests for a row's kind compare their
  // pointers, so an update must change a container's children and never replace the container.
  ownedLibrarySectionContainer_ = JXCContainer::containerWithTitle(platform::localizedString("My Library"));
  sharedLibrarySectionContainer_ = JXCContainer::containerWithTitle(platform::localizedString("Shared Libraries"));
  channelContainer_ = JXCContainer::containerWithTitle(platform::localizedString("Channels"));
  onDeckContainer_ = JXCContainer::containerWithTitle(platform::localizedString("On Deck"));
  recentlyAddedContainer_ = JXCContainer::containerWithTitle(platform::localizedString("Recently Added"));
  queueContainer_ = JXCContainer::containerWithTitle(platform::localizedString("Queue"));
  recommendationsContainer_ = JXCContainer::containerWithTitle(platform::localizedString("Recommendations"));
  playlistsContainer_ = JXCContainer::containerWithTitle(platform::localizedString("Playlists"));
}

JXHomeViewController::~JXHomeViewController() {
  // The helpers are cut off before the members go, so that neither a search callback nor the delay
  // timer reaches a screen that is being destroyed.
  if (searchDisplay_) {
    searchDisplay_->setDelegate({});
    searchDisplay_->setSearchResultsDataSource({});
    searchDisplay_->setSearchResultsDelegate({});
  }
  if (searchDelayTimer_) searchDelayTimer_->invalidate();
  if (searchController_) searchController_->setDelegate(nullptr);
  unregisterNotifications();
}

void JXHomeViewController::initialize() {
  auto& defaults = platform::UserDefaults::standard();
  auto order = storedKeys(JXHomeScreenSectionOrderKey);
  // Presence in the order list marks the step as done. A user who later switches the row off
  // changes only the enabled list, so the row is not switched on again at the next start.
  if (contains(order, "onDeck")) return;
  auto enabled = storedKeys(JXHomeScreenEnabledSectionsKey);
  enabled.push_back("onDeck");
  // The new row goes right before "recentlyAdded", or to the end if that key is absent: {channels,
  // recentlyAdded} becomes {channels, onDeck, recentlyAdded}.
  auto at = std::find(order.begin(), order.end(), "recentlyAdded");
  order.insert(at, "onDeck");
  defaults.setObject(JXHomeScreenSectionOrderKey, arrayOf(order));
  defaults.setObject(JXHomeScreenEnabledSectionsKey, arrayOf(enabled));
}

// Deleted indexes count in the old list and inserted ones in the new list, as a batch update of
// the table expects. From {A, B, C} to {A, C, D} gives deleted {1} and inserted {2}. A row that
// only moves is in neither set: {A, B} to {B, A} gives an empty diff, which applyRows() answers
// with a full reload.
JXHomeViewController::RowDiff JXHomeViewController::diffRows(const Rows& before, const Rows& after) {
  RowDiff diff;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (std::find(after.begin(), after.end(), before[i]) == after.end()) diff.deleted.insert(long(i));
  for (std::size_t i = 0; i < after.size(); ++i)
    if (std::find(before.begin(), before.end(), after[i]) == before.end()) diff.inserted.insert(long(i));
  return diff;
}

std::size_t JXHomeViewController::rowLimit() { return homeOnHandheld() ? 10 : 20; }

JXHomeViewController::Objects JXHomeViewController::arrayWithUnwatchedObjectsInArray(const Objects& objects) {
  Objects kept;
  for (const auto& object : objects) {
    auto base = std::dynamic_pointer_cast<JXCBaseObject>(object);
    // Objects that are not base objects have no view state to test and are kept.
    if (base && base->viewState() == JXCViewState::watched) continue;
    kept.push_back(object);
  }
  return kept;
}

// Orders channels by last access, the latest first, with undated ones at the end: times 100, none,
// 300 become 300, 100, none. The stable sort leaves equal and undated channels in the order the
// manager gave them.
JXHomeViewController::Objects JXHomeViewController::sortedChannels(Objects channels) {
  auto date = [](const Ref<JXCObject>& object) -> std::optional<double> {
    auto channel = std::dynamic_pointer_cast<JXCChannelObject>(object);
    if (!channel) return std::nullopt;
    auto at = channel->lastAccessedAt();
    if (!at) return std::nullopt;
    return at->timeIntervalSince1970();
  };
  std::stable_sort(channels.begin(), channels.end(), [&](const Ref<JXCObject>& a, const Ref<JXCObject>& b) {
    auto da = date(a), db = date(b);
    // An undated channel never goes before another. Two undated ones thus compare as equal, which
    // keeps the comparison consistent, as the sort requires.
    if (!da) return false;
    if (!db) return true;
    return *da > *db;
  });
  return channels;
}

// ---- Notifications

void JXHomeViewController::registerNotifications() {
  JXCLOG("Registering for home screen notifications");
  auto& center = platform::NotificationCenter::defaultCenter();
  auto weak = weakSelf<JXHomeViewController>();
  // Wraps a member method as a notification handler. It holds the screen weakly between calls and
  // strongly during one, then gives the strong reference to main, because the notification may
  // arrive on another thread.
  auto handler = [weak](void (JXHomeViewController::*method)()) {
    return [weak, method](const platform::Notification&) {
      auto self = weak.lock();
      if (!self) return;
      ((*self).*method)();
      releaseOnMain(self);
    };
  };
  std::vector<platform::ObserverToken> tokens;
  tokens.push_back(center.addObserver(JXCLibrarySectionsDidUpdate, handler(&JXHomeViewController::librarySectionsDidUpdate)));
  tokens.push_back(center.addObserver(JXCPlaylistsDidUpdateNotification, handler(&JXHomeViewController::playlistsDidUpdate)));
  tokens.push_back(center.addObserver(JXCChannelsDidUpdate, handler(&JXHomeViewController::channelsDidUpdate)));
  tokens.push_back(center.addObserver(JXCRecentlyAddedDidUpdate, handler(&JXHomeViewController::recentlyAddedDidUpdate)));
  tokens.push_back(center.addObserver(JXCQueueDidUpdate, handler(&JXHomeViewController::queueDidUpdate)));
  tokens.push_back(center.addObserver(JXCOnDeckDidUpdate, handler(&JXHomeViewController::onDeckDidUpdate)));
  tokens.push_back(center.addObserver(JXCRecommendationsDidUpdate, handler(&JXHomeViewController::recommendationsDidUpdate)));
  tokens.push_back(center.addObserver(JXCConnectivityDidChange, handler(&JXHomeViewController::connectivityDidChange)));
  tokens.push_back(center.addObserver(JXHomeScreenSettingsDidChange, handler(&JXHomeViewController::homeScreenSettingsDidChange)));
  tokens.push_back(center.addObserver(JXServerReachabilityChangedNotification,
                                      handler(&JXHomeViewController::serverReachabilityCheckDidEnd)));
  // A skipped update runs once the video has stopped.
  tokens.push_back(center.addObserver(JXCPlayerStateDidChange, [weak](const platform::Notification&) {
    auto self = weak.lock();
    if (self && self->needsUpdate() && !videoIsPlaying()) self->updateTable();
    releaseOnMain(self);
  }));
  {
    // The observers were registered into a local list first, so the lock covers only the hand-over
    // and no call into the notification center.
    std::lock_guard lock(observerLock_);
    observers_ = std::move(tokens);
  }
  // Content that arrived before the registration sent its notifications too early for this screen,
  // so each kind is read once here. It runs in the background, which keeps viewDidLoad() from
  // waiting for it.
  backgroundQueue().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->librarySectionsDidUpdate();
    self->playlistsDidUpdate();
    self->channelsDidUpdate();
    self->onDeckDidUpdate();
    self->recentlyAddedDidUpdate();
    self->queueDidUpdate();
    self->recommendationsDidUpdate();
    self->updateSearchBarState();
    self->updateTable();
    releaseOnMain(self);
  });
}

void JXHomeViewController::unregisterNotifications() {
  std::vector<platform::ObserverToken> tokens;
  {
    std::lock_guard lock(observerLock_);
    // The tokens move to the local vector, which outlives the lock's block. They are thus released
    // after observerLock_ is free, and a second call finds nothing to do.
    tokens.swap(observers_);
  }
}

// Parks the new list under its container and leaves the container itself alone, since applyRows()
// must change it on main. A later list for the same container replaces one still waiting. With the
// limit, 25 children are cut to 10 on a handheld and to 20 elsewhere.
void JXHomeViewController::updateContainer(const Ref<JXCContainer>& container, Objects children, bool limit) {
  if (limit && children.size() > rowLimit()) children.resize(rowLimit());
  std::lock_guard lock(stateLock_);
  pending_[container.get()] = std::move(children);
}

void JXHomeViewController::librarySectionsDidUpdate() {
  // Held over both the read and the parking. Otherwise two notifications on different threads
  // could cross, and the older list would be parked over the newer one. updateTable() may be
  // called under this lock because it only queues its work.
  std::lock_guard lock(contentLock_);
  auto manager = JXContentManager::sharedManager();
  updateContainer(ownedLibrarySectionContainer_, manager->ownedLibrarySections(), false);
  updateContainer(sharedLibrarySectionContainer_, manager->sharedLibrarySections().value_or(Objects{}), false);
  updateTable();
}

void JXHomeViewController::playlistsDidUpdate() {
  std::lock_guard lock(contentLock_);
  updateContainer(playlistsContainer_, JXContentManager::sharedManager()->playlists(), false);
  updateTable();
}

void JXHomeViewController::channelsDidUpdate() {
  std::lock_guard lock(contentLock_);
  // Sorted before the cut, so the limit keeps the channels used most recently.
  updateContainer(channelContainer_, sortedChannels(JXContentManager::sharedManager()->channels()), true);
  updateTable();
}

void JXHomeViewController::onDeckDidUpdate() {
  std::lock_guard lock(contentLock_);
  updateContainer(onDeckContainer_, JXContentManager::sharedManager()->onDeck(), true);
  updateTable();
}

void JXHomeViewController::recentlyAddedDidUpdate() {
  std::lock_guard lock(contentLock_);
  updateContainer(recentlyAddedContainer_, JXContentManager::sharedManager()->recentlyAdded(), true);
  updateTable();
}

void JXHomeViewController::queueDidUpdate() {
  std::lock_guard lock(contentLock_);
  // Watched objects are dropped before the cut: of 14 objects with 4 watched, a handheld still
  // shows 10.
  updateContainer(queueContainer_,
                  arrayWithUnwatchedObjectsInArray(JXContentManager::sharedManager()->queue().value_or(Objects{})),
                  true);
  updateTable();
}

void JXHomeViewController::recommendationsDidUpdate() {
  std::lock_guard lock(contentLock_);
  updateContainer(
      recommendationsContainer_,
      arrayWithUnwatchedObjectsInArray(JXContentManager::sharedManager()->recommendations().value_or(Objects{})),
      true);
  updateTable();
}

void JXHomeViewController::connectivityDidChange() {
  updateSearchBarState();
  updateTable();
}

void JXHomeViewController::updateSearchBarState() {
  auto weak = weakSelf<JXHomeViewController>();
  auto apply = [weak] {
    auto self = weak.lock();
    // The bar exists only once viewDidLoad() has made it; before that the call has no effect.
    // viewDidAppear() calls again, so the state is right when the screen shows.
    if (!self || !self->searchBar_) return;
    const bool online = JXScreenServices::shared()->online();
    auto& bar = *self->searchBar_;
    bar.setPlaceholder(platform::localizedString(online ? "Search" : "Search unavailable while offline"));
    bar.setUserInteractionEnabled(online);
    bar.setAlpha(online ? 1.0f : 0.5f);
    if (auto field = bar.searchBarTextField())
      field->setFont(online ? Font::systemFont(14) : Font::italicSystemFont(14));
  };
  // Off main it is posted, not waited for: a notification handler that
  // waits on main deadlocks with main removing that observer.
  if (platform::RunLoop::isMainThread())
    apply();
  else
    runOnMainQueueAsync(apply);
}

void JXHomeViewController::homeScreenSettingsDidChange() { updateTable(); }

// ---- Rows

Ref<JXCContainer> JXHomeViewController::containerForKey(std::string_view key) const {
  // These are the key strings kept in the user defaults. An unknown key gives null, and
  // updateTable() passes over it.
  if (key == "ownedSections") return ownedLibrarySectionContainer_;
  if (key == "sharedSections") return sharedLibrarySectionContainer_;
  if (key == "channels") return channelContainer_;
  if (key == "onDeck") return onDeckContainer_;
  if (key == "recentlyAdded") return recentlyAddedContainer_;
  if (key == "queue") return queueContainer_;
  if (key == "recommendations") return recommendationsContainer_;
  if (key == "playlists") return playlistsContainer_;
  return nullptr;
}

// Chooses by the container's identity, not by its content. The two library rows and the channels
// row take the default at the end.
JXObjectViewClass JXHomeViewController::objectViewClassForContainer(const Ref<JXCContainer>& container) const {
  if (container == queueContainer_) return JXObjectViewClass::of<JXQueueObjectView>();
  if (container == recommendationsContainer_) return JXObjectViewClass::of<JXRecommendationObjectView>();
  if (container == onDeckContainer_ || container == recentlyAddedContainer_)
    return JXObjectViewClass::of<JXMixedMediaIconObjectView>();
  if (container == playlistsContainer_) return JXObjectViewClass::of<JXPlaylistIconObjectView>();
  return JXObjectViewClass::of<JXHomeIconObjectView>();
}

JXHomeViewController::Rows JXHomeViewController::currentContainers() const {
  std::lock_guard lock(stateLock_);
  // Returns a copy, so callers can walk the rows without the lock while an update replaces them.
  return currentContainers_;
}

Ref<JXCContainer> JXHomeViewController::rowAt(long section) const {
  std::lock_guard lock(stateLock_);
  // A section number can be out of date by the time it is looked up; it then gives null, and
  // callers have to test for that.
  if (section < 0 || std::size_t(section) >= currentContainers_.size()) return nullptr;
  return currentContainers_[std::size_t(section)];
}

bool JXHomeViewController::isShown(const Ref<JXCContainer>& container, std::size_t childCount) const {
  // The count comes from the caller because the list may still be parked, with the container
  // holding the old children until applyRows() has run.
  if (childCount > 0) return true;
  auto manager = JXContentManager::sharedManager();
  if (container == channelContainer_) {
    // The channels row may show while empty, to lead to adding some: this needs a connection, no
    // restriction to synced content and at least one owned server.
    auto delegate = JXScreenServices::shared();
    return delegate->online() && !delegate->onlyShowSyncedContent() &&
           !JXConfigSettings::sharedInstance()->ownedServers().empty();
  }
  // Tests the manager's unfiltered list: if all queued objects are watched the row has no
  // children, yet it stays, since there is still a queue to open.
  if (container == queueContainer_) return !manager->queue().value_or(Objects{}).empty();
  if (container == recommendationsContainer_) return !manager->recommendations().value_or(Objects{}).empty();
  return false;
}

// Each step can be missing, for example with no active player, and counts as not playing.
bool JXHomeViewController::videoIsPlaying() {
  auto delegate = JXScreenServices::shared();
  auto manager = delegate ? delegate->playerManager() : nullptr;
  auto player = manager ? manager->activePlayer() : nullptr;
  auto state = player ? player->state() : nullptr;
  auto video = state ? state->timelineWithType(JXCTimelineType::video) : nullptr;
  return video && video->state() == JXCTimelineState::playing;
}

void JXHomeViewController::updateTable() {
  // While a video plays the table is left alone and the request is only remembered. The parked
  // lists stay in pending_. The player state observer runs the update after the video, and
  // viewWillAppear() does so when the screen returns.
  if (videoIsPlaying()) {
    dirty_.store(true);
    return;
  }
  dirty_.store(false);
  updatesInFlight_.fetch_add(1);
  auto weak = weakSelf<JXHomeViewController>();
  backgroundQueue().async([weak, this] {
    auto self = weak.lock();
    if (self) {
      // Held until applyRows() has finished on main. The diff is worked out against the rows read
      // below, so no other update may change them before the diff is applied.
      std::lock_guard rows(rowLock_);
      std::map<JXCContainer*, Objects> children;
      Rows before;
      {
        std::lock_guard lock(stateLock_);
        // Takes the parked lists and leaves pending_ empty, so each is applied once. A list parked
        // from now on belongs to the next update, which its own notification queues.
        children.swap(pending_);
        before = currentContainers_;
      }
      const auto order = storedKeys(JXHomeScreenSectionOrderKey);
      const auto enabled = storedKeys(JXHomeScreenEnabledSectionsKey);
      Rows after;
      // The order list gives the position and the enabled list decides whether a row may show at
      // all. Unknown keys and repeated keys are skipped, so a container appears at most once, as
      // the diff needs.
      for (const auto& key : order) {
        if (!contains(enabled, key)) continue;
        auto container = containerForKey(key);
        if (!container || std::find(after.begin(), after.end(), container) != after.end()) continue;
        auto waiting = children.find(container.get());
        // A waiting list decides the count, even when it is empty; only without one do the
        // container's present children count.
        std::size_t count = waiting != children.end() ? waiting->second.size() : container->childCount();
        if (isShown(container, count)) after.push_back(container);
      }
      RowDiff diff = diffRows(before, after);
      // Waiting here keeps the locals captured by reference alive and rowLock_ held until the
      // table shows the new rows.
      runOnMainQueueSync([&] { applyRows(std::move(after), diff, std::move(children)); });
    }
    updatesInFlight_.fetch_sub(1);
    releaseOnMain(self);
  });
}

void JXHomeViewController::applyRows(Rows rows, const RowDiff& diff, std::map<JXCContainer*, Objects> children) {
  // Cells read the row containers on main only, so their children change here.
  for (auto* container : {ownedLibrarySectionContainer_.get(), sharedLibrarySectionContainer_.get(),
                          channelContainer_.get(), onDeckContainer_.get(), recentlyAddedContainer_.get(),
                          queueContainer_.get(), recommendationsContainer_.get(), playlistsContainer_.get()}) {
    // A container without a parked list keeps the children it has.
    auto it = children.find(container);
    if (it != children.end()) container->setChildren(JXCContainer::Children(it->second.begin(), it->second.end()));
  }
  // As soon as there is a row to show, the empty-state view has to make way.
  if (!rows.empty()) removeLonelyAppView();
  noteRows(rows);
  const bool loaded = isViewLoaded();
  auto table = loaded ? tableView() : nullptr;
  // Before the view is loaded there is nothing to animate. The rows are stored, and the table
  // reads them when it first asks for its sections.
  if (!table) {
    std::lock_guard lock(stateLock_);
    currentContainers_ = std::move(rows);
    return;
  }
  const bool changed = !diff.deleted.empty() || !diff.inserted.empty();
  table->beginUpdates();
  {
    // The rows are swapped between beginUpdates() and endUpdates(), so the table can match the old
    // section count plus the diff against the new count. The lock ends with this block because the
    // table's data source calls take stateLock_ themselves.
    std::lock_guard lock(stateLock_);
    currentContainers_ = std::move(rows);
  }
  if (!diff.deleted.empty()) table->deleteSections(diff.deleted, TableViewRowAnimation::fade);
  if (!diff.inserted.empty()) table->insertSections(diff.inserted, TableViewRowAnimation::fade);
  auto result = table->endUpdates();
  // If the table refuses the batch, a full reload brings it back in line with currentContainers_.
  if (!result.ok()) {
    JXCLOG("Home rows update refused: %@", result.description());
    table->reloadData();
  }
  // With no row added or removed, only children or the order of the rows can differ. The diff
  // shows neither, so the table is reloaded.
  if (!changed) table->reloadData();
  tuckSearchBarAway(*table);
  if (changed) table->flashScrollIndicators();
}

// Until the user scrolls, the rows start at the top with the search bar
// pushed up out of sight.
void JXHomeViewController::tuckSearchBarAway(ScrollView& table) {
  // The empty-state view lies on the table: it keeps its place.
  if (hasScrolled_.load() || isSearchActive() || lonelyAppView()) return;
  // From 7 on the table runs under the status and navigation bars: the
  // bar goes under them, -20 below a plain 44-point navigation bar. Taken
  // from the inset, a prompt's taller bar hides no part of the first row.
  if (sevenOrLater()) {
    if (searchBar_) table.setContentOffset({0, searchBar_->frame().height() - table.contentInset().top});
    return;
  }
  // Before 7 the bar is moved only while the table still stands at the very top: the offset goes
  // from 0 to the bar's height, 44 for the bar made in viewDidLoad().
  if (table.contentOffset() == Point{0, 0} && searchBar_) table.setContentOffset({0, searchBar_->frame().height()});
}

// Builds a text such as "Queue (3), Channels (10)" and logs it only when it differs from the last
// one. applyRows() calls it after the children are set, so the counts are the new ones.
void JXHomeViewController::noteRows(const Rows& rows) {
  std::string text;
  for (const auto& row : rows) {
    const auto titles = row->titles();
    if (!text.empty()) text += ", ";
    text += (titles.empty() ? std::string("?") : titles.back()) + " (" + std::to_string(row->childCount()) + ")";
  }
  if (text == notedRows_) return;
  notedRows_ = text;
  // A line when the rows change: what a headless run shows of the home screen.
  ZLOG_NOTICE("home rows: %@", text.empty() ? std::string("none") : text);
}

// ---- Refresh and the empty state

void JXHomeViewController::refreshContent() {
  // Each task gets its own thread, and the call returns when the slowest has ended. It therefore
  // blocks its caller for as long as that takes. The server tasks hold their server by value, so a
  // change to the server list does not affect them.
  std::vector<std::thread> operations;
  for (const auto& server : JXConfigSettings::sharedInstance()->servers())
    operations.emplace_back([server] { server->resetReachability(); });
  operations.emplace_back([] { JXAccountManager::sharedManager()->updateAccountState(); });
  operations.emplace_back([] { JXConfigSettings::sharedInstance()->updateMyZelkServers(); });
  operations.emplace_back([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  operations.emplace_back([] { JXContentManager::sharedManager()->updateQueueAndRecommendations(); });
  for (auto& operation : operations) operation.join();
  // The friend requests were just refreshed: the icon badge follows (on main).
  JXScreenServices::shared()->updateBadge();
}

bool JXHomeViewController::allServersUnreachable() {
  auto servers = JXConfigSettings::sharedInstance()->servers();
  // No servers at all is not the same as unreachable servers; viewWillAppear() tests for that case
  // by itself.
  if (servers.empty()) return false;
  for (const auto& server : servers)
    if (server->checkingReachability() || server->reachable() || !server->reachabilityChecked()) return false;
  return true;
}

Ref<JXLonelyAppView> JXHomeViewController::lonelyAppView() const {
  std::lock_guard lock(stateLock_);
  return lonelyAppView_;
}

void JXHomeViewController::showLonelyAppView() {
  // Does nothing when the view is already up or there is no screen to put it on, so repeated calls
  // add only one.
  if (lonelyAppView() || !isViewLoaded()) return;
  auto lonely = View::make<JXLonelyAppView>(view()->bounds());
  lonely->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  view()->addSubview(lonely);
  // Locked only for the assignment: adding the subview can lead to a layout, and
  // viewDidLayoutSubviews() takes this lock through lonelyAppView().
  std::lock_guard lock(stateLock_);
  lonelyAppView_ = lonely;
}

void JXHomeViewController::removeLonelyAppView() {
  Ref<JXLonelyAppView> lonely;
  {
    std::lock_guard lock(stateLock_);
    // Taken out under the lock and removed from the screen after it, as the removal may also cause
    // a layout that asks for the view.
    lonely.swap(lonelyAppView_);
  }
  if (lonely) lonely->removeFromSuperview();
}

void JXHomeViewController::serverReachabilityCheckDidEnd() {
  auto weak = weakSelf<JXHomeViewController>();
  updatesInFlight_.fetch_add(1);
  backgroundQueue().async([weak, this] {
    auto self = weak.lock();
    if (self) {
      // Waits for a running row update to end, so the test below does not see the old empty list
      // while rows are about to appear.
      std::lock_guard rows(rowLock_);
      if (currentContainers().empty() && allServersUnreachable()) runOnMainQueueSync([&] { showLonelyAppView(); });
    }
    updatesInFlight_.fetch_sub(1);
    releaseOnMain(self);
  });
}

// ---- Table

bool JXHomeViewController::isResultsTable(const TableView& tableView) const {
  // The screen is data source and delegate for two tables, and this identity test tells them
  // apart. Before the search display controller exists the answer is false.
  return searchDisplay_ && searchDisplay_->searchResultsTableView().get() == &tableView;
}

std::vector<Ref<JXCContainer>> JXHomeViewController::resultRows() const {
  return searchController_ ? searchController_->rowContainers() : std::vector<Ref<JXCContainer>>{};
}

Ref<JXCContainer> JXHomeViewController::resultRowAt(long section) const {
  const auto rows = resultRows();
  if (section < 0 || std::size_t(section) >= rows.size()) return nullptr;
  return rows[std::size_t(section)];
}

bool JXHomeViewController::isVideoClips(const Ref<JXCContainer>& row) const {
  return row && searchController_ && row == searchController_->genericVideos();
}

long JXHomeViewController::numberOfSectionsInTableView(TableView& tableView) {
  // The results table gets at least one section. With no results, resultRowAt() gives null for it
  // and the methods below supply one plain cell of height 0 and no header.
  if (isResultsTable(tableView)) return std::max(1L, long(resultRows().size()));
  if (&tableView != this->tableView().get()) return 0;
  return long(currentContainers().size());
}

long JXHomeViewController::numberOfRowsInSection(TableView& tableView, long section) {
  if (isResultsTable(tableView)) {
    auto row = resultRowAt(section);
    // Results of other kinds lie side by side in one scrolling cell, and so does the placeholder
    // section: one table row each.
    if (!row || !isVideoClips(row)) return 1;
    const double columns =
        double(std::max(1L, JXOnlineSearchObjectView::classMetrics().numberOfColumnsForContainer(row, targetOrientation())));
    // The clips form a grid, with a started line counting as a full one: 7 clips in 3 columns give
    // 2.33 and so 3 rows. The lower bound of 1 on the columns prevents a division by zero.
    return long(std::ceil(double(row->childCount()) / columns));
  }
  return &tableView == this->tableView().get() ? 1 : 0;
}

std::optional<std::string> JXHomeViewController::titleForHeaderInSection(TableView& tableView, long section) {
  Ref<JXCContainer> row;
  if (isResultsTable(tableView))
    row = resultRowAt(section);
  else if (&tableView == this->tableView().get())
    row = rowAt(section);
  if (!row) return std::nullopt;
  auto titles = row->titles();
  if (titles.empty()) return std::nullopt;
  return titles.back();
}

Ref<TableViewCell> JXHomeViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
  auto delegate = std::static_pointer_cast<JXObjectViewDelegate>(weakSelf<JXHomeViewController>().lock());
  if (isResultsTable(tableView)) {
    auto row = resultRowAt(indexPath.section);
    if (!row) return TableViewCell::withStyle<TableViewCell>(TableViewCellStyle::defaultStyle, "");
    if (isVideoClips(row)) {
      auto cell = JXColumnTableViewCell::dequeueReusableCell(tableView, JXObjectViewClass::of<JXOnlineSearchObjectView>(),
                                                              delegate);
      // Each cell is one line of the grid, and the row index tells it which of the clips to show.
      cell->prepareViewsForContainer(row, unsigned(indexPath.row), loadThumbs(), targetOrientation());
      if (auto background = cell->backgroundView()) background->setBackgroundColor(Color::clear());
      return cell;
    }
    auto cell = JXScrollTableViewCell::dequeueReusableCell(tableView, JXObjectViewClass::of<JXLocalSearchObjectView>(),
                                                           delegate);
    cell->prepareViewsForContainer(row, loadThumbs(), targetOrientation());
    return cell;
  }
  auto row = rowAt(indexPath.section);
  if (&tableView != this->tableView().get() || !row) return nullptr;
  auto titles = row->titles();
  // The row's title serves as the reuse identifier, so a cell is reused for the row with the same
  // title and not for another kind of row. The fallback covers a container without titles.
  const std::string identifier = titles.empty() ? std::string("row") : titles.back();
  Ref<JXScrollTableViewCell> cell;
  if (row == queueContainer_ || row == recommendationsContainer_)
    cell = JXScrollTableViewCell::dequeueCell<JXSnapScrollTableViewCell>(tableView, objectViewClassForContainer(row),
                                                                          identifier, delegate);
  else
    cell = JXScrollTableViewCell::dequeueCell(tableView, objectViewClassForContainer(row), identifier, delegate);
  cell->prepareViewsForContainer(row, loadThumbs(), targetOrientation());
  return cell;
}

std::optional<double> JXHomeViewController::heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
  if (isResultsTable(tableView)) {
    auto row = resultRowAt(indexPath.section);
    if (!row) return 0.0;
    if (isVideoClips(row)) return JXOnlineSearchObjectView::classMetrics().rowHeightForContainer(row);
    // The first child's type sets the height of the whole row; a child that is not a base object
    // counts as unknown. 12 points are added to the fitted height.
    auto first = std::dynamic_pointer_cast<JXCBaseObject>(row->childAt(0));
    const auto type = first ? first->type() : JXCObjectType::unknown;
    return JXObjectViewClass::of<JXLocalSearchObjectView>().metrics->sizeToFitObjectType(type).height + 12;
  }
  auto row = rowAt(indexPath.section);
  if (&tableView != this->tableView().get() || !row) return 0.0;
  // An empty row starts from 0 and a filled one from the fitted height plus 12. A filled channels
  // row gives back 10 on a handheld or 12 elsewhere, and so ends at the fitted height plus 2 or
  // plus 0. Queue and recommendations add 10, so one whose objects are all watched is still 10
  // points high.
  double height = 0;
  if (row->childCount() > 0)
    height = objectViewClassForContainer(row).metrics->sizeToFitObjectType(JXCObjectType::directory).height + 12;
  if (row == channelContainer_) {
    if (row->childCount() > 0) height -= homeOnHandheld() ? 10 : 12;
  } else if (row == queueContainer_ || row == recommendationsContainer_) {
    height += 10;
  }
  return height;
}

std::optional<double> JXHomeViewController::heightForHeaderInSection(TableView& tableView, long section) {
  // The placeholder section of an empty results table gets no header space; other sections use the
  // inherited height.
  if (isResultsTable(tableView) && !resultRowAt(section)) return 0.0;
  return JXSectionTableViewController::heightForHeaderInSection(tableView, section);
}

Ref<View> JXHomeViewController::viewForHeaderInSection(TableView& tableView, long section) {
  if (isResultsTable(tableView)) {
    auto row = resultRowAt(section);
    if (!row) return nullptr;
    if (isVideoClips(row)) return onlineSearchHeader();
  }
  return JXSectionTableViewController::viewForHeaderInSection(tableView, section);
}

Ref<JXCDirectoryObject> JXHomeViewController::viewAllObjectForSection(TableView& tableView, long section) {
  // The results table offers no object to open a full list with.
  if (isResultsTable(tableView)) return nullptr;
  auto row = rowAt(section);
  if (&tableView != this->tableView().get() || !row) return JXSectionTableViewController::viewAllObjectForSection(tableView, section);
  // The directory carries the row's own container. navigateToObject() reads it back to find out
  // which row the request came from, so a copy of the container would not be recognised.
  auto directoryFor = [](const Ref<JXCContainer>& container) {
    auto directory = makeRef<JXCDirectoryObject>();
    directory->setContainer(container);
    return directory;
  };
  if (row == channelContainer_) {
    auto directory = directoryFor(row);
    directory->setRoot(JXChannelsRootObject::sharedInstance());
    return directory;
  }
  // Queue and recommendations have shared root objects. These do not go through the special cases
  // for row containers that the directories above rely on.
  if (row == queueContainer_) return JXQueueRootObject::sharedInstance();
  if (row == recommendationsContainer_) return JXRecommendationsRootObject::sharedInstance();
  if (row == recentlyAddedContainer_ || row == onDeckContainer_ || row == playlistsContainer_) return directoryFor(row);
  return JXSectionTableViewController::viewAllObjectForSection(tableView, section);
}

void JXHomeViewController::navigateToObject(const Ref<JXCBaseObject>& object, JXObjectView* view) {
  // The row is recognised by the object's container. An object whose container is not one of the
  // rows handled here goes to the inherited navigation at the end.
  const auto row = object ? object->container() : nullptr;
  if (row && row == channelContainer_) {
    if (auto* navigation = navigationController())
      navigation->pushViewController(JXChannelViewController::withContainer(nullptr), true);
    return;
  }
  // The whole list behind a row, not cut to the row limit.
  if (row && (row == recentlyAddedContainer_ || row == onDeckContainer_ || row == playlistsContainer_)) {
    auto manager = JXContentManager::sharedManager();
    // The list is read afresh from the manager and put into a new container below, so the pushed
    // screen can change it without touching the home row.
    Objects whole;
    std::string title;
    if (row == recentlyAddedContainer_) {
      whole = manager->recentlyAdded();
      title = "Recently Added";
    } else if (row == onDeckContainer_) {
      whole = manager->onDeck();
      title = "On Deck";
    } else {
      whole = manager->playlists();
      title = "Playlists";
    }
    auto list = JXCContainer::containerWithTitle(platform::localizedString(title));
    list->setChildren(JXCContainer::Children(whole.begin(), whole.end()));
    if (row == playlistsContainer_) list->setType(JXCContainerType::playlist);
    // The source is set only when the object is a directory, as the ones from
    // viewAllObjectForSection() are.
    if (object->isDirectory()) list->setSource(object->asDirectory());
    if (auto* navigation = navigationController())
      navigation->pushViewController(JXUniversalMediaViewController::withContainer(list), true);
    return;
  }
  JXSectionTableViewController::navigateToObject(object, view);
}

// ---- Lifecycle

void JXHomeViewController::viewDidLoad() {
  JXSectionTableViewController::viewDidLoad();
  registerBrowseImages();
  auto logo = ImageView::withImage(UIImage::imageNamed(sevenOrLater() ? "LogoFlat.png" : "TitleBarHome.png"));
  logo->setContentMode(ContentMode::scaleAspectFit);
  navigationItem()->setTitleView(logo);
  // The search bar is made further down, yet the first update may start now: whatever it does to
  // the bar or the table is queued for main, which is busy here until viewDidLoad() returns.
  registerNotifications();
  auto table = tableView();
  if (sevenOrLater()) {
    auto background = View::make<View>(table->bounds());
    background->setBackgroundColor(Color::rgb(0.039f, 0.047f, 0.051f, 1.0f));
    table->setBackgroundView(background);
  }
  searchBar_ = View::make<JXSearchBar>(Rect::make(0, 0, 320, 44));
  searchBar_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  table->setTableHeaderView(searchBar_);
  // The screen owns this controller, so the controller gets weak references back to it and no
  // cycle arises.
  searchDisplay_ = makeRef<SearchDisplayController>(searchBar_, weakSelf<ViewController>());
  searchDisplay_->setDelegate(weakSelf<JXHomeViewController>());
  searchDisplay_->setSearchResultsDataSource(weakSelf<JXHomeViewController>());
  searchDisplay_->setSearchResultsDelegate(weakSelf<JXHomeViewController>());
}

void JXHomeViewController::viewWillAppear(bool animated) {
  JXSectionTableViewController::viewWillAppear(animated);
  setTitleViewFrameForOrientation(interfaceOrientation());
  // The first appearance starts a refresh of the content; later ones only redraw the rows that are
  // already known.
  if (firstDisplay_) {
    firstDisplay_ = false;
    refresh();
  } else {
    tableView()->reloadData();
  }
  // Catches up on an update that updateTable() put off because a video was playing.
  if (dirty_.load()) updateTable();
  const bool noServers = JXConfigSettings::sharedInstance()->servers().empty();
  // The empty state needs both conditions: no usable server and no account token. With a token,
  // servers may still come from the account.
  if ((noServers || allServersUnreachable()) && !JXAccountManager::sharedManager()->authToken()) showLonelyAppView();
}

void JXHomeViewController::viewDidAppear(bool animated) {
  JXSectionTableViewController::viewDidAppear(animated);
  updateSearchBarState();
  if (auto delegate = JXScreenServices::shared())
    if (auto music = delegate->backgroundMusicPlayer()) music->setCurrentContainer(nullptr);
}

void JXHomeViewController::viewDidDisappear(bool animated) {
  JXSectionTableViewController::viewDidDisappear(animated);
  // Taken down when the screen leaves; viewWillAppear() decides again whether it is needed.
  removeLonelyAppView();
}

// The bars' inset moves the rows under the empty-state view: it follows,
// covering what shows.
void JXHomeViewController::viewDidLayoutSubviews() {
  JXSectionTableViewController::viewDidLayoutSubviews();
  if (auto lonely = lonelyAppView()) lonely->setFrame(view()->bounds());
}

void JXHomeViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration) {
  JXSectionTableViewController::willAnimateRotationToInterfaceOrientation(to, duration);
  setTitleViewFrameForOrientation(to);
}

void JXHomeViewController::setTitleViewFrameForOrientation(InterfaceOrientation orientation) {
  // Only handhelds resize the logo: 32 points high in landscape and 44 otherwise. Its width and
  // origin stay as they are.
  if (!homeOnHandheld()) return;
  auto logo = navigationItem()->titleView();
  if (!logo) return;
  const bool landscape = orientation == InterfaceOrientation::landscapeLeft ||
                         orientation == InterfaceOrientation::landscapeRight;
  Rect frame = logo->frame();
  frame.size.height = landscape ? 32 : 44;
  logo->setFrame(frame);
}

// ---- Search

Ref<TableView> JXHomeViewController::activeSearchResultsTableView() {
  // Null unless a search is active, even if the results table has been loaded before.
  if (!searchDisplay_ || !searchDisplay_->isActive()) return nullptr;
  return searchDisplay_->searchResultsTableView();
}

void JXHomeViewController::didLoadSearchResultsTableView(SearchDisplayController&, TableView& table) {
  auto server = JXConfigSettings::sharedInstance()->currentServer();
  // Without a current server the search goes to the shared node server config, so the search
  // controller has a target in either case.
  Ref<JXCServer> target = server ? Ref<JXCServer>(server) : Ref<JXCServer>(JXNodeServerConfig::sharedInstance());
  searchController_ = makeRef<JXSearchController>(target);
  searchController_->setDelegate(std::static_pointer_cast<JXSearchControllerDelegate>(selfRef<JXHomeViewController>()));
  table.setBackgroundColor(UIColor::veryDarkBackgroundColor());
  table.setSeparatorColor(Color::clear());
  auto weak = weakSelf<JXHomeViewController>();
  // The queue is held weakly, so the observer does not keep alive the queue of a search controller
  // that has been replaced.
  WeakRef<platform::OperationQueue> queue = searchController_->queue();
  operationCountObserver_ = searchController_->queue()->observeValue("operationCount", [weak, queue](std::string_view key) {
    const std::string path(key);
    runOnMainQueueAsync([weak, queue, path] {
      auto self = weak.lock();
      auto observed = queue.lock();
      // By the time this runs on main the results table may have been unloaded and loaded again. A
      // queue that no longer belongs to the current search controller must not switch the bar's
      // activity sign.
      if (!self || !observed || path != "operationCount" || !self->searchController_ ||
          self->searchController_->queue() != observed || !self->searchBar_)
        return;
      // The count is read now and not taken from the change that caused the call. Several queued
      // calls therefore all end up at the present state.
      if (observed->operationCount() > 0)
        self->searchBar_->startActivity();
      else
        self->searchBar_->stopActivity();
    });
  });
}

void JXHomeViewController::willUnloadSearchResultsTableView(SearchDisplayController&, TableView&) {
  // The observer goes first, since it watches the queue of the controller that is dropped below.
  operationCountObserver_.reset();
  if (searchController_) searchController_->setDelegate(nullptr);
  searchController_ = nullptr;
}

void JXHomeViewController::willShowSearchResultsTableView(SearchDisplayController&, TableView& table) {
  table.setBackgroundColor(sevenOrLater() ? UIColor::zelkVeryDarkColor() : UIColor::zelkVeryDarkColorWithAlpha(0.5f));
  // Results of the previous search are cleared before the reload, so they do not show up again
  // when a new search opens.
  if (searchController_) searchController_->clear();
  table.reloadData();
}

void JXHomeViewController::didHideSearchResultsTableView(SearchDisplayController&, TableView&) { finishSearch(); }

bool JXHomeViewController::shouldReloadTableForSearchString(SearchDisplayController&, const std::string& text) {
  // If the user returns to the text already searched for, its results still stand: only a waiting
  // timer is stopped. Any other text starts the delay again.
  if (searchController_ && searchController_->searchText() == text)
    invalidateSearchTimer();
  else
    configureDelayedSearchForText(text);
  return true;
}

void JXHomeViewController::searchDisplayControllerWillEndSearch(SearchDisplayController&) { finishSearch(); }

void JXHomeViewController::searchDisplayControllerDidEndSearch(SearchDisplayController&) {
  if (searchBar_) searchBar_->stopActivity();
}

// The running search and the waiting timer are both dropped before anything else, so an old text
// cannot deliver results after a newer one. Empty text stops there.
void JXHomeViewController::configureDelayedSearchForText(const std::string& text) {
  if (searchController_) searchController_->cancelPreviousSearch();
  invalidateSearchTimer();
  if (text.empty()) return;
  auto weak = weakSelf<JXHomeViewController>();
  // The timer fires once. If "a" is followed by "ab" after 0.3 seconds, the timer for "a" is
  // cancelled and only "ab" is searched, 0.75 seconds after it was typed.
  searchDelayTimer_ = platform::RunLoopTimer::scheduledOn(
      platform::RunLoop::current(), platform::Seconds(kSearchDelay), false, [weak, text](platform::RunLoopTimer&) {
        auto self = weak.lock();
        if (self && self->searchController_) self->searchController_->performSearchForText(text);
      });
}

void JXHomeViewController::invalidateSearchTimer() {
  if (searchDelayTimer_) searchDelayTimer_->invalidate();
  searchDelayTimer_ = nullptr;
}

// Called both when the search is about to end and when its table is hidden. The second call finds
// no timer and only clears again; without a search controller just the timer is stopped.
void JXHomeViewController::finishSearch() {
  invalidateSearchTimer();
  if (!searchController_) return;
  searchController_->performSearchForText(std::nullopt);
  searchController_->clear();
}

void JXHomeViewController::setSearchActive(bool active, bool animated) {
  if (searchDisplay_) searchDisplay_->setActive(active, animated);
}

void JXHomeViewController::searchControllerDidBeginSearchForText(JXSearchController&, const std::optional<std::string>&) {
  if (auto table = activeSearchResultsTableView()) table->setIndicatorStyle(ScrollIndicatorStyle::white);
}

void JXHomeViewController::searchControllerReceivedResultsForSearchText(JXSearchController&,
                                                                        const std::optional<std::string>&) {
  // Reloads the table that is showing, so that the results table asks resultRows() again.
  reloadDataForVisibleTable();
}

void JXHomeViewController::searchControllerDidEndSearchForText(JXSearchController&, const std::optional<std::string>&) {}

void JXHomeViewController::scrollViewDidScroll(ScrollView& scrollView) {
  JXSectionTableViewController::scrollViewDidScroll(scrollView);
  // Once set, the flag stays set for the life of the screen and the remaining tests are skipped.
  if (hasScrolled_.load()) return;
  // The user's scrolls only: tucking the search bar away is not one.
  if (!scrollView.isDragging() && !scrollView.isDecelerating()) return;
  // From 7 on only a scroll down from the top of the range (the bars'
  // height, 20 + the navigation bar) counts.
  if (sevenOrLater() && scrollView.contentOffset().y <= -scrollView.contentInset().top) return;
  // From here on tuckSearchBarAway() leaves the offset alone, so a row update no longer moves the
  // list under the user.
  hasScrolled_.store(true);
}

void JXHomeViewController::didReceiveMemoryWarning() {
  // Walks a copy of the rows, so stateLock_ is not held while images are released. The containers
  // and their children stay.
  for (const auto& row : currentContainers()) row->releaseImages();
  JXSectionTableViewController::didReceiveMemoryWarning();
}
