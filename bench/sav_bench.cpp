// Reading a 50,000-bus case from the binary case file against reading the
// same case from the ASCII network file: the read alone (tables filled and
// re-derived, no network build) and the whole opener (read and build).
//
// The binary read should be at least ten times faster than the text read.
// BM_SavRead compares the two in a running program (the tables of the last
// case are there to be reused, as when a user opens one case after another):
// "x_ntw" is the median text read over the median binary read, both measured
// in the same run. kelvora_read_cold (bench/read_cold.cpp) compares the first
// read of a freshly started process, where both pay for fresh memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "bench/grid_case.h"
#include "core/params.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "steady/pf_newton.h"
#include "services/prm_file.h"

namespace {

using kelvora::bench::grid_ntw;
using kelvora::bench::grid_sav;
using kelvora::bench::ntw_read;
using kelvora::bench::sav_read;
using kelvora::bench::seconds_of;

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

void BM_NtwRead(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const auto ntw = grid_ntw(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!ntw_read(ntw)) state.SkipWithError("network file read failed");
  }
  state.counters["buses"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_NtwRead)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SavRead(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const int n = static_cast<int>(state.range(0));
  const auto ntw = grid_ntw(n);
  const auto sav = grid_sav(n, ntw);
  if (sav.empty()) {
    state.SkipWithError("binary case file not written");
    return;
  }
  std::vector<double> text;
  for (int k = 0; k < 3; ++k) text.push_back(seconds_of(ntw_read, ntw));
  std::vector<double> binary;
  for (auto _ : state) {
    const double t = seconds_of(sav_read, sav);
    if (t < 0.0) state.SkipWithError("binary case file read failed");
    binary.push_back(t);
  }
  state.counters["buses"] = n;
  const double t_text = median(text);
  const double t_binary = median(binary);
  if (t_text > 0.0 && t_binary > 0.0) {
    state.counters["ntw_ms"] = 1e3 * t_text;
    state.counters["sav_ms"] = 1e3 * t_binary;
    state.counters["x_ntw"] = t_text / t_binary;
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(std::filesystem::file_size(sav)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SavRead)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The whole opener, read and network build, for both forms.
void BM_SavOpen(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const int n = static_cast<int>(state.range(0));
  const auto sav = grid_sav(n, grid_ntw(n));
  kelvora::INPUT_FILE_SET(sav.string());
  int status = 0;
  for (auto _ : state) {
    kelvora::SAV_OPEN_CASE(status);
    if (status != 0) state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_SavOpen)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The opener's two phases timed apart over a size series: the read (tables
// filled and re-derived) and the network build that follows it (the same
// steps as the opener after its read). Per-bus figures show whether each
// phase grows linearly with the case.
void BM_SavReadThenBuild(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const int n = static_cast<int>(state.range(0));
  const auto sav = grid_sav(n, grid_ntw(n));
  kelvora::INPUT_FILE_SET(sav.string());
  std::vector<double> read, build;
  for (auto _ : state) {
    const double t_read = seconds_of(sav_read, sav);
    if (t_read < 0.0) {
      state.SkipWithError("binary case file read failed");
      break;
    }
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    kelvora::NETWORK_DYN_DATA_FREE(status);
    status = 0;
    kelvora::NETWORK_BUILD_AFTER_READ(status);
    if (status != 0) {
      state.SkipWithError("network build failed");
      break;
    }
    kelvora::BRANCH_FLOWS_COMPUTE(kelvora::L_FALSE);
    kelvora::CASE_STATE_SAVE(1);
    build.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    read.push_back(t_read);
  }
  state.counters["buses"] = n;
  state.counters["read_ms"] = 1e3 * median(read);
  state.counters["build_ms"] = 1e3 * median(build);
  state.counters["read_us_per_bus"] = 1e6 * median(read) / n;
  state.counters["build_us_per_bus"] = 1e6 * median(build) / n;
}
BENCHMARK(BM_SavReadThenBuild)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_SavWrite(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const int n = static_cast<int>(state.range(0));
  const auto sav = grid_sav(n, grid_ntw(n));
  int status = 0;
  for (auto _ : state) {
    kelvora::SAV_WRITE_FILE(sav, status);
    if (status != 0) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_SavWrite)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
