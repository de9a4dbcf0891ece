// The ASCII network file written from a case and read back: the same
// tables, the same bytes on a second write, and the IEEE 14-bus case solved
// from the file to its published solution.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "platform/ui/window_services.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora::filestest {
namespace {

// The values of the tables that the file carries, gathered for comparison.
struct CaseImage {
  std::vector<std::vector<double>> buses, loads, units, branches;
  std::vector<std::string> names;
};

CaseImage image() {
  CaseImage c;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    c.buses.push_back({double(b.NUM.main), double(b.NUM.sub), b.UM, b.UA, b.KV, double(b.TB), double(b.AREA),
                       double(b.ZONE), b.GC, b.BC, b.VMIN, b.VMAX, double(b.STATUS & 1)});
    c.names.push_back(b.NAME.str());
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    const LOADUNIT_REC& l = LOADUNIT[u];
    c.loads.push_back({double(l.BUS.main), l.PL, l.QL, l.FIP, l.FZP, l.FIQ, l.FZQ, double(l.STATUS & 1)});
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const GENUNIT_REC& g = GENUNIT[u];
    c.units.push_back({double(g.BUS.main), g.PGEN, g.QGEN, g.QMAX, g.QMIN, g.PMAX, g.PMIN, g.VSET,
                       double(g.CTRLBUS.main), double(g.STAT & 1)});
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    c.branches.push_back({double(r.FROMBUS.main), double(r.TOBUS.main), double(r.KIND), r.G, r.B, r.BSH, r.TAP,
                          double(r.BRKF & 1), double(r.BRKT & 1)});
  }
  // Branches come back grouped by section (lines, transformers, series
  // capacitors), so they are compared in the order of their terminals.
  std::sort(c.branches.begin(), c.branches.end());
  return c;
}

void expect_same(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b,
                 const char* what, double tol) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      EXPECT_NEAR(a[i][j], b[i][j], tol * (1.0 + std::fabs(a[i][j]))) << what << " record " << i + 1 << " field " << j;
    }
  }
}

class NtwRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    int s = 0;
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    ui::MSGWIN_CLEAR();
    FILE_KINDS_CLEAR();
    printed_ = build_ieee14(s);
    ASSERT_EQ(s, 0);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
  }
  std::vector<Ieee14Bus> printed_;
};

TEST_F(NtwRoundTrip, WrittenThenReadGivesTheSameTablesAndTheSameBytes) {
  const auto first = temp_path("ieee14_a.ntw");
  const auto second = temp_path("ieee14_b.ntw");
  int s = 0;
  CASE_FILE_SAVE(s, first.string());
  ASSERT_EQ(s, 0);
  EXPECT_TRUE(any_line_contains("Data Saved"));
  const CaseImage before = image();

  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(first.string(), network, true), 0);
  EXPECT_TRUE(network);
  const CaseImage after = image();
  expect_same(before.buses, after.buses, "bus", 1e-5);
  expect_same(before.loads, after.loads, "load unit", 1e-9);
  expect_same(before.units, after.units, "generating unit", 1e-9);
  expect_same(before.branches, after.branches, "branch", 1e-4);
  EXPECT_EQ(before.names, after.names);

  CASE_FILE_SAVE(s, second.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(slurp(first), slurp(second));
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), second.string());
}

// A line of next to no impedance and charging is written as a line (the
// jumper flag says the branch's own kind) and read from the file as a
// jumper, whatever its flag; saved again, it is then flagged as the jumper
// it has become. A line just above the threshold stays a line.
TEST_F(NtwRoundTrip, LinesOfNextToNoImpedanceReadBackAsJumpers) {
  struct Case {
    double r, x, mvar;
    bool jumper;  // read back as one
  };
  const Case cases[] = {
      {0.0, 0.0001, 0.0, true},                 // a bus tie held as a line by the case it came from
      {0.0005, 0.0008, 0.0009, true},           // all three within 0.001
      {0.0, 0.001 * (1.0 + 1e-11), 0.0, true},  // above 0.001, but written and read as 0.00100
      {0.0011, 0.0008, 0.0, false},             // R above the threshold: a line
      {0.0005, 0.0008, 0.0011, false},          // charging above it: a line
  };
  std::vector<int> picked;
  for (int k = 1; k <= BRANCH_COUNT && picked.size() < std::size(cases); ++k) {
    if (BRANCH[k].KIND == BRANCH_KIND_LINE) picked.push_back(k);
  }
  ASSERT_EQ(picked.size(), std::size(cases));
  for (std::size_t i = 0; i < picked.size(); ++i) {
    BRANCH_REC& b = BRANCH[picked[i]];
    const Case& c = cases[i];
    const double z2 = c.r * c.r + c.x * c.x;
    b.G = c.r / z2;
    b.B = -c.x / z2;
    b.BSH = c.mvar / SYSTEM_MVA_BASE;
  }
  std::vector<std::pair<int, int>> ends;
  for (int k : picked) ends.emplace_back(BRANCH[k].FROMBUS.main, BRANCH[k].TOBUS.main);

  // The jumper flag of each picked line: the last field of its record.
  const auto flags_in = [&](const std::filesystem::path& file) {
    const std::string text = slurp(file);
    std::vector<std::string> flags(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
      std::size_t at = 0;
      while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        int from = 0, to = 0;
        if (std::sscanf(line.c_str(), " %d , %d ,'", &from, &to) != 2 || from != ends[i].first ||
            std::abs(to) != ends[i].second || line.find("END OF") != std::string::npos) {
          continue;
        }
        std::string last = line.substr(line.find_last_of(',') + 1);
        while (!last.empty() && (last.back() == '\r' || last.back() == ' ')) last.pop_back();
        flags[i] = last;
        break;
      }
    }
    return flags;
  };

  const auto first = temp_path("tiny_lines_a.ntw");
  const auto second = temp_path("tiny_lines_b.ntw");
  int s = 0;
  CASE_FILE_SAVE(s, first.string());
  ASSERT_EQ(s, 0);
  const std::vector<std::string> written = flags_in(first);
  for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(written[i], "0") << "case " << i;

  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(first.string(), network, true), 0);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    int kind = -1;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      if (BRANCH[k].FROMBUS.main == ends[i].first && BRANCH[k].TOBUS.main == ends[i].second) kind = BRANCH[k].KIND;
    }
    EXPECT_EQ(kind, cases[i].jumper ? BRANCH_KIND_JUMPER : BRANCH_KIND_LINE) << "case " << i;
  }
  CASE_FILE_SAVE(s, second.string());
  ASSERT_EQ(s, 0);
  const std::vector<std::string> again = flags_in(second);
  for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(again[i], cases[i].jumper ? "1" : "0") << "case " << i;
}

// A case may hold values wider than the file's columns (public cases have
// branch impedances of thousands of pu and ratings of 1e7 MVA): such a
// record is written in full, the file reads back to the same values, and
// the user is warned once for the file.
TEST_F(NtwRoundTrip, ValuesWiderThanTheirFieldsAreWrittenInFull) {
  const double r = 5000.0, x = 5000.0, rating = 1e7;
  const int wide[] = {1, 5, 9};
  for (int k : wide) {
    BRANCH_REC& b = BRANCH[k];
    b.G = r / (r * r + x * x);
    b.B = -x / (r * r + x * x);
    b.NORMAL = rating;
    b.EMERG = rating;
  }
  const auto path = temp_path("wide_values.ntw");
  ui::MSGWIN_CLEAR();
  int s = 0;
  CASE_FILE_SAVE(s, path.string());
  ASSERT_EQ(s, 0);
  EXPECT_TRUE(any_line_contains("Data Saved"));
  int warnings = 0;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.find("too large") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(slurp(path).find('*'), std::string::npos);

  std::vector<std::vector<double>> before;
  for (int k : wide) {
    before.push_back({double(BRANCH[k].FROMBUS.main), double(BRANCH[k].TOBUS.main), BRANCH[k].NORMAL,
                      BRANCH[k].EMERG});
  }
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
  for (const auto& w : before) {
    int found = 0;
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const BRANCH_REC& b = BRANCH[k];
      if (b.FROMBUS.main != int(w[0]) || b.TOBUS.main != int(w[1])) continue;
      found = k;
      const double z2 = b.G * b.G + b.B * b.B;
      EXPECT_NEAR(b.G / z2, r, 1e-9 * r);
      EXPECT_NEAR(-b.B / z2, x, 1e-9 * x);
      EXPECT_EQ(b.NORMAL, w[2]);
      EXPECT_EQ(b.EMERG, w[3]);
    }
    EXPECT_GT(found, 0) << "branch " << w[0] << "-" << w[1];
  }
}

// Angles of records written in full (17 digits) come back to the last bit,
// or within one unit in the last place where no decimal value reads back
// exactly, and then stay where they are however often the case is saved.
TEST_F(NtwRoundTrip, AnglesWrittenInFullKeepTheirBitsThroughSaves) {
  const double angles[] = {0.123456789012345, -0.2617993877991494, 1.0e-3 / 7.0, 0.7853981633974483,
                           -0.0031415926535897933};
  int bus = 0, shifter = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) bus = BUS[i].NUM.main == 5 ? i : bus;
  for (int k = 1; k <= BRANCH_COUNT; ++k)
    shifter = BRANCH[k].FROMBUS.main == 4 && BRANCH[k].TOBUS.main == 7 ? k : shifter;
  ASSERT_GT(bus, 0);
  ASSERT_GT(shifter, 0);
  const auto ulp = [](double v) { return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v); };
  for (const double a : angles) {
    SCOPED_TRACE(a);
    // A shunt and a rating too wide for their columns are written in full;
    // the bus angle, a solved state, keeps its F10.4 degrees beside them.
    BUS[bus].UA = a;
    BUS[bus].GC = 1e6;
    BRANCH_REC& r = BRANCH[shifter];
    r.KIND = BRANCH_KIND_PHASE_SHIFTER;
    r.DEF = a / 2.0;
    // Limits more than a degree apart, or the reader takes a fixed tap.
    const double lo = -std::fabs(a) - 0.1, hi = std::fabs(a) * 1.5 + 0.1;
    r.DEFMIN = lo;
    r.DEFMAX = hi;
    r.NORMAL = 1e7;
    const double want[] = {a, a / 2.0, lo, hi};
    std::vector<double> first;
    for (int save = 1; save <= 4; ++save) {
      const auto path = temp_path("angles_" + std::to_string(save) + ".ntw");
      int s = 0;
      CASE_FILE_SAVE(s, path.string());
      ASSERT_EQ(s, 0);
      bool network = false;
      ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
      bus = shifter = 0;
      for (int i = 1; i <= BUS_COUNT(); ++i) bus = BUS[i].NUM.main == 5 ? i : bus;
      for (int k = 1; k <= BRANCH_COUNT; ++k)
        shifter = BRANCH[k].FROMBUS.main == 4 && BRANCH[k].TOBUS.main == 7 ? k : shifter;
      ASSERT_GT(bus, 0);
      ASSERT_GT(shifter, 0);
      const BRANCH_REC& b = BRANCH[shifter];
      const std::vector<double> got = {BUS[bus].UA, b.DEF, b.DEFMIN, b.DEFMAX};
      if (save == 1) {
        EXPECT_LE(std::fabs(got[0] - want[0]), 0.5e-4 * DEG_TO_RAD + ulp(want[0]));
        for (std::size_t j = 1; j < got.size(); ++j) EXPECT_LE(std::fabs(got[j] - want[j]), ulp(want[j])) << j;
        first = got;
      } else {
        for (std::size_t j = 0; j < got.size(); ++j) EXPECT_EQ(got[j], first[j]) << "save " << save << " angle " << j;
      }
    }
  }
}

// Branch and unit data given to more decimals than the file's columns hold
// (public cases: a line of R 0.000268 pu and 4085.13 MVA, a transformer of R
// 0.0000025 pu, a set point of 1.0452951 pu) and a swing bus's voltage and
// angle, the case's reference:
// those records are written in full and read back to the values entered,
// every other record keeps its columns, and a second save gives the same bytes.
TEST_F(NtwRoundTrip, DigitsBeyondTheColumnsAreWrittenInFull) {
  const auto branch = [](int from, int to) {
    for (int k = 1; k <= BRANCH_COUNT; ++k)
      if (BRANCH[k].FROMBUS.main == from && BRANCH[k].TOBUS.main == to) return k;
    return 0;
  };
  const auto set_rx = [](BRANCH_REC& b, double r, double x) {
    b.G = r / (r * r + x * x);
    b.B = -x / (r * r + x * x);
  };
  const auto r_of = [](const BRANCH_REC& b) { return b.G / (b.G * b.G + b.B * b.B); };
  const auto x_of = [](const BRANCH_REC& b) { return -b.B / (b.G * b.G + b.B * b.B); };
  int line = branch(1, 2), trafo = branch(4, 9), swing = BUS_FIND_INDEX(EXTNUM{1, 0});
  ASSERT_GT(line, 0);
  ASSERT_GT(trafo, 0);
  ASSERT_GT(swing, 0);
  ASSERT_EQ(BUS[swing].TB, 3);
  ASSERT_EQ(BRANCH[trafo].KIND, BRANCH_KIND_FIXED_TAP);
  set_rx(BRANCH[line], 0.000268, 0.02163);
  BRANCH[line].BSH = 0.45173 / SYSTEM_MVA_BASE;
  BRANCH[line].NORMAL = 4085.13;
  set_rx(BRANCH[trafo], 0.0000025, 0.0252);
  BRANCH[trafo].TAP = 1.0 / 1.03125;
  BUS[swing].UM = 1.0429999;
  BUS[swing].UA = -49.407065 * DEG_TO_RAD;
  // A unit's set point is data; its reactive output, as a solution leaves
  // it, is not, and keeps its columns.
  const auto unit_at = [](int bus) {
    for (int u = 1; u <= GENUNIT_COUNT; ++u)
      if (GENUNIT[u].BUS.main == bus) return u;
    return 0;
  };
  int unit = unit_at(2), other = unit_at(3);
  ASSERT_GT(unit, 0);
  ASSERT_GT(other, 0);
  GENUNIT[unit].VSET = 1.0452951;
  GENUNIT[other].QGEN = 0.123456789;

  const auto first = temp_path("digits_a.ntw");
  const auto second = temp_path("digits_b.ntw");
  ui::MSGWIN_CLEAR();
  int s = 0;
  CASE_FILE_SAVE(s, first.string());
  ASSERT_EQ(s, 0);
  int warnings = 0;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) warnings += l.find("finer than") != std::string::npos ? 1 : 0;
  EXPECT_EQ(warnings, 1);
  // The values their columns would cut, and they alone, are written in full,
  // each in its shortest exact text; the solved reactive output keeps its
  // column.
  const std::string text = slurp(first);
  for (const char* full : {" 0.000268,", " 4085.13,", " 2.5e-06,", " 1.03125,", " 1.0429999,", " -49.407065,",
                           " 1.0452951,", "    12.346,"})
    EXPECT_NE(text.find(full), std::string::npos) << full;
  EXPECT_EQ(text.find("12.3456789"), std::string::npos);

  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(first.string(), network, true), 0);
  line = branch(1, 2);
  trafo = branch(4, 9);
  swing = BUS_FIND_INDEX(EXTNUM{1, 0});
  ASSERT_GT(line, 0);
  ASSERT_GT(trafo, 0);
  ASSERT_GT(swing, 0);
  EXPECT_NEAR(r_of(BRANCH[line]), 0.000268, 1e-17);
  EXPECT_NEAR(x_of(BRANCH[line]), 0.02163, 1e-16);
  EXPECT_NEAR(BRANCH[line].BSH * SYSTEM_MVA_BASE, 0.45173, 1e-13);
  EXPECT_NEAR(BRANCH[line].NORMAL, 4085.13, 1e-10);
  EXPECT_EQ(BRANCH[trafo].KIND, BRANCH_KIND_FIXED_TAP);
  EXPECT_NEAR(r_of(BRANCH[trafo]), 0.0000025, 1e-18);
  EXPECT_NEAR(x_of(BRANCH[trafo]), 0.0252, 1e-16);
  EXPECT_NEAR(1.0 / BRANCH[trafo].TAP, 1.03125, 1e-14);
  EXPECT_NEAR(BUS[swing].UM, 1.0429999, 1e-15);
  EXPECT_NEAR(BUS[swing].UA, -49.407065 * DEG_TO_RAD, 1e-15);
  unit = unit_at(2);
  other = unit_at(3);
  ASSERT_GT(unit, 0);
  ASSERT_GT(other, 0);
  EXPECT_NEAR(GENUNIT[unit].VSET, 1.0452951, 1e-15);
  EXPECT_NEAR(GENUNIT[other].QGEN * SYSTEM_MVA_BASE, 12.346, 1e-9);

  CASE_FILE_SAVE(s, second.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(slurp(first), slurp(second));
}

// Per-unit values stay per unit on the base the file states: a case on a
// 1000 MVA base is written in MW of that base and read back unchanged.
TEST_F(NtwRoundTrip, OtherSystemBaseKeepsThePerUnitData) {
  SYSTEM_MVA_BASE = 1000.0;
  const auto path = temp_path("ieee14_base1000.ntw");
  int s = 0;
  CASE_FILE_SAVE(s, path.string());
  ASSERT_EQ(s, 0);
  EXPECT_NE(slurp(path).find(" 00/00/00       1000.0"), std::string::npos);
  const CaseImage before = image();
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
  EXPECT_EQ(SYSTEM_MVA_BASE, 1000.0);
  const CaseImage after = image();
  expect_same(before.loads, after.loads, "load unit", 1e-9);
  expect_same(before.units, after.units, "generating unit", 1e-9);
  expect_same(before.branches, after.branches, "branch", 1e-4);
  SYSTEM_MVA_BASE = 100.0;
}

TEST_F(NtwRoundTrip, LoadedFilesListAndStatusBarNameTheNetwork) {
  const auto path = temp_path("ieee14_list.ntw");
  int s = 0;
  CASE_FILE_SAVE(s, path.string());
  ASSERT_EQ(s, 0);
  ui::MSGWIN_CLEAR();
  LOADED_FILES_LIST();
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Loaded Files:");
  EXPECT_EQ(lines[2], "PF Data:   " + path.string());
  STATUSBAR_FILES();
  EXPECT_EQ(ui::STATUS_BAR_TEXT(3).substr(0, 9), "DYN: None");
}

// Published solution of the case: voltages printed to 3 decimals, angles to
// 2; the file's solution was reached with a loose tolerance.
TEST_F(NtwRoundTrip, Ieee14SolvedFromTheFileReproducesThePublishedSolution) {
  const auto path = temp_path("ieee14_solve.ntw");
  int s = 0;
  CASE_FILE_SAVE(s, path.string());
  ASSERT_EQ(s, 0);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
  EXPECT_FALSE(IS_TRUE(PF_CONVERGED));
  // Solved well inside the rounding of the printed values: at the default
  // tolerance (0.001 pu) angles may still be 0.02 degrees off.
  PRM_MISMATCH_TOL = 1e-7;
  PF_RUN_AND_REPORT(s);
  PRM_MISMATCH_TOL = 0.001;
  ASSERT_EQ(s, 0);
  EXPECT_TRUE(any_line_contains("Case converged!"));
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED));
  for (const Ieee14Bus& b : printed_) {
    const int i = BUS_FIND_INDEX(EXTNUM{b.number, 0});
    ASSERT_GT(i, 0);
    EXPECT_NEAR(BUS[i].UM, b.v, 0.002) << "bus " << b.number;
    EXPECT_NEAR(BUS[i].UA * 57.29577951308232, b.angle_deg, 0.02) << "bus " << b.number;
  }
  // The swing output printed in the file: 232.4 MW.
  const int swing = BUS_FIND_INDEX(EXTNUM{1, 0});
  EXPECT_NEAR(GEN[swing].PG * SYSTEM_MVA_BASE, 232.4, 0.2);
}

}  // namespace
}  // namespace kelvora::filestest
