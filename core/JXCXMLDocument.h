// A parsed XML document (libxml2) and the writer of whole documents.
//
// Parsing is safe on untrusted bytes: no network access, no external DTD or
// entity loading, entity references are never substituted, and libxml2's
// default limits stay on (a single text or attribute above 10 MB, nesting
// deeper than 256 and entity amplification are errors). A document of many
// elements may be as large as memory allows: above 8 MB it is fed to the
// push parser in chunks. With a JXCXMLChildReader the root's children are
// handed over and freed one at a time as they are parsed. An empty body or
// bytes that are not well-formed XML give a null document and an error,
// never a crash.
//
// A document is owned by one thread at a time; separate documents may be
// parsed and read on any threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/JXCXMLAdditions.h"
#include "platform/Error.h"

typedef struct _xmlDoc xmlDoc;

class JXCXMLWriter;

// Takes the children of a document's root one at a time while it is parsed,
// so that a list of thousands of elements never stands as a whole tree.
class JXCXMLChildReader {
 public:
  virtual ~JXCXMLChildReader() = default;
  // The root element with its attributes, before any child: true to be
  // handed its children one by one, false to keep the whole tree.
  virtual bool streamChildrenOf(xmlNode* root) = 0;
  // A complete element child of the root; it and the root's other children
  // so far (texts, comments) are freed after the call. A document that turns
  // out not to be well-formed still gives no document.
  virtual void readChild(xmlNode* child) = 0;
};

// Domain of the errors of XML parsing; the code is libxml2's error number.
inline constexpr std::string_view JXCXMLErrorDomain = "NSXMLParserErrorDomain";

class JXCXMLDocument {
 public:
  static std::unique_ptr<JXCXMLDocument> withData(std::string_view bytes, platform::Error* error = nullptr);
  static std::unique_ptr<JXCXMLDocument> withData(const platform::Bytes& bytes, platform::Error* error = nullptr);
  // The same parse; when `reader` takes the root's children, the document
  // keeps the root with its attributes and whatever follows its last
  // element child.
  static std::unique_ptr<JXCXMLDocument> withData(std::string_view bytes, JXCXMLChildReader& reader,
                                                  platform::Error* error = nullptr);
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
  static std::unique_ptr<JXCXMLDocument> parse(std::string_view bytes, JXCXMLChildReader* reader,
                                               platform::Error* error);
  xmlDoc* doc_;
};

// Writes one whole document straight into one buffer, as the model streams
// its elements: the bytes are exactly those of dataWithRootElement() for the
// same tree (the XML declaration, no indentation, a line end after the
// root). Texts are cut at a NUL byte, as libxml2 does with C strings.
class JXCXMLWriter {
 public:
  JXCXMLWriter();
  JXCXMLWriter(const JXCXMLWriter&) = delete;
  JXCXMLWriter& operator=(const JXCXMLWriter&) = delete;

  void startElement(std::string_view name);
  // Adds an attribute to the open start tag, unless it already has one of
  // that name (the first one wins, as with JXCXMLAdditions).
  void attribute(std::string_view name, std::string_view value);
  bool hasAttribute(std::string_view name) const;
  void endElement();

  // Something on the way cannot be streamed; the caller writes the document
  // another way.
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

  // The document; the writer is spent afterwards.
  platform::Bytes finish();

 private:
  void append(std::string_view text);
  void closeStartTag();

  platform::Bytes out_;
  struct Open {
    std::size_t nameOffset;
    std::size_t nameLength;
    bool hasContent;
  };
  std::vector<Open> open_;
  // The names in the open start tag, as offsets into out_.
  std::vector<std::pair<std::size_t, std::size_t>> names_;
  bool tagOpen_ = false;
  bool failed_ = false;
};
