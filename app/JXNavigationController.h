// The main navigation controller: a toolkit navigation controller with the
// progress overlays that blocking work runs behind, the image
// confirmations, the status-bar messages, and the request to show the
// now-playing screen. Everything reaches it through mainController().
//
// Threads: the overlay operations belong to the main thread; the short
// showHUDWithText form and setHUDProgress may be called from any thread
// (they go through the main queue). The work runs on the default global
// queue; the completion runs on the main queue after the overlay went, and
// not at all when the user cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/controller/NavigationController.h"

class JXCPlayer;
class JXProgressHUD;

class JXNavigationController : public platform::ui::NavigationController {
 public:
  using Block = std::function<void()>;
  // The root frame's main navigation controller (one per process).
  static Ref<JXNavigationController> mainController();
  JXNavigationController();
  ~JXNavigationController() override;

  void showHUDWithText(const std::string& text, const std::optional<std::string>& detailText, Block work,
                       Block completion, Block cancellation);
  // Any thread.
  void showHUDWithText(const std::string& text, Block work, Block completion = nullptr);
  void showHUDWithText(const std::string& text, Block work, Block completion, Block cancellation);
  void showHUDWithImageNamed(const std::string& imageName, const std::string& text, double duration);
  void showCompletionHUDWithText(const std::string& text);
  void showFailureHUDWithText(const std::string& text);
  // Any thread.
  void setHUDProgress(float progress);
  Ref<platform::ui::View> topmostViewForViewController(platform::ui::ViewController& controller);
  void showMessage(const std::string& text);
  void showFinishMessage(const std::string& text);
  void showErrorMessage(const std::string& text);

  // Shows a screen above the browsing stack: a navigation or tab bar
  // controller as it is, any other screen as the root of a new navigation
  // controller with a black bar (and, on phones, an "X" close button on its
  // left); a form sheet on tablets. Answers the presented navigation
  // controller (null when what was presented is none).
  Ref<platform::ui::NavigationController> presentNavigationSheetForViewController(
      const Ref<platform::ui::ViewController>& controller);
  void dismissPresentedNavigationSheet();

  // The overlay shown last (null once one finished).
  Ref<JXProgressHUD> HUD() const;
  // The labels of the overlays with work on screen, oldest first.
  std::vector<std::string> visibleHUDTexts() const;

  // Shows the now-playing screen of the player (null: the active player).
  // Headless: the request is recorded for the screens to come.
  void showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player);
  std::size_t nowPlayingRequests() const;

 private:
  mutable std::mutex mutex_;
  Ref<JXProgressHUD> hud_;
  std::vector<std::pair<std::uint64_t, std::string>> overlays_;
  std::uint64_t nextOverlay_ = 1;
  std::size_t nowPlayingRequests_ = 0;
};
