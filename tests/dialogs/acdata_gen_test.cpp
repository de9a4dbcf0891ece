// The AC Data dialog's Gen page on the IEEE 14-bus case: Apply stores
// exactly what the same change made by a script command or read from a
// network file stores, field edits stay in the dialog's copy until Apply,
// the plant dispatch shares a typed total by the joint control mode, and
// refused entries say so and store nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acdata_case.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"

namespace kelvora::acdatatest {
namespace {

using ui::Dialog;

constexpr int G_ID = 1380, G_STATUS = 1382, G_BLOCKED = 1582, G_PGEN = 1387, G_PMIN = 1390, G_PMAX = 1407,
              G_QGEN = 1388, G_QMIN = 1392, G_QMAX = 1394, G_VSPEC = 1399, G_GROUP = 1590, G_COUNTS = 2137,
              G_PLANT_P = 1574, G_SPIN_P = 1575, G_PLANT_PMAX = 1576, G_MODE_MAX = 1584, G_APPLY = 1099,
              G_DELETE = 1396;


int unit_of(int bus, const char* id) { return GEN_FIND_UNIT(EXTNUM{bus, 0}, FText<2>(id)); }

using AcdataGenPage = AcdataTest;

TEST_F(AcdataGenPage, ApplyStoresWhatTheScriptCommandStores) {
  struct Case {
    const char* name;
    int bus;
    std::vector<Edit> edits;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"active power", 2, {{G_PGEN, "30"}}, "GENUNIT 2 ID=1 PG=30"},
      {"reactive limits", 3, {{G_QMAX, "60"}, {G_QMIN, "-10"}}, "GENUNIT 3 ID=1 QMAX=60 QMIN=-10"},
      {"active limits", 6, {{G_PMAX, "80"}, {G_PMIN, "10"}}, "GENUNIT 6 ID=1 PMAX=80 PMIN=10"},
      {"out of service", 8, {{G_STATUS, "", true}}, "GENUNIT 8 ID=1 STAT=F"},
      {"blocked", 8, {{G_BLOCKED, "", true}}, "GENUNIT 8 ID=1 BLCK=T STAT=F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_case();
    ASSERT_EQ(script(c.script), 0);
    const std::string expected = case_text();
    load_case();
    const std::string before = case_text();
    DATA_DIALOG_REQUEST request = on_bus(c.bus, ACDATA_PAGE_GEN);
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::GEN);
      EXPECT_EQ(text_of(p, G_ID), "1 ");
      perform(p, c.edits);
      click(p, G_APPLY);
    });
    const std::string got = case_text();
    EXPECT_CASE_CHANGED(got, before);
    EXPECT_SAME_CASE(got, expected);
  }
}

TEST_F(AcdataGenPage, NewUnitStoresWhatTheFileReads) {
  load_edited_case([](std::string& t) {
    insert_before(t, "     3   ,'1 ',     0.000,     23.400",
                  "     2   ,'2 ',    20.000,      5.000,     30.000,    -10.000,   1.04500,      2   ,    100.000,"
                  "   0.00000,   0.00000,   1.00000,  1, 100.0,      50.000,       0.000,   10");
  });
  const std::string expected = case_text();
  load_case();
  DATA_DIALOG_REQUEST request = on_bus(2, ACDATA_PAGE_GEN);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::GEN);
    // The fields still show unit 1, whose other values the new unit takes.
    perform(p, {{G_ID, "2"}, {G_PGEN, "20"}, {G_QGEN, "5"}, {G_QMAX, "30"}, {G_QMIN, "-10"}, {G_PMAX, "50"},
                {G_PMIN, "0"}});
    click(p, G_APPLY);
    EXPECT_EQ(text_of(p, G_COUNTS), "# Units: Connected =   2 / Maximum =   2");
  });
  EXPECT_SAME_CASE(case_text(), expected);
}

TEST_F(AcdataGenPage, FieldEditsStayInTheCopyUntilApply) {
  const int u = unit_of(2, "1");
  ASSERT_NE(u, 0);
  DATA_DIALOG_REQUEST request = on_bus(2, ACDATA_PAGE_GEN);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::GEN);
    type(p, G_PGEN, "150");
    int s = 0;
    ui::DLG_USER_LEAVE(p, G_PGEN, s);
    EXPECT_EQ(text_of(p, G_PGEN), "150.00 MW");
    EXPECT_DOUBLE_EQ(GENUNIT2[u].PGEN, 1.5);
    EXPECT_DOUBLE_EQ(GENUNIT[u].PGEN, 0.4);
    // Letters read as 0 after the box that names the field.
    type(p, G_PMAX, "lots");
    ui::DLG_USER_LEAVE(p, G_PMAX, s);
    EXPECT_TRUE(box_shown("Pmax"));
    EXPECT_DOUBLE_EQ(GENUNIT2[u].PMAX, 0.0);
    EXPECT_DOUBLE_EQ(GENUNIT[u].PMAX, 99.99);
  });
  // Closed without Apply: nothing reached the unit table.
  EXPECT_DOUBLE_EQ(GENUNIT[u].PGEN, 0.4);
}

TEST_F(AcdataGenPage, PlantPositionSharesTheTotalByCapability) {
  // Bus 2 with units of 100 MW (group 10) and 50 MW (group 11), mode Maximize.
  load_edited_case([](std::string& t) {
    replace_line(t, "     2   ,'1 ',    40.000",
                 "     2   ,'1 ',    40.000,     42.400,     50.000,    -40.000,   1.04500,      2   ,    100.000,"
                 "   0.00000,   0.00000,   1.00000,  1, 100.0,     100.000,       0.000,   10");
    insert_before(t, "     3   ,'1 ',     0.000,     23.400",
                  "     2   ,'2 ',     0.000,      0.000,     25.000,    -20.000,   1.04500,      2   ,    100.000,"
                  "   0.00000,   0.00000,   1.00000,  0, 100.0,      50.000,       0.000,   11");
  });
  const int bus = BUS_FIND_INDEX(EXTNUM{2, 0});
  GEN[bus].MODE = genmode::MAX;
  DATA_DIALOG_REQUEST request = on_bus(2, ACDATA_PAGE_GEN);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::GEN);
    EXPECT_EQ(text_of(p, G_PLANT_PMAX), "150.00");
    int s = 0;
    ui::DLG_USER_POSITION(p, G_SPIN_P, 40, s);
    EXPECT_EQ(s, 0);
    // 40 steps of 1.5 MW: 60 MW, shared 2 : 1 by the groups' maximum.
    EXPECT_EQ(text_of(p, G_PLANT_P), "60.00");
    click(p, G_APPLY);
  });
  const int u1 = unit_of(2, "1"), u2 = unit_of(2, "2");
  ASSERT_NE(u1, 0);
  ASSERT_NE(u2, 0);
  EXPECT_NEAR(GENUNIT[u1].PGEN, 0.4, 1e-12);
  EXPECT_NEAR(GENUNIT[u2].PGEN, 0.2, 1e-12);
  EXPECT_TRUE(IS_TRUE(GENUNIT[u1].STAT) && IS_TRUE(GENUNIT[u2].STAT));
  EXPECT_EQ(GEN[bus].MODE, genmode::MAX);
}

TEST_F(AcdataGenPage, RefusedApplyAndDelete) {
  const std::string before = case_text();
  ui::MSGWIN_CLEAR();
  DATA_DIALOG_REQUEST request = on_bus(3, ACDATA_PAGE_GEN);
  run_dialog(request, [&](Dialog&) {
    Dialog& p = ACDATA_DIALOG(acdata_res::GEN);
    type(p, G_VSPEC, "0");
    type(p, G_PGEN, "12");
    click(p, G_APPLY);
    type(p, G_VSPEC, "1.01");
    type(p, G_ID, "");
    click(p, G_APPLY);
    click(p, G_DELETE);  // answered No
  });
  EXPECT_TRUE(box_shown("Invalid Specified Voltage value!"));
  EXPECT_TRUE(message_line_shown("Warning(Gen): Gen Unit Id can not be blank!"));
  // The bus number trimmed and right-justified in its 9 columns.
  EXPECT_TRUE(box_shown("Delete gen unit from bus         3 ?"));
  EXPECT_SAME_CASE(case_text(), before);

  // Yes: bus 3 loses its only unit and is no longer a voltage-controlled bus.
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  run_dialog(request, [&](Dialog&) { click(ACDATA_DIALOG(acdata_res::GEN), G_DELETE); });
  EXPECT_EQ(unit_of(3, "1"), 0);
  EXPECT_EQ(BUS[BUS_FIND_INDEX(EXTNUM{3, 0})].TB, 0);
}

// The step-up transformer of a unit comes back from Apply as it was when the
// user does not touch it, also a value too wide for the nine columns of Rt
// and Xt (the condenser at bus 8 has the bus's only branch).
TEST_F(AcdataGenPage, StepUpImpedanceTooWideForItsFieldComesBackFromApply) {
  constexpr int G_RT = 1544, G_XT = 2079;
  const struct {
    double rt, xt;
    const char *rt_shown, *xt_shown;  // nullptr: too wide for F9.4
  } cases[] = {{0.0025, 0.15, "   0.0025", "   0.1500"},
               {9999.5, -999.25, "9999.5000", "-999.2500"},
               {12345.678, -1234.5, nullptr, nullptr},
               {0.5, 2.5e6, "   0.5000", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rt);
    load_case();
    const int u = unit_of(8, "1");
    ASSERT_NE(u, 0);
    GENUNIT[u].RT = c.rt;
    GENUNIT[u].XT = c.xt;
    ui::BOXES_SHOWN_CLEAR();
    std::string rt_text, xt_text;
    DATA_DIALOG_REQUEST request = on_bus(8, ACDATA_PAGE_GEN);
    run_dialog(request, [&](Dialog&) {
      Dialog& p = ACDATA_DIALOG(acdata_res::GEN);
      rt_text = text_of(p, G_RT);
      xt_text = text_of(p, G_XT);
      click(p, G_APPLY);
    });
    EXPECT_EQ(rt_text.find('*'), std::string::npos) << rt_text;
    EXPECT_EQ(xt_text.find('*'), std::string::npos) << xt_text;
    if (c.rt_shown != nullptr) EXPECT_EQ(rt_text, c.rt_shown);
    if (c.xt_shown != nullptr) EXPECT_EQ(xt_text, c.xt_shown);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_DOUBLE_EQ(GENUNIT[unit_of(8, "1")].RT, c.rt);
    EXPECT_DOUBLE_EQ(GENUNIT[unit_of(8, "1")].XT, c.xt);
  }
}

}  // namespace
}  // namespace kelvora::acdatatest
