// OEL01 and OEL02: over-excitation limiters. A current reference starts at
// the instantaneous limit Iinst and ramps down towards the continuous limit
// Ilim while the field current exceeds the pickup Itfpu (back up when it
// falls below); the reference minus the field current passes a lead-lag
// (1 + sTc)/(1 + sTb) and a gain Ka with a lag Ta, and the result, clamped,
// is Voel. An exciter that adds Voel at its summing junction passes only
// negative values (upper limit 0); one with a low-value gate gets it whole.
// OEL02 finds its thresholds from the field current at rated P and Q.

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/stabilisers/limiter_frame.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"

namespace kelvora {

namespace {

// Record fields. Ka and Vmin keep what was entered; the values in force,
// which initialisation settles from the exciter's way of taking the signal,
// lie beside them.
enum {
  KRAMP = 1, KA, TA, TB, TC, ITFPU, ILIM, IINST, PMAX, QMAX, ALFA, BETA,
  ONE_TCB,  // 1 - Tc/Tb
  KA_TCB,   // Ka Tc/Tb with the Ka in force
  KA_NOW,   // Ka in force
  VMIN,     // Vmin as entered
  VMIN_NOW, // lower output limit in force
  VMAX_NOW  // upper output limit in force
};

constexpr CtrlParam kOel01[] = {
    {"Itfpu", "Itfp", "pu", "pickup field current: the reference ramps down above it", 0.0},
    {"Iinst", "Iins", "pu", "instantaneous field-current limit, where the ramp starts", 0.0},
    {"Ilim", "Ilim", "pu", "continuous field-current limit, where the ramp ends", 0.0},
    {"Kramp", "Kram", "pu", "ramp gain of the current reference", 0.0},
    {"Ka", "Ka  ", "pu", "gain of the output stage", 0.0},
    {"Ta(s)", "Ta  ", "s", "time constant of the output lag", 0.0, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 0.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 0.0},
    {"Vmin", "Vmin", "pu", "lower limit of the output", 0.0},
};
constexpr int kOel01Fields[] = {ITFPU, IINST, ILIM, KRAMP, KA, TA, TB, TC, VMIN};
constexpr CtrlParam kOel02[] = {
    {"Pmax", "Pmax", "MW", "rated active power", 0.0},
    {"Qmax", "Qmax", "Mvar", "rated reactive power", 0.0},
    {"Alfa", "Alfa", "", "continuous limit over the field current at rated power", 1.1},
    {"Beta", "Beta", "", "instantaneous limit over the field current at rated power", 1.6},
    {"Kramp", "Kram", "pu", "ramp gain of the current reference", 0.02},
    {"Ka", "Ka  ", "pu", "gain of the output stage", 100.0},
    {"Ta(s)", "Ta  ", "s", "time constant of the output lag", 0.05, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"Tb(s)", "Tb  ", "s", "lag time constant of the lead-lag", 10.0},
    {"Tc(s)", "Tc  ", "s", "lead time constant of the lead-lag", 2.0},
    {"Vmin", "Vmin", "pu", "lower limit of the output", -10.0},
};
constexpr int kOel02Fields[] = {PMAX, QMAX, ALFA, BETA, KRAMP, KA, TA, TB, TC, VMIN};
constexpr const char* kPlot[] = {"OELout(pu)", "OEL1(pu)", "OEL2(pu)"};

// The exciter's low-value gate keeps the weight of Voel among its working
// values: 1 while the gate passes Voel.
constexpr int kOelSelected = 4;

int& active(OEL_REC& r) { return r.IWork1; }
// Stays 1 once the limiter has acted in the run, for the contingency's record.
int& acted(OEL_REC& r) { return r.IWork2; }
double y(const OEL_REC& r, int k) { return TDS_YN()[r.FirstState + k]; }
double ratio(const OEL_REC& r) { return LEAD_LAG_OR_NONE(r.P[TC], r.P[TB]).to_output(); }
double error_now(int slot, const OEL_REC& r) { return y(r, 0) - MAQ[slot].Ifd; }

// The derived coefficients and the output limits in force; for an exciter
// that adds the signal at its summing junction (Voel set to 0 before its
// controllers start) only negative values pass, and OEL02 works with a unit
// gain and a floor of -0.3 there.
void settle(OEL_REC& r, bool summing) {
  r.P[KA_NOW] = r.P[KA];
  r.P[VMIN_NOW] = r.P[VMIN];
  r.P[VMAX_NOW] = summing ? 0.0 : 1e10;
  if (summing && r.Type == 2) {
    r.P[KA_NOW] = 1.0;
    r.P[VMIN_NOW] = -0.3;
  }
  r.P[ONE_TCB] = 1.0 - ratio(r);
  r.P[KA_TCB] = r.P[KA_NOW] * ratio(r);
}

void oel02_defaults(OEL_REC& r) {
  const MAQ_REC& m = MACH_CURRENT();
  const int bus = m.BusIndex > 0 ? m.BusIndex : BUS_FIND_INDEX(m.Bus);
  const double p_share = m.PShare > 0.0 ? m.PShare : 1.0, q_share = m.QShare > 0.0 ? m.QShare : 1.0;
  if (bus <= 0) {
    r.P[PMAX] = r.P[QMAX] = 1000.0;
  } else {
    r.P[PMAX] = GEN_GET_PMAX(bus) * SYSTEM_MVA_BASE * p_share;
    r.P[QMAX] = GEN_GET_QMAX(bus) * SYSTEM_MVA_BASE * q_share;
  }
  r.P[VMAX_NOW] = 1e10;
}

// The lead-lag pair comes before the single values.
void check_first(const char* tag, OEL_REC& r, const EXTNUM& bus) {
  CHECK_LEADLAG_TCONSTS(tag, "Tc", "Tb", bus, r.P[TC], r.P[TB]);
}
constexpr const char* kOel01Tag = "OvExLimt";
void oel01_check_first(OEL_REC& r, const EXTNUM& bus) { check_first(kOel01Tag, r, bus); }
void oel02_check_first(OEL_REC& r, const EXTNUM& bus) { check_first("OEL02", r, bus); }
void check(OEL_REC& r, const EXTNUM&) { settle(r, r.P[VMAX_NOW] == 0.0); }

// OEL02: the thresholds from the field current at rated P and Q.
void oel02_thresholds(int slot, OEL_REC& r) {
  MAQ_REC& m = MAQ[slot];
  double p = r.P[PMAX] / SYSTEM_MVA_BASE, q = r.P[QMAX] / SYSTEM_MVA_BASE;
  double if0 = SGEN_IFDMAX(m, p, q);
  if (r.P[ALFA] * if0 < m.Efd) {
    if0 = 10.0 * m.Ifd;
    if (IS_TRUE(MSG_DETAIL_FLAG.load())) {
      MSG_FORMAT_LINE("('Warning(OEL02  ): Ifdmax smaller than Ifd at time=0-, at bus ',A9)", {EXTNUM_TO_TEXT(m.Bus)});
      MSG_FORMAT_LINE("('Warning(OEL02  ): Ifdmax set as Ifd at time=0-, at bus ',A9)", {EXTNUM_TO_TEXT(m.Bus)});
    }
  }
  r.P[ITFPU] = (r.P[ALFA] - 0.01) * if0;
  r.P[ILIM] = r.P[ALFA] * if0;
  r.P[IINST] = r.P[BETA] * if0;
}

void init(int slot, OEL_REC& r) {
  if (r.Type == 2) oel02_thresholds(slot, r);
  const REGT_REC& e = REGT.cur != nullptr ? *REGT.cur : REGT.at(slot);
  settle(r, e.Voel == 0.0);
  const int f = r.FirstState;
  TDS_YN()[f] = r.P[IINST];
  TDS_YN()[f] = TDS_LIMIT_STATE(f, r.P[ILIM], r.P[IINST]);
  TDS_SET_TIME_CONSTANT(f, 1.0);
  const double err = TDS_YN()[f] - MAQ[slot].Ifd;
  TDS_YN()[f + 1] = r.P[ONE_TCB] * err;
  TDS_SET_TIME_CONSTANT(f + 1, r.P[TB]);
  TDS_YN()[f + 2] = r.P[KA_NOW] * (ratio(r) * err + TDS_YN()[f + 1]);
  TDS_SET_TIME_CONSTANT(f + 2, r.P[TA]);
  active(r) = 0;
  acted(r) = 0;
}

// The reference ramps at Kramp times the excess of the field current over
// the pickup, so that its residual and its Jacobian row agree.
void rows(int, OEL_REC& r) {
  const int f = r.FirstState;
  MACH_IFD_JAC_ENTRIES(-TDS_STATE_FREE_COEF(f) * r.P[KRAMP]);
  TDS_JAC_PUT(f, 1, 0.0);
  TDS_JAC_END_ROW();
  MACH_IFD_JAC_ENTRIES(-r.P[ONE_TCB]);
  TDS_JAC_PUT(f, 1, r.P[ONE_TCB]);
  TDS_JAC_PUT(f + 1, 1, -1.0);
  TDS_JAC_END_ROW();
  MACH_IFD_JAC_ENTRIES(-r.P[KA_TCB]);
  TDS_JAC_PUT(f, 1, r.P[KA_TCB]);
  TDS_JAC_PUT(f + 1, 1, r.P[KA_NOW]);
  TDS_JAC_PUT(f + 2, 1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int slot, OEL_REC& r) {
  const int f = r.FirstState;
  const double ifd = MAQ[slot].Ifd;
  TDS.F[f] = TDS_LIMITED_DERIVATIVE(f, r.P[KRAMP] * (r.P[ITFPU] - ifd));
  TDS.F[f + 1] -= r.P[ONE_TCB] * ifd;
  TDS.F[f + 2] -= r.P[KA_TCB] * ifd;
}

double output(int, const OEL_REC& r) { return CLAMP_TO_LIMITS(y(r, 2), r.P[VMIN_NOW], r.P[VMAX_NOW]); }

void output_entries(int, OEL_REC& r, double value) {
  TDS_JAC_PUT(r.FirstState + 2, 0, value * INSIDE_LIMITS_FLAG(y(r, 2), r.P[VMIN_NOW], r.P[VMAX_NOW]));
}

// Whether the limiter acts: its signal passes the summing junction below
// zero, or the exciter's low-value gate selects it.
void logic(int slot, OEL_REC& r) {
  const REGT_REC& e = REGT.cur != nullptr ? *REGT.cur : REGT.at(slot);
  const bool acting = r.P[VMAX_NOW] == 0.0 ? e.Voel < 0.0 : e.WorkA[kOelSelected] != 0.0;
  if (acting == (active(r) != 0)) return;
  active(r) = acting ? 1 : 0;
  if (acting) acted(r) = 1;
  MSG_FORMAT_LINE(acting ? "('OEL activated at bus ',A9)" : "('OEL deactivated at bus ',A9)",
                  {EXTNUM_TO_TEXT(MAQ[slot].Bus)});
}

double plot_value(int slot, const OEL_REC& r, int k) {
  switch (k) {
    case 1: return output(slot, r);
    case 2: return error_now(slot, r);
    default: return ratio(r) * error_now(slot, r) + y(r, 1);
  }
}

}  // namespace

const OelModel OEL01_DEF = {.type = 1, .keyword = "OEL01", .read_tag = "OEL     ", .nstates = 3, .values = kOel01,
                            .fields = kOel01Fields, .check_first = oel01_check_first, .check = check, .init = init,
                            .rows = rows, .residual = residual, .logic = logic, .output_entries = output_entries,
                            .output = output, .plot_names = kPlot, .plot_value = plot_value, .check_tag = kOel01Tag};
const OelModel OEL02_DEF = {.type = 2, .keyword = "OEL02", .read_tag = "OEL02   ", .nstates = 3, .values = kOel02,
                            .fields = kOel02Fields, .accepts_short_line = true, .defaults = oel02_defaults,
                            .check_first = oel02_check_first, .check = check, .init = init, .rows = rows,
                            .residual = residual, .logic = logic, .output_entries = output_entries, .output = output,
                            .plot_names = kPlot, .plot_value = plot_value};

}  // namespace kelvora
