// One job of a server's transcode queue ("TranscodeJob" element).
// The element factory makes one for every such child of a list; every
// attribute is held and written back unchanged.
#pragma once

#include "core/JXCObject.h"

#define JXCTranscodeJobModel_ATTRIBUTES(A, V)

class JXCTranscodeJobModel : public JXCObject {
  JXC_MODEL_CLASS(JXCTranscodeJobModel, JXCObject, JXCTranscodeJobModel_ATTRIBUTES)
};

class JXCTranscodeJob : public JXCTranscodeJobModel {
  JXC_CLASS(JXCTranscodeJob, JXCTranscodeJobModel)
 public:
  ~JXCTranscodeJob() override;
  static std::span<const std::string_view> validTags();
};
