// The Newton (KKT) system of one interior-point iteration: the control rows
// and their couplings to the buses, the 4x4 bus blocks of the Hessian of the
// Lagrangian with the balance Jacobian, the right-hand sides, the
// elimination of the controls, and the ordering, factorisation and solve of
// the reduced bus system.
//
// Cross terms of a branch from bus f to bus t (tap on the from side), with
// theta = theta(f) - theta(t) + shift: R0 = b cos + g sin, R1 = g cos + b sin,
// R2 = b cos - g sin, R3 = g cos - b sin, and F0..F3 = t V(f) V(t) R0..R3
// (the BRANCHF terms QTO, PFROM, QFROM, PTO).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/clock.h"
#include "core/status.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "numerics/lu_controls.h"
#include "numerics/lu_factor.h"
#include "numerics/lu_solve.h"
#include "numerics/order.h"
#include "steady/dclink.h"
#include "steady/opf.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

// Diagonal and gradient terms of the barrier of inequality entry e.
void barrier_terms(int e, double& d, double& r) {
  if (IS_TRUE(OPF.LOOSEVAR[e])) {
    d = 1e-7;
    r = 0.0;
    return;
  }
  d = OPF.LL[e] / OPF.SL[e] - OPF.LU[e] / OPF.SU[e];
  r = OPF_BARRIER * (1.0 / OPF.SL[e] - 1.0 / OPF.SU[e]);
}

bool closed(const BRANCH_REC& r) { return IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT); }

bool live(int i) { return OPF_BUS_TAKES_PART(i); }

// The cross-term ratios of branch e at the present angles.
struct Ratios {
  double R0, R1, R2, R3;
};
Ratios ratios(const BRANCH_REC& r, int f, int t) {
  const double th = BUS[f].UA - BUS[t].UA + r.DEF;
  const double c = std::cos(th), s = std::sin(th);
  return Ratios{r.B * c + r.G * s, r.G * c + r.B * s, r.B * c - r.G * s, r.G * c - r.B * s};
}

// Columns of a 4x4 block in the order of OPF_HB_INSERT's twelve values.
constexpr int kInsertEntry[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13};

// The block pattern is the one the present order was computed for.
bool same_pattern(int n) {
  const OpfArrays& a = OPF;
  if (!a.ORDERED) return false;
  for (int i = 1; i <= n + 1; ++i) {
    if (a.ORDERED_PTR[i] != a.POINTHB[i]) return false;
  }
  const int m = a.POINTHB[n + 1] - 1;
  for (int k = 1; k <= m; ++k) {
    if (a.ORDERED_COL[k] != a.COLHB[k]) return false;
  }
  return true;
}

// One end of a DC pole as the bus system sees it. The converters' powers sit
// in the scheduled terms of their buses and move with both AC voltages
// (DSDV holds V times each derivative): the balances of the pole's two buses
// take these derivatives beside those of the branches, so that the point the
// run converges to meets the first-order conditions. Their second
// derivatives are not known and stay out of the Hessian: near a link the
// step is a little less than a Newton step, which costs iterations at most.
struct DcEnd {
  int bus = 0, other = 0;
  double own_p = 0.0, own_q = 0.0;    // gP, gQ of bus by V(bus)
  double far_p = 0.0, far_q = 0.0;    // gP, gQ of other by V(bus)
  double back_p = 0.0, back_q = 0.0;  // gP, gQ of bus by V(other)
};

// The ends of every pole at a bus that takes part, by bus and then other
// bus; kept between iterations so that the build allocates nothing once it
// has run. A converter bus that takes no part (one the link alone reaches)
// is held where it is and its balance is not an equation of the run: the
// live end keeps only the derivatives of its own converter by its own
// voltage.
std::vector<DcEnd> dc_ends;

void collect_dc_ends() {
  dc_ends.clear();
  const int np = std::min(DCPOLE_COUNT(), std::min(P1.count(), DSDV.capacity()));
  for (int k = 1; k <= np; ++k) {
    const int r = BUS_FIND_INDEX(P1[k].RECBUS), v = BUS_FIND_INDEX(P1[k].INVBUS);
    if (r == 0 || v == 0) continue;
    const bool live_r = live(r), live_v = live(v);
    if (!live_r && !live_v) continue;
    const double* d = DSDV[k].d;
    const double vr = BUS[r].UM, vv = BUS[v].UM;
    if (!live_r || !live_v) {
      DcEnd e;
      e.bus = e.other = live_r ? r : v;
      e.own_p = live_r ? d[0] / vr : d[4] / vv;
      e.own_q = live_r ? d[1] / vr : d[5] / vv;
      dc_ends.push_back(e);
      continue;
    }
    if (r == v) {
      DcEnd e;
      e.bus = e.other = r;
      e.own_p = (d[0] + d[2] + d[4] + d[6]) / vr;
      e.own_q = (d[1] + d[3] + d[5] + d[7]) / vr;
      dc_ends.push_back(e);
      continue;
    }
    dc_ends.push_back(DcEnd{r, v, d[0] / vr, d[1] / vr, d[6] / vr, d[7] / vr, d[2] / vv, d[3] / vv});
    dc_ends.push_back(DcEnd{v, r, d[4] / vv, d[5] / vv, d[2] / vv, d[3] / vv, d[6] / vr, d[7] / vr});
  }
  std::sort(dc_ends.begin(), dc_ends.end(), [](const DcEnd& x, const DcEnd& y) {
    return x.bus != y.bus ? x.bus < y.bus : x.other < y.other;
  });
}

// Block (i, o) of a pole end at i: the balance derivatives only.
void insert_dc_block(const DcEnd& e) {
  const double v[12] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, e.far_p, e.far_q, 0.0, e.back_p, 0.0, e.back_q};
  OPF_HB_INSERT(e.bus, e.other, v);
}

// Lower columns of row i (closed branches and poles to earlier buses), in
// ascending order without repeats.
std::vector<int> lower_columns;

}  // namespace

// ------------------------------------------------------------ control rows

void OPF_LB_INSERT(int k, int j, double a1, double a2, double a3, double a4) {
  Table<std::int32_t>& P = OPF.POINTLB;
  const int last = P[k + 1] - 1;
  int pos = 0;
  if (last >= P[k] && OPF.COLLB[last] == j) {
    pos = last;
  } else {
    pos = P[k + 1];
    if (pos > OPF.COLLB.capacity()) return;  // sized from the counts: not reached
    OPF.COLLB[pos] = j;
    OPF.LB1[pos] = OPF.LB2[pos] = OPF.LB3[pos] = OPF.LB4[pos] = 0.0;
    ++P[k + 1];
  }
  OPF.LB1[pos] += a1;
  OPF.LB2[pos] += a2;
  OPF.LB3[pos] += a3;
  OPF.LB4[pos] += a4;
}

bool OPF_BUS_TAKES_PART(int i) { return NET_BUS_JOINED_IN_SERVICE(i); }

void OPF_GRADIENTS() {
  const int nc = OPF_CONTROL_COUNT;
  OpfArrays& a = OPF;
  if (nc < 1) return;
  a.POINTLB[1] = 1;
  for (int k = 1; k <= nc; ++k) {
    a.POINTLB[k + 1] = a.POINTLB[k];
    double d = 0.0, r = 0.0;
    barrier_terms(k, d, r);
    const OPF_LB_REC& c = a.LB[k];
    a.HH[k] = d;
    a.BLB[k] = r;
    switch (c.KIND) {
      case OPF_CTRL_PG:
        OPF_LB_INSERT(k, c.ELEM, 0.0, 0.0, -1.0, 0.0);
        a.BLB[k] = r - OPF_OBJ_GRAD_PG(k) + a.LHP[c.ELEM];
        break;
      case OPF_CTRL_QG:
        OPF_LB_INSERT(k, c.ELEM, 0.0, 0.0, 0.0, -1.0);
        a.BLB[k] = r - OPF_OBJ_GRAD_QG(k) + a.LHQ[c.ELEM];
        break;
      case OPF_CTRL_TAP: {
        const BRANCH_REC& br = BRANCH[c.ELEM];
        const int i = BUS_FIND_INDEX_ALT(br.FROMBUS);
        const int j = BUS_FIND_INDEX_ALT(br.TOBUS);
        // An open branch carries no flow: its tap moves nothing.
        if (i < 1 || j < 1 || !closed(br) || !live(i) || !live(j)) break;
        const double vi = BUS[i].UM, vj = BUS[j].UM, t = br.TAP, g = br.G, b = br.B;
        const Ratios R = ratios(br, i, j);
        const double pi = a.LHP[i], pj = a.LHP[j], qi = a.LHQ[i], qj = a.LHQ[j];
        a.HH[k] = d - 2.0 * vi * vi * (qi * b - pi * g);
        const double dpi = 2.0 * t * vi * vi * g - vi * vj * R.R1;
        const double dqi = -2.0 * t * vi * vi * b + vi * vj * R.R2;
        const double dpj = -vi * vj * R.R3;
        const double dqj = vi * vj * R.R0;
        const double cross = pi * R.R2 - pj * R.R0 + qi * R.R1 - qj * R.R3;
        const double mixed = pi * R.R1 + pj * R.R3 - qi * R.R2 - qj * R.R0;
        const double ai1 = -vi * vj * cross;
        const double ai2 = -vj * mixed - 4.0 * vi * t * (qi * b - pi * g);
        const double aj1 = vi * vj * cross;
        const double aj2 = -vi * mixed;
        if (i <= j) {
          OPF_LB_INSERT(k, i, ai1, ai2, dpi, dqi);
          OPF_LB_INSERT(k, j, aj1, aj2, dpj, dqj);
        } else {
          OPF_LB_INSERT(k, j, aj1, aj2, dpj, dqj);
          OPF_LB_INSERT(k, i, ai1, ai2, dpi, dqi);
        }
        a.BLB[k] = r - (pi * dpi + pj * dpj + qi * dqi + qj * dqj);
        break;
      }
      default:
        break;
    }
  }
}

void OPF_BUS_RHS(int i, double s_ap, double s_aq, double s_vp, double s_vq) {
  double d = 0.0, ra = 0.0, rv = 0.0;
  barrier_terms(OPF_VOLT_ENTRY(i), d, rv);
  barrier_terms(OPF_ANGLE_ENTRY(i), d, ra);
  OPF.RU2[i] = s_vp + s_vq + rv;
  OPF.RU1[i] = s_ap + s_aq + ra;
  OPF.RU3[i] = PF_BUS_P_MISMATCH(i);
  OPF.RU4[i] = PF_BUS_Q_MISMATCH(i);
}

// ------------------------------------------------------------ bus blocks

void OPF_HB_INSERT(int i, int m, const double v[12]) {
  Table<std::int32_t>& P = OPF.POINTHB;
  const int last = P[i + 1] - 1;
  int pos = 0;
  if (last >= P[i] && OPF.COLHB[last] == m) {
    pos = last;
  } else {
    pos = P[i + 1];
    if (pos > OPF.COLHB.capacity()) return;  // sized from the branch count: not reached
    OPF.COLHB[pos] = m;
    std::fill_n(OPF_HB_BLOCK(pos), 16, 0.0);
    ++P[i + 1];
  }
  double* h = OPF_HB_BLOCK(pos);
  for (int k = 0; k < 12; ++k) h[kInsertEntry[k]] += v[k];
  h[10] = h[11] = h[14] = h[15] = 0.0;
}

void OPF_HESSIAN_BUILD() {
  OpfArrays& a = OPF;
  const int nb = BUS_COUNT();
  if (nb < 1) return;
  a.POINTHB[1] = 1;
  collect_dc_ends();
  std::size_t dc = 0;  // first pole end of the present row
  for (int i = 1; i <= nb; ++i) {
    a.POINTHB[i + 1] = a.POINTHB[i];
    while (dc < dc_ends.size() && dc_ends[dc].bus < i) ++dc;
    std::size_t dc_end = dc;
    while (dc_end < dc_ends.size() && dc_ends[dc_end].bus == i) ++dc_end;
    // Lower blocks: the transposes of the blocks (o, i) of earlier rows, met
    // in ascending o; each such row's next unmirrored upper block is (o, i).
    lower_columns.clear();
    {
      std::size_t j = dc;
      auto take = [&](int o) {
        if (lower_columns.empty() || lower_columns.back() != o) lower_columns.push_back(o);
      };
      for (int e = NET_POINT[i]; e > 0; e = NET[e].NEXT) {
        const int o = NET[e].OTHER;
        if (o >= i || !IS_TRUE(a.BT[NET[e].BRANCH].CLOSED)) continue;
        for (; j < dc_end && dc_ends[j].other < o; ++j) take(dc_ends[j].other);
        take(o);
      }
      for (; j < dc_end && dc_ends[j].other < i; ++j) take(dc_ends[j].other);
    }
    for (const int o : lower_columns) {
      int pos = a.NEXTUP[o];
      if (pos < a.POINTHB[o] || pos >= a.POINTHB[o + 1] || a.COLHB[pos] != i) {
        for (pos = a.POINTHB[o]; pos < a.POINTHB[o + 1] && a.COLHB[pos] != i; ++pos) {
        }
        if (pos >= a.POINTHB[o + 1]) continue;
      }
      a.NEXTUP[o] = pos + 1;
      const double* h = OPF_HB_BLOCK(pos);
      const double v[12] = {h[0], h[4], h[8], h[12], h[1], h[5], h[9], h[13], h[2], h[6], h[3], h[7]};
      OPF_HB_INSERT(i, o, v);
    }
    // Own terms.
    const BusRecord& bi = BUS[i];
    const double V = bi.UM, V2 = V * V;
    const double P = bi.PCALC, Q = bi.QCALC, G = bi.GZ, B = bi.BZ;
    const double lp = a.LHP[i], lq = a.LHQ[i];
    double da = 0.0, dv = 0.0, r = 0.0;
    barrier_terms(OPF_ANGLE_ENTRY(i), da, r);
    barrier_terms(OPF_VOLT_ENTRY(i), dv, r);
    double h_aa = da - lp * (P - G * V2) - lq * (Q + B * V2);
    double h_av = -(lp * (Q + B * V2) - lq * (P - G * V2)) / V;
    const double h_vv = dv + (LOAD_D2PDV2(i) + 2.0 * G) * lp + (LOAD_D2QDV2(i) - 2.0 * B) * lq;
    const double jp_a = -(Q + B * V2);
    const double jq_a = P - G * V2;
    double jp_v = (P + G * V2 + LOAD_DPDV(i)) / V;
    double jq_v = (Q - B * V2 + LOAD_DQDV(i)) / V;
    double s_ap = -lp * jp_a, s_aq = -lq * jq_a, s_vp = -lp * jp_v, s_vq = -lq * jq_v;
    for (std::size_t j = dc; j < dc_end; ++j) {
      const DcEnd& e = dc_ends[j];
      jp_v += e.own_p;
      jq_v += e.own_q;
      s_vp -= lp * e.own_p + a.LHP[e.other] * e.far_p;
      s_vq -= lq * e.own_q + a.LHQ[e.other] * e.far_q;
    }
    for (int e = NET_POINT[i]; e > 0; e = NET[e].NEXT) {
      const int o = NET[e].OTHER;
      OPF_BT_REC& term = a.BT[NET[e].BRANCH];
      if (o >= i) {
        // A branch's first end in this build: its terms at the present
        // angles and tap, read again at its other end.
        const BRANCH_REC& br = BRANCH[NET[e].BRANCH];
        term.CLOSED = closed(br) && live(i) && live(o) ? L_TRUE : L_FALSE;
        if (!IS_TRUE(term.CLOSED)) continue;
        const bool first_from = br.FROMBUS == bi.NUM;  // bus numbers are unique: no index lookup
        term.FROM = first_from ? i : o;
        term.T = br.TAP;
        const Ratios r = first_from ? ratios(br, i, o) : ratios(br, o, i);
        term.R0 = r.R0;
        term.R1 = r.R1;
        term.R2 = r.R2;
        term.R3 = r.R3;
      }
      if (!IS_TRUE(term.CLOSED)) continue;
      const bool from = term.FROM == i;
      const double t = term.T, Vo = BUS[o].UM;
      const Ratios R{term.R0, term.R1, term.R2, term.R3};
      const double k = t * V * Vo;
      const double F0 = k * R.R0, F1 = k * R.R1, F2 = k * R.R2, F3 = k * R.R3;
      const double po = a.LHP[o], qo = a.LHQ[o];
      if (from) {
        h_aa += po * F3 - qo * F0;
        h_av += t * Vo * (po * R.R0 + qo * R.R3);
        s_ap -= po * F0;
        s_aq -= qo * F3;
        s_vp -= po * (-t * Vo * R.R3);
        s_vq -= qo * (t * Vo * R.R0);
      } else {
        h_aa += po * F1 - qo * F2;
        h_av += t * Vo * (po * R.R2 + qo * R.R1);
        s_ap -= po * F2;
        s_aq -= qo * F1;
        s_vp -= po * (-t * Vo * R.R1);
        s_vq -= qo * (t * Vo * R.R2);
      }
    }
    if (live(i)) {
      const double diag[12] = {h_aa, h_av, jp_a, jq_a, h_av, h_vv, jp_v, jq_v, jp_a, jp_v, jq_a, jq_v};
      OPF_HB_INSERT(i, i, diag);
      OPF_BUS_RHS(i, s_ap, s_aq, s_vp, s_vq);
    } else {
      // A block of its own that keeps the bus where it is: no step for its
      // angle, voltage or multipliers.
      const double keep[12] = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0};
      OPF_HB_INSERT(i, i, keep);
      a.RU1[i] = a.RU2[i] = a.RU3[i] = a.RU4[i] = 0.0;
    }
    a.NEXTUP[i] = a.POINTHB[i + 1];
    // Upper blocks, one per closed branch or pole to a later bus, in
    // ascending column (parallel branches follow each other in the list, and
    // a pole's block comes just before theirs: they add into one block).
    std::size_t j = dc;
    while (j < dc_end && dc_ends[j].other <= i) ++j;
    for (int e = NET_POINT[i]; e > 0; e = NET[e].NEXT) {
      const int o = NET[e].OTHER;
      const OPF_BT_REC& term = a.BT[NET[e].BRANCH];
      if (o <= i || !IS_TRUE(term.CLOSED)) continue;
      for (; j < dc_end && dc_ends[j].other <= o; ++j) insert_dc_block(dc_ends[j]);
      const bool from = term.FROM == i;
      const double t = term.T, Vi = V, Vo = BUS[o].UM;
      const double pi = lp, qi = lq, po = a.LHP[o], qo = a.LHQ[o];
      const Ratios R{term.R0, term.R1, term.R2, term.R3};
      const double k = t * Vi * Vo;
      const double F0 = k * R.R0, F1 = k * R.R1, F2 = k * R.R2, F3 = k * R.R3;
      double v[12];
      if (from) {
        const double s1 = pi * R.R1 + po * R.R3 - qi * R.R2 - qo * R.R0;
        const double s2 = pi * R.R2 - po * R.R0 + qi * R.R1 - qo * R.R3;
        const double w[12] = {-k * s1, -t * Vi * s2, F0, F3, t * Vo * s2, -t * s1,
                              -t * Vo * R.R3, t * Vo * R.R0, F2, -t * Vi * R.R1, F1, t * Vi * R.R2};
        std::copy(w, w + 12, v);
      } else {
        const double s1 = pi * R.R3 + po * R.R1 - qi * R.R0 - qo * R.R2;
        const double s2 = pi * R.R0 - po * R.R2 + qi * R.R3 - qo * R.R1;
        const double w[12] = {-k * s1, -t * Vi * s2, F2, F1, t * Vo * s2, -t * s1,
                              -t * Vo * R.R1, t * Vo * R.R2, F0, -t * Vi * R.R3, F3, t * Vi * R.R0};
        std::copy(w, w + 12, v);
      }
      OPF_HB_INSERT(i, o, v);
    }
    for (; j < dc_end; ++j) insert_dc_block(dc_ends[j]);
    dc = dc_end;
  }
}

// ------------------------------------------------------------ reduction

void OPF_HB_ADD(int row, int column, const double block[16]) {
  for (int pos = OPF.POINTHB[row]; pos < OPF.POINTHB[row + 1]; ++pos) {
    if (OPF.COLHB[pos] != column) continue;
    double* h = OPF_HB_BLOCK(pos);
    for (int k = 0; k < 16; ++k) h[k] += block[k];
    return;
  }
}

void OPF_KKT_REDUCE(int& flag, int& index) {
  flag = 0;
  index = 0;
  OpfArrays& a = OPF;
  for (int i = 1; i <= OPF_CONTROL_COUNT; ++i) {
    if (a.HH[i] == 0.0) {
      flag = 1;
      index = i;
      return;
    }
    const double r = -1.0 / a.HH[i];
    for (int j = a.POINTLB[i]; j < a.POINTLB[i + 1]; ++j) {
      const int b = a.COLLB[j];
      const double w[4] = {r * a.LB1[j], r * a.LB2[j], r * a.LB3[j], r * a.LB4[j]};
      for (int k = a.POINTLB[i]; k < a.POINTLB[i + 1]; ++k) {
        const double l[4] = {a.LB1[k], a.LB2[k], a.LB3[k], a.LB4[k]};
        double blk[16];
        for (int p = 0; p < 4; ++p)
          for (int q = 0; q < 4; ++q) blk[4 * p + q] = w[p] * l[q];
        OPF_HB_ADD(b, a.COLLB[k], blk);
      }
      a.RU1[b] += w[0] * a.BLB[i];
      a.RU2[b] += w[1] * a.BLB[i];
      a.RU3[b] += w[2] * a.BLB[i];
      a.RU4[b] += w[3] * a.BLB[i];
    }
  }
}

void OPF_KKT_BACKSUB(int& status) {
  status = status::OK;
  OpfArrays& a = OPF;
  for (int i = 1; i <= OPF_CONTROL_COUNT; ++i) {
    double s = 0.0;
    for (int j = a.POINTLB[i]; j < a.POINTLB[i + 1]; ++j) {
      const int b = a.COLLB[j];
      s += a.LB1[j] * a.X1[b] + a.LB2[j] * a.X2[b] + a.LB3[j] * a.X3[b] + a.LB4[j] * a.X4[b];
    }
    a.XLB[i] = (a.BLB[i] - s) / a.HH[i];
  }
}

// ------------------------------------------------------------ bus system

// Minimum degree with exact external degrees, as the power flow orders its
// Jacobian: on the bus graphs of transmission networks it leaves less fill
// and a quarter to a third fewer block updates than quotient minimum degree,
// and orders large cases several times faster. A graph it refuses is
// ordered by quotient minimum degree.
bool OPF_KKT_QMD_EVERY_ITERATION = false;

void OPF_KKT_ORDER(int n, int& status) {
  status = status::OK;
  if (n < 1) return;
  OpfArrays& a = OPF;
  const int m = a.POINTHB[n + 1];
  const auto quotient_md = [&a, n, m, &status] {
    for (int i = 1; i <= n + 1; ++i) a.XADJ[i] = a.POINTHB[i];
    for (int k = 1; k < m; ++k) a.ADJNCY[k] = a.COLHB[k];
    numerics::ORDER_QMD(n, m, a.XADJ, a.ADJNCY, a.PERM, a.INVP, status);
  };
  if (OPF_KKT_QMD_EVERY_ITERATION) {
    quotient_md();
    return;
  }
  // The neighbour lists without the diagonal blocks.
  int w = 1;
  for (int i = 1; i <= n; ++i) {
    a.XADJ[i] = w;
    for (int k = a.POINTHB[i]; k < a.POINTHB[i + 1]; ++k)
      if (a.COLHB[k] != i) a.ADJNCY[w++] = a.COLHB[k];
    a.ADJLEN[i] = w - a.XADJ[i];
  }
  int first_free = w;
  numerics::ORDER_EXACT_MD(n, a.XADJ, a.ADJNCY, n + 1, a.ADJLEN, std::max(w - 1, 1), first_free, a.PERM, a.INVP,
                           status);
  if (status != numerics::ORDER_GRAPH_INVALID) return;
  quotient_md();
}

void OPF_KKT_FACTOR(int n, int& index, int& status, bool reorder) {
  status = status::OK;
  if (n < 1) return;
  OpfArrays& a = OPF;
  // The pattern is built afresh every iteration but only the topology shapes
  // it: an unchanged pattern keeps its order and factor pattern, which the
  // ordering would give again.
  // Without a new order (reorder false) a changed pattern still gets its own
  // factor pattern on the order it has.
  if (OPF_KKT_QMD_EVERY_ITERATION) a.ORDERED = false;
  if (!same_pattern(n)) {
    const double t0 = CLOCK_MONOTONIC_SECONDS();
    const bool have_order = a.ORDERED || a.ORDERED_ONCE;
    a.ORDERED = false;
    if (reorder || !have_order) {
      OPF_KKT_ORDER(n, status);
      if (status != 0) return;
      a.ORDERED_ONCE = true;
    }
    status = numerics::BLOCK4_LU_ANALYSE(a.KKT, n, a.PERM, a.INVP, a.POINTHB, a.COLHB);
    if (status != 0) return;
    const int m = a.POINTHB[n + 1] - 1;
    for (int i = 1; i <= n + 1; ++i) a.ORDERED_PTR[i] = a.POINTHB[i];
    for (int k = 1; k <= m; ++k) a.ORDERED_COL[k] = a.COLHB[k];
    a.ORDERED = true;
    OPF_RUN_TIMES.factor_updates = static_cast<double>(numerics::BLOCK4_LU_UPDATES(a.KKT, n));
    ++OPF_RUN_TIMES.orderings;
    OPF_RUN_TIMES.order += CLOCK_MONOTONIC_SECONDS() - t0;
  }
  OPF_RUN_TIMES.factor_blocks = a.KKT.POINTL[n + 1] - 1;
  index = 0;
  const int row = numerics::BLOCK4_LU_LOAD_FACTOR(a.KKT, n, a.PERM, a.INVP, a.POINTHB, a.COLHB, a.HB);
  if (row > 0) {
    status = status::OPF_PIVOT_SINGULAR;
    index = a.PERM[row];
  }
}

double OPF_KKT_REFINE(int n, int steps) {
  OpfArrays& a = OPF;
  if (n < 1) return 0.0;
  // Residual r - H x of the stored system, relative to |r| + |H| |x|.
  const auto residual = [&a, n]() {
    double worst = 0.0;
    for (int i = 1; i <= n; ++i) {
      double r[4] = {a.RU1[i], a.RU2[i], a.RU3[i], a.RU4[i]};
      double s[4] = {std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2]), std::fabs(r[3])};
      for (int pos = a.POINTHB[i]; pos < a.POINTHB[i + 1]; ++pos) {
        const int c = a.COLHB[pos];
        const double x[4] = {a.X1[c], a.X2[c], a.X3[c], a.X4[c]};
        const double* h = OPF_HB_BLOCK(pos);
        for (int p = 0; p < 4; ++p) {
          for (int q = 0; q < 4; ++q) {
            r[p] -= h[4 * p + q] * x[q];
            s[p] += std::fabs(h[4 * p + q] * x[q]);
          }
        }
      }
      a.RR1[i] = r[0];
      a.RR2[i] = r[1];
      a.RR3[i] = r[2];
      a.RR4[i] = r[3];
      for (int p = 0; p < 4; ++p) {
        if (s[p] > 0.0) worst = std::max(worst, std::fabs(r[p]) / s[p]);
      }
    }
    return worst;
  };
  double now = residual();
  for (int step = 0; step < steps && now > 1e-14; ++step) {
    for (int k = 1; k <= n; ++k) {
      const int b = a.PERM[k];
      a.RS1[k] = a.RR1[b];
      a.RS2[k] = a.RR2[b];
      a.RS3[k] = a.RR3[b];
      a.RS4[k] = a.RR4[b];
    }
    numerics::BLOCK4_LU_SOLVE(a.KKT, n, numerics::ONE_BASED(a.RS1), numerics::ONE_BASED(a.RS2),
                              numerics::ONE_BASED(a.RS3), numerics::ONE_BASED(a.RS4));
    // Kept only when it helps: a correction from a factor that is no good
    // may make the step worse.
    for (int b = 1; b <= n; ++b) {
      const int k = a.INVP[b];
      a.X1[b] += a.RS1[k];
      a.X2[b] += a.RS2[k];
      a.X3[b] += a.RS3[k];
      a.X4[b] += a.RS4[k];
    }
    const double next = residual();
    if (!(next < now)) {
      for (int b = 1; b <= n; ++b) {
        const int k = a.INVP[b];
        a.X1[b] -= a.RS1[k];
        a.X2[b] -= a.RS2[k];
        a.X3[b] -= a.RS3[k];
        a.X4[b] -= a.RS4[k];
      }
      break;
    }
    now = next;
  }
  return now;
}

namespace {

// The reduced bus system as one scalar sparse matrix (4 unknowns per bus),
// factorised with threshold pivoting. Built only when the block
// factorisation, which cannot exchange rows between buses, gives a step
// that misses its own equations.
struct PivotedKkt {
  std::vector<double> value, b, x, w;
  std::vector<int> index;
  numerics::LuKeep keep{};
  numerics::LuCntl cntl{};
  numerics::LuIcntl icntl{};
  numerics::LuInfo info{};
  numerics::LuRinfo rinfo{};
};
PivotedKkt pivoted;

bool pivoted_factor(int n) {
  OpfArrays& a = OPF;
  PivotedKkt& p = pivoted;
  const int blocks = a.POINTHB[n + 1] - 1;
  const int ne = 16 * blocks;
  const int m = 4 * n;
  for (int grow = 0; grow < 4; ++grow) {
    const std::size_t lvalue = static_cast<std::size_t>(ne) * (8u << grow);
    const std::size_t lindex = 2 * lvalue + static_cast<std::size_t>(m) + 20;
    if (lvalue > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) return false;
    p.value.assign(lvalue + 1, 0.0);
    p.index.assign(lindex + 1, 0);
    int k = 0;
    for (int i = 1; i <= n; ++i) {
      for (int pos = a.POINTHB[i]; pos < a.POINTHB[i + 1]; ++pos) {
        const int c = a.COLHB[pos];
        const double* h = OPF_HB_BLOCK(pos);
        for (int r = 0; r < 4; ++r) {
          for (int q = 0; q < 4; ++q) {
            ++k;
            p.value[static_cast<std::size_t>(k)] = h[4 * r + q];
            p.index[static_cast<std::size_t>(k)] = 4 * (i - 1) + r + 1;
            p.index[static_cast<std::size_t>(ne + k)] = 4 * (c - 1) + q + 1;
          }
        }
      }
    }
    numerics::UMD21I(p.keep, p.cntl, p.icntl);
    p.cntl[0] = 0.1;
    p.icntl[2] = 0;
    p.icntl[3] = 0;
    p.icntl[5] = 1;
    numerics::UMD2FA(m, ne, 0, false, static_cast<int>(lvalue), static_cast<int>(lindex), &p.value[1], &p.index[1],
                     p.keep, p.cntl, p.icntl, p.info, p.rinfo);
    const int info = p.info[0];
    if (info == -3 || info == -4 || info == -5) continue;  // room for the factors: more
    return info >= 0 && (info & 4) == 0;
  }
  return false;
}

// Solves with the pivoted factor for the right-hand side in RR1..RR4 (bus
// order), into RS1..RS4 (bus order here).
bool pivoted_solve(int n) {
  OpfArrays& a = OPF;
  PivotedKkt& p = pivoted;
  const int m = 4 * n;
  p.b.assign(static_cast<std::size_t>(m) + 1, 0.0);
  p.x.assign(static_cast<std::size_t>(m) + 1, 0.0);
  p.w.assign(4 * static_cast<std::size_t>(m) + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const std::size_t z = 4 * static_cast<std::size_t>(i - 1);
    p.b[z + 1] = a.RR1[i];
    p.b[z + 2] = a.RR2[i];
    p.b[z + 3] = a.RR3[i];
    p.b[z + 4] = a.RR4[i];
  }
  numerics::UMD2SO(m, 0, false, static_cast<int>(p.value.size() - 1), static_cast<int>(p.index.size() - 1),
                   &p.value[1], &p.index[1], p.keep, &p.b[1], &p.x[1], &p.w[1], p.cntl, p.icntl, p.info, p.rinfo);
  if (p.info[0] < 0) return false;
  for (int i = 1; i <= n; ++i) {
    const std::size_t z = 4 * static_cast<std::size_t>(i - 1);
    a.RS1[i] = p.x[z + 1];
    a.RS2[i] = p.x[z + 2];
    a.RS3[i] = p.x[z + 3];
    a.RS4[i] = p.x[z + 4];
  }
  return true;
}

}  // namespace

void OPF_KKT_PIVOTED_RELEASE() { pivoted = PivotedKkt{}; }

double OPF_KKT_SOLVE_PIVOTED(int n, double before) {
  OpfArrays& a = OPF;
  if (n < 1 || !pivoted_factor(n)) return before;
  std::vector<double> keep[4];
  for (int q = 0; q < 4; ++q) keep[q].assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int b = 1; b <= n; ++b) {
    keep[0][static_cast<std::size_t>(b)] = a.X1[b];
    keep[1][static_cast<std::size_t>(b)] = a.X2[b];
    keep[2][static_cast<std::size_t>(b)] = a.X3[b];
    keep[3][static_cast<std::size_t>(b)] = a.X4[b];
    a.RR1[b] = a.RU1[b];
    a.RR2[b] = a.RU2[b];
    a.RR3[b] = a.RU3[b];
    a.RR4[b] = a.RU4[b];
  }
  if (!pivoted_solve(n)) return before;
  for (int b = 1; b <= n; ++b) {
    a.X1[b] = a.RS1[b];
    a.X2[b] = a.RS2[b];
    a.X3[b] = a.RS3[b];
    a.X4[b] = a.RS4[b];
  }
  double now = OPF_KKT_REFINE(n, 0);
  // One correction with the same factor.
  if (now > 1e-14 && pivoted_solve(n)) {
    for (int b = 1; b <= n; ++b) {
      a.X1[b] += a.RS1[b];
      a.X2[b] += a.RS2[b];
      a.X3[b] += a.RS3[b];
      a.X4[b] += a.RS4[b];
    }
    now = OPF_KKT_REFINE(n, 0);
  }
  if (now < before) return now;
  for (int b = 1; b <= n; ++b) {
    a.X1[b] = keep[0][static_cast<std::size_t>(b)];
    a.X2[b] = keep[1][static_cast<std::size_t>(b)];
    a.X3[b] = keep[2][static_cast<std::size_t>(b)];
    a.X4[b] = keep[3][static_cast<std::size_t>(b)];
  }
  return before;
}

void OPF_KKT_SOLVE(int n) {
  if (n < 1) return;
  OpfArrays& a = OPF;
  for (int k = 1; k <= n; ++k) {
    const int b = a.PERM[k];
    a.RS1[k] = a.RU1[b];
    a.RS2[k] = a.RU2[b];
    a.RS3[k] = a.RU3[b];
    a.RS4[k] = a.RU4[b];
  }
  numerics::BLOCK4_LU_SOLVE(a.KKT, n, numerics::ONE_BASED(a.RS1), numerics::ONE_BASED(a.RS2), numerics::ONE_BASED(a.RS3),
                            numerics::ONE_BASED(a.RS4));
  for (int b = 1; b <= n; ++b) {
    const int k = a.INVP[b];
    a.X1[b] = a.RS1[k];
    a.X2[b] = a.RS2[k];
    a.X3[b] = a.RS3[k];
    a.X4[b] = a.RS4[k];
  }
}

}  // namespace kelvora
