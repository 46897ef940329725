// Helpers of the playback engine's tests: media server records, media
// objects read from small XML snippets, and a log capture for the logging
// framework's lines.
#pragma once

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "platform/Logging.h"
#include "servers/JXServerConfig.h"
#include "tests/support/ModelTestSupport.h"

namespace zelk::test {

// A media server record whose current connection is host:port.
inline Ref<JXServerConfig> mediaServer(const std::string& host, int port, bool transcodesVideo = true,
                                       std::optional<std::string> version = std::string("0.9.9.4"),
                                       bool local = true) {
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string("srv-") + host);
  record->setFriendlyName(std::string("Den"));
  auto connection = record->addConnection(host, std::to_string(port), JXCConnectionType::discovered);
  record->setCurrentConnection(connection);
  record->setReachabilityChecked(true);
  record->setSupportsVideoTranscoding(transcodesVideo);
  record->setVersion(std::move(version));
  record->setLocal(local);
  return record;
}

// A media object ("Video", "Track", "Photo") read from XML, on `server`.
inline Ref<JXCMediaObject> mediaObject(std::string_view xml, const Ref<JXCServer>& server) {
  XMLSnippet doc(xml);
  Ref<JXCMediaObject> object = doc.ok() ? JXCMediaObject::withXMLElement(doc.root()) : nullptr;
  if (object && server) object->setServer(server);
  return object;
}

// The first version of a media object read from XML, with the object
// (versions hold their object weakly: it must outlive them).
struct ReadVersion {
  Ref<JXCMediaObject> object;
  Ref<JXCMediaItem> version;
};
inline ReadVersion firstVersion(std::string_view xml, const Ref<JXCServer>& server) {
  Ref<JXCMediaObject> object = mediaObject(xml, server);
  if (!object || object->items().empty()) return {object, nullptr};
  return {object, object->items().front()};
}

// Lines of the logging framework while it lives.
class FrameworkLogCapture {
 public:
  FrameworkLogCapture() : sink_(std::make_shared<Sink>()) { platform::Log::addLogger(sink_); }
  ~FrameworkLogCapture() { platform::Log::removeLogger(sink_); }
  bool contains(std::string_view text) const {
    std::lock_guard lock(sink_->mutex);
    for (const auto& line : sink_->lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  struct Sink : platform::Logger {
    void logMessage(const platform::LogMessage& message) override {
      std::lock_guard lock(mutex);
      lines.push_back(message.text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Sink> sink_;
};

inline void writeFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace zelk::test
