// Contingencies solved by the DC power flow on a small case whose outage
// leaves a bus held only by two parallel circuits of opposite reactance
// (+0.2 and -0.2 pu): their couplings cancel exactly, the bus has no
// coupling left although the island check still finds it connected, and
// the DC solve cannot be made. Such a contingency has no solution; a
// solvable outage in the same run still solves. Solved by the Newton power
// flow the outage fails too, and is retried by admittance reduction.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>

#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

// Writes text right-aligned into columns [first, first + width) (1-based) of line.
void put(std::string& line, std::size_t first, std::size_t width, const std::string& text) {
  line.replace(first - 1, width, std::string(width - text.size(), ' ') + text);
}

std::string fixed(double v, int decimals) {
  char s[32];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

// IEEE common format: bus 1 the swing, loads of 50 and 30 MW at buses 2 and
// 3; lines 1-2 and 1-3 of 0.1 pu, the pair 2-3 of +0.2 and -0.2 pu.
std::string cancelling_case() {
  const std::string bus_line =
      "   4 Bus 4     HV  1  1  0 1.000    0.0      0.0      0.0      0.0     0.0     0.0  0.0       0.0     0.0   0.0    0.0        0";
  const std::string branch_line =
      "   1    2  1  1 1 0  0.0       0.1         0.0        0     0     0    0 0  0.0       0.0 0.0    0.0     0.0    0.0   0.0";
  std::string title = " 12/15/26 KELVORA TEST" + std::string(60, ' ');
  put(title, 32, 5, "100.0");
  put(title, 46, 15, "Cancelling pair");
  std::string text = title + "\n";
  text += "BUS DATA FOLLOWS                             3 ITEMS\n";
  const struct {
    int n, type;
    double load, gen;
  } buses[] = {{1, 3, 0.0, 80.0}, {2, 0, 50.0, 0.0}, {3, 0, 30.0, 0.0}};
  for (const auto& b : buses) {
    std::string line = bus_line;
    put(line, 1, 4, std::to_string(b.n));
    put(line, 10, 1, std::to_string(b.n));
    put(line, 25, 2, std::to_string(b.type));
    put(line, 41, 9, fixed(b.load, 1));
    put(line, 59, 9, fixed(b.gen, 1));
    if (b.type == 3) put(line, 85, 6, "1.000");
    text += line + "\n";
  }
  text += "-999\nBRANCH DATA FOLLOWS                          4 ITEMS\n";
  const struct {
    int i, j, ckt;
    double x;
  } branches[] = {{1, 2, 1, 0.1}, {1, 3, 1, 0.1}, {2, 3, 1, 0.2}, {2, 3, 2, -0.2}};
  for (const auto& r : branches) {
    std::string line = branch_line;
    put(line, 1, 4, std::to_string(r.i));
    put(line, 6, 4, std::to_string(r.j));
    put(line, 17, 1, std::to_string(r.ckt));
    put(line, 30, 10, fixed(r.x, 5));
    text += line + "\n";
  }
  text += "-999\nLOSS ZONES FOLLOWS                     1 ITEMS\n  1 ZONE\n-99\n";
  text += "INTERCHANGE DATA FOLLOWS                 0 ITEMS\n-9\nTIE LINES FOLLOWS                     0 ITEMS\n-999\nEND OF DATA\n";
  return text;
}

int branch_index(int from, int to, char ckt) {
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (BRANCH[b].FROMBUS == EXTNUM{from, 0} && BRANCH[b].TOBUS == EXTNUM{to, 0} && BRANCH[b].CKT.trimmed() == std::string(1, ckt)) {
      return b;
    }
  }
  return 0;
}

class DcContingency : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    RUN_STOP_FLAG.store(L_FALSE);
    suppress_ = MSG_SUPPRESS_FLAG.load();
    const auto file = temp_path("cancelling_pair.iee");
    spill(file, cancelling_case());
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file.string(), network, true), 0);
    ASSERT_EQ(BUS_COUNT(), 3);
    ASSERT_EQ(BRANCH_COUNT, 4);
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    PFCTG_RESET_COUNT();
    // Line 1-3 out: bus 3 keeps only the cancelling pair. Circuit 2 of the
    // pair out: bus 3 keeps line 1-3 and circuit 1.
    for (const auto& [name, from, to, ckt] : {std::tuple{"OUT 1-3", 1, 3, '1'}, std::tuple{"OUT 2-3#2", 2, 3, '2'}}) {
      const int b = branch_index(from, to, ckt);
      ASSERT_GT(b, 0) << name;
      const int k = PFCTG_APPEND(name, s);
      PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, s);
      ASSERT_EQ(s, 0);
    }
    PFCTG_DCPF_FLAG = L_TRUE;
    PFCTG_YRED_FLAG = L_TRUE;  // never used by a DC run
    for (int i = 1; i <= 3; ++i) base_angle_[i] = BUS[i].UA;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    PFCTG_SETTINGS_RESET();
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  double base_angle_[4] = {};
  LOGICAL suppress_ = L_FALSE;
};

// The angles each solved contingency leaves, taken as the run reports it.
double g_angle[3][4];
void keep_angles(int k, int) {
  if (k < 1 || k > 2) return;
  for (int i = 1; i <= 3; ++i) g_angle[k][i] = BUS[i].UA;
}

TEST_F(DcContingency, CancellingCouplingsReportAFailedSolveAndTheRunGoesOn) {
  struct Hook {
    Hook() { PFCTG_CASE_HOOK = keep_angles; }
    ~Hook() { PFCTG_CASE_HOOK = nullptr; }
  } hook;
  int status = 0;
  PFCTG_RUN_SELECTED(false, 2, status);
  // The first contingency: no solution, no ranking of the base angles.
  EXPECT_EQ(PFCTG[1].SOLSTATE, PFCTG_NOT_CONVERGED);
  EXPECT_EQ(PFCTG[1].NLOADING, 0);
  EXPECT_TRUE(any_line_contains("Error(PFCtg): Convergence failed due to Linear System solution failure."));
  EXPECT_FALSE(any_line_contains("Network without contingencies reestablished."));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(g_angle[1][i], base_angle_[i]) << i;
  // The second solves. By hand, lossless DC at 1 pu: buses 2 and 3 joined to
  // the swing by 10 pu each and to each other by 5 pu, loads 0.5 and 0.3:
  // [15 -5; -5 15] theta = [-0.5; -0.3] gives -0.045 and -0.035 rad. The
  // program linearises about the base solution (voltages 0.99.., angles
  // 0.05 rad), within a few 1e-4 of that.
  EXPECT_EQ(PFCTG[2].SOLSTATE, PFCTG_CONVERGED);
  EXPECT_TRUE(any_line_contains("Case converged!"));
  EXPECT_NEAR(g_angle[2][2], -0.045, 5e-4);
  EXPECT_NEAR(g_angle[2][3], -0.035, 5e-4);
}

TEST_F(DcContingency, OneContingencyOfAnotherRunFailsWithTheLoadingOfAFailure) {
  int status = 0, branch = 0, bus = 0;
  double loading = 0.0, margin = 0.0;
  PFCTG_RUN_ONE(status, loading, branch, margin, bus, 1, false, false, 2);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(loading, 101.0);
  EXPECT_EQ(branch, 0);
  EXPECT_TRUE(any_line_contains("Continency did not converged"));
  EXPECT_FALSE(any_line_contains("Case converged!"));
  // No angle of the base case was touched.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(BUS[i].UA, base_angle_[i]) << i;
}

// The same outage solved by the Newton power flow fails too and is retried by
// admittance reduction. A Stop honoured inside the retry leaves the
// contingency without a result of this run: what an earlier run recorded for
// it (converged, with its counts) must not stand as this run's outcome, and
// the branch ends at its admittances from before the contingency.
TEST_F(DcContingency, AStopInsideTheAdmittanceRetryLeavesNoEarlierResult) {
  PFCTG_DCPF_FLAG = L_FALSE;
  PFCTG[2].SELECTED = L_FALSE;
  PFCTG[1].SOLSTATE = PFCTG_CONVERGED;
  PFCTG[1].NVLOW = 3;
  PFCTG[1].NLOADING = 2;
  const int b = branch_index(1, 3, '1');
  ASSERT_GT(b, 0);
  const double g = BRANCH[b].G, bb = BRANCH[b].B;
  const int token = ui::MSGWIN_OBSERVE([](ui::MsgwinEvent, const std::string& line) {
    if (line.find("Reduction factor =") != std::string::npos) RUN_STOP_FLAG.store(L_TRUE);
  });
  int status = 0;
  PFCTG_RUN_SELECTED(false, 2, status);
  ui::MSGWIN_UNOBSERVE(token);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(any_line_contains("Network without contingencies reestablished."));
  EXPECT_TRUE(any_line_contains("Info(PFCtg): User requested termination"));
  EXPECT_EQ(PFCTG[1].SOLSTATE, PFCTG_NOT_CONVERGED);
  EXPECT_EQ(PFCTG[1].NVLOW, 0);
  EXPECT_EQ(PFCTG[1].NLOADING, 0);
  EXPECT_EQ(BRANCH[b].G, g);
  EXPECT_EQ(BRANCH[b].B, bb);
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
}

}  // namespace
}  // namespace kelvora::filestest
