// The definitions file on the IEEE 14-bus case: a file holding every block
// kind reads into the groups, regions, variables and tables it names, is
// written in the record layouts, and reads and writes back to the same bytes;
// damaged lines give their messages and keep what was read; the open and
// save dispatch of the kind.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/groups/monitreg.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "reports/def_file.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/cpf_group.h"
#include "../fixtures/definitions.h"

namespace kelvora::filestest {
namespace {

constexpr int kUnit = 32;

DEF_LINES split(const std::string& text) {
  DEF_LINES out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<int> chain(int first, const Table<UDVCP_REC>&) {
  std::vector<int> k;
  for (int c = first; c > 0 && k.size() <= static_cast<std::size_t>(UDVCP_COUNT); c = UDVCP[c].NEXT) k.push_back(c);
  return k;
}

std::vector<int> columns(int t) {
  std::vector<int> k;
  for (int c = UDT[t].FIRST; c > 0 && k.size() <= static_cast<std::size_t>(UDTCOL_COUNT); c = UDTCOL[c].NEXT)
    k.push_back(c);
  return k;
}

using testdefs::reset_definitions;

class DefFile : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    FILE_KINDS_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    FILE_KIND_SET_LOADED("PFD");
    BUS[BUS_FIND_INDEX(EXTNUM{9, 0})].NAME = "NINE";
    reset_definitions();
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override { reset_definitions(); }

  static std::string written(const std::string& name) {
    const auto p = temp_path(name);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::WRITE), rt::IOSTAT_OK);
    DEFS_DATA_WRITE(kUnit);
    rt::UNIT_CLOSE(kUnit);
    return slurp(p);
  }
  static int read_text(const std::string& text) {
    int result = -1;
    DEFS_DATA_READ_LINES(split(text), result);
    return result;
  }
  static std::string fixture() { return slurp(std::string(KELVORA_TEST_FIXTURES) + "/defs/all_blocks.def"); }
};

TEST_F(DefFile, FixtureWithEveryBlockKindReadsIntoTheTables) {
  ASSERT_EQ(read_text(fixture()), 0);
  // Groups: lists in file order, names, and the members' group numbers.
  EXPECT_EQ(GROUP[1].NAME.trimmed(), "NORTH");
  ASSERT_EQ(GROUP[1].NLISTA, 1);
  EXPECT_EQ(GROUP[1].LISTA[0], 1);
  ASSERT_EQ(GROUP[1].NLISTZ, 1);
  EXPECT_EQ(GROUP[1].LISTZ[0], 1);
  ASSERT_EQ(GROUP[1].NLISTB, 2);
  EXPECT_EQ(GROUP[1].LISTB[1], (EXTNUM{2, 0}));
  EXPECT_EQ(AREA_GET_GROUP(1), 1);
  EXPECT_EQ(ZONE_GET_GROUP(ZONE_INDEX_OF(1)), 1);
  // Bus 0 followed by a name stores that bus's own number.
  EXPECT_EQ(GROUP[2].NAME.trimmed(), "SOUTH");
  ASSERT_EQ(GROUP[2].NLISTB, 2);
  EXPECT_EQ(GROUP[2].LISTB[1], (EXTNUM{9, 0}));
  EXPECT_EQ(BUS[BUS_FIND_INDEX(EXTNUM{9, 0})].GROUP, 2);
  EXPECT_EQ(BUS[BUS_FIND_INDEX(EXTNUM{6, 0})].GROUP, 2);
  EXPECT_EQ(GROUP[3].NAME.trimmed(), "WEST END");
  // Buses without a group of their own take their area's.
  EXPECT_EQ(BUS[BUS_FIND_INDEX(EXTNUM{14, 0})].GROUP, 1);
  // Regions in file order.
  ASSERT_EQ(MONITREG_COUNT(), 4);
  EXPECT_EQ(MONITREG[1].KIND, MONREG_KIND_SYSTEM());
  EXPECT_DOUBLE_EQ(MONITREG[1].KVMAX, 500.0);
  EXPECT_FALSE(IS_TRUE(MONITREG[2].BOTH));
  EXPECT_EQ(MONITREG[3].CODE, (EXTNUM{1, 0}));
  EXPECT_DOUBLE_EQ(MONITREG[3].KVMIN, 69.0);
  EXPECT_EQ(MONITREG[4].CODE, (EXTNUM{14, 0}));
  // Variables with their components.
  ASSERT_EQ(UDV_COUNT, 2);
  EXPECT_EQ(UDV[1].NAME.trimmed(), "LOSSES");
  EXPECT_EQ(UDV[1].TYPE, UDV_TYPE_PFLOW);
  const std::vector<int> losses = chain(UDV[1].FIRST, UDVCP);
  ASSERT_EQ(losses.size(), 2u);
  EXPECT_EQ(UDVCP[losses[1]].BUS1, (EXTNUM{2, 0}));
  EXPECT_EQ(UDVCP[losses[1]].CKT.str(), "1 ");
  const std::vector<int> gen = chain(UDV[2].FIRST, UDVCP);
  ASSERT_EQ(gen.size(), 2u);
  EXPECT_DOUBLE_EQ(UDVCP[gen[1]].FACTOR, 0.5);
  // Tables with their columns; a missing factor is 1, missing limits 0.
  ASSERT_EQ(UDT_COUNT, 2);
  EXPECT_EQ(UDT[1].TYPE, UDT_QTY_MIX);
  const std::vector<int> mixed = columns(1);
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(UDTCOL[mixed[0]].QTY, UDT_QTY_VPU);
  EXPECT_DOUBLE_EQ(UDTCOL[mixed[0]].VMAX, 1.05);
  EXPECT_EQ(UDTCOL[mixed[1]].QTY, UDT_QTY_UDV);
  EXPECT_EQ(UDTCOL[mixed[1]].VARNAME.trimmed(), "LOSSES");
  EXPECT_EQ(UDTCOL[mixed[2]].QTY, UDT_QTY_QFLOW);
  EXPECT_DOUBLE_EQ(UDTCOL[mixed[2]].FACTOR, -1.0);
  const std::vector<int> volts = columns(2);
  ASSERT_EQ(volts.size(), 2u);
  EXPECT_DOUBLE_EQ(UDTCOL[volts[0]].FACTOR, 1.0);
  EXPECT_DOUBLE_EQ(UDTCOL[volts[0]].VMIN, 0.0);
  EXPECT_DOUBLE_EQ(UDTCOL[volts[1]].VMIN, 0.9);
  EXPECT_TRUE(UDT_GET_LAYOUT());
}

TEST_F(DefFile, WrittenInTheRecordLayoutsAndWriteReadWriteIsByteIdentical) {
  ASSERT_EQ(read_text(fixture()), 0);
  const std::string first = written("defs_first.def");
  const DEF_LINES l = split(first);
  // Lines as the record layouts give them (counted by hand).
  const std::vector<std::string> expected_head = {
      " GROUP 1 NORTH     ", "     AREA     1",     "     ZONE     1", "     BUS      1   ", "     BUS      2   ",
      "     END",            " GROUP 2 SOUTH     ", "     BUS      6   ", "     BUS      9   ", "     END",
      " GROUP 3 'WEST END'", "     END",            " END",              " MONITOR",
      " SYSTEM          100.0 500.0 BOTH                 "};
  ASSERT_GE(l.size(), expected_head.size());
  for (std::size_t k = 0; k < expected_head.size(); ++k) EXPECT_EQ(l[k], expected_head[k]) << k;
  EXPECT_EQ(l[15], " AREA        1      0.0   0.0 ONE                 ");
  EXPECT_EQ(l[17], " BUS        14                BOTH                ");
  EXPECT_EQ(l[18], " END /");
  EXPECT_EQ(l[19], " UDV LOSSES     PFLOW     ");
  EXPECT_EQ(l[20], "          1         2    1   1.00");
  EXPECT_EQ(l.back(), "END /");
  // The table blocks: head ('UDT ',A10,1X,A10); columns after three blanks,
  // each field followed by one blank (A10 keyword of a MIX column, A9 bus
  // texts, A2 circuit, F10.4 factor and limits).
  const std::vector<std::string> expected_tail = {
      "UDT MIXED      MIX       ",
      "   VPU            14        1.0000     0.9500     1.0500 ",
      "   UDV        LOSSES         1.0000     0.0000     0.0000 ",
      "   QFLOW           3         4    1     -1.0000     0.0000     0.0000 ",
      "END /",
      "UDT VOLTS      VPU       ",
      "        2        1.0000     0.0000     0.0000 ",
      "        3        1.0000     0.9000     1.1000 ",
      "END /"};
  ASSERT_GE(l.size(), expected_tail.size());
  for (std::size_t k = 0; k < expected_tail.size(); ++k)
    EXPECT_EQ(l[l.size() - expected_tail.size() + k], expected_tail[k]) << k;

  reset_definitions();
  ASSERT_EQ(read_text(first), 0);
  EXPECT_EQ(written("defs_second.def"), first);
}

TEST_F(DefFile, DamagedLinesGiveTheirMessagesAndKeepWhatWasRead) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // nullptr: none expected
    int result;
    int group1_buses;  // members of group 1 after the read
    int variables;     // variables after the read (one was loaded before)
  };
  const std::string tail = " MONITOR\n END /\n UDV NEW QG\n 3 1\n END /\n";
  const Case cases[] = {
      {"no group line", tail, nullptr, 1, 1, 1},
      {"group 4", " GROUP 1 A\n BUS 2\n END\n GROUP 4 D\n END\n END\n" + tail, "Error(Group): Invalid group number",
       0, 1, 1},
      {"group number no integer", " GROUP X A\n END\n END\n" + tail, "Error(Group): Invalid group number", 1, 0, 1},
      {"group name missing", " GROUP 1\n END\n END\n" + tail, "Error(DSA): Unable to read DSA Group Data", 1, 0, 1},
      // Found before any group is read: the groups loaded before stay.
      {"blank line before the groups", "\n GROUP 1 A\n BUS 2\n BUS 3\n END\n END\n" + tail,
       "Error(DSA): Unable to read DSA Group Data", 1, 1, 1},
      {"area not a number", " GROUP 1 A\n BUS 2\n AREA x\n END\n END\n" + tail,
       "Error(Group): Unable to read Area Data", 0, 1, 1},
      {"zone not a number", " GROUP 1 A\n ZONE 1.5\n END\n END\n" + tail, "Error(Group): Unable to read Zone Data",
       0, 0, 1},
      {"bus missing", " GROUP 1 A\n BUS 3\n BUS\n END\n END\n" + tail, "Error(Group): Unable to read Bus Data", 0,
       1, 1},
      {"blank line in a group", " GROUP 1 A\n BUS 3\n\n END\n END\n" + tail,
       "Error(Group): Unable to read group element data", 0, 1, 1},
      {"unknown members skipped", " GROUP 1 A\n AREA -2\n ZONE 77\n BUS 777\n BUS 0 NOBODY\n BUS 4\n END\n END\n" + tail,
       nullptr, 0, 1, 1},
      {"no monitor block", " GROUP 1 A\n BUS 2\n END\n END\n UDV NEW QG\n 3 1\n END /\n", nullptr, 1, 1, 1},
      {"region without both word", " GROUP 1 A\n END\n END\n MONITOR\n BUS 3\n END /\n UDV NEW QG\n 3 1\n END /\n",
       "Error(Monitor): Unable to read monitoring data", 0, 0, 1},
      {"region of no kind", " GROUP 1 A\n END\n END\n MONITOR\n FOO 3\n END /\n UDV NEW QG\n 3 1\n END /\n",
       "Error(Monitor): Invalid monitor data", 0, 0, 1},
      {"variable of no type", " GROUP 1 A\n END\n END\n MONITOR\n END /\n UDV BAD FOO\n 3 1\n END /\n UDV NEW QG\n 3 1\n END /\n",
       "Warning(UDV): Invalid UDV type: UDV BAD FOO", 0, 0, 1},
      {"table of no type", " GROUP 1 A\n END\n END\n MONITOR\n END /\nUDT T BAD\n 3\nEND /\nUDT U VPU\n 3\nEND /\n",
       "Warning(UDT): Invalid UDT type: UDT T BAD", 0, 0, 1},
      {"column of no type", " GROUP 1 A\n END\n END\n MONITOR\n END /\nUDT T MIX\n VPU 3\n FOO 3\nEND /\n",
       "Warning(UDT): Invalid UDT column type: FOO 3", 0, 0, 1},
  };
  for (const Case& c : cases) {
    reset_definitions();
    // What was loaded before: one variable, group 1 with one bus.
    ASSERT_EQ(read_text(" GROUP 1 OLD\n BUS 1\n END\n END\n MONITOR\n END /\n UDV OLD PG\n 1 1\n END /\n"), 0);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text(c.text), c.result) << c.name;
    if (c.message) {
      EXPECT_TRUE(any_line_contains(c.message)) << c.name;
    } else {
      EXPECT_FALSE(any_line_contains("Error")) << c.name;
    }
    EXPECT_EQ(GROUP[1].NLISTB, c.group1_buses) << c.name;
    EXPECT_EQ(UDV_COUNT, c.variables) << c.name;
  }
  // A process of a distributed run keeps the group reader's errors in its
  // log (unit 11), each after a time stamp; the progress lines stay out.
  const auto log = temp_path("process.log");
  ASSERT_EQ(rt::UNIT_OPEN(11, log, rt::OpenMode::WRITE), rt::IOSTAT_OK);
  for (const Case& c : cases) {
    if (c.message == nullptr || std::string_view(c.message).find("Group") == std::string_view::npos) continue;
    reset_definitions();
    read_text(c.text);
  }
  rt::UNIT_CLOSE(11);
  const std::string logged = slurp(log);
  for (const char* line : {"Error(Group): Invalid group number", "Error(DSA): Unable to read DSA Group Data",
                           "Error(Group): Unable to read Area Data", "Error(Group): Unable to read Zone Data",
                           "Error(Group): Unable to read Bus Data", "Error(Group): Unable to read group element data"}) {
    EXPECT_NE(logged.find(std::string(" ") + line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(logged.find("Reading group data"), std::string::npos);
  EXPECT_EQ(logged.find("Group data read"), std::string::npos);
  EXPECT_EQ(logged.find("monitor"), std::string::npos);
}

// A line whose first word cannot be read, up to the end of the first MONITOR
// block, ends the reading there: no region is read (those loaded before are
// gone too), no message, and the variables are not read. After the block such
// a line is never looked at.
TEST_F(DefFile, ALineWithoutAFirstWordEndsTheRegionReading) {
  struct Case {
    const char* name;
    std::string lines;  // between the groups and the variables
    int result;
    int regions;
    const char* variable;  // the first variable after the read
  };
  const Case cases[] = {
      {"quote run into a number, alone", " MONITOR\n 'BUS'5 BOTH\n END /\n", 1, 0, "OLD"},
      {"repeat count, alone", " MONITOR\n 0*BUS\n END /\n", 1, 0, "OLD"},
      {"after a region", " MONITOR\n SYSTEM 0 999 BOTH\n 'BUS'5 BOTH\n END /\n", 1, 0, "OLD"},
      {"before an empty block", " 0*BUS\n MONITOR\n END /\n", 1, 0, "OLD"},
      {"after the block", " MONITOR\n SYSTEM 0 999 BOTH\n END /\n 0*BUS\n", 0, 1, "NEW"},
  };
  for (const Case& c : cases) {
    reset_definitions();
    // Loaded before: one region, one variable.
    ASSERT_EQ(read_text(" GROUP 1 OLD\n BUS 1\n END\n END\n MONITOR\n AREA 1 0 999 BOTH\n END /\n UDV OLD PG\n 1 1\n END /\n"), 0);
    ASSERT_EQ(MONITREG_COUNT(), 1);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text(" GROUP 1 A\n END\n END\n" + c.lines + " UDV NEW QG\n 3 1\n END /\n"), c.result) << c.name;
    EXPECT_EQ(MONITREG_COUNT(), c.regions) << c.name;
    EXPECT_EQ(any_line_contains("Reading monitoring data ..."), c.regions > 0) << c.name;
    EXPECT_EQ(any_line_contains("Monitoring data read ..."), c.regions > 0) << c.name;
    EXPECT_FALSE(any_line_contains("Error")) << c.name;
    ASSERT_GE(UDV_COUNT, 1) << c.name;
    EXPECT_EQ(UDV[1].NAME.trimmed(), c.variable) << c.name;
  }
}

// A region whose voltages take every digit of a double is written in full,
// past the 50 columns of the row: it reads back with the same voltages and
// the same BOTH/ONE word, and a second save writes the same bytes.
TEST_F(DefFile, RegionsWithVoltagesInFullReadBackWithTheirSide) {
  const double wide = 1.2345678901234567e+30;
  for (const LOGICAL both : {L_TRUE, L_FALSE}) {
    SCOPED_TRACE(both);
    reset_definitions();
    ASSERT_EQ(read_text(" GROUP 1 A\n BUS 1\n END\n END\n MONITOR\n SYSTEM 0 999 BOTH\n AREA 1 0 999 BOTH\n "
                        "ZONE 1 0 999 ONE\n END /\n"),
              0);
    ASSERT_EQ(MONITREG_COUNT(), 3);
    for (int i = 1; i <= 3; ++i) {
      MONITREG[i].KVMIN = -wide;
      MONITREG[i].KVMAX = wide / 3.0;
      MONITREG[i].BOTH = both;
    }
    const std::string text = written("wide_regions.def");
    reset_definitions();
    ui::MSGWIN_CLEAR();
    ASSERT_EQ(read_text(text), 0) << text;
    EXPECT_FALSE(any_line_contains("Error")) << text;
    ASSERT_EQ(MONITREG_COUNT(), 3) << text;
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(MONITREG[i].KVMIN, -wide) << i;
      EXPECT_EQ(MONITREG[i].KVMAX, wide / 3.0) << i;
      EXPECT_EQ(MONITREG[i].BOTH, both) << i;
    }
    EXPECT_EQ(written("wide_again.def"), text);
  }
}

// A number that is no finite number in a region's voltage, a variable's
// factor or a table column's factor or limits is refused where it is read:
// a region is not added and its line is named; a component or a column card
// is refused with its warning, which quotes it.
TEST_F(DefFile, ValuesThatAreNoFiniteNumbersAreRefusedWithTheirLine) {
  const std::string head = " GROUP 1 A\n BUS 1\n END\n END\n";
  const struct {
    const char* what;
    std::string text;  // "@" is the value under test
    const char* said;
    int regions;
  } cases[] = {
      {"system lower voltage", head + " MONITOR\n SYSTEM @ 999 BOTH\n END /\n",
       "Error(File): Error reading line      6 .Check file.", 0},
      {"area upper voltage", head + " MONITOR\n AREA 1 0 @ ONE\n ZONE 1 0 999 BOTH\n END /\n",
       "Error(File): Error reading line      6 .Check file.", 1},
      {"variable factor", head + " MONITOR\n END /\n UDV NEW QG\n 3 @\n END /\n",
       "Warning(UDV): Invalid component card: 3 @", 0},
      {"table column factor", head + " MONITOR\n END /\nUDT T VPU\n 3 @\nEND /\n",
       "Warning(UDT): Invalid card: 3 @", 0},
      {"table column limit", head + " MONITOR\n END /\nUDT T VPU\n 3 1 0.9 @\nEND /\n",
       "Warning(UDT): Invalid card: 3 1 0.9 @", 0},
  };
  for (const auto& c : cases) {
    for (const char* bad : {"inf", "-Infinity", "nan", "3e600", "3+600"}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << bad);
      reset_definitions();
      ui::MSGWIN_CLEAR();
      std::string text = c.text;
      const std::size_t at = text.find('@');
      text.replace(at, 1, bad);
      std::string said = c.said;
      if (said.find('@') != std::string::npos) said.replace(said.find('@'), 1, bad);
      read_text(text);
      EXPECT_TRUE(any_line_contains(said)) << said << "\n" << testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
      EXPECT_EQ(MONITREG_COUNT(), c.regions);
      for (int i = 1; i <= MONITREG_COUNT(); ++i) {
        EXPECT_TRUE(std::isfinite(MONITREG[i].KVMIN) && std::isfinite(MONITREG[i].KVMAX)) << i;
      }
      for (int i = 1; i <= UDVCP_COUNT; ++i) EXPECT_TRUE(std::isfinite(UDVCP[i].FACTOR)) << i;
      for (int i = 1; i <= UDTCOL_COUNT; ++i) {
        EXPECT_TRUE(std::isfinite(UDTCOL[i].FACTOR) && std::isfinite(UDTCOL[i].VMIN) && std::isfinite(UDTCOL[i].VMAX))
            << i;
      }
    }
  }
}

TEST_F(DefFile, BlankGroupNamesAndNamesWithBlanksReadBack) {
  GROUP[1].NAME = "TWO WORDS";
  GROUP[1].NLISTB = 1;
  GROUP[1].LISTB[0] = EXTNUM{5, 0};
  const std::string text = written("defs_names.def");
  reset_definitions();
  ASSERT_EQ(read_text(text), 0);
  EXPECT_EQ(GROUP[1].NAME.trimmed(), "TWO WORDS");
  EXPECT_TRUE(GROUP[2].NAME.blank());
  EXPECT_EQ(GROUP[1].NLISTB, 1);
  EXPECT_FALSE(any_line_contains("Error"));
}

TEST_F(DefFile, TableBlocksWithoutColumnsChangeNothingAndOthersReplaceTheTables) {
  ASSERT_EQ(read_text(fixture()), 0);
  ASSERT_EQ(read_text(" GROUP 1 A\n END\n END\n MONITOR\n END /\nUDT EMPTY VPU\nEND /\n"), 0);
  EXPECT_EQ(UDT_COUNT, 2);
  ASSERT_EQ(read_text(" GROUP 1 A\n END\n END\n MONITOR\n END /\nUDT ONE VPU\n 4\nEND /\nUDT ONE VPU\n 5\nEND /\n"),
            0);
  ASSERT_EQ(UDT_COUNT, 1);
  EXPECT_EQ(columns(1).size(), 2u);  // the second block adds to the first
}

// A table line that reuses a name under another quantity is refused once,
// with the table routine's line naming both keywords; the table of that name
// keeps its quantity and columns, the refused block's column lines are passed
// over without a word (no table is current for them), and the blocks after it
// are read as usual.
TEST_F(DefFile, ANameReusedUnderAnotherQuantityPassesItsColumnsOver) {
  ASSERT_EQ(read_text(" GROUP 1 A\n END\n END\n MONITOR\n END /\n"
                      "UDT VOLTS VPU\n 4\n 5\nEND /\n"
                      "UDT VOLTS PFLOW\n 4 5 1\n 5 6 1 2.0\nEND /\n"
                      "UDT FLOWS PFLOW\n 4 5 1\nEND /\n"),
            0);
  const auto said = [](std::string_view tag) {
    std::vector<std::string> out;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
      if (l.find(tag) != std::string::npos) out.push_back(l);
    return out;
  };
  EXPECT_EQ(said("Error(UDT)"),
            (std::vector<std::string>{
                "Error(UDT): UDT VOLTS                type PFLOW     , different from previous definition VPU"}));
  EXPECT_EQ(said("Warning(UDT)"), std::vector<std::string>{});
  EXPECT_TRUE(any_line_contains("UDT data read"));
  ASSERT_EQ(UDT_COUNT, 2);
  EXPECT_EQ(UDT[1].NAME.trimmed(), "VOLTS");
  EXPECT_EQ(UDT[1].TYPE, UDT_QTY_VPU);
  ASSERT_EQ(columns(1).size(), 2u);
  for (int c : columns(1)) EXPECT_EQ(UDTCOL[c].QTY, UDT_QTY_VPU);
  EXPECT_EQ(UDT[2].NAME.trimmed(), "FLOWS");
  ASSERT_EQ(columns(2).size(), 1u);
  EXPECT_EQ(UDTCOL[columns(2)[0]].QTY, UDT_QTY_PFLOW);
  EXPECT_EQ(UDTCOL_COUNT, 3);
}

// A column whose title its table already has is left out, within a block,
// across blocks of the same table and after another table took columns in
// between; the columns kept stay in card order.
TEST_F(DefFile, ColumnsWithATitleTheirTableHasAreLeftOut) {
  ASSERT_EQ(read_text(" GROUP 1 A\n END\n END\n MONITOR\n END /\n"
                      "UDT VOLTS VPU\n 4\n 5 1.0 0.9 1.1\n 4 2.0\nEND /\n"
                      "UDT FLOWS PFLOW\n 4 5 1\n 4 5 1 2.0\n 5 6 1\n 4 5 2\nEND /\n"
                      "UDT VOLTS VPU\n 5\n 6\n 4\nEND /\n"
                      "UDT FLOWS PFLOW\n 5 6 1\n 6 5 1\nEND /\n"),
            0);
  ASSERT_EQ(UDT_COUNT, 2);
  const auto titles = [](int t) {
    std::vector<std::string> out;
    for (int c : columns(t)) out.push_back(UDTCOL[c].TITLE.trimmed());
    return out;
  };
  EXPECT_EQ(titles(1), (std::vector<std::string>{"V_4", "V_5", "V_6"}));
  EXPECT_EQ(titles(2), (std::vector<std::string>{"P_4-5#1", "P_5-6#1", "P_4-5#2", "P_6-5#1"}));
  EXPECT_EQ(UDTCOL_COUNT, 7);
  // The first card of a title is the one kept.
  EXPECT_DOUBLE_EQ(UDTCOL[columns(1)[0]].FACTOR, 1.0);
  EXPECT_DOUBLE_EQ(UDTCOL[columns(1)[1]].VMAX, 1.1);
  EXPECT_DOUBLE_EQ(UDTCOL[columns(2)[0]].FACTOR, 1.0);
}

// A component equal to one its variable holds (buses, circuit and factor) is
// left out, also from a later block of the same variable after another
// variable took components; one that differs in its factor is kept.
TEST_F(DefFile, ComponentsTheirVariableHoldsAreLeftOut) {
  ASSERT_EQ(read_text(" GROUP 1 A\n END\n END\n MONITOR\n END /\n"
                      " UDV LOADS PL\n 4 1.0\n 5 1.0\n 4 1.0\n 4 0.5\n END /\n"
                      " UDV FLOW PFLOW\n 4 5 1 1.0\n 4 5 1 1.0\n 4 5 2 1.0\n END /\n"
                      " UDV LOADS PL\n 5 1.0\n 6 1.0\n 4 0.5\n END /\n"),
            0);
  ASSERT_EQ(UDV_COUNT, 2);
  const auto parts = [](int v) {
    std::vector<std::string> out;
    for (int c : chain(UDV[v].FIRST, UDVCP))
      out.push_back(std::to_string(UDVCP[c].BUS1.main) + "-" + std::to_string(UDVCP[c].BUS2.main) + "#" +
                    UDVCP[c].CKT.trimmed() + "*" + std::to_string(UDVCP[c].FACTOR));
    return out;
  };
  EXPECT_EQ(parts(1), (std::vector<std::string>{"4-0#0*1.000000", "5-0#0*1.000000", "4-0#0*0.500000", "6-0#0*1.000000"}));
  EXPECT_EQ(parts(2), (std::vector<std::string>{"4-5#1*1.000000", "4-5#2*1.000000"}));
  EXPECT_EQ(UDVCP_COUNT, 6);
}

TEST_F(DefFile, OpenAndSaveThroughTheDispatchers) {
  const auto p = temp_path("defs_dispatch.def");
  spill(p, fixture());
  bool network_read = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network_read, true), 0);
  EXPECT_TRUE(FILE_KIND_LOADED("DEF"));
  EXPECT_EQ(UDT_COUNT, 2);

  const auto out = temp_path("defs_saved.def");
  int status = -1;
  CASE_FILE_SAVE(status, out.string());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FILE_KIND_NAME("DEF").trimmed(), out.string());
  EXPECT_EQ(slurp(out), written("defs_direct.def"));

  // A file that fails is remembered all the same.
  const auto bad = temp_path("defs_bad.def");
  spill(bad, " MONITOR\n END /\n");
  ui::MSGWIN_CLEAR();
  CASE_FILE_OPEN_NAMED(bad.string(), network_read, true);
  EXPECT_TRUE(any_line_contains("Error(File): Reading Definitions file."));
  EXPECT_EQ(FILE_KIND_NAME("DEF").trimmed(), bad.string());

  // Without a network nothing is read.
  FILE_KINDS_CLEAR();
  ui::MSGWIN_CLEAR();
  CASE_FILE_OPEN_NAMED(p.string(), network_read, true);
  EXPECT_TRUE(any_line_contains("Error(File): Definitions data requires network data"));
}

}  // namespace
}  // namespace kelvora::filestest
