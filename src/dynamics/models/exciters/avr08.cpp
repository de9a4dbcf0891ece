// AVR08: an alternator-rectifier exciter. The error passes a lead-lag and
// the regulator lag (VA held in [Vmin, Vmax]); VA passes the limiter gates
// and, clamped to [VRmin, VRmax], drives the exciter alternator, whose field
// voltage feeds a washout rate feedback. Efd = FEX(Kc Ifd / Ve) Ve.
// A Vmax of 0 is derived from the second saturation point as the line is
// read; a Ke given as 0 is chosen at the first start so that (Ke + SE) Efd is
// a tenth of Vmax. Both stay in the record and are written.

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_ac.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { TB = 1, TC, KA, TA, VMAX, VMIN, TE, KF, TF, KC, KD, KE, E1, SE1, E2, SE2, VRMAX, VRMIN, SAT_A, SAT_B };

constexpr CtrlParam kParams[] = {
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 1.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 1.0},
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0, CtrlCheck::NONZERO_ELSE, 1.0e-10},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.02, CtrlCheck::PARAM_OR_DEFAULT},
    {"Vmax", "Vmax", "pu", "upper limit of the regulator output VA", 15.0},
    {"Vmin", "Vmin", "pu", "lower limit of VA", -15.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 0.8, CtrlCheck::PARAM_OR_DEFAULT},
    {"Kf", "Kf  ", "pu", "rate feedback gain", 0.03},
    {"Tf(s)", "Tf  ", "s", "rate feedback time constant", 1.0},
    {"Kc", "Kc  ", "pu", "rectifier loading factor", 0.2},
    {"Kd", "Kd  ", "pu", "demagnetising factor", 0.38},
    {"Ke", "Ke  ", "pu", "exciter field constant", 1.0},
    {"E1", "E1  ", "pu", "first saturation voltage", 4.18},
    {"S(E1)", "SE1 ", "", "saturation output at E1", 0.1},
    {"E2", "E2  ", "pu", "second saturation voltage", 3.14},
    {"S(E2)", "SE2 ", "", "saturation output at E2", 0.03},
    {"VRmax", "VRmx", "pu", "upper clamp of the gated regulator output VR", 6.0},
    {"VRmin", "VRmn", "pu", "lower clamp of VR", -5.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X2", "X4", "Ifd"};

void check_first(REGT_REC& r, const EXTNUM& bus) {
  EXC_SAT_QUAD_COEFFS(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B], bus);
  CHECK_LEADLAG_TCONSTS("AVR08", "Tc  ", "Tb  ", bus, r.P[TC], r.P[TB]);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  if (r.P[KF] != 0.0) CHECK_PARAM_OR_DEFAULT("AVR08", "Tf  ", bus, r.P[TF]);
  CHECK_INTEGRATOR_LIMITS("AVR08", bus, r.P[VMIN], r.P[VMAX]);
  CHECK_INTEGRATOR_LIMITS("AVR08", bus, r.P[VRMIN], r.P[VRMAX]);
  REG_BLOCK_INIT_PAIR(r.P[E2], r.P[SE2], r.P[KE], r.P[VMAX], r.P[VMIN]);
}

ExcAcChain chain(const REGT_REC& r) {
  ExcAcChain c;
  c.x = {r.P[KE], r.P[KD], r.P[KC], r.P[SAT_A], r.P[SAT_B]};
  c.ka = r.P[KA];
  c.r = LEAD_LAG(r.P[TC], r.P[TB]).a;
  c.kft = r.P[TF] != 0.0 ? r.P[KF] / r.P[TF] : 0.0;
  c.vrmin = r.P[VRMIN];
  c.vrmax = r.P[VRMAX];
  return c;
}

void init(int, REGT_REC& r, const MAQ_REC& m) {
  EXC_SAT_QUAD_FIT(r.P[E1], r.P[SE1], r.P[E2], r.P[SE2], r.P[SAT_A], r.P[SAT_B]);
  EXC_KE_AUTO_INIT("AVR     ", m.Bus, r.P[VMAX], m.Efd, r.P[SAT_A], r.P[SAT_B], r, KE);
  EXC_AC_CHAIN_INIT(r, chain(r), m, "AVR08", false, 0.0, r.P[VMIN], r.P[VMAX], r.P[TB], r.P[TA], r.P[TF],
                    r.P[TE]);
}

void rows(int slot, REGT_REC& r) { EXC_AC_CHAIN_ROWS(slot, r, chain(r)); }
void residual(int slot, REGT_REC& r) { EXC_AC_CHAIN_RESIDUAL(slot, r, chain(r)); }
void limits(int slot, REGT_REC& r, int& changed) { EXC_AC_CHAIN_GATES(slot, r, chain(r), changed); }
void output_entries(int, REGT_REC& r, double value) { EXC_RECT_EFD_ENTRIES(r, r.P[KC], value); }
double output(int, REGT_REC& r) { return EXC_RECT_EFD(r, r.P[KC]); }

double plot_value(int slot, const REGT_REC& r, int k) {
  switch (k) {
    case 1: return r.Vref;
    case 2: return MAQ[slot].Efd;
    case 3: return TDS_YN()[r.FirstState + 1];
    case 4: return TDS_YN()[r.FirstState + 3];
    default: return TDS_YN()[r.FirstState + 4];
  }
}

}  // namespace

const ExcModel AVR08_DEF = {8,    "AVR08", "AC1A",   5,      kParams,        kPlot,  check,
                            init, rows,    residual, limits, output_entries, output, plot_value, check_first};

}  // namespace kelvora
