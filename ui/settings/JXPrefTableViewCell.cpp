/*
 * Makes or recycles the value1-style row and copies a preference's label and display text into it;
 * a later change of the preference shows once setPref runs again.
 */
#include "ui/settings/JXPrefTableViewCell.h"

#include "model/JXCPrefObject.h"

using namespace platform::ui;

Ref<JXPrefTableViewCell> JXPrefTableViewCell::reusableCellForTableView(TableView& table) {
  auto cell =
      std::dynamic_pointer_cast<JXPrefTableViewCell>(table.dequeueReusableCellWithIdentifier(kJXPrefTableViewCellIdentifier));
  // Null here means no recycled cell, or one of another class; the new one carries the same
  // identifier, so later lookups can find it.
  if (!cell) cell = TableViewCell::withStyle<JXPrefTableViewCell>(Style::value1, kJXPrefTableViewCellIdentifier);
  return cell;
}

void JXPrefTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
}

void JXPrefTableViewCell::setPref(const Ref<JXCPrefObject>& pref) {
  pref_ = pref;
  textLabel().setText(pref ? pref->label().value_or("") : std::string());
  if (auto* detail = detailTextLabel()) detail->setText(pref ? pref->displayString() : std::string());
  setNeedsLayout();
}
