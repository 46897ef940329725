// Controls through the test driver: event order, slop, disabled controls,
// value changes only from the user, bars and their items.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/PageControl.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/controls/NavigationBar.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// A 20-point square of one colour.
Ref<Image> square(Color color) {
  // The fill covers the full 20 by 20 of the context; the button layout cases below count on that
  // width and height.
  auto context = GraphicsContext::imageContext({20, 20}, false, 1);
  context->setFillColor(color);
  context->fillRect(Rect::make(0, 0, 20, 20));
  return context->makeImage();
}

// gtest builds a new fixture object for each test, so the window and the list of events start
// fresh every time.
class ControlsTest : public zelk::test::UITest {
 protected:
  // The base class sets up first, then the window is made key and visible, so a test can add
  // controls and send touches at once.
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->makeKeyAndVisible();
  }
  // Logs the control's touch and value events into events_ by short name, in the order they
  // arrive. It doesn't clear the list, and controls recorded in the same test share it, so a test
  // that moves on to a second control clears it first.
  void record(Control& c) {
    const std::pair<unsigned, const char*> names[] = {
        {kControlEventTouchDown, "down"},           {kControlEventTouchDragInside, "drag-inside"},
        {kControlEventTouchDragOutside, "drag-outside"}, {kControlEventTouchDragEnter, "enter"},
        {kControlEventTouchDragExit, "exit"},       {kControlEventTouchUpInside, "up-inside"},
        {kControlEventTouchUpOutside, "up-outside"}, {kControlEventTouchCancel, "cancel"},
        {kControlEventValueChanged, "value"},
    };
    for (auto& [event, name] : names) {
      // The handler needs a string of its own that outlives the loop. A structured binding such as
      // name can't be captured by a lambda before C++20, so a plain variable is captured instead.
      std::string n = name;
      c.addTarget(event, [this, n](Control&, const Event*) { events_.push_back(n); });
    }
  }
  Ref<Window> window_;
  std::vector<std::string> events_;
};

TEST_F(ControlsTest, ButtonEventOrderFollowsTheTouch) {
  auto button = Button::withType(ButtonType::system, Rect::make(100, 100, 60, 30));
  button->setTitle("Go", kControlStateNormal);
  window_->addSubview(button);
  record(*button);
  struct Case {
    const char* name;
    // Window points the touch visits after going down at (130, 115); an empty list is a plain tap.
    std::vector<Point> moves;
    std::vector<std::string> expected;
  };
  // The button spans x 100 to 160 and y 100 to 130. (200, 120) is 40 points past its right edge
  // and still counts as inside, while (300, 300) is 140 to the right and 170 below and counts as
  // outside. On a crossing, exit or enter comes before the drag event of the same move.
  const Case cases[] = {
      {"tap", {}, {"down", "up-inside"}},
      {"drag within the slop", {{200, 120}}, {"down", "drag-inside", "up-inside"}},
      {"drag out and lift", {{300, 300}}, {"down", "exit", "drag-outside", "up-outside"}},
      {"out and back", {{300, 300}, {130, 115}},
       {"down", "exit", "drag-outside", "enter", "drag-inside", "up-inside"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same button and list, so what the case before logged has to go.
    events_.clear();
    // Constructing the sequence already puts the finger down: the highlight is checked before any
    // move.
    uitest::TouchSequence touch(*window_, {130, 115});
    EXPECT_EQ(touch.hitView(), button);
    EXPECT_TRUE(button->isHighlighted());
    for (auto& p : c.moves) touch.moveTo(p);
    touch.lift();
    EXPECT_EQ(events_, c.expected);
    EXPECT_FALSE(button->isHighlighted());
  }
  events_.clear();
  {
    // There is no lift here on purpose. The sequence is destroyed at the closing brace, and that
    // is what ends the touch with a cancel.
    uitest::TouchSequence touch(*window_, {130, 115});
  }  // cancelled
  EXPECT_EQ(events_, (std::vector<std::string>{"down", "cancel"}));
}

TEST_F(ControlsTest, DisabledControlsGetNothing) {
  auto button = Button::withType(ButtonType::custom, Rect::make(0, 100, 60, 30));
  window_->addSubview(button);
  record(*button);
  // The handlers were added while the button was enabled, so an empty list shows that they are
  // held back, not that they are absent.
  button->setEnabled(false);
  EXPECT_TRUE(uitest::tap(*button));  // the touch lands on it...
  EXPECT_TRUE(events_.empty());       // ...and does nothing
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlsTest, ValueChangedOnlyForTheUsersChanges) {
  // The frame asks for no size at all; the switch takes its own, 51 by 31.
  auto toggle = View::make<Switch>(Rect::make(10, 100, 0, 0));
  window_->addSubview(toggle);
  EXPECT_EQ(toString(toggle->frame().size), "(51, 31)");
  record(*toggle);
  // A change from code is silent. It also turns the switch on, so the tap that follows turns it
  // off and sends the value event between down and up-inside.
  toggle->setOn(true);
  EXPECT_TRUE(events_.empty());
  ASSERT_TRUE(uitest::tap(*toggle));
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(events_, (std::vector<std::string>{"down", "value", "up-inside"}));

  auto slider = View::make<Slider>(Rect::make(10, 200, 228, 34));
  window_->addSubview(slider);
  events_.clear();
  record(*slider);
  // The thumb can travel 228 - 28 = 200 points, so 0.25 puts its left edge at 50 and its centre at
  // 50 + 14 = 64. Dragging the centre to 164 is 100 points, half the travel, which gives 0.75.
  slider->setValue(0.25f);
  EXPECT_TRUE(events_.empty());
  // The thumb (28 wide) sits at 0.25 of the 200 points it can travel.
  Point thumb = slider->convertPointToWindow({50 + 14, 17});
  {
    uitest::TouchSequence drag(*window_, thumb);
    drag.moveTo(slider->convertPointToWindow({150 + 14, 17}));
    drag.lift();
  }
  EXPECT_FLOAT_EQ(slider->value(), 0.75f);
  EXPECT_EQ(events_, (std::vector<std::string>{"down", "drag-inside", "value", "up-inside"}));
  // A touch beside the thumb moves nothing.
  {
    // At 0.75 the thumb covers x 150 to 178. The touch starts at 20 and moves on to 200, beyond
    // the thumb, and still doesn't pick it up: where the touch goes down decides.
    uitest::TouchSequence miss(*window_, slider->convertPointToWindow({20, 17}));
    miss.moveTo(slider->convertPointToWindow({200, 17}));
    miss.lift();
  }
  EXPECT_FLOAT_EQ(slider->value(), 0.75f);
}

TEST_F(ControlsTest, SegmentsAndPagesChangeOnTaps) {
  auto segments = SegmentedControl::withItems({"One", "Two", "Three"});
  segments->setFrame(Rect::make(0, 100, 300, 29));
  window_->addSubview(segments);
  record(*segments);
  // Three segments share 300 points, 100 each, so x 250 falls in the last one, index 2.
  uitest::tap(*window_, segments->convertPointToWindow({250, 10}));
  EXPECT_EQ(segments->selectedSegmentIndex(), 2);
  // Tapping the segment that is already selected sends the touch events again but no second value
  // event.
  uitest::tap(*window_, segments->convertPointToWindow({250, 10}));
  EXPECT_EQ(events_, (std::vector<std::string>{"down", "value", "up-inside", "down", "up-inside"}));

  // The bar style is compact before the flat look, the same height in it.
  for (bool flat : {false, true}) {
    // The profile changes under a living control, so its height has to follow the current profile.
    // The flat one comes last and stays in force for the page control below.
    platform::DeviceProfile::setCurrent(flat ? phoneProfile() : phoneProfile("6.1"));
    EXPECT_EQ(segments->sizeThatFits({}).height, flat ? 29 : 44);
    segments->setSegmentedControlStyle(SegmentedControlStyle::bar);
    EXPECT_EQ(segments->sizeThatFits({}).height, flat ? 29 : 30);
    // Back to plain, so that the next pass measures the plain height first.
    segments->setSegmentedControlStyle(SegmentedControlStyle::plain);
  }

  auto pages = View::make<PageControl>(Rect::make(0, 200, 320, 37));
  pages->setNumberOfPages(3);
  window_->addSubview(pages);
  // A tap in the right half goes one page on, from 0 to 1. The two taps on the left go back to 0
  // and then stay there, as there is no page before the first.
  uitest::tap(*window_, pages->convertPointToWindow({300, 10}));
  EXPECT_EQ(pages->currentPage(), 1);
  uitest::tap(*window_, pages->convertPointToWindow({10, 10}));
  uitest::tap(*window_, pages->convertPointToWindow({10, 10}));
  EXPECT_EQ(pages->currentPage(), 0);
  // Hiding takes both the flag and a count of one; the control had three pages until the next
  // line.
  pages->setHidesForSinglePage(true);
  pages->setNumberOfPages(1);
  EXPECT_TRUE(pages->isHidden());
}

TEST_F(ControlsTest, TextFieldEditsAsFirstResponder) {
  auto field = View::make<TextField>(Rect::make(10, 100, 200, 30));
  window_->addSubview(field);
  record(*field);
  std::vector<std::string> editing;
  // One handler serves both events and tells them apart by isEditing, so the test also checks that
  // the state has changed by the time each event is sent.
  field->addTarget(kControlEventEditingDidBegin | kControlEventEditingDidEnd,
                   [&](Control&, const Event*) { editing.push_back(field->isEditing() ? "begin" : "end"); });
  ASSERT_TRUE(uitest::tap(*field));
  EXPECT_TRUE(field->isEditing());
  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_EQ(editing, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(ControlsTest, ToolbarItemsAreButtonsThatRunTheirActions) {
  auto bar = View::make<Toolbar>(Rect::make(0, 524, 320, 44));
  int taps = 0;
  // Edit adds 1 and Done adds 10, so the sum tells which action ran: 10 means Done once and Edit
  // not at all.
  auto left = BarButtonItem::withTitle("Edit", BarButtonItemStyle::bordered, [&](BarButtonItem&) { ++taps; });
  auto right = BarButtonItem::withSystemItem(BarButtonSystemItem::done, [&](BarButtonItem&) { taps += 10; });
  // The flexible space takes up the spare width and pushes the two buttons to the ends, 12 points
  // from either edge: 12 on the left, 320 - 12 = 308 on the right.
  bar->setItems({left, BarButtonItem::flexibleSpace(), right});
  bar->setTintColor(Color::rgb(1, 0.6f, 0));
  window_->addSubview(bar);
  // The bar makes the views of its items when it is laid out, so they can be looked up after a
  // turn.
  uitest::turn();
  auto edit = uitest::findByText(*bar, "Edit");
  auto done = uitest::findByText(*bar, "Done");
  ASSERT_TRUE(edit && done);
  EXPECT_EQ(edit->frame().minX(), 12);
  EXPECT_EQ(done->frame().maxX(), 308);
  EXPECT_TRUE(uitest::tap(*done));
  EXPECT_EQ(taps, 10);
  EXPECT_EQ(edit->tintColor(), Color::rgb(1, 0.6f, 0));
  // The button found earlier is tapped again after the item is disabled; the count staying at 10
  // shows that the item's state reached that button.
  right->setEnabled(false);
  uitest::turn();
  uitest::tap(*done);
  EXPECT_EQ(taps, 10);
}

// The bars key the views of their items by address. A spacer made where a
// freed item with a custom view was must not keep that view in the bar (it
// showed as a second set of buttons beside the new ones).
TEST_F(ControlsTest, AViewLeavesTheBarWithItsItemEvenWhenASpacerTakesItsAddress) {
  auto bar = View::make<Toolbar>(Rect::make(0, 524, 320, 44));
  window_->addSubview(bar);
  auto custom = View::make<View>(Rect::make(0, 0, 60, 44));
  auto item = BarButtonItem::withCustomView(custom);
  // Kept for comparison alone; it is not dereferenced once the item is gone.
  const BarButtonItem* address = item.get();
  bar->setItems({item});
  uitest::turn();
  ASSERT_EQ(custom->superview(), bar.get());
  bar->setItems({});  // no layout in between: the bar still holds the view under the old address
  item.reset();
  // Holds on to every spacer that missed. If they were freed, the allocator could hand out the
  // same wrong block on each try.
  std::vector<Ref<BarButtonItem>> spacers;
  Ref<BarButtonItem> reused;
  for (int i = 0; i < 200 && !reused; ++i) {
    auto spacer = BarButtonItem::fixedSpace(10);
    if (spacer.get() == address) reused = spacer;
    spacers.push_back(spacer);
  }
  // Without the reused address the situation can't be built, so the test is skipped rather than
  // passed or failed.
  if (!reused) GTEST_SKIP() << "the allocator gave no spacer the freed item's address";
  bar->setItems({reused, BarButtonItem::flexibleSpace()});
  uitest::turn();
  EXPECT_EQ(custom->superview(), nullptr);
}

TEST_F(ControlsTest, NavigationBarShowsTheTitleAndABackButtonThatPops) {
  auto bar = View::make<NavigationBar>(Rect::make(0, 20, 320, 44));
  window_->addSubview(bar);
  // The last item is on top and gives the title; the one beneath it names the back button.
  bar->setItems({NavigationItem::withTitle("Library"), NavigationItem::withTitle("Albums")});
  uitest::turn();
  EXPECT_EQ(bar->titleLabel()->text(), "Albums");
  auto back = uitest::findByText(*bar, "Library");
  ASSERT_TRUE(back);
  bool asked = false;
  // The bar asks about the item about to go, the top one, and returning true lets it go. The flag
  // is set from the title, so being asked about the wrong item fails too.
  bar->shouldPopItem = [&](NavigationBar&, NavigationItem& item) {
    asked = item.title() == "Albums";
    return true;
  };
  EXPECT_TRUE(uitest::tap(*back));
  EXPECT_TRUE(asked);
  // The item is gone right after the tap, while the title and the back button are checked after
  // another turn.
  EXPECT_EQ(bar->items().size(), 1u);
  uitest::turn();
  EXPECT_EQ(bar->titleLabel()->text(), "Library");
  EXPECT_EQ(bar->backButton(), nullptr);
}

TEST(NavigationBarTitleTest, TheTitleTakesTheRoomBetweenTheItems) {
  struct Case {
    double title, left, right;  // title width; the room's edges
    Rect expected;
  } cases[] = {
      {100, 6, 314, Rect::make(110, 12, 100, 20)},  // centred: fits on either side
      {100, 80, 314, Rect::make(110, 12, 100, 20)},  // still centred beside a short left item
      {160, 100, 314, Rect::make(100, 12, 160, 20)},  // a wide left item moves it right
      {160, 6, 200, Rect::make(40, 12, 160, 20)},     // a wide right item moves it left
      {200, 70, 250, Rect::make(70, 12, 180, 20)},    // too wide for the room: cut to it
      {50, 150, 140, Rect::make(150, 12, 0, 20)},     // no room at all
  };
  // The title is 20 high in a bar of 44, hence y = 12 throughout. Centred, a 160-wide title would
  // start at 80; a left edge of 100 pushes it to 100, and a right edge of 200 pulls it to 200 -
  // 160 = 40.
  for (const auto& c : cases)
    EXPECT_EQ(NavigationBar::titleFrame(Rect::make(0, 0, 320, 44), {c.title, 20}, c.left, c.right), c.expected)
        << c.title << " in " << c.left << "..." << c.right;
}

TEST_F(ControlsTest, LongTitlesShowWholeBesideTheBarItemsAndBackButtonsTakeTheTint) {
  // The tint is set on the window and not on the bar, so the back button's colour has to come down
  // the view tree.
  window_->setTintColor(Color::rgb(1, 0.6f, 0));
  auto bar = View::make<NavigationBar>(Rect::make(0, 20, 320, 44));
  window_->addSubview(bar);
  auto below = NavigationItem::withTitle("Back");
  auto top = NavigationItem::withTitle("Streaming Quality");
  bar->setItems({below, top});
  uitest::turn();
  // 17 bold characters of 10.2 points: 174 wide, whole and centred.
  EXPECT_EQ(bar->titleLabel()->frame(), Rect::make(73, 12, 174, 20));
  ASSERT_TRUE(bar->backButton());
  EXPECT_LT(bar->backButton()->frame().maxX(), bar->titleLabel()->frame().minX());
  EXPECT_EQ(bar->backButton()->titleLabel()->textColor(), Color::rgb(1, 0.6f, 0));
  EXPECT_NE(dumpViewTree(*bar).find("text=\"Streaming Quality\""), std::string::npos);

  // A close button on the left and a wide right item: the title moves left
  // of the centre, clear of both.
  auto item = NavigationItem::withTitle("Choose a Player");
  item->setLeftBarButtonItem(BarButtonItem::withTitle("X", BarButtonItemStyle::plain, {}));
  item->setRightBarButtonItem(BarButtonItem::withTitle("Refresh All", BarButtonItemStyle::plain, {}));
  bar->setItems({item});
  uitest::turn();
  Rect title = bar->titleLabel()->frame();
  // 15 characters of 10.2 points make 153.
  EXPECT_EQ(title.width(), 153);  // 15 characters, whole
  auto right = uitest::findByText(*bar, "Refresh All");
  ASSERT_TRUE(right);
  EXPECT_LE(title.maxX() + 8, right->frame().minX());
  EXPECT_LT(title.midX(), 160);
}

TEST_F(ControlsTest, AppearanceAppliesWhenTheViewEntersAWindowUnlessSetBefore) {
  Appearance::forClass("Toolbar").set("barStyle", 1);
  Appearance::forClass("Toolbar").set("tintColor", Color::whiteColor());
  Appearance::forClassContainedIn("Toolbar", "Photos").set("tintColor", Color::rgb(0, 1, 0));
  auto plain = View::make<Toolbar>(Rect::make(0, 0, 320, 44));
  auto own = View::make<Toolbar>(Rect::make(0, 0, 320, 44));
  // Setting the default value by hand still counts as setting it, so the appearance leaves this
  // bar's style alone. Its tint was not set by hand and does turn white: the choice is made for
  // each property.
  own->setBarStyle(BarStyle::defaultStyle);
  EXPECT_EQ(plain->barStyle(), BarStyle::defaultStyle);
  window_->addSubview(plain);
  window_->addSubview(own);
  EXPECT_EQ(plain->barStyle(), BarStyle::black);
  EXPECT_EQ(own->barStyle(), BarStyle::defaultStyle);
  EXPECT_EQ(own->tintColor(), Color::whiteColor());

  class Photos : public View {
   public:
    std::vector<std::string> appearanceContainerNames() const override { return {"Photos"}; }
  };
  auto photos = View::make<Photos>(Rect::make(0, 0, 320, 480));
  auto inside = View::make<Toolbar>(Rect::make(0, 0, 320, 44));
  // The bar goes into its container before the container enters the window, so the container is
  // known when the appearance is applied. The green set for that container wins over the general
  // white.
  photos->addSubview(inside);
  window_->addSubview(photos);
  EXPECT_EQ(inside->tintColor(), Color::rgb(0, 1, 0));
}

TEST_F(ControlsTest, ABarShowsTheCustomViewItsItemHasNow) {
  auto bar = View::make<NavigationBar>(Rect::make(0, 20, 320, 44));
  window_->addSubview(bar);
  auto item = NavigationItem::withTitle("Top");
  auto first = View::make(Rect::make(0, 0, 40, 44));
  auto custom = BarButtonItem::withCustomView(first);
  item->setRightBarButtonItem(custom);
  bar->setItems({item});
  uitest::turn();
  ASSERT_EQ(first->superview(), bar.get());
  // The same item (the same key in the bar's views) with another view.
  auto second = View::make(Rect::make(0, 0, 60, 44));
  // setItems is not called again; the bar has to notice the new view at its next layout and take
  // the old one out.
  custom->setCustomView(second);
  uitest::turn();
  EXPECT_EQ(second->superview(), bar.get());
  EXPECT_EQ(first->superview(), nullptr);
}

TEST_F(ControlsTest, ButtonLaysItsImageAndTitleByAlignmentAndInsets) {
  auto image = square(Color::whiteColor());
  auto button = Button::withType(ButtonType::custom, Rect::make(0, 0, 320, 44));
  button->setTitle("Edit", kControlStateNormal);
  button->setImage(image, kControlStateNormal);
  window_->addSubview(button);
  // Measured rather than written down, so the expected positions hold whatever the font's widths
  // are.
  const double titleWidth = button->titleLabel()->sizeThatFits({0, 0}).width;
  struct Case {
    const char* name;
    ControlContentHorizontalAlignment alignment;
    EdgeInsets content, title, picture;
    double imageX, imageY, titleX;
  };
  // Image and title are centred as one block on x 160 and rounded to a whole point. A title 40
  // wide would make a block of 60 starting at 130.
  const double centred = std::round(160 - (20 + titleWidth) / 2);
  // Insets run top, left, bottom, right. In the edit panel case the title lands at 20 for the
  // image plus its own inset of 20; the image's inset of 10 moves the image alone. Content insets
  // move both: 8, and 8 + 20 + 20 = 48.
  const Case cases[] = {
      {"centred", ControlContentHorizontalAlignment::center, {}, {}, {}, centred, 12, centred + 20},
      {"left", ControlContentHorizontalAlignment::left, {}, {}, {}, 0, 12, 20},
      {"left with the edit panel's insets", ControlContentHorizontalAlignment::left, {}, {0, 20, 0, 0},
       {0, 10, 0, 0}, 10, 12, 40},
      {"left inside content insets", ControlContentHorizontalAlignment::left, {0, 8, 0, 0}, {0, 20, 0, 0}, {},
       8, 12, 48},
      {"right", ControlContentHorizontalAlignment::right, {}, {}, {}, 300 - titleWidth, 12, 320 - titleWidth},
      {"moved up and down", ControlContentHorizontalAlignment::left, {}, {4, 0, 0, 0}, {0, 0, 6, 0}, 0, 6, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All four settings are written on each pass, because the button still carries those of the
    // case before.
    button->setContentHorizontalAlignment(c.alignment);
    button->setContentEdgeInsets(c.content);
    button->setTitleEdgeInsets(c.title);
    button->setImageEdgeInsets(c.picture);
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame().minX(), c.imageX);
    EXPECT_EQ(button->imageView()->frame().minY(), c.imageY);
    EXPECT_EQ(button->titleLabel()->frame().minX(), c.titleX);
    // The insets in these cases shift the title but must not shorten it.
    EXPECT_EQ(button->titleLabel()->frame().width(), titleWidth);
  }
  // A title wider than the room left is cut to that room.
  button->setTitle("A title far too long for the room that is left of this narrow button", kControlStateNormal);
  button->setFrame(Rect::make(0, 0, 120, 44));
  button->setContentHorizontalAlignment(ControlContentHorizontalAlignment::left);
  button->setContentEdgeInsets({});
  // The image insets left by the last case are vertical, so they take nothing from the width: 120
  // less 20 for the image, 20 on the left and 10 on the right leaves 70.
  button->setTitleEdgeInsets({0, 20, 0, 10});
  button->layoutIfNeeded();
  EXPECT_EQ(button->titleLabel()->frame().width(), 120 - 20 - 20 - 10);
}

TEST_F(ControlsTest, ButtonGlowsOnlyWhileHighlightedWhenAsked) {
  auto button = Button::withType(ButtonType::custom, Rect::make(100, 100, 34, 40));
  button->setImage(square(Color::white(0.5f)), kControlStateNormal);
  window_->addSubview(button);
  uitest::turn();
  {
    // (117, 120) is the middle of the button.
    uitest::TouchSequence touch(*window_, {117, 120});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_FALSE(button->touchGlowLayer()) << "no glow unless asked";
    touch.lift();
  }
  button->setShowsTouchWhenHighlighted(true);
  EXPECT_FALSE(button->touchGlowLayer());
  {
    uitest::TouchSequence touch(*window_, {117, 120});
    auto glow = button->touchGlowLayer();
    ASSERT_TRUE(glow);
    // Centred, over the image and title.
    EXPECT_EQ(glow, button->layer().sublayers().back());
    // The glow is 40 by 40 around the button's centre (17, 20), so it starts at x -3 and reaches 3
    // points past the 34-wide button on either side.
    EXPECT_EQ(toString(glow->frame()), toString(Rect::make(17 - 20, 20 - 20, 40, 40)));
    // Dragging out unhighlights, and the glow goes with it.
    touch.moveTo({300, 400});
    EXPECT_FALSE(button->touchGlowLayer());
    touch.moveTo({117, 120});
    EXPECT_TRUE(button->touchGlowLayer());
    touch.lift();
  }
  EXPECT_FALSE(button->touchGlowLayer());
  // The picture: the middle is lighter while the glow shows.
  auto middle = [&] {
    // One byte of the pixel is enough to compare lightness, since the image is a plain grey.
    auto picture = Renderer::renderView(*button, 1);
    return (picture->pixelAt(17, 20) >> 24) & 0xFF;
  };
  button->setBackgroundColor(Color::black());
  const auto plain = middle();
  // Highlighting from code brings up the glow without a touch.
  button->setHighlighted(true);
  EXPECT_GT(middle(), plain + 40);
  button->setHighlighted(false);
  // The exact match shows that no trace of the glow is left in the picture.
  EXPECT_EQ(middle(), plain);
}

}  // namespace
