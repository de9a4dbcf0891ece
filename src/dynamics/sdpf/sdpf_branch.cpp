// Branch devices of the synthetic dynamic power flow: the tap changer and
// the phase shifter. Each takes its branch out of the simulation network and
// carries its series path itself, I = (g + jb)(Vj - a·Vi) leaving the to bus
// into the series element, with a = t for a tap changer (t a state) and
// a = t·e^(j·phi) for a phase shifter (phi a state). The tap moves while the
// controlled voltage is outside the branch's band; the angle while the power
// delivered into the to bus is outside the flow band.

#include <cmath>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/run/netquant.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

constexpr int kStates = 3;

struct Ends {
  int i = 0, j = 0, c = 0;
};

Ends ends_of(const SDPF_DEVICE& r) {
  Ends e;
  e.i = SDPF_BUS_INDEX(r.bus);
  e.j = SDPF_BUS_INDEX(r.bus2);
  e.c = SDPF_BUS_INDEX(r.bus3);
  return e;
}

using sdpf::ve;
using sdpf::vf;

bool both_ends_closed(int b) { return IS_TRUE(BRANCH[b].BRKF) && IS_TRUE(BRANCH[b].BRKT); }

void reg(int b, int kind) {
  if (b < 1 || b > BRANCH_COUNT || !both_ends_closed(b)) return;
  const BRANCH_REC& br = BRANCH[b];
  ++SDPF_DEVICE_COUNT;
  SDPF_DEVICE r;
  r.element = b;
  r.kind = kind;
  r.states = kStates;
  r.bus = br.FROMBUS;
  r.bus2 = br.TOBUS;
  if (kind == SDPF_KIND_OLTC) {
    r.bus3 = br.BC;
    // The band is held around the voltage the run starts from.
    const int c = BUS_FIND_INDEX_ALT(br.BC);
    if (c >= 1 && c <= BUS_COUNT()) BUS[c].VSPEC = BUS[c].UM;
  }
  DIN2.push_back(r);
  SDPF_STATE_COUNT += kStates;
}

// Current at the to end from the initial voltages, then the branch leaves
// the network: from here on it exists only as the device.
void take_branch(int b, int q) {
  double re = 0.0, im = 0.0;
  BRANCH_CURRENT_AT_TO_END(b, re, im);
  BRANCH_NET_RESTAMP(b);
  Table<double>& yn = TDS_YN();
  yn[q] = re;
  yn[q + 1] = im;
  TDS_SET_TIME_CONSTANT(q, 0.0, 1);
  TDS_SET_TIME_CONSTANT(q + 1, 0.0, 1);
}

// ---------------------------------------------------------------- tap changer

void oltc_init(const SDPF_DEVICE& r, int& q) {
  const Ends e = ends_of(r);
  const int first = q;
  q += kStates;
  BRANCH_REC& br = BRANCH[r.element];
  if (e.i != 0 && e.j != 0 && e.c != 0) {
    if (e.c != e.i) {
      TDS_NET_ADD_OFFDIAG(e.i, e.c, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
      TDS_NET_ADD_OFFDIAG(e.c, e.i, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    }
    if (e.c != e.j) {
      TDS_NET_ADD_OFFDIAG(e.j, e.c, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
      TDS_NET_ADD_OFFDIAG(e.c, e.j, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    }
  }
  take_branch(r.element, first);
  Table<double>& yn = TDS_YN();
  yn[first + 2] = br.TAP;
  TDS_SET_TIME_CONSTANT(first + 2, 1.0, 1);
  yn[first + 2] = TDS_LIMIT_STATE(first + 2, std::min(br.TAPMIN, br.TAPMAX), std::max(br.TAPMIN, br.TAPMAX));
  br.SDPFDIR = (br.SIDE == 2 || EXTNUM_EQUAL(br.BC, br.TOBUS)) ? 1.0 : -1.0;
  br.CHGMODE = 0;
  TDS_MODEL_LIST_ADD(first, first + kStates - 1);
}

void oltc_jacobian(int d, const SDPF_DEVICE& r) {
  const Ends e = ends_of(r);
  if (e.i == 0 || e.j == 0) return;
  const BRANCH_REC& br = BRANCH[r.element];
  const int k = SDPF_FIRST_VAR(d);
  const Table<double>& yn = TDS_YN();
  const double g = br.G, b = br.B, t = yn[k + 2], y1 = yn[k], y2 = yn[k + 1];
  const double vri = ve(e.i), vii = vf(e.i);
  const int ei = 2 * e.i - 1, fi = 2 * e.i, ej = 2 * e.j - 1, fj = 2 * e.j;
  TDS_JAC_PUT(k, -1, -1.0);
  TDS_JAC_PUT(k + 2, 0, b * vii - g * vri);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-g * t, k, ei);
  TDS_JAC_ADD_B(b * t, k, fi);
  TDS_JAC_ADD_B(g, k, ej);
  TDS_JAC_ADD_B(-b, k, fj);
  TDS_JAC_PUT(k + 1, -1, -1.0);
  TDS_JAC_PUT(k + 2, 0, -b * vri - g * vii);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-b * t, k + 1, ei);
  TDS_JAC_ADD_B(-g * t, k + 1, fi);
  TDS_JAC_ADD_B(b, k + 1, ej);
  TDS_JAC_ADD_B(g, k + 1, fj);
  TDS_JAC_PUT(k + 2, 0, 0.0);
  TDS_JAC_END_ROW();
  if (e.c != 0) {
    const double v = BUS_VOLTAGE_MAGNITUDE(e.c);
    // Entered whether or not the voltage lies inside the band.
    const double w = br.CHGMODE < 3 && v > 0.0 ? TDS_STATE_FREE_COEF(k + 2) * br.SDPFDIR / v : 0.0;
    TDS_JAC_ADD_B(-w * ve(e.c), k + 2, 2 * e.c - 1);
    TDS_JAC_ADD_B(-w * vf(e.c), k + 2, 2 * e.c);
  }
  TDS_JAC_ADD_C(-t, ei, k);
  TDS_JAC_ADD_C(0.0, ei, k + 1);
  TDS_JAC_ADD_C(-y1, ei, k + 2);
  TDS_JAC_ADD_C(0.0, fi, k);
  TDS_JAC_ADD_C(-t, fi, k + 1);
  TDS_JAC_ADD_C(-y2, fi, k + 2);
  TDS_JAC_ADD_C(1.0, ej, k);
  TDS_JAC_ADD_C(0.0, ej, k + 1);
  TDS_JAC_ADD_C(0.0, fj, k);
  TDS_JAC_ADD_C(1.0, fj, k + 1);
}

void oltc_residual(int d, const SDPF_DEVICE& r) {
  const Ends e = ends_of(r);
  if (e.i == 0 || e.j == 0) return;
  BRANCH_REC& br = BRANCH[r.element];
  const int k = SDPF_FIRST_VAR(d);
  const Table<double>& yn = TDS_YN();
  const double g = br.G, b = br.B, y1 = yn[k], y2 = yn[k + 1], t = yn[k + 2];
  const double dr = ve(e.j) - t * ve(e.i), di = vf(e.j) - t * vf(e.i);
  TDS.F[k] = -y1 + g * dr - b * di;
  TDS.F[k + 1] = -y2 + b * dr + g * di;
  double d_tap = 0.0;
  if (e.c != 0) {
    const double v = BUS_VOLTAGE_MAGNITUDE(e.c);
    if (v > br.VMAX)
      d_tap = br.SDPFDIR * (br.VMAX - v);
    else if (v < br.VMIN)
      d_tap = br.SDPFDIR * (br.VMIN - v);
  }
  const double before = TDS_STATE_FREE_COEF(k + 2);
  TDS.F[k + 2] = TDS_LIMITED_DERIVATIVE(k + 2, d_tap);
  if (TDS_STATE_FREE_COEF(k + 2) != before) ++br.CHGMODE;
  // From the third change at a limit on, the tap stays where it is.
  if (br.CHGMODE > 2) TDS.F[k + 2] = 0.0;
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, e.i, t * y1, t * y2);
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, e.j, -y1, -y2);
}

// ---------------------------------------------------------------- phase shifter

void phst_init(const SDPF_DEVICE& r, int& q) {
  const int first = q;
  q += kStates;
  BRANCH_REC& br = BRANCH[r.element];
  take_branch(r.element, first);
  Table<double>& yn = TDS_YN();
  yn[first + 2] = br.DEF;
  TDS_SET_TIME_CONSTANT(first + 2, 50.0, 1);
  yn[first + 2] = TDS_LIMIT_STATE(first + 2, std::min(br.DEFMIN, br.DEFMAX), std::max(br.DEFMIN, br.DEFMAX));
  // The flow word: 0 until the flow control first acts.
  br.DEFREF = 0.0;
  TDS_MODEL_LIST_ADD(first, first + kStates - 1);
}

struct Phst {
  double g, b, t, y1, y2, phi, c, s, ar, ai;
};

Phst phst_values(int k, const BRANCH_REC& br) {
  const Table<double>& yn = TDS_YN();
  Phst p{};
  p.g = br.G;
  p.b = br.B;
  p.t = br.TAP;
  p.y1 = yn[k];
  p.y2 = yn[k + 1];
  p.phi = yn[k + 2];
  p.c = std::cos(p.phi);
  p.s = std::sin(p.phi);
  p.ar = p.g * p.c - p.b * p.s;
  p.ai = p.g * p.s + p.b * p.c;
  return p;
}

void phst_jacobian(int d, const SDPF_DEVICE& r) {
  const Ends e = ends_of(r);
  if (e.i == 0 || e.j == 0) return;
  const BRANCH_REC& br = BRANCH[r.element];
  const int k = SDPF_FIRST_VAR(d);
  const Phst p = phst_values(k, br);
  const double vri = ve(e.i), vii = vf(e.i), vrj = ve(e.j), vij = vf(e.j);
  const int ei = 2 * e.i - 1, fi = 2 * e.i, ej = 2 * e.j - 1, fj = 2 * e.j;
  TDS_JAC_PUT(k, -1, -1.0);
  TDS_JAC_PUT(k + 2, 0, p.t * (p.ai * vri + p.ar * vii));
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-p.ar * p.t, k, ei);
  TDS_JAC_ADD_B(p.ai * p.t, k, fi);
  TDS_JAC_ADD_B(p.g, k, ej);
  TDS_JAC_ADD_B(-p.b, k, fj);
  TDS_JAC_PUT(k + 1, -1, -1.0);
  TDS_JAC_PUT(k + 2, 0, p.t * (p.ai * vii - p.ar * vri));
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-p.ai * p.t, k + 1, ei);
  TDS_JAC_ADD_B(-p.ar * p.t, k + 1, fi);
  TDS_JAC_ADD_B(p.b, k + 1, ej);
  TDS_JAC_ADD_B(p.g, k + 1, fj);
  const double w = br.DEFREF != 0.0 ? TDS_STATE_FREE_COEF(k + 2) : 0.0;
  TDS_JAC_PUT(k, 0, w * vrj);
  TDS_JAC_PUT(k + 1, 0, w * vij);
  TDS_JAC_PUT(k + 2, 0, 0.0);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(w * p.y1, k + 2, ej);
  TDS_JAC_ADD_B(w * p.y2, k + 2, fj);
  // The from bus takes t·e^(-j·phi)·I, as the branch's own two-port gives
  // it (power-conserving ideal shifter).
  TDS_JAC_ADD_C(-p.t * p.c, ei, k);
  TDS_JAC_ADD_C(-p.t * p.s, ei, k + 1);
  TDS_JAC_ADD_C(-p.t * (p.c * p.y2 - p.s * p.y1), ei, k + 2);
  TDS_JAC_ADD_C(p.t * p.s, fi, k);
  TDS_JAC_ADD_C(-p.t * p.c, fi, k + 1);
  TDS_JAC_ADD_C(p.t * (p.c * p.y1 + p.s * p.y2), fi, k + 2);
  TDS_JAC_ADD_C(1.0, ej, k);
  TDS_JAC_ADD_C(0.0, ej, k + 1);
  TDS_JAC_ADD_C(0.0, fj, k);
  TDS_JAC_ADD_C(1.0, fj, k + 1);
}

void phst_residual(int d, const SDPF_DEVICE& r) {
  const Ends e = ends_of(r);
  if (e.i == 0 || e.j == 0) return;
  BRANCH_REC& br = BRANCH[r.element];
  const int k = SDPF_FIRST_VAR(d);
  const Phst p = phst_values(k, br);
  const double vri = ve(e.i), vii = vf(e.i), vrj = ve(e.j), vij = vf(e.j);
  TDS.F[k] = -p.y1 + p.g * vrj - p.b * vij - p.t * (p.ar * vri - p.ai * vii);
  TDS.F[k + 1] = -p.y2 + p.b * vrj + p.g * vij - p.t * (p.ai * vri + p.ar * vii);
  double flow = 0.0, d_phi = 0.0;
  if (SDPF_BELOW_2) {
    flow = -(vrj * p.y1 + vij * p.y2);
    // Driven to the violated limit, as the tap changer drives its voltage:
    // the law vanishes where the flow enters the band.
    if (flow > br.VMAX)
      d_phi = br.VMAX - flow;
    else if (flow < br.VMIN)
      d_phi = br.VMIN - flow;
  }
  TDS.F[k + 2] = TDS_LIMITED_DERIVATIVE(k + 2, d_phi);
  br.DEFREF = flow;
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, e.i, p.t * (p.c * p.y1 + p.s * p.y2), p.t * (p.c * p.y2 - p.s * p.y1));
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, e.j, -p.y1, -p.y2);
}

}  // namespace

void SDPF_MODEL_OLTC(int mode, int device, int& third) {
  if (mode == SDPF_MODE_REGISTER) {
    reg(third, SDPF_KIND_OLTC);
    return;
  }
  if (device < 1 || device > SDPF_DEVICE_COUNT) return;
  const SDPF_DEVICE& r = DIN2[static_cast<std::size_t>(device)];
  switch (mode) {
    case SDPF_MODE_INIT: oltc_init(r, third); break;
    case SDPF_MODE_JACOBIAN: oltc_jacobian(device, r); break;
    case SDPF_MODE_RESIDUAL: oltc_residual(device, r); break;
    case SDPF_MODE_WRITE_BACK: BRANCH[r.element].TAP = TDS_YN()[SDPF_FIRST_VAR(device) + 2]; break;
    default: break;
  }
}

void SDPF_MODEL_PHST(int mode, int device, int& third) {
  if (mode == SDPF_MODE_REGISTER) {
    reg(third, SDPF_KIND_PHST);
    return;
  }
  if (device < 1 || device > SDPF_DEVICE_COUNT) return;
  const SDPF_DEVICE& r = DIN2[static_cast<std::size_t>(device)];
  switch (mode) {
    case SDPF_MODE_INIT: phst_init(r, third); break;
    case SDPF_MODE_JACOBIAN: phst_jacobian(device, r); break;
    case SDPF_MODE_RESIDUAL: phst_residual(device, r); break;
    case SDPF_MODE_WRITE_BACK: BRANCH[r.element].DEF = TDS_YN()[SDPF_FIRST_VAR(device) + 2]; break;
    case SDPF_MODE_PLOT_VALUE: SDPF_PLOT_VALUE = TDS_YN()[SDPF_FIRST_VAR(device) + 2]; break;
    default: break;
  }
}

}  // namespace kelvora
