// The settings store against files in a temporary folder: fresh stores made
// from a path, so each case starts from the file it writes itself. Discovery
// searches go to a fake service on 127.0.0.1 and follow a manual clock.
#include "servers/JXConfigSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

#include "core/JXCDataLoader.h"
#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "playback/JXAudioPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCServiceFinder.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "platform/AlertView.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/KeyValue.h"
#include "platform/Plist.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/Shutdown.h"
#include "platform/UserDefaults.h"
#include "tests/servers/DiscoveryTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using discovery_test::FakeResponder;
using platform::Dictionary;
using platform::Value;
using zelk::test::LogCapture;
using zelk::test::runUntil;

namespace {

// User-defaults keys a case may write; cleared around every case.
const char* const kTouchedDefaults[] = {
    "JXThemeMusicEnabled", "JXThemeMusicVolume", "JXCMyZelkUsername", "JXCMyZelkEmailKey",
    "JXCMyZelkAuthToken",  "JXHomeScreenSectionOrder", "JXHomeScreenEnabledSections",
    "JXShuffleMode",       "JXRepeatMode",
};

// Sets just the fields the store's defaults are tested against: machine and model go with the
// Wi-Fi quality a first launch picks, the idiom with the landscape player default. The other
// fields stay as DeviceProfile initialises them.
platform::DeviceProfile profile(const std::string& machine, const std::string& model,
                                platform::InterfaceIdiom idiom = platform::InterfaceIdiom::phone) {
  platform::DeviceProfile p;
  p.machine = machine;
  p.model = model;
  p.idiom = idiom;
  return p;
}

// Builds the dictionary form in which a connection is stored in the settings file. Leaving out the
// token passes nullopt, which is not the same as an empty token.
Dictionary connection(const std::string& host, const std::string& port, JXCConnectionType type,
                      std::optional<std::string> token = std::nullopt) {
  return ZelkConnection::connectionWithHost(host, port, type, std::move(token));
}

// One entry of the file's "servers" dictionary. Its "identifier" is deliberately a wrong value:
// the store takes a server's identifier from the key the entry is stored under, so a case that saw
// "ignored" come back would show the wrong source being used.
Dictionary storedServer(const std::string& name, std::vector<Dictionary> connections, bool owned = true) {
  platform::Array list;
  for (auto& c : connections) list.emplace_back(std::move(c));
  return Dictionary{{"identifier", "ignored"},
                    {"friendlyName", name},
                    {"connections", std::move(list)},
                    {"owned", owned}};
}

// Runs each case on its own folder, manual clock and pinned phone, with the process-wide state it
// touches put back afterwards. Cases write a file, make a store from it, change settings, flush
// the save queue and then read the file or the captured log. The flush matters because setters
// queue their writes; without it a case would read an older file.
class ConfigSettingsTest : public ::testing::Test {
 protected:
  // All of this has to be in place before a case makes its first store, because making one reads
  // the device profile, the defaults and the file, and may start discovery at once. The endpoints
  // are saved first, since the last step here overwrites them.
  void SetUp() override {
    savedEndpoints_ = JXCNetworkEndpoints::current();
    scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
    platform::DeviceProfile::setCurrent(profile("iPhone5,2", "iPhone"));
    dir_ = zelk::test::makeTempDir("config");
    path_ = dir_ + "/Config.plist";
    // Kept as an optional so that TearDown can tell a stored identifier from none, and either
    // write it back or remove the key. It is therefore handled apart from the keys that are simply
    // cleared.
    savedIdentifier_ = platform::UserDefaults::standard().stringForKey(JXCDeviceIdentifierKey);
    clearDefaults();
    // Searches go to a port on 127.0.0.1 where nothing answers unless a
    // case points them at a responder.
    pointDiscoveryAt(9);
  }

  // Stores are flushed and released first, while the clock, the profile and the test endpoints are
  // still in place; a write still queued could otherwise run during the next case. Only then is
  // the shared state put back.
  void TearDown() override {
    for (auto& store : stores_) flush(store);
    stores_.clear();
    // The audio player is shared by the whole process, so a queue that one case gave it would
    // still be there for the next.
    JXAudioPlayer::sharedInstance()->setPlayQueue(nullptr);
    platform::AlertView::dismissAll();
    clearDefaults();
    auto& defaults = platform::UserDefaults::standard();
    if (savedIdentifier_)
      defaults.setString(JXCDeviceIdentifierKey, *savedIdentifier_);
    else
      defaults.removeObject(JXCDeviceIdentifierKey);
    platform::DeviceProfile::resetCurrent();
    scopedClock_.reset();
    JXCNetworkEndpoints::set(savedEndpoints_);
  }

  static void clearDefaults() {
    for (const char* key : kTouchedDefaults) platform::UserDefaults::standard().removeObject(key);
  }

  // Keeps discovery on the loopback interface in both directions. Listening port 0 lets the system
  // choose a free port, so no fixed one has to be available. Call it before making a store:
  // discovery can start while the store is being made.
  void pointDiscoveryAt(std::uint16_t port) {
    JXCNetworkEndpoints::update([port](JXCNetworkEndpointValues& v) {
      v.discoveryAddress = "127.0.0.1";
      v.discoveryBindAddress = "127.0.0.1";
      v.serverDiscoveryPort = port;
      v.discoveryListenPort = 0;
    });
  }

  // Each store of a case uses the same path, so flush an earlier one before making another that
  // should read its changes. The list holds a reference too, which lets TearDown flush stores
  // whose local variable is already gone.
  Ref<JXConfigSettings> makeStore() {
    auto store = JXConfigSettings::withConfigFilePath(path_);
    stores_.push_back(store);
    return store;
  }

  // Waits until every save queued so far has run.
  static void flush(const Ref<JXConfigSettings>& store) { store->saveQueue()->sync([] {}); }

  // The assertion returns from this helper alone. If the write fails the case is marked as failed
  // but goes on running.
  void writeFile(const Dictionary& d) { ASSERT_TRUE(platform::Plist::writeFile(Value(d), path_)); }
  // Puts the bytes down exactly as given, for files that are not valid property lists. The stream
  // closes on return, so the content is complete before a store opens it.
  void writeRaw(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A missing file reads as an empty string, so comparing it with expected non-empty content fails
  // in the ordinary way.
  std::string readRaw(const std::string& path) { return platform::FileManager::readTextFile(path).value_or(""); }
  // A fatal assertion cannot be used in a function that returns a value, so an unreadable file is
  // recorded as a failure and an empty dictionary is returned. The caller's own checks then fail
  // as well instead of dereferencing nothing.
  Dictionary readFile() {
    auto value = platform::Plist::readFile(path_);
    if (!value || !value->dictionary()) {
      ADD_FAILURE() << "no readable " << path_;
      return {};
    }
    return *value->dictionary();
  }

  // Counts finished writes by the line the store logs for this path. First-launch saves are
  // included, so cases that measure one change take a count beforehand and compare the difference.
  int writes() const { return count("Wrote configuration file to " + path_ + "."); }
  // Matches whole lines, not parts of them: a line that ends in "quality to 3" is not counted when
  // "quality to 30" was logged.
  int count(const std::string& line) const {
    int n = 0;
    for (const auto& l : log_.lines()) n += l == line;
    return n;
  }
  bool logged(const std::string& line) const { return count(line) > 0; }

  platform::ManualClock clock_;
  // Declared after the clock it was made from, so even plain member destruction would release it
  // before that clock.
  std::unique_ptr<platform::ScopedClock> scopedClock_;
  JXCNetworkEndpointValues savedEndpoints_;
  std::optional<std::string> savedIdentifier_;
  std::string dir_;
  std::string path_;
  LogCapture log_;
  // Holds the stores made through makeStore, plus any a case adds itself. A store made some other
  // way is not flushed by TearDown unless it is put in here.
  std::vector<Ref<JXConfigSettings>> stores_;
};

// ---- First launch and defaults

struct DeviceCase {
  const char* machine;
  const char* model;
  platform::InterfaceIdiom idiom;
  // The local Wi-Fi quality a first launch should choose for this device.
  std::int32_t wifiQuality;
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class FirstLaunchTest : public ConfigSettingsTest, public ::testing::WithParamInterface<DeviceCase> {};

// No file is written beforehand, and that absence is what makes the store treat this as a first
// launch. Getters and file are both checked, so a default that is set but not saved would show up.
TEST_P(FirstLaunchTest, DefaultsAreSetAndWritten) {
  const DeviceCase& c = GetParam();
  // Replaces the phone pinned by SetUp. It must come before makeStore, because the defaults are
  // chosen while the store is being made.
  platform::DeviceProfile::setCurrent(profile(c.machine, c.model, c.idiom));
  auto store = makeStore();
  flush(store);

  EXPECT_EQ(store->transcodeQualityWifi(), c.wifiQuality);
  EXPECT_EQ(store->transcodeQualityRemoteWifi(), 4);
  EXPECT_EQ(store->transcodeQuality3g(), 4);
  EXPECT_FALSE(store->autoReduceQualityWifi());
  EXPECT_TRUE(store->autoReduceQualityRemoteWifi());
  EXPECT_TRUE(store->autoReduceQuality3g());
  EXPECT_TRUE(store->autoDetectServers());
  EXPECT_TRUE(store->directStreamingEnabled());
  EXPECT_EQ(store->subtitleSize(), 100.0f);
  EXPECT_EQ(store->audioBoost(), 100.0f);
  EXPECT_EQ(store->landscapeMoviePlayer(), c.idiom == platform::InterfaceIdiom::phone);
  EXPECT_FALSE(store->extraLogging());
  EXPECT_FALSE(store->logAuthTokens());
  EXPECT_FALSE(store->useMyZelkStagingServer());
  EXPECT_FALSE(store->lastServer());
  EXPECT_EQ(store->currentServer(), nullptr);
  EXPECT_TRUE(store->ignoreWiFiReachabilityChanges());

  EXPECT_TRUE(logged("No configuration file exists at " + path_));
  // The log holds a line for -1 as well as one for the device's value, so the quality goes through
  // the setter more than once on a first launch. The order of the two lines is not checked.
  EXPECT_TRUE(logged("Set local wi-fi transcode quality to -1"));
  EXPECT_TRUE(logged("Set local wi-fi transcode quality to " + std::to_string(c.wifiQuality)));
  // At least one, not an exact number: changes made while a write is waiting share that write, so
  // the count depends on timing.
  EXPECT_GE(writes(), 1);

  Dictionary file = readFile();
  EXPECT_EQ(file["transcodeQualityWifi"], Value(c.wifiQuality));
  EXPECT_EQ(file["transcodeQualityRemoteWifi"], Value(4));
  EXPECT_EQ(file["transcodeQuality3g"], Value(4));
  EXPECT_EQ(file["autoReduceQualityRemoteWifi"], Value(true));
  EXPECT_EQ(file["autoDetectServers"], Value(true));
  // The size must be stored as a real even when it is a whole number such as 100; an integer in
  // the file would fail here.
  EXPECT_TRUE(file["subtitleSize"].isReal());
  EXPECT_EQ(file["subtitleSize"], Value(100.0));
  // A setting without a value is left out of the file, not written as an empty string. The server
  // list differs: it is written even when it is empty.
  EXPECT_EQ(file.count("lastServer"), 0u);
  EXPECT_EQ(file.count("lastNetworkIdentifier"), 0u);
  ASSERT_TRUE(file["servers"].isDictionary());
  EXPECT_TRUE(file["servers"].dictionary()->empty());
}

// The pairs sit on either side of a limit within a family: iPhone2,1 gets 5 and iPhone5,2 gets 7,
// iPod3,1 gets 5 and iPod4,1 gets 7. A machine name from outside these families gets 5. The iPad
// row is also the one where the landscape player default is off.
INSTANTIATE_TEST_SUITE_P(
    Devices, FirstLaunchTest,
    ::testing::Values(DeviceCase{"iPhone5,2", "iPhone", platform::InterfaceIdiom::phone, 7},
                      DeviceCase{"iPhone2,1", "iPhone", platform::InterfaceIdiom::phone, 5},
                      DeviceCase{"iPod4,1", "iPod touch", platform::InterfaceIdiom::phone, 7},
                      DeviceCase{"iPod3,1", "iPod touch", platform::InterfaceIdiom::phone, 5},
                      DeviceCase{"iPad2,1", "iPad", platform::InterfaceIdiom::pad, 7},
                      DeviceCase{"x86_64", "Linux", platform::InterfaceIdiom::phone, 5}));

// An existing but empty file is not a first launch. Plain numbers and switches read as 0 and
// false, so the Wi-Fi quality is 0 here and not this phone's 7. Direct streaming, subtitle size,
// audio boost and the landscape player have fallbacks of their own for a missing key.
TEST_F(ConfigSettingsTest, FileWithoutKeysKeepsZeroQualitiesAndReadsAbsentDefaults) {
  writeFile(Dictionary{});
  auto store = makeStore();
  EXPECT_TRUE(logged("Reading config from " + path_));
  EXPECT_EQ(store->transcodeQualityWifi(), 0);
  EXPECT_EQ(store->transcodeQualityRemoteWifi(), 0);
  EXPECT_EQ(store->transcodeQuality3g(), 0);
  EXPECT_FALSE(store->autoReduceQualityWifi());
  EXPECT_FALSE(store->autoReduceQualityRemoteWifi());
  EXPECT_FALSE(store->autoReduceQuality3g());
  EXPECT_FALSE(store->autoDetectServers());
  EXPECT_TRUE(store->directStreamingEnabled());
  EXPECT_EQ(store->subtitleSize(), 100.0f);
  EXPECT_EQ(store->audioBoost(), 100.0f);
  EXPECT_TRUE(store->landscapeMoviePlayer());  // a handheld
  EXPECT_FALSE(store->useMyZelkStagingServer());
  EXPECT_TRUE(store->servers().empty());
}

// ---- Save and load

TEST_F(ConfigSettingsTest, SettingsSurviveSaveAndLoad) {
  {
    // The inner scope drops just the local reference; the fixture still holds this store while the
    // second one loads. What the second store knows must therefore come from the file, which the
    // flush has completed.
    auto store = makeStore();
    store->setTranscodeQualityWifi(3);
    store->setTranscodeQualityRemoteWifi(2);
    store->setTranscodeQuality3g(1);
    store->setAutoReduceQualityWifi(true);
    store->setAutoReduceQualityRemoteWifi(false);
    store->setAutoReduceQuality3g(false);
    store->setAutoDetectServers(false);
    store->setDirectStreamingEnabled(false);
    // A half is exact in binary, so the value survives the trip from float to the file's double
    // and back, and can be compared for equality.
    store->setSubtitleSize(80.5f);
    store->setAudioBoost(150.0f);
    store->setLandscapeMoviePlayer(false);
    store->setExtraLogging(true);
    store->setLogAuthTokens(true);
    store->setUseMyZelkStagingServer(true);
    store->setLastServer("server-1");
    store->setLastNetworkIdentifier("aa:bb:cc");
    // Needed because setting the last server or the network identifier does not queue a write by
    // itself. Without this call, whether those two reach the file would depend on when the earlier
    // setters' writes run.
    store->save();
    flush(store);
  }
  auto again = makeStore();
  EXPECT_EQ(again->transcodeQualityWifi(), 3);
  EXPECT_EQ(again->transcodeQualityRemoteWifi(), 2);
  EXPECT_EQ(again->transcodeQuality3g(), 1);
  EXPECT_TRUE(again->autoReduceQualityWifi());
  EXPECT_FALSE(again->autoReduceQualityRemoteWifi());
  EXPECT_FALSE(again->autoReduceQuality3g());
  EXPECT_FALSE(again->autoDetectServers());
  EXPECT_FALSE(again->directStreamingEnabled());
  EXPECT_EQ(again->subtitleSize(), 80.5f);
  EXPECT_EQ(again->audioBoost(), 150.0f);
  EXPECT_FALSE(again->landscapeMoviePlayer());
  EXPECT_TRUE(again->extraLogging());
  EXPECT_TRUE(again->logAuthTokens());
  EXPECT_TRUE(again->useMyZelkStagingServer());
  EXPECT_EQ(again->lastServer(), "server-1");
  EXPECT_EQ(again->lastNetworkIdentifier(), "aa:bb:cc");
  // The string follows from direct streaming having been loaded as off: the decoder lists are
  // missing from it.
  EXPECT_EQ(again->clientCapabilities(), "protocols=" + UIDevice::currentDevice()->protocols());
  // A test store keeps its switches to itself.
  EXPECT_FALSE(JXCLog::logAuthTokens());
  EXPECT_FALSE(JXCDataLoader::extraLogging());
}

TEST_F(ConfigSettingsTest, ServersLoadWithoutUntypedOrOwnEntriesAndSaveWithoutLANConnections) {
  // The device's own identifier is looked up at run time, as the store drops the entry filed under
  // exactly this key.
  const std::string own = UIDevice::currentDevice()->identifier();
  // Bravo carries one connection of each type, so loading and saving can be told apart: loading
  // drops the unknown one, and saving also drops the discovered one. Alpha is capitalised to show
  // that sorting ignores case, and is not owned to show that the flag survives.
  Dictionary servers{
      {"id-b", storedServer("bravo", {connection("10.0.0.2", "32400", JXCConnectionType::discovered),
                                      connection("b.example", "32400", JXCConnectionType::myZelk, "tok-b"),
                                      connection("untyped", "1", JXCConnectionType::unknown),
                                      connection("192.168.1.9", "32401", JXCConnectionType::manual)})},
      {"id-a", storedServer("Alpha", {connection("a.example", "443", JXCConnectionType::myZelk, "tok-a")}, false)},
      {own, storedServer("this device", {connection("127.0.0.1", "32400", JXCConnectionType::manual)})},
  };
  writeFile(Dictionary{{"servers", servers}, {"lastServer", "id-b"}});
  auto store = makeStore();

  auto list = store->servers();
  ASSERT_EQ(list.size(), 2u);
  // Sorted by name without regard to case; identifiers from the keys.
  EXPECT_EQ(list[0]->friendlyName(), "Alpha");
  EXPECT_EQ(list[0]->identifier(), "id-a");
  EXPECT_EQ(list[1]->identifier(), "id-b");
  const auto kept = list[1]->connections();
  ASSERT_EQ(kept.size(), 3u);  // the untyped one is dropped, the rest keep their order
  EXPECT_EQ(ZelkConnection::connectionHost(kept[0]), "10.0.0.2");
  EXPECT_EQ(ZelkConnection::connectionHost(kept[1]), "b.example");
  EXPECT_EQ(ZelkConnection::connectionHost(kept[2]), "192.168.1.9");
  // The remembered server is current, without a test.
  EXPECT_EQ(store->currentServer(), list[1]);

  store->save();
  flush(store);
  Dictionary file = readFile();
  const Dictionary* written = file["servers"].dictionary();
  ASSERT_NE(written, nullptr);
  ASSERT_EQ(written->size(), 2u);
  EXPECT_EQ(written->count(own), 0u);
  const Value& bravo = written->at("id-b");
  // The value now comes from the entry's key; the "ignored" that was in the file has been
  // replaced.
  EXPECT_EQ(bravo["identifier"], Value("id-b"));
  EXPECT_EQ(bravo["friendlyName"], Value("bravo"));
  const platform::Array* connections = bravo["connections"].array();
  ASSERT_NE(connections, nullptr);
  ASSERT_EQ(connections->size(), 2u);  // no LAN connection is ever written
  // Four connections were in the file, three were loaded and two are written. The type decides,
  // not the address: the manual connection has a private-range address and is still saved, while
  // the discovered one is not.
  EXPECT_EQ((*connections)[0]["Host"], Value("b.example"));
  EXPECT_EQ((*connections)[0]["AccessToken"], Value("tok-b"));
  EXPECT_EQ((*connections)[1]["Host"], Value("192.168.1.9"));
  EXPECT_EQ(written->at("id-a")["owned"], Value(false));
  EXPECT_EQ(file["lastServer"], Value("id-b"));

  // No token reached the log.
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find("tok-a"), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-b"), std::string::npos) << line;
  }
}

// A remembered server that is not in the list gives no current server, but the identifier itself
// is neither cleared in memory nor lost from the file on the next save.
TEST_F(ConfigSettingsTest, LastServerMissingFromTheListLeavesNoCurrentServer) {
  Dictionary servers{{"id-a", storedServer("Alpha", {connection("a.example", "443", JXCConnectionType::manual)})}};
  writeFile(Dictionary{{"servers", servers}, {"lastServer", "gone"}});
  auto store = makeStore();
  EXPECT_EQ(store->servers().size(), 1u);
  EXPECT_EQ(store->currentServer(), nullptr);
  EXPECT_EQ(store->lastServer(), "gone");
  store->save();
  flush(store);
  EXPECT_EQ(readFile()["lastServer"], Value("gone"));
}

TEST_F(ConfigSettingsTest, WritesHappenInCallOrder) {
  auto store = makeStore();
  // How many writes these 40 changes cause depends on timing, so only the final value is checked.
  // An older state written after a newer one would leave something other than 40.
  for (int q = 1; q <= 40; ++q) store->setTranscodeQualityWifi(q);
  flush(store);
  EXPECT_EQ(readFile()["transcodeQualityWifi"], Value(40));
}

TEST_F(ConfigSettingsTest, ChangesWhileAWriteWaitsRideAlongInOneWrite) {
  auto store = makeStore();
  flush(store);
  // The first launch has its own writes; flushing before taking this count keeps them out of the
  // difference.
  const int before = writes();
  // Hold the save queue so the writes asked for below wait behind it.
  std::atomic<bool> release{false};
  // The job captures the local flag by reference, so it must have finished before the case
  // returns. The flush below ensures that.
  store->saveQueue()->async([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  store->setTranscodeQualityWifi(2);
  store->setAudioBoost(150.0f);
  store->setTranscodeQualityWifi(3);
  // Must come before the flush: flush waits behind the blocked job, and with the flag still false
  // neither would ever finish.
  release = true;
  flush(store);
  // Three setters, one write. That write takes the values as they are when it runs, not when it
  // was asked for, so the file has quality 3 and never needed a write for 2.
  EXPECT_EQ(writes() - before, 1);
  Dictionary file = readFile();
  EXPECT_EQ(file["transcodeQualityWifi"], Value(3));
  EXPECT_EQ(file["audioBoost"], Value(150.0));
}

TEST_F(ConfigSettingsTest, TheLastChangeIsAlwaysWrittenUnderConcurrentChanges) {
  auto store = makeStore();
  // Several threads change settings while writes run; each thread's last
  // change is in the file once every write is done.
  constexpr int kThreads = 4;
  // Each thread owns one setting and counts up to 200, so the final value of every setting is
  // known however the threads interleave.
  constexpr int kChanges = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 1; i <= kChanges; ++i) {
        if (t == 0) store->setTranscodeQualityWifi(i);
        if (t == 1) store->setTranscodeQualityRemoteWifi(i);
        if (t == 2) store->setTranscodeQuality3g(i);
        if (t == 3) store->setSubtitleSize(static_cast<float>(i));
      }
    });
  // Joining first makes sure that each change has been asked for before the saves are flushed; a
  // thread still running could queue another write afterwards.
  for (auto& thread : threads) thread.join();
  store->flushSaves();
  Dictionary file = readFile();
  EXPECT_EQ(file["transcodeQualityWifi"], Value(kChanges));
  EXPECT_EQ(file["transcodeQualityRemoteWifi"], Value(kChanges));
  EXPECT_EQ(file["transcodeQuality3g"], Value(kChanges));
  EXPECT_EQ(file["subtitleSize"], Value(static_cast<double>(kChanges)));
  // Coalesced: far fewer writes than changes.
  EXPECT_LT(writes(), kThreads * kChanges);
}

// ---- Legacy keys

TEST_F(ConfigSettingsTest, LegacyKeysMoveToTheirNewHomesAndAreNotWrittenBack) {
  // One file with the old keys together, so a single load moves them all. The user defaults for
  // them were cleared by SetUp, so values found there afterwards come from this file.
  Dictionary file{
      {"deviceIdentifier", "LEGACY-DEVICE"},
      {"backgroundMusicEnabled", true},
      {"backgroundMusicVolume", 0.25},
      {"myZelkUsername", "someone"},
      {"myZelkEmail", "someone@example.com"},
      {"myZelkAuthToken", "secret-token"},
      {"homeScreenOrderedKeys", platform::Array{Value("a"), Value("b")}},
      {"homeScreenEnabledKeys", platform::Array{Value("a")}},
      {"shuffle", 1},
      {"repeat", 2},
      // A server stored under the migrated device identifier is this device.
      {"servers", Dictionary{{"LEGACY-DEVICE", storedServer("me", {connection("h", "1",
                                                                              JXCConnectionType::manual)})}}},
  };
  writeFile(file);
  auto store = makeStore();

  auto& defaults = platform::UserDefaults::standard();
  EXPECT_EQ(defaults.stringForKey("JCDeviceIdentifier"), "LEGACY-DEVICE");
  EXPECT_EQ(defaults.objectForKey("JXThemeMusicEnabled"), Value(true));
  EXPECT_EQ(defaults.objectForKey("JXThemeMusicVolume"), Value(0.25));
  EXPECT_EQ(defaults.stringForKey("JXCMyZelkUsername"), "someone");
  EXPECT_EQ(defaults.stringForKey("JXCMyZelkEmailKey"), "someone@example.com");
  EXPECT_EQ(defaults.stringForKey("JXCMyZelkAuthToken"), "secret-token");
  EXPECT_EQ(defaults.objectForKey("JXHomeScreenSectionOrder"), Value(platform::Array{Value("a"), Value("b")}));
  EXPECT_EQ(defaults.objectForKey("JXHomeScreenEnabledSections"), Value(platform::Array{Value("a")}));
  // Shuffle and repeat do not move as plain numbers: each becomes the "audio" entry of a
  // dictionary kept per kind of media.
  EXPECT_EQ(defaults.dictionaryForKey(JXShuffleModeKey).value_or(Dictionary())["audio"], Value(1));
  EXPECT_EQ(defaults.dictionaryForKey(JXRepeatModeKey).value_or(Dictionary())["audio"], Value(2));
  // This depends on the order of loading: the device identifier has to be migrated before the
  // servers are filtered. The other way round, the entry under LEGACY-DEVICE would not be
  // recognised and would be listed as another server.
  EXPECT_TRUE(store->servers().empty());

  store->save();
  flush(store);
  Dictionary written = readFile();
  for (const char* key : {"deviceIdentifier", "backgroundMusicEnabled", "backgroundMusicVolume", "myZelkUsername",
                          "myZelkEmail", "myZelkAuthToken", "homeScreenOrderedKeys", "homeScreenEnabledKeys",
                          "shuffle", "repeat"})
    EXPECT_EQ(written.count(key), 0u) << key;
  // Neither the migration nor the save may put the token in the log.
  for (const auto& line : log_.lines()) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

// Covers a file with just one of the two old playback keys. The missing one must not be treated as
// 0 and written to the defaults.
TEST_F(ConfigSettingsTest, LegacyRepeatWithoutShuffleSetsTheMusicQueueRepeatOnly) {
  auto queue = makeRef<JXCPlayQueue>();
  queue->setMediaType(JXCPlayQueueMediaType::audio);
  // The player needs its queue before the store is made, since the old repeat value is applied to
  // the queue during loading.
  JXAudioPlayer::sharedInstance()->setPlayQueue(queue);
  writeFile(Dictionary{{"repeat", 1}});
  auto store = makeStore();
  EXPECT_EQ(queue->repeat(), JXCRepeatMode::all);
  // Together with the missing "audio" entry below, this shows that the shuffle side was left alone
  // both in the running queue and in the defaults.
  EXPECT_EQ(queue->shuffle(), 0);
  auto shuffle = platform::UserDefaults::standard().dictionaryForKey(JXShuffleModeKey).value_or(Dictionary());
  EXPECT_EQ(shuffle.count("audio"), 0u);
}

// The function is static and works straight on the user defaults, so no store is needed. With the
// source key missing, the existing value stays; with it present, the value is replaced even though
// its type changes from string to number.
TEST_F(ConfigSettingsTest, MigrateFromDictCopiesOnlyPresentValues) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setString("JXThemeMusicVolume", "kept");
  JXConfigSettings::migrateFromDict(Dictionary{{"a", 5}}, "missing", "JXThemeMusicVolume");
  EXPECT_EQ(defaults.stringForKey("JXThemeMusicVolume"), "kept");
  JXConfigSettings::migrateFromDict(Dictionary{{"a", 5}}, "a", "JXThemeMusicVolume");
  EXPECT_EQ(defaults.objectForKey("JXThemeMusicVolume"), Value(5));
}

// ---- Setters

struct SetterCase {
  // Doubles as the name of the generated test, so it has to be unique in the table and made of
  // characters allowed in a test name.
  const char* key;
  Value value;
  // The log line the setter writes ("" for none of its own).
  std::string line;
  // Whether the setter queues a write. Where it is false, the case checks that the number of
  // writes stays the same.
  bool saves;
  // Looks at the result through the typed getter or a side effect, in addition to the key-value
  // read that the test does for each row.
  std::function<void(const JXConfigSettings&)> check;
};

class SetterTest : public ConfigSettingsTest, public ::testing::WithParamInterface<SetterCase> {};

// Sets the value by name and checks that this has the same effects as calling the setter: the log
// line, the write and the notice to observers.
TEST_P(SetterTest, KeyPathRunsTheSetterWithItsEffects) {
  const SetterCase& c = GetParam();
  auto store = makeStore();
  flush(store);
  const int before = writes();
  // Taken as a baseline because making the store may already have logged lines of the same form.
  const int linesBefore = c.line.empty() ? 0 : count(c.line);

  int notices = 0;
  auto token = store->observeValue(c.key, [&](std::string_view) { ++notices; });
  EXPECT_EQ(store->setValueForKeyPath(c.key, c.value), platform::KVStatus::ok);
  flush(store);

  c.check(*store);
  EXPECT_EQ(store->valueForKeyPath(c.key).value, c.value);
  // Exactly one: a setter that announced its change in addition to the key-value machinery would
  // make it two.
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(writes() - before, c.saves ? 1 : 0);
  if (!c.line.empty()) {
    EXPECT_EQ(count(c.line) - linesBefore, 1) << c.line;
  }
  if (c.saves) {
    // Persisted: a new store reads it back.
    auto again = makeStore();
    // The second store reads the file that the flush above completed, so equality here means the
    // value survived on disk and not just in memory.
    EXPECT_EQ(again->valueForKeyPath(c.key).value, c.value);
  }
}

// The values differ from what a first launch on the pinned phone leaves, for example quality 3
// against 7 and landscape off against on; a setter that did nothing would be noticed. When adding
// a row, keep to that. The last four rows are the ones that do not save.
INSTANTIATE_TEST_SUITE_P(
    Settings, SetterTest,
    ::testing::Values(
        SetterCase{"transcodeQualityWifi", Value(3), "Set local wi-fi transcode quality to 3", true,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.transcodeQualityWifi(), 3); }},
        SetterCase{"transcodeQualityRemoteWifi", Value(2), "Set remote wi-fi transcode quality to 2", true,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.transcodeQualityRemoteWifi(), 2); }},
        SetterCase{"transcodeQuality3g", Value(1), "Set cellular transcode quality to 1", true,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.transcodeQuality3g(), 1); }},
        SetterCase{"autoReduceQualityWifi", Value(true), "", true,
                   [](const JXConfigSettings& s) { EXPECT_TRUE(s.autoReduceQualityWifi()); }},
        SetterCase{"autoReduceQualityRemoteWifi", Value(false), "", true,
                   [](const JXConfigSettings& s) { EXPECT_FALSE(s.autoReduceQualityRemoteWifi()); }},
        SetterCase{"autoReduceQuality3g", Value(false), "", true,
                   [](const JXConfigSettings& s) { EXPECT_FALSE(s.autoReduceQuality3g()); }},
        SetterCase{"autoDetectServers", Value(false), "Server autodetection disabled", true,
                   [](const JXConfigSettings& s) { EXPECT_FALSE(s.serviceFinder()->running()); }},
        SetterCase{"directStreamingEnabled", Value(false), "", true,
                   [](const JXConfigSettings& s) {
                     // Turning direct streaming off also recomputes another setting, so the row
                     // checks that dependent string; the switch itself is covered by the test
                     // body.
                     EXPECT_EQ(s.clientCapabilities(), "protocols=" + UIDevice::currentDevice()->protocols());
                   }},
        SetterCase{"subtitleSize", Value(80.0), "", true,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.subtitleSize(), 80.0f); }},
        SetterCase{"audioBoost", Value(150.0), "", true,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.audioBoost(), 150.0f); }},
        SetterCase{"landscapeMoviePlayer", Value(false), "", true,
                   [](const JXConfigSettings& s) { EXPECT_FALSE(s.landscapeMoviePlayer()); }},
        SetterCase{"extraLogging", Value(true), "", true,
                   [](const JXConfigSettings& s) { EXPECT_TRUE(s.extraLogging()); }},
        SetterCase{"logAuthTokens", Value(true), "", true,
                   [](const JXConfigSettings& s) { EXPECT_TRUE(s.logAuthTokens()); }},
        SetterCase{"useMyZelkStagingServer", Value(true), "", true,
                   [](const JXConfigSettings& s) {
                     EXPECT_TRUE(s.useMyZelkStagingServer());
                     // SetUp removed the account token, so nobody is signed in and the endpoint
                     // switch has no one to sign out.
                     EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
                   }},
        SetterCase{"lastServer", Value("abc"), "", false,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.lastServer(), "abc"); }},
        SetterCase{"lastNetworkIdentifier", Value("net"), "", false,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.lastNetworkIdentifier(), "net"); }},
        SetterCase{"clientCapabilities", Value("protocols=x"), "", false,
                   [](const JXConfigSettings& s) { EXPECT_EQ(s.clientCapabilities(), "protocols=x"); }},
        SetterCase{"ignoreWiFiReachabilityChanges", Value(false), "", false,
                   [](const JXConfigSettings& s) { EXPECT_FALSE(s.ignoreWiFiReachabilityChanges()); }}),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.key); });

// Keys are looked up by string, so a setting missing from the table would not show up at compile
// time.
TEST_F(ConfigSettingsTest, EverySettingIsAKeyAndBadValuesAreRefused) {
  auto store = makeStore();
  auto keys = store->keyTable()->allKeys();
  for (const char* key :
       {"transcodeQualityWifi", "transcodeQualityRemoteWifi", "transcodeQuality3g", "autoReduceQualityWifi",
        "autoReduceQualityRemoteWifi", "autoReduceQuality3g", "autoDetectServers", "directStreamingEnabled",
        "subtitleSize", "audioBoost", "landscapeMoviePlayer", "extraLogging", "logAuthTokens",
        "useMyZelkStagingServer", "lastServer", "lastNetworkIdentifier", "clientCapabilities",
        "ignoreWiFiReachabilityChanges", "localWiFiReachable", "servers", "currentServer"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  // Three different refusals: a key that does not exist, a value that cannot be converted, and a
  // key that can be read but not set. Callers can tell them apart by the status.
  EXPECT_EQ(store->setValueForKeyPath("noSuchSetting", Value(1)), platform::KVStatus::unknownKey);
  EXPECT_EQ(store->setValueForKeyPath("transcodeQualityWifi", Value(Dictionary{})), platform::KVStatus::wrongType);
  EXPECT_EQ(store->setValueForKeyPath("localWiFiReachable", Value(false)), platform::KVStatus::readOnly);
  // Still the first-launch value of the pinned phone, so the refused dictionary did not reset the
  // quality to 0.
  EXPECT_EQ(store->transcodeQualityWifi(), 7);
}

TEST_F(ConfigSettingsTest, DirectStreamingDecidesTheCapabilityString) {
  auto store = makeStore();
  auto device = UIDevice::currentDevice();
  // Built from the device's own lists, so the case checks the order and the separators without
  // fixing which decoders there are.
  const std::string full = "protocols=" + device->protocols() + ";videoDecoders=" + device->videoDecoders() +
                           ";audioDecoders=" + device->audioDecoders();
  EXPECT_EQ(store->clientCapabilities(), full);
  store->setDirectStreamingEnabled(false);
  EXPECT_EQ(store->clientCapabilities(), "protocols=" + device->protocols());
  EXPECT_TRUE(logged("Client capabilities set to protocols=" + device->protocols()));
  store->setDirectStreamingEnabled(true);
  EXPECT_EQ(store->clientCapabilities(), full);
}

TEST_F(ConfigSettingsTest, SwitchingTheAccountEndpointWhileSignedInSignsOutWithAnAlert) {
  auto store = makeStore();
  // Putting a token in the defaults is enough to count as signed in; no account service is
  // contacted.
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "signed-in-token");
  store->setUseMyZelkStagingServer(true);
  EXPECT_FALSE(JXAccountManager::sharedManager()->authToken());
  // The token is gone as soon as the setter returns, but the alert may need a turn of the main
  // loop, so it is waited for.
  ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->className(), "JXAlertView");
  EXPECT_EQ(alerts[0]->title(), "Signed out of myZelk");
  EXPECT_EQ(alerts[0]->message(), "You have been signed out because your server settings changed.");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_EQ(alerts[0]->cancelButtonIndex(), 0);
  flush(store);
  // Signing out does not get in the way of the save: the new switch value is in the file as well.
  EXPECT_EQ(readFile()["useMyZelkStagingServer"], Value(true));
}

// Only a change made by a setter may sign the user out. Applying the stored value through the same
// path on each launch would end the session every time the app starts.
TEST_F(ConfigSettingsTest, LoadingTheEndpointSwitchNeverSignsOut) {
  writeFile(Dictionary{{"useMyZelkStagingServer", true}});
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "signed-in-token");
  auto store = makeStore();
  EXPECT_TRUE(store->useMyZelkStagingServer());
  // Setting the value it already has changes no endpoint either.
  store->setUseMyZelkStagingServer(true);
  // Gives an alert that might have been posted to the main loop the chance to appear; checking at
  // once could pass too early.
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(JXAccountManager::sharedManager()->authToken(), "signed-in-token");
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());

  // Nor does a first launch, whose defaults leave the switch off.
  flush(store);
  // The flush has to come first. A write still queued could put the file back after its removal,
  // and the next store would then load it and not see a first launch.
  std::filesystem::remove(path_);
  auto fresh = makeStore();
  EXPECT_FALSE(fresh->useMyZelkStagingServer());
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(JXAccountManager::sharedManager()->authToken(), "signed-in-token");
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

// ---- Unreadable files and atomic saving

TEST_F(ConfigSettingsTest, UnreadableFileIsMovedAsideNotOverwritten) {
  // Begins like a property list but breaks off inside a key, as a file cut short would.
  const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>oops";
  writeRaw(garbage);
  auto store = makeStore();
  // Loaded as a file without keys.
  EXPECT_EQ(store->transcodeQualityWifi(), 0);
  EXPECT_FALSE(store->autoDetectServers());
  EXPECT_EQ(readRaw(path_ + ".corrupt"), garbage);
  bool mentioned = false;
  for (const auto& line : log_.lines())
    mentioned |= line.find("Could not read the configuration file at " + path_) != std::string::npos &&
                 line.find(path_ + ".corrupt") != std::string::npos;
  EXPECT_TRUE(mentioned);

  // The bad file has been moved away, so saving works again at the usual path and leaves the copy
  // untouched.
  store->setTranscodeQualityWifi(2);
  flush(store);
  EXPECT_EQ(readFile()["transcodeQualityWifi"], Value(2));
  EXPECT_EQ(readRaw(path_ + ".corrupt"), garbage);

  // A second unreadable file keeps the first one's copy too; so does a
  // property list that is not a dictionary.
  stores_.clear();
  // This file parses without error; it is its top level, an array, that the store cannot use.
  ASSERT_TRUE(platform::Plist::writeFile(Value(platform::Array{Value(1)}), path_));
  const std::string array = readRaw(path_);
  // The returned reference can be dropped here because the fixture keeps one; loading alone does
  // the moving.
  makeStore();
  EXPECT_EQ(readRaw(path_ + ".corrupt"), garbage);
  // Copies are numbered from 2 when the plain name is taken, so the earlier copy is never
  // replaced.
  EXPECT_EQ(readRaw(path_ + ".corrupt-2"), array);
}

TEST_F(ConfigSettingsTest, UnreadableFileThatCannotBeMovedIsNeverWritten) {
  const std::string garbage = "not a property list";
  writeRaw(garbage);
  // Every name it could be moved to is taken.
  std::ofstream(path_ + ".corrupt") << "taken";
  // Takes the names from 2 to 999, which makes 999 with the plain one. The loop mirrors the
  // store's own limit: if the store tried higher numbers it would find a free name, and this case
  // would fail.
  for (int n = 2; n < 1000; ++n) std::ofstream(path_ + ".corrupt-" + std::to_string(n)) << "taken";
  auto store = makeStore();
  store->setTranscodeQualityWifi(3);
  flush(store);
  EXPECT_EQ(readRaw(path_), garbage);
  // When the unreadable file cannot be kept under another name, saving is given up so that its
  // content is not lost. The setting still changes in memory, and the failed write is logged.
  EXPECT_EQ(writes(), 0);
  EXPECT_TRUE(logged("ERROR writing configuration file to " + path_ + "."));
  EXPECT_EQ(store->transcodeQualityWifi(), 3);
}

TEST_F(ConfigSettingsTest, ReadersNeverSeeAHalfWrittenFile) {
  auto store = makeStore();
  // The file has to exist before the reader starts, since a missing file would be counted as
  // broken.
  flush(store);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, broken{0};
  // Reads the file in a tight loop while the main thread replaces it. A missing, partial or
  // unparsable file at any of those moments adds to the broken count.
  std::thread reader([&] {
    while (!stop) {
      auto value = platform::Plist::readFile(path_);
      if (!value || !value->dictionary()) ++broken;
      ++reads;
    }
  });
  // On a loaded machine the reader may not have had a turn yet: the writes
  // start once it reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Sixty changes from 50 to 109, the last being 50 + 59. Some may share a write, so the final
  // value is what is checked.
  for (int i = 0; i < 60; ++i) store->setSubtitleSize(50.0f + static_cast<float>(i));
  flush(store);
  stop = true;
  reader.join();
  // Without at least one read the zero below would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0);
  EXPECT_EQ(readFile()["subtitleSize"], Value(109.0));
  // Nothing is left beside the file but the file.
  EXPECT_EQ(platform::FileManager::contentsOfDirectory(dir_), std::vector<std::string>{"Config.plist"});
}

TEST_F(ConfigSettingsTest, FailedWriteIsLoggedKeepsTheOldFileAndTheNextSaveTriesAgain) {
  auto store = makeStore();
  flush(store);
  // A folder in the file's place cannot be replaced by a rename.
  std::filesystem::remove(path_);
  // The folder is given content, so it cannot be mistaken for something empty that may simply be
  // replaced.
  std::filesystem::create_directories(path_ + "/inside");
  store->setAudioBoost(120.0f);
  flush(store);
  EXPECT_TRUE(logged("ERROR writing configuration file to " + path_ + "."));
  EXPECT_TRUE(std::filesystem::is_directory(path_ + "/inside"));
  EXPECT_EQ(store->audioBoost(), 120.0f);

  std::filesystem::remove_all(path_);
  // Only the subtitle size changes now, yet the file must also have the audio boost of 120 whose
  // write failed. A save writes the whole state, so nothing has to remember which changes were
  // missed.
  store->setSubtitleSize(90.0f);
  flush(store);
  Dictionary file = readFile();
  EXPECT_EQ(file["audioBoost"], Value(120.0));
  EXPECT_EQ(file["subtitleSize"], Value(90.0));
}

// ---- Discovery

class ConfigSettingsDiscoveryTest : public ConfigSettingsTest {
 protected:
  // The base class points discovery at a port without a listener; the responder's port replaces it
  // before any store exists.
  void SetUp() override {
    ConfigSettingsTest::SetUp();
    ASSERT_TRUE(responder_.ok());
    pointDiscoveryAt(responder_.port());
  }
  // Moves the manual clock only. Timers that have become due still need the main loop to run, so
  // cases follow this with a wait on the loop.
  void advance(double seconds) { clock_.advance(platform::Seconds(seconds)); }
  bool running(const Ref<JXConfigSettings>& store) { return store->serviceFinder()->running(); }

  // Answers each search with no replies: cases count the searches that arrive, and no server is
  // ever found.
  FakeResponder responder_{[](int) { return std::vector<std::string>{}; }};
};

TEST_F(ConfigSettingsDiscoveryTest, SwitchStartsAndStopsTheFinderOnWiFi) {
  auto store = makeStore();
  // A new watcher reports Wi-Fi; discovery is on by default.
  EXPECT_TRUE(store->localWiFiReachable());
  ASSERT_TRUE(running(store));
  // The finder is marked as running at once, but the search itself reaches the responder while the
  // main loop runs.
  ASSERT_TRUE(runUntil([&] { return responder_.searches() >= 1; }));
  EXPECT_EQ(responder_.lastSourceHost(), "127.0.0.1");
  // Searches repeat every 5 s on the main loop.
  advance(5);
  ASSERT_TRUE(runUntil([&] { return responder_.searches() >= 2; }));

  store->setAutoDetectServers(false);
  EXPECT_FALSE(running(store));
  store->setAutoDetectServers(true);
  EXPECT_TRUE(running(store));
  EXPECT_TRUE(logged("Server autodetection enabled"));
  EXPECT_TRUE(logged("Server autodetection disabled"));
}

TEST_F(ConfigSettingsDiscoveryTest, WiFiLossStopsDiscoveryAndTheSwitchStartsNothingOffWiFi) {
  auto store = makeStore();
  ASSERT_TRUE(running(store));
  int notices = 0;
  // Registered after the store is made, so the initial reachability is not counted and the loss of
  // Wi-Fi accounts for the single notice.
  auto token = store->observeValue("localWiFiReachable", [&](std::string_view) { ++notices; });

  store->localWiFiReachability()->setNotReachable();
  ASSERT_TRUE(runUntil([&] { return !store->localWiFiReachable(); }));
  EXPECT_FALSE(running(store));
  EXPECT_EQ(notices, 1);
  // The 0 is the new state, (null) stands for having no current server, and ignored=1 reflects
  // that Wi-Fi changes are ignored by default. That setting does not keep discovery from stopping.
  EXPECT_TRUE(logged("WiFi reachable: 0 (current server=(null), ignored=1)"));

  // Switched off and on again so that the setter sees a real change to on; even then nothing
  // starts without Wi-Fi.
  store->setAutoDetectServers(false);
  store->setAutoDetectServers(true);
  EXPECT_FALSE(running(store));

  // Back on Wi-Fi: searching again, every 5 s.
  store->localWiFiReachability()->setReachableViaWiFi();
  ASSERT_TRUE(runUntil([&] { return store->localWiFiReachable() && running(store); }));
  // Counted afresh after the restart, so searches from before the loss cannot satisfy the wait.
  const int before = responder_.searches();
  advance(5);
  ASSERT_TRUE(runUntil([&] { return responder_.searches() > before; }));

  // A cellular route is no Wi-Fi.
  store->localWiFiReachability()->setReachableViaWWAN();
  ASSERT_TRUE(runUntil([&] { return !store->localWiFiReachable(); }));
  EXPECT_FALSE(running(store));
}

TEST_F(ConfigSettingsDiscoveryTest, OtherWatchersChangesAreIgnored) {
  auto store = makeStore();
  auto other = makeStore();
  other->localWiFiReachability()->setNotReachable();
  // Waiting for the other store proves that the change has been delivered; until then, the first
  // store being unchanged would mean little.
  ASSERT_TRUE(runUntil([&] { return !other->localWiFiReachable(); }));
  EXPECT_TRUE(store->localWiFiReachable());
  EXPECT_TRUE(running(store));
}

TEST_F(ConfigSettingsDiscoveryTest, StoreMadeOffTheMainThreadSearchesFromTheMainLoop) {
  Ref<JXConfigSettings> store;
  // The main thread sits in join meanwhile, so making a store must not wait for the main loop, or
  // both would hang. The reference joins the list afterwards on the main thread, which keeps the
  // list free of concurrent access.
  std::thread([&] { store = JXConfigSettings::withConfigFilePath(path_); }).join();
  stores_.push_back(store);
  // Polled rather than checked directly, because discovery may not start until the main loop gets
  // a turn.
  ASSERT_TRUE(runUntil([&] { return running(store); }));
  ASSERT_TRUE(runUntil([&] { return responder_.searches() >= 1; }));
  const int before = responder_.searches();
  advance(5);
  ASSERT_TRUE(runUntil([&] { return responder_.searches() > before; }));
}

TEST_F(ConfigSettingsDiscoveryTest, DiscoveryOffInTheFileNeverStarts) {
  writeFile(Dictionary{{"autoDetectServers", false}});
  auto store = makeStore();
  EXPECT_TRUE(store->localWiFiReachable());
  EXPECT_FALSE(running(store));
  // Advances by a whole search interval and lets the loop run, so a timer that had been started by
  // mistake would have its chance to fire.
  advance(5);
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(responder_.searches(), 0);
}

// ---- The shared store

TEST_F(ConfigSettingsTest, SharedStoreIsOneAndPushesItsLoggingSwitches) {
  auto shared = JXConfigSettings::sharedInstance();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(JXConfigSettings::sharedInstance(), shared);
  // Neither making another nor copying gives a second shared object: create returns null and copy
  // returns the same store.
  EXPECT_EQ(JXConfigSettings::create(), nullptr);
  EXPECT_EQ(shared->copy(), shared);
  EXPECT_EQ(shared->configFilePath(), platform::Folders::documents() + "/Config.plist");
  EXPECT_EQ(JXConfigSettings::defaultConfigFilePath(), shared->configFilePath());

  // The shared store is used by other cases and has its own file, so the switches found here are
  // put back at the end.
  const bool tokens = shared->logAuthTokens();
  const bool extra = shared->extraLogging();
  shared->setLogAuthTokens(true);
  shared->setExtraLogging(true);
  // The contrast to stores made from a path: only the shared one passes its logging switches on to
  // the process-wide logger and loader.
  EXPECT_TRUE(JXCLog::logAuthTokens());
  EXPECT_TRUE(JXCDataLoader::extraLogging());
  shared->setLogAuthTokens(tokens);
  shared->setExtraLogging(extra);
  EXPECT_EQ(JXCLog::logAuthTokens(), tokens);
  EXPECT_EQ(JXCDataLoader::extraLogging(), extra);
  // The shared store is not in the fixture's list, so TearDown would not wait for its writes.
  flush(shared);
  // The shared store outlives the case: its searches must not reach the
  // fake services of later cases in this process.
  shared->stopAutodiscovery();
  EXPECT_FALSE(shared->serviceFinder()->running());
}

// The orderly end writes what the shared store holds and waits for its
// queued saves before the process goes.
TEST(ConfigSettingsDeathTest, TheOrderlyEndSavesTheSharedStoreBeforeExit) {
  // This style runs the test program again for the child, so the child does not inherit a copy of
  // this process with its other threads missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if shutdown reports success and the file has the toggled value;
  // toggling makes it differ from the value before. The 200 ms job keeps the save waiting when
  // shutdown begins. _Exit skips the usual exit handlers, so they cannot do the saving instead,
  // and the alarm turns a hang into a failure.
  EXPECT_EXIT(
      {
        alarm(20);
        auto store = JXConfigSettings::sharedInstance();
        // Keep the save queue busy so the change's own save is still queued.
        store->saveQueue()->async([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
        store->setLandscapeMoviePlayer(!store->landscapeMoviePlayer());
        const bool wanted = store->landscapeMoviePlayer();
        const bool joined = platform::shutdown();
        auto stored = platform::Plist::readFile(JXConfigSettings::defaultConfigFilePath());
        const auto* dictionary = stored ? stored->dictionary() : nullptr;
        const bool ok = joined && dictionary && dictionary->count("landscapeMoviePlayer") &&
                        dictionary->at("landscapeMoviePlayer").toBool() == wanted;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The store is reached again from a log destination while it is being made:
// run in a fresh process, where nothing has made the shared store yet.
TEST(ConfigSettingsDeathTest, LogDestinationReachingTheStoreWhileItIsMadeGetsTheSameStore) {
  // Starting the child as a new program run matters here because an earlier case may already have
  // made the shared store in this process, and then nothing would be logged while it is made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sink is added before the first request for the store, so lines logged during its making
  // call back into sharedInstance. The counters are static because the sink captures nothing. The
  // child succeeds if the sink ran at least once and each call saw the same pointer as the final
  // store.
  EXPECT_EXIT(
      {
        alarm(10);  // a deadlock fails the case instead of hanging it
        static std::atomic<JXConfigSettings*> seen{nullptr};
        static std::atomic<int> calls{0};
        static std::atomic<bool> other{false};
        JXCLog::addSink([](const JXCLogLine&) {
          auto store = JXConfigSettings::sharedInstance();
          JXConfigSettings* expected = nullptr;
          // The first call finds null and stores its pointer. Later calls fail the exchange, which
          // loads the stored pointer into expected, and a difference from the current store sets
          // the flag.
          if (!seen.compare_exchange_strong(expected, store.get()) && expected != store.get()) other = true;
          (void)store->logAuthTokens();
          // Counted last, so a call is included only once it has got the store and read a setting
          // from it without blocking.
          ++calls;
        });
        auto store = JXConfigSettings::sharedInstance();
        const bool ok = store && calls > 0 && !other && seen.load() == store.get() &&
                        JXConfigSettings::create() == nullptr && JXConfigSettings::sharedInstance() == store;
        zelk::test::cleanupTestEnvironment();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
