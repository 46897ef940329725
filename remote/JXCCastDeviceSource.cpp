#include "remote/JXCCastDeviceSource.h"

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
  if (callbacks_.connectionDidComeOnline) callbacks_.connectionDidComeOnline(JXCCastPlayerConnection::withDevice(device));
}

void JXCCastDeviceSource::deviceDidGoOffline(const platform::cast::CastDevice& device) {
  ZLOG_INFO(level(), "Lost Google Cast device: %@", device.description());
  if (callbacks_.connectionDidGoOffline) callbacks_.connectionDidGoOffline(JXCCastPlayerConnection::withDevice(device));
}

void JXCCastDeviceSource::scanStarted() { ZLOG_INFO(level(), "Google Cast scan started"); }
void JXCCastDeviceSource::scanStopped() { ZLOG_INFO(level(), "Google Cast scan stopped"); }

platform::cast::CastDeviceScanner::Settings JXCCastDeviceSource::settingsFromEndpoints() {
  const auto endpoints = JXCNetworkEndpoints::current();
  auto settings = platform::cast::CastDeviceScanner::defaultSettings();
  settings.queryHost = endpoints.castDiscoveryAddress;
  settings.queryPort = endpoints.castDiscoveryPort;
  return settings;
}

void registerCastPlayerSource() {
  // The receiver application is the deployment's own: no built-in id.
  if (const char* id = std::getenv("ZELK_CAST_RECEIVER_APP_ID"); id && *id)
    JXCCastPlayerConnection::setReceiverApplicationID(id);
  JXCCastPlayerSource::install([](JXCCastPlayerSource::Callbacks callbacks) -> Ref<JXCCastPlayerSource> {
    return JXCCastDeviceSource::create(std::move(callbacks), JXCCastDeviceSource::settingsFromEndpoints());
  });
}
