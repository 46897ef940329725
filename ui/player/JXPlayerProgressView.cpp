/*
 * Shows a position and a duration around a slider and turns touches on it into delegate calls.
 * Positions come in through setTime and are drawn by updateUIWithTime, which also serves the
 * slider's own moves, so label and thumb share one path. The controls are made once with the
 * frame, and the setters use them without a check, so initWithFrame has to run first.
 */
#include "ui/player/JXPlayerProgressView.h"

#include <cmath>

#include "core/JXCStringAdditions.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

JXPlayerProgressViewDelegate::~JXPlayerProgressViewDelegate() = default;

void JXPlayerProgressView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  createControls();
}

Ref<Label> JXPlayerProgressView::makeLabel(Rect frame) const {
  auto label = View::make<Label>(frame);
  label->setBackgroundColor(Color::clear());
  label->setTextColor(Color::whiteColor());
  label->setFont(Font::boldSystemFont(kLabelFontSize));
  label->setText(JXCStringAdditions::stringWithSeconds(0));
  return label;
}

void JXPlayerProgressView::createControls() {
  seekEnabled_ = true;
  const Rect b = bounds();
  const double w = b.width(), h = b.height();
  timeLabel_ = makeLabel(Rect::make(0, 0, kLabelWidth, h));
  timeLabel_->setTextAlignment(TextAlignment::right);
  timeLabel_->setAutoresizingMask(kAutoresizingFlexibleHeight | kAutoresizingFlexibleRightMargin);
  addSubview(timeLabel_);
  durationLabel_ = makeLabel(Rect::make(w - kLabelWidth, 0, kLabelWidth, h));
  durationLabel_->setAutoresizingMask(kAutoresizingFlexibleHeight | kAutoresizingFlexibleLeftMargin);
  addSubview(durationLabel_);
  slider_ = View::make<ScrubbingSlider>(Rect::make(kSliderInset, 0, w - 2 * kSliderInset, h));
  slider_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  slider_->setContinuous(true);
  // The range stays empty until setDuration supplies a length.
  slider_->setMaximumValue(0);
  slider_->setMinimumTrackTintColor(UIColor::lightOrangeColor());
  // The slider belongs to this view, so a strong reference in its handlers would keep both alive
  // for good.
  std::weak_ptr<JXPlayerProgressView> weak = weakSelf<JXPlayerProgressView>();
  slider_->addTarget(kControlEventTouchDown, [weak](Control& sender, const Event*) {
    if (auto self = weak.lock()) self->sliderTouchDown(sender);
  });
  slider_->addTarget(kControlEventTouchUpInside | kControlEventTouchUpOutside, [weak](Control& sender, const Event*) {
    if (auto self = weak.lock()) self->sliderTouchUp(sender);
  });
  slider_->addTarget(kControlEventValueChanged, [weak](Control& sender, const Event*) {
    if (auto self = weak.lock()) self->sliderValueChanged(sender);
  });
  addSubview(slider_);
}

double JXPlayerProgressView::duration() const {
  std::lock_guard lock(durationLock_);
  return duration_;
}

void JXPlayerProgressView::setDuration(double seconds) {
  if (!std::isfinite(seconds)) return;
  // The lock covers the stored value, the slider's range and the label, so the three change
  // together.
  std::lock_guard lock(durationLock_);
  duration_ = seconds;
  slider_->setMaximumValue(static_cast<float>(seconds));
  durationLabel_->setText(durationStringFromSeconds(seconds));
}

double JXPlayerProgressView::time() const {
  std::lock_guard lock(timeLock_);
  return time_;
}

void JXPlayerProgressView::setTime(double seconds) {
  // A position that is no number would show as text and move the thumb nowhere.
  if (!std::isfinite(seconds)) return;
  std::lock_guard sliderLock(sliderLock_);
  std::lock_guard timeLock(timeLock_);
  time_ = seconds;
  // A time of 40 arriving while the thumb is held at 95 is stored, yet the display stays at 95
  // until the lift.
  if (!slider_->isTracking()) updateUIWithTime(seconds);
}

void JXPlayerProgressView::updateUIWithTime(double seconds) {
  slider_->setValue(static_cast<float>(seconds));
  timeLabel_->setText(durationStringFromSeconds(seconds));
}

void JXPlayerProgressView::setSeekEnabled(bool enabled) {
  seekEnabled_ = enabled;
  slider_->setEnabled(enabled);
}

float JXPlayerProgressView::scrubbingSpeed() const { return slider_->scrubbingSpeed(); }

void JXPlayerProgressView::sliderTouchDown(Control&) {
  std::lock_guard sliderLock(sliderLock_);
  seeking_ = true;
  if (auto d = delegate()) d->progressViewDidBeginDragging(*this);
}

void JXPlayerProgressView::sliderValueChanged(Control& sender) {
  if (&sender != slider_.get()) return;
  std::lock_guard sliderLock(sliderLock_);
  std::lock_guard timeLock(timeLock_);
  // Writes the label from the thumb but leaves time_ alone, so time() still answers with the last
  // stored position during a drag.
  updateUIWithTime(slider_->value());
  if (auto d = delegate()) d->progressViewDidMoveSlider(*this);
}

void JXPlayerProgressView::sliderTouchUp(Control&) {
  std::lock_guard sliderLock(sliderLock_);
  seeking_ = false;
  {
    std::lock_guard timeLock(timeLock_);
    // Stored before the delegate hears it, so a call to time() from the callback already returns
    // the chosen position. The lock is held across that call, which works because it is recursive.
    time_ = slider_->value();
    if (auto d = delegate()) d->progressViewDidSeekToTime(*this, time_);
  }
  if (auto d = delegate()) d->progressViewDidEndDragging(*this);
}
