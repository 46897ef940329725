// The facts about the machine the application runs on, as a plain value:
// machine and model names, system version, user-visible name, interface
// idiom, network interface names, preferred languages, Wi-Fi network
// information and disk figures.
//
// fromSystem() reads them from uname, getifaddrs, statvfs and the locale
// environment. Wi-Fi networks are never scanned: on this system the
// network information is whatever the profile holds (by default none, as
// when not joined to a Wi-Fi network).
//
// current() is the profile the process uses; tests replace it with
// setCurrent() to pin a phone or a tablet. Thread-safe; a profile handed out
// never changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

enum class InterfaceIdiom { phone, pad };

struct DeviceProfile {
  std::string machine;        // hardware identifier, e.g. "iPhone5,2", "x86_64"
  std::string model;          // model name, e.g. "iPhone", "iPad", "iPod touch"
  std::string name;           // user-visible device name
  std::string systemName;     // e.g. "Linux"
  std::string systemVersion;  // e.g. "7.1.2", "6.1.0-18-amd64"
  InterfaceIdiom idiom = InterfaceIdiom::phone;
  // The packaged client profile this machine plays by ("iOS-Linux-1,0"),
  // when its model numbers name none; empty: chosen by the model.
  std::string clientProfileName;
  std::vector<std::string> interfaceNames;      // network interfaces, each once
  std::vector<std::string> preferredLanguages;  // e.g. "en-US"; may be empty

  // Interfaces that report captive-network information, in order, and the
  // current network information of each (keys such as "BSSID", "SSID").
  std::vector<std::string> wifiInterfaces;
  std::map<std::string, Dictionary, std::less<>> wifiNetworkInfo;
  // The interface of the IPv4 default route ("" when there is none).
  std::string defaultRouteInterface;

  // The main screen: bounds in points (portrait) and pixels per point. A
  // headless machine reports the figures of a 4-inch phone.
  double screenWidth = 320;
  double screenHeight = 568;
  double screenScale = 2;

  // Pinned disk figures; when unset the file system is asked.
  std::optional<std::uint64_t> totalDiskBytes;
  std::optional<std::uint64_t> freeDiskBytes;

  // The current network information of one interface; empty when none.
  Dictionary currentNetworkInfo(std::string_view interface) const;
  // The interface that stands for the Wi-Fi network: the first of
  // wifiInterfaces, else the default route's; "" when neither is known.
  std::string wifiInterface() const;
  // Total and free bytes of the file system holding `path` (pinned figures
  // when set). Errors: kPOSIXErrorDomain with errno.
  bool fileSystemSpace(const std::string& path, std::uint64_t* totalBytes, std::uint64_t* freeBytes,
                       Error* error = nullptr) const;

  // A profile read from this machine.
  static DeviceProfile fromSystem();
  // Preferred languages from a locale environment: LANGUAGE (a colon
  // list), else LC_ALL, LC_MESSAGES, LANG; "en_US.UTF-8" gives "en-US";
  // "C" and "POSIX" are skipped; "en" when nothing is left.
  static std::vector<std::string> languagesFromEnvironment();
  // The interface of the first IPv4 default route (destination and mask
  // 0) in the text of /proc/net/route; "" when there is none.
  static std::string defaultRouteInterfaceFromRouteTable(std::string_view table);

  static std::shared_ptr<const DeviceProfile> current();
  static void setCurrent(DeviceProfile profile);
  // Back to the profile of this machine.
  static void resetCurrent();
};

}  // namespace platform
