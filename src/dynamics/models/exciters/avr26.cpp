// AVR26: static excitation system fed from a compound source. The voltage
// error, limited to [VImin, VImax], drives a proportional-integral regulator
// (Kr, Krp, Kri); its output less a limited feedback of the field voltage
// (Kg) drives an amplifier Ka / (1 + s Ta) with non-windup limits. The power
// stage multiplies the amplifier output by what the source delivers: the
// magnitude Vex of Kp Vt + j Ki It (terminal voltage and current), reduced by
// the rectifier loading factor at Kc Ifd / Vex. The machine receives the
// field voltage clamped to [Efdmin, Efdmax].
//
// The UEL and OEL outputs, when the machine has such limiters, are added at
// the summing point; their mode-3 values are 0. The integral part X3 is
// limited to [VRmin, VRmax] without windup: held at a bound while the error
// pushes outward, released when it turns back.
//
// Variables: Efd = Vr Vb (algebraic), Vr amplifier output, X3 integral part,
// Vb = Vex Fex, Vex source voltage, Fex loading factor, Ifd (all algebraic
// but Vr and X3).

#include <string>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_source.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum {
  VIMAX = 1, VIMIN, KR, KRP, KRI, KA, TA, VMAX, VMIN, KG, KP, KI, EFDMAX, EFDMIN, KC, VGMAX, VGMIN, VRMAX, VRMIN
};
enum { EFD = 0, VR, X3, VB };  // then Vex, Fex, Ifd of the source

constexpr CtrlParam kParams[] = {
    {"VImax", "VImx", "pu", "upper limit of the regulator input VI", 0.2},
    {"VImin", "VImn", "pu", "lower limit of VI", -0.2},
    {"Kr", "Kr  ", "pu", "regulator gain", 20.0},
    {"Krp", "Krp ", "pu", "proportional gain of the regulator", 1.0},
    {"Kri", "Kri ", "1/s", "integral gain of the regulator", 1.0},
    {"Ka", "Ka  ", "pu", "amplifier gain", 8.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "amplifier time constant", 0.4, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper limit of the amplifier output Vr", 1.0},
    {"Vmin", "Vmin", "pu", "lower limit of Vr", 0.0},
    {"Kg", "Kg  ", "pu", "gain of the field-voltage feedback", 1.0},
    {"Kp", "Kp  ", "pu", "voltage coefficient of the source", 6.0},
    {"Ki", "Ki  ", "pu", "current coefficient of the source", 1.0},
    {"Efdmax", "Efdx", "pu", "upper limit of the field voltage handed to the machine", 7.0},
    {"Efdmin", "Efdn", "pu", "lower limit of that field voltage", 0.0},
    {"Kc", "Kc  ", "pu", "rectifier loading (commutation) factor", 0.2},
    {"VGmax", "VGmx", "pu", "upper limit of the feedback signal VG", 6.0},
    {"VGmin", "VGmn", "pu", "lower limit of VG", 0.0},
    {"VRmax", "VRmx", "pu", "upper limit of the regulator integrator X3", 10.0},
    {"VRmin", "VRmn", "pu", "lower limit of X3", -10.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "Vr", "X3", "Vb", "Vex", "Fex", "Ifd"};

void check(REGT_REC& r, const EXTNUM& bus) {
  auto& p = r.P;
  CHECK_POSITIVE_ELSE_ONE("AVR26", "Kr  ", bus, p[KR]);
  CHECK_INTEGRATOR_LIMITS("AVR26", bus, p[VIMIN], p[VIMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR26", bus, p[VRMIN], p[VRMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR26", bus, p[VMIN], p[VMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR26", bus, p[EFDMIN], p[EFDMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR26", bus, p[VGMIN], p[VGMAX]);
}

// The compound source of Kp, Ki and Kc, its four variables from Vb on.
ExcSource source(const REGT_REC& r) { return {r.P[KP], r.P[KI], r.P[KC]}; }

// The regulator input e = Vref - Vc + Vs + Vuel + Voel, limited.
double input(const REGT_REC& r) { return r.Vref - r.Vc + r.Vs + r.Vuel + r.Voel; }

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  auto& p = r.P;
  auto& yn = TDS_YN();
  const int n = r.FirstState;
  EXC_WORD(r, 39) = p[KR] * p[KRI];
  EXC_WORD(r, 40) = p[KA] * p[KR] * p[KRP];
  EXC_WORD(r, 41) = p[KA] * p[KG];
  const double vb0 = EXC_SOURCE_INIT(slot, n + VB, source(r), m.Ifd);
  yn[n + EFD] = m.Efd;
  TDS_SET_TIME_CONSTANT(n + EFD, 0.0);
  if (vb0 > 0.0) {
    yn[n + VR] = m.Efd / vb0;
  } else {
    // The rectifier cannot carry the field current: no amplifier output
    // gives the field voltage. The most it can give, and the caller is told.
    yn[n + VR] = p[VMAX];
    DYN_STATUS = status::MODEL_INIT_FAILED;
    if (IS_TRUE(MSG_DETAIL_FLAG.load())) {
      MSG_FORMAT_LINE("('Error(AVR26): Initialization of rect. commutation voltage drop at bus ',A9,' failed')",
                      {EXTNUM_TO_TEXT(MAQ[slot].Bus)});
    }
  }
  yn[n + VR] = TDS_LIMIT_STATE(n + VR, p[VMIN], p[VMAX]);
  TDS_SET_TIME_CONSTANT(n + VR, p[TA]);
  r.Vref = r.Vc;
  yn[n + X3] = p[KG] * m.Efd + yn[n + VR] / p[KA];
  yn[n + X3] = TDS_LIMIT_STATE(n + X3, p[VRMIN], p[VRMAX]);
  TDS_SET_TIME_CONSTANT(n + X3, 1.0);
  r.Vs = r.Vuel = r.Voel = 0.0;
}

// The entries of c times the regulator input (through VI, flag fVI).
void input_entries(int slot, double c) {
  EXC_VC_ENTRIES(slot, -c);
  EXC_VS_ENTRIES(slot, c);
  EXC_VUEL_ENTRIES(slot, c);
  EXC_VOEL_ENTRIES(slot, c);
}

void rows(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  const int n = r.FirstState;
  EXC_REFRESH_SIGNALS(slot);
  const double fvi = INSIDE_LIMITS_FLAG(input(r), p[VIMIN], p[VIMAX]);
  const double efd = yn[n + EFD];
  const double fe = INSIDE_LIMITS_FLAG(efd, p[EFDMIN], p[EFDMAX]);
  const double fg = INSIDE_LIMITS_FLAG(p[KG] * CLAMP_TO_LIMITS(efd, p[EFDMIN], p[EFDMAX]), p[VGMIN], p[VGMAX]);
  // Efd = Vr Vb
  TDS_JAC_PUT(n + EFD, -1, -1.0);
  TDS_JAC_PUT(n + VR, 0, yn[n + VB]);
  TDS_JAC_PUT(n + VB, 0, yn[n + VR]);
  TDS_JAC_END_ROW();
  // Vr, all zero while a limit holds it
  const double c = TDS_STATE_FREE_COEF(n + VR) != 0.0 ? 1.0 : 0.0;
  EXC_VC_ENTRIES(slot, -c * EXC_WORD(r, 40) * fvi);
  TDS_JAC_PUT(n + EFD, 0, -c * EXC_WORD(r, 41) * fe * fg);
  TDS_JAC_PUT(n + VR, 0, -c);
  TDS_JAC_PUT(n + X3, 0, c * p[KA]);
  EXC_VS_ENTRIES(slot, c * EXC_WORD(r, 40) * fvi);
  EXC_VUEL_ENTRIES(slot, c * EXC_WORD(r, 40) * fvi);
  EXC_VOEL_ENTRIES(slot, c * EXC_WORD(r, 40) * fvi);
  TDS_JAC_END_ROW();
  // X3, all zero while a limit holds it; the diagonal only reserves its place
  const double h = TDS_STATE_FREE_COEF(n + X3) != 0.0 ? 1.0 : 0.0;
  TDS_JAC_PUT(n + X3, -1, 0.0);
  input_entries(slot, h * EXC_WORD(r, 39) * fvi);
  TDS_JAC_END_ROW();
  EXC_SOURCE_ROWS(slot, n + VB, source(r));
}

void residual(int slot, REGT_REC& r) {
  const auto& p = r.P;
  const auto& yn = TDS_YN();
  auto& f = TDS.F;
  const int n = r.FirstState;
  const double vi = CLAMP_TO_LIMITS(input(r), p[VIMIN], p[VIMAX]);
  const double vg = CLAMP_TO_LIMITS(p[KG] * CLAMP_TO_LIMITS(yn[n + EFD], p[EFDMIN], p[EFDMAX]), p[VGMIN], p[VGMAX]);
  f[n + EFD] += yn[n + VR] * yn[n + VB];
  f[n + VR] = TDS_LIMITED_DERIVATIVE(n + VR, p[KA] * (yn[n + X3] - vg) + EXC_WORD(r, 40) * vi - yn[n + VR]);
  // The integral part leaves its bound when the error turns back.
  f[n + X3] = TDS_LIMITED_DERIVATIVE(n + X3, EXC_WORD(r, 39) * vi);
  EXC_SOURCE_RESIDUAL(slot, n + VB, source(r));
}

void output_entries(int, REGT_REC& r, double value) {
  const int n = r.FirstState;
  TDS_JAC_PUT(n + EFD, 0, value * INSIDE_LIMITS_FLAG(TDS_YN()[n + EFD], r.P[EFDMIN], r.P[EFDMAX]));
}

double output(int, REGT_REC& r) { return CLAMP_TO_LIMITS(TDS_YN()[r.FirstState + EFD], r.P[EFDMIN], r.P[EFDMAX]); }

double plot_value(int, const REGT_REC& r, int k) { return k == 1 ? r.Vref : TDS_YN()[r.FirstState + k - 2]; }

}  // namespace

const ExcModel AVR26_DEF = {26,   "AVR26",  "AVR26", 7,       kParams,        kPlot,  check,     init,
                            rows, residual, nullptr, output_entries, output, plot_value};

}  // namespace kelvora
