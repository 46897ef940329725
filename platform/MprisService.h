// The desktop's media-player interface (MPRIS2 over D-Bus, with sd-bus):
// publishes what NowPlayingInfoCenter holds under
// "org.mpris.MediaPlayer2.<name>" at "/org/mpris/MediaPlayer2", and turns
// the desktop's calls into the remote-control events of NowPlaying.h:
// Play, Pause, Stop, PlayPause, Next and Previous become subtypes 100-105;
// Seek and SetPosition become a position change (seconds), with the
// interface's own rules (Seek below 0 goes to 0, past the end is Next;
// SetPosition of another track or outside the track does nothing).
//
// Off unless started (the push method with it): the program starts one only when a setting names it,
// so a run without a session bus needs none.
//
// Threads: start() and the destructor from any one thread; the bus is then
// served on a thread of its own (calls, property reads, change signals),
// which is stopped and joined by the destructor.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

class MprisService {
 public:
  struct Options {
    // The last element of the bus name: letters, digits and "_", not
    // starting with a digit.
    std::string name;
    // Shown by the desktop.
    std::string identity;
    // A bus address ("unix:path=..."); none: the session bus of the user.
    std::optional<std::string> address;
    // When set, the same connection also takes push payloads: the method
    // "Deliver" (one string, the payload's JSON) of this interface at
    // kPushObjectPath hands them to PushNotifications::deliverJSON (a text
    // that is no JSON object is refused with an error), and registration
    // for remote notifications yields a token of this connection.
    std::optional<std::string> pushInterface;
  };
  static constexpr const char* kPushObjectPath = "/PushNotifications";

  // Null with `error` set when the name is not valid, no bus is there, or
  // the name is taken.
  static std::unique_ptr<MprisService> start(const Options& options, std::string* error = nullptr);
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  static bool isValidName(const std::string& name);
  std::string busName() const;

  struct Impl;

 private:
  explicit MprisService(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
