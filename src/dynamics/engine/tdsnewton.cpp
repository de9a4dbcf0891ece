// Newton corrector of the simulation: applies the corrections with the
// variables' bounds, carries them into the scaled-derivative histories, and
// decides between convergence, another iteration with or without a new
// factorisation, and divergence. Invalid values are found through the
// floating-point exception flags, read and cleared through <cfenv> (the
// flags are never made to trap).

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "dynamics/engine/tdscore.h"
#include "dynamics/engine/tdsstore.h"

namespace kelvora {

using numerics::Array1;
using tdsdetail::v1;

namespace {

// Stops a variable at a bound: it is held and its history restarts.
void hold(int i, bool clear_history) {
  auto& g = TDS_INTEG;
  TdsVar& v = TDS.Y[i];
  // A zero coefficient marks the variable as held: TDS_NEWTON_CORRECT tests it first and discards
  // any correction for that row.
  v.coef = 0.0;
  v.limit_state = 0;
  TDS.DY[i] = 0.0;
  if (!clear_history) return;
  // With both scaled derivatives at zero, the predictor starts the next step from the held value
  // instead of carrying it past the bound.
  TDS_FN()[i] = TDS_FN_1()[i] = 0.0;
  if (g.q == 2) TDS_DFN()[i] = TDS_DFN_1()[i] = 0.0;
}

int first_nan(const Table<double>& x, int n) {
  for (int i = 1; i <= n; ++i)
    if (std::isnan(x[i])) return i;
  return 0;
}

}  // namespace

// ---- Floating-point exception flags ----

bool FP_IS_NAN(double x) { return std::isnan(x); }

// The hardware flags are sticky, so the word covers everything since the last FP_STATUS_CLEAR, not
// just the latest operation.
void FP_STATUS_READ(int& word) {
  word = 0;
  if (std::fetestexcept(FE_INVALID)) word |= FP_FLAG_INVALID;
  if (std::fetestexcept(FE_DIVBYZERO)) word |= FP_FLAG_ZERO_DIVIDE;
}

bool FP_STATUS_INVALID(int word) { return (word & FP_FLAG_INVALID) != 0; }

bool FP_STATUS_ZERO_DIVIDE(int word) { return (word & FP_FLAG_ZERO_DIVIDE) != 0; }

void FP_STATUS_CLEAR() { std::feclearexcept(FE_INVALID | FE_DIVBYZERO); }

// ---- Corrector ----

void TDS_SUBTRACT_DERIV_TERM(const Table<double>& T) {
  auto& g = TDS_INTEG;
  const int n = TDS_VAR_COUNT();
  Array1<double> f = v1(TDS.F);
  Array1<const double> fn = v1(TDS_FN());
  if (g.h == 0.0) {
    // States keep their predicted values: only the algebraic part is solved.
    for (int i = 1; i <= n; ++i)
      if (T[i] != 0.0) f[i] = 0.0;
  } else {
    // FN holds h·y', so dividing by h recovers y': with h = 0.01 and fn = 0.02, T·2 is subtracted.
    // Algebraic rows have T = 0 and keep their residual.
    const double rh = 1.0 / g.h;
    for (int i = 1; i <= n; ++i) f[i] -= T[i] * fn[i] * rh;
  }
  // TDS_PREDICT zeroes this count and the convergence test reads it, so this must run once per
  // iteration, ahead of TDS_NEWTON_CORRECT.
  ++g.iterations;
}

// On entry status carries the divergence bound for the first iteration; on return it is 0 or a NaN
// code. index is written only when a NaN is found.
int TDS_NEWTON_CORRECT(int& status, int& index) {
  auto& s = TDS;
  auto& g = TDS_INTEG;
  const int n = TDS_VAR_COUNT();
  const bool stepping = g.h != 0.0;
  Array1<double> yn = v1(TDS_YN());
  Array1<double> dy = v1(s.DY);
  Array1<double> fn = v1(TDS_FN());
  Array1<double> dfn = v1(TDS_DFN());
  for (int i = 1; i <= n; ++i) {
    TdsVar& v = s.Y[i];
    if (v.coef == 0.0) {
      hold(i, stepping);
      continue;
    }
    yn[i] -= dy[i];
    // A zero step also holds a variable lying exactly on its bound; a real step holds it only once
    // it passes. A NaN fails every comparison here, so its correction survives for the convergence
    // test to find.
    if (stepping ? (yn[i] > v.upper || yn[i] < v.lower) : (yn[i] >= v.upper || yn[i] <= v.lower)) {
      yn[i] = yn[i] >= v.upper ? v.upper : v.lower;
      hold(i, stepping);
      continue;
    }
    v.coef = 1.0;
    if (!stepping) continue;
    const bool fast = (v.fast & 1) != 0;
    // The histories must move with y by the method's own constants. At order 2 and h below 0.05,
    // dy = 0.01 takes 0.02 from fn in an ordinary row but 0.015 in a fast one.
    fn[i] -= (fast ? g.k1f : g.k1) * dy[i];
    if (g.q == 2) dfn[i] -= (fast ? g.k2f : g.k2) * dy[i];
  }
  const int nv = 2 * s.nb;
  Array1<double> vn = v1(TDS_VN());
  Array1<double> fvn = v1(TDS_FVN());
  Array1<double> dfvn = v1(TDS_DFVN());
  Array1<const double> dv = v1(s.DV);
  for (int j = 1; j <= nv; ++j) {
    vn[j] -= dv[j];
    if (!stepping) continue;
    fvn[j] -= g.k1f * dv[j];
    if (g.q == 2) dfvn[j] -= g.k2f * dv[j];
  }
  return TDS_NEWTON_CONV_TEST(status, index);
}

int TDS_NEWTON_CONV_TEST(int& status, int& index) {
  auto& s = TDS;
  auto& g = TDS_INTEG;
  // The bound has to be read before status is reused for the result.
  const double bound = status;
  status = 0;
  const int n = TDS_VAR_COUNT();
  const int nv = 2 * s.nb;
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double v = s.DY[i] * s.WGHT1[i];
    sum += v * v;
  }
  if (std::isnan(sum)) {
    index = first_nan(s.DY, n);
    status = TDS_NAN_IN_DY;
    // A large finite sum replaces the NaN so that the comparisons below still work.
    sum = 1.0e7;
  } else {
    for (int j = 1; j <= nv; ++j) {
      const double v = s.DV[j] * s.WGHT2[j];
      sum += v * v;
    }
    if (std::isnan(sum)) {
      // Each bus owns two consecutive unknowns, so entries 5 and 6 both give bus 3.
      index = (first_nan(s.DV, nv) + 1) / 2;
      status = TDS_NAN_IN_DV;
      sum = 1.0e7;
    }
  }
  const double e = n + nv > 0 ? std::sqrt(sum / (n + nv)) : 0.0;
  const int m = g.iterations;
  if (m <= 1) {
    g.e1 = e;
    g.convergence = e;
    if (e < 1.0e-5) return TDS_NEWTON_CONVERGED;
    return e > bound ? TDS_NEWTON_DIVERGED : TDS_NEWTON_CONTINUE;
  }
  // Contraction rate per iteration since the first.
  const double rate = g.e1 > 0.0 ? std::pow(e / g.e1, 1.0 / (m - 1)) : 0.0;
  // With e1 = 0.8 and e = 0.2 at iteration 3, the rate is sqrt(0.25) = 0.5; then 0.2·0.5 = 0.1 is
  // below 0.33·0.5 = 0.165 and the iteration has converged.
  g.convergence = rate;
  // e < 0.33·(1 - rate)/rate, without dividing by a zero rate.
  if (e < 1.0 && e * rate < 0.33 * (1.0 - rate)) return TDS_NEWTON_CONVERGED;
  if (m > g.iteration_limit) return TDS_NEWTON_DIVERGED;
  if (g.h == 0.0) return TDS_NEWTON_REFACTOR;
  if (rate > 1.0 && m >= 3) return TDS_NEWTON_DIVERGED;
  if (m <= 3 && rate <= 0.6) return TDS_NEWTON_CONTINUE;
  // The predictor sets refresh to 3, so the first slow iteration asks for a new factorisation. The
  // next one only counts up, giving the new factors a further iteration before another request.
  if (g.refresh > 0) {
    g.refresh = 0;
    return TDS_NEWTON_REFACTOR;
  }
  ++g.refresh;
  return TDS_NEWTON_CONTINUE;
}

void TDS_LIMITED_HISTORY_RESTART() {
  auto& s = TDS;
  const int n = TDS_VAR_COUNT();
  Array1<double> fn = v1(TDS_FN());
  Array1<double> fn1 = v1(TDS_FN_1());
  Array1<double> dfn = v1(TDS_DFN());
  Array1<double> dfn1 = v1(TDS_DFN_1());
  for (int i = 1; i <= n; ++i) {
    TdsVar& v = s.Y[i];
    if (!(v.limited & 1)) continue;
    // hold() resets the state to 0. Two calls then restart the first derivative with no second
    // one, the third forms the second derivative from a difference, and state 3 leaves the
    // histories alone.
    switch (v.limit_state) {
      case 0:
      case 1:
        fn1[i] = fn[i];
        dfn[i] = dfn1[i] = 0.0;
        ++v.limit_state;
        break;
      case 2:
        dfn[i] = 0.5 * (fn[i] - fn1[i]);
        dfn1[i] = dfn[i];
        v.limit_state = 3;
        break;
      default: break;
    }
  }
}

void TDS_CHECK_RESIDUAL_NAN(int& status, int& row) {
  status = 0;
  int word = 0;
  FP_STATUS_READ(word);
  // Without a raised flag the residual is not searched and row stays untouched. A flag with no NaN
  // in F leaves status at 0.
  if (!FP_STATUS_INVALID(word) && !FP_STATUS_ZERO_DIVIDE(word)) return;
  row = first_nan(TDS.F, TDS_VAR_COUNT());
  if (row != 0) status = FP_STATUS_INVALID(word) ? -1 : -2;
  FP_STATUS_CLEAR();
}

void TDS_LARGEST_MISMATCH(int mode, int& row, double& value) {
  const Table<double>& x = mode == 1 ? TDS.DY : TDS.F;
  const int n = TDS_VAR_COUNT();
  row = 0;
  value = 0.0;
  // The strict comparison keeps the first of equal entries and passes over NaNs; row stays 0 when
  // nothing exceeds zero.
  for (int i = 1; i <= n; ++i)
    if (std::abs(x[i]) > value) {
      value = std::abs(x[i]);
      row = i;
    }
}

double TDS_RESIDUAL_RMS() {
  const int n = TDS_VAR_COUNT();
  if (n <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) sum += TDS.F[i] * TDS.F[i];
  return std::sqrt(sum / n);
}

double TDS_RESIDUAL_MAX() {
  const int n = TDS_VAR_COUNT();
  double m = 0.0;
  for (int i = 1; i <= n; ++i) m = std::max(m, std::abs(TDS.F[i]));
  return m;
}

double TDS_MAX_VOLTAGE_CHANGE(int nb) {
  if (nb <= 0) return 0.0;
  double m = 0.0;
  for (int j = 1; j <= 2 * nb && j <= TDS.DV.capacity(); ++j) m = std::max(m, std::abs(TDS.DV[j]));
  return m;
}

}  // namespace kelvora
