// The Dynamic Models Data dialog, headless: the IEEE 14-bus case with a
// detailed machine (exciter, stabiliser, governor) at bus 1, a machine with an
// exciter only at bus 2 and a classical machine at bus 3. A line edited on a
// page and applied must leave the slot exactly as the same line read from a
// dynamic data file does; a line the model cannot read changes nothing.

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model_case.h"
#include "dialogs/dynamic/model_dlg.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"

namespace kelvora {
namespace {

using acdatatest::box_shown;

using namespace modeltest;

using acdatatest::text_of;

bool enabled(const ui::Dialog& d, int id) {
  bool on = false;
  int s = 0;
  ui::DLG_GET_ENABLE(d, id, on, s);
  return on;
}

std::string trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  return t;
}

std::vector<std::string> items_of(const ui::Dialog& d, int id) {
  std::vector<std::string> out;
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, id, s);
  for (int k = 1; k <= n; ++k) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, id, k, t, s);
    out.push_back(trimmed(t));
  }
  return out;
}

const ModelPageIds& ids_of(int resource) { return MODEL_PAGE_CONTROLS(resource); }
ui::Dialog& page(int resource) { return MODEL_DIALOG(resource); }

// The texts of a page's enabled fields, in order.
std::vector<std::string> shown_fields(int resource) {
  std::vector<std::string> out;
  for (int k = 0; k < 25; ++k) {
    const int id = ids_of(resource).edit[k];
    if (id != 0 && enabled(page(resource), id)) out.push_back(text_of(page(resource), id));
  }
  return out;
}

std::vector<double> numbers_of(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line.substr(0, line.find('/')));
  double x = 0;
  while (in >> x) v.push_back(x);
  return v;
}

void expect_fields_read_as(int resource, const std::string& line) {
  const std::vector<std::string> f = shown_fields(resource);
  const std::vector<double> want = numbers_of(line);
  ASSERT_EQ(f.size(), want.size()) << "page " << resource;
  for (std::size_t k = 0; k < f.size(); ++k) EXPECT_DOUBLE_EQ(std::stod(f[k]), want[k]) << "page " << resource << " field " << k + 1;
}

// Chooses the bus in the bus box as the user does.
void choose_bus(ui::Dialog& d, int bus) {
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, model_id::BUS_BOX, s);
  for (int k = 1; k <= n; ++k) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, model_id::BUS_BOX, k, t, s);
    if (EXTNUM_FROM_TEXT(t.substr(0, 9)).main == bus) {
      ui::DLG_USER_SELECT(d, model_id::BUS_BOX, k, s);
      ASSERT_EQ(s, 0);
      return;
    }
  }
  ADD_FAILURE() << "bus " << bus << " not in the bus list";
}

std::vector<int> listed_buses(const ui::Dialog& d) {
  std::vector<int> out;
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, model_id::BUS_BOX, s);
  for (int k = 1; k <= n; ++k) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, model_id::BUS_BOX, k, t, s);
    out.push_back(EXTNUM_FROM_TEXT(t.substr(0, 9)).main);
  }
  return out;
}

void type(ui::Dialog& d, int id, const std::string& text) {
  int s = 0;
  ui::DLG_USER_EDIT(d, id, text, s);
  EXPECT_EQ(s, 0) << "field " << id;
}

void click(ui::Dialog& d, int id) {
  int s = 0;
  ui::DLG_USER_CLICK(d, id, s);
  EXPECT_EQ(s, 0) << "control " << id;
}

// Opens the dialog on a bus (0: from the menu) and runs `actions` in it.
void run_dialog(int bus, const std::function<void(ui::Dialog& frame)>& actions) {
  ui::HEADLESS_DIALOG_SCRIPT(model_res::FRAME, [actions](ui::Dialog& d) { actions(d); });
  DATA_DIALOG_REQUEST r;
  r.bus = EXTNUM{bus, 0};
  r.origin = bus == 0 ? DLG_ORIGIN_MENU : DLG_ORIGIN_ELEMENT;
  MODEL_DIALOG_OPEN(r);
  EXPECT_EQ(r.bus.main, bus) << "the request comes back unchanged";
}

class ModelDialog : public acdatatest::AcdataTest {
 protected:
  void SetUp() override {
    AcdataTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(read_dyn(dyn_text(Lines{})));
    ASSERT_EQ(MACH_COUNT(), 3);
  }
  void TearDown() override {
    DYN_REGISTRY_CLEAR();
    AcdataTest::TearDown();
  }
  static void reload(const std::string& dyn) {
    acdatatest::load_case();
    read_dyn(dyn);
  }
};

TEST_F(ModelDialog, MenuOpensWithoutABusAndABusWithOneGroupLoadsItsMachineAtOnce) {
  bool ran = false;
  ui::HEADLESS_DIALOG_SCRIPT(model_res::FRAME, [&](ui::Dialog& d) {
    ran = true;
    EXPECT_EQ(trimmed(text_of(d, model_id::BUS_BOX)), "");
    EXPECT_EQ(listed_buses(d), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(enabled(d, model_id::APPLY));
    for (int r = model_res::MACHINE; r <= model_res::GOVERNOR; ++r) {
      EXPECT_TRUE(shown_fields(r).empty()) << r;
      EXPECT_FALSE(enabled(page(r), ids_of(r).diagram)) << r;
    }
    choose_bus(d, 1);
    EXPECT_EQ(items_of(d, model_id::GROUP_BOX), (std::vector<std::string>{"10"}));
    const struct {
      int resource;
      const char* model;
      const char* line;
    } shown[] = {{model_res::MACHINE, "SM02", kSm02},
                 {model_res::AVR, "AVR01", kAvr01},
                 {model_res::PSS, "PS01", kPs01},
                 {model_res::GOVERNOR, "GOV01", kGov01}};
    for (const auto& p : shown) {
      EXPECT_EQ(trimmed(text_of(page(p.resource), ids_of(p.resource).model_box)), p.model);
      EXPECT_TRUE(enabled(page(p.resource), ids_of(p.resource).diagram));
      expect_fields_read_as(p.resource, p.line);
      // Every field shown has its model's title over it.
      for (int k = 0; k < static_cast<int>(numbers_of(p.line).size()); ++k)
        EXPECT_NE(trimmed(text_of(page(p.resource), ids_of(p.resource).label[k])), "") << p.model << " " << k + 1;
    }
    // No limiters on this machine: their pages stay blank.
    for (int r : {model_res::OEL, model_res::UEL}) {
      EXPECT_TRUE(shown_fields(r).empty());
      EXPECT_EQ(trimmed(text_of(page(r), ids_of(r).model_box)), "");
    }
    // The factors in percent as (F15.7) writes them, leading blanks kept.
    EXPECT_EQ(text_of(d, model_id::MW_FACTOR), "    100.0000000");
    EXPECT_EQ(text_of(d, model_id::MVAR_FACTOR), "    100.0000000");
    EXPECT_EQ(text_of(page(model_res::MACHINE), 1666), "Sat=Ag.exp(Bg.(Efd-0.8))");
    // The classical machine of bus 3: its model only, no transducer to edit.
    choose_bus(d, 3);
    EXPECT_EQ(trimmed(text_of(page(model_res::MACHINE), ids_of(model_res::MACHINE).model_box)), "SM01");
    expect_fields_read_as(model_res::MACHINE, "  0.185 0.003 100 0.05 6.54 2.0 /");
    for (int r = model_res::AVR; r <= model_res::GOVERNOR; ++r) EXPECT_TRUE(shown_fields(r).empty()) << r;
    for (int id : {model_id::RC, model_id::XC, model_id::TC, model_id::CTRL_BUS, model_id::MW_FACTOR})
      EXPECT_FALSE(enabled(d, id)) << id;
  });
  ASSERT_TRUE(FRAME_COMMAND(cmd::EDIT_SYNCHRONOUS_MACHINE));
  EXPECT_TRUE(ran);
  const auto shown = ui::HEADLESS_DIALOGS_SHOWN();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().caption, "Dynamic Models Data");
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

// A page's line edited and applied leaves the slot as the same line read from a file.
TEST_F(ModelDialog, AnAppliedEditStoresWhatTheSameLineReadFromAFileStores) {
  const struct Case {
    const char* name;
    int resource;
    int field;  // 1-based
    const char* typed;
    std::function<void(Lines&)> in_file;
  } cases[] = {
      {"exciter gain", model_res::AVR, 1, "80", [](Lines& l) { l.avr1 = "  80 0.05 -5 5 /"; }},
      {"exciter upper limit", model_res::AVR, 4, "7.25", [](Lines& l) { l.avr1 = "  50 0.05 -5 7.25 /"; }},
      {"exciter time constant in E format", model_res::AVR, 2, "1.5E-2", [](Lines& l) { l.avr1 = "  50 0.015 -5 5 /"; }},
      {"stabiliser gain", model_res::PSS, 8, "10",
       [](Lines& l) { l.pss1 = "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 10 -0.1 0.1 1 /"; }},
      {"governor first value", model_res::GOVERNOR, 1, "1.5",
       [](Lines& l) { l.gov1 = "  1.5 0.5 2.8 0.3 2 0.05 0.2 0.05 -0.15 0.15 0.01 3 /"; }},
      {"machine inertia", model_res::MACHINE, 9, "4.2",
       [](Lines& l) { l.machine1 = "  1.8 0.3 1.7 0.003 615 0.15 0.05 6.0 4.2 1.0 0.02 6.0 /"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines edited;
    c.in_file(edited);
    ASSERT_NO_FATAL_FAILURE(reload(dyn_text(edited)));
    const SlotValues expected = slot_values(slot_of(1));
    const std::string expected_file = dyn_written();

    ASSERT_NO_FATAL_FAILURE(reload(dyn_text(Lines{})));
    ASSERT_NE(slot_values(slot_of(1)), expected) << "the edit must change the slot";
    run_dialog(1, [&](ui::Dialog& d) {
      type(page(c.resource), ids_of(c.resource).edit[c.field - 1], c.typed);
      EXPECT_TRUE(enabled(d, model_id::APPLY));
      click(d, model_id::APPLY);
      EXPECT_EQ(trimmed(text_of(d, model_id::PENDING)), "");
      // The page shows the stored values again, without the change marks.
      EXPECT_EQ(trimmed(text_of(page(c.resource), ids_of(c.resource).legend)), "");
    });
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_EQ(slot_values(slot_of(1)), expected);
    EXPECT_EQ(dyn_written(), expected_file);
    ui::BOXES_SHOWN_CLEAR();
  }
}

// A machine model with parameters that have no title shows them disabled; an
// Apply still hands the model every parameter in its place, so an edit of
// one value leaves all the others, the untitled ones too, as they were.
TEST_F(ModelDialog, AnUntitledMachineParameterKeepsItsPlaceOnApply) {
  // SM04 in its file order: Xd Xld Xlld Xq Xlq Xllq Ra Base Xl Xt Tld Tlld
  // Tlq H D Tllq Ag Bg; Xlq (5) and Tlq (13) have no title.
  const std::string sm04 = "  1.8 0.3 0.25 1.7 0.55 0.24 0.003 615 0.15 0.05 6.0 0.04 0.4 3.5 1.0 0.06 0.02 6.0 /";
  const auto as_sm04 = [](const std::string& line) {
    Lines l;
    l.machine1 = line;
    std::string t = dyn_text(l);
    t.replace(t.find("SM02"), 4, "SM04");
    return t;
  };
  const struct Case {
    const char* name;
    const char* model;
    int field;  // 1-based, in the model's order
    const char* typed;
    const char* in_file;  // the machine line the edit amounts to
  } cases[] = {
      {"inertia, after both untitled values", "SM04", 14, "4.2",
       "  1.8 0.3 0.25 1.7 0.55 0.24 0.003 615 0.15 0.05 6.0 0.04 0.4 4.2 1.0 0.06 0.02 6.0 /"},
      {"the value right after the first untitled one", "SM04", 6, "0.26",
       "  1.8 0.3 0.25 1.7 0.55 0.26 0.003 615 0.15 0.05 6.0 0.04 0.4 3.5 1.0 0.06 0.02 6.0 /"},
      {"the last value", "SM04", 18, "5.5",
       "  1.8 0.3 0.25 1.7 0.55 0.24 0.003 615 0.15 0.05 6.0 0.04 0.4 3.5 1.0 0.06 0.02 5.5 /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(reload(as_sm04(c.in_file)));
    const SlotValues expected = slot_values(slot_of(1));
    const std::string expected_file = dyn_written();

    ASSERT_NO_FATAL_FAILURE(reload(as_sm04(sm04)));
    ASSERT_NE(slot_values(slot_of(1)), expected) << "the edit must change the slot";
    ui::BOXES_SHOWN_CLEAR();
    run_dialog(1, [&](ui::Dialog& d) {
      const ModelPageIds& ids = ids_of(model_res::MACHINE);
      ASSERT_EQ(trimmed(text_of(page(model_res::MACHINE), ids.model_box)), c.model);
      // The untitled parameters are shown, blank-labelled and disabled.
      for (int k : {5, 13}) {
        EXPECT_EQ(trimmed(text_of(page(model_res::MACHINE), ids.label[k - 1])), "") << k;
        EXPECT_FALSE(enabled(page(model_res::MACHINE), ids.edit[k - 1])) << k;
      }
      type(page(model_res::MACHINE), ids.edit[c.field - 1], c.typed);
      click(d, model_id::APPLY);
    });
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    const MAQ_REC& m = MAQ[slot_of(1)];
    EXPECT_DOUBLE_EQ(m.Xlq, 0.55);
    EXPECT_DOUBLE_EQ(m.Tlq, 0.4);
    EXPECT_EQ(slot_values(slot_of(1)), expected);
    EXPECT_EQ(dyn_written(), expected_file);
  }
}

TEST_F(ModelDialog, AFieldTheModelCannotReadIsRefusedAndChangesNothing) {
  const struct Case {
    const char* name;
    int resource;
    int field;
    const char* typed;
    const char* message;
  } cases[] = {
      {"letters", model_res::AVR, 2, "abc", "Error: Imput data error, check format."},
      {"letters in the machine's line", model_res::MACHINE, 1, "x1", "Error: Imput data error, check format."},
      {"empty field", model_res::AVR, 2, "", "Error: Imput data error, check typing."},
      {"two values in one field", model_res::PSS, 3, "0.1 0.2", "Error: Imput data error, check typing."},
      {"a slash ending the line early", model_res::GOVERNOR, 2, "/", "Error: Imput data error, check typing."},
      // Values that are no finite number, which the models would take and the
      // dynamic data file would carry.
      {"not a number", model_res::AVR, 2, "nan", "Error: Imput data error, check format."},
      {"infinite", model_res::PSS, 3, "-inf", "Error: Imput data error, check format."},
      {"an overflow in the machine's line", model_res::MACHINE, 1, "1e999", "Error: Imput data error, check format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(reload(dyn_text(Lines{})));
    const SlotValues before = slot_values(slot_of(1));
    const std::string file_before = dyn_written();
    ui::BOXES_SHOWN_CLEAR();
    run_dialog(1, [&](ui::Dialog& d) {
      const int edit = ids_of(c.resource).edit[c.field - 1];
      type(page(c.resource), edit, c.typed);
      click(d, model_id::APPLY);
      // The page keeps what was typed and its change mark.
      EXPECT_EQ(text_of(page(c.resource), edit), c.typed);
      const std::string label = trimmed(text_of(page(c.resource), ids_of(c.resource).label[c.field - 1]));
      EXPECT_EQ(label.back(), '*');
    });
    EXPECT_TRUE(box_shown(c.message));
    EXPECT_EQ(slot_values(slot_of(1)), before);
    EXPECT_EQ(dyn_written(), file_before);
  }
}

TEST_F(ModelDialog, ChangeMarksAndThePendingMessageFollowTheEdits) {
  run_dialog(1, [&](ui::Dialog& d) {
    const ModelPageIds& avr = ids_of(model_res::AVR);
    type(page(model_res::AVR), avr.edit[0], "60");
    type(page(model_res::AVR), avr.edit[0], "70");
    EXPECT_EQ(trimmed(text_of(d, model_id::PENDING)), "Press apply to save AVR model changes.");
    const std::string label = trimmed(text_of(page(model_res::AVR), avr.label[0]));
    EXPECT_EQ(std::count(label.begin(), label.end(), '*'), 1) << label;
    EXPECT_EQ(label.back(), '*');
    EXPECT_EQ(trimmed(text_of(page(model_res::AVR), avr.legend)), "* - Indicates parameters changed by user.");
    EXPECT_TRUE(enabled(d, model_id::APPLY));
    type(page(model_res::GOVERNOR), ids_of(model_res::GOVERNOR).edit[0], "1.3");
    EXPECT_EQ(trimmed(text_of(d, model_id::PENDING)), "Press apply to save all changes.");
    click(d, model_id::APPLY);
  });
  EXPECT_DOUBLE_EQ(REGT.at(slot_of(1)).Entered[1], 70.0);
  EXPECT_DOUBLE_EQ(REGV_PARAM_GET(slot_of(1), 1), 1.3);
}

TEST_F(ModelDialog, TransducerFieldsStoreWhatTheMachineLineGives) {
  Lines l;
  const std::string edited = [&] {
    std::string t = dyn_text(l);
    const std::string from = "  2 1 0 0 2 0.01 0.05 0.02";
    t.replace(t.find(from), from.size(), "  2 1 0 0 2 0.03 0.05 0.25");
    return t;
  }();
  ASSERT_NO_FATAL_FAILURE(reload(edited));
  const TRANSD_REC expected = TRANSD_TABLE.at(slot_of(2));
  ASSERT_NO_FATAL_FAILURE(reload(dyn_text(l)));
  run_dialog(2, [&](ui::Dialog& d) {
    // (F15.7), leading blanks kept.
    EXPECT_EQ(text_of(d, model_id::RC), "      0.0100000");
    EXPECT_EQ(text_of(d, model_id::XC), "      0.0500000");
    EXPECT_EQ(text_of(d, model_id::TC), "      0.0200000");
    EXPECT_EQ(EXTNUM_FROM_TEXT(text_of(d, model_id::CTRL_BUS).substr(0, 9)).main, 2);
    type(d, model_id::RC, "0.03");
    type(d, model_id::TC, "0.25 s");
    EXPECT_EQ(trimmed(text_of(d, model_id::PENDING)), "Press apply to save machine data changes.");
    click(d, model_id::APPLY);
    EXPECT_EQ(text_of(d, model_id::RC), "      0.0300000");
  });
  const TRANSD_REC& got = TRANSD_TABLE.at(slot_of(2));
  EXPECT_DOUBLE_EQ(got.Rc, expected.Rc);
  EXPECT_DOUBLE_EQ(got.Xc, expected.Xc);
  EXPECT_DOUBLE_EQ(got.Tr, expected.Tr);
  EXPECT_TRUE(EXTNUM_EQUAL(got.CtrlBus, expected.CtrlBus));
  EXPECT_DOUBLE_EQ(MAQ[slot_of(2)].PShare, 1.0);
  EXPECT_DOUBLE_EQ(MAQ[slot_of(2)].QShare, 1.0);
}

// A transducer value too wide for its field comes back from Apply as it was
// when the user edits another field of the group.
TEST_F(ModelDialog, TransducerValueTooWideForItsFieldComesBackFromApply) {
  const struct {
    const char* tc;
    double value;
    const char* shown;  // nullptr: too wide for F15.7
  } cases[] = {{"0.02", 0.02, "      0.0200000"},
               {"9999999.5", 9999999.5, "9999999.5000000"},
               {"12345678.5", 12345678.5, nullptr},
               {"123456789.125", 123456789.125, nullptr}};
  Lines l;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tc);
    std::string t = dyn_text(l);
    const std::string from = "  2 1 0 0 2 0.01 0.05 0.02";
    t.replace(t.find(from), from.size(), std::string("  2 1 0 0 2 0.01 0.05 ") + c.tc);
    ASSERT_NO_FATAL_FAILURE(reload(t));
    ASSERT_DOUBLE_EQ(TRANSD_TABLE.at(slot_of(2)).Tr, c.value);
    ui::BOXES_SHOWN_CLEAR();
    std::string shown;
    run_dialog(2, [&](ui::Dialog& d) {
      shown = text_of(d, model_id::TC);
      type(d, model_id::RC, "0.03");
      click(d, model_id::APPLY);
    });
    EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
    if (c.shown != nullptr) EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_DOUBLE_EQ(TRANSD_TABLE.at(slot_of(2)).Rc, 0.03);
    EXPECT_DOUBLE_EQ(TRANSD_TABLE.at(slot_of(2)).Tr, c.value);
  }
}

// A group is listed each time the unit chain comes back to it after another
// group: units of groups 10, 11 and 10 list "10", "11", "10".
TEST_F(ModelDialog, AGroupIsListedAgainWhenItsUnitsAreNotNextToEachOther) {
  const std::string unit = "     2   ,'%c ',    10.000,      0.000,     50.000,    -40.000,   1.04500,      2   ,    100.000,"
                           "   0.00000,   0.00000,   1.00000,  1, 100.0,    9999.000,       0.000,   %d";
  char second[300], third[300];
  std::snprintf(second, sizeof second, unit.c_str(), '2', 11);
  std::snprintf(third, sizeof third, unit.c_str(), '3', 10);
  acdatatest::load_edited_case([&](std::string& text) {
    acdatatest::insert_before(text, " 0  / END OF GENERATOR DATA", second);
    acdatatest::insert_before(text, " 0  / END OF GENERATOR DATA", third);
  });
  std::string dyn = dyn_text(Lines{}, 11);
  dyn.insert(0, "SM01\n  2 0 10 xx /\n  0.185 0 0 0 6.54 2.0 /\n");
  ASSERT_NO_FATAL_FAILURE(read_dyn(dyn));
  run_dialog(0, [&](ui::Dialog& d) {
    choose_bus(d, 2);
    EXPECT_EQ(items_of(d, model_id::GROUP_BOX), (std::vector<std::string>{"10", "11", "10"}));
    EXPECT_TRUE(shown_fields(model_res::MACHINE).empty()) << "nothing loads before a group is chosen";
  });
}

TEST_F(ModelDialog, GroupsOfABusAreChosenBeforeAnythingLoads) {
  // Bus 2 gets a second unit of group 11; its machines: group 11 always,
  // group 10 (the group of its first unit) only in the second round.
  const std::string unit2 =
      "     2   ,'2 ',    10.000,      0.000,     50.000,    -40.000,   1.04500,      2   ,    100.000,   0.00000,"
      "   0.00000,   1.00000,  1, 100.0,    9999.000,       0.000,   11";
  const std::string sm01_group10 = "SM01\n  2 0 10 xx /\n  0.185 0 0 0 6.54 2.0 /\n";
  for (bool with_group10 : {false, true}) {
    SCOPED_TRACE(with_group10 ? "machines of both groups" : "machine of the second group only");
    acdatatest::load_edited_case(
        [&](std::string& text) { acdatatest::insert_before(text, " 0  / END OF GENERATOR DATA", unit2); });
    std::string dyn = dyn_text(Lines{}, 11);
    if (with_group10) dyn.insert(0, sm01_group10);
    ASSERT_NO_FATAL_FAILURE(read_dyn(dyn));
    run_dialog(0, [&](ui::Dialog& d) {
      const std::vector<int> buses = listed_buses(d);
      const bool listed = std::find(buses.begin(), buses.end(), 2) != buses.end();
      EXPECT_EQ(listed, with_group10);
      if (!with_group10) return;
      choose_bus(d, 2);
      EXPECT_EQ(items_of(d, model_id::GROUP_BOX), (std::vector<std::string>{"10", "11"}));
      EXPECT_TRUE(shown_fields(model_res::MACHINE).empty()) << "nothing loads before a group is chosen";
      int s = 0;
      ui::DLG_USER_SELECT(d, model_id::GROUP_BOX, 2, s);
      EXPECT_EQ(trimmed(text_of(page(model_res::MACHINE), ids_of(model_res::MACHINE).model_box)), "SM02");
      EXPECT_EQ(trimmed(text_of(page(model_res::AVR), ids_of(model_res::AVR).model_box)), "AVR01");
      ui::DLG_USER_SELECT(d, model_id::GROUP_BOX, 1, s);
      EXPECT_EQ(trimmed(text_of(page(model_res::MACHINE), ids_of(model_res::MACHINE).model_box)), "SM01");
      EXPECT_TRUE(shown_fields(model_res::AVR).empty());
    });
  }
}

TEST_F(ModelDialog, ShowModelDiagramLooksUpThePagesModel) {
  std::vector<std::string> asked;
  int closed = 0;
  MODEL_DIALOG_SET_HELP([&](std::string_view keyword) { asked.emplace_back(keyword); }, [&] { ++closed; });
  run_dialog(1, [&](ui::Dialog&) {
    click(page(model_res::GOVERNOR), ids_of(model_res::GOVERNOR).diagram);
    click(page(model_res::AVR), ids_of(model_res::AVR).diagram);
  });
  MODEL_DIALOG_SET_HELP(nullptr, nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"GOV01", "AVR01"}));
  // Every help window closes before a new topic and when the dialog ends.
  EXPECT_GE(closed, 3);
}

TEST_F(ModelDialog, BlockedExcitersLeaveTheirPagesBlank) {
  AVR_SET_ALL_SLOTS(L_TRUE);
  PSS_SET_ALL_SLOTS(L_TRUE);
  run_dialog(1, [&](ui::Dialog&) {
    EXPECT_FALSE(shown_fields(model_res::MACHINE).empty());
    for (int r : {model_res::AVR, model_res::PSS, model_res::OEL, model_res::UEL}) EXPECT_TRUE(shown_fields(r).empty()) << r;
    EXPECT_FALSE(shown_fields(model_res::GOVERNOR).empty());
  });
}

// A family that names a model for the slot but lists no plot variables for
// it has no model there: its page stays blank, and without an exciter the
// stabiliser and limiter pages stay blank too.
void (*family_run_kept)(int, int, int&) = nullptr;

void keyword_without_variables(int mode, int slot, int& arg) {
  if (mode == DYN_MODE_PLOT_LIST) {
    TITL0[0] = "MODEL01";
    return;
  }
  family_run_kept(mode, slot, arg);
}

TEST_F(ModelDialog, AFamilyListingNoPlotVariablesHasNoModelOnItsPage) {
  const struct {
    MachCtrlKind kind;
    std::vector<int> blank;
    std::vector<int> shown;
  } cases[] = {
      {MACH_CTRL_REGV, {model_res::GOVERNOR}, {model_res::MACHINE, model_res::AVR, model_res::PSS}},
      {MACH_CTRL_AVR, {model_res::AVR, model_res::PSS, model_res::OEL, model_res::UEL},
       {model_res::MACHINE, model_res::GOVERNOR}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const MachCtrlOps kept = MACH_CTRL(c.kind);
    struct Restore {
      MachCtrlKind kind;
      MachCtrlOps ops;
      ~Restore() { MACH_CTRL_INSTALL(kind, ops); }
    } restore{c.kind, kept};
    family_run_kept = kept.run;
    MachCtrlOps stub = kept;
    stub.run = keyword_without_variables;
    MACH_CTRL_INSTALL(c.kind, stub);
    run_dialog(1, [&](ui::Dialog&) {
      for (int r : c.blank) {
        EXPECT_TRUE(shown_fields(r).empty()) << r;
        EXPECT_FALSE(enabled(page(r), ids_of(r).diagram)) << r;
      }
      for (int r : c.shown) EXPECT_FALSE(shown_fields(r).empty()) << r;
    });
  }
}

// The pages show the models' titles and values only: no title or field of
// any page, controller or machine, carries a tooltip of its own.
TEST_F(ModelDialog, ThePagesShowTitlesWithoutTooltips) {
  const auto hint_of = [](int resource, int id) {
    std::string h = "unset";
    int s = 0;
    ui::DLG_GET_HINT(page(resource), id, h, s);
    EXPECT_EQ(s, 0);
    return h;
  };
  // Fields whose titles come from the controllers' parameter tables, and
  // columns outside them (the stabiliser's input selector, the machine's).
  const struct Case {
    int resource;
    int field;  // 1-based
  } cases[] = {
      {model_res::AVR, 2},  {model_res::AVR, 3}, {model_res::GOVERNOR, 3}, {model_res::GOVERNOR, 6},
      {model_res::PSS, 8},  {model_res::PSS, 11}, {model_res::MACHINE, 1},
  };
  const int pages[] = {model_res::MACHINE, model_res::AVR, model_res::PSS,
                       model_res::OEL,     model_res::UEL, model_res::GOVERNOR};
  run_dialog(1, [&](ui::Dialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.resource) + " field " + std::to_string(c.field));
      const int label = ids_of(c.resource).label[c.field - 1], edit = ids_of(c.resource).edit[c.field - 1];
      EXPECT_TRUE(enabled(page(c.resource), edit));
      EXPECT_NE(trimmed(text_of(page(c.resource), label)), "") << "the model's title is shown";
      EXPECT_EQ(hint_of(c.resource, edit), "");
      EXPECT_EQ(hint_of(c.resource, label), "");
    }
    for (int r : pages) {
      for (int k = 0; k < 25; ++k) {
        for (int id : {ids_of(r).label[k], ids_of(r).edit[k]}) {
          if (id != 0) EXPECT_EQ(hint_of(r, id), "") << r << " control " << id;
        }
      }
    }
    // Another machine loaded: still none.
    choose_bus(d, 3);
    EXPECT_EQ(hint_of(model_res::AVR, ids_of(model_res::AVR).edit[1]), "");
  });
}

TEST_F(ModelDialog, AMachineRowOfAReportTableOpensTheDialogOnItsBus) {
  bool loaded = false;
  ui::HEADLESS_DIALOG_SCRIPT(model_res::FRAME, [&](ui::Dialog&) {
    loaded = trimmed(text_of(page(model_res::AVR), ids_of(model_res::AVR).model_box)) == "AVR01";
  });
  EXPECT_TRUE(MODEL_OPEN_FOR_ELEMENT("SG 1                "));
  EXPECT_TRUE(loaded);
  EXPECT_FALSE(MODEL_OPEN_FOR_ELEMENT("GE 1                "));
  // While another data dialog is open nothing opens, with the warning.
  ui::BOXES_SHOWN_CLEAR();
  DIALOG_OPEN_FLAG.store(L_TRUE);
  DATA_DIALOG_REQUEST r;
  MODEL_DIALOG_OPEN(r);
  DIALOG_OPEN_FLAG.store(L_FALSE);
  EXPECT_TRUE(box_shown("Have to close current dialog box to open a new one."));
}

}  // namespace
}  // namespace kelvora
