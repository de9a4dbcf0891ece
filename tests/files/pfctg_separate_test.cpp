// Every outage of a contingency run on the public PSS/E cases against the
// case edited as a user edits it (the branch's breakers opened, the units of
// a generator bus taken out of service) and solved on its own, by the Newton
// power flow with the contingency options or by the DC power flow: the same
// outcome and the same voltages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
#include "steady/dcpf.h"
#include "steady/pf_newton.h"
#include "steady/pfest.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

struct Outage {
  bool branch = true;
  EXTNUM from, to;
  FText<2> ckt;
};

using State = testctg::CtgState;

class ContingencySeparate : public ::testing::Test {
 protected:
  void SetUp() override {
    PF_STEADY_SERVICES_INSTALL();
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
  }
  void TearDown() override {
    PFCTG_CASE_HOOK = nullptr;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }
  // The case opened afresh and solved tightly.
  void open_solved(const std::string& file, bool flat) {
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + file, network, true), 0);
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    PRM_MISMATCH_TOL = 1e-11;
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    PF_SETTINGS[PF_SET_NORMAL].FLAT_START = TO_LOGICAL(flat);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    PF_SETTINGS[PF_SET_NORMAL].FLAT_START = L_FALSE;
    ASSERT_EQ(PF_RESULT_CODE, 0) << file;
  }
  std::vector<State> run(const std::string& file, bool flat, bool dc, const std::vector<Outage>& list) {
    EXPECT_NO_FATAL_FAILURE(open_solved(file, flat));
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    PFCTG_RESET_COUNT();
    for (const Outage& o : list) {
      const int k = PFCTG_APPEND("C" + std::to_string(PFCTG_COUNT() + 1), s);
      if (o.branch) {
        PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, o.from, o.to, o.ckt, 0.0, 0.0, s);
      } else {
        PFEVT_INSERT(k, L_TRUE, PFEVT_T_GENOFF, o.from, EXTNUM{}, FText<2>(), 0.0, 0.0, s);
      }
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
  // The outage made by hand on the solved case and solved by the normal
  // Newton power flow with the contingency options.
  State separate(const std::string& file, bool flat, bool dc, const Outage& o) {
    State r;
    EXPECT_NO_FATAL_FAILURE(open_solved(file, flat));
    if (o.branch) {
      const int b = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(o.from), BUS_FIND_INDEX(o.to), o.ckt);
      EXPECT_GT(b, 0);
      BRANCH[b].BRKF = L_FALSE;
      BRANCH[b].BRKT = L_FALSE;
    } else {
      const int i = BUS_FIND_INDEX(o.from);
      for (int u = GEN[i].LIST; u > 0; u = GENUNIT[u].NEXT) GENUNIT[u].STAT = L_FALSE;
      GEN_SUM_UNITS(i);
    }
    int islands = 0;
    NETWORK_ISLAND_CHECK(islands);
    int s = 0;
    if (dc) {
      // As Run > DC Power Flow solves it.
      BUS_INIT_EQ_CODES(s, L_FALSE, 0);
      if (s == 0) DCPF_SOLVE(s);
      r.solstate = s == 0 ? 0 : 1;
    } else {
      PF_SETTINGS_SET normal = PF_SETTINGS[PF_SET_NORMAL];
      PF_SETTINGS[PF_SET_NORMAL] = PF_SETTINGS[PF_SET_CONTINGENCY];
      PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
      PF_SETTINGS[PF_SET_NORMAL] = normal;
      r.solstate = PF_RESULT_CODE == 0 ? 0 : 1;
    }
    PFJ_FREE(s, L_TRUE);
    if (r.solstate == 0) {
      for (int i = 1; i <= BUS_COUNT(); ++i) {
        r.um.push_back(BUS[i].UM);
        r.ua.push_back(BUS[i].UA);
      }
    }
    return r;
  }
};

struct SeparateCase {
  const char* file;
  bool flat;  // the base case solved from a flat start
  bool dc;
  int converged;  // at least
};

class ContingencyAgainstEditedCase : public ContingencySeparate, public ::testing::WithParamInterface<SeparateCase> {};

// Each branch outage and each outage of a generator bus's units (the swing
// bus's apart). An outage that one way solves and the other does not fails
// the test as much as voltages that differ.
TEST_P(ContingencyAgainstEditedCase, EveryOutageEqualsTheEditedCaseSolvedAlone) {
  const SeparateCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open_solved(c.file, c.flat));
  std::vector<Outage> list;
  for (int b = 1; b <= BRANCH_COUNT; ++b) list.push_back({true, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT});
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (GEN[i].LIST > 0 && GEN_UNITS_IN_SERVICE(i) > 0 && BUS[i].TB != 3) list.push_back({false, BUS[i].NUM, {}, {}});
  }
  const std::vector<State> together = run(c.file, c.flat, c.dc, list);
  int converged = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const State alone = separate(c.file, c.flat, c.dc, list[k]);
    const State& got = together[k + 1];
    const std::string what = (list[k].branch ? "branch " : "units at ") + EXTNUM_TO_TEXT(list[k].from).trimmed() +
                             (list[k].branch ? "-" + EXTNUM_TO_TEXT(list[k].to).trimmed() + " " + list[k].ckt.str() : "");
    ASSERT_EQ(got.solstate, alone.solstate) << what;
    if (alone.solstate != 0) continue;
    ++converged;
    for (std::size_t i = 0; i < alone.um.size(); ++i) {
      EXPECT_NEAR(got.um[i], alone.um[i], 1e-8) << what << " bus " << EXTNUM_TO_TEXT(BUS[static_cast<int>(i) + 1].NUM).trimmed();
      EXPECT_NEAR(got.ua[i], alone.ua[i], 1e-8) << what << " bus " << EXTNUM_TO_TEXT(BUS[static_cast<int>(i) + 1].NUM).trimmed();
    }
  }
  EXPECT_GE(converged, c.converged);
}

// psse_sample: 28 of its 64 outages have no Newton solution from the base
// case with the contingency options, run or solved alone (the reactive
// limits held from the first iteration send them away).
INSTANTIATE_TEST_SUITE_P(PsseCases, ContingencyAgainstEditedCase,
                         ::testing::Values(SeparateCase{"psse_sample_r30.r30", false, false, 36},
                                           SeparateCase{"psse_sample_r30.r30", false, true, 36},
                                           SeparateCase{"t_psse_case2.r29", true, false, 12},
                                           SeparateCase{"t_psse_case2.r29", true, true, 12}));

}  // namespace
}  // namespace kelvora::filestest
