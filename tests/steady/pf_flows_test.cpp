// Branch flows against complex arithmetic: every bus injection equals
// V·conj(I) of the two-port currents (tap on the from side, shift as held),
// the self terms equal the diagonal of the admittance matrix, a branch open
// at one end is a shunt of its open-end admittance, a branch open at both
// ends is nothing; the one-bus sums agree with the all-branch computation.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "pf_case_fixture.h"
#include "network/bus_injection.h"

namespace kelvora {
namespace {

using namespace pftest;
using cplx = std::complex<double>;

cplx voltage(int i) { return std::polar(BUS[i].UM, BUS[i].UA); }

TEST(NewtonBranchFlows, InjectionsMatchComplexCurrents) {
  new_case(10, 10);
  add_bus(1, 3, 1.03, 0.0);
  add_bus(2, 0, 0.98, -4.0);
  add_bus(3, 0, 1.01, -9.0);
  add_bus(4, 0, 0.97, -6.0);
  add_bus(5, 0, 1.0, 2.0);  // reached only through a branch open at its far end
  add_branch(1, 2, 0.02, 0.08, 0.04);
  add_branch(2, 3, 0.0, 0.12, 0.0, 1.04, 6.0);  // tap and shift
  add_branch(3, 4, 0.03, 0.10, 0.02);
  add_branch(1, 4, 0.01, 0.05, 0.03, 0.97);
  const int half_open = add_branch(4, 5, 0.02, 0.06, 0.05);
  const int both_open = add_branch(2, 4, 0.02, 0.06, 0.05);
  add_branch(1, 5, 0.02, 0.06, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  BRANCH[3].GFROM = 0.01;
  BRANCH[3].GTO = 0.02;
  BUS[3].GC = 0.05;
  BUS[3].BC = 0.2;
  BUS[3].SS = L_TRUE;
  BUS[2].BSHT = 0.15;
  add_load(4, 0.5, 0.2);
  LOAD[4].BEQ = 0.07;
  finish();
  int st = 0;
  BUS_INIT_EQ_CODES(st, L_FALSE, 0);
  BRANCH[half_open].BRKT = L_FALSE;
  BRANCH[both_open].BRKF = L_FALSE;
  BRANCH[both_open].BRKT = L_FALSE;
  BRANCHF[both_open] = BRANCHF_REC{1.0, 2.0, 3.0, 4.0};
  BRANCH_FLOWS_COMPUTE(L_TRUE);

  const int n = BUS_COUNT();
  std::vector<cplx> current(static_cast<std::size_t>(n) + 1), diag(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    const cplx ysh(BUS[i].GS, BUS[i].BS + BUS[i].BSHT + LOAD[i].BEQ);
    current[i] = ysh * voltage(i);
    diag[i] = ysh;
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    const int i = r.FROMIDX, j = r.TOIDX;
    const cplx y(r.G, r.B), yf(r.GFROM, r.BFROM), yt(r.GTO, r.BTO);
    const double t = r.TAP;
    const bool fc = IS_TRUE(r.BRKF), tc = IS_TRUE(r.BRKT);
    if (fc && tc) {
      current[i] += (y * t * t + yf) * voltage(i) - y * t * std::polar(1.0, -r.DEF) * voltage(j);
      current[j] += (y + yt) * voltage(j) - y * t * std::polar(1.0, r.DEF) * voltage(i);
      diag[i] += y * t * t + yf;
      diag[j] += y + yt;
    } else if (fc || tc) {
      const int k = fc ? i : j;
      auto z_of = [](cplx a) { return a == cplx(0.0, 0.0) ? cplx(0.0, 1e10) : 1.0 / a; };
      const cplx zn = z_of(fc ? yf : yt), zf = z_of(fc ? yt : yf);
      const cplx yeq = 1.0 / zn + 1.0 / (1.0 / y + zf);
      current[k] += yeq * voltage(k);
      diag[k] += yeq;
    }
  }
  for (int i = 1; i <= n; ++i) {
    const cplx s = voltage(i) * std::conj(current[i]);
    EXPECT_NEAR(BUS[i].PCALC, s.real(), 1e-12) << "bus " << i;
    EXPECT_NEAR(BUS[i].QCALC, s.imag(), 1e-12) << "bus " << i;
    EXPECT_NEAR(BUS[i].GZ, diag[i].real(), 1e-12) << "bus " << i;
    EXPECT_NEAR(BUS[i].BZ, diag[i].imag(), 1e-12) << "bus " << i;
    const double q_before = BUS[i].QCALC;
    double q = 0.0, p = 0.0;
    BUS_INJECTION_SUM(i, q);
    BUS_P_INJECTION_SUM(i, p);
    EXPECT_NEAR(q, q_before, 1e-13) << "bus " << i;
    EXPECT_NEAR(p, BUS[i].PCALC, 1e-13) << "bus " << i;
  }
  EXPECT_EQ(BRANCHF[both_open].QTO, 1.0);
  EXPECT_EQ(BRANCHF[both_open].PTO, 4.0);
  // Calling again on unchanged data changes nothing.
  const double p3 = BUS[3].PCALC;
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  EXPECT_EQ(BUS[3].PCALC, p3);
  // Looked up by number instead of the cached indices: the same result.
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  EXPECT_EQ(BUS[3].PCALC, p3);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

// Losses of a line without shunts, tap or shift: the two end flows add up
// to g·|Vi - Vj|².
TEST(NewtonBranchFlows, LineLossesFromTheEndFlows) {
  new_case(5, 5);
  add_bus(1, 3, 1.05, 0.0);
  add_bus(2, 0, 0.95, -10.0);
  add_branch(1, 2, 0.05, 0.2, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  finish();
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  const double g = BRANCH[1].G;
  const double loss = g * std::norm(voltage(1) - voltage(2));
  EXPECT_NEAR(BUS[1].PCALC + BUS[2].PCALC, loss, 1e-13);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

}  // namespace
}  // namespace kelvora
