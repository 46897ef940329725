/*
 * Keeps one table of receivers, keyed by device id, and tells listeners when an entry appears or
 * goes. startScan() fills it from the static list, opens the socket and starts a chain of ticks; a
 * tick drops expired entries, sends a query and schedules the next tick. Answers reach
 * handleDatagram(), which adds, refreshes or removes entries in the same table. Starting and
 * stopping both advance the epoch, which ends any tick chain left from an earlier scan.
 */
#include "platform/cast/CastDeviceScanner.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/UdpSocket.h"
#include "platform/cast/DnsMessage.h"

namespace platform::cast {

namespace {

std::mutex gSettingsMutex;

// Callers hold gSettingsMutex while they use the reference. The object is never deleted, so it
// outlives static destruction.
CastDeviceScanner::Settings& storedSettings() {
  static auto* s = new CastDeviceScanner::Settings();
  return *s;
}

// DNS names compare without regard to ASCII case. The unsigned char casts matter because
// std::tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

CastDeviceScannerListener::~CastDeviceScannerListener() = default;

CastDeviceScanner::Settings CastDeviceScanner::defaultSettings() {
  std::lock_guard lock(gSettingsMutex);
  return storedSettings();
}

void CastDeviceScanner::setDefaultSettings(Settings settings) {
  std::lock_guard lock(gSettingsMutex);
  storedSettings() = std::move(settings);
}

CastDeviceScanner::CastDeviceScanner(Settings settings) : settings_(std::move(settings)) {}

Ref<CastDeviceScanner> CastDeviceScanner::create(Settings settings) {
  return makeRef<CastDeviceScanner>(std::move(settings));
}

CastDeviceScanner::~CastDeviceScanner() {
  if (socket_) socket_->close();
}

void CastDeviceScanner::addListener(WeakRef<CastDeviceScannerListener> listener) {
  listeners_.push_back(std::move(listener));
}

// Also drops entries whose listener has already died.
void CastDeviceScanner::removeListener(const CastDeviceScannerListener* listener) {
  std::erase_if(listeners_, [&](const auto& w) {
    auto l = w.lock();
    return !l || l.get() == listener;
  });
}

template <class F>
void CastDeviceScanner::tell(F event) {
  for (const auto& w : listeners_) {
    // The weak reference is locked when the task runs, so a listener destroyed in the meantime is
    // skipped, while one merely removed still hears events already queued.
    DispatchQueue::main().async([w, event] {
      if (auto l = w.lock()) event(*l);
    });
  }
}

void CastDeviceScanner::online(const CastDevice& device) {
  // The device is captured by value: offline() does the same, and its callers erase the table
  // entry right afterwards.
  tell([device](CastDeviceScannerListener& l) { l.deviceDidComeOnline(device); });
}

void CastDeviceScanner::offline(const CastDevice& device) {
  tell([device](CastDeviceScannerListener& l) { l.deviceDidGoOffline(device); });
}

std::vector<CastDevice> CastDeviceScanner::devices() const {
  std::vector<CastDevice> out;
  for (const auto& [id, k] : known_) out.push_back(k.device);
  return out;
}

void CastDeviceScanner::startScan() {
  if (scanning_) return;
  scanning_ = true;
  ++epoch_;
  tell([](CastDeviceScannerListener& l) { l.scanStarted(); });
  for (const auto& d : settings_.staticDevices) {
    // The id is the table key, so a static device without one is skipped, and the first of two
    // with the same id wins.
    if (d.deviceID.empty() || known_.count(d.deviceID)) continue;
    known_[d.deviceID] = Known{d, TimePoint::max(), true};
    online(d);
  }
  socket_ = UdpSocket::create(DispatchQueue::main().ref());
  const bool loopback = settings_.queryHost.rfind("127.", 0) == 0;
  if (socket_->bind(loopback ? "127.0.0.1" : "0.0.0.0", 0)) {
    // The scanner owns the socket and the socket keeps this callback, so a strong reference here
    // would form a cycle.
    auto weak = std::weak_ptr<CastDeviceScanner>(
        std::static_pointer_cast<CastDeviceScanner>(shared_from_this()));
    socket_->beginReceiving([weak](const Bytes& data, const std::string& host, std::uint16_t) {
      if (auto self = weak.lock()) self->handleDatagram(data, host);
    });
  }
  tick(epoch_);
}

void CastDeviceScanner::stopScan() {
  if (!scanning_) return;
  scanning_ = false;
  ++epoch_;
  if (socket_) socket_->close();
  socket_.reset();
  for (const auto& [id, k] : known_) offline(k.device);
  known_.clear();
  tell([](CastDeviceScannerListener& l) { l.scanStopped(); });
}

void CastDeviceScanner::tick(std::uint64_t epoch) {
  // A stop and restart within one interval leaves the old timer pending: it carries epoch 1 while
  // epoch_ is now 3, so it ends here instead of running a second chain.
  if (!scanning_ || epoch != epoch_) return;
  const TimePoint now = Clock::monotonicNow();
  for (auto it = known_.begin(); it != known_.end();) {
    // Expiry is noticed only on a tick, so an entry can outlast its TTL by up to about one
    // queryInterval.
    if (!it->second.isStatic && it->second.expires <= now) {
      offline(it->second.device);
      it = known_.erase(it);
    } else {
      ++it;
    }
  }
  sendQuery();
  auto weak = std::weak_ptr<CastDeviceScanner>(
      std::static_pointer_cast<CastDeviceScanner>(shared_from_this()));
  DispatchQueue::main().after(settings_.queryInterval, [weak, epoch] {
    if (auto self = weak.lock()) self->tick(epoch);
  });
}

void CastDeviceScanner::sendQuery() {
  if (!socket_) return;
  dns::Message q;
  q.questions.push_back({std::string(kCastServiceName), dns::kTypePTR,
                         static_cast<std::uint16_t>(dns::kClassIN | dns::kClassTopBit)});
  auto bytes = dns::encode(q);
  if (bytes) socket_->send(std::move(*bytes), settings_.queryHost, settings_.queryPort, Seconds(2), 0);
}

void CastDeviceScanner::handleDatagram(const Bytes& data, const std::string& fromHost) {
  if (!scanning_) return;
  auto m = dns::decode(data.data(), data.size());
  if (!m || !m->isResponse()) return;
  // These point into m, which must outlive them. The sections are merged so that a record is found
  // whichever one carries it.
  std::vector<const dns::Record*> records;
  for (const auto* section : {&m->answers, &m->authorities, &m->additionals})
    for (const auto& r : *section) records.push_back(&r);
  auto find = [&](std::uint16_t type, std::string_view name) -> const dns::Record* {
    for (const auto* r : records)
      if (r->type == type && sameName(r->name, name)) return r;
    return nullptr;
  };
  const TimePoint now = Clock::monotonicNow();
  for (const auto* ptr : records) {
    if (ptr->type != dns::kTypePTR || !sameName(ptr->name, kCastServiceName)) continue;
    // The PTR's target is the instance name under which its SRV and TXT records are filed.
    const auto* srv = find(dns::kTypeSRV, ptr->ptr);
    const auto* txt = find(dns::kTypeTXT, ptr->ptr);
    if (!txt) continue;
    auto id = dns::txtValue(txt->txt, "id");
    if (!id || id->empty()) continue;
    auto it = known_.find(*id);
    // Handled before the SRV check, since a removal needs just the id.
    if (ptr->ttl == 0) {  // goodbye
      if (it != known_.end() && !it->second.isStatic) {
        offline(it->second.device);
        known_.erase(it);
      }
      continue;
    }
    if (!srv || srv->srv.port == 0) continue;
    CastDevice d;
    d.deviceID = *id;
    d.friendlyName = dns::txtValue(txt->txt, "fn").value_or(std::string());
    d.modelName = dns::txtValue(txt->txt, "md").value_or(std::string());
    d.servicePort = srv->srv.port;
    const auto* a = find(dns::kTypeA, srv->srv.target);
    d.ipAddress = a ? a->ipv4Text() : fromHost;
    // With a TTL of 120, an answer at second 50 keeps the entry until second 170; each later
    // answer moves that forward.
    const TimePoint expires = now + toDuration(Seconds(ptr->ttl));
    if (it == known_.end()) {
      known_[d.deviceID] = Known{d, expires, false};
      online(d);
    } else if (!it->second.isStatic) {
      // A refresh replaces the details without a new online event; static entries keep their
      // configured values.
      it->second.expires = expires;
      it->second.device = d;
    }
  }
}

}  // namespace platform::cast
