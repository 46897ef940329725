/*
 * Builds a direct-play rule from one XML element and judges single streams against it. Loading
 * merges the limits of the video codec and of the listed audio codecs into one map by name;
 * streamSatisfiesLimitations later asks that map through valueSatisfies and the two lists through
 * an exact, case-sensitive search.
 */
#include "playback/JXCVideoProfile.h"

#include <algorithm>

#include "core/JXCXMLAdditions.h"
#include "model/JXCMediaStream.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCMediaProfileLimitation.h"

namespace {

// Keeps blanks and empty pieces: "aac, mp3" gives "aac" and " mp3", and an empty text gives one
// empty entry. Absent text stays absent, which differs from an empty list.
JXCVideoProfile::Texts splitList(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text->find(',', start);
    parts.push_back(text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// An absent list or an absent text is never a match, so a stream without a codec fails the audio
// test.
bool contains(const JXCVideoProfile::Texts& list, const std::optional<std::string>& text) {
  return list && text && std::find(list->begin(), list->end(), *text) != list->end();
}

}  // namespace

JXCVideoProfile::JXCVideoProfile() = default;
JXCVideoProfile::~JXCVideoProfile() = default;

Ref<JXCVideoProfile> JXCVideoProfile::withDocument(const JXCXMLDocument& document, xmlNode* element) {
  auto profile = makeRef<JXCVideoProfile>();
  profile->readElement(element);
  profile->audioCodecs_ = splitList(JXCXMLAdditions::stringForAttribute(element, "audioCodec"));
  profile->subtitleFormats_ = splitList(JXCXMLAdditions::stringForAttribute(element, "subtitleFormat"));
  // The video codec's limits go in first, so an audio codec's limit of the same name overwrites
  // one.
  Limitations limitations = limitationsWithDocument(document, "VideoCodec", profile->codec());
  if (profile->audioCodecs_) {
    for (const std::string& audioCodec : *profile->audioCodecs_)
      for (auto& [name, limitation] : limitationsWithDocument(document, "VideoAudioCodec", audioCodec))
        limitations[name] = limitation;
  }
  profile->setLimitations(std::move(limitations));
  return profile;
}

bool JXCVideoProfile::hasAudioCodec(const std::optional<std::string>& codec) const {
  return contains(audioCodecs_, codec);
}

bool JXCVideoProfile::hasSubtitleFormat(const std::optional<std::string>& format) const {
  return contains(subtitleFormats_, format);
}

std::string JXCVideoProfile::audioCodecsText() const {
  std::string joined;
  if (!audioCodecs_) return joined;
  for (const std::string& codec : *audioCodecs_) {
    if (!joined.empty()) joined += ',';
    joined += codec;
  }
  return joined;
}

bool JXCVideoProfile::streamSatisfiesLimitations(const Ref<JXCMediaStream>& stream) const {
  // No stream means nothing to object to.
  if (!stream) return true;
  const int level = JXCClientProfile::logLevel();
  switch (stream->streamType()) {
    case JXCMediaStreamTypeAudio: {
      std::int32_t channels = stream->channels();
      // A channel count below 1 is not held against the limit; the codec still has to match.
      if (channels >= 1 && !valueSatisfies(JXCLimitationAudioChannels, channels)) {
        ZLOG_VERBOSE(level, "Audio stream doesn't meet channel limitation: %ld", channels);
        return false;
      }
      if (!hasAudioCodec(stream->codec())) {
        ZLOG_VERBOSE(level, "Audio stream codec doesn't match (%@ != %@)", audioCodecsText(), stream->codec());
        return false;
      }
      return true;
    }
    case JXCMediaStreamTypeVideo: {
      // Only the size is judged here, not the codec. A width or height below 1 skips its limit, so
      // a video stream without a known size passes.
      std::int32_t width = stream->width();
      if (width >= 1 && !valueSatisfies(JXCLimitationVideoWidth, width)) {
        ZLOG_VERBOSE(level, "Video width limitation not satisfied: %ld", width);
        return false;
      }
      std::int32_t height = stream->height();
      if (height >= 1 && !valueSatisfies(JXCLimitationVideoHeight, height)) {
        ZLOG_VERBOSE(level, "Video height limitation not satisfied: %ld", height);
        return false;
      }
      return true;
    }
    case JXCMediaStreamTypeSubtitle: {
      // A negative index fails whatever the format is.
      if (stream->index() >= 0 && hasSubtitleFormat(stream->format())) return true;
      ZLOG_VERBOSE(level, "Subtitle stream isn't embedded, or isn't in a compatible format: %ld, %@",
                   stream->index(), stream->format());
      return false;
    }
    default:
      // Stream types without a rule here pass.
      return true;
  }
}
