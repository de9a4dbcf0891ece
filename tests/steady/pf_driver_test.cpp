// The Newton driver's loop: iteration limit, the first step always taken,
// Stop, an unresolvable null pivot that must not repeat for ever, the
// progress lines, and the services it calls when they are installed.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/process_rank.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "dclink_fixture.h"
#include "pf_case_fixture.h"

#include <lapacke.h>

namespace kelvora {
namespace {

using namespace pftest;

// Without margin the generators' reactive limits coincide. A meshed case
// closes the line with a branch 1-3 and draws a heavier load at bus 3.
void line_case(bool mvar_margin = true, bool meshed = false) {
  const double qmin = mvar_margin ? -5.0 : 0.5;
  const double qmax = mvar_margin ? 5.0 : 0.5;
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.02);
  add_bus(3, 0, 1.0);
  add_branch(1, 2, 0.02, 0.10, 0.02);
  add_branch(2, 3, 0.02, 0.10, 0.02);
  if (meshed) add_branch(1, 3, 0.03, 0.15, 0.02);
  add_gen(1, 0.0, 0.0, qmin, qmax);
  add_gen(2, 0.3, 0.0, qmin, qmax);
  if (meshed) {
    add_load(3, 2.2, 0.8);
  } else {
    add_load(3, 0.8, 0.3);
  }
  finish();
}

void release_store() {
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

std::vector<std::string> lines() { return ui::MSGWIN_LINES_SNAPSHOT(); }
bool seen(const std::string& part) {
  for (const std::string& l : lines()) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

struct LimitCase {
  int max_iter;
  int result;
};

// The pass's status-bar text is the run-time formatter's, written without it
// for the usual values: rounding carries, zero, tiny and huge mismatches,
// exponents beyond two digits, counts beyond four, and what is not a number.
TEST(NewtonDriver, IterationStatusTextIsTheFormattedOne) {
  std::vector<double> values = {0.0,    -0.0,   1.0,     0.5,     9.99995, 9.99994999, 0.099995, 1e-8,  123456.7,
                                1e-99,  1e-100, 9.9999e98, 1e99,  1e100,   -1.0,       2.5e-5,   0.00012345,
                                std::numeric_limits<double>::infinity(), std::nan(""), 5e-324};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> exponent(-40.0, 40.0);
  for (int i = 0; i < 2000; ++i) values.push_back(std::pow(10.0, exponent(rng)));
  for (int k : {0, 7, 123, 9999, 10000, -1}) {
    for (double m : values) {
      char buf[48];
      const std::string expected = rt::FMT("('Iter.= ',I4,'  Residue= ',D10.4)", {k, m});
      EXPECT_EQ(std::string(PF_ITER_STATUS_TEXT(buf, k, m)), expected) << k << " " << m;
    }
  }
}

TEST(NewtonDriver, IterationLimit) {
  for (const LimitCase& c : {LimitCase{0, 1}, LimitCase{1, 1}, LimitCase{30, 0}}) {
    line_case();
    PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = c.max_iter;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PF_RESULT_CODE, c.result) << "MAX_ITER " << c.max_iter;
    if (c.result == 1) {
      EXPECT_EQ(PF_RESULT_ITERATIONS, c.max_iter + 1);
      EXPECT_EQ(ui::STATUS_BAR_TEXT(1).rfind("Power flow not converged", 0), 0u);
    } else {
      EXPECT_EQ(ui::STATUS_BAR_TEXT(1).rfind("Power flow converged", 0), 0u);
    }
    release_store();
  }
}

// Every Newton step of a solution takes the Jacobian whose load buses' own
// terms come from their scheduled injections (exact only at a solution).
// The reference here iterates the same equations by itself: the admittances
// of the three branches, the Jacobian by central differences, its load-bus
// terms moved to the schedule (dP/dtheta = -Q - B V^2 gains fQ, dP/dV =
// P/V + G V loses fP/V, dQ/dtheta = P - G V^2 loses fP, dQ/dV = Q/V - B V
// loses fQ/V), the step cut to 0.2 rad or 0.2 of the voltage, and a step
// always taken first. The solution must take the same steps (state after
// each, its Alpha in the iteration lines) and as many.
struct Ref3 {
  std::vector<std::array<double, 3>> states;  // theta2, theta3, V3 after each step
  std::vector<double> alphas;
};

Ref3 reference_iterations(bool scheduled, double tol) {
  using cd = std::complex<double>;
  const cd y12 = 1.0 / cd(0.02, 0.10), y23 = 1.0 / cd(0.02, 0.10), y13 = 1.0 / cd(0.03, 0.15);
  const double b12 = 0.01, b23 = 0.01, b13 = 0.01;  // half of each line's charging
  const cd yb[3][3] = {{y12 + y13 + cd(0, b12 + b13), -y12, -y13},
                       {-y12, y12 + y23 + cd(0, b12 + b23), -y23},
                       {-y13, -y23, y13 + y23 + cd(0, b13 + b23)}};
  const auto residual = [&](const std::array<double, 3>& x) {
    const cd v[3] = {1.0, std::polar(1.02, x[0]), std::polar(x[2], x[1])};
    cd s[3];
    for (int i = 0; i < 3; ++i) {
      cd c = 0.0;
      for (int j = 0; j < 3; ++j) c += yb[i][j] * v[j];
      s[i] = v[i] * std::conj(c);
    }
    return std::array<double, 3>{s[1].real() - 0.3, s[2].real() + 2.2, s[2].imag() + 0.8};
  };
  Ref3 r;
  std::array<double, 3> x = {0.0, 0.0, 1.0};
  for (int k = 0; k < 40; ++k) {
    const std::array<double, 3> f = residual(x);
    const double m = std::max({std::fabs(f[0]), std::fabs(f[1]), std::fabs(f[2])});
    if (k > 0 && m <= tol) break;
    std::vector<double> a(9), b(f.begin(), f.end());
    const double h = 1e-6;
    for (int c = 0; c < 3; ++c) {
      std::array<double, 3> xp = x, xm = x;
      xp[static_cast<std::size_t>(c)] += h;
      xm[static_cast<std::size_t>(c)] -= h;
      const std::array<double, 3> fp = residual(xp), fm = residual(xm);
      for (int q = 0; q < 3; ++q) a[static_cast<std::size_t>(3 * q + c)] = (fp[static_cast<std::size_t>(q)] - fm[static_cast<std::size_t>(q)]) / (2.0 * h);
    }
    if (scheduled) {  // bus 3: rows and columns 1 (P, theta3) and 2 (Q, V3)
      a[4] += f[2];
      a[5] -= f[1] / x[2];
      a[7] -= f[1];
      a[8] -= f[2] / x[2];
    }
    std::vector<lapack_int> ipiv(3);
    EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 1, a.data(), 3, ipiv.data(), b.data(), 1), 0);
    const double largest = std::max({std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]) / x[2]});
    const double alpha = largest > 0.2 ? 0.2 / largest : 1.0;
    for (int q = 0; q < 3; ++q) x[static_cast<std::size_t>(q)] -= alpha * b[static_cast<std::size_t>(q)];
    r.states.push_back(x);
    r.alphas.push_back(alpha);
  }
  return r;
}

std::vector<std::array<double, 3>> g_pass_states;
void record_pass_state(int k) {
  if (k < 1) return;
  g_pass_states.resize(static_cast<std::size_t>(k));
  g_pass_states.push_back({BUS[2].UA, BUS[3].UA, BUS[3].UM});
}

TEST(NewtonDriver, EveryStepTakesTheJacobianOfTheScheduledInjections) {
  constexpr double kTol = 1e-10;
  const Ref3 ref = reference_iterations(true, kTol);
  const Ref3 exact = reference_iterations(false, kTol);
  ASSERT_GE(ref.states.size(), 3u);
  // The case tells the two matrices apart from the first step.
  ASSERT_GT(std::fabs(ref.states[0][2] - exact.states[0][2]), 1e-4);

  line_case(true, true);
  PRM_MISMATCH_TOL = kTol;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  MSG_DETAIL_FLAG.store(L_TRUE);
  ui::MSGWIN_CLEAR();
  g_pass_states.clear();
  PF_PASS_HOOK = record_pass_state;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PF_PASS_HOOK = nullptr;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  MSG_DETAIL_FLAG.store(L_FALSE);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  EXPECT_EQ(PF_RESULT_ITERATIONS, static_cast<int>(ref.states.size()));
  ASSERT_EQ(g_pass_states.size(), ref.states.size() + 1);  // index 0 unused
  for (std::size_t k = 0; k < ref.states.size(); ++k) {
    for (std::size_t q = 0; q < 3; ++q) EXPECT_NEAR(g_pass_states[k + 1][q], ref.states[k][q], 1e-9) << "step " << k + 1;
  }
  // The iteration lines: the Alpha of each step in the line of the pass after it.
  std::vector<std::string> report;
  for (const std::string& l : lines()) {
    if (l.size() > 20 && l[3] == ' ' && std::isdigit(static_cast<unsigned char>(l[2]))) report.push_back(l);
  }
  ASSERT_EQ(report.size(), ref.states.size() + 1);
  for (std::size_t k = 0; k < ref.alphas.size(); ++k) {
    char alpha[8];
    std::snprintf(alpha, sizeof alpha, "%6.4f", ref.alphas[k]);
    EXPECT_EQ(report[k + 1].substr(15, 6), alpha) << report[k + 1];
  }
  EXPECT_FALSE(seen("No progress"));
  EXPECT_FALSE(seen("again from the start"));
  release_store();

  // The iteration limit at the step count the case needs, and one short of
  // it: the last state is within the tolerance either way, and one step
  // more than the limit allows ends not converged, from that iteration alone.
  const int needed = static_cast<int>(ref.states.size());
  for (const int max_iter : {needed, needed - 1}) {
    line_case(true, true);
    PRM_MISMATCH_TOL = kTol;
    PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = max_iter;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    MSG_DETAIL_FLAG.store(L_TRUE);
    ui::MSGWIN_CLEAR();
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    MSG_DETAIL_FLAG.store(L_FALSE);
    EXPECT_EQ(PF_RESULT_CODE, max_iter == needed ? 0 : 1) << max_iter;
    EXPECT_EQ(PF_RESULT_ITERATIONS, needed) << max_iter;
    EXPECT_LE(PF_RESULT_MISMATCH, kTol) << max_iter;
    EXPECT_FALSE(seen("again from the start")) << max_iter;
    release_store();
  }
}

TEST(NewtonDriver, SolvedCaseStillTakesOneStep) {
  line_case();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_EQ(PF_RESULT_ITERATIONS, 1);
  release_store();
}

TEST(NewtonDriver, StopEndsAfterThePassWithEndSteps) {
  line_case();
  RUN_STOP_FLAG.store(L_TRUE);
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(PF_RESULT_CODE, -1);
  EXPECT_EQ(PF_RESULT_ITERATIONS, 1);
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  EXPECT_NE(BRANCHST[1].MWFLOW[0], 0.0);  // slot 1 written by the end steps
  release_store();
}

// A bus without load whose only branch is open gives a zero pivot block
// that no control explains: the solution ends as a failure instead of
// repeating the same pass.
TEST(NewtonDriver, UnexplainedNullPivotEndsTheSolution) {
  line_case();
  LOADUNIT[1].STATUS = L_FALSE;
  LOAD_SUM_UNITS(3);
  LOAD_EVAL_AT_VOLTAGE(3);
  BRANCH[2].BRKT = L_FALSE;
  BRANCH[2].BSH = 0.0;
  BRANCH[2].BFROM = 0.0;
  BRANCH[2].BTO = 0.0;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, 2);
  EXPECT_TRUE(seen("Error(Solve): Null pivot element"));
  EXPECT_EQ(PF_RESULT_ITERATIONS, 0);
  release_store();
}

// A case read after a solved DC case starts without that case's DC
// solution: the buses its link fed by number (2 and 3 here) are other buses
// now, and what they hold is theirs. A NaN put at bus 2 makes that visible:
// the run still ends as the failure it is.
TEST(NewtonDriver, CaseAfterADcCaseKeepsItsOwnBusInjections) {
  dctest::PoleData d;
  d.rec = 2;
  d.inv = 3;
  dctest::two_terminal_case(d, true);
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  release_store();

  line_case();
  BUS[2].PSCHED = std::nan("");
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(PF_RESULT_CODE, 2);
  EXPECT_TRUE(std::isnan(PF_RESULT_MISMATCH));
  release_store();
}

// A mismatch that is not a number ends the solution at once as a failure
// (here before the iteration limit could end it as merely not converged).
TEST(NewtonDriver, NotANumberIsAFailure) {
  line_case();
  BUS[2].PSCHED = std::nan("");
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 0;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(PF_RESULT_CODE, 2);
  EXPECT_EQ(PF_RESULT_ITERATIONS, 0);
  EXPECT_TRUE(std::isnan(PF_RESULT_MISMATCH));
  release_store();
}

TEST(NewtonDriver, ProgressLinesOnlyWithDetail) {
  for (bool detail : {true, false}) {
    line_case();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    MSG_DETAIL_FLAG.store(TO_LOGICAL(detail));
    ui::MSGWIN_CLEAR();
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    MSG_DETAIL_FLAG.store(L_FALSE);
    EXPECT_EQ(seen("Beginning iterative process..."), detail);
    EXPECT_EQ(seen("Ite Tot_Mismat  Alpha P_Mism_Max"), detail);
    // The first report line: iteration 0, Alpha 0.0000, bus 3 with the largest mismatches.
    bool first = false;
    for (const std::string& l : lines()) first |= l.rfind("  0 ", 0) == 0 && l.find(" 0.0000 ") != std::string::npos;
    EXPECT_EQ(first, detail);
    release_store();
  }
}

// The loads are converted at the voltages the case holds; the voltage reset
// that follows does not evaluate them again, so the first mismatch takes
// the load at the voltage before the reset, and the first update the load
// at the new voltage. Generator bus 2 (set point 1.05, held at 1.0) gives
// 1.0 pu into its own constant-impedance load of 1.0 pu at 1.0 pu: at the
// start the balance is exact (mismatch 0, by hand: no angle, no line flow);
// solved, the load draws 1.05^2 = 1.1025 and the line from the swing
// carries the 0.1025 pu, sin(theta2) = -0.1025 * 0.1 / 1.05.
TEST(NewtonDriver, LoadsAtTheStartAreThoseOfTheVoltagesBeforeTheReset) {
  new_case(10, 10);
  add_bus(1, 3, 1.0);
  add_bus(2, 2, 1.0, 0.0, 1, 1.05);
  add_branch(1, 2, 0.0, 0.1, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(2, 1.0, 0.0, -5.0, 5.0);
  add_load(2, 1.0, 0.0, 0.0, 1.0);
  finish();
  PF_SETTINGS_SET& w = PF_SETTINGS[PF_SET_NORMAL];
  const PF_SETTINGS_SET kept = w;
  w.RESET_VOLTAGES = L_TRUE;
  w.FLAT_START = L_FALSE;
  PRM_MISMATCH_TOL = 1e-10;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  MSG_DETAIL_FLAG.store(L_TRUE);
  ui::MSGWIN_CLEAR();
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  MSG_DETAIL_FLAG.store(L_FALSE);
  w = kept;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  double first = -1.0, second = -1.0;
  for (const std::string& l : lines()) {
    if (l.rfind("  0 ", 0) == 0) first = std::stod(l.substr(4, 10));
    if (l.rfind("  1 ", 0) == 0) second = std::stod(l.substr(4, 10));
  }
  EXPECT_EQ(first, 0.0);
  EXPECT_NEAR(second, 0.1025, 1e-12);
  EXPECT_NEAR(BUS[2].UM, 1.05, 1e-12);
  EXPECT_NEAR(std::sin(BUS[2].UA - BUS[1].UA), -0.1025 * 0.1 / 1.05, 1e-9);
  release_store();
}

// A unit whose output in the starting point is at its upper limit with its
// voltage below the set value (a point a solution with limits left) starts
// like any other: the voltage reset puts its bus at the set value and the
// first pass sees it holding that voltage; the limit control decides at the
// head of the passes after it.
int g_start_code = -1;
double g_start_v = 0.0;
void record_start(int k) {
  if (k != 0 || g_start_code != -1) return;
  g_start_code = BUS[2].TIPO;
  g_start_v = BUS[2].UM;
}

TEST(NewtonDriver, AUnitAtALimitInTheStartingPointStartsAtItsSetVoltage) {
  line_case();
  GEN[2].QG = GEN[2].QMAX;
  BUS[2].UM = 0.98;
  BUS[2].U2 = 0.98 * 0.98;
  PF_SETTINGS_SET& w = PF_SETTINGS[PF_SET_NORMAL];
  const PF_SETTINGS_SET kept = w;
  w.RESET_VOLTAGES = L_TRUE;
  w.FLAT_START = L_FALSE;
  w.ITER_GEN_QLIM = 0;
  g_start_code = -1;
  PF_PASS_HOOK = record_start;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PF_PASS_HOOK = nullptr;
  w = kept;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_EQ(g_start_code, 2);
  EXPECT_EQ(g_start_v, 1.02);
  release_store();
}

// A case whose generators have no reactive range is said so with the rank
// of the process that solves it, and solved all the same; a case with a
// range says nothing.
TEST(NewtonDriver, CaseWithoutMvarMarginNamesTheRank) {
  struct Row {
    int rank;
    bool margin;
    const char* line;  // nullptr: no such line
  };
  for (const Row& r : {Row{0, false, "Error(Rank 0) System without MVAR margin"},
                       Row{3, false, "Error(Rank 3) System without MVAR margin"},
                       Row{12, false, "Error(Rank12) System without MVAR margin"},
                       Row{3, true, nullptr}}) {
    line_case(r.margin);
    ASSERT_EQ(GEN[2].QMAX - GEN[2].QMIN > 0.0, r.margin);
    MSG_SET_PROCESS_RANK(r.rank);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    MSG_SET_PROCESS_RANK(0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(PF_RESULT_CODE, 2) << "rank " << r.rank;
    if (r.line != nullptr) {
      EXPECT_TRUE(seen(r.line)) << r.line;
    } else {
      EXPECT_FALSE(seen("System without MVAR margin"));
    }
    release_store();
  }
}

// A DC pole from the generator bus to the load bus: solved at every pass,
// its converter powers stand in the scheduled terms of its buses.
TEST(NewtonDriver, CaseWithDcPoleConverges) {
  line_case();
  add_pole(2, 3, 0.3);
  PRM_MISMATCH_TOL = 1e-8;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_NEAR(P1[1].PINV, -0.3, 1e-9);
  EXPECT_DOUBLE_EQ(BUS[2].PSCHED, P1[1].PREC);
  EXPECT_DOUBLE_EQ(BUS[3].QSCHED, P1[1].QINV);
  // The load bus balance holds with the converter terms.
  EXPECT_NEAR(PF_BUS_Q_MISMATCH(3), 0.0, 1e-7);
  release_store();
}

// The option set of the call decides the controls: the contingency set
// blocks tap control, so the tap stays where it was.
TEST(NewtonDriver, OptionSetOfTheCallSelectsControls) {
  for (int set : {0, 1}) {
    BRANCH_REC& r = BRANCH[tap_changer_case()];
    finish();
    int status = 0;
    PF_NEWTON_SOLVE(set, L_FALSE, L_FALSE, status);
    EXPECT_EQ(PF_RESULT_CODE, 0) << set;
    EXPECT_EQ(IS_TRUE(PF_SETTINGS[PF_SET_WORKING].BLOCK_TAP), set == 1);
    if (set == 0) {
      EXPECT_NE(r.TAP, 1.0);
      EXPECT_NEAR(BUS[3].UM, 0.99, 1e-3);
    } else {
      EXPECT_EQ(r.TAP, 1.0);
      EXPECT_LT(BUS[3].UM, 0.98);
    }
    release_store();
  }
}

int estimate_calls = 0;
int swing_calls = 0;

TEST(NewtonDriver, CallsInstalledServicesOnce) {
  line_case();
  estimate_calls = 0;
  swing_calls = 0;
  PF_START_ESTIMATE_ENTRY = [](int& status, int) {
    ++estimate_calls;
    status = 0;
  };
  PF_SWING_MW_REDISTRIBUTE_ENTRY = [](int& status) {
    ++swing_calls;
    status = 0;
  };
  PF_SETTINGS[PF_SET_NORMAL].FLAT_START = L_TRUE;
  PF_SETTINGS[PF_SET_NORMAL].DISTRIBUTED_SLACK = L_TRUE;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_EQ(estimate_calls, 1);
  EXPECT_EQ(swing_calls, 1);
  release_store();

  // A severe status from a service ends the call with the loads restored.
  line_case();
  PF_SWING_MW_REDISTRIBUTE_ENTRY = [](int& status) { status = 9000; };
  PF_SETTINGS[PF_SET_NORMAL].DISTRIBUTED_SLACK = L_TRUE;
  PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_P = 1;
  PF_RESULT_CODE = 77;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  EXPECT_EQ(status, 9000);
  EXPECT_EQ(PF_RESULT_CODE, 77);  // result words not written
  EXPECT_NEAR(LOAD[3].FZP, 0.0, 1e-12);
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
  release_store();
}

// ------------------------------------------------------------ analysis made ahead

// The mode of the analysis made ahead for one test, put back after it.
struct AheadMode {
  explicit AheadMode(PfjAnalysisAhead m) : saved(PFJ_ANALYSIS_AHEAD) { PFJ_ANALYSIS_AHEAD = m; }
  ~AheadMode() { PFJ_ANALYSIS_AHEAD = saved; }
  AheadMode(const AheadMode&) = delete;
  AheadMode& operator=(const AheadMode&) = delete;
  PfjAnalysisAhead saved;
};

// What a solution gives, bit for bit: its words and every bus's voltage,
// angle and reactive generation.
std::vector<std::uint64_t> solution_bits() {
  std::vector<std::uint64_t> v{static_cast<std::uint64_t>(PF_RESULT_CODE),
                               static_cast<std::uint64_t>(PF_RESULT_ITERATIONS),
                               std::bit_cast<std::uint64_t>(PF_RESULT_MISMATCH)};
  for (int i = 1; i <= BUS.count(); ++i) {
    for (const double x : {BUS[i].UM, BUS[i].UA, GEN[i].QG}) v.push_back(std::bit_cast<std::uint64_t>(x));
  }
  return v;
}

std::string ieee(const char* file) { return std::string(KELVORA_TEST_DATA) + file; }

// The public 118-bus case from a flat start.
void case118() { build_cdf(read_cdf(ieee("/ieee118cdf.iee"))); }

// A line of a mesh (both ends keep other branches) open at both ends: the
// network stays whole.
void open_a_mesh_line() {
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    int from_degree = 0, to_degree = 0;
    for (int k = NET_POINT[r.FROMIDX]; k != 0; k = NET[k].NEXT) ++from_degree;
    for (int k = NET_POINT[r.TOIDX]; k != 0; k = NET[k].NEXT) ++to_degree;
    if (from_degree >= 3 && to_degree >= 3 && BRANCH[e].KIND == BRANCH_KIND_LINE) {
      BRANCH[e].BRKF = L_FALSE;
      BRANCH[e].BRKT = L_FALSE;
      int s = 0;
      NETWORK_ISLAND_CHECK(s);
      ASSERT_EQ(s, 0);
      return;
    }
  }
  FAIL() << "no mesh line";
}

// The first solution of a fresh store with its first analysis's order and
// fill made on a second thread gives the solution of the one made in line,
// bit for bit: where the first build's pattern is the branches' (the case
// as it is, a line open, open lines keeping their blocks, a bus out of
// service whose branches the solution opens) the analysis takes
// what was made ahead; where remote control adds rows (two generators
// holding a load bus) it drops it and analyses the store itself.
TEST(NewtonDriver, AnalysisMadeAheadGivesTheSameSolution) {
  struct Case {
    const char* name;
    std::function<void()> build;
    bool keep_open;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"118 buses", case118, false, true},
      {"a line open", [] { case118(); open_a_mesh_line(); }, false, true},
      {"a line open, open lines keep their blocks", [] { case118(); open_a_mesh_line(); }, true, true},
      {"a load bus out of service, its branches closed",
       [] {
         case118();
         for (int i = 1; i <= BUS.count(); ++i) {
           int degree = 0;
           for (int k = NET_POINT[i]; k != 0; k = NET[k].NEXT) ++degree;
           if (BUS[i].TB == 0 && degree == 1) {
             BUS[i].STATUS = L_FALSE;
             break;
           }
         }
         int s = 0;
         NETWORK_ISLAND_CHECK(s);
         ASSERT_EQ(s, 0);
       },
       false, true},
      {"remote voltage control",
       [] {
         case118();
         int load_bus = 0, gens = 0;
         for (int i = 1; i <= BUS.count() && load_bus == 0; ++i) {
           if (BUS[i].TB == 0) load_bus = i;
         }
         for (int i = 1; i <= BUS.count() && gens < 2; ++i) {
           if (BUS[i].TB == 2) {
             regulate(i, load_bus);
             ++gens;
           }
         }
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool keep_open = PFJ_KEEP_OPEN_BRANCHES;
    PFJ_KEEP_OPEN_BRANCHES = c.keep_open;
    std::vector<std::uint64_t> in_line;
    for (const PfjAnalysisAhead mode : {PfjAnalysisAhead::NEVER, PfjAnalysisAhead::ALWAYS}) {
      const AheadMode ahead(mode);
      c.build();
      PRM_MISMATCH_TOL = 1e-8;
      const std::int64_t taken = PFJ_ANALYSES_AHEAD_TAKEN, dropped = PFJ_ANALYSES_AHEAD_DROPPED;
      int status = 0;
      PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(PF_RESULT_CODE, 0);
      const bool ahead_made = mode == PfjAnalysisAhead::ALWAYS;
      EXPECT_EQ(PFJ_ANALYSES_AHEAD_TAKEN - taken, ahead_made && c.taken ? 1 : 0);
      EXPECT_EQ(PFJ_ANALYSES_AHEAD_DROPPED - dropped, ahead_made && !c.taken ? 1 : 0);
      if (ahead_made) {
        EXPECT_EQ(solution_bits(), in_line);
      } else {
        in_line = solution_bits();
      }
      release_store();
    }
    PFJ_KEEP_OPEN_BRANCHES = keep_open;
  }
}

// Nothing is made ahead for a store that holds an analysis (the solutions
// after the first, as in a run of contingencies), nor by the automatic mode
// on a network of some hundred buses; work made ahead that no analysis
// takes is dropped with the store, and the next solution is the one
// without it.
TEST(NewtonDriver, AnalysisAheadOnlyForAFreshStore) {
  PRM_MISMATCH_TOL = 1e-8;
  int status = 0;
  {
    const AheadMode ahead(PfjAnalysisAhead::ALWAYS);
    case118();
    PRM_MISMATCH_TOL = 1e-8;
    EXPECT_TRUE(PFJ_ANALYSIS_AHEAD_WANTED(BUS.count()));
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    const std::vector<std::uint64_t> first = solution_bits();
    EXPECT_FALSE(PFJ_ANALYSIS_AHEAD_WANTED(BUS.count()));
    const std::int64_t taken = PFJ_ANALYSES_AHEAD_TAKEN, dropped = PFJ_ANALYSES_AHEAD_DROPPED;
    case118();
    release_store();
    finish();
    PRM_MISMATCH_TOL = 1e-8;
    // Made, then dropped with the store before any analysis.
    PF_JAC_ANALYSE_AHEAD();
    release_store();
    EXPECT_EQ(PFJ_ANALYSES_AHEAD_TAKEN, taken);
    finish();
    {
      const AheadMode never(PfjAnalysisAhead::NEVER);
      PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    }
    EXPECT_EQ(solution_bits(), first);
    EXPECT_EQ(PFJ_ANALYSES_AHEAD_TAKEN, taken);
    EXPECT_EQ(PFJ_ANALYSES_AHEAD_DROPPED, dropped);
    release_store();
  }
  const AheadMode automatic(PfjAnalysisAhead::AUTOMATIC);
  case118();
  EXPECT_FALSE(PFJ_ANALYSIS_AHEAD_WANTED(BUS.count()));
  release_store();
}

}  // namespace
}  // namespace kelvora
