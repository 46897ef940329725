// The root view controller of the application window: the main navigation
// controller inside a moving main view, with (before system 7) an
// "Offline" title strip and a bottom tray of two switches opened by an
// upward swipe from the bottom edge, a side panel that slides in from the
// left (all systems), and a transparent blocking control over the main
// view while the tray or the panel is open; a tap on it closes them.
//
// Threads: main only; the connectivity notifications it observes (before
// system 7) may come on any thread and are handled on the main queue.
// Frames (points): the tray is 56 high, the panel 240 wide on phones and
// 300 on tablets, the title strip 14 high at y 20 (system 7 on) or 0, and
// it pushes the main navigation controller down by 38 (system 7 on) or 18.
#pragma once

#include <optional>
#include <string>

#include "platform/ObserverToken.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/view/GestureRecognizer.h"

class JXGradientView;
class JXNavigationController;

class JXApplicationFrameViewController : public platform::ui::ViewController {
 public:
  static constexpr double kTrayHeight = 56;
  // A new frame with a new main navigation controller, whose root is the
  // home screen (its empty state while there is none).
  static Ref<JXApplicationFrameViewController> make();
  // The frame that holds the controller (through its parents, a presenter
  // included), else the application delegate's.
  static Ref<JXApplicationFrameViewController> containing(platform::ui::ViewController& controller);
  ~JXApplicationFrameViewController() override;

  const Ref<JXNavigationController>& mainController() const { return mainController_; }
  const Ref<platform::ui::ViewController>& supplementaryViewController() const { return supplementary_; }
  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  // nullopt: the strip is hidden.
  const std::optional<std::string>& titleText() const { return titleText_; }
  const Ref<platform::ui::View>& mainView() const { return mainView_; }
  const Ref<platform::ui::Control>& blockingView() const { return blockingView_; }
  const Ref<JXGradientView>& shadowView() const { return shadowView_; }
  const Ref<JXGradientView>& supplementaryShadowView() const { return supplementaryShadowView_; }
  const Ref<platform::ui::View>& trayView() const { return trayView_; }
  bool supplementaryViewVisible() const { return supplementaryViewVisible_; }
  const Ref<platform::ui::PanGestureRecognizer>& panRecognizer() const { return pan_; }

  void presentSupplementaryViewController(const Ref<platform::ui::ViewController>& controller);
  void dismissSupplementaryViewController();
  double supplementaryViewWidth() const;
  void showTray();
  void hideTray();
  // Refreshes the title strip (on the main queue, later).
  void statusDidUpdate();
  void updateMainFrames();
  void updateSupplementaryShadowViewFrame();
  void updateTrayViewFrame();
  void addBlockingView();
  void removeBlockingView();
  void blockingViewTapped();
  void panDetected(platform::ui::PanGestureRecognizer& recognizer);
  void mobileDataValueChanged(platform::ui::Switch& control);
  void syncedContentValueChanged(platform::ui::Switch& control);
  static Ref<platform::ui::Switch> traySwitch();
  static Ref<platform::ui::Label> trayLabel();

  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation o) const override;
  unsigned supportedInterfaceOrientations() const override;

 private:
  void buildViews();
  bool titleShown() const { return titleText_.has_value(); }

  Ref<JXNavigationController> mainController_;
  Ref<platform::ui::ViewController> supplementary_;
  Ref<platform::ui::Label> titleLabel_;
  std::optional<std::string> titleText_;
  Ref<platform::ui::View> mainView_;
  Ref<platform::ui::Control> blockingView_;
  Ref<JXGradientView> shadowView_;
  Ref<JXGradientView> supplementaryShadowView_;
  Ref<platform::ui::View> trayView_;
  Ref<platform::ui::PanGestureRecognizer> pan_;
  platform::ui::Point panStartPoint_;
  bool panComplete_ = false;
  bool supplementaryViewVisible_ = false;
  platform::ObserverToken connectivityObserver_;
  platform::ObserverToken activePlayerObserver_;
};
