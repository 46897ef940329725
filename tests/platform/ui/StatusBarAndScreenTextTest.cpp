// The status bar's time and network name, the minute timer that keeps the
// time current, and the screen text the program writes on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/RunLoop.h"
#include "platform/ui/app/StatusBarClock.h"
#include "platform/ui/controller/Rotation.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/ScreenDrawing.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/host/ScreenDump.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

class StatusBarAndScreenTextTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // The value is copied, because the pointer from getenv may not outlive the setenv below. An
    // empty optional means that TZ was not set at all, so TearDown removes it instead of setting
    // it to an empty text.
    if (const char* tz = std::getenv("TZ")) oldTZ_ = tz;
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again; the same is needed after TearDown puts the old value
    // back.
    tzset();
  }
  void TearDown() override {
    // Ends the timer here as well, so one started by a test does not run on into the next.
    StatusBarClock::stopMinuteTimer();
    if (oldTZ_) {
      setenv("TZ", oldTZ_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    UITest::TearDown();
  }
  std::optional<std::string> oldTZ_;
};

TEST_F(StatusBarAndScreenTextTest, TheTimeIsTheClocksLocalTimeUnlessAFixedTextIsSet) {
  // 2026-12-17 was a Thursday; the times are UTC here.
  struct Case {
    double seconds;
    // The cases sit on the edges of the 12 hour form: hour 0 and hour 12 both read as 12, 21
    // becomes 9 PM, seconds are cut off and not rounded (21:19:59 stays 9:19), and the hour has no
    // leading zero.
    const char* text;
  } cases[] = {
      {1797500460, "9:41 AM"},   // 09:41:00
      {1797542399, "9:19 PM"},   // 21:19:59
      {1797465600, "12:00 AM"},  // midnight
      {1797508800, "12:00 PM"},  // noon
      {1797501540, "9:59 AM"},
      {1797501600, "10:00 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusBarClock::timeText(platform::Date(c.seconds)), c.text) << c.seconds;

  platform::ManualClock clock(platform::Date(1797500460));
  platform::ScopedClock scoped(clock);
  // A fixed text wins over the clock, so it has to be cleared before the manual clock can show
  // through. The old value is kept and put back at the end.
  const auto fixed = StatusBarClock::fixedTime();  // the fixture's
  StatusBarClock::setFixedTime(std::nullopt);
  EXPECT_EQ(StatusBarClock::timeText(), "9:41 AM");
  clock.advance(platform::Seconds(60));
  EXPECT_EQ(StatusBarClock::timeText(), "9:42 AM");
  StatusBarClock::setFixedTime("10:10 AM");
  EXPECT_EQ(StatusBarClock::timeText(), "10:10 AM");
  StatusBarClock::setFixedTime(fixed);
}

TEST_F(StatusBarAndScreenTextTest, TheNetworkNameIsTheDevicesModel) {
  EXPECT_EQ(StatusBarClock::carrierText(), "iPhone");
  // The name is asked for again after the profile changes, so it must follow the current device
  // and not the one seen first.
  platform::DeviceProfile::setCurrent(tabletProfile());
  EXPECT_EQ(StatusBarClock::carrierText(), "iPad");
}

TEST_F(StatusBarAndScreenTextTest, TheMinuteTimerWakesOnceAtTheStartOfEachMinute) {
  struct Case {
    double at, left;
  } cases[] = {{1797500460, 60}, {1797500460.25, 59.75}, {1797500519.5, 0.5}, {1797500519.999, 0.001}};
  for (const auto& c : cases)
    EXPECT_NEAR(StatusBarClock::secondsToNextMinute(platform::Date(c.at)), c.left, 1e-3) << c.at;

  // The clock moves only through advance. Starting 20 seconds into the minute makes the first wait
  // 40 seconds, which shows that the timer aims at the start of the minute and not at 60 seconds
  // from its start.
  platform::ManualClock clock(platform::Date(1797500460 + 20));  // 9:41:20
  platform::ScopedClock scoped(clock);
  StatusBarClock::startMinuteTimer();
  StatusBarClock::startMinuteTimer();  // one timer, however often started
  const unsigned long before = StatusBarClock::changeCount();
  // Reaches 9:41:59.9, just short of the minute, so nothing may have changed yet.
  clock.advance(platform::Seconds(39.9));
  EXPECT_EQ(StatusBarClock::changeCount(), before);
  clock.advance(platform::Seconds(0.2));  // past 9:42:00
  EXPECT_EQ(StatusBarClock::changeCount(), before + 1);
  // Reaches 9:42:59.1, still within the minute already counted.
  clock.advance(platform::Seconds(59));
  EXPECT_EQ(StatusBarClock::changeCount(), before + 1);
  clock.advance(platform::Seconds(1));  // 9:43
  EXPECT_EQ(StatusBarClock::changeCount(), before + 2);
  // An hour costs sixty wakes, not one more.
  clock.advance(platform::Seconds(3600));
  EXPECT_EQ(StatusBarClock::changeCount(), before + 62);
  StatusBarClock::stopMinuteTimer();
  // Two more minutes pass after the stop and must leave the count alone.
  clock.advance(platform::Seconds(120));
  EXPECT_EQ(StatusBarClock::changeCount(), before + 62);
}

TEST_F(StatusBarAndScreenTextTest, TheScreenTextNamesEachShownViewWithItsFrameOnScreen) {
  auto window = Window::make(Rect::make(0, 0, 320, 568));
  window->makeKeyAndVisible();
  // The panel covers x 10 to 210 and y 100 to 150 of the screen and clips its subviews, so it
  // decides how much of each label counts as visible.
  auto panel = View::make(Rect::make(10, 100, 200, 50));
  panel->setClipsToBounds(true);
  window->addSubview(panel);
  auto title = View::make<Label>(Rect::make(5, 10, 100, 20));
  title->setText("Harbour Lights");
  panel->addSubview(title);
  auto cut = View::make<Label>(Rect::make(150, 10, 100, 20));  // half outside the panel
  cut->setText("Half");
  panel->addSubview(cut);
  auto gone = View::make<Label>(Rect::make(0, 80, 100, 20));  // below the panel's edge
  gone->setText("Below");
  panel->addSubview(gone);
  auto hidden = View::make<Label>(Rect::make(0, 0, 100, 20));
  hidden->setText("Hidden");
  hidden->setHidden(true);
  panel->addSubview(hidden);
  uitest::turn();

  const std::string text = screenDumpText();
  // rfind with position 0 can match only at the very start, so this checks that the text begins
  // with the line about the screen.
  EXPECT_EQ(text.rfind("screen 320x568 scale=2 device=phone system=8.0 orientation=1\n", 0), 0u) << text;
  EXPECT_NE(text.find("window Window frame=0,0,320,568 level=0 key\n"), std::string::npos) << text;
  // The panel's origin is added to the label's: 10 + 5 gives 15 and 100 + 10 gives 110. The line
  // break and four spaces in front pin the indent of a view two levels below the window.
  EXPECT_NE(text.find("\n    Label frame=15,110,100,20 visible=15,110,100,20 noninteractive text=\"Harbour Lights\""),
            std::string::npos)
      << text;
  // The label runs from x 160 to 260 and the panel ends at 210, so the full frame keeps its width
  // of 100 while the visible part is 50 wide.
  EXPECT_NE(text.find("Label frame=160,110,100,20 visible=160,110,50,20 noninteractive text=\"Half\""), std::string::npos) << text;
  // At y 180 the label lies wholly below the panel's edge at 150. It is still listed, marked
  // offscreen, whereas a hidden view is left out altogether.
  EXPECT_NE(text.find("Label frame=10,180,100,20 offscreen noninteractive text=\"Below\""), std::string::npos) << text;
  EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;

  platform::DeviceProfile::setCurrent(tabletProfile("7.0"));
  EXPECT_EQ(screenDumpText().rfind("screen 768x1024 scale=2 device=tablet system=7.0", 0), 0u);
}

// Turned, the status bar runs along the interface's top: from system 8 on
// across the turned screen (the picture is landscape), before it along the
// long edge of the upright screen in which the interface turned. Either way
// it lies above the turned screen's bars, never across them.
TEST_F(StatusBarAndScreenTextTest, TheStatusBarRunsAlongTheTurnedTop) {
  struct Case {
    const char* version;
    InterfaceOrientation orientation;
    Rect screen;
    Rect bar;
  };
  // On 7.0 the screen stays 320x568 and the bar becomes a strip 20 wide down one long edge: at x 0
  // for landscapeLeft, at 320 - 20 = 300 for landscapeRight.
  const Case cases[] = {
      {"8.0", InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568), Rect::make(0, 0, 320, 20)},
      {"8.0", InterfaceOrientation::landscapeLeft, Rect::make(0, 0, 568, 320), Rect::make(0, 0, 568, 20)},
      {"8.0", InterfaceOrientation::landscapeRight, Rect::make(0, 0, 568, 320), Rect::make(0, 0, 568, 20)},
      {"7.0", InterfaceOrientation::landscapeLeft, Rect::make(0, 0, 320, 568), Rect::make(0, 0, 20, 568)},
      {"7.0", InterfaceOrientation::landscapeRight, Rect::make(0, 0, 320, 568), Rect::make(300, 0, 20, 568)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(int(c.orientation)));
    // The profile is set before the application is reset and the window made, so both start out
    // under the system version of this case.
    platform::DeviceProfile::setCurrent(phoneProfile(c.version));
    Application::shared().reset();
    auto window = Window::make();
    auto root = makeRef<ViewController>();
    ViewController::setRootViewController(*window, root);
    window->makeKeyAndVisible();
    ASSERT_TRUE(uitest::rotate(c.orientation));
    EXPECT_EQ(toString(interfaceScreenBounds()), toString(c.screen));
    const Rect area = screenDrawing::statusBarArea();
    EXPECT_NEAR(area.minX(), c.bar.minX(), 1e-9);
    EXPECT_NEAR(area.minY(), c.bar.minY(), 1e-9);
    EXPECT_NEAR(area.width(), c.bar.width(), 1e-9);
    EXPECT_NEAR(area.height(), c.bar.height(), 1e-9);
    auto picture = Renderer::renderScreen();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, c.screen.width());
    // Only the 8.0 cases check this, where the screen's bounds turn with the interface and a
    // window made without a frame has to take the turned size.
    if (std::string(c.version) == "8.0") {
      EXPECT_EQ(toString(Window::make()->frame()), toString(c.screen)) << "a new window";
    }
    // Turns back to portrait and takes the window off the screen, so the next case does not start
    // from this one's orientation or contents.
    ASSERT_TRUE(uitest::rotate(InterfaceOrientation::portrait));
    ViewController::setRootViewController(*window, nullptr);
    window->setHidden(true);
  }
}

}  // namespace
