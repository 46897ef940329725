// The URLs a server record builds on every container load, image and
// playback request: the base URL of the current connection (kept between
// calls) and a whole request with its freshly built field set.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/DeviceProfile.h"
#include "platform/Folders.h"
#include "servers/JXServerConfig.h"
#include "bench/BenchDataRoot.h"

namespace {

Ref<JXServerConfig> makeRecord() {
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string("abc123"));
  record->addConnection("203.0.113.9", "32400", JXCConnectionType::myZelk, "token-0123456789abcdef");
  record->addConnection("192.168.1.2", "32400", JXCConnectionType::discovered);
  record->setCurrentConnectionIndex(0);
  return record;
}

void BM_urlString(benchmark::State& state) {
  auto record = makeRecord();
  for (auto _ : state) benchmark::DoNotOptimize(record->urlString());
}
BENCHMARK(BM_urlString);

void BM_URLRequestForPath(benchmark::State& state) {
  auto record = makeRecord();
  for (auto _ : state) benchmark::DoNotOptimize(record->URLRequestForPath("/library/sections/1/all"));
}
BENCHMARK(BM_URLRequestForPath);

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
