// The reachability test of a server record: every connection is probed at
// once and the answer that fits the device's network wins.
#include <chrono>
#include <climits>

#include "app/ZelkMobileAppDelegate.h"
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

constexpr double kProbeTimeout = 15.0;
constexpr std::uint64_t kSlowSuccessGraceSeconds = 2;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lines for the system console rather than the system's own log.
void writeToConsole(const char* function, std::string text) {
  platform::Log::log(platform::kLogFlagInfo, __FILE__, __LINE__, function, std::move(text));
}

platform::Value maskedConnection(const std::optional<platform::Dictionary>& connection) {
  if (!connection) return platform::Value();
  return platform::Value(ZelkConnection::maskedForLog(*connection));
}

std::uint32_t wifiAddress() { return JXNetUtils::networkAddressFromPresentationAddress(JXNetUtils::ipAddressForWifi()); }
std::uint32_t wifiNetmask() { return JXNetUtils::networkAddressFromPresentationAddress(JXNetUtils::netmaskForWifi()); }

}  // namespace

// Guarded by the record's reachabilityStateLock_.
struct JXServerConfig::ReachabilityTest {
  bool notificationPending = true;
  bool finished = false;
  std::uint32_t bestIndex = UINT32_MAX;
  std::optional<platform::Dictionary> bestConnection;
  bool authorized = true;
  std::size_t outstanding = 0;
  Ref<platform::DispatchSemaphore> semaphore;
  // Loads still under way; once the test has its answer they are stopped,
  // so probes of connections that never answer do not linger for 15 s.
  std::vector<WeakRef<JXCDataLoader>> loaders;
  // What each probe that passed fetched, for the information update.
  std::vector<FetchedAnswers> answers;
};

JXConnectionProbeResult JXServerConfig::connectionIsReachable(const platform::Dictionary& connection) {
  return probeConnection(connection, nullptr);
}

JXConnectionProbeResult JXServerConfig::probeConnection(const platform::Dictionary& connection,
                                                        ReachabilityTest* test) {
  const std::string base = JXNetUtils::urlStringForConnection(connection);
  const std::string host = ZelkConnection::connectionHost(connection).value_or("");
  JXCLOG("Testing if connection is reachable to %@ (wifi=%d, local=%d)", base,
         JXConfigSettings::sharedInstance()->localWiFiReachable(), _isLocalIP(host));

  const std::string suffix = JXCNetworkEndpoints::current().wideAreaHostSuffix;
  if (!suffix.empty() && endsWith(host, suffix)) return JXConnectionProbeResult::unreachable;

  // Runs one request; null when the test already has its answer.
  auto load = [this, test](platform::URLRequest request) -> Ref<JXCDataLoader> {
    auto loader = makeRef<JXCDataLoader>(std::move(request), nullptr);
    if (test) {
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
    if (answered && answered == identifier()) {
      updatePropertiesWithRootContainer(*container);
      if (test) {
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

  if (!sections->authorized() || sections->statusCode() == 401) {
    JXCLOG("Connection to %@ is unauthorized", base);
    return JXConnectionProbeResult::unauthorized;
  }
  JXCLOG("Unable to connect to %@", base);
  return JXConnectionProbeResult::unreachable;
}

void JXServerConfig::winConnection(ReachabilityTest& test, const platform::Dictionary& connection) {
  std::lock_guard lock(reachabilityStateLock_);
  if (!test.notificationPending) return;
  test.notificationPending = false;
  sendNotificationForConnection(connection);
  if (test.semaphore && !test.finished) test.semaphore->signal();
}

void JXServerConfig::runProbe(const Ref<ReachabilityTest>& test, const platform::Dictionary& connection,
                              std::uint32_t index) {
  auto result = probeConnection(connection, test.get());
  if (result == JXConnectionProbeResult::reachable) {
    const std::string host = ZelkConnection::connectionHost(connection).value_or("");
    const bool local = _isLocalIP(host);
    const bool wifi = JXConfigSettings::sharedInstance()->localWiFiReachable();
    const bool fastSuccess = wifi == local;
    JXCLOG("%@ ~ WiFi: %d localConn: %d fastSuccess: %d conn: %@:%d", friendlyName(), wifi, local, fastSuccess, host,
           ZelkConnection::connectionPort(connection));

    std::lock_guard lock(reachabilityStateLock_);
    if (fastSuccess) {
      winConnection(*test, connection);
    } else {
      if (index < test->bestIndex) {
        JXCLOG("Saving best successful connection information (index: %d) -> %@", index,
               maskedConnection(connection));
        test->bestConnection = connection;
        test->bestIndex = index;
      }
      // The grace period lets a faster-fitting or better-placed answer come in.
      auto self = std::static_pointer_cast<JXServerConfig>(shared_from_this());
      runAfterDelay(kSlowSuccessGraceSeconds, platform::DispatchQueue::global(),
                    [self, test, connection] { self->winConnection(*test, connection); });
    }
  } else if (result == JXConnectionProbeResult::unauthorized) {
    std::lock_guard lock(reachabilityStateLock_);
    test->authorized = false;
  }

  std::lock_guard lock(reachabilityStateLock_);
  if (test->outstanding > 0) --test->outstanding;
  if (test->outstanding == 0 && test->semaphore && !test->finished) test->semaphore->signal();
}

JXReachabilityTestResult JXServerConfig::updateReachability() {
  // Probes and grace periods keep the record alive, so it must live in a Ref.
  auto self = std::static_pointer_cast<JXServerConfig>(weak_from_this().lock());

  if (!ZelkMobileAppDelegate::sharedDelegate()->online() || connections().empty() || !self) {
    setCurrentConnection(std::nullopt);
    updateAllInformation();
    return JXReachabilityTestResult::finished;
  }

  const auto started = std::chrono::steady_clock::now();
  JXCLOG("Updating reachability for %@", friendlyName());

  std::vector<platform::Dictionary> list;
  bool otherTestRunning = false;
  {
    std::lock_guard lock(updateLock_);
    list = connections();
    if (checkingReachability_) {
      JXCLOG("Already checking reachability, waiting for completion.");
      otherTestRunning = true;
    }
    checkingReachability_ = true;
  }

  std::unique_lock testLock(reachabilityLock_);
  if (otherTestRunning && !updateCancelled()) {
    // That test ended normally: its outcome stands.
    {
      std::lock_guard lock(updateLock_);
      checkingReachability_ = false;
    }
    return JXReachabilityTestResult::finished;
  }

  setUpdateCancelled(false);
  {
    // A test that ran before this one cleared the flag when it ended.
    std::lock_guard lock(updateLock_);
    checkingReachability_ = true;
  }
  for (const auto& connection : list)
    writeToConsole(__func__, platform::format("  -> %@:%ld", ZelkConnection::connectionHost(connection),
                                              ZelkConnection::connectionPort(connection)));

  auto settings = JXConfigSettings::sharedInstance();
  const bool wifi = settings->localWiFiReachable();
  const std::uint32_t address = wifi ? wifiAddress() : 0;
  const std::uint32_t netmask = wifi ? wifiNetmask() : 0;

  if (reachabilityChecked() && currentConnection() && lastWifiReachableState() == wifi &&
      lastWifiAddress() == address && lastWifiNetmask() == netmask) {
    {
      std::lock_guard lock(updateLock_);
      checkingReachability_ = false;
    }
    JXCLOG("Nothing appears to have changed - returning");
    return JXReachabilityTestResult::finished;
  }

  auto test = makeRef<ReachabilityTest>();
  Ref<platform::DispatchSemaphore> semaphore = platform::DispatchSemaphore::create(0);
  {
    std::lock_guard lock(reachabilityStateLock_);
    test->outstanding = list.size();
    test->semaphore = semaphore;
    semaphore_ = semaphore;
  }

  std::size_t probesStarted = 0;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (updateCancelled()) break;
    platform::DispatchQueue::global().async(
        [self, test, connection = list[i], i] { self->runProbe(test, connection, i); });
    ++probesStarted;
  }
  if (probesStarted > 0) {
    platform::BlockingScope blocking;
    semaphore->wait();
  }

  std::optional<platform::Dictionary> best;
  std::vector<WeakRef<JXCDataLoader>> strayLoads;
  std::vector<FetchedAnswers> answers;
  {
    std::lock_guard lock(reachabilityStateLock_);
    semaphore_ = nullptr;
    test->semaphore = nullptr;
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
  {
    std::lock_guard lock(updateLock_);
    checkingReachability_ = false;
  }
  bool authorized;
  {
    std::lock_guard lock(reachabilityStateLock_);
    if (test->notificationPending) {
      test->notificationPending = false;
      sendNotificationForConnection(test->bestConnection);
    }
    authorized = test->authorized;
  }
  // A test waiting behind this one clears the flag as soon as it starts, so
  // remember now whether this one was cancelled.
  const bool cancelledBeforeRelease = updateCancelled();
  testLock.unlock();

  std::optional<FetchedAnswers> fetched;
  if (auto current = currentConnection())
    for (auto& answer : answers)
      if (ZelkConnection::isEqualToConnection(answer.connection, *current)) fetched = std::move(answer);
  updateAllInformation(std::move(fetched));

  const bool cancelled = cancelledBeforeRelease || updateCancelled();
  if (!cancelled && !currentConnection()) {
    if (settings->currentServer() == self) settings->setCurrentServer(nullptr);
  }
  if (cancelled) return JXReachabilityTestResult::cancelled;
  return authorized ? JXReachabilityTestResult::finished : JXReachabilityTestResult::unauthorized;
}

JXReachabilityTestResult JXServerConfig::resetReachability() {
  setReachabilityChecked(false);
  auto result = updateReachability();
  writeToConsole(__func__, platform::format("In resetReachability, returning %d", result));
  return result;
}

void JXServerConfig::cancelReachabilityUpdate() {
  std::lock_guard lock(updateLock_);
  JXCLOG("Cancelling reachability update check.");
  setUpdateCancelled(true);
  std::lock_guard state(reachabilityStateLock_);
  if (semaphore_) semaphore_->signal();
}

void JXServerConfig::sendNotificationForConnection(const std::optional<platform::Dictionary>& connection) {
  if (!updateCancelled()) setReachabilityChecked(true);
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
  runOnMainQueueAsync([self] {
    JXCLOG("Posting notification for %@ (reachable=%d, local=%d)", self->friendlyName(), self->reachable(),
           self->local());
    platform::NotificationCenter::defaultCenter().post(JXServerReachabilityChangedNotification, self);
  });
}
