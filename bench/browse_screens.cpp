// The browsing screens' list work:
// - the catalog's letter sections from 1,000, 10,000 and 100,000 sorted
//   titles (the letter of each title through NFD and lower case), per
//   title;
// - the catalog's visible-window step while scrolling a section of 1,000,
//   10,000 and 100,000 items at its start, middle and end: the window's
//   items taken from the section and scanned for the first placeholder, as
//   ensureVisibleContentLoaded does after each scroll; its cost should
//   follow the window, not the section;
// - the home screen's row diff of two states of 20 rows of 200 objects
//   each (three rows gone, three new, the rest moved);
// - a search's 500 results formatted while the catalog shows a list of
//   1,000, 10,000 and 100,000 items with pictures: the results take the
//   pictures the shown items already have, so the cost should follow the
//   results, not the shown list (each result is one look-up in the shown
//   list's key index, a tree, so a look-up grows with the log of the
//   list). The table row: 100,000 shown against 1,000 shown (interleaved
//   pairs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCPlaceholderObject.h"
#include "platform/Image.h"
#include "platform/ui/gfx/Image.h"
#include "platform/text/IndexedCollation.h"
#include "ui/browse/JXCatalogState.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/objectviews/JXObjectView.h"
#include "ui/browse/JXHomeViewController.h"

namespace {

// Titles in index order: each letter's run, accented and non-Latin letters
// among them, numbered so the order inside a run holds.
std::vector<std::string> sortedTitles(long count) {
  static const char* const starts[] = {"Abend", "Ärger", "Baum", "Céline", "Dorf", "Élan", "Feld", "Garten",
                                       "Haus", "Insel", "Jahr", "Kind", "Łódź", "Mond", "Nacht", "Öl",
                                       "Park", "Quelle", "Rad", "Stadt", "Tal", "Ufer", "Vogel", "Wald",
                                       "Xylofon", "Yacht", "Zug"};
  constexpr long letters = sizeof starts / sizeof *starts;
  std::vector<std::string> titles;
  titles.reserve(std::size_t(count));
  for (long i = 0; i < count; ++i) {
    const long letter = i * letters / count;
    char number[32];
    std::snprintf(number, sizeof number, " %07ld", i);
    titles.push_back(std::string(starts[letter]) + number);
  }
  return titles;
}

void BM_CatalogLetterSections(benchmark::State& state) {
  const auto titles = sortedTitles(state.range(0));
  const auto& index = platform::text::IndexedCollation::sectionIndexTitles();
  if (!JXCatalogSectionsForSortTitles(titles, 3, index)) {
    state.SkipWithError("the titles are not in index order: no sections");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(JXCatalogSectionsForSortTitles(titles, 3, index));
  state.counters["ns/title"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CatalogLetterSections)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A section as the filter controller holds it: loaded pages with runs of
// placeholders between them.
Ref<JXCContainer> section(long count) {
  JXCContainer::Children children;
  children.reserve(std::size_t(count));
  for (long i = 0; i < count; ++i) {
    if ((i / 300) % 2 == 1) {
      children.push_back(makeRef<JXCPlaceholderObject>());
    } else {
      auto item = makeRef<JXCBaseObject>();
      item->setKey("/library/metadata/" + std::to_string(i));
      children.push_back(item);
    }
  }
  auto container = makeRef<JXCContainer>();
  container->setChildren(std::move(children));
  return container;
}

void BM_CatalogVisibleWindowStep(benchmark::State& state) {
  const long count = state.range(0);
  const long place = state.range(1);  // 0 start, 1 middle, 2 end
  auto container = section(count);
  constexpr long columns = 3, visibleRows = 6, length = columns * visibleRows;
  long row = place == 0 ? 0 : place == 1 ? count / columns / 2 : count / columns - visibleRows - 40;
  long step = 0;
  for (auto _ : state) {
    // One grid row further each scroll, forty rows back and forth.
    long offset = (row + (step++ % 40)) * columns;
    if (offset + length >= count) offset = count - length;
    long first = offset;
    for (const auto& item : container->childrenInRange(std::size_t(offset), std::size_t(length))) {
      if (std::dynamic_pointer_cast<JXCPlaceholderObject>(item)) break;
      ++first;
    }
    benchmark::DoNotOptimize(first);
  }
}
BENCHMARK(BM_CatalogVisibleWindowStep)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->ArgNames({"items", "place"});

void BM_HomeRowDiff(benchmark::State& state) {
  JXHomeViewController::Rows before, after;
  for (int r = 0; r < 20; ++r) {
    auto row = JXCContainer::containerWithTitle("Row " + std::to_string(r));
    JXCContainer::Children children;
    for (int i = 0; i < 200; ++i) {
      auto item = makeRef<JXCBaseObject>();
      item->setKey("/library/metadata/" + std::to_string(r * 200 + i));
      children.push_back(item);
    }
    row->setChildren(std::move(children));
    before.push_back(row);
  }
  after.assign(before.begin() + 3, before.end());
  std::reverse(after.begin(), after.end());
  for (int r = 0; r < 3; ++r) after.insert(after.begin() + r * 5, JXCContainer::containerWithTitle("New"));
  for (auto _ : state) benchmark::DoNotOptimize(JXHomeViewController::diffRows(before, after));
}
BENCHMARK(BM_HomeRowDiff)->Unit(benchmark::kNanosecond);

// Items in title order, keyed as a library's; with `pictures`, each shows one.
Ref<JXCContainer> titledItems(long count, long firstKey, bool pictures) {
  static const auto shown = makeRef<JXThumbnailImage>(platform::ui::Image::withBitmap(
      platform::Image::withPixels(8, 8, platform::Bytes(8 * 8 * 4, 200))));
  JXCContainer::Children children;
  children.reserve(std::size_t(count));
  for (long i = 0; i < count; ++i) {
    auto item = makeRef<JXCBaseObject>();
    const long key = firstKey + i;
    item->setKey("/library/metadata/" + std::to_string(key));
    char title[32];
    std::snprintf(title, sizeof title, "%c title %07ld", char('A' + i * 26 / count), key);
    item->setTitle(std::string(title));
    if (pictures) item->setThumbImage(shown);
    children.push_back(item);
  }
  auto container = makeRef<JXCContainer>();
  container->setChildren(std::move(children));
  return container;
}

// A catalog showing `shown` items and a search whose 500 results are items
// spread over the shown list (found again, without their pictures).
struct SearchFixture {
  explicit SearchFixture(long shown) {
    list = titledItems(shown, 0, true);
    catalog = JXCatalogViewController::withContainer(list);
    JXCContainer::Children found;
    for (long i = 0; i < kResults; ++i) {
      auto item = makeRef<JXCBaseObject>();
      item->setKey("/library/metadata/" + std::to_string(i * shown / kResults));
      item->setTitle("Q result " + std::to_string(i));
      found.push_back(item);
    }
    results = makeRef<JXCContainer>();
    results->setChildren(std::move(found));
  }
  void forgetPictures() {
    for (std::size_t i = 0; i < results->childCount(); ++i)
      std::static_pointer_cast<JXCBaseObject>(results->childAt(i))->setThumbImage(nullptr);
  }
  // One formatting of the results, in seconds.
  double format() {
    forgetPictures();
    const auto start = std::chrono::steady_clock::now();
    catalog->formatContainer(results, catalog->searchTableState());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  static constexpr long kResults = 500;
  Ref<JXCContainer> list, results;
  Ref<JXCatalogViewController> catalog;
};

void BM_CatalogSearchResultsOverShownList(benchmark::State& state) {
  SearchFixture fixture(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fixture.forgetPictures();
    state.ResumeTiming();
    fixture.catalog->formatContainer(fixture.results, fixture.catalog->searchTableState());
  }
  fixture.format();
  long kept = 0;
  for (std::size_t i = 0; i < fixture.results->childCount(); ++i)
    if (std::static_pointer_cast<JXCBaseObject>(fixture.results->childAt(i))->thumbImage()) ++kept;
  if (kept != SearchFixture::kResults) state.SkipWithError("a result did not take the shown item's picture");
  state.counters["results"] = double(SearchFixture::kResults);
}
BENCHMARK(BM_CatalogSearchResultsOverShownList)
    ->ArgName("shown")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

void compareWithFloors() {
  SearchFixture large(100000), small(1000);
  // Each side a median of 21 formattings, so one pair is not one outlier.
  auto medianOf = [](SearchFixture& fixture) {
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) runs.push_back(fixture.format());
    return bench_compare::spreadOf(runs).median;
  };
  auto pairs = bench_compare::interleaved(
      11, [&] { return medianOf(large); }, [&] { return medianOf(small); });
  bench_compare::row("search of 500, 100,000 shown", "the same, 1,000 shown", pairs,
                     bench_compare::Goal::atMost(2.0));
  bench_compare::sides("format seconds", pairs, "s");
}

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, compareWithFloors); }
