// The application's folders, all below one data root.
//
// The root comes from setDataRoot() (the --data-root option), else the
// "<prefix>_DATA_ROOT" environment variable, else ~/.local/share/<name>
// (platform/AppIdentity.h).
// Folders are created on first use, private to the user (0700).
//
//   documents            <root>/Documents
//   caches               <root>/Library/Caches
//   applicationSupport   <root>/Library/Application Support
//   preferences          <root>/Library/Preferences
//   temporary            <root>/tmp
#pragma once

#include <string>

namespace platform {

class Folders {
 public:
  static void setDataRoot(const std::string& path);
  static std::string dataRoot();
  static std::string documents();
  static std::string caches();
  static std::string applicationSupport();
  static std::string preferences();
  static std::string temporary();
  // Where the packaged resources (settings file, client profiles) live.
  static void setResourceRoot(const std::string& path);
  static std::string resourceRoot();
};

}  // namespace platform
