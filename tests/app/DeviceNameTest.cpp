// Two nodes of the program on one machine carry the names they were given
// (the environment or the option), in what a controller's player picker
// reads (the player advertisement's "Name"), in the answer to a server
// search and in the device server's root; without either the node is named
// after the host.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "tests/support/HTTPFetch.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZelkMobileProcess.h"

namespace {

std::uint16_t freeUDPPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The "Name" of the player advertisement at `port`, as a picker's search
// gets it; nullopt when nothing answers within 5 s.
std::optional<std::string> advertisedName(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string search = "M-SEARCH * HTTP/1.1\r\n\r\n";
  std::optional<std::string> name;
  for (int attempt = 0; attempt < 10 && !name; ++attempt) {
    ::sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) continue;
    static const std::regex header("\r\nName: ([^\r]*)\r\n");
    std::smatch match;
    const std::string reply(buffer, size_t(n));
    if (std::regex_search(reply, match, header)) name = match[1];
  }
  ::close(fd);
  return name;
}

std::string friendlyNameAt(int httpPort) {
  auto reply = zelk::test::fetch("http://127.0.0.1:" + std::to_string(httpPort) + "/");
  static const std::regex attribute("friendlyName=\"([^\"]*)\"");
  std::smatch match;
  if (!reply.ok || !std::regex_search(reply.body, match, attribute)) return "(none)";
  return match[1];
}

struct Node {
  Node(const std::string& tag, std::vector<std::string> env, std::vector<std::string> arguments)
      : advertiserPort(freeUDPPort()), serverAdvertiserPort(freeUDPPort()) {
    auto all = zelk::test::privatePortsEnvironment();
    all.push_back("ZELK_PLAYER_ADVERTISER_PORT=" + std::to_string(advertiserPort));
    all.push_back("ZELK_SERVER_ADVERTISER_PORT=" + std::to_string(serverAdvertiserPort));
    for (auto& e : env) all.push_back(std::move(e));
    program.emplace(ZELK_MOBILE_BINARY, zelk::test::makeTempDir(tag), all, std::vector<std::string>{"ZELK_DEVICE_NAME"},
                    std::move(arguments));
  }
  std::uint16_t advertiserPort, serverAdvertiserPort;
  std::optional<zelk::test::ZelkMobileProcess> program;
};

TEST(DeviceName, TwoNodesOnOneMachineCarryTheNamesTheyWereGiven) {
  utsname host{};
  ASSERT_EQ(uname(&host), 0);
  struct Case {
    const char* tag;
    std::vector<std::string> env, arguments;
    std::string name;
  } cases[] = {
      {"kitchen", {"ZELK_DEVICE_NAME=Kitchen"}, {}, "Kitchen"},
      {"attic", {}, {"--device-name", "Attic Speaker"}, "Attic Speaker"},
      {"option-wins", {"ZELK_DEVICE_NAME=Kitchen"}, {"--device-name=Den"}, "Den"},
      {"host", {}, {}, host.nodename},
  };
  std::vector<std::unique_ptr<Node>> nodes;
  for (auto& c : cases) nodes.push_back(std::make_unique<Node>(c.tag, c.env, c.arguments));
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].tag);
    auto& node = *nodes[i];
    ASSERT_TRUE(node.program->started());
    const int port = httpServerPort(*node.program);
    ASSERT_NE(port, 0) << node.program->output();
    EXPECT_EQ(friendlyNameAt(port), cases[i].name);
    ASSERT_NE(node.advertiserPort, 0);
    EXPECT_EQ(advertisedName(node.advertiserPort), cases[i].name);
    // As a server too: the discovery answer a server finder reads.
    ASSERT_NE(node.serverAdvertiserPort, 0);
    EXPECT_EQ(advertisedName(node.serverAdvertiserPort), cases[i].name);
  }
}

}  // namespace
