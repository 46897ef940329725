/*
 * Keeps "option" as a flag: parsing takes the attribute out, and serializing adds it back only
 * when the flag is set.
 */
#include "model/JXCTextPrefObject.h"

JXC_DEFINE_CLASS(JXCTextPrefObjectModel)
JXC_DEFINE_CLASS(JXCTextPrefObject)

JXCTextPrefObject::~JXCTextPrefObject() = default;

void JXCTextPrefObject::parseAttributes(MFAttributes& attributes) {
  JXCTextPrefObjectModel::parseAttributes(attributes);
  // A missing or different option sets the flag to false, also on a repeated parse.
  setSecure(attributes.take("option") == "hidden");
}

JXCXMLNodePtr JXCTextPrefObject::serialize() const {
  JXCXMLNodePtr element = JXCTextPrefObjectModel::serialize();
  if (secure()) JXCXMLAdditions::addAttributeWithName(element.get(), "option", "hidden");
  return element;
}

std::string JXCTextPrefObject::stringValue() const { return value().value_or(""); }
