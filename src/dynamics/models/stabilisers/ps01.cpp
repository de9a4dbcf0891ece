// PS01: single-input stabiliser. The input (speed deviation, accelerating
// power or electrical power) passes a washout with a filter, two lead-lags
// and a gain with a lag; the output, clamped to [Vmin, Vmax], is Vs.

#include <algorithm>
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

enum { T1 = 1, T2, T3, T4, T5, T6, TW, K1, VMIN, VMAX, TW1, GAIN };
// Derived coefficients of the lead-lag cascade.
enum { A1 = 25, ONE_A1, A2, ONE_A2, A1_ONE_A2, A2K, A1A2K };

constexpr CtrlParam kReals[] = {
    {"T1(s)", "T1  ", "s", "lead time constant of the first lead-lag", 0.15},
    {"T2(s)", "T2  ", "s", "lead time constant of the second lead-lag", 0.22},
    {"T3(s)", "T3  ", "s", "lag time constant of the first lead-lag", 0.015},
    {"T4(s)", "T4  ", "s", "lag time constant of the second lead-lag", 0.39},
    {"T5(s)", "T5  ", "s", "time constant of the output lag", 0.5},
    {"T6(s)", "T6  ", "s", "time constant of the filter after the washout", 0.011},
    {"Tw(s)", "Tw  ", "s", "washout time constant", 1.5},
    {"K1", "K1  ", "pu", "stabiliser gain", 5.33},
    {"Vmin", "Vmin", "pu", "lower limit of the output signal", -0.1},
    {"Vmax", "Vmax", "pu", "upper limit of the output signal", 0.1},
};
constexpr const char* kPlot[] = {"Pss(pu)"};

PssSignal input_of(const PSS_REC& r) {
  switch (r.IWork1) {
    case 1: return PssSignal::SPEED_DEVIATION;
    case 2: return PssSignal::ACCELERATING_POWER;
    case 3: return PssSignal::ELECTRICAL_POWER;
    default: return PssSignal::NONE;
  }
}

// The washout in effect and the cascade's coefficients, from the parameters
// as they stand (the test bench may have changed them since reading).
void derive(PSS_REC& r) {
  double* p = r.P.data();
  const double k = p[GAIN];
  const LeadLag l1 = LEAD_LAG_OR_NONE(p[T1], p[T3]), l2 = LEAD_LAG_OR_NONE(p[T2], p[T4]);
  p[A1] = l1.to_output();
  p[ONE_A1] = l1.to_state();
  p[A2] = l2.to_output();
  p[ONE_A2] = l2.to_state();
  p[A1_ONE_A2] = p[A1] * p[ONE_A2];
  p[A2K] = p[A2] * k;
  p[A1A2K] = p[A1] * p[A2] * k;
}

// K1 with the sign that suits the input (negative for electrical power,
// positive otherwise); reading replaces a K1 of the other sign by it, with a
// warning, so the line is written back as it is simulated.
double signed_gain(const PSS_REC& r, const EXTNUM& bus) {
  double k = r.P[K1];
  const bool wrong = (r.IWork1 == 3 && k > 0.0) || ((r.IWork1 == 1 || r.IWork1 == 2) && k < 0.0);
  if (wrong) {
    if (IS_TRUE(MSG_DETAIL_FLAG.load()))
      MSG_FORMAT_LINE("('Warning(PS01): Gain sign may be wrong at bus ',A9)", {EXTNUM_TO_TEXT(bus)});
    k = -k;
  }
  return k;
}

void washout(PSS_REC& r, const EXTNUM& bus) {
  r.P[TW1] = r.P[TW] == 0.0 ? 30.0 : r.P[TW];
  CHECK_PARAM_OR_DEFAULT("PS01", "Tw1 ", bus, r.P[TW1]);
}

void check(PSS_REC& r, const EXTNUM& bus) {
  if (r.IWork1 < 1 || r.IWork1 > 3) DYN_STATUS = status::INVALID_ITEM;
  r.P[K1] = signed_gain(r, bus);
  r.P[GAIN] = r.P[K1];
  washout(r, bus);
  CHECK_INTEGRATOR_LIMITS("PS01", bus, r.P[VMIN], r.P[VMAX]);
  derive(r);
}

void init(int slot, PSS_REC& r, const MAQ_REC& m) {
  // The parameters may have been set by number since they were read: the
  // derived values are taken again; the gain runs as it stands (its sign
  // was put right when the line was read).
  r.P[GAIN] = r.P[K1];
  r.P[TW1] = std::max(r.P[TW] == 0.0 ? 30.0 : r.P[TW], 0.001);
  derive(r);
  const int f = r.FirstState;
  const PssSignal s = input_of(r);
  TDS_YN()[f] = s == PssSignal::ELECTRICAL_POWER ? PSS_SIGNAL_VALUE(slot, s, 1.0) : 0.0;
  for (int k = 1; k <= 4; ++k) TDS_YN()[f + k] = 0.0;
  const double t[] = {r.P[TW1], r.P[T6], r.P[T3], r.P[T4], r.P[T5]};
  for (int k = 0; k < 5; ++k) TDS_SET_TIME_CONSTANT(f + k, t[k]);
}

void rows(int slot, PSS_REC& r) {
  const int f = r.FirstState;
  const double* p = r.P.data();
  const PssSignal s = input_of(r);
  if (s != PssSignal::NONE) {
    PSS_SIGNAL_ENTRIES(slot, s, 1.0);
    TDS_JAC_PUT(f, 1, -1.0);
  }
  TDS_JAC_END_ROW();
  if (s != PssSignal::NONE) {
    PSS_SIGNAL_ENTRIES(slot, s, 1.0);
    TDS_JAC_PUT(f, 1, -1.0);
    TDS_JAC_PUT(f + 1, 1, -1.0);
  }
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(f + 1, 1, p[ONE_A1]);
  TDS_JAC_PUT(f + 2, 1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(f + 1, 1, p[A1_ONE_A2]);
  TDS_JAC_PUT(f + 2, 1, p[ONE_A2]);
  TDS_JAC_PUT(f + 3, 1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(f + 1, 1, p[A1A2K]);
  TDS_JAC_PUT(f + 2, 1, p[A2K]);
  TDS_JAC_PUT(f + 3, 1, p[GAIN]);
  TDS_JAC_PUT(f + 4, 1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int slot, PSS_REC& r) {
  const PssSignal s = input_of(r);
  if (s == PssSignal::NONE) return;
  const double v = PSS_SIGNAL_TERM(slot, s, 1.0);
  TDS.F[r.FirstState] += v;
  TDS.F[r.FirstState + 1] += v;
}

void output_entries(int, PSS_REC& r, double value) {
  const int x4 = r.FirstState + 4;
  TDS_JAC_PUT(x4, 0, value * INSIDE_LIMITS_FLAG(TDS_YN()[x4], r.P[VMIN], r.P[VMAX]));
}

double output(int, const PSS_REC& r) { return CLAMP_TO_LIMITS(TDS_YN()[r.FirstState + 4], r.P[VMIN], r.P[VMAX]); }

}  // namespace

const PssModel PS01_DEF = {.type = 1, .keyword = "PS01", .nstates = 5, .reals = kReals, .selector_title = "Type",
                           .selector_default = 2, .check = check, .init = init, .rows = rows, .residual = residual,
                           .output_entries = output_entries, .output = output, .plot_names = kPlot};

}  // namespace kelvora
