/*
 * Adds the folder list to the inherited reading and gives a section an identity that does not
 * depend on where it was listed. isEqual compares uniqueKey() results, so a change to the key also
 * changes which sections count as equal.
 */
#include "model/JXCLibrarySectionObject.h"

#include "platform/Format.h"
#include "servers/JXCServer.h"

JXC_DEFINE_CLASS(JXCLibrarySectionObjectModel)
JXC_DEFINE_CLASS(JXCLibrarySectionObject)

JXCLibrarySectionObject::JXCLibrarySectionObject() = default;
JXCLibrarySectionObject::~JXCLibrarySectionObject() = default;

void JXCLibrarySectionObject::parseXMLElement(xmlNode* element) {
  JXCLibrarySectionObjectModel::parseXMLElement(element);
  std::vector<Ref<JXCLocationObject>> found;
  for (xmlNode* child : JXCXMLAdditions::elementsForName(element, "Location"))
    if (auto location = readChild<JXCLocationObject>(child)) found.push_back(std::move(location));
  // The list is built aside and swapped in whole, so a reader on another thread gets the old
  // folders or the new ones, not a partial list.
  setLocations(std::move(found));
}

std::string JXCLibrarySectionObject::description() const {
  Ref<JXCServer> s = server();
  MFString serverIdentifier = s ? s->identifier() : std::nullopt;
  return platform::format("<JXCLibrarySectionObject: server=%@ path=%@ agent=%@ scanner=%@ language=%@>",
                          serverIdentifier, path(), agent(), scanner(), language());
}

MFString JXCLibrarySectionObject::uniqueKey() const {
  if (MFString id = uuid()) return id;
  return JXCLibrarySectionObjectModel::uniqueKey();
}

bool JXCLibrarySectionObject::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  // A null pointer or an object of another class fails the cast and compares unequal.
  auto* section = dynamic_cast<const JXCLibrarySectionObject*>(other);
  if (!section) return false;
  MFString mine = uniqueKey(), theirs = section->uniqueKey();
  // Two missing keys do not match; such a section equals only itself, through the pointer test
  // above.
  return mine && theirs && *mine == *theirs;
}

std::vector<Ref<JXCLocationObject>> JXCLibrarySectionObject::locations() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return locations_;
}

void JXCLibrarySectionObject::setLocations(std::vector<Ref<JXCLocationObject>> locations) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  locations_.swap(locations);
}
