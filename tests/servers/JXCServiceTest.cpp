/*
 * Exercises service classes, the records they make, the search datagram and a finder that is never
 * started. A service class is a shared object that answers for the ports, content type and HTTP
 * host of one kind of service and also builds records of that kind from discovery headers. Ports
 * and host depend on process-wide endpoint settings, so tests that read them go through a fixture
 * that installs known settings and puts the earlier ones back. The record tests then compare,
 * update and describe records in memory, with nothing sent on the network.
 */
#include "servers/JXCService.h"

#include <gtest/gtest.h>

#include "core/JXCNetworkEndpoints.h"
#include "platform/Clock.h"
#include "servers/JXCServiceFinder.h"

namespace {

class ServiceClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = JXCNetworkEndpoints::current();
    // The product's defaults, as if not confined (nothing is sent here).
    JXCNetworkEndpointValues defaults;
    defaults.discoveryAddress = "255.255.255.255";
    JXCNetworkEndpoints::set(defaults);
    confined_ = JXCNetworkEndpoints::isConfinedToLoopback();
  }
  void TearDown() override { JXCNetworkEndpoints::set(saved_); }

  JXCNetworkEndpointValues saved_;
  bool confined_ = false;
};

TEST_F(ServiceClassTest, HooksOfEachKind) {
  struct Case {
    const JXCServiceClass* cls;
    const char* name;
    std::optional<std::string> contentType;
    std::uint16_t advertizingPort;
    std::uint16_t listeningPort;
  };
  // The listening port is one above the advertizing port: 32414 gives 32415, and JXCZelkService
  // with 0 gives 1. Plain JXCService does not follow this and answers 0 for both.
  const std::vector<Case> cases = {
      {&JXCService::serviceClass(), "JXCService", std::nullopt, 0, 0},
      {&JXCZelkService::serviceClass(), "JXCZelkService", std::nullopt, 0, 1},
      {&JXCZelkServerService::serviceClass(), "JXCZelkServerService", "zelk/media-server", 32414,
       32415},
      {&JXCZelkPlayerService::serviceClass(), "JXCZelkPlayerService", "zelk/media-player", 32412,
       32413},
  };
  const std::string host = confined_ ? "127.0.0.1" : "255.255.255.255";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cls->name(), c.name);
    EXPECT_EQ(c.cls->contentType(), c.contentType);
    EXPECT_EQ(c.cls->advertizingPort(), c.advertizingPort);
    EXPECT_EQ(c.cls->listeningPort(), c.listeningPort);
    EXPECT_EQ(c.cls->HTTPHost(), host);
    EXPECT_FALSE(c.cls->isMulticastService());
    EXPECT_FALSE(c.cls->searchHeaders().has_value());
    EXPECT_TRUE(c.cls->isSubclassOfClass(JXCService::serviceClass()));
    // A class counts as a subclass of itself, so a caller need not test for equality separately.
    EXPECT_TRUE(c.cls->isSubclassOfClass(*c.cls));
  }
  // The relation runs upwards only: a derived class matches its base, but siblings do not match
  // each other and a base does not match its derived class.
  EXPECT_TRUE(JXCZelkServerService::serviceClass().isSubclassOfClass(JXCZelkService::serviceClass()));
  EXPECT_FALSE(JXCZelkServerService::serviceClass().isSubclassOfClass(JXCZelkPlayerService::serviceClass()));
  EXPECT_FALSE(JXCZelkService::serviceClass().isSubclassOfClass(JXCZelkServerService::serviceClass()));
}

TEST_F(ServiceClassTest, PortsFollowTheEndpointSettings) {
  // The class objects are shared and outlive a change of settings, so ports must follow the
  // current values: 40000 here has to give 40000 and 40001 rather than the defaults.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) {
    v.serverDiscoveryPort = 40000;
    v.playerDiscoveryPort = 40010;
  });
  EXPECT_EQ(JXCZelkServerService::serviceClass().advertizingPort(), 40000);
  EXPECT_EQ(JXCZelkServerService::serviceClass().listeningPort(), 40001);
  EXPECT_EQ(JXCZelkPlayerService::serviceClass().advertizingPort(), 40010);
  EXPECT_EQ(JXCZelkPlayerService::serviceClass().listeningPort(), 40011);
}

JXCServiceHeaders headers(const std::string& type) {
  // A record takes five of these six entries out for its own use. Product is the one left over,
  // which shows what headers() keeps.
  return {{"Content-Type", type}, {"Resource-Identifier", "abc"}, {"Name", "Den"},
          {"Port", "32400"},      {"Updated-At", "900"},          {"Product", "P"}};
}

TEST_F(ServiceClassTest, ServiceWithHostMakesRecordsOfItsOwnClass) {
  auto server = JXCZelkServerService::serviceClass().serviceWithHost("10.0.0.5", headers("zelk/media-server"));
  ASSERT_TRUE(server);
  EXPECT_NE(std::dynamic_pointer_cast<JXCZelkServerService>(server), nullptr);
  // Comparing addresses works because there is one class object for each kind; a copy of it would
  // fail here.
  EXPECT_EQ(&server->recordClass(), &JXCZelkServerService::serviceClass());
  EXPECT_EQ(server->host(), "10.0.0.5");
  // The Updated-At text "900" is read as a number and becomes Date(900).
  EXPECT_EQ(server->updatedAt(), platform::Date(900));
  EXPECT_EQ(server->headers(), (JXCServiceHeaders{{"Product", "P"}}));

  auto player = JXCZelkPlayerService::serviceClass().serviceWithHost("h", headers("zelk/media-player"));
  ASSERT_TRUE(player);
  EXPECT_NE(std::dynamic_pointer_cast<JXCZelkPlayerService>(player), nullptr);

  // A content type other than the class's own yields a null record, so callers must check the
  // result before using it.
  EXPECT_FALSE(JXCZelkPlayerService::serviceClass().serviceWithHost("h", headers("zelk/media-server")));
  EXPECT_FALSE(JXCService::serviceClass().serviceWithHost("h", headers("zelk/media-server")));
  // JXCZelkService parses but has no content type to accept.
  EXPECT_FALSE(JXCZelkService::serviceClass().serviceWithHost("h", headers("zelk/media-server")));
}

TEST(ServiceRecord, NewRecordIsSeenNow) {
  platform::ManualClock clock(platform::Date(1000000));
  // The manual clock has to be in place before the record is built, since the constructor reads
  // the time for lastSeenAt; updatedAt comes from the argument instead.
  platform::ScopedClock scoped(clock);
  JXCZelkServerService service("id", "n", "v", "h", 1, {}, platform::Date(5));
  EXPECT_EQ(service.lastSeenAt(), platform::Date(1000000));
  EXPECT_EQ(service.updatedAt(), platform::Date(5));
}

TEST(ServiceRecord, EqualityByClassIdentifierAndHost) {
  auto make = [](const JXCServiceClass& cls, const std::string& id, const std::string& host,
                 const std::string& name = "n") {
    return cls.makeService(id, name, "v", host, 1, {}, platform::Date(1));
  };
  const auto& server = JXCZelkServerService::serviceClass();
  const auto& player = JXCZelkPlayerService::serviceClass();
  const auto& zelk = JXCZelkService::serviceClass();
  auto a = make(server, "abc", "10.0.0.1");

  struct Case {
    const char* label;
    Ref<JXCService> other;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same id and host, other fields differ", make(server, "abc", "10.0.0.1", "other name"), true},
      {"other host", make(server, "abc", "10.0.0.2"), false},
      {"other identifier", make(server, "abd", "10.0.0.1"), false},
      {"identifier case", make(server, "ABC", "10.0.0.1"), false},
      {"sibling class", make(player, "abc", "10.0.0.1"), false},
      {"base class", make(zelk, "abc", "10.0.0.1"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a->isEqual(c.other.get()), c.equal) << c.label;
    // Equal records must share a hash. Unequal ones may collide by chance, so their hashes are not
    // compared.
    if (c.equal) {
      EXPECT_EQ(a->hash(), c.other->hash()) << c.label;
    }
  }
  // A record of a derived class counts as one of its base class.
  auto base = make(zelk, "abc", "10.0.0.1");
  // Equality is not symmetric across classes: the Zelk record equals the server record, while the
  // table above expects the reverse comparison to be false. Take care which side isEqual() is
  // called on.
  EXPECT_TRUE(base->isEqual(a.get()));
  EXPECT_FALSE(a->isEqual(nullptr));
  EXPECT_TRUE(a->isEqual(a.get()));
}

TEST(ServiceRecord, UpdateTakesEverythingButTheIdentifier) {
  JXCZelkServerService known("abc", "Den", "1", "10.0.0.1", 32400, {{"A", "1"}}, platform::Date(900));
  JXCZelkServerService fresh("other", "Loft", "2", "10.0.0.9", 32401, {{"B", "2"}}, platform::Date(901));
  // Both constructors stamp the current time, so without a distinct value here the test could not
  // tell whether lastSeenAt was copied.
  fresh.setLastSeenAt(platform::Date(12345));
  known.updateValuesFromService(fresh);
  EXPECT_EQ(known.identifier(), "abc");
  EXPECT_EQ(known.name(), "Loft");
  EXPECT_EQ(known.version(), "2");
  EXPECT_EQ(known.host(), "10.0.0.9");
  EXPECT_EQ(known.port(), 32401u);
  // The header map is replaced, not merged: the old entry A is gone.
  EXPECT_EQ(known.headers(), (JXCServiceHeaders{{"B", "2"}}));
  EXPECT_EQ(known.updatedAt(), platform::Date(901));
  EXPECT_EQ(known.lastSeenAt(), platform::Date(12345));
}

TEST(ServiceRecord, DescriptionListsTheFields) {
  JXCZelkPlayerService service("abc", "Den", "1.2", "10.0.0.1", 32400, {}, platform::Date(0));
  const std::string text = service.description();
  for (const char* part : {"JXCZelkPlayerService", "Den", "1.2", "abc", "10.0.0.1", "32400"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

// A kind of service with search headers of its own, to check their form.
class HeaderedServiceClass final : public JXCZelkServiceClass {
 public:
  std::string name() const override { return "HeaderedService"; }
  std::optional<platform::Dictionary> searchHeaders() const override {
    platform::Dictionary headers;
    headers.emplace("MX", platform::Value("3"));
    return headers;
  }
};

TEST(SearchDatagram, IsTheRequestLineHeadersAndAnEmptyLine) {
  const auto plain = JXCServiceFinder::searchDatagram(JXCZelkServerService::serviceClass());
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "M-SEARCH * HTTP/1.1\r\n\r\n");
  // The request line has 19 characters and the two line ends add 4, giving 23, so no terminating
  // zero byte is sent.
  EXPECT_EQ(plain.size(), 23u);
  HeaderedServiceClass headered;
  const auto withHeaders = JXCServiceFinder::searchDatagram(headered);
  EXPECT_EQ(std::string(withHeaders.begin(), withHeaders.end()),
            "M-SEARCH * HTTP/1.1\r\nMX: 3\r\n\r\n");
}

TEST(ServiceFinder, NewFinderIsIdle) {
  auto finder = makeRef<JXCServiceFinder>(JXCZelkServerService::serviceClass());
  EXPECT_FALSE(finder->running());
  EXPECT_FALSE(finder->paused());
  EXPECT_TRUE(finder->services().empty());
  // Port 0 means that the finder has no local port yet.
  EXPECT_EQ(finder->localPort(), 0);
  EXPECT_EQ(&finder->serviceClass(), &JXCZelkServerService::serviceClass());
  EXPECT_NE(JXCServiceFinder::ddLogLevel() & 4, 0) << "includes information messages";
  EXPECT_NE(JXCZelkPlayerService::ddLogLevel() & 4, 0);
  finder->stop();  // harmless when idle
  finder->pause();
  // The paused state is recorded even though the finder was never running.
  EXPECT_TRUE(finder->paused());
}

}  // namespace
