// A title and a switch bound to a key path of an object: binding reads the
// boolean; a change by the user writes it back as a boxed boolean and then
// tells the delegate (also when unbound). Object and delegate are weak.
#pragma once

#include "platform/ui/controls/Switch.h"
#include "ui/kit/JXBoundTableViewCell.h"

class JXSwitchTableCell;

class JXSwitchTableCellDelegate {
 public:
  virtual ~JXSwitchTableCellDelegate() = default;
  virtual void tableCellSwitchValueChanged(JXSwitchTableCell& cell) = 0;
};

class JXSwitchTableCell : public JXBoundTableViewCell<JXSwitchTableCellDelegate> {
 public:
  // Handed out unbound: object and key path are cleared.
  static Ref<JXSwitchTableCell> reusableCellForTableView(platform::ui::TableView& table);
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  const Ref<platform::ui::Switch>& cellSwitch() const { return cellSwitch_; }
  // Reads and sets the switch without writing back.
  bool isOn() const { return cellSwitch_->isOn(); }
  void setOn(bool on) { cellSwitch_->setOn(on, false); }

  void layoutSubviews() override;

 protected:
  void bind() override;

 private:
  void switchAction();

  Ref<platform::ui::Switch> cellSwitch_;
};
