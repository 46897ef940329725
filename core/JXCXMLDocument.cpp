#include "core/JXCXMLDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>
#include <string>

namespace {

void initParser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// NONET: never fetch anything. No NOENT and no DTDLOAD: entities are not
// substituted and nothing external is loaded. No HUGE: libxml2's limits on
// single texts and nesting depth stay on.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// The first error of a parse says what went wrong; later ones follow from it.
struct FirstError {
  bool set = false;
  int code = 0;
  std::string message;
};

void recordError(void* data, xmlErrorPtr error) {
  auto* first = static_cast<FirstError*>(data);
  if (first->set || !error || error->level < XML_ERR_ERROR) return;
  first->set = true;
  first->code = error->code;
  first->message = error->message ? error->message : "";
}

platform::Error parseError(xmlParserCtxtPtr ctxt, std::string_view fallback, const FirstError* first = nullptr) {
  if (first && first->set && !first->message.empty()) {
    std::string message = first->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return platform::Error::withDescription(std::string(JXCXMLErrorDomain), first->code, message);
  }
  const xmlError* last = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  if (last && last->message) {
    std::string message = last->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return platform::Error::withDescription(std::string(JXCXMLErrorDomain), last->code, message);
  }
  return platform::Error::withDescription(std::string(JXCXMLErrorDomain), XML_ERR_DOCUMENT_EMPTY,
                                          std::string(fallback));
}

}  // namespace

std::unique_ptr<JXCXMLDocument> JXCXMLDocument::withData(std::string_view bytes, platform::Error* error) {
  initParser();
  if (bytes.empty()) {
    platform::setError(error, parseError(nullptr, "Document is empty"));
    return nullptr;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    platform::setError(error, platform::Error::withDescription(std::string(JXCXMLErrorDomain), XML_ERR_NO_MEMORY,
                                                               "Document is too large"));
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    platform::setError(error, platform::Error::withDescription(std::string(JXCXMLErrorDomain), XML_ERR_NO_MEMORY,
                                                               "Out of memory"));
    return nullptr;
  }
  // The handler is per thread; the one in place is put back afterwards.
  FirstError first;
  xmlStructuredErrorFunc previousHandler = xmlStructuredError;
  void* previousContext = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(&first, recordError);
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                    kParseOptions);
  xmlSetStructuredErrorFunc(previousContext, previousHandler);
  if (doc && !ctxt->wellFormed) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (!doc || !xmlDocGetRootElement(doc)) {
    platform::setError(error, parseError(ctxt, "Document has no root element", &first));
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  return std::unique_ptr<JXCXMLDocument>(new JXCXMLDocument(doc));
}

std::unique_ptr<JXCXMLDocument> JXCXMLDocument::withData(const platform::Bytes& bytes, platform::Error* error) {
  return withData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

JXCXMLDocument::~JXCXMLDocument() { xmlFreeDoc(doc_); }

xmlNode* JXCXMLDocument::rootElement() const { return xmlDocGetRootElement(doc_); }

platform::Bytes JXCXMLDocument::dataWithRootElement(JXCXMLNodePtr root) {
  initParser();
  platform::Bytes out;
  if (!root) return out;
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) return out;
  xmlDocSetRootElement(doc, root.release());
  xmlChar* buffer = nullptr;
  int length = 0;
  xmlDocDumpFormatMemoryEnc(doc, &buffer, &length, "UTF-8", 0);
  if (buffer) {
    out.assign(buffer, buffer + length);
    xmlFree(buffer);
  }
  xmlFreeDoc(doc);
  return out;
}
