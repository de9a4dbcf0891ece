// The dialogs of the user-defined variables and tables and of the report
// filter, run headless from their menu commands: what a user does in them
// ends in the tables, the definitions file and the boxes the Parts name.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "network/groups/monitreg.h"
#include "platform/rt/rt.h"
#include "reports/def_blocks.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "shell/menu_ids.h"
#include "shell/ud_dialogs.h"
#include "shell_test_support.h"
#include "../fixtures/definitions.h"

namespace kelvora {
namespace {

using shelltest::box_shown;

// The index of the first item of a list or combo whose text passes `match`.
int item_where(ui::Dialog& d, int id, const std::function<bool(const std::string&)>& match) {
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, id, s);
  for (int i = 1; i <= n; ++i) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, id, i, t, s);
    if (match(t)) return i;
  }
  ADD_FAILURE() << "no matching item in control " << id;
  return 0;
}

int item_starting(ui::Dialog& d, int id, const std::string& prefix) {
  return item_where(d, id, [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
}

bool enabled(const ui::Dialog& d, int id) {
  bool on = false;
  int s = 0;
  ui::DLG_GET_ENABLE(d, id, on, s);
  return on;
}

std::string text_of(const ui::Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

std::vector<std::string> items(const ui::Dialog& d, int id) {
  std::vector<std::string> out;
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, id, s);
  for (int i = 1; i <= n; ++i) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, id, i, t, s);
    out.push_back(t);
  }
  return out;
}

using testdefs::reset_definitions;

class DefinitionDialogs : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    int s = 0;
    filestest::build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    FILE_KIND_SET_LOADED("PFD");
    reset_definitions();
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    reset_definitions();
    ShellTest::TearDown();
  }
  static void script(int resource, std::function<void(ui::Dialog&)> fn) {
    ui::HEADLESS_DIALOG_SCRIPT(resource, std::move(fn));
  }
};

// ---------------------------------------------------------------- variables

// Name, type, bus 1 and, for flows, the branch to `other`; then Add Component.
void udv_component(ui::Dialog& d, const char* type, int bus, int other, const char* factor = nullptr) {
  using namespace udvdlg;
  int s = 0;
  ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, type), s);
  ui::DLG_USER_SELECT(d, BUS1, item_starting(d, BUS1, rt::FMT("(I6)", {bus})), s);
  if (other > 0) {
    ui::DLG_USER_SELECT(d, BUS2, item_starting(d, BUS2, std::to_string(other) + " "), s);
  }
  if (factor) ui::DLG_USER_EDIT(d, FACTOR, factor, s);
  ui::DLG_USER_CLICK(d, ADD_COMPONENT, s);
  EXPECT_EQ(s, 0);
}

TEST_F(DefinitionDialogs, VariableBuiltFromBothEndsOfABranch) {
  using namespace udvdlg;
  bool ran = false;
  script(UDV_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    ran = true;
    EXPECT_FALSE(enabled(d, SAVE));
    EXPECT_FALSE(enabled(d, SAVE_AS));
    EXPECT_FALSE(enabled(d, ADD_UDV));
    int s = 0;
    ui::DLG_USER_EDIT(d, NAME, "flows", s);
    udv_component(d, "PFLOW", 1, 2);
    // Bus 1 is the from-bus of 1-2; from bus 2 the same branch comes reversed.
    udv_component(d, "PFLOW", 2, 1, "0.5");
    EXPECT_EQ(items(d, COMPONENTS).size(), 2u);
    ui::DLG_USER_CLICK(d, ADD_UDV, s);
    EXPECT_EQ(items(d, UDV_LIST), std::vector<std::string>{"FLOWS      PFLOW     "});
    EXPECT_TRUE(enabled(d, SAVE));
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FRAME_COMMAND(cmd::EDIT_USER_VARIABLES);
  ASSERT_TRUE(ran);
  ASSERT_EQ(UDV_COUNT, 1);
  EXPECT_EQ(UDV[1].NAME.trimmed(), "FLOWS");
  EXPECT_EQ(UDV[1].TYPE, UDV_TYPE_PFLOW);
  const UDVCP_REC& a = UDVCP[UDV[1].FIRST];
  const UDVCP_REC& b = UDVCP[a.NEXT];
  EXPECT_EQ(a.BUS1, (EXTNUM{1, 0}));
  EXPECT_EQ(a.BUS2, (EXTNUM{2, 0}));
  EXPECT_EQ(a.CKT.str(), "1 ");
  EXPECT_DOUBLE_EQ(a.FACTOR, 1.0);
  EXPECT_EQ(b.BUS1, (EXTNUM{2, 0}));
  EXPECT_EQ(b.BUS2, (EXTNUM{1, 0}));
  EXPECT_DOUBLE_EQ(b.FACTOR, 0.5);
  EXPECT_EQ(b.NEXT, 0);
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

// A variable just added is the listed one: a further component goes to it and
// "Update Selected UDV" writes it back, with no second, empty variable.
TEST_F(DefinitionDialogs, ComponentAddedAfterAddNewUdvUpdatesThatVariable) {
  using namespace udvdlg;
  bool ran = false;
  script(UDV_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    ran = true;
    int s = 0;
    ui::DLG_USER_EDIT(d, NAME, "gen", s);
    udv_component(d, "PG", 1, 0);
    ui::DLG_USER_CLICK(d, ADD_UDV, s);
    EXPECT_EQ(text_of(d, ADD_UDV), "Update Selected UDV");
    ui::DLG_USER_SELECT(d, BUS1, item_starting(d, BUS1, rt::FMT("(I6)", {2})), s);
    ui::DLG_USER_CLICK(d, ADD_COMPONENT, s);
    EXPECT_EQ(items(d, COMPONENTS).size(), 2u);
    ui::DLG_USER_CLICK(d, ADD_UDV, s);
    EXPECT_EQ(items(d, UDV_LIST), std::vector<std::string>{"GEN        PG        "});
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FRAME_COMMAND(cmd::EDIT_USER_VARIABLES);
  ASSERT_TRUE(ran);
  ASSERT_EQ(UDV_COUNT, 1);
  EXPECT_EQ(UDV[1].NAME.trimmed(), "GEN");
  ASSERT_GT(UDV[1].FIRST, 0);
  const UDVCP_REC& a = UDVCP[UDV[1].FIRST];
  EXPECT_EQ(a.BUS1, (EXTNUM{1, 0}));
  ASSERT_GT(a.NEXT, 0);
  EXPECT_EQ(UDVCP[a.NEXT].BUS1, (EXTNUM{2, 0}));
  EXPECT_EQ(UDVCP[a.NEXT].NEXT, 0);
}

void load_cards(const std::vector<std::string>& cards) {
  DEF_BLOCK v, t;
  for (const std::string& c : cards) {
    if (c.rfind("UDT", 0) == 0 || t.open) {
      UDT_BLOCK_LINE(t, c);
    } else {
      UDV_BLOCK_LINE(v, c);
    }
  }
}

TEST_F(DefinitionDialogs, VariableEditsAndTheirBoxes) {
  using namespace udvdlg;
  load_cards({"UDV GEN PG", " 1 1", " 2 1", "END", "UDV LOAD PL", " 3", " 4", "END"});
  ASSERT_EQ(UDV_COUNT, 2);
  const auto def = shelltest::scratch_dir() / "dialog.def";
  FILE_KIND_REMEMBER("DEF", def.string());
  FILE_KIND_MARK_LOADED("DEF");
  script(UDV_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    int s = 0;
    // A new variable without a name, then without components.
    ui::DLG_USER_EDIT(d, NAME, " ", s);
    udv_component(d, "QG", 1, 0);
    ui::DLG_USER_CLICK(d, ADD_UDV, s);
    EXPECT_TRUE(box_shown("Error: Data incomplete", "UDV name is missing."));
    // Choosing a listed variable drops the unfinished one's component.
    ui::DLG_USER_SELECT(d, UDV_LIST, 1, s);
    EXPECT_EQ(text_of(d, NAME), "GEN");
    EXPECT_EQ(items(d, COMPONENTS).size(), 2u);
    EXPECT_FALSE(enabled(d, TYPE));
    // Removing a component of GEN keeps every component of LOAD.
    ui::DLG_USER_SELECT(d, COMPONENTS, 1, s);
    ui::DLG_USER_CLICK(d, REMOVE_COMPONENT, s);
    EXPECT_EQ(items(d, COMPONENTS).size(), 1u);
    // Close with a change not written back: No keeps the dialog open.
    ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::NO);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    EXPECT_TRUE(ui::DLG_IS_OPEN(d));
    ui::DLG_USER_CLICK(d, ADD_UDV, s);  // Update Selected UDV
    // Every component of LOAD removed, then Update: the variable goes.
    ui::DLG_USER_SELECT(d, UDV_LIST, 2, s);
    ui::DLG_USER_SELECT_SET(d, COMPONENTS, {1, 2}, s);
    ui::DLG_USER_CLICK(d, REMOVE_COMPONENT, s);
    ui::DLG_USER_CLICK(d, ADD_UDV, s);
    EXPECT_TRUE(box_shown("Warning: Data change", "UDV removed once all components were removed."));
    EXPECT_EQ(items(d, UDV_LIST).size(), 1u);
    ui::DLG_USER_CLICK(d, SAVE, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FRAME_COMMAND(cmd::EDIT_USER_VARIABLES);
  ASSERT_EQ(UDV_COUNT, 1);
  EXPECT_EQ(UDV[1].NAME.trimmed(), "GEN");
  ASSERT_GT(UDV[1].FIRST, 0);
  EXPECT_EQ(UDVCP[UDV[1].FIRST].BUS1, (EXTNUM{2, 0}));
  EXPECT_EQ(UDVCP[UDV[1].FIRST].NEXT, 0);
  EXPECT_EQ(UDVCP_COUNT, 1);
  // Save wrote the loaded definitions file without asking for a name.
  std::ifstream in(def);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" UDV GEN        PG"), std::string::npos);
  EXPECT_EQ(text.str().find("LOAD"), std::string::npos);
}

// ---------------------------------------------------------------- tables

TEST_F(DefinitionDialogs, TablesAddedWithTheirColumnsAndTheLayout) {
  using namespace udtdlg;
  load_cards({"UDV LOSSES PFLOW", " 1 2 1", "END"});
  bool ran = false;
  script(UDT_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    ran = true;
    int s = 0;
    EXPECT_FALSE(enabled(d, SAVE));
    EXPECT_EQ(items(d, TYPE).size(), 15u);
    EXPECT_EQ(items(d, ITEM_TYPE).size(), 14u);
    // A bus table: one column with its limits.
    ui::DLG_USER_EDIT(d, NAME, "volts and more", s);
    ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "VPU"), s);
    EXPECT_FALSE(enabled(d, ITEM_TYPE));
    ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, "    14"), s);
    ui::DLG_USER_EDIT(d, LOWER, "0.95", s);
    ui::DLG_USER_EDIT(d, UPPER, "1.05", s);
    ui::DLG_USER_CLICK(d, ADD_ITEM, s);
    EXPECT_EQ(items(d, ITEMS).size(), 1u);
    ui::DLG_USER_CLICK(d, ADD_UDT, s);
    // A flow table from the to-end of branch 1-2, chosen at bus 2.
    ui::DLG_USER_EDIT(d, NAME, "flows", s);
    ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "PFLOW"), s);
    ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, "     2"), s);
    EXPECT_FALSE(enabled(d, ADD_ITEM));
    ui::DLG_USER_SELECT(d, BRANCH_BOX, item_starting(d, BRANCH_BOX, "1 "), s);
    ui::DLG_USER_CLICK(d, ADD_ITEM, s);
    ui::DLG_USER_CLICK(d, ADD_UDT, s);
    // A mixed table: each column says its own quantity.
    ui::DLG_USER_EDIT(d, NAME, "mixed", s);
    ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "MIX"), s);
    EXPECT_TRUE(enabled(d, ITEM_TYPE));
    ui::DLG_USER_SELECT(d, ITEM_TYPE, item_starting(d, ITEM_TYPE, "UDV"), s);
    ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, " LOSSES"), s);
    ui::DLG_USER_CLICK(d, ADD_ITEM, s);
    ui::DLG_USER_SELECT(d, ITEM_TYPE, item_starting(d, ITEM_TYPE, "PG"), s);
    ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, "     1"), s);
    ui::DLG_USER_CLICK(d, ADD_ITEM, s);
    EXPECT_EQ(items(d, ITEMS).size(), 2u);
    ui::DLG_USER_CLICK(d, ADD_UDT, s);
    EXPECT_EQ(items(d, UDT_LIST).size(), 3u);
    ui::DLG_USER_CLICK(d, ROWS, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FRAME_COMMAND(cmd::EDIT_USER_REPORTS);
  ASSERT_TRUE(ran);
  ASSERT_EQ(UDT_COUNT, 3);
  EXPECT_EQ(UDT[1].NAME.trimmed(), "VOLTS");
  EXPECT_EQ(UDT[1].TYPE, UDT_QTY_VPU);
  const UDTCOL_REC& v = UDTCOL[UDT[1].FIRST];
  EXPECT_EQ(v.BUS1, (EXTNUM{14, 0}));
  EXPECT_DOUBLE_EQ(v.VMIN, 0.95);
  EXPECT_DOUBLE_EQ(v.VMAX, 1.05);
  EXPECT_DOUBLE_EQ(v.FACTOR, 1.0);
  const UDTCOL_REC& f = UDTCOL[UDT[2].FIRST];
  EXPECT_EQ(f.BUS1, (EXTNUM{2, 0}));
  EXPECT_EQ(f.BUS2, (EXTNUM{1, 0}));
  EXPECT_EQ(f.CKT.str(), "1 ");
  EXPECT_EQ(UDT[3].TYPE, UDT_QTY_MIX);
  const UDTCOL_REC& m1 = UDTCOL[UDT[3].FIRST];
  EXPECT_EQ(m1.QTY, UDT_QTY_UDV);
  EXPECT_EQ(m1.VARNAME.trimmed(), "LOSSES");
  EXPECT_EQ(UDTCOL[m1.NEXT].QTY, UDT_QTY_PG);
  EXPECT_FALSE(UDT_GET_LAYOUT());
}

TEST_F(DefinitionDialogs, TableRemovalTypeChangeAndTheirQuestions) {
  using namespace udtdlg;
  load_cards({"UDT A VPU", " 1", " 2", "END", "UDT B PL", " 3", "END"});
  ASSERT_EQ(UDT_COUNT, 2);
  script(UDT_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    int s = 0;
    EXPECT_TRUE(enabled(d, SAVE));
    ui::DLG_USER_SELECT(d, UDT_LIST, 1, s);
    EXPECT_EQ(items(d, ITEMS).size(), 2u);
    // The type of a listed table is not changed here.
    EXPECT_FALSE(enabled(d, TYPE));
    // Both columns removed and Update: the table goes.
    ui::DLG_USER_SELECT_SET(d, ITEMS, {1, 2}, s);
    ui::DLG_USER_CLICK(d, REMOVE_ITEM, s);
    ui::DLG_USER_CLICK(d, ADD_UDT, s);
    EXPECT_TRUE(box_shown("Warning: Data change", "UDT removed once all columns were removed."));
    EXPECT_EQ(items(d, UDT_LIST), std::vector<std::string>{"B          PL        "});
    // Removing the last table; Save stays as it was (see below).
    ui::DLG_USER_SELECT(d, UDT_LIST, 1, s);
    ui::DLG_USER_CLICK(d, REMOVE_UDT, s);
    EXPECT_TRUE(items(d, UDT_LIST).empty());
    EXPECT_TRUE(enabled(d, SAVE));
    // Another type while a new table holds columns: No keeps them.
    ui::DLG_USER_EDIT(d, NAME, "c", s);
    ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "VPU"), s);
    ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, "     5"), s);
    ui::DLG_USER_CLICK(d, ADD_ITEM, s);
    ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::NO);
    ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "VANG"), s);
    EXPECT_TRUE(box_shown("Confirm Data Change", "Current defined columns will be lost. Proceed anyway?"));
    EXPECT_EQ(items(d, ITEMS).size(), 1u);
    // Closing with that column not written back asks first.
    ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    EXPECT_FALSE(ui::DLG_IS_OPEN(d));
  });
  FRAME_COMMAND(cmd::EDIT_USER_REPORTS);
  EXPECT_TRUE(box_shown("Confirm Data Update", "Close anyway?"));
  EXPECT_EQ(UDT_COUNT, 0);
  EXPECT_EQ(UDTCOL_COUNT, 0);
}

// What choosing a table and removing one leave in the boxes: the Name, Type
// and Item Type texts as a list-directed write gives them (one leading
// blank), a mixed table's element box open and empty, and after Remove
// every box that names an item closed as at opening.
TEST_F(DefinitionDialogs, TableChosenOrRemovedLeavesTheBoxesAsAtOpening) {
  using namespace udtdlg;
  load_cards({"UDT A VPU", " 1", "END", "UDT MIXED MIX", " PG 1", "END"});
  ASSERT_EQ(UDT_COUNT, 2);
  ASSERT_GT(UDT[2].FIRST, 0);
  bool ran = false;
  script(UDT_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    ran = true;
    int s = 0;
    // A mixed table: no item type yet, its element box open and empty.
    ui::DLG_USER_SELECT(d, UDT_LIST, 2, s);
    EXPECT_EQ(text_of(d, TYPE), " MIX       ");
    EXPECT_EQ(text_of(d, ITEM_TYPE), "");
    EXPECT_TRUE(enabled(d, ITEM_TYPE));
    EXPECT_TRUE(enabled(d, ELEMENT));
    EXPECT_TRUE(items(d, ELEMENT).empty());
    EXPECT_EQ(items(d, ITEMS).size(), 1u);
    // A bus table: its keyword in both type texts, the buses offered.
    ui::DLG_USER_SELECT(d, UDT_LIST, 1, s);
    EXPECT_EQ(text_of(d, NAME), " A");
    EXPECT_EQ(text_of(d, TYPE), " VPU       ");
    EXPECT_EQ(text_of(d, ITEM_TYPE), " VPU       ");
    EXPECT_FALSE(enabled(d, ITEM_TYPE));
    EXPECT_TRUE(enabled(d, ELEMENT));
    EXPECT_EQ(items(d, ELEMENT).size(), 14u);
    ui::DLG_USER_SELECT(d, UDT_LIST, 2, s);
    EXPECT_TRUE(enabled(d, ITEM_TYPE));
    // Removed: nothing is being edited, so no column can be added.
    ui::BOXES_SHOWN_CLEAR();
    ui::DLG_USER_CLICK(d, REMOVE_UDT, s);
    EXPECT_EQ(items(d, UDT_LIST).size(), 1u);
    for (int id : {TYPE, ITEM_TYPE, ELEMENT, BRANCH_BOX, ADD_ITEM, REMOVE_ITEM, ADD_UDT, REMOVE_UDT}) {
      EXPECT_FALSE(enabled(d, id)) << id;
    }
    // The way to a column the item type box gave before: refused at its first step.
    s = 0;
    ui::DLG_USER_SELECT(d, ITEM_TYPE, item_starting(d, ITEM_TYPE, "PG"), s);
    EXPECT_NE(s, 0);
    ui::DLG_USER_SELECT(d, ELEMENT, 1, s);
    ui::DLG_USER_CLICK(d, ADD_ITEM, s);
    EXPECT_TRUE(items(d, ITEMS).empty());
    EXPECT_FALSE(box_shown("Warning: Temporary buffer is full", "Please save current changes then open new window to enter more data."));
    // A new table's type fills the item type the same way.
    s = 0;
    ui::DLG_USER_EDIT(d, NAME, "flows", s);
    ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "PFLOW"), s);
    EXPECT_EQ(text_of(d, ITEM_TYPE), " PFLOW     ");
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FRAME_COMMAND(cmd::EDIT_USER_REPORTS);
  ASSERT_TRUE(ran);
  ASSERT_EQ(UDT_COUNT, 1);
  EXPECT_EQ(UDT[1].NAME.trimmed(), "A");
  EXPECT_EQ(UDTCOL_COUNT, 1);
}

// With every slot of the dialog's copy holding a table, typing a name starts
// no new table: the last table keeps its name and column, Add New UDT says
// the buffer is full, and what is committed later is the tables as they were.
TEST_F(DefinitionDialogs, NameTypedIntoAFullCopyLeavesTheLastTableWhole) {
  using namespace udtdlg;
  const int room = UDT_CAPACITY + 500;
  bool ran = false;
  script(UDT_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    ran = true;
    int s = 0;
    for (int t = 1; t <= room; ++t) {
      ui::DLG_USER_EDIT(d, NAME, "T" + std::to_string(t), s);
      ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "VPU"), s);
      ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, "     1"), s);
      ui::DLG_USER_CLICK(d, ADD_ITEM, s);
      ui::DLG_USER_CLICK(d, ADD_UDT, s);
    }
    ASSERT_EQ(items(d, UDT_LIST).size(), static_cast<std::size_t>(room));
    ui::BOXES_SHOWN_CLEAR();
    ui::DLG_USER_EDIT(d, NAME, "extra", s);
    ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "VPU"), s);
    ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, "     2"), s);
    ui::DLG_USER_CLICK(d, ADD_ITEM, s);
    ui::DLG_USER_CLICK(d, ADD_UDT, s);
    EXPECT_TRUE(box_shown("Warning: Temporary buffer is full",
                          "Please save current changes and open new window to enter more data."));
    // A commit after it: the first table removed, every other one kept.
    ui::DLG_USER_SELECT(d, UDT_LIST, 1, s);
    ui::DLG_USER_CLICK(d, REMOVE_UDT, s);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FRAME_COMMAND(cmd::EDIT_USER_REPORTS);
  ASSERT_TRUE(ran);
  ASSERT_EQ(UDT_COUNT, room - 1);
  const UDT_REC& last = UDT[room - 1];
  EXPECT_EQ(last.NAME.trimmed(), "T" + std::to_string(room));
  EXPECT_EQ(last.TYPE, UDT_QTY_VPU);
  ASSERT_GT(last.FIRST, 0);
  EXPECT_EQ(UDTCOL[last.FIRST].BUS1, (EXTNUM{1, 0}));
  EXPECT_EQ(UDTCOL[last.FIRST].NEXT, 0);
  EXPECT_EQ(UDTCOL_COUNT, room - 1);
}

// Update with no item left removes the entry chosen, and the next entry
// moves into its place. Nothing is being edited then: the boxes that led to
// a new item close, so no item can join the entry that moved up.
TEST_F(DefinitionDialogs, UpdateThatRemovesTheEntryClosesItsItemBoxes) {
  struct Case {
    const char* what;
    int command;
    int resource;
    std::vector<std::string> cards;
    std::function<void(ui::Dialog&)> act;  // the entry removed by Update, then the way to a new item
    std::function<void()> check;
  } cases[] = {
      {"a mixed table", cmd::EDIT_USER_REPORTS, UDT_DIALOG_RESOURCE,
       {"UDT M MIX", " PG 1", "END", "UDT B PL", " 3", "END"},
       [](ui::Dialog& d) {
         using namespace udtdlg;
         int s = 0;
         ui::DLG_USER_SELECT(d, UDT_LIST, 1, s);
         ui::DLG_USER_SELECT_SET(d, ITEMS, {1}, s);
         ui::DLG_USER_CLICK(d, REMOVE_ITEM, s);
         ui::DLG_USER_CLICK(d, ADD_UDT, s);
         EXPECT_TRUE(box_shown("Warning: Data change", "UDT removed once all columns were removed."));
         for (int id : {ITEM_TYPE, ELEMENT, BRANCH_BOX, ADD_ITEM}) EXPECT_FALSE(enabled(d, id)) << id;
         s = 0;
         ui::DLG_USER_SELECT(d, ITEM_TYPE, item_starting(d, ITEM_TYPE, "PG"), s);
         EXPECT_NE(s, 0);
         ui::DLG_USER_SELECT(d, ELEMENT, 1, s);
         ui::DLG_USER_CLICK(d, ADD_ITEM, s);
         ui::DLG_USER_CLICK(d, ADD_UDT, s);
       },
       [] {
         ASSERT_EQ(UDT_COUNT, 1);
         EXPECT_EQ(UDT[1].NAME.trimmed(), "B");
         ASSERT_GT(UDT[1].FIRST, 0);
         EXPECT_EQ(UDTCOL[UDT[1].FIRST].NEXT, 0) << "B keeps its one column";
       }},
      {"a variable", cmd::EDIT_USER_VARIABLES, UDV_DIALOG_RESOURCE,
       {"UDV GEN PG", " 1 1", "END", "UDV LOSSES PFLOW", " 1 2 1", "END"},
       [](ui::Dialog& d) {
         using namespace udvdlg;
         int s = 0;
         ui::DLG_USER_SELECT(d, UDV_LIST, 1, s);
         ui::DLG_USER_SELECT_SET(d, COMPONENTS, {1}, s);
         ui::DLG_USER_CLICK(d, REMOVE_COMPONENT, s);
         ui::DLG_USER_CLICK(d, ADD_UDV, s);
         EXPECT_TRUE(box_shown("Warning: Data change", "UDV removed once all components were removed."));
         for (int id : {BUS1, BUS2, ADD_COMPONENT}) EXPECT_FALSE(enabled(d, id)) << id;
         s = 0;
         ui::DLG_USER_SELECT(d, BUS1, 1, s);
         EXPECT_NE(s, 0);
         ui::DLG_USER_CLICK(d, ADD_COMPONENT, s);
         ui::DLG_USER_CLICK(d, ADD_UDV, s);
       },
       [] {
         ASSERT_EQ(UDV_COUNT, 1);
         EXPECT_EQ(UDV[1].NAME.trimmed(), "LOSSES");
         ASSERT_GT(UDV[1].FIRST, 0);
         EXPECT_EQ(UDVCP[UDV[1].FIRST].NEXT, 0) << "LOSSES keeps its one component";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_definitions();
    load_cards(c.cards);
    ui::BOXES_SHOWN_CLEAR();
    bool ran = false;
    script(c.resource, [&](ui::Dialog& d) {
      ran = true;
      c.act(d);
      int s = 0;
      ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
      ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    });
    FRAME_COMMAND(c.command);
    ASSERT_TRUE(ran);
    c.check();
  }
}

// The last variable or table goes either by Remove, which leaves Save and
// Save as as they were (the removal can still be saved), or by Update with
// no component or column left, which turns them off with no entry left.
TEST_F(DefinitionDialogs, SaveButtonsAfterTheLastEntryGoes) {
  struct Case {
    const char* what;
    bool tables;     // the table dialog, else the variable dialog
    bool by_remove;  // Remove UDV/UDR, else every item removed and Update
    bool save_on;
  };
  const Case cases[] = {
      {"variable removed", false, true, true},
      {"variable emptied and updated", false, false, false},
      {"table removed", true, true, true},
      {"table emptied and updated", true, false, false},
  };
  const auto def = shelltest::scratch_dir() / "last_entry.def";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_definitions();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    std::filesystem::remove(def);
    FILE_KIND_REMEMBER("DEF", def.string());
    FILE_KIND_MARK_LOADED("DEF");
    if (c.tables)
      load_cards({"UDT VOLTS VPU", " 1", "END"});
    else
      load_cards({"UDV GEN PG", " 1 1", "END"});
    bool ran = false;
    const int list = c.tables ? udtdlg::UDT_LIST : udvdlg::UDV_LIST;
    const int entries = c.tables ? udtdlg::ITEMS : udvdlg::COMPONENTS;
    const int remove_item = c.tables ? udtdlg::REMOVE_ITEM : udvdlg::REMOVE_COMPONENT;
    const int update = c.tables ? udtdlg::ADD_UDT : udvdlg::ADD_UDV;
    const int remove_entry = c.tables ? udtdlg::REMOVE_UDT : udvdlg::REMOVE_UDV;
    const int save = c.tables ? udtdlg::SAVE : udvdlg::SAVE;
    const int save_as = c.tables ? udtdlg::SAVE_AS : udvdlg::SAVE_AS;
    script(c.tables ? UDT_DIALOG_RESOURCE : UDV_DIALOG_RESOURCE, [&](ui::Dialog& d) {
      ran = true;
      int s = 0;
      EXPECT_TRUE(enabled(d, save));
      ui::DLG_USER_SELECT(d, list, 1, s);
      if (c.by_remove) {
        ui::DLG_USER_CLICK(d, remove_entry, s);
      } else {
        ui::DLG_USER_SELECT(d, entries, 1, s);
        ui::DLG_USER_CLICK(d, remove_item, s);
        ui::DLG_USER_CLICK(d, update, s);
      }
      EXPECT_TRUE(items(d, list).empty());
      EXPECT_EQ(enabled(d, save), c.save_on);
      EXPECT_EQ(enabled(d, save_as), c.save_on);
      if (c.save_on) ui::DLG_USER_CLICK(d, save, s);
      ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    });
    FRAME_COMMAND(c.tables ? cmd::EDIT_USER_REPORTS : cmd::EDIT_USER_VARIABLES);
    ASSERT_TRUE(ran);
    EXPECT_EQ(c.tables ? UDT_COUNT : UDV_COUNT, 0);
    // Saved after Remove: the file holds no trace of the removed entry.
    if (c.save_on) {
      std::ifstream in(def);
      ASSERT_TRUE(in.good());
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str().find(c.tables ? "UDT VOLTS" : "UDV GEN"), std::string::npos) << text.str();
    }
  }
}

// ---------------------------------------------------------------- report filter

TEST_F(DefinitionDialogs, FiltersAddedAndRemovedAtOnce) {
  using namespace repfilterdlg;
  script(REPFILTER_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    int s = 0;
    EXPECT_FALSE(enabled(d, ADD));
    ui::DLG_USER_CLICK(d, SYSTEM, s);
    EXPECT_TRUE(enabled(d, ADD));
    ui::DLG_USER_CLICK(d, ADD, s);
    EXPECT_EQ(items(d, FILTERS),
              std::vector<std::string>{" SYSTEM            0.0   0.0 BOTH       "});
    // Areas that have buses only: area 1 of the IEEE 14-bus case.
    ui::DLG_USER_CLICK(d, repfilterdlg::AREA, s);
    EXPECT_EQ(text_of(d, ELEMENT_LABEL), "Area/Cod");
    ASSERT_EQ(items(d, ELEMENT).size(), 1u);
    ui::DLG_USER_SELECT(d, ELEMENT, 1, s);
    ui::DLG_USER_EDIT(d, VMIN, "100", s);
    ui::DLG_USER_CLICK(d, BOTH_SIDES, s);  // one side
    ui::DLG_USER_CLICK(d, ADD, s);
    ASSERT_EQ(items(d, FILTERS).size(), 2u);
    EXPECT_EQ(items(d, FILTERS)[1], " AREA        1    100.0   0.0 ONE       ");
    ui::DLG_USER_SELECT(d, FILTERS, 1, s);
    ui::DLG_USER_CLICK(d, REMOVE, s);
    EXPECT_EQ(items(d, FILTERS).size(), 1u);
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FRAME_COMMAND(cmd::EDIT_REPORT_FILTER);
  ASSERT_EQ(MONITREG_COUNT(), 1);
  EXPECT_EQ(MONITREG[1].KIND, MONREG_KIND_AREA());
  EXPECT_EQ(MONITREG[1].CODE, (EXTNUM{1, 0}));
  EXPECT_DOUBLE_EQ(MONITREG[1].KVMIN, 100.0);
  EXPECT_FALSE(IS_TRUE(MONITREG[1].BOTH));
}

// Remove reads back the text of the selected line and deletes the first
// region equal to what that text shows.
TEST_F(DefinitionDialogs, RemoveDeletesTheRegionTheSelectedLineShows) {
  using namespace repfilterdlg;
  struct Case {
    const char* what;
    std::vector<int> selection;
    std::vector<int> kinds_left;  // the kinds of the regions that stay, in order
    bool unreadable;              // "Error(Monitor): Unable to read monitoring data"
  } cases[] = {
      {"the system line", {1}, {2, 4, 1}, false},
      // 138.25 kV is shown with one decimal: nothing equals the line.
      {"the area line of 138.25 kV", {2}, {1, 2, 4, 1}, false},
      // A bus line shows no limits: one added with 0.0 and 0.0 is found.
      {"the bus line", {3}, {1, 2, 1}, false},
      // Two equal system filters: the first of them goes.
      {"the second system line", {4}, {2, 4, 1}, false},
      {"two lines", {3, 1}, {2, 4, 1}, false},
      // The last selected line deselected: a blank text, read as no region.
      {"no line", {}, {1, 2, 4, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_definitions();
    ui::MSGWIN_CLEAR();
    const FText<4> both(std::string_view("BOTH"));
    ASSERT_TRUE(MONREG_READ_ROW(MONREG_KIND_SYSTEM(), FText<9>(), 0.0, 0.0, both));
    ASSERT_TRUE(MONREG_READ_ROW(MONREG_KIND_AREA(), FText<9>(std::string_view("1")), 138.25, 0.0, both));
    ASSERT_TRUE(MONREG_READ_ROW(MONREG_KIND_BUS(), FText<9>(std::string_view("4")), 0.0, 0.0, both));
    ASSERT_TRUE(MONREG_READ_ROW(MONREG_KIND_SYSTEM(), FText<9>(), 0.0, 0.0, both));
    script(REPFILTER_DIALOG_RESOURCE, [&](ui::Dialog& d) {
      int s = 0;
      EXPECT_EQ(items(d, FILTERS).size(), 4u);
      ui::DLG_USER_SELECT_SET(d, FILTERS, {1}, s);
      ui::DLG_USER_SELECT_SET(d, FILTERS, c.selection, s);
      ASSERT_EQ(s, 0);
      EXPECT_TRUE(enabled(d, REMOVE));
      ui::DLG_USER_CLICK(d, REMOVE, s);
      EXPECT_FALSE(enabled(d, REMOVE));
      EXPECT_EQ(items(d, FILTERS).size(), c.kinds_left.size());
      ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    });
    FRAME_COMMAND(cmd::EDIT_REPORT_FILTER);
    std::vector<int> kinds;
    for (int i = 1; i <= MONITREG_COUNT(); ++i) kinds.push_back(MONITREG[i].KIND);
    EXPECT_EQ(kinds, c.kinds_left);
    EXPECT_EQ(shelltest::line_shown("Error(Monitor): Unable to read monitoring data"), c.unreadable);
  }
}

// The type and element fields of the three dialogs are drop-down combos with
// a text field of their own: Add stores the element the field says, typed
// over a chosen one too, and the type keyword written into the field by a
// chosen variable stays to be read.
TEST_F(DefinitionDialogs, TypedElementsAndShownTypesAreReadFromTheFields) {
  struct Case {
    const char* what;
    int command;
    int resource;
    std::vector<std::string> cards;
    std::function<void(ui::Dialog&)> act;
    std::function<void()> check;
  } cases[] = {
      {"a bus typed into the variable's Bus1", cmd::EDIT_USER_VARIABLES, UDV_DIALOG_RESOURCE, {},
       [](ui::Dialog& d) {
         using namespace udvdlg;
         int s = 0;
         ui::DLG_USER_EDIT(d, NAME, "typed", s);
         ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "PG"), s);
         ui::DLG_USER_SELECT(d, BUS1, item_starting(d, BUS1, "     1"), s);
         ui::DLG_USER_EDIT(d, BUS1, "     2", s);
         EXPECT_EQ(s, 0);
         ui::DLG_USER_CLICK(d, ADD_COMPONENT, s);
         ui::DLG_USER_CLICK(d, ADD_UDV, s);
       },
       [] {
         ASSERT_EQ(UDV_COUNT, 1);
         ASSERT_GT(UDV[1].FIRST, 0);
         EXPECT_EQ(UDVCP[UDV[1].FIRST].BUS1, (EXTNUM{2, 0}));
       }},
      {"the keyword of a chosen variable in its Type field", cmd::EDIT_USER_VARIABLES, UDV_DIALOG_RESOURCE,
       {"UDV GEN PG", " 1 1", "END"},
       [](ui::Dialog& d) {
         using namespace udvdlg;
         int s = 0;
         ui::DLG_USER_SELECT(d, UDV_LIST, 1, s);
         std::string type;
         std::istringstream(text_of(d, TYPE)) >> type;
         EXPECT_EQ(type, "PG");
         // Bus1 offers the generator buses of the type shown.
         ui::DLG_USER_SELECT(d, BUS1, item_starting(d, BUS1, "     3"), s);
         ui::DLG_USER_CLICK(d, ADD_COMPONENT, s);
         ui::DLG_USER_CLICK(d, ADD_UDV, s);  // Update Selected UDV
       },
       [] {
         ASSERT_EQ(UDV_COUNT, 1);
         ASSERT_GT(UDV[1].FIRST, 0);
         const int second = UDVCP[UDV[1].FIRST].NEXT;
         ASSERT_GT(second, 0);
         EXPECT_EQ(UDVCP[second].BUS1, (EXTNUM{3, 0}));
       }},
      {"a bus typed into the table's element field", cmd::EDIT_USER_REPORTS, UDT_DIALOG_RESOURCE, {},
       [](ui::Dialog& d) {
         using namespace udtdlg;
         int s = 0;
         ui::DLG_USER_EDIT(d, NAME, "volts", s);
         ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "VPU"), s);
         ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, "     1"), s);
         ui::DLG_USER_EDIT(d, ELEMENT, "    14", s);
         EXPECT_EQ(s, 0);
         ui::DLG_USER_CLICK(d, ADD_ITEM, s);
         ui::DLG_USER_CLICK(d, ADD_UDT, s);
       },
       [] {
         ASSERT_EQ(UDT_COUNT, 1);
         ASSERT_GT(UDT[1].FIRST, 0);
         EXPECT_EQ(UDTCOL[UDT[1].FIRST].BUS1, (EXTNUM{14, 0}));
       }},
      {"a variable name typed into a mixed table's element field", cmd::EDIT_USER_REPORTS, UDT_DIALOG_RESOURCE,
       {"UDV LOSSES PFLOW", " 1 2 1", "END", "UDV GEN PG", " 1 1", "END"},
       [](ui::Dialog& d) {
         using namespace udtdlg;
         int s = 0;
         ui::DLG_USER_EDIT(d, NAME, "mixed", s);
         ui::DLG_USER_SELECT(d, TYPE, item_starting(d, TYPE, "MIX"), s);
         ui::DLG_USER_SELECT(d, ITEM_TYPE, item_starting(d, ITEM_TYPE, "UDV"), s);
         ui::DLG_USER_SELECT(d, ELEMENT, item_starting(d, ELEMENT, " GEN"), s);
         ui::DLG_USER_EDIT(d, ELEMENT, "LOSSES", s);
         EXPECT_EQ(s, 0);
         ui::DLG_USER_CLICK(d, ADD_ITEM, s);
         ui::DLG_USER_CLICK(d, ADD_UDT, s);
       },
       [] {
         ASSERT_EQ(UDT_COUNT, 1);
         ASSERT_GT(UDT[1].FIRST, 0);
         EXPECT_EQ(UDTCOL[UDT[1].FIRST].QTY, UDT_QTY_UDV);
         EXPECT_EQ(UDTCOL[UDT[1].FIRST].VARNAME.trimmed(), "LOSSES");
       }},
      {"a bus typed into the filter's element field", cmd::EDIT_REPORT_FILTER, REPFILTER_DIALOG_RESOURCE, {},
       [](ui::Dialog& d) {
         using namespace repfilterdlg;
         int s = 0;
         ui::DLG_USER_CLICK(d, repfilterdlg::BUS, s);
         ui::DLG_USER_EDIT(d, ELEMENT, "4", s);
         EXPECT_EQ(s, 0);
         ui::DLG_USER_EDIT(d, VMIN, "100", s);
         ui::DLG_USER_CLICK(d, ADD, s);
       },
       [] {
         ASSERT_EQ(MONITREG_COUNT(), 1);
         EXPECT_EQ(MONITREG[1].KIND, MONREG_KIND_BUS());
         EXPECT_EQ(MONITREG[1].CODE, (EXTNUM{4, 0}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_definitions();
    if (!c.cards.empty()) load_cards(c.cards);
    bool ran = false;
    script(c.resource, [&](ui::Dialog& d) {
      ran = true;
      c.act(d);
      int s = 0;
      ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
    });
    FRAME_COMMAND(c.command);
    ASSERT_TRUE(ran);
    c.check();
  }
}

}  // namespace
}  // namespace kelvora
