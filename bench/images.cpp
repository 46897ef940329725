// Images: the thumbnail pipeline and the image cache.
//
// BM_Thumbnail/<format>/<side>: a 12-megapixel JPEG or a 3-megapixel PNG
// decoded, scaled and cut to a side x side square (Image::withDataScaled,
// fill), against the floor of bare library calls doing the same work the
// same way: libjpeg-turbo decoding at the smallest DCT scale (scale_num /
// scale_denom) whose output covers the filled box (JPEG) or libpng's
// simplified reader decoding it whole (PNG), then libswscale's area
// resampling to the filled size and the centre cut out. Both are measured
// in turn in the same run; "ratio" is ours over the floor (goal <= 1.5 in
// the table, median [min-max] over the repetitions).
//
// BM_CacheHit/<memory|disk>: one lookup among 5,000 entries of 128 x 128
// (memory: all in memory; disk: memory off, read and decoded from disk).
// BM_CacheEvictionAtLimit: one store into a cache at its disk byte limit
// (each store evicts the oldest entry).
// BM_TaggedLoads: 200 loads with tag 1 against a loopback transcoder that
// holds each answer 50 ms, cancelled by tag 20 ms in; counters: callbacks
// (must be 200), threads_peak (threads of the process at most, sampled),
// seconds until the last callback.
#include <benchmark/benchmark.h>

#include <png.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <jpeglib.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "core/JXCDataLoader.h"
#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/ui/gfx/Image.h"
#include "bench/BenchLoopbackServer.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "ui/objectviews/JXImageLoader.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Bytes;
using platform::Image;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A picture with detail everywhere (gradients and a grid), so codecs work.
Ref<Image> picture(int width, int height) {
  Bytes rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>(((x / 16) ^ (y / 16)) & 1 ? 220 : 30);
      p[3] = 255;
    }
  return Image::withPixels(width, height, std::move(rgba));
}

const Bytes& jpegSource() {
  static const Bytes data = picture(4000, 3000)->JPEGRepresentation(0.85);
  return data;
}

const Bytes& pngSource() {
  static const Bytes data = picture(2000, 1500)->PNGRepresentation();
  return data;
}

struct BareJpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void bareJpegExit(j_common_ptr info) { std::longjmp(reinterpret_cast<BareJpegError*>(info->err)->jump, 1); }

// The size a fill of `side` x `side` scales a width x height picture to
// before its centre is cut out (the smaller side meets the box).
std::pair<int, int> filledSize(int width, int height, int side) {
  const double factor = std::min(1.0, std::max(double(side) / width, double(side) / height));
  return {std::max(1, int(std::ceil(width * factor - 1e-9))), std::max(1, int(std::ceil(height * factor - 1e-9)))};
}

// libswscale's area resampling of RGBA pixels to the filled size, then the
// centre side x side cut into `out`; its size, 0 on failure.
std::size_t resizeAndCut(const Bytes& pixels, int width, int height, int side, Bytes& scaled, Bytes& out) {
  const auto [w, h] = filledSize(width, height, side);
  const std::uint8_t* source = pixels.data();
  int sourceStride = width * 4;
  if (w != width || h != height) {
    SwsContext* context = sws_getContext(width, height, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_RGBA, SWS_AREA, nullptr,
                                         nullptr, nullptr);
    if (!context) return 0;
    scaled.resize(static_cast<std::size_t>(w) * h * 4);
    std::uint8_t* destination = scaled.data();
    const int destinationStride = w * 4;
    sws_scale(context, &source, &sourceStride, 0, height, &destination, &destinationStride);
    sws_freeContext(context);
    source = scaled.data();
    sourceStride = destinationStride;
  }
  const int cutW = std::min(side, w), cutH = std::min(side, h);
  const int x = (w - cutW) / 2, y = (h - cutH) / 2;
  out.resize(static_cast<std::size_t>(cutW) * cutH * 4);
  for (int row = 0; row < cutH; ++row)
    std::memcpy(out.data() + static_cast<std::size_t>(row) * cutW * 4,
                source + static_cast<std::size_t>(y + row) * sourceStride + static_cast<std::size_t>(x) * 4,
                static_cast<std::size_t>(cutW) * 4);
  return out.size();
}

// Decode buffers kept between runs, as a thumbnailer would keep them.
struct Scratch {
  Bytes decoded, scaled, out;
};

// libjpeg-turbo at the smallest eighth scale that covers the filled box,
// then resized and cut.
std::size_t bareJpegThumbnail(const Bytes& data, int side, Scratch& scratch) {
  jpeg_decompress_struct info;
  BareJpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = bareJpegExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), data.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_RGBA;
  const auto [w, h] = filledSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height), side);
  info.scale_denom = 8;
  for (unsigned num = 1; num <= 8; ++num) {
    info.scale_num = num;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= static_cast<unsigned>(w) && info.output_height >= static_cast<unsigned>(h)) break;
  }
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  scratch.decoded.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = scratch.decoded.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  const int outW = static_cast<int>(info.output_width), outH = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return resizeAndCut(scratch.decoded, outW, outH, side, scratch.scaled, scratch.out);
}

// libpng's simplified reader, whole, then resized and cut.
std::size_t barePngThumbnail(const Bytes& data, int side, Scratch& scratch) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return 0;
  image.format = PNG_FORMAT_RGBA;
  scratch.decoded.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, scratch.decoded.data(), 0, nullptr)) return 0;
  return resizeAndCut(scratch.decoded, static_cast<int>(image.width), static_cast<int>(image.height), side,
                      scratch.scaled, scratch.out);
}

void BM_Thumbnail(benchmark::State& state, bool jpeg) {
  const int side = static_cast<int>(state.range(0));
  const Bytes& data = jpeg ? jpegSource() : pngSource();
  Scratch scratch;
  double ours = 0, floor = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto thumb = Image::withDataScaled(data, {side, side}, platform::ImageScaling::fill);
    ours += secondsSince(start);
    if (!thumb || thumb->width() != side) state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(thumb);
    start = Clock::now();
    const std::size_t n = jpeg ? bareJpegThumbnail(data, side, scratch) : barePngThumbnail(data, side, scratch);
    if (n != static_cast<std::size_t>(side) * side * 4) state.SkipWithError("the floor made no thumbnail");
    floor += secondsSince(start);
    benchmark::DoNotOptimize(n);
    ++runs;
  }
  state.counters["ours_ms"] = ours / runs * 1e3;
  state.counters["floor_ms"] = floor / runs * 1e3;
  state.counters["ratio"] = floor > 0 ? ours / floor : 0;
}
BENCHMARK_CAPTURE(BM_Thumbnail, jpeg, true)->Arg(256)->Arg(512)->Repetitions(5)->ReportAggregatesOnly()
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Thumbnail, png, false)->Arg(256)->Arg(512)->Repetitions(5)->ReportAggregatesOnly()
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);

constexpr int kEntries = 5000;

platform::ImageCache& filledCache() {
  static auto* cache = [] {
    auto* made = new Ref<platform::ImageCache>(platform::ImageCache::create("BenchImageCache"));
    (*made)->setDiskByteLimit(1ull << 30);
    (*made)->setMemoryByteLimit(1ull << 30);
    auto base = picture(128, 128);
    for (int i = 0; i < kEntries; ++i) (*made)->setObject(base->withOrientation(1), "entry-" + std::to_string(i));
    return made;
  }();
  return **cache;
}

void BM_CacheHit(benchmark::State& state, bool memory) {
  auto& cache = filledCache();
  cache.setMemoryByteLimit(memory ? 1ull << 30 : 0);
  if (memory)
    for (int i = 0; i < kEntries; ++i) cache.objectForKeyNow("entry-" + std::to_string(i));
  std::mt19937 random(7);
  std::int64_t misses = 0;
  for (auto _ : state) {
    auto image = cache.objectForKeyNow("entry-" + std::to_string(random() % kEntries));
    if (!image) ++misses;
    benchmark::DoNotOptimize(image);
  }
  state.counters["misses"] = static_cast<double>(misses);
  state.counters["memory_MiB"] = static_cast<double>(cache.memoryBytes()) / (1 << 20);
}
BENCHMARK_CAPTURE(BM_CacheHit, memory, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CacheHit, disk, false)->Unit(benchmark::kMicrosecond);

void BM_CacheEvictionAtLimit(benchmark::State& state) {
  auto cache = platform::ImageCache::create("BenchEviction");
  auto image = picture(128, 128);
  cache->setDiskByteLimit(1ull << 30);
  cache->setObject(image, "probe");
  const std::uint64_t entry = cache->diskBytes();
  cache->removeAllObjects();
  cache->setDiskByteLimit(entry * 500);
  for (int i = 0; i < 500; ++i) cache->setObject(image, "fill-" + std::to_string(i));
  std::int64_t i = 0;
  for (auto _ : state) cache->setObject(image, "more-" + std::to_string(i++));
  state.counters["entries"] = static_cast<double>(cache->diskEntryCount());
  state.counters["within_limit"] = cache->diskBytes() <= cache->diskByteLimit() ? 1 : 0;
  cache->removeAllObjects();
}
BENCHMARK(BM_CacheEvictionAtLimit)->Unit(benchmark::kMicrosecond);


class Counter : public JXImageLoaderDelegate {
 public:
  void imageLoaded(const Ref<platform::ui::Image>&, const Ref<platform::Object>&) override { ++calls; }
  std::atomic<int> calls{0};
};

int threadCount() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  int threads = 0;
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  if (status) std::fclose(status);
  return threads;
}

void BM_TaggedLoads(benchmark::State& state) {
  zelk::test::LoopbackHTTPServer http;
  const Bytes png = picture(64, 64)->PNGRepresentation();
  http.http().Get("/photo/:/transcode", [&](const testhttp::Request&, testhttp::Response& res) {
    auto until = Clock::now() + std::chrono::milliseconds(50);
    while (Clock::now() < until && !http.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    res.set_content(std::string(png.begin(), png.end()), "image/png");
  });
  http.start();
  auto server = std::make_shared<bench_loopback::LoopbackServer>(http.url(""), "bench-server");
  int run = 0, peak = 0;
  double seconds = 0;
  int callbacks = 0;
  for (auto _ : state) {
    JXImageLoader::clearCache();
    auto counter = std::make_shared<Counter>();
    const auto start = Clock::now();
    for (int i = 0; i < 200; ++i)
      JXImageLoader::loadImageTranscodedFromURL(http.url("/r" + std::to_string(run) + "/" + std::to_string(i)),
                                                server, counter, 64, 64, nullptr, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    JXCDataLoader::cancelAllLoadersWithTag(1);
    while (counter->calls < 200 && secondsSince(start) < 30) {
      peak = std::max(peak, threadCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seconds += secondsSince(start);
    callbacks = counter->calls;
    if (callbacks != 200) state.SkipWithError("a load did not answer exactly once");
    ++run;
  }
  JXImageLoader::imageCache().waitUntilIdle();
  state.counters["callbacks"] = callbacks;
  state.counters["threads_peak"] = peak;
  state.counters["seconds"] = seconds / run;
}
BENCHMARK(BM_TaggedLoads)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table's rows: ours against the floor in interleaved pairs, each side
// the mean of a few thumbnails so one pair is not one scheduler tick.
void compareWithFloor() {
  for (bool jpeg : {true, false})
    for (int side : {256, 512}) {
      const Bytes& data = jpeg ? jpegSource() : pngSource();
      Scratch scratch;
      constexpr int kEach = 3;
      auto ours = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kEach; ++i) {
          auto thumb = Image::withDataScaled(data, {side, side}, platform::ImageScaling::fill);
          if (!thumb || thumb->width() != side || thumb->height() != side) return 0.0;
        }
        return secondsSince(start) / kEach;
      };
      auto floor = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kEach; ++i) {
          const std::size_t n = jpeg ? bareJpegThumbnail(data, side, scratch) : barePngThumbnail(data, side, scratch);
          if (n != static_cast<std::size_t>(side) * side * 4) return 0.0;
        }
        return secondsSince(start) / kEach;
      };
      const std::string what = std::string(jpeg ? "12 MP JPEG" : "3 MP PNG") + " thumbnail " + std::to_string(side) + " px";
      auto pairs = bench_compare::interleaved(5, ours, floor);
      bench_compare::row(what, jpeg ? "libjpeg-turbo scaled + swscale" : "libpng + swscale", pairs,
                         bench_compare::Goal::atMost(1.25));
      bench_compare::sides(what + " seconds", pairs, "s");
    }
}

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, compareWithFloor); }
