// The dynamic DC link HVDC01 with its rectifier and inverter controls, on a
// four-bus system whose link runs beside a weak AC tie: data lines read,
// checked, written and read back; the link starts at rest at the power-flow
// point of its pole; its rows and those of its controls match finite
// differences; a flat run stays flat; a current-order step settles where the
// controls' block diagram puts it; a deep inverter-side voltage dip makes the
// inverter fail commutation and a shallow one does not.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../steady/dclink_fixture.h"
#include "pass_run.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/hvdc/hvdc_internal.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

constexpr double kDeg = M_PI / 180.0;

// Control lines of each type: line 1, line 2.
const char* const kRect[3][2] = {
    {"", ""},
    {" 50 1.5 5 90 0.002", " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10"},
    {" 50 1.5 5 90 0.002 0.02 0.5 0.1 0.2 30 0.6 0.05 0.2 0.3 20 25 20",
     " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01"},
};
const char* const kInv[3][2] = {
    {"", ""},
    {" 50 1.5 95 15 0.002 0 0.1", " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10"},
    {" 50 1.5 95 15 0.002 0 0.1 50 1", " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01"},
};

// The data lines of a link between buses 2 and 3 with the given controls.
std::string link_lines(int rect, int inv, const std::string& head = "  2  3  1") {
  std::string s = head + " " + std::to_string(rect) + " " + std::to_string(inv) + " 0.5968 10 500 xx xx\n";
  if (rect >= 1 && rect <= 2) s += std::string(kRect[rect][0]) + "\n" + kRect[rect][1] + "\n";
  if (inv >= 1 && inv <= 2) s += std::string(kInv[inv][0]) + "\n" + kInv[inv][1] + "\n";
  return s;
}

// A link with a type 1 rectifier and an inverter of the given type with
// the given control lines (the second, when not given, as in kInv).
std::string inverter_record(int inv, const std::string& first, const std::string& second = "") {
  return "  2  3  1 1 " + std::to_string(inv) + " 0.5968 10 500 xx xx\n" + kRect[1][0] + "\n" + kRect[1][1] + "\n" +
         first + "\n" + (second.empty() ? std::string(kInv[inv][1]) : second) + "\n";
}

// The two-terminal case with a stiff inverter bus and a 200 MW pole (power
// held at the inverter); bus 1 is the infinite bus of the simulation.
class HvdcLink : public ::testing::Test {
 protected:
  void SetUp() override {
    dctest::PoleData d;
    d.rec = 2;
    d.inv = 3;
    d.mode = 1;
    d.pd_mw = 200.0;
    // The inverter's bus stays stiff enough in the simulation, where the
    // generator at bus 4 is a fixed shunt.
    pole_ = dctest::two_terminal_case(d, true);
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    passtest::stop();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    DCPOLE_FREE(st);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
  }

  static void read_link(const std::string& lines) {
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(HVDC01_TYPE, lines));
  }
  static void start() {
    ASSERT_NO_FATAL_FAILURE(passtest::add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES(), [] { DYN_GEN_TO_SHUNT(); }));
  }
  static std::string write(int i) { return passtest::write_record(HVDC[i].din); }
  static cplx voltage(int k) { return {TDS_VN()[2 * k - 1], TDS_VN()[2 * k]}; }
  // Messages written while f runs.
  template <class F>
  static std::vector<std::string> messages(F f) {
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    f();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    return ui::MSGWIN_LINES_SNAPSHOT();
  }
  static int count_containing(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // Every row of A, B and C against central differences, as the shared
  // check does, after one residual pass has settled which variables a
  // limiter holds: the columns of held variables are left out, a one-sided
  // limiter having no derivative at its bound.
  static void expect_rows_match_differences(double tol) {
    passtest::residuals();
    DYN_JACOBIAN_PASS();
    const int n = TDS_VAR_COUNT(), nb = TDS.nb;
    const double d = 1e-7;
    std::vector<double> f1(n + 1), hr1(nb + 1), hi1(nb + 1);
    auto keep = [&] {
      for (int i = 1; i <= n; ++i) f1[i] = TDS.F[i];
      for (int k = 1; k <= nb; ++k) hr1[k] = TDS.HR[k], hi1[k] = TDS.HI[k];
    };
    int checked = 0;
    for (int j = 1; j <= n; ++j) {
      if (TDS.Y[j].coef == 0.0) continue;
      ++checked;
      const double y0 = TDS_YN()[j];
      TDS_YN()[j] = y0 + d;
      passtest::residuals();
      keep();
      TDS_YN()[j] = y0 - d;
      passtest::residuals();
      TDS_YN()[j] = y0;
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(passtest::a_entry(i, j), (f1[i] - TDS.F[i]) / (2 * d), tol) << i << "," << j;
      }
      for (int k = 1; k <= nb; ++k) {
        EXPECT_NEAR(passtest::c_entry(2 * k - 1, j), (hr1[k] - TDS.HR[k]) / (2 * d), tol) << k << "," << j;
        EXPECT_NEAR(passtest::c_entry(2 * k, j), (hi1[k] - TDS.HI[k]) / (2 * d), tol) << k << "," << j;
      }
    }
    EXPECT_GE(checked, n - 2);
    for (int j = 1; j <= 2 * nb; ++j) {
      const double v0 = TDS_VN()[j];
      TDS_VN()[j] = v0 + d;
      passtest::residuals();
      keep();
      TDS_VN()[j] = v0 - d;
      passtest::residuals();
      TDS_VN()[j] = v0;
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(passtest::b_entry(i, j), (f1[i] - TDS.F[i]) / (2 * d), tol) << i << "," << j;
      }
    }
    passtest::residuals();
  }
  int pole_ = 0;
};

// Every pair of control types: the line is read, written, read back to the
// same values and written again to the same text; angles in degrees on the
// lines are radians in the records.
TEST_F(HvdcLink, DataLinesWriteReadWrite) {
  const int pairs[][2] = {{1, 1}, {2, 2}, {0, 2}, {1, 0}, {0, 0}};
  for (const auto& pr : pairs) {
    SCOPED_TRACE(std::to_string(pr[0]) + "/" + std::to_string(pr[1]));
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(link_lines(pr[0], pr[1])));
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(HVDC_DYN_COUNT(), 1);
    const HVDC_REC r = HVDC[1];
    EXPECT_EQ(r.rec_bus, (EXTNUM{2, 0}));
    EXPECT_EQ(r.inv_bus, (EXTNUM{3, 0}));
    EXPECT_EQ(r.pole, pole_);
    EXPECT_DOUBLE_EQ(r.H, 0.5968);
    EXPECT_DOUBLE_EQ(r.ohm, 10.0);
    EXPECT_DOUBLE_EQ(r.vdc_base, 500.0);
    const int states = 5 + (pr[0] != 0 ? 2 : 0) + (pr[1] == 1 ? 2 : pr[1] == 2 ? 3 : 0);
    EXPECT_EQ(DIN[r.din].states, states);
    EXPECT_EQ(DIN[r.din].category, DYN_CAT_HVDC);
    if (pr[0] != 0) {
      EXPECT_NEAR(RETCTRL[1].p[27], 5 * kDeg, 1e-12);
      EXPECT_NEAR(RETCTRL[1].p[28], 90 * kDeg, 1e-12);
      EXPECT_DOUBLE_EQ(RETCTRL[1].p[25], 50.0);
      EXPECT_DOUBLE_EQ(RETCTRL[1].p[7], 10.0);
    }
    if (pr[0] == 2) {
      EXPECT_DOUBLE_EQ(RETCTRL[1].p[11], 30.0);  // kept in degrees
      EXPECT_DOUBLE_EQ(RETCTRL[1].p[14], 0.01);
    }
    if (pr[1] != 0) {
      EXPECT_NEAR(INVCTRL[1].p[27], 95 * kDeg, 1e-12);
      EXPECT_NEAR(INVCTRL[1].p[29], 15 * kDeg, 1e-12);
      EXPECT_DOUBLE_EQ(INVCTRL[1].p[11], 0.1);
    }
    if (pr[1] == 2) {
      EXPECT_DOUBLE_EQ(INVCTRL[1].p[13], 50.0);
      EXPECT_TRUE(IS_TRUE(INVCTRL[1].flags[0]));
    }
    const CONV_CTRL_REC rect = RETCTRL[1], inv = INVCTRL[1];
    const std::string first = write(1);
    std::istringstream in(first);
    std::string keyword, rest;
    std::getline(in, keyword);
    EXPECT_EQ(keyword.find("HVDC01"), keyword.find_first_not_of(' '));
    std::getline(in, rest);
    EXPECT_NE(rest.find("xx"), std::string::npos);
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(first.substr(first.find('\n') + 1)));
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(HVDC_DYN_COUNT(), 1);
    EXPECT_EQ(HVDC[1].rec_bus, r.rec_bus);
    EXPECT_EQ(HVDC[1].inv_bus, r.inv_bus);
    EXPECT_EQ(HVDC[1].circuit, r.circuit);
    EXPECT_EQ(HVDC[1].H, r.H);
    for (int p = 1; p <= CONV_CTRL_VALUES; ++p) {
      if (pr[0] != 0) {
        EXPECT_EQ(RETCTRL[1].p[p], rect.p[p]) << p;
      }
      if (pr[1] != 0) {
        EXPECT_EQ(INVCTRL[1].p[p], inv.p[p]) << p;
      }
    }
    if (pr[1] != 0) {
      EXPECT_EQ(INVCTRL[1].flags[0], inv.flags[0]);
    }
    EXPECT_EQ(write(1), first);
  }
}

// The lines written for the link and for each control type, laid out by
// hand from their formats: the link as (2(1X,A9),1X,A2,2(1X,I3),3(1X,F11.4),
// 2(1X,A12)) with " xx" right-justified for both names; each control value as (F10.3,1X),
// angles in degrees; the inverter type 2 flag as I1 after the last blank.
// A value the field would change (or cannot hold) is written with the
// digits it needs. Trailing blanks are not written. Every text reads back
// to the values it was written from.
TEST_F(HvdcLink, DataLinesAreWrittenInTheirFieldFormats) {
  const std::string bus2 = "     2   ", bus3 = "     3   ";
  const std::string link11 =
      " " + bus2 + " " + bus3 + " 1    1   1      0.5968     10.0000    500.0000           xx           xx";
  const std::string rect1[] = {"    50.000      1.500      5.000     90.000      0.002",
                               "     0.020      0.020      0.050      0.020      0.020      0.300      1.000"
                               "      0.100     10.000"};
  const std::string inv1[] = {"    50.000      1.500     95.000     15.000      0.002      0.000      0.100",
                              rect1[1]};
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"types 1/1", link_lines(1, 1), {link11, rect1[0], rect1[1], inv1[0], inv1[1]}},
      {"types 2/2",
       link_lines(2, 2),
       {" " + bus2 + " " + bus3 + " 1    2   2      0.5968     10.0000    500.0000           xx           xx",
        "    50.000      1.500      5.000     90.000      0.002      0.020      0.500      0.100      0.200"
        "     30.000      0.600      0.050      0.200      0.300     20.000     25.000     20.000",
        "     0.020      0.020      0.050      0.020      0.020      0.300      1.000      0.100     10.000"
        "      0.010",
        "    50.000      1.500     95.000     15.000      0.002      0.000      0.100     50.000 1",
        "     0.020      0.020      0.050      0.020      0.020      0.300      1.000      0.100     10.000"
        "      0.010"}},
      {"inverter type 2 with its flag off",
       "  2  3  1 0 2 0.5968 10 500 xx xx\n 50 1.5 95 15 0.002 0 0.1 50 0\n" + std::string(kInv[2][1]) + "\n",
       {" " + bus2 + " " + bus3 + " 1    0   2      0.5968     10.0000    500.0000           xx           xx",
        "    50.000      1.500     95.000     15.000      0.002      0.000      0.100     50.000 0",
        "     0.020      0.020      0.050      0.020      0.020      0.300      1.000      0.100     10.000"
        "      0.010"}},
      // 0.59685 and 0.0025 would lose a digit, 1234567.25 does not fit ten columns.
      {"values the fields would change",
       "  2  3  1 1 0 0.59685 10 500 xx xx\n 0.0025 1234567.25 5 90 0.002\n" + std::string(kRect[1][1]) + "\n",
       {" " + bus2 + " " + bus3 + " 1    1   0     0.59685     10.0000    500.0000           xx           xx",
        "    0.0025  1234567.25      5.000     90.000      0.002", rect1[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(c.input));
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(HVDC_DYN_COUNT(), 1);
    const HVDC_REC link = HVDC[1];
    const CONV_CTRL_REC rect = RETCTRL.count() > 0 ? RETCTRL[1] : CONV_CTRL_REC{};
    const CONV_CTRL_REC inv = INVCTRL.count() > 0 ? INVCTRL[1] : CONV_CTRL_REC{};
    const std::string text = write(1);
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the keyword
    std::vector<std::string> got;
    while (std::getline(in, line)) got.push_back(line);
    EXPECT_EQ(got, c.want);
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(text.substr(text.find('\n') + 1)));
    ASSERT_EQ(DYN_STATUS, 0);
    EXPECT_EQ(HVDC[1].H, link.H);
    EXPECT_EQ(HVDC[1].ohm, link.ohm);
    EXPECT_EQ(HVDC[1].vdc_base, link.vdc_base);
    for (int p = 1; p <= CONV_CTRL_VALUES; ++p) {
      if (link.rect_type != 0) EXPECT_EQ(RETCTRL[1].p[p], rect.p[p]) << p;
      if (link.inv_type != 0) EXPECT_EQ(INVCTRL[1].p[p], inv.p[p]) << p;
    }
    if (link.inv_type != 0) EXPECT_EQ(INVCTRL[1].flags[0], inv.flags[0]);
  }
}

// An angle kept in radians is written as the degrees that give those very
// radians back through the reader's factor: 140 degrees is "140.", not the
// 139.99999999999997 that radians times the inverse factor make of it.
TEST_F(HvdcLink, AnglesAreWrittenAsTheDegreesThatGiveBackTheirRadians) {
  DYN_REGISTRY_CLEAR();
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
  ASSERT_EQ(DYN_STATUS, 0);
  RETCTRL[1].p[28] = 140.0 * hvdc::kDegToRad;
  const double kept = RETCTRL[1].p[28];
  const std::string text = write(1);
  EXPECT_NE(text.find("   140.000 "), std::string::npos) << text;
  EXPECT_EQ(text.find("139.99"), std::string::npos) << text;
  DYN_REGISTRY_CLEAR();
  ASSERT_NO_FATAL_FAILURE(read_link(text.substr(text.find('\n') + 1)));
  ASSERT_EQ(DYN_STATUS, 0);
  EXPECT_EQ(RETCTRL[1].p[28], kept);
}

// Corrections and refusals of the data line, as a table.
TEST_F(HvdcLink, DataLineChecksAndRefusals) {
  struct Case {
    const char* name;
    std::string lines;
    int status;
    int links;
    const char* message;
    // Data lines the record takes from the file (-1: not looked at).
    int lines_read = -1;
  } cases[] = {
      {"circuit 0 is circuit 1", link_lines(1, 1, "  2  3  0"), 0, 1, nullptr},
      {"no inductance", "  2 3 1 1 1 0 10 500 xx xx\n" + std::string(kRect[1][0]) + "\n" + kRect[1][1] + "\n" +
                            kInv[1][0] + "\n" + kInv[1][1] + "\n",
       status::PARAM_DEFAULTED, 1, "Xl   invalid"},
      {"unknown rectifier type", link_lines(7, 1), status::DATA_ERROR, 0, "Specified model:   7"},
      {"unknown inverter type", link_lines(1, 3), status::DATA_ERROR, 0,
       "Error(HVDC): Rectifier or inverter model not found"},
      {"short rectifier line", "  2 3 1 1 1 0.5 10 500 xx xx\n 20 0.5 5 90\n 1 2 3\n", status::READ_ERROR, 0,
       "End of File"},
      // A file that ends inside the rectifier's lines: line 1 is parsed
      // before line 2 is missed, so an unreadable line 1 is reported as such.
      {"rectifier line 1 alone at the end", "  2 3 1 1 1 0.5 10 500 xx xx\n" + std::string(kRect[1][0]) + "\n",
       status::READ_ERROR, 0, "Error(Retif CC): End of File. Data for      2   could not be read.", 2},
      {"rectifier line 1 unreadable at the end", "  2 3 1 1 1 0.5 10 500 xx xx\n 20 0.5 x 90 0.002\n",
       status::READ_ERROR, 0, "Error(Retif CC): Incorrect parameters for      2   . Check Format.", 2},
      {"unreadable link line", "  2 3 1 one 1 0.5 10 500\n", status::READ_ERROR, 0, nullptr},
      // The two bus-name fields belong to the line: one without them is short.
      {"link line without its bus names", "  2 3 1 0 0 0.5 10 500\n", status::READ_ERROR, 0, nullptr},
      {"link line with one bus name", "  2 3 1 0 0 0.5 10 500 xx\n", status::READ_ERROR, 0, nullptr},
      {"no such pole", link_lines(1, 1, "  2  4  1"), 0, 1, "not found in power flow data"},
      // An inverter of type 2 reads both its lines before parsing them; one
      // of type 1 leaves its second line unread when the first is refused.
      {"inverter type 2, first line unreadable", inverter_record(2, " 50 1.5 xx 15 0.002 0 0.1 50 1"),
       status::READ_ERROR, 0, "Incorrect parameters for", 5},
      {"inverter type 2, first line without l1", inverter_record(2, " 50 1.5 95 15 0.002 0 0.1 50"),
       status::READ_ERROR, 0, "End of File", 5},
      {"inverter type 2, second line unreadable",
       inverter_record(2, kInv[2][0], " 0.02 0.02 xx 0.02 0.02 0.3 1.0 0.1 10 0.01"),
       status::READ_ERROR, 0, "Incorrect parameters for", 5},
      {"inverter type 1, first line unreadable", inverter_record(1, " 50 1.5 xx 15 0.002 0 0.1"),
       status::READ_ERROR, 0, "Incorrect parameters for", 4},
      {"inverter type 1, second line unreadable",
       inverter_record(1, kInv[1][0], " 0.02 0.02 xx 0.02 0.02 0.3 1.0 0.1 10"),
       status::READ_ERROR, 0, "Incorrect parameters for", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    MSG_DETAIL_FLAG.store(L_TRUE);
    DYN_LINE_NUMBER = 0;
    const auto lines = messages([&] { read_link(c.lines); });
    MSG_DETAIL_FLAG.store(L_FALSE);
    EXPECT_EQ(DYN_STATUS, c.status);
    EXPECT_EQ(HVDC_DYN_COUNT(), c.links);
    if (c.message != nullptr) {
      EXPECT_GE(count_containing(lines, c.message), 1);
    }
    if (c.lines_read >= 0) {
      EXPECT_EQ(DYN_LINE_NUMBER, c.lines_read);
    }
  }
  // The corrected values.
  DYN_REGISTRY_CLEAR();
  read_link(link_lines(1, 1, "  2  3  0"));
  EXPECT_EQ(HVDC[1].circuit, "1 ");
  EXPECT_EQ(HVDC[1].pole, pole_);
  DYN_REGISTRY_CLEAR();
  read_link("  2 3 1 0 0 0 10 500 xx xx\n");
  EXPECT_DOUBLE_EQ(HVDC[1].H, 0.0001);
  // A link named against its pole's orientation is not linked to it, but the
  // pole finds it.
  DYN_REGISTRY_CLEAR();
  read_link(link_lines(1, 1, "  3  2  1"));
  ASSERT_EQ(HVDC_DYN_COUNT(), 1);
  EXPECT_EQ(HVDC[1].pole, 0);
  EXPECT_EQ(HVDC_FIND_BY_ID(pole_), 1);
  EXPECT_FALSE(HVDC_POLE_HAS_MODEL(pole_));
  // The table holds as many links as the case has poles.
  DYN_REGISTRY_CLEAR();
  read_link(link_lines(1, 1));
  read_link(link_lines(1, 1));
  EXPECT_EQ(DYN_STATUS, status::CAPACITY);
  EXPECT_EQ(HVDC_DYN_COUNT(), 1);
}

// The line's ohms and the DC base as the data line gives them, whatever their
// sign; only a 0, which the start would divide by, takes the pole's ohms or
// the rectifier's base (ratio 1).
TEST_F(HvdcLink, LineOhmsAndDcBaseAreTakenAsGivenUnlessZero) {
  const struct Case {
    double ohm, base;
  } cases[] = {{10.0, 500.0}, {-10.0, -500.0}, {0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ohm) + " " + std::to_string(c.base));
    passtest::stop();
    DYN_REGISTRY_CLEAR();
    char head[96];
    std::snprintf(head, sizeof head, "  2 3 1 1 1 0.5968 %g %g xx xx\n", c.ohm, c.base);
    ASSERT_NO_FATAL_FAILURE(read_link(head + std::string(kRect[1][0]) + "\n" + kRect[1][1] + "\n" + kInv[1][0] +
                                      "\n" + kInv[1][1] + "\n"));
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    const HVDC_REC& r = HVDC[1];
    const double rt = r.Rl + r.Rg;
    ASSERT_GT(rt, 0.0);
    EXPECT_NEAR(TDS_YN()[r.first], P1[pole_].IDC, 1e-12);
    const double ohm = c.ohm != 0.0 ? c.ohm : rt * r.VB_r * r.VB_r / SYSTEM_MVA_BASE;
    EXPECT_NEAR(TDS.T[r.first], rt * 0.5968 / ohm, 1e-15);
    EXPECT_NEAR(r.vdc_ratio, c.base != 0.0 ? c.base / r.VB_r : 1.0, 1e-15);
    EXPECT_LT(passtest::largest_residual(), 1e-10);
  }
}

// The link starts where the power flow left its pole: DC current, angles and
// the AC currents drawn for the pole's powers; residuals and network
// mismatches are zero, every row matches central differences at the start
// and away from it, and five seconds without an event change nothing.
TEST_F(HvdcLink, StartsAtRestWithRowsMatchingDifferences) {
  const int pairs[][2] = {{1, 1}, {2, 2}, {0, 0}, {0, 2}};
  for (const auto& pr : pairs) {
    SCOPED_TRACE(std::to_string(pr[0]) + "/" + std::to_string(pr[1]));
    passtest::stop();
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(link_lines(pr[0], pr[1])));
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    const HVDC_REC& r = HVDC[1];
    const DCPOLE_REC& p = P1[pole_];
    const int f = r.first;
    ASSERT_GE(f, 1);
    EXPECT_NEAR(TDS_YN()[f], p.IDC, 1e-12);
    EXPECT_NEAR(r.alfa_r, p.ALFAS, 1e-12);
    EXPECT_NEAR(r.gama, p.GAMAS, 1e-12);
    const cplx ir = std::conj(cplx(p.PREC, p.QREC) / voltage(2));
    const cplx ii = std::conj(cplx(p.PINV, p.QINV) / voltage(3));
    EXPECT_NEAR(TDS_YN()[f + 1], ir.real(), 1e-10);
    EXPECT_NEAR(TDS_YN()[f + 2], ir.imag(), 1e-10);
    EXPECT_NEAR(TDS_YN()[f + 3], ii.real(), 1e-10);
    EXPECT_NEAR(TDS_YN()[f + 4], ii.imag(), 1e-10);
    EXPECT_LT(passtest::largest_residual(), 1e-10);
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    // The angles the controls hand the link are those of the power flow.
    EXPECT_NEAR(r.alfa_r, p.ALFAS, 1e-12);
    EXPECT_NEAR(r.gama, p.GAMAS, 1e-10);
    ASSERT_NO_FATAL_FAILURE(expect_rows_match_differences(2e-5));
    // Away from rest: more current, the rectifier's integrator moved, the
    // inverter's measured current lower, both AC voltages changed.
    TDS_YN()[f] += 0.05;
    TDS_YN()[f + 1] -= 0.02;
    TDS_YN()[f + 4] += 0.01;
    if (pr[0] != 0) TDS_YN()[f + 6] += 0.02;
    if (pr[1] != 0) TDS_YN()[f + 5 + (pr[0] != 0 ? 2 : 0)] -= 0.3;
    TDS_VN()[3] += 0.02;
    TDS_VN()[4] -= 0.01;
    TDS_VN()[5] -= 0.015;
    TDS_VN()[6] += 0.01;
    ASSERT_NO_FATAL_FAILURE(expect_rows_match_differences(2e-5));
    passtest::stop();
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(link_lines(pr[0], pr[1])));
    ASSERT_NO_FATAL_FAILURE(start());
    const passtest::Run run = passtest::run(5.0);
    EXPECT_NEAR(run.t, 5.0, 1e-9);
    EXPECT_LT(run.drift, 1e-7);
  }
}

// Converters with series capacitors are simulated as the plain bridges of
// the model, without a message of the link's own at the start.
TEST_F(HvdcLink, SeriesCapacitorsStartWithoutALineOfTheirOwn) {
  passtest::stop();
  DYN_REGISTRY_CLEAR();
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
  P1[pole_].XRCCC = 5.0;
  P1[pole_].XICCC = 5.0;
  const std::vector<std::string> said = messages([] { ASSERT_NO_FATAL_FAILURE(start()); });
  EXPECT_EQ(count_containing(said, "Warning(HVDC)"), 0) << ::testing::PrintToString(said);
  P1[pole_].XRCCC = P1[pole_].XICCC = 0.0;
  passtest::stop();
}

// A pole with ground return (its electrodes in series with the line, as an
// Anarede DC network gives them): the power flow's DC current and powers
// are where the link's line equation rests, so the run starts and stays at
// rest.
TEST_F(HvdcLink, GroundReturnPoleStartsAtTheLoadFlowCurrent) {
  P1[pole_].RGROUND = 2.0 * P1[pole_].RLINE;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  const DCPOLE_REC& p = P1[pole_];
  // The DC circuit by hand: the drop and the loss of the whole loop.
  const double loop = 3.0 * p.RLINE;
  EXPECT_NEAR(p.VDR - p.VDI, loop * p.IDC, 1e-10);
  EXPECT_NEAR(p.PREC + p.PINV, loop * p.IDC * p.IDC, 1e-10);
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
  ASSERT_NO_FATAL_FAILURE(start());
  const int f = HVDC[1].first;
  EXPECT_NEAR(TDS_YN()[f], p.IDC, 1e-12);
  EXPECT_NEAR(HVDC[1].Pr, p.PREC, 1e-10);
  EXPECT_NEAR(HVDC[1].Pi, p.PINV, 1e-10);
  EXPECT_LT(passtest::largest_residual(), 1e-10);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  const passtest::Run run = passtest::run(2.0);
  EXPECT_NEAR(run.t, 2.0, 1e-9);
  EXPECT_LT(run.drift, 1e-7);
}

// A pole that the power flow blocks: the rectifier's tap fixed so low that
// at its minimum angle its DC voltage, less the line drop, lies below the
// lowest the inverter can hold (extinction angle at most 20 deg), so the
// pole carries nothing there. The simulation starts as the power flow left
// the case: no current, nothing drawn, at rest.
TEST_F(HvdcLink, PoleBlockedByThePowerFlowStartsBlocked) {
  P1[pole_].GAMAMAX = 20.0 * kDeg;
  P1[pole_].TAPRMAXR = P1[pole_].TAPMINR = 0.7;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  const DCPOLE_REC& p = P1[pole_];
  ASSERT_EQ(p.IDC, 0.0);
  ASSERT_EQ(p.PREC, 0.0);
  ASSERT_NE(p.VDR, p.VDI);  // the voltages reached before the block
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
  ASSERT_NO_FATAL_FAILURE(start());
  const int f = HVDC[1].first;
  EXPECT_TRUE(IS_TRUE(HVDC_GET_BLOCKED(1)));
  for (int q = 0; q < 5; ++q) EXPECT_EQ(TDS_YN()[f + q], 0.0) << q;
  EXPECT_EQ(HVDC_GET_PR(1), 0.0);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  const passtest::Run run = passtest::run(1.0);
  EXPECT_NEAR(run.t, 1.0, 1e-9);
  EXPECT_LT(run.drift, 1e-7);
  EXPECT_EQ(TDS_YN()[f], 0.0);
}

// Applies a DC-link event of the given type to the pole 2-3 #1, named as given.
void dc_event(int type, double percent, EXTNUM b1 = EXTNUM{2, 0}, EXTNUM b2 = EXTNUM{3, 0}) {
  EVENT_REC e;
  e.EVENTTYPE = type;
  e.B1 = b1;
  e.B2 = b2;
  e.CRCID = "1 ";
  e.V1 = percent;
  EVENT_CURRENT = &e;
  int status = 0;
  bool changed = false;
  EVENT_CONTROL_TYPE(type, EVENT_MODE_VALIDATE, status, changed);
  EXPECT_EQ(status, 0);
  changed = true;
  EVENT_CONTROL_TYPE(type, EVENT_MODE_APPLY, status, changed);
  // Blocking and the order step do not mark the network changed: the pole's
  // new state enters with the next step's solution.
  EXPECT_FALSE(changed) << type;
  EVENT_CURRENT = nullptr;
}

// A 10 % step of the current order. The
// rectifier's integrator rests only where its measured current, a lag of the
// DC current, equals the order: the DC current settles at 1.1 times its
// start. The inverter's current error stays at its margin, so its
// integrator sits at the angle limit that holds the extinction angle at the
// reference (Kg d vanishes once the current meets the order): the inverter's
// DC voltage is ki |Vi| cos(gamma0) - Rc_i Id and the rectifier's exceeds it
// by the line drop.
TEST_F(HvdcLink, CurrentOrderStepSettlesWhereTheControlsPutIt) {
  {
    ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
    ASSERT_NO_FATAL_FAILURE(start());
    const HVDC_REC& r = HVDC[1];
    const int f = r.first;
    const double id0 = TDS_YN()[f], g0 = r.gama;
    dc_event(EVENT_TYPE_DC_CURRENT_STEP, 10.0);
    EXPECT_NEAR(r.Io, 1.1 * id0, 1e-12);
    const passtest::Run run = passtest::run(3.0);
    EXPECT_NEAR(run.t, 3.0, 1e-9);
    const double id = TDS_YN()[f];
    EXPECT_NEAR(id, 1.1 * id0, 1e-5);
    EXPECT_NEAR(r.gama, g0, 1e-5);
    const double vi = std::abs(voltage(3));
    EXPECT_NEAR(r.Vdi, r.ki * vi * std::cos(g0) - r.Rc_i * id, 1e-5);
    EXPECT_NEAR(r.Vdr, r.Vdi + (r.Rl + r.Rg) * id, 1e-6);
    // The powers drawn are those of the new current, the AC side at rest.
    EXPECT_NEAR(r.Pr, id * r.Vdr, 1e-9);
    EXPECT_NEAR(r.Pi, -id * r.Vdi, 1e-9);
    EXPECT_LT(passtest::largest_mismatch(), 1e-6);
  }
}

// A pole event names the rectifier bus first. Named the other way round the
// pole is refused like a missing one, and an event that reaches the run so
// named leaves the pole alone.
TEST_F(HvdcLink, PoleEventsNameTheRectifierBusFirst) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
  ASSERT_NO_FATAL_FAILURE(start());
  const double io = HVDC[1].Io;
  for (const int type : {EVENT_TYPE_DC_CURRENT_STEP, EVENT_TYPE_BLOCK_POLE}) {
    SCOPED_TRACE(type);
    EVENT_REC e;
    e.EVENTTYPE = type;
    e.B1 = EXTNUM{3, 0};
    e.B2 = EXTNUM{2, 0};
    e.CRCID = "1 ";
    e.V1 = 10.0;
    EVENT_CURRENT = &e;
    int status = 0;
    bool changed = true;
    const auto lines = messages([&] { EVENT_CONTROL_TYPE(type, EVENT_MODE_VALIDATE, status, changed); });
    EXPECT_EQ(status, 6500);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Warning(Event): Pole ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" not found"), std::string::npos) << lines[0];
    status = 0;
    EVENT_CONTROL_TYPE(type, EVENT_MODE_APPLY, status, changed);
    EVENT_CURRENT = nullptr;
    EXPECT_EQ(HVDC[1].Io, io);
    EXPECT_FALSE(IS_TRUE(HVDC_GET_BLOCKED(1)));
  }
}

// Blocked, the pole carries nothing and draws nothing; its controls hold.
TEST_F(HvdcLink, BlockedPoleDrawsNothing) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 2)));
  ASSERT_NO_FATAL_FAILURE(start());
  const HVDC_REC& r = HVDC[1];
  const int f = r.first;
  const double x2 = TDS_YN()[f + 6];
  // Blocking and the order step write no result line of their own.
  for (const int type : {EVENT_TYPE_DC_CURRENT_STEP, EVENT_TYPE_BLOCK_POLE}) {
    const auto lines = messages([type] { dc_event(type, 0.0); });
    EXPECT_EQ(count_containing(lines, "Time = "), 0) << type;
  }
  EXPECT_TRUE(IS_TRUE(HVDC_GET_BLOCKED(1)));
  const passtest::Run run = passtest::run(0.5);
  EXPECT_NEAR(run.t, 0.5, 1e-9);
  for (int q = 0; q < 5; ++q) EXPECT_EQ(TDS_YN()[f + q], 0.0) << q;
  EXPECT_EQ(HVDC_GET_PR(1), 0.0);
  EXPECT_EQ(HVDC_GET_QI(1), 0.0);
  EXPECT_EQ(TDS_YN()[f + 6], x2);
  EXPECT_EQ(HVDC[1].Io, 0.0);
  EXPECT_LT(passtest::largest_mismatch(), 1e-8);
}

// A deep voltage dip at the inverter's bus closes the extinction angle below
// 0.209 rad before the control can act: commutation failure, reported; a
// shallow one leaves it well above.
TEST_F(HvdcLink, CommutationFailureOnADeepInverterDipOnly) {
  struct Case {
    double b;
    bool fails;
  } cases[] = {{-40.0, true}, {-0.3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    passtest::stop();
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
    ASSERT_NO_FATAL_FAILURE(start());
    TDS_NET_ADD_SHUNT(3, 0.0, c.b);
    double lowest = 10.0, vmin = 10.0;
    bool seen = false;
    const auto lines = messages([&] {
      passtest::run(0.05, [&](double) {
        lowest = std::min(lowest, HVDC[1].gama);
        vmin = std::min(vmin, std::abs(voltage(3)));
        seen = seen || IS_TRUE(HVDC[1].cf);
      });
    });
    EXPECT_EQ(seen, c.fails) << "lowest gamma " << lowest << ", voltage " << vmin;
    EXPECT_EQ(count_containing(lines, "Commutation Failure in DC Link") > 0, c.fails);
    if (!c.fails) {
      EXPECT_GT(lowest, HVDC_CF_GAMMA);
      EXPECT_GT(vmin, 0.9);
    }
  }
}

// The residual and limit passes hand one event flag to every instance in
// turn: a link only raises it (a commutation failure that begins; a failure
// that ends, which changes the inverter's rows) and never puts back to 0 a
// flag that an earlier instance raised.
TEST_F(HvdcLink, EventFlagIsRaisedNeverCleared) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
  ASSERT_NO_FATAL_FAILURE(start());
  const int din = HVDC[1].din;
  int flag = 1;
  DYN_MODEL_CALL(DYN_MODE_RESIDUAL, din, flag);
  EXPECT_FALSE(IS_TRUE(HVDC[1].cf));
  EXPECT_EQ(flag, 1) << "a link at rest cleared the flag an earlier instance raised";
  flag = 1;
  DYN_MODEL_CALL(DYN_MODE_LIMITS, din, flag);
  EXPECT_EQ(flag, 1);
  // A failure that ends asks for the rows again.
  HVDC[1].cf = L_TRUE;
  HVDC[1].t_cf = 1.0;
  flag = 0;
  DYN_MODEL_CALL(DYN_MODE_LIMITS, din, flag);
  EXPECT_FALSE(IS_TRUE(HVDC[1].cf));
  EXPECT_EQ(flag, 1);
}

// The plot lists of the link and its controls, and the owner of each of the
// instance's variables.
TEST_F(HvdcLink, PlotListsAndVariableOwners) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(2, 1)));
  ASSERT_NO_FATAL_FAILURE(start());
  int n = 0;
  DYN_MODEL_CALL(DYN_MODE_PLOT_LIST, HVDC[1].din, n);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(TITL0[0].trimmed(), "DCLink_01");
  EXPECT_EQ(TITL0[4].trimmed(), "Pi(pu)");
  double unused = 0.0;
  HVDC_REC_CTRL_RUN(DYN_MODE_PLOT_LIST, 1, n, unused);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(TITL0[0].trimmed(), "Ret02");
  HVDC_INV_CTRL_RUN(DYN_MODE_PLOT_LIST, 1, n, unused);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(TITL0[8].trimmed(), "Gama(deg)");
  // Link 5 states, rectifier 2, inverter 2.
  const int f = HVDC[1].first;
  const struct {
    int offset;
    const char* label;
    int position;
  } owners[] = {{0, "HVDC", 1}, {4, "HVDC", 5}, {5, "RET ", 1}, {6, "RET ", 2}, {7, "INV ", 1}, {8, "INV ", 2}};
  for (const auto& o : owners) {
    EXTNUM b1, b2;
    FText<2> id;
    int entry = 0, instance = 0, local = 0, part = 0, pos = 0, category = 0;
    DIN_VARIABLE_OWNER(f + o.offset, b1, b2, id, entry, instance, local, part, pos);
    FText<4> label;
    DIN_CATEGORY_LABEL(entry, part, category, label);
    EXPECT_EQ(label.str(), o.label) << o.offset;
    EXPECT_EQ(pos, o.position) << o.offset;
    EXPECT_EQ(b1, (EXTNUM{2, 0}));
    EXPECT_EQ(b2, (EXTNUM{3, 0}));
  }
}

// Rectifier type 2's discrete logic, step by step, against
// its data (Rmalref 0.6, Tr1 0.05, Tr2 0.2, Tr3 0.3, dAdt 20 deg/s, Arml1 25,
// Arml2 20, Alfamin 5 deg, Ttel 0.01): an order decrease passes at once and
// an increase through the lag; below Rmalref the angle floor jumps to Arml1
// when the timer would reach Tr1 within the next step, the integrator's floor
// to Arml2 once the limiter has been active for Tr3; back above Rmalref for
// Tr2 the floor ramps down by dAdt h per step.
TEST_F(HvdcLink, RectifierType2LimitersStepByStep) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(2, 1)));
  ASSERT_NO_FATAL_FAILURE(start());
  HVDC_REC& r = HVDC[1];
  CONV_CTRL_REC& c = RETCTRL[1];
  const double io = r.Io, h = 0.004;
  TDS_INTEG.h = h;
  int unused = 0;
  double none = 0.0;
  auto step = [&] { HVDC_REC_CTRL_RUN(DYN_MODE_LIMITS, 1, unused, none); };
  r.Io = 0.8 * io;
  step();
  EXPECT_NEAR(c.p[30], 0.8 * io, 1e-12);
  r.Io = io;
  step();
  // One implicit lag step from 0.8 io towards io: (y + (h/T) u) / (1 + h/T).
  const double lagged = (0.8 * io + 0.4 * io) / 1.4;
  EXPECT_NEAR(c.p[30], lagged, 1e-12);

  // Steps of 1/64 s, exact in binary.
  const double h2 = 1.0 / 64.0;
  TDS_INTEG.h = h2;
  r.V_r = 0.5;
  for (int k = 1; k <= 2; ++k) step();
  EXPECT_NEAR(c.p[54], 5 * kDeg, 1e-12);
  step();  // 2/64 s below, and the next step would pass Tr1
  EXPECT_NEAR(c.p[54], 25 * kDeg, 1e-12);
  EXPECT_NEAR(c.p[53], 5 * kDeg, 1e-12);
  for (int k = 1; k <= 18; ++k) step();
  EXPECT_NEAR(c.p[53], 5 * kDeg, 1e-12);
  step();  // active for 20/64 s, past Tr3
  EXPECT_NEAR(c.p[53], 20 * kDeg, 1e-12);
  EXPECT_NEAR(TDS.Y[c.first + 1].lower, 20 * kDeg, 1e-12);
  r.V_r = 0.9;
  for (int k = 1; k <= 12; ++k) step();
  EXPECT_NEAR(c.p[54], 25 * kDeg, 1e-12);
  step();  // above for 13/64 s, past Tr2: inactive, the floor starts down
  EXPECT_NEAR(c.p[54], (25.0 - 20.0 * h2) * kDeg, 1e-12);
  EXPECT_NEAR(c.p[53], 5 * kDeg, 1e-12);
  for (int k = 1; k <= 100; ++k) step();
  EXPECT_NEAR(c.p[54], 5 * kDeg, 1e-12);
}

// Inverter type 2's follower moves at most at Kalfa times its rate limits:
// 0.09774 rad/s rising at or below 2.1642 rad, 0.01227 above, 0.2827 falling.
TEST_F(HvdcLink, InverterFollowerRateLimits) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 2)));
  ASSERT_NO_FATAL_FAILURE(start());
  const CONV_CTRL_REC& c = INVCTRL[1];
  const int x2 = c.first + 1, x3 = c.first + 2;
  TDS_INTEG.h = 0.0;
  const struct {
    double x2, x3, rate;
  } cases[] = {{3.0, 2.0, 0.09774}, {3.5, 2.3, 0.01227}, {1.7, 2.3, -0.2827}, {2.0 + 1e-3, 2.0, 1e-3}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.x3);
    TDS_YN()[x2] = k.x2;
    TDS_YN()[x3] = k.x3;
    // The measured current at the order less the margin: the error is zero.
    TDS_YN()[c.first] = c.p[30] - c.p[47];
    passtest::residuals();
    EXPECT_NEAR(TDS.F[x3], 50.0 * k.rate, 1e-9);
  }
}

// The editor's view of a link: its line and titles, then each control's two
// lines with their titles and value counts; edited lines change the values
// and keep the link's buses and registry entry.
TEST_F(HvdcLink, EditorLinesTitlesAndEdits) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(2, 2)));
  const int din = HVDC[1].din;
  int arg = -1;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, din, arg);
  EXPECT_EQ(arg, 0);
  EXPECT_EQ(DYN_EDIT_NF0, 10);
  EXPECT_EQ(TITL0[1].trimmed(), "Ret Bus");
  EXPECT_EQ(TITL0[10].trimmed(), "IBusName");
  EXPECT_EQ(TITL0[11].trimmed(), "void");
  EXPECT_NE(std::string(DYN_EDIT_LINE).find("0.5968"), std::string::npos);
  // Other buses and control types on the edited line do not move the link.
  DYN_SET_LINE(DYN_EDIT_LINE, "  2 4 1 1 1 0.25 12 500 xx xx");
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, din, arg);
  EXPECT_EQ(DYN_STATUS, 0);
  EXPECT_DOUBLE_EQ(HVDC[1].H, 0.25);
  EXPECT_DOUBLE_EQ(HVDC[1].ohm, 12.0);
  EXPECT_EQ(HVDC[1].rect_type, 2);
  EXPECT_EQ(HVDC[1].inv_bus, (EXTNUM{3, 0}));
  EXPECT_EQ(HVDC[1].din, din);
  EXPECT_EQ(HVDC[1].pole, pole_);

  const struct {
    bool rectifier;
    int nf1, nf2;
    const char* first_title;
    const char* last_title;
  } controls[] = {{true, 17, 10, "Ki", "Arml2"}, {false, 9, 10, "Ki", "l1"}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.rectifier);
    int kinds = 0;
    double unused = 0.0;
    auto run = c.rectifier ? HVDC_REC_CTRL_RUN : HVDC_INV_CTRL_RUN;
    run(DYN_MODE_EDIT_FORMAT, 1, kinds, unused);
    EXPECT_EQ(kinds, 1);
    EXPECT_EQ(DYN_EDIT_NF1, c.nf1);
    EXPECT_EQ(DYN_EDIT_NF2, c.nf2);
    EXPECT_EQ(TITL1[1].trimmed(), c.first_title);
    EXPECT_EQ(TITL1[c.nf1].trimmed(), c.last_title);
    EXPECT_EQ(TITL1[c.nf1 + 1].trimmed(), "void");
    EXPECT_EQ(TITL2[10].trimmed(), "Ttel");
    // A new gain on the first line.
    std::string l1 = DBF1[1];
    const std::size_t b = l1.find_first_not_of(' ');
    const std::size_t e = l1.find(' ', b);
    DYN_SET_LINE(DBF1[1], " 75" + l1.substr(e));
    int count = 0;
    run(DYN_MODE_EDIT_PARSE, 1, count, unused);
    EXPECT_EQ(DYN_STATUS, 0);
    const CONV_CTRL_REC& r = c.rectifier ? RETCTRL[1] : INVCTRL[1];
    EXPECT_DOUBLE_EQ(r.p[25], 75.0);
    EXPECT_NEAR(r.p[27], (c.rectifier ? 5.0 : 95.0) * kDeg, 1e-12);
    EXPECT_EQ(r.type, 2);
  }
}

// An edit of a control's lines that does not parse leaves the control as it
// was: a first line that parsed whole is not stored on its own, with its
// angles still in degrees, beside the old second line.
TEST_F(HvdcLink, ARefusedControlEditLeavesTheControlAsItWas) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(2, 2)));
  const struct {
    bool rectifier;
    double alfamin_deg;
  } controls[] = {{true, 5.0}, {false, 95.0}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.rectifier);
    auto run = c.rectifier ? HVDC_REC_CTRL_RUN : HVDC_INV_CTRL_RUN;
    int kinds = 0;
    double unused = 0.0;
    run(DYN_MODE_EDIT_FORMAT, 1, kinds, unused);
    const CONV_CTRL_REC before = c.rectifier ? RETCTRL[1] : INVCTRL[1];
    std::string l1 = DBF1[1];
    const std::size_t b = l1.find_first_not_of(' ');
    const std::size_t e = l1.find(' ', b);
    DYN_SET_LINE(DBF1[1], " 75" + l1.substr(e));
    DYN_SET_LINE(DBF2[1], " 0.01 xx");
    DYN_STATUS = 0;
    int count = 0;
    run(DYN_MODE_EDIT_PARSE, 1, count, unused);
    EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
    const CONV_CTRL_REC& r = c.rectifier ? RETCTRL[1] : INVCTRL[1];
    EXPECT_DOUBLE_EQ(r.p[25], before.p[25]);
    EXPECT_NE(r.p[25], 75.0);
    EXPECT_NEAR(r.p[27], c.alfamin_deg * kDeg, 1e-12);
    for (std::size_t k = 0; k < std::size(r.p); ++k) EXPECT_EQ(r.p[k], before.p[k]) << k;
    EXPECT_EQ(r.type, before.type);
    DYN_STATUS = 0;
  }
}

// The powers of a pole become fixed shunts at the start of a run unless a
// simulated link carries the pole: not when the link is named in the pole's
// orientation, but when it is named in reverse (it does not start) or is
// out of service.
TEST_F(HvdcLink, OnlyACarriedPoleKeepsItsPowerOutOfTheShunts) {
  const DCPOLE_REC& p = P1[pole_];
  const struct {
    const char* head;
    bool out_of_service;
    bool carried;
  } cases[] = {{"  2  3  1", false, true}, {"  3  2  1", false, false}, {"  2  3  1", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + (c.out_of_service ? " out" : ""));
    passtest::stop();
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1, c.head)));
    DIN[HVDC[1].din].out_of_service = TO_LOGICAL(c.out_of_service);
    ASSERT_NO_FATAL_FAILURE(start());
    const double g2 = TDS_NET.GMD[2], b3 = TDS_NET.BMD[3];
    DYN_INJ_TO_SHUNT();
    auto v2_of = [](int k) { return BUS[k].U2 > 0.0 ? BUS[k].U2 : BUS[k].UM * BUS[k].UM; };
    const double v2 = v2_of(2), v3 = v2_of(3);
    if (c.carried) {
      EXPECT_EQ(TDS_NET.GMD[2], g2);
      EXPECT_EQ(TDS_NET.BMD[3], b3);
    } else {
      EXPECT_NEAR(TDS_NET.GMD[2] - g2, p.PREC / v2, 1e-12);
      EXPECT_NEAR(TDS_NET.BMD[3] - b3, -p.QINV / v3, 1e-12);
    }
  }
}

// Curves of a link and of its controls through the plot catalogue: the
// link's inverter power with its sign reversed, the rectifier's measured
// current and the inverter's extinction angle in degrees; a control the
// link does not have is not found. An inverter curve is found named from
// either end: from the inverter (as plot-definition files name it) and from
// the rectifier (as the link list gives it).
TEST_F(HvdcLink, CurvesOfTheLinkAndItsControls) {
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(1, 1)));
  ASSERT_NO_FATAL_FAILURE(start());
  passtest::residuals();
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  const struct {
    int category, variable;
    bool inverter_first;
  } curves[] = {{PLOT_CAT_DC, 4, false}, {PLOT_CAT_RECT, 1, false}, {PLOT_CAT_INV, 8, false},
                {PLOT_CAT_INV, 8, true}};
  int number = 0;
  for (const auto& c : curves) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = ++number;
    TRNDDEF_STAGED.category = c.category;
    TRNDDEF_STAGED.variable = c.variable;
    TRNDDEF_STAGED.element1 = EXTNUM{c.inverter_first ? 3 : 2, 0};
    TRNDDEF_STAGED.element2 = EXTNUM{c.inverter_first ? 2 : 3, 0};
    TRNDDEF_STAGED.id1 = "1 ";
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = c.variable;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0) << number;
    TRNDDEF_APPEND_STAGED();
  }
  // The link chosen from its list: both ends and the circuit, without the
  // names shown beside them (they would be written to the plot file).
  BUS[BUS_FIND_INDEX(EXTNUM{2, 0})].NAME = "RECTIFIER";
  BUS[BUS_FIND_INDEX(EXTNUM{3, 0})].NAME = "INVERTER";
  for (const int category : {PLOT_CAT_DC, PLOT_CAT_RECT, PLOT_CAT_INV}) {
    SCOPED_TRACE(category);
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.category = category;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int position = 0;
    PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_NEXT, position, status);
    ASSERT_EQ(position, 1);
    EXPECT_NE(PLOT_CATALOGUE_TEXT.view().find("INVERTER"), std::string_view::npos) << PLOT_CATALOGUE_TEXT.view();
    int none = 0;
    PLOT_VAR_CATALOGUE(PLOT_MODE_PARSE1, none, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TRNDDEF_STAGED.element1, (EXTNUM{2, 0}));
    EXPECT_EQ(TRNDDEF_STAGED.element2, (EXTNUM{3, 0}));
    EXPECT_EQ(TRNDDEF_STAGED.id1.view(), "1 ");
    EXPECT_TRUE(TRNDDEF_STAGED.name1.blank());
    EXPECT_TRUE(TRNDDEF_STAGED.name2.blank());
  }
  TREND_ALLOC(1, status);
  TREND_RECORD_STEP(0.0);
  const HVDC_REC& r = HVDC[1];
  EXPECT_NEAR(TREND_SAMPLE(1, 1), -P1[pole_].PINV, 1e-5);
  EXPECT_NEAR(TREND_SAMPLE(1, 2), P1[pole_].IDC, 1e-5);
  EXPECT_NEAR(TREND_SAMPLE(1, 3), P1[pole_].GAMAS * 180.0 / M_PI, 1e-4);
  EXPECT_NEAR(TREND_SAMPLE(1, 4), P1[pole_].GAMAS * 180.0 / M_PI, 1e-4);
  EXPECT_LT(r.Pi, 0.0);

  // Without a rectifier control the rectifier's curves are not found.
  passtest::stop();
  DYN_REGISTRY_CLEAR();
  ASSERT_NO_FATAL_FAILURE(read_link(link_lines(0, 1)));
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.curve = 1;
  TRNDDEF_STAGED.category = PLOT_CAT_RECT;
  TRNDDEF_STAGED.variable = 1;
  TRNDDEF_STAGED.element1 = EXTNUM{2, 0};
  TRNDDEF_STAGED.element2 = EXTNUM{3, 0};
  TRNDDEF_STAGED.id1 = "1 ";
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int arg = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
  EXPECT_EQ(status, 6500);
  TREND_FREE(status);
  TRENDDEF_FREE(status);
}

}  // namespace
}  // namespace kelvora
