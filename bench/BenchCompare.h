// Side-by-side figures that hold up on a shared machine: a path and its
// floor measured in interleaved pairs (A B, then B A, flipping each pair),
// the ratio of each pair kept, and median [min–max] of those ratios printed
// with the load average of when they were taken. Each figure is also one
// row of the table `make bench` prints at its end (the file named by
// ZELK_BENCH_TABLE, appended to).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench_compare {

// The one-minute load average.
inline double loadAverage() {
  double load = 0;
  std::ifstream in("/proc/loadavg");
  in >> load;
  return load;
}

struct Spread {
  double median = 0, min = 0, max = 0;
  bool empty = true;
};

inline Spread spreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  s.empty = false;
  return s;
}

// What each pair gave: both sides' figures and their ratio path / floor.
struct Pairs {
  std::vector<double> path, floor, ratio;
  double loadBefore = 0, loadAfter = 0;
};

// Runs `pairs` pairs of `path` and `floor`, the order flipped each pair.
// Each call answers its figure; a pair with a side that answered a figure
// <= 0 (it failed) is dropped.
inline Pairs interleaved(int pairs, const std::function<double()>& path, const std::function<double()>& floor) {
  Pairs out;
  out.loadBefore = loadAverage();
  for (int i = 0; i < pairs; ++i) {
    double a = 0, b = 0;
    if (i % 2 == 0) {
      a = path();
      b = floor();
    } else {
      b = floor();
      a = path();
    }
    if (a <= 0 || b <= 0) continue;
    out.path.push_back(a);
    out.floor.push_back(b);
    out.ratio.push_back(a / b);
  }
  out.loadAfter = loadAverage();
  return out;
}

// A goal on the ratio: at least (higher is better) or at most `value`.
struct Goal {
  enum class Kind { atLeast, atMost, none } kind = Kind::none;
  double value = 0;
  static Goal atLeast(double v) { return {Kind::atLeast, v}; }
  static Goal atMost(double v) { return {Kind::atMost, v}; }
  std::string text() const {
    char b[32];
    if (kind == Kind::none) return "-";
    std::snprintf(b, sizeof b, "%s %.2f", kind == Kind::atLeast ? ">=" : "<=", value);
    return b;
  }
  // Judged on the median.
  std::string verdict(const Spread& s) const {
    if (s.empty) return "failed";
    if (kind == Kind::none) return "-";
    const bool met = kind == Kind::atLeast ? s.median >= value : s.median <= value;
    return met ? "met" : "short";
  }
};

inline std::string spreadText(const Spread& s, const char* format = "%.2f") {
  if (s.empty) return "-";
  char m[32], lo[32], hi[32], b[128];
  std::snprintf(m, sizeof m, format, s.median);
  std::snprintf(lo, sizeof lo, format, s.min);
  std::snprintf(hi, sizeof hi, format, s.max);
  std::snprintf(b, sizeof b, "%s [%s-%s]", m, lo, hi);
  return b;
}

inline std::string tableHeader() {
  char b[256];
  std::snprintf(b, sizeof b, "%-34s %-30s %-22s %-8s %-7s %s", "path", "floor", "ratio median [min-max]", "goal",
                "verdict", "load");
  return b;
}

// Prints one row and appends it to the run's table.
inline void row(const std::string& path, const std::string& floor, const Spread& ratio, const Goal& goal,
                double loadBefore, double loadAfter) {
  char b[512];
  std::snprintf(b, sizeof b, "%-34s %-30s %-22s %-8s %-7s %.1f-%.1f", path.c_str(), floor.c_str(),
                spreadText(ratio).c_str(), goal.text().c_str(), goal.verdict(ratio).c_str(), loadBefore, loadAfter);
  static bool headed = false;  // the header once per program
  if (!headed) std::printf("%s\n", tableHeader().c_str());
  headed = true;
  std::printf("%s\n", b);
  std::fflush(stdout);
  if (const char* table = std::getenv("ZELK_BENCH_TABLE"); table && *table) {
    std::ofstream out(table, std::ios::app);
    if (out.tellp() == 0) out << tableHeader() << "\n";  // the first row of the run
    out << b << "\n";
  }
}

inline void row(const std::string& path, const std::string& floor, const Pairs& pairs, const Goal& goal) {
  row(path, floor, spreadOf(pairs.ratio), goal, pairs.loadBefore, pairs.loadAfter);
}

// Both sides' own figures, for the notes printed beside the table.
inline void sides(const std::string& what, const Pairs& pairs, const char* unit) {
  std::printf("  %s: path %s %s, floor %s %s (%zu pairs, load %.1f-%.1f)\n", what.c_str(),
              spreadText(spreadOf(pairs.path), "%.4g").c_str(), unit, spreadText(spreadOf(pairs.floor), "%.4g").c_str(),
              unit, pairs.ratio.size(), pairs.loadBefore, pairs.loadAfter);
  std::fflush(stdout);
}

}  // namespace bench_compare
