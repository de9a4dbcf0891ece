// Read and build, and write, of a synthetic 50,000-bus network file: a
// meshed grid of buses with a load on every bus, a generator on every tenth
// and lines between grid neighbours.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/grid_case.h"
#include "core/params.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "services/prm_file.h"

namespace {

using kelvora::bench::grid_ntw;

void BM_NtwReadAndBuild(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const int n = static_cast<int>(state.range(0));
  const auto path = grid_ntw(n);
  const double bytes = static_cast<double>(std::filesystem::file_size(path));
  kelvora::INPUT_FILE_SET(path.string());
  int status = 0;
  for (auto _ : state) {
    kelvora::FILE_OPEN_NTW(status);
    if (status != 0) state.SkipWithError("read or build failed");
  }
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["buses"] = n;
}
BENCHMARK(BM_NtwReadAndBuild)->Arg(50000)->Unit(benchmark::kSecond)->Iterations(2);

// Writing the same case back (the save dispatcher's path: a sibling file
// written whole, then put in place).
void BM_NtwWrite(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const int n = static_cast<int>(state.range(0));
  const auto path = grid_ntw(n);
  kelvora::INPUT_FILE_SET(path.string());
  int status = 0;
  kelvora::FILE_OPEN_NTW(status);
  if (status != 0) state.SkipWithError("read or build failed");
  const auto out = std::filesystem::temp_directory_path() / "kelvora_grid_written.ntw";
  for (auto _ : state) {
    kelvora::CASE_FILE_SAVE(status, out.string());
    if (status != 0) state.SkipWithError("write failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(std::filesystem::file_size(out)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NtwWrite)->Arg(50000)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
