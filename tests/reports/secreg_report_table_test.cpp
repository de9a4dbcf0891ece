// The Security Region table of the report window, read from the report that
// the last security-region run wrote.

#include <gtest/gtest.h>

#include <string>

#include "assessment/secreg/secreg_report.h"
#include "reports/report_buffer.h"
#include "reports/report_build.h"
#include "steady/cpf_group.h"

namespace kelvora {
namespace {

const ReportBuffer& build_security_region() {
  int status = -1;
  REPORT_BUILD(REPORT_NAME_OF("Security Region"), 1, status);
  EXPECT_EQ(status, 0);
  return REPORT_BUFFER(1);
}

TEST(SecurityRegionTable, ShowsTheStoredReportWithItsColumns) {
  SECREG_REPORT_CLOSE();
  REPORT_BUFFER(1).head.COLCOUNT = 7;
  // Before any run: no columns, no rows, no complaint.
  EXPECT_EQ(build_security_region().head.COLCOUNT, 0);
  EXPECT_EQ(REPORT_BUFFER(1).head.ROWCOUNT, 0);

  SECREG_REPORT_OPEN();
  SECREG_REPORT_HEAD(0, 15);
  const ReportBuffer& empty = build_security_region();
  EXPECT_EQ(empty.head.COLCOUNT, 15);
  EXPECT_EQ(empty.head.ROWCOUNT, 0);
  EXPECT_EQ(REPORT_TEXT_SHOWN(empty.head.COLNAME(1).view()), "Direction");

  GROUP[1].NAME = "NORTH";
  SECREG_REPORT_HEAD(4, 8);
  SECREG_REPORT_FIXED_ROWS(8, 500.0, 300.0, 200.0);
  SecregRow row{};
  row[0] = "12";
  row[1] = "VS_Out";
  row[2] = "A NAME OF TWENTY-FOUR CH";
  row[3] = "   540.0";
  row[6] = "    50.0";
  row[7] = "Nose Limit";
  SECREG_REPORT_ROW(row, 8);
  const ReportBuffer& b = build_security_region();
  ASSERT_EQ(b.head.COLCOUNT, 8);
  ASSERT_EQ(b.head.ROWCOUNT, 4);
  EXPECT_EQ(REPORT_TEXT_SHOWN(b.head.COLNAME(4).view()), "UG1 (MW)");
  EXPECT_EQ(b.head.COLTIP(4).trimmed(), "G1 (NORTH) Coordinate for Sec. Reg. Limit in MW");
  // Mode k sorts the cell after the key, k: the generations and the distance as numbers.
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(b.head.MODE[static_cast<std::size_t>(k)], k >= 3 && k <= 6 ? -1 : 0) << k;
  // The key, the direction number, is a numeric key as in the Sensitivity table.
  EXPECT_EQ(b.head.MODE[0], -1);
  EXPECT_EQ(b.row(1).ROWKEY.trimmed(), " 0");
  EXPECT_EQ(b.row(1).SUBITEM(1).trimmed(), "OpPoint");
  EXPECT_EQ(b.row(1).SUBITEM(2).str(), "               ");  // "Operating" lies beyond the first 15 characters
  EXPECT_EQ(b.row(4).ROWKEY.trimmed(), "12");
  EXPECT_EQ(b.row(4).SUBITEM(2).str(), "A NAME OF TWENT");
  EXPECT_EQ(b.row(4).SUBITEM(3).trimmed(), "   540.0");
  EXPECT_EQ(b.row(4).SUBITEM(6).trimmed(), "    50.0");
  EXPECT_EQ(b.row(4).SUBITEM(7).trimmed(), "Nose Limit");
  SECREG_REPORT_CLOSE();
  GROUP[1] = GROUP_REC{};
}

}  // namespace
}  // namespace kelvora
