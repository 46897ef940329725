// Which sections the home screen shows and in what order: every row can be
// dragged and tapped on or off (a checkmark), "Default" returns to the
// packaged order and selection. Edits stay in memory; leaving the screen
// writes both user-defaults keys and posts JXHomeScreenSettingsDidChange,
// every time, after falling back to the defaults when no section is on.
// Main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/JXStyledTableViewController.h"

// Posted on leaving the screen (no object, no user info); the home screen
// rebuilds its table.
inline constexpr std::string_view JXHomeScreenSettingsDidChange = "JXHomeScreenSettingsDidChange";

class JXHomeScreenSettingsViewController : public JXStyledTableViewController {
 public:
  using Keys = std::vector<std::string>;
  // Reads both keys.
  explicit JXHomeScreenSettingsViewController(
      platform::ui::TableViewStyle style = platform::ui::TableViewStyle::grouped);

  // The title of a section key ("ownedSections" is "My Library", ...);
  // empty for a key the table does not hold.
  static std::string titleForKey(std::string_view key);

  const Keys& orderedKeys() const { return orderedKeys_; }
  void setOrderedKeys(Keys keys) { orderedKeys_ = std::move(keys); }
  const Keys& enabledKeys() const { return enabledKeys_; }
  void setEnabledKeys(Keys keys) { enabledKeys_ = std::move(keys); }

  // "Default": forgets both stored keys and reads the packaged ones again.
  void resetToDefaults();
  // Stores both lists, then posts the notice.
  void save();

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  platform::ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(
      platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  bool movesRows() const override { return true; }
  void moveRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& from,
                          const platform::ui::IndexPath& to) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  void readKeys();
  Keys orderedKeys_;
  Keys enabledKeys_;
};
