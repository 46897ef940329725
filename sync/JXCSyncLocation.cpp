/*
 * Converts a sync location between its fields and the single "uri" attribute. Reading splits the
 * text after "://" at slashes and stores the pieces through the setters; writing joins the same
 * fields again in URI(), which serialize() puts on the element. The texts share the object's
 * attribute lock, while the type is a separate atomic.
 */
#include "sync/JXCSyncLocation.h"

#include <vector>

#include "core/JXCStringAdditions.h"
#include "platform/Format.h"

JXC_DEFINE_CLASS(JXCSyncLocationModel)
JXC_DEFINE_CLASS(JXCSyncLocation)

namespace {

std::string_view typeName(JXCSyncLocationType type) {
  return type == JXCSyncLocationType::directory ? "directory" : "item";
}

}  // namespace

JXCSyncLocation::JXCSyncLocation() = default;
JXCSyncLocation::~JXCSyncLocation() = default;

std::span<const std::string_view> JXCSyncLocation::validTags() {
  static constexpr std::string_view kTags[] = {"Location"};
  return kTags;
}

std::string JXCSyncLocation::schemeForIdentifier(const MFString& identifier) {
  return identifier && *identifier == "com.zelkapp.plugins.library" ? "library" : "channel";
}

void JXCSyncLocation::parseAttributes(MFAttributes& attributes) {
  JXCSyncLocationModel::parseAttributes(attributes);
  std::optional<std::string> uri = attributes.take("uri");
  if (!uri) return;
  size_t separator = uri->find("://");
  if (separator == std::string::npos) return;
  std::vector<std::string_view> pieces;
  std::string_view rest = std::string_view(*uri).substr(separator + 3);
  while (true) {
    size_t slash = rest.find('/');
    // substr takes npos as "to the end", so the last piece is stored before the loop ends.
    pieces.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (pieces.size() < 3) return;
  setScheme(uri->substr(0, separator));
  setIdentifier(std::string(pieces[0]));
  setType(pieces[1] == "directory" ? JXCSyncLocationType::directory : JXCSyncLocationType::item);
  // A piece that cannot be decoded is kept as it was written.
  setPath(JXCStringAdditions::percentDecodedString(pieces[2]).value_or(std::string(pieces[2])));
}

JXCXMLNodePtr JXCSyncLocation::serialize() const {
  JXCXMLNodePtr element = JXCSyncLocationModel::serialize();
  JXCXMLAdditions::addAttributeWithName(element.get(), "uri", URI());
  return element;
}

std::string JXCSyncLocation::URI() const {
  // A missing path is written as an empty last piece, so the text still has three pieces for
  // parseAttributes.
  return platform::format("%@://%@/%@/%@", scheme(), identifier(), typeName(type()),
                          JXCStringAdditions::URLEncodedString(path().value_or("")));
}

std::string JXCSyncLocation::description() const {
  return platform::format("<JXCSyncLocation> scheme: %@, identifier: %@, type: %@, path: %@", scheme(), identifier(),
                          typeName(type()), path());
}

MFString JXCSyncLocation::identifier() const {
  std::lock_guard lock(attributeMutex());
  return identifier_;
}
void JXCSyncLocation::setIdentifier(MFString identifier) {
  std::lock_guard lock(attributeMutex());
  identifier_ = std::move(identifier);
}
MFString JXCSyncLocation::path() const {
  std::lock_guard lock(attributeMutex());
  return locationPath_;
}
void JXCSyncLocation::setPath(MFString path) {
  std::lock_guard lock(attributeMutex());
  locationPath_ = std::move(path);
}
MFString JXCSyncLocation::scheme() const {
  std::lock_guard lock(attributeMutex());
  return scheme_;
}
void JXCSyncLocation::setScheme(MFString scheme) {
  std::lock_guard lock(attributeMutex());
  scheme_ = std::move(scheme);
}
