// Full N-1 of single branches on the public IEEE 14, 30, 57 and 118-bus
// cases. Every outage that keeps the network in one piece is solved again
// here by a dense Newton method of the test's own, built from the file's
// data with the branch left out and the load law of the contingency
// solutions; the contingency run must give the same voltages and branch
// flows. The rankings kept for each contingency must equal a plain
// sort of the same network state, and the run must hand the base case back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "cdf_reference.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/case_slots.h"
#include "services/dispatch/case_files.h"
#include "reports/udt.h"
#include "services/dispatch/pfctg_run.h"
#include "steady/pfctg_solve.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"
#include "network/load/load.h"
#include "network/groups/area.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"

namespace kelvora::filestest {
namespace {

using cplx = std::complex<double>;
using pftest::CdfBranch;
using pftest::CdfBus;
using pftest::CdfCase;

// ------------------------------------------------------------ reference solve

struct Reference {
  std::vector<cplx> v;  // by position in the file's bus list
  bool islanded = false;
  bool converged = false;
};

// What a constant-power load draws at voltage magnitude u, as a share of
// its value: all of it down to the threshold vmin, below it the impedance
// that draws all of it at vmin.
double load_share(double u, double vmin) { return u < vmin ? (u * u) / (vmin * vmin) : 1.0; }

// Polar Newton with every generator bus holding its set voltage, constant
// power loads that turn into impedances below vmin, the swing angle of the
// start, branch `out` left out; the Jacobian by central differences.
Reference reference_solve(const Net& net, std::vector<cplx> v, int out, double vmin) {
  Reference r;
  r.islanded = !net.connected_without(out);
  if (r.islanded) return r;
  const CdfCase& c = net.c;
  const int n = net.n;
  std::vector<int> theta, mag;  // positions whose angle / magnitude are unknowns
  for (int k = 0; k < n; ++k) {
    const CdfBus& b = c.buses[static_cast<std::size_t>(k)];
    if (b.type == 3) continue;
    theta.push_back(k);
    if (b.type != 2) mag.push_back(k);
    if (b.type == 2) v[static_cast<std::size_t>(k)] = std::polar(b.vspec > 0.0 ? b.vspec : b.v, std::arg(v[static_cast<std::size_t>(k)]));
  }
  const std::size_t m = theta.size() + mag.size();
  auto residual = [&](const std::vector<cplx>& vv) {
    const std::vector<cplx> inj = net.injections(vv, out);
    std::vector<double> f(m);
    std::size_t row = 0;
    for (int k : theta) {
      const CdfBus& b = c.buses[static_cast<std::size_t>(k)];
      const cplx s = vv[static_cast<std::size_t>(k)] * std::conj(inj[static_cast<std::size_t>(k)]);
      f[row++] = s.real() - (b.pg - b.pl * load_share(std::abs(vv[static_cast<std::size_t>(k)]), vmin)) / c.base;
    }
    for (int k : mag) {
      const CdfBus& b = c.buses[static_cast<std::size_t>(k)];
      const cplx s = vv[static_cast<std::size_t>(k)] * std::conj(inj[static_cast<std::size_t>(k)]);
      f[row++] = s.imag() - (b.qg - b.ql * load_share(std::abs(vv[static_cast<std::size_t>(k)]), vmin)) / c.base;
    }
    return f;
  };
  // The bus of each unknown (and of each equation, in the same order).
  std::vector<int> bus_of(theta);
  bus_of.insert(bus_of.end(), mag.begin(), mag.end());
  // Unknowns whose buses share no neighbour touch no common equation, so
  // one pair of evaluations gives the columns of all of them: each group
  // keeps, by bus, the one unknown of the group whose bus is that bus or
  // a neighbour of it.
  std::vector<std::vector<int>> near(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) near[static_cast<std::size_t>(k)].push_back(k);
  for (const CdfBranch& br : c.branches) {
    near[static_cast<std::size_t>(net.pos(br.from))].push_back(net.pos(br.to));
    near[static_cast<std::size_t>(net.pos(br.to))].push_back(net.pos(br.from));
  }
  std::vector<std::vector<int>> owner;  // by group, bus position -> unknown or -1
  std::vector<std::vector<std::size_t>> members;
  for (std::size_t var = 0; var < m; ++var) {
    const std::vector<int>& touched = near[static_cast<std::size_t>(bus_of[var])];
    std::size_t g = 0;
    for (; g < owner.size(); ++g) {
      if (std::none_of(touched.begin(), touched.end(), [&](int p) { return owner[g][static_cast<std::size_t>(p)] >= 0; }))
        break;
    }
    if (g == owner.size()) {
      owner.emplace_back(static_cast<std::size_t>(n), -1);
      members.emplace_back();
    }
    for (int p : touched) owner[g][static_cast<std::size_t>(p)] = static_cast<int>(var);
    members[g].push_back(var);
  }
  auto perturbed = [&](std::size_t g, double h) {
    std::vector<cplx> moved = v;
    for (std::size_t var : members[g]) moved = moved_polar(moved, theta, mag, var, h);
    return moved;
  };
  for (int it = 0; it < 40; ++it) {
    std::vector<double> f = residual(v);
    double worst = 0.0;
    for (double x : f) worst = std::max(worst, std::fabs(x));
    if (worst < 1e-12) {
      r.converged = true;
      break;
    }
    std::vector<std::vector<double>> jac(m, std::vector<double>(m));
    const double h = 1e-7;
    for (std::size_t g = 0; g < owner.size(); ++g) {
      const std::vector<double> fp = residual(perturbed(g, h));
      const std::vector<double> fm = residual(perturbed(g, -h));
      for (std::size_t row = 0; row < m; ++row) {
        const int var = owner[g][static_cast<std::size_t>(bus_of[row])];
        if (var >= 0) jac[row][static_cast<std::size_t>(var)] = (fp[row] - fm[row]) / (2.0 * h);
      }
    }
    if (!dense_solve(jac, f)) return r;
    for (std::size_t var = 0; var < m; ++var) v = moved_polar(v, theta, mag, var, -f[var]);
  }
  r.v = v;
  return r;
}

// ------------------------------------------------------------ brute-force ranking

struct Entry {
  double value;
  int index;
};

// The n largest values above the ranking's start value, equal values in
// increasing index order.
std::vector<Entry> top(std::vector<Entry> all, int n, double start = 0.0) {
  std::erase_if(all, [start](const Entry& e) { return !(e.value > start); });
  std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.value > b.value; });
  if (static_cast<int>(all.size()) > n) all.resize(static_cast<std::size_t>(n));
  return all;
}

void expect_ranking_is_a_sort(int k) {
  const PFCTG_REC& r = PFCTG[k];
  const int nbus = BUS_COUNT();
  const int nb = std::min(10, nbus);
  std::vector<Entry> dv, over, under, dqg, load;
  for (int i = 1; i <= nbus; ++i) {
    if (!BUS_IS_MONITORED(i)) continue;
    dv.push_back({std::fabs(BUS[i].UM - BUSST[i].SLOT[1].UM), i});
    if (BUS[i].UM - BUS[i].VMAX > 0.0) over.push_back({BUS[i].UM - BUS[i].VMAX, i});
    if (BUS[i].VMIN - BUS[i].UM > 0.0) under.push_back({BUS[i].VMIN - BUS[i].UM, i});
    if (BUS_IS_PV_OR_SWING(i)) dqg.push_back({(GEN[i].QG - GENST[i].QG[1]) * SYSTEM_MVA_BASE, i});
  }
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (!BRANCH_IS_MONITORED(b)) continue;
    double l = 0.0, flow = 0.0, rating = 0.0;
    BRANCH_LOADING(b, l, flow, rating);
    load.push_back({l, b});
  }
  const auto tdv = top(dv, nb), tover = top(over, nb), tunder = top(under, nb), tdqg = top(dqg, nb, -10000.0);
  const auto tload = top(load, std::min(10, BRANCH_COUNT));
  ASSERT_EQ(r.NDV, static_cast<int>(tdv.size()));
  ASSERT_EQ(r.NVHIGH, static_cast<int>(tover.size()));
  ASSERT_EQ(r.NVLOW, static_cast<int>(tunder.size()));
  ASSERT_EQ(r.NDQG, static_cast<int>(tdqg.size()));
  ASSERT_EQ(r.NLOADING, static_cast<int>(tload.size()));
  for (std::size_t j = 0; j < tdv.size(); ++j) {
    EXPECT_EQ(r.REP[j].BUSDV, BUS[tdv[j].index].NUM) << k << " dv " << j;
    EXPECT_DOUBLE_EQ(r.REP[j].DV, tdv[j].value);
  }
  for (std::size_t j = 0; j < tover.size(); ++j) {
    EXPECT_EQ(r.REP[j].BUSVHIGH, BUS[tover[j].index].NUM) << k << " over " << j;
    EXPECT_DOUBLE_EQ(r.REP[j].VHIGH, BUS[tover[j].index].UM);
  }
  for (std::size_t j = 0; j < tunder.size(); ++j) {
    EXPECT_EQ(r.REP[j].BUSVLOW, BUS[tunder[j].index].NUM) << k << " under " << j;
    EXPECT_DOUBLE_EQ(r.REP[j].VLOW, BUS[tunder[j].index].UM);
  }
  for (std::size_t j = 0; j < tdqg.size(); ++j) {
    EXPECT_EQ(r.REP[j].BUSDQG, BUS[tdqg[j].index].NUM) << k << " dqg " << j;
    EXPECT_NEAR(r.REP[j].DQG, tdqg[j].value, 1e-9);
  }
  for (std::size_t j = 0; j < tload.size(); ++j) {
    EXPECT_EQ(r.REP[j].BUSFROM, BRANCH[tload[j].index].FROMBUS) << k << " loading " << j;
    EXPECT_EQ(r.REP[j].CKT, BRANCH[tload[j].index].CKT);
    EXPECT_DOUBLE_EQ(r.REP[j].LOADING, tload[j].value);
  }
}

// ------------------------------------------------------------ the test

// The file's branch that each branch of the table is (by table index from
// 1): the same two ends, and parallel circuits paired in the order they
// come, since the file gives them all the same circuit number. -1 when
// none is left.
std::vector<int> file_branch_of_table(const CdfCase& c) {
  std::vector<int> e(static_cast<std::size_t>(BRANCH_COUNT) + 1, -1);
  std::vector<bool> taken(c.branches.size(), false);
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    for (std::size_t q = 0; q < c.branches.size(); ++q) {
      const CdfBranch& br = c.branches[q];
      if (taken[q] || EXTNUM{br.from, 0} != BRANCH[b].FROMBUS || EXTNUM{br.to, 0} != BRANCH[b].TOBUS) continue;
      taken[q] = true;
      e[static_cast<std::size_t>(b)] = static_cast<int>(q);
      break;
    }
  }
  return e;
}

// The contingency solutions' load threshold: some outages of the 57-bus
// case take buses below it.
constexpr double kLoadThreshold = 0.8;

class NMinusOne : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
    const std::string file = std::string(KELVORA_TEST_DATA) + "/" + GetParam();
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network, true), 0);
    c_ = pftest::read_cdf(file);
    // The reference solve knows nothing of limits and controls.
    hold_controls_in_both_sets();
    PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P = kLoadThreshold;
    PRM_MISMATCH_TOL = 1e-11;
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    // Limits and ratings that make every ranking hold entries.
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      BUS[i].VMIN = 1.02;
      BUS[i].VMAX = 1.05;
    }
    for (int b = 1; b <= BRANCH_COUNT; ++b) BRANCH[b].NORMAL = 40.0;
    PFCTG_RESET_COUNT();
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      const int k = PFCTG_APPEND("OUT" + std::to_string(b), s);
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, s);
      ASSERT_EQ(s, 0);
    }
  }
  void TearDown() override {
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }
  int every_outage_matches(double vmin);
  CdfCase c_;
};

// Every outage of the list solved alone with the contingency solutions'
// load threshold at vmin and compared with the reference; returns how many
// outages the reference finds no solution for (the run must report those
// unsolved).
int NMinusOne::every_outage_matches(double vmin) {
  PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P = vmin;
  const Net net(c_);
  std::vector<cplx> base(static_cast<std::size_t>(net.n));
  for (int k = 0; k < net.n; ++k) {
    const int i = BUS_FIND_INDEX(EXTNUM{c_.buses[static_cast<std::size_t>(k)].number, 0});
    base[static_cast<std::size_t>(k)] = std::polar(BUS[i].UM, BUS[i].UA);
  }
  const std::vector<int> in_file = file_branch_of_table(c_);
  int compared = 0, islanding = 0, unsolved = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const int e = in_file[static_cast<std::size_t>(b)];
    EXPECT_GE(e, 0);
    if (e < 0) return -1;
    const Reference ref = reference_solve(net, base, e, vmin);
    int status = 0, branch = 0, bus = 0;
    double loading = 0.0, margin = 0.0;
    PFCTG_RUN_ONE(status, loading, branch, margin, bus, b, false, false, 2);
    if (ref.islanded) {
      ++islanding;
      EXPECT_NE(status, 0) << "outage " << b;
      EXPECT_EQ(PFCTG[b].SOLSTATE, PFCTG_NOT_SOLVED) << "outage " << b;
      EXPECT_EQ(loading, 101.0);
    } else if (!ref.converged) {
      ++unsolved;
      EXPECT_NE(status, 0) << "outage " << b;
      EXPECT_EQ(PFCTG[b].SOLSTATE, PFCTG_NOT_CONVERGED) << "outage " << b;
    } else {
      EXPECT_EQ(status, 0) << "outage " << b;
      if (status != 0) return -1;
      ++compared;
      for (int k = 0; k < net.n; ++k) {
        const int i = BUS_FIND_INDEX(EXTNUM{c_.buses[static_cast<std::size_t>(k)].number, 0});
        const cplx vr = ref.v[static_cast<std::size_t>(k)];
        EXPECT_NEAR(BUS[i].UM, std::abs(vr), 1e-6) << "outage " << b << " bus " << BUS[i].NUM.main;
        EXPECT_NEAR(BUS[i].UA, std::arg(vr), 1e-6) << "outage " << b << " bus " << BUS[i].NUM.main;
      }
      for (int q = 1; q <= BRANCH_COUNT; ++q) {
        if (q == b) continue;
        const CdfBranch& br = c_.branches[static_cast<std::size_t>(in_file[static_cast<std::size_t>(q)])];
        const auto f = static_cast<std::size_t>(net.pos(br.from)), t = static_cast<std::size_t>(net.pos(br.to));
        const auto [i_f, i_t] = Net::end_currents(br, ref.v[f], ref.v[t]);
        const cplx sf = ref.v[f] * std::conj(i_f) * c_.base, st = ref.v[t] * std::conj(i_t) * c_.base;
        double p = 0.0, qv = 0.0;
        BRANCH_FLOW_AT_END(q, BUS_FIND_INDEX(BRANCH[q].FROMBUS), p, qv);
        EXPECT_NEAR(p, sf.real(), 1e-4) << "outage " << b << " branch " << q;  // 1e-6 pu
        EXPECT_NEAR(qv, sf.imag(), 1e-4) << "outage " << b << " branch " << q;
        BRANCH_FLOW_AT_END(q, BUS_FIND_INDEX(BRANCH[q].TOBUS), p, qv);
        EXPECT_NEAR(p, st.real(), 1e-4) << "outage " << b << " branch " << q;
        EXPECT_NEAR(qv, st.imag(), 1e-4) << "outage " << b << " branch " << q;
      }
      // The outaged branch carries nothing and the rankings are a sort.
      double p = 1.0, qv = 1.0;
      BRANCH_FLOW_AT_END(b, BUS_FIND_INDEX(BRANCH[b].FROMBUS), p, qv);
      EXPECT_EQ(p, 0.0);
      expect_ranking_is_a_sort(b);
      EXPECT_EQ(branch > 0 ? PFCTG[b].REP[0].LOADING : 0.0, loading);
    }
    CASE_STATE_RESTORE(2);
  }
  EXPECT_GT(compared, 15);
  EXPECT_GE(islanding, 1);
  return unsolved;
}

TEST_P(NMinusOne, EveryOutageMatchesAnIndependentNewtonSolution) {
  EXPECT_EQ(every_outage_matches(kLoadThreshold), 0);
}

// With the threshold at 0 every load keeps its power at any voltage: the
// outages of the 57-bus case that took loaded buses below the threshold
// now match a constant-power reference, and the one for which neither
// finds a solution is reported unsolved.
TEST_P(NMinusOne, WithoutTheLoadThresholdEveryOutageMatchesConstantPowerLoads) {
  const int unsolved = every_outage_matches(0.0);
  EXPECT_GE(unsolved, 0);
  EXPECT_LE(unsolved, 1);
}

// The voltages and island codes of each contingency of a run, by
// contingency and bus, and the island searches made up to the end of each
// contingency.
std::vector<std::vector<double>> g_run_um, g_run_ua;
std::vector<std::vector<std::int32_t>> g_run_islands;
std::vector<std::int64_t> g_run_searches;

std::vector<std::int32_t> island_codes() {
  std::vector<std::int32_t> codes;
  for (int i = 1; i <= BUS_COUNT(); ++i) codes.push_back(BUS[i].ISLAND);
  return codes;
}

void keep_run_voltages(int k, int status) {
  if (static_cast<std::size_t>(k) < g_run_searches.size()) g_run_searches[static_cast<std::size_t>(k)] = PFCTG_ISLAND_SEARCHES;
  if (static_cast<std::size_t>(k) < g_run_islands.size()) g_run_islands[static_cast<std::size_t>(k)] = island_codes();
  auto& um = g_run_um[static_cast<std::size_t>(k)];
  auto& ua = g_run_ua[static_cast<std::size_t>(k)];
  um.assign(static_cast<std::size_t>(BUS_COUNT()) + 1, 0.0);
  ua.assign(um.size(), 0.0);
  if (status != 0) return;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    um[static_cast<std::size_t>(i)] = BUS[i].UM;
    ua[static_cast<std::size_t>(i)] = BUS[i].UA;
  }
}

// Each contingency of the list solved alone, each on its own store and
// from the base case in slot 2: outcome, worst loading, voltages by bus.
struct AloneResults {
  std::vector<std::int32_t> state;
  std::vector<double> worst;
  std::vector<PFCTG_REC> ranked;  // by contingency - 1
  std::vector<std::vector<double>> um, ua;  // by contingency (from 1), bus - 1
  std::vector<std::vector<std::int32_t>> islands;  // the same
};

AloneResults solve_one_by_one() {
  AloneResults r;
  r.um.resize(static_cast<std::size_t>(PFCTG_COUNT()) + 1);
  r.ua.resize(r.um.size());
  r.islands.resize(r.um.size());
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    int status = 0, branch = 0, bus = 0;
    double loading = 0.0, margin = 0.0;
    // A store of its own: nothing of the contingency before it.
    PFJ_FREE(status, L_TRUE);
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, L_TRUE);
    EXPECT_EQ(status, 0);
    PFCTG_RUN_ONE(status, loading, branch, margin, bus, k, false, false, 2);
    r.state.push_back(PFCTG[k].SOLSTATE);
    r.worst.push_back(PFCTG[k].NLOADING > 0 ? PFCTG[k].REP[0].LOADING : -1.0);
    r.ranked.push_back(PFCTG[k]);
    r.islands[static_cast<std::size_t>(k)] = island_codes();
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      r.um[static_cast<std::size_t>(k)].push_back(BUS[i].UM);
      r.ua[static_cast<std::size_t>(k)].push_back(BUS[i].UA);
    }
    PFCTG_RESTORE_SLOT(2);
  }
  return r;
}

// Runs the whole list, keeping each contingency's voltages, and compares
// outcomes, worst loadings and voltages with the contingencies solved
// alone. Returns how many converged.
int run_matches_one_by_one(const AloneResults& alone) {
  PFCTG_RESTORE_FLAG = L_TRUE;
  g_run_um.assign(static_cast<std::size_t>(PFCTG_COUNT()) + 1, {});
  g_run_ua.assign(g_run_um.size(), {});
  g_run_searches.assign(g_run_um.size(), 0);
  g_run_islands.assign(g_run_um.size(), {});
  g_run_searches[0] = PFCTG_ISLAND_SEARCHES;
  PFCTG_CASE_HOOK = keep_run_voltages;
  int status = 0;
  PFCTG_ANALYSIS_RUN(false, status);
  PFCTG_CASE_HOOK = nullptr;
  EXPECT_EQ(status, 0);
  int compared = 0;
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    EXPECT_EQ(PFCTG[k].SOLSTATE, alone.state[static_cast<std::size_t>(k - 1)]) << k;
    // The islands as the contingency's own search finds them, searched for
    // or not.
    EXPECT_EQ(g_run_islands[static_cast<std::size_t>(k)], alone.islands[static_cast<std::size_t>(k)]) << k;
    if (PFCTG[k].SOLSTATE != 0) continue;
    EXPECT_NEAR(PFCTG[k].REP[0].LOADING, alone.worst[static_cast<std::size_t>(k - 1)], 1e-6) << k;
    // The whole branch ranking, in the same order; branches of equal
    // loadings (a chain carrying one flow) rank in either order, as the
    // round-off of the two solutions falls.
    const PFCTG_REC& a = alone.ranked[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(PFCTG[k].NLOADING, a.NLOADING) << k;
    const int ranked = std::min(PFCTG[k].NLOADING, a.NLOADING);
    for (int j = 0; j < ranked; ++j) {
      const PFCTG_REP& x = PFCTG[k].REP[static_cast<std::size_t>(j)];
      const PFCTG_REP& y = a.REP[static_cast<std::size_t>(j)];
      EXPECT_NEAR(x.LOADING, y.LOADING, 1e-6) << "contingency " << k << " entry " << j;
      const auto same_branch_equal_loading = [&](const PFCTG_REP& z) {
        return z.BUSFROM == x.BUSFROM && z.BUSTO == x.BUSTO && z.CKT == x.CKT && std::fabs(z.LOADING - x.LOADING) <= 1e-6;
      };
      // A tie with the last entry may have put either branch at the end.
      const bool tie_at_the_end = std::fabs(x.LOADING - a.REP[static_cast<std::size_t>(ranked - 1)].LOADING) <= 1e-6;
      EXPECT_TRUE(tie_at_the_end || std::any_of(a.REP.begin(), a.REP.begin() + ranked, same_branch_equal_loading))
          << "contingency " << k << " entry " << j;
    }
    ++compared;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      const auto u = static_cast<std::size_t>(i);
      EXPECT_NEAR(g_run_um[static_cast<std::size_t>(k)][u], alone.um[static_cast<std::size_t>(k)][u - 1], 1e-8)
          << "contingency " << k << " bus " << i;
      EXPECT_NEAR(g_run_ua[static_cast<std::size_t>(k)][u], alone.ua[static_cast<std::size_t>(k)][u - 1], 1e-8)
          << "contingency " << k << " bus " << i;
    }
  }
  return compared;
}

// The whole list in one run gives the same outcomes and voltages as the
// contingencies solved one by one, each on its own store, and ends on the
// base case it started from. The run orders and analyses its Jacobian once
// for all its outages.
TEST_P(NMinusOne, RunOfTheWholeListRestoresTheBaseCase) {
  std::vector<double> vm(static_cast<std::size_t>(BUS_COUNT()) + 1), va(vm.size());
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    vm[static_cast<std::size_t>(i)] = BUS[i].UM;
    va[static_cast<std::size_t>(i)] = BUS[i].UA;
  }
  const AloneResults alone = solve_one_by_one();
  const std::int64_t analyses = PFJ_ANALYSES;
  const std::int64_t in_place = PFJ_IN_PLACE_BUILDS, kept_ends = PFJ_KEPT_ENDS_BUILDS;
  EXPECT_GT(run_matches_one_by_one(alone), 15);
  EXPECT_EQ(PFJ_ANALYSES - analyses, 1);
  // Every Jacobian of the run after the first build in place reads the
  // branch ends that build recorded, the outaged branches' included (their
  // zero blocks keep the pattern), instead of the adjacency lists.
  EXPECT_GT(PFJ_IN_PLACE_BUILDS - in_place, 15);
  EXPECT_GE(PFJ_KEPT_ENDS_BUILDS - kept_ends, PFJ_IN_PLACE_BUILDS - in_place - 1);
  // Every outage that splits the network gets its island search; one that
  // does not finds the base network's islands without one, after another
  // that did not as after one that did.
  const Net net(c_);
  const std::vector<int> in_file = file_branch_of_table(c_);
  std::vector<bool> splits(static_cast<std::size_t>(BRANCH_COUNT) + 1, false);
  int split = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    splits[static_cast<std::size_t>(b)] = !net.connected_without(in_file[static_cast<std::size_t>(b)]);
    split += splits[static_cast<std::size_t>(b)] ? 1 : 0;
  }
  EXPECT_GE(split, 1);
  int left_out = 0;
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    const std::int64_t searches = g_run_searches[static_cast<std::size_t>(k)] - g_run_searches[static_cast<std::size_t>(k - 1)];
    if (splits[static_cast<std::size_t>(k)]) {
      EXPECT_EQ(searches, 1) << "outage " << k;
    } else if (k > 2) {
      EXPECT_EQ(searches, 0) << "outage " << k << (splits[static_cast<std::size_t>(k - 1)] ? ", after one that splits" : "");
    }
    left_out += searches == 0 ? 1 : 0;
  }
  EXPECT_GT(left_out, PFCTG_COUNT() / 2);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    EXPECT_DOUBLE_EQ(BUS[i].UM, vm[static_cast<std::size_t>(i)]);
    EXPECT_DOUBLE_EQ(BUS[i].UA, va[static_cast<std::size_t>(i)]);
  }
  for (int b = 1; b <= BRANCH_COUNT; ++b) EXPECT_TRUE(branch_ends_closed(BRANCH[b])) << b;
  EXPECT_FALSE(PFCTG_POST_CONTINGENCY_STATE);
}

// The bytes of records 1..n of a table, or their first `length` bytes.
template <class T>
std::vector<unsigned char> record_bytes(const T& table, int n, std::size_t length = sizeof(T{}[1])) {
  std::vector<unsigned char> out;
  for (int i = 1; i <= n; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(&table[i]);
    out.insert(out.end(), p, p + length);
  }
  return out;
}

// What a run must hand back unchanged: the element tables, the adjacency
// lists and the area chains. A unit's own operating points, which every
// solution's start point overwrites, are left out.
std::vector<std::vector<unsigned char>> case_bytes() {
  return {record_bytes(BUS, BUS_COUNT()),         record_bytes(BRANCH, BRANCH_COUNT),
          record_bytes(GEN, BUS_COUNT()),         record_bytes(GENUNIT, GENUNIT_COUNT, offsetof(GENUNIT_REC, STB)),
          record_bytes(LOAD, BUS_COUNT()),        record_bytes(LOADUNIT, LOADUNIT_COUNT),
          record_bytes(NET, NET.capacity()),      record_bytes(NET_POINT, NET_POINT.capacity()),
          record_bytes(AREA, AREA_CAPACITY),      record_bytes(LINKAREABUS, LINKAREABUS.capacity()),
          record_bytes(AREANET, AREANET.capacity())};
}

// Outages of every branch with a generator trip, a load change and a shunt
// change between them: every contingency of the run equals its solution
// alone, rankings included, whatever the contingency before it changed, and
// the base case comes back bit for bit, with its adjacency and its area
// chains.
TEST_P(NMinusOne, MixedRunEqualsOneByOneAndHandsBackTheBaseCaseBitForBit) {
  // A bus with a generator other than the swing, and a bus with load.
  const filestest::GenAndLoadBuses buses = filestest::first_gen_and_load_buses();
  const EXTNUM pv = buses.pv, load = buses.load;
  ASSERT_NE(pv.main, 0);
  ASSERT_NE(load.main, 0);
  // A branch without a rating heads every ranking; one not monitored is in none.
  BRANCH[2].NORMAL = 0.0;
  BRANCH[3].MONITOR = L_FALSE;
  int s = 0;
  PFCTG_RESET_COUNT();
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    int k = PFCTG_APPEND("OUT" + std::to_string(b), s);
    PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, s);
    ASSERT_EQ(s, 0);
    if (b % 3 != 1) continue;
    k = PFCTG_APPEND("EVT" + std::to_string(b), s);
    switch ((b / 3) % 3) {
      case 0: PFEVT_INSERT(k, L_TRUE, PFEVT_T_GENOFF, pv, EXTNUM{}, FText<2>(), 0.0, 0.0, s); break;
      case 1: PFEVT_INSERT(k, L_TRUE, PFEVT_T_LOAD, load, EXTNUM{}, FText<2>(), 10.0, 5.0, s); break;
      default: PFEVT_INSERT(k, L_TRUE, PFEVT_T_SHUNT, load, EXTNUM{}, FText<2>(), 0.0, 20.0, s); break;
    }
    ASSERT_EQ(s, 0);
  }
  const AloneResults alone = solve_one_by_one();
  // The restores after the single solutions recompute the swing's output
  // from the flows; from here on the base case must not move by a bit.
  const auto before = case_bytes();
  EXPECT_GT(run_matches_one_by_one(alone), 15);
  const auto after = case_bytes();
  const char* names[] = {"BUS", "BRANCH", "GEN", "GENUNIT", "LOAD", "LOADUNIT", "NET", "NET_POINT", "AREA",
                         "LINKAREABUS", "AREANET"};
  for (std::size_t t = 0; t < before.size(); ++t) EXPECT_TRUE(before[t] == after[t]) << names[t];
}

// The restored base case reports the outcome of its own solution (solved
// far below the tolerance of the contingencies), not that of the last
// contingency solved before the restore.
TEST_P(NMinusOne, RestoredBaseCaseReportsItsOwnSolution) {
  const std::int32_t code = PF_RESULT_CODE, iterations = PF_RESULT_ITERATIONS;
  const double mismatch = PF_RESULT_MISMATCH;
  ASSERT_EQ(code, 0);
  ASSERT_LE(mismatch, 1e-11);
  PRM_MISMATCH_TOL = 1e-3;
  PFCTG_RESTORE_FLAG = L_TRUE;
  int status = 0;
  PFCTG_ANALYSIS_RUN(false, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, code);
  EXPECT_EQ(PF_RESULT_ITERATIONS, iterations);
  EXPECT_EQ(PF_RESULT_MISMATCH, mismatch);
}

// Asked to record, the run gives every contingency its row of the
// user-defined tables under the contingency's own name.
TEST_P(NMinusOne, RecordedRunGivesEachContingencyItsRow) {
  int s = 0;
  UDT_REC t;
  ASSERT_EQ(UDT_PARSE_TABLE_CARD("UDT T PG", t, true), 0);
  UDTCOL_REC col;
  ASSERT_EQ(UDT_PARSE_COLUMN_CARD(t.TYPE, col, true, "1"), 1);
  UDT_MATRIX_RESET(s);
  ASSERT_EQ(s, 0);
  PFCTG_UDT_FLAG = L_TRUE;
  PFCTG_RESTORE_FLAG = L_TRUE;
  int status = 0;
  PFCTG_ANALYSIS_RUN(false, status);
  PFCTG_UDT_FLAG = L_FALSE;
  EXPECT_FALSE(MSG_IS_SEVERE(status));
  EXPECT_EQ(UDT_ROW_COUNT, PFCTG_COUNT());
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    const int row = PFCTG[k].UDTROW;
    ASSERT_GE(row, 1) << k;
    ASSERT_LE(row, UDT_ROW_COUNT) << k;
    EXPECT_EQ(UDT_CASENAME[row].trimmed(), "OUT" + std::to_string(k)) << k;
  }
  UDT_RESET_ALL();
  UDT_FREE_TABLES(s);
  UDT_SET_COUNTS(0, 0, 0, 0);
  UDT_MATRIX_FREE(s);
  UDT_ROW_CAPACITY = 300;
  UDT_RESET_CASE_STATE();
}

INSTANTIATE_TEST_SUITE_P(PublicCases, NMinusOne, ::testing::Values("ieee14cdf.iee", "ieee30cdf.iee", "ieee57cdf.iee", "ieee118cdf.iee"));

// On larger cases, with parallel circuits and tap-changing transformers:
// the whole list in one run against each contingency solved alone.
class NMinusOneLarger : public NMinusOne {};

TEST_P(NMinusOneLarger, RunOfTheWholeListEqualsOneByOne) {
  EXPECT_GT(run_matches_one_by_one(solve_one_by_one()), 15);
}

INSTANTIATE_TEST_SUITE_P(PublicCases, NMinusOneLarger, ::testing::Values("ieee57cdf.iee", "ieee118cdf.iee"));

}  // namespace
}  // namespace kelvora::filestest
