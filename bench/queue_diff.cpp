// The play-queue screen's refresh diff on long queues: a window of 1,000 or
// 10,000 items that slid by one item, in one section and with a "Back To"
// section, diffed by play-queue item id and handed to a real table, whose
// batch checks validate the update against its data source ("refused"
// counts updates it did not take; it should stay 0). Each step
// slides forward and the next slides back, so the table never needs a
// reload in the loop. The cost should stay far below a frame's time at
// 10,000 items: one deletion and one insertion, whatever the length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchDataRoot.h"
#include "model/JXCMediaObject.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/view/View.h"
#include "ui/queue/JXPlayQueueTableViewController.h"

namespace {

using QueueScreen = JXPlayQueueTableViewController;
using platform::ui::IndexPath;
using platform::ui::TableView;

// Items first..first+count-1, the first `split` in section 0 and the rest
// (when there are any) in section 1.
QueueScreen::TableData window(int first, int count, int split) {
  QueueScreen::TableData data(split < count ? 2 : 1);
  for (int i = 0; i < count; ++i) {
    auto item = makeRef<JXCMediaObject>();
    item->setKey("/library/metadata/" + std::to_string(first + i));
    item->setPlayQueueItemID(first + i);
    data[i < split ? 0 : 1].push_back(item);
  }
  return data;
}

class Counts : public platform::Object, public platform::ui::TableViewDataSource {
 public:
  const QueueScreen::TableData* data = nullptr;
  long numberOfSectionsInTableView(TableView&) override { return long(data->size()); }
  long numberOfRowsInSection(TableView&, long s) override { return long((*data)[std::size_t(s)].size()); }
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath&) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    return cell ? cell : platform::ui::TableViewCell::withStyle(platform::ui::TableViewCellStyle::defaultStyle, "Row");
  }
};

void BM_WindowDiff(benchmark::State& state) {
  const int count = int(state.range(0));
  const bool backTo = state.range(1) != 0;
  // With "Back To" the window's move takes one item from section 0 to the
  // end of section 1: the item ids at the section edge stay where they were.
  const int split = backTo ? count - count / 10 : count;
  const QueueScreen::TableData a = window(1, count, split), b = window(2, count, backTo ? split - 1 : split);
  auto source = makeRef<Counts>();
  source->data = &a;
  auto table = platform::ui::View::make<TableView>(platform::ui::Rect::make(0, 0, 320, 480));
  table->setDataSource(source);
  table->reloadData();
  bool forward = true;
  long refused = 0, rows = 0;
  for (auto _ : state) {
    const auto& from = forward ? a : b;
    const auto& to = forward ? b : a;
    const auto update = QueueScreen::windowUpdate(from, to);
    source->data = &to;
    auto result = QueueScreen::performWindowUpdate(*table, update);
    if (!result.ok()) {
      ++refused;
      table->reloadData();
    }
    rows += long(update.deletedRows.size() + update.insertedRows.size());
    forward = !forward;
  }
  state.counters["refused"] = double(refused);
  state.counters["rows/step"] = state.iterations() ? double(rows) / double(state.iterations()) : 0;
}

BENCHMARK(BM_WindowDiff)
    ->ArgNames({"items", "backTo"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
