/*
 * Turns the scanner's device events into cast player connections and hands them to two callbacks.
 * registerCastPlayerSource() installs a factory that gives each manager a source of its own, wired
 * to add or remove connections in that manager's player list. The scanner's settings are the
 * defaults with the query target replaced and, when the environment names them, a fixed list of
 * devices parsed from text.
 */
#include "remote/JXCCastDeviceSource.h"

#include <charconv>
#include <cstdlib>

#include "core/JXCNetworkEndpoints.h"
#include "platform/Logging.h"
#include "playback/JXCPlayerManager.h"
#include "remote/JXCCastPlayerConnection.h"

namespace {

int level() { return JXCPlayerManager::ddLogLevel(); }

}  // namespace

Ref<JXCCastDeviceSource> JXCCastDeviceSource::create(Callbacks callbacks,
                                                     platform::cast::CastDeviceScanner::Settings settings) {
  auto source = makeRef<JXCCastDeviceSource>(std::move(callbacks),
                                             platform::cast::CastDeviceScanner::create(std::move(settings)));
  // The scanner needs a shared pointer to the source, which exists only once makeRef has returned,
  // so the listener is added here and not in the constructor.
  source->scanner_->addListener(std::static_pointer_cast<platform::cast::CastDeviceScannerListener>(source));
  return source;
}

JXCCastDeviceSource::JXCCastDeviceSource(Callbacks callbacks, Ref<platform::cast::CastDeviceScanner> scanner)
    : callbacks_(std::move(callbacks)), scanner_(std::move(scanner)) {}

JXCCastDeviceSource::~JXCCastDeviceSource() = default;

void JXCCastDeviceSource::startScan() { scanner_->startScan(); }
void JXCCastDeviceSource::stopScan() { scanner_->stopScan(); }
bool JXCCastDeviceSource::isScanning() const { return scanner_->isScanning(); }

void JXCCastDeviceSource::deviceDidComeOnline(const platform::cast::CastDevice& device) {
  ZLOG_INFO(level(), "Found Google Cast device: %@", device.description());
  // Each event builds a new connection object. The one reported offline is therefore not the
  // object reported online, and a receiver has to match them by something other than the pointer.
  if (callbacks_.connectionDidComeOnline) callbacks_.connectionDidComeOnline(JXCCastPlayerConnection::withDevice(device));
}

void JXCCastDeviceSource::deviceDidGoOffline(const platform::cast::CastDevice& device) {
  ZLOG_INFO(level(), "Lost Google Cast device: %@", device.description());
  if (callbacks_.connectionDidGoOffline) callbacks_.connectionDidGoOffline(JXCCastPlayerConnection::withDevice(device));
}

void JXCCastDeviceSource::scanStarted() { ZLOG_INFO(level(), "Google Cast scan started"); }
void JXCCastDeviceSource::scanStopped() { ZLOG_INFO(level(), "Google Cast scan stopped"); }

// Splits on ";" and then on ",", keeping empty fields. "a,Den,host,8009;bad" gives one device: the
// second entry has one field instead of four and is dropped. An empty name is accepted, an empty
// id or address is not.
std::vector<platform::cast::CastDevice> JXCCastDeviceSource::staticDevicesFromText(std::string_view text) {
  std::vector<platform::cast::CastDevice> out;
  while (!text.empty()) {
    const auto end = text.find(';');
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const auto comma = entry.find(',', start);
      fields.emplace_back(entry.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (fields.size() != 4 || fields[0].empty() || fields[2].empty()) continue;
    unsigned port = 0;
    auto [ptr, ec] = std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), port);
    // The number must fill the whole field and fit a port: "8009x" stops early, and "70000" parses
    // but is out of range, so both entries are skipped.
    if (ec != std::errc() || ptr != fields[3].data() + fields[3].size() || port == 0 || port > 65535) continue;
    out.push_back({fields[0], fields[1], fields[2], static_cast<std::uint16_t>(port), ""});
  }
  return out;
}

platform::cast::CastDeviceScanner::Settings JXCCastDeviceSource::settingsFromEndpoints() {
  const auto endpoints = JXCNetworkEndpoints::current();
  auto settings = platform::cast::CastDeviceScanner::defaultSettings();
  settings.queryHost = endpoints.castDiscoveryAddress;
  settings.queryPort = endpoints.castDiscoveryPort;
  // A variable that is set replaces the default device list, even with an empty one; an unset
  // variable leaves the defaults.
  if (const char* devices = std::getenv("ZELK_CAST_DEVICES")) settings.staticDevices = staticDevicesFromText(devices);
  return settings;
}

void registerCastPlayerSource() {
  // The receiver application is the deployment's own: no built-in id.
  if (const char* id = std::getenv("ZELK_CAST_RECEIVER_APP_ID"); id && *id)
    JXCCastPlayerConnection::setReceiverApplicationID(id);
  JXCPlayerSources::addSourceFactory([](const Ref<JXCPlayerManager>& manager) -> Ref<JXCPlayerSource> {
    // The callbacks live as long as the source, so a strong capture would let the source keep its
    // manager alive. Events that come after the manager has gone are dropped.
    WeakRef<JXCPlayerManager> weak = manager;
    JXCCastDeviceSource::Callbacks callbacks;
    callbacks.connectionDidComeOnline = [weak](const Ref<JXCPlayerConnection>& connection) {
      if (auto m = weak.lock()) m->withPlayerListLock([&] { m->addOrMergeConnection(connection); });
    };
    callbacks.connectionDidGoOffline = [weak](const Ref<JXCPlayerConnection>& connection) {
      if (auto m = weak.lock()) m->withPlayerListLock([&] { m->removeConnection(connection); });
    };
    return JXCCastDeviceSource::create(std::move(callbacks), JXCCastDeviceSource::settingsFromEndpoints());
  });
}
