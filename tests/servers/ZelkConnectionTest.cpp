/*
 * Checks how connection dictionaries are read, compared, masked for logs and turned into base
 * URLs, and how address text is parsed and judged local. A connection here is a plain keyed
 * dictionary, so the tests feed it missing keys, empty text and ports held as either text or
 * number. Larger groups of inputs sit in tables run by one loop, with the row's name or input
 * streamed into the failure message. The interface test reads the machine it runs on and needs a
 * loopback interface called "lo".
 */
#include "servers/ZelkConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "servers/JXNetUtils.h"
#include "servers/JXServerConfig.h"
#include "tests/support/ModelTestSupport.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Builds a connection from exactly the listed entries. A key left out is truly absent, which
// differs from the empty text used in some rows below.
Dictionary connection(std::initializer_list<std::pair<const std::string, Value>> entries) {
  Dictionary d;
  for (const auto& [k, v] : entries) d.emplace(k, v);
  return d;
}

}  // namespace

TEST(ZelkConnectionTest, AccessorsReadTheFixedKeys) {
  auto full = connection({{"Host", "10.0.0.5"},
                          {"Port", "32400"},
                          {"ServerType", 3},
                          {"AccessToken", "tok"},
                          {"Scheme", "https"}});
  EXPECT_EQ(ZelkConnection::connectionHost(full), "10.0.0.5");
  EXPECT_EQ(ZelkConnection::connectionPortString(full), "32400");
  EXPECT_EQ(ZelkConnection::connectionPort(full), 32400);
  // The type is stored as a plain number, and 3 must map to myZelk.
  EXPECT_EQ(ZelkConnection::connectionType(full), JXCConnectionType::myZelk);
  EXPECT_EQ(ZelkConnection::connectionAccessToken(full), "tok");
  EXPECT_EQ(ZelkConnection::connectionScheme(full), "https");

  // With no keys at all the accessors must still answer: nullopt for host, port text and token,
  // but usable defaults of 0, unknown and "http" for the rest.
  Dictionary empty;
  EXPECT_EQ(ZelkConnection::connectionHost(empty), std::nullopt);
  EXPECT_EQ(ZelkConnection::connectionPortString(empty), std::nullopt);
  EXPECT_EQ(ZelkConnection::connectionPort(empty), 0);
  EXPECT_EQ(ZelkConnection::connectionType(empty), JXCConnectionType::unknown);
  EXPECT_EQ(ZelkConnection::connectionAccessToken(empty), std::nullopt);
  EXPECT_EQ(ZelkConnection::connectionScheme(empty), "http");

  // The pseudo-servers put a number under "Port".
  auto numeric = connection({{"Host", "h"}, {"Port", 443}});
  EXPECT_EQ(ZelkConnection::connectionPortString(numeric), "443");
  EXPECT_EQ(ZelkConnection::connectionPort(numeric), 443);
  // Parsing stops at the first character that is not a digit, so a nonzero port does not prove
  // that the whole text was a number.
  EXPECT_EQ(ZelkConnection::connectionPort(connection({{"Port", "8080abc"}})), 8080);
}

TEST(ZelkConnectionTest, BaseURLText) {
  struct Case {
    Dictionary connection;
    std::string url;
    std::string scheme;  // connectionScheme, which ignores the port
  };
  // Without a "Scheme", port 443 alone makes the URL https; an explicit scheme wins over that, and
  // 4430 shows that the whole port is compared, not its start. A missing or empty port becomes
  // 32400. The host's letter case is kept.
  const std::vector<Case> cases = {
      {connection({{"Host", "10.0.0.5"}, {"Port", "443"}}), "https://10.0.0.5:443", "http"},
      {connection({{"Host", "10.0.0.5"}, {"Port", "443"}, {"Scheme", "http"}}), "http://10.0.0.5:443", "http"},
      {connection({{"Host", "10.0.0.5"}, {"Port", "4430"}}), "http://10.0.0.5:4430", "http"},
      {connection({{"Host", "10.0.0.5"}}), "http://10.0.0.5:32400", "http"},
      {connection({{"Host", "10.0.0.5"}, {"Port", ""}}), "http://10.0.0.5:32400", "http"},
      {connection({{"Host", "Media.Example.com"}, {"Port", 32400}, {"Scheme", "https"}}),
       "https://Media.Example.com:32400", "https"},
      // IPv6 addresses in brackets (once).
      {connection({{"Host", "::1"}, {"Port", "32400"}}), "http://[::1]:32400", "http"},
      {connection({{"Host", "[fe80::1]"}, {"Port", "8080"}}), "http://[fe80::1]:8080", "http"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JXNetUtils::urlStringForConnection(c.connection), c.url);
    // The two answers may differ: the first row has an https URL while the accessor still says
    // "http". Code that needs the scheme really used must take it from the URL.
    EXPECT_EQ(ZelkConnection::connectionScheme(c.connection), c.scheme) << c.url;
  }
  // The 32400 default belongs to the URL builder; the accessor reports an empty port as 0.
  EXPECT_EQ(ZelkConnection::connectionPort(connection({{"Host", "h"}, {"Port", ""}})), 0);
}

TEST(ZelkConnectionTest, EqualityIsHostPortAndType) {
  auto base = connection({{"Host", "10.0.0.5"}, {"Port", "32400"}, {"ServerType", 1}});
  struct Case {
    const char* name;
    Dictionary other;
    bool equal;
  };
  // Each row changes base in one respect, apart from the second, which adds a token and a scheme
  // to show that neither counts. Port 32400 as a number must equal the text "32400", so ports are
  // compared by content rather than by stored type.
  const std::vector<Case> cases = {
      {"same", base, true},
      {"token and scheme differ",
       connection({{"Host", "10.0.0.5"}, {"Port", "32400"}, {"ServerType", 1}, {"AccessToken", "t"}, {"Scheme", "https"}}),
       true},
      {"port as a number", connection({{"Host", "10.0.0.5"}, {"Port", 32400}, {"ServerType", 1}}), true},
      {"other host", connection({{"Host", "10.0.0.6"}, {"Port", "32400"}, {"ServerType", 1}}), false},
      {"other port", connection({{"Host", "10.0.0.5"}, {"Port", "32401"}, {"ServerType", 1}}), false},
      {"other type", connection({{"Host", "10.0.0.5"}, {"Port", "32400"}, {"ServerType", 3}}), false},
      {"no type", connection({{"Host", "10.0.0.5"}, {"Port", "32400"}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZelkConnection::isEqualToConnection(base, c.other), c.equal) << c.name;
    // Run both ways round, since the result must not depend on which side holds the numeric port
    // or lacks the type.
    EXPECT_EQ(ZelkConnection::isEqualToConnection(c.other, base), c.equal) << c.name;
  }
  auto upper = connection({{"Host", "NAS.local"}, {"Port", "32400"}, {"ServerType", 2}});
  auto lower = connection({{"Host", "nas.local"}, {"Port", "32400"}, {"ServerType", 2}});
  EXPECT_FALSE(ZelkConnection::isEqualToConnection(upper, lower)) << "case matters in the host";
  // Two connections without any fields do not match, so equality cannot be used to ask whether
  // both are empty.
  EXPECT_FALSE(ZelkConnection::isEqualToConnection(Dictionary{}, Dictionary{}));
}

TEST(ZelkConnectionTest, MaskedForLogNeverCarriesTheToken) {
  auto c = ZelkConnection::connectionWithHost("10.0.0.5", "32400", JXCConnectionType::myZelk, "s3cr3tT0ken");
  auto masked = ZelkConnection::maskedForLog(c);
  EXPECT_EQ(masked.at("AccessToken"), Value("[hidden]"));
  EXPECT_EQ(masked.at("Host"), Value("10.0.0.5"));
  // Searches the printed form of the whole dictionary, so a copy of the token printed under
  // another key would fail as well.
  EXPECT_EQ(Value(masked).description().find("s3cr3tT0ken"), std::string::npos);
}

TEST(JXNetUtilsTest, NetworkAddressFromPresentationAddress) {
  struct Case {
    std::optional<std::string> text;
    std::uint32_t hostOrder;  // 0: the answer is 0
  };
  // In the short forms the last number fills all the bytes that remain: 127.1 puts 1 in the low
  // three bytes, and 10.1.2 puts 2 in the low two. The length limit still turns away "1.2",
  // although it has the same a.b shape.
  const std::vector<Case> cases = {
      {"192.168.1.2", 0xC0A80102u},
      {"10.0.0.1", 0x0A000001u},
      {"127.1", 0x7F000001u},     // the classic short form a.b
      {"10.1.2", 0x0A010002u},    // and a.b.c
      {"media.example.com", 0},   // host name
      {"nas.local", 0},
      {"1.2", 0},                 // under four characters
      {"", 0},
      {std::nullopt, 0},
      {"1.2.3.400", 0},           // rejected by the parser
      {"12.3x", 0},
      {"1234.5.6.7", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JXNetUtils::networkAddressFromPresentationAddress(c.text), c.hostOrder ? htonl(c.hostOrder) : 0u)
        << c.text.value_or("(nil)");
  // The same conversion reached through a connection's host; a host name gives 0 here too.
  EXPECT_EQ(JXServerConfig::getConnectionIP(ZelkConnection::connectionWithHost("192.168.1.2", "1", {})),
            htonl(0xC0A80102u));
  EXPECT_EQ(JXServerConfig::getConnectionIP(ZelkConnection::connectionWithHost("nas.local", "1", {})), 0u);
}

TEST(JXNetUtilsTest, InterfaceAddresses) {
  EXPECT_EQ(JXNetUtils::ipAddressForInterface("lo"), "127.0.0.1");
  EXPECT_EQ(JXNetUtils::netmaskForInterface("lo"), "255.0.0.0");
  EXPECT_EQ(JXNetUtils::ipAddressForInterface("no-such-if0"), std::nullopt);

  // The capture starts before the failing call so that its log line is seen.
  zelk::test::LogCapture log;
  EXPECT_EQ(JXNetUtils::netmaskForInterface("no-such-if0"), std::nullopt);
  EXPECT_TRUE(log.contains("Failed to read netmask: ")) << "the system's reason is logged";
  // Names are cut to what the system takes, never overrun.
  EXPECT_EQ(JXNetUtils::netmaskForInterface(std::string(64, 'x')), std::nullopt);
}

TEST(JXServerConfigTest, PrivateAddressTest) {
  struct Case {
    const char* host;
    bool local;
  };
  const std::vector<Case> cases = {
      // IPv4 ranges
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"192.168.1.2", true},
      {"127.0.0.1", true},
      {"127.1.1.1", false},
      {"172.16.0.1", true},
      {"172.31.255.1", true},
      {"172.15.0.1", false},
      {"172.32.0.1", false},
      {"172.20.1", false},  // not four pieces
      {"192.169.0.1", false},
      {"8.8.8.8", false},
      {"100.64.0.1", false},
      // IPv6
      {"fe80::1", true},
      {"fe80::1%en0", true},
      {"[fe80::aa:bb]", true},
      {"febf::1", true},
      {"fec0::1", false},  // old site-local, not link-local
      {"fd12:3456:789a::1", true},
      {"fc00::1", true},
      {"2001:db8::1", false},
      {"::1", false},
      {"fe80:::", false},  // not an address
      // host names
      {"nas.local", false},
      {"media.example.com", false},
      {"10.example.com", true},  // the test is on the text only
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(JXServerConfig::_isLocalIP(c.host), c.local) << c.host;
}
