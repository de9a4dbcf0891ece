// Load-model records of the dynamic data file: the two line layouts, share
// normalisation, the load section's reading, replication to buses of the
// same number, the bus-split copy, and the load data around a governor test.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/load/load.h"
#include "platform/rt/rt.h"

namespace kelvora {
namespace {

// Fixture that feeds text lines to the load-model reader and checks what lands in the global table
// LOADIN, whose records count from 1 up to LOADIN_COUNT. The network has buses 1234.0, 1234.1 and
// 1235.0, so two of them share a number, which the replication test relies on. Table, edit line,
// titles and message flags are all global, so SetUp starts each test with a new network and table,
// and TearDown frees the table and puts the flags back.
class LoadData : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    bustest::new_network();
    bustest::add_bus(1234, 0, 0, 1);
    bustest::add_bus(1234, 1, 0, 1);
    bustest::add_bus(1235, 0, 0, 2);
    SYSTEM_MVA_BASE = 100.0;
    // The tests look up message texts, so output is switched on here whatever the flags were
    // before.
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    int st = -1;
    LOADIN_ALLOC(st);
    ASSERT_EQ(st, 0);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    LOADIN_FREE(st);
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }
  // Goes through the shared edit line, so it overwrites whatever format() left there. An accepted
  // line adds one record at the end of LOADIN.
  static int read_line(const std::string& text) {
    DYN_SET_LINE(DYN_EDIT_LINE, text);
    int st = 0, sel = 0;
    double x = 0.0;
    LOADM_MODEL(DYN_MODE_READ, st, sel, x, x, x);
    return st;
  }
  // Writes record k, counted from 1, into the edit line and returns it. The call also sets
  // DYN_EDIT_NF0 and the TITL0 titles, which the tests read straight afterwards.
  static std::string format(int k) {
    int st = -1, sel = k;
    double x = 0.0;
    LOADM_MODEL(DYN_MODE_EDIT_FORMAT, st, sel, x, x, x);
    EXPECT_EQ(st, 0);
    return DYN_EDIT_LINE;
  }
  // Runs the section reader on a real file opened on DYN_READ_UNIT. The process number in the file
  // name keeps test processes running side by side apart.
  static int read_section(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / ("kelvora_load_section_" + std::to_string(::getpid()) + ".dyn");
    // The temporary stream is destroyed at the end of this statement, so the text is on file
    // before the unit is opened.
    std::ofstream(path) << text;
    EXPECT_EQ(rt::UNIT_OPEN(DYN_READ_UNIT, path, rt::OpenMode::READ), rt::IOSTAT_OK);
    int st = -1;
    LOADM_READ_SECTION(st);
    rt::UNIT_CLOSE(DYN_READ_UNIT);
    std::filesystem::remove(path);
    return st;
  }

 private:
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
};

TEST_F(LoadData, PercentLineStoresFractionsAndWritesBackTheSameRecord) {
  // Model 1 takes percentages in P, Q pairs: 30 and 40 for the first component, 20 and 10 for the
  // second. The third gets the remainder, 100-30-20 = 50 for P and 100-40-10 = 50 for Q.
  ASSERT_EQ(read_line("1234 B 1 30 40 20 10"), 0);
  ASSERT_EQ(LOADIN_COUNT, 1);
  // A copy, not a reference, so it stays valid when the second read adds to the table.
  const LOADM_REC r = LOADIN[1];
  EXPECT_EQ(r.bus, (EXTNUM{1234, 0}));
  EXPECT_EQ(r.type, 'B');
  EXPECT_EQ(r.model, 1);
  // 30 % constant power, 20 % constant current, the rest constant impedance.
  const double kp[] = {0.30, 0.20, 0.50}, kq[] = {0.40, 0.10, 0.50};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.Kp[k], kp[k], 1e-15) << k;
    EXPECT_NEAR(r.Kq[k], kq[k], 1e-15) << k;
    EXPECT_EQ(r.Ep[k], k);
    EXPECT_EQ(r.Eq[k], k);
  }
  EXPECT_EQ(r.Kfp, 0.0);
  EXPECT_EQ(format(1), "  1234     B   1     30.000     40.000     20.000     10.000");
  EXPECT_EQ(DYN_EDIT_NF0, 7);
  EXPECT_EQ(TITL0[1].trimmed(), "ID");
  EXPECT_EQ(TITL0[7].trimmed(), "Kq2");
  EXPECT_EQ(TITL0[8].trimmed(), "void");
  ASSERT_EQ(read_line(DYN_EDIT_LINE), 0);
  ASSERT_EQ(LOADIN_COUNT, 2);
  EXPECT_EQ(LOADIN[2].Kp, r.Kp);
  EXPECT_EQ(LOADIN[2].Kq, r.Kq);
  EXPECT_EQ(LOADIN[2].bus, r.bus);
}

TEST_F(LoadData, SharesAboveOneAreScaledDownAndEveryDigitSurvivesAWrite) {
  struct Case {
    const char* line;
    double kp[3], kq[3];
    const char* message;  // "" when none
  };
  // Model 2 takes fractions, three for P and then three for Q, and each group is scaled on its
  // own. In the first case P sums to 1.2 and is divided by it, while Q sums to 0.8 and stays. The
  // last case sums to 0.8 and exactly 1, so nothing is scaled or reported.
  const Case cases[] = {
      {"1234 B 2 0.5 0.4 0.3 0.2 0.3 0.3 0 0 0 1 2 0 1 2", {0.5 / 1.2, 0.4 / 1.2, 0.3 / 1.2}, {0.2, 0.3, 0.3},
       "Warining(LoadM): % of MW Load (  0.5+  0.4+  0.3) > 100, values normalized"},
      {"1234 B 2 0.4 0.2 0.2 0.5 0.5 0.5 0 0 0 1 2 0 1 2", {0.4, 0.2, 0.2}, {0.5 / 1.5, 0.5 / 1.5, 0.5 / 1.5},
       "Warning(LoadM): % of MVAR Load (  0.5+  0.5+  0.5) > 100, values normalized"},
      {"1234 b 2 0.25 0.25 0.3 1 0 0 1.5 -0.5 0 1 2 0 1 2", {0.25, 0.25, 0.3}, {1.0, 0.0, 0.0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui::MSGWIN_CLEAR();
    // Resetting the count is enough to make the next record land at index 1 again.
    LOADIN_COUNT = 0;
    ASSERT_EQ(read_line(c.line), 0);
    const LOADM_REC& r = LOADIN[1];
    EXPECT_EQ(r.type, 'B');
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(r.Kp[k], c.kp[k], 1e-15) << k;
      EXPECT_NEAR(r.Kq[k], c.kq[k], 1e-15) << k;
    }
    if (*c.message != 0) {
      EXPECT_TRUE(bustest::message_seen(c.message));
    } else {
      EXPECT_TRUE(bustest::messages().empty());
    }
  }
  // A value with more digits than three decimals is written in full.
  LOADIN_COUNT = 0;
  // P sums to about 0.62 and Q to 1, so scaling does not blur the exact comparison of the two
  // records.
  ASSERT_EQ(read_line("1235 B 2 0.123456789 0.2 0.3 0.4 0.5 0.1 1.5 2.5 0.3 1.25 2 0.2 1 2.75"), 0);
  const std::string line = format(1);
  EXPECT_EQ(DYN_EDIT_NF0, 17);
  EXPECT_EQ(TITL0[17].trimmed(), "Eq3");
  ASSERT_EQ(read_line(line), 0);
  EXPECT_EQ(LOADIN[2].Kp, LOADIN[1].Kp);
  EXPECT_EQ(LOADIN[2].Eq, LOADIN[1].Eq);
  EXPECT_EQ(LOADIN[2].Kfq, 2.5);
}

TEST_F(LoadData, SectionSkipsBadLinesAndEndsAtItsTerminator) {
  const int st = read_section(
      "1234 b 1 100 100 0 0\n"
      "7 Z 1 50 50 0 0\n"
      "9999 B 1 10 10 0 0\n"
      "1234 B 3 1 2 3\n"
      "1234 B 2 0.5\n"
      " -999 more text\n"
      "1235 B 1 1 1 1 1\n");
  EXPECT_EQ(st, 0);
  ASSERT_EQ(LOADIN_COUNT, 3);
  EXPECT_EQ(LOADIN[1].type, 'B');
  EXPECT_EQ(LOADIN[2].type, 'Z');
  EXPECT_EQ(LOADIN[3].bus, (EXTNUM{9999, 0}));
  EXPECT_TRUE(bustest::message_seen("Warning(LoadM): Bus   9999    does not exist."));
  EXPECT_EQ(bustest::count_messages("Error(LoadM): Unable to read data. Check Format"), 2);

}

// How the section ends: at its terminator, or at a line with no first field
// (the end of the file, a blank line), where what was read stays.
TEST_F(LoadData, SectionEndsAtItsTerminatorOrAtALineWithoutAFirstField) {
  const struct Case {
    const char* name;
    const char* text;
    int status;
    int count;
  } cases[] = {
      {"empty section", " -999 /\n", 0, 0},
      {"file ends inside", "1234 B 1 10 10 0 0\n", status::READ_ERROR, 1},
      {"empty line", "1234 B 1 10 10 0 0\n\n1235 B 1 10 10 0 0\n -999 /\n", status::READ_ERROR, 1},
      {"blanks and a tab", "1234 B 1 10 10 0 0\n   \t \n1235 B 1 10 10 0 0\n -999 /\n", status::READ_ERROR, 1},
      {"blank first line", "\n -999 /\n", status::READ_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_section(c.text), c.status);
    // The count is not reset between cases, so these figures also show that each section replaces
    // the records of the one before.
    EXPECT_EQ(LOADIN_COUNT, c.count);
    EXPECT_EQ(bustest::count_messages("Error(LoadM): Unable to read data. Check Format"), c.status == 0 ? 0 : 1);
  }
}

TEST_F(LoadData, BusRecordsReachTheOtherBusesOfTheirNumberThatCarryLoads) {
  struct Case {
    bool units_at_sub;  // 1234.1 carries a load unit
    int copies;
  };
  for (const Case c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.units_at_sub);
    LOADUNIT_COUNT = 0;
    // The units are dropped by resetting their count, so each bus's list head must be cleared too.
    for (int i = 1; i <= BUS_COUNT(); ++i) LOAD[i].LIST = 0;
    if (c.units_at_sub) {
      int st = 0;
      LOADUNIT_ADD(EXTNUM{1234, 1}, 0.5, 0.1, 0, 0, 0, 0, 1, 1, L_TRUE, st);
      ASSERT_EQ(st, 0);
    }
    LOADIN_COUNT = 0;
    ASSERT_EQ(read_line("1234 B 1 30 40 20 10"), 0);
    ASSERT_EQ(read_line("1 A 1 50 50 0 0"), 0);
    LOADIN_REPLICATE_SAME_NUMBER();
    // Two records were read. Only the B record can gain a copy, at 1234.1, and only when that bus
    // carries a unit; the A record is not replicated.
    ASSERT_EQ(LOADIN_COUNT, 2 + c.copies);
    if (c.copies == 1) {
      EXPECT_EQ(LOADIN[3].bus, (EXTNUM{1234, 1}));
      EXPECT_EQ(LOADIN[3].Kp, LOADIN[1].Kp);
    }
  }
  // A split that moves two load units copies the bus's records twice.
  LOADIN_COUNT = 0;
  ASSERT_EQ(read_line("1234 B 1 30 40 20 10"), 0);
  // Each call adds one record, because the copies belong to 1235 and are not picked up as sources:
  // 1 + 1 + 1 = 3.
  LOADIN_COPY_BUS(EXTNUM{1234, 0}, EXTNUM{1235, 0});
  LOADIN_COPY_BUS(EXTNUM{1234, 0}, EXTNUM{1235, 0});
  ASSERT_EQ(LOADIN_COUNT, 3);
  EXPECT_EQ(LOADIN[2].bus, (EXTNUM{1235, 0}));
  EXPECT_EQ(LOADIN[3].Kq, LOADIN[1].Kq);
  // The table grows past its first size instead of refusing records.
  for (int k = 0; k < 40; ++k) ASSERT_EQ(read_line("1235 B 1 1 1 1 1"), 0);
  EXPECT_EQ(LOADIN_COUNT, 43);
}

TEST_F(LoadData, GovernorTestGivesTheLoadDataBack) {
  for (bool allocated : {true, false}) {
    SCOPED_TRACE(allocated);
    int st = -1;
    LOADIN_ALLOC(st);
    ASSERT_EQ(read_line("1234 B 1 30 40 20 10"), 0);
    ASSERT_EQ(read_line("1235 B 1 10 10 0 0"), 0);
    // Freed after reading, so the save finds no table at all. This pass also leaves none for
    // TearDown, which calls LOADIN_FREE again.
    if (!allocated) LOADIN_FREE(st);
    LOADIN_SAVE_FOR_TEST(st);
    ASSERT_EQ(st, 0);
    // Between save and restore the table holds a single system record with all active power
    // constant.
    LOADIN_SET_TEST_RECORD();
    ASSERT_EQ(LOADIN_COUNT, 1);
    EXPECT_EQ(LOADIN[1].type, 'S');
    EXPECT_EQ(LOADIN[1].Kp, (std::array<double, 3>{1.0, 0.0, 0.0}));
    LOADIN_RESTORE_AFTER_TEST(st);
    ASSERT_EQ(st, 0);
    if (allocated) {
      ASSERT_EQ(LOADIN_COUNT, 2);
      EXPECT_EQ(LOADIN[2].bus, (EXTNUM{1235, 0}));
      EXPECT_NEAR(LOADIN[1].Kp[1], 0.2, 1e-15);
    } else {
      // Nothing was there before the test, and nothing is left counted.
      EXPECT_EQ(LOADIN_COUNT, 0);
      // The restore must bring back the absence of a table, not just an empty one.
      EXPECT_FALSE(LOADIN.allocated());
    }
  }
}

}  // namespace
}  // namespace kelvora
