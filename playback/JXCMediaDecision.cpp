/*
 * Holds one media version with the way it is played, and lets either be replaced while other
 * threads read them.
 */
#include "playback/JXCMediaDecision.h"

#include "model/JXCMediaItem.h"
#include "platform/Format.h"

std::string JXCMediaDecisionTypeString(JXCMediaDecisionType type) {
  switch (type) {
    case JXCMediaDecisionType::transcode:
      return "transcode";
    case JXCMediaDecisionType::direct:
      return "direct";
  }
  // Reached by a value outside the enumeration, such as one cast from a number.
  return "unknown";
}

JXCMediaDecision::JXCMediaDecision(Ref<JXCMediaItem> media, JXCMediaDecisionType decisionType)
    : media_(std::move(media)), decisionType_(decisionType) {}

JXCMediaDecision::~JXCMediaDecision() = default;

// Returns its own reference, so the version stays alive for the caller even if setMedia replaces
// it right after.
Ref<JXCMediaItem> JXCMediaDecision::media() const {
  std::lock_guard lock(mediaMutex_);
  return media_;
}

void JXCMediaDecision::setMedia(Ref<JXCMediaItem> media) {
  std::lock_guard lock(mediaMutex_);
  media_ = std::move(media);
}

// Type and media are read separately, so a change in between can show in one only.
std::string JXCMediaDecision::description() const {
  return platform::format("%@{ decisionType = %ld, media = %@ }", platform::Object::description(),
                          static_cast<long>(decisionType()), media());
}
