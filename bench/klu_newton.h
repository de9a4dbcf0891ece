#pragma once
// The reference of the power-flow comparisons: the bus admittance matrix of
// the case in the tables, the calculated injections, and a polar Newton
// loop on KLU (SuiteSparse) that analyses its Jacobian once and
// refactorises it in later iterations. KLU is linked into the benchmark
// program only, never into the program.

#include <klu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "core/params.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "steady/pf_newton.h"

namespace kelvora::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Adds the phase times of one solve to a running sum.
inline void add_phases(PfPhaseTimes& sum, const PfPhaseTimes& p) {
  sum.flows += p.flows;
  sum.mismatch += p.mismatch;
  sum.assembly += p.assembly;
  sum.ordering += p.ordering;
  sum.factor += p.factor;
  sum.solve += p.solve;
  sum.controls += p.controls;
  sum.control_setup += p.control_setup;
  sum.analysis += p.analysis;
  sum.store += p.store;
  sum.setup += p.setup;
  sum.packing += p.packing;
  sum.update += p.update;
  sum.finish += p.finish;
  sum.driver += p.driver;
}

// Seconds of all phases together.
inline double phase_sum(const PfPhaseTimes& p) {
  return p.flows + p.mismatch + p.assembly + p.ordering + p.factor + p.solve + p.controls + p.control_setup +
         p.analysis + p.store + p.setup + p.packing + p.update + p.finish + p.driver;
}

// The phases as benchmark counters prefix + phase + "_ms", each time (in
// seconds) times `scale`.
template <class Counters>
void phase_counters(Counters& counters, const std::string& prefix, const PfPhaseTimes& p, double scale) {
  counters[prefix + "flows_ms"] = p.flows * scale;
  counters[prefix + "mismatch_ms"] = p.mismatch * scale;
  counters[prefix + "assembly_ms"] = p.assembly * scale;
  // symbolic: the ordering and the analysis together, as it was counted before they were apart.
  counters[prefix + "symbolic_ms"] = (p.ordering + p.analysis) * scale;
  counters[prefix + "ordering_ms"] = p.ordering * scale;
  counters[prefix + "analysis_ms"] = p.analysis * scale;
  counters[prefix + "factor_ms"] = p.factor * scale;
  counters[prefix + "solve_ms"] = p.solve * scale;
  counters[prefix + "controls_ms"] = p.controls * scale;
  counters[prefix + "control_setup_ms"] = p.control_setup * scale;
  counters[prefix + "store_ms"] = p.store * scale;
  counters[prefix + "setup_ms"] = p.setup * scale;
  counters[prefix + "packing_ms"] = p.packing * scale;
  counters[prefix + "update_ms"] = p.update * scale;
  counters[prefix + "finish_ms"] = p.finish * scale;
  counters[prefix + "driver_ms"] = p.driver * scale;
}

// Bus admittance matrix in compressed rows (diagonal included, columns sorted).
struct Ybus {
  int n = 0;
  std::vector<int> ptr, col, diag;
  std::vector<double> g, b;
};

inline Ybus build_ybus() {
  const int n = BUS_COUNT();
  std::vector<std::vector<std::pair<int, std::complex<double>>>> rows(static_cast<std::size_t>(n));
  auto add = [&](int i, int k, std::complex<double> y) { rows[static_cast<std::size_t>(i - 1)].push_back({k, y}); };
  // The buses' shunts (fixed and switched, and the loads' equivalent
  // susceptance) on the diagonal, as the program's flows count them: a
  // schedule taken at one solution holds their power there, but not at the
  // voltages of another network (an outage).
  for (int i = 1; i <= n; ++i) {
    const BusRecord& b = BUS[i];
    const double extra = i <= LOAD.capacity() ? LOAD_GET_EXTRA_B(i) : 0.0;
    add(i, i, {b.GS, b.BS + b.BSHT + extra});
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& br = BRANCH[k];
    if (!IS_TRUE(br.BRKF) || !IS_TRUE(br.BRKT)) continue;
    const int f = br.FROMIDX, t = br.TOIDX;
    if (f < 1 || f > n || t < 1 || t > n) continue;
    // The off-nominal ratio and the phase shift on the from side.
    const std::complex<double> y(br.G, br.B);
    const double r = br.TAP;
    const std::complex<double> shift = std::polar(1.0, br.DEF);
    add(f, f, y * (r * r) + std::complex<double>(br.GFROM, br.BFROM));
    add(t, t, y + std::complex<double>(br.GTO, br.BTO));
    add(f, t, -r * y * std::conj(shift));
    add(t, f, -r * y * shift);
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
inline void injections(const Ybus& Y, const std::vector<double>& v, const std::vector<double>& a, std::vector<double>& p,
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
  double refactor = 0.0;  // the refactorisations alone (factor less the first factorisation)
  int refactors = 0;
  std::vector<double> v, a;
};

// Polar Newton on KLU: unknowns the angle of every bus but the swing and the
// relative voltage change of every load bus; the pattern analysed once.
// type: the bus type (3 swing, 2 holds its voltage), -1 a bus left out.
// program_rules: the program's step rules, so that both count the same
// iterations: each step cut to 0.2 rad or pu at most, and the exact
// Jacobian given up for the load buses' diagonal from their scheduled
// injections once three steps in a row were cut below 5% (a creep). The
// program's other fallbacks (no new lowest mismatch over two cut steps,
// then a line search) are not followed: the comparisons' networks never
// call on them.
inline ReferenceResult reference_newton(const Ybus& Y, const std::vector<int>& type, const std::vector<double>& v0,
                                 const std::vector<double>& a0,
                                 const std::vector<double>& psched, const std::vector<double>& qsched, double tol,
                                 int max_iter, bool program_rules) {
  const double step_limit = program_rules ? 0.2 : 0.0;
  constexpr double heavy_cut = 0.05;
  int heavy_cuts = 0;
  bool scheduled_diagonal = false;
  const auto t_start = Clock::now();
  const int n = Y.n;
  std::vector<int> ia(static_cast<std::size_t>(n), -1), iv(static_cast<std::size_t>(n), -1);
  int m = 0;
  for (int i = 0; i < n; ++i) {
    if (type[i] != 3 && type[i] >= 0) ia[i] = m++;
  }
  for (int i = 0; i < n; ++i) {
    if (type[i] != 2 && type[i] != 3 && type[i] >= 0) iv[i] = m++;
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
          const bool sched = scheduled_diagonal && type[i] == 0;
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
      out.factor += seconds_since(t0);
    } else {
      klu_refactor(Ap.data(), Ai.data(), Ax.data(), sym, num, &common);
      const double t = seconds_since(t0);
      out.factor += t;
      out.refactor += t;
      ++out.refactors;
    }
    t0 = Clock::now();
    klu_solve(sym, num, m, 1, rhs.data(), &common);
    out.solve += seconds_since(t0);
    // The program's step rule when asked for: Alpha = min(1, limit / largest correction).
    double alpha = 1.0;
    if (step_limit > 0.0) {
      double big = 0.0;
      for (int r = 0; r < m; ++r) big = std::max(big, std::fabs(rhs[static_cast<std::size_t>(r)]));
      if (big > step_limit) alpha = step_limit / big;
      heavy_cuts = !scheduled_diagonal && alpha < heavy_cut ? heavy_cuts + 1 : 0;
      if (heavy_cuts >= 3) scheduled_diagonal = true;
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
inline void controls_off() {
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


}  // namespace kelvora::bench
