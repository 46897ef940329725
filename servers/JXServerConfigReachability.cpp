// The reachability test of a server record: every connection is probed at
// once and the answer that fits the device's network wins.
#include <chrono>
#include <climits>

#include "core/JXCConnectivity.h"
#include "core/JXCDataLoader.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/JXCRootContainer.h"
#include "platform/Dispatch.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXNetUtils.h"
#include "servers/JXServerConfig.h"

namespace {

// Seconds allowed for the library sections request that opens a probe.
constexpr double kProbeTimeout = 15.0;
// Seconds a success that does not fit the network is held back before it may win.
constexpr std::uint64_t kSlowSuccessGraceSeconds = 2;

// The size check must come first: with a suffix longer than the text the unsigned subtraction
// would wrap and compare would throw.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lines for the system console rather than the system's own log.
void writeToConsole(const char* function, std::string text) {
  // The caller passes its own __func__, because __func__ used here would name this helper instead.
  platform::Log::log(platform::kLogFlagInfo, __FILE__, __LINE__, function, std::move(text));
}

// Gives an empty value for a missing connection, so log calls can pass an optional without testing
// it first.
platform::Value maskedConnection(const std::optional<platform::Dictionary>& connection) {
  if (!connection) return platform::Value();
  return platform::Value(ZelkConnection::maskedForLog(*connection));
}

// The address and netmask are plain 32-bit numbers, so updateReachability can compare them for a
// change and announceConnection can mask them.
std::uint32_t wifiAddress() { return JXNetUtils::networkAddressFromPresentationAddress(JXNetUtils::ipAddressForWifi()); }
std::uint32_t wifiNetmask() { return JXNetUtils::networkAddressFromPresentationAddress(JXNetUtils::netmaskForWifi()); }

}  // namespace

// One test. Its fields are guarded by the record's reachabilityStateLock_,
// except `cancelled` (atomic), and `ended` and `outcome` (updateLock_). A
// cancel reaches only the test that was running when it was asked for, and
// a test that waited for this one reads its outcome once `done` is empty.
struct JXServerConfig::ReachabilityTest {
  // Atomic because the loop that queues the probes reads it without taking a lock.
  std::atomic<bool> cancelled{false};
  bool ended = false;
  JXReachabilityTestResult outcome = JXReachabilityTestResult::finished;
  // Entered on creation and left in endTest, so a wait on it blocks for the whole life of the
  // test, even if it begins before the first probe is queued.
  Ref<platform::DispatchGroup> done = [] {
    auto group = platform::DispatchGroup::create();
    group->enter();
    return group;
  }();
  // The first connection that won; the test announces it once it has let
  // go of the record's locks.
  std::optional<platform::Dictionary> winner;
  bool notificationPending = true;
  // Set once, when the test stops waiting. From then on no load is started for the test and no
  // connection can win, however late a probe or a delayed block comes in.
  bool finished = false;
  // Starts at the largest value so that the first success recorded, whatever its index, is lower
  // and gets stored.
  std::uint32_t bestIndex = UINT32_MAX;
  std::optional<platform::Dictionary> bestConnection;
  bool authorized = true;
  std::size_t outstanding = 0;
  // Set while the test may be waiting and null before and after, so whoever signals must check it
  // under the state lock.
  Ref<platform::DispatchSemaphore> semaphore;
  // Loads still under way; once the test has its answer they are stopped,
  // so probes of connections that never answer do not linger for 15 s.
  std::vector<WeakRef<JXCDataLoader>> loaders;
  // What each probe that passed fetched, for the information update.
  std::vector<FetchedAnswers> answers;
};

// Without a test the probe cannot be stopped through the loader list, keeps no fetched answers and
// does not compete with other probes.
JXConnectionProbeResult JXServerConfig::connectionIsReachable(const platform::Dictionary& connection) {
  return probeConnection(connection, nullptr);
}

// Asks for the library sections first and, if that gives 200, for the root document, whose machine
// identifier shows whether this server is the one that answered. The requests are waited for, so
// it must run off the main thread.
JXConnectionProbeResult JXServerConfig::probeConnection(const platform::Dictionary& connection,
                                                        ReachabilityTest* test) {
  const std::string base = JXNetUtils::urlStringForConnection(connection);
  const std::string host = ZelkConnection::connectionHost(connection).value_or("");
  JXCLOG("Testing if connection is reachable to %@ (wifi=%d, local=%d)", base,
         JXConfigSettings::sharedInstance()->localWiFiReachable(), _isLocalIP(host));

  const std::string suffix = JXCNetworkEndpoints::current().wideAreaHostSuffix;
  // Hosts under the wide area suffix are turned down before a request is made; an empty suffix
  // switches the rule off, as it would match any host.
  if (!suffix.empty() && endsWith(host, suffix)) return JXConnectionProbeResult::unreachable;

  // Runs one request; null when the test already has its answer.
  auto load = [this, test](platform::URLRequest request) -> Ref<JXCDataLoader> {
    auto loader = makeRef<JXCDataLoader>(std::move(request), nullptr);
    if (test) {
      // The check and the registration share one lock with the code that sets finished. A loader
      // is therefore either in the list the test takes over and cancels, or it is never started.
      std::lock_guard lock(reachabilityStateLock_);
      if (test->finished) return nullptr;
      std::erase_if(test->loaders, [](const WeakRef<JXCDataLoader>& l) { return l.expired(); });
      test->loaders.push_back(loader);
    }
    loader->load();
    return loader;
  };

  auto request = URLRequestForURL(base + "/library/sections", "GET", &connection);
  if (!request) return JXConnectionProbeResult::unreachable;
  request->setTimeoutInterval(kProbeTimeout);
  auto sections = load(std::move(*request));
  if (!sections || sections->wasCancelled()) return JXConnectionProbeResult::unreachable;

  if (sections->loaded() && sections->statusCode() == 200) {
    auto rootRequest = URLRequestForURL(base, "GET", &connection);
    auto root = rootRequest ? load(std::move(*rootRequest)) : nullptr;
    if (!root || root->wasCancelled()) return JXConnectionProbeResult::unreachable;
    if (!root->loaded()) {
      JXCLOG("Connection to %@ was unsuccessful, server is %@", base, description());
      return JXConnectionProbeResult::unreachable;
    }
    auto container = makeRef<JXCRootContainer>();
    if (auto body = root->data()) container->loadXMLData(*body);
    auto answered = container->machineIdentifier();
    // A different server can answer at a remembered address, so a 200 is not enough. A missing
    // machine identifier does not count as a match.
    if (answered && answered == identifier()) {
      updatePropertiesWithRootContainer(*container);
      if (test) {
        // Stored before the probe returns, and so before runProbe can let this connection win: the
        // woken test then finds the answer that belongs to the winner.
        std::lock_guard lock(reachabilityStateLock_);
        test->answers.push_back({connection, sections->data(), true});
      }
      JXCLOG("Connection to %@ was successful, server version is %@", base, container->version());
      return JXConnectionProbeResult::reachable;
    }
    JXCLOG("Connection to %@ was unsuccessful due to identifier mismatch (%@), server is %@", base, answered,
           description());
    return JXConnectionProbeResult::unreachable;
  }

  // Kept apart from unreachable because the test reports it as a result of its own. A 401 counts
  // even if the loader has not marked itself unauthorized, while a 404 or a timeout ends as
  // unreachable below.
  if (!sections->authorized() || sections->statusCode() == 401) {
    JXCLOG("Connection to %@ is unauthorized", base);
    return JXConnectionProbeResult::unauthorized;
  }
  JXCLOG("Unable to connect to %@", base);
  return JXConnectionProbeResult::unreachable;
}

// The first caller wins and later ones are dropped. Delayed blocks can call this long after the
// test is over, which the finished check absorbs.
void JXServerConfig::winConnection(ReachabilityTest& test, const platform::Dictionary& connection) {
  std::lock_guard lock(reachabilityStateLock_);
  if (!test.notificationPending || test.finished || test.winner) return;
  test.winner = connection;
  if (test.semaphore) test.semaphore->signal();
}

void JXServerConfig::runProbe(const Ref<ReachabilityTest>& test, const platform::Dictionary& connection,
                              std::uint32_t index) {
  auto result = probeConnection(connection, test.get());
  if (result == JXConnectionProbeResult::reachable) {
    const std::string host = ZelkConnection::connectionHost(connection).value_or("");
    const bool local = _isLocalIP(host);
    const bool wifi = JXConfigSettings::sharedInstance()->localWiFiReachable();
    // A local address fits when Wi-Fi is up, and a remote one when it is not; those two cases win
    // at once. With Wi-Fi up and a remote address, or no Wi-Fi and a local one, the success has to
    // wait.
    const bool fastSuccess = wifi == local;
    JXCLOG("%@ ~ WiFi: %d localConn: %d fastSuccess: %d conn: %@:%d", friendlyName(), wifi, local, fastSuccess, host,
           ZelkConnection::connectionPort(connection));

    if (fastSuccess) {
      winConnection(*test, connection);
    } else {
      std::lock_guard lock(reachabilityStateLock_);
      // A lower index means an earlier place in the connection list. If index 2 succeeds first it
      // is stored; index 0 then replaces it, and index 1 changes nothing because 1 is not below 0.
      if (index < test->bestIndex) {
        JXCLOG("Saving best successful connection information (index: %d) -> %@", index,
               maskedConnection(connection));
        test->bestConnection = connection;
        test->bestIndex = index;
      }
      // The grace period lets a faster-fitting or better-placed answer come in.
      auto self = std::static_pointer_cast<JXServerConfig>(shared_from_this());
      // The block holds the record and the test, so both outlive the delay even if the test ends
      // sooner.
      runAfterDelay(kSlowSuccessGraceSeconds, platform::DispatchQueue::global(),
                    [self, test, connection] { self->winConnection(*test, connection); });
    }
  } else if (result == JXConnectionProbeResult::unauthorized) {
    std::lock_guard lock(reachabilityStateLock_);
    test->authorized = false;
  }

  // Reached after success and failure alike. When the last probe reports, the test wakes even
  // though nothing won, and falls back on bestConnection, which may be empty.
  std::lock_guard lock(reachabilityStateLock_);
  if (test->outstanding > 0) --test->outstanding;
  if (test->outstanding == 0 && test->semaphore && !test->finished) test->semaphore->signal();
}

namespace {

// Keeps checkingReachability set while any test of the record is in flight
// (waiting ones included); the last one to end clears it.
class CheckingScope {
 public:
  // With one test running and one waiting the count is 2. The first to end leaves it at 1 and the
  // flag set; the second brings it to 0 and clears the flag.
  CheckingScope(std::recursive_mutex& lock, int& count, std::atomic<bool>& flag)
      : lock_(lock), count_(count), flag_(flag) {
    std::lock_guard guard(lock_);
    ++count_;
    flag_ = true;
  }
  ~CheckingScope() { end(); }
  void end() {
    // Lets a test end the scope early by hand; the destructor then does not lower the count a
    // second time.
    if (ended_) return;
    ended_ = true;
    std::lock_guard guard(lock_);
    if (--count_ == 0) flag_ = false;
  }
  CheckingScope(const CheckingScope&) = delete;
  CheckingScope& operator=(const CheckingScope&) = delete;

 private:
  std::recursive_mutex& lock_;
  int& count_;
  std::atomic<bool>& flag_;
  bool ended_ = false;
};

}  // namespace

// Every path that has put a test in lastTest_ must come through here once, or callers waiting on
// it would block forever. The outcome is written before leave(), so a woken waiter reads the final
// value.
JXReachabilityTestResult JXServerConfig::endTest(ReachabilityTest& test, JXReachabilityTestResult result) {
  {
    std::lock_guard lock(updateLock_);
    test.outcome = result;
    test.ended = true;
  }
  test.done->leave();
  return result;
}

// Runs a whole test on the calling thread and blocks until it is done. A caller that finds a test
// in progress waits and shares its outcome; otherwise the probes race, the result is announced and
// the information is updated. At most one test probes at a time, held by reachabilityLock_.
JXReachabilityTestResult JXServerConfig::updateReachability() {
  // Probes and grace periods keep the record alive, so it must live in a Ref.
  auto self = std::static_pointer_cast<JXServerConfig>(weak_from_this().lock());

  // With no network, no connections or no owning Ref there is nothing to probe, so the record is
  // marked unconnected and its information updated directly.
  if (!JXCConnectivity::current()->online() || connections().empty() || !self) {
    setCurrentConnection(std::nullopt);
    updateAllInformation();
    return JXReachabilityTestResult::finished;
  }

  const auto started = std::chrono::steady_clock::now();
  JXCLOG("Updating reachability for %@", friendlyName());

  CheckingScope checking(updateLock_, testsInFlight_, checkingReachability_);
  std::vector<platform::Dictionary> list;
  Ref<ReachabilityTest> waitedFor;
  {
    std::lock_guard lock(updateLock_);
    // A copy, so the indexes given to the probes stay valid if the record's connections change
    // meanwhile.
    list = connections();
    if (lastTest_ && !lastTest_->ended) {
      JXCLOG("Already checking reachability, waiting for completion.");
      waitedFor = lastTest_;
    }
  }
  if (waitedFor) {
    // Waits with updateLock_ released, since endTest needs that lock to record the outcome;
    // holding it here would deadlock.
    waitedFor->done->wait();
    JXReachabilityTestResult outcome;
    {
      std::lock_guard lock(updateLock_);
      outcome = waitedFor->outcome;
    }
    // That test's outcome stands, unless it was cancelled.
    if (outcome != JXReachabilityTestResult::cancelled) return outcome;
  }

  std::unique_lock testLock(reachabilityLock_);
  auto test = makeRef<ReachabilityTest>();
  {
    // From here on a cancel is this test's.
    std::lock_guard lock(updateLock_);
    lastTest_ = test;
  }
  for (const auto& connection : list)
    writeToConsole(__func__, platform::format("  -> %@:%ld", ZelkConnection::connectionHost(connection),
                                              ZelkConnection::connectionPort(connection)));

  auto settings = JXConfigSettings::sharedInstance();
  const bool wifi = settings->localWiFiReachable();
  const std::uint32_t address = wifi ? wifiAddress() : 0;
  const std::uint32_t netmask = wifi ? wifiNetmask() : 0;

  // A new test is skipped when an earlier one completed, a connection is set and Wi-Fi state,
  // address and netmask are unchanged. resetReachability clears the checked flag beforehand to get
  // past this.
  if (reachabilityChecked() && currentConnection() && lastWifiReachableState() == wifi &&
      lastWifiAddress() == address && lastWifiNetmask() == netmask) {
    checking.end();
    JXCLOG("Nothing appears to have changed - returning");
    testLock.unlock();
    return endTest(*test, JXReachabilityTestResult::finished);
  }

  Ref<platform::DispatchSemaphore> semaphore = platform::DispatchSemaphore::create(0);
  {
    std::lock_guard lock(reachabilityStateLock_);
    // Set before a probe is queued. A quick probe would otherwise find zero outstanding and wake
    // the test early.
    test->outstanding = list.size();
    test->semaphore = semaphore;
  }

  std::size_t probesStarted = 0;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    // A cancel that came before the semaphore was set could not signal it; this check catches it,
    // and with no probe started the wait below is skipped.
    if (test->cancelled) break;
    platform::DispatchQueue::global().async(
        [self, test, connection = list[i], i] { self->runProbe(test, connection, i); });
    ++probesStarted;
  }
  if (probesStarted > 0) {
    platform::BlockingScope blocking;
    // One signal is enough to go on: a winner, the last probe reporting or a cancel. Further
    // signals go unused, as the test waits once.
    semaphore->wait();
  }

  std::optional<platform::Dictionary> best;
  std::vector<WeakRef<JXCDataLoader>> strayLoads;
  std::vector<FetchedAnswers> answers;
  {
    std::lock_guard lock(reachabilityStateLock_);
    test->semaphore = nullptr;
    // Closes the race under the state lock, so the loaders and answers taken here are complete and
    // later arrivals cannot alter the result.
    test->finished = true;
    best = test->bestConnection;
    strayLoads.swap(test->loaders);
    answers.swap(test->answers);
  }
  for (auto& weak : strayLoads)
    if (auto loader = weak.lock()) loader->cancel();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  JXCLOG("CONNECTIVITY TEST to %@ COMPLETED in %.1f SECONDS. BEST CONNECTION: %@", friendlyName(), seconds,
         maskedConnection(best));
  // Ended before the announcement, so observers do not see this test as still checking.
  checking.end();
  bool authorized;
  bool announceBest = false;
  {
    std::lock_guard lock(reachabilityStateLock_);
    if (test->notificationPending) {
      test->notificationPending = false;
      announceBest = true;
      // A winner goes before bestConnection, which is used when the probes all ended before one of
      // them won.
      best = test->winner ? test->winner : test->bestConnection;
    }
    authorized = test->authorized;
  }
  testLock.unlock();
  // Announced with no lock of the record held: observers of what it changes
  // may call back into the record from any thread.
  if (announceBest) announceConnection(best, test->cancelled.load());

  std::optional<FetchedAnswers> fetched;
  if (auto current = currentConnection())
    for (auto& answer : answers)
      if (ZelkConnection::isEqualToConnection(answer.connection, *current)) fetched = std::move(answer);
  updateAllInformation(std::move(fetched));

  // Read again because a cancel may have arrived during the announcement or the information
  // update.
  const bool cancelled = test->cancelled.load();
  // A record left without a connection stops being the current server. A cancelled test proves
  // nothing about reachability, so it leaves the choice alone.
  if (!cancelled && !currentConnection()) {
    if (settings->currentServer() == self) settings->setCurrentServer(nullptr);
  }
  JXReachabilityTestResult result = JXReachabilityTestResult::finished;
  // Cancelled outranks unauthorized, so that callers waiting on this test run their own instead of
  // taking over its outcome.
  if (cancelled) result = JXReachabilityTestResult::cancelled;
  else if (!authorized) result = JXReachabilityTestResult::unauthorized;
  return endTest(*test, result);
}

JXReachabilityTestResult JXServerConfig::resetReachability() {
  setReachabilityChecked(false);
  auto result = updateReachability();
  writeToConsole(__func__, platform::format("In resetReachability, returning %d", result));
  return result;
}

// Still answers for the last test after it has ended, until another takes its place.
bool JXServerConfig::updateCancelled() const {
  std::lock_guard lock(updateLock_);
  return lastTest_ && lastTest_->cancelled.load();
}

// Sets the flag and wakes the test, which then stops the loads itself. updateLock_ is taken before
// reachabilityStateLock_; code that needs both must keep this order to avoid a deadlock.
void JXServerConfig::cancelReachabilityUpdate() {
  std::lock_guard lock(updateLock_);
  JXCLOG("Cancelling reachability update check.");
  // Only the test running now is cancelled; one that starts later is not.
  if (!lastTest_ || lastTest_->ended) return;
  lastTest_->cancelled = true;
  std::lock_guard state(reachabilityStateLock_);
  if (lastTest_->semaphore) lastTest_->semaphore->signal();
}

void JXServerConfig::sendNotificationForConnection(const std::optional<platform::Dictionary>& connection) {
  announceConnection(connection, updateCancelled());
}

// Stores the network state the result was obtained under, which updateReachability later compares
// to decide whether to test again. A null connection is announced too, and means unreachable.
void JXServerConfig::announceConnection(const std::optional<platform::Dictionary>& connection, bool cancelled) {
  // A cancelled test leaves the flag as it was, since its result is not a completed check.
  if (!cancelled) setReachabilityChecked(true);
  const std::uint32_t address = connection ? getConnectionIP(*connection) : 0;
  const std::uint32_t wifi = wifiAddress();
  const std::uint32_t netmask = wifiNetmask();
  setLocal(wifi != 0 && (wifi & netmask) == (address & netmask));
  setLastWifiAddress(wifi);
  setLastWifiNetmask(netmask);
  auto settings = JXConfigSettings::sharedInstance();
  setLastWifiReachableState(settings->localWiFiReachable());
  setCurrentConnection(connection);
  settings->updateLastNetworkIdentifier();

  auto self = std::static_pointer_cast<JXServerConfig>(weak_from_this().lock());
  if (!self) return;
  // Queued after the fields above are set, so observers on the main thread find the new state in
  // the record.
  runOnMainQueueAsync([self] {
    JXCLOG("Posting notification for %@ (reachable=%d, local=%d)", self->friendlyName(), self->reachable(),
           self->local());
    platform::NotificationCenter::defaultCenter().post(JXServerReachabilityChangedNotification, self);
  });
}
