// What a media file holds, read from its container with libavformat:
// the first video and audio streams' codecs, the audio channels and the
// picture size. Nothing is decoded.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct MediaProbeResult {
  std::string container;             // the demuxer's first name ("mov", "matroska")
  std::optional<std::string> videoCodec;  // libavcodec's names ("h264", "hevc")
  std::optional<std::string> audioCodec;  // ("aac", "mp3")
  std::optional<int> audioChannels;
  int width = 0;
  int height = 0;
  double duration = 0;  // seconds, 0 when unknown
};

// nullopt when the file cannot be opened or is no media container.
std::optional<MediaProbeResult> probeMediaFile(const std::string& path);

}  // namespace platform
