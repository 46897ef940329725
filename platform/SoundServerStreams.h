// The playback streams of the desktop's sound server (PulseAudio, or
// PipeWire through its PulseAudio interface), read through libpulse: which
// are playing (not corked) and which process owns each. With no sound
// server, or none that answers within the wait, there are no streams.
//
// Threads: any; the call blocks for at most `wait` seconds.
#pragma once

#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

struct SoundServerStream {
  std::optional<pid_t> processID;  // "application.process.id"
  bool corked = false;             // paused by its owner
};

// The server's playback streams; nullopt when no server answered.
std::optional<std::vector<SoundServerStream>> soundServerPlaybackStreams(double wait = 1.0);

// Whether a stream of another process than `self` is playing.
bool otherProcessPlays(const std::vector<SoundServerStream>& streams, pid_t self);

}  // namespace platform
