// AVR23: alternator-rectifier excitation system with a proportional-integral
// regulator of gain Ka and integral time Ti, built as positive feedback of
// the limited regulator output through a lag Ti, with a rate feedback
// Kf s Tf / (1 + s Tf) of that lagged output. The regulator signal passes
// the UEL's high-value and the OEL's low-value gate and is clamped to VRmin,
// VRmax; the clamped value drives the exciter and is what the lag feeds
// back, so the integral action does not wind up beyond the limits.
//
// Variables: xF rate feedback, xR lagged regulator output, vA regulator
// signal ahead of the gates (algebraic), VE exciter voltage, Ifd.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"

namespace kelvora {

namespace {

enum { KA = 1, TI, TE, KF, TF, KC, KD, KE, E1, SE1, E2, SE2, VRMAX, VRMIN, SAT_A = 17, SAT_B };
enum { XF = 0, XR, VA, VE, IFD };
static_assert(VE == EXC_RECT_VE && IFD == EXC_RECT_IFD);

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "proportional gain of the regulator", 102.0},
    {"Ti(s)", "Ti  ", "s", "integral time constant", 5.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"Te(s)", "Te  ", "s", "exciter time constant", 0.8, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kf>0", "Kf  ", "pu", "rate feedback gain", 100.0},
    {"Tf(s)", "Tf  ", "s", "rate feedback time constant", 0.1},
    {"Kc", "Kc  ", "pu", "rectifier loading factor (commutating reactance)", 0.2},
    {"Kd", "Kd  ", "pu", "demagnetising factor of the field current", 0.38},
    {"Ke", "Ke  ", "pu", "exciter constant", 1.0},
    {"E1", "E1  ", "pu", "first saturation point: exciter voltage", 4.18},
    {"S(E1)", "SE1 ", "", "saturation at E1", 0.1},
    {"E2", "E2  ", "pu", "second saturation point: exciter voltage", 3.14},
    {"S(E2)", "SE2 ", "", "saturation at E2", 0.03},
    {"VRmax", "VRmx", "pu", "upper limit of the regulator output VR", 9.0},
    {"VRmin", "VRmn", "pu", "lower limit of VR", -8.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X2", "X3", "X5", "Ifd"};

void check_first(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  EXC_SAT_QUAD_COEFFS(p[E1], p[SE1], p[E2], p[SE2], p[SAT_A], p[SAT_B], bus);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  if (p[KF] != 0.0) CHECK_PARAM_OR_DEFAULT("AVR23", "Tf  ", bus, p[TF]);
  CHECK_INTEGRATOR_LIMITS("AVR23", bus, p[VRMIN], p[VRMAX]);
}

double vfe(const REGT_REC& r, double ve, double ifd) {
  return EXC_QUAD_VX(ve, r.P[KE], r.P[SAT_A], r.P[SAT_B]) + r.P[KD] * ifd;
}

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B]);
  auto& p = r.P;
  auto& yn = TDS_YN();
  const int n = r.FirstState;
  EXC_KE_AUTO_INIT("AVR     ", m.Bus, p[VRMAX], m.Efd, p[SAT_A], p[SAT_B], r, KE);
  EXC_GATES_INIT(r, true);
  EXC_IFD_INIT(n + IFD, m);
  const double ve = EXC_RECT_VE_INIT(n + VE, "AVR23", m, p[KC], m.Ifd);
  TDS_SET_TIME_CONSTANT(n + VE, p[TE]);
  const double v = vfe(r, ve, m.Ifd);
  yn[n + VA] = v;
  TDS_SET_TIME_CONSTANT(n + VA, 0.0);
  yn[n + XR] = v;
  TDS_SET_TIME_CONSTANT(n + XR, p[TI]);
  yn[n + XF] = p[KF] * v;
  TDS_SET_TIME_CONSTANT(n + XF, p[TF]);
  r.Vref = r.Vc;
  r.Vs = 0.0;
}

void rows(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  const int n = r.FirstState;
  const auto& wa = r.WorkA;
  EXC_REFRESH_SIGNALS(slot);
  // xF
  TDS_JAC_PUT(n + XF, -1, -1.0);
  TDS_JAC_PUT(n + XR, -1, p[KF]);
  TDS_JAC_END_ROW();
  // xR: the clamped, gated regulator signal
  const double k = INSIDE_LIMITS_FLAG(EXC_GATED(r, yn[n + VA]), p[VRMIN], p[VRMAX]);
  TDS_JAC_PUT(n + XR, -1, -1.0);
  TDS_JAC_PUT(n + VA, 0, wa[3] * k * wa[1]);
  EXC_VUEL_ENTRIES(slot, wa[3] * k * wa[2]);
  EXC_VOEL_ENTRIES(slot, k * wa[4]);
  TDS_JAC_END_ROW();
  // vA
  EXC_VC_ENTRIES(slot, -p[KA]);
  TDS_JAC_PUT(n + XF, -1, 1.0);
  TDS_JAC_PUT(n + XR, -1, 1.0 - p[KF]);
  TDS_JAC_PUT(n + VA, -1, -1.0);
  EXC_VS_ENTRIES(slot, p[KA]);
  TDS_JAC_END_ROW();
  // VE, all zero while a limit holds it
  EXC_GATED_VE_ROW(slot, r, VA, p[VRMIN], p[VRMAX], EXC_QUAD_VX_SLOPE(yn[n + VE], p[KE], p[SAT_A], p[SAT_B]), p[KD]);
  EXC_IFD_ROW(n + IFD);
}

void residual(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  auto& f = TDS.F;
  const int n = r.FirstState;
  const double vr = CLAMP_TO_LIMITS(EXC_GATED(r, yn[n + VA]), p[VRMIN], p[VRMAX]);
  f[n + XR] += vr;
  f[n + VA] += p[KA] * (r.Vref + r.Vs - r.Vc);
  f[n + VE] = TDS_LIMITED_DERIVATIVE(n + VE, vr - vfe(r, yn[n + VE], yn[n + IFD]));
  EXC_IFD_RESIDUAL(n + IFD, MAQ[slot]);
}

void limits(int slot, REGT_REC& r, int& changed) {
  EXC_GATES_DECIDE(slot, r, TDS_YN()[r.FirstState + VA], true, changed);
}

void output_entries(int, REGT_REC& r, double value) { EXC_RECT_EFD_ENTRIES(r, r.P[KC], value); }
double output(int, REGT_REC& r) { return EXC_RECT_EFD(r, r.P[KC]); }
double plot_value(int slot, const REGT_REC& r, int k) { return EXC_RECT_PLOT(slot, r, k, VA); }

}  // namespace

const ExcModel AVR23_DEF = {23,    "AVR23", "ALSBRL", 5,      kParams,        kPlot,  check,     init,
                            rows,  residual, limits,  output_entries, output, plot_value, check_first};

}  // namespace kelvora
