// A title, a slider and a value text from the slider delegate, bound to a
// key path of an object: binding reads the range, the value and the text;
// moving the thumb refreshes range and text only; the lift writes the
// value back as a floating-point number. Object and delegate are weak.
#pragma once

#include "platform/ui/controls/Label.h"
#include "ui/kit/JXScrubbingControls.h"
#include "ui/kit/JXSliderDelegate.h"
#include "ui/kit/JXStyledTableViewCell.h"

inline constexpr const char* kJXSliderTableCellIdentifier = "SliderTableCell";

class JXSliderTableCell : public JXStyledTableViewCell {
 public:
  static Ref<JXSliderTableCell> reusableCellForTableView(platform::ui::TableView& table,
                                                         WeakRef<JXSliderDelegate> delegate);
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  Ref<platform::Object> object() const { return object_.lock(); }
  void setObject(const Ref<platform::Object>& object);
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath);
  JXSliderDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXSliderDelegate> delegate) { delegate_ = std::move(delegate); }
  const Ref<JXScrubbingSlider>& cellSlider() const { return cellSlider_; }
  const Ref<platform::ui::Label>& sliderLabel() const { return sliderLabel_; }

  void layoutSubviews() override;

 private:
  void bind();
  void updateRange();
  void updateText();
  void sliderMoved();
  void sliderFinishedMoving();

  WeakRef<platform::Object> object_;
  std::string keyPath_;
  WeakRef<JXSliderDelegate> delegate_;
  Ref<JXScrubbingSlider> cellSlider_;
  Ref<platform::ui::Label> sliderLabel_;
};
