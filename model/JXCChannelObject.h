// An installed channel: a directory element with a "platforms" attribute.
// The same channel listed twice has the same identifier and key.
#pragma once

#include "model/JXCRootObject.h"

#define JXCChannelObjectModel_ATTRIBUTES(A, V)                    \
  A(bool, hasStoreServices, setHasStoreServices, "hasStoreServices") \
  A(bool, hasPrefs, setHasPrefs, "hasPrefs")                       \
  A(MFDate, lastAccessedAt, setLastAccessedAt, "lastAccessedAt")

class JXCChannelObjectModel : public JXCRootObject {
  JXC_MODEL_CLASS(JXCChannelObjectModel, JXCRootObject, JXCChannelObjectModel_ATTRIBUTES)
};

class JXCChannelObject : public JXCChannelObjectModel {
  JXC_CLASS(JXCChannelObject, JXCChannelObjectModel)
 public:
  ~JXCChannelObject() override;
  // Another channel with the same identifier (with the list's fallback) and key.
  bool isEqual(const platform::Object* other) const override;
};
