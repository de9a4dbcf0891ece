// The IEEE 14-bus case (public common-format file) with one machine model of
// each kind at its five generator buses, read from a dynamic data file and
// started from the solved power flow through the network refresh and the
// load work records: every model starts at rest, the whole Jacobian is the
// derivative of the residuals, and ten seconds without an event stay flat.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "pass_run.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

class MachinesIeee14 : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    PRM_MISMATCH_TOL = 1e-11;
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    // One model of each kind, each on the unit group its bus's units carry.
    const struct {
      int bus;
      const char* keyword;
      const char* line2;
    } machines[] = {
        {1, "SM05", "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 615 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /"},
        {2, "SM04", "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 60 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.02 6.0 /"},
        {3, "SM03", "  1.8 0.3 1.7 0.55 0.003 60 0.15 0.05 6.0 0.5 3.5 1.0 0.02 6.0 /"},
        {6, "SM02", "  1.8 0.3 1.7 0.003 25 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /"},
        {8, "SM01", "  0.3 0.003 25 0.05 3.5 1.0 /"},
    };
    std::string text;
    for (const auto& m : machines) {
      const int k = BUS_FIND_INDEX(EXTNUM{m.bus, 0});
      ASSERT_GT(k, 0);
      ASSERT_GT(GEN[k].LIST, 0) << m.bus;
      const std::string group = std::to_string(GENUNIT[GEN[k].LIST].GROUP);
      const std::string b = std::to_string(m.bus);
      text += std::string(m.keyword) + "\n";
      text += std::string(m.keyword) == "SM01" ? "  " + b + " 0 " + group + " xx /\n"
                                               : "  " + b + " 0 0 0 " + b + " 0 0 0 0 0 " + group + " xx xx\n";
      text += std::string(m.line2) + "\n";
    }
    text += " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";
    const auto path = std::filesystem::temp_directory_path() / ("kelvora_machines_ieee14_" + std::to_string(::getpid()) + ".dyn");
    std::ofstream(path) << text;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
    std::filesystem::remove(path);
    ASSERT_EQ(MACH_COUNT(), 5);
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES()));
    ASSERT_EQ(TDS_VAR_COUNT(), 8 + 7 + 6 + 5 + 4);
  }
  void TearDown() override {
    passtest::stop();
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  LOGICAL suppress_ = L_FALSE;
};

TEST_F(MachinesIeee14, EveryModelStartsAtRestAndStaysThere) {
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_LT(passtest::largest_mismatch(), 1e-8);
  for (int s = 1; s <= MACH_COUNT(); ++s) EXPECT_TRUE(IS_TRUE(MAQ[s].InService)) << s;
  const auto r = passtest::run(10.0);
  EXPECT_NEAR(r.t, 10.0, 1e-9);
  EXPECT_GT(r.steps, 0);
  EXPECT_LT(r.drift, 1e-6);
}

// A change of the unit count rescales the stored parameters; the parameter
// line written afterwards must still give back every value as it was read,
// also the positions a model carries unused (SM04's X'q and T'q0).
TEST_F(MachinesIeee14, ParameterLinesSurviveAChangeOfTheUnitCount) {
  const struct Case {
    int slot;
    int type;
    std::vector<double> line2;  // as read
  } cases[] = {
      {1, SM05_TYPE, {1.8, 0.3, 0.25, 1.7, 0.55, 0.25, 0.003, 615, 0.15, 0.05, 6.0, 0.05, 0.5, 3.5, 1.0, 0.07, 0.1, 0.4}},
      {2, SM04_TYPE, {1.8, 0.3, 0.25, 1.7, 0.55, 0.25, 0.003, 60, 0.15, 0.05, 6.0, 0.05, 0.5, 3.5, 1.0, 0.07, 0.02, 6.0}},
      {3, SM03_TYPE, {1.8, 0.3, 1.7, 0.55, 0.003, 60, 0.15, 0.05, 6.0, 0.5, 3.5, 1.0, 0.02, 6.0}},
  };
  auto written = [](int slot) {
    int arg = 0;
    const auto model = MAQ[slot].SmType == SM05_TYPE   ? SM05_MODEL
                       : MAQ[slot].SmType == SM04_TYPE ? SM04_MODEL
                                                       : SM03_MODEL;
    model(DYN_MODE_EDIT_FORMAT, slot, arg, MAQ[slot].DinIndex);
    std::istringstream in(DBF1[1]);
    std::vector<double> v;
    for (std::string w; in >> w && w != "/";) v.push_back(std::stod(w));
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    ASSERT_EQ(MAQ[c.slot].SmType, c.type);
    const double scale = MAQ[c.slot].Scale;
    // Three units counted, one of them shed: the scale halves.
    MAQ[c.slot].UnitsOn = 3;
    MACH_POINT_AT_SLOT(c.slot);
    LOGICAL on = L_TRUE;
    MACH_SET_UNITS(MAQ[c.slot].BusIndex, on, 1, false);
    ASSERT_NEAR(MAQ[c.slot].Scale, scale / 2.0, 1e-15);
    const std::vector<double> v = written(c.slot);
    ASSERT_EQ(v.size(), c.line2.size());
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.line2[i], 1e-7) << "position " << i + 1;
    // The layout N(F15.7,1X), cut after its last value, then " /".
    std::string expected;
    for (double x : c.line2) {
      char field[32];
      std::snprintf(field, sizeof field, "%15.7f ", x);
      expected += field;
    }
    expected.pop_back();
    EXPECT_EQ(DBF1[1], expected + " /");
  }
}

// A value too wide for F15.7 (an "infinite" time constant entered as 1e8, a
// large negative resistance) is written as the number it is, never as stars
// that the next read refuses or misreads.
TEST_F(MachinesIeee14, ValuesTooWideForTheirFieldAreWrittenWhole) {
  const int slot = 3;
  ASSERT_EQ(MAQ[slot].SmType, SM03_TYPE);
  MAQ[slot].Tld = 1.0e8;
  MAQ[slot].Ra = -2.5e6 * MAQ[slot].Scale;
  MAQ[slot].LineTr = 1.0e8;
  int arg = 0;
  SM03_MODEL(DYN_MODE_EDIT_FORMAT, slot, arg, MAQ[slot].DinIndex);
  for (const std::string* line : {&DYN_EDIT_LINE, &DBF1[1]})
    EXPECT_EQ(line->find('*'), std::string::npos) << *line;
  auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string x; in >> x && x != "/";) w.push_back(x);
    return w;
  };
  const std::vector<std::string> l2 = words(DBF1[1]);
  const std::vector<double> expected = {1.8, 0.3, 1.7, 0.55, -2.5e6, 60, 0.15, 0.05, 1.0e8, 0.5, 3.5, 1.0, 0.02, 6.0};
  ASSERT_EQ(l2.size(), expected.size()) << DBF1[1];
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(std::stod(l2[i]), expected[i]) << "position " << i + 1;
  // Line 1: bus, AVR, PSS, Gov, control bus, Rc, Xc, Tr, ...
  const std::vector<std::string> l1 = words(DYN_EDIT_LINE);
  ASSERT_GE(l1.size(), 8u) << DYN_EDIT_LINE;
  EXPECT_EQ(std::stod(l1[7]), 1.0e8) << DYN_EDIT_LINE;
}

// Line 1 of the detailed models is (1X,A9,3(1X,I3),1X,A9,3(1X,F11.4),
// 3(1X,I3),2(1X,A12)): Rc, Xc and Tr in eleven columns with four decimals.
// A value that four decimals would cut is written whole instead, so that it
// reads back as it was.
TEST_F(MachinesIeee14, MachineLineWritesTheTransducerValuesInElevenColumns) {
  auto expected_line = [](const MAQ_REC& m, double rc, double xc, double tr, const char* tail) {
    char buf[256];
    std::snprintf(buf, sizeof buf, " %9s %3d %3d %3d %9s %11.4f %11.4f %11.4f %3d %3d %3d %12s %12s",
                  EXTNUM_TO_TEXT(m.Bus).str().c_str(), 0, 0, m.GovType, EXTNUM_TO_TEXT(m.CtrlBus).str().c_str(), rc,
                  xc, tr, 0, 0, m.UnitGroup, " xx ", " xx ");
    std::string s(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + tail;
  };
  const struct {
    int slot;
    int type;
    const char* tail;  // SM02 and SM04 end line 1 with " /", SM03 and SM05 do not
  } cases[] = {{3, SM03_TYPE, ""}, {4, SM02_TYPE, " /"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    MAQ_REC& m = MAQ[c.slot];
    ASSERT_EQ(m.SmType, c.type);
    m.LineRc = 0.01;
    m.LineXc = 0.05;
    m.LineTr = 0.02;
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, m.DinIndex, arg);
    EXPECT_EQ(std::string(DYN_EDIT_LINE), expected_line(m, 0.01, 0.05, 0.02, c.tail));
    // Four decimals would make 0.0512346 of it: the value is written whole.
    m.LineXc = 0.051234567;
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, m.DinIndex, arg);
    std::istringstream in{std::string(DYN_EDIT_LINE)};
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    ASSERT_GE(w.size(), 8u) << std::string(DYN_EDIT_LINE);
    EXPECT_EQ(std::stod(w[6]), 0.051234567) << std::string(DYN_EDIT_LINE);
    EXPECT_EQ(w[5], "0.0100") << std::string(DYN_EDIT_LINE);
  }
}

// The editor re-parses a registered machine's two lines into it. The machine
// stays where its registry entry, unit shares and controller slots put it:
// a line 1 naming another bus, unit or controller types changes none of
// them, while the parameter line is taken.
TEST_F(MachinesIeee14, AnEditedMachineLineKeepsTheMachineWhereItIsRegistered) {
  const int slot = 1;
  MAQ_REC& m = MAQ[slot];
  ASSERT_EQ(m.SmType, SM05_TYPE);
  const EXTNUM bus = m.Bus;
  const int group = m.UnitGroup, index = m.BusIndex, entry = m.DinIndex;
  const double two_h = m.TwoH;
  ASSERT_EQ(m.GovType, 0);
  ASSERT_EQ(m.AvrType, 0);
  ASSERT_EQ(DIN[entry].bus1.main, 1);
  // Bus 2 exists and carries units of its own; the line also names an
  // exciter, a governor and unit 7, none of which the slot holds.
  DYN_SET_LINE(DYN_EDIT_LINE, "  2 1 0 1 2 0 0 0 0 0 7 xx xx");
  DYN_SET_LINE(DBF1[1], "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 615 0.15 0.05 6.0 0.05 0.5 7.0 1.0 0.07 0.1 0.4 /");
  DYN_STATUS = 0;
  int arg = 0;
  SM05_MODEL(DYN_MODE_EDIT_PARSE, slot, arg, entry);
  EXPECT_EQ(DYN_STATUS, 0);
  EXPECT_NEAR(m.TwoH, 2.0 * two_h, 1e-12 * two_h);  // H 3.5 -> 7.0 taken
  EXPECT_EQ(m.Bus.main, bus.main);
  EXPECT_EQ(m.Bus.sub, bus.sub);
  EXPECT_EQ(m.BusIndex, index);
  EXPECT_EQ(m.UnitGroup, group);
  EXPECT_EQ(m.GovType, 0);
  EXPECT_EQ(m.AvrType, 0);
  EXPECT_EQ(m.DinIndex, entry);
  EXPECT_EQ(MACH_FIND_BY_BUS_ID(bus, group), slot);
  // What the editor shows and the file gets: the machine at bus 1, no
  // governor, its own unit.
  SM05_MODEL(DYN_MODE_EDIT_FORMAT, slot, arg, entry);
  std::istringstream in{std::string(DYN_EDIT_LINE)};
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  ASSERT_GE(w.size(), 11u) << std::string(DYN_EDIT_LINE);
  EXPECT_EQ(w[0], "1") << std::string(DYN_EDIT_LINE);
  EXPECT_EQ(w[3], "0") << std::string(DYN_EDIT_LINE);
  EXPECT_EQ(w[10], std::to_string(group)) << std::string(DYN_EDIT_LINE);
}

TEST_F(MachinesIeee14, JacobianMatchesFiniteDifferences) {
  passtest::expect_jacobian_matches_differences(3e-6);
}

}  // namespace
}  // namespace kelvora
