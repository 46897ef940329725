/*
 * Checks what a device object reports about the hardware, system, network, disk and installation
 * it runs on, and what an application object reads from its property list. A device object is
 * built from a profile, so the tests fill in profiles by hand and compare the derived answers. The
 * identifier comes from the user defaults instead, and the tests follow it across objects, threads
 * and a reopened file. The current device is shared by the process and depends on the current
 * profile, so the test that replaces the profile also resets it.
 */
#include "core/UIDevice.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCStringAdditions.h"
#include "core/UIApplication.h"
#include "platform/DeviceProfile.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DeviceProfile;

// The tests leave the idiom at phone even for iPad models, so the kind they expect can come only
// from the model text.
Ref<const DeviceProfile> profileFor(std::string machine, std::string model,
                                    platform::InterfaceIdiom idiom = platform::InterfaceIdiom::phone) {
  DeviceProfile p;
  p.machine = std::move(machine);
  p.model = std::move(model);
  p.idiom = idiom;
  p.systemVersion = "7.1.2";
  return std::make_shared<const DeviceProfile>(std::move(p));
}

// Capability texts are compared whole, so a change in order or punctuation fails as well.
const std::string k480 = "h264{profile:baseline&resolution:480&level:30}";
const std::string k720 = "h264{profile:main&resolution:720&level:31}";
const std::string k1080 = "h264{profile:high&resolution:1080&level:41}";
const std::string kBasic = "http-live-streaming,http-mp4-streaming,http-streaming-video,http-mp4-video";
const std::string kFull =
    "http-live-streaming,http-mp4-streaming,http-streaming-video,http-streaming-video-720p,"
    "http-mp4-video,http-mp4-video-720p";

}  // namespace

TEST(DeviceIdentity, ModelsKindsAndCapabilities) {
  struct Case {
    std::string machine;
    std::string model;
    JXCDeviceType type;
    unsigned long major;
    unsigned long minor;
    bool lightning;
    // References to the constants above, which live as long as the program.
    const std::string& decoders;
    const std::string& protocols;
    bool camera;
  };
  // Neighbouring models mark where an answer changes: iPad2,4 has no Lightning port and iPad2,5
  // has one, and the same step lies between iPad3,3 and iPad3,4. iPhone10,3 makes sure that the
  // numbers are compared as numbers, since as text "10" would sort before "5".
  const std::vector<Case> cases = {
      {"iPhone5,2", "iPhone", JXCDeviceType::iPhone, 5, 2, true, k1080, kFull, true},
      {"iPhone2,1", "iPhone", JXCDeviceType::iPhone, 2, 1, false, k480, kBasic, true},
      {"iPhone3,1", "iPhone", JXCDeviceType::iPhone, 3, 1, false, k720, kFull, true},
      {"iPhone4,1", "iPhone", JXCDeviceType::iPhone, 4, 1, false, k1080, kFull, true},
      {"iPhone10,3", "iPhone", JXCDeviceType::iPhone, 10, 3, true, k1080, kFull, true},
      {"iPod3,1", "iPod touch", JXCDeviceType::iPod, 3, 1, false, k480, kBasic, false},
      {"iPod4,1", "iPod touch", JXCDeviceType::iPod, 4, 1, false, k720, kFull, true},
      {"iPod5,1", "iPod touch", JXCDeviceType::iPod, 5, 1, true, k1080, kFull, true},
      {"iPad1,1", "iPad", JXCDeviceType::iPad, 1, 1, false, k720, kFull, false},
      {"iPad2,4", "iPad", JXCDeviceType::iPad, 2, 4, false, k1080, kFull, true},
      {"iPad2,5", "iPad", JXCDeviceType::iPad, 2, 5, true, k1080, kFull, true},
      {"iPad3,3", "iPad", JXCDeviceType::iPad, 3, 3, false, k1080, kFull, true},
      {"iPad3,4", "iPad", JXCDeviceType::iPad, 3, 4, true, k1080, kFull, true},
      {"iPad4,1", "iPad", JXCDeviceType::iPad, 4, 1, true, k1080, kFull, true},
      {"AppleTV2,1", "Apple TV", JXCDeviceType::unknown, 2, 1, false, k1080, kFull, true},
      // Simulators: no model numbers, so the oldest capability texts.
      {"x86_64", "iPhone", JXCDeviceType::iPhone, 0, 0, false, k480, kBasic, true},
      {"i386", "iPad", JXCDeviceType::iPad, 0, 0, false, k1080, kFull, true},
      {"iPhone", "iPhone", JXCDeviceType::iPhone, 0, 0, false, k480, kBasic, true},
  };
  for (const auto& c : cases) {
    UIDevice device(profileFor(c.machine, c.model));
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(device.platform(), c.machine);
    EXPECT_EQ(device.type(), c.type);
    EXPECT_EQ(device.majorVersion(), c.major);
    EXPECT_EQ(device.minorVersion(), c.minor);
    EXPECT_EQ(device.hasLightningPort(), c.lightning);
    EXPECT_EQ(device.videoDecoders(), c.decoders);
    EXPECT_EQ(device.protocols(), c.protocols);
    EXPECT_EQ(device.hasCamera(), c.camera);
    // Only the two processor names mean a simulator. The bare "iPhone" also has no model numbers
    // but counts as a device.
    EXPECT_EQ(device.isSimulator(), c.machine == "x86_64" || c.machine == "i386");
    EXPECT_EQ(device.audioDecoders(), "mp3,aac{bitrate:160000}");
  }
}

TEST(DeviceIdentity, DeviceTypeFromModel) {
  struct Case {
    std::string model;
    JXCDeviceType type;
  };
  // Text after the kind is accepted, as in "iPhone Simulator", but upper and lower case must
  // match, so "ipad" is unknown.
  for (const auto& c : std::vector<Case>{{"iPhone", JXCDeviceType::iPhone},
                                        {"iPhone Simulator", JXCDeviceType::iPhone},
                                        {"iPod touch", JXCDeviceType::iPod},
                                        {"iPad", JXCDeviceType::iPad},
                                        {"ipad", JXCDeviceType::unknown},
                                        {"", JXCDeviceType::unknown},
                                        {"Linux", JXCDeviceType::unknown}})
    EXPECT_EQ(deviceTypeFromModel(c.model), c.type) << c.model;
  // The request field's text of each kind.
  EXPECT_EQ(JXCStringAdditions::stringWithDeviceType(UIDevice(profileFor("iPad3,4", "iPad")).type()), "iPad");
}

TEST(DeviceIdentity, SystemVersionIdiomAndInterfaces) {
  struct Case {
    std::string version;
    float expected;
  };
  // Only the leading number with its first decimal part counts: "7.1.2" gives 7.1 and
  // "6.1.0-18-amd64" gives 6.1. Text that does not begin with a number gives 0. The full text
  // stays available unchanged.
  for (const auto& c : std::vector<Case>{{"7.1.2", 7.1f}, {"7.1", 7.1f}, {"8", 8.0f},
                                        {"6.1.0-18-amd64", 6.1f}, {"", 0.0f}, {"beta", 0.0f}}) {
    DeviceProfile p;
    p.systemVersion = c.version;
    UIDevice device(std::make_shared<const DeviceProfile>(p));
    EXPECT_FLOAT_EQ(device.OSVersion(), c.expected) << c.version;
    EXPECT_EQ(device.systemVersion(), c.version);
  }

  DeviceProfile tablet;
  tablet.machine = "iPad3,4";
  tablet.model = "iPad";
  tablet.idiom = platform::InterfaceIdiom::pad;
  // pdp_ip0 is the name that stands for a cellular connection here. The second profile has pdp_ip1
  // instead, and that must not count.
  tablet.interfaceNames = {"lo0", "en0", "pdp_ip0"};
  UIDevice pad(std::make_shared<const DeviceProfile>(tablet));
  EXPECT_FALSE(pad.handheld());
  EXPECT_TRUE(pad.hasCellularConnection());

  // The idiom is left at its default, which has to count as handheld.
  DeviceProfile phone;
  phone.interfaceNames = {"lo", "eth0", "pdp_ip1"};
  UIDevice handset(std::make_shared<const DeviceProfile>(phone));
  EXPECT_TRUE(handset.handheld());
  EXPECT_FALSE(handset.hasCellularConnection());
}

TEST(DeviceIdentity, NetworkIdentifier) {
  struct Case {
    std::string what;
    std::vector<std::string> interfaces;
    std::map<std::string, platform::Dictionary, std::less<>> info;
    std::optional<std::string> expected;
  };
  // The interfaces are asked in order and the first that answers decides, even if its answer has
  // no BSSID: in the last case en1 has one, yet the result is empty. An answer for en2 is ignored
  // where en2 is not among the interfaces. The text is passed on as it is, so "0:11" does not
  // become "00:11".
  const std::vector<Case> cases = {
      {"not on Wi-Fi", {}, {}, std::nullopt},
      {"interface without an answer", {"en0"}, {}, std::nullopt},
      {"joined", {"en0"}, {{"en0", {{"BSSID", "0:11:22:33:44:55"}, {"SSID", "home"}}}}, "0:11:22:33:44:55"},
      {"first answering interface",
       {"en0", "en1"},
       {{"en1", {{"BSSID", "aa:bb:cc:dd:ee:ff"}}}, {"en2", {{"BSSID", "x"}}}},
       "aa:bb:cc:dd:ee:ff"},
      {"answer without BSSID", {"en0", "en1"}, {{"en0", {{"SSID", "home"}}}, {"en1", {{"BSSID", "b"}}}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    DeviceProfile p;
    p.wifiInterfaces = c.interfaces;
    p.wifiNetworkInfo = c.info;
    EXPECT_EQ(UIDevice(std::make_shared<const DeviceProfile>(p)).networkIdentifier(), c.expected) << c.what;
  }
}

TEST(DeviceIdentity, DiskSpace) {
  DeviceProfile pinned;
  // 64 << 30 is 64 GiB, or 68719476736 bytes. The ull suffix is needed because the result does not
  // fit in 32 bits.
  pinned.totalDiskBytes = 64ull << 30;
  pinned.freeDiskBytes = 10ull << 30;
  // A real folder is passed as well, to show that sizes given in the profile win over those of the
  // file system.
  UIDevice device(std::make_shared<const DeviceProfile>(pinned), nullptr, zelk::test::dataRoot());
  EXPECT_EQ(device.totalDiskSpace(), 64ull << 30);
  EXPECT_EQ(device.freeDiskSpace(), 10ull << 30);

  // The real file system of the data root.
  UIDevice real(std::make_shared<const DeviceProfile>(), nullptr, zelk::test::dataRoot());
  // The total is asked for again after the free space, to show that reading one does not disturb
  // the other.
  std::uint64_t total = real.totalDiskSpace();
  EXPECT_GT(total, 0u);
  EXPECT_LE(real.freeDiskSpace(), total);
  EXPECT_EQ(real.totalDiskSpace(), total);

  // Attributes that cannot be read give 0 for both, and nothing is kept.
  UIDevice broken(std::make_shared<const DeviceProfile>(), nullptr, zelk::test::dataRoot() + "/no/such/folder");
  EXPECT_EQ(broken.totalDiskSpace(), 0u);
  EXPECT_EQ(broken.freeDiskSpace(), 0u);
}

TEST(DeviceIdentity, IdentifierIsMadeOnceAndKept) {
  std::string path = zelk::test::makeTempDir("identity") + "/defaults.plist";
  std::string first;
  {
    // These defaults live only inside the block, so the reopened ones further down have to take
    // the value from the file, not from this object.
    platform::UserDefaults defaults(path);
    UIDevice device(profileFor("iPhone5,2", "iPhone"), &defaults);
    first = device.identifier();
    // The form of a random (version 4) UUID in capitals: the third group begins with 4 and the
    // fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first;
    EXPECT_EQ(device.identifier(), first);
    // The key is spelled out instead of using its constant, so renaming the stored entry fails
    // here. Installations that already hold an identifier under this name would otherwise get a
    // new one.
    EXPECT_EQ(defaults.stringForKey("JCDeviceIdentifier"), first);
    // Another device object (a tablet profile) of the same installation.
    EXPECT_EQ(UIDevice(profileFor("iPad3,4", "iPad"), &defaults).identifier(), first);
  }
  // After a restart: read back from the stored defaults.
  platform::UserDefaults reopened(path);
  EXPECT_EQ(UIDevice(profileFor("iPhone5,2", "iPhone"), &reopened).identifier(), first);

  // Another installation gets another identifier.
  platform::UserDefaults other(zelk::test::makeTempDir("identity-other") + "/defaults.plist");
  // Separate defaults stand for a separate installation, so the same profile must not lead to the
  // same identifier.
  EXPECT_NE(UIDevice(profileFor("iPhone5,2", "iPhone"), &other).identifier(), first);
}

TEST(DeviceIdentity, ConcurrentFirstCallsAgree) {
  // Only the first call on empty defaults can race to make the identifier, so each round starts
  // with a new file.
  for (int round = 0; round < 5; ++round) {
    platform::UserDefaults defaults(zelk::test::makeTempDir("identity-race") + "/defaults.plist");
    UIDevice device(profileFor("iPhone5,2", "iPhone"), &defaults);
    // Sized before the threads start, so that each one writes its own element and the vector does
    // not move meanwhile.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = device.identifier(); });
    for (auto& t : threads) t.join();
    // A set drops duplicates, so one entry means that all eight threads got the same text. The
    // stored value must be that one too, not one made by a thread that came second.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(defaults.stringForKey(JXCDeviceIdentifierKey), seen[0]);
  }
}

TEST(DeviceIdentity, EmptyStoredIdentifierIsReplaced) {
  platform::UserDefaults defaults(zelk::test::makeTempDir("identity-empty") + "/defaults.plist");
  defaults.setString(JXCDeviceIdentifierKey, "");
  std::string made = UIDevice(profileFor("iPhone5,2", "iPhone"), &defaults).identifier();
  // 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(defaults.stringForKey(JXCDeviceIdentifierKey), made);
}

TEST(DeviceIdentity, CurrentDeviceFollowsTheProfile) {
  DeviceProfile phone;
  phone.machine = "iPhone5,2";
  phone.model = "iPhone";
  DeviceProfile::setCurrent(phone);
  Ref<UIDevice> first = UIDevice::currentDevice();
  EXPECT_EQ(first->type(), JXCDeviceType::iPhone);
  EXPECT_EQ(first->majorVersion(), 5u);
  // While the profile stays the same, the same object is handed out again.
  EXPECT_EQ(UIDevice::currentDevice(), first);

  DeviceProfile tablet;
  tablet.machine = "iPad3,4";
  tablet.model = "iPad";
  tablet.idiom = platform::InterfaceIdiom::pad;
  DeviceProfile::setCurrent(tablet);
  // Setting another profile leads to a new device object. The first one is still held here, so the
  // identifiers of both can be compared.
  Ref<UIDevice> second = UIDevice::currentDevice();
  EXPECT_EQ(second->type(), JXCDeviceType::iPad);
  EXPECT_EQ(second->majorVersion(), 3u);
  EXPECT_FALSE(second->handheld());
  // The identifier belongs to the installation, not to the profile.
  EXPECT_EQ(second->identifier(), first->identifier());
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(JXCDeviceIdentifierKey), first->identifier());

  // The current profile is shared by the process, so the tablet is removed before other tests run.
  // The default profile must still name some platform.
  DeviceProfile::resetCurrent();
  EXPECT_FALSE(UIDevice::currentDevice()->platform().empty());
}

TEST(ApplicationIdentity, BuildFactsFromInfoPlist) {
  std::string dir = zelk::test::makeTempDir("app-info");
  platform::Dictionary info{{"CFBundleVersion", "3.4.1"}, {"ZelkBuildGitRev", "abc1234"},
                            {"ZelkBuildDate", "2014-05-01"}};
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(info), dir + "/Info.plist"));
  // Three keys of the property list supply the three facts, and they are taken over as text
  // without changes.
  UIApplication app(dir + "/Info.plist");
  EXPECT_EQ(app.version(), "3.4.1");
  EXPECT_EQ(app.revision(), "abc1234");
  EXPECT_EQ(app.buildDate(), "2014-05-01");
  // Read once: a later change of the file is not seen.
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(platform::Dictionary{{"CFBundleVersion", "9"}}),
                                         dir + "/Info.plist"));
  EXPECT_EQ(app.version(), "3.4.1");

  // A new object reads the changed file, which now has only a version. A key that is not there
  // gives no value.
  UIApplication partial(dir + "/Info.plist");
  EXPECT_EQ(partial.version(), "9");
  EXPECT_EQ(partial.revision(), std::nullopt);

  // Without a list the build's own version answers (the project's number).
  UIApplication missing(dir + "/none.plist");
  ASSERT_TRUE(missing.version());
  // Only the form of three numbers joined by dots is checked, so the test need not change with
  // each new version of the project. The build date has no such substitute and stays without a
  // value.
  EXPECT_TRUE(std::regex_match(*missing.version(), std::regex(R"(\d+\.\d+\.\d+)"))) << *missing.version();
  EXPECT_EQ(missing.buildDate(), std::nullopt);
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(platform::Dictionary{{"CFBundleVersion", ""}}),
                                         dir + "/empty.plist"));
  EXPECT_EQ(UIApplication(dir + "/empty.plist").version(), missing.version()) << "an empty version names none";
}
