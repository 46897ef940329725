// The connection of the local player: its commands are carried out on this
// device's own players, by media type: video on the local player's video
// player, music on the shared music player (JXAudioPlayer), photos on the
// photo viewer registered as the local player's image player.
//
// Also the small shared functions of the playback engine and the screens:
// the duration text, this device's identifier and the cast receiver's
// state mapping.
//
// Threads: commands arrive on the main thread through the local player; the
// functions are pure (currentDeviceIdentifier as safe as UIDevice).
#pragma once

#include <optional>
#include <string>

#include "model/JXCTimelineObject.h"
#include "playback/JXCPlayerConnection.h"

class JXCLocalPlayer;

// This installation's client identifier (UIDevice::identifier).
std::string currentDeviceIdentifier();
// "MM:SS", "HH:MM:SS", then days, weeks and years as fields of their own;
// fractions are cut off. From step `unit` of the table (0: seconds).
std::string durationStringFromUnit(double value, int unit);
std::string durationStringFromSeconds(double seconds);
std::string durationStringFromMilliseconds(double milliseconds);
// The cast receiver's player states 1-4 to stopped, playing, paused,
// buffering; anything else to none.
JXCTimelineState timelineStateForCastPlayerState(long state);

class JXCLocalPlayerConnection : public JXCPlayerConnection {
 public:
  ~JXCLocalPlayerConnection() override;

  // This device's identifier.
  std::optional<std::string> identifier() const override;
  // The device's user-visible name.
  std::optional<std::string> friendlyName() const override;
  // "This %@" with the device's model name.
  std::optional<std::string> clientName() const override;
  bool supportsPlayQueues() const override { return true; }

  // NO at once for an item that is not media. Video stops the music first
  // and plays on the video player (NO with its error); music stops the video
  // and plays on the music player; photos play nothing here. The local
  // player's delegate hears localPlayerWillPlay for every media item.
  bool play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
            platform::Error* error = nullptr) override;
  void playWithMediaType(JXCPlayQueueMediaType type) override;
  void pauseWithMediaType(JXCPlayQueueMediaType type) override;
  // Then a fresh stopped timeline of the type goes into the player state.
  void stopWithMediaType(JXCPlayQueueMediaType type) override;
  void seekToOffset(double offset, JXCPlayQueueMediaType type) override;
  // 15 s back (not below 0) and 30 s ahead.
  void stepBackwardWithMediaType(JXCPlayQueueMediaType type) override;
  void stepForwardWithMediaType(JXCPlayQueueMediaType type) override;
  void skipNextWithMediaType(JXCPlayQueueMediaType type) override;
  void skipPreviousWithMediaType(JXCPlayQueueMediaType type) override;
  void skipTo(const std::string& key, JXCPlayQueueMediaType type) override;
  void setRepeatMode(long mode, JXCPlayQueueMediaType type) override;
  void setShuffleEnabled(bool enabled, JXCPlayQueueMediaType type) override;
  // 0.0 for every type.
  float volumeWithMediaType(JXCPlayQueueMediaType type) override;
  void showDetails(const Ref<JXCBaseObject>& item) override;
  void refreshPlayQueue(const Ref<JXCPlayQueue>& queue) override;

 protected:
  bool isKindOfReceiverClass(const platform::Object* other) const override;

 private:
  Ref<JXCLocalPlayer> localPlayer() const;
};
