// How much of one sync item to keep: everything, a number of items (a
// number picker) or a total playing time (a count-down picker), shown over
// a dimming control. Edits the item's policy in place when the screen
// disappears; the sync item screen sends the item. Main thread only.
#pragma once

#include "core/JXCEnums.h"
#include "platform/ui/controls/PickerView.h"
#include "ui/kit/JXStyledTableViewController.h"

namespace platform::ui {
class Control;
class DatePicker;
}  // namespace platform::ui
class JXCSyncItem;

class JXSyncItemLimitViewController : public JXStyledTableViewController,
                                      public platform::ui::PickerViewDataSource,
                                      public platform::ui::PickerViewDelegate {
 public:
  static constexpr double kPickerHeight = 216;
  static constexpr double kAnimationDuration = 0.3;
  static Ref<JXSyncItemLimitViewController> withSyncItem(const Ref<JXCSyncItem>& item);
  JXSyncItemLimitViewController();
  ~JXSyncItemLimitViewController() override;

  const Ref<JXCSyncItem>& item() const { return item_; }
  JXCSyncPolicyScope scope() const { return scope_; }
  int countValue() const { return countValue_; }
  int durationValue() const { return durationValue_; }
  int maximumCount() const { return maximumCount_; }
  const Ref<platform::ui::PickerView>& countPicker() const { return countPicker_; }
  const Ref<platform::ui::DatePicker>& datePicker() const { return datePicker_; }
  const Ref<platform::ui::Control>& blockingView() const { return blockingView_; }

  // The defaults by the item's kind.
  static int maximumCountForType(JXCSyncItemType type);
  static int defaultCountForType(JXCSyncItemType type);
  static int defaultDurationForType(JXCSyncItemType type);
  static long rowForScope(JXCSyncPolicyScope scope);
  static JXCSyncPolicyScope scopeForRow(long row);
  std::optional<std::string> detailTextForScope(JXCSyncPolicyScope scope) const;

  void showView(const Ref<platform::ui::View>& picker);
  void hideView();
  void pickerViewTapped() { hideView(); }

  void viewWillDisappear(bool animated) override;
  long numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  long numberOfComponentsInPickerView(platform::ui::PickerView&) override { return 1; }
  long numberOfRowsInComponent(platform::ui::PickerView& picker, long component) override;
  std::optional<double> widthForComponent(platform::ui::PickerView& picker, long component) override;
  std::optional<std::string> titleForRow(platform::ui::PickerView& picker, long row, long component) override;
  Ref<platform::ui::View> viewForRow(platform::ui::PickerView& picker, long row, long component,
                                     const Ref<platform::ui::View>& reusingView) override;
  void didSelectRow(platform::ui::PickerView& picker, long row, long component) override;

 private:
  void initWithSyncItem(const Ref<JXCSyncItem>& item);
  // The duration picker's value in whole minutes, at least five.
  void takeDurationFromPicker();
  void showScopeRow(long row, bool checked);

  Ref<JXCSyncItem> item_;
  JXCSyncPolicyScope scope_ = JXCSyncPolicyScope::all;
  int countValue_ = 0;
  int durationValue_ = 0;
  int maximumCount_ = 0;
  Ref<platform::ui::PickerView> countPicker_;
  Ref<platform::ui::DatePicker> datePicker_;
  Ref<platform::ui::Control> blockingView_;
};
