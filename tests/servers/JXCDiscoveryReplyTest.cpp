/*
 * Pins down how a raw datagram becomes the fields of a service. JXCParseDiscoveryReply turns the
 * text into a kind and a header map, or gives nothing; JXCDiscoveryServiceFieldsFromHeaders then
 * checks type and identifier in such a map and takes out the headers it knows. The first is driven
 * by a table of datagrams, the second by changed copies of one good map. The last test feeds
 * fixture files through the parser and on to the server and player classes, as a finder's input
 * would go.
 */
#include "servers/JXCDiscoveryReply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "servers/JXCService.h"
#include "tests/support/TestSupport.h"

namespace {

struct ParseCase {
  const char* label;
  std::string datagram;
  bool accepted;
  JXCServiceHeaders headers;  // when accepted
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failing case would show up as a dump of bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class ParseDiscoveryReply : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDiscoveryReply, GivesTheHeaders) {
  const auto& c = GetParam();
  auto reply = JXCParseDiscoveryReply(c.datagram);
  // Stops here on a mismatch, so the headers are compared only for a row that was rightly
  // accepted.
  ASSERT_EQ(reply.has_value(), c.accepted);
  if (reply) {
    EXPECT_EQ(reply->headers, c.headers);
  }
}

// A line counts only when ': ' splits it into exactly two parts: "Name: a: b" gives three and
// "Name:Den" one, so both are dropped, while "A: " gives A with an empty value. An empty line does
// not end the headers, as the Port after it is still read. The literal "K\xc3\xbc" is closed
// before "che" because a hex escape takes in each hex digit that follows, and c is one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDiscoveryReply,
    ::testing::Values(
        ParseCase{"search answer", "HTTP/1.0 200 OK\r\nName: Den\r\nPort: 32400\r\n", true,
                  {{"Name", "Den"}, {"Port", "32400"}}},
        ParseCase{"any first line ending in 200 OK", "HTTP/1.1 200 OK\r\nA: b\r\n", true,
                  {{"A", "b"}}},
        ParseCase{"announcement", "HELLO * HTTP/1.0\r\nA: b\r\n", true, {{"A", "b"}}},
        ParseCase{"bare LF", "HTTP/1.0 200 OK\nName: Den\nPort: 1\n", true,
                  {{"Name", "Den"}, {"Port", "1"}}},
        ParseCase{"no line end at all", "HTTP/1.0 200 OK", true, {}},
        ParseCase{"CR LF wins over LF: a bare LF stays in the value",
                  "HTTP/1.0 200 OK\r\nName: Den\nX\r\n", true, {{"Name", "Den\nX"}}},
        ParseCase{"value containing ': ' drops the line",
                  "HTTP/1.0 200 OK\r\nName: a: b\r\nPort: 1\r\n", true, {{"Port", "1"}}},
        ParseCase{"lines without ': ' are skipped",
                  "HTTP/1.0 200 OK\r\nName:Den\r\nGarbage\r\n\r\nPort: 1\r\n", true, {{"Port", "1"}}},
        ParseCase{"repeated name keeps the last value", "HTTP/1.0 200 OK\r\nA: 1\r\nA: 2\r\n", true,
                  {{"A", "2"}}},
        ParseCase{"names keep their case", "HTTP/1.0 200 OK\r\nname: x\r\nName: y\r\n", true,
                  {{"name", "x"}, {"Name", "y"}}},
        ParseCase{"empty value and empty name", "HTTP/1.0 200 OK\r\nA: \r\n: v\r\n", true,
                  {{"A", ""}, {"", "v"}}},
        ParseCase{"other status", "HTTP/1.0 404 Not Found\r\nA: b\r\n", false, {}},
        ParseCase{"HELLO must be exact", "HELLO * HTTP/1.1\r\nA: b\r\n", false, {}},
        ParseCase{"HELLO with trailing space", "HELLO * HTTP/1.0 \r\nA: b\r\n", false, {}},
        ParseCase{"search request is no reply", "M-SEARCH * HTTP/1.1\r\n\r\n", false, {}},
        ParseCase{"empty", "", false, {}},
        ParseCase{"invalid UTF-8", "HTTP/1.0 200 OK\r\nName: \xff\r\n", false, {}},
        ParseCase{"overlong UTF-8", "HTTP/1.0 200 OK\r\nName: \xc0\xaf\r\n", false, {}},
        ParseCase{"UTF-16 surrogate in UTF-8", "HTTP/1.0 200 OK\r\nName: \xed\xa0\x80\r\n", false, {}},
        ParseCase{"truncated sequence", "HTTP/1.0 200 OK\r\nName: \xe2\x82", false, {}},
        ParseCase{"UTF-8 names", "HTTP/1.0 200 OK\r\nName: K\xc3\xbc" "che \xf0\x9f\x8e\xac\r\n", true,
                  {{"Name", "K\xc3\xbc" "che \xf0\x9f\x8e\xac"}}}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names and wants them
      // unique, so "bare LF" becomes bare_LF. Two labels that differ only in punctuation would
      // clash.
      std::string name;
      // The cast is needed because isalnum is undefined for the negative values a plain char can
      // hold.
      for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(ParseDiscoveryReplyLimits, OversizedDatagramIsNoReply) {
  // The value alone fills the limit; the 20 bytes before it and the line end after it put the
  // datagram 22 bytes over.
  std::string big = "HTTP/1.0 200 OK\r\nA: " + std::string(kJXCDiscoveryReplyMaxSize, 'x') + "\r\n";
  EXPECT_FALSE(JXCParseDiscoveryReply(big));
  // 60022 bytes in total, which sets a lower bound for the limit.
  std::string fits = "HTTP/1.0 200 OK\r\nA: " + std::string(60000, 'x') + "\r\n";
  EXPECT_TRUE(JXCParseDiscoveryReply(fits));
}

// A first line without a single header is enough for a reply, and it alone decides the kind.
TEST(ParseDiscoveryReplyLimits, KindFollowsTheFirstLine) {
  EXPECT_EQ(JXCParseDiscoveryReply("HTTP/1.0 200 OK\r\n")->kind, JXCDiscoveryReplyKind::searchAnswer);
  EXPECT_EQ(JXCParseDiscoveryReply("HELLO * HTTP/1.0\r\n")->kind, JXCDiscoveryReplyKind::announcement);
}

// Built anew on each call, so a test can erase or overwrite entries without touching the next
// case. Product and Protocol-Version are the two headers that have no field of their own.
JXCServiceHeaders serverHeaders() {
  return {{"Content-Type", "zelk/media-server"}, {"Resource-Identifier", "abc"},
          {"Name", "Den"},       {"Version", "1.2"},
          {"Port", "32400"},     {"Updated-At", "900"},
          {"Product", "Server"}, {"Protocol-Version", "1"}};
}

TEST(DiscoveryServiceFields, TakesTheKnownHeadersAndKeepsTheRest) {
  auto fields = JXCDiscoveryServiceFieldsFromHeaders(serverHeaders(), "zelk/media-server");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->identifier, "abc");
  EXPECT_EQ(fields->name, "Den");
  EXPECT_EQ(fields->version, "1.2");
  EXPECT_EQ(fields->port, 32400u);
  EXPECT_EQ(fields->updatedAt, 900);
  // The six headers that were read or checked, Content-Type included, are gone from the map.
  EXPECT_EQ(fields->headers, (JXCServiceHeaders{{"Product", "Server"}, {"Protocol-Version", "1"}}));
}

TEST(DiscoveryServiceFields, RequiresTypeAndIdentifier) {
  struct Case {
    const char* label;
    std::function<void(JXCServiceHeaders&)> change;
    bool accepted;
  };
  // Each row makes one change to a good map. Header names and the type value are both compared
  // with case, so a lower-case identifier header counts as missing.
  const std::vector<Case> cases = {
      {"no type", [](auto& h) { h.erase("Content-Type"); }, false},
      {"other type", [](auto& h) { h["Content-Type"] = "zelk/media-player"; }, false},
      {"type differs in case", [](auto& h) { h["Content-Type"] = "Zelk/Media-Server"; }, false},
      {"no identifier", [](auto& h) { h.erase("Resource-Identifier"); }, false},
      {"lower-case identifier header", [](auto& h) {
         h["resource-identifier"] = h["Resource-Identifier"];
         h.erase("Resource-Identifier");
       }, false},
      {"no optional headers", [](auto& h) {
         for (auto* n : {"Name", "Version", "Port", "Updated-At"}) h.erase(n);
       }, true},
  };
  for (const auto& c : cases) {
    auto headers = serverHeaders();
    c.change(headers);
    EXPECT_EQ(JXCDiscoveryServiceFieldsFromHeaders(headers, "zelk/media-server").has_value(),
              c.accepted)
        << c.label;
  }
}

TEST(DiscoveryServiceFields, NumbersThatDoNotParseGiveZero) {
  struct Case {
    std::string port;
    unsigned expectedPort;
    std::string updatedAt;
    std::int64_t expectedUpdatedAt;
  };
  // The whole text must be a number: "80x", " 80" and "1.5" give 0, not their leading digits. A
  // port must fit 16 bits, so 65535 stays and 65536 gives 0, as does -1. The time is signed, so -5
  // is kept, while the long run of nines overflows to 0.
  const std::vector<Case> cases = {
      {"32400", 32400, "900", 900},
      {"eighty", 0, "yesterday", 0},
      {"", 0, "", 0},
      {"80x", 0, "9e9", 0},
      {"-1", 0, "-5", -5},
      {"65535", 65535, "1700000000", 1700000000},
      {"65536", 0, "99999999999999999999999", 0},
      {" 80", 0, "1.5", 0},
  };
  for (const auto& c : cases) {
    auto headers = serverHeaders();
    headers["Port"] = c.port;
    headers["Updated-At"] = c.updatedAt;
    auto fields = JXCDiscoveryServiceFieldsFromHeaders(headers, "zelk/media-server");
    // A bad number costs only its own field; the service is still accepted.
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->port, c.expectedPort) << c.port;
    EXPECT_EQ(fields->updatedAt, c.expectedUpdatedAt) << c.updatedAt;
  }
}

// Every datagram kept under fixtures (seeds of the fuzzer and any input that
// once crashed it) is read without harm; the seeds give known results.
TEST(DiscoveryReplyFixtures, EveryFixtureParsesSafely) {
  namespace fs = std::filesystem;
  const fs::path dir = zelk::test::fixturePath("servers/discovery");
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // Counted so that an empty directory fails below and does not pass with nothing read.
    ++files;
    const std::string data = zelk::test::readFixture("servers/discovery/" + entry.path().filename().string());
    auto reply = JXCParseDiscoveryReply(data);
    if (!reply) continue;
    // Both classes get each header map, whatever its type; the result is dropped because only
    // getting through the call matters here.
    for (const auto* cls : {&JXCZelkServerService::serviceClass(), &JXCZelkPlayerService::serviceClass()})
      (void)cls->serviceWithHost("127.0.0.1", reply->headers);
  }
  EXPECT_GT(files, 0);

  struct Seed {
    const char* file;
    bool server;
    // Null when no service is expected.
    const char* identifier;
  };
  const std::vector<Seed> seeds = {
      {"server-answer.txt", true, "abc"},
      {"server-answer-lf.txt", true, "abc"},
      {"player-hello.txt", false, "player-1"},
      {"garbage.bin", false, nullptr},
  };
  for (const auto& seed : seeds) {
    auto reply = JXCParseDiscoveryReply(zelk::test::readFixture(std::string("servers/discovery/") + seed.file));
    const auto& cls = seed.server ? JXCZelkServerService::serviceClass()
                                  : JXCZelkPlayerService::serviceClass();
    // A datagram that does not parse and headers that the class refuses both end as null, so
    // garbage.bin may fail at either step.
    auto service = reply ? cls.serviceWithHost("127.0.0.1", reply->headers) : nullptr;
    if (!seed.identifier) {
      EXPECT_FALSE(service) << seed.file;
      continue;
    }
    ASSERT_TRUE(service) << seed.file;
    EXPECT_EQ(service->identifier(), seed.identifier) << seed.file;
  }
}

}  // namespace
