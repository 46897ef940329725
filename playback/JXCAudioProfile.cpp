/*
 * Builds a music rule from an XML element and checks an audio stream's channel count against it.
 */
#include "playback/JXCAudioProfile.h"

#include "model/JXCMediaStream.h"

JXCAudioProfile::JXCAudioProfile() = default;
JXCAudioProfile::~JXCAudioProfile() = default;

Ref<JXCAudioProfile> JXCAudioProfile::withDocument(const JXCXMLDocument& document, xmlNode* element) {
  auto profile = makeRef<JXCAudioProfile>();
  profile->readElement(element);
  // The codec selects the limits, so the element must be read first.
  profile->setLimitations(limitationsWithDocument(document, "MusicCodec", profile->codec()));
  return profile;
}

bool JXCAudioProfile::streamSatisfiesLimitations(const Ref<JXCMediaStream>& stream) const {
  if (!stream || stream->streamType() != JXCMediaStreamTypeAudio) return true;
  std::int32_t channels = stream->channels();
  // A count below 1 passes unchecked.
  return channels < 1 || valueSatisfies(JXCLimitationAudioChannels, channels);
}
