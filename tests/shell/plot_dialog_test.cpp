// Edit > Dynamic Data > Plottings on the IEEE 14-bus case with classical
// machines: the chain source -> Bus 1 -> Bus 2 -> variable enables each step
// in turn, Add stores the curve the form shows, graphs are added and take the
// selected curves, and removing a curve renumbers the rest and the graphs
// that referred to them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/ui/dialog.h"
#include "plots/plot_list.h"
#include "plots/plot_load.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"
#include "shell/plot_dialog.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

namespace pd = plotdlg;
using ui::Dialog;

std::string text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}
bool enabled(const Dialog& d, int id) {
  bool e = false;
  int s = 0;
  ui::DLG_GET_ENABLE(d, id, e, s);
  return e;
}
int count(const Dialog& d, int id) {
  int s = 0;
  return ui::DLG_LIST_COUNT(d, id, s);
}
std::string item(const Dialog& d, int id, int i) {
  std::string t;
  int s = 0;
  ui::DLG_LIST_GET_ITEM(d, id, i, t, s);
  return t;
}
// Chooses the first item of a list whose text starts with prefix (after blanks).
void choose(Dialog& d, int id, const std::string& prefix) {
  for (int i = 1; i <= count(d, id); ++i) {
    const std::string t = item(d, id, i);
    const std::size_t a = t.find_first_not_of(' ');
    if (a != std::string::npos && t.compare(a, prefix.size(), prefix) == 0) {
      int s = 0;
      ui::DLG_USER_SELECT(d, id, i, s);
      ASSERT_EQ(s, 0) << prefix;
      return;
    }
  }
  FAIL() << "no item " << prefix << " in control " << id;
}
void press(Dialog& d, int id) {
  int s = 0;
  ui::DLG_USER_CLICK(d, id, s);
  EXPECT_EQ(s, 0) << id;
}
void type(Dialog& d, int id, const std::string& t) {
  int s = 0;
  ui::DLG_USER_EDIT(d, id, t, s);
  EXPECT_EQ(s, 0) << id;
}

class PlotDialog : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ASSERT_NO_FATAL_FAILURE(shelltest::open_ieee14_with_classical_machines());
    int status = 0;
    TRENDDEF_ALLOC(10, status);
    ASSERT_EQ(status, 0);
    PLT_ALLOC(5, status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ShellTest::TearDown();
  }
};

// Curves of the voltages of the given buses, numbered on from the last.
void add_bus_voltages(std::initializer_list<int> buses) {
  for (int bus : buses) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = TRENDDEF_COUNT() + 1;
    TRNDDEF_STAGED.category = PLOT_CAT_BUS;
    TRNDDEF_STAGED.variable = 1;
    TRNDDEF_STAGED.element1 = EXTNUM{bus, 0};
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = 1, st = 0;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, st);
    ASSERT_EQ(st, 0);
    TRNDDEF_APPEND_STAGED();
  }
}

TEST_F(PlotDialog, EachChoiceEnablesTheNextAndAddStoresTheCurve) {
  ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [](Dialog& d) {
    // Nothing but the source can be chosen at first.
    EXPECT_EQ(count(d, pd::SOURCE), PLOT_CATEGORY_COUNT);
    for (int id : {pd::BUS1, pd::BUS2, pd::VARIABLE, pd::ADD, pd::INTERNAL, pd::ADD_GRAPH})
      EXPECT_FALSE(enabled(d, id)) << id;

    // A machine variable: the machines' list, no second list, then variables.
    choose(d, pd::SOURCE, "SM ");
    EXPECT_TRUE(enabled(d, pd::BUS1));
    EXPECT_FALSE(enabled(d, pd::BUS2));
    EXPECT_FALSE(enabled(d, pd::VARIABLE));
    EXPECT_EQ(text(d, pd::BUS1_LABEL), "Bus Number & Name");
    ASSERT_EQ(count(d, pd::BUS1), 5);
    choose(d, pd::BUS1, "6 ");
    EXPECT_FALSE(enabled(d, pd::BUS2));
    EXPECT_TRUE(enabled(d, pd::VARIABLE));
    EXPECT_GT(count(d, pd::VARIABLE), 1);
    EXPECT_EQ(text(d, pd::VARIABLE_LABEL).rfind("Variables of Model: ", 0), 0u);
    choose(d, pd::VARIABLE, "2 ");
    EXPECT_TRUE(enabled(d, pd::ADD));
    type(d, pd::FACTOR, "2.5");
    press(d, pd::ADD);
    EXPECT_EQ(count(d, pd::INTERNAL), 1);

    // A bus voltage: no second list either.
    choose(d, pd::SOURCE, "BUS ");
    EXPECT_EQ(count(d, pd::BUS1), 14);
    choose(d, pd::BUS1, "9 ");
    choose(d, pd::VARIABLE, "1 ");
    press(d, pd::ADD);

    // A branch: the second list holds the ends at the first bus.
    choose(d, pd::SOURCE, "BRA ");
    EXPECT_FALSE(enabled(d, pd::BUS2));
    choose(d, pd::BUS1, "4 ");
    EXPECT_TRUE(enabled(d, pd::BUS2));
    EXPECT_EQ(text(d, pd::BUS2_LABEL), "Bus 2 Number & Name, # ID");
    EXPECT_EQ(count(d, pd::BUS2), 5);
    choose(d, pd::BUS2, "9 ");
    choose(d, pd::VARIABLE, "1 ");
    press(d, pd::ADD);
    EXPECT_EQ(count(d, pd::INTERNAL), 3);
    press(d, ui::IDCANCEL);
  });
  FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
  ASSERT_EQ(TRENDDEF_COUNT(), 3);
  struct Want {
    int category, variable, bus1, bus2;
    float scale;
  };
  const Want want[] = {{PLOT_CAT_SM, 2, 6, 0, 2.5F}, {PLOT_CAT_BUS, 1, 9, 0, 1.0F}, {PLOT_CAT_BRA, 1, 4, 9, 1.0F}};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const TRNDDEF_REC& r = TRNDDEF(k);
    EXPECT_EQ(r.curve, k);
    EXPECT_EQ(r.category, want[k - 1].category);
    EXPECT_EQ(r.variable, want[k - 1].variable);
    EXPECT_EQ(r.element1, (EXTNUM{want[k - 1].bus1, 0}));
    EXPECT_EQ(r.element2, (EXTNUM{want[k - 1].bus2, 0}));
    EXPECT_FLOAT_EQ(r.scale, want[k - 1].scale);
    EXPECT_FALSE(r.title.blank());
  }
  EXPECT_EQ(TRNDDEF(1).id1.trimmed(), "10");  // the machine's unit group
}

// A curve's scale factor comes back from Update as it was when the user does
// not touch it, also one too wide for the factor field (shown whole then).
TEST_F(PlotDialog, UpdateKeepsAScaleFactorTooWideForItsField) {
  const struct {
    float scale;
    const char* shown;  // nullptr: too wide for F10.5
  } cases[] = {{2.5F, "   2.50000"},     {-999.5F, "-999.50000"}, {9999.5F, "9999.50000"},
               {12345.679F, nullptr}, {-1000.5F, nullptr},     {1.0e6F, nullptr}};
  ASSERT_NO_FATAL_FAILURE(add_bus_voltages({4}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    TRNDDEF(1).scale = c.scale;
    ui::BOXES_SHOWN_CLEAR();
    std::string factor;
    ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [&](Dialog& d) {
      int s = 0;
      ui::DLG_USER_SELECT(d, pd::INTERNAL, 1, s);
      ASSERT_EQ(s, 0);
      factor = text(d, pd::FACTOR);
      press(d, pd::UPDATE);
      press(d, ui::IDCANCEL);
    });
    FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
    for (const ui::BoxRecord& b : ui::BOXES_SHOWN()) ADD_FAILURE() << b.caption << ": " << b.text;
    EXPECT_EQ(factor.find('*'), std::string::npos) << factor;
    if (c.shown != nullptr) EXPECT_EQ(factor, c.shown);
    ASSERT_EQ(TRENDDEF_COUNT(), 1);
    EXPECT_EQ(TRNDDEF(1).scale, c.scale);
  }
}

TEST_F(PlotDialog, GraphsTakeTheSelectedCurvesAndFollowTheirRenumbering) {
  // Three bus voltages to start from.
  ASSERT_NO_FATAL_FAILURE(add_bus_voltages({4, 9, 14}));
  ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [](Dialog& d) {
    EXPECT_EQ(count(d, pd::INTERNAL), 3);
    // A typed title offers Add New Graph.
    type(d, pd::GRAPH, "Voltages");
    EXPECT_TRUE(enabled(d, pd::ADD_GRAPH));
    press(d, pd::ADD_GRAPH);
    EXPECT_FALSE(enabled(d, pd::ADD_GRAPH));
    EXPECT_TRUE(enabled(d, pd::REMOVE_GRAPH));
    // Curves 2 and 3 into it, with limits typed.
    int s = 0;
    ui::DLG_USER_SELECT_SET(d, pd::INTERNAL, {2, 3}, s);
    press(d, pd::ADD_TO_GRAPH);
    EXPECT_EQ(count(d, pd::GRAPH_CURVES), 2);
    type(d, pd::YMAX, "1.1");
    type(d, pd::YMIN, "0.9");
    // Curve 1 removed: 2 and 3 become 1 and 2, and so do the graph's.
    ui::DLG_USER_SELECT_SET(d, pd::INTERNAL, {1}, s);
    press(d, pd::REMOVE_INTERNAL);
    EXPECT_EQ(count(d, pd::INTERNAL), 2);
    press(d, ui::IDCANCEL);
  });
  FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
  ASSERT_EQ(TRENDDEF_COUNT(), 2);
  EXPECT_EQ(TRNDDEF(1).element1, (EXTNUM{9, 0}));
  EXPECT_EQ(TRNDDEF(2).element1, (EXTNUM{14, 0}));
  ASSERT_EQ(NPLT, 1);
  const PLT_REC& g = PLT(1);
  EXPECT_EQ(g.TITLE.trimmed(), "Voltages");
  ASSERT_EQ(g.NVARID, 2);
  EXPECT_EQ(g.VARID[1], 1);
  EXPECT_EQ(g.VARID[2], 2);
  EXPECT_FLOAT_EQ(g.YMAX, 1.1F);
  EXPECT_FLOAT_EQ(g.YMIN, 0.9F);
}

// While the dialog is open no other data dialog opens: the flag is set for
// its run and cleared when it closes.
TEST_F(PlotDialog, TheDialogHoldsTheDataDialogFlagWhileOpen) {
  bool held = false;
  ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [&](Dialog& d) {
    held = IS_TRUE(DIALOG_OPEN_FLAG.load());
    press(d, ui::IDCANCEL);
  });
  FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
  EXPECT_TRUE(held);
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

// After a removal the left column is set up again as for a new choice of the
// source shown. Remove pressed right after opening (no source shown, no
// curve chosen) removes nothing, and that choice cannot be read: it says so.
TEST_F(PlotDialog, RemovingACurveSetsTheSourceColumnUpAgain) {
  struct Case {
    const char* what;
    bool choose_curve;  // curve 1 chosen (which shows its source), else nothing
    int left;           // curves left
  } cases[] = {{"nothing chosen, no source", false, 2}, {"curve 1 chosen", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRENDDEF_RESET();
    ASSERT_NO_FATAL_FAILURE(add_bus_voltages({4, 9}));
    bool bus1_on = false;
    int bus1_items = 0;
    ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [&](Dialog& d) {
      ASSERT_TRUE(enabled(d, pd::REMOVE_INTERNAL));
      int s = 0;
      if (c.choose_curve) ui::DLG_USER_SELECT_SET(d, pd::INTERNAL, {1}, s);
      ui::BOXES_SHOWN_CLEAR();
      press(d, pd::REMOVE_INTERNAL);
      EXPECT_EQ(count(d, pd::INTERNAL), c.left);
      bus1_on = enabled(d, pd::BUS1);
      bus1_items = count(d, pd::BUS1);
      EXPECT_FALSE(enabled(d, pd::VARIABLE));
      EXPECT_FALSE(enabled(d, pd::FACTOR));
      EXPECT_EQ(text(d, pd::BUS1), "");
      press(d, ui::IDCANCEL);
    });
    FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
    EXPECT_EQ(TRENDDEF_COUNT(), c.left);
    EXPECT_EQ(shelltest::box_shown("Error: Plotting Dialog", "Invalid code."), !c.choose_curve);
    EXPECT_EQ(bus1_on, c.choose_curve);
    EXPECT_EQ(bus1_items > 0, c.choose_curve);
  }
}

// Adding, updating or removing a curve fills the x-variable list again; the
// chosen graph keeps its x variable, also when it is stored next.
TEST_F(PlotDialog, RefillingTheCurvesKeepsTheGraphsXVariable) {
  ASSERT_NO_FATAL_FAILURE(add_bus_voltages({4, 9, 14}));
  PLT_RESET();
  PLT_REC p;
  p.TITLE = "G1";
  p.XREF = 1;
  PLT_APPEND_GRAPH(p);
  std::string before, after_add, after_remove;
  ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [&](Dialog& d) {
    choose(d, pd::GRAPH, "1 ");
    before = text(d, pd::X_INTERNAL);
    // A bus voltage added as a fourth curve, then curve 2 into the graph.
    choose(d, pd::SOURCE, "BUS ");
    choose(d, pd::BUS1, "5 ");
    choose(d, pd::VARIABLE, "1 ");
    press(d, pd::ADD);
    after_add = text(d, pd::X_INTERNAL);
    int s = 0;
    ui::DLG_USER_SELECT_SET(d, pd::INTERNAL, {2}, s);
    press(d, pd::ADD_TO_GRAPH);
    // Curve 3 removed: the x variable (curve 1) stays.
    ui::DLG_USER_SELECT_SET(d, pd::INTERNAL, {3}, s);
    press(d, pd::REMOVE_INTERNAL);
    after_remove = text(d, pd::X_INTERNAL);
    press(d, ui::IDCANCEL);
  });
  FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
  EXPECT_NE(before.find("   1"), std::string::npos) << before;
  EXPECT_EQ(after_add, before);
  EXPECT_EQ(after_remove, before);
  ASSERT_EQ(NPLT, 1);
  EXPECT_EQ(PLT(1).XREF, 1);
  EXPECT_EQ(PLT(1).NVARID, 1);
}

// A curve added to a graph plotted against an external x variable leaves
// that x variable chosen and stored.
TEST_F(PlotDialog, AddingACurveKeepsTheGraphsExternalXVariable) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kelvora_xref_" + std::to_string(getpid()) + ".plt")).string();
  std::ofstream(file) << "  3\nTempo - segundos\nCurve A\nCurve B\n0.0 1.0 2.0\n0.1 1.5 2.5\n";
  PLT_RESET();
  PLT_REC p;
  p.TITLE = "G1";
  p.XREF2 = 2;
  PLT_APPEND_GRAPH(p);
  EXT_PLOT_FILE = file;
  std::string before, after;
  ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [&](Dialog& d) {
    ASSERT_EQ(count(d, pd::EXTERNAL), 2);
    choose(d, pd::GRAPH, "1 ");
    before = text(d, pd::X_EXTERNAL);
    int s = 0;
    ui::DLG_USER_SELECT(d, pd::EXTERNAL, 1, s);
    press(d, pd::ADD_TO_GRAPH);
    after = text(d, pd::X_EXTERNAL);
    press(d, ui::IDCANCEL);
  });
  FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
  EXPECT_NE(before.find("Curve B"), std::string::npos);
  EXPECT_EQ(after, before);
  EXPECT_EQ(PLT(1).NVARID2, 1);
  EXPECT_EQ(PLT(1).XREF2, 2);
  EXT_PLOT_FILE = "";
  std::filesystem::remove(file);
}

// A plot-sample file name that names a folder is tried and refused by the
// read, which says so; the dialog opens without external curves.
TEST_F(PlotDialog, ASampleFileNameThatIsAFolderIsReadAndRefused) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kelvora_extdir_" + std::to_string(getpid()) + ".plt");
  std::filesystem::create_directory(folder);
  EXT_PLOT_FILE = folder.string();
  ui::MSGWIN_CLEAR();
  int externals = -1;
  ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [&](Dialog& d) {
    externals = count(d, pd::EXTERNAL);
    press(d, ui::IDCANCEL);
  });
  FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
  EXT_PLOT_FILE = "";
  std::filesystem::remove(folder);
  EXPECT_EQ(externals, 0);
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("a folder, not a regular file"), std::string::npos) << lines.back();
}

// Choosing a stored curve shows its definition without a word, also when its
// relay has gone from the dynamic data since: the variable field is then
// blank and disabled, and the factor, Add and Update are open as for any
// curve.
TEST_F(PlotDialog, ChoosingACurveWhoseRelayIsGoneShowsItWithoutABox) {
  // The machines and a voltage relay at bus 4; its second variable, factor 2.5.
  std::string with_relay = shelltest::kIeee14ClassicalMachines;
  with_relay.insert(with_relay.find(" -999 /"), "PROT12\n  3 4 0.8 0.5 0.02 0.1 0.05\n");
  const auto relay_dyn = shelltest::scratch_dir() / "classical_relay.dyn";
  std::ofstream(relay_dyn) << with_relay;
  ASSERT_NO_FATAL_FAILURE(shelltest::open_file(relay_dyn.string()));
  ASSERT_EQ(PROT_COUNT(), 1);
  ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [](Dialog& d) {
    choose(d, pd::SOURCE, "PROT ");
    choose(d, pd::BUS1, "3 ");
    choose(d, pd::VARIABLE, "2 ");
    type(d, pd::FACTOR, "2.5");
    press(d, pd::ADD);
    press(d, ui::IDCANCEL);
  });
  FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
  ASSERT_EQ(TRENDDEF_COUNT(), 1);
  ASSERT_EQ(TRNDDEF(1).category, PLOT_CAT_PROT);
  ASSERT_EQ(TRNDDEF(1).variable, 2);

  struct Case {
    const char* name;
    bool relay_kept;
  };
  const Case cases[] = {{"relay kept", true}, {"relay gone", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dynamic data read again, with or without the relay; the curve stays.
    const auto dyn = shelltest::scratch_dir() / "classical_again.dyn";
    std::ofstream(dyn) << (c.relay_kept ? with_relay : std::string(shelltest::kIeee14ClassicalMachines));
    ASSERT_NO_FATAL_FAILURE(shelltest::open_file(dyn.string()));
    ASSERT_EQ(PROT_COUNT(), c.relay_kept ? 1 : 0);
    ASSERT_EQ(TRENDDEF_COUNT(), 1);
    ui::BOXES_SHOWN_CLEAR();
    std::string variable, factor;
    bool variable_on = false, factor_on = false, add_on = false, update_on = false;
    ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [&](Dialog& d) {
      int s = 0;
      ui::DLG_USER_SELECT(d, pd::INTERNAL, 1, s);
      ASSERT_EQ(s, 0);
      variable = text(d, pd::VARIABLE);
      variable_on = enabled(d, pd::VARIABLE);
      factor = text(d, pd::FACTOR);
      factor_on = enabled(d, pd::FACTOR);
      add_on = enabled(d, pd::ADD);
      update_on = enabled(d, pd::UPDATE);
      press(d, ui::IDCANCEL);
    });
    FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
    for (const ui::BoxRecord& b : ui::BOXES_SHOWN()) ADD_FAILURE() << b.caption << ": " << b.text;
    if (c.relay_kept) {
      EXPECT_EQ(variable.rfind("  2   ", 0), 0u) << variable;
      EXPECT_TRUE(variable_on);
    } else {
      EXPECT_EQ(variable, "");
      EXPECT_FALSE(variable_on);
    }
    EXPECT_EQ(factor, "   2.50000");
    EXPECT_TRUE(factor_on);
    EXPECT_TRUE(add_on);
    EXPECT_TRUE(update_on);
    // The curve itself is as it was stored.
    EXPECT_EQ(TRNDDEF(1).variable, 2);
    EXPECT_FLOAT_EQ(TRNDDEF(1).scale, 2.5F);
  }
}

TEST_F(PlotDialog, ReadingAnotherSampleFileEmptiesTheExternalCurvesOfEveryGraph) {
  // Two external curves; the file read again stands for another run's.
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kelvora_plotdlg_" + std::to_string(getpid()) + ".plt")).string();
  std::ofstream(file) << "  3\nTempo - segundos\nCurve A\nCurve B\n0.0 1.0 2.0\n0.1 1.5 2.5\n";
  FrameHooks hooks;
  hooks.file_open_dialog = [file](std::string_view, std::string& name) {
    name = file;
    return true;
  };
  FRAME_HOOKS_SET(hooks);
  // The graph chosen in the dialog when the file is read: none, the first,
  // the last. Whichever it is, no graph keeps a curve of the earlier file.
  for (int chosen : {0, 1, 3}) {
    SCOPED_TRACE(chosen);
    PLT_RESET();
    for (int g = 1; g <= 3; ++g) {
      PLT_REC p;
      p.TITLE = "Graph " + std::to_string(g);
      PLT_APPEND_GRAPH(p);
      PLT_ADD_EXTERNAL(1 + g % 2, g);
      ASSERT_EQ(PLT(g).NVARID2, 1);
    }
    EXT_PLOT_FILE = "";
    ui::HEADLESS_ANSWERS_CLEAR();
    ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);  // Confirm Data Overwrite
    ui::HEADLESS_DIALOG_SCRIPT(PLOT_DIALOG_RESOURCE, [chosen, file](Dialog& d) {
      if (chosen > 0) choose(d, pd::GRAPH, std::to_string(chosen) + " ");
      press(d, pd::READ_EXTERNAL);
      EXPECT_EQ(count(d, pd::EXTERNAL), 2);
      EXPECT_EQ(text(d, pd::EXTERNAL_FILE), file);
      press(d, ui::IDCANCEL);
    });
    FRAME_COMMAND(cmd::EDIT_PLOTTINGS);
    EXPECT_EQ(ui::HEADLESS_ANSWERS_PENDING(), 0);  // the box was asked
    for (int g = 1; g <= 3; ++g) EXPECT_EQ(PLT(g).NVARID2, 0) << "graph " << g;
  }
  EXT_PLOT_FILE = "";
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kelvora
