// Text metrics, images and their orientations, drawing contexts, the
// renderer's pictures and the view-tree dump.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/StatusBarOverlay.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/BarFrost.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/gfx/detail/CairoBitmap.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
using platform::Bytes;
namespace uitest = platform::ui::testing;

namespace {

// Some tests here compare sizes, strings and dump text worked out by hand, others render views,
// layers or whole screens to an image and read single pixels back. pixelAt packs a pixel as
// 0xRRGGBBAA, so a shift right by 8 drops alpha and leaves the colour. Frames are given in points
// but pixelAt counts pixels, so a picture made at scale 2 is probed at doubled coordinates. The
// two tests of repeated drawing make their reference on a second context with pango or cairo
// directly and compare whole pixel buffers.
class DrawingTest : public zelk::test::UITest {};

// The expected sizes follow from simple fixed metrics: a regular character is half the point size
// wide, a bold one 0.6 of it, and a line is 1.2 times the point size high. "Hello" at 20 points is
// thus 5 x 10 = 50 wide, or 5 x 12 = 60 in bold, and 24 high.
TEST_F(DrawingTest, FixedMetricsGiveExactSizes) {
  auto m = TextMetrics::current();
  struct Case {
    const char* text;
    Font font;
    Size constraint;
    LineBreakMode mode;
    int lines;
    Size expected;
  };
  const Case cases[] = {
      {"", Font::systemFont(17), {}, LineBreakMode::wordWrap, 0, {0, 0}},
      {"Hello", Font::systemFont(20), {}, LineBreakMode::wordWrap, 0, {50, 24}},
      {"Hello", Font::boldSystemFont(20), {}, LineBreakMode::wordWrap, 0, {60, 24}},
      {"Hi", Font::systemFont(15), {}, LineBreakMode::wordWrap, 0, {15, 18}},  // 7.5 rounds up, 18 = round(1.2 x 15)
      {"aaaa bbbb cccc", Font::systemFont(10), {50, 0}, LineBreakMode::wordWrap, 0, {45, 24}},
      {"aaaa bbbb cccc", Font::systemFont(10), {40, 0}, LineBreakMode::wordWrap, 0, {20, 36}},
      // Text left over: the last kept line ends in an ellipsis.
      {"aaaa bbbb cccc", Font::systemFont(10), {40, 0}, LineBreakMode::wordWrap, 2, {25, 24}},
      {"aaaa bbbb cccc", Font::systemFont(10), {40, 20}, LineBreakMode::wordWrap, 0, {25, 12}},
      {"abcdefghij", Font::systemFont(10), {22, 0}, LineBreakMode::charWrap, 0, {20, 36}},
      {"abcdefghijklmnopqrstuvwxyz", Font::systemFont(10), {40, 0}, LineBreakMode::wordWrap, 0, {40, 48}},
      {"one\ntwo", Font::systemFont(10), {}, LineBreakMode::wordWrap, 0, {15, 24}},
  };
  // Sizes are compared as strings so that a failure prints both readably, and the trace names the
  // text of the failing row.
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toString(m->sizeOfText(c.text, c.font, c.constraint, c.mode, c.lines)), toString(c.expected));
  }
  // The space at which a line breaks belongs to neither line: the pieces come back without it.
  EXPECT_EQ(m->lines("aaaa bbbb cccc", Font::systemFont(10), 40, LineBreakMode::wordWrap),
            (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
  // A width of 30 holds six characters of 5 points, and the ellipsis takes one of them, so five
  // letters are kept. The escaped bytes are the ellipsis in UTF-8.
  EXPECT_EQ(m->truncate("abcdefgh", Font::systemFont(10), 30, LineBreakMode::truncateTail), "abcde\xE2\x80\xA6");
  // The literal is split in two because a hex escape takes in as many hex digits as follow:
  // joined, the "def" after \xA6 would be read as part of the escape.
  EXPECT_EQ(m->truncate("abcdefgh", Font::systemFont(10), 30, LineBreakMode::truncateHead), "\xE2\x80\xA6" "defgh");
}

TEST_F(DrawingTest, LabelsSizeToTheirText) {
  auto title = View::make<Label>();
  title->setText("Title");
  title->setFont(Font::systemFont(20));
  title->sizeToFit();
  EXPECT_EQ(toString(title->frame().size), "(50, 24)");
  auto message = View::make<Label>();
  // Zero lifts the limit on lines. The text then wraps at 40 points into three lines of 12, the
  // same 20 x 36 as in the metrics table.
  message->setNumberOfLines(0);
  message->setText("aaaa bbbb cccc");
  message->setFont(Font::systemFont(10));
  EXPECT_EQ(toString(message->sizeThatFits({40, 0})), "(20, 36)");
}

// Two pixels of different colours in one row are the smallest picture that tells the orientations
// apart by size and top left colour. The bytes are in the order red, green, blue, alpha.
Ref<Image> quadrants() {
  // 2 x 1 pixels: red then green.
  return Image::withBitmap(platform::Image::withPixels(2, 1, {255, 0, 0, 255, 0, 255, 0, 255}));
}

// Each orientation is checked twice, by the size it reports and by the pixel that lands at the top
// left. The quarter turns swap 2 x 1 to 1 x 2. For "right" the red left end of the row turns up to
// the top, for "left" it turns down, which leaves green on top.
TEST_F(DrawingTest, ImagesDrawUprightInTheirOrientation) {
  struct Case {
    ImageOrientation orientation;
    Size size;
    // The colour at the top left of the upright picture.
    std::uint32_t topLeft;
  };
  const Case cases[] = {
      {ImageOrientation::up, {2, 1}, 0xFF0000FF},
      {ImageOrientation::down, {2, 1}, 0x00FF00FF},
      {ImageOrientation::upMirrored, {2, 1}, 0x00FF00FF},
      {ImageOrientation::downMirrored, {2, 1}, 0xFF0000FF},
      {ImageOrientation::right, {1, 2}, 0xFF0000FF},  // turned a quarter clockwise
      {ImageOrientation::left, {1, 2}, 0x00FF00FF},
      {ImageOrientation::leftMirrored, {1, 2}, 0xFF0000FF},
      {ImageOrientation::rightMirrored, {1, 2}, 0x00FF00FF},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    auto image = quadrants()->withOrientation(c.orientation);
    EXPECT_EQ(toString(image->size()), toString(c.size));
    auto ctx = GraphicsContext::imageContext(image->size(), false, 1);
    // Without smoothing a pixel keeps its exact colour; a blend of red and green would fail the
    // exact comparison below.
    ctx->setInterpolationQuality(InterpolationQuality::none);
    ctx->drawImage(*image, Rect{{0, 0}, image->size()});
    auto out = ctx->makeImage();
    EXPECT_EQ(out->pixelAt(0, 0), c.topLeft);
  }
}

// drawBitmap puts the first row at the high-y end of the rectangle. That end is the top in a
// bitmap context and the bottom in an image context, where drawImage is the call that keeps a
// picture upright.
TEST_F(DrawingTest, BitmapDrawingFollowsTheYUpConvention) {
  auto tall = Image::withBitmap(platform::Image::withPixels(1, 2, {255, 0, 0, 255, 0, 0, 255, 255}));  // red over blue
  // In a y-up bitmap context the first row lands on top.
  auto bitmap = GraphicsContext::bitmapContext(1, 2);
  bitmap->drawBitmap(*tall, Rect::make(0, 0, 1, 2));
  EXPECT_EQ(bitmap->makeImage()->pixelAt(0, 0), 0xFF0000FFu);
  // In a y-down image context it comes out upside down unless flipped.
  auto plain = GraphicsContext::imageContext({1, 2}, false, 1);
  plain->drawBitmap(*tall, Rect::make(0, 0, 1, 2));
  EXPECT_EQ(plain->makeImage()->pixelAt(0, 0), 0x0000FFFFu);
  // An empty size and a side of 65536 pixels both yield a null context rather than an error, so
  // callers have to test the result.
  EXPECT_FALSE(GraphicsContext::imageContext({0, 10}, false, 1));
  EXPECT_FALSE(GraphicsContext::bitmapContext(1 << 16, 1));
}

// Covers the way through encoded data and the registry of named images. The second pixel is the
// one read after the PNG round trip, since it shows that the order of the pixels as well as the
// colours survived.
TEST_F(DrawingTest, ImagesKeepTheOneDecoderAndTheirEXIFOrientation) {
  Bytes png = quadrants()->PNGRepresentation();
  auto back = Image::withData(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelAt(1, 0), 0x00FF00FFu);
  // Three bytes match no image format, so the result is null and the reason is left in the error
  // object passed in.
  platform::Error error;
  EXPECT_FALSE(Image::withData(Bytes{1, 2, 3}, 1, &error));
  EXPECT_EQ(error.code(), platform::kImageErrorUnknownFormat);
  EXPECT_EQ(orientationFromEXIF(6), ImageOrientation::right);
  EXPECT_EQ(exifFromOrientation(ImageOrientation::left), 8);
  EXPECT_FALSE(Image::named("NoSuchImage"));
  int made = 0;
  // The maker runs at the first lookup and its image is kept: two lookups below leave the counter
  // at 1. The name is set on the image by the registry, as quadrants() gives it none.
  Image::registerNamed("TestDot", [&] {
    ++made;
    return quadrants();
  });
  EXPECT_EQ(Image::named("TestDot")->name(), "TestDot");
  Image::named("TestDot");
  EXPECT_EQ(made, 1);
}

// The expected text pins the dump's format down to the spaces: two more of indent for each level,
// a "~" before a layer that belongs to no view, and attributes such as opacity shown when they are
// set.
TEST_F(DrawingTest, TheDumpShowsViewsAndLooseLayersInZOrder) {
  auto root = View::make(Rect::make(0, 0, 320, 100));
  root->setBackgroundColor(Color::black());
  auto label = View::make<Label>(Rect::make(10, 10, 100, 20));
  label->setText("Hello");
  auto extra = Layer::make();
  extra->setFrame(Rect::make(0, 0, 320, 100));
  extra->setOpacity(0.5f);
  root->addSubview(label);
  // Index 0 puts the loose layer beneath the label's layer although the label was added first, so
  // the dump has to list it before the label.
  root->layer().insertSublayer(extra, 0);
  auto button = Button::withType(ButtonType::system, Rect::make(200, 10, 80, 30));
  button->setTitle("Tap", kControlStateNormal);
  button->setAccessibilityLabel("tap me");
  root->addSubview(button);
  // The frames of the button's children come from layout, so it has to run before the dump. "Tap"
  // at 15 points is 3 x 7.5 = 22.5 wide, rounded up to 23; centred in 80 x 30 it starts at 28.5,
  // rounded to 29, and at (30 - 18) / 2 = 6.
  button->layoutIfNeeded();
  EXPECT_EQ(dumpViewTree(*root),
            "View frame=(0, 0, 320, 100) bg=white(0, 1)\n"
            "  ~Layer frame=(0, 0, 320, 100) opacity=0.5\n"
            "  Label frame=(10, 10, 100, 20) noninteractive text=\"Hello\" font=System 17 color=white(0, 1)\n"
            "  Button frame=(200, 10, 80, 30) label=\"tap me\" title=\"Tap\"\n"
            "    ImageView frame=(0, 0, 80, 30) noninteractive image=nil\n"
            "    ImageView frame=(29, 15, 0, 0) noninteractive image=nil\n"
            "    Label frame=(29, 6, 23, 18) noninteractive text=\"Tap\" font=System 15 color=rgba(0, 0.478431, 1, 1) align=center\n");
}

// The fill of a selected end segment must not spill over the control's rounded corners. Both ends
// are tried, since each has its own pair of corners.
TEST_F(DrawingTest, TheSelectedSegmentKeepsToTheRoundedOutline) {
  auto segments = SegmentedControl::withItems({"All", "Synced"});
  segments->setFrame(Rect::make(0, 0, 200, 29));
  segments->setTintColor(Color::rgb(1, 0, 0));
  for (long selected : {0L, 1L}) {
    segments->setSelectedSegmentIndex(selected);
    segments->setNeedsDisplay();
    auto image = Renderer::renderView(*segments, 2);
    // At scale 2 the control is 400 x 58 pixels. X 1 and 398 lie in its outermost corners, while
    // 20 and 380 are well inside the first and the last segment.
    int outerX = selected == 0 ? 1 : 398, innerX = selected == 0 ? 20 : 380;
    // The corner pixel lies outside the rounded outline: not filled.
    EXPECT_NE(image->pixelAt(outerX, 1) >> 8, 0xFF0000u) << selected;
    EXPECT_EQ(image->pixelAt(innerX, 10) >> 8, 0xFF0000u) << selected;
  }
}

// The same label is drawn without and with a red shadow. The count of red pixels must go from none
// to more than ten, so that a few stray edge pixels would not be enough.
TEST_F(DrawingTest, ALabelDrawsItsShadowBeneathTheText) {
  auto reddish = [](const Image& image) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0; x < image.pixelWidth(); ++x) {
        std::uint32_t p = image.pixelAt(x, y);
        // Strong red with little green can only come from the shadow here: white text and its grey
        // edges have as much green as red, and the black background has neither.
        if ((p >> 24) > 200 && ((p >> 16) & 0xFF) < 80) ++n;
      }
    return n;
  };
  auto label = View::make<Label>(Rect::make(0, 0, 80, 30));
  label->setBackgroundColor(Color::black());
  label->setTextColor(Color::whiteColor());
  label->setText("Note");
  EXPECT_EQ(reddish(*Renderer::renderView(*label, 1)), 0);
  label->setShadowColor(Color::rgb(1, 0, 0));
  label->setShadowOffset({0, 3});
  EXPECT_GT(reddish(*Renderer::renderView(*label, 1)), 10);
}

// Level decides first, and order of showing only breaks ties. The alert at 2000 covers the popover
// at 1000 although it was shown earlier, and the yellow window covers the red one because both are
// at level 0 and it came later.
TEST_F(DrawingTest, TheScreenComposesEveryVisibleWindowByLevelThenAsShown) {
  struct Shown {
    Rect frame;
    double level;
    Color colour;
    bool hidden;
  };
  const Shown windows[] = {
      {Rect::make(0, 0, 320, 568), 0, Color::rgb(1, 0, 0), false},          // the app's window
      {Rect::make(150, 150, 100, 100), 2000, Color::rgb(0, 0, 1), false},   // an alert, shown first
      {Rect::make(100, 100, 100, 100), 1000, Color::rgb(0, 1, 0), false},   // a popover, shown after
      {Rect::make(0, 300, 320, 100), 1000, Color::rgb(1, 1, 1), true},      // hidden: not drawn
      {Rect::make(200, 400, 100, 100), 0, Color::rgb(1, 1, 0), false},      // level 0, shown last
  };
  // Holds a reference to each window until the pictures are made; the first one is also drawn by
  // itself at the end.
  std::vector<Ref<Window>> made;
  for (const auto& w : windows) {
    auto window = Window::make(w.frame);
    window->setWindowLevel(w.level);
    window->setBackgroundColor(w.colour);
    if (!w.hidden) window->makeKeyAndVisible();
    made.push_back(window);
  }
  // (160, 160) lies in both the alert and the popover and must be the alert's blue, while (110,
  // 110) is in the popover alone. (10, 350) is inside the hidden white window and must show the
  // red beneath it.
  struct Probe {
    Point at;
    std::uint32_t rgb;
  } probes[] = {
      {{10, 400}, 0xFF0000}, {{160, 160}, 0x0000FF}, {{110, 110}, 0x00FF00},
      {{210, 420}, 0xFFFF00}, {{10, 350}, 0xFF0000}, {{240, 240}, 0x0000FF},
  };
  // Scale 1 makes points and pixels the same, so the probes can be used as they are. The status
  // bar is left out to keep its drawing away from the windows' colours.
  auto screen = Renderer::renderScreen({.statusBar = false, .scale = 1});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->pixelWidth(), 320);
  for (const auto& p : probes)
    EXPECT_EQ(screen->pixelAt(int(p.at.x), int(p.at.y)) >> 8, p.rgb) << toString(p.at);
  // One window alone is what renderWindow draws.
  auto alone = Renderer::renderWindow(*made[0], {.statusBar = false, .scale = 1});
  EXPECT_EQ(alone->pixelAt(160, 160) >> 8, 0xFF0000u);
}

TEST_F(DrawingTest, TheStatusBarMessageIsDrawnOverTheStatusBarForItsTime) {
  platform::ManualClock clock;
  // Has to be in place before the message is posted, so that the message's three seconds and the
  // wait below are measured on the same clock.
  platform::ScopedClock scoped(clock);
  auto window = Window::make();
  window->setBackgroundColor(Color::rgb(1, 0, 0));
  window->makeKeyAndVisible();
  auto& overlay = StatusBarOverlay::shared();
  // The overlay is shared by the whole process. It is cleared here so that a message from an
  // earlier test cannot show, and again at the end for the tests that follow.
  overlay.reset();
  // Draws the whole screen anew at each call, so each check sees the overlay as it is at that
  // moment. The pixel at (2, 2) lies in the status bar, near its left end, and the result is the
  // colour without alpha.
  auto bar = [&] { return Renderer::renderScreen({.statusBar = true, .scale = 1})->pixelAt(2, 2) >> 8; };
  EXPECT_EQ(bar(), 0xFF0000u);  // the flat status bar is see-through
  overlay.postErrorMessage("Could not connect", 3.0, true);
  // With alpha already dropped, red is in bits 16 to 23 and blue in the lowest eight. Red has to
  // fall from 0xFF to below 0x40, and blue has to stay low, so a light or a blue line would fail
  // too.
  EXPECT_LT(bar() >> 16, 0x40u);  // the message's dark line over it
  EXPECT_LT(bar() & 0xFF, 0x40u);
  // Just past the 3.0 seconds the message was posted for, after which the overlay drops it by
  // itself.
  uitest::wait(3.1);
  EXPECT_FALSE(overlay.current());
  EXPECT_EQ(bar(), 0xFF0000u);
  overlay.reset();
}

// Puts the stock controls into one window and probes only a few places whose colour can be worked
// out. The picture written at the end is for looking at the rest.
TEST_F(DrawingTest, TheRendererDrawsTheWindowWithAStatusBar) {
  auto window = Window::make();
  useAppLook(window.get());
  window->setBackgroundColor(Color::white(0.1f));
  window->makeKeyAndVisible();
  auto bar = View::make<NavigationBar>(Rect::make(0, 20, 320, 44));
  bar->setItems({NavigationItem::withTitle("Library"), NavigationItem::withTitle("Albums")});
  window->addSubview(bar);
  auto card = View::make(Rect::make(20, 90, 120, 80));
  card->setBackgroundColor(Color::rgb(1, 0.6f, 0));
  card->layer().setCornerRadius(12);
  card->layer().setBorderWidth(2);
  card->layer().setBorderColor(Color::whiteColor());
  window->addSubview(card);
  // Added straight to the window's layer, with no view of its own, so this also covers the drawing
  // of loose layers among views.
  auto gradient = GradientLayer::make();
  gradient->setFrame(Rect::make(160, 90, 140, 80));
  gradient->setColors({Color::rgb(0, 0, 1), Color::rgb(1, 0, 0)});
  window->layer().addSublayer(gradient);
  auto toggle = View::make<Switch>(Rect::make(20, 200, 0, 0));
  toggle->setOn(true);
  window->addSubview(toggle);
  auto slider = View::make<Slider>(Rect::make(100, 200, 200, 34));
  slider->setValue(0.4f);
  window->addSubview(slider);
  auto segments = SegmentedControl::withItems({"All", "Synced"});
  segments->setFrame(Rect::make(20, 260, 200, 29));
  segments->setSelectedSegmentIndex(0);
  window->addSubview(segments);
  auto spinner = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::whiteLarge);
  spinner->setCenter({270, 275});
  spinner->startAnimating();
  window->addSubview(spinner);
  auto label = View::make<Label>(Rect::make(20, 320, 280, 60));
  label->setNumberOfLines(0);
  label->setTextColor(Color::whiteColor());
  label->setText("A label that wraps over more than one line of text.");
  window->addSubview(label);
  auto toolbar = View::make<Toolbar>(Rect::make(0, 524, 320, 44));
  toolbar->setBarStyle(BarStyle::black);
  toolbar->setItems({BarButtonItem::withTitle("Home", BarButtonItemStyle::plain, {}), BarButtonItem::flexibleSpace(),
                     BarButtonItem::withTitle("Settings", BarButtonItemStyle::plain, {})});
  window->addSubview(toolbar);

  // The default is scale 2, so the window of 320 x 568 points becomes 640 x 1136 pixels.
  auto image = Renderer::renderWindow(*window);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 640);
  EXPECT_EQ(image->pixelHeight(), 1136);
  // The card's middle is orange; its border white; the window grey.
  EXPECT_EQ(image->pixelAt(160, 260), 0xFF9900FFu);
  // The border of 2 points covers pixels 40 to 43 at the card's left edge. Half way down, the
  // rounded corners do not reach it.
  EXPECT_EQ(image->pixelAt(41, 260), 0xFFFFFFFFu);
  // Point (5, 200) is bare window, left of the switch. 0.1 x 255 = 25.5 ends up as 25, which is
  // 0x19.
  EXPECT_EQ(image->pixelAt(10, 400) >> 8, 0x191919u);
  // Gradient: blue at the top, red at the bottom.
  EXPECT_GT((image->pixelAt(460, 182) >> 8) & 0xFF, 200u);
  EXPECT_GT(image->pixelAt(460, 338) >> 24, 200u);
  writePicture(*image, "toolkit-window", "Toolkit window", "bars and stock controls");
}

// Over thin white and red stripes: a translucent bar shows them through,
// blurred into one frosted colour; an opaque one and an image-drawn one
// hide them.
TEST_F(DrawingTest, ATranslucentBarFrostsWhatLiesBeneathIt) {
  auto window = Window::make();
  window->setBackgroundColor(Color::black());
  window->makeKeyAndVisible();
  auto stripes = View::make(Rect::make(0, 0, 320, 400));
  stripes->setBackgroundColor(Color::rgb(1, 0, 0));
  // The stripes repeat every 8 points, 4 white and then 4 red. Green tells them apart, being 255
  // in white and 0 in red, and is therefore the channel that shows whether they were blurred.
  for (int x = 0; x < 320; x += 8) {
    auto white = View::make(Rect::make(x, 0, 4, 400));
    white->setBackgroundColor(Color::whiteColor());
    stripes->addSubview(white);
  }
  window->addSubview(stripes);
  struct Case {
    const char* name;
    double y;
    bool translucent;
    bool frosted;
  };
  // The stripes end at y 400, so the bar at 460 has only the black window beneath it. It still
  // counts as frosting: the answer depends on the bar, not on what it covers.
  const Case cases[] = {
      {"translucent", 60, true, true},
      {"opaque", 160, false, false},
      {"over nothing", 460, true, true},
  };
  for (const auto& c : cases) {
    auto bar = View::make<Toolbar>(Rect::make(0, c.y, 320, 44));
    bar->setBarStyle(BarStyle::black);
    bar->setTranslucent(c.translucent);
    window->addSubview(bar);
    EXPECT_EQ(frostsBackdrop(*bar), c.frosted) << c.name;
  }
  // This bar is only asked about and never added to the window, so it does not appear in the
  // picture.
  auto imaged = View::make<Toolbar>(Rect::make(0, 260, 320, 44));
  auto pixel = GraphicsContext::imageContext({1, 1}, true, 1);
  ASSERT_TRUE(pixel);
  imaged->setBackgroundImage(pixel->makeImage(), 0, 0);
  EXPECT_FALSE(frostsBackdrop(*imaged)) << "an image background is drawn as it is";

  auto image = Renderer::renderWindow(*window);
  ASSERT_TRUE(image);
  // A shift of 24 picks red, 16 green and 8 blue. The factors of 2 in the calls turn points into
  // pixels.
  auto channel = [&](int x, int y, int shift) { return int((image->pixelAt(x, y) >> shift) & 0xFF); };
  // Beside the bars the stripes are sharp: green 255 in white, 0 in red.
  EXPECT_EQ(channel(2 * 1, 2 * 30, 16), 255);
  EXPECT_EQ(channel(2 * 5, 2 * 30, 16), 0);
  // The translucent bar: one even colour across a stripe period, reddish
  // (the stripes' mix, saturated) under its dark fill.
  int lo = 255, hi = 0;
  // Runs over 16 points, two whole periods, along the middle of the bar (60 + 22 = 82). Unblurred
  // stripes would make the green values swing widely; at most 4 levels are allowed.
  for (int x = 2 * 100; x < 2 * 116; ++x) {
    const int green = channel(x, 2 * 82, 16);
    lo = std::min(lo, green);
    hi = std::max(hi, green);
  }
  EXPECT_LE(hi - lo, 4) << "blurred";
  EXPECT_GT(channel(2 * 108, 2 * 82, 24), channel(2 * 108, 2 * 82, 16) + 15) << "the red shows through";
  EXPECT_GT(channel(2 * 108, 2 * 82, 24), 40);
  EXPECT_LT(channel(2 * 108, 2 * 82, 24), 160) << "under the bar's dark fill";
  // The opaque bar is its fill alone; over nothing the frost is the dark fill.
  EXPECT_EQ(image->pixelAt(2 * 108, 2 * 182) >> 8, 0x111111u);
  EXPECT_EQ(image->pixelAt(2 * 110, 2 * 182) >> 8, 0x111111u);
  EXPECT_LT(channel(2 * 108, 2 * 482, 24), 20);
  writePicture(*image, "toolkit-frosted-bars", "Toolkit bars", "a translucent bar over stripes, an opaque one, one over nothing");
}

// Follows fontForDrawing through the conditions for shrinking: the switch must be on, the text too
// wide, and the label limited to one line. The label's own font stays as set; only the font for
// drawing changes.
TEST_F(DrawingTest, ALabelShrinksItsFontToFitItsWidthWhenAsked) {
  auto label = View::make<Label>(Rect::make(0, 0, 60, 20));
  label->setFont(Font::systemFont(20));
  label->setText("A text wider than sixty points");
  auto metrics = TextMetrics::current();
  // The text has 30 characters, about 300 points wide at size 20. This guards the test itself:
  // with a text that fitted, the checks below would not show any shrinking.
  ASSERT_GT(metrics->width(label->text(), label->font()), 60);
  EXPECT_EQ(label->fontForDrawing(), label->font()) << "only when asked";
  label->setAdjustsFontSizeToFitWidth(true);
  Font fitted = label->fontForDrawing();
  EXPECT_LT(fitted.pointSize, 20);
  EXPECT_LE(metrics->width(label->text(), fitted), 60);
  EXPECT_EQ(fitted.weight, FontWeight::regular);
  // Not below the smallest scale: the text is then truncated as before.
  label->setMinimumScaleFactor(0.75);
  // The floor is 0.75 x 20 = 15 points. The text would need a far smaller font to fit in 60, so
  // the floor is what decides.
  EXPECT_EQ(label->fontForDrawing().pointSize, 15);
  // A text that fits, and labels of more lines, keep their font.
  label->setText("Fits");
  EXPECT_EQ(label->fontForDrawing(), label->font());
  label->setText("A text wider than sixty points");
  label->setNumberOfLines(2);
  EXPECT_EQ(label->fontForDrawing(), label->font());
}

// The box covers x 30 to 70 and y 20 to 40. Moved down by 5, its shadow shows as a strip from y 40
// to 45, which is why most probes sit at (50, 42), and (50, 47) is beyond it.
TEST_F(DrawingTest, ALayerDrawsItsShadowUnderItself) {
  // A red 40 x 20 box at (30, 20) on white; pictures at scale 1.
  auto scene = [](const std::function<void(Layer&)>& setUp) {
    auto back = View::make<View>(Rect::make(0, 0, 100, 60));
    back->setBackgroundColor(Color::whiteColor());
    auto box = View::make<View>(Rect::make(30, 20, 40, 20));
    box->setBackgroundColor(Color::rgb(1, 0, 0));
    back->addSubview(box);
    setUp(box->layer());
    return Renderer::renderView(*back, 1);
  };
  auto grey = [](std::uint32_t p) { return int((p >> 8) & 0xFF); };  // the blue channel: 255 on white
  // The reference without a shadow. White at the probe shows that a darker value there later comes
  // from the shadow alone.
  auto plain = scene([](Layer&) {});
  EXPECT_EQ(grey(plain->pixelAt(50, 42)), 255);

  auto hard = scene([](Layer& l) {
    l.setShadowOpacity(1);
    l.setShadowRadius(0);
    l.setShadowOffset({0, 5});
  });
  EXPECT_LT(grey(hard->pixelAt(50, 42)), 10) << "under the box, moved down";
  EXPECT_EQ(hard->pixelAt(50, 30), plain->pixelAt(50, 30)) << "the box over its shadow";
  EXPECT_EQ(grey(hard->pixelAt(50, 47)), 255) << "no further than the offset";

  auto half = scene([](Layer& l) {
    l.setShadowOpacity(0.5f);
    l.setShadowRadius(0);
    l.setShadowOffset({0, 5});
  });
  // Black at half opacity over white gives 255 x 0.5, about 128; the margin of 3 allows for
  // rounding.
  EXPECT_NEAR(grey(half->pixelAt(50, 42)), 128, 3);

  // A soft shadow fades out past the edge instead of stopping there.
  auto soft = scene([](Layer& l) {
    l.setShadowOpacity(1);
    l.setShadowRadius(6);
    l.setShadowOffset({0, 0});
  });
  // One point and seven points below the box's edge at y 40. The shadow must be lighter at the
  // farther one yet still there, and gone at y 55, fifteen points out.
  const int edge = grey(soft->pixelAt(50, 41)), far = grey(soft->pixelAt(50, 47));
  EXPECT_GT(edge, 40);
  EXPECT_LT(edge, far);
  EXPECT_LT(far, 255);
  EXPECT_EQ(grey(soft->pixelAt(50, 55)), 255);

  // An explicit path, wider than the layer: 10 points beyond each side.
  auto path = scene([](Layer& l) {
    l.setShadowOpacity(1);
    l.setShadowRadius(0);
    l.setShadowOffset({0, 0});
    // The path is in the layer's own coordinates: from -10, 60 wide, on a layer at x 30 it covers
    // x 20 to 80. The probes at 25 and 75 are beside the box but within the path, and 15 is
    // outside both.
    l.setShadowPath(Path::rect(Rect::make(-10, 0, 60, 20)));
  });
  EXPECT_LT(grey(path->pixelAt(25, 30)), 10);
  EXPECT_LT(grey(path->pixelAt(75, 30)), 10);
  EXPECT_EQ(grey(path->pixelAt(15, 30)), 255);

  // A layer that clips to its bounds clips its shadow away.
  auto clipped = scene([](Layer& l) {
    l.setShadowOpacity(1);
    l.setShadowRadius(0);
    l.setShadowOffset({0, 5});
    l.setMasksToBounds(true);
  });
  EXPECT_EQ(grey(clipped->pixelAt(50, 42)), 255);
}

// The dot's centre is (50, 30) and its radius 20. The shadow's centre is 8 lower at (50, 38), so
// (50, 55) is in the shadow but below the dot. (31, 55) is about 25 from that centre: outside the
// round shadow, yet inside the moved bounds, where a shadow cast by the rectangle would darken it.
TEST_F(DrawingTest, WithoutAPathTheShadowFollowsWhatTheLayerDraws) {
  auto back = View::make<View>(Rect::make(0, 0, 100, 60));
  back->setBackgroundColor(Color::whiteColor());
  // A round dot drawn by a shape layer: its shadow is round too.
  auto dot = ShapeLayer::make();
  dot->setFrame(Rect::make(30, 10, 40, 40));
  dot->setPath(Path::ellipse(Rect::make(0, 0, 40, 40)));
  dot->setFillColor(Color::rgb(1, 0, 0));
  dot->setShadowOpacity(1);
  dot->setShadowRadius(0);
  dot->setShadowOffset({0, 8});
  back->layer().addSublayer(dot);
  auto picture = Renderer::renderView(*back, 1);
  auto blue = [&](int x, int y) { return int((picture->pixelAt(x, y) >> 8) & 0xFF); };
  EXPECT_LT(blue(50, 55), 10) << "under the bottom of the dot";
  EXPECT_EQ(blue(31, 55), 255) << "not under the corner of its bounds";
}


// Drawing a text again copies the pixels it drew the first time: they are
// those cairo and pango draw in place, at every scale and place in the grid.
TEST_F(DrawingTest, TextDrawnAgainIsTheTextDrawnInPlace) {
  const Font font = Font::boldSystemFont(15);
  const Color ink = Color::rgb(0.2f, 0.4f, 0.9f);
  const char* text = "Album 1234 \xC3\xA9t\xC3\xA9";
  for (double scale : {1.0, 2.0})
    for (double x : {10.0, 10.5, 10.25}) {
      SCOPED_TRACE(std::to_string(scale) + " at " + std::to_string(x));
      const double lh = TextMetrics::current()->lineHeight(font);
      const Rect r = Rect::make(x, 7, 180, lh);
      std::vector<Ref<Image>> drawn;
      // The first round draws the text afresh and the second can use the kept pixels. Each has its
      // own context, so nothing is drawn over an earlier result.
      for (int i = 0; i < 2; ++i) {
        auto ctx = GraphicsContext::imageContext({200, 40}, true, scale);
        ctx->drawText(text, r, font, ink, TextAlignment::left);
        drawn.push_back(ctx->makeImage());
      }
      // The same text drawn straight with pango.
      auto direct = GraphicsContext::imageContext({200, 40}, true, scale);
      cairo_t* cr = direct->cairo();
      PangoLayout* layout = pango_cairo_create_layout(cr);
      PangoFontDescription* desc = pango_font_description_from_string("Liberation Sans,DejaVu Sans Bold");
      // Pango counts in units of 1/PANGO_SCALE. An absolute size is in device units, so the font
      // resolution does not alter it as it would a size in points.
      pango_font_description_set_absolute_size(desc, font.pointSize * PANGO_SCALE);
      pango_layout_set_font_description(layout, desc);
      pango_layout_set_text(layout, text, -1);
      int pw = 0, ph = 0;
      pango_layout_get_size(layout, &pw, &ph);
      cairo_set_source_rgba(cr, ink.red, ink.green, ink.blue, ink.alpha);
      // Centres the layout in the line height. pango_layout_get_size answers in Pango units, hence
      // the division before it is subtracted.
      cairo_move_to(cr, r.minX(), r.minY() + (lh - double(ph) / PANGO_SCALE) / 2);
      pango_cairo_show_layout(cr, layout);
      pango_font_description_free(desc);
      g_object_unref(layout);
      auto straight = direct->makeImage();
      // Stops at a difference in size. The contents are then compared with EXPECT_TRUE and ==, so
      // that a failure does not print both byte buffers.
      ASSERT_EQ(drawn[0]->bitmap()->pixels().size(), straight->bitmap()->pixels().size());
      EXPECT_TRUE(drawn[0]->bitmap()->pixels() == straight->bitmap()->pixels()) << "first drawing";
      EXPECT_TRUE(drawn[1]->bitmap()->pixels() == straight->bitmap()->pixels()) << "drawn again";
    }
}

// A picture drawn (and drawn again, from what the first drawing kept) is
// the picture cairo draws in place: scaled down and up, at whole and part
// pixels, half transparent over a colour, flipped, at every scale.
TEST_F(DrawingTest, PicturesDrawnAgainAreThePicturesDrawnInPlace) {
  constexpr int side = 50;
  Bytes rgba(std::size_t(side) * side * 4);
  // Each channel varies in its own way, so a shift, flip or swapped channel changes the bytes. The
  // left half is opaque; in the right half alpha runs from 100 in the first row to 247 in the
  // last, which brings the background into the result.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &rgba[(std::size_t(y) * side + std::size_t(x)) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / side);
      p[1] = static_cast<unsigned char>(y * 255 / side);
      p[2] = static_cast<unsigned char>((x * 7 + y * 3) % 256);
      p[3] = static_cast<unsigned char>(x < side / 2 ? 255 : 100 + 3 * y);
    }
  const auto picture = Image::withBitmap(platform::Image::withPixels(side, side, std::move(rgba)));
  struct Case {
    const char* what;
    Rect r;
    bool flipped;
  };
  const Case cases[] = {
      {"smaller, whole points", Rect::make(10, 5, 37, 37), false},
      {"larger, whole points", Rect::make(3, 2, 90, 70), false},
      {"part pixels", Rect::make(10.3, 5.7, 36.6, 37.2), false},
      {"half points", Rect::make(10.5, 5.5, 37, 37), false},
      {"its own size", Rect::make(20, 10, 50, 50), false},
      {"flipped", Rect::make(10, 5, 37, 37), true},
  };
  for (double scale : {1.0, 2.0})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
      // Paints the same opaque colour under the tested drawing and under the reference, as the
      // half-transparent pixels mix with it.
      auto drawnOn = [&](GraphicsContext& ctx) {
        ctx.setFillColor(Color::rgb(0.9f, 0.3f, 0.1f));
        ctx.fillRect(Rect::make(0, 0, 120, 90));
      };
      std::vector<Ref<Image>> drawn;
      for (int i = 0; i < 2; ++i) {
        auto ctx = GraphicsContext::imageContext({120, 90}, true, scale);
        drawnOn(*ctx);
        // The clip is as large as the canvas and cuts nothing off, so the result has to equal the
        // reference, which has no such clip.
        ctx->clipToRect(Rect::make(0, 0, 120, 90));
        if (c.flipped) ctx->drawBitmap(*picture, c.r);
        else ctx->drawImage(*picture, c.r);
        drawn.push_back(ctx->makeImage());
      }
      // The same picture drawn straight with cairo.
      auto direct = GraphicsContext::imageContext({120, 90}, true, scale);
      drawnOn(*direct);
      cairo_t* cr = direct->cairo();
      cairo_surface_t* source = detail::surfaceFromBitmap(*picture->bitmap());
      cairo_save(cr);
      cairo_matrix_t m;
      // Maps the picture's 50 x 50 square onto the target rectangle. Flipped into (10, 5, 37, 37),
      // row 0 goes to y 42 and the far edge to 42 - 50 x 0.74 = 5, which matches drawBitmap in a
      // y-down context.
      if (c.flipped) cairo_matrix_init(&m, c.r.width() / side, 0, 0, -c.r.height() / side, c.r.minX(), c.r.maxY());
      else cairo_matrix_init(&m, c.r.width() / side, 0, 0, c.r.height() / side, c.r.minX(), c.r.minY());
      cairo_transform(cr, &m);
      // Has to follow the transform, since cairo fixes a source to the coordinates in force when
      // it is set. The filter and extend calls come after it because they act on the pattern it
      // creates.
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      // Repeats the edge pixels outwards while filtering. Otherwise the picture's border would
      // blend with transparency and come out fainter; the clip below then keeps the repeated
      // pixels from showing.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_rectangle(cr, 0, 0, side, side);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, 1);
      cairo_restore(cr);
      cairo_surface_destroy(source);
      auto straight = direct->makeImage();
      ASSERT_EQ(drawn[0]->bitmap()->pixels().size(), straight->bitmap()->pixels().size());
      EXPECT_TRUE(drawn[0]->bitmap()->pixels() == straight->bitmap()->pixels()) << "first drawing";
      EXPECT_TRUE(drawn[1]->bitmap()->pixels() == straight->bitmap()->pixels()) << "drawn again";
    }
}

// A picture drawn after another one was let go shows its own pixels, also
// when it was given the same memory.
TEST_F(DrawingTest, PicturesDrawnOneAfterAnotherShowTheirOwnPixels) {
  for (int i = 0; i < 12; ++i) {
    const unsigned char red = i % 2 ? 255 : 0, blue = i % 2 ? 0 : 255;
    Bytes rgba;
    for (int p = 0; p < 4; ++p) rgba.insert(rgba.end(), {red, 0, blue, 255});
    auto picture = Image::withBitmap(platform::Image::withPixels(2, 2, std::move(rgba)));
    auto ctx = GraphicsContext::imageContext({2, 2}, true, 1);
    ctx->drawImage(*picture, Rect::make(0, 0, 2, 2));
    EXPECT_EQ(ctx->makeImage()->pixelAt(1, 1), (std::uint32_t(red) << 24) | (std::uint32_t(blue) << 8) | 0xFFu) << i;
  }
}

}  // namespace
