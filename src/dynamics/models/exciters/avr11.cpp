// AVR11: a static exciter whose output limits follow the terminal voltage
// and the field current. The error less a washout rate feedback taken from
// the regulator output is clamped to VImin..VImax, passes a lead-lag (Tc, Tb)
// and a regulator lag (Ka, Ta); Efd is the regulator output clamped to
// Vt VRmin - Kc Ifd .. Vt VRmax - Kc Ifd. The regulator itself is not held at
// these limits, and the limits are renewed only in the limit pass.
//
// States: x1 the lead-lag state, x2 the rate feedback state, x3 the
// regulator output.

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { VIMAX = 1, VIMIN, TC, TB, KA, TA, VRMAX, VRMIN, KC, KF, TF, EFDMIN, EFDMAX };
// WorkB: the derived constants.
enum { RATIO = 1, ONE_MINUS_RATIO, KF_TF, RATIO_KA, KF_TF_RATIO_KA };

constexpr const char* kModel = "AVR11";

constexpr CtrlParam kParams[] = {
    {"VImax", "VImx", "pu", "upper clamp of the summed input signal", 100.0},
    {"VImin", "VImn", "pu", "lower clamp of the summed input signal", -100.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 1.0},
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0},
    {"Ta", "Ta  ", "s", "regulator time constant", 0.02},
    {"VRmax", "VRmx", "pu", "upper output limit per unit of terminal voltage", 10.0},
    {"VRmin", "VRmn", "pu", "lower output limit per unit of terminal voltage", -10.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor of both output limits", 0.038},
    {"Kf", "Kf  ", "pu", "rate feedback gain", 0.0},
    {"Tf", "Tf", "s", "rate feedback time constant", 1.0, CtrlCheck::PARAM_OR_DEFAULT},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3"};

void derive(REGT_REC& r) {
  auto& w = r.WorkB;
  if (r.P[KA] == 0.0) r.P[KA] = 1e-10;
  const LeadLag ll = LEAD_LAG(r.P[TC], r.P[TB]);
  w[RATIO] = ll.to_output();
  w[ONE_MINUS_RATIO] = ll.to_state();
  w[KF_TF] = r.P[KF] / r.P[TF];
  w[RATIO_KA] = w[RATIO] * r.P[KA];
  w[KF_TF_RATIO_KA] = w[KF_TF] * w[RATIO_KA];
}

void check_first(REGT_REC& r, const EXTNUM& bus) { CHECK_LEADLAG_TCONSTS(kModel, "Tc", "Tb", bus, r.P[TC], r.P[TB]); }

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VIMIN], r.P[VIMAX]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VRMIN], r.P[VRMAX]);
  derive(r);
  // Until the first initialisation the output limits are the defaults'.
  if (r.P[EFDMIN] == 0.0 && r.P[EFDMAX] == 0.0) {
    r.P[EFDMIN] = -6.0;
    r.P[EFDMAX] = 6.0;
  }
}

// The output limits from the terminal voltage and the field current now.
void renew_limits(int slot, REGT_REC& r) {
  const MAQ_REC& m = MAQ[slot];
  const double vt = std::max(BUS_VOLTAGE_MAGNITUDE(m.BusIndex), 1e-5);
  r.P[EFDMIN] = vt * r.P[VRMIN] - r.P[KC] * m.Ifd;
  r.P[EFDMAX] = vt * r.P[VRMAX] - r.P[KC] * m.Ifd;
}

// The rate feedback (Kf/Tf) x3 - x2.
double feedback(const REGT_REC& r) {
  const int n = r.FirstState;
  return r.WorkB[KF_TF] * TDS_YN()[n + 2] - TDS_YN()[n + 1];
}

double input_error(const REGT_REC& r) { return EXC_ERROR(r) - feedback(r); }

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  derive(r);
  const int n = r.FirstState;
  auto& y = TDS_YN();
  renew_limits(slot, r);
  y[n + 2] = CLAMP_INIT_WARN(m.Efd, r.P[EFDMIN], r.P[EFDMAX], 1, kModel, m.Bus);
  TDS_SET_TIME_CONSTANT(n + 2, r.P[TA]);
  y[n + 1] = r.WorkB[KF_TF] * y[n + 2];
  TDS_SET_TIME_CONSTANT(n + 1, r.P[TF]);
  const double u0 = y[n + 2] / r.P[KA];
  y[n] = r.WorkB[ONE_MINUS_RATIO] * u0;
  TDS_SET_TIME_CONSTANT(n, r.P[TB]);
  r.Vref = u0 + r.Vc;
}

void rows(int slot, REGT_REC& r) {
  EXC_REFRESH_SIGNALS(slot);
  const int n = r.FirstState;
  const auto& w = r.WorkB;
  const double g = INSIDE_LIMITS_FLAG(input_error(r), r.P[VIMIN], r.P[VIMAX]);
  // x1
  const double k1 = w[ONE_MINUS_RATIO] * g;
  TDS_JAC_PUT(n, -1, -1.0);
  TDS_JAC_PUT(n + 1, 0, k1);
  TDS_JAC_PUT(n + 2, 0, -k1 * w[KF_TF]);
  EXC_ERROR_ENTRIES(slot, k1);
  TDS_JAC_END_ROW();
  // x2
  TDS_JAC_PUT(n + 1, -1, -1.0);
  TDS_JAC_PUT(n + 2, -1, w[KF_TF]);
  TDS_JAC_END_ROW();
  // x3
  const double k3 = w[RATIO_KA] * g;
  TDS_JAC_PUT(n, -1, r.P[KA]);
  TDS_JAC_PUT(n + 1, 0, k3);
  TDS_JAC_PUT(n + 2, 0, -w[KF_TF_RATIO_KA] * g - 1.0);
  EXC_ERROR_ENTRIES(slot, k3);
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int n = r.FirstState;
  const double u = CLAMP_TO_LIMITS(input_error(r), r.P[VIMIN], r.P[VIMAX]);
  TDS.F[n] += r.WorkB[ONE_MINUS_RATIO] * u;
  TDS.F[n + 2] += r.WorkB[RATIO_KA] * u - TDS_YN()[n + 2];
}

void limits(int slot, REGT_REC& r, int&) { renew_limits(slot, r); }

void output_entries(int, REGT_REC& r, double value) {
  const int n = r.FirstState;
  TDS_JAC_PUT(n + 2, 0, INSIDE_LIMITS_FLAG(TDS_YN()[n + 2], r.P[EFDMIN], r.P[EFDMAX]) * value);
}

double output(int, REGT_REC& r) { return CLAMP_TO_LIMITS(TDS_YN()[r.FirstState + 2], r.P[EFDMIN], r.P[EFDMAX]); }

}  // namespace

const ExcModel AVR11_DEF = {11,   "AVR11",  "EXST1",  3,       kParams,        kPlot,  check, init,
                            rows, residual, limits,   output_entries, output, EXC_PLOT_REF_EFD_STATES,
                            check_first};

}  // namespace kelvora
