// "Help and Support": one paragraph that sends the user to the support
// site, in a row as tall as the paragraph needs. Main thread.
#pragma once

#include <string>

#include "platform/ui/core/Font.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXHelpViewController : public JXStyledTableViewController {
 public:
  using JXStyledTableViewController::JXStyledTableViewController;

  // The support site's address: ZELK_SUPPORT_SITE when set, else the
  // product's.
  static std::string supportSiteAddress();

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const platform::ui::Font& font() const { return font_; }
  void setFont(platform::ui::Font font) { font_ = font; }

  void viewDidLoad() override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;

 private:
  std::string text_;
  platform::ui::Font font_ = platform::ui::Font::systemFont(15);
};
