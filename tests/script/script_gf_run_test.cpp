// Load-growth rows from GF lines and DANC cards, and the run commands'
// option handling and missing-data stops.

#include <gtest/gtest.h>

#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/events/tdsctg.h"
#include "files/case_slots.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "services/prm_file.h"
#include "script_case.h"
#include "../reports/udt_test_support.h"

namespace kelvora::scripttest {
namespace {

class ScriptGf : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    GF.set_count(0);
  }
  static void expect_row(int k, int scope, int element, double kpg, double kpc, double kqc) {
    ASSERT_GE(GF.count(), k);
    EXPECT_EQ(GF[k].SCOPE, scope) << "row " << k;
    EXPECT_EQ(GF[k].ELEMENT.main, element) << "row " << k;
    EXPECT_DOUBLE_EQ(GF[k].KPG, kpg) << "row " << k;
    EXPECT_DOUBLE_EQ(GF[k].KPC, kpc) << "row " << k;
    EXPECT_DOUBLE_EQ(GF[k].KQC, kqc) << "row " << k;
  }
};

TEST_F(ScriptGf, RowsFromGfLines) {
  EXPECT_EQ(exec("GF AREA 5 KPC=1 KQC=0.5").status, 0);
  expect_row(1, 2, 5, 0.0, 1.0, 0.5);
  EXPECT_EQ(exec("GF SYSTEM KPG=1").status, 0);
  expect_row(2, 1, 0, 1.0, 0.0, 0.0);
  // An area that does not exist is stored as given.
  EXPECT_EQ(exec("GF BUS 777 kpg=2").status, 0);
  expect_row(3, 4, 777, 2.0, 0.0, 0.0);
  // All factors 0, an unknown scope word, no pair: no row.
  EXPECT_EQ(exec("GF ZONE 3 KPC=0").status, 0);
  EXPECT_EQ(exec("GF REGION 3 KPC=1").status, 0);
  EXPECT_EQ(exec("GF ZONE 3").status, 0);
  EXPECT_EQ(GF.count(), 3);
  EXPECT_EQ(exec("GF AREA 5 KPC=1 KPQ=1").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_EQ(GF.count(), 3);
  EXPECT_EQ(exec("GF AREA Z5 KPC=1").status, script_status::UNRECOGNIZED_OPERATION);
  EXPECT_EQ(exec("GF RESET").status, 0);
  EXPECT_EQ(GF.count(), 0);
}

TEST_F(ScriptGf, TableKeepsItsCapacity) {
  for (int k = 1; k <= GF_CAPACITY; ++k) ASSERT_EQ(exec("GF AREA 1 KPC=1").status, 0);
  EXPECT_EQ(exec("GF AREA 1 KPC=1", 9).status, status::CAPACITY);
  EXPECT_EQ(GF.count(), GF_CAPACITY);
}

TEST_F(ScriptGf, DancCardsBecomeAreaRows) {
  EXPECT_EQ(exec("DANC").status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, 7);
  // Columns: area 1-4, active factor 6-11, reactive factor 13-18.
  EXPECT_EQ(exec("  12 1.5").status, 0);
  expect_row(1, 2, 12, 0.0, 1.5, 0.0);
  // Factors go through the GF line with four decimals.
  EXPECT_EQ(exec("   3 .12346 0.5").status, 0);
  expect_row(2, 2, 3, 0.0, 0.1235, 0.5);
  EXPECT_EQ(exec("1000 2").status, 0);
  expect_row(3, 2, 1000, 0.0, 2.0, 0.0);
  EXPECT_EQ(exec("   4").status, 0);  // both factors blank: nothing
  EXPECT_EQ(exec("(comment").status, 0);
  EXPECT_EQ(GF.count(), 3);
  EXPECT_EQ(exec("9999").status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, 0);
  // The next line is a command again.
  EXPECT_EQ(exec("END").status, script_status::STOP);
}

TEST_F(ScriptGf, DancUnreadableCardsStopTheScript) {
  exec("DANC");
  EXPECT_EQ(exec("").status, status::READ_ERROR);
  EXPECT_EQ(exec("  AB 1.5").status, status::READ_ERROR);
  EXPECT_EQ(exec("   5 x.y").status, status::READ_ERROR);
  EXPECT_EQ(GF.count(), 0);
  SCRIPT_BLOCK_STATE = 0;
}

// ---------------------------------------------------------------- run commands

using ScriptRun = ScriptTest;

TEST_F(ScriptRun, UnknownOptionStopsBeforeAnythingRuns) {
  LOGICAL tap, tdscr, shunt, inchg, shift;
  RUN_OPTIONS_SET(L_TRUE, L_FALSE, L_TRUE, L_FALSE, L_TRUE);
  for (const char* line : {"NEWTON TAP=N CTAP=Y", "SDPF SHUNT=N XX", "CPF TAP=N FOO=1"}) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec(line).status, script_status::UNRECOGNIZED_PARAMETER) << line;
    RUN_OPTIONS_GET(tap, tdscr, shunt, inchg, shift);
    EXPECT_TRUE(IS_TRUE(tap)) << line;
    EXPECT_TRUE(IS_TRUE(shunt)) << line;
    EXPECT_FALSE(saw("Case converged!")) << line;
    EXPECT_FALSE(saw("not available")) << line;
  }
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

TEST_F(ScriptRun, MissingDataStopsWithItsMessage) {
  struct Case {
    const char* line;
    const char* message;  // empty: status 3 without a message of its own
  };
  const Case cases[] = {
      {"PFCTG", "Error(Script): No ctg data to run contingencies. Line  12"},
      {"CPF", ""},
      {"TDS", "Error(Script): No data to run simulation. Line  12"},
      {"TDSCTG UDT=Y", "Error(Script): No data to run simulation. Line  12"},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec(c.line, 12).status, script_status::STOP) << c.line;
    if (*c.message != 0) {
      EXPECT_TRUE(saw(c.message)) << c.line;
    } else {
      EXPECT_TRUE(lines().empty()) << c.line;
    }
  }
  // Without network data the power-flow message comes first; the line number
  // has three columns, and one of four digits or more fills them with
  // asterisks.
  FILE_KINDS_CLEAR();
  struct Shown {
    int line;
    const char* text;
  };
  for (const char* line : {"NEWTON", "EXLF", "SDPF", "PFCTG", "CPF"}) {
    for (const Shown& s : {Shown{12, " 12"}, Shown{999, "999"}, Shown{1000, "***"}, Shown{123456, "***"}}) {
      ui::MSGWIN_CLEAR();
      EXPECT_EQ(exec(line, s.line).status, script_status::STOP) << line << " " << s.line;
      EXPECT_EQ(lines(), std::vector<std::string>{std::string("Error(Script): No data to run power flow. Line ") + s.text})
          << line << " " << s.line;
    }
  }
}

TEST_F(ScriptRun, TdsOptionsActEvenWhenTheRunCannotStart) {
  TDS_SIM_TIME = 15.0;
  EXPECT_EQ(exec("TDS TIME=-5").status, script_status::STOP);
  EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 0.0);
  EXPECT_EQ(exec("TDS TIME=4.5 CTG=0").status, script_status::STOP);
  EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 4.5);
  EXPECT_EQ(exec("TDSCTG TIME=3 CTG=1").status, script_status::UNRECOGNIZED_PARAMETER);
  EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 3.0);
}

// CTG= takes a whole number: below 1 the first contingency, above the count
// (also beyond the integer range) the last; a value that is no whole number
// stops the script naming it, with the selection as it was.
TEST_F(ScriptRun, TdsContingencyNumberIsAWholeNumberOrRefused) {
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(12);
  struct Case {
    const char* value;
    int selected;  // 0: refused
  };
  const Case cases[] = {
      {"0", 1},           {"-3", 1},          {"1", 1},           {"10", 10},
      {"+10", 10},        {"1e1", 10},        {"10.0", 10},       {"12", 12},
      {"13", 12},         {"2147483647", 12}, {"2147483648", 12}, {"4294967297", 12},
      {"1e20", 12},       {"-2147483649", 1}, {"-1e20", 1},       {"abc", 0},
      {"1.5", 0},         {"10.000001", 0},   {"NaN", 0},         {"Inf", 0},
      {"-Inf", 0},        {"1e400", 0},       {"1x", 0},
  };
  for (const Case& c : cases) {
    TDSCTG_SET_CURRENT_INDEX(5);
    ui::MSGWIN_CLEAR();
    const std::string line = std::string("TDS CTG=") + c.value;
    // No dynamic data is loaded, so the run itself stops after the option.
    EXPECT_EQ(exec(line.c_str(), 9).status, script_status::STOP) << c.value;
    if (c.selected == 0) {
      EXPECT_TRUE(saw("Error(Script): Parameter CTG is not valid")) << c.value;
      EXPECT_EQ(TDSCTG_CURRENT_INDEX(), 5) << c.value;
      EXPECT_FALSE(saw("No data to run simulation")) << c.value;
    } else {
      EXPECT_FALSE(saw("Parameter CTG is not valid")) << c.value;
      EXPECT_EQ(TDSCTG_CURRENT_INDEX(), c.selected) << c.value;
    }
  }
  TDSCTG_CLEAR_TABLE();
}

TEST_F(ScriptRun, TdsTimeThatNoRunCanReachStopsTheScript) {
  // Beyond the longest end time (99999.9999 s, what the time field of the
  // run's lines shows) too: 1e9 s would write its lines in asterisks for ever.
  for (const char* value : {"NaN", "Inf", "-Inf", "1e308", "2e9", "1e9", "100000", "abc"}) {
    TDS_SIM_TIME = 15.0;
    ui::MSGWIN_CLEAR();
    const std::string line = std::string("TDS TIME=") + value;
    EXPECT_EQ(exec(line.c_str(), 7).status, script_status::STOP) << value;
    EXPECT_TRUE(saw("Error(Script): Parameter TIME is not valid")) << value;
    // A number past the bound is told the bound.
    const bool past = std::string(value) == "1e308" || std::string(value) == "2e9" || std::string(value) == "1e9" ||
                      std::string(value) == "100000";
    EXPECT_EQ(saw("Error(Script): The longest simulation time is 99999.9999 s"), past) << value;
    EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 15.0) << value;
  }
  // A negative time is replaced by 0, without a message.
  ui::MSGWIN_CLEAR();
  exec("TDS TIME=-5", 8);
  EXPECT_FALSE(saw("TIME"));
  EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 0.0);
  // A long run is no error.
  ui::MSGWIN_CLEAR();
  exec("TDS TIME=99999.9999", 9);
  EXPECT_FALSE(saw("Parameter TIME is not valid"));
  EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 99999.9999);
}

TEST_F(ScriptRun, ReportSectionWordsApplyLeftToRight) {
  EXPECT_EQ(exec("REP NONE BUS").status, 0);
  EXPECT_TRUE(RPT_BUS);
  for (bool f : {RPT_FLOW, RPT_BRANCH, RPT_AREA, RPT_DCLINK, RPT_GEN, RPT_OVERV, RPT_UNDERV, RPT_UDT, RPT_PFCTG,
                 RPT_TDSCTG}) {
    EXPECT_FALSE(f);
  }
  // Names and values alike are words; unknown words and blanks do nothing.
  EXPECT_EQ(exec("REP dc=tdctg XYZ").status, 0);
  EXPECT_TRUE(RPT_DCLINK);
  EXPECT_TRUE(RPT_TDSCTG);
  EXPECT_FALSE(RPT_FLOW);
  EXPECT_EQ(exec("REP ALL").status, 0);
  EXPECT_TRUE(RPT_FLOW && RPT_OVERV && RPT_UDT);
  EXPECT_EQ(exec("REP BUS NONE").status, 0);
  EXPECT_FALSE(RPT_BUS);
  PRM_SET_DEFAULTS();
}


// NEWTON UDT=name and EXLF TABE open a row of the user-defined tables before
// the power flow runs (the run itself records into the same row).
class ScriptUdt : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    reset();
    reportstest::feed_table_cards({"UDT VOLTS VPU", "2", "END"});
    ASSERT_EQ(UDT_COUNT, 1);
    ASSERT_EQ(UDTCOL_COUNT, 1);
  }
  void TearDown() override { reset(); }
  static void reset() { reportstest::reset_user_tables(); }
};

TEST_F(ScriptUdt, NewtonCaseNameOpensTheRowThePowerFlowRecordsInto) {
  exec("NEWTON UDT=Winter TAP=Y");
  EXPECT_EQ(UDT_ROW_COUNT, 1);
  EXPECT_EQ(UDT_CASENAME[1].trimmed(), "Winter");
  EXPECT_EQ(UDT_RUN_ROW, 1);
  EXPECT_EQ(UDT_BASE_ROW, 1);
  EXPECT_EQ(UDTMATRIX(1, 1).STATE, UDT_CELL_RECORDED);
}

TEST_F(ScriptUdt, ExlfTabeOpensOneRowPerLine) {
  exec("EXLF TABE");
  EXPECT_EQ(UDT_ROW_COUNT, 1);
  exec("EXLF CTAP TABE");
  EXPECT_EQ(UDT_ROW_COUNT, 2);
  EXPECT_EQ(UDT_RUN_ROW, 2);
  // Without TABE the run records over the row last opened.
  exec("EXLF");
  EXPECT_EQ(UDT_ROW_COUNT, 2);
}

}  // namespace
}  // namespace kelvora::scripttest
