/*
 * Checks the server record that stands for the device itself: one shared instance with fixed
 * answers, no requests of its own, and URLs built on the loopback address. The port in those URLs
 * comes from a replaceable source or from the network settings, both shared by the whole process.
 * The last test changes both and must put them back, because the others expect port 32400.
 */
#include "content/JXDeviceServer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "tests/support/ModelTestSupport.h"

TEST(JXDeviceServerTest, OneRecordForTheWholeProcess) {
  // Each thread writes only its own slot and all are joined before the slots are read, so no lock
  // is needed.
  std::vector<Ref<JXDeviceServer>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = JXDeviceServer::currentServer(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen.front());
  // Eight null pointers would also be equal to each other, so the first is checked by itself.
  EXPECT_TRUE(seen.front());
}

TEST(JXDeviceServerTest, FixedAnswersOfTheProtocol) {
  Ref<JXDeviceServer> device = JXDeviceServer::currentServer();
  EXPECT_EQ(JXDeviceServer::serverClass(), "secondary");
  EXPECT_EQ(device->currentHost(), "127.0.0.1");
  EXPECT_EQ(device->urlString(), "http://127.0.0.1:32400");
  EXPECT_EQ(device->identifier(), UIDevice::currentDevice()->identifier());
  EXPECT_EQ(device->friendlyName(), UIDevice::currentDevice()->name());
  EXPECT_FALSE(device->reachable()) << "its content is always read from sync storage";
  EXPECT_FALSE(device->supportsDeletion());
  EXPECT_FALSE(device->supportsMultiUser());
  EXPECT_EQ(device->supportsSync(), JXCSyncSupportResult::alreadySynced);
  EXPECT_TRUE(device->shouldAlwaysStream(makeRef<JXCBaseObject>()));
  EXPECT_EQ(device->URLRequestForPath("/library/sections"), std::nullopt);
  EXPECT_EQ(device->dataForPath("/"), std::nullopt);

  // A path is joined to the base with exactly one slash, whether or not it begins with one, and a
  // complete URL comes back unchanged.
  EXPECT_EQ(device->URLForPath("/sync/a/b"), "http://127.0.0.1:32400/sync/a/b");
  EXPECT_EQ(device->URLForPath("photo/1"), "http://127.0.0.1:32400/photo/1");
  EXPECT_EQ(device->URLForPath("http://10.0.0.2:32400/x"), "http://10.0.0.2:32400/x");
}

TEST(JXDeviceServerTest, EveryConnectionIsANewDictionary) {
  Ref<JXDeviceServer> device = JXDeviceServer::currentServer();
  auto first = device->currentConnection();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["Host"].toString(), "127.0.0.1");
  EXPECT_TRUE((*first)["Port"].isInteger());
  EXPECT_EQ((*first)["Port"].toInt(), 32400);
  (*first)["Host"] = platform::Value(std::string("changed"));
  // The change above was made to the caller's copy, so a newly fetched connection must still hold
  // the original host.
  EXPECT_EQ((*device->currentConnection())["Host"].toString(), "127.0.0.1");
}

TEST(JXDeviceServerTest, ARecordWithTheDeviceIdentifierIsEqual) {
  Ref<JXDeviceServer> device = JXDeviceServer::currentServer();
  // A record of another class counts as equal once its identifier matches; the class plays no
  // part.
  auto same = makeRef<zelk::test::TestServer>(UIDevice::currentDevice()->identifier());
  auto other = makeRef<zelk::test::TestServer>(std::string("someone-else"));
  EXPECT_TRUE(device->isEqual(same.get()));
  EXPECT_FALSE(device->isEqual(other.get()));
}

TEST(JXDeviceServerTest, ThePortIsTheOneTheHTTPServerListensOn) {
  Ref<JXDeviceServer> device = JXDeviceServer::currentServer();
  const auto saved = JXCNetworkEndpoints::current();
  struct Case {
    const char* name;
    int listening;          // the shell's answer; -1: no source
    std::uint16_t configured;  // the device-server port setting
    int port;
  };
  // A port reported by the source wins, as 40123 does over 32400. With 0 or no source the
  // configured 32411 is used, and when that is 0 too, kPort is the last resort.
  const Case cases[] = {
      {"a running server", 40123, 32400, 40123},
      {"a server that does not run", 0, 32411, 32411},
      {"no server yet", -1, 32411, 32411},
      {"a free port configured, none running", 0, 0, JXDeviceServer::kPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) { v.deviceServerPort = c.configured; });
    if (c.listening < 0)
      JXDeviceServer::setPortSource(nullptr);
    else
      JXDeviceServer::setPortSource([&] { return c.listening; });
    EXPECT_EQ(device->port(), c.port);
    EXPECT_EQ(device->urlString(), "http://127.0.0.1:" + std::to_string(c.port));
    EXPECT_EQ((*device->currentConnection())["Port"].toInt(), c.port);
    EXPECT_EQ(device->URLForPath("/photo/1"), "http://127.0.0.1:" + std::to_string(c.port) + "/photo/1");
  }
  // The last source installed refers to locals of this test, so it must not stay behind after the
  // return.
  JXDeviceServer::setPortSource(nullptr);
  JXCNetworkEndpoints::set(saved);
}
