// The security-region report: its store and the rows the methods write from
// their edge records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assessment/secreg/secreg_edges.h"
#include "assessment/secreg/secreg_report.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "steady/cpf_group.h"
#include "steady/pfctg.h"

namespace kelvora {
namespace {

std::vector<std::string> row_text(const SecregReport& r, int row) {
  std::vector<std::string> out;
  for (const SecregCell& c : r.cells[static_cast<std::size_t>(row)]) out.push_back(c.trimmed());
  return out;
}

class SecregReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SECREG_REPORT_CLOSE();
    GROUP[1].NAME = "NORTH";
    GROUP[2].NAME = "SOUTHWESTX";  // ten characters: no blank before ")"
    GROUP[3].NAME = "EAST";
    const double max[3] = {800.0, 400.0, 250.0};
    for (int g = 1; g <= 3; ++g) {
      GROUP[g].PGMAX = max[g - 1];
      GROUP[g].PGMIN = 0.0;
    }
  }
  void TearDown() override {
    SECREG_REPORT_CLOSE();
    for (int g = 1; g <= 3; ++g) GROUP[g] = GROUP_REC{};
  }
};

TEST_F(SecregReportTest, HeadCarriesTheColumnTableAndGroupNames) {
  EXPECT_FALSE(SECREG_REPORT_READ().has_value());  // not open: nothing to show
  SECREG_REPORT_OPEN();
  // The method start writes an empty report of 15 columns.
  SECREG_REPORT_HEAD(0, 15);
  auto r = SECREG_REPORT_READ();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rows, 0);
  ASSERT_EQ(r->columns, 15);
  EXPECT_TRUE(r->cells.empty());
  EXPECT_EQ(r->titles[0], "Direction");
  EXPECT_EQ(r->titles[6], "Distance in G1xG2(MW)");
  EXPECT_EQ(r->titles[7], "Code");
  for (int k = 8; k < 15; ++k) {
    EXPECT_EQ(r->titles[k], "");
    EXPECT_EQ(r->tips[k], "");
    EXPECT_EQ(r->modes[k], 0);
  }
  EXPECT_EQ(r->tips[3], "G1 (NORTH) Coordinate for Sec. Reg. Limit in MW");
  EXPECT_EQ(r->tips[4], "G2 (SOUTHWESTX) Coordinate for Sec. Reg. Limit in MW");
  EXPECT_EQ(r->tips[6], "Distance from OP in MW, considering G1 and G2 only");

  GROUP[2].NAME = "WEST";
  SECREG_REPORT_HEAD(3, 8);
  SECREG_REPORT_FIXED_ROWS(8, 512.34, 300.0, -99999.96);
  r = SECREG_REPORT_READ();
  ASSERT_EQ(r->columns, 8);
  EXPECT_EQ(r->modes, (std::vector<std::int32_t>{0, 0, -1, -1, -1, -1, 0, 0}));
  EXPECT_EQ(r->tips[4], "G2 (WEST) Coordinate for Sec. Reg. Limit in MW");
  ASSERT_EQ(r->cells.size(), 3u);
  EXPECT_EQ(r->cells[0][0].str(), " 0" + std::string(22, ' '));
  EXPECT_EQ(r->cells[0][2].str(), "               Operating");
  EXPECT_EQ(row_text(*r, 0),
            (std::vector<std::string>{" 0", "OpPoint", "               Operating", "   512.3", "   300.0",
                                      "********", "     0.0", ""}));
  EXPECT_EQ(row_text(*r, 1), (std::vector<std::string>{" 0", "MaxGen", "", "   800.0", "   400.0", "   250.0",
                                                       "     0.0", "  Maximum Generation"}));
  EXPECT_EQ(row_text(*r, 2), (std::vector<std::string>{" 0", "MinGen", "", "     0.0", "     0.0", "     0.0",
                                                       "     0.0", "  Mininum Generation"}));
}

TEST_F(SecregReportTest, AReaderSeesTheLastWholeReportWhileTheNextIsWritten) {
  SECREG_REPORT_OPEN();
  SECREG_REPORT_HEAD(3, 8);
  SECREG_REPORT_FIXED_ROWS(8, 1.0, 2.0, 3.0);
  SECREG_REPORT_HEAD(5, 8);
  SECREG_REPORT_FIXED_ROWS(8, 4.0, 5.0, 6.0);
  auto r = SECREG_REPORT_READ();
  EXPECT_EQ(r->rows, 3);
  EXPECT_EQ(r->cells[0][3].trimmed(), "     1.0");
  SecregRow row{};
  row[0] = " 1";
  SECREG_REPORT_ROW(row, 8);
  SECREG_REPORT_ROW(row, 8);
  r = SECREG_REPORT_READ();
  EXPECT_EQ(r->rows, 5);
  EXPECT_EQ(r->cells.size(), 5u);
  EXPECT_EQ(r->cells[0][3].trimmed(), "     4.0");
  // Rows beyond those the head declared are not taken.
  SECREG_REPORT_ROW(row, 8);
  EXPECT_EQ(SECREG_REPORT_READ()->cells.size(), 5u);
}

// Hand-made edges of a VSA2 run over five directions, two contingencies and
// one branch, 1001 to 205.3 circuit 1.
class SecregReportRows : public SecregReportTest {
 protected:
  void SetUp() override {
    SecregReportTest::SetUp();
    PFCTG_RESET_COUNT();
    int st = 0;
    for (const char* name : {"LINE A-B OUT", "GEN 3 TRIP AND A VERY LONG NAME"}) PFCTG_APPEND(name, st);
    BRANCH_ALLOC(2, st);
    ASSERT_EQ(st, 0);
    BRANCH_COUNT = 1;
    BRANCH[1].FROMBUS = EXTNUM{1001, 0};
    BRANCH[1].TOBUS = EXTNUM{205, 3};
    BRANCH[1].CKT = "1 ";
    SECREG_SET_NDIRECTIONS(5);
    m.NCTG = 2;
    SECREG_EDGES_INIT(m, st);
    ASSERT_EQ(st, 0);
    m.OPPG1 = 500.0;
    m.OPPG2 = 300.0;
    m.OPPG3 = 200.0;
    refreshed = 0;
    SECREG_UI_HOOKS.report_refresh = [this] {
      // The report is whole when the window is asked to show it.
      auto r = SECREG_REPORT_READ();
      if (r && static_cast<int>(r->cells.size()) == r->rows) ++refreshed;
    };
    SECREG_REPORT_OPEN();
  }
  void TearDown() override {
    SECREG_UI_HOOKS.report_refresh = nullptr;
    int st = 0;
    SECREG_EDGES_FREE(m, st);
    BRANCH_COUNT = 0;
    SECREG_SET_NDIRECTIONS(0);
    PFCTG_RESET_COUNT();
    SecregReportTest::TearDown();
  }
  static void set(EDGE_RECORD& e, int ctg, int elem, double dist, double g1, double g2, double g3,
                  const char* lim) {
    e.CTG = ctg;
    e.ELEM = elem;
    e.DIST = dist;
    e.PG1 = g1;
    e.PG2 = g2;
    e.PG3 = g3;
    e.LIMTEXT = lim;
  }
  SECREG_METHOD& m = SECREG_VSA2;
  int refreshed = 0;
};

TEST_F(SecregReportRows, EachFinishedDirectionListsItsInAndOutCrossings) {
  // 1: operating point inside; Out at 50 MW; thermal In named, thermal Out without a branch.
  set(m.VSEDGE(1, 1), 1, 0, 0.0, 500.0, 300.0, 200.0, "None");
  set(m.VSEDGE(2, 1), 1, 0, 50.0, 540.0, 330.0, 130.0, "Nose Limit");
  set(m.TLEDGE(1, 1), 2, 1, 12.5, 510.0, 307.5, 182.5, "");
  set(m.TLEDGE(2, 1), 2, 0, 30.0, 524.0, 318.0, 158.0, "");
  // 2: still running, whatever its records hold.
  set(m.VSEDGE(2, 2), 1, 0, 20.0, 520.0, 300.0, 180.0, "Nose Limit");
  // 3: no region, named contingency.
  set(m.VSEDGE(1, 3), 2, 0, -1.0, 0.0, 0.0, 0.0, "No Sec. Reg. Found");
  m.VSEDGE(1, 3).VALID = m.VSEDGE(2, 3).VALID = L_FALSE;
  m.TLEDGE(1, 3).CTG = 1;
  m.TLEDGE(1, 3).ELEM = 1;  // not shown without a region
  // 4: no region, no contingency named.
  m.VSEDGE(1, 4).VALID = m.VSEDGE(2, 4).VALID = L_FALSE;
  // 5: In at a generation limit 10 MW out; Out never set.
  set(m.VSEDGE(1, 5), 1, 0, 10.0, 506.0, 308.0, 186.0, "Generation Limit");
  for (int d : {1, 3, 4, 5}) m.VSEDGE(1, d).DONE = L_TRUE;

  VSA2_REPORT_WRITE();
  EXPECT_EQ(refreshed, 1);
  auto r = SECREG_REPORT_READ();
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->rows, 9);
  ASSERT_EQ(r->cells.size(), 9u);
  using Row = std::vector<std::string>;
  EXPECT_EQ(row_text(*r, 2)[1], "MinGen");
  EXPECT_EQ(row_text(*r, 3), (Row{" 1", "VS_Out", "LINE A-B OUT", "   540.0", "   330.0", "   130.0",
                                  "    50.0", "Nose Limit"}));
  EXPECT_EQ(row_text(*r, 4), (Row{" 1", "TL_In", "GEN 3 TRIP AND A VERY LO", "   510.0", "   307.5", "   182.5",
                                  "    12.5", "1001-205.3#1"}));
  EXPECT_EQ(row_text(*r, 5), (Row{" 3", "NO VS", "GEN 3 TRIP AND A VERY LO", "", "", "", "",
                                  "No Sec. Reg. Found"}));
  EXPECT_EQ(row_text(*r, 6), (Row{" 4", "NO VS", "", "", "", "", "", "Base case failed"}));
  EXPECT_EQ(row_text(*r, 7), (Row{" 5", "VS_In", "None", "   506.0", "   308.0", "   186.0", "    10.0",
                                  "Generation Limit"}));
  EXPECT_EQ(row_text(*r, 8), (Row{" 5", "VS_Out", "", "     0.0", "     0.0", "     0.0", "********", ""}));

  // The DSA2 edition names its rows with a leading blank.
  int st = 0;
  SECREG_EDGES_FREE(m, st);
  SECREG_DSA2.NCTG = 0;
  SECREG_EDGES_INIT(SECREG_DSA2, st);
  SECREG_DSA2.VSEDGE(1, 2).DONE = L_TRUE;
  SECREG_DSA2.VSEDGE(2, 2).DIST = 25.0;
  SECREG_DSA2.VSEDGE(1, 2).DIST = 5.0;
  SECREG_DSA2.VSEDGE(1, 4).DONE = L_TRUE;
  SECREG_DSA2.VSEDGE(1, 4).VALID = L_FALSE;
  DSA2_REPORT_WRITE();
  r = SECREG_REPORT_READ();
  ASSERT_EQ(r->rows, 6);
  EXPECT_EQ(r->cells[3][1].trimmed(), " DS_In");
  EXPECT_EQ(r->cells[4][1].trimmed(), " DS_Out");
  EXPECT_EQ(r->cells[5][1].trimmed(), "NO DS");
  SECREG_EDGES_FREE(SECREG_DSA2, st);
}

// Voltage-violation crossings are only plotted, never listed: whatever
// VVEDGE holds (crossings of their own with a contingency and a bus, one at
// the operating point, copies of the stability edge, invalid ones), each
// direction has its stability and thermal rows alone, and the head counts
// just those.
TEST_F(SecregReportRows, VoltageViolationCrossingsHaveNoRows) {
  int st = 0;
  BUS_ALLOC(4, st);
  ASSERT_EQ(st, 0);
  BUS.set_count(2);
  BUS[1].NUM = EXTNUM{14, 0};
  BUS[2].NUM = EXTNUM{205, 3};
  for (int d : {1, 2, 3}) {
    m.VSEDGE(1, d).DONE = L_TRUE;
    set(m.VSEDGE(2, d), 1, 0, 60.0, 560.0, 300.0, 140.0, "Nose Limit");
  }
  // 1: both crossings of their own, the In one 8 MW out, beside a thermal In crossing.
  set(m.TLEDGE(1, 1), 2, 1, 12.5, 510.0, 307.5, 182.5, "");
  set(m.VVEDGE(1, 1), 2, 2, 8.0, 508.0, 300.0, 192.0, "");
  set(m.VVEDGE(2, 1), 1, 1, 45.0, 545.0, 300.0, 155.0, "");
  // 2: the In crossing at the operating point, the Out one a copy of the stability edge's.
  set(m.VVEDGE(1, 2), 1, 1, 0.0, 500.0, 300.0, 200.0, "");
  set(m.VVEDGE(2, 2), 0, 0, 60.0, 560.0, 300.0, 140.0, "");
  // 3: named but no longer valid, and an Out crossing naming no bus.
  set(m.VVEDGE(1, 3), 1, 1, 9.0, 509.0, 300.0, 191.0, "");
  m.VVEDGE(1, 3).VALID = L_FALSE;
  set(m.VVEDGE(2, 3), 1, 0, 40.0, 540.0, 300.0, 160.0, "");

  VSA2_REPORT_WRITE();
  const auto r = SECREG_REPORT_READ();
  ASSERT_TRUE(r.has_value());
  // Three fixed rows; direction 1 its Out and thermal In rows; 2 and 3 their Out rows.
  ASSERT_EQ(r->rows, 3 + 2 + 1 + 1);
  ASSERT_EQ(r->cells.size(), 7u);
  using Row = std::vector<std::string>;
  const Row out_row{"VS_Out", "LINE A-B OUT", "   560.0", "   300.0", "   140.0", "    60.0", "Nose Limit"};
  const struct {
    int row;
    const char* direction;
  } outs[] = {{3, " 1"}, {5, " 2"}, {6, " 3"}};
  for (const auto& o : outs) {
    Row want{o.direction};
    want.insert(want.end(), out_row.begin(), out_row.end());
    EXPECT_EQ(row_text(*r, o.row), want) << "row " << o.row;
  }
  EXPECT_EQ(row_text(*r, 4), (Row{" 1", "TL_In", "GEN 3 TRIP AND A VERY LO", "   510.0", "   307.5", "   182.5",
                                  "    12.5", "1001-205.3#1"}));
  BUS_FREE(st);
}

}  // namespace
}  // namespace kelvora
