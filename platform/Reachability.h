// A network reachability watcher for one IPv4 address (0.0.0.0: any route;
// 169.254.0.0: the link-local network) or for one host name.
//
// A watcher holds the route flags last reported to it. A new address
// watcher starts reachable over a non-cellular route (loopback is always
// there); tests report other states with setFlags(). Once the process
// follows the system's network (NetworkMonitor::followSystemNetwork, the
// program does), every address watcher takes this machine's real state:
// the link-local watcher (169.254.0.0) is reachable while a local network
// is up, the any-route watcher (0.0.0.0) while there is a default route
// (cellular when that route is a mobile-broadband interface), any other
// address while either holds. A host-name watcher never looks the
// name up (that would ask a name server); its status is undetermined
// (hasFlags() false, not reachable) until the first setFlags().
//
// Threads: every operation is safe from any thread. Once startNotifier()
// ran, each change of the flags calls the reachable or the unreachable
// block (by the new state) on the watcher's own serial queue, one call at a
// time, in the order of the changes; setting equal flags reports nothing.
// After stopNotifier() returns no new call starts.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {

class SerialQueue;
struct NetworkState;

struct ReachabilityFlags {
  bool reachable = true;
  bool transientConnection = false;
  bool connectionRequired = false;
  bool isWWAN = false;  // the route is cellular
  bool operator==(const ReachabilityFlags&) const = default;
};

class Reachability : public Object {
 public:
  using Block = std::function<void(Reachability&)>;

  // `address` in network byte order.
  static Ref<Reachability> reachabilityWithAddress(std::uint32_t address);
  static Ref<Reachability> reachabilityForInternetConnection();  // 0.0.0.0
  static Ref<Reachability> reachabilityForLocalWiFi();           // 169.254.0.0
  // Null for an empty name.
  static Ref<Reachability> reachabilityWithHostName(const std::string& hostName);

  explicit Reachability(std::uint32_t address);  // use the factories
  explicit Reachability(std::string hostName);   // use the factories
  ~Reachability() override;

  std::uint32_t address() const { return address_; }
  // Empty for an address watcher.
  const std::string& hostName() const { return hostName_; }
  // Whether a status was reported yet (always for an address watcher).
  bool hasFlags() const;
  // Whether a cellular route counts as reachable; off by default.
  void setReachableOnWWAN(bool on);
  bool reachableOnWWAN() const;
  void setReachableBlock(Block block);
  void setUnreachableBlock(Block block);

  // Starts reporting changes; true (there is nothing that can fail here).
  bool startNotifier();
  void stopNotifier();

  // Reachable, not a transient connection that needs a connection first,
  // and when cellular, cellular counts.
  bool isReachable() const;
  // Reachable and the route is not cellular.
  bool isReachableViaWiFi() const;
  ReachabilityFlags flags() const;

  // What the system says of the route now.
  void setFlags(const ReachabilityFlags& flags);
  // Shorthands: not reachable; reachable over Wi-Fi; reachable over cellular.
  void setNotReachable() { setFlags({false, false, false, false}); }
  void setReachableViaWiFi() { setFlags({true, false, false, false}); }
  void setReachableViaWWAN() { setFlags({true, false, false, true}); }

  std::string description() const override;

  // The flags an address watcher takes from the system's state.
  static ReachabilityFlags flagsForSystemState(std::uint32_t address, const NetworkState& state);
  // Hands the state to every live address watcher (NetworkMonitor's thread).
  static void applySystemState(const NetworkState& state);

 private:
  bool reachableWith(const ReachabilityFlags& flags) const;

  const std::uint32_t address_;
  const std::string hostName_;
  Ref<SerialQueue> queue_;
  mutable std::mutex mutex_;
  ReachabilityFlags flags_;
  bool hasFlags_ = true;
  bool reachableOnWWAN_ = false;
  bool notifying_ = false;
  std::uint64_t generation_ = 0;  // bumped by stopNotifier so queued reports drop
  Block reachableBlock_;
  Block unreachableBlock_;
};

}  // namespace platform
