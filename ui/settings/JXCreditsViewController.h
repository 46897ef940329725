// "Credits and Licenses": an introduction, then one section per component
// named in the packaged "Credits.plist" (an array of names), each with the
// text of the packaged "<name>.txt" (UTF-8). A name without a readable text keeps
// its section with an empty row; without the list only the introduction
// shows. Rows are as tall as their text. Main thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/core/Font.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCreditsViewController : public JXStyledTableViewController {
 public:
  using JXStyledTableViewController::JXStyledTableViewController;

  // The folder the packaged files are read from ("Credits" in the resource
  // root unless set; tests point it elsewhere; an empty text restores it).
  static std::string creditsFolder();
  static void setCreditsFolder(std::string folder);

  const std::vector<std::string>& titles() const { return titles_; }
  void setTitles(std::vector<std::string> titles) { titles_ = std::move(titles); }
  const std::map<std::string, std::string>& licenses() const { return licenses_; }
  void setLicenses(std::map<std::string, std::string> licenses) { licenses_ = std::move(licenses); }

  // A plain cell that shows a paragraph: clear, white at 80 % with a dark
  // shadow one point up, no line limit, no highlight (help uses it too).
  static Ref<platform::ui::TableViewCell> paragraphCell(const std::string& text, const platform::ui::Font& font,
                                                        const char* identifier = "Cell");

  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;

 private:
  std::vector<std::string> titles_;
  std::map<std::string, std::string> licenses_;
};
