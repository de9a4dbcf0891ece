// PS02: dual-input stabiliser on speed and electrical power. Each input
// passes two washouts, the speed a transducer lag, the power a gain-lag; the
// speed plus K3 times the power feeds a ramp-tracking filter
// [(1 + sT8)/(1 + sT5)^2]^2, the power signal is taken off its output, and
// the difference passes two lead-lags and the gain K1 to the clamp.
// PS06 is the same stabiliser with its two inputs chosen by code.

#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/stabilisers/stabiliser_frame.h"

namespace kelvora {

namespace {

enum { T1 = 1, T2, T3, T4, T5, T6, T7, T8, TW1, TW2, TW3, TW4, K1, K2, K3, VMIN, VMAX };
// Derived: lead-lag and ramp-filter ratios, then the washouts in effect.
enum { R1 = 25, ONE_R3, ONE_R1, ONE_R3_R1, ONE_R3_R1_R8, ONE_R1_R8, ONE_R8, R8, R3, TW1E = 35 };

constexpr CtrlParam kReals[] = {
    {"T1(s)", "T1  ", "s", "lead time constant of lead-lag 1", 0.31},
    {"T2(s)", "T2  ", "s", "lag time constant of lead-lag 1", 0.01},
    {"T3(s)", "T3  ", "s", "lead time constant of lead-lag 2", 0.31},
    {"T4(s)", "T4  ", "s", "lag time constant of lead-lag 2", 0.31},
    {"T5(s)", "T5  ", "s", "lag time constant of the ramp-tracking filter", 0.0},
    {"T6(s)", "T6  ", "s", "speed transducer time constant", 0.01, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"T7(s)", "T7  ", "s", "time constant of the power gain-lag", 1.0, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"T8(s)", "T8  ", "s", "lead time constant of the ramp-tracking filter", 0.0},
    {"Tw1(s)", "Tw1 ", "s", "first speed washout time constant", 2.5},
    {"Tw2(s)", "Tw2 ", "s", "second speed washout time constant", 2.5},
    {"Tw3(s)", "Tw3 ", "s", "first power washout time constant", 3.0},
    {"Tw4(s)", "Tw4 ", "s", "second power washout time constant", 3.0},
    {"K1", "K1  ", "pu", "stabiliser gain", 8.0},
    {"K2", "K2  ", "pu", "gain of the power branch", 0.0},
    {"K3", "K3  ", "", "weight of the power signal at the filter input", 0.0},
    {"Vmin", "Vmin", "pu", "lower output limit", -0.1},
    {"Vmax", "Vmax", "pu", "upper output limit", 0.1},
};
constexpr const char* kPlot[] = {"Pss(pu)"};


// PS06's input codes; the washouts remove the steady part, so speed enters
// as itself.
PssSignal signal_of(int code) {
  switch (code) {
    case 1:
    case 2: return PssSignal::SPEED;
    case 3: return PssSignal::ELECTRICAL_POWER;
    case 4: return PssSignal::ACCELERATING_POWER;
    case 5: return PssSignal::TERMINAL_VOLTAGE;
    default: return PssSignal::NONE;
  }
}

// Input 1 (the speed branch) and input 2 (the power branch).
PssSignal input1(const PSS_REC& r) { return r.Type == 6 ? signal_of(r.IWork1) : PssSignal::SPEED; }
PssSignal input2(const PSS_REC& r) { return r.Type == 6 ? signal_of(r.IWork2) : PssSignal::ELECTRICAL_POWER; }

// The signal at the operating point (accelerating power is 0 there).
double at_rest(int slot, PssSignal s) {
  return s == PssSignal::NONE || s == PssSignal::ACCELERATING_POWER ? 0.0 : PSS_SIGNAL_VALUE(slot, s, 1.0);
}

void entries(int slot, PssSignal s, double g) {
  if (s != PssSignal::NONE) PSS_SIGNAL_ENTRIES(slot, s, g);
}
double term(int slot, PssSignal s) { return s == PssSignal::NONE ? 0.0 : PSS_SIGNAL_TERM(slot, s, 1.0); }
double washout_in_effect(double tw) { return tw == 0.0 ? 30.0 : tw; }

// The cascade's products from the parameters as they stand (the test bench
// may set parameters by number after reading).
void derive(PSS_REC& r) {
  double* p = r.P.data();
  const LeadLag l1 = LEAD_LAG_OR_NONE(p[T1], p[T2]), l3 = LEAD_LAG_OR_NONE(p[T3], p[T4]);
  const LeadLag l8 = LEAD_LAG_OR_NONE(p[T8], p[T5]);
  const double r1 = l1.a, r3 = l3.a, r8 = l8.a;
  p[R1] = r1;
  p[ONE_R3] = l3.to_state();
  p[ONE_R1] = l1.to_state();
  p[ONE_R3_R1] = l3.to_state() * r1;
  p[ONE_R3_R1_R8] = l3.to_state() * r1 * r8;
  p[ONE_R1_R8] = l1.to_state() * r8;
  p[ONE_R8] = l8.to_state();
  p[R8] = r8;
  p[R3] = r3;
}

const char* tag_of(const PSS_REC& r) { return r.Type == 6 ? "PS06" : "PS02"; }

// The lead-lag pairs come before the single values.
void check_first(PSS_REC& r, const EXTNUM& bus) {
  double* p = r.P.data();
  const char* tag = tag_of(r);
  CHECK_LEADLAG_TCONSTS(tag, "T1", "T2", bus, p[T1], p[T2]);
  CHECK_LEADLAG_TCONSTS(tag, "T3", "T4", bus, p[T3], p[T4]);
  CHECK_LEADLAG_TCONSTS(tag, "T8", "T5", bus, p[T8], p[T5]);
}

void check(PSS_REC& r, const EXTNUM& bus) {
  double* p = r.P.data();
  const char* tag = tag_of(r);
  const char* names[] = {"Tw1", "Tw2", "Tw3", "Tw4"};
  for (int k = 0; k < 4; ++k) {
    p[TW1E + k] = washout_in_effect(p[TW1 + k]);
    CHECK_NONNEG_ELSE_DEFAULT(tag, names[k], bus, p[TW1E + k]);
  }
  CHECK_INTEGRATOR_LIMITS(tag, bus, p[VMIN], p[VMAX]);
  if (r.Type == 6) {
    const bool detail = IS_TRUE(MSG_DETAIL_FLAG.load());
    if (r.IWork1 < 0 || r.IWork1 > 5) {
      r.IWork1 = 0;
      if (detail) MSG_FORMAT_LINE("('Warning(PS06): Invalid input signal 1 at bus ',A9)", {EXTNUM_TO_TEXT(bus)});
    }
    if (r.IWork2 < 0 || r.IWork2 > 5) {
      r.IWork2 = 0;
      if (detail) MSG_FORMAT_LINE("('Warning(PS06): Invalid input signal 2 at bus ',A9)", {EXTNUM_TO_TEXT(bus)});
    }
  }
  derive(r);
}

// Variable k (1..12) of the record.
int var(const PSS_REC& r, int k) { return r.FirstState + k - 1; }
double y(const PSS_REC& r, int k) { return TDS_YN()[var(r, k)]; }

void init(int slot, PSS_REC& r, const MAQ_REC&) {
  double* p = r.P.data();
  for (int k = 0; k < 4; ++k) {
    const double tw = washout_in_effect(p[TW1 + k]);
    p[TW1E + k] = tw < 0.0 ? DYN_PARAM_DEFAULT : tw;
  }
  derive(r);
  for (int k = 1; k <= 12; ++k) TDS_YN()[var(r, k)] = 0.0;
  TDS_YN()[var(r, 9)] = at_rest(slot, input2(r));
  TDS_YN()[var(r, 12)] = at_rest(slot, input1(r));
  const double t[] = {p[T4], p[T2], p[T5], p[T5], p[T5], p[T5], p[T7], p[TW1E + 3], p[TW1E + 2], p[T6], p[TW1E + 1], p[TW1E]};
  // PS02 keeps all its variables out of the fast set whatever their time
  // constants; PS06 lets the engine mark the short and algebraic ones.
  const int fast = r.Type == 6 ? TDS_FAST_UNSET : 0;
  for (int k = 1; k <= 12; ++k) TDS_SET_TIME_CONSTANT(var(r, k), t[k - 1], fast);
}

void rows(int slot, PSS_REC& r) {
  const double* p = r.P.data();
  auto put = [&](int k, double v) { TDS_JAC_PUT(var(r, k), 1, v); };
  put(1, -1.0), put(2, p[ONE_R3]), put(3, p[ONE_R3_R1]), put(4, p[ONE_R3_R1_R8]), put(7, -p[ONE_R3_R1]);
  TDS_JAC_END_ROW();
  put(2, -1.0), put(3, p[ONE_R1]), put(4, p[ONE_R1_R8]), put(7, -p[ONE_R1]);
  TDS_JAC_END_ROW();
  put(3, -1.0), put(4, p[ONE_R8]);
  TDS_JAC_END_ROW();
  put(4, -1.0), put(5, 1.0), put(6, p[R8]);
  TDS_JAC_END_ROW();
  put(5, -1.0), put(6, p[ONE_R8]);
  TDS_JAC_END_ROW();
  put(6, -1.0), put(7, p[K3]), put(10, 1.0);
  TDS_JAC_END_ROW();
  const PssSignal u1 = input1(r), u2 = input2(r);
  entries(slot, u2, p[K2]);
  put(7, -1.0), put(8, -p[K2]), put(9, -p[K2]);
  TDS_JAC_END_ROW();
  entries(slot, u2, 1.0);
  put(8, -1.0), put(9, -1.0);
  TDS_JAC_END_ROW();
  entries(slot, u2, 1.0);
  put(9, -1.0);
  TDS_JAC_END_ROW();
  entries(slot, u1, 1.0);
  put(10, -1.0), put(11, -1.0), put(12, -1.0);
  TDS_JAC_END_ROW();
  entries(slot, u1, 1.0);
  put(11, -1.0), put(12, -1.0);
  TDS_JAC_END_ROW();
  entries(slot, u1, 1.0);
  put(12, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int slot, PSS_REC& r) {
  const double v2 = term(slot, input2(r)), v1 = term(slot, input1(r));
  TDS.F[var(r, 7)] += r.P[K2] * v2;
  TDS.F[var(r, 8)] += v2;
  TDS.F[var(r, 9)] += v2;
  TDS.F[var(r, 10)] += v1;
  TDS.F[var(r, 11)] += v1;
  TDS.F[var(r, 12)] += v1;
}

// K1 g2 before the clamp.
double unclamped(const PSS_REC& r) {
  const double* p = r.P.data();
  const double e = y(r, 3) + p[R8] * y(r, 4) - y(r, 7);
  const double g1 = y(r, 2) + p[R1] * e;
  return p[K1] * (y(r, 1) + p[R3] * g1);
}

void output_entries(int, PSS_REC& r, double value) {
  const double* p = r.P.data();
  const double q = value * p[K1] * INSIDE_LIMITS_FLAG(unclamped(r), p[VMIN], p[VMAX]);
  TDS_JAC_PUT(var(r, 1), 0, q);
  TDS_JAC_PUT(var(r, 2), 0, q * p[R3]);
  TDS_JAC_PUT(var(r, 3), 0, q * p[R3] * p[R1]);
  TDS_JAC_PUT(var(r, 4), 0, q * p[R3] * p[R1] * p[R8]);
  TDS_JAC_PUT(var(r, 7), 0, -q * p[R3] * p[R1]);
}

double output(int, const PSS_REC& r) { return CLAMP_TO_LIMITS(unclamped(r), r.P[VMIN], r.P[VMAX]); }

}  // namespace

const PssModel PS02_DEF = {.type = 2, .keyword = "PS02", .nstates = 12, .reals = kReals, .check_first = check_first,
                           .check = check, .init = init, .rows = rows, .residual = residual,
                           .output_entries = output_entries, .output = output, .plot_names = kPlot,
                           .accepts_short_line = true};
const PssModel PS06_DEF = {.type = 6, .keyword = "PS06", .nstates = 12, .reals = kReals, .selector_title = "Type 1",
                           .check_first = check_first, .check = check, .init = init, .rows = rows,
                           .residual = residual, .output_entries = output_entries, .output = output,
                           .plot_names = kPlot, .accepts_short_line = true, .selector2_title = "Type 2"};

}  // namespace kelvora
