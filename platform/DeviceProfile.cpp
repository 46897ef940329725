/*
 * Collects what the process knows about its device into one value and keeps a process-wide
 * snapshot of it. fromSystem() gathers the facts by running the small parsers here over the route
 * table, the locale variables and the environment overrides. current() builds the snapshot on
 * first use, while setCurrent() and resetCurrent() swap in another. All three go through one
 * mutex, and a swap replaces the pointer, so a caller still holding the earlier profile keeps it
 * intact.
 */
#include "platform/DeviceProfile.h"

#include "platform/AppIdentity.h"

#include <ifaddrs.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// Allocated once and never destroyed, so code that still runs during static destruction can lock
// it.
std::mutex& currentMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Read or replaced only with currentMutex() held; null until the first profile is stored.
std::shared_ptr<const DeviceProfile>& currentSlot() {
  static auto* slot = new std::shared_ptr<const DeviceProfile>;
  return *slot;
}

std::vector<std::string> interfaceNamesOfSystem() {
  std::vector<std::string> names;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name) continue;
    std::string name = it->ifa_name;
    // getifaddrs lists an entry per address, so an interface with both IPv4 and IPv6 turns up more
    // than once; the first sighting fixes its place.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  freeifaddrs(list);
  return names;
}

// "en_US.UTF-8@euro" -> "en-US"; empty for "C", "POSIX" and nothing.
std::string languageOfLocale(std::string_view locale) {
  // The cut comes before the comparison, so "C.UTF-8" shrinks to "C" and is dropped too.
  std::size_t cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string out(locale);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

Dictionary DeviceProfile::currentNetworkInfo(std::string_view interface) const {
  auto it = wifiNetworkInfo.find(interface);
  return it == wifiNetworkInfo.end() ? Dictionary{} : it->second;
}

std::string DeviceProfile::wifiInterface() const {
  if (!wifiInterfaces.empty()) return wifiInterfaces.front();
  return defaultRouteInterface;
}

std::string DeviceProfile::defaultRouteInterfaceFromRouteTable(std::string_view table) {
  // "Iface Destination Gateway Flags RefCnt Use Metric Mask ..." in hex;
  // the first line is the heading.
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);
  constexpr unsigned kRouteUp = 0x1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refCount, use, metric, mask;
    // The mask is the eighth column, so all eight must be read; a shorter line is skipped.
    if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
    const unsigned long routeFlags = std::strtoul(flags.c_str(), nullptr, 16);
    // Flags "0003" have the up bit set, and with destination and mask both "00000000" the row is
    // the default route. The mask has to be tested as well, because a zero destination with a
    // nonzero mask covers only part of the address space.
    if ((routeFlags & kRouteUp) && std::strtoul(destination.c_str(), nullptr, 16) == 0 &&
        std::strtoul(mask.c_str(), nullptr, 16) == 0)
      return name;
  }
  return {};
}

bool DeviceProfile::fileSystemSpace(const std::string& path, std::uint64_t* totalBytes,
                                    std::uint64_t* freeBytes, Error* error) const {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  // One pinned figure is not enough to skip statvfs, as the other must still come from the file
  // system; a bad path then fails the call and leaves both outputs unwritten.
  if (!totalDiskBytes || !freeDiskBytes) {
    struct statvfs fs{};
    if (statvfs(path.c_str(), &fs) != 0) return setError(error, Error::posix(errno, path));
    // Block counts are in units of f_frsize, and widening before the multiplication keeps large
    // disks from overflowing where the fields are 32 bits. f_bavail leaves out blocks reserved for
    // privileged users.
    total = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
    available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  }
  if (totalDiskBytes) total = *totalDiskBytes;
  if (freeDiskBytes) available = *freeDiskBytes;
  if (totalBytes) *totalBytes = total;
  if (freeBytes) *freeBytes = available;
  return true;
}

std::vector<std::string> DeviceProfile::languagesFromEnvironment() {
  std::vector<std::string> languages;
  auto add = [&](std::string_view locale) {
    std::string language = languageOfLocale(locale);
    if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(std::move(language));
  };
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view rest(list);
    // "de_DE::en" yields "de-DE" and "en": the empty piece is dropped by add, and the last piece
    // has no colon, which ends the loop.
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (languages.empty()) {
    // The first variable with a value decides, even if it adds nothing: LC_ALL=C with LANG=de_DE
    // ends in the "en" fallback.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value && *value) {
        add(value);
        break;
      }
    }
  }
  if (languages.empty()) languages.push_back("en");
  return languages;
}

std::optional<InterfaceIdiom> DeviceProfile::parseIdiom(std::string_view name) {
  if (name == "phone") return InterfaceIdiom::phone;
  if (name == "tablet") return InterfaceIdiom::pad;
  return std::nullopt;
}

std::string_view DeviceProfile::idiomName(InterfaceIdiom idiom) {
  return idiom == InterfaceIdiom::pad ? "tablet" : "phone";
}

bool DeviceProfile::isSystemVersion(std::string_view text) {
  int numbers = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Each number has one to four digits; an empty run rejects ".8" and "8..0".
    if (i == start || i - start > 4) return false;
    // Only the first number is barred from starting with 0, so "08" fails and "7.01" passes.
    if (numbers == 0 && text[start] == '0') return false;
    ++numbers;
    if (i == text.size()) break;
    // Steps over the dot and rejects text that ends in one, such as "8.".
    if (text[i] != '.' || ++i == text.size()) return false;
  }
  return numbers >= 1 && numbers <= 3;
}

namespace {
// The result points into the environment itself, so use or copy it before the variable changes. A
// variable set to nothing counts as unset.
const char* environmentValue(const char* suffix) {
  const char* value = std::getenv((AppIdentity::current().environmentPrefix + suffix).c_str());
  return value && *value ? value : nullptr;
}
}  // namespace

std::optional<InterfaceIdiom> DeviceProfile::idiomFromEnvironment(std::string* error) {
  const char* value = environmentValue("_DEVICE");
  if (!value) return std::nullopt;
  auto idiom = parseIdiom(value);
  if (!idiom && error)
    *error = AppIdentity::current().environmentPrefix + "_DEVICE is \"" + value + "\": it is phone or tablet";
  return idiom;
}

std::optional<std::string> DeviceProfile::systemVersionFromEnvironment(std::string* error) {
  const char* value = environmentValue("_SYSTEM_VERSION");
  if (!value) return std::nullopt;
  if (!isSystemVersion(value)) {
    if (error)
      *error = AppIdentity::current().environmentPrefix + "_SYSTEM_VERSION is \"" + value +
               "\": it is a version such as 7.0 or 6.1";
    return std::nullopt;
  }
  return std::string(value);
}

void DeviceProfile::becomeDevice(InterfaceIdiom device) {
  idiom = device;
  screenScale = 2;
  if (device == InterfaceIdiom::pad) {
    model = "iPad";
    screenWidth = 768;
    screenHeight = 1024;
    supportedOrientations = kTabletOrientations;
  } else {
    model = "iPhone";
    screenWidth = 320;
    screenHeight = 568;
    supportedOrientations = kPhoneOrientations;
  }
}

DeviceProfile DeviceProfile::fromSystem() {
  DeviceProfile profile;
  utsname info{};
  if (uname(&info) == 0) {
    profile.machine = info.machine;
    profile.name = info.nodename;
  }
  // A desktop stands in for a handheld device, as a simulator does: the
  // system is the platform's own, whatever kernel runs below it. What it
  // plays is its own media engine's, not a device model's.
  profile.systemName = "iPhone OS";
  profile.systemVersion = systemVersionFromEnvironment().value_or(std::string(kNewestSystemVersion));
  profile.becomeDevice(idiomFromEnvironment().value_or(InterfaceIdiom::phone));
  profile.clientProfileName = "iOS-Linux-1,0";
  profile.interfaceNames = interfaceNamesOfSystem();
  if (std::ifstream routes("/proc/net/route"); routes) {
    std::ostringstream text;
    text << routes.rdbuf();
    profile.defaultRouteInterface = defaultRouteInterfaceFromRouteTable(text.str());
  }
  profile.preferredLanguages = languagesFromEnvironment();
  return profile;
}

std::shared_ptr<const DeviceProfile> DeviceProfile::current() {
  // Held across fromSystem(), so threads racing on the first call share one build. The mutex is
  // not recursive: nothing fromSystem() calls may come back here.
  std::lock_guard lock(currentMutex());
  auto& slot = currentSlot();
  if (!slot) slot = std::make_shared<const DeviceProfile>(fromSystem());
  return slot;
}

void DeviceProfile::setCurrent(DeviceProfile profile) {
  auto made = std::make_shared<const DeviceProfile>(std::move(profile));
  std::lock_guard lock(currentMutex());
  currentSlot() = std::move(made);
}

void DeviceProfile::resetCurrent() {
  // The system is read before locking, so callers of current() wait only for the pointer swap.
  auto made = std::make_shared<const DeviceProfile>(fromSystem());
  std::lock_guard lock(currentMutex());
  currentSlot() = std::move(made);
}

}  // namespace platform
