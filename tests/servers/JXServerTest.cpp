/*
 * Checks what a JXServer answers when a subclass gives nothing beyond an identifier, and how
 * servers compare with one another. The first test puts the base's questions to such a server and
 * expects a refusal, an absent value or an empty one, apart from streaming, which is answered with
 * yes. The second test pairs servers with the same, different and absent identifiers, and servers
 * of different classes.
 */
#include "servers/JXServer.h"

#include <gtest/gtest.h>

#include "model/JXCBaseObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::TestServer;

namespace {
// A server that only names itself: every other answer is the base's.
class NamedServer : public JXServer {
 public:
  explicit NamedServer(std::optional<std::string> id) : id_(std::move(id)) {}
  std::optional<std::string> identifier() const override { return id_; }
  std::optional<std::string> urlString() const override { return std::nullopt; }
  std::optional<std::string> friendlyName() const override { return std::nullopt; }
  std::optional<platform::Dictionary> currentConnection() const override { return std::nullopt; }

 private:
  std::optional<std::string> id_;
};
}  // namespace

TEST(JXServerTest, BaseAnswersCannot) {
  auto server = makeRef<NamedServer>(std::string("dev"));
  EXPECT_EQ(server->supportsSync(), JXCSyncSupportResult::serverCannotSync);
  EXPECT_TRUE(server->shouldAlwaysStream(makeRef<JXCBaseObject>()));
  EXPECT_TRUE(server->shouldAlwaysStream(nullptr));
  for (bool answer : {server->reachable(), server->roaming(), server->owned(), server->supportsDeletion(),
                      server->supportsSharing(), server->supportsVideoTranscoding(),
                      server->supportsAudioTranscoding(), server->supportsMultiUser()})
    EXPECT_FALSE(answer);
  EXPECT_EQ(server->URLForPath("/library"), std::nullopt);
  EXPECT_EQ(server->URLByAddingFieldsToURL(std::string("http://x/"), nullptr), std::nullopt);
  EXPECT_EQ(server->URLRequestForURL(std::string("http://x/")), std::nullopt);
  EXPECT_EQ(server->URLRequestForURL(std::string("http://x/"), "POST"), std::nullopt);
  EXPECT_EQ(server->URLRequestForURL(std::string("http://x/"), "POST", nullptr), std::nullopt);
  EXPECT_EQ(server->URLRequestForPath("/"), std::nullopt);
  EXPECT_TRUE(server->URLParameters().empty());
  // The error starts with a domain and code of its own, so a base that wrote an error of its own,
  // or cleared this one, would show up below.
  platform::Error untouched("Mine", 42);
  EXPECT_EQ(server->dataForPath("/", &untouched), std::nullopt);
  EXPECT_EQ(server->dataForPath("/", "DELETE", &untouched), std::nullopt);
  EXPECT_TRUE(untouched.is("Mine", 42)) << "the error is left as it was";
  // These two calls have no result to compare; the test needs them to return normally on the base.
  server->updateReachability();
  server->resetReachability();
}

TEST(JXServerTest, EqualIdentifiersAreEqualServers) {
  auto a = makeRef<NamedServer>(std::string("same"));
  auto b = makeRef<NamedServer>(std::string("same"));
  auto c = makeRef<NamedServer>(std::string("other"));
  auto none1 = makeRef<NamedServer>(std::nullopt);
  auto none2 = makeRef<NamedServer>(std::nullopt);
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_FALSE(a->isEqual(c.get()));
  // Two absent identifiers do not match, although comparing the two empty optionals with == would
  // give true. The next line shows that an object still equals itself without an identifier.
  EXPECT_FALSE(none1->isEqual(none2.get()));
  EXPECT_TRUE(none1->isEqual(none1.get()));
  // The class does not count, the identifier does; an object that is no server, as below, is
  // unequal.
  EXPECT_TRUE(a->isEqual(makeRef<TestServer>(std::string("same")).get()));
  EXPECT_FALSE(a->isEqual(makeRef<JXCBaseObject>().get()));
}
