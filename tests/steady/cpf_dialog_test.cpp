// The continuation power flow's two dialogs driven headless: the execution
// controls (what opening shows, what a mode button and Run store, Cancel),
// and the data dialog (rows added by element and by group, removed, applied
// to the load-growth table with its refusals, confirmation before closing
// and saving).

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/load/gf_table.h"
#include "network/groups/zone.h"
#include "pf_case_fixture.h"
#include "platform/ui/headless.h"
#include "reports/udt.h"
#include "dialogs/steady/cpfdlg.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"

namespace kelvora {
namespace {

using namespace ui;
using namespace pftest;

// Returns false unless the dialog reports the control as checked, because c starts false and the
// status in s is not looked at.
bool on(const Dialog& d, int id) {
  bool c = false;
  int s = 0;
  DLG_GET_CHECK(d, id, c, s);
  return c;
}
bool enabled(const Dialog& d, int id) {
  bool e = false;
  int s = 0;
  DLG_GET_ENABLE(d, id, e, s);
  return e;
}
std::string text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  DLG_GET_TEXT(d, id, t, s);
  return t;
}
// Acts as the user would and expects status 0, so a click the dialog turns down fails the test
// with the control's id. The expectation is not fatal, so the rest of the script still runs.
void click(Dialog& d, int id) {
  int s = 0;
  DLG_USER_CLICK(d, id, s);
  EXPECT_EQ(s, 0) << id;
}
void edit(Dialog& d, int id, const std::string& t) {
  int s = 0;
  DLG_USER_EDIT(d, id, t, s);
  EXPECT_EQ(s, 0) << id;
}
// List items count from 1 in the dialog, but the vector returned counts from 0: item k lands at
// out[k - 1]. The count is asked again on each pass.
std::vector<std::string> items(const Dialog& d, int id) {
  int s = 0;
  std::vector<std::string> out;
  for (int k = 1; k <= DLG_LIST_COUNT(d, id, s); ++k) {
    std::string t;
    DLG_LIST_GET_ITEM(d, id, k, t, s);
    out.push_back(t);
  }
  return out;
}
// Chooses the item of a combo whose text starts with prefix.
void choose(Dialog& d, int id, const std::string& prefix) {
  const std::vector<std::string> all = items(d, id);
  for (std::size_t k = 0; k < all.size(); ++k) {
    // rfind with start 0 can match only at the beginning of the item. Numbers are right-aligned,
    // so the blanks in a prefix matter: "     4" finds bus 4 in a six-column field, while "4"
    // would find nothing. The first match wins.
    if (all[k].rfind(prefix, 0) == 0) {
      int s = 0;
      DLG_USER_SELECT(d, id, static_cast<int>(k) + 1, s);
      EXPECT_EQ(s, 0);
      return;
    }
  }
  // Reached only when no item matched. The test fails but the script goes on with the selection it
  // had before.
  ADD_FAILURE() << "no item " << prefix << " in " << id;
}
// The whole text must be equal; a box that merely contains t does not count. Boxes accumulate
// until BOXES_SHOWN_CLEAR, so the answer covers everything shown since then.
bool box_shown(const std::string& t) {
  for (const BoxRecord& b : BOXES_SHOWN())
    if (b.text == t) return true;
  return false;
}
int boxes_with(const std::string& t) {
  int n = 0;
  for (const BoxRecord& b : BOXES_SHOWN()) n += b.text == t ? 1 : 0;
  return n;
}

// Buses 1..5 (1 swing with generation, 2 and 3 in area 1, 4 and 5 in area
// 2, all in zone 1), loads at 3, 4 and 5.
void small_case() {
  new_case(10, 10);
  add_bus(1, 3, 1.0, 0.0, 1);
  add_bus(2, 2, 1.0, 0.0, 1);
  add_bus(3, 0, 1.0, 0.0, 1);
  add_bus(4, 0, 1.0, 0.0, 2);
  add_bus(5, 0, 1.0, 0.0, 2);
  add_gen(1, 1.0, 0.0, -9.0, 9.0, 5.0);
  add_gen(2, 0.5, 0.0, -9.0, 9.0, 2.0);
  for (int b = 3; b <= 5; ++b) add_load(b, 0.3, 0.1);
  // Ties the buses into one chain, 1-2-3-4-5, so the case has four branches and no loop.
  for (int b = 2; b <= 5; ++b) add_branch(b - 1, b, 0.0, 0.1, 0.0);
  finish();
  int s = 0;
  // Added only when absent, as this runs before every test and the zone may already be there. The
  // data dialog's list has room for six characters of the name, which is why the tests expect
  // "ZONE O".
  if (ZONE_INDEX_OF(1) == 0) ZONE_ADD(1, "ZONE ONE", s);
}

// The dialogs work on program-wide state: settings, growth table, groups, flags, and the queues of
// scripts and answers. The fixture puts that state in a known condition before each test, so no
// test depends on what an earlier one left behind.
class CpfDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    small_case();
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    HEADLESS_ANSWERS_CLEAR();
    BOXES_SHOWN_CLEAR();
    // Must be down before a test starts: while it is up, the openers show a warning box instead of
    // their dialog.
    DIALOG_OPEN_FLAG.store(L_FALSE);
    RUN_PERMIT_FLAG.store(L_FALSE);
    CPF_GROWTH_TABLE_CLEAR();
    int s = 0;
    GROUP_CLEAR_ALL(s);
    UDT_COUNT = 0;
    // Taken after the case is built, so TearDown brings back the settings as they stood when the
    // test body began, whatever Run has stored since.
    saved_ = PF_SETTINGS;
  }
  void TearDown() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    HEADLESS_ANSWERS_CLEAR();
    RUN_PERMIT_FLAG.store(L_FALSE);
    CPF_GROWTH_TABLE_CLEAR();
    int s = 0;
    GROUP_CLEAR_ALL(s);
    // The save test installs a lambda that refers to its own local variables. Those are gone once
    // the test body returns, so the hook must not outlive it.
    CPF_SAVE_FILE_DIALOG = nullptr;
    PF_SETTINGS = saved_;
    CPF_NPLOT = 0;
    CPF_MODE = CPF_MODE_LOAD_LEVEL;
  }
  PF_SETTINGS_SETS saved_{};
};

// ------------------------------------------------------------ execution controls

TEST_F(CpfDialogs, ControlsShowTheStoredValuesAndRunStoresWhatTheUserDid) {
  using namespace cpfdlg;
  // A reference into the settings themselves, not a copy, so the checks after the dialog closes
  // read what Run stored.
  PF_SETTINGS_SET& c = PF_SETTINGS[PF_SET_CONTINUATION];
  c.ITER_TAP = 1000;
  // The script never touches this count, so the 4 must come through Run unchanged.
  c.ITER_GEN_QLIM = 4;
  c.LOAD_MODEL_P = 1;
  c.LOAD_MODEL_Q = 7;  // no button of its own
  c.DISTRIBUTED_SLACK = L_TRUE;
  CPF_MODE = CPF_MODE_NOSE_CURVE;
  CPF_NCRIT = 6;
  CPF_VSTOP = L_FALSE;
  CPF_AXIS_LAMBDA = L_TRUE;
  CPF_NPLOT = 2;
  BIDCV[0] = EXTNUM{3, 0};
  BIDCV[1] = EXTNUM{88, 0};  // gone from the case
  // The script is only registered here. It runs while the opener below has the dialog up, so the
  // values set above are what the dialog starts from.
  HEADLESS_DIALOG_SCRIPT(CPF_CTRL_DIALOG_ID, [](Dialog& d) {
    // Every opening starts in the first mode.
    EXPECT_EQ(CPF_MODE, CPF_MODE_LOAD_LEVEL);
    EXPECT_TRUE(on(d, MODE[0]));
    EXPECT_FALSE(on(d, MODE[2]));
    EXPECT_TRUE(on(d, LOSSES_SHARED));
    EXPECT_TRUE(on(d, AXIS_LAMBDA));
    EXPECT_FALSE(on(d, VOLTAGE_STOP));
    EXPECT_EQ(text(d, CRITICAL_BUSES), "6");
    // The stored 1000 does not fit the field, and asterisks stand in its place.
    EXPECT_EQ(text(d, TAP_ITER), "***");
    EXPECT_EQ(text(d, QLIMIT_ITER), "4");
    EXPECT_TRUE(on(d, MW_MODEL[1]));
    // The stored 7 matches none of the buttons, so the whole group is off until the script clicks
    // one.
    for (int id : MVAR_MODEL) EXPECT_FALSE(on(d, id));
    // One item for each of the five buses of the case.
    EXPECT_EQ(items(d, PLOT[0]).size(), 5u);
    EXPECT_EQ(text(d, PLOT[0]).substr(0, 9), "     3   ");
    EXPECT_EQ(text(d, PLOT[1]), "INVALID");
    EXPECT_FALSE(enabled(d, ADD_TO_UDT));
    // What the user does: plots 1 and 3 (2 emptied), counts typed as reals.
    click(d, MODE[2]);
    // The mode is stored at the click itself and does not wait for Run. That is why Cancel in the
    // next test cannot take it back.
    EXPECT_EQ(CPF_MODE, CPF_MODE_NOSE_CURVE);
    choose(d, PLOT[0], "     4");
    edit(d, PLOT[1], "");
    choose(d, PLOT[2], "     2");
    edit(d, TAP_ITER, "2.9");
    edit(d, SHUNT_ITER, "-1.5");
    edit(d, CRITICAL_BUSES, "3");
    click(d, VOLTAGE_STOP);
    click(d, AXIS_LAMBDA);
    click(d, MVAR_MODEL[2]);
    click(d, BLOCK_SHUNT);
    click(d, RUN);
  });
  CPF_CTRL_DLG_OPEN();
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  EXPECT_EQ(CPF_MODE, CPF_MODE_NOSE_CURVE);
  // Reals typed in count fields lose their fraction toward zero: 2.9 gives 2, and -1.5 gives -1
  // rather than -2.
  EXPECT_EQ(c.ITER_TAP, 2);
  EXPECT_EQ(c.ITER_SHUNT, -1);
  EXPECT_EQ(c.ITER_GEN_QLIM, 4);
  EXPECT_EQ(c.LOAD_MODEL_P, 1);
  EXPECT_EQ(c.LOAD_MODEL_Q, 2);
  EXPECT_EQ(c.BLOCK_SHUNT, L_TRUE);
  EXPECT_EQ(CPF_NCRIT, 3);
  EXPECT_EQ(CPF_VSTOP, L_TRUE);
  EXPECT_EQ(CPF_AXIS_LAMBDA, L_FALSE);
  // The emptied second box leaves no gap. Boxes 1 and 3 hold buses 4 and 2, so the count is 2 and
  // they are stored at places 0 and 1.
  ASSERT_EQ(CPF_NPLOT, 2);
  EXPECT_EQ(BIDCV[0], (EXTNUM{4, 0}));
  EXPECT_EQ(BIDCV[1], (EXTNUM{2, 0}));
  EXPECT_TRUE(BOXES_SHOWN().empty());
}

// Shows the two moments of storing side by side: a mode button takes effect when clicked, while a
// typed count waits for Run and is dropped by Cancel.
TEST_F(CpfDialogs, ControlsCancelKeepsAModeClickedButNothingElse) {
  using namespace cpfdlg;
  PF_SETTINGS_SET& c = PF_SETTINGS[PF_SET_CONTINUATION];
  c.ITER_TAP = 5;
  HEADLESS_DIALOG_SCRIPT(CPF_CTRL_DIALOG_ID, [](Dialog& d) {
    click(d, MODE[1]);
    edit(d, TAP_ITER, "9");
    click(d, IDCANCEL);
  });
  CPF_CONTROL_DIALOG_OPEN();
  EXPECT_EQ(CPF_MODE, CPF_MODE_MAX_LOADABILITY);
  EXPECT_EQ(c.ITER_TAP, 5);
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));

  // Another dialog open: the warning, and nothing opens.
  HEADLESS_DIALOGS_SHOWN_CLEAR();
  DIALOG_OPEN_FLAG.store(L_TRUE);
  CPF_CONTROL_DIALOG_OPEN();
  CPF_DATA_DIALOG_OPEN();
  EXPECT_TRUE(HEADLESS_DIALOGS_SHOWN().empty());
  // One warning from each of the two openers.
  EXPECT_EQ(boxes_with("Have to close current dialog box to open a new one."), 2);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

// ------------------------------------------------------------ data

TEST_F(CpfDialogs, RowsAddedByElementAreAppliedToTheGrowthTable) {
  using namespace cpfdlg;
  HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [](Dialog& d) {
    EXPECT_TRUE(on(d, CONVENTIONAL));
    EXPECT_TRUE(on(d, TYPE_SYSTEM));
    EXPECT_FALSE(enabled(d, BY_GROUP));  // no group has members
    // A system row applies to no single element, so there is nothing to choose from.
    EXPECT_FALSE(enabled(d, ELEMENT));
    EXPECT_EQ(text(d, PLR), "0.0");
    edit(d, PLR, "10");
    edit(d, QLR, "5");
    click(d, ADD);
    click(d, TYPE_AREA);
    EXPECT_EQ(text(d, ELEMENT_CAPTION), "Area/Cod");
    EXPECT_EQ(items(d, ELEMENT), (std::vector<std::string>{"    1   /      ", "    2   /      "}));
    choose(d, ELEMENT, "    2");
    edit(d, PGR, "-2.5");
    // The load fields keep what was typed for the system row, so this row carries 10 and 5 along
    // with its own -2.5.
    click(d, ADD);
    click(d, TYPE_ZONE);
    EXPECT_EQ(items(d, ELEMENT), (std::vector<std::string>{"    1   /ZONE O"}));
    click(d, TYPE_BUS);
    EXPECT_EQ(text(d, ELEMENT_CAPTION), "Bus");
    edit(d, ELEMENT, "77");  // no such bus
    click(d, ADD);
    // The refused bus adds no row: the list still holds just the system row and the area row.
    EXPECT_EQ(items(d, ROWS).size(), 2u);
    choose(d, ELEMENT, "     1");
    edit(d, PGR, "2000");  // too wide for its field: shown in full (it alone), and read back
    click(d, ADD);
    // Each row shows the element number, the letter of its kind, then PLR, QLR and PGR. Apply
    // stores these three as KPC, KQC and KPG. The system row has element 0.
    EXPECT_EQ(items(d, ROWS), (std::vector<std::string>{"     0    S  10.000   5.000   0.000",
                                                        "     2    A  10.000   5.000  -2.500",
                                                        "     1    B  10.000   5.000   2000."}));
    click(d, APPLY);
    click(d, IDCANCEL);  // applied: closes without a question
  });
  CPF_DATA_DLG_OPEN();
  EXPECT_TRUE(box_shown("Error(Continuation): Invalid Bus/Area Number!"));
  for (const BoxRecord& b : BOXES_SHOWN()) EXPECT_NE(b.kind, BoxKind::QUESTION_YESNO);
  // The growth table counts from 1, and its rows follow the order of the list.
  ASSERT_EQ(GF.count(), 3);
  EXPECT_EQ(GF[1].SCOPE, CPF_KIND_SYSTEM);
  EXPECT_EQ(GF[1].KPC, 10.0);
  EXPECT_EQ(GF[1].KQC, 5.0);
  EXPECT_EQ(GF[2].SCOPE, CPF_KIND_AREA);
  EXPECT_EQ(GF[2].ELEMENT, (EXTNUM{2, 0}));
  EXPECT_EQ(GF[2].KPG, -2.5);
  EXPECT_EQ(GF[3].SCOPE, CPF_KIND_BUS);
  EXPECT_EQ(GF[3].KPG, 2000.0);
  EXPECT_TRUE(CPF_GROWTH_DEFINED());

  // Reopened: the list is the table; rows 2 of 3 removed and applied.
  HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [](Dialog& d) {
    EXPECT_EQ(items(d, ROWS).size(), 3u);
    int s = 0;
    DLG_USER_SELECT_SET(d, ROWS, {2}, s);
    click(d, REMOVE);
    click(d, APPLY);
  });
  CPF_DATA_DLG_OPEN();
  ASSERT_EQ(GF.count(), 2);
  // With the area row gone, the bus row moves up from place 3 to place 2, leaving no hole in the
  // table.
  EXPECT_EQ(GF[2].SCOPE, CPF_KIND_BUS);
}

// Group 1: areas 1 and 2, zone 1, buses 3, 4, 5. Its expansion gives six
// rows of the same percentages.
TEST_F(CpfDialogs, AGroupExpandsIntoItsAreasZonesAndBuses) {
  using namespace cpfdlg;
  GROUP[1].NAME = "WEST";
  GROUP[1].NLISTA = 2;
  GROUP[1].LISTA = {1, 2};
  GROUP[1].NLISTZ = 1;
  GROUP[1].LISTZ[0] = 1;
  GROUP[1].NLISTB = 3;
  GROUP[1].LISTB[0] = EXTNUM{3, 0};
  GROUP[1].LISTB[1] = EXTNUM{4, 0};
  GROUP[1].LISTB[2] = EXTNUM{5, 0};
  HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [](Dialog& d) {
    EXPECT_TRUE(enabled(d, BY_GROUP));
    click(d, BY_GROUP);
    EXPECT_FALSE(enabled(d, TYPE_AREA));
    EXPECT_EQ(text(d, ELEMENT_CAPTION), "Group");
    // Groups 2 and 3 have no members, yet they are listed with blank names.
    EXPECT_EQ(items(d, ELEMENT), (std::vector<std::string>{"    1 WEST      ", "    2           ", "    3           "}));
    edit(d, ELEMENT, "7");  // no such group
    click(d, ADD);
    EXPECT_TRUE(items(d, ROWS).empty());
    choose(d, ELEMENT, "    1");
    edit(d, PLR, "1.5");
    click(d, ADD);
    // One Add makes all six rows, areas first, then zones, then buses, each with the percentages
    // typed once.
    EXPECT_EQ(items(d, ROWS), (std::vector<std::string>{
                                  "     1    A   1.500   0.000   0.000", "     2    A   1.500   0.000   0.000",
                                  "     1    Z   1.500   0.000   0.000", "     3    B   1.500   0.000   0.000",
                                  "     4    B   1.500   0.000   0.000", "     5    B   1.500   0.000   0.000"}));
    // Rows 2 and 4 of the six removed: 1, 3, 5, 6 stay in order.
    int s = 0;
    // Both positions refer to the list before anything is removed. Taking out row 2 and then row 4
    // of the shortened list would drop bus 4 instead of bus 3.
    DLG_USER_SELECT_SET(d, ROWS, {2, 4}, s);
    click(d, REMOVE);
    EXPECT_EQ(items(d, ROWS), (std::vector<std::string>{
                                  "     1    A   1.500   0.000   0.000", "     1    Z   1.500   0.000   0.000",
                                  "     4    B   1.500   0.000   0.000", "     5    B   1.500   0.000   0.000"}));
    // Going back to conventional entry selects System again and frees the type buttons, but the
    // rows already in the list stay, as the four applied below show.
    click(d, CONVENTIONAL);
    EXPECT_TRUE(on(d, TYPE_SYSTEM));
    EXPECT_TRUE(enabled(d, TYPE_AREA));
    EXPECT_FALSE(enabled(d, ELEMENT));
    click(d, APPLY);
  });
  CPF_DATA_DLG_OPEN();
  ASSERT_EQ(GF.count(), 4);
  const int kinds[] = {CPF_KIND_AREA, CPF_KIND_ZONE, CPF_KIND_BUS, CPF_KIND_BUS};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(GF[k].SCOPE, kinds[k - 1]) << k;
    EXPECT_EQ(GF[k].KPC, 1.5) << k;
  }
}

// "System" and "Conventional" only grey the element list and its caption:
// what the list showed stays on screen, except the list's text that
// "Conventional" blanks.
TEST_F(CpfDialogs, SystemAndConventionalGreyTheElementListAsItStands) {
  using namespace cpfdlg;
  GROUP[1].NAME = "WEST";
  GROUP[1].NLISTA = 1;
  GROUP[1].LISTA = {1};
  struct Case {
    const char* name;
    int first;           // the button clicked first
    const char* chosen;  // the item then chosen ("" none)
    int last;            // the button clicked last
    // What the element list and its caption must read after the last click; a blanked text reads
    // as a single space, not as an empty string.
    std::string element, caption;
  };
  const Case cases[] = {
      {"area, then System", TYPE_AREA, "    1", TYPE_SYSTEM, "    1   /      ", " "},
      {"zone, then System", TYPE_ZONE, "    1", TYPE_SYSTEM, "    1   /ZONE O", " "},
      {"group, then Conventional", BY_GROUP, "", CONVENTIONAL, " ", "Group"},
      {"group chosen, then Conventional", BY_GROUP, "    1", CONVENTIONAL, " ", "Group"},
  };
  for (const Case& c : cases) {
    // The script holds c by reference. That works because the dialog is opened, and the script
    // run, within the same pass of the loop.
    HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [&c](Dialog& d) {
      click(d, c.first);
      if (*c.chosen != '\0') choose(d, ELEMENT, c.chosen);
      click(d, c.last);
      EXPECT_EQ(text(d, ELEMENT), c.element) << c.name;
      EXPECT_FALSE(enabled(d, ELEMENT)) << c.name;
      EXPECT_EQ(text(d, ELEMENT_CAPTION), c.caption) << c.name;
      EXPECT_FALSE(enabled(d, ELEMENT_CAPTION)) << c.name;
      EXPECT_TRUE(on(d, TYPE_SYSTEM)) << c.name;
      EXPECT_TRUE(enabled(d, TYPE_AREA)) << c.name;
      click(d, IDCANCEL);
    });
    CPF_DATA_DLG_OPEN();
  }
}

TEST_F(CpfDialogs, ApplyRefusesRowsOfElementsGoneAndAnEmptyListEmptiesTheTable) {
  using namespace cpfdlg;
  // A row whose bus left the case after it was added, between two good ones.
  GF.set_count(3);
  // Written straight into the table, past the check that Add makes, since the dialog would not
  // accept bus 99.
  CPF_GROWTH_STORE(1, CPF_KIND_BUS, EXTNUM{4, 0}, 20.0, 0.0, 0.0);
  CPF_GROWTH_STORE(2, CPF_KIND_BUS, EXTNUM{99, 0}, 20.0, 0.0, 0.0);
  CPF_GROWTH_STORE(3, CPF_KIND_AREA, EXTNUM{1, 0}, 0.0, 0.0, 50.0);
  HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [](Dialog& d) { click(d, APPLY); });
  CPF_DATA_DLG_OPEN();
  EXPECT_TRUE(box_shown("Error(Continuation): Specified Bus does not exist"));
  // The refusal skips only its own row. Apply goes on, so the area row that was third becomes
  // second.
  ASSERT_EQ(GF.count(), 2);
  EXPECT_EQ(GF[2].SCOPE, CPF_KIND_AREA);
  EXPECT_EQ(GF[1].ELEMENT, (EXTNUM{4, 0}));

  // Apply of an empty list: no row, no load increment, no participation left.
  const int b4 = BUS_FIND_INDEX(EXTNUM{4, 0});
  // Equal to 20 percent of the 0.3 given to bus 4's load. This and the participation below are set
  // by hand so that the zeros checked afterwards show a clearing, not values that were never
  // there.
  LOAD[b4].KPC = 0.06;
  GEN[BUS_FIND_INDEX(EXTNUM{2, 0})].KPG = 0.3;

  HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [](Dialog& d) {
    int s = 0;
    DLG_USER_SELECT_SET(d, ROWS, {1, 2}, s);
    click(d, REMOVE);
    click(d, APPLY);
  });
  CPF_DATA_DLG_OPEN();
  EXPECT_EQ(GF.count(), 0);
  EXPECT_EQ(LOAD[b4].KPC, 0.0);
  for (int i = 1; i <= BUS_COUNT(); ++i) EXPECT_EQ(GEN[i].KPG, 0.0) << i;
}

TEST_F(CpfDialogs, CloseAndSaveAskBeforeLeavingRowsNotApplied) {
  using namespace cpfdlg;
  // The process number in the name keeps test runs going on at the same time out of each other's
  // file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("cpf_dialog_save_" + std::to_string(::getpid()) + ".cpf");
  std::filesystem::remove(file);
  std::string proposal;
  CPF_SAVE_FILE_DIALOG = [&](std::string_view p, std::string& chosen) {
    proposal = std::string(p);
    chosen = file.string();
    return true;
  };
  // Close after Add: No keeps the dialog open; the second Close, Yes, closes.
  HEADLESS_ANSWER_PUSH(BoxAnswer::NO);
  // Answers are taken in the order pushed, so both must be queued before the dialog opens: NO
  // meets the first Close and YES the second.
  HEADLESS_ANSWER_PUSH(BoxAnswer::YES);
  HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [](Dialog& d) {
    edit(d, PLR, "3");
    click(d, ADD);
    click(d, IDCANCEL);
    EXPECT_TRUE(DLG_IS_OPEN(d));
    click(d, IDCANCEL);
    EXPECT_FALSE(DLG_IS_OPEN(d));
  });
  CPF_DATA_DLG_OPEN();
  EXPECT_EQ(boxes_with("Modifications haven\u00b4t been updated yet. Close anyway?"), 2);
  EXPECT_EQ(BOXES_SHOWN().back().caption, "Confirm Data Update");
  EXPECT_EQ(GF.count(), 0);  // closing never changes the table

  // Save with rows not applied: Yes applies them first, then the file is written.
  BOXES_SHOWN_CLEAR();
  // A single answer, for the question Save asks. The Close after it must ask nothing, as the rows
  // are applied by then.
  HEADLESS_ANSWER_PUSH(BoxAnswer::YES);
  HEADLESS_DIALOG_SCRIPT(CPF_DATA_DIALOG_ID, [](Dialog& d) {
    edit(d, PLR, "3");
    click(d, ADD);
    click(d, SAVE);
    click(d, IDCANCEL);  // applied by the save: no question
  });
  CPF_DATA_DLG_OPEN();
  EXPECT_EQ(boxes_with("Modifications haven\u00b4t been updated yet. Update before saving file?"), 1);
  EXPECT_EQ(proposal, "*.cpf");
  ASSERT_EQ(GF.count(), 1);
  std::ifstream in(file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // The file has the same line layout as the dialog's list: element 0 and letter S for the system
  // row, then the 3 typed as PLR and two zeros.
  EXPECT_EQ(line, "     0    S   3.000   0.000   0.000");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kelvora
