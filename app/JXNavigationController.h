// The main navigation controller, headless until the screens come: the
// progress overlay that blocking work runs behind, and the request to show
// the now-playing screen. Everything reaches it through mainController().
//
// Threads: callable from any thread. The overlay is put up and taken down
// on the main queue; the work runs on the default global queue; the
// completion runs on the main queue after the overlay went.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCPlayer;

class JXNavigationController : public platform::Object {
 public:
  // The root frame's main navigation controller (one per process).
  static Ref<JXNavigationController> mainController();
  JXNavigationController();
  ~JXNavigationController() override;

  void showHUDWithText(const std::string& text, std::function<void()> work,
                       std::function<void()> completion = nullptr);
  // The labels of the overlays on screen, oldest first.
  std::vector<std::string> visibleHUDTexts() const;

  // Shows the now-playing screen of the player (null: the active player).
  // Headless: the request is recorded for the screens to come.
  void showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player);
  std::size_t nowPlayingRequests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::string>> overlays_;
  std::uint64_t nextOverlay_ = 1;
  std::size_t nowPlayingRequests_ = 0;
};
