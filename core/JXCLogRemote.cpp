// The remote-log half of JXCLog (declared in core/JXCLog.h). The account
// and the current server are reached through JXCLog::RemoteLogServices,
// which the servers floor installs.
#include "core/JXCLog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

#include "core/JXCLogClass.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "platform/Date.h"
#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/Guarded.h"
#include "platform/RunLoop.h"
#include "platform/UdpSocket.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

// ---- Remote log --------------------------------------------------------------

namespace {

// syslog facility local0 (16), severity informational (6).
constexpr int kRemoteLogPriority = 16 * 8 + 6;
// Datagrams are never timed out; toDuration saturates this.
constexpr platform::Seconds kNoTimeout{1e9};

// Guarded by `mutex`. Only state changes and datagram sends run under it:
// nothing that logs, waits or talks to the network, so a thread that logs
// while another one enables or disables never waits for more than a send.
struct RemoteLog {
  std::recursive_mutex mutex;
  Ref<platform::UdpSocket> socket;
  std::string host;
  std::uint16_t port = 0;
  Ref<platform::RunLoopTimer> timer;  // on exactly while it exists
  std::uint64_t period = 0;           // counts every switch, so late work can tell it is stale
  std::atomic<bool> sending{false};   // socket set: lets the sink skip the lock while off
};

RemoteLog& remoteLog() {
  static auto* r = new RemoteLog;
  return *r;
}

// Until the servers floor installs its answers nobody is signed in.
platform::Guarded<JXCLog::RemoteLogServices>& services() {
  static auto* s = new platform::Guarded<JXCLog::RemoteLogServices>();
  return *s;
}

std::optional<std::string> username() {
  const auto answer = services().get().username;
  return answer ? answer() : std::nullopt;
}

bool signedIn() {
  const auto answer = services().get().signedIn;
  return answer && answer();
}

// Every line of JXCLog reaches the remote log through one sink, added once.
void installRemoteLogSink() {
  static std::once_flag once;
  std::call_once(once, [] {
    JXCLog::addSink([](const JXCLogLine& line) {
      if (remoteLog().sending.load()) JXCLog::logMessageToPapertrail(line.message);
    });
  });
}

// Ends the period it was scheduled for, not a later one.
void expire(std::uint64_t period) {
  {
    auto& r = remoteLog();
    std::lock_guard lock(r.mutex);
    if (r.period != period || !r.timer) return;
  }
  JXCLog::disablePapertrail();
}

}  // namespace

void JXCLog::logMessageToPapertrail(std::string_view message) {
  auto& r = remoteLog();
  if (!r.sending.load()) return;

  const auto seconds = static_cast<std::time_t>(platform::Date::now().timeIntervalSince1970());
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return;
  char time[63];
  if (std::strftime(time, sizeof time, "%h %d %H:%M:%S", &local) == 0) return;
  const std::string line =
      platform::format("<%d>%s iOS: [%@] ", kRemoteLogPriority, time, username()) +
      maskSecrets(message);

  std::lock_guard lock(r.mutex);
  if (!r.socket) return;
  r.socket->send(platform::Bytes(line.begin(), line.end()), r.host, r.port, kNoTimeout, 0);
}

bool JXCLog::enablePapertrail(std::int32_t minutes) {
  auto& r = remoteLog();
  std::uint64_t period;
  {
    std::lock_guard lock(r.mutex);
    if (r.timer) return true;
  }
  if (!signedIn()) {
    JXCLOG("Not signed in - not enabling Papertrail");
    return false;
  }
  JXCLOG("Enabling Papertrail");
  installRemoteLogSink();
  const double interval = std::max(0.0, static_cast<double>(minutes) * 60.0);
  {
    std::lock_guard lock(r.mutex);
    if (r.timer) return true;  // another thread switched it on meanwhile
    platform::UserDefaults::standard().setObject(
        JXPapertrailTimeoutDate, platform::Value(platform::Date::now().byAdding(static_cast<double>(minutes) * 60.0)));
    period = ++r.period;
    // The main loop always runs, whichever thread switched it on: the
    // period must end.
    r.timer = platform::RunLoopTimer::scheduledOn(platform::RunLoop::main(), platform::Seconds(interval), false,
                                                  [period](platform::RunLoopTimer&) { expire(period); });
  }

  // Connect outside the lock.
  const auto endpoints = JXCNetworkEndpoints::current();
  Ref<platform::UdpSocket> socket;
  if (!endpoints.remoteLogHost.empty() && endpoints.remoteLogPort != 0) {
    socket = platform::UdpSocket::create(platform::DispatchQueue::main().ref());
    platform::Error error;
    const bool v6 = endpoints.remoteLogHost.find(':') != std::string::npos;
    socket->bind(v6 ? "::" : "0.0.0.0", 0, &error);  // a failure shows in the sends, which report nothing
  }
  bool current;
  {
    std::lock_guard lock(r.mutex);
    current = r.period == period && r.timer;
    if (current && socket) {
      r.socket = socket;
      r.host = endpoints.remoteLogHost;
      r.port = endpoints.remoteLogPort;
      r.sending.store(true);
    }
  }
  if (!current) {
    if (socket) socket->close();
    return papertrailEnabled();
  }

  // Ask the media server to send its own log for the same time; the answer
  // does not matter. Blocking, without the lock: others keep logging.
  if (const auto ask = services().get().askCurrentServerToLog) ask(minutes);

  auto application = &UIApplication::sharedApplication();
  auto device = UIDevice::currentDevice();
  logMessageToPapertrail(platform::format("*** SESSION STARTED: %@ (%@), %@ (%d/%lu/%lu) %@ - %@ ***",
                                          application->version(), application->revision(), device->platform(),
                                          static_cast<int>(device->type()), device->majorVersion(),
                                          device->minorVersion(), device->identifier(), device->name()));
  JXCLogClassObject()->didChangeValueForKey(JXCLogPapertrailEnabledKey);
  return true;
}

void JXCLog::disablePapertrail() {
  JXCLOG("Disabling Papertrail.");  // still goes out while the socket is there
  auto& r = remoteLog();
  Ref<platform::UdpSocket> socket;
  Ref<platform::RunLoopTimer> timer;
  {
    std::lock_guard lock(r.mutex);
    r.sending.store(false);
    socket = std::move(r.socket);
    timer = std::move(r.timer);
    ++r.period;
    platform::UserDefaults::standard().removeObject(JXPapertrailTimeoutDate);
  }
  if (timer) timer->invalidate();
  if (socket) socket->close();  // waits for the socket's thread: never under the lock
  if (timer) JXCLogClassObject()->didChangeValueForKey(JXCLogPapertrailEnabledKey);
}

void JXCLog::setRemoteLogServices(RemoteLogServices services) {
  ::services().set(std::move(services));
}

bool JXCLog::papertrailEnabled() {
  auto& r = remoteLog();
  std::lock_guard lock(r.mutex);
  return r.timer != nullptr;
}

void JXCLog::setPapertrailEnabled(bool on) {
  if (on)
    enablePapertrail(30);
  else
    disablePapertrail();
}

void JXCLog::checkPapertrailEnabled() {
  const auto end = platform::UserDefaults::standard().dateForKey(JXPapertrailTimeoutDate);
  if (!end) return;
  const double remaining = end->timeIntervalSinceNow();
  if (remaining <= 0) return;
  // Nearest whole minute, halves away from zero.
  const double minutes = std::min(std::round(remaining / 60.0), 2147483647.0);
  enablePapertrail(static_cast<std::int32_t>(minutes));
}

void JXCLogAccountStateDidUpdate() {
  if (JXCLog::papertrailEnabled() && !signedIn())
    JXCLog::setPapertrailEnabled(false);
}
