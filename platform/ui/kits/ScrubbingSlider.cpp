/*
 * Moves a slider's value by small steps, each scaled by how far the finger has strayed vertically.
 * beginTracking() notes the start point and value, continueTracking() adds one step per move, and
 * the end or cancel call resets the speed.
 */
#include "platform/ui/kits/ScrubbingSlider.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

float ScrubbingSlider::scrubbingSpeedForDistance(double distance) {
  distance = std::fabs(distance);
  if (distance >= 150) return 0.1f;
  if (distance >= 100) return 0.25f;
  if (distance >= 50) return 0.5f;
  return 1.0f;
}

// The distance the thumb can travel, which is less than the full width by the thumb itself.
double ScrubbingSlider::trackWidth() const { return bounds().width() - thumbRect().width(); }

bool ScrubbingSlider::beginTracking(const Touch& touch, const Event& event) {
  // The plain slider decides whether the touch took the thumb.
  scrubbing_ = Slider::beginTracking(touch, event);
  // The plain slider is only asked about the thumb; the value is moved here from now on.
  Slider::endTracking(touch, event);
  speed_ = 1.0f;
  start_ = last_ = touch.locationInView(this);
  dragStartValue_ = value();
  return scrubbing_;
}

bool ScrubbingSlider::continueTracking(const Touch& touch, const Event&) {
  if (!scrubbing_) return false;
  Point p = touch.locationInView(this);
  speed_ = scrubbingSpeedForDistance(p.y - start_.y);
  double width = trackWidth();
  double range = maximumValue() - minimumValue();
  if (width > 0 && range > 0) {
    float before = value();
    // Each step counts from the last point, so a new speed affects only later movement and the
    // value does not jump. On a 200 point track with a range of 100, moving 20 points at speed 0.5
    // adds 5.
    double change = (p.x - last_.x) / width * range * speed_;
    setValue(static_cast<float>(std::clamp<double>(before + change, minimumValue(), maximumValue())));
    if (value() != before && isContinuous()) sendActionsForControlEvents(kControlEventValueChanged);
  }
  last_ = p;
  return true;
}

void ScrubbingSlider::endTracking(const Touch&, const Event&) {
  if (scrubbing_ && !isContinuous() && value() != dragStartValue_)
    sendActionsForControlEvents(kControlEventValueChanged);
  scrubbing_ = false;
  speed_ = 1.0f;
}

// Keeps the value reached and sends no event.
void ScrubbingSlider::cancelTracking(const Event&) {
  scrubbing_ = false;
  speed_ = 1.0f;
}

}  // namespace platform::ui
