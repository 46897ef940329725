// The toolkit's external screen and the "alpha" observation of views: the
// connect and disconnect notices, the screen count, a window attached to a
// screen kept away from the device's windows and drawn by the screen's
// picture, and alpha changes reported only when the value changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/view/ExternalScreen.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;

namespace {

// Follows an external screen from connection to disconnection with one window on it, and
// separately the reports of a view's alpha. Connected screens are state shared between tests: they
// count in Screen::count() and are listed by connectedScreens(). The fixture therefore disconnects
// whatever a test left behind, also after a failed assertion, before the base class tears down.
class ExternalScreenTest : public zelk::test::UITest {
 protected:
  void TearDown() override {
    for (auto& screen : ExternalScreen::connectedScreens()) screen->disconnect();
    UITest::TearDown();
  }
};

// The steps build on each other, so their order matters: the window is attached before it is
// shown, and is visible again when the screen goes.
TEST_F(ExternalScreenTest, ConnectAttachDrawAndDisconnect) {
  std::vector<std::string> heard;
  Ref<platform::Object> sender;
  auto& center = platform::NotificationCenter::defaultCenter();
  // The notices are expected to have arrived by the time connect and disconnect return, as the
  // list is checked straight after each call. The sender is kept to compare it with the screen.
  auto on = center.addObserver(kScreenDidConnectNotification, [&](const platform::Notification& n) {
    heard.push_back("connect");
    sender = n.object;
  });
  auto off = center.addObserver(kScreenDidDisconnectNotification,
                                [&](const platform::Notification&) { heard.push_back("disconnect"); });
  // The device's own screen is always counted, so the number goes 1, 2 and back to 1.
  EXPECT_EQ(Screen::count(), 1);
  auto tv = ExternalScreen::connect({640, 360}, 1);
  EXPECT_EQ(heard, std::vector<std::string>{"connect"});
  EXPECT_EQ(sender, std::static_pointer_cast<platform::Object>(tv));
  EXPECT_EQ(Screen::count(), 2);
  EXPECT_EQ(ExternalScreen::connectedScreens(), std::vector<Ref<ExternalScreen>>{tv});

  auto window = Window::make(tv->bounds());
  tv->attach(window);
  window->setBackgroundColor(Color{1, 0, 0, 1});
  window->makeKeyAndVisible();
  EXPECT_EQ(ExternalScreen::screenOf(*window), tv);
  EXPECT_EQ(tv->windows(), std::vector<Ref<Window>>{window});
  auto shown = Window::visibleWindows();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), window), shown.end()) << "not one of the device's windows";
  EXPECT_FALSE(window->isKeyWindow()) << "touches and the keyboard stay on the device";
  auto picture = tv->picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{640, 360}));
  // The middle of a 640 x 360 picture at scale 1, covered by the red window.
  EXPECT_EQ(picture->pixelAt(320, 180), 0xFF0000FFu);
  window->setHidden(true);
  EXPECT_TRUE(tv->windows().empty());
  EXPECT_EQ(tv->picture()->pixelAt(320, 180), 0x000000FFu) << "black where no window is";

  // Shown again first, so that finding it hidden afterwards proves that disconnect() hid it.
  window->setHidden(false);
  tv->disconnect();
  EXPECT_EQ(heard, (std::vector<std::string>{"connect", "disconnect"}));
  EXPECT_FALSE(tv->isConnected());
  EXPECT_TRUE(window->isHidden()) << "its windows go with it";
  EXPECT_TRUE(tv->windows().empty());
  EXPECT_EQ(Screen::count(), 1);
  // Shown again, a window of a screen that is gone shows nowhere.
  window->setHidden(false);
  shown = Window::visibleWindows();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), window), shown.end());
  window->setHidden(true);
}

// Three calls give two reports, as the second 0.5 changes nothing.
TEST_F(ExternalScreenTest, AlphaIsReportedOnlyWhenItChanges) {
  auto view = View::make<View>(Rect::make(0, 0, 10, 10));
  std::vector<float> seen;
  // The callback is not handed the value and reads it from the view, so the new alpha must be
  // stored before observers are told.
  auto token = view->observeValue("alpha", [&](std::string_view) { seen.push_back(view->alpha()); });
  view->setAlpha(0.5f);
  view->setAlpha(0.5f);
  view->setAlpha(0.0f);
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.0f}));
  // Letting go of the token ends the observation: the change to 1.0 below is a real one, yet the
  // list stays at two.
  token.reset();
  view->setAlpha(1.0f);
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
