// The base of the settings-like screens: a grouped table on a very dark
// background without separators, section headers and footers drawn from the
// screen's own title operations (built anew on every request), and the
// slider editor opened for slider-view rows when the screen answers for
// sliders. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "ui/kit/JXTableViewController.h"

class JXStyledTableViewController : public JXTableViewController {
 public:
  explicit JXStyledTableViewController(platform::ui::TableViewStyle style = platform::ui::TableViewStyle::grouped);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  // Reached only when a subclass reports rows without their cells: logs
  // and gives none.
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;

  platform::ui::Font headerFont() const;
  platform::ui::Size headerConstraintSize();
  platform::ui::Size sizeForHeader(const std::optional<std::string>& title);
  // Narrow on a phone, or in a navigation controller that is not a form
  // sheet; wide otherwise.
  bool hasWideMargins();

  Ref<platform::ui::View> viewForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<double> heightForHeaderInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::View> viewForFooterInSection(platform::ui::TableView& table, long section) override;
  std::optional<double> heightForFooterInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
};
