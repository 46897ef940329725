// A slider for scrubbing through a long range: while the finger is down, a
// horizontal move changes the value by the move's share of the track width
// times the value range, multiplied by the current scrubbing speed, which
// falls the further the finger has moved vertically from where the drag
// began (1.0 below 50 points, 0.5 from 50, 0.25 from 100, 0.1 from 150).
// The speed is back at 1.0 when a drag ends. As with the plain slider, a
// touch must begin on the thumb; continuous sliders send value-changed on
// every move, others once on the lift. Main thread only.
#pragma once

#include "platform/ui/controls/Slider.h"

namespace platform::ui {

class ScrubbingSlider : public Slider {
 public:
  // The speed for a vertical distance from the drag's start (points).
  static float scrubbingSpeedForDistance(double distance);

  float scrubbingSpeed() const { return speed_; }

 protected:
  bool beginTracking(const Touch& touch, const Event& event) override;
  bool continueTracking(const Touch& touch, const Event& event) override;
  void endTracking(const Touch& touch, const Event& event) override;
  void cancelTracking(const Event& event) override;

 private:
  double trackWidth() const;
  float speed_ = 1.0f;
  bool scrubbing_ = false;
  float dragStartValue_ = 0;
  Point start_;
  Point last_;
};

}  // namespace platform::ui
