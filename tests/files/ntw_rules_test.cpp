// The reading rules of the network-file sections, one record per rule: the
// defaults of short lines, statuses other than 0 and 1, out-of-service
// terminals, the area of a branch, the type rules of transformers, series
// capacitors, and the ends of the name sections.

#include <gtest/gtest.h>

#include <string>

#include "core/params.h"
#include "network/case_base.h"
#include "services/dispatch/case_files.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/owner.h"
#include "network/groups/zone.h"
#include "services/prm_file.h"

namespace kelvora::filestest {
namespace {

// Line 1 holds 2 (any integer will do) and line 2 stops after the date, so
// the base stays 100 MVA. The zone section ends at a blank line, so the
// owner record and its terminator follow it; the counting pass, which passes
// over blank lines, still finds the two terminators it needs. The file has
// no substation section.
constexpr const char* kRules = R"( 2
 01/01/01
Reading rules
     1, 'ONE', 138.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     2, 'TWO', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     3, 'THREE', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     4, 'FOUR', 138.0, 4, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     5, 'FIVE', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     6, 'SIX', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     7, 'SEVEN', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
  1002, 'AREA7', 138.0, 0, 1, 0.0, 0.0, 7, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
 0
     2, '1', 2, 1, 1, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1
     3, '1', 1,, 1, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1
     5, '1', 1, 1, 1, 10.0, 0.0, 0.0, 0.0, -10.0, 0.0, 1
 0
     1, '1', 50.0, 10.0 /
     4, '1', 10.0, 0.0, 10.0, -10.0, 1.0, , 100.0, 0.0, 0.0, 1.0, 1, -5.0, 100.0, 0.0, 1
     5, '1', 10.0, 0.0, 10.0, -10.0, 1.0, , 100.0, 0.0, 0.0, 1.0, 2, 50.0, 100.0, 0.0, 1
 0
 0
     1, 2, '1', 0.0005, 0.0008, 0.0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0
     2, 3, '1', 0.0011, 0.0008, 0.0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0
     3, -1002, '1', 0.01, 0.1, 0.0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 1, 0, 5, 1, 1, 0
  1002, 6, '1', 0.01, 0.1, 0.0, 99999.0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 5, 1, 1, 0
     1, 4, '1', 0.01, 0.1, 0.0
 0
     1, 5, '1', 2, 0.0, 0.1, 0, 0, 0, 1.0, 0.0, 0, 1, 1.1, 0.9, 1.05, 0.95, 0.00625, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1
     5, 6, '1', 2, 0.0, 0.1, 0, 0, 0, 1.05, 0.0, 6, 1, 1.05, 1.05, 1.05, 0.95, 0.00625, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1
     6, 7, '1', 3, 0.0, 0.1, 0, 0, 0, 1.0, 0.0, 0, 1, 1.1, 0.9, 1.5, 0.5, 0.00625, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1
     7, 1002, '1', 1, 0.0, 0.1, 0, 0, 0, 1.0
     7, 2, '2', 1, 0.0, 0.0, 0, 0, 0, 1.0
     2, 4, '1', 1, 0.0, 0.1
 0
     2, 6, '1', 0.0, -0.02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1
     4, 6, '1', 0.0, -0.02
 0
 0
 0
     1, 'Z1'

     1, 'OWNER1'
 0
 0
)";

int branch_between(int from, int to, const char* ckt = "1") {
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    if (BRANCH[k].FROMBUS.main == from && BRANCH[k].TOBUS.main == to && BRANCH[k].CKT == std::string_view(ckt)) {
      return k;
    }
  }
  return 0;
}

class NtwRules : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    ui::MSGWIN_CLEAR();
    const auto in = temp_path("rules.ntw");
    spill(in, kRules);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);
  }
};

TEST_F(NtwRules, HeaderAndNameSectionsEndWhereTheFileLetsThem) {
  EXPECT_EQ(SYSTEM_MVA_BASE, 100.0);
  EXPECT_EQ(ZONE[ZONE_INDEX_OF(1)].NAME.trimmed(), "Z1");
  ASSERT_EQ(OWN_COUNT(), 1);
  EXPECT_EQ(OWN[1].NAME.trimmed(), "OWNER1");
}

TEST_F(NtwRules, LoadStatusesAreaDefaultAndCancellingParts) {
  const auto unit_at = [](int bus) { return LOADUNIT_FIND(EXTNUM{bus, 0}, FText<2>("1")); };
  ASSERT_GT(unit_at(2), 0);
  EXPECT_FALSE(IS_TRUE(LOADUNIT[unit_at(2)].STATUS));  // status 2 is not in service
  EXPECT_EQ(LOADUNIT[unit_at(3)].AREA, 100);             // empty field
  const LOADUNIT_REC& cancel = LOADUNIT[unit_at(5)];
  EXPECT_EQ(cancel.PL, 0.0);
  EXPECT_EQ(cancel.FIP, 0.0);
  EXPECT_EQ(cancel.FZP, 0.0);
}

TEST_F(NtwRules, GeneratorDefaultsStatusesAndParticipation) {
  const auto unit_at = [](int bus) { return GEN[BUS_FIND_INDEX(EXTNUM{bus, 0})].LIST; };
  const GENUNIT_REC& g1 = GENUNIT[unit_at(1)];
  EXPECT_DOUBLE_EQ(g1.QMAX, 99.99);
  EXPECT_DOUBLE_EQ(g1.QMIN, -99.99);
  EXPECT_DOUBLE_EQ(g1.PMAX, 99.99);
  EXPECT_EQ(g1.VSET, 1.0);
  EXPECT_EQ(g1.CTRLBUS, (EXTNUM{1, 0}));
  EXPECT_EQ(g1.MVABASE, 100.0);
  EXPECT_EQ(g1.PARTIC, 100.0);
  EXPECT_TRUE(IS_TRUE(g1.STAT));
  const GENUNIT_REC& g4 = GENUNIT[unit_at(4)];
  EXPECT_FALSE(IS_TRUE(g4.STAT));  // its bus is out of service
  EXPECT_EQ(g4.PARTIC, 100.0);     // -5 is no participation
  EXPECT_EQ(g4.CTRLBUS, (EXTNUM{4, 0}));
  EXPECT_FALSE(IS_TRUE(GENUNIT[unit_at(5)].STAT));  // status 2
}

TEST_F(NtwRules, LineRules) {
  EXPECT_EQ(BRANCH[branch_between(1, 2)].KIND, BRANCH_KIND_JUMPER);
  EXPECT_EQ(BRANCH[branch_between(2, 3)].KIND, BRANCH_KIND_LINE);
  const BRANCH_REC& neg = BRANCH[branch_between(3, 1002)];
  EXPECT_EQ(neg.BRAREA, 1);  // negative to bus: the area of the from bus
  EXPECT_FALSE(IS_TRUE(neg.BRKF));  // end status 2 opens
  EXPECT_TRUE(IS_TRUE(neg.BRKT));
  EXPECT_TRUE(IS_TRUE(neg.SHTFST));  // end-shunt flag 2 is in service
  EXPECT_EQ(BRANCH[branch_between(1002, 6)].BRAREA, 1);  // to bus 6 is in area 1, whatever the column says
  const BRANCH_REC& to_off = BRANCH[branch_between(1, 4)];
  EXPECT_TRUE(IS_TRUE(to_off.BRKF));
  EXPECT_FALSE(IS_TRUE(to_off.BRKT));
}

TEST_F(NtwRules, TransformerTypeRules) {
  EXPECT_EQ(BRANCH[branch_between(1, 5)].KIND, BRANCH_KIND_FIXED_TAP);  // tap changer without a controlled bus
  const BRANCH_REC& equal = BRANCH[branch_between(5, 6)];
  EXPECT_EQ(equal.KIND, BRANCH_KIND_FIXED_TAP);  // equal tap limits
  EXPECT_NEAR(equal.TAPMIN, 1.0 / 1.05, 1e-12);
  EXPECT_NEAR(equal.TAPMAX, 1.0 / 1.05, 1e-12);
  EXPECT_EQ(BRANCH[branch_between(6, 7)].KIND, BRANCH_KIND_FIXED_TAP);  // a band of exactly 1
  EXPECT_EQ(BRANCH[branch_between(7, 1002)].TAPSTEP, 0.00625);          // short line: defaults
  EXPECT_EQ(BRANCH[branch_between(7, 2, "2")].KIND, BRANCH_KIND_JUMPER);
  const BRANCH_REC& to_off = BRANCH[branch_between(2, 4)];
  EXPECT_FALSE(IS_TRUE(to_off.BRKF));  // an out-of-service terminal opens both ends
  EXPECT_FALSE(IS_TRUE(to_off.BRKT));
}

TEST_F(NtwRules, SeriesCapacitorsAndWhatTheWriterMakesOfThem) {
  const BRANCH_REC& cap = BRANCH[branch_between(2, 6)];
  EXPECT_EQ(cap.KIND, BRANCH_KIND_SERIES_CAP);
  EXPECT_NEAR(cap.B, 50.0, 1e-9);
  const BRANCH_REC& off = BRANCH[branch_between(4, 6)];
  EXPECT_FALSE(IS_TRUE(off.BRKF));
  EXPECT_FALSE(IS_TRUE(off.BRKT));

  int s = 0;
  const auto out = temp_path("rules_out.ntw");
  CASE_FILE_SAVE(s, out.string());
  ASSERT_EQ(s, 0);
  const std::string text = slurp(out);
  EXPECT_NE(text.find("     2   ,      6   ,'1 ',  0.00000,  -0.02000,"), std::string::npos) << text;
  // A rating of 99999 is no rating and is written as 0.0.
  EXPECT_NE(text.find("  1002   ,     6   ,'1 ',  0.01000,   0.10000,     0.000,     0.0,"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace kelvora::filestest
