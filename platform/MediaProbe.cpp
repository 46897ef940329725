/*
 * Opens the file through MediaInput and treats one with neither a video nor an audio codec as no
 * media.
 */
#include "platform/MediaProbe.h"

#include "platform/detail/MediaInput.h"

namespace platform {

std::optional<MediaProbeResult> probeMediaFile(const std::string& path) {
  detail::MediaInput input;
  if (input.open(path) < 0) return std::nullopt;
  MediaProbeResult probe = input.describe();
  if (!probe.videoCodec && !probe.audioCodec) return std::nullopt;
  return probe;
}

}  // namespace platform
