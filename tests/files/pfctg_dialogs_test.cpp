// The static contingency dialogs driven headless on the IEEE 14-bus case:
// the data dialog (contingencies added and refused, events built from the
// fields, added, refused twice, updated, removed, saved), the execution
// controls (selection, options stored by Run only) and the list builder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "files/ctg/ctg_file.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/settings/settings.h"
#include "platform/ui/headless.h"
#include "services/dispatch/case_files.h"
#include "dialogs/steady/pfctg_dlg.h"
#include "services/prm_file.h"
#include "steady/pfctg.h"
#include "reports/udt.h"
#include "../fixtures/file_size_limit.h"

namespace kelvora::filestest {
namespace {

using namespace ui;

std::string text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  DLG_GET_TEXT(d, id, t, s);
  return t;
}
bool enabled(const Dialog& d, int id) {
  bool e = false;
  int s = 0;
  DLG_GET_ENABLE(d, id, e, s);
  return e;
}
bool on(const Dialog& d, int id) {
  bool c = false;
  int s = 0;
  DLG_GET_CHECK(d, id, c, s);
  return c;
}
int count(const Dialog& d, int id) {
  int s = 0;
  return DLG_LIST_COUNT(d, id, s);
}
std::string item(const Dialog& d, int id, int i) {
  std::string t;
  int s = 0;
  DLG_LIST_GET_ITEM(d, id, i, t, s);
  return t;
}
// Chooses the item of a combo or list whose text starts with prefix.
void choose(Dialog& d, int id, const std::string& prefix) {
  for (int i = 1; i <= count(d, id); ++i) {
    if (item(d, id, i).rfind(prefix, 0) == 0) {
      int s = 0;
      DLG_USER_SELECT(d, id, i, s);
      EXPECT_EQ(s, 0) << id;
      return;
    }
  }
  ADD_FAILURE() << "no item " << prefix << " in " << id;
}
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
bool warned(const std::string& t) {
  for (const BoxRecord& b : BOXES_SHOWN()) {
    if (b.text == t) return true;
  }
  return false;
}
int events_of(int k) { return PFCTG[k + 1].FIRSTEVT - PFCTG[k].FIRSTEVT; }
// The line the contingency file writer gives event e.
std::string file_line(int e) {
  int type = 0, s = 0;
  PFCTG_APPLY_EVENT(PFEVT_MODE_FORMAT, 0, e, type, s);
  return PFCTG_EVENT_LINE.trimmed();
}

class PfctgDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    HEADLESS_DIALOGS_SHOWN_CLEAR();
    BOXES_SHOWN_CLEAR();
    UDT_RESET_ALL();  // user-defined tables outlive cases: none from an earlier test
    DIALOG_OPEN_FLAG.store(L_FALSE);
    RUN_PERMIT_FLAG.store(L_FALSE);
    bool net = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", net, true), 0);
    PFCTG_RESET_COUNT();
    const auto ctg = temp_path("dialogs.ctg");
    spill(ctg, "L2_3\n BRANCH 2 3 1\n END\nG2\n GEN 2 -20\n END\n");
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(ctg.string(), net, true), 0);
    ASSERT_EQ(PFCTG_COUNT(), 2);
  }
  void TearDown() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    PFCTG_SAVE_NAME_ASK = nullptr;
    RUN_PERMIT_FLAG.store(L_FALSE);
  }
};

TEST_F(PfctgDialogs, DataDialogRefusesDuplicatesAndWritesEventsAtOnce) {
  const auto saved = temp_path("saved.ctg");
  std::filesystem::remove(saved);
  PFCTG_SAVE_NAME_ASK = [saved](const std::string& proposal, std::string& chosen) {
    EXPECT_EQ(proposal, temp_path("dialogs.ctg").string());
    chosen = saved.string();
    return true;
  };
  std::string branch_line;
  HEADLESS_DIALOG_SCRIPT(PFCTG_DATA_DIALOG_ID, [&](Dialog& d) {
    namespace dd = pfctgdlg;
    ASSERT_EQ(count(d, dd::TYPE), 16);
    EXPECT_EQ(item(d, dd::TYPE, 1).substr(0, 6), "BRANCH");
    EXPECT_EQ(item(d, dd::TYPE, 1).substr(59, 2), " 1");
    ASSERT_EQ(count(d, dd::CONTINGENCY), 2);
    EXPECT_EQ(item(d, dd::CONTINGENCY, 2).substr(49, 3), "  2");
    EXPECT_EQ(count(d, dd::BUS1), 14);
    for (int id : {dd::ADD_CONTINGENCY, dd::REMOVE_CONTINGENCY, dd::TYPE, dd::ADD_ELEMENT, dd::EVENTS}) {
      EXPECT_FALSE(enabled(d, id)) << id;
    }

    // A name already in the list (trailing blanks ignored) is refused.
    edit(d, dd::CONTINGENCY, "L2_3   ");
    EXPECT_TRUE(enabled(d, dd::ADD_CONTINGENCY));
    click(d, dd::ADD_CONTINGENCY);
    EXPECT_TRUE(warned("Error(PFCtg): Contigency has been defined already."));
    EXPECT_EQ(PFCTG_COUNT(), 2);
    EXPECT_FALSE(enabled(d, dd::ADD_CONTINGENCY));

    // A new one has no events until its first element.
    edit(d, dd::CONTINGENCY, "NEW");
    click(d, dd::ADD_CONTINGENCY);
    ASSERT_EQ(PFCTG_COUNT(), 3);
    EXPECT_EQ(PFCTG[3].NAME.trimmed(), "NEW");
    EXPECT_EQ(events_of(3), 0);
    EXPECT_TRUE(enabled(d, dd::TYPE));
    // The refilled box shows no text, yet the elements go to NEW.
    EXPECT_EQ(text(d, dd::CONTINGENCY).find_first_not_of(' '), std::string::npos) << text(d, dd::CONTINGENCY);

    // A branch outage built from Bus 1 and a Bus 2 item.
    choose(d, dd::TYPE, "BRANCH ");
    EXPECT_TRUE(enabled(d, dd::BUS1));
    EXPECT_TRUE(enabled(d, dd::BUS2));
    EXPECT_FALSE(enabled(d, dd::MW));
    choose(d, dd::BUS1, "     4 ");
    ASSERT_GT(count(d, dd::BUS2), 0);
    choose(d, dd::BUS2, "     5 ");
    EXPECT_TRUE(enabled(d, dd::ADD_ELEMENT));
    click(d, dd::ADD_ELEMENT);
    ASSERT_EQ(count(d, dd::EVENTS), 1);
    ASSERT_EQ(events_of(3), 1);
    const int e = PFCTG[3].FIRSTEVT;
    EXPECT_EQ(PFEVT[e].TYPE, PFEVT_T_BRANCH);
    EXPECT_EQ(PFEVT[e].BUS1, (EXTNUM{4, 0}));
    EXPECT_EQ(PFEVT[e].BUS2, (EXTNUM{5, 0}));
    EXPECT_EQ(PFEVT[e].ID.view(), "1 ");
    branch_line = file_line(e);
    EXPECT_EQ(item(d, dd::EVENTS, 1), branch_line);  // the same line as the file writer's

    // The same event twice is refused, with the line quoted.
    BOXES_SHOWN_CLEAR();
    click(d, dd::ADD_ELEMENT);
    EXPECT_EQ(count(d, dd::EVENTS), 1);
    EXPECT_EQ(events_of(3), 1);
    ASSERT_EQ(BOXES_SHOWN().size(), 1u);
    EXPECT_EQ(BOXES_SHOWN()[0].text.rfind("Error(PFCtg): Entry already in the list: " + branch_line, 0), 0u)
        << BOXES_SHOWN()[0].text;

    // A generation change with its MW.
    choose(d, dd::TYPE, "GEN ");
    EXPECT_TRUE(enabled(d, dd::MW));
    EXPECT_FALSE(enabled(d, dd::BUS2));
    choose(d, dd::BUS1, "     2 ");
    edit(d, dd::MW, "15");
    click(d, dd::ADD_ELEMENT);
    ASSERT_EQ(events_of(3), 2);
    EXPECT_EQ(PFEVT[PFCTG[3].FIRSTEVT + 1].TYPE, PFEVT_T_GEN);
    EXPECT_DOUBLE_EQ(PFEVT[PFCTG[3].FIRSTEVT + 1].VAL1, 15.0);

    // Choosing a line loads its fields; updating it to its own text is
    // accepted, to the other line's text refused.
    choose(d, dd::EVENTS, "GEN");
    EXPECT_EQ(text(d, dd::MW), "    15.00");
    EXPECT_EQ(text(d, dd::BUS1).substr(0, 9), "     2   ");
    BOXES_SHOWN_CLEAR();
    click(d, dd::UPDATE_ELEMENT);
    EXPECT_TRUE(BOXES_SHOWN().empty());
    choose(d, dd::EVENTS, "GEN");
    edit(d, dd::MW, "25");
    click(d, dd::UPDATE_ELEMENT);
    EXPECT_DOUBLE_EQ(PFEVT[PFCTG[3].FIRSTEVT + 1].VAL1, 25.0);
    choose(d, dd::EVENTS, "BRANCH");
    click(d, dd::REMOVE_ELEMENT);
    EXPECT_EQ(events_of(3), 1);
    EXPECT_EQ(PFEVT[PFCTG[3].FIRSTEVT].TYPE, PFEVT_T_GEN);
    // Removing the last line keeps the contingency's event.
    choose(d, dd::EVENTS, "GEN");
    BOXES_SHOWN_CLEAR();
    click(d, dd::REMOVE_ELEMENT);
    EXPECT_EQ(count(d, dd::EVENTS), 0);
    EXPECT_TRUE(warned("Error(PFCtg): Elements list is empty."));
    EXPECT_EQ(events_of(3), 1);

    // An unknown bus is refused.
    choose(d, dd::TYPE, "GEN ");
    edit(d, dd::BUS1, "99");
    edit(d, dd::MW, "5");
    click(d, dd::ADD_ELEMENT);
    EXPECT_TRUE(warned("Error(PFCtg): Bus1 does not exist."));
    EXPECT_EQ(events_of(3), 1);

    click(d, dd::SAVE_AS);
    click(d, IDCANCEL);
  });
  PFCTG_CONTROL_OPEN();
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  // The other contingencies are untouched and the file holds the new one.
  EXPECT_EQ(events_of(1), 1);
  EXPECT_EQ(events_of(2), 1);
  const std::string file = slurp(saved);
  EXPECT_NE(file.find(" NEW"), std::string::npos);
  EXPECT_NE(file.find("L2_3"), std::string::npos);
}

// A blank name, which the contingency file would skip as a blank line, is
// refused with a message; a name beginning with "(" or "!", or END, is taken
// (the file keeps it between apostrophes).
TEST_F(PfctgDialogs, DataDialogRefusesNamesTheFileCannotKeep) {
  HEADLESS_DIALOG_SCRIPT(PFCTG_DATA_DIALOG_ID, [](Dialog& d) {
    namespace dd = pfctgdlg;
    BOXES_SHOWN_CLEAR();
    edit(d, dd::CONTINGENCY, "   ");
    click(d, dd::ADD_CONTINGENCY);
    EXPECT_TRUE(warned("Error(PFCtg): A contingency name must not be blank."));
    EXPECT_EQ(PFCTG_COUNT(), 2);
    int added = 2;
    for (const char* name : {"(N-1) 1-2", "!OUT", "End", "N-1 (1-2)"}) {
      SCOPED_TRACE(name);
      edit(d, dd::CONTINGENCY, name);
      click(d, dd::ADD_CONTINGENCY);
      EXPECT_EQ(PFCTG_COUNT(), ++added);
    }
    click(d, IDCANCEL);
  });
  PFCTG_CONTROL_OPEN();
  ASSERT_EQ(PFCTG_COUNT(), 6);
  EXPECT_EQ(PFCTG[3].NAME.trimmed(), "(N-1) 1-2");
  EXPECT_EQ(PFCTG[6].NAME.trimmed(), "N-1 (1-2)");
}

TEST_F(PfctgDialogs, DataDialogRemovesTheContingencyShown) {
  HEADLESS_DIALOG_SCRIPT(PFCTG_DATA_DIALOG_ID, [](Dialog& d) {
    namespace dd = pfctgdlg;
    choose(d, dd::CONTINGENCY, "L2_3");
    EXPECT_EQ(count(d, dd::EVENTS), 1);
    EXPECT_TRUE(enabled(d, dd::REMOVE_CONTINGENCY));
    click(d, dd::REMOVE_CONTINGENCY);
    EXPECT_EQ(count(d, dd::CONTINGENCY), 1);
    EXPECT_FALSE(enabled(d, dd::TYPE));
    click(d, IDCANCEL);
  });
  PFCTG_CONTROL_OPEN();
  ASSERT_EQ(PFCTG_COUNT(), 1);
  EXPECT_EQ(PFCTG[1].NAME.trimmed(), "G2");
  EXPECT_EQ(NEVT, 1);
}

// "Remove Selected Element" with no line chosen writes the list back as it
// stands: a contingency with events keeps them (no box), one without says
// its list is empty; both buttons of the line go grey.
TEST_F(PfctgDialogs, DataDialogRemoveWithNoLineChosenWritesTheListBack) {
  struct Case {
    const char* contingency;  // chosen in the box; "" adds EMPTY first
    int events;               // events of it before and after
    bool empty_box;           // "Error(PFCtg): Elements list is empty." shown
  };
  const Case cases[] = {{"L2_3", 1, false}, {"G2", 1, false}, {"", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contingency);
    BOXES_SHOWN_CLEAR();
    int k = 0;
    HEADLESS_DIALOG_SCRIPT(PFCTG_DATA_DIALOG_ID, [&](Dialog& d) {
      namespace dd = pfctgdlg;
      std::string name = c.contingency;
      if (name.empty()) {
        name = "EMPTY";
        edit(d, dd::CONTINGENCY, name);
        click(d, dd::ADD_CONTINGENCY);
      }
      choose(d, dd::CONTINGENCY, name);
      for (int i = 1; i <= PFCTG_COUNT(); ++i) {
        if (PFCTG[i].NAME.trimmed() == name) k = i;
      }
      ASSERT_GT(k, 0);
      ASSERT_TRUE(enabled(d, dd::REMOVE_ELEMENT));
      BOXES_SHOWN_CLEAR();
      click(d, dd::REMOVE_ELEMENT);
      EXPECT_EQ(count(d, dd::EVENTS), c.events);
      EXPECT_FALSE(enabled(d, dd::REMOVE_ELEMENT));
      EXPECT_FALSE(enabled(d, dd::UPDATE_ELEMENT));
      click(d, IDCANCEL);
    });
    PFCTG_CONTROL_OPEN();
    ASSERT_GT(k, 0);
    EXPECT_EQ(events_of(k), c.events);
    EXPECT_EQ(warned("Error(PFCtg): Elements list is empty."), c.empty_box);
    EXPECT_EQ(BOXES_SHOWN().size(), c.empty_box ? 1u : 0u);
  }
}

// A refused Add or Update still writes the list back into the contingency
// (which marks it selected again) and greys "Update Selected Element".
TEST_F(PfctgDialogs, RefusedAddOrUpdateWritesTheListBackAndGreysUpdate) {
  namespace dd = pfctgdlg;
  struct Case {
    const char* what;
    bool fresh;                          // a new contingency with no event, else L2_3
    std::function<void(Dialog&)> act;    // ends with the refused click
    std::vector<std::string> boxes;      // the boxes shown by the click, in order
  };
  const Case cases[] = {
      {"Add of a line already listed", false,
       [](Dialog& d) {
         choose(d, dd::EVENTS, "BRANCH");
         ASSERT_TRUE(enabled(d, dd::UPDATE_ELEMENT));
         BOXES_SHOWN_CLEAR();
         click(d, dd::ADD_ELEMENT);
       },
       {"Error(PFCtg): Entry already in the list: "}},
      {"Update to a bus that does not exist", false,
       [](Dialog& d) {
         choose(d, dd::EVENTS, "BRANCH");
         edit(d, dd::BUS1, "99");
         BOXES_SHOWN_CLEAR();
         click(d, dd::UPDATE_ELEMENT);
       },
       {"Error(PFCtg): Bus1 does not exist."}},
      {"Add to a new contingency refused: its list is empty", true,
       [](Dialog& d) {
         choose(d, dd::TYPE, "GEN ");
         edit(d, dd::BUS1, "99");
         edit(d, dd::MW, "5");
         BOXES_SHOWN_CLEAR();
         click(d, dd::ADD_ELEMENT);
       },
       {"Error(PFCtg): Bus1 does not exist.", "Error(PFCtg): Elements list is empty."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BoxRecord> boxes;
    HEADLESS_DIALOG_SCRIPT(PFCTG_DATA_DIALOG_ID, [&](Dialog& d) {
      if (c.fresh) {
        edit(d, dd::CONTINGENCY, "FRESH");
        click(d, dd::ADD_CONTINGENCY);
      } else {
        choose(d, dd::CONTINGENCY, "L2_3");
        PFCTG[1].SELECTED = L_FALSE;
      }
      c.act(d);
      boxes = BOXES_SHOWN();
      EXPECT_FALSE(enabled(d, dd::UPDATE_ELEMENT));
      click(d, IDCANCEL);
    });
    PFCTG_CONTROL_OPEN();
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].text.rfind(c.boxes[i], 0), 0u) << boxes[i].text;
    if (!c.fresh) {
      EXPECT_TRUE(IS_TRUE(PFCTG[1].SELECTED));
      EXPECT_EQ(events_of(1), 1);
    }
  }
}

TEST_F(PfctgDialogs, SecondDataDialogIsRefused) {
  DIALOG_OPEN_FLAG.store(L_TRUE);
  PFCTG_CONTROL_OPEN();
  PFCTG_PF_OPTIONS_OPEN();
  EXPECT_TRUE(HEADLESS_DIALOGS_SHOWN().empty());
  EXPECT_TRUE(warned("Have to close current dialog box to open a new one."));
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

TEST_F(PfctgDialogs, ExecutionControlsStoreOnRunOnly) {
  PF_SETTINGS_SET& w = PF_SETTINGS[PF_SET_CONTINGENCY];
  w.ITER_TAP = 5;
  w.ITER_GEN_QLIM = 7;
  w.ITER_SHUNT = 12;
  YFR0 = 7.5;
  w.FLAT_START = L_FALSE;
  PFCTG_SET_CURRENT_INDEX(0);
  HEADLESS_DIALOG_SCRIPT(PFCTG_OPTIONS_DIALOG_ID, [](Dialog& d) {
    namespace oo = pfctgopt;
    ASSERT_EQ(count(d, oo::LIST), 2);
    EXPECT_EQ(item(d, oo::LIST, 1).substr(0, 7), "S  L2_3");
    EXPECT_TRUE(on(d, oo::SELECT_ALL));
    // The numeric fields as shown: the tap count and the reduction factor
    // left-adjusted, the two limit counts right-adjusted in three columns.
    const struct {
      int id;
      const char* shown;
    } fields[] = {
        {oo::TAP_ITER, "5"},
        {oo::QLIMIT_ITER, "  7"},
        {oo::SHUNT_ITER, " 12"},
        {oo::YRED_FACTOR, "7.5"},
    };
    for (const auto& f : fields) EXPECT_EQ(text(d, f.id), f.shown) << f.id;
    EXPECT_FALSE(enabled(d, oo::ADD_TO_UDT));  // no user-defined table
    click(d, oo::CLEAN_ALL);
    EXPECT_EQ(item(d, oo::LIST, 1).substr(0, 7), "   L2_3");
    int s = 0;
    DLG_USER_DBL_CLICK(d, oo::LIST, 2, s);
    EXPECT_EQ(item(d, oo::LIST, 2).substr(0, 5), "S  G2");
    EXPECT_EQ(count(d, oo::EVENTS), 1);
    // The list is filled again and no line of it is chosen.
    std::vector<int> chosen;
    DLG_LIST_GET_SELECTION(d, oo::LIST, chosen, s);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(PFCTG_DLG_CURRENT, 2);
    DLG_USER_DBL_CLICK(d, oo::LIST, 2, s);
    DLG_USER_DBL_CLICK(d, oo::LIST, 2, s);
    edit(d, oo::TAP_ITER, "2.9");
    edit(d, oo::YRED_FACTOR, "150");
    click(d, oo::FLAT_START);
    click(d, oo::MW_MODEL[2]);
    click(d, oo::RUN);
  });
  PFCTG_PF_OPTIONS_OPEN();
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_FALSE(PFCTG_IS_SELECTED(1));
  EXPECT_TRUE(PFCTG_IS_SELECTED(2));
  EXPECT_EQ(w.ITER_TAP, 2);
  // The counts shown with their leading blanks read back unchanged.
  EXPECT_EQ(w.ITER_GEN_QLIM, 7);
  EXPECT_EQ(w.ITER_SHUNT, 12);
  EXPECT_DOUBLE_EQ(YFR0, 99.0);
  EXPECT_EQ(w.FLAT_START, L_TRUE);
  EXPECT_EQ(w.LOAD_MODEL_P, 2);

  RUN_PERMIT_FLAG.store(L_FALSE);
  HEADLESS_DIALOG_SCRIPT(PFCTG_OPTIONS_DIALOG_ID, [](Dialog& d) {
    namespace oo = pfctgopt;
    click(d, oo::FLAT_START);
    edit(d, oo::TAP_ITER, "7");
    click(d, oo::SELECT_ALL);
    click(d, IDCANCEL);
  });
  PFCTG_PF_OPTIONS_OPEN();
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_EQ(w.FLAT_START, L_TRUE);
  EXPECT_EQ(w.ITER_TAP, 2);
  EXPECT_TRUE(PFCTG_IS_SELECTED(1));  // the selection changes at once
}

// The builder's list goes to the program directory (a folder of the test's
// own here), as the dynamic builder's does, not to the working folder.
class PfctgBuilder : public PfctgDialogs {
 protected:
  void SetUp() override {
    PfctgDialogs::SetUp();
    dir_ = temp_path("ctg_build_dir");
    std::filesystem::create_directories(dir_);
    settings::SET_APP_DIRECTORY_FOR_RUN(dir_);
  }
  void TearDown() override {
    settings::SET_APP_DIRECTORY_FOR_RUN({});
    std::filesystem::remove_all(dir_);
    PfctgDialogs::TearDown();
  }
  std::filesystem::path dir_;
};

TEST_F(PfctgBuilder, BuilderWritesOneBlockPerBranch) {
  const std::filesystem::path out = dir_ / "CTGBuild.ctg";
  EXPECT_EQ(CTGBUILD_PATH(), out);
  const std::filesystem::path here = std::filesystem::current_path() / "CTGBuild.ctg";
  std::filesystem::remove(here);
  HEADLESS_DIALOG_SCRIPT(PFCTG_BUILDER_DIALOG_ID, [](Dialog& d) { click(d, IDCANCEL); });
  PFCTG_BUILDER_OPEN();
  EXPECT_FALSE(std::filesystem::exists(out));

  HEADLESS_DIALOG_SCRIPT(PFCTG_BUILDER_DIALOG_ID, [](Dialog& d) {
    namespace bb = pfctgbld;
    EXPECT_EQ(text(d, bb::KV_MIN), "0.0");
    EXPECT_EQ(text(d, bb::KV_MAX), "1000.");
    EXPECT_EQ(text(d, bb::AREA), "0");
    click(d, bb::MONITORED);
    EXPECT_FALSE(enabled(d, bb::AREA));
    click(d, bb::MONITORED);
    EXPECT_TRUE(enabled(d, bb::AREA));
    click(d, IDOK);
  });
  PFCTG_BUILDER_OPEN();
  ASSERT_TRUE(std::filesystem::exists(out));
  // The published 14-bus case has 20 branches, all inside 0..1000 kV.
  const std::string file = slurp(out);
  int blocks = 0, outages = 0;
  for (std::size_t p = file.find(" END\n"); p != std::string::npos; p = file.find(" END\n", p + 1)) ++blocks;
  for (std::size_t p = file.find("BRANCH"); p != std::string::npos; p = file.find("BRANCH", p + 1)) ++outages;
  EXPECT_EQ(outages, 20);
  EXPECT_EQ(blocks, 20);
  EXPECT_TRUE(any_line_contains("Static contingencies saved in file: " + out.string()));
  EXPECT_FALSE(std::filesystem::exists(here));
}

// A program directory that cannot take the file: the open failure is
// reported with the full name, and no file is written anywhere.
TEST_F(PfctgBuilder, ADirectoryThatCannotTakeTheFileGetsAMessageAndNoFile) {
  const std::filesystem::path missing = dir_ / "no such folder";
  settings::SET_APP_DIRECTORY_FOR_RUN(missing);
  ui::MSGWIN_CLEAR();
  CTGBUILD_SAVE(0, 0.0, 1000.0, false);
  EXPECT_TRUE(any_line_contains("Error(Contingency): Unable to open file: " + (missing / "CTGBuild.ctg").string()));
  EXPECT_FALSE(any_line_contains("Static contingencies saved in file"));
  EXPECT_FALSE(std::filesystem::exists(missing / "CTGBuild.ctg"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "CTGBuild.ctg"));
}

// The list built again on a disk that fills part way: the message says the
// file was not written, and the list built before stays whole.
TEST_F(PfctgBuilder, BuilderOnAFullDiskKeepsTheListBuiltBeforeAndSaysSo) {
  const std::filesystem::path out = dir_ / "CTGBuild.ctg";
  CTGBUILD_SAVE(0, 0.0, 1000.0, false);
  const std::string before = slurp(out);
  ASSERT_GT(before.size(), 200u);
  ui::MSGWIN_CLEAR();
  {
    const testfix::FileSizeLimit full(100);
    ASSERT_TRUE(full.ok());
    CTGBUILD_SAVE(0, 0.0, 1000.0, false);
  }
  EXPECT_TRUE(any_line_contains("Error(Contingency): Unable to write file: " + out.string()));
  EXPECT_FALSE(any_line_contains("Static contingencies saved in file"));
  EXPECT_EQ(slurp(out), before);
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace kelvora::filestest
