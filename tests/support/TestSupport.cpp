#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/JXCNetworkEndpoints.h"
#include "platform/Folders.h"
#include "platform/RunLoop.h"
#include "platform/Shutdown.h"

namespace zelk::test {

namespace {
std::string gRoot;

// A socket of `type` bound to a free port of 127.0.0.1, kept open until the
// process ends; 0 when none could be had.
std::uint16_t heldLoopbackPort(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(address.sin_port);
}
}  // namespace

std::uint16_t silentUDPPort() {
  static const std::uint16_t port = heldLoopbackPort(SOCK_DGRAM);
  return port;
}

std::uint16_t refusingTCPPort() {
  static const std::uint16_t port = heldLoopbackPort(SOCK_STREAM);
  return port;
}

void prepareTestEnvironment() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
  // A child process of a test may be handed the root it works in.
  const char* given = std::getenv("ZELK_TEST_DATA_ROOT");
  char* made = given ? nullptr : mkdtemp(pattern.data());
  gRoot = given ? given : made ? made : pattern;
  setenv("ZELK_DATA_ROOT", gRoot.c_str(), 1);
  platform::Folders::setDataRoot(gRoot);
  // Nothing a test does may leave the machine.
  JXCNetworkEndpoints::confineToLoopback();
  // No well-known port: there a zelk-mobile running on this machine (or
  // another test program) would answer, or take the port first. This
  // device's HTTP server, discovery responders and finders take free ports;
  // searches, mDNS queries and the online services go where nobody answers.
  const std::uint16_t silent = silentUDPPort();
  const std::uint16_t refusing = refusingTCPPort();
  if (silent == 0 || refusing == 0) {
    std::fprintf(stderr, "test main: no loopback port of its own\n");
    std::abort();
  }
  JXCNetworkEndpoints::update([silent, refusing](JXCNetworkEndpointValues& v) {
    v.deviceServerPort = 0;
    v.serverAdvertiserPort = 0;
    v.playerAdvertiserPort = 0;
    v.discoveryListenPort = 0;
    v.serverDiscoveryPort = silent;
    v.playerDiscoveryPort = silent;
    v.castDiscoveryPort = silent;
    v.accountServicePort = refusing;
    v.lookupNodePort = refusing;
  });
}

bool cleanupTestEnvironment() {
  // Background work ends (last saves included) before the root it writes
  // into goes, and before static destruction.
  const bool joined = platform::shutdown(platform::Seconds(5));
  if (!joined)
    std::fprintf(stderr, "test main: background work still running at exit; ending without static destructors\n");
  std::error_code ec;
  if (!gRoot.empty() && !std::getenv("ZELK_KEEP_TEST_ROOT")) std::filesystem::remove_all(gRoot, ec);
  return joined;
}

const std::string& dataRoot() { return gRoot; }

std::string makeTempDir(const std::string& name) {
  static int counter = 0;
  auto dir = std::filesystem::path(gRoot) / "tmp-tests" / (name + "-" + std::to_string(++counter));
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string fixturePath(const std::string& relative) {
  const char* root = std::getenv("ZELK_FIXTURES");
  std::string base = root && *root ? root : ZELK_FIXTURES_DIR;
  return base + "/" + relative;
}

std::string readFixture(const std::string& relative) {
  std::ifstream in(fixturePath(relative), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  return platform::RunLoop::main().runUntil(done, platform::Seconds(timeoutSeconds));
}

}  // namespace zelk::test
