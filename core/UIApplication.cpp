/*
 * Loads the application's version, revision and build date from a property list the first time one
 * of them is asked for, and answers from the kept values afterwards.
 */
#include "core/UIApplication.h"

#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Plist.h"

UIApplication& UIApplication::sharedApplication() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* application = new UIApplication(
      platform::FileManager::appendingPathComponent(platform::Folders::resourceRoot(), "Info.plist"));
  return *application;
}

UIApplication::UIApplication(std::string infoPlistPath) : infoPlistPath_(std::move(infoPlistPath)) {}

void UIApplication::readInfo() const {
  // Concurrent first callers wait here until the reading is done; nothing writes the fields
  // afterwards, so the getters read them without a lock.
  std::call_once(once_, [this] {
    // The build's own version unless an information list names another.
    version_ = std::string(ZELK_APPLICATION_VERSION);
    std::optional<platform::Value> info = platform::Plist::readFile(infoPlistPath_);
    if (!info) return;
    // An empty text does not count: the default set above stays.
    if (auto listed = (*info)["CFBundleVersion"].toString(); listed && !listed->empty()) version_ = listed;
    revision_ = (*info)["ZelkBuildGitRev"].toString();
    buildDate_ = (*info)["ZelkBuildDate"].toString();
  });
}

std::optional<std::string> UIApplication::version() const {
  readInfo();
  return version_;
}

std::optional<std::string> UIApplication::revision() const {
  readInfo();
  return revision_;
}

std::optional<std::string> UIApplication::buildDate() const {
  readInfo();
  return buildDate_;
}
