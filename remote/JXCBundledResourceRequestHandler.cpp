#include "remote/JXCBundledResourceRequestHandler.h"

#include <mutex>

#include "platform/Folders.h"
#include "remote/JXCHTTPServer.h"

platform::LogLevel& JXCBundledResourceRequestHandler::logLevel() {
  static auto* level = new platform::LogLevel(platform::kLogLevelDebug);
  return *level;
}

std::string JXCBundledResourceRequestHandler::resourceFolder() { return platform::Folders::resourceRoot() + "/Web"; }

Ref<platform::HTTPFileResponse> JXCBundledResourceRequestHandler::fileForResource(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return nullptr;
  // The folder is opened once and again only when the resource root moves;
  // names are opened relative to it, never through its path.
  static std::mutex mutex;
  static Ref<platform::HTTPFileFolder>* open = new Ref<platform::HTTPFileFolder>();
  const std::string folder = resourceFolder();
  Ref<platform::HTTPFileFolder> current;
  {
    std::lock_guard lock(mutex);
    if (!*open || (*open)->path() != folder) *open = platform::HTTPFileFolder::withPath(folder);
    current = *open;
  }
  return current ? current->fileNamed(name) : nullptr;
}

void JXCBundledResourceRequestHandler::registerRoutesWithServer(JXCHTTPServer& server) {
  // Opening a packaged file relative to an open folder never waits on
  // anything but the page cache, so the io thread answers it at once.
  server.get(
      "/:/resources/:name",
      [](JXCHTTPServerRequest& request, JXCHTTPServerResponse& response) {
        const std::string name = request.param("name").value_or("");
        auto file = fileForResource(name);
        if (!file) {
          ZLOG_WARN(logLevel().load(), "No resource named '%@'", name);
          return;
        }
        // Per request, so only when asked for: at the default level a busy
        // page of pictures would write a line for each.
        ZLOG_VERBOSE(logLevel().load(), "Fetching resource named '%@'", name);
        response.setInnerResponse(std::move(file));
      },
      JXCHTTPServer::RouteKind::nonBlocking);
}
