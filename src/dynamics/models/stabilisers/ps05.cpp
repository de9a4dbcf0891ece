// PS05: dual-input stabiliser. Two input signals, each with its gain and
// transducer lag, are added, pass a washout K sTw1/(1 + sTw2) and three
// lead-lags, and the clamped result is Vs while the terminal voltage stays
// within a band placed around its value at the start of the case. PS07 is
// the same stabiliser with an absolute band and every lead-lag checked.

#include <algorithm>

#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/stabilisers/stabiliser_frame.h"

namespace kelvora {

namespace {

enum { K1 = 5, K2, T1, T2, TW1, TW2, T3, T4, T5, T6, T7, T8, VMAX, VMIN, VCU, VCL };
enum { A3 = 25, A3A2, A3A2A1, B1, B2, B2A1, B3, B3A2, B3A2A1, A2, TW2E, TW1E, K1E, K2E, VUP, VLOW };

constexpr CtrlParam kReals[] = {
    {"K1", "K1  ", "pu", "gain of input 1", 8.0},
    {"K2", "K2  ", "pu", "gain of input 2", 0.0},
    {"T1(s)", "T1  ", "s", "time constant of the transducer lag of input 1", 0.8, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"T2(s)", "T2  ", "s", "time constant of the transducer lag of input 2", 0.8, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"Tw1(s)", "Tw1 ", "s", "washout numerator time constant", 2.5},
    {"Tw2(s)", "Tw2 ", "s", "washout time constant", 2.5},
    {"T3(s)", "T3  ", "s", "lead time constant of lead-lag stage 1", 0.0},
    {"T4(s)", "T4  ", "s", "lag time constant of lead-lag stage 1", 0.01},
    {"T5(s)", "T5  ", "s", "lead time constant of lead-lag stage 2", 1.0},
    {"T6(s)", "T6  ", "s", "lag time constant of lead-lag stage 2", 1.0},
    {"T7(s)", "T7  ", "s", "lead time constant of lead-lag stage 3", 0.4},
    {"T8(s)", "T8  ", "s", "lag time constant of lead-lag stage 3", 0.2},
    {"Vmax", "Vmax", "pu", "upper output limit", 0.1},
    {"Vmin", "Vmin", "pu", "lower output limit", -0.1},
    {"Vcu", "Vcu ", "pu", "upper edge of the cut-off band, above the initial terminal voltage", 4.0},
    {"Vcl", "Vcl ", "pu", "lower edge of the cut-off band, below the initial terminal voltage", 0.0},
};
// PS07 gives its cut-offs no default: 0, no cut-off.
constexpr auto kReals07 =
    CTRL_PARAMS_REPLACE(kReals, {{VCU - K1 + 1, {"Vcu", "Vcu ", "pu", "upper cut-off of the terminal voltage", 0.0}},
                                 {VCL - K1 + 1, {"Vcl", "Vcl ", "pu", "lower cut-off of the terminal voltage", 0.0}}});
constexpr const char* kPlot[] = {"Pss(pu)",  "Pss1(pu)", "Pss2(pu)", "Pss3(pu)",
                                 "Pss4(pu)", "Pss5(pu)", "Pss6(pu)", "Pss7(pu)"};

PssSignal signal_of(int code) {
  switch (code) {
    case 1:
    case 2: return PssSignal::SPEED_DEVIATION;
    case 3: return PssSignal::ELECTRICAL_POWER;
    case 4: return PssSignal::ACCELERATING_POWER;
    case 5: return PssSignal::TERMINAL_VOLTAGE;
    default: return PssSignal::NONE;
  }
}


// The working values from the parameters as they stand: the gains carry the
// washout's Tw1'/Tw2' and a negative sign for electrical power; K1, K2, Tw1
// and Tw2 keep what the user gave, and so do PS05's cut-offs (PS07's reading
// stores a side given as 0 or less as no cut-off).
void derive(PSS_REC& r) {
  double* p = r.P.data();
  p[TW2E] = p[TW2] == 0.0 ? 30.0 : std::max(p[TW2], DYN_PARAM_DEFAULT);
  p[TW1E] = p[TW1] == 0.0 ? 1.0 : p[TW1];
  p[K1E] = p[K1] * p[TW1E] / p[TW2E];
  p[K2E] = p[K2] * p[TW1E] / p[TW2E];
  if (r.IWork1 == 3 && p[K1E] > 0.0) p[K1E] = -p[K1E];
  if (r.IWork2 == 3 && p[K2E] > 0.0) p[K2E] = -p[K2E];
  p[VUP] = p[VCU] <= 0.0 ? 1000.0 : p[VCU];
  p[VLOW] = p[VCL] <= 0.0 ? -1000.0 : p[VCL];
  const LeadLag l1 = LEAD_LAG_OR_NONE(p[T3], p[T4]), l2 = LEAD_LAG_OR_NONE(p[T5], p[T6]);
  const LeadLag l3 = LEAD_LAG_OR_NONE(p[T7], p[T8]);
  const double a1 = l1.a, a2 = l2.a, a3 = l3.a;
  const double b1 = l1.to_state(), b2 = l2.to_state(), b3 = l3.to_state();
  p[A3] = a3;
  p[A3A2] = a3 * a2;
  p[A3A2A1] = a3 * a2 * a1;
  p[B1] = b1;
  p[B2] = b2;
  p[B2A1] = b2 * a1;
  p[B3] = b3;
  p[B3A2] = b3 * a2;
  p[B3A2A1] = b3 * a2 * a1;
  p[A2] = a2;
}

// The lead-lag pairs come before the single values.
void check_first(PSS_REC& r, const EXTNUM& bus) {
  double* p = r.P.data();
  const bool ps07 = r.Type == 7;
  const char* tag = ps07 ? "PS07" : "PS05";
  CHECK_LEADLAG_TCONSTS(tag, "T3", "T4", bus, p[T3], p[T4]);
  if (ps07) {
    CHECK_LEADLAG_TCONSTS(tag, "T5", "T6", bus, p[T5], p[T6]);
    CHECK_LEADLAG_TCONSTS(tag, "T7", "T8", bus, p[T7], p[T8]);
  }
}

void check(PSS_REC& r, const EXTNUM& bus) {
  double* p = r.P.data();
  const bool ps07 = r.Type == 7;
  const char* tag = ps07 ? "PS07" : "PS05";
  const bool detail = IS_TRUE(MSG_DETAIL_FLAG.load());
  auto say = [&](const char* format) {
    if (detail) MSG_FORMAT_LINE(format, {EXTNUM_TO_TEXT(bus)});
  };
  p[TW2E] = p[TW2] == 0.0 ? 30.0 : p[TW2];
  CHECK_PARAM_OR_DEFAULT(tag, "Tw1", bus, p[TW2E]);
  CHECK_INTEGRATOR_LIMITS(tag, bus, p[VMIN], p[VMAX]);
  if (ps07) {
    if (p[VCU] <= 0.0) p[VCU] = 1000.0;
    if (p[VCL] <= 0.0) p[VCL] = -1000.0;
  }
  if (r.IWork1 < 0 || r.IWork1 > 5) {
    r.IWork1 = 0;
    say(ps07 ? "('Warning(PS07): Invalid input signal 1 at bus ',A9)"
             : "('Warning(PS05 ): Invalid input signal 1 at bus ',A9)");
  }
  if (r.IWork2 < 0 || r.IWork2 > 5) {
    r.IWork2 = 0;
    say(ps07 ? "('Warning(PS07): Invalid input signal 2 at bus ',A9)"
             : "('Warning(PS05): Invalid input signal 2 at bus ',A9)");
  }
  derive(r);
  // K1' and K2' before their sign is settled: the warning names a gain the
  // user gave with the sign that does not suit electrical power.
  const double tw = (p[TW1] == 0.0 ? 1.0 : p[TW1]) / p[TW2E];
  const char* sign = ps07 ? "('Warning(PS07): Gain sign changed at Bus ',A9)"
                          : "('Warning(PS05): Gain sign changed at Bus ',A9)";
  if (r.IWork1 == 3 && p[K1] * tw > 0.0) say(sign);
  if (r.IWork2 == 3 && p[K2] * tw > 0.0) say(sign);
}

double y(const PSS_REC& r, int k) { return TDS_YN()[r.FirstState + k - 1]; }
double washout_out(const PSS_REC& r) { return y(r, 1) + y(r, 2) - y(r, 3); }
double stage1(const PSS_REC& r) {
  return LEAD_LAG_OR_NONE(r.P[T3], r.P[T4]).output(washout_out(r), y(r, 4)).value;
}
double stage2(const PSS_REC& r) { return LeadLag{r.P[A2]}.output(stage1(r), y(r, 5)).value; }
double stage3(const PSS_REC& r) { return LeadLag{r.P[A3]}.output(stage2(r), y(r, 6)).value; }

// The input's state at rest: its gain times the signal for the inputs that
// are not 0 at the operating point.
double at_rest(int slot, int code, double gain) {
  const PssSignal s = signal_of(code);
  return s == PssSignal::ELECTRICAL_POWER || s == PssSignal::TERMINAL_VOLTAGE ? PSS_SIGNAL_VALUE(slot, s, gain) : 0.0;
}

void init(int slot, PSS_REC& r, const MAQ_REC& m) {
  derive(r);
  double* p = r.P.data();
  const int f = r.FirstState;
  const double x1 = at_rest(slot, r.IWork1, p[K1E]), x2 = at_rest(slot, r.IWork2, p[K2E]);
  const double v[] = {x1, x2, x1 + x2, 0.0, 0.0, 0.0};
  const double t[] = {p[T1], p[T2], p[TW2E], p[T4], p[T6], p[T8]};
  // PS07 keeps its two input lags out of the fast set however short they
  // are; the washout and the lead-lags, and all of PS05's variables, are
  // fast when their time constants are small.
  const int input_fast = r.Type == 7 ? 0 : TDS_FAST_UNSET;
  for (int k = 0; k < 6; ++k) {
    TDS_YN()[f + k] = v[k];
    TDS_SET_TIME_CONSTANT(f + k, t[k], k < 2 ? input_fast : TDS_FAST_UNSET);
  }
  // PS05's band lies around this case's initial voltage (a positive Vcl
  // places the lower edge that far below it); PS07's is absolute.
  if (r.Type == 7) return;
  const double vt0 = BUS_VOLTAGE_MAGNITUDE(m.BusIndex);
  p[VUP] = vt0 + (p[VCU] <= 0.0 ? 1000.0 : p[VCU]);
  p[VLOW] = vt0 - (p[VCL] <= 0.0 ? 1000.0 : p[VCL]);
}

void input_row(int slot, const PSS_REC& r, int code, double gain, int own) {
  const PssSignal s = signal_of(code);
  if (s != PssSignal::NONE) PSS_SIGNAL_ENTRIES(slot, s, gain);
  TDS_JAC_PUT(r.FirstState + own - 1, 1, -1.0);
  TDS_JAC_END_ROW();
}

void rows(int slot, PSS_REC& r) {
  const double* p = r.P.data();
  auto put = [&](int k, double v) { TDS_JAC_PUT(r.FirstState + k - 1, 1, v); };
  input_row(slot, r, r.IWork1, p[K1E], 1);
  input_row(slot, r, r.IWork2, p[K2E], 2);
  put(1, 1.0), put(2, 1.0), put(3, -1.0);
  TDS_JAC_END_ROW();
  put(1, p[B1]), put(2, p[B1]), put(3, -p[B1]), put(4, -1.0);
  TDS_JAC_END_ROW();
  put(1, p[B2A1]), put(2, p[B2A1]), put(3, -p[B2A1]), put(4, p[B2]), put(5, -1.0);
  TDS_JAC_END_ROW();
  put(1, p[B3A2A1]), put(2, p[B3A2A1]), put(3, -p[B3A2A1]), put(4, p[B3A2]), put(5, p[B3]), put(6, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int slot, PSS_REC& r) {
  const PssSignal s1 = signal_of(r.IWork1), s2 = signal_of(r.IWork2);
  if (s1 != PssSignal::NONE) TDS.F[r.FirstState] += PSS_SIGNAL_TERM(slot, s1, r.P[K1E]);
  if (s2 != PssSignal::NONE) TDS.F[r.FirstState + 1] += PSS_SIGNAL_TERM(slot, s2, r.P[K2E]);
}

bool in_band(int slot, const PSS_REC& r) {
  const double vt = BUS_VOLTAGE_MAGNITUDE(MAQ[slot].BusIndex);
  return vt >= r.P[VLOW] && vt <= r.P[VUP];
}

void output_entries(int slot, PSS_REC& r, double value) {
  const double* p = r.P.data();
  const double d = in_band(slot, r) ? value * INSIDE_LIMITS_FLAG(stage3(r), p[VMIN], p[VMAX]) : 0.0;
  const int f = r.FirstState;
  TDS_JAC_PUT(f, 0, p[A3A2A1] * d);
  TDS_JAC_PUT(f + 1, 0, p[A3A2A1] * d);
  TDS_JAC_PUT(f + 2, 0, -p[A3A2A1] * d);
  TDS_JAC_PUT(f + 3, 0, p[A3A2] * d);
  TDS_JAC_PUT(f + 4, 0, p[A3] * d);
  TDS_JAC_PUT(f + 5, 0, d);
}

double clamped(const PSS_REC& r) { return CLAMP_TO_LIMITS(stage3(r), r.P[VMIN], r.P[VMAX]); }

double output(int slot, const PSS_REC& r) { return in_band(slot, r) ? clamped(r) : 0.0; }

double plot_value(int, const PSS_REC& r, int k) {
  switch (k) {
    case 1: return clamped(r);  // the cut-off is not shown
    case 2: return y(r, 1);
    case 3: return y(r, 2);
    case 4: return y(r, 1) + y(r, 2);
    case 5: return washout_out(r);
    case 6: return stage1(r);
    case 7: return stage2(r);
    default: return stage3(r);
  }
}

}  // namespace

const PssModel PS05_DEF = {.type = 5, .keyword = "PS05", .nstates = 6, .reals = kReals, .selector_title = "Type1",
                           .selector_default = 4, .check_first = check_first, .check = check, .init = init,
                           .rows = rows, .residual = residual, .output_entries = output_entries, .output = output,
                           .plot_names = kPlot, .plot_value = plot_value, .accepts_short_line = true,
                           .selector2_title = "Type", .bus_fields = true, .first_param = K1};
const PssModel PS07_DEF = {.type = 7, .keyword = "PS07", .nstates = 6, .reals = kReals07, .selector_title = "Type1",
                           .selector_default = 4, .check_first = check_first, .check = check, .init = init,
                           .rows = rows, .residual = residual, .output_entries = output_entries, .output = output,
                           .plot_names = kPlot, .plot_value = plot_value, .accepts_short_line = true,
                           .selector2_title = "Type", .bus_fields = true, .packed_bus_fields = true,
                           .first_param = K1};

}  // namespace kelvora
