// A case through the binary case file and back: the same bytes on a second
// write, voltages bit for bit, what the read re-derives, and the opener on
// the IEEE 14-bus case against its published solution.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/messages.h"
#include "files/case_network.h"
#include "services/clear_case.h"
#include "services/dispatch/case_files.h"
#include "network/bus/swing.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/zone.h"
#include "sav_case.h"
#include "network/groups/area.h"
#include "steady/cpf_group.h"
#include "steady/pf_newton.h"

namespace kelvora::filestest {
namespace {

class SavRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    int s = 0;
    build_sav_case(s);
    ASSERT_EQ(s, 0);
  }
};

TEST_F(SavRoundTrip, SaveReadSaveGivesTheSameBytesAndTheSameVoltages) {
  // Voltages with every bit in use, as a solution leaves them.
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UM = 1.0 + std::sqrt(2.0) * 1e-3 * i;
    BUS[i].UA = -std::acos(-1.0) / (7.0 + i);
  }
  BUS[3].SS = 1;  // a logical word that is not -1 travels as it is
  std::vector<double> um, ua;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    um.push_back(BUS[i].UM);
    ua.push_back(BUS[i].UA);
  }
  const auto path = temp_path("sav_roundtrip.sav");
  int s = 0;
  SAV_WRITE_FILE(path, s);
  ASSERT_EQ(s, 0);
  const std::vector<unsigned char> first = SAV_WRITE_BYTES();

  // Something else in memory, so that the read must replace it all.
  CASE_NEW_DEFAULT(s);
  ASSERT_EQ(s, 0);
  SAV_READ_FILE(path, s);
  ASSERT_EQ(s, 0);
  CASE_AFTER_BINARY_LOAD();
  ASSERT_EQ(BUS_COUNT(), 14);
  for (int i = 1; i <= 14; ++i) {
    EXPECT_EQ(std::memcmp(&BUS[i].UM, &um[std::size_t(i - 1)], 8), 0) << "bus " << i;
    EXPECT_EQ(std::memcmp(&BUS[i].UA, &ua[std::size_t(i - 1)], 8), 0) << "bus " << i;
  }
  EXPECT_EQ(BUS[3].SS, 1);
  EXPECT_TRUE(SAV_WRITE_BYTES() == first);
  EXPECT_EQ(slurp(path), std::string(first.begin(), first.end()));
}

TEST_F(SavRoundTrip, ReadRederivesChainsTotalsAndIndexes) {
  // The IEEE 14 values by hand: bus 2 generates 40 MW and loads 21.7 MW.
  const int b2 = BUS_FIND_INDEX(EXTNUM{2, 0});
  const int b3 = BUS_FIND_INDEX(EXTNUM{3, 0});
  const int b9 = BUS_FIND_INDEX(EXTNUM{9, 0});
  GEN[b2].MODE = 2;
  GEN[b3].MODE = 1;
  const std::vector<unsigned char> bytes = SAV_WRITE_BYTES();
  int s = 0;
  CASE_NEW_DEFAULT(s);
  UDT_ROW_COUNT = 2;  // rows recorded for the case in memory go with it
  SAV_READ_BYTES(bytes, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(SWINGLIST_COUNT(), 0);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{2, 0}), 0);  // no index before the re-derivation
  CASE_AFTER_BINARY_LOAD();
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(BUS_FIND_INDEX(BUS[i].NUM), i);
  EXPECT_NEAR(GEN[b2].PG * 100.0, 40.0, 1e-9);
  EXPECT_EQ(GEN[b2].MODE, 2);
  EXPECT_EQ(GEN[b3].MODE, 1);
  EXPECT_NE(GEN[b2].LIST, 0);
  EXPECT_NEAR(LOAD[b2].PC * 100.0, 21.7, 1e-9);
  EXPECT_EQ(SHT[b9], 1);
  // Range of the blocks: 2 x 0.1 + 1 x 0.05.
  EXPECT_NEAR(SHUNT[1].BMAX, 0.25, 1e-15);
  // What the file does not carry comes back empty or from the writer's data.
  EXPECT_EQ(P1[1].PREC, 0.0);
  EXPECT_EQ(P1[1].RECBUS, (EXTNUM{1200, 2}));
  EXPECT_EQ(OWN_COUNT(), 0);
  EXPECT_TRUE(AREA_INTERCHANGE_FLAG());
  EXPECT_EQ(AREA[1].NAME, "NORTH");
  EXPECT_EQ(AREA[7].NAME, "No Name");
  EXPECT_EQ(SBT[17].NUMBER, 17);
  EXPECT_EQ(SBT[17].NAME, "SUB SEVENTEE");
  EXPECT_EQ(MONITREG.count(), 1);
  EXPECT_EQ(MONITREG.capacity(), 101);
  EXPECT_EQ(UDVCP[1].NEXT, 3);
  EXPECT_EQ(UDV[2].FIRST, 2);
  EXPECT_EQ(UDT[1].NAME, "A TABLE NAME 20 CHRS");
  EXPECT_EQ(UDT_ROW_COUNT, 0);
  EXPECT_EQ(GF[1].ELEMENT, (EXTNUM{1234, 5}));
}

// An empty file and every cut of a whole one are refused, and the case in
// memory stays as it was, bytes and all.
TEST_F(SavRoundTrip, EveryTruncationIsRefusedAndLeavesTheCase) {
  const std::vector<unsigned char> whole = SAV_WRITE_BYTES();
  for (std::size_t len = 0; len < whole.size(); ++len) {
    const std::vector<unsigned char> cut(whole.begin(), whole.begin() + long(len));
    int s = 0;
    SAV_READ_BYTES(cut, s);
    ASSERT_EQ(s, 7000) << "cut at " << len;
  }
  EXPECT_TRUE(SAV_WRITE_BYTES() == whole);
}

// The saved settings sets come back into the right sets although the file
// holds them in another order.
TEST_F(SavRoundTrip, SettingsImagesGoBackToTheirSets) {
  std::vector<unsigned char> b = SAV_WRITE_BYTES();
  put_i32_at(b, 352 + 96, 17);
  put_i32_at(b, 352 + 192, 31);
  int s = 0;
  SAV_READ_BYTES(b, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, 30);
  EXPECT_EQ(PF_SETTINGS[PF_SET_CONTINUATION].MAX_ITER, 17);
  EXPECT_EQ(PF_SETTINGS[PF_SET_CONTINGENCY].MAX_ITER, 31);
}

// The opener: read, build and solve to the published IEEE 14-bus solution.
TEST_F(SavRoundTrip, OpenerBuildsACaseThatSolvesToThePublishedSolution) {
  const auto path = temp_path("sav_ieee14.sav");
  int s = 0;
  // The published case has neither the pole nor the switched shunt.
  P1.set_count(0);
  SHUNT_COUNT = 0;
  SAV_WRITE_FILE(path, s);
  ASSERT_EQ(s, 0);
  CASE_NEW_DEFAULT(s);
  INPUT_FILE_SET(path.string());
  SAV_OPEN_CASE(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), path.string());
  PRM_MISMATCH_TOL = 1e-7;
  PF_RUN_AND_REPORT(s);
  PRM_MISMATCH_TOL = 0.001;
  ASSERT_EQ(s, 0);
  // Published solution (voltages to 3 decimals, angles to 2 in degrees).
  const struct {
    int bus;
    double v, deg;
  } printed[] = {{1, 1.060, 0.0},     {2, 1.045, -4.98},  {3, 1.010, -12.72}, {4, 1.019, -10.33},
                 {5, 1.020, -8.78},   {6, 1.070, -14.22}, {7, 1.062, -13.37}, {8, 1.090, -13.36},
                 {9, 1.056, -14.94},  {10, 1.051, -15.10}, {11, 1.057, -14.79}, {12, 1.055, -15.07},
                 {13, 1.050, -15.16}, {14, 1.036, -16.04}};
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED));
  for (const auto& p : printed) {
    const int i = BUS_FIND_INDEX(EXTNUM{p.bus, 0});
    ASSERT_GT(i, 0);
    EXPECT_NEAR(BUS[i].UM, p.v, 0.002) << "bus " << p.bus;
    EXPECT_NEAR(BUS[i].UA * 57.29577951308232, p.deg, 0.02) << "bus " << p.bus;
  }
}

// A solved case read back holds the operating point the solution left, bit
// for bit: the buses' voltages and generation, the swing's too, whose output
// the file keeps only as its units' shares. Several load levels, so that the
// shares meet different round-offs.
TEST_F(SavRoundTrip, SolvedCaseReadBackHoldsTheSameGenerationBitForBit) {
  P1.set_count(0);
  SHUNT_COUNT = 0;
  const double tolerance = PRM_MISMATCH_TOL;
  PRM_MISMATCH_TOL = 1e-11;
  for (const double scale : {1.0, 1.013, 1.029, 0.97, 1.041, 0.955}) {
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
      LOADUNIT[u].PL *= scale;
      LOADUNIT[u].QL *= scale;
    }
    for (int i = 1; i <= BUS_COUNT(); ++i) LOAD_SUM_UNITS(i);
    LOAD_EVAL_ALL_BUSES();
    int s = 0;
    PF_RUN_QUIET(s);
    ASSERT_EQ(s, 0) << scale;
    struct Point {
      double um, ua, pg, qg;
    };
    std::vector<Point> held;
    for (int i = 1; i <= BUS_COUNT(); ++i) held.push_back({BUS[i].UM, BUS[i].UA, GEN[i].PG, GEN[i].QG});
    const auto path = temp_path("sav_solved.sav");
    SAV_WRITE_FILE(path, s);
    ASSERT_EQ(s, 0) << scale;
    CASE_NEW_DEFAULT(s);
    INPUT_FILE_SET(path.string());
    SAV_OPEN_CASE(s);
    ASSERT_EQ(s, 0) << scale;
    ASSERT_EQ(static_cast<std::size_t>(BUS_COUNT()), held.size());
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      const Point& h = held[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(std::memcmp(&BUS[i].UM, &h.um, 8), 0) << scale << " bus " << i;
      EXPECT_EQ(std::memcmp(&BUS[i].UA, &h.ua, 8), 0) << scale << " bus " << i;
      EXPECT_EQ(std::memcmp(&GEN[i].PG, &h.pg, 8), 0) << scale << " bus " << i << " " << GEN[i].PG - h.pg;
      EXPECT_EQ(std::memcmp(&GEN[i].QG, &h.qg, 8), 0) << scale << " bus " << i << " " << GEN[i].QG - h.qg;
    }
  }
  PRM_MISMATCH_TOL = tolerance;
}

TEST_F(SavRoundTrip, OpenerReportsAFileItCannotOpen) {
  // Messages of a master process reach the message window.
  MSG_SET_PROCESS_MASTER(true);
  MSG_OUTPUT_RESUME();
  const std::string path = temp_path("no_such_case.sav").string();
  // The name is shown left-adjusted and without its trailing blanks.
  const struct {
    std::string given;
  } cases[] = {{path}, {"  " + path}, {path + "   "}};
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.given + "]");
    ui::MSGWIN_CLEAR();
    INPUT_FILE_SET(c.given);
    const int buses = BUS_COUNT();
    int s = 0;
    SAV_OPEN_CASE(s);
    EXPECT_EQ(s, 7100);
    EXPECT_TRUE(any_line_contains("Error(File): Unable to open binary file: "));
    const std::vector<std::string> shown = ui::MSGWIN_LINES_SNAPSHOT();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Error(File): Unable to open binary file: " + path), shown.end());
    EXPECT_EQ(BUS_COUNT(), buses);
  }
}

// Transfer groups travel whole: names (a blank one too), lists, factors and
// the number of directions; after the load the listed buses carry their
// group, a bus listed in G2 whose area is in G1 belonging to G2.
TEST_F(SavRoundTrip, TransferGroupsTravelWithTheirFactors) {
  const std::size_t empty_size = SAV_WRITE_BYTES().size();
  int s = 0;
  SECREG_SET_NDIRECTIONS(3);
  GROUP_ALLOC_FACTORS(s);
  ASSERT_EQ(s, 0);
  GROUP[1].NAME = "NORTH G1";
  GROUP[1].NLISTA = 1;
  GROUP[1].LISTA[0] = 1;
  GROUP[2].NAME = FText<10>();
  GROUP[2].NLISTB = 2;
  GROUP[2].LISTB[0] = EXTNUM{2, 0};
  GROUP[2].LISTB[1] = EXTNUM{3, 0};
  GROUP[3].NAME = "G3";
  GROUP[3].NLISTA = 1;
  GROUP[3].LISTA[0] = 7;
  GROUP[4].NAME = "FOURTH";
  GROUP[4].NLISTZ = 1;
  GROUP[4].LISTZ[0] = 1;
  for (int g = 1; g <= 4; ++g)
    for (std::size_t k = 0; k < 3; ++k) {
      GROUP[g].KPG0[k] = g + 0.1 * double(k);
      GROUP[g].KPC0[k] = -g - 0.01 * double(k);
      GROUP[g].KQC0[k] = 1.0 / (g + k + 1.0);
    }
  const std::vector<unsigned char> first = SAV_WRITE_BYTES();
  // Per group 26 bytes of head, 4 per area or zone, 8 per bus, 24 per
  // direction: 102 + 114 + 102 + 102 after the count, against 4 x 26 empty.
  EXPECT_EQ(first.size(), empty_size + (4 + 102 + 114 + 102 + 102) - (4 + 4 * 26));

  CASE_NEW_DEFAULT(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(GROUP_BUS_COUNT(2), 0);
  SECREG_SET_NDIRECTIONS(0);
  SAV_READ_BYTES(first, s);
  ASSERT_EQ(s, 0);
  CASE_AFTER_BINARY_LOAD();
  EXPECT_EQ(SECREG_GET_NDIRECTIONS(), 3);
  EXPECT_EQ(ANG, std::vector<double>(3, 0.0));
  EXPECT_EQ(GROUP_GET_NAME(1).str(), "NORTH G1  ");
  EXPECT_EQ(GROUP_GET_NAME(2).str(), "          ");
  EXPECT_EQ(GROUP_AREA(3, 1), 7);
  EXPECT_EQ(GROUP_ZONE(4, 1), 1);
  EXPECT_TRUE(GROUP_BUS(2, 2) == (EXTNUM{3, 0}));
  EXPECT_EQ(GROUP[4].KQC0[2], 1.0 / 7.0);
  EXPECT_EQ(GROUP[2].KPC0[1], -2.01);
  EXPECT_EQ(BUS_GET_GROUP(BUS_FIND_INDEX(EXTNUM{2, 0})), 2);
  EXPECT_EQ(BUS_GET_GROUP(BUS_FIND_INDEX(EXTNUM{3, 0})), 2);
  EXPECT_EQ(BUS_GET_GROUP(BUS_FIND_INDEX(EXTNUM{1, 0})), 1);
  EXPECT_EQ(AREA_GET_GROUP(7), 3);
  EXPECT_TRUE(SAV_WRITE_BYTES() == first);

  // Four empty groups with 20 directions: 4 + 4 x (26 + 480) bytes.
  GROUP_CLEAR_ALL(s);
  SECREG_SET_NDIRECTIONS(20);
  GROUP_ALLOC_FACTORS(s);
  EXPECT_EQ(SAV_WRITE_BYTES().size(), empty_size + 2028 - (4 + 4 * 26));
  SECREG_SET_NDIRECTIONS(0);
  GROUP_CLEAR_ALL(s);
  AREA_SET_GROUP(1, 0);
  AREA_SET_GROUP(7, 0);
}

// The number of search directions can change after the factors were sized
// (the assessment dialog and the script set it as typed). The file then
// carries the number asked for, each group the factors of those directions,
// and it is saved and read back; a negative number is written as none.
TEST_F(SavRoundTrip, GroupFactorsFollowTheDirectionsAskedForWhenSaved) {
  struct Case {
    const char* what;
    std::int32_t asked;     // directions set after the factors were sized for 3
    std::int32_t carried;   // directions and factors per group in the file
  };
  const Case cases[] = {
      {"fewer directions than factors", 2, 2},
      {"no direction", 0, 0},
      {"a negative number of directions", -4, 0},
      {"more directions than factors", 5, 3},
  };
  const auto path = temp_path("sav_group_directions.sav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int s = 0;
    GROUP_CLEAR_ALL(s);
    SECREG_SET_NDIRECTIONS(3);
    GROUP_ALLOC_FACTORS(s);
    ASSERT_EQ(s, 0);
    GROUP[2].NAME = "G2";
    GROUP[2].KPG0 = {0.5, 0.25, 0.125};
    GROUP[2].KQC0 = {-1.0, -2.0, -3.0};
    SECREG_SET_NDIRECTIONS(c.asked);
    SAV_WRITE_FILE(path, s);
    ASSERT_EQ(s, 0);

    SECREG_SET_NDIRECTIONS(7);
    GROUP_ALLOC_FACTORS(s);
    SAV_READ_FILE(path, s);
    ASSERT_EQ(s, 0);
    CASE_AFTER_BINARY_LOAD();
    EXPECT_EQ(SECREG_GET_NDIRECTIONS(), std::max(c.asked, 0));
    EXPECT_EQ(GROUP[2].NDIR, c.carried);
    ASSERT_EQ(GROUP[2].KPG0.size(), std::size_t(std::max(c.asked, 0)));
    const double kpg[] = {0.5, 0.25, 0.125}, kqc[] = {-1.0, -2.0, -3.0};
    for (std::size_t k = 0; k < GROUP[2].KPG0.size(); ++k) {
      const bool kept = k < std::size_t(c.carried);
      EXPECT_EQ(GROUP[2].KPG0[k], kept ? kpg[k] : 0.0) << k;
      EXPECT_EQ(GROUP[2].KQC0[k], kept ? kqc[k] : 0.0) << k;
    }
  }
  int s = 0;
  SECREG_SET_NDIRECTIONS(0);
  GROUP_CLEAR_ALL(s);
}

// A damaged file is not remembered and leaves the case and its flows alone.
TEST_F(SavRoundTrip, OpenerKeepsTheCaseWhenTheFileIsDamaged) {
  const auto path = temp_path("sav_damaged_open.sav");
  std::vector<unsigned char> bytes = SAV_WRITE_BYTES();
  bytes.resize(bytes.size() - 3);
  spill(path, std::string(bytes.begin(), bytes.end()));
  FILE_KIND_REMEMBER("PFD", "before.ntw");
  const std::vector<unsigned char> before = SAV_WRITE_BYTES();
  INPUT_FILE_SET(path.string());
  MSG_SET_PROCESS_MASTER(true);
  MSG_OUTPUT_RESUME();
  ui::MSGWIN_CLEAR();
  int s = 0;
  SAV_OPEN_CASE(s);
  EXPECT_EQ(s, 7000);
  // The refusal is said, with the block and the byte where the file ends.
  EXPECT_TRUE(any_line_contains("Error(File): Damaged binary case file: " + path.string()));
  EXPECT_TRUE(any_line_contains("ends early at byte " + std::to_string(bytes.size()) + " in the substation block"));
  EXPECT_FALSE(any_line_contains("Data input completed"));
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), "before.ntw");
  EXPECT_TRUE(SAV_WRITE_BYTES() == before);
}

}  // namespace
}  // namespace kelvora::filestest
