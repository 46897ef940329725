/*
 * Carries the limits for one transcode and turns them into query parameters. A resolution text is
 * split into width and height on the way in, and resolution() joins them again for both the query
 * and the description. The two numbers are therefore the stored form, and the text is rebuilt on
 * each call.
 */
#include "playback/JXCTranscodeParameters.h"

#include "core/JXCXMLAdditions.h"
#include "platform/Format.h"

JXCTranscodeParameters::JXCTranscodeParameters(long bitrate, long quality, long width, long height,
                                               long directPlayMode, bool directStream)
    : bitrate_(bitrate),
      quality_(quality),
      width_(width),
      height_(height),
      directPlayMode_(directPlayMode),
      directStream_(directStream) {}

JXCTranscodeParameters::~JXCTranscodeParameters() = default;

Ref<JXCTranscodeParameters> JXCTranscodeParameters::withResolution(long bitrate, long quality,
                                                                   std::string_view resolution,
                                                                   long directPlayMode, bool directStream) {
  std::size_t x = resolution.find('x');
  // Exactly one lowercase x is required: "1280" and "1x2x3" both give null, so a caller has to
  // check the result.
  if (x == std::string_view::npos || resolution.find('x', x + 1) != std::string_view::npos) return nullptr;
  // For "1280x720" the x is at index 4, which leaves "1280" and "720" to parse.
  long width = JXCXMLAdditions::leadingInteger(resolution.substr(0, x));
  long height = JXCXMLAdditions::leadingInteger(resolution.substr(x + 1));
  return makeRef<JXCTranscodeParameters>(bitrate, quality, width, height, directPlayMode, directStream);
}

std::string JXCTranscodeParameters::resolution() const {
  return platform::format("%lux%lu", static_cast<unsigned long>(width_), static_cast<unsigned long>(height_));
}

platform::Dictionary JXCTranscodeParameters::queryParameters() const {
  // directPlay is 0 whatever directPlayMode_ holds; the mode does not reach the query.
  return platform::Dictionary{
      {"directPlay", platform::Value(std::int64_t{0})},
      {"directStream", platform::Value(std::int64_t{directStream_ ? 1 : 0})},
      {"videoResolution", platform::Value(resolution())},
      {"maxVideoBitrate", platform::Value(std::int64_t{bitrate_})},
      {"videoQuality", platform::Value(std::int64_t{quality_})},
  };
}

std::string JXCTranscodeParameters::description() const {
  return platform::format("%@{ bitrate = %ld, quality = %ld, resolution = %@, directPlayMode = %ld, directStream = %d }",
                          platform::Object::description(), bitrate_, quality_, resolution(), directPlayMode_,
                          directStream_);
}
