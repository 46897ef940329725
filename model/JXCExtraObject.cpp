/*
 * Reads an extra as a full media object first, then takes its kind from the same element.
 */
#include "model/JXCExtraObject.h"

JXC_DEFINE_CLASS(JXCExtraObject)

JXCExtraObject::JXCExtraObject() = default;
JXCExtraObject::~JXCExtraObject() = default;

void JXCExtraObject::parseXMLElement(xmlNode* element) {
  JXCMediaObject::parseXMLElement(element);
  setExtraType(static_cast<std::int32_t>(JXCXMLAdditions::integerForAttribute(element, "extraType")));
}
