// The two generator test dialogs, headless, on the IEEE 14-bus case with a
// detailed machine at bus 1: what the fields and buttons store into the
// test-bench settings and the machines' test flags, the refusals of OK, and
// the machine identity carried out of sight through the sorted list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "acdata_case.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "core/run_flags.h"
#include "dialogs/dynamic/gen_test_dlg.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/run/tdsrun.h"
#include "model_case.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/ui/headless.h"
#include "services/testbench.h"

namespace kelvora {
namespace {

using acdatatest::box_shown;
using acdatatest::click;
using acdatatest::text_of;
using acdatatest::type;

bool enabled(const ui::Dialog& d, int id) {
  bool on = false;
  int s = 0;
  ui::DLG_GET_ENABLE(d, id, on, s);
  return on;
}

bool is_checked(const ui::Dialog& d, int id) {
  bool on = false;
  int s = 0;
  ui::DLG_GET_CHECK(d, id, on, s);
  return on;
}

int item_starting(const ui::Dialog& d, int id, const std::string& start) {
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, id, s);
  for (int k = 1; k <= n; ++k) {
    std::string item;
    ui::DLG_LIST_GET_ITEM(d, id, k, item, s);
    if (item.rfind(start, 0) == 0) return k;
  }
  return 0;
}

class GenTestDialogs : public acdatatest::AcdataTest {
 protected:
  void SetUp() override {
    AcdataTest::SetUp();
    modeltest::read_dyn(modeltest::dyn_text({}));
    TESTBENCH_SETTINGS_DEFAULTS();
    RUN_PERMIT_FLAG.store(L_FALSE);
    TDS_TOTAL_TIME = 15.0;
  }
  void TearDown() override {
    RUN_PERMIT_FLAG.store(L_FALSE);
    TESTBENCH_SETTINGS_DEFAULTS();
    AcdataTest::TearDown();
  }
};

TEST_F(GenTestDialogs, ParameterTestStoresTheChosenMachineParameterAndRanges) {
  const int slot = modeltest::slot_of(1);
  ASSERT_GT(slot, 0);
  const double pss1 = PSS_PARAM_GET(slot, 1);
  ui::HEADLESS_DIALOG_SCRIPT(PARAM_TEST_DIALOG, [&](ui::Dialog& d) {
    EXPECT_TRUE(is_checked(d, 2222));  // OMIB AVR Step
    EXPECT_EQ(text_of(d, 2257), "V");
    // OK before a machine is chosen is refused and stores nothing.
    click(d, ui::IDOK);
    EXPECT_TRUE(box_shown("Error: No selected generator"));
    int s = 0;
    const int item = item_starting(d, 2217, std::string(EXTNUM_TO_TEXT(EXTNUM{1, 0}).view()));
    ASSERT_GT(item, 0);
    ui::DLG_USER_SELECT(d, 2217, item, s);
    EXPECT_EQ(dynfields::trim(text_of(d, 2241)), "1.060");  // the bus voltage
    // The stabiliser's parameters; the first one's value goes to all three fields.
    click(d, 1988);
    ASSERT_GT(ui::DLG_LIST_COUNT(d, 2218, s), 5);
    click(d, ui::IDOK);
    EXPECT_TRUE(box_shown("Error: No selected parameter"));
    EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
    ui::DLG_USER_SELECT(d, 2218, 1, s);
    EXPECT_NEAR(std::stod(text_of(d, 2248)), pss1, 1e-9);
    EXPECT_EQ(text_of(d, 2227), text_of(d, 2248));
    // Eigenvalue greys the step and the time; back again.
    click(d, 2223);
    EXPECT_FALSE(enabled(d, 1544));
    EXPECT_FALSE(enabled(d, 2230));
    click(d, 2222);
    EXPECT_TRUE(enabled(d, 1544));
    click(d, 2250);  // sequential
    type(d, 2227, "0.1");
    type(d, 2228, "0.3");
    type(d, 2229, "3");
    type(d, 2230, "-4");
    type(d, 2257, "P");
    click(d, ui::IDOK);
  });
  PARAM_TEST_DIALOG_OPEN();
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  const TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  EXPECT_EQ(s.machine, slot);
  EXPECT_EQ(s.device, 2);
  EXPECT_EQ(s.param, 1);
  EXPECT_EQ(s.param_change, 1);
  EXPECT_EQ(s.simulations, 3);
  EXPECT_EQ(s.signal, 2);
  EXPECT_DOUBLE_EQ(s.param_min, 0.1);
  EXPECT_DOUBLE_EQ(s.param_max, 0.3);
  EXPECT_DOUBLE_EQ(s.step_time, 0.1);
  EXPECT_EQ(TDS_TOTAL_TIME, 0.0);  // a negative time is taken as 0
  EXPECT_FALSE(s.all_machines);
  ASSERT_EQ(SGENINTCND.count(), MACH_COUNT());
  for (int k = 1; k <= SGENINTCND.count(); ++k) EXPECT_EQ(SGENINTCND[k].Selected, k == slot ? 1 : 0) << k;
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

// What each edit of the two test dialogs shows, against the unit its label
// or group names: the times (Simulation time (s), Event Time) carry the
// seconds mark; the operating point (groups "Pg (pu)", "Qg (pu)", "Vt (pu)",
// "Xe (pu)", and the step test's "Xe (pu of Machine Base)"), the step size,
// the count and the swept parameter are bare numbers. Every field is checked
// when the dialog opens, after a machine is chosen and after a parameter is
// chosen, so a unit mark put on any one of them is caught.
TEST_F(GenTestDialogs, EveryFieldShowsTheUnitOfItsLabel) {
  enum Unit { BARE, SECONDS };
  struct Field {
    int id;
    Unit unit;
    int group;               // the group box that names the unit (0: none)
    const char* caption;     // its caption
  };
  const Field param_fields[] = {
      {2229, BARE, 0, ""},     {2248, BARE, 0, ""},     {2227, BARE, 0, ""},     {2228, BARE, 0, ""},
      {1544, BARE, 0, ""},     {2230, SECONDS, 0, ""},
      {2236, BARE, 4111, "Pg (pu)"}, {2232, BARE, 4111, "Pg (pu)"}, {2237, BARE, 4111, "Pg (pu)"},
      {2238, BARE, 4112, "Qg (pu)"}, {2239, BARE, 4112, "Qg (pu)"}, {2240, BARE, 4112, "Qg (pu)"},
      {2241, BARE, 4113, "Vt (pu)"}, {2242, BARE, 4113, "Vt (pu)"}, {2243, BARE, 4113, "Vt (pu)"},
      {2247, BARE, 4114, "Xe (pu)"}, {2244, BARE, 4114, "Xe (pu)"}, {2245, BARE, 4114, "Xe (pu)"},
  };
  const Field step_fields[] = {
      {1516, SECONDS, 0, ""}, {1517, BARE, 0, ""}, {1518, SECONDS, 0, ""}, {1544, BARE, 0, ""},
  };
  // A bare number, or a number followed by " s"; blank fields have nothing to show.
  const auto check = [](const ui::Dialog& d, const Field& f, const char* when) {
    const std::string text = dynfields::trim(text_of(d, f.id));
    SCOPED_TRACE(std::string(when) + ", field " + std::to_string(f.id) + ": \"" + text + "\"");
    if (f.group != 0) EXPECT_EQ(dynfields::trim(text_of(d, f.group)), f.caption);
    if (text.empty()) return;
    std::string number = text;
    if (f.unit == SECONDS) {
      ASSERT_TRUE(text.size() > 2 && text.compare(text.size() - 2, 2, " s") == 0);
      number = text.substr(0, text.size() - 2);
    }
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    EXPECT_TRUE(end != number.c_str() && *end == '\0');
  };
  ui::HEADLESS_DIALOG_SCRIPT(PARAM_TEST_DIALOG, [&](ui::Dialog& d) {
    for (const Field& f : param_fields) check(d, f, "opened");
    int s = 0;
    const int item = item_starting(d, 2217, std::string(EXTNUM_TO_TEXT(EXTNUM{1, 0}).view()));
    ASSERT_GT(item, 0);
    ui::DLG_USER_SELECT(d, 2217, item, s);
    for (const Field& f : param_fields) {
      if (f.group != 0) EXPECT_FALSE(dynfields::trim(text_of(d, f.id)).empty()) << f.id;
      check(d, f, "machine chosen");
    }
    ui::DLG_USER_SELECT(d, 2218, 1, s);
    for (const Field& f : param_fields) check(d, f, "parameter chosen");
    click(d, ui::IDCANCEL);
  });
  PARAM_TEST_DIALOG_OPEN();
  ui::HEADLESS_DIALOG_SCRIPT(STEP_TEST_DIALOG, [&](ui::Dialog& d) {
    for (const Field& f : step_fields) {
      EXPECT_FALSE(dynfields::trim(text_of(d, f.id)).empty()) << f.id;
      check(d, f, "step test opened");
    }
    click(d, ui::IDCANCEL);
  });
  STEP_TEST_DIALOG_OPEN();
}

// The generator list is a drop-down combo with a text field: a machine's
// location text may be typed as well as picked.
TEST_F(GenTestDialogs, ParameterTestGeneratorListTakesATypedText) {
  ui::HEADLESS_DIALOG_SCRIPT(PARAM_TEST_DIALOG, [&](ui::Dialog& d) {
    int s = 0;
    const int item = item_starting(d, 2217, std::string(EXTNUM_TO_TEXT(EXTNUM{1, 0}).view()));
    ASSERT_GT(item, 0);
    ui::DLG_USER_SELECT(d, 2217, item, s);
    const std::string picked = text_of(d, 2217);
    ui::DLG_USER_EDIT(d, 2217, "", s);
    EXPECT_EQ(s, 0);
    ui::DLG_USER_EDIT(d, 2217, picked, s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(text_of(d, 2217), picked);
    click(d, ui::IDCANCEL);
  });
  PARAM_TEST_DIALOG_OPEN();
}

// The parameter test shows the stored test kind: an eigenvalue test, or
// else a step against the infinite bus, which it then stores; the step and
// the time stay open until a kind is clicked.
TEST_F(GenTestDialogs, ParameterTestOpensOnTheStoredTestKind) {
  const struct {
    int stored;
    int checked;
    int kept;
  } cases[] = {{1, 2222, 2}, {2, 2222, 2}, {3, 2222, 2}, {4, 2223, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TESTBENCH_SETTINGS.test_type = c.stored;
    ui::HEADLESS_DIALOG_SCRIPT(PARAM_TEST_DIALOG, [&](ui::Dialog& d) {
      EXPECT_TRUE(is_checked(d, c.checked));
      EXPECT_FALSE(is_checked(d, c.checked == 2222 ? 2223 : 2222));
      EXPECT_TRUE(enabled(d, 1544));
      EXPECT_TRUE(enabled(d, 2230));
      click(d, ui::IDCANCEL);
    });
    PARAM_TEST_DIALOG_OPEN();
    EXPECT_EQ(TESTBENCH_SETTINGS.test_type, c.kept);
    EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  }
}

// The simulation time of the test dialogs (the step test's here; the
// parameter test reads its field through the same reader): a time beyond
// 99999.9999 s, which no run reaches (the events file and the script's TIME=
// refuse it), is refused as letters are: the warning box with the field's
// name, and 0.
TEST_F(GenTestDialogs, SimulationTimeBeyondWhatARunReachesIsRefused) {
  const struct {
    const char* typed;
    double stored;
    bool warned;
  } cases[] = {{"1e10", 0.0, true},          {"1e9", 0.0, true},          {"100000", 0.0, true},
               {"99999.9999", 99999.9999, false}, {"25", 25.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TDS_TOTAL_TIME = 15.0;
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPT(STEP_TEST_DIALOG, [&](ui::Dialog& d) {
      type(d, 1516, c.typed);
      click(d, ui::IDOK);
    });
    STEP_TEST_DIALOG_OPEN();
    EXPECT_DOUBLE_EQ(TDS_TOTAL_TIME, c.stored);
    EXPECT_EQ(box_shown("Simulation Time"), c.warned);
    RUN_PERMIT_FLAG.store(L_FALSE);
  }
}

// What the test dialogs show comes back from OK as it was when the user does
// not touch it, also a value too wide for its field (shown whole then): the
// step test's times, step and Xe, the parameter test's step and the ranges
// of its draws that choosing a machine leaves. A negative simulation time is
// taken as 0.
TEST_F(GenTestDialogs, UntouchedValuesTooWideForTheirFieldsComeBackFromOk) {
  struct Field {
    int id;
    double value;
    const char* shown;  // nullptr: too wide for the field's format
  };
  struct Case {
    Field time, step, event, xe;
  };
  const Case cases[] = {
      // A value that fits shows its format's text, leading blanks included:
      // (F10.3,' s'), (F10.3), (F10.3,' s') and (F7.3).
      {{1516, 15.0, "    15.000 s"}, {1517, 0.05, "     0.050"}, {1518, 2.0, "     2.000 s"}, {1544, 0.3, "  0.300"}},
      {{1516, 25.0, "    25.000 s"}, {1517, -99999.5, "-99999.500"}, {1518, 99999.5, " 99999.500 s"},
       {1544, -99.5, "-99.500"}},
      {{1516, -123456.5, nullptr}, {1517, 2.5e7, nullptr}, {1518, 1.25e6, nullptr}, {1544, 1234.5, nullptr}},
      {{1516, 99999.5, " 99999.500 s"}, {1517, -123456.25, nullptr}, {1518, -1.0e6, nullptr}, {1544, -100.0, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.value);
    TESTBENCH_SETTINGS_DEFAULTS();
    TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
    TDS_TOTAL_TIME = c.time.value;
    s.step_value = c.step.value;
    s.step_time = c.event.value;
    s.xe = c.xe.value;
    ui::BOXES_SHOWN_CLEAR();
    std::vector<std::string> shown;
    ui::HEADLESS_DIALOG_SCRIPT(STEP_TEST_DIALOG, [&](ui::Dialog& d) {
      for (const Field& f : {c.time, c.step, c.event, c.xe}) shown.push_back(text_of(d, f.id));
      click(d, ui::IDOK);
    });
    STEP_TEST_DIALOG_OPEN();
    ASSERT_EQ(shown.size(), 4u);
    int k = 0;
    for (const Field& f : {c.time, c.step, c.event, c.xe}) {
      const std::string& t = shown[static_cast<std::size_t>(k++)];
      EXPECT_EQ(t.find('*'), std::string::npos) << f.id << ": " << t;
      if (f.shown != nullptr) EXPECT_EQ(t, f.shown) << f.id;
    }
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_DOUBLE_EQ(TDS_TOTAL_TIME, std::max(0.0, c.time.value));
    EXPECT_DOUBLE_EQ(s.step_value, c.step.value);
    EXPECT_DOUBLE_EQ(s.step_time, c.event.value);
    EXPECT_DOUBLE_EQ(s.xe, c.xe.value);
    RUN_PERMIT_FLAG.store(L_FALSE);
  }

  // The step (F10.3) and the number of simulations (I3) as their formats
  // write them; the simulation time and the operating point's ranges
  // left-adjusted.
  const struct {
    Field step, xe_max, vt_min, time, simulations;
  } param_cases[] = {{{1544, 0.05, "     0.050"}, {2245, 0.5, "0.500"}, {2242, 0.9, "0.900"}, {2230, 15.0, "15.000 s"},
                      {2229, 3, "  3"}},
                     {{1544, 2.5e7, nullptr}, {2245, 2.0e6, nullptr}, {2242, -1.0e5, nullptr},
                      {2230, 99999.5, "99999.500 s"}, {2229, 12, " 12"}}};
  for (const auto& c : param_cases) {
    SCOPED_TRACE(c.step.value);
    TESTBENCH_SETTINGS_DEFAULTS();
    TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
    TDS_TOTAL_TIME = c.time.value;
    s.simulations = static_cast<int>(c.simulations.value);
    s.step_value = c.step.value;
    s.xe_max = c.xe_max.value;
    s.vt_min = c.vt_min.value;
    ui::BOXES_SHOWN_CLEAR();
    std::vector<std::string> shown;
    ui::HEADLESS_DIALOG_SCRIPT(PARAM_TEST_DIALOG, [&](ui::Dialog& d) {
      int st = 0;
      const int item = item_starting(d, 2217, std::string(EXTNUM_TO_TEXT(EXTNUM{1, 0}).view()));
      ASSERT_GT(item, 0);
      ui::DLG_USER_SELECT(d, 2217, item, st);
      click(d, 1988);
      ui::DLG_USER_SELECT(d, 2218, 1, st);
      for (const Field& f : {c.step, c.xe_max, c.vt_min, c.time, c.simulations}) shown.push_back(text_of(d, f.id));
      click(d, ui::IDOK);
    });
    PARAM_TEST_DIALOG_OPEN();
    ASSERT_EQ(shown.size(), 5u);
    int k = 0;
    for (const Field& f : {c.step, c.xe_max, c.vt_min, c.time, c.simulations}) {
      const std::string& t = shown[static_cast<std::size_t>(k++)];
      EXPECT_EQ(t.find('*'), std::string::npos) << f.id << ": " << t;
      if (f.shown != nullptr) EXPECT_EQ(t, f.shown) << f.id;
    }
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
    EXPECT_DOUBLE_EQ(s.step_value, c.step.value);
    EXPECT_DOUBLE_EQ(TDS_TOTAL_TIME, c.time.value);
    EXPECT_EQ(s.simulations, static_cast<int>(c.simulations.value));
    EXPECT_DOUBLE_EQ(s.xe_max, c.xe_max.value);
    EXPECT_DOUBLE_EQ(s.vt_min, c.vt_min.value);
    RUN_PERMIT_FLAG.store(L_FALSE);
  }
}

// Bus 1's units are all the machine's (100 %) and an infinite bus entered
// at 50 % shares the bus: the operating point offered is the machine's part,
// 1 / 1.5 of the bus, as a simulation gives it, before any run as after one.
TEST_F(GenTestDialogs, OperatingPointOfAMachineBesideAnInfiniteBusIsItsPartOfTheBus) {
  modeltest::read_dyn(std::string("BINF\n   1   'ONE' 50.0 50.0\n  0.01 0.0\n") + modeltest::dyn_text({}));
  const int b = BUS_FIND_INDEX(EXTNUM{1, 0});
  ASSERT_GT(b, 0);
  const double pg = GEN_GET_P(b), qg = GEN_GET_Q(b);
  ASSERT_GT(pg, 1.0);
  ui::HEADLESS_DIALOG_SCRIPT(PARAM_TEST_DIALOG, [&](ui::Dialog& d) {
    int s = 0;
    const int item = item_starting(d, 2217, std::string(EXTNUM_TO_TEXT(EXTNUM{1, 0}).view()));
    ASSERT_GT(item, 0);
    ui::DLG_USER_SELECT(d, 2217, item, s);
    EXPECT_NEAR(std::stod(text_of(d, 2236)), pg / 1.5, 6e-4);
    EXPECT_NEAR(std::stod(text_of(d, 2238)), qg / 1.5, 6e-4);
    click(d, ui::IDCANCEL);
  });
  PARAM_TEST_DIALOG_OPEN();
}

TEST_F(GenTestDialogs, StepTestSetsTheBlockingOfItsKindAndTheChosenMachines) {
  const int slot = modeltest::slot_of(2);
  ASSERT_GT(slot, 0);
  TESTBENCH_SETTINGS.test_type = 3;
  ui::HEADLESS_DIALOG_SCRIPT(STEP_TEST_DIALOG, [&](ui::Dialog& d) {
    // Opened on the governor test: its own block box is cleared and greyed.
    EXPECT_TRUE(is_checked(d, 1512));
    EXPECT_FALSE(is_checked(d, 2204));
    EXPECT_FALSE(enabled(d, 2204));
    click(d, 2251);  // eigenvalues
    EXPECT_FALSE(enabled(d, 1516));
    click(d, 1512);  // governor again
    EXPECT_TRUE(is_checked(d, 2200));
    EXPECT_TRUE(is_checked(d, 2201));
    EXPECT_FALSE(is_checked(d, 2204));
    EXPECT_FALSE(enabled(d, 2204));
    EXPECT_TRUE(enabled(d, 1516));
    click(d, 2201);  // the user may still release the stabiliser
    click(d, 1988);  // Select
    int s = 0;
    const int item = item_starting(d, 2198, std::string(EXTNUM_TO_TEXT(EXTNUM{2, 0}).view()));
    ASSERT_GT(item, 0);
    std::string text;
    ui::DLG_LIST_GET_ITEM(d, 2198, item, text, s);
    ASSERT_EQ(text.size(), 146u);
    ui::DLG_USER_SELECT_SET(d, 2198, {item}, s);
    type(d, 1516, "12");
    type(d, 1517, "0.05");
    type(d, 1518, "2");
    type(d, 1544, "0.3");
    click(d, ui::IDOK);
  });
  STEP_TEST_DIALOG_OPEN();
  EXPECT_TRUE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  const TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  EXPECT_EQ(s.test_type, 3);
  EXPECT_TRUE(s.block_avr);
  EXPECT_FALSE(s.block_pss);
  EXPECT_FALSE(s.block_gov);
  EXPECT_DOUBLE_EQ(s.xe, 0.3);
  EXPECT_DOUBLE_EQ(s.step_value, 0.05);
  EXPECT_DOUBLE_EQ(s.step_time, 2.0);
  EXPECT_EQ(TDS_TOTAL_TIME, 12.0);
  EXPECT_EQ(s.machine, 0);
  for (int k = 1; k <= SGENINTCND.count(); ++k) EXPECT_EQ(SGENINTCND[k].Selected, k == slot ? 1 : 0) << k;

  // Select with no machine chosen: said in the message window, every machine tested.
  ui::MSGWIN_CLEAR();
  ui::HEADLESS_DIALOG_SCRIPT(STEP_TEST_DIALOG, [&](ui::Dialog& d) { click(d, ui::IDOK); });
  STEP_TEST_DIALOG_OPEN();
  EXPECT_TRUE(acdatatest::message_line_shown("Error(Step Test): No machine selected"));
  for (int k = 1; k <= SGENINTCND.count(); ++k) EXPECT_EQ(SGENINTCND[k].Selected, 1) << k;
}

}  // namespace
}  // namespace kelvora
