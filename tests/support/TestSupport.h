// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Clock.h"

namespace zelk::test {

// Sets a fresh temporary data root (ZELK_DATA_ROOT; the one named by
// ZELK_TEST_DATA_ROOT when that is set) and loopback settings whose ports
// are all this program's own: its servers and finders take free ports, and
// searches, queries and service requests that a test does not point
// elsewhere go to the two ports below, so a zelk-mobile running on the same
// machine never answers a test.
void prepareTestEnvironment();
// Ports on 127.0.0.1 that this program holds for its whole run: nothing
// reads the UDP one (a datagram sent there reaches nobody) and the TCP one
// never listens (a connection to it is refused at once).
std::uint16_t silentUDPPort();
std::uint16_t refusingTCPPort();
// The orderly end (platform::shutdown), then the data root goes. False when
// background work was still running: the caller ends with endProcessNow.
bool cleanupTestEnvironment();
// The data root of this test program.
const std::string& dataRoot();
// A new empty folder below the data root.
std::string makeTempDir(const std::string& name);
// Path of a file below tests/fixtures.
std::string fixturePath(const std::string& relative);
std::string readFixture(const std::string& relative);

// Pumps the main run loop until `done` or `timeout` of real time.
bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 5.0);

}  // namespace zelk::test
