// The player side of the companion protocol: every GET route under
// "/player/" (timeline subscribe, unsubscribe and poll; the playback
// commands; the navigation answer; setText), driving the controller
// manager's player.
//
// Every answer of these routes carries "X-Zelk-Client-Identifier" (this
// device). Commands record the controller's command id first, then run on
// the player synchronously on the main thread, so the answer leaves only
// after the player took the command. playMedia waits (bounded) for the
// play-queue manager's completion.
//
// While remote play is switched off (JXCConnectivity::allowRemotePlay) every
// request under "/player/" is refused with the protocol's error answer and
// without the wildcard cross-origin header.
//
// Threads: route closures run on the device server's connection queue,
// several at once, never on the main thread (their main-thread hops and
// waits would block it against itself).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/Ref.h"
#include "remote/JXCHTTPRequestHandler.h"

class JXCBaseObject;
class JXCControllerManager;
class JXCMediaObject;
class JXCPlayer;
class JXCPlayQueue;
class JXCServer;
enum class JXCPlayQueueMediaType : long;

class JXCRemoteControlRequestHandler : public JXCHTTPRequestHandler {
 public:
  // Called once: with nullptr on success, else with the failure.
  using Completion = std::function<void(const platform::Error* error)>;
  // What the routes use of the play-queue manager (JXPlayQueueManager's
  // playNow, retrievePlayQueueWithId and refreshPlayQueue unless replaced).
  // A missing call answers playMedia with an error and refreshes nothing.
  struct PlayQueueCalls {
    // Plays the item on the player through a new queue.
    std::function<void(const Ref<JXCBaseObject>& item, const Ref<JXCPlayer>& player, Completion completion)>
        playNow;
    // Reads the server queue `playQueueID` and plays `objectKey` from it.
    std::function<void(long playQueueID, const Ref<JXCServer>& server, const std::string& objectKey,
                       const Ref<JXCPlayer>& player, Completion completion)>
        retrievePlayQueue;
    // Re-reads the queue around `center`; main thread.
    std::function<void(const Ref<JXCPlayQueue>& queue, const Ref<JXCMediaObject>& center,
                       const Ref<JXCPlayer>& player)>
        refreshPlayQueue;
  };
  // The known server with the identifier, else a temporary record reaching
  // address:port that carries `token` (the controller's) and no other.
  using ServerLookup =
      std::function<Ref<JXCServer>(const std::string& identifier, const std::string& address, long port,
                                   const std::optional<std::string>& scheme, const std::optional<std::string>& token)>;

  explicit JXCRemoteControlRequestHandler(Ref<JXCControllerManager> controllerManager);
  ~JXCRemoteControlRequestHandler() override;

  // Error, warning, info and verbose.
  static platform::LogLevel& logLevel();

  Ref<JXCControllerManager> controllerManager() const;
  void registerRoutesWithServer(JXCHTTPServer& server) override;

  // The play-queue manager's calls, the default.
  static PlayQueueCalls playQueueManagerCalls();
  // Tests replace the manager's calls.
  void setPlayQueueCalls(PlayQueueCalls calls);
  // JXServerManager unless replaced.
  void setServerLookup(ServerLookup lookup);
  // How long playMedia waits for the play-queue manager: 60 s.
  void setPlayMediaTimeout(double seconds);

  // "video" 3, "music" 1, "photo" 2, anything else (or none) 0; exact.
  static JXCPlayQueueMediaType mediaTypeWithName(const std::optional<std::string>& name);
  // The protocol's 1 (one) and 2 (all) as the player's 2 and 1; else 0.
  static long repeatModeWithValue(long value);
  // The number after the first "/playQueues/" up to "?" or the end;
  // nullopt when the key names no play queue.
  static std::optional<long> playQueueIDInContainerKey(std::string_view containerKey);
  // The answer to a request under "/player/" while remote play is off.
  static constexpr long kRefusedCode = 3000;
  static constexpr std::string_view kRefusedStatus = "Remote control is not allowed";

 private:
  struct Route;
  PlayQueueCalls calls() const;
  ServerLookup serverLookup() const;
  double playMediaTimeout() const;

  Ref<JXCControllerManager> controllerManager_;
  mutable std::mutex mutex_;
  PlayQueueCalls calls_;
  ServerLookup serverLookup_;
  double playMediaTimeout_ = 60.0;
};
