#pragma once
// Drives the registry's model passes on the simulation core the way the run
// loop does: initialisation, the listing Jacobian pass and the network
// analysis, then the zero-step solve of the first instant, predictor, Newton
// corrector and error-controlled steps up to the end. Also the finite-
// difference reading of the assembled A, B and C entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/passes.h"

namespace kelvora::dynrun {

// Allocates the core for n variables on the TDS_NET network, runs the
// initialisation pass, the listing pass and the network analysis. The
// caller has set the bus voltages of the power flow first (set_voltages).
inline void start(int n, const std::function<void()>& set_voltages, double hmax = 100.0) {
  int status = -1;
  TDS_ALLOC_ALL(n, TDS_NET.n, TDS_NET.n + 4, DIN_COUNT() + 1, status);
  ASSERT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, hmax, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  set_voltages();
  DYN_INIT_PASS(status);
  ASSERT_EQ(status, 0);
  TDS_JAC_RESET();
  int k = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    if (!IS_TRUE(DIN[i].active)) continue;
    TDS_MODEL_MARK_ENTRIES(++k);
    int zero = 0;
    DYN_DISPATCH_DIN(DYN_MODE_JACOBIAN, i, zero);
  }
  TDS_MODEL_MARK_ENTRIES(k + 1);
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  ASSERT_EQ(status, 0);
}

inline void stop() {
  int st = 0;
  TDS_FREE_ALL(st);
  TDS_NET_FREE(st);
}

// F of the models and the network residual Y·V - I at the present values.
inline void residuals() {
  for (int k = 1; k <= TDS.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.0;
  int refactor = 0, event = 0, status = 0;
  DYN_DERIV_PASS(refactor, event, status);
  ASSERT_EQ(status, 0);
  TDS_NET_RESIDUAL(TDS.nb, TDS_VN(), TDS.HR, TDS.HI);
}

inline double a_entry(int row, int col) {
  double s = 0.0;
  for (int p = TDS.POINTA[row]; p < TDS.POINTA[row + 1]; ++p)
    if (TDS.COLA[p] == col) s += TDS.A[p];
  return s;
}

inline double b_entry(int row, int col) {
  double s = 0.0;
  for (int c = 1; c <= TDS.count_b; ++c)
    if (TDS.LINB[c] == row && TDS.CLNB[c] == col) s += TDS.B[c];
  return s;
}

inline double c_entry(int row, int col) {
  double s = 0.0;
  for (int c = 1; c <= TDS.count_c; ++c)
    if (TDS.LNEC[c] == row && TDS.COLC[c] == col) s += TDS.C[c];
  return s;
}

// Every entry of A (rows x variables), B (rows x network unknowns) and C
// (network rows x variables) against central differences of F and of the
// injection part of the network residual, at the present point.
inline void expect_jacobian_matches(double tol) {
  DYN_JACOBIAN_PASS();
  const int n = TDS_VAR_COUNT();
  const int nv = 2 * TDS.nb;
  const double d = 1e-7;
  auto column = [&](Table<double>& x, int j, std::vector<double>& df, std::vector<double>& dh) {
    const double x0 = x[j];
    x[j] = x0 + d;
    residuals();
    std::vector<double> f1;
    for (int i = 1; i <= n; ++i) f1.push_back(TDS.F[i]);
    std::vector<double> h1;
    for (int k = 1; k <= TDS.nb; ++k) {
      h1.push_back(TDS.HR[k]);
      h1.push_back(TDS.HI[k]);
    }
    x[j] = x0 - d;
    residuals();
    x[j] = x0;
    df.assign(n, 0.0);
    dh.assign(nv, 0.0);
    for (int i = 0; i < n; ++i) df[i] = (f1[i] - TDS.F[i + 1]) / (2 * d);
    for (int k = 1; k <= TDS.nb; ++k) {
      dh[2 * k - 2] = (h1[2 * k - 2] - TDS.HR[k]) / (2 * d);
      dh[2 * k - 1] = (h1[2 * k - 1] - TDS.HI[k]) / (2 * d);
    }
  };
  std::vector<double> df, dh;
  for (int j = 1; j <= n; ++j) {
    column(TDS_YN(), j, df, dh);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(a_entry(i, j), df[i - 1], tol) << "A(" << i << "," << j << ")";
    // C is the derivative of the injection part of the network residual.
    for (int r = 1; r <= nv; ++r) EXPECT_NEAR(c_entry(r, j), dh[r - 1], tol) << "C(" << r << "," << j << ")";
  }
  for (int j = 1; j <= nv; ++j) {
    column(TDS_VN(), j, df, dh);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(b_entry(i, j), df[i - 1], tol) << "B(" << i << "," << j << ")";
  }
}

struct RunResult {
  bool ok = true;
  double t = 0.0;
  int steps = 0;
};

// Integrates from 0 to t_end; after every accepted step calls on_step(t).
inline RunResult run(double t_end, const std::function<void(double)>& on_step) {
  RunResult r;
  auto& g = TDS_INTEG;
  double t = 0.0;
  bool event_instant = true, first_step = false, refactor = false, accepted = true;
  for (int attempt = 0; attempt < 200000 && t < t_end - 1e-12; ++attempt) {
    if (accepted) TDS_SWAP_STEP_BUFFERS();
    if (event_instant) {
      TDS_SET_STEP(0.0);
    } else if (refactor) {
      TDS_SET_STEP(-1.0);
    }
    TDS_PREDICT(g.atol, g.rtol);
    accepted = true;
    int result = TDS_NEWTON_DIVERGED;
    for (int it = 0; it < 50; ++it) {
      residuals();
      TDS_SUBTRACT_DERIV_TERM(TDS.T);
      if (event_instant || refactor) {
        DYN_JACOBIAN_PASS();
        TDS_NET_BUILD_BLOCKS();
        int row = 0, bus = 0, status = 0;
        TDS_FACTORIZE(event_instant ? 1 : 0, TDS.SS, g.h, row, bus, status);
        if (status != 0) {
          r.ok = false;
          return r;
        }
        refactor = event_instant;
      }
      TDS_BLOCK_SOLVE();
      int status = static_cast<int>((g.h == 0.0 ? 10.0 : 1.0) / g.atol), index = 0;
      result = TDS_NEWTON_CORRECT(status, index);
      if (status != 0) {
        r.ok = false;
        return r;
      }
      if (result == TDS_NEWTON_CONVERGED || result == TDS_NEWTON_DIVERGED) break;
      if (result == TDS_NEWTON_REFACTOR) refactor = true;
    }
    if (result != TDS_NEWTON_CONVERGED) {
      r.ok = false;
      return r;
    }
    int changed = 0, accept = -1;
    DYN_LIMITS_PASS(changed, accept);
    if (event_instant) {
      TDS_RESET_STEP_TO_H0();
      event_instant = false;
    } else if (!first_step) {
      first_step = true;
    } else {
      TDS_ERROR_NORMS(refactor, accepted);
      TDS_STEP_TO_NEXT_EVENT(accepted, refactor, t, t_end);
    }
    if (!accepted) continue;
    t += g.h;
    if (g.h > 0.0) ++r.steps;
    on_step(t);
  }
  r.t = t;
  return r;
}

}  // namespace kelvora::dynrun
