// A direct-play rule for photos ("PhotoProfile"): the version's container
// and protocol. Its "PhotoCodec" limits are read and kept, never consulted.
// Read-only after loading.
#pragma once

#include "playback/JXCMediaProfile.h"

class JXCImageProfile : public JXCMediaProfile {
 public:
  JXCImageProfile();
  ~JXCImageProfile() override;

  static std::optional<std::string_view> profileType() { return "PhotoProfile"; }
  static Ref<JXCImageProfile> withDocument(const JXCXMLDocument& document, xmlNode* element);
};
