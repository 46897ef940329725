/*
 * Exposes a switch setting's value by key and carries value and default between XML text and two
 * booleans. Parsing and serializing let the base class work first, then handle the two attributes
 * here.
 */
#include "model/JXCBoolPrefObject.h"

JXC_DEFINE_CLASS(JXCBoolPrefObjectModel)
JXC_DEFINE_CLASS(JXCBoolPrefObject)

JXCBoolPrefObject::~JXCBoolPrefObject() = default;

void JXCBoolPrefObject::registerKeys(platform::KeyTable& table) {
  table.add(
      "value", [](const platform::Object& o) { return platform::Value(static_cast<const JXCBoolPrefObject&>(o).value()); },
      [](platform::Object& o, const platform::Value& v) {
        // Other kinds of value are refused and leave the setting as it was.
        if (!v.isNumber() && !v.isString()) return platform::KVStatus::wrongType;
        static_cast<JXCBoolPrefObject&>(o).setValue(v.toBool());
        return platform::KVStatus::ok;
      });
}

void JXCBoolPrefObject::parseAttributes(MFAttributes& attributes) {
  JXCBoolPrefObjectModel::parseAttributes(attributes);
  // The comparison is exact: "1", "True" or a missing attribute gives false, replacing any earlier
  // state.
  setDefaultValue(attributes.take("default") == "true");
  setValue(attributes.take("value") == "true");
}

JXCXMLNodePtr JXCBoolPrefObject::serialize() const {
  JXCXMLNodePtr element = JXCBoolPrefObjectModel::serialize();
  JXCXMLAdditions::addAttributeWithName(element.get(), "default", defaultValue() ? "true" : "false");
  // Writes the same text that parseAttributes accepts, so the setting survives a round trip.
  JXCXMLAdditions::addAttributeWithName(element.get(), "value", stringValue());
  return element;
}

std::string JXCBoolPrefObject::stringValue() const { return value() ? "true" : "false"; }
