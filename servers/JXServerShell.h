// What the server layer asks of the floors above it: the shell's alerts and
// the audio player's play modes, what the active player is playing, and the
// sync and content managers' part in a record's updates. The shell installs
// it at start-up (app/ZelkMobileStartup.cpp); until then alerts are not
// shown, play modes are dropped, no player is active, nothing is synced and
// no event is pending. Connectivity is core/JXCConnectivity.h; the lists of
// a server path and this device's own server are model/JXCModelServices.h.
// Callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AlertView.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCObject;
class JXCServer;
class JXCTimelineObject;
class JXCTranscodeJob;
class JXServerConfig;

// Posted by the player manager (object: the manager) when the active
// player's state changes.
inline constexpr std::string_view JXCPlayerManagerActivePlayerStateDidChange =
    "JXCPlayerManagerActivePlayerStateDidChange";

class JXServerShell {
 public:
  virtual ~JXServerShell();

  // Shows an alert with one button; the alert shown (null when none).
  virtual Ref<platform::AlertView> showAlert(std::optional<std::string> title, std::optional<std::string> message,
                                             std::optional<std::string> cancelButtonTitle) = 0;
  // Hands stored play modes ("shuffle", "repeat") of the music player to it.
  virtual void restoreAudioPlayModes(std::optional<long> shuffle, std::optional<long> repeat) = 0;

  struct ActivePlayback {
    bool active = false;                               // some timeline is playing
    std::vector<Ref<JXCTimelineObject>> timelines;     // the active timelines
  };
  // What the active player of `playerManager` (the object of the notice
  // above) plays; nullopt without a player state.
  virtual std::optional<ActivePlayback> activePlayback(const Ref<platform::Object>& playerManager) = 0;

  // The player manager turns the record's proxied players ("/clients") into
  // players of its own.
  virtual void updateProxiedPlayersForLegacyServer(const Ref<JXServerConfig>& server) = 0;

  // The sync manager holds items of the server.
  virtual bool hasSyncItemsForServer(const Ref<JXCServer>& server) = 0;
  // A stored offline copy of the server's list at `path` exists.
  virtual bool hasSyncedContainerForServer(const Ref<JXCServer>& server, std::string_view path) = 0;
  // Starts a sync run.
  virtual void sync() = 0;
  // Sends the content manager's pending events for the server.
  virtual void sendPendingEventsForServer(const Ref<JXCServer>& server) = 0;
  // The transcode jobs among a list's children, in order.
  virtual std::vector<Ref<JXCTranscodeJob>> transcodeJobs(const std::vector<Ref<JXCObject>>& children) = 0;

  static void install(Ref<JXServerShell> shell);
  // The installed shell (never null).
  static Ref<JXServerShell> current();
};
