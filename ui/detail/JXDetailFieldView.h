// JXDetailFieldView: one row of facts, a bold title of a fixed width on the
// left and any view as its value to the right (cut to the room left and to
// the title line's height). The value labels of the detail screens come
// from its class operations, so every value looks the same. Main thread
// only.
#pragma once

#include <string>

#include "platform/ui/controls/Label.h"
#include "platform/ui/view/View.h"

class JXDetailFieldView : public platform::ui::View {
 public:
  // A value label: clear, system 14, white, truncated at the tail; no text.
  static Ref<platform::ui::Label> componentLabel();
  static Ref<platform::ui::Label> labelWithText(const std::string& text);
  // A row with a right-aligned title in 70 % white.
  static Ref<JXDetailFieldView> fieldViewWithTitle(const std::string& title, const Ref<platform::ui::View>& view);

  void initWithFrame(platform::ui::Rect frame) override;
  // The title label in the given colour and alignment, bold 14, 90 wide.
  void initWithFrame(platform::ui::Rect frame, platform::ui::Color textColor, platform::ui::TextAlignment alignment);

  const Ref<platform::ui::Label>& fieldTitleLabel() const { return titleLabel_; }
  const Ref<platform::ui::View>& fieldView() const { return fieldView_; }
  void setFieldView(const Ref<platform::ui::View>& view);
  std::string title() const { return titleLabel_->text(); }
  // Does not lay the row out.
  void setTitle(std::string title) { titleLabel_->setText(std::move(title)); }
  double titleWidth() const { return titleLabel_->frame().width(); }
  // Sizes the title to one line of that width and lays the row out now.
  void setTitleWidth(double width);
  // The width given, the title's height + 4; the origin kept.
  void sizeToFitWidth(double width);

  void layoutSubviews() override;

 private:
  Ref<platform::ui::Label> titleLabel_;
  Ref<platform::ui::View> fieldView_;
};
