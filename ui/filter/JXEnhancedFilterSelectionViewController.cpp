/*
 * Lists the values of one filter and lets the user tick them on and off. Each appearance fetches
 * the values on a background queue and hands them back to the main queue, where valuesLoaded
 * stores them, resizes the screen and reloads the table. arrived_ and values_ together decide what
 * the table shows: nothing before the first reply, a single message row when there are no values,
 * or one row per value. Ticks are not kept here but read from the filter object, which a tap
 * changes.
 */
#include "ui/filter/JXEnhancedFilterSelectionViewController.h"

#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCFilterObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "search/JXCFilterController.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;

namespace {
// A free function, because the constructor needs the answer for its base class before the object
// itself exists.
bool handheld() { return UIDevice::currentDevice()->handheld(); }
}  // namespace

Ref<JXEnhancedFilterSelectionViewController> JXEnhancedFilterSelectionViewController::withFilterController(
    const Ref<JXCFilterController>& controller, const Ref<JXCFilterObject>& filter) {
  auto screen = makeRef<JXEnhancedFilterSelectionViewController>();
  screen->filterController_ = controller;
  screen->filter_ = filter;
  screen->setTitle(platform::format(platform::localizedString("Filter by %@"),
                                    filter ? filter->title().value_or("") : std::string()));
  return screen;
}

JXEnhancedFilterSelectionViewController::JXEnhancedFilterSelectionViewController()
    : JXStyledTableViewController(handheld() ? TableViewStyle::grouped : TableViewStyle::plain) {}

JXEnhancedFilterSelectionViewController::~JXEnhancedFilterSelectionViewController() = default;

void JXEnhancedFilterSelectionViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  // A one-row placeholder height until valuesLoaded knows the real number of rows.
  setPreferredContentSize({kPopoverWidth, 44});
  if (!handheld()) return;
  // The closure is held by a recognizer on this screen's own view, so a strong reference would
  // keep the screen alive through itself.
  WeakRef<JXEnhancedFilterSelectionViewController> weak = weakSelf<JXEnhancedFilterSelectionViewController>();
  auto swipe = makeRef<SwipeGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto screen = weak.lock()) screen->dismissSelectionView();
  });
  swipe->direction = kSwipeDirectionRight;
  view()->addGestureRecognizer(swipe);
}

void JXEnhancedFilterSelectionViewController::viewDidAppear(bool animated) {
  JXStyledTableViewController::viewDidAppear(animated);
  // Runs on each appearance, so coming back to the screen fetches the values again; rows from an
  // earlier reply stay until the new one arrives.
  loadValues();
}

void JXEnhancedFilterSelectionViewController::loadValues() {
  if (!spinner_) spinner_ = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::whiteLarge);
  const Rect bounds = view()->bounds();
  spinner_->setCenter({bounds.midX(), bounds.midY()});
  view()->addSubview(spinner_);
  spinner_->startAnimating();
  // Numbers the fetch so that valuesLoaded can tell the latest reply from older ones.
  const std::uint64_t request = ++requests_;
  WeakRef<JXEnhancedFilterSelectionViewController> weak = weakSelf<JXEnhancedFilterSelectionViewController>();
  // Local copies keep both objects alive for the background work, which then never touches the
  // screen's members.
  auto controller = filterController_;
  auto filter = filter_;
  runInBackgroundAsync([weak, controller, filter, request] {
    // Without a controller the result is nullopt, which ends up as the message row.
    std::optional<Values> values = controller ? controller->valuesForFilter(filter) : std::nullopt;
    runOnMainQueueAsync([weak, request, values = std::move(values)]() mutable {
      // The weak reference is locked only on the main queue; if the screen is gone by then, the
      // reply is dropped.
      if (auto screen = weak.lock()) screen->valuesLoaded(request, std::move(values));
    });
  });
}

void JXEnhancedFilterSelectionViewController::valuesLoaded(std::uint64_t request, std::optional<Values> values) {
  // After two quick appearances reply 1 no longer matches counter 2. Returning before the spinner
  // is stopped leaves it turning for the fetch still under way.
  if (request != requests_) return;  // a newer appearance asked again
  if (spinner_) {
    spinner_->stopAnimating();
    spinner_->removeFromSuperview();
  }
  values_ = std::move(values);
  arrived_ = true;
  // Needs values_ and arrived_ to be set already. An absent list counts as empty, so values_ is
  // dereferenced only when it holds something. The count must agree with numberOfRowsInSection.
  const long rows = showsEmptyRow() ? 1 : static_cast<long>(values_->size());
  auto table = tableView();
  setPreferredContentSize({kPopoverWidth, double(rows) * table->rowHeight()});
  table->reloadData();
}

bool JXEnhancedFilterSelectionViewController::showsEmptyRow() const {
  return arrived_ && (!values_ || values_->empty());
}

void JXEnhancedFilterSelectionViewController::dismissSelectionView() {
  if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

long JXEnhancedFilterSelectionViewController::numberOfRowsInSection(TableView&, long) {
  if (!arrived_) return 0;
  return showsEmptyRow() ? 1 : static_cast<long>(values_->size());
}

Ref<TableViewCell> JXEnhancedFilterSelectionViewController::cellForRowAtIndexPath(TableView& table,
                                                                                 const IndexPath& indexPath) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table);
  // Cells are reused, so a checkmark from an earlier row has to be cleared before this row decides
  // on its own.
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  if (showsEmptyRow()) {
    cell->textLabel().setText(platform::localizedString("No values available"));
    cell->textLabel().setFont(Font::italicSystemFont(16));
    return cell;
  }
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A row out of range or a value that is not a JXCBaseObject becomes null and gives a blank,
  // unticked cell.
  auto value = values_ && row < values_->size() ? std::dynamic_pointer_cast<JXCBaseObject>((*values_)[row]) : nullptr;
  cell->textLabel().setText(value ? value->title().value_or("") : std::string());
  if (value && filter_ && filter_->containsValueForObject(*value))
    cell->setAccessoryType(TableViewCellAccessoryType::checkmark);
  return cell;
}

void JXEnhancedFilterSelectionViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // The message row has no value behind it, so tapping it does nothing.
  if (showsEmptyRow() || !values_ || !filter_ || !filterController_) return;
  const auto row = static_cast<std::size_t>(indexPath.row);
  auto value = row < values_->size() ? std::dynamic_pointer_cast<JXCBaseObject>((*values_)[row]) : nullptr;
  if (!value) return;
  // A tap toggles: a value already in the filter is taken out, any other is put in. The filter is
  // changed before it is saved and the content is loaded, so both steps work with the new choice.
  if (filter_->containsValueForObject(*value))
    filter_->removeValueForObject(*value);
  else
    filter_->addValueForObject(*value);
  filterController_->save();
  filterController_->loadContent();
  // A reloaded row shows its checkmark, not the selection.
  table.deselectRowAtIndexPath(indexPath, false);
  // Only this row is redrawn, since the list of values has not changed; cellForRowAtIndexPath then
  // reads the new tick from the filter.
  auto result = table.performBatchUpdates([&] { table.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::fade); });
  // If the table refuses the single-row update, a full reload still brings the tick up to date.
  if (!result.ok()) table.reloadData();
}
