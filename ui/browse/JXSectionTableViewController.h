// JXSectionTableViewController: the media table screen with a titled bar
// above each section. One header per distinct title (upper case) is made
// on first use and kept for the screen's life; each time the table asks,
// it gets its title and the section's view-all directory again. The header
// height is fixed by device and system version; rows are not selectable
// (the object views inside them take the touches).
//
// Threads: main. Header creation and refresh hold the cache's lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "ui/browse/JXMediaTableViewController.h"
#include "ui/browse/JXSectionHeaderView.h"

class JXCDirectoryObject;

class JXSectionTableViewController : public JXMediaTableViewController {
 public:
  explicit JXSectionTableViewController(platform::ui::TableViewStyle style = platform::ui::TableViewStyle::plain);
  ~JXSectionTableViewController() override;

  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& tableView,
                                                                  const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  Ref<platform::ui::View> viewForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  // The section's view-all directory; none here, subclasses supply one.
  virtual Ref<JXCDirectoryObject> viewAllObjectForSection(platform::ui::TableView& tableView, long section);
  // 32 / 40 (phone / tablet) from system 7 on, 36 / 44 before.
  static double headerHeight();

  // A copy of the cache, by upper-case title.
  std::map<std::string, Ref<JXSectionHeaderView>> headerViews() const;

 private:
  mutable std::recursive_mutex headerLock_;
  std::map<std::string, Ref<JXSectionHeaderView>> headerViews_;
};
