// A title, a slider and a value text from the slider delegate, bound to a
// key path of an object: binding reads the range, the value and the text;
// moving the thumb refreshes range and text only; the lift writes the
// value back as a floating-point number. Object and delegate are weak.
#pragma once

#include "platform/ui/controls/Label.h"
#include "ui/kit/JXScrubbingControls.h"
#include "ui/kit/JXBoundTableViewCell.h"
#include "ui/kit/JXSliderDelegate.h"

inline constexpr const char* kJXSliderTableCellIdentifier = "SliderTableCell";

class JXSliderTableCell : public JXBoundTableViewCell<JXSliderDelegate> {
 public:
  static Ref<JXSliderTableCell> reusableCellForTableView(platform::ui::TableView& table,
                                                         WeakRef<JXSliderDelegate> delegate);
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  const Ref<JXScrubbingSlider>& cellSlider() const { return cellSlider_; }
  const Ref<platform::ui::Label>& sliderLabel() const { return sliderLabel_; }

  void layoutSubviews() override;

 protected:
  void bind() override;

 private:
  void updateRange();
  void updateText();
  void sliderMoved();
  void sliderFinishedMoving();

  Ref<JXScrubbingSlider> cellSlider_;
  Ref<platform::ui::Label> sliderLabel_;
};
