// AVR21 and AVR22: alternator-rectifier excitation systems of the AC1A kind.
// A lead-lag and an amplifier with non-windup limits form the regulator; its
// output passes the UEL's high-value and the OEL's low-value gate and a
// second pair of limits and drives an exciter alternator with saturation and
// demagnetisation, whose output is rectified with commutation loading into
// the field voltage. A rate feedback through an extra lead-lag stabilises
// the loop: AVR21 takes it from the exciter's field current VFE, AVR22 from
// the amplifier output VA.
//
// Variables: z0 lead-lag state, VA amplifier output, z2 rate feedback, VE
// exciter voltage, Ifd the machine's field current, z5 feedback lead-lag.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum {
  TB = 1, TC, KA, TA, VMAX, VMIN, TE, KF, TF, KC, KD, KE, E1, SE1, E2, SE2, VRMAX, VRMIN, TF1, TF2,
  SAT_A, SAT_B  // the fitted saturation curve
};
enum { Z0 = 0, VA, Z2, VE, IFD, Z5 };
static_assert(VE == EXC_RECT_VE && IFD == EXC_RECT_IFD);

constexpr CtrlParam kParams21[] = {
    {"Tb(s)", "Tb  ", "s", "lag time constant of the regulator's lead-lag", 1.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the regulator's lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "amplifier gain", 200.0, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"Ta(s)>0", "Ta  ", "s", "amplifier time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper limit of the amplifier output VA", 15.0},
    {"Vmin", "Vmin", "pu", "lower limit of VA", -15.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 0.8, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kf(s)", "Kf  ", "s", "rate feedback gain", 0.03},
    {"Tf(s)", "Tf  ", "s", "rate feedback time constant", 1.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor (commutating reactance)", 0.2},
    {"Kd", "Kd  ", "pu", "demagnetising factor of the field current", 0.38},
    {"Ke", "Ke  ", "pu", "exciter constant", 1.0},
    {"E1", "E1  ", "pu", "first saturation point: exciter voltage", 4.18},
    {"S(E1)", "SE1 ", "", "saturation at E1", 0.1},
    {"E2", "E2  ", "pu", "second saturation point: exciter voltage", 3.14},
    {"S(E2)", "SE2 ", "", "saturation at E2", 0.03},
    {"VRmax", "VRmx", "pu", "upper limit of the gated regulator output VR", 6.0},
    {"VRmin", "VRmn", "pu", "lower limit of VR", -5.0},
    {"Tf1(s)", "Tf1 ", "s", "lead time constant of the feedback lead-lag", 1.0},
    {"Tf2", "Tf2 ", "s", "lag time constant of the feedback lead-lag", 1.0},
};
// AVR22 feeds back a voltage: its Kf is a plain gain.
constexpr auto kParams22 =
    CTRL_PARAMS_REPLACE(kParams21, {{KF, {"Kf", "Kf  ", "pu", "rate feedback gain", 0.03}},
                                    {TF2, {"Tf2(s)", "Tf2 ", "s", "lag time constant of the feedback lead-lag", 1.0}}});
constexpr const char* kPlot[] = {"Vref", "Efd", "X2", "X3", "X4", "Ifd"};

template <bool kVaFeedback>
void check_first(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  const char* tag = kVaFeedback ? "AVR22" : "AVR21";
  EXC_SAT_QUAD_COEFFS(p[E1], p[SE1], p[E2], p[SE2], p[SAT_A], p[SAT_B], bus);
  CHECK_LEADLAG_TCONSTS(tag, "Tc  ", "Tb  ", bus, p[TC], p[TB]);
  CHECK_LEADLAG_TCONSTS(tag, "Tf1 ", "Tf2 ", bus, p[TF1], p[TF2]);
}

template <bool kVaFeedback>
void check(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  const char* tag = kVaFeedback ? "AVR22" : "AVR21";
  if (p[KF] != 0.0) CHECK_PARAM_OR_DEFAULT(tag, "Tf  ", bus, p[TF]);
  CHECK_INTEGRATOR_LIMITS(tag, bus, p[VMIN], p[VMAX]);
  CHECK_INTEGRATOR_LIMITS(tag, bus, p[VRMIN], p[VRMAX]);
  // Limits of VA given as 0: from the second saturation point.
  REG_BLOCK_INIT_PAIR(p[E2], p[SE2], p[KE], p[VMAX], p[VMIN]);
}

// The gains of the loop, from the parameters in effect.
template <bool kVaFeedback>
void derive(REGT_REC& r) {
  const auto& p = r.P;
  auto w = [&r](int k) -> double& { return EXC_WORD(r, k); };
  const LeadLag ll = LEAD_LAG(p[TC], p[TB]), feedback = LEAD_LAG(p[TF1], p[TF2]);
  w(40) = ll.to_state();
  // Without a feedback time constant (Kf and Tf both 0) there is no feedback.
  w(41) = p[TF] != 0.0 ? p[KF] / p[TF] : 0.0;
  w(43) = p[KA] * p[TC] / p[TB];
  w(48) = feedback.to_output();
  w(39) = feedback.to_state();
  if (kVaFeedback) {
    w(42) = w(45) = w(40) * w(41);
    w(44) = w(46) = w(43) * w(41);
    w(47) = w(41);
  } else {
    w(42) = w(40) * w(41);
    w(44) = w(41) * w(43);
    w(45) = w(42) * p[KD];
    w(46) = w(44) * p[KD];
    w(47) = w(41) * p[KD];
  }
}

double vx(const REGT_REC& r, double ve) { return EXC_QUAD_VX(ve, r.P[KE], r.P[SAT_A], r.P[SAT_B]); }
double slope(const REGT_REC& r, double ve) { return EXC_QUAD_VX_SLOPE(ve, r.P[KE], r.P[SAT_A], r.P[SAT_B]); }

template <bool kVaFeedback>
void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B]);
  auto& p = r.P;
  auto& yn = TDS_YN();
  const int n = r.FirstState;
  EXC_KE_AUTO_INIT("AVR     ", m.Bus, p[VMAX], m.Efd, p[SAT_A], p[SAT_B], r, KE);
  derive<kVaFeedback>(r);
  EXC_GATES_INIT(r, true);
  EXC_IFD_INIT(n + IFD, m);
  const double ve = EXC_RECT_VE_INIT(n + VE, kVaFeedback ? "AVR22" : "AVR21", m, p[KC], m.Ifd);
  TDS_SET_TIME_CONSTANT(n + VE, p[TE]);
  const double vfe = vx(r, ve) + p[KD] * m.Ifd;
  yn[n + Z5] = EXC_WORD(r, 39) * vfe;
  TDS_SET_TIME_CONSTANT(n + Z5, p[TF2]);
  yn[n + Z2] = EXC_WORD(r, 41) * vfe;
  TDS_SET_TIME_CONSTANT(n + Z2, p[TF]);
  yn[n + VA] = vfe;
  yn[n + VA] = TDS_LIMIT_STATE(n + VA, p[VMIN], p[VMAX]);
  TDS_SET_TIME_CONSTANT(n + VA, p[TA]);
  const double y = yn[n + VA] / p[KA];
  yn[n + Z0] = EXC_WORD(r, 40) * y;
  TDS_SET_TIME_CONSTANT(n + Z0, p[TB]);
  r.Vs = 0.0;
  r.Vref = y + r.Vc;
}

template <bool kVaFeedback>
void rows(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  const int n = r.FirstState;
  auto w = [&r](int k) { return EXC_WORD(r, k); };
  EXC_REFRESH_SIGNALS(slot);
  const double d = slope(r, yn[n + VE]);
  const double w48 = w(48);
  // z0
  TDS_JAC_PUT(n + Z0, -1, -1.0);
  if (kVaFeedback) TDS_JAC_PUT(n + VA, -1, -w(45) * w48);
  TDS_JAC_PUT(n + Z2, -1, w(40));
  if (!kVaFeedback) {
    TDS_JAC_PUT(n + VE, 0, -w(42) * w48 * d);
    TDS_JAC_PUT(n + IFD, -1, -w(45) * w48);
  }
  TDS_JAC_PUT(n + Z5, -1, -w(42));
  EXC_VC_ENTRIES(slot, -w(40));
  EXC_VS_ENTRIES(slot, w(40));
  TDS_JAC_END_ROW();
  // VA, all zero while a limit holds it
  const double c = TDS_STATE_FREE_COEF(n + VA) != 0.0 ? 1.0 : 0.0;
  TDS_JAC_PUT(n + Z0, 0, c * p[KA]);
  if (kVaFeedback) {
    TDS_JAC_PUT(n + VA, 0, c * (-1.0 - w(46) * w48));
    TDS_JAC_PUT(n + Z2, 0, c * w(43));
  } else {
    TDS_JAC_PUT(n + VA, 0, -c);
    TDS_JAC_PUT(n + Z2, 0, c * w(43));
    TDS_JAC_PUT(n + VE, 0, -c * w(44) * w48 * d);
    TDS_JAC_PUT(n + IFD, 0, -c * w(46) * w48);
  }
  TDS_JAC_PUT(n + Z5, 0, -c * w(44));
  EXC_VC_ENTRIES(slot, -c * w(43));
  EXC_VS_ENTRIES(slot, c * w(43));
  TDS_JAC_END_ROW();
  // z2
  if (kVaFeedback) {
    TDS_JAC_PUT(n + VA, -1, w(47) * w48);
    TDS_JAC_PUT(n + Z2, -1, -1.0);
  } else {
    TDS_JAC_PUT(n + Z2, -1, -1.0);
    TDS_JAC_PUT(n + VE, 0, w(41) * w48 * d);
    TDS_JAC_PUT(n + IFD, -1, w(47) * w48);
  }
  TDS_JAC_PUT(n + Z5, -1, w(41));
  TDS_JAC_END_ROW();
  // VE, all zero while a limit holds it
  EXC_GATED_VE_ROW(slot, r, VA, p[VRMIN], p[VRMAX], d, p[KD]);
  EXC_IFD_ROW(n + IFD);
  // z5
  if (kVaFeedback) {
    TDS_JAC_PUT(n + VA, -1, w(39));
  } else {
    TDS_JAC_PUT(n + VE, 0, w(39) * d);
    TDS_JAC_PUT(n + IFD, -1, w(39) * p[KD]);
  }
  TDS_JAC_PUT(n + Z5, -1, -1.0);
  TDS_JAC_END_ROW();
}

template <bool kVaFeedback>
void residual(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  auto& f = TDS.F;
  const int n = r.FirstState;
  auto w = [&r](int k) { return EXC_WORD(r, k); };
  const double u0 = r.Vref + r.Vs - r.Vc;
  const double x = vx(r, yn[n + VE]);
  const double vfe = x + p[KD] * yn[n + IFD];
  if (kVaFeedback) {
    f[n + Z0] += w(40) * u0;
    f[n + VA] = p[KA] * yn[n + Z0] + w(43) * (u0 + yn[n + Z2]) - (1.0 + w(46) * w(48)) * yn[n + VA] -
                w(44) * yn[n + Z5];
  } else {
    f[n + Z0] += w(40) * u0 - w(42) * w(48) * x;
    const double wf = w(48) * vfe + yn[n + Z5];
    f[n + VA] = p[KA] * yn[n + Z0] + w(43) * (u0 + yn[n + Z2]) - yn[n + VA] - w(44) * wf;
    f[n + Z2] += w(41) * w(48) * x;
    f[n + Z5] += w(39) * x;
  }
  f[n + VA] = TDS_LIMITED_DERIVATIVE(n + VA, f[n + VA]);
  const double g = EXC_GATED(r, yn[n + VA]);
  f[n + VE] = TDS_LIMITED_DERIVATIVE(n + VE, CLAMP_TO_LIMITS(g, p[VRMIN], p[VRMAX]) - vfe);
  EXC_IFD_RESIDUAL(n + IFD, MAQ[slot]);
}

void limits(int slot, REGT_REC& r, int& changed) {
  EXC_GATES_DECIDE(slot, r, TDS_YN()[r.FirstState + VA], true, changed);
}

void output_entries(int, REGT_REC& r, double value) { EXC_RECT_EFD_ENTRIES(r, r.P[KC], value); }
double output(int, REGT_REC& r) { return EXC_RECT_EFD(r, r.P[KC]); }
double plot_value(int slot, const REGT_REC& r, int k) { return EXC_RECT_PLOT(slot, r, k, VA); }

}  // namespace

const ExcModel AVR21_DEF = {21,          "AVR21",        "AC1A",          6,      kParams21,  kPlot,
                            check<false>, init<false>,   rows<false>,     residual<false>, limits,
                            output_entries, output,      plot_value,      check_first<false>};
const ExcModel AVR22_DEF = {22,          "AVR22",        "AC1A",          6,      kParams22,  kPlot,
                            check<true>, init<true>,     rows<true>,      residual<true>, limits,
                            output_entries, output,      plot_value,      check_first<true>};

}  // namespace kelvora
