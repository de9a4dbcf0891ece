// The branch ranking of a contingency run on the public IEEE 57 and 118-bus
// cases, against the loadings computed again after each contingency: one by
// one through the branch records (the same bits) and from the file's own
// branch data and the solved voltages (a pi model of the test's own). Run
// with reactive limits acting, loading by current, monitored-branch filters
// and branches without a rating, outages that split the network, a
// contingency without a solution and DC solutions between Newton ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "cdf_reference.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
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
  bool limits;      // generators' reactive limits act from the start
  bool by_current;  // loading from current
  bool filtered;    // a third of the branches not monitored, every seventh without a rating
  int dc_every;     // every n-th contingency solved by the DC method (0: none)
  bool held_one;    // the slave's way: one contingency at a time of a held run
  bool taps = false;  // tap changers and phase shifters under control
};

const Variant kVariants[] = {
    {"ieee57", "ieee57cdf.iee", false, false, false, 0, false},
    {"ieee57_limits_current", "ieee57cdf.iee", true, true, false, 0, false},
    {"ieee118_limits_filtered", "ieee118cdf.iee", true, false, true, 0, false},
    {"ieee118_dc_between", "ieee118cdf.iee", false, false, true, 3, false},
    {"ieee57_held_one", "ieee57cdf.iee", true, false, true, 0, true},
    {"ieee300_taps_limits", "ieee300cdf.iee", true, false, false, 0, false, true},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// Branch index -> position in the file (parallel circuits by their order).
std::vector<int> file_positions(const CdfCase& c) {
  std::map<std::pair<int, int>, std::vector<int>> by_ends;
  for (int q = 0; q < static_cast<int>(c.branches.size()); ++q) {
    by_ends[{c.branches[static_cast<std::size_t>(q)].from, c.branches[static_cast<std::size_t>(q)].to}].push_back(q);
  }
  std::map<std::pair<int, int>, std::size_t> used;
  std::vector<int> pos(static_cast<std::size_t>(BRANCH_COUNT) + 1, -1);
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const std::pair<int, int> ends{BRANCH[b].FROMBUS.main, BRANCH[b].TOBUS.main};
    const auto it = by_ends.find(ends);
    if (it == by_ends.end()) continue;
    std::size_t& n = used[ends];
    if (n < it->second.size()) pos[static_cast<std::size_t>(b)] = it->second[n++];
  }
  return pos;
}

struct RunState {
  const Variant* v = nullptr;
  CdfCase c;
  std::vector<int> pos;
  int ranked = 0;
  int failed = 0;
  int split_checked = 0;  // loadings compared with the pi model
};
RunState g_run;

double rating_of(int b) {
  switch (PF_SETTINGS[PF_SET_WORKING].RATING_SET) {
    case 3: return BRANCH[b].EMERG;
    case 2: return BRANCH[b].OVERL;
    default: return BRANCH[b].NORMAL;
  }
}

// The loading of branch b from the file's data, its present tap and shift
// and the solved voltages.
double pi_model_loading(int b) {
  CdfBranch br = g_run.c.branches[static_cast<std::size_t>(g_run.pos[static_cast<std::size_t>(b)])];
  br.ratio = 1.0 / BRANCH[b].TAP;  // the record holds the reciprocal, 1 for lines
  br.shift = -BRANCH[b].DEF * 180.0 / M_PI;  // and the angle reversed, in radians
  const int f = BUS_FIND_INDEX(BRANCH[b].FROMBUS), t = BUS_FIND_INDEX(BRANCH[b].TOBUS);
  const cplx vf = std::polar(BUS[f].UM, BUS[f].UA), vt = std::polar(BUS[t].UM, BUS[t].UA);
  const auto [i_f, i_t] = Net::end_currents(br, vf, vt);
  double sf = std::abs(vf * std::conj(i_f)) * g_run.c.base, st = std::abs(vt * std::conj(i_t)) * g_run.c.base;
  if (g_run.v->by_current) {
    sf /= BUS[f].UM;
    st /= BUS[t].UM;
  }
  return std::min(999.0, 100.0 * std::max(sf, st) / rating_of(b));
}

struct Entry {
  double value;
  int index;
};

// The ten largest loadings above 0 of the monitored branches, each from the
// one-branch routine, equal values in increasing branch order.
std::vector<Entry> expected_top() {
  std::vector<Entry> all;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (!BRANCH_IS_MONITORED(b)) continue;
    double l = 0.0, flow = 0.0, rating = 0.0;
    BRANCH_LOADING(b, l, flow, rating);
    if (l > 0.0) all.push_back({l, b});
    // The record routine itself against the pi model (at the present tap and
    // shift), where both ends are closed and the branch is a line or a
    // transformer without charging (whose place the model leaves open).
    const int q = g_run.pos[static_cast<std::size_t>(b)];
    const bool alike = q >= 0 && (g_run.c.branches[static_cast<std::size_t>(q)].ratio == 0.0 ||
                                  g_run.c.branches[static_cast<std::size_t>(q)].b == 0.0);
    if (rating > 0.0 && branch_ends_closed(BRANCH[b]) && alike) {
      EXPECT_NEAR(l, pi_model_loading(b), 1e-7) << "branch " << b;
      ++g_run.split_checked;
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.value > b.value; });
  if (all.size() > 10) all.resize(10);
  return all;
}

// The last monitored branch with a rating: the one a loading walk leaves selected.
int last_rated() {
  for (int b = BRANCH_COUNT; b >= 1; --b) {
    if (BRANCH_IS_MONITORED(b) && rating_of(b) > 0.0) return b;
  }
  return 0;
}

// The from-end flows the end of the solution put into slot 1, against the
// one-branch routine's.
void expect_slot_flows() {
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    double p = 0.0, q = 0.0;
    BRANCH_FLOW_AT_END(b, BRANCH[b].FROMIDX, p, q);
    EXPECT_EQ(BRANCHST[b].MWFLOW[0], p) << "branch " << b;
  }
}

// The voltage changes since the pre-contingency point, each from the
// record of slot 2 (the ranking within a run reads its own copy of that
// point): the ten largest above 0, equal values in increasing bus order.
void expect_voltage_changes(const PFCTG_REC& r) {
  std::vector<Entry> dv;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const double d = std::fabs(BUS[i].UM - BUSST[i].SLOT[1].UM);
    if (BUS_IS_MONITORED(i) && d > 0.0) dv.push_back({d, i});
  }
  std::stable_sort(dv.begin(), dv.end(), [](const Entry& a, const Entry& b) { return a.value > b.value; });
  if (dv.size() > 10) dv.resize(10);
  ASSERT_EQ(r.NDV, static_cast<int>(dv.size()));
  for (std::size_t j = 0; j < dv.size(); ++j) {
    EXPECT_EQ(r.REP[j].DV, dv[j].value) << "entry " << j;
    EXPECT_EQ(r.REP[j].BUSDV, BUS[dv[j].index].NUM) << "entry " << j;
  }
}

void check_ranking(int k, int status) {
  if (status != 0) {
    ++g_run.failed;
  } else {
    ++g_run.ranked;
    const PFCTG_REC& r = PFCTG[k];
    const int last = last_rated();
    ASSERT_GT(last, 0);
    EXPECT_EQ(&BRANCH_CURRENT(), &BRANCH[last]) << "contingency " << k;
    if (!IS_TRUE(PFCTG_DCPF_FLAG)) expect_slot_flows();
    const std::vector<Entry> top = expected_top();
    ASSERT_EQ(r.NLOADING, static_cast<int>(top.size())) << "contingency " << k;
    ASSERT_FALSE(top.empty());
    EXPECT_LT(top.back().value, 999.0) << "contingency " << k;
    for (std::size_t j = 0; j < top.size(); ++j) {
      const BRANCH_REC& b = BRANCH[top[j].index];
      // Bit for bit: the loading the ranking took is the one-branch routine's.
      EXPECT_EQ(r.REP[j].LOADING, top[j].value) << "contingency " << k << " entry " << j;
      EXPECT_TRUE(r.REP[j].BUSFROM == b.FROMBUS && r.REP[j].BUSTO == b.TOBUS && r.REP[j].CKT == b.CKT)
          << "contingency " << k << " entry " << j;
    }
    expect_voltage_changes(r);
  }
  if (g_run.v->dc_every > 0) PFCTG_DCPF_FLAG = TO_LOGICAL((k + 1) % g_run.v->dc_every == 0);
}

class RankKept : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    const Variant& v = GetParam();
    std::string file;
    ASSERT_TRUE(open_sample_case(v.file, "rank_kept_", file));
    g_run = RunState{};
    g_run.v = &v;
    g_run.c = pftest::read_cdf(file);
    g_run.pos = file_positions(g_run.c);
    hold_controls_in_both_sets();
    for (int set : {PF_SET_NORMAL, PF_SET_CONTINGENCY}) {
      if (v.limits) PF_SETTINGS[set].ITER_GEN_QLIM = 0;
      if (v.taps) {
        // Continuous: the file's taps are off their steps.
        PF_SETTINGS[set].BLOCK_TAP = PF_SETTINGS[set].BLOCK_SHIFT = L_FALSE;
        PF_SETTINGS[set].DISCRETE_TAP = L_FALSE;
      }
      PF_SETTINGS[set].LOADING_BY_CURRENT = TO_LOGICAL(v.by_current);
    }
    PRM_MISMATCH_TOL = 1e-9;
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    // Ratings that load many branches beyond 100%, a few beyond 999% (and
    // the ranking's ten places not all at 999%).
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      double l = 0.0, flow = 0.0, rating = 0.0;
      BRANCH_LOADING(b, l, flow, rating);
      BRANCH[b].NORMAL = b % 61 == 7 ? 0.5 : 0.9 * flow + 5.0;
      if (!v.filtered) continue;
      if (b % 3 == 0) BRANCH[b].MONITOR = L_FALSE;
      if (b % 37 == 5) BRANCH[b].NORMAL = 0.0;
    }
    // Every branch out, a generator trip, a load no network carries and a
    // load bus cut off by opening all its branches.
    const filestest::GenAndLoadBuses buses = filestest::first_gen_and_load_buses();
    const EXTNUM pv = buses.pv, load = buses.load;
    ASSERT_NE(pv.main, 0);
    ASSERT_NE(load.main, 0);
    int cut = 0;
    for (int i = BUS_COUNT(); i >= 1 && cut == 0; --i) {
      if (BUS[i].TB != 2 && BUS[i].TB != 3) cut = i;
    }
    ASSERT_GT(cut, 0);
    PFCTG_RESET_COUNT();
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      int k = PFCTG_APPEND("OUT" + std::to_string(b), s);
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, s);
      ASSERT_EQ(s, 0);
      if (b == 4) {
        k = PFCTG_APPEND("HUGE", s);
        PFEVT_INSERT(k, L_TRUE, PFEVT_T_LOAD, load, EXTNUM{}, FText<2>(), 90000.0, 40000.0, s);
        ASSERT_EQ(s, 0);
      } else if (b == 9) {
        k = PFCTG_APPEND("TRIP", s);
        PFEVT_INSERT(k, L_TRUE, PFEVT_T_GENOFF, pv, EXTNUM{}, FText<2>(), 0.0, 0.0, s);
        ASSERT_EQ(s, 0);
      } else if (b == 12) {
        k = PFCTG_APPEND("CUT", s);
        for (int e = 1; e <= BRANCH_COUNT; ++e) {
          if (BRANCH[e].FROMBUS != BUS[cut].NUM && BRANCH[e].TOBUS != BUS[cut].NUM) continue;
          PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[e].FROMBUS, BRANCH[e].TOBUS, BRANCH[e].CKT, 0.0, 0.0, s);
          ASSERT_EQ(s, 0);
        }
      }
    }
  }
  void TearDown() override {
    int s = 0;
    PFCTG_CASE_HOOK = nullptr;
    PFCTG_DCPF_FLAG = L_FALSE;
    PFJ_FREE(s, L_TRUE);
  }
};

TEST_P(RankKept, RankingEqualsTheLoadingsComputedAgain) {
  const Variant& v = GetParam();
  const QuietMessages quiet;
  const std::int64_t kept0 = PFCTG_RANKS_FROM_SOLUTION;
  PFCTG_RESTORE_FLAG = L_TRUE;
  if (v.held_one) {
    PFCTG_HELD_RUN_BEGIN(2);
    for (int k = 1; k <= PFCTG_COUNT(); ++k) {
      int status = 0, branch = 0, bus = 0;
      double loading = 0.0, margin = 0.0;
      PFCTG_HELD_RUN_ONE(status, loading, branch, margin, bus, k, false);
      ASSERT_FALSE(MSG_IS_SEVERE(status));
      check_ranking(k, status);
      if (status == 0) {
        // The worst branch handed back is the ranking's first entry.
        const PFCTG_REC& r = PFCTG[k];
        ASSERT_GT(r.NLOADING, 0);
        EXPECT_EQ(loading, r.REP[0].LOADING) << k;
        EXPECT_TRUE(BRANCH[branch].FROMBUS == r.REP[0].BUSFROM && BRANCH[branch].TOBUS == r.REP[0].BUSTO) << k;
      }
    }
    PFCTG_HELD_RUN_END();
  } else {
    PFCTG_CASE_HOOK = check_ranking;
    int status = 0;
    PFCTG_ANALYSIS_RUN(false, status);
    PFCTG_CASE_HOOK = nullptr;
    EXPECT_FALSE(MSG_IS_SEVERE(status));
  }
  const std::int64_t kept = PFCTG_RANKS_FROM_SOLUTION - kept0;
  EXPECT_GT(g_run.ranked, BRANCH_COUNT / 2);
  EXPECT_GE(g_run.failed, 2);  // the load no network carries, the outages that split it
  EXPECT_GT(g_run.split_checked, 100);
  // The loadings kept at the end of the solution served every ranking after
  // a Newton solution but the run's first, none after a DC one.
  if (v.dc_every > 0) {
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, g_run.ranked - g_run.ranked / v.dc_every + 1);
  } else {
    EXPECT_GE(kept, g_run.ranked - 1);
  }
}

// Asked for at the end of a solution in any order, with branches without a
// rating, ends that are not the branch's, a branch open at one end and one
// not in the table, the loadings equal those of the one-branch routine after
// the solution, and the slot gets the same flows as without asks.
std::vector<BranchLoadingAsk> g_asks;
std::vector<double> g_at_finish;

bool loadings_at_finish(int slot) {
  g_at_finish.assign(g_asks.size(), -1.0);
  BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(slot, g_asks, g_at_finish);
  return true;
}

TEST(RankKeptWalk, AsksInAnyOrderGiveTheOneBranchLoadings) {
  for (const char* name : {"ieee57cdf.iee", "ieee118cdf.iee"}) {
    SCOPED_TRACE(name);
    PRM_SET_DEFAULTS();
    const QuietMessages quiet;
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + name, network, true), 0);
    for (int b = 1; b <= BRANCH_COUNT; ++b) BRANCH[b].NORMAL = b % 5 == 0 ? 0.0 : 20.0 + b;
    BRANCH[3].BRKT = L_FALSE;  // branch 3 open at its to end
    g_asks.clear();
    for (int b = BRANCH_COUNT; b >= 1; --b) {
      const int f = BUS_FIND_INDEX(BRANCH[b].FROMBUS), t = BUS_FIND_INDEX(BRANCH[b].TOBUS);
      g_asks.push_back({b, f, t, BRANCH_RATING(b)});
      if (b % 7 == 0) g_asks.push_back({b, t, f, BRANCH_RATING(b)});   // ends swapped
      if (b % 9 == 0) g_asks.push_back({b, f, f, BRANCH_RATING(b)});   // one bus at both ends
    }
    g_asks.push_back({BRANCH_COUNT + 1, 1, 2, 50.0});  // beyond the table
    std::sort(g_asks.begin() + 10, g_asks.begin() + 40,
              [](const BranchLoadingAsk& a, const BranchLoadingAsk& b) { return a.branch < b.branch; });
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    PF_FINISH_HOOK = loadings_at_finish;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    PF_FINISH_HOOK = nullptr;
    ASSERT_EQ(PF_RESULT_CODE, 0);
    ASSERT_EQ(g_at_finish.size(), g_asks.size());
    std::vector<double> after(g_asks.size(), -2.0);
    BRANCH_LOADINGS_KNOWN(nullptr, g_asks, after);
    for (std::size_t j = 0; j < g_asks.size(); ++j) {
      double one = 999.0, flow = 0.0;
      if (g_asks[j].rating > 0.0) {
        BRANCH_LOADING_KNOWN(g_asks[j].branch, g_asks[j].from, g_asks[j].to, g_asks[j].rating, one, flow);
      }
      EXPECT_EQ(g_at_finish[j], one) << "ask " << j << " branch " << g_asks[j].branch;
      EXPECT_EQ(after[j], one) << "ask " << j;
    }
    expect_slot_flows();
    PFJ_FREE(s, L_TRUE);
  }
}

INSTANTIATE_TEST_SUITE_P(PublicCases, RankKept, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvora::filestest
