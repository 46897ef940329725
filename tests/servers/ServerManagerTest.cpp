/*
 * Checks how the shared server manager turns an identifier into a server and how it picks one
 * server for transcoding. The tests put hand-built records into the directory of the shared
 * settings object, ask the manager, and compare the answer by pointer or by identifier. Settings
 * and manager are process-wide singletons, so the fixture empties the directory and the current
 * server before and after a test, and the table of best-server cases does it again before each
 * row. Lookups that carry an address go through a helper thread, while the test's own thread waits
 * with a time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "content/JXDeviceServer.h"
#include "platform/Dispatch.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/JXServerManager.h"
#include "servers/ZelkConnection.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Dictionary;

// Gives the record exactly one connection, of the manual type; makeServer relies on that when it
// takes connections().front() as the current connection.
Ref<JXServerConfig> managerRecord(const std::string& identifier, const std::string& name, const std::string& host = "10.0.0.9") {
  auto server = JXServerConfig::create();
  server->setIdentifier(identifier);
  server->setFriendlyName(name);
  server->addConnection(host, "32400", JXCConnectionType::manual);
  return server;
}

// The store's directory and current server are set per test and emptied afterwards.
class ServerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Connection tests run only while the device is online.
    ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
    // Clears what an earlier test in the same process may have left in the shared settings.
    reset();
  }
  void TearDown() override {
    reset();
    settings()->saveQueue()->sync([] {});  // the test's saves end with it
  }
  // Lets go of the current server first and then empties the directory, so no current server is
  // left that the directory no longer holds.
  static void reset() {
    settings()->setCurrentServer(nullptr, false);
    settings()->setServers({});
  }
  static Ref<JXConfigSettings> settings() { return JXConfigSettings::sharedInstance(); }
  static Ref<JXServerManager> manager() { return JXServerManager::sharedManager(); }

  // The address form blocks for a connection test: run it off the main thread, as its callers do.
  static Ref<JXCServer> lookUp(const std::string& identifier, const std::string& address, long port,
                               std::optional<std::string> scheme, std::optional<std::string> token) {
    // The [=] capture copies the address, scheme and token, so the worker does not depend on the
    // caller's arguments.
    auto pending = std::async(std::launch::async, [=] {
      return manager()->serverWithIdentifier(identifier, address, port, scheme, token);
    });
    // A zero wait only asks whether the result is there. EXPECT does not stop the helper after 20
    // seconds, so get() below would still wait for the worker to end.
    EXPECT_TRUE(zelk::test::runUntil(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20.0));
    return pending.get();
  }
};

TEST_F(ServerManagerTest, SharedInstanceIsTheOnlyOne) {
  EXPECT_EQ(manager(), JXServerManager::sharedManager());
  // Copying hands back the same object, so no second manager can come from a copy.
  EXPECT_EQ(manager()->copy(), manager());
  EXPECT_EQ(JXServerManager::ddLogLevel(), 15);
}

TEST_F(ServerManagerTest, IdentifierLookupOrder) {
  // The test needs a real device identifier: an empty one would make the device case the same as
  // the empty lookup at the end, which expects nothing.
  const std::string deviceID = JXDeviceServer::currentServer()->identifier().value_or("");
  ASSERT_FALSE(deviceID.empty());
  auto nodeNamedRecord = managerRecord("node", "A node-named server");
  auto deviceNamedRecord = managerRecord(deviceID, "B device copy");
  // Both records carry "srv-1"; the friendly names starting with C and D put this one ahead of the
  // other.
  auto first = managerRecord("srv-1", "C first");
  auto second = managerRecord("srv-1", "D second");
  settings()->setServers({nodeNamedRecord, deviceNamedRecord, first, second});

  EXPECT_EQ(manager()->serverWithIdentifier("node"), std::static_pointer_cast<JXCServer>(JXNodeServerConfig::sharedInstance()))
      << "the lookup node beats a known server named \"node\"";
  EXPECT_EQ(manager()->serverWithIdentifier(deviceID), std::static_pointer_cast<JXCServer>(JXDeviceServer::currentServer()))
      << "the device's own identifier gives the device server";
  EXPECT_EQ(manager()->serverWithIdentifier("srv-1"), std::static_pointer_cast<JXCServer>(first)) << "first in order";
  EXPECT_FALSE(manager()->serverWithIdentifier("unknown"));
  EXPECT_FALSE(manager()->serverWithIdentifier(""));
}

TEST_F(ServerManagerTest, KnownIdentifierWithAnotherAddressIsLeftAlone) {
  zelk::test::LoopbackHTTPServer fake;
  ASSERT_TRUE(fake.start());
  auto known = managerRecord("srv-known", "Known", "10.0.0.9");
  settings()->setServers({known});
  // A copy taken before the lookup, because the record itself stays in the directory and could be
  // changed by it.
  const std::vector<Dictionary> before = known->connections();

  Ref<JXCServer> found = lookUp("srv-known", "127.0.0.1", fake.port(), std::string("https"), std::string("tok"));
  EXPECT_EQ(found, std::static_pointer_cast<JXCServer>(known));
  EXPECT_EQ(known->connections(), before) << "its connections are not touched";
  // Zero requests shows that the match on the identifier ends the lookup before the given address
  // is used.
  EXPECT_EQ(fake.requestCount(), 0u) << "no test of the given address";
}

TEST_F(ServerManagerTest, UnknownIdentifierGivesATemporaryRecordForTheAddress) {
  zelk::test::LoopbackHTTPServer fake;
  fake.http().Get("/library/sections", [](const testhttp::Request&, testhttp::Response& res) {
    res.set_content(R"(<MediaContainer size="0"/>)", "text/xml");
  });
  // The root answer carries the identifier that is looked up below, "tmp-1", so the address really
  // belongs to the wanted server.
  fake.http().Get("/", [](const testhttp::Request&, testhttp::Response& res) {
    res.set_content(R"(<MediaContainer friendlyName="Temp" machineIdentifier="tmp-1" version="0.9.8.0"/>)",
                    "text/xml");
  });
  ASSERT_TRUE(fake.start());
  // The directory holds a record with another identifier, so the lookup has something to pass over
  // and still finds no match.
  settings()->setServers({managerRecord("srv-other", "Other")});

  struct Case {
    const char* name;
    std::optional<std::string> scheme;
    std::optional<std::string> token;
  };
  const std::vector<Case> cases = {
      {"scheme and token", std::string("https"), std::string("secret-token")},
      {"neither", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<JXCServer> found = lookUp("tmp-1", "127.0.0.1", fake.port(), c.scheme, c.token);
    auto temporary = std::dynamic_pointer_cast<JXServerConfig>(found);
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->identifier(), "tmp-1");
    std::vector<Dictionary> connections = temporary->connections();
    ASSERT_EQ(connections.size(), 1u);
    const Dictionary& connection = connections.front();
    EXPECT_EQ(ZelkConnection::connectionHost(connection), "127.0.0.1");
    EXPECT_EQ(ZelkConnection::connectionPortString(connection), std::to_string(fake.port())) << "port as decimal text";
    EXPECT_EQ(ZelkConnection::connectionType(connection), JXCConnectionType::manual);
    // A scheme or token that was not given must leave its key out altogether, not store an empty
    // value; the two checks below read the values only where they were given.
    EXPECT_EQ(connection.contains("Scheme"), c.scheme.has_value());
    EXPECT_EQ(connection.contains("AccessToken"), c.token.has_value());
    if (c.scheme) {
      EXPECT_EQ(ZelkConnection::connectionScheme(connection), *c.scheme);
    }
    if (c.token) {
      EXPECT_EQ(ZelkConnection::connectionAccessToken(connection), *c.token);
    }
    // Holds if a test has finished or if none is running; it fails only for a record that is
    // unchecked and still being tested.
    EXPECT_TRUE(temporary->reachabilityChecked() || !temporary->checkingReachability())
        << "its connection test is over when the answer comes";

    // Not stored, and a second call makes a second record.
    for (const auto& s : settings()->servers()) EXPECT_NE(s, temporary);
    // The lookup without an address finds nothing, which confirms from the manager's side that the
    // record was not added.
    EXPECT_FALSE(manager()->serverWithIdentifier("tmp-1"));
    Ref<JXCServer> again = lookUp("tmp-1", "127.0.0.1", fake.port(), c.scheme, c.token);
    EXPECT_NE(again, found);
  }
  // The plain-http record was tested on the calling thread before it came back.
  EXPECT_FALSE(fake.requests("/library/sections").empty());
}

// One server of a bestServer case.
struct Spec {
  const char* name;
  // Turned by makeServer into a current connection plus the mark that reachability was checked.
  bool reachable;
  bool local;
  bool transcodes;
  // Defaults to true so that rows may leave it out; only the row with "theirs" passes false.
  bool owned = true;
};

struct BestCase {
  const char* name;
  std::optional<Spec> current;  // also in the directory, first
  std::vector<Spec> others;     // in the directory in this order
  // No value means that bestServer() must return nothing.
  std::optional<std::string> expected;
};

// Builds the state directly through setters, so no connection test has to run. Position 0 gives
// the prefix A and position 1 gives B: "cur" followed by "x" become "Acur" and "Bx", which sort in
// that order.
Ref<JXServerConfig> makeServer(const Spec& spec, int position) {
  // Friendly names keep the directory in the order of the case.
  auto server = managerRecord(spec.name, std::string(1, static_cast<char>('A' + position)) + spec.name);
  server->setLocal(spec.local);
  server->setSupportsVideoTranscoding(spec.transcodes);
  if (spec.owned) {
    server->setOwned(true);
  } else {
    server->setOwned(false);
    // The record is tied to a different account besides being marked as not owned, which is what
    // keeps it out of the candidates.
    server->setMyZelkAccount(std::string("somebody-else@example.com"));
  }
  if (spec.reachable) {
    server->setCurrentConnection(server->connections().front());
    server->setReachabilityChecked(true);
  }
  return server;
}

TEST_F(ServerManagerTest, BestServerForTranscoding) {
  // In the fourth row "down" fails on reachability and "roam" on being local, so "b" is the first
  // to meet all conditions and "c" comes too late. In the row after it nothing is local, and the
  // last transcoding server wins instead of the first.
  const std::vector<BestCase> cases = {
      {"current local and transcoding wins over another such server",
       Spec{"cur", true, true, true}, {{"x", true, true, true}}, "cur"},
      {"the current one counts even when not reachable",
       Spec{"cur", false, true, true}, {{"x", true, true, true}}, "cur"},
      {"no current: a reachable owned server that cannot transcode",
       std::nullopt, {{"x", true, true, false}}, "x"},
      {"first reachable, local and transcoding owned server",
       std::nullopt,
       {{"down", false, true, true}, {"roam", true, false, true}, {"b", true, true, true}, {"c", true, true, true}},
       "b"},
      {"all roaming: the last reachable one that transcodes",
       Spec{"cur", true, false, true}, {{"a", true, false, true}, {"b", true, false, true}}, "b"},
      {"current that cannot transcode stays when no other transcodes",
       Spec{"cur", true, true, false}, {{"x", true, true, false}}, "cur"},
      {"no current: the first reachable one when none transcodes",
       std::nullopt, {{"x", true, true, false}, {"y", true, true, false}}, "x"},
      {"servers of other accounts are not candidates",
       std::nullopt, {{"theirs", true, false, true, false}}, std::nullopt},
      {"nothing reachable and no current", std::nullopt, {{"x", false, true, true}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, not once per row, so the previous row's servers have to
    // be removed here.
    reset();
    std::vector<Ref<JXServerConfig>> directory;
    Ref<JXServerConfig> current;
    int position = 0;
    if (c.current) {
      // The current server takes position 0 and thus the prefix A, which puts it ahead of the
      // others.
      current = makeServer(*c.current, position++);
      directory.push_back(current);
    }
    for (const auto& spec : c.others) directory.push_back(makeServer(spec, position++));
    settings()->setServers(directory);
    if (current) settings()->setCurrentServer(current, false);

    Ref<JXCServer> best = manager()->bestServer();
    if (!c.expected) {
      EXPECT_FALSE(best) << best->identifier().value_or("");
    } else {
      // Stops the test before a null result is dereferenced on the next line; the remaining rows
      // are then not run.
      ASSERT_TRUE(best);
      EXPECT_EQ(best->identifier(), *c.expected);
    }
  }
}

}  // namespace
