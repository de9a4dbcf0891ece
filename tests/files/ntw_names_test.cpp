// A hand-written case with the features the IEEE case lacks: a name with an
// apostrophe, a sub-numbered bus, a bus out of service, out-of-range area
// and zone numbers, a switched shunt, named areas, zones, owners and
// substations. Read, written, read and written again, it keeps its bytes.

#include <gtest/gtest.h>

#include <string>

#include "core/params.h"
#include "network/case_base.h"
#include "services/dispatch/case_files.h"
#include "files_test_support.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/groups/owner.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/groups/zone.h"
#include "services/prm_file.h"

namespace kelvora::filestest {
namespace {

// Checks what reading makes of awkward records and what the writer then puts out. The text is
// spilled to a file and opened into the global tables, which the test inspects before saving,
// reopening and saving again. The bytes compared are those of the two saved files, not of this
// text, since reading and saving both change values, such as the area number 0 and the apostrophe
// in a name.
constexpr const char* kCase = R"( 1
 02/03/04        100.0
Names, shunts and statuses
   101, 'O''HARE', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 12
   102.2, 'SPLIT', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
   103, 'OFF', 138.0, 4, 1, 0.0, 0.0, 1, 1, 0.0, 0.0, 1.1, 0.9, 1, 0
   104, 'FAR', 138.0, 0, 1, 0.0, 0.0, 0, 1500, 1.0, -28.6479, 1.1, 0.9, 1, 0
   105, 'SWING', 138.0, 3, 1, 0.0, 0.0, 1, 1, 1.03, 0.0, 1.1, 0.9, 1, 12
 0 / END OF BUS DATA
   104, '1', 1, 1, 1, 20.0, 5.0, 0.0, 0.0, 0.0, 0.0, 1
 0
   105, '1', 20.0, 0.0, 100.0, -100.0, 1.03 /
 0
   101, '1', 2, 1.05, 0.95, 101, 20.0, T, 3, 10.0, 2, 5.0
 0
   101, 105, '1', 0.01, 0.1, 2.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0
   102.2, 105, '1', 0.01, 0.1, 2.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0
   104, 105, '1', 0.01, 0.1, 2.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0
 0
 0
 0
 0
   1, 105, 0.0, 10.0, 'NORTHERN REGION'
 0
   1, 'EAST'
 0
   1, 'OWNER1'
 0
   12, 'SUB-NORTH'
 0
)";

TEST(NtwNames, FeaturesSurviveAndTheSecondWriteKeepsTheBytes) {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  ui::MSGWIN_CLEAR();
  const auto in = temp_path("names.ntw");
  spill(in, kCase);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);

  const int ohare = BUS_FIND_INDEX(EXTNUM{101, 0});
  // The part after the point is a sub-number, not a decimal fraction: 102.2 is looked up as main
  // 102, sub 2.
  const int split = BUS_FIND_INDEX(EXTNUM{102, 2});
  const int off = BUS_FIND_INDEX(EXTNUM{103, 0});
  const int far = BUS_FIND_INDEX(EXTNUM{104, 0});
  // The indices are used on the tables below, so a bus that was not found has to end the test
  // here.
  ASSERT_GT(ohare, 0);
  ASSERT_GT(split, 0);
  ASSERT_GT(off, 0);
  ASSERT_GT(far, 0);
  EXPECT_EQ(BUS[ohare].NAME.trimmed(), "O'HARE");
  // Type code 4 in the file becomes a cleared status with TB 0, and the voltage given as 0.0 is
  // held as 1.0.
  EXPECT_FALSE(IS_TRUE(BUS[off].STATUS));
  EXPECT_EQ(BUS[off].TB, 0);
  EXPECT_EQ(BUS[off].UM, 1.0);
  // The file gives area 0 and zone 1500. The bus gets 999 and 1 instead, yet zone 1500 still gets
  // a table entry, which the save below writes out as 'No Name'.
  EXPECT_EQ(BUS[far].AREA, 999);
  EXPECT_EQ(BUS[far].ZONE, 1);
  EXPECT_GT(ZONE_INDEX_OF(1500), 0);
  // Degrees in the file, radians in the table: -28.6479 is -0.5 to within about 2e-7.
  EXPECT_NEAR(BUS[far].UA, -0.5, 1e-6);
  EXPECT_EQ(AREA[1].NAME.trimmed(), "NORTHERN REGION");
  EXPECT_EQ(SBT[12].NAME.trimmed(), "SUB-NORTH");
  EXPECT_EQ(OWN_COUNT(), 1);
  // Continuous control: the band becomes its middle, the set point.
  const int d = SHT_GET(ohare);
  ASSERT_GT(d, 0);
  // (1.05 + 0.95) / 2 = 1.0.
  EXPECT_NEAR(SHUNT[d].VMIN, 1.0, 1e-12);
  EXPECT_EQ(SHUNT[d].NB[0], 3);
  // Steps are per unit on the 100 MVA base: 10.0 / 100 = 0.1, and 5.0 / 100 = 0.05 for the second
  // block.
  EXPECT_NEAR(SHUNT[d].B[0], 0.1, 1e-12);
  EXPECT_EQ(SHUNT[d].NB[1], 2);
  EXPECT_NEAR(SHUNT[d].B[1], 0.05, 1e-12);

  int s = 0;
  const auto first = temp_path("names_1.ntw");
  CASE_FILE_SAVE(s, first.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(BUS[ohare].NAME.trimmed(), "O HARE");  // the writer's blank replaces the apostrophe
  const std::string text = slurp(first);
  EXPECT_NE(text.find("   102.2 ,'SPLIT"), std::string::npos) << text;
  EXPECT_NE(text.find("'OFF         ', 138.0000,  4,"), std::string::npos) << text;
  EXPECT_NE(text.find(" -28.6479,"), std::string::npos) << text;
  EXPECT_NE(text.find(" 1500,'No Name '"), std::string::npos) << text;
  EXPECT_NE(text.find("   12, 'SUB-NORTH   '"), std::string::npos) << text;
  EXPECT_NE(text.find(", T, 3,  10.00, 2,   5.00"), std::string::npos) << text;

  ASSERT_EQ(CASE_FILE_OPEN_NAMED(first.string(), network, true), 0);
  const auto second = temp_path("names_2.ntw");
  CASE_FILE_SAVE(s, second.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(slurp(first), slurp(second));
}

}  // namespace
}  // namespace kelvora::filestest
