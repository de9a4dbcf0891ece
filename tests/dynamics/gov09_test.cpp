// The governor table and the droop governor with a turbine lead-lag on a
// classical machine against an infinite bus: reading checks, the data line
// written and read back, the table's flags and reference steps, rest at the
// power-flow point, Jacobian rows against finite differences, the response
// to a reference step against the closed form of the linear part, and the
// new operating point after a 0.05 pu power step, found by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "pass_run.h"
#include "smib_fixture.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// A classical machine (X'd + Xt = 0.3) with a GOV09 against the infinite bus
// (X 0.1).
class Gov09Smib : public smibtest::SmibFixture {
 protected:
  static constexpr double XM = 0.3, XB = 0.1;

  // Reads the infinite bus and the machine with its governor line.
  void read(const std::string& gov_line, double h = 3.5, int gov_type = 9) {
    read_infinite_bus();
    passtest::read_record(SM01_TYPE, "  102 " + std::to_string(gov_type) + " 1 'GEN' /\n  0.25 0 0 0.05 " +
                                         std::to_string(h) + " 2.0 /\n" + gov_line + "\n");
  }
  void build(const std::string& gov_line, double h = 3.5) {
    read(gov_line, h);
    start_one(2 + 4 + 2);
  }
  // A detailed machine (governor type in the fourth field of its first line).
  void build_detailed(int type, const std::string& line2, int states) {
    read_infinite_bus();
    passtest::read_record(type, "  102 0 0 9 102 0.0 0.0 0.0 0 0 1 'GEN' 'GEN'\n" + line2 +
                                    "\n  0.05 0.5 1.5 0 2 6 /\n");
    start_one(2 + states + 2);
  }
  void start_one(int vars) {
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start(vars);
  }
  int x1() const { return REGV(1).FirstState; }
};

// Reading: corrections in the governor's own order, messages, statuses.
TEST_F(Gov09Smib, ReadingChecksCorrectTheLine) {
  struct Case {
    const char* line;
    std::array<double, 6> p;  // R, T1, Pmax, Pmin, T2, T3 after the checks
    int status;
    const char* message;  // "" for none
  };
  const Case cases[] = {
      {"  0.04 0.2 1.1 0.1 1.0 4.0 /", {0.04, 0.2, 1.1, 0.1, 1.0, 4.0}, 0, ""},
      // Missing trailing values keep their defaults.
      {"  0.04 0.2", {0.04, 0.2, 1.0, 0.0, 2.0, 6.0}, 0, ""},
      // A droop of 0 becomes 0.001 without a word.
      {"  0 0.2 1 0 2 6 /", {0.001, 0.2, 1.0, 0.0, 2.0, 6.0}, 0, ""},
      // No lead-lag at all: 1 and 1.
      {"  0.05 0.5 1 0 0 0 /", {0.05, 0.5, 1.0, 0.0, 1.0, 1.0}, 0, ""},
      // A negative lag with a lead is an error; the servo's 0 only a warning.
      {"  0.05 0 1 0 2 -1 /", {0.05, 0.001, 1.0, 0.0, 2.0, 0.001}, status::PARAM_DEFAULTED,
       "Error(Gov09): T3   invalid at Bus   102   . Changed to default"},
      {"  0.05 0 1 0 2 6 /", {0.05, 0.001, 1.0, 0.0, 2.0, 6.0}, 0, "Warning(Gov09): T1   very small at Bus    102   . Default value assumed."},
      // Limits in the wrong order are reported and left as read.
      {"  0.05 0.5 0.2 0.9 2 6 /", {0.05, 0.5, 0.2, 0.9, 2.0, 6.0}, status::PARAM_DEFAULTED,
       "Error(Gov09): Limits invalid at Bus    102   . Not fixed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(c.line);
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(MACH_COUNT(), 1);
    const REGV_REC& r = REGV(1);
    EXPECT_EQ(r.Type, 9);
    EXPECT_EQ(r.NStates, 2);
    for (int j = 1; j <= 6; ++j) EXPECT_DOUBLE_EQ(r.P[j], c.p[static_cast<std::size_t>(j - 1)]) << j;
    if (*c.message != '\0') {
      EXPECT_TRUE(bustest::message_seen(c.message)) << c.message;
    }
  }
}

TEST_F(Gov09Smib, UnreadableLinesAndOtherTypesAreRefused) {
  read("  0.05 abc 1 0 2 6 /");
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  EXPECT_TRUE(bustest::message_seen("Error(Gov09   ): Incorrect parameters for    102   . Check Format."));
  // Every governor type has its model; an unknown code gets the
  // dispatcher's message.
  for (int type = 1; type <= REGV_TYPE_COUNT; ++type) EXPECT_NE(GOV_MODEL_OF(type), nullptr) << type;
  read("  1 2 3 /", 3.5, 17);
  EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
  EXPECT_TRUE(bustest::message_seen("Error(Reg Vel.): Specified model:  17, at bus    102   , does not exist."));
}

// The editor line: F15.7 and a blank per parameter, then " /", except the
// values seven decimals would cut, which are written whole; read back and
// written again it is the same text, and the values are those entered.
TEST_F(Gov09Smib, DataLineWrittenAndReadBackKeepsSevenDecimals) {
  read("  0.0412345678 0.25 1.123456789 -0.05 1.5 4.75 /");
  ASSERT_EQ(DYN_STATUS, 0);
  int arg = 1;
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
  EXPECT_EQ(arg, 0);
  const std::string first = DYN_EDIT_LINE;
  EXPECT_EQ(first,
            "   0.0412345678       0.2500000     1.123456789      -0.0500000       1.5000000       4.7500000 /");
  EXPECT_EQ(DYN_EDIT_NF0, 6);
  EXPECT_EQ(TITL0[1].view().substr(0, 3), "R>0");
  EXPECT_EQ(TITL0[6].view().substr(0, 7), "T3(s)>0");
  EXPECT_EQ(TITL0[7].view().substr(0, 4), "void");
  // Read back through the editor's re-parse, then written again.
  REGV(1).P[1] = 9.0;
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
  EXPECT_EQ(REGV(1).P[1], 0.0412345678);
  EXPECT_EQ(REGV(1).P[3], 1.123456789);
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
  EXPECT_EQ(DYN_EDIT_LINE, first);
  // A damaged edit leaves the slot as it was.
  DYN_EDIT_LINE = "  0.07 x /";
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  EXPECT_EQ(REGV(1).P[1], 0.0412345678);
}

TEST_F(Gov09Smib, TableFlagsAndReferenceSteps) {
  read("  0.05 0.5 1 0 2 6 /");
  ASSERT_EQ(DYN_STATUS, 0);
  REGV_REC& r = REGV(1);
  EXPECT_EQ(r.Active, L_TRUE);
  EXPECT_EQ(r.Skip, L_FALSE);
  EXPECT_EQ(REGV_IS_ENABLED(1), L_TRUE);
  EXPECT_EQ(REGV_SLOT_STATE_COUNT(1), 2);
  REGV_SET_ACTIVE(1, L_FALSE);
  EXPECT_EQ(REGV_SLOT_STATE_COUNT(1), 0);
  // A switched-off governor does nothing in the simulation modes.
  int arg = 5;
  REGV_MODEL_RUN(DYN_MODE_INIT, 1, arg);
  EXPECT_EQ(arg, 5);
  REGV_SET_ACTIVE(1, L_TRUE);
  REGV_SET_ALL_SLOTS(L_TRUE);
  EXPECT_EQ(REGV_IS_ENABLED(1), L_FALSE);
  EXPECT_EQ(REGV_SLOT_STATE_COUNT(1), 0);
  // Committing a temporary record that was blocked starts it unblocked.
  REGV_SLOT_TO_TEMP(1);
  REGV_SLOT_RESTORE_OR_CLEAR(9, 1);
  EXPECT_EQ(REGV(1).Skip, L_FALSE);
  EXPECT_EQ(REGV(1).Active, L_TRUE);
  // Reference steps: in per cent of the reference, or added.
  r.Ref = 0.8;
  GOV_REF_STEP_ALL(1, -10.0);
  EXPECT_DOUBLE_EQ(r.Ref, 0.72);
  GOV_REF_STEP(2, 0.05, MAQ[1].DinIndex);
  EXPECT_DOUBLE_EQ(r.Ref, 0.77);
  MAQ[1].InService = L_FALSE;
  GOV_REF_STEP_ALL(1, -10.0);
  EXPECT_DOUBLE_EQ(r.Ref, 0.77);  // out-of-service machines keep theirs
  MAQ[1].InService = L_TRUE;
  REGV_PARAM_SET(1, 2, 0.3);
  EXPECT_DOUBLE_EQ(REGV_PARAM_GET(1, 2), 0.3);
}

TEST_F(Gov09Smib, StartsAtRestAndItsRowsAreTheDerivatives) {
  build("  0.05 0.5 1.5 0 2 6 /");
  const MAQ_REC& m = MAQ[1];
  const REGV_REC& r = REGV(1);
  const double p0 = s2.real();  // machine base = system base here
  EXPECT_DOUBLE_EQ(m.Scale, 1.0);
  EXPECT_EQ(x1(), m.FirstState + 4);
  EXPECT_NEAR(r.Ref, 0.05 * p0 + 1.0, 1e-12);
  EXPECT_NEAR(TDS_YN()[x1()], p0, 1e-12);
  EXPECT_NEAR(TDS_YN()[x1() + 1], (1.0 - 2.0 / 6.0) * p0, 1e-12);
  EXPECT_DOUBLE_EQ(TDS.T[x1()], 0.5);
  EXPECT_DOUBLE_EQ(TDS.T[x1() + 1], 6.0);
  EXPECT_LT(passtest::largest_residual(), 1e-12);
  EXPECT_NEAR(m.Pm, p0, 1e-12);
  passtest::expect_jacobian_matches_differences(2e-6);
  // Away from the equilibrium: speed, valve and lag moved.
  TDS_YN()[m.FirstState] = 1.004;
  TDS_YN()[x1()] += 0.03;
  TDS_YN()[x1() + 1] -= 0.02;
  passtest::residuals();  // the machine takes the governor's new power
  passtest::expect_jacobian_matches_differences(2e-6);
  // The plot channels.
  int k = 0;
  REGV_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, k);
  EXPECT_EQ(k, 3);
  EXPECT_EQ(TITL0[0].view().substr(0, 5), "GOV09");
  EXPECT_EQ(TITL0[3].view().substr(0, 8), "Gate(pu)");
}

// Governor curves: titles from the channel names at the machine's bus and
// unit, values recorded from the record, the machine and the valve state;
// a channel beyond the list gets the error title and records 0.
TEST_F(Gov09Smib, CurvesOfTheGovernor) {
  build("  0.05 0.5 1.5 0 2 6 /");
  passtest::residuals();
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  ASSERT_EQ(status, 0);
  const char* titles[] = {"Pref(pu)   102   #1", "Pm(pu)     102   #1", "Gate(pu)   102   #1",
                          "Erro       102   #1"};
  for (int k = 1; k <= 4; ++k) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = k;
    TRNDDEF_STAGED.category = PLOT_CAT_GOV;
    TRNDDEF_STAGED.variable = k;
    TRNDDEF_STAGED.element1 = EXTNUM{102, 0};
    TRNDDEF_STAGED.id1 = "1 ";
    TRNDDEF_STAGED.scale = 1.0F;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = k;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0) << k;
    EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), titles[k - 1]);
    TRNDDEF_APPEND_STAGED();
  }
  int n = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_VARIABLES, n, status);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "Variables of Model: GOV09");
  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  TREND_RECORD_STEP(0.0);
  const double p0 = s2.real();
  EXPECT_NEAR(TREND_SAMPLE(1, 1), 0.05 * p0 + 1.0, 1e-6);
  EXPECT_NEAR(TREND_SAMPLE(1, 2), p0, 1e-6);
  EXPECT_NEAR(TREND_SAMPLE(1, 3), p0, 1e-6);
  EXPECT_EQ(TREND_SAMPLE(1, 4), 0.0F);
}

// A machine that starts without mechanical power switches its governor off:
// the governor takes no variables and leaves the machine's power alone; the
// next start with power switches it on again.
TEST_F(Gov09Smib, AMachineWithoutPowerRunsWithoutItsGovernor) {
  read("  0.05 0.5 1.5 0 2 6 /");
  ASSERT_EQ(DYN_STATUS, 0);
  GEN[2].PG = -0.2;
  int status = -1;
  TDS_NET_ALLOC(2, 4, status);
  TDS_ALLOC_ALL(8, 2, 6, 3, status);
  ASSERT_EQ(status, 0);
  TDS_SWAP_STEP_BUFFERS();
  TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
  TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
  ui::MSGWIN_CLEAR();
  DYN_INIT_PASS(status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(bustest::message_seen("Warning(SM01): Governor with negative output deactivated at bus    102"));
  EXPECT_EQ(REGV(1).Active, L_FALSE);
  EXPECT_EQ(TDS_VAR_COUNT(), 2 + 4);
  const double pm = MAQ[1].Pm;
  EXPECT_LT(pm, 0.0);
  passtest::residuals();
  EXPECT_EQ(MAQ[1].Pm, pm);
  passtest::stop();
  GEN[2].PG = s2.real();
  start(8);
  EXPECT_EQ(REGV(1).Active, L_TRUE);
  EXPECT_EQ(TDS_VAR_COUNT(), 2 + 4 + 2);
  EXPECT_LT(passtest::largest_residual(), 1e-12);
}

// Governor records follow their machines: a deletion moves the later ones
// down a slot, a copy of a machine carries its governor.
TEST_F(Gov09Smib, GovernorsFollowTheirMachines) {
  read_infinite_bus();
  passtest::read_record(SM01_TYPE, "  102 9 1 xx /\n  0.25 0 0 0 3 0 /\n  0.04 /\n");
  passtest::read_record(SM01_TYPE, "  101 9 1 xx /\n  0.25 0 0 0 3 0 /\n  0.07 /\n");
  passtest::read_record(SM01_TYPE, "  101 0 2 xx /\n  0.25 0 0 0 3 0 /\n");
  ASSERT_EQ(MACH_COUNT(), 3);
  MACH_DELETE(EXTNUM{102, 0}, 1);
  ASSERT_EQ(MACH_COUNT(), 2);
  EXPECT_EQ(REGV(1).Type, 9);
  EXPECT_DOUBLE_EQ(REGV(1).P[1], 0.07);
  EXPECT_EQ(REGV(2).Type, 0);
  MACH_DUPLICATE_SLOT(1, EXTNUM{102, 0}, EXTNUM{102, 0});
  ASSERT_EQ(MACH_COUNT(), 3);
  EXPECT_EQ(MAQ[3].Bus, (EXTNUM{102, 0}));
  EXPECT_EQ(REGV(3).Type, 9);
  EXPECT_DOUBLE_EQ(REGV(3).P[1], 0.07);
  EXPECT_EQ(REGV(3).Active, L_TRUE);
  EXPECT_DOUBLE_EQ(REGV(1).P[1], 0.07);
}

// A start above Pmax holds the valve at Pmax while the lag starts from the
// full power: the governor's output differs from the machine's start.
TEST_F(Gov09Smib, AStartBeyondTheValveLimitHoldsTheValve) {
  build("  0.05 0.5 0.5 0 2 6 /");
  const double p0 = s2.real();
  EXPECT_DOUBLE_EQ(TDS_YN()[x1()], 0.5);
  EXPECT_DOUBLE_EQ(TDS_STATE_FREE_COEF(x1()), 0.0);
  EXPECT_NEAR(TDS_YN()[x1() + 1], (2.0 / 3.0) * p0, 1e-12);
  passtest::residuals();
  EXPECT_NEAR(MAQ[1].Pm, 0.5 / 3.0 + (2.0 / 3.0) * p0, 1e-12);
  // Held at the bound with the push outward: no derivative.
  EXPECT_DOUBLE_EQ(TDS.F[x1()], 0.0);
}

// With a huge inertia the speed stays at 1: a reference step of d moves the
// power by d/R through the servo lag and the lead-lag,
//   y(t) = P0 + (d/R) [1 - (T1-T2)/(T1-T3) e^(-t/T1) - (T3-T2)/(T3-T1) e^(-t/T3)].
TEST_F(Gov09Smib, AReferenceStepFollowsTheLinearResponse) {
  const double R = 0.05, T1 = 0.5, T2 = 2.0, T3 = 6.0, d = 0.002;
  build("  0.05 0.5 2 0 2 6 /", 1e6);
  const double p0 = s2.real();
  REGV(1).Ref += d;
  TDS_INTEG.hmax = 0.01;
  const double u = d / R;
  double worst = 0.0;
  const auto run = passtest::run(12.0, [&](double t) {
    const double y = p0 + u * (1.0 - (T1 - T2) / (T1 - T3) * std::exp(-t / T1) -
                               (T3 - T2) / (T3 - T1) * std::exp(-t / T3));
    worst = std::max(worst, std::abs(MAQ[1].Pm - y));
    EXPECT_NEAR(TDS_YN()[x1()], p0 + u * (1.0 - std::exp(-t / T1)), 2e-4 * u) << t;
  });
  EXPECT_NEAR(run.t, 12.0, 1e-9);
  EXPECT_LT(worst, 2e-4 * u);
  EXPECT_NEAR(MAQ[1].Pm, p0 + u * (1.0 - (T1 - T2) / (T1 - T3) * std::exp(-12.0 / T1) -
                                   (T3 - T2) / (T3 - T1) * std::exp(-12.0 / T3)),
              2e-4 * u);
}

// Against the infinite bus the speed returns to 1: a reference step of
// 0.05 R raises the power by 0.05 pu, and the rotor settles where
// E' Eb sin(delta - delta_b) / (X'd + XL + Xb) carries it.
TEST_F(Gov09Smib, APowerStepSettlesAtTheDroopOperatingPoint) {
  const double R = 0.04;
  build("  0.04 0.3 2 0 1 3 /");
  const MAQ_REC& m = MAQ[1];
  const cplx e = v2 + cplx(0.0, XM) * std::conj(s2 / v2);
  const cplx eb = v1 + cplx(0.0, XB) * std::conj(s1 / v1);
  const double xt = XM + XL + XB;
  const double p0 = s2.real(), p1 = p0 + 0.05;
  const double d0 = std::asin(p0 * xt / (std::abs(e) * std::abs(eb)));
  const double d1 = std::asin(p1 * xt / (std::abs(e) * std::abs(eb)));
  ASSERT_NEAR(d0, std::arg(e) - std::arg(eb), 1e-12);
  const double delta0 = TDS_YN()[m.AnglePos];
  REGV(1).Ref += 0.05 * R * m.Scale;
  EXPECT_NEAR(passtest::run(60.0).t, 60.0, 1e-9);
  EXPECT_NEAR(TDS_YN()[m.FirstState], 1.0, 1e-7);
  EXPECT_NEAR(m.Pm, p1, 1e-5);
  EXPECT_NEAR(TDS_YN()[x1()], p1 * m.Scale, 1e-5);
  EXPECT_NEAR(TDS_YN()[m.AnglePos] - delta0, d1 - d0, 1e-5);
  // The line carries it to the infinite bus: P = V1 V2 sin(th2 - th1) / XL.
  const cplx a(TDS_VN()[1], TDS_VN()[2]), b(TDS_VN()[3], TDS_VN()[4]);
  EXPECT_NEAR(std::abs(a) * std::abs(b) * std::sin(std::arg(b) - std::arg(a)) / XL, p1, 1e-5);
}

// The governor on each detailed machine: at rest at the start, its rows and
// the machine's mechanical-power entries the derivatives of the residuals,
// and a run without an event stays put.
struct DetailedCase {
  const char* name;
  int type;
  int states;
  const char* line2;
};
const DetailedCase kDetailed[] = {
    {"SM02", SM02_TYPE, 5, "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /"},
    {"SM03", SM03_TYPE, 6, "  1.8 0.3 1.7 0.55 0.003 0 0.15 0.05 6.0 0.5 3.5 1.0 0.02 6.0 /"},
    {"SM04", SM04_TYPE, 7, "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.02 6.0 /"},
    {"SM05", SM05_TYPE, 8, "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /"},
};

class Gov09Detailed : public Gov09Smib, public ::testing::WithParamInterface<DetailedCase> {};

TEST_P(Gov09Detailed, RestRowsAndAQuietRun) {
  const DetailedCase& c = GetParam();
  build_detailed(c.type, c.line2, c.states);
  const MAQ_REC& m = MAQ[1];
  ASSERT_EQ(REGV(1).NStates, 2);
  EXPECT_EQ(x1(), m.FirstState + c.states);
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_NEAR(TDS_YN()[x1()], m.Pm * m.Scale, 1e-12);
  passtest::expect_jacobian_matches_differences(3e-6);
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) TDS_YN()[i] += 0.01 * ((i % 3) - 1) + 0.003;
  passtest::residuals();
  passtest::expect_jacobian_matches_differences(3e-6);
}

TEST_P(Gov09Detailed, TenSecondsWithoutAnEventStayFlat) {
  const DetailedCase& c = GetParam();
  build_detailed(c.type, c.line2, c.states);
  const auto r = passtest::run(10.0);
  EXPECT_NEAR(r.t, 10.0, 1e-9);
  EXPECT_LT(r.drift, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Models, Gov09Detailed, ::testing::ValuesIn(kDetailed),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvora
