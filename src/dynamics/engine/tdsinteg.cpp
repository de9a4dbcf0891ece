// Variable-step integrator of order 1 or 2 on scaled-derivative histories:
// backward Euler at order 1; at order 2 the trapezoidal rule for ordinary
// rows below h = 0.05 and the second-order backward difference formula for
// fast rows, the network and every row from h = 0.05 up.
//
// Because the histories hold h·y' and (h²/2)·y'', a step change rescales
// them by r and r² instead of re-interpolating.

#include <algorithm>
#include <cmath>

#include "dynamics/engine/tdscore.h"
#include "dynamics/engine/tdsstore.h"

namespace kelvora {

using numerics::Array1;
using tdsdetail::v1;

TdsInteg TDS_INTEG;

namespace tdsdetail {

void set_method_coeffs(int q, double h) {
  auto& g = TDS_INTEG;
  if (q <= 1) {
    g.c = g.cf = 1.0;
    g.k1 = g.k1f = 1.0;
    g.k2 = g.k2f = 0.0;
    return;
  }
  g.cf = 2.0 / 3.0;
  g.k1f = 1.5;
  g.k2f = 0.5;
  if (h < 0.05) {
    g.c = 0.5;
    g.k1 = 2.0;
    g.k2 = 1.0;
    g.e = 0.5;
  } else {
    g.c = 2.0 / 3.0;
    g.k1 = 1.5;
    g.k2 = 0.5;
    g.e = 1.34;
  }
}

}  // namespace tdsdetail

namespace {

int network_unknowns() { return 2 * TDS.nb; }

// Error-tested steps since the history last restarted (at a zero step or
// the start of a run), and those taken at the present step and order. The
// first tested step after a restart forms its second-derivative history from
// a zeroed first-derivative one, and the next compares against that: err_2
// means something from the third on. An order is weighed against the next
// one only after q + 1 steps of one size at that order, as variable-order
// multistep codes do.
struct OrderRun {
  int since_restart = 0;
  int steps = 0;
  double h = 0.0;
  int q = 1;
};
OrderRun order_run;

void restart_order_run() { order_run = OrderRun{}; }

void count_tested_step(double h, int q) {
  auto& r = order_run;
  if (h != r.h || q != r.q) {
    r.steps = 0;
    r.h = h;
    r.q = q;
  }
  ++r.steps;
  ++r.since_restart;
}

bool order_run_complete(int q) { return order_run.since_restart >= 3 && order_run.steps >= q + 1; }

// Step ratio of an error norm at order q.
double rho(double err, int q) { return std::pow(3.0 * err, -1.0 / (q + 1)); }

// The step that follows a revision with error err at order q: it grows only
// when the ratio allows twice the step, then damped and capped, and stays
// within [hmin, hmax].
double revised_step(double err, int q) {
  const auto& g = TDS_INTEG;
  const double h = g.h, r = rho(err, q);
  double factor;
  if (r <= 2.0) {
    factor = std::min(r, 1.0);
  } else {
    factor = h < 0.1 ? 1.5 + g.damping * (r - 1.5) : 1.0 + g.damping * (r - 1.0);
    factor = std::min(factor, g.growth_cap);
  }
  return std::max(g.hmin, std::min(factor * h, g.hmax));
}

double weighted_sum(Array1<const double> x, Array1<const double> w, int n) {
  double s = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double v = x[i] * w[i];
    s += v * v;
  }
  return s;
}

}  // namespace

void TDS_INTEG_INIT(double hmin, double hmax, double h0, double rtol, double atol, double growth_cap,
                    double damping, int qmax) {
  auto& g = TDS_INTEG;
  g.hmin = hmin;
  g.hmax = hmax;
  g.h0 = h0;
  g.rtol = rtol;
  g.atol = atol;
  g.growth_cap = growth_cap;
  g.damping = damping;
  g.qmax = qmax;
  g.h = 0.0;
  g.hnext = 0.0;
  g.q = 1;
  g.steady = 0;
  restart_order_run();
  g.err_q = g.err_0 = g.err_1 = g.err_2 = 0.0;
  tdsdetail::set_method_coeffs(1, 0.0);
  for (int i = 1; i <= TDS.n; ++i) {
    TdsVar& v = TDS.Y[i];
    v.upper = 1.0e14;
    v.lower = -1.0e14;
    v.coef = 1.0;
    v.limited = 0;
    v.fast = 0;
  }
}

double TDS_SET_STEP(double x) {
  auto& g = TDS_INTEG;
  g.h = x >= 0.0 ? x : g.hnext;
  g.steady = 0;
  return g.h;
}

void TDS_SHRINK_STEP(double f) {
  auto& g = TDS_INTEG;
  g.hnext = std::max(g.hmin, f * g.h);
  g.steady = 0;
}

bool TDS_STEP_AFTER_DIVERGENCE() {
  auto& g = TDS_INTEG;
  g.steady = 0;
  if (g.h == 0.0 || g.h <= g.hmin) return true;
  g.hnext = std::max(g.hmin, g.h / 4.0);
  TDS_RESCALE_HISTORY(false);
  return false;
}

void TDS_RESET_STEP_TO_H0() { TDS_INTEG.hnext = TDS_INTEG.h0; }

void TDS_STEP_TO_NEXT_EVENT(bool accepted, bool& changed, double t, double t_ev) {
  auto& g = TDS_INTEG;
  if (t + g.h + g.hnext >= t_ev) {
    g.hnext = std::max(g.hmin, t_ev - t - g.h);
    changed = true;
  }
  if (g.h == 0.0) {
    g.hnext = g.h0;
    changed = true;
  }
  // After a zero step the histories are zero and there is no ratio to scale by.
  if (g.hnext != g.h && g.h != 0.0) TDS_RESCALE_HISTORY(accepted);
}

void TDS_RESCALE_HISTORY(bool which) {
  auto& g = TDS_INTEG;
  if (g.h == 0.0) return;
  const double r = g.hnext / g.h;
  const double r2 = r * r;
  const int n = TDS_VAR_COUNT();
  const int nv = network_unknowns();
  Array1<double> fn = v1(which ? TDS_FN() : TDS_FN_1());
  Array1<double> dfn = v1(which ? TDS_DFN() : TDS_DFN_1());
  Array1<double> fvn = v1(which ? TDS_FVN() : TDS_FVN_1());
  Array1<double> dfvn = v1(which ? TDS_DFVN() : TDS_DFVN_1());
  for (int i = 1; i <= n; ++i) {
    fn[i] *= r;
    dfn[i] *= r2;
  }
  for (int j = 1; j <= nv; ++j) {
    fvn[j] *= r;
    dfvn[j] *= r2;
  }
}

void TDS_SWAP_STEP_BUFFERS() {
  auto& s = TDS;
  const bool to_q = s.FVN == &s.FVN1;
  s.YN = to_q ? &s.YN2 : &s.YN1;
  s.YN_1 = to_q ? &s.YN1 : &s.YN2;
  s.FN = to_q ? &s.FN2 : &s.FN1;
  s.FN_1 = to_q ? &s.FN1 : &s.FN2;
  s.DFN = to_q ? &s.DFN2 : &s.DFN1;
  s.DFN_1 = to_q ? &s.DFN1 : &s.DFN2;
  s.VN = to_q ? &s.V2 : &s.V1;
  s.VN_1 = to_q ? &s.V1 : &s.V2;
  s.FVN = to_q ? &s.FVN2 : &s.FVN1;
  s.FVN_1 = to_q ? &s.FVN1 : &s.FVN2;
  s.DFVN = to_q ? &s.DFVN2 : &s.DFVN1;
  s.DFVN_1 = to_q ? &s.DFVN1 : &s.DFVN2;
}

void TDS_PREDICT(double atol, double rtol) {
  auto& g = TDS_INTEG;
  const int n = TDS_VAR_COUNT();
  const int nv = network_unknowns();
  Array1<double> yn = v1(TDS_YN());
  Array1<double> yn1 = v1(TDS_YN_1());
  Array1<double> fn = v1(TDS_FN());
  Array1<double> fn1 = v1(TDS_FN_1());
  Array1<double> dfn = v1(TDS_DFN());
  Array1<double> dfn1 = v1(TDS_DFN_1());
  Array1<double> vn = v1(TDS_VN());
  Array1<double> vn1 = v1(TDS_VN_1());
  Array1<double> fvn = v1(TDS_FVN());
  Array1<double> fvn1 = v1(TDS_FVN_1());
  Array1<double> dfvn = v1(TDS_DFVN());
  Array1<double> dfvn1 = v1(TDS_DFVN_1());
  if (g.h == 0.0) {
    // The history restarts at every instant solved with a zero step.
    restart_order_run();
    for (int i = 1; i <= n; ++i) {
      yn[i] = yn1[i];
      fn[i] = fn1[i] = dfn[i] = dfn1[i] = 0.0;
    }
    for (int j = 1; j <= nv; ++j) {
      vn[j] = vn1[j];
      fvn[j] = fvn1[j] = dfvn[j] = dfvn1[j] = 0.0;
    }
  } else if (g.q == 1) {
    for (int i = 1; i <= n; ++i) {
      yn[i] = yn1[i] + fn1[i];
      fn[i] = fn1[i];
    }
    for (int j = 1; j <= nv; ++j) {
      vn[j] = vn1[j] + fvn1[j];
      fvn[j] = fvn1[j];
    }
  } else {
    for (int i = 1; i <= n; ++i) {
      yn[i] = yn1[i] + fn1[i] + dfn1[i];
      fn[i] = fn1[i] + 2.0 * dfn1[i];
      dfn[i] = dfn1[i];
    }
    for (int j = 1; j <= nv; ++j) {
      vn[j] = vn1[j] + fvn1[j] + dfvn1[j];
      fvn[j] = fvn1[j] + 2.0 * dfvn1[j];
      dfvn[j] = dfvn1[j];
    }
  }
  TDS_ERROR_WEIGHTS(atol, rtol);
  g.iterations = 0;
  g.refresh = 3;
  g.iteration_limit = g.h > g.hmin ? 6 : 10;
}

void TDS_ERROR_WEIGHTS(double atol, double rtol) {
  auto& s = TDS;
  const int n = TDS_VAR_COUNT();
  const int nv = network_unknowns();
  Array1<const double> yn1 = v1(TDS_YN_1());
  Array1<const double> fn1 = v1(TDS_FN_1());
  Array1<const double> dfn1 = v1(TDS_DFN_1());
  Array1<const double> vn1 = v1(TDS_VN_1());
  Array1<const double> fvn1 = v1(TDS_FVN_1());
  Array1<const double> dfvn1 = v1(TDS_DFVN_1());
  for (int i = 1; i <= n; ++i) {
    s.WGHT1[i] = 1.0 / (rtol * std::abs(yn1[i]) + atol);
    s.WGHT3[i] = 1.0 / (rtol * std::abs(fn1[i]) + atol);
    s.WGHT5[i] = s.WGHT7[i] = 1.0 / (rtol * std::abs(dfn1[i]) + atol);
  }
  for (int j = 1; j <= nv; ++j) {
    s.WGHT2[j] = 1.0 / (rtol * std::abs(vn1[j]) + atol);
    s.WGHT4[j] = 1.0 / (rtol * std::abs(fvn1[j]) + atol);
    s.WGHT6[j] = s.WGHT8[j] = 1.0 / (rtol * std::abs(dfvn1[j]) + atol);
  }
}

void TDS_ERROR_NORMS(bool& changed, bool& accepted) {
  auto& s = TDS;
  auto& g = TDS_INTEG;
  const int n = TDS_VAR_COUNT();
  const int nv = network_unknowns();
  const double nu = n + nv > 0 ? 1.0 / (n + nv) : 0.0;
  Array1<double> fn = v1(TDS_FN());
  Array1<const double> fn1 = v1(TDS_FN_1());
  Array1<double> dfn = v1(TDS_DFN());
  Array1<const double> dfn1 = v1(TDS_DFN_1());
  Array1<const double> fvn = v1(TDS_FVN());
  Array1<const double> fvn1 = v1(TDS_FVN_1());
  Array1<double> dfvn = v1(TDS_DFVN());
  Array1<const double> dfvn1 = v1(TDS_DFVN_1());
  Array1<const double> w3 = v1(s.WGHT3);
  Array1<const double> w4 = v1(s.WGHT4);
  Array1<const double> w5 = v1(s.WGHT5);
  Array1<const double> w6 = v1(s.WGHT6);
  Array1<const double> w7 = v1(s.WGHT7);
  Array1<const double> w8 = v1(s.WGHT8);
  if (g.q == 1) {
    for (int i = 1; i <= n; ++i) dfn[i] = 0.5 * s.Y[i].coef * (fn[i] - fn1[i]);
    for (int j = 1; j <= nv; ++j) dfvn[j] = 0.5 * (fvn[j] - fvn1[j]);
  }
  g.err_0 = std::sqrt(nu * (weighted_sum(fn, w3, n) + weighted_sum(fvn, w4, nv)));
  g.err_1 = std::sqrt(nu * (weighted_sum(dfn, w5, n) + weighted_sum(dfvn, w6, nv)));
  double s2 = 0.0, sq = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double d = (g.q == 1 ? 1.0 : s.Y[i].coef) * (dfn[i] - dfn1[i]) / 3.0;
    const double v = d * w7[i];
    s2 += v * v;
    const double gi = (s.Y[i].fast & 1) ? 1.34 : g.e;
    sq += gi * gi * v * v;
  }
  for (int j = 1; j <= nv; ++j) {
    const double v = (dfvn[j] - dfvn1[j]) / 3.0 * w8[j];
    s2 += v * v;
    sq += 1.34 * 1.34 * v * v;
  }
  g.err_2 = std::sqrt(nu * s2);
  g.err_q = g.q == 1 ? g.err_1 : std::sqrt(nu * sq);
  count_tested_step(g.h, g.q);
  TDS_STEP_ORDER_CONTROL(changed, accepted);
}

void TDS_STEP_ORDER_CONTROL(bool& changed, bool& accepted) {
  auto& g = TDS_INTEG;
  const double h = g.h;
  // 1. Whether to revise the step.
  bool revise = false;
  if (g.err_q > 1.0) {
    if (h <= g.hmin) {
      // At the smallest step the error is accepted as it is.
      g.hnext = h;
      return;
    }
    revise = true;
  } else if (rho(g.err_q, g.q) > 2.0) {
    ++g.steady;
    revise = g.steady >= g.q + (h < 1.0 ? 2 : 4);
  } else {
    g.steady = 0;
  }
  // Orders are weighed as variable-order multistep codes do, by the step
  // each would take next; where both reach the same step (the growth cap,
  // hmax, or no growth at all) the order stays. Order 2 also gives way when
  // its higher derivatives do not fall.
  const bool falling = g.err_0 > g.err_1 && g.err_1 > g.err_2;
  const bool order1_better = g.q == 2 && (g.err_2 >= g.err_1 || g.err_1 >= g.err_0 ||
                                          revised_step(g.err_1, 1) > revised_step(g.err_q, 2));
  if (order1_better) revise = true;
  // At order 1 a step whose error neither rejects it nor lets it grow is
  // never revised, so the order would never be weighed again and backward
  // Euler would damp the rest of the run. After a run of q + 1 steps of one
  // size order 2 is taken when the higher derivatives fall and its error
  // (with the larger of its constants) allows a longer step.
  if (g.q == 1 && g.qmax > 1 && !revise && falling && order_run_complete(1) &&
      revised_step(1.34 * g.err_2, 2) > revised_step(g.err_q, 1))
    revise = true;
  if (!revise) {
    g.hnext = h;
    return;
  }
  // 2. Order.
  if (g.q == 1) {
    if (falling && g.qmax > 1) {
      g.q = 2;
      tdsdetail::set_method_coeffs(2, h);
      g.err_q = 1.34 * g.err_2;
    }
  } else if (order1_better) {
    g.q = 1;
    tdsdetail::set_method_coeffs(1, h);
    g.err_q = g.err_1;
  }
  // 3. Acceptance.
  if (g.err_q > 1.0 && h > g.hmin) accepted = false;
  // 4, 5. New step.
  g.hnext = revised_step(g.err_q, g.q);
  g.steady = 0;
  // A new order alone keeps the iteration matrix: the corrector's rate test
  // asks for a new one when its coefficients no longer fit.
  if (g.hnext != h) changed = true;
}

void TDS_INTEGRATOR_CHANNEL(int k, double& value) {
  const auto& g = TDS_INTEG;
  switch (k) {
    case 1: value = g.h; break;
    case 2: value = g.q; break;
    case 3: value = g.iterations; break;
    case 4: value = g.convergence; break;
    default: value = 0.0; break;
  }
}

}  // namespace kelvora
