// The reachability test of a server record against fake servers on
// 127.0.0.1: which connection wins, when the test ends, what it announces
// and answers.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <variant>

#include "core/JXCNetworkEndpoints.h"
#include "servers/JXNetUtils.h"
#include "servers/JXServerConfig.h"
#include "tests/servers/ReachabilityTestSupport.h"

using namespace zelk::test;
using platform::Dictionary;

namespace {

// Well below one probe's 15 s time-out: a test that waited for a black hole
// would take longer.
constexpr double kWellBeforeTimeout = 12.0;

// An endpoint that answers after a delay with a status. By default it names the identifier that
// recordWith() gives the record, so a plain Answer counts as the right machine.
struct Answer {
  const char* host;
  double delay = 0;
  int status = 200;
  std::string identifier = kServerIdentifier;
};
// An endpoint that leaves a probe without an answer. A test ending early despite one shows that it
// did not wait for every probe.
struct Hole {
  const char* host;
};
struct Refused {
  const char* host;
};
using Endpoint = std::variant<Answer, Hole, Refused>;

// The endpoints of one case, alive for the case.
class Endpoints {
 public:
  // Starts a fake for each endpoint and adds its connection in the same order, so an index into
  // the case's endpoints is also an index into the record's connections. The fakes are held by
  // pointer and keep their addresses while the vectors grow.
  explicit Endpoints(const std::vector<Endpoint>& endpoints) {
    for (const auto& endpoint : endpoints) {
      if (auto* answer = std::get_if<Answer>(&endpoint)) {
        auto server = std::make_unique<FakeMediaServer>(
            FakeMediaServer::Script{answer->delay, answer->status, answer->identifier, ""});
        EXPECT_TRUE(server->started());
        connections.push_back(server->connection(answer->host));
        servers.push_back(std::move(server));
      } else if (auto* hole = std::get_if<Hole>(&endpoint)) {
        holes.push_back(std::make_unique<BlackHole>());
        connections.push_back(holes.back()->connection(hole->host));
      } else {
        refused.push_back(std::make_unique<ClosedPort>());
        connections.push_back(refused.back()->connection(std::get<Refused>(endpoint).host));
      }
    }
  }
  std::vector<Dictionary> connections;
  std::vector<std::unique_ptr<FakeMediaServer>> servers;
  std::vector<std::unique_ptr<BlackHole>> holes;
  std::vector<std::unique_ptr<ClosedPort>> refused;
};

// The record expects kServerIdentifier, which is what a probe's answer is compared with. The
// connections keep the order they are given in.
Ref<JXServerConfig> recordWith(std::vector<Dictionary> connections) {
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string(kServerIdentifier));
  record->setFriendlyName(std::string("Fake"));
  record->setConnections(std::move(connections));
  return record;
}

// Probes of this record's connections only: records of earlier tests may
// still be about.
size_t probesLogged(LogRecorder& log, const JXServerConfig& record) {
  size_t count = 0;
  // The blank after the URL ends the match there. Without it, a URL ending in port 3240 would also
  // count the lines for port 32401. The count covers the recorder's whole life, so later checks in
  // a test expect running totals.
  for (const auto& connection : record.connections())
    count += log.linesStartingWith("Testing if connection is reachable to " +
                                   JXNetUtils::urlStringForConnection(connection) + " ")
                 .size();
  return count;
}

// The online state, the Wi-Fi state and the endpoints are shared by the process, so they are set
// before each test instead of being relied on from the one before.
class ServerReachabilityTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { setOnline(true); }
  void SetUp() override {
    setOnline(true);
    setWiFi(true);
    // An empty suffix switches off the wide-area rule, which could otherwise keep the fakes' hosts
    // from being probed.
    JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.wideAreaHostSuffix.clear(); });
  }
  void TearDown() override { setWiFi(true); }
};

// ---- Which connection wins, and when the test ends

struct SelectionCase {
  const char* name;
  bool wifi;
  std::vector<Endpoint> endpoints;
  int winner;  // index of the chosen connection, -1: none
  JXReachabilityTestResult result;
  // A lower bound in seconds; 0 sets none. It shows that a less fitting answer was held back
  // instead of being taken at once.
  double atLeastSeconds;  // the grace period must have passed
};

class SelectionTest : public ServerReachabilityTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, ChoosesAndEndsAsTheAnswersAllow) {
  const auto& c = GetParam();
  setWiFi(c.wifi);
  Endpoints endpoints(c.endpoints);
  auto record = recordWith(endpoints.connections);
  // Listens before the test starts, so that an early announcement is counted as well.
  ReachabilityAnnouncements announcements(record);

  auto run = runReachabilityTest(record);
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.result, c.result);
  // The bound lies below the time-out of a single probe, so a run that waited for a silent
  // endpoint would fail here.
  EXPECT_LT(run.seconds, kWellBeforeTimeout);
  EXPECT_GE(run.seconds, c.atLeastSeconds);
  // A test that ran to its end marks the record as checked, even when no connection was found.
  EXPECT_TRUE(record->reachabilityChecked());
  if (c.winner < 0) {
    EXPECT_FALSE(record->currentConnection());
    EXPECT_FALSE(record->reachable());
  } else {
    ASSERT_TRUE(record->currentConnection());
    // The chosen connection is compared by value as well as by index, so a record that had
    // reordered its connections would be noticed.
    EXPECT_EQ(*record->currentConnection(), endpoints.connections[static_cast<size_t>(c.winner)]);
    EXPECT_EQ(record->currentConnectionIndex(), c.winner);
    EXPECT_TRUE(record->reachable());
  }
  // The announcement can come after the run has returned. The wait ends at the first one;
  // announcements that come much later are the subject of a separate test below.
  runUntil([&] { return announcements.count() > 0; }, 2.0);
  EXPECT_EQ(announcements.count(), 1);
  EXPECT_FALSE(announcements.postedOffMain());
}

// On Wi-Fi a private address is the fitting answer, off Wi-Fi a public one.
const SelectionCase kSelectionCases[] = {
    {"OnWiFiTheLanAddressWinsAtOnceOverAnEarlierPublicAnswer",
     true,
     {Answer{kPublicHost, 0.1}, Answer{kPrivateHost, 0.5}, Hole{kPrivateHost}},
     1,
     JXReachabilityTestResult::finished,
     0},
    {"OffWiFiThePublicAddressWinsOverTheLanAddress",
     false,
     {Answer{kPrivateHost, 0.0}, Answer{kPublicHost, 0.3}, Hole{kPublicHost}},
     1,
     JXReachabilityTestResult::finished,
     0},
    {"OnlyPublicAnswersBeforeTheGraceEndsTheLowestIndexWinsAtTheLastAnswer",
     true,
     {Answer{kPublicHost, 0.4}, Answer{kPublicHost, 0.0}},
     0,
     JXReachabilityTestResult::finished,
     0},
    {"ASlowAnswerWinsWhenItsGracePeriodEnds",
     true,
     {Hole{kPrivateHost}, Answer{kPublicHost, 0.1}},
     1,
     JXReachabilityTestResult::finished,
     1.5},
    {"AnotherMachineIdentifierIsNotChosen",
     true,
     {Answer{kPrivateHost, 0.0, 200, "someone-else"}, Answer{kPublicHost, 0.2}},
     1,
     JXReachabilityTestResult::finished,
     0},
    {"AnUnauthorizedConnectionMakesTheResultUnauthorizedEvenWithAWinner",
     true,
     {Answer{kPrivateHost, 0.0, 401}, Answer{kPrivateHost, 0.3}},
     1,
     JXReachabilityTestResult::unauthorized,
     0},
    {"NothingAnswersAndNilIsAnnounced",
     true,
     {Answer{kPrivateHost, 0.0, 500}, Refused{kPrivateHost}, Answer{kPublicHost, 0.0, 404}},
     -1,
     JXReachabilityTestResult::finished,
     0},
};

// In the first case the public address answers at 0.1 s, but on Wi-Fi it is held back; the LAN
// address at 0.5 s then wins at once, without waiting for the silent third. In the third case
// index 1 answers at 0.0 s and index 0 at 0.4 s. Neither fits Wi-Fi, so the choice falls at the
// last answer and goes to the lower index, 0.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionTest, testing::ValuesIn(kSelectionCases),
                         [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST_F(ServerReachabilityTest, GracePeriodsEndingLaterAnnounceNothing) {
  Endpoints endpoints({Answer{kPublicHost, 0.3}, Answer{kPublicHost, 0.0}});
  auto record = recordWith(endpoints.connections);
  ReachabilityAnnouncements announcements(record);
  auto run = runReachabilityTest(record);
  // Both answers are public while on Wi-Fi, so each starts a grace period, yet the run ends with
  // the last answer at about 0.3 s.
  ASSERT_TRUE(run.returned);
  // Both grace periods have ended by now.
  runUntil([] { return false; }, 2.6 - run.seconds);
  EXPECT_EQ(announcements.count(), 1);
  EXPECT_EQ(record->currentConnectionIndex(), 0);
}

// Linux has no "en0": under loopback confinement the loopback interface
// stands for the Wi-Fi, so a server answering on 127.0.0.1 is on the local
// network and not roaming.
TEST_F(ServerReachabilityTest, AServerOnTheWifiNetworkIsLocal) {
  EXPECT_EQ(JXNetUtils::ipAddressForWifi(), "127.0.0.1");
  // With this mask every address beginning with 127 is on the same network as the Wi-Fi address.
  EXPECT_EQ(JXNetUtils::netmaskForWifi(), "255.0.0.0");
  Endpoints endpoints({Answer{kPrivateHost, 0.0}});
  auto record = recordWith(endpoints.connections);
  auto run = runReachabilityTest(record);
  ASSERT_TRUE(run.returned);
  EXPECT_TRUE(record->reachable());
  EXPECT_TRUE(record->local());
  EXPECT_FALSE(record->roaming());
}

// ---- Probing one connection

struct ProbeCase {
  const char* name;
  int status;
  std::string identifier;
  std::string rootBody;
  JXConnectionProbeResult result;
};

class ProbeTest : public ServerReachabilityTest, public testing::WithParamInterface<ProbeCase> {};

// A probe has two parts: the sections request must succeed and the root must name the record's
// machine. A 200 for the sections is not enough when the root names another machine or is no XML.
TEST_P(ProbeTest, AnswersFromTheSectionsStatusAndTheRootIdentifier) {
  const auto& c = GetParam();
  FakeMediaServer server({0, c.status, c.identifier, c.rootBody});
  ASSERT_TRUE(server.started());
  auto record = recordWith({server.connection(kPrivateHost)});
  // Probes directly, without the selection around it, so the result is that of this one
  // connection.
  EXPECT_EQ(record->connectionIsReachable(server.connection(kPrivateHost)), c.result);
  // A successful probe also fills in the version and the multi-user support. After a failed one
  // the version stays unset, so another machine's details do not end up in this record.
  if (c.result == JXConnectionProbeResult::reachable) {
    EXPECT_EQ(record->version(), "1.2.3.4-abc");
    EXPECT_TRUE(record->supportsMultiUser());
  } else {
    EXPECT_FALSE(record->version());
  }
}

const ProbeCase kProbeCases[] = {
    {"SameMachineIsReachable", 200, kServerIdentifier, "", JXConnectionProbeResult::reachable},
    {"OtherMachineIsUnreachable", 200, "another-machine", "", JXConnectionProbeResult::unreachable},
    {"RootThatIsNoXmlIsUnreachable", 200, kServerIdentifier, "not xml at all", JXConnectionProbeResult::unreachable},
    {"Status401IsUnauthorized", 401, kServerIdentifier, "", JXConnectionProbeResult::unauthorized},
    {"Status404IsUnreachable", 404, kServerIdentifier, "", JXConnectionProbeResult::unreachable},
    {"Status500IsUnreachable", 500, kServerIdentifier, "", JXConnectionProbeResult::unreachable},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProbeTest, testing::ValuesIn(kProbeCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST_F(ServerReachabilityTest, ARefusedConnectionIsUnreachable) {
  ClosedPort port;
  auto record = recordWith({port.connection(kPrivateHost)});
  // With nobody listening the result is the same as for a wrong status: unreachable, with no value
  // of its own for a refused connection.
  EXPECT_EQ(record->connectionIsReachable(port.connection(kPrivateHost)), JXConnectionProbeResult::unreachable);
}

TEST_F(ServerReachabilityTest, AWideAreaHostIsNeverProbed) {
  FakeMediaServer server(FakeMediaServer::Script{});
  ASSERT_TRUE(server.started());
  // The suffix matches the end of the private host's address, which makes the fake a wide-area
  // host.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.wideAreaHostSuffix = ".0.1"; });
  auto record = recordWith({server.connection(kPrivateHost)});
  EXPECT_EQ(record->connectionIsReachable(server.connection(kPrivateHost)), JXConnectionProbeResult::unreachable);
  // The fake was never asked, so the answer comes from the host's name and not from a failed
  // request.
  EXPECT_EQ(server.sectionRequests(), 0u);
  // The same record and the same fake are reachable once the suffix is cleared, so nothing but the
  // suffix held the probe back.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.wideAreaHostSuffix.clear(); });
  EXPECT_EQ(record->connectionIsReachable(server.connection(kPrivateHost)), JXConnectionProbeResult::reachable);
}

TEST_F(ServerReachabilityTest, EachProbeCarriesItsOwnTokenAndNoTokenReachesTheLog) {
  const std::string tokenA = "tokA-1234567890abcdefXYZ";
  const std::string tokenB = "tokB-0987654321fedcbaXYZ";
  // Both hosts are public while on Wi-Fi, so the first answer does not end the test and the
  // second, at 0.3 s, is still waited for. Both fakes therefore get to see a token.
  FakeMediaServer a(FakeMediaServer::Script::after(0.0));
  FakeMediaServer b(FakeMediaServer::Script::after(0.3));
  auto record = recordWith({a.connection(kPublicHost, tokenA), b.connection(kPublicHost, tokenB)});
  LogRecorder log;
  auto run = runReachabilityTest(record);
  ASSERT_TRUE(run.returned);
  ASSERT_FALSE(a.tokens().empty());
  ASSERT_FALSE(b.tokens().empty());
  EXPECT_EQ(a.tokens().front(), tokenA);
  EXPECT_EQ(b.tokens().front(), tokenB);
  // Looks for the whole token in each message recorded during the run.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find(tokenA), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find(tokenB), std::string::npos) << line.message;
  }
  // These lines show that the recorder did capture the run; with an empty log the search for
  // tokens would pass without proving anything. Index 0 is chosen because both answers are equally
  // fitting.
  EXPECT_FALSE(log.linesStartingWith("CONNECTIVITY TEST to Fake COMPLETED in").empty());
  EXPECT_FALSE(log.linesStartingWith("Saving best successful connection information (index: 0)").empty());
}

// ---- Shortcuts

TEST_F(ServerReachabilityTest, AnUnchangedNetworkSkipsEveryRequestUntilReset) {
  FakeMediaServer server(FakeMediaServer::Script{});
  auto record = recordWith({server.connection(kPrivateHost)});
  ReachabilityAnnouncements announcements(record);
  // The first test probes and sets the state that later ones compare with. The log recorder is
  // created after it, so its probe is not in the counts below.
  ASSERT_TRUE(runReachabilityTest(record).returned);
  ASSERT_TRUE(record->reachable());
  runUntil([&] { return announcements.count() == 1; }, 2.0);

  LogRecorder log;
  // Nothing has changed since the last test, so it returns with "finished" and the current
  // connection stays in place without a request.
  auto again = runReachabilityTest(record);
  EXPECT_EQ(again.result, JXReachabilityTestResult::finished);
  EXPECT_EQ(probesLogged(log, *record), 0u);
  EXPECT_EQ(log.linesStartingWith("Nothing appears to have changed - returning").size(), 1u);
  EXPECT_TRUE(record->reachable());

  // Another network state: the test probes again.
  setWiFi(false);
  runReachabilityTest(record);
  // The running total goes from 0 to 1: one connection, probed once in the new network state.
  EXPECT_EQ(probesLogged(log, *record), 1u);
  setWiFi(true);

  auto reset = runReachabilityTest(record, /*reset=*/true);
  EXPECT_EQ(reset.result, JXReachabilityTestResult::finished);
  EXPECT_EQ(probesLogged(log, *record), 2u);
  runUntil([] { return false; }, 0.2);
  // One announcement each from the first test, the one off Wi-Fi and the reset one. The skipped
  // test made none.
  EXPECT_EQ(announcements.count(), 3);
}

TEST_F(ServerReachabilityTest, OfflineOrWithoutConnectionsNothingIsProbedOrAnnounced) {
  FakeMediaServer server(FakeMediaServer::Script{});
  {
    auto empty = recordWith({});
    ReachabilityAnnouncements announcements(empty);
    EXPECT_EQ(runReachabilityTest(empty).result, JXReachabilityTestResult::finished);
    // Without connections there is nothing to test, so the record is not marked as checked.
    EXPECT_FALSE(empty->reachabilityChecked());
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(announcements.count(), 0);
  }

  setOnline(false);
  {
    auto record = recordWith({server.connection(kPrivateHost)});
    // Starts from a record that was found reachable earlier. Going offline must clear its current
    // connection but leave the checked mark.
    record->setCurrentConnectionIndex(0);
    record->setReachabilityChecked(true);
    ReachabilityAnnouncements announcements(record);
    LogRecorder log;
    EXPECT_EQ(runReachabilityTest(record).result, JXReachabilityTestResult::finished);
    EXPECT_FALSE(record->currentConnection());
    EXPECT_TRUE(record->reachabilityChecked());
    // Checked from both ends: the record logged no probe and the fake received no request.
    EXPECT_EQ(probesLogged(log, *record), 0u);
    EXPECT_EQ(server.sectionRequests(), 0u);
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(announcements.count(), 0);
  }
  setOnline(true);
}

// ---- Concurrent tests and cancellation

TEST_F(ServerReachabilityTest, ACancelFromAnotherThreadEndsTheWaitAtOnce) {
  BlackHole first, second;
  auto record = recordWith({first.connection(kPrivateHost), second.connection(kPublicHost)});
  ReachabilityAnnouncements announcements(record);
  LogRecorder log;
  // Cancels from another thread once both probes have been logged. The wait is bounded, so a probe
  // that never starts makes the checks fail instead of hanging the test.
  std::thread canceller([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (probesLogged(log, *record) < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves the test a moment to get from starting its probes to waiting for them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    record->cancelReachabilityUpdate();
  });
  auto run = runReachabilityTest(record);
  // Joined before the first ASSERT: a failed one returns from the function, and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.result, JXReachabilityTestResult::cancelled);
  // Both endpoints are silent, so without the cancel the run would last until the probes time out.
  EXPECT_LT(run.seconds, kWellBeforeTimeout);
  EXPECT_FALSE(record->checkingReachability());
  EXPECT_FALSE(record->currentConnection());
  // A cancelled test leaves the record untested.
  EXPECT_FALSE(record->reachabilityChecked());
  runUntil([&] { return announcements.count() > 0; }, 2.0);
  // A cancelled test is still announced, exactly once, so observers learn that the connection is
  // gone.
  EXPECT_EQ(announcements.count(), 1);
}

TEST_F(ServerReachabilityTest, ASecondTestWaitsForTheRunningOneAndDoesNotProbe) {
  // The delay keeps the first test running long enough for the waiter, which looks every 5 ms, to
  // see its probe and start the second one.
  FakeMediaServer server(FakeMediaServer::Script::after(0.1));
  auto record = recordWith({server.connection(kPublicHost)});
  ReachabilityAnnouncements announcements(record);
  LogRecorder log;
  // Starts as "cancelled", so the "finished" expected below can only come from the second call.
  JXReachabilityTestResult second = JXReachabilityTestResult::cancelled;
  std::thread waiter([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (probesLogged(log, *record) < 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    second = record->updateReachability();
  });
  auto first = runReachabilityTest(record);
  // After the join the waiter's result can be read without a lock.
  waiter.join();
  EXPECT_EQ(first.result, JXReachabilityTestResult::finished);
  EXPECT_EQ(second, JXReachabilityTestResult::finished);
  // One probe for two tests: the second took over the outcome of the running one.
  EXPECT_EQ(probesLogged(log, *record), 1u);
  EXPECT_EQ(log.linesStartingWith("Already checking reachability, waiting for completion.").size(), 1u);
  EXPECT_FALSE(record->checkingReachability());
  runUntil([&] { return announcements.count() > 0; }, 2.0);
  EXPECT_EQ(announcements.count(), 1);
}

TEST_F(ServerReachabilityTest, ASecondTestProbesItselfWhenTheRunningOneWasCancelled) {
  BlackHole hole;
  FakeMediaServer server(FakeMediaServer::Script::after(0.0));
  // The silent endpoint keeps the first test open. The public one answers at once but is held back
  // on Wi-Fi, which leaves time for the second test to start waiting and for the cancel to arrive.
  auto record = recordWith({hole.connection(kPrivateHost), server.connection(kPublicHost)});
  LogRecorder log;
  JXReachabilityTestResult second = JXReachabilityTestResult::cancelled;
  // One deadline for both helper threads, so together they cannot prolong a failing test beyond
  // it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::thread waiter([&] {
    while (probesLogged(log, *record) < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    second = record->updateReachability();
  });
  // Once the second test waits, the first is cancelled.
  std::thread canceller([&] {
    while (log.linesStartingWith("Already checking reachability").empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Reaches the first test alone. The second is still waiting at this point and afterwards has
    // to run a test of its own.
    record->cancelReachabilityUpdate();
  });
  auto first = runReachabilityTest(record);
  canceller.join();
  waiter.join();
  EXPECT_EQ(first.result, JXReachabilityTestResult::cancelled);
  EXPECT_EQ(second, JXReachabilityTestResult::finished);
  // Two connections probed by the first test and the same two by the second, which found no
  // outcome it could take over.
  EXPECT_EQ(probesLogged(log, *record), 4u);
  // The second test chooses index 1, because the endpoint at index 0 stays silent again.
  EXPECT_EQ(record->currentConnectionIndex(), 1);
  EXPECT_TRUE(record->reachabilityChecked());
}

// A cancel asked for while no test runs belongs to no test: a test that
// starts later runs to its end, and a second test that waited for it answers
// that test's outcome (here "unauthorized"), not a plain "finished".
TEST_F(ServerReachabilityTest, AWaitingTestAnswersTheOutcomeOfTheTestItWaitedFor) {
  FakeMediaServer::Script refuse = FakeMediaServer::Script::after(0.3);
  refuse.status = 401;
  FakeMediaServer server(refuse);
  auto record = recordWith({server.connection(kPublicHost)});
  LogRecorder log;
  // Asked for while the record is idle, so it must not affect the test started below.
  record->cancelReachabilityUpdate();
  JXReachabilityTestResult second = JXReachabilityTestResult::cancelled;
  std::thread waiter([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (probesLogged(log, *record) < 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A reset normally forces new probes, but while another test is running it waits for that one
    // and answers its outcome.
    second = record->resetReachability();
  });
  auto first = runReachabilityTest(record);
  waiter.join();
  EXPECT_EQ(first.result, JXReachabilityTestResult::unauthorized);
  EXPECT_EQ(second, JXReachabilityTestResult::unauthorized);
  // Shows that the second "unauthorized" was taken from the first test and not found by a probe of
  // its own.
  EXPECT_EQ(probesLogged(log, *record), 1u);
  EXPECT_FALSE(record->checkingReachability());
}

// A cancel reaches the test that runs when it is asked for, not the next one.
TEST_F(ServerReachabilityTest, ACancelDoesNotReachATestThatStartsAfterIt) {
  FakeMediaServer server(FakeMediaServer::Script::after(0.0));
  auto record = recordWith({server.connection(kPublicHost)});
  record->cancelReachabilityUpdate();
  // The cancel leaves no mark on an idle record; a mark kept here would end the next test before
  // it had begun.
  EXPECT_FALSE(record->updateCancelled());
  auto run = runReachabilityTest(record);
  EXPECT_EQ(run.result, JXReachabilityTestResult::finished);
  EXPECT_TRUE(record->reachabilityChecked());
}

TEST_F(ServerReachabilityTest, NothingReachableClearsTheSettingsCurrentServer) {
  ClosedPort port;
  auto record = recordWith({port.connection(kPrivateHost)});
  // The settings are a shared instance, so the record is made the current server first and the
  // assertion confirms that it took effect.
  auto settings = JXConfigSettings::sharedInstance();
  settings->setCurrentServer(record, false);
  ASSERT_EQ(settings->currentServer(), record);
  EXPECT_EQ(runReachabilityTest(record).result, JXReachabilityTestResult::finished);
  // A test that ends without a reachable connection also takes its server out of the settings.
  // This has happened by the time the run returns, so there is nothing to wait for.
  EXPECT_FALSE(settings->currentServer());
}

}  // namespace

// An observer of the announcement that runs a test of the same record on
// another thread and waits for it: the announcing test holds no lock of the
// record by then, so the second one takes the reachability lock and returns.
TEST_F(ServerReachabilityTest, AnObserverOfTheAnnouncementCanTestTheRecordFromAnotherThread) {
  FakeMediaServer server(FakeMediaServer::Script::after(0.0));
  auto record = recordWith({server.connection(kPrivateHost)});
  // Lets only the first announcement start a second test. Otherwise an announcement made by that
  // test could start yet another one.
  std::atomic<bool> observed{false};
  std::atomic<bool> secondReturned{false};
  // The token keeps the observer registered until the end of the test.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXServerReachabilityChangedNotification, record, [&](const platform::Notification&) {
        if (observed.exchange(true)) return;
        // Shared with the detached thread, which may still be running when the wait below gives
        // up. The promise then lives on until the thread has set it, and the captured record stays
        // alive as well.
        auto returned = std::make_shared<std::promise<JXReachabilityTestResult>>();
        std::future<JXReachabilityTestResult> answer = returned->get_future();
        std::thread([record, returned] { returned->set_value(record->updateReachability()); }).detach();
        // Bounded: a deadlock fails the test instead of hanging it.
        if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
          EXPECT_EQ(answer.get(), JXReachabilityTestResult::finished);
          secondReturned = true;
        }
      });
  auto run = runReachabilityTest(record);
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.result, JXReachabilityTestResult::finished);
  // Announcements are delivered on the main thread while the run loop turns. The observer blocks
  // there until the second test has answered or ten seconds have passed, so secondReturned is
  // settled when this wait ends.
  runUntil([&] { return observed.load(); }, 5.0);
  EXPECT_TRUE(observed.load());
  EXPECT_TRUE(secondReturned.load());
  EXPECT_EQ(record->currentConnectionIndex(), 0);
  EXPECT_FALSE(record->checkingReachability());
}
