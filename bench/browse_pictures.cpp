// Picture requests of a scripted browse: how often the server is asked for
// each distinct picture while a person opens a catalog, scrolls it down and
// back, the list reloads its rows, the list is loaded again (new objects of
// the same items) and shown again, and is scrolled once more. The catalog
// holds 60 albums whose posters come in fives (the seasons of one show
// share one), on a loopback media server whose transcoder answers after
// 40 ms; the frames are made as the live window makes them, the main loop
// turning between them.
// BM_BrowsePictureRequests: counters requests, distinct (pictures at a
// size), per_picture. The table row: requests per distinct picture, goal
// one (every picture asked once while it stays cached).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/JXNavigationController.h"
#include "app/ZelkMobileAppDelegate.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "core/JXCContainer.h"
#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/RunLoop.h"
#include "platform/URLRequest.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/view/View.h"
#include "platform/ui/view/Window.h"
#include "bench/BenchLoopbackServer.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/objectviews/JXImageLoader.h"

namespace {

constexpr int kItems = 60;
constexpr int kShare = 5;  // items a poster is shared by

std::string document() {
  std::string xml = "<MediaContainer viewGroup=\"album\" title1=\"Music\" identifier=\"com.zelkapp.plugins.library\">";
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    xml += "<Directory key=\"/library/metadata/" + n + "/children\" ratingKey=\"" + n +
           "\" type=\"album\" title=\"" + char('A' + i * 26 / kItems) + " album " + n + "\" thumb=\"/library/metadata/" +
           std::to_string(i / kShare) + "/thumb/1\"/>";
  }
  return xml + "</MediaContainer>";
}


class Transcoder {
 public:
  Transcoder() {
    const auto png = platform::Image::withPixels(64, 64, platform::Bytes(64 * 64 * 4, 180))->PNGRepresentation();
    http_.http().Get("/photo/:/transcode", [this, png](const testhttp::Request& req, testhttp::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++asked_[req.get_param_value("url") + " " + req.get_param_value("width") + "x" +
                 req.get_param_value("height")];
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
      while (std::chrono::steady_clock::now() < until && !http_.stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    started_ = http_.start();
  }
  bool started() const { return started_; }
  std::string base() { return http_.url(""); }
  void clear() {
    std::lock_guard lock(mutex_);
    asked_.clear();
  }
  std::size_t requests() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [picture, count] : asked_) n += count;
    return n;
  }
  std::size_t distinct() {
    std::lock_guard lock(mutex_);
    return asked_.size();
  }

 private:
  zelk::test::LoopbackHTTPServer http_;
  bool started_ = false;
  std::mutex mutex_;
  std::map<std::string, std::size_t> asked_;
};

void drawFrame() {
  platform::ui::View::runUpdatePass();
  platform::ui::RenderOptions options;
  options.scale = 1;
  benchmark::DoNotOptimize(platform::ui::Renderer::renderScreen(options));
}

// The main loop turning with a frame every 1/60 s, for `seconds`.
void live(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    platform::RunLoop::main().runFor(platform::Seconds(1.0 / 60));
    drawFrame();
  }
}

struct Shown {
  Ref<JXCatalogViewController> catalog;
  Ref<JXNavigationController> navigation;
  Ref<platform::ui::Window> window;
  ~Shown() {
    if (!window) return;
    window->setHidden(true);
    platform::ui::ViewController::setRootViewController(*window, nullptr);
  }
};

std::unique_ptr<Shown> show(const Ref<JXCContainer>& list) {
  auto shown = std::make_unique<Shown>();
  shown->catalog = JXCatalogViewController::withContainer(list);
  shown->navigation = JXNavigationController::withRootViewController(shown->catalog);
  shown->window = platform::ui::Window::make();
  ZelkMobileAppDelegate::applyAppearance(shown->window.get());
  platform::ui::ViewController::setRootViewController(*shown->window, shown->navigation);
  shown->window->makeKeyAndVisible();
  return shown;
}

// Down to the end a row a frame, and back up.
void scrollThrough(platform::ui::TableView& table) {
  const double row = table.rowHeight();
  const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
  for (double y = 0; y <= end; y += row) {
    table.setContentOffset({0, y});
    live(0.05);
  }
  for (double y = end; y >= 0; y -= row) {
    table.setContentOffset({0, y});
    live(0.05);
  }
}

Ref<JXCContainer> loadedList(const Ref<JXCServer>& server) {
  auto list = makeRef<JXCContainer>(server, std::string("/library/sections/2/all"));
  list->loadXMLData(document());
  return list;
}

struct Figures {
  std::size_t requests = 0, distinct = 0;
};

// The whole script, from an empty image cache.
Figures browse(Transcoder& transcoder, const Ref<JXCServer>& server) {
  JXImageLoader::clearCache();
  transcoder.clear();
  {
    auto shown = show(loadedList(server));
    live(0.3);
    scrollThrough(*shown->catalog->tableView());
    for (int i = 0; i < 3; ++i) {  // the rows reloaded while pictures come
      shown->catalog->tableView()->reloadData();
      live(0.05);
    }
    live(0.3);
  }
  {
    // The list loaded again and shown again: new objects of the same items.
    auto shown = show(loadedList(server));
    live(0.3);
    scrollThrough(*shown->catalog->tableView());
    live(0.3);
  }
  JXImageLoader::imageCache().waitUntilIdle();
  return {transcoder.requests(), transcoder.distinct()};
}

Transcoder& transcoder() {
  static auto* made = new Transcoder();
  return *made;
}

Ref<JXCServer> server() {
  static auto* made = new Ref<JXCServer>(makeRef<bench_loopback::LoopbackServer>(transcoder().base(), "bench-pictures", "&X-Zelk-Token=bench"));
  return *made;
}

void BM_BrowsePictureRequests(benchmark::State& state) {
  if (!transcoder().started()) {
    state.SkipWithError("no loopback port");
    return;
  }
  Figures figures;
  for (auto _ : state) figures = browse(transcoder(), server());
  state.counters["requests"] = double(figures.requests);
  state.counters["distinct"] = double(figures.distinct);
  state.counters["per_picture"] = figures.distinct ? double(figures.requests) / double(figures.distinct) : 0;
}
BENCHMARK(BM_BrowsePictureRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void compareWithFloor() {
  if (!transcoder().started()) return;
  std::vector<double> perPicture;
  const double before = bench_compare::loadAverage();
  for (int run = 0; run < 3; ++run) {
    const Figures f = browse(transcoder(), server());
    if (f.distinct) perPicture.push_back(double(f.requests) / double(f.distinct));
  }
  bench_compare::row("browse picture requests/picture", "none (absolute)", bench_compare::spreadOf(perPicture),
                     bench_compare::Goal::atMost(1.0), before, bench_compare::loadAverage());
}

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, compareWithFloor); }
