// A disclosure row showing the value text of a bound number; selecting it
// on a styled screen that answers for sliders opens the slider editor.
#pragma once

#include "ui/kit/JXBoundTableViewCell.h"
#include "ui/kit/JXSliderDelegate.h"

inline constexpr const char* kJXSliderViewTableCellIdentifier = "SliderViewTableCell";

class JXSliderViewTableCell : public JXBoundTableViewCell<JXSliderDelegate> {
 public:
  static Ref<JXSliderViewTableCell> reusableCellForTableView(platform::ui::TableView& table,
                                                             WeakRef<JXSliderDelegate> delegate);
  void initWithStyle(Style style, std::string reuseIdentifier) override;


 protected:
  void bind() override;
};
