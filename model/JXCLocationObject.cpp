/*
 * Keeps a folder's path in a field of its own, apart from the inherited path, through reading,
 * writing and the key table.
 */
#include "model/JXCLocationObject.h"

JXC_DEFINE_CLASS(JXCLocationObjectModel)
JXC_DEFINE_CLASS(JXCLocationObject)

std::span<const std::string_view> JXCLocationObject::validTags() {
  static constexpr std::string_view kTags[] = {"Location"};
  return kTags;
}

void JXCLocationObject::registerKeys(platform::KeyTable& table) {
  table.add("locationPath", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCLocationObject&>(o).locationPath());
  });
}

void JXCLocationObject::parseAttributes(MFAttributes& attributes) {
  // This must come before the inherited reading, which would otherwise take "path" as the object's
  // own path. Without the attribute, the path held so far stays.
  if (auto path = attributes.take("path")) setLocationPath(std::move(path));
  JXCLocationObjectModel::parseAttributes(attributes);
}

JXCXMLNodePtr JXCLocationObject::serialize() const {
  JXCXMLNodePtr element = JXCLocationObjectModel::serialize();
  // Writes the folder path back under the name it was read from; without a path there is no
  // attribute.
  if (MFString path = locationPath()) JXCXMLAdditions::addAttributeWithName(element.get(), "path", *path);
  return element;
}

MFString JXCLocationObject::locationPath() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return locationPath_;
}

void JXCLocationObject::setLocationPath(MFString path) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  locationPath_.swap(path);
}
