// Run > Dynamic > Single Simulation from the frame and the script command TDS
// run the same simulation and record the same curves; Stop ends a run within
// a second, also while it is paused; the checks before the dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "dialogs/dynamic/tds_dialog.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_services.h"
#include "script/script.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

using shelltest::box_shown;
using shelltest::line_shown;
using shelltest::wait_for_run_end;

class TdsCommand : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    TDS_EVENT_SOURCE = TdsEventSource{};
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDS_TOTAL_TIME = 15.0;
    TDSCTG_CLEAR_TABLE();
    ShellTest::TearDown();
  }
  void open(const std::string& file) { shelltest::open_file(file); }
  void open_case_and_models() { shelltest::open_ieee14_with_classical_machines(); }
  void solve() {
    PRM_MISMATCH_TOL = 1e-10;
    FRAME_COMMAND(cmd::RUN_NEWTON);
    wait_for_run_end();
    ASSERT_TRUE(line_shown("Case converged!"));
  }
  // Rotor angles of the five machines and two bus voltages.
  static void define_curves() {
    int status = 0;
    TRENDDEF_ALLOC(20, status);
    int n = 0;
    auto add = [&](int category, int variable, int bus, const char* id) {
      TRNDDEF_STAGED_RESET();
      TRNDDEF_STAGED.curve = ++n;
      TRNDDEF_STAGED.category = category;
      TRNDDEF_STAGED.variable = variable;
      TRNDDEF_STAGED.element1 = EXTNUM{bus, 0};
      TRNDDEF_STAGED.id1 = id;
      TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
      int arg = variable, st = 0;
      PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, st);
      ASSERT_EQ(st, 0) << n;
      TRNDDEF_APPEND_STAGED();
    };
    for (int b : {1, 2, 3, 6, 8}) add(PLOT_CAT_SM, 4, b, "10");
    add(PLOT_CAT_BUS, 1, 4, "0 ");
    add(PLOT_CAT_BUS, 2, 14, "0 ");
  }
  // The menu runs a simulation only with a dynamic contingency defined.
  static void one_contingency() {
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(1);
    TDSCTG[1].NAME = "FAULT AT 4";
    TDSCTG_SET_CURRENT_INDEX(1);
  }
  // A short circuit at bus 4 from 0.2 s to 0.3 s, so the curves move (the
  // contingency's own list is empty; the events come from here).
  static void fault_at_bus_4() {
    one_contingency();
    static int applied = 0;
    static double g = 0.0, b = 0.0;
    TDS_EVENT_SOURCE.init = [] { applied = 0; };
    TDS_EVENT_SOURCE.next_time = [] { return applied == 0 ? 0.2 : applied == 1 ? 0.3 : TDS_NO_EVENT_TIME; };
    TDS_EVENT_SOURCE.apply_due = [](bool& resolve) {
      const int k = BUS_FIND_INDEX(EXTNUM{4, 0});
      if (applied == 0) {
        g = TDS_NET.GMD[k];
        b = TDS_NET.BMD[k];
        TDS_NET_ADD_SHUNT(k, 0.0, -1e4);
      } else {
        TDS_NET.GMD[k] = g;
        TDS_NET.BMD[k] = b;
      }
      ++applied;
      resolve = true;
    };
    TDS_EVENT_SOURCE.done = [] { return applied >= 2; };
  }
  static std::vector<std::vector<float>> samples() {
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= TREND_ROW_COUNT(); ++r) {
      std::vector<float> row;
      for (int c = 0; c <= TRENDDEF_COUNT(); ++c) row.push_back(TREND_SAMPLE(r, c));
      rows.push_back(row);
    }
    return rows;
  }
  // A run far longer than any test waits for: the longest end time a run
  // takes, at steps of at most 0.01 s (1e7 of them).
  static void answer_long_run() {
    PRM_TDS_STEP_MAX = 0.01;
    answer_run("99999");
  }
  // The dialog answered with a simulation time and Run.
  static void answer_run(const std::string& time) {
    ui::HEADLESS_DIALOG_SCRIPT(TDS_RUN_DIALOG, [time](ui::Dialog& d) {
      int s = 0;
      ui::DLG_USER_EDIT(d, 1502, time, s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
  }
};

TEST_F(TdsCommand, ChecksBeforeTheDialog) {
  open(shelltest::ieee14_network_file());
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("TDS", "Can not run simulation without dynamic data"));
  const auto dyn = shelltest::scratch_dir() / "classical.dyn";
  std::ofstream(dyn) << shelltest::kIeee14ClassicalMachines;
  open(dyn.string());
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::RUN_TDS_CONTINGENCY);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("TDS", "Can not run simulation without event data information."));
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("TDS", "Can not run simulation without event data"));
  one_contingency();
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("TDS", "Can not run simulation because load flow is not converged."));
  // Cancel: nothing runs.
  solve();
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  wait_for_run_end();
  EXPECT_FALSE(line_shown("Starting Simulation..."));
}

// The tool bar's button runs the selected contingency with the settings as
// they stand, after the menu item's checks and without its dialog.
TEST_F(TdsCommand, ToolBarButtonRunsWithoutTheDialog) {
  open_case_and_models();
  solve();
  one_contingency();
  TDS_TOTAL_TIME = 0.2;
  bool dialog_shown = false;
  ui::HEADLESS_DIALOG_SCRIPT(TDS_RUN_DIALOG, [&dialog_shown](ui::Dialog& d) {
    dialog_shown = true;
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::TB_RUN_TDS);
  wait_for_run_end();
  ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
  EXPECT_FALSE(dialog_shown);
  EXPECT_TRUE(line_shown(" Termination code         : Simulation Time"));
}

// A single simulation runs the contingency selected; without one it says so
// and runs nothing, also when the table holds contingencies.
TEST_F(TdsCommand, SingleSimulationRunsOnlyASelectedContingency) {
  open_case_and_models();
  solve();
  struct Case {
    const char* name;
    int count, selected;
  };
  const Case cases[] = {{"no contingency", 0, 0}, {"none selected", 2, 0}, {"the second selected", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(c.count);
    for (int k = 1; k <= c.count; ++k) TDSCTG[k].NAME = "CASE " + std::to_string(k);
    TDSCTG_SET_CURRENT_INDEX(c.selected);
    TDS_TOTAL_TIME = 0.2;
    ui::MSGWIN_CLEAR();
    ui::BOXES_SHOWN_CLEAR();
    RUN_PERMIT_SET();
    ASSERT_NE(RUN_THREAD_START(TDS_RUN_THREAD, "('x',I5)", "x"), 0);
    wait_for_run_end();
    const bool runs = c.selected != 0;
    EXPECT_TRUE(line_shown("Starting Simulation..."));
    EXPECT_EQ(line_shown("Error(TDS): Unable to run TDS. No contingency selected"), !runs);
    EXPECT_EQ(line_shown(" Termination code         : Simulation Time"), runs);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  }
}

TEST_F(TdsCommand, MenuAndScriptRecordTheSameCurves) {
  open_case_and_models();
  solve();
  define_curves();
  fault_at_bus_4();
  answer_run("2.5");
  // Every step the status bar showed, with its four decimals.
  std::vector<std::string> steps;
  std::mutex steps_mutex;
  const int token = ui::STATUS_BAR_OBSERVE([&](int part, const std::string& text) {
    const auto at = text.find("Step=");
    if (part != 1 || at == std::string::npos) return;
    std::lock_guard<std::mutex> lock(steps_mutex);
    steps.push_back(text.substr(at + 5));
  });
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  wait_for_run_end();
  ui::STATUS_BAR_UNOBSERVE(token);
  ASSERT_TRUE(line_shown(" Termination code         : Simulation Time"));
  EXPECT_DOUBLE_EQ(TDS_TOTAL_TIME, 2.5);
  EXPECT_EQ(ui::STATUS_BAR_TEXT(1).rfind("Simulation Completed ", 0), 0u) << ui::STATUS_BAR_TEXT(1);
  ASSERT_FALSE(steps.empty());
  for (const std::string& step : steps)
    EXPECT_TRUE(std::regex_match(step, std::regex(R"( *[0-9]+\.[0-9]{4} *)"))) << step;
  const auto menu = samples();
  ASSERT_GT(menu.size(), 20u);
  // The fault moves the curves.
  EXPECT_GT(std::abs(menu.back()[1] - menu.front()[1]), 0.01F);

  ui::MSGWIN_CLEAR();
  // The script asks for event data; the fault stands in for an event file.
  FILE_KIND_MARK_LOADED("EVT");
  SCRIPT_TEXT_SET("TDS TIME=2.5\nEND\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  EXPECT_TRUE(line_shown(" Termination code         : Simulation Time"));
  EXPECT_FALSE(line_shown("not available"));
  const auto script = samples();
  ASSERT_EQ(script.size(), menu.size());
  for (std::size_t r = 0; r < menu.size(); ++r)
    for (std::size_t c = 0; c < menu[r].size(); ++c) ASSERT_EQ(script[r][c], menu[r][c]) << r << " " << c;
}

// Two machine models on one unit of a bus each take the unit's whole output:
// the run's own initial check finds the bus out of balance, the run ends
// there and the script fails.
TEST_F(TdsCommand, TwoMachineModelsOnOneUnitEndTheRunAtItsInitialCheck) {
  ASSERT_NO_FATAL_FAILURE(open(shelltest::ieee14_network_file()));
  const auto dyn = shelltest::scratch_dir() / "twice.dyn";
  std::ofstream(dyn) << "SM01\n  1 0 10 'G1' /\n  0.3 0 300 0 4.0 2.0 /\n" << shelltest::kIeee14ClassicalMachines;
  ASSERT_NO_FATAL_FAILURE(open(dyn.string()));
  solve();
  one_contingency();
  // The script's TDS needs event data: the run as the case stands stands in for a file.
  FILE_KIND_MARK_LOADED("EVT");
  ui::MSGWIN_CLEAR();
  SCRIPT_TEXT_SET("TDS TIME=1\nEND\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  EXPECT_TRUE(line_shown("Warning(Initialization): Mismatch("));
  EXPECT_TRUE(line_shown("INITIALIZATION ERROR! Please, see error messages"));
  EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
}

// A run that ends in an initialisation error is a failed command: here a
// load raised by 200 MW after the power flow leaves its bus far from balance
// at the start. The same run from the solved case succeeds.
TEST_F(TdsCommand, ARunEndingInAnInitialisationErrorFailsTheScript) {
  open_case_and_models();
  solve();
  one_contingency();
  FILE_KIND_MARK_LOADED("EVT");
  int status = 0;
  SCRIPT_TEXT_SET("TDS TIME=0.5\nEND\n");
  SCRIPT_RUN_LINES(status);
  ASSERT_TRUE(line_shown(" Termination code         : Simulation Time"));
  EXPECT_TRUE(SCRIPT_LAST_RUN_SUCCEEDED());
  ui::MSGWIN_CLEAR();
  SCRIPT_TEXT_SET("LOAD 14 PL=214.9\nTDS TIME=0.5\nEND\n");
  SCRIPT_RUN_LINES(status);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_INIT_MISMATCH);
  EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
}

// Governors on two machines of the 14-bus case answer the fault's speed
// swing with their power; "Block Governor Control" sets every governor's skip
// flag, and the machines then run on their initial power.
TEST_F(TdsCommand, GovernorsActUnlessBlocked) {
  open(shelltest::ieee14_network_file());
  std::string models = shelltest::kIeee14ClassicalMachines;
  const std::string gov = "  0.05 0.5 9 0 2 6 /\n";
  models.replace(models.find("  1 0 10 'G1' /\n"), 16, "  1 9 10 'G1' /\n");
  models.replace(models.find("  2 0 10 'G2' /\n"), 16, "  2 9 10 'G2' /\n");
  models.insert(models.find("SM01\n  2 "), gov);
  models.insert(models.find("SM01\n  3 "), gov);
  const auto dyn = shelltest::scratch_dir() / "governors.dyn";
  std::ofstream(dyn) << models;
  open(dyn.string());
  ASSERT_TRUE(FILE_KIND_LOADED("DYN"));
  ASSERT_EQ(REGV(1).Type, 9);
  ASSERT_EQ(REGV(2).Type, 9);
  solve();
  int status = 0;
  TRENDDEF_ALLOC(20, status);
  for (int k = 1; k <= 2; ++k) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = k;
    TRNDDEF_STAGED.category = k == 1 ? PLOT_CAT_SM : PLOT_CAT_GOV;
    TRNDDEF_STAGED.variable = k == 1 ? 1 : 3;  // machine Pm, governor valve
    TRNDDEF_STAGED.element1 = EXTNUM{2, 0};
    TRNDDEF_STAGED.id1 = "10";
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = TRNDDEF_STAGED.variable, st = 0;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, st);
    ASSERT_EQ(st, 0) << k;
    TRNDDEF_APPEND_STAGED();
  }
  fault_at_bus_4();
  auto swing_of_pm = [] {
    float lo = TREND_SAMPLE(1, 1), hi = lo;
    for (int r = 1; r <= TREND_ROW_COUNT(); ++r) {
      lo = std::min(lo, TREND_SAMPLE(r, 1));
      hi = std::max(hi, TREND_SAMPLE(r, 1));
    }
    return hi - lo;
  };
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "blocked" : "acting");
    TDS_BLOCK_GOV = blocked;
    answer_run("2.5");
    FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
    wait_for_run_end();
    ASSERT_TRUE(line_shown(" Termination code         : Simulation Time"));
    EXPECT_EQ(REGV(1).Skip, blocked ? L_TRUE : L_FALSE);
    EXPECT_EQ(REGV(2).Skip, blocked ? L_TRUE : L_FALSE);
    if (blocked) {
      EXPECT_EQ(swing_of_pm(), 0.0F);
    } else {
      // The valve starts at the machine's power and moves with it.
      EXPECT_NEAR(TREND_SAMPLE(1, 2), TREND_SAMPLE(1, 1), 1e-5);
      EXPECT_GT(swing_of_pm(), 1e-3F);
    }
  }
  TDS_BLOCK_GOV = false;
}

TEST_F(TdsCommand, StopEndsARunAlsoWhenPausedWithoutAnotherStep) {
  open_case_and_models();
  solve();
  define_curves();
  fault_at_bus_4();
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    // Far more simulated time than the test waits for.
    answer_long_run();
    ui::MSGWIN_CLEAR();
    // The time shown still holds the last run's end until this run clears it.
    TDS_TIME_SHOWN.store(0.0);
    FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
    ASSERT_TRUE(threads::RUN_SLOT_BUSY());
    threads::SLEEP_MS(300);
    if (paused) {
      // Pause once the run is stepping, so that it holds mid-run (a loaded
      // machine can take longer than the sleep above to get there).
      for (int i = 0; i < 200 && TDS_TIME_SHOWN.load() <= 0.0; ++i) threads::SLEEP_MS(50);
      ASSERT_GT(TDS_TIME_SHOWN.load(), 0.0) << "the run never started stepping";
      FRAME_COMMAND(cmd::RUN_PAUSE);
      for (int i = 0; i < 200 && !threads::RUN_IS_HELD(); ++i) threads::SLEEP_MS(50);
      ASSERT_TRUE(threads::RUN_IS_HELD()) << "the run never held";
      const double held = TDS_TIME_SHOWN.load();
      threads::SLEEP_MS(300);
      EXPECT_EQ(TDS_TIME_SHOWN.load(), held) << "a paused run does not advance";
    }
    const double shown_at_stop = TDS_TIME_SHOWN.load();
    const auto asked = std::chrono::steady_clock::now();
    FRAME_COMMAND(cmd::RUN_STOP);
    wait_for_run_end();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    // A paused run ends where it was held, without another step. The wall
    // clock only guards against a run that never ends: on a loaded machine
    // (or under the sanitizers) writing the run's end alone can take a second.
    if (paused) EXPECT_EQ(TDS_TIME_SHOWN.load(), shown_at_stop) << "a stopped paused run took a step";
    EXPECT_LT(took, 10.0) << (paused ? "paused" : "running");
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_USER);
    EXPECT_TRUE(line_shown(" Termination code         : User requested"));
    // A run stopped short of its end time says so, and why.
    EXPECT_EQ(ui::STATUS_BAR_TEXT(1), "Simulation Ended Early");
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("Warning(TDS): Simulation ended early at t =") && l.ends_with(": User requested");
    }));
    EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  }
}

// A slave process marks its runs unattended and takes their budget from the
// settings file: 600 s when unset, 0 for none, and a value that is no whole
// number of seconds is refused by name with the 600 s used.
TEST_F(TdsCommand, UnattendedRunsTakeTheirBudgetFromTheSetting) {
  const bool unattended = TDS_RUNS_UNATTENDED;
  const double budget = TDS_TIME_BUDGET;
  const struct {
    const char* value;
    double budget;
    const char* refusal;
  } cases[] = {
      {"", 600.0, ""},
      {"120", 120.0, ""},
      {"0", 0.0, ""},
      {"abc", 600.0,
       "[Simulation] UnattendedTimeBudget \"abc\" refused, 600 used: not a whole number of seconds from 0 to "
       "2147483647"},
      {"-5", 600.0,
       "[Simulation] UnattendedTimeBudget \"-5\" refused, 600 used: not a whole number of seconds from 0 to "
       "2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TDS_RUNS_UNATTENDED = false;
    TDS_TIME_BUDGET = -1.0;
    settings::SET_SETTING_VALUE("Simulation", "UnattendedTimeBudget", c.value);
    std::string refusal = "left over";
    TDS_UNATTENDED_BUDGET_SET(refusal);
    EXPECT_TRUE(TDS_RUNS_UNATTENDED);
    EXPECT_EQ(TDS_TIME_BUDGET, c.budget);
    EXPECT_EQ(refusal, c.refusal);
  }
  settings::SET_SETTING_VALUE("Simulation", "UnattendedTimeBudget", "");
  TDS_RUNS_UNATTENDED = unattended;
  TDS_TIME_BUDGET = budget;
}

// The wall-clock budget of an unattended run counts the time it computes,
// not the time it is held with Pause: a run held longer than its budget goes
// on when it is let go, and ends only when it is stopped.
TEST_F(TdsCommand, TimeHeldByPauseDoesNotCountAgainstTheRunsBudget) {
  open_case_and_models();
  solve();
  define_curves();
  fault_at_bus_4();
  const double budget = TDS_TIME_BUDGET;
  TDS_TIME_BUDGET = 3.0;
  TDS_RUNS_UNATTENDED = true;
  answer_long_run();
  TDS_TIME_SHOWN.store(0.0);
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  ASSERT_TRUE(threads::RUN_SLOT_BUSY());
  for (int i = 0; i < 200 && TDS_TIME_SHOWN.load() <= 0.0; ++i) threads::SLEEP_MS(50);
  FRAME_COMMAND(cmd::RUN_PAUSE);
  for (int i = 0; i < 200 && !threads::RUN_IS_HELD(); ++i) threads::SLEEP_MS(50);
  ASSERT_TRUE(threads::RUN_IS_HELD()) << "the run never held";
  // Held past the whole budget.
  threads::SLEEP_MS(4000);
  const double held = TDS_TIME_SHOWN.load();
  FRAME_COMMAND(cmd::RUN_PAUSE);
  // As long as the other waits here: a loaded machine may take seconds to
  // give the run thread its next step.
  for (int i = 0; i < 200 && TDS_TIME_SHOWN.load() <= held; ++i) threads::SLEEP_MS(50);
  threads::SLEEP_MS(200);
  EXPECT_TRUE(threads::RUN_SLOT_BUSY()) << "the run ended when it was let go";
  EXPECT_GT(TDS_TIME_SHOWN.load(), held);
  FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
  TDS_TIME_BUDGET = budget;
  TDS_RUNS_UNATTENDED = false;
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_USER);
  EXPECT_FALSE(line_shown(" Termination code         : CPU time exceeded"));
}

// Each simulation loop starts unheld: a Pause pressed while the run is still
// setting itself up (its first message is out, its network not yet built) is
// let go when the loop starts, and the run goes on without a second Pause.
TEST_F(TdsCommand, APauseBeforeTheLoopDoesNotHoldIt) {
  open_case_and_models();
  solve();
  define_curves();
  fault_at_bus_4();
  answer_long_run();
  TDS_TIME_SHOWN.store(0.0);
  const int token = ui::MSGWIN_OBSERVE([](ui::MsgwinEvent, const std::string& line) {
    if (line == "Starting Simulation...") FRAME_COMMAND(cmd::RUN_PAUSE);
  });
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  ASSERT_TRUE(threads::RUN_SLOT_BUSY());
  for (int i = 0; i < 200 && TDS_TIME_SHOWN.load() <= 0.0; ++i) threads::SLEEP_MS(50);
  ui::MSGWIN_UNOBSERVE(token);
  EXPECT_GT(TDS_TIME_SHOWN.load(), 0.0) << "the run was held";
  EXPECT_FALSE(threads::RUN_IS_HELD());
  EXPECT_TRUE(MENU_PAUSE_STATE());
  FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_USER);
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
}

// Every command of the frame's table, given while a simulation is held by
// Pause: those that touch the case are refused with the busy text, and none
// changes the case as saved, opens a case dialog or writes a file. Pause and
// Stop act on the run itself and end the test.
TEST_F(TdsCommand, NoCommandChangesTheCaseDuringASimulation) {
  open_case_and_models();
  solve();
  define_curves();
  fault_at_bus_4();
  answer_long_run();
  // The time shown still holds the last run's end until this run clears it.
  TDS_TIME_SHOWN.store(0.0);
  FRAME_COMMAND(cmd::RUN_TDS_SINGLE);
  ASSERT_TRUE(threads::RUN_SLOT_BUSY());
  // Pause once the run is stepping.
  for (int i = 0; i < 200 && TDS_TIME_SHOWN.load() <= 0.0; ++i) threads::SLEEP_MS(50);
  ASSERT_GT(TDS_TIME_SHOWN.load(), 0.0) << "the run never started stepping";
  FRAME_COMMAND(cmd::RUN_PAUSE);
  // The case is read below only once the run thread sits in its hold.
  for (int i = 0; i < 200 && !threads::RUN_IS_HELD(); ++i) threads::SLEEP_MS(50);
  ASSERT_TRUE(threads::RUN_IS_HELD()) << "the run never held";
  auto saved_text = [](const std::filesystem::path& file) {
    int status = 0;
    CASE_FILE_SAVE(status, file.string());
    EXPECT_EQ(status, 0);
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string before = saved_text(shelltest::scratch_dir() / "during_run_before.ntw");
  ASSERT_FALSE(before.empty());

  const auto written = shelltest::scratch_dir() / "written_by_a_command.ntw";
  std::filesystem::remove(written);
  std::vector<std::string> opened;
  FrameHooks hooks;
  const std::string other = shelltest::ieee14_network_file();
  hooks.file_open_dialog = [&](std::string_view, std::string& chosen) {
    opened.push_back("open");
    chosen = other;
    return true;
  };
  hooks.file_save_dialog = [&](std::string_view, std::string& chosen) {
    opened.push_back("save");
    chosen = written.string();
    return true;
  };
  auto note = [&opened](const char* name) { return [&opened, name] { opened.push_back(name); }; };
  hooks.sens_data_dialog = note("sensitivity data");
  hooks.cpf_data_dialog = note("continuation data");
  hooks.pfctg_data_dialog = note("contingency data");
  hooks.pfctg_builder_dialog = note("contingency builder");
  hooks.all_models_open = note("all models");
  FRAME_HOOKS_SET(hooks);

  const std::set<int> run_controls = {cmd::RUN_PAUSE, cmd::TB_PAUSE, cmd::RUN_STOP, cmd::TB_STOP};
  int refused = 0;
  for (int id : FRAME_COMMAND_IDS()) {
    if (run_controls.contains(id)) continue;
    ui::BOXES_SHOWN_CLEAR();
    EXPECT_TRUE(FRAME_COMMAND(id)) << id;
    bool busy_box = false;
    for (const ui::BoxRecord& b : ui::BOXES_SHOWN())
      busy_box = busy_box || b.text.find(RUN_BUSY_TEXT) != std::string::npos;
    EXPECT_EQ(busy_box, FRAME_COMMAND_TOUCHES_CASE(id)) << id;
    refused += busy_box ? 1 : 0;
    ASSERT_TRUE(threads::RUN_SLOT_BUSY()) << "command " << id << " ended the run";
  }
  EXPECT_GE(refused, 30);
  // File > Open and the tool-bar Open show their file dialog, then end
  // without a word; no other dialog opens.
  EXPECT_EQ(opened, (std::vector<std::string>{"open", "open"}));
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_TRUE(saved_text(shelltest::scratch_dir() / "during_run_after.ntw") == before) << "the case changed";
  FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
}

}  // namespace
}  // namespace kelvora
