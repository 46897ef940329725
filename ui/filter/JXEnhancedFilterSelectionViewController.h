// The pick list of one string or integer filter of a library section (its
// genres, its years): the values the server offers, a checkmark on each
// chosen one; a tap toggles its value, saves the filter controller and has
// the section reload at once, so the catalog behind changes while the list
// stays open. The values load again at every appearance, off the main
// thread; an answer older than the last request is dropped. Until the first
// answer the list shows a spinner and no rows; an empty list, or one the
// server did not give, shows the single row "No values available".
// Pushed on a phone (a rightward swipe goes back), the root of a popover on
// a tablet. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/controls/ActivityIndicatorView.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCFilterController;
class JXCFilterObject;
class JXCObject;

class JXEnhancedFilterSelectionViewController : public JXStyledTableViewController {
 public:
  using Values = std::vector<Ref<JXCObject>>;
  static constexpr double kPopoverWidth = 320;

  static Ref<JXEnhancedFilterSelectionViewController> withFilterController(const Ref<JXCFilterController>& controller,
                                                                           const Ref<JXCFilterObject>& filter);
  // Grouped on a phone, plain on a tablet.
  JXEnhancedFilterSelectionViewController();
  ~JXEnhancedFilterSelectionViewController() override;

  const Ref<JXCFilterController>& filterController() const { return filterController_; }
  const Ref<JXCFilterObject>& filter() const { return filter_; }
  // Nullopt until the first answer, and after an answer that had no list.
  const std::optional<Values>& values() const { return values_; }
  bool valuesArrived() const { return arrived_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void dismissSelectionView();
  // Asks the filter controller for the values on the background queue.
  void loadValues();

  long numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  void valuesLoaded(std::uint64_t request, std::optional<Values> values);
  bool showsEmptyRow() const;

  Ref<JXCFilterController> filterController_;
  Ref<JXCFilterObject> filter_;
  std::optional<Values> values_;
  bool arrived_ = false;
  std::uint64_t requests_ = 0;
  Ref<platform::ui::ActivityIndicatorView> spinner_;
};
