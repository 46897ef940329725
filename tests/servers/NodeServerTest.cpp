// The online lookup node against a fake node on 127.0.0.1.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "core/JXCError.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXNodeServerConfig.h"
#include "tests/servers/AccountTestSupport.h"

using zelk::test::offMain;

namespace {

// Runs the shared node record against a fake on a local port. The record and the account manager
// outlive a test, so the account data is cleared afterwards; one test stores a token.
class NodeServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(node_.started()); }
  void TearDown() override { JXAccountManager::sharedManager()->clearAllAccountData(); }
  static Ref<JXNodeServerConfig> node() { return JXNodeServerConfig::sharedInstance(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(node_.port()); }

  zelk::test::FakeLookupNode node_;
};

TEST_F(NodeServerTest, AnswersAsAServerThatIsAlwaysThere) {
  auto n = node();
  // Repeated calls give the same object, so a container and a request made separately talk to the
  // same node.
  EXPECT_EQ(n, JXNodeServerConfig::sharedInstance());
  EXPECT_EQ(n->identifier(), "com.zelkapp.node");
  EXPECT_EQ(n->friendlyName(), "Zelk Node");
  EXPECT_TRUE(n->reachable());
  EXPECT_TRUE(n->roaming());
  EXPECT_FALSE(n->owned());
  EXPECT_FALSE(n->supportsAudioTranscoding());
  EXPECT_FALSE(n->supportsVideoTranscoding());
  EXPECT_FALSE(n->supportsDeletion());
  EXPECT_TRUE(n->supportsSharing());
  EXPECT_FALSE(n->supportsMultiUser());
  EXPECT_EQ(n->supportsSync(), JXCSyncSupportResult::serverCannotSync);
  EXPECT_TRUE(n->shouldAlwaysStream(nullptr));
  EXPECT_TRUE(n->isEqual(n.get()));

  // The node's address follows the fake, including the port it was given at run time.
  EXPECT_EQ(n->urlString(), base());
  auto connection = n->currentConnection();
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->size(), 3u);
  EXPECT_EQ(connection->at("Host").toString(), "127.0.0.1");
  EXPECT_EQ(connection->at("Port").toInt(), node_.port());
  EXPECT_EQ(connection->at("Scheme").toString(), "http");
}

TEST_F(NodeServerTest, RequestsGoOutBare) {
  // Even with an account signed in, the node gets no token and no fields.
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "tok-1");
  auto n = node();
  EXPECT_TRUE(n->URLParameters().empty());
  // The query has to come through as written, neither encoded again nor extended. The next line
  // expects the same when fields are to be added and there are none.
  EXPECT_EQ(n->URLForPath("/system/search?query=abc"), base() + "/system/search?query=abc");
  EXPECT_EQ(n->URLByAddingFieldsToURL(base() + "/x?y=1", nullptr), base() + "/x?y=1");
  auto request = n->URLRequestForPath("/system/search?query=abc");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->httpMethod(), "GET");
  EXPECT_EQ(request->timeoutInterval(), 30.0);
  EXPECT_EQ(request->cachePolicy(), platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData);
  EXPECT_TRUE(request->allHTTPHeaderFields().empty());

  node_.set("GET", "/system/search", {200, "<MediaContainer size=\"0\"/>"});
  // The load blocks until the fake has answered, so it runs off the main thread and hands its
  // result back through offMain.
  auto body = offMain([] { return JXNodeServerConfig::sharedInstance()->dataForPath("/system/search?query=abc"); });
  ASSERT_TRUE(body);
  auto seen = node_.last("/system/search");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->target, "/system/search?query=abc");
  // rfind with start position 0 matches only at the beginning of the name, so a result of 0 means
  // the header starts with this prefix.
  for (const auto& [name, value] : seen->headers) EXPECT_NE(name.rfind("X-Zelk-", 0), 0u) << name;
  EXPECT_FALSE(seen->has_param("auth_token"));
}

TEST_F(NodeServerTest, ErrorStatusGivesAnHTTPError) {
  struct Case {
    int status;
    bool ok;
  };
  // 399 and 400 sit on either side of the limit: a status below 400 gives the body, and from 400
  // on there is no body and the status becomes the error's code.
  for (const Case& c : std::vector<Case>{{200, true}, {399, true}, {400, false}, {404, false}, {500, false}}) {
    node_.set("POST", "/system/services/url/lookup", {c.status, "answer"});
    // A new error for each status, so a code left by an earlier round cannot satisfy the check.
    platform::Error error;
    auto body = offMain([&] {
      return JXNodeServerConfig::sharedInstance()->dataForPath("/system/services/url/lookup?url=x", "POST", &error);
    });
    EXPECT_EQ(body.has_value(), c.ok) << c.status;
    if (!c.ok) {
      EXPECT_EQ(error.domain(), JXCHTTPErrorDomain);
      EXPECT_EQ(error.code(), c.status);
    }
  }
  EXPECT_EQ(node_.last("/system/services/url/lookup")->method, "POST");
}

TEST_F(NodeServerTest, ContainersLoadFromTheNode) {
  // The fake is set for the path alone, while the container asks with a query. Loading goes
  // through the node as through another server, and the single Directory element becomes one
  // child.
  node_.set("GET", "/system/search",
            {200, R"(<MediaContainer size="1"><Directory key="/x" title="Found"/></MediaContainer>)"});
  auto container = makeRef<JXCContainer>(node(), std::string("/system/search?query=found"));
  offMain([&] { container->load(); });
  EXPECT_TRUE(container->loaded());
  EXPECT_EQ(container->childCount(), 1u);
}

}  // namespace
