// The running program's home screen: zelk-mobile is started with a data root
// of its own and free ports, a discovery responder on loopback announces a
// media server there, and the home rows the headless program shows name that
// server's library sections and lists.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/servers/DiscoveryTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZelkMobileProcess.h"

namespace {

constexpr const char* kIdentifier = "srv-home-program";

std::string videos(const std::string& prefix, int count) {
  std::string xml;
  for (int i = 1; i <= count; ++i)
    xml += "<Video key=\"/library/metadata/" + prefix + std::to_string(i) + "\" ratingKey=\"" + prefix +
           std::to_string(i) + "\" type=\"movie\" title=\"" + prefix + " " + std::to_string(i) +
           "\" year=\"2014\" viewCount=\"0\"/>";
  return xml;
}

// A media server with two library sections, two items on deck and three
// recently added; every other list is empty.
class HomeServer {
 public:
  HomeServer() {
    auto reply = [](std::string body) {
      return [body](const testhttp::Request&, testhttp::Response& res) { res.set_content(body, "text/xml"); };
    };
    auto& http = server_.http();
    http.Get("/", reply(std::string("<MediaContainer machineIdentifier=\"") + kIdentifier +
                         "\" friendlyName=\"Den\" version=\"1.2.3\" size=\"0\"/>"));
    http.Get("/library/sections", reply("<MediaContainer size=\"2\">"
                                        "<Directory key=\"1\" type=\"movie\" title=\"Movies\" agent=\"a\"/>"
                                        "<Directory key=\"2\" type=\"show\" title=\"TV Shows\" agent=\"a\"/>"
                                        "</MediaContainer>"));
    http.Get("/library/onDeck", reply("<MediaContainer size=\"2\">" + videos("Deck", 2) + "</MediaContainer>"));
    http.Get("/library/recentlyAdded", reply("<MediaContainer size=\"3\">" + videos("New", 3) + "</MediaContainer>"));
    http.Get(R"(/.*)", reply("<MediaContainer size=\"0\"/>"));
    ok_ = server_.start();
  }
  bool ok() const { return ok_; }
  int port() const { return server_.port(); }

 private:
  zelk::test::LoopbackHTTPServer server_;
  bool ok_ = false;
};

TEST(HomeRowsProgramTest, TheProgramShowsTheRowsOfTheServerItFinds) {
  HomeServer media;
  ASSERT_TRUE(media.ok());
  // Every search is answered as the media server answers it, with its port.
  discovery_test::FakeResponder responder([&](int) {
    return std::vector<std::string>{discovery_test::replyText({{"Content-Type", "zelk/media-server"},
                                                               {"Resource-Identifier", kIdentifier},
                                                               {"Name", "Den"},
                                                               {"Port", std::to_string(media.port())},
                                                               {"Version", "1.2.3"},
                                                               {"Product", "Zelk Media Server"}})};
  });
  ASSERT_TRUE(responder.ok());
  auto environment = zelk::test::privatePortsEnvironment();
  environment.push_back("ZELK_SERVER_DISCOVERY_PORT=" + std::to_string(responder.port()));
  zelk::test::ZelkMobileProcess program(ZELK_MOBILE_BINARY, zelk::test::makeTempDir("home-rows") + "/data",
                                        environment);
  ASSERT_TRUE(program.started());
  // The line of the rows once the server's lists have all arrived.
  auto shown = [&] {
    const std::string out = program.output();
    std::size_t at = 0;
    while ((at = out.find("zelk-mobile: home rows: ", at)) != std::string::npos) {
      const std::string line = out.substr(at, out.find('\n', at) - at);
      if (line.find("My Library (2)") != std::string::npos && line.find("On Deck (2)") != std::string::npos &&
          line.find("Recently Added (3)") != std::string::npos)
        return true;
      ++at;
    }
    return false;
  };
  EXPECT_TRUE(zelk::test::runUntil(shown, 20)) << program.output();
  EXPECT_GT(responder.searches(), 0);
  EXPECT_EQ(program.terminate(10), 0) << program.output();
}

}  // namespace
