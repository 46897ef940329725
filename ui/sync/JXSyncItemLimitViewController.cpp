/*
 * Lets the user limit a sync item by count or by duration, or not at all, and writes the choice to
 * the item's policy when the screen goes away. Until then scope_, countValue_ and durationValue_
 * hold the working values, with durations in minutes. Choosing a limit row slides a picker up over
 * a dimming view; a tap on that view slides it away and refreshes the row. The count follows the
 * wheel at once, whereas the duration is read from its picker when that is closed or the screen
 * leaves.
 */
#include "ui/sync/JXSyncItemLimitViewController.h"

#include <algorithm>

#include "core/JXCStringAdditions.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncPolicy.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/settings/JXPrefTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;

namespace {
// The duration is in minutes, so 240 means four hours.
struct KindValues {
  int maximum, count, duration;
};
KindValues valuesFor(JXCSyncItemType type) {
  switch (type) {
    case JXCSyncItemType::movie: return {100, 10, 360};
    case JXCSyncItemType::episode: return {200, 15, 240};
    case JXCSyncItemType::track: return {250, 50, 600};
    // The duration of 0 has no row to appear in, since numberOfRowsInSection leaves out the
    // duration row for photos.
    case JXCSyncItemType::photo: return {300, 100, 0};
    case JXCSyncItemType::clip: return {200, 25, 20};
    case JXCSyncItemType::unknown: break;
  }
  // Used for the unknown type, which also stands in when there is no item.
  return {100, 10, 20};
}
}  // namespace

int JXSyncItemLimitViewController::maximumCountForType(JXCSyncItemType type) { return valuesFor(type).maximum; }
int JXSyncItemLimitViewController::defaultCountForType(JXCSyncItemType type) { return valuesFor(type).count; }
int JXSyncItemLimitViewController::defaultDurationForType(JXCSyncItemType type) { return valuesFor(type).duration; }

// The inverse of scopeForRow; the two and the texts in cellForRowAtIndexPath must keep the same
// row order.
long JXSyncItemLimitViewController::rowForScope(JXCSyncPolicyScope scope) {
  switch (scope) {
    case JXCSyncPolicyScope::count: return 1;
    case JXCSyncPolicyScope::duration: return 2;
    case JXCSyncPolicyScope::all: break;
  }
  return 0;
}

JXCSyncPolicyScope JXSyncItemLimitViewController::scopeForRow(long row) {
  if (row == 1) return JXCSyncPolicyScope::count;
  if (row == 2) return JXCSyncPolicyScope::duration;
  return JXCSyncPolicyScope::all;
}

Ref<JXSyncItemLimitViewController> JXSyncItemLimitViewController::withSyncItem(const Ref<JXCSyncItem>& item) {
  auto screen = makeRef<JXSyncItemLimitViewController>();
  screen->initWithSyncItem(item);
  return screen;
}

JXSyncItemLimitViewController::JXSyncItemLimitViewController() : JXStyledTableViewController(TableViewStyle::grouped) {}

JXSyncItemLimitViewController::~JXSyncItemLimitViewController() = default;

void JXSyncItemLimitViewController::initWithSyncItem(const Ref<JXCSyncItem>& item) {
  setTitle(localizedString("Limit"));
  setContentSizeForViewInPopover({320, 380});
  item_ = item;
  auto policy = item ? item->policy() : nullptr;
  const JXCSyncItemType type = item ? item->metadataType() : JXCSyncItemType::unknown;
  scope_ = policy ? policy->scope() : JXCSyncPolicyScope::all;
  maximumCount_ = maximumCountForType(type);
  // The policy's value is taken only for an item the manager already lists, and only for the scope
  // it belongs to; otherwise the type's default applies. A listed track limited to 30 items starts
  // with a count of 30 and a duration of 600.
  const bool listed = JXCSyncManager::sharedManager()->containsSyncItem(item);
  countValue_ = listed && policy && scope_ == JXCSyncPolicyScope::count ? policy->value() : defaultCountForType(type);
  durationValue_ =
      listed && policy && scope_ == JXCSyncPolicyScope::duration ? policy->value() : defaultDurationForType(type);

  countPicker_ = View::make<PickerView>(Rect::make(0, 0, 320, kPickerHeight));
  countPicker_->setDelegate(weakSelf<JXSyncItemLimitViewController>());
  countPicker_->setDataSource(weakSelf<JXSyncItemLimitViewController>());
  countPicker_->setShowsSelectionIndicator(true);
  // Row 0 stands for 1, so the row is the value less one. The clamp keeps it on the wheel: with a
  // maximum of 100, a value of 150 selects row 99.
  countPicker_->selectRow(std::clamp(countValue_, 1, maximumCount_) - 1, 0, false);

  datePicker_ = View::make<DatePicker>();
  datePicker_->setDatePickerMode(DatePickerMode::countDownTimer);
  datePicker_->setMinuteInterval(5);
  // The picker counts in seconds: 240 minutes become 14,400.
  datePicker_->setCountDownDuration(durationValue_ * 60.0);

  // The same settings go to both pickers now, although neither is in the view tree until showView
  // adds it.
  for (View* picker : {static_cast<View*>(countPicker_.get()), static_cast<View*>(datePicker_.get())}) {
    picker->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    if (DeviceTraits::current().flat()) picker->setBackgroundColor(UIColor::zelkDarkColor());
  }
}

// Gives no text for the scope without a limit. Minutes are turned into seconds for the formatter.
std::optional<std::string> JXSyncItemLimitViewController::detailTextForScope(JXCSyncPolicyScope scope) const {
  switch (scope) {
    case JXCSyncPolicyScope::count: return platform::format("%ld", static_cast<long>(countValue_));
    case JXCSyncPolicyScope::duration: return JXCStringAdditions::stringWithSeconds(static_cast<long>(durationValue_) * 60);
    case JXCSyncPolicyScope::all: break;
  }
  return std::nullopt;
}

long JXSyncItemLimitViewController::numberOfRowsInSection(TableView&, long) {
  return item_ && item_->metadataType() == JXCSyncItemType::photo ? 2 : 3;
}

Ref<TableViewCell> JXSyncItemLimitViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  static const char* const kTexts[] = {"None", "By number of items", "By duration"};
  auto cell = JXPrefTableViewCell::reusableCellForTableView(table);
  cell->textLabel().setText(localizedString(kTexts[std::clamp(indexPath.row, 0L, 2L)]));
  const bool current = scopeForRow(indexPath.row) == scope_;
  cell->setAccessoryType(current ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none);
  // Only the chosen row shows a value; the others are set to empty text because a reused cell may
  // still hold an old one.
  if (auto* detail = cell->detailTextLabel()) detail->setText(current ? detailTextForScope(scope_).value_or("") : "");
  return cell;
}

// Changes a row in place without a reload. A row with no cell at the moment is skipped and gets
// its state from cellForRowAtIndexPath later.
void JXSyncItemLimitViewController::showScopeRow(long row, bool checked) {
  auto cell = tableView()->cellForRowAtIndexPath({0, row});
  if (!cell) return;
  cell->setAccessoryType(checked ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none);
  if (auto* detail = cell->detailTextLabel()) detail->setText(checked ? detailTextForScope(scope_).value_or("") : "");
}

void JXSyncItemLimitViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  // The old row is cleared before scope_ changes, because scope_ is what finds it. Tapping the
  // chosen row again clears it, marks it again and reopens its picker.
  showScopeRow(rowForScope(scope_), false);
  scope_ = scopeForRow(indexPath.row);
  showScopeRow(indexPath.row, true);
  if (scope_ == JXCSyncPolicyScope::count) showView(countPicker_);
  else if (scope_ == JXCSyncPolicyScope::duration) showView(datePicker_);
  table.deselectRowAtIndexPath(indexPath, true);
}

void JXSyncItemLimitViewController::showView(const Ref<View>& picker) {
  // A set blockingView_ means a picker is open or still sliding away, so a second one cannot be
  // added on top.
  if (!picker || blockingView_) return;
  auto table = tableView();
  table->setScrollEnabled(false);
  const Ref<View> host = view();
  blockingView_ = View::make<Control>(host->bounds());
  blockingView_->setBackgroundColor(Color{0, 0, 0, 0.5f});
  blockingView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  blockingView_->setAlpha(0);
  WeakRef<JXSyncItemLimitViewController> weak = weakSelf<JXSyncItemLimitViewController>();
  blockingView_->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    if (auto self = weak.lock()) self->hideView();
  });
  host->addSubview(blockingView_);

  const double height = host->frame().height();
  // Starts just below the visible area, so that the animation slides it in.
  picker->setFrame(Rect::make(0, height, host->bounds().width(), kPickerHeight));
  auto tap = makeRef<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->pickerViewTapped();
  });
  // Lets touches go on to the picker, whose wheels would otherwise lose those the recogniser takes
  // as taps.
  tap->setCancelsTouchesInView(false);
  picker->addGestureRecognizer(tap);
  host->addSubview(picker);

  auto blocking = blockingView_;
  // Adding the scroll offset keeps the picker at the visible bottom of scrolled content. With a
  // height of 480, a picker of 200 and an offset of 40, the top is at 320.
  const double top = height - kPickerHeight + table->contentOffset().y;
  View::animate(kAnimationDuration, [blocking, picker, top] {
    blocking->setAlpha(1);
    Rect f = picker->frame();
    f.origin.y = top;
    picker->setFrame(f);
  });
}

void JXSyncItemLimitViewController::takeDurationFromPicker() {
  // Seconds become whole minutes, with the rest dropped and 5 as the least: 14,700 gives 245, and
  // 60 gives 5.
  durationValue_ = std::max(5, static_cast<int>(datePicker_->countDownDuration() / 60));
}

void JXSyncItemLimitViewController::hideView() {
  if (!blockingView_) return;
  // The picker that has a superview is the one on screen.
  Ref<View> picker = countPicker_->superview() ? Ref<View>(countPicker_) : Ref<View>(datePicker_);
  Rect target = picker->frame();
  target.origin.y += target.height();
  // Read before the animation starts, so the new value is in place when the completion reloads the
  // row.
  if (picker == datePicker_) takeDurationFromPicker();
  auto blocking = blockingView_;
  WeakRef<JXSyncItemLimitViewController> weak = weakSelf<JXSyncItemLimitViewController>();
  View::animate(
      kAnimationDuration,
      [blocking, picker, target] {
        blocking->setAlpha(0);
        picker->setFrame(target);
      },
      [weak, blocking, picker](bool) {
        // The views are removed even if the controller has gone by then, as the closure holds them
        // itself.
        blocking->removeFromSuperview();
        picker->removeFromSuperview();
        // showView adds a new tap recogniser each time, so they are removed here or they would
        // pile up. The loop walks a copy of the list, which removal does not disturb.
        auto recognizers = picker->gestureRecognizers();
        for (const auto& recognizer : recognizers) picker->removeGestureRecognizer(recognizer.get());
        auto self = weak.lock();
        if (!self) return;
        // Clearing this allows showView to open a picker again.
        if (self->blockingView_ == blocking) self->blockingView_.reset();
        if (!self->isViewLoaded()) return;
        self->tableView()->setScrollEnabled(true);
        self->tableView()->reloadRowsAtIndexPaths({{0, rowForScope(self->scope_)}}, TableViewRowAnimation::fade);
      });
}

void JXSyncItemLimitViewController::viewWillDisappear(bool animated) {
  // A duration picker still on screen holds the value the user sees.
  if (blockingView_ && datePicker_->superview()) takeDurationFromPicker();
  // The policy is written here and nowhere else in this class. With no limit chosen, the scope is
  // stored and the policy's value is left as it was.
  if (auto policy = item_ ? item_->policy() : nullptr) {
    policy->setScope(scope_);
    if (scope_ == JXCSyncPolicyScope::count) policy->setValue(countValue_);
    else if (scope_ == JXCSyncPolicyScope::duration) policy->setValue(durationValue_);
  }
  JXStyledTableViewController::viewWillDisappear(animated);
}

long JXSyncItemLimitViewController::numberOfRowsInComponent(PickerView&, long) { return maximumCount_; }

std::optional<double> JXSyncItemLimitViewController::widthForComponent(PickerView&, long) { return 160; }

// Row 0 reads "1", in line with didSelectRow, which stores row + 1.
std::optional<std::string> JXSyncItemLimitViewController::titleForRow(PickerView&, long row, long) {
  return platform::format("%ld", row + 1);
}

Ref<View> JXSyncItemLimitViewController::viewForRow(PickerView& picker, long row, long component,
                                                    const Ref<View>& reusingView) {
  // The cast gives null when there is no view to reuse or it is not a label, and a new label is
  // made then. Text and style are set either way.
  auto label = std::dynamic_pointer_cast<Label>(reusingView);
  if (!label) label = View::make<Label>(Rect::make(0, 0, 160, 32));
  label->setText(titleForRow(picker, row, component).value_or(""));
  label->setTextAlignment(TextAlignment::center);
  label->setBackgroundColor(Color::clear());
  label->setFont(Font::boldSystemFont(21));
  if (DeviceTraits::current().flat()) label->setTextColor(Color::whiteColor());
  return label;
}

// Takes effect at once, so hideView has nothing to read from the count picker.
void JXSyncItemLimitViewController::didSelectRow(PickerView&, long row, long) { countValue_ = static_cast<int>(row + 1); }
