// JXHomeViewController: the home screen, the root of the main navigation.
// One sideways row per home list of the content manager (library sections,
// channels, on deck, recently added, queue, recommendations, playlists),
// in the order and selection of the home-screen settings. Each row has a
// container of its own that is never replaced.
//
// Threads: the content handlers run on the posting threads; they hand the
// new children to the next row update and never touch a row container.
// updateTable works out the rows on the background queue under the row
// lock, then applies children and section changes in one synchronous main
// step. Main never takes the row lock, so that hand-over cannot deadlock.
// While a video plays the update is skipped and the screen marked dirty;
// it runs again when playback changes or the screen appears.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ui/kit/JXScreenTable.h"
#include "platform/ObserverToken.h"
#include "platform/RunLoop.h"
#include "platform/ui/controller/SearchDisplayController.h"
#include "search/JXSearchController.h"
#include "ui/browse/JXSectionTableViewController.h"
#include "ui/objectviews/JXColumnTableViewCell.h"

class JXCContainer;
class JXCObject;
class JXLonelyAppView;
class JXOnlineSearchSectionHeaderView;
class JXSearchBar;

class JXHomeViewController : public JXSectionTableViewController,
                             public platform::ui::SearchDisplayDelegate,
                             public JXSearchControllerDelegate,
                             public JXHomeScreenSearch,
                             public JXHomeScreenNotifications {
 public:
  using Objects = std::vector<Ref<JXCObject>>;
  using Rows = std::vector<Ref<JXCContainer>>;
  // The sections a row change deletes (old positions) and inserts (new ones).
  struct RowDiff {
    std::set<long> deleted;
    std::set<long> inserted;
    bool operator==(const RowDiff&) const = default;
  };

  JXHomeViewController();
  ~JXHomeViewController() override;

  // Once per process: adds "onDeck" to stored defaults that predate it.
  static void initialize();
  static RowDiff diffRows(const Rows& before, const Rows& after);
  // 10 on handheld devices, 20 on tablets.
  static std::size_t rowLimit();
  static Objects arrayWithUnwatchedObjectsInArray(const Objects& objects);
  // Never accessed channels last, else the latest access first.
  static Objects sortedChannels(Objects channels);

  void registerNotifications() override;
  void unregisterNotifications() override;

  // ---- Content handlers (any thread)
  void librarySectionsDidUpdate();
  void playlistsDidUpdate();
  void channelsDidUpdate();
  void onDeckDidUpdate();
  void recentlyAddedDidUpdate();
  void queueDidUpdate();
  void recommendationsDidUpdate();
  void connectivityDidChange();
  void homeScreenSettingsDidChange();
  // Hands the children to the next row update (cut to the row limit).
  void updateContainer(const Ref<JXCContainer>& container, Objects children, bool limit);
  // Any thread: recomputes the rows and applies them on main.
  void updateTable();
  // True while a row update is queued or running (tests wait on it).
  bool isUpdating() const { return updatesInFlight_.load() > 0; }
  bool needsUpdate() const { return dirty_.load(); }
  // Whether the user has scrolled the rows since the screen was loaded.
  bool hasScrolled() const { return hasScrolled_.load(); }

  Ref<JXCContainer> containerForKey(std::string_view key) const;
  JXObjectViewClass objectViewClassForContainer(const Ref<JXCContainer>& container) const;
  Rows currentContainers() const;

  // ---- Refresh and the empty state
  bool canRefreshContent() override { return true; }
  void refreshContent() override;
  static bool allServersUnreachable();
  void showLonelyAppView();
  void serverReachabilityCheckDidEnd();
  Ref<JXLonelyAppView> lonelyAppView() const;

  // ---- Search bar: enabled with "Search" online, dimmed and disabled
  // offline (any thread; the work runs on main).
  void updateSearchBarState();
  const Ref<JXSearchBar>& searchBar() const { return searchBar_; }

  // ---- Search (main thread): a text searches the current server (else
  // the online lookup node) 0.75 s after its last change; the results
  // table shows one section per kind of result.
  const Ref<platform::ui::SearchDisplayController>& searchDisplayController() const { return searchDisplay_; }
  const Ref<JXSearchController>& searchController() const { return searchController_; }
  bool searchDelayPending() const { return searchDelayTimer_ && searchDelayTimer_->isValid(); }
  void configureDelayedSearchForText(const std::string& text);
  void invalidateSearchTimer();
  void finishSearch();
  // The main navigation's home button ends an active search.
  bool isSearchActive() const override { return searchDisplay_ && searchDisplay_->isActive(); }
  void setSearchActive(bool active, bool animated) override;
  Ref<platform::ui::TableView> activeSearchResultsTableView() override;

  void didLoadSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                     platform::ui::TableView& table) override;
  void willUnloadSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                        platform::ui::TableView& table) override;
  void willShowSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                      platform::ui::TableView& table) override;
  void didHideSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                     platform::ui::TableView& table) override;
  bool shouldReloadTableForSearchString(platform::ui::SearchDisplayController& controller,
                                        const std::string& text) override;
  void searchDisplayControllerWillEndSearch(platform::ui::SearchDisplayController& controller) override;
  void searchDisplayControllerDidEndSearch(platform::ui::SearchDisplayController& controller) override;

  void searchControllerReceivedResultsForSearchText(JXSearchController& controller,
                                                    const std::optional<std::string>& text) override;
  void searchControllerDidBeginSearchForText(JXSearchController& controller,
                                             const std::optional<std::string>& text) override;
  void searchControllerDidEndSearchForText(JXSearchController& controller,
                                           const std::optional<std::string>& text) override;

  // ---- Table
  long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
  long numberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& tableView,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                const platform::ui::IndexPath& indexPath) override;
  Ref<JXCDirectoryObject> viewAllObjectForSection(platform::ui::TableView& tableView, long section) override;
  std::optional<double> heightForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  Ref<platform::ui::View> viewForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  // The channels row's "view all" opens the channel screen; everything
  // else takes the browsing screens' routes.
  void navigateToObject(const Ref<JXCBaseObject>& object, JXObjectView* view) override;

  // ---- Lifecycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void willAnimateRotationToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
  void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
  void didReceiveMemoryWarning() override;
  // The logo in the navigation bar: 32 points high in landscape, 44 in
  // portrait, on handheld devices only.
  void setTitleViewFrameForOrientation(platform::ui::InterfaceOrientation orientation);

 private:
  static bool videoIsPlaying();
  Ref<JXCContainer> rowAt(long section) const;
  bool isShown(const Ref<JXCContainer>& container, std::size_t childCount) const;
  void applyRows(Rows rows, const RowDiff& diff, std::map<JXCContainer*, Objects> children);
  void removeLonelyAppView();
  void tuckSearchBarAway(platform::ui::ScrollView& table);
  void noteRows(const Rows& rows);
  bool isResultsTable(const platform::ui::TableView& tableView) const;
  // The result rows of the search (empty without a search).
  std::vector<Ref<JXCContainer>> resultRows() const;
  Ref<JXCContainer> resultRowAt(long section) const;
  bool isVideoClips(const Ref<JXCContainer>& row) const;

  Ref<JXSearchBar> searchBar_;
  Ref<platform::ui::SearchDisplayController> searchDisplay_;
  Ref<JXSearchController> searchController_;
  Ref<platform::RunLoopTimer> searchDelayTimer_;
  platform::ObserverToken operationCountObserver_;
  bool firstDisplay_ = true;
  std::string notedRows_;  // main thread
  std::atomic<bool> hasScrolled_{false};
  std::atomic<bool> dirty_{false};
  std::atomic<int> updatesInFlight_{0};
  Ref<JXCContainer> ownedLibrarySectionContainer_, sharedLibrarySectionContainer_, channelContainer_,
      onDeckContainer_, recentlyAddedContainer_, queueContainer_, recommendationsContainer_, playlistsContainer_;

  mutable std::mutex stateLock_;  // currentContainers_, lonelyAppView_, pending_
  Rows currentContainers_;
  Ref<JXLonelyAppView> lonelyAppView_;
  // Children waiting for the next main step, by row container.
  std::map<JXCContainer*, Objects> pending_;

  std::recursive_mutex contentLock_;  // the content handlers, one at a time
  std::mutex rowLock_;                // updateTable; never taken on main
  std::mutex observerLock_;
  std::vector<platform::ObserverToken> observers_;
};
