// AVR19: a non-continuously acting regulator (a motor-driven rheostat) of
// the IEEE type 4 structure on a DC exciter. The rheostat position X1 moves
// at a speed proportional to the error inside a band of half-width Kv and at
// full speed at and beyond its edges, held between VRmin and VRmax. The
// regulator output VR is X1 while the error stays inside the band and jumps
// to VRmax or VRmin while it is outside (decided in the limit pass). The
// exciter is 1/(Ke + SE(Efd) + s Te); the error includes the rate feedback
// s Kf Tf/(1 + s Tf) of Efd.
//
// States: X1 the rheostat position, X2 Efd, X3 the rate feedback state.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { TRH = 1, KV, VRMAX, VRMIN, TE, KE, E1, SE1, E2, SE2, KF, TF, ASAT, BSAT };
// WorkB: the rheostat rate and the regulator's mode (-1 at VRmin, 0
// following the rheostat, +1 at VRmax).
enum { RATE = 1, MODE };

constexpr const char* kModel = "AVR19";

constexpr CtrlParam kParams[] = {
    {"Trh(s)>0", "Trh ", "s", "rheostat travel time from VRmin to VRmax at full speed",
     20.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kv>0", "Kv  ", "pu", "half-width of the error band", 0.05},
    {"VRmax", "VRmx", "pu", "upper limit of the rheostat and ceiling of VR", 5.0},
    {"VRmin", "VRmn", "pu", "lower limit of the rheostat and floor of VR", -1.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 1.4},
    {"Ke", "Ke  ", "pu", "exciter constant", 1.0},
    {"E1", "E1  ", "pu", "field voltage of the first saturation point", 4.5},
    {"S(E1)", "SE1 ", "", "saturation value at E1", 0.27},
    {"E2", "E2  ", "pu", "field voltage of the second saturation point", 3.0},
    {"S(E2)", "SE2 ", "", "saturation value at E2", 0.07},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.0},
    {"Tf(s)", "Tf  ", "s", "rate-feedback time constant", 1.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "VR"};

void check(REGT_REC& r, const EXTNUM& bus) {
  // Any positive band is taken as read. A band of no width leaves the
  // rheostat's row with time constant Kv Trh = 0 and no non-zero entry (a
  // singular system at the first step), and a negative one inverts the band:
  // both are corrected as a time constant would be.
  if (r.P[KV] <= 0.0) CHECK_PARAM_OR_DEFAULT(kModel, "Kv  ", bus, r.P[KV]);
  EXC_SAT_QUAD_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT], bus);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VRMIN], r.P[VRMAX]);
  r.WorkB[RATE] = r.P[VRMAX] - r.P[VRMIN];
}

// The exciter's saturated term (Ke + SE(Efd)) Efd and its slope.
double vx(const REGT_REC& r, double efd) { return EXC_QUAD_VX(efd, r.P[KE], r.P[ASAT], r.P[BSAT]); }
double vx_slope(const REGT_REC& r, double efd) { return EXC_QUAD_VX_SLOPE(efd, r.P[KE], r.P[ASAT], r.P[BSAT]); }

// The error less the rate feedback Kf X2 - X3.
double error_signal(const REGT_REC& r) {
  const int f = r.FirstState;
  return EXC_ERROR(r) + TDS_YN()[f + 2] - r.P[KF] * TDS_YN()[f + 1];
}

double reg_output(const REGT_REC& r) {
  const double mode = r.WorkB[MODE];
  if (mode == -1.0) return r.P[VRMIN];
  if (mode == 1.0) return r.P[VRMAX];
  return TDS_YN()[r.FirstState];
}

double reg_output_slope(const REGT_REC& r) { return r.WorkB[MODE] == 0.0 ? 1.0 : 0.0; }

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT]);
  r.WorkB[MODE] = 0.0;
  r.WorkB[RATE] = r.P[VRMAX] - r.P[VRMIN];
  const int f = r.FirstState;
  auto& y = TDS_YN();
  y[f + 1] = m.Efd;
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TE]);
  y[f] = vx(r, y[f + 1]);
  y[f] = TDS_LIMIT_STATE(f, r.P[VRMIN], r.P[VRMAX]);
  TDS_SET_TIME_CONSTANT(f, r.P[KV] * r.P[TRH]);
  y[f + 2] = r.P[KF] * y[f + 1];
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TF]);
  r.Vref = r.Vc;
  // The initial error is 0: this warns only for an inverted band.
  CLAMP_INIT_WARN(0.0, -r.P[KV], r.P[KV], 1, "AVR", m.Bus);
}

void rows(int slot, REGT_REC& r) {
  EXC_REFRESH_SIGNALS(slot);
  const int f = r.FirstState;
  // X1, empty while held at a bound
  const double k = TDS_STATE_FREE_COEF(f) * r.WorkB[RATE] * INSIDE_LIMITS_FLAG(error_signal(r), -r.P[KV], r.P[KV]);
  TDS_JAC_PUT(f, 0, 0.0);
  TDS_JAC_PUT(f + 1, 0, -k * r.P[KF]);
  TDS_JAC_PUT(f + 2, 0, k);
  EXC_ERROR_ENTRIES(slot, k);
  TDS_JAC_END_ROW();
  // X2
  const double efd = TDS_YN()[f + 1];
  TDS_JAC_PUT(f, 0, reg_output_slope(r));
  TDS_JAC_PUT(f + 1, 0, -vx_slope(r, efd));
  TDS_JAC_END_ROW();
  // X3
  TDS_JAC_PUT(f + 1, -1, r.P[KF]);
  TDS_JAC_PUT(f + 2, -1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const double speed = r.WorkB[RATE] * CLAMP_TO_LIMITS(error_signal(r), -r.P[KV], r.P[KV]);
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, speed);
  const double efd = TDS_YN()[f + 1];
  TDS.F[f + 1] = reg_output(r) - vx(r, efd);
}

void limits(int, REGT_REC& r, int& changed) {
  const double e = error_signal(r);
  const double mode = e < -r.P[KV] ? -1.0 : (e > r.P[KV] ? 1.0 : 0.0);
  if (mode != r.WorkB[MODE]) changed = 1;
  r.WorkB[MODE] = mode;
}

void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState + 1, 0, value); }

double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState + 1]; }

double plot_value(int slot, const REGT_REC& r, int k) {
  return k == 5 ? reg_output(r) : EXC_PLOT_REF_EFD_STATES(slot, r, k);
}

}  // namespace

const ExcModel AVR19_DEF = {19,   "AVR19",  "IEEEX4", 3,       kParams,        kPlot,  check, init,
                            rows, residual, limits,   output_entries, output, plot_value};

}  // namespace kelvora
