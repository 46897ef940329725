// The players whose timelines this device subscribed to, each with the
// address it was subscribed at. The timeline receiver takes a posted
// timeline only from such a player at such an address, so no other host
// can move what the screens show of a remote player.
//
// The companion connection notes a subscription when it subscribes and
// forgets it when it unsubscribes. Addresses are compared in their numeric
// form (IPv4-mapped IPv6 as IPv4, brackets and zones dropped).
//
// Threads: any; one lock.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>


class JXCSubscribedPlayers {
 public:
  // The one registry, never destroyed.
  static JXCSubscribedPlayers& shared();

  void addSubscription(const std::string& playerIdentifier, const std::string& address);
  void removeSubscription(const std::string& playerIdentifier, const std::string& address);
  void removeAll();
  bool isSubscribed(const std::string& playerIdentifier, const std::string& address) const;

  // "10.0.0.5" for "::ffff:10.0.0.5", "fe80::1" for "[fe80::1%en0]"; a text
  // that is no numeric address is kept as it is, lowercased.
  static std::string normalizedAddress(const std::string& address);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> subscriptions_;
};
