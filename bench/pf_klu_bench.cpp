// The program's Newton power flow against a reference polar Newton loop on
// KLU (SuiteSparse), on the synthetic grids of 2,000, 10,000 and 50,000
// buses, in the same run. The reference analyses its Jacobian once and
// refactorises it in later iterations; it solves the same equations (the
// injections the program's solution balances) from the same flat start to
// the same tolerance. Counters: both times per solve and per iteration, the
// iteration counts, the program's phases per iteration (mismatch with the
// branch flows, assembly, symbolic, numeric factorisation, solve, controls),
// its allocations in the first iteration and in each later one, and the
// largest voltage difference between the two solutions.
//
// KLU is linked into this benchmark only, never into the program.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>


#include "bench/klu_newton.h"
#include "network/branch/branch_terms.h"
#include "network/generator/gen.h"
#include "pf_grid.h"

// Allocation counter of this benchmark program.
namespace {
std::atomic<long> g_allocations{0};
// Allocation count at the start of each Newton pass of the solve being measured.
long g_pass_allocs[64];
int g_passes = 0;
void count_pass(int) {
  if (g_passes < 64) g_pass_allocs[g_passes++] = g_allocations.load(std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
// The replaced deletes free what the replaced news took from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace kelvora;
using namespace kelvora::bench;

// The transmission-like network with its injections made consistent with a
// known operating point, so that a solution exists at every size (as built,
// the swing bus alone would carry the network's losses and the generation
// shortfall across tens of region ties, which has no solution beyond a few
// thousand buses). Generation is scaled to the load, DC angles are solved for
// that balance, and every load bus's load and every generator's output are
// set to what the AC flows at those angles, with every voltage at 1.02 pu,
// draw and supply. Returns that operating point (magnitudes, angles).
void consistent_transmission(int n, std::vector<double>& v_target, std::vector<double>& a_target) {
  bench::build_transmission(n);
  double load = 0.0, gen = 0.0;
  for (int i = 1; i <= n; ++i) {
    load += LOAD[i].PC;
    if (BUS[i].TB == 2) gen += GEN[i].PG;
  }
  const double scale = load / gen;
  // DC angles of the balanced schedule: B' a = P over the non-swing buses.
  const Ybus Y = build_ybus();
  std::vector<int> Ap(static_cast<std::size_t>(n), 0), Ai;
  std::vector<double> Ax, rhs(static_cast<std::size_t>(n - 1));
  for (int i = 2; i <= n; ++i) {
    const int r = i - 2;
    rhs[static_cast<std::size_t>(r)] = (BUS[i].TB == 2 ? scale * GEN[i].PG : 0.0) - LOAD[i].PC;
  }
  // Ybus rows are its columns too (symmetric); drop the swing's row and column.
  for (int c = 2; c <= n; ++c) {
    for (int e = Y.ptr[static_cast<std::size_t>(c - 1)]; e < Y.ptr[static_cast<std::size_t>(c)]; ++e) {
      const int r = Y.col[static_cast<std::size_t>(e)];
      if (r == 1) continue;
      Ai.push_back(r - 2);
      Ax.push_back(-Y.b[static_cast<std::size_t>(e)]);
    }
    Ap[static_cast<std::size_t>(c - 1)] = static_cast<int>(Ai.size());
  }
  klu_common common;
  klu_defaults(&common);
  klu_symbolic* sym = klu_analyze(n - 1, Ap.data(), Ai.data(), &common);
  klu_numeric* num = klu_factor(Ap.data(), Ai.data(), Ax.data(), sym, &common);
  klu_solve(sym, num, n - 1, 1, rhs.data(), &common);
  klu_free_numeric(&num, &common);
  klu_free_symbolic(&sym, &common);
  v_target.assign(static_cast<std::size_t>(n), 1.02);
  a_target.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 2; i <= n; ++i) a_target[static_cast<std::size_t>(i - 1)] = rhs[static_cast<std::size_t>(i - 2)];
  std::vector<double> p(static_cast<std::size_t>(n)), q(static_cast<std::size_t>(n));
  injections(Y, v_target, a_target, p, q);
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (BUS[i].TB == 0) {
      LOADUNIT[i].PL = -p[k];
      LOADUNIT[i].QL = -q[k];
      LOAD_SUM_UNITS(i);
    } else if (BUS[i].TB == 2) {
      GENUNIT[GEN[i].LIST].PGEN = p[k] + LOAD[i].PC;
      GEN_SUM_UNITS(i);
    }
  }
}

void BM_NewtonAgainstKlu(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool transmission = state.range(1) != 0;
  std::vector<double> v_target, a_target;
  if (transmission) {
    consistent_transmission(n, v_target, a_target);
  } else {
    bench::build_grid(n);
  }
  controls_off();
  int status = 0;
  // Both solves start from the same point: the flat start on the lattice; on
  // the transmission-like network, whose solution angles spread over several
  // radians (more than thirty steps of the Newton method's 0.2 rad limit),
  // the DC angles of its balanced schedule with flat voltages. From there the
  // exact Jacobian with full steps diverges at 50,000 buses, so on that
  // network the reference follows the program's rules: the same step cut
  // (0.2 rad or pu at most), and the same turn to the load buses' diagonal
  // from their scheduled injections when that cut keeps less than 5% of two
  // steps running (from there the exact Jacobian would creep: 28 iterations
  // at 10,000 buses, none converged within 30 at 50,000).
  std::vector<double> v0(static_cast<std::size_t>(n)), a0(v0.size());
  bench::flat();
  for (int i = 1; i <= n; ++i) {
    v0[static_cast<std::size_t>(i - 1)] = BUS[i].UM;
    a0[static_cast<std::size_t>(i - 1)] = transmission ? a_target[static_cast<std::size_t>(i - 1)] : 0.0;
  }
  auto start = [&] {
    for (int i = 1; i <= n; ++i) {
      BUS[i].UM = v0[static_cast<std::size_t>(i - 1)];
      BUS[i].U2 = BUS[i].UM * BUS[i].UM;
      BUS[i].UA = a0[static_cast<std::size_t>(i - 1)];
    }
  };
  // The reference's schedule: the injections of the known operating point on
  // the transmission-like network, those the program's solution balances on
  // the lattice.
  if (!transmission) {
    start();
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  }
  const Ybus Y = build_ybus();
  std::vector<double> vs(static_cast<std::size_t>(n)), as(static_cast<std::size_t>(n)), ps(vs.size()), qs(vs.size());
  std::vector<int> type(vs.size());
  for (int i = 1; i <= n; ++i) {
    vs[static_cast<std::size_t>(i - 1)] = transmission ? v_target[static_cast<std::size_t>(i - 1)] : BUS[i].UM;
    as[static_cast<std::size_t>(i - 1)] = transmission ? a_target[static_cast<std::size_t>(i - 1)] : BUS[i].UA;
    type[static_cast<std::size_t>(i - 1)] = BUS[i].TB;
  }
  injections(Y, vs, as, ps, qs);

  double ours = 0.0, ref = 0.0;
  long our_iters = 0, ref_iters = 0, runs = 0, first_allocs = 0, later_allocs = 0, later_iters = 0;
  double ref_mismatch = 0.0, ref_assembly = 0.0, ref_factor = 0.0, ref_solve = 0.0, vdiff = 0.0;
  PfPhaseTimes phases{};
  bool ok = true;
  for (auto _ : state) {
    // The program: a full solve from the starting point.
    start();
    PF_PHASE_TIMES = PfPhaseTimes{};
    PF_PHASE_TIMING = true;
    g_passes = 0;
    PF_PASS_HOOK = count_pass;
    auto t0 = Clock::now();
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ours += seconds_since(t0);
    const long a_end = g_allocations.load();
    PF_PASS_HOOK = nullptr;
    PF_PHASE_TIMING = false;
    our_iters += PF_RESULT_ITERATIONS;
    ok = ok && PF_RESULT_CODE == 0;
    add_phases(phases, PF_PHASE_TIMES);
    // Pass j ends with the j+1-th Newton step; the last pass only tests.
    if (g_passes >= 2) {
      first_allocs += g_pass_allocs[1] - g_pass_allocs[0];
      later_allocs += g_pass_allocs[g_passes - 1] - g_pass_allocs[1];
      later_iters += g_passes - 2;
    }
    (void)a_end;
    // The reference, same run.
    const ReferenceResult r = reference_newton(Y, type, v0, a0, ps, qs, 1e-8, 30, transmission);
    ref += r.seconds;
    ref_iters += r.iterations;
    ok = ok && r.converged;
    ref_mismatch += r.mismatch;
    ref_assembly += r.assembly;
    ref_factor += r.factor;
    ref_solve += r.solve;
    for (int i = 0; i < n; ++i) {
      vdiff = std::max(vdiff, std::fabs(r.v[static_cast<std::size_t>(i)] - BUS[i + 1].UM));
    }
    ++runs;
  }
  const double per_run = runs > 0 ? 1000.0 / static_cast<double>(runs) : 0.0;
  const double per_our_it = our_iters > 0 ? 1000.0 / static_cast<double>(our_iters) : 0.0;
  const double per_ref_it = ref_iters > 0 ? 1000.0 / static_cast<double>(ref_iters) : 0.0;
  state.counters["buses"] = n;
  state.counters["ours_ms"] = ours * per_run;
  state.counters["klu_ms"] = ref * per_run;
  state.counters["ours_over_klu"] = ref > 0.0 ? ours / ref : 0.0;
  state.counters["ours_iters"] = runs > 0 ? static_cast<double>(our_iters) / runs : 0.0;
  state.counters["klu_iters"] = runs > 0 ? static_cast<double>(ref_iters) / runs : 0.0;
  state.counters["ours_ms_per_iter"] = ours * per_our_it;
  state.counters["klu_ms_per_iter"] = ref * per_ref_it;
  state.counters["mismatch_ms"] = (phases.flows + phases.mismatch) * per_our_it;
  state.counters["assembly_ms"] = phases.assembly * per_our_it;
  state.counters["symbolic_ms"] = phases.ordering * per_our_it;
  state.counters["factor_ms"] = phases.factor * per_our_it;
  state.counters["solve_ms"] = phases.solve * per_our_it;
  state.counters["controls_ms"] = phases.controls * per_our_it;
  state.counters["control_setup_ms_per_solve"] = phases.control_setup * per_run;
  state.counters["klu_mismatch_ms"] = ref_mismatch * per_ref_it;
  state.counters["klu_assembly_ms"] = ref_assembly * per_ref_it;
  state.counters["klu_factor_ms"] = ref_factor * per_ref_it;
  state.counters["klu_solve_ms"] = ref_solve * per_ref_it;
  state.counters["allocs_first_iter"] = runs > 0 ? static_cast<double>(first_allocs) / runs : 0.0;
  state.counters["allocs_per_later_iter"] =
      later_iters > 0 ? static_cast<double>(later_allocs) / static_cast<double>(later_iters) : 0.0;
  state.counters["max_dv_pu"] = vdiff;
  if (transmission) {
    // The known operating point of the consistent injections.
    double dv = 0.0, da = 0.0;
    for (int i = 1; i <= n; ++i) {
      dv = std::max(dv, std::fabs(BUS[i].UM - v_target[static_cast<std::size_t>(i - 1)]));
      da = std::max(da, std::fabs(std::remainder(BUS[i].UA - a_target[static_cast<std::size_t>(i - 1)], 2.0 * M_PI)));
    }
    state.counters["target_dv_pu"] = dv;
    state.counters["target_da_rad"] = da;
  }
  state.counters["pf_result"] = PF_RESULT_CODE;
  if (!ok) state.SkipWithError("a solve did not converge");
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}
// One build of the timed loop below, in a function of its own so that an
// instruction-counting profiler can select exactly these builds
// (valgrind --tool=callgrind --toggle-collect='*timed_build*').
[[gnu::noinline]] void timed_build(int& order) { PF_JACOBIAN_BUILD(order); }

// The Jacobian assembly alone, repeated at the solution of the
// transmission-like network: in place into the kept factor (second argument
// 1), or through the block store as every build of a new pattern goes
// (0; every factorisation analyses afresh, so no build goes in place).
// Counters: milliseconds per build and per 1,000 buses, block calls and
// factor entries per bus (the counted work, which does not depend on the
// machine's load), and the KLU reference's assembly per build for scale.
void BM_NewtonAssembly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool in_place = state.range(1) != 0;
  std::vector<double> v_target, a_target;
  consistent_transmission(n, v_target, a_target);
  controls_off();
  for (int i = 1; i <= n; ++i) {
    BUS[i].UM = v_target[static_cast<std::size_t>(i - 1)];
    BUS[i].U2 = BUS[i].UM * BUS[i].UM;
    BUS[i].UA = a_target[static_cast<std::size_t>(i - 1)];
  }
  int status = 0;
  PFJ_ANALYSE_EVERY_TIME = !in_place;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  bool ok = status == 0 && PF_RESULT_CODE == 0;
  // One build and factorisation after the solve, so that the analysis holds
  // for the build at the solution.
  int order = 0, rows = 0, columns = 0;
  PF_JACOBIAN_BUILD(order);
  PFJ_FACTOR_ONLY(order, status, rows, columns, 1, L_TRUE);
  const std::int64_t in_place_before = PFJ_IN_PLACE_BUILDS;
  long builds = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    timed_build(order);
    seconds += seconds_since(t0);
    ++builds;
  }
  const std::int64_t in_place_builds = PFJ_IN_PLACE_BUILDS - in_place_before;
  PFJ_ANALYSE_EVERY_TIME = false;
  ok = ok && (in_place ? in_place_builds == builds : in_place_builds == 0);
  const double per_build = builds > 0 ? seconds / static_cast<double>(builds) : 0.0;
  state.counters["buses"] = n;
  state.counters["ms_per_build"] = 1000.0 * per_build;
  state.counters["ms_per_1k_buses"] = 1e6 * per_build / n;
  state.counters["store_positions_per_bus"] = static_cast<double>(PFJ_NEXT_ENTRY - 1) / n;
  state.counters["factor_entries_per_bus"] = static_cast<double>(PFJ_FACTOR_ENTRIES()) / n;
  if (!ok) state.SkipWithError(in_place ? "a build did not go in place" : "the solve failed");
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}
BENCHMARK(BM_NewtonAssembly)
    ->ArgsProduct({{2000, 10000, 50000}, {0, 1}})
    ->ArgNames({"buses", "in_place"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The per-pass work outside the linear algebra on the transmission-like
// network, one piece at a time, inside a Newton solution's packed branch
// terms: a full flow evaluation (every angle moved, so every branch takes
// its cosine and sine anew), the evaluation after controls that moved
// nothing, the mismatch, and the generator outputs from their balance. Per
// piece, the quickest time per evaluation and per bus; the same pieces over the
// branch records for comparison. (Instruction counts per bus,
// which do not depend on the load of the machine, come from running this
// benchmark under callgrind: the pieces are the functions it names.)
void BM_PfPassPieces(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> v_target, a_target;
  consistent_transmission(n, v_target, a_target);
  controls_off();
  for (int i = 1; i <= n; ++i) {
    BUS[i].UM = v_target[static_cast<std::size_t>(i - 1)];
    BUS[i].U2 = BUS[i].UM * BUS[i].UM;
    BUS[i].UA = a_target[static_cast<std::size_t>(i - 1)];
  }
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  // Second argument 0: the branch records, as outside a solution (and as
  // every evaluation read them before the packed terms), for comparison.
  const bool packed = state.range(1) != 0;
  if (packed) BRANCH_TERMS_BUILD();
  enum { FULL, REPEAT, MISMATCH, GEN_Q, PIECES };
  // The quickest of the rounds: on a shared machine the mean follows the load.
  double seconds[PIECES] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
  auto timed = [&](int piece, auto&& f) {
    const auto t0 = Clock::now();
    f();
    seconds[piece] = std::min(seconds[piece], seconds_since(t0));
  };
  double shift = 1e-9;
  for (auto _ : state) {
    // Moved by different amounts, so that no branch keeps its angle.
    for (int i = 2; i <= n; ++i) BUS[i].UA += shift * (i % 7 + 1);
    shift = -shift;
    timed(FULL, [] { BRANCH_FLOWS_COMPUTE(L_TRUE); });
    timed(REPEAT, [] { BRANCH_FLOWS_COMPUTE(L_TRUE); });
    timed(MISMATCH, [] {
      double mismatch = 0.0;
      int order = 0;
      LOGICAL more = L_FALSE;
      PF_MISMATCH(mismatch, order, more);
      benchmark::DoNotOptimize(mismatch);
    });
    timed(GEN_Q, [] { GEN_Q_FROM_BALANCE(); });
  }
  BRANCH_TERMS_DROP();
  const char* names[PIECES] = {"flows", "flows_again", "mismatch", "gen_q"};
  for (int p = 0; p < PIECES; ++p) {
    state.counters[std::string(names[p]) + "_ms"] = 1000.0 * seconds[p];
    state.counters[std::string(names[p]) + "_ns_per_bus"] = 1e9 * seconds[p] / n;
  }
  state.counters["buses"] = n;
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}
BENCHMARK(BM_PfPassPieces)
    ->ArgsProduct({{2000, 10000, 50000}, {0, 1}})
    ->ArgNames({"buses", "packed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Time per Newton iteration by phase at 2,000 and 10,000 buses of the
// transmission-like network, in one run, and how each phase grows with the
// bus count. Every solve is a user's: the store allocated, the solve from the
// DC angles with flat voltages, the store freed. Two figures per phase: the
// steady cost of an iteration (the analysis kept, the Jacobian built in
// place) and the cost of a solve's one analysis and first build through the
// store, per iteration of that solve. The median of the solves is taken per
// phase (a shared machine's load lands on a few of them). Growth is the
// ratio of the two sizes' times divided by the ratio of their bus counts: 1
// grows like the bus count, more grows faster. After the program's solves
// the KLU Newton loop solves the same network from the same start: its
// refactorisation and solve per iteration grow by the same measure, which
// tells a growth of the memory hierarchy (both grow) from one of this
// program's own work.
//
// A reference stream tells what the memory hierarchy alone does to a phase
// bound by bandwidth: a plain sequential read, and a read-modify-write, of
// exactly as many bytes as the factor holds at each size (its values,
// columns and row arrays), pass after pass; their growth between the sizes
// is that of the cache levels the factor falls out of.
constexpr int kPhases = 8;
struct PhaseSample {
  // per iteration: flows, mismatch, assembly, symbolic, factor, solve, controls, total
  double t[kPhases] = {};
  double klu_refactor = 0.0, klu_solve = 0.0;  // the KLU loop's, per refactorisation and per solve
  int klu_iterations = 0;
  double factor_blocks_per_bus = 0.0, store_blocks_per_bus = 0.0;  // the counted work
  double factor_mb = 0.0, stream_read = 0.0, stream_rmw = 0.0;  // the reference stream, ms per pass
  int in_place_builds = 0;  // of a solve: builds written in place into the kept factor
  double control_setup = 0.0;  // finding the buses the controls act on, per solve
};
constexpr const char* kPhaseNames[kPhases] = {"flows", "mismatch", "assembly", "symbolic", "factor", "solve", "controls", "total"};

// Median time of one sequential pass over bytes (read alone, or read and
// written back), in ms.
void stream_reference(double bytes, double& read_ms, double& rmw_ms) {
  // Eight integer sums side by side, so that the read waits on the memory,
  // not on the latency of one chain of additions.
  constexpr std::size_t kLanes = 8;
  const auto count = (static_cast<std::size_t>(bytes / sizeof(std::uint64_t)) + kLanes) / kLanes * kLanes;
  std::vector<std::uint64_t> buffer(count, 1);
  constexpr int kPasses = 41;
  std::vector<double> reads, writes;
  std::uint64_t sink = 0;
  for (int pass = 0; pass < kPasses + 1; ++pass) {
    const auto t0 = Clock::now();
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    const std::uint64_t* p = buffer.data();
    for (std::size_t i = 0; i < count; i += kLanes) {
      s0 += p[i];
      s1 += p[i + 1];
      s2 += p[i + 2];
      s3 += p[i + 3];
      s4 += p[i + 4];
      s5 += p[i + 5];
      s6 += p[i + 6];
      s7 += p[i + 7];
    }
    const double t = seconds_since(t0);
    sink += s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7;
    if (pass > 0) reads.push_back(1000.0 * t);
  }
  for (int pass = 0; pass < kPasses + 1; ++pass) {
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < count; i += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) buffer[i + l] += 1;
    }
    const double t = seconds_since(t0);
    if (pass > 0) writes.push_back(1000.0 * t);
  }
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(buffer.data());
  std::nth_element(reads.begin(), reads.begin() + kPasses / 2, reads.end());
  std::nth_element(writes.begin(), writes.begin() + kPasses / 2, writes.end());
  read_ms = reads[kPasses / 2];
  rmw_ms = writes[kPasses / 2];
}

PhaseSample phase_medians(int n, int solves, int& iterations, bool& ok) {
  std::vector<double> v_target, a_target;
  consistent_transmission(n, v_target, a_target);
  controls_off();
  bench::flat();
  std::vector<double> v0(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) v0[static_cast<std::size_t>(i - 1)] = BUS[i].UM;
  std::vector<std::vector<double>> samples(kPhases), klu_samples(2);
  std::vector<double> setup_samples;
  int klu_iterations_seen = 0;
  int factor_blocks = 0, store_blocks = 0, in_place = 0;
  const Ybus Y = build_ybus();
  std::vector<double> ps(static_cast<std::size_t>(n)), qs(ps.size());
  std::vector<int> type(ps.size());
  for (int i = 1; i <= n; ++i) type[static_cast<std::size_t>(i - 1)] = BUS[i].TB;
  injections(Y, v_target, a_target, ps, qs);
  for (int r = 0; r < solves; ++r) {
    for (int i = 1; i <= n; ++i) {
      BUS[i].UM = v0[static_cast<std::size_t>(i - 1)];
      BUS[i].U2 = BUS[i].UM * BUS[i].UM;
      BUS[i].UA = a_target[static_cast<std::size_t>(i - 1)];
    }
    int status = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, L_TRUE);
    PF_PHASE_TIMES = PfPhaseTimes{};
    PF_PHASE_TIMING = true;
    const std::int64_t in_place0 = PFJ_IN_PLACE_BUILDS;
    const auto t0 = Clock::now();
    if (status == 0) PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    const double total = seconds_since(t0);
    PF_PHASE_TIMING = false;
    in_place = static_cast<int>(PFJ_IN_PLACE_BUILDS - in_place0);
    factor_blocks = PFJ_FACTOR_ENTRIES();
    store_blocks = PFJ_NEXT_ENTRY - 1;
    int freed = 0;
    PFJ_FREE(freed, L_TRUE);
    ok = ok && status == 0 && PF_RESULT_CODE == 0 && PF_RESULT_ITERATIONS > 0;
    iterations = PF_RESULT_ITERATIONS;
    const double per = 1000.0 / std::max(PF_RESULT_ITERATIONS, 1);
    const PfPhaseTimes& p = PF_PHASE_TIMES;
    const double t[kPhases] = {p.flows, p.mismatch, p.assembly, p.ordering, p.factor, p.solve, p.controls, total};
    for (int k = 0; k < kPhases; ++k) samples[static_cast<std::size_t>(k)].push_back(t[k] * per);
    setup_samples.push_back(1000.0 * p.control_setup);
  }
  // The reference's solves after all of the program's, which thus meet the
  // same machine state as before the reference was added.
  for (int r = 0; r < solves; ++r) {
    const ReferenceResult ref = reference_newton(Y, type, v0, a_target, ps, qs, 1e-8, 30, true);
    ok = ok && ref.converged && ref.refactors > 0;
    klu_iterations_seen = ref.iterations;
    klu_samples[0].push_back(1000.0 * ref.refactor / std::max(ref.refactors, 1));
    klu_samples[1].push_back(1000.0 * ref.solve / std::max(ref.iterations, 1));
  }
  PhaseSample m;
  m.klu_iterations = klu_iterations_seen;
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  m.klu_refactor = median(klu_samples[0]);
  m.klu_solve = median(klu_samples[1]);
  m.in_place_builds = in_place;
  m.factor_blocks_per_bus = static_cast<double>(factor_blocks) / n;
  m.store_blocks_per_bus = static_cast<double>(store_blocks) / n;
  for (int k = 0; k < kPhases; ++k) m.t[k] = median(samples[static_cast<std::size_t>(k)]);
  m.control_setup = median(setup_samples);
  // The factor's bytes: four values and a column per position, two row arrays.
  const double bytes = static_cast<double>(factor_blocks) * (4 * sizeof(double) + sizeof(std::int32_t)) +
                       2.0 * (n + 1) * sizeof(std::int32_t);
  m.factor_mb = bytes / (1024.0 * 1024.0);
  stream_reference(bytes, m.stream_read, m.stream_rmw);
  return m;
}

// Conditional branches on pseudo-random outcomes and no memory traffic: what
// the processor's branch predictor had learnt of the solve's own branches
// (the row lengths of the factor, the codes of the buses, ...) since the last
// pass is overwritten, the caches are left as they were.
void scramble_branch_history(int) {
  static std::uint32_t seed = 12345u;
  std::uint32_t x = seed;
  long acc = 0;
  for (int q = 0; q < 200000; ++q) {
    x = x * 1103515245u + 12345u;
    const std::uint32_t b = x >> 16;
    if (b & 1u) {
      acc += b;
    } else if (b & 2u) {
      acc -= 3;
    } else if (b & 4u) {
      acc ^= 5;
    }
    benchmark::DoNotOptimize(acc);
  }
  seed = x;
}

// cold_branches: the branch predictor's history overwritten at the head of
// every pass (the time of that is in no phase, but in the total, which is
// then left out).
void newton_phase_growth(benchmark::State& state, bool cold_branches) {
  constexpr int kSmall = 2000, kLarge = 10000, kSolves = 9;
  PhaseSample small, large;
  int it_small = 0, it_large = 0;
  bool ok = true;
  for (auto _ : state) {
    if (cold_branches) PF_PASS_HOOK = scramble_branch_history;
    small = phase_medians(kSmall, kSolves, it_small, ok);
    large = phase_medians(kLarge, kSolves, it_large, ok);
    PF_PASS_HOOK = nullptr;
  }
  const double buses_ratio = static_cast<double>(kLarge) / kSmall;
  // Writes "<name>_2k<unit>", "<name>_10k<unit>" and "<name>_growth" (the
  // growth against the bus ratio) and gives the growth back.
  const auto pair = [&](const std::string& name, double at_small, double at_large, const char* unit = "_ms") {
    state.counters[name + "_2k" + unit] = at_small;
    state.counters[name + "_10k" + unit] = at_large;
    const double growth = at_small > 0.0 ? at_large / at_small / buses_ratio : 0.0;
    state.counters[name + "_growth"] = growth;
    return growth;
  };
  double worst = 0.0;
  for (int k = 0; k < kPhases; ++k) {
    if (cold_branches && k == kPhases - 1) continue;  // the total holds the scrambling
    const double growth = pair(kPhaseNames[k], small.t[k], large.t[k]);
    // Phases of a few microseconds per iteration are left out of the worst.
    if (k < 7 && small.t[k] > 0.005) worst = std::max(worst, growth);
  }
  state.counters["worst_growth"] = worst;
  // Not in the worst: the reference's own growth on this machine.
  // Once per solve, not per iteration (in the total, not in the controls).
  pair("control_setup", small.control_setup, large.control_setup, "_ms_per_solve");
  pair("klu_refactor", small.klu_refactor, large.klu_refactor);
  pair("klu_solve", small.klu_solve, large.klu_solve);
  state.counters["in_place_builds_2k"] = small.in_place_builds;
  state.counters["in_place_builds_10k"] = large.in_place_builds;
  state.counters["factor_mb_2k"] = small.factor_mb;
  state.counters["factor_mb_10k"] = large.factor_mb;
  pair("stream_read", small.stream_read, large.stream_read);
  pair("stream_rmw", small.stream_rmw, large.stream_rmw);
  state.counters["klu_iters_2k"] = small.klu_iterations;
  state.counters["klu_iters_10k"] = large.klu_iterations;
  state.counters["factor_blocks_per_bus_2k"] = small.factor_blocks_per_bus;
  state.counters["factor_blocks_per_bus_10k"] = large.factor_blocks_per_bus;
  state.counters["store_blocks_per_bus_2k"] = small.store_blocks_per_bus;
  state.counters["store_blocks_per_bus_10k"] = large.store_blocks_per_bus;
  state.counters["iters_2k"] = it_small;
  state.counters["iters_10k"] = it_large;
  if (!ok) state.SkipWithError("a solve did not converge");
}
void BM_NewtonPhaseGrowth(benchmark::State& state) { newton_phase_growth(state, false); }
BENCHMARK(BM_NewtonPhaseGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with the branch predictor's history overwritten before every pass,
// as a large case's passes leave it: at 2,000 buses the predictor otherwise
// keeps much of what the last pass taught it (the pattern of the factor's row
// lengths, that the solves meet again pass after pass), at 10,000 buses far
// less, and the phases' growth against the bus count is partly that.
void BM_PhaseGrowthColdBranches(benchmark::State& state) { newton_phase_growth(state, true); }
BENCHMARK(BM_PhaseGrowthColdBranches)->Unit(benchmark::kMillisecond)->Iterations(1);

// Second argument: 0 the planar lattice (factor work per bus grows like the
// square root of the bus count), 1 the transmission-like network (flat).
BENCHMARK(BM_NewtonAgainstKlu)
    ->ArgsProduct({{2000, 10000, 50000}, {0, 1}})
    ->ArgNames({"buses", "transmission"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
