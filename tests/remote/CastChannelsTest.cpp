// The cast channels: the media channel's duration hooks, the custom
// channel's messages (against the fake receiver), and the server and user
// objects of the load's custom data.
#include <future>

#include <gtest/gtest.h>

#include "content/JXDeviceServer.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/UserDefaults.h"
#include "platform/cast/CastDeviceManager.h"
#include "platform/cast/CertificatePinStore.h"
#include "remote/JXCZelkCastChannel.h"
#include "remote/JXCZelkMediaControlChannel.h"
#include "servers/JXAccountManager.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/ZelkConnection.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/FakeCastReceiver.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;
using zelk::test::runUntil;

// Runs f on a thread of its own and hands back its result, or rethrows its exception, through
// get(). The caller is blocked meanwhile, so f must not wait for anything that only the calling
// thread can do.
template <class F>
auto offMain(F f) {
  return std::async(std::launch::async, std::move(f)).get();
}

TEST(ZelkMediaControlChannel, KeepsTheDurationFromLoadsAndEndedStatuses) {
  // The start value 7 tells "left alone" from "set to 0". An outgoing LOAD sets the duration even
  // when it carries none, giving 0, while other outgoing text leaves it. An incoming status counts
  // only with an idleReason other than CANCELLED and a duration that is neither 0 nor null. The
  // reason need not be a string: idleReason 3 with duration 9 gives 9.
  struct Case {
    const char* name;
    bool outgoing;
    std::string text;
    double expected;  // starting from 7
  } cases[] = {
      {"LOAD with a duration", true, R"({"type":"LOAD","media":{"duration":5400.5}})", 5400.5},
      {"LOAD without one", true, R"({"type":"LOAD","media":{"contentId":"x"}})", 0},
      {"other outgoing", true, R"({"type":"SEEK","media":{"duration":3}})", 7},
      {"not JSON", true, "LOAD", 7},
      {"type not a string", false, R"({"type":1,"status":[{"idleReason":"FINISHED","media":{"duration":3}}]})", 7},
      {"FINISHED 300", false, R"({"type":"MEDIA_STATUS","status":[{"idleReason":"FINISHED","media":{"duration":300}}]})", 300},
      {"CANCELLED", false, R"({"type":"MEDIA_STATUS","status":[{"idleReason":"CANCELLED","media":{"duration":300}}]})", 7},
      {"no idle reason", false, R"({"type":"MEDIA_STATUS","status":[{"playerState":"PLAYING","media":{"duration":300}}]})", 7},
      {"duration 0", false, R"({"type":"MEDIA_STATUS","status":[{"idleReason":"ERROR","media":{"duration":0}}]})", 7},
      {"duration null", false, R"({"type":"MEDIA_STATUS","status":[{"idleReason":"ERROR","media":{"duration":null}}]})", 7},
      {"idle reason not a string", false, R"({"type":"MEDIA_STATUS","status":[{"idleReason":3,"media":{"duration":9}}]})", 9},
      {"empty status list", false, R"({"type":"MEDIA_STATUS","status":[]})", 7},
  };
  for (const auto& c : cases) {
    // A new channel for each row, so that no duration carries over from the row before.
    auto channel = makeRef<JXCZelkMediaControlChannel>();
    channel->setDuration(7);
    if (c.outgoing) {
      // The send fails, yet the LOAD rows still expect a new duration, so the hook must read the
      // text whether or not it could be sent.
      EXPECT_FALSE(channel->sendTextMessage(c.text)) << "not connected: nothing goes out";
    } else {
      channel->didReceiveTextMessage(c.text);
    }
    EXPECT_DOUBLE_EQ(channel->duration(), c.expected) << c.name;
  }
}

// Gives each test a loopback server that answers the token request, so the accessToken in a server
// object can be traced to a known reply.
class ServerObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The account manager is shared by the whole process. It is cleared before and after each test
    // because TheUserObject begins by expecting an empty user object.
    JXAccountManager::sharedManager()->clearAllAccountData();
    // The handler reads tokenReply_ at each request instead of copying it here, so a test can
    // change the reply between two lookups without registering the path again.
    server_.http().Get("/security/token", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(tokenReply_, "text/xml");
    });
    ASSERT_TRUE(server_.start());
  }
  void TearDown() override {
    server_.stop();
    JXAccountManager::sharedManager()->clearAllAccountData();
  }
  zelk::test::LoopbackHTTPServer server_;
  std::string tokenReply_ = R"(<MediaContainer size="0" token="transient-1"/>)";
};

TEST_F(ServerObjectTest, AMediaServer) {
  auto record = zelk::test::mediaServer("127.0.0.1", server_.port(), true, std::string("1.2.3"));
  // Only the audio flag is turned off. The expected object has transcoderAudio false next to
  // transcoderVideo true, so mixing up the two would show.
  record->setSupportsAudioTranscoding(false);
  // Building the object includes a request to server_ for the token, which is done away with the
  // test's own thread.
  json info = offMain([&] { return JXCZelkCastChannel::infoDictionaryWithServer(record); });
  // The whole object is compared, so an unexpected extra key fails just as a missing one does. The
  // port must be a number here, not text.
  EXPECT_EQ(info, (json{{"accessToken", "transient-1"}, {"address", "127.0.0.1"},
                        {"machineIdentifier", "srv-127.0.0.1"}, {"port", server_.port()},
                        {"protocol", "http"}, {"transcoderAudio", false}, {"transcoderVideo", true},
                        {"version", "1.2.3"}}));

  // Without a token the rest still goes.
  tokenReply_ = R"(<MediaContainer size="0"/>)";
  // The same record is asked again. That accessToken is now absent also shows that transient-1
  // from the first lookup was not kept and reused.
  info = offMain([&] { return JXCZelkCastChannel::infoDictionaryWithServer(record); });
  EXPECT_FALSE(info.contains("accessToken"));
  EXPECT_EQ(info["version"], "1.2.3");
}

// A server that is not a record: its connection alone gives port and
// protocol, and nobody asks it for a token (the connections below name
// well-known ports of this machine, where a running program may answer).
class ConnectionOnlyServer : public zelk::test::TestServer {
 public:
  explicit ConnectionOnlyServer(platform::Dictionary connection)
      : TestServer(std::string("conn")), connection_(std::move(connection)) {}
  // Returns the connection given to the constructor, which makes it the one source of port and
  // protocol for the server object.
  std::optional<platform::Dictionary> currentConnection() const override { return connection_; }

 private:
  platform::Dictionary connection_;
};

// Neither connection is given a scheme, so the protocol has to follow from the port: 443 gives
// https, and an empty port becomes 32400 with http.
TEST_F(ServerObjectTest, PortsAndSchemes) {
  auto secure = makeRef<ConnectionOnlyServer>(
      ZelkConnection::connectionWithHost("127.0.0.1", "443", JXCConnectionType::discovered, std::nullopt));
  auto noPort = makeRef<ConnectionOnlyServer>(
      ZelkConnection::connectionWithHost("127.0.0.1", "", JXCConnectionType::discovered, std::nullopt));
  struct Case {
    Ref<JXCServer> record;
    unsigned port;
    const char* protocol;
  } cases[] = {{secure, 443, "https"}, {noPort, 32400, "http"}};
  for (const auto& c : cases) {
    json info = offMain([&] { return JXCZelkCastChannel::infoDictionaryWithServer(c.record); });
    EXPECT_EQ(info["port"], c.port);
    EXPECT_EQ(info["protocol"], c.protocol);
  }
}

TEST_F(ServerObjectTest, TheLookupNodeAndThisDevice) {
  // The lookup node is described under the fixed identifier "node". Keys it has no value for are
  // left out, not sent as null or empty.
  json node = offMain([] {
    return JXCZelkCastChannel::infoDictionaryWithServer(JXNodeServerConfig::sharedInstance());
  });
  EXPECT_EQ(node["machineIdentifier"], "node");
  EXPECT_FALSE(node.contains("accessToken"));
  EXPECT_FALSE(node.contains("version"));
  EXPECT_EQ(node["transcoderAudio"], false);

  // Test programs are confined to loopback, where the loopback interface
  // stands in for Wi-Fi.
  ASSERT_TRUE(JXCNetworkEndpoints::isConfinedToLoopback());
  // The address depends on the network interfaces of the machine, so this expectation holds only
  // under the confinement asserted just above.
  json own = offMain([] { return JXCZelkCastChannel::infoDictionaryWithServer(JXDeviceServer::currentServer()); });
  EXPECT_EQ(own["address"], "127.0.0.1");
}

TEST_F(ServerObjectTest, TheUserObject) {
  EXPECT_EQ(JXCZelkCastChannel::userInfoDictionary(), json::object());
  platform::UserDefaults::standard().setString(JXCMyZelkUsername, "anna");
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "account-token");
  // Both a name and an account token are stored, but only the name may appear. Comparing the whole
  // object makes the test fail if the token is ever sent along.
  EXPECT_EQ(JXCZelkCastChannel::userInfoDictionary(), (json{{"username", "anna"}}));
}

TEST_F(ServerObjectTest, ShowDetailsMessage) {
  auto record = zelk::test::mediaServer("127.0.0.1", server_.port());
  auto movie = zelk::test::mediaObject(R"(<Video key="/library/metadata/5" title="Heat" type="movie"/>)", record);
  ASSERT_TRUE(movie);
  // The message embeds the server object under media.customData, so building it makes the same
  // token request as the tests above.
  json message = offMain([&] { return JXCZelkCastChannel::showDetailsMessage(movie); });
  EXPECT_EQ(message["type"], "SHOWDETAILS");
  EXPECT_EQ(message["requestId"], 0);
  EXPECT_EQ(message["title"], "Heat");
  EXPECT_EQ(message["media"]["contentId"], "/library/metadata/5");
  EXPECT_EQ(message["media"]["customData"]["server"]["accessToken"], "transient-1");
  // No user is stored in this test, and the user entry is still present as an empty object.
  EXPECT_EQ(message["content_info"], (json{{"user", json::object()}}));
  auto untitled = zelk::test::mediaObject(R"(<Video key="/library/metadata/6"/>)", record);
  // An item without a title gives a null JSON value in place of a message, so callers have to
  // check for null before sending.
  EXPECT_TRUE(JXCZelkCastChannel::showDetailsMessage(untitled).is_null());
}

TEST(ZelkCastChannel, SendsItsActionsToTheApplication) {
  zelk::test::FakeCastReceiver fake;
  zelk::test::FakeCastReceiver::Script script;
  // The fake is told which application it may launch, and the id must match the one given to
  // launchApplication below.
  script.launchableApps = {"APP1"};
  fake.setScript(script);
  auto manager = platform::cast::CastDeviceManager::create(
      {"chan-" + std::to_string(fake.port()), "R", "127.0.0.1", fake.port(), ""}, "Test");
  manager->setPinStore(platform::cast::CertificatePinStore::withFile(""));
  auto channel = makeRef<JXCZelkCastChannel>();
  // Before there is a connection an action reports false instead of being queued: the later count
  // of five messages has no room for this one.
  EXPECT_FALSE(channel->skipNext());
  // The channel is added first, then the device connected, then the application launched. The
  // channel counts as connected only once the application runs, hence the two separate waits.
  manager->addChannel(channel);
  manager->connect();
  ASSERT_TRUE(runUntil([&] { return manager->isConnected(); }));
  manager->launchApplication("APP1");
  ASSERT_TRUE(runUntil([&] { return channel->isConnected(); }));
  EXPECT_TRUE(channel->skipNext());
  EXPECT_TRUE(channel->skipPrevious());
  EXPECT_TRUE(channel->play());
  EXPECT_TRUE(channel->pause());
  EXPECT_TRUE(channel->stop());
  // Sending returns before the receiver has the message, so the test waits for all five before it
  // compares them.
  ASSERT_TRUE(runUntil([&] { return fake.receivedJSON("urn:x-cast:zelk").size() == 5; }));
  std::vector<std::string> types;
  // Takes the raw payloads and not the parsed JSON, so that the exact text and the order of
  // sending are both checked.
  for (const auto& m : fake.received())
    if (m.nameSpace == "urn:x-cast:zelk") types.push_back(m.payloadUtf8);
  EXPECT_EQ(types, (std::vector<std::string>{R"({"type":"NEXT"})", R"({"type":"PREVIOUS"})", R"({"type":"PLAY"})",
                                             R"({"type":"PAUSE"})", R"({"type":"STOP"})"}));
  manager->disconnect();
  // The condition is never true, so this just runs the loop for 0.05 seconds and lets work left
  // over from the disconnect finish while the manager and the fake still exist.
  runUntil([] { return false; }, 0.05);
}

}  // namespace
