// Audio made by the tests themselves: a sine tone encoded with libavcodec as
// MP3 (raw frames, optionally behind an ID3v2 tag), ADTS AAC, 16-bit WAV, or
// AAC or ALAC in an .m4a file (libavformat's muxer), and a Goertzel detector
// to find the tone in what was played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::test {

enum class ToneFormat { MP3, ADTS, WAV, M4A_AAC, M4A_ALAC };

struct ToneSpec {
  ToneFormat format = ToneFormat::MP3;
  double seconds = 1.0;
  int sampleRate = 44100;
  int channels = 2;
  double frequency = 440.0;
  int bitRate = 128000;    // MP3 and AAC
  size_t id3Bytes = 0;     // MP3: an ID3v2 tag of this many bytes in front
  bool moovAtEnd = false;  // M4A: the header after the media data
  // M4A_AAC: the configuration signals HE-AAC (spectral band replication at
  // twice the rate) around the plain AAC frames.
  bool heSignalling = false;
};

// Empty when the encoder is missing.
std::vector<uint8_t> encodeTone(const ToneSpec& spec);

// Power of `frequency` relative to the signal's total power (0..1), over
// interleaved float frames of `channels` at `rate` (channel 0 only).
double goertzelShare(const float* samples, size_t frames, int channels, double rate, double frequency);

// The float samples of a 48 kHz float WAV file as the WAV output writes it.
std::vector<float> readFloatWAV(const std::string& path, int* channels = nullptr);

}  // namespace zelk::test
