// Reading server XML into typed objects and writing it back, each against
// its floor, measured in pairs:
//   parse: a streamed libxml2 parse (its reader, which frees each node
//          once past it) visiting every attribute of the same bytes,
//          against a container load (parse, objects, and freeing the
//          container);
//   write: libxml2 building a tree of the same elements and dumping it,
//          against the container's XMLData().
// Two generated MediaContainers of 10,000 elements: Directory elements, and
// Video elements each with a Media, a Part and three Stream children.
//
// Each pair runs interleaved in one process, in three allocator states:
//   repeated   each side run twice in a row, the second timed (the free lists
//              hold what the same work just freed: what a loop of one
//              benchmark sees);
//   alternated floor, ours, floor, ours, ... each timed;
//   rotated    other work (another document, a heap of assorted blocks freed
//              in shuffled order) before each timed run.
// A pair's ratio is taken per repetition; the counters give its median, min
// and max, the medians of both sides in ms and of the pages each run faults
// in (a heap that gave memory back pays for it again), and for parsing the
// share of ours spent freeing the container. ZELK_BENCH_REPS sets the repetitions
// (default 9). The allocator runs with the settings the program has.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlreader.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileStartup.h"
#include "core/JXCContainer.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCMediaObject.h"

// Heap blocks made through operator new, and the live bytes of those and of
// libxml2's own blocks with their peak, counted only while a measurement asks
// for it.
namespace {
bool gCountBlocks = false;
long gBlocksMade = 0;
long gBlocksFreed = 0;
long long gLiveBytes = 0;
long long gPeakBytes = 0;

void madeBytes(void* p) {
  if (!gCountBlocks || !p) return;
  gLiveBytes += static_cast<long long>(malloc_usable_size(p));
  gPeakBytes = std::max(gPeakBytes, gLiveBytes);
}
void freeingBytes(void* p) {
  if (gCountBlocks && p) gLiveBytes -= static_cast<long long>(malloc_usable_size(p));
}

void* countedMalloc(size_t size) {
  void* p = std::malloc(size);
  madeBytes(p);
  return p;
}
void* countedRealloc(void* old, size_t size) {
  freeingBytes(old);
  void* p = std::realloc(old, size);
  madeBytes(p ? p : old);
  return p;
}
void countedFree(void* p) {
  freeingBytes(p);
  std::free(p);
}
char* countedStrdup(const char* text) {
  char* p = strdup(text);
  madeBytes(p);
  return p;
}
}  // namespace

void* operator new(std::size_t size) {
  if (gCountBlocks) ++gBlocksMade;
  if (void* p = std::malloc(size ? size : 1)) {
    madeBytes(p);
    return p;
  }
  throw std::bad_alloc();
}
// The pair of the operator new above: its blocks come from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (gCountBlocks && p) ++gBlocksFreed;
  freeingBytes(p);
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kElements = 10000;
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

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

std::string mediaDocumentOf(int elements);

const std::string& mediaDocument() {
  static const std::string* doc = new std::string(mediaDocumentOf(kElements));
  return *doc;
}

std::string mediaDocumentOf(int elements) {
  {
    std::string out;
    auto* s = &out;
    *s += R"(<?xml version="1.0" encoding="UTF-8"?>)"
          "<MediaContainer size=\"" + std::to_string(elements) + "\"" R"( allowSync="1" identifier="com.zelkapp.plugins.library" librarySectionID="1")"
          R"( librarySectionTitle="Movies" librarySectionUUID="5f1c8a2e-3b7d-4e19-9a61-2c0d8e4b7f10")"
          R"( mediaTagPrefix="/system/bundle/media/flags/" mediaTagVersion="1420000000" title1="Movies" title2="All Movies")"
          R"( viewGroup="movie" viewMode="65592">)";
    for (int i = 0; i < elements; ++i) {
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
    return out;
  }
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

xmlDocPtr libxml2Parse(const std::string& doc) {
  // HUGE only so that the floor never stops at a size limit; it changes no speed.
  return xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kParseOptions | XML_PARSE_HUGE);
}

// The elements a document holds, as plain texts: what the write floor builds.
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<Element> children;
};

Element elementOf(const xmlNode* node) {
  Element e;
  e.name = reinterpret_cast<const char*>(node->name);
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    e.attributes.emplace_back(reinterpret_cast<const char*>(a->name), value ? reinterpret_cast<const char*>(value) : "");
    xmlFree(value);
  }
  for (const xmlNode* c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) e.children.push_back(elementOf(c));
  return e;
}

xmlNodePtr buildTree(const Element& e) {
  xmlNodePtr node = xmlNewNode(nullptr, BAD_CAST e.name.c_str());
  for (const auto& [name, value] : e.attributes) xmlNewProp(node, BAD_CAST name.c_str(), BAD_CAST value.c_str());
  for (const Element& child : e.children) xmlAddChild(node, buildTree(child));
  return node;
}

// --- The two sides of each pair ---------------------------------------------------

struct Sample {
  double ms = 0;
  double freeMs = 0;  // ours, parse: the part spent destroying the container
  double faults = 0;  // pages first touched (minor faults) during the run
};

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Runs one side, counting the pages it faults in.
template <class F>
Sample counted(F&& side) {
  long before = minorFaults();
  Sample s = side();
  s.faults = static_cast<double>(minorFaults() - before);
  return s;
}

// A streamed parse: libxml2's reader visits every element and its
// attributes and frees each node once it has moved past it, so no tree of
// the whole document is ever built (as ours builds none).
Sample floorParse(const std::string& doc) {
  auto start = Clock::now();
  xmlTextReaderPtr reader = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                               kParseOptions | XML_PARSE_HUGE);
  size_t seen = 0;
  while (xmlTextReaderRead(reader) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
      seen += xmlStrlen(xmlTextReaderConstLocalName(reader));
      seen += xmlStrlen(xmlTextReaderConstValue(reader));
    }
  }
  benchmark::DoNotOptimize(seen);
  xmlFreeTextReader(reader);
  return {msSince(start), 0};
}

Sample oursParse(const std::string& doc) {
  auto start = Clock::now();
  auto container = makeRef<JXCContainer>();
  if (!container->loadXMLData(doc) || container->childCount() != static_cast<size_t>(kElements)) {
    std::fprintf(stderr, "read failed\n");
    std::exit(1);
  }
  auto freeing = Clock::now();
  container.reset();
  Sample s{msSince(start), msSince(freeing)};
  return s;
}

Sample floorWrite(const Element& root) {
  auto start = Clock::now();
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(doc, buildTree(root));
  xmlChar* buffer = nullptr;
  int length = 0;
  xmlDocDumpFormatMemoryEnc(doc, &buffer, &length, "UTF-8", 0);
  benchmark::DoNotOptimize(buffer);
  xmlFree(buffer);
  xmlFreeDoc(doc);
  return {msSince(start), 0};
}

Sample oursWrite(const JXCContainer& container) {
  auto start = Clock::now();
  platform::Bytes bytes = container.XMLData();
  benchmark::DoNotOptimize(bytes.data());
  bytes = platform::Bytes();
  return {msSince(start), 0};
}

// What else a program does between two lists: another document, and a heap
// of assorted blocks freed in an order unlike the order they were made in.
void otherWork(const std::string& otherDocument) {
  xmlFreeDoc(libxml2Parse(otherDocument));
  static std::mt19937 random(7);
  std::vector<std::string> blocks;
  blocks.reserve(40000);
  for (int i = 0; i < 40000; ++i) blocks.emplace_back(16 + random() % 240, 'x');
  std::shuffle(blocks.begin(), blocks.end(), random);
  benchmark::DoNotOptimize(blocks.data());
}

enum class AllocatorState { repeated, alternated, rotated };

int repetitions() {
  const char* text = std::getenv("ZELK_BENCH_REPS");
  int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One summary line per pair and state, printed again at the end.
std::vector<std::string>& summary() {
  static std::vector<std::string> lines;
  return lines;
}

template <class Floor, class Ours>
void runPair(benchmark::State& state, const char* label, double goal, AllocatorState allocatorState, Floor floor,
             Ours ours, const std::string& otherDocument) {
  std::vector<double> ratios, floors, ourTimes, freeShares, floorFaults, ourFaults;
  auto floorSide = [&] { return counted(floor); };
  auto oursSide = [&] { return counted(ours); };
  for (auto _ : state) {
    for (int r = 0; r < repetitions(); ++r) {
      Sample f, o;
      switch (allocatorState) {
        case AllocatorState::repeated:
          floorSide();
          f = floorSide();
          oursSide();
          o = oursSide();
          break;
        case AllocatorState::alternated:
          // Which side goes first alternates too.
          if (r % 2) {
            o = oursSide();
            f = floorSide();
          } else {
            f = floorSide();
            o = oursSide();
          }
          break;
        case AllocatorState::rotated:
          otherWork(otherDocument);
          f = floorSide();
          otherWork(otherDocument);
          o = oursSide();
          break;
      }
      ratios.push_back(o.ms / f.ms);
      floors.push_back(f.ms);
      ourTimes.push_back(o.ms);
      freeShares.push_back(o.freeMs / o.ms);
      floorFaults.push_back(f.faults);
      ourFaults.push_back(o.faults);
    }
  }
  double ratio = median(ratios);
  state.counters["ratio"] = ratio;
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["floor_ms"] = median(floors);
  state.counters["ours_ms"] = median(ourTimes);
  bool parse = std::string_view(label).find("parse") != std::string_view::npos;
  if (parse) state.counters["free_share"] = median(freeShares);
  state.counters["floor_faults"] = median(floorFaults);
  state.counters["ours_faults"] = median(ourFaults);
  static const char* names[] = {"repeated", "alternated", "rotated"};
  char line[320];
  std::snprintf(line, sizeof line, "  %-16s %-10s ratio %5.2fx (min %5.2f, max %5.2f)  floor %7.1f ms  ours %7.1f ms%s  faults %.0fk/%.0fk  goal <= %.1fx %s",
                label, names[static_cast<int>(allocatorState)], ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), median(floors), median(ourTimes),
                parse ? (std::string("  free ") + std::to_string(static_cast<int>(100 * median(freeShares))) + "%").c_str()
                      : "",
                median(floorFaults) / 1000, median(ourFaults) / 1000, goal, ratio <= goal ? "ok" : "MISSED");
  summary().push_back(line);
}

void BM_DirectoryParse(benchmark::State& state) {
  const std::string& doc = directoryDocument();
  runPair(state, "directory parse", 2.0, static_cast<AllocatorState>(state.range(0)), [&] { return floorParse(doc); },
          [&] { return oursParse(doc); }, mediaDocument());
}

void BM_MediaParse(benchmark::State& state) {
  const std::string& doc = mediaDocument();
  runPair(state, "media parse", 2.0, static_cast<AllocatorState>(state.range(0)), [&] { return floorParse(doc); },
          [&] { return oursParse(doc); }, directoryDocument());
}

// The floor builds what ours writes: the elements of ours' own output.
Element elementsWritten(const JXCContainer& container) {
  platform::Bytes bytes = container.XMLData();
  xmlDocPtr d = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr,
                              nullptr, kParseOptions | XML_PARSE_HUGE);
  Element root = elementOf(xmlDocGetRootElement(d));
  xmlFreeDoc(d);
  return root;
}

void BM_DirectoryWrite(benchmark::State& state) {
  auto container = makeRef<JXCContainer>();
  container->loadXMLData(directoryDocument());
  Element root = elementsWritten(*container);
  runPair(state, "directory write", 1.5, static_cast<AllocatorState>(state.range(0)), [&] { return floorWrite(root); },
          [&] { return oursWrite(*container); }, mediaDocument());
}

void BM_MediaWrite(benchmark::State& state) {
  auto container = makeRef<JXCContainer>();
  container->loadXMLData(mediaDocument());
  Element root = elementsWritten(*container);
  runPair(state, "media write", 1.5, static_cast<AllocatorState>(state.range(0)), [&] { return floorWrite(root); },
          [&] { return oursWrite(*container); }, directoryDocument());
}

void allocatorStates(benchmark::internal::Benchmark* b) {
  b->ArgName("state")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DirectoryParse)->Apply(allocatorStates);
BENCHMARK(BM_MediaParse)->Apply(allocatorStates);
BENCHMARK(BM_DirectoryWrite)->Apply(allocatorStates);
BENCHMARK(BM_MediaWrite)->Apply(allocatorStates);

// Memory per item of the media list as the program loads it: at the peak
// (whatever of the document libxml2 holds, and the objects) and what the
// objects keep once the document is gone, in bytes (ours and libxml2's
// blocks, as malloc sizes them) and in blocks made through operator new.
// "tree:1" reads the same list from a whole parsed tree instead.
void BM_Media_MemoryPerItem(benchmark::State& state) {
  bool wholeTree = state.range(0) == 1;
  const std::string& doc = mediaDocument();
  double peak = 0, kept = 0, made = 0, live = 0;
  // Plain malloc and free underneath, so blocks made before are freed alike;
  // only here, so that the pairs time libxml2 as it is.
  xmlFreeFunc oldFree;
  xmlMallocFunc oldMalloc;
  xmlReallocFunc oldRealloc;
  xmlStrdupFunc oldStrdup;
  xmlMemGet(&oldFree, &oldMalloc, &oldRealloc, &oldStrdup);
  xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
  for (auto _ : state) {
    gBlocksMade = gBlocksFreed = 0;
    gLiveBytes = gPeakBytes = 0;
    gCountBlocks = true;
    auto container = makeRef<JXCContainer>();
    if (wholeTree) {
      auto document = JXCXMLDocument::withData(doc);
      if (!document || !container->loadXMLElement(document->rootElement())) state.SkipWithError("read failed");
    } else if (!container->loadXMLData(doc)) {
      state.SkipWithError("read failed");
    }
    gCountBlocks = false;
    peak = static_cast<double>(gPeakBytes) / kElements;
    kept = static_cast<double>(gLiveBytes) / kElements;
    made = static_cast<double>(gBlocksMade) / kElements;
    live = static_cast<double>(gBlocksMade - gBlocksFreed) / kElements;
    benchmark::DoNotOptimize(container);
  }
  xmlMemSetup(oldFree, oldMalloc, oldRealloc, oldStrdup);
  state.counters["peak bytes/item"] = peak;
  state.counters["kept bytes/item"] = kept;
  state.counters["blocks made/item"] = made;
  state.counters["blocks kept/item"] = live;
}
BENCHMARK(BM_Media_MemoryPerItem)->ArgName("tree")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

double residentMB() {
  std::FILE* in = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (in) {
    if (std::fscanf(in, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(in);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A large media list as the program holds it: loaded on a pool thread, the
// resident growth per item while it is held, and what stays resident once
// the list is dropped and its objects are gone (goal: about none of it).
// Its floor: the resident size before the load.
void BM_LargeList_Resident(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  const std::string doc = mediaDocumentOf(elements);
  double perItemKB = 0, keptMB = 0, heldMB = 0, keptShare = 0;
  for (auto _ : state) {
    const double before = residentMB();
    Ref<JXCContainer> container;
    std::thread loader([&] {
      auto loaded = makeRef<JXCContainer>();
      if (loaded->loadXMLData(doc) && loaded->childCount() == static_cast<std::size_t>(elements))
        container = std::move(loaded);
    });
    loader.join();
    if (!container) {
      state.SkipWithError("read failed");
      break;
    }
    const double held = residentMB();
    container.reset();
    // The memory goes back on a background queue: wait until it settles.
    double last = residentMB();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const double now = residentMB();
      if (now >= last - 0.5 && now < held) break;
      last = now;
    }
    const double after = residentMB();
    heldMB = held - before;
    keptMB = std::max(0.0, after - before);
    perItemKB = heldMB * 1024.0 / elements;
    keptShare = heldMB > 0 ? keptMB / heldMB : 0;
  }
  state.counters["held_MB"] = heldMB;
  state.counters["KB_per_item"] = perItemKB;
  state.counters["kept_after_drop_MB"] = keptMB;
  char line[200];
  std::snprintf(line, sizeof line,
                "  large list %d items: held %.0f MB (%.2f KB/item, goal <= 5.5), kept after the drop %.1f MB "
                "(%.0f%% of it, goal <= 10%%) %s",
                elements, heldMB, perItemKB, keptMB, 100 * keptShare,
                perItemKB <= 5.5 && keptShare <= 0.1 ? "ok" : "MISSED");
  summary().push_back(line);
}
BENCHMARK(BM_LargeList_Resident)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  registerSubsystems();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nRatios to the floor, per repetition (median, min, max), %d repetitions:\n", repetitions());
  for (const std::string& line : summary()) std::printf("%s\n", line.c_str());
  benchmark::Shutdown();
  return 0;
}
