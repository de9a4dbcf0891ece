// Topology processing of node-breaker substations built here: a double
// busbar with a bus coupler (run coupled, and run split with a contingency
// that closes the coupler), a breaker-and-a-half arrangement and a ring of
// four breakers (one breaker open splits nothing; two opposite ones part the
// ring into two halves, which the converted case joins by one pseudo-breaker
// standing for both). Each case must convert to the buses, pseudo-breakers
// and contingency events worked out by hand below, a second run must find
// nothing to do, and the converted case must solve to the same voltages and
// line flows as the node-breaker case, in the base case and under every
// contingency.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "files/case_slots.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "services/dispatch/case_files.h"
#include "steady/pfctg_solve.h"
#include "services/dispatch/topo_run.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"

namespace kelvora::filestest {
namespace {

// Bus record: number, name, kV, type, shunt on, G, B, area, zone, V, angle,
// Vmax, Vmin, owner, substation. Line record: from, to, id, R, X, charging,
// three ratings, from-end shunt (flag, G, B), to-end shunt (flag, G, B),
// from end closed, to end closed, length, area, zone, owner, switch flag.
std::string bus(int n, int type) {
  return "  " + std::to_string(n) + ", 'N" + std::to_string(n) + "', 138.0, " + std::to_string(type) +
         ", 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n";
}
std::string sw(int a, int b, bool closed) {
  const char* c = closed ? "1, 1" : "0, 0";
  return "  " + std::to_string(a) + ", " + std::to_string(b) +
         ", '1', 0.0, 0.0, 0.0, 0, 0, 0, 0, 0.0, 0.0, 0, 0.0, 0.0, " + c + ", 0.0, 1, 1, 1, 1\n";
}
std::string line(int a, int b, const char* id, double r, double x, double charging) {
  return "  " + std::to_string(a) + ", " + std::to_string(b) + ", '" + id + "', " + std::to_string(r) + ", " +
         std::to_string(x) + ", " + std::to_string(charging) + " /\n";
}
std::string load(int n, double p, double q) {
  return "  " + std::to_string(n) + ", '1', 1, 1, 1, " + std::to_string(p) + ", " + std::to_string(q) +
         ", 0.0, 0.0, 0.0, 0.0, 1\n";
}
std::string gen(int n, double p, double vset) {
  return "  " + std::to_string(n) + ", '1', " + std::to_string(p) + ", 0.0, 999.0, -999.0, " + std::to_string(vset) +
         " /\n";
}

std::string network(const std::string& buses, const std::string& loads, const std::string& gens,
                    const std::string& lines) {
  return " 2\n 01/01/01\nNode-breaker substation\n" + buses + " 0\n" + loads + " 0\n" + gens + " 0\n 0\n" + lines +
         " 0\n 0\n 0\n 0\n 0\n     1, 'Z1'\n\n     1, 'OWNER1'\n 0\n 0\n";
}

// Double busbar: busbars 101 and 102 with the coupler 101-102; feeder nodes
// 11, 12, 13 each behind a breaker to their bay node 21, 22, 23, which has a
// disconnector to each busbar. Feeders 11 and 12 run on 101, feeder 13 on
// 102. Node 11 holds one line only (weight 1), 12 a line, a load and a
// generator, 13 a line and a load.
std::string double_busbar(bool coupler_closed = true) {
  std::string buses;
  for (const auto& [n, t] : std::vector<std::pair<int, int>>{
           {1, 3}, {2, 0}, {3, 0}, {11, 0}, {12, 2}, {13, 0}, {21, 0}, {22, 0}, {23, 0}, {101, 0}, {102, 0}}) {
    buses += bus(n, t);
  }
  const std::string loads = load(2, 50, 20) + load(3, 40, 15) + load(12, 30, 10) + load(13, 60, 20);
  const std::string gens = gen(1, 100, 1.04) + gen(12, 40, 1.02);
  const std::string lines = line(1, 2, "1", 0.01, 0.06, 2.0) + line(1, 11, "2", 0.01, 0.05, 0.0) +
                            line(2, 12, "3", 0.02, 0.08, 1.0) + line(3, 13, "4", 0.01, 0.05, 1.5) +
                            line(2, 3, "5", 0.02, 0.10, 1.0) + sw(11, 21, true) + sw(12, 22, true) +
                            sw(13, 23, true) + sw(21, 101, true) + sw(21, 102, false) + sw(22, 101, true) +
                            sw(22, 102, false) + sw(23, 101, false) + sw(23, 102, true) + sw(101, 102, coupler_closed);
  return network(buses, loads, gens, lines);
}
constexpr const char* kDoubleBusbarCtg =
    "COUPLER\n BRANCH 101 102 1\n END\n"
    "FEEDER11\n BRANCH 11 21 1\n END\n"
    "MOVE13\n BRANCHIN 23 101 1\n BRANCH 23 102 1\n END\n";
// The same substation run split (coupler open); the contingency closes it.
constexpr const char* kSplitBusbarCtg = "COUPLER CLOSE\n BRANCHIN 101 102 1\n END\n";

// Breaker and a half: busbars 201 and 202, diameter 201-211-212-202 with
// lines at 211 and 212, diameter 201-221-222-202 with a line at 221 and a
// load at 222.
std::string breaker_and_a_half() {
  std::string buses;
  for (const auto& [n, t] : std::vector<std::pair<int, int>>{
           {1, 3}, {2, 0}, {3, 2}, {201, 0}, {202, 0}, {211, 0}, {212, 0}, {221, 0}, {222, 0}}) {
    buses += bus(n, t);
  }
  const std::string loads = load(2, 60, 20) + load(3, 40, 10) + load(222, 30, 10);
  const std::string gens = gen(1, 80, 1.03) + gen(3, 50, 1.01);
  const std::string lines = line(1, 211, "1", 0.01, 0.05, 1.0) + line(2, 212, "2", 0.02, 0.07, 0.0) +
                            line(3, 221, "3", 0.01, 0.06, 1.0) + line(1, 2, "4", 0.02, 0.08, 1.0) +
                            line(2, 3, "5", 0.02, 0.09, 1.0) + sw(201, 211, true) + sw(211, 212, true) +
                            sw(212, 202, true) + sw(201, 221, true) + sw(221, 222, true) + sw(222, 202, true);
  return network(buses, loads, gens, lines);
}
constexpr const char* kBreakerAndAHalfCtg =
    "MIDDLE\n BRANCH 211 212 1\n END\n"
    "DIAMETER1\n BRANCH 201 211 1\n BRANCH 212 202 1\n END\n"
    "NODE212\n BRANCH 212 202 1\n BRANCH 211 212 1\n END\n";

// Ring substation: nodes 301-302-303-304 in a ring of breakers, with lines
// from 301 to bus 1, from 302 to bus 2 and from 303 to bus 3, and a load at
// 304.
std::string ring() {
  std::string buses;
  for (const auto& [n, t] : std::vector<std::pair<int, int>>{
           {1, 3}, {2, 0}, {3, 2}, {301, 0}, {302, 0}, {303, 0}, {304, 0}}) {
    buses += bus(n, t);
  }
  const std::string loads = load(2, 60, 20) + load(3, 40, 10) + load(304, 30, 10);
  const std::string gens = gen(1, 80, 1.03) + gen(3, 50, 1.01);
  const std::string lines = line(1, 301, "1", 0.01, 0.05, 1.0) + line(2, 302, "2", 0.02, 0.07, 0.0) +
                            line(3, 303, "3", 0.01, 0.06, 1.0) + line(1, 2, "4", 0.02, 0.08, 1.0) +
                            line(2, 3, "5", 0.02, 0.09, 1.0) + sw(301, 302, true) + sw(302, 303, true) +
                            sw(303, 304, true) + sw(304, 301, true);
  return network(buses, loads, gens, lines);
}
constexpr const char* kRingCtg =
    "ONEBREAKER\n BRANCH 301 302 1\n END\n"
    "TWOBREAKERS\n BRANCH 301 302 1\n BRANCH 303 304 1\n END\n";

using Event = std::tuple<int, int, int, std::string>;  // type, bus 1, bus 2, id

struct Fixture {
  const char* name;
  std::string ntw;
  const char* ctg;
  std::vector<int> buses_after;
  // Pseudo-breakers: from bus, to bus, closed in the base case.
  std::vector<std::tuple<int, int, bool>> pseudo;
  std::vector<std::vector<Event>> events_after;  // per contingency
  int events_initial;
  // Node-breaker bus whose voltage each converted bus must show.
  std::map<int, int> same_voltage;
  double load_mw;     // total load of the case
  double swing_vset;  // set voltage of the unit at bus 1
};

std::vector<Fixture> fixtures() {
  return {
      {"double_busbar", double_busbar(), kDoubleBusbarCtg, {1, 2, 3, 11, 13}, {{13, 11, true}},
       {{{PFEVT_T_BRANCH, 13, 11, "1"}},   // the coupler becomes the pseudo-breaker
        {{PFEVT_T_BRANCH, 1, 11, "2"}},    // the feeder breaker cuts off a dead-end node: its line goes
        {}},                               // moving a feeder between coupled busbars changes nothing
       4,
       {{1, 1}, {2, 2}, {3, 3}, {11, 12}, {13, 13}},
       180.0,
       1.04},
      {"double_busbar_split", double_busbar(false), kSplitBusbarCtg, {1, 2, 3, 11, 13}, {{13, 11, false}},
       {{{PFEVT_T_BRANCHIN, 13, 11, "1"}}},  // the pseudo-breaker is added open and closed by the event
       1,
       {{1, 1}, {2, 2}, {3, 3}, {11, 12}, {13, 13}},
       180.0,
       1.04},
      {"breaker_and_a_half", breaker_and_a_half(), kBreakerAndAHalfCtg, {1, 2, 3, 211, 221}, {{221, 211, true}},
       {{},                                  // a middle breaker alone splits nothing
        {{PFEVT_T_BRANCH, 221, 211, "1"}},   // the diameter's outer breakers part the two diameters
        {{PFEVT_T_BRANCH, 2, 211, "2"}}},    // a node cut off on its own takes its line out
       5,
       {{1, 1}, {2, 2}, {3, 3}, {211, 211}, {221, 221}},
       130.0,
       1.03},
      {"ring", ring(), kRingCtg, {1, 2, 3, 301, 302}, {{302, 301, true}},
       {{}, {{PFEVT_T_BRANCH, 302, 301, "1"}}},
       3,
       {{1, 1}, {2, 2}, {3, 3}, {301, 304}, {302, 303}},
       130.0,
       1.03},
  };
}

struct Solution {
  std::map<int, std::pair<double, double>> v;               // bus number -> magnitude, angle
  std::map<std::string, std::tuple<double, double, double, double>> flow;  // line id -> P, Q at from, P, Q at to
  bool converged = false;
};

Solution snapshot() {
  Solution s;
  s.converged = true;
  for (int i = 1; i <= BUS_COUNT(); ++i) s.v[BUS[i].NUM.main] = {BUS[i].UM, BUS[i].UA};
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (BRANCH[b].KIND == BRANCH_KIND_JUMPER) continue;
    if (BRANCH[b].FROMBUS.main >= 11 && BRANCH[b].TOBUS.main >= 11) continue;  // pseudo-breakers
    double pf = 0.0, qf = 0.0, pt = 0.0, qt = 0.0;
    BRANCH_FLOW_AT_END(b, BUS_FIND_INDEX(BRANCH[b].FROMBUS), pf, qf);
    BRANCH_FLOW_AT_END(b, BUS_FIND_INDEX(BRANCH[b].TOBUS), pt, qt);
    s.flow[BRANCH[b].CKT.trimmed()] = {pf, qf, pt, qt};
  }
  return s;
}

class TopologyProcessing : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    RUN_STOP_FLAG.store(L_FALSE);
    hold_controls_in_both_sets();
    PRM_MISMATCH_TOL = 1e-8;
    // Switches nearly ideal, so that the node-breaker solution differs from
    // the converted one only by the pseudo-breakers' own reactance.
    PRM_ZMIN = 1e-5;
    ui::MSGWIN_CLEAR();
    const Fixture& f = GetParam();
    const auto ntw = temp_path(std::string(f.name) + ".ntw");
    const auto ctg = temp_path(std::string(f.name) + ".ctg");
    spill(ntw, f.ntw);
    spill(ctg, f.ctg);
    bool net = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(ntw.string(), net, true), 0);
    PFCTG_RESET_COUNT();
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(ctg.string(), net, true), 0);
    ASSERT_EQ(PFCTG_COUNT(), static_cast<int>(f.events_after.size()));
  }
  void TearDown() override {
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }

  // The base case and every contingency solved on the case in memory.
  std::vector<Solution> solve_all() {
    std::vector<Solution> out;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    EXPECT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(PF_RESULT_CODE, 0);
    out.push_back(snapshot());
    // A single contingency's run keeps its state: each starts again from
    // the base case kept in slot 3.
    CASE_STATE_SAVE(3);
    int rebuild = 0;
    for (int k = 1; k <= PFCTG_COUNT(); ++k) {
      CASE_STATE_RESTORE(3);
      PFCTG_NETWORK_REBUILD(rebuild);
      int status = 0, branch = 0, bus_index = 0;
      double loading = 0.0, margin = 0.0;
      PFCTG_RUN_ONE(status, loading, branch, margin, bus_index, k, false, false, 2);
      EXPECT_EQ(status, 0) << "contingency " << k;
      out.push_back(snapshot());
      out.back().converged = status == 0;
    }
    CASE_STATE_RESTORE(3);
    PFCTG_NETWORK_REBUILD(rebuild);
    return out;
  }
};

TEST_P(TopologyProcessing, ConvertsToTheExpectedBusesPseudoBreakersAndEvents) {
  const Fixture& f = GetParam();
  int status = -1;
  TOPO_PROCESS(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(any_line_contains("End of data conversion"));

  std::vector<int> buses;
  for (int i = 1; i <= BUS_COUNT(); ++i) buses.push_back(BUS[i].NUM.main);
  std::sort(buses.begin(), buses.end());
  EXPECT_EQ(buses, f.buses_after);

  std::vector<std::tuple<int, int, bool>> pseudo;
  int switches = 0, lines = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& r = BRANCH[b];
    if (r.KIND == BRANCH_KIND_JUMPER) ++switches;
    if (r.KIND == BRANCH_KIND_LINE && r.B == -10000.0 && r.G == 0.0) {
      pseudo.emplace_back(r.FROMBUS.main, r.TOBUS.main, IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT));
      EXPECT_EQ(r.CKT.view(), "1 ");
    } else if (r.KIND == BRANCH_KIND_LINE) {
      ++lines;
    }
  }
  EXPECT_EQ(switches, 0);
  EXPECT_EQ(lines, 5);  // every line kept
  EXPECT_EQ(pseudo, f.pseudo);

  // Loads and generation all still there, on the kept buses.
  double pl = 0.0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    pl += LOADUNIT_SUM_P(i);
  }
  EXPECT_NEAR(pl * 100.0, f.load_mw, 1e-6);
  // The case was not solved: the set voltages stay as read.
  const int swing_unit = GEN[BUS_FIND_INDEX(EXTNUM{1, 0})].LIST;
  ASSERT_GT(swing_unit, 0);
  EXPECT_DOUBLE_EQ(GENUNIT[swing_unit].VSET, f.swing_vset);

  ASSERT_EQ(PFCTG_COUNT(), static_cast<int>(f.events_after.size()));
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    std::vector<Event> got;
    for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) {
      const PFEVT_REC& ev = PFEVT[e];
      EXPECT_TRUE(IS_TRUE(ev.VALID));
      got.emplace_back(ev.TYPE, ev.BUS1.main, ev.BUS2.main, ev.ID.trimmed());
    }
    EXPECT_EQ(got, f.events_after[static_cast<std::size_t>(k - 1)]) << "contingency " << k;
  }
  const TopoCounts c = TOPO_LAST_COUNTS();
  EXPECT_EQ(c.events_initial, f.events_initial);
  EXPECT_EQ(c.events_retained, 0);
  EXPECT_EQ(c.pseudo_breakers, static_cast<int>(f.pseudo.size()));
  EXPECT_EQ(c.buses_initial - c.buses_removed, static_cast<int>(f.buses_after.size()));
  EXPECT_TRUE(any_line_contains("Pseudo breaker branches    = "));

  // Nothing left to do on the converted case.
  const int nb = BUS_COUNT(), nl = BRANCH_COUNT, ne = NEVT;
  ui::MSGWIN_CLEAR();
  TOPO_PROCESS(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(any_line_contains("No need to process topology"));
  EXPECT_FALSE(any_line_contains("Begin of analysis"));
  EXPECT_EQ(BUS_COUNT(), nb);
  EXPECT_EQ(BRANCH_COUNT, nl);
  EXPECT_EQ(NEVT, ne);
}

// The switches of the node-breaker case are read with a reactance of 1e-5
// pu; the pseudo-breakers have 1e-4 pu. The power crossing between two new
// buses (under 1 pu here) therefore shifts angles by at most about 1e-4 rad
// against the node-breaker solution, and the flows of the 0.05 pu lines by
// at most about 0.2 MW. A lost load or generator, a missing pseudo-breaker
// or a wrongly rewritten event moves them by whole MW.
TEST_P(TopologyProcessing, ConvertedCaseSolvesLikeTheNodeBreakerCase) {
  const Fixture& f = GetParam();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  const std::vector<Solution> before = solve_all();
  int status = 0;
  TOPO_PROCESS(status);
  ASSERT_EQ(status, 0);
  const std::vector<Solution> after = solve_all();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t k = 0; k < before.size(); ++k) {
    ASSERT_TRUE(before[k].converged && after[k].converged) << "case " << k;
    for (const auto& [conv, nb] : f.same_voltage) {
      ASSERT_TRUE(after[k].v.count(conv)) << conv;
      const auto [vm0, va0] = before[k].v.at(nb);
      const auto [vm1, va1] = after[k].v.at(conv);
      EXPECT_NEAR(vm1, vm0, 2e-4) << "case " << k << " bus " << conv;
      EXPECT_NEAR(va1, va0, 2e-4) << "case " << k << " bus " << conv;
    }
    ASSERT_EQ(before[k].flow.size(), 5u);
    for (const auto& [id, fl] : before[k].flow) {
      ASSERT_TRUE(after[k].flow.count(id)) << id;
      const auto [p0, q0, pt0, qt0] = fl;
      const auto [p1, q1, pt1, qt1] = after[k].flow.at(id);
      EXPECT_NEAR(p1, p0, 0.2) << "case " << k << " line " << id;
      EXPECT_NEAR(q1, q0, 0.2) << "case " << k << " line " << id;
      EXPECT_NEAR(pt1, pt0, 0.2) << "case " << k << " line " << id;
      EXPECT_NEAR(qt1, qt0, 0.2) << "case " << k << " line " << id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Substations, TopologyProcessing, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& i) { return std::string(i.param.name); });

TEST(TopologyProcessingPlain, CaseWithoutSwitchesIsLeftAlone) {
  PRM_SET_DEFAULTS();
  ui::MSGWIN_CLEAR();
  bool net = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", net, true), 0);
  const int nb = BUS_COUNT(), nl = BRANCH_COUNT;
  int status = -1;
  TOPO_PROCESS(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(any_line_contains("No need to process topology"));
  EXPECT_EQ(BUS_COUNT(), nb);
  EXPECT_EQ(BRANCH_COUNT, nl);
}

// Two lines with the same circuit id from bus 2 to two nodes that merge:
// the moved line gets a new id, and the contingency that named it must
// name it still, not the line that keeps the old id.
// Writes a case and its contingencies, reads both and converts the case.
void convert(const char* name, const std::string& case_text, const char* ctg_text, int events) {
  PRM_SET_DEFAULTS();
  const auto ntw = temp_path(std::string(name) + ".ntw");
  const auto ctg = temp_path(std::string(name) + ".ctg");
  spill(ntw, case_text);
  spill(ctg, ctg_text);
  bool net = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(ntw.string(), net, true), 0);
  PFCTG_RESET_COUNT();
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(ctg.string(), net, true), 0);
  ASSERT_EQ(NEVT, events);
  int status = 0;
  TOPO_PROCESS(status);
  ASSERT_EQ(status, 0);
}

TEST(TopologyProcessingPlain, BranchEventFollowsItsLineThroughANewCircuitId) {
  const std::string buses = bus(1, 3) + bus(2, 0) + bus(11, 0) + bus(12, 0);
  const std::string lines = line(1, 11, "1", 0.01, 0.05, 0.0) + line(2, 11, "1", 0.01, 0.05, 0.0) +
                            line(2, 12, "1", 0.03, 0.20, 0.0) + sw(11, 12, true);
  ASSERT_NO_FATAL_FAILURE(convert("parallel", network(buses, load(2, 20, 5) + load(12, 10, 2), gen(1, 30, 1.0), lines),
                                  "OUT\n BRANCH 12 2 1\n END\n", 1));
  ASSERT_EQ(BUS_COUNT(), 3);
  ASSERT_EQ(NEVT, 1);
  const PFEVT_REC& ev = PFEVT[1];
  const int b = PFEVT_FIND_BRANCH(ev);
  ASSERT_GT(b, 0);
  // The weaker line (x = 0.20 pu) is the one the contingency takes out.
  EXPECT_NEAR(BRANCH[b].B, -1.0 / (0.03 * 0.03 / 0.20 + 0.20), 1e-6);
  EXPECT_EQ(ev.BUS1.main, 11);  // written in the event's own orientation
  EXPECT_EQ(ev.BUS2.main, 2);
}

// Nodes 11 and 12 merge, each with a load unit and a generating unit of id
// 1: the units moved from 12 get new ids, and the contingencies that named
// them must name them still, not the units of 11 that keep id 1.
TEST(TopologyProcessingPlain, UnitEventsFollowTheirUnitsThroughNewIds) {
  const std::string buses = bus(1, 3) + bus(2, 0) + bus(11, 2) + bus(12, 2);
  const std::string lines = line(1, 11, "1", 0.01, 0.05, 0.0) + line(2, 12, "1", 0.01, 0.05, 0.0) +
                            line(1, 2, "2", 0.01, 0.05, 0.0) + sw(11, 12, true);
  ASSERT_NO_FATAL_FAILURE(convert("unit_ids",
                                  network(buses, load(2, 20, 5) + load(11, 30, 6) + load(12, 10, 2),
                                          gen(1, 30, 1.0) + gen(11, 25, 1.0) + gen(12, 15, 1.0), lines),
                                  "LOAD12\n LOADIDOFF 12 1 0.0\n END\nGEN12\n GENIDOFF 12 1 0.0\n END\n", 2));
  ASSERT_EQ(BUS_COUNT(), 3);
  ASSERT_EQ(NEVT, 2);
  const int b11 = BUS_FIND_INDEX(EXTNUM{11, 0});
  ASSERT_GT(b11, 0);
  // The load unit and the generating unit each event names at bus 11: those
  // of node 12 (10 MW of load, 15 MW of generation).
  struct Row {
    int event, type;
    double mw;
  };
  for (const Row& r : {Row{1, PFEVT_T_LOADIDOFF, 10.0}, Row{2, PFEVT_T_GENIDOFF, 15.0}}) {
    const PFEVT_REC& ev = PFEVT[r.event];
    EXPECT_EQ(ev.TYPE, r.type);
    EXPECT_EQ(ev.BUS1.main, 11);
    double named = -1.0;
    if (r.type == PFEVT_T_LOADIDOFF) {
      for (int u = LOAD[b11].LIST; u > 0; u = LOADUNIT[u].NEXT) {
        if (LOADUNIT[u].ID == ev.ID) named = LOADUNIT[u].PL * 100.0;
      }
    } else {
      for (int u = GEN[b11].LIST; u > 0; u = GENUNIT[u].NEXT) {
        if (GENUNIT[u].ID == ev.ID) named = GENUNIT[u].PGEN * 100.0;
      }
    }
    EXPECT_NEAR(named, r.mw, 1e-9) << "event " << r.event << " id " << ev.ID.view();
  }
}

// The work lists hold 90 nodes: a larger node group is refused before
// anything changes.
TEST(TopologyProcessingPlain, NodeGroupAboveNinetyBusesIsRefusedWhole) {
  PRM_SET_DEFAULTS();
  ui::MSGWIN_CLEAR();
  std::string buses = bus(1, 3), lines = line(1, 2, "1", 0.01, 0.05, 0.0);
  for (int n = 2; n <= 92; ++n) buses += bus(n, 0);
  for (int n = 2; n < 92; ++n) lines += sw(n, n + 1, true);
  const auto ntw = temp_path("large_group.ntw");
  spill(ntw, network(buses, load(92, 10, 2), gen(1, 10, 1.0), lines));
  bool net = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(ntw.string(), net, true), 0);
  ASSERT_EQ(BUS_COUNT(), 92);
  const int nl = BRANCH_COUNT;
  int status = 0;
  TOPO_PROCESS(status);
  EXPECT_EQ(status, status::TOPO_GROUP_TOO_LARGE);
  EXPECT_TRUE(any_line_contains("Error(Topology): Node group "));
  EXPECT_FALSE(any_line_contains("Begin of analysis"));
  EXPECT_EQ(BUS_COUNT(), 92);
  EXPECT_EQ(BRANCH_COUNT, nl);
}

}  // namespace
}  // namespace kelvora::filestest
