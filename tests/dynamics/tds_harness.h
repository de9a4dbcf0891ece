#pragma once
// Test models for the simulation core and a small run loop that drives them:
// registration, the listing Jacobian pass, the network analysis, the
// initial zero-step solve, then predictor, Newton corrector and step control
// up to the end time, in the order the simulation's run loop calls them.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"

namespace kelvora::tdstest {

// One instance: its variables are first..first+count-1.
struct Model {
  int count = 0;
  std::function<void(int first)> start;     // initial values and time constants
  std::function<void(int first)> jacobian;  // rows (TDS_JAC_PUT / TDS_JAC_END_ROW), B and C entries
  std::function<void(int first)> residual;  // non-linear terms added to F
  int first = 0;
};

// Linear equation rows: row r of `a` (count x count) over the instance's own
// variables, every entry linear.
inline std::function<void(int)> linear_rows(std::vector<std::vector<double>> a) {
  return [a](int first) {
    for (std::size_t r = 0; r < a.size(); ++r) {
      for (std::size_t c = 0; c < a[r].size(); ++c)
        if (a[r][c] != 0.0 || r == c) TDS_JAC_PUT(first + static_cast<int>(c), -1, a[r][c]);
      TDS_JAC_END_ROW();
    }
  };
}

// A network of one bus with a shunt and no injection: V stays 0.
inline void one_bus_network() {
  int status = -1;
  TDS_NET_ALLOC(1, 1, status);
  ASSERT_EQ(status, 0);
  TDS_NET_SET_SHUNT(1, 1.0, -5.0);
}

struct RunResult {
  int status = 0;       // 0, or the first failure (factorisation status, divergence at hmin = 3)
  int steps = 0;        // accepted steps with h > 0
  int rejected = 0;     // error-test rejections
  int divergences = 0;  // Newton divergences
  int factorisations = 0;
  double hmax_seen = 0.0;
  std::vector<double> times;
  std::vector<std::vector<double>> values;  // accepted values of every variable
};

// Registers the models in order and prepares the core; nb network buses are
// taken from TDS_NET.
inline void setup(std::vector<Model>& models, double rtol = 1e-4, double atol = 1e-4, double hmax = 100.0) {
  int n = 0;
  for (const Model& m : models) n += m.count;
  int status = -1;
  TDS_ALLOC_ALL(n, TDS_NET.n, TDS_NET.n + 4, static_cast<int>(models.size()) + 1, status);
  ASSERT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, hmax, 0.001, rtol, atol, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  int p = 1;
  for (Model& m : models) {
    m.first = p;
    m.start(p);
    p += m.count;
    if (m.count > 0) TDS_MODEL_LIST_ADD(m.first, p - 1);
  }
  ASSERT_EQ(p - 1, TDS_VAR_COUNT());
  TDS_SYNC_YN_BUFFERS();
  // Listing pass: builds the coupling chains.
  TDS_JAC_RESET();
  int k = 0;
  for (Model& m : models) {
    if (m.count == 0) continue;
    TDS_MODEL_MARK_ENTRIES(++k);
    m.jacobian(m.first);
  }
  TDS_MODEL_MARK_ENTRIES(k + 1);
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  ASSERT_EQ(status, 0);
}

inline void jacobian_pass(std::vector<Model>& models) {
  TDS_JAC_RESET();
  for (Model& m : models)
    if (m.count > 0) m.jacobian(m.first);
}

// F = f(y) - T·y', HR/HI = Y·V (no device injections in these tests).
inline void residuals(std::vector<Model>& models) {
  TDS_EVAL_LINEAR_PART(TDS.F, TDS_YN());
  for (Model& m : models)
    if (m.residual) m.residual(m.first);
  TDS_SUBTRACT_DERIV_TERM(TDS.T);
  for (int k = 1; k <= TDS.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.0;
  TDS_NET_RESIDUAL(TDS.nb, TDS_VN(), TDS.HR, TDS.HI);
}

inline void factorise(std::vector<Model>& models, int full, RunResult& r) {
  jacobian_pass(models);
  TDS_NET_BUILD_BLOCKS();
  int row = 0, bus = 0, status = 0;
  TDS_FACTORIZE(full, TDS.SS, TDS_INTEG.h, row, bus, status);
  ++r.factorisations;
  if (status != 0 && r.status == 0) r.status = status;
}

inline void record(RunResult& r, double t) {
  r.times.push_back(t);
  std::vector<double> v;
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) v.push_back(TDS_YN()[i]);
  r.values.push_back(v);
}

// Integrates from 0 to t_end as the run loop does: a zero-step solve of the
// initial instant, a first step of h0 taken without an error test, then
// error-controlled steps. The end is treated as the next event, so the last
// step lands on it.
inline RunResult run(std::vector<Model>& models, double t_end, int max_attempts = 100000) {
  RunResult r;
  auto& g = TDS_INTEG;
  double t = 0.0;
  bool event_instant = true, first_step = false, refactor = false, after_divergence = false, accepted = true;
  for (int attempt = 0; attempt < max_attempts && t < t_end - 1e-12 && r.status == 0; ++attempt) {
    if (accepted) TDS_SWAP_STEP_BUFFERS();
    if (event_instant)
      TDS_SET_STEP(0.0);
    else if (refactor)
      TDS_SET_STEP(-1.0);
    TDS_PREDICT(g.atol, g.rtol);
    accepted = true;
    int result = TDS_NEWTON_DIVERGED;
    for (;;) {
      residuals(models);
      if (event_instant || refactor || after_divergence) {
        factorise(models, event_instant ? 1 : 0, r);
        if (r.status != 0) return r;
        refactor = event_instant;
      }
      TDS_BLOCK_SOLVE();
      int status = static_cast<int>((g.h == 0.0 ? 10.0 : 1.0) / g.atol);
      int index = 0;
      result = TDS_NEWTON_CORRECT(status, index);
      if (status != 0) {
        r.status = status;
        return r;
      }
      if (result == TDS_NEWTON_CONVERGED || result == TDS_NEWTON_DIVERGED) break;
      if (result == TDS_NEWTON_REFACTOR) refactor = true;
    }
    if (result == TDS_NEWTON_DIVERGED) {
      accepted = false;
      ++r.divergences;
      refactor = true;
      if (TDS_STEP_AFTER_DIVERGENCE()) {
        r.status = 3;
        break;
      }
      TDS_ITER_COEFFS(1, TDS.SS);
      after_divergence = true;
      continue;
    }
    TDS_LIMITED_HISTORY_RESTART();
    if (event_instant) {
      TDS_RESET_STEP_TO_H0();
      event_instant = false;
    } else if (!first_step) {
      first_step = true;
    } else {
      TDS_ERROR_NORMS(refactor, accepted);
      TDS_STEP_TO_NEXT_EVENT(accepted, refactor, t, t_end);
    }
    after_divergence = false;
    if (!accepted) {
      ++r.rejected;
      continue;
    }
    t += g.h;
    if (g.h > 0.0) ++r.steps;
    r.hmax_seen = std::max(r.hmax_seen, g.h);
    record(r, t);
  }
  return r;
}

}  // namespace kelvora::tdstest
