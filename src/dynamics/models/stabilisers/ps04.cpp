// PS04: single-input stabiliser with a torsional filter. The input passes
// 1/(1 + c1 s + c2 s^2), then (1 + A5 s + A6 s^2)/(1 + b1 s + b2 s^2), two
// lead-lags, the gain K and a washout; the clamped result is Vs while the
// terminal voltage lies within [Vcl, Vcu], 0 outside the band.

#include <cmath>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/stabilisers/stabiliser_frame.h"

namespace kelvora {

namespace {

enum { A1 = 1, A2, A3, A4, A5, A6, T1, T2, T3, T4, T5, K, VMIN, VMAX, VCU, VCL };
// Derived: the filter's arrangement, the cut-off band in effect, the
// cascade's products, the quadratics' coefficients, the washout and the gain
// in effect.
enum { SECOND = 17, C1_OR_ONE, BYPASS2, VCU_NOW = 20, VCL_NOW };
enum { A6_B2 = 25, FIRST, ONE_R1, ONE_R3, ONE_R3_R1, K_R3, K_R1_R3, B1_F, A5_F, BYPASS1, B1, B2, C1, C2, T5E, GAIN };

constexpr CtrlParam kReals[] = {
    {"A1", "A1  ", "s", "s coefficient of the first denominator quadratic 1 + A1 s + A2 s^2", 0.0},
    {"A2", "A2  ", "s^2", "s^2 coefficient of the first denominator quadratic", 0.0},
    {"A3", "A3  ", "s", "s coefficient of the second denominator quadratic 1 + A3 s + A4 s^2", 0.01},
    {"A4", "A4  ", "s^2", "s^2 coefficient of the second denominator quadratic", 0.0},
    {"A5", "A5  ", "s", "s coefficient of the numerator 1 + A5 s + A6 s^2", 0.0},
    {"A6", "A6  ", "s^2", "s^2 coefficient of the numerator", 0.0},
    {"T1", "T1  ", "s", "lead time constant of lead-lag 1", 0.31},
    {"T2", "T2  ", "s", "lag time constant of lead-lag 1", 0.01},
    {"T3", "T3  ", "s", "lead time constant of lead-lag 2", 0.31},
    {"T4", "T4  ", "s", "lag time constant of lead-lag 2", 0.31},
    {"T5", "T5  ", "s", "washout time constant", 2.1},
    {"K", "K   ", "pu", "stabiliser gain", 8.0},
    {"Vmin", "Vmin", "pu", "lower output limit", -0.1},
    {"Vmax", "Vmax", "pu", "upper output limit", 0.1},
    {"Vcu", "Vcu ", "pu", "upper terminal-voltage cut-off", 0.0},
    {"Vcl", "Vcl ", "pu", "lower terminal-voltage cut-off", 0.0},
};
constexpr const char* kPlot[] = {"Pss(pu)"};


PssSignal input_of(const PSS_REC& r) {
  switch (r.IWork1) {
    case 1:
    case 2: return PssSignal::SPEED_DEVIATION;
    case 3: return PssSignal::ELECTRICAL_POWER;
    case 4: return PssSignal::ACCELERATING_POWER;
    case 5: return PssSignal::TERMINAL_VOLTAGE;
    default: return PssSignal::NONE;
  }
}

// The values in effect from the parameters as they stand. Reading already
// stores K with the sign its input needs and a band side given as 0 or less
// as no cut-off; the test bench may set them by number afterwards, and a
// gain so set runs as set (the sign rule is the reading's).
void derive(PSS_REC& r) {
  double* p = r.P.data();
  p[GAIN] = p[K];
  p[VCU_NOW] = p[VCU] <= 0.0 ? 1000.0 : p[VCU];
  p[VCL_NOW] = p[VCL] <= 0.0 ? -1000.0 : p[VCL];
  p[T5E] = p[T5] == 0.0 ? 30.0 : std::max(p[T5], DYN_PARAM_DEFAULT);
  double b1 = p[A3], b2 = p[A4], c1 = 0.0, c2 = 0.0;
  if (p[A1] > 0.0 || p[A2] > 0.0) {
    b1 = p[A1];
    b2 = p[A2];
    c1 = p[A3];
    c2 = p[A4];
  }
  const bool second = c1 > 0.0 || c2 > 0.0;
  if (!second) c2 = 0.0;
  p[SECOND] = second ? 1.0 : 0.0;
  p[C1_OR_ONE] = second ? c1 : 1.0;
  p[BYPASS2] = second ? 0.0 : 1.0;
  const bool first = b2 > 0.0;
  p[A6_B2] = first ? p[A6] / b2 : 1.0;
  p[FIRST] = first ? 1.0 : 0.0;
  p[B1_F] = first ? b1 : 0.0;
  p[A5_F] = first ? p[A5] : 0.0;
  p[BYPASS1] = first ? 0.0 : 1.0;
  p[B1] = b1;
  p[B2] = b2;
  p[C1] = c1;
  p[C2] = c2;
  const LeadLag l1 = LEAD_LAG_OR_NONE(p[T1], p[T2]), l3 = LEAD_LAG_OR_NONE(p[T3], p[T4]);
  const double r1 = l1.a, r3 = l3.a;
  p[ONE_R1] = l1.to_state();
  p[ONE_R3] = l3.to_state();
  p[ONE_R3_R1] = l3.to_state() * r1;
  p[K_R3] = p[GAIN] * r3;
  p[K_R1_R3] = p[GAIN] * r1 * r3;
}

void check(PSS_REC& r, const EXTNUM& bus) {
  double* p = r.P.data();
  const bool detail = IS_TRUE(MSG_DETAIL_FLAG.load());
  if (r.IWork1 == 6) {
    r.IWork1 = 0;
  } else if (r.IWork1 < 0 || r.IWork1 > 6) {
    // No input of that code: the stabiliser works without one.
    DYN_STATUS = status::INVALID_ITEM;
  } else if (r.IWork1 == 3 && p[K] > 0.0) {
    p[K] = -p[K];
    if (detail) MSG_FORMAT_LINE("('Warning(PS04 ): Gain sign may be wrong at Bus ',A9)", {EXTNUM_TO_TEXT(bus)});
  }
  CHECK_LEADLAG_TCONSTS("PS04", "T1", "T2", bus, p[T1], p[T2]);
  CHECK_LEADLAG_TCONSTS("PS04", "T3", "T4", bus, p[T3], p[T4]);
  p[T5E] = p[T5] == 0.0 ? 30.0 : p[T5];
  CHECK_PARAM_OR_DEFAULT("PS04", "T5", bus, p[T5E]);
  CHECK_INTEGRATOR_LIMITS("PS04", bus, p[VMIN], p[VMAX]);
  if (p[VCU] <= 0.0) p[VCU] = 1000.0;
  if (p[VCL] <= 0.0) p[VCL] = -1000.0;
  derive(r);
  if (p[FIRST] == 0.0 && p[A6] > 0.0 && detail)
    MSG_FORMAT_LINE("('Warning(PS04): Invalid value for A6 at Bus ',A9)", {EXTNUM_TO_TEXT(bus)});
}

double y(const PSS_REC& r, int k) { return TDS_YN()[r.FirstState + k - 1]; }

void init(int slot, PSS_REC& r, const MAQ_REC&) {
  derive(r);
  const double* p = r.P.data();
  const int f = r.FirstState;
  const PssSignal s = input_of(r);
  // The input at the operating point (speed deviation and accelerating
  // power are 0 there).
  const bool steady = s == PssSignal::ELECTRICAL_POWER || s == PssSignal::TERMINAL_VOLTAGE;
  const double x2 = steady ? PSS_SIGNAL_VALUE(slot, s, 1.0) : 0.0;
  const double x5 = x2;
  const double x6 = p[ONE_R1] * x5;
  const double x7 = p[ONE_R3] * x6 + p[ONE_R3_R1] * x5;
  const double x8 = p[GAIN] * x7 + p[K_R3] * x6 + p[K_R1_R3] * x5;
  const double v[] = {p[BYPASS2] * x2, x2, (p[B1] - p[A5]) * x2 * p[FIRST], (1.0 - p[A6_B2]) * x2 * p[FIRST],
                      x5, x6, x7, x8, x8};
  const double t[] = {p[C2], p[SECOND], 1.0, p[FIRST] != 0.0 ? p[B2] : 1.0, 0.0, p[T2], p[T4], 0.0, p[T5E]};
  // None of the filter's variables is fast, not even the algebraic ones or
  // a short lag: the flag is cleared whatever the time constant.
  for (int k = 0; k < 9; ++k) {
    TDS_YN()[f + k] = v[k];
    TDS_SET_TIME_CONSTANT(f + k, t[k], 0);
  }
}

void rows(int slot, PSS_REC& r) {
  const double* p = r.P.data();
  const int f = r.FirstState;
  auto put = [&](int k, double v) { TDS_JAC_PUT(f + k - 1, 1, v); };
  const PssSignal s = input_of(r);
  if (s == PssSignal::NONE) {
    put(1, -1.0);
  } else {
    PSS_SIGNAL_ENTRIES(slot, s, 1.0);
    put(1, -p[C1_OR_ONE]), put(2, -p[SECOND]);
  }
  TDS_JAC_END_ROW();
  put(1, 1.0), put(2, -p[BYPASS2]);
  TDS_JAC_END_ROW();
  put(2, p[FIRST]), put(3, -p[BYPASS1]), put(5, -p[FIRST]);
  TDS_JAC_END_ROW();
  put(2, p[A5_F]), put(3, p[FIRST]), put(4, -p[BYPASS1]), put(5, -p[B1_F]);
  TDS_JAC_END_ROW();
  put(2, p[A6_B2]), put(4, p[FIRST]), put(5, -1.0);
  TDS_JAC_END_ROW();
  put(5, p[ONE_R1]), put(6, -1.0);
  TDS_JAC_END_ROW();
  put(5, p[ONE_R3_R1]), put(6, p[ONE_R3]), put(7, -1.0);
  TDS_JAC_END_ROW();
  put(5, p[K_R1_R3]), put(6, p[K_R3]), put(7, p[GAIN]), put(8, -1.0);
  TDS_JAC_END_ROW();
  put(8, 1.0), put(9, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int slot, PSS_REC& r) {
  const PssSignal s = input_of(r);
  if (s != PssSignal::NONE) TDS.F[r.FirstState] += PSS_SIGNAL_TERM(slot, s, 1.0);
}

bool in_band(int slot, const PSS_REC& r) {
  const double vt = BUS_VOLTAGE_MAGNITUDE(MAQ[slot].BusIndex);
  return vt >= r.P[VCL_NOW] && vt <= r.P[VCU_NOW];
}

double clamped(const PSS_REC& r) { return CLAMP_TO_LIMITS(y(r, 8) - y(r, 9), r.P[VMIN], r.P[VMAX]); }

void output_entries(int slot, PSS_REC& r, double value) {
  const double q =
      in_band(slot, r) ? value * INSIDE_LIMITS_FLAG(y(r, 8) - y(r, 9), r.P[VMIN], r.P[VMAX]) : 0.0;
  TDS_JAC_PUT(r.FirstState + 7, 0, q);
  TDS_JAC_PUT(r.FirstState + 8, 0, -q);
}

double output(int slot, const PSS_REC& r) { return in_band(slot, r) ? clamped(r) : 0.0; }

// The curve shows the clamped signal whatever the voltage band.
double plot_value(int, const PSS_REC& r, int) { return clamped(r); }

}  // namespace

const PssModel PS04_DEF = {.type = 4, .keyword = "PS04", .nstates = 9, .reals = kReals, .selector_title = "Type",
                           .check = check, .init = init, .rows = rows, .residual = residual,
                           .output_entries = output_entries, .output = output, .plot_names = kPlot,
                           .plot_value = plot_value, .accepts_short_line = true};

}  // namespace kelvora
