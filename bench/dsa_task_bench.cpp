// A slave's static tasks against the local contingency run, in one process:
// the same single-branch outages of the 10,000-bus case (data/ACTIVSg10k.r30)
// solved by the local run (one run over the list, as PFCTG does) and as a
// slave solves them, one task at a time from the binary case file the master
// staged (the case read by a first task outside the timing). The counter
// cpu_ms_per_ctg is processor time per contingency: a slave's task should
// cost what a contingency of the local run costs (ratio 1), whatever the
// size of the case, for the processes of a distributed run to pay.
//
//   kelvora_bench --benchmark_filter=SlaveTask

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "assessment/dsa_tasks.h"
#include "bench/solution_digest.h"
#include "core/messages.h"
#include "core/params.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/dsa_hooks.h"
#include "services/dispatch/pfctg_run.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"
#include "steady/pfest.h"

namespace {

using namespace kelvora;
namespace fs = std::filesystem;

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The case solved and its outages listed; false when it could not be.
bool set_up(int outages) {
  PRM_SET_DEFAULTS();
  PF_STEADY_SERVICES_INSTALL();
  const fs::path file = fs::path(KELVORA_SOURCE_DIR) / "data" / "ACTIVSg10k.r30";
  bool network = false;
  if (CASE_FILE_OPEN_NAMED(file.string(), network, true) != 0 || !network) return false;
  int status = 0;
  PF_RUN_QUIET(status);
  if (status != 0) return false;
  PFCTG_RESET_COUNT();
  const int step = std::max(1, BRANCH_COUNT / outages);
  for (int b = 1; b <= BRANCH_COUNT && PFCTG_COUNT() < outages; b += step) {
    const int k = PFCTG_APPEND("OUT" + std::to_string(b), status);
    PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, status);
  }
  return PFCTG_COUNT() == outages;
}

// With KELVORA_CTG_DIGEST set, each contingency's solution, its island
// codes and its ranked rows, to compare two builds (first round only).
bool g_digest_round = false;
void digest(int k, int status) {
  if (!g_digest_round) return;
  bench::digest_contingency(k, status, [k](auto&& add) {
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      add(BUS[i].ISLAND);
      add(BUS[i].STATUS);
    }
    const PFCTG_REC& c = PFCTG[k];
    for (int n : {c.SOLSTATE, c.NVHIGH, c.NVLOW, c.NDV, c.NDQG, c.NLOADING}) add(n);
    for (const PFCTG_REP& r : c.REP) add(r.LOADING);
  });
}

// Arg 0: the local run; 1: the slave's tasks.
void BM_SlaveTaskAgainstLocalContingency(benchmark::State& state) {
  const bool slave = state.range(0) != 0;
  constexpr int kOutages = 200;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  if (!set_up(kOutages)) {
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    state.SkipWithError("data/ACTIVSg10k.r30 could not be read and solved");
    return;
  }
  const fs::path staged = fs::temp_directory_path() / ("kelvora_taskbench_" + std::to_string(::getpid()) + ".sav");
  const int method = DSA_METHOD_CODE.load();
  int status = 0;
  if (slave) {
    CASE_FILE_SAVE(status, staged.string());
    std::uint64_t stamp = 0;
    if (status != 0 || !SAV_FILE_STAMP(staged, stamp)) {
      MSG_SUPPRESS_FLAG.store(L_FALSE);
      state.SkipWithError("the case could not be staged");
      return;
    }
    FILE_KIND_REMEMBER("SAV", staged.string());
    DSA_METHOD_CODE = DSA_VSA0;
    DSA_CASE_NEW_RUN();
    DSA_CASE_STAGED(staged.string(), stamp);
    // The first task of a run reads the case: not what a task costs.
    PF_RUN_SAVED_CASE(kOutages, status);
  }
  double cpu = 0.0;
  long solved = 0;
  const std::int64_t first0 = PF_FIRST_STEPS_KEPT_FACTOR;
  const std::int64_t searches0 = PFCTG_ISLAND_SEARCHES;
  g_digest_round = std::getenv("KELVORA_CTG_DIGEST") != nullptr;
  if (!slave && g_digest_round) PFCTG_CASE_HOOK = digest;
  for (auto _ : state) {
    const double t0 = cpu_now();
    if (slave) {
      for (int k = 1; k <= kOutages; ++k) {
        PF_RUN_SAVED_CASE(k, status);
        digest(k, status);
      }
    } else {
      PFCTG_ANALYSIS_RUN(false, status);
    }
    cpu += cpu_now() - t0;
    solved += kOutages;
    g_digest_round = false;
  }
  PFCTG_CASE_HOOK = nullptr;
  int converged = 0;
  for (int k = 1; k <= kOutages; ++k) converged += PFCTG[k].SOLSTATE == PFCTG_CONVERGED ? 1 : 0;
  state.counters["buses"] = BUS_COUNT();
  state.counters["converged"] = converged;
  state.counters["cpu_ms_per_ctg"] = solved > 0 ? 1000.0 * cpu / static_cast<double>(solved) : 0.0;
  // First steps from the base case's factor, per contingency (the same in both).
  state.counters["kept_factor_first_steps_per_ctg"] =
      solved > 0 ? static_cast<double>(PF_FIRST_STEPS_KEPT_FACTOR - first0) / static_cast<double>(solved) : 0.0;
  // Island searches (a walk of the whole network each), per contingency.
  state.counters["island_searches_per_ctg"] =
      solved > 0 ? static_cast<double>(PFCTG_ISLAND_SEARCHES - searches0) / static_cast<double>(solved) : 0.0;
  if (slave) {
    DSA_CASE_NEW_RUN();
    DSA_CASE_FORGET();
    DSA_METHOD_CODE = method;
    std::error_code ec;
    fs::remove(staged, ec);
  }
  int freed = 0;
  PFJ_FREE(freed, L_TRUE);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
}
BENCHMARK(BM_SlaveTaskAgainstLocalContingency)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
