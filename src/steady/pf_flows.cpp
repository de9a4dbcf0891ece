// Branch flows: the calculated injection and self admittance of every bus and
// the four coupling terms of every branch closed at both ends, from the
// present voltages. The mismatch, the Jacobian and the end-flow routine of
// the branch table read them without trigonometry of their own.

#include <cmath>

#include "core/clock.h"
#include "network/branch.h"
#include "network/bus.h"
#include "network/load.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

double extra_b(int k) { return k <= LOAD.capacity() ? LOAD_GET_EXTRA_B(k) : 0.0; }

// A cached or looked-up end index that names no bus leaves the branch out.

}  // namespace

void BRANCH_FLOWS_COMPUTE(LOGICAL use_cached) {
  const double t0 = PF_PHASE_TIMING ? CLOCK_MONOTONIC_SECONDS() : 0.0;
  const int nb = BUS.count();
  for (int k = 1; k <= nb; ++k) {
    BusRecord& b = BUS[k];
    const double bsum = extra_b(k) + b.BS + b.BSHT;
    b.GZ = b.GS;
    b.BZ = bsum;
    b.PCALC = b.GS * b.U2;
    b.QCALC = -b.U2 * bsum;
  }
  const bool cached = IS_TRUE(use_cached);
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    const int i = cached ? r.FROMIDX : BUS_FIND_INDEX_ALT(r.FROMBUS);
    const int j = cached ? r.TOIDX : BUS_FIND_INDEX_ALT(r.TOBUS);
    const bool fc = IS_TRUE(r.BRKF);
    const bool tc = IS_TRUE(r.BRKT);
    if (fc && tc) {
      if (!bus_in_use(i) || !bus_in_use(j)) continue;
      BusRecord& bi = BUS[i];
      BusRecord& bj = BUS[j];
      const double t = r.TAP;
      const double t2 = t * t;
      const double kk = t * bi.UM * bj.UM;
      const double th = bi.UA - bj.UA + r.DEF;
      const double c = std::cos(th);
      const double s = std::sin(th);
      BRANCHF_REC& f = BRANCHF[e];
      f.PFROM = (r.G * c + r.B * s) * kk;
      f.QFROM = (r.B * c - r.G * s) * kk;
      f.PTO = (r.G * c - r.B * s) * kk;
      f.QTO = (r.G * s + r.B * c) * kk;
      bi.PCALC += (r.G * t2 + r.GFROM) * bi.U2 - f.PFROM;
      bi.QCALC += -(r.B * t2 + r.BFROM) * bi.U2 + f.QFROM;
      bj.PCALC += (r.G + r.GTO) * bj.U2 - f.PTO;
      bj.QCALC += -(r.BTO + r.B) * bj.U2 + f.QTO;
      bi.GZ += r.G * t2 + r.GFROM;
      bi.BZ += r.BFROM + r.B * t2;
      bj.GZ += r.G + r.GTO;
      bj.BZ += r.BTO + r.B;
    } else if (fc || tc) {
      const int k = fc ? i : j;
      if (!bus_in_use(k)) continue;
      double g = 0.0, b = 0.0, ratio = 0.0;
      BRANCH_OPEN_END_IMPEDANCE(k, e, g, b, ratio);
      BusRecord& bk = BUS[k];
      bk.GZ += g;
      bk.BZ += b;
      bk.PCALC += g * bk.U2;
      bk.QCALC -= b * bk.U2;
    }
  }
  if (PF_PHASE_TIMING) PF_PHASE_TIMES.flows += CLOCK_MONOTONIC_SECONDS() - t0;
}

}  // namespace kelvora
