#include "content/JXDeviceServer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "tests/support/ModelTestSupport.h"

TEST(JXDeviceServerTest, OneRecordForTheWholeProcess) {
  std::vector<Ref<JXDeviceServer>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = JXDeviceServer::currentServer(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen.front());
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
  EXPECT_EQ((*device->currentConnection())["Host"].toString(), "127.0.0.1");
}

TEST(JXDeviceServerTest, ARecordWithTheDeviceIdentifierIsEqual) {
  Ref<JXDeviceServer> device = JXDeviceServer::currentServer();
  auto same = makeRef<zelk::test::TestServer>(UIDevice::currentDevice()->identifier());
  auto other = makeRef<zelk::test::TestServer>(std::string("someone-else"));
  EXPECT_TRUE(device->isEqual(same.get()));
  EXPECT_FALSE(device->isEqual(other.get()));
}
