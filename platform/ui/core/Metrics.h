// The fixed numbers of the toolkit: natural sizes of the stock controls and
// bars per system generation, and its timings. One table, so that looks and
// layout agree.
#pragma once

#include "platform/ui/core/Geometry.h"

namespace platform::ui::metrics {

inline constexpr double kStatusBarHeight = 20;
inline constexpr double kNavigationBarHeight = 44;
inline constexpr double kNavigationBarHeightLandscapePhone = 32;
inline constexpr double kToolbarHeight = 44;
inline constexpr double kToolbarHeightLandscapePhone = 32;
// How far outside its bounds a tracked touch still counts as inside.
inline constexpr double kTouchSlop = 70;
// View animations without a duration of their own.
inline constexpr double kDefaultAnimationDuration = 0.2;
// Space between bar items, and the margin at the bar's ends.
inline constexpr double kBarItemSpacing = 8;
inline constexpr double kBarItemMargin = 12;
inline constexpr double kBarButtonMinWidth = 30;
inline constexpr double kPageIndicatorSpacing = 16;
inline constexpr double kPageIndicatorSize = 7;

// Natural sizes; `flat` is the look of system 7 and later.
inline Size switchSize(bool flat) { return flat ? Size{51, 31} : Size{79, 27}; }
inline double sliderHeight(bool flat) { return flat ? 34 : 23; }
// The bar style is the compact one; the flat look has a single height.
inline double segmentedControlHeight(bool flat, bool bar = false) { return flat ? 29 : bar ? 30 : 44; }
inline Size activityIndicatorSize(bool large) { return large ? Size{37, 37} : Size{20, 20}; }
inline Size sliderThumbSize(bool flat) { return flat ? Size{28, 28} : Size{23, 23}; }

}  // namespace platform::ui::metrics
