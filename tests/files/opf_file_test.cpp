// The optimal power flow data file on the IEEE 14-bus case: its lines as
// written, write-read-write identity, the reader's rules and messages, the
// options put back by a read, and the open and save dispatch of the kind.

#include <gtest/gtest.h>

#include <string>

#include "core/params.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/opf/opf_file.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/opf.h"

namespace kelvora::filestest {
namespace {

constexpr int kUnit = 31;

class OpfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    FILE_KINDS_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    FILE_KIND_SET_LOADED("PFD");
    ui::MSGWIN_CLEAR();
  }

  static std::string written(const std::string& name) {
    const auto p = temp_path(name);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::WRITE), rt::IOSTAT_OK);
    OPF_DATA_WRITE(kUnit);
    rt::UNIT_CLOSE(kUnit);
    return slurp(p);
  }
  static int read_text(const std::string& name, const std::string& text) {
    const auto p = temp_path(name);
    spill(p, text);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::READ), rt::IOSTAT_OK);
    int s = 0;
    OPF_DATA_READ(kUnit, s);
    rt::UNIT_CLOSE(kUnit);
    return s;
  }
};

TEST_F(OpfFile, DispatchEntriesReadWriteAndReadBackTheSame) {
  const std::string text =
      "mwdisp\n"
      "! the two cheapest units\n"
      "     bus     2   1.5\n"
      "(priced per pu)\n"
      " BUS 3 2.0\n"
      " END\n";
  ASSERT_EQ(read_text("dispatch.opf", text), 0);
  EXPECT_EQ(OPF_OBJECTIVE_TYPE, OPF_TYPE_MWDISP);
  ASSERT_EQ(OPF_OBJECTIVE_COUNT, 2);
  EXPECT_EQ(OBFNC[1].BUS, (EXTNUM{2, 0}));
  EXPECT_DOUBLE_EQ(OBFNC[2].COEF, 2.0);
  const std::string first = written("first.opf");
  EXPECT_EQ(first,
            "MWDISP    \n"
            "     BUS      2        1.500\n"
            "     BUS      3        2.000\n"
            " END\n");
  ASSERT_EQ(read_text("again.opf", first), 0);
  EXPECT_EQ(written("second.opf"), first);
  EXPECT_TRUE(any_line_contains("OPF data is ok."));
}

// A coefficient too large for its column (F9.3 holds 99999.999 and down to
// -9999.999) is written in full: the file reads back to the same entries
// instead of stopping at a line of asterisks, and the user is told once.
TEST_F(OpfFile, CoefficientsTooLargeForTheirColumnComeBackWhole) {
  struct Case {
    const char* coef;
    bool widened;
  };
  const Case cases[] = {{"99999.999", false}, {"100000", true}, {"-10000", true}, {"1e300", true}, {"-9999.999", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coef);
    ui::MSGWIN_CLEAR();
    const std::string text = std::string("MWDISP\n BUS 2 ") + c.coef + "\n BUS 3 2.5\n END\n";
    ASSERT_EQ(read_text("wide.opf", text), 0);
    const double entered = std::stod(c.coef);
    ASSERT_EQ(OBFNC[1].COEF, entered);
    const std::string once = written("wide1.opf");
    EXPECT_EQ(once.find('*'), std::string::npos) << once;
    EXPECT_EQ(any_line_contains("Values too large for their fields are written in full, first in line      2"),
              c.widened);
    ASSERT_EQ(read_text("wide2.opf", once), 0) << once;
    ASSERT_EQ(OPF_OBJECTIVE_COUNT, 2);
    EXPECT_EQ(OBFNC[1].BUS, (EXTNUM{2, 0}));
    EXPECT_NEAR(OBFNC[1].COEF, entered, 5e-4);
    if (c.widened) EXPECT_EQ(OBFNC[1].COEF, entered);
    EXPECT_DOUBLE_EQ(OBFNC[2].COEF, 2.5);
    EXPECT_EQ(written("wide3.opf"), once);
  }
}

// A coefficient of NaN or infinity reads as a number but cannot be weighed:
// the line is refused as one without a readable coefficient, and the
// objective keeps the entries it had.
TEST_F(OpfFile, CoefficientsThatAreNoNumberAreRefused) {
  for (const char* coef : {"nan", "inf", "-Infinity", "1e999"}) {
    ASSERT_EQ(read_text("good.opf", "MWDISP\n BUS 2 1.5\n BUS 3 2.0\n END\n"), 0);
    ui::MSGWIN_CLEAR();
    const std::string line = std::string(" BUS 3 ") + coef;
    EXPECT_EQ(read_text("nan.opf", "MWDISP\n BUS 2 1.0\n" + line + "\n END\n"), 7000) << coef;
    EXPECT_TRUE(any_line_contains("Error(OPF): Invalid format in OPF card: " + line)) << coef;
    ASSERT_EQ(OPF_OBJECTIVE_COUNT, 2) << coef;
    EXPECT_DOUBLE_EQ(OBFNC[1].COEF, 1.5);
    EXPECT_DOUBLE_EQ(OBFNC[2].COEF, 2.0);
  }
}

TEST_F(OpfFile, SwingDispatchTakesEverySwingBusWhateverTheFileHolds) {
  BUS[6].TB = 3;  // a second swing bus
  ASSERT_EQ(read_text("swing.opf", "SWINGDISP\n BUS 2 1.0\n END\n"), 0);
  EXPECT_EQ(OPF_OBJECTIVE_TYPE, OPF_TYPE_SWINGDISP);
  ASSERT_EQ(OPF_OBJECTIVE_COUNT, 2);
  EXPECT_EQ(OBFNC[1].BUS, BUS[1].NUM);
  EXPECT_EQ(OBFNC[2].BUS, BUS[6].NUM);
  EXPECT_DOUBLE_EQ(OBFNC[1].COEF, 10.0);
  EXPECT_DOUBLE_EQ(OBFNC[2].COEF, 10.0);
}

TEST_F(OpfFile, ReaderRules) {
  struct Case {
    const char* what;
    const char* text;
    int status, type, entries;
    const char* message;
  };
  const Case cases[] = {
      {"a load bus", "MVARDISP\n BUS 2 1\n BUS 4 1\n END\n", 0, 3, 1, "Warning(OPF): Bus 4         is not a generation bus"},
      {"a bus that does not exist", "MWDISP\n BUS 2 1\n BUS 77 1\n END\n", 0, 2, 1, "Warning(OPF): Invalid bus 77"},
      {"an unknown element word", "MWDISP\n BUS 2 1\n GEN 3 1\n", 0, 2, 1,
       "Error(OPF): Invalid objective function element code.GEN"},
      // An unknown type and a file without a usable entry set the type and
      // leave the entries as they were (the one entry of the row above).
      {"an unknown type", "MWDISPX\n BUS 2 1\n END\n", 0, 0, 1, "Error(OPF): Invalid objective function type."},
      {"no usable entry", "MWDISP\n BUS 77 1\n END\n", 0, 2, 1, "Error(OPF): Invalid OPF data."},
      {"a coefficient that is not a number", "MWDISP\n BUS 2 x\n END\n", 7000, 2, 1,
       "Error(OPF): Invalid format in OPF card:  BUS 2 x"},
      {"a blank line", "MWDISP\n BUS 2 1\n\n END\n", 7000, 2, 1, "Reading OPF data..."},
      // The allocation type reports the word as the file spells it.
      {"the allocation type", "MVARALLOC\n bus 2 1\n END\n", 0, 4, 0,
       "Error(OPF): Invalid objective function type code.bus"},
      // It takes nothing from the file, so END ends nothing: every line is reported.
      {"the allocation type past its END", "MVARALLOC\n BUS 2 1\n END\n BUS 3 1\n", 0, 4, 0,
       "Error(OPF): Invalid objective function type code.END"},
      // Refused files keep the data read before them (here the allocation type's).
      {"an empty file", "", 7000, 4, 0, "Reading OPF data..."},
  };
  int n = 0;
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text("rules" + std::to_string(n++) + ".opf", c.text), c.status) << c.what;
    EXPECT_EQ(OPF_OBJECTIVE_TYPE, c.type) << c.what;
    EXPECT_EQ(OPF_OBJECTIVE_COUNT, c.entries) << c.what;
    EXPECT_TRUE(any_line_contains(c.message)) << c.what;
  }
}

// A file read to its end without an entry it can take resets the options and
// sets its type (0 for a name that is none of the four), but the entries read
// before stay, coefficients and all.
TEST_F(OpfFile, AFileWithoutAnEntryLeavesTheEntriesReadBefore) {
  struct Case {
    const char* what;
    const char* text;
    int type;
    const char* message;
  };
  const Case cases[] = {
      {"an unknown type", "MWDISPX\n BUS 2 9\n END\n", 0, "Error(OPF): Invalid objective function type."},
      {"only buses that do not exist", "MVARDISP\n BUS 77 9\n BUS 78 9\n END\n", 3, "Error(OPF): Invalid OPF data."},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(read_text("before.opf", "MWDISP\n BUS 2 1.5\n BUS 3 2.0\n END\n"), 0);
    OPF_BLOCK_TAPS = L_FALSE;
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text("none.opf", c.text), 0) << c.what;
    EXPECT_TRUE(any_line_contains(c.message)) << c.what;
    EXPECT_EQ(OPF_OBJECTIVE_TYPE, c.type) << c.what;
    EXPECT_TRUE(IS_TRUE(OPF_BLOCK_TAPS)) << c.what;
    ASSERT_EQ(OPF_OBJECTIVE_COUNT, 2) << c.what;
    EXPECT_EQ(OBFNC[1].BUS, BUS[2].NUM) << c.what;
    EXPECT_DOUBLE_EQ(OBFNC[1].COEF, 1.5) << c.what;
    EXPECT_EQ(OBFNC[2].BUS, BUS[3].NUM) << c.what;
    EXPECT_DOUBLE_EQ(OBFNC[2].COEF, 2.0) << c.what;
  }
}

TEST_F(OpfFile, ReadingPutsTheOptionsBackToTheirDefaults) {
  OPF_CENTER_VARIABLES = L_FALSE;
  OPF_UPDATE_BARRIER = L_FALSE;
  OPF_EQUAL_STEPS = L_TRUE;
  OPF_BLOCK_TAPS = L_FALSE;
  OPF_DISCRETE_TAPS = L_FALSE;
  OPF_BLOCK_SHIFTERS = L_FALSE;
  OPF_BLOCK_SHUNTS = L_FALSE;
  ASSERT_EQ(read_text("options.opf", "MWDISP\n BUS 2 1\n END\n"), 0);
  EXPECT_TRUE(IS_TRUE(OPF_CENTER_VARIABLES));
  EXPECT_TRUE(IS_TRUE(OPF_UPDATE_BARRIER));
  EXPECT_FALSE(IS_TRUE(OPF_EQUAL_STEPS));
  EXPECT_TRUE(IS_TRUE(OPF_BLOCK_TAPS));
  EXPECT_TRUE(IS_TRUE(OPF_DISCRETE_TAPS));
  EXPECT_TRUE(IS_TRUE(OPF_BLOCK_SHIFTERS));
  EXPECT_TRUE(IS_TRUE(OPF_BLOCK_SHUNTS));
}

TEST(OpfTypeCode, NamesMatchWithoutRegardToCase) {
  OPF_DATA_RESET();
  const std::pair<const char*, int> cases[] = {
      {"mwdisp    ", 2}, {"MVARALLOC ", 4}, {"SwingDisp", 1}, {"MVARDISP", 3}, {"MWDISPXX  ", 0}, {"", 0},
  };
  for (const auto& [name, code] : cases) {
    std::string text = name;
    EXPECT_EQ(OPF_TYPE_CODE(text), code) << name;
  }
}

TEST_F(OpfFile, OpenRemembersTheFileAndSaveWritesIt) {
  const auto p = temp_path("objective.opf");
  spill(p, "MVARDISP\n BUS 2 0.5\n END\n");
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, true), 0);
  EXPECT_TRUE(FILE_KIND_LOADED("OPF"));
  EXPECT_EQ(FILE_KIND_NAME("OPF").trimmed(), p.string());
  EXPECT_TRUE(OPF_DATA_PRESENT());
  const auto q = temp_path("saved.opf");
  int s = 0;
  CASE_FILE_SAVE(s, q.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(FILE_KIND_NAME("OPF").trimmed(), q.string());
  EXPECT_EQ(slurp(q), "MVARDISP  \n     BUS      2        0.500\n END\n");
}

}  // namespace
}  // namespace kelvora::filestest
