#include "platform/ui/layer/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// One coordinate of the bezier with end points 0 and 1: 3(1-t)²t·p1 + 3(1-t)t²·p2 + t³.
double bezier(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

}  // namespace

TimingFunction TimingFunction::forCurve(AnimationCurve curve) {
  switch (curve) {
    case AnimationCurve::easeInOut: return easeInEaseOut();
    case AnimationCurve::easeIn: return easeIn();
    case AnimationCurve::easeOut: return easeOut();
    case AnimationCurve::linear: return linear();
  }
  return easeInEaseOut();
}

std::optional<TimingFunction> TimingFunction::named(std::string_view name) {
  if (name == "linear") return linear();
  if (name == "easeIn") return easeIn();
  if (name == "easeOut") return easeOut();
  if (name == "easeInEaseOut") return easeInEaseOut();
  return std::nullopt;
}

const char* timingFunctionName(AnimationCurve curve) {
  switch (curve) {
    case AnimationCurve::easeInOut: return "easeInEaseOut";
    case AnimationCurve::easeIn: return "easeIn";
    case AnimationCurve::easeOut: return "easeOut";
    case AnimationCurve::linear: return "linear";
  }
  return "easeInEaseOut";
}

double TimingFunction::valueAt(double x) const {
  x = std::clamp(x, 0.0, 1.0);
  if (x == 0 || x == 1) return x;
  // x(t) rises monotonically on [0, 1] for control x in [0, 1]: Newton from
  // t = x, kept inside a bisection bracket so a flat slope cannot throw it out.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 100; ++i) {
    double err = bezier(t, x1_, x2_) - x;
    if (err == 0) break;
    if (err > 0) hi = t; else lo = t;
    double slope = bezierSlope(t, x1_, x2_);
    double next = slope > 1e-12 ? t - err / slope : (lo + hi) / 2;
    if (next <= lo || next >= hi) next = (lo + hi) / 2;
    if (next == t || hi - lo < 1e-16) break;
    t = next;
  }
  return bezier(t, y1_, y2_);
}

}  // namespace platform::ui
