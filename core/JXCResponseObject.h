// A status reply the system writes (the device's own HTTP server answers a
// failed request with one and HTTP status 500): a "Response" element with
// code, status and the body text as its content.
#pragma once

#include "core/JXCObject.h"

#define JXCResponseObjectModel_ATTRIBUTES(A, V) \
  A(std::int32_t, code, setCode, "code")        \
  A(MFString, status, setStatus, "status")

class JXCResponseObjectModel : public JXCObject {
  JXC_MODEL_CLASS(JXCResponseObjectModel, JXCObject, JXCResponseObjectModel_ATTRIBUTES)
};

class JXCResponseObject : public JXCResponseObjectModel {
  JXC_CLASS(JXCResponseObject, JXCResponseObjectModel)
 public:
  static std::span<const std::string_view> validTags();

  // The element's text content: the first child node when it is text or
  // CDATA; unchanged otherwise.
  void parseXMLElement(xmlNode* element) override;
  // "Response" with code, status, held attributes and the body as text
  // (empty content without a body).
  JXCXMLNodePtr serialize() const override;

  MFString body() const;
  void setBody(MFString body);

 private:
  MFString body_;
};
