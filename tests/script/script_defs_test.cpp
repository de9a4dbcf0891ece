// UDV and UDT blocks of a script: blocks open and close on their cards, the
// script goes on after END and stops on a rejected card, and the cards give
// the same tables as the definitions file holding them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "network/groups/monitreg.h"
#include "reports/def_file.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "script_case.h"
#include "../fixtures/definitions.h"

namespace kelvora::scripttest {
namespace {

using testdefs::reset_definitions;

// The definition tables are globals that outlive a test, so they are reset on both sides: before,
// so counts and indices start from nothing, and after, so no definition reaches the next test. The
// base SetUp runs first.
class ScriptDefs : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    reset_definitions();
  }
  void TearDown() override { reset_definitions(); }
};

// Walks the chain of variable v: FIRST is the index of its first component, NEXT leads to the
// following one, and an index of 0 or less ends it. The bound on n stops a chain that loops back
// on itself: it returns UDVCP_COUNT + 1, a wrong count that fails the test instead of hanging it.
int component_count(int v) {
  int n = 0;
  for (int k = UDV[v].FIRST; k > 0 && n <= UDVCP_COUNT; k = UDVCP[k].NEXT) ++n;
  return n;
}

// The same bounded walk over the columns of table t; a looping chain gives UDTCOL_COUNT + 1.
int column_count(int t) {
  int n = 0;
  for (int k = UDT[t].FIRST; k > 0 && n <= UDTCOL_COUNT; k = UDTCOL[k].NEXT) ++n;
  return n;
}

}  // namespace

TEST_F(ScriptDefs, VariableBlockTakesItsComponentsAndTheScriptGoesOnAfterEnd) {
  const int status = run_script(
      "UDV GEN12 PG\n"
      "  1 1.0\n"
      "( comment inside the block\n"
      "  4 0.5\n"
      "END\n"
      "TITU\n"
      "after the block\n"
      "END\n");
  EXPECT_EQ(status, script_status::STOP);  // the closing END of the script
  EXPECT_EQ(CASE_TITLE.trimmed(), "after the block");
  ASSERT_EQ(UDV_COUNT, 1);
  EXPECT_EQ(UDV[1].NAME.trimmed(), "GEN12");
  EXPECT_EQ(UDV[1].TYPE, UDV_TYPE_PG);
  // Two, not three: the comment card inside the block adds no component. Asserted because the
  // lines below follow FIRST and NEXT as indices.
  ASSERT_EQ(component_count(1), 2);
  EXPECT_EQ(UDVCP[UDV[1].FIRST].BUS1, (EXTNUM{1, 0}));
  // The second link holds the card "4 0.5", so the chain keeps the order of the cards.
  EXPECT_DOUBLE_EQ(UDVCP[UDVCP[UDV[1].FIRST].NEXT].FACTOR, 0.5);
  EXPECT_FALSE(saw("Error"));
}

TEST_F(ScriptDefs, TableBlockTakesItsColumnsAndStartsTheRowsAfresh) {
  ASSERT_EQ(run_script(
                "UDT FLOWS PFLOW\n"
                "  1 2 1\n"
                "  2 3 1 2.0 -50 50\n"
                "  3 4 1\n"
                "END\n"
                "END\n"),
            script_status::STOP);
  ASSERT_EQ(UDT_COUNT, 1);
  EXPECT_EQ(UDT[1].TYPE, UDT_QTY_PFLOW);
  EXPECT_EQ(column_count(1), 3);
  EXPECT_EQ(UDT_ROW_COUNT, 0);
}

TEST_F(ScriptDefs, RejectedCardsStopTheScriptWithTheParsersMessage) {
  struct Case {
    const char* script;
    const char* message;
    int stop_line;
  };
  // The first and last cases fail on a card inside an open block, the middle two on the opening
  // line itself. Messages quote the card without its leading blank: " 2 'x" is reported as "2 'x".
  const Case cases[] = {
      {"UDV V1 PG\n 1 1.0\n 2 'x\nTITU\nreached\nEND\n", "Warning(UDV): Invalid component card: 2 'x", 3},
      {"UDV V1 FOO\nTITU\nreached\nEND\n", "Warning(UDV): Invalid UDV type: UDV V1 FOO", 1},
      {"UDT T1 BAD\nTITU\nreached\nEND\n", "Warning(UDT): Invalid UDT type: UDT T1 BAD", 1},
      {"UDT T1 MIX\n VPU 1\n FOO 1 2\nTITU\nreached\nEND\n", "Warning(UDT): Invalid UDT column type: FOO 1 2", 3},
  };
  for (const Case& c : cases) {
    // Messages, title and definitions are cleared for each case, since a leftover from the case
    // before could satisfy or spoil the checks below.
    reset_definitions();
    ui::MSGWIN_CLEAR();
    CASE_TITLE = "";
    EXPECT_EQ(run_script(c.script), script_status::STOP) << c.script;
    EXPECT_TRUE(saw(c.message)) << c.script;
    EXPECT_NE(CASE_TITLE.trimmed(), "reached") << c.script;
    EXPECT_EQ(SCRIPT_BLOCK_STATE, script_block::NONE) << c.script;
    // The runner says nothing of its own about the stop.
    EXPECT_FALSE(saw("Unrecognized")) << c.script;
  }
}

TEST_F(ScriptDefs, WithoutACaseTheOpeningLineGivesNoCase) {
  // No bus at all, and buses in memory that no case file gave (as File >
  // New leaves them): neither is a case the definitions can be made on.
  struct Case {
    const char* what;
    void (*setup)();
  };
  const Case cases[] = {
      {"empty tables", [] { clear_case(); }},
      {"network without a case file", [] { FILE_KINDS_CLEAR(); }},
  };
  for (const Case& c : cases) {
    // Rebuilt on each pass because the setup of the pass before has taken the case away.
    build_small_case();
    reset_definitions();
    c.setup();
    for (const char* line : {"UDV V1 PG", "UDT T1 VPU"}) {
      EXPECT_EQ(exec(line).status, script_status::NO_CASE) << c.what << ": " << line;
      // A block left open by the UDV line would also take the UDT line as one of its cards.
      EXPECT_EQ(SCRIPT_BLOCK_STATE, script_block::NONE) << c.what << ": " << line;
    }
    EXPECT_EQ(UDV_COUNT, 0) << c.what;
    EXPECT_EQ(UDT_COUNT, 0) << c.what;
  }
}

TEST_F(ScriptDefs, ScriptCardsGiveTheSameTablesAsTheDefinitionsFile) {
  // One list of cards feeds both routes, so a difference in the tables can only come from the
  // route.
  const std::vector<std::string> cards = {
      " UDV LOSSES     PFLOW", "          1        2 1   1.00", "          2        1 1   1.00", "     END /",
      " UDV GEN        PG",    "          1  1.00",             "     END /",
      "UDT MIXED      MIX",    "   VPU 1 1.0 0.95 1.05",        "   UDV LOSSES",
      "   QFLOW 3 4 1 -1.0",   "END /",
      "UDT VOLTS      VPU",    "   2",                          "   3 1.0 0.9 1.1", "END /"};
  std::string script;
  for (const std::string& c : cards) script += c + "\n";
  script += "END\n";
  ASSERT_EQ(run_script(script), script_status::STOP);
  EXPECT_FALSE(saw("Warning"));
  // Copies, because the second reading refills the same globals. The tables count from 1 and the
  // vectors from 0, so UDV[i] is compared with vars[i - 1].
  const std::vector<UDV_REC> vars(&UDV[1], &UDV[1] + UDV_COUNT);
  const std::vector<UDVCP_REC> comps(&UDVCP[1], &UDVCP[1] + UDVCP_COUNT);
  const std::vector<UDT_REC> tables(&UDT[1], &UDT[1] + UDT_COUNT);
  const std::vector<UDTCOL_REC> cols(&UDTCOL[1], &UDTCOL[1] + UDTCOL_COUNT);
  // Without fixed sizes, two readings that both gave nothing would agree.
  ASSERT_EQ(vars.size(), 2u);
  ASSERT_EQ(tables.size(), 2u);

  reset_definitions();
  DEF_LINES file = {" GROUP 1 G1", "     END", " END", " MONITOR", " END /"};
  file.insert(file.end(), cards.begin(), cards.end());
  // Starts at a value other than 0, so success has to be set by the reader.
  int result = -1;
  DEFS_DATA_READ_LINES(file, result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(UDV_COUNT, 2);
  // The counts are asserted so that the loops below stay inside the saved vectors.
  ASSERT_EQ(UDVCP_COUNT, static_cast<int>(comps.size()));
  ASSERT_EQ(UDT_COUNT, 2);
  ASSERT_EQ(UDTCOL_COUNT, static_cast<int>(cols.size()));
  for (int i = 1; i <= UDV_COUNT; ++i) {
    EXPECT_EQ(UDV[i].NAME, vars[i - 1].NAME);
    EXPECT_EQ(UDV[i].TYPE, vars[i - 1].TYPE);
    // FIRST and NEXT are compared as plain indices, so the records must sit in the same slots, not
    // just hold equal values.
    EXPECT_EQ(UDV[i].FIRST, vars[i - 1].FIRST);
  }
  for (int i = 1; i <= UDVCP_COUNT; ++i) {
    EXPECT_EQ(UDVCP[i].BUS1, comps[i - 1].BUS1);
    EXPECT_EQ(UDVCP[i].BUS2, comps[i - 1].BUS2);
    EXPECT_EQ(UDVCP[i].CKT, comps[i - 1].CKT);
    EXPECT_EQ(UDVCP[i].FACTOR, comps[i - 1].FACTOR);
    EXPECT_EQ(UDVCP[i].NEXT, comps[i - 1].NEXT);
  }
  for (int i = 1; i <= UDT_COUNT; ++i) {
    EXPECT_EQ(UDT[i].NAME, tables[i - 1].NAME);
    EXPECT_EQ(UDT[i].TYPE, tables[i - 1].TYPE);
    EXPECT_EQ(UDT[i].FIRST, tables[i - 1].FIRST);
  }
  for (int i = 1; i <= UDTCOL_COUNT; ++i) {
    EXPECT_EQ(UDTCOL[i].TITLE, cols[i - 1].TITLE);
    EXPECT_EQ(UDTCOL[i].QTY, cols[i - 1].QTY);
    EXPECT_EQ(UDTCOL[i].VMIN, cols[i - 1].VMIN);
    EXPECT_EQ(UDTCOL[i].VMAX, cols[i - 1].VMAX);
    EXPECT_EQ(UDTCOL[i].FACTOR, cols[i - 1].FACTOR);
    EXPECT_EQ(UDTCOL[i].NEXT, cols[i - 1].NEXT);
  }
}

}  // namespace kelvora::scripttest
