// The AC Data dialog's Load, Shunt, Area and Substation pages on the IEEE
// 14-bus case: an Apply stores exactly what the same change made by a script
// command or read from a network file stores (the case written back is
// compared), refused entries say so and change nothing, and the stored
// values follow the hand calculations of the load law.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "acdata_case.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"

namespace kelvora::acdatatest {
namespace {

using ui::Dialog;

// Load page.
constexpr int L_ID = 1346, L_STATUS = 1349, L_P = 1355, L_PI = 1357, L_PZ = 1359, L_Q = 1362, L_TOTAL_P = 1367,
              L_APPLY = 1100, L_DELETE = 1343;
// Shunt page.
constexpr int S_CTRL = 1417, S_MODE = 1420, S_INITIAL = 1431, S_VMIN = 1425, S_VMAX = 1423, S_STATUS = 2255,
              S_APPLY = 1101, S_DELETE = 1458;
constexpr int S_UNITS[3] = {1429, 1433, 1444};
constexpr int S_MVAR[3] = {1434, 1443, 1445};
// Area and Substation pages.
constexpr int A_BOX = 1008, A_CODE = 1232, A_NAME = 1002, A_SWING = 1118, A_INTERCHANGE = 1120, A_MODEL = 1018,
              A_PI = 1287, A_PZ = 1291, A_APPLY = 1138;
constexpr int T_LIST = 1543, T_NUMBER = 1544, T_NAME = 2258, T_APPLY = 2205;


bool checked_box(const Dialog& d, int id) {
  int s = 0;
  bool on = false;
  ui::DLG_GET_CHECK(d, id, on, s);
  return on;
}

// Selects the item of a combo or list box whose text begins with `start`.
void choose(Dialog& d, int id, const std::string& start) {
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, id, s);
  for (int k = 1; k <= n; ++k) {
    std::string item;
    ui::DLG_LIST_GET_ITEM(d, id, k, item, s);
    if (item.rfind(start, 0) == 0) {
      ui::DLG_USER_SELECT(d, id, k, s);
      EXPECT_EQ(s, 0);
      return;
    }
  }
  ADD_FAILURE() << "no item " << start;
}

// ------------------------------------------------------------ Load page

using AcdataLoadPage = AcdataTest;

TEST_F(AcdataLoadPage, ApplyStoresWhatTheScriptCommandStores) {
  struct Case {
    const char* name;
    int bus;
    std::vector<Edit> edits;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"active power", 5, {{L_P, "10"}}, "LOADUNIT 5 ID=1 PL=10"},
      {"reactive power", 9, {{L_Q, "3.5"}}, "LOADUNIT 9 ID=1 QL=3.5"},
      {"out of service", 14, {clicked(L_STATUS)}, "LOADUNIT 14 ID=1 STATUS=F"},
      {"both powers", 3, {{L_P, "90"}, {L_Q, "-12"}}, "LOADUNIT 3 ID=1 PL=90 QL=-12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_case();
    ASSERT_EQ(script(c.script), 0);
    const std::string expected = case_text();
    load_case();
    const std::string before = case_text();
    DATA_DIALOG_REQUEST request = on_bus(c.bus, ACDATA_PAGE_LOAD);
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::LOAD);
      // A bus with one unit shows it at once.
      EXPECT_EQ(text_of(p, L_ID), "1 ");
      perform(p, c.edits);
      click(p, L_APPLY);
    });
    const std::string got = case_text();
    EXPECT_CASE_CHANGED(got, before);
    EXPECT_SAME_CASE(got, expected);
  }
}

TEST_F(AcdataLoadPage, NewUnitAndVoltageDependence) {
  DATA_DIALOG_REQUEST request = on_bus(5, ACDATA_PAGE_LOAD);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::LOAD);
    type(p, L_ID, "2");
    // The status box still shows unit 1's: in service.
    EXPECT_TRUE(checked_box(p, L_STATUS));
    type(p, L_P, "20");
    type(p, L_Q, "5");
    // 60 % + 60 % is more than the whole load: both scaled to 50 %.
    type(p, L_PI, "60");
    type(p, L_PZ, "60");
    click(p, L_APPLY);
    // Bus 5 now has two units: 7.6 + 20 MW at 1 pu.
    EXPECT_EQ(text_of(p, L_TOTAL_P), "27.60 MW");
    int s = 0;
    EXPECT_EQ(ui::DLG_LIST_COUNT(p, L_ID, s), 2);
    // Refilled for a bus of several units, the id box is left blank; the
    // new unit's values are shown.
    EXPECT_EQ(text_of(p, L_ID).find_first_not_of(' '), std::string::npos) << text_of(p, L_ID);
    EXPECT_NE(text_of(p, L_P).find("20.00"), std::string::npos) << text_of(p, L_P);
  });
  const int bus = BUS_FIND_INDEX(EXTNUM{5, 0});
  const int u = LOADUNIT_FIND(EXTNUM{5, 0}, FText<2>("2 "));
  ASSERT_NE(u, 0);
  EXPECT_DOUBLE_EQ(LOADUNIT[u].PL, 0.2);
  EXPECT_DOUBLE_EQ(LOADUNIT[u].QL, 0.05);
  EXPECT_DOUBLE_EQ(LOADUNIT[u].FIP, 0.5);
  EXPECT_DOUBLE_EQ(LOADUNIT[u].FZP, 0.5);
  EXPECT_TRUE(IS_TRUE(LOADUNIT[u].STATUS));
  EXPECT_NEAR(LOAD[bus].PC, 0.276, 1e-12);
  EXPECT_TRUE(message_line_shown("Percentages")) << "no normalisation warning";
}

TEST_F(AcdataLoadPage, BlankIdStoresNothingAndDeleteAsksFirst) {
  const std::string before = case_text();
  ui::MSGWIN_CLEAR();
  DATA_DIALOG_REQUEST request = on_bus(2, ACDATA_PAGE_LOAD);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::LOAD);
    type(p, L_ID, "");
    type(p, L_P, "99");
    click(p, L_APPLY);
    click(p, L_DELETE);  // answered No
  });
  EXPECT_TRUE(message_line_shown("Warning(Load): Load Unit Id can not be blank!"));
  EXPECT_SAME_CASE(case_text(), before);
  EXPECT_TRUE(box_shown("Delete load unit from bus      2    ?"));

  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  run_dialog(request, [&](Dialog&) { click(ACDATA_DIALOG(acdata_res::LOAD), L_DELETE); });
  EXPECT_EQ(LOADUNIT_FIND(EXTNUM{2, 0}, FText<2>("1 ")), 0);
  EXPECT_DOUBLE_EQ(LOAD[BUS_FIND_INDEX(EXTNUM{2, 0})].PC, 0.0);
}

// ------------------------------------------------------------ Shunt page

using AcdataShuntPage = AcdataTest;

constexpr const char* kShuntMarker = "0 / END OF SWITCHED SHUNT DATA";

TEST_F(AcdataShuntPage, ApplyStoresWhatTheFileReads) {
  struct Case {
    const char* name;
    std::string initial;  // device line of the starting file, "" for none
    std::vector<Edit> edits;
    std::string expected;  // device line of the file that reads as the result
  };
  const std::vector<Case> cases = {
      {"new discrete device",
       "",
       {{S_CTRL, "9"}, {S_VMAX, "1.05"}, {S_VMIN, "0.95"}, {S_INITIAL, "10"}, clicked(S_STATUS), {S_UNITS[0], "2"},
        {S_MVAR[0], "10"}},
       "     9   ,'  ', 1,  1.05000,  0.95000,     9   ,  10.00, T, 2,  10.00"},
      {"band of a device changed", "     9   ,'1 ', 1,  1.05000,  0.95000,     9   ,  10.00, T, 2,  10.00",
       {{S_VMAX, "1.03"}, {S_VMIN, "0.97"}}, "     9   ,'1 ', 1,  1.03000,  0.97000,     9   ,  10.00, T, 2,  10.00"},
      {"second set of reactors added", "     9   ,'1 ', 1,  1.05000,  0.95000,     9   ,  10.00, T, 2,  10.00",
       {{S_UNITS[1], "1"}, {S_MVAR[1], "-5"}},
       "     9   ,'1 ', 1,  1.05000,  0.95000,     9   ,  10.00, T, 2,  10.00, 1,  -5.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_edited_case([&](std::string& t) { insert_before(t, kShuntMarker, c.expected); });
    const std::string expected = case_text();
    load_edited_case([&](std::string& t) {
      if (!c.initial.empty()) insert_before(t, kShuntMarker, c.initial);
    });
    DATA_DIALOG_REQUEST request = on_bus(9, ACDATA_PAGE_SHUNT);
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::SHUNT);
      if (c.initial.empty()) choose(p, S_MODE, "Discrete");
      perform(p, c.edits);
      click(p, S_APPLY);
    });
    EXPECT_SAME_CASE(case_text(), expected);
  }
}

TEST_F(AcdataShuntPage, EmptySetOneStoresNothingAndAnEmptiedSetKeepsTheOthersInPlace) {
  const std::string before = case_text();
  DATA_DIALOG_REQUEST request = on_bus(9, ACDATA_PAGE_SHUNT);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::SHUNT);
    choose(p, S_MODE, "Fixed");
    type(p, S_UNITS[0], "2");
    click(p, S_APPLY);  // no Mvar per unit in set 1
  });
  EXPECT_SAME_CASE(case_text(), before);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());

  load_edited_case([&](std::string& t) {
    insert_before(t, kShuntMarker, "     9   ,'1 ', 0,  1.05000,  0.95000,     9   ,  10.00, T, 2,  10.00, 1, -5.00, 3, 2.50");
  });
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::SHUNT);
    EXPECT_EQ(text_of(p, S_MVAR[2]), "2.50 MVAR");
    type(p, S_UNITS[1], "");
    type(p, S_MVAR[1], "");
    click(p, S_APPLY);
  });
  const int d = SHT[BUS_FIND_INDEX(EXTNUM{9, 0})];
  ASSERT_NE(d, 0);
  EXPECT_EQ(SHUNT[d].NB[1], 0);
  EXPECT_DOUBLE_EQ(SHUNT[d].B[1], 0.0);
  EXPECT_EQ(SHUNT[d].NB[2], 3);
  EXPECT_DOUBLE_EQ(SHUNT[d].B[2], 0.025);
}

TEST_F(AcdataShuntPage, DeleteRemovesTheDeviceOnYes) {
  load_edited_case([&](std::string& t) {
    insert_before(t, kShuntMarker, "     9   ,'1 ', 0,  1.05000,  0.95000,     9   ,  10.00, T, 2,  10.00");
  });
  const int bus = BUS_FIND_INDEX(EXTNUM{9, 0});
  ASSERT_NE(SHT[bus], 0);
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  DATA_DIALOG_REQUEST request = on_bus(9, ACDATA_PAGE_SHUNT);
  std::string mode_after;
  int items_after = 0;
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::SHUNT);
    click(p, S_DELETE);
    int s = 0;
    mode_after = text_of(p, S_MODE);
    items_after = ui::DLG_LIST_COUNT(p, S_MODE, s);
  });
  EXPECT_TRUE(box_shown("Delete shunt from bus      9    ?"));
  EXPECT_EQ(SHT[BUS_FIND_INDEX(EXTNUM{9, 0})], 0);
  // The page is left cleared, as a bus without a device shows it: "None"
  // chosen among the four modes.
  EXPECT_EQ(mode_after, "None        ");
  EXPECT_EQ(items_after, 4);
}

// ------------------------------------------------------------ Area page

using AcdataAreaPage = AcdataTest;

constexpr const char* kAreaLineStart = "    1,";

TEST_F(AcdataAreaPage, ApplyStoresWhatTheFileReads) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::string expected;  // the area line of the file that reads as the result
  };
  const std::vector<Case> cases = {
      {"name", {{A_NAME, "NORTH"}}, "    1,     0   ,     0.000,     0.000,'NORTH'"},
      {"scheduled interchange", {{A_INTERCHANGE, "-25.5"}}, "    1,     0   ,   -25.500,     0.000,'No'"},
      {"generator bus as swing", {{A_SWING, "2"}, {A_NAME, "'East side'"}},
       "    1,     2   ,     0.000,     0.000,'East side'"},
      // A load bus cannot hold the area's interchange: cleared without a word.
      {"load bus refused as swing", {{A_SWING, "5"}, {A_NAME, "NORTH"}}, "    1,     0   ,     0.000,     0.000,'NORTH'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_edited_case([&](std::string& t) { replace_line(t, kAreaLineStart, c.expected); });
    const std::string expected = case_text();
    load_case();
    ui::BOXES_SHOWN_CLEAR();
    DATA_DIALOG_REQUEST request = on_bus(5, ACDATA_PAGE_AREA);
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::AREA);
      EXPECT_EQ(text_of(p, A_NAME), "No Name");
      choose(p, A_BOX, "    1/");
      perform(p, c.edits);
      click(p, A_APPLY);
    });
    EXPECT_TRUE(ui::BOXES_SHOWN().empty()) << ui::BOXES_SHOWN().front().text;
    EXPECT_SAME_CASE(case_text(), expected);
  }
  // Every area with buses and a blank code has its number as code.
  EXPECT_EQ(AREA[1].CODE.trimmed(), "1");
}

// The page shows its texts left-adjusted and trimmed: the swing bus's label
// and a code made from the area's number carry no blanks of their formats.
TEST_F(AcdataAreaPage, ShownTextsAreLeftAdjustedAndTrimmed) {
  load_edited_case([&](std::string& t) { replace_line(t, kAreaLineStart, "    1,     1   ,     0.000,     0.000,'NORTH'"); });
  DATA_DIALOG_REQUEST request = on_bus(5, ACDATA_PAGE_AREA);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::AREA);
    choose(p, A_BOX, "    1/");
    click(p, A_APPLY);  // a blank code becomes the area's number
    choose(p, A_BOX, "    1/");
    EXPECT_EQ(text_of(p, A_SWING), "1");
    EXPECT_EQ(text_of(p, A_CODE), "1");
    EXPECT_EQ(text_of(p, A_NAME), "NORTH");
  });
}

TEST_F(AcdataAreaPage, RefusedFieldsKeepTheirValueAndTheRestIsStored) {
  DATA_DIALOG_REQUEST request = on_bus(5, ACDATA_PAGE_AREA);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::AREA);
    choose(p, A_BOX, "    2");
    EXPECT_TRUE(box_shown("Error(Area): Specified Area does not exist."));
    choose(p, A_BOX, "    1/");
    type(p, A_NAME, "");
    type(p, A_INTERCHANGE, "lots");
    type(p, A_CODE, "NRTH");
    click(p, A_APPLY);
  });
  EXPECT_TRUE(box_shown("Error(Area): Invalid Area Name!"));
  EXPECT_TRUE(box_shown("Error(Area): Invalid Interchange value!"));
  EXPECT_EQ(AREA[1].NAME.trimmed(), "No Name");
  EXPECT_EQ(AREA[1].CODE.trimmed(), "NRTH");
  EXPECT_DOUBLE_EQ(AREA[1].PDES, 0.0);
}

// Apply on a number no area of the table has (above 1000) is an area
// without buses; a number below 1 stops Apply without a word.
TEST_F(AcdataAreaPage, ApplyBeyondTheTableSaysTheAreaDoesNotExist) {
  DATA_DIALOG_REQUEST request = on_bus(5, ACDATA_PAGE_AREA);
  for (const auto& row : {std::pair{"1001", true}, std::pair{"99999", true}, std::pair{"0", false},
                          std::pair{"-4", false}, std::pair{"2", true}}) {
    const char* typed = row.first;
    const bool said = row.second;
    SCOPED_TRACE(typed);
    ui::BOXES_SHOWN_CLEAR();
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::AREA);
      type(p, A_BOX, typed);
      click(p, A_APPLY);
    });
    EXPECT_EQ(box_shown("Error(Area): Specified Area does not exist."), said);
  }
}

TEST_F(AcdataAreaPage, LoadModelKeepsThePowerAtTheBusVoltage) {
  // Bus 14 at 0.9 pu: its 14.9 MW unit, constant power, turns 40 % constant
  // current and 20 % constant impedance with the same 14.9 MW at 0.9 pu:
  // P0 = 14.9 / (1 + 0.4 (0.9 - 1) + 0.2 (0.81 - 1)) = 14.9 / 0.922.
  const int bus = BUS_FIND_INDEX(EXTNUM{14, 0});
  BUS[bus].UM = 0.9;
  DATA_DIALOG_REQUEST request = on_bus(14, ACDATA_PAGE_AREA);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::AREA);
    choose(p, A_BOX, "    1/");
    click(p, A_MODEL);
    type(p, A_PI, "40");
    type(p, A_PZ, "20");
    click(p, A_APPLY);
  });
  const int u = LOADUNIT_FIND(EXTNUM{14, 0}, FText<2>("1 "));
  ASSERT_NE(u, 0);
  EXPECT_DOUBLE_EQ(LOADUNIT[u].FIP, 0.4);
  EXPECT_DOUBLE_EQ(LOADUNIT[u].FZP, 0.2);
  EXPECT_NEAR(LOADUNIT[u].PL, 0.149 / 0.922, 1e-12);
  // Reactive shares were left at 0: the reactive load is unchanged.
  EXPECT_DOUBLE_EQ(LOADUNIT[u].QL, 0.05);
}

// ------------------------------------------------------------ Substation page

using AcdataSubstationPage = AcdataTest;

TEST_F(AcdataSubstationPage, ApplyRenamesAndRenumbersTheChosenSubstation) {
  load_edited_case([&](std::string& t) {
    insert_before(t, " 0  / END OF SUBSTATION DATA", "    1, 'FIRST'");
    insert_before(t, " 0  / END OF SUBSTATION DATA", "    2, 'SECOND'");
    // Buses 1 and 2 in substations 1 and 2 (the line's last value).
    replace_line(t, "     1   ,'Bus 1",
                 "     1   ,'Bus 1     HV', 138.0000,  3, 1,     0.000,     0.000,  1,   1,   1.06000,     0.0000,   1.10000,   0.90000,  1,     1");
    replace_line(t, "     2   ,'Bus 2",
                 "     2   ,'Bus 2     HV', 138.0000,  2, 1,     0.000,     0.000,  1,   1,   1.04500,     0.0000,   1.10000,   0.90000,  1,     2");
  });
  ASSERT_GE(SUBST_COUNT, 2);
  DATA_DIALOG_REQUEST request = on_bus(1, ACDATA_PAGE_SUBSTATION);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::SUBSTATION);
    int s = 0;
    EXPECT_EQ(ui::DLG_LIST_COUNT(p, T_LIST, s), SUBST_COUNT);
    choose(p, T_LIST, "     1 - ");
    type(p, T_NUMBER, "77");
    type(p, T_NAME, "PLANT A");
    click(p, T_APPLY);
    std::string line;
    ui::DLG_LIST_GET_ITEM(p, T_LIST, 1, line, s);
    EXPECT_EQ(line, "     1       77 PLANT A     ");
  });
  EXPECT_EQ(SBT[1].NUMBER, 77);
  EXPECT_EQ(SBT[1].NAME.trimmed(), "PLANT A");
}

// A name stored with leading blanks is shown left-adjusted and trimmed.
TEST_F(AcdataSubstationPage, ChosenNameIsShownLeftAdjusted) {
  load_edited_case([&](std::string& t) {
    insert_before(t, " 0  / END OF SUBSTATION DATA", "    1, '  NORTH'");
    replace_line(t, "     1   ,'Bus 1",
                 "     1   ,'Bus 1     HV', 138.0000,  3, 1,     0.000,     0.000,  1,   1,   1.06000,     0.0000,   1.10000,   0.90000,  1,     1");
  });
  ASSERT_GE(SUBST_COUNT, 1);
  ASSERT_EQ(SBT[1].NAME.trimmed(), "  NORTH");
  DATA_DIALOG_REQUEST request = on_bus(1, ACDATA_PAGE_SUBSTATION);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::SUBSTATION);
    choose(p, T_LIST, "     1 - ");
    EXPECT_EQ(text_of(p, T_NAME), "NORTH");
  });
}

}  // namespace
}  // namespace kelvora::acdatatest
