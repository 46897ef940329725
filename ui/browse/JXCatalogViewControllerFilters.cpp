// The catalog's filter button with the filter screen it opens, and the
// Play/Shuffle pull-down header above its first row.
#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "model/JXCDirectoryObject.h"
#include "platform/Localization.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/controls/SearchBar.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXServerConfig.h"
#include "ui/browse/JXBrowseImages.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/search/JXSearchBar.h"

using namespace platform::ui;

namespace {
// The holder view keeps this size in both orientations, while the button inside it may shrink to
// 16 points, so the bar item takes the same room after a rotation.
constexpr double kFilterHolderSide = 32;
constexpr const char* kLibraryIdentifier = "com.zelkapp.plugins.library";
// Everything the screen lists, through its filter controller when it has one.
void playAllFromHeader(JXCatalogViewController& screen, bool shuffled) {
  // The filter controller's source wins over the container's. With neither a filter controller nor
  // a container, the source passed on is null.
  const auto& controller = screen.filterController();
  const auto shown = screen.container();
  Ref<JXCBaseObject> source = controller ? controller->source() : (shown ? shown->source() : nullptr);
  std::optional<JXCPlayQueueFilter> filter;
  if (controller) filter = JXEnhancedFilterViewController::playQueueFilterFor(*controller);
  // This points into the local optional above, so it is valid only during the call that follows.
  // Null means that no filter applies.
  const JXCPlayQueueFilter* used = filter ? &*filter : nullptr;
  if (shuffled)
    screen.shuffle(source, used);
  else
    screen.playAll(source, used);
}

}  // namespace

// ---- Filter button

void JXCatalogViewController::updateActionButtons() {
  JXMediaTableViewController::updateActionButtons();
  updateLeftBarButtonItems();
}

void JXCatalogViewController::updateLeftBarButtonItems() {
  // Without a filter controller there is nothing to filter: an item left from an earlier state is
  // taken down and the reference to its button is dropped with it.
  if (!filterController_) {
    navigationItem()->setLeftBarButtonItems({});
    filterButton_ = nullptr;
    return;
  }
  registerBrowseImages();
  auto device = UIDevice::currentDevice();
  const bool handheld = device->handheld();
  const bool landscape = isLandscape(Application::shared().statusBarOrientation());
  // A handheld in landscape gets a 16-point button; a handheld in portrait and any other device
  // get 32 points.
  const double side = handheld && landscape ? 16 : kFilterHolderSide;
  auto button = Button::withType(ButtonType::custom, Rect::make(0, 0, side, side));
  // The picture is picked once, from the filter state at this moment. A later change shows only
  // when the button is built again, which is why enhancedFilterViewController() ends with a call
  // to updateLeftBarButtonItems().
  button->setImage(UIImage::imageForCurrentOSNamed(filterController_->filtered() ? "ButtonBarFiltered.png"
                                                                                 : "ButtonBarFilter.png"),
                   kControlStateNormal);
  button->setContentMode(ContentMode::scaleAspectFit);
  button->setShowsTouchWhenHighlighted(true);
  button->setAccessibilityLabel(platform::localizedString("Filter"));
  // The screen holds the button and the button holds this handler, so a strong reference here
  // would keep the screen alive in a cycle.
  auto weak = weakSelf<JXCatalogViewController>();
  button->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    if (auto screen = weak.lock()) screen->showSectionFilterMenu();
  });
  auto holder = View::make<View>(Rect::make(0, 0, kFilterHolderSide, kFilterHolderSide));
  const bool flatPhone = handheld && device->OSVersion() >= 7.0f;
  // On a handheld from 7 on the button is centred at x = 4, so it hangs over the holder's left
  // edge: 32 points wide it spans -12 to 20, 16 points wide -4 to 12. Elsewhere a 32-point button
  // centred at 16 fills the holder exactly.
  button->setCenter({flatPhone ? 4.0 : 16.0, 16.0});
  holder->addSubview(button);
  filterButton_ = button;
  navigationItem()->setLeftBarButtonItems({BarButtonItem::withCustomView(holder)});
}

void JXCatalogViewController::showSectionFilterMenu() {
  if (!filterController_) return;
  // Both blocks hold this same controller, so the one that was loaded is the one presented, even
  // if the screen gets another controller during the load.
  auto controller = filterController_;
  auto weak = weakSelf<JXCatalogViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      platform::localizedString("Loading"), [controller] { controller->load(); },
      [weak, controller] {
        auto screen = weak.lock();
        auto services = JXScreenServices::shared();
        // Loading takes time: by now the screen may be gone, or a supplementary screen may already
        // be up, for instance after a second tap. In either case nothing is presented.
        if (!screen || services->supplementaryViewController(*screen)) return;
        auto filters = JXEnhancedFilterViewController::withFilterController(controller);
        filters->setDelegate(Ref<JXEnhancedFilterViewControllerDelegate>(screen));
        services->presentSupplementaryViewController(*screen, filters);
      });
}

void JXCatalogViewController::enhancedFilterViewController(JXEnhancedFilterViewController&,
                                                           JXCFilterController& controller) {
  // Compared by identity: a filter screen that was opened for an earlier controller must not
  // change the list now shown.
  if (filterController_.get() != &controller) return;
  auto table = tableView();
  // The list goes back to its top and the header is told that dragging has ended before it is
  // removed, so neither an old offset nor an open header carries over into the newly filtered
  // list.
  table->setContentOffset({0, 0});
  if (pulldownView_) pulldownView_->scrollViewDidEndDragging(*table, false);
  removePulldownView();
  filtersDidChangeForController(controller);
  updateLeftBarButtonItems();
}

// ---- Pull-down header

// The search bar sits in the pull-down header above the first row; the
// search display controller lifts it over the list while searching.
void JXCatalogViewController::updateTableHeader() {
  // A search bar puts the header up whatever the connection. The connectivity test further down
  // applies only to a header without a bar.
  if (auto bar = createSearchBar()) {
    bar->setAutoresizingMask(kAutoresizingFlexibleWidth);
    updatePulldownActionsBarWithSearchBar(bar);
    originalOffset_ = tableView()->contentOffset();
    reloadDataForVisibleTable();
    return;
  }
  auto connectivity = JXCConnectivity::current();
  // When offline, or when only synced content is shown, the method returns and leaves the present
  // header as it is. Without a connectivity object the header is built.
  if (connectivity && (!connectivity->isInternetReachable() || connectivity->onlyShowSyncedContent())) return;
  updatePulldownActionsBarWithSearchBar(nullptr);
}

// A search ended: the header is built again around a new bar, and stays open.
void JXCatalogViewController::rebuildHeaderAfterSearch() {
  if (UIDevice::currentDevice()->OSVersion() < 7.0f) return;
  // The ended controller and its bar are still in the middle of their own
  // call (the cancel button's tap): they go once it has returned.
  runOnMainQueueAsync([ended = searchController_] {});
  // Removed here and not left to updatePulldownActionsBarWithSearchBar(): that method returns
  // before its own removal when there is neither a bar nor buttons, and the header of the ended
  // search would stay.
  removePulldownView();
  auto bar = createSearchBar();
  if (bar) bar->setAutoresizingMask(kAutoresizingFlexibleWidth);
  updatePulldownActionsBarWithSearchBar(bar);
  if (pulldownView_) pulldownView_->setExpanded(true);
}

bool JXCatalogViewController::searchBarShouldBeginEditing(SearchBar& bar) {
  if (!pulldownView_) return true;
  const bool landscapePhone = UIDevice::currentDevice()->handheld() &&
                              isLandscape(Application::shared().statusBarOrientation());
  // The Play and Shuffle buttons fade only when the bar has scope titles and the device is not a
  // handheld in landscape. The flag is set before the header hears of the editing, so that it is
  // in place for that call.
  pulldownView_->setShouldFadeOutButtonsForSearch(!bar.scopeButtonTitles().empty() && !landscapePhone);
  pulldownView_->searchBarShouldBeginEditing(bar);
  return true;
}

bool JXCatalogViewController::searchBarShouldEndEditing(SearchBar& bar) {
  if (pulldownView_) pulldownView_->searchBarShouldEndEditing(bar);
  return true;
}

// Replaces the header with one that holds the search bar, the buttons or both. Buttons need a
// container that allows sync and has the library identifier; a container without an identifier
// fails the comparison.
void JXCatalogViewController::updatePulldownActionsBarWithSearchBar(const Ref<SearchBar>& searchBar) {
  const auto shown = container();
  bool buttons = shown && shown->allowSync() && shown->identifier() == std::optional<std::string>(kLibraryIdentifier);
  // The cast gives null when there is no container, no server or a server of another type, and
  // then the choice made above stands. A synced server record turns the buttons off.
  if (auto record = std::dynamic_pointer_cast<JXServerConfig>(shown ? shown->server() : nullptr))
    if (record->isSynced()) buttons = false;
  // With nothing to put in a header the method ends before the removal, so a header already in
  // place stays. Callers that want it gone call removePulldownView() themselves.
  if (!buttons && !searchBar) return;
  removePulldownView();
  pulldownView_ = JXPlaylistPulldownActionsView::withSearchBar(searchBar, buttons);
  const double height = JXPlaylistPulldownActionsView::heightFor(searchBar.get(), buttons);
  // The header lies at negative y inside the scrolling content: with a height of 88 it spans -88
  // to 0, just above the first row, and comes into view when the list is pulled down.
  pulldownView_->setFrame(Rect::make(0, -height, view()->bounds().size.width, height));
  pulldownView_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  pulldownView_->setDelegate(Ref<JXPlaylistPulldownActionsViewDelegate>(selfRef<JXCatalogViewController>()));
  tableView()->addSubview(pulldownView_);
}

void JXCatalogViewController::removePulldownView() {
  if (pulldownView_) pulldownView_->removeFromSuperview();
  pulldownView_ = nullptr;
}

void JXCatalogViewController::playButtonTapped(Button&) { playAllFromHeader(*this, false); }

void JXCatalogViewController::shuffleButtonTapped(Button&) { playAllFromHeader(*this, true); }
