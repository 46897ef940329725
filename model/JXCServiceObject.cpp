/*
 * Reads a server entry, splits its capability text into names and compares entries by identifier.
 * The list lives outside the mapped attributes, so parseAttributes fills it by hand and its
 * accessors guard it with the attribute lock.
 */
#include "model/JXCServiceObject.h"

JXC_DEFINE_CLASS(JXCServiceObjectModel)
JXC_DEFINE_CLASS(JXCServiceObject)

JXCServiceObject::~JXCServiceObject() = default;

std::span<const std::string_view> JXCServiceObject::validTags() {
  static constexpr std::string_view kTags[] = {"Server"};
  return kTags;
}

void JXCServiceObject::parseAttributes(MFAttributes& attributes) {
  JXCServiceObjectModel::parseAttributes(attributes);
  auto text = attributes.take("protocolCapabilities");
  if (!text) return;
  std::vector<std::string> capabilities;
  size_t start = 0;
  // Empty names are kept: "a,,b" gives "a", "" and "b".
  while (true) {
    size_t comma = text->find(',', start);
    capabilities.push_back(text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  setProtocolCapabilities(std::move(capabilities));
}

bool JXCServiceObject::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  auto* service = dynamic_cast<const JXCServiceObject*>(other);
  if (!service || !service->modelClass().isSubclassOf(modelClass())) return false;
  // An entry without an identifier equals only itself, through the pointer test above.
  MFString mine = identifier(), theirs = service->identifier();
  return mine && theirs && *mine == *theirs;
}

std::optional<std::vector<std::string>> JXCServiceObject::protocolCapabilities() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return protocolCapabilities_;
}

void JXCServiceObject::setProtocolCapabilities(std::optional<std::vector<std::string>> capabilities) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // The old list leaves in the parameter and is freed after the lock is released.
  protocolCapabilities_.swap(capabilities);
}
