// The application's own build facts (the application category JXAdditions):
// version, source revision and build date, read from the information
// property list "Info.plist" in the resource folder (the version defaults
// to the project's version number, which the build defines). Each is read
// once per application object, then kept; callable from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Posted by the application on the main thread as it moves to and from the
// background; no object, no user info.
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";

#include "platform/Object.h"

// The completion closure of a background transfer session, as it travels
// in a notice's user info ("completionHandler").
class JXCBackgroundSessionCompletion : public platform::Object {
 public:
  explicit JXCBackgroundSessionCompletion(std::function<void()> completion) : completion_(std::move(completion)) {}
  void operator()() const {
    if (completion_) completion_();
  }

 private:
  std::function<void()> completion_;
};

// The platform's background-fetch results.
enum class UIBackgroundFetchResult { newData = 0, noData = 1, failed = 2 };

class UIApplication {
 public:
  // The application of this process (Info.plist in Folders::resourceRoot()).
  static UIApplication& sharedApplication();
  // An application reading an explicit information property list.
  explicit UIApplication(std::string infoPlistPath);
  UIApplication(const UIApplication&) = delete;
  UIApplication& operator=(const UIApplication&) = delete;

  // "CFBundleVersion"; without one, the build's version (the project's).
  std::optional<std::string> version() const;
  std::optional<std::string> revision() const;   // "ZelkBuildGitRev"
  std::optional<std::string> buildDate() const;  // "ZelkBuildDate"

  // Whether the screen is kept from locking (the sync run turns it on while
  // it works); any thread.
  bool isIdleTimerDisabled() const { return idleTimerDisabled_.load(); }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_.store(disabled); }
  // Whether someone can answer on a screen (the program shows its window);
  // without one, questions that wait for a tap are not asked. Any thread.
  bool hasScreen() const { return hasScreen_.load(); }
  void setHasScreen(bool shown) { hasScreen_.store(shown); }

 private:
  void readInfo() const;

  std::string infoPlistPath_;
  mutable std::once_flag once_;
  mutable std::optional<std::string> version_;
  mutable std::optional<std::string> revision_;
  mutable std::optional<std::string> buildDate_;
  std::atomic<bool> idleTimerDisabled_{false};
  std::atomic<bool> hasScreen_{false};
};
