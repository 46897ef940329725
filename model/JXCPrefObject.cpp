/*
 * Creates settings of the right kind from XML and builds the request that sends them back. The
 * element's type picks the class, whose overrides of the two text methods supply the value; the
 * base versions give empty text. Each setting then contributes one encoded pair to the request
 * path.
 */
#include "model/JXCPrefObject.h"

#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCBoolPrefObject.h"
#include "model/JXCEnumPrefObject.h"
#include "model/JXCTextPrefObject.h"

JXC_DEFINE_CLASS(JXCPrefObjectModel)
JXC_DEFINE_CLASS(JXCPrefObject)

JXCPrefObject::~JXCPrefObject() = default;

std::span<const std::string_view> JXCPrefObject::validTags() {
  static constexpr std::string_view kTags[] = {"Setting"};
  return kTags;
}

void JXCPrefObject::registerKeys(platform::KeyTable& table) {
  // The call is virtual, so a key lookup on a derived setting gives that class's own text.
  table.add("displayString", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCPrefObject&>(o).displayString());
  });
  table.add("stringValue", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCPrefObject&>(o).stringValue());
  });
}

Ref<JXCPrefObject> JXCPrefObject::objectForXMLElement(xmlNode* element) {
  return std::static_pointer_cast<JXCPrefObject>(
      JXCObject::objectForXMLElement(element, *classForXMLElement(element)));
}

const JXCClass* JXCPrefObject::classForXMLElement(const xmlNode* element) {
  MFString type = JXCXMLAdditions::attributeText(element, "type");
  const JXCClass* cls;
  if (type == "text") {
    cls = &JXCTextPrefObject::staticClass();
  } else if (type == "bool") {
    cls = &JXCBoolPrefObject::staticClass();
  } else if (type == "enum") {
    cls = &JXCEnumPrefObject::staticClass();
  } else {
    // A missing type also ends up here, since an empty optional equals none of the names.
    JXCLOG("Unknown type: %@", type);
    cls = &JXCPrefObject::staticClass();
  }
  return cls;
}

std::string JXCPrefObject::displayString() const { return {}; }
std::string JXCPrefObject::stringValue() const { return {}; }

std::string JXCPrefObject::queryStringParameter() const {
  return JXCStringAdditions::URLEncodedString(identifier().value_or("")) + "=" +
         JXCStringAdditions::URLEncodedString(stringValue());
}

std::string JXCPrefObject::setRequestPath(std::string_view containerPath,
                                          const std::vector<Ref<JXCPrefObject>>& settings) {
  std::string path(containerPath);
  bool first = true;
  for (const auto& setting : settings) {
    if (!setting) continue;
    // With "/prefs/" and the pairs a=1 and b=2 this gives "/prefs/set?a=1&b=2". Null entries do
    // not use up the "set?", an empty list returns the path unchanged, and no slash is inserted,
    // so the container path must bring its own.
    path += first ? "set?" : "&";
    path += setting->queryStringParameter();
    first = false;
  }
  return path;
}
