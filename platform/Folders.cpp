/*
 * Works out where the process keeps its data and creates those folders when they are asked for.
 * Two process-wide strings under one mutex hold the data root and the resource root. Each
 * subfolder getter goes through dataRoot(), which settles the root under the lock, and then
 * creates its own folder with the lock released. Calling setDataRoot() later redirects the calls
 * that follow but moves nothing already on disk.
 */
#include "platform/Folders.h"

#include "platform/AppIdentity.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform {

namespace {
std::mutex& rootMutex() {
  // Allocated once and never deleted, so a static destructor can still ask for a folder during
  // exit.
  static auto* m = new std::mutex;
  return *m;
}
std::string& rootPath() {
  static auto* s = new std::string;
  return *s;
}
std::string& resourcePath() {
  static auto* s = new std::string;
  return *s;
}

std::string defaultRoot() {
  const AppIdentity app = AppIdentity::current();
  if (const char* env = std::getenv((app.environmentPrefix + "_DATA_ROOT").c_str()); env && *env) return env;
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : "/tmp";
  return base + "/.local/share/" + app.name;
}

// Makes the folder and every missing parent, each one private (0700)
// whatever the umask; folders that exist keep their mode.
std::string ensure(const std::string& path) {
  std::error_code ec;
  if (path.empty() || std::filesystem::is_directory(path, ec)) return path;
  std::filesystem::path made;
  for (const auto& piece : std::filesystem::path(path)) {
    made /= piece;
    if (std::filesystem::is_directory(made, ec)) continue;
    // If another thread or process creates the folder first, mkdir fails and its mode stays
    // untouched.
    if (::mkdir(made.c_str(), 0700) == 0) ::chmod(made.c_str(), 0700);
  }
  return path;
}
}  // namespace

void Folders::setDataRoot(const std::string& path) {
  std::lock_guard lock(rootMutex());
  rootPath() = path;
}

std::string Folders::dataRoot() {
  std::lock_guard lock(rootMutex());
  // Empty means not set. The default is stored, so later changes to the environment no longer
  // matter.
  if (rootPath().empty()) rootPath() = defaultRoot();
  return ensure(rootPath());
}

std::string Folders::documents() { return ensure(dataRoot() + "/Documents"); }
std::string Folders::caches() { return ensure(dataRoot() + "/Library/Caches"); }
std::string Folders::applicationSupport() { return ensure(dataRoot() + "/Library/Application Support"); }
std::string Folders::preferences() { return ensure(dataRoot() + "/Library/Preferences"); }
std::string Folders::temporary() { return ensure(dataRoot() + "/tmp"); }

void Folders::setResourceRoot(const std::string& path) {
  std::lock_guard lock(rootMutex());
  resourcePath() = path;
}

std::string Folders::resourceRoot() {
  std::lock_guard lock(rootMutex());
  if (!resourcePath().empty()) return resourcePath();
  if (const char* env = std::getenv((AppIdentity::current().environmentPrefix + "_RESOURCES").c_str()); env && *env)
    return env;
#ifdef ZELK_RESOURCE_DIR
  return ZELK_RESOURCE_DIR;
#else
  return "resources";
#endif
}

}  // namespace platform
