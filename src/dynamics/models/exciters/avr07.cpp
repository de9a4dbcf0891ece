// AVR07: a static exciter with a proportional-integral output stage. The
// error Vref - Vc + Vs passes a lead-lag (1 + s Tc)/(1 + s Tb) and the
// regulator lag Ka/(1 + s Ta) to VA; VA passes the limiter gates, and the
// gated signal g drives the integrator Te dX1/dt = g (held in [Vmin, Vmax]);
// Efd = X1 + Ke g, clamped to [Efdmin Vt - Kc Ifd, Efdmax Vt - Kc Ifd]. In
// steady state the integrator carries the whole field voltage.

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, KE, TE, VMIN, VMAX, EFDMIN, EFDMAX, TC, TB, KC, ELO = 13, EHI = 14 };
enum { VT = 1, GL, K0 };  // WorkB

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 100.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)", "Ta  ", "s", "regulator time constant", 0.01},
    {"Ke", "Ke  ", "pu", "proportional gain of the output stage", 1.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Te(s)>0", "Te  ", "s", "integration time constant of the output stage", 2.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmin", "Vmin", "pu", "lower bound of the integrator X1", -5.0},
    {"Vmax", "Vmax", "pu", "upper bound of X1", 6.0},
    {"Efdmin", "Efdn", "pu", "lower output bound per unit of terminal voltage", -5.0},
    {"Efdmax", "Efdx", "pu", "upper output bound per unit of terminal voltage", 6.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant", 1.0},
    {"Tb>0(s)", "Tb  ", "s", "lag time constant", 1.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2"};

void derive(REGT_REC& r) {
  r.WorkB[GL] = r.P[KA] * r.P[TC] / r.P[TB];
  r.WorkB[K0] = LEAD_LAG(r.P[TC], r.P[TB]).to_state();
}

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS("AVR07", bus, r.P[VMIN], r.P[VMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR07", bus, r.P[EFDMIN], r.P[EFDMAX]);
  CHECK_LEADLAG_TCONSTS("AVR07", "Tc  ", "Tb  ", bus, r.P[TC], r.P[TB]);
  derive(r);
}

double error_signal(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs; }

// The output window at the present bus voltage and field current.
void window(int slot, REGT_REC& r) {
  const double vt = r.WorkB[VT] = std::max(1e-5, BUS_VOLTAGE_MAGNITUDE(MAQ[slot].BusIndex));
  r.P[ELO] = r.P[EFDMIN] * vt - r.P[KC] * MAQ[slot].Ifd;
  r.P[EHI] = r.P[EFDMAX] * vt - r.P[KC] * MAQ[slot].Ifd;
}

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  const int f = r.FirstState;
  auto& y = TDS_YN();
  derive(r);
  EXC_GATES_INIT(r, true);
  window(slot, r);
  y[f] = CLAMP_INIT_WARN(m.Efd, r.P[ELO], r.P[EHI], 1, "AVR07", m.Bus);
  y[f] = TDS_LIMIT_STATE(f, r.P[VMIN], r.P[VMAX]);
  r.Vref = r.Vc;
  TDS_SET_TIME_CONSTANT(f, r.P[TE]);
  y[f + 1] = 0.0;
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TA]);
  y[f + 2] = 0.0;
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TB]);
}

void rows(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  EXC_REFRESH_SIGNALS(slot);
  // X1: the gated signal, the same row whether X1 moves or is held at Vmin
  // or Vmax (not scaled by its free coefficient).
  TDS_JAC_PUT(f, 0, 0.0);
  EXC_GATED_ENTRIES(slot, r, f + 1, 1.0);
  TDS_JAC_END_ROW();
  // Entries of k Ve: Vc with -k, the stabiliser with k.
  auto error_entries = [&](double k) {
    EXC_VC_ENTRIES(slot, -k);
    EXC_VS_ENTRIES(slot, k);
    REGT.point_at(slot);
  };
  // VA
  error_entries(r.WorkB[GL]);
  TDS_JAC_PUT(f + 1, -1, -1.0);
  TDS_JAC_PUT(f + 2, -1, r.P[KA]);
  TDS_JAC_END_ROW();
  // x3
  error_entries(r.WorkB[K0]);
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const double ve = error_signal(r);
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, EXC_GATED(r, TDS_YN()[f + 1]));
  TDS.F[f + 1] += r.WorkB[GL] * ve;
  TDS.F[f + 2] += r.WorkB[K0] * ve;
}

void limits(int slot, REGT_REC& r, int& changed) {
  EXC_GATES_DECIDE(slot, r, TDS_YN()[r.FirstState + 1], true, changed);
  REGT.point_at(slot);
  window(slot, r);
}

void output_entries(int slot, REGT_REC& r, double value) {
  const double s = value * INSIDE_LIMITS_FLAG(MAQ[slot].Efd, r.P[ELO], r.P[EHI]);
  TDS_JAC_PUT(r.FirstState, 0, s);
  EXC_GATED_ENTRIES(slot, r, r.FirstState + 1, s * r.P[KE]);
}

double output(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  const double g = EXC_GATED_OUTPUT(slot, r, TDS_YN()[f + 1]);
  return CLAMP_TO_LIMITS(TDS_YN()[f] + r.P[KE] * g, r.P[ELO], r.P[EHI]);
}

double plot_value(int slot, const REGT_REC& r, int k) {
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    case 3: return TDS_YN()[r.FirstState];
    default: return TDS_YN()[r.FirstState + 1];
  }
}

}  // namespace

const ExcModel AVR07_DEF = {7,    "AVR07", "ST01",   3,      kParams,        kPlot,  check,
                            init, rows,    residual, limits, output_entries, output, plot_value};

}  // namespace kelvora
