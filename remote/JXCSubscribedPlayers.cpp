/*
 * Keeps a set of normalized addresses for each player identifier and answers whether a pair of the
 * two is present. Adding, removing and asking send the address through the same normalization, so
 * different spellings of one address meet in one entry.
 */
#include "remote/JXCSubscribedPlayers.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

JXCSubscribedPlayers& JXCSubscribedPlayers::shared() {
  static auto* registry = new JXCSubscribedPlayers;
  return *registry;
}

std::string JXCSubscribedPlayers::normalizedAddress(const std::string& address) {
  std::string host = address;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Without a '%', find gives npos and substr keeps the whole text.
  host = host.substr(0, host.find('%'));
  in_addr v4{};
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, text, sizeof text)) return text;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      // The last 4 of the 16 bytes hold the IPv4 address.
      std::memcpy(&v4, v6.s6_addr + 12, 4);
      if (inet_ntop(AF_INET, &v4, text, sizeof text)) return text;
    }
    if (inet_ntop(AF_INET6, &v6, text, sizeof text)) return text;
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

void JXCSubscribedPlayers::addSubscription(const std::string& playerIdentifier, const std::string& address) {
  std::lock_guard lock(mutex_);
  // Pairs are not counted: added twice and removed once, a pair is gone.
  subscriptions_[playerIdentifier].insert(normalizedAddress(address));
}

void JXCSubscribedPlayers::removeSubscription(const std::string& playerIdentifier, const std::string& address) {
  std::lock_guard lock(mutex_);
  auto entry = subscriptions_.find(playerIdentifier);
  if (entry == subscriptions_.end()) return;
  entry->second.erase(normalizedAddress(address));
  // An identifier whose last address went is dropped, so the map keeps no empty sets.
  if (entry->second.empty()) subscriptions_.erase(entry);
}

void JXCSubscribedPlayers::removeAll() {
  std::lock_guard lock(mutex_);
  subscriptions_.clear();
}

bool JXCSubscribedPlayers::isSubscribed(const std::string& playerIdentifier, const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto entry = subscriptions_.find(playerIdentifier);
  return entry != subscriptions_.end() && entry->second.count(normalizedAddress(address)) > 0;
}
