// The sync debug archive of a large device: a synthetic documents folder of
// about 5,000 files and 200 MB (mirrored containers as "*.xml.gz", stored
// lists as plain XML, long sync logs, pending events), archived by our zip
// writer (inflating the compressed XML, redacting every text) against
// `zip -r` of the same four folders with that XML inflated as the archive
// stores it (so both compress the same bytes), in interleaved pairs. Both figures are
// each side's whole work from start to a closed archive: wall time, and
// the peak memory (our archive's rise of this process's peak resident size
// over what it held before; zip's whole peak). Two logs of 16 MB and one
// container that inflates to 16 MB are there so that holding any whole
// file would show: the archive streams, its peak should stay a few
// megabytes whatever the tree's size.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "bench/BenchProcess.h"
#include "sync/JXCSyncDebugArchive.h"

namespace {

namespace fs = std::filesystem;

// A deterministic stream of varied numbers for the XML.
struct Lcg {
  unsigned long state = 12345;
  unsigned long next() {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return state >> 33;
  }
};

// XML-like text of about `bytes` bytes: rows of items with varied keys and
// titles, and now and then a token the archive must hide.
std::string xmlText(Lcg& rng, std::size_t bytes) {
  std::string out = "<?xml version=\"1.0\"?>\n<MediaContainer size=\"0\">\n";
  while (out.size() < bytes) {
    const unsigned long key = rng.next() % 900000;
    out += "  <Video ratingKey=\"" + std::to_string(key) + "\" key=\"/library/metadata/" + std::to_string(key) +
           "\" title=\"Title " + std::to_string(rng.next()) + "\" duration=\"" + std::to_string(rng.next() % 9000000) +
           "\" addedAt=\"" + std::to_string(1300000000 + rng.next() % 90000000) + "\"";
    if (key % 17 == 0) out += " thumb=\"/photo?X-Zelk-Token=" + std::to_string(rng.next()) + "\"";
    out += "/>\n";
  }
  return out + "</MediaContainer>\n";
}

std::string logText(Lcg& rng, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes)
    out += "Dec 17 04:0" + std::to_string(rng.next() % 10) + " [SyncRun] step " + std::to_string(rng.next()) +
           " item " + std::to_string(rng.next() % 5000) + " GET /sync/items/" + std::to_string(rng.next() % 800) +
           "?X-Zelk-Token=" + std::to_string(rng.next()) + " 200\n";
  return out;
}

// `pieces` pieces of text from `make`, written one by one.
void writeFile(const fs::path& path, int pieces, const std::function<std::string()>& make) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < pieces; ++i) out << make();
}

void writeGz(const fs::path& path, int pieces, const std::function<std::string()>& make) {
  fs::create_directories(path.parent_path());
  gzFile gz = gzopen(path.c_str(), "wb6");
  if (!gz) return;
  for (int i = 0; i < pieces; ++i) {
    const std::string text = make();
    gzwrite(gz, text.data(), unsigned(text.size()));
  }
  gzclose(gz);
}

struct Tree {
  long files = 0;
  std::uintmax_t bytes = 0;
};

// The four sync folders under `documents`.
Tree makeTree(const fs::path& documents) {
  Lcg rng;
  auto xml = [&rng](std::size_t bytes) { return [&rng, bytes] { return xmlText(rng, bytes); }; };
  auto log = [&rng](std::size_t bytes) { return [&rng, bytes] { return logText(rng, bytes); }; };
  const fs::path state = documents / "SyncState";
  for (int i = 0; i < 1500; ++i)
    writeGz(state / ("server-" + std::to_string(i % 4)) / ("container-" + std::to_string(i) + ".xml.gz"), 1,
            xml(60 * 1024));
  writeGz(state / "server-0" / "container-large.xml.gz", 64, xml(256 * 1024));
  writeFile(state / "ServerMappings.plist", 1, [] {
    return std::string(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>accessToken</key><string>abc</string></dict></plist>");
  });
  for (int i = 0; i < 2500; ++i)
    writeFile(documents / "SyncStorage" / ("srv-" + std::to_string(i % 5)) / ("item-" + std::to_string(i / 50)) /
                  ("list-" + std::to_string(i) + ".xml"),
              1, xml(40 * 1024));
  for (int i = 0; i < 60; ++i)
    writeFile(documents / "SyncLogs" / ("sync-" + std::to_string(i) + ".log"), 1, log(800 * 1024));
  for (int i = 0; i < 2; ++i)
    writeFile(documents / "SyncLogs" / ("sync-long-" + std::to_string(i) + ".log"), 64, log(256 * 1024));
  for (int i = 0; i < 900; ++i)
    writeFile(documents / "Events" / ("event-" + std::to_string(i) + ".xml"), 1, xml(4 * 1024));
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(documents))
    if (entry.is_regular_file()) {
      ++tree.files;
      tree.bytes += entry.file_size();
    }
  return tree;
}

// The same tree as `zip -r` should see it to do our archive's work: each
// "*.xml.gz" inflated to its "*.xml", as the archive stores it.
void mirrorInflated(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive);
  std::vector<fs::path> compressed;
  for (const auto& entry : fs::recursive_directory_iterator(to))
    if (entry.is_regular_file() && entry.path().string().ends_with(".xml.gz")) compressed.push_back(entry.path());
  std::vector<char> buffer(1 << 16);
  for (const auto& path : compressed) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) continue;
    fs::path plain = path;
    plain.replace_extension();  // drops ".gz"
    std::ofstream out(plain, std::ios::binary);
    for (int n; (n = gzread(gz, buffer.data(), unsigned(buffer.size()))) > 0;) out.write(buffer.data(), n);
    gzclose(gz);
    fs::remove(path);
  }
}

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return 0;
}

// Forgets this process's peak resident size, so the next peak is the archive's.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Figures {
  double seconds = 0;
  long peakKiB = 0;
};

Figures archiveOnce(const fs::path& documents, const fs::path& out) {
  fs::remove(out);
  JXCSyncDebugArchive::Contents contents;
  contents.documents = documents.string();
  contents.syncListXML = "<SyncList><SyncItems/></SyncList>";
  contents.defaults = platform::Dictionary{{"JXCSyncStorageLimit", 80}};
  resetPeak();
  const long before = statusKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  const bool ok = JXCSyncDebugArchive::build(out.string(), contents);
  Figures f;
  f.seconds = ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : 0;
  f.peakKiB = statusKiB("VmHWM") - before;
  return f;
}

Figures zipOnce(const fs::path& documents, const fs::path& out) {
  fs::remove(out);
  auto run = bench_process::runProcess({"zip", "-r", "-q", out.string(), "SyncState", "SyncStorage", "SyncLogs", "Events"},
                                       documents.string());
  Figures f;
  f.seconds = run.ok ? run.wall : 0;
  f.peakKiB = run.peakKiB;
  return f;
}

void compareWithZip() {
  const fs::path root = fs::temp_directory_path() / ("zelk-archive-bench-" + std::to_string(::getpid()));
  const fs::path documents = root / "Documents";
  const Tree tree = makeTree(documents);
  const fs::path inflated = root / "Inflated";
  mirrorInflated(documents, inflated);
  std::printf("  tree: %ld files, %.0f MB\n", tree.files, double(tree.bytes) / 1e6);
  std::vector<double> ourPeak, zipPeak;
  auto pairs = bench_compare::interleaved(
      4,
      [&] {
        const Figures f = archiveOnce(documents, root / "SyncDataArchive");
        if (f.seconds > 0) ourPeak.push_back(double(f.peakKiB) / 1024);
        return f.seconds;
      },
      [&] {
        const Figures f = zipOnce(inflated, root / "floor.zip");
        if (f.seconds > 0) zipPeak.push_back(double(f.peakKiB) / 1024);
        return f.seconds;
      });
  std::error_code ec;
  const auto ours = fs::file_size(root / "SyncDataArchive", ec);
  const auto theirs = fs::file_size(root / "floor.zip", ec);
  using bench_compare::Goal;
  bench_compare::row("sync archive time", "zip -r, its XML inflated", pairs, Goal::atMost(1.5));
  bench_compare::row("sync archive peak MB", "none (absolute)", bench_compare::spreadOf(ourPeak), Goal::atMost(32),
                     pairs.loadBefore, pairs.loadAfter);
  bench_compare::sides("seconds per archive", pairs, "s");
  std::printf("  peak memory: archive %s MB (rise), zip -r %s MB (whole process)\n",
              bench_compare::spreadText(bench_compare::spreadOf(ourPeak)).c_str(),
              bench_compare::spreadText(bench_compare::spreadOf(zipPeak)).c_str());
  std::printf("  archive sizes: ours %.1f MB, zip -r %.1f MB\n", double(ours) / 1e6,
              double(theirs) / 1e6);
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, compareWithZip); }
