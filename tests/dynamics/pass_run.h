#pragma once
// A simulation of the present case through the model passes: start-up as a
// run does it (network refresh, load work records, initialisation pass,
// listing pass, network analysis), residuals and finite-difference checks of
// the models' Jacobian rows and couplings, and the run loop reduced to what
// a case without events needs (zero-step solve of the first instant, then
// predictor, Newton corrector and error-controlled steps, the load ramps
// after each accepted step).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/loads/loadm.h"
#include "core/params.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/registry/passes.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora::passtest {

// Reads one model record (keyword already consumed) of the given type from
// its data lines through mode 1; DYN_STATUS tells how it went.
inline void read_record(int type, const std::string& lines) {
  // One file per process: the suites of this executable run side by side.
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_passtest_record_" + std::to_string(::getpid()) + ".dyn");
  {
    std::ofstream out(path);
    out << lines;
  }
  ASSERT_EQ(rt::UNIT_OPEN(DYN_READ_UNIT, path, rt::OpenMode::READ), 0);
  DYN_STATUS = 0;
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_READ, type, arg);
  rt::UNIT_CLOSE(DYN_READ_UNIT);
  std::filesystem::remove(path);
}

// Writes registry entry `entry` through mode -3 and returns the text.
inline std::string write_record(int entry) {
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_passtest_write_" + std::to_string(::getpid()) + ".dyn");
  EXPECT_EQ(rt::UNIT_OPEN(DYN_WRITE_UNIT, path, rt::OpenMode::WRITE), 0);
  int arg = 0;
  DYN_DISPATCH_DIN(DYN_MODE_WRITE, entry, arg);
  rt::UNIT_CLOSE(DYN_WRITE_UNIT);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(path);
  return text;
}

// An infinite bus at bus 1 taking all of its generation; `params` is its
// parameter line (X on the system base, then D).
inline void add_infinite_bus(const std::string& params = "  0 0") {
  BINF_SET_COUNT(1);
  int id = 1, st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, 1, "B.Infin.", EXTNUM{1, 0}, EXTNUM{}, 2, id, BINF_TYPE, st);
  ASSERT_EQ(st, 0);
  BINF[1].bus = EXTNUM{1, 0};
  BINF[1].din = DIN_COUNT();
  DYN_SET_LINE(DYN_EDIT_LINE, "  1 xx 100 100");
  DYN_SET_LINE(DBF1[1], params);
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, BINF[1].din, arg);
}

// Network, load work records, initial values of every model; `before_check`
// runs between the initialisation pass and the listing pass (uncovered
// generation into shunts, for instance).
inline void start(int vars, const std::function<void()>& before_check = {}) {
  int status = -1;
  TDS_NET_ALLOC(BUS_COUNT(), std::max(BRANCH_COUNT, 1), status);
  ASSERT_EQ(status, 0);
  TDS_ALLOC_ALL(std::max(vars, 1), BUS_COUNT(), BUS_COUNT() + 4, DIN_COUNT() + 2, status);
  ASSERT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  DYN_REFRESH_NETWORK();
  LOADM_ALLOC(status);
  ASSERT_EQ(status, 0);
  DYN_INIT_PASS(status);
  ASSERT_EQ(status, 0);
  if (before_check) before_check();
  // The initial check is also the listing pass that builds the coupling chains.
  DYN_CHECK_INITIAL(status);
  ASSERT_EQ(status, 0);
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  ASSERT_EQ(status, 0);
}

inline void stop() {
  int st = 0;
  LOADM_FREE(st);
  TDS_FREE_ALL(st);
  TDS_NET_FREE(st);
}

// F and the network residual Y·V - I at the present values.
inline void residuals() {
  for (int k = 1; k <= TDS.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.0;
  int refactor = 0, event = 0, status = 0;
  DYN_DERIV_PASS(refactor, event, status);
  ASSERT_EQ(status, 0);
  TDS_NET_RESIDUAL(TDS.nb, TDS_VN(), TDS.HR, TDS.HI);
}

inline double largest_residual() {
  residuals();
  double m = 0.0;
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) m = std::max(m, std::abs(TDS.F[i]));
  return m;
}

inline double largest_mismatch() {
  residuals();
  double m = 0.0;
  for (int k = 1; k <= TDS.nb; ++k) m = std::max(m, std::hypot(TDS.HR[k], TDS.HI[k]));
  return m;
}

inline double a_entry(int row, int col) {
  double s = 0.0;
  for (int p = TDS.POINTA[row]; p < TDS.POINTA[row + 1]; ++p)
    if (TDS.COLA[p] == col) s += TDS.A[p];
  return s;
}
// Row `row` of A holds exactly the expected (column, value) entries, in
// that order, each value within 1e-12, and B holds no bus-voltage entry of it.
inline void expect_a_row_alone(int row, const std::vector<std::pair<int, double>>& expected) {
  ASSERT_EQ(TDS.POINTA[row + 1] - TDS.POINTA[row], static_cast<int>(expected.size()));
  for (std::size_t e = 0; e < expected.size(); ++e) {
    const int p = TDS.POINTA[row] + static_cast<int>(e);
    EXPECT_EQ(TDS.COLA[p], expected[e].first) << e;
    EXPECT_NEAR(TDS.A[p], expected[e].second, 1e-12) << e;
  }
  for (int k = 1; k <= TDS.count_b; ++k) EXPECT_NE(TDS.LINB[k], row) << "bus-voltage entry " << TDS.CLNB[k];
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

// The synchronous machines of the registry that take part in the run.
inline std::vector<int> machines_in_run() {
  std::vector<int> slots;
  for (int slot = 1; slot <= MACH_COUNT(); ++slot) {
    const MAQ_REC& m = MAQ[slot];
    const int e = m.DinIndex;
    if (m.SmType < 1 || m.SmType > 5 || e < 1 || e > DIN_COUNT() || DIN[e].category != DYN_CAT_SGEN ||
        DIN[e].instance != slot || !IS_TRUE(DIN[e].active) || !MACH_IN_RUN(slot))
      continue;
    slots.push_back(slot);
  }
  return slots;
}

// A row that holds a machine's air-gap power Pe written with the stator
// equations, as the machine's speed row and the controllers measuring Pe do:
// the row, the row of the machine's Id equation (Iq's follows), the currents
// and the row's factor on Pe. Its reference is the difference of the row
// plus coef (Iq times that of the Id equation and Id times that of the Iq
// equation): the full derivative of Pe differs from the written one by Iq
// and Id times the stator rows, the same once they are eliminated.
struct StatorFold {
  int row, id_row;
  double id, iq, coef;
};
// The folds of every synchronous machine of the registry in the run: its
// speed row (factor -k, k = 1/w for SM04 and SM05 under the speed option,
// else 1) and each other row that moves with the machine's Pe, with the
// factor found by moving Pe alone (its armature resistance: Pe changes by
// (Id^2 + Iq^2) per unit of Ra, the stator rows too, which are left alone).
inline std::vector<StatorFold> machine_stator_folds() {
  std::vector<StatorFold> folds;
  const int n = TDS_VAR_COUNT();
  std::vector<double> f_up(static_cast<std::size_t>(n) + 1);
  for (const int slot : machines_in_run()) {
    MAQ_REC& m = MAQ[slot];
    const int w_row = m.AnglePos - 1, id_row = m.CurrentPos;
    const double w = TDS_YN()[w_row], id = TDS_YN()[id_row], iq = TDS_YN()[id_row + 1];
    const double k = PRM_SGEN_FREQ && m.SmType >= 4 ? 1.0 / w : 1.0;
    folds.push_back({w_row, id_row, id, iq, -k});
    const double i2 = id * id + iq * iq, ra = m.Ra, dra = 1e-4;
    if (i2 < 1e-8) continue;
    m.Ra = ra + dra;
    residuals();
    for (int i = 1; i <= n; ++i) f_up[i] = TDS.F[i];
    m.Ra = ra - dra;
    residuals();
    m.Ra = ra;
    for (int i = 1; i <= n; ++i) {
      const double coef = (f_up[i] - TDS.F[i]) / (2 * dra * i2);
      if (i != w_row && i != id_row && i != id_row + 1 && std::abs(coef) > 1e-9)
        folds.push_back({i, id_row, id, iq, coef});
    }
  }
  // The caller forms the residuals at the state again before it builds the Jacobian.
  return folds;
}

// An entry of A whose reference is the difference plus `delta`.
struct Fold {
  int row, col;
  double delta;
};
// SM03's two field rows carry d(Sr x)/dy = Sr [x = y] + k x y with
// k = (SatB - 1) Sr / E' (the slope of Sr over E', divided by E', only at
// E' = 1) and the q-axis share (Xq - Xl)/(Xd - Xl) of the reactances: the
// four saturation entries are compared with that form. A controller row
// that takes the field current copies the field row's entries times a
// factor c (the same at E'q, E'd and Id): it gets c times the field row's
// folds. Read from A: call after the Jacobian pass.
inline std::vector<Fold> sm03_saturation_folds() {
  std::vector<Fold> folds;
  for (const int slot : machines_in_run()) {
    const MAQ_REC& m = MAQ[slot];
    if (m.SmType != 3) continue;
    const int n = m.FirstState;
    const double eq = TDS_YN()[n], ed = TDS_YN()[n + 1];
    const double e = std::max(std::hypot(eq, ed), 0.00001), x = (e - 0.8) * m.SatB;
    const bool capped = !(x <= 10.0);
    const double sr = (capped ? m.SatA * 22026.0 : m.SatA * std::exp(x)) / e;
    const double exact = capped ? -sr / (e * e) : (m.SatB * e - 1.0) * sr / (e * e);
    const double given = (m.SatB - 1.0) * sr / e;
    const double kr = m.Xd != m.Xl ? (m.Xq - m.Xl) / (m.Xd - m.Xl) : m.Cd;
    const double d_eq = -(given - exact) * eq * eq, d_ed = -(given - exact) * eq * ed;
    folds.push_back({n, n, d_eq});
    folds.push_back({n, n + 1, d_ed});
    const int id = m.CurrentPos;
    const double f_eq = a_entry(n, n), f_ed = a_entry(n, n + 1), f_id = a_entry(n, id);
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-12 * (1.0 + std::abs(y)); };
    for (int i = 1; i <= TDS_VAR_COUNT() && f_eq != 0.0; ++i) {
      if (i == n || i == n + 1) continue;
      const double c = a_entry(i, n) / f_eq;
      if (c != 0.0 && same(a_entry(i, n + 1), c * f_ed) && same(a_entry(i, id), c * f_id)) {
        folds.push_back({i, n, c * d_eq});
        folds.push_back({i, n + 1, c * d_ed});
      }
    }
    folds.push_back({n + 1, n, -(kr * given - m.Cd * exact) * ed * eq});
    folds.push_back({n + 1, n + 1, -kr * (sr + given * ed * ed) + m.Cd * (sr + exact * ed * ed)});
  }
  return folds;
}


// A row whose reference is its difference plus coef times that of row src.
struct RowFold {
  int row, src;
  double coef;
};
// The compound-source exciters (AVR14, AVR20: VB, VE, FEX, Ifd from the
// fifth variable on; AVR15 and AVR26 from the fourth) form the loading factor's row
// FEX(Kc Ifd / VE) - FEX with VE computed from the network, and put its VE
// derivative c at the variable VE instead of the network's columns: the
// row is the difference less c times that of the VE row (VE - variable).
// c here is the difference of the rectifier's loading curve at the fresh VE
// (the variable plus the VE row's residual). Call with the residuals formed.
inline std::vector<RowFold> exciter_source_folds() {
  const auto fex = [](double in) {
    if (in <= 0.0) return 1.0;
    if (in <= 0.433) return 1.0 - 0.577 * in;
    if (in < 0.75) return std::sqrt(0.75 - in * in);
    if (in < 1.0) return 1.732 * (1.0 - in);
    return 0.0;
  };
  std::vector<RowFold> folds;
  for (const int slot : machines_in_run()) {
    if (!REGT.valid(slot)) continue;
    const REGT_REC& r = REGT.at(slot);
    const int kc_at = r.Type == 14 || r.Type == 20 ? 11 : r.Type == 15 ? 14 : r.Type == 26 ? 15 : 0;
    if (kc_at == 0) continue;
    const int ve_row = r.FirstState + (r.Type == 14 || r.Type == 20 ? 5 : 4);
    const double kc = r.P[kc_at], ve = TDS_YN()[ve_row] + TDS.F[ve_row];
    const double x = kc * TDS_YN()[ve_row + 2], h = 1e-6 * ve;
    folds.push_back({ve_row + 1, ve_row, -(fex(x / (ve + h)) - fex(x / (ve - h))) / (2 * h)});
  }
  return folds;
}

// Every row of A, B and C against central differences of the residuals:
// A and C over the model variables, B over the bus voltages. The passes
// default to the model registry's; `residual_pass` leaves F and the network
// residual Y·V - I, `jacobian_pass` assembles A, B and C. Entries of A that
// `left_out`(row, column) names are not compared. A machine's speed row and
// the controller rows measuring its Pe hold the air-gap power written with
// the stator equations: they are compared with the folded differences of
// `StatorFold`, the same rows on the stator equations' solution once they
// are eliminated (without the speed option exactly so everywhere; with it,
// at w = 1 for the Id and Iq columns). SM03's saturation entries and the
// compound-source exciters' loading rows are compared with their own forms
// (above).
inline void expect_jacobian_matches_differences(double tol, const std::function<void()>& residual_pass = {},
                                                const std::function<void()>& jacobian_pass = {},
                                                const std::function<bool(int, int)>& left_out = {},
                                                int passes = 1) {
  // `passes` residual passes per point, for models whose residuals read
  // values an earlier pass stored.
  const auto residuals = [&residual_pass, passes] {
    for (int p = 0; p < passes; ++p) {
      if (residual_pass) {
        residual_pass();
      } else {
        passtest::residuals();
      }
    }
  };
  // Machines are the registry's: custom passes bring their own rows.
  const std::vector<StatorFold> folds =
      residual_pass || jacobian_pass ? std::vector<StatorFold>{} : machine_stator_folds();
  // The Jacobian is taken where the residuals were last formed, as in a run.
  residuals();
  const std::vector<RowFold> sources =
      residual_pass || jacobian_pass ? std::vector<RowFold>{} : exciter_source_folds();
  if (jacobian_pass) {
    jacobian_pass();
  } else {
    DYN_JACOBIAN_PASS();
  }
  const int n = TDS_VAR_COUNT(), nb = TDS.nb;
  const double d = 1e-7;
  const std::vector<Fold> sat = residual_pass || jacobian_pass ? std::vector<Fold>{} : sm03_saturation_folds();
  std::vector<double> g(static_cast<std::size_t>(n) + 1);
  // The differences of F for the column just perturbed (0: a bus voltage),
  // Pe rows and the saturation entries folded.
  const auto differences = [&](const std::vector<double>& f_up, int col) {
    for (int i = 1; i <= n; ++i) g[i] = (f_up[i] - TDS.F[i]) / (2 * d);
    for (const StatorFold& s : folds) g[s.row] += s.coef * (s.iq * g[s.id_row] + s.id * g[s.id_row + 1]);
    for (const RowFold& f : sources) g[f.row] += f.coef * g[f.src];
    for (const Fold& f : sat)
      if (f.col == col) g[f.row] += f.delta;
  };
  std::vector<double> f1(static_cast<std::size_t>(n) + 1), hr1(static_cast<std::size_t>(nb) + 1),
      hi1(static_cast<std::size_t>(nb) + 1);
  auto keep = [&] {
    for (int i = 1; i <= n; ++i) f1[i] = TDS.F[i];
    for (int k = 1; k <= nb; ++k) hr1[k] = TDS.HR[k], hi1[k] = TDS.HI[k];
  };
  for (int j = 1; j <= n; ++j) {
    const double y0 = TDS_YN()[j];
    TDS_YN()[j] = y0 + d;
    residuals();
    keep();
    TDS_YN()[j] = y0 - d;
    residuals();
    TDS_YN()[j] = y0;
    differences(f1, j);
    for (int i = 1; i <= n; ++i) {
      if (!left_out || !left_out(i, j)) {
        EXPECT_NEAR(a_entry(i, j), g[i], tol) << i << "," << j;
      }
    }
    // C is the derivative of the injection part of the network residual.
    for (int k = 1; k <= nb; ++k) {
      EXPECT_NEAR(c_entry(2 * k - 1, j), (hr1[k] - TDS.HR[k]) / (2 * d), tol) << k << "," << j;
      EXPECT_NEAR(c_entry(2 * k, j), (hi1[k] - TDS.HI[k]) / (2 * d), tol) << k << "," << j;
    }
  }
  for (int j = 1; j <= 2 * nb; ++j) {
    const double v0 = TDS_VN()[j];
    TDS_VN()[j] = v0 + d;
    residuals();
    keep();
    TDS_VN()[j] = v0 - d;
    residuals();
    TDS_VN()[j] = v0;
    differences(f1, 0);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(b_entry(i, j), g[i], tol) << i << "," << j;
  }
  residuals();
}

// A controller's parameters as the test bench's sweep stores them, against
// the same values read from its data line: for each parameter j the start
// (values, residuals, rows of A) after `set`(j, v) must match the start
// after `set`(j, v) and `reread` (the line written and parsed again), for
// v a little above the parameter's value. `reread` returns false when the
// reading's checks change a value (the sweep stores its values unchecked):
// no case then. Returns the number of parameters compared.
struct SweptController {
  int count = 0;
  std::function<double(int)> saved_value;
  std::function<void()> restore;
  std::function<void(int, double)> set;
  std::function<bool()> reread;
  std::function<void()> restart;
};
inline int expect_swept_starts_as_read(const SweptController& d) {
  struct Start {
    std::vector<double> y, f, a;
  };
  auto started = [&] {
    d.restart();
    Start s;
    residuals();
    DYN_JACOBIAN_PASS();
    const int n = TDS_VAR_COUNT();
    for (int i = 1; i <= n; ++i) {
      s.y.push_back(TDS_YN()[i]);
      s.f.push_back(TDS.F[i]);
      for (int j = 1; j <= n; ++j) s.a.push_back(a_entry(i, j));
    }
    return s;
  };
  auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * (1.0 + std::abs(b)); };
  int compared = 0;
  for (int j = 1; j <= d.count; ++j) {
    SCOPED_TRACE(j);
    const double v = std::round((d.saved_value(j) * 1.05 + 0.01) * 1e4) / 1e4;
    d.restore();
    d.set(j, v);
    const Start swept = started();
    d.restore();
    d.set(j, v);
    if (!d.reread()) continue;
    ++compared;
    const Start read = started();
    EXPECT_EQ(swept.y.size(), read.y.size());
    if (swept.y.size() != read.y.size()) continue;
    for (std::size_t i = 0; i < swept.y.size(); ++i) {
      EXPECT_PRED2(near, swept.y[i], read.y[i]) << "variable " << i + 1;
      EXPECT_PRED2(near, swept.f[i], read.f[i]) << "residual " << i + 1;
    }
    for (std::size_t i = 0; i < swept.a.size(); ++i) EXPECT_PRED2(near, swept.a[i], read.a[i]) << "entry " << i;
  }
  d.restore();
  return compared;
}

struct Run {
  double t = 0.0;
  int steps = 0;
  double drift = 0.0;  // largest change of any variable or voltage from its start
};

// Runs from 0 to t_end; after each accepted step the load ramps advance and
// `after_step`, when given, sees the new time. With `events` the run-time
// event list is followed as the run loop does: steps end on an event's time,
// the event is applied and the instant solved again (the list must have been
// set up by TDS_EVENTS_CLEAR / TDS_EVENTS_INIT).
inline Run run(double t_end, const std::function<void(double)>& after_step = {}, bool events = false) {
  Run r;
  const int n = TDS_VAR_COUNT(), nb = TDS.nb;
  std::vector<double> y0(static_cast<std::size_t>(n) + 1), v0(2 * static_cast<std::size_t>(nb) + 1);
  for (int i = 1; i <= n; ++i) y0[i] = TDS_YN()[i];
  for (int i = 1; i <= 2 * nb; ++i) v0[i] = TDS_VN()[i];
  auto& g = TDS_INTEG;
  bool event_instant = true, first_step = false, refactor = false, accepted = true, after_divergence = false;
  TDS_TIME = 0.0;
  for (int attempt = 0; attempt < 100000 && r.t < t_end - 1e-12; ++attempt) {
    if (events && accepted && !event_instant && TDS_NEXT_EVENT_TIME() <= r.t + 1e-9) {
      bool resolve = false;
      TDS_APPLY_DUE_EVENTS(resolve);
      event_instant = true;
    }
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
      if (event_instant || refactor || after_divergence) {
        DYN_JACOBIAN_PASS();
        TDS_NET_BUILD_BLOCKS();
        int row = 0, bus = 0, status = 0;
        TDS_FACTORIZE(event_instant ? 1 : 0, TDS.SS, g.h, row, bus, status);
        EXPECT_EQ(status, 0);
        if (status != 0) return r;
        refactor = event_instant;
      }
      TDS_BLOCK_SOLVE();
      int status = static_cast<int>((g.h == 0.0 ? 10.0 : 1.0) / g.atol), index = 0;
      result = TDS_NEWTON_CORRECT(status, index);
      EXPECT_EQ(status, 0);
      if (result == TDS_NEWTON_CONVERGED || result == TDS_NEWTON_DIVERGED) break;
      if (result == TDS_NEWTON_REFACTOR) refactor = true;
    }
    // A diverged step is taken again, shorter, with a fresh Jacobian at
    // every iteration until one converges (as the run loop does).
    if (result == TDS_NEWTON_DIVERGED && !event_instant && !TDS_STEP_AFTER_DIVERGENCE()) {
      accepted = false;
      refactor = true;
      after_divergence = true;
      TDS_ITER_COEFFS(1, TDS.SS);
      continue;
    }
    after_divergence = false;
    EXPECT_EQ(result, TDS_NEWTON_CONVERGED) << "t = " << r.t;
    if (result != TDS_NEWTON_CONVERGED) return r;
    // The discrete logic sees only steps that stand: an attempt the error
    // test rejects is taken again from the last accepted point.
    int changed = 0, accept = -1;
    if (event_instant) {
      DYN_LIMITS_PASS(changed, accept);
      TDS_RESET_STEP_TO_H0();
      event_instant = false;
    } else if (!first_step) {
      DYN_LIMITS_PASS(changed, accept);
      first_step = true;
    } else {
      TDS_ERROR_NORMS(refactor, accepted);
      if (accepted) DYN_LIMITS_PASS(changed, accept);
      TDS_STEP_TO_NEXT_EVENT(accepted, refactor, r.t, events ? std::min(t_end, TDS_NEXT_EVENT_TIME()) : t_end);
    }
    if (!accepted) continue;
    r.t += g.h;
    TDS_TIME = r.t;
    if (g.h > 0.0) {
      ++r.steps;
      LOADM_CALL(LOADM_MODE_RAMP_STEP, 0, 0, g.h, r.t);
    }
    for (int i = 1; i <= n; ++i) r.drift = std::max(r.drift, std::abs(TDS_YN()[i] - y0[i]));
    for (int i = 1; i <= 2 * nb; ++i) r.drift = std::max(r.drift, std::abs(TDS_VN()[i] - v0[i]));
    if (after_step) after_step(r.t);
  }
  return r;
}

}  // namespace kelvora::passtest
