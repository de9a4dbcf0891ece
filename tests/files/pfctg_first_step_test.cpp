// The first Newton step of a one-branch outage in a contingency run, taken
// from the base case's factor with a correction of the outaged branch's
// blocks, on the public IEEE 57-bus case (one transformer given a phase
// shift in a copy of the file). For a table of outages the run is made with
// and without that step: the state after the first step must agree to
// 1e-12, the iterations and the solutions must be the same, and the step
// must be the step of a dense Jacobian formed here by central differences
// from the file's own data, its load buses' own terms taken from their
// scheduled injections. Where the step's premise fails (an
// island, two events, a reactive limit switching at the first step) the
// run must take its ordinary path and give the same results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "cdf_reference.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

struct Row {
  const char* what;
  int from, to;
  int circuit;  // 1: the first branch between the two buses in the file, 2: the second
  bool kept;    // the first step comes from the base case's factor
  bool pv_end;
};
const Row kRows[] = {
    {"both ends PQ", 13, 14, 1, true, false},
    {"a PV end", 12, 13, 1, true, true},
    {"both ends PV", 8, 9, 1, true, true},
    {"a slack end", 1, 15, 1, true, false},
    {"a transformer with its tap", 7, 29, 1, true, false},
    {"a transformer with tap and phase shift", 10, 51, 1, true, false},
    {"a transformer with a PV end", 9, 55, 1, true, true},
    {"the first of two parallel transformers", 4, 18, 1, true, false},
    {"the second of two parallel transformers", 4, 18, 2, true, false},
    {"one of two equal parallel transformers", 24, 25, 1, true, false},
    {"a bridge that islands a bus", 32, 33, 1, false, false},
};
constexpr double kShiftDegrees = 5.0;  // given to 10-51 in the copy of the file

struct Outcome {
  int state = 0;
  int iterations = -1;
  std::int64_t kept = 0;
  std::vector<cplx> first, last;  // by internal bus, after the first step and at the end
};
std::vector<Outcome> g_out;
std::vector<cplx> g_first;
std::int64_t g_mark = 0;

std::vector<cplx> voltages() {
  std::vector<cplx> v(static_cast<std::size_t>(BUS_COUNT()));
  for (int i = 1; i <= BUS_COUNT(); ++i) v[static_cast<std::size_t>(i - 1)] = std::polar(BUS[i].UM, BUS[i].UA);
  return v;
}

void pass_hook(int k) {
  if (k == 1) g_first = voltages();
}

void case_hook(int k, int) {
  Outcome& o = g_out[static_cast<std::size_t>(k)];
  o.state = PFCTG[k].SOLSTATE;
  o.iterations = PF_RESULT_ITERATIONS;
  o.kept = PF_FIRST_STEPS_KEPT_FACTOR - g_mark;
  g_mark = PF_FIRST_STEPS_KEPT_FACTOR;
  o.first = g_first;
  o.last = voltages();
  g_first.clear();
}

double max_diff(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  if (a.size() != b.size()) return HUGE_VAL;
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

class FirstStep : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
    // The file with a phase shift on 10-51 (columns 84-90).
    std::string text = slurp(std::string(KELVORA_TEST_DATA) + "/ieee57cdf.iee");
    std::string out;
    std::size_t at = 0;
    bool branches = false, shifted = false;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.rfind("BRANCH DATA", 0) == 0) branches = true;
      if (branches && line.size() >= 90 && std::stoi(line.substr(0, 4)) == 10 && std::stoi(line.substr(5, 4)) == 51) {
        char field[8];
        std::snprintf(field, sizeof field, "%7.2f", kShiftDegrees);
        line.replace(83, 7, field);
        shifted = true;
      }
      out += line;
      out += '\n';
      at = end + 1;
    }
    ASSERT_TRUE(shifted);
    file_ = temp_path("kelvora_first_step_ieee57.iee");
    spill(file_, out);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file_.string(), network, true), 0);
    c_ = pftest::read_cdf(file_.string());
    // The dense step here knows nothing of limits and controls.
    hold_controls_in_both_sets();
    PRM_MISMATCH_TOL = 1e-11;
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    base_ = voltages();
    PFCTG_RESET_COUNT();
    for (const Row& r : kRows) {
      const int b = branch_of(r);
      ASSERT_GT(b, 0) << r.what;
      append({b});
    }
  }
  void TearDown() override {
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    PF_FIRST_STEP_ALLOWED = true;
    PF_FIRST_STEP_ALWAYS = false;
    PF_PASS_HOOK = nullptr;
    PFCTG_CASE_HOOK = nullptr;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }

  // The program's branch of a row, and its position in the file.
  static int branch_of(const Row& r) {
    int seen = 0;
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      if (BRANCH[b].FROMBUS == EXTNUM{r.from, 0} && BRANCH[b].TOBUS == EXTNUM{r.to, 0} && ++seen == r.circuit) return b;
    }
    return 0;
  }
  int file_branch_of(const Row& r) const {
    int seen = 0;
    for (int e = 0; e < static_cast<int>(c_.branches.size()); ++e) {
      const CdfBranch& br = c_.branches[static_cast<std::size_t>(e)];
      if (br.from == r.from && br.to == r.to && ++seen == r.circuit) return e;
    }
    return -1;
  }

  static void append(const std::vector<int>& branches) {
    int s = 0;
    const int k = PFCTG_APPEND("CTG" + std::to_string(PFCTG_NUMBER + 1), s);
    for (const int b : branches) {
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, s);
      ASSERT_EQ(s, 0);
    }
  }

  static std::vector<Outcome> run(bool allowed) {
    g_out.assign(static_cast<std::size_t>(PFCTG_NUMBER) + 1, Outcome{});
    g_first.clear();
    g_mark = PF_FIRST_STEPS_KEPT_FACTOR;
    PF_FIRST_STEP_ALLOWED = allowed;
    // A case this small is not worth the correction by its cost: checked anyway.
    PF_FIRST_STEP_ALWAYS = true;
    PF_PASS_HOOK = pass_hook;
    PFCTG_CASE_HOOK = case_hook;
    PFCTG_RESTORE_FLAG = L_TRUE;
    int s = 0;
    PFCTG_RUN_SELECTED(false, 2, s);
    // The last contingency's outcome (an island the check refused) is the run's.
    EXPECT_LT(s, 9000);
    PF_PASS_HOOK = nullptr;
    PFCTG_CASE_HOOK = nullptr;
    PF_FIRST_STEP_ALLOWED = true;
    PF_FIRST_STEP_ALWAYS = false;
    return g_out;
  }

  // The voltages after one Newton step from the base solution with branch
  // e of the file left out: the file's admittances, the Jacobian by central
  // differences, a dense solve.
  std::vector<cplx> dense_first_step(int e) const {
    const Net net(c_);
    const int n = net.n;
    std::vector<cplx> v(static_cast<std::size_t>(n));
    std::vector<int> theta, mag;
    for (int k = 0; k < n; ++k) {
      const CdfBus& b = c_.buses[static_cast<std::size_t>(k)];
      const int i = BUS_FIND_INDEX(EXTNUM{b.number, 0});
      v[static_cast<std::size_t>(k)] = base_[static_cast<std::size_t>(i - 1)];
      if (b.type == 3) continue;
      theta.push_back(k);
      if (b.type != 2) mag.push_back(k);
    }
    const std::size_t m = theta.size() + mag.size();
    const auto residual = [&](const std::vector<cplx>& vv) {
      const std::vector<cplx> inj = net.injections(vv, e);
      std::vector<double> f(m);
      std::size_t row = 0;
      for (int k : theta) {
        const CdfBus& b = c_.buses[static_cast<std::size_t>(k)];
        f[row++] = (vv[static_cast<std::size_t>(k)] * std::conj(inj[static_cast<std::size_t>(k)])).real() - (b.pg - b.pl) / c_.base;
      }
      for (int k : mag) {
        const CdfBus& b = c_.buses[static_cast<std::size_t>(k)];
        f[row++] = (vv[static_cast<std::size_t>(k)] * std::conj(inj[static_cast<std::size_t>(k)])).imag() - (b.qg - b.ql) / c_.base;
      }
      return f;
    };
    std::vector<double> f = residual(v);
    std::vector<std::vector<double>> jac(m, std::vector<double>(m));
    const double h = 1e-6;
    for (std::size_t var = 0; var < m; ++var) {
      const std::vector<double> fp = residual(moved_polar(v, theta, mag, var, h));
      const std::vector<double> fm = residual(moved_polar(v, theta, mag, var, -h));
      for (std::size_t row = 0; row < m; ++row) jac[row][var] = (fp[row] - fm[row]) / (2.0 * h);
    }
    // The solution's matrix takes a load bus's own terms from its scheduled
    // injection instead of the calculated one (they agree at a solution):
    // with P, Q the calculated and fP, fQ the mismatches, dP/dtheta =
    // -Q - B V^2 gains fQ, dP/dV = P/V + G V loses fP/V, dQ/dtheta =
    // P - G V^2 loses fP, dQ/dV = Q/V - B V loses fQ/V.
    for (std::size_t q = 0; q < mag.size(); ++q) {
      const int k = mag[q];
      const std::size_t t = static_cast<std::size_t>(std::find(theta.begin(), theta.end(), k) - theta.begin());
      const std::size_t u = theta.size() + q;
      const double vm = std::abs(v[static_cast<std::size_t>(k)]);
      const double fp = f[t], fq = f[u];
      jac[t][t] += fq;
      jac[t][u] -= fp / vm;
      jac[u][t] -= fp;
      jac[u][u] -= fq / vm;
    }
    EXPECT_TRUE(dense_solve(jac, f));
    // The step limit of the program's solution: no angle (rad) nor relative
    // voltage change beyond 0.2, the whole step scaled.
    double largest = 0.0;
    for (std::size_t var = 0; var < m; ++var) {
      const double x = var < theta.size() ? f[var] : f[var] / std::abs(v[static_cast<std::size_t>(mag[var - theta.size()])]);
      largest = std::max(largest, std::fabs(x));
    }
    const double alpha = largest > 0.2 ? 0.2 / largest : 1.0;
    for (std::size_t var = 0; var < m; ++var) v = moved_polar(v, theta, mag, var, -alpha * f[var]);
    // By internal bus, as the run's voltages.
    std::vector<cplx> out(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      const int i = BUS_FIND_INDEX(EXTNUM{c_.buses[static_cast<std::size_t>(k)].number, 0});
      out[static_cast<std::size_t>(i - 1)] = v[static_cast<std::size_t>(k)];
    }
    return out;
  }

  std::filesystem::path file_;
  CdfCase c_;
  std::vector<cplx> base_;
};

TEST_F(FirstStep, IsTheNewtonStepOfTheOutageAndChangesNoResult) {
  // The file's data are those the program solved.
  {
    const Net net(c_);
    std::vector<cplx> v(static_cast<std::size_t>(net.n));
    for (int k = 0; k < net.n; ++k) {
      v[static_cast<std::size_t>(k)] = base_[static_cast<std::size_t>(BUS_FIND_INDEX(EXTNUM{c_.buses[static_cast<std::size_t>(k)].number, 0}) - 1)];
    }
    const std::vector<cplx> inj = net.injections(v, -1);
    for (int k = 0; k < net.n; ++k) {
      const CdfBus& b = c_.buses[static_cast<std::size_t>(k)];
      if (b.type == 3) continue;
      const cplx s = v[static_cast<std::size_t>(k)] * std::conj(inj[static_cast<std::size_t>(k)]);
      ASSERT_NEAR(s.real(), (b.pg - b.pl) / c_.base, 1e-9) << "bus " << b.number;
    }
  }
  const std::vector<Outcome> with = run(true);
  const std::vector<Outcome> without = run(false);
  for (std::size_t r = 0; r < std::size(kRows); ++r) {
    const Row& row = kRows[r];
    SCOPED_TRACE(row.what);
    const Outcome& a = with[r + 1];
    const Outcome& b = without[r + 1];
    EXPECT_EQ(a.kept, row.kept ? 1 : 0);
    EXPECT_EQ(b.kept, 0);
    EXPECT_EQ(a.state, b.state);
    if (!row.kept) {
      EXPECT_NE(a.state, PFCTG_CONVERGED);
      continue;
    }
    ASSERT_EQ(a.state, PFCTG_CONVERGED);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_LE(max_diff(a.first, b.first), 1e-12);
    EXPECT_LE(max_diff(a.last, b.last), 1e-10);
    EXPECT_LE(max_diff(a.first, dense_first_step(file_branch_of(row))), 1e-8);
  }
}

// By its cost the step is taken for some outages and not for others (the
// rows of the factor the two buses reach); either way the results are
// those of the ordinary path.
TEST_F(FirstStep, TakenByItsCostGivesTheSameResults) {
  g_out.assign(static_cast<std::size_t>(PFCTG_NUMBER) + 1, Outcome{});
  g_mark = PF_FIRST_STEPS_KEPT_FACTOR;
  PFCTG_CASE_HOOK = case_hook;
  PFCTG_RESTORE_FLAG = L_TRUE;
  int s = 0;
  PFCTG_RUN_SELECTED(false, 2, s);
  PFCTG_CASE_HOOK = nullptr;
  const std::vector<Outcome> by_cost = g_out;
  const std::vector<Outcome> without = run(false);
  for (std::size_t r = 0; r < std::size(kRows); ++r) {
    SCOPED_TRACE(kRows[r].what);
    EXPECT_LE(by_cost[r + 1].kept, kRows[r].kept ? 1 : 0);
    EXPECT_EQ(by_cost[r + 1].state, without[r + 1].state);
    EXPECT_EQ(by_cost[r + 1].iterations, without[r + 1].iterations);
    EXPECT_LE(max_diff(by_cost[r + 1].last, without[r + 1].last), 1e-10);
  }
}

// Stop pressed during the run's first Newton solution, which with the kept
// factor is the base case's own: the run ends after its first contingency
// as it does without it.
int g_passes = 0;
void stop_at_first_pass(int) {
  if (g_passes++ == 0) RUN_STOP_FLAG.store(L_TRUE);
}

TEST_F(FirstStep, StopDuringTheBaseCaseSolutionEndsTheRunAsWithout) {
  std::vector<Outcome> runs[2];
  for (const bool allowed : {true, false}) {
    g_out.assign(static_cast<std::size_t>(PFCTG_NUMBER) + 1, Outcome{});
    g_passes = 0;
    PF_FIRST_STEP_ALLOWED = allowed;
    PF_PASS_HOOK = stop_at_first_pass;
    PFCTG_CASE_HOOK = case_hook;
    PFCTG_RESTORE_FLAG = L_TRUE;
    int s = 0;
    PFCTG_RUN_SELECTED(false, 2, s);
    PF_PASS_HOOK = nullptr;
    PFCTG_CASE_HOOK = nullptr;
    PF_FIRST_STEP_ALLOWED = true;
    EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
    runs[allowed ? 0 : 1] = g_out;
  }
  for (const auto& out : runs) {
    EXPECT_EQ(out[1].state, PFCTG_NOT_CONVERGED);
    for (int k = 2; k <= PFCTG_NUMBER; ++k) EXPECT_EQ(out[static_cast<std::size_t>(k)].iterations, -1) << k;
  }
}

// Two events, or a reactive limit that switches at the first step: the run
// takes its ordinary path and its results are those without the kept
// factor.
TEST_F(FirstStep, PremiseNotHeldTakesTheOrdinaryPath) {
  append({branch_of(kRows[0]), branch_of(kRows[1])});
  // Every PV unit's reactive range 0.4 Mvar about its output, its
  // limits acting from the first pass: an outage at a PV bus moves its
  // output past a limit at once.
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const int i = BUS_FIND_INDEX(GENUNIT[u].BUS);
    if (i < 1 || BUS[i].TB != 2) continue;
    GENUNIT[u].QMAX = GENUNIT[u].QGEN + 0.002;
    GENUNIT[u].QMIN = GENUNIT[u].QGEN - 0.002;
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS[i].TB != 2) continue;
    GEN[i].QMAX = GEN[i].QG + 0.002;
    GEN[i].QMIN = GEN[i].QG - 0.002;
  }
  PF_SETTINGS[PF_SET_CONTINGENCY].ITER_GEN_QLIM = 0;
  const std::vector<Outcome> with = run(true);

  const std::vector<Outcome> without = run(false);
  // Outages away from every PV bus still take the kept factor's step.
  EXPECT_EQ(with[1].kept, 1);
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    const bool two_events = k > static_cast<int>(std::size(kRows));
    const Row* row = two_events ? nullptr : &kRows[k - 1];
    SCOPED_TRACE(two_events ? "two events" : row->what);
    const Outcome& a = with[static_cast<std::size_t>(k)];
    const Outcome& b = without[static_cast<std::size_t>(k)];
    if (two_events || !row->kept || row->pv_end) EXPECT_EQ(a.kept, 0);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.iterations, b.iterations);
    if (a.state != PFCTG_CONVERGED) continue;
    EXPECT_LE(max_diff(a.first, b.first), 1e-12);
    EXPECT_LE(max_diff(a.last, b.last), 1e-10);
  }
}

}  // namespace
}  // namespace kelvora::filestest
