// The connection to a cast receiver: it launches the receiver application
// (its id is a setting with no built-in value), loads items into it with
// the custom data the application needs to reach the media server, sends
// the transport commands through the application's own channel, and turns
// the media status into timelines, polled once a second while it plays.
//
// Threads: commands, the status timer and every cast event run on the main
// thread. The load's transient token is fetched on a global queue, and the
// load is sent from the main queue once it is there; a newer play request
// or the resignation in between drops it. The token goes only to the
// device whose certificate the device manager pinned, and is never logged.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ObserverToken.h"
#include "platform/cast/CastDeviceManager.h"
#include "platform/cast/CastMediaControlChannel.h"
#include "playback/JXCPlayerConnection.h"

class JXCBaseObject;
class JXCContainer;
class JXCTimelineObject;
class JXCTranscodeParameters;
class JXCZelkCastChannel;
class JXCZelkMediaControlChannel;
enum class JXCTimelineType : long;
namespace platform {
class DispatchTimer;
}

class JXCCastPlayerConnection : public JXCPlayerConnection,
                                public platform::cast::CastDeviceManagerDelegate,
                                public platform::cast::CastMediaControlChannelDelegate {
 public:
  static Ref<JXCCastPlayerConnection> withDevice(const platform::cast::CastDevice& device);
  explicit JXCCastPlayerConnection(const platform::cast::CastDevice& device);  // use withDevice
  ~JXCCastPlayerConnection() override;

  // The receiver application's id; empty (nothing launches) until set.
  static std::string receiverApplicationID();
  static void setReceiverApplicationID(std::string id);

  const platform::cast::CastDevice& device() const { return device_; }
  Ref<platform::cast::CastDeviceManager> deviceManager() const { return deviceManager_; }
  Ref<JXCZelkMediaControlChannel> castChannel() const { return castChannel_; }
  Ref<JXCZelkCastChannel> zelkChannel() const { return zelkChannel_; }
  Ref<JXCBaseObject> currentItem() const { return currentItem_; }
  Ref<JXCContainer> currentContainer() const { return currentContainer_; }
  bool autoplayCurrentItem() const { return autoplayCurrentItem_; }
  bool loading() const { return loading_; }
  bool hasUpdateTimer() const { return updateTimer_ != nullptr; }
  float volume() const { return volume_; }

  std::optional<std::string> identifier() const override;
  std::optional<std::string> friendlyName() const override;
  std::optional<std::string> clientName() const override;
  bool hasDynamicState() const override { return true; }
  bool endsPlayQueueWhenStopped() const override { return true; }

  void becomeActiveConnection() override;
  void resignActiveConnection() override;
  // NO (and the error) when nothing can be sent: no item, or no receiver
  // application id.
  bool play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
            platform::Error* error = nullptr) override;
  void playWithMediaType(JXCPlayQueueMediaType type) override;
  void pauseWithMediaType(JXCPlayQueueMediaType type) override;
  void stopWithMediaType(JXCPlayQueueMediaType type) override;
  void seekToOffset(double offset, JXCPlayQueueMediaType type) override;
  void stepBackwardWithMediaType(JXCPlayQueueMediaType type) override;
  void stepForwardWithMediaType(JXCPlayQueueMediaType type) override;
  void skipNextWithMediaType(JXCPlayQueueMediaType type) override;
  void skipPreviousWithMediaType(JXCPlayQueueMediaType type) override;
  float volumeWithMediaType(JXCPlayQueueMediaType type) override;
  void setVolume(float volume, JXCPlayQueueMediaType type) override;
  void showDetails(const Ref<JXCBaseObject>& item) override;

  // Keys of the libraries a server mirrors from desktop applications.
  static bool isLegacyPath(const std::string& path);
  static std::optional<std::string> castKeyForMetadata(const Ref<JXCBaseObject>& item);
  static std::string originalKeyForCastKey(const std::string& key);
  // The load's custom data (blocking: the server object asks for a token).
  static nlohmann::json loadCustomData(const Ref<JXCBaseObject>& item,
                                       const Ref<JXCTranscodeParameters>& parameters,
                                       const std::optional<std::string>& containerKey);
  // A cast sender error as the player shows it; other errors unchanged.
  static platform::Error playerErrorForCastError(const platform::Error& error);

  // Refreshes the timelines from the media channel's cached status.
  void updateStateFromChannel();

  std::string description() const override;

  // The cast events.
  void deviceManagerDidConnect(platform::cast::CastDeviceManager&) override;
  void deviceManagerDidFailToConnect(platform::cast::CastDeviceManager&, const platform::Error&) override;
  void deviceManagerDidDisconnect(platform::cast::CastDeviceManager&, const platform::Error&) override;
  void deviceManagerDidConnectToApplication(platform::cast::CastDeviceManager&,
                                            const platform::cast::ApplicationMetadata&,
                                            const std::string& sessionID, bool launched) override;
  void deviceManagerDidFailToConnectToApplication(platform::cast::CastDeviceManager&,
                                                  const platform::Error&) override;
  void deviceManagerDidDisconnectFromApplication(platform::cast::CastDeviceManager&,
                                                 const platform::Error&) override;
  void deviceManagerDidFailToStopApplication(platform::cast::CastDeviceManager&, const platform::Error&) override;
  void deviceManagerVolumeDidChange(platform::cast::CastDeviceManager&, float level, bool muted) override;
  void mediaControlChannelDidUpdateStatus(platform::cast::CastMediaControlChannel&) override;
  void mediaControlChannelDidUpdateMetadata(platform::cast::CastMediaControlChannel&) override;
  void mediaControlChannelDidFailToLoadMedia(platform::cast::CastMediaControlChannel&,
                                             const platform::Error&) override;

 protected:
  bool isKindOfReceiverClass(const platform::Object* other) const override;

 private:
  Ref<JXCCastPlayerConnection> selfRef();
  void ensureDeviceIsConnected();
  void launchApp();
  void endSession();
  void createTimer();
  void destroyTimer();
  void playCurrentItem();
  void updateStateWithCustomData(const nlohmann::json& customData, JXCTimelineType type);
  void updateStateFromCurrentMetadata();
  void handStoppedTimelines(JXCTimelineType except);
  void skip(JXCPlayQueueMediaType type, bool next);
  void didReceiveError(const platform::Error& error);
  void sendTimeline(const Ref<JXCTimelineObject>& timeline);

  platform::cast::CastDevice device_;
  Ref<platform::cast::CastDeviceManager> deviceManager_;
  std::recursive_mutex deviceManagerLock_;  // the activation calls' lock
  Ref<JXCZelkMediaControlChannel> castChannel_;
  Ref<JXCZelkCastChannel> zelkChannel_;
  Ref<JXCBaseObject> currentItem_;
  Ref<JXCContainer> currentContainer_;
  Ref<JXCTranscodeParameters> currentTranscodeParameters_;
  bool autoplayCurrentItem_ = false;
  bool loading_ = false;
  Ref<platform::DispatchTimer> updateTimer_;
  float volume_ = 0;
  std::uint64_t loadGeneration_ = 0;
  platform::ObserverToken backgroundObserver_;
  platform::ObserverToken foregroundObserver_;
};
