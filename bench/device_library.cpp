// The device's own library on its HTTP server:
//   GroupXML5000  the item list of a 5,000-photo album, built and written
//                 as XML (µs per asset; the header cache is warm after the
//                 first, cold run, which is printed on its own)
//   Sync1GB       a 1 GB sparse file through "/sync/*" and the same file
//                 from nginx, in turn, read by the same plain socket client;
//                 MB/s and the server process's peak resident growth
// The summary gives the ratio device/nginx (goal >= 0.8). Sync1GB needs the
// nginx program (make bench installs it); everything lives in one temporary
// folder, removed at exit with the nginx processes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchNginx.h"
#include "bench/BenchSpread.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "platform/Folders.h"
#include "platform/Image.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "remote/JXCContentManagerRequestHandler.h"
#include "remote/JXCHTTPServer.h"
#include "core/JXCKeepAwake.h"
#include "servers/JXAccountManager.h"
#include "sync/JXCSyncManager.h"

namespace {

namespace fs = std::filesystem;
constexpr int kAssets = 5000;
// This is 1,073,741,824 bytes, while the rates below count a MB as 1,000,000 bytes.
constexpr std::uint64_t kSyncBytes = 1ull << 30;

// kB of "VmHWM" (peak resident) after "5" to clear_refs reset it.
long peakResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The label is six characters long, so atol starts right behind the colon, skips the blanks and
  // stops before the unit.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  // -1 means that the status file had no such line.
  return -1;
}
// The temporary stream is flushed and closed at the end of the statement, so the reset is in
// effect before the next peakResidentKB().
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// GET over one plain connection, reading and dropping the answer; bytes read.
std::uint64_t download(std::uint16_t port, const std::string& path) {
  // Every failure before the first byte returns 0, which measureSync reports as a short answer.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  // "Connection: close" makes the server end the connection after the body, so the client can read
  // to the end of the stream without parsing a length.
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return 0;
  }
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  // The loop ends on a closed connection (0) and on an error (-1) alike; a broken transfer shows
  // up as a total that is too small. The total includes the response headers.
  ssize_t n;
  while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) total += static_cast<std::uint64_t>(n);
  ::close(fd);
  return total;
}

// Holds the temporary folder and both servers for the whole run. The destructor also copes with a
// setUp() that stopped halfway, as the initial values of the fields mark what was not started.
struct Fixture {
  std::string dir;
  std::string groupID;
  Ref<JXCHTTPServer> device;
  pid_t nginx = -1;
  // Stays 0 when nginx is not installed; main() takes that as the sign to leave out the Sync1GB
  // runs.
  std::uint16_t nginxPort = 0;
  std::string error;
  double coldMicrosPerAsset = 0;

  bool setUp() {
    // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
    char pattern[] = "/tmp/zelk-bench-library-XXXXXX";
    if (!mkdtemp(pattern)) return fail("no temporary folder");
    dir = pattern;
    ::chmod(dir.c_str(), 0755);  // nginx workers read it as another user
    fs::create_directories(dir + "/data");
    fs::create_directories(dir + "/www");
    fs::create_directories(dir + "/nginx/logs");
    // The data root is set before the defaults and the shared managers are used below, so that
    // what they store goes into the temporary folder.
    platform::Folders::setDataRoot(dir + "/data");

    auto& defaults = platform::UserDefaults::standard();
    defaults.setBool("JXCMobileServerEnabled", true);
    defaults.setString(JXCMyZelkAuthToken, "bench-token");

    // The album: one small JPEG written 5,000 times.
    const std::string album = dir + "/photos/Camera Roll";
    fs::create_directories(album);
    platform::Bytes pixels(32 * 32 * 4, 200);
    const auto jpeg = platform::Image::withPixels(32, 32, pixels)->JPEGRepresentation(0.8);
    for (int i = 0; i < kAssets; ++i) {
      char name[32];
      // Five padded digits give each asset a distinct name of equal length: i = 7 becomes
      // "/IMG_00007.JPG".
      std::snprintf(name, sizeof name, "/IMG_%05d.JPG", i);
      std::ofstream(album + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    auto manager = JXContentManager::sharedManager();
    JXContentManager::setAssetsLibraryRoot(dir + "/photos");
    manager->setShareAssets(true);
    manager->setShareSyncedContent(true);
    auto library = manager->assetsLibrary();
    if (!library) return fail("no photo library");
    // The groups are reported through callbacks, with a null group marking the end. The identifier
    // is stored before done is set, so it is complete once the loop below sees the flag. The
    // callbacks refer to this local flag, hence the wait.
    std::atomic<bool> done{false};
    library->enumerateGroups(
        platform::kPhotoGroupSavedPhotos,
        [&](const Ref<platform::PhotoAssetGroup>& group) {
          if (group) groupID = group->identifier();
          else done = true;
        },
        [&](const platform::Error&) { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An enumeration that failed before giving a group ends up here too, because the error
    // callback also sets done.
    if (groupID.empty()) return fail("no camera roll");

    // The synced file: sparse, and the same inode for nginx.
    const std::string storage = JXCSyncManager::sharedManager()->localStoragePath() + "/sync/dev";
    fs::create_directories(storage);
    const std::string big = storage + "/big.bin";
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // Extending the empty file gives it its full size without writing data; reads return zeros, so
    // disk speed hardly enters the comparison.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kSyncBytes)) != 0) return fail("no sparse file");
    ::close(fd);
    std::error_code ec;
    // A hard link needs both names on one file system, which holds as long as the sync storage
    // lies below dir. Both servers then read the same cached pages.
    fs::create_hard_link(big, dir + "/www/big.bin", ec);
    if (ec) return fail("no hard link for nginx");
    ::chmod((dir + "/www/big.bin").c_str(), 0644);
    ::chmod((dir + "/www").c_str(), 0755);

    device = makeRef<JXCHTTPServer>(makeRef<JXCKeepAwakeCounter>());
    device->setPort(0);
    if (!device->start()) return fail("the device server did not start");
    device->addRequestHandler(makeRef<JXCContentManagerRequestHandler>());

    // A missing nginx is no failure: the album benchmark can still run.
    if (!bench_nginx::have("nginx")) return true;
    nginxPort = bench_nginx::freePort();
    bench_nginx::Options options;
    options.workers = "1";
    options.connections = 64;
    nginx = bench_nginx::start(dir, nginxPort, options);
    if (nginx > 0) return true;
    return fail("nginx did not start");
  }

  // Returns false so that setUp() can record the reason and leave in one statement.
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  ~Fixture() {
    // Both servers are stopped before the folder they serve from is removed. The error_code form
    // of remove_all keeps a file system error from throwing out of the destructor.
    if (device) device->stop();
    bench_nginx::stop(nginx);
    if (!dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
};

// Benchmark functions receive only their State, so they reach main()'s local fixture through this
// pointer.
Fixture* gFixture = nullptr;
// MB/s of each finished transfer, keyed "device" or "nginx"; main() takes the medians from it.
std::map<std::string, std::vector<double>> gRates;

// Times the lookup of the album and the writing of its XML together. The asset count is checked
// after the clock has stopped, and a missing container or a wrong count gives -1 instead of a
// time.
double groupXMLSeconds() {
  auto start = std::chrono::steady_clock::now();
  auto container = JXContentManager::sharedManager()->getLibraryAssets("photos", gFixture->groupID, {});
  auto xml = container ? container->XMLData() : platform::Bytes{};
  benchmark::DoNotOptimize(xml.data());
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return container && container->childCount() == static_cast<std::size_t>(kAssets) ? seconds : -1;
}

void BM_GroupXML5000(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = groupXMLSeconds();
    if (seconds < 0) {
      state.SkipWithError("the album did not list every asset");
      return;
    }
    state.SetIterationTime(seconds);
    // For example, 0.05 s for the 5,000 assets is 10 µs per asset.
    state.counters["us_per_asset"] = seconds * 1e6 / kAssets;
  }
}

// The peak is reset and read just before the transfer, so the growth belongs to this download
// alone. The device server runs in this process and is counted along with the client; nginx is a
// process of its own, so its runs show only the growth on the client's side.
void measureSync(benchmark::State& state, const std::string& name, std::uint16_t port, const std::string& path) {
  for (auto _ : state) {
    resetPeakResident();
    const long before = peakResidentKB();
    auto start = std::chrono::steady_clock::now();
    const std::uint64_t bytes = download(port, path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bytes < kSyncBytes) {
      state.SkipWithError("short answer");
      return;
    }
    state.SetIterationTime(seconds);
    // Only the body counts here: a transfer of 0.5 s gives about 2,147 MB/s.
    const double rate = static_cast<double>(kSyncBytes) / seconds / 1e6;
    gRates[name].push_back(rate);
    state.counters["MB_per_s"] = rate;
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakResidentKB() - before) / 1024;
  }
}

void BM_Sync1GB_Device(benchmark::State& s) {
  measureSync(s, "device", gFixture->device->listeningPort(), "/sync/dev/big.bin");
}
void BM_Sync1GB_Nginx(benchmark::State& s) { measureSync(s, "nginx", gFixture->nginxPort, "/big.bin"); }

// Takes a copy, so sorting leaves the caller's order alone. Five values give the third smallest,
// an even count the upper of the middle two, and an empty list 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture fixture;
  if (!fixture.setUp()) {
    std::fprintf(stderr, "bench_device_library: %s\n", fixture.error.c_str());
    return 1;
  }
  // Must come before the cold run, which already reads the group's identifier through the pointer.
  gFixture = &fixture;
  // Runs before any benchmark, as only the first listing finds the header cache empty.
  const double cold = groupXMLSeconds();
  std::printf("GroupXML5000 cold (headers read): %.2f us per asset\n", cold * 1e6 / kAssets);
  bench_spread::repeated(benchmark::RegisterBenchmark("GroupXML5000", BM_GroupXML5000), 5);
  if (fixture.nginxPort) {
    // Warm the page cache for both, then in turn, so both meet the same machine load.
    download(fixture.device->listeningPort(), "/sync/dev/big.bin");
    download(fixture.nginxPort, "/big.bin");
    // Registering single-iteration runs in pairs makes them execute as device, nginx, device,
    // nginx; repetitions of one benchmark would run back to back. Each run adds one rate, five per
    // server.
    for (int i = 0; i < 5; ++i) {
      benchmark::RegisterBenchmark("Sync1GB/device", BM_Sync1GB_Device)->Iterations(1)->UseManualTime()->Unit(
          benchmark::kMillisecond);
      benchmark::RegisterBenchmark("Sync1GB/nginx", BM_Sync1GB_Nginx)->Iterations(1)->UseManualTime()->Unit(
          benchmark::kMillisecond);
    }
  } else {
    std::fprintf(stderr, "bench_device_library: Sync1GB needs nginx (make bench installs it)\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  if (fixture.nginxPort) {
    // If a command-line filter left out a server's runs, its list is empty and its median 0; the
    // ratio is then printed as 0 instead of dividing by zero.
    const double device = median(gRates["device"]), nginx = median(gRates["nginx"]);
    std::printf("\n1 GB through /sync/*: device %.0f MB/s, nginx %.0f MB/s (medians of 5), ratio %.2f (goal 0.8)\n",
                device, nginx, nginx > 0 ? device / nginx : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
