// The line interpreter and the runner: keyword dispatch, comments, the
// no-case rule, blocks, TITU, ENDIF, END and the runner's status messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/run_flags.h"
#include "core/status.h"
#include "script/script_internal.h"
#include "script_case.h"

namespace kelvora::scripttest {
namespace {

using ScriptExec = ScriptTest;

TEST_F(ScriptExec, KeywordKindsFollowTheTable) {
  struct Case {
    const char* line;
    int kind;
  };
  // Lines whose command ends early (a missing bus, missing data, a bus
  // without units) still get the kind of their keyword.
  const Case cases[] = {
      {"BUS 999", 4},     {"GEN 999", 4},      {"GENUNIT 999 ID=1", 4}, {"LOAD 999", 4},   {"LOADUNIT 999 ID=1", 4},
      {"SHUNT 999", 4},   {"BRANCH 7 8 1", 4}, {"HVDC 7 8 1", 4},       {"GF REGION", 0},  {"TDS", 3},
      {"TDSCTG", 3},      {"PFCTG", 1},        {"CPF", 2},              {"REP BUS", 0},    {"CHDIR .", 0},
      {"PSSE BUS", 4},    {"KEL BUS", 4},      {"ENDIF CONV", 0},       {"END", 0},        {"fim", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(exec(c.line).kind, c.kind) << c.line;
}

TEST_F(ScriptExec, KeywordsInAnyCaseAndEndedByACommaButWhole) {
  EXPECT_EQ(exec("end").status, script_status::STOP);
  EXPECT_EQ(exec("End,").status, script_status::STOP);
  EXPECT_EQ(exec("  END  ").status, script_status::STOP);
  EXPECT_EQ(exec("\tEND\t").status, script_status::STOP);  // tabs separate like blanks
  // Whole words only: a prefix or a longer word is no keyword.
  ui::MSGWIN_CLEAR();
  const LineResult r = exec("NEWT", 12);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.kind, 0);
  EXPECT_TRUE(saw("Warning(Script): Line(  12) Unrecognized command: NEWT"));
  // Nine characters are read as their first eight.
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(exec("TDSCTGABC", 3).status, 0);
  EXPECT_TRUE(saw("Warning(Script): Line(   3) Unrecognized command: TDSCTGAB"));
}

TEST_F(ScriptExec, CommentsAndEmptyLinesDoNothing) {
  for (const char* line : {"! note", "(comment", "!", "", "     ", " , "}) {
    const LineResult r = exec(line);
    EXPECT_EQ(r.status, 0) << '"' << line << '"';
    EXPECT_EQ(r.kind, 0);
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(ScriptExec, WithoutACaseOnlyOpenRuns) {
  clear_case();
  EXPECT_EQ(exec("CHDIR .").status, script_status::NO_CASE);
  EXPECT_EQ(exec("END").status, script_status::NO_CASE);
  EXPECT_EQ(exec("! comment").status, 0);
  // OPEN is carried out: a missing file stops the script after the open's own message.
  const LineResult r = exec("OPEN missing_file.ntw");
  EXPECT_EQ(r.status, script_status::STOP);
  EXPECT_EQ(r.kind, 2);
}

TEST_F(ScriptExec, UnreadableFirstWordIsAReadError) {
  EXPECT_EQ(exec("'NEWTON").status, status::READ_ERROR);
  // A quote later in the line does not stop the first word from being read.
  exec("TITU");
  EXPECT_EQ(exec("Case 'A").status, 0);
  EXPECT_EQ(CASE_TITLE.trimmed(), "Case 'A");
}

TEST_F(ScriptExec, EveryCardBlockKeywordOpensItsBlockUntilItsEndLine) {
  struct Case {
    const char* word;
    int state;
  };
  const Case cases[] = {
      {"DBAR", script_block::DBAR},    {"dlin", script_block::DLIN},    {"DSHL", script_block::DSHL},
      {"DCAR", script_block::DCAR},    {"DINJ", script_block::DINJ},    {"DOPC", script_block::DOPC},
      {"DELO", script_block::DC_LINK}, {"DCCV", script_block::DC_LINK}, {"DCNV", script_block::DC_LINK},
      {"DCBA", script_block::DC_LINK}, {"dcre", script_block::DC_LINK}, {"DBTB", script_block::DBTB},
      {"DFTB", script_block::DFTB},    {"DPGE", script_block::DPGE},    {"DQGE", script_block::DQGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(exec(c.word, 7).status, 0);
    EXPECT_EQ(SCRIPT_BLOCK_STATE, c.state);
    if (c.state == script_block::DC_LINK) {
      EXPECT_EQ(SCRIPT_DC_KEYWORD.str(), script::upper(c.word));
    }
    // Inside the block a keyword is a card: a comment card does nothing.
    EXPECT_EQ(exec("( NEWTON", 8).status, 0);
    EXPECT_EQ(SCRIPT_BLOCK_STATE, c.state);
    EXPECT_EQ(exec("9999", 9).status, 0);
    EXPECT_EQ(SCRIPT_BLOCK_STATE, script_block::NONE);
    EXPECT_FALSE(saw("not available"));
  }
}

TEST_F(ScriptExec, BlockStateOutsideTheTableIsInvalidData) {
  SCRIPT_BLOCK_STATE = 99;
  EXPECT_EQ(exec("END", 5).status, script_status::STOP);
  EXPECT_TRUE(saw("Warning(Script): Invade data for command: END      at line(   5)"));
  SCRIPT_BLOCK_STATE = 0;
}

TEST_F(ScriptExec, TituTakesTheNextNonCommentLineAsTitle) {
  EXPECT_EQ(exec("TITU").status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, 13);
  // Inside the block, END and a comment are lines of the block.
  EXPECT_EQ(exec("(skip me").status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, 13);
  const std::string title = "  Winter peak " + std::string(120, 'x');
  EXPECT_EQ(exec(title).status, 0);
  EXPECT_EQ(SCRIPT_BLOCK_STATE, 0);
  EXPECT_EQ(CASE_TITLE.str(), title.substr(0, 120));

  exec("TITU");
  exec("END");
  EXPECT_EQ(SCRIPT_BLOCK_STATE, 0);
  EXPECT_EQ(CASE_TITLE.trimmed(), "END");
}

TEST_F(ScriptExec, EndifConditions) {
  struct Case {
    const char* line;
    LOGICAL converged, stable;
    int status;
  };
  const Case cases[] = {
      {"ENDIF NOTCONV", L_FALSE, L_FALSE, 3}, {"ENDIF CONV", L_FALSE, L_FALSE, 0},
      {"endif conv", L_TRUE, L_FALSE, 3},     {"ENDIF NOTCONV", L_TRUE, L_FALSE, 0},
      {"ENDIF STAB", L_FALSE, L_TRUE, 3},     {"ENDIF NOTSTAB", L_FALSE, L_TRUE, 0},
      {"ENDIF NOTSTAB", L_FALSE, L_FALSE, 3}, {"ENDIF CONVERGED", L_TRUE, L_TRUE, 0},
      {"ENDIF", L_TRUE, L_TRUE, 0},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    SCRIPT_PF_CONVERGED = c.converged;
    SCRIPT_TDS_STABLE = c.stable;
    EXPECT_EQ(exec(c.line).status, c.status) << c.line;
    EXPECT_EQ(saw("Info(Script): Conditional termination"), c.status == 3) << c.line;
  }
}

// ---------------------------------------------------------------- runner

TEST_F(ScriptExec, RunnerStatusMessagesAndWhetherTheScriptGoesOn) {
  struct Case {
    const char* second_line;
    const char* message;
    int status;  // of the run: the stopping line's, or END's 3
    bool goes_on;
    bool succeeded;  // the run as the headless program's exit status tells it
  };
  const Case cases[] = {
      {"BUS X1 V=1", "Error(Script): Line(   2) Unrecognized operation:", 1, false, false},
      {"BUS 1 VOLT=1", "Error(Script): Line(   2) Unrecognized parameter:", 2, false, false},
      // The bus that is not there: the script goes on, but the line failed.
      {"BUS 77 V=1", "Error(Script): Line (   2) Bus not found", 3, true, false},
      {"BRANCH 1 2 9 X=0.1", "Error(Script): Branch not found at line    2", 3, true, false},
      {"HVDC 1 2 1 PD=5", "Error(Script): Branch not found at line    2", 3, true, false},
      {"REP 'BUS", "Error(Script): Cannot read line    2", status::READ_ERROR, false, false},
      {"FOO", "Warning(Script): Line(   2) Unrecognized command: FOO", 3, true, false},
      {"BUS 1 V=1", "Script completed", 3, true, true},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    CASE_TITLE = "";
    const int status = run_script(std::string("! first\r\n") + c.second_line + "\r\nTITU\r\nreached\r\nEND\r\n");
    EXPECT_TRUE(saw(c.message)) << c.second_line;
    EXPECT_EQ(CASE_TITLE.trimmed() == "reached", c.goes_on) << c.second_line;
    EXPECT_EQ(status, c.status) << c.second_line;
    EXPECT_EQ(SCRIPT_LAST_STATUS(), c.status) << c.second_line;
    EXPECT_EQ(SCRIPT_LAST_RUN_SUCCEEDED(), c.succeeded) << c.second_line;
    // The line's own message is the only one: the runner ends with
    // "Script completed" and adds no summary of the failed lines.
    const std::vector<std::string> l = lines();
    ASSERT_GE(l.size(), 3u) << c.second_line;
    EXPECT_EQ(l[l.size() - 2], "Script completed") << c.second_line;
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& t) { return t.starts_with("Error(Script)"); }),
              c.message[0] == 'E' ? 1 : 0)
        << c.second_line;
  }
  // Several failed lines: still no summary, and the run failed.
  ui::MSGWIN_CLEAR();
  run_script("! first\r\nBUS 77 V=1\r\nBUS 1 V=1\r\nBUS 78 V=1\r\nFOO\r\nEND\r\n");
  EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
  EXPECT_FALSE(saw("commands failed"));
}

TEST_F(ScriptExec, RunnerFramesTheScriptAndReportsAMissingEnd) {
  EXPECT_EQ(run_script("END"), 3);
  std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "Script started");
  EXPECT_EQ(l[l.size() - 2], "Script completed");
  EXPECT_EQ(l.back(), "");
  EXPECT_FALSE(saw("Error"));

  ui::MSGWIN_CLEAR();
  EXPECT_EQ(run_script("REP BUS"), 3);
  EXPECT_TRUE(saw("Error(Script): Unexpected end of commands"));

  ui::MSGWIN_CLEAR();
  EXPECT_EQ(run_script(""), 0);
  EXPECT_TRUE(saw("Cannot Run Script, there is no command line"));
  EXPECT_FALSE(saw("Script completed"));  // it did not run
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), 0);
}

TEST_F(ScriptExec, NoCaseStopsOnTheFirstLine) {
  clear_case();
  EXPECT_EQ(run_script("END\n"), script_status::NO_CASE);
  EXPECT_TRUE(saw("Error(Script): Line (   1) No power flow data to be changed:"));
}

TEST_F(ScriptExec, EndStopsTheScriptThere) {
  run_script("END\nTITU\nnever\n");
  EXPECT_NE(CASE_TITLE.trimmed(), "never");
}

TEST_F(ScriptExec, LongLinesAreCutTo256Characters) {
  // The 257th character would make the keyword "FOO" appear; it is not read.
  std::string line = "REP" + std::string(253, ' ') + "X";
  run_script(line + "\nEND\n");
  EXPECT_FALSE(saw("Error"));
  std::string title(300, 'y');
  run_script("TITU\n" + title + "\nEND\n");
  EXPECT_EQ(CASE_TITLE.str(), std::string(120, 'y'));
}

TEST_F(ScriptExec, SecondRunStartsWithNoBlockOpenAndConditionsCleared) {
  run_script("TITU");  // ends inside the block
  EXPECT_EQ(SCRIPT_BLOCK_STATE, 13);
  SCRIPT_PF_CONVERGED = L_TRUE;
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(run_script("ENDIF NOTCONV\nTITU\nnot reached\nEND\n"), 3);
  EXPECT_TRUE(saw("Info(Script): Conditional termination"));
  EXPECT_NE(CASE_TITLE.trimmed(), "not reached");
}

TEST_F(ScriptExec, StopBetweenLinesLeavesTheScriptRunning) {
  // Stop pressed while line 2 runs (seen here through its message line): only
  // an analysis honours it, so the lines after it still run.
  const int token = ui::MSGWIN_OBSERVE([](ui::MsgwinEvent e, const std::string& line) {
    if (e == ui::MsgwinEvent::APPENDED && line.find("Unrecognized command: PAUSEME") != std::string::npos) {
      RUN_STOP_FLAG.store(-1);
    }
  });
  CASE_TITLE = "";
  const int status = run_script("! one\nPAUSEME\nTITU\nreached\nEND\n");
  ui::MSGWIN_UNOBSERVE(token);
  EXPECT_EQ(status, 3);
  EXPECT_FALSE(saw("terminated by user"));
  EXPECT_EQ(CASE_TITLE.trimmed(), "reached");

  // A flag already set when the run starts was not meant for this script.
  RUN_STOP_FLAG.store(-1);
  run_script("! one\nTITU\nsecond\nEND\n");
  EXPECT_EQ(CASE_TITLE.trimmed(), "second");
}

}  // namespace
}  // namespace kelvora::scripttest
