// AVR09: a field-controlled alternator-rectifier exciter. The error, less a
// rate feedback from the exciter field voltage VFE, passes a lead-lag and
// the regulator lag (VA held in [Vmin, Vmax]); VR = Kb (VA - Kh VFE) passes
// the limiter gates and, clamped to [VRmin, VRmax], drives the exciter
// alternator, whose output Ve is held below the VEmax that keeps VFE at
// Vfemax. Efd = FEX(Kc Ifd / Ve) Ve. A VRmax of 0 is derived from the second
// saturation point as the line is read; a Ke given as 0 is chosen at the
// first start so that (Ke + SE) Efd is a tenth of VRmax. Both stay in the
// record and are written.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_ac.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { TB = 1, TC, KA, TA, VMAX, VMIN, KB, VRMAX, VRMIN, TE, VFEMAX, KH, KF, TF, KC, KD, KE, E1, SE1, E2, SE2,
       SAT_A, SAT_B };

constexpr CtrlParam kParams[] = {
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 1.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper limit of the regulator output VA", 8.0},
    {"Vmin", "Vmin", "pu", "lower limit of VA", -8.0},
    {"Kb", "Kb  ", "pu", "second-stage gain from VA to the exciter field", 25.0, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"VRmax", "VRmx", "pu", "upper clamp of the gated signal VR0", 100.0},
    {"VRmin", "VRmn", "pu", "lower clamp of VR0", -100.0},
    {"Te(s)>0", "Te  ", "s", "exciter time constant", 0.6, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vfemax", "Vfem", "pu", "upper limit of the exciter field voltage VFE", 4.4},
    {"Kh", "Kh  ", "pu", "exciter field-voltage feedback gain", 1.0},
    {"Kf", "Kf  ", "pu", "rate feedback gain", 0.03},
    {"Tf(s)", "Tf  ", "s", "rate feedback time constant", 1.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.28},
    {"Kd", "Kd  ", "pu", "demagnetising factor", 0.35},
    {"Ke", "Ke  ", "pu", "exciter field constant", 1.0},
    {"E1", "E1  ", "pu", "first saturation voltage", 4.4},
    {"S(E1)", "SE1 ", "", "saturation output at E1", 0.037},
    {"E2", "E2  ", "pu", "second saturation voltage", 3.3},
    {"S(E2)", "SE2 ", "", "saturation output at E2", 0.012},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1", "X2", "X3", "X4", "X5"};

void check_first(REGT_REC& r, const EXTNUM& bus) {
  EXC_SAT_QUAD_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B], bus);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS("AVR09", bus, r.P[VMIN], r.P[VMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR09", bus, r.P[VRMIN], r.P[VRMAX]);
  REG_BLOCK_INIT_PAIR(r.P[E2], r.P[SE2], r.P[KE], r.P[VRMAX], r.P[VRMIN]);
}

ExcAcChain chain(const REGT_REC& r) {
  ExcAcChain c;
  c.x = {r.P[KE], r.P[KD], r.P[KC], r.P[SAT_A], r.P[SAT_B]};
  c.ka = r.P[KA];
  // Tb 0: the lead-lag passes its input.
  c.r = LEAD_LAG_OR_NONE(r.P[TC], r.P[TB]).a;
  c.kft = r.P[TF] != 0.0 ? r.P[KF] / r.P[TF] : 0.0;
  c.kb = r.P[KB];
  c.kh = r.P[KH];
  c.vrmin = r.P[VRMIN];
  c.vrmax = r.P[VRMAX];
  return c;
}

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B]);
  EXC_KE_AUTO_INIT("AVR     ", m.Bus, r.P[VRMAX], m.Efd, r.P[SAT_A], r.P[SAT_B], r, KE);
  EXC_AC_CHAIN_INIT(r, chain(r), m, "AVR09", true, r.P[VFEMAX], r.P[VMIN], r.P[VMAX], r.P[TB], r.P[TA], r.P[TF],
                    r.P[TE]);
}

void rows(int slot, REGT_REC& r) { EXC_AC_CHAIN_ROWS(slot, r, chain(r)); }
void residual(int slot, REGT_REC& r) { EXC_AC_CHAIN_RESIDUAL(slot, r, chain(r)); }

void limits(int slot, REGT_REC& r, int& changed) {
  const ExcAcChain c = chain(r);
  EXC_AC_CHAIN_GATES(slot, r, c, changed);
  // The upper bound of Ve follows the field current.
  const int n = r.FirstState;
  TDS_SET_UPPER_LIMIT(n + 3, EXC_AC_VE_UPPER(c.x, r.P[VFEMAX], TDS_YN()[n + 3], TDS_YN()[n + 4], 1e-7));
}

void output_entries(int, REGT_REC& r, double value) { EXC_RECT_EFD_ENTRIES(r, r.P[KC], value); }
double output(int, REGT_REC& r) { return EXC_RECT_EFD(r, r.P[KC]); }

}  // namespace

const ExcModel AVR09_DEF = {9,    "AVR09", "AC2A",   5,      kParams,        kPlot,  check,
                            init, rows,    residual, limits, output_entries, output, EXC_AC_PLOT_VALUE,
                            check_first};

}  // namespace kelvora
