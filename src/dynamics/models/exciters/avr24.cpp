// AVR24 and AVR25: alternator-rectifier excitation systems whose regulator
// integrates its input, with the UEL through a high-value gate at the
// summing point and the OEL output added to the voltage error; no rate
// feedback, no low-value gate. AVR24 is a lead-lag (Tc, Tb) followed by a
// proportional-integral stage, VR = Ka y + (1/Ta) Int Ka y dt; AVR25 is a PID
// regulator, VR = Kp vG + Int Ki vG dt + KD s Td / (1 + s Td) vG. The
// integral part is limited to Vmin, Vmax without windup, VR clamped to VRmin,
// VRmax drives the exciter, whose output is rectified with commutation
// loading.
//
// Variables: x0 (lead-lag or derivative filter state), xI integral part, vG
// gate output, VE exciter voltage, Ifd, VR regulator output before its clamp.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

// Data-line positions the two types share; positions 1 to 4 are each one's
// own regulator constants.
enum { VMAX = 5, VMIN, TE, KC, KD, KE, E1, SE1, E2, SE2, VRMAX, VRMIN, SAT_A, SAT_B };
enum { TB = 1, TC, KA, TA };        // AVR24
enum { KDER = 1, TD, KI, KP };      // AVR25
enum { X0 = 0, XI, VG, VE, IFD, VR };
static_assert(VE == EXC_RECT_VE && IFD == EXC_RECT_IFD);

// Positions 5 on, the same for both.
constexpr CtrlParam kShared[] = {
    {"Vmax", "Vmax", "pu", "upper limit of the integral part xI", 15.0},
    {"Vmin", "Vmin", "pu", "lower limit of xI", -15.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 0.8, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kc", "Kc  ", "pu", "rectifier loading factor (commutating reactance)", 0.2},
    {"Kd", "Kd  ", "pu", "demagnetising factor of the field current", 0.38},
    {"Ke", "Ke  ", "pu", "exciter constant", 1.0},
    {"E1", "E1  ", "pu", "first saturation point: exciter voltage", 4.18},
    {"S(E1)", "SE1 ", "", "saturation at E1", 0.1},
    {"E2", "E2  ", "pu", "second saturation point: exciter voltage", 3.14},
    {"S(E2)", "SE2 ", "", "saturation at E2", 0.03},
    {"VRmax", "VRmx", "pu", "upper limit of the regulator output VR", 6.0},
    {"VRmin", "VRmn", "pu", "lower limit of VR", -5.0},
};
constexpr CtrlParam kOwn24[] = {
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 1.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "proportional gain of the regulator", 200.0, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"Ta(s)>0", "Ta  ", "s", "integral time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
};
constexpr CtrlParam kOwn25[] = {
    {"Kd", "Kd  ", "pu", "derivative gain of the regulator", 0.003},
    {"Td(s)", "Td  ", "s", "time constant of the derivative filter", 0.1},
    {"Ki", "Ki  ", "1/s", "integral gain of the regulator", 2.0},
    {"Kp", "Kp  ", "pu", "proportional gain of the regulator", 42.0},
};
constexpr auto kParams24 = CTRL_PARAMS_JOIN(kOwn24, kShared);
constexpr auto kParams25 = CTRL_PARAMS_JOIN(kOwn25, kShared);
constexpr const char* kPlot[] = {"Vref", "Efd", "X2", "X3", "X4", "Ifd"};

template <bool kPid>
void check_first(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  EXC_SAT_QUAD_COEFFS(p[E1], p[SE1], p[E2], p[SE2], p[SAT_A], p[SAT_B], bus);
  if (!kPid) CHECK_LEADLAG_TCONSTS("AVR24", "Tc  ", "Tb  ", bus, p[TC], p[TB]);
}

template <bool kPid>
void check(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  const char* tag = kPid ? "AVR25" : "AVR24";
  CHECK_INTEGRATOR_LIMITS(tag, bus, p[VMIN], p[VMAX]);
  CHECK_INTEGRATOR_LIMITS(tag, bus, p[VRMIN], p[VRMAX]);
  // Limits of the integral part given as 0: from the second saturation point.
  REG_BLOCK_INIT_PAIR(p[E2], p[SE2], p[KE], p[VMAX], p[VMIN]);
}

// Gains of the regulator from the parameters in effect: AVR24 Tc/Tb in word
// 39, 1 - Tc/Tb in 40, Ka Tc/Tb in 43; AVR25 Kp + KD in word 39.
template <bool kPid>
void derive(REGT_REC& r) {
  const auto& p = r.P;
  if (kPid) {
    EXC_WORD(r, 39) = p[KP] + p[KDER];
  } else {
    const LeadLag ll = LEAD_LAG(p[TC], p[TB]);
    EXC_WORD(r, 39) = ll.to_output();
    EXC_WORD(r, 40) = ll.to_state();
    EXC_WORD(r, 43) = p[KA] * p[TC] / p[TB];
  }
}

double vfe(const REGT_REC& r, double ve, double ifd) {
  return EXC_QUAD_VX(ve, r.P[KE], r.P[SAT_A], r.P[SAT_B]) + r.P[KD] * ifd;
}

// The voltage error with the OEL output added.
double error(const REGT_REC& r) { return r.Vref + r.Vs - r.Vc + r.Voel; }

template <bool kPid>
void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B]);
  auto& p = r.P;
  auto& yn = TDS_YN();
  const int n = r.FirstState;
  EXC_KE_AUTO_INIT("AVR     ", m.Bus, p[VMAX], m.Efd, p[SAT_A], p[SAT_B], r, KE);
  derive<kPid>(r);
  EXC_GATES_INIT(r, false);
  EXC_IFD_INIT(n + IFD, m);
  const double ve = EXC_RECT_VE_INIT(n + VE, kPid ? "AVR25" : "AVR24", m, p[KC], m.Ifd);
  TDS_SET_TIME_CONSTANT(n + VE, p[TE]);
  const double v = vfe(r, ve, m.Ifd);
  yn[n + VR] = v;
  TDS_SET_TIME_CONSTANT(n + VR, 0.0);
  yn[n + VG] = 0.0;
  TDS_SET_TIME_CONSTANT(n + VG, 0.0);
  yn[n + XI] = v;
  yn[n + XI] = TDS_LIMIT_STATE(n + XI, p[VMIN], p[VMAX]);
  TDS_SET_TIME_CONSTANT(n + XI, kPid ? 1.0 : p[TA]);
  yn[n + X0] = 0.0;
  TDS_SET_TIME_CONSTANT(n + X0, kPid ? p[TD] : p[TB]);
  r.Vref = r.Vc;
  r.Vs = 0.0;
}

template <bool kPid>
void rows(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  const int n = r.FirstState;
  const auto& wa = r.WorkA;
  EXC_REFRESH_SIGNALS(slot);
  // x0
  TDS_JAC_PUT(n + X0, -1, -1.0);
  TDS_JAC_PUT(n + VG, -1, kPid ? p[KDER] : EXC_WORD(r, 40));
  TDS_JAC_END_ROW();
  // xI, all zero while a limit holds it
  const double c = TDS_STATE_FREE_COEF(n + XI) != 0.0 ? 1.0 : 0.0;
  if (!kPid) TDS_JAC_PUT(n + X0, 0, c * p[KA]);
  TDS_JAC_PUT(n + XI, 0, 0.0);
  TDS_JAC_PUT(n + VG, 0, c * (kPid ? p[KI] : EXC_WORD(r, 43)));
  TDS_JAC_END_ROW();
  // vG: the high-value gate between the error and the UEL output
  EXC_VC_ENTRIES(slot, -wa[1]);
  TDS_JAC_PUT(n + VG, -1, -1.0);
  EXC_VS_ENTRIES(slot, wa[1]);
  EXC_VUEL_ENTRIES(slot, wa[2]);
  EXC_VOEL_ENTRIES(slot, wa[1]);
  TDS_JAC_END_ROW();
  // VE, all zero while a limit holds it
  const bool free = TDS_STATE_FREE_COEF(n + VE) != 0.0;
  const double e = free ? 1.0 : 0.0;
  TDS_JAC_PUT(n + VE, 0, -e * EXC_QUAD_VX_SLOPE(yn[n + VE], p[KE], p[SAT_A], p[SAT_B]));
  TDS_JAC_PUT(n + IFD, 0, -e * p[KD]);
  TDS_JAC_PUT(n + VR, 0, e * INSIDE_LIMITS_FLAG(yn[n + VR], p[VRMIN], p[VRMAX]));
  TDS_JAC_END_ROW();
  EXC_IFD_ROW(n + IFD);
  // VR
  TDS_JAC_PUT(n + X0, -1, kPid ? -1.0 : p[KA]);
  TDS_JAC_PUT(n + XI, -1, 1.0);
  TDS_JAC_PUT(n + VG, -1, EXC_WORD(r, kPid ? 39 : 43));
  TDS_JAC_PUT(n + VR, -1, -1.0);
  TDS_JAC_END_ROW();
}

template <bool kPid>
void residual(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  auto& f = TDS.F;
  const int n = r.FirstState;
  const double in = kPid ? p[KI] * yn[n + VG] : p[KA] * yn[n + X0] + EXC_WORD(r, 43) * yn[n + VG];
  f[n + XI] = TDS_LIMITED_DERIVATIVE(n + XI, in);
  f[n + VG] += r.WorkA[1] * error(r) + r.WorkA[2] * r.Vuel;
  const double vrc = CLAMP_TO_LIMITS(yn[n + VR], p[VRMIN], p[VRMAX]);
  f[n + VE] = TDS_LIMITED_DERIVATIVE(n + VE, vrc - vfe(r, yn[n + VE], yn[n + IFD]));
  EXC_IFD_RESIDUAL(n + IFD, MAQ[slot]);
}

void limits(int slot, REGT_REC& r, int& changed) { EXC_GATES_DECIDE(slot, r, error(r), false, changed); }

void output_entries(int, REGT_REC& r, double value) { EXC_RECT_EFD_ENTRIES(r, r.P[KC], value); }
double output(int, REGT_REC& r) { return EXC_RECT_EFD(r, r.P[KC]); }
double plot_value(int slot, const REGT_REC& r, int k) { return EXC_RECT_PLOT(slot, r, k, XI); }

}  // namespace

const ExcModel AVR24_DEF = {24,         "AVR24",     "AC1A",      6,      kParams24,  kPlot,
                            check<false>, init<false>, rows<false>, residual<false>, limits,
                            output_entries, output,    plot_value,  check_first<false>};
const ExcModel AVR25_DEF = {25,         "AVR25",     "AC1A",      6,      kParams25,  kPlot,
                            check<true>, init<true>, rows<true>,  residual<true>, limits,
                            output_entries, output,  plot_value,  check_first<true>};

}  // namespace kelvora
