// The running program takes a push payload over the session bus: a
// dbus-daemon of the test's own, zelk-mobile started on it with the bus
// name set and signed in to the fake account service, and a friend-request
// payload sent to its Deliver method; the program reloads the requests and
// the friends badge on its toolbar shows their number.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Plist.h"
#include "tests/servers/FakeAccountService.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZelkMobileProcess.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

using PrivateBus = zelk::test::PrivateSessionBus;

std::string requests(int n) {
  std::string doc = "<MediaContainer size=\"" + std::to_string(n) + "\">";
  for (int i = 1; i <= n; ++i)
    doc += "<User id=\"" + std::to_string(i) + "\" title=\"U" + std::to_string(i) + "\" username=\"u" +
           std::to_string(i) + "\"/>";
  return doc + "</MediaContainer>";
}

// Calls Deliver with the JSON; the error's name, or "" on success.
std::string deliver(const std::string& address, const std::string& json) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    sd_bus_unref(bus);
    return "no bus";
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  r = sd_bus_call_method(bus, "org.mpris.MediaPlayer2.pushtest", "/PushNotifications",
                         "com.zelkapp.mobile.PushNotifications", "Deliver", &error, nullptr, "s", json.c_str());
  std::string out = r < 0 ? std::string(error.name ? error.name : "failed") : "";
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return out;
}

TEST(PushOverBusTest, AFriendRequestPayloadShowsOnTheToolbarBadge) {
  if (!PrivateBus::available()) GTEST_SKIP() << "no dbus-daemon";
  PrivateBus bus;
  ASSERT_TRUE(bus.start());
  zelk::test::FakeAccountService service;
  ASSERT_TRUE(service.started());
  service.set("GET", "/users/account.xml", {200, R"(<user id="42"><username>ann</username><email>ann@example.com</email></user>)"});
  service.set("GET", "/zms/friends/requests", {200, requests(0)});

  // Signed in: the account's name and token in the program's defaults.
  const std::string root = zelk::test::makeTempDir("push-bus");
  std::filesystem::create_directories(root + "/Library/Preferences");
  platform::Dictionary defaults;
  defaults["JXCMyZelkUsername"] = platform::Value("ann");
  platform::Dictionary secrets;
  secrets["JXCMyZelkAuthToken"] = platform::Value("bus-token");
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(defaults), root + "/Library/Preferences/defaults.plist"));
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(secrets), root + "/Library/Preferences/defaults-private.plist"));

  auto environment = zelk::test::privatePortsEnvironment();
  environment.insert(environment.end(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "ZELK_MPRIS_NAME=pushtest",
                                         "ZELK_ACCOUNT_SERVICE_HOST=127.0.0.1",
                                         "ZELK_ACCOUNT_SERVICE_PORT=" + std::to_string(service.port()),
                                         "ZELK_TRUSTED_CERTIFICATES=" + zelk::test::fixturePath("servers/tls/ca.pem")});
  zelk::test::ZelkMobileProcess program(ZELK_MOBILE_BINARY, root, environment);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.says("push payloads on the session bus", 10)) << program.output();
  ASSERT_TRUE(program.says("window:", 10)) << program.output();
  // What the launch loads of the account is in before the payload comes.
  ASSERT_TRUE(zelk::test::runUntil([&] { return !service.requests("/users/account.xml").empty(); }, 10))
      << program.output();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(program.output().find("friends badge: 2"), std::string::npos);
  const size_t before = service.requests("/zms/friends/requests").size();

  EXPECT_EQ(deliver(bus.address(), "[not a payload"), "org.freedesktop.DBus.Error.InvalidArgs");
  service.set("GET", "/zms/friends/requests", {200, requests(2)});
  EXPECT_EQ(deliver(bus.address(), R"({"aps":{"alert":{"loc-key":"PN_FRQ","loc-args":["Bob"]}}})"), "");
  EXPECT_TRUE(program.says("friends badge: 2", 10)) << program.output();
  EXPECT_GT(service.requests("/zms/friends/requests").size(), before) << "the payload reloaded the requests";
  // The device token of the bus connection went to the account service.
  auto account = service.last("/users/account.xml");
  ASSERT_TRUE(account);
  EXPECT_FALSE(account->get_header_value("X-Zelk-Device-Notification-Token").empty());
}

}  // namespace
