// The root frame: its frames on phone and tablet, on both system branches,
// in both orientations, with the side panel closed and open and the
// "Offline" strip shown or not; the tray and its swipe (before system 7),
// its switches, and the blocking control that closes what is open.
#include <gtest/gtest.h>

#include <optional>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/Clock.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/Switch.h"
#include "tests/app/FrameTestSupport.h"
#include "ui/kit/JXGradientView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

Rect R(double x, double y, double w, double h) { return Rect::make(x, y, w, h); }

// One setup and the frames expected from it. An empty strip or panelFrame means that the strip is
// hidden or that no panel is present; the panel's shadow is expected in both cases.
struct FrameCase {
  const char* name;
  bool tablet;
  const char* os;
  bool landscape;
  bool panel;
  bool offline;
  Rect main;             // mainView
  Rect nav;              // the main navigation controller's view, in mainView
  std::optional<Rect> strip;  // the title strip when shown
  std::optional<Rect> panelFrame;
  Rect panelShadow;
};

class ApplicationFrameTest : public zelk::test::FrameTest {
 protected:
  platform::ManualClock clock_;
  // Declared after the clock it refers to, so it is built later and destroyed first.
  platform::ScopedClock scoped_{clock_};
};

TEST_F(ApplicationFrameTest, FramesPerDeviceSystemOrientationPanelAndStrip) {
  // An open panel moves the main view right by its width, 240 on the phone and 300 on the tablet,
  // without narrowing it. The panel's shadow is 10 wide and ends at the main view's left edge: 240
  // - 10 = 230 when open, -10 when closed. Offline before system 7, the strip is 14 high and the
  // navigation view starts at 18, losing that height: 568 - 18 = 550, or 320 - 18 = 302 in
  // landscape. The panel starts at 18 as well, while the main view keeps its full height.
  const FrameCase cases[] = {
      {"phone 7 portrait", false, "7.0", false, false, false, R(0, 0, 320, 568), R(0, 0, 320, 568), {}, {},
       R(-10, 0, 10, 568)},
      {"phone 7 portrait, panel", false, "7.0", false, true, false, R(240, 0, 320, 568), R(0, 0, 320, 568), {},
       R(0, 0, 240, 568), R(230, 0, 10, 568)},
      {"phone 7 landscape, panel", false, "7.0", true, true, false, R(240, 0, 568, 320), R(0, 0, 568, 320), {},
       R(0, 0, 240, 320), R(230, 0, 10, 320)},
      {"phone 7 offline: no strip", false, "7.0", false, false, true, R(0, 0, 320, 568), R(0, 0, 320, 568), {}, {},
       R(-10, 0, 10, 568)},
      {"tablet 7 portrait, panel", true, "7.0", false, true, false, R(300, 0, 768, 1024), R(0, 0, 768, 1024), {},
       R(0, 0, 300, 1024), R(290, 0, 10, 1024)},
      {"tablet 7 landscape", true, "7.0", true, false, false, R(0, 0, 1024, 768), R(0, 0, 1024, 768), {}, {},
       R(-10, 0, 10, 768)},
      {"phone 6 online", false, "6.1", false, false, false, R(0, 0, 320, 568), R(0, 0, 320, 568), {}, {},
       R(-10, 0, 10, 568)},
      {"phone 6 offline", false, "6.1", false, false, true, R(0, 0, 320, 568), R(0, 18, 320, 550), R(0, 0, 320, 14),
       {}, R(-10, 0, 10, 568)},
      {"phone 6 offline, panel", false, "6.1", false, true, true, R(240, 0, 320, 568), R(0, 18, 320, 550),
       R(0, 0, 320, 14), R(0, 18, 240, 550), R(230, 0, 10, 568)},
      {"phone 6 landscape offline", false, "6.1", true, false, true, R(0, 0, 568, 320), R(0, 18, 568, 302),
       R(0, 0, 568, 14), {}, R(-10, 0, 10, 320)},
      {"tablet 6 landscape offline, panel", true, "6.1", true, true, true, R(300, 0, 1024, 768), R(0, 18, 1024, 750),
       R(0, 0, 1024, 14), R(0, 18, 300, 750), R(290, 0, 10, 768)},
      {"tablet 6 portrait", true, "6.1", false, false, false, R(0, 0, 768, 1024), R(0, 0, 768, 1024), {}, {},
       R(-10, 0, 10, 1024)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is built online and goes offline only afterwards, so an offline row also tests
    // that the frame reacts to the change. It also undoes the previous row's offline state.
    setOnline(true);
    makeFrame(c.tablet ? tabletProfile(c.os) : phoneProfile(c.os));
    if (c.landscape) {
      ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeLeft));
    }
    if (c.offline) setOnline(false);
    if (c.panel) frame_->presentSupplementaryViewController(makeRef<ViewController>());
    // Gives the panel and the strip time to reach their final frames before these are read.
    uitest::wait(0.4);
    EXPECT_EQ(frame_->mainView()->frame(), c.main);
    EXPECT_EQ(nav_->view()->frame(), c.nav);
    // The label exists in every row and is merely hidden when there is no strip.
    EXPECT_EQ(frame_->titleLabel()->isHidden(), !c.strip.has_value());
    if (c.strip) {
      EXPECT_EQ(frame_->titleLabel()->frame(), *c.strip);
      EXPECT_EQ(frame_->titleLabel()->text(), "Offline");
    }
    ASSERT_EQ(frame_->supplementaryViewController() != nullptr, c.panelFrame.has_value());
    if (c.panelFrame) {
      EXPECT_EQ(frame_->supplementaryViewController()->view()->frame(), *c.panelFrame);
      ASSERT_TRUE(frame_->blockingView());
      // The blocking view covers the main view at its shifted place, so a touch on the visible
      // part of it closes the panel.
      EXPECT_EQ(frame_->blockingView()->frame(), c.main);
    } else {
      EXPECT_FALSE(frame_->blockingView());
    }
    EXPECT_EQ(frame_->supplementaryShadowView()->frame(), c.panelShadow);
    Rect b = frame_->view()->bounds();
    // One point past the bottom edge, for instance y = 569 on a phone 568 high, so nothing of it
    // shows while the tray is closed.
    EXPECT_EQ(frame_->shadowView()->frame(), R(0, b.height() + 1, b.width(), 10)) << "below the screen";
    // The test framework runs these only once around the whole body, so the loop rebuilds the
    // fixture itself. The SetUp() after the last row is matched by the framework's own TearDown().
    TearDown();
    SetUp();
  }
}

TEST_F(ApplicationFrameTest, TheStripFollowsConnectivityBeforeSystemSeven) {
  makePhoneFrame("6.1");
  EXPECT_TRUE(frame_->titleLabel()->isHidden());
  setOnline(false);
  // The strip is updated on a turn of the loop, not inside setOnline().
  uitest::turn();
  EXPECT_FALSE(frame_->titleLabel()->isHidden());
  EXPECT_EQ(frame_->titleText(), std::optional<std::string>("Offline"));
  setOnline(true);
  uitest::turn();
  EXPECT_TRUE(frame_->titleLabel()->isHidden());
  EXPECT_FALSE(frame_->titleText());
  // The navigation view takes back the 18 points it had given up to the strip.
  EXPECT_EQ(nav_->view()->frame(), R(0, 0, 320, 568));
}

TEST_F(ApplicationFrameTest, AnUpwardSwipeFromTheBottomOpensTheTrayOnceBeforeSystemSeven) {
  struct Swipe {
    const char* name;
    Point from, to;
    bool opens;
  };
  // On a screen 568 high the bottom 50 points begin at 518. The second swipe rises 200 points, so
  // only its start at 500 rules it out; the third starts low enough at 560, so only its short rise
  // does.
  const Swipe swipes[] = {
      {"from the bottom 50 points, up 160", {160, 560}, {160, 400}, true},
      {"from higher up", {160, 500}, {160, 300}, false},
      {"rising 100 points only", {160, 560}, {160, 460}, false},
  };
  for (const auto& s : swipes) {
    SCOPED_TRACE(s.name);
    makePhoneFrame("6.1");
    ASSERT_TRUE(frame_->panRecognizer());
    uitest::drag(*window_, s.from, s.to, 12);
    EXPECT_EQ(frame_->trayView() != nullptr, s.opens);
    if (s.opens) {
      // The tray is 56 high and takes the bottom of the screen: 568 - 56 = 512. The main view and
      // the shadow below it move up by the same amount, the shadow from 569 to 513.
      EXPECT_EQ(frame_->trayView()->frame(), R(0, 512, 320, 56));
      EXPECT_EQ(frame_->mainView()->frame(), R(0, -56, 320, 568));
      EXPECT_EQ(frame_->shadowView()->frame(), R(0, 513, 320, 10));
      ASSERT_TRUE(frame_->blockingView());
      EXPECT_EQ(frame_->blockingView()->frame(), R(0, -56, 320, 568));
      // The tray is made once per swipe: its switch pair is the only one.
      EXPECT_EQ(uitest::findAllOfClass<Switch>(*frame_->trayView()).size(), 1u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(ApplicationFrameTest, FromSystemSevenThereIsNoSwipeAndNoStrip) {
  makePhoneFrame("7.0");
  EXPECT_FALSE(frame_->panRecognizer());
  // Starts in the bottom strip and rises 260 points, more than the swipe that opens the tray on
  // 6.1, so only the system version can keep it closed.
  uitest::drag(*window_, {160, 560}, {160, 300}, 12);
  EXPECT_FALSE(frame_->trayView());
}

TEST_F(ApplicationFrameTest, TrayWithoutACellularInterfaceCentresTheSyncedOnlySwitch) {
  makePhoneFrame("6.1");
  frame_->showTray();
  auto switches = uitest::findAllOfClass<Switch>(*frame_->trayView());
  auto labels = uitest::findAllOfClass<Label>(*frame_->trayView());
  ASSERT_EQ(switches.size(), 1u);
  ASSERT_EQ(labels.size(), 1u);
  // Half of the 320 point width; the label is centred 20 points below its switch.
  EXPECT_EQ(switches[0]->center(), (Point{160, 22}));
  EXPECT_EQ(labels[0]->center(), (Point{160, 42}));
  EXPECT_EQ(labels[0]->text(), "Synced Libraries Only");
  EXPECT_EQ(switches[0]->isOn(), ZelkMobileAppDelegate::sharedDelegate()->onlyShowSyncedContent());
}

TEST_F(ApplicationFrameTest, TrayWithACellularInterfaceShowsBothSwitchesApart) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    auto profile = tablet ? tabletProfile("6.1") : phoneProfile("6.1");
    // This interface name is what makes the frame offer the mobile data switch. It goes into the
    // profile before the frame is made from it.
    profile.interfaceNames.push_back("pdp_ip0");
    makeFrame(profile);
    frame_->showTray();
    auto switches = uitest::findAllOfClass<Switch>(*frame_->trayView());
    auto labels = uitest::findAllOfClass<Label>(*frame_->trayView());
    ASSERT_EQ(switches.size(), 2u);
    ASSERT_EQ(labels.size(), 2u);
    // Half the portrait width, 320 or 768, and the distance of the switches from the middle. Their
    // centres are thus at 100 and 220 on the phone, and at 264 and 504 on the tablet.
    double half = tablet ? 384 : 160, offset = tablet ? 120 : 60;
    EXPECT_EQ(switches[0]->center(), (Point{half - offset, 22}));
    EXPECT_EQ(labels[0]->text(), "Use Mobile Data");
    EXPECT_EQ(switches[1]->center(), (Point{half + offset, 22}));
    EXPECT_EQ(labels[1]->text(), "Synced Libraries Only");
    TearDown();
    SetUp();
  }
}

TEST_F(ApplicationFrameTest, TheTraySwitchStoresTheSettingAndTheBlockingControlClosesTheTray) {
  makePhoneFrame("6.1");
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  // The setting belongs to the shared delegate and would outlast this test, so its value is kept
  // and put back after the tap.
  const bool before = delegate->onlyShowSyncedContent();
  frame_->showTray();
  // This profile has no cellular interface, so the tray's one switch is the synced-only one.
  auto toggle = uitest::findOfClass<Switch>(*frame_->trayView());
  ASSERT_TRUE(toggle);
  ASSERT_TRUE(uitest::tap(*toggle));
  EXPECT_EQ(delegate->onlyShowSyncedContent(), !before);
  delegate->setOnlyShowSyncedContent(before);

  auto blocking = frame_->blockingView();
  ASSERT_TRUE(blocking);
  ASSERT_TRUE(uitest::tap(*blocking));
  // The tray is dropped and the main view is back in place right after the tap; the blocking view
  // goes only after the wait below.
  EXPECT_FALSE(frame_->trayView());
  EXPECT_EQ(frame_->mainView()->frame(), R(0, 0, 320, 568));
  uitest::wait(0.4);
  EXPECT_FALSE(frame_->blockingView());
  EXPECT_FALSE(uitest::findByAccessibilityLabel(*frame_->view(), "tray")) << "the tray view left the tree";
}

TEST_F(ApplicationFrameTest, TheBlockingControlClosesThePanelAndTheTrayWaitsForIt) {
  makeTabletFrame("6.1");
  // Held here as well, so that its parent can still be checked after the frame has let go of it.
  auto panel = makeRef<ViewController>();
  frame_->presentSupplementaryViewController(panel);
  uitest::wait(0.4);
  EXPECT_TRUE(frame_->supplementaryViewVisible());
  frame_->showTray();
  EXPECT_FALSE(frame_->trayView()) << "no tray while a panel is present";
  ASSERT_TRUE(uitest::tap(*frame_->blockingView()));
  // Closing has two stages: the panel counts as not visible at once, but its controller, the
  // blocking view and the shadow are removed only after the wait.
  EXPECT_FALSE(frame_->supplementaryViewVisible());
  uitest::wait(0.4);
  EXPECT_FALSE(frame_->supplementaryViewController());
  EXPECT_FALSE(frame_->blockingView());
  EXPECT_FALSE(frame_->supplementaryShadowView()->superview());
  EXPECT_EQ(panel->parentViewController(), nullptr);
  EXPECT_EQ(frame_->mainView()->frame(), R(0, 0, 768, 1024));
}

TEST_F(ApplicationFrameTest, PanelWidthAndRotationPerDevice) {
  makePhoneFrame();
  EXPECT_EQ(frame_->supplementaryViewWidth(), 240);
  EXPECT_FALSE(frame_->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::portraitUpsideDown));
  EXPECT_TRUE(frame_->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::landscapeRight));
  // The second device needs a fresh fixture, since the frame is made for one profile.
  TearDown();
  SetUp();
  makeTabletFrame();
  EXPECT_EQ(frame_->supplementaryViewWidth(), 300);
  // The tablet accepts upside-down portrait, which the phone refuses above.
  EXPECT_TRUE(frame_->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::portraitUpsideDown));
}

}  // namespace
