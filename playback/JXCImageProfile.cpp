/*
 * Builds a photo rule from its XML element; the element is read first because its codec selects
 * the limits.
 */
#include "playback/JXCImageProfile.h"

JXCImageProfile::JXCImageProfile() = default;
JXCImageProfile::~JXCImageProfile() = default;

Ref<JXCImageProfile> JXCImageProfile::withDocument(const JXCXMLDocument& document, xmlNode* element) {
  auto profile = makeRef<JXCImageProfile>();
  profile->readElement(element);
  profile->setLimitations(limitationsWithDocument(document, "PhotoCodec", profile->codec()));
  return profile;
}
