// AVR05: a DC commutator exciter with one lead-lag on the voltage error, a
// regulator held between limits proportional to the bus voltage, an exciter
// with the saturation SE(E) = Aex e^(Bex E) and a rate feedback from Efd.

#include <algorithm>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/exciters/exciter_dc.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

enum { KA = 1, TA, KE, TE, TC, TB, KF, TF, AEX, BEX, VMIN, VMAX };
enum { VT = 1 };  // WorkB: the bus voltage the limits were last set from

constexpr CtrlParam kParams[] = {
    {"Ka", "Ka  ", "pu", "regulator gain", 200.0, CtrlCheck::POSITIVE_ELSE_ONE},
    {"Ta(s)>0", "Ta  ", "s", "regulator time constant", 0.01, CtrlCheck::PARAM_OR_DEFAULT},
    {"Ke", "Ke  ", "pu", "exciter constant", 1.0},
    {"Te(s)", "Te  ", "s", "exciter time constant", 1.3},
    {"Tc(s)", "Tc  ", "s", "lead time constant", 1.0},
    {"Tb(s)>0", "Tb  ", "s", "lag time constant", 1.0},
    {"Kf", "Kf  ", "pu", "rate-feedback gain", 0.148},
    {"Tf(s)", "Tf  ", "s", "rate-feedback time constant", 0.675, CtrlCheck::PARAM_OR_DEFAULT},
    {"Aex", "Aex ", "", "saturation coefficient A of Se = A exp(B Efd)", 0.012},
    {"Bex", "Bex ", "", "saturation coefficient B of Se = A exp(B Efd)", 1.0},
    {"Vmin", "Vmin", "pu", "lower limit of the regulator output X1, per unit of VT", -5.0},
    {"Vmax", "Vmax", "pu", "upper limit of X1, per unit of VT", 5.0},
};
constexpr const char* kPlot[] = {"Vref", "Efd", "X1"};

// The lead-lag pair comes before the single values.
void check_first(REGT_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS("AVR05", "Tc  ", "Tb  ", bus, r.P[TC], r.P[TB]);
}

void check(REGT_REC& r, const EXTNUM& bus) {
  CHECK_INTEGRATOR_LIMITS("AVR05", bus, r.P[VMIN], r.P[VMAX]);
  // A negative exciter time constant would run away by itself; 0 makes the
  // field voltage algebraic.
  CHECK_NONNEG_ELSE_ZERO("AVR05", "Te  ", bus, r.P[TE]);
}

ExcDcBlock block(const REGT_REC& r) {
  ExcDcBlock b;
  b.ka = r.P[KA];
  b.kf = r.P[KF];
  b.ke = r.P[KE];
  b.sat_a = r.P[AEX];
  b.sat_b = r.P[BEX];
  b.r1 = LEAD_LAG(r.P[TC], r.P[TB]).a;
  return b;
}

double bus_voltage(int slot) { return std::max(1e-5, BUS_VOLTAGE_MAGNITUDE(MAQ[slot].BusIndex)); }

void init(int slot, REGT_REC& r, const MAQ_REC& m) {
  const int f = r.FirstState;
  const ExcDcBlock b = block(r);
  const double efd0 = m.Efd;
  TDS_YN()[f + 1] = (b.ke + EXC_DC_SE(b, efd0)) * efd0;
  const double vt = r.WorkB[VT] = bus_voltage(slot);
  const double x1 = TDS_LIMIT_STATE(f + 1, r.P[VMIN] * vt, r.P[VMAX] * vt);
  EXC_DC_INIT(r, b, efd0, x1, r.P[TE], r.P[TA], r.P[TB], r.P[TF], 0.0, false);
}

void rows(int slot, REGT_REC& r) { EXC_DC_ROWS(slot, r, block(r)); }
void residual(int, REGT_REC& r) { EXC_DC_RESIDUAL(r, block(r)); }

void limits(int slot, REGT_REC& r, int& changed) {
  EXC_DC_GATE(slot, r, block(r), changed);
  // The regulator's limits follow the bus voltage.
  const double vt = r.WorkB[VT] = bus_voltage(slot);
  TDS_SET_LOWER_LIMIT(r.FirstState + 1, r.P[VMIN] * vt);
  TDS_SET_UPPER_LIMIT(r.FirstState + 1, r.P[VMAX] * vt);
}

void output_entries(int, REGT_REC& r, double value) { TDS_JAC_PUT(r.FirstState, 0, value); }
double output(int, REGT_REC& r) { return TDS_YN()[r.FirstState]; }

double plot_value(int, const REGT_REC& r, int k) { return k == 1 ? r.Vref : TDS_YN()[r.FirstState + k - 2]; }

}  // namespace

const ExcModel AVR05_DEF = {5,    "AVR05", "DC2A",   4,      kParams,        kPlot,  check,
                            init, rows,    residual, limits, output_entries, output, plot_value, check_first};

}  // namespace kelvora
