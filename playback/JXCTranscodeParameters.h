// The quality of one playback that the server may have to convert: the
// maximum video bitrate (kbit/s), the transcoder's quality number, the
// picture size, the direct-play mode (0 never, 1 prioritize quality,
// 2 prioritize playability) and whether streams may be copied unchanged.
// Made per playback by JXEncodingQuality::transcodeParametersForServer and
// never changed afterwards; read on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCTranscodeParameters : public platform::Object {
 public:
  JXCTranscodeParameters(long bitrate, long quality, long width, long height, long directPlayMode,
                         bool directStream);
  // initWithBitrate:quality:resolution:...: null unless `resolution` splits
  // into exactly two parts on "x" (each read as its leading integer).
  static Ref<JXCTranscodeParameters> withResolution(long bitrate, long quality, std::string_view resolution,
                                                    long directPlayMode, bool directStream);
  ~JXCTranscodeParameters() override;

  long bitrate() const { return bitrate_; }
  long quality() const { return quality_; }
  long width() const { return width_; }
  long height() const { return height_; }
  long directPlayMode() const { return directPlayMode_; }
  bool directStream() const { return directStream_; }
  // "<width>x<height>", unsigned decimals ("1280x720").
  std::string resolution() const;

  // The transcoder's query pairs: "directPlay" 0 (always), "directStream"
  // 0 or 1, "videoResolution", "maxVideoBitrate", "videoQuality".
  platform::Dictionary queryParameters() const;

  std::string description() const override;

 private:
  long bitrate_;
  long quality_;
  long width_;
  long height_;
  long directPlayMode_;
  bool directStream_;
};
