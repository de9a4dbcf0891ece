// Reading a 50,000-bus case from the binary case file against reading the
// same case from the ASCII network file: the read alone (tables filled and
// re-derived, no network build) and the whole opener (read and build). The
// binary read should be at least ten times faster than the text read; the
// "x_ntw" counter gives the ratio measured on this machine. Both reads pay
// the allocation of the network tables (about 55 ms of fresh memory at
// 50,000 buses and 100,000 branches), which is most of the binary read.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/params.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/ntw/ntw.h"
#include "files/sav.h"
#include "platform/rt/rt.h"

namespace {

constexpr int kUnit = 41;

// A meshed grid of buses, a load on every bus, a generator on every tenth
// bus, lines between grid neighbours.
std::filesystem::path grid_ntw(int n) {
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_savbench_" + std::to_string(n) + ".ntw");
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path);
  const int side = 250;
  char line[256];
  out << " 1\n 00/00/00        100.0\nSynthetic grid\n";
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line,
                  "%6d   ,'BUS%-9d', 230.0000, %2d, 1,     0.000,     0.000,  1,   1,   1.00000,     0.0000,   "
                  "1.10000,   0.90000,  1,     0\n",
                  i, i, i == 1 ? 3 : (i % 10 == 0 ? 2 : 0));
    out << line;
  }
  out << " 0  / END OF BUS DATA, BEGIN LOAD DATA\n";
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line,
                  "%6d   ,'1 ', 1,  1,   1,     10.000,      3.000,     0.000,       0.000,       0.000,     0.000,  1\n",
                  i);
    out << line;
  }
  out << " 0  / END OF LOAD DATA, BEGIN GENERATOR DATA\n";
  for (int i = 1; i <= n; ++i) {
    if (i != 1 && i % 10 != 0) continue;
    std::snprintf(line, sizeof line,
                  "%6d   ,'1 ',   100.000,      0.000,    500.000,   -500.000,  1.00000, %6d   ,    100.000,  "
                  "0.00000,  0.00000,  1.00000,  1, 100.0,     900.000,       0.000,   10\n",
                  i, i);
    out << line;
  }
  out << " 0  / END OF GENERATOR DATA, BEGIN SHUNT DATA\n 0 / END OF SWITCHED SHUNT DATA, BEGIN TRANSMISSION LINE DATA\n";
  for (int i = 1; i <= n; ++i) {
    const int right = i % side != 0 ? i + 1 : 0;
    const int down = i + side <= n ? i + side : 0;
    for (int j : {right, down}) {
      if (j == 0) continue;
      std::snprintf(line, sizeof line,
                    "%6d   ,%6d   ,'1 ',  0.00100,  0.01000,     2.000,   100.0,   100.0,   100.0, 0,  0.00000,  "
                    "0.00000, 0,  0.00000,  0.00000, 1, 1,     0.00,  1,  1,   1,0\n",
                    i, j);
      out << line;
    }
  }
  out << " 0  / END OF TRANSMISSION LINE DATA, BEGIN TRANSFORMER DATA\n";
  out << " 0  / END OF TRANSFORMER DATA, BEGIN SERIES CAPACITOR DATA\n 0  / END OF SERIES CAPACITOR DATA, BEGIN "
         "DCLINK DATA\n";
  out << " 0  / END OF DCLINK DATA, BEGIN AREA DATA\n 0  / END OF AREA DATA, BEGIN AREA INTERCHANGE DATA\n";
  out << "    1,'No Name '\n 0 / END OF ZONE DATA, BEGIN OWNER DATA\n 0 / END OF OWNER DATA, BEGIN OF SUBSTATION "
         "DATA\n  0  / END OF SUBSTATION DATA\n";
  return path;
}

// The same case as a binary case file, written from the case the text file
// gives.
std::filesystem::path grid_sav(int n, const std::filesystem::path& ntw) {
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_savbench_" + std::to_string(n) + ".sav");
  kelvora::INPUT_FILE_SET(ntw.string());
  int status = 0;
  kelvora::FILE_OPEN_NTW(status);
  if (status == 0) kelvora::SAV_WRITE_FILE(path, status);
  return status == 0 ? path : std::filesystem::path();
}

// The text read alone: the reader fills the tables, nothing is built.
bool ntw_read(const std::filesystem::path& ntw) {
  if (kelvora::rt::UNIT_OPEN(kUnit, ntw, kelvora::rt::OpenMode::READ) != kelvora::rt::IOSTAT_OK) return false;
  int status = 0;
  kelvora::NTW_READ(kUnit, status);
  kelvora::rt::UNIT_CLOSE(kUnit);
  return status == 0;
}

double seconds_of(bool (*read)(const std::filesystem::path&), const std::filesystem::path& p) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!read(p)) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool sav_read(const std::filesystem::path& sav) {
  int status = 0;
  kelvora::SAV_READ_FILE(sav, status);
  if (status == 0) kelvora::CASE_AFTER_BINARY_LOAD();
  return status == 0;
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
  const double text_seconds = seconds_of(ntw_read, ntw);
  double total = 0.0;
  for (auto _ : state) {
    const double t = seconds_of(sav_read, sav);
    if (t < 0.0) state.SkipWithError("binary case file read failed");
    total += t;
  }
  state.counters["buses"] = n;
  if (total > 0.0 && text_seconds > 0.0) {
    state.counters["x_ntw"] = text_seconds / (total / static_cast<double>(state.iterations()));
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
BENCHMARK(BM_SavOpen)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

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
