// The picker of one choice preference: its values, the chosen one checked;
// a tap chooses the tapped value and moves the check. The picker stays
// open. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCEnumPrefObject;

class JXEnumPrefViewController : public JXStyledTableViewController {
 public:
  static Ref<JXEnumPrefViewController> withPrefObject(const Ref<JXCEnumPrefObject>& pref);
  ~JXEnumPrefViewController() override;

  const Ref<JXCEnumPrefObject>& pref() const { return pref_; }

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  Ref<JXCEnumPrefObject> pref_;
};
