// Compare Cases: the options dialog, the report of two known cases (the
// split case and a copy of its file with known edits), and the case in
// memory, which stays loaded unless the options say otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../files/sav_case.h"
#include "dialogs/network/case_compare.h"
#include "dialogs_test_support.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/din.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/load/gf_table.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"
#include "steady/cpf_group.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"

namespace kelvora::dlgtest {
namespace {

using ui::Dialog;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The report: the lines from the first heading to the line before the
// closing one (or to the end).
std::vector<std::string> report_lines() {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    std::string t = l;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t == "Bus Data") in = true;
    if (t == "End of Comparison") break;
    if (in && !t.empty()) out.push_back(t);
  }
  return out;
}

// The first n lines of the message window, trailing blanks removed.
std::vector<std::string> first_lines(std::size_t n) {
  std::vector<std::string> out;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (out.size() == n) break;
    std::string t = l;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out.push_back(t);
  }
  return out;
}

bool closing_line_shown() {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
    if (l.rfind("End of Comparison", 0) == 0) return true;
  return false;
}

// What the case in memory holds, to see that it came back whole.
struct Snapshot {
  std::vector<std::string> rows;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  Snapshot s;
  auto num = [](const EXTNUM& n) { return std::to_string(n.main) + "." + std::to_string(n.sub); };
  for (int i = 1; i <= BUS.count(); ++i)
    s.rows.push_back("bus " + num(BUS[i].NUM) + " " + std::to_string(BUS[i].TB) + " " + std::to_string(BUS[i].UM) + " " +
                     std::to_string(BUS[i].UA));
  for (int u = 1; u <= GENUNIT_COUNT; ++u)
    s.rows.push_back("gen " + num(GENUNIT[u].BUS) + GENUNIT[u].ID.str() + std::to_string(GENUNIT[u].PGEN) + " " +
                     std::to_string(GENUNIT[u].STAT));
  for (int u = 1; u <= LOADUNIT_COUNT; ++u)
    s.rows.push_back("load " + num(LOADUNIT[u].BUS) + LOADUNIT[u].ID.str() + std::to_string(LOADUNIT[u].PL) + " " +
                     std::to_string(LOADUNIT[u].STATUS));
  for (int d = 1; d <= SHUNT_COUNT; ++d)
    s.rows.push_back("shunt " + num(SHUNT[d].SHTBUS) + std::to_string(SHUNT[d].VMAX) + std::to_string(SHUNT[d].BMAX));
  for (int b = 1; b <= BRANCH_COUNT; ++b)
    s.rows.push_back("branch " + num(BRANCH[b].FROMBUS) + "-" + num(BRANCH[b].TOBUS) + BRANCH[b].CKT.str() +
                     std::to_string(BRANCH[b].G) + " " + std::to_string(BRANCH[b].B));
  for (int k = 1; k <= DCPOLE_COUNT(); ++k)
    s.rows.push_back("pole " + num(P1[k].RECBUS) + "-" + num(P1[k].INVBUS) + std::to_string(P1[k].PD));
  for (int k = 1; k <= LOADIN_COUNT; ++k)
    s.rows.push_back("load model " + num(LOADIN[k].bus) + LOADIN[k].type + std::to_string(LOADIN[k].model) + " " +
                     std::to_string(LOADIN[k].Kp[0]) + " " + std::to_string(LOADIN[k].Eq[2]));
  return s;
}

class CompareCases : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    COMPARE_CASES_DEFAULTS();
    // Most cases here look at the file and give the case in memory back.
    COMPARE_OPTIONS.replace = L_FALSE;
    previous_file_ = scratch("split.ntw");
    spill(previous_file_, kSplitCase);
    ASSERT_EQ(open_case(previous_file_), 0);
    // The case comes with dynamic load models, which a case read releases.
    int status = 0;
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
    LOADIN_COUNT = 2;
    LOADIN[1].bus = EXTNUM{3, 0};
    LOADIN[1].model = 1;
    LOADIN[1].Kp = {0.3, 0.3, 0.4};
    LOADIN[1].Eq = {0.0, 1.0, 2.0};
    LOADIN[2].type = 'S';
    LOADIN[2].model = 2;
    before_ = snapshot();
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int status = 0;
    LOADIN_FREE(status);
    DialogTest::TearDown();
  }

  std::filesystem::path other_case(const std::string& text) {
    const auto file = scratch("other.ntw");
    spill(file, text);
    return file;
  }

  std::filesystem::path previous_file_;
  Snapshot before_;
};

TEST_F(CompareCases, SameFileGivesTheHeadingsAlone) {
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(previous_file_.string(), nullptr));
  EXPECT_EQ(report_lines(), (std::vector<std::string>{"Bus Data", "Same number of buses in both cases", "Gen Unit Data",
                                                        "LoadUnit Data", "Shunt Data", "Branch Data"}));
  EXPECT_TRUE(closing_line_shown());
  EXPECT_EQ(snapshot(), before_);
}

TEST_F(CompareCases, KnownEditsAreExactlyTheReport) {
  std::string text = kSplitCase;
  // Bus 3: 1.02 pu at 5 degrees.
  text = replaced(text, "     3, 'THREE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0,",
                  "     3, 'THREE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.02, 5.0,");
  // A fifth bus.
  text = replaced(text, "     4, 'FOUR', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n",
                  "     4, 'FOUR', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n"
                  "     5, 'FIVE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n");
  // Load 2 at bus 2 gone; load 1 at bus 3 switched off.
  text = replaced(text, "     2, '2', 1, 1, 1, 30.0, 10.0, 0.0, 0.0, 0.0, 0.0, 1\n", "");
  text = replaced(text, "     3, '1', 1, 1, 1, 100.0", "     3, '1', 0, 1, 1, 100.0");
  // Unit 1 at bus 2 renamed 3; unit 2 at 45 MW.
  text = replaced(text, "     2, '1', 60.0,", "     2, '3', 60.0,");
  text = replaced(text, "     2, '2', 40.0,", "     2, '2', 45.0,");
  // The shunt's upper voltage limit.
  text = replaced(text, "     2, '1', 1, 1.05, 0.95,", "     2, '1', 1, 1.07, 0.95,");
  // Line 2-4 entered from its other end; line 3-4 with twice the reactance.
  text = replaced(text, "     2, 4, '1', 0.01, 0.1, 0.0", "     4, 2, '1', 0.01, 0.1, 0.0");
  text = replaced(text, "     3, 4, '1', 0.01, 0.1, 0.0", "     3, 4, '1', 0.01, 0.2, 0.0");
  const std::string current_file = other_case(text).string();
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(current_file, nullptr));
  // The heading names the file read and the case it is compared with.
  EXPECT_EQ(first_lines(9), (std::vector<std::string>{"", "File Comparison Tool", "", "Current File:", current_file,
                                                       "", "Previous File:", previous_file_.string(), ""}));
  // ... and the report ends with a blank line and the closing line.
  const std::vector<std::string> all = first_lines(ui::MSGWIN_LINES_SNAPSHOT().size());
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()), (std::vector<std::string>{"", "End of Comparison"}));
  // Series admittance of 0.01 + j0.2: G = 0.01/0.0401 = 0.24938, B = -0.2/0.0401 = -4.98753;
  // of 0.01 + j0.1: G = 0.01/0.0101 = 0.99010, B = -0.1/0.0101 = -9.90099.
  EXPECT_EQ(report_lines(), (std::vector<std::string>{
                                "Bus Data",
                                "Different number of buses. Current =     5 Previous =     4",
                                "Bus      3   w/ different voltages. Current =   1.020 Previous =   1.000",
                                "Bus      3   w/ different angles. Current =     5.0 Previous =     0.0",
                                "Bus      5   only in current file",
                                "Gen Unit Data",
                                "Gen      2   only in current file",
                                "Gen      2   ID 2  w/ different   MW. Current =      45.0 Previous =      40.0",
                                "Gen      2   ID 1  only in previous file",
                                "LoadUnit Data",
                                "Load      3   ID 1  w/ different status. Current is OFF",
                                "Load      2   ID 2  only in previous file",
                                "Shunt Data",
                                "Shunt      2   w/ different Vmax. Current =   1.070 Previous =   1.050",
                                "Branch Data",
                                "Branch      4   -      2  #1  only in current file",
                                "Branch      3   -      4  #1  with different G. Current =   0.2494 Previous =   0.9901",
                                "Branch      3   -      4  #1  with different B. Current =  -4.9875 Previous =  -9.9010",
                                "Branch      2   -      4  #1  only in previous file",
                            }));
  // The case in memory is the one loaded before, under its own file name.
  EXPECT_EQ(snapshot(), before_);
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), previous_file_.string());
}

TEST_F(CompareCases, SwitchesAndThresholdsChooseWhatIsReported) {
  std::string text = replaced(kSplitCase, "     2, '2', 40.0,", "     2, '2', 40.4,");
  text = replaced(text, "     3, 'THREE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0,",
                  "     3, 'THREE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.004, 0.0,");
  const auto file = other_case(text);
  struct Case {
    double mva, volt;
    bool bus, branch;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // 0.4 MW and 0.004 pu are within the default thresholds.
      {0.5, 0.005, true, true,
       {"Bus Data", "Same number of buses in both cases", "Gen Unit Data", "LoadUnit Data", "Shunt Data", "Branch Data"}},
      {0.3, 0.003, true, false,
       {"Bus Data", "Same number of buses in both cases",
        "Bus      3   w/ different voltages. Current =   1.004 Previous =   1.000", "Gen Unit Data",
        "Gen      2   ID 2  w/ different   MW. Current =      40.4 Previous =      40.0", "LoadUnit Data", "Shunt Data"}},
      {0.3, 0.003, false, false,
       {"Gen Unit Data", "Gen      2   ID 2  w/ different   MW. Current =      40.4 Previous =      40.0",
        "LoadUnit Data", "Shunt Data"}},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    COMPARE_OPTIONS.mva_threshold = c.mva;
    COMPARE_OPTIONS.voltage_threshold = c.volt;
    COMPARE_OPTIONS.bus = TO_LOGICAL(c.bus);
    COMPARE_OPTIONS.branch = TO_LOGICAL(c.branch);
    COMPARE_CASES_WITH_FILE(file.string(), nullptr);
    std::vector<std::string> got = report_lines();
    if (!c.bus) {
      // Without the bus section the report starts at the next heading.
      got.clear();
      bool in = false;
      for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
        std::string t = l;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (t == "Gen Unit Data") in = true;
        if (t == "End of Comparison") break;
        if (in && !t.empty()) got.push_back(t);
      }
    }
    EXPECT_EQ(got, c.expected) << c.mva << " " << c.bus;
    EXPECT_EQ(snapshot(), before_);
  }
}

TEST_F(CompareCases, ReplaceKeepsTheFilesCase) {
  const std::string text = replaced(kSplitCase, "     2, '2', 40.0,", "     2, '2', 45.0,");
  const auto file = other_case(text);
  COMPARE_OPTIONS.replace = L_TRUE;
  EXPECT_TRUE(COMPARE_CASES_WITH_FILE(file.string(), nullptr));
  EXPECT_NE(snapshot(), before_);
  EXPECT_NEAR(GENUNIT[3].PGEN * SYSTEM_BASE_MVA, 45.0, 1e-9);
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), file.string());
  // The file's case, like any case read, comes without the old load models.
  EXPECT_EQ(LOADIN_COUNT, 0);
}

// The outcome of the case's last power flow is the case's own: it comes back
// with the case when the file is only looked at, and a file's case read from
// text has none (its report writes no convergence line until it is solved).
TEST_F(CompareCases, OutcomeOfTheLastPowerFlowStaysWithItsCase) {
  const auto file = other_case(replaced(kSplitCase, "     2, '2', 40.0,", "     2, '2', 45.0,"));
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "look only");
    ASSERT_EQ(open_case(previous_file_), 0);
    PF_RESULT_CODE = 0;
    PF_RESULT_ITERATIONS = 3;
    PF_RESULT_MISMATCH = 0.00025;
    COMPARE_OPTIONS.replace = TO_LOGICAL(replace);
    EXPECT_EQ(COMPARE_CASES_WITH_FILE(file.string(), nullptr), replace);
    EXPECT_EQ(PF_RESULT_CODE, replace ? PF_RESULT_NOT_RUN : 0);
    if (!replace) {
      EXPECT_EQ(PF_RESULT_ITERATIONS, 3);
      EXPECT_DOUBLE_EQ(PF_RESULT_MISMATCH, 0.00025);
    }
  }
}

// A file whose reader leaves a record out (a branch to a bus the file does
// not have) is still read and built: with "Replace current file" its case
// stays in memory, and so it stays under its own name. Under the previous
// file's name the next Save would write it over that file.
TEST_F(CompareCases, ReplaceWithARecordLeftOutKeepsTheFilesCaseUnderItsOwnName) {
  std::ifstream in(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  std::string text, line;
  while (std::getline(in, line)) {
    text += line + "\n";
    if (line.rfind("   4    7 ", 0) == 0) text += line.replace(5, 4, "  99") + "\n";
  }
  const auto file = scratch("ieee14_stray_branch.iee");
  std::ofstream(file) << text;
  COMPARE_OPTIONS.replace = L_TRUE;
  COMPARE_CASES_WITH_FILE(file.string(), nullptr);
  ASSERT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), file.string());
}

// The case in memory written as a network file (or a raw file).
std::string written(const std::string& name) {
  int status = 0;
  CASE_FILE_SAVE(status, scratch(name).string());
  EXPECT_EQ(status, 0);
  std::ifstream in(scratch(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The split case as another file: MVA base 250, its own title, area 1 with
// bus 2 as swing bus and 50 MW of scheduled export, a zone and a substation.
std::string other_base_and_groups() {
  std::string text = replaced(kSplitCase, " 05/06/07        100.0\nSplit case", " 05/06/07        250.0\nOther case");
  return replaced(text, " 0\n 0\n 0\n 0\n 0\n",
                  " 0\n    1,     2   ,    50.000,     5.000,'Other area'\n 0\n    1,'Zone B'\n 0\n 0\n"
                  "    1, 'Other sub'\n 0\n");
}

// The read of the other file replaces more than the element tables: the MVA
// base, the title, the areas (swing bus, scheduled interchange, name) and the
// substations. Put back, the previous case must be whole: written again as a
// network file it is the same file, its MW values those it had and not its
// per-unit values read at the other file's base.
TEST_F(CompareCases, PreviousCaseComesBackWithItsBaseTitleAreasAndSubstations) {
  const std::string before = written("before.ntw");
  ASSERT_FALSE(AREA_INTERCHANGE_FLAG());
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(other_case(other_base_and_groups()).string(), nullptr));
  EXPECT_TRUE(closing_line_shown());
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 100.0);
  EXPECT_EQ(CASE_TITLE.trimmed(), "Split case");
  EXPECT_EQ(AREA[1].SWING, (EXTNUM{}));
  EXPECT_DOUBLE_EQ(AREA[1].PDES, 0.0);
  EXPECT_FALSE(AREA_INTERCHANGE_FLAG());
  EXPECT_EQ(snapshot(), before_);
  const std::string after = written("after.ntw");
  EXPECT_TRUE(after == before) << after;
  // Unit 1 of bus 2 holds 60 MW, at base 100.
  EXPECT_NE(after.find("     2   ,'1 ',    60.000,"), std::string::npos);
}

// A case larger than the file it is compared with (the public PSS/E sample
// case, some forty buses, against the four of the split case) comes back
// into tables that the smaller read had sized for four buses, and with the
// raw-only equipment of its raw file (impedance correction tables,
// multi-terminal DC, multi-section lines, transfers, FACTS devices), which
// the read of another format empties: written as a raw file again, it is the
// same file.
TEST_F(CompareCases, LargerRawCaseComesBackWhole) {
  ASSERT_EQ(open_case(std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30"), 0);
  ASSERT_GT(BUS.count(), 20);
  const std::string before = written("before.raw");
  ASSERT_NE(before.find("FACTS"), std::string::npos);
  // The network file writes the areas that have buses: their bus chains must
  // come back for every bus, not for the few the smaller case had room for.
  const std::string network_before = written("before_sample.ntw");
  ui::MSGWIN_CLEAR();
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(other_case(other_base_and_groups()).string(), nullptr));
  EXPECT_TRUE(closing_line_shown());
  const std::string after = written("after.raw");
  EXPECT_TRUE(after == before) << after;
  const std::string network_after = written("after_sample.ntw");
  EXPECT_TRUE(network_after == network_before) << network_after;
}

// The dynamic data of the case's DC link (an HVDC01 link with its two
// converter controls) are released by any case read: the comparison must
// give them back with the case.
TEST_F(CompareCases, DcLinkModelsComeBackWithThePreviousCase) {
  const auto dyn = scratch("compare_link.dyn");
  spill(dyn,
        "HVDC01\n"
        "  3  2  1 2 2 0.5968 10 500 xx xx\n"
        " 50 1.5 5 90 0.002 0.02 0.5 0.1 0.2 30 0.6 0.05 0.2 0.3 20 25 20\n"
        " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01\n"
        " 50 1.5 95 15 0.002 0 0.1 50 1\n"
        " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01\n"
        " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n");
  ASSERT_EQ(open_case(dyn), 0);
  ASSERT_EQ(HVDC_DYN_COUNT(), 1);
  const std::string before = written("before.dyn");
  ui::MSGWIN_CLEAR();
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(other_case(other_base_and_groups()).string(), nullptr));
  EXPECT_EQ(HVDC_DYN_COUNT(), 1);
  const std::string after = written("after.dyn");
  EXPECT_TRUE(after == before) << after;
  DYN_REGISTRY_CLEAR();
}

// Where the monitored-region block of a binary image starts: after the
// network blocks, whose counts the image gives (record sizes of the layout).
std::size_t study_blocks_start(const std::vector<unsigned char>& b) {
  const auto n = [&b](std::size_t at) { return static_cast<std::size_t>(filestest::i32_at(b, at)); };
  std::size_t at = SAV_HEADER_BYTES + SAV_SETTINGS_BYTES;
  const std::size_t buses = n(at);
  at += 16 + buses * SAV_BUS_BYTES;
  at += 8 + n(at) * SAV_GENUNIT_BYTES;
  at += 8 + n(at) * SAV_SHUNT_BYTES;
  at += buses * SAV_LOAD_BYTES;
  at += 8 + n(at) * SAV_LOADUNIT_BYTES;
  at += 8 + n(at) * SAV_BRANCH_BYTES;
  at += 8 + n(at) * SAV_DCPOLE_BYTES;
  return at + 16 + n(at) * SAV_AREA_BYTES + n(at + 4) * SAV_ZONE_BYTES;
}

// The study set-up of the case in memory: its two contingencies, power-flow
// options away from their defaults, a monitored area, a user-defined table,
// a dynamic contingency, a load-growth row and a transfer group.
void give_study_set_up() {
  spill(scratch("mine.ctg"), "MINE1\n branch 1 2 1\n END\nMINE2\n branch 2 3 1\n END\n");
  ASSERT_EQ(open_case(scratch("mine.ctg")), 0);
  ASSERT_EQ(PFCTG_COUNT(), 2);
  PRM_MISMATCH_TOL = 0.002;
  PRM_ZMIN = 0.0002;
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 17;
  PF_SETTINGS[PF_SET_CONTINGENCY].FLAT_START = L_TRUE;
  MONITREG.allocate(10, MonitRegRecord{});
  MONITREG[1] = MonitRegRecord{EXTNUM{1, 0}, 400.0, 0.0, 2, L_FALSE};
  MONITREG.set_count(1);
  int s = 0;
  UDT_CAPACITY = 3;
  UDTCOL_CAPACITY = 3;
  UDT_ALLOC_TABLES(s);
  ASSERT_EQ(s, 0);
  UDT[1] = UDT_REC{"MY VOLTAGES", UDT_QTY_VPU, 1};
  UDTCOL_REC c;
  c.TITLE = "V AT BUS 4";
  c.BUS1 = EXTNUM{4, 0};
  c.QTY = UDT_QTY_VPU;
  c.FACTOR = 1.0;
  UDTCOL[1] = c;
  UDT_COUNT = 1;
  UDTCOL_COUNT = 1;
  TDS_SIM_TIME = 7.5;
  TDSCTG_SET_COUNT(1);
  TDSCTG[1].NAME = "MY TRIP";
  TDSCTG[1].NEV = 1;
  TDSCTG[1].EVENTTYPE[0] = 1;
  TDSCTG[1].TIME[0] = 0.1;
  TDSCTG[1].B1[0] = EXTNUM{3, 0};
  GF.set_count(0);
  GF[1] = GF_ROW{2, EXTNUM{1, 0}, 1.0, 2.0, 0.5};
  GF.set_count(1);
  GROUP[1].NAME = "MY GROUP";
  GROUP[1].NLISTB = 1;
  GROUP[1].LISTB[0] = EXTNUM{2, 0};
}

// A binary case file of another case holds its own study set-up beside its
// network: the comparison reads only the network from it. The case in memory
// keeps its contingencies, options, monitored regions, user tables, dynamic
// contingencies, growth rows and transfer groups: its binary image (which
// carries them all), its network file and its contingency file are the same
// before and after.
TEST_F(CompareCases, BinaryFileLeavesTheStudySetUpOfTheCase) {
  // The other case: the IEEE 14-bus case with one contingency, a mismatch
  // tolerance of 0.5 and a region, a table and a growth row of its own.
  int s = 0;
  filestest::build_sav_case(s);
  ASSERT_EQ(s, 0);
  spill(scratch("other.ctg"), "OTHER\n branch 2 4 1\n END\n");
  ASSERT_EQ(open_case(scratch("other.ctg")), 0);
  PRM_MISMATCH_TOL = 0.5;
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 3;
  const auto other = scratch("other.sav");
  SAV_WRITE_FILE(other, s);
  ASSERT_EQ(s, 0);

  ASSERT_EQ(open_case(previous_file_), 0);
  give_study_set_up();
  if (HasFatalFailure()) return;
  ui::MSGWIN_CLEAR();
  const std::vector<unsigned char> image_before = SAV_WRITE_BYTES();
  const std::string network_before = written("study_before.ntw");
  const std::string ctg_before = written("study_before.ctg");

  // While compared, the file's network is in memory to its last block (the
  // substation), its title and base with it, beside the case's study set-up.
  bool read_seen = false;
  const auto in_between = [&](std::string_view) {
    read_seen = true;
    EXPECT_EQ(BUS.count(), 14);
    EXPECT_EQ(CASE_TITLE.trimmed(), "IEEE 14 BUS TEST CASE");
    EXPECT_EQ(SBT[17].NAME.trimmed(), "SUB SEVENTEE");  // twelve characters kept
    EXPECT_EQ(PFCTG_COUNT(), 2);
    EXPECT_DOUBLE_EQ(PRM_MISMATCH_TOL, 0.002);
  };
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(other.string(), in_between));
  EXPECT_TRUE(read_seen);
  EXPECT_TRUE(closing_line_shown());
  // The report is about the other file's network: 14 buses against 4.
  const std::vector<std::string> lines = report_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Different number of buses. Current =    14 Previous =     4");

  EXPECT_EQ(PFCTG_COUNT(), 2);
  EXPECT_EQ(PFCTG[1].NAME.trimmed(), "MINE1");
  EXPECT_EQ(PFCTG[2].NAME.trimmed(), "MINE2");
  EXPECT_DOUBLE_EQ(PRM_MISMATCH_TOL, 0.002);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, 17);
  EXPECT_EQ(MONITREG.count(), 1);
  EXPECT_EQ(UDT_COUNT, 1);
  EXPECT_EQ(UDT[1].NAME.trimmed(), "MY VOLTAGES");
  EXPECT_EQ(TDSCTG_COUNT(), 1);
  EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 7.5);
  EXPECT_EQ(GF.count(), 1);
  EXPECT_EQ(GROUP[1].NAME.trimmed(), "MY GROUP");
  // The run parameters and options, and every block from the monitored
  // regions on, byte for byte; the network blocks between them may differ
  // in their spare records only (tables the larger file had grown), and the
  // network itself is the network file's to show.
  const std::vector<unsigned char> image_after = SAV_WRITE_BYTES();
  ASSERT_EQ(image_after.size(), image_before.size());
  const std::size_t options_end = SAV_HEADER_BYTES + SAV_SETTINGS_BYTES;
  EXPECT_TRUE(std::equal(image_before.begin(), image_before.begin() + options_end, image_after.begin()));
  const auto study = static_cast<std::ptrdiff_t>(study_blocks_start(image_before));
  ASSERT_EQ(study, static_cast<std::ptrdiff_t>(study_blocks_start(image_after)));
  EXPECT_EQ(filestest::i32_at(image_before, static_cast<std::size_t>(study)), 1);  // the one monitored region
  EXPECT_TRUE(std::equal(image_before.begin() + study, image_before.end(), image_after.begin() + study));
  EXPECT_EQ(written("study_after.ntw"), network_before);
  EXPECT_EQ(written("study_after.ctg"), ctg_before);

  GROUP[1] = GROUP_REC{};
  GF.set_count(0);
  TDSCTG_SET_COUNT(0);
  MONITREG.set_count(0);
  UDT_COUNT = 0;
  UDTCOL_COUNT = 0;
  PFCTG_RESET_COUNT();
}

// A text line with its fields at the given columns (1-based).
std::string columns(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string s;
  for (const auto& [col, text] : parts) {
    const auto end = static_cast<std::size_t>(col - 1) + text.size();
    if (s.size() < end) s.resize(end, ' ');
    s.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  }
  return s + "\n";
}

// An Anarede file sets run options with its DOPC and DCTE records (automatic
// taps off, a mismatch tolerance of 0.5 MW, a load voltage threshold of 30 %,
// a smallest impedance of 0.02 %): in force while its case is compared, and
// the case in memory gets its own back with its network.
TEST_F(CompareCases, AnaredeFileLeavesTheRunOptionsOfTheCase) {
  const PF_SETTINGS_SETS settings_kept = PF_SETTINGS;
  PRM_MISMATCH_TOL = 0.002;
  PRM_ZMIN = 0.0003;
  PF_SETTINGS[PF_SET_NORMAL].VCONST_P = 0.7;
  PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP = L_FALSE;
  const PF_SETTINGS_SET normal = PF_SETTINGS[PF_SET_NORMAL];
  const auto file = scratch("other.pwf");
  spill(file, "TITU\nOther case\nDOPC\n" + columns({{1, "CTAP"}, {6, "D"}}) + "9999\nDCTE\n" +
                  columns({{1, "BASE"}, {6, "100."}, {13, "TEPA"}, {18, "0.5"}, {25, "VFLD"}, {30, "30."},
                           {37, "ZMIN"}, {42, "0.02"}}) +
                  "9999\nDBAR\n" + columns({{1, "  10"}, {8, "2"}, {10, "Swing"}, {23, "1000"}}) +
                  columns({{1, "  20"}, {10, "Load"}, {23, "1000"}, {56, "50."}, {61, "10."}}) + "9999\nDLIN\n" +
                  columns({{1, "  10"}, {9, "  20"}, {13, " 1"}, {24, "5."}}) + "9999\nFIM\n");
  bool read_seen = false;
  const auto in_between = [&](std::string_view) {
    read_seen = true;
    EXPECT_EQ(BUS.count(), 2);
    EXPECT_DOUBLE_EQ(PRM_MISMATCH_TOL, 0.005);  // 0.5 MW on 100 MVA
    EXPECT_DOUBLE_EQ(PRM_ZMIN, 0.0002);         // 0.02 %
    EXPECT_DOUBLE_EQ(PF_SETTINGS[PF_SET_NORMAL].VCONST_P, 0.3);
    EXPECT_TRUE(IS_TRUE(PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP));
  };
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(file.string(), in_between));
  EXPECT_TRUE(read_seen);
  EXPECT_TRUE(closing_line_shown());
  EXPECT_DOUBLE_EQ(PRM_MISMATCH_TOL, 0.002);
  EXPECT_DOUBLE_EQ(PRM_ZMIN, 0.0003);
  EXPECT_DOUBLE_EQ(PF_SETTINGS[PF_SET_NORMAL].VCONST_P, 0.7);
  EXPECT_FALSE(IS_TRUE(PF_SETTINGS[PF_SET_NORMAL].BLOCK_TAP));
  EXPECT_EQ(std::memcmp(&PF_SETTINGS[PF_SET_NORMAL], &normal, sizeof normal), 0);
  EXPECT_EQ(snapshot(), before_);
  PRM_SET_DEFAULTS();
  PF_SETTINGS = settings_kept;
}

TEST_F(CompareCases, FilesThatCannotBeComparedLeaveTheCase) {
  EXPECT_FALSE(COMPARE_CASES_WITH_FILE(scratch("notes.txt").string(), nullptr));
  EXPECT_TRUE(box_shown("Message", "Can only compare power flow data"));
  EXPECT_TRUE(ui::MSGWIN_LINES_SNAPSHOT().empty());
  EXPECT_EQ(snapshot(), before_);

  // A power-flow file that does not exist: nothing was read, so the report
  // lists every element of the case in memory as only in the previous file.
  ui::MSGWIN_CLEAR();
  COMPARE_CASES_WITH_FILE(scratch("missing.ntw").string(), nullptr);
  const std::vector<std::string> lines = report_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Different number of buses. Current =     0 Previous =     4");
  int previous_only = 0;
  for (const std::string& l : lines) previous_only += l.find("only in previous file") != std::string::npos ? 1 : 0;
  EXPECT_EQ(previous_only, 4 + 3 + 3 + 1 + 5);
  EXPECT_EQ(snapshot(), before_);
}

TEST_F(CompareCases, OptionsDialogShowsAndStoresTheOptions) {
  COMPARE_CASES_DEFAULTS();
  std::vector<std::string> shown;
  bool replace_shown = true;
  ui::HEADLESS_DIALOG_SCRIPT(PF_COMPARE_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    for (int id : {pfcompare::VOLTAGE_THRESHOLD, pfcompare::ANGLE_THRESHOLD, pfcompare::MVA_THRESHOLD}) {
      std::string t;
      ui::DLG_GET_TEXT(d, id, t, s);
      shown.push_back(t);
    }
    ui::DLG_GET_CHECK(d, pfcompare::REPLACE, replace_shown, s);
    ui::DLG_USER_CLICK(d, pfcompare::SHUNT_DATA, s);
    ui::DLG_USER_EDIT(d, pfcompare::VOLTAGE_THRESHOLD, "0.01 pu", s);
    ui::DLG_USER_EDIT(d, pfcompare::MVA_THRESHOLD, "big", s);
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  PF_COMPARE_DIALOG();
  EXPECT_EQ(shown, (std::vector<std::string>{" 0.0050", " 1.0000", " 0.5000"}));
  EXPECT_TRUE(replace_shown);  // the file's case stays by default
  EXPECT_TRUE(IS_TRUE(COMPARE_OK_FLAG));
  EXPECT_FALSE(IS_TRUE(COMPARE_OPTIONS.shunt));
  EXPECT_TRUE(IS_TRUE(COMPARE_OPTIONS.bus));
  EXPECT_DOUBLE_EQ(COMPARE_OPTIONS.voltage_threshold, 0.01);
  EXPECT_DOUBLE_EQ(COMPARE_OPTIONS.mva_threshold, 0.0);
  EXPECT_TRUE(box_shown("Message", "MVA Threshold"));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));

  // Cancel keeps what was stored.
  ui::HEADLESS_DIALOG_SCRIPT(PF_COMPARE_DIALOG_ID, [](Dialog& d) {
    int s = 0;
    ui::DLG_USER_CLICK(d, pfcompare::BUS_DATA, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  PF_COMPARE_DIALOG();
  EXPECT_FALSE(IS_TRUE(COMPARE_OK_FLAG));
  EXPECT_TRUE(IS_TRUE(COMPARE_OPTIONS.bus));
}

// A threshold the user does not touch comes back from OK as it was, also one
// too wide for the field's seven columns (a 250 MVA threshold).
TEST_F(CompareCases, OptionsDialogKeepsThresholdsTooWideForTheirField) {
  const struct {
    double value;
    const char* shown;  // nullptr: too wide for F7.4
  } cases[] = {{0.5, " 0.5000"}, {99.99, "99.9900"}, {250.0, nullptr}, {1234.5678, nullptr}, {-10.0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    COMPARE_CASES_DEFAULTS();
    COMPARE_OPTIONS.mva_threshold = c.value;
    COMPARE_OPTIONS.voltage_threshold = c.value;
    ui::BOXES_SHOWN_CLEAR();
    std::string mva, volt;
    ui::HEADLESS_DIALOG_SCRIPT(PF_COMPARE_DIALOG_ID, [&](Dialog& d) {
      int s = 0;
      ui::DLG_GET_TEXT(d, pfcompare::MVA_THRESHOLD, mva, s);
      ui::DLG_GET_TEXT(d, pfcompare::VOLTAGE_THRESHOLD, volt, s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    PF_COMPARE_DIALOG();
    EXPECT_EQ(mva.find('*'), std::string::npos) << mva;
    EXPECT_EQ(volt, mva);
    if (c.shown != nullptr) EXPECT_EQ(mva, c.shown);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_DOUBLE_EQ(COMPARE_OPTIONS.mva_threshold, c.value);
    EXPECT_DOUBLE_EQ(COMPARE_OPTIONS.voltage_threshold, c.value);
  }
}

TEST_F(CompareCases, MenuCommandRunsTheOptionsTheFileAndTheReport) {
  const auto file = other_case(replaced(kSplitCase, "     2, '2', 40.0,", "     2, '2', 45.0,"));
  FrameHooks saved = FRAME_HOOKS();
  FrameHooks hooks;
  hooks.file_open_dialog = [&](std::string_view, std::string& chosen) {
    chosen = file.string();
    return true;
  };
  FRAME_HOOKS_SET(hooks);
  ui::HEADLESS_DIALOG_SCRIPT(PF_COMPARE_DIALOG_ID, [](Dialog& d) {
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  FRAME_COMMAND(cmd::TOOLS_COMPARE_CASES);
  // Cancelled options: no file, no report.
  FRAME_COMMAND(cmd::TOOLS_COMPARE_CASES);
  FRAME_HOOKS_SET(saved);
  const std::vector<std::string> lines = report_lines();
  EXPECT_EQ(lines.size(), 7u);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Gen      2   ID 2  w/ different   MW. Current =      45.0 Previous =      40.0"),
            lines.end());
  int reports = 0;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) reports += l.rfind("File Comparison Tool", 0) == 0 ? 1 : 0;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(snapshot(), before_);
}

}  // namespace
}  // namespace kelvora::dlgtest
