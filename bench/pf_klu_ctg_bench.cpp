// N-1 of every branch outage that leaves the network whole, on the synthetic
// meshed grid at 2,000 buses (every tenth such outage at 10,000 buses), and
// every tenth on a real case read from a file: the public synthetic
// 10,000-bus grid ACTIVSg10k, found through KELVORA_CTG_CASE (a file) or in
// the shared data folder beside the source tree, its controls off (taps,
// shifters, shunts and reactive limits, as the reference has none) in the
// contingency option set too; registered only when the file is there. The
// program's contingency run
// against a Newton-per-outage loop on KLU, in the same run. Each reference
// solve takes the base case's admittance matrix less the outaged branch,
// starts from the base solution and solves the base case's injections (the
// grid's loads are constant power) to the same tolerance; it analyses its
// Jacobian once per outage and refactorises it in later iterations. The
// reference for an outage runs right after the program's solution of it,
// outside the program's timed part, and the two solutions are compared.
//
// Counters: contingencies per second of both (by the clock) and their
// ratio, the program's share outside its Newton solutions and its processor
// time per contingency, the outages solved, the mean iterations of both,
// and the largest difference of complex voltage (magnitude and angle)
// between the two solutions of an outage. Both solve to the tolerance in
// force (tolerance_pu); the largest mismatch either left at a solution it
// called converged is measured (ours_worst_mismatch_pu from the program's
// own last evaluation, klu_worst_mismatch_pu from the injections at the
// reference's solution, outside its timed part), so that a run shows both
// stopped within it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/klu_newton.h"
#include "bench/solution_digest.h"
#include "bench/pf_case_file.h"
#include "bench/perf_control.h"
#include "bench/pfctg_case.h"
#include "core/messages.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "steady/pfctg_solve.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"

namespace {

using namespace kelvora;
using namespace kelvora::bench;

// Branches whose outage splits the network (bridges of the graph of closed
// branches), by an iterative depth-first search; parallel branches are no
// bridges.
std::vector<char> bridges(int n) {
  std::vector<std::vector<std::pair<int, int>>> adj(static_cast<std::size_t>(n) + 1);  // (bus, branch)
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    if (!IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT) || r.FROMIDX < 1 || r.TOIDX < 1) continue;
    adj[static_cast<std::size_t>(r.FROMIDX)].push_back({r.TOIDX, e});
    adj[static_cast<std::size_t>(r.TOIDX)].push_back({r.FROMIDX, e});
  }
  std::vector<char> bridge(static_cast<std::size_t>(BRANCH_COUNT) + 1, 0);
  std::vector<int> order(static_cast<std::size_t>(n) + 1, 0), low(order.size(), 0);
  int time = 0;
  struct Frame {
    int bus, via, next;
  };
  for (int root = 1; root <= n; ++root) {
    if (order[static_cast<std::size_t>(root)] != 0) continue;
    std::vector<Frame> stack{{root, 0, 0}};
    order[static_cast<std::size_t>(root)] = low[static_cast<std::size_t>(root)] = ++time;
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto& list = adj[static_cast<std::size_t>(f.bus)];
      if (f.next < static_cast<int>(list.size())) {
        const auto [w, e] = list[static_cast<std::size_t>(f.next++)];
        if (e == f.via) continue;
        if (order[static_cast<std::size_t>(w)] == 0) {
          order[static_cast<std::size_t>(w)] = low[static_cast<std::size_t>(w)] = ++time;
          stack.push_back({w, e, 0});
        } else {
          low[static_cast<std::size_t>(f.bus)] = std::min(low[static_cast<std::size_t>(f.bus)], order[static_cast<std::size_t>(w)]);
        }
        continue;
      }
      const Frame done = f;
      stack.pop_back();
      if (stack.empty()) break;
      const int parent = stack.back().bus;
      low[static_cast<std::size_t>(parent)] = std::min(low[static_cast<std::size_t>(parent)], low[static_cast<std::size_t>(done.bus)]);
      if (low[static_cast<std::size_t>(done.bus)] > order[static_cast<std::size_t>(parent)]) bridge[static_cast<std::size_t>(done.via)] = 1;
    }
  }
  return bridge;
}

// The reference of the run: the base case's matrix, schedule and solution.
struct Reference {
  Ybus base;
  std::vector<int> type;
  std::vector<double> v0, a0, ps, qs;
  std::vector<int> outage;  // branch of each contingency
  double seconds = 0.0, vdiff = 0.0;
  long over_tolerance = 0;  // outages whose voltages differ by more than 1e-8 pu
  long iterations = 0, solved = 0, program_iterations = 0, program_solved = 0;
  double tolerance = 0.0;  // the mismatch tolerance both solved to, pu
  double program_worst = 0.0, reference_worst = 0.0;  // largest mismatch at a converged solution, pu
  bool tolerance_changed = false;  // the tolerance in force moved within the run
};
Reference* g_ref = nullptr;

// Position of (row i, column k) in the matrix, -1 when absent (buses from 1).
int entry(const Ybus& Y, int i, int k) {
  for (int e = Y.ptr[static_cast<std::size_t>(i - 1)]; e < Y.ptr[static_cast<std::size_t>(i)]; ++e) {
    if (Y.col[static_cast<std::size_t>(e)] == k) return e;
  }
  return -1;
}

// The reference's solution of contingency k, compared with the program's.
void check_outage(int k, int status) {
  perf_control("disable\n");
  bench::digest_contingency(k, status);
  Reference& r = *g_ref;
  if (status == 0) {
    ++r.program_solved;
    r.program_iterations += PF_RESULT_ITERATIONS;
    r.program_worst = std::max(r.program_worst, PF_RESULT_MISMATCH);
  }
  if (PRM_MISMATCH_TOL != r.tolerance) r.tolerance_changed = true;
  const auto t0 = Clock::now();
  Ybus Y = r.base;
  const BRANCH_REC& br = BRANCH[r.outage[static_cast<std::size_t>(k - 1)]];
  const int f = br.FROMIDX, t = br.TOIDX;
  const std::complex<double> y(br.G, br.B), shift = std::polar(1.0, br.DEF);
  const auto take = [&Y](int e, std::complex<double> z) {
    Y.g[static_cast<std::size_t>(e)] -= z.real();
    Y.b[static_cast<std::size_t>(e)] -= z.imag();
  };
  take(entry(Y, f, f), y * (br.TAP * br.TAP) + std::complex<double>(br.GFROM, br.BFROM));
  take(entry(Y, t, t), y + std::complex<double>(br.GTO, br.BTO));
  take(entry(Y, f, t), -br.TAP * y * std::conj(shift));
  take(entry(Y, t, f), -br.TAP * y * shift);
  const ReferenceResult res = reference_newton(Y, r.type, r.v0, r.a0, r.ps, r.qs, PRM_MISMATCH_TOL, 30, false);
  r.seconds += seconds_since(t0);
  if (res.converged) {
    // The largest mismatch at the reference's solution, as its loop measures it.
    std::vector<double> p(static_cast<std::size_t>(Y.n)), q(static_cast<std::size_t>(Y.n));
    injections(Y, res.v, res.a, p, q);
    for (int i = 0; i < Y.n; ++i) {
      const auto u = static_cast<std::size_t>(i);
      if (r.type[u] != 3 && r.type[u] >= 0) r.reference_worst = std::max(r.reference_worst, std::fabs(r.ps[u] - p[u]));
      if (r.type[u] != 2 && r.type[u] != 3 && r.type[u] >= 0) {
        r.reference_worst = std::max(r.reference_worst, std::fabs(r.qs[u] - q[u]));
      }
    }
  }
  if (res.converged && status == 0) {
    ++r.solved;
    r.iterations += res.iterations;
    // Complex voltages: magnitude and angle both count.
    double dv = 0.0;
    for (int i = 1; i <= Y.n; ++i) {
      const auto u = static_cast<std::size_t>(i - 1);
      dv = std::max(dv, std::abs(std::polar(res.v[u], res.a[u]) - std::polar(BUS[i].UM, BUS[i].UA)));
    }
    r.vdiff = std::max(r.vdiff, dv);
    if (dv > 1e-8) ++r.over_tolerance;
  }
  perf_control("enable\n");
}

// The real case read, its base case solved with the controls off in both
// option sets; false when that failed.
bool contingency_case(const std::string& file) {
  if (!read_shared_case(file)) return false;
  PF_SETTINGS[PF_SET_CONTINGENCY] = PF_SETTINGS[PF_SET_NORMAL];
  int status = 0;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, L_TRUE);
  if (status == 0) PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  return status == 0 && PF_RESULT_CODE == 0;
}

// file: the real case, or empty for the synthetic grid of n buses.
void contingencies_against_klu(benchmark::State& state, const std::string& file, int n, int stride) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  if (file.empty() ? !contingency_grid(n) : !contingency_case(file)) {
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    state.SkipWithError("the case could not be set up");
    return;
  }
  n = BUS_COUNT();
  // Both solve to 1e-8 pu.
  PRM_MISMATCH_TOL = 1e-8;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  Reference ref;
  ref.tolerance = PRM_MISMATCH_TOL;
  ref.base = build_ybus();
  const auto nb = static_cast<std::size_t>(n);
  ref.type.resize(nb);
  ref.v0.resize(nb);
  ref.a0.resize(nb);
  ref.ps.resize(nb);
  ref.qs.resize(nb);
  for (int i = 1; i <= n; ++i) {
    // The bus type of a real case (its equation codes with the controls off
    // say the same); the grid's codes are its types.
    const int c = file.empty() ? BUS[i].TIPO : BUS[i].TB;
    ref.type[static_cast<std::size_t>(i - 1)] = c == 2 || c == 3 ? c : 0;
    ref.v0[static_cast<std::size_t>(i - 1)] = BUS[i].UM;
    ref.a0[static_cast<std::size_t>(i - 1)] = BUS[i].UA;
  }
  injections(ref.base, ref.v0, ref.a0, ref.ps, ref.qs);
  const std::vector<char> bridge = bridges(n);
  PFCTG_RESET_COUNT();
  int whole = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& r = BRANCH[b];
    if (bridge[static_cast<std::size_t>(b)] || !IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT)) continue;
    if (whole++ % stride != 0) continue;
    const int k = PFCTG_APPEND("OUT" + std::to_string(b), status);
    PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, r.FROMBUS, r.TOBUS, r.CKT, 0.0, 0.0, status);
    ref.outage.push_back(b);
  }
  PFCTG_RESTORE_FLAG = L_TRUE;
  g_ref = &ref;
  PFCTG_CASE_HOOK = check_outage;
  PFCTG_TIMES = PfctgTimes{};
  PFCTG_TIMING = true;
  // The Newton phases of the run and what its solutions built afresh.
  PF_PHASE_TIMES = PfPhaseTimes{};
  PF_PHASE_TIMING = true;
  const std::int64_t orderings0 = PFJ_ORDERINGS_COMPUTED, analyses0 = PFJ_ANALYSES, in_place0 = PFJ_IN_PLACE_BUILDS,
                     kept0 = PFJ_KEPT_ENDS_BUILDS, first0 = PF_FIRST_STEPS_KEPT_FACTOR;
  // Under KELVORA_PERF_CTL only the program's part of the run is recorded.
  perf_control("enable\n");
  for (auto _ : state) PFCTG_RUN_SELECTED(false, 2, status);
  perf_control("disable\n");
  PF_PHASE_TIMING = false;
  const PfPhaseTimes phases = PF_PHASE_TIMES;
  PFCTG_TIMING = false;
  PFCTG_CASE_HOOK = nullptr;
  g_ref = nullptr;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  const PfctgTimes& t = PFCTG_TIMES;
  const double ours_rate = t.wall > 0.0 ? static_cast<double>(t.contingencies) / t.wall : 0.0;
  const double klu_rate = ref.seconds > 0.0 ? static_cast<double>(t.contingencies) / ref.seconds : 0.0;
  state.counters["buses"] = n;
  state.counters["outages"] = static_cast<double>(ref.outage.size());
  state.counters["ours_ctg_per_s"] = ours_rate;
  state.counters["klu_ctg_per_s"] = klu_rate;
  state.counters["ours_over_klu_rate"] = klu_rate > 0.0 ? ours_rate / klu_rate : 0.0;
  state.counters["outside_newton_share"] = t.total > 0.0 ? (t.total - t.newton) / t.total : 0.0;
  // Processor time of the run thread per contingency: what a loaded machine
  // moves least.
  state.counters["ours_cpu_ms_per_ctg"] = t.contingencies > 0 ? 1e3 * t.total / static_cast<double>(t.contingencies) : 0.0;
  // Of that, outside the Newton solutions: the restore of the base case, the
  // network rebuild and the ranking.
  const double ms_per_ctg = t.contingencies > 0 ? 1e3 / static_cast<double>(t.contingencies) : 0.0;
  state.counters["ours_restore_ms"] = t.restore * ms_per_ctg;
  state.counters["ours_rebuild_ms"] = t.rebuild * ms_per_ctg;
  state.counters["ours_rank_ms"] = t.rank * ms_per_ctg;
  state.counters["ours_solved"] = static_cast<double>(ref.program_solved);
  state.counters["klu_solved"] = static_cast<double>(ref.solved);
  state.counters["ours_iters"] =
      ref.program_solved > 0 ? static_cast<double>(ref.program_iterations) / static_cast<double>(ref.program_solved) : 0.0;
  state.counters["klu_iters"] = ref.solved > 0 ? static_cast<double>(ref.iterations) / static_cast<double>(ref.solved) : 0.0;
  state.counters["max_dv_pu"] = ref.vdiff;
  // The tolerance both solved to (0 when it moved within the run: the figures then compare nothing).
  state.counters["tolerance_pu"] = ref.tolerance_changed ? 0.0 : ref.tolerance;
  state.counters["ours_worst_mismatch_pu"] = ref.program_worst;
  state.counters["klu_worst_mismatch_pu"] = ref.reference_worst;
  state.counters["outages_over_1e-8_pu"] = static_cast<double>(ref.over_tolerance);
  const double per_ctg = t.contingencies > 0 ? 1.0 / static_cast<double>(t.contingencies) : 0.0;
  state.counters["orderings_per_ctg"] = static_cast<double>(PFJ_ORDERINGS_COMPUTED - orderings0) * per_ctg;
  state.counters["analyses_per_ctg"] = static_cast<double>(PFJ_ANALYSES - analyses0) * per_ctg;
  state.counters["in_place_builds_per_ctg"] = static_cast<double>(PFJ_IN_PLACE_BUILDS - in_place0) * per_ctg;
  // Builds that read the kept list of branch ends rather than the branch records.
  state.counters["kept_ends_builds_per_ctg"] = static_cast<double>(PFJ_KEPT_ENDS_BUILDS - kept0) * per_ctg;
  // First steps taken from the base case's factor with a correction of the
  // outaged branch's blocks, instead of an assembly and a factorisation.
  state.counters["kept_factor_first_steps_per_ctg"] = static_cast<double>(PF_FIRST_STEPS_KEPT_FACTOR - first0) * per_ctg;
  // The Newton solutions' phases per contingency (the reference's solutions
  // run outside them).
  phase_counters(state.counters, "newton_", phases, 1000.0 * per_ctg);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}
void BM_ContingencyAgainstKlu(benchmark::State& state) {
  contingencies_against_klu(state, {}, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
// Second argument: every outage (1), or every tenth (10) on the larger grid.
BENCHMARK(BM_ContingencyAgainstKlu)->Args({2000, 1})->Args({10000, 10})->ArgNames({"buses", "stride"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The real case, every tenth outage; registered only when the file is there.
const bool case_registered = [] {
  const std::string file = CASE_BENCH_FILE("KELVORA_CTG_CASE", "ACTIVSg10k.r30");
  if (file.empty()) return false;
  const std::string name = std::filesystem::path(file).stem().string();
  benchmark::RegisterBenchmark(("BM_ContingencyAgainstKlu/case:" + name + "/stride:10").c_str(),
                               [file](benchmark::State& state) {
                                 // KELVORA_CTG_STRIDE: fewer outages, for a profile under a simulator.
                                 const char* s = std::getenv("KELVORA_CTG_STRIDE");
                                 const int stride = s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : 10;
                                 contingencies_against_klu(state, file, 0, stride);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return true;
}();

}  // namespace
