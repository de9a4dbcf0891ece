// Read and build, and write, of a synthetic 50,000-bus network file: a
// meshed grid of buses with a load on every bus, a generator on every tenth
// and lines between grid neighbours.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/params.h"
#include "files/case_network.h"
#include "files/dispatch/case_files.h"
#include "files/file_kinds.h"

namespace {

std::filesystem::path make_grid_file(int n) {
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_grid_" + std::to_string(n) + ".ntw");
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path);
  const int side = 250;
  char line[256];
  out << " 1\n 00/00/00        100.0\nSynthetic grid\n";
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%6d   ,'BUS%-9d', 230.0000, %2d, 1,     0.000,     0.000,  1,   1,   1.00000,     0.0000,   1.10000,   0.90000,  1,     0\n",
                  i, i, i == 1 ? 3 : (i % 10 == 0 ? 2 : 0));
    out << line;
  }
  out << " 0  / END OF BUS DATA, BEGIN LOAD DATA\n";
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%6d   ,'1 ', 1,  1,   1,     10.000,      3.000,     0.000,       0.000,       0.000,     0.000,  1\n", i);
    out << line;
  }
  out << " 0  / END OF LOAD DATA, BEGIN GENERATOR DATA\n";
  for (int i = 1; i <= n; ++i) {
    if (i != 1 && i % 10 != 0) continue;
    std::snprintf(line, sizeof line, "%6d   ,'1 ',   100.000,      0.000,    500.000,   -500.000,  1.00000, %6d   ,    100.000,  0.00000,  0.00000,  1.00000,  1, 100.0,     900.000,       0.000,   10\n", i, i);
    out << line;
  }
  out << " 0  / END OF GENERATOR DATA, BEGIN SHUNT DATA\n 0 / END OF SWITCHED SHUNT DATA, BEGIN TRANSMISSION LINE DATA\n";
  for (int i = 1; i <= n; ++i) {
    const int right = i % side != 0 ? i + 1 : 0;
    const int down = i + side <= n ? i + side : 0;
    for (int j : {right, down}) {
      if (j == 0) continue;
      std::snprintf(line, sizeof line, "%6d   ,%6d   ,'1 ',  0.00100,  0.01000,     2.000,   100.0,   100.0,   100.0, 0,  0.00000,  0.00000, 0,  0.00000,  0.00000, 1, 1,     0.00,  1,  1,   1,0\n", i, j);
      out << line;
    }
  }
  out << " 0  / END OF TRANSMISSION LINE DATA, BEGIN TRANSFORMER DATA\n";
  out << " 0  / END OF TRANSFORMER DATA, BEGIN SERIES CAPACITOR DATA\n 0  / END OF SERIES CAPACITOR DATA, BEGIN DCLINK DATA\n";
  out << " 0  / END OF DCLINK DATA, BEGIN AREA DATA\n 0  / END OF AREA DATA, BEGIN AREA INTERCHANGE DATA\n";
  out << "    1,'No Name '\n 0 / END OF ZONE DATA, BEGIN OWNER DATA\n 0 / END OF OWNER DATA, BEGIN OF SUBSTATION DATA\n  0  / END OF SUBSTATION DATA\n";
  return path;
}

void BM_NtwReadAndBuild(benchmark::State& state) {
  kelvora::PRM_SET_DEFAULTS();
  const int n = static_cast<int>(state.range(0));
  const auto path = make_grid_file(n);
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
  const auto path = make_grid_file(n);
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
