/*
 * Drives a grouped settings table straight from a filter controller: the section, row and cell
 * callbacks read its lists on each call, and a tap changes the controller before the affected rows
 * or sections are redrawn in one batch. Two mappings translate between table sections and logical
 * ones, because sections come and go with the chosen static, the types and the server. Most edits
 * end in notifyDelegate(), which does nothing unless the controller reports a change. Value lists
 * open as a pushed screen or a popover, and saving a smart playlist runs from a name prompt
 * through the play-queue manager to an alert that can open the result.
 */
#include "ui/filter/JXEnhancedFilterViewController.h"

#include "ui/kit/JXScreenServices.h"
#include "ui/kit/JXMainNavigation.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCFilterObject.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "search/JXCFilterController.h"
#include "search/JXCFilterTypeObject.h"
#include "servers/JXServerConfig.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/filter/JXEnhancedFilterSelectionViewController.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;
using Logical = JXEnhancedFilterViewController::LogicalSection;

namespace {

// Height of each row except a filter with chosen values, which grows with its text.
constexpr double kRowHeight = 44;
constexpr double kOpenPlaylistDelay = 0.4;

bool filterOnHandheld() { return UIDevice::currentDevice()->handheld(); }

// Filters of these two types open a pick list and can be cleared by a swipe; a boolean filter
// toggles in place and does neither.
bool takesValues(const JXCFilterObject& filter) {
  return filter.filterType() == JXCFilterType::string || filter.filterType() == JXCFilterType::integer;
}

// Bounds-checked lookup: a negative row or one past the end gives null, so callers test the result
// instead of the index. With three items, rows 0 to 2 give an item, while -1 and 3 give null.
template <class T>
Ref<T> at(const std::vector<Ref<T>>& list, long row) {
  return row >= 0 && static_cast<std::size_t>(row) < list.size() ? list[static_cast<std::size_t>(row)] : nullptr;
}

// Finds the row by reference, not by title or key; the first match wins. A null item, as when
// nothing was selected yet, gives nullopt, so callers then have no old row to redraw.
template <class T>
std::optional<long> rowOf(const std::vector<Ref<T>>& list, const Ref<T>& item) {
  if (!item) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == item) return static_cast<long>(i);
  return std::nullopt;
}

}  // namespace

JXEnhancedFilterViewControllerDelegate::~JXEnhancedFilterViewControllerDelegate() = default;

// Sets the filter controller only; the delegate is set separately through setDelegate(). The
// callbacks must cope with a null controller, because the plain constructor leaves it empty.
Ref<JXEnhancedFilterViewController> JXEnhancedFilterViewController::withFilterController(
    const Ref<JXCFilterController>& controller) {
  auto screen = makeRef<JXEnhancedFilterViewController>();
  screen->filterController_ = controller;
  return screen;
}

JXEnhancedFilterViewController::JXEnhancedFilterViewController() : JXStyledTableViewController(TableViewStyle::grouped) {}

// Detaches the callback so that a popover still held elsewhere no longer reports to this screen.
JXEnhancedFilterViewController::~JXEnhancedFilterViewController() {
  if (presentedPopover_) presentedPopover_->didDismissPopover = nullptr;
}

// Builds the value handed over when a smart playlist is saved. With no selected type,
// selectedTypeValue keeps its default.
JXCPlayQueueFilter JXEnhancedFilterViewController::playQueueFilterFor(const JXCFilterController& controller) {
  JXCPlayQueueFilter filter;
  filter.source = controller.source();
  filter.keyAndQueryString = controller.keyAndQueryString();
  if (auto type = controller.selectedType()) filter.selectedTypeValue = type->value();
  return filter;
}

// ---- Lifecycle

void JXEnhancedFilterViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  // The view holds the recognizer and the recognizer holds these callbacks, so they take weak
  // references; strong ones would keep the screen alive through its own view.
  WeakRef<JXEnhancedFilterViewController> weak = weakSelf<JXEnhancedFilterViewController>();
  auto swipe = makeRef<SwipeGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto screen = weak.lock()) screen->dismissSelf();
  });
  swipe->direction = kSwipeDirectionLeft;
  // A swipe on a filter with chosen values clears it; the table takes that one.
  swipe->shouldReceiveTouch = [weak](GestureRecognizer&, const Touch& touch) {
    // A touch outside the rows has no index path, so the swipe may still close the panel there.
    // Only a row that canEditRowAtIndexPath() accepts, a string or integer filter with a chosen
    // value, turns the recognizer away.
    auto screen = weak.lock();
    if (!screen) return false;
    auto table = screen->tableView();
    auto path = table->indexPathForRowAtPoint(touch.locationInView(table.get()));
    return !(path && screen->canEditRowAtIndexPath(*table, *path));
  };
  view()->addGestureRecognizer(swipe);
}

// The first appearance only sets displayed_, since nothing can have been changed here yet. Later
// ones, such as the return from a pushed pick list, pass on a selection that is still unsaved.
void JXEnhancedFilterViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  if (displayed_)
    notifyDelegate();
  else
    displayed_ = true;
}

// The size of the navigation stack tells the two cases apart: with this screen alone on it the
// panel is going away, while a pushed list adds a second controller. Without a navigation
// controller nothing is sent.
void JXEnhancedFilterViewController::viewWillDisappear(bool animated) {
  JXStyledTableViewController::viewWillDisappear(animated);
  // Leaving, not pushing a pick list.
  if (auto* navigation = navigationController(); navigation && navigation->viewControllers().size() == 1)
    notifyDelegate();
}

void JXEnhancedFilterViewController::willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {
  JXStyledTableViewController::willRotateToInterfaceOrientation(to, duration);
  // The popover points at the rectangle of a row, which a rotation can move. The reference is left
  // in place here; popoverControllerDidDismissPopover() is what clears it.
  if (presentedPopover_) presentedPopover_->dismissPopoverAnimated(false);
}

void JXEnhancedFilterViewController::dismissSelf() {
  JXScreenServices::shared()->dismissSupplementaryViewController(*this);
}

// Needs a filter controller with a source before it can ask about the server; if either is
// missing, the smart playlist section is left out.
bool JXEnhancedFilterViewController::playlistsSectionEnabled() const {
  auto source = filterController_ ? filterController_->source() : nullptr;
  return source && JXCPlaylist::serverSupportsPlaylists(source->server());
}

// Can be called after any step, changed or not, because an unmodified controller returns at once.
// Saving comes before the call to the delegate, so the listener reads the saved selection; the
// save also happens when the delegate is already gone.
void JXEnhancedFilterViewController::notifyDelegate() {
  if (!filterController_ || !filterController_->modified()) return;
  filterController_->save();
  if (auto listener = delegate()) listener->enhancedFilterViewController(*this, *filterController_);
}

void JXEnhancedFilterViewController::popoverControllerDidDismissPopover(PopoverController& popover) {
  // Ignores a popover that showValueList() has since replaced; otherwise its late dismissal would
  // drop the reference to the one now on screen.
  if (&popover != presentedPopover_.get()) return;
  presentedPopover_ = nullptr;
  // Picked values change the detail text, the height and the clearing swipe of a row, so the whole
  // table is read again.
  tableView()->reloadData();
  notifyDelegate();
}

// ---- Sections

Logical JXEnhancedFilterViewController::logicalSection(long section) const {
  // Section 0 is the same in both layouts. Above it, a missing type section shifts the rest by
  // one: table section 1 is types when there are types, else 1 + 1 = 2, filters.
  if (section <= 0) return Logical::statics;
  const bool types = filterController_ && !filterController_->types().empty();
  return static_cast<Logical>(types ? section : section + 1);
}

// Inverse of logicalSection() for the sections now shown. Sorts, logical 3, is table section 3
// with types and 2 without. Outside enhanced filtering only the statics have a section, so all
// others give nullopt.
std::optional<long> JXEnhancedFilterViewController::tableSection(Logical logical) const {
  if (logical == Logical::statics) return 0;
  if (!filterController_ || !filterController_->enhancedFilteringEnabled()) return std::nullopt;
  const bool types = !filterController_->types().empty();
  if (logical == Logical::types && !types) return std::nullopt;
  if (logical == Logical::smartPlaylist && !playlistsSectionEnabled()) return std::nullopt;
  return types ? static_cast<long>(logical) : static_cast<long>(logical) - 1;
}

// The sections whose content depends on the chosen type: {2, 3} when there are types, {1, 2} when
// there are none, and empty outside enhanced filtering.
std::set<long> JXEnhancedFilterViewController::filterAndSortSections() const {
  std::set<long> out;
  for (auto logical : {Logical::filters, Logical::sorts})
    if (auto section = tableSection(logical)) out.insert(*section);
  return out;
}

long JXEnhancedFilterViewController::numberOfSectionsInTableView(TableView&) {
  if (!filterController_ || !filterController_->enhancedFilteringEnabled()) return 1;
  // The fixed 3 are statics, filters and sorts, so the count runs from 3 to 5. It has to agree
  // with the sections didSelectStatic() inserts and deletes, which are these without section 0.
  return 3 + (filterController_->types().empty() ? 0 : 1) + (playlistsSectionEnabled() ? 1 : 0);
}

std::optional<std::string> JXEnhancedFilterViewController::titleForHeaderInSection(TableView&, long section) {
  switch (logicalSection(section)) {
    case Logical::statics:
      return std::nullopt;
    case Logical::types:
      return localizedString("Type");
    case Logical::filters:
      return localizedString("Filter");
    case Logical::sorts:
      return localizedString("Sort");
    case Logical::smartPlaylist:
      return localizedString("Smart Playlist");
  }
  return std::nullopt;
}

// Without a controller there are no rows at all, which also keeps cellForRowAtIndexPath() from
// reading through a null one.
long JXEnhancedFilterViewController::numberOfRowsInSection(TableView&, long section) {
  if (!filterController_) return 0;
  switch (logicalSection(section)) {
    case Logical::statics:
      return static_cast<long>(filterController_->statics().size());
    case Logical::types:
      return static_cast<long>(filterController_->types().size());
    case Logical::filters:
      return static_cast<long>(filterController_->filters().size());
    case Logical::sorts:
      return static_cast<long>(filterController_->sorts().size());
    case Logical::smartPlaylist:
      return 1;
  }
  return 0;
}

// ---- Cells

Ref<TableViewCell> JXEnhancedFilterViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  using Style = TableViewCellStyle;
  // The style follows the section: filters need a second line for the chosen values, sorts a
  // detail label for the direction arrow, and the rest only a title.
  const Logical logical = logicalSection(indexPath.section);
  const Style style = logical == Logical::filters ? Style::subtitle
                      : logical == Logical::sorts ? Style::value1
                                                  : Style::defaultStyle;
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table, style);
  // Cells are reused, so marks and detail text left from an earlier row are cleared before the new
  // ones are set.
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  auto& text = cell->textLabel();
  switch (logical) {
    case Logical::statics: {
      auto item = at(filterController_->statics(), indexPath.row);
      text.setText(item ? item->title().value_or("") : std::string());
      if (item && item == filterController_->selectedStatic())
        cell->setAccessoryType(TableViewCellAccessoryType::checkmark);
      break;
    }
    case Logical::types: {
      auto type = at(filterController_->types(), indexPath.row);
      text.setText(type ? type->title() : std::string());
      if (type && type == filterController_->selectedType())
        cell->setAccessoryType(TableViewCellAccessoryType::checkmark);
      break;
    }
    case Logical::filters: {
      auto filter = at(filterController_->filters(), indexPath.row);
      text.setText(filter ? filter->title().value_or("") : std::string());
      auto* detail = cell->detailTextLabel();
      if (detail) {
        detail->setText("");
        // Zero lines means no limit: a long list of chosen values wraps in full, and
        // heightForRowAtIndexPath() makes the room for it.
        detail->setNumberOfLines(0);
        detail->setLineBreakMode(LineBreakMode::wordWrap);
      }
      if (!filter) break;
      if (takesValues(*filter)) {
        cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
        if (auto chosen = filter->stringValue(); chosen && detail) detail->setText(*chosen);
      } else if (filter->filterType() == JXCFilterType::boolean && filter->boolValue()) {
        cell->setAccessoryType(TableViewCellAccessoryType::checkmark);
      }
      break;
    }
    case Logical::sorts: {
      auto sort = at(filterController_->sorts(), indexPath.row);
      text.setText(sort ? sort->title().value_or("") : std::string());
      if (auto* detail = cell->detailTextLabel()) {
        detail->setText("");
        // Only the selected sort carries an arrow, so the arrow shows both which sort is active
        // and its direction.
        if (sort && sort == filterController_->selectedSort())
          detail->setText(filterController_->sortAscending() ? JXCStringAdditions::ascendingArrowCharacter()
                                                             : JXCStringAdditions::descendingArrowCharacter());
      }
      break;
    }
    case Logical::smartPlaylist:
      text.setText(localizedString("Create..."));
      break;
  }
  return cell;
}

std::optional<double> JXEnhancedFilterViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (logicalSection(indexPath.section) != Logical::filters || !filterController_) return kRowHeight;
  auto filter = at(filterController_->filters(), indexPath.row);
  auto chosen = filter ? filter->stringValue() : std::nullopt;
  if (!chosen) return kRowHeight;
  // Measures the wrapped values at the view's width less 40, with a height limit too large to
  // matter, and adds 32 for the rest of the row. In a view 320 wide the text wraps at 280, and a
  // measured height of 40 gives a row of 72. The wrap mode must match the one set on the detail
  // label.
  const Size needed = TextMetrics::current()->sizeOfText(*chosen, Font::systemFont(16),
                                                         {view()->bounds().size.width - 40, 1e9},
                                                         LineBreakMode::wordWrap);
  return needed.height + 32;
}

// ---- Taps

void JXEnhancedFilterViewController::applyUpdates(const std::function<void(TableView&)>& updates) {
  auto table = tableView();
  auto result = table->performBatchUpdates([&] { updates(*table); });
  if (!result.ok()) {
    JXCLOG("Filter table update refused: %@", result.description());
    table->reloadData();
  }
}

void JXEnhancedFilterViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  if (!filterController_) return;
  switch (logicalSection(indexPath.section)) {
    case Logical::statics:
      didSelectStatic(table, indexPath);
      break;
    case Logical::types:
      didSelectType(table, indexPath);
      break;
    case Logical::filters:
      didSelectFilter(table, indexPath);
      break;
    case Logical::sorts:
      didSelectSort(table, indexPath);
      break;
    case Logical::smartPlaylist:
      // This row is a command rather than a choice, so it loses its highlight before the prompt
      // appears.
      table.deselectRowAtIndexPath(indexPath, true);
      askForSmartPlaylistName();
      break;
  }
}

void JXEnhancedFilterViewController::didSelectStatic(TableView& table, const IndexPath& indexPath) {
  // Reloaded rows show their marks, not the selection.
  table.deselectRowAtIndexPath(indexPath, false);
  auto& controller = *filterController_;
  // A copy, taken before the selection changes, so that the row of the old static can still be
  // found afterwards.
  const auto statics = controller.statics();
  auto tapped = at(statics, indexPath.row);
  auto selected = controller.selectedStatic();
  // Tapping the first static again while it is chosen and enhanced filtering is on resets the
  // controller. The filter and sort sections are then reloaded together with the tapped row, since
  // their marks and values may have changed.
  if (indexPath.row == 0 && !statics.empty() && selected == statics.front() && controller.enhancedFilteringEnabled()) {
    controller.reset();
    const auto sections = filterAndSortSections();
    applyUpdates([&](TableView& t) {
      t.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::fade);
      t.reloadSections(sections, TableViewRowAnimation::fade);
    });
  } else if (tapped && tapped == selected) {
    // A second tap on any other chosen static changes nothing and only redraws its row.
    applyUpdates([&](TableView& t) { t.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::fade); });
  } else if (tapped) {
    // The enhanced state is read before and after the selection changes; only a difference between
    // the two adds or removes sections in the batch below.
    const bool wasEnhanced = controller.enhancedFilteringEnabled();
    const auto previous = rowOf(statics, selected);
    controller.setSelectedStatic(tapped);
    const bool nowEnhanced = controller.enhancedFilteringEnabled();
    std::set<long> optional;
    // Counts the sections below the statics: filters and sorts make 2, types and smart playlist
    // add one each. With both, sections 1 to 4 come or go together; with neither, just 1 and 2.
    const long count = 2 + (controller.types().empty() ? 0 : 1) + (playlistsSectionEnabled() ? 1 : 0);
    for (long s = 1; s <= count; ++s) optional.insert(s);
    applyUpdates([&](TableView& t) {
      std::vector<IndexPath> rows{indexPath};
      // The row that loses its checkmark is redrawn too. The comparison keeps the same index path
      // from entering the batch twice.
      if (previous && *previous != indexPath.row) rows.push_back(IndexPath::forRow(*previous, 0));
      t.reloadRowsAtIndexPaths(rows, TableViewRowAnimation::fade);
      if (!wasEnhanced && nowEnhanced) t.insertSections(optional, TableViewRowAnimation::fade);
      if (wasEnhanced && !nowEnhanced) t.deleteSections(optional, TableViewRowAnimation::fade);
    });
  }
  notifyDelegate();
}

void JXEnhancedFilterViewController::didSelectType(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  auto& controller = *filterController_;
  const auto types = controller.types();
  auto tapped = at(types, indexPath.row);
  if (!tapped) return;
  // Read before the new type is set; afterwards the old row could no longer be found, and a
  // repeated tap would look the same as a change.
  auto selected = controller.selectedType();
  controller.setSelectedType(tapped);
  if (tapped == selected) {
    applyUpdates([&](TableView& t) { t.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::fade); });
    return;
  }
  const auto previous = rowOf(types, selected);
  const long section = indexPath.section;
  WeakRef<JXEnhancedFilterViewController> weak = weakSelf<JXEnhancedFilterViewController>();
  // The loading block holds the controller itself, so the reload can run even if the screen closes
  // meanwhile. The block that updates the table holds the screen weakly and does nothing once it
  // is gone.
  auto filterController = filterController_;
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Loading"), [filterController] { filterController->reloadData(); },
      [weak, indexPath, previous, section] {
        auto screen = weak.lock();
        if (!screen) return;
        // Worked out only after the reload, because the new data decides whether a type section
        // exists and therefore where filters and sorts sit.
        const auto sections = screen->filterAndSortSections();
        screen->applyUpdates([&](TableView& t) {
          std::vector<IndexPath> rows{indexPath};
          if (previous && *previous != indexPath.row) rows.push_back(IndexPath::forRow(*previous, section));
          t.reloadRowsAtIndexPaths(rows, TableViewRowAnimation::fade);
          t.reloadSections(sections, TableViewRowAnimation::fade);
        });
        // The delegate hears of the new type only here, once its filters and sorts have been
        // loaded.
        screen->notifyDelegate();
      });
}

void JXEnhancedFilterViewController::didSelectFilter(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  auto filter = at(filterController_->filters(), indexPath.row);
  if (!filter) return;
  if (takesValues(*filter)) {
    // The list receives the same controller and filter objects, so what is picked there is visible
    // here without being passed back.
    showValueList(JXEnhancedFilterSelectionViewController::withFilterController(filterController_, filter), indexPath);
  } else if (filter->filterType() == JXCFilterType::boolean) {
    // A boolean filter has no list: each tap stores the opposite of its current value, and the
    // redrawn row gains or loses its checkmark.
    filter->setInternalValue(platform::Value(!filter->boolValue()));
    applyUpdates([&](TableView& t) { t.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::fade); });
  }
  notifyDelegate();
}

void JXEnhancedFilterViewController::showValueList(const Ref<ViewController>& list, const IndexPath& indexPath) {
  // On a handheld the list joins this screen's own navigation stack and no popover is made, so
  // presentedPopover_ stays null there.
  if (filterOnHandheld()) {
    if (auto* navigation = navigationController()) navigation->pushViewController(list, true);
    return;
  }
  auto wrapper = NavigationController::withRoot(list);
  if (UIDevice::currentDevice()->OSVersion() >= 7.0f) wrapper->navigationBar()->setBarStyle(BarStyle::black);
  wrapper->navigationBar()->setBackgroundImage(nullptr, 0);
  // An earlier popover loses its callback before it is dismissed; otherwise closing it would
  // reload the table and notify the delegate while the next one is being opened.
  if (presentedPopover_) {
    presentedPopover_->didDismissPopover = nullptr;
    presentedPopover_->dismissPopoverAnimated(true);
  }
  presentedPopover_ = makeRef<PopoverController>(wrapper);
  presentedPopover_->setBackgroundColor(Color::white(0.15f, 0.75f));
  WeakRef<JXEnhancedFilterViewController> weak = weakSelf<JXEnhancedFilterViewController>();
  // The popover is held by this screen, so its callback must not hold the screen in turn.
  presentedPopover_->didDismissPopover = [weak](PopoverController& popover) {
    if (auto screen = weak.lock()) screen->popoverControllerDidDismissPopover(popover);
  };
  auto table = tableView();
  // The inset moves the anchor inside the row: a row of 320 by 44 leaves 280 by 24, and the arrow
  // points at that area.
  presentedPopover_->presentPopoverFromRect(table->rectForRowAtIndexPath(indexPath).insetBy(20, 10), *table,
                                            kPopoverArrowLeft, true);
}

void JXEnhancedFilterViewController::didSelectSort(TableView& table, const IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, false);
  auto& controller = *filterController_;
  const auto sorts = controller.sorts();
  auto tapped = at(sorts, indexPath.row);
  if (!tapped) return;
  auto selected = controller.selectedSort();
  std::vector<IndexPath> rows{indexPath};
  // Tapping the active sort flips its direction; only its own row needs redrawing.
  if (tapped == selected) {
    controller.setSortAscending(!controller.sortAscending());
  } else {
    const auto previous = rowOf(sorts, selected);
    controller.setSelectedSort(tapped);
    // A newly chosen sort starts descending unless its key is "titleSort", which starts ascending.
    // A sort without a key compares unequal and so starts descending as well.
    controller.setSortAscending(tapped->key() == std::optional<std::string>("titleSort"));
    // The old row is redrawn to remove its arrow. It cannot be the tapped row, as that case was
    // handled above.
    if (previous) rows.push_back(IndexPath::forRow(*previous, indexPath.section));
  }
  applyUpdates([&](TableView& t) { t.reloadRowsAtIndexPaths(rows, TableViewRowAnimation::fade); });
  notifyDelegate();
}

// ---- Clearing a filter

bool JXEnhancedFilterViewController::canEditRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (logicalSection(indexPath.section) != Logical::filters || !filterController_) return false;
  auto filter = at(filterController_->filters(), indexPath.row);
  return filter && takesValues(*filter) && filter->stringValue().has_value();
}

TableViewCellEditingStyle JXEnhancedFilterViewController::editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
  return TableViewCellEditingStyle::deleteStyle;
}

std::string JXEnhancedFilterViewController::titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                             const IndexPath&) {
  return localizedString("Clear");
}

void JXEnhancedFilterViewController::commitEditingStyle(TableView&, TableViewCellEditingStyle style,
                                                        const IndexPath& indexPath) {
  if (style != TableViewCellEditingStyle::deleteStyle || logicalSection(indexPath.section) != Logical::filters) return;
  auto filter = at(filterController_->filters(), indexPath.row);
  if (!filter) return;
  // Cleared before the row is reloaded, so that its detail text and height are worked out from the
  // new state.
  filterController_->clearValuesForFilter(filter);
  applyUpdates([&](TableView& t) { t.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::fade); });
  notifyDelegate();
}

// ---- Smart playlists

void JXEnhancedFilterViewController::askForSmartPlaylistName() {
  // The prompt can outlast the screen, in which case the entered name is dropped.
  WeakRef<JXEnhancedFilterViewController> weak = weakSelf<JXEnhancedFilterViewController>();
  JXAlertView::showNamePrompt("New Smart Playlist", "Enter a name for your new playlist.",
                              [weak](const std::string& name) {
                                if (auto screen = weak.lock()) screen->saveSmartPlaylistNamed(name);
                              });
}

void JXEnhancedFilterViewController::saveSmartPlaylistNamed(const std::string& name) {
  if (!filterController_) return;
  WeakRef<JXEnhancedFilterViewController> weak = weakSelf<JXEnhancedFilterViewController>();
  // Kept by the completion below, so the server can be refreshed even after this screen has gone.
  auto source = filterController_->source();
  JXPlayQueueManager::sharedManager()->saveSmartPlaylistWithFilterController(
      playQueueFilterFor(*filterController_), name, [weak, source](const Ref<JXCPlaylist>& playlist) {
        if (!playlist) return;
        const std::string message =
            platform::format(localizedString("Your smart playlist \"%@\" was saved."), playlist->title().value_or(""));
        auto alert = makeRef<JXAlertView>(localizedString("Success!"), message, localizedString("OK"));
        // The handler keeps the playlist until the alert is answered, but the screen only weakly:
        // if the panel was closed in the meantime, "OK" opens nothing.
        alert->setTapHandler([weak, playlist](platform::AlertView&, long) {
          if (auto screen = weak.lock()) screen->openSavedPlaylist(playlist);
        });
        alert->show();
        // The cast gives null for a missing source or another kind of server, and the refresh is
        // then skipped. It does not wait for the alert to be answered.
        if (auto server = std::dynamic_pointer_cast<JXServerConfig>(source ? source->server() : nullptr))
          server->updateAllInformation();
      });
}

// The delegate is looked up before the panel closes and held weakly during the delay. If it is not
// a media table screen, or goes away first, the panel still closes but no playlist opens.
void JXEnhancedFilterViewController::openSavedPlaylist(const Ref<JXCPlaylist>& playlist) {
  // The catalog pushes the playlist onto its own navigation once the panel has begun to close.
  WeakRef<JXMediaTableViewController> catalog = std::dynamic_pointer_cast<JXMediaTableViewController>(delegate());
  dismissSelf();
  platform::DispatchQueue::main().after(platform::Seconds(kOpenPlaylistDelay), [catalog, playlist] {
    if (auto screen = catalog.lock()) screen->openNewPlaylist(playlist);
  });
}
