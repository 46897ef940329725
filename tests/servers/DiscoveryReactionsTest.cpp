// The settings store as the delegate of its LAN finder and as the watcher of
// the Wi-Fi link: found, changed and lost services, stopping discovery,
// losing Wi-Fi, the background and the foreground, and the network
// identifier. The finder's calls are made directly with service records;
// searches go to a port on 127.0.0.1 where nothing answers.
#include "servers/JXConfigSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCNetworkEndpoints.h"
#include "core/UIApplication.h"
#include "servers/JXCService.h"
#include "servers/JXCServiceFinder.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "tests/servers/DiscoveryTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using platform::Dictionary;
using zelk::test::LogCapture;
using zelk::test::runUntil;

namespace {

// Port 9 of 127.0.0.1: nothing listens, so the reachability test of a
// record that gets the service's connection ends at once.
Ref<JXCService> service(const std::string& identifier, const std::string& name, const std::string& host = "127.0.0.1",
                        unsigned port = 9) {
  // Every call makes a new object, so a test that later compares a record's service with the one
  // it found must keep the Ref from this call.
  return makeRef<JXCZelkServerService>(identifier, name, "1.2.3", host, port, JXCServiceHeaders{},
                                       platform::Date::now());
}

// The port is text here but a number in service(): a service on 32401 is expected as a connection
// with port "32401". Comparing the whole dictionary checks host, port, type and token at once.
Dictionary serverConnection(const std::string& host, const std::string& port, JXCConnectionType type,
                      std::optional<std::string> token = std::nullopt) {
  return ZelkConnection::connectionWithHost(host, port, type, std::move(token));
}

Ref<JXServerConfig> record(const std::string& identifier, const std::string& name,
                           std::vector<Dictionary> connections) {
  auto server = JXServerConfig::create();
  server->setIdentifier(identifier);
  server->setFriendlyName(name);
  server->setConnections(std::move(connections));
  return server;
}

// Keeps the order of the connections, so a comparison with its result checks their order as well
// as their types, but not their hosts, ports or tokens.
std::vector<JXCConnectionType> types(const Ref<JXServerConfig>& server) {
  std::vector<JXCConnectionType> out;
  for (const auto& c : server->connections()) out.push_back(ZelkConnection::connectionType(c));
  return out;
}

// Looks for this very record, not for one with the same identifier, so a copy or replacement in
// the list does not count.
bool listed(const Ref<JXConfigSettings>& store, const Ref<JXServerConfig>& server) {
  auto list = store->servers();
  return std::find(list.begin(), list.end(), server) != list.end();
}

// Gives the first match, or null when there is none, so callers assert on the result before using
// it. A duplicate would go unnoticed here, which is why tests also check the size of the list.
Ref<JXServerConfig> listedWithIdentifier(const Ref<JXConfigSettings>& store, const std::string& identifier) {
  for (const auto& s : store->servers())
    if (s->identifier() == identifier) return s;
  return nullptr;
}

class DiscoveryReactionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the first store is made, so that a search started by any store in these tests
    // goes to the silent loopback port.
    silentDiscovery_.emplace();
    // A found server's library update reaches the process's content manager
    // on a background queue, after the test, and makes the shared store
    // there; that store would search for the rest of the process wherever a
    // later test points discovery. Made here, with discovery off, it stays
    // quiet: the notices these tests post reach it too.
    JXConfigSettings::sharedInstance()->stopAutodiscovery();
  }
  void TearDown() override {
    // The empty block waits its turn behind saves already on the queue, so they finish before the
    // store is let go.
    for (auto& store : stores_) {
      store->stopAutodiscovery();
      store->saveQueue()->sync([] {});
    }
    // The stores are released while discovery still points at the silent port; the old endpoints
    // come back last.
    stores_.clear();
    platform::DeviceProfile::resetCurrent();
    silentDiscovery_.reset();
  }

  // A new file: discovery on, and a new watcher reports Wi-Fi.
  Ref<JXConfigSettings> makeStore(std::vector<const JXServerConfig*> withSyncItems = {}) {
    auto store = JXConfigSettings::withConfigFilePath(zelk::test::makeTempDir("discovery") + "/Config.plist");
    // Stands in for the real check for sync items: a server has them exactly when its address is
    // in the list. The pointers are compared and not dereferenced, and with the default empty list
    // no server has any.
    store->setSyncItemsTest([withSyncItems](const Ref<JXServerConfig>& server) {
      return std::find(withSyncItems.begin(), withSyncItems.end(), server.get()) != withSyncItems.end();
    });
    // Kept by the fixture too, so TearDown stops the store even when a failed ASSERT leaves the
    // test early.
    stores_.push_back(store);
    return store;
  }
  // Calls the delegate method on the test's own thread with the store's own finder, so no datagram
  // is needed and the result can be checked as soon as it returns.
  static void add(const Ref<JXConfigSettings>& store, const Ref<JXCService>& s) {
    store->serviceFinderDidAddService(store->serviceFinder(), s);
  }
  static void update(const Ref<JXConfigSettings>& store, const Ref<JXCService>& s) {
    store->serviceFinderDidUpdateService(store->serviceFinder(), s);
  }
  static void remove(const Ref<JXConfigSettings>& store, const Ref<JXCService>& s) {
    store->serviceFinderDidRemoveService(store->serviceFinder(), s);
  }
  static void post(std::string_view name) { platform::NotificationCenter::defaultCenter().post(name); }

  std::optional<discovery_test::ScopedSilentDiscovery> silentDiscovery_;
  std::vector<Ref<JXConfigSettings>> stores_;
};

// ---- Found, changed, lost

TEST_F(DiscoveryReactionsTest, FoundServerBecomesARecordWithALANConnection) {
  auto store = makeStore();
  // The finder holds its delegate weakly, hence the lock. The cast gives the address of the
  // store's delegate base, which may differ from the address of the store itself.
  ASSERT_EQ(store->serviceFinder()->delegate().lock().get(), static_cast<JXCServiceFinderDelegate*>(store.get()));
  LogCapture log;
  auto found = service("m1", "Den", "127.0.0.1", 32401);
  add(store, found);
  auto server = listedWithIdentifier(store, "m1");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->friendlyName(), std::optional<std::string>("Den"));
  EXPECT_EQ(server->service(), found);
  auto connections = server->connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0], serverConnection("127.0.0.1", "32401", JXCConnectionType::discovered));
  EXPECT_TRUE(log.contains("Found server m1 (Den) by autodiscovery (127.0.0.1)"));
  // Found again: still one record with one LAN connection.
  add(store, found);
  EXPECT_EQ(store->servers().size(), 1u);
  EXPECT_EQ(server->connections().size(), 1u);
}

// The account's connection has the same host and port as the found service. Losing the service
// must therefore match on the connection's type as well, or the account's way to the server would
// go with it. The found connection is also expected ahead of the older one.
TEST_F(DiscoveryReactionsTest, ServerKnownFromTheAccountTakesTheFoundNameAndLosesOnlyItsLANConnection) {
  auto store = makeStore();
  auto known = record("m1", "Old name", {serverConnection("127.0.0.1", "9", JXCConnectionType::myZelk, "t")});
  store->addOrMergeServer(known);
  auto found = service("m1", "Found name");
  add(store, found);
  ASSERT_EQ(store->servers().size(), 1u);
  EXPECT_EQ(store->servers()[0], known);
  EXPECT_EQ(known->friendlyName(), std::optional<std::string>("Found name"));
  EXPECT_EQ(types(known), (std::vector<JXCConnectionType>{JXCConnectionType::discovered, JXCConnectionType::myZelk}));
  EXPECT_EQ(known->service(), found);

  remove(store, found);
  EXPECT_TRUE(listed(store, known));
  EXPECT_EQ(types(known), (std::vector<JXCConnectionType>{JXCConnectionType::myZelk}));
}

// Each connection that must survive differs from the lost one in a single respect: the second has
// another host, the third another type.
TEST_F(DiscoveryReactionsTest, LostServiceTakesOnlyTheConnectionOnItsHost) {
  auto store = makeStore();
  auto known = record("m1", "Den",
                      {serverConnection("127.0.0.1", "9", JXCConnectionType::discovered),
                       serverConnection("127.0.0.2", "9", JXCConnectionType::discovered),
                       serverConnection("127.0.0.1", "9", JXCConnectionType::manual)});
  store->addOrMergeServer(known);
  // This service was never added and the record holds none, so the store has to find the record by
  // identifier and the connection by host.
  remove(store, service("m1", "Den", "127.0.0.1"));
  EXPECT_EQ(known->connections(),
            (std::vector<Dictionary>{serverConnection("127.0.0.2", "9", JXCConnectionType::discovered),
                                     serverConnection("127.0.0.1", "9", JXCConnectionType::manual)}));
  // An identifier nobody has does nothing.
  remove(store, service("nobody", "x", "127.0.0.2"));
  EXPECT_EQ(known->connections().size(), 2u);
}

TEST_F(DiscoveryReactionsTest, UpdateFollowsTheNameAndAlwaysRefreshesTheProxiedPlayers) {
  auto store = makeStore();
  // A fixed neighbour makes the sorting visible: "Den" comes after "Bravo" and "Attic" before it,
  // so the rename moves the server from the back of the list to the front.
  store->addOrMergeServer(record("z", "Bravo", {serverConnection("127.0.0.1", "9", JXCConnectionType::manual)}));
  auto found = service("m1", "Den");
  add(store, found);
  auto server = listedWithIdentifier(store, "m1");
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(store->servers().back(), server);
  int notices = 0;
  // Observed after both servers are in, so that adding them is not counted.
  auto token = store->observeValue("servers", [&](std::string_view) { ++notices; });

  struct Case {
    const char* label;
    std::string name;
    int notices;
  };
  // The cases share one store and their order matters: the first finds the name "Den" already in
  // place and expects no notice, the second changes it and expects one.
  for (const Case& c : {Case{"same name", "Den", 0}, Case{"new name", "Attic", 1}}) {
    SCOPED_TRACE(c.label);
    notices = 0;
    LogCapture log;
    // Changes the service object the record already holds, then reports that same object as
    // updated. The temporary service only carries the new values.
    found->updateValuesFromService(*service("m1", c.name));
    update(store, found);
    EXPECT_EQ(server->friendlyName(), std::optional<std::string>(c.name));
    EXPECT_EQ(notices, c.notices);
    // A new name keeps the list sorted.
    EXPECT_EQ(store->servers().front() == server, c.name == "Attic");
    // Either way the proxied players are refreshed on a background queue,
    // which logs whether it updates them.
    EXPECT_TRUE(runUntil([&] { return log.contains("proxied players for"); }));
  }
}

TEST_F(DiscoveryReactionsTest, UpdateOfAServiceNoRecordHoldsIsIgnored) {
  auto store = makeStore();
  LogCapture log;
  int notices = 0;
  auto token = store->observeValue("servers", [&](std::string_view) { ++notices; });
  update(store, service("m9", "Nowhere", "127.0.0.9"));
  EXPECT_TRUE(log.contains("Host 127.0.0.9 has no associated server - update ignored."));
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(store->servers().empty());
}

// ---- Stopping and losing Wi-Fi

struct StopCase {
  const char* label;
  // Must not return before the stop has taken effect, because the test checks the list straight
  // afterwards. Cases that stop indirectly do their own waiting.
  std::function<void(const Ref<JXConfigSettings>&)> stop;
};

class DiscoveryStopTest : public DiscoveryReactionsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DiscoveryStopTest, EveryLANConnectionGoesAndLANOnlyServersWithoutSyncItemsLeave) {
  // One record for each outcome: the first loses its last connection and leaves, the second stays
  // with its manual connection, and the third stays with no connection because it has sync items.
  auto lanOnly = record("a", "LAN only", {});
  auto alsoManual = record("b", "Also manual", {serverConnection("127.0.0.1", "9", JXCConnectionType::manual)});
  auto synced = record("c", "Synced", {});
  auto store = makeStore({synced.get()});
  auto sa = service("a", "LAN only", "127.0.0.1", 9);
  auto sb = service("b", "Also manual", "127.0.0.1", 10);
  for (auto& r : {lanOnly, alsoManual, synced}) store->addOrMergeServer(r);
  add(store, sa);
  add(store, sb);
  // Added without a service behind it, on a host no service here uses, so the stop must clear LAN
  // connections by their type and not by going through known services.
  synced->addConnection("127.0.0.3", "9", JXCConnectionType::discovered);
  // The found service joined the record added earlier instead of making a second one, so the
  // checks below can use these Refs.
  ASSERT_EQ(types(lanOnly), (std::vector<JXCConnectionType>{JXCConnectionType::discovered}));

  discovery_test::RemovalRecorder removals;

  GetParam().stop(store);
  EXPECT_FALSE(listed(store, lanOnly));
  EXPECT_TRUE(listed(store, alsoManual));
  EXPECT_EQ(types(alsoManual), (std::vector<JXCConnectionType>{JXCConnectionType::manual}));
  EXPECT_TRUE(listed(store, synced));
  EXPECT_TRUE(synced->connections().empty());
  EXPECT_FALSE(store->serviceFinder()->running());
  // The notifications may come from another thread, so this waits for them. The two checks for no
  // removal follow once the expected one has arrived.
  EXPECT_TRUE(runUntil([&] { return removals.sawRemovalOf(lanOnly.get()); }));
  EXPECT_FALSE(removals.sawRemovalOf(alsoManual.get()));
  EXPECT_FALSE(removals.sawRemovalOf(synced.get()));
}

// Every way of stopping must leave the same result. The labels become part of the test names, so
// they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Stops, DiscoveryStopTest,
    ::testing::Values(StopCase{"stopAutodiscovery", [](const Ref<JXConfigSettings>& s) { s->stopAutodiscovery(); }},
                      StopCase{"switchOff", [](const Ref<JXConfigSettings>& s) { s->setAutoDetectServers(false); }},
                      StopCase{"stopOffTheMainThread",
                               [](const Ref<JXConfigSettings>& s) {
                                 // The join shows only that the call returned. The finder may be
                                 // stopped later on the main thread, so the next line runs the
                                 // loop until it is.
                                 std::thread([s] { s->stopAutodiscovery(); }).join();
                                 ASSERT_TRUE(runUntil([&] { return !s->serviceFinder()->running(); }));
                               }},
                      StopCase{"wifiLost",
                               [](const Ref<JXConfigSettings>& s) {
                                 // The wait is on the store's own flag, and the test then reads
                                 // running() without waiting again, so the finder must have
                                 // stopped by the time the flag is seen to be false.
                                 s->localWiFiReachability()->setNotReachable();
                                 ASSERT_TRUE(runUntil([&] { return !s->localWiFiReachable(); }));
                               }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.label); });

// ---- Background and foreground

TEST_F(DiscoveryReactionsTest, BackgroundPausesAndForegroundResumesOnlyWhileDiscoveryIsWanted) {
  struct Case {
    const char* label;
    bool switchOn;
    bool wifi;
    bool searchesAfterForeground;
  };
  const std::vector<Case> cases = {
      {"switch on, on Wi-Fi", true, true, true},
      {"switch off", false, true, false},
      {"off Wi-Fi", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto store = makeStore();
    auto finder = store->serviceFinder();
    if (!c.switchOn) store->setAutoDetectServers(false);
    if (!c.wifi) {
      store->localWiFiReachability()->setNotReachable();
      ASSERT_TRUE(runUntil([&] { return !store->localWiFiReachable(); }));
    }
    EXPECT_EQ(finder->running(), c.switchOn && c.wifi);

    // Nothing waits after the posts, so the store has to react while the notification is being
    // delivered. Pausing is checked only where a search was running.
    post(UIApplicationDidEnterBackgroundNotification);
    if (c.switchOn && c.wifi) {
      EXPECT_TRUE(finder->paused());
    }
    post(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(finder->running(), c.searchesAfterForeground);
    if (c.searchesAfterForeground) {
      EXPECT_FALSE(finder->paused());
    }
    // Nothing found while discovery is off stays: a found server is taken
    // away again by the next stop.
    if (!c.searchesAfterForeground) {
      add(store, service("late", "Late"));
      store->stopAutodiscovery();
      EXPECT_EQ(listedWithIdentifier(store, "late"), nullptr);
    }
    // The store stays alive in the fixture until TearDown, so it is stopped here instead of being
    // left searching when the next case begins.
    store->stopAutodiscovery();
  }
}

TEST_F(DiscoveryReactionsTest, SwitchingDiscoveryOnInTheBackgroundWaitsForTheForeground) {
  auto store = makeStore();
  auto finder = store->serviceFinder();
  // Off before the background, so there is no paused search to resume: the foreground has to start
  // one because the switch was turned on in between.
  store->setAutoDetectServers(false);
  post(UIApplicationDidEnterBackgroundNotification);
  store->setAutoDetectServers(true);
  EXPECT_FALSE(finder->running());
  post(UIApplicationWillEnterForegroundNotification);
  EXPECT_TRUE(finder->running());
}

// ---- The Wi-Fi network

platform::DeviceProfile profileOnNetwork(std::optional<std::string> bssid) {
  // Starts from a copy of the current profile, so only the Wi-Fi details differ. Without a BSSID
  // the interface remains but has no network information, which is how a test gets Wi-Fi with an
  // unknown network.
  platform::DeviceProfile p = *platform::DeviceProfile::current();
  p.wifiInterfaces = {"en0"};
  p.wifiNetworkInfo.clear();
  if (bssid) p.wifiNetworkInfo["en0"] = Dictionary{{"BSSID", *bssid}, {"SSID", "Home"}};
  return p;
}

TEST_F(DiscoveryReactionsTest, CheckForNewNetwork) {
  struct Case {
    const char* label;
    bool wifi;
    std::optional<std::string> current;
    std::optional<std::string> stored;
    bool answer;
    std::optional<std::string> storedAfter;
    const char* logLine;
  };
  // Off Wi-Fi the answer tells whether something was stored: "aa:bb" is cleared and gives true,
  // nothing stored gives false. In the first of those rows the profile still names a network, so
  // reachability must be what decides.
  const std::vector<Case> cases = {
      {"same network", true, "aa:bb", "aa:bb", false, "aa:bb", "On the same WiFi network as last time (aa:bb)."},
      {"other network", true, "cc:dd", "aa:bb", true, "cc:dd",
       "On a different WiFi network than last time (aa:bb -> cc:dd)."},
      {"first network", true, "aa:bb", std::nullopt, true, "aa:bb",
       "On a different WiFi network than last time ((null) -> aa:bb)."},
      // nil never equals nil.
      {"no identifier on Wi-Fi", true, std::nullopt, std::nullopt, true, std::nullopt,
       "On a different WiFi network than last time ((null) -> (null))."},
      {"off Wi-Fi with one stored", false, "aa:bb", "aa:bb", true, std::nullopt,
       "Not on WiFi - setting the last network identifier to nil."},
      {"off Wi-Fi with none stored", false, std::nullopt, std::nullopt, false, std::nullopt,
       "Not on WiFi - setting the last network identifier to nil."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::DeviceProfile::setCurrent(profileOnNetwork(c.current));
    auto store = makeStore();
    if (!c.wifi) {
      store->localWiFiReachability()->setNotReachable();
      ASSERT_TRUE(runUntil([&] { return !store->localWiFiReachable(); }));
    }
    // Set after the store is made and the loss of Wi-Fi has settled, so nothing done in those
    // steps can change the starting value. The log capture begins later still, to hold just the
    // lines of the check.
    store->setLastNetworkIdentifier(c.stored);
    LogCapture log;
    EXPECT_EQ(store->checkForNewNetwork(), c.answer);
    EXPECT_EQ(store->lastNetworkIdentifier(), c.storedAfter);
    EXPECT_TRUE(log.contains(c.logLine));
    // Lets the save finish before the file is read.
    store->saveQueue()->sync([] {});
    auto file = platform::Plist::readFile(store->configFilePath());
    ASSERT_TRUE(file && file->dictionary());
    auto it = file->dictionary()->find("lastNetworkIdentifier");
    // A cleared identifier must be missing from the file, not saved as an empty value.
    EXPECT_EQ(it != file->dictionary()->end(), c.storedAfter.has_value());
  }
}

TEST_F(DiscoveryReactionsTest, UpdateLastNetworkIdentifierRecordsTheCurrentNetworkAndSaves) {
  platform::DeviceProfile::setCurrent(profileOnNetwork("ee:ff"));
  auto store = makeStore();
  store->updateLastNetworkIdentifier();
  EXPECT_EQ(store->lastNetworkIdentifier(), std::optional<std::string>("ee:ff"));
  store->saveQueue()->sync([] {});
  // A second store on the same file shows that the identifier was written to disk and is read
  // back, not just kept in memory.
  auto again = JXConfigSettings::withConfigFilePath(store->configFilePath());
  stores_.push_back(again);
  EXPECT_EQ(again->lastNetworkIdentifier(), std::optional<std::string>("ee:ff"));

  platform::DeviceProfile::setCurrent(profileOnNetwork(std::nullopt));
  // With no network to name, the update clears the stored identifier instead of keeping the old
  // one.
  again->updateLastNetworkIdentifier();
  EXPECT_EQ(again->lastNetworkIdentifier(), std::nullopt);
}

}  // namespace
