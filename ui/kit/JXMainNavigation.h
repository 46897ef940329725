// What a screen asks of the application frame's main navigation controller:
// its stack (it is a navigation controller), the sheets, popovers and the
// now-playing screen above the stack, the progress overlays that blocking
// work runs behind, the status-bar messages and a few shell screens. The
// shell's JXNavigationController implements it; the overlays and messages
// are drawn here, the same for every main navigation. Screens include only
// this header, so a change to the frame rebuilds no screen.
//
// mainController() answers the controller the launch installed, else
// (code that runs before the launch, tests of single screens) a bare one
// made on first use by the maker the shell registers at start-up, the same
// one every time.
//
// Threads: main only, except: mainController() and setMainController() on
// any thread; the short showHUDWithText forms and setHUDProgress may be
// called from any thread (they go to the main queue without waiting). The
// work of an overlay runs on the default global queue; its completion runs
// on the main queue after the overlay went, and not at all when the user
// cancelled.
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

class JXCContainer;
class JXCPlayer;
class JXProgressHUD;

class JXMainNavigation : public platform::ui::NavigationController {
 public:
  using Block = std::function<void()>;
  using ViewController = platform::ui::ViewController;
  using BarButtonItem = platform::ui::BarButtonItem;
  using Maker = std::function<Ref<JXMainNavigation>()>;

  using platform::ui::NavigationController::NavigationController;

  static Ref<JXMainNavigation> mainController();
  static void setMainController(Ref<JXMainNavigation> controller);
  // Makes the bare controller that mainController() answers before the launch.
  static void setMaker(Maker maker);

  // ---- Sheets, popovers and the player
  // A screen above the browsing stack (a form sheet on tablets); answers
  // the presented navigation controller, null when nothing was presented.
  virtual Ref<platform::ui::NavigationController> presentNavigationSheetForViewController(
      const Ref<ViewController>& controller) = 0;
  virtual Ref<ViewController> presentedSheet() const = 0;
  virtual void dismissPresentedNavigationSheet() = 0;
  // A popover from the item on tablets, a navigation sheet on phones.
  virtual void presentPopoverForViewController(const Ref<ViewController>& controller, BarButtonItem& item) = 0;
  virtual void dismissPresentedPopover() = 0;
  // The now-playing screen of the player (null: the active player).
  virtual void showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player) = 0;
  virtual void showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player, bool startPaused) = 0;

  // ---- Shell screens and prompts
  virtual void showServersView() = 0;
  virtual void showMyZelkSettings() = 0;
  virtual void showSignInQuestion(const std::string& message) = 0;
  virtual void showOfflineAlertWithMessage(const std::string& message) = 0;
  virtual void updatePromptsForAllViewControllers() = 0;
  virtual void showSyncTip() = 0;
  // The container the visible browsing screen shows (set by the screens).
  virtual Ref<JXCContainer> currentContainer() const = 0;
  virtual void setCurrentContainer(Ref<JXCContainer> container) = 0;

  // ---- Overlays and messages
  // Every main navigation draws them the same way, over whatever is shown
  // topmost, so they live here beside the overlay view rather than in the
  // frame.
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
  void showMessage(const std::string& text);
  void showFinishMessage(const std::string& text);
  void showErrorMessage(const std::string& text);
  // The labels of the overlays with work on screen, oldest first.
  std::vector<std::string> visibleHUDTexts() const;
  // The overlay shown last (null once one finished).
  Ref<JXProgressHUD> HUD() const;
  // The view of what is shown topmost from the controller: the sheet over
  // the stack, or what a controller presented, down to the last.
  Ref<platform::ui::View> topmostViewForViewController(ViewController& controller);

 private:
  mutable std::mutex overlayMutex_;
  Ref<JXProgressHUD> hud_;
  std::vector<std::pair<std::uint64_t, std::string>> overlays_;
  std::uint64_t nextOverlay_ = 1;
};
