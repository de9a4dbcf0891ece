// Controls of the Newton power flow on small built cases, each checked
// against an independent statement of what the control must achieve: a
// generator at its reactive limit behaves as a load bus injecting that limit
// (solved again as such), a tap changer holds its bus in the band with its
// tap within limits, a phase shifter carries its MW target, generators that
// hold one bus share its reactive demand in their ratio, an area meets its
// scheduled interchange, discrete shunts end on a block setting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "pf_case_fixture.h"

namespace kelvora {
namespace {

using namespace pftest;
using cplx = std::complex<double>;

void solve_ok(const char* what) {
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0) << what;
  ASSERT_EQ(PF_RESULT_CODE, 0) << what;
}

void release_store() {
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

// Three buses in a triangle: swing 1, generator 2 (set point 1.05), load 3.
// With `injection`, bus 2 is instead a load bus injecting 0.5 + j`injection`.
void triangle(double qmax2, double injection = -1.0) {
  CaseTables c;
  c.buses = {{1, 3}, {2, injection < 0.0 ? 2 : 0, injection < 0.0 ? 1.05 : 1.0}, {3, 0}};
  c.branches = {{1, 2, 0.02, 0.10, 0.02}, {2, 3, 0.02, 0.10, 0.02}, {1, 3, 0.03, 0.15, 0.02}};
  c.gens = {{1, 0.0, -5.0, 5.0}};
  if (injection < 0.0) {
    c.gens.push_back({2, 0.5, -qmax2, qmax2});
  } else {
    c.loads.push_back({2, -0.5, -injection});
  }
  c.loads.push_back({3, 1.2, 0.6});
  build_tables(c);
  finish();
}

// Two parallel paths to load bus 3; the phase shifter (branch 1-2) takes
// 0.7 pu of its 1.0. The shifter's index.
int phase_shifter_case() {
  CaseTables c;
  c.buses = {{1, 3}, {2, 0}, {3, 0}};
  c.branches = {{1, 3, 0.01, 0.10}, {1, 2, 0.0, 0.05, 0.0, 1.0}, {2, 3, 0.01, 0.05}};
  c.gens = {{1, 0.0, -5.0, 5.0}};
  c.loads = {{3, 1.0, 0.2}};
  const int ps = build_tables(c)[1];
  BRANCH_REC& r = BRANCH[ps];
  r.KIND = BRANCH_KIND_PHASE_SHIFTER;
  r.ACTIVE = 1;
  r.VMIN = 0.7;
  r.VMAX = 0.7;
  r.DEFMIN = -0.5;
  r.DEFMAX = 0.5;
  finish();
  return ps;
}

TEST(NewtonControls, GeneratorAtReactiveLimitActsAsFixedInjection) {
  triangle(0.1);
  solve_ok("limited generator");
  EXPECT_EQ(BUS[2].TIPO, 10);
  EXPECT_NEAR(GEN[2].QG, 0.1, 1e-12);
  EXPECT_LT(BUS[2].UM, 1.05 - 0.01);
  const double v2 = BUS[2].UM, a2 = BUS[2].UA, v3 = BUS[3].UM, a3 = BUS[3].UA;
  release_store();
  // The same case with bus 2 as a load bus injecting 0.5 + j0.1.
  triangle(0.0, 0.1);
  PRM_MISMATCH_TOL = 1e-9;
  solve_ok("fixed injection");
  EXPECT_NEAR(BUS[2].UM, v2, 2e-4);
  EXPECT_NEAR(BUS[2].UA, a2, 2e-4);
  EXPECT_NEAR(BUS[3].UM, v3, 2e-4);
  EXPECT_NEAR(BUS[3].UA, a3, 2e-4);
  release_store();
  // With room enough the generator holds its voltage.
  triangle(2.0);
  solve_ok("free generator");
  EXPECT_EQ(BUS[2].TIPO, 2);
  EXPECT_DOUBLE_EQ(BUS[2].UM, 1.05);
  EXPECT_GT(GEN[2].QG, 0.1);
  EXPECT_LT(GEN[2].QG, 2.0);
  release_store();
}

// A generator with no reactive margin (0.0015 pu) that names load bus 3 as
// its regulated bus, with limits applied from the start: it starts at its
// upper limit (0.1 pu) and stays a generator there, its 0.5 pu scheduled, so
// the case is the triangle with bus 2 a load bus injecting 0.5 + j0.1. As a
// remote controller it would lose its angle equation and its schedule.
TEST(NewtonControls, GeneratorWithoutMarginNamingARemoteBusKeepsItsSchedule) {
  CaseTables c;
  c.buses = {{1, 3}, {2, 2, 1.05}, {3, 0}};
  c.branches = {{1, 2, 0.02, 0.10, 0.02}, {2, 3, 0.02, 0.10, 0.02}, {1, 3, 0.03, 0.15, 0.02}};
  c.gens = {{1, 0.0, -5.0, 5.0}, {2, 0.5, 0.0985, 0.1}};
  c.loads = {{3, 1.2, 0.6}};
  build_tables(c);
  regulate(2, 3);
  GEN[2].QG = 5.0;
  finish();
  PF_SETTINGS[PF_SET_NORMAL].ITER_GEN_QLIM = 0;
  PRM_MISMATCH_TOL = 1e-9;
  solve_ok("no margin, remote bus named");
  EXPECT_EQ(BUS[2].TIPO, eq::PV_LIMIT);
  EXPECT_EQ(BUS[3].TIPO, eq::LOAD);
  EXPECT_DOUBLE_EQ(GEN[2].QG, 0.1);
  EXPECT_DOUBLE_EQ(GEN[2].PG, 0.5);
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  EXPECT_NEAR(PF_BUS_P_MISMATCH(2), 0.0, 1e-7);
  EXPECT_NEAR(PF_BUS_Q_MISMATCH(2), 0.0, 1e-7);
  const double v2 = BUS[2].UM, a2 = BUS[2].UA, v3 = BUS[3].UM, a3 = BUS[3].UA;
  release_store();
  triangle(0.0, 0.1);
  PRM_MISMATCH_TOL = 1e-9;
  solve_ok("fixed injection");
  EXPECT_NEAR(BUS[2].UM, v2, 1e-6);
  EXPECT_NEAR(BUS[2].UA, a2, 1e-6);
  EXPECT_NEAR(BUS[3].UM, v3, 1e-6);
  EXPECT_NEAR(BUS[3].UA, a3, 1e-6);
  release_store();
}

// A swing feeding a load through a tap changer that holds the load bus in
// [0.99, 1.01]; with a tap step the tap ends on its step grid.
TEST(NewtonControls, TapChangerHoldsBusInBand) {
  for (double step : {0.0, 0.00625}) {
    BRANCH_REC& r = BRANCH[tap_changer_case()];
    r.TAPSTEP = step;
    finish();
    solve_ok("tap changer");
    EXPECT_GE(BUS[3].UM, 0.99 - 0.004) << step;
    EXPECT_LE(BUS[3].UM, 1.01 + 0.004) << step;
    EXPECT_GE(r.TAP, r.TAPMIN - 1e-9);
    EXPECT_LE(r.TAP, r.TAPMAX + 1e-9);
    if (step == 0.0) {
      EXPECT_NEAR(BUS[3].UM, 0.99, 1e-3);  // held at the violated band limit
    } else {
      const double n = (1.0 / r.TAP - 0.9) / step;
      EXPECT_NEAR(n, std::round(n), 1e-6);  // on the step grid
    }
    release_store();
  }
}

// A tap changer whose bus falls below its band settles with the bus at the
// band's low edge; the tap then follows from the circuit alone. With the
// controlled bus at 0.99 pu carrying S3, the internal node behind the
// transformer reactance is E = V3 + j x3 I; the tap t (the branch's stored
// form, the inverse of the entered ratio) puts E / t at bus 2, whose
// current is t I, so |E / t + z12 t I| must equal the swing's 1 pu. A
// scalar bisection gives t. Solving again from the solution moves nothing.
TEST(NewtonControls, TapSettlesWhereTheBandEdgeAndTheCircuitPutIt) {
  BRANCH_REC& r = BRANCH[tap_changer_case(0.4, 0.3)];
  finish();
  PRM_MISMATCH_TOL = 1e-10;
  solve_ok("light load");
  EXPECT_NEAR(BUS[3].UM, 0.99, 1e-9);  // the violated band edge
  const cplx v3(0.99, 0.0), s3(0.4, 0.3), z12(0.01, 0.08);
  const cplx i3 = std::conj(s3 / v3);
  const cplx e = v3 + cplx(0.0, 0.10) * i3;
  auto excess = [&](double tap) { return std::abs(e / tap + z12 * tap * i3) - 1.0; };
  double lo = 0.9, hi = 1.2;  // excess > 0 at lo, < 0 at hi
  ASSERT_GT(excess(lo), 0.0);
  ASSERT_LT(excess(hi), 0.0);
  for (int k = 0; k < 80; ++k) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid) > 0.0 ? lo : hi) = mid;
  }
  EXPECT_NEAR(r.TAP, 0.5 * (lo + hi), 1e-7);
  EXPECT_GT(r.TAP, r.TAPMIN);
  EXPECT_LT(r.TAP, r.TAPMAX);
  // Solved again from there, with its bus now inside the band, the tap stays.
  const double tap = r.TAP;
  solve_ok("again");
  EXPECT_NEAR(r.TAP, tap, 1e-9);
  EXPECT_NEAR(BUS[3].UM, 0.99, 1e-9);
  release_store();
}
// Two parallel paths to a load; the phase shifter takes 0.7 pu of the 1.0.
TEST(NewtonControls, PhaseShifterHoldsItsFlow) {
  const BRANCH_REC& r = BRANCH[phase_shifter_case()];
  PRM_MISMATCH_TOL = 1e-8;
  solve_ok("phase shifter");
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  const double th = BUS[f].UA - BUS[t].UA + r.DEF;
  const double flow = r.G * BUS[f].U2 - BUS[f].UM * BUS[t].UM * (r.G * std::cos(th) + r.B * std::sin(th));
  EXPECT_NEAR(flow, 0.7, 1e-6);
  EXPECT_NE(r.DEF, 0.0);
  EXPECT_EQ(r.TIPO, BRANCH_CTL_SHIFT);
  release_store();
}

// Three phase shifters in parallel between two buses, each holding its own
// flow: five Newton rows for two buses, more than the store is first sized
// for, which it must take without losing a block.
TEST(NewtonControls, MorePhaseShifterRowsThanTheStoreEstimate) {
  CaseTables c;
  c.buses = {{1, 3}, {2, 0}};
  c.gens = {{1, 0.0, -5.0, 5.0}};
  c.loads = {{2, 1.2, 0.2}};
  build_tables(c);
  const double target[3] = {0.5, 0.4, 0.3};
  for (int k = 0; k < 3; ++k) {
    const int e = add_branch(1, 2, 0.0, 0.05 + 0.01 * k, 0.0, 1.0, 0.0);
    BRANCH[e].KIND = BRANCH_KIND_PHASE_SHIFTER;
    BRANCH[e].ACTIVE = 1;
    BRANCH[e].VMIN = target[k];
    BRANCH[e].VMAX = target[k];
    BRANCH[e].DEFMIN = -0.5;
    BRANCH[e].DEFMAX = 0.5;
  }
  finish();
  PRM_MISMATCH_TOL = 1e-8;
  solve_ok("three phase shifters");
  EXPECT_FALSE(PFJ_STORE_LOST);
  EXPECT_EQ(PFJ_MAX_ROW, 5);
  for (int k = 0; k < 3; ++k) {
    const BRANCH_REC& r = BRANCH[k + 1];
    const double th = BUS[1].UA - BUS[2].UA + r.DEF;
    const double flow = r.G * BUS[1].U2 - BUS[1].UM * BUS[2].UM * (r.G * std::cos(th) + r.B * std::sin(th));
    EXPECT_NEAR(flow, target[k], 1e-6) << "shifter " << k + 1;
  }
  release_store();
}

// Generators at buses 2 and 3 (participations 60 % and 40 %) hold load bus 4
// at 1.02: their calculated reactive injections end in the ratio 3 : 2.
TEST(NewtonControls, RemoteControllersShareReactivePower) {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.0);
  add_bus(3, 2, 1.0);
  add_bus(4, 0, 1.0, 0.0, 1, 1.02);
  add_branch(1, 4, 0.02, 0.20, 0.0);
  add_branch(2, 4, 0.01, 0.10, 0.0);
  add_branch(3, 4, 0.01, 0.12, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(2, 0.3, 0.0, -3.0, 3.0, 10.0, 60.0);
  add_gen(3, 0.2, 0.0, -3.0, 3.0, 10.0, 40.0);
  regulate(2, 4);
  regulate(3, 4);
  add_load(4, 1.0, 0.8);
  finish();
  PRM_MISMATCH_TOL = 1e-9;
  solve_ok("remote controllers");
  EXPECT_EQ(BUS[2].TIPO, 5);
  EXPECT_EQ(BUS[3].TIPO, 5);
  EXPECT_EQ(BUS[4].TIPO, 6);
  EXPECT_NEAR(BUS[4].UM, 1.02, 1e-9);
  EXPECT_NEAR(BUS[2].QCALC / BUS[3].QCALC, 0.6 / 0.4, 1e-6);
  EXPECT_GT(BUS[2].QCALC, 0.05);
  release_store();
}

// Two areas joined by two ties (branches 2 and 4); bus 3 is the swing of
// area 2, scheduled to export -0.4 pu.
void two_area_case() {
  new_case(10, 10);
  add_bus(1, 3, 1.0, 0.0, 1);
  add_bus(2, 0, 1.0, 0.0, 1);
  add_bus(3, 2, 1.0, 0.0, 2);
  add_bus(4, 0, 1.0, 0.0, 2);
  add_branch(1, 2, 0.01, 0.10, 0.02);
  add_branch(2, 3, 0.02, 0.12, 0.02);  // tie
  add_branch(3, 4, 0.01, 0.10, 0.02);
  add_branch(1, 4, 0.03, 0.20, 0.02);  // tie
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(3, 0.5, 0.0, -5.0, 5.0);
  add_load(2, 0.6, 0.2);
  add_load(4, 1.2, 0.3);
  int a = 2;
  EXTNUM swing = BUS[3].NUM;
  AREA_ADD(a, swing, -40.0, 1.0, "AR2", "Area two");
  PF_SETTINGS[PF_SET_NORMAL].INTERCHANGE = L_TRUE;
}

// The swing of area 2 holds its export at -0.4 pu.
TEST(NewtonControls, AreaInterchangeMeetsSchedule) {
  two_area_case();
  finish();
  ASSERT_NEAR(AREA_GET_PDES(2), -0.4, 1e-12);
  PRM_MISMATCH_TOL = 1e-8;
  solve_ok("interchange");
  EXPECT_EQ(BUS[3].TIPO, 8);
  // Interchange metered independently: the flows of the two ties out of area 2.
  auto end_flow = [](int e, int at) {
    double p = 0.0, q = 0.0;
    BRANCH_FLOW_AT_END(e, at, p, q);
    return p / SYSTEM_MVA_BASE;
  };
  const double export2 = end_flow(2, 3) + end_flow(4, 4);
  EXPECT_NEAR(export2, -0.4, 1e-6);
  release_store();
}

// The area swing's output that meets the schedule is the case's afterwards,
// whatever the joint mode of its units: the bus record and its units carry
// what the solution injects (the bus balances with them), so a power flow
// without interchange control finds the case solved. In fixed mode the
// record once went back to the units' scheduled 0.5 pu, the reports showing
// generation and losses the network did not have.
TEST(NewtonControls, AreaSwingKeepsTheOutputThatMeetsTheSchedule) {
  for (const int mode : {genmode::FIX, genmode::MAX, genmode::MIN}) {
    SCOPED_TRACE(mode);
    two_area_case();
    GEN[3].MODE = mode;
    finish();
    PRM_MISMATCH_TOL = 1e-8;
    solve_ok("interchange");
    ASSERT_EQ(BUS[3].TIPO, eq::AREA_SWING);
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    EXPECT_NEAR(PF_BUS_P_MISMATCH(3), 0.0, 1e-7);
    EXPECT_GT(std::fabs(GEN[3].PG - 0.5), 0.1);
    double units = 0.0;
    for (int u = GEN[3].LIST; u > 0; u = GENUNIT[u].NEXT) units += GENUNIT[u].PGEN;
    EXPECT_NEAR(units, GEN[3].PG, 1e-12);
    const double pg1 = GEN[1].PG;
    PF_SETTINGS[PF_SET_NORMAL].INTERCHANGE = L_FALSE;
    solve_ok("without interchange control");
    EXPECT_LE(PF_RESULT_ITERATIONS, 1);
    EXPECT_NEAR(GEN[1].PG, pg1, 1e-7);
    release_store();
  }
}

bool message_seen(const std::string& part) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// Interchange rows that cannot all hold. A tie is metered at the same end
// for both its areas, with opposite signs, so the two areas' interchanges
// sum to zero in any state (checked at a state off the solution): with both
// areas held (area 1 by a unit at bus 2, beside the system swing bus 1) the
// rows are dependent and the matrix singular; two buses holding area 2
// repeat one row. Either is said for what it is before any step, the run
// ends failed with the starting point untouched. With the swing bus as area
// 1's swing bus, area 1 stays with the swing and area 2's schedule holds,
// area 1 exporting the opposite.
TEST(NewtonControls, InterchangeRowsThatCannotAllHoldAreRefusedWithTheirAreas) {
  struct Row {
    const char* what;
    int area1_swing;     // bus number given as area 1's swing bus
    bool unit_at_4;      // a second generator in area 2
    double area1_mw;     // area 1's scheduled export
    const char* message; // nullptr: the run converges
  };
  const Row rows[] = {
      {"both areas held", 2, false, 40.0, "Error(Area): Areas 1 2 hold their interchange and are tied only to each other"},
      {"two buses hold area 2", 4, true, 40.0, "Error(Area): Buses 3 and 4 both hold the interchange of area 2"},
      // Solved anyway, this one would end "converged" with area 1 exporting
      // the 40 MW area 2 imports, not its 30, and the split of area 2's
      // output between buses 3 and 4 set by the starting angles.
      {"two buses hold area 2, area 1 scheduled apart", 4, true, 30.0,
       "Error(Area): Buses 3 and 4 both hold the interchange of area 2"},
      {"area 1 left to the swing bus", 1, false, 40.0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    two_area_case();
    BUS[2].TB = 2;
    add_gen(2, 0.2, 0.0, -5.0, 5.0);
    if (row.unit_at_4) {
      BUS[4].TB = 2;
      add_gen(4, 0.2, 0.0, -5.0, 5.0);
    }
    int a = 1;
    EXTNUM swing{row.area1_swing, 0};
    AREA_ADD(a, swing, row.area1_mw, 1.0, "AR1", "Area one");
    finish();
    // The premise: the two interchanges cancel away from any solution.
    BUS[2].UA = 0.1;
    BUS[3].UM = 1.03;
    BUS[4].UA = -0.2;
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    ASSERT_GT(std::fabs(PF_AREA_INTERCHANGE(2)), 0.05);
    ASSERT_NEAR(PF_AREA_INTERCHANGE(1) + PF_AREA_INTERCHANGE(2), 0.0, 1e-12);
    PRM_MISMATCH_TOL = 1e-8;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(message_seen("loads beyond"));
    if (row.message != nullptr) {
      EXPECT_TRUE(message_seen(row.message));
      EXPECT_EQ(PF_RESULT_CODE, 2);
      EXPECT_EQ(PF_RESULT_ITERATIONS, 0);
      EXPECT_EQ(BUS[3].UM, 1.03);
      EXPECT_EQ(BUS[4].UA, -0.2);
    } else {
      EXPECT_FALSE(message_seen("Error(Area)"));
      ASSERT_EQ(PF_RESULT_CODE, 0);
      EXPECT_EQ(BUS[1].TIPO, eq::SWING);
      EXPECT_EQ(BUS[3].TIPO, eq::AREA_SWING);
      double p = 0.0, q = 0.0, export2 = 0.0;
      BRANCH_FLOW_AT_END(2, 3, p, q);
      export2 += p / SYSTEM_MVA_BASE;
      BRANCH_FLOW_AT_END(4, 4, p, q);
      export2 += p / SYSTEM_MVA_BASE;
      EXPECT_NEAR(export2, -0.4, 1e-6);
      EXPECT_NEAR(PF_AREA_INTERCHANGE(1), 0.4, 1e-6);
    }
    release_store();
  }
}

// A schedule no tie can carry: area 2 asked to import 20 pu over two ties
// of 0.12 and 0.20 pu reactance (at most about 1/0.12 + 1/0.20 = 13 pu at
// 90 degrees). The run ends not converged; the driver says so in its result
// and on the status bar only, with no message line of its own.
TEST(NewtonControls, ScheduleBeyondTheTiesEndsNotConvergedWithoutALineOfItsOwn) {
  two_area_case();
  finish();
  AREA[2].PDES = -20.0;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  EXPECT_EQ(PF_RESULT_CODE, 1);
  EXPECT_FALSE(message_seen("may have no solution"));
  EXPECT_FALSE(message_seen("beyond what the ties can carry"));
  release_store();
}

// A discrete shunt of four 0.1 pu capacitor units holds its bus; once the
// mismatch is below 0.1 it is blocked on a whole number of units.
TEST(NewtonControls, DiscreteShuntsBlockedOnUnits) {
  CaseTables c;
  c.buses = {{1, 3}, {2, 0}};
  c.branches = {{1, 2, 0.02, 0.2}};
  c.gens = {{1, 0.0, -5.0, 5.0}};
  c.loads = {{2, 0.5, 0.3}};
  build_tables(c);
  BUS[2].VCLO = 0.99;
  BUS[2].VCHI = 1.01;
  SHUNT_REC& d = only_shunt_at(2, SHUNT_MODE_DISCRETE);
  d.B[0] = 0.1;
  d.NB[0] = 4;
  d.BMAX = 0.4;
  d.BMIN = 0.0;
  d.BO = 0.0;
  finish();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  MSG_DETAIL_FLAG.store(L_TRUE);
  ui::MSGWIN_CLEAR();
  solve_ok("discrete shunt");
  MSG_DETAIL_FLAG.store(L_FALSE);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  bool blocked_line = false;
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT()) blocked_line |= line.find("Shunt devices blocked") != std::string::npos;
  EXPECT_TRUE(blocked_line);
  EXPECT_TRUE(IS_TRUE(d.DISCR));
  EXPECT_EQ(BUS[2].TIPO, 0);
  const double units = d.BO / 0.1;
  EXPECT_NEAR(units, std::round(units), 1e-9);
  EXPECT_GT(d.BO, 0.0);
  EXPECT_DOUBLE_EQ(BUS[2].BSHT, d.BO);
  release_store();
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

using namespace pftest;
using cplx = std::complex<double>;

// A change of the Jacobian's pattern (a tap changer taking a remote bus, a
// branch opened between two solves) makes the block LU analyse again, while
// controls that only change values (a generator reaching its reactive limit,
// a tap changer or phase shifter beside its bus) keep the first analysis; a
// solve that keeps its analysis gives the very numbers of one that analyses
// afresh at every factorisation.
TEST(NewtonControls, PatternChangeAnalysesAgainLikeAFreshSolve) {
  struct Scenario {
    const char* name;
    void (*build)();
    bool pattern_changes;  // else the analysis of the first factorisation serves throughout
    bool open_branch = false;  // a second solve with branch 3 (1-3) opened
  };
  const Scenario scenarios[] = {
      {"generator at its limit", [] { triangle(0.1); }, false},
      {"tap changer",
       [] {
         tap_changer_case();
         finish();
       },
       false},
      {"tap changer holding a remote bus",
       [] {
         // Bus 4 beyond the tap changer's far end: its row gains blocks
         // when the control takes it.
         CaseTables c;
         c.buses = {{1, 3}, {2, 0}, {3, 0}, {4, 0}};
         c.branches = {{1, 2, 0.01, 0.08}, {2, 3, 0.0, 0.10, 0.0, 1.0}, {3, 4, 0.01, 0.05}};
         c.gens = {{1, 0.0, -5.0, 5.0}};
         c.loads = {{4, 0.8, 0.5}};
         BRANCH_REC& r = BRANCH[build_tables(c)[1]];
         r.KIND = BRANCH_KIND_TAP_CHANGER;
         r.ACTIVE = 1;
         r.BC = BUS[4].NUM;
         r.SIDE = 2;
         r.CTLSIGN = 1.0;
         r.TAPMIN = 1.0 / 1.1;
         r.TAPMAX = 1.0 / 0.9;
         BUS[4].VCLO = 0.99;
         BUS[4].VCHI = 1.01;
         finish();
       },
       true},
      {"phase shifter", [] { phase_shifter_case(); }, false},
      {"branch opened", [] { triangle(2.0); }, true, true},
  };
  for (const Scenario& sc : scenarios) {
    std::vector<double> result[2];
    std::int64_t analyses[2] = {0, 0};
    for (int every = 0; every < 2; ++every) {
      sc.build();
      PRM_MISMATCH_TOL = 1e-9;
      PFJ_ANALYSE_EVERY_TIME = every == 1;
      const std::int64_t before = PFJ_ANALYSES;
      solve_ok(sc.name);
      if (sc.open_branch) {
        BRANCH[3].BRKF = L_FALSE;
        solve_ok(sc.name);
      }
      PFJ_ANALYSE_EVERY_TIME = false;
      analyses[every] = PFJ_ANALYSES - before;
      for (int i = 1; i <= BUS_COUNT(); ++i) {
        result[every].push_back(BUS[i].UM);
        result[every].push_back(BUS[i].UA);
      }
      release_store();
    }
    EXPECT_EQ(result[0], result[1]) << sc.name;
    if (sc.pattern_changes) {
      EXPECT_GE(analyses[0], 2) << sc.name << ": the changed pattern was not analysed again";
    } else {
      EXPECT_EQ(analyses[0], 1) << sc.name;
    }
    EXPECT_LT(analyses[0], analyses[1]) << sc.name << ": the analysis was not kept while the pattern held";
  }
}

// The codes of bus 2 at the head of every pass of a solve.
std::vector<int> codes_seen;
void record_code(int) { codes_seen.push_back(BUS[2].TIPO); }

std::vector<double> voltages() {
  std::vector<double> v;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    v.push_back(BUS[i].UM);
    v.push_back(BUS[i].UA);
  }
  return v;
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " at " << k;
}

// A generator that the start drives past its reactive limit goes to it and,
// once the voltages settle, takes its voltage back within the same solve:
// the solve ends where a solve from the usual start, which never meets the
// limit, ends.
TEST(NewtonControls, GeneratorLeavesItsLimitAndReturnsWithinOneSolve) {
  triangle(2.0);
  PRM_MISMATCH_TOL = 1e-10;
  solve_ok("from the usual start");
  ASSERT_EQ(BUS[2].TIPO, 2);
  const double q_solution = GEN[2].QG;
  release_store();

  triangle(q_solution + 0.2);
  PRM_MISMATCH_TOL = 1e-10;
  solve_ok("from the usual start, limit above the solution's output");
  const std::vector<double> want = voltages();
  release_store();

  // Bus 3 starts far below its solution: bus 2 must feed it far more than
  // its limit at first.
  triangle(q_solution + 0.2);
  PRM_MISMATCH_TOL = 1e-10;
  BUS[3].UM = 0.6;
  BUS[3].U2 = 0.36;
  codes_seen.clear();
  PF_PASS_HOOK = record_code;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PF_PASS_HOOK = nullptr;
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  const auto limit_at = std::find(codes_seen.begin(), codes_seen.end(), 10);
  ASSERT_NE(limit_at, codes_seen.end()) << "the generator never reached its limit";
  EXPECT_NE(std::find(limit_at, codes_seen.end(), 2), codes_seen.end()) << "the generator never left its limit";
  EXPECT_EQ(BUS[2].TIPO, 2);
  EXPECT_DOUBLE_EQ(BUS[2].UM, 1.05);
  EXPECT_NEAR(GEN[2].QG, q_solution, 1e-8);
  expect_near_all(voltages(), want, 1e-8, "after the switches");
  release_store();
}

// Solves of one case in a row, with an edit between them that gives bus 3 a
// generator holding 1.05 pu with too little reactive range: the second solve
// must put that generator at its limit, as a solve of the edited case from
// scratch does; and taking the generator away again gives the first case's
// solution back.
TEST(NewtonControls, EditBetweenSolvesChangesTheControlledBuses) {
  const auto with_generator_at_3 = [] {
    CaseTables c;
    c.buses = {{1, 3}, {2, 2, 1.05}, {3, 2, 1.05}};
    c.branches = {{1, 2, 0.02, 0.10, 0.02}, {2, 3, 0.02, 0.10, 0.02}, {1, 3, 0.03, 0.15, 0.02}};
    c.gens = {{1, 0.0, -5.0, 5.0}, {2, 0.5, -2.0, 2.0}, {3, 0.0, -0.1, 0.1}};
    c.loads = {{3, 1.2, 0.6}};
    build_tables(c);
    finish();
    PRM_MISMATCH_TOL = 1e-10;
  };
  with_generator_at_3();
  solve_ok("from scratch with the generator");
  ASSERT_EQ(BUS[3].TIPO, 10);
  ASSERT_NEAR(GEN[3].QG, 0.1, 1e-12);
  const std::vector<double> want_with = voltages();
  release_store();
  triangle(2.0);
  PRM_MISMATCH_TOL = 1e-10;
  solve_ok("from scratch without");
  const std::vector<double> want_without = voltages();
  release_store();

  triangle(2.0);
  PRM_MISMATCH_TOL = 1e-10;
  solve_ok("first solve");
  expect_near_all(voltages(), want_without, 1e-8, "first solve");
  // The edit: the load bus gets a generator and holds 1.05 pu.
  BUS[3].TB = 2;
  BUS[3].VSPEC = 1.05;
  add_gen(3, 0.0, 0.0, -0.1, 0.1);
  solve_ok("after the edit");
  EXPECT_EQ(BUS[3].TIPO, 10);
  EXPECT_NEAR(GEN[3].QG, 0.1, 1e-12);
  expect_near_all(voltages(), want_with, 1e-8, "after the edit");
  // And back: the generator's units taken out.
  GEN[3].LIST = 0;
  GEN_SUM_UNITS(3);
  BUS[3].TB = 0;
  solve_ok("after the edit is undone");
  EXPECT_EQ(BUS[3].TIPO, 0);
  expect_near_all(voltages(), want_without, 1e-8, "after the edit is undone");
  release_store();
}

}  // namespace
}  // namespace kelvora
