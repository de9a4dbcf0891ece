// The sensitivity data file on the IEEE 14-bus case: its lines as written,
// write-read-write identity, the reader's section rules and messages, and
// the open and save dispatch of the kind.

#include <gtest/gtest.h>

#include <string>

#include "core/params.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files/sen/sen_file.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "services/prm_file.h"
#include "steady/sens.h"

namespace kelvora::filestest {
namespace {

// Each test spills a small text to a scratch file, reads it through this one unit into the global
// sensitivity tables, and then checks counts, records and messages. Most tests go on to write the
// tables out, read that output back and write again, comparing the two outputs as text. The
// tables, the file-kind registry and the message window are shared by all tests, so the fixture
// rebuilds the network before each test and clears the sensitivity data after it. The unit must be
// closed after each transfer, since the next one opens the same number.
constexpr int kUnit = 31;

// The reader checks buses, areas and branches against the network in memory, so the IEEE 14-bus
// case has to be in place before any text is read. The two static helpers move text in and out;
// the records themselves are inspected directly in the global tables, which count from 1.
class SenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    FILE_KINDS_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-built
    // network.
    ASSERT_EQ(s, 0);
    // The equation codes of a case about to be solved: generators hold their voltage.
    BUS_INIT_EQ_CODES(s, L_FALSE, 1);
    ASSERT_EQ(s, 0);
    // A power flow case counts as loaded, as it would when a user opens a study file on top of it.
    FILE_KIND_SET_LOADED("PFD");
    // Cleared last, so that messages from building the case cannot satisfy a later search for a
    // message.
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override { SENS_DATA_CLEAR(); }

  static std::string written(const std::string& name) {
    const auto p = temp_path(name);
    // ASSERT macros need a function returning void, so a failed open is only recorded here and the
    // helper goes on.
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::WRITE), rt::IOSTAT_OK);
    SENS_DATA_WRITE(kUnit);
    // Closing comes before slurp, so that buffered output has reached the file.
    rt::UNIT_CLOSE(kUnit);
    return slurp(p);
  }
  // Returns the reader's status: 0 when it finished, 7000 in the tests below when it gave up.
  // Status 0 does not mean every line was accepted, so callers check the counts and messages as
  // well.
  static int read_text(const std::string& name, const std::string& text) {
    const auto p = temp_path(name);
    spill(p, text);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::READ), rt::IOSTAT_OK);
    int s = 0;
    SENS_DATA_READ(kUnit, s);
    rt::UNIT_CLOSE(kUnit);
    return s;
  }
};

// Fills with blanks up to n characters; a longer string would be cut to n.
std::string pad(const std::string& s, std::size_t n) {
  std::string t = s;
  t.resize(n, ' ');
  return t;
}

// The input is deliberately uneven: lower-case keywords, shifted columns, an END without indent
// and 5.0 for an amount. The output must be the one fixed layout, where 5.0 becomes 5.00000.
TEST_F(SenFile, LoadVoltageStudyReadsWritesAndReadsBackTheSame) {
  const std::string text =
      "dv/dpl\n"
      " CONTROL SET\n"
      "     BUS         4     10.00000\n"
      "   area  1  5.0\n"
      "END\n"
      " SENSITIVITY FUNCTIONS\n"
      "     BUS        14\n"
      "     BUS       9\n"
      " END\n";
  ASSERT_EQ(read_text("load.sen", text), 0);
  EXPECT_EQ(SENS_TYPE, 2);
  ASSERT_EQ(CONTROLSET_COUNT, 2);
  ASSERT_EQ(SENSFUNC_COUNT, 2);
  EXPECT_EQ(CONTROLSETDATA[1].CTRLKIND, 3);
  EXPECT_EQ(CONTROLSETDATA[1].ELEM1, (EXTNUM{4, 0}));
  EXPECT_EQ(CONTROLSETDATA[1].VALUE, 10.0);
  EXPECT_EQ(CONTROLSETDATA[2].ELEMKIND, SENS_ELEM_AREA);
  EXPECT_EQ(CONTROLSETDATA[2].VALUE, 5.0);
  EXPECT_EQ(SENSFUNCDATA[1].FUNKIND, 2);
  EXPECT_TRUE(any_line_contains("Sensitivity data is ok."));

  const std::string first = written("load1.sen");
  EXPECT_EQ(first, pad("dV/dPl    (Load Bus Volt per MW Load)", 60) + "\n" +
                       " CONTROL SET\n"
                       "     BUS         4      10.00000\n"
                       "     AREA        1       5.00000\n"
                       " END\n"
                       " SENSITIVITY FUNCTIONS\n"
                       "     BUS        14   \n"
                       "     BUS         9   \n"
                       " END\n");
  // Nothing is cleared in between, so this read must replace the tables; if it appended, the
  // second output would hold each entry twice.
  ASSERT_EQ(read_text("load2.sen", first), 0);
  EXPECT_EQ(written("load3.sen"), first);
}

// Both texts carry the same control line, branch 4-7 with 0.50000, and only the study type
// differs: the opening study drops the number and stores 0.0, the tap study stores 0.5.
TEST_F(SenFile, BranchStudiesKeepOrReadTheirAmount) {
  // A branch opening has no amount, a tap has one.
  const std::string open_text =
      "DPF/DPF   (MW Flow per branch openning)\n CONTROL SET\n     BRANCH       4         7 1    0.50000\n END\n"
      " SENSITIVITY FUNCTIONS\n     BRANCH       7         4 1\n END\n";
  ASSERT_EQ(read_text("open.sen", open_text), 0);
  ASSERT_EQ(CONTROLSET_COUNT, 1);
  EXPECT_EQ(CONTROLSETDATA[1].VALUE, 0.0);
  EXPECT_EQ(CONTROLSETDATA[1].ELEM2, (EXTNUM{7, 0}));
  EXPECT_EQ(CONTROLSETDATA[1].CKT, FText<2>("1 "));
  ASSERT_EQ(SENSFUNC_COUNT, 1);
  // The function names the branch from its other end, 7 to 4, and that order must survive instead
  // of being turned to match the control's 4 to 7.
  EXPECT_EQ(SENSFUNCDATA[1].ELEM1, (EXTNUM{7, 0}));
  const std::string once = written("open1.sen");
  ASSERT_EQ(read_text("open2.sen", once), 0);
  EXPECT_EQ(written("open3.sen"), once);

  const std::string tap_text =
      "DV/DTAP\n CONTROL SET\n     BRANCH       4         7 1    0.50000\n END\n SENSITIVITY FUNCTIONS\n     BUS 14\n END\n";
  ASSERT_EQ(read_text("tap.sen", tap_text), 0);
  ASSERT_EQ(CONTROLSET_COUNT, 1);
  EXPECT_EQ(CONTROLSETDATA[1].VALUE, 0.5);
  const std::string tap_once = written("tap1.sen");
  ASSERT_EQ(read_text("tap2.sen", tap_once), 0);
  EXPECT_EQ(written("tap3.sen"), tap_once);
}

// The control line gives a branch and no amount, which this type accepts. The type is checked
// again after the second read because the written title line has to be recognised as well as the
// short form.
TEST_F(SenFile, TypeEightWritesALineItReadsBack) {
  const std::string text = "DQG/DPF\n CONTROL SET\n BRANCH 4 7 1\n END\n SENSITIVITY FUNCTIONS\n BUS 2\n END\n";
  ASSERT_EQ(read_text("t8.sen", text), 0);
  EXPECT_EQ(SENS_TYPE, 8);
  const std::string once = written("t8a.sen");
  ASSERT_EQ(read_text("t8b.sen", once), 0);
  EXPECT_EQ(SENS_TYPE, 8);
  EXPECT_EQ(written("t8c.sen"), once);
}

// Two kinds of bad line behave differently. One that cannot be read, such as a blank line or the
// amount x, gives 7000 and leaves both counts at 0. One that reads but fails its check only ends
// its section: the status stays 0 and the entries accepted before it are kept.
TEST_F(SenFile, SectionRulesAndMessages) {
  struct Case {
    const char* what;
    std::string text;
    int status, controls, functions;
    const char* message;
  };
  // In the first row BUS 2 is accepted, BRANCH 4 7 1 1.0 is refused and ends the controls, the
  // next line is used up as the header, and BRANCH 2 3 1 becomes the one function. In the last row
  // the refused AREA 9 is followed by the real header, so BUS 5 still counts.
  const Case cases[] = {
      {"branch in a generation study ends the control set; the next line is the header",
       "DPF/DPG\n CONTROL SET\n BUS 2 10\n BRANCH 4 7 1 1.0\n BRANCH 4 7 1\n BRANCH 2 3 1\n END\n", 0, 1, 1,
       "Error(Sensitivity): Sensitivity analysis type and control set data are incompatible."},
      {"unknown type passes every line over and misses the header", "XX/YY\n CONTROL SET\n BUS 2 1\n END\n", 7000, 0, 0,
       "Error(Sensitivity): Invalid sensitivity type."},
      {"blank line in the control set", "DV/DPL\n CONTROL SET\n BUS 4 1\n\n END\n SENSITIVITY FUNCTIONS\n BUS 4\n END\n",
       7000, 0, 0, "Error(Sensitivity): Invalid control set data."},
      {"the file ends inside the functions", "DV/DPL\n CONTROL SET\n BUS 4 1\n END\n SENSITIVITY FUNCTIONS\n BUS 5\n", 0,
       1, 1, "Sensitivity data is ok."},
      {"the file ends inside the control set", "DV/DPL\n CONTROL SET\n BUS 4 1\n", 7000, 0, 0, "Reading sensitivity data..."},
      // A line that fails its check ends the control set: END is then taken
      // as the functions header, and the header itself ends the functions.
      {"a bus that does not exist", "DV/DPL\n CONTROL SET\n BUS 77 1\n END\n SENSITIVITY FUNCTIONS\n BUS 5\n END\n", 0, 0, 0,
       "Error(Sensitivity): Invalid bus 77        in control set data."},
      {"a held voltage as a function",
       "DV/DPL\n CONTROL SET\n BUS 4 1\n END\n SENSITIVITY FUNCTIONS\n BUS 5\n BUS 2\n BUS 9\n END\n", 0, 1, 1,
       "Error(Sensitivity): Invalid bus type2         in sensitivity functions data."},
      {"a branch that does not exist", "DV/DTAP\n CONTROL SET\n BRANCH 4 14 1 0.01\n END\n SENSITIVITY FUNCTIONS\n END\n",
       0, 0, 0, "Error(Sensitivity): Invalid branch 4         - 14        #1  in control set data."},
      {"an amount that is not a number", "DV/DPL\n CONTROL SET\n BUS 4 x\n END\n SENSITIVITY FUNCTIONS\n END\n", 7000, 0, 0,
       "Error(Sensitivity): Invalid control set data."},
      {"an area without buses", "DV/DPL\n CONTROL SET\n AREA 9 1\n SENSITIVITY FUNCTIONS\n BUS 5\n END\n", 0, 0, 1,
       "Error(Sensitivity): Invalid area 9         in control set data."},
  };
  int n = 0;
  // Rows run one after another without clearing the tables. The second row expects 0 and 0 right
  // after the first left 1 and 1, so a failed read must also discard what was there.
  for (const Case& c : cases) {
    // Several rows expect the same message, so one left from an earlier row would hide a missing
    // one.
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text("rules" + std::to_string(n++) + ".sen", c.text), c.status) << c.what;
    EXPECT_EQ(CONTROLSET_COUNT, c.controls) << c.what;
    EXPECT_EQ(SENSFUNC_COUNT, c.functions) << c.what;
    EXPECT_TRUE(any_line_contains(c.message)) << c.what;
  }
}

// An amount too large for its column (F10.5 holds 9999.99999 and down to
// -999.99999) is written in full on bus, area and branch control lines: the
// file reads back to the same amounts instead of stopping at asterisks, and
// the user is told once, with the first such line.
TEST_F(SenFile, AmountsTooLargeForTheirColumnComeBackWhole) {
  struct Case {
    const char* type;
    const char* first;    // a control line that fits its column
    const char* control;  // the control line whose amount is tried
    const char* amount;
    bool widened;
  };
  // The column is ten characters wide: -999.99999 fills it exactly, while -1000.00000 and
  // 25000.00000 need eleven.
  const Case cases[] = {
      {"DV/DPL", " BUS 5 2", " BUS 4", "-1000", true},
      {"DV/DPL", " BUS 5 2", " AREA 1", "25000", true},
      {"DV/DPL", " BUS 5 2", " BUS 4", "-999.99999", false},
      {"DV/DTAP", " BRANCH 5 6 1 2", " BRANCH 4 9 1", "-1500.25", true},
      {"DV/DPL", " BUS 5 2", " BUS 4", "1e12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.amount);
    ui::MSGWIN_CLEAR();
    const std::string text = std::string(c.type) + "\n CONTROL SET\n" + c.first + "\n" + c.control + " " + c.amount +
                             "\n END\n SENSITIVITY FUNCTIONS\n BUS 14\n END\n";
    ASSERT_EQ(read_text("wide.sen", text), 0);
    ASSERT_EQ(CONTROLSET_COUNT, 2);
    const double entered = std::stod(c.amount);
    ASSERT_EQ(CONTROLSETDATA[2].VALUE, entered);
    const std::string once = written("wide1.sen");
    EXPECT_EQ(once.find('*'), std::string::npos) << once;
    EXPECT_EQ(any_line_contains("Values too large for their fields are written in full, first in line      4"),
              c.widened);
    ASSERT_EQ(read_text("wide2.sen", once), 0) << once;
    ASSERT_EQ(CONTROLSET_COUNT, 2);
    ASSERT_EQ(SENSFUNC_COUNT, 1);
    // The neighbouring amount must not be disturbed by the wider line after it.
    EXPECT_EQ(CONTROLSETDATA[1].VALUE, 2.0);
    // Compared exactly, so writing in full must lose no digits.
    EXPECT_EQ(CONTROLSETDATA[2].VALUE, entered);
    EXPECT_EQ(written("wide3.sen"), once);
  }
}

// An amount of NaN or infinity reads as a number but changes nothing a
// sensitivity can be taken of: the line is unreadable, on bus, area and
// branch controls alike.
TEST_F(SenFile, AmountsThatAreNoNumberAreRefused) {
  struct Case {
    const char* type;
    const char* control;
    const char* message;
  };
  // The last two kinds of input look like ordinary numbers: 1e999 exceeds the range of a double,
  // and 3+600 is the Fortran form of 3E600 without its letter, which exceeds it too. Branch lines
  // report the fault in their own words.
  const Case cases[] = {
      {"DV/DPL", " BUS 4 nan", "Error(Sensitivity): Invalid control set data."},
      {"DV/DPL", " AREA 1 inf", "Error(Sensitivity): Invalid control set data."},
      {"DV/DPL", " BUS 4 -Infinity", "Error(Sensitivity): Invalid control set data."},
      {"DV/DPL", " BUS 4 1e999", "Error(Sensitivity): Invalid control set data."},
      {"DV/DTAP", " BRANCH 4 9 1 nan", "Error(Sensitivity): Invalid control set branch data."},
      {"DV/DPL", " BUS 4 3+600", "Error(Sensitivity): Invalid control set data."},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    const std::string text =
        std::string(c.type) + "\n CONTROL SET\n" + c.control + "\n END\n SENSITIVITY FUNCTIONS\n BUS 14\n END\n";
    EXPECT_EQ(read_text("nan.sen", text), 7000) << c.control;
    EXPECT_EQ(CONTROLSET_COUNT, 0) << c.control;
    EXPECT_TRUE(any_line_contains(c.message)) << c.control;
    // The line is named: the third of the file.
    EXPECT_TRUE(any_line_contains("Error(File): Error reading line      3 .Check file.")) << c.control;
  }
}

// Goes through the general open and save calls instead of the reader and writer, so it covers the
// choice of file kind and the remembered name. After the save the remembered name is the new file,
// not the one opened.
TEST_F(SenFile, OpenRemembersTheFileAndSaveWritesIt) {
  const auto p = temp_path("study.sen");
  spill(p, "DV/DQSH\n CONTROL SET\n BUS 9 10\n END\n SENSITIVITY FUNCTIONS\n BUS 14\n END\n");
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, true), 0);
  EXPECT_TRUE(FILE_KIND_LOADED("SEN"));
  EXPECT_EQ(FILE_KIND_NAME("SEN").trimmed(), p.string());
  EXPECT_TRUE(SENS_DATA_LOADED());
  const auto q = temp_path("saved.sen");
  int s = 0;
  CASE_FILE_SAVE(s, q.string());
  ASSERT_EQ(s, 0);
  EXPECT_EQ(FILE_KIND_NAME("SEN").trimmed(), q.string());
  // The input had BUS 9 10 with single blanks; finding the fixed columns shows the file was
  // written from the tables and not copied.
  EXPECT_NE(slurp(q).find("     BUS         9      10.00000"), std::string::npos);
}

}  // namespace
}  // namespace kelvora::filestest
