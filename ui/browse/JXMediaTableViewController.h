// JXMediaTableViewController: the base of every browsing screen. It owns
// the container the screen shows, reloads it from its server when the
// screen appears after something marked it stale and when the queue or
// recommendations change, shows "Reconnecting" and falls back to the synced
// copy when the server has gone, holds back thumbnail loads and object
// events while the table moves or the device turns, and offers the
// now-playing button. It also plays, queues, adds to playlists and opens
// the detail screen for the objects its subclasses show (the actions of
// the object views).
//
// Threads: main, except issueContainerRefresh and reloadDataForVisibleTable
// (any thread; the latter moves itself to main), syncDidEnd (the posting
// thread) and dataLoaderProgressChanged (the loading thread). Background
// work holds the screen weakly and lets it go on the main queue; its
// results are applied only while the screen still shows the container the
// work was started for.
//
// Log lines name a container by its path without the query, so typed
// search text never reaches the log or the remote log.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/JXCDataLoader.h"
#include "platform/ObserverToken.h"
#include "ui/kit/JXTableViewController.h"
#include "ui/objectviews/JXObjectView.h"

class JXActionSheet;
class JXCBaseObject;
class JXCContainer;
class JXCDirectoryObject;
class JXCSyncItem;
class JXCPlayQueue;
class JXCPlayer;
class JXCPlaylist;
class JXOperationMonitor;
struct JXCPlayQueueFilter;
struct JXScreenRequest;

// The play-queue screens that "Add to Playlist" opens; their area installs
// them at start-up. Without a picker the action is logged and does nothing.
struct JXPlaylistScreens {
  using Completion = std::function<void(const Ref<JXCPlaylist>& playlist, bool created)>;
  // The "Add to Playlist..." picker: adds or creates through the play-queue
  // manager, then calls the completion (never after a failure).
  std::function<Ref<platform::ui::ViewController>(std::vector<Ref<JXCPlaylist>> playlists,
                                                  Ref<JXCBaseObject> object, Completion completion)>
      selection;
  // The modal navigation controller of the queue screens around a root.
  std::function<Ref<platform::ui::NavigationController>(Ref<platform::ui::ViewController> root)> navigation;
  // The queue screen of a queue.
  std::function<Ref<platform::ui::ViewController>(Ref<JXCPlayQueue> queue)> playQueue;

  static void install(JXPlaylistScreens screens);
  static JXPlaylistScreens installed();
};

class JXMediaTableViewController : public JXTableViewController,
                                   public JXObjectViewDelegate,
                                   public JXCDataLoaderDelegate {
 public:
  explicit JXMediaTableViewController(platform::ui::TableViewStyle style = platform::ui::TableViewStyle::plain);
  ~JXMediaTableViewController() override;

  // ---- The container
  // Main thread; containerFromAnyThread() for background work and observers.
  const Ref<JXCContainer>& container() const { return container_; }
  Ref<JXCContainer> containerFromAnyThread() const;
  void setContainer(const Ref<JXCContainer>& container);
  // The results table while a search is active, else the main table.
  Ref<platform::ui::TableView> visibleTableView();
  // The search-results table while a search shows (none in this class).
  virtual Ref<platform::ui::TableView> activeSearchResultsTableView() { return nullptr; }
  virtual Ref<JXCContainer> containerForTableView(platform::ui::TableView& tableView);
  // Main thread: reloads the visible table; other threads post it to main.
  virtual void reloadDataForVisibleTable();

  // ---- Refreshes
  // Any thread: cancels the previous refresh and starts a forced one.
  Ref<JXOperationMonitor> issueContainerRefresh();
  // The queue, recommendations and server-playlist notifications' handler.
  void reloadContainer();
  void displayUnloadedThumbs();

  // ---- Presentation helpers
  std::vector<Ref<JXButtonAction>> buttonActionsForView() override;
  void nowPlayingButtonTapped();
  void presentFormSheetForViewController(const Ref<platform::ui::ViewController>& controller);
  void showActionSheet(JXActionSheet& sheet, platform::ui::View* view);
  void swipeBack();

  // ---- JXCDataLoaderDelegate
  void dataLoaderStartedLoading(JXCDataLoader& loader) override;
  void dataLoaderStoppedLoading(JXCDataLoader& loader) override;
  void dataLoaderProgressChanged(JXCDataLoader& loader) override;

  // ---- Playing (main thread)
  void playObject(const Ref<JXCBaseObject>& object, JXObjectView* view, bool shuffle);
  void playObject(const Ref<JXCBaseObject>& object, JXObjectView* view, bool shuffle,
                  const JXCPlayQueueFilter* filter);
  void playObject(const Ref<JXCBaseObject>& object, JXObjectView* view, const Ref<JXCPlayer>& player);
  void playAll(const Ref<JXCBaseObject>& object, const JXCPlayQueueFilter* filter = nullptr);
  void shuffle(const Ref<JXCBaseObject>& object);
  void shuffle(const Ref<JXCBaseObject>& object, const JXCPlayQueueFilter* filter);
  void playNext(const Ref<JXCBaseObject>& object);
  void addToUpNext(const Ref<JXCBaseObject>& object);
  static bool objectNeedsUpdatedServer(const Ref<JXCBaseObject>& object);
  // "Resume from 1:02:05" or "Resume from 01:01" for a view offset in ms.
  static std::string resumeTitleForOffset(std::int64_t viewOffset);

  // ---- Playlists (main thread)
  void addToPlaylist(const Ref<JXCBaseObject>& object);
  // The playlists of the object's server that may take it, in the content
  // manager's order (no smart ones).
  static std::vector<Ref<JXCPlaylist>> playlistCandidatesForObject(const Ref<JXCBaseObject>& object);
  // After the picker: the confirmation, or the new playlist's queue screen.
  void playlistSelectionFinished(const Ref<JXCPlaylist>& playlist, bool created);
  // Loads a new playlist's items under the overlay and pushes its queue
  // screen; a failed load is reported instead.
  void openNewPlaylist(const Ref<JXCPlaylist>& playlist);

  // ---- Object events (main thread): a tap plays or opens, a hold shows
  // the object's sheet, the detail button opens its information.
  void objectViewTapped(JXObjectView& view) override;
  void objectViewHeld(JXObjectView& view) override;
  void objectViewDetailButtonTapped(JXObjectView& view) override;
  // The rows of the hold sheet for the view's object, in their order (empty:
  // no sheet). Each row reads the object from the view when chosen.
  std::vector<Ref<JXAction>> holdActionsForView(JXObjectView& view);
  // The sheet's sync row: the item's sync item screen (`syncItem`, else a
  // new one), or the alert saying why the item cannot be synced.
  void syncObject(const Ref<JXCBaseObject>& item, const Ref<JXCSyncItem>& syncItem, JXObjectView& view);
  // Where sheets of the view are anchored: its thumbnail, unless hidden or
  // of zero size.
  static platform::ui::View* anchorViewForObjectView(JXObjectView& view);

  // ---- Opening a directory (main thread): preferences, popup, search,
  // catalog, playlist, or a channel's installation or removal.
  virtual void navigateToObject(const Ref<JXCBaseObject>& object, JXObjectView* view);
  // The message of the "Unable to load %@" alert for a failed load.
  static std::string loadErrorMessage(std::int32_t status, bool unreachable);

  // ---- Information and sync (main thread, except syncDidEnd)
  void showInformationForObject(const Ref<JXCBaseObject>& object);
  void syncDidEnd();
  void localPlayerStateDidChange() {}

  // ---- Fields
  long targetOrientation() const { return targetOrientation_; }
  void setTargetOrientation(long orientation) { targetOrientation_ = orientation; }
  bool loadThumbs() const { return loadThumbs_.load(); }
  void setLoadThumbs(bool on) { loadThumbs_.store(on); }
  bool displayed() const { return displayed_.load(); }
  bool lastOnlineState() const { return lastOnlineState_.load(); }
  bool needsContainerRefresh() const { return needsContainerRefresh_; }
  void setNeedsContainerRefresh(bool on) { needsContainerRefresh_ = on; }
  bool handleObjectEvents() const { return handleObjectEvents_; }
  void setHandleObjectEvents(bool on) { handleObjectEvents_ = on; }
  std::recursive_mutex& eventLock() { return eventLock_; }
  std::recursive_mutex& refreshLock() { return refreshLock_; }
  Ref<JXOperationMonitor> refreshMonitor() const;
  // The online state of the browsing screens: online and not synced-only.
  static bool onlineState();
  // The container's path as log lines show it: without its query.
  static std::string pathForLog(const Ref<JXCContainer>& container);
  static std::string pathForLog(const std::optional<std::string>& path);

  // ---- Lifecycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

  // ---- Scrolling: no thumbnail loads and no object events while moving
  void scrollViewWillBeginDragging(platform::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) override;

 protected:
  // The refresh a screen starts when it appears: steps 1 to 6 of the live
  // reload with the reconnection and the synced fallback.
  void startLiveRefresh();

 private:
  void liveRefreshFailed(const Ref<JXCContainer>& shown);
  void reconnected(const Ref<JXCContainer>& shown);
  void fallBackToSyncedContainer(const Ref<JXCContainer>& shown, const Ref<JXCContainer>& synced);
  void showDetail(const Ref<JXCBaseObject>& item, const Ref<JXCBaseObject>& actionItem);
  void showInformationForSeason(const Ref<JXCBaseObject>& season);
  void playChecked(const Ref<JXCBaseObject>& object, JXObjectView* view, bool shuffle,
                   const JXCPlayQueueFilter* filter);
  void navigateToPreferences(const Ref<JXCDirectoryObject>& directory);
  void navigateToPopup(const Ref<JXCDirectoryObject>& directory, const WeakRef<JXObjectView>& view);
  void navigateToSearch(const Ref<JXCDirectoryObject>& directory);
  void navigateToDirectory(const Ref<JXCDirectoryObject>& directory);
  void directoryLoaded(const Ref<JXCDirectoryObject>& directory, const Ref<JXCContainer>& listing,
                       const Ref<JXCContainer>& container);
  void openCatalog(const Ref<JXCDirectoryObject>& directory, const Ref<JXCContainer>& container);
  void openPlaylist(const Ref<JXCDirectoryObject>& directory, const Ref<JXCContainer>& container);
  void channelInstalled(const Ref<JXCContainer>& listing, const Ref<JXCContainer>& container,
                        const Ref<JXCDirectoryObject>& directory);
  void goToInstalledChannel(const Ref<JXCContainer>& listing, std::size_t position, bool openChannel);
  void channelRemoved(const Ref<JXCDirectoryObject>& directory);
  void playTrailer(const Ref<JXCBaseObject>& item);
  WeakRef<JXMediaTableViewController> weakScreen();

  Ref<JXCContainer> container_;   // written on main under containerMutex_
  mutable std::mutex containerMutex_;
  long targetOrientation_ = 1;
  std::atomic<bool> loadThumbs_{false};
  std::atomic<bool> displayed_{false};
  std::atomic<bool> lastOnlineState_{false};
  bool needsContainerRefresh_ = false;
  bool handleObjectEvents_ = false;
  std::recursive_mutex eventLock_;
  std::recursive_mutex refreshLock_;
  mutable std::mutex monitorMutex_;
  std::weak_ptr<JXOperationMonitor> refreshMonitor_;
  std::vector<platform::ObserverToken> appearanceObservers_;
};
