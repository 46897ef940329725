// "/:/resources/:name": a file of the packaged folder "Web" (below the
// resource root), answered as the file itself, without a content type.
// A name that is not a plain file name of that folder ("/", "\\", "..",
// NUL, or a link that leads out of it) answers 404.
#pragma once

#include <string>

#include "platform/HTTPServer.h"
#include "platform/Logging.h"
#include "remote/JXCHTTPRequestHandler.h"

class JXCBundledResourceRequestHandler : public JXCHTTPRequestHandler {
 public:
  // Error, warning, info and verbose.
  static platform::LogLevel& logLevel();
  // "<resource root>/Web".
  static std::string resourceFolder();
  // The open file when `name` is a plain file name inside the folder (a
  // link there counts when it stays inside); null otherwise.
  static Ref<platform::HTTPFileResponse> fileForResource(std::string_view name);

  void registerRoutesWithServer(JXCHTTPServer& server) override;
};
