// Runs the registered benchmarks below a data root of their own (the client
// identifier and the settings live there, never in the user's), removed at
// the end.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/ZelkMobileStartup.h"
#include "platform/DeviceProfile.h"
#include "platform/Folders.h"

namespace bench_data_root {

// `after` runs once the registered benchmarks are done, below the same root.
inline int runBenchmarks(int argc, char** argv, void (*after)() = nullptr) {
  registerSubsystems();
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  platform::Folders::setDataRoot(pattern);
  platform::DeviceProfile::current();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (after) after();
  benchmark::Shutdown();
  std::filesystem::remove_all(pattern);
  return 0;
}

}  // namespace bench_data_root
