// Pictures of the application frame for people to look at: the frame on a
// phone and a tablet, offline with its prompt, the sync button in each of
// its states, a form sheet and a popover over the frame. The checks here
// are the view-tree texts that the pictures rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "ui/kit/JXScreenTable.h"
#include "ui/kit/JXToolbar.h"
#include "platform/Clock.h"
#include "platform/ui/render/Renderer.h"
#include "playback/JXCLocalPlayer.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Draws the application frame in several situations and writes each result as a picture. A test
// builds a frame or a bare toolbar, brings it to the wanted state, lets it settle, then renders
// and saves it. The expectations in between confirm that the state to be pictured was really
// reached. Tests that need a second frame run the fixture's teardown and setup by hand between the
// two.
class FramePicturesTest : public zelk::test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The base SetUp ends by restarting strict mode, so it has to be ended again after that call.
    // addPlayer() needs this done before the frame is made.
    endStrictModeEarly();
  }
  void settle() {
    uitest::wait(1.0);
    uitest::turn();
  }
  platform::ManualClock clock_;
  // Declared after clock_ because it is built from it; members are destroyed in reverse order, so
  // the scope ends while the clock still exists.
  platform::ScopedClock scoped_{clock_};
};

TEST_F(FramePicturesTest, TheFrameOnAPhoneAndATablet) {
  for (bool tablet : {false, true}) {
    makeFrame(tablet ? tabletProfile() : phoneProfile(), true);
    addPlayer("Living Room");
    setOnline(true);
    // Rebuilt after the player was added, so that the count below includes its button.
    nav_->resetToolbarItems();
    settle();
    // An expectation, not an assertion: with a wrong count the picture is still written for
    // someone to look at.
    EXPECT_EQ(nav_->toolbarItems().size(), 10u) << "with the player button";
    writePicture(*Renderer::renderWindow(*window_), tablet ? "frame-tablet" : "frame-phone", "Application frame",
                 tablet ? "tablet, online, another player" : "phone, online, another player");
    TearDown();
    // Gives the next pass a clean fixture, and after the last pass leaves one for the framework's
    // own TearDown.
    SetUp();
  }
}

TEST_F(FramePicturesTest, OfflineWithItsPrompt) {
  makeFrame(phoneProfile(), true);
  auto screen = makeRef<ViewController>();
  screen->setTitle("Movies");
  screen->view()->setBackgroundColor(UIColor::zelkVeryDarkColor());
  nav_->pushViewController(screen, false);
  // The screen is pushed while online, so the prompt has to reach a screen already showing.
  setOnline(false);
  settle();
  EXPECT_EQ(screen->navigationItem()->prompt(), "Offline");
  writePicture(*Renderer::renderWindow(*window_), "frame-offline", "Application frame", "offline: the prompt");
}

TEST_F(FramePicturesTest, TheSyncButtonInEachState) {
  const char* names[] = {"idle", "syncing", "waiting for the server", "needs attention"};
  for (int state = 0; state < 4; ++state) {
    auto window = Window::make(Rect::make(0, 0, 160, 84));
    useAppLook(window.get());
    auto bar = View::make<JXToolbar>(Rect::make(0, 40, 160, 44));
    bar->setBarStyle(BarStyle::black);
    bar->setTintColor(Color::whiteColor());
    auto button = JXSyncButton::button();
    bar->setItems({BarButtonItem::fixedSpace(60), button});
    window->addSubview(bar);
    window->makeKeyAndVisible();
    button->setState(state);
    uitest::turn();
    // A picture stands still: each pulse is shown half-way.
    for (auto* view : {static_cast<View*>(button->control().progressDot().get()),
                       static_cast<View*>(button->control().alertMark().get())}) {
      for (const auto& key : view->layer().animationKeys()) {
        auto a = view->layer().animationForKey(key);
        // Runs for every key, before the key path is looked at, so each animation on these two
        // views must hold doubles.
        double half = (std::get<double>(a->fromValue) + std::get<double>(a->toValue)) / 2;
        // Never fainter than half: a pulse from 0.2 to 0.6 has its middle at 0.4 and is drawn at
        // 0.5.
        if (a->keyPath() == "opacity") view->layer().setOpacity(float(std::max(half, 0.5)));
        // The midpoint is doubled: a scale running from 0 to 1 gives 0.5 and is drawn at full
        // size.
        if (a->keyPath() == "transform.scale") view->setTransform(AffineTransform::scaling(half * 2, half * 2));
      }
    }
    if (state == 1) button->control().rotatingImage()->setTransform(AffineTransform::rotation(0.6));
    uitest::turn();
    EXPECT_EQ(button->state(), state);
    writePicture(*Renderer::renderWindow(*window), "sync-button-" + std::to_string(state), "Sync button",
                 std::to_string(state) + ": " + names[state]);
    window->setHidden(true);
  }
}

TEST_F(FramePicturesTest, AFormSheetAndAPopoverOverTheFrame) {
  makeFrame(tabletProfile(), true);
  nav_->settingsButtonTapped();
  settle();
  // Stops here if no sheet came up, rather than saving a picture without it.
  ASSERT_TRUE(nav_->presentedSheet());
  writePicture(*Renderer::renderScreen(), "frame-form-sheet", "Application frame", "tablet: a form sheet");
  nav_->dismissPresentedNavigationSheet();
  settle();
  nav_->presentPopoverForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncStatus),
                                        *nav_->syncButton());
  settle();
  ASSERT_TRUE(nav_->presentedPopoverController());
  writePicture(*Renderer::renderScreen(), "frame-popover", "Application frame", "tablet: a popover from the toolbar");
}

TEST_F(FramePicturesTest, TheSyncHintAndTheTray) {
  makeFrame(phoneProfile("6.1"), true);
  frame_->showTray();
  settle();
  writePicture(*Renderer::renderWindow(*window_), "frame-tray", "Application frame", "before system 7: the tray");
  TearDown();
  SetUp();
  makeFrame(phoneProfile(), true);
  nav_->showSyncTip();
  // Shorter than settle(): the hint is pictured after half a second, not a whole one.
  uitest::wait(0.5);
  uitest::turn();
  writePicture(*Renderer::renderWindow(*window_), "frame-sync-tip", "Application frame", "the sync hint");
}

}  // namespace
