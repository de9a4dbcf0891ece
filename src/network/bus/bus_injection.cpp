#include "network/bus/bus_injection.h"

#include <cmath>

#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"

namespace kelvora {

namespace {

// The flow leaving bus k (from bus i or the to bus) through a branch closed
// at both ends.
template <class F>
inline void add_closed_flow(int k, int i, double g, double b, double tap, double gf, double bf, double gt,
                            double bt, double kk, double c, double s, F&& add) {
  const double v2 = BUS[k].U2;
  const double t2 = tap * tap;
  if (k == i) {
    add((g * t2 + gf) * v2 - kk * (g * c + b * s), kk * (b * c - g * s) - (b * t2 + bf) * v2);
  } else {
    add((g + gt) * v2 - kk * (g * c - b * s), -(bt + b) * v2 + kk * (g * s + b * c));
  }
}

// Walks the branches of bus k and adds the flow leaving k through each:
// the terms of the all-branch computation, one branch at a time. During a
// Newton solution the packed branch terms stand in for the records (same
// values, same order) and the cosine and sine come through their memo.
template <class F>
void for_each_branch_flow(int k, F&& add) {
  BranchTerms* terms = branch_terms_in_use();
  for (int e = NET_POINT[k]; e != 0; e = NET[e].NEXT) {
    const int br = NET[e].BRANCH;
    if (terms != nullptr && br >= 1 && br <= terms->branches) {
      const BranchTerm& x = terms->term[static_cast<std::size_t>(br)];
      if (x.mode == BranchFlowMode::BOTH) {
        double tap = x.tap, def = x.def;
        if (x.live) {
          tap = BRANCH[br].TAP;
          def = BRANCH[br].DEF;
        }
        const int i = x.from, j = x.to;
        const double th = BUS[i].UA - BUS[j].UA + def;
        const double kk = tap * BUS[i].UM * BUS[j].UM;
        double c, s;
        branch_cos_sin(*terms, br, th, c, s);
        add_closed_flow(k, i, x.g, x.b, tap, x.gf, x.bf, x.gt, x.bt, kk, c, s, add);
      } else if (x.mode == BranchFlowMode::OPEN_END && x.near() == k) {
        add(x.gf * BUS[k].U2, -x.bf * BUS[k].U2);
      }
      continue;
    }
    const BRANCH_REC& r = BRANCH[br];
    const int i = r.FROMIDX;
    const int j = r.TOIDX;
    const bool fc = IS_TRUE(r.BRKF);
    const bool tc = IS_TRUE(r.BRKT);
    if (fc && tc) {
      if (i < 1 || j < 1 || i > BUS.count() || j > BUS.count()) continue;
      const double th = BUS[i].UA - BUS[j].UA + r.DEF;
      const double kk = r.TAP * BUS[i].UM * BUS[j].UM;
      const double c = std::cos(th), s = std::sin(th);
      add_closed_flow(k, i, r.G, r.B, r.TAP, r.GFROM, r.BFROM, r.GTO, r.BTO, kk, c, s, add);
    } else if ((fc && k == i) || (tc && k == j)) {
      double g = 0.0, b = 0.0, ratio = 0.0;
      BRANCH_OPEN_END_IMPEDANCE(k, br, g, b, ratio);
      add(g * BUS[k].U2, -b * BUS[k].U2);
    }
  }
}

}  // namespace

void BUS_INJECTION_SUM(int i, double& q) {
  q = 0.0;
  if (i < 1 || i > BUS.count()) return;
  const double eb = i <= LOAD.capacity() ? LOAD_GET_EXTRA_B(i) : 0.0;
  q = -(eb + BUS[i].BS + BUS[i].BSHT) * BUS[i].U2;
  if (i <= NET_POINT.capacity()) for_each_branch_flow(i, [&](double, double dq) { q += dq; });
  BUS[i].QCALC = q;
}

void BUS_INJECTION_SUM_FROM_FLOWS(int i, const BranchTerms& terms, double& q) {
  if (i < 1 || i > BUS.count() || i > terms.buses || terms.listed[static_cast<std::size_t>(i)] == 0) {
    BUS_INJECTION_SUM(i, q);
    return;
  }
  const double eb = i <= LOAD.capacity() ? LOAD_GET_EXTRA_B(i) : 0.0;
  const double v2 = BUS[i].U2;
  double sum = -(eb + BUS[i].BS + BUS[i].BSHT) * v2;
  const int from = terms.listed_first[static_cast<std::size_t>(i)];
  const int to = terms.listed_end[static_cast<std::size_t>(i)];
  for (int p = from; p < to; ++p) {
    const int entry = terms.listed_entry[static_cast<std::size_t>(p)];
    const int br = entry / 4;
    const BranchTerm& x = terms.term[static_cast<std::size_t>(br)];
    // The terms of add_closed_flow, with the mutual part W (B cos - G sin)
    // or W (G sin + B cos) as the evaluation stored it.
    switch (entry % 4) {
      case kListedFromEnd: {
        const double tap = x.live ? BRANCH[br].TAP : x.tap;
        const double t2 = tap * tap;
        sum += BRANCHF[br].QFROM - (x.b * t2 + x.bf) * v2;
        break;
      }
      case kListedToEnd:
        sum += -(x.bt + x.b) * v2 + BRANCHF[br].QTO;
        break;
      default:
        sum += -x.bf * v2;
        break;
    }
  }
  BUS[i].QCALC = sum;
  q = sum;
}

void BUS_P_INJECTION_SUM(int i, double& p) {
  p = 0.0;
  if (i < 1 || i > BUS.count()) return;
  p = BUS[i].GS * BUS[i].U2;
  if (i <= NET_POINT.capacity()) for_each_branch_flow(i, [&](double dp, double) { p += dp; });
}

}  // namespace kelvora
