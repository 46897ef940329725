// Being written: the reachability test of a server record.
#include "servers/JXServerConfig.h"

JXReachabilityTestResult JXServerConfig::updateReachability() { return JXReachabilityTestResult::finished; }

JXReachabilityTestResult JXServerConfig::resetReachability() {
  setReachabilityChecked(false);
  return updateReachability();
}

void JXServerConfig::cancelReachabilityUpdate() {}

JXConnectionProbeResult JXServerConfig::connectionIsReachable(const platform::Dictionary&) {
  return JXConnectionProbeResult::unreachable;
}

void JXServerConfig::sendNotificationForConnection(const std::optional<platform::Dictionary>& connection) {
  setCurrentConnection(connection);
}
