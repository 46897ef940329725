/*
 * Defines the channel directory's record class and the element it accepts.
 */
#include "model/JXCPluginRecordObject.h"

JXC_DEFINE_CLASS(JXCPluginRecordObjectModel)
JXC_DEFINE_CLASS(JXCPluginRecordObject)

JXCPluginRecordObject::~JXCPluginRecordObject() = default;

std::span<const std::string_view> JXCPluginRecordObject::validTags() {
  static constexpr std::string_view kTags[] = {"PluginRecord"};
  return kTags;
}

// Records with the same identifier therefore share one unique key.
MFString JXCPluginRecordObject::uniqueKey() const { return identifier(); }
