// The device HTTP server against nginx serving the same bytes, both on
// 127.0.0.1 and both driven by wrk with 64 keep-alive connections:
//   SmallXML  the device's "/" document (nginx: the same bytes as a file)
//   File1MB   a 1 MB file
//   ShortWhileLongPolls  "/" on the device while 50 long polls are held
// Each reports requests per second ("rps") and the p99 latency; the summary
// gives the ratios ours/nginx (goals: >= 0.5 small, >= 0.8 file).
// Needs the nginx and wrk programs (make bench installs them). Everything
// lives in one temporary folder, removed at exit with the nginx processes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "bench/BenchNginx.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/SynchronousRequest.h"
#include "remote/JXCHTTPServer.h"

namespace {

namespace fs = std::filesystem;

struct WrkResult {
  bool ok = false;
  double rps = 0;
  double p99ms = 0;
};

double toMs(const std::string& text) {
  double v = std::atof(text.c_str());
  if (text.find("us") != std::string::npos) return v / 1000;
  if (text.find("ms") != std::string::npos) return v;
  if (text.find('s') != std::string::npos) return v * 1000;
  return v;
}

WrkResult runWrk(const std::string& url, int seconds) {
  std::string command = "wrk -t4 -c64 -d" + std::to_string(seconds) + "s --latency " + url + " 2>&1";
  WrkResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    if (s.rfind("Requests/sec:", 0) == 0) {
      r.rps = std::atof(s.c_str() + 13);
      r.ok = r.rps > 0;
    }
    auto pos = s.find("99%");
    if (pos != std::string::npos) r.p99ms = toMs(s.substr(pos + 3));
  }
  pclose(p);
  return r;
}

struct Fixture {
  std::string dir;
  pid_t nginx = -1;
  std::uint16_t nginxPort = 0;
  Ref<JXCHTTPServer> device;
  std::string devicePrefix, nginxPrefix;
  Ref<platform::DispatchSemaphore> release = platform::DispatchSemaphore::create(0);
  std::string error;

  bool setUp() {
    char pattern[] = "/tmp/zelk-bench-http-XXXXXX";
    if (!mkdtemp(pattern)) return fail("no temporary folder");
    dir = pattern;
    ::chmod(dir.c_str(), 0755);  // nginx workers read it as another user
    fs::create_directories(dir + "/data");
    fs::create_directories(dir + "/www");
    fs::create_directories(dir + "/nginx/logs");
    platform::Folders::setDataRoot(dir + "/data");
    JXCNetworkEndpoints::confineToLoopback();
    JXCNetworkEndpoints::update([](auto& v) { v.deviceServerPort = 0; });

    std::string file(1 << 20, 'z');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
    std::ofstream(dir + "/www/file.bin", std::ios::binary) << file;

    auto delegate = ZelkMobileAppDelegate::sharedDelegate();
    delegate->setupHTTPServer();
    device = delegate->httpServer();
    if (!device || !device->isRunning()) return fail("the device server did not start");
    std::string path = dir + "/www/file.bin";
    device->get("/bench/file", [path](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) { res.respondWithFile(path); });
    auto release = this->release;
    device->get("/bench/poll", [release](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) {
      release->wait(platform::Seconds(30));
      res.respondWithString("done");
    });
    devicePrefix = "http://127.0.0.1:" + std::to_string(device->listeningPort());

    auto root = platform::sendSynchronousRequest(platform::URLRequest(devicePrefix + "/"));
    if (!root) return fail("the device server does not answer");
    std::ofstream(dir + "/www/root.xml", std::ios::binary).write(reinterpret_cast<const char*>(root->data()),
                                                                 static_cast<std::streamsize>(root->size()));
    fs::permissions(dir + "/www", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    for (auto name : {"/www/root.xml", "/www/file.bin"}) ::chmod((dir + name).c_str(), 0644);

    nginxPort = bench_nginx::freePort();
    bench_nginx::Options options;
    options.http = "  keepalive_requests 1000000;\n";
    options.server =
        "    location = / { default_type text/xml; try_files /root.xml =404; }\n"
        "    location = /bench/file { default_type application/octet-stream; try_files /file.bin =404; }\n";
    nginx = bench_nginx::start(dir, nginxPort, options);
    nginxPrefix = "http://127.0.0.1:" + std::to_string(nginxPort);
    if (nginx > 0) return true;
    return fail("nginx did not start");
  }

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  ~Fixture() {
    for (int i = 0; i < 64; ++i) release->signal();
    if (device) device->stop();
    bench_nginx::stop(nginx);
    if (!dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
};

Fixture* gFixture = nullptr;
std::map<std::string, WrkResult> gResults;
constexpr int kSeconds = 5;

void measure(benchmark::State& state, const std::string& name, const std::string& url) {
  if (!gFixture) {
    state.SkipWithError("no fixture");
    return;
  }
  for (auto _ : state) {
    auto r = runWrk(url, kSeconds);
    if (!r.ok) {
      state.SkipWithError("wrk failed");
      return;
    }
    gResults[name] = r;
    state.SetIterationTime(kSeconds);
    state.counters["rps"] = r.rps;
    state.counters["p99_ms"] = r.p99ms;
  }
}

void BM_SmallXML_Device(benchmark::State& s) { measure(s, "small/device", gFixture->devicePrefix + "/"); }
void BM_SmallXML_Nginx(benchmark::State& s) { measure(s, "small/nginx", gFixture->nginxPrefix + "/"); }
void BM_File1MB_Device(benchmark::State& s) { measure(s, "file/device", gFixture->devicePrefix + "/bench/file"); }
void BM_File1MB_Nginx(benchmark::State& s) { measure(s, "file/nginx", gFixture->nginxPrefix + "/bench/file"); }

void BM_ShortWhileLongPolls_Device(benchmark::State& s) {
  auto group = platform::DispatchGroup::create();
  for (int i = 0; i < 50; ++i)
    group->async(platform::DispatchQueue::global(), [] {
      platform::URLRequest request(gFixture->devicePrefix + "/bench/poll");
      request.setTimeoutInterval(40);
      platform::sendSynchronousRequest(request);
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  measure(s, "polls/device", gFixture->devicePrefix + "/");
  for (int i = 0; i < 50; ++i) gFixture->release->signal();
  group->wait(platform::Seconds(40));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!bench_nginx::have("nginx") || !bench_nginx::have("wrk")) {
    std::fprintf(stderr, "bench_http_server: needs nginx and wrk (make bench installs them)\n");
    return 0;
  }
  Fixture fixture;
  if (!fixture.setUp()) {
    std::fprintf(stderr, "bench_http_server: %s\n", fixture.error.c_str());
    return 1;
  }
  gFixture = &fixture;
  for (auto [name, fn] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"SmallXML/device", BM_SmallXML_Device},
           {"SmallXML/nginx", BM_SmallXML_Nginx},
           {"File1MB/device", BM_File1MB_Device},
           {"File1MB/nginx", BM_File1MB_Nginx},
           {"ShortWhileLongPolls/device", BM_ShortWhileLongPolls_Device}})
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  auto ratio = [](const std::string& kind) {
    auto a = gResults[kind + "/device"], b = gResults[kind + "/nginx"];
    return b.rps > 0 ? a.rps / b.rps : 0.0;
  };
  std::printf("\nsmall XML: device %.0f req/s, nginx %.0f req/s, ratio %.2f (goal 0.5)\n",
              gResults["small/device"].rps, gResults["small/nginx"].rps, ratio("small"));
  std::printf("1 MB file: device %.0f req/s, nginx %.0f req/s, ratio %.2f (goal 0.8)\n", gResults["file/device"].rps,
              gResults["file/nginx"].rps, ratio("file"));
  std::printf("short request while 50 long polls are held: %.0f req/s, p99 %.2f ms\n", gResults["polls/device"].rps,
              gResults["polls/device"].p99ms);
  benchmark::Shutdown();
  return 0;
}
