/*
 * Moves a number between a bound object and a slider. bind pulls the range, the value and the text
 * in; after that the slider's events lead, with movement refreshing only what is shown and the
 * lift writing through the key path. The delegate supplies range and text, and without it or the
 * object those refreshes leave the row as it was.
 */
#include "ui/kit/JXSliderTableCell.h"

#include <cmath>

#include "platform/KeyValue.h"
#include "platform/Value.h"
#include "platform/ui/core/DeviceTraits.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

Ref<JXSliderTableCell> JXSliderTableCell::reusableCellForTableView(TableView& table,
                                                                   WeakRef<JXSliderDelegate> delegate) {
  auto cell =
      std::dynamic_pointer_cast<JXSliderTableCell>(table.dequeueReusableCellWithIdentifier(kJXSliderTableCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXSliderTableCell>(TableViewCellStyle::defaultStyle, kJXSliderTableCellIdentifier);
  cell->setDelegate(std::move(delegate));
  // Overwrites the value a reused cell still holds from its last row; bind puts in the real one.
  cell->cellSlider_->setValue(-2147483648.0f);
  return cell;
}

void JXSliderTableCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setSelectionStyle(TableViewCellSelectionStyle::none);
  cellSlider_ = View::make<JXScrubbingSlider>(Rect::make(208, 10, 150, 20));
  // The cell owns the slider and the slider owns these handlers, so a strong reference here would
  // keep the cell alive for ever.
  WeakRef<View> weak = selfView();
  auto self = [weak] { return std::static_pointer_cast<JXSliderTableCell>(weak.lock()); };
  cellSlider_->addTarget(kControlEventValueChanged, [self](Control&, const Event*) {
    if (auto c = self()) c->sliderMoved();
  });
  // Listens for a lift outside the slider too, or a drag that ends off the control would never be
  // stored.
  cellSlider_->addTarget(kControlEventTouchUpInside | kControlEventTouchUpOutside, [self](Control&, const Event*) {
    if (auto c = self()) c->sliderFinishedMoving();
  });
  cellSlider_->setMinimumTrackTintColor(UIColor::lightOrangeColor());
  cellSlider_->setMaximumTrackTintColor(Color::white(0.5f, 1.0f));
  sliderLabel_ = View::make<Label>(Rect::make(100, 10, 90, 20));
  sliderLabel_->setTextAlignment(TextAlignment::right);
  sliderLabel_->setFont(Font::boldSystemFont(13));
  sliderLabel_->setTextColor(Color::gray());
  sliderLabel_->setBackgroundColor(Color::clear());
  contentView()->addSubview(cellSlider_);
  contentView()->addSubview(sliderLabel_);
}

void JXSliderTableCell::bind() {
  // The range goes in before the value: a slider that clamps would cut 50 to 1 under a 0 to 1
  // range. The text comes last because it reads the slider.
  updateRange();
  if (auto object = boundObject()) cellSlider_->setValue(float(object->valueForKeyPath(keyPath()).value.toDouble()));
  updateText();
}

void JXSliderTableCell::updateRange() {
  auto delegate = lockedDelegate();
  if (!delegate || !boundObject()) return;
  cellSlider_->setMinimumValue(float(delegate->sliderMinimumValueForKeyPath(keyPath())));
  cellSlider_->setMaximumValue(float(delegate->sliderMaximumValueForKeyPath(keyPath())));
}

void JXSliderTableCell::updateText() {
  auto delegate = lockedDelegate();
  if (!delegate || !boundObject()) return;
  // The text drops the fraction towards zero, so 7.5 reads as 7 and -7.5 as -7, while
  // sliderFinishedMoving stores the fraction.
  std::string text = delegate->sliderTextForKeyPath(keyPath(), int(std::trunc(cellSlider_->value())));
  if (DeviceTraits::current().tablet)
    sliderLabel_->setText(text);
  else
    textLabel().setText(text);
}

void JXSliderTableCell::sliderMoved() {
  updateRange();
  updateText();
}

void JXSliderTableCell::sliderFinishedMoving() {
  auto object = boundObject();
  if (!object) return;
  object->setValueForKeyPath(keyPath(), platform::Value(double(cellSlider_->value())));
  // Asks the delegate again, since its answers may depend on the value just written.
  updateRange();
  updateText();
}

void JXSliderTableCell::layoutSubviews() {
  JXStyledTableViewCell::layoutSubviews();
  Rect c = contentView()->frame();
  Rect s = cellSlider_->frame();
  // One margin serves both top and right: a 20 high slider in a 44 high row gives 12, and at width
  // 320 the slider starts at 320 - 150 - 12 = 158.
  double m = std::round((c.height() - s.height()) / 2);
  cellSlider_->setFrame(Rect::make(c.width() - s.width() - m, m, s.width(), s.height()));
  Rect t = textLabel().frame();
  // Tablets give up more title width because the value has a label of its own there.
  double d = DeviceTraits::current().tablet ? 100 : 10;
  textLabel().setFrame(Rect::make(t.minX(), t.minY(), c.width() - s.width() - d - t.minX() - 4, t.height()));
  // Ends 6 short of the slider: with the slider at 442 the label runs from 286 to 436.
  sliderLabel_->setFrame(Rect::make(cellSlider_->frame().minX() - 156, t.minY(), 150, t.height()));
}
