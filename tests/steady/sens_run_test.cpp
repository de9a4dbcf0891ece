// The sensitivity run on small cases worked by hand, its report file record
// by record, the lists built from the study data, and the run's failures.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "reports/report_build.h"
#include "sens_fixture.h"

namespace kelvora {
namespace {

using namespace senstest;

// Three buses in a ring, every line X = 0.1 pu and R = 0: swing 1, a
// generator at 2 holding 1.0 pu without output, a 20 MW load at 3. By
// superposition on equal reactances (lossless, angles small):
// - an injection at 2 taken by the swing flows 2/3 directly on 2-1 and 1/3
//   round 2-3-1;
// - the load at 3 is fed 2/3 on 1-3 (13.33 MW) and 1/3 on 1-2-3 (6.67 MW);
//   opening 1-2 moves those 6.67 MW onto 1-3.
struct Ring {
  int b1 = 0, b2 = 0, b3 = 0;
  int l12 = 0, l23 = 0, l13 = 0;
};

Ring ring() {
  Ring r;
  new_case(10, 10);
  r.b1 = add_bus(1, 3, 1.0);
  r.b2 = add_bus(2, 2, 1.0);
  r.b3 = add_bus(3, 0, 1.0);
  r.l12 = add_branch(r.b1, r.b2, 0.0, 0.1, 0.0);
  r.l23 = add_branch(r.b2, r.b3, 0.0, 0.1, 0.0);
  r.l13 = add_branch(r.b1, r.b3, 0.0, 0.1, 0.0);
  for (int b : {r.l12, r.l23, r.l13}) BRANCH[b].CKT = "1 ";
  BUS[r.b1].NAME = "NORTH";
  BUS[r.b2].NAME = "EAST";
  BUS[r.b3].NAME = "SOUTH";
  add_gen(r.b1, 0.2, 0.0, -9.0, 9.0);
  add_gen(r.b2, 0.0, 0.0, -9.0, 9.0);
  add_load(r.b3, 0.2, 0.0);
  finish();
  return r;
}

class SensRing : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = ring();
    ASSERT_NO_FATAL_FAILURE(solve_tight());
  }
  void TearDown() override { SENS_DATA_CLEAR(); }
  Ring r_;
};

TEST_F(SensRing, FlowIndicesSplitTwoThirdsOneThird) {
  start_study(1);
  add_control_bus(2, 10.0);
  add_function_branch(EXTNUM{2, 0}, EXTNUM{1, 0}, "1");  // against the branch's order: flow leaving bus 2
  add_function_branch(EXTNUM{2, 0}, EXTNUM{3, 0}, "1");
  int s = 0;
  SENS_RUN_KEEPING_TABLES(s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(SENS_CNTRL_COUNT, 1);
  ASSERT_EQ(SENS_FUN_COUNT, 2);
  EXPECT_EQ(SENS_FUN[1].DIR, -1.0);
  // Index = base x response / delta.
  EXPECT_NEAR(100.0 * SENS_M(1, 1) / 10.0, 2.0 / 3.0, 5e-4);
  EXPECT_NEAR(100.0 * SENS_M(1, 2) / 10.0, 1.0 / 3.0, 5e-4);
}

TEST_F(SensRing, OpeningMovesOneThirdOfTheLoadOntoTheOtherPath) {
  start_study(4);
  add_control_branch(EXTNUM{1, 0}, EXTNUM{2, 0}, "1", 0.0);
  add_function_branch(EXTNUM{1, 0}, EXTNUM{3, 0}, "1");
  add_function_branch(EXTNUM{1, 0}, EXTNUM{2, 0}, "1");
  SENS_CTRL_IN_ROWS = L_FALSE;
  SENS_REPORT_ESTIMATES = L_TRUE;
  int s = 0;
  SENS_RUN_KEEPING_TABLES(s);
  ASSERT_EQ(s, 0);
  EXPECT_NEAR(100.0 * SENS_M(1, 1), 20.0 / 3.0, 0.01);
  // The opened branch itself is not computed; its report cells say it carries nothing.
  EXPECT_EQ(SENS_M(1, 2), 0.0);
  SensReportTable t;
  ASSERT_TRUE(SENS_REPORT_READ(t));
  ASSERT_EQ(t.rows, 2);
  ASSERT_EQ(t.columns, 6);
  // Functions in rows: Bus 1, B1 Name, Bus 2 #Circ, B2 Name, BC_Flow (MW), then the opening.
  EXPECT_EQ(t.cells[0][3], "   13.3        ");
  EXPECT_EQ(t.cells[0][4], "   20.0        ");
  EXPECT_EQ(t.cells[1][3], "    6.7        ");
  EXPECT_EQ(t.cells[1][4], "    0.0        ");
}

// The Sensitivity report table is the run's report file, copied: titles,
// numeric keys, 15-character cells; nothing before a run opened the file.
TEST_F(SensRing, TheSensitivityReportTableCopiesTheRunsFile) {
  SENS_REPORT_CLOSE();
  REPORT_NAMES_INIT();
  int status = -1;
  REPORT_BUFFER(1).head.COLCOUNT = 0;
  REPORT_BUILD(REPORT_NAME_OF("Sensitivity"), 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(REPORT_BUFFER(1).head.COLCOUNT, 0);
  start_study(4);
  add_control_branch(EXTNUM{1, 0}, EXTNUM{2, 0}, "1", 0.0);
  add_function_branch(EXTNUM{1, 0}, EXTNUM{3, 0}, "1");
  add_function_branch(EXTNUM{1, 0}, EXTNUM{2, 0}, "1");
  SENS_CTRL_IN_ROWS = L_FALSE;
  SENS_REPORT_ESTIMATES = L_TRUE;
  SENS_RUN_KEEPING_TABLES(status);
  ASSERT_EQ(status, 0);
  SensReportTable t;
  ASSERT_TRUE(SENS_REPORT_READ(t));
  REPORT_BUILD(REPORT_NAME_OF("Sensitivity"), 1, status);
  ASSERT_EQ(status, 0);
  const ReportBuffer& b = REPORT_BUFFER(1);
  ASSERT_EQ(b.head.ROWCOUNT, t.rows);
  ASSERT_EQ(b.head.COLCOUNT, t.columns);
  EXPECT_EQ(b.head.MODE[0], -1);
  EXPECT_EQ(b.head.ELEMKIND, 0);
  for (int c = 1; c <= t.columns; ++c)
    EXPECT_EQ(REPORT_TEXT_SHOWN(b.head.COLNAME(c).view()), REPORT_TEXT_SHOWN(t.titles[c - 1]));
  for (int r = 1; r <= t.rows; ++r) {
    EXPECT_EQ(b.row(r).ROWKEY.str(), t.keys[r - 1]);
    for (int c = 1; c < t.columns; ++c) EXPECT_EQ(b.row(r).SUBITEM(c).str(), t.cells[r - 1][c - 1]);
  }
  EXPECT_EQ(b.row(1).SUBITEM(4).str(), "   13.3        ");
  EXPECT_EQ(b.row(1).SUBITEM(5).str(), "   20.0        ");
}

// Records of the report file as printable lines: integers in decimal, texts
// with NUL shown as '|'.
std::string text_of(const std::string& rec) {
  std::string s = rec;
  for (char& c : s) {
    if (c == '\0') c = '|';
  }
  return s;
}

std::vector<std::int32_t> ints_of(const std::string& rec) {
  std::vector<std::int32_t> v;
  for (std::size_t at = 0; at + 4 <= rec.size(); at += 4) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(rec[at + static_cast<std::size_t>(k)])) << (8 * k);
    v.push_back(static_cast<std::int32_t>(u));
  }
  return v;
}

std::string pad(const std::string& s, std::size_t n) {
  std::string t = s;
  t.resize(n, ' ');
  return t;
}

TEST_F(SensRing, ReportFileLayoutLineForLine) {
  start_study(1);
  add_control_bus(2, 10.0);
  add_function_branch(EXTNUM{2, 0}, EXTNUM{1, 0}, "1");
  add_function_branch(EXTNUM{2, 0}, EXTNUM{3, 0}, "1");
  int s = 0;
  SENS_RUN(s);
  ASSERT_EQ(s, 0);
  ASSERT_TRUE(SENS_REPORT_IS_OPEN());
  const std::vector<std::string>& rec = SENS_REPORT_RECORDS();
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_EQ(ints_of(rec[0]), (std::vector<std::int32_t>{1, 6}));
  EXPECT_EQ(text_of(rec[1]), pad("Bus|", 24) + pad("Bus Name|", 24) + pad("BC_Pg(MW)|", 24) + pad("dPg(MW)|", 24) +
                                 pad("2_1#1", 23) + "|" + pad("2_3#1", 23) + "|");
  // Word k is the sort mode of column k + 1: the name sorts as text.
  EXPECT_EQ(ints_of(rec[2]), (std::vector<std::int32_t>{0, -1, -1, -1, -1, -1}));
  const std::string heading = pad("MW flow variation as % of MW change in Pg", 60);
  EXPECT_EQ(rec[3], std::string(60, ' ') + heading + heading + heading +
                        pad("EAST        _NORTH        BC_Flow=-6.7(MW)", 60) +
                        pad("EAST        _SOUTH        BC_Flow=6.7(MW)", 60));
  // Bus 2 gives nothing in the base case; 0.667 and 0.333 shown with one decimal.
  EXPECT_EQ(rec[4], pad("     2", 24) + pad("EAST", 24) + pad("    0.0", 24) + pad("   10.0", 24) + pad("    0.7", 24) +
                        pad("    0.3", 24));
  SensReportTable t;
  ASSERT_TRUE(SENS_REPORT_READ(t));
  EXPECT_EQ(t.titles, (std::vector<std::string>{"Bus", "Bus Name", "BC_Pg(MW)", "dPg(MW)", pad("2_1#1", 23), pad("2_3#1", 23)}));
  EXPECT_EQ(t.keys, (std::vector<std::string>{pad("     2", 20)}));
  // The run released its tables; the file alone holds the result.
  EXPECT_EQ(SENS_MATRIX.size(), 0u);
}

TEST_F(SensRing, RunLeavesItsSetUpInTheCase) {
  // A generator with no reactive range: the run's set-up moves its output to
  // a limit and gives it a fixed-output code, and both stay after the run;
  // the flows it computed again at the same point are those it found.
  GENUNIT[GEN[r_.b2].LIST].QMIN = 0.0;
  GENUNIT[GEN[r_.b2].LIST].QMAX = 0.001;
  GEN_SUM_UNITS(r_.b2);
  GEN[r_.b2].QG = 0.0005;
  const BusRecord b2 = BUS[r_.b2];
  const GEN_REC g2 = GEN[r_.b2];
  const BRANCHF_REC f = BRANCHF[r_.l13];
  const double p3 = BUS[r_.b3].PCALC;
  start_study(3);
  add_control_bus(1, 0.01);
  add_function_bus(3);
  int s = 0;
  SENS_RUN(s);
  ASSERT_EQ(s, 0);
  ASSERT_NE(b2.TIPO, eq::PV_LIMIT);
  EXPECT_EQ(BUS[r_.b2].TIPO, eq::PV_LIMIT);
  EXPECT_EQ(BUS[r_.b2].TB, b2.TB);
  EXPECT_TRUE(GEN[r_.b2].QG == g2.QMIN || GEN[r_.b2].QG == g2.QMAX) << GEN[r_.b2].QG;
  EXPECT_NEAR(BRANCHF[r_.l13].PFROM, f.PFROM, 1e-12);
  EXPECT_NEAR(BUS[r_.b3].PCALC, p3, 1e-12);
}

TEST_F(SensRing, SingularJacobianGivesNoTableAndAFailedStatus) {
  // A first run leaves a table.
  start_study(2);
  add_control_bus(3, 1.0);
  add_function_bus(3);
  int s = 0;
  SENS_RUN(s);
  ASSERT_EQ(s, 0);
  ASSERT_TRUE(SENS_REPORT_IS_OPEN());
  // Bus 3 loses every admittance: its rows of the Jacobian are empty.
  for (int b : {r_.l23, r_.l13}) {
    BRANCH[b].G = 0.0;
    BRANCH[b].B = 0.0;
  }
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  const std::vector<std::string> lines = testing_core::slave_lines([&] { SENS_RUN(s); });
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  EXPECT_EQ(s, SENS_FACTOR_FAILED);
  EXPECT_FALSE(SENS_REPORT_IS_OPEN());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error (Sensitivity): Jacobian could not be factorised; no sensitivities computed.");
}

TEST_F(SensRing, NoValidElementClosesTheReportQuietly) {
  start_study(2);
  add_control_bus(3, 1.0);
  add_function_bus(3);
  int s = 0;
  SENS_RUN(s);
  ASSERT_TRUE(SENS_REPORT_IS_OPEN());
  // Bus 2 carries no load: no valid control.
  start_study(2);
  add_control_bus(2, 1.0);
  add_function_bus(3);
  SENS_RUN(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(SENS_CNTRL_COUNT, 0);
  EXPECT_FALSE(SENS_REPORT_IS_OPEN());
}

TEST_F(SensRing, ListsDropInvalidAndRepeatedElements) {
  start_study(1);
  add_control_bus(2, 1.0);
  add_control_bus(2, 5.0);   // repeated: the first naming is kept
  add_control_bus(3, 1.0);   // a load bus without generation
  add_function_branch(EXTNUM{2, 0}, EXTNUM{1, 0}, "1");
  add_function_branch(EXTNUM{2, 0}, EXTNUM{1, 0}, "1");  // against its order: listed each time
  int s = 0;
  SENS_CNTRL_BUILD(s);
  SENS_FUN_BUILD(s);
  ASSERT_EQ(SENS_CNTRL_COUNT, 1);
  EXPECT_EQ(SENS_CNTRL[1].DELTA, 1.0);
  // The counting pass counted the repeat too.
  EXPECT_EQ(SENS_CNTRL.capacity(), 2);
  EXPECT_EQ(SENS_FUN_COUNT, 2);

  // In its own order a repeated branch is listed once.
  start_study(1);
  add_function_branch(EXTNUM{1, 0}, EXTNUM{2, 0}, "1");
  add_function_branch(EXTNUM{1, 0}, EXTNUM{2, 0}, "1");
  add_function_area(1);  // every branch of area 1, in its own order
  SENS_FUN_BUILD(s);
  EXPECT_EQ(SENS_FUN_COUNT, 3);

  // Reactive generation of an area yields nothing; a voltage function on a
  // generator holding its voltage neither.
  start_study(7);
  add_function_area(1);
  add_function_bus(2);
  add_function_bus(1);
  SENS_FUN_BUILD(s);
  EXPECT_EQ(SENS_FUN_COUNT, 2);
  start_study(2);
  add_function_bus(2);
  add_function_bus(1);
  SENS_FUN_BUILD(s);
  ASSERT_EQ(SENS_FUN_COUNT, 1);
  EXPECT_EQ(SENS_FUN[1].ELEM, r_.b1);
}

TEST(SensCodes, KeywordsAndElementWords) {
  struct Row {
    const char* text;
    int type;
  };
  for (const Row& r : {Row{"dpf/dpg   ", 1}, Row{"DV/DPL    ", 2}, Row{"DQG/DQSHX ", 7}, Row{"DQG/DQS   ", 0},
                       Row{"dqg/dpf", 8}, Row{"DV/DTAP", 6}}) {
    std::string t = r.text;
    EXPECT_EQ(SENS_TYPE_CODE(t), r.type) << r.text;
  }
  for (const Row& r : {Row{"area", 2}, Row{"Bus       ", 1}, Row{"BRANCH", 3}, Row{"AREAX", 0}}) {
    std::string t = r.text;
    EXPECT_EQ(SENS_ELEMENT_KIND(t), r.type) << r.text;
  }
}

}  // namespace
}  // namespace kelvora
