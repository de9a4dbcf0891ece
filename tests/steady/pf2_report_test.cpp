// Power-flow text reports written to a file unit and read back: line texts
// composed by hand from the fixed layouts, values from the published IEEE
// 14-bus totals and from complex arithmetic for open-ended branches.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pf_case_fixture.h"
#include "platform/rt/rt.h"
#include "platform/ui/window_services.h"
#include "steady/dclink.h"
#include "steady/pfrep.h"

namespace kelvora {
namespace {

using namespace pftest;
using cplx = std::complex<double>;

constexpr int kUnit = 47;

// Runs body with the report unit open on a scratch file; returns its lines.
std::vector<std::string> report_lines(const std::function<void(int)>& body) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("kelvora_pf2_report_" + std::to_string(::getpid()) + ".txt");
  EXPECT_EQ(rt::UNIT_OPEN(kUnit, file, rt::OpenMode::WRITE), 0);
  body(kUnit);
  rt::UNIT_CLOSE(kUnit);
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::filesystem::remove(file);
  return lines;
}

// The lines, one per row, for the message of a failed expectation.
std::string dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n[" + l + "]";
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A bus with a sub-number (add_bus of the fixture gives sub-number 0).
int add_sub_bus(int num, int sub, int type, double v, int area = 1) {
  BUS_DEFAULT_STAGED();
  BUS_WORK.NUM = EXTNUM{num, sub};
  BUS_WORK.STATUS = L_TRUE;
  BUS_WORK.TB = type;
  BUS_WORK.AREA = area;
  BUS_WORK.ZONE = 1;
  int s = 0;
  BUS_TABLE_ADD(s);
  EXPECT_EQ(s, 0);
  const int i = BUS_FIND_INDEX(EXTNUM{num, sub});
  BUS[i].UM = v;
  BUS[i].U2 = v * v;
  BUS[i].REGBUS = i;
  BUS[i].CNTRB = BUS[i].NUM;
  return i;
}

void solve_ieee14() {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  build_cdf(c, true);
  PRM_MISMATCH_TOL = 1e-9;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PRM_MISMATCH_TOL = 0.001;
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
}

// ------------------------------------------------------------ summary

TEST(PowerFlowReports, Ieee14SystemSummary) {
  solve_ieee14();
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_SYSTEM_SUMMARY(u); });
  ASSERT_EQ(lines.size(), 16u);
  // Message-line reports hand over the whole 128-character line.
  for (const std::string& l : lines) EXPECT_EQ(l.size(), 128u);
  const std::string dashes(60, '-');
  const std::vector<std::string> head = {" ",
                                         dashes,
                                         " SYSTEM SUMMARY",
                                         dashes,
                                         "Areas:      " + std::string(6, ' ') + "   1",
                                         "Buses:      " + std::string(4, ' ') + "    14",
                                         "Gen Buses:  " + std::string(5, ' ') + "    5",
                                         "Generators: " + std::string(5, ' ') + "    5",
                                         "Gen in Serv:" + std::string(5, ' ') + "    5",
                                         "Branches:   " + std::string(4, ' ') + "    20"};
  for (std::size_t k = 0; k < head.size(); ++k) EXPECT_EQ(rtrim(lines[k]), rtrim(head[k])) << k;
  EXPECT_EQ(rtrim(lines[15]), dashes);
  // Generation, load and losses: the published totals 272.4 MW, 259.0 MW
  // and 13.4 MW (generation minus load; the case has no shunt conductance).
  auto mw = [&](std::size_t k) { return std::stod(lines[k].substr(12, 10)); };
  auto mvar = [&](std::size_t k) { return std::stod(lines[k].substr(29, 10)); };
  EXPECT_EQ(lines[10].substr(0, 12), "Generation: ");
  EXPECT_EQ(lines[10].substr(22, 7), " MW + j");
  EXPECT_EQ(rtrim(lines[10]).substr(39), " MVAR");
  EXPECT_NEAR(mw(10), 272.4, 0.06);
  EXPECT_NEAR(mw(11), 259.0, 1e-9);
  EXPECT_NEAR(mvar(11), 73.5, 1e-9);
  EXPECT_NEAR(mw(12), 13.4, 0.06);
  EXPECT_NEAR(mw(12), mw(10) - mw(11), 0.011);
  // Shunt at 1 pu: bus 9's 19 Mvar capacitor; times V^2 with V9 = 1.056.
  EXPECT_EQ(rtrim(lines[13]), "Shunt:      " + std::string("      0.00") + " MW + j" + "     19.00" + " MVAR");
  EXPECT_NEAR(mvar(14), 19.0 * 1.056 * 1.056, 0.1);
}

TEST(PowerFlowReports, SummaryCountsOutOfServiceBusesAndFixedInjections) {
  new_case();
  const int b1 = add_bus(1, 3);
  const int b2 = add_bus(2, 2);
  const int b3 = add_bus(3, 0);
  add_gen(b1, 1.0, 0.2, -9.0, 9.0);
  add_gen(b2, 0.5, 0.1, -9.0, 9.0);
  add_load(b3, 1.2, 0.4);
  LOAD[b3].PEQ = 0.1;  // a fixed injection lowers the load...
  LOAD[b3].QEQ = 0.05; // ...and its reactive part raises it
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  add_branch(b1, b3, 0.0, 0.1, 0.0);
  finish();
  BUS[b2].STATUS = L_FALSE;  // its generation leaves every total
  GENUNIT[2].STAT = L_TRUE;
  LOAD_EVAL_ALL_BUSES();
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_SYSTEM_SUMMARY(u); });
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(rtrim(lines[5]), "Buses:      " + std::string(4, ' ') + "     3");
  EXPECT_EQ(rtrim(lines[6]), "Gen Buses:  " + std::string(5, ' ') + "    1");
  EXPECT_EQ(rtrim(lines[7]), "Generators: " + std::string(5, ' ') + "    2");
  EXPECT_EQ(rtrim(lines[8]), "Gen in Serv:" + std::string(5, ' ') + "    2");
  EXPECT_EQ(rtrim(lines[10]), "Generation: " + std::string("    100.00") + " MW + j" + "     20.00" + " MVAR");
  EXPECT_EQ(rtrim(lines[11]), "Load:       " + std::string("    110.00") + " MW + j" + "     45.00" + " MVAR");
  EXPECT_EQ(rtrim(lines[12]), "Losses:     " + std::string("    -10.00") + " MW + j" + "    -25.00" + " MVAR");
}

// ------------------------------------------------------------ voltage and Mvar lists

TEST(PowerFlowReports, VoltageListsInBusNumberOrderWithSubNumbers) {
  new_case();
  add_bus(100, 3, 1.20);
  add_sub_bus(200, 2, 0, 1.30);   // no plain bus 200: still listed
  add_sub_bus(100, 2, 0, 1.25);
  add_sub_bus(100, 1, 0, 1.15, 150);  // area beyond the two columns
  add_bus(50, 0, 1.10);               // exactly at its limit: not listed
  const int low = add_bus(60, 0, 0.85);
  finish();
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].VMAX = 1.10;
    BUS[i].VMIN = 0.90;
    BUS[i].NAME = "N" + std::to_string(i);
  }
  const std::vector<std::string> over = report_lines([](int u) { REPORT_OVERVOLTAGE(u); });
  // 1X, F6.3, 4X, A9 label, 5X, A12 name, 5X, I2 area.
  auto line = [](const char* v, const char* label, const std::string& name, const char* area) {
    return std::string(" ") + v + "    " + label + "     " + FText<12>(name).str() + "     " + area;
  };
  const std::vector<std::string> expected = {
      " Overvoltage Report",
      "",
      "V(pu)      Bus      Name           Area",
      line(" 1.200", "   100   ", "N1", " 1"),
      line(" 1.150", "   100.1 ", "N4", "**"),
      line(" 1.250", "   100.2 ", "N3", " 1"),
      line(" 1.300", "   200.2 ", "N2", " 1"),
  };
  ASSERT_EQ(over.size(), expected.size()) << dump(over);
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(over[k], expected[k]) << k;
  const std::vector<std::string> under = report_lines([](int u) { REPORT_UNDERVOLTAGE(u); });
  ASSERT_EQ(under.size(), 4u);
  EXPECT_EQ(under[0], " Undervoltage Report");
  EXPECT_EQ(under[3], line(" 0.850", "    60   ", "N" + std::to_string(low), " 1"));
}

TEST(PowerFlowReports, MonitoredFlowsInBusNumberOrder) {
  new_case();
  const int b1 = add_bus(300, 3);
  const int b2 = add_sub_bus(200, 2, 0, 1.0);  // no plain bus 200
  const int b3 = add_bus(100, 0);
  const int b4 = add_bus(150, 0);
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  add_branch(b1, b3, 0.0, 0.1, 0.0);
  add_branch(b1, b4, 0.0, 0.1, 0.0);
  finish();
  BUS[b4].MONITOR = L_FALSE;
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_FLOWS_MONITORED(u, L_FALSE); });
  std::vector<std::string> buses;
  for (const std::string& l : lines)
    if (l.rfind("Bus:", 0) == 0) buses.push_back(l.substr(4, 9));
  ASSERT_EQ(buses.size(), 3u) << dump(lines);
  EXPECT_EQ(buses[0], "   100   ");
  EXPECT_EQ(buses[1], "   200.2 ");
  EXPECT_EQ(buses[2], "   300   ");
}

TEST(PowerFlowReports, MvarGenerationList) {
  new_case();
  const int b1 = add_bus(7, 3);
  const int b2 = add_bus(3, 2);
  const int b3 = add_bus(5, 0);
  add_gen(b1, 1.0, 0.3, -0.2, 0.5);   // 60 % of Qmax
  add_gen(b2, 0.5, -0.5, -0.1, 0.4);  // beyond Qmin: clipped at -999 %
  add_load(b3, 1.0, 0.0);
  finish();
  BUS[b1].NAME = "SWING";
  BUS[b2].NAME = "PV";
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_MVAR_GENERATION(u); });
  const std::vector<std::string> expected = {
      " MVAR Generation Report",
      "",
      "    Q_Gener.     MinQ    MaxQ  Bus  Name         Area",
      "   (%)   MVAR    MVAR    MVAR",
      // QG below 0 against a negative Qmin: 500 %.
      "  500.0   -50.0   -10.0    40.0      3    PV             1",
      "   60.0    30.0   -20.0    50.0      7    SWING          1",
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << k;
}

// ------------------------------------------------------------ branch-flow report

struct MarkCase {
  const char* what;
  int kind;
  double tap;       // stored (inverse) tap
  double def;       // stored phase shift, rad
  bool from_side;   // reported from the from bus
  const char* tap_col;
  const char* phase_col;
};

TEST(PowerFlowReports, BranchTableTapAndPhaseMarks) {
  const MarkCase cases[] = {
      {"line", BRANCH_KIND_LINE, 1.0, 0.0, true, "      ", "       "},
      {"fixed tap", BRANCH_KIND_FIXED_TAP, 1.0 / 1.05, 0.0, true, "1.050F", "   0.0 "},
      {"tap changer at its lower ratio", BRANCH_KIND_TAP_CHANGER, 1.5, 0.0, true, "0.667I", "   0.0 "},
      {"tap changer at its upper ratio", BRANCH_KIND_TAP_CHANGER, 0.5, 0.0, true, "2.000S", "   0.0 "},
      {"tap changer in range", BRANCH_KIND_TAP_CHANGER, 1.0, 0.0, true, "1.000R", "   0.0 "},
      {"shifter at lower limit", BRANCH_KIND_PHASE_SHIFTER, 1.0, -1.0, true, "1.000 ", " -57.3I"},
      {"shifter at upper limit", BRANCH_KIND_PHASE_SHIFTER, 1.0, 1.0, true, "1.000 ", "  57.3S"},
      {"shifter in range", BRANCH_KIND_PHASE_SHIFTER, 1.0, 0.2, true, "1.000 ", "  11.5R"},
      {"shifter from its to bus", BRANCH_KIND_PHASE_SHIFTER, 0.8, 0.2, false, "1.000 ", " -11.5 "},
      {"tap changer from its to bus", BRANCH_KIND_TAP_CHANGER, 1.5, 0.0, false, "1.000 ", "  -0.0 "},
      {"series capacitor", BRANCH_KIND_SERIES_CAP, 1.0, 0.0, true, "      ", "       "},
  };
  for (const MarkCase& c : cases) {
    new_case();
    const int b1 = add_bus(1, 3);
    const int b2 = add_bus(2, 0);
    add_gen(b1, 0.0, 0.0, -9.0, 9.0);
    const int k = add_branch(b1, b2, 0.01, 0.1, 0.0);
    BRANCH[k].KIND = c.kind;
    BRANCH[k].TAP = c.tap;
    BRANCH[k].DEF = c.def;
    finish();
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    const int bus = c.from_side ? b1 : b2;
    const std::vector<std::string> lines = report_lines([bus](int u) { REPORT_BRANCH_FLOWS(u, bus, L_TRUE); });
    // Bus block (6 lines), table heading (3), one branch, closing line.
    ASSERT_EQ(lines.size(), 11u) << c.what << dump(lines);
    const std::string& l = lines[9];
    EXPECT_EQ(l.substr(0, 3), "To:") << c.what;
    EXPECT_EQ(l.substr(57, 6), c.tap_col) << c.what;
    EXPECT_EQ(l.substr(64, 7), c.phase_col) << c.what;
    EXPECT_EQ(l.substr(72, 5), "     ") << c.what;
    EXPECT_EQ(l.substr(78, 2), "CC") << c.what;
    EXPECT_EQ(l.substr(80, 18), std::string(18, ' ')) << c.what;
  }
}

TEST(PowerFlowReports, BranchTableOpenEnds) {
  const double r = 0.01, x = 0.1, bch = 0.2, v1 = 1.02;
  struct OpenCase {
    const char* what;
    bool from_closed, to_closed, from_side;
    const char* states;
    bool flow;     // the charging drawn at this end is shown
    bool vo_here;  // the open-end voltage is computed from this bus
  };
  const OpenCase cases[] = {
      {"far end open", true, false, true, "CO", true, true},
      {"seen from the open end", true, false, false, "OC", false, false},
      {"from end open, seen from the to bus", false, true, false, "CO", true, true},
      {"both open", false, false, true, "OO", false, false},
  };
  for (const OpenCase& c : cases) {
    new_case();
    const int b1 = add_bus(1, 3, v1);
    const int b2 = add_bus(2, 0, 0.97);
    add_gen(b1, 0.0, 0.0, -9.0, 9.0);
    const int k = add_branch(b1, b2, r, x, bch);
    BRANCH[k].NORMAL = 50.0;
    finish();
    BRANCH[k].BRKF = TO_LOGICAL(c.from_closed);
    BRANCH[k].BRKT = TO_LOGICAL(c.to_closed);
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    const int bus = c.from_side ? b1 : b2;
    const int other = c.from_side ? b2 : b1;
    const std::vector<std::string> lines = report_lines([bus](int u) { REPORT_BRANCH_FLOWS(u, bus, L_TRUE); });
    ASSERT_EQ(lines.size(), 11u) << c.what << dump(lines);
    const std::string& l = lines[9];
    EXPECT_EQ(l.substr(78, 2), c.states) << c.what;
    // Driving-point admittance with the far end open and the far-end voltage ratio.
    const cplx zsh(0.0, -1.0 / (bch / 2.0));
    const cplx zs(r, x);
    const cplx y = 1.0 / zsh + 1.0 / (zs + zsh);
    const double ratio = std::abs(zsh / (zs + zsh));
    const double vthis = BUS[bus].UM, vother = BUS[other].UM;
    const double p = std::stod(l.substr(33, 8)), q = std::stod(l.substr(42, 8));
    if (c.flow) {
      EXPECT_NEAR(p, 100.0 * vthis * vthis * y.real(), 0.051) << c.what;
      EXPECT_NEAR(q, -100.0 * vthis * vthis * y.imag(), 0.051) << c.what;
    } else {
      EXPECT_EQ(p, 0.0) << c.what;
      EXPECT_EQ(q, 0.0) << c.what;
    }
    if (std::string(c.states) == "OO") {
      EXPECT_EQ(l.substr(72, 5), "     ") << c.what;
      EXPECT_EQ(l.substr(80, 18), std::string(18, ' ')) << c.what;
    } else {
      const double vo = (c.vo_here ? vthis : vother) * ratio;
      EXPECT_NEAR(std::stod(l.substr(72, 5)), vo, 0.0006) << c.what;
      // No line-end shunt devices, only charging: the column stays blank.
      EXPECT_EQ(l.substr(80, 18), std::string(18, ' ')) << c.what;
    }
  }
}

TEST(PowerFlowReports, BusBlockAndLoadingColumn) {
  new_case();
  const int b1 = add_bus(1, 3, 1.0);
  const int b2 = add_bus(2, 2, 1.0);
  add_gen(b1, 0.0, 0.5, -0.2, 0.5);  // at Qmax: "S"
  add_gen(b2, 0.3, -0.2, -0.2, 0.5); // at Qmin: "R"
  add_load(b2, 0.1, 0.05);
  LOAD[b2].PEQ = 0.02;
  const int k = add_branch(b1, b2, 0.0, 0.1, 0.0);
  BRANCH[k].NORMAL = 0.001;  // any flow is beyond 999 %
  finish();
  BUS[b1].NAME = "ONE";
  BUS[b1].UA = 0.1;
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  const std::vector<std::string> one = report_lines([](int u) { REPORT_BRANCH_FLOWS(u, 1, L_FALSE); });
  ASSERT_EQ(one.size(), 6u) << dump(one);  // no branch table without the flag
  EXPECT_EQ(rtrim(one[0]), std::string(100, '_'));
  EXPECT_EQ(rtrim(one[1]), "Bus:     1    ONE           Type:  SW Area:  1 Zone:  1           Volt:   1.000pu,    5.73deg");
  EXPECT_EQ(rtrim(one[2]), std::string(39, ' ') + "MW     MVAR   Code  Tap  Bp");
  EXPECT_EQ(rtrim(one[3]), std::string(27, ' ') + "Gen:       0.0     50.0  S");
  const std::vector<std::string> two = report_lines([](int u) { REPORT_BRANCH_FLOWS(u, 2, L_TRUE); });
  ASSERT_EQ(two.size(), 13u) << dump(two);
  EXPECT_EQ(rtrim(two[3]), std::string(27, ' ') + "Gen:      30.0    -20.0  R");
  EXPECT_EQ(rtrim(two[4]), std::string(27, ' ') + "Load:     10.0      5.0");
  EXPECT_EQ(rtrim(two[6]), std::string(25, ' ') + "Injec:     2.0      0.0");
  EXPECT_EQ(rtrim(two[7]), std::string(25, ' ') + "InjSh:     0.0      0.0");
  EXPECT_EQ(rtrim(two[9]), std::string(26, ' ') + "ID Are Flow(MW) Flow(MVAR)(%/V) Tap  Phs(dg) VO(pu) Bk ShF_MVAR ShT_MVAR");
  EXPECT_EQ(two[11].substr(51, 3), "999");
}

TEST(PowerFlowReports, FlowsByNameMatchesAnyCase) {
  new_case();
  const int b1 = add_bus(1, 3);
  const int b2 = add_bus(2, 0);
  const int b3 = add_bus(3, 0);
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  add_branch(b2, b3, 0.0, 0.1, 0.0);
  finish();
  BUS[b1].NAME = "Abbey";
  BUS[b2].NAME = "Lab";
  BUS[b3].NAME = "Other";
  std::vector<std::string> lines;
  const int token = ui::MSGWIN_OBSERVE([&](ui::MsgwinEvent e, const std::string& l) {
    if (e == ui::MsgwinEvent::APPENDED) lines.push_back(l);
  });
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  std::string text = "ab ";
  REPORT_FLOWS_BY_NAME(text, L_FALSE);
  ui::MSGWIN_UNOBSERVE(token);
  EXPECT_EQ(text, "AB ");
  std::vector<std::string> heads;
  for (const std::string& l : lines)
    if (l.rfind("Bus:", 0) == 0) heads.push_back(l.substr(14, 12));
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0], "Abbey       ");
  EXPECT_EQ(heads[1], "Lab         ");
}

// ------------------------------------------------------------ loading and area reports

TEST(PowerFlowReports, BranchLoadingListsFromEveryBusOfTheMainNumber) {
  new_case();
  const int b1 = add_bus(100, 3);
  const int b2 = add_sub_bus(100, 1, 0, 1.0);
  const int b3 = add_sub_bus(300, 1, 0, 1.0);  // no plain bus 300
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  const int k1 = add_branch(b1, b2, 0.0, 0.1, 0.0);
  const int k2 = add_branch(b3, b1, 0.0, 0.1, 0.0);
  BRANCH[k1].NORMAL = 100.4;
  BRANCH[k2].NORMAL = 250.6;
  finish();
  PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT = L_FALSE;
  BUS[b3].UA = -0.05;
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_BRANCH_LOADING(u); });
  ASSERT_EQ(lines.size(), 7u) << dump(lines);
  EXPECT_EQ(lines[0], " Branch Loading Report");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "   Loading     MaxL  Fr   To  #C Area");
  EXPECT_EQ(lines[3], "  (%)   MVA     MVA");
  // 100 - 100.1 from both buses of number 100, then 300.1 - 100.
  // 1X, F6.1, 1X, F8.1, 2X, I5 (rounded rating), 2X, A20 (label up to the '#'), 1X, I3.
  EXPECT_EQ(lines[4].substr(0, 25), "    0.0      0.0    100  ");
  EXPECT_EQ(lines[4].substr(25, 20), BRANCH_LABEL_TEXT(k1).view().substr(0, 20));
  EXPECT_EQ(lines[4].substr(25, 17), "   100   -   100.");
  EXPECT_EQ(lines[4].substr(44, 5), "#   1");
  EXPECT_EQ(lines[5], lines[4]);
  EXPECT_EQ(lines[6].substr(18, 5), "  251");
  EXPECT_EQ(lines[6].substr(25, 20), BRANCH_LABEL_TEXT(k2).view().substr(0, 20));
  EXPECT_EQ(lines[6].substr(25, 17), "   300.1 -   100 ");
  // Apparent power of a lossless line across 0.05 rad: 2 sin(0.025) / x, in MVA.
  const double mva = 1000.0 * 2.0 * std::sin(0.025);
  EXPECT_NEAR(std::stod(lines[6].substr(8, 8)), mva, 0.051);
  EXPECT_NEAR(std::stod(lines[6].substr(1, 6)), 100.0 * mva / 250.6, 0.051);
}

TEST(PowerFlowReports, Ieee14AreaReportLossesEqualGenerationMinusLoad) {
  solve_ieee14();
  AREA[1].CODE = "AREA1";
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_AREA_INTERCHANGE(u); });
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(rtrim(lines[0]), "Ar. Code      Pg(MW) Qg(MVAR)   Pl(MW) Ql(MVar)   Psh(MW) Qsh(MVAR)  Plos(MW) Qlos(MVAR)");
  EXPECT_EQ(lines[1].substr(0, 11), "   1 AREA1 ");
  const double pg = std::stod(lines[1].substr(11, 9));
  const double pl = std::stod(lines[1].substr(29, 9));
  const double plos = std::stod(lines[1].substr(67, 10));
  EXPECT_NEAR(pg, 272.4, 0.06);
  EXPECT_NEAR(pl, 259.0, 1e-9);
  EXPECT_NEAR(plos, pg - pl, 0.11);
  EXPECT_EQ(rtrim(lines[2]), "            To:   Area Code   Interc_P Interc_Q");
  EXPECT_EQ(rtrim(lines[4]), "Total         Pg(MW) Qg(MVAR)   Pl(MW) Ql(MVAR)   Psh(MW) Qsh(MVAR)  Plos(MW) Qlos(MVAR)");
  EXPECT_EQ(lines[5].substr(11), lines[1].substr(11));
}

TEST(PowerFlowReports, AreaReportTieLineCountsForItsOwnArea) {
  new_case();
  const int b1 = add_bus(1, 3, 1.0, 0.0, 1);
  const int b2 = add_bus(2, 0, 1.0, -5.0, 2);
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  const int k = add_branch(b1, b2, 0.02, 0.1, 0.0);
  finish();
  BRANCH[k].BRAREA = 2;
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  MSG_DETAIL_FLAG.store(L_TRUE);
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_AREA_INTERCHANGE(u); });
  MSG_DETAIL_FLAG.store(L_FALSE);
  double pf = 0, qf = 0, pt = 0, qt = 0;
  BRANCH_FLOW_AT_END(k, b1, pf, qf);
  BRANCH_FLOW_AT_END(k, b2, pt, qt);
  // Area 1: heading, values, two interchange headings, one partner, total; area 2 alike; grand total.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_NEAR(std::stod(lines[1].substr(67, 10)), 0.0, 1e-9);           // not its branch
  EXPECT_NEAR(std::stod(lines[7].substr(67, 10)), pf + pt, 0.051);      // the owner's loss
  EXPECT_EQ(lines[4].substr(20, 3), "  2");
  EXPECT_NEAR(std::stod(lines[4].substr(30, 9)), pf, 0.051);
  EXPECT_EQ(rtrim(lines[5]).substr(0, 18), std::string(13, ' ') + "Total");
}

// A line open at one end still draws its charging (and the I²R of it) from
// the bus that feeds it: the area's losses count it, so that they stay equal
// to the area's generation less its load and shunts, as in the system summary.
TEST(PowerFlowReports, AreaLossesCountTheChargingOfALineOpenAtOneEnd) {
  new_case();
  const int b1 = add_bus(1, 3, 1.0, 0.0, 1);
  const int b2 = add_bus(2, 0, 1.0, 0.0, 1);
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  add_load(b2, 0.5, 0.1);
  add_branch(b1, b2, 0.01, 0.1, 0.0);
  const int open = add_branch(b1, b2, 0.02, 0.1, 0.4);
  BRANCH[open].BRKT = L_FALSE;
  finish();
  int status = 0;
  PRM_MISMATCH_TOL = 1e-9;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PRM_MISMATCH_TOL = 0.001;
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  // The open line's charging seen from its closed end, by hand: with the far
  // end open the closed end sees y/2 + 1/(z + 1/(y/2)).
  const cplx z(0.02, 0.1), half(0.0, 0.2);
  const cplx y_in = half + 1.0 / (z + 1.0 / half);
  const double v1 = BUS[b1].UM;
  const cplx s_open = std::conj(y_in) * v1 * v1 * 100.0;  // S = V² conj(Y), MVA
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_AREA_INTERCHANGE(u); });
  ASSERT_GE(lines.size(), 2u) << dump(lines);
  auto col = [&](std::size_t from, std::size_t width) { return std::stod(lines[1].substr(from, width)); };
  const double pg = col(11, 9), qg = col(20, 9), pl = col(29, 9), ql = col(38, 9);
  const double psh = col(47, 10), qsh = col(57, 10), plos = col(67, 10), qlos = col(77, 10);
  EXPECT_NEAR(plos, pg - pl - psh, 0.11) << dump(lines);
  EXPECT_NEAR(qlos, qg - ql - qsh, 0.11) << dump(lines);
  // The charging is a part of them (about -40 Mvar): leaving the open line
  // out would leave the losses short by it.
  ASSERT_LT(s_open.imag(), -30.0);
  double p_closed = 0.0, q_closed = 0.0;  // MW and Mvar
  BRANCH_FLOW_AT_END(open, b1, p_closed, q_closed);
  EXPECT_NEAR(q_closed, s_open.imag(), 1e-6);
  EXPECT_NEAR(p_closed, s_open.real(), 1e-6);
}

TEST(PowerFlowReports, AreaRowKeepsItsFixedLayoutWhateverTheAreaName) {
  // One bus: 150 MW + j25 Mvar of generation, 100 MW + j20 Mvar of load, no
  // branches, so no losses and no partners. The row is
  // (1X,I3,1X,A6,4(1X,F8.1),4(2X,F8.1)), 87 columns, composed here by hand.
  const std::string row = std::string(" ") + "  1" + " " + "NORTH " + " " + "   150.0" + " " + "    25.0" + " " +
                          "   100.0" + " " + "    20.0" + "  " + "     0.0" + "  " + "     0.0" + "  " + "     0.0" +
                          "  " + "     0.0";
  ASSERT_EQ(row.size(), 87u);
  for (const char* name : {"", "No Name", "Northern", "A long area name"}) {
    SCOPED_TRACE(name);
    new_case();
    const int b = add_bus(1, 3);
    add_gen(b, 1.5, 0.25, -9.0, 9.0);
    add_load(b, 1.0, 0.2);
    finish();
    LOAD_EVAL_ALL_BUSES();
    SYSTEM_MVA_BASE = 100.0;
    AREA[1].CODE = "NORTH";
    AREA[1].NAME = name;
    const std::vector<std::string> lines = report_lines([](int u) { REPORT_AREA_INTERCHANGE(u); });
    ASSERT_EQ(lines.size(), 6u) << dump(lines);
    // The whole 128-character message line: the row, then blanks only.
    EXPECT_EQ(lines[1], row + std::string(128 - row.size(), ' '));
    EXPECT_EQ(rtrim(lines[5]), std::string(11, ' ') + row.substr(11));
  }
}

// ------------------------------------------------------------ HVDC

TEST(PowerFlowReports, HvdcConverterLinesAndModeMarks) {
  new_case();
  add_bus(10, 3);
  add_bus(20, 0);
  finish();
  BUS[1].NAME = "RECT";
  BUS[2].NAME = "INV";
  int s = 0;
  DCPOLE_TABLE_ALLOC(3, s);
  ASSERT_EQ(s, 0);
  P1.set_count(1);
  DCPOLE_REC& d = P1[1];
  d.RECBUS = EXTNUM{10, 0};
  d.INVBUS = EXTNUM{20, 0};
  d.POLE = "1 ";
  d.VBASER = 500.0;
  d.VDR = 1.0;
  d.VDI = 0.98;
  d.IDC = 1.0;  // 100 MVA / 500 kV = 200 A per pu
  d.PREC = 2.0;
  d.QREC = 1.0;
  d.PINV = -1.96;
  d.QINV = 0.9;
  d.ALFAS = 15.0 / RAD_TO_DEG;
  d.GAMAS = 100.0 / RAD_TO_DEG;  // does not fit F5.2
  d.MUR = 20.0 / RAD_TO_DEG;
  d.MUI = 21.0 / RAD_TO_DEG;
  d.TAPR = 1.0 / 1.025;
  d.TAPI = 1.0 / 0.95;
  struct Mode {
    int mode;
    std::size_t line, column;  // where the single C stands
  };
  for (const Mode& m : {Mode{1, 2, 38}, Mode{2, 2, 63}, Mode{3, 1, 38}, Mode{4, 1, 63}}) {
    d.MODE = m.mode;
    const std::vector<std::string> lines = report_lines([](int u) { REPORT_HVDC_CONVERTERS(u, 1); });
    ASSERT_EQ(lines.size(), 3u) << dump(lines);
    EXPECT_EQ(rtrim(lines[0]), "Bus   Name              CONV Pl   P(MW) Q(MVAR) Vd(kV)    Id(A)  Angle     Mu   Tap");
    int marks = 0;
    for (std::size_t li : {1u, 2u})
      for (std::size_t col : {38u, 63u})
        if (lines[li][col] == 'C') ++marks;
    EXPECT_EQ(marks, 1) << m.mode;
    EXPECT_EQ(lines[m.line][m.column], 'C') << m.mode;
  }
  const std::vector<std::string> lines = report_lines([](int u) { REPORT_HVDC_CONVERTERS(u, 1); });
  EXPECT_EQ(rtrim(lines[1]), "    10    RECT          Ret 1    200.0   100.0  500.0     200.0C 15.00  20.00 1.025");
  EXPECT_EQ(rtrim(lines[2]), "    20    INV           Inv 1   -196.0    90.0  490.0    -200.0  *****  21.00 0.950");
  EXPECT_TRUE(report_lines([](int u) { REPORT_HVDC_CONVERTERS(u, 2); }).empty());
  // A tap held as 0 and a DC base of 0: the quotients 1 / tap and S / Vb
  // have no value, and the columns show 0 rather than an infinite number.
  d.TAPR = 0.0;
  d.TAPI = 0.0;
  d.VBASER = 0.0;
  d.MODE = 4;
  const std::vector<std::string> zero = report_lines([](int u) { REPORT_HVDC_CONVERTERS(u, 1); });
  ASSERT_EQ(zero.size(), 3u) << dump(zero);
  EXPECT_EQ(rtrim(zero[1]), "    10    RECT          Ret 1    200.0   100.0    0.0       0.0C 15.00  20.00 0.000");
  EXPECT_EQ(rtrim(zero[2]), "    20    INV           Inv 1   -196.0    90.0    0.0      -0.0  *****  21.00 0.000");
  const std::vector<std::string> detail = report_lines([](int u) { REPORT_BUS_DETAIL(u, 1); });
  ASSERT_FALSE(detail.empty());
  EXPECT_NE(detail.back().find("DCRect:  200.0    100.0       0.000 1 "), std::string::npos) << dump(detail);
  P1.set_count(0);
}

}  // namespace
}  // namespace kelvora
