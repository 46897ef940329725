// One frame of the live window, drawn and sent to the desktop, on a
// realistic screen: a titled navigation bar over a list of 40 rows (a
// picture, a title, a subtitle, a disclosure arrow) and a toolbar, at phone
// size at scales 1 and 2, under a private Xvfb. Three frames of a person's
// use:
//   - the whole screen again (a window resized or shown: the worst case);
//   - one row's subtitle changed;
//   - one scroll step of 12 points (rows entering and leaving).
// The floor is the frame as the window drew it before: the whole screen
// drawn into a fresh picture, converted to straight-alpha RGBA
// (Renderer::renderScreen), uploaded whole to a streaming texture and
// presented through SDL's software renderer, after the same change. Each
// side's figure is the median time of kFrames frames; interleaved pairs.
// The table gets the ratio window / floor (goals: the whole screen <= 0.6,
// one row <= 0.2, a scroll step <= 0.7); both sides' milliseconds beside it.
// Needs Xvfb (make bench installs it).
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "tests/support/PrivateXvfb.h"
#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/TableViewController.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/host/LiveWindow.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/view/Window.h"

namespace {

using namespace platform::ui;

constexpr int kFrames = 15;
constexpr int kPairs = 7;
constexpr long kRows = 40;

Ref<Image> poster() {
  static Ref<Image> image = [] {
    auto c = GraphicsContext::imageContext({44, 44}, false, 2);
    c->drawLinearGradient({Color::rgb(0.8f, 0.3f, 0.2f), Color::rgb(0.2f, 0.3f, 0.7f)}, {}, {0, 0}, {44, 44});
    c->setFillColor(Color::white(1, 0.6f));
    c->fillPath(Path::ellipse(Rect::make(10, 10, 24, 24)));
    return c->makeImage();
  }();
  return image;
}

class Library : public TableViewController {
 public:
  long numberOfRowsInSection(TableView&, long) override { return kRows; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    if (!cell) cell = TableViewCell::withStyle(TableViewCellStyle::subtitle, "Row");
    cell->textLabel().setText("Album number " + std::to_string(p.row + 1));
    if (auto* detail = cell->detailTextLabel()) detail->setText(subtitle(p.row));
    cell->imageView().setImage(poster());
    cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
    return cell;
  }
  std::string subtitle(long row) const {
    (void)row;
    return "Some artist, 2004 · 12 tracks";
  }
  long changedRow = 3;
  long generation = 0;
};

struct Screen {
  Ref<Window> window;
  Ref<Library> library;
  Ref<NavigationController> navigation;
  double offset = 0;

  Screen() {
    window = Window::make();
    library = makeRef<Library>();
    library->setTitle("Albums");
    library->setToolbarItems({BarButtonItem::withTitle("Edit", BarButtonItemStyle::bordered, nullptr),
                              BarButtonItem::flexibleSpace(),
                              BarButtonItem::withTitle("Sort", BarButtonItemStyle::bordered, nullptr)});
    navigation = NavigationController::withRoot(library);
    navigation->setToolbarHidden(false);
    ViewController::setRootViewController(*window, navigation);
    window->makeKeyAndVisible();
    View::runUpdatePass();
  }
  void changeRow() {
    auto table = library->tableView();
    // A row in the middle of those in sight.
    auto shown = table->indexPathsForVisibleRows();
    if (!shown.empty()) library->changedRow = shown[shown.size() / 2].row;
    // A new text each time (the same text again would change nothing).
    if (auto cell = table->cellForRowAtIndexPath({0, library->changedRow}))
      if (auto* detail = cell->detailTextLabel())
        detail->setText("Some artist, 2004 · " + std::to_string(++library->generation % 90 + 10) + " tracks");
  }
  void scrollStep() {
    auto table = library->tableView();
    double most = std::max(0.0, table->contentSize().height - table->bounds().height());
    offset += 12;
    if (offset > most) offset = 0;
    table->setContentOffset({0, offset});
  }
};

// The frame as the live window drew it before: a fresh whole picture in
// RGBA, a whole upload, a software present.
struct OldFrame {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  double scale;
  explicit OldFrame(double s) : scale(s) {
    Rect screen = platform::ui::Screen::mainBounds();
    window = SDL_CreateWindow("floor", 0, 0, int(screen.width() * s), int(screen.height() * s), SDL_WINDOW_SHOWN);
    if (window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  ~OldFrame() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
  bool draw() {
    View::runUpdatePass();
    RenderOptions ro;
    ro.scale = scale;
    auto picture = Renderer::renderScreen(ro);
    if (!picture || !renderer) return false;
    auto& bitmap = picture->bitmap();
    if (!texture)
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, bitmap->width(),
                                  bitmap->height());
    if (!texture) return false;
    SDL_UpdateTexture(texture, nullptr, bitmap->pixels().data(), bitmap->width() * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    return true;
  }
};

double medianMs(const std::function<bool()>& frame) {
  std::vector<double> ms;
  for (int i = 0; i < kFrames; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!frame()) return 0;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return bench_compare::spreadOf(ms).median;
}

void compare(Screen& screen, LiveWindow& live, OldFrame& old, double scale) {
  using bench_compare::Goal;
  char at[16];
  std::snprintf(at, sizeof at, " @%gx", scale);
  const std::string floor = "whole RGBA picture + texture";
  struct Kind {
    const char* name;
    std::function<void()> change;  // null: the whole screen again
    double goal;
  };
  const Kind kinds[] = {
      {"window frame: whole screen", nullptr, 0.6},
      {"window frame: one row changed", [&] { screen.changeRow(); }, 0.2},
      {"window frame: scroll step", [&] { screen.scrollStep(); }, 0.7},
  };
  for (const auto& kind : kinds) {
    screen.offset = 0;
    screen.library->tableView()->setContentOffset({0, 0});
    auto ours = [&] {
      return medianMs([&] {
        if (kind.change) kind.change();
        else live.setNeedsFullRedraw();
        const long before = live.framesPresented();
        live.displayMark();
        return live.framesPresented() == before + 1;
      });
    };
    auto floorFrame = [&] {
      double ms = medianMs([&] {
        if (kind.change) kind.change();
        return old.draw();
      });
      // The window catches up on what the floor's changes marked, untimed.
      live.setNeedsFullRedraw();
      live.displayMark();
      return ms;
    };
    ours();  // warm both
    floorFrame();
    auto pairs = bench_compare::interleaved(kPairs, ours, floorFrame);
    bench_compare::row(std::string(kind.name) + at, floor, pairs, Goal::atMost(kind.goal));
    bench_compare::sides(std::string(kind.name) + at + ", ms a frame", pairs, "ms");
  }
}

void run() {
  zelk::test::PrivateXvfb xvfb("1280x1200x24");
  if (xvfb.display().empty()) {
    std::fprintf(stderr, "bench_window_frame: Xvfb did not start (make bench installs it)\n");
    return;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Screen screen;
  for (double scale : {1.0, 2.0}) {
    std::string error;
    auto live = LiveWindow::open({scale, "bench"}, &error);
    if (!live) {
      std::fprintf(stderr, "bench_window_frame: %s\n", error.c_str());
      return;
    }
    OldFrame old(scale);
    live->setNeedsFullRedraw();
    live->displayMark();
    compare(screen, *live, old, scale);
  }
  screen.window->setHidden(true);
  unsetenv("DISPLAY");
}

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, run); }
