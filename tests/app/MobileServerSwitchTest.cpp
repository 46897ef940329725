// The mobile server switch on the running device server: off stops the
// server responder and closes every share route (403) while the sharing
// switches stay stored; on opens them again.
#include <gtest/gtest.h>

#include <string>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/KeyValue.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "remote/JXCHTTPServer.h"
#include "remote/JXCServiceAdvertizer.h"
#include "servers/JXAccountManager.h"
#include "tests/remote/RemoteTestSupport.h"

using namespace platform;

namespace {

// Runs the app delegate's HTTP server on the loopback address and fetches its routes while the
// mobile server switch is turned off and on again. SetUp replaces the network endpoints and writes
// the defaults before it makes the delegate, then starts the server and the advertisers. The
// server's address is only known after that. TearDown stops both, removes the defaults listed here
// and puts the endpoints back, because defaults and endpoints are shared by the whole process.
constexpr const char* kKeys[] = {"JXCMobileServerEnabled", "JXCShareSyncedContent", "JXCShareAssets",
                                 "JXCMyZelkAuthToken", "JXAllowRemotePlay"};

class MobileServerSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = JXCNetworkEndpoints::current();
    // Port 0 lets the system pick a free port, so the test does not collide with anything already
    // listening. The real port is read back for base_ once the server is up.
    JXCNetworkEndpoints::update([](auto& v) {
      v.deviceServerPort = 0;
      v.serverAdvertiserPort = 0;
      v.playerAdvertiserPort = 0;
    });
    auto& defaults = UserDefaults::standard();
    defaults.setBool(JXAllowRemotePlayKey, false);
    defaults.setBool(JXCMobileServerEnabledKey, true);
    defaults.setBool("JXCShareSyncedContent", true);
    defaults.setBool("JXCShareAssets", true);
    defaults.setString(JXCMyZelkAuthToken, "switch-token");
    // Made after the defaults are written, so the switches and the token are in place whenever the
    // delegate or its servers read them.
    delegate_ = makeRef<ZelkMobileAppDelegate>();
    delegate_->setupHTTPServer();
    delegate_->setupServiceAdvertizers();
    base_ = "http://127.0.0.1:" + std::to_string(delegate_->httpServer()->listeningPort());
  }
  void TearDown() override {
    delegate_->stopServiceAdvertizers();
    if (auto server = delegate_->httpServer()) server->stop();
    // A default that SetUp starts to write also needs its key in kKeys, or it stays behind for
    // later tests.
    for (auto key : kKeys) UserDefaults::standard().removeObject(key);
    JXCNetworkEndpoints::set(saved_);
  }
  JXCNetworkEndpointValues saved_;
  Ref<ZelkMobileAppDelegate> delegate_;
  std::string base_;
};

}  // namespace

TEST_F(MobileServerSwitchTest, OffClosesTheShareRoutesAndStopsTheResponder) {
  const std::vector<std::string> routes = {"/library",
                                           "/library/sections",
                                           "/system/library/sections",
                                           "/library/photos",
                                           "/library/photos/all",
                                           "/library/metadata/ABC.JPG",
                                           "/library/assets/thumb/ABC.JPG",
                                           "/library/assets/media/ABC.JPG",
                                           "/sync/device/item/file.mp4"};
  auto server = delegate_->serverAdvertizer();
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(server->active());
  // Only 403 is ruled out here. The photo and the synced file need not exist, so another error
  // status is fine while the routes are open.
  for (auto& route : routes) EXPECT_NE(zelk::test::fetchPumping(base_ + route).status, 403) << route;

  // As the settings cell writes it: by key path on the delegate.
  ASSERT_EQ(delegate_->setValueForKeyPath("mobileServerEnabled", Value(false)), KVStatus::ok);
  // The advertizer was fetched before the switch was turned, so this shows the same object being
  // stopped and later started again.
  EXPECT_FALSE(server->active());
  for (auto& route : routes) {
    auto reply = zelk::test::fetchPumping(base_ + route);
    EXPECT_EQ(reply.status, 403) << route;
    EXPECT_TRUE(reply.body.empty()) << route;
  }
  // The device itself still answers; the sharing switches stay stored.
  EXPECT_EQ(zelk::test::fetchPumping(base_ + "/").status, 200);
  EXPECT_TRUE(UserDefaults::standard().boolForKey("JXCShareSyncedContent"));
  EXPECT_TRUE(UserDefaults::standard().boolForKey("JXCShareAssets"));

  ASSERT_EQ(delegate_->setValueForKeyPath("mobileServerEnabled", Value(true)), KVStatus::ok);
  EXPECT_TRUE(server->active());
  // More than the absence of 403 is asked for this time: the sections have to come back with a
  // real listing.
  auto sections = zelk::test::fetchPumping(base_ + "/library/sections");
  EXPECT_EQ(sections.status, 200);
  EXPECT_NE(sections.body.find("<MediaContainer"), std::string::npos) << sections.body;
}
