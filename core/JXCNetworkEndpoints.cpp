/*
 * Keeps one process-wide set of endpoint settings behind a mutex. The first access builds it from
 * the struct's defaults with the environment laid over them; after that, readers copy the whole
 * set and writers replace it. Each writer runs the new values through confine() while the confined
 * flag is set, under the same lock that stores them, so a reader cannot see an unconfined address
 * once confinement is on.
 */
#include "core/JXCNetworkEndpoints.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// An empty variable counts as unset, so it cannot blank out a default.
std::optional<std::string> environmentText(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::uint16_t> environmentPort(const char* name, bool allowZero) {
  auto text = environmentText(name);
  if (!text) return std::nullopt;
  unsigned value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // The whole text must be a decimal number: "80x" leaves ptr short of end, "-1" does not parse as
  // unsigned, and "70000" parses but exceeds 65535. Each gives nullopt, so the caller keeps its
  // default.
  if (ec != std::errc() || ptr != end || value > 65535 || (value == 0 && !allowZero))
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void confine(std::string& address) {
  if (!JXCNetworkEndpoints::isLoopbackAddress(address)) address = kLoopback;
}

// The fields are listed by hand: an address field added to the struct must be added here, or
// confinement will not reach it.
void confine(JXCNetworkEndpointValues& v) {
  confine(v.discoveryAddress);
  confine(v.discoveryBindAddress);
  confine(v.discoveryMulticastGroup);
  confine(v.accountServiceHost);
  confine(v.accountServiceStagingHost);
  confine(v.lookupNodeHost);
  confine(v.remoteLogHost);
  confine(v.deviceServerAddress);
  confine(v.advertiserBindAddress);
  confine(v.castDiscoveryAddress);
}

struct State {
  std::mutex mutex;
  // Runs inside the first state() call, so defaultsFromEnvironment() must not call state() itself.
  JXCNetworkEndpointValues values = JXCNetworkEndpoints::defaultsFromEnvironment();
  bool confined = false;
};

State& state() {
  // Allocated once and never deleted, so code that runs during static destruction can still read
  // the settings.
  static State* s = new State();
  return *s;
}

}  // namespace

JXCNetworkEndpointValues JXCNetworkEndpoints::defaultsFromEnvironment() {
  JXCNetworkEndpointValues v;
  if (auto s = environmentText("ZELK_DISCOVERY_ADDRESS")) v.discoveryAddress = *s;
  if (auto s = environmentText("ZELK_DISCOVERY_BIND_ADDRESS")) v.discoveryBindAddress = *s;
  if (auto s = environmentText("ZELK_DISCOVERY_MULTICAST_GROUP")) v.discoveryMulticastGroup = *s;
  if (auto p = environmentPort("ZELK_SERVER_DISCOVERY_PORT", false)) v.serverDiscoveryPort = *p;
  if (auto p = environmentPort("ZELK_PLAYER_DISCOVERY_PORT", false)) v.playerDiscoveryPort = *p;
  // It names two ports, N and N + 1 (the player finder's).
  // The listen setting names two ports: N for the server finder, N + 1 for
  // the player finder (0 = a free port each), so N is 0..65534.
  if (auto p = environmentPort("ZELK_DISCOVERY_LISTEN_PORT", true); p && *p < 65535) v.discoveryListenPort = *p;
  if (auto s = environmentText("ZELK_ACCOUNT_SERVICE_HOST")) v.accountServiceHost = *s;
  if (auto s = environmentText("ZELK_ACCOUNT_SERVICE_STAGING_HOST")) v.accountServiceStagingHost = *s;
  if (auto p = environmentPort("ZELK_ACCOUNT_SERVICE_PORT", false)) v.accountServicePort = *p;
  if (auto s = environmentText("ZELK_LOOKUP_NODE_HOST")) v.lookupNodeHost = *s;
  if (auto p = environmentPort("ZELK_LOOKUP_NODE_PORT", false)) v.lookupNodePort = *p;
  if (auto s = environmentText("ZELK_REMOTE_LOG_HOST")) v.remoteLogHost = *s;
  if (auto p = environmentPort("ZELK_REMOTE_LOG_PORT", false)) v.remoteLogPort = *p;
  if (auto s = environmentText("ZELK_WIDE_AREA_HOST_SUFFIX")) v.wideAreaHostSuffix = *s;
  if (auto s = environmentText("ZELK_DEVICE_SERVER_ADDRESS")) v.deviceServerAddress = *s;
  if (auto p = environmentPort("ZELK_DEVICE_SERVER_PORT", true)) v.deviceServerPort = *p;
  if (auto s = environmentText("ZELK_ADVERTISER_BIND_ADDRESS")) v.advertiserBindAddress = *s;
  if (auto p = environmentPort("ZELK_SERVER_ADVERTISER_PORT", true)) v.serverAdvertiserPort = *p;
  if (auto p = environmentPort("ZELK_PLAYER_ADVERTISER_PORT", true)) v.playerAdvertiserPort = *p;
  if (auto s = environmentText("ZELK_CAST_DISCOVERY_ADDRESS")) v.castDiscoveryAddress = *s;
  if (auto p = environmentPort("ZELK_CAST_DISCOVERY_PORT", false)) v.castDiscoveryPort = *p;
  return v;
}

JXCNetworkEndpointValues JXCNetworkEndpoints::current() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.values;
}

void JXCNetworkEndpoints::set(JXCNetworkEndpointValues values) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Tested under the lock that also guards the store, so confineToLoopback() cannot slip in
  // between.
  if (s.confined) confine(values);
  s.values = std::move(values);
}

void JXCNetworkEndpoints::update(const std::function<void(JXCNetworkEndpointValues&)>& change) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  JXCNetworkEndpointValues values = s.values;
  // Runs with the mutex held, so the callback must not call back into current(), set() or the
  // other locking methods: the mutex is not recursive. It edits a copy, so an exception leaves the
  // stored set as it was.
  change(values);
  if (s.confined) confine(values);
  s.values = std::move(values);
}

void JXCNetworkEndpoints::confineToLoopback() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Nothing sets this back to false; confinement lasts for the life of the process.
  s.confined = true;
  confine(s.values);
}

bool JXCNetworkEndpoints::isConfinedToLoopback() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.confined;
}

void JXCNetworkEndpoints::reset() {
  // Reads the environment again, before taking the lock.
  JXCNetworkEndpointValues values = defaultsFromEnvironment();
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.confined) confine(values);
  s.values = std::move(values);
}

bool JXCNetworkEndpoints::isLoopbackAddress(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}
