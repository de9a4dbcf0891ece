// AVR12: a DC exciter of the IEEE type 1 structure. A regulator (Ka, Ta)
// held between VRmin and VRmax without windup drives the exciter
// 1/(Ke + SE(Efd) + s Te), with a rate feedback s Kf/(1 + s Tf) from Efd.
// A Ke of 0 is worked out at initialisation so that the regulator starts at
// a tenth of VRmax; a VRmax of 0 is taken from the second saturation point.
//
// States: x1 the regulator output VR, x2 the rate feedback state, x3 Efd.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, VRMAX, VRMIN, KE, TE, KF, TF, E1, SE1, E2, SE2, ASAT, BSAT };
enum { KF_TF = 1, KA_KF_TF };  // WorkB

constexpr const char* kModel = "AVR12";

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 50.0, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"Ta(s).0", "Ta  ", "s", "regulator time constant", 0.06},
    {"VRmax", "VRmx", "pu", "upper limit of the regulator output X1", 1.0},
    {"VRmin", "VRmn", "pu", "lower limit of X1", -1.0},
    {"Ke", "Ke  ", "pu", "exciter constant", 0.0},
    {"Te(s)", "Te", "s", "exciter time constant", 0.5, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.1},
    {"Tf(s)", "Tf  ", "s", "rate-feedback time constant", 1.0},
    {"E1", "E1  ", "pu", "field voltage of the first saturation point", 3.1},
    {"S(E1)", "SE1 ", "", "saturation value at E1", 0.33},
    {"E2", "E2  ", "pu", "field voltage of the second saturation point", 2.3},
    {"S(E2)", "SE2 ", "", "saturation value at E2", 0.1},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3"};

void derive(REGT_REC& r) {
  if (r.P[KA] == 0.0) r.P[KA] = 1e-10;
  r.WorkB[KF_TF] = r.P[TF] == 0.0 ? 0.0 : r.P[KF] / r.P[TF];
  r.WorkB[KA_KF_TF] = r.P[KA] * r.WorkB[KF_TF];
}

void check_first(REGT_REC& r, const EXTNUM& bus) {
  EXC_SAT_QUAD_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT], bus);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  if (r.P[KF] != 0.0) CHECK_PARAM_OR_DEFAULT(kModel, "Tf", bus, r.P[TF]);
  CHECK_INTEGRATOR_LIMITS(kModel, bus, r.P[VRMIN], r.P[VRMAX]);
  CHECK_PARAM_OR_DEFAULT(kModel, "Ta", bus, r.P[TA]);
  REG_BLOCK_INIT_PAIR(r.P[E2], r.P[SE2], r.P[KE], r.P[VRMAX], r.P[VRMIN]);
  derive(r);
}

// The exciter's saturated term (Ke + SE(Efd)) Efd and its slope.
double vx(const REGT_REC& r, double efd) { return EXC_QUAD_VX(efd, r.P[KE], r.P[ASAT], r.P[BSAT]); }
double vx_slope(const REGT_REC& r, double efd) { return EXC_QUAD_VX_SLOPE(efd, r.P[KE], r.P[ASAT], r.P[BSAT]); }

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[ASAT], r.P[BSAT]);
  derive(r);
  // A Ke given as 0 is worked out at the first start and kept.
  EXC_KE_AUTO_INIT("AVR     ", m.Bus, r.P[VRMAX], m.Efd, r.P[ASAT], r.P[BSAT], r, KE);
  const int f = r.FirstState;
  auto& y = TDS_YN();
  y[f + 2] = m.Efd;
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TE]);
  y[f + 1] = r.WorkB[KF_TF] * y[f + 2];
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TF]);
  y[f] = vx(r, y[f + 2]);
  y[f] = TDS_LIMIT_STATE(f, r.P[VRMIN], r.P[VRMAX]);
  TDS_SET_TIME_CONSTANT(f, r.P[TA]);
  r.Vref = y[f] / r.P[KA] + r.Vc;
}

void rows(int slot, REGT_REC& r) {
  const int f = r.FirstState;
  const double c = TDS_STATE_FREE_COEF(f);
  const double ka = c * r.P[KA];
  TDS_JAC_PUT(f, 0, -c);
  TDS_JAC_PUT(f + 1, 0, ka);
  TDS_JAC_PUT(f + 2, 0, -c * r.WorkB[KA_KF_TF]);
  EXC_ERROR_ENTRIES(slot, ka);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(f + 1, -1, -1.0);
  TDS_JAC_PUT(f + 2, -1, r.WorkB[KF_TF]);
  TDS_JAC_END_ROW();
  const double efd = TDS_YN()[f + 2];
  TDS_JAC_PUT(f, -1, 1.0);
  TDS_JAC_PUT(f + 2, 0,
              -vx_slope(r, efd));
  TDS_JAC_END_ROW();
}

void residual(int, REGT_REC& r) {
  const int f = r.FirstState;
  const auto& y = TDS_YN();
  const double d = r.P[KA] * (EXC_ERROR(r) + y[f + 1]) - y[f] - r.WorkB[KA_KF_TF] * y[f + 2];
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, d);
  TDS.F[f + 2] -= vx(r, y[f + 2]);
}

void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState + 2, 0, value); }

double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState + 2]; }

}  // namespace

const ExcModel AVR12_DEF = {12,   "AVR12",  "IEEET1", 3,       kParams,        kPlot,  check, init,
                            rows, residual, nullptr,  output_entries, output, EXC_PLOT_REF_EFD_STATES,
                            check_first};

}  // namespace kelvora
