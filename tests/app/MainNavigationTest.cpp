// The main navigation controller: the toolbar per state (online or
// offline, other players or not, phone or tablet), the player button's
// tint, the friend-request badge and where it sits, the "Offline" prompts,
// the toolbar items every screen carries, the left-edge swipe, the home,
// settings, servers and friends buttons with their alerts, and a toolbar
// rebuild asked for off the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "ui/kit/JXScreenTable.h"
#include "ui/kit/JXToolbar.h"
#include "platform/Clock.h"
#include "platform/ui/controls/NumberBadge.h"
#include "playback/JXCLocalPlayer.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/servers/FakeAccountService.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Builds a whole app frame per test and drives the navigation controller in nav_ the way a user or
// the system would: taps, drags, rotations, connectivity changes and player changes. The results
// are read back from the toolbar items, the badge, the prompts, the alerts and the presented
// sheet. A frame has to be made before nav_ is used, and tests that add a player end the strict
// mode first. Loops over several devices tear the fixture down and set it up again between cases,
// so each case starts with a frame of its own.
class MainNavigationTest : public zelk::test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The first player of the process sets up shared observers of its own.
    static bool primed = false;
    // The flag is static because a new fixture object is made for each test, while the shared
    // observers outlive them all. Only the first SetUp of the process pays for the priming.
    if (!primed) {
      primed = true;
      endStrictModeEarly();
      auto first = makeRef<zelk::test::RecordingConnection>("Primer");
      auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
      manager->addOrMergeConnection(first);
      // The run loop is drained after the add and again after the removal, so that work queued by
      // either runs before the strict mode is back on.
      platform::RunLoop::main().runPending();
      manager->removeConnection(first);
      platform::RunLoop::main().runPending();
      restartStrictMode();
    }
  }
  Ref<JXCPlayer> addOtherPlayer() { return addPlayer("Living Room"); }
  // The toolbar as names.
  std::vector<std::string> toolbar() const {
    // Buttons are recognised by identity and spacers by their system item, with a fixed space's
    // width cut to an int, so a gap of 8 reads "fixed 8". An item that matches nothing becomes "?"
    // and spoils the comparison instead of dropping out of the list.
    std::vector<std::string> names;
    for (const auto& item : nav_->toolbarItems()) {
      if (item == nav_->homeButton()) names.push_back("home");
      else if (item == nav_->syncButton()) names.push_back("sync");
      else if (item == nav_->playerButton()) names.push_back("player");
      else if (item == nav_->serverButton()) names.push_back("servers");
      else if (item == nav_->friendsButton()) names.push_back("friends");
      else if (item == nav_->settingsButton()) names.push_back("settings");
      else if (item->systemItem() == BarButtonSystemItem::flexibleSpace) names.push_back("flex");
      else if (item->systemItem() == BarButtonSystemItem::fixedSpace)
        names.push_back("fixed " + std::to_string(int(item->width())));
      else names.push_back("?");
    }
    return names;
  }
  // Taps the item's view in the toolbar instead of calling its action, so the item has to be on
  // the bar. An item without a view gives false, which the callers' ASSERT_TRUE turns into a
  // failure.
  bool tapItem(const Ref<BarButtonItem>& item) {
    auto view = nav_->toolbar()->viewForItem(item.get());
    return view && uitest::tap(*view);
  }
};

TEST_F(MainNavigationTest, ToolbarPerConnectivityPlayersAndDevice) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    bool tablet, online, otherPlayer;
    Names items;
  };
  // The player button needs both the network and another player: with both there are ten items,
  // with either missing eight. The tablet row differs from the matching phone row only in its
  // gaps, 12 instead of 8.
  const Case cases[] = {
      {"phone offline", false, false, false,
       {"home", "sync", "flex", "servers", "fixed 8", "friends", "fixed 8", "settings"}},
      {"phone online alone", false, true, false,
       {"home", "sync", "flex", "servers", "fixed 8", "friends", "fixed 8", "settings"}},
      {"phone online with a player", false, true, true,
       {"home", "sync", "flex", "player", "fixed 8", "servers", "fixed 8", "friends", "fixed 8", "settings"}},
      {"phone offline with a player", false, false, true,
       {"home", "sync", "flex", "servers", "fixed 8", "friends", "fixed 8", "settings"}},
      {"tablet online with a player", true, true, true,
       {"home", "sync", "flex", "player", "fixed 12", "servers", "fixed 12", "friends", "fixed 12", "settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    endStrictModeEarly();  // players (see addPlayer)
    if (c.tablet) makeTabletFrame(); else makePhoneFrame();
    if (c.otherPlayer) addOtherPlayer();
    setOnline(c.online);
    EXPECT_EQ(toolbar(), c.items);
    // The same list has to be in three places: on the controller, on its top screen and in the
    // toolbar view. A rebuild that misses one of them fails here.
    EXPECT_EQ(nav_->topViewController()->toolbarItems(), nav_->toolbarItems());
    EXPECT_EQ(nav_->toolbar()->items(), nav_->toolbarItems());
    // Ends this case's frame by hand. The SetUp after it also matters on the last pass, since the
    // test framework calls TearDown once more when the body is done.
    TearDown();
    SetUp();
  }
}

TEST_F(MainNavigationTest, TheButtonsCarryTheirTags) {
  makePhoneFrame();
  EXPECT_EQ(nav_->homeButton()->tag(), 0);
  EXPECT_EQ(nav_->syncButton()->tag(), 1);
  EXPECT_EQ(nav_->settingsButton()->tag(), -1);
  EXPECT_EQ(nav_->friendsButton()->tag(), -2);
  EXPECT_EQ(nav_->playerButton()->tag(), -3);
  EXPECT_EQ(nav_->serverButton()->tag(), -4);
  // The cast selects the delegate base inside the controller, whose address can differ from that
  // of the controller itself.
  EXPECT_EQ(nav_->syncButton()->delegate(), static_cast<JXSyncButtonDelegate*>(nav_.get()));
  EXPECT_FALSE(nav_->isToolbarHidden());
}

TEST_F(MainNavigationTest, ThePlayerButtonIsOrangeWhileARemotePlayerIsActive) {
  endStrictModeEarly();  // players (see addPlayer)
  makePhoneFrame();
  auto remote = addOtherPlayer();
  ASSERT_TRUE(remote);
  // Another player being there is not enough for the tint: the button stays white until that
  // player is made the active one.
  EXPECT_EQ(nav_->playerButton()->tintColor(), Color::whiteColor());
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  manager->setActivePlayer(remote);
  // The tint does not have to change inside setActivePlayer. Several turns of the run loop leave
  // room for queued work that queues more work in its turn.
  for (int i = 0; i < 3; ++i) platform::RunLoop::main().runPending();
  EXPECT_EQ(nav_->playerButton()->tintColor(), UIColor::lightOrangeColor());
  // Making the local player active again has to take the orange away, although the remote player
  // is still known to the manager.
  manager->setActivePlayer(manager->localPlayer());
  for (int i = 0; i < 3; ++i) platform::RunLoop::main().runPending();
  EXPECT_EQ(nav_->playerButton()->tintColor(), Color::whiteColor());
}

TEST_F(MainNavigationTest, EveryScreenOnTheStackCarriesTheToolbar) {
  endStrictModeEarly();  // players (see addPlayer)
  makePhoneFrame();
  auto a = makeRef<ViewController>(), b = makeRef<ViewController>();
  nav_->pushViewController(a, false);
  EXPECT_EQ(a->toolbarItems(), nav_->toolbarItems());
  // The second way onto the stack: the list is replaced as a whole, so b gets its items without
  // ever being pushed.
  nav_->setViewControllers({nav_->viewControllers().front(), a, b}, false);
  for (auto& c : nav_->viewControllers()) EXPECT_EQ(c->toolbarItems(), nav_->toolbarItems());
  // A rebuild while b is on top; the pop hands the new list to a.
  addOtherPlayer();
  setOnline(true);
  nav_->resetToolbarItems();
  EXPECT_EQ(b->toolbarItems(), nav_->toolbarItems());
  nav_->popViewControllerAnimated(false);
  EXPECT_EQ(a->toolbarItems(), nav_->toolbarItems());
}

TEST_F(MainNavigationTest, OfflinePromptsOnEveryScreenAndOnThosePushedLater) {
  makePhoneFrame();
  auto a = makeRef<ViewController>();
  nav_->pushViewController(a, false);
  EXPECT_EQ(a->navigationItem()->prompt(), "");
  // The title is an optional and has no value while online, whereas a screen's prompt is then an
  // empty string.
  EXPECT_FALSE(nav_->currentTitle());
  setOnline(false);
  EXPECT_EQ(nav_->currentTitle(), std::optional<std::string>("Offline"));
  for (auto& c : nav_->viewControllers()) EXPECT_EQ(c->navigationItem()->prompt(), "Offline");
  auto b = makeRef<ViewController>();
  // This screen arrives while already offline, so no change of connectivity follows that could set
  // its prompt. The push itself has to do it.
  nav_->pushViewController(b, false);
  EXPECT_EQ(b->navigationItem()->prompt(), "Offline");
  setOnline(true);
  for (auto& c : nav_->viewControllers()) EXPECT_EQ(c->navigationItem()->prompt(), "");
}

TEST_F(MainNavigationTest, BeforeSystemSevenScreensGetNoPrompt) {
  makePhoneFrame("6.1");
  // Going offline before the push covers both moments at which a later system would set the
  // prompt.
  setOnline(false);
  auto a = makeRef<ViewController>();
  nav_->pushViewController(a, false);
  EXPECT_EQ(a->navigationItem()->prompt(), "");
}

TEST_F(MainNavigationTest, TheFriendsBadgeSitsOverTheFriendsButtonPerDeviceAndSystem) {
  struct Case {
    const char* name;
    bool tablet;
    const char* os;
    Point centre;
  };
  // The centres work out to x = 270 on the phone with system 7, 274 with system 6 and 710 on the
  // tablet. With a size of 40 by 40 and y = 8, the badge spans -12 to 28 vertically, so it sticks
  // out 12 points above its parent's top edge.
  const Case cases[] = {
      {"phone 7", false, "7.0", {320 - 22 - 28, 8}},
      {"phone 6", false, "6.1", {320 - 18 - 28, 8}},
      {"tablet 7", true, "7.0", {768 - 22 - 36, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeFrame(c.tablet ? tabletProfile(c.os) : phoneProfile(c.os));
    auto badge = nav_->badgeForTag(JXNavigationController::kFriendsTag);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->center(), c.centre);
    EXPECT_EQ(badge->frame().size, (Size{40, 40}));
    EXPECT_TRUE(badge->isHidden()) << "no requests";
    // The badge lies over the friends button, so it must not take touches, or taps on that spot
    // would miss the button.
    EXPECT_FALSE(badge->isUserInteractionEnabled());
    EXPECT_EQ(nav_->toolbarOverlayView()->frame(), nav_->toolbar()->frame());
    EXPECT_EQ(nav_->toolbarOverlayView()->superview(), nav_->view().get());
    // Subviews are drawn in order, so the last one is in front.
    EXPECT_EQ(nav_->view()->subviews().back(), nav_->toolbarOverlayView()) << "in front of everything";
    TearDown();
    SetUp();
  }
}

TEST_F(MainNavigationTest, ThreePendingFriendRequestsShowThreeOnTheBadge) {
  zelk::test::FakeAccountService service;
  ASSERT_TRUE(service.started());
  makePhoneFrame();
  signIn();
  // The reply is registered before the refresh below asks for it, and after the sign-in, because
  // the request list belongs to an account.
  service.set("GET", "/zms/friends/requests", {200, R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="3">
  <User id="1" title="Ann" username="ann"/>
  <User id="2" title="Bob" username="bob"/>
  <User id="3" title="Cy" username="cy"/>
</MediaContainer>)"});
  zelk::test::offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  // The count arrives some time after the refresh was started, so the test waits for the value.
  // The badge is looked up anew on each try and may be null until then.
  ASSERT_TRUE(zelk::test::runUntil([&] {
    auto badge = nav_->badgeForTag(JXNavigationController::kFriendsTag);
    return badge && badge->value() == 3;
  }));
  auto badge = nav_->badgeForTag(JXNavigationController::kFriendsTag);
  EXPECT_FALSE(badge->isHidden());
  EXPECT_EQ(badge->displayedText(), "3");
}

TEST_F(MainNavigationTest, TheLeftEdgeSwipePopsButNotTheRoot) {
  platform::ManualClock clock;
  // Declared after the clock it installs, so it is destroyed first and the clock is never gone
  // while still in use.
  platform::ScopedClock scoped(clock);
  makePhoneFrame();
  ASSERT_TRUE(nav_->edgeSwipeRecognizer());
  // The root is alone on the stack here, so the same drag that pops a screen further down must
  // leave it in place.
  uitest::drag(*window_, {2, 300}, {200, 300}, 12);
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  nav_->pushViewController(makeRef<ViewController>(), false);
  uitest::drag(*window_, {2, 300}, {200, 300}, 12);
  uitest::wait(0.5);
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  // A drag that starts away from the edge is no swipe.
  nav_->pushViewController(makeRef<ViewController>(), false);
  // Nearly the same length and direction as the drags above, 200 points against 198. Only the
  // starting point differs, x = 100 instead of 2, so the edge decides whether a screen is popped.
  uitest::drag(*window_, {100, 300}, {300, 300}, 12);
  uitest::wait(0.5);
  EXPECT_EQ(nav_->viewControllers().size(), 2u);
}

// A home screen that records what the home button does to its search. The counter goes up on every
// request to end the search, even when none is active, so a needless call shows up in the test.
class SearchingHome : public ViewController, public JXHomeScreenSearch {
 public:
  bool active = false;
  int ended = 0;
  bool isSearchActive() const override { return active; }
  void setSearchActive(bool a, bool) override {
    active = a;
    if (!a) ++ended;
  }
};

TEST_F(MainNavigationTest, HomeEndsTheSearchOnTheHomeScreenElsePopsToIt) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  makePhoneFrame();
  auto home = makeRef<SearchingHome>();
  nav_->setViewControllers({home, makeRef<ViewController>(), makeRef<ViewController>()}, false);
  // Two screens lie above home, so the first tap pops them both at once and leaves the search
  // alone. The later taps find home already on top.
  ASSERT_TRUE(tapItem(nav_->homeButton()));
  uitest::wait(0.5);
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  EXPECT_EQ(home->ended, 0);
  // Set directly and not through setSearchActive, so the counter only reflects what the home
  // button does.
  home->active = true;
  ASSERT_TRUE(tapItem(nav_->homeButton()));
  EXPECT_EQ(home->ended, 1);
  EXPECT_FALSE(home->active);
  ASSERT_TRUE(tapItem(nav_->homeButton()));
  EXPECT_EQ(home->ended, 1) << "nothing to end";
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

TEST_F(MainNavigationTest, SettingsOpensAFullScreenSheetWithACloseButtonOnAPhone) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  makePhoneFrame();
  ASSERT_TRUE(tapItem(nav_->settingsButton()));
  uitest::wait(0.5);
  auto sheet = std::dynamic_pointer_cast<NavigationController>(nav_->presentedSheet());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(JXScreenTable::kindOf(*sheet->topViewController()), JXScreenKind::settings);
  EXPECT_EQ(sheet->effectivePresentationStyle(), ModalPresentationStyle::fullScreen);
  EXPECT_EQ(sheet->navigationBar()->barStyle(), BarStyle::black);
  // The screen table may have no entry for the settings. The sheet must open all the same and then
  // show a text in place of an empty page.
  if (!JXScreenTable::has(JXScreenKind::settings)) {
    EXPECT_TRUE(uitest::findByText(*sheet->view(), "This screen is not available yet.")) << "the empty state";
  }
  auto close = sheet->topViewController()->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(close);
  // Runs the button's action directly. The wait after it lets the dismissal finish before the
  // sheet is checked.
  close->performAction();
  uitest::wait(0.5);
  EXPECT_FALSE(nav_->presentedSheet());
}

TEST_F(MainNavigationTest, ServersAndFriendsNeedTheNetworkAndFriendsAnAccount) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  makePhoneFrame();
  setOnline(false);
  ASSERT_TRUE(tapItem(nav_->serverButton()));
  EXPECT_EQ(alertTitle(), "You are currently offline");
  EXPECT_EQ(alertMessage(), "Modifying server settings requires a network connection.");
  EXPECT_FALSE(nav_->presentedSheet());
  // Each alert is closed before the next button is tapped, so the following title or message
  // cannot come from the earlier one.
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  ASSERT_TRUE(tapItem(nav_->friendsButton()));
  EXPECT_EQ(alertMessage(), "Accessing your friend list requires a network connection.");
  ASSERT_TRUE(uitest::tapAlertButton("OK"));

  setOnline(true);
  // Online but without an account, the friends button asks before it opens anything. Accepting
  // leads to the account settings, not to the friends list.
  ASSERT_TRUE(tapItem(nav_->friendsButton()));
  EXPECT_EQ(alertTitle(), "You aren't currently signed in");
  EXPECT_EQ(alertMessage(), "Accessing social features requires a Zelk account. Would you like to sign in now?");
  ASSERT_TRUE(uitest::tapAlertButton("Sign in"));
  uitest::wait(0.5);
  auto sheet = std::dynamic_pointer_cast<NavigationController>(nav_->presentedSheet());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(JXScreenTable::kindOf(*sheet->topViewController()), JXScreenKind::myZelkSettings);
  nav_->dismissPresentedNavigationSheet();
  // The dismissal needs time to end. Otherwise the next tap could meet the old sheet, and the cast
  // below would look at the wrong screen.
  uitest::wait(0.5);

  signIn();
  ASSERT_TRUE(tapItem(nav_->friendsButton()));
  uitest::wait(0.5);
  sheet = std::dynamic_pointer_cast<NavigationController>(nav_->presentedSheet());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(JXScreenTable::kindOf(*sheet->topViewController()), JXScreenKind::friends);
  nav_->dismissPresentedNavigationSheet();
  uitest::wait(0.5);

  ASSERT_TRUE(tapItem(nav_->serverButton()));
  uitest::wait(0.5);
  sheet = std::dynamic_pointer_cast<NavigationController>(nav_->presentedSheet());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(JXScreenTable::kindOf(*sheet->topViewController()), JXScreenKind::servers);
}

TEST_F(MainNavigationTest, ARebuildAskedOffTheMainThreadHappensOnIt) {
  endStrictModeEarly();  // players (see addPlayer)
  makePhoneFrame();
  addOtherPlayer();
  setOnline(true);
  // Starts from an empty list, so the items counted at the end can only come from the worker's
  // request.
  nav_->setToolbarItems({});
  // The strict mode fails the test on any UI call made by the worker.
  restartStrictMode();
  std::thread worker([nav = nav_] { nav->resetToolbarItems(); });
  // The main thread blocks here and cannot serve its queue. If the rebuild waited for the main
  // thread, this join would never return.
  worker.join();
  EXPECT_TRUE(nav_->toolbarItems().empty()) << "the worker never waits for the main thread";
  platform::RunLoop::main().runPending();
  // Ten items are the full row of a phone that is online with another player: four buttons, three
  // gaps and the flexible space, then home and sync.
  EXPECT_EQ(toolbar().size(), 10u);
  EXPECT_EQ(nav_->playerButton()->tintColor(), Color::whiteColor());
}

TEST_F(MainNavigationTest, TheOverlayFollowsTheToolbarAndItsObserverGoesFirst) {
  // A controller of the test's own and not nav_, which the frame may hold as well. Here the test
  // can let go of the last reference.
  auto nav = JXNavigationController::withRootViewController(makeRef<ViewController>());
  // This reference keeps the toolbar alive after the controller, so its observer count can still
  // be read once the controller is gone.
  auto bar = std::dynamic_pointer_cast<JXToolbar>(nav->toolbar());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->boundsObserverCount(), 1u);
  bar->setFrame(Rect::make(0, 400, 320, 32));
  EXPECT_EQ(nav->toolbarOverlayView()->frame(), Rect::make(0, 400, 320, 32));
  WeakRef<JXNavigationController> weak = nav;
  nav.reset();
  EXPECT_FALSE(weak.lock()) << "nothing keeps the controller";
  EXPECT_EQ(bar->boundsObserverCount(), 0u) << "removed before the toolbar goes";
  // Changes the bounds once more without the controller. An observer left behind would be called
  // here on a destroyed object.
  bar->setFrame(Rect::make(0, 0, 320, 44));
}

TEST_F(MainNavigationTest, APopBringsBackAHiddenOverlayFromTheLeft) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  makePhoneFrame();
  nav_->pushViewController(makeRef<ViewController>(), false);
  auto overlay = nav_->toolbarOverlayView();
  Rect laidOut = overlay->frame();
  overlay->setHidden(true);
  // The pop itself is not animated, yet it still has to show the overlay again and put it in
  // front.
  nav_->popViewControllerAnimated(false);
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay->frame(), laidOut) << "the model is at its place; the move is animated";
  EXPECT_EQ(nav_->view()->subviews().back(), overlay);
  uitest::wait(0.4);
  EXPECT_EQ(overlay->frame(), laidOut);
}

TEST_F(MainNavigationTest, OnAPhoneTheSyncButtonFollowsTheOrientation) {
  makePhoneFrame();
  // The reference stays good through both rotations, as the same control changes its size from 34
  // by 40 to 28 by 34 and back.
  auto& control = zelk::test::syncButtonOf(*nav_).control();
  EXPECT_EQ(control.frame().size, (Size{34, 40}));
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeLeft));
  EXPECT_TRUE(control.landscape());
  EXPECT_EQ(control.frame().size, (Size{28, 34}));
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::portrait));
  EXPECT_EQ(control.frame().size, (Size{34, 40}));
  TearDown();
  SetUp();
  makeTabletFrame();
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeLeft));
  // The control is looked up again, because the reference above belonged to the phone frame that
  // has been torn down.
  EXPECT_FALSE(zelk::test::syncButtonOf(*nav_).control().landscape()) << "tablets keep the portrait button";
}

TEST_F(MainNavigationTest, OnlyTheInstalledControllerIsTheMainOne) {
  makePhoneFrame();
  EXPECT_EQ(JXNavigationController::mainController(), nav_);
  // With no controller installed the lookup still has to give one, and it must not make a new one
  // on each call.
  JXNavigationController::setMainController(nullptr);
  auto bare = JXNavigationController::mainController();
  EXPECT_NE(bare, nav_);
  EXPECT_EQ(JXNavigationController::mainController(), bare) << "the same bare one each time";
}

}  // namespace
