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
#include <klu.h>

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


#include "network/branch_terms.h"
#include "network/gen.h"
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
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Bus admittance matrix in compressed rows (diagonal included, columns sorted).
struct Ybus {
  int n = 0;
  std::vector<int> ptr, col, diag;
  std::vector<double> g, b;
};

Ybus build_ybus() {
  const int n = BUS_COUNT();
  std::vector<std::vector<std::pair<int, std::complex<double>>>> rows(static_cast<std::size_t>(n));
  auto add = [&](int i, int k, std::complex<double> y) { rows[static_cast<std::size_t>(i - 1)].push_back({k, y}); };
  for (int i = 1; i <= n; ++i) add(i, i, {0.0, 0.0});
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& br = BRANCH[k];
    if (!IS_TRUE(br.BRKF) || !IS_TRUE(br.BRKT)) continue;
    const int f = br.FROMIDX, t = br.TOIDX;
    const std::complex<double> y(br.G, br.B);
    add(f, f, y + std::complex<double>(0.0, br.BFROM));
    add(t, t, y + std::complex<double>(0.0, br.BTO));
    add(f, t, -y);
    add(t, f, -y);
  }
  Ybus Y;
  Y.n = n;
  Y.ptr.push_back(0);
  for (int i = 1; i <= n; ++i) {
    auto& r = rows[static_cast<std::size_t>(i - 1)];
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
    for (std::size_t q = 0; q < r.size(); ++q) {
      if (!Y.col.empty() && static_cast<int>(Y.col.size()) > Y.ptr.back() && Y.col.back() == r[q].first) {
        Y.g.back() += r[q].second.real();
        Y.b.back() += r[q].second.imag();
        continue;
      }
      if (r[q].first == i) Y.diag.push_back(static_cast<int>(Y.col.size()));
      Y.col.push_back(r[q].first);
      Y.g.push_back(r[q].second.real());
      Y.b.push_back(r[q].second.imag());
    }
    Y.ptr.push_back(static_cast<int>(Y.col.size()));
  }
  return Y;
}

// Calculated injections P + jQ of every bus.
void injections(const Ybus& Y, const std::vector<double>& v, const std::vector<double>& a, std::vector<double>& p,
                std::vector<double>& q) {
  for (int i = 0; i < Y.n; ++i) {
    double sp = 0.0, sq = 0.0;
    for (int e = Y.ptr[i]; e < Y.ptr[i + 1]; ++e) {
      const int k = Y.col[e] - 1;
      const double t = a[i] - a[k];
      const double c = std::cos(t), s = std::sin(t);
      sp += v[k] * (Y.g[e] * c + Y.b[e] * s);
      sq += v[k] * (Y.g[e] * s - Y.b[e] * c);
    }
    p[i] = v[i] * sp;
    q[i] = v[i] * sq;
  }
}

struct ReferenceResult {
  int iterations = 0;
  bool converged = false;
  double seconds = 0.0, mismatch = 0.0, assembly = 0.0, factor = 0.0, solve = 0.0;
  std::vector<double> v, a;
};

// Polar Newton on KLU: unknowns the angle of every bus but the swing and the
// relative voltage change of every load bus; the pattern analysed once.
ReferenceResult reference_newton(const Ybus& Y, const std::vector<int>& type, const std::vector<double>& v0,
                                 const std::vector<double>& a0,
                                 const std::vector<double>& psched, const std::vector<double>& qsched, double tol,
                                 int max_iter, bool program_rules) {
  const double step_limit = program_rules ? 0.2 : 0.0;
  const auto t_start = Clock::now();
  const int n = Y.n;
  std::vector<int> ia(static_cast<std::size_t>(n), -1), iv(static_cast<std::size_t>(n), -1);
  int m = 0;
  for (int i = 0; i < n; ++i) {
    if (type[i] != 3) ia[i] = m++;
  }
  for (int i = 0; i < n; ++i) {
    if (type[i] == 0) iv[i] = m++;
  }
  // Compressed columns of the Jacobian; slot[e][0..3] the value position of
  // dP/dθ, dP/dV, dQ/dθ, dQ/dV of Ybus entry e (row bus i, column bus k).
  std::vector<std::vector<std::pair<int, int>>> cols(static_cast<std::size_t>(m));  // (row, tag)
  auto put = [&](int r, int c, int tag) {
    if (r >= 0 && c >= 0) cols[static_cast<std::size_t>(c)].push_back({r, tag});
  };
  const int ne = static_cast<int>(Y.col.size());
  for (int i = 0; i < n; ++i) {
    for (int e = Y.ptr[i]; e < Y.ptr[i + 1]; ++e) {
      const int k = Y.col[e] - 1;
      put(ia[i], ia[k], 4 * e + 0);
      put(ia[i], iv[k], 4 * e + 1);
      put(iv[i], ia[k], 4 * e + 2);
      put(iv[i], iv[k], 4 * e + 3);
    }
  }
  std::vector<int> Ap(static_cast<std::size_t>(m) + 1, 0), Ai;
  std::vector<int> slot(static_cast<std::size_t>(4 * ne), -1);
  for (int c = 0; c < m; ++c) {
    auto& cc = cols[static_cast<std::size_t>(c)];
    std::sort(cc.begin(), cc.end());
    for (const auto& [r, tag] : cc) {
      slot[static_cast<std::size_t>(tag)] = static_cast<int>(Ai.size());
      Ai.push_back(r);
    }
    Ap[static_cast<std::size_t>(c) + 1] = static_cast<int>(Ai.size());
  }
  std::vector<double> Ax(Ai.size(), 0.0), rhs(static_cast<std::size_t>(m));
  klu_common common;
  klu_defaults(&common);
  klu_symbolic* sym = klu_analyze(m, Ap.data(), Ai.data(), &common);
  klu_numeric* num = nullptr;
  ReferenceResult out;
  std::vector<double> v = v0, a = a0, p(static_cast<std::size_t>(n)),
                      q(static_cast<std::size_t>(n));
  for (int it = 0;; ++it) {
    auto t0 = Clock::now();
    injections(Y, v, a, p, q);
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
      if (ia[i] >= 0) {
        rhs[static_cast<std::size_t>(ia[i])] = psched[i] - p[i];
        worst = std::max(worst, std::fabs(psched[i] - p[i]));
      }
      if (iv[i] >= 0) {
        rhs[static_cast<std::size_t>(iv[i])] = qsched[i] - q[i];
        worst = std::max(worst, std::fabs(qsched[i] - q[i]));
      }
    }
    out.mismatch += seconds_since(t0);
    if (worst < tol) {
      out.converged = true;
      break;
    }
    if (it >= max_iter) break;
    t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (ia[i] < 0 && iv[i] < 0) continue;
      for (int e = Y.ptr[i]; e < Y.ptr[i + 1]; ++e) {
        const int k = Y.col[e] - 1;
        const int* s = &slot[static_cast<std::size_t>(4 * e)];
        double j1, j2, j3, j4;
        if (k == i) {
          const double v2 = v[i] * v[i];
          // The program's rule: a load bus's diagonal from its scheduled injection.
          const bool sched = program_rules && type[i] == 0;
          const double pi = sched ? psched[i] : p[i], qi = sched ? qsched[i] : q[i];
          j1 = -qi - Y.b[e] * v2;
          j2 = pi + Y.g[e] * v2;
          j3 = pi - Y.g[e] * v2;
          j4 = qi - Y.b[e] * v2;
        } else {
          const double t = a[i] - a[k];
          const double c = std::cos(t), sn = std::sin(t), vv = v[i] * v[k];
          const double gs = vv * (Y.g[e] * sn - Y.b[e] * c), gc = vv * (Y.g[e] * c + Y.b[e] * sn);
          j1 = gs;
          j2 = gc;
          j3 = -gc;
          j4 = gs;
        }
        if (s[0] >= 0) Ax[static_cast<std::size_t>(s[0])] = j1;
        if (s[1] >= 0) Ax[static_cast<std::size_t>(s[1])] = j2;
        if (s[2] >= 0) Ax[static_cast<std::size_t>(s[2])] = j3;
        if (s[3] >= 0) Ax[static_cast<std::size_t>(s[3])] = j4;
      }
    }
    out.assembly += seconds_since(t0);
    t0 = Clock::now();
    if (num == nullptr) {
      num = klu_factor(Ap.data(), Ai.data(), Ax.data(), sym, &common);
    } else {
      klu_refactor(Ap.data(), Ai.data(), Ax.data(), sym, num, &common);
    }
    out.factor += seconds_since(t0);
    t0 = Clock::now();
    klu_solve(sym, num, m, 1, rhs.data(), &common);
    out.solve += seconds_since(t0);
    // The program's step rule when asked for: Alpha = min(1, limit / largest correction).
    double alpha = 1.0;
    if (step_limit > 0.0) {
      double big = 0.0;
      for (int r = 0; r < m; ++r) big = std::max(big, std::fabs(rhs[static_cast<std::size_t>(r)]));
      if (big > step_limit) alpha = step_limit / big;
    }
    for (int i = 0; i < n; ++i) {
      if (ia[i] >= 0) a[i] += alpha * rhs[static_cast<std::size_t>(ia[i])];
      if (iv[i] >= 0) v[i] *= 1.0 + alpha * rhs[static_cast<std::size_t>(iv[i])];
    }
    ++out.iterations;
  }
  klu_free_numeric(&num, &common);
  klu_free_symbolic(&sym, &common);
  out.v = std::move(v);
  out.a = std::move(a);
  out.seconds = seconds_since(t_start);
  return out;
}

// Power-flow settings of the comparison: controls off, tolerance 1e-8 pu.
void controls_off() {
  PF_SETTINGS_SET& s = PF_SETTINGS[PF_SET_NORMAL];
  s.BLOCK_TAP = L_TRUE;
  s.BLOCK_SHIFT = L_TRUE;
  s.BLOCK_SHUNT = L_TRUE;
  s.ITER_GEN_QLIM = 1000;
  s.DISTRIBUTED_SLACK = L_FALSE;
  s.FLAT_START = L_FALSE;
  s.DISCRETE_TAP = L_FALSE;
  s.MAX_ITER = 30;
  PRM_MISMATCH_TOL = 1e-8;
}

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
  // network the reference follows the program's rules: the same Jacobian
  // (a load bus's diagonal from its scheduled injection) and the same step
  // cut (0.2 rad or pu at most).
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
    phases.flows += PF_PHASE_TIMES.flows;
    phases.mismatch += PF_PHASE_TIMES.mismatch;
    phases.assembly += PF_PHASE_TIMES.assembly;
    phases.ordering += PF_PHASE_TIMES.ordering;
    phases.factor += PF_PHASE_TIMES.factor;
    phases.solve += PF_PHASE_TIMES.solve;
    phases.controls += PF_PHASE_TIMES.controls;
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

// Second argument: 0 the planar lattice (factor work per bus grows like the
// square root of the bus count), 1 the transmission-like network (flat).
BENCHMARK(BM_NewtonAgainstKlu)
    ->ArgsProduct({{2000, 10000, 50000}, {0, 1}})
    ->ArgNames({"buses", "transmission"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
