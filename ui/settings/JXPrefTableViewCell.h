// A row with a title at the left, the current value at the right and a
// disclosure indicator: the preference editor's choice rows, and rows of
// that look elsewhere (which fill the two labels themselves). Main thread.
#pragma once

#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewCell.h"

class JXCPrefObject;

inline constexpr const char* kJXPrefTableViewCellIdentifier = "PrefTableViewCell";

class JXPrefTableViewCell : public JXStyledTableViewCell {
 public:
  static Style defaultStyle() { return Style::value1; }
  static Ref<JXPrefTableViewCell> reusableCellForTableView(platform::ui::TableView& table);
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  const Ref<JXCPrefObject>& pref() const { return pref_; }
  // The title becomes the preference's label, the value its displayString.
  void setPref(const Ref<JXCPrefObject>& pref);

 private:
  Ref<JXCPrefObject> pref_;
};
