// Mismatch rows by equation code, the sharing rows of remote controllers,
// the tie metering of area interchange, the clamped phase-shifter rows and
// the iteration report line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/ui/ui.h"
#include "pf_case_fixture.h"

namespace kelvora {
namespace {

using namespace pftest;

// Four buses: swing 1; 2 and 3 generators; 4 a load; ties 1-2 (areas 1-2).
void four_bus() {
  new_case(10, 10);
  add_bus(1, 3, 1.0, 0.0, 1);
  add_bus(2, 2, 1.02, -3.0, 2);
  add_bus(3, 2, 1.01, -4.0, 1);
  add_bus(4, 0, 0.98, -6.0, 1);
  add_branch(1, 2, 0.02, 0.1, 0.02);
  add_branch(2, 4, 0.02, 0.1, 0.02);
  add_branch(3, 4, 0.02, 0.1, 0.02);
  add_branch(1, 4, 0.02, 0.1, 0.02);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(2, 0.4, 0.1, -5.0, 5.0, 10.0, 30.0);
  add_gen(3, 0.3, 0.2, -5.0, 5.0, 10.0, 10.0);
  add_load(4, 0.9, 0.4);
  finish();
}

double rhs1(int i) { return PFJ.RU1[i]; }
double rhs2(int i) { return PFJ.RU2[i]; }

TEST(NewtonMismatch, RowsFollowEquationCodes) {
  struct C { int code; bool p, q, area; };
  const C cases[] = {{0, true, true, false},  {4, true, true, false},  {10, true, true, false},
                     {2, true, false, false}, {6, true, false, false}, {11, true, false, false},
                     {7, false, true, false}, {8, false, false, true}, {9, false, true, true},
                     {3, false, false, false}, {20, false, false, false}, {19, false, false, false}};
  for (const C& c : cases) {
    four_bus();
    for (int i = 1; i <= 4; ++i) BUS[i].TIPO = 3;
    BUS[4].TIPO = c.code;
    AREA[1].PDES = 0.25;
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    double m = 0.0;
    int order = 0;
    LOGICAL more = L_FALSE;
    PF_MISMATCH(m, order, more);
    EXPECT_EQ(order, 4);
    const double pbal = GEN[4].PG - LOAD[4].PCV - BUS[4].PSCHED + LOAD[4].PEQ - BUS[4].PCALC;
    const double qbal = GEN[4].QG - LOAD[4].QCV - BUS[4].QSCHED + LOAD[4].QEQ - BUS[4].QCALC;
    const double area = 0.25 - PF_AREA_INTERCHANGE(1);
    EXPECT_DOUBLE_EQ(rhs1(4), c.p ? pbal : (c.area ? area : 0.0)) << c.code;
    EXPECT_DOUBLE_EQ(rhs2(4), c.q ? qbal : 0.0) << c.code;
    EXPECT_DOUBLE_EQ(m, std::max(std::fabs(rhs1(4)), std::fabs(rhs2(4)))) << c.code;
    EXPECT_EQ(IS_TRUE(more), m > PRM_MISMATCH_TOL) << c.code;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// Generators 2 and 3 (participations 0.3 and 0.1) hold load bus 4: the
// first carries bus 4's reactive balance, the second 0.3·Q3 - 0.1·Q2.
TEST(NewtonMismatch, RemoteControllersShareByParticipation) {
  four_bus();
  regulate(2, 4);
  regulate(3, 4);
  int st = 0;
  BUS_INIT_EQ_CODES(st, L_FALSE, 1);
  ASSERT_EQ(BUS[2].TIPO, 5);
  ASSERT_EQ(BUS[3].TIPO, 5);
  ASSERT_EQ(BUS[4].TIPO, 6);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  double m = 0.0;
  int order = 0;
  LOGICAL more = L_FALSE;
  PF_MISMATCH(m, order, more);
  EXPECT_DOUBLE_EQ(rhs2(2), PF_BUS_Q_MISMATCH(4));
  EXPECT_NEAR(rhs2(3), 0.3 * BUS[3].QCALC - 0.1 * BUS[2].QCALC, 1e-15);
  // An inactive controller gets no row.
  RMTGENCNTRL[BUS[4].RMTGEN].ENGAGED = L_FALSE;  // the first entry (bus 2)
  PF_MISMATCH(m, order, more);
  EXPECT_EQ(rhs2(2), 0.0);
  EXPECT_DOUBLE_EQ(rhs2(3), PF_BUS_Q_MISMATCH(4));
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

// Which end of a tie the interchange meters, and with which sign.
TEST(NewtonMismatch, TieMeteringByOwnership) {
  four_bus();
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  auto end_p = [](int e, int bus) {
    double p = 0.0, q = 0.0;
    BRANCH_FLOW_AT_END(e, bus, p, q);
    return p / 100.0;
  };
  struct T { int owner; int area; double expect_sign; int end_bus; };
  // Tie 1 runs from bus 1 (area 1) to bus 2 (area 2).
  const T cases[] = {{1, 1, -1.0, 2}, {2, 1, 1.0, 1}, {2, 2, -1.0, 1}, {1, 2, 1.0, 2}};
  for (const T& c : cases) {
    BRANCH[1].BRAREA = c.owner;
    double sum = 0.0;
    PF_TIE_FLOW_ADD(1, c.area, sum);
    EXPECT_NEAR(sum, c.expect_sign * end_p(1, c.end_bus), 1e-13) << c.owner << " " << c.area;
  }
  BRANCH[1].BRKT = L_FALSE;
  double sum = 0.0;
  PF_TIE_FLOW_ADD(1, 1, sum);
  EXPECT_EQ(sum, 0.0);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

TEST(NewtonMismatch, PhaseShifterRowClampedAndCounted) {
  four_bus();
  for (int i = 1; i <= 4; ++i) BUS[i].TIPO = 3;
  BRANCH[3].TIPO = BRANCH_CTL_SHIFT;
  BRANCH[3].PTARGET = 50.0;
  BRANCH[1].TIPO = BRANCH_CTL_SHIFT;
  BRANCH[1].PTARGET = -50.0;
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  double m = 0.0;
  int order = 0;
  LOGICAL more = L_FALSE;
  PF_MISMATCH(m, order, more);
  EXPECT_EQ(order, 6);
  const double lim = 0.01 * std::fabs(BRANCH[1].B);
  EXPECT_DOUBLE_EQ(rhs1(5), -lim);  // branch 1 first, in branch order
  EXPECT_DOUBLE_EQ(rhs1(6), lim);
  EXPECT_EQ(rhs2(5), 0.0);
  EXPECT_DOUBLE_EQ(m, lim);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

TEST(NewtonMismatch, IterationReportLine) {
  four_bus();
  for (int i = 1; i <= 4; ++i) PFJ_RHS_SET(i, 0.0, 0.0);
  PFJ_RHS_SET(2, -0.5, 0.0);
  PFJ_RHS_SET(3, 0.5, 0.02);
  PFJ_RHS_SET(4, 0.1, 0.0);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  PF_ITER_REPORT(7, 0.25);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  ASSERT_FALSE(lines.empty());
  // Equal mismatches keep the lower bus first; unfilled places print bus 0.
  EXPECT_EQ(lines.back(),
            "  7 0.1120E+01 0.2500 0.5000E+00      2         3         4    0.2000E-01      3         0         0");
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

}  // namespace
}  // namespace kelvora
