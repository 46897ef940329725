// A parsed XML document (libxml2) and the writer of whole documents.
//
// Parsing is safe on untrusted bytes: no network access, no external DTD or
// entity loading, entity references are never substituted, and libxml2's
// default size limits stay on (a single text or attribute above 10 MB is an
// error, a document of many small elements may be any size). An empty body,
// bytes that are not well-formed XML, or a body larger than libxml2 takes
// give a null document and an error, never a crash.
//
// A document is owned by one thread at a time; separate documents may be
// parsed and read on any threads at once.
#pragma once

#include <memory>
#include <string_view>

#include "core/JXCXMLAdditions.h"
#include "platform/Error.h"

typedef struct _xmlDoc xmlDoc;

// Domain of the errors of XML parsing; the code is libxml2's error number.
inline constexpr std::string_view JXCXMLErrorDomain = "NSXMLParserErrorDomain";

class JXCXMLDocument {
 public:
  static std::unique_ptr<JXCXMLDocument> withData(std::string_view bytes, platform::Error* error = nullptr);
  static std::unique_ptr<JXCXMLDocument> withData(const platform::Bytes& bytes, platform::Error* error = nullptr);
  ~JXCXMLDocument();
  JXCXMLDocument(const JXCXMLDocument&) = delete;
  JXCXMLDocument& operator=(const JXCXMLDocument&) = delete;

  // Never null for a parsed document.
  xmlNode* rootElement() const;
  // The libxml2 document, for XPath searches; owned by this object.
  xmlDoc* document() const { return doc_; }

  // Wraps `root` as the root of a new XML 1.0 document and returns the
  // document's bytes (UTF-8, with the XML declaration).
  static platform::Bytes dataWithRootElement(JXCXMLNodePtr root);

 private:
  explicit JXCXMLDocument(xmlDoc* doc) : doc_(doc) {}
  xmlDoc* doc_;
};
