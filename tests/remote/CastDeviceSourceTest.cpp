// The cast source of players: scanner devices become cast connections.
#include "remote/JXCCastDeviceSource.h"

#include <gtest/gtest.h>

#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "remote/JXCCastPlayerConnection.h"
#include "tests/support/TestSupport.h"

namespace {

// A static device is reported without any answer to the discovery query, which lets this test run
// a whole scan. Stopping the scan must take back each device it reported, so one connection online
// leads to one offline.
TEST(CastDeviceSource, DevicesBecomeConnectionsAndGoAgain) {
  std::vector<Ref<JXCPlayerConnection>> online, offline;
  JXCCastDeviceSource::Callbacks callbacks;
  callbacks.connectionDidComeOnline = [&](const Ref<JXCPlayerConnection>& c) { online.push_back(c); };
  callbacks.connectionDidGoOffline = [&](const Ref<JXCPlayerConnection>& c) { offline.push_back(c); };
  auto settings = JXCCastDeviceSource::settingsFromEndpoints();
  EXPECT_EQ(settings.queryHost, "127.0.0.1");  // tests are confined to the loopback
  settings.queryPort = 9;                       // nobody answers there
  settings.staticDevices = {{"tv-1", "Den TV", "127.0.0.1", 8009, ""}};
  auto source = JXCCastDeviceSource::create(callbacks, settings);
  EXPECT_FALSE(source->isScanning());
  source->startScan();
  EXPECT_TRUE(source->isScanning());
  // The report may come later than startScan(), so the test runs the loop until it arrives.
  ASSERT_TRUE(zelk::test::runUntil([&] { return online.size() == 1; }));
  auto cast = std::dynamic_pointer_cast<JXCCastPlayerConnection>(online[0]);
  ASSERT_TRUE(cast);
  EXPECT_EQ(cast->identifier(), "tv-1");
  EXPECT_EQ(cast->friendlyName(), "Den TV");
  source->stopScan();
  ASSERT_TRUE(zelk::test::runUntil([&] { return offline.size() == 1; }));
  // The offline connection is found by equality: same class, same device id.
  EXPECT_TRUE(online[0]->isEqual(offline[0].get()));
}

TEST(CastDeviceSource, StaticDevicesFromTheSetting) {
  // Entries are split at semicolons and fields at commas. Dropped are "bad" (too few fields), the
  // empty port, 70000 (above the port limit of 65535) and the empty id. Two of the six remain, in
  // their order.
  auto devices = JXCCastDeviceSource::staticDevicesFromText(
      "tv-1,Den TV,127.0.0.1,8009;bad;no-port,X,127.0.0.1,;big,X,127.0.0.1,70000;,X,127.0.0.1,1;k,Kitchen,127.0.0.2,8010");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0], (platform::cast::CastDevice{"tv-1", "Den TV", "127.0.0.1", 8009, ""}));
  EXPECT_EQ(devices[1].deviceID, "k");
  EXPECT_EQ(devices[1].servicePort, 8010);
}

TEST(CastDeviceSource, AManagerGetsOneAndItsDevicesBecomePlayers) {
  // registerSubsystems() (the test main) registers the factory.
  auto manager = JXCPlayerManager::create();
  Ref<JXCCastDeviceSource> cast;
  // Looks for the source by its class, since the manager may hold sources of other kinds as well.
  for (const auto& source : manager->sources())
    if (auto c = std::dynamic_pointer_cast<JXCCastDeviceSource>(source)) cast = c;
  ASSERT_TRUE(cast);
  EXPECT_EQ(cast->name(), "Google Cast");
  // Calls the scanner's callbacks directly, so no scan is needed.
  cast->deviceDidComeOnline({"tv-9", "Attic TV", "127.0.0.1", 8009, ""});
  // Looks the player up anew at each call, so the last check sees the manager's state after the
  // device has gone.
  auto find = [&] { return manager->playerWithIdentifier(std::string("tv-9")); };
  ASSERT_TRUE(find());
  EXPECT_EQ(find()->friendlyName(), "Attic TV");
  cast->deviceDidGoOffline({"tv-9", "Attic TV", "127.0.0.1", 8009, ""});
  EXPECT_FALSE(find());
}

}  // namespace
