/*
 * Adds a text body to the attributes handled by the model base: parsing and serializing both let
 * the base do its part first, then deal with the body, which shares the object's attribute mutex.
 */
#include "core/JXCResponseObject.h"

#include <libxml/tree.h>

JXC_DEFINE_CLASS(JXCResponseObjectModel)
JXC_DEFINE_CLASS(JXCResponseObject)

std::span<const std::string_view> JXCResponseObject::validTags() {
  static constexpr std::string_view kTags[] = {"Response"};
  return kTags;
}

void JXCResponseObject::parseXMLElement(xmlNode* element) {
  JXCResponseObjectModel::parseXMLElement(element);
  xmlNode* first = element ? element->children : nullptr;
  // Only the first child is looked at, so text after a leading element is ignored.
  if (first && (first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE))
    setBody(JXCXMLAdditions::stringValue(first));
}

JXCXMLNodePtr JXCResponseObject::serialize() const {
  JXCXMLNodePtr element = JXCResponseObjectModel::serialize();
  JXCXMLAdditions::addText(element.get(), body().value_or(""));
  return element;
}

MFString JXCResponseObject::body() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return body_;
}

void JXCResponseObject::setBody(MFString body) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  body_.swap(body);
}
