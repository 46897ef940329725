// JXInfoViewController: the grouped styled table of the media information
// screens. Its content is a list of info sections, each a list of rows
// (title, value, flagged); a flagged row highlights and shows its whole
// value in an alert. A subclass with a next level follows each info section
// with a section of one disclosure row that opens that level. The content
// is built once, when a screen is made; nothing is loaded or refreshed.
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/JXStyledTableViewController.h"

class JXInfoViewController : public JXStyledTableViewController {
 public:
  struct Row {
    std::string title;
    std::string value;
    bool flagged = false;
  };
  using Section = std::vector<Row>;

  JXInfoViewController();
  ~JXInfoViewController() override;

  const std::vector<Section>& info() const { return info_; }
  void setInfo(std::vector<Section> info) { info_ = std::move(info); }

  // 320 x 480 in a popover.
  platform::ui::Size contentSizeForViewInPopover() const override { return {320, 480}; }

  virtual bool hasNextLevel() const { return false; }
  virtual std::optional<std::string> titleForNextLevel() const { return std::nullopt; }
  virtual std::optional<std::string> titleForInfoSection(size_t /*section*/) const { return std::nullopt; }
  virtual void navigateToNextLevel(size_t /*section*/) {}

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  // Row texts shared by the three screens: "%ld Kbps" and the duration.
  static std::string bitrateText(long kbps);

 private:
  // The info section a table section shows, and whether it is a next-level one.
  std::pair<size_t, bool> infoSectionFor(long tableSection) const;
  std::vector<Section> info_;
};
