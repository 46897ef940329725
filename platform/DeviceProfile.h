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
// The machine stands in for a handheld device, as a simulator does: the
// device (phone or tablet: its model, screen and orientations) and the
// system version are the platform's own, never the host's. By default a
// phone on the newest system the screens know (kNewestSystemVersion);
// "<prefix>_DEVICE" (phone|tablet) and "<prefix>_SYSTEM_VERSION" (such as
// "7.0" or "6.1") choose others. The host's kernel release names nothing.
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
  std::string systemVersion;  // e.g. "8.0", "7.1.2"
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
  // The interface orientations the device turns to: bit (1 << o) for
  // orientation o (1 portrait, 2 upside down, 3 landscape right, 4
  // landscape left). A phone never turns upside down.
  std::uint32_t supportedOrientations = kPhoneOrientations;
  static constexpr std::uint32_t kPhoneOrientations = 0x1A;
  static constexpr std::uint32_t kTabletOrientations = 0x1E;

  // The newest system version the screens branch on: the system of a
  // profile that names none.
  static constexpr std::string_view kNewestSystemVersion = "8.0";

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

  // A profile read from this machine, standing in for the device and the
  // system the environment names (see above); a value that is not one
  // (see parseIdiom, isSystemVersion) counts as unset.
  static DeviceProfile fromSystem();
  // The device's own facts on this profile: model "iPhone", a 4-inch
  // screen (320 x 568 points at 2x) and the phone's orientations; or model
  // "iPad", 768 x 1024 at 2x, every orientation.
  void becomeDevice(InterfaceIdiom device);
  // "phone" and "tablet"; nullopt for anything else.
  static std::optional<InterfaceIdiom> parseIdiom(std::string_view name);
  static std::string_view idiomName(InterfaceIdiom idiom);
  // A system version as the platform writes one: one to three numbers
  // joined by dots ("8.0", "7.1.2"), the first not 0.
  static bool isSystemVersion(std::string_view text);
  // What the environment asks for; nullopt when unset. `error` names a
  // value that is set but is not one.
  static std::optional<InterfaceIdiom> idiomFromEnvironment(std::string* error = nullptr);
  static std::optional<std::string> systemVersionFromEnvironment(std::string* error = nullptr);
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
