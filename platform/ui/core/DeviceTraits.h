// What the toolkit's looks and layout depend on: phone or tablet, the system
// generation (the version as a number: "7.1.2" is 7.1), the screen's size
// in points and its scale. Read from platform::DeviceProfile::current() at
// each call, so a test that pins a profile sees it at once.
#pragma once

#include <string_view>

#include "platform/DeviceProfile.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

struct DeviceTraits {
  bool tablet = false;
  double systemVersion = 8.0;
  Size screenSize{320, 568};
  double scale = 2;

  bool flat() const { return systemVersion >= 7.0; }
  static DeviceTraits current();
};

// The leading number of a version text: "7.1.2" gives 7.1, "8" 8, junk 0.
double versionNumber(std::string_view version);

// Profiles of the devices the tests pin: a 4-inch phone (320 x 568 at 2x)
// and a tablet (768 x 1024 at 2x), on the program's own system version
// unless a test names an older one ("6.1", "7.0").
DeviceProfile phoneProfile(std::string_view systemVersion = DeviceProfile::kNewestSystemVersion);
DeviceProfile tabletProfile(std::string_view systemVersion = DeviceProfile::kNewestSystemVersion);

}  // namespace platform::ui
