// Reading a 9,999-bus Anarede deck (the most plain bus numbers its four
// columns hold) against the PSS/E raw reader on the same case: the synthetic
// meshed grid, written once in both formats by the program's own writers.
// Each read fills the tables; nothing is built.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/grid_case.h"
#include "files/anarede/anarede.h"
#include "files/psse/psse_raw.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBuses = 9999;

struct Decks {
  fs::path pwf, raw;
};

// Both files of the grid, written once per process.
const Decks& decks() {
  static const Decks d = [] {
    Decks out;
    kelvora::PRM_SET_DEFAULTS();
    kelvora::INPUT_FILE_SET(kelvora::bench::grid_ntw(kBuses).string());
    int status = 0;
    kelvora::FILE_OPEN_NTW(status);
    if (status != 0) return out;
    const fs::path dir = fs::temp_directory_path();
    const fs::path pwf = dir / "kelvora_anabench.pwf";
    const fs::path raw = dir / "kelvora_anabench.r30";
    kelvora::CASE_FILE_SAVE(status, pwf.string());
    if (status == 0) out.pwf = pwf;
    kelvora::CASE_FILE_SAVE(status, raw.string());
    if (status == 0) out.raw = raw;
    return out;
  }();
  return d;
}

template <class Read>
void read_loop(benchmark::State& state, const fs::path& file, Read&& read) {
  if (file.empty()) {
    state.SkipWithError("the deck could not be written");
    return;
  }
  for (auto _ : state) {
    if (kelvora::rt::UNIT_OPEN(kelvora::bench::kGridUnit, file, kelvora::rt::OpenMode::READ) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    int status = 0;
    read(kelvora::bench::kGridUnit, status);
    kelvora::rt::UNIT_CLOSE(kelvora::bench::kGridUnit);
    if (status != 0) state.SkipWithError("read failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(fs::file_size(file)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["buses"] = kBuses;
}

void BM_AnaredeRead(benchmark::State& state) {
  const fs::path f = decks().pwf;
  read_loop(state, f, [&](int unit, int& status) { kelvora::ANA_PWF_READ(unit, f, status); });
}
BENCHMARK(BM_AnaredeRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawReadSameCase(benchmark::State& state) {
  read_loop(state, decks().raw, [](int unit, int& status) { kelvora::RAW_READ_CASE(unit, 30, status); });
}
BENCHMARK(BM_RawReadSameCase)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
