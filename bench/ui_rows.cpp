// The sideways row's scroll step: displayVisibleObjectViews after a
// one-point move, for strips of 20, 1,000 and 10,000 children, near the
// start, in the middle and near the end. The cost should follow the views
// in sight, not the list; "allocs/step" counts heap blocks per step once
// the strip is warm (no view enters or leaves in these steps).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchDataRoot.h"
#include "bench/support/CountingAllocator.h"
#include "core/JXCContainer.h"
#include "platform/ui/view/View.h"
#include "servers/JXServer.h"
#include "ui/objectviews/JXScrollTableViewCell.h"

namespace {

struct StripMetrics : JXObjectViewMetrics {
  std::string reuseIdentifier() const override { return "BenchStrip"; }
  double rowHeightForContainer(const Ref<JXCContainer>&) const override { return 150; }
  platform::ui::Size sizeToFitObjectType(JXCObjectType) const override { return {100, 150}; }
  int thumbSizeForObject(const Ref<JXCBaseObject>&) const override { return 100; }
};

// Binding is the view's own work; the row's walk is what is measured.
class BenchView : public JXObjectView {
 public:
  void initializeWithContainer(const Ref<JXCContainer>&, const Ref<JXCBaseObject>& item, bool) override {
    item_ = item;
  }
  using JXObjectView::initializeWithContainer;
  Ref<JXCBaseObject> item_;
};

// A server that only names itself: the children's keys need an identifier.
class NamedServer : public JXServer {
 public:
  std::optional<std::string> identifier() const override { return std::string("bench"); }
  std::optional<std::string> friendlyName() const override { return std::string("Bench"); }
  std::optional<std::string> urlString() const override { return std::string("http://127.0.0.1:1"); }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
};

Ref<JXCContainer> strip(long count) {
  std::string xml = "<MediaContainer>";
  for (long i = 0; i < count; ++i)
    xml += "<Video key=\"/m/" + std::to_string(i) + "\" ratingKey=\"" + std::to_string(i) + "\" type=\"movie\"/>";
  xml += "</MediaContainer>";
  static auto server = makeRef<NamedServer>();
  auto container = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
  container->loadXMLData(xml);
  return container;
}

void BM_ScrollStep(benchmark::State& state) {
  static StripMetrics metrics;
  const long count = state.range(0);
  const long place = state.range(1);  // 0 start, 1 middle, 2 end
  auto container = strip(count);
  JXObjectViewClass cls{&metrics, [] { return Ref<JXObjectView>(platform::ui::View::make<BenchView>()); }};
  auto cell = JXScrollTableViewCell::withObjectViewClass(cls);
  cell->prepareViewsForContainer(container, false, 1);
  cell->setFrame(platform::ui::Rect::make(0, 0, 320, 150));
  cell->layoutSubviews();
  const double last = 100.0 * static_cast<double>(count) - 320;
  double x = place == 0 ? 50 : place == 1 ? 100.0 * static_cast<double>(count / 2) + 50 : last - 30;
  if (x < 0) x = 0;
  auto& scroll = *cell->scrollView();
  scroll.setContentOffset({x, 0});
  scroll.setContentOffset({x + 1, 0});  // warm
  bench_alloc::start();
  const std::uint64_t before = bench_alloc::blocks();
  long steps = 0;
  for (auto _ : state) {
    scroll.setContentOffset({x + static_cast<double>(steps & 1), 0});  // each sends did-scroll
    ++steps;
  }
  const std::uint64_t blocks = bench_alloc::blocks() - before;
  bench_alloc::stop();
  state.counters["allocs/step"] = steps ? static_cast<double>(blocks) / static_cast<double>(steps) : 0;
  state.counters["views"] = static_cast<double>(cell->visibleObjectViews().size());
}

BENCHMARK(BM_ScrollStep)
    ->ArgNames({"children", "place"})
    ->ArgsProduct({{20, 1000, 10000}, {0, 1, 2}});

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
