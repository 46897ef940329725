// Helpers for the tests of the model layer: parsing XML snippets, reading a
// serialised element back, capturing log lines, and a small server double.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/JXCLog.h"
#include "core/JXCModelFoundation.h"
#include "core/JXCXMLAdditions.h"
#include "core/JXCXMLDocument.h"
#include "servers/JXServer.h"

namespace zelk::test {

// A parsed snippet; root() stays valid while the object lives.
class XMLSnippet {
 public:
  explicit XMLSnippet(std::string_view xml) : doc_(JXCXMLDocument::withData(xml)) {}
  bool ok() const { return doc_ != nullptr; }
  xmlNode* root() const { return doc_ ? doc_->rootElement() : nullptr; }
  // The first child element of the root.
  xmlNode* firstChild() const {
    for (xmlNode* c = root() ? root()->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
  }

 private:
  std::unique_ptr<JXCXMLDocument> doc_;
};

// An object's serialised element as text ("<Directory .../>").
inline std::string xmlText(const JXCModelFoundation& object) {
  JXCXMLNodePtr element = object.serialize();
  return JXCXMLAdditions::XMLString(element.get());
}

// The attributes of an object's serialised element.
inline JXCAttributeMap writtenAttributes(const JXCModelFoundation& object) {
  JXCXMLNodePtr element = object.serialize();
  return JXCXMLAdditions::attributeDictionary(element.get());
}

// Collects the messages JXCLOG writes while it lives.
class LogCapture {
 public:
  LogCapture() {
    id_ = JXCLog::addSink([this](const JXCLogLine& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line.message);
    });
  }
  ~LogCapture() { JXCLog::removeSink(id_); }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool contains(std::string_view text) const {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  int id_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A server that answers like the abstract base, with an identifier and an
// optional base URL for URLForPath.
class TestServer : public JXServer {
 public:
  explicit TestServer(std::optional<std::string> identifier, std::optional<std::string> base = std::nullopt)
      : identifier_(std::move(identifier)), base_(std::move(base)) {}

  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> urlString() const override { return base_; }
  std::optional<std::string> friendlyName() const override { return std::string("Test Server"); }
  std::optional<platform::Dictionary> currentConnection() const override { return std::nullopt; }
  std::optional<std::string> URLForPath(std::string_view path) override {
    if (!base_) return std::nullopt;
    return *base_ + std::string(path);
  }

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> base_;
};

}  // namespace zelk::test
