// Wind generator WGEN01 and its table: data lines read (defaults for what a
// line leaves out), checked and written back; the power coefficient's
// partial derivatives; the wind speed and pitch that start the turbine at
// the power-flow point; at rest at that point, Jacobian rows against finite
// differences, a flat run; and after a voltage reference step the steady
// state the block diagram's integrators force: the bus voltage at the new
// reference, the power at its order and the speed at its reference.

#include <gtest/gtest.h>

#include <cstdlib>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "../steady/pf_case_fixture.h"
#include "pass_run.h"
#include "core/status.h"
#include "dynamics/models/compensator/wgen.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

// Base 33 MVA, Pnom 30 MW, a stored wind speed of 12 m/s; otherwise the defaults.
const std::string kParams =
    " 33 30 0.55 0.02 15 0.3 -0.35 0.05 1.1 5 0.05 1.12 0.1 0.45 -0.45 3 0.6 3 30 150 25 0.3 27 1 10 -10"
    " 3.82 0.57 1.5 1.246 125.66 0.00159 56.6 12";

// The infinite bus 1 and the wind generator's bus 2 (unit group 10) joined
// by a line; a small load at bus 2.
class WindGen : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    ASSERT_NO_FATAL_FAILURE(solve(0.30));
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
  }
  void TearDown() override {
    if (started_) passtest::stop();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }
  // The power flow with `pg` (system pu) generated at bus 2.
  void solve(double pg) {
    if (started_) passtest::stop();
    started_ = false;
    pftest::new_case();
    pftest::add_bus(1, 3, 1.0, 0.0);
    pftest::add_bus(2, 0);
    pftest::add_gen(1, 0.0, 0.0, -5.0, 5.0, 10.0);
    pftest::add_gen(2, pg, 0.02, -1.0, 1.0, 10.0);
    pftest::add_load(2, 0.05, 0.02);
    pftest::add_branch(1, 2, 0.01, 0.1, 0.0);
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
  }
  static void read(const std::string& lines) { passtest::read_record(WGEN01_TYPE, lines); }
  void start(const std::string& params = kParams) {
    read("  2 10 xx\n" + params + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(WGEN_COUNT(), 1);
    passtest::add_infinite_bus();
    started_ = true;
    ASSERT_NO_FATAL_FAILURE(passtest::start(2 + WGEN01_STATES, [] { DYN_GEN_TO_SHUNT(); }));
  }
  static double& y(int k) { return TDS_YN()[WGEN[1].first + k]; }
  static double vm(int b) { return std::hypot(TDS_VN()[2 * b - 1], TDS_VN()[2 * b]); }

  bool suppress_ = false, detail_ = false, started_ = false;
};

TEST_F(WindGen, DataLinesDefaultsChecksAndWriteBack) {
  read("  2 10 xx\n" + kParams + "\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(WGEN_COUNT(), 1);
  const WGEN_REC first = WGEN[1];
  EXPECT_EQ(first.bus, (EXTNUM{2, 0}));
  EXPECT_EQ(first.ID, 10);
  EXPECT_EQ(first.Vw, 12.0);
  EXPECT_EQ(DIN[first.din].category, DYN_CAT_WGEN);
  EXPECT_EQ(DIN[first.din].type, 61);
  EXPECT_EQ(DIN[first.din].states, 14);
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, first.din, arg);
  EXPECT_EQ(arg, 1);
  EXPECT_EQ(DYN_EDIT_NF0, 3);
  EXPECT_EQ(DYN_EDIT_NF1, 34);
  EXPECT_EQ(TITL1[2].view().substr(0, 4), "Pnom");
  EXPECT_EQ(TITL1[34].view().substr(0, 2), "Vw");
  const std::string a = DYN_EDIT_LINE, b = DBF1[1];
  EXPECT_EQ(b.substr(b.size() - 2), " /");
  // Each value F15.7 and a blank; 1.246 and 0.00159 keep their digits there.
  EXPECT_EQ(b.substr(0, 48), "     33.0000000      30.0000000       0.5500000 ");
  EXPECT_NE(b.find(" 1.5000000       1.2460000     125.6600000       0.0015900      56.6000000      12.0000000 /"),
            std::string::npos);
  DYN_REGISTRY_CLEAR();
  read(a + "\n" + b + "\n");
  ASSERT_EQ(WGEN_COUNT(), 1);
  const WGEN_REC& again = WGEN[1];
  for (auto [x, z] : {std::pair{first.Base, again.Base}, {first.Pnom, again.Pnom}, {first.Kar, again.Kar},
                      {first.Kb, again.Kb}, {first.Vw, again.Vw}, {first.dTmin, again.dTmin}, {first.Kqi, again.Kqi}})
    EXPECT_EQ(x, z);
  EXPECT_EQ(again.ID, 10);
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, again.din, arg);
  EXPECT_EQ(DYN_EDIT_LINE, a);
  EXPECT_EQ(DBF1[1], b);
  // Curves are titled by their channel names; any other number "Error".
  const struct {
    int k;
    const char* name;  // the title's first 8 characters
  } curves[] = {{1, "Pele(pu)"}, {11, "Vref(pu)"}, {0, "Error   "}, {12, "Error   "}};
  for (const auto& c : curves) {
    int k = c.k;
    DYN_MODEL_CALL(DYN_MODE_PLOT_TITLE, again.din, k);
    EXPECT_EQ(std::string(TRNDDEF_STAGED.title.view().substr(0, 8)), c.name) << c.k;
  }

  // Two values and a slash: the rest are the defaults; Xll 0 is 0.001.
  DYN_REGISTRY_CLEAR();
  read("  2 10 xx\n 40 35 0 /\n");
  ASSERT_EQ(WGEN_COUNT(), 1);
  EXPECT_EQ(WGEN[1].Base, 40.0);
  EXPECT_EQ(WGEN[1].Pnom, 35.0);
  EXPECT_EQ(WGEN[1].Xll, 0.001);
  EXPECT_EQ(WGEN[1].Kpp, 150.0);
  EXPECT_EQ(WGEN[1].Vw, 14.0);
  EXPECT_EQ(WGEN[1].Kb, 56.6);

  struct Case {
    const char* what;
    std::string lines;
    int status, count;
    const char* message;
  } cases[] = {
      {"33 values without a slash", "  2 10 xx\n" + kParams.substr(0, kParams.rfind(' ')) + "\n",
       status::READ_ERROR, 0, "End of File"},
      {"unreadable parameter", "  2 10 xx\n 33 abc\n", status::READ_ERROR, 0, "Incorrect parameters"},
      {"unreadable identification", "  2 x1 xx\n" + kParams + "\n", status::READ_ERROR, 0, nullptr},
      {"bus not found", "  99 10 xx\n" + kParams + "\n", 0, 0, "Bus    99    not found"},
      {"small inertia: a warning", "  2 10 xx\n 33 30 0.55 0.02 15 0.3 -0.35 0.05 1.1 5 0.05 1.12 0.1 0.45 -0.45 3 "
                                   "0.6 3 30 150 25 0.3 27 1 10 -10 0.05 /\n",
       0, 1, "Very small inertia constant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(c.lines);
    EXPECT_EQ(DYN_STATUS, c.status);
    EXPECT_EQ(WGEN_COUNT(), c.count);
    if (c.message != nullptr) EXPECT_GT(bustest::count_messages(c.message), 0);
  }
  // The 100th instance is kept, the 101st refused.
  DYN_REGISTRY_CLEAR();
  for (int k = 1; k <= 101; ++k) read("  2 " + std::to_string(k) + " xx\n 33 30 /\n");
  EXPECT_EQ(DYN_STATUS, status::CAPACITY);
  EXPECT_EQ(WGEN_COUNT(), 100);
}

// A file that ends inside a record: the identification line is taken first,
// so a missing parameter line is reported under the bus just read (not the
// one an earlier record left), and a missing or unreadable identification
// line ends the input without a message.
TEST_F(WindGen, AFileEndingInsideARecordNamesTheBusJustRead) {
  struct Case {
    const char* what;
    std::string before;  // an earlier record read first
    std::string lines;
    std::vector<std::string> messages;
  } cases[] = {
      {"identification line alone at the end", "", "  2 10 xx\n",
       {"Error(WGEN01  ): End of File. Data for      2   could not be read."}},
      {"after a record at another bus", "  2 10 xx\n" + kParams + "\n", "  1 12 xx\n",
       {"Error(WGEN01  ): End of File. Data for      1   could not be read."}},
      {"nothing after the keyword", "  2 10 xx\n" + kParams + "\n", "", {}},
      {"unreadable identification line at the end", "  2 10 xx\n" + kParams + "\n", "  1 x1 xx\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    int count = 0;
    if (!c.before.empty()) {
      read(c.before);
      ASSERT_EQ(DYN_STATUS, 0);
      count = 1;
    }
    ui::MSGWIN_CLEAR();
    read(c.lines);
    EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
    EXPECT_EQ(WGEN_COUNT(), count);
    EXPECT_EQ(bustest::messages(), c.messages);
  }
}

// Curve titles of the plot selectors: the eleven names, and "Error" for a
// selector outside them.
// An edited line naming another bus or unit leaves the wind generator where
// its registry entry is: the shunt conversion and the bus's unit list go by
// that entry, the injection by the record. The parameters are taken.
TEST_F(WindGen, AnEditedLineKeepsTheGeneratorWhereItIsRegistered) {
  read("  2 10 xx\n" + kParams + "\n");
  ASSERT_EQ(WGEN_COUNT(), 1);
  const int din = WGEN[1].din, index = WGEN[1].bus_index;
  ASSERT_EQ(DIN[din].bus1, (EXTNUM{2, 0}));
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, din, arg);
  std::string b = DBF1[1];
  const std::size_t vw = b.rfind("12.0000000");
  ASSERT_NE(vw, std::string::npos) << b;
  b.replace(vw, 10, "11.0000000");
  DYN_SET_LINE(DYN_EDIT_LINE, "  1 11 xx");
  DYN_SET_LINE(DBF1[1], b);
  DYN_STATUS = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, din, arg);
  EXPECT_EQ(DYN_STATUS, 0);
  EXPECT_EQ(WGEN[1].Vw, 11.0);
  EXPECT_EQ(WGEN[1].bus, (EXTNUM{2, 0}));
  EXPECT_EQ(WGEN[1].bus_index, index);
  EXPECT_EQ(WGEN[1].ID, 10);
  EXPECT_EQ(WGEN[1].din, din);
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, din, arg);
  std::istringstream in{std::string(DYN_EDIT_LINE)};
  std::string bus_word, id_word;
  in >> bus_word >> id_word;
  EXPECT_EQ(bus_word, "2") << std::string(DYN_EDIT_LINE);
  EXPECT_EQ(id_word, "10") << std::string(DYN_EDIT_LINE);
}

TEST_F(WindGen, PlotSelectorsNameTheirCurves) {
  read("  2 10 xx\n" + kParams + "\n");
  ASSERT_EQ(WGEN_COUNT(), 1);
  const int din = WGEN[1].din;
  const struct {
    int selector;
    const char* name;
  } cases[] = {{1, "Pele(pu)"}, {3, "Ellqcmd "}, {7, "Wt(pu)  "}, {11, "Vref(pu)"}, {0, "Error   "}, {12, "Error   "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    TRNDDEF_STAGED = TRNDDEF_REC{};
    TRNDDEF_STAGED.element1 = EXTNUM{2, 0};
    int arg = c.selector;
    DYN_MODEL_CALL(DYN_MODE_PLOT_TITLE, din, arg);
    EXPECT_EQ(TRNDDEF_STAGED.title.view().substr(0, 8), c.name);
  }
}

// The partial derivatives against central differences of the coefficient,
// and the wind speed and pitch: the turbine's aerodynamic power
// Kar Vw^3 Cp(theta, Kb w0 / Vw) equals the power-flow power.
TEST_F(WindGen, PowerCoefficientAndStartingWindSpeed) {
  for (double theta : {1.0, 7.5, 20.0}) {
    for (double lambda : {3.0, 6.0, 11.0}) {
      const double d = 1e-5;
      EXPECT_NEAR(WGEN_CP_DLAMBDA(theta, lambda),
                  (WGEN_CP(theta, lambda + d) - WGEN_CP(theta, lambda - d)) / (2 * d), 1e-7);
      EXPECT_NEAR(WGEN_CP_DTHETA(theta, lambda), (WGEN_CP(theta + d, lambda) - WGEN_CP(theta - d, lambda)) / (2 * d),
                  1e-7);
    }
  }
  struct Case {
    const char* what;
    double p, stored_vw;
    bool pitched;
  } cases[] = {
      {"below rated: the pitch at Tmin, the wind from the tip-speed ratio", 0.6, 12.0, false},
      {"rated with more wind than needed: the pitch takes it", 30.0 / 33.0, 12.0, true},
      {"rated with too little stored wind: as below rated", 30.0 / 33.0, 5.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WGEN_REC r;
    r.Vw = c.stored_vw;
    WGEN_CUR = &r;
    const double w0 = std::min((-0.67 * c.p + 1.42) * c.p + 0.51, 1.2);
    WGEN_INIT_WIND_SPEED(c.p, w0, r.Pnom / r.Base);
    EXPECT_NEAR(r.Lambda, r.Kb * w0 / r.Vw, 1e-12);
    // To the solver's tolerance on Cp / lambda^3.
    EXPECT_NEAR(r.Kar * std::pow(r.Vw, 3) * WGEN_CP(r.Teta0, r.Lambda), c.p, 1e-6);
    if (c.pitched) {
      EXPECT_EQ(r.Vw, c.stored_vw);
      EXPECT_GT(r.Teta0, r.Tmin);
    } else {
      EXPECT_EQ(r.Teta0, r.Tmin);
    }
  }
  WGEN_CUR = &WGEN_TEMP;
}

// At rest at the power-flow point: the injected current gives the bus's
// generation, the speed is the reference of that power, every residual and
// mismatch vanishes; the rows match differences there and away from it; a
// flat run stays flat.
TEST_F(WindGen, StartsAtRestRowsMatchDifferencesAndStaysFlat) {
  ASSERT_NO_FATAL_FAILURE(start());
  const WGEN_REC& r = WGEN[1];
  const double p = GEN[2].PG * 100.0 / 33.0, q = GEN[2].QG * 100.0 / 33.0;
  const double vr = TDS_VN()[3], vi = TDS_VN()[4];
  EXPECT_NEAR(vr * y(0) + vi * y(1), p, 1e-12);
  EXPECT_NEAR(vi * y(0) - vr * y(1), q, 1e-12);
  EXPECT_NEAR(1.0 + y(12), 1.2, 1e-12);  // the reference's ceiling at this power
  EXPECT_NEAR(r.Vref, vm(2), 1e-15);
  EXPECT_GT(y(10), r.Tmin);
  EXPECT_LT(y(10), r.dTmax);
  // The turbine's row to the pitch solver's tolerance.
  EXPECT_LT(passtest::largest_residual(), 1e-7);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  passtest::expect_jacobian_matches_differences(2e-5);
  const passtest::Run run = passtest::run(5.0);
  EXPECT_NEAR(run.t, 5.0, 1e-9);
  EXPECT_LT(run.drift, 1e-5);
  // Away from rest, every state inside its limits.
  const double dy[WGEN01_STATES] = {0.01, -0.02, 0.01, 0.02, 0.01, -0.05, 0.01, 0.02, 0.3, -0.2, 0.5, -0.01, 0.01, 0.002};
  for (int k = 0; k < WGEN01_STATES; ++k) y(k) += dy[k];
  // The current rows solved again for the moved y2 and y4: their voltage
  // entries are the derivatives there (see below).
  const double m = vm(2);
  y(0) = (y(4) * vr + y(2) * vi) / (m * r.Xll);
  y(1) = (y(4) * vi - y(2) * vr) / (m * r.Xll);
  passtest::residuals();
  passtest::expect_jacobian_matches_differences(2e-5);
}

// The voltage entries of the current rows take the projected terms from the
// row's own equation (Xll y0, Xll y1): away from a solved row they are not
// the derivatives. By hand at such a point:
//   row 0: (y4 Vm - Xll Vr y0)/Vm^2, (y2 Vm - Xll Vi y0)/Vm^2
//   row 1: (-y2 Vm - Xll Vr y1)/Vm^2, (y4 Vm - Xll Vi y1)/Vm^2
TEST_F(WindGen, CurrentRowsVoltageEntriesUseTheRowsOwnEquation) {
  ASSERT_NO_FATAL_FAILURE(start());
  const WGEN_REC& r = WGEN[1];
  const int f = r.first;
  y(0) += 0.05;
  y(1) -= 0.04;
  y(2) += 0.03;
  y(4) -= 0.02;
  passtest::residuals();
  DYN_JACOBIAN_PASS();
  const double vr = TDS_VN()[3], vi = TDS_VN()[4], m = vm(2), m2 = m * m, x = r.Xll;
  const double y0 = y(0), y1 = y(1), y2 = y(2), y4 = y(4);
  struct Entry {
    int row, col;
    double value, exact;
  };
  const double m3 = m2 * m, p0 = y4 * vr + y2 * vi, p1 = y4 * vi - y2 * vr;
  const Entry entries[] = {
      {f, 3, (y4 * m - x * vr * y0) / m2, y4 / m - p0 * vr / m3},
      {f, 4, (y2 * m - x * vi * y0) / m2, y2 / m - p0 * vi / m3},
      {f + 1, 3, (-y2 * m - x * vr * y1) / m2, -y2 / m - p1 * vr / m3},
      {f + 1, 4, (y4 * m - x * vi * y1) / m2, y4 / m - p1 * vi / m3},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::to_string(e.row - f) + "," + std::to_string(e.col));
    EXPECT_NEAR(passtest::b_entry(e.row, e.col), e.value, 1e-12);
    EXPECT_GT(std::abs(e.value - e.exact), 1e-4);  // the point is away from the solved row
  }
}

// Without a time constant of the power order (Tpc 0) the order is algebraic
// and follows its command at once: its rate limit, which would leave the
// row empty once the command is away, does not apply. With Tpc the rate is
// held within dPmin..dPmax.
TEST_F(WindGen, PowerOrderWithoutATimeConstantFollowsItsCommand) {
  for (const char* tpc : {"0", "0.05"}) {
    SCOPED_TRACE(tpc);
    if (started_) passtest::stop();
    DYN_REGISTRY_CLEAR();
    std::string params = kParams;
    params.replace(params.find(" 0.05 1.12"), 5, std::string(" ") + tpc);
    ASSERT_NO_FATAL_FAILURE(start(params));
    ASSERT_EQ(WGEN[1].Tpc, std::atof(tpc));
    // The order 0.6 below its command: beyond dPmax = 0.45.
    y(5) -= 0.6;
    passtest::residuals();
    const double wg = 1.0 + y(12);
    const double command = wg * ((wg - y(6)) * WGEN[1].Kpt + y(7));
    const double rate = command - y(5);
    ASSERT_GT(rate, WGEN[1].dPmax);
    EXPECT_NEAR(TDS.F[WGEN[1].first + 5], WGEN[1].Tpc == 0.0 ? rate : WGEN[1].dPmax, 1e-12);
    passtest::expect_jacobian_matches_differences(2e-5);
  }
}

// Below rated power the speed reference follows the polynomial of the power
// and its slope enters the rows.
TEST_F(WindGen, BelowRatedStartsAtThePolynomialSpeed) {
  ASSERT_NO_FATAL_FAILURE(solve(0.20));
  ASSERT_NO_FATAL_FAILURE(start());
  const double p = GEN[2].PG * 100.0 / 33.0;
  EXPECT_NEAR(1.0 + y(11), (-0.67 * p + 1.42) * p + 0.51, 1e-12);
  EXPECT_EQ(y(10), WGEN[1].Tmin);
  EXPECT_LT(passtest::largest_residual(), 1e-7);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  // Away from the pitch's bound (the limiter sees it at the next residuals).
  y(10) += 2.0;
  y(9) += 2.0;
  passtest::residuals();
  passtest::expect_jacobian_matches_differences(2e-5);
}

// A step of the voltage reference: the regulator's integrator brings the bus
// voltage to the new reference; the power-order integrator keeps the power at
// its reference and the torque integrator the speed at the reference of
// that power.
TEST_F(WindGen, VoltageReferenceStepSettlesWhereTheIntegratorsPutIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  WGEN_REC& r = WGEN[1];
  const double pref = r.Pref;
  r.Vref += 0.005;
  const passtest::Run run = passtest::run(60.0);
  EXPECT_NEAR(run.t, 60.0, 1e-9);
  EXPECT_NEAR(vm(2), r.Vref, 1e-4);
  const double pe = TDS_VN()[3] * y(0) + TDS_VN()[4] * y(1);
  EXPECT_NEAR(pe, pref, 1e-4);
  EXPECT_NEAR(1.0 + y(12), std::min((-0.67 * pe + 1.42) * pe + 0.51, 1.2), 1e-4);
  EXPECT_NEAR(y(12), y(11), 1e-5);  // no twist rate
  EXPECT_GT(WGEN[1].Qele, GEN[2].QG * 100.0 / 33.0);
}

}  // namespace
}  // namespace kelvora
