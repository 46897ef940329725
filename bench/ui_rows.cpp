// The catalog screen as a person scrolls it: a grid of albums of 100,
// 10,000 and 100,000 items at phone size, in the program's own look, every
// item's picture in (the pictures of a list scrolled through before). A
// step moves the table by one row, so a row of tiles enters and one leaves
// and is bound again, then the frame is made as the live window makes it:
// the main loop's pending work, the update pass, the areas that changed
// drawn into the canvas the window keeps, at scale 1 (the copy to the
// desktop is not in it). Steps go twenty rows on and back at the start, the middle and the
// end of the list.
// - BM_CatalogScrollStep: time per step; "blocks/step" counts the heap
//   blocks of the process (every thread) per step once the screen is warm.
// - The table at the end: a step against the goal of 4 ms; 100,000 and
//   10,000 items against 100 (the same step, interleaved pairs), for time
//   and blocks; the blocks of a step against "in the tens"; and the first
//   layout and frame of a newly opened catalog of 10,000 items against one
//   of 100.
// ZELK_BENCH_ALLOC_STACKS=1 prints who asks for the blocks of a step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/JXNavigationController.h"
#include "app/ZelkMobileAppDelegate.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "bench/support/CountingAllocator.h"
#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/layer/Layer.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/ScreenDamage.h"
#include "platform/ui/render/ScreenDrawing.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/view/View.h"
#include "platform/ui/view/Window.h"
#include "servers/JXServer.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/objectviews/JXObjectView.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A server that only names itself; nothing listens at its address, and the
// pictures are in already, so nothing is asked of it.
class NamedServer : public JXServer {
 public:
  std::optional<std::string> identifier() const override { return std::string("bench"); }
  std::optional<std::string> friendlyName() const override { return std::string("Bench"); }
  std::optional<std::string> urlString() const override { return std::string("http://127.0.0.1:1"); }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
};

// A poster-like picture, the size the tiles show.
Ref<platform::ui::Image> picture() {
  static Ref<platform::ui::Image> made = [] {
    constexpr int side = 140;
    platform::Bytes rgba(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        unsigned char* p = &rgba[(std::size_t(y) * side + std::size_t(x)) * 4];
        p[0] = static_cast<unsigned char>(x * 255 / side);
        p[1] = static_cast<unsigned char>(y * 255 / side);
        p[2] = 120;
        p[3] = 255;
      }
    return platform::ui::Image::withBitmap(platform::Image::withPixels(side, side, std::move(rgba)));
  }();
  return made;
}

// Albums in title order (letters A to Z in runs), each with its picture.
Ref<JXCContainer> albums(long count) {
  std::string xml = "<MediaContainer viewGroup=\"album\" title1=\"Music\" identifier=\"com.zelkapp.plugins.library\">";
  xml.reserve(std::size_t(count) * 160);
  for (long i = 0; i < count; ++i) {
    const char letter = static_cast<char>('A' + i * 26 / count);
    const std::string n = std::to_string(i);
    xml += "<Directory key=\"/library/metadata/" + n + "/children\" ratingKey=\"" + n + "\" type=\"album\" title=\"" +
           letter + " album " + n + "\" parentTitle=\"Artist " + n + "\" year=\"1999\" thumb=\"/t/" + n + "\"/>";
  }
  xml += "</MediaContainer>";
  static auto server = makeRef<NamedServer>();
  auto container = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
  container->loadXMLData(xml);
  const auto shown = makeRef<JXThumbnailImage>(picture());
  for (std::size_t i = 0; i < container->childCount(); ++i)
    if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(container->childAt(i))) item->setThumbImage(shown);
  return container;
}

// Blocks asked for while the renderer drew (the rest of a step is the
// main loop, the update pass and the rows' binding and layout).
std::uint64_t& drawingBlocks() {
  static std::uint64_t blocks = 0;
  return blocks;
}

// The frame as the live window makes it at each display mark: the areas
// that changed since the last frame, merged, drawn into the canvas it keeps
// (the copy to the desktop's surface is not in it).
void drawFrame() {
  using namespace platform::ui;
  platform::RunLoop::main().runPending();
  View::runUpdatePass();
  const platform::ui::Rect screen = platform::ui::Screen::mainBounds();
  static auto* canvas = GraphicsContext::imageContext(screen.size, true, 1).release();
  const std::uint64_t before = bench_alloc::blocks();
  std::vector<Layer*> roots;
  for (auto& w : Window::visibleWindows()) roots.push_back(&w->layer());
  std::vector<platform::ui::Rect> areas;
  for (const auto& r : ScreenDamage::merged(ScreenDamage::collect(roots, {0, 0}, screen))) {
    // Whole pixels, as the window sends them.
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    areas.push_back(platform::ui::Rect::make(x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0));
  }
  screenDrawing::drawScreen(*canvas, areas, nullptr);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(cairo_get_target(canvas->cairo())));
  drawingBlocks() += bench_alloc::blocks() - before;
}

// One catalog screen in a window of its own, shown while it is measured.
class Screen {
 public:
  explicit Screen(const Ref<JXCContainer>& container) {
    catalog_ = JXCatalogViewController::withContainer(container);
    navigation_ = JXNavigationController::withRootViewController(catalog_);
    window_ = platform::ui::Window::make();
    ZelkMobileAppDelegate::applyAppearance(window_.get());
    platform::ui::ViewController::setRootViewController(*window_, navigation_);
  }
  ~Screen() {
    window_->setHidden(true);
    platform::ui::ViewController::setRootViewController(*window_, nullptr);
    platform::RunLoop::main().runPending();
  }
  void show() {
    for (auto& w : platform::ui::Window::visibleWindows())
      if (w != window_) w->setHidden(true);
    window_->makeKeyAndVisible();
    drawFrame();
  }
  platform::ui::TableView& table() { return *catalog_->tableView(); }
  long totalRows() {
    long rows = 0;
    for (long s = 0; s < table().numberOfSections(); ++s) rows += table().numberOfRowsInSection(s);
    return rows;
  }
  // The first row of the twenty-row span a place scrolls over.
  long firstRowOf(int place) {
    const long all = totalRows();
    const long visible = long(table().bounds().height() / table().rowHeight()) + 1;
    const long span = std::max(0L, all - visible);
    const long first = place == 0 ? 0 : place == 1 ? span / 2 - kSpan / 2 : span - kSpan;
    return std::clamp(first, 0L, span);
  }
  // Step `step` of the walk over a place: one row on (or back) each step.
  void scrollStep(long first, long step) {
    const long phase = step % (2 * kSpan);
    const long row = first + (phase < kSpan ? phase : 2 * kSpan - phase);
    const double y = std::min(double(row) * table().rowHeight(),
                              std::max(0.0, table().contentSize().height - table().bounds().height()));
    table().setContentOffset({0, y});
    drawFrame();
  }
  static constexpr long kSpan = 20;

 private:
  Ref<JXCatalogViewController> catalog_;
  Ref<JXNavigationController> navigation_;
  Ref<platform::ui::Window> window_;
};

// The lists and their screens live for the whole program.
Screen& screenOf(long count) {
  static auto* screens = new std::vector<std::pair<long, std::unique_ptr<Screen>>>();
  for (auto& [n, screen] : *screens)
    if (n == count) return *screen;
  screens->emplace_back(count, std::make_unique<Screen>(albums(count)));
  return *screens->back().second;
}

struct Steps {
  double secondsPerStep = 0;
  double blocksPerStep = 0;
};

// `steps` steps at a place of the screen, warm, timed and counted.
Steps measureSteps(Screen& screen, int place, long steps) {
  screen.show();
  const long first = screen.firstRowOf(place);
  for (long i = 0; i < 2 * Screen::kSpan; ++i) screen.scrollStep(first, i);  // every row of the walk bound once
  bench_alloc::start();
  const std::uint64_t before = bench_alloc::blocks();
  const auto start = Clock::now();
  for (long i = 0; i < steps; ++i) screen.scrollStep(first, i);
  const double seconds = secondsSince(start);
  const std::uint64_t blocks = bench_alloc::blocks() - before;
  bench_alloc::stop();
  return {seconds / double(steps), double(blocks) / double(steps)};
}

void BM_CatalogScrollStep(benchmark::State& state) {
  Screen& screen = screenOf(state.range(0));
  const int place = int(state.range(1));
  screen.show();
  const long first = screen.firstRowOf(place);
  for (long i = 0; i < 2 * Screen::kSpan; ++i) screen.scrollStep(first, i);
  bench_alloc::start();
  const std::uint64_t before = bench_alloc::blocks();
  drawingBlocks() = 0;
  long steps = 0;
  for (auto _ : state) screen.scrollStep(first, steps++);
  const std::uint64_t blocks = bench_alloc::blocks() - before;
  bench_alloc::stop();
  state.counters["blocks/step"] = steps ? double(blocks) / double(steps) : 0;
  state.counters["drawing"] = steps ? double(drawingBlocks()) / double(steps) : 0;
  state.counters["rows"] = double(screen.totalRows());
}
BENCHMARK(BM_CatalogScrollStep)
    ->ArgNames({"items", "place"})
    ->ArgsProduct({{100, 10000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// A newly opened catalog: the screen made for the list, shown, laid out
// and drawn once.
double firstFrame(const Ref<JXCContainer>& container) {
  for (auto& w : platform::ui::Window::visibleWindows()) w->setHidden(true);
  const auto start = Clock::now();
  double seconds = 0;
  {
    Screen screen(container);
    screen.show();
    seconds = secondsSince(start);
  }
  return seconds;
}

void BM_CatalogFirstFrame(benchmark::State& state) {
  const auto list = albums(state.range(0));
  for (auto _ : state) state.SetIterationTime(firstFrame(list));
}
BENCHMARK(BM_CatalogFirstFrame)->ArgName("items")->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void printWhoAllocates() {
  Screen& screen = screenOf(100000);
  screen.show();
  const long first = screen.firstRowOf(1);
  for (long i = 0; i < 2 * Screen::kSpan; ++i) screen.scrollStep(first, i);
  bench_alloc::recordStacks(300, 17);
  bench_alloc::start();
  for (long i = 0; i < 40; ++i) screen.scrollStep(first, i);
  bench_alloc::stop();
  std::printf("\nWho asks for the blocks of 40 scroll steps (100,000 items, middle):\n");
  bench_alloc::printStacks(stdout, 16);
}

void compareWithFloors() {
  using bench_compare::Goal;
  constexpr int kPairs = 9;
  constexpr long kSteps = 40;
  Screen& small = screenOf(100);
  std::vector<double> stepMs, stepBlocks;
  double loadBefore = bench_compare::loadAverage();
  for (long count : {100000L, 10000L}) {
    Screen& large = screenOf(count);
    // Each side runs once a pair, so the i-th figures of both are one pair.
    std::vector<double> largeBlocks, smallBlocks;
    auto pairs = bench_compare::interleaved(
        kPairs,
        [&] {
          const Steps s = measureSteps(large, 1, kSteps);
          if (count == 100000) {
            stepMs.push_back(s.secondsPerStep * 1000);
            stepBlocks.push_back(s.blocksPerStep);
          }
          largeBlocks.push_back(s.blocksPerStep);
          return s.secondsPerStep;
        },
        [&] {
          const Steps s = measureSteps(small, 1, kSteps);
          smallBlocks.push_back(s.blocksPerStep);
          return s.secondsPerStep;
        });
    std::vector<double> ratios;
    for (std::size_t i = 0; i < largeBlocks.size() && i < smallBlocks.size(); ++i)
      ratios.push_back(smallBlocks[i] > 0 ? largeBlocks[i] / smallBlocks[i] : largeBlocks[i] > 0 ? 1e9 : 1);
    const std::string n = count == 100000 ? "100,000" : "10,000";
    bench_compare::row("catalog scroll step, " + n + " items", "the same step, 100 items", pairs, Goal::atMost(1.1));
    bench_compare::row("catalog blocks/step, " + n + " items", "the same step, 100 items",
                       bench_compare::spreadOf(ratios), Goal::atMost(1.1), pairs.loadBefore, pairs.loadAfter);
    bench_compare::sides("step seconds, " + n + " items", pairs, "s");
  }
  const double loadAfter = bench_compare::loadAverage();
  bench_compare::row("catalog scroll step ms (phone)", "none (absolute)", bench_compare::spreadOf(stepMs),
                     Goal::atMost(4), loadBefore, loadAfter);
  bench_compare::row("catalog scroll blocks/step", "none (absolute)", bench_compare::spreadOf(stepBlocks),
                     Goal::atMost(99), loadBefore, loadAfter);

  const auto tenThousand = albums(10000);
  const auto hundred = albums(100);
  auto first = bench_compare::interleaved(
      kPairs, [&] { return firstFrame(tenThousand); }, [&] { return firstFrame(hundred); });
  bench_compare::row("catalog first frame, 10,000 items", "the same, 100 items", first, Goal::atMost(1.3));
  bench_compare::sides("first frame seconds", first, "s");

  if (std::getenv("ZELK_BENCH_ALLOC_STACKS")) printWhoAllocates();
}

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, compareWithFloors); }
