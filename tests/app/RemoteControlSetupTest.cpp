// The shell's part of remote control: the discovery responders with their
// switches and the lifecycle, and the remote-control routes on the device
// server.
#include <gtest/gtest.h>

#include <string>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCConnectivity.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "platform/UserDefaults.h"
#include "remote/JXCControllerManager.h"
#include "remote/JXCHTTPServer.h"
#include "remote/JXCServiceAdvertizer.h"
#include "tests/remote/RemoteTestSupport.h"

using platform::Date;
using platform::UserDefaults;

namespace {

// The fixture only creates the delegate; each test calls the setup methods it needs, in the order
// it needs them.
class RemoteControlSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoints are shared by the whole process, so they are kept here and put back in
    // TearDown.
    saved_ = JXCNetworkEndpoints::current();
    JXCNetworkEndpoints::update([](auto& v) {
      // Port 0 lets the system pick a free port, so the tests read the real ones from
      // listeningPort() and localPort().
      v.deviceServerPort = 0;
      v.serverAdvertiserPort = 0;
      v.playerAdvertiserPort = 0;
      v.advertiserBindAddress = "0.0.0.0";  // confined: 127.0.0.1
    });
    // Both switches are off before the delegate exists, so the responders start inactive and the
    // remote-control routes start out refusing.
    UserDefaults::standard().setBool(JXAllowRemotePlayKey, false);
    UserDefaults::standard().setBool(JXCMobileServerEnabledKey, false);
    delegate_ = makeRef<ZelkMobileAppDelegate>();
  }
  // Responders and server stop before the endpoints are put back. The server is null if a test
  // never set it up, and the keys are removed rather than set to false, so no stored value is left
  // behind.
  void TearDown() override {
    delegate_->stopServiceAdvertizers();
    if (auto server = delegate_->httpServer()) server->stop();
    UserDefaults::standard().removeObject(JXAllowRemotePlayKey);
    UserDefaults::standard().removeObject(JXCMobileServerEnabledKey);
    JXCNetworkEndpoints::set(saved_);
  }
  // The part both answers begin with; each responder's own headers follow. That is why the
  // expected player answer holds Name and Resource-Identifier twice.
  std::string answerPrefix(const std::string& contentType) const {
    auto device = UIDevice::currentDevice();
    return "HTTP/1.0 200 OK\r\nContent-Type: " + contentType + "\r\nResource-Identifier: " + device->identifier() +
           "\r\nName: " + device->name() + "\r\n";
  }
  JXCNetworkEndpointValues saved_;
  Ref<ZelkMobileAppDelegate> delegate_;
};

}  // namespace

TEST_F(RemoteControlSetupTest, RespondersFollowTheirSwitchesAndTheLifecycle) {
  EXPECT_EQ(JXCNetworkEndpoints::current().advertiserBindAddress, "127.0.0.1");
  // The answers announce the device server's port, so the server is set up before the responders.
  delegate_->setupHTTPServer();
  delegate_->setupServiceAdvertizers();
  auto player = delegate_->playerAdvertizer(), server = delegate_->serverAdvertizer();
  ASSERT_TRUE(player && server);
  EXPECT_FALSE(player->active());
  EXPECT_FALSE(server->active());
  EXPECT_EQ(player->bindAddress(), "127.0.0.1");
  EXPECT_EQ(player->multicastGroup(), "127.0.0.1");

  // The switch acts at once, with no call to startServiceAdvertizers(), and leaves the other
  // responder alone.
  delegate_->setAllowRemotePlay(true);
  EXPECT_TRUE(player->active());
  EXPECT_FALSE(server->active());
  EXPECT_TRUE(delegate_->allowRemotePlay());

  const std::string port = std::to_string(delegate_->httpServer()->listeningPort());
  const auto device = UIDevice::currentDevice();
  const std::string version = UIApplication::sharedApplication().version().value_or("");
  EXPECT_FALSE(version.empty()) << "the answers carry the build's version";
  zelk::test::Searcher searcher;
  auto answer = searcher.ask(player->localPort(), "M-SEARCH * HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(answer);
  // The time can't be known beforehand, so it is read from the player's headers and put into the
  // expected text; its value is checked separately, to within 60 seconds of now.
  std::string updatedAt;
  for (const auto& [key, value] : player->headers())
    if (key == "Updated-At") updatedAt = value;
  EXPECT_EQ(*answer, answerPrefix("zelk/media-player") + "Port: " + port + "\r\nName: " + device->name() +
                         "\r\nVersion: " + version +
                         "\r\nProduct: Zelk/iOS\r\nProtocol: zelk\r\nProtocol-Version: 1\r\n"
                         "Protocol-Capabilities: playback,timeline,playqueues\r\nDevice-Class: mobile\r\n"
                         "Resource-Identifier: " +
                         device->identifier() + "\r\nUpdated-At: " + updatedAt + "\r\n\r\n");
  EXPECT_NEAR(std::stod(updatedAt), Date::now().timeIntervalSince1970(), 60);

  delegate_->setMobileServerEnabled(true);
  ASSERT_TRUE(server->active());
  auto serverAnswer = searcher.ask(server->localPort(), "M-SEARCH * HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(serverAnswer);
  // Uses the player's Updated-At, so both responders have to announce the same time.
  EXPECT_EQ(*serverAnswer, answerPrefix("zelk/media-server") + "Port: " + port + "\r\nUpdated-At: " + updatedAt +
                               "\r\nVersion: " + version + "\r\nServer-Class: secondary\r\nResource-Identifier: " +
                               device->identifier() + "\r\n\r\n");

  // Stopping leaves the switches as they are. The server's is turned off while both are stopped,
  // so the restart has to read them again: only the player, still switched on, comes back.
  delegate_->stopServiceAdvertizers();  // entering the background
  EXPECT_FALSE(player->active());
  EXPECT_FALSE(server->active());
  delegate_->setMobileServerEnabled(false);
  delegate_->startServiceAdvertizers();  // back in the foreground
  EXPECT_TRUE(player->active());
  EXPECT_FALSE(server->active());
  delegate_->setAllowRemotePlay(false);
  EXPECT_FALSE(player->active());
}

TEST_F(RemoteControlSetupTest, TheDeviceServerCarriesTheRemoteControlRoutes) {
  delegate_->setupHTTPServer();
  const std::string base = "http://127.0.0.1:" + std::to_string(delegate_->httpServer()->listeningPort());
  // Remote play is still off, so the route exists but answers with an error.
  auto refused = zelk::test::fetchPumping(base + "/player/playback/play?type=music");
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(refused.body.find("code=\"3000\""), std::string::npos);
  EXPECT_EQ(zelk::test::fetchPumping(base + "/:/timeline", "POST", {}, "<MediaContainer/>").status, 500);

  // The same request now succeeds on the running server, so the switch needs no new setup.
  delegate_->setAllowRemotePlay(true);
  EXPECT_EQ(zelk::test::fetchPumping(base + "/player/playback/play?type=music").status, 200);
  // Polling with a client identifier is enough to make the controller known: "C" is looked up in
  // the manager below.
  auto poll = zelk::test::fetchPumping(base + "/player/timeline/poll", "GET", {{"X-Zelk-Client-Identifier", "C"}});
  EXPECT_EQ(poll.status, 200);
  EXPECT_NE(poll.body.find("<Timeline"), std::string::npos);
  EXPECT_TRUE(delegate_->controllerManager()->controllerWithIdentifier("C"));
}
