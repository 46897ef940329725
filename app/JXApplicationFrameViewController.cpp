/*
 * Builds the window's root view and keeps its moving parts in place. The main view covers the root
 * and keeps its size; opening the tray or the side panel slides it away to uncover what lies
 * beneath. The open methods set the state first and then animate updateMainFrames, which derives
 * the positions from that state, so a later layout pass arrives at the same result. Closing works
 * in the same way, with views removed when the animation completes. Closures hold the frame
 * weakly, since several are stored in objects that the frame itself owns.
 */
#include "app/JXApplicationFrameViewController.h"

#include <cassert>
#include <cmath>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCConnectivity.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "playback/JXCPlayerManager.h"
#include "ui/kit/JXGradientView.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

namespace {

// Selects phone or tablet measures: panel width, switch spacing and allowed rotations.
bool phone() { return UIDevice::currentDevice()->handheld(); }
// True from system 7 on. Before that, the frame also installs the swipe, the status observers and
// the animated title strip.
bool flat() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }

// The root view: its layout pass is the frame's viewWillLayoutSubviews.
class FrameRootView : public View {
 public:
  // Weak because the controller holds this view; a strong reference back would keep both alive for
  // good.
  WeakRef<JXApplicationFrameViewController> owner;
  void layoutSubviews() override {
    View::layoutSubviews();
    if (auto o = owner.lock()) o->viewWillLayoutSubviews();
  }
};

}  // namespace

// buildViews takes references to the frame through selfController(), so it runs on the finished
// object and not in a constructor. Code that needs a working frame should come through here.
Ref<JXApplicationFrameViewController> JXApplicationFrameViewController::make() {
  auto frame = makeRef<JXApplicationFrameViewController>();
  frame->buildViews();
  return frame;
}

JXApplicationFrameViewController::~JXApplicationFrameViewController() = default;

void JXApplicationFrameViewController::buildViews() {
  auto root = View::make<FrameRootView>(Screen::mainBounds());
  root->owner = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
  root->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  setView(root);
  mainView_ = View::make(root->bounds());
  root->addSubview(mainView_);

  titleLabel_ = View::make<Label>();
  titleLabel_->setTextColor(Color::white(0.75f));
  titleLabel_->setFont(Font::boldSystemFont(13));
  titleLabel_->setBackgroundColor(Color::black());
  titleLabel_->setTextAlignment(TextAlignment::center);
  titleLabel_->setHidden(true);
  mainView_->addSubview(titleLabel_);

  // Containment order matters: the child is added first, then its view, and
  // didMoveToParentViewController comes last, once the view is in place.
  mainController_ = JXNavigationController::withRootViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::home));
  mainController_->view()->setClipsToBounds(true);
  addChildViewController(mainController_);
  mainView_->addSubview(mainController_->view());
  mainController_->didMoveToParentViewController(this);

  std::vector<Color> colors{Color::black().withAlpha(flat() ? 0.25f : 0.5f), Color::clear()};
  shadowView_ = View::make<JXGradientView>();
  shadowView_->gradientLayer().setColors(colors);
  root->addSubview(shadowView_);
  // Prepared here but not added to the root; it joins the view tree while a side panel is
  // presented.
  supplementaryShadowView_ = View::make<JXGradientView>();
  supplementaryShadowView_->gradientLayer().setColors(colors);
  supplementaryShadowView_->setReversed(true);
  supplementaryShadowView_->setDirection(1);

  if (!flat()) {
    WeakRef<JXApplicationFrameViewController> weak = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
    pan_ = makeRef<PanGestureRecognizer>([weak](GestureRecognizer& r) {
      if (auto self = weak.lock()) self->panDetected(static_cast<PanGestureRecognizer&>(r));
    });
    // Touches still reach the controls and lists under the finger while the swipe is being
    // followed.
    pan_->setCancelsTouchesInView(false);
    mainController_->view()->addGestureRecognizer(pan_);
    // One handler serves both notifications, since a change of connectivity or of active player
    // leads to the same refresh.
    auto handler = [weak](const platform::Notification&) {
      if (auto self = weak.lock()) self->statusDidUpdate();
    };
    connectivityObserver_ = platform::NotificationCenter::defaultCenter().addObserver(JXCConnectivityDidChange, handler);
    activePlayerObserver_ =
        platform::NotificationCenter::defaultCenter().addObserver(JXCPlayerManagerActivePlayerDidChange, handler);
  }
  // Gives the views valid frames before the first layout pass; the main view must exist by now.
  updateMainFrames();
}

// Also the distance the main view moves to the right, so the panel is uncovered exactly to its
// edge.
double JXApplicationFrameViewController::supplementaryViewWidth() const { return phone() ? 240 : 300; }

// Sets the text and asks for a layout pass; viewWillLayoutSubviews then shows or hides the strip
// and makes room for it. The state is read when the queued block runs, so several quick
// notifications settle on the latest value.
void JXApplicationFrameViewController::statusDidUpdate() {
  WeakRef<JXApplicationFrameViewController> weak = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (ZelkMobileAppDelegate::sharedDelegate()->online())
      self->titleText_.reset();
    else
      self->titleText_ = platform::localizedString("Offline");
    self->titleLabel_->setText(self->titleText_.value_or(""));
    self->view()->setNeedsLayout();
  });
}

void JXApplicationFrameViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Brings the strip up to date on appearance without waiting for a notification.
  if (!flat()) statusDidUpdate();
}

// Called from the root view's layout pass, so rotation and the setNeedsLayout in statusDidUpdate
// both end up here.
void JXApplicationFrameViewController::viewWillLayoutSubviews() {
  ViewController::viewWillLayoutSubviews();
  updateMainFrames();
  titleLabel_->setHidden(!titleShown());
  Rect b = view()->bounds();
  Rect main = b;
  // Lowers the top edge and keeps the bottom where it was: with a height of 480 and a drop of 18,
  // the navigation view starts at 18 and is 462 high.
  if (titleShown()) {
    double drop = flat() ? 38 : 18;
    main = Rect::make(b.minX(), b.minY() + drop, b.width(), b.height() - drop);
  }
  titleLabel_->setFrame(Rect::make(0, flat() ? 20 : 0, b.width(), 14));
  if (flat()) {
    mainController_->view()->setFrame(main);
  } else {
    Ref<View> nav = mainController_->view();
    // The move is animated here, so the content slides as the strip comes and goes.
    View::animate(0.3, [nav, main] { nav->setFrame(main); });
  }
  updateTrayViewFrame();
}

// Works out the positions afresh from trayView_, supplementary_ and supplementaryViewVisible_.
// Callers must change those before calling; inside an animation block the difference becomes the
// slide.
void JXApplicationFrameViewController::updateMainFrames() {
  Rect b = view()->bounds();
  Rect main = b;
  // Moves the main view without resizing it. At a height of 480 its bottom edge goes to 424, which
  // is where the tray begins.
  if (trayView_) main = main.offsetBy(0, -kTrayHeight);
  if (supplementary_) {
    if (supplementaryViewVisible_) main = main.offsetBy(supplementaryViewWidth(), 0);
    // The panel stays at the left edge whether visible or not; the main view above it does the
    // moving.
    Rect panel = Rect::make(0, 0, supplementaryViewWidth(), b.height());
    if (titleShown()) panel = Rect::make(0, 18, supplementaryViewWidth(), b.height() - 18);
    supplementary_->view()->setFrame(panel);
  }
  mainView_->setFrame(main);
  // Follows the main view so that it catches taps there and leaves the tray or panel usable.
  if (blockingView_) blockingView_->setFrame(main);
  // Sits just below the main view's bottom edge. With the main view at rest that is past the
  // bottom of the root, so nothing shows until the tray opens.
  shadowView_->setFrame(Rect::make(0, main.maxY() + 1, main.width(), 10));
  updateSupplementaryShadowViewFrame();
}

void JXApplicationFrameViewController::updateSupplementaryShadowViewFrame() {
  Rect m = mainView_->frame();
  // A strip 10 wide along the main view's left edge: at x 230 when a phone's panel is open, at -10
  // and so out of sight when the main view is at rest.
  supplementaryShadowView_->setFrame(Rect::make(m.minX() - 10, 0, 10, m.height()));
}

// Tied to the root's bottom edge and width, so it must run again after a rotation; does nothing
// without a tray.
void JXApplicationFrameViewController::updateTrayViewFrame() {
  if (!trayView_) return;
  Rect b = view()->bounds();
  trayView_->setFrame(Rect::make(0, b.height() - kTrayHeight, b.width(), kTrayHeight));
}

// Does nothing if the control is already there. It is added to the root above the main view, whose
// content therefore gets no taps until removeBlockingView.
void JXApplicationFrameViewController::addBlockingView() {
  if (blockingView_) return;
  blockingView_ = View::make<Control>();
  blockingView_->setAccessibilityLabel("blocking control");
  WeakRef<JXApplicationFrameViewController> weak = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
  blockingView_->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    if (auto self = weak.lock()) self->blockingViewTapped();
  });
  view()->addSubview(blockingView_);
  blockingView_->setFrame(mainView_->frame());
}

void JXApplicationFrameViewController::removeBlockingView() {
  if (!blockingView_) return;
  blockingView_->removeFromSuperview();
  blockingView_.reset();
}

// Each part is tested by itself, so the tap closes whatever is open.
void JXApplicationFrameViewController::blockingViewTapped() {
  if (trayView_) hideTray();
  if (supplementary_) dismissSupplementaryViewController();
}

// Opens the tray once per gesture, and only for a swipe that starts near the bottom edge. Points
// are measured in the navigation controller's view.
void JXApplicationFrameViewController::panDetected(PanGestureRecognizer& recognizer) {
  Point location = recognizer.locationInView(mainController_->view().get());
  switch (recognizer.state()) {
    case GestureState::began:
      panComplete_ = false;
      panStartPoint_ = location;
      break;
    case GestureState::changed:
      // The flag stays set for the rest of the gesture; otherwise further movement would call
      // showTray again and build another tray.
      if (panComplete_) break;
      // With a view 480 high, the touch must start below 430 and rise by more than 100: from 440
      // it has to get above 340.
      if (panStartPoint_.y > mainController_->view()->frame().height() - 50 && panStartPoint_.y - location.y > 100) {
        panComplete_ = true;
        showTray();
      }
      break;
    case GestureState::ended:
      panComplete_ = true;
      break;
    case GestureState::possible:
    case GestureState::cancelled:
    case GestureState::failed:
      break;
  }
}

Ref<Switch> JXApplicationFrameViewController::traySwitch() {
  auto s = View::make<Switch>();
  // Scaling works about the centre, so showTray places the switch by its centre and not by its
  // frame.
  s->setTransform(AffineTransform::scaling(0.75, 0.75));
  s->setOnTintColor(UIColor::lightOrangeColor());
  s->setTintColor(Color::white(0.5f));
  return s;
}

Ref<Label> JXApplicationFrameViewController::trayLabel() {
  auto l = View::make<Label>(Rect::make(0, 0, 150, 20));
  l->setFont(Font::boldSystemFont(10));
  l->setBackgroundColor(Color::clear());
  l->setTextColor(Color::white(0.9f));
  l->setTextAlignment(TextAlignment::center);
  return l;
}

// Refuses while a side panel exists, even one still sliding out. Otherwise it builds the tray
// under the main view and then lifts the main view off it.
void JXApplicationFrameViewController::showTray() {
  if (supplementary_) return;
  addBlockingView();
  trayView_ = View::make();
  trayView_->setAccessibilityLabel("tray");
  trayView_->setBackgroundColor(UIColor::zelkDarkColor());
  view()->insertSubviewBelow(trayView_, mainView_.get());
  // Must come before the bounds are read below, which the positions of the switches are derived
  // from.
  updateTrayViewFrame();
  shadowView_->setReversed(false);
  shadowView_->setDirection(0);
  shadowView_->setAlpha(1);
  Rect t = trayView_->bounds();
  double halfHeight = std::round(t.height() / 2), halfWidth = std::round(t.width() / 2);
  bool cellular = UIDevice::currentDevice()->hasCellularConnection();
  // Spreads two switches around the middle: on a phone 320 wide they are centred at 100 and 220.
  // Without a cellular connection the offset is 0 and the single switch sits in the middle.
  double offset = cellular ? (phone() ? 60 : 120) : 0;
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  WeakRef<JXApplicationFrameViewController> weak = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
  // Adds one switch with its label below, on a common centre line. The references it captures are
  // used during this call alone; the stored switch handler takes its weak reference and method
  // pointer by value.
  auto addPair = [&](double x, bool on, const char* text, void (JXApplicationFrameViewController::*action)(Switch&)) {
    auto s = traySwitch();
    s->setOn(on);
    s->setCenter(Point{x, halfHeight - 6});
    s->setAccessibilityLabel(platform::localizedString(text));
    s->addTarget(kControlEventValueChanged, [weak, action](Control& c, const Event*) {
      if (auto self = weak.lock()) ((*self).*action)(static_cast<Switch&>(c));
    });
    trayView_->addSubview(s);
    auto l = trayLabel();
    l->setText(platform::localizedString(text));
    l->setCenter(Point{x, halfHeight + 14});
    trayView_->addSubview(l);
  };
  if (cellular)
    addPair(halfWidth - offset, delegate->useMobileData(), "Use Mobile Data",
            &JXApplicationFrameViewController::mobileDataValueChanged);
  addPair(halfWidth + offset, delegate->onlyShowSyncedContent(), "Synced Libraries Only",
          &JXApplicationFrameViewController::syncedContentValueChanged);
  // trayView_ is set by now, so updateMainFrames moves the main view up by the tray height.
  View::animate(0.3, [weak] {
    if (auto self = weak.lock()) self->updateMainFrames();
  });
}

void JXApplicationFrameViewController::hideTray() {
  // Keeps the view alive after the member is cleared. Clearing first makes updateMainFrames
  // compute the resting position, while the tray stays in the tree until the main view has covered
  // it.
  Ref<View> tray = trayView_;
  trayView_.reset();
  WeakRef<JXApplicationFrameViewController> weak = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
  View::animate(
      0.3,
      [weak] {
        if (auto self = weak.lock()) self->updateMainFrames();
      },
      [weak, tray](bool) {
        if (tray) tray->removeFromSuperview();
        if (auto self = weak.lock()) self->removeBlockingView();
      });
}

void JXApplicationFrameViewController::mobileDataValueChanged(Switch& control) {
  // The setting lives in the application delegate; showTray reads it back when it next builds the
  // switches.
  ZelkMobileAppDelegate::sharedDelegate()->setUseMobileData(control.isOn());
}

void JXApplicationFrameViewController::syncedContentValueChanged(Switch& control) {
  ZelkMobileAppDelegate::sharedDelegate()->setOnlyShowSyncedContent(control.isOn());
}

// Climbs by parent where there is one and by presenter otherwise, so a controller inside a
// presented navigation stack still finds its frame. The starting controller is tested too.
Ref<JXApplicationFrameViewController> JXApplicationFrameViewController::containing(ViewController& controller) {
  for (ViewController* step = &controller; step;
       step = step->parentViewController() ? step->parentViewController() : step->presentingViewController())
    if (auto* frame = dynamic_cast<JXApplicationFrameViewController*>(step))
      return std::static_pointer_cast<JXApplicationFrameViewController>(frame->selfController());
  return ZelkMobileAppDelegate::sharedDelegate()->applicationFrameViewController();
}

void JXApplicationFrameViewController::presentSupplementaryViewController(const Ref<ViewController>& controller) {
  assert(!supplementary_ && "Can't present more than one supplementary view controller");
  // Repeats the check for builds in which assert is compiled out, and ignores a null controller.
  if (supplementary_ || !controller) return;
  Ref<NavigationController> nav = NavigationController::withRoot(controller);
  if (!flat()) nav->navigationBar()->setBarStyle(BarStyle::black);
  supplementary_ = nav;
  addChildViewController(nav);
  // The panel's screens hear their appearance as any shown screen does.
  nav->beginAppearanceTransition(true, true);
  view()->insertSubviewBelow(nav->view(), mainView_.get());
  nav->didMoveToParentViewController(this);
  addBlockingView();
  view()->addSubview(supplementaryShadowView_);
  // Puts the panel at its final place while the main view still covers it. The visible flag must
  // still be false here, or the main view would jump aside before the animation.
  View::performWithoutAnimation([this] {
    updateSupplementaryShadowViewFrame();
    updateMainFrames();
  });
  supplementaryViewVisible_ = true;
  WeakRef<JXApplicationFrameViewController> weak = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
  WeakRef<NavigationController> shown = nav;
  View::animate(
      0.3,
      [weak] {
        if (auto self = weak.lock()) self->updateMainFrames();
      },
      [shown](bool) {
        // Closes the transition begun above once the slide ends, so the screens get their "did
        // appear" after the movement.
        if (auto panel = shown.lock()) panel->endAppearanceTransition();
      });
}

// Clears the flag to send the main view back, and takes the panel apart on completion. Until then
// supplementary_ stays set, so presenting another panel is refused.
void JXApplicationFrameViewController::dismissSupplementaryViewController() {
  supplementaryViewVisible_ = false;
  if (supplementary_) supplementary_->beginAppearanceTransition(false, true);
  WeakRef<JXApplicationFrameViewController> weak = std::static_pointer_cast<JXApplicationFrameViewController>(selfController());
  View::animate(
      0.3,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->blockingView_) self->blockingView_->setAlpha(0);
        self->updateMainFrames();
      },
      [weak](bool) {
        auto self = weak.lock();
        // A second dismissal during the slide has its own completion; if the first has already
        // removed the panel, this one finds nothing to do.
        if (!self || !self->supplementary_) return;
        auto panel = self->supplementary_;
        panel->willMoveToParentViewController(nullptr);
        panel->view()->removeFromSuperview();
        panel->endAppearanceTransition();
        panel->removeFromParentViewController();
        self->supplementary_.reset();
        self->removeBlockingView();
        self->supplementaryShadowView_->removeFromSuperview();
      });
}

// States the same rule as the mask below, so the two must be changed together.
bool JXApplicationFrameViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
  return !phone() || o != InterfaceOrientation::portraitUpsideDown;
}

unsigned JXApplicationFrameViewController::supportedInterfaceOrientations() const {
  return phone() ? kOrientationMaskAllButUpsideDown : kOrientationMaskAll;
}
