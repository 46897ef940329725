// Reading server XML into typed objects and writing it back, against the
// floor of a bare libxml2 parse plus a walk over every attribute of the same
// bytes. A generated MediaContainer of 10,000 Directory elements; each
// benchmark reports elements per second, and the run ends with the ratio of
// each model benchmark to the floor measured in the same run.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/JXCContainer.h"
#include "core/JXCXMLDocument.h"

namespace {

constexpr int kElements = 10000;

const std::string& directoryDocument() {
  static const std::string* doc = [] {
    auto* s = new std::string;
    *s += R"(<?xml version="1.0" encoding="UTF-8"?>)"
          R"(<MediaContainer size="10000" allowSync="1" art="/:/resources/show-fanart.jpg" identifier="com.zelkapp.plugins.library")"
          R"( librarySectionID="2" librarySectionTitle="TV Shows" librarySectionUUID="b1b2b3b4-0000-4000-8000-123456789abc")"
          R"( mediaTagPrefix="/system/bundle/media/flags/" mediaTagVersion="1388350000" thumb="/:/resources/show.png")"
          R"( title1="TV Shows" title2="All Shows" viewGroup="show" viewmode="65592">)";
    for (int i = 0; i < kElements; ++i) {
      std::string n = std::to_string(i);
      *s += "<Directory ratingKey=\"" + n + "\" key=\"/library/metadata/" + n +
            "/children\" studio=\"North Pictures\" type=\"show\" title=\"Show number " + n +
            "\" titleSort=\"Show " + n + "\" contentRating=\"TV-14\" summary=\"A summary of show " + n +
            " that runs to a sentence or two, as summaries do.\" index=\"1\" rating=\"8.100000\" year=\"2004\""
            " thumb=\"/library/metadata/" + n + "/thumb/1400000000\" art=\"/library/metadata/" + n +
            "/art/1400000000\" duration=\"2700000\" originallyAvailableAt=\"2004-09-22\" leafCount=\"24\""
            " viewedLeafCount=\"3\" childCount=\"2\" addedAt=\"1300000000\" updatedAt=\"1400000000\">"
            "<Genre tag=\"Drama\"/><Genre tag=\"Mystery\"/></Directory>";
    }
    *s += "</MediaContainer>";
    return s;
  }();
  return *doc;
}

// The floor: what any reader of the document pays.
void BM_Libxml2ParseAndAttributeWalk(benchmark::State& state) {
  const std::string& doc = directoryDocument();
  for (auto _ : state) {
    // The parse options the model layer uses.
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
    size_t seen = 0;
    for (xmlNode* e = xmlDocGetRootElement(d)->children; e; e = e->next) {
      if (e->type != XML_ELEMENT_NODE) continue;
      for (xmlAttr* a = e->properties; a; a = a->next) {
        seen += xmlStrlen(a->name);
        if (a->children && a->children->content) seen += xmlStrlen(a->children->content);
      }
    }
    benchmark::DoNotOptimize(seen);
    xmlFreeDoc(d);
  }
  state.counters["elements/s"] = benchmark::Counter(kElements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Libxml2ParseAndAttributeWalk)->Unit(benchmark::kMillisecond);

void BM_ParseIntoObjects(benchmark::State& state) {
  const std::string& doc = directoryDocument();
  for (auto _ : state) {
    auto container = makeRef<JXCContainer>();
    bool ok = container->loadXMLData(doc);
    if (!ok || container->childCount() != static_cast<size_t>(kElements)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(container);
  }
  state.counters["elements/s"] = benchmark::Counter(kElements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseIntoObjects)->Unit(benchmark::kMillisecond);

void BM_SerializeObjects(benchmark::State& state) {
  auto container = makeRef<JXCContainer>();
  container->loadXMLData(directoryDocument());
  for (auto _ : state) {
    platform::Bytes bytes = container->XMLData();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["elements/s"] = benchmark::Counter(kElements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SerializeObjects)->Unit(benchmark::kMillisecond);

void BM_ParseIntoObjectsAndSerialize(benchmark::State& state) {
  const std::string& doc = directoryDocument();
  for (auto _ : state) {
    auto container = makeRef<JXCContainer>();
    container->loadXMLData(doc);
    platform::Bytes bytes = container->XMLData();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["elements/s"] = benchmark::Counter(kElements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseIntoObjectsAndSerialize)->Unit(benchmark::kMillisecond);

// Console output as usual, and the time per iteration of each benchmark kept
// for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void printRatios() const {
    auto floor = seconds_.find("BM_Libxml2ParseAndAttributeWalk");
    if (floor == seconds_.end() || floor->second <= 0) return;
    std::printf("\nRatio to the floor (bare libxml2 parse + attribute walk, same bytes, same run):\n");
    for (const auto& [name, time] : seconds_)
      if (name != floor->first) std::printf("  %-40s %6.2fx\n", name.c_str(), time / floor->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process: otherwise every iteration pays for the
  // pages of its documents again, which on some machines costs more than the
  // work measured.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
