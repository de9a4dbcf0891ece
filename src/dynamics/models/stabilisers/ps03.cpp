// PS03: dual-input stabiliser. A speed-deviation path (K2, lag T2) and a
// power path (K1, lag T1; accelerating or electrical power) are added, pass
// a washout and three lead-lags, and the result, clamped, is Vs.

#include <algorithm>

#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/stabilisers/stabiliser_frame.h"

namespace kelvora {

namespace {

// Supplies the callbacks for a stabiliser with six state variables, gathered in PS03_DEF. The
// check functions settle the input code and time constants, and derive turns the lead-lag
// constants into products kept in r.P beside the parameters. Both check and init run derive,
// because rows, output_entries and stage3 read those products. rows and residual describe the same
// six equations, while stage1 to stage3 rebuild the cascade's signal from the variables in TDS_YN
// for output and plotting.
enum { T1 = 1, T2, T3, T4, T5, T6, T7, T8, TQ, K1, K2, VMIN, VMAX };
// Derived: the cascade's products, then the washout in effect.
enum { C3 = 25, C3R5, C3R5R3, ONE_R3, ONE_R5, R3_ONE_R5, ONE_C3, R5_ONE_C3, R3R5_ONE_C3, TQ1 = 35 };

// PS03 has no defaults: a field that a "/" leaves unset is 0.
constexpr CtrlParam kReals[] = {
    {"T1(s)", "T1  ", "s", "lag time constant of the power path", 0.0, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"T2(s)", "T2  ", "s", "lag time constant of the speed path", 0.0, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"T3(s)", "T3  ", "s", "lead time constant of the first lead-lag", 0.0},
    {"T4(s)", "T4  ", "s", "lag time constant of the first lead-lag", 0.0},
    {"T5(s)", "T5  ", "s", "lead time constant of the second lead-lag", 0.0},
    {"T6(s)", "T6  ", "s", "lag time constant of the second lead-lag", 0.0},
    {"T7(s)", "T7  ", "s", "lead time constant of the third lead-lag", 0.0},
    {"T8(s)", "T8  ", "s", "lag time constant of the third lead-lag", 0.0},
    {"Tq(s)", "Tq  ", "s", "washout time constant", 0.0},
    {"K1", "K1  ", "pu", "gain of the power path", 0.0},
    {"K2", "K2  ", "pu", "gain of the speed path", 0.0},
    {"Vmin", "Vmin", "pu", "lower limit of the output signal", 0.0},
    {"Vmax", "Vmax", "pu", "upper limit of the output signal", 0.0},
};
// The order must match the cases of plot_value, which count from 1.
constexpr const char* kPlot[] = {"Pss(pu)", "Pss1(pu)", "Pss2(pu)", "Pss3(pu)",
                                 "Pss4(pu)", "Pss5(pu)", "Pss6(pu)", "Pss7(pu)"};


PssSignal power_of(const PSS_REC& r) {
  return r.IWork1 == 1 ? PssSignal::ELECTRICAL_POWER : PssSignal::ACCELERATING_POWER;
}

// Multiplies out the cascade so that the Jacobian entries need no further products of ratios. A
// stage passes its ratio times its input, plus its own state, so the washout output reaches Vs
// through all three ratios. With r3 = 2, r5 = 3 and c3 = 0.5, C3R5 is 1.5 and C3R5R3 is 3.
void derive(PSS_REC& r) {
  double* p = r.P.data();
  const LeadLag l3 = LEAD_LAG_OR_NONE(p[T3], p[T4]), l5 = LEAD_LAG_OR_NONE(p[T5], p[T6]);
  const LeadLag lc = LEAD_LAG_OR_NONE(p[T7], p[T8]);
  const double r3 = l3.a, r5 = l5.a, c3 = lc.a;
  p[C3] = c3;
  p[C3R5] = c3 * r5;
  p[C3R5R3] = c3 * r5 * r3;
  p[ONE_R3] = l3.to_state();
  p[ONE_R5] = l5.to_state();
  // The second stage's state sees the washout output only after the first stage, hence the extra
  // r3; the third stage's state needs r3 and r5 likewise.
  p[R3_ONE_R5] = r3 * l5.to_state();
  p[ONE_C3] = lc.to_state();
  p[R5_ONE_C3] = r5 * lc.to_state();
  p[R3R5_ONE_C3] = r3 * r5 * lc.to_state();
}

// The input code and the lead-lag pairs come before the single values.
void check_first(PSS_REC& r, const EXTNUM& bus) {
  double* p = r.P.data();
  if (r.IWork1 < 0 || r.IWork1 > 1) {
    // Unlike the other stabilisers' input warnings, this one is written
    // whatever the detail setting: the path it feeds has changed.
    r.IWork1 = 0;
    MSG_FORMAT_LINE("('Warning(PS03 ): Invalid PSS type at bus ',A9)", {EXTNUM_TO_TEXT(bus)});
  }
  CHECK_LEADLAG_TCONSTS("PS03", "T3", "T4", bus, p[T3], p[T4]);
  CHECK_LEADLAG_TCONSTS("PS03", "T5", "T6", bus, p[T5], p[T6]);
  CHECK_LEADLAG_TCONSTS("PS03", "T7", "T8", bus, p[T7], p[T8]);
}

void check(PSS_REC& r, const EXTNUM& bus) {
  double* p = r.P.data();
  // A washout constant of 0 means 30 s. The result goes to TQ1, so TQ keeps the value as entered.
  p[TQ1] = p[TQ] == 0.0 ? 30.0 : p[TQ];
  CHECK_PARAM_OR_DEFAULT("PS03", "Tq", bus, p[TQ1]);
  CHECK_INTEGRATOR_LIMITS("PS03", bus, p[VMIN], p[VMAX]);
  derive(r);
}

// Here k counts from 0: the speed lag, the power lag, the washout, then the three lead-lags.
double y(const PSS_REC& r, int k) { return TDS_YN()[r.FirstState + k]; }
double washout_out(const PSS_REC& r) { return y(r, 0) + y(r, 1) - y(r, 2); }
double stage1(const PSS_REC& r) {
  return LEAD_LAG_OR_NONE(r.P[T3], r.P[T4]).output(washout_out(r), y(r, 3)).value;
}
double stage2(const PSS_REC& r) {
  return LEAD_LAG_OR_NONE(r.P[T5], r.P[T6]).output(stage1(r), y(r, 4)).value;
}
// Takes its ratio from the product slot, so derive must have run first.
double stage3(const PSS_REC& r) { return LeadLag{r.P[C3]}.output(stage2(r), y(r, 5)).value; }

void init(int slot, PSS_REC& r, const MAQ_REC&) {
  double* p = r.P.data();
  // The washout in effect from the parameters as they stand (the test bench
  // may set them by number); reading has reported a bad one.
  p[TQ1] = p[TQ] == 0.0 ? 30.0 : std::max(p[TQ], DYN_PARAM_DEFAULT);
  derive(r);
  const int f = r.FirstState;
  // Electrical power is not 0 at rest, so its lag starts at the gained signal. The washout starts
  // at the same value and cancels it: with K1 = 0.5 and a power of 0.8, the sum is 0 + 0.4 - 0.4 =
  // 0, which lets the lead-lags start at 0.
  const double x1 = r.IWork1 == 1 ? PSS_SIGNAL_VALUE(slot, PssSignal::ELECTRICAL_POWER, p[K1]) : 0.0;
  const double v[] = {0.0, x1, x1, 0.0, 0.0, 0.0};
  // Listed in state order, so T2 (speed) comes before T1 (power).
  const double t[] = {p[T2], p[T1], p[TQ1], p[T4], p[T6], p[T8]};
  for (int k = 0; k < 6; ++k) {
    TDS_YN()[f + k] = v[k];
    TDS_SET_TIME_CONSTANT(f + k, t[k]);
  }
}

// Writes one row per state, in state order, each closed by TDS_JAC_END_ROW.
void rows(int slot, PSS_REC& r) {
  const double* p = r.P.data();
  const int f = r.FirstState;
  auto put = [&](int k, double v) { TDS_JAC_PUT(f + k, 1, v); };
  PSS_SIGNAL_ENTRIES(slot, PssSignal::SPEED_DEVIATION, p[K2]);
  put(0, -1.0);
  TDS_JAC_END_ROW();
  PSS_SIGNAL_ENTRIES(slot, power_of(r), p[K1]);
  put(1, -1.0);
  TDS_JAC_END_ROW();
  // The washout state follows the sum of both paths; the later rows use that sum less this state.
  put(0, 1.0), put(1, 1.0), put(2, -1.0);
  TDS_JAC_END_ROW();
  put(0, p[ONE_R3]), put(1, p[ONE_R3]), put(2, -p[ONE_R3]), put(3, -1.0);
  TDS_JAC_END_ROW();
  put(0, p[R3_ONE_R5]), put(1, p[R3_ONE_R5]), put(2, -p[R3_ONE_R5]), put(3, p[ONE_R5]), put(4, -1.0);
  TDS_JAC_END_ROW();
  put(0, p[R3R5_ONE_C3]), put(1, p[R3R5_ONE_C3]), put(2, -p[R3R5_ONE_C3]), put(3, p[R5_ONE_C3]),
      put(4, p[ONE_C3]), put(5, -1.0);
  TDS_JAC_END_ROW();
}

// Only the first two equations take outside signals. Signal and gain must agree with those in
// rows.
void residual(int slot, PSS_REC& r) {
  TDS.F[r.FirstState] += PSS_SIGNAL_TERM(slot, PssSignal::SPEED_DEVIATION, r.P[K2]);
  TDS.F[r.FirstState + 1] += PSS_SIGNAL_TERM(slot, power_of(r), r.P[K1]);
}

void output_entries(int, PSS_REC& r, double value) {
  const double* p = r.P.data();
  const int f = r.FirstState;
  // On a limit the flag removes the output's dependence on the states, in step with the clamp in
  // output.
  const double v = value * INSIDE_LIMITS_FLAG(stage3(r), p[VMIN], p[VMAX]);
  TDS_JAC_PUT(f, 0, p[C3R5R3] * v);
  TDS_JAC_PUT(f + 1, 0, p[C3R5R3] * v);
  TDS_JAC_PUT(f + 2, 0, -p[C3R5R3] * v);
  TDS_JAC_PUT(f + 3, 0, p[C3R5] * v);
  TDS_JAC_PUT(f + 4, 0, p[C3] * v);
  TDS_JAC_PUT(f + 5, 0, v);
}

double output(int, const PSS_REC& r) { return CLAMP_TO_LIMITS(stage3(r), r.P[VMIN], r.P[VMAX]); }

// Curve 1 is the clamped output, while curve 8 is the same signal before the clamp.
double plot_value(int slot, const PSS_REC& r, int k) {
  switch (k) {
    case 1: return output(slot, r);
    case 2: return y(r, 0);
    case 3: return y(r, 1);
    case 4: return y(r, 0) + y(r, 1);
    case 5: return washout_out(r);
    case 6: return stage1(r);
    case 7: return stage2(r);
    default: return stage3(r);
  }
}

}  // namespace

// nstates must equal the number of variables init sets and of rows written.
const PssModel PS03_DEF = {.type = 3, .keyword = "PS03", .nstates = 6, .reals = kReals, .selector_title = "Type",
                           .check_first = check_first, .check = check, .init = init, .rows = rows,
                           .residual = residual, .output_entries = output_entries, .output = output,
                           .plot_names = kPlot, .plot_value = plot_value};

}  // namespace kelvora
