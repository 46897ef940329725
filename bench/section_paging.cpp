// The paged loading of a library section.
//
// BM_WindowSplice/N: one window of 50 loaded items put into a list of N
// placeholders, at its middle, as the filter controller does after each
// window (JXCContainer::replaceChildrenInRange). Counters: "blocks" (heap
// blocks per window). Goal: the same time and blocks at N=10,000 and
// N=100,000.
// BM_WholeListSplice/N: the floor of the same shape that copies the list and
// sets it whole, which grows with N.
// BM_PagedFill/N: a whole section of N items filled window by window from a
// loopback server (the first window, placeholders for the rest, then every
// window in turn). Counters: "per_window_us", "blocks_per_window". Goal:
// per_window_us the same at N=10,000 and N=100,000.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/BenchDataRoot.h"
#include "bench/support/CountingAllocator.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCNetworkEndpoints.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCPlaceholderObject.h"
#include "platform/RunLoop.h"
#include "search/JXCFilterController.h"
#include "servers/JXServer.h"

namespace {

// The splice uses the controller's own page size, so the length replaced here is the one a real
// section load replaces.
constexpr std::size_t kWindow = JXCFilterController::kWindowSize;

// Each slot gets a placeholder object of its own, not one shared object. BM_WindowSplice also
// calls this with kWindow to get the list that undoes a splice.
JXCContainer::Children placeholders(std::size_t count) {
  JXCContainer::Children list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) list.push_back(makeRef<JXCPlaceholderObject>());
  return list;
}

// The keys run on from the offset, so window(5000) starts at "/library/metadata/5000" and no two
// items of a window share a key.
JXCContainer::Children window(std::size_t offset) {
  JXCContainer::Children items;
  for (std::size_t i = 0; i < kWindow; ++i) {
    auto item = makeRef<JXCMediaObject>();
    item->setKey("/library/metadata/" + std::to_string(offset + i));
    items.push_back(item);
  }
  return items;
}

void BM_WindowSplice(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto list = makeRef<JXCContainer>();
  list->setChildren(placeholders(count));
  // Both windows are built before the loop, so creating their objects adds neither time nor blocks
  // to the splice.
  const JXCContainer::Children empty = placeholders(kWindow);
  const JXCContainer::Children loaded = window(count / 2);
  std::uint64_t blocks = 0;
  for (auto _ : state) {
    // start() sets the count back to zero, so each iteration's blocks are added to the sum after
    // stop().
    bench_alloc::start();
    list->replaceChildrenInRange(count / 2, kWindow, loaded);
    bench_alloc::stop();
    blocks += bench_alloc::blocks();
    state.PauseTiming();
    // Without this step the second iteration would replace loaded items instead of placeholders.
    // It runs after stop() and with the timer paused, so it shows in neither figure.
    list->replaceChildrenInRange(count / 2, kWindow, empty);  // back to placeholders
    state.ResumeTiming();
  }
  // kAvgIterations divides the sum by the number of iterations, which gives blocks per window.
  state.counters["blocks"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowSplice)->Arg(10000)->Arg(100000);

void BM_WholeListSplice(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto list = makeRef<JXCContainer>();
  list->setChildren(placeholders(count));
  const JXCContainer::Children loaded = window(count / 2);
  for (auto _ : state) {
    // This copies all N references, the cost that makes this benchmark grow with the list. Nothing
    // is put back afterwards: from the second iteration on the same items overwrite themselves,
    // and the copy is still N long.
    JXCContainer::Children copy = list->children();
    // The write is unchecked, so count / 2 + kWindow must not exceed count. Both registered sizes
    // leave ample room.
    std::copy(loaded.begin(), loaded.end(), copy.begin() + static_cast<std::ptrdiff_t>(count / 2));
    list->setChildren(std::move(copy));
  }
}
BENCHMARK(BM_WholeListSplice)->Arg(10000)->Arg(100000);

// A server record whose requests go to the loopback section.
class LoopbackSection : public JXServer {
 public:
  explicit LoopbackSection(int port) : port_(port) {}
  std::optional<std::string> identifier() const override { return std::string("bench-section"); }
  std::optional<std::string> friendlyName() const override { return std::string("Bench"); }
  std::optional<std::string> urlString() const override { return "http://127.0.0.1:" + std::to_string(port_); }
  // An empty dictionary is still a value, so a caller that tests the optional finds a connection.
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
  bool reachable() const override { return true; }
  bool owned() const override { return true; }
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override {
    return platform::URLRequest(*urlString() + std::string(path));
  }

 private:
  int port_;
};

// Gathers the outcome of one fill: each loaded range adds to windows, and finished or failed ends
// the wait in BM_PagedFill. A new object is made for each iteration, so the count starts at zero.
class Done : public JXCFilterControllerDelegate {
 public:
  void filterControllerDidBeginLoading(JXCFilterController&) override {}
  void filterControllerDidLoadContentInRange(JXCFilterController&, JXCContentRange) override { ++windows; }
  void filterControllerDidLoadSectionIndexes(JXCFilterController&) override {}
  void filterControllerDidFinishLoading(JXCFilterController&) override { finished = true; }
  void filterControllerDidFailToLoadContentInRange(JXCFilterController&, JXCContentRange, std::int32_t) override {
    failed = true;
  }
  std::size_t windows = 0;
  bool finished = false;
  bool failed = false;
};

void BM_PagedFill(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  JXContentManager::setOnlineTest([] { return true; });
  httplib::Server http;
  // With one request per connection, no idle kept-alive connection holds on to one of the server's
  // worker threads.
  http.set_keep_alive_max_count(1);
  http.Get("/library/sections/1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<MediaContainer><Directory key=\"all\" title=\"All\"/></MediaContainer>", "text/xml");
  });
  // The path is a regular expression, so one handler answers three requests, each with an empty
  // container.
  http.Get("/library/sections/1/(filters|sorts|firstCharacter)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<MediaContainer/>", "text/xml");
  });
  http.Get("/library/sections/1/all", [items](const httplib::Request& req, httplib::Response& res) {
    // Both parameters must be in the request: a missing one reads as an empty string, on which
    // std::stoul throws.
    const std::size_t start = std::stoul(req.get_param_value("X-Zelk-Container-Start"));
    const std::size_t size = std::stoul(req.get_param_value("X-Zelk-Container-Size"));
    std::string body = "<MediaContainer>";
    // The end is cut to the section's length. With 10,000 items, a start of 9,980 and a size of 50
    // give the 20 items 9,980 to 9,999; a start at or past the end gives an empty container.
    for (std::size_t i = start; i < std::min(items, start + size); ++i)
      body += "<Video key=\"/library/metadata/" + std::to_string(i) + "\" type=\"movie\" title=\"Item\"/>";
    body += "</MediaContainer>";
    // This is the length of the whole section, the same for each window, not the number of items
    // in this body.
    res.set_header("X-Zelk-Container-Total-Size", std::to_string(items));
    res.set_content(body, "text/xml");
  });
  // Binding comes first because the server record below needs the port. listen_after_bind() blocks
  // until stop(), hence the thread.
  const int port = http.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto server = makeRef<LoopbackSection>(port);

  double seconds = 0;
  std::uint64_t blocks = 0;
  std::size_t windows = 0;
  for (auto _ : state) {
    auto section = makeRef<JXCLibrarySectionObject>();
    section->setKey(std::string("/library/sections/1"));
    section->setType(JXCObjectType::movie);
    section->setFilters(true);
    section->setServer(server);
    auto controller = makeRef<JXCFilterController>(section);
    auto done = makeRef<Done>();
    // The delegate is set before loadContent(), so no notice of the fill can come too early to be
    // seen.
    controller->setDelegate(done);
    const auto start = std::chrono::steady_clock::now();
    // Blocks are counted on all threads, and the loopback server runs in this process, so its
    // blocks are part of the figure too.
    bench_alloc::start();
    controller->loadContent();
    // Runs the main loop until the fill ends either way. After 600 seconds it gives up with both
    // flags false, which the check on finished reports as an error.
    platform::RunLoop::main().runUntil([&] { return done->finished || done->failed; }, platform::Seconds(600));
    bench_alloc::stop();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    blocks += bench_alloc::blocks();
    windows += done->windows;
    if (!done->finished) state.SkipWithError("the fill did not finish");
  }
  // stop() lets the listening thread return, so join() can end. Destroying a thread that was not
  // joined would terminate the program.
  http.stop();
  serving.join();
  // The average is over loaded windows, not iterations: 2 seconds for 200 windows give 10,000.
  // With no window loaded it is 0 instead of a division by zero.
  state.counters["per_window_us"] = windows ? seconds * 1e6 / static_cast<double>(windows) : 0;
  state.counters["blocks_per_window"] = windows ? static_cast<double>(blocks) / static_cast<double>(windows) : 0;
}
BENCHMARK(BM_PagedFill)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  JXCNetworkEndpoints::confineToLoopback();
  return bench_data_root::runBenchmarks(argc, argv);
}
