// Sheets, popovers and the player: the navigation sheet per device (form
// sheet on a tablet, closed by a tap beside it but not inside it nor while
// it shows something of its own; full screen with "X" on a phone and for
// the photo viewer), toolbar popovers toggled by screen kind, the
// now-playing screen never twice and over an item detail sheet, the player
// picker and its answers, and the mini player of a remote player.
#include <gtest/gtest.h>

#include "ui/kit/JXPopoverContainers.h"
#include "app/JXPresentationViewController.h"
#include "ui/remote/JXPlayerSelectionViewController.h"
#include "ui/kit/JXScreenTable.h"
#include "platform/Clock.h"
#include "playback/JXCLocalPlayer.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Reports itself as not enabled, while everything else stays as the recording connection has it.
// Passed to addPlayer as its template argument, it gives a player that exists in the manager but
// is refused when it is chosen.
class DisabledConnection : public zelk::test::RecordingConnection {
 public:
  using RecordingConnection::RecordingConnection;
  bool enabled() const override { return false; }
};

class SheetsAndPopoversTest : public zelk::test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Players the manager keeps observe for as long as it holds them.
    endStrictModeEarly();
  }
  // The factories sit in a static table that outlives the test, so each kind noted in registered_
  // is set back to null here. A factory left behind would hand its blank screen to later tests, or
  // use captured locals that are gone.
  void TearDown() override {
    for (auto kind : registered_) JXScreenTable::setFactory(kind, nullptr);
    registered_.clear();
    FrameTest::TearDown();
  }
  // Notes the kind for TearDown, then installs a factory that builds a blank controller carrying
  // the kind's title. The lambda captures the kind by value because it runs long after this call
  // has returned.
  void registerScreen(JXScreenKind kind) {
    registered_.push_back(kind);
    JXScreenTable::setFactory(kind, [kind](const JXScreenRequest&) {
      auto screen = makeRef<ViewController>();
      screen->setTitle(JXScreenTable::titleOf(kind));
      return screen;
    });
  }
  // Null in two cases: nothing is presented, or what is presented is no navigation controller.
  // That is why callers assert the result before they use it.
  Ref<NavigationController> sheet() const { return std::dynamic_pointer_cast<NavigationController>(nav_->presentedSheet()); }
  // Must stay declared before scoped_, which is built from a reference to it. Members are
  // destroyed in reverse order, so scoped_ goes while the clock still exists.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  // Kinds whose factory a test has replaced. A test that calls setFactory itself has to add its
  // kind here too, or TearDown will not undo it.
  std::vector<JXScreenKind> registered_;
};

TEST_F(SheetsAndPopoversTest, OnATabletASheetIsAFormSheetClosedByATapBesideIt) {
  makeTabletFrame();
  nav_->settingsButtonTapped();
  uitest::wait(0.5);
  auto s = sheet();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->effectivePresentationStyle(), ModalPresentationStyle::formSheet);
  EXPECT_FALSE(s->topViewController()->navigationItem()->leftBarButtonItem()) << "no close button";
  auto presentation = std::dynamic_pointer_cast<JXPresentationViewController>(s);
  ASSERT_TRUE(presentation);
  EXPECT_EQ(presentation->rootNavigationController(), nav_);
  // The recognizer hangs on the window and not on the sheet's view, since it has to see taps that
  // land beside the sheet. It does not cancel touches, so the views under the finger still get
  // theirs.
  auto tap = presentation->tapGestureRecognizer();
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->view(), window_.get());
  EXPECT_FALSE(tap->cancelsTouchesInView());

  // Inside the sheet: it stays.
  Rect inside = s->view()->convertRectToView(s->view()->bounds(), nullptr);
  // The sheet's bounds were converted with a null target, which gives window coordinates, the same
  // space the tap is made in. The middle of that rectangle is surely inside the sheet.
  uitest::tap(*window_, Point{inside.midX(), inside.midY()});
  uitest::wait(0.5);
  EXPECT_EQ(nav_->presentedSheet(), s);
  // Beside it: it goes, and its recognizer with it.
  uitest::tap(*window_, Point{10, 10});
  uitest::wait(0.5);
  EXPECT_FALSE(nav_->presentedSheet());
  // The local references still hold the closed sheet, so it can be asked whether it let go of its
  // recognizer. The loop then checks the window's side of the same link: a recognizer left there
  // would go on answering taps for a sheet that is gone.
  EXPECT_FALSE(presentation->tapGestureRecognizer());
  for (auto& r : window_->gestureRecognizers()) EXPECT_FALSE(dynamic_cast<JXTapGestureRecognizer*>(r.get()));
}

// Two things can lie on top of the sheet, a presented screen and a popover. The tap goes to (10,
// 10) both times, the point that closes a bare sheet in the test before, so only what the sheet
// shows can make the difference.
TEST_F(SheetsAndPopoversTest, ATapBesideASheetThatShowsSomethingOfItsOwnDoesNothing) {
  makeTabletFrame();
  nav_->settingsButtonTapped();
  uitest::wait(0.5);
  auto s = sheet();
  ASSERT_TRUE(s);
  // The sheet presents a screen of its own.
  auto own = makeRef<ViewController>();
  own->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  ASSERT_TRUE(s->presentViewController(own, false));
  uitest::tap(*window_, Point{10, 10});
  uitest::wait(0.5);
  EXPECT_EQ(nav_->presentedSheet(), s);
  // Takes away the sheet's own screen and leaves the sheet itself up, so the second half starts
  // from a bare sheet again.
  s->dismissViewController(false);
  // The sheet's screen shows a popover.
  auto popover = JXPopoverController::withContentViewController(makeRef<ViewController>());
  popover->presentPopoverFromRect(Rect::make(10, 10, 20, 20), *s->topViewController()->view(), kPopoverArrowAny, false);
  uitest::tap(*window_, Point{10, 10});
  uitest::wait(0.5);
  EXPECT_EQ(nav_->presentedSheet(), s);
  // Visible popovers are kept in a list shared by the process, so this one is closed before the
  // test ends.
  popover->dismissPopoverAnimated(false);
}

// The factory has to be in place before JXScreenTable::make asks for the photo screen. Unlike the
// settings sheet on a tablet, which has no close button, this one covers the frame and leaves
// nothing beside it to tap, so it needs a button of its own.
TEST_F(SheetsAndPopoversTest, ThePhotoViewerIsFullScreenWithAClosingXOnATablet) {
  registerScreen(JXScreenKind::photo);
  makeTabletFrame();
  nav_->presentNavigationSheetForViewController(JXScreenTable::make(JXScreenKind::photo));
  uitest::wait(0.5);
  auto s = sheet();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->effectivePresentationStyle(), ModalPresentationStyle::fullScreen);
  auto close = s->topViewController()->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(close);
  // Runs the button's action directly; where the button is drawn plays no part here.
  close->performAction();
  uitest::wait(0.5);
  EXPECT_FALSE(nav_->presentedSheet());
}

// A controller that already is a navigation controller is not wrapped in a second one: the call
// returns the very object it was given. It also gets no closing button, although other sheets on a
// phone do.
TEST_F(SheetsAndPopoversTest, ANavigationControllerIsPresentedAsItIs) {
  makePhoneFrame();
  auto own = NavigationController::withRoot(makeRef<ViewController>());
  EXPECT_EQ(nav_->presentNavigationSheetForViewController(own), own);
  uitest::wait(0.5);
  EXPECT_EQ(nav_->presentedSheet(), own);
  EXPECT_FALSE(own->topViewController()->navigationItem()->leftBarButtonItem());
}

// Each ask passes a newly made controller, so the open popover can only be recognised by its
// screen kind, not by the identity of its content.
TEST_F(SheetsAndPopoversTest, ToolbarPopoversOnATabletCloseOnASecondAskOfTheSameKind) {
  makeTabletFrame();
  auto& item = *nav_->settingsButton();
  nav_->presentPopoverForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncStatus), item);
  auto first = nav_->presentedPopoverController();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isPopoverVisible());
  // The screen handed in is not the popover's content itself; it comes wrapped in a navigation
  // controller.
  EXPECT_TRUE(std::dynamic_pointer_cast<JXDismissableKeyboardNavigationController>(first->contentViewController()));
  EXPECT_EQ(first->backgroundColor(), UIColor::zelkVeryDarkColorWithAlpha(0.99f));
  // The same kind again: closed, nothing new.
  nav_->presentPopoverForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncStatus), item);
  EXPECT_FALSE(nav_->presentedPopoverController());
  EXPECT_FALSE(first->isPopoverVisible());
  EXPECT_TRUE(PopoverController::visiblePopovers().empty());
  // Another kind replaces the open one.
  nav_->presentPopoverForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncStatus), item);
  // Keeping this reference also keeps the replaced popover's memory in use. The new one therefore
  // cannot get the same address, and the comparison below means something.
  auto second = nav_->presentedPopoverController();
  nav_->presentPopoverForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::settings), item);
  ASSERT_TRUE(nav_->presentedPopoverController());
  EXPECT_NE(nav_->presentedPopoverController(), second);
  EXPECT_EQ(PopoverController::visiblePopovers().size(), 1u);
  // The user's tap outside forgets it.
  ASSERT_TRUE(uitest::tapOutside());
  EXPECT_FALSE(nav_->presentedPopoverController());
}

// The same call as on the tablet, but the result is a sheet with a closing button and no popover
// is recorded.
TEST_F(SheetsAndPopoversTest, OnAPhoneAPopoverIsANavigationSheet) {
  makePhoneFrame();
  nav_->presentPopoverForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncStatus), *nav_->settingsButton());
  uitest::wait(0.5);
  EXPECT_FALSE(nav_->presentedPopoverController());
  auto s = sheet();
  ASSERT_TRUE(s);
  EXPECT_EQ(JXScreenTable::kindOf(*s->topViewController()), JXScreenKind::syncStatus);
  EXPECT_TRUE(s->topViewController()->navigationItem()->leftBarButtonItem());
}

TEST_F(SheetsAndPopoversTest, NowPlayingIsShownOnceAndOverAnItemDetailSheet) {
  registerScreen(JXScreenKind::itemDetail);
  makePhoneFrame();
  nav_->showNowPlayingViewWithPlayer(nullptr);
  uitest::wait(0.5);
  auto shown = nav_->presentedSheet();
  ASSERT_TRUE(shown);
  nav_->showNowPlayingViewWithPlayer(nullptr);
  uitest::wait(0.5);
  EXPECT_EQ(nav_->presentedSheet(), shown) << "never twice";
  // The sheet has to be gone before the next part, or the item detail sheet would meet a
  // now-playing screen that is still up.
  nav_->dismissPresentedNavigationSheet();
  uitest::wait(0.5);

  // Over an item detail sheet: presented by that sheet.
  nav_->presentNavigationSheetForViewController(JXScreenTable::make(JXScreenKind::itemDetail));
  uitest::wait(0.5);
  auto detail = nav_->presentedSheet();
  ASSERT_TRUE(detail);
  nav_->showNowPlayingViewWithPlayer(nullptr);
  uitest::wait(0.5);
  // The frame's own sheet is still the item detail; the now-playing screen hangs one level deeper,
  // as that sheet's presented controller. The clean-up below follows the same nesting, inner
  // screen first.
  EXPECT_EQ(nav_->presentedSheet(), detail);
  ASSERT_TRUE(detail->presentedViewController());
  detail->dismissViewController(false);
  nav_->dismissPresentedNavigationSheet();
  uitest::wait(0.5);

  // Over another sheet: that one goes first.
  nav_->settingsButtonTapped();
  uitest::wait(0.5);
  auto settings = nav_->presentedSheet();
  ASSERT_TRUE(settings);
  nav_->showNowPlayingViewWithPlayer(nullptr);
  // Longer than the other waits, because the settings sheet has to leave before the now-playing
  // screen can come in.
  uitest::wait(1.0);
  auto now = nav_->presentedSheet();
  ASSERT_TRUE(now);
  EXPECT_NE(now, settings);
  auto nowNav = std::dynamic_pointer_cast<NavigationController>(now);
  ASSERT_TRUE(nowNav);
  EXPECT_EQ(JXScreenTable::kindOf(*nowNav->topViewController()), JXScreenKind::nowPlaying);
}

TEST_F(SheetsAndPopoversTest, TheNowPlayingScreenGetsThePlayerAndThePausedFlag) {
  Ref<JXCPlayer> asked;
  bool paused = false;
  // Registered by hand and not through registerScreen, because this factory has to look into the
  // request. It writes to the test's locals by reference, so it must not run after the test body
  // has ended; the entry here lets TearDown remove it.
  registered_.push_back(JXScreenKind::nowPlaying);
  JXScreenTable::setFactory(JXScreenKind::nowPlaying, [&](const JXScreenRequest& r) {
    asked = r.player;
    paused = r.startPaused;
    return makeRef<ViewController>();
  });
  makePhoneFrame();
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  nav_->showNowPlayingViewWithPlayer(nullptr, true);
  // No wait is needed: the factory has already run when showNowPlayingViewWithPlayer returns.
  EXPECT_EQ(asked, manager->activePlayer()) << "null: the active player";
  EXPECT_TRUE(paused);
}

TEST_F(SheetsAndPopoversTest, ThePlayerButtonOpensThePickerWhileTheLocalPlayerIsActive) {
  makeTabletFrame();
  // The new player is only added, not made active, so the local player stays the active one and
  // the button leads to the picker. With an active remote player the same call opens the mini
  // player.
  addPlayer("Den");
  setOnline(true);
  nav_->resetToolbarItems();
  nav_->showPlayerSelectionView(*nav_->playerButton());
  auto popover = nav_->presentedPopoverController();
  ASSERT_TRUE(popover);
  auto content = std::dynamic_pointer_cast<NavigationController>(popover->contentViewController());
  ASSERT_TRUE(content);
  auto picker = std::dynamic_pointer_cast<JXPlayerSelectionViewController>(content->topViewController());
  ASSERT_TRUE(picker);
  // The frame takes the picker's answers itself. The cast turns its pointer into the delegate
  // interface, so both sides of the comparison have the same type.
  EXPECT_EQ(picker->delegate(), static_cast<JXPlayerSelectionViewControllerDelegate*>(nav_.get()));
}

TEST_F(SheetsAndPopoversTest, ChoosingADisabledPlayerShowsTheAlertAndKeepsTheActivePlayer) {
  makePhoneFrame();
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  auto disabled = addPlayer<DisabledConnection>("Old Box");
  auto enabled = addPlayer("Den");
  // This picker is never put on screen. It only serves as the sender argument, and the delegate
  // method is called directly with the chosen player.
  auto picker = JXPlayerSelectionViewController::withPlayerManager(manager);
  auto local = manager->activePlayer();
  nav_->playerSelectionViewControllerDidSelectPlayer(*picker, disabled);
  EXPECT_EQ(alertTitle(), "Player not enabled");
  EXPECT_EQ(alertMessage(),
            "This player doesn't appear to be set up for Zelk. Please make sure you have the app installed.");
  EXPECT_EQ(manager->activePlayer(), local);
  // The alert is answered before the second choice, so that nothing from the refused player is
  // still open when the enabled one is chosen.
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  nav_->playerSelectionViewControllerDidSelectPlayer(*picker, enabled);
  EXPECT_EQ(manager->activePlayer(), enabled);
  EXPECT_FALSE(nav_->presentedSheet()) << "nothing plays there: no now-playing screen";
}

TEST_F(SheetsAndPopoversTest, ARemotePlayerGetsTheMiniPlayerAsACentredSheetOnAPhone) {
  makePhoneFrame();
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  auto remote = addPlayer("Den");
  // Making the remote player active is what turns the player button from the picker to the mini
  // player.
  manager->setActivePlayer(remote);
  nav_->showPlayerSelectionView(*nav_->playerButton());
  auto sheet = nav_->miniPlayerSheet();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->isPresented());
  EXPECT_EQ(sheet->presentedFormSheetSize, (Size{284, 256}));
  EXPECT_EQ(sheet->transitionStyle, 1);
  EXPECT_TRUE(sheet->shouldDismissOnBackgroundViewTap);
  EXPECT_TRUE(sheet->shouldCenterVertically);
  // Centred on a 320 x 568 screen: (320 - 284) / 2 = 18 from the left and (568 - 256) / 2 = 156
  // from the top. The tap at (5, 5) further down therefore misses the panel.
  EXPECT_EQ(sheet->panel()->frame(), Rect::make(18, 156, 284, 256));
  auto nav = std::dynamic_pointer_cast<NavigationController>(sheet->formSheetController());
  ASSERT_TRUE(nav);
  EXPECT_EQ(JXScreenTable::kindOf(*nav->topViewController()), JXScreenKind::miniPlayer);
  // A tap on the dimmed background closes it.
  uitest::tap(*sheet->window(), Point{5, 5});
  EXPECT_FALSE(sheet->isPresented());
}

// The tablet uses the same popover slot as the toolbar's other popovers, so the phone's centred
// sheet is not created.
TEST_F(SheetsAndPopoversTest, ARemotePlayerGetsTheMiniPlayerInAPopoverOnATablet) {
  makeTabletFrame();
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  manager->setActivePlayer(addPlayer("Den"));
  nav_->showPlayerSelectionView(*nav_->playerButton());
  ASSERT_TRUE(nav_->presentedPopoverController());
  EXPECT_FALSE(nav_->miniPlayerSheet());
}

}  // namespace
