// What the system knows of the device it runs on (the device category
// JXCAdditions): the client identifier of this installation, the hardware
// model with its kind and numbers, the system version, the capabilities it
// advertises, its Wi-Fi network and its disk space.
//
// The facts come from a platform::DeviceProfile. The model identifier, its
// numbers, the system version, the cellular and Lightning tests are worked
// out once per device object (once per process for currentDevice()); the
// total disk size is kept once a non-zero figure was read. Every operation
// is callable from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/JXCEnums.h"
#include "platform/Ref.h"

namespace platform {
struct DeviceProfile;
class UserDefaults;
}  // namespace platform

// The user-defaults key of the client identifier.
inline constexpr std::string_view JXCDeviceIdentifierKey = "JCDeviceIdentifier";

// By prefix of the model name: "iPhone" 2, "iPod" 1, "iPad" 3, else 0.
JXCDeviceType deviceTypeFromModel(std::string_view model);

class UIDevice {
 public:
  // The device of this process, on platform::DeviceProfile::current(). When
  // a test replaces the profile, the next call gives a new device object.
  static Ref<UIDevice> currentDevice();

  // A device on `profile`; the identifier is kept in `defaults` (the
  // standard user defaults when null), disk figures are those of
  // `documentsPath` (the documents folder when empty).
  explicit UIDevice(Ref<const platform::DeviceProfile> profile,
                    platform::UserDefaults* defaults = nullptr, std::string documentsPath = {});
  UIDevice(const UIDevice&) = delete;
  UIDevice& operator=(const UIDevice&) = delete;

  // Canonical upper-case UUID text, made on the first call of the
  // installation and never changed; one process-wide lock makes sure two
  // threads cannot both make one.
  std::string identifier() const;

  // Hardware model identifier, e.g. "iPhone5,2"; "i386" or "x86_64" on a
  // simulator.
  std::string platform() const;
  JXCDeviceType type() const;
  unsigned long majorVersion() const;  // 0 on a simulator
  unsigned long minorVersion() const;  // 0 on a simulator
  bool isSimulator() const;
  bool hasCamera() const;
  // BSSID of the joined Wi-Fi network; nullopt when not on Wi-Fi.
  std::optional<std::string> networkIdentifier() const;
  float OSVersion() const;  // leading number of the system version: 7.1.2 gives 7.1
  bool handheld() const;    // phone idiom
  bool hasCellularConnection() const;
  bool hasLightningPort() const;
  // Of the file system holding the documents folder; 0 (and a console
  // line) when its attributes cannot be read.
  std::uint64_t totalDiskSpace() const;
  std::uint64_t freeDiskSpace() const;

  // Capability texts sent to servers.
  std::string audioDecoders() const;
  std::string videoDecoders() const;
  std::string protocols() const;

  // The platform's own device facts, as reported.
  std::string name() const;
  std::string model() const;
  std::string systemName() const;
  std::string systemVersion() const;
  const platform::DeviceProfile& profile() const { return *profile_; }

 private:
  void computeModelNumbers() const;
  bool readFileSystem(std::uint64_t* total, std::uint64_t* free) const;

  Ref<const platform::DeviceProfile> profile_;
  platform::UserDefaults* defaults_;
  std::string documentsPath_;

  mutable std::once_flag modelOnce_;
  mutable unsigned long major_ = 0;
  mutable unsigned long minor_ = 0;
  mutable std::once_flag osOnce_;
  mutable float osVersion_ = 0;
  mutable std::once_flag cellularOnce_;
  mutable bool cellular_ = false;
  mutable std::once_flag lightningOnce_;
  mutable bool lightning_ = false;
  mutable std::atomic<std::uint64_t> totalDisk_{0};
};
