// The playback engine's per-playback work: the media decisions for a
// library of 10,000 items (three versions each, with streams) against one
// client profile, and the cost of one signed segmented-transcoder URL.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/JXCXMLDocument.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCMediaDecisionEngine.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXCURLAdditions.h"
#include "platform/DeviceProfile.h"
#include "platform/Folders.h"
#include "servers/JXServerConfig.h"
#include "bench/BenchDataRoot.h"

namespace {

// Times playback decisions and transcode URL building on synthetic data, so no media server has to
// be running. The client profile below and the items from itemXML are written to fit each other:
// their containers, codecs and channel counts decide which versions match. The library helper
// parses that XML into media objects and ties each one to the record from makeServer. Each
// benchmark prepares its inputs before its timed loop, so XML parsing and setup stay out of the
// figures.
constexpr std::string_view kProfile = R"(<Client>
  <DirectPlayProfiles>
    <VideoProfile container="mp4" codec="h264" audioCodec="aac,ac3" subtitleFormat="tx3g"/>
    <VideoProfile container="mov" codec="h264" audioCodec="aac,ac3" subtitleFormat="tx3g"/>
    <VideoProfile container="mpegts" codec="h264" protocol="hls" audioCodec="aac"/>
  </DirectPlayProfiles>
  <CodecProfiles>
    <VideoCodec name="h264"><Limitations>
      <UpperBound name="video.width" value="1920"/><UpperBound name="video.height" value="1080"/>
      <Match name="video.level" regex="^4[0-2]$"/></Limitations></VideoCodec>
    <VideoAudioCodec name="aac"><Limitations><UpperBound name="audio.channels" value="2"/></Limitations></VideoAudioCodec>
    <VideoAudioCodec name="ac3"><Limitations><UpperBound name="audio.channels" value="6"/></Limitations></VideoAudioCodec>
  </CodecProfiles>
</Client>)";

Ref<JXServerConfig> makeServer() {
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string("abc123"));
  // The connection has to be added first, because the handle returned here is what the next line
  // makes current.
  auto connection = record->addConnection("192.168.1.2", "32400", JXCConnectionType::discovered);
  record->setCurrentConnection(connection);
  record->setReachabilityChecked(true);
  record->setSupportsVideoTranscoding(true);
  record->setVersion(std::string("0.9.9.4"));
  record->setLocal(true);
  return record;
}

// Item i: a 1080p mp4 (playable, over a 4 Mbit/s limit), a 720p mkv (not
// playable) and an SD mp4 with 5.1 aac (fails the channel limit).
std::string itemXML(int i) {
  // The number is also the prefix of the part keys, followed by the version's digit: item 12 gets
  // parts 121, 122 and 123, so keys never repeat across items.
  std::string n = std::to_string(i);
  // The mkv version misses the profile twice, since neither its container nor its dca audio is
  // listed there. The last version differs from the first in its audio: 6 channels against the aac
  // bound of 2.
  return "<Video key=\"/library/metadata/" + n + "\" ratingKey=\"" + n + "\">"
         "<Media bitrate=\"10000\" width=\"1920\" height=\"1080\"><Part key=\"/library/parts/" + n +
         "1/a.mp4\" container=\"mp4\"><Stream streamType=\"1\" codec=\"h264\" width=\"1920\" height=\"1080\"/>"
         "<Stream streamType=\"2\" codec=\"aac\" channels=\"2\" selected=\"1\"/>"
         "<Stream streamType=\"3\" index=\"3\" format=\"tx3g\" selected=\"1\"/></Part></Media>"
         "<Media bitrate=\"4000\" width=\"1280\" height=\"720\"><Part key=\"/library/parts/" + n +
         "2/b.mkv\" container=\"mkv\"><Stream streamType=\"1\" codec=\"h264\" width=\"1280\" height=\"720\"/>"
         "<Stream streamType=\"2\" codec=\"dca\" channels=\"6\" selected=\"1\"/></Part></Media>"
         "<Media bitrate=\"1500\" width=\"720\" height=\"480\"><Part key=\"/library/parts/" + n +
         "3/c.mp4\" container=\"mp4\"><Stream streamType=\"1\" codec=\"h264\" width=\"720\" height=\"480\"/>"
         "<Stream streamType=\"2\" codec=\"aac\" channels=\"6\" selected=\"1\"/></Part></Media></Video>";
}

std::vector<Ref<JXCMediaObject>> library(const Ref<JXServerConfig>& server, int count) {
  std::vector<Ref<JXCMediaObject>> items;
  // The count must not be negative: the cast would turn -1 into a huge size and the reserve would
  // throw.
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto document = JXCXMLDocument::withData(itemXML(i));
    auto object = JXCMediaObject::withXMLElement(document->rootElement());
    object->setServer(server);
    items.push_back(object);
  }
  return items;
}

void BM_decisionsFor10000Items(benchmark::State& state) {
  auto server = makeServer();
  auto items = library(server, 10000);
  auto profile = JXCClientProfile::withData("iOS-iPhone-5,1", kProfile);
  JXCMediaDecisionEngine engine(profile, JXCPlayQueueMediaType::video);
  // The 4000 is the bitrate limit: the three versions, at 10000, 4000 and 1500, fall above,
  // exactly on and below it.
  auto parameters = makeRef<JXCTranscodeParameters>(4000, 100, 1280, 720, 1, true);
  for (auto _ : state) {
    // One iteration is a pass over the whole library, so the reported time is for 10,000 items,
    // not one.
    for (const auto& item : items)
      benchmark::DoNotOptimize(engine.decisionsWithArray(item->items(), server, parameters, false));
  }
  // Counts library items, not versions: 5 iterations give 50,000 items, though they cover 150,000
  // versions.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_decisionsFor10000Items)->Unit(benchmark::kMillisecond);

void BM_signedSegmentedPartURL(benchmark::State& state) {
  auto server = makeServer();
  auto items = library(server, 1);
  // Takes the mp4 part of item 0, with key /library/parts/01/a.mp4. Calling front() on an empty
  // list is undefined, so itemXML must keep at least one version with a part.
  auto part = items.front()->items().front()->parts().front();
  for (auto _ : state) benchmark::DoNotOptimize(JXCURLAdditions::segmentedTranscodeURL(part, server));
}
BENCHMARK(BM_signedSegmentedPartURL);

void BM_signURL(benchmark::State& state) {
  // A fixed string keeps the building of the URL out of this timing. The nested url value is
  // percent-encoded so that its own colons and slashes stay inside one query parameter.
  const std::string url =
      "http://192.168.1.2:32400/video/:/transcode/segmented/start.m3u8?url=http%3A%2F%2F127.0.0.1%3A32400%2F"
      "library%2Fparts%2F11%2Fa.mp4&subtitleSize=100&audioBoost=100&ratingKey=1&session=ABC-00&quality=7&3g=0";
  for (auto _ : state) benchmark::DoNotOptimize(JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(url));
}
BENCHMARK(BM_signURL);

}  // namespace

// The BENCHMARK lines above register their functions during static initialization, before main
// starts, so nothing needs listing here.
int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
