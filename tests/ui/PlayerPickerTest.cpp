// The player picker screen: this device alone, then with other players by
// name; checks, icons, the popover size, the choice and the close button
// told after the modal dismissal on a phone and at once from a tablet's
// popover, the reload when players come and go; a dump and a picture.
#include <gtest/gtest.h>

#include "ui/kit/JXPopoverContainers.h"
#include "app/ZelkMobileAppDelegate.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "playback/JXCLocalPlayer.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/JXStyledTableSections.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/remote/JXPlayerSelectionViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Delegate that turns each callback into a string in heard, so that one vector comparison checks
// which callbacks came, how many and in what order. Nothing clears heard: a test that shows the
// picker twice finds both results in it.
class Choice : public platform::Object, public JXPlayerSelectionViewControllerDelegate {
 public:
  std::vector<std::string> heard;
  void playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController&,
                                                    const Ref<JXCPlayer>& player) override {
    // A player without a friendly name is recorded as "select ?".
    heard.push_back("select " + player->friendlyName().value_or("?"));
  }
  void playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController&) override {
    heard.push_back("cancel");
  }
};

// Fixture on a manual clock. A test puts players into manager_ with add(), brings the picker up
// with show() or showInPopover(), taps in table_, lets animation time pass with uitest::wait and
// then reads choice_->heard.
class PlayerPickerTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // The rows' icons ask the shared delegate's manager, which observes the
    // lifecycle for the process: made outside the strict count.
    endStrictModeEarly();
    ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    restartStrictMode();
    // This manager belongs to the test: add() fills it and the picker is made with it, while the
    // delegate's manager above is only touched so that it exists.
    manager_ = JXCPlayerManager::create();
    window_ = Window::make();
    window_->makeKeyAndVisible();
    choice_ = makeRef<Choice>();
  }
  // Takes the screen down from the outside in: popovers, the picker's observing, the views, then
  // the picker and the manager it was given. picker_ is null in a test that makes its own local
  // picker, hence the check.
  void TearDown() override {
    // The fixture holds no popover, since showInPopover() hands it to the test, so open ones are
    // found through the class. No animation, because no more clock time is given to them here.
    for (auto& p : PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    if (picker_) picker_->stopObservingPlayers();
    table_.reset();
    nav_.reset();
    root_.reset();
    window_.reset();
    picker_.reset();
    manager_.reset();
    // Work queued by the steps above runs here, before the base fixture is taken down.
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // Wraps the name in a recording connection and returns the player the manager keeps for it. The
  // run loop is drained before returning, so work the manager queued for the change is done when
  // the caller goes on.
  Ref<JXCPlayer> add(const std::string& name) {
    auto player = manager_->addOrMergeConnection(makeRef<zelk::test::RecordingConnection>(name));
    platform::RunLoop::main().runPending();
    return player;
  }
  // Phone: presented full screen in a navigation controller.
  void show() {
    // show() may be called several times in one test: the root stays, while picker_, nav_ and
    // table_ are replaced. The earlier presentation must have ended by then, or the new one would
    // have to start from a root that is still presenting.
    if (!root_) {
      root_ = makeRef<ViewController>();
      ViewController::setRootViewController(*window_, root_);
    }
    picker_ = JXPlayerSelectionViewController::withPlayerManager(manager_);
    picker_->setDelegate(choice_);
    nav_ = NavigationController::withRoot(picker_);
    // A failing ASSERT leaves show() only and not the calling test; table_ then keeps its former
    // value.
    ASSERT_TRUE(root_->presentViewController(nav_, false));
    uitest::turn();
    table_ = picker_->tableView();
  }
  // Tablet: in a popover from a rectangle of the root's view.
  Ref<JXPopoverController> showInPopover() {
    // The profile is switched before anything is built. The window from SetUp was made under the
    // former profile, so it is hidden and replaced, and the root with it.
    platform::DeviceProfile::setCurrent(tabletProfile());
    window_->setHidden(true);
    window_ = Window::make();
    // The look a test asked for was given to the window that has just been replaced, so the new
    // one takes it here.
    takeAppLook(*window_);
    window_->makeKeyAndVisible();
    root_ = makeRef<ViewController>();
    root_->view()->setBackgroundColor(UIColor::zelkVeryDarkColor());
    ViewController::setRootViewController(*window_, root_);
    picker_ = JXPlayerSelectionViewController::withPlayerManager(manager_);
    picker_->setDelegate(choice_);
    nav_ = NavigationController::withRoot(picker_);
    auto popover = JXPopoverController::withContentViewController(nav_);
    // The first size is set by hand; the observer below handles later changes. With one other
    // player it is 44 + 20 + 20 + 54 = 138 high, and a second player makes it 192.
    popover->setPopoverContentSize(picker_->contentSizeForViewInPopover());
    // The picker keeps the observer, so a strong reference in it would keep the popover alive for
    // as long as the picker lives. With the weak one, a size change after the popover has gone
    // does nothing.
    WeakRef<JXPopoverController> weak = popover;
    picker_->addContentSizeObserver([weak](ViewController& c) {
      if (auto p = weak.lock()) p->setPopoverContentSize(c.contentSizeForViewInPopover());
    });
    popover->presentPopoverFromRect(Rect::make(20, 20, 40, 40), *root_->view(), kPopoverArrowAny, false);
    uitest::turn();
    table_ = picker_->tableView();
    return popover;
  }
  // Finds the button on the screen by the bar item it draws, not by title or place, so the same
  // search serves the picker's own "X" and a presenter's "Done". Returns null when no button in
  // window_ has that item.
  Ref<BarItemButton> closeButton() {
    for (auto& b : uitest::findAllOfClass<BarItemButton>(*window_))
      if (b->item() == picker_->navigationItem()->leftBarButtonItem()) return b;
    return nullptr;
  }

  // Must stay declared before scoped_, which refers to it: members are built in this order and
  // destroyed in reverse, so the scope ends while its clock still exists.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<JXCPlayerManager> manager_;
  Ref<Window> window_;
  Ref<ViewController> root_;
  Ref<NavigationController> nav_;
  Ref<Choice> choice_;
  Ref<JXPlayerSelectionViewController> picker_;
  Ref<TableView> table_;
};

TEST_F(PlayerPickerTest, ThisDeviceAloneIsCheckedAndThePopoverIsOneRowHigh) {
  show();
  EXPECT_EQ(picker_->title(), "Choose a Player");
  EXPECT_EQ(table_->numberOfSections(), 1);
  EXPECT_EQ(table_->numberOfRowsInSection(0), 1);
  auto cell = table_->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(cell->imageView().image()->name(), "PlayerIconLocal");
  // One row of 44 and 20 for its section make 64.
  EXPECT_EQ(picker_->contentSizeForViewInPopover(), (Size{320, 64}));
}

TEST_F(PlayerPickerTest, OtherPlayersFollowByNameInTallerRows) {
  add("Zeta");
  add("Alpha");
  add("beta");
  show();
  ASSERT_EQ(table_->numberOfSections(), 2);
  ASSERT_EQ(table_->numberOfRowsInSection(1), 3);
  std::vector<std::string> names;
  for (long r = 0; r < 3; ++r) names.push_back(table_->cellForRowAtIndexPath({1, r})->textLabel().text());
  // Capitals sort before small letters, so "Zeta" precedes "beta". The players were added as Zeta,
  // Alpha, beta, so neither the order of adding nor an order that ignores case would give this
  // list.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "beta"}));  // case-sensitive order
  auto row = table_->cellForRowAtIndexPath({1, 0});
  EXPECT_EQ(row->detailTextLabel()->text(), "Test");
  EXPECT_EQ(row->imageView().image()->name(), "PlayerIconZelk");
  // Only the other players' rows are 54 high; this device's row keeps 44. The total below is 44 +
  // 40 + 162 = 246.
  EXPECT_EQ(table_->rectForRowAtIndexPath({1, 0}).height(), 54);
  EXPECT_EQ(table_->rectForRowAtIndexPath({0, 0}).height(), 44);
  // 44 + 20 + 20 + 3 rows of 54.
  EXPECT_EQ(picker_->contentSizeForViewInPopover(), (Size{320, 44 + 20 + 20 + 3 * 54}));
}

TEST_F(PlayerPickerTest, ATapReportsThePlayerAndCloseReportsCancelAfterTheDismissal) {
  auto alpha = add("Alpha");
  show();
  // Section 0 holds this device, so the first of the other players is row 0 of section 1.
  EXPECT_TRUE(uitest::tapRow(*table_, {1, 0}));
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
  EXPECT_TRUE(choice_->heard.empty());  // the dismissal runs first
  EXPECT_TRUE(nav_->isBeingDismissed());
  // Moves the clock past the end of the transition, with 0.05 to spare; the delegate is told on
  // the way.
  uitest::wait(kModalTransitionDuration + 0.05);
  EXPECT_EQ(choice_->heard, std::vector<std::string>{"select Alpha"});
  EXPECT_FALSE(root_->presentedViewController());

  // The close button ("X", on the left of the bar) through the hit test.
  show();
  auto close = closeButton();
  ASSERT_TRUE(close);
  // "X" as the running system draws it ("X-7" from system 7 on).
  EXPECT_EQ(picker_->navigationItem()->leftBarButtonItem()->image()->name(),
            UIImage::imageForCurrentOSNamed("X")->name());
  EXPECT_TRUE(uitest::tap(*close));
  uitest::wait(kModalTransitionDuration + 0.05);
  // Both results are here because the same Choice served both pickers.
  EXPECT_EQ(choice_->heard, (std::vector<std::string>{"select Alpha", "cancel"}));

  // The active player is checked when the cell is made.
  show();
  manager_->setActivePlayer(alpha);
  // A cell that is already made keeps its old mark, so the cells have to be made again after the
  // active player changes.
  table_->reloadData();
  table_->layoutIfNeeded();
  EXPECT_EQ(table_->cellForRowAtIndexPath({1, 0})->accessoryType(), TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0})->accessoryType(), TableViewCellAccessoryType::none);
}

TEST_F(PlayerPickerTest, APlayerThatGoesLeavesAfterTheReload) {
  // The connection is kept in a local, and add() is not used, because removeConnection needs the
  // same object again.
  auto connection = makeRef<zelk::test::RecordingConnection>("Alpha");
  manager_->addOrMergeConnection(connection);
  platform::RunLoop::main().runPending();
  show();
  ASSERT_EQ(table_->numberOfSections(), 2);
  manager_->removeConnection(connection);
  // The table follows the removal through the run loop, not within the call. The wait gives up
  // after 5 seconds, and the check after it then reports the failure.
  platform::RunLoop::main().runUntil([&] { return table_->numberOfSections() == 1; }, platform::Seconds(5));
  EXPECT_EQ(table_->numberOfSections(), 1);
  // With the last other player gone its whole section goes, with the 20 for it, which leaves 44 +
  // 20.
  EXPECT_EQ(picker_->contentSizeForViewInPopover(), (Size{320, 64}));
}

// Built by hand because show() makes and presents its picker in one go, with no moment in between
// to put in the presenter's item.
TEST_F(PlayerPickerTest, APresentersOwnCloseButtonGetsTheTarget) {
  picker_ = JXPlayerSelectionViewController::withPlayerManager(manager_);
  picker_->setDelegate(choice_);
  // The action is left empty here, so the one found after the presentation was filled in by the
  // picker. The item itself stays the same object.
  auto own = BarButtonItem::withTitle("Done", BarButtonItemStyle::done, {});
  picker_->navigationItem()->setLeftBarButtonItem(own);
  root_ = makeRef<ViewController>();
  ViewController::setRootViewController(*window_, root_);
  nav_ = NavigationController::withRoot(picker_);
  ASSERT_TRUE(root_->presentViewController(nav_, false));
  uitest::turn();
  EXPECT_EQ(picker_->navigationItem()->leftBarButtonItem(), own);
  ASSERT_TRUE(own->action());
  EXPECT_TRUE(uitest::tap(*closeButton()));
  uitest::wait(kModalTransitionDuration + 0.05);
  EXPECT_EQ(choice_->heard, std::vector<std::string>{"cancel"});
}

TEST_F(PlayerPickerTest, OrientationsByDevice) {
  auto picker = JXPlayerSelectionViewController::withPlayerManager(manager_);
  EXPECT_EQ(picker->supportedInterfaceOrientations(), unsigned(kOrientationMaskAllButUpsideDown));
  EXPECT_FALSE(picker->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::portraitUpsideDown));
  EXPECT_TRUE(picker->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::landscapeLeft));
  // The same picker answers differently after the switch, so the orientations follow the current
  // profile and are not fixed when the picker is made.
  platform::DeviceProfile::setCurrent(tabletProfile());
  EXPECT_EQ(picker->supportedInterfaceOrientations(), unsigned(kOrientationMaskAll));
  EXPECT_TRUE(picker->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::portraitUpsideDown));
}

TEST_F(PlayerPickerTest, OnATabletTheChoiceIsToldAtOnceAndThePopoverFollowsTheList) {
  useAppLook(window_.get());
  add("Alpha");
  auto popover = showInPopover();
  EXPECT_EQ(popover->popoverContentSize(), (Size{320, 44 + 20 + 20 + 54}));
  EXPECT_FALSE(picker_->navigationItem()->leftBarButtonItem());  // no close button
  EXPECT_FALSE(table_->backgroundView());
  add("Beta");
  platform::RunLoop::main().runUntil([&] { return table_->numberOfRowsInSection(1) == 2; }, platform::Seconds(5));
  // The size observer set up in showInPopover() has carried the change over: 84 + 54 = 138 has
  // become 84 + 108 = 192.
  EXPECT_EQ(popover->popoverContentSize(), (Size{320, 44 + 20 + 20 + 2 * 54}));
  writePicture(*Renderer::renderScreen(), "player-picker-tablet", "Player picker", "tablet: a popover over the screen");
  bool toldOfClosing = false;
  popover->didDismissPopover = [&](PopoverController&) { toldOfClosing = true; };
  // Beta sorts after Alpha, so it is row 1.
  EXPECT_TRUE(uitest::tapRow(*table_, {1, 1}));
  // Told before the popover's animation has ended.
  EXPECT_EQ(choice_->heard, std::vector<std::string>{"select Beta"});
  EXPECT_TRUE(toldOfClosing);
  EXPECT_FALSE(popover->isPopoverVisible());
  // Time for the closing animation to end; only then is the picker expected to be off the screen.
  uitest::wait(0.5);
  EXPECT_FALSE(picker_->isVisible());
}

TEST_F(PlayerPickerTest, ScreenDumpAndPicture) {
  useAppLook(window_.get());
  add("Living Room");
  add("Bedroom");
  show();
  // Searched for a few fragments, not compared as a whole, so the test does not depend on frames.
  // Each check prints the full dump when it fails.
  auto dump = dumpViewTree(*window_);
  EXPECT_NE(dump.find("text=\"Choose a Player\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Bedroom\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("reuse=\"JXStyledTableViewCell3\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "player-picker", "Player picker", "phone: two players");
}

}  // namespace
