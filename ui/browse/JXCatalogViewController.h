// JXCatalogViewController: the screen of one container of a server (a
// library section, a directory, a channel, a playlist, the account
// service's lists). Its rows are grid rows of object views of the style
// the container calls for, cut into letter sections with an index at the
// right edge. A library section (or a root of the account service) comes
// through a filter controller that pages its content: the screen starts
// empty with a spinner and takes the container when the first window
// arrives; placeholders scrolled into view ask for their run. A container
// paged by a next-page item shows a last "Loading" row that fetches the
// next page when it appears.
//
// Threads: main, except setViewStyleForContainer and formatContainer
// (also from background work; the states are safe from any thread).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/controller/SearchDisplayController.h"
#include "search/JXCFilterController.h"
#include "ui/browse/JXCatalogState.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/filter/JXEnhancedFilterViewController.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/queue/JXPlaylistPulldownActionsView.h"

class JXCDirectoryObject;
class JXSearchBar;

class JXCatalogViewController : public JXMediaTableViewController,
                                public JXCFilterControllerDelegate,
                                public JXEnhancedFilterViewControllerDelegate,
                                public JXPlaylistPulldownActionsViewDelegate,
                                public platform::ui::SearchDisplayDelegate,
                                public platform::ui::SearchBarDelegate,
                                public JXImageLoaderDelegate {
 public:
  JXCatalogViewController();
  ~JXCatalogViewController() override;
  // The screen for a container (may be null), built and with its view loaded.
  static Ref<JXCatalogViewController> withContainer(const Ref<JXCContainer>& container);

  // ---- Layout (main thread or the pre-show load)
  virtual void setViewStyleForContainer(const Ref<JXCContainer>& container);
  void formatContainer(const Ref<JXCContainer>& container, JXCatalogState& state);
  JXCatalogState& stateForTableView(platform::ui::TableView& tableView);
  Ref<JXCContainer> containerForTableView(platform::ui::TableView& tableView) override;

  // ---- Data source and delegate
  long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
  long numberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& tableView,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                const platform::ui::IndexPath& indexPath) override;
  void willDisplayCell(platform::ui::TableView& tableView, platform::ui::TableViewCell& cell,
                       const platform::ui::IndexPath& indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(platform::ui::TableView& tableView) override;
  long sectionForSectionIndexTitle(platform::ui::TableView& tableView, const std::string& title, long index) override;

  // ---- Paging
  void loadMoreItems();
  void ensureVisibleContentLoaded();
  void startActivity();
  void stopActivity();

  // ---- Search
  // The searches offered as scopes: the filter controller's, else the
  // container's search directories.
  std::vector<Ref<JXCDirectoryObject>> currentSearchObjects() const;
  // A new search bar over a new search display controller, or null when
  // there is nothing to search.
  Ref<JXSearchBar> createSearchBar();
  // The pull-down header above the first row, around the search bar when
  // there is something to search; without one only when online and not
  // limited to synced content.
  void updateTableHeader();
  // The table's offset when the header was built (the index's search symbol scrolls back to it).
  platform::ui::Point originalOffset() const { return originalOffset_; }
  bool searchBarShouldBeginEditing(platform::ui::SearchBar& bar) override;
  bool searchBarShouldEndEditing(platform::ui::SearchBar& bar) override;
  const Ref<platform::ui::SearchDisplayController>& searchController() const { return searchController_; }
  Ref<platform::ui::TableView> activeSearchResultsTableView() override;
  // One scope title per search: its title without a leading "Search " and
  // a trailing "..."; searches without a title are skipped.
  static std::vector<std::string> scopeButtonTitles(const std::vector<Ref<JXCDirectoryObject>>& searches);
  // Typed text: a changed text (re)starts the 1.5 s delay on the main run
  // loop, the text of the last search started cancels it. Always true (the
  // results reload at once and show their "Loading" row).
  bool shouldReloadTableForSearchString(const std::string& text);
  // Loads the container's search at `scope` with the text as its query;
  // results of an older search are dropped.
  void performSearchWithString(const std::string& text);
  void setSearchScope(std::size_t scope) { searchScope_ = scope; }

  // ---- Search display and search bar delegate
  void didLoadSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                     platform::ui::TableView& table) override;
  void willShowSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                      platform::ui::TableView& table) override;
  void didHideSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                     platform::ui::TableView& table) override;
  void willUnloadSearchResultsTableView(platform::ui::SearchDisplayController& controller,
                                        platform::ui::TableView& table) override;
  void searchDisplayControllerDidEndSearch(platform::ui::SearchDisplayController& controller) override;
  bool shouldReloadTableForSearchString(platform::ui::SearchDisplayController& controller,
                                        const std::string& text) override;
  void searchBarSelectedScopeButtonIndexDidChange(platform::ui::SearchBar& bar, long index) override;
  void endSearch();
  Ref<JXCContainer> searchContainer() const;
  std::optional<std::string> searchString() const;
  bool searchDelayPending() const { return searchDelayTimer_ && searchDelayTimer_->isValid(); }
  // The results show their single "Loading" row: no results yet and the
  // search has not ended (a failed search ends it, showing no rows).
  bool searchUnderWay() const;

  // ---- JXCFilterControllerDelegate
  void filterControllerDidBeginLoading(JXCFilterController& controller) override;
  void filterControllerDidLoadContentInRange(JXCFilterController& controller, JXCContentRange range) override;
  void filterControllerDidLoadSectionIndexes(JXCFilterController& controller) override;
  void filterControllerDidFinishLoading(JXCFilterController& controller) override;
  void filterControllerDidFailToLoadContentInRange(JXCFilterController& controller, JXCContentRange range,
                                                   std::int32_t status) override;

  // The filter screen changed the filters of `controller`: when it is the
  // screen's own, back to the top and empty, and the section loads again.
  void filtersDidChangeForController(JXCFilterController& controller);

  // ---- Filter button and pull-down header (JXCatalogViewControllerFilters.cpp)
  // The right-hand buttons, then the filter button.
  void updateActionButtons() override;
  // The filter button at the left of the navigation bar (only with a filter controller).
  void updateLeftBarButtonItems();
  const Ref<platform::ui::Button>& filterButton() const { return filterButton_; }
  // Loads the filters under the overlay, then opens the filter screen as the frame's side panel.
  void showSectionFilterMenu();
  void enhancedFilterViewController(JXEnhancedFilterViewController& screen, JXCFilterController& controller) override;
  void updatePulldownActionsBarWithSearchBar(const Ref<platform::ui::SearchBar>& searchBar);
  void removePulldownView();
  void rebuildHeaderAfterSearch();
  const Ref<JXPlaylistPulldownActionsView>& pulldownView() const { return pulldownView_; }
  void playButtonTapped(platform::ui::Button& sender) override;
  void shuffleButtonTapped(platform::ui::Button& sender) override;

  // ---- Action buttons: the preferences (with a preferences directory),
  // the sync button (not in the channels area, the account's queue or
  // recommendations), then the inherited ones.
  std::vector<Ref<JXButtonAction>> buttonActionsForView() override;
  // Whether the sync button would be enabled: a sync list, and a server
  // that is a media server not reached through the account service's host.
  bool syncButtonEnabled() const;
  // The sync item screen of the container in a popover, or the alert
  // saying why it cannot be synced.
  void showSyncItemSettings(platform::ui::View& sender);

  // ---- Notifications (observed while the screen shows)
  // Connectivity changed: back to the root screen.
  void connectivityDidChange();
  // The server of the screen's container changed its reachability: reload.
  void serverReachabilityDidChange(const Ref<platform::Object>& server);

  // ---- The view: the list inside a plain root view, over the dark
  // background with the container's blurred art (system 7 and later).
  void loadView() override;
  void viewDidLayoutSubviews() override;
  // Asks for the container's art: from its server's transcoder while it is
  // reachable, else the synced copy (inside sync storage only).
  void loadBackgroundArt();
  // Blurs the image on the calling thread and shows it on main (fading in
  // once the screen has appeared).
  void setBackgroundArtImage(const Ref<platform::ui::Image>& image);
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;
  const Ref<platform::ui::ImageView>& artworkView() const { return artworkView_; }
  // The letter index: light grey letters on a clear ground.
  void fixIndexColor();
  // Whether a table of the screen scrolled while it has a search bar.
  bool hasScrolled() const { return hasScrolled_.load(); }

  // ---- Lifecycle and scrolling
  void viewDidAppear(bool animated) override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void didReceiveMemoryWarning() override;
  void willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
  void scrollViewWillBeginDragging(platform::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) override;
  void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;

  // ---- Fields
  JXCatalogState& tableState() { return tableState_; }
  JXCatalogState& searchTableState() { return searchTableState_; }
  const Ref<JXCFilterController>& filterController() const { return filterController_; }
  const Ref<JXCDirectoryObject>& prefs() const { return prefs_; }
  std::vector<std::string> sectionIndexTitles() const;
  bool activityIndicatorVisible() const { return activityIndicatorVisible_.load(); }
  const Ref<platform::ui::ActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }

 protected:
  // Construction for a container (subclasses call it from their maker).
  void initWithContainer(Ref<JXCContainer> container);

 private:
  long columnsFor(const JXCatalogState& state, const Ref<JXCContainer>& container) const;
  bool hasPagingSection(const Ref<JXCContainer>& container) const;
  void contentArrived();
  // Drops the search container (its load stops) and the text.
  void clearSearch();

  JXCatalogState tableState_;
  JXCatalogState searchTableState_;
  Ref<JXCFilterController> filterController_;
  Ref<platform::ui::ActivityIndicatorView> loadingIndicator_;
  Ref<JXCDirectoryObject> prefs_;
  mutable std::mutex titlesMutex_;
  std::vector<std::string> sectionIndexTitles_;
  std::atomic<bool> activityIndicatorVisible_{false};
  mutable std::mutex searchMutex_;
  Ref<JXCContainer> searchContainer_;
  std::optional<std::string> searchString_;
  bool searchEnded_ = false;
  // The server of a failed load was asked again once (behind "Reconnecting").
  bool reconnectTried_ = false;
  std::atomic<std::size_t> searchScope_{0};
  Ref<platform::ui::SearchDisplayController> searchController_;
  Ref<platform::ui::ImageView> artworkView_;
  std::atomic<bool> shouldFadeInArtwork_{false};
  std::atomic<bool> hasScrolled_{false};
  Ref<platform::RunLoopTimer> searchDelayTimer_;
  std::vector<platform::ObserverToken> observers_;
  // Kept while the screen is on the navigation stack, also when covered.
  platform::ObserverToken playlistsObserver_;
  std::recursive_mutex activityLock_;
  Ref<platform::ui::Button> filterButton_;
  Ref<JXPlaylistPulldownActionsView> pulldownView_;
  platform::ui::Point originalOffset_;
};

// The merged "Recently Added" and "On Deck" lists of the home screen:
// always mixed-media icons.
class JXUniversalMediaViewController : public JXCatalogViewController {
 public:
  static Ref<JXUniversalMediaViewController> withContainer(const Ref<JXCContainer>& container);
  void setViewStyleForContainer(const Ref<JXCContainer>& container) override;
};
