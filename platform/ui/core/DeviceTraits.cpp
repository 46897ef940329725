/*
 * Reduces the current device profile to the few values looks and layout need, and builds the phone
 * and tablet profiles from one shared base.
 */
#include "platform/ui/core/DeviceTraits.h"

#include <cstdlib>
#include <string>

namespace platform::ui {

double versionNumber(std::string_view version) {
  // Up to the second dot only.
  size_t first = version.find('.');
  // With no first dot, npos is carried over and substr() keeps the whole text, so "8" stays "8".
  // In "7.1.2" the second dot is at index 3, which leaves "7.1".
  size_t second = first == std::string_view::npos ? first : version.find('.', first + 1);
  // strtod() needs a terminated string, which a string_view does not promise.
  std::string head(version.substr(0, second));
  return std::strtod(head.c_str(), nullptr);
}

DeviceTraits DeviceTraits::current() {
  auto profile = DeviceProfile::current();
  DeviceTraits t;
  t.tablet = profile->idiom == InterfaceIdiom::pad;
  t.systemVersion = versionNumber(profile->systemVersion);
  t.screenSize = {profile->screenWidth, profile->screenHeight};
  // A scale of zero or less becomes 1.
  t.scale = profile->screenScale > 0 ? profile->screenScale : 1;
  return t;
}

namespace {
DeviceProfile baseProfile(std::string_view systemVersion) {
  DeviceProfile p;
  p.systemName = "iPhone OS";
  p.systemVersion = std::string(systemVersion);
  p.interfaceNames = {"lo", "en0"};
  p.preferredLanguages = {"en-US"};
  return p;
}
}  // namespace

DeviceProfile phoneProfile(std::string_view systemVersion) {
  auto p = baseProfile(systemVersion);
  p.machine = "iPhone5,2";
  p.name = "Test Phone";
  p.becomeDevice(InterfaceIdiom::phone);
  return p;
}

DeviceProfile tabletProfile(std::string_view systemVersion) {
  auto p = baseProfile(systemVersion);
  p.machine = "iPad3,4";
  p.name = "Test Tablet";
  p.becomeDevice(InterfaceIdiom::pad);
  return p;
}

}  // namespace platform::ui
