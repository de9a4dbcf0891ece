// The time-domain report tables from a contingency table filled by hand:
// the summary's verdicts, the margin rows, a voltage list, the overloads and
// the angle tables, each cell as its format writes it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "dynamics/events/criteria.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "reports/report_build.h"
#include "reports/report_buffer.h"

namespace kelvora {
namespace {

std::string cell(const FText<15>& f) { return f.str(); }
// Pads before cutting, so an expected text of either length comes out at exactly 15 characters,
// the width of a report cell: "Ok" gets 13 blanks behind it.
std::string cell15(const std::string& s) { return (s + std::string(15, ' ')).substr(0, 15); }

class TimeDomainTables : public ::testing::Test {
 protected:
  // The network, the contingency table and the criteria are globals, so each test rebuilds them
  // here. The clear comes before the count and the names, so the three records start without
  // results from an earlier test.
  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0, 2, 3, 7);
    bustest::add_bus(102, 0, 1, 1, 1);
    bustest::add_bus(103, 0, 1, 2, 1);
    bustest::add_branch(EXTNUM{101, 0}, EXTNUM{102, 0});
    BRANCH[1].CKT = "1 ";
    bustest::link_all();
    TDSCTG_CLEAR_TABLE();
    TDS_CRITERIA = TDS_CRITERIA_REC{};
    TDSCTG_SET_COUNT(3);
    TDSCTG[1].NAME = "A NAME LONGER THAN FIFTEEN";
    TDSCTG[2].NAME = "UNSTABLE";
    TDSCTG[3].NAME = "NEVER RUN";
  }
  void TearDown() override {
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 15.0;
  }
  // Each call refills report buffer 1 and returns that same object. A reference kept from an
  // earlier call therefore shows the newest table, and the checks on one table must come before
  // the next build. The status starts at -1, so a builder that never sets it fails the check;
  // EXPECT is used because ASSERT needs a function returning void.
  static const ReportBuffer& build(const char* name) {
    int status = -1;
    REPORT_BUILD(REPORT_NAME_OF(name), 1, status);
    EXPECT_EQ(status, 0) << name;
    return REPORT_BUFFER(1);
  }
  // Contingency 1 assessed and secure but for one sag and an overload.
  static void assessed() {
    TDSCTG_REC& a = TDSCTG[1];
    a.ASSESS_DONE = a.ASSESS_MARGIN_OK = a.ASSESS_DAMP_OK = a.CONVERGED = -1;
    a.NILBUS = 2;
    a.ILBUS[0] = EXTNUM{102, 0};
    a.ILBUS[1] = EXTNUM{103, 0};
    // The two loadings lie on either side of the limit: 100.01 is listed as an overload, 100.0 is
    // not, so the thermal table has one row out of two stored entries.
    a.NTHRM = 2;
    a.THRMF[0] = EXTNUM{102, 0};
    a.THRMT[0] = EXTNUM{101, 0};
    a.THRMC[0] = "1 ";
    a.THRMV[0] = 100.01;
    a.THRMF[1] = EXTNUM{101, 0};
    a.THRMT[1] = EXTNUM{102, 0};
    a.THRMC[1] = "1 ";
    a.THRMV[1] = 100.0;
    a.NMBUS = 1;
    a.MBUS[0] = EXTNUM{102, 0};
    a.BISLND[0] = 1;
    a.MARGIN[0] = a.MARGIN_[0] = 0.25;
    // Only group margins below 900 get a row. The fill of 999.0 keeps the groups out, and 899.9999
    // at index 1 brings in one, shown as "Group2" because the index counts from 0. Contingency 2
    // is filled with exactly 900.0 and so lists no group.
    a.GMARGIN.fill(999.0);
    a.GMARGIN_.fill(999.0);
    a.GMARGIN[1] = 899.9999;
    // Contingency 2 ran and lost synchronism; its run did not settle.
    TDSCTG_REC& u = TDSCTG[2];
    u.ASSESS_DONE = -1;
    u.ASSESS_MARGIN_OK = u.ASSESS_DAMP_OK = u.CONVERGED = 0;
    u.NMBUS = 1;
    u.MBUS[0] = EXTNUM{102, 0};
    u.MARGIN[0] = u.MARGIN_[0] = -1.5;
    u.GMARGIN.fill(900.0);
    u.GMARGIN_.fill(900.0);
  }
};

TEST_F(TimeDomainTables, SummaryGivesOneVerdictPerCriterion) {
  assessed();
  // Switching this criterion off turns column 6 to "Not Checked" even for contingency 1, which was
  // assessed and converged.
  TDS_CRITERIA.on[4] = L_FALSE;  // instantaneous swell off
  const ReportBuffer& b = build("Time Domain");
  // One key column and 13 verdicts. SUBITEM(1) is the first cell after the key, while the expected
  // vectors count from 0, hence the j - 1 below.
  ASSERT_EQ(b.head.COLCOUNT, 14);
  ASSERT_EQ(b.head.ROWCOUNT, 3);
  // The name is cut to 15 characters, then padded to the 20 of the key.
  EXPECT_EQ(b.row(1).ROWKEY.str(), "A NAME LONGER T     ");
  const std::vector<std::string> first{"Ok", "Ok", "Ok", "Ok", "Not OK", "Not Checked", "Ok", "Ok",
                                       "Not OK", "Ok", "Ok", "No", "No"};
  const std::vector<std::string> second{"Not OK", "Not OK", "Ok", "Ok", "Ok", "Not Checked", "Not Checked",
                                        "Not Checked", "Not Checked", "Not Checked", "Not Checked",
                                        "Not Checked", "Not Checked"};
  for (int j = 1; j <= 13; ++j) {
    EXPECT_EQ(cell(b.row(1).SUBITEM(j)), cell15(first[static_cast<std::size_t>(j - 1)])) << j;
    EXPECT_EQ(cell(b.row(2).SUBITEM(j)), cell15(second[static_cast<std::size_t>(j - 1)])) << j;
    EXPECT_EQ(cell(b.row(3).SUBITEM(j)), cell15("Not Checked")) << j;
  }
  // A loading of exactly 100 percent is no overload.
  TDSCTG[1].THRMV[0] = 100.0;
  // The table must be built again to see the changed loading. Both stored entries are now at
  // 100.0, so the thermal verdict in column 9 turns from "Not OK" to "Ok".
  EXPECT_EQ(cell(build("Time Domain").row(1).SUBITEM(9)), cell15("Ok"));
}

TEST_F(TimeDomainTables, ListsShowTheStoredEntriesWithTheirBuses) {
  assessed();
  const ReportBuffer& m = build("Margin");
  ASSERT_EQ(m.head.ROWCOUNT, 3);  // machine of 1, its listed group, machine of 2
  EXPECT_EQ(cell(m.row(1).SUBITEM(1)).substr(0, 9), "   102   ");
  EXPECT_EQ(cell(m.row(1).SUBITEM(5)), cell15("    0.2500"));
  EXPECT_EQ(cell(m.row(1).SUBITEM(7)), cell15(" No"));
  EXPECT_EQ(cell(m.row(2).SUBITEM(1)), cell15("Group2"));
  EXPECT_EQ(cell(m.row(2).SUBITEM(2)), cell15(" 0 "));
  EXPECT_EQ(cell(m.row(3).SUBITEM(5)), cell15("   -1.5000"));

  const ReportBuffer& v = build("VsagInst");
  ASSERT_EQ(v.head.COLCOUNT, 4);
  ASSERT_EQ(v.head.ROWCOUNT, 2);
  EXPECT_EQ(cell(v.row(1).SUBITEM(1)).substr(0, 9), "   102   ");
  EXPECT_EQ(cell(v.row(1).SUBITEM(2)), cell15("  1"));
  EXPECT_EQ(cell(v.row(1).SUBITEM(3)), cell15("   1"));

  const ReportBuffer& t = build("Thermal Viol(TDS)");
  ASSERT_EQ(t.head.ROWCOUNT, 1);
  EXPECT_EQ(cell(t.row(1).SUBITEM(1)), cell15("   102   "));
  EXPECT_EQ(cell(t.row(1).SUBITEM(3)), cell15("   101    #1 "));
  EXPECT_EQ(cell(t.row(1).SUBITEM(6)), cell15("   100.01"));

  // The steady angles: listed only when machines 1 and 2 both have one.
  TDSCTG[1].ASSESS_ANGLE1 = 35.2;
  TDSCTG[1].ASSESS_ANGLE2 = -12.0;
  // Contingency 2 gets only the first angle; its second stays as the clear left it, so the record
  // is skipped and one row remains.
  TDSCTG[2].ASSESS_ANGLE1 = 35.2;
  TDS_CRITERIA.angle_bus[0] = EXTNUM{1001, 0};
  const ReportBuffer& a = build("Max Steady Angle");
  ASSERT_EQ(a.head.ROWCOUNT, 1);
  EXPECT_EQ(REPORT_TEXT_SHOWN(a.head.COLNAME(2).view()), "  1001");
  EXPECT_EQ(cell(a.row(1).SUBITEM(2)), cell15("   -12.00"));
  EXPECT_EQ(cell(a.row(1).SUBITEM(3)), cell15("     0.00"));
  // This table takes its rows from RESERVED, which is not filled here; the steady angles set above
  // do not count for it.
  EXPECT_EQ(build("Max Trans Angle").head.ROWCOUNT, 0);
  EXPECT_EQ(build("Damping").head.ROWCOUNT, 0);
  EXPECT_EQ(build("Protection Events").head.ROWCOUNT, 0);
}

// A list read after a run starts with no results: the angle tables, which
// list every record holding angles, show nothing of the run before.
TEST_F(TimeDomainTables, EmptiedTableShowsNothingOfTheRunBefore) {
  assessed();
  TDSCTG[1].ASSESS_ANGLE1 = 35.2;
  TDSCTG[1].ASSESS_ANGLE2 = -12.0;
  TDSCTG[2].RESERVED = {1.25, 80.0, 95.5, 120.0};
  // Both angle tables must show a row first, otherwise the zero counts after the clear would prove
  // nothing.
  ASSERT_EQ(build("Max Steady Angle").head.ROWCOUNT, 1);
  ASSERT_EQ(build("Max Trans Angle").head.ROWCOUNT, 1);

  TDSCTG_CLEAR_TABLE();
  // The new list reuses records 1 and 2, the very ones that held results, so any value left behind
  // would show up under the new names.
  TDSCTG_SET_COUNT(2);
  TDSCTG[1].NAME = "NEXT LIST A";
  TDSCTG[2].NAME = "NEXT LIST B";
  for (const char* table : {"Max Steady Angle", "Max Trans Angle", "Margin", "Thermal Viol(TDS)", "Damping"})
    EXPECT_EQ(build(table).head.ROWCOUNT, 0) << table;
  const ReportBuffer& s = build("Time Domain");
  ASSERT_EQ(s.head.ROWCOUNT, 2);
  for (int j = 1; j <= 13; ++j) EXPECT_EQ(cell(s.row(1).SUBITEM(j)), cell15("Not Checked")) << j;
}

}  // namespace
}  // namespace kelvora
