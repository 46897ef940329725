// How one media version is played: directly (its own file) or through the
// server's transcoder. Recovery may turn a direct decision into a transcode
// decision in place, so both fields are atomic.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCMediaItem;

enum class JXCMediaDecisionType : long {
  transcode = 1,
  direct = 2,
};

// "transcode", "direct"; "unknown" for any other value.
std::string JXCMediaDecisionTypeString(JXCMediaDecisionType type);

class JXCMediaDecision : public platform::Object {
 public:
  JXCMediaDecision(Ref<JXCMediaItem> media, JXCMediaDecisionType decisionType);
  ~JXCMediaDecision() override;

  Ref<JXCMediaItem> media() const;
  void setMedia(Ref<JXCMediaItem> media);
  JXCMediaDecisionType decisionType() const { return decisionType_.load(std::memory_order_acquire); }
  void setDecisionType(JXCMediaDecisionType type) { decisionType_.store(type, std::memory_order_release); }

  // "<default>{ decisionType = 2, media = <version> }".
  std::string description() const override;

 private:
  mutable std::mutex mediaMutex_;
  Ref<JXCMediaItem> media_;
  std::atomic<JXCMediaDecisionType> decisionType_;
};
