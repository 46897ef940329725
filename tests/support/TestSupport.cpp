#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/JXCNetworkEndpoints.h"
#include "platform/Folders.h"
#include "platform/RunLoop.h"
#include "platform/Shutdown.h"

namespace zelk::test {

namespace {
std::string gRoot;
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
  // This device's discovery responders take free ports: on the well-known
  // ones they would answer the discovery searches of other test programs
  // running at the same time, which would then find an extra server.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) {
    v.serverAdvertiserPort = 0;
    v.playerAdvertiserPort = 0;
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
