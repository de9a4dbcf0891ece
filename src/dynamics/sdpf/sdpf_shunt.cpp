// Switched-shunt devices of the synthetic dynamic power flow. The
// susceptance B is integrated until the controlled voltage sits in the
// middle of the shunt's band, held between Bmin and Bmax; the current
// -jB·V goes into the shunt's own bus. A continuous shunt keeps its B; a
// discrete one is rounded once to whole block units when the run first
// comes near its solution, and held there.

#include <algorithm>
#include <cmath>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/shunt/shunt.h"

namespace kelvora {

double SDPF_DISCR_SHUNT_GAIN = 10.0;

namespace {

constexpr int kStates = 3;

struct Buses {
  int k = 0, c = 0;
};

Buses buses_of(const SDPF_DEVICE& r) {
  const int k = SDPF_BUS_INDEX(r.bus);
  return {k, SDPF_BUS_INDEX_OR(r.bus2, k)};
}

using sdpf::ve;
using sdpf::vf;

// The block units' susceptance nearest to b; 0 for b = 0 or not a number.
double nearest_blocks(int s, double b) {
  if (!(b == b) || b == 0.0) return 0.0;
  return SHUNT_BLOCKS_NEAREST(s, 1.0, b);
}

void reg(int s, int kind) {
  if (s < 1 || s > SHUNT_COUNT) return;
  const int k = BUS_FIND_INDEX(SHUNT[s].SHTBUS);
  if (k < 1 || k > BUS_COUNT() || BUS[k].TB != 0 || !IS_TRUE(BUS[k].STATUS)) return;
  ++SDPF_DEVICE_COUNT;
  SDPF_DEVICE r;
  r.element = s;
  r.kind = kind;
  r.states = kStates;
  r.bus = BUS[k].NUM;
  r.bus2 = SHUNT[s].CTRLBUS;
  DIN2.push_back(r);
  SDPF_STATE_COUNT += kStates;
}

void init(const SDPF_DEVICE& r, int& y, bool discrete) {
  const Buses b = buses_of(r);
  const SHUNT_REC& s = SHUNT[r.element];
  const int first = y;
  y += kStates;
  TDS_MODEL_LIST_ADD(first, first + kStates - 1);
  if (discrete) SDPF_DISCR_SHUNT_GAIN = 10.0;
  TDS_SET_TIME_CONSTANT(first, 1.0, 1);
  TDS_SET_TIME_CONSTANT(first + 1, 0.0, 1);
  TDS_SET_TIME_CONSTANT(first + 2, 0.0, 1);
  if (b.k == 0) return;
  if (b.c != b.k) {
    TDS_NET_ADD_OFFDIAG(b.k, b.c, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    TDS_NET_ADD_OFFDIAG(b.c, b.k, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
  }
  // The set point is the middle of the shunt's band.
  BUS[b.c].VSPEC = (s.VMAX + s.VMIN) * 0.5;
  Table<double>& yn = TDS_YN();
  yn[first] = s.BO;
  yn[first] = TDS_LIMIT_STATE(first, std::min(s.BMIN, s.BMAX), std::max(s.BMIN, s.BMAX));
  yn[first + 1] = yn[first] * vf(b.k);
  yn[first + 2] = -yn[first] * ve(b.k);
}

void residual(int d, const SDPF_DEVICE& r, double gain) {
  const Buses b = buses_of(r);
  if (b.k == 0) return;
  const int y = SDPF_FIRST_VAR(d);
  const Table<double>& yn = TDS_YN();
  const double bs = yn[y], ir = yn[y + 1], ii = yn[y + 2];
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, b.k, ir, ii);
  TDS.F[y] = TDS_LIMITED_DERIVATIVE(y, gain * (BUS[b.c].VSPEC - BUS_VOLTAGE_MAGNITUDE(b.c)));
  TDS.F[y + 1] = ir - vf(b.k) * bs;
  TDS.F[y + 2] = ve(b.k) * bs + ii;
}

void jacobian(int d, const SDPF_DEVICE& r, double gain) {
  const Buses b = buses_of(r);
  if (b.k == 0) return;
  const int y = SDPF_FIRST_VAR(d);
  const double bs = TDS_YN()[y];
  const int ek = 2 * b.k - 1, fk = 2 * b.k;
  TDS_JAC_PUT(y, 0, 0.0);
  TDS_JAC_END_ROW();
  const double v = std::max(BUS_VOLTAGE_MAGNITUDE(b.c), 1e-5);
  const double a = TDS_STATE_FREE_COEF(y);
  TDS_JAC_ADD_B(-gain * a * ve(b.c) / v, y, 2 * b.c - 1);
  TDS_JAC_ADD_B(-gain * a * vf(b.c) / v, y, 2 * b.c);
  TDS_JAC_PUT(y, 0, -vf(b.k));
  TDS_JAC_PUT(y + 1, -1, 1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-bs, y + 1, fk);
  TDS_JAC_PUT(y, 0, ve(b.k));
  TDS_JAC_PUT(y + 2, -1, 1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(bs, y + 2, ek);
  TDS_JAC_ADD_C(-1.0, ek, y + 1);
  TDS_JAC_ADD_C(0.0, ek, y + 2);
  TDS_JAC_ADD_C(0.0, fk, y + 1);
  TDS_JAC_ADD_C(-1.0, fk, y + 2);
}

// Rounds the device's B to whole block units, once, when the run is near
// its solution; the shunt then leaves voltage control.
void round_blocks(int d, const SDPF_DEVICE& r, int& indicator) {
  if (!SDPF_BELOW_001 || !SDPF_SHUNT_ARMED) return;
  const Buses b = buses_of(r);
  const int y = SDPF_FIRST_VAR(d);
  SDPF_DISCR_SHUNT_GAIN = 0.0;
  const double rounded = nearest_blocks(r.element, TDS_YN()[y]);
  SHUNT[r.element].BO = rounded;
  if (b.k != 0) BUS[b.k].BSHT = rounded;
  TDS_VAR_RESET_VALUE(y, rounded);
  SHUNT_RELEASE_CONTROL(r.element);
  indicator = 1;
}

void write_back(int d, const SDPF_DEVICE& r, bool discrete) {
  const int y = SDPF_FIRST_VAR(d);
  const double bs = TDS_YN()[y];
  SHUNT_REC& s = SHUNT[r.element];
  if (!discrete) {
    s.BO = bs;
    SHUNT_RELEASE_CONTROL(r.element);
    return;
  }
  s.BO = nearest_blocks(r.element, bs);
  const int k = buses_of(r).k;
  if (k >= 1 && k <= GEN.capacity()) GEN[k].QG = 0.0;
}

void model(int mode, int device, int& third, bool discrete) {
  const int kind = discrete ? SDPF_KIND_SHUNT_DISCR : SDPF_KIND_SHUNT_CONT;
  if (mode == SDPF_MODE_REGISTER) {
    reg(third, kind);
    return;
  }
  if (device < 1 || device > SDPF_DEVICE_COUNT) return;
  const SDPF_DEVICE& r = DIN2[static_cast<std::size_t>(device)];
  const double gain = discrete ? SDPF_DISCR_SHUNT_GAIN : SDPF_SHUNT_GAIN;
  switch (mode) {
    case SDPF_MODE_INIT: init(r, third, discrete); break;
    case SDPF_MODE_JACOBIAN: jacobian(device, r, gain); break;
    case SDPF_MODE_RESIDUAL: residual(device, r, gain); break;
    case SDPF_MODE_DISCRETE:
      if (discrete) round_blocks(device, r, third);
      break;
    case SDPF_MODE_WRITE_BACK: write_back(device, r, discrete); break;
    default: break;
  }
}

}  // namespace

void SDPF_MODEL_SHUNT_CONT(int mode, int device, int& third) { model(mode, device, third, false); }
void SDPF_MODEL_SHUNT_DISCR(int mode, int device, int& third) { model(mode, device, third, true); }

}  // namespace kelvora
