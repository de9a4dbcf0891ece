// A contingency of a run starts from the base case whatever the contingency
// before it did: run after others (outages that split the network among
// them), it gives the solution it gives run alone on a freshly opened case,
// to round-off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "../fixtures/contingency_states.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/pfctg_run.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

struct Outage {
  EXTNUM from, to;
  FText<2> ckt;
};

using State = testctg::CtgState;

class ContingencySequence : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    // As reading the parameter file leaves it: the working set is the normal one.
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
  }
  void TearDown() override {
    PFCTG_CASE_HOOK = nullptr;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }

  std::function<void()> settings = [] {};
  bool dc = false;  // the contingencies solved by the DC power flow

  // Opens the case afresh, solves it and runs the outages in one run.
  std::vector<State> run(const std::string& file, const std::vector<Outage>& list) {
    bool network = false;
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + file, network, true), 0);
    settings();
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    EXPECT_EQ(PF_RESULT_CODE, 0);
    PFJ_FREE(s, L_TRUE);
    PFCTG_RESET_COUNT();
    for (const Outage& o : list) {
      const int k = PFCTG_APPEND("C" + std::to_string(PFCTG_COUNT() + 1), s);
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, o.from, o.to, o.ckt, 0.0, 0.0, s);
      EXPECT_EQ(s, 0);
    }
    testctg::CTG_STATES().assign(list.size() + 1, State{});
    PFCTG_CASE_HOOK = testctg::KEEP_CTG_STATE;
    PFCTG_RESTORE_FLAG = L_TRUE;
    PFCTG_DCPF_FLAG = TO_LOGICAL(dc);
    int status = 0;
    PFCTG_ANALYSIS_RUN(false, status);
    PFCTG_DCPF_FLAG = L_FALSE;
    PFCTG_CASE_HOOK = nullptr;
    EXPECT_FALSE(MSG_IS_SEVERE(status));
    return testctg::CTG_STATES();
  }

  void expect_same(const State& run, const State& alone, const std::string& what) {
    ASSERT_EQ(run.solstate, alone.solstate) << what;
    double worst = 0.0, worst_q = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < alone.um.size(); ++i) {
      const double d = std::max(std::fabs(run.um[i] - alone.um[i]), std::fabs(run.ua[i] - alone.ua[i]));
      if (d > worst) {
        worst = d;
        at = i + 1;
      }
      worst_q = std::max(worst_q, std::fabs(run.qg[i] - alone.qg[i]));
    }
    EXPECT_LT(worst, 1e-10) << what << ": bus index " << at;
    EXPECT_LT(worst_q, 1e-8) << what;
  }
};

Outage branch_outage(int from, int to, const char* ckt = "1 ") { return {EXTNUM{from, 0}, EXTNUM{to, 0}, FText<2>(ckt)}; }

TEST_F(ContingencySequence, Ieee118OutageAfterAnIslandingOneEqualsItAlone) {
  const std::vector<Outage> islanding = {branch_outage(9, 10), branch_outage(71, 73), branch_outage(86, 87),
                                         branch_outage(110, 111), branch_outage(68, 116)};
  const std::vector<Outage> others = {branch_outage(4, 11), branch_outage(5, 6),   branch_outage(69, 70),
                                      branch_outage(77, 78), branch_outage(100, 103), branch_outage(26, 30)};
  for (const Outage& o : others) {
    const State alone = run("ieee118cdf.iee", {o})[1];
    ASSERT_EQ(alone.solstate, 0);
    for (const Outage& isl : islanding) {
      const std::vector<State> pair = run("ieee118cdf.iee", {isl, o});
      expect_same(pair[2], alone, std::to_string(isl.from.main) + "-" + std::to_string(isl.to.main) + " then " +
                                      std::to_string(o.from.main) + "-" + std::to_string(o.to.main));
    }
  }
}

// ACTIVSg10k: outages that cut a generator bus or a load bus off the grid,
// each followed by an outage that does not; every one equals itself alone,
// solved by the Newton power flow and by the DC power flow.
TEST_F(ContingencySequence, Activsg10kOutagesAfterIslandingOnesEqualThemAlone) {
  const std::string file = "ACTIVSg10k.r30";
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + file, network, true), 0);
  std::vector<char> closed(static_cast<std::size_t>(BRANCH_COUNT) + 1, 0);
  for (int b = 1; b <= BRANCH_COUNT; ++b) closed[static_cast<std::size_t>(b)] = branch_ends_closed(BRANCH[b]) ? 1 : 0;
  const std::vector<char> bridge = ISLAND_BRIDGES(closed);
  std::vector<Outage> list;
  int with_gen = 0, without = 0;
  for (int b = 1; b <= BRANCH_COUNT && list.size() < 16; b += 7) {
    if (!bridge[static_cast<std::size_t>(b)]) continue;
    const int t = BUS_FIND_INDEX(BRANCH[b].TOBUS), f = BUS_FIND_INDEX(BRANCH[b].FROMBUS);
    const bool gen = GEN[t].LIST > 0 || GEN[f].LIST > 0;
    if (gen ? with_gen >= 4 : without >= 4) continue;
    (gen ? with_gen : without) += 1;
    list.push_back({BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT});
    for (int q = b + 1; q <= BRANCH_COUNT; ++q) {
      if (bridge[static_cast<std::size_t>(q)] || !closed[static_cast<std::size_t>(q)]) continue;
      list.push_back({BRANCH[q].FROMBUS, BRANCH[q].TOBUS, BRANCH[q].CKT});
      break;
    }
  }
  ASSERT_GE(with_gen, 1);
  ASSERT_GE(without, 1);
  // AC, then DC: an outage that leaves a load bus dead clears its load's
  // evaluation, which the DC solution reads as it stands.
  for (const bool by_dc : {false, true}) {
    SCOPED_TRACE(by_dc ? "DC" : "AC");
    dc = by_dc;
    const std::vector<State> together = run(file, list);
    int converged = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
      const State alone = run(file, {list[k]})[1];
      expect_same(together[k + 1], alone,
                  "outage " + std::to_string(list[k].from.main) + "-" + std::to_string(list[k].to.main));
      converged += alone.solstate == 0 ? 1 : 0;
    }
    EXPECT_GT(converged, static_cast<int>(list.size()) / 2);
  }
}

// Every branch outage of a case in one run, against each alone; with the
// contingency solutions' controls (Mvar limits, taps, shunts) acting or not.
struct WholeListCase {
  const char* file;
  bool controls;
};

class ContingencyWholeList : public ContingencySequence, public ::testing::WithParamInterface<WholeListCase> {};

TEST_P(ContingencyWholeList, EveryOutageOfTheRunEqualsItAlone) {
  const WholeListCase c = GetParam();
  settings = [c] {
    PF_SETTINGS_SET& s = PF_SETTINGS[PF_SET_CONTINGENCY];
    s.BLOCK_TAP = s.BLOCK_SHIFT = s.BLOCK_SHUNT = c.controls ? L_FALSE : L_TRUE;
  };
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + c.file, network, true), 0);
  std::vector<Outage> list;
  for (int b = 1; b <= BRANCH_COUNT; ++b) list.push_back({BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT});
  const std::vector<State> together = run(c.file, list);
  int converged = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const State alone = run(c.file, {list[k]})[1];
    expect_same(together[k + 1], alone, "outage " + std::to_string(k + 1));
    converged += alone.solstate == 0 ? 1 : 0;
  }
  EXPECT_GT(converged, static_cast<int>(list.size()) / 2);
}

INSTANTIATE_TEST_SUITE_P(PublicCases, ContingencyWholeList,
                         ::testing::Values(WholeListCase{"ieee118cdf.iee", false}, WholeListCase{"ieee118cdf.iee", true},
                                           WholeListCase{"psse_sample_r30.r30", false},
                                           WholeListCase{"psse_sample_r30.r30", true}));

}  // namespace
}  // namespace kelvora::filestest
