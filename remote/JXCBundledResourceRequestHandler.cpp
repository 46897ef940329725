#include "remote/JXCBundledResourceRequestHandler.h"

#include <filesystem>

#include "platform/Folders.h"
#include "remote/JXCHTTPServer.h"

namespace fs = std::filesystem;

platform::LogLevel& JXCBundledResourceRequestHandler::logLevel() {
  static auto* level = new platform::LogLevel(platform::kLogLevelDebug);
  return *level;
}

std::string JXCBundledResourceRequestHandler::resourceFolder() { return platform::Folders::resourceRoot() + "/Web"; }

std::string JXCBundledResourceRequestHandler::pathForResource(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return {};
  std::error_code ec;
  const fs::path folder = fs::canonical(resourceFolder(), ec);
  if (ec) return {};
  const fs::path file = fs::canonical(folder / std::string(name), ec);
  if (ec || file.parent_path() != folder || !fs::is_regular_file(file, ec)) return {};
  return file.string();
}

void JXCBundledResourceRequestHandler::registerRoutesWithServer(JXCHTTPServer& server) {
  server.get("/:/resources/:name", [](JXCHTTPServerRequest& request, JXCHTTPServerResponse& response) {
    const std::string name = request.param("name").value_or("");
    const std::string path = pathForResource(name);
    if (path.empty()) {
      ZLOG_WARN(logLevel().load(), "No resource named '%@'", name);
      return;
    }
    ZLOG_DEBUG(logLevel().load(), "Fetching resource named '%@'", name);
    response.respondWithFile(path);
  });
}
