// An entry of the channel directory ("PluginRecord" element), named by its
// plug-in identifier.
#pragma once

#include "model/JXCDirectoryObject.h"

#define JXCPluginRecordObjectModel_ATTRIBUTES(A, V)           \
  A(bool, revoked, setRevoked, "revoked")                     \
  A(bool, hidden, setHidden, "hidden")                        \
  A(bool, required, setRequired, "required")                  \
  A(bool, installed, setInstalled, "installed")               \
  A(bool, featured, setFeatured, "featured")                  \
  A(bool, available, setAvailable, "available")               \
  A(std::int32_t, popularIndex, setPopularIndex, "popularIndex") \
  A(std::int32_t, newIndex, setNewIndex, "newIndex")

class JXCPluginRecordObjectModel : public JXCDirectoryObject {
  JXC_MODEL_CLASS(JXCPluginRecordObjectModel, JXCDirectoryObject, JXCPluginRecordObjectModel_ATTRIBUTES)
};

class JXCPluginRecordObject : public JXCPluginRecordObjectModel {
  JXC_CLASS(JXCPluginRecordObject, JXCPluginRecordObjectModel)
 public:
  ~JXCPluginRecordObject() override;
  static std::span<const std::string_view> validTags();
  // The plug-in identifier (the list's when the record has none).
  MFString uniqueKey() const override;
};
