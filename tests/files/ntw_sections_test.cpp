// Values of the network-file sections through a read and a write: units of
// the file against the per-unit tables, the load split, the jumper
// thresholds, the phase-shifter limits, and bus numbers the tables cannot
// hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/params.h"
#include "network/case_base.h"
#include "services/dispatch/case_files.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/groups/zone.h"
#include "network/groups/area.h"
#include "network/generator/gen.h"
#include "steady/dclink.h"
#include "services/prm_file.h"

namespace kelvora::filestest {
namespace {

// Hand-written file: three buses on a 100 MVA base, one load split over its
// three parts, a swing unit, a tiny line that is a jumper, a line just above
// the jumper threshold and a phase shifter with +-30 degrees and a band of
// 100 to 200 MW. Bus 1000000 has seven digits.
constexpr const char* kCase = R"( 1
 01/02/03        100.0
Section test case
   101, 'NORTH', 138.0, 0, 1, 50.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
   102, 'SOUTH', 138.0, 3, 1, 0.0, 0.0, 1, 1, 1.02, 0.0, 1.1, 0.9, 1, 0
   103, 'EAST', 138.0, 0, 1, 0.0, 0.0, 1, 2, 1.0, 0.0, 1.1, 0.9, 1, 0
   1000000, 'SEVEN', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
 0 / END OF BUS DATA
   101, '1', 1, 1, 1, 80.0, 25.0, 20.0, 0.0, 0.0, 25.0, 1
 0 / END OF LOAD DATA
   102, '1', 100.0, 0.0, 999.0, -999.0, 1.02, 102, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 500.0, 0.0, 1
 0 / END OF GENERATOR DATA
 0 / END OF SHUNT DATA
   101, 102, '1', 0.0005, 0.0008, 0.0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0
   101, 103, '1', 0.0011, 0.0008, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0
 0 / END OF LINE DATA
   102, 103, '1', 4, 0.0, 0.05, 0, 0, 0, 1.0, 10.0, 0, 1, 30.0, -30.0, 200.0, 100.0, 0.00625, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1
 0 / END OF TRANSFORMER DATA
 0 / END OF SERIES CAPACITOR DATA
 0 / END OF DCLINK DATA
 0 / END OF AREA DATA
 0 / END OF ZONE DATA
 0 / END OF OWNER DATA
 0 / END OF SUBSTATION DATA
)";

class NtwSections : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    ui::MSGWIN_CLEAR();
    const auto path = temp_path("sections.ntw");
    spill(path, kCase);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
    int s = 0;
    written_ = temp_path("sections_out.ntw");
    CASE_FILE_SAVE(s, written_.string());
    ASSERT_EQ(s, 0);
    text_ = slurp(written_);
  }
  std::filesystem::path written_;
  std::string text_;
};

TEST_F(NtwSections, BusShuntIsMwInTheFileAndPerUnitInTheTable) {
  const int i = BUS_FIND_INDEX(EXTNUM{101, 0});
  ASSERT_GT(i, 0);
  EXPECT_DOUBLE_EQ(BUS[i].GC, 0.5);
  EXPECT_NE(text_.find("'NORTH       ', 138.0000,  0, 1,    50.000,"), std::string::npos) << text_;
}

TEST_F(NtwSections, SevenDigitBusNumberIsExcludedNotCutToSix) {
  EXPECT_EQ(BUS_COUNT(), 3);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{100000, 0}), 0);
  EXPECT_TRUE(any_line_contains("Error(Bus): Invalid bus number: 1000000"));
}

TEST_F(NtwSections, LoadPartsSplitIntoTotalsAndFractions) {
  ASSERT_EQ(LOADUNIT_COUNT, 1);
  const LOADUNIT_REC& u = LOADUNIT[1];
  EXPECT_DOUBLE_EQ(u.PL, 1.0);
  EXPECT_DOUBLE_EQ(u.QL, 0.5);
  EXPECT_DOUBLE_EQ(u.FIP, 0.2);
  EXPECT_DOUBLE_EQ(u.FZP, 0.0);
  EXPECT_DOUBLE_EQ(u.FIQ, 0.0);
  EXPECT_DOUBLE_EQ(u.FZQ, 0.5);
  EXPECT_NE(text_.find("    80.000,     25.000,    20.000,       0.000,       0.000,    25.000,"), std::string::npos)
      << text_;
}

TEST_F(NtwSections, JumperThresholdAndPhaseShifterLimits) {
  int jumper = 0, line = 0, shifter = 0;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    if (BRANCH[k].TOBUS.main == 102) jumper = k;
    if (BRANCH[k].TOBUS.main == 103 && BRANCH[k].FROMBUS.main == 101) line = k;
    if (BRANCH[k].FROMBUS.main == 102) shifter = k;
  }
  ASSERT_GT(jumper, 0);
  ASSERT_GT(line, 0);
  ASSERT_GT(shifter, 0);
  EXPECT_EQ(BRANCH[jumper].KIND, BRANCH_KIND_JUMPER);
  EXPECT_EQ(BRANCH[line].KIND, BRANCH_KIND_LINE);
  const BRANCH_REC& p = BRANCH[shifter];
  EXPECT_EQ(p.KIND, BRANCH_KIND_PHASE_SHIFTER);
  EXPECT_NEAR(p.DEF, -0.174533, 1e-6);
  EXPECT_NEAR(p.DEFMIN, -0.523599, 1e-6);
  EXPECT_NEAR(p.DEFMAX, 0.523599, 1e-6);
  EXPECT_DOUBLE_EQ(p.VMAX, 2.0);
  EXPECT_DOUBLE_EQ(p.VMIN, 1.0);
  // Written back: ratio, angle, controlled bus, side, angle limits, MW band.
  EXPECT_NE(text_.find("  1.00000,  10.00000,      0   ,  1,  30.00000, -30.00000, 200.00000, 100.00000,"),
            std::string::npos)
      << text_;
}

// A number too wide for its field would be written as asterisks, which no
// reader takes back: the record is written in full instead (the file is
// read comma by comma), with one warning, and the value reads back.
TEST_F(NtwSections, NumberTooWideForItsFieldIsWrittenInFull) {
  BUS[BUS_FIND_INDEX(EXTNUM{102, 0})].OWNER = 1000;  // three columns
  ui::MSGWIN_CLEAR();
  int s = 0;
  const auto path = temp_path("too_wide.ntw");
  CASE_FILE_SAVE(s, path.string());
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(any_line_contains("Warning(File): Values too large for their fields are written in full, first in line      5"));
  EXPECT_TRUE(any_line_contains("Data Saved"));
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
  EXPECT_EQ(BUS[BUS_FIND_INDEX(EXTNUM{102, 0})].OWNER, 1000);
}

// Texts between apostrophes lose their own apostrophes in the file, so that
// the line reads back.
TEST_F(NtwSections, ApostropheInAZoneNameIsWrittenAsABlank) {
  int s = 0;
  ZONE_ADD(7, "O'NEIL", s);
  const auto path = temp_path("apostrophe.ntw");
  CASE_FILE_SAVE(s, path.string());
  ASSERT_EQ(s, 0);
  EXPECT_NE(slurp(path).find("    7,'O NEIL  '"), std::string::npos);
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), 0);
  EXPECT_EQ(ZONE[ZONE_INDEX_OF(7)].NAME.trimmed(), "O NEIL");
}

// A device whose second block set was emptied keeps its later sets in their
// own places through a write and a read, and the second write is the same.
TEST_F(NtwSections, EmptiedBlockSetKeepsTheSetsAfterIt) {
  std::string text = kCase;
  const std::string end = " 0 / END OF SHUNT DATA";
  text.replace(text.find(end), end.size(),
               "   103,'1 ', 0, 1.05, 0.95, 0, 5.0, T, 3, 10.0, 0, 0.0, 4, 2.5, 0, 0.0, 1, 7.5\n" + end);
  const auto in = temp_path("gap_in.ntw");
  spill(in, text);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);
  const auto expect_sets = [](const char* when) {
    ASSERT_EQ(SHUNT_COUNT, 1) << when;
    const SHUNT_REC& r = SHUNT[1];
    const int nb[SHUNT_SETS] = {3, 0, 4, 0, 1, 0, 0, 0};
    const double b[SHUNT_SETS] = {0.1, 0.0, 0.025, 0.0, 0.075, 0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < SHUNT_SETS; ++k) {
      EXPECT_EQ(r.NB[k], nb[k]) << when << " set " << k + 1;
      EXPECT_NEAR(r.B[k], b[k], 1e-12) << when << " set " << k + 1;
    }
    EXPECT_NEAR(r.BO, 0.05, 1e-12) << when;
  };
  expect_sets("read");

  ui::MSGWIN_CLEAR();
  int s = 0;
  const auto first = temp_path("gap_first.ntw");
  CASE_FILE_SAVE(s, first.string());
  ASSERT_EQ(s, 0);
  EXPECT_FALSE(any_line_contains("not in order"));
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(first.string(), network, true), 0);
  expect_sets("read back");
  const auto second = temp_path("gap_second.ntw");
  CASE_FILE_SAVE(s, second.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(slurp(second), slurp(first));

  // With its first set emptied the device is still written whole, but the
  // reader leaves such a device out: the writer says so.
  SHUNT[1].NB[0] = 0;
  ui::MSGWIN_CLEAR();
  const auto third = temp_path("gap_third.ntw");
  CASE_FILE_SAVE(s, third.string());
  ASSERT_EQ(s, 0);
  EXPECT_TRUE(any_line_contains("not in order"));
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(third.string(), network, true), 0);
  EXPECT_EQ(SHUNT_COUNT, 0);
}

// A device deleted at its bus leaves an empty record (no bus) until the
// table is compacted. Written as a line it would start with bus 0, which the
// reader takes for the section's end: the devices after it would be lost and
// the terminator would end the line section. It is not written.
TEST_F(NtwSections, DeletedShuntRecordIsNotWrittenAsTheSectionEnd) {
  std::string text = kCase;
  const std::string end = " 0 / END OF SHUNT DATA";
  text.replace(text.find(end), end.size(),
               "   101,'1 ', 0, 1.05, 0.95, 0, 5.0, T, 3, 10.0\n"
               "   103,'1 ', 0, 1.05, 0.95, 0, 2.0, T, 2, 4.0\n" + end);
  const auto in = temp_path("deleted_in.ntw");
  spill(in, text);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);
  ASSERT_EQ(SHUNT_COUNT, 2);
  const int branches = BRANCH_COUNT;
  SHUNT_DELETE_AT_BUS(EXTNUM{101, 0});
  ASSERT_EQ(SHUNT_COUNT, 2);  // the record stays until compaction

  int s = 0;
  const auto out = temp_path("deleted_out.ntw");
  CASE_FILE_SAVE(s, out.string());
  ASSERT_EQ(s, 0);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(out.string(), network, true), 0);
  ASSERT_EQ(SHUNT_COUNT, 1);
  EXPECT_EQ(SHUNT[1].SHTBUS, (EXTNUM{103, 0}));
  EXPECT_NEAR(SHUNT[1].BO, 0.02, 1e-12);
  EXPECT_EQ(BRANCH_COUNT, branches);
}

// The control word of a transformer (field 27 of its line) is written as
// the case holds it; one too wide for its column is written in full.
TEST_F(NtwSections, TransformerControlWordIsWrittenAsHeld) {
  int shifter = 0;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    if (BRANCH[k].FROMBUS.main == 102) shifter = k;
  }
  ASSERT_GT(shifter, 0);
  for (const std::int32_t word : {0, 1, 2, -1}) {
    BRANCH[shifter].ACTIVE = word;
    int s = 0;
    const auto path = temp_path("active.ntw");
    CASE_FILE_SAVE(s, path.string());
    ASSERT_EQ(s, 0) << word;
    const std::string text = slurp(path);
    const std::size_t start = text.find("END OF TRANSMISSION LINE DATA");
    ASSERT_NE(start, std::string::npos);
    const std::size_t from = text.find('\n', start) + 1;
    const std::string line = text.substr(from, text.find('\n', from) - from);
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1) {
      fields.push_back(line.substr(at, comma - at));
    }
    fields.push_back(line.substr(at));
    ASSERT_EQ(fields.size(), 30u) << line;
    EXPECT_EQ(std::stoi(fields[26]), word) << line;
  }
}

// A substation named by the file but holding no bus has no number of its
// own in its record: it is written under its record's place, never as 0,
// which the reader would take for the section's end and lose the names after
// it.
TEST_F(NtwSections, SubstationWithoutBusesKeepsItsNameAndThoseAfterIt) {
  std::string text = kCase;
  const std::string end = " 0 / END OF SUBSTATION DATA";
  text.replace(text.find(end), end.size(), "   12, 'SUB-NORTH'\n   14, 'SUB-SOUTH'\n" + end);
  const auto in = temp_path("substations_in.ntw");
  spill(in, text);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(in.string(), network, true), 0);
  ASSERT_EQ(SBT[12].NAME.trimmed(), "SUB-NORTH");
  int s = 0;
  const auto out = temp_path("substations_out.ntw");
  CASE_FILE_SAVE(s, out.string());
  ASSERT_EQ(s, 0);
  EXPECT_NE(slurp(out).find("   12, 'SUB-NORTH   '"), std::string::npos) << slurp(out);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(out.string(), network, true), 0);
  EXPECT_EQ(SBT[12].NAME.trimmed(), "SUB-NORTH");
  EXPECT_EQ(SBT[14].NAME.trimmed(), "SUB-SOUTH");
}

// A bus field of more than six digits names no bus, in every section and
// every field that refers to a bus: the element is left out, or the
// reference cleared, with the number as the file gives it. Cut to six
// digits it would name bus 100000, and a to bus read as -1 would be taken as
// bus 1 written negative: the line 2 - 1000001 then came in as a second line
// from bus 2 to bus 1.
constexpr const char* kSevenDigitCase = R"( 1
 05/06/07        100.0
Seven digits
     1, 'ONE', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     2, 'TWO', 138.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     3, 'THREE', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
100000, 'HUNDREDK', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
 0
1000007, '1', 1, 1, 1, 10.0, 5.0, 0, 0, 0, 0, 1
 0
     2, '1', 0.0, 0.0, 999.0, -999.0, 1.0, 1000004, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 2000.0, 0.0, 1
 0
     3, '1', 1, 1.05, 0.95, 1000005, 0.0, T, 2, 10.0
 0
     1, 2, '1', 0.01, 0.1, 0.0
     2, 1000001, '7', 0.01, 0.1, 0.0
     1000002, 3, '8', 0.01, 0.1, 0.0
     2, -1000009, '9', 0.01, 0.1, 0.0
     2, 3, '1', 0.01, 0.1, 0.0
 0
     2, 3, '2', 2, 0.0, 0.05, 0, 0, 0, 1.0, 0.0, 1000003, 1, 1.1, 0.9, 1.05, 0.95, 0.00625, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1
 0
 0
   1 ,  1,  1,  1,  25.0000,  1000.00,   500.00,     0.00,   0.0000,  25.00000
1000006,    1, 15.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
     3,    1, 18.00, 15.00, .0000E+00, .5000E+01,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00626,   0.0000
 0
    1, 1000008, 0.0, 999.99, 'AREA ONE'
 0
 0
 0
 0
)";

TEST(NtwSevenDigits, BusFieldsOfSevenDigitsNameNoBusInAnySection) {
  PRM_SET_DEFAULTS();
  ui::MSGWIN_CLEAR();
  const auto path = temp_path("seven_digits.ntw");
  spill(path, kSevenDigitCase);
  bool network = false;
  CASE_FILE_OPEN_NAMED(path.string(), network, true);
  ASSERT_EQ(BUS_COUNT(), 4);

  // Left out, each with its number as written.
  for (const char* line : {"Warning(Load): Invalid Bus Number: 1000007", "Warning(Branch): Bus 1000001   does not exist",
                           "Warning(Branch): Bus 1000002   does not exist",
                           "Warning(Branch): Bus -1000009  does not exist",
                           "Warning(Trafo): Controlled bus 1000003   invalid.", "Error(hvdc): Bus 1000006   invalid."}) {
    EXPECT_TRUE(any_line_contains(line)) << line;
  }
  EXPECT_FALSE(any_line_contains("    -1   ")) << "a refused number is shown as -1";
  EXPECT_EQ(LOADUNIT_COUNT, 0);
  EXPECT_EQ(DCPOLE_COUNT(), 0);
  const EXTNUM cut{100000, 0};
  int lines = 0;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& b = BRANCH[k];
    EXPECT_TRUE(b.CKT == "1 " || b.CKT == "2 ") << "a branch to a refused bus came in as " << b.FROMBUS.main << "-"
                                                << b.TOBUS.main << " #" << b.CKT.str();
    EXPECT_FALSE(b.FROMBUS == cut || b.TOBUS == cut || b.BC == cut);
    if (b.KIND == BRANCH_KIND_LINE) ++lines;
    if (b.CKT == "2 ") {
      EXPECT_EQ(b.BC, EXTNUM{});
      EXPECT_EQ(b.KIND, BRANCH_KIND_FIXED_TAP);
    }
  }
  EXPECT_EQ(lines, 2);
  // References that are not left out do not land on bus 100000.
  ASSERT_EQ(GENUNIT_COUNT, 1);
  EXPECT_NE(GENUNIT[1].CTRLBUS, cut);
  ASSERT_EQ(SHUNT_COUNT, 1);
  EXPECT_NE(SHUNT[1].CTRLBUS, cut);
  // Bus 100000 has no generator: only the cut number would have it checked.
  EXPECT_FALSE(any_line_contains("Swing bus for Area"));
  EXPECT_EQ(AREA[1].SWING, EXTNUM{});
}

}  // namespace
}  // namespace kelvora::filestest
