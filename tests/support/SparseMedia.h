// Media files made by the tests: real encoded packets spread thinly over a
// long time line, so a part of hundreds of seconds takes a few kB and the
// engine reads it at the pace of playback.
#pragma once

#include <string>
#include <vector>

#include "platform/Value.h"

namespace zelk::test {

struct SparseMedia {
  std::string container = "matroska";  // "matroska", "mpegts", "mp4"
  double seconds = 60;                  // the time line
  double start = 0;                     // the first time stamp (HLS segments continue)
  double spacing = 1;                   // one packet per stream every `spacing` seconds
  bool video = true;                    // MPEG-4 part 2, 16x16, every packet a key frame
  int audioStreams = 1;                 // AAC, "eng", "fra", "deu", ...
  bool subtitles = false;               // Matroska only: a full "eng" and a forced-only "eng" SubRip
  // When set: instead of the sparse AAC streams, one continuous 16-bit PCM
  // stereo stream at 44.1 kHz per frequency, a sine tone (Matroska only).
  std::vector<double> tones;
  // The tones have no packets from `toneGapFrom` to `toneGapTo`, seconds.
  double toneGapFrom = 0, toneGapTo = 0;
};

// Empty when the file could not be made.
platform::Bytes makeSparseMedia(const SparseMedia& media);
bool writeSparseMedia(const std::string& path, const SparseMedia& media);

}  // namespace zelk::test
