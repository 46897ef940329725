/*
 * Shows a container as a table of grid rows with letter sections, paging, search and blurred
 * background art. A container either arrives ready or, for a library section or the account
 * service's root, is fed in by a filter controller that calls back here. In both cases the style
 * is chosen before formatting, because it fixes the column count by which formatting divides the
 * items into rows. The main list and the search results have separate JXCatalogState objects, and
 * the table callbacks pick one by the table that asks. Loads and image work run in the background
 * and come back to the main queue with weak references, so a closed screen drops the result.
 */
#include "ui/browse/JXCatalogViewController.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/JXMainNavigation.h"
#include "content/JXContentManager.h"
#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCPlaceholderObject.h"
#include "model/JXCRootObject.h"
#include "platform/Localization.h"
#include "platform/text/IndexedCollation.h"
#include "search/JXCFilterTypeObject.h"
#include "platform/NotificationCenter.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "core/UIDevice.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/gfx/ImageBlur.h"
#include "content/JXDeviceServer.h"
#include "model/JXChannelsRootObject.h"
#include "model/JXQueueRootObject.h"
#include "model/JXRecommendationsRootObject.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/ZelkConnection.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/sync/JXSyncItemViewController.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/search/JXSearchBar.h"

using platform::ui::IndexPath;
using platform::ui::TableView;

namespace {

// Height of the single row that stands for the next page. Grid rows use the table's own row height
// instead.
constexpr double kPagingRowHeight = 78;

// Compares by identity with the shared instance, so another server object for the same service
// would not match. A null server gives false.
bool isAccountService(const Ref<JXCServer>& server) {
  return server && server == std::static_pointer_cast<JXCServer>(JXMyZelkServerConfig::sharedInstance());
}

}  // namespace

JXCatalogViewController::JXCatalogViewController() : JXMediaTableViewController(platform::ui::TableViewStyle::plain) {}

// Stops a section load still running for this screen. The timer's block holds the screen weakly
// and would do nothing after this point; invalidating it takes it off the main run loop early.
JXCatalogViewController::~JXCatalogViewController() {
  if (filterController_) filterController_->cancel();
  if (searchDelayTimer_) searchDelayTimer_->invalidate();
}

// Built in two steps because initWithContainer hands out selfRef and weakSelf, which need an
// owning Ref to exist already. The same work could not be done in the constructor.
Ref<JXCatalogViewController> JXCatalogViewController::withContainer(const Ref<JXCContainer>& container) {
  auto screen = makeRef<JXCatalogViewController>();
  screen->initWithContainer(container);
  return screen;
}

// Takes the container by value because it is set to null once a filter controller takes over. The
// style and formatting steps further down then return at once, and contentArrived does that work
// when the content comes.
void JXCatalogViewController::initWithContainer(Ref<JXCContainer> container) {
  view();  // load the view first, so the spinner has somewhere to go
  auto source = container ? container->source() : nullptr;
  // These two kinds of source are loaded through a filter controller. Any other container is shown
  // as it was handed in.
  if (source && (std::dynamic_pointer_cast<JXCLibrarySectionObject>(source) ||
                 (std::dynamic_pointer_cast<JXCRootObject>(source) && isAccountService(container->server())))) {
    loadingIndicator_ = platform::ui::ActivityIndicatorView::withStyle(platform::ui::ActivityIndicatorStyle::whiteLarge);
    loadingIndicator_->setAutoresizingMask(
        platform::ui::kAutoresizingFlexibleLeftMargin | platform::ui::kAutoresizingFlexibleRightMargin |
        platform::ui::kAutoresizingFlexibleTopMargin | platform::ui::kAutoresizingFlexibleBottomMargin);
    const auto bounds = view()->bounds();
    loadingIndicator_->setCenter({bounds.midX(), bounds.midY()});
    // Invisible until startActivity fades it in.
    loadingIndicator_->setAlpha(0);
    view()->addSubview(loadingIndicator_);
    filterController_ = makeRef<JXCFilterController>(source);
    filterController_->setDelegate(Ref<JXCFilterControllerDelegate>(selfRef<JXCatalogViewController>()));
    setTitle(source->title().value_or(""));
    container = nullptr;  // the content comes through the filter controller
    // Comes last because the begin-loading callback needs the delegate and starts the spinner, so
    // both must be in place by now.
    filterController_->loadContent();
  }

  // The preferences directory: the last "settings" child; it leaves the list unless it is the only child.
  // The list noted where they stand when it stored its children; it is copied only when one leaves it.
  if (container) {
    const auto found = container->indexesOfSettingsEntries();
    if (!found.empty()) {
      auto children = container->children();
      // The positions were noted when the children were stored, so they are checked against the
      // present size before use, here and in the erase loop.
      if (found.back() < children.size())
        prefs_ = std::dynamic_pointer_cast<JXCDirectoryObject>(children[found.back()]);
      if (children.size() > 1) {
        // Works from the back so that the positions still to be erased stay valid: with entries at
        // 1 and 4, erasing 4 first leaves 1 pointing at the same child.
        for (auto at = found.rbegin(); at != found.rend(); ++at)
          if (*at < children.size()) children.erase(children.begin() + static_cast<std::ptrdiff_t>(*at));
        container->setChildren(std::move(children));
      }
    }
  }

  // The style goes first because formatting asks it for the column count. With a filter controller
  // the container is null here, and these two calls do nothing.
  setViewStyleForContainer(container);
  formatContainer(container, tableState_);
  setContainer(container);

  // The list had no settings entry of its own. A channel that says it has preferences then gets a
  // directory made up for it, so that the preferences button has something to open. A channel key
  // of "/video/abc" gives "/video/abc/:/prefs".
  if (!prefs_ && container) {
    auto channel = std::dynamic_pointer_cast<JXCChannelObject>(container->root());
    if (channel && channel->hasPrefs()) {
      auto prefs = makeRef<JXCDirectoryObject>();
      prefs->setPrefs(true);  // before it names the list, which it is no child of
      prefs->setContainer(container);
      prefs->setKey(channel->key().value_or("") + "/:/prefs");
      prefs_ = prefs;
    }
  }

  updateTableHeader();

  if (container) {
    const auto titles = container->titles();
    auto parentList = source ? source->container() : nullptr;
    // When the parent list mixes items of several parents, the last title alone would not tell
    // them apart, so the parent's title goes in front: "Show" and "Season 1" give "Show: Season
    // 1". Otherwise the last title is used, then the source's own.
    if (parentList && parentList->mixedParents() && source->parentTitle() && !titles.empty())
      setTitle(*source->parentTitle() + ": " + titles.back());
    else if (!titles.empty())
      setTitle(titles.back());
    else if (source && source->title())
      setTitle(*source->title());
  }
}

// ---- Layout

long JXCatalogViewController::columnsFor(const JXCatalogState& state, const Ref<JXCContainer>& container) const {
  const auto cls = state.objectViewClass();
  // At least 1, because callers divide by the result. It asks about the target orientation, so a
  // formatting done at the start of a rotation already counts the columns to come.
  return std::max(1L, cls.metrics->numberOfColumnsForContainer(container, targetOrientation()));
}

// Picks the style for the container and gives the matching table its row height. Search results
// are recognised by being the current searchContainer(), so they must be stored there before this
// is called; otherwise they would restyle the main list. A null container changes nothing.
void JXCatalogViewController::setViewStyleForContainer(const Ref<JXCContainer>& container) {
  if (!container) return;
  bool albums = false;
  // Stays false without a filter controller, for a source that is no library section, and while no
  // type is selected.
  if (filterController_ && std::dynamic_pointer_cast<JXCLibrarySectionObject>(filterController_->source()))
    if (auto type = filterController_->selectedType()) albums = type->value() == 9;
  const auto style = JXCatalogViewStyleForContainer(*container, albums);
  const bool search = container == searchContainer();
  JXCatalogState& state = search ? searchTableState_ : tableState_;
  state.setStyle(style);
  // Read after setStyle, since the object-view class follows the style just stored.
  const double height = state.objectViewClass().metrics->rowHeightForContainer(container);
  auto weak = weakSelf<JXCatalogViewController>();
  // The hop waits, so the row height is in place before the caller goes on to format and reload,
  // whatever thread it runs on.
  runOnMainQueueSync([weak, height, search] {
    auto screen = weak.lock();
    if (!screen) return;
    auto table = search ? screen->activeSearchResultsTableView() : screen->tableView();
    // There is no results table once the search has ended, and then the height is dropped.
    if (table) table->setRowHeight(height);
  });
}

// Works out the letter sections of a container and stores them in `state`. With a filter
// controller the counts per letter come from the controller, since the container may still hold
// placeholders without titles. Otherwise every child's letter counts. The style must be set
// already, as it decides the number of columns.
void JXCatalogViewController::formatContainer(const Ref<JXCContainer>& container, JXCatalogState& state) {
  if (!container) return;
  const long columns = columnsFor(state, container);
  if (filterController_) {
    // When there are no counts or no index is wanted, the state is left alone. The sections were
    // cleared when loading began, so they stay absent and the table counts its rows from the
    // children.
    const auto sizes = filterController_->sizesByLetter();
    if (sizes && filterController_->shouldShowSectionIndexes()) {
      std::vector<std::string> titles;
      auto sections = JXCatalogSectionsForLetterSizes(*sizes, columns, titles);
      {
        // The table may ask for the titles while a formatting runs on another thread. The lock
        // covers just the assignment, not the work before it.
        std::lock_guard lock(titlesMutex_);
        sectionIndexTitles_ = titles;
      }
      state.setSections(std::move(sections));
    }
    return;
  }
  const auto& indexTitles = platform::text::IndexedCollation::sectionIndexTitles();
  {
    std::lock_guard lock(titlesMutex_);
    sectionIndexTitles_ = indexTitles;
  }
  // The letters the load took, else each child's own; the children are
  // read only when there is no such list or artwork is carried over.
  std::vector<const std::string*> letters;
  const bool lettered = container->sortLetters(letters);
  // Reloaded lists keep the artwork the shown list already has, found
  // through the shown list's key index: the cost follows the new list.
  auto shown = containerFromAnyThread();
  // Formatting the list that is already on screen, as a rotation does, leaves no other list to
  // take artwork from.
  if (shown == container) shown = nullptr;
  const auto children = lettered && !shown ? JXCContainer::Children() : container->children();
  if (!lettered) {
    // Drops whatever the call left behind, because the loop adds exactly one entry per child and
    // the positions must match those of the children.
    letters.clear();
    letters.reserve(children.size());
  }
  for (const auto& child : children) {
    auto* item = dynamic_cast<JXCBaseObject*>(child.get());
    if (!lettered) {
      // A child without a sort title gets a null letter rather than being skipped, which keeps
      // letters and children in step. One such child is enough to leave the whole list without
      // letter sections.
      const auto title = item ? item->titleSort() : std::nullopt;
      // The address is kept until the sections are built, after `title` is gone, so it has to
      // refer to a string of the collation and not to the local one.
      letters.push_back(title && !title->empty() ? &platform::text::IndexedCollation::sectionTitleForSortTitle(*title)
                                                 : nullptr);
    }
    // From here on it is about artwork alone; the letter has been added above. An item that brings
    // its own picture keeps it.
    if (!item || !shown || item->thumbImage()) continue;
    const auto key = item->key();
    if (!key) continue;
    if (auto old = std::dynamic_pointer_cast<JXCBaseObject>(shown->childWithKey(*key)))
      if (auto picture = old->thumbImage()) item->setThumbImage(std::move(picture));
  }
  // Set even when the result is absent, so a reloaded list that has become too short for sections
  // loses the old ones.
  state.setSections(JXCatalogSectionsForLetters(letters, columns, indexTitles));
}

// Compares by address with the active results table. While no search is active, any table maps to
// the main state. containerForTableView makes the same choice, and the two must agree, or rows of
// one list would be counted with the columns of the other.
JXCatalogState& JXCatalogViewController::stateForTableView(TableView& tableView) {
  auto results = activeSearchResultsTableView();
  return results && results.get() == &tableView ? searchTableState_ : tableState_;
}

Ref<JXCContainer> JXCatalogViewController::containerForTableView(TableView& tableView) {
  auto results = activeSearchResultsTableView();
  if (results && results.get() == &tableView) return searchContainer();
  return JXMediaTableViewController::containerForTableView(tableView);
}

// Returns a copy made under the lock, so sectionIndexTitlesForTableView can add the search symbol
// without changing the stored titles.
std::vector<std::string> JXCatalogViewController::sectionIndexTitles() const {
  std::lock_guard lock(titlesMutex_);
  return sectionIndexTitles_;
}

// ---- Data source

bool JXCatalogViewController::hasPagingSection(const Ref<JXCContainer>& container) const {
  // True while a further page can be fetched or is being fetched. The table then has one extra
  // section, and it comes last.
  return container && (container->nextPageObject() || container->loadingMoreObjects());
}

// One section per letter, or a single one without letters, plus the paging section. Five letters
// and a next page make 6 sections, with the paging one at index 5. The other callbacks find the
// paging section as this count minus 1, so it has to stay at the end.
long JXCatalogViewController::numberOfSectionsInTableView(TableView& tableView) {
  const auto container = containerForTableView(tableView);
  auto& state = stateForTableView(tableView);
  if (&state == &searchTableState_ && searchUnderWay()) return 1;  // its one "Loading" row
  const auto sections = state.sections();
  const long count = sections ? long(sections->rowCounts.size()) : 1;
  return count + (hasPagingSection(container) ? 1 : 0);
}

// Tests in the same order as cellForRowAtIndexPath: the searching row, the paging row, then grid
// rows. A change to one has to be made in the other, or the table would ask for cells that the row
// count does not cover.
long JXCatalogViewController::numberOfRowsInSection(TableView& tableView, long section) {
  const auto container = containerForTableView(tableView);
  auto& state = stateForTableView(tableView);
  if (&state == &searchTableState_ && searchUnderWay()) return 1;
  if (hasPagingSection(container) && section == numberOfSectionsInTableView(tableView) - 1) return 1;
  if (!container) return 0;
  // The sections may be replaced between two questions of the table, so an index past the end
  // gives 0 rows instead of reading out of range.
  if (const auto sections = state.sections())
    return section < long(sections->rowCounts.size()) ? sections->rowCounts[std::size_t(section)] : 0;
  const long columns = columnsFor(state, container);
  // Rounds up so that a part-filled last row counts: 10 children in 4 columns give (10 + 3) / 4 =
  // 3 rows.
  return (long(container->childCount()) + columns - 1) / columns;
}

Ref<platform::ui::TableViewCell> JXCatalogViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                               const IndexPath& indexPath) {
  const auto container = containerForTableView(tableView);
  auto& state = stateForTableView(tableView);
  if ((&state == &searchTableState_ && searchUnderWay()) ||
      (hasPagingSection(container) && indexPath.section == numberOfSectionsInTableView(tableView) - 1)) {
    // Both special sections hold one row. A later row, should the table ask for it, gets an empty
    // cell.
    if (indexPath.row == 0) return JXLoadingTableViewCell::reusableCellForTableView(tableView);
    return platform::ui::TableViewCell::withStyle<platform::ui::TableViewCell>(platform::ui::TableViewCellStyle::defaultStyle, "");
  }
  // The cell wants the grid row counted from the top of the whole list, so the rows of the earlier
  // sections are added. With sections of 3 and 2 rows before it, row 1 of the third section is 3 +
  // 2 + 1 = 6.
  long row = indexPath.row;
  if (const auto sections = state.sections())
    for (long s = 0; s < indexPath.section && s < long(sections->rowCounts.size()); ++s)
      row += sections->rowCounts[std::size_t(s)];
  auto cell = JXColumnTableViewCell::dequeueReusableCell(tableView, state.objectViewClass(),
                                                          std::shared_ptr<JXObjectViewDelegate>(selfRef<JXCatalogViewController>()));
  cell->prepareViewsForContainer(container, unsigned(row), loadThumbs(), targetOrientation());
  return cell;
}

std::optional<double> JXCatalogViewController::heightForRowAtIndexPath(TableView& tableView,
                                                                      const IndexPath& indexPath) {
  // The paging section and the searching one hold one row: every later row
  // is a grid row, and the table asks for each of them at every reload.
  if (indexPath.row > 0) return tableView.rowHeight();
  if (hasPagingSection(containerForTableView(tableView)) &&
      indexPath.section == numberOfSectionsInTableView(tableView) - 1)
    return kPagingRowHeight;
  return tableView.rowHeight();
}

// Scrolling the paging row into view is what fetches the next page. The row can be shown again
// while that page is loading, and the loadingMoreObjects test then keeps a second request from
// starting.
void JXCatalogViewController::willDisplayCell(TableView& tableView, platform::ui::TableViewCell&,
                                              const IndexPath& indexPath) {
  const auto container = containerForTableView(tableView);
  if (!hasPagingSection(container) || indexPath.section != numberOfSectionsInTableView(tableView) - 1) return;
  if (container->nextPageObject() && !container->loadingMoreObjects()) loadMoreItems();
}

std::vector<std::string> JXCatalogViewController::sectionIndexTitlesForTableView(TableView& tableView) {
  // Without letter sections there is nothing to jump to, so the table gets no index at all.
  if (!stateForTableView(tableView).sections()) return {};
  auto titles = sectionIndexTitles();
  // The search symbol leads back to the header while it sits in the main list.
  const auto main = this->tableView();
  if (pulldownView_ && pulldownView_->superview() == main.get() && &tableView == main.get())
    titles.insert(titles.begin(), platform::ui::kTableViewIndexSearch);
  return titles;
}

// Returns the section to scroll to, or -1 for none. The search symbol is no letter: it scrolls to
// the stored original offset by itself and then returns -1. A letter without items has no entry
// and gives -1 too.
long JXCatalogViewController::sectionForSectionIndexTitle(TableView& tableView, const std::string& title, long) {
  if (title == platform::ui::kTableViewIndexSearch) {
    tableView.setContentOffset(originalOffset_);
    return -1;
  }
  const auto sections = stateForTableView(tableView).sections();
  if (!sections) return -1;
  const auto it = sections->sectionInfo.find(title);
  return it == sections->sectionInfo.end() ? -1 : it->second;
}

// ---- Paging

void JXCatalogViewController::loadMoreItems() {
  auto table = visibleTableView();
  const auto container = table ? containerForTableView(*table) : nullptr;
  // Tested again although willDisplayCell has done so, because this takes the visible table, which
  // need not be the one whose cell asked.
  if (!container || !container->nextPageObject() || container->loadingMoreObjects()) return;
  auto weak = weakSelf<JXCatalogViewController>();
  // The block keeps the container alive for the whole load but not the screen. When
  // loadMoreObjects returns false the table is left as it is.
  runInBackgroundAsync([weak, container] {
    if (!container->loadMoreObjects()) return;
    runOnMainQueueAsync([weak] {
      auto screen = weak.lock();
      if (!screen) return;
      screen->reloadDataForVisibleTable();
      if (auto visible = screen->visibleTableView()) visible->flashScrollIndicators();
    });
  });
}

// Turns the rows on screen into a range of children, finds the first placeholder in it and has the
// filter controller go on loading from there. Lists without a filter controller have nothing to
// fill in this way.
void JXCatalogViewController::ensureVisibleContentLoaded() {
  if (!filterController_ || !container()) return;
  auto table = tableView();
  table->layoutIfNeeded();  // a programmatic scroll reports before the rows of its offset are laid out
  const auto visible = table->indexPathsForVisibleRows();
  if (visible.empty()) return;
  const auto sections = tableState_.sections();
  // The first visible row counted from the top of the list, added up over the sections as in
  // cellForRowAtIndexPath.
  long row = visible.front().row;
  if (sections)
    for (long s = 0; s < visible.front().section && s < long(sections->rowCounts.size()); ++s)
      row += sections->rowCounts[std::size_t(s)];
  const long columns = columnsFor(tableState_, container());
  long offset = row * columns;
  long length = long(visible.size()) * columns;
  const long count = long(container()->childCount());
  // Near the end the window is moved back so that it ends with the last child. Row 5 with 4
  // columns and 3 visible rows gives offset 20 and length 12; with 30 children the offset becomes
  // 30 - 12 = 18.
  if (count > 0 && offset + length >= count) offset = count - length;
  // The list is shorter than the window: 10 children and a length of 12 give offset -2, which
  // becomes offset 0 and length 10.
  if (offset < 0) {
    length += offset;
    offset = 0;
  }
  // After the steps above this has an effect just for an empty list, where the length becomes 0
  // and the window holds nothing.
  if (offset + length > count) length = std::max(0L, count - offset);
  const auto window = container()->childrenInRange(std::size_t(offset), std::size_t(length));
  for (const auto& item : window) {
    if (std::dynamic_pointer_cast<JXCPlaceholderObject>(item)) {
      startActivity();
      break;
    }
    // Moves past each loaded item, so the offset ends on the first placeholder, or right behind
    // the window when there is none.
    ++offset;
  }
  // Called even when all visible items are there: the start of a drag cancelled the controller,
  // and this sets it going again from the new position.
  filterController_->continueLoadingContentFromOffset(std::size_t(offset));
}

void JXCatalogViewController::startActivity() {
  // The spinner exists just for lists with a filter controller. For the others this and
  // stopActivity do nothing.
  if (!loadingIndicator_) return;
  std::lock_guard lock(activityLock_);
  if (loadingIndicator_->isAnimating()) return;
  JXCLOG("Starting activity");
  auto table = tableView();
  loadingIndicator_->setAlpha(0);
  activityIndicatorVisible_ = true;
  loadingIndicator_->startAnimating();
  // The animation holds the spinner itself and not the screen, so the screen can go away while the
  // fade runs.
  auto indicator = loadingIndicator_;
  platform::ui::View::animate(0.2, [indicator] { indicator->setAlpha(1); });
}

void JXCatalogViewController::stopActivity() {
  if (!loadingIndicator_) return;
  std::lock_guard lock(activityLock_);
  if (!activityIndicatorVisible_) return;
  JXCLOG("Stopping activity");
  loadingIndicator_->setAlpha(1);
  // Cleared before the fade has ended, so a second call in the meantime returns early and does not
  // fade again. The spinner itself stops when the fade is done.
  activityIndicatorVisible_ = false;
  auto indicator = loadingIndicator_;
  platform::ui::View::animate(
      0.2, [indicator] { indicator->setAlpha(0); }, [indicator](bool) { indicator->stopAnimating(); });
}

// ---- Search

namespace {
// Seconds the text must rest before a search is sent.
constexpr double kSearchDelay = 1.5;
}  // namespace

std::vector<std::string> JXCatalogViewController::scopeButtonTitles(
    const std::vector<Ref<JXCDirectoryObject>>& searches) {
  std::vector<std::string> out;
  for (const auto& search : searches) {
    auto title = search ? search->title() : std::nullopt;
    if (!title) continue;
    // Shortens the menu wording to fit a button: "Search Movies..." becomes "Movies". A title
    // without this start or the three dots stays as it is.
    if (title->rfind("Search ", 0) == 0) title->erase(0, 7);
    if (title->size() >= 3 && title->compare(title->size() - 3, 3, "...") == 0) title->resize(title->size() - 3);
    out.push_back(*title);
  }
  return out;
}

// performSearchWithString calls this while it holds searchMutex_, so nothing in here may take that
// lock.
std::vector<Ref<JXCDirectoryObject>> JXCatalogViewController::currentSearchObjects() const {
  if (filterController_) return filterController_->searches();
  const auto shown = containerFromAnyThread();
  return shown ? shown->searchObjects() : std::vector<Ref<JXCDirectoryObject>>{};
}

Ref<JXSearchBar> JXCatalogViewController::createSearchBar() {
  const auto searches = currentSearchObjects();
  // Without a search object there is nothing to send a query to, and the caller gets no bar.
  if (searches.empty()) return nullptr;
  auto bar = platform::ui::View::make<JXSearchBar>(
      platform::ui::Rect::make(0, 0, view()->bounds().width(), platform::ui::SearchBar::kHeight));
  bar->setShowsScopeBar(true);
  if (searches.size() > 1) bar->setScopeButtonTitles(scopeButtonTitles(searches));
  // The screen owns the search controller, so the controller gets weak references back; strong
  // ones would keep both alive forever. The screen serves as data source and delegate of the
  // results table as well, which is why the table callbacks have to tell the two tables apart.
  searchController_ = makeRef<platform::ui::SearchDisplayController>(bar, weakSelf<platform::ui::ViewController>());
  searchController_->setDelegate(weakSelf<JXCatalogViewController>());
  searchController_->setSearchBarDelegate(weakSelf<JXCatalogViewController>());
  searchController_->setSearchResultsDataSource(weakSelf<JXCatalogViewController>());
  searchController_->setSearchResultsDelegate(weakSelf<JXCatalogViewController>());
  return bar;
}

// Null unless a search is active. The callers take null to mean that the main list is the one in
// question.
Ref<platform::ui::TableView> JXCatalogViewController::activeSearchResultsTableView() {
  if (!searchController_ || !searchController_->isActive()) return nullptr;
  return searchController_->searchResultsTableView();
}

void JXCatalogViewController::didLoadSearchResultsTableView(platform::ui::SearchDisplayController&,
                                                            TableView& table) {
  table.setBackgroundColor(UIColor::veryDarkBackgroundColor());
  table.setSeparatorColor(platform::ui::Color::clear());
}

void JXCatalogViewController::willShowSearchResultsTableView(platform::ui::SearchDisplayController&,
                                                             TableView& table) {
  const bool seven = UIDevice::currentDevice()->OSVersion() >= 7.0f;
  table.setBackgroundColor(seven ? UIColor::zelkVeryDarkColor() : UIColor::zelkVeryDarkColorWithAlpha(0.5f));
  table.setIndicatorStyle(platform::ui::ScrollIndicatorStyle::white);
  // Starts from a clean state. Without a results container searchUnderWay() is true, so the
  // results table opens with its one loading row.
  clearSearch();
}

void JXCatalogViewController::didHideSearchResultsTableView(platform::ui::SearchDisplayController&, TableView&) {
  clearSearch();
  setViewStyleForContainer(container());
  formatContainer(container(), tableState_);
}

void JXCatalogViewController::willUnloadSearchResultsTableView(platform::ui::SearchDisplayController&, TableView&) {
  clearSearch();
}

void JXCatalogViewController::searchDisplayControllerDidEndSearch(platform::ui::SearchDisplayController&) {
  {
    std::lock_guard lock(searchMutex_);
    if (searchContainer_) searchContainer_->cancel();
    searchContainer_ = nullptr;
  }
  rebuildHeaderAfterSearch();
}

bool JXCatalogViewController::shouldReloadTableForSearchString(platform::ui::SearchDisplayController&,
                                                               const std::string& text) {
  return shouldReloadTableForSearchString(text);
}

// Repeats the current text in the newly chosen scope. The old results are cancelled and dropped
// first, which brings back the loading row. With no text yet, the scope is just remembered for the
// next search. A negative index counts as the first scope.
void JXCatalogViewController::searchBarSelectedScopeButtonIndexDidChange(platform::ui::SearchBar&, long index) {
  searchScope_ = index < 0 ? 0 : std::size_t(index);
  std::optional<std::string> text;
  {
    std::lock_guard lock(searchMutex_);
    if (searchContainer_) searchContainer_->cancel();
    searchContainer_ = nullptr;
    text = searchString_;
  }
  if (!text) return;
  auto weak = weakSelf<JXCatalogViewController>();
  runInBackgroundAsync([weak, text] {
    auto screen = weak.lock();
    if (!screen) return;
    screen->performSearchWithString(*text);
    runOnMainQueueAsync([keep = std::move(screen)]() mutable { keep.reset(); });  // never ends on a worker
  });
}

// Puts the search off until typing pauses: "a" and then "ab" within 1.5 seconds search for "ab"
// alone. Returning to the text already searched for cancels the pending timer and starts nothing
// new, so the present results stay.
bool JXCatalogViewController::shouldReloadTableForSearchString(const std::string& text) {
  if (searchDelayTimer_) searchDelayTimer_->invalidate();
  searchDelayTimer_ = nullptr;
  if (text == searchString()) return true;
  auto weak = weakSelf<JXCatalogViewController>();
  searchDelayTimer_ = platform::RunLoopTimer::scheduledOn(
      platform::RunLoop::main(), platform::Seconds(kSearchDelay), false, [weak, text](platform::RunLoopTimer&) {
        if (auto screen = weak.lock()) screen->performSearchWithString(text);
      });
  return true;
}

Ref<JXCContainer> JXCatalogViewController::searchContainer() const {
  std::lock_guard lock(searchMutex_);
  return searchContainer_;
}

std::optional<std::string> JXCatalogViewController::searchString() const {
  std::lock_guard lock(searchMutex_);
  return searchString_;
}

// Decides whether the results table shows its loading row. That is so before a results container
// exists, and while the container is empty and its load has not ended. Once a load has ended
// without hits, the container's zero children are shown as zero rows.
bool JXCatalogViewController::searchUnderWay() const {
  std::lock_guard lock(searchMutex_);
  if (!searchContainer_) return true;
  return searchContainer_->childCount() == 0 && !searchEnded_;
}

// Cancels the load and forgets text and results. Clearing the container also makes
// performSearchWithString reject results that arrive later, since it compares them with the stored
// one.
void JXCatalogViewController::clearSearch() {
  std::lock_guard lock(searchMutex_);
  if (searchContainer_) searchContainer_->cancel();
  searchContainer_ = nullptr;
  searchString_ = std::nullopt;
  searchEnded_ = false;
}

void JXCatalogViewController::endSearch() {
  clearSearch();
  // clearSearch leaves the timer alone, and a text typed just before would otherwise still be
  // searched for after the end.
  if (searchDelayTimer_) searchDelayTimer_->invalidate();
}

// Replaces the current search: it cancels the old one, builds the query path of the selected
// scope, stores an empty results container and loads it in the background. The timer calls this on
// the main queue, a change of scope on a worker, so the search fields are changed under the lock.
void JXCatalogViewController::performSearchWithString(const std::string& text) {
  const auto shown = containerFromAnyThread();
  Ref<JXCContainer> results;
  {
    std::lock_guard lock(searchMutex_);
    if (searchContainer_) searchContainer_->cancel();
    searchContainer_ = nullptr;
    searchEnded_ = false;
    searchString_ = text;
    const auto searches = currentSearchObjects();
    const std::size_t scope = searchScope_.load();
    // The scope is remembered across searches while the search objects can change, so it may point
    // past the end. The search then ends without a request.
    if (!shown || scope >= searches.size()) {
      searchEnded_ = true;
      return;
    }
    std::string path = searches[scope]->path().value_or(searches[scope]->key().value_or(""));
    // A search path may carry parameters already: "/search?type=1" with the text "abc" becomes
    // "/search?type=1&query=abc", and plain "/search" becomes "/search?query=abc". The text is
    // encoded so that an "&" in it does not start a parameter of its own.
    path += path.find('?') == std::string::npos ? "?" : "&";
    path += "query=" + JXCStringAdditions::URLEncodedString(text);
    results = JXContentManager::sharedManager()->containerForServer(shown->server(), path, shown);
    if (!results) {
      searchEnded_ = true;
      return;
    }
    // Set before the container is stored in searchContainer_, where other threads can find it.
    results->setRoot(shown->root());
    searchContainer_ = results;
  }
  auto weak = weakSelf<JXCatalogViewController>();
  runInBackgroundAsync([weak, results] {
    // Runs without the lock, so that clearSearch or a newer search can cancel the load meanwhile.
    results->load();
    runOnMainQueueAsync([weak, results] {
      auto screen = weak.lock();
      if (!screen) return;
      {
        std::lock_guard lock(screen->searchMutex_);
        if (screen->searchContainer_ != results) return;  // a newer search or the end of the search
        screen->searchEnded_ = true;
      }
      // The lock has been released by now, and must be: setViewStyleForContainer calls
      // searchContainer(), which takes it again. As the results are still the stored container,
      // the style goes to the search table.
      screen->setViewStyleForContainer(results);
      screen->formatContainer(results, screen->searchTableState_);
      screen->reloadDataForVisibleTable();
    });
  });
}

// ---- Filter controller

void JXCatalogViewController::filterControllerDidBeginLoading(JXCFilterController&) {
  // The null container tells contentArrived that the next content is new and has to be set, styled
  // and formatted. The old sections go with it, so the reload does not report rows of a list that
  // is no longer there.
  setContainer(nullptr);
  tableState_.setSections(std::nullopt);
  startActivity();
  if (auto table = visibleTableView()) {
    table->setContentOffset({0, 0});
    table->reloadData();
  }
}

// Runs for every loaded range and again at the end. The first call after a reset takes over the
// controller's container and formats it; later calls find it in place and just reload the rows,
// which now show items where placeholders stood.
void JXCatalogViewController::contentArrived() {
  stopActivity();
  if (!container() && filterController_) {
    auto content = filterController_->container();
    setContainer(content);
    setViewStyleForContainer(content);
    formatContainer(content, tableState_);
    JXMainNavigation::mainController()->setCurrentContainer(content);
    loadBackgroundArt();
  }
  tableView()->reloadData();
  // The header is built once (again after a change of filters took it
  // away); a search rebuilds it when it ends.
  if (searchController_ && searchController_->isActive()) return;
  if (!pulldownView_ || pulldownView_->superview() != tableView().get()) updateTableHeader();
}

void JXCatalogViewController::filterControllerDidLoadContentInRange(JXCFilterController&, JXCContentRange) {
  contentArrived();
}

// Nothing is done here, as formatContainer asks the controller for the counts per letter itself.
void JXCatalogViewController::filterControllerDidLoadSectionIndexes(JXCFilterController&) {}

void JXCatalogViewController::filterControllerDidFinishLoading(JXCFilterController&) { contentArrived(); }

// Ends the spinner and then takes one of two ways: a single new attempt after checking the server
// again, or an alert with the section's title.
void JXCatalogViewController::filterControllerDidFailToLoadContentInRange(JXCFilterController& controller,
                                                                          JXCContentRange, std::int32_t status) {
  JXCLOG("Loading the section failed with status %@", std::to_string(status));
  stopActivity();
  // Told, not left as an empty list: the section could not be loaded live
  // and nothing of it is on the device.
  const auto shown = containerFromAnyThread();
  const auto section = controller.source();
  // The section's own server comes first, then that of the shown container. With neither, the
  // failure counts as unreachable and goes straight to the alert.
  const auto server = section && section->server() ? section->server() : shown ? shown->server() : nullptr;
  const bool unreachable = !server || !server->reachable();
  // A server thought reachable that did not answer may have gone away: ask
  // again, once, behind "Reconnecting"; gone, the section opens from what
  // the device holds of it.
  if (!unreachable && status == 0 && server != JXDeviceServer::currentServer() && !reconnectTried_) {
    // Set before the new attempt, so that a second failure passes this branch and ends in the
    // alert.
    reconnectTried_ = true;
    WeakRef<JXCatalogViewController> weak = weakSelf<JXCatalogViewController>();
    WeakRef<JXCFilterController> weakController = filterController_;
    runOnMainQueueAsync([weak, weakController, server] {
      JXMainNavigation::mainController()->showHUDWithText(
          platform::localizedString("Reconnecting"), [server] { server->resetReachability(); },
          [weak, weakController, server] {
            auto screen = weak.lock();
            auto filters = weakController.lock();
            // By the time the check is done the screen may be closed or use another controller,
            // and the old one must not load into it.
            if (!screen || !filters || screen->filterController_ != filters) return;
            if (!server->reachable()) JXCLOG("Server %@ is gone - opening what is stored of the section", server);
            // Reachable again or not, the section loads anew; a second
            // failure is reported below.
            filters->loadContent();
          },
          [server] {
            // Cancelling ends the reachability check for servers of this class; others are left
            // alone.
            if (auto config = std::dynamic_pointer_cast<JXServerConfig>(server)) config->cancelReachabilityUpdate();
          });
    });
    return;
  }
  std::string title;
  // The section the controller pages; a list that never loaded has no source.
  if (section) title = section->title().value_or("");
  // Each step runs just while the title is still empty: the section's title, then that of the
  // shown list's source, then the list's friendly name. If all are missing, the alert shows an
  // empty name.
  if (auto source = title.empty() && shown ? shown->source() : nullptr) title = source->title().value_or("");
  if (title.empty() && shown) title = shown->friendlyName().value_or("");
  runOnMainQueueAsync([title, status, unreachable] {
    JXAlertView::showWithTitle(platform::format(platform::localizedString("Unable to load %@"), title),
                               JXMediaTableViewController::loadErrorMessage(status, unreachable),
                               platform::localizedString("OK"));
  });
}

void JXCatalogViewController::filtersDidChangeForController(JXCFilterController& controller) {
  // A late call from a controller that has been replaced must not empty the list now shown.
  if (filterController_.get() != &controller) return;
  tableView()->setContentOffset({0, 0});
  hasScrolled_ = false;
  // The list is emptied and reloaded before the new load starts, so the table does not keep rows
  // of the old filter. As after the begin-loading callback, the null container makes
  // contentArrived take over the new content.
  setContainer(nullptr);
  tableState_.setSections(std::nullopt);
  tableView()->reloadData();
  filterController_->loadContent();
}

// ---- The view and its art

void JXCatalogViewController::loadView() {
  JXMediaTableViewController::loadView();
  auto table = tableView();
  // The table is placed inside a plain view, so that the spinner, which is added to that view,
  // stays put while the table scrolls under it.
  auto root = platform::ui::View::make<platform::ui::View>(table->frame());
  table->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  setViewHoldingTable(root);
  root->addSubview(table);
  // Older systems stop here and have no artwork view, which is why the art methods test
  // artworkView_ for null.
  if (UIDevice::currentDevice()->OSVersion() < 7.0f) return;
  table->setSectionIndexBackgroundColor(platform::ui::Color::rgb(0, 0, 0, 0.4f));
  auto background = platform::ui::View::make<platform::ui::View>(table->bounds());
  background->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  background->setBackgroundColor(platform::ui::Color::rgb(0.039f, 0.047f, 0.051f, 1.0f));
  table->setBackgroundView(background);
  artworkView_ = platform::ui::ImageView::withImage(nullptr);
  artworkView_->setFrame(background->bounds());
  artworkView_->setContentMode(platform::ui::ContentMode::scaleAspectFill);
  artworkView_->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  // Transparent until setBackgroundArtImage has a picture for it.
  artworkView_->setAlpha(0);
  background->addSubview(artworkView_);
}

void JXCatalogViewController::viewDidLayoutSubviews() {
  JXMediaTableViewController::viewDidLayoutSubviews();
  tableView()->setFrame(view()->bounds());
}

// Gets the art of the shown container. With a reachable server it is requested and comes back
// through imageLoaded, with the container as its context. Otherwise a synced copy is looked up. A
// container without art clears the picture.
void JXCatalogViewController::loadBackgroundArt() {
  const auto shown = container();
  if (!shown) return;
  // False until viewDidAppear sets it again, so art that arrives while the screen is still coming
  // in appears without an animation.
  shouldFadeInArtwork_ = false;
  const auto art = shown->art();
  if (!art) {
    if (artworkView_) artworkView_->setImage(nullptr);
    return;
  }
  const auto server = shown->server();
  if (server && server->reachable()) {
    if (artworkView_) artworkView_->setAlpha(0);
    // A list opened without a source directory names its art by path alone.
    JXImageLoader::loadImageTranscodedFromURL(shown->artURL() ? shown->artURL() : art, server,
                                              std::static_pointer_cast<JXImageLoaderDelegate>(selfRef<JXCatalogViewController>()),
                                              640, 360, shown);
    return;
  }
  // Only a copy inside sync storage is read, whatever the path says.
  auto syncs = JXCSyncManager::sharedManager();
  // Stays null when no synced copy is found. It is passed on all the same, and
  // setBackgroundArtImage then clears the old picture.
  Ref<platform::ui::Image> image;
  if (server && syncs->containedStoragePathForServer(server, *art))
    if (auto data = syncs->resourceForServer(server, *art)) image = platform::ui::Image::withData(*data);
  auto weak = weakSelf<JXCatalogViewController>();
  runInBackgroundAsync([weak, image] {
    auto screen = weak.lock();
    if (!screen) return;
    screen->setBackgroundArtImage(image);
    runOnMainQueueAsync([keep = std::move(screen)]() mutable { keep.reset(); });
  });
}

void JXCatalogViewController::imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) {
  // The context is the container the art was requested for. If another one is shown by now, the
  // picture is dropped.
  if (!context || context != std::static_pointer_cast<platform::Object>(containerFromAnyThread())) return;
  auto weak = weakSelf<JXCatalogViewController>();
  runInBackgroundAsync([weak, image] {
    auto screen = weak.lock();
    if (!screen) return;
    screen->setBackgroundArtImage(image);
    runOnMainQueueAsync([keep = std::move(screen)]() mutable { keep.reset(); });
  });
}

// Blurs on the calling thread, so both callers run it on a worker; just the view changes hop to
// the main queue. A null image skips the blur and clears the picture.
void JXCatalogViewController::setBackgroundArtImage(const Ref<platform::ui::Image>& image) {
  auto blurred = image ? platform::ui::blurredImage(image, 5.0, platform::ui::Color::white(0.05f, 0.85f), 2.0) : nullptr;
  // Read before the hop, so the fade depends on the state at the time the blur is ready.
  const bool fade = shouldFadeInArtwork_.load();
  auto weak = weakSelf<JXCatalogViewController>();
  runOnMainQueueSync([weak, blurred, fade] {
    auto screen = weak.lock();
    if (!screen || !screen->artworkView_) return;
    auto art = screen->artworkView_;
    art->setImage(blurred);
    if (fade)
      platform::ui::View::animate(0.5, [art] { art->setAlpha(0.75f); });
    else
      art->setAlpha(0.75f);
  });
}

// ---- Action buttons

namespace {

// While a section loads there is no container yet, and the filter controller's source names the
// server instead. The result can still be null.
Ref<JXCServer> shownServer(const Ref<JXCContainer>& container, const Ref<JXCFilterController>& filter) {
  if (container && container->server()) return container->server();
  if (filter && filter->source()) return filter->source()->server();
  return nullptr;
}

// Empty for a null server and for one without a current connection.
std::optional<std::string> hostOf(const Ref<JXCServer>& server) {
  auto connection = server ? server->currentConnection() : std::nullopt;
  return connection ? ZelkConnection::connectionHost(*connection) : std::nullopt;
}

}  // namespace

bool JXCatalogViewController::syncButtonEnabled() const {
  if (!JXCSyncManager::sharedManager()->hasSyncList()) return false;
  const auto server = shownServer(containerFromAnyThread(), filterController_);
  if (!server) return false;
  // Content of the account service, of this device and of node servers cannot be chosen for sync,
  // so the button is dimmed.
  if (isAccountService(server) || server == std::static_pointer_cast<JXCServer>(JXDeviceServer::currentServer()) ||
      std::dynamic_pointer_cast<JXNodeServerConfig>(server))
    return false;
  const auto host = hostOf(server);
  // Also excludes a server with the same host as the account service. The hosts are optional
  // values: a missing one differs from a known one, but two missing ones are equal and disable the
  // button.
  return host != hostOf(JXMyZelkServerConfig::sharedInstance());
}

// The order of the list is the order handed on: preferences, sync, then the inherited buttons. The
// blocks hold the screen weakly and look up its state when tapped, not when the buttons are made.
std::vector<Ref<JXButtonAction>> JXCatalogViewController::buttonActionsForView() {
  std::vector<Ref<JXButtonAction>> actions;
  auto weak = weakSelf<JXCatalogViewController>();
  if (prefs_) {
    auto server = prefs_->server();
    actions.push_back(JXButtonAction::actionWithImage(
        UIImage::imageForCurrentOSNamed("ButtonBarPrefs.png"),
        [weak](platform::ui::Button&) {
          if (auto screen = weak.lock()) screen->navigateToObject(screen->prefs(), nullptr);
        },
        server && server->reachable()));
  }
  const auto shown = containerFromAnyThread();
  const auto source = filterController_ ? filterController_->source() : nullptr;
  const bool channels = shown && shown->root() &&
                        shown->root() == std::static_pointer_cast<JXCObject>(JXChannelsRootObject::sharedInstance());
  const bool accountList = source && (std::dynamic_pointer_cast<JXQueueRootObject>(source) ||
                                      std::dynamic_pointer_cast<JXRecommendationsRootObject>(source));
  // A filter controller is enough, so the button is there while the section is still loading. The
  // channels root and the two account lists get none. Whether it can be tapped is decided apart
  // from this by syncButtonEnabled.
  if (((shown && shown->server()) || filterController_) && !channels && !accountList) {
    auto syncs = JXCSyncManager::sharedManager();
    const bool synced = shown && syncs->syncItemForObject(shown);
    actions.push_back(JXButtonAction::actionWithImage(
        UIImage::imageForCurrentOSNamed(synced ? "ButtonBarDownloaded.png" : "ButtonBarDownload.png"),
        [weak](platform::ui::Button& sender) {
          if (auto screen = weak.lock()) screen->showSyncItemSettings(sender);
        },
        syncButtonEnabled()));
  }
  for (auto& inherited : JXMediaTableViewController::buttonActionsForView()) actions.push_back(inherited);
  return actions;
}

void JXCatalogViewController::showSyncItemSettings(platform::ui::View& sender) {
  const auto shown = container();
  if (!shown) return;
  // When the support result produces an alert, the settings are not opened.
  if (auto alert = JXAlertView::alertForSyncSupportResult(static_cast<long>(shown->supportsSync()))) return;
  auto item = JXCSyncManager::sharedManager()->syncItemForObject(shown);
  if (!item) {
    // An existing sync item is opened as it is. A new one is named after the current filter, so
    // this does not overwrite the title of an item already set up.
    item = JXCSyncItem::withObject(shown);
    if (item && filterController_) item->setTitle(filterController_->filterName());
  }
  if (!item) return;
  presentPopoverForViewController(makeRef<JXSyncItemViewController>(item), sender, "Sync");
}

// ---- Lifecycle

void JXCatalogViewController::connectivityDidChange() {
  auto weak = weakSelf<JXCatalogViewController>();
  // Not a sync hop: the pop removes this observer on main, and that removal
  // waits for the posting thread's call to return.
  runOnMainQueueAsync([weak] {
    auto screen = weak.lock();
    if (screen && screen->navigationController()) screen->navigationController()->popToRootViewControllerAnimated(true);
  });
}

void JXCatalogViewController::serverReachabilityDidChange(const Ref<platform::Object>& server) {
  const auto shown = containerFromAnyThread();
  // The notification comes for any server, so those other than the shown container's are ignored.
  if (!shown || !server || server != std::static_pointer_cast<platform::Object>(shown->server())) return;
  auto weak = weakSelf<JXCatalogViewController>();
  runOnMainQueueAsync([weak] {
    if (auto screen = weak.lock()) screen->reloadContainer();
  });
}

void JXCatalogViewController::viewWillAppear(bool animated) {
  JXMediaTableViewController::viewWillAppear(animated);
  {
    auto weak = weakSelf<JXCatalogViewController>();
    auto& center = platform::NotificationCenter::defaultCenter();
    // A screen can appear many times. Clearing first keeps it from answering a notification once
    // for every appearance.
    observers_.clear();
    observers_.push_back(center.addObserver(JXCConnectivityDidChange, [weak](const platform::Notification&) {
      if (auto screen = weak.lock()) screen->connectivityDidChange();
    }));
    observers_.push_back(center.addObserver(JXServerReachabilityChangedNotification,
                                            [weak](const platform::Notification& note) {
                                              if (auto screen = weak.lock()) screen->serverReachabilityDidChange(note.object);
                                            }));
    observers_.push_back(center.addObserver(JXCAccountStateDidUpdate, [weak](const platform::Notification&) {
      if (auto screen = weak.lock()) runOnMainQueueAsync([screen] { screen->updateActionButtons(); });
    }));
  }
  const auto shown = container();
  // Unlike the observers above, this one survives being covered by another screen, so a playlist
  // changed from there is reloaded. The null test keeps it from being added twice.
  if (shown && shown->type() == JXCContainerType::playlist && !playlistsObserver_) {
    auto weak = weakSelf<JXCatalogViewController>();
    // The merged playlists are rebuilt on the posting thread first.
    playlistsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        "JXCServerPlaylistsDidUpdateNotification", [weak](const platform::Notification&) {
          runOnMainQueueAsync([weak] {
            if (auto screen = weak.lock()) screen->reloadContainer();
          });
        });
  }
  const auto server = shown ? shown->server() : nullptr;
  // A container may be handed over without having been loaded. It is loaded here, behind a
  // message, unless a load is already running or the server cannot be reached.
  if (shown && !shown->loaded() && !shown->loading() && server && server->reachable()) {
    auto weak = weakSelf<JXCatalogViewController>();
    JXMainNavigation::mainController()->showHUDWithText(
        platform::localizedString("Loading"),
        [weak, shown] {
          // Style and sections are worked out right after the load, so the reload in the next
          // block finds them ready. Cancelling stops the load and leaves the screen, as there
          // would be nothing to show.
          shown->load();
          if (auto screen = weak.lock()) {
            screen->setViewStyleForContainer(shown);
            screen->formatContainer(shown, screen->tableState());
          }
        },
        [weak] {
          if (auto screen = weak.lock()) screen->reloadDataForVisibleTable();
        },
        [weak, shown] {
          shown->cancel();
          runOnMainQueueAsync([weak] {
            auto screen = weak.lock();
            if (screen && screen->navigationController()) screen->navigationController()->popViewControllerAnimated(true);
          });
        });
  }
  // viewWillDisappear cancelled the controller, so its loading is taken up again when the screen
  // comes back.
  if (displayed() && filterController_) filterController_->continueLoadingContent();
  loadBackgroundArt();
}

void JXCatalogViewController::viewDidAppear(bool animated) {
  JXMediaTableViewController::viewDidAppear(animated);
  // Art that becomes ready from now on fades in.
  shouldFadeInArtwork_ = true;
  if (UIDevice::currentDevice()->OSVersion() >= 7.0f)
    platform::ui::Application::shared().setStatusBarStyle(platform::ui::StatusBarStyle::lightContent);
  const auto shown = container();
  auto* navigation = navigationController();
  auto* parentCatalog = dynamic_cast<JXCatalogViewController*>(parentViewController());
  // Either the shown list asks to take its parent's place, or the parent list wants no place in
  // the history.
  const bool dropBelow = (shown && shown->replaceParent()) ||
                         (parentCatalog && parentCatalog->container() && parentCatalog->container()->noHistory());
  if (dropBelow && navigation) {
    auto stack = navigation->viewControllers();
    auto me = std::find(stack.begin(), stack.end(), selfRef<platform::ui::ViewController>());
    // The screen must be in the stack and not at its bottom, as the entry before it is removed: A,
    // B, this becomes A, this, and Back leads to A.
    if (me != stack.end() && me != stack.begin()) {
      stack.erase(me - 1);
      navigation->setViewControllers(stack, false);
    }
  }
  fixIndexColor();
  setViewStyleForContainer(shown);
}

void JXCatalogViewController::fixIndexColor() {
  auto table = tableView();
  // Replaces the dark index background that loadView set on newer systems.
  table->setSectionIndexBackgroundColor(platform::ui::Color::clear());
  table->setSectionIndexColor(platform::ui::Color::white(0.7f, 1.0f));
}

void JXCatalogViewController::viewWillDisappear(bool animated) {
  observers_.clear();
  if (playlistsObserver_) {
    auto* navigation = navigationController();
    const bool stacked = navigation && std::any_of(navigation->viewControllers().begin(),
                                                   navigation->viewControllers().end(),
                                                   [this](const auto& shown) { return shown.get() == this; });
    // Let go when the screen has left the stack. While it is merely covered, the observer stays,
    // so the list is current on return.
    if (!stacked) playlistsObserver_.reset();
  }
  if (filterController_) filterController_->cancel();
  JXMediaTableViewController::viewWillDisappear(animated);
}

void JXCatalogViewController::didReceiveMemoryWarning() {
  JXCLOG("Received memory warning, flushing container thumbs.");
  const auto shown = container();
  if (shown) {
    const auto visible = tableView()->indexPathsForVisibleRows();
    if (!visible.empty()) {
      const long columns = columnsFor(tableState_, shown);
      const long count = long(shown->childCount());
      const long first = visible.front().row;
      const long last = visible.back().row;
      // One row above the visible ones keeps its pictures for scrolling back: with first = 5 and 4
      // columns, (5 - 1) * 4 = 16 children from the front let go of theirs.
      if (first > 0) shown->releaseImagesForChildrenInRange(0, std::size_t(std::max(0L, (first - 1) * columns)));
      // Index of the last grid row, rounded up: 10 children in 4 columns fill 3 rows, so it is 2.
      const long lastRow = (count + columns - 1) / columns - 1;
      if (last < lastRow) {
        const long start = (last + 1) * columns;
        const long length = count - std::min(start + 1, count - 1);
        if (length > 0) shown->releaseImagesForChildrenInRange(std::size_t(start), std::size_t(length));
      }
      // The list this one was opened from is not on screen, so its pictures go altogether.
      if (auto source = shown->source())
        if (auto parent = source->container()) parent->releaseImages();
    } else {
      // No row is visible, so no picture is needed at the moment.
      shown->releaseImages();
    }
  }
  JXMediaTableViewController::didReceiveMemoryWarning();
  setViewStyleForContainer(shown);
}

void JXCatalogViewController::willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to,
                                                               double duration) {
  JXMediaTableViewController::willRotateToInterfaceOrientation(to, duration);
  // Rows per letter depend on the column count: 10 items take 3 rows in 4 columns but 2 in 6. The
  // base class is called first, and both lists are then divided anew.
  formatContainer(container(), tableState_);
  if (auto results = searchContainer()) formatContainer(results, searchTableState_);
}

void JXCatalogViewController::scrollViewWillBeginDragging(platform::ui::ScrollView& scrollView) {
  JXMediaTableViewController::scrollViewWillBeginDragging(scrollView);
  // Loads for the old position are stopped while the finger moves. ensureVisibleContentLoaded
  // starts the section load again where the scrolling ends.
  JXCDataLoader::cancelAllLoadersWithTag(1);
  if (filterController_) filterController_->cancel();
}

void JXCatalogViewController::scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) {
  JXMediaTableViewController::scrollViewDidEndDragging(scrollView, willDecelerate);
  // When the list rolls on, scrollViewDidEndDecelerating does this at the final position instead.
  if (!willDecelerate) ensureVisibleContentLoaded();
  // The header belongs to the main list; drags in the search results are not passed to it.
  if (pulldownView_ && &scrollView == tableView().get()) pulldownView_->scrollViewDidEndDragging(scrollView, willDecelerate);
}

void JXCatalogViewController::scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) {
  JXMediaTableViewController::scrollViewDidEndDecelerating(scrollView);
  ensureVisibleContentLoaded();
}

void JXCatalogViewController::scrollViewDidScroll(platform::ui::ScrollView& scrollView) {
  JXMediaTableViewController::scrollViewDidScroll(scrollView);
  // A scroll made by code, such as a jump from the letter index, brings no end of dragging or
  // rolling, so its content is requested here.
  if (!scrollView.isDragging() && !scrollView.isDecelerating()) ensureVisibleContentLoaded();
  if (searchController_) hasScrolled_ = true;
}

// ---- Universal media lists

Ref<JXUniversalMediaViewController> JXUniversalMediaViewController::withContainer(const Ref<JXCContainer>& container) {
  auto screen = makeRef<JXUniversalMediaViewController>();
  screen->initWithContainer(container);
  return screen;
}

// Uses one fixed style whatever the container holds, and stores it in the main list's state. The
// container serves just to measure the row height, which is read after the style is set, as it
// depends on it.
void JXUniversalMediaViewController::setViewStyleForContainer(const Ref<JXCContainer>& container) {
  if (!container) return;
  tableState().setStyle(JXCatalogViewStyle::mixedMediaIcon);
  const double height = tableState().objectViewClass().metrics->rowHeightForContainer(container);
  auto weak = weakSelf<JXCatalogViewController>();
  runOnMainQueueSync([weak, height] {
    if (auto screen = weak.lock()) screen->tableView()->setRowHeight(height);
  });
}
