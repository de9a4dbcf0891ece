/*
 * Models the DC commutator exciter as four or five consecutive states: starts them at rest, fills
 * their Jacobian rows and residuals, and picks the path that drives the regulator. EXC_DC_GATE
 * changes the gate weights, and uel_path then makes rows and residual follow the same path.
 * EXC_DC_INIT has to run first, since it sets the weights and states the others read. What a row
 * puts with -1 is a constant linear term that EXC_DC_RESIDUAL does not add; what it puts with 0
 * the residual works out itself.
 */
#include "dynamics/models/exciters/exciter_dc.h"


#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

// Vuel is left out because that limiter acts through the gate; adding it here would count it
// twice.
double error_signal(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs + r.Voel; }

// Ka y2 on the voltage path.
double regulator_input(const REGT_REC& r, const ExcDcBlock& b) {
  const int f = r.FirstState;
  const auto& y = TDS_YN();
  const double vf = b.kf * y[f] - y[f + 3];
  const double y1 = LeadLag{b.r1}.output(error_signal(r) - vf, y[f + 2]).value;
  const double y2 = b.second_leadlag ? LeadLag{b.r2}.output(y1, y[f + 4]).value : y1;
  return b.ka * y2;
}

bool uel_path(const REGT_REC& r) { return r.WorkA[EXC_GATE_WA] == 0.0; }

}  // namespace

double EXC_DC_SE(const ExcDcBlock& b, double efd) { return EXC_SAT_EXP(b.sat_a, b.sat_b, efd); }

double EXC_DC_SATURATED(const ExcDcBlock& b, double efd) { return EXC_DC_SE(b, efd) * efd; }

double EXC_DC_SATURATED_SLOPE(const ExcDcBlock& b, double efd) { return EXC_SAT_EXP_SLOPE(b.sat_a, b.sat_b, efd); }

void EXC_DC_INIT(REGT_REC& r, const ExcDcBlock& b, double efd0, double x1, double te, double ta, double tb,
                 double tf, double tb1, bool fast) {
  const int f = r.FirstState;
  auto& y = TDS_YN();
  const int flag = fast ? 1 : TDS_FAST_UNSET;
  EXC_GATES_INIT(r, false);
  y[f] = efd0;
  TDS_SET_TIME_CONSTANT(f, te);
  y[f + 1] = x1;
  // At rest VF is 0 and the lead-lags have unit gain, so Ka (Vref - Vc) = x1, which needs Vs and
  // Voel at 0. Ka = 200, x1 = 2 and Vc = 1.02 give Vref = 1.03.
  r.Vref = x1 / b.ka + r.Vc;
  TDS_SET_TIME_CONSTANT(f + 1, ta, flag);
  // X2 holds the 1 - r1 share of the error: with r1 = 0.2 and x1 / Ka = 0.01 it is 0.008, and y1 =
  // 0.008 + 0.2 x 0.01 gives 0.01 again.
  y[f + 2] = x1 * LeadLag{b.r1}.to_state() / b.ka;
  TDS_SET_TIME_CONSTANT(f + 2, tb);
  y[f + 3] = b.kf * efd0;
  TDS_SET_TIME_CONSTANT(f + 3, tf, flag);
  if (b.second_leadlag) {
    y[f + 4] = x1 * LeadLag{b.r2}.to_state() / b.ka;
    TDS_SET_TIME_CONSTANT(f + 4, tb1);
  }
}

void EXC_DC_ROWS(int slot, REGT_REC& r, const ExcDcBlock& b) {
  const int f = r.FirstState;
  const double efd = TDS_YN()[f];
  const double ka = b.ka, kf = b.kf, r1 = b.r1, r2 = b.r2;
  const LeadLag l1{r1}, l2{r2};
  // Entries of k u in the lead-lag rows: Vc with -k, the stabiliser and
  // the OEL with k (the UEL does not enter u).
  auto error_entries = [&](double k) {
    EXC_VC_ENTRIES(slot, -k);
    EXC_VS_ENTRIES(slot, k);
    EXC_VOEL_ENTRIES(slot, k);
    REGT.point_at(slot);
  };
  // Efd
  TDS_JAC_PUT(f, 0, -(b.ke + EXC_DC_SATURATED_SLOPE(b, efd)));
  TDS_JAC_PUT(f + 1, -1, 1.0);
  TDS_JAC_END_ROW();
  // X1: the same columns whatever the path, so that the pattern stays.
  const double c = TDS_STATE_FREE_COEF(f + 1);
  const double v = c != 0.0 && !uel_path(r) ? 1.0 : 0.0;  // voltage path in effect
  const double w = c != 0.0 && uel_path(r) ? 1.0 : 0.0;   // UEL path in effect
  // Direct gain from u to Ka y2, past the states: Ka = 200, r1 = 0.2 and r2 = 0.5 give 20. X2
  // enters after the first ratio and X4 after both, hence their factors Ka r2 and Ka.
  const double krr = ka * r1 * (b.second_leadlag ? r2 : 1.0);
  EXC_VC_ENTRIES(slot, -v * krr);
  TDS_JAC_PUT(f, 0, -v * krr * kf);
  TDS_JAC_PUT(f + 1, 0, -c);
  TDS_JAC_PUT(f + 2, 0, v * ka * (b.second_leadlag ? r2 : 1.0));
  TDS_JAC_PUT(f + 3, 0, v * krr);
  if (b.second_leadlag) TDS_JAC_PUT(f + 4, 0, v * ka);
  EXC_VS_ENTRIES(slot, v * krr);
  EXC_VUEL_ENTRIES(slot, w * ka);
  EXC_VOEL_ENTRIES(slot, v * krr);
  REGT.point_at(slot);
  TDS_JAC_END_ROW();
  // X2
  error_entries(l1.to_state());
  TDS_JAC_PUT(f, -1, -l1.to_state() * kf);
  TDS_JAC_PUT(f + 2, -1, l1.rate(0.0, 0.0).dx);
  TDS_JAC_PUT(f + 3, -1, l1.to_state());
  TDS_JAC_END_ROW();
  // X3
  TDS_JAC_PUT(f, -1, kf);
  TDS_JAC_PUT(f + 3, -1, -1.0);
  TDS_JAC_END_ROW();
  if (!b.second_leadlag) return;
  // X4
  const double q = r1 * l2.to_state();
  error_entries(q);
  TDS_JAC_PUT(f, -1, -q * kf);
  TDS_JAC_PUT(f + 2, -1, l2.to_state());
  TDS_JAC_PUT(f + 3, -1, q);
  TDS_JAC_PUT(f + 4, -1, l2.rate(0.0, 0.0).dx);
  TDS_JAC_END_ROW();
}

void EXC_DC_RESIDUAL(REGT_REC& r, const ExcDcBlock& b) {
  const int f = r.FirstState;
  const auto& y = TDS_YN();
  const double efd = y[f];
  TDS.F[f] -= EXC_DC_SATURATED(b, efd) + b.ke * efd;
  const double u = error_signal(r);
  const double d = uel_path(r) ? b.ka * r.Vuel - y[f + 1] : regulator_input(r, b) - y[f + 1];
  // Set, not added to: d already holds the whole right side, because the X1 row puts its columns
  // with 0.
  TDS.F[f + 1] = TDS_LIMITED_DERIVATIVE(f + 1, d);
  TDS.F[f + 2] += LeadLag{b.r1}.to_state() * u;
  if (b.second_leadlag) TDS.F[f + 4] += b.r1 * LeadLag{b.r2}.to_state() * u;
}

void EXC_DC_GATE(int slot, REGT_REC& r, const ExcDcBlock& b, int& changed) {
  // Without a UEL the weights of EXC_DC_INIT stand and the voltage path stays in effect.
  if (UEL_SLOT_TYPE(slot) == 0) return;
  // The gate weighs the error at the voltage the last residual pass
  // measured, against the limiter signals as they are now.
  EXC_REFRESH_CONTROLLER_SIGNALS(slot);
  EXC_GATES_DECIDE(slot, r, regulator_input(r, b), false, changed);
  REGT.point_at(slot);
}

}  // namespace kelvora
