/*
 * Answers questions about the device from one fixed profile. The kind comes from the profile's
 * model text, while the major and minor numbers are cut out of its machine text; the port, video
 * decoder and protocol answers combine the two. Several derived facts are computed on first use
 * and kept in the object, so another profile needs another object. The identifier instead lives in
 * the user defaults and is created when missing.
 */
#include "core/UIDevice.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/JXCDispatch.h"
#include "platform/Console.h"
#include "platform/DeviceProfile.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/UserDefaults.h"

namespace {

constexpr std::string_view kDecoder480 = "h264{profile:baseline&resolution:480&level:30}";
constexpr std::string_view kDecoder720 = "h264{profile:main&resolution:720&level:31}";
constexpr std::string_view kDecoder1080 = "h264{profile:high&resolution:1080&level:41}";
constexpr std::string_view kProtocolsBasic =
    "http-live-streaming,http-mp4-streaming,http-streaming-video,http-mp4-video";
constexpr std::string_view kProtocolsFull =
    "http-live-streaming,http-mp4-streaming,http-streaming-video,http-streaming-video-720p,"
    "http-mp4-video,http-mp4-video-720p";

// One lock for the whole process, whichever defaults object is used.
std::mutex& identifierLock() {
  static auto* m = new std::mutex;
  return *m;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number formed by the trailing digits: "iPhone5" gives 5, "iPad" 0.
unsigned long trailingNumber(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && isDigit(text[start - 1])) --start;
  unsigned long value = 0;
  std::from_chars(text.data() + start, text.data() + text.size(), value);
  return value;
}

// Leading integer after optional spaces and sign, as a text's integer value;
// nothing numeric (or a negative number) gives 0.
unsigned long leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // from_chars takes no plus sign, so it is skipped here; a minus sign stops the unsigned parse
  // and leaves 0.
  if (i < text.size() && text[i] == '+') ++i;
  unsigned long value = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), value);
  return value;
}

float leadingFloat(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  float value = 0;
  // Parsing ends at the first character that no longer fits, so "9.3.5" gives 9.3; the fixed
  // format also keeps an exponent from being read.
  std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::fixed);
  return value;
}

}  // namespace

JXCDeviceType deviceTypeFromModel(std::string_view model) {
  if (model.starts_with("iPhone")) return JXCDeviceType::iPhone;
  if (model.starts_with("iPod")) return JXCDeviceType::iPod;
  if (model.starts_with("iPad")) return JXCDeviceType::iPad;
  return JXCDeviceType::unknown;
}

Ref<UIDevice> UIDevice::currentDevice() {
  static auto* m = new std::mutex;
  static auto* device = new Ref<UIDevice>;
  Ref<const platform::DeviceProfile> profile = platform::DeviceProfile::current();
  std::lock_guard lock(*m);
  // Compared by address: results computed once cannot be reset, so another profile object gets a
  // new device. Callers still holding the old one keep it alive with its old answers.
  if (!*device || &(*device)->profile() != profile.get()) *device = makeRef<UIDevice>(profile);
  return *device;
}

UIDevice::UIDevice(Ref<const platform::DeviceProfile> profile, platform::UserDefaults* defaults,
                   std::string documentsPath)
    : profile_(std::move(profile)), defaults_(defaults), documentsPath_(std::move(documentsPath)) {}

std::string UIDevice::identifier() const {
  platform::UserDefaults& defaults = defaults_ ? *defaults_ : platform::UserDefaults::standard();
  // Covers both the lookup and the store. Otherwise two threads asking first could each create an
  // identifier, and one would return a text that the other then overwrites.
  std::lock_guard lock(identifierLock());
  std::optional<std::string> identifier = defaults.stringForKey(JXCDeviceIdentifierKey);
  // An empty stored text names nobody; it is replaced like a missing one.
  if (!identifier || identifier->empty()) {
    identifier = newUUIDString();
    defaults.setString(JXCDeviceIdentifierKey, *identifier);
  }
  return *identifier;
}

std::string UIDevice::platform() const { return profile_->machine; }

JXCDeviceType UIDevice::type() const { return deviceTypeFromModel(profile_->model); }

bool UIDevice::isSimulator() const {
  return profile_->machine == "i386" || profile_->machine == "x86_64";
}

void UIDevice::computeModelNumbers() const {
  std::call_once(modelOnce_, [this] {
    // Without this, the digits at the end of "x86_64" would be taken for major version 64; the
    // numbers keep their initial values instead.
    if (isSimulator()) return;
    std::string_view machine = profile_->machine;
    std::size_t comma = machine.find(',');
    // "iPad2,5" splits into "iPad2" and "5", giving major 2 and minor 5. Without a comma the whole
    // text is searched for the major number.
    major_ = trailingNumber(machine.substr(0, comma));
    minor_ = comma == std::string_view::npos ? 0 : leadingNumber(machine.substr(comma + 1));
  });
}

unsigned long UIDevice::majorVersion() const {
  computeModelNumbers();
  return major_;
}

unsigned long UIDevice::minorVersion() const {
  computeModelNumbers();
  return minor_;
}

bool UIDevice::hasCamera() const {
  // Only these two exact machine names lack a camera; an unknown machine or a simulator counts as
  // having one.
  return profile_->machine != "iPad1,1" && profile_->machine != "iPod3,1";
}

std::optional<std::string> UIDevice::networkIdentifier() const {
  for (const std::string& interface : profile_->wifiInterfaces) {
    platform::Dictionary info = profile_->currentNetworkInfo(interface);
    if (info.empty()) continue;
    auto bssid = info.find("BSSID");
    // The first interface with any network information decides; when it has no BSSID, later
    // interfaces are not tried.
    if (bssid == info.end()) return std::nullopt;
    return bssid->second.toString();
  }
  return std::nullopt;
}

float UIDevice::OSVersion() const {
  std::call_once(osOnce_, [this] { osVersion_ = leadingFloat(profile_->systemVersion); });
  return osVersion_;
}

bool UIDevice::handheld() const { return profile_->idiom == platform::InterfaceIdiom::phone; }

bool UIDevice::hasCellularConnection() const {
  std::call_once(cellularOnce_, [this] {
    const auto& names = profile_->interfaceNames;
    // pdp_ip0 is the platform's cellular data interface. Only its presence in the list counts, not
    // whether a connection is up.
    cellular_ = std::find(names.begin(), names.end(), "pdp_ip0") != names.end();
  });
  return cellular_;
}

bool UIDevice::hasLightningPort() const {
  std::call_once(lightningOnce_, [this] {
    // These calls run under their own once flag, so using them inside this one does not deadlock.
    unsigned long major = majorVersion();
    unsigned long minor = minorVersion();
    switch (type()) {
      case JXCDeviceType::iPhone:
      case JXCDeviceType::iPod:
        lightning_ = major >= 5;
        break;
      case JXCDeviceType::iPad:
        // The minor number matters only for majors 2 and 3: "iPad2,5" and "iPad3,4" have the port,
        // "iPad2,4" and "iPad3,3" do not.
        lightning_ = major >= 4 || (major == 3 && minor >= 4) || (major == 2 && minor >= 5);
        break;
      case JXCDeviceType::unknown:
        lightning_ = false;
        break;
    }
  });
  return lightning_;
}

bool UIDevice::readFileSystem(std::uint64_t* total, std::uint64_t* free) const {
  std::string path = documentsPath_.empty() ? platform::Folders::documents() : documentsPath_;
  platform::Error error;
  if (profile_->fileSystemSpace(path, total, free, &error)) return true;
  platform::console(platform::format("Error Obtaining System Memory Info: Domain = %@, Code = %ld", error.domain(),
                                     error.code()));
  return false;
}

std::uint64_t UIDevice::totalDiskSpace() const {
  std::uint64_t kept = totalDisk_.load();
  // Zero stands for not yet read, so a failed read is not kept and the next call tries again.
  if (kept != 0) return kept;
  std::uint64_t total = 0;
  if (!readFileSystem(&total, nullptr)) return 0;
  totalDisk_.store(total);
  return total;
}

std::uint64_t UIDevice::freeDiskSpace() const {
  std::uint64_t free = 0;
  if (!readFileSystem(nullptr, &free)) return 0;
  return free;
}

std::string UIDevice::audioDecoders() const { return "mp3,aac{bitrate:160000}"; }

std::string UIDevice::videoDecoders() const {
  unsigned long major = majorVersion();
  switch (type()) {
    case JXCDeviceType::iPad:
      return std::string(major == 1 ? kDecoder720 : kDecoder1080);
    case JXCDeviceType::iPhone:
      // "iPhone2,1" gets 480, "iPhone3,1" 720 and "iPhone4,1" 1080.
      if (major <= 2) return std::string(kDecoder480);
      if (major == 3) return std::string(kDecoder720);
      return std::string(kDecoder1080);
    case JXCDeviceType::iPod:
      if (major <= 3) return std::string(kDecoder480);
      if (major == 4) return std::string(kDecoder720);
      return std::string(kDecoder1080);
    case JXCDeviceType::unknown:
      break;
  }
  return std::string(kDecoder1080);
}

std::string UIDevice::protocols() const {
  unsigned long major = majorVersion();
  JXCDeviceType kind = type();
  // The same limits as for the 480 decoder in videoDecoders(); change both together, or the list
  // may offer 720p to a device limited to 480.
  bool old = (kind == JXCDeviceType::iPod && major <= 3) || (kind == JXCDeviceType::iPhone && major <= 2);
  return std::string(old ? kProtocolsBasic : kProtocolsFull);
}

std::string UIDevice::name() const { return profile_->name; }
std::string UIDevice::model() const { return profile_->model; }
std::string UIDevice::systemName() const { return profile_->systemName; }
std::string UIDevice::systemVersion() const { return profile_->systemVersion; }
