// The cast source of players: the device scanner's devices become cast
// player connections for the player manager, one of its sources
// (playback/JXCPlayerSources.h). registerCastPlayerSource() registers its
// factory (and takes the receiver application id from
// ZELK_CAST_RECEIVER_APP_ID); the program and the test main call it through
// registerSubsystems(). A manager's source merges found devices into its
// player list and removes lost ones, under the list's lock.
//
// Threads: main thread only, like the scanner; the callbacks come on it.
#pragma once

#include "platform/cast/CastDeviceScanner.h"
#include <functional>

#include "playback/JXCPlayerSources.h"

class JXCCastDeviceSource : public JXCPlayerSource, public platform::cast::CastDeviceScannerListener {
 public:
  struct Callbacks {
    std::function<void(const Ref<JXCPlayerConnection>&)> connectionDidComeOnline;
    std::function<void(const Ref<JXCPlayerConnection>&)> connectionDidGoOffline;
  };
  static Ref<JXCCastDeviceSource> create(Callbacks callbacks,
                                         platform::cast::CastDeviceScanner::Settings settings =
                                             platform::cast::CastDeviceScanner::defaultSettings());
  JXCCastDeviceSource(Callbacks callbacks, Ref<platform::cast::CastDeviceScanner> scanner);  // use create()
  ~JXCCastDeviceSource() override;
  // The scanner's settings with the query target of JXCNetworkEndpoints.
  // With the static devices of ZELK_CAST_DEVICES.
  static platform::cast::CastDeviceScanner::Settings settingsFromEndpoints();
  // "id,name,address,port" entries separated by ";"; malformed ones are skipped.
  static std::vector<platform::cast::CastDevice> staticDevicesFromText(std::string_view text);

  std::string name() const override { return "Google Cast"; }
  void startScan() override;
  void stopScan() override;
  bool isScanning() const override;

  void deviceDidComeOnline(const platform::cast::CastDevice& device) override;
  void deviceDidGoOffline(const platform::cast::CastDevice& device) override;
  void scanStarted() override;
  void scanStopped() override;

 private:
  Callbacks callbacks_;
  Ref<platform::cast::CastDeviceScanner> scanner_;
};

void registerCastPlayerSource();
