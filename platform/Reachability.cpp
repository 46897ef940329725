/*
 * Keeps route flags per watcher and reports their changes on the watcher's own queue. A system
 * state goes from applySystemState through flagsForSystemState to setFlags, which is also the
 * entry for flags reported by hand. setFlags stores the change and queues a report, and the report
 * checks again that the notifier is still on before calling a block. A registry of weak references
 * finds the address watchers without keeping them alive; its lock and each watcher's lock are held
 * only briefly, never while a block runs.
 */
#include "platform/Reachability.h"

#include <arpa/inet.h>

#include <vector>

#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NetworkMonitor.h"

namespace platform {

namespace {

constexpr std::uint32_t kLinkLocal = 0xA9FE0000u;  // 169.254.0.0, host order

// The address watchers alive, for the system's state.
struct Registry {
  std::mutex mutex;
  std::vector<WeakRef<Reachability>> watchers;
};

Registry& registry() {
  static auto* r = new Registry;  // never destroyed: the monitor's thread uses it
  return *r;
}

}  // namespace

Ref<Reachability> Reachability::reachabilityWithAddress(std::uint32_t address) {
  auto watcher = makeRef<Reachability>(address);
  // The notifier is still off here, so taking the initial state calls no block.
  if (NetworkMonitor::followingSystemNetwork())
    watcher->setFlags(flagsForSystemState(address, NetworkMonitor::lastState()));
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Expired entries are removed only here, which keeps the list from growing with each watcher
  // ever made.
  std::erase_if(r.watchers, [](const WeakRef<Reachability>& w) { return w.expired(); });
  r.watchers.push_back(watcher);
  return watcher;
}

// Compares in host order; 0 is the same in both orders. For an ordinary address a local network
// hides the cellular route: with both up isWWAN is false, with only the cellular default route it
// is true.
ReachabilityFlags Reachability::flagsForSystemState(std::uint32_t address, const NetworkState& state) {
  ReachabilityFlags flags;
  if (ntohl(address) == kLinkLocal) {
    flags.reachable = state.localNetwork;
  } else if (address == 0) {
    flags.reachable = state.defaultRoute;
    flags.isWWAN = state.defaultRouteIsCellular;
  } else {
    flags.reachable = state.defaultRoute || state.localNetwork;
    flags.isWWAN = !state.localNetwork && state.defaultRouteIsCellular;
  }
  return flags;
}

void Reachability::applySystemState(const NetworkState& state) {
  // Strong references are gathered under the registry lock and used after it, so each watcher
  // lives through its setFlags and no watcher's mutex is taken inside the registry's.
  std::vector<Ref<Reachability>> live;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& w : r.watchers)
      if (auto watcher = w.lock()) live.push_back(std::move(watcher));
  }
  for (auto& watcher : live) watcher->setFlags(flagsForSystemState(watcher->address(), state));
}

Ref<Reachability> Reachability::reachabilityForInternetConnection() { return reachabilityWithAddress(0); }

Ref<Reachability> Reachability::reachabilityForLocalWiFi() {
  return reachabilityWithAddress(htonl(kLinkLocal));
}

// Not entered in the registry, so system states never reach a host-name watcher.
Ref<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
  if (hostName.empty()) return nullptr;
  return makeRef<Reachability>(hostName);
}

Reachability::Reachability(std::uint32_t address)
    : address_(address), queue_(SerialQueue::create("platform.reachability")) {}

// The flags are spelled out because a default ReachabilityFlags is reachable.
Reachability::Reachability(std::string hostName)
    : address_(0),
      hostName_(std::move(hostName)),
      queue_(SerialQueue::create("platform.reachability")),
      flags_{false, false, false, false},
      hasFlags_(false) {}

Reachability::~Reachability() = default;

// Changes what isReachable answers at once but queues no report; reports already queued keep the
// result computed earlier.
void Reachability::setReachableOnWWAN(bool on) {
  std::lock_guard lock(mutex_);
  reachableOnWWAN_ = on;
}

bool Reachability::reachableOnWWAN() const {
  std::lock_guard lock(mutex_);
  return reachableOnWWAN_;
}

void Reachability::setReachableBlock(Block block) {
  std::lock_guard lock(mutex_);
  reachableBlock_ = std::move(block);
}

void Reachability::setUnreachableBlock(Block block) {
  std::lock_guard lock(mutex_);
  unreachableBlock_ = std::move(block);
}

// Does not report the current state; the first call comes with the next change.
bool Reachability::startNotifier() {
  std::lock_guard lock(mutex_);
  notifying_ = true;
  return true;
}

void Reachability::stopNotifier() {
  {
    // Released before the wait below, since a report on the queue takes this mutex too and would
    // deadlock.
    std::lock_guard lock(mutex_);
    notifying_ = false;
    // Covers a stop followed by a start: a report queued at generation 0 finds 1 and is dropped,
    // though notifying_ is true again.
    ++generation_;
  }
  // A report already running on the queue finishes before we return,
  // unless we are that report.
  if (!queue_->isCurrent()) queue_->sync([] {});
}

// The caller holds mutex_; locking here would deadlock. Either connection flag alone does not
// refuse the route, only both together.
bool Reachability::reachableWith(const ReachabilityFlags& flags) const {
  if (!flags.reachable) return false;
  if (flags.transientConnection && flags.connectionRequired) return false;
  if (flags.isWWAN && !reachableOnWWAN_) return false;
  return true;
}

bool Reachability::isReachable() const {
  std::lock_guard lock(mutex_);
  return reachableWith(flags_);
}

bool Reachability::isReachableViaWiFi() const {
  std::lock_guard lock(mutex_);
  return reachableWith(flags_) && !flags_.isWWAN;
}

bool Reachability::hasFlags() const {
  std::lock_guard lock(mutex_);
  return hasFlags_;
}

ReachabilityFlags Reachability::flags() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

void Reachability::setFlags(const ReachabilityFlags& flags) {
  std::uint64_t generation;
  bool reachable;
  {
    std::lock_guard lock(mutex_);
    // The first report of a host-name watcher counts even when it matches
    // the undetermined placeholder.
    if (hasFlags_ && flags_ == flags) return;
    // Stored even with the notifier off, so after a start the comparison is with the latest flags.
    flags_ = flags;
    hasFlags_ = true;
    if (!notifying_) return;
    generation = generation_;
    // Fixed at the time of the change, so a later change cannot alter which block this report
    // calls. A move from Wi-Fi to cellular with reachableOnWWAN_ set calls the reachable block
    // again.
    reachable = reachableWith(flags);
  }
  // Weak, so a queued report does not prolong the watcher's life.
  WeakRef<Reachability> weak = weakSelf<Reachability>();
  queue_->async([weak, generation, reachable] {
    auto self = weak.lock();
    if (!self) return;
    Block block;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->notifying_ || self->generation_ != generation) return;
      // Copied so the call happens unlocked: the block may use the watcher, even replace its own
      // handler or stop the notifier.
      block = reachable ? self->reachableBlock_ : self->unreachableBlock_;
    }
    if (block) block(*self);
  });
}

// Must be called without mutex_ held, as flags() and hasFlags() each lock it.
std::string Reachability::description() const {
  if (!hostName_.empty()) {
    auto f = flags();
    return format("<Reachability %@ determined=%d reachable=%d wwan=%d>", hostName_, hasFlags() ? 1 : 0,
                  f.reachable ? 1 : 0, f.isWWAN ? 1 : 0);
  }
  // address_ is already in the network byte order in_addr expects, so it is not converted.
  in_addr address{address_};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  auto f = flags();
  return format("<Reachability %s reachable=%d wwan=%d>", text, f.reachable ? 1 : 0, f.isWWAN ? 1 : 0);
}

}  // namespace platform
