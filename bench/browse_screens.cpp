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
//   each (three rows gone, three new, the rest moved).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchDataRoot.h"
#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCPlaceholderObject.h"
#include "platform/text/IndexedCollation.h"
#include "ui/browse/JXCatalogState.h"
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

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
