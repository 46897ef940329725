// Timing curves of animations: the cubic bezier from (0, 0) to (1, 1) with
// two control points, as progress of time (x) to progress of value (y).
// valueAt() solves the curve's x(t) = x for t (to the last bits of a double)
// and returns y(t). The named curves are the standard ones.
#pragma once

#include <optional>
#include <string_view>

namespace platform::ui {

// The curve of a view animation (View::animate); ease-in-out unless told.
enum class AnimationCurve { easeInOut, easeIn, easeOut, linear };

class TimingFunction {
 public:
  constexpr TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
  static TimingFunction linear() { return {0, 0, 1, 1}; }
  static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
  static TimingFunction forCurve(AnimationCurve curve);
  // "linear", "easeIn", "easeOut", "easeInEaseOut"; none for any other name.
  static std::optional<TimingFunction> named(std::string_view name);

  // y for the time fraction x, which is clamped to [0, 1].
  double valueAt(double x) const;

 private:
  double x1_, y1_, x2_, y2_;
};

// The Animation::timingFunction name of a curve.
const char* timingFunctionName(AnimationCurve curve);

}  // namespace platform::ui
