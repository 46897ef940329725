// Finds cast receivers: mDNS PTR queries for "_googlecast._tcp.local"
// (platform/cast/DnsMessage.h), answered with SRV, TXT ("id", "fn", "md")
// and A records, plus a static device list from the settings.
//
// Contract:
// - Main thread only; listeners (held weakly) hear every event on the main
//   queue, never inline in a call.
// - startScan() reports the static devices online, sends a query at once and
//   then every queryInterval (platform clock). A device is online once its
//   PTR, SRV and TXT "id" are known, at the A record's address (else the
//   address the answer came from). It goes offline on a goodbye (TTL 0),
//   when its TTL runs out without a fresh answer, and on stopScan().
// - The query goes to the settings' host and port: 127.0.0.1 here; the
//   mDNS group 224.0.0.251:5353 on a real network. The question asks for a
//   unicast answer, so the reply comes back to the sending socket.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"
#include "platform/cast/CastTypes.h"

namespace platform {
class UdpSocket;
}

namespace platform::cast {

inline constexpr std::string_view kCastServiceName = "_googlecast._tcp.local";
inline constexpr std::string_view kMulticastGroup = "224.0.0.251";

class CastDeviceScannerListener {
 public:
  virtual ~CastDeviceScannerListener();
  virtual void deviceDidComeOnline(const CastDevice&) {}
  virtual void deviceDidGoOffline(const CastDevice&) {}
  virtual void scanStarted() {}
  virtual void scanStopped() {}
};

class CastDeviceScanner : public Object {
 public:
  struct Settings {
    std::string queryHost = "127.0.0.1";
    std::uint16_t queryPort = 5353;
    Seconds queryInterval{10.0};
    std::vector<CastDevice> staticDevices;
  };
  // What create() uses unless told otherwise; the program sets it at start-up.
  static Settings defaultSettings();
  static void setDefaultSettings(Settings settings);

  static Ref<CastDeviceScanner> create(Settings settings = defaultSettings());
  ~CastDeviceScanner() override;

  void addListener(WeakRef<CastDeviceScannerListener> listener);
  void removeListener(const CastDeviceScannerListener* listener);
  void startScan();
  void stopScan();
  bool isScanning() const { return scanning_; }
  std::vector<CastDevice> devices() const;

  // One mDNS answer, as the socket hands it over (public for tests).
  void handleDatagram(const Bytes& data, const std::string& fromHost);

  explicit CastDeviceScanner(Settings settings);  // use create()

 private:
  struct Known {
    CastDevice device;
    TimePoint expires;
    bool isStatic = false;
  };
  void sendQuery();
  void tick(std::uint64_t epoch);
  void online(const CastDevice& device);
  void offline(const CastDevice& device);
  template <class F>
  void tell(F event);

  Settings settings_;
  std::vector<WeakRef<CastDeviceScannerListener>> listeners_;
  Ref<UdpSocket> socket_;
  bool scanning_ = false;
  std::uint64_t epoch_ = 0;
  std::map<std::string, Known> known_;  // by device id
};

}  // namespace platform::cast
