// The loss minimum of a real case at three power-balance tolerances: the
// public synthetic 10,000-bus grid with its published reactive and active
// ranges (ACTIVSg10k_qlim, PSS/E revision 30; many units of a reactive range
// of 0.02 pu or less, which the optimum holds), found through
// KELVORA_OPF_CASE (a file) or in the shared data folder beside the source
// tree. The benchmark is registered only when the file is there.
//
// From the file's operating point (the published solution, units at their
// reactive limits), the swing's generation is minimised (the losses) with
// the tap changers held, at 1e-6, 1e-7 and 1e-8 pu; the run starts centred
// as by default and, where that start fails on this grid, goes on from the
// operating point.
// Counters: status (0 converged), iterations, seconds of the run, the swing
// generation at the optimum in MW, the largest balance residual left and the
// complementarity left, the steps solved again with pivoting; `iterations` and `seconds` are those of the start
// that converged, the benchmark time that of the whole run.
// KELVORA_OPF_TRACE=1 writes the iteration report, KELVORA_OPF_CENTER=0
// starts from the operating point at once.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/case_file.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/op_copy.h"
#include "steady/opf.h"
#include "steady/pf_newton.h"
#include "steady/pfest.h"

namespace {

using namespace kelvora;

std::string case_file() { return bench::CASE_BENCH_FILE("KELVORA_OPF_CASE", "ACTIVSg10k_qlim.r30"); }

bool trace() {
  const char* t = std::getenv("KELVORA_OPF_TRACE");
  return t != nullptr && *t == '1';
}

// The case read, solved with reactive limits and its objective set: the
// swing index, 0 when any of it failed.
int prepare(const std::string& file) {
  if (!bench::CASE_BENCH_OPEN(file)) return 0;
  // The file's own operating point is the published solution with the
  // reactive limits held: the flows and outputs are taken from it.
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  int sw = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB == 3 && NET_BUS_JOINED_IN_SERVICE(i)) sw = i;
  }
  if (sw == 0) return 0;
  OPF_DATA_RESET();
  OPF_OBJECTIVE_TYPE = OPF_TYPE_SWINGDISP;
  OBFNC.allocate(1);
  OBFNC[1] = OBFNC_REC{BUS[sw].NUM, 1.0};
  OPF_OBJECTIVE_COUNT = 1;
  OPF_BLOCK_TAPS = L_TRUE;
  if (const char* c = std::getenv("KELVORA_OPF_CENTER")) OPF_CENTER_VARIABLES = *c == '0' ? L_FALSE : L_TRUE;
  return sw;
}

void BM_OpfLossMinimumAtTolerance(benchmark::State& state, std::string file) {
  const double tol = std::pow(10.0, -static_cast<double>(state.range(0)));
  const int sw = prepare(file);
  if (sw == 0) {
    state.SkipWithError("case not read or base power flow not solved");
    return;
  }
  OperatingPointCopy start;
  start.take();
  int status = 0, iterations = 0, runs = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    start.give_back();
    PRM_MISMATCH_TOL = tol;
    const bool t = trace();
    if (t) {
      MSG_SET_PROCESS_MASTER(false);
      MSG_SUPPRESS_FLAG.store(L_FALSE);
    }
    state.ResumeTiming();
    OPF_RUN(status);
    state.PauseTiming();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    seconds += OPF_RUN_TIMES.total;
    iterations += OPF_RUN_TIMES.iterations;
    ++runs;
    state.ResumeTiming();
  }
  state.counters["tolerance"] = tol;
  state.counters["status"] = status;
  state.counters["iterations"] = static_cast<double>(iterations) / runs;
  state.counters["seconds"] = seconds / runs;
  state.counters["swing_mw"] = GEN[sw].PG * SYSTEM_MVA_BASE;
  state.counters["pf_mismatch"] = OPF_PF_MISMATCH;
  state.counters["complementarity"] = OPF_COMPLEMENTARITY;
  state.counters["pivoted_solves"] = OPF_RUN_TIMES.pivoted;
  state.counters["buses"] = BUS_COUNT();
  state.counters["controls"] = OPF_CONTROL_COUNT;
}

const bool registered = [] {
  const std::string file = case_file();
  if (file.empty()) return false;
  benchmark::RegisterBenchmark("BM_OpfLossMinimumAtTolerance", BM_OpfLossMinimumAtTolerance, file)
      ->DenseRange(6, 8)
      ->ArgName("tol_exp")
      ->Unit(benchmark::kSecond)
      ->Iterations(1);
  return true;
}();

}  // namespace
