/*
 * Derives a NetworkState from the kernel's interface list and route tables, and keeps one
 * process-wide copy current from a background thread. currentState() does the reading, and the two
 * static rules it calls work only on the data passed in. followSystemNetwork() stores a first
 * state, then starts watch(), which reads again on netlink events or a timeout and passes
 * differences through publish() to Reachability. The shared Monitor holds the last state, and its
 * eventfd tells the thread to stop.
 */
#include "platform/NetworkMonitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/DeviceProfile.h"
#include "platform/Reachability.h"
#include "platform/Shutdown.h"

namespace platform {

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `mutex` guards `last`, `started` and `thread`; `loopbackCounts` is atomic because the watching
// thread reads it without the lock.
struct Monitor {
  std::mutex mutex;
  NetworkState last;
  bool started = false;
  std::atomic<bool> loopbackCounts{false};
  int stopFd = -1;
  std::thread thread;
};

Monitor& monitor() {
  static auto* m = new Monitor;  // never destroyed: its thread may outlive statics
  return *m;
}

// The lock is released before the state is handed on, so a watcher that calls lastState() from
// there does not deadlock on this non-recursive mutex.
void publish(const NetworkState& state) {
  {
    std::lock_guard lock(monitor().mutex);
    monitor().last = state;
  }
  Reachability::applySystemState(state);
}

void watch(int stopFd) {
  // Non-blocking, because the drain loops below end only when recv() finds nothing left.
  int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (sock >= 0) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(sock);
      sock = -1;  // the periodic check alone then
    }
  }
  NetworkState state = NetworkMonitor::currentState(monitor().loopbackCounts.load());
  publish(state);
  for (;;) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {sock, POLLIN, 0}};
    // The eventfd is never read, so once written it stays readable for whichever poll comes next.
    int ready = poll(fds, sock >= 0 ? 2 : 1, 5000);
    if (ready > 0 && (fds[0].revents & POLLIN)) break;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char buffer[8192];
      // The messages' content is dropped: an event only means "read the state again".
      while (recv(sock, buffer, sizeof buffer, 0) > 0) {
      }
      // A burst of events (an interface coming up) settles before we read.
      pollfd stop{stopFd, POLLIN, 0};
      // Waiting on the stop descriptor instead of sleeping lets a shutdown cut the 100 ms short.
      if (poll(&stop, 1, 100) > 0) break;
      while (sock >= 0 && recv(sock, buffer, sizeof buffer, 0) > 0) {
      }
    }
    // Read after the drain, so a change that arrives during the read leaves a new event queued and
    // wakes the next poll.
    NetworkState now = NetworkMonitor::currentState(monitor().loopbackCounts.load());
    if (!(now == state)) {
      state = now;
      publish(state);
    }
  }
  if (sock >= 0) close(sock);
}

}  // namespace

std::string NetworkMonitor::defaultRouteInterface(std::string_view ipv4Routes, std::string_view ipv6Routes) {
  if (std::string name = DeviceProfile::defaultRouteInterfaceFromRouteTable(ipv4Routes); !name.empty() && name != "lo")
    return name;
  // /proc/net/ipv6_route: dest destlen src srclen nexthop metric ref use flags iface.
  {
    std::istringstream lines{std::string(ipv6Routes)};
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string destination, length, source, sourceLength, nextHop, metric, ref, use, flags, name;
      if (!(fields >> destination >> length >> source >> sourceLength >> nextHop >> metric >> ref >> use >> flags >>
            name))
        continue;
      // The flags are hexadecimal: "00000003" has bit 0x1 and passes, while "00200200" lacks 0x1
      // and has 0x200, so it is skipped. The first passing line wins; metrics are not compared.
      unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
      const bool up = flagBits & 0x1;
      const bool reject = flagBits & 0x200;
      if (destination == std::string(32, '0') && length == "00" && up && !reject && name != "lo") return name;
    }
  }
  return {};
}

bool NetworkMonitor::hasLocalNetwork(const std::vector<NetworkInterfaceInfo>& interfaces, bool loopbackCounts) {
  for (const auto& i : interfaces) {
    if (!i.up || !i.running || !i.hasIPv4) continue;
    if (i.loopback && !loopbackCounts) continue;
    // A mobile-broadband link with an IPv4 address is no local network; it shows only through the
    // default route.
    if (!i.loopback && isCellularInterface(i.name)) continue;
    return true;
  }
  return false;
}

bool NetworkMonitor::isCellularInterface(std::string_view name) {
  for (std::string_view prefix : {"wwan", "rmnet", "ppp"})
    if (name.substr(0, prefix.size()) == prefix) return true;
  return false;
}

NetworkState NetworkMonitor::currentState(bool loopbackCounts) {
  std::vector<NetworkInterfaceInfo> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_name) continue;
      NetworkInterfaceInfo* info = nullptr;
      for (auto& i : interfaces)
        if (i.name == a->ifa_name) info = &i;
      // getifaddrs() lists an interface once per address, so entries of one name are merged: eth0
      // with a link-layer and an IPv4 entry becomes one record with hasIPv4 set.
      if (!info) {
        interfaces.push_back({a->ifa_name});
        info = &interfaces.back();
      }
      info->up = info->up || (a->ifa_flags & IFF_UP);
      info->running = info->running || (a->ifa_flags & IFF_RUNNING);
      info->loopback = info->loopback || (a->ifa_flags & IFF_LOOPBACK);
      if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) info->hasIPv4 = true;
    }
    freeifaddrs(list);
  }
  NetworkState state;
  state.localNetwork = hasLocalNetwork(interfaces, loopbackCounts);
  std::string route = defaultRouteInterface(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"));
  state.defaultRoute = !route.empty();
  state.defaultRouteIsCellular = state.defaultRoute && isCellularInterface(route);
  return state;
}

void NetworkMonitor::followSystemNetwork(bool loopbackCounts) {
  auto& m = monitor();
  // Set before the `started` check, so a later call still changes the rule; the running thread
  // picks it up at its next read, after about 5 seconds at most.
  m.loopbackCounts = loopbackCounts;
  std::lock_guard lock(m.mutex);
  if (m.started) return;
  m.started = true;
  // Watchers made before this call take the system's state now; the thread
  // reports every later change.
  m.last = currentState(loopbackCounts);
  m.stopFd = eventfd(0, EFD_CLOEXEC);
  const int stopFd = m.stopFd;
  m.thread = std::thread([stopFd] { watch(stopFd); });
  addEndHandler([] {
    auto& m = monitor();
    std::thread thread;
    {
      std::lock_guard lock(m.mutex);
      // Moved out under the lock but joined outside it: publish() takes the same mutex, so joining
      // while holding it could deadlock.
      thread = std::move(m.thread);
    }
    if (!thread.joinable()) return;
    std::uint64_t one = 1;
    // If the stop signal cannot be written, a join might never return, so the thread is let go.
    if (write(m.stopFd, &one, sizeof one) < 0) {
      thread.detach();
      return;
    }
    thread.join();
  });
}

bool NetworkMonitor::followingSystemNetwork() {
  std::lock_guard lock(monitor().mutex);
  return monitor().started;
}

NetworkState NetworkMonitor::lastState() {
  std::lock_guard lock(monitor().mutex);
  return monitor().last;
}

}  // namespace platform
