/*
 * Implements the shared base of server-backed model objects. The factory picks a class from an
 * element's name, by a registered chooser or by a constructed class name, then hands over to the
 * second overload, which builds the object and turns a parse failure into a log line and null.
 * Server and path sit behind the attribute mutex, and the cache URL is put together from both.
 */
#include "core/JXCObject.h"

#include <libxml/tree.h>

#include <algorithm>

#include "core/JXCElementClasses.h"
#include "core/JXCLog.h"
#include "core/JXCXMLDocument.h"
#include "servers/JXCServer.h"

JXC_DEFINE_CLASS(JXCObjectModel)
JXC_DEFINE_CLASS(JXCObject)

namespace {

// Longest element text a log line carries; a server element can be huge.
constexpr size_t kMaxLoggedXML = 16 * 1024;

}  // namespace

JXCObject::JXCObject() = default;
JXCObject::~JXCObject() = default;

// "server" has no setter here, so it can only be read by key; "path" can also be written.
void JXCObject::registerKeys(platform::KeyTable& table) {
  table.add("server", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCObject&>(o).server());
  });
  table.add(
      "path", [](const platform::Object& o) { return platform::Value(static_cast<const JXCObject&>(o).path()); },
      [](platform::Object& o, const platform::Value& v) {
        // The value is converted into a local first, so a failed conversion leaves the stored path
        // alone and only its status is returned.
        MFString path;
        platform::KVStatus status = platform::detail::assignFromValue(v, &path);
        if (status == platform::KVStatus::ok) static_cast<JXCObject&>(o).setPath(std::move(path));
        return status;
      });
}

Ref<JXCObject> JXCObject::objectForXMLElement(xmlNode* element) {
  if (!JXCXMLAdditions::isElement(element)) return nullptr;
  std::string_view name = JXCXMLAdditions::name(element);
  const JXCClass* cls = nullptr;
  // A registered chooser has the last word: when it returns no class, the element is dropped and
  // the name lookup below is not tried.
  if (JXCElementClasses::Chooser choose = JXCElementClasses::chooserForElement(name)) {
    cls = choose(element);
    if (!cls) return nullptr;
  } else {
    // An element named "Response" looks up JXCResponseObject. The subclass test keeps an element
    // name from selecting a class outside this hierarchy; such names, like unknown ones, get the
    // fallback class.
    cls = JXCClass::named(platform::format("JXC%@Object", name));
    if (!cls || !cls->isSubclassOf(JXCObject::staticClass())) {
      JXCLOG("Unknown type: %@", name);
      cls = JXCElementClasses::fallback();
    }
  }
  return objectForXMLElement(element, *cls);
}

Ref<JXCObject> JXCObject::objectForXMLElement(xmlNode* element, const JXCClass& cls) {
  // Checked again because callers can enter here directly; the subclass test is also what makes
  // the static cast at the end valid.
  if (!JXCXMLAdditions::isElement(element) || !cls.isSubclassOf(JXCObject::staticClass())) return nullptr;
  bool failed = false;
  Ref<JXCModelFoundation> object = JXCModelFoundation::withXMLElement(cls, element, &failed);
  if (failed) {
    std::string xml = JXCXMLAdditions::XMLString(element);
    // Cuts at 16384 bytes and marks the cut with "...".
    if (xml.size() > kMaxLoggedXML) xml = xml.substr(0, kMaxLoggedXML) + "...";
    JXCLOG("Caught exception parsing %@", xml);
    return nullptr;
  }
  return std::static_pointer_cast<JXCObject>(object);
}

std::vector<std::string> JXCObject::arrayOfTags(std::string_view name, const xmlNode* element) {
  std::vector<std::string> tags;
  for (xmlNode* child = JXCXMLAdditions::firstElementForName(element, name); child;
       child = JXCXMLAdditions::nextElementForName(child, name))
    if (auto tag = JXCXMLAdditions::stringForAttribute(child, "tag")) tags.push_back(std::move(*tag));
  return tags;
}

void JXCObject::addChildrenToElement(xmlNode* element, const std::vector<std::string>& tags,
                                     std::string_view tagName) {
  if (!element) return;
  for (const std::string& tag : tags) {
    // The child is owned here until addChild() takes it over.
    JXCXMLNodePtr child = JXCXMLAdditions::elementWithName(tagName);
    JXCXMLAdditions::addAttributeWithName(child.get(), "tag", tag);
    JXCXMLAdditions::addChild(element, std::move(child));
  }
}

void JXCObject::writeTagChildren(JXCXMLWriter& writer, const std::vector<std::string>& tags,
                                 std::string_view tagName) {
  for (const std::string& tag : tags) {
    writer.startElement(tagName);
    // Must come between start and end, while the element is open.
    writer.attribute("tag", tag);
    writer.endElement();
  }
}

std::string JXCObject::cacheURLForServer(const Ref<JXCServer>& server, const MFString& path) {
  MFString identifier;
  // Without a server the identifier stays unset, and a URL is still built.
  if (server) identifier = server->identifier();
  return platform::format("zelk://%@%@", identifier, path);
}

// Uses the virtual path(), so a path derived by a subclass ends up in the key.
std::string JXCObject::cacheURL() const { return cacheURLForServer(server(), path()); }

Ref<JXCServer> JXCObject::server() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return server_;
}

void JXCObject::setServer(Ref<JXCServer> server) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // The swap moves the old server into the parameter, which outlives the lock, so its last
  // reference is not dropped while the mutex is held.
  std::swap(server_, server);
}

MFString JXCObject::path() const { return storedPath(); }

MFString JXCObject::storedPath() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return path_;
}

void JXCObject::setPath(MFString path) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // As in setServer(), the old value is released after unlocking.
  std::swap(path_, path);
}
