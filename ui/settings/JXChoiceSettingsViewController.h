// A list of exclusive choices stored as one integer user default: the row
// equal to the stored value carries the checkmark; a tap stores the row,
// moves the mark from the stored row's cell to the tapped one and reloads
// nothing. Subclasses give the key, the row count and the cells (through
// checkmarkFor). Main thread.
#pragma once

#include <string>

#include "ui/kit/JXStyledTableViewController.h"

class JXChoiceSettingsViewController : public JXStyledTableViewController {
 public:
  JXChoiceSettingsViewController(std::string key, long rows);

  const std::string& key() const { return key_; }
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 protected:
  // The accessory of the cell of `row`: the checkmark for the stored value.
  platform::ui::TableViewCellAccessoryType checkmarkFor(long row) const;

 private:
  std::string key_;
  long rows_;
};
