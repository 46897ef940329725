// View controllers: the lazy view, appearance calls across push, pop,
// present and dismiss, refused presentations, containment, bars.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/core/Warnings.h"
#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// One log for the whole program, so calls on different controllers come out in the order they
// happened. It outlives a test, which is why TearDown has to empty it.
std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

// Writes each call the toolkit makes on it into the journal under its own name. The overrides do
// not pass the call on to the base class, except loadView, which needs the base to make the view.
class Screen : public ViewController {
 public:
  // Calling view() here runs loadView and viewDidLoad from inside the constructor, with name_
  // already set. A subclass's own overrides would not be reached at that point, as the object is
  // still a Screen.
  explicit Screen(std::string name, bool touchViewInInit = false) : name_(std::move(name)) {
    setTitle(name_);
    if (touchViewInInit) view();
  }
  void loadView() override {
    journal().push_back(name_ + ".loadView");
    ViewController::loadView();
  }
  void viewDidLoad() override { journal().push_back(name_ + ".didLoad"); }
  void viewWillAppear(bool) override { journal().push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { journal().push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { journal().push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { journal().push_back(name_ + ".didDisappear"); }
  // A null parent means the controller is leaving its container, which the journal shows as From
  // in place of To.
  void willMoveToParentViewController(ViewController* p) override {
    journal().push_back(name_ + (p ? ".willMoveTo" : ".willMoveFrom"));
  }
  void didMoveToParentViewController(ViewController* p) override {
    journal().push_back(name_ + (p ? ".didMoveTo" : ".didMoveFrom"));
  }
  void viewDidUnload() override { journal().push_back(name_ + ".didUnload"); }

 private:
  std::string name_;
};

Ref<Screen> screen(const std::string& name) { return makeRef<Screen>(name); }

class ControllersTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Warnings are cleared here so that a test can count exactly the ones it caused.
    clearToolkitWarnings();
    window_ = Window::make();
  }
  void TearDown() override {
    // Taking the root away can itself make controllers write their last calls, and so can work
    // still waiting on the run loop. The journal is therefore cleared after both.
    ViewController::setRootViewController(*window_, nullptr);
    platform::RunLoop::main().runPending();
    journal().clear();
    UITest::TearDown();
  }
  // The journal since the last call.
  std::vector<std::string> take() {
    auto out = journal();
    journal().clear();
    return out;
  }
  // Loading and first appearance are thrown out of the journal, so a test that begins with this
  // sees just what its own steps cause.
  void show(const Ref<ViewController>& root) {
    ViewController::setRootViewController(*window_, root);
    window_->makeKeyAndVisible();
    take();
  }
  // A navigation controller with `root`, shown and laid out.
  Ref<NavigationController> showAtRoot(const Ref<ViewController>& root) {
    auto nav = NavigationController::withRoot(root);
    show(nav);
    uitest::turn();
    return nav;
  }
  Ref<Window> window_;
};

using Lines = std::vector<std::string>;

TEST_F(ControllersTest, TheViewLoadsOnFirstUseAlsoInsideInit) {
  auto lazy = screen("A");
  EXPECT_FALSE(lazy->isViewLoaded());
  EXPECT_TRUE(take().empty());
  // The second call must find the view made by the first; a second pair of lines in the journal
  // would mean it was loaded twice.
  lazy->view();
  lazy->view();
  EXPECT_EQ(take(), (Lines{"A.loadView", "A.didLoad"}));

  auto eager = makeRef<Screen>("B", true);
  EXPECT_TRUE(eager->isViewLoaded());
  EXPECT_EQ(take(), (Lines{"B.loadView", "B.didLoad"}));
}

TEST_F(ControllersTest, AWindowRootAppearsWhenTheWindowShowsAndWhenReplaced) {
  auto a = screen("A");
  // Setting the root loads its view even though the window is not showing yet. The appearance
  // calls wait for makeKeyAndVisible.
  ViewController::setRootViewController(*window_, a);
  EXPECT_EQ(take(), (Lines{"A.loadView", "A.didLoad"}));
  window_->makeKeyAndVisible();
  EXPECT_EQ(take(), (Lines{"A.willAppear", "A.didAppear"}));
  EXPECT_EQ(a->view()->frame(), window_->bounds());
  auto b = screen("B");
  ViewController::setRootViewController(*window_, b);
  // The old root is told it will go before the new one loads, and both will-calls come before both
  // did-calls. Code in B.viewDidLoad thus runs when A has heard the first of its two calls but not
  // the second.
  EXPECT_EQ(take(), (Lines{"A.willDisappear", "B.loadView", "B.didLoad", "B.willAppear", "A.didDisappear",
                           "B.didAppear"}));
  window_->setHidden(true);
  EXPECT_EQ(take(), (Lines{"B.willDisappear", "B.didDisappear"}));
}

TEST_F(ControllersTest, PushPopAndSetStackCallAppearanceInOrder) {
  auto a = screen("A"), b = screen("B"), c = screen("C");
  auto nav = NavigationController::withRoot(a);
  // The root of a new navigation controller gets both move calls at once, and its view is not
  // loaded for it.
  EXPECT_EQ(take(), (Lines{"A.willMoveTo", "A.didMoveTo"}));
  show(nav);
  struct Step {
    const char* name;
    std::function<void()> change;
    Lines expected;
  };
  // The steps share one controller and each starts from the stack the last one left: [A], [A B],
  // [A B C], [A B], [A], [A], [A C], [B]. Reordering or dropping a step changes what the later
  // ones must expect. A view loaded once stays loaded after a pop, so C and B come back in the
  // last two steps without loadView. When [B] replaces [A C], A gets its move calls but no
  // appearance calls, since C covered it.
  const Step steps[] = {
      {"push B", [&] { nav->pushViewController(b, false); },
       {"B.willMoveTo", "B.loadView", "B.didLoad", "A.willDisappear", "B.willAppear", "A.didDisappear",
        "B.didAppear", "B.didMoveTo"}},
      {"push C", [&] { nav->pushViewController(c, false); },
       {"C.willMoveTo", "C.loadView", "C.didLoad", "B.willDisappear", "C.willAppear", "B.didDisappear",
        "C.didAppear", "C.didMoveTo"}},
      {"pop", [&] { EXPECT_EQ(nav->popViewControllerAnimated(false), c); },
       {"C.willMoveFrom", "C.willDisappear", "B.willAppear", "C.didDisappear", "B.didAppear", "C.didMoveFrom"}},
      {"pop to root", [&] { EXPECT_EQ(nav->popToRootViewControllerAnimated(false), (std::vector<Ref<ViewController>>{b})); },
       {"B.willMoveFrom", "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "B.didMoveFrom"}},
      {"pop the root", [&] { EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr); }, {}},
      {"set stack [A C]", [&] { nav->setViewControllers({a, c}); },
       {"C.willMoveTo", "A.willDisappear", "C.willAppear", "A.didDisappear", "C.didAppear", "C.didMoveTo"}},
      {"set stack [B]", [&] { nav->setViewControllers({b}); },
       {"A.willMoveFrom", "C.willMoveFrom", "B.willMoveTo", "C.willDisappear", "B.willAppear", "C.didDisappear",
        "B.didAppear", "A.didMoveFrom", "C.didMoveFrom", "B.didMoveTo"}},
  };
  for (auto& step : steps) {
    step.change();
    EXPECT_EQ(take(), step.expected) << step.name;
  }
  EXPECT_EQ(nav->viewControllers(), (std::vector<Ref<ViewController>>{b}));
  EXPECT_EQ(b->navigationController(), nav.get());
  EXPECT_EQ(a->navigationController(), nullptr);
  EXPECT_TRUE(b->view()->isDescendantOfView(nav->view().get()));
  EXPECT_EQ(a->view()->superview(), nullptr);
}

TEST_F(ControllersTest, AStackChangedOffScreenCallsNoAppearance) {
  auto a = screen("A"), b = screen("B");
  auto nav = NavigationController::withRoot(a);
  // With the navigation controller not on screen a push makes the move calls and nothing more:
  // neither view is loaded, and didMoveTo does not wait for an appearance.
  nav->pushViewController(b, false);
  EXPECT_EQ(take(), (Lines{"A.willMoveTo", "A.didMoveTo", "B.willMoveTo", "B.didMoveTo"}));
  show(nav);
  // Only the top appears with the controller.
  window_->setHidden(true);
  window_->setHidden(false);
  EXPECT_EQ(take(), (Lines{"B.willDisappear", "B.didDisappear", "B.willAppear", "B.didAppear"}));
}

// Animations here run on a clock the test moves by hand, so a transition stays half done until
// advance is called. scoped_ refers to clock_, so clock_ must stay declared before it: it is then
// built first and destroyed last.
class ControllerTransitionTest : public ControllersTest {
 protected:
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
};

TEST_F(ControllerTransitionTest, AnAnimatedPushEndsOnTheClockAndRefusesAnotherMeanwhile) {
  auto a = screen("A"), b = screen("B"), c = screen("C");
  auto nav = NavigationController::withRoot(a);
  show(nav);
  bool shown = false;
  nav->didShowViewController = [&](NavigationController&, ViewController& vc, bool) { shown = &vc == b.get(); };
  nav->pushViewController(b, true);
  // The stack changes at once, while the did-calls and didMoveTo wait for the end of the
  // animation. Code that reads topViewController during a push gets the new controller.
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(take(), (Lines{"B.willMoveTo", "B.loadView", "B.didLoad", "A.willDisappear", "B.willAppear"}));
  // Refused, not queued: C gets no move call and is not loaded, the top stays B, and one warning
  // is left.
  nav->pushViewController(c, true);
  EXPECT_EQ(nav->topViewController(), b);
  ASSERT_EQ(toolkitWarnings().size(), 1u);
  // At 0.2 seconds the push is still running and has nothing new to report; by 0.4 it has ended.
  clock_.advance(platform::Seconds(0.2));
  EXPECT_TRUE(take().empty());
  clock_.advance(platform::Seconds(0.2));
  EXPECT_EQ(take(), (Lines{"A.didDisappear", "B.didAppear", "B.didMoveTo"}));
  EXPECT_TRUE(shown);
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->frame(), nav->contentFrame());
}

TEST_F(ControllersTest, FullScreenPresentationHidesThePresenterAndDismissMirrorsIt) {
  auto a = screen("A"), b = screen("B"), m = screen("M");
  auto nav = NavigationController::withRoot(a);
  nav->pushViewController(b, false);
  show(nav);
  int completions = 0;
  // Asked of the top screen, the presentation is its container's.
  ASSERT_TRUE(b->presentViewController(m, false, [&] { ++completions; }));
  // The presenter's didDisappear comes after the new screen's didAppear, the other way round from
  // a push. B gets the calls as the top of the stack, though its navigation controller is the one
  // that presents.
  EXPECT_EQ(take(), (Lines{"M.loadView", "M.didLoad", "B.willDisappear", "M.willAppear", "M.didAppear",
                           "B.didDisappear"}));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(nav->presentedViewController(), m);
  EXPECT_EQ(m->presentingViewController(), nav.get());
  // A full-screen presentation takes the presenter's view out of the window, and the dismissal
  // below puts it back.
  EXPECT_EQ(nav->view()->window(), nullptr);
  EXPECT_EQ(m->view()->frame(), window_->bounds());
  EXPECT_EQ(nav->visibleViewController(), m.get());
  m->dismissViewController(false, [&] { ++completions; });
  // Again the controller coming in finishes before the one going out: B.didAppear, then
  // M.didDisappear.
  EXPECT_EQ(take(), (Lines{"M.willDisappear", "B.willAppear", "B.didAppear", "M.didDisappear"}));
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(nav->view()->window(), window_.get());
  EXPECT_EQ(m->view()->window(), nullptr);
}

TEST_F(ControllersTest, FormSheetsOnTabletsLeaveThePresenterOnScreen) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  window_ = Window::make();
  auto a = screen("A"), sheet = screen("S");
  show(a);
  sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  ASSERT_TRUE(a->presentViewController(sheet, false));
  // A gets no call, neither here nor on the dismissal, because it stays visible around the sheet.
  EXPECT_EQ(take(), (Lines{"S.loadView", "S.didLoad", "S.willAppear", "S.didAppear"}));
  // The sheet's view fills the sheet's frame, centred in the window.
  View* frame = sheet->view()->superview();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->superview(), window_.get());
  // (768 - 540) / 2 = 114 and (1024 - 620) / 2 = 202. The sheet's view lies inside this frame
  // view, so its own origin is 0, 0.
  EXPECT_EQ(frame->frame(), Rect::make(114, 202, 540, 620));
  EXPECT_EQ(sheet->view()->frame(), Rect::make(0, 0, 540, 620));
  EXPECT_EQ(a->view()->window(), window_.get());
  a->dismissViewController(false);
  EXPECT_EQ(take(), (Lines{"S.willDisappear", "S.didDisappear"}));
  // The one subview left is the root's view; whatever the presentation added to the window must be
  // gone.
  EXPECT_EQ(window_->subviews().size(), 1u);
}

TEST_F(ControllersTest, AFormSheetsFrameSizesTheSheetAboutItsCentreAndNothingElse) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  window_ = Window::make();
  auto a = screen("A"), sheet = screen("S");
  show(a);
  sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  // A preferred size (a popover's) leaves the form sheet at its own size.
  sheet->setPreferredContentSize({320, 1144});
  ASSERT_TRUE(a->presentViewController(sheet, true));
  View* frame = sheet->view()->superview();
  ASSERT_NE(frame, nullptr);
  // The bounds are changed while the sheet is still coming in, and the end of the animation must
  // not set the old size back. The centre stays put: (768 - 480) / 2 = 144 and (1024 - 396) / 2 =
  // 314.
  frame->setBounds(Rect::make(0, 0, 480, 396));
  uitest::wait(0.6);
  EXPECT_FALSE(a->isInTransition());
  EXPECT_EQ(window_->bounds().size, (Size{768, 1024}));
  EXPECT_EQ(frame->frame(), Rect::make(144, 314, 480, 396));
  EXPECT_EQ(sheet->view()->bounds().size, (Size{480, 396}));
  a->dismissViewController(true);
  uitest::wait(0.6);
  EXPECT_EQ(sheet->view()->superview(), nullptr);
  EXPECT_EQ(window_->subviews().size(), 1u);
}

TEST_F(ControllersTest, AFormSheetOnAPhoneIsFullScreen) {
  auto a = screen("A"), sheet = screen("S");
  show(a);
  sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  ASSERT_TRUE(a->presentViewController(sheet, false));
  // The style asks for a form sheet, yet the calls are those of a full-screen presentation: A is
  // told that it disappears and the sheet fills the window.
  EXPECT_EQ(take(), (Lines{"S.loadView", "S.didLoad", "A.willDisappear", "S.willAppear", "S.didAppear",
                           "A.didDisappear"}));
  EXPECT_EQ(sheet->view()->frame(), window_->bounds());
}

TEST_F(ControllerTransitionTest, RefusedPresentationsWarnAndRunNoCompletion) {
  auto a = screen("A"), m = screen("M"), other = screen("O"), offscreen = screen("X");
  show(a);
  offscreen->view();
  // Animated, with the clock standing still, so M is in its transition during the whole table
  // below. A presentation without animation would leave the second case nothing to be refused for.
  ASSERT_TRUE(a->presentViewController(m, true));
  take();
  struct Case {
    const char* name;
    std::function<bool(ViewController::Completion)> present;
    const char* warning;
  };
  // In the last case the presenter is off the window as well, so two reasons apply; the warning
  // about the controller to be presented is the one that is given.
  const Case cases[] = {
      {"while presenting", [&](auto done) { return a->presentViewController(other, false, done); },
       "which is already presenting"},
      {"from a presented controller in its transition",
       [&](auto done) { return m->presentViewController(other, false, done); }, "in progress"},
      {"from a view not in a window", [&](auto done) { return offscreen->presentViewController(other, false, done); },
       "not in the window hierarchy"},
      {"a controller already on screen", [&](auto done) { return offscreen->presentViewController(a, false, done); },
       "already on screen"},
  };
  for (auto& c : cases) {
    // Cleared for each case, so a count of one means that this refusal warned exactly once.
    clearToolkitWarnings();
    bool ran = false;
    EXPECT_FALSE(c.present([&] { ran = true; })) << c.name;
    EXPECT_FALSE(ran) << c.name;
    ASSERT_EQ(toolkitWarnings().size(), 1u) << c.name;
    EXPECT_NE(toolkitWarnings()[0].find(c.warning), std::string::npos) << c.name << ": " << toolkitWarnings()[0];
  }
  // A refusal leaves no trace on the controllers: O was not even loaded, which is why its loadView
  // still turns up in the presentation that succeeds below.
  EXPECT_TRUE(take().empty());
  // Once the transition has ended the presented controller may present.
  clock_.advance(platform::Seconds(0.3));
  EXPECT_EQ(take(), (Lines{"M.didAppear", "A.didDisappear"}));
  EXPECT_TRUE(m->presentViewController(other, false));
  EXPECT_EQ(take(), (Lines{"O.loadView", "O.didLoad", "M.willDisappear", "O.willAppear", "O.didAppear",
                           "M.didDisappear"}));
  // Dismissing from the bottom takes the whole chain away.
  a->dismissViewController(false);
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(m->presentedViewController(), nullptr);
  EXPECT_EQ(a->view()->window(), window_.get());
}

TEST_F(ControllerTransitionTest, AnAnimatedPresentationCompletesAfterTheDidCalls) {
  auto a = screen("A"), m = screen("M");
  show(a);
  std::vector<std::string> order;
  ASSERT_TRUE(a->presentViewController(m, true, [&] { journal().push_back("completion"); }));
  EXPECT_TRUE(m->isBeingPresented());
  clock_.advance(platform::Seconds(0.3));
  // The completion runs last, after both did-calls, so it finds the presenter already off the
  // screen.
  EXPECT_EQ(take(), (Lines{"M.loadView", "M.didLoad", "A.willDisappear", "M.willAppear", "M.didAppear",
                           "A.didDisappear", "completion"}));
  EXPECT_FALSE(m->isBeingPresented());
  m->dismissViewController(true, [&] { journal().push_back("completion"); });
  EXPECT_TRUE(m->isBeingDismissed());
  // The dismissal makes its will-calls at once. The did-calls and the completion need the clock to
  // move.
  EXPECT_EQ(take(), (Lines{"M.willDisappear", "A.willAppear"}));
  clock_.advance(platform::Seconds(0.3));
  EXPECT_EQ(take(), (Lines{"A.didAppear", "M.didDisappear", "completion"}));
}

TEST_F(ControllersTest, ToolbarShowsTheTopItemsAndAPromptMakesTheBarTaller) {
  auto a = screen("A"), b = screen("B");
  auto item = BarButtonItem::withTitle("Edit", BarButtonItemStyle::bordered, nullptr);
  a->setToolbarItems({item});
  auto nav = NavigationController::withRoot(a);
  show(nav);
  EXPECT_TRUE(nav->toolbar()->isHidden());
  nav->setToolbarHidden(false);
  // Bars and content views get their new places on a turn of the run loop, so frames are read
  // after one.
  uitest::turn();
  EXPECT_FALSE(nav->toolbar()->isHidden());
  EXPECT_EQ(nav->toolbar()->items(), (std::vector<Ref<BarButtonItem>>{item}));
  EXPECT_EQ(nav->navigationBar()->frame(), Rect::make(0, 20, 320, 44));
  // The content begins under the status bar and the navigation bar, 20 + 44 = 64, and ends above
  // the toolbar of 44, which leaves 460.
  EXPECT_EQ(a->view()->frame(), Rect::make(0, 64, 320, 568 - 64 - 44));
  nav->pushViewController(b, false);
  EXPECT_TRUE(nav->toolbar()->items().empty());
  // The prompt adds 30 to the bar, 44 to 74, so the content starts at 94 and is 568 - 94 - 44 =
  // 430 high. It belongs to B's item, so popping B brings the bar back to 44.
  b->navigationItem()->setPrompt("Choose one");
  uitest::turn();
  EXPECT_EQ(nav->navigationBar()->frame(), Rect::make(0, 20, 320, 74));
  EXPECT_EQ(b->view()->frame(), Rect::make(0, 94, 320, 568 - 94 - 44));
  EXPECT_NE(uitest::findByText(*nav->navigationBar(), "Choose one"), nullptr);
  nav->popViewControllerAnimated(false);
  uitest::turn();
  EXPECT_EQ(nav->navigationBar()->frame(), Rect::make(0, 20, 320, 44));
  EXPECT_EQ(nav->toolbar()->items(), (std::vector<Ref<BarButtonItem>>{item}));
}

TEST_F(ControllersTest, APanelAtTheScreensTopKeepsItsBarClearOfTheStatusBarFromSystemSeven) {
  for (const char* version : {"7.0", "6.1"}) {
    SCOPED_TRACE(version);
    platform::DeviceProfile::setCurrent(phoneProfile(version));
    auto root = screen("Root"), inner = screen("Inner");
    auto holder = makeRef<ViewController>();
    show(holder);
    // A side panel narrower than the screen, its top at the screen's top.
    auto panel = NavigationController::withRoot(root);
    holder->addChildViewController(panel);
    panel->view()->setFrame(Rect::make(0, 0, 270, 568));
    holder->view()->addSubview(panel->view());
    panel->pushViewController(inner, false);
    uitest::turn();
    // With 7.0 the bar moves down by the 20 points of the status bar, and with 6.1 it starts at 0.
    // In both the content follows directly below, at 64 or at 44.
    const double top = std::string(version) == "7.0" ? 20 : 0;
    EXPECT_EQ(panel->navigationBar()->frame().minY(), top);
    EXPECT_EQ(inner->view()->frame().minY(), top + panel->navigationBar()->frame().height());
    // The panel is taken out of the view tree and of its parent, so the next version begins with a
    // holder and a panel of its own.
    panel->view()->removeFromSuperview();
    panel->removeFromParentViewController();
  }
}

// A screen whose view is a scroll view.
class ScrollScreen : public ViewController {
 public:
  void loadView() override { setView(View::make<ScrollView>(Rect::make(0, 0, 320, 480))); }
  // The cast holds because loadView makes a ScrollView. Calling this first is fine too, since
  // view() loads the view when needed.
  ScrollView& scroll() { return static_cast<ScrollView&>(*view()); }
};

Ref<ScrollScreen> underTopBars() {
  auto screen = makeRef<ScrollScreen>();
  screen->setExtendsUnderTopBars(true);
  return screen;
}

TEST_F(ControllersTest, AControllerUnderTheTopBarsGetsWhatTheyCoverAsItsTopInset) {
  auto under = underTopBars(), plain = makeRef<ScrollScreen>();
  auto nav = showAtRoot(under);
  EXPECT_EQ(nav->navigationBar()->frame(), Rect::make(0, 20, 320, 44));
  EXPECT_EQ(under->view()->frame(), Rect::make(0, 0, 320, 568));
  EXPECT_EQ(nav->contentFrame(), under->view()->frame());
  // The view reaches up to 0, so the inset has to cover what hides its top: 20 + 44 = 64. The
  // offset of -64 lets the content's first line rest just below the bar.
  EXPECT_EQ(under->scroll().contentInset().top, 64);
  EXPECT_EQ(under->scroll().contentOffset().y, -64) << "resting at the top of its range";
  // The point lies inside the bar, which spans 20 to 64, and also inside the view beneath it; the
  // bar must win or its buttons could not be tapped.
  auto hit = window_->hitTest({160, 40}, nullptr);
  EXPECT_TRUE(hit && (hit == nav->navigationBar() || hit->isDescendantOfView(nav->navigationBar().get())))
      << "the bar lies over the view";

  // A prompt makes the bar taller: the inset grows, the content stays at the top.
  under->navigationItem()->setPrompt("Offline");
  uitest::turn();
  EXPECT_EQ(nav->navigationBar()->frame(), Rect::make(0, 20, 320, 74));
  EXPECT_EQ(under->scroll().contentInset().top, 94);
  EXPECT_EQ(under->scroll().contentOffset().y, -94);
  // Away from the top too, what showed just below the bar stays in place.
  under->scroll().setContentOffset({0, 100});
  under->navigationItem()->setPrompt("");
  uitest::turn();
  EXPECT_EQ(under->scroll().contentInset().top, 64);
  EXPECT_EQ(under->scroll().contentOffset().y, 130);

  // A controller that does not ask lies below the bars, its inset its own.
  nav->pushViewController(plain, false);
  uitest::turn();
  EXPECT_EQ(plain->view()->frame(), Rect::make(0, 64, 320, 568 - 64));
  EXPECT_EQ(nav->contentFrame(), plain->view()->frame());
  EXPECT_EQ(plain->scroll().contentInset().top, 0);
  nav->popViewControllerAnimated(false);
  uitest::turn();
  EXPECT_EQ(under->view()->frame(), Rect::make(0, 0, 320, 568));
}

TEST_F(ControllerTransitionTest, AViewUnderTheTopBarsKeepsItsTopWhileAPushSlidesItAway) {
  auto under = underTopBars(), plain = makeRef<ScrollScreen>();
  auto nav = showAtRoot(under);
  nav->pushViewController(plain, true);
  // During the push the content frame already follows the new top, which begins at 64. The
  // outgoing view must keep its 0, or it would jump down as it slides away.
  EXPECT_EQ(under->view()->frame().minY(), 0);
  EXPECT_EQ(plain->view()->frame().minY(), 64);
  clock_.advance(platform::Seconds(0.4));
  EXPECT_EQ(plain->view()->frame(), nav->contentFrame());
}

// Counts the pops and then lets the base class do the work, so the stack still changes as usual.
class CountingNavigation : public NavigationController {
 public:
  int pops = 0;
  Ref<ViewController> popViewControllerAnimated(bool animated) override {
    ++pops;
    return NavigationController::popViewControllerAnimated(animated);
  }
};

// The tap has to go through the virtual popViewControllerAnimated. If the bar changed the stack
// directly, a subclass that overrides the method would not hear of it and pops would stay 0.
TEST_F(ControllersTest, TheBackButtonPopsThroughTheOverride) {
  auto a = screen("A"), b = screen("B");
  auto nav = NavigationController::withRoot<CountingNavigation>(a);
  show(nav);
  nav->pushViewController(b, false);
  uitest::turn();
  auto back = nav->navigationBar()->backButton();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->currentTitle(), "A");
  {
    // The pop begun by the tap is animated, so for this block the time is moved by hand, by 0.4
    // seconds, to bring it to its end before the stack is checked.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    ASSERT_TRUE(uitest::tap(*back));
    clock.advance(platform::Seconds(0.4));
  }
  EXPECT_EQ(nav->pops, 1);
  EXPECT_EQ(nav->viewControllers(), (std::vector<Ref<ViewController>>{a}));
  EXPECT_EQ(nav->navigationBar()->items().size(), 1u);
}

TEST_F(ControllersTest, ChildrenHearTheirMovesAndTheParentsAppearance) {
  auto parent = screen("P"), child = screen("C");
  show(parent);
  // Adding makes the willMoveTo call itself, but didMoveTo is left to the caller, who makes it
  // once the view is in place. Begin and end go around addSubview so that the child hears its
  // appearance in step with it.
  parent->addChildViewController(child);
  child->beginAppearanceTransition(true, false);
  parent->view()->addSubview(child->view());
  child->endAppearanceTransition();
  child->didMoveToParentViewController(parent.get());
  EXPECT_EQ(take(), (Lines{"C.willMoveTo", "C.loadView", "C.didLoad", "C.willAppear", "C.didAppear", "C.didMoveTo"}));
  EXPECT_EQ(child->parentViewController(), parent.get());
  window_->setHidden(true);
  // The parent passes its appearance on to its children: its own will-call comes first, then the
  // child's, and the same again for the did-calls.
  EXPECT_EQ(take(), (Lines{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"}));
  // Leaving mirrors joining: here the caller makes the will-call and
  // removeFromParentViewController makes didMoveFrom. No appearance call comes with it, since the
  // window is hidden and the child has disappeared already.
  child->willMoveToParentViewController(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  EXPECT_EQ(take(), (Lines{"C.willMoveFrom", "C.didMoveFrom"}));
  EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST_F(ControllersTest, BeforeSystemSixAMemoryWarningDropsAViewOffScreen) {
  struct Case {
    const char* version;
    bool dropped;
  };
  for (auto c : {Case{"5.1", true}, Case{"7.0", false}}) {
    platform::DeviceProfile::setCurrent(phoneProfile(c.version));
    auto shown = screen("S"), hidden = screen("H");
    show(shown);
    // Loads the view without putting it in a window, which is the state that makes it open to
    // being dropped. The journal is then emptied so that just the warning's effects remain.
    hidden->view();
    take();
    for (auto& vc : ViewController::liveControllers()) vc->didReceiveMemoryWarning();
    EXPECT_TRUE(shown->isViewLoaded()) << c.version;
    EXPECT_EQ(hidden->isViewLoaded(), !c.dropped) << c.version;
    EXPECT_EQ(take(), c.dropped ? Lines{"H.didUnload"} : Lines{}) << c.version;
    if (c.dropped) {
      // A dropped view is made anew at the next use, with loadView and viewDidLoad both running a
      // second time, so those two must be fit to run more than once.
      hidden->view();
      EXPECT_EQ(take(), (Lines{"H.loadView", "H.didLoad"}));
    }
  }
}

// A Screen that also records rotation calls, in the same journal as the appearance calls, so their
// order can be checked together. The mask can be changed by a test to refuse some orientations.
class Turning : public Screen {
 public:
  unsigned mask = kOrientationMaskAll;
  using Screen::Screen;
  unsigned supportedInterfaceOrientations() const override { return mask; }
  void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override {
    journal().push_back("willRotate " + std::to_string(int(o)));
  }
  void willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double) override {
    journal().push_back("willAnimate");
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation o) override {
    journal().push_back("didRotate from " + std::to_string(int(o)));
  }
  void viewWillTransitionToSize(Size s) override {
    journal().push_back("toSize " + formatNumber(s.width) + "x" + formatNumber(s.height));
  }
};

TEST_F(ControllersTest, RotationAsksTheShownControllersAndTurnsTheirViews) {
  struct Case {
    const char* version;
    Lines expected;
    Rect windowBounds;
  };
  // The two versions differ in what turns. With 7.0 the window keeps its 320 x 568 bounds and just
  // the view inside becomes 568 x 320. With 8.0 the window's bounds turn too, and the new size is
  // announced before the rotation calls.
  const Case cases[] = {
      {"7.0", {"willRotate 4", "willAnimate", "didRotate from 1"}, Rect::make(0, 0, 320, 568)},
      {"8.0", {"toSize 568x320", "willRotate 4", "willAnimate", "didRotate from 1"}, Rect::make(0, 0, 568, 320)},
  };
  for (auto& c : cases) {
    platform::DeviceProfile::setCurrent(phoneProfile(c.version));
    // Brings the orientation back to portrait, which each case counts on: both expect "didRotate
    // from 1". The window is made after the profile is set and the application reset.
    Application::shared().reset();
    window_ = Window::make();
    auto turning = makeRef<Turning>("T");
    show(turning);
    ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeLeft)) << c.version;
    EXPECT_EQ(take(), c.expected) << c.version;
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::landscapeLeft);
    EXPECT_EQ(window_->bounds(), c.windowBounds) << c.version;
    EXPECT_EQ(turning->view()->bounds(), Rect::make(0, 0, 568, 320)) << c.version;
    // The controller is taken off while the window is still showing, so it writes disappearance
    // calls. These stay in the journal until the show() that comes next throws them out.
    ViewController::setRootViewController(*window_, nullptr);
    window_->setHidden(true);
  }
  // A shown controller that keeps to portrait stops the turn.
  Application::shared().reset();
  window_ = Window::make();
  auto upright = makeRef<Turning>("U");
  upright->mask = kOrientationMaskPortrait;
  show(upright);
  // A refusal has to come before the first rotation call: the result is false, the journal is
  // empty and the status bar stays in portrait.
  EXPECT_FALSE(uitest::rotate(InterfaceOrientation::landscapeRight));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::portrait);
}

TEST_F(ControllersTest, TheDriversMemoryWarningReachesEveryController) {
  platform::DeviceProfile::setCurrent(phoneProfile("5.1"));
  auto shown = screen("S"), offscreen = screen("O");
  show(shown);
  offscreen->view();
  take();
  int posted = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "UIApplicationDidReceiveMemoryWarningNotification", [&](const platform::Notification&) { ++posted; });
  // One warning has to arrive by two roads: once as a notification and also at the controllers
  // themselves. The journal shows the second, as the off-screen view is dropped under 5.1 while
  // the shown one is kept.
  uitest::memoryWarning();
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(take(), (Lines{"O.didUnload"}));
}

}  // namespace
