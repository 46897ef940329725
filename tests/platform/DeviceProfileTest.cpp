/*
 * Checks how a device profile is filled from the environment, the route table and the file system,
 * and how one is pinned as the current profile. Tests that need particular environment variables
 * hold ScopedEnv objects while the profile is read. The environment and the current profile belong
 * to the whole process, so both are put back afterwards; otherwise later tests would read
 * leftovers.
 */
#include "platform/DeviceProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Keeps only the pointer to the name, so the name must outlive the object; a string literal
  // does. An absent value clears the variable.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copy the old value before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(DeviceProfile, LanguagesFromLocale) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt language, all, messages, lang;
    std::vector<std::string> expected;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG; a usable LANGUAGE wins over LANG. LANGUAGE
  // is a colon-separated list whose repeats are dropped, so sv:nb_NO:sv gives sv and nb-NO.
  // Codeset and modifier are cut off: de_DE.UTF-8@euro becomes de-DE. With C, POSIX or nothing set
  // the result is en.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, "en_US.UTF-8", {"en-US"}},
      {std::nullopt, std::nullopt, std::nullopt, "C", {"en"}},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"en"}},
      {std::nullopt, "de_DE.UTF-8@euro", "fr_FR", "en_US", {"de-DE"}},
      {std::nullopt, std::nullopt, "fr_FR", "en_US", {"fr-FR"}},
      {"sv:nb_NO:sv", std::nullopt, std::nullopt, "en_US", {"sv", "nb-NO"}},
      {"", std::nullopt, std::nullopt, "ja_JP.UTF-8", {"ja-JP"}},
      {"POSIX", std::nullopt, std::nullopt, "POSIX", {"en"}},
  };
  for (const auto& c : cases) {
    // Pin the four variables together, absent ones included, so that the host's own locale cannot
    // leak into a case.
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.all), d("LC_MESSAGES", c.messages), e("LANG", c.lang);
    EXPECT_EQ(platform::DeviceProfile::languagesFromEnvironment(), c.expected) << c.lang.value_or("-");
  }
}

TEST(DeviceProfile, FromSystemAndCurrent) {
  platform::DeviceProfile system = platform::DeviceProfile::fromSystem();
  EXPECT_FALSE(system.machine.empty());
  EXPECT_FALSE(system.systemVersion.empty());
  EXPECT_FALSE(system.preferredLanguages.empty());
  // Wi-Fi is never scanned: no network information unless a profile pins it.
  EXPECT_TRUE(system.wifiInterfaces.empty());
  EXPECT_TRUE(system.currentNetworkInfo("en0").empty());

  platform::DeviceProfile pinned;
  pinned.machine = "iPad3,4";
  pinned.totalDiskBytes = 100;
  pinned.freeDiskBytes = 40;
  platform::DeviceProfile::setCurrent(pinned);
  auto current = platform::DeviceProfile::current();
  EXPECT_EQ(current->machine, "iPad3,4");
  std::uint64_t total = 0, free = 0;
  // The pinned sizes are answered without consulting the path, which is why a path that does not
  // exist succeeds here but fails with ENOENT for the unpinned profile below.
  EXPECT_TRUE(current->fileSystemSpace("/no/such/path", &total, &free));
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(free, 40u);
  // Undo the pin: current() goes back to the system's profile, and later tests do not inherit the
  // iPad.
  platform::DeviceProfile::resetCurrent();
  EXPECT_EQ(platform::DeviceProfile::current()->machine, system.machine);

  platform::Error error;
  EXPECT_FALSE(system.fileSystemSpace("/no/such/path", &total, &free, &error));
  EXPECT_EQ(error.domain(), platform::kPOSIXErrorDomain);
  EXPECT_EQ(error.code(), ENOENT);
  EXPECT_TRUE(system.fileSystemSpace("/", &total, &free));
  EXPECT_GT(total, 0u);
}

TEST(DeviceProfile, WifiInterfaceIsTheNamedOneElseTheDefaultRoutes) {
  platform::DeviceProfile profile;
  EXPECT_EQ(profile.wifiInterface(), "");
  profile.defaultRouteInterface = "wlp2s0";
  EXPECT_EQ(profile.wifiInterface(), "wlp2s0");
  // The list beats the default route, and its first entry wins even though wlan0 would sort before
  // it.
  profile.wifiInterfaces = {"wlan1", "wlan0"};
  EXPECT_EQ(profile.wifiInterface(), "wlan1");
}

// A row counts as the default route when its Destination is 00000000 and the lowest bit of Flags,
// the up bit, is set. In the second table wlan0 has flags 0002 and is passed over, while eth1 has
// 0003 and is taken. The heading and rows with too few fields must not be mistaken for routes.
TEST(DeviceProfile, DefaultRouteInterfaceFromRouteTable) {
  const std::string heading =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    const char* name;
    std::string table;
    std::string interface;
  } cases[] = {
      {"default route after a subnet route",
       heading + "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                 "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth0"},
      {"a route that is down is skipped",
       heading + "wlan0\t00000000\t0102A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                 "eth1\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       "eth1"},
      {"no default route", heading + "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n", ""},
      {"only the heading", heading, ""},
      {"empty", "", ""},
      {"short lines", heading + "eth0 00000000\n", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::DeviceProfile::defaultRouteInterfaceFromRouteTable(c.table), c.interface) << c.name;
}

// The machine stands in for a device of the platform's own choosing: the
// host's kernel release never becomes the system version.
TEST(DeviceProfile, DeviceAndSystemComeFromTheSettingsNeverFromTheKernel) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt device, version;
    platform::InterfaceIdiom idiom;
    const char* model;
    double width, height;
    std::uint32_t orientations;
    const char* systemVersion;
    bool deviceError, versionError;
  };
  const auto phone = platform::InterfaceIdiom::phone, pad = platform::InterfaceIdiom::pad;
  // The tablet's mask is the phone's plus one bit: 0x1A | 0x04 = 0x1E.
  const std::uint32_t phoneTurns = 0x1A, tabletTurns = 0x1E;
  const Case cases[] = {
      {std::nullopt, std::nullopt, phone, "iPhone", 320, 568, phoneTurns, "8.0", false, false},
      {"phone", "7.0", phone, "iPhone", 320, 568, phoneTurns, "7.0", false, false},
      {"tablet", std::nullopt, pad, "iPad", 768, 1024, tabletTurns, "8.0", false, false},
      {"tablet", "6.1", pad, "iPad", 768, 1024, tabletTurns, "6.1", false, false},
      {"", "7.1.2", phone, "iPhone", 320, 568, phoneTurns, "7.1.2", false, false},
      // Values that are not one count as unset, and say so.
      {"iPad", "6.18.0-1-amd64", phone, "iPhone", 320, 568, phoneTurns, "8.0", true, true},
      {"Tablet", "seven", phone, "iPhone", 320, 568, phoneTurns, "8.0", true, true},
      {std::nullopt, "07.0", phone, "iPhone", 320, 568, phoneTurns, "8.0", false, true},
      {std::nullopt, "7.", phone, "iPhone", 320, 568, phoneTurns, "8.0", false, true},
      {std::nullopt, "1.2.3.4", phone, "iPhone", 320, 568, phoneTurns, "8.0", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.value_or("-") + " / " + c.version.value_or("-"));
    ScopedEnv d("ZELK_DEVICE", c.device), v("ZELK_SYSTEM_VERSION", c.version);
    auto profile = platform::DeviceProfile::fromSystem();
    EXPECT_EQ(profile.idiom, c.idiom);
    EXPECT_EQ(profile.model, c.model);
    EXPECT_EQ(profile.screenWidth, c.width);
    EXPECT_EQ(profile.screenHeight, c.height);
    EXPECT_EQ(profile.screenScale, 2);
    EXPECT_EQ(profile.supportedOrientations, c.orientations);
    EXPECT_EQ(profile.systemVersion, c.systemVersion);
    EXPECT_EQ(profile.systemName, "iPhone OS");
    // Fresh strings for each case, so a message from the previous one cannot satisfy a check.
    std::string deviceError, versionError;
    platform::DeviceProfile::idiomFromEnvironment(&deviceError);
    platform::DeviceProfile::systemVersionFromEnvironment(&versionError);
    EXPECT_EQ(!deviceError.empty(), c.deviceError) << deviceError;
    EXPECT_EQ(!versionError.empty(), c.versionError) << versionError;
    if (c.deviceError) {
      EXPECT_NE(deviceError.find("phone or tablet"), std::string::npos) << deviceError;
    }
    if (c.versionError) {
      EXPECT_NE(versionError.find("ZELK_SYSTEM_VERSION"), std::string::npos) << versionError;
    }
  }
}

TEST(DeviceProfile, BecomingTheOtherDeviceChangesOnlyTheDevicesOwnFacts) {
  // Start as a phone whose version, 7.0, differs from the default 8.0; a switch that reset the
  // version would then show.
  ScopedEnv d("ZELK_DEVICE", std::nullopt), v("ZELK_SYSTEM_VERSION", "7.0");
  auto profile = platform::DeviceProfile::fromSystem();
  const auto name = profile.name;
  profile.becomeDevice(platform::InterfaceIdiom::pad);
  EXPECT_EQ(profile.model, "iPad");
  EXPECT_EQ(profile.screenWidth, 768);
  EXPECT_EQ(profile.systemVersion, "7.0");
  EXPECT_EQ(profile.name, name);
  profile.becomeDevice(platform::InterfaceIdiom::phone);
  EXPECT_EQ(profile.model, "iPhone");
  EXPECT_EQ(profile.screenHeight, 568);
  EXPECT_EQ(platform::DeviceProfile::idiomName(platform::InterfaceIdiom::pad), "tablet");
  EXPECT_EQ(platform::DeviceProfile::parseIdiom("phone"), platform::InterfaceIdiom::phone);
  EXPECT_EQ(platform::DeviceProfile::parseIdiom(""), std::nullopt);
}
