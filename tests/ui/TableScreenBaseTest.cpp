// The table screens' base: the right-bar buttons per device, orientation
// and actions; the refresh states on the manual clock; popovers by
// identifier on a tablet and sheets on a phone; focus for text-field rows;
// the screen that owns its table beside other views; a dump and a picture.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/JXNavigationController.h"
#include "ui/kit/JXPopoverContainers.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXTableViewController.h"
#include "ui/kit/JXTextFieldTableCell.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Holds refreshContent until released (bounded, so a fault cannot hang).
class Gate {
 public:
  // The predicate is tested under the mutex, so an open() that came first is noticed and wait()
  // returns at once. When the ten seconds run out the result is dropped, and the caller goes on
  // just as if the gate had been opened.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so a waiter cannot miss the change between testing the predicate and
      // going to sleep. The flag is not reset: once open, later waits pass straight through.
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A table screen steered through public fields. Tests fill them in before show() or refresh(),
// because the bar buttons are built as the screen appears and refreshContent reads gate on another
// thread without a lock.
class Screen : public JXTableViewController {
 public:
  using JXTableViewController::JXTableViewController;
  std::vector<Ref<JXButtonAction>> buttonActionsForView() override { return actions; }
  bool canRefreshContent() override { return canRefresh; }
  void refreshContent() override {
    // Counted before the gate, while refreshed is stored after it. A count of 1 with refreshed
    // still false therefore means the call has started and is held at the gate.
    refreshes.fetch_add(1);
    if (gate) gate->wait();
    refreshed.store(true);
  }
  long numberOfRowsInSection(TableView&, long) override { return long(rows.size()); }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
    // The row is used as an index with no range check. That holds because numberOfRowsInSection
    // reports rows.size(), so a test changes rows before the table asks for cells.
    const std::string& text = rows[size_t(path.row)];
    // The text "field" is a marker and is not shown: it picks the text-field cell, titled "Name".
    // In the default rows it stands at index 2, so {0, 2} is the row that can take focus.
    if (text == "field") {
      auto cell = JXTextFieldTableCell::reusableCellForTableView(table);
      cell->textLabel().setText("Name");
      return cell;
    }
    return JXDefaultTableViewCell::cellForTableView(table, text);
  }

  std::vector<Ref<JXButtonAction>> actions;
  bool canRefresh = false;
  std::vector<std::string> rows{"One", "Two", "field"};
  std::shared_ptr<Gate> gate;
  // Both results are atomic because refreshContent writes them off the main thread while the test
  // polls them from the run loop.
  std::atomic<int> refreshes{0};
  std::atomic<bool> refreshed{false};
};

// The counter is borrowed, so the int must outlive the action. Without one the button does nothing
// when tapped, which is enough for tests that only count or place buttons.
Ref<JXButtonAction> action(int* taps = nullptr) {
  return JXButtonAction::actionWithImage(nullptr, [taps](Button&) {
    if (taps) ++*taps;
  });
}

class TableScreenBaseTest : public zelk::test::UITest {
 protected:
  // The main navigation controller comes from a static call and is not owned by the fixture, so
  // whatever a test leaves on it would meet the next one. Some tests also call this by hand
  // between loop passes; it therefore has to cope with a window that was never made.
  void TearDown() override {
    auto main = JXNavigationController::mainController();
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    for (auto& p : PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    // The root controller is detached while the window still exists. Only then is the window
    // dropped, and the work still queued on the main loop is run before the base fixture takes its
    // own state down.
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // The screen on the main navigation controller in a visible window.
  Ref<Screen> show(Ref<Screen> screen = nullptr) {
    if (!screen) screen = makeRef<Screen>();
    window_ = Window::make();
    takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    // The stack is filled before the window gets its root, so the screen first appears when the
    // window becomes visible. The turn afterwards lets that appearance finish, and the caller gets
    // a screen whose bar buttons are already built.
    main->setViewControllers({screen});
    ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    uitest::turn();
    return screen;
  }
  // The frames come in the order the search finds the buttons; the device test relies on the
  // refresh button being the first of them. The action view is dereferenced unchecked, so the
  // caller asserts that it exists.
  std::vector<Rect> buttonFrames(Screen& s) {
    std::vector<Rect> out;
    for (auto& b : uitest::findAllOfClass<JXActionButton>(*s.actionView())) out.push_back(b->frame());
    return out;
  }

  platform::ManualClock clock_;
  // Declared after clock_ because it refers to it: members are built in this order and destroyed
  // in reverse, so the clock outlives its installation.
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
};

TEST_F(TableScreenBaseTest, TheBarButtonsByDeviceOrientationAndActions) {
  struct Case {
    const char* name;
    bool tablet;
    bool landscape;
    int actions;
    bool canRefresh;
    // Button count times button width: on the tablet three actions and refresh give 4 x 40 = 160,
    // on the phone two actions give 2 x 32 = 64, and a lone button gives 32.
    double width;   // of the action view
    // In landscape a 16-point button is centred in the 44-point bar at y = 14. The refresh button
    // sits one point higher on both devices, hence -1 on the tablet and 14 - 1 on the phone.
    Rect first;     // frame of the first button
  } cases[] = {
      {"tablet, three actions and refresh", true, false, 3, true, 160, Rect::make(0, -1, 40, 44)},
      {"phone portrait, two actions", false, false, 2, false, 64, Rect::make(0, 0, 32, 44)},
      {"phone landscape, refresh only", false, true, 0, true, 32, Rect::make(0, 14 - 1, 32, 16)},
      {"phone landscape, one action", false, true, 1, false, 32, Rect::make(0, 14, 32, 16)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    auto screen = makeRef<Screen>();
    for (int i = 0; i < c.actions; ++i) screen->actions.push_back(action());
    screen->canRefresh = c.canRefresh;
    show(screen);
    if (c.landscape) {
      ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeRight));
    }
    ASSERT_NE(screen->actionView(), nullptr);
    EXPECT_EQ(screen->actionCount(), c.actions + (c.canRefresh ? 1 : 0));
    EXPECT_EQ(screen->actionView()->frame().size, (Size{c.width, 44}));
    auto frames = buttonFrames(*screen);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), c.first);
    // The refresh button is recognised by its address in the vector, so f has to be a reference; a
    // copy would never match. Its middle is -1 + 22 = 21 or 13 + 8 = 21, and for the others it is
    // 22.
    for (auto& f : frames) EXPECT_EQ(f.midY(), c.canRefresh && &f == &frames.front() ? 21 : 22);
    // From system 7: a fixed space of -12, then the item holding the view.
    auto items = screen->navigationItem()->rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->width(), -12);
    EXPECT_EQ(items[1]->customView(), screen->actionView());
    EXPECT_EQ(screen->refreshButton() != nullptr, c.canRefresh);
    if (c.canRefresh) {
      EXPECT_EQ(screen->refreshButton()->frame().minX(), 0);  // leftmost
      // The spinner shares the button's horizontal middle, 20 on the tablet and 16 on the phone,
      // but is centred at 22, without the button's shift of one point.
      EXPECT_EQ(screen->activityIndicator()->center(), (Point{c.first.width() / 2, 22}));
      EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    }
    if (c.landscape) uitest::rotate(InterfaceOrientation::portrait);
    // Each case starts from a fresh fixture. The SetUp after the last case is matched by the
    // TearDown that the test framework runs itself.
    TearDown();
    SetUp();
  }
}

TEST_F(TableScreenBaseTest, BeforeSevenTheGroupIsTheOnlyRightItem) {
  // The profile is put in place before the screen exists, since the layout of the right items
  // depends on the system version. Here the -12 spacer is absent and the group stands alone.
  platform::DeviceProfile::setCurrent(phoneProfile("6.1"));
  auto screen = makeRef<Screen>();
  screen->actions = {action()};
  show(screen);
  auto items = screen->navigationItem()->rightBarButtonItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->customView(), screen->actionView());
}

TEST_F(TableScreenBaseTest, WithNothingToShowTheRightItemsStayAsTheyWere) {
  auto screen = makeRef<Screen>();
  auto mine = BarButtonItem::withTitle("Edit", BarButtonItemStyle::plain, nullptr);
  // The item is set before the screen appears. With no actions and canRefresh false, building the
  // bar buttons must leave it alone instead of replacing it with an empty group.
  screen->navigationItem()->setRightBarButtonItem(mine);
  show(screen);
  EXPECT_EQ(screen->actionCount(), 0);
  ASSERT_EQ(screen->navigationItem()->rightBarButtonItems().size(), 1u);
  EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), mine);
}

TEST_F(TableScreenBaseTest, ATapOnABarButtonRunsItsAction) {
  int first = 0, second = 0;
  auto screen = makeRef<Screen>();
  // Separate counters show that the tap reaches its own action: tapping the second button must
  // leave first at 0.
  screen->actions = {action(&first), action(&second)};
  show(screen);
  auto buttons = uitest::findAllOfClass<JXActionButton>(*screen->actionView());
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_NE(buttons[1]->window(), nullptr);  // in the navigation bar
  EXPECT_TRUE(uitest::tap(*buttons[1]));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(TableScreenBaseTest, DisappearingTakesTheButtonsAwayAndAppearingRebuildsThem) {
  auto screen = makeRef<Screen>();
  screen->actions = {action()};
  show(screen);
  auto first = screen->actionView();
  // Pushing another controller makes the screen disappear. Its action view and count are dropped
  // and the right items are emptied, so popping back has to build a new view and not reuse the old
  // one.
  JXNavigationController::mainController()->pushViewController(makeRef<ViewController>(), false);
  uitest::turn();
  EXPECT_EQ(screen->actionView(), nullptr);
  EXPECT_EQ(screen->actionCount(), 0);
  EXPECT_TRUE(screen->navigationItem()->rightBarButtonItems().empty());
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  uitest::turn();
  ASSERT_NE(screen->actionView(), nullptr);
  EXPECT_NE(screen->actionView(), first);
  EXPECT_EQ(screen->actionCount(), 1);
}

TEST_F(TableScreenBaseTest, TheRefreshStatesOnTheClock) {
  auto screen = makeRef<Screen>();
  screen->canRefresh = true;
  // The gate is in place before the refresh can start. It keeps refreshContent from returning,
  // which holds the loading state still while the checks below look at it.
  screen->gate = std::make_shared<Gate>();
  show(screen);
  auto button = screen->refreshButton();
  auto spinner = screen->activityIndicator();

  // The tap on the button starts it; the state is taken at once on the main queue.
  ASSERT_TRUE(uitest::tap(*button));
  uitest::turn();
  EXPECT_TRUE(screen->refreshing());
  EXPECT_FALSE(button->isHidden());  // starting: the button fades out
  // The alpha already reads its final value while the fade is still running. That is why the
  // hidden flag, set once the fade is over, is what tells the two steps apart.
  EXPECT_EQ(button->alpha(), 0);
  uitest::wait(0.3);
  EXPECT_TRUE(button->isHidden());
  EXPECT_FALSE(spinner->isHidden());
  EXPECT_TRUE(spinner->isAnimating());
  // Each fade takes up to 0.3 seconds and they run one after the other. The content refresh is
  // started only after the second, so nothing has been counted halfway through.
  EXPECT_EQ(screen->refreshes.load(), 0);  // the spinner still fades in
  uitest::wait(0.3);
  // Loading: the content refresh runs off the main thread and blocks.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return screen->refreshes.load() == 1; },
                                                 platform::Seconds(5)));
  // The refusal shows at the end of the test, where refreshes is still 1. In the same way ran
  // stays false, because a call that asks for the current state also drops its completion.
  screen->refresh();  // refused while refreshing
  bool ran = false;
  screen->setRefreshing(true, [&] { ran = true; });  // already so: dropped
  // A rebuild during the refresh keeps showing the spinner.
  screen->updateActionButtons();
  EXPECT_TRUE(screen->refreshButton()->isHidden());
  EXPECT_TRUE(screen->activityIndicator()->isAnimating());
  // The rebuild made new views, so both are fetched again; the later checks on fading out and in
  // would otherwise look at the ones that were replaced.
  button = screen->refreshButton();
  spinner = screen->activityIndicator();

  // Opening the gate lets refreshContent return on its thread, and the end of the refresh then
  // arrives through the main queue. That takes real time, so the test runs the loop until the
  // state changes and does not just move the clock.
  screen->gate->open();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !screen->refreshing(); }, platform::Seconds(5)));
  EXPECT_TRUE(screen->refreshed.load());
  uitest::wait(0.3);  // ending: the spinner fades out, then the button in
  EXPECT_TRUE(spinner->isHidden());
  EXPECT_FALSE(spinner->isAnimating());
  EXPECT_FALSE(button->isHidden());
  uitest::wait(0.3);
  EXPECT_EQ(button->alpha(), 1);
  EXPECT_EQ(screen->refreshes.load(), 1);
  EXPECT_FALSE(ran);
  // Without a prompt the table stays where it was.
  EXPECT_EQ(screen->tableView()->contentOffset().y, 0);
}

TEST_F(TableScreenBaseTest, TheCompletionRunsOnceBothStepsAreOver) {
  auto screen = makeRef<Screen>();
  screen->canRefresh = true;
  show(screen);
  int done = 0;
  // The completion waits for both fades: at 0.3 seconds only the first is over and done is 0, at
  // 0.6 it is 1. Ending the refresh has two steps as well and calls its own completion once.
  screen->setRefreshing(true, [&] { ++done; });
  uitest::wait(0.3);
  EXPECT_EQ(done, 0);
  uitest::wait(0.3);
  EXPECT_EQ(done, 1);
  screen->setRefreshing(false, [&] { ++done; });
  uitest::wait(0.6);
  EXPECT_EQ(done, 2);
  // Asking for the state the screen is already in starts no step, so the completion is dropped and
  // not called late; done stays at 2.
  screen->setRefreshing(false, [&] { ++done; });  // already idle
  uitest::wait(0.6);
  EXPECT_EQ(done, 2);
}

TEST_F(TableScreenBaseTest, WithAPromptTheTableScrollsDownAfterARefresh) {
  for (bool prompt : {true, false}) {
    SCOPED_TRACE(prompt);
    auto screen = makeRef<Screen>();
    // Forty plain rows make the table taller than the screen, so there is room for the 30-point
    // scroll. The pass without a prompt uses the same rows and must stay at 0.
    screen->rows.assign(40, "Row");
    if (prompt) screen->navigationItem()->setPrompt("Choose");
    show(screen);
    screen->refresh();  // cannot refresh: no button, the sequence still runs
    uitest::turn();
    EXPECT_TRUE(screen->refreshing());
    uitest::wait(0.6);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !screen->refreshing(); }, platform::Seconds(5)));
    EXPECT_EQ(screen->refreshes.load(), 1);
    // The scroll starts after the refresh has ended, so its animation gets time of its own before
    // the offset is read.
    uitest::wait(1);
    EXPECT_EQ(screen->tableView()->contentOffset().y, prompt ? 30 : 0);
    TearDown();
    SetUp();
  }
}

TEST_F(TableScreenBaseTest, AReleasedScreenEndsNoRefresh) {
  auto gate = std::make_shared<Gate>();
  WeakRef<Screen> weak;
  {
    auto screen = makeRef<Screen>();
    // The test keeps its own hold on the gate, because it must open it after giving up the screen.
    // The screen is not shown, so no window or navigation controller keeps it alive.
    screen->gate = gate;
    weak = screen;
    screen->refresh();
    uitest::turn();
    uitest::wait(0.6);
    // The block may end only once refreshContent has begun. From then on the background step is
    // what keeps the screen alive, and the weak reference expires when that step lets go.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return screen->refreshes.load() == 1; },
                                                   platform::Seconds(5)));
  }
  // The background step holds the screen while refreshContent runs; once
  // it returns the main-queue step finds nothing.
  gate->open();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return weak.expired(); }, platform::Seconds(5)));
  // Runs whatever the background step left on the main queue. There is no value to check: the step
  // has to finish without the screen.
  platform::RunLoop::main().runPending();
}

TEST_F(TableScreenBaseTest, OnATabletPopoversGoByIdentifier) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  auto screen = show();
  auto anchor = screen->tableView();
  auto plain = makeRef<ViewController>();
  screen->presentPopoverForViewController(plain, *anchor, "servers");
  auto popover = screen->presentedPopoverController();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isPopoverVisible());
  EXPECT_EQ(popover->identifier(), "servers");
  // A plain controller arrives wrapped in a navigation controller.
  auto wrapper = std::dynamic_pointer_cast<JXDismissableKeyboardNavigationController>(popover->contentViewController());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->topViewController(), plain);

  // The same identifier again closes it.
  screen->presentPopoverForViewController(makeRef<ViewController>(), *anchor, "servers");
  // The screen forgets the popover at once, while the popover itself stays visible until its
  // closing animation is over. Hence the wait before the visibility check. The controller passed
  // in the second call is not presented.
  EXPECT_EQ(screen->presentedPopoverController(), nullptr);
  uitest::wait(0.5);
  EXPECT_FALSE(popover->isPopoverVisible());

  // Another identifier replaces the open one; a navigation controller is used as it is.
  screen->presentPopoverForViewController(makeRef<ViewController>(), Point{100, 100}, *anchor, "a");
  auto first = screen->presentedPopoverController();
  auto nav = NavigationController::withRoot(makeRef<ViewController>());
  screen->presentPopoverForViewController(nav, Rect::make(5, 5, 20, 20), *anchor, "b");
  auto second = screen->presentedPopoverController();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->contentViewController(), nav);
  uitest::wait(0.5);
  EXPECT_FALSE(first->isPopoverVisible());

  // The user's tap outside clears it; another popover's dismissal is ignored.
  auto other = JXPopoverController::withContentViewController(makeRef<ViewController>(), "other");
  // The dismissal callback is called by hand with a popover this screen did not present. It must
  // compare the popover with its own, or a stranger's dismissal would clear the open "b".
  screen->popoverControllerDidDismissPopover(*other);
  EXPECT_EQ(screen->presentedPopoverController(), second);
  ASSERT_TRUE(uitest::tapOutside());
  uitest::wait(0.5);
  EXPECT_EQ(screen->presentedPopoverController(), nullptr);
  screen->dismissPresentedPopover();  // nothing open: nothing happens
}

TEST_F(TableScreenBaseTest, OnAPhoneThePopoverIsASheetOfTheMainNavigationController) {
  auto screen = show();
  auto content = makeRef<ViewController>();
  screen->presentPopoverForViewController(content, *screen->tableView(), "servers");
  uitest::wait(0.5);
  // On the phone no popover is recorded, so the identifier has nothing to toggle here. The content
  // is wrapped in a navigation controller that the main one presents.
  EXPECT_EQ(screen->presentedPopoverController(), nullptr);
  auto main = JXNavigationController::mainController();
  auto sheet = std::dynamic_pointer_cast<NavigationController>(main->presentedViewController());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->topViewController(), content);
  EXPECT_EQ(sheet->navigationBar()->barStyle(), BarStyle::black);
  // The close button on the left closes it.
  auto close = content->navigationItem()->leftBarButtonItem();
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->action());
  // The item's action is called directly with the item as its argument, so this covers the closing
  // itself and not the hit testing of the bar.
  close->action()(*close);
  uitest::wait(0.5);
  EXPECT_EQ(main->presentedViewController(), nullptr);
}

TEST_F(TableScreenBaseTest, TheActionSheetComesFromTheViewInsetByTen) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  auto screen = show();
  auto host = View::make(Rect::make(0, 0, 320, 200));
  screen->view()->addSubview(host);
  auto sheet = JXActionSheet::withTitles(std::nullopt, "Cancel", std::nullopt, {"Delete"}, nullptr);
  screen->showActionSheet(*sheet, host.get());
  // In the window: the table starts below the bars.
  EXPECT_EQ(sheet->anchorRect(), Rect::make(10, 64 + 10, 300, 180));
  sheet->dismissWithClickedButtonIndex(0, false);
}

TEST_F(TableScreenBaseTest, SelectingATextFieldRowFocusesItsField) {
  auto screen = show();
  auto table = screen->tableView();
  auto cell = std::dynamic_pointer_cast<JXTextFieldTableCell>(table->cellForRowAtIndexPath({0, 2}));
  ASSERT_NE(cell, nullptr);
  // On the title, beside the field: the row's selection does it.
  Rect title = cell->textLabel().bounds();
  // The point is converted to window coordinates and tapped there. The hit view must lie in the
  // cell but the tap is off the field, so focus can only come from selecting the row.
  auto hit = uitest::tap(*window_, cell->textLabel().convertPointToView({title.midX(), title.midY()}, nullptr));
  ASSERT_TRUE(hit && hit->isDescendantOfView(cell.get()));
  EXPECT_TRUE(cell->textField()->isFirstResponder());
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
  // Another row: nothing but the selection.
  ASSERT_TRUE(uitest::tapRow(*table, {0, 0}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));
  EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::portraitUpsideDown));
  cell->textField()->resignFirstResponder();
}

// The smallest screen of this kind: three rows in whichever section is asked for, and a table
// style taken through the inherited constructor.
class Beside : public JXViewControllerWithTableView {
 public:
  using JXViewControllerWithTableView::JXViewControllerWithTableView;
  long numberOfRowsInSection(platform::ui::TableView&, long) override { return 3; }
  Ref<TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table, const IndexPath& path) override {
    return JXDefaultTableViewCell::cellForTableView(table, "Row " + std::to_string(path.row));
  }
};

TEST_F(TableScreenBaseTest, TheScreenWithATableBesideOtherViews) {
  for (bool clears : {true, false}) {
    SCOPED_TRACE(clears);
    auto screen = makeRef<Beside>(TableViewStyle::grouped);
    screen->setClearsSelectionOnViewWillAppear(clears);
    window_ = Window::make();
    auto nav = NavigationController::withRoot(screen);
    ViewController::setRootViewController(*window_, nav);
    window_->makeKeyAndVisible();
    uitest::turn();
    auto table = screen->tableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->style(), TableViewStyle::grouped);
    EXPECT_EQ(table->frame().size, screen->view()->bounds().size);
    EXPECT_EQ(table->indicatorFlashCount(), 1);
    ASSERT_TRUE(uitest::tapRow(*table, {0, 1}));
    nav->pushViewController(makeRef<ViewController>(), false);
    // Covering and uncovering the screen makes it appear a second time, and that is when the
    // selection is cleared. With the setting off, row 1 must still be selected.
    nav->popViewControllerAnimated(false);
    uitest::turn();
    EXPECT_EQ(table->indexPathForSelectedRow().has_value(), !clears);
    // The table follows the view's size.
    screen->view()->setFrame(Rect::make(0, 0, 200, 300));
    uitest::turn();
    EXPECT_EQ(table->frame().size, (Size{200, 300}));
    screen->setEditing(true);
    EXPECT_TRUE(table->isEditing());
    EXPECT_TRUE(screen->isEditing());
    // This test uses its own navigation controller. The root is detached before the next pass
    // replaces window_, in the same order as in TearDown.
    ViewController::setRootViewController(*window_, nullptr);
  }
}

TEST_F(TableScreenBaseTest, AScreenThatLeavesOutItsRowsIsAProgrammingError) {
  auto screen = makeRef<JXViewControllerWithTableView>();
  std::vector<std::string> seen;
  // The handler records the message and returns, so the calls go on to their fallback values, 0
  // rows and a null cell. It is installed before the view loads; the exact list of two messages
  // therefore also shows that loading asks for no rows.
  auto previous = setViolationHandler([&](const std::string& m) { seen.push_back(m); });
  screen->view();
  EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView(), 0), 0);
  EXPECT_EQ(screen->cellForRowAtIndexPath(*screen->tableView(), {0, 0}), nullptr);
  // Restored before the test ends, because the handler refers to the local vector.
  setViolationHandler(previous);
  EXPECT_EQ(seen, (std::vector<std::string>{"Override me", "Override me"}));
}

TEST_F(TableScreenBaseTest, ScreenDumpAndPicture) {
  useAppLook(window_.get());
  auto screen = makeRef<Screen>();
  screen->setTitle("Servers");
  screen->actions = {action(), action()};
  screen->canRefresh = true;
  show(screen);
  auto dump = dumpViewTree(*window_);
  // The three searches cover the bar buttons, the table's rows and the navigation title. A failure
  // prints the whole tree.
  EXPECT_NE(dump.find("JXActionButton"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Two\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Servers\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "table-screen-base", "Table screen base", "two action buttons and refresh");
}

}  // namespace
