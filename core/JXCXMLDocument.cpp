#include "core/JXCXMLDocument.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <string>

#include "platform/XMLLibrary.h"

namespace {

// NONET: never fetch anything. No NOENT and no DTDLOAD: entities are not
// substituted and nothing external is loaded. No HUGE: libxml2's limits on
// single texts and nesting depth stay on, and so does its check against
// entity amplification (HUGE turns that off too).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// A whole-buffer parse stops at libxml2's lookup limit (10,000,000 bytes)
// once the input has an encoding switch; larger documents go through the
// push parser, which drops what it has consumed, in chunks far below it.
constexpr size_t kPushParseAbove = 8u << 20;
constexpr size_t kPushChunk = 1u << 20;

xmlDocPtr pushParse(xmlParserCtxtPtr ctxt, std::string_view bytes) {
  for (size_t offset = 0; offset < bytes.size() && ctxt->wellFormed;) {
    size_t length = std::min(kPushChunk, bytes.size() - offset);
    xmlParseChunk(ctxt, bytes.data() + offset, static_cast<int>(length), 0);
    offset += length;
  }
  xmlParseChunk(ctxt, nullptr, 0, 1);
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  return doc;
}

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

// The tree builder's element callbacks, wrapped so that each finished child
// of the root goes to the reader and is freed: the tree holds the root and at
// most one child at any time.
struct Streaming {
  xmlParserCtxtPtr ctxt = nullptr;
  JXCXMLChildReader* reader = nullptr;
  xmlNode* root = nullptr;
  bool streaming = false;
  int depth = 0;
  Streaming* outer = nullptr;
};
// The parse running on this thread (a reader may parse other documents).
thread_local Streaming* tCurrent = nullptr;

void streamStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                        int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                        const xmlChar** attributes) {
  xmlSAX2StartElementNs(ctx, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
  Streaming* s = tCurrent;
  if (!s || s->ctxt != ctx) return;
  if (++s->depth == 1 && s->ctxt->node && s->ctxt->wellFormed) {
    s->root = s->ctxt->node;
    s->streaming = s->reader->streamChildrenOf(s->root);
  }
}

void streamEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
  xmlSAX2EndElementNs(ctx, localname, prefix, URI);
  Streaming* s = tCurrent;
  if (!s || s->ctxt != ctx) return;
  if (--s->depth != 1 || !s->streaming || !s->root || s->ctxt->node != s->root) return;
  xmlNode* child = s->root->last;
  if (s->ctxt->wellFormed && child && child->type == XML_ELEMENT_NODE) s->reader->readChild(child);
  while (xmlNode* done = s->root->children) {
    xmlUnlinkNode(done);
    xmlFreeNode(done);
  }
}

}  // namespace

std::unique_ptr<JXCXMLDocument> JXCXMLDocument::withData(std::string_view bytes, platform::Error* error) {
  return parse(bytes, nullptr, error);
}

std::unique_ptr<JXCXMLDocument> JXCXMLDocument::withData(std::string_view bytes, JXCXMLChildReader& reader,
                                                         platform::Error* error) {
  return parse(bytes, &reader, error);
}

std::unique_ptr<JXCXMLDocument> JXCXMLDocument::parse(std::string_view bytes, JXCXMLChildReader* reader,
                                                      platform::Error* error) {
  platform::initXMLLibrary();
  if (bytes.empty()) {
    platform::setError(error, parseError(nullptr, "Document is empty"));
    return nullptr;
  }
  bool push = bytes.size() > kPushParseAbove;
  xmlParserCtxtPtr ctxt = push ? xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr) : xmlNewParserCtxt();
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
  Streaming streaming;
  if (reader && ctxt->sax) {
    streaming.ctxt = ctxt;
    streaming.reader = reader;
    streaming.outer = tCurrent;
    tCurrent = &streaming;
    ctxt->sax->startElementNs = streamStartElement;
    ctxt->sax->endElementNs = streamEndElement;
  }
  xmlDocPtr doc = nullptr;
  if (push) {
    xmlCtxtUseOptions(ctxt, kParseOptions);
    doc = pushParse(ctxt, bytes);
  } else {
    doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kParseOptions);
  }
  if (streaming.reader) tCurrent = streaming.outer;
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
  platform::initXMLLibrary();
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

// --- JXCXMLWriter -----------------------------------------------------------------

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string_view untilNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// The escapes libxml2 writes in attribute values of a UTF-8 document; every
// other byte goes out as it is.
std::string_view escapeOf(char c) {
  switch (c) {
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    case '"': return "&quot;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    default: return {};
  }
}

// The size of the last document this thread wrote: the next one is most
// likely of its size (a server answers the same routes over and over). A
// fixed large reserve made every small answer take and give back a block
// that grew and trimmed the thread's heap each time.
thread_local std::size_t lastDocumentSize = 0;
constexpr std::size_t kSmallestReserve = 512;
constexpr std::size_t kLargestReserve = 1 << 20;  // past it the buffer grows as it goes

}  // namespace

JXCXMLWriter::JXCXMLWriter() {
  out_.reserve(std::clamp(lastDocumentSize, kSmallestReserve, kLargestReserve));
  append(kDeclaration);
}

void JXCXMLWriter::append(std::string_view text) {
  out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(text.data()),
              reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
}

void JXCXMLWriter::closeStartTag() {
  if (!tagOpen_) return;
  out_.push_back('>');
  tagOpen_ = false;
  names_.clear();
}

void JXCXMLWriter::startElement(std::string_view name) {
  if (!open_.empty()) {
    closeStartTag();
    open_.back().hasContent = true;
  }
  name = untilNul(name);
  out_.push_back('<');
  open_.push_back(Open{out_.size(), name.size(), false});
  append(name);
  tagOpen_ = true;
  names_.clear();
}

bool JXCXMLWriter::hasAttribute(std::string_view name) const {
  if (!tagOpen_) return false;
  for (const auto& [offset, length] : names_)
    if (std::string_view(reinterpret_cast<const char*>(out_.data()) + offset, length) == name) return true;
  return false;
}

void JXCXMLWriter::attribute(std::string_view name, std::string_view value) {
  if (!tagOpen_ || hasAttribute(name)) return;
  name = untilNul(name);
  value = untilNul(value);
  out_.push_back(' ');
  names_.emplace_back(out_.size(), name.size());
  append(name);
  append("=\"");
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    std::string_view escape = escapeOf(value[i]);
    if (escape.empty()) continue;
    append(value.substr(start, i - start));
    append(escape);
    start = i + 1;
  }
  append(value.substr(start));
  out_.push_back('"');
}

void JXCXMLWriter::endElement() {
  if (open_.empty()) return;
  Open e = open_.back();
  open_.pop_back();
  if (tagOpen_) {
    append("/>");
    tagOpen_ = false;
    names_.clear();
  } else {
    append("</");
    out_.insert(out_.end(), out_.begin() + static_cast<std::ptrdiff_t>(e.nameOffset),
                out_.begin() + static_cast<std::ptrdiff_t>(e.nameOffset + e.nameLength));
    out_.push_back('>');
  }
  if (open_.empty()) out_.push_back('\n');
}

platform::Bytes JXCXMLWriter::finish() {
  while (!open_.empty()) endElement();
  if (out_.size() == kDeclaration.size()) out_.clear();  // nothing was written
  lastDocumentSize = out_.size();
  return std::move(out_);
}
