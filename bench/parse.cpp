// Reading server XML into typed objects and writing it back, against the
// floor of a bare libxml2 parse plus a walk over every attribute of the same
// bytes. Two generated MediaContainers of 10,000 elements: Directory
// elements, and Video elements each with a Media, a Part and three Stream
// children (BM_Media_*). Each benchmark reports elements per second; the
// media parse also reports the memory per item (mallinfo2), at its peak with
// the document still parsed and what the objects keep after it. The run ends
// with the ratio of each model benchmark to the floor of its document,
// measured in the same run (target: within 2.5x).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/JXCContainer.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCMediaObject.h"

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

// --- Playable items -----------------------------------------------------------------

const std::string& mediaDocument() {
  static const std::string* doc = [] {
    auto* s = new std::string;
    *s += R"(<?xml version="1.0" encoding="UTF-8"?>)"
          R"(<MediaContainer size="10000" allowSync="1" identifier="com.zelkapp.plugins.library" librarySectionID="1")"
          R"( librarySectionTitle="Movies" librarySectionUUID="5f1c8a2e-3b7d-4e19-9a61-2c0d8e4b7f10")"
          R"( mediaTagPrefix="/system/bundle/media/flags/" mediaTagVersion="1420000000" title1="Movies" title2="All Movies")"
          R"( viewGroup="movie" viewMode="65592">)";
    for (int i = 0; i < kElements; ++i) {
      std::string n = std::to_string(i);
      std::string m = std::to_string(100000 + i);
      *s += "<Video ratingKey=\"" + n + "\" key=\"/library/metadata/" + n +
            "\" guid=\"com.zelkapp.agents.imdb://tt" + m + "?lang=en\" studio=\"North Pictures\" type=\"movie\""
            " title=\"Movie number " + n + "\" titleSort=\"Movie " + n + "\" contentRating=\"PG-13\" summary=\"A summary of movie " +
            n + " that runs to a sentence or two, as summaries do.\" rating=\"7.400000\" viewOffset=\"" +
            std::to_string(i * 1000) + "\" viewCount=\"1\" lastViewedAt=\"1420500000\" year=\"2011\""
            " tagline=\"Every tide comes back.\" thumb=\"/library/metadata/" + n + "/thumb/1420400000\" art=\"/library/metadata/" +
            n + "/art/1420400000\" duration=\"8280000\" originallyAvailableAt=\"2011-09-16\" addedAt=\"1420300000\""
            " updatedAt=\"1420400000\" chapterSource=\"media\">"
            "<Media id=\"" + m + "\" duration=\"8280000\" bitrate=\"10400\" width=\"1920\" height=\"800\" aspectRatio=\"2.35\""
            " audioChannels=\"6\" audioCodec=\"dca\" videoCodec=\"h264\" videoResolution=\"1080\" container=\"mkv\""
            " videoFrameRate=\"24p\" videoProfile=\"high\">"
            "<Part id=\"" + m + "\" key=\"/library/parts/" + m + "/file.mkv\" duration=\"8280000\" file=\"/media/movies/Movie " + n +
            "/Movie " + n + ".mkv\" size=\"10764000000\" container=\"mkv\" videoProfile=\"high\">"
            "<Stream id=\"" + m + "1\" streamType=\"1\" codec=\"h264\" index=\"0\" bitrate=\"8800\" level=\"41\" profile=\"high\""
            " refFrames=\"4\" height=\"800\" width=\"1920\" frameRate=\"23.976\" cabac=\"1\"/>"
            "<Stream id=\"" + m + "2\" streamType=\"2\" selected=\"1\" codec=\"dca\" index=\"1\" channels=\"6\" bitrate=\"1536\""
            " language=\"English\" languageCode=\"eng\" samplingRate=\"48000\" bitrateMode=\"cbr\"/>"
            "<Stream id=\"" + m + "3\" streamType=\"3\" codec=\"srt\" index=\"2\" language=\"English\" languageCode=\"eng\""
            " format=\"srt\"/>"
            "</Part></Media><Genre tag=\"Drama\"/><Director tag=\"Ana Ruiz\"/></Video>";
    }
    *s += "</MediaContainer>";
    return s;
  }();
  return *doc;
}

void walkAttributes(const xmlNode* element, size_t* seen) {
  for (const xmlNode* e = element; e; e = e->next) {
    if (e->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* a = e->properties; a; a = a->next) {
      *seen += xmlStrlen(a->name);
      if (a->children && a->children->content) *seen += xmlStrlen(a->children->content);
    }
    walkAttributes(e->children, seen);
  }
}

// The floor of the media document: the same parse, and every attribute of
// every element (items, versions, parts, streams).
void BM_Media_Libxml2ParseAndAttributeWalk(benchmark::State& state) {
  const std::string& doc = mediaDocument();
  xmlFreeDoc(xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_NONET));  // warm-up
  for (auto _ : state) {
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
    size_t seen = 0;
    walkAttributes(xmlDocGetRootElement(d)->children, &seen);
    benchmark::DoNotOptimize(seen);
    xmlFreeDoc(d);
  }
  state.counters["items/s"] = benchmark::Counter(kElements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Media_Libxml2ParseAndAttributeWalk)->Unit(benchmark::kMillisecond);

void BM_Media_ParseIntoObjects(benchmark::State& state) {
  const std::string& doc = mediaDocument();
  makeRef<JXCContainer>()->loadXMLData(doc);  // warm-up: the first touch of the pages is not measured
  for (auto _ : state) {
    auto container = makeRef<JXCContainer>();
    bool ok = container->loadXMLData(doc);
    if (!ok || container->childCount() != static_cast<size_t>(kElements)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(container);
  }
  state.counters["items/s"] = benchmark::Counter(kElements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Media_ParseIntoObjects)->Unit(benchmark::kMillisecond);

// Memory per item: at the peak (the parsed document and the objects) and what
// the objects keep once the document is gone. Measured once, outside the
// timed loop.
void BM_Media_MemoryPerItem(benchmark::State& state) {
  const std::string& doc = mediaDocument();
  double peak = 0, kept = 0;
  for (auto _ : state) {
    malloc_trim(0);
    size_t before = mallinfo2().uordblks;
    auto container = makeRef<JXCContainer>();
    {
      auto document = JXCXMLDocument::withData(doc);
      if (!document || !container->loadXMLElement(document->rootElement())) state.SkipWithError("read failed");
      peak = static_cast<double>(mallinfo2().uordblks - before) / kElements;
    }
    kept = static_cast<double>(mallinfo2().uordblks - before) / kElements;
    benchmark::DoNotOptimize(container);
  }
  state.counters["peak bytes/item"] = peak;
  state.counters["kept bytes/item"] = kept;
}
BENCHMARK(BM_Media_MemoryPerItem)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Media_SerializeObjects(benchmark::State& state) {
  auto container = makeRef<JXCContainer>();
  container->loadXMLData(mediaDocument());
  (void)container->XMLData();  // warm-up
  for (auto _ : state) {
    platform::Bytes bytes = container->XMLData();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["items/s"] = benchmark::Counter(kElements, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Media_SerializeObjects)->Unit(benchmark::kMillisecond);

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
    std::printf("\nRatio to the floor (bare libxml2 parse + attribute walk, same bytes, same run; target 2.5x):\n");
    for (const auto& [name, time] : seconds_) {
      // Each document has its own floor; the memory figure is no speed.
      bool media = name.rfind("BM_Media_", 0) == 0;
      const char* floorName = media ? "BM_Media_Libxml2ParseAndAttributeWalk" : "BM_Libxml2ParseAndAttributeWalk";
      auto floor = seconds_.find(floorName);
      if (name == floorName || name.find("MemoryPerItem") != std::string::npos) continue;
      if (floor == seconds_.end() || floor->second <= 0) continue;
      std::printf("  %-40s %6.2fx\n", name.c_str(), time / floor->second);
    }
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
