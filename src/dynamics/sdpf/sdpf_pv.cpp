// PV-bus device of the synthetic dynamic power flow: the bus's whole
// generation as a source E at angle delta behind 0.001 pu reactance. The
// angle moves until the source delivers the scheduled active power (a swing
// bus keeps its angle), the magnitude until the regulated voltage reaches
// its set point or, at a reactive limit, until the reactive output equals
// that limit. States: delta, E, and the injected current Ir + jIi.

#include <cmath>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"

namespace kelvora {

double SDPF_PV_VOLTAGE_GAIN = 10.0;
double SDPF_PV_REACTIVE_GAIN = 0.1;

namespace {

constexpr double kX = SDPF_PV_SOURCE_REACTANCE;
constexpr int kStates = 4;

// Internal indices of the device's bus and of the bus it regulates.
struct Buses {
  int k = 0, m = 0;
};

Buses buses_of(const SDPF_DEVICE& r) {
  const int k = SDPF_BUS_INDEX(r.bus);
  return {k, SDPF_BUS_INDEX_OR(r.bus3, k)};
}

using sdpf::ve;
using sdpf::vf;

void add_b(double value, int row, int column) { TDS_JAC_ADD_B(value, row, column); }

void reg(int& count, int b) {
  const int type = BUS[b].TB;
  // A dead bus takes no source: it would be driven to its set point.
  if ((type != 2 && type != 3) || !IS_TRUE(BUS[b].STATUS)) return;
  ++count;
  SDPF_DEVICE r;
  r.element = b;
  r.kind = SDPF_KIND_PV;
  r.states = kStates;
  r.bus = BUS[b].NUM;
  r.bus3 = BUS[b].CNTRB;
  r.limit = SDPF_PV_VOLTAGE_CONTROL;
  DIN2.push_back(r);
  SDPF_STATE_COUNT += kStates;
}

double shunted(const std::vector<double>& part, int k) {
  const auto at = static_cast<std::size_t>(k);
  return at < part.size() ? part[at] : 0.0;
}

// The MW the source delivers: its bus's, less what the generation
// conversion left in the network as a shunt.
double scheduled_p(int k) { return GEN[k].PG - shunted(SDPF_SHUNTED_PG, k); }

// The source's reactive limits at a bus voltage squared v2: its bus's, less
// what that shunt gives at v2, so that the bus's whole output (source and
// shunt) stays within the bus's limits.
struct QRange {
  double qmax = 0.0, qmin = 0.0;
};
QRange source_q_range(int k, double v2) {
  const double q = shunted(SDPF_SHUNTED_BQ, k) * v2;
  return {GEN[k].QMAX - q, GEN[k].QMIN - q};
}

void init(SDPF_DEVICE& r, int& y) {
  const Buses b = buses_of(r);
  const int first = y;
  y += kStates;
  TDS_MODEL_LIST_ADD(first, first + kStates - 1);
  for (int j = 0; j < kStates; ++j) TDS_SET_TIME_CONSTANT(first + j, j < 2 ? 1.0 : 0.0, 1);
  SDPF_PV_VOLTAGE_GAIN = 10.0;
  SDPF_PV_REACTIVE_GAIN = 0.1;
  if (b.k == 0) return;
  BUS[b.k].BOUNCE = 0;
  if (b.m != b.k) {
    TDS_NET_ADD_OFFDIAG(b.k, b.m, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    TDS_NET_ADD_OFFDIAG(b.m, b.k, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
  }
  const double v = BUS[b.k].UM, a = BUS[b.k].UA;
  const double e = v * std::cos(a), f = v * std::sin(a), v2 = v * v;
  const double p = scheduled_p(b.k), q = GEN_GET_Q(b.k) - shunted(SDPF_SHUNTED_BQ, b.k) * v2;
  // A bus at 0 pu starts without current rather than with a division by zero.
  const double ir = v2 > 0.0 ? (p * e + q * f) / v2 : 0.0, ii = v2 > 0.0 ? (p * f - q * e) / v2 : 0.0;
  const double er = e - kX * ii, ei = f + kX * ir;
  Table<double>& yn = TDS_YN();
  yn[first] = std::atan2(ei, er);
  yn[first + 1] = std::hypot(er, ei);
  yn[first + 2] = ir;
  yn[first + 3] = ii;
}

double reactive_output(int k, double ir, double ii) { return vf(k) * ir - ve(k) * ii; }

void residual(int d, const SDPF_DEVICE& r) {
  const Buses b = buses_of(r);
  if (b.k == 0) return;
  const int y = SDPF_FIRST_VAR(d);
  const Table<double>& yn = TDS_YN();
  const double delta = yn[y], e_src = yn[y + 1], ir = yn[y + 2], ii = yn[y + 3];
  double s = 1.0;
  if (BUS[b.k].TB == 3) {
    s = 0.0;
    const int c = TDS_BUS_ISLAND_COLOR(b.k);
    if (c >= 1 && c < static_cast<int>(SDPF_SWG.size())) SDPF_SWG[static_cast<std::size_t>(c)] = d;
  }
  const double e = ve(b.k), f = vf(b.k);
  const double pe = e * ir + f * ii, qe = f * ir - e * ii;
  const QRange g = source_q_range(b.k, e * e + f * f);
  TDS.F[y] = s * (scheduled_p(b.k) - pe);
  switch (r.limit) {
    case SDPF_PV_AT_QMAX: TDS.F[y + 1] = SDPF_PV_REACTIVE_GAIN * (g.qmax - qe); break;
    case SDPF_PV_AT_QMIN: TDS.F[y + 1] = SDPF_PV_REACTIVE_GAIN * (g.qmin - qe); break;
    default: TDS.F[y + 1] = SDPF_PV_VOLTAGE_GAIN * (BUS[b.m].VSPEC - BUS_VOLTAGE_MAGNITUDE(b.m)); break;
  }
  TDS.F[y + 2] = kX * ir + f - e_src * std::sin(delta);
  TDS.F[y + 3] = e - e_src * std::cos(delta) - kX * ii;
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, b.k, ir, ii);
}

void jacobian(int d, const SDPF_DEVICE& r) {
  const Buses b = buses_of(r);
  if (b.k == 0) return;
  const int y = SDPF_FIRST_VAR(d);
  const Table<double>& yn = TDS_YN();
  const double delta = yn[y], e_src = yn[y + 1], ir = yn[y + 2], ii = yn[y + 3];
  const double s = BUS[b.k].TB == 3 ? 0.0 : 1.0;
  const double e = ve(b.k), f = vf(b.k);
  const int ek = 2 * b.k - 1, fk = 2 * b.k, em = 2 * b.m - 1, fm = 2 * b.m;
  // Angle row.
  TDS_JAC_PUT(y, -1, 0.0);
  TDS_JAC_PUT(y + 2, 0, -s * e);
  TDS_JAC_PUT(y + 3, 0, -s * f);
  TDS_JAC_END_ROW();
  add_b(-s * ir, y, ek);
  add_b(-s * ii, y, fk);
  // Magnitude row: the same pattern in every limit state.
  TDS_JAC_PUT(y + 1, 0, 0.0);
  if (r.limit == SDPF_PV_VOLTAGE_CONTROL) {
    TDS_JAC_PUT(y + 2, 0, 0.0);
    TDS_JAC_PUT(y + 3, 0, 0.0);
    TDS_JAC_END_ROW();
    const double vm = BUS_VOLTAGE_MAGNITUDE(b.m);
    const double w = vm > 0.0 ? SDPF_PV_VOLTAGE_GAIN / vm : 0.0;
    add_b(-w * ve(b.m), y + 1, em);
    add_b(-w * vf(b.m), y + 1, fm);
    if (b.m != b.k) {
      add_b(0.0, y + 1, ek);
      add_b(0.0, y + 1, fk);
    }
  } else {
    const double gq = SDPF_PV_REACTIVE_GAIN;
    TDS_JAC_PUT(y + 2, 0, -gq * f);
    TDS_JAC_PUT(y + 3, 0, gq * e);
    TDS_JAC_END_ROW();
    if (b.m != b.k) {
      add_b(0.0, y + 1, em);
      add_b(0.0, y + 1, fm);
    }
    // The limit falls with the shunt's MVAR as the bus voltage rises.
    const double bq2 = 2.0 * shunted(SDPF_SHUNTED_BQ, b.k);
    add_b(gq * (ii - bq2 * e), y + 1, ek);
    add_b(-gq * (ir + bq2 * f), y + 1, fk);
  }
  // Source relation V = E e^(j delta) - jX I.
  TDS_JAC_PUT(y, 0, -e_src * std::cos(delta));
  TDS_JAC_PUT(y + 1, 0, -std::sin(delta));
  TDS_JAC_PUT(y + 2, -1, kX);
  TDS_JAC_END_ROW();
  add_b(1.0, y + 2, fk);
  TDS_JAC_PUT(y, 0, e_src * std::sin(delta));
  TDS_JAC_PUT(y + 1, 0, -std::cos(delta));
  TDS_JAC_PUT(y + 3, -1, -kX);
  TDS_JAC_END_ROW();
  add_b(1.0, y + 3, ek);
  TDS_JAC_ADD_C(-1.0, ek, y + 2);
  TDS_JAC_ADD_C(-1.0, fk, y + 3);
}

void change(int d, SDPF_DEVICE& r, int k, int to, int& indicator) {
  r.limit = to;
  indicator = 1;
  ++SDPF_LIMIT_CHANGES;
  const int y = SDPF_FIRST_VAR(d);
  for (int j = 1; j <= 3; ++j) TDS_CLEAR_VAR_HISTORY(y + j);
  (void)k;
}

void discrete(int d, SDPF_DEVICE& r, int& indicator) {
  if (!SDPF_BELOW_1) return;
  const Buses b = buses_of(r);
  if (b.k == 0) return;
  const int y = SDPF_FIRST_VAR(d);
  const Table<double>& yn = TDS_YN();
  const double qe = reactive_output(b.k, yn[y + 2], yn[y + 3]);
  const double vm = BUS_VOLTAGE_MAGNITUDE(b.m), vspec = BUS[b.m].VSPEC;
  const QRange g = source_q_range(b.k, ve(b.k) * ve(b.k) + vf(b.k) * vf(b.k));
  const double w = SDPF_RESIDUE >= 2.0 ? 10.0 : 1.0;
  // At rest the voltage row leaves |V| within 1e-5 of its set point either
  // way; a limit must be found from there too.
  constexpr double kAtSetPoint = 1e-5;
  if (r.limit == SDPF_PV_VOLTAGE_CONTROL) {
    if (qe - w * g.qmax >= 0.001 && vm <= vspec + kAtSetPoint) {
      change(d, r, b.k, SDPF_PV_AT_QMAX, indicator);
      ++BUS[b.k].BOUNCE;
    }
    if (qe - w * g.qmin <= -0.001 && vm >= vspec - kAtSetPoint) {
      change(d, r, b.k, SDPF_PV_AT_QMIN, indicator);
      ++BUS[b.k].BOUNCE;
    }
  } else if (BUS[b.k].BOUNCE < 3 && SDPF_UNSETTLED) {
    const bool range = g.qmax - g.qmin > 0.1;
    if (r.limit == SDPF_PV_AT_QMAX && vm > vspec + 0.01 && qe <= g.qmax - 0.1 && range)
      change(d, r, b.k, SDPF_PV_VOLTAGE_CONTROL, indicator);
    else if (r.limit == SDPF_PV_AT_QMIN && vm < vspec - 0.01 && qe >= g.qmin + 0.1 && range)
      change(d, r, b.k, SDPF_PV_VOLTAGE_CONTROL, indicator);
  }
  if (r.limit == SDPF_PV_VOLTAGE_CONTROL) {
    const int c = TDS_BUS_ISLAND_COLOR(b.k);
    if (c >= 1 && c < static_cast<int>(SDPF_REF.size())) SDPF_REF[static_cast<std::size_t>(c)] = 1;
  }
}

}  // namespace

void SDPF_MODEL_PV(int mode, int device, int& third) {
  switch (mode) {
    case SDPF_MODE_REGISTER:
      if (third >= 1 && third <= BUS_COUNT()) reg(SDPF_DEVICE_COUNT, third);
      return;
    case SDPF_MODE_INIT: init(DIN2[static_cast<std::size_t>(device)], third); return;
    case SDPF_MODE_JACOBIAN: jacobian(device, DIN2[static_cast<std::size_t>(device)]); return;
    case SDPF_MODE_RESIDUAL: residual(device, DIN2[static_cast<std::size_t>(device)]); return;
    case SDPF_MODE_DISCRETE: discrete(device, DIN2[static_cast<std::size_t>(device)], third); return;
    default: return;
  }
}

}  // namespace kelvora
