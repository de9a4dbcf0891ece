// The synthetic dynamic power flow on small built cases. The settled point
// is checked against an independent statement of what the control must
// reach: the Newton power flow of the same case with the same control
// settled (a generator at its reactive limit, a tap changer at the edge of
// its band, a phase shifter carrying its flow), or a hand calculation of the
// two-bus case that a switched shunt holds. Every device model's Jacobian
// rows and couplings, and the converted generation's terms of the network
// diagonal, are checked against central differences of the residuals at a
// point away from the power-flow solution.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/sdpf/sdpf.h"
#include "files/case_slots.h"
#include "network/case_globals.h"
#include "services/dispatch/case_files.h"
#include "pass_run.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"

namespace kelvora {
namespace {

using namespace pftest;

void solve_newton(const char* what) {
  PRM_MISMATCH_TOL = 1e-9;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0) << what;
  ASSERT_EQ(PF_RESULT_CODE, 0) << what;
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

PF_SETTINGS_SET& normal() { return PF_SETTINGS[PF_SET_NORMAL]; }

// The run with its message lines kept; false when it did not settle.
std::vector<std::string> run_sdpf(int& status) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  SDPF_RUN(status);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  return ui::MSGWIN_LINES_SNAPSHOT();
}

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void expect_settled(const char* what) {
  int status = -1;
  const std::vector<std::string> lines = run_sdpf(status);
  if (SDPF_END_CODE != SDPF_END_SETTLED)
    for (const std::string& l : lines) ADD_FAILURE() << l;
  ASSERT_EQ(status, 0) << what;
  EXPECT_EQ(SDPF_END_CODE, SDPF_END_SETTLED) << what;
  EXPECT_TRUE(has_line(lines, "Info(SDPF): Converged.")) << what;
}

struct BusState {
  double v = 0.0, a = 0.0;
};

std::vector<BusState> bus_states() {
  std::vector<BusState> s(static_cast<std::size_t>(BUS_COUNT()) + 1);
  for (int k = 1; k <= BUS_COUNT(); ++k) s[k] = {BUS[k].UM, BUS[k].UA};
  return s;
}

void expect_same_states(const std::vector<BusState>& ref, double tol, const char* what) {
  ASSERT_EQ(ref.size(), static_cast<std::size_t>(BUS_COUNT()) + 1);
  for (int k = 1; k <= BUS_COUNT(); ++k) {
    EXPECT_NEAR(BUS[k].UM, ref[k].v, tol) << what << " bus " << k;
    EXPECT_NEAR(BUS[k].UA, ref[k].a, tol) << what << " bus " << k;
  }
}

// ---------------------------------------------------------------- generators

// Swing 1, generator 2 holding 1.05 pu, load 3 in a triangle; `more` adds
// to the case before its network is built.
void triangle(double qmax2, const std::function<void()>& more = {}) {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.05);
  add_bus(3, 0, 1.0);
  add_branch(1, 2, 0.02, 0.10, 0.02);
  add_branch(2, 3, 0.02, 0.10, 0.02);
  add_branch(1, 3, 0.03, 0.15, 0.02);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(2, 0.5, 0.0, -qmax2, qmax2);
  add_load(3, 1.2, 0.6);
  if (more) more();
  finish();
}

void set_q_range(int i, double qmin, double qmax) {
  for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) {
    GENUNIT[u].QMIN = qmin;
    GENUNIT[u].QMAX = qmax;
  }
  GEN_SUM_UNITS(i);
}

// The case solved with ample reactive range; then the range of generator 2
// shrinks below what it delivers. The run must put it on its limit and end
// where the Newton power flow ends with the same limit.
TEST(SdpfSettledPoint, GeneratorMovesOntoItsReactiveLimit) {
  triangle(0.1);
  solve_newton("limited");
  ASSERT_NEAR(GEN[2].QG, 0.1, 1e-9);
  const std::vector<BusState> newton = bus_states();

  triangle(2.0);
  solve_newton("free");
  ASSERT_GT(GEN[2].QG, 0.2);
  set_q_range(2, -0.1, 0.1);
  expect_settled("limited");
  EXPECT_GE(SDPF_LIMIT_CHANGES, 1);
  EXPECT_NEAR(GEN[2].QG, 0.1, 2e-3);
  EXPECT_LT(BUS[2].UM, 1.05 - 0.01);
  expect_same_states(newton, 2e-3, "limited generator");
  // With the range it had, the run finds the solved case in equilibrium.
  triangle(2.0);
  solve_newton("free");
  const std::vector<BusState> free = bus_states();
  const double q2 = GEN[2].QG;
  expect_settled("free");
  EXPECT_EQ(SDPF_LIMIT_CHANGES, 0);
  EXPECT_EQ(SDPF_COUNTERS.steps, 1);
  EXPECT_NEAR(GEN[2].QG, q2, 1e-6);
  expect_same_states(free, 1e-6, "free generator");
}

// A voltage that sits a hair above its set point, as the voltage row leaves
// it at rest, does not hide a reactive output beyond the limit: the run
// still puts the generator on its limit.
TEST(SdpfSettledPoint, GeneratorJustAboveItsSetPointStillMovesOntoItsLimit) {
  for (const double above : {0.0, 2e-6, 8e-6}) {
    SCOPED_TRACE(above);
    triangle(2.0);
    solve_newton("free");
    ASSERT_GT(GEN[2].QG, 0.2);
    BUS[2].VSPEC -= above;
    set_q_range(2, -0.1, 0.1);
    expect_settled("limited");
    EXPECT_GE(SDPF_LIMIT_CHANGES, 1);
    EXPECT_NEAR(GEN[2].QG, 0.1, 2e-3);
  }
}

// A machine model that takes only part of its bus's generation leaves the
// rest to a shunt; the run, which simulates no machine, still finds the
// generation there once: the solved case is its equilibrium, at a load bus
// with generation (converted to constant power) and at a PV generator.
TEST(SdpfSettledPoint, GenerationOfABusWithAPartialMachineModelCountsOnce) {
  for (const double share : {1.0, 0.6}) {
    for (const int bus : {3, 2}) {
      SCOPED_TRACE(testing::Message() << "bus " << bus << " share " << share);
      triangle(2.0);
      if (bus == 3) add_gen(3, 0.4, 0.1, -0.5, 0.5);
      solve_newton("with the machine's bus");
      const std::vector<BusState> newton = bus_states();
      const double pg = GEN[bus].PG;
      DYN_REGISTRY_CLEAR();
      MACH_SET_COUNT(1);
      MAQ[1] = MAQ_REC{};
      MAQ[1].PShare = MAQ[1].QShare = share;
      int id = 1, st = 0;
      DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, 1, "SGen", EXTNUM{bus, 0}, EXTNUM{}, 3, id, 5, st);
      ASSERT_EQ(st, 0);
      expect_settled("partial machine model");
      EXPECT_NEAR(GEN[bus].PG, pg, 1e-6);
      expect_same_states(newton, 1e-6, "partial machine model");
      DYN_REGISTRY_CLEAR();
      MACH_SET_COUNT(0);
    }
  }
}

// The same partial machine model at generator 2, whose reactive range then
// shrinks below what it delivers: the shunt left for the rest carries part of
// the bus's MVAR, and the bus's whole output still ends on its limit, with
// the voltages the Newton power flow with that limit gives.
TEST(SdpfSettledPoint, ABusWithAPartialMachineModelKeepsItsWholeOutputWithinItsLimit) {
  triangle(0.1);
  solve_newton("limited");
  const std::vector<BusState> newton = bus_states();
  for (const double share : {1.0, 0.6}) {
    SCOPED_TRACE(testing::Message() << "share " << share);
    triangle(2.0);
    solve_newton("free");
    const double solved = GEN[2].QG;
    ASSERT_GT(solved, 0.2);
    set_q_range(2, -0.1, 0.1);
    // The bus's one unit delivers what the solution gave it.
    ASSERT_EQ(GENUNIT[GEN[2].LIST].NEXT, 0);
    GENUNIT[GEN[2].LIST].QGEN = solved;
    GEN[2].QG = solved;
    DYN_REGISTRY_CLEAR();
    MACH_SET_COUNT(1);
    MAQ[1] = MAQ_REC{};
    MAQ[1].PShare = MAQ[1].QShare = share;
    int id = 1, st = 0;
    DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, 1, "SGen", EXTNUM{2, 0}, EXTNUM{}, 3, id, 5, st);
    ASSERT_EQ(st, 0);
    expect_settled("partial machine model at a limit");
    EXPECT_NEAR(GEN[2].QG, 0.1, 2e-3);
    // The magnitudes follow the reactive output. (The shunt's MW also falls
    // with the voltage, which moves the angles a little.)
    for (int k = 1; k <= BUS_COUNT(); ++k) EXPECT_NEAR(BUS[k].UM, newton[k].v, 2e-3) << "bus " << k;
    DYN_REGISTRY_CLEAR();
    MACH_SET_COUNT(0);
  }
}

// A DC link from bus 2 to bus 3 beside a weak AC tie; generator 4 holds its
// bus with the given reactive range.
void dc_case(double qmax4) {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_bus(3, 0, 1.0);
  add_bus(4, 2, 1.02);
  add_branch(1, 2, 0.005, 0.05, 0.02);
  add_branch(2, 3, 0.02, 0.20, 0.04);
  add_branch(3, 4, 0.005, 0.05, 0.02);
  add_branch(1, 4, 0.03, 0.30, 0.04);
  add_gen(1, 0.0, 0.0, -9.0, 9.0);
  add_gen(4, 1.0, 0.0, -qmax4, qmax4);
  add_load(3, 4.0, 1.5);
  add_load(2, 0.3, 0.1);
  BUS[2].BS = BUS[2].BC = 1.0;
  BUS[2].SS = L_TRUE;
  BUS[3].BS = BUS[3].BC = 1.5;
  BUS[3].SS = L_TRUE;
  add_pole(2, 3, 2.0);
  finish();
}

// The converters draw constant power through the run: a generator moving
// onto its limit beside the link ends where the Newton power flow, which
// solves the link with the same voltages, puts the case.
TEST(SdpfSettledPoint, GeneratorLimitBesideADcLink) {
  dc_case(3.0);
  solve_newton("free");
  const double q4 = GEN[4].QG;
  ASSERT_GT(q4, 0.2);
  const std::vector<BusState> free = bus_states();
  // At rest as solved.
  expect_settled("free");
  EXPECT_EQ(SDPF_COUNTERS.steps, 1);
  expect_same_states(free, 1e-6, "free beside the link");
  const double limit = 0.7 * q4;
  dc_case(limit);
  solve_newton("limited");
  ASSERT_NEAR(GEN[4].QG, limit, 1e-9);
  const std::vector<BusState> newton = bus_states();
  dc_case(3.0);
  solve_newton("free");
  set_q_range(4, -limit, limit);
  expect_settled("limited");
  EXPECT_NEAR(GEN[4].QG, limit, 2e-3);
  expect_same_states(newton, 2e-3, "limited beside the link");
}

// The IEEE 14-bus case solved, then generator 2's reactive range cut below
// what it delivers: the run ends on the Newton solution with that limit, and
// the integration report counts the one limit change.
TEST(SdpfSettledPoint, Ieee14GeneratorOntoItsLimit) {
  const int bus2 = 2;
  auto open_and_solve = [](double qmax) {
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    const int k = BUS_FIND_INDEX(EXTNUM{2, 0});
    if (qmax > 0.0) set_q_range(k, GEN[k].QMIN, qmax);
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    ASSERT_NO_FATAL_FAILURE(solve_newton("ieee14"));
  };
  PRM_SET_DEFAULTS();
  ASSERT_NO_FATAL_FAILURE(open_and_solve(0.3));
  const int k = BUS_FIND_INDEX(EXTNUM{bus2, 0});
  ASSERT_NEAR(GEN[k].QG, 0.3, 1e-9);
  const std::vector<BusState> newton = bus_states();
  ASSERT_NO_FATAL_FAILURE(open_and_solve(0.0));
  ASSERT_GT(GEN[k].QG, 0.35);
  set_q_range(k, GEN[k].QMIN, 0.3);
  MSG_DETAIL_FLAG.store(L_TRUE);
  int status = -1;
  const std::vector<std::string> lines = run_sdpf(status);
  MSG_DETAIL_FLAG.store(L_FALSE);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SDPF_END_CODE, SDPF_END_SETTLED);
  EXPECT_NEAR(GEN[k].QG, 0.3, 2e-3);
  expect_same_states(newton, 2e-3, "ieee14");
  EXPECT_TRUE(has_line(lines, " Integration Report"));
  EXPECT_TRUE(has_line(lines, "Number of Limit changes  =       1"));
  EXPECT_TRUE(has_line(lines, "Number of Steps          =   " + std::to_string(SDPF_COUNTERS.steps).insert(0, 5 - std::to_string(SDPF_COUNTERS.steps).size(), ' ')));
}

// ---------------------------------------------------------------- tap changer

// Swing 1 feeding a 0.8 + j0.5 load at bus 3 through a line and a tap
// changer 2-3 that holds bus 3 in [0.99, 1.01].
int tap_case() {
  const int t = tap_changer_case();
  BRANCH[t].VMIN = 0.99;
  BRANCH[t].VMAX = 1.01;
  finish();
  return t;
}

TEST(SdpfSettledPoint, TapChangerBringsItsBusIntoTheBand) {
  // Newton with the tap control: the bus ends at the violated edge.
  const int t = tap_case();
  normal().BLOCK_TAP = L_FALSE;
  solve_newton("tap control");
  ASSERT_NEAR(BUS[3].UM, 0.99, 1e-3);
  const double newton_tap = BRANCH[t].TAP;
  // The same case solved with the tap held at 1: bus 3 below the band.
  tap_case();
  normal().BLOCK_TAP = L_TRUE;
  solve_newton("tap held");
  ASSERT_LT(BUS[3].UM, 0.97);
  normal().BLOCK_TAP = L_FALSE;
  expect_settled("tap changer");
  // At rest the tap law is zero: bus 3 at the lower edge of the band.
  EXPECT_NEAR(BUS[3].UM, 0.99, 1e-4);
  // Bus 3's voltage fixes the tap: the same as Newton's up to the band
  // tolerance of each.
  EXPECT_NEAR(BRANCH[t].TAP, newton_tap, 2e-3);
  EXPECT_GE(BRANCH[t].TAP, BRANCH[t].TAPMIN);
  EXPECT_LE(BRANCH[t].TAP, BRANCH[t].TAPMAX);
  // The band is held around the voltage the run started from.
  EXPECT_EQ(BRANCH[t].SDPFDIR, 1.0);
  // Blocked, the tap stays and the bus stays below the band.
  tap_case();
  normal().BLOCK_TAP = L_TRUE;
  solve_newton("tap held");
  const double v3 = BUS[3].UM;
  expect_settled("blocked tap");
  EXPECT_EQ(BRANCH[t].TAP, 1.0);
  EXPECT_NEAR(BUS[3].UM, v3, 1e-6);
  normal().BLOCK_TAP = L_FALSE;
}

// A tap range too short for the band: the tap ends held at its limit and the
// bus below the band, where the Newton power flow with the same range ends.
TEST(SdpfSettledPoint, TapChangerStopsAtItsLimit) {
  const double tmax = 1.01;
  int t = tap_case();
  BRANCH[t].TAPMAX = tmax;
  normal().BLOCK_TAP = L_FALSE;
  solve_newton("tap control");
  ASSERT_NEAR(BRANCH[t].TAP, tmax, 1e-12);
  const std::vector<BusState> newton = bus_states();
  t = tap_case();
  BRANCH[t].TAPMAX = tmax;
  normal().BLOCK_TAP = L_TRUE;
  solve_newton("tap held");
  normal().BLOCK_TAP = L_FALSE;
  expect_settled("tap at its limit");
  EXPECT_DOUBLE_EQ(BRANCH[t].TAP, tmax);
  EXPECT_LT(BUS[3].UM, 0.99 - 0.005);
  expect_same_states(newton, 2e-5, "tap at its limit");
}

// Tap limits given the wrong way round (validation warns and leaves them so)
// still bound the same range: the tap starts at its solved value and moves
// as with the limits in order, rather than jumping to the value given as
// maximum and being held there.
TEST(SdpfSettledPoint, TapLimitsGivenTheWrongWayRoundBoundTheSameRange) {
  double tap_in_order = 0.0, v3_in_order = 0.0;
  for (const bool reversed : {false, true}) {
    const int t = tap_case();
    normal().BLOCK_TAP = L_TRUE;
    solve_newton("tap held");
    normal().BLOCK_TAP = L_FALSE;
    if (reversed) std::swap(BRANCH[t].TAPMIN, BRANCH[t].TAPMAX);
    const double lo = std::min(BRANCH[t].TAPMIN, BRANCH[t].TAPMAX);
    const double hi = std::max(BRANCH[t].TAPMIN, BRANCH[t].TAPMAX);
    expect_settled(reversed ? "reversed tap limits" : "tap limits in order");
    EXPECT_NEAR(BUS[3].UM, 0.99, 1e-4) << reversed;
    EXPECT_GE(BRANCH[t].TAP, lo - 1e-12) << reversed;
    EXPECT_LE(BRANCH[t].TAP, hi + 1e-12) << reversed;
    if (!reversed) {
      tap_in_order = BRANCH[t].TAP;
      v3_in_order = BUS[3].UM;
    } else {
      EXPECT_NEAR(BRANCH[t].TAP, tap_in_order, 1e-9);
      EXPECT_NEAR(BUS[3].UM, v3_in_order, 1e-9);
    }
  }
}

// ---------------------------------------------------------------- phase shifter

// Two parallel paths from the swing to a 1.0 pu load; the phase shifter 1-2
// is to carry 0.7 pu.
int shifter_case(double pmin, double pmax) {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_bus(3, 0, 1.0);
  add_branch(1, 3, 0.01, 0.10, 0.0);
  const int ps = add_branch(1, 2, 0.0, 0.05, 0.0, 1.0, 0.0);
  add_branch(2, 3, 0.01, 0.05, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_load(3, 1.0, 0.2);
  BRANCH_REC& r = BRANCH[ps];
  r.KIND = BRANCH_KIND_PHASE_SHIFTER;
  r.ACTIVE = 1;
  r.VMIN = pmin;
  r.VMAX = pmax;
  r.DEFMIN = -0.5;
  r.DEFMAX = 0.5;
  finish();
  return ps;
}

// Power the branch delivers into its to bus, from the case's solution.
double shifter_flow_to_end(int k) {
  double p = 0.0, q = 0.0;
  BRANCH_FLOW_AT_END(k, BUS_FIND_INDEX(BRANCH[k].TOBUS), p, q);
  return -p / SYSTEM_MVA_BASE;
}

TEST(SdpfSettledPoint, PhaseShifterBringsItsFlowIntoTheBand) {
  // Newton with the control on a one-point band: 0.7 pu exactly.
  int ps = shifter_case(0.7, 0.7);
  normal().BLOCK_SHIFT = L_FALSE;
  solve_newton("shifter control");
  const std::vector<BusState> newton = bus_states();
  const double newton_angle = BRANCH[ps].DEF;
  // Started from the angle 0, where the shifter carries less.
  ps = shifter_case(0.7, 0.7);
  normal().BLOCK_SHIFT = L_TRUE;
  solve_newton("shifter held");
  ASSERT_LT(shifter_flow_to_end(ps), 0.65);
  normal().BLOCK_SHIFT = L_FALSE;
  expect_settled("shifter");
  EXPECT_NEAR(shifter_flow_to_end(ps), 0.7, 1e-3);
  EXPECT_NEAR(BRANCH[ps].DEF, newton_angle, 2e-3);
  expect_same_states(newton, 2e-3, "shifter");
  // The angle is recorded after each accepted step, the step count first.
  ASSERT_EQ(SDPF_TITLES.size(), 2u);
  EXPECT_EQ(SDPF_TITLES[0], "Num Steps");
  EXPECT_EQ(SDPF_TITLES[1], "Ang 1-2 0");
  ASSERT_EQ(TREND_ROW_COUNT(), SDPF_COUNTERS.steps);
  EXPECT_FLOAT_EQ(TREND_SAMPLE(TREND_ROW_COUNT(), 1), static_cast<float>(SDPF_COUNTERS.steps));
  EXPECT_NEAR(TREND_SAMPLE(TREND_ROW_COUNT(), 2), BRANCH[ps].DEF, 1e-6);
  EXPECT_FLOAT_EQ(TREND_SAMPLE(1, 2), 0.0F);

  // A band that the flow lies in: nothing moves.
  ps = shifter_case(0.3, 0.9);
  normal().BLOCK_SHIFT = L_TRUE;
  solve_newton("inside");
  normal().BLOCK_SHIFT = L_FALSE;
  const double before = shifter_flow_to_end(ps);
  expect_settled("inside the band");
  EXPECT_EQ(BRANCH[ps].DEF, 0.0);
  EXPECT_NEAR(shifter_flow_to_end(ps), before, 1e-6);
  // Above a wide band the flow comes to rest at its upper edge.
  ps = shifter_case(0.2, 0.4);
  normal().BLOCK_SHIFT = L_TRUE;
  solve_newton("above");
  ASSERT_GT(shifter_flow_to_end(ps), 0.45);
  normal().BLOCK_SHIFT = L_FALSE;
  expect_settled("above the band");
  EXPECT_NEAR(shifter_flow_to_end(ps), 0.4, 1e-3);
}

// ---------------------------------------------------------------- shunts

// Swing 1 and load bus 2 (0.5 + j0.3) joined by 0.02 + j0.2; a switched
// shunt at bus 2 holds it.
SHUNT_REC& shunt_case(int mode) {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_branch(1, 2, 0.02, 0.2, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_load(2, 0.5, 0.3);
  SHUNT_REC& d = only_shunt_at(2, mode);
  d.B[0] = 0.1;
  d.NB[0] = 8;
  d.BMAX = 0.8;
  d.BMIN = 0.0;
  d.BO = 0.0;
  d.VMIN = 1.0;
  d.VMAX = 1.0;
  return d;
}

// Susceptance that holds bus 2 at 1.0 pu, by hand: with both voltages at 1,
// the angle follows from the active balance of bus 2 and the susceptance
// from its reactive balance.
double hand_susceptance() {
  const double r = 0.02, x = 0.2, z2 = r * r + x * x, g = r / z2, b = -x / z2;
  // P2(theta) = g - g cos(theta) + b sin(theta)... as the injection of bus 2
  // into the line is g - (g cos + b sin)·1 with theta = angle 2 - angle 1.
  auto p2 = [&](double th) { return g - (g * std::cos(th) + b * std::sin(th)); };
  double lo = -1.0, hi = 0.0;  // p2 goes from positive to -0.5 over this range
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (p2(mid) > -0.5 ? hi : lo) = mid;
  }
  const double th = 0.5 * (lo + hi);
  const double q2 = -b - (g * std::sin(th) - b * std::cos(th));
  // Shunt output B·1² covers the load's 0.3 and what the line takes.
  return q2 + 0.3;
}

TEST(SdpfSettledPoint, ContinuousShuntHoldsTheMiddleOfItsBand) {
  // Solved with the shunt fixed at 0, then set to control.
  SHUNT_REC& d = shunt_case(SHUNT_MODE_FIXED);
  finish();
  solve_newton("no shunt output");
  ASSERT_LT(BUS[2].UM, 0.99);
  d.MODE = SHUNT_MODE_CONTINUOUS;
  expect_settled("continuous shunt");
  EXPECT_NEAR(BUS[2].UM, 1.0, 1e-5);
  EXPECT_NEAR(d.BO, hand_susceptance(), 2e-4);
  EXPECT_TRUE(IS_TRUE(d.DISCR));
  EXPECT_DOUBLE_EQ(BUS[2].BSHT, d.BO);
}

TEST(SdpfSettledPoint, DiscreteShuntEndsOnWholeUnits) {
  SHUNT_REC& d = shunt_case(SHUNT_MODE_DISCRETE);
  d.VMIN = 0.98;
  d.VMAX = 1.02;
  finish();
  normal().BLOCK_SHUNT = L_TRUE;
  solve_newton("shunt held");
  normal().BLOCK_SHUNT = L_FALSE;
  expect_settled("discrete shunt");
  // The nearest whole number of 0.1 pu units to what holds 1.0 pu.
  const double units = std::round(hand_susceptance() / 0.1);
  EXPECT_NEAR(d.BO, 0.1 * units, 1e-12);
  EXPECT_DOUBLE_EQ(BUS[2].BSHT, d.BO);
  // The bus then stands where the Newton power flow puts it with that shunt fixed.
  const double v2 = BUS[2].UM, a2 = BUS[2].UA, bo = d.BO;
  SHUNT_REC& f = shunt_case(SHUNT_MODE_FIXED);
  f.BO = bo;
  BUS[2].BSHT = bo;
  finish();
  solve_newton("fixed shunt");
  EXPECT_NEAR(v2, BUS[2].UM, 1e-4);
  EXPECT_NEAR(a2, BUS[2].UA, 1e-4);
}

// What has no device of its own stays in the network as the power flow had
// it: a switched shunt at a generator or swing bus (only a load bus's shunt
// is controlled) keeps its susceptance, and generation at a load bus or at a
// generator bus without reactive range becomes constant power. The solved
// case is then the run's equilibrium, with every generator's output as the
// Newton power flow left it.
TEST(SdpfSettledPoint, ElementsWithoutADeviceKeepTheirPartOfTheSolvedCase) {
  struct Row {
    const char* what;
    int shunt_bus;   // 0: no shunt
    int shunt_mode;  // the mode the run sees
    bool gen3;       // generation at load bus 3
    double qmax2;
  };
  const Row rows[] = {
      {"continuous shunt at a generator bus", 2, SHUNT_MODE_CONTINUOUS, false, 2.0},
      {"discrete shunt at a generator bus", 2, SHUNT_MODE_DISCRETE, false, 2.0},
      {"continuous shunt at the swing bus", 1, SHUNT_MODE_CONTINUOUS, false, 2.0},
      {"generation at a load bus", 0, 0, true, 2.0},
      {"generator bus without reactive range", 0, 0, false, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SHUNT_REC* d = nullptr;
    triangle(r.qmax2, [&] {
      if (r.gen3) add_gen(3, 0.4, 0.1, -0.5, 0.5);
      if (r.shunt_bus == 0) return;
      // Solved with the shunt fixed; the run then sees it switched.
      d = &only_shunt_at(r.shunt_bus, SHUNT_MODE_FIXED);
      d->B[0] = 0.1;
      d->NB[0] = 8;
      d->BMAX = 0.8;
      d->BMIN = 0.0;
      d->BO = 0.3;
      d->VMIN = 0.9;
      d->VMAX = 1.1;
      BUS[r.shunt_bus].BSHT = 0.3;
    });
    solve_newton(r.what);
    const std::vector<BusState> newton = bus_states();
    double pg[4] = {}, qg[4] = {};
    for (int k = 1; k <= 3; ++k) {
      pg[k] = GEN[k].PG;
      qg[k] = GEN[k].QG;
    }
    if (r.gen3) {
      ASSERT_NEAR(pg[3], 0.4, 1e-12);
    }
    if (d != nullptr) d->MODE = r.shunt_mode;
    expect_settled(r.what);
    expect_same_states(newton, 1e-6, r.what);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(GEN[k].PG, pg[k], 1e-6) << "bus " << k;
      EXPECT_NEAR(GEN[k].QG, qg[k], 1e-6) << "bus " << k;
    }
    if (d != nullptr) {
      EXPECT_DOUBLE_EQ(d->BO, 0.3);
    }
  }
}

// ---------------------------------------------------------------- run edges

TEST(SdpfRun, CaseWithoutControlsListsNoDevice) {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_branch(1, 2, 0.02, 0.2, 0.0);
  add_gen(1, 0.0, 0.0, 0.0, 0.0);
  add_load(2, 0.5, 0.3);
  finish();
  solve_newton("plain");
  int status = -1;
  const std::vector<std::string> lines = run_sdpf(status);
  EXPECT_EQ(status, 0);
  for (const char* l : {"Number of PV buses:     0", "Number of Shunts:     0", "Number of OLTC:     0",
                        "Number of PhShifters:     0"})
    EXPECT_TRUE(has_line(lines, l)) << l;
  EXPECT_TRUE(SDPF_TITLES.empty());
}

// Every accepted step shows its time, step and residue with four decimals.
TEST(SdpfRun, StatusBarShowsTimeStepAndResidueWithFourDecimals) {
  triangle(2.0);
  solve_newton("free");
  set_q_range(2, -0.1, 0.1);
  std::vector<std::string> shown;
  const int token = ui::STATUS_BAR_OBSERVE([&](int part, const std::string& text) {
    if (part == 1 && text.rfind("Time=", 0) == 0) shown.push_back(text);
  });
  int status = -1;
  run_sdpf(status);
  ui::STATUS_BAR_UNOBSERVE(token);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(shown.empty());
  for (const std::string& t : shown) {
    ASSERT_EQ(t.size(), 55u) << t;
    EXPECT_EQ(t[10], '.') << t;
    EXPECT_EQ(t.substr(15, 9), "    Step=") << t;
    EXPECT_EQ(t[28], '.') << t;
    EXPECT_EQ(t.substr(33, 5), " Res=") << t;
    EXPECT_EQ(t[42], '.') << t;
    EXPECT_EQ(t.find_last_not_of(' '), 46u) << t;
  }
}

// The run takes its loads by the static load law, whose lowest voltage
// replaces the simulation's load limits while it integrates. A run that
// settles and one that is stopped both give the simulation its own limits
// back: a time-domain run after them draws its loads as it would without.
TEST(SdpfRun, SimulationLoadLimitsComeBackAfterTheRun) {
  const double vmin = LOADM_VMIN, vmax = LOADM_VMAX;
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "settled");
    triangle(2.0);
    solve_newton("free");
    set_q_range(2, -0.1, 0.1);
    normal().VCONST_P = 0.8;
    RUN_STOP_FLAG.store(stopped ? L_TRUE : L_FALSE);
    int status = -1;
    run_sdpf(status);
    RUN_STOP_FLAG.store(L_FALSE);
    EXPECT_EQ(LOADM_VMIN, vmin);
    EXPECT_EQ(LOADM_VMAX, vmax);
  }
}

TEST(SdpfRun, StopRequestEndsTheRunAndKeepsTheCase) {
  triangle(2.0);
  solve_newton("free");
  set_q_range(2, -0.1, 0.1);
  // The run takes the loads as constant impedance.
  normal().LOAD_MODEL_P = 1;
  RUN_STOP_FLAG.store(L_TRUE);
  int status = -1;
  const std::vector<std::string> lines = run_sdpf(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SDPF_END_CODE, SDPF_END_USER);
  EXPECT_TRUE(has_line(lines, "Info(SDPF): User requested termination."));
  EXPECT_EQ(ui::STATUS_BAR_TEXT(1).substr(0, 20), "Simulation Finished ");
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  // The case keeps the load model it had.
  EXPECT_EQ(LOAD[3].FZP, 0.0);
  EXPECT_DOUBLE_EQ(LOAD[3].PC, 1.2);
  normal().LOAD_MODEL_P = 3;
}

// A line from the swing to a light load, solved; then the load raised far
// beyond what the line can carry.
void light_load_line() {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 0, 1.0);
  add_branch(1, 2, 0.02, 0.2, 0.0);
  add_gen(1, 0.0, 0.0, -50.0, 50.0);
  add_load(2, 0.5, 0.3);
  finish();
  solve_newton("light load");
}

void overload_the_line() {
  LOADUNIT[1].PL = 40.0;
  LOAD_SUM_UNITS(2);
}

// A load far beyond what the line can carry: the first solve cannot
// converge, the run ends with code 3 and its line, and the case keeps the
// voltages it had instead of those of a failed iteration.
TEST(SdpfRun, DivergenceLeavesTheCaseAsItWas) {
  light_load_line();
  const std::vector<BusState> before = bus_states();
  overload_the_line();
  int status = -1;
  const std::vector<std::string> lines = run_sdpf(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SDPF_END_CODE, SDPF_END_DIVERGED);
  EXPECT_TRUE(has_line(lines, "Diverged with h < hmin."));
  EXPECT_TRUE(has_line(lines, "Info(SDPF): Numeric problems."));
  expect_same_states(before, 1e-12, "diverged");
}

// The case's converged flag after a run, whatever it was before: set only
// when the controls settled, cleared when the run was stopped or diverged.
void settling_triangle() {
  triangle(2.0);
  solve_newton("free");
  set_q_range(2, -0.1, 0.1);
}

void overloaded_line() {
  light_load_line();
  overload_the_line();
}

// A hold spins on processor time while it waits; the run's limit of
// processor time counts only its own work. Held for longer than the limit
// after its first step, the run still settles.
TEST(SdpfRun, TimeSpentHeldDoesNotCountAgainstTheProcessorTimeLimit) {
  settling_triangle();
  const double limit = SDPF_CPU_LIMIT;
  SDPF_CPU_LIMIT = 0.5;
  std::thread releaser;
  const int token = ui::STATUS_BAR_OBSERVE([&](int part, const std::string& text) {
    if (part != 1 || text.rfind("Time=", 0) != 0 || releaser.joinable()) return;
    RUN_HOLD_FLAG.store(L_TRUE);
    releaser = std::thread([] {
      while (!threads::RUN_IS_HELD()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      RUN_HOLD_FLAG.store(L_FALSE);
    });
  });
  int status = -1;
  const std::vector<std::string> lines = run_sdpf(status);
  ui::STATUS_BAR_UNOBSERVE(token);
  ASSERT_TRUE(releaser.joinable());
  releaser.join();
  SDPF_CPU_LIMIT = limit;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SDPF_END_CODE, SDPF_END_SETTLED);
  EXPECT_TRUE(has_line(lines, "Info(SDPF): Converged."));
  EXPECT_FALSE(has_line(lines, "Info(SDPF): Case exceeded maximum CPU time."));
}

TEST(SdpfRun, TheCaseIsConvergedOnlyWhenTheControlsSettled) {
  struct Row {
    const char* what;
    void (*make)();
    bool stop;
    LOGICAL before;
    int code;
    const char* line;
    bool after;
  };
  const Row rows[] = {
      {"settled, not converged before", settling_triangle, false, L_FALSE, SDPF_END_SETTLED,
       "Info(SDPF): Converged.", true},
      {"settled, converged before", settling_triangle, false, L_TRUE, SDPF_END_SETTLED, "Info(SDPF): Converged.",
       true},
      {"stopped, converged before", settling_triangle, true, L_TRUE, SDPF_END_USER,
       "Info(SDPF): User requested termination.", false},
      {"diverged, converged before", overloaded_line, false, L_TRUE, SDPF_END_DIVERGED,
       "Info(SDPF): Numeric problems.", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.make();
    PF_CONVERGED = r.before;
    RUN_STOP_FLAG.store(r.stop ? L_TRUE : L_FALSE);
    int status = -1;
    const std::vector<std::string> lines = run_sdpf(status);
    RUN_STOP_FLAG.store(L_FALSE);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(SDPF_END_CODE, r.code);
    EXPECT_TRUE(has_line(lines, r.line));
    EXPECT_EQ(IS_TRUE(PF_CONVERGED_FLAG()), r.after);
  }
}

// ---------------------------------------------------------------- Jacobian

// Every device kind, with a regulated bus away from the generator, a shunt
// holding another bus, a tap changer holding a third bus, converted
// generation and a phase shifter with end shunts.
void all_devices_case() {
  new_case(12, 14);
  add_bus(1, 3, 1.02);
  add_bus(2, 2, 1.01, -2.0);
  for (int n = 3; n <= 7; ++n) add_bus(n, 0, 1.0 - 0.01 * n, -3.0 * n);
  add_branch(1, 2, 0.02, 0.10, 0.02);
  add_branch(2, 3, 0.02, 0.10, 0.02);
  add_branch(1, 3, 0.03, 0.15, 0.02);
  add_branch(3, 4, 0.02, 0.12, 0.0);
  const int t = add_branch(3, 5, 0.0, 0.10, 0.0, 1.02);
  add_branch(5, 6, 0.01, 0.08, 0.0);
  const int ps = add_branch(1, 6, 0.01, 0.06, 0.0, 0.98, 5.0);
  add_branch(4, 7, 0.02, 0.1, 0.0);
  add_branch(6, 7, 0.02, 0.1, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(2, 0.6, 0.3, -2.0, 2.0);
  regulate(2, 3);
  add_gen(7, 0.2, 0.1, 0.0, 0.0);  // load bus with generation: converted
  add_load(3, 0.4, 0.2);
  add_load(5, 0.3, 0.1, 0.3, 0.3, 0.2, 0.5);
  add_load(6, 0.5, 0.2);
  add_load(7, 0.2, 0.1);
  BRANCH_REC& tc = BRANCH[t];
  tc.KIND = BRANCH_KIND_TAP_CHANGER;
  tc.ACTIVE = 1;
  tc.BC = BUS[6].NUM;  // a third bus
  tc.SIDE = 1;
  tc.TAPMIN = 0.8;
  tc.TAPMAX = 1.2;
  tc.VMIN = 1.2;  // far above: the law acts
  tc.VMAX = 1.3;
  BRANCH_REC& sh = BRANCH[ps];
  sh.KIND = BRANCH_KIND_PHASE_SHIFTER;
  sh.ACTIVE = 1;
  sh.VMIN = -5.0;  // far below the flow: the law acts
  sh.VMAX = -4.0;
  sh.BTO = 0.03;
  sh.BFROM = 0.02;
  SHUNT_COUNT = 2;
  for (int s = 1; s <= 2; ++s) {
    SHUNT_REC& d = SHUNT[s];
    d = SHUNT_REC{};
    d.MODE = s == 1 ? SHUNT_MODE_CONTINUOUS : SHUNT_MODE_DISCRETE;
    d.SHTBUS = BUS[s == 1 ? 4 : 5].NUM;
    d.CTRLBUS = BUS[s == 1 ? 3 : 5].NUM;  // the continuous one holds another bus
    d.B[0] = 0.1;
    d.NB[0] = 5;
    d.BMIN = 0.0;
    d.BMAX = 0.5;
    d.BO = 0.2;
    d.VMIN = 1.04;
    d.VMAX = 1.06;
  }
  SHT[4] = 1;
  SHT[5] = 2;
  finish();
}

// Residuals of the device rows and the network injections at the present
// values (the derivative term not subtracted).
void sdpf_residuals() {
  int st = 0;
  SDPF_PASS_RESIDUAL(st);
  ASSERT_EQ(st, 0);
}

// F and the network residual Y·V - I of the device passes.
void sdpf_network_residuals() {
  sdpf_residuals();
  TDS_NET_RESIDUAL(TDS.nb, TDS_VN(), TDS.HR, TDS.HI);
}

// The device terms of the network diagonal against central differences of
// the current drawn (minus the injections) by the bus's own voltage.
void expect_diagonal_terms_match_differences(double tol) {
  SDPF_PASS_PATTERN();
  const int nb = TDS.nb;
  const double d = 1e-7;
  for (int j = 1; j <= 2 * nb; ++j) {
    const int k = (j + 1) / 2;
    const double v0 = TDS_VN()[j];
    TDS_VN()[j] = v0 + d;
    sdpf_residuals();
    const double hr1 = TDS.HR[k], hi1 = TDS.HI[k];
    TDS_VN()[j] = v0 - d;
    sdpf_residuals();
    TDS_VN()[j] = v0;
    const double dhr = -(hr1 - TDS.HR[k]) / (2 * d), dhi = -(hi1 - TDS.HI[k]) / (2 * d);
    const bool real = j % 2 == 1;
    EXPECT_NEAR(real ? TDS_NET.GG1[k] : TDS_NET.BB1[k], dhr, tol) << "diag " << j;
    EXPECT_NEAR(real ? TDS_NET.BB2[k] : TDS_NET.GG2[k], dhi, tol) << "diag " << j;
  }
}

TEST(SdpfJacobian, EveryDeviceRowMatchesDifferences) {
  all_devices_case();
  normal().BLOCK_TAP = normal().BLOCK_SHIFT = normal().BLOCK_SHUNT = L_FALSE;
  int curves = 0, status = -1;
  SDPF_RUN_SETUP(curves, status);
  ASSERT_EQ(status, 0);
  SDPF_INTEGRATION_START(true, status);
  ASSERT_EQ(status, 0);
  // Two PV devices, two shunts, a tap changer and a phase shifter.
  int kinds[6] = {};
  for (int dv = 1; dv <= SDPF_DEVICE_COUNT; ++dv) ++kinds[DIN2[dv].kind];
  EXPECT_EQ(kinds[SDPF_KIND_PV], 2);
  EXPECT_EQ(kinds[SDPF_KIND_SHUNT_CONT], 1);
  EXPECT_EQ(kinds[SDPF_KIND_SHUNT_DISCR], 1);
  EXPECT_EQ(kinds[SDPF_KIND_OLTC], 1);
  EXPECT_EQ(kinds[SDPF_KIND_PHST], 1);
  EXPECT_EQ(SDPF_STATE_COUNT, 2 * 4 + 4 * 3);
  EXPECT_TRUE(CSG[7]);
  // Away from the solution, so that every term counts; the phase shifter's
  // law active.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-0.03, 0.03);
  for (int j = 1; j <= 2 * TDS.nb; ++j) TDS_VN()[j] += u(rng);
  for (int j = 1; j <= TDS_VAR_COUNT(); ++j) TDS_YN()[j] += u(rng);
  SDPF_BELOW_2 = true;
  // Part of every bus's MVAR left to a shunt: the sources' reactive limits
  // then move with their bus voltages.
  for (double& b : SDPF_SHUNTED_BQ) b = 0.3;
  sdpf_residuals();
  for (int limit : {SDPF_PV_VOLTAGE_CONTROL, SDPF_PV_AT_QMAX, SDPF_PV_AT_QMIN}) {
    for (int dv = 1; dv <= SDPF_DEVICE_COUNT; ++dv)
      if (DIN2[dv].kind == SDPF_KIND_PV) DIN2[dv].limit = limit;
    SCOPED_TRACE(limit);
    passtest::expect_jacobian_matches_differences(2e-5, sdpf_network_residuals, SDPF_PASS_PATTERN);
    expect_diagonal_terms_match_differences(2e-5);
  }
  SDPF_REF.clear();
  SDPF_SWG.clear();
  SDPF_RUN_RELEASE(status);
  EXPECT_EQ(status, 0);
}

// The solved triangle, its run set up and its integration started.
void start_on_solved_triangle() {
  triangle(2.0);
  solve_newton("free");
  int curves = 0, status = -1;
  SDPF_RUN_SETUP(curves, status);
  ASSERT_EQ(status, 0);
  SDPF_INTEGRATION_START(true, status);
  ASSERT_EQ(status, 0);
}

// Right after initialisation from a solved case every device row is at rest.
TEST(SdpfJacobian, DevicesStartAtRestOnASolvedCase) {
  ASSERT_NO_FATAL_FAILURE(start_on_solved_triangle());
  int status = 0;
  sdpf_residuals();
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_NEAR(TDS.F[i], 0.0, 1e-8) << i;
  TDS_NET_RESIDUAL(TDS.nb, TDS_VN(), TDS.HR, TDS.HI);
  for (int k = 1; k <= TDS.nb; ++k) {
    EXPECT_NEAR(TDS.HR[k], 0.0, 1e-7) << k;
    EXPECT_NEAR(TDS.HI[k], 0.0, 1e-7) << k;
  }
  SDPF_REF.clear();
  SDPF_SWG.clear();
  SDPF_RUN_RELEASE(status);
}

// ---------------------------------------------------------------- DC links

// The 2x2 block at (row bus, column bus) of the ordered network matrix.
std::array<double, 4> net_block(int r, int c) {
  const int pr = TDS_NET.INVP[r], pc = TDS_NET.INVP[c];
  for (int k = TDS_NET.POINTY[pr]; k < TDS_NET.POINTY[pr + 1]; ++k)
    if (TDS_NET.COLY[k] == pc) return {TDS_NET.Y11[k], TDS_NET.Y12[k], TDS_NET.Y21[k], TDS_NET.Y22[k]};
  ADD_FAILURE() << "no block at " << r << ", " << c;
  return {};
}

// What the DC-link pass adds to the diagonal block of bus b, in the order
// dIr/de, dIr/df, dIi/de, dIi/df.
std::array<double, 4> dclink_diagonal_block(int b) {
  TDS_NET_BUILD_BLOCKS();
  const std::array<double, 4> before = net_block(b, b);
  SDPF_DCLINK_BLOCKS();
  const std::array<double, 4> after = net_block(b, b);
  return {after[0] - before[0], after[1] - before[1], after[2] - before[2], after[3] - before[3]};
}

// The link of dc_case from the solved case, run set up and integration
// started; the rectifier's and the inverter's admittance of the start.
struct DcStart {
  double g[2], b[2];
};
DcStart start_on_solved_dc_case() {
  dc_case(3.0);
  solve_newton("free");
  DcStart s{};
  const double vr2 = BUS[2].UM * BUS[2].UM, vi2 = BUS[3].UM * BUS[3].UM;
  int curves = 0, status = -1;
  SDPF_RUN_SETUP(curves, status);
  EXPECT_EQ(status, 0);
  SDPF_INTEGRATION_START(true, status);
  EXPECT_EQ(status, 0);
  // The converters' powers as the power flow left them.
  s.g[0] = P1[1].PREC / vr2;
  s.b[0] = -P1[1].QREC / vr2;
  s.g[1] = P1[1].PINV / vi2;
  s.b[1] = -P1[1].QINV / vi2;
  return s;
}

void release_run() {
  int status = 0;
  SDPF_REF.clear();
  SDPF_SWG.clear();
  SDPF_RUN_RELEASE(status);
}

// Away from the start the diagonal block of each end is the derivative of the
// corrective current I' = ((P'·e + Q'·f), (P'·f - Q'·e))/|V|^2, with
// P' = P - G0·|V|^2 and Q' = Q + B0·|V|^2, in which P' and Q' move only
// through the converter's sensitivities to its own bus voltage (the
// admittance G0 + jB0 placed at the start stays as it is), with the sign of
// the residual Y·V - I.
TEST(SdpfDcLink, DiagonalBlockHoldsTheStartAdmittanceTermsFixed) {
  const DcStart s = start_on_solved_dc_case();
  struct Point {
    double m2, a2, m3, a3;  // voltage factor and turn (rad) of buses 2 and 3
  } points[] = {{0.97, -0.05, 1.03, 0.04}, {1.05, 0.08, 0.95, -0.06}, {0.93, 0.02, 0.99, 0.10}};
  const double vn0[4] = {TDS_VN()[3], TDS_VN()[4], TDS_VN()[5], TDS_VN()[6]};
  for (const Point& pt : points) {
    SCOPED_TRACE(pt.m2);
    auto place = [](int b, const double* v, double m, double a) {
      TDS_VN()[2 * b - 1] = m * (v[0] * std::cos(a) - v[1] * std::sin(a));
      TDS_VN()[2 * b] = m * (v[0] * std::sin(a) + v[1] * std::cos(a));
    };
    place(2, vn0, pt.m2, pt.a2);
    place(3, vn0 + 2, pt.m3, pt.a3);
    const std::array<double, 4> got[2] = {dclink_diagonal_block(2), dclink_diagonal_block(3)};
    // The powers and sensitivities of the DC solution at these voltages;
    // the sensitivities are kept times the bus table's magnitude.
    const double p[2] = {P1[1].PREC, P1[1].PINV}, q[2] = {P1[1].QREC, P1[1].QINV};
    const double dp[2] = {DSDV[1].d[0] / BUS_GET_VOLTAGE(2), DSDV[1].d[4] / BUS_GET_VOLTAGE(3)};
    const double dq[2] = {DSDV[1].d[1] / BUS_GET_VOLTAGE(2), DSDV[1].d[5] / BUS_GET_VOLTAGE(3)};
    for (int end = 0; end < 2; ++end) {
      const int b = 2 + end;
      const double e = TDS_VN()[2 * b - 1], f = TDS_VN()[2 * b], v = std::hypot(e, f);
      const double pp = p[end] - s.g[end] * v * v, qp = q[end] + s.b[end] * v * v;
      const double ir = (pp * e + qp * f) / (v * v), ii = (pp * f - qp * e) / (v * v);
      const double want[4] = {(dp[end] * e * e + dq[end] * e * f + pp * v - 2 * e * v * ir) / (v * v * v),
                              (dp[end] * e * f + dq[end] * f * f + qp * v - 2 * f * v * ir) / (v * v * v),
                              (dp[end] * e * f - dq[end] * e * e - qp * v - 2 * e * v * ii) / (v * v * v),
                              (dp[end] * f * f - dq[end] * e * f + pp * v - 2 * f * v * ii) / (v * v * v)};
      // Not the start: the powers have moved off the admittance.
      EXPECT_GT(std::abs(pp) + std::abs(qp), 1e-3) << "bus " << b;
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(got[end][j], want[j], 1e-9) << "bus " << b << " entry " << j;
    }
  }
  release_run();
}

// ---------------------------------------------------------------- discrete pass

// An island where no PV device holds its voltage gets its swing device back
// into voltage control, but that alone asks for no new Jacobian: only a
// device's own change does. Every row leaves both devices where they are in
// their own discrete logic (limits not yet watched; settled; both at their
// set points so that no limit lets go), so no PV device marks the island.
TEST(SdpfDiscretePass, SwingDeviceBackInVoltageControlAsksNoNewJacobian) {
  struct Row {
    const char* what;
    bool below_1, unsettled;
    int gen_limit, swing_limit;
  };
  const Row rows[] = {
      {"limits not yet watched", false, true, SDPF_PV_VOLTAGE_CONTROL, SDPF_PV_AT_QMAX},
      {"settled, both at Qmax", true, false, SDPF_PV_AT_QMAX, SDPF_PV_AT_QMAX},
      {"unsettled, both at Qmin at their set points", true, true, SDPF_PV_AT_QMIN, SDPF_PV_AT_QMIN},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NO_FATAL_FAILURE(start_on_solved_triangle());
    int status = 0;
    int swing = 0, gen = 0;
    for (int dv = 1; dv <= SDPF_DEVICE_COUNT; ++dv) {
      if (DIN2[dv].kind != SDPF_KIND_PV) continue;
      (BUS[DIN2[dv].element].TB == 3 ? swing : gen) = dv;
    }
    ASSERT_GT(swing, 0);
    ASSERT_GT(gen, 0);
    sdpf_residuals();  // records the island's swing device
    const int island = TDS_BUS_ISLAND_COLOR(DIN2[swing].element);
    ASSERT_EQ(SDPF_SWG.at(static_cast<std::size_t>(island)), swing);
    DIN2[gen].limit = r.gen_limit;
    DIN2[swing].limit = r.swing_limit;
    SDPF_BELOW_1 = r.below_1;
    SDPF_UNSETTLED = r.unsettled;
    const int y = SDPF_FIRST_VAR(swing);
    for (int j = 1; j <= 3; ++j) {
      TDS_FN()[y + j] = 1.0;
      TDS.Y[y + j].limit_state = 0;
    }
    const int changes = SDPF_LIMIT_CHANGES;
    bool refresh = false;
    SDPF_PASS_DISCRETE(refresh);
    EXPECT_EQ(SDPF_LIMIT_CHANGES, changes);  // no device changed on its own
    EXPECT_EQ(DIN2[gen].limit, r.gen_limit);
    EXPECT_FALSE(refresh);
    EXPECT_EQ(DIN2[swing].limit, SDPF_PV_VOLTAGE_CONTROL);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(TDS_FN()[y + j], 0.0) << j;
      EXPECT_EQ(TDS.Y[y + j].limit_state, 3) << j;
    }
    SDPF_REF.clear();
    SDPF_SWG.clear();
    SDPF_RUN_RELEASE(status);
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace kelvora
