/*
 * Lays out one row made of a title label and a value view. Initialising makes the title label
 * first, since the title and width methods read it without a check. The title's frame drives the
 * rest: its width sets where the value starts and its height limits the value's height.
 * setFieldView merely exchanges subviews; the value's place is worked out in layoutSubviews, which
 * setTitleWidth calls directly.
 */
#include "ui/detail/JXDetailFieldView.h"

#include <algorithm>

#include "platform/ui/core/Font.h"
#include "ui/detail/JXStarRatingView.h"
#include "ui/kit/UIViewAdditions.h"

using namespace platform::ui;

Ref<Label> JXDetailFieldView::componentLabel() {
  auto label = View::make<Label>(Rect::make(0, 0, 0, 0));
  label->setBackgroundColor(Color::clear());
  label->setFont(Font::systemFont(14));
  label->setLineBreakMode(LineBreakMode::truncateTail);
  label->setTextColor(Color::whiteColor());
  return label;
}

Ref<Label> JXDetailFieldView::labelWithText(const std::string& text) {
  auto label = componentLabel();
  label->setText(text);
  return label;
}

Ref<JXDetailFieldView> JXDetailFieldView::fieldViewWithTitle(const std::string& title, const Ref<View>& view) {
  auto row = makeRef<JXDetailFieldView>();
  row->initWithFrame(Rect::make(0, 0, 0, 0), Color::white(0.7f, 1.0f), TextAlignment::right);
  row->setTitle(title);
  row->setFieldView(view);
  return row;
}

void JXDetailFieldView::initWithFrame(Rect frame) { initWithFrame(frame, Color::whiteColor(), TextAlignment::left); }

void JXDetailFieldView::initWithFrame(Rect frame, Color textColor, TextAlignment alignment) {
  View::initWithFrame(frame);
  setOpaque(false);
  titleLabel_ = componentLabel();
  titleLabel_->setTextColor(textColor);
  titleLabel_->setTextAlignment(alignment);
  titleLabel_->setFont(Font::boldSystemFont(14));
  titleLabel_->setNumberOfLines(1);
  addSubview(titleLabel_);
  // This already runs layoutSubviews, before there is a value; the early return on a null
  // fieldView_ there is what makes that work.
  setTitleWidth(90);
}

void JXDetailFieldView::setFieldView(const Ref<View>& view) {
  if (fieldView_) fieldView_->removeFromSuperview();
  fieldView_ = view;
  if (fieldView_) addSubview(fieldView_);
}

void JXDetailFieldView::setTitleWidth(double width) {
  UILabel::sizeToFitWidth(*titleLabel_, float(width));
  layoutSubviews();
}

void JXDetailFieldView::sizeToFitWidth(double width) {
  Rect f = frame();
  setFrame(Rect::make(f.minX(), f.minY(), width, titleLabel_->frame().height() + 4));
}

void JXDetailFieldView::layoutSubviews() {
  // No base layout: title and value are placed here alone.
  UIView::setOrigin(*titleLabel_, {0, 0});
  if (!fieldView_) return;
  const double tw = titleWidth();
  // The 8 is the gap between title and value: a row 200 wide with a title of 90 leaves 200 - 90 -
  // 8 = 102.
  const double room = bounds().width() - tw - 8;
  if (auto label = std::dynamic_pointer_cast<Label>(fieldView_))
    UILabel::sizeToFitWidth(*label, float(room));
  else if (auto row = std::dynamic_pointer_cast<JXDetailFieldView>(fieldView_))
    row->sizeToFitWidth(room);
  else
    fieldView_->sizeToFit();
  Rect f = fieldView_->frame();
  f.origin.x = title().empty() ? 0 : tw + 8;
  // typeid matches the exact class, so a subclass of the star view would keep its y, unlike the
  // casts above, which accept subclasses.
  if (const View& shown = *fieldView_; typeid(shown) == typeid(JXStarRatingView)) f.origin.y = 2;
  f.size.width = std::min(f.size.width, room);
  f.size.height = std::min(f.size.height, titleLabel_->frame().height());
  fieldView_->setFrame(f);
}
