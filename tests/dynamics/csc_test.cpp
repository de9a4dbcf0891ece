// Controlled series compensators: the data lines (read, checks, write and
// read back), the branch search and refusals, the table's bus following,
// and CSC01 in a simulation started from a solved power flow: at rest at the
// power-flow point, Jacobian rows against finite differences, the added
// reactance acting on the controlled branch, limits, washout and an open
// branch; CSC03's discrete pass; CSC02's oscillation estimator and the
// reactance it orders; CSC04's damping filters, switches and order.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../network/bus_fixture.h"
#include "../steady/pf_case_fixture.h"
#include "pass_run.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/compensator/compensator.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

constexpr int kCsc01 = 41;
// T1 T2 T3 T4 T5 T6 T7 T8 Tw1 Tw2 K1 Xmin Xmax c b d a
const std::string kParams = "  0.05 0.1 0.2 0.1 0.3 0.15 1.0 0.05 2.0 3.0 0.5 -0.03 0.04 0.1 1.0 2.0 2.0";

// Four buses, the swing bus 1 behind an infinite bus, loads at 2, 3 and 4;
// lines 1-2, 2-3, 1-3 and 3-4.
class SeriesCompensator : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    pftest::new_case();
    pftest::add_bus(1, 3, 1.02, 0.0);
    pftest::add_bus(2, 0);
    pftest::add_bus(3, 0);
    pftest::add_bus(4, 0);
    pftest::add_gen(1, 1.5, 0.5, -5.0, 5.0, 10.0);
    pftest::add_load(2, 0.6, 0.25);
    pftest::add_load(3, 0.8, 0.3);
    pftest::add_load(4, 0.5, 0.2);
    pftest::add_branch(1, 2, 0.01, 0.08, 0.02);
    pftest::add_branch(2, 3, 0.02, 0.1, 0.03);
    pftest::add_branch(1, 3, 0.015, 0.09, 0.02);
    pftest::add_branch(3, 4, 0.01, 0.05, 0.0);
    for (int k = 1; k <= BRANCH_COUNT; ++k) BRANCH[k].CKT = "1 ";
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    if (started_) passtest::stop();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }
  static void read(const std::string& id_line, const std::string& params = kParams) {
    passtest::read_record(kCsc01, id_line + "\n" + params + "\n");
  }
  // CSC 1 on line 1-2 measuring line 1-3 at bus 1; CSC 2 on line 2-3, named
  // 3-2 and measuring itself at bus 3 (its to end).
  static void two_compensators(const std::string& params1 = kParams, const std::string& params2 = kParams) {
    read("  1  2  1  1  3  1  xx  xx", params1);
    ASSERT_EQ(DYN_STATUS, 0);
    read("  3  2  1  3  2  1  xx  xx", params2);
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(TCSC_COUNT(), 2);
  }
  static void add_infinite_bus() {
    BINF_SET_COUNT(1);
    int id = 1, st = 0;
    DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, 1, "B.Infin.", EXTNUM{1, 0}, EXTNUM{}, 2, id, BINF_TYPE, st);
    ASSERT_EQ(st, 0);
    BINF[1].bus = EXTNUM{1, 0};
    BINF[1].din = DIN_COUNT();
    DYN_SET_LINE(DYN_EDIT_LINE, "  1 xx 100 100");
    DYN_SET_LINE(DBF1[1], "  0.02 0");
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, BINF[1].din, arg);
  }
  void start() {
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    started_ = true;
    ASSERT_NO_FATAL_FAILURE(passtest::start(2 + 2 * 10, [] { DYN_GEN_TO_SHUNT(); }));
  }
  static cplx voltage(int k) { return {TDS_VN()[2 * k - 1], TDS_VN()[2 * k]}; }
  static double& y(int i, int k) { return TDS_YN()[CSC(i).first + k]; }
  // Active power leaving bus `at` into the line at->other with series
  // impedance r + jx, charging bch and the series susceptance raised by db.
  static double line_power(int at, int other, double r, double x, double bch, double db = 0.0) {
    const cplx ys = 1.0 / cplx(r, x) + cplx(0.0, db);
    const cplx va = voltage(at), vb = voltage(other);
    const cplx i = ys * (va - vb) + cplx(0.0, bch / 2.0) * va;
    return (va * std::conj(i)).real();
  }
  struct Written {
    std::string text, keyword, id, params;
  };
  // Record i through mode -3: the whole text and its three lines.
  static Written written(int i) {
    Written w;
    w.text = write(i);
    std::istringstream lines(w.text);
    std::getline(lines, w.keyword);
    std::getline(lines, w.id);
    std::getline(lines, w.params);
    return w;
  }
  // Writes record i through mode -3 and returns the text.
  static std::string write(int i) { return passtest::write_record(CSC(i).din); }

  bool suppress_ = false, detail_ = false, started_ = false;
};

TEST_F(SeriesCompensator, DataLinesWriteAndReadBackExactly) {
  read("  1  2  0  1  3  0  xx  xx",
       "  0.05 0.1 0.2 0.1 0.3 0.15 1.0 0.05 2.0 3.0 0.123456789 -0.0312345678 0.04 0.1 1.0 2.0 2.5");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(TCSC_COUNT(), 1);
  const CSC_REC first = CSC(1);
  // A circuit written "0" is circuit "1 ", for both branches; the single
  // monitored branch stands for both.
  EXPECT_EQ(first.ckt, "1 ");
  EXPECT_EQ(first.ckt2, "1 ");
  EXPECT_EQ(first.ckt3, "1 ");
  EXPECT_EQ(first.m2_from, (EXTNUM{1, 0}));
  EXPECT_EQ(first.m2_to, (EXTNUM{3, 0}));
  EXPECT_EQ(first.type, 41);
  EXPECT_EQ(first.states, 10);
  EXPECT_EQ(DIN[first.din].category, DYN_CAT_TCSC);
  EXPECT_EQ(first.P[4], 0.123456789);     // K1
  EXPECT_EQ(first.P[1], -0.0312345678);   // Xmin
  EXPECT_EQ(first.P[35], 2.5);            // a
  EXPECT_EQ(first.P[16], 0.05);           // T1
  EXPECT_EQ(first.P[31], 3.0);            // Tw2
  // X0 = -1/B with B = -x/(r^2 + x^2).
  EXPECT_NEAR(first.P[CSC_P_X0], (0.01 * 0.01 + 0.08 * 0.08) / 0.08, 1e-14);

  const Written w = written(1);
  EXPECT_EQ(w.keyword, " CSC01");
  EXPECT_NE(w.id.find(" xx "), std::string::npos);
  DYN_REGISTRY_CLEAR();
  read(w.id, w.params);
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(TCSC_COUNT(), 1);
  for (int k = 1; k <= CSC_PARAMS; ++k) EXPECT_NEAR(CSC(1).P[k], first.P[k], 1e-7) << k;
  EXPECT_EQ(CSC(1).from, first.from);
  EXPECT_EQ(CSC(1).m1_to, first.m1_to);
  EXPECT_EQ(write(1), w.text);
}

TEST_F(SeriesCompensator, ParameterChecksCorrectAndReport) {
  struct Case {
    const char* params;
    int status;
    int slot;
    double value;
  } cases[] = {
      {"0.05 0.1 0.2 0.1 0.3 0.15 1 0.05 2 3 -2 -0.03 0.04 0.1 1 2 2", status::PARAM_DEFAULTED, 4, 1.0},
      {"0.05 0.1 0.2 -1 0.3 0.15 1 0.05 2 3 0.5 -0.03 0.04 0.1 1 2 2", status::PARAM_DEFAULTED, 19, 0.001},
      {"0.05 0.1 0.2 0.1 0.3 0.0005 1 0.05 2 3 0.5 -0.03 0.04 0.1 1 2 2", 0, 21, 0.001},
      {"0.05 0.1 0.2 0.1 0.3 0.15 1 0.05 2 3 0.5 -0.03 0 0.1 1 2 2", status::PARAM_DEFAULTED, 2, 0.0},
      {"0.05 0.1 0.2 0.1 0.3 0.15 1 0.05 2 3 0.5 0.05 0.04 0.1 1 2 2", status::PARAM_DEFAULTED, 1, 0.05},
  };
  for (const Case& c : cases) {
    DYN_REGISTRY_CLEAR();
    read("  1  2  1  1  3  1  xx  xx", c.params);
    EXPECT_EQ(DYN_STATUS, c.status) << c.params;
    ASSERT_EQ(TCSC_COUNT(), 1) << c.params;
    EXPECT_EQ(CSC(1).P[static_cast<std::size_t>(c.slot)], c.value) << c.params;
  }
  // Sixteen values: unreadable, nothing stored.
  DYN_REGISTRY_CLEAR();
  read("  1  2  1  1  3  1  xx  xx", "0.05 0.1 0.2 0.1 0.3 0.15 1 0.05 2 3 0.5 -0.03 0.04 0.1 1 2");
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  EXPECT_EQ(TCSC_COUNT(), 0);
}

TEST_F(SeriesCompensator, MissingBranchesAndFullTableAreRefused) {
  ui::MSGWIN_CLEAR();
  read("  1  2  1  2  4  1  xx  xx");
  EXPECT_EQ(DYN_STATUS, 0);
  EXPECT_EQ(TCSC_COUNT(), 0);
  EXPECT_EQ(DIN_COUNT(), 0);
  // The monitored branch is looked up twice.
  const std::string b1 = EXTNUM_TO_TEXT(EXTNUM{1, 0}).str(), b2 = EXTNUM_TO_TEXT(EXTNUM{2, 0}).str(),
                    b4 = EXTNUM_TO_TEXT(EXTNUM{4, 0}).str();
  EXPECT_EQ(bustest::count_messages("Warning(TCSC   ): Branch: " + b2 + "-" + b4 + "#1  does not exist."), 2);
  EXPECT_TRUE(bustest::message_seen("Warning(TCSC01): Bus" + b1 + " not found."));

  read("  1  4  1  1  3  1  xx  xx");
  EXPECT_TRUE(bustest::message_seen("Warning(TCSC   ): Series capacitor: " + b1 + "-" + b4 + "#1  does not exist."));
  EXPECT_EQ(TCSC_COUNT(), 0);
  for (int k = 1; k <= CSC_CAPACITY; ++k) read("  1  2  1  1  3  1  xx  xx");
  EXPECT_EQ(TCSC_COUNT(), CSC_CAPACITY);
  DYN_STATUS = 0;
  read("  1  2  1  1  3  1  xx  xx");
  EXPECT_EQ(DYN_STATUS, status::CAPACITY);
  EXPECT_EQ(TCSC_COUNT(), CSC_CAPACITY);
}

TEST_F(SeriesCompensator, RenumberingMovesEveryMatchingBusField) {
  ASSERT_NO_FATAL_FAILURE(two_compensators());
  // Line 1-2 carries compensator 1: bus 1 is its Bus From and its measuring end.
  TCSC_RENUMBER_BUS(1, EXTNUM{1, 0}, EXTNUM{7, 0});
  EXPECT_EQ(CSC(1).from, (EXTNUM{7, 0}));
  EXPECT_EQ(CSC(1).m1_from, (EXTNUM{7, 0}));
  EXPECT_EQ(CSC(1).m2_from, (EXTNUM{7, 0}));
  EXPECT_EQ(CSC(1).to, (EXTNUM{2, 0}));
  EXPECT_EQ(CSC(1).m1_to, (EXTNUM{3, 0}));
  // Compensator 2 is registered as 3-2, the reverse of line 2-3: the lookup
  // by the line's own ends does not find it.
  TCSC_RENUMBER_BUS(2, EXTNUM{3, 0}, EXTNUM{8, 0});
  EXPECT_EQ(CSC(2).from, (EXTNUM{3, 0}));
  // A line without a compensator: nothing.
  TCSC_RENUMBER_BUS(4, EXTNUM{3, 0}, EXTNUM{8, 0});
  EXPECT_EQ(CSC(2).from, (EXTNUM{3, 0}));
  std::string label;
  TCSC_PLOT_LABEL(1, label);
  EXPECT_EQ(label, "INVALID");  // bus 7 does not exist
  TCSC_PLOT_LABEL(2, label);
  EXPECT_EQ(label.substr(0, 9), EXTNUM_TO_TEXT(EXTNUM{3, 0}).str());
  EXPECT_TRUE(TCSC_BUS_IS_TERMINAL(EXTNUM{2, 0}));
  EXPECT_FALSE(TCSC_BUS_IS_TERMINAL(EXTNUM{4, 0}));
  TCSC_SET_ALL_OFF(L_TRUE);
  EXPECT_EQ(DIN[CSC(1).din].out_of_service, L_TRUE);
  EXPECT_EQ(DIN[CSC(2).din].out_of_service, L_TRUE);
}

TEST_F(SeriesCompensator, StartsAtRestAtThePowerFlowPoint) {
  ASSERT_NO_FATAL_FAILURE(two_compensators());
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  // Measured powers from the power-flow voltages by hand.
  const double p13 = line_power(1, 3, 0.015, 0.09, 0.02);
  const double p32 = line_power(3, 2, 0.02, 0.1, 0.03);
  EXPECT_NEAR(y(1, 2), std::abs(p13), 1e-10);
  EXPECT_NEAR(y(1, 3), std::abs(p13), 1e-10);
  EXPECT_NEAR(y(1, 6), std::abs(p13), 1e-10);
  EXPECT_NEAR(y(2, 2), std::abs(p32), 1e-10);
  EXPECT_NEAR(CSC01_PLOT_VALUE(2, 7), std::abs(p32), 1e-10);
  EXPECT_EQ(CSC01_PLOT_VALUE(1, 1), 0.0);
  // The controlled lines carry their compensators.
  EXPECT_EQ(BRANCH[1].CSCREF, CSC(1).din);
  EXPECT_EQ(BRANCH[2].CSCREF, CSC(2).din);
  // A failing variable is traced to the compensator's buses.
  EXTNUM b1, b2;
  FText<2> id;
  int entry = 0, instance = 0, local = 0, part = 0, pos = 0;
  DIN_VARIABLE_OWNER(CSC(2).first + 3, b1, b2, id, entry, instance, local, part, pos);
  EXPECT_EQ(entry, CSC(2).din);
  EXPECT_EQ(local, 4);
  EXPECT_EQ(b1, (EXTNUM{3, 0}));
  EXPECT_EQ(b2, (EXTNUM{2, 0}));
}

TEST_F(SeriesCompensator, JacobianMatchesFiniteDifferences) {
  ASSERT_NO_FATAL_FAILURE(two_compensators());
  ASSERT_NO_FATAL_FAILURE(start());
  passtest::expect_jacobian_matches_differences(1e-6);
  // Away from rest: reactance orders inside the limits, the power level on
  // the sloped part of the gain characteristic, nonzero lags.
  for (int i : {1, 2}) {
    y(i, 5) = 0.3;
    y(i, 6) = 1.2;
    y(i, 7) = 0.05;
    y(i, 8) = -0.02;
    y(i, 9) = i == 1 ? 0.012 : -0.02;
  }
  passtest::expect_jacobian_matches_differences(2e-6);
}

TEST_F(SeriesCompensator, AddedReactanceActsOnTheControlledLine) {
  ASSERT_NO_FATAL_FAILURE(two_compensators());
  ASSERT_NO_FATAL_FAILURE(start());
  // Order 0.03 inside [-0.03, 0.04] and 0.09 above the limit.
  struct Case {
    double order, dx;
  } cases[] = {{0.03, 0.03}, {0.09, 0.04}, {-0.2, -0.03}};
  const double x0 = (0.01 * 0.01 + 0.08 * 0.08) / 0.08;
  for (const Case& c : cases) {
    y(1, 9) = c.order;
    EXPECT_EQ(CSC01_PLOT_VALUE(1, 1), c.dx);
    const double db = -1.0 / (x0 + c.dx) + 1.0 / x0;
    double value = 0.0;
    CSC01_LINEAR(DYN_MODE_COMPANION, 1, value);
    EXPECT_NEAR(value, db, 1e-12);
    // Every flow of the line includes the compensator.
    EXPECT_NEAR(BRANCH_P_AT_FROM_END(1), line_power(1, 2, 0.01, 0.08, 0.02, db), 1e-12);
    // The current pair is j dB (V1 - V2), leaving bus 1 and entering bus 2:
    // with it the network carries the raised susceptance.
    const cplx i = cplx(0.0, db) * (voltage(1) - voltage(2));
    y(1, 0) = i.real();
    y(1, 1) = i.imag();
    passtest::residuals();
    EXPECT_NEAR(TDS.F[CSC(1).first], 0.0, 1e-12);
    EXPECT_NEAR(TDS.F[CSC(1).first + 1], 0.0, 1e-12);
  }
}

// An edited identification line moves the compensator: the record takes
// the edited branch, the file is written with it, and after a run on the
// old line the next run puts the added susceptance on the new line only.
TEST_F(SeriesCompensator, AnEditedLineTakesTheCompensatorToItsNewBranch) {
  struct Case {
    const char* what;
    const char* id_line;
    EXTNUM from, to;
    int carrying;  // the line (1-2, 2-3, 1-3, 3-4) carrying it in the next run
  } cases[] = {
      {"parameters only", "  1  2  1  1  3  1  xx  xx", {1, 0}, {2, 0}, 1},
      {"onto line 3-4", "  3  4  1  1  3  1  xx  xx", {3, 0}, {4, 0}, 4},
      {"onto line 1-3, named 3-1", "  3  1  1  1  3  1  xx  xx", {3, 0}, {1, 0}, 3},
  };
  const std::string edited_params = "  0.05 0.1 0.2 0.1 0.3 0.15 1.0 0.05 2.0 3.0 0.7 -0.03 0.04 0.1 1.0 2.0 2.0";
  const double x12 = (0.01 * 0.01 + 0.08 * 0.08) / 0.08;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    read("  1  2  1  1  3  1  xx  xx");
    ASSERT_EQ(TCSC_COUNT(), 1);
    const int din = CSC(1).din;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(BRANCH[1].CSCREF, din);
    passtest::stop();
    started_ = false;

    int arg = 0;
    DYN_DISPATCH_DIN(DYN_MODE_EDIT_FORMAT, din, arg);
    DYN_SET_LINE(DYN_EDIT_LINE, c.id_line);
    DYN_SET_LINE(DBF1[1], edited_params);
    DYN_STATUS = 0;
    DYN_DISPATCH_DIN(DYN_MODE_EDIT_PARSE, din, arg);
    ASSERT_EQ(DYN_STATUS, 0);
    EXPECT_EQ(CSC(1).from, c.from);
    EXPECT_EQ(CSC(1).to, c.to);
    EXPECT_EQ(CSC(1).P[4], 0.7);  // K1
    EXPECT_EQ(CSC(1).din, din);
    EXPECT_EQ(written(1).id.substr(0, 20), EXTNUM_TO_TEXT(c.from).str() + " " + EXTNUM_TO_TEXT(c.to).str() + " ");

    started_ = true;
    ASSERT_NO_FATAL_FAILURE(passtest::start(2 + 10, [] { DYN_GEN_TO_SHUNT(); }));
    for (int k = 1; k <= BRANCH_COUNT; ++k) EXPECT_EQ(BRANCH[k].CSCREF, k == c.carrying ? din : 0) << k;
    // With an order inside the limits, line 1-2 carries the added
    // susceptance only while the compensator is on it.
    y(1, 9) = 0.03;
    const double db = c.carrying == 1 ? -1.0 / (x12 + 0.03) + 1.0 / x12 : 0.0;
    EXPECT_NEAR(BRANCH_P_AT_FROM_END(1), line_power(1, 2, 0.01, 0.08, 0.02, db), 1e-12);
    passtest::stop();
    started_ = false;
  }
}

TEST_F(SeriesCompensator, PowerSwingIsWashedOutWithinTheLimits) {
  // Compensator 1 without gain; compensator 2, measuring its own line, with a
  // high gain: its order runs into Xmax for a while.
  ASSERT_NO_FATAL_FAILURE(
      two_compensators("  0.05 0.1 0.2 0.1 0.3 0.15 1.0 0.05 2.0 3.0 0.5 -0.03 0.04 0.1 0.0 2.0 0.0",
                       "  0.05 0.1 0.2 0.1 0.3 0.15 1.0 0.05 2.0 3.0 5.0 -0.03 0.04 0.1 1.0 2.0 2.0"));
  ASSERT_NO_FATAL_FAILURE(start());
  const double p32 = y(2, 2);
  const double p23 = BRANCH_P_AT_FROM_END(2);
  // The washout remembers a power 0.2 below the present one: a swing seen
  // by the controller.
  y(2, 3) -= 0.2;
  double lo = 1.0, hi = -1.0;
  const passtest::Run r = passtest::run(200.0, [&](double) {
    lo = std::min(lo, CSC01_PLOT_VALUE(2, 1));
    hi = std::max(hi, CSC01_PLOT_VALUE(2, 1));
  });
  EXPECT_NEAR(r.t, 200.0, 1e-9);

  // Held at Xmax, then at Xmin on the swing back.
  EXPECT_EQ(hi, 0.04);
  EXPECT_EQ(lo, -0.03);
  // Washed out: back to the power-flow point.
  EXPECT_NEAR(CSC01_PLOT_VALUE(2, 1), 0.0, 1e-4);
  EXPECT_NEAR(y(2, 2), p32, 1e-4);
  EXPECT_NEAR(y(2, 3), p32, 1e-3);
  EXPECT_NEAR(BRANCH_P_AT_FROM_END(2), p23, 1e-4);
  EXPECT_EQ(CSC01_PLOT_VALUE(1, 1), 0.0);
  EXPECT_LT(passtest::largest_mismatch(), 1e-6);
}

TEST_F(SeriesCompensator, OpenLineHoldsTheCompensatorAtZero) {
  ASSERT_NO_FATAL_FAILURE(two_compensators());
  ASSERT_NO_FATAL_FAILURE(start());
  for (int k = 2; k <= 9; ++k) y(1, k) = 0.1 * k;
  BRANCH[1].SIMBRKT = L_FALSE;
  DYN_JACOBIAN_PASS();
  passtest::residuals();
  for (int k = 0; k <= 9; ++k) {
    EXPECT_EQ(y(1, k), 0.0) << k;
    EXPECT_EQ(TDS.F[CSC(1).first + k], 0.0) << k;
  }
  for (int k = 2; k <= 6; ++k) EXPECT_EQ(CSC01_PLOT_VALUE(1, k), 0.0) << k;
  BRANCH[1].SIMBRKT = L_TRUE;
}

// After the dynamic data are read, a record follows a monitored branch onto
// a sub-bus of the same main number, and the entry is marked linked.
TEST(SeriesCompensatorTable, LinkPassFollowsSplitBuses) {
  bustest::new_network();
  for (EXTNUM b : {EXTNUM{100, 0}, EXTNUM{100, 1}, EXTNUM{200, 0}, EXTNUM{300, 0}}) bustest::add_bus(b.main, b.sub);
  BRANCH[bustest::add_branch({100, 0}, {200, 0})].CKT = "1 ";
  BRANCH[bustest::add_branch({100, 0}, {300, 0})].CKT = "2 ";
  BRANCH[bustest::add_branch({100, 1}, {300, 0})].CKT = "2 ";
  DYN_REGISTRY_CLEAR();
  passtest::read_record(kCsc01, "  100  200  1  100  300  2  xx  xx\n" + kParams + "\n");
  ASSERT_EQ(TCSC_COUNT(), 1);
  TCSC_LINK_AFTER_READ();
  EXPECT_EQ(CSC(1).from, (EXTNUM{100, 0}));
  EXPECT_EQ(CSC(1).m1_from, (EXTNUM{100, 1}));
  EXPECT_EQ(CSC(1).m2_from, (EXTNUM{100, 1}));
  EXPECT_EQ(CSC(1).m1_to, (EXTNUM{300, 0}));
  EXPECT_EQ(CSC(1).active, L_TRUE);
  // A linked record is passed over.
  CSC(1).m1_from = EXTNUM{100, 0};
  TCSC_LINK_AFTER_READ();
  EXPECT_EQ(CSC(1).m1_from, (EXTNUM{100, 0}));
  DYN_REGISTRY_CLEAR();
}

// CSC03 on line 1-2, measuring line 1-3 and its own line, both at bus 1.
constexpr int kCsc03 = 43;
constexpr double kX0 = (0.01 * 0.01 + 0.08 * 0.08) / 0.08;
constexpr double kXcap = 0.065;  // X0 / Xcap = 1.25

struct Csc03Params {
  // T1..T12, Zw, Wn, c, b, d, a
  std::string head = "0.1 0.2 0.05 0.1 0.3 0.15 0.02 0.5 1.0 0.5 2.0 0.05 0.7 2.0 50 1 300 2";
  double kd = 1, kmin = 0.2, dpkmin = 1, dpknom = 10, rdown = 0, rup = 0, xbypass = 0.1, ixmax = 2, xcap = kXcap;
  double xbp1 = 0.3, xbp2 = 0.5, iblk = 0.2, iblkh = 0.05, inbp = 0.3, inbph = 0.05;
  double y = 0.2, t = 0.0, x = 1.0, s = 0.5, ibase = 1.0, xmax0 = 3.0;
  std::string line() const {
    std::ostringstream o;
    o.precision(17);
    o << head;
    for (double v : {kd, kmin, dpkmin, dpknom, rdown, rup, xbypass, ixmax, xcap, xbp1, xbp2, iblk, iblkh, inbp, inbph,
                     y, t, x, s, ibase, xmax0})
      o << " " << v;
    return o.str();
  }
};

class SeriesCompensator03 : public SeriesCompensator {
 protected:
  static void read03(const Csc03Params& p, const std::string& id = "  1  2  1  1  3  1  1  2  0  xx  xx") {
    passtest::read_record(kCsc03, id + "\n" + p.line() + "\n");
  }
  void start03(const Csc03Params& p) {
    read03(p);
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(TCSC_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    started_ = true;
    ASSERT_NO_FATAL_FAILURE(passtest::start(2 + 15, [] { DYN_GEN_TO_SHUNT(); }));
  }
  static void discrete_pass() {
    int flag = 0;
    DYN_DISPATCH_DIN(DYN_MODE_LIMITS, CSC(1).din, flag);
  }
  // A fresh start of another record after one that ran.
  void restart03(const Csc03Params& p) {
    if (started_) passtest::stop();
    DYN_REGISTRY_CLEAR();
    int st = 0;
    LOADIN_FREE(st);
    LOADIN_ALLOC(st);
    ASSERT_NO_FATAL_FAILURE(start03(p));
  }
};

TEST_F(SeriesCompensator03, DataLinesWriteAndReadBackExactly) {
  Csc03Params p;
  p.kd = 0.123456789;
  read03(p, "  1  2  1  1  3  0  1  2  0  xx  xx");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(TCSC_COUNT(), 1);
  const CSC_REC first = CSC(1);
  EXPECT_EQ(first.type, 43);
  EXPECT_EQ(first.states, 15);
  EXPECT_EQ(first.ckt2, "1 ");
  EXPECT_EQ(first.ckt3, "1 ");
  EXPECT_EQ(first.mbranch1, 3);
  EXPECT_EQ(first.mbranch2, 1);
  EXPECT_EQ(first.P[4], 0.123456789);  // Kd
  EXPECT_EQ(first.P[64], kXcap);       // Xcap
  EXPECT_EQ(first.P[39], 2.0);         // Wn
  EXPECT_EQ(first.P[41], 3.0);         // Xmax0
  const Written w = written(1);
  EXPECT_EQ(w.keyword, " CSC03");
  DYN_REGISTRY_CLEAR();
  passtest::read_record(kCsc03, w.id + "\n" + w.params + "\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(TCSC_COUNT(), 1);
  for (int k = 1; k <= CSC_PARAMS; ++k) EXPECT_NEAR(CSC(1).P[k], first.P[k], 1e-7) << k;
  EXPECT_EQ(CSC(1).m2_from, first.m2_from);
  EXPECT_EQ(write(1), w.text);

  // Checks: T2 negative is an error, Wn 0 only a warning; 38 values do not read.
  DYN_REGISTRY_CLEAR();
  Csc03Params bad;
  bad.head = "0.1 -0.2 0.05 0.1 0.3 0.15 0.02 0.5 1.0 0.5 2.0 0.05 0.7 0 50 1 300 2";
  read03(bad);
  EXPECT_EQ(DYN_STATUS, status::PARAM_DEFAULTED);
  EXPECT_EQ(CSC(1).P[17], 0.001);
  EXPECT_EQ(CSC(1).P[39], 0.001);
  DYN_REGISTRY_CLEAR();
  ui::MSGWIN_CLEAR();
  passtest::read_record(kCsc03, "  1  2  1  1  3  1  1  2  1  xx  xx\n" + p.head + "\n");
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  EXPECT_EQ(TCSC_COUNT(), 0);
  EXPECT_GT(bustest::count_messages("Tcsc03"), 0);
}

TEST_F(SeriesCompensator03, StartsAtRestAndRowsMatchFiniteDifferences) {
  ASSERT_NO_FATAL_FAILURE(start03(Csc03Params{}));
  const int p = CSC(1).first;
  // Pr counts line 1-3 and line 1-2 at bus 1, in MW.
  const double pr = 100.0 * (line_power(1, 3, 0.015, 0.09, 0.02) + line_power(1, 2, 0.01, 0.08, 0.02));
  EXPECT_NEAR(TDS_YN()[p + 2], pr, 1e-8);
  EXPECT_NEAR(TDS_YN()[p + 4], pr / 4.0, 1e-8);
  EXPECT_NEAR(CSC03_PLOT_VALUE(1, 7), pr, 1e-8);
  EXPECT_NEAR(CSC03_PLOT_VALUE(1, 1), kX0, 1e-14);
  EXPECT_NEAR(CSC03_PLOT_VALUE(1, 8), 1.25, 1e-12);
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  passtest::expect_jacobian_matches_differences(1e-5);
  // Away from rest: a reactance increment on the line that is measured too.
  for (int k = 3; k <= 14; ++k) TDS_YN()[p + k] += 0.01 * k;
  passtest::expect_jacobian_matches_differences(1e-5);
}

TEST_F(SeriesCompensator03, DiscretePassSetsTheTarget) {
  // Line current at rest: |I| at bus 1 into line 1-2 (Ibase 1).
  struct Case {
    const char* what;
    std::function<void(Csc03Params&)> change;
    double xt;  // target after the first pass (per unit)
  } cases[] = {
      // The order X0/Xcap reproduces the base reactance.
      {"rest", [](Csc03Params&) {}, 0.0},
      // Current at or below Iblk: low current, bypass reactance.
      {"low current", [](Csc03Params& p) { p.iblk = 5.0; }, 0.1 * kXcap - kX0},
      // A bias at Xbp1 requests bypass and the current is high enough.
      {"bypass", [](Csc03Params& p) { p.xbp1 = 1.3; p.xbp2 = 1.4; }, 0.1 * kXcap - kX0},
      // The same request with the current below Inbp: no bypass.
      {"no bypass below Inbp", [](Csc03Params& p) { p.xbp1 = 1.3; p.xbp2 = 1.4; p.inbp = 5.0; }, 0.0},
      // Maximum order below the bias: limited to Xmax0 IXmax / If = Xmax0.
      {"limited", [](Csc03Params& p) { p.xmax0 = 1.1; }, 1.1 * kXcap - kX0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Csc03Params p;
    c.change(p);
    ASSERT_NO_FATAL_FAILURE(restart03(p));
    discrete_pass();
    EXPECT_NEAR(CSC(1).P[CSC03_P_XT], c.xt, 1e-12);
    EXPECT_NEAR(CSC(1).P[CSC03_P_XBIAS], 1.25, 1e-12);
  }
}

TEST_F(SeriesCompensator03, LagsWithoutATimeConstantPassTheirInput) {
  // T10, T11 and T12 of 0 or below: the oscillation size, the current and the
  // slow maximum follow their inputs within the pass. The size 0 at rest
  // gives the factor Kmin; the current is the line's at rest.
  for (const char* t : {"0", "-0.5"}) {
    SCOPED_TRACE(t);
    Csc03Params p;
    p.head = std::string("0.1 0.2 0.05 0.1 0.3 0.15 0.02 0.5 1.0 ") + t + " " + t + " " + t + " 0.7 2.0 50 1 300 2";
    p.ixmax = 0.01;  // below the current: the maximum follows it
    ASSERT_NO_FATAL_FAILURE(restart03(p));
    const double i0 = CSC(1).P[CSC03_P_IF];
    ASSERT_GT(i0, p.ixmax);
    TDS_SET_STEP(0.01);
    CSC(1).P[CSC03_P_IF] = 0.0;  // a lag would take it back towards i0 only partly
    discrete_pass();
    EXPECT_NEAR(CSC(1).P[CSC03_P_IF], i0, 1e-12);
    // The slow maximum is the current's maximum at once: Xmax0 IXmax / If.
    EXPECT_NEAR(CSC(1).P[52], p.xmax0 * p.ixmax / i0, 1e-12);
    EXPECT_NEAR(CSC(1).P[54], p.xmax0 * p.ixmax / i0, 1e-12);
    for (int k : {43, 45}) EXPECT_EQ(CSC(1).P[k], 0.0) << k;
    const passtest::Run r = passtest::run(0.05);
    EXPECT_GE(r.t, 0.05);
    for (int k = 1; k <= CSC_PARAMS; ++k) EXPECT_TRUE(std::isfinite(CSC(1).P[k])) << k;
  }
}

TEST_F(SeriesCompensator03, ReactanceSettlesAtTheBypassOrder) {
  Csc03Params p;
  p.iblk = 5.0;  // low current from the start
  ASSERT_NO_FATAL_FAILURE(start03(p));
  const passtest::Run r = passtest::run(0.5);
  EXPECT_NEAR(r.t, 0.5, 1e-9);
  // The line's total reactance is the bypass order, and every flow of the
  // line carries it: B = -1/(Xbypass Xcap) in place of the line's own.
  EXPECT_NEAR(CSC03_PLOT_VALUE(1, 1), 0.1 * kXcap, 1e-6);
  const double db = -1.0 / (0.1 * kXcap) + 1.0 / kX0;
  EXPECT_NEAR(BRANCH_P_AT_FROM_END(1), line_power(1, 2, 0.01, 0.08, 0.02, db), 1e-5);
  EXPECT_LT(passtest::largest_mismatch(), 1e-6);
}

TEST_F(SeriesCompensator03, BiasRampsUpAndTheReactanceFollows) {
  // Xcap = 2 X0: the bias starts at 0.5, below |Xm| + 1, and rises at Rup
  // (Xmini 0, so the lower bound is X0/Xcap; the upper one is 2). No
  // modulation: the gain characteristic is 0.
  Csc03Params p;
  p.head = "0.1 0.2 0.05 0.1 0.3 0.15 0.02 0.5 1.0 0.5 2.0 0.05 0.7 2.0 50 0 300 0";
  p.rup = 0.2;
  p.rdown = -0.2;
  p.xcap = 2.0 * kX0;
  p.t = 0.0;
  p.s = 0.0;
  ASSERT_NO_FATAL_FAILURE(start03(p));
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  // Fifty passes of 0.01 s: 0.5 + 0.2 * 0.5, and the target is that order.
  TDS_SET_STEP(0.01);
  for (int k = 0; k < 50; ++k) discrete_pass();
  EXPECT_NEAR(CSC03_PLOT_VALUE(1, 8), 0.6, 1e-12);
  EXPECT_NEAR(CSC(1).P[CSC03_P_XT], 0.6 * p.xcap - kX0, 1e-12);
  // In a run the reactance follows the rising order behind its 5 ms lag and
  // the one step by which the target trails (well inside 20 ms of ramp).
  const passtest::Run r = passtest::run(1.0);
  EXPECT_GE(r.t, 1.0);
  const double bias = CSC03_PLOT_VALUE(1, 8);
  EXPECT_GE(bias, 0.6 + 0.2 * 1.0 - 1e-9);
  EXPECT_LE(bias, 2.0);
  EXPECT_NEAR(CSC03_PLOT_VALUE(1, 9), 0.0, 1e-15);
  EXPECT_NEAR(CSC03_PLOT_VALUE(1, 1), bias * p.xcap, 0.2 * p.xcap * 0.02);
  EXPECT_LT(CSC03_PLOT_VALUE(1, 1), bias * p.xcap);
}

constexpr int kCsc02 = 42;

// CSC02 on line 1-2 measuring line 1-3 at bus 1 and its own line at bus 1.
struct Csc02Params {
  double t1 = 0.5, t2 = 1.0, t3 = 0.05, t4 = 0.02, xmin = 0.05, xmax = 0.12, xcap = 0.11;
  double x1 = 0.02, y1 = 0.5, x2 = 0.005, y2 = 1.0, t5 = 0.1, k6 = 0.5;
  double pn = 10.0, px = 20.0, gn = 0.5, gx = 1.0, k2 = 0.1, ref1 = 10.0, ref2 = 0.0, fo = 1.0, alfa = 0.3;
  std::string line() const {
    std::ostringstream o;
    o.precision(17);
    for (double v :
         {t1, t2, t3, t4, xmin, xmax, xcap, x1, y1, x2, y2, t5, k6, pn, px, gn, gx, k2, ref1, ref2, fo, alfa})
      o << " " << v;
    return o.str();
  }
};

class SeriesCompensator02 : public SeriesCompensator {
 protected:
  static void read02(const Csc02Params& p, const std::string& id = "  1  2  1  1  3  1  1  2  1  xx  xx") {
    passtest::read_record(kCsc02, id + "\n" + p.line() + "\n");
  }
  void start02(const Csc02Params& p) {
    read02(p);
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(TCSC_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    started_ = true;
    ASSERT_NO_FATAL_FAILURE(passtest::start(2 + 4, [] { DYN_GEN_TO_SHUNT(); }));
  }
  static void order_pass() {
    int flag = 0;
    DYN_DISPATCH_DIN(DYN_MODE_LIMITS, CSC(1).din, flag);
  }
  // Power of lines 1-3 and 1-2 at bus 1 by hand, line 1-2 with its increment.
  static double monitored(double db = 0.0) {
    return line_power(1, 3, 0.015, 0.09, 0.02) + line_power(1, 2, 0.01, 0.08, 0.02, db);
  }
};

TEST_F(SeriesCompensator02, DataLinesWriteAndReadBackExactly) {
  Csc02Params p;
  p.k6 = 0.123456789;
  read02(p, "  1  2  0  1  3  0  2  1  1  xx  xx");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(TCSC_COUNT(), 1);
  const CSC_REC first = CSC(1);
  EXPECT_EQ(first.type, 42);
  EXPECT_EQ(first.states, 4);
  EXPECT_EQ(first.ckt, "1 ");
  EXPECT_EQ(first.ckt2, "1 ");
  EXPECT_EQ(first.mbranch1, 3);
  EXPECT_EQ(first.mbranch2, 1);
  EXPECT_EQ(DIN[first.din].type, 42);
  EXPECT_EQ(DIN[first.din].category, DYN_CAT_TCSC);
  const Written w = written(1);
  EXPECT_EQ(w.keyword, " CSC02");
  EXPECT_EQ(DYN_EDIT_NF0, 11);
  EXPECT_EQ(DYN_EDIT_NF1, 22);
  EXPECT_EQ(TITL1[3].view().substr(0, 7), "T3(s)>0");
  EXPECT_EQ(TITL1[22].view().substr(0, 4), "alfa");
  EXPECT_EQ(TITL1[23].view().substr(0, 4), "void");
  DYN_REGISTRY_CLEAR();
  passtest::read_record(kCsc02, w.id + "\n" + w.params + "\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(TCSC_COUNT(), 1);
  for (int k = 1; k <= CSC_PARAMS; ++k) EXPECT_EQ(CSC(1).P[k], first.P[k]) << k;
  EXPECT_EQ(CSC(1).m2_from, first.m2_from);
  EXPECT_EQ(write(1), w.text);
  // The parameters land where the model reads them: the plot of the order
  // limit and the written line's fields in file order.
  std::istringstream fields(w.params);
  std::vector<double> v;
  for (double x = 0; fields >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 22u);
  EXPECT_EQ(v[12], 0.123456789);
  EXPECT_EQ(v[21], 0.3);
}

TEST_F(SeriesCompensator02, ParameterChecksCorrectAndReport) {
  struct Case {
    const char* what;
    std::function<void(Csc02Params&)> change;
    int status;
    double t3;
  } cases[] = {
      {"T3 negative", [](Csc02Params& p) { p.t3 = -1.0; }, status::PARAM_DEFAULTED, 0.001},
      {"T3 very small", [](Csc02Params& p) { p.t3 = 0.0004; }, 0, 0.001},
      {"Xmax not positive", [](Csc02Params& p) { p.xmax = 0.0, p.xmin = -0.1; }, status::PARAM_DEFAULTED, 0.05},
      {"Xmax below Xmin", [](Csc02Params& p) { p.xmax = 0.04; }, status::PARAM_DEFAULTED, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    Csc02Params p;
    c.change(p);
    read02(p);
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(TCSC_COUNT(), 1);
    int arg = 0;
    DYN_DISPATCH_DIN(DYN_MODE_EDIT_FORMAT, CSC(1).din, arg);
    std::istringstream fields{std::string(DBF1[1])};
    std::vector<double> v;
    for (double x = 0; fields >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 22u);
    EXPECT_EQ(v[2], c.t3);
    EXPECT_EQ(v[4], p.xmin);  // limits kept
    EXPECT_EQ(v[5], p.xmax);
  }
  // 21 values do not read: nothing stored, the message names the model.
  DYN_REGISTRY_CLEAR();
  ui::MSGWIN_CLEAR();
  const std::string line = Csc02Params{}.line();
  passtest::read_record(kCsc02, "  1  2  1  1  3  1  1  2  1  xx  xx\n" + line.substr(0, line.rfind(' ')) + "\n");
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  EXPECT_EQ(TCSC_COUNT(), 0);
  EXPECT_GT(bustest::count_messages("Tcsc02"), 0);
}

// At rest: Pt is the power of both monitored lines computed by hand, the
// residuals and mismatches vanish, a flat run stays flat; every row matches
// differences at rest and away from it (line 1-2 is controlled and measured).
TEST_F(SeriesCompensator02, StartsAtRestRowsMatchDifferencesAndStaysFlat) {
  ASSERT_NO_FATAL_FAILURE(start02(Csc02Params{}));
  const int p = CSC(1).first;
  EXPECT_NEAR(TDS_YN()[p + 2], monitored(), 1e-10);
  EXPECT_NEAR(CSC02_PLOT_VALUE(1, 7), monitored(), 1e-10);
  EXPECT_EQ(TDS_YN()[p + 3], 0.0);
  EXPECT_EQ(CSC(1).P[CSC02_P_GAIN], 0.5);
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  passtest::expect_jacobian_matches_differences(1e-5);
  const passtest::Run run = passtest::run(5.0);
  EXPECT_NEAR(run.t, 5.0, 1e-9);
  EXPECT_LT(run.drift, 1e-9);
  EXPECT_NEAR(CSC(1).P[CSC02_P_XIN], 0.0, 1e-12);
  // Away from rest: an added reactance and currents off their values.
  TDS_YN()[p] += 0.01;
  TDS_YN()[p + 1] -= 0.02;
  TDS_YN()[p + 2] += 0.1;
  TDS_YN()[p + 3] = 0.02;
  passtest::expect_jacobian_matches_differences(1e-5);
}

// The estimator fed with P0 + a cos(wt) + b sin(wt) at its own frequency
// settles on the mean P0 and the amplitudes Rs3 = a, Is3 = -b; the order is
// then X0 + G K6 w s worked from those values; the switch gain follows the
// amplitude with its hysteresis.
TEST_F(SeriesCompensator02, EstimatorFindsTheOscillationAndOrdersTheReactance) {
  Csc02Params prm;
  ASSERT_NO_FATAL_FAILURE(start02(prm));
  CSC_REC& r = CSC(1);
  const int p = r.first;
  const double p0 = TDS_YN()[p + 2], a = 0.02, b = 0.01, w = 2.0 * 3.14159265358979 * prm.fo;
  const double h = 0.01;
  TDS_SET_STEP(h);
  double theta = 0.0;
  auto feed = [&](double amp_a, double amp_b, double seconds) {
    for (int s = 0; s < static_cast<int>(seconds / h + 0.5); ++s) {
      theta = w * (TDS_TIME + h);
      TDS_YN()[p + 2] = p0 + amp_a * std::cos(theta) + amp_b * std::sin(theta);
      order_pass();
      TDS_TIME += h;
    }
  };
  TDS_TIME = 0.0;
  feed(a, b, 40.0);
  EXPECT_NEAR(r.P[CSC02_P_MEAN], p0, 1e-6);
  EXPECT_NEAR(CSC02_PLOT_VALUE(1, 5), a, 1e-6);
  EXPECT_NEAR(CSC02_PLOT_VALUE(1, 6), -b, 1e-6);
  EXPECT_EQ(r.P[CSC02_P_GAIN], prm.y2);  // amplitude above x1
  // m the oscillating part, q its quadrature, s shifted by alfa.
  const double m = a * std::cos(theta) + b * std::sin(theta);
  const double q = -b * std::cos(theta) + a * std::sin(theta);
  const double s = m * std::sin(prm.alfa) + q * std::cos(prm.alfa);
  EXPECT_NEAR(CSC02_PLOT_VALUE(1, 4), s, 1e-6);
  // |v| below pn: the gain gx; the power positive.
  EXPECT_NEAR(r.P[CSC02_P_XIN], prm.y2 * prm.k6 * prm.gx * s, 1e-6);
  // The oscillation dies away: once the amplitude is at x2 or below the gain
  // is y1 again.
  feed(0.0, 0.0, 40.0);
  EXPECT_LT(std::hypot(CSC02_PLOT_VALUE(1, 5), CSC02_PLOT_VALUE(1, 6)), prm.x2);
  EXPECT_EQ(r.P[CSC02_P_GAIN], prm.y1);
  EXPECT_NEAR(r.P[CSC02_P_XIN], 0.0, 1e-4);

  // The request above Ref1 is replaced by K2; with Ref2 negative and the line
  // current below -Ref2 the request is -Ref2 |I|, |I| worked by hand.
  r.P[22] = 0.0;  // Ref1
  order_pass();
  EXPECT_NEAR(r.P[CSC02_P_XIN], prm.k2 - kX0, 1e-12);
  r.P[23] = -10.0;  // Ref2
  order_pass();
  const cplx i12 = (voltage(1) - voltage(2)) / cplx(0.01, 0.08) + cplx(0.0, 0.01) * voltage(1);
  EXPECT_NEAR(r.P[CSC02_P_XIN], 10.0 * std::abs(i12) - kX0, 1e-9);
}

// A constant order: dX follows it with its lag T3, dX(t) = Xin (1 - e^-t/T3),
// unless the total reactance reaches Xmax, where dX is held.
TEST_F(SeriesCompensator02, ReactanceFollowsTheOrderWithinItsLimits) {
  struct Case {
    double xmax, final_dx;
    bool held;
  } cases[] = {{0.12, 0.02, false}, {kX0 + 0.01, 0.01, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xmax);
    if (started_) passtest::stop();
    started_ = false;
    DYN_REGISTRY_CLEAR();
    int st = 0;
    LOADIN_ALLOC(st);
    Csc02Params prm;
    prm.ref1 = -1.0;  // every request replaced by K2
    prm.k2 = kX0 + 0.02;
    prm.xmax = c.xmax;
    ASSERT_NO_FATAL_FAILURE(start02(prm));
    const int p = CSC(1).first;
    double worst = 0.0;
    const passtest::Run run = passtest::run(0.5, [&](double t) {
      const double expected = std::min(0.02 * (1.0 - std::exp(-t / prm.t3)), c.final_dx);
      worst = std::max(worst, std::abs(TDS_YN()[p + 3] - expected));
    });
    EXPECT_NEAR(run.t, 0.5, 1e-9);
    EXPECT_LT(worst, c.held ? 2e-3 : 5e-4);
    EXPECT_NEAR(TDS_YN()[p + 3], c.final_dx, 1e-5);
    EXPECT_EQ(TDS_STATE_FREE_COEF(p + 3), c.held ? 0.0 : 1.0);
    // The measured power is that of the lines with the raised susceptance.
    const double dx = TDS_YN()[p + 3];
    const double db = -1.0 / (kX0 + dx) + 1.0 / kX0;
    EXPECT_NEAR(CSC02_PLOT_VALUE(1, 7), monitored(db), 1e-9);
    EXPECT_LT(passtest::largest_mismatch(), 1e-6);
  }
}

constexpr int kCsc04 = 44;

struct Csc04Params {
  double t1 = 0.05, t2 = 0.1, t3 = 0.2, t4 = 0.1, t5 = 0.3, t6 = 0.15, t7 = 1.0, t8 = 2.0, t9 = 0.25, t10 = 1.0;
  double t11 = 5.0, t12 = 0.5, t13 = 0.05, t14 = 0.1, tw1 = 2.0, tw2 = 3.0, k1 = 0.5, k2 = 0.05, k3 = 0.02;
  double k4 = 5.0, k5 = 4.0, k6 = 0.01, k7 = 0.005, k8 = 0.0, xmin = 0.04, xmax = 0.12, xref = 0.02;
  double c = 0.1, b = 1.0, d = 3.0, a = 2.0, podon = 1, dpdton = 0, awon = 0, awtmpon = 0, tsron = 0;
  std::string line() const {
    std::ostringstream o;
    o.precision(17);
    for (double v : {t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, tw1, tw2, k1, k2, k3, k4, k5, k6,
                     k7, k8, xmin, xmax, xref, c, b, d, a, podon, dpdton, awon, awtmpon, tsron})
      o << " " << v;
    return o.str();
  }
};

class SeriesCompensator04 : public SeriesCompensator {
 protected:
  static void read04(const Csc04Params& p, const std::string& id = "  1  2  1  1  3  1  1  2  1  xx  xx") {
    passtest::read_record(kCsc04, id + "\n" + p.line() + "\n");
  }
  void start04(const Csc04Params& p) {
    if (started_) passtest::stop();
    started_ = false;
    DYN_REGISTRY_CLEAR();
    int st = 0;
    LOADIN_ALLOC(st);
    read04(p);
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(TCSC_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    started_ = true;
    ASSERT_NO_FATAL_FAILURE(passtest::start(2 + 12, [] { DYN_GEN_TO_SHUNT(); }));
  }
  static void pass(double h, int times = 1) {
    TDS_SET_STEP(h);
    for (int k = 0; k < times; ++k) {
      int flag = 0;
      DYN_DISPATCH_DIN(DYN_MODE_LIMITS, CSC(1).din, flag);
    }
  }
  static double xord() { return CSC(1).P[CSC04_P_XORD]; }
  static double monitored(double db = 0.0) {
    return line_power(1, 3, 0.015, 0.09, 0.02) + line_power(1, 2, 0.01, 0.08, 0.02, db);
  }
};

TEST_F(SeriesCompensator04, DataLinesChecksAndWriteBack) {
  Csc04Params p;
  p.k8 = 0.123456789;
  read04(p, "  1  2  0  1  3  0  2  1  1  xx  xx");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(TCSC_COUNT(), 1);
  const CSC_REC first = CSC(1);
  EXPECT_EQ(first.type, 44);
  EXPECT_EQ(first.states, 12);
  EXPECT_EQ(first.ckt, "1 ");
  const Written w = written(1);
  EXPECT_EQ(w.keyword, " CSC04");
  EXPECT_EQ(DYN_EDIT_NF1, 36);
  EXPECT_EQ(TITL1[17].view().substr(0, 5), "K1(s)");
  EXPECT_EQ(TITL1[36].view().substr(0, 5), "TSRon");
  std::istringstream fields(w.params);
  std::vector<double> v;
  for (double x = 0; fields >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 36u);
  EXPECT_EQ(v[23], 0.123456789);
  DYN_REGISTRY_CLEAR();
  passtest::read_record(kCsc04, w.id + "\n" + w.params + "\n");
  ASSERT_EQ(DYN_STATUS, 0);
  for (int k = 1; k <= CSC_PARAMS; ++k) EXPECT_EQ(CSC(1).P[k], first.P[k]) << k;
  EXPECT_EQ(write(1), w.text);

  struct Case {
    const char* what;
    std::function<void(Csc04Params&)> change;
    int status;
    int field;
    double value;
  } cases[] = {
      {"K1 zero", [](Csc04Params& q) { q.k1 = 0.0; }, status::PARAM_DEFAULTED, 16, 1.0},
      {"T4 negative", [](Csc04Params& q) { q.t4 = -2.0; }, status::PARAM_DEFAULTED, 3, 0.001},
      {"T6 very small", [](Csc04Params& q) { q.t6 = 0.0001; }, 0, 5, 0.001},
      {"Xmin above Xmax", [](Csc04Params& q) { q.xmin = 0.2; }, status::PARAM_DEFAULTED, 24, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    Csc04Params q;
    c.change(q);
    read04(q);
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(TCSC_COUNT(), 1);
    std::istringstream f(written(1).params);
    std::vector<double> u;
    for (double x = 0; f >> x;) u.push_back(x);
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[static_cast<std::size_t>(c.field)], c.value);
  }
}

// At rest every washout and lead-lag output is 0; rows against differences
// at rest and away from it with the power level inside the sloped segment
// of the gain schedule; a flat run stays flat.
TEST_F(SeriesCompensator04, StartsAtRestRowsMatchDifferencesAndStaysFlat) {
  Csc04Params prm;
  ASSERT_NO_FATAL_FAILURE(start04(prm));
  const int p = CSC(1).first;
  const double pr = monitored();
  for (int k : {2, 3, 6, 10}) EXPECT_NEAR(TDS_YN()[p + k], pr, 1e-10) << k;
  EXPECT_NEAR(CSC04_PLOT_VALUE(1, 2), pr, 1e-10);
  EXPECT_NEAR(CSC04_PLOT_VALUE(1, 1), kX0, 1e-15);
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  passtest::expect_jacobian_matches_differences(1e-5);
  const passtest::Run run = passtest::run(5.0);
  EXPECT_NEAR(run.t, 5.0, 1e-9);
  EXPECT_LT(run.drift, 1e-9);
  EXPECT_NEAR(xord(), kX0, 1e-12);
  ASSERT_GT(pr, prm.c);
  ASSERT_LT(pr, prm.d);
  for (int k = 4; k <= 11; ++k) TDS_YN()[p + k] += 0.01 * k;
  passtest::expect_jacobian_matches_differences(1e-5);
}

// The discrete lead-lags fed with a constant POD input r: after one step of
// h from rest the outputs are those of backward Euler worked by hand, and
// they settle at r, so the order is X0 + r within its limits.
TEST_F(SeriesCompensator04, DiscreteFiltersSettleOnThePodInput) {
  Csc04Params prm;
  prm.xmax = 0.3;  // room for the lead-lags' overshoot
  ASSERT_NO_FATAL_FAILURE(start04(prm));
  const int p = CSC(1).first;
  TDS_YN()[p + 5] = 0.05;  // washout output
  TDS_YN()[p + 6] = 1.5;   // power level: gain 1 + (1.5 - 0.1) / 2.9
  const double w = 1.0 + (1.5 - 0.1) / 2.9;
  const double r = 0.454 * prm.k1 * 0.05 * w;
  const double h = 0.01;
  pass(h);
  const double l1 = prm.t3 / prm.t4, l2 = prm.t5 / prm.t6;
  const double z1 = h * (1.0 - l1) * r / (prm.t4 + h), y1 = z1 + l1 * r;
  const double z2 = h * (1.0 - l2) * y1 / (prm.t6 + h), y2 = z2 + l2 * y1;
  EXPECT_NEAR(CSC04_PLOT_VALUE(1, 5), y2, 1e-15);
  EXPECT_NEAR(xord(), kX0 + y2, 1e-15);
  EXPECT_EQ(CSC04_PLOT_VALUE(1, 8), 1.0);
  EXPECT_NEAR(CSC04_PLOT_VALUE(1, 3), prm.k1 * 0.05 * w, 1e-15);
  pass(h, 3000);
  EXPECT_NEAR(xord(), kX0 + r, 1e-12);
  // POD switched off: the output falls by 0.002 per second towards 0.
  CSC(1).flag[1] = 0;  // PODon
  pass(h, 100);
  EXPECT_EQ(CSC04_PLOT_VALUE(1, 8), 0.0);
  EXPECT_NEAR(xord(), kX0 + r - 0.002, 1e-12);
  pass(h, 100 * static_cast<int>(r / 0.002 + 1.0));
  EXPECT_EQ(xord(), kX0);
}

// The order by the current and the switches, one pass each, worked by hand.
TEST_F(SeriesCompensator04, OrderFollowsCurrentEnableTsrAndTheCurrentLimit) {
  // Line current at bus 1 into line 1-2 at rest, by hand.
  auto current = [&] {
    return std::abs((voltage(1) - voltage(2)) / cplx(0.01, 0.08) + cplx(0.0, 0.01) * voltage(1));
  };
  {
    // Current never reaches K6: the order is Xmax.
    Csc04Params prm;
    prm.k6 = 100.0;
    prm.k7 = 50.0;
    ASSERT_NO_FATAL_FAILURE(start04(prm));
    pass(0.01);
    EXPECT_EQ(xord(), prm.xmax);
    // dX follows with 10 ms: a run of 50 ms against the closed form.
    const int p = CSC(1).first;
    double worst = 0.0;
    passtest::run(0.05, [&](double t) {
      worst = std::max(worst, std::abs(TDS_YN()[p + 11] - (prm.xmax - kX0) * (1.0 - std::exp(-t / 0.01))));
    });
    EXPECT_LT(worst, 1e-3);
    EXPECT_NEAR(CSC04_PLOT_VALUE(1, 1), prm.xmax, 1e-3);
  }
  {
    // A negative K8: the lower limit |I|/|K8| rises above X0 and holds the order.
    Csc04Params prm;
    prm.k8 = -1.0 / 0.15;
    prm.xmax = 0.5;
    ASSERT_NO_FATAL_FAILURE(start04(prm));
    const double lim = current() * 0.15;
    ASSERT_GT(lim, kX0);
    ASSERT_LT(lim, prm.xmax);
    pass(0.01);
    EXPECT_NEAR(xord(), lim, 1e-12);
  }
  {
    // TSR: POD on, high current, a disturbance window, TSRon and
    // zl + Xref + X0 < 0: the order is Xref exactly.
    Csc04Params prm;
    prm.tsron = 1;
    prm.k4 = 0.01;
    prm.k5 = 0.005;
    prm.xref = -kX0 - 0.01;
    prm.t9 = 0.0;
    ASSERT_NO_FATAL_FAILURE(start04(prm));
    const int p = CSC(1).first;
    TDS_YN()[p + 10] = TDS_YN()[p + 2] - 0.1;  // a deviation above K2
    pass(0.01);
    EXPECT_EQ(CSC04_PLOT_VALUE(1, 6), 1.0);
    EXPECT_EQ(xord(), prm.xref);
    // Without TSRon the same state orders X0 + the POD output.
    CSC(1).P[41] = 0.0;  // TSRon, re-read at the next start only
    CSC(1).flag[5] = 0;
    pass(0.01);
    EXPECT_EQ(CSC04_PLOT_VALUE(1, 6), 0.0);
    EXPECT_NEAR(xord(), std::max(kX0, prm.xmin), 1e-12);
  }
}

// A zero step after the line current jumped (as after an event) moves no
// lag but takes the new current as the lags' last input: the next step's
// sub-steps then see a constant input. Four sub-steps of T14/2 by hand.
TEST_F(SeriesCompensator04, ZeroStepTakesTheNewCurrentAsTheLagsLastInput) {
  Csc04Params prm;
  prm.k8 = -1.0 / 0.15;
  prm.xmax = 0.5;
  prm.t14 = 0.1;
  ASSERT_NO_FATAL_FAILURE(start04(prm));
  auto limit = [&] {
    return 0.15 * std::abs((voltage(1) - voltage(2)) / cplx(0.01, 0.08) + cplx(0.0, 0.01) * voltage(1));
  };
  const double before = limit();
  TDS_VN()[3] *= 0.97;  // bus 2 sags
  TDS_VN()[4] *= 0.97;
  const double after = limit();
  ASSERT_GT(before, kX0);
  ASSERT_GT(after, before + 0.01);
  ASSERT_LT(after, prm.xmax);
  pass(0.0);
  EXPECT_NEAR(xord(), before, 1e-12);
  pass(0.2);
  EXPECT_NEAR(xord(), after + (before - after) / std::pow(1.5, 4), 1e-12);
}

// A lasting deviation opens the disturbance window after T9; the window lasts
// T10 and, while the deviation persists, reopens right after. With DPDTon
// the POD acts only inside it.
TEST_F(SeriesCompensator04, DeviationOpensTheWindowAfterItsDelay) {
  Csc04Params prm;
  prm.dpdton = 1;
  prm.t9 = 0.25;
  prm.t10 = 0.5;
  ASSERT_NO_FATAL_FAILURE(start04(prm));
  const int p = CSC(1).first;
  const double h = 0.0625;
  pass(h);
  EXPECT_EQ(CSC04_PLOT_VALUE(1, 8), 0.0);
  TDS_YN()[p + 10] = TDS_YN()[p + 2] - 0.1;
  // Deviation timer 0.0625 .. 0.25: no window; above 0.25 (fifth pass) open.
  std::vector<int> pod;
  for (int k = 1; k <= 20; ++k) {
    pass(h);
    pod.push_back(static_cast<int>(CSC04_PLOT_VALUE(1, 8)));
  }
  // Open from pass 5; the window timer passes 0.5 at its ninth pass (pass 13),
  // which closes it for that pass; the persisting deviation reopens it at once.
  const std::vector<int> expected = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(pod, expected);
  // A zero step changes no timer.
  const double before = CSC(1).P[CSC04_P_DEV_TIMER];
  EXPECT_EQ(before, 20 * h);
  pass(0.0);
  EXPECT_EQ(CSC(1).P[CSC04_P_DEV_TIMER], before);
}

// Anti-windup: at the upper limit with a rising signal the filters are put in
// steady state just above the limit once the hold time T12 has passed; at
// the lower limit with a falling one at once; never with AWon off.
TEST_F(SeriesCompensator04, AntiWindupResetsTheFiltersAtTheLimits) {
  struct Case {
    const char* what;
    double x5, xmin, xmax, awon;
    int reset_pass;  // first pass with the Reset flag, 0 never
    double held;     // the filters' output from then on
  } cases[] = {
      {"upper limit, after T12", 0.05, 0.04, 0.09, 1, 5, 0.09 + 0.00001 - kX0},
      {"lower limit, at once", -0.05, 0.075, 0.12, 1, 2, 0.075 - kX0},
      {"anti-windup off", 0.05, 0.04, 0.09, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Csc04Params prm;
    prm.xmin = c.xmin;
    prm.xmax = c.xmax;
    prm.awon = c.awon;
    prm.t12 = 0.25;
    ASSERT_NO_FATAL_FAILURE(start04(prm));
    const int p = CSC(1).first;
    TDS_YN()[p + 5] = c.x5;
    TDS_YN()[p + 6] = 1.5;
    for (int k = 1; k <= 8; ++k) {
      SCOPED_TRACE(k);
      pass(0.0625);  // T12 is four passes
      const bool reset = c.reset_pass > 0 && k >= c.reset_pass;
      EXPECT_EQ(CSC04_PLOT_VALUE(1, 7), reset ? 1.0 : 0.0);
      if (reset) {
        EXPECT_NEAR(CSC04_PLOT_VALUE(1, 5), c.held, 1e-15);
        EXPECT_NEAR(xord(), c.x5 > 0.0 ? c.xmax : c.xmin, 1e-15);
      }
    }
  }
}

// Each type titles its curves by its channel names, its first and last
// channels and one on either side of the list (titled "Error").
TEST_F(SeriesCompensator, CurveTitlesNameTheChannelsAndAnyOtherIsError) {
  const struct Case {
    int type;
    std::string id, params;
    int last;
    const char* first_name;  // the title's first 8 characters
    const char* last_name;
  } cases[] = {
      {kCsc01, "  1  2  1  1  3  1  xx  xx", kParams, 7, "dXcsc   ", "|Pr|    "},
      {kCsc02, "  1  2  1  1  3  1  1  2  1  xx  xx", Csc02Params{}.line(), 7, "dXcsc   ", "Pr      "},
      {kCsc03, "  1  2  1  1  3  1  1  2  0  xx  xx", Csc03Params{}.line(), 9, "dXcsc   ", "Xref0   "},
      {kCsc04, "  1  2  1  1  3  1  1  2  1  xx  xx", Csc04Params{}.line(), 8, "dXcsc   ", "POD     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DYN_REGISTRY_CLEAR();
    passtest::read_record(c.type, c.id + "\n" + c.params + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(TCSC_COUNT(), 1);
    const struct {
      int k;
      const char* name;
    } curves[] = {{1, c.first_name}, {c.last, c.last_name}, {0, "Error   "}, {c.last + 1, "Error   "}};
    for (const auto& curve : curves) {
      int k = curve.k;
      DYN_MODEL_CALL(DYN_MODE_PLOT_TITLE, CSC(1).din, k);
      EXPECT_EQ(std::string(TRNDDEF_STAGED.title.view().substr(0, 8)), curve.name) << curve.k;
    }
  }
}

// A file that ends inside a record, for every type: the identification line
// is taken first, so a missing parameter line is reported under the Bus From
// just read, also after a record at another bus; a missing identification
// line, or one that ends early, ends the input without a message.
TEST_F(SeriesCompensator, AFileEndingInsideARecordNamesTheBusFromJustRead) {
  const struct Type {
    int type;
    std::string id1, id2, params;
    const char* tag;  // as the bad-parameters message writes it
  } types[] = {
      {kCsc01, "  1  2  1  1  3  1  xx  xx", "  2  3  1  1  3  1  xx  xx", kParams, "TCSC01  "},
      {kCsc02, "  1  2  1  1  3  1  1  2  1  xx  xx", "  2  3  1  1  3  1  1  2  1  xx  xx", Csc02Params{}.line(),
       "Tcsc02  "},
      {kCsc03, "  1  2  1  1  3  1  1  2  0  xx  xx", "  2  3  1  1  3  1  1  2  0  xx  xx", Csc03Params{}.line(),
       "Tcsc03  "},
      {kCsc04, "  1  2  1  1  3  1  1  2  1  xx  xx", "  2  3  1  1  3  1  1  2  1  xx  xx", Csc04Params{}.line(),
       "TCSC04  "},
  };
  for (const Type& t : types) {
    const std::string at1 = std::string("Error(") + t.tag + "): End of File. Data for      1   could not be read.";
    const std::string at2 = std::string("Error(") + t.tag + "): End of File. Data for      2   could not be read.";
    const struct {
      const char* what;
      bool earlier;  // a record at Bus From 1 read first
      std::string lines;
      std::vector<std::string> messages;
    } cases[] = {
        {"identification line alone at the end", false, t.id1 + "\n", {at1}},
        {"after a record at another bus", true, t.id2 + "\n", {at2}},
        {"nothing after the keyword", true, "", {}},
        {"identification line ending early at the end", true, "  2  3\n", {}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(t.type) + " " + c.what);
      DYN_REGISTRY_CLEAR();
      int count = 0;
      if (c.earlier) {
        passtest::read_record(t.type, t.id1 + "\n" + t.params + "\n");
        ASSERT_EQ(DYN_STATUS, 0);
        ASSERT_EQ(TCSC_COUNT(), 1);
        count = 1;
      }
      ui::MSGWIN_CLEAR();
      passtest::read_record(t.type, c.lines);
      EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
      EXPECT_EQ(TCSC_COUNT(), count);
      EXPECT_EQ(bustest::messages(), c.messages);
    }
  }
}

}  // namespace
}  // namespace kelvora
