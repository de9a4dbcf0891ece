// The governor and turbine types on a machine against an infinite bus: rest
// at the power-flow point, Jacobian rows against finite differences, quiet
// runs, the data line written and read back, the reading checks, and one
// dynamic behaviour per type against a response or steady state worked out
// by hand from its block diagram.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/generator/gen.h"
#include "pass_run.h"
#include "smib_fixture.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// A classical machine (X'd + Xt = 0.3, machine base = system base) or a
// detailed one against the infinite bus (X 0.1), with the governor of the
// given type.
class GovSmib : public smibtest::SmibFixture {
 protected:
  static constexpr double XM = 0.3, XB = 0.1;

  void read(int type, const std::string& gov_line, double h = 3.5) {
    read_infinite_bus();
    passtest::read_record(SM01_TYPE, "  102 " + std::to_string(type) + " 1 'GEN' /\n  0.25 0 0 0.05 " +
                                         std::to_string(h) + " 2.0 /\n" + gov_line + "\n");
  }
  void read_sm05(int type, const std::string& gov_line,
                 const std::string& machine = "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 "
                                              "0.07 0.1 0.4 /") {
    read_infinite_bus();
    passtest::read_record(SM05_TYPE, "  102 0 0 " + std::to_string(type) +
                                         " 102 0.0 0.0 0.0 0 0 1 'GEN' 'GEN'\n" + machine + "\n" + gov_line + "\n");
  }
  // Bus 2's generation as two units: group 1 keeps the given share, a new
  // unit of group 2 takes the rest.
  static void split_bus_generation(double share) {
    GENUNIT[1].PGEN *= share;
    GENUNIT[1].QGEN *= share;
    const int u = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[1].NEXT = u;
    GEN[2].LIST = 1;
    GENUNIT[u].GROUP = 2;
    GENUNIT[u].PGEN = GEN[2].PG * (1.0 - share);
    GENUNIT[u].QGEN = GEN[2].QG * (1.0 - share);
  }
  void start_all() {
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start(MAQ[1].NStates + REGV(1).NStates + 2);
  }
  int x(int k) const { return REGV(1).FirstState + k; }
  double y(int k) const { return TDS_YN()[x(k)]; }
};

// ---------------------------------------------------------------- the types at rest

struct SimCase {
  const char* name;
  int type;
  int states;
  bool sm05;  // on a subtransient machine (flux states in the power entries)
  const char* line;
};
const SimCase kSim[] = {
    {"Gov01", 1, 6, false, "  1 0.5 2.8 0.8 5 0.05 0.2 0.05 -0.15 0.15 0.01 3 0.5 /"},
    {"Gov02", 2, 6, false, "  1.2 0.5 2.0 0.6 5 0.04 0.2 0.05 -0.15 0.15 0.01 1 0.08 0.3 /"},
    {"Gov03", 3, 6, false, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0.4 0.3 /"},
    {"Gov03NoServoLag", 3, 6, false, "  1.1 0 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0.4 0.3 /"},
    {"Gov04", 4, 8, false, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /"},
    {"Gov05", 5, 7, false, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /"},
    {"Gov06", 6, 9, false, "  0.05 0.5 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 0.5 /"},
    {"Gov06Sm05", 6, 9, true, "  0.05 0.5 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 0.5 /"},
    {"Gov07", 7, 3, false, "  20 0.5 5 30 1 0 2 /"},
    {"Gov08", 8, 5, false, "  0.2 0.1 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /"},
    {"Gov09", 9, 2, false, "  0.05 0.5 1 0 2 6 /"},
    {"Gov10", 10, 4, false, "  20 0.5 1 0.25 0.4 0.5 4 0.25 0.7 0 1 /"},
    {"Gov11", 11, 3, false, "  0.05 0.5 2 10 1 50 1 0 /"},
    {"Gov12", 12, 6, false, "  20 1 2 0.1 0.1 -0.1 1 0 0.25 0.3 0 5 0.3 0 5 0.2 0 0.4 0.2 0 /"},
    {"Gov14", 14, 4, false, "  1 0.05 2 0.5 0.1 0.1 0.6 -0.5 1.15 0 1 /"},
    {"Gov14Sm05", 14, 4, true, "  1 0.05 2 0.5 0.1 0.1 0.6 -0.5 1.15 0 1 /"},
    {"Gov15", 15, 5, false, "  0.2 0.1 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /"},
    // Without its gas turbine the boiler sees 1.0; linked to the machine
    // itself it sees the machine's power.
    {"Gov16", 16, 6, false, "  0 0 72 85 70 1.5 10 20 0.8 0.01 1 -1 /"},
    {"Gov16Linked", 16, 6, false, "  102 1 72 85 70 1.5 10 20 0.8 0.01 1 -1 /"},
    {"Gov13", 13, 7, false, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0.8 0.3 /"},
    {"Gov13Sm05", 13, 7, true, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0.8 0.3 /"},
    {"Gov13NoLag", 13, 7, false, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0 0.3 /"},
};

class GovSim : public GovSmib, public ::testing::WithParamInterface<SimCase> {
 protected:
  void SetUp() override {
    GovSmib::SetUp();
    const SimCase& c = GetParam();
    if (c.sm05) {
      read_sm05(c.type, c.line);
    } else {
      read(c.type, c.line);
    }
    start_all();
  }
};

TEST_P(GovSim, StartsAtRestAtThePowerFlowPoint) {
  const SimCase& c = GetParam();
  const MAQ_REC& m = MAQ[1];
  ASSERT_EQ(REGV(1).Type, c.type);
  ASSERT_EQ(REGV(1).NStates, c.states);
  EXPECT_EQ(x(c.states - 1), TDS_VAR_COUNT());
  EXPECT_LT(passtest::largest_residual(), 1e-10);
  // The governor hands back the power-flow power (the classical machine has
  // no armature loss).
  if (!c.sm05) { EXPECT_NEAR(m.Pm, s2.real(), 1e-10); }
}

TEST_P(GovSim, JacobianMatchesFiniteDifferences) {
  passtest::expect_jacobian_matches_differences(3e-6);
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) TDS_YN()[i] += 0.01 * ((i % 3) - 1) + 0.003;
  passtest::residuals();
  passtest::expect_jacobian_matches_differences(3e-6);
}

TEST_P(GovSim, FiveSecondsWithoutAnEventStayFlat) {
  const auto r = passtest::run(5.0);
  EXPECT_NEAR(r.t, 5.0, 1e-9);
  EXPECT_LT(r.drift, 1e-6);
}

// A parameter the test bench's sweep stores acts as the same value read
// from the data line: whatever a governor derives from its parameters is
// derived again at every start, so the start (values, residuals, rows)
// matches that of a line that carried the value.
TEST_P(GovSim, ASweptParameterStartsAsTheSameValueRead) {
  const REGV_REC saved = REGV(1);
  passtest::SweptController gov;
  gov.count = REGV_PARAM_COUNT;
  gov.saved_value = [&](int j) { return saved.P[static_cast<std::size_t>(j)]; };
  gov.restore = [&] { REGV(1) = saved; };
  gov.set = [](int j, double v) { REGV_PARAM_SET(1, j, v); };
  gov.reread = [&] {
    const auto params = REGV(1).P;
    int arg = 0;
    REGV_SLOT_TO_TEMP(1);
    REGV_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    DYN_STATUS = 0;
    REGV_MODEL_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
    // A value beyond the line is no case either.
    return DYN_STATUS == 0 && REGV(1).P == params && saved.P != params;
  };
  gov.restart = [&] {
    passtest::stop();
    start_all();
  };
  EXPECT_GT(passtest::expect_swept_starts_as_read(gov), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, GovSim, ::testing::ValuesIn(kSim),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the data line

struct LineCase {
  int type;
  int editor_columns;
  const char* line;  // every value distinct from its default, more than 7 decimals
};
const LineCase kLines[] = {
    {1, 12, "  1.123456789 0.41 2.51 0.61 5.1 0.041 0.21 0.051 -0.11 0.12 0.02 2.5 0.3123456789 /"},
    {2, 14, "  1.123456789 0.41 2.51 0.61 5.1 0.041 0.21 0.051 -0.11 0.12 0.02 0.95 0.06 0.3123456789 /"},
    {3, 16, "  1.123456789 0.41 2.51 0.61 5.1 0.041 0.21 -0.11 0.12 0.02 0.95 0.06 0.3 0.7 0.2 0.3123456789 /"},
    {4, 18, "  0.051 1.123456789 0.11 0.12 0.51 0.21 0.11 -0.9 0.9 0.21 -0.21 0.22 1.1 0.002 0.99 2.1 1.2 0.06 /"},
    {5, 18, "  0.051 0 0.11 0.12 0.51 0.21 0.11 -0.9 0.9 0.21 -0.21 0.22 1.1 0.002 0.99 2.1 1.2 0.3123456789 /"},
    {6, 20, "  0.051 0.9 1.123456789 0.11 0.12 0.51 0.21 0.11 -0.9 0.9 0.21 -0.21 0.22 1.1 0.002 0.99 2.1 1.2 0.06 0.7 /"},
    {7, 7, "  21.123456789 0.41 5.1 31.2 0.95 0.05 2.1 /"},
    {8, 11, "  0.21 0.11 0.31 0.41 4.1 0.71 21.123456789 0.26 0.51 0.99 0.01 /"},
    {10, 11, "  21 0.51 1.01 0.26 0.41 0.49 4.1 0.25 0.71 0.01 0.9876543219 /"},
    {11, 8, "  0.051 0.51 2.1 10.1 0.99 51.123456789 0.98 0.01 /"},
    {12, 20, "  21 1.1 1.2 0.11 0.12 -0.11 0.99 0.01 0.26 0.21 0.01 5.1 0.01 0.21 5.2 0.15 0.13 0.41 0.13 0.1523456789 /"},
    {14, 11, "  1.01 0.051 2.1 0.51 0.11 0.12 0.61 -0.51 1.16 0.01 0.9876543219 /"},
    {15, 11, "  0.21 0.11 0.31 0.41 4.1 0.71 21.123456789 0.26 0.51 0.99 0.01 /"},
    {13, 16, "  1.123456789 0.41 2.51 0.61 5.1 0.041 0.21 -0.11 0.12 0.02 0.95 0.06 0.3 0.7 0.9 0.3123456789 /"},
};

TEST_F(GovSmib, DataLinesWrittenAndReadBackKeepSevenDecimals) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.type);
    DYN_REGISTRY_CLEAR();
    read(c.type, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    std::vector<double> read_values;
    {
      std::vector<std::string> items;
      std::string s = c.line;
      for (std::size_t p = 0; (p = s.find_first_not_of(' ', p)) != std::string::npos;) {
        const std::size_t e = s.find(' ', p);
        items.push_back(s.substr(p, e - p));
        p = e;
      }
      for (const std::string& it : items)
        if (it != "/") read_values.push_back(std::stod(it));
    }
    int arg = 1;
    REGV_DISPATCH_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    EXPECT_EQ(arg, 0);
    EXPECT_EQ(DYN_EDIT_NF0, c.editor_columns);
    EXPECT_EQ(TITL0[static_cast<std::size_t>(c.editor_columns + 1)].view().substr(0, 4), "void");
    const std::string first = DYN_EDIT_LINE;
    // Every value in F15.7 and a blank, then " /": all of them, the
    // ones the editor does not show included.
    EXPECT_EQ(first.size(), read_values.size() * 16 + 1);
    for (std::size_t j = 0; j < read_values.size(); ++j) {
      EXPECT_NEAR(std::stod(first.substr(16 * j, 15)), read_values[j], 5e-8) << j;
    }
    for (int j = 1; j <= REGV_PARAM_COUNT; ++j) REGV(1).P[j] = 99.0;
    REGV_DISPATCH_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
    ASSERT_EQ(DYN_STATUS, 0);
    for (std::size_t j = 0; j < read_values.size(); ++j) {
      EXPECT_NEAR(REGV(1).P[j + 1], read_values[j], 5e-8) << j;
    }
    REGV_DISPATCH_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    EXPECT_EQ(DYN_EDIT_LINE, first);
  }
}

// ---------------------------------------------------------------- reading checks

struct CheckCase {
  int type;
  const char* line;
  std::vector<std::pair<int, double>> expect;  // parameter number, value after the checks
  int status;
  const char* message;  // "" for none
};

TEST_F(GovSmib, ReadingChecksCorrectOrReportTheLine) {
  const double two_h = 7.0;  // H = 3.5 s on the machine base
  const CheckCase cases[] = {
      // Defaults from the machine's 2H: Rt = 2.03 x 2.8 / 2H, Tr = 4.1 x 2.8.
      {1, "  1 /", {{4, 5.684 / two_h}, {5, 11.48}, {7, 0.2}, {12, 3.0}, {13, 0.0}}, 0, ""},
      {1, "  1 0.5 2.8 0.6 5 0.05 -0.2 /", {{7, 0.001}}, status::PARAM_DEFAULTED,
       "Error(Gov01): Ts   invalid at Bus   102   . Changed to default"},
      {1, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 0 0.15 /", {{9, 0.0}}, status::INVALID_ITEM,
       "Error(Gov01): Invalid G2min at bus    102"},
      {1, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 -0.1 -0.05 2 1 /", {{11, 2.0}, {12, 1.0}}, status::INVALID_ITEM,
       "Error(Gov01): Invalid G2max at bus    102"},
      {2, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 -0.15 0 0 1 /", {{10, 0.0}, {11, 1e-7}}, status::INVALID_ITEM,
       "Error(Gov02): Invalid L1max at bus    102"},
      {2, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 -0.15 0.15 1.2 1 /", {{11, 1.2}, {12, 1.0}}, status::PARAM_DEFAULTED,
       "Error(Gov02): Limits invalid at Bus    102   . Not fixed"},
      // Td = 0 cancels the derivative term; Rt, Vmin and Tg corrected silently.
      {3, "  1 -0.5 2.8 0 5 0.05 0.2 -0.15 0.15 0 1 0.05 3 0 /", {{2, 0.0}, {4, 0.001}, {10, 0.001}, {13, 0.0}, {14, 1.0}},
       0, ""},
      {3, "  1 0.5 2.8 0.5 5 0.05 0.2 0.1 0.15 /", {{8, 0.1}}, status::INVALID_ITEM,
       "Error(Gov03): Invalid G2min at bus    102"},
      // Tr of 0 is raised to 0.001 first, so the pair then finds a lag of 0.
      {3, "  1 0.5 2.8 0.5 0 0.05 0 /", {{5, 0.001}, {7, 0.001}}, status::PARAM_DEFAULTED,
       "Warning(Gov03): Tr   very small at Bus    102   . Default value assumed."},
      {3, "  1 0.5 2.8 0.5 0 0.05 0 /", {}, status::PARAM_DEFAULTED,
       "Error(Gov03): Tf   invalid at Bus   102   . Changed to default"},
      {13, "  1 0.5 2.8 0.5 5 0.05 0.2 -0.15 -0.1 /", {{9, -0.1}}, status::INVALID_ITEM,
       "Error(Gov13): Invalid G2max at bus    102"},
      {13, "  1 /", {{4, 5.684 / two_h}, {15, 1.0}, {16, 0.0}}, 0, ""},
      // T3 default: 2.03 x 2.8 / 2H x 4.1 x 2.8 x 20; Tw of 0 becomes 0.005.
      {7, "  20 0.5 5 /", {{4, 5.684 / two_h * 11.48 * 20.0}}, 0, ""},
      {7, "  20 0.5 5 30 1 0 0 /", {{7, 0.005}}, 0, ""},
      {7, "  20 0.5 0 0 1 0 2 /", {{3, 1.0}, {4, 1.0}}, 0, ""},
      {7, "  20 0.5 5 30 0.2 0.4 2 /", {{5, 0.2}, {6, 0.4}}, status::PARAM_DEFAULTED,
       "Error(Gov07): Limits invalid at Bus    102   . Not fixed"},
      // PID gains from 2H: Kp = 2H / (2.03 x 2.8), Ki = Kp / (4.1 x 2.8).
      {4, "  0.05 /", {{2, two_h / 5.684}, {3, two_h / 5.684 / 11.48}, {5, 0.5}, {14, 0.001}, {17, 1.1}}, 0, ""},
      {4, "  -1 0 0 -1 0 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0 /",
       {{1, 0.0}, {2, 0.001}, {3, 0.001}, {4, 0.0}, {5, 0.005}, {14, 0.001}}, 0, ""},
      {4, "  0.05 1 0.1 0 0.5 0.2 -0.1 -1 1 0.2 -0.2 0.2 1 /", {{7, 0.001}}, status::PARAM_DEFAULTED,
       "Error(Gov04): Tp2  invalid at Bus   102   . Changed to default"},
      {4, "  0.05 1 0.1 0 0.5 0.2 0.1 -1 1 0.2 0 0.2 1 /", {{11, 0.0}}, status::INVALID_ITEM,
       "Error(Gov04): Invalid G2min at bus    102"},
      // GOV05 and GOV06 may run without a proportional part.
      {5, "  0.05 0 0 /", {{2, 0.0}, {3, 0.001}}, 0, ""},
      {5, "  0.05 -1 0.1 0 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.5 0.2 /", {{2, 0.0}, {14, 0.5}, {15, 0.2}},
       status::PARAM_DEFAULTED, "Error(Gov05): Limits invalid at Bus    102   . Not fixed"},
      {6, "  0.05 /", {{2, 1.0}, {3, two_h / 5.684}, {4, two_h / 5.684 / 11.48}, {20, 0.0}}, 0, ""},
      {6, "  0.05 1 0 0.1 0 0.5 0.2 0.1 -1 1 0.2 -0.2 0 1 /", {{3, 0.0}, {13, 0.0}}, status::INVALID_ITEM,
       "Error(Gov06): Invalid G2max at bus    102"},
      {6, "  0.05 1 1 0.1 0 0.5 0.2 0.1 -1 1 -0.2 -0.2 0.2 1 /", {{11, 0.001}}, status::PARAM_DEFAULTED,
       "Error(Gov06): Tv   invalid at Bus   102   . Changed to default"},
      // Stage shares below 0 become 0.005; above 1 they pass.
      {8, "  0.2 0 0.3 0.4 4 0.7 20 -0.1 1.5 /", {{8, 0.005}, {9, 1.5}}, 0, ""},
      {8, "  0.2 0 0 /", {{2, 1.0}, {3, 1.0}}, 0, ""},
      {15, "  0.2 0 0.3 0.4 4 0.7 20 0.25 -0.5 0.2 0.4 /", {{9, 0.005}, {10, 0.2}, {11, 0.4}}, status::PARAM_DEFAULTED,
       "Error(Gov08): Limits invalid at Bus    102   . Not fixed"},
      {10, "  20 0.5 1 0.25 0.4 0.5 4 0.25 0.7 0.9 0.1 /", {{10, 0.9}, {11, 0.1}}, status::PARAM_DEFAULTED,
       "Error(Gov10): Limits invalid at Bus    102   . Not fixed"},
      {11, "  0 -1 /", {{1, 0.001}, {2, 0.001}, {5, 1.0}, {6, 50.0}}, status::PARAM_DEFAULTED,
       "Error(Gov11): T1   invalid at Bus   102   . Changed to default"},
      {12, "  20 0 0 0 /", {{2, 1.0}, {3, 1.0}, {4, 0.001}}, 0,
       "Warning(Gov12): T3   very small at Bus    102   . Default value assumed."},
      {12, "  20 1 1 0.1 0.1 0 /", {{6, 0.0}}, status::INVALID_ITEM, "Error(Gov12): Invalid G2min at bus    102"},
      {14, "  1 0.05 2 0.5 0.1 0.1 0.6 1.2 1.15 /", {{8, 1.2}, {9, 1.15}}, status::PARAM_DEFAULTED,
       "Error(Gov14): Limits invalid at Bus    102   . Not fixed"},
      {16, "  0 0 72 85 70 1.5 10 20 -0.8 -0.01 -1 1 /", {{7, 0.005}, {8, 0.005}, {9, -1.0}, {10, 1.0}},
       status::PARAM_DEFAULTED, "Error(GOV16): Limits invalid at Bus    102   . Not fixed"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ":" + c.line);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(c.type, c.line);
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(MACH_COUNT(), 1);
    for (const auto& [j, v] : c.expect) EXPECT_NEAR(REGV(1).P[j], v, 1e-12 * std::max(1.0, std::abs(v))) << j;
    if (*c.message != '\0') { EXPECT_TRUE(bustest::message_seen(c.message)) << c.message; }
  }
}

// The defaults that follow the machine's 2H follow a negative one too: a
// droop of 5.684 / 2H below 0 stays as it comes where nothing checks it,
// and goes through its check, like the PID gains, where one does.
TEST_F(GovSmib, DefaultsFollowANegativeInertia) {
  const double two_h = -7.0;  // H = -3.5 s on the machine base
  const CheckCase cases[] = {
      {1, "  1 /", {{4, 5.684 / two_h}}, 0, ""},
      // Where a check bounds the value, the check has the last word.
      {13, "  1 /", {{4, 0.001}}, 0, ""},
      {7, "  20 0.5 5 /", {{4, 0.001}}, 0, ""},
      {4, "  0.05 /", {{2, 0.001}, {3, 0.001}}, 0, ""},
      {5, "  0.05 /", {{2, 0.0}, {3, 0.001}}, 0, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ":" + c.line);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    read(c.type, c.line, two_h / 2.0);
    ASSERT_EQ(MACH_COUNT(), 1);
    for (const auto& [j, v] : c.expect) EXPECT_NEAR(REGV(1).P[j], v, 1e-12 * std::max(1.0, std::abs(v))) << j;
  }
}

// The type that names its gas turbine: the editor shows the turbine's bus
// and group ahead of the ten parameters, the line carries them in front, and
// an edited line puts them back with the parameters.
TEST_F(GovSmib, GasTurbineFieldsLeadTheLineAndTheEditor) {
  read(16, "  102 1 72 85 70 1.5 10 20 0.8 0.01 1 -1 /");
  ASSERT_EQ(DYN_STATUS, 0);
  int arg = 1;
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
  ASSERT_EQ(DYN_EDIT_NF0, 12);
  const char* titles[] = {"TG Bus", "TG Group", "T1(s)", "T2(s)", "T3(s)>0", "T4(s)",
                          "T5(s)",  "K1",       "K2",    "wo",    "Lmax(pu)", "Lmin(pu)", "void"};
  for (std::size_t j = 0; j < std::size(titles); ++j) {
    EXPECT_EQ(TITL0[j + 1].view().substr(0, std::string_view(titles[j]).size()), titles[j]) << j;
  }
  const std::string line = DYN_EDIT_LINE;
  // Bus (nine columns) and group (I4), then ten F15.7 fields and " /".
  EXPECT_EQ(line.substr(0, 13), "   102      1");
  EXPECT_EQ(line.size(), 13u + 10u * 16u + 1u);
  EXPECT_EQ(line.substr(13, 16), "     72.0000000 ");
  DYN_SET_LINE(DYN_EDIT_LINE, "  101 2 60 85 70 1.5 10 20 0.8 0.01 1 -1 /");
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
  EXPECT_EQ(REGV(1).Bus, (EXTNUM{101, 0}));
  EXPECT_EQ(REGV(1).IWork1, 2);
  EXPECT_EQ(REGV(1).P[1], 60.0);
  EXPECT_EQ(REGV(1).P[10], -1.0);
}

// An edit parses over the slot's own governor, whatever another machine's
// read or edit left in the working record: its type, state count, flags and
// the parameters the edited line leaves out stay its own.
TEST_F(GovSmib, AnEditKeepsTheSlotsOwnGovernor) {
  read(16, "  102 1 72 85 70 1.5 10 20 0.8 0.01 1 -1 /");
  ASSERT_EQ(DYN_STATUS, 0);
  const REGV_REC before = REGV(1);
  REGV_TEMP = REGV_REC{};
  REGV_TEMP.Type = 5;
  REGV_TEMP.NStates = 1;
  for (double& p : REGV_TEMP.P) p = 99.0;
  int arg = 1;
  // Only the first parameter given; the rest left to the record ("/").
  DYN_SET_LINE(DYN_EDIT_LINE, "  102 1 60 /");
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
  EXPECT_EQ(REGV(1).Type, 16);
  EXPECT_EQ(REGV(1).NStates, before.NStates);
  EXPECT_EQ(REGV(1).Active, before.Active);
  EXPECT_EQ(REGV(1).P[1], 60.0);
  for (int j = 2; j <= 10; ++j) EXPECT_EQ(REGV(1).P[static_cast<std::size_t>(j)], before.P[static_cast<std::size_t>(j)]) << j;
}

// The messages of the checks appear only while the detail flag is set; the
// corrections and the statuses do not depend on it.
TEST_F(GovSmib, CheckMessagesFollowTheDetailFlag) {
  MSG_DETAIL_FLAG = L_FALSE;
  ui::MSGWIN_CLEAR();
  read(1, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 0 0.15 /");
  EXPECT_EQ(DYN_STATUS, status::INVALID_ITEM);
  EXPECT_FALSE(bustest::message_seen("Invalid G2min"));
  DYN_REGISTRY_CLEAR();
  read(3, "  1 0.5 2.8 0.5 5 0.05 0.2 -0.15 0.15 0.01 1 0.05 0.2 0.5 0.4 x /");
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  EXPECT_TRUE(bustest::message_seen("Error(Gov03   ): Incorrect parameters for    102   . Check Format."));
}

// ---------------------------------------------------------------- behaviour

// The hydro governors at 0.8 pu with a turbine gain of 0, or a no-load flow
// that puts the starting flow q0 = P0/At + qnl at or below 0. A gain of 0
// divides the start by zero, and where the head divides by an opening that
// starts at q0 (GOV02, GOV03) so does q0 = 0 (and a negative opening has to
// pass 0): those refuse to start. GOV04 to GOV06 hold their gate at G3min
// (at least 0.001), so any q0 starts, at the bound and not at rest.
TEST_F(GovSmib, HydroGovernorsRefuseOnlyAStartThatDividesByZero) {
  const struct Case {
    int type;
    const char* line;
    const char* refusal;  // nullptr: it starts
  } cases[] = {
      {2, "  0 0.5 2.8 0.6 5 0.05 0.2 0.05 -0.15 0.15 0.01 1 /", "At = 0"},
      {2, "  1.2 0.5 2.0 0.6 5 0.04 0.2 0.05 -0.15 0.15 0.01 1 -1 0.3 /", "Initial gate opening not positive"},
      {3, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 -1 0.2 0.5 0.4 0.3 /", "Initial gate opening not positive"},
      {4, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 -1 /", nullptr},
      {5, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 -1 /", nullptr},
      {6, "  0.05 0.5 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 -1 0.5 /", nullptr},
      {4, "  0.05 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 0 0.05 /", "At = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    passtest::stop();
    DYN_REGISTRY_CLEAR();
    read(c.type, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    TDS_ALLOC_ALL(MAQ[1].NStates + REGV(1).NStates + 2, 2, 6, 3, status);
    ASSERT_EQ(status, 0);
    TDS_SWAP_STEP_BUFFERS();
    TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
    TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
    ui::MSGWIN_CLEAR();
    DYN_STATUS = 0;
    DYN_INIT_PASS(status);
    if (c.refusal != nullptr) {
      EXPECT_EQ(status, status::MODEL_INIT_FAILED);
      const std::string tag = "Gov0" + std::to_string(c.type);
      EXPECT_TRUE(bustest::message_seen("Error(" + tag + "): " + c.refusal +
                                        " at Bus    102   . Governor cannot be initialised"));
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_FALSE(bustest::message_seen("Governor cannot be initialised"));
      // The gate (servo position) held at G3min, the flow at q0 < 0.
      EXPECT_EQ(y(5), 0.001);
      EXPECT_LT(y(6), 0.0);
    }
    for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_TRUE(std::isfinite(TDS_YN()[i])) << i;
  }
}

// Speed held at 1 by a huge inertia: a reference step d settles where the
// block diagram balances it (slow modes of at most about 20 s here):
//   GOV01  the dashpot has reset, the water column passes the gate: Kg d / Rp
//   GOV02..05  the gate, and the flow at rated head, move by d / Rp: At d / Rp
//   GOV08, GOV15  the gate follows the reference, the stage shares sum to 1: d
//   GOV10  Kg d (K1 + K2 + K3 = 1);  GOV11  d / R
//   GOV12  the valve follows the reference, high-pressure shares sum to 1: d
//   GOV16  the limiter moves by K1 d and scales the boiler's 1.0: K1 d
TEST_F(GovSmib, AReferenceStepSettlesOnTheSteadyStateOfTheBlockDiagram) {
  struct Case {
    int type;
    const char* line;
    double gain;  // dP / d at the new steady state
  };
  const Case cases[] = {
      {1, "  1.2 0.5 2.8 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 3 /", 1.2 / 0.05},
      {2, "  1.1 0.5 2.0 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 1 0.05 /", 1.1 / 0.05},
      {3, "  1.1 0.5 2.0 0.3 2 0.05 0.3 -0.15 0.15 0.01 1 0.05 0 1 0 0 /", 1.1 / 0.05},
      {4, "  0.05 1.2 1 0 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /", 1.1 / 0.05},
      {5, "  0.05 1.2 1 0 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 /", 1.1 / 0.05},
      {8, "  0.2 0.1 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /", 1.0},
      {10, "  20 0.5 1 0.25 0.4 0.5 4 0.25 0.7 0 1 /", 20.0},
      {11, "  0.05 0.5 2 10 1 50 1 0 /", 1.0 / 0.05},
      {12, "  20 1 2 0.1 0.1 -0.1 1 0 0.25 0.3 0 5 0.3 0 5 0.2 0 0.4 0.2 0 /", 1.0},
      {15, "  0.2 0.1 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /", 1.0},
      {16, "  0 0 5 5 5 1.5 10 20 0.8 0.01 1 -1 /", 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DYN_REGISTRY_CLEAR();
    read(c.type, c.line, 1e9);
    start_all();
    const double p0 = s2.real(), d = 0.002;
    REGV(1).Ref += d;
    EXPECT_NEAR(passtest::run(300.0).t, 300.0, 1e-9);
    EXPECT_NEAR(TDS_YN()[MAQ[1].FirstState], 1.0, 1e-6);
    EXPECT_NEAR(MAQ[1].Pm, p0 + c.gain * d, 2e-4 * c.gain * d);
    passtest::stop();
  }
}

// The pilot servo of GOV01 moves at most at Lmax/Ts: a reference step far
// beyond the rate limit opens it along a straight line.
TEST_F(GovSmib, TheRateLimitBoundsThePilotServo) {
  read(1, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 -0.15 0.15 0.01 3 /", 1e9);
  start_all();
  const double x2_0 = y(1);
  REGV(1).Ref += 2.0;
  TDS_INTEG.hmax = 0.01;
  passtest::run(0.5);
  // After the filter (Tf = 0.05) has saturated, 0.15/0.2 = 0.75 pu/s.
  const double a = y(1);
  passtest::run(0.5);
  EXPECT_NEAR((y(1) - a) / 0.5, 0.75, 1e-3);
  EXPECT_GT(a, x2_0);
}

// GOV07 at synchronous speed: the lag of the speed stays 0, so a step d of
// the gate reference moves the gate at once, and the water column answers
// y(t) = g0 + d - 3 d e^(-2t/Tw): first the opposite way, then to g0 + d.
TEST_F(GovSmib, TheWaterColumnAnswersAGateStepTheWrongWayFirst) {
  const double tw = 2.0, d = 0.01;
  read(7, "  20 0.5 5 30 1 0 2 /", 1e9);
  start_all();
  const double g0 = s2.real();
  REGV(1).Ref += d;
  TDS_INTEG.hmax = 0.01;
  double worst = 0.0;
  passtest::run(6.0, [&](double t) {
    worst = std::max(worst, std::abs(MAQ[1].Pm - (g0 + d - 3.0 * d * std::exp(-2.0 * t / tw))));
  });
  EXPECT_LT(worst, 1e-3 * d);
}

// The governors that measure the electrical power hold it in their power
// row as the machine's speed row does, written with the stator equations:
// r times Kd1 Iq, Kd2 Iq, Kq1 Id and Kq2 Id at the flux states, then
// Vd + Ra Id - X''d Iq at Id and Vq + Ra Iq + X''q Id at Iq, then -1 at the
// measuring state; no rotor-angle and no bus-voltage entry. Worked by hand
// on an SM05 state away from rest, its stored reactances the line's plus
// Xt = 0.05: X''d = 0.30, X''q = 0.33, Xl = 0.20, X'd = 0.35, X'q = 0.60, so
// Kd1 = 0.10/0.15, Kd2 = 0.05/0.15, Kq1 = 0.13/0.40, Kq2 = 0.27/0.40.
TEST_F(GovSmib, PowerRowsHoldTheAirGapPowerWrittenWithTheStatorEquations) {
  struct Case {
    int type;
    int pe;  // offset of the measuring state
    const char* line;
  };
  const Case cases[] = {
      {6, 7, "  0.05 0.5 1.2 0.1 0.1 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 0.5 /"},
      {13, 5, "  1.1 0.4 2.0 0.5 6 0.05 0.3 -0.1 0.1 0.01 1 0.05 0.2 0.5 0.8 0.3 /"},
      {14, 3, "  1 0.05 2 0.5 0.1 0.1 0.6 -0.5 1.15 0 1 /"},
  };
  const double kd1 = 0.10 / 0.15, kd2 = 0.05 / 0.15, kq1 = 0.13 / 0.40, kq2 = 0.27 / 0.40, ra = 0.003;
  const double flux[] = {1.05, 0.98, 0.31, 0.27};
  const double w = 1.013, delta = 0.62, id = 0.43, iq = 0.71, vr = 0.96, vi = 0.21;
  const double vd = vr * std::cos(delta) + vi * std::sin(delta), vq = vi * std::cos(delta) - vr * std::sin(delta);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DYN_REGISTRY_CLEAR();
    read_sm05(c.type, c.line,
              "  1.8 0.3 0.25 1.7 0.55 0.28 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /");
    start_all();
    const MAQ_REC& m = MAQ[1];
    const int n = m.FirstState, b = m.BusIndex, row = x(c.pe);
    const double r = m.Scale;
    for (int i = 0; i < 4; ++i) TDS_YN()[n + i] = flux[i];
    TDS_YN()[n + 4] = w;
    TDS_YN()[n + 5] = delta;
    TDS_YN()[n + 6] = id;
    TDS_YN()[n + 7] = iq;
    TDS_VN()[2 * b - 1] = vr;
    TDS_VN()[2 * b] = vi;
    passtest::residuals();
    DYN_JACOBIAN_PASS();
    const std::vector<std::pair<int, double>> expected = {
        {n, r * kd1 * iq},     {n + 1, r * kd2 * iq},   {n + 2, r * kq1 * id},
        {n + 3, r * kq2 * id}, {n + 6, r * (vd + ra * id - 0.30 * iq)}, {n + 7, r * (vq + ra * iq + 0.33 * id)},
        {row, -1.0}};
    passtest::expect_a_row_alone(row, expected);
    passtest::stop();
  }
}

// The governors that droop on the measured electrical power: after a
// reference step d the machine against the infinite bus returns to speed 1
// with the droop balanced by Pe, so the power rises by d / droop, and the
// line carries it. The hydro ones give it at rated head: At (G - qnl) = P.
TEST_F(GovSmib, PowerDroopSettlesWhereTheElectricalPowerMeetsTheReference) {
  struct Case {
    int type;
    const char* line;
    double droop;
    int pf, gate;  // offsets of the measured power and the gate, -1 none
    double at, qnl;
  };
  const Case cases[] = {
      {6, "  0.05 0.5 1.2 1 0 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 1 2.0 1.1 0.05 0 /", 0.05, 7, 5, 1.1, 0.05},
      {13, "  1 0.5 2.0 0.3 2 0.05 0.3 -0.15 0.15 0.01 1 0.05 0 1 0.5 0 /", 0.05, 5, 3, 1.0, 0.05},
      {14, "  1 0.05 2 0.5 2 0.1 0.6 -0.5 1.15 0 1 /", 0.05, 3, -1, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DYN_REGISTRY_CLEAR();
    read(c.type, c.line);
    start_all();
    const double d = 0.0025, p1 = s2.real() + d / c.droop;
    REGV(1).Ref += d;
    EXPECT_NEAR(passtest::run(200.0).t, 200.0, 1e-9);
    EXPECT_NEAR(TDS_YN()[MAQ[1].FirstState], 1.0, 1e-7);
    EXPECT_NEAR(MAQ[1].Pm, p1, 1e-5);
    EXPECT_NEAR(y(c.pf), p1, 1e-5);
    if (c.gate >= 0) { EXPECT_NEAR(y(c.gate), p1 / c.at + c.qnl, 1e-5); }
    const cplx a(TDS_VN()[1], TDS_VN()[2]), b(TDS_VN()[3], TDS_VN()[4]);
    EXPECT_NEAR(std::abs(a) * std::abs(b) * std::sin(std::arg(b) - std::arg(a)) / XL, p1, 1e-5);
    passtest::stop();
  }
}

// GOV10's limit is a clamp on what the first stage reads: a step far beyond
// it leaves the governor state above Pmax while the power settles at
// Pmax (K1 + K2 + K3).
TEST_F(GovSmib, Gov10ClampsTheStageInputNotItsState) {
  read(10, "  20 0.5 1 0.25 0.4 0.5 4 0.25 0.7 0 0.9 /", 1e9);
  start_all();
  REGV(1).Ref += 0.05;  // demand 0.8 + 20 x 0.05 = 1.8
  passtest::run(100.0);
  EXPECT_NEAR(y(0), 1.8, 1e-6);
  EXPECT_NEAR(MAQ[1].Pm, 0.9, 1e-6);
}

// GOV11's load limiter takes over once its signal (1 + Ka) Plim - Ka x3
// falls below the speed demand; its own loop then settles where the signal
// equals the power: (1 + Ka) Plim - Ka P = P, P = Plim.
TEST_F(GovSmib, Gov11LoadLimiterHoldsThePowerAtItsLimit) {
  read(11, "  0.05 0.5 2 10 0.85 5 1 0 /", 1e9);
  start_all();
  REGV(1).Ref += 0.01;  // the speed demand alone would ask 0.8 + 0.2
  passtest::run(300.0);
  EXPECT_LT(REGV(1).WorkA[1], 0.0);
  EXPECT_NEAR(MAQ[1].Pm, 0.85, 1e-5);
}

// GOV12's valve opens at most at Uo/T3 = 1 pu/s; GOV08's lead-lag state is
// driven against a gate held at Pmax, (Pmax - Pref)/T3 per second, while
// GOV15's stays where the speed puts it (0 at speed 1).
TEST_F(GovSmib, ValveRatesAndLeadLagsAtTheirLimits) {
  read(12, "  20 1 2 0.1 0.1 -0.1 1.5 0 0.25 0.3 0 5 0.3 0 5 0.2 0 0.4 0.2 0 /", 1e9);
  start_all();
  REGV(1).Ref += 0.3;
  TDS_INTEG.hmax = 0.01;
  passtest::run(0.1);
  EXPECT_NEAR(y(1), 0.8 + 0.1, 1e-4);
  passtest::stop();
  for (const int type : {8, 15}) {
    SCOPED_TRACE(type);
    DYN_REGISTRY_CLEAR();
    read(type, "  0.2 0 0.3 0.4 4 0.7 20 0.25 0.5 1 0 /", 1e9);
    start_all();
    REGV(1).Ref += 0.3;  // the gate asks 1.1 and gets 1.0
    TDS_INTEG.hmax = 0.01;
    passtest::run(0.6);
    EXPECT_NEAR(y(1), type == 8 ? (1.0 - 1.1) / 0.3 * 0.6 : 0.0, 1e-6);
    // The first turbine stage follows the held gate: 1 - 0.2 e^(-t/T4).
    EXPECT_NEAR(y(2), 1.0 - 0.2 * std::exp(-0.6 / 0.4), 1e-4);
    passtest::stop();
  }
}

// GOV16 names its gas turbine by bus and group: the line keeps them ahead
// of its values, a turbine that is not there is reported whatever the
// detail flag holds, and a linked turbine's power heats the boiler.
TEST_F(GovSmib, Gov16FindsItsGasTurbine) {
  MSG_DETAIL_FLAG = L_FALSE;
  ui::MSGWIN_CLEAR();
  read(16, "  555 1 72 85 70 1.5 10 20 0.8 0.01 1 -1 /");
  ASSERT_EQ(DYN_STATUS, 0);
  EXPECT_TRUE(bustest::message_seen("Warning(GOV16  ): Invalid gas turbine bus number   555   . busid    102"));
  DYN_REGISTRY_CLEAR();
  ui::MSGWIN_CLEAR();
  read(16, "  102 3 72 85 70 1.5 10 20 0.8 0.01 1 -1 /");
  EXPECT_TRUE(bustest::message_seen("Warning(GOV16  ): Combined gas turbine at bus   102    Gp  3 Not found. Bus    102"));
  EXPECT_EQ(REGV(1).Bus, (EXTNUM{102, 0}));
  EXPECT_EQ(REGV(1).IWork1, 3);
  int arg = 1;
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
  const std::string first = DYN_EDIT_LINE;
  EXPECT_EQ(first.substr(0, 13), "   102      3");
  EXPECT_EQ(first.substr(13, 16), "     72.0000000 ");
  EXPECT_EQ(DYN_EDIT_NF0, 12);
  EXPECT_EQ(TITL0[1].view().substr(0, 6), "TG Bus");
  REGV(1).IWork1 = 9;
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
  EXPECT_EQ(REGV(1).IWork1, 3);
  REGV_DISPATCH_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
  EXPECT_EQ(DYN_EDIT_LINE, first);
  // Linked to the machine itself: the boiler starts from its power.
  DYN_REGISTRY_CLEAR();
  read(16, "  102 1 72 85 70 1.5 10 20 0.8 0.01 1 -1 /");
  start_all();
  EXPECT_EQ(REGV(1).IWork2, 1);
  EXPECT_NEAR(y(2), s2.real(), 1e-12);
  EXPECT_NEAR(y(5), 0.0, 1e-12);
}

// A combined cycle on one bus: the gas turbine (group 1, no governor) and
// the steam turbine (group 2, GOV16 linked to it, boiler lags of T = 5 s)
// share the bus generation. At t0 = 1 s every unit of the gas turbine is
// shed: from the step after the event the boiler has no heat, Pb = 0, and
// the lags decay from Pb0 (the gas turbine's power) as, with a = (t - t0)/T,
//   x1 = Pb0 e^-a,  x2 = Pb0 (1 + a) e^-a,  x3 = Pb0 (1 + a + a^2/2) e^-a.
TEST_F(GovSmib, Gov16BoilerLosesItsHeatWhenTheGasTurbineIsShed) {
  split_bus_generation(0.5);
  read_infinite_bus();
  passtest::read_record(SM01_TYPE, "  102 0 1 xx /\n  0.25 0 0 0.05 3.5 2.0 /\n");
  passtest::read_record(SM01_TYPE, "  102 16 2 xx /\n  0.25 0 0 0.05 3.5 2.0 /\n"
                                   "  102 1 5 5 5 1.5 10 20 0.8 0.01 1 -1 /\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  start(2 + 4 + 4 + 6);
  const REGV_REC& g = REGV(2);
  ASSERT_EQ(g.Type, 16);
  ASSERT_EQ(g.IWork2, 1);
  const double pb0 = 0.5 * s2.real(), t0 = 1.0, tb = 5.0;
  EXPECT_NEAR(g.WorkA[1], pb0, 1e-12);
  EXPECT_LT(passtest::largest_residual(), 1e-10);

  TDS_EVENTS_CLEAR();
  TDS_EVENTS_INIT();
  ASSERT_TRUE(TDS_EVENT_ADD(EVENT_TYPE_GEN_SHED, EXTNUM{102, 0}, EXTNUM{1, 0}, FText<2>("1 "), 0.0, 0.0, t0, 0.0));
  TDS_INTEG.hmax = 0.01;
  const int n = g.FirstState;
  int after = 0, heated = 0;
  double worst = 0.0;
  const auto r = passtest::run(
      3.0,
      [&](double t) {
        if (IS_TRUE(MAQ[1].InService)) {
          EXPECT_NEAR(g.WorkA[1], pb0, 1e-12) << t;
          return;
        }
        ++after;
        if (g.WorkA[1] != 0.0) ++heated;
        const double a = (t - t0) / tb, e = std::exp(-a);
        const double want[] = {pb0 * e, pb0 * (1.0 + a) * e, pb0 * (1.0 + a + 0.5 * a * a) * e};
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(TDS_YN()[n + k] - want[k]));
      },
      true);
  TDS_EVENTS_CLEAR();
  EXPECT_NEAR(r.t, 3.0, 1e-9);
  EXPECT_GT(after, 10);
  EXPECT_EQ(heated, 0);
  EXPECT_LT(worst, 1e-5);
  // The boiler has cooled visibly (x1 = Pb0 e^-0.4 at the end).
  EXPECT_LT(TDS_YN()[n], 0.7 * pb0);
}

// A cross-compound unit: the machine of group 1 carries GOV12 and its
// high-pressure shares (0.6), the machine of group 2 in the next slot, whose
// governor type is negative, takes the low-pressure shares (0.4). The bus
// generation is split 60/40, so both start at rest; a reference step d moves
// the valve, and so both powers, by d, shared 60/40.
TEST_F(GovSmib, Gov12DrivesBothShaftsOfACrossCompoundUnit) {
  split_bus_generation(0.6);
  read_infinite_bus();
  passtest::read_record(SM01_TYPE, "  102 12 1 xx /\n  0.25 0 0 0.05 3.5 2.0 /\n"
                                   "  20 1 2 0.1 0.1 -0.1 2 0 0.25 0.3 0 5 0.1 0.2 5 0.1 0.1 0.4 0.1 0.1 /\n");
  passtest::read_record(SM01_TYPE, "  102 -1 2 xx /\n  0.25 0 0 0.05 3.5 2.0 /\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  start(2 + 4 + 6 + 4);
  const double p = s2.real();
  EXPECT_LT(passtest::largest_residual(), 1e-10);
  EXPECT_NEAR(MAQ[1].Pm, 0.6 * p, 1e-10);
  EXPECT_NEAR(MAQ[2].Pm, 0.4 * p, 1e-10);
  EXPECT_NEAR(y(1), p, 1e-12);  // the valve carries both shafts
  passtest::expect_jacobian_matches_differences(3e-6);
  const double d = 0.01;
  REGV(1).Ref += d;
  EXPECT_NEAR(passtest::run(60.0).t, 60.0, 1e-9);
  EXPECT_NEAR(MAQ[1].Pm, 0.6 * (p + d), 1e-5);
  EXPECT_NEAR(MAQ[2].Pm, 0.4 * (p + d), 1e-5);
  const cplx a(TDS_VN()[1], TDS_VN()[2]), b(TDS_VN()[3], TDS_VN()[4]);
  EXPECT_NEAR(std::abs(a) * std::abs(b) * std::sin(std::arg(b) - std::arg(a)) / XL, p + d, 1e-5);
}

// Shares that do not sum to 1 are scaled at the start (the record keeps
// them as entered); shares that sum to nothing cannot carry the machine.
TEST_F(GovSmib, Gov12ScalesItsShares) {
  read(12, "  20 1 2 0.1 0.1 -0.1 2 0 0.25 0.36 0 5 0.36 0 5 0.24 0 0.4 0.24 0 /");
  start_all();
  EXPECT_TRUE(bustest::message_seen("Warning(Gov12  ): Normalization of power factors required for gov. at Bus   102"));
  EXPECT_DOUBLE_EQ(REGV(1).P[10], 0.36);
  EXPECT_LT(passtest::largest_residual(), 1e-10);
  EXPECT_NEAR(y(1), s2.real(), 1e-12);  // x0 = P0 over the scaled high-pressure sum, 1
  passtest::stop();
  DYN_REGISTRY_CLEAR();
  read(12, "  20 1 2 0.1 0.1 -0.1 2 0 0.25 0 0 5 0 0 5 0 0 0.4 0 0 /");
  ASSERT_EQ(DYN_STATUS, 0);
  int status = -1;
  TDS_NET_ALLOC(2, 4, status);
  TDS_ALLOC_ALL(4 + 6 + 2, 2, 6, 3, status);
  TDS_SWAP_STEP_BUFFERS();
  TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
  TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
  DYN_INIT_PASS(status);
  EXPECT_EQ(status, status::INVALID_ITEM);
  EXPECT_TRUE(bustest::message_seen("Error(Gov12   ): Power factors invalid for gov. at Bus   102"));
}

// The plot channels of every type: names, count, and the values at the start
// worked out by hand from the defaults at 0.8 pu on the machine base (the
// flows at rated head: 0.8/At + qnl).
TEST_F(GovSmib, PlotChannelsNameAndRecordTheStart) {
  struct Case {
    int type;
    const char* line;
    std::vector<const char*> names;
    std::vector<double> values;
  };
  const double q4 = 0.8 / 1.1 + 0.05;  // GOV04..06: At = 1.1
  const Case cases[] = {
      {1, "  /", {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"}, {1.04, 0.8, 0.8, 0.8}},
      {2, "  /", {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"}, {1.0425, 0.8, 0.85, 0.85}},
      {3, "  /", {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"}, {1.0425, 0.8, 0.85, 0.85}},
      {4, "  /", {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"}, {1.0 + 0.05 * q4, 0.8, q4, q4}},
      {5, "  /", {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"}, {1.0 + 0.05 * q4, 0.8, q4, q4}},
      {6, "  /", {"Wref(pu)", "Pm(pu)", "Pilot(pu)", "Gate(pu)"}, {1.04, 0.8, q4, q4}},
      {7, "  /", {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)"}, {0.8, 0.8, 0.8, 0.0}},
      {8, "  /", {"Pref(pu)", "Pm(pu)", "Gate(pu)", "Turbine1(pu)", "Turbine2(pu)", "Turbine3(pu)"},
       {0.8, 0.8, 0.8, 0.6, 0.1, 0.1}},
      {10, "  /", {"Pref(pu)", "Pm(pu)", "x1(pu)", "x2(pu)", "x3(pu)", "x4(pu)"}, {1.04, 0.8, 0.8, 0.8, 0.8, 0.8}},
      {11, "  /", {"Wref(pu)", "Pm(pu)", "x1(pu)", "x2(pu)", "x3(pu)"}, {1.04, 0.8, 0.8, 0.8, 0.8}},
      // Shares 0.5/0.5: the valve carries twice the machine's power.
      {12, "  20 1 1 0.1 0.1 -0.1 2 0 /",
       {"Wref(pu)", "Pm-hp(pu)", "Pm-lp(pu)", "x1(pu)", "x2(pu)", "x3(pu)", "x4(pu)", "x5(pu)", "x6(pu)"},
       {21.6, 0.8, 0.8, 20.0, 1.6, 1.6, 1.6, 1.6, 1.6}},
      {13, "  /", {"Wref(pu)", "Pm(pu)", "Gate(pu)", "Servo(pu)", "Pe(pu)"}, {1.04, 0.8, 0.85, 0.85, 0.8}},
      {14, "  /", {"Wref(pu)", "Pm(pu)", "Integral(pu)", "Porport(pu)"}, {1.04, 0.8, 0.8, 0.0}},
      {15, "  /", {"Pref(pu)", "Pm(pu)", "Gate(pu)", "Turbine1(pu)", "Turbine2(pu)", "Turbine3(pu)"},
       {0.8, 0.8, 0.8, 0.6, 0.1, 0.1}},
      {16, "  /", {"Pref(pu)", "Pm(pu)", "Limiter(pu)", "Boiler(pu)", "HPout(pu)", "LPout(pu)"},
       {0.9895, 0.8, -0.2, 1.0, 0.16, 0.64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DYN_REGISTRY_CLEAR();
    read(c.type, c.line);
    start_all();
    passtest::residuals();
    int k = 0;
    REGV_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, k);
    ASSERT_EQ(k, static_cast<int>(c.names.size()));
    EXPECT_EQ(TITL0[0].view().substr(0, 5), GOV_KEYWORD(c.type));
    const GovModel& g = *GOV_MODEL_OF(c.type);
    for (int j = 1; j <= k; ++j) {
      const std::string name = c.names[static_cast<std::size_t>(j - 1)];
      EXPECT_EQ(TITL0[static_cast<std::size_t>(j)].view().substr(0, name.size()), name) << j;
      EXPECT_NEAR(g.plot_value(REGV(1), x(0), j, MAQ[1].Pm), c.values[static_cast<std::size_t>(j - 1)], 1e-9) << j;
    }
    EXPECT_EQ(g.plot_value(REGV(1), x(0), k + 1, MAQ[1].Pm), 0.0);
    passtest::stop();
  }
}

// A start beyond a position limit (0.8 pu on the machine base against a
// bound of 0.6): the limited state starts held at the bound, and the
// reference follows what each type takes it from (the held state, or the
// unlimited start value), as the block diagrams give it.
TEST_F(GovSmib, AStartBeyondAPositionLimitHoldsTheState) {
  struct Case {
    int type;
    const char* line;
    int held;    // offset of the held state, -1 when the type holds none
    double ref;  // the reference at the start
  };
  const double q4 = 0.8 / 1.1 + 0.05;
  const Case cases[] = {
      {1, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 -0.15 0.15 0.01 0.6 /", 1, 1.0 + 0.05 * 0.6},
      {2, "  1 0.5 2.8 0.6 5 0.05 0.2 0.05 -0.15 0.15 0.01 0.6 /", 1, 1.0 + 0.05 * 0.6},
      {3, "  1 0.5 2.8 0.6 5 0.05 0.2 -0.15 0.15 0.01 0.6 /", 2, 1.0 + 0.05 * 0.6},
      {4, "  0.05 1.2 0.1 0 0.5 0.2 0.1 -1 1 0.2 -0.2 0.2 1 0.001 0.6 /", 5, 1.0 + 0.05 * q4},
      {7, "  20 0.5 5 30 0.6 0 2 /", -1, 0.6},
      {8, "  0.2 0 0.3 0.4 4 0.7 20 0.25 0.5 0.6 0 /", -1, 0.6},
      {11, "  0.05 0.5 2 10 1 50 0.6 0 /", 0, 1.0 + 0.05 * 0.8},
      {12, "  20 1 2 0.1 0.1 -0.1 0.6 0 0.25 0.3 0 5 0.3 0 5 0.2 0 0.4 0.2 0 /", 1, 0.8 + 20.0},
      {14, "  1 0.05 2 0.5 0.1 0.1 0.6 -0.5 1.15 0 0.6 /", 2, 1.0 + 0.05 * 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DYN_REGISTRY_CLEAR();
    read(c.type, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    TDS_ALLOC_ALL(4 + REGV(1).NStates + 2, 2, 6, 3, status);
    ASSERT_EQ(status, 0);
    TDS_SWAP_STEP_BUFFERS();
    TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
    TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
    DYN_INIT_PASS(status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(REGV(1).Ref, c.ref, 1e-12);
    if (c.held >= 0) {
      EXPECT_DOUBLE_EQ(y(c.held), 0.6);
      EXPECT_EQ(TDS_STATE_FREE_COEF(x(c.held)), 0.0);
    }
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
