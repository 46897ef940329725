// The connection to a player that speaks the companion protocol, found by
// LAN discovery of players (a JXCZelkPlayerService record with the player's
// reply headers).
//
// Every command is one GET under "/player/" on the player's own HTTP
// server, carrying the next command id of the player state. While this is
// the active connection of the active player (and the application is in
// front) it subscribes to the player's timelines every 20 s; the player
// then POSTs them to this device's HTTP server (the timeline receiver), and
// the subscription is noted in JXCSubscribedPlayers so that the receiver
// takes them.
//
// A command answered with a status outside 2xx, like a transport error, is
// logged as a failure; nothing is retried and the player is not told.
//
// Threads: commands, subscribe/unsubscribe and the activation calls come on
// the main thread; requests run on the high-priority global queue (one
// closure per request, so two commands may arrive in either order; their
// command ids tell them apart). Every field is guarded; getters return
// copies. The subscription timer holds the connection weakly: a connection
// nobody holds any more stops subscribing.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "playback/JXCPlayerConnection.h"
#include "platform/ObserverToken.h"
#include "platform/Value.h"

class JXCService;
namespace platform {
class DispatchTimer;
}

class JXCZelkPlayerConnection : public JXCPlayerConnection {
 public:
  // With `service` set through setService().
  static Ref<JXCZelkPlayerConnection> withService(const Ref<JXCService>& service);
  JXCZelkPlayerConnection();
  ~JXCZelkPlayerConnection() override;

  Ref<JXCService> service() const;
  // Stores the service and reads "Protocol-Capabilities" (split at ",",
  // nothing trimmed; none without the header) and "Protocol-Version" (its
  // leading number; 0 when absent or not a number) from its headers.
  void setService(const Ref<JXCService>& service);
  std::optional<std::vector<std::string>> capabilities() const;
  long protocolVersion() const;

  // Takes over the service of another companion connection (or one derived
  // from it); any other connection changes nothing.
  void updateValuesFromConnection(const Ref<JXCPlayerConnection>& other) override;

  long priority() const override { return 0; }
  std::optional<std::string> identifier() const override;    // the service's
  std::optional<std::string> friendlyName() const override;  // the service's name
  std::optional<std::string> clientName() const override;    // "Product" header
  virtual std::optional<std::string> address() const;        // the service's host
  virtual long port() const;
  // Without a protocol version: YES; else whether it can "navigation".
  bool wantsButtonNavigation() const override;
  bool supportsPlayQueues() const override;  // "playqueues"
  // "timeline", or the product "Zelk Home Theater".
  bool hasDynamicState() const override;

  std::string description() const override;

  // ---- Commands
  // "playMedia" with the remote play parameters of the player's active
  // queue, else of the item. Without any, nothing is sent and the answer is
  // NO: with `error` given it carries "Unable to play item" / "This item
  // can't be played remotely." (the caller shows it), else that alert is
  // shown here.
  bool play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
            platform::Error* error = nullptr) override;
  void playWithMediaType(JXCPlayQueueMediaType type) override;
  void pauseWithMediaType(JXCPlayQueueMediaType type) override;
  void stopWithMediaType(JXCPlayQueueMediaType type) override;
  // "offset" in whole milliseconds, truncated.
  void seekToOffset(double offset, JXCPlayQueueMediaType type) override;
  void stepBackwardWithMediaType(JXCPlayQueueMediaType type) override;
  void stepForwardWithMediaType(JXCPlayQueueMediaType type) override;
  void skipNextWithMediaType(JXCPlayQueueMediaType type) override;
  void skipPreviousWithMediaType(JXCPlayQueueMediaType type) override;
  // Nothing is sent for an empty key ("skipTo" needs one).
  void skipTo(const std::string& key, JXCPlayQueueMediaType type) override;
  // Sends nothing: the volume the player last posted for that type, 0
  // without one.
  float volumeWithMediaType(JXCPlayQueueMediaType type) override;
  // "setParameters" with "volume" in whole percent, truncated.
  void setVolume(float volume, JXCPlayQueueMediaType type) override;
  void setParameters(const platform::Dictionary& parameters, JXCPlayQueueMediaType type);
  void setParameters(const platform::Dictionary& parameters);
  void goBack() override;
  void goHome() override;
  void moveDown() override;
  void moveLeft() override;
  void moveRight() override;
  void moveUp() override;
  void selectItem() override;
  // "navigation/music" with type "music"; leaving is goBack().
  void enterFullScreenAudio() override;
  void exitFullScreenAudio() override;

  // The funnel every command goes through: GET
  // http://address:port/player/{controller}/{command}?{arguments}&commandID=N
  // [&type=music|video|photo], with the target's and this device's client
  // identifiers. The command id is the player state's, counted up by one
  // here. Nothing is sent for an address that is no host name or numeric
  // address.
  virtual void sendCommand(const std::string& command, const std::string& controller,
                           const std::optional<platform::Dictionary>& arguments, JXCPlayQueueMediaType type);
  void sendCommand(const std::string& command, const std::string& controller);
  void sendCommand(const std::string& command, const std::string& controller, JXCPlayQueueMediaType type);

  // ---- Subscription and lifecycle (main thread)
  // (Re)starts the 20 s subscription, its first request at once; only for
  // a player with dynamic state.
  void subscribe();
  // Stops it and tells the player once.
  void unsubscribe();
  bool isSubscribed() const;
  // Also follows the application to the background and back.
  void becomeActiveConnection() override;
  void resignActiveConnection() override;
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();

  // The port this device's HTTP server takes the timelines on, sent with
  // each subscription: 32400 unless the shell installs its server's.
  static void setTimelinePortSource(std::function<long()> source);
  static long timelinePort();

 protected:
  bool isKindOfReceiverClass(const platform::Object* other) const override;
  // The capabilities list names `capability`.
  static bool contains(const std::optional<std::vector<std::string>>& capabilities, const std::string& capability);
  // The player's state's command id (0 without a player).
  long currentCommandID() const;

 private:
  std::optional<std::string> product() const;
  // The "http://host:port" of the player; nullopt when the address would
  // not stay a host in a URL.
  std::optional<std::string> baseURL() const;
  void sendSubscribeRequest();
  void subscriptionFailed();
  // The player and address to note for the timeline receiver.
  std::optional<std::pair<std::string, std::string>> subscriptionKey() const;
  // Replaces the noted subscription; subscriptionMutex_ held.
  void noteSubscriptionLocked(std::optional<std::pair<std::string, std::string>> key);

  mutable std::mutex mutex_;
  Ref<JXCService> service_;
  std::optional<std::vector<std::string>> capabilities_;
  long protocolVersion_ = 0;

  mutable std::mutex subscriptionMutex_;
  Ref<platform::DispatchTimer> subscribeTimer_;
  // The player and address noted in JXCSubscribedPlayers while subscribed.
  std::optional<std::pair<std::string, std::string>> subscribedAs_;
  platform::ObserverToken backgroundObserver_;
  platform::ObserverToken foregroundObserver_;
};
