// The AC Data dialog's Bus and Branch pages on the IEEE 14-bus case: an
// Apply stores exactly what the same change made by a script command stores
// (the case written back as a network file is compared), fields that cannot
// be stored are refused with their messages and change nothing, and new
// buses and branches hold the typed values.

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "acdata_case.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"

namespace kelvora::acdatatest {
namespace {

using ui::Dialog;

// Bus page and frame ids.
constexpr int B_STATUS = 2195, B_VOLTAGE = 1017, B_ANGLE = 1019, B_VINF = 1554, B_VSUP = 1555, B_VBASE = 1035,
              B_VSPEC = 1544, B_G = 1030, B_B = 1032, B_SHUNT_STATUS = 2181, B_TYPE = 1005;
constexpr int F_BUS_BOX = 1003, F_AREA = 1027, F_ZONE = 1033, F_APPLY = 1002, F_DELETE = 1009, F_NEIGHBOURS = 1144;
// Branch page ids.
constexpr int R_BUS2 = 1143, R_TYPE = 1142, R_CIRCUIT = 1006, R_NEW = 1003, R_AREA = 1045, R_R = 1050, R_X = 1052,
              R_B = 1054, R_NORMAL = 1068, R_OVERLOAD = 1069, R_EMERGENCY = 1070, R_GFROM = 1153, R_BFROM = 1157,
              R_STFROM = 2179, R_TAP = 1057, R_TAPMAX = 1067, R_BRKTO = 1149, R_APPLY = 1098, R_DELETE = 1312;




// ------------------------------------------------------------ Bus page

struct BusCase {
  const char* name;
  int bus;
  std::vector<Edit> edits;
  std::string script;
};

using AcdataBusPage = AcdataTest;

TEST_F(AcdataBusPage, ApplyStoresWhatTheScriptCommandStores) {
  const std::vector<BusCase> cases = {
      {"voltage", 5, {{B_VOLTAGE, "1.02"}}, "BUS 5 V=1.02"},
      {"angle", 5, {{B_ANGLE, "-7.5"}}, "BUS 5 ANG=-7.5"},
      {"voltage limits", 9, {{B_VINF, "0.93"}, {B_VSUP, "1.06"}}, "BUS 9 VINF=0.93 VSUP=1.06"},
      {"fixed shunt in MW and Mvar", 9, {{B_G, "5"}, {B_B, "-12.5"}}, "BUS 9 GSHT=0.05 BSHT=-0.125"},
      {"fixed shunt out of service", 9, {clicked(B_SHUNT_STATUS)}, "BUS 9 SHTST=F"},
      {"several fields at once", 14, {{B_VOLTAGE, "0.98"}, {B_ANGLE, "3"}, {B_VSUP, "1.2"}},
       "BUS 14 V=0.98 ANG=3 VSUP=1.2"},
  };
  for (const BusCase& c : cases) {
    SCOPED_TRACE(c.name);
    load_case();
    ASSERT_EQ(script(c.script), 0);
    const std::string expected = case_text();

    load_case();
    const std::string before = case_text();
    DATA_DIALOG_REQUEST request = on_bus(c.bus, ACDATA_PAGE_BUS);
    run_dialog(request, [&](Dialog& frame) {
      perform(ACDATA_DIALOG(acdata_res::BUS), c.edits);
      click(frame, F_APPLY);
    });
    const std::string got = case_text();
    EXPECT_CASE_CHANGED(got, before);
    EXPECT_SAME_CASE(got, expected);
  }
}

TEST_F(AcdataBusPage, InvalidFieldsShowTheirMessageAndStoreNothing) {
  struct Bad {
    const char* name;
    std::function<void(Dialog& frame, Dialog& page)> edit;
    std::vector<std::string> messages;
  };
  const std::vector<Bad> cases = {
      {"base voltage 0", [](Dialog&, Dialog& p) { type(p, B_VBASE, "0"); }, {"Invalid Vbase value!"}},
      {"base voltage blank", [](Dialog&, Dialog& p) { type(p, B_VBASE, ""); }, {"Invalid Vbase value!"}},
      {"area 0", [](Dialog& f, Dialog&) { type(f, F_AREA, "0"); }, {"Invalid Area Number!"}},
      {"area 1001", [](Dialog& f, Dialog&) { type(f, F_AREA, "1001"); }, {"Invalid Area Number!"}},
      {"negative zone", [](Dialog& f, Dialog&) { type(f, F_ZONE, "-2"); }, {"Invalid Zone Number!"}},
      // Every check is still made after the first failure.
      {"area, zone and base together",
       [](Dialog& f, Dialog& p) {
         type(f, F_AREA, "0");
         type(f, F_ZONE, "-1");
         type(p, B_VBASE, "-5");
       },
       {"Invalid Area Number!", "Invalid Zone Number!", "Invalid Vbase value!"}},
      {"bus number 0", [](Dialog& f, Dialog&) { type(f, F_BUS_BOX, "0 NOBUS"); }, {"Error(Bus): Invalid Bus Number!"}},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    load_case();
    ui::BOXES_SHOWN_CLEAR();
    const std::string before = case_text();
    DATA_DIALOG_REQUEST request = on_bus(5, ACDATA_PAGE_BUS);
    run_dialog(request, [&](Dialog& frame) {
      type(ACDATA_DIALOG(acdata_res::BUS), B_VOLTAGE, "1.05");
      c.edit(frame, ACDATA_DIALOG(acdata_res::BUS));
      click(frame, F_APPLY);
    });
    for (const std::string& m : c.messages) EXPECT_TRUE(box_shown(m)) << m;
    EXPECT_SAME_CASE(case_text(), before);
  }
}

TEST_F(AcdataBusPage, ShowsTheBusInItsFieldsAndPanel) {
  DATA_DIALOG_REQUEST request = on_bus(9, ACDATA_PAGE_BUS);
  run_dialog(request, [&](Dialog& frame) {
    Dialog& p = ACDATA_DIALOG(acdata_res::BUS);
    EXPECT_EQ(text_of(p, B_TYPE), "PQ ");
    EXPECT_EQ(text_of(p, B_VOLTAGE), "1.000 pu");
    EXPECT_EQ(text_of(p, B_VBASE), "138.000 kV");
    // 0.19 pu on the 100 MVA base.
    EXPECT_EQ(text_of(p, B_B), "19.000 MVAR");
    EXPECT_EQ(text_of(frame, F_AREA), "1");
    // Bus 9 is linked to 4, 7, 10 and 14.
    int s = 0;
    EXPECT_EQ(ui::DLG_LIST_COUNT(frame, F_NEIGHBOURS, s), 4);
    // No device controls the voltage of bus 9: the set point is not offered.
    bool on = true;
    ui::DLG_GET_ENABLE(p, B_VSPEC, on, s);
    EXPECT_FALSE(on);
  });
  // A generator bus controls itself: its set point is offered and an
  // entered one reaches its unit.
  load_case();
  request = on_bus(3, ACDATA_PAGE_BUS);
  run_dialog(request, [&](Dialog& frame) {
    Dialog& p = ACDATA_DIALOG(acdata_res::BUS);
    int s = 0;
    bool on = false;
    ui::DLG_GET_ENABLE(p, B_VSPEC, on, s);
    EXPECT_TRUE(on);
    type(p, B_VSPEC, "1.03");
    click(frame, F_APPLY);
  });
  const int bus3 = BUS_FIND_INDEX(EXTNUM{3, 0});
  ASSERT_NE(bus3, 0);
  EXPECT_DOUBLE_EQ(GENUNIT[GEN[bus3].LIST].VSET, 1.03);
}

TEST_F(AcdataBusPage, NewBusFromTheMenuHoldsTheTypedValues) {
  // A bus without branches is an island of its own: with automatic swings
  // the network build would switch it off as dead, which is not what this
  // test is about.
  PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;
  DATA_DIALOG_REQUEST request;
  run_dialog(request, [&](Dialog& frame) {
    EXPECT_EQ(text_of(frame, F_BUS_BOX), " ");
    Dialog& p = ACDATA_DIALOG(acdata_res::BUS);
    type(frame, F_BUS_BOX, "    99 NEW BUS");
    type(frame, F_AREA, "2");
    type(frame, F_ZONE, "1");
    click(p, B_STATUS);
    type(p, B_VOLTAGE, "1.01");
    type(p, B_ANGLE, "-3");
    type(p, B_VBASE, "230");
    type(p, B_VINF, "0.95");
    type(p, B_VSUP, "1.05");
    click(frame, F_APPLY);
  });
  const int i = BUS_FIND_INDEX(EXTNUM{99, 0});
  ASSERT_NE(i, 0);
  EXPECT_EQ(BUS[i].NAME.trimmed(), "NEW BUS");
  EXPECT_EQ(BUS[i].AREA, 2);
  EXPECT_DOUBLE_EQ(BUS[i].UM, 1.01);
  EXPECT_NEAR(BUS[i].UA, -3.0 * 3.14159265359 / 180.0, 1e-12);
  EXPECT_DOUBLE_EQ(BUS[i].KV, 230.0);
  EXPECT_DOUBLE_EQ(BUS[i].VMIN, 0.95);
  EXPECT_DOUBLE_EQ(BUS[i].VMAX, 1.05);
  EXPECT_TRUE(IS_TRUE(BUS[i].STATUS));
  EXPECT_EQ(BUS[i].TB, 0);
  EXPECT_EQ(BUS_COUNT(), 15);
}

TEST_F(AcdataBusPage, NewSymbolRequestEndsWithTheNewBus) {
  DATA_DIALOG_REQUEST request;
  request.origin = DLG_ORIGIN_NEW_SYMBOL;
  request.first_page = ACDATA_PAGE_BUS;
  run_dialog(request, [&](Dialog& frame) {
    type(frame, F_BUS_BOX, "   120.3 DRAWN");
    type(frame, F_AREA, "1");
    type(ACDATA_DIALOG(acdata_res::BUS), B_VBASE, "13.8");
    click(frame, F_APPLY);
    EXPECT_FALSE(ui::DLG_IS_OPEN(frame));
  });
  EXPECT_EQ(request.bus.main, 120);
  EXPECT_EQ(request.bus.sub, 3);
  EXPECT_NE(BUS_FIND_INDEX(EXTNUM{120, 3}), 0);
}

// Draw follows one rule for every bus: enabled when the dialog was opened on
// a bus, greyed when it was opened for a new symbol, whether or not a device
// controls the voltage of the bus shown (bus 3 has a generator, bus 9 none).
TEST_F(AcdataBusPage, DrawIsEnabledAlikeForEveryBus) {
  constexpr int kDraw = 1566;
  auto draw_enabled = [](Dialog& frame, int bus) {
    int s = 0;
    const int n = ui::DLG_LIST_COUNT(frame, F_BUS_BOX, s);
    for (int i = 1; i <= n; ++i) {
      std::string item;
      ui::DLG_LIST_GET_ITEM(frame, F_BUS_BOX, i, item, s);
      std::int32_t number = 0;
      if (std::sscanf(item.c_str(), "%d", &number) == 1 && number == bus) {
        ui::DLG_USER_SELECT(frame, F_BUS_BOX, i, s);
        break;
      }
    }
    EXPECT_EQ(text_of(frame, F_BUS_BOX).find(std::to_string(bus)) != std::string::npos, true) << bus;
    bool on = false;
    ui::DLG_GET_ENABLE(ACDATA_DIALOG(acdata_res::BUS), kDraw, on, s);
    return on;
  };
  for (int bus : {3, 9}) {
    DATA_DIALOG_REQUEST request = on_bus(bus, ACDATA_PAGE_BUS);
    run_dialog(request, [&](Dialog& frame) {
      EXPECT_TRUE(draw_enabled(frame, 3)) << "opened on " << bus;
      EXPECT_TRUE(draw_enabled(frame, 9)) << "opened on " << bus;
    });
  }
  DATA_DIALOG_REQUEST request;
  request.origin = DLG_ORIGIN_NEW_SYMBOL;
  request.first_page = ACDATA_PAGE_BUS;
  run_dialog(request, [&](Dialog& frame) {
    EXPECT_FALSE(draw_enabled(frame, 9));
    EXPECT_FALSE(draw_enabled(frame, 3));
  });
}

TEST_F(AcdataBusPage, DeleteAsksAndRemovesTheBusWithItsBranches) {
  const int branches = BRANCH_COUNT;
  // Answered No: nothing changes.
  const std::string before = case_text();
  DATA_DIALOG_REQUEST request = on_bus(14, ACDATA_PAGE_BUS);
  run_dialog(request, [&](Dialog& frame) { click(frame, F_DELETE); });
  EXPECT_SAME_CASE(case_text(), before);
  ASSERT_FALSE(ui::BOXES_SHOWN().empty());
  EXPECT_EQ(ui::BOXES_SHOWN().back().caption, "Delete Bus");
  EXPECT_EQ(ui::BOXES_SHOWN().back().text, "Are you sure you want to remove bus     14    Bus 14    LV ?");

  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  run_dialog(request, [&](Dialog& frame) { click(frame, F_DELETE); });
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{14, 0}), 0);
  EXPECT_EQ(BUS_COUNT(), 13);
  // Bus 14 ends the branches 9-14 and 13-14.
  EXPECT_EQ(BRANCH_COUNT, branches - 2);
}

TEST_F(AcdataBusPage, UncheckedStatusOpensEveryBranchAtTheBus) {
  DATA_DIALOG_REQUEST request = on_bus(14, ACDATA_PAGE_BUS);
  run_dialog(request, [&](Dialog& frame) {
    click(ACDATA_DIALOG(acdata_res::BUS), B_STATUS);
    click(frame, F_APPLY);
  });
  const int i = BUS_FIND_INDEX(EXTNUM{14, 0});
  ASSERT_NE(i, 0);
  EXPECT_FALSE(IS_TRUE(BUS[i].STATUS));
  int open = 0;
  for (int k = 1; k <= BRANCH_COUNT; ++k)
    if ((BRANCH[k].FROMBUS.main == 14 || BRANCH[k].TOBUS.main == 14) && !IS_TRUE(BRANCH[k].BRKF) &&
        !IS_TRUE(BRANCH[k].BRKT))
      ++open;
  EXPECT_EQ(open, 2);
}

// The solved voltages of the case in memory by bus number: magnitude (pu) and
// angle (degrees).
std::map<int, std::pair<double, double>> solved_voltages() {
  std::map<int, std::pair<double, double>> v;
  for (int i = 1; i <= BUS.count(); ++i) v[BUS[i].NUM.main] = {BUS[i].UM, BUS[i].UA * 180.0 / M_PI};
  return v;
}

int swing_buses() {
  int n = 0;
  for (int i = 1; i <= BUS.count(); ++i) n += BUS[i].TB == 3 ? 1 : 0;
  return n;
}

// The swing bus made a PV bus with bus 2 made swing in its place, or left
// without its only unit: the case in memory solves, without a complaint about
// a second swing bus, as the same case saved and read again does. Moving the
// swing to bus 2 gives the published IEEE 14 solution (bus 1 holds its
// printed 232.4 MW) with the angles counted from bus 2.
TEST_F(AcdataBusPage, FormerSwingBusNoLongerStandsForItsIsland) {
  int s = 0;
  const std::vector<filestest::Ieee14Bus> printed = filestest::build_ieee14(s);
  ASSERT_EQ(s, 0);
  double bus2_printed_angle = 0.0;
  for (const auto& b : printed)
    if (b.number == 2) bus2_printed_angle = b.angle_deg;
  struct Case {
    const char* name;
    std::function<void()> edit;
    bool published;
  };
  const auto set_type = [](int bus, int index) {
    DATA_DIALOG_REQUEST request = on_bus(bus, ACDATA_PAGE_BUS);
    run_dialog(request, [&](Dialog& frame) {
      int st = 0;
      ui::DLG_USER_SELECT(ACDATA_DIALOG(acdata_res::BUS), B_TYPE, index, st);
      EXPECT_EQ(st, 0);
      click(frame, F_APPLY);
    });
  };
  const std::vector<Case> cases = {
      {"swing moved from bus 1 to bus 2",
       [&] {
         set_type(2, 3);  // SW
         set_type(1, 2);  // PV
       },
       true},
      {"only unit of the swing bus deleted",
       [] {
         ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
         DATA_DIALOG_REQUEST request = on_bus(1, ACDATA_PAGE_GEN);
         run_dialog(request, [](Dialog&) { click(ACDATA_DIALOG(acdata_res::GEN), 1396); });
       },
       false},
  };
  // Both solutions to well below the printed digits, whatever start each has.
  PRM_MISMATCH_TOL = 1e-9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_case();
    c.edit();
    ui::MSGWIN_CLEAR();
    int built = 0;
    NETWORK_BUILD_AFTER_READ(built);
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(message_line_shown("has already one swing bus"));
    EXPECT_EQ(swing_buses(), 1);
    PF_RUN_QUIET(s);
    ASSERT_EQ(s, 0);
    const auto edited = solved_voltages();

    const std::string file = scratch("former_swing.ntw").string();
    CASE_FILE_SAVE(s, file);
    ASSERT_EQ(s, 0);
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network_read, true), 0);
    PF_RUN_QUIET(s);
    ASSERT_EQ(s, 0);
    const auto reread = solved_voltages();
    ASSERT_EQ(edited.size(), reread.size());
    for (const auto& [number, v] : reread) {
      EXPECT_NEAR(edited.at(number).first, v.first, 1e-8) << "bus " << number;
      EXPECT_NEAR(edited.at(number).second, v.second, 1e-6) << "bus " << number;
    }
    if (!c.published) continue;
    for (const auto& b : printed) {
      EXPECT_NEAR(edited.at(b.number).first, b.v, 2e-3) << "bus " << b.number;
      EXPECT_NEAR(edited.at(b.number).second, b.angle_deg - bus2_printed_angle, 0.05) << "bus " << b.number;
    }
  }
}

// ------------------------------------------------------------ Branch page

struct BranchCase {
  const char* name;
  int from, to;
  std::vector<Edit> edits;
  std::string script;
};

using AcdataBranchPage = AcdataTest;

TEST_F(AcdataBranchPage, ApplyStoresWhatTheScriptCommandStores) {
  const std::vector<BranchCase> cases = {
      {"resistance", 1, 2, {{R_R, "0.02"}}, "BRANCH 1 2 1 R=0.02"},
      {"reactance and charging", 1, 2, {{R_X, "0.07"}, {R_B, "0.06"}}, "BRANCH 1 2 1 X=0.07 BSH=0.06"},
      {"ratings", 2, 3, {{R_NORMAL, "150"}, {R_OVERLOAD, "180"}, {R_EMERGENCY, "200"}},
       "BRANCH 2 3 1 NORMAL=150 OVERL=180 EMERG=200"},
      {"to end opened", 2, 3, {clicked(R_BRKTO)}, "BRANCH 2 3 1 BRKT=F"},
      {"end shunt in MW and Mvar", 2, 3, {{R_GFROM, "1.5"}, {R_BFROM, "-3"}, clicked(R_STFROM)},
       "BRANCH 2 3 1 GSHTFR=0.015 BSHTFR=-0.03 SHTFST=T"},
      {"transformer tap", 4, 7, {{R_TAP, "0.97"}}, "BRANCH 4 7 1 TAP=0.97"},
      {"seen from its to bus", 7, 4, {{R_TAP, "1.01"}}, "BRANCH 4 7 1 TAP=1.01"},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.name);
    load_case();
    ASSERT_EQ(script(c.script), 0);
    const std::string expected = case_text();

    load_case();
    const std::string before = case_text();
    DATA_DIALOG_REQUEST request = on_bus(c.from, ACDATA_PAGE_BRANCH, c.to, "1");
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::BRANCH);
      perform(p, c.edits);
      click(p, R_APPLY);
    });
    const std::string got = case_text();
    EXPECT_CASE_CHANGED(got, before);
    EXPECT_SAME_CASE(got, expected);
  }
}

TEST_F(AcdataBranchPage, InvalidFieldsShowTheirMessageAndStoreNothing) {
  struct Bad {
    const char* name;
    std::function<void(Dialog& page)> edit;
    std::string message;
  };
  const std::vector<Bad> cases = {
      {"area 0", [](Dialog& p) { type(p, R_AREA, "0"); }, "Invalid Branch Area Number!"},
      {"new branch over an existing circuit",
       [](Dialog& p) {
         click(p, R_NEW);
         type(p, R_BUS2, "     2 Bus 2");
         type(p, R_CIRCUIT, "1");
       },
       "Error(Branch): Circuit exists already!"},
      {"other bus missing", [](Dialog& p) { type(p, R_BUS2, "    77 NOWHERE"); }, "Error(Branch): Bus To does not exist"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    load_case();
    ui::BOXES_SHOWN_CLEAR();
    const std::string before = case_text();
    DATA_DIALOG_REQUEST request = on_bus(1, ACDATA_PAGE_BRANCH, 2, "1");
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::BRANCH);
      type(p, R_R, "0.5");
      c.edit(p);
      click(p, R_APPLY);
    });
    EXPECT_TRUE(box_shown(c.message)) << c.message;
    EXPECT_SAME_CASE(case_text(), before);
  }
}

TEST_F(AcdataBranchPage, ShowsTheStoredBranchInEnteredUnits) {
  DATA_DIALOG_REQUEST request = on_bus(4, ACDATA_PAGE_BRANCH, 7, "1");
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::BRANCH);
    // IEEE 14-bus transformer 4-7: X 0.20912, ratio 0.978.
    EXPECT_EQ(text_of(p, R_TYPE), "Trafo");
    EXPECT_EQ(text_of(p, R_CIRCUIT), "1");
    EXPECT_EQ(text_of(p, R_X), "0.20912");
    EXPECT_EQ(text_of(p, R_R), "0.00000");
    EXPECT_EQ(text_of(p, R_TAP), "0.9780");
    EXPECT_EQ(text_of(p, R_TAPMAX), "0.9780");
    EXPECT_EQ(text_of(p, 1161), "Bus To");
  });
}

TEST_F(AcdataBranchPage, NewBranchHoldsTheTypedValues) {
  const int before = BRANCH_COUNT;
  DATA_DIALOG_REQUEST request = on_bus(14, ACDATA_PAGE_BRANCH);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::BRANCH);
    click(p, R_NEW);
    int s = 0;
    EXPECT_EQ(ui::DLG_LIST_COUNT(p, R_BUS2, s), 14);
    type(p, R_BUS2, "     1 Bus 1");
    type(p, R_CIRCUIT, "2");
    type(p, R_AREA, "1");
    type(p, R_R, "0.01");
    type(p, R_X, "0.1");
    type(p, R_B, "0.02");
    click(p, 1150);
    click(p, R_BRKTO);
    click(p, R_APPLY);
  });
  ASSERT_EQ(BRANCH_COUNT, before + 1);
  const int k = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(EXTNUM{14, 0}), BUS_FIND_INDEX(EXTNUM{1, 0}), FText<2>("2 "));
  ASSERT_NE(k, 0);
  const BRANCH_REC& r = BRANCH[k];
  // y = 1 / (0.01 + j0.1) = 0.990099 - j9.90099
  EXPECT_NEAR(r.G, 0.01 / 0.0101, 1e-9);
  EXPECT_NEAR(r.B, -0.1 / 0.0101, 1e-9);
  EXPECT_DOUBLE_EQ(r.BSH, 0.02);
  EXPECT_EQ(r.KIND, BRANCH_KIND_LINE);
  EXPECT_EQ(r.FROMBUS.main, 14);
  EXPECT_TRUE(IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT));
}

// A line drawn from one bus to another. Between buses 1 and 2 a branch
// exists: it is offered, the page names bus 2, and Apply ties the symbol to it
// without doubling it. Between 1 and 3 none does: the page is left cleared
// (Existing mode, Bus 2 and #Circ blank, #Circ greyed) with bus 1's branch
// list, its two ends 1-2 and 1-5; the branch is added through New Branch.
TEST_F(AcdataBranchPage, DrawnLineIsOfferedItsBranchOrALeftClearedPage) {
  struct Case {
    int to;
    bool exists;
  };
  for (const Case c : {Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.to);
    load_case();
    const int before = BRANCH_COUNT;
    DATA_DIALOG_REQUEST request = on_bus(1, ACDATA_PAGE_BRANCH, c.to, "-1");
    request.origin = DLG_ORIGIN_NEW_SYMBOL;
    ui::MSGWIN_CLEAR();
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::BRANCH);
      const std::string bus2 = text_of(p, R_BUS2);
      bool fresh = true, circuit_on = true;
      int s = 0;
      ui::DLG_GET_CHECK(p, R_NEW, fresh, s);
      EXPECT_FALSE(fresh);
      if (c.exists) {
        ASSERT_GE(bus2.size(), 9u) << bus2;
        EXPECT_EQ(EXTNUM_FROM_TEXT(bus2.substr(0, 9)).main, c.to) << bus2;
        // The branch's own values are shown: 1-2 has X = 0.05917.
        EXPECT_NE(text_of(p, R_X).find("0.05917"), std::string::npos) << text_of(p, R_X);
      } else {
        EXPECT_EQ(bus2.find_first_not_of(' '), std::string::npos) << bus2;
        EXPECT_EQ(text_of(p, R_CIRCUIT).find_first_not_of(' '), std::string::npos) << text_of(p, R_CIRCUIT);
        ui::DLG_GET_ENABLE(p, R_CIRCUIT, circuit_on, s);
        EXPECT_FALSE(circuit_on);
        EXPECT_EQ(ui::DLG_LIST_COUNT(p, R_BUS2, s), 2);
        click(p, R_NEW);
        type(p, R_BUS2, "     3    Bus 3     HV");
        type(p, R_CIRCUIT, "1");
        type(p, R_AREA, "1");
        type(p, R_R, "0.01");
        type(p, R_X, "0.1");
      }
      click(p, R_APPLY);
    });
    EXPECT_EQ(BRANCH_COUNT, before + (c.exists ? 0 : 1));
    EXPECT_EQ(request.bus2.main == c.to || request.bus.main == c.to, true);
    const int k = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(request.bus), BUS_FIND_INDEX(request.bus2), request.id);
    EXPECT_NE(k, 0) << "the symbol's branch";
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) EXPECT_EQ(l.find("is duplicated"), std::string::npos) << l;
  }
}

TEST_F(AcdataBranchPage, SeriesCapacitorStaysOneAfterApply) {
  const int k = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(EXTNUM{1, 0}), BUS_FIND_INDEX(EXTNUM{5, 0}), FText<2>("1 "));
  ASSERT_NE(k, 0);
  BRANCH[k].KIND = BRANCH_KIND_SERIES_CAP;
  const std::string before = case_text();
  DATA_DIALOG_REQUEST request = on_bus(1, ACDATA_PAGE_BRANCH, 5, "1");
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::BRANCH);
    EXPECT_EQ(text_of(p, R_TYPE), "");
    click(p, R_APPLY);
  });
  const int again = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(EXTNUM{1, 0}), BUS_FIND_INDEX(EXTNUM{5, 0}), FText<2>("1 "));
  ASSERT_NE(again, 0);
  EXPECT_EQ(BRANCH[again].KIND, BRANCH_KIND_SERIES_CAP);
  EXPECT_SAME_CASE(case_text(), before);
}

// Apply on an untouched page keeps values too wide for their fields (shown
// whole then): a reactance of 1000 pu and more, as an open tie is sometimes
// given, or -100 pu and less, and ratings of a million MVA.
TEST_F(AcdataBranchPage, ApplyUnchangedKeepsValuesTooWideForTheirFields) {
  const struct {
    const char* script;
    const char *x, *normal;  // nullptr: too wide for the field
  } cases[] = {{"BRANCH 2 3 1 X=0.5 NORMAL=150", "0.50000", "150.0"},
               {"BRANCH 2 3 1 X=999.5 NORMAL=999999.5", "999.50000", "999999.5"},
               {"BRANCH 2 3 1 X=9999 NORMAL=1500000", nullptr, nullptr},
               {"BRANCH 2 3 1 X=-250.5 NORMAL=12345678", nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    load_case();
    ASSERT_EQ(script(c.script), 0);
    const std::string before = case_text();
    ui::BOXES_SHOWN_CLEAR();
    std::string x, normal;
    DATA_DIALOG_REQUEST request = on_bus(2, ACDATA_PAGE_BRANCH, 3, "1");
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::BRANCH);
      x = text_of(p, R_X);
      normal = text_of(p, R_NORMAL);
      click(p, R_APPLY);
    });
    for (const std::string& t : {x, normal}) EXPECT_EQ(t.find('*'), std::string::npos) << t;
    if (c.x != nullptr) EXPECT_EQ(x, c.x);
    if (c.normal != nullptr) EXPECT_EQ(normal, c.normal);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_SAME_CASE(case_text(), before);
  }
}

TEST_F(AcdataBranchPage, DeleteNamesTheWholeBranchAndRemovesItOnYes) {
  const int before = BRANCH_COUNT;
  DATA_DIALOG_REQUEST request = on_bus(13, ACDATA_PAGE_BRANCH, 14, "1");
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::NO);
  run_dialog(request, [&](Dialog&) { click(ACDATA_DIALOG(acdata_res::BRANCH), R_DELETE); });
  EXPECT_EQ(BRANCH_COUNT, before);
  ASSERT_FALSE(ui::BOXES_SHOWN().empty());
  EXPECT_EQ(ui::BOXES_SHOWN().back().caption, "Confirmation: Branch Delete");
  EXPECT_NE(ui::BOXES_SHOWN().back().text.find("#1"), std::string::npos) << ui::BOXES_SHOWN().back().text;

  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  run_dialog(request, [&](Dialog&) { click(ACDATA_DIALOG(acdata_res::BRANCH), R_DELETE); });
  EXPECT_EQ(BRANCH_COUNT, before - 1);
  EXPECT_EQ(BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(EXTNUM{13, 0}), BUS_FIND_INDEX(EXTNUM{14, 0}), FText<2>("1 ")), 0);
}

}  // namespace
}  // namespace kelvora::acdatatest

namespace kelvora::acdatatest {
namespace {

using AcdataOpeners = AcdataTest;

// The texts a report-table row hands over open the dialog on their element.
TEST_F(AcdataOpeners, ReportRowTextOpensThePageOfItsElement) {
  struct Case {
    std::string text;
    int page;
    int resource;
    int field;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"BU 9                ", ACDATA_PAGE_BUS, acdata_res::BUS, 1032, "19.000 MVAR"},
      {"GU 2         1      ", ACDATA_PAGE_GEN, acdata_res::GEN, 1387, "40.00 MW"},
      {"LU 5         1      ", ACDATA_PAGE_LOAD, acdata_res::LOAD, 1355, "7.60 MW"},
      {"C 4       7        1", ACDATA_PAGE_BRANCH, acdata_res::BRANCH, 1052, "0.20912"},
      // Bus tokens that fill their 8 columns run into each other.
      {"C 000004.0000007.0 1", ACDATA_PAGE_BRANCH, acdata_res::BRANCH, 1052, "0.20912"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool shown = false;
    ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [&](Dialog& frame) {
      shown = true;
      int s = 0, tab = 0;
      ui::DLG_GET_INT(frame, 1004, tab, s);
      EXPECT_EQ(tab, c.page);
      EXPECT_EQ(text_of(ACDATA_DIALOG(c.resource), c.field), c.shown);
    });
    EXPECT_TRUE(ACDATA_OPEN_FOR_ELEMENT(c.text));
    EXPECT_TRUE(shown);
  }
  // A machine row belongs to the dynamic data: not this dialog.
  EXPECT_FALSE(ACDATA_OPEN_FOR_ELEMENT("SG 1                "));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

}  // namespace
}  // namespace kelvora::acdatatest
