// N-1 of single branches with the power-flow controls acting: generators'
// reactive limits and the automatic swing of the default settings, and on
// the 300-bus case also tap changers, phase shifters and switched shunts in
// the contingency solutions. Each outage is first solved alone on the case
// read from its file and solved afresh, so that nothing of another outage
// can reach it. The whole list in one run, the same list in reverse order,
// and the outages solved one by one on the case kept in memory (the base
// case put back after each) must give the same outcomes and voltages; the
// base case must come back with its generators' limit totals. Outages that
// leave a generator alone in an island take its units' totals away in their
// solutions: the ones after them are where state carried over would show.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/pfctg_run.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

struct Variant {
  const char* name;
  const char* file;
  bool branch_controls;  // taps, shifts and shunts under control in the contingencies
};

const Variant kVariants[] = {
    {"ieee118_defaults", "ieee118cdf.iee", false},
    {"ieee300_defaults", "ieee300cdf.iee", false},
    {"ieee300_taps_shifts_shunts", "ieee300cdf.iee", true},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// One contingency's outcome and voltages.
struct Solution {
  std::int32_t state = -1;
  std::vector<double> um, ua;  // by bus - 1
};

Solution solution_now(std::int32_t state) {
  Solution s;
  s.state = state;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    s.um.push_back(BUS[i].UM);
    s.ua.push_back(BUS[i].UA);
  }
  return s;
}

// The generator totals a solution may re-total from the units, by bus.
std::vector<double> gen_totals() {
  std::vector<double> t;
  for (int i = 1; i <= BUS_COUNT(); ++i) t.insert(t.end(), {GEN[i].QMAX, GEN[i].QMIN, GEN[i].PMAX, GEN[i].PMIN, GEN[i].VCPART});
  return t;
}

// What the run's hook keeps: each contingency's solution, and how many left
// generator totals other than the base case's.
std::vector<Solution> g_hooked;
std::vector<double> g_base_totals;
int g_totals_changed = 0;

void keep_solution(int k, int) {
  g_hooked[static_cast<std::size_t>(k)] = solution_now(PFCTG[k].SOLSTATE);
  if (gen_totals() != g_base_totals) ++g_totals_changed;
}

class NMinusOneWithControls : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    RUN_STOP_FLAG.store(L_FALSE);
    file_ = std::string(KELVORA_TEST_DATA) + "/" + GetParam().file;
    // The 300-bus file is read without its leading "TAPE" line.
    std::string text = slurp(file_);
    if (text.rfind("TAPE", 0) == 0) {
      text.erase(0, text.find('\n') + 1);
      file_ = temp_path(std::string("controls_") + GetParam().name + ".iee").string();
      spill(file_, text);
    }
  }
  void TearDown() override {
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }

  // The case read and solved afresh with the variant's settings, the list of
  // every branch's outage made (in reverse order when asked): k-th
  // contingency -> branch in branch_of_.
  void open_and_solve(bool reversed = false) {
    PRM_SET_DEFAULTS();
    PRM_MISMATCH_TOL = 1e-11;
    // Published with its taps off their steps.
    PF_SETTINGS[PF_SET_NORMAL].DISCRETE_TAP = L_FALSE;
    if (GetParam().branch_controls) {
      PF_SETTINGS_SET& c = PF_SETTINGS[PF_SET_CONTINGENCY];
      c.BLOCK_TAP = c.BLOCK_SHIFT = c.BLOCK_SHUNT = L_FALSE;
    }
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file_, network, true), 0);
    ASSERT_NO_FATAL_FAILURE(solve_base_case_on_a_new_store());
    int s = 0;
    PFCTG_RESET_COUNT();
    branch_of_.assign(1, 0);
    for (int j = 1; j <= BRANCH_COUNT; ++j) {
      const int b = reversed ? BRANCH_COUNT + 1 - j : j;
      const int k = PFCTG_APPEND("OUT" + std::to_string(b), s);
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, s);
      ASSERT_EQ(s, 0);
      branch_of_.push_back(b);
    }
  }

  // The whole list in one run, by branch.
  std::vector<Solution> run(bool reversed) {
    open_and_solve(reversed);
    g_hooked.assign(static_cast<std::size_t>(PFCTG_COUNT()) + 1, {});
    g_base_totals = gen_totals();
    g_totals_changed = 0;
    PFCTG_RESTORE_FLAG = L_TRUE;
    PFCTG_CASE_HOOK = keep_solution;
    int status = 0;
    PFCTG_ANALYSIS_RUN(false, status);
    PFCTG_CASE_HOOK = nullptr;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(gen_totals() == g_base_totals);
    std::vector<Solution> by_branch(g_hooked.size());
    for (int k = 1; k < static_cast<int>(g_hooked.size()); ++k) {
      by_branch[static_cast<std::size_t>(branch_of_[static_cast<std::size_t>(k)])] = g_hooked[static_cast<std::size_t>(k)];
    }
    return by_branch;
  }

  // Every outage solved alone, each on a case read afresh, by branch.
  std::vector<Solution> each_on_a_fresh_case() {
    open_and_solve();
    std::vector<Solution> r(static_cast<std::size_t>(PFCTG_COUNT()) + 1);
    for (int k = 1; k < static_cast<int>(r.size()); ++k) {
      if (k > 1) open_and_solve();
      int status = 0, branch = 0, bus = 0;
      double loading = 0.0, margin = 0.0;
      PFCTG_RUN_ONE(status, loading, branch, margin, bus, k, false, false, 2);
      r[static_cast<std::size_t>(k)] = solution_now(PFCTG[k].SOLSTATE);
    }
    return r;
  }

  // Every outage solved alone one after the other on the case kept in
  // memory, the base case put back after each; the generator totals must
  // come back every time.
  std::vector<Solution> one_by_one() {
    open_and_solve();
    const std::vector<double> base = gen_totals();
    std::vector<Solution> r(static_cast<std::size_t>(PFCTG_COUNT()) + 1);
    for (int k = 1; k < static_cast<int>(r.size()); ++k) {
      int status = 0, branch = 0, bus = 0;
      double loading = 0.0, margin = 0.0;
      PFCTG_RUN_ONE(status, loading, branch, margin, bus, k, false, false, 2);
      r[static_cast<std::size_t>(k)] = solution_now(PFCTG[k].SOLSTATE);
      PFCTG_RESTORE_SLOT(2);
      EXPECT_TRUE(gen_totals() == base) << "after outage " << k;
    }
    return r;
  }

  std::string file_;
  std::vector<int> branch_of_;
};

// Same outcome for every outage, and for each converged one the same
// voltages within 1e-8 pu; returns how many converged.
int expect_same(const std::vector<Solution>& x, const std::vector<Solution>& y, const char* what) {
  int converged = 0;
  EXPECT_EQ(x.size(), y.size()) << what;
  for (std::size_t b = 1; b < std::min(x.size(), y.size()); ++b) {
    EXPECT_EQ(x[b].state, y[b].state) << what << ": outage of branch " << b;
    if (x[b].state != PFCTG_CONVERGED || y[b].state != PFCTG_CONVERGED) continue;
    ++converged;
    double worst = 0.0;
    for (std::size_t i = 0; i < x[b].um.size(); ++i) {
      worst = std::max({worst, std::fabs(x[b].um[i] - y[b].um[i]), std::fabs(x[b].ua[i] - y[b].ua[i])});
    }
    EXPECT_LE(worst, 1e-8) << what << ": outage of branch " << b;
  }
  return converged;
}

TEST_P(NMinusOneWithControls, RunInEitherOrderAndOneByOneEqualEachOutageOnAFreshCase) {
  QuietMessages quiet;
  const std::vector<Solution> fresh = each_on_a_fresh_case();
  const std::vector<Solution> forward = run(false);
  // Generators left alone in islands: the outages after them test the way back.
  EXPECT_GE(g_totals_changed, 1);
  EXPECT_GT(expect_same(forward, fresh, "run"), 100);
  expect_same(run(true), forward, "reversed run");
  expect_same(one_by_one(), fresh, "one by one");
}

// A held run (the distributed slaves' way) ended after an outage that took
// generator totals away, and the base case put back: the totals come back
// with it, for the held run's next contingency and for any other.
TEST_P(NMinusOneWithControls, HeldRunEndedAfterAnIslandHandsBackTheGeneratorTotals) {
  QuietMessages quiet;
  open_and_solve();
  const std::vector<double> base = gen_totals();
  int status = 0, branch = 0, bus = 0;
  double loading = 0.0, margin = 0.0;
  bool found = false;
  PFCTG_HELD_RUN_BEGIN(2);
  for (int k = 1; k <= PFCTG_COUNT() && !found; ++k) {
    PFCTG_HELD_RUN_ONE(status, loading, branch, margin, bus, k, false);
    found = gen_totals() != base;
  }
  PFCTG_HELD_RUN_END();
  ASSERT_TRUE(found);
  PFCTG_BASE_RESTORE(2, false);
  EXPECT_TRUE(gen_totals() == base);
}

INSTANTIATE_TEST_SUITE_P(PublicCases, NMinusOneWithControls, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvora::filestest
