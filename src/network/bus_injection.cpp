/*
 * Sums the active or reactive power leaving one bus through its own shunt terms and its branches.
 * One walk over the bus's adjacency chain hands the P and Q of each branch to a callback, and each
 * sum keeps the part it needs. The adjacency must be built, and U2 must agree with UM, since the
 * flows use both. The reactive sum is also stored in the bus record; the active one is only
 * returned.
 */
#include "network/bus_injection.h"

#include <cmath>

#include "network/branch.h"
#include "network/bus.h"
#include "network/load.h"
#include "network/netadj.h"

namespace kelvora {

namespace {

// Walks the branches of bus k and adds the flow leaving k through each:
// the terms of the all-branch computation, one branch at a time.
template <class F>
void for_each_branch_flow(int k, F&& add) {
  for (int e = NET_POINT[k]; e != 0; e = NET[e].NEXT) {
    const int br = NET[e].BRANCH;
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
      const double v2 = BUS[k].U2;
      const double t2 = r.TAP * r.TAP;
      if (k == i) {
        // With G = 0, B = -10, ratio 1, both voltages 1 and an angle of 0.1, P is 10 sin 0.1,
        // about 0.998.
        add((r.G * t2 + r.GFROM) * v2 - kk * (r.G * c + r.B * s), kk * (r.B * c - r.G * s) - (r.B * t2 + r.BFROM) * v2);
      } else {
        add((r.G + r.GTO) * v2 - kk * (r.G * c - r.B * s), -(r.BTO + r.B) * v2 + kk * (r.G * s + r.B * c));
      }
    } else if ((fc && k == i) || (tc && k == j)) {
      // Only the closed end of a half-open branch carries flow.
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

void BUS_P_INJECTION_SUM(int i, double& p) {
  p = 0.0;
  if (i < 1 || i > BUS.count()) return;
  p = BUS[i].GS * BUS[i].U2;
  if (i <= NET_POINT.capacity()) for_each_branch_flow(i, [&](double dp, double) { p += dp; });
}

}  // namespace kelvora
