// UEL01 to UEL03: under-excitation limiters. The distance u of the machine's
// (P, Q), on its own base, from a circle of centre (0, Qo V^2) and radius
// r V^2 passes a lag Km/(1 + sTm) with a washout feedback Kf sTf/(1 + sTf)
// (of the output, or for UEL03 of the field voltage); the lag's state, held
// between UELmin and UELmax, is Vuel. u is zero on the circle, positive
// outside it.

#include <algorithm>
#include <cmath>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/stabilisers/limiter_frame.h"

namespace kelvora {

namespace {

enum { KM = 1, TM, KF, TF, R = 7, QO, UMIN, UMAX };

constexpr CtrlParam kValues[] = {
    {"Kf", "Kf  ", "pu", "gain of the washout feedback", 0.0},
    {"Tf(s)", "T2  ", "s", "time constant of the washout feedback", 0.0, CtrlCheck::PARAM_OR_DEFAULT},
    {"Km", "Km  ", "pu", "gain of the lag", 0.0},
    {"Tm(s)", "T1  ", "s", "time constant of the lag", 0.0, CtrlCheck::NONNEG_ELSE_DEFAULT},
    {"UELmin", "UELn", "pu", "lower limit of the output", 0.0},
    {"UELmax", "UELx", "pu", "upper limit of the output", 0.0},
    {"Qo", "Qo  ", "pu", "Q at the centre of the limit circle, machine base at 1 pu voltage", 0.0},
    {"r", "r   ", "pu", "radius of the limit circle, machine base at 1 pu voltage", 0.0},
};
constexpr int kFields[] = {KF, TF, KM, TM, UMIN, UMAX, QO, R};
constexpr const char* kPlot[] = {"UELout(pu)", "UEL1(pu)", "UEL2(pu)", "UEL3(pu)"};

enum class Kind { SQUARED, DISTANCE, FIELD_VOLTAGE };

// The distance signal and its partial derivatives with respect to P and Q
// (machine base) and the voltage magnitude.
struct Signal {
  double u = 0.0, du_p = 0.0, du_q = 0.0, du_v = 0.0;
  LimPq pq;
};

Signal signal(int slot, const UEL_REC& r, Kind kind) {
  Signal s;
  const MAQ_REC& m = MAQ[slot];
  s.pq = LIM_MACHINE_PQ(slot);
  const double kb = m.Scale, p = kb * s.pq.p, q = kb * s.pq.q;
  const double qo = r.P[QO], rad = r.P[R];
  double v = BUS_VOLTAGE_MAGNITUDE(m.BusIndex);
  if (kind == Kind::SQUARED) {
    const double e = q - qo * v * v;
    s.u = p * p + e * e - rad * rad * v * v * v * v;
    s.du_p = 2.0 * p;
    s.du_q = 2.0 * e;
    s.du_v = -4.0 * qo * v * e - 4.0 * rad * rad * v * v * v;
  } else {
    if (v == 0.0) v = 1e-5;
    const double e = q - qo * v * v;
    double d = std::hypot(p, e);
    s.u = d / v - rad * v;
    if (d == 0.0) d = 1e-5;
    s.du_p = p / (v * d);
    s.du_q = e / (v * d);
    s.du_v = -2.0 * qo * e / d - d / (v * v) - rad;
  }
  // To system-base partials: P and Q on the machine base are kb times them.
  s.du_p *= kb;
  s.du_q *= kb;
  return s;
}

Kind kind_of(const UEL_REC& r) {
  switch (r.Type) {
    case 1: return Kind::SQUARED;
    case 3: return Kind::FIELD_VOLTAGE;
    default: return Kind::DISTANCE;
  }
}

double y(const UEL_REC& r, int k) { return TDS_YN()[r.FirstState + k]; }
// What the washout feeds back: the output, or UEL03's field voltage.
double fed_back(const UEL_REC& r) { return r.Type == 3 ? y(r, 2) : y(r, 0); }

void init(int slot, UEL_REC& r) {
  const int p = r.FirstState;
  const Signal s = signal(slot, r, kind_of(r));
  // A machine already outside the circle has the limiter acting from the
  // first step (its signal may take the field over at once): say so, as the
  // exciters do for a control that starts at its limit.
  if (s.u > 0.0) {
    static constexpr const char* kNames[] = {"UEL01", "UEL02", "UEL03"};
    CLAMP_INIT_WARN_MSG(kNames[std::clamp(r.Type, 1, 3) - 1], MAQ[slot].Bus);
  }
  TDS_SET_TIME_CONSTANT(p, r.P[TM]);
  TDS_YN()[p] = r.P[KM] * s.u;
  TDS_YN()[p] = TDS_LIMIT_STATE(p, r.P[UMIN], r.P[UMAX]);
  TDS_SET_TIME_CONSTANT(p + 1, r.P[TF]);
  if (r.Type == 3) {
    const double efd = MAQ[slot].Efd;
    TDS_YN()[p + 1] = r.P[KF] * efd;
    TDS_YN()[p + 2] = efd;
    TDS_SET_TIME_CONSTANT(p + 2, 0.0);
  } else {
    // The feedback starts at zero about the output as it starts, held at a
    // limit or not.
    TDS_YN()[p + 1] = r.P[KF] * TDS_YN()[p];
  }
}

void rows(int slot, UEL_REC& r) {
  const int p = r.FirstState;
  const double c1 = TDS_STATE_FREE_COEF(p), km = r.P[KM], kf = r.P[KF];
  // With Tm = 0 the output is algebraic: held at a limit, its row is
  // x1 = limit, so that the row keeps its diagonal.
  const double held = r.P[TM] == 0.0 ? 1.0 - c1 : 0.0;
  const Signal s = signal(slot, r, kind_of(r));
  LIM_PQV_ENTRIES(slot, s.pq, c1 * km * s.du_p, c1 * km * s.du_q, c1 * km * s.du_v);
  if (r.Type == 3) {
    TDS_JAC_PUT(p, 0, -c1 - held);
    TDS_JAC_PUT(p + 1, 0, c1 * km);
    TDS_JAC_PUT(p + 2, 0, -c1 * km * kf);
    TDS_JAC_END_ROW();
    TDS_JAC_PUT(p + 1, 1, -1.0);
    TDS_JAC_PUT(p + 2, 1, kf);
    TDS_JAC_END_ROW();
    double one = 1.0;
    AVR_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, one);
    TDS_JAC_PUT(p + 2, 1, -1.0);
    TDS_JAC_END_ROW();
    return;
  }
  TDS_JAC_PUT(p, 0, -c1 * (km * kf + 1.0) - held);
  TDS_JAC_PUT(p + 1, 0, c1 * km);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p, 1, kf);
  TDS_JAC_PUT(p + 1, 1, -1.0);
  TDS_JAC_END_ROW();
}

void residual(int slot, UEL_REC& r) {
  const int p = r.FirstState;
  const Signal s = signal(slot, r, kind_of(r));
  // The whole row: its entries are not linear.
  TDS.F[p] = TDS_LIMITED_DERIVATIVE(p, r.P[KM] * (s.u - r.P[KF] * fed_back(r) + y(r, 1)) - y(r, 0));
  if (r.Type == 3) TDS.F[p + 2] += MAQ[slot].Efd;
}

void output_entries(int, UEL_REC& r, double value) { TDS_JAC_PUT(r.FirstState, 0, value); }

double output(int, const UEL_REC& r) { return y(r, 0); }

double plot_value(int slot, const UEL_REC& r, int k) {
  const double feedback = r.P[KF] * fed_back(r) - y(r, 1);
  switch (k) {
    case 1: return y(r, 0);
    case 2: return feedback;
    case 3: return signal(slot, r, kind_of(r)).u;
    default: return signal(slot, r, kind_of(r)).u - feedback;
  }
}

}  // namespace

const UelModel UEL01_DEF = {.type = 1, .keyword = "UEL01", .read_tag = "UEL01   ", .nstates = 2, .values = kValues,
                            .fields = kFields, .init = init, .rows = rows, .residual = residual,
                            .output_entries = output_entries, .output = output, .plot_names = kPlot,
                            .plot_value = plot_value};
const UelModel UEL02_DEF = {.type = 2, .keyword = "UEL02", .read_tag = "UEL02   ", .nstates = 2, .values = kValues,
                            .fields = kFields, .init = init, .rows = rows, .residual = residual,
                            .output_entries = output_entries, .output = output, .plot_names = kPlot,
                            .plot_value = plot_value};
const UelModel UEL03_DEF = {.type = 3, .keyword = "UEL03", .read_tag = "UEL03   ", .nstates = 3, .values = kValues,
                            .fields = kFields, .init = init, .rows = rows, .residual = residual,
                            .output_entries = output_entries, .output = output, .plot_names = kPlot,
                            .plot_value = plot_value};

}  // namespace kelvora
