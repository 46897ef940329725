// One transport to one player. A player (JXCPlayer) owns one or more
// connections to the same device and sends its commands to the one with the
// lowest priority number; subclasses are the transports (the local player's,
// the companion protocol, its variant proxied through a media server, cast).
//
// The base carries no transport: an unsupported command logs one warning
// naming the command and the connection, and does nothing. The identity
// operations, play(), seekToOffset() and refreshPlayQueue() are abstract
// (an assertion in a debug build; nothing, NO or nullopt otherwise).
//
// Threads: commands come from the player on the main thread. `active` is
// atomic; delegate and player are weak, so a connection never keeps its
// player alive.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCBaseObject;
class JXCPlayer;
class JXCPlayerConnection;
class JXCPlayQueue;
class JXCTimelineObject;
class JXCTranscodeParameters;
namespace platform {
class Error;
}
// 1 audio, 2 photo, 3 video, 4 none (model/JXCBaseObject.h).
enum class JXCPlayQueueMediaType : long;

// How a transport reports back to its player.
class JXCPlayerConnectionDelegate {
 public:
  virtual ~JXCPlayerConnectionDelegate();
  // The transport failed.
  virtual void playerConnectionDidReceiveError(const Ref<JXCPlayerConnection>& connection,
                                               const platform::Error& error) = 0;
  // The remote player reported the state of one media type.
  virtual void playerConnectionDidReceiveTimeline(const Ref<JXCPlayerConnection>& connection,
                                                  const Ref<JXCTimelineObject>& timeline) = 0;
  // The transport to the player is gone.
  virtual void playerConnectionDidDisconnect(const Ref<JXCPlayerConnection>& connection) = 0;
};

class JXCPlayerConnection : public platform::Object {
 public:
  ~JXCPlayerConnection() override;

  // The class's level for the logging framework; all levels up to verbose
  // at first.
  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  // 50; a lower number is preferred.
  virtual long priority() const;
  // The other is of the receiver's class (or derived from it) and has an
  // equal identifier. Not symmetric between a class and its subclass.
  bool isEqual(const platform::Object* other) const override;
  // Called on a connection already held when an equal one is found again;
  // the base takes nothing over.
  virtual void updateValuesFromConnection(const Ref<JXCPlayerConnection>& other);
  // By priority: -1, 0 or 1.
  int compare(const JXCPlayerConnection& other) const;

  virtual std::optional<std::string> clientName() const;
  virtual std::optional<std::string> friendlyName() const;
  virtual std::optional<std::string> identifier() const;
  virtual bool enabled() const { return true; }
  virtual bool hasDynamicState() const { return false; }
  virtual bool wantsButtonNavigation() const { return false; }
  virtual bool supportsPlayQueues() const { return false; }
  virtual bool canPlay(const Ref<JXCBaseObject>& item) const;
  // A stopped timeline from this transport means its player reached the
  // end of the queue (a cast receiver answers YES).
  virtual bool endsPlayQueueWhenStopped() const { return false; }

  // Overrides start (stop) their transport work and call the base.
  virtual void becomeActiveConnection();
  virtual void resignActiveConnection();

  // Commands; `type` is 1 audio, 2 photo, 3 video or 4 none.
  virtual bool play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
                    platform::Error* error = nullptr);
  virtual void refreshPlayQueue(const Ref<JXCPlayQueue>& queue);
  virtual void playWithMediaType(JXCPlayQueueMediaType type);
  virtual void pauseWithMediaType(JXCPlayQueueMediaType type);
  virtual void stopWithMediaType(JXCPlayQueueMediaType type);
  // Seconds from the start of the item.
  virtual void seekToOffset(double offset, JXCPlayQueueMediaType type);
  virtual void stepBackwardWithMediaType(JXCPlayQueueMediaType type);
  virtual void stepForwardWithMediaType(JXCPlayQueueMediaType type);
  virtual void skipNextWithMediaType(JXCPlayQueueMediaType type);
  virtual void skipPreviousWithMediaType(JXCPlayQueueMediaType type);
  // `key`: the key of an item of the play queue.
  virtual void skipTo(const std::string& key, JXCPlayQueueMediaType type);
  virtual float volumeWithMediaType(JXCPlayQueueMediaType type);
  virtual void setVolume(float volume, JXCPlayQueueMediaType type);
  // 0 off, 1 all, 2 one.
  virtual void setRepeatMode(long mode, JXCPlayQueueMediaType type);
  virtual void setShuffleEnabled(bool enabled, JXCPlayQueueMediaType type);
  virtual void showDetails(const Ref<JXCBaseObject>& item);
  virtual void goBack();
  virtual void goHome();
  virtual void moveDown();
  virtual void moveLeft();
  virtual void moveRight();
  virtual void moveUp();
  virtual void selectItem();
  virtual void enterFullScreenAudio();
  virtual void exitFullScreenAudio();

  Ref<JXCPlayerConnectionDelegate> delegate() const;
  void setDelegate(const WeakRef<JXCPlayerConnectionDelegate>& delegate);
  Ref<JXCPlayer> player() const;
  void setPlayer(const WeakRef<JXCPlayer>& player);
  bool active() const { return active_.load(); }
  void setActive(bool active) { active_.store(active); }

 protected:
  // `other` is an instance of the receiver's class or of a class derived
  // from it; every subclass answers for its own class.
  virtual bool isKindOfReceiverClass(const platform::Object* other) const;

 private:
  void logNotImplemented(const char* command) const;

  mutable std::mutex linksMutex_;
  WeakRef<JXCPlayerConnectionDelegate> delegate_;
  WeakRef<JXCPlayer> player_;
  std::atomic<bool> active_{false};
};
