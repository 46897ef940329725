// The live window under a private Xvfb server: a click made up as a desktop
// mouse event taps a table row through the real hit test and the next
// frame on the desktop shows it; frames come only after a change and draw
// only its area, and what they add up to is the full picture; the screen
// fits any window size and clicks land on what is drawn. Skipped only when
// Xvfb cannot start. The fit's numbers are tested without a display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/BarFrost.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/host/LiveWindow.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/table/TableView.h"
#include "tests/support/PrivateXvfb.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;

namespace {

class Rows : public platform::Object, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit Rows(long count = 5) : count_(count) {}
  long numberOfRowsInSection(TableView&, long) override { return count_; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& p) override {
    auto cell = TableViewCell::withStyle(TableViewCellStyle::defaultStyle, "");
    cell->textLabel().setText("Row " + std::to_string(p.row));
    return cell;
  }

 private:
  long count_;
};

// Every test opens the live window on a private Xvfb server.
class LiveWindowTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    if (xvfb_.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
    display_.emplace(xvfb_.display());
  }

  // A table of `count` rows; the fixture keeps its data source.
  Ref<TableView> makeTable(long count, const Rect& frame) {
    auto rows = rows_.emplace_back(makeRef<Rows>(count));
    auto table = View::make<TableView>(frame);
    table->setDataSource(rows);
    table->setDelegate(rows);
    return table;
  }

  // The live window at `scale`, started; null (the test failed) when it cannot open.
  static std::unique_ptr<LiveWindow> startLive(double scale) {
    std::string error;
    auto live = LiveWindow::open({scale, "test"}, &error);
    if (!live) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    live->start();
    return live;
  }

 private:
  zelk::test::PrivateXvfb xvfb_;
  std::optional<zelk::test::UseDisplay> display_;
  std::vector<Ref<Rows>> rows_;
};

bool differ(const platform::Image& a, const platform::Image& b) {
  return a.width() != b.width() || a.height() != b.height() || a.pixels() != b.pixels();
}

std::tuple<int, int, int> rgbAt(const platform::Image& img, int x, int y) {
  const auto* px = img.pixels().data() + (size_t(y) * size_t(img.width()) + size_t(x)) * 4;
  return {px[0], px[1], px[2]};
}

// Pixels whose colour differs by more than a rounding step.
long differingPixels(const platform::Image& a, const platform::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  long n = 0;
  const auto& pa = a.pixels();
  const auto& pb = b.pixels();
  for (size_t i = 0; i + 3 < pa.size(); i += 4)
    for (size_t k = 0; k < 3; ++k)
      if (std::abs(int(pa[i + k]) - int(pb[i + k])) > 1) {
        ++n;
        break;
      }
  return n;
}

// A click as the desktop delivers it, at window pixels.
void click(LiveWindow& live, int x, int y) {
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = live.desktopWindowID();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
}

// Runs the loop until the window has drawn what is due and nothing more is.
bool settle(LiveWindow& live) {
  return platform::RunLoop::main().runUntil(
      [&] {
        platform::RunLoop::main().runPending();
        return !live.framePending();
      },
      platform::Seconds(10));
}

// A change of the screen and what it is.
struct Step {
  const char* what;
  std::function<void()> change;
};

// After each step a frame comes and the window shows the full picture at
// scale 2; with `partial`, the frame drew only a part of the screen.
void expectEachFrameShowsTheFullPicture(LiveWindow& live, const std::vector<Step>& steps, bool partial) {
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const long before = live.framesPresented();
    step.change();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return live.framesPresented() > before; },
                                                   platform::Seconds(10)));
    ASSERT_TRUE(settle(live));
    if (partial) {
      long area = 0;
      for (const auto& r : live.lastUpload()) area += r.area();
      EXPECT_LT(area, 640L * 1136) << "a part of the screen, not all of it";
    }
    auto shot = live.screenshot();
    RenderOptions ro;
    ro.scale = 2;
    auto full = Renderer::renderScreen(ro);
    ASSERT_TRUE(shot && full);
    EXPECT_EQ(differingPixels(*shot, *full->bitmap()), 0);
  }
}

TEST(ViewportTest, TheScreenFitsTheWindowAndPixelsMapBackToItsPoints) {
  struct Case {
    const char* what;
    int width, height;
    double scale;
    int x, y;
  };
  const Size phone{320, 568};
  const Case cases[] = {
      {"its own size", 320, 568, 1, 0, 0},
      {"twice the size", 640, 1136, 2, 0, 0},
      {"wider: bars at the sides", 480, 568, 1, 80, 0},
      {"taller: bars above and below", 320, 768, 1, 0, 100},
      {"wider and taller: the smaller factor", 960, 1136, 2, 160, 0},
      {"smaller: scaled down", 160, 300, 0.5, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = Viewport::fit(phone, c.width, c.height);
    EXPECT_DOUBLE_EQ(v.scale, c.scale);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
    // A pixel of the second row of a list (y 64 to 108 points) maps to it.
    Point p = v.toScreen(c.x + 100 * c.scale, c.y + 70 * c.scale);
    EXPECT_DOUBLE_EQ(p.x, 100);
    EXPECT_DOUBLE_EQ(p.y, 70);
    EXPECT_TRUE(v.showsPoint(p));
    // The whole screen's pixels are the picture's; the bars are not.
    PixelRect all = v.toPixels(Rect::make(0, 0, 320, 568));
    EXPECT_EQ(all, (PixelRect{c.x, c.y, int(320 * c.scale), int(568 * c.scale)}));
    if (c.x > 0) {
      EXPECT_FALSE(v.showsPoint(v.toScreen(c.x - 1, c.y + 10)));
    }
    if (c.y > 0) {
      EXPECT_FALSE(v.showsPoint(v.toScreen(c.x + 10, c.y - 1)));
    }
  }
  // Part of a pixel is the whole pixel; the points of whole pixels are exact.
  auto v = Viewport::fit(phone, 480, 852);  // scale 1.5
  PixelRect p = v.toPixels(Rect::make(10, 10, 1, 1));
  EXPECT_EQ(p, (PixelRect{15, 15, 2, 2}));
  Rect back = v.toPoints(p);
  EXPECT_LE(back.minX(), 10);
  EXPECT_GE(back.maxX(), 11);
}

TEST_F(LiveWindowTest, AClickOnARowSelectsItAndTheScreenShowsIt) {
  auto window = Window::make();
  auto table = makeTable(5, window->bounds());
  window->addSubview(table);
  window->makeKeyAndVisible();

  {
    auto live = startLive(2);
    ASSERT_TRUE(live);
    auto& loop = platform::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([&] { return live->framesPresented() >= 1; }, platform::Seconds(10)));
    auto before = live->screenshot();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->width(), 640);

    // A click in the middle of row 2, as the desktop delivers it.
    Rect row = table->rectForRowAtIndexPath({0, 2});
    Point p = table->convertPointToWindow({row.midX(), row.midY()});
    click(*live, int(p.x * live->scale()), int(p.y * live->scale()));
    long framesBefore = live->framesPresented();
    ASSERT_TRUE(loop.runUntil([&] { return table->indexPathForSelectedRow().has_value(); }, platform::Seconds(10)));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    ASSERT_TRUE(loop.runUntil([&] { return live->framesPresented() > framesBefore; }, platform::Seconds(10)));
    auto after = live->screenshot();
    ASSERT_TRUE(after);
    EXPECT_TRUE(differ(*before, *after));
    // The selected row's background changed; the row above it did not.
    int x = 560, yRow = int(p.y * 2), yAbove = int(table->convertPointToWindow({0, row.minY() - 22}).y * 2);
    auto at = [](const platform::Image& img, int x, int y) {
      const auto* px = img.pixels().data() + (size_t(y) * size_t(img.width()) + size_t(x)) * 4;
      return std::tuple(px[0], px[1], px[2]);
    };
    EXPECT_NE(at(*before, x, yRow), at(*after, x, yRow));
    EXPECT_EQ(at(*before, x, yAbove), at(*after, x, yAbove));
    live->stop();
  }
}

// A frame comes only after a change, draws only the changed area, and
// none comes while nothing changes (counted by the window's own frames).
TEST_F(LiveWindowTest, OnlyAChangeDrawsAFrameAndOnlyItsArea) {
  auto window = Window::make();
  window->setBackgroundColor(Color::whiteColor());
  auto box = View::make(Rect::make(100, 200, 40, 30));
  box->setBackgroundColor(Color::rgb(1, 0, 0));
  window->addSubview(box);
  window->makeKeyAndVisible();

  auto live = startLive(1);
  ASSERT_TRUE(live);
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return live->framesPresented() >= 1; }, platform::Seconds(10)));
  ASSERT_TRUE(settle(*live));
  const long first = live->framesPresented();
  ASSERT_EQ(live->lastUpload().size(), 1u);
  EXPECT_EQ(live->lastUpload()[0], (PixelRect{0, 0, 320, 568})) << "the first frame is the whole window";

  // Nothing changed: marks draw nothing and no frame is due.
  for (int i = 0; i < 3; ++i) live->displayMark();
  loop.runPending();
  EXPECT_EQ(live->framesPresented(), first);
  EXPECT_FALSE(live->framePending());

  // A layer changes: one frame, of that area only.
  box->setBackgroundColor(Color::rgb(0, 0, 1));
  loop.runPending();  // the turn's pass notices
  EXPECT_TRUE(live->framePending());
  ASSERT_TRUE(loop.runUntil([&] { return live->framesPresented() > first; }, platform::Seconds(10)));
  ASSERT_TRUE(settle(*live));
  EXPECT_EQ(live->framesPresented(), first + 1);
  long area = 0;
  for (const auto& r : live->lastUpload()) {
    area += r.area();
    EXPECT_LE(r.x, 100);
    EXPECT_LE(r.y, 200);
    EXPECT_GE(r.x + r.width, 140);
    EXPECT_GE(r.y + r.height, 230);
  }
  EXPECT_LE(area, 50 * 40) << "only the box's area went to the desktop";
  auto shot = live->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(rgbAt(*shot, 120, 215), std::make_tuple(0, 0, 255));
  EXPECT_EQ(rgbAt(*shot, 200, 400), std::make_tuple(255, 255, 255));

  // A view's look (a label's text) is a change too.
  auto label = View::make<Label>(Rect::make(10, 300, 200, 21));
  window->addSubview(label);
  ASSERT_TRUE(settle(*live));
  const long before = live->framesPresented();
  label->setText("Changed");
  loop.runPending();
  ASSERT_TRUE(loop.runUntil([&] { return live->framesPresented() > before; }, platform::Seconds(10)));
  live->stop();
}

// Something that moves on a timer of its own (an animated scroll) gets
// frames while it moves, and they stop when it comes to rest.
TEST_F(LiveWindowTest, AMovingListDrawsFramesUntilItRests) {
  auto window = Window::make();
  auto table = makeTable(60, window->bounds());
  window->addSubview(table);
  window->makeKeyAndVisible();

  auto live = startLive(1);
  ASSERT_TRUE(live);
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(settle(*live));
  const long before = live->framesPresented();
  table->setContentOffset({0, 600}, true);
  ASSERT_TRUE(loop.runUntil([&] { return table->contentOffset().y == 600 && !live->framePending(); },
                            platform::Seconds(10)));
  const long moving = live->framesPresented() - before;
  EXPECT_GE(moving, 3) << "frames follow the motion";
  // At rest: no frame is due and marks draw none.
  loop.runPending();
  EXPECT_FALSE(live->framePending());
  live->displayMark();
  EXPECT_EQ(live->framesPresented(), before + moving);
  auto shot = live->screenshot();
  RenderOptions ro;
  ro.scale = 1;
  auto full = Renderer::renderScreen(ro);
  ASSERT_TRUE(shot && full);
  EXPECT_EQ(differingPixels(*shot, *full->bitmap()), 0) << "the last frame shows where it rests";
  live->stop();
}

// What the damaged frames add up to is what a full drawing of the screen
// shows, through changes of many kinds.
TEST_F(LiveWindowTest, DamagedFramesAddUpToTheFullPicture) {
  auto window = Window::make();
  window->setBackgroundColor(Color::whiteColor());
  auto label = View::make<Label>(Rect::make(10, 30, 200, 21));
  label->setText("A label");
  auto onOff = View::make<Switch>(Rect::make(220, 30, 0, 0));
  auto slider = View::make<Slider>(Rect::make(10, 60, 300, 30));
  auto segments = View::make<SegmentedControl>(Rect::make(10, 100, 300, 29));
  segments->setTitles({"One", "Two", "Three"});
  auto field = View::make<TextField>(Rect::make(10, 140, 300, 31));
  field->setBorderStyle(TextBorderStyle::roundedRect);
  field->setPlaceholder("Name");
  auto box = View::make(Rect::make(20, 180, 60, 40));
  box->setBackgroundColor(Color::rgb(0.2f, 0.6f, 0.2f));
  box->layer().setCornerRadius(6);
  box->layer().setShadowOpacity(0.5f);
  auto table = makeTable(40, Rect::make(0, 240, 320, 328));
  for (auto& v : std::vector<Ref<View>>{label, onOff, slider, segments, field, box, table}) window->addSubview(v);
  window->makeKeyAndVisible();

  auto live = startLive(2);
  ASSERT_TRUE(live);
  ASSERT_TRUE(settle(*live));
  const std::vector<Step> steps = {
      {"a label's text", [&] { label->setText("Another, longer label"); }},
      {"a switch turned on", [&] { onOff->setOn(true); }},
      {"a slider moved", [&] { slider->setValue(0.7f); }},
      {"a segment chosen", [&] { segments->setSelectedSegmentIndex(2); }},
      {"a field's text", [&] { field->setText("Someone"); }},
      {"a box moved", [&] { box->setFrame(Rect::make(200, 190, 60, 40)); }},
      {"a box faded", [&] { box->setAlpha(0.4f); }},
      {"a list scrolled", [&] { table->setContentOffset({0, 130}); }},
      {"a control disabled", [&] { slider->setEnabled(false); }},
      {"a box hidden", [&] { box->setHidden(true); }},
      {"a label taken away", [&] { label->removeFromSuperview(); }},
  };
  expectEachFrameShowsTheFullPicture(*live, steps, true);
  live->stop();
}

// Pictures drawn again as frames damage them (scaled up and down, at whole
// and at part pixels, stretched, inside a clipping view, half transparent)
// are the pixels a full drawing of the screen shows.
TEST_F(LiveWindowTest, PicturesInDamagedFramesAreTheFullPicturesPixels) {
  constexpr int side = 50;
  platform::Bytes rgba(std::size_t(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &rgba[(std::size_t(y) * side + std::size_t(x)) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / side);
      p[1] = static_cast<unsigned char>(y * 255 / side);
      p[2] = static_cast<unsigned char>((x * y) % 256);
      p[3] = static_cast<unsigned char>(x < side / 2 ? 255 : 120 + y);
    }
  const auto picture = Image::withBitmap(platform::Image::withPixels(side, side, std::move(rgba)));
  auto window = Window::make();
  window->setBackgroundColor(Color::whiteColor());
  auto smaller = View::make<ImageView>(Rect::make(10, 30, 37, 37));
  auto larger = View::make<ImageView>(Rect::make(60, 30, 90, 70));
  auto stretched = View::make<ImageView>(Rect::make(160, 30, 140, 40));
  stretched->setImage(picture->stretchable(12, 12));
  auto clip = View::make(Rect::make(10, 120, 200, 60));
  clip->setClipsToBounds(true);
  auto clipped = View::make<ImageView>(Rect::make(-20, 10, 80, 80));
  clip->addSubview(clipped);
  for (auto& v : std::vector<Ref<ImageView>>{smaller, larger, clipped}) v->setImage(picture);
  for (auto& v : std::vector<Ref<View>>{smaller, larger, stretched, clip}) window->addSubview(v);
  window->makeKeyAndVisible();

  auto live = startLive(2);
  ASSERT_TRUE(live);
  ASSERT_TRUE(settle(*live));
  const std::vector<Step> steps = {
      {"a smaller picture moved by whole points", [&] { smaller->setFrame(Rect::make(20, 40, 37, 37)); }},
      {"a smaller picture at part pixels", [&] { smaller->setFrame(Rect::make(20.3, 40.7, 36.6, 37.2)); }},
      {"a larger picture resized", [&] { larger->setFrame(Rect::make(60, 30, 101, 63)); }},
      {"a stretched picture widened", [&] { stretched->setFrame(Rect::make(150, 30, 160, 45)); }},
      {"a clipped picture moved", [&] { clipped->setFrame(Rect::make(150, -15, 80, 80)); }},
      {"the clip moved", [&] { clip->setFrame(Rect::make(30, 130, 150, 50)); }},
      {"a picture faded", [&] { larger->setAlpha(0.5f); }},
  };
  expectEachFrameShowsTheFullPicture(*live, steps, true);
  live->stop();
}

// A translucent bar frosts the rows beneath it: however little of them a
// frame draws again (a row scrolled, a change beside the bar), what the
// window shows is the full picture.
TEST_F(LiveWindowTest, AFrostedBarOverAScrollingListShowsTheFullPicture) {
  auto window = Window::make();
  window->setBackgroundColor(Color::black());
  auto table = makeTable(40, window->bounds());
  window->addSubview(table);
  auto bar = View::make<Toolbar>(Rect::make(0, 100, 320, 44));
  bar->setBarStyle(BarStyle::black);
  window->addSubview(bar);
  auto box = View::make(Rect::make(20, 150, 40, 10));
  box->setBackgroundColor(Color::rgb(1, 0, 0));
  window->addSubview(box);
  window->makeKeyAndVisible();
  ASSERT_TRUE(frostsBackdrop(*bar));

  auto live = startLive(2);
  ASSERT_TRUE(live);
  ASSERT_TRUE(settle(*live));
  const std::vector<Step> steps = {
      {"rows scrolled beneath the bar", [&] { table->setContentOffset({0, 13}); }},
      {"rows scrolled again", [&] { table->setContentOffset({0, 61}); }},
      {"a box just below the bar", [&] { box->setBackgroundColor(Color::rgb(0, 0, 1)); }},
      {"a box half under the bar", [&] { box->setFrame(Rect::make(200, 130, 40, 10)); }},
  };
  expectEachFrameShowsTheFullPicture(*live, steps, false);
  live->stop();
}

// Ctrl+Right and Ctrl+Left turn the device: the interface turns, the
// desktop window takes the turned shape and shows the turned screen, the
// status bar along its top.
TEST_F(LiveWindowTest, TheRotateKeysTurnTheInterfaceAndTheWindow) {
  auto window = Window::make();
  window->setBackgroundColor(Color::whiteColor());
  auto root = makeRef<ViewController>();
  ViewController::setRootViewController(*window, root);
  window->makeKeyAndVisible();

  auto live = startLive(1);
  ASSERT_TRUE(live);
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(settle(*live));
  auto press = [&](SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = live->desktopWindowID();
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = KMOD_LCTRL;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  };
  struct Case {
    const char* what;
    SDL_Keycode key;
    InterfaceOrientation orientation;
    int width, height;
  };
  const Case cases[] = {
      {"clockwise", SDLK_RIGHT, InterfaceOrientation::landscapeLeft, 568, 320},
      // A phone does not turn upside down: on to the next.
      {"clockwise past upside down", SDLK_RIGHT, InterfaceOrientation::landscapeRight, 568, 320},
      {"clockwise to upright", SDLK_RIGHT, InterfaceOrientation::portrait, 320, 568},
      {"back", SDLK_LEFT, InterfaceOrientation::landscapeRight, 568, 320},
      {"back past upside down", SDLK_LEFT, InterfaceOrientation::landscapeLeft, 568, 320},
      {"back upright", SDLK_LEFT, InterfaceOrientation::portrait, 320, 568},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    press(c.key);
    ASSERT_TRUE(loop.runUntil(
        [&] {
          loop.runPending();
          return Application::shared().statusBarOrientation() == c.orientation && live->viewport().width == c.width &&
                 live->viewport().height == c.height && !live->framePending();
        },
        platform::Seconds(10)))
        << "orientation " << int(Application::shared().statusBarOrientation()) << ", viewport "
        << live->viewport().width << "x" << live->viewport().height;
    EXPECT_EQ(window->bounds(), Rect::make(0, 0, c.width, c.height));
    EXPECT_EQ(live->scale(), 1);
    auto shot = live->screenshot();
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width(), c.width);
    RenderOptions ro;
    ro.scale = 1;
    auto full = Renderer::renderScreen(ro);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixelWidth(), c.width);
    EXPECT_EQ(differingPixels(*shot, *full->bitmap()), 0);
    // The status bar's battery at the right end of the turned top.
    EXPECT_EQ(rgbAt(*shot, c.width - 20, 10), std::make_tuple(0, 0, 0));
  }
  ViewController::setRootViewController(*window, nullptr);
  live->stop();
}

// Forced to other sizes, the window shows the whole screen fitted and a
// click on a drawn row taps that row.
TEST_F(LiveWindowTest, TheScreenFitsAnyWindowSizeAndClicksTapWhatIsDrawn) {
  auto window = Window::make();
  auto table = makeTable(5, window->bounds());
  window->addSubview(table);
  window->makeKeyAndVisible();

  auto live = startLive(1);
  ASSERT_TRUE(live);
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(settle(*live));
  struct Size2 {
    int width, height;
    double scale;
    long row;
  };
  for (const Size2 size : {Size2{480, 568, 1, 1}, Size2{640, 1136, 2, 3}, Size2{700, 852, 1.5, 2}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    SDL_SetWindowSize(SDL_GetWindowFromID(live->desktopWindowID()), size.width, size.height);
    ASSERT_TRUE(loop.runUntil(
        [&] {
          loop.runPending();
          return live->viewport().width == size.width && live->viewport().height == size.height &&
                 !live->framePending();
        },
        platform::Seconds(10)));
    EXPECT_DOUBLE_EQ(live->scale(), size.scale);
    auto shot = live->screenshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), size.width);
    if (live->viewport().x > 0) {
      EXPECT_EQ(rgbAt(*shot, 0, size.height / 2), std::make_tuple(0, 0, 0)) << "a bar";
    }
    Rect row = table->rectForRowAtIndexPath({0, size.row});
    Point p = table->convertPointToWindow({row.midX(), row.midY()});
    click(*live, int(live->viewport().x + p.x * live->scale()), int(live->viewport().y + p.y * live->scale()));
    ASSERT_TRUE(loop.runUntil([&] { return table->indexPathForSelectedRow() == IndexPath{0, size.row}; },
                              platform::Seconds(10)));
  }
  // A click on the bar beside the screen taps nothing.
  table->deselectRowAtIndexPath({0, 2}, false);
  click(*live, 2, 300);
  ASSERT_TRUE(settle(*live));
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
  live->stop();
}

// While the window is open the general pasteboard is the desktop's
// clipboard, both ways; closed, the pasteboard is its own again.
TEST_F(LiveWindowTest, ThePasteboardIsTheDesktopClipboardWhileTheWindowIsOpen) {
  auto& pasteboard = Pasteboard::general();
  pasteboard.setString(std::string("kept before"));
  {
    std::string error;
    auto live = LiveWindow::open({1, "test"}, &error);
    ASSERT_TRUE(live) << error;
    pasteboard.setString(std::string("http://example.com/a"));
    char* desktop = SDL_GetClipboardText();
    ASSERT_TRUE(desktop);
    EXPECT_STREQ(desktop, "http://example.com/a");
    SDL_free(desktop);

    const long before = pasteboard.changeCount();
    ASSERT_EQ(SDL_SetClipboardText("https://example.com/b"), 0) << SDL_GetError();
    EXPECT_EQ(pasteboard.string(), "https://example.com/b");
    const long after = pasteboard.changeCount();
    EXPECT_GT(after, before);
    EXPECT_EQ(pasteboard.changeCount(), after) << "the same contents read again are no change";
  }
  EXPECT_EQ(pasteboard.string(), "http://example.com/a") << "the last text set here";
  pasteboard.setString(std::nullopt);
}

}  // namespace
