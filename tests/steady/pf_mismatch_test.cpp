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
                     {3, false, false, false}, {20, false, false, false}, {19, false, false, false},
                     {5, true, false, false},  {12, true, false, false}, {14, true, false, false},
                     {16, true, false, false}, {13, false, false, true}, {18, false, false, true},
                     {15, false, false, false}, {17, false, false, false}, {1, false, false, false},
                     {70, false, false, false}, {-1, false, false, false}};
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

// The row of a phase shifter holds its scheduled flow less the series
// active flow leaving its from end, g·t²·Vf² − t·Vf·Vt·(g·cos a + b·sin a),
// whichever end its record names as controlled: the Jacobian row is the
// derivative of that flow, and at the schedule the row is zero. The buses
// are at different voltages so that a row taken with the to end's voltage
// would show.
TEST(NewtonMismatch, PhaseShifterRowIsTheFromEndFlowWhicheverEndItControls) {
  struct Case {
    const char* name;
    int side;  // 1 from, 2 to
  };
  for (const Case c : {Case{"controlled at its from end", 1}, Case{"controlled at its to end", 2}}) {
    SCOPED_TRACE(c.name);
    four_bus();
    for (int i = 1; i <= 4; ++i) BUS[i].TIPO = 3;
    BRANCH_REC& r = BRANCH[3];  // bus 3 (1.01 pu, -4 deg) to bus 4 (0.98 pu, -6 deg)
    r.TIPO = BRANCH_CTL_SHIFT;
    r.TAP = 0.97;
    r.DEF = -0.05;
    const int f = BUS_FIND_INDEX(r.FROMBUS), t = BUS_FIND_INDEX(r.TOBUS);
    r.SIDE = c.side;
    r.BC = c.side == 1 ? r.FROMBUS : r.TOBUS;
    r.CTLBUSIDX = c.side == 1 ? f : t;
    const double vf = 1.01, vt = 0.98;
    const double a = (-4.0 + 6.0) * M_PI / 180.0 - 0.05;
    const double flow = r.G * 0.97 * 0.97 * vf * vf - 0.97 * vf * vt * (r.G * std::cos(a) + r.B * std::sin(a));
    r.PTARGET = flow + 0.002;
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    double m = 0.0;
    int order = 0;
    LOGICAL more = L_FALSE;
    PF_MISMATCH(m, order, more);
    ASSERT_EQ(order, 5);
    EXPECT_NEAR(rhs1(5), 0.002, 1e-12);
    EXPECT_EQ(rhs2(5), 0.0);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// The scheduled injections replace the computed ones at in-service buses
// whose codes hold both balances (load, tap-held, remote-held, at a limit,
// held by remote shunts); every other bus keeps its values bit for bit, a
// negative zero included. Hand values: P = 0.5 - (0.9 - 0.1) - 0.03,
// Q = 0.2 - 0.02 - (0.4 - 0.05); at a growth of 0.5 P gains 0.5 (0.2 - 0.4)
// and Q loses 0.5 * 0.1.
TEST(NewtonMismatch, ScheduledInjectionsByCodeAndStatus) {
  struct C { int code; bool in_service; bool taken; };
  const C cases[] = {{0, true, true},   {4, true, true},    {6, true, true},    {10, true, true},
                     {14, true, true},  {0, false, false},  {10, false, false}, {2, true, false},
                     {3, true, false},  {5, true, false},   {7, true, false},   {11, true, false},
                     {16, true, false}, {20, true, false},  {19, true, false},  {1, true, false},
                     {70, true, false}, {-1, true, false},  {-64, true, false}};
  for (const double dl : {0.0, 0.5}) {
    for (const C& c : cases) {
      four_bus();
      ASSERT_GE(LOAD[4].LIST, 1);
      GEN[4].PG = 0.5;
      GEN[4].QG = 0.2;
      GEN[4].KPG = 0.2;
      LOAD[4].PCV = 0.9;
      LOAD[4].PEQ = 0.1;
      LOAD[4].QCV = 0.4;
      LOAD[4].QEQ = 0.05;
      LOAD[4].KPC = 0.4;
      LOAD[4].KQC = 0.1;
      BUS[4].PSCHED = 0.03;
      BUS[4].QSCHED = 0.02;
      for (int i = 1; i <= 4; ++i) {
        BUS[i].TIPO = i == 4 ? c.code : eq::SWING;
        BUS[i].PCALC = -0.0;
        BUS[i].QCALC = 7.25;
      }
      BUS[4].STATUS = c.in_service ? L_TRUE : L_FALSE;
      PF_BUS_SCHEDULED_INJECTION_AT(dl);
      if (c.taken) {
        EXPECT_DOUBLE_EQ(BUS[4].PCALC, dl == 0.0 ? -0.33 : -0.43) << c.code << " " << dl;
        EXPECT_DOUBLE_EQ(BUS[4].QCALC, dl == 0.0 ? -0.17 : -0.22) << c.code << " " << dl;
      } else {
        EXPECT_TRUE(BUS[4].PCALC == 0.0 && std::signbit(BUS[4].PCALC)) << c.code << " " << dl;
        EXPECT_EQ(BUS[4].QCALC, 7.25) << c.code << " " << dl;
      }
      for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(BUS[i].PCALC == 0.0 && std::signbit(BUS[i].PCALC)) << i;
        EXPECT_EQ(BUS[i].QCALC, 7.25) << i;
      }
    }
  }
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
