// The run protocol, file input, recent files, File > New and the commands
// that a run refuses, driven through the frame's command dispatch.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "dialogs/dsa_options.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/ui/window_services.h"
#include "plots/plot_load.h"
#include "script/script.h"
#include "shell/bus_combo.h"
#include "shell/commands.h"
#include "shell/file_dialogs.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "services/testbench.h"
#include "shell_test_support.h"
#include "steady/cpf.h"

namespace kelvora {
namespace {

using shelltest::box_shown;
using shelltest::line_shown;
using shelltest::wait_for_run_end;

class RunProtocol : public shelltest::ShellTest {
 protected:
  // Opens the IEEE 14-bus network file as File > Open does.
  std::string open_ieee14() {
    const std::string file = shelltest::ieee14_network_file();
    EXPECT_FALSE(file.empty());
    INPUT_FILE_SET(file);
    EXPECT_NE(FILE_INPUT_START(), 0);
    wait_for_run_end();
    return file;
  }
};

TEST_F(RunProtocol, OpenShowsTheNetworkFileAndEnablesTheRunCommands) {
  MENU_STATES_BY_DATA();
  EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
  const std::string file = open_ieee14();
  EXPECT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(ui::STATUS_BAR_TEXT(2).rfind("NTW:", 0), 0u);
  EXPECT_NE(ui::STATUS_BAR_TEXT(2).find("ieee14.ntw"), std::string::npos);
  EXPECT_TRUE(FILE_KIND_LOADED("PFD"));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
  EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(cmd::TB_RUN_POWER_FLOW));
  EXPECT_EQ(INISTRING[0].trimmed(), file);
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
}

TEST_F(RunProtocol, NewtonCommandConvergesToThePublishedSolution) {
  open_ieee14();
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Case converged!"));
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  // Published solution of the IEEE 14-bus case (bus 14: 1.036 pu, -16.04 deg;
  // bus 4: 1.019 pu, -10.31 deg), printed to three decimals.
  const struct {
    int bus;
    double v, deg;
  } published[] = {{14, 1.036, -16.04}, {4, 1.019, -10.31}, {9, 1.056, -14.94}};
  for (const auto& p : published) {
    const int i = BUS_FIND_INDEX(EXTNUM{p.bus, 0});
    ASSERT_GT(i, 0);
    EXPECT_NEAR(BUS[i].UM, p.v, 1.5e-3) << p.bus;
    EXPECT_NEAR(BUS[i].UA * 57.2957795, p.deg, 0.05) << p.bus;
  }
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));  // the menus came back
}

TEST_F(RunProtocol, PublicCommonFormatFileOpensAndSolves) {
  const std::string file = std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee";
  INPUT_FILE_SET(file);
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();
  if (line_shown("not available in this build")) GTEST_SKIP() << "the common-format reader is not in this build";
  ASSERT_EQ(BUS_COUNT(), 14);
  EXPECT_NE(ui::STATUS_BAR_TEXT(2).find("ieee14cdf.iee"), std::string::npos);
  RUN_PERMIT_CLEAR();
  FRAME_COMMAND(cmd::TB_RUN_POWER_FLOW);  // the tool-bar Run Power Flow gives its own permission
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Case converged!"));
  const int i = BUS_FIND_INDEX(EXTNUM{14, 0});
  ASSERT_GT(i, 0);
  EXPECT_NEAR(BUS[i].UM, 1.036, 1.5e-3);
  EXPECT_NEAR(BUS[i].UA * 57.2957795, -16.04, 0.05);
}

TEST_F(RunProtocol, CancelledDialogAfterAStrayPermissionRunsNothing) {
  open_ieee14();
  // A permission left set by a run that never started...
  RUN_PERMIT_SET();
  int dialogs = 0;
  FrameHooks hooks;
  hooks.pf_control_dialog = [&dialogs](int) { ++dialogs; };  // ... and this dialog is cancelled
  FRAME_HOOKS_SET(hooks);
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(line_shown("Case converged!"));
  EXPECT_FALSE(line_shown("Elapsed Time"));
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
}

// A solver loop that tests the flags once per pass until Stop, counting its
// passes; its last line says it was stopped.
RunBody pausable_body(std::atomic<int>& passes) {
  RunBody body;
  body.run = [&passes](int& status) {
    while (!IS_TRUE(RUN_STOP_FLAG.load())) {
      if (threads::RUN_HOLD_WAIT()) break;
      ++passes;
      threads::SLEEP_MS(5);
    }
    RUN_STOP_FLAG.store(L_FALSE);
    status = 0;
    MSG_LINE("Calculation terminated by user.");
  };
  return body;
}

TEST_F(RunProtocol, StopEndsARunAndPauseHoldsIt) {
  std::atomic<int> passes{0};
  RUN_PERMIT_SET();
  const RunBody body = pausable_body(passes);
  ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
  MENU_GREY_FOR_RUN();
  ui::GUI_WAIT_WHILE([&passes] { return passes.load() < 3; });
  FRAME_COMMAND(cmd::RUN_PAUSE);  // menu Pause holds the run
  EXPECT_TRUE(IS_TRUE(RUN_HOLD_FLAG.load()));
  threads::SLEEP_MS(100);
  const int held = passes.load();
  threads::SLEEP_MS(100);
  EXPECT_LE(passes.load(), held + 1);
  FRAME_COMMAND(cmd::RUN_PAUSE);  // and lets it go on
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
  FRAME_COMMAND(cmd::TB_PAUSE);  // the tool-bar Pause holds it again
  EXPECT_TRUE(IS_TRUE(RUN_HOLD_FLAG.load()));
  FRAME_COMMAND(cmd::RUN_STOP);  // Stop ends it even while held
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Calculation terminated by user."));
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
  // The hold does not outlive the run, and Pause without a run holds nothing.
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
  EXPECT_TRUE(MENU_PAUSE_STATE());
  FRAME_COMMAND(cmd::TB_PAUSE);
  FRAME_COMMAND(cmd::RUN_PAUSE);
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
}

// Pause holds and releases a run without a word: the message window and the
// status bar keep what the run wrote. Run > Script and Security Assessment
// while the run is held end without a word: no box, no line, no other run.
TEST_F(RunProtocol, PauseWritesNothingAndRunCommandsDuringTheRunSayNothing) {
  ui::STATUS_BAR_SET_TEXT(1, "Iter.=    2");
  std::atomic<int> passes{0};
  RUN_PERMIT_SET();
  const RunBody body = pausable_body(passes);
  ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
  MENU_GREY_FOR_RUN();
  ui::GUI_WAIT_WHILE([&passes] { return passes.load() < 1; });
  for (int id : {cmd::RUN_PAUSE, cmd::TB_PAUSE, cmd::TB_PAUSE}) {
    SCOPED_TRACE(id);
    const int lines = ui::MSGWIN_LINE_COUNT();
    FRAME_COMMAND(id);
    EXPECT_EQ(ui::MSGWIN_LINE_COUNT(), lines);
    EXPECT_EQ(ui::STATUS_BAR_TEXT(1), "Iter.=    2");
  }
  ASSERT_TRUE(IS_TRUE(RUN_HOLD_FLAG.load()));
  ASSERT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_SCRIPT));
  const std::intptr_t handle = RUN_THREAD_HANDLE.load();
  for (int id : {cmd::RUN_SCRIPT, cmd::RUN_SECURITY_ASSESSMENT}) {
    SCOPED_TRACE(id);
    ui::BOXES_SHOWN_CLEAR();
    const int lines = ui::MSGWIN_LINE_COUNT();
    FRAME_COMMAND(id);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty()) << ui::BOXES_SHOWN().front().text;
    EXPECT_EQ(ui::MSGWIN_LINE_COUNT(), lines);
    EXPECT_EQ(RUN_THREAD_HANDLE.load(), handle);
    EXPECT_TRUE(IS_TRUE(RUN_HOLD_FLAG.load()));
  }
  FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
  EXPECT_EQ(ui::STATUS_BAR_TEXT(1), "Iter.=    2");
}

// During a run every file input ends without a word after its dialog (Open
// shows its file dialog, a recent file has none): no box, no line, the same
// run, and the input-file name the run thread reads is not written.
TEST_F(RunProtocol, FileInputsDuringARunEndWithoutAWordAndWriteNothing) {
  RECENT_FILES_LOAD();
  for (const char* name : {"/c/d.ntw", "/c/c.ntw", "/c/b.ntw", "/c/a.ntw"}) RECENT_FILES_ADD(name);
  INPUT_FILE_SET("before.ntw");
  int dialogs = 0;
  FrameHooks hooks;
  hooks.file_open_dialog = [&dialogs](std::string_view, std::string& chosen) {
    ++dialogs;
    chosen = "/c/chosen.ntw";
    return true;
  };
  FRAME_HOOKS_SET(hooks);
  std::atomic<int> passes{0};
  RUN_PERMIT_SET();
  const RunBody body = pausable_body(passes);
  ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
  ui::GUI_WAIT_WHILE([&passes] { return passes.load() < 1; });
  const std::intptr_t handle = RUN_THREAD_HANDLE.load();
  const struct {
    int id;
    int dialogs;  // file dialogs the command shows
  } cases[] = {{cmd::FILE_OPEN, 1},     {cmd::TB_OPEN, 1},       {cmd::FILE_RECENT_1, 0},
               {cmd::FILE_RECENT_2, 0}, {cmd::FILE_RECENT_3, 0}, {cmd::FILE_RECENT_4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ui::BOXES_SHOWN_CLEAR();
    dialogs = 0;
    const int lines = ui::MSGWIN_LINE_COUNT();
    EXPECT_TRUE(FRAME_COMMAND(c.id));
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_TRUE(ui::BOXES_SHOWN().empty()) << ui::BOXES_SHOWN().front().text;
    EXPECT_EQ(ui::MSGWIN_LINE_COUNT(), lines);
    EXPECT_EQ(RUN_THREAD_HANDLE.load(), handle);
    EXPECT_EQ(INPUT_FILE_GET().trimmed(), "before.ntw");
    EXPECT_FALSE(FRAME_COMMAND_TOUCHES_CASE(c.id));
  }
  FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
  // The slots are as they were: nothing was opened.
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_1), "1 /c/a.ntw");
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_4), "4 /c/d.ntw");
}

// Without a run Pause and Stop do nothing: no line, and neither a hold nor a
// stop request left behind.
TEST_F(RunProtocol, PauseAndStopWithoutARunLeaveNothingBehind) {
  for (int id : {cmd::RUN_PAUSE, cmd::TB_PAUSE, cmd::RUN_STOP, cmd::TB_STOP}) {
    SCOPED_TRACE(id);
    const int lines = ui::MSGWIN_LINE_COUNT();
    FRAME_COMMAND(id);
    EXPECT_EQ(ui::MSGWIN_LINE_COUNT(), lines);
    EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
    EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  }
  // A run started afterwards is neither held nor stopped by them.
  RUN_PERMIT_SET();
  std::atomic<int> passes{0};
  RunBody body;
  body.run = [&passes](int& status) {
    while (passes.load() < 3 && !IS_TRUE(RUN_STOP_FLAG.load())) {
      if (threads::RUN_HOLD_WAIT()) break;
      ++passes;
    }
    status = 0;
  };
  ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
  wait_for_run_end();
  EXPECT_EQ(passes.load(), 3);
}

// Between two runs of a cyclic assessment nothing runs; Stop (menu or tool
// bar) then ends the cycle without a word and leaves no stop request for the
// next run. Pause there acts on nothing.
TEST_F(RunProtocol, StopBetweenCyclicAssessmentRunsEndsTheCycle) {
  for (int id : {cmd::RUN_STOP, cmd::TB_STOP}) {
    SCOPED_TRACE(id);
    DSA_CYCLIC_FLAG = true;
    ui::MSGWIN_CLEAR();
    FRAME_COMMAND(cmd::RUN_PAUSE);
    EXPECT_TRUE(DSA_CYCLIC_FLAG.load());
    FRAME_COMMAND(id);
    EXPECT_FALSE(DSA_CYCLIC_FLAG.load());
    EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
    EXPECT_EQ(ui::MSGWIN_LINE_COUNT(), 0);
  }
}

// Run > Security Assessment: the options dialog's Run wakes the assessment
// master loop. The run items go grey, the frame gives the loop its 3000 ms to
// take the request up, and the region plot windows open when a method (a
// base-case method as well as a region one) is then under way, or has run
// and ended within the wait; not after Cancel, nor after a run that ended
// without running its method (a base case that did not solve). A run's end
// gives the items back.
TEST_F(RunProtocol, SecurityAssessmentGreysTheRunItemsAndOpensTheRegionPlotsOnlyForAMethodUnderWay) {
  open_ieee14();
  FILE_KIND_REMEMBER("CTG", "list.ctg");
  FILE_KIND_REMEMBER("DEF", "regions.def");
  FILE_KIND_MARK_LOADED("DSA");
  int opened = 0;
  FRAME_HOOKS().region_plot_open = [&opened] { ++opened; };
  const int kept = DSA_COMMAND.load();
  // Run writes the password file into the current directory: a scratch one.
  const std::filesystem::path here = std::filesystem::current_path();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("kelvora_run_dsa_" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  const struct {
    const char* name;
    int method;  // 0: none clicked
    int button;
    bool ends_at_once;
    bool method_ran;
    bool opens;
  } cases[] = {
      {"cancel", 1551, ui::IDCANCEL, false, false, false},
      {"base-case method", 1550, ui::IDOK, false, false, true},
      {"region method", 1551, ui::IDOK, false, false, true},
      {"ran and ended within the wait", 1551, ui::IDOK, true, true, true},
      {"ended within the wait without running", 1551, ui::IDOK, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DSA_COMMAND.store(0);  // as under the launcher: the master loop waits
    opened = 0;
    MENU_STATES_BY_DATA();
    ASSERT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_SECURITY_ASSESSMENT));
    ASSERT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
    ui::HEADLESS_DIALOG_SCRIPT(DSA_OPTIONS_DIALOG_ID, [&c](ui::Dialog& d) {
      int s = 0;
      if (c.method != 0) ui::DLG_USER_CLICK(d, c.method, s);
      ui::DLG_USER_CLICK(d, c.button, s);
    });
    // A master loop whose run ends at once: the command back to 0, and the
    // end of the run handed to the GUI thread as the loop hands it.
    DSA_LAST_RUN = DsaRunSummary{};
    DSA_LAST_RUN.ran = true;  // what the run before left
    std::thread master;
    if (c.ends_at_once) {
      master = std::thread([&c] {
        for (int i = 0; i < 2000 && DSA_COMMAND.load() <= 0; ++i) threads::SLEEP_MS(5);
        DSA_LAST_RUN = DsaRunSummary{};
        DSA_LAST_RUN.ran = c.method_ran;
        DSA_COMMAND.store(0);
        ui::GUI_POST([] { FRAME_RUN_FINISHED(0, 0); });
      });
    }
    const double cpu_before = rt::PROCESS_SECONDS();
    FRAME_COMMAND(cmd::RUN_SECURITY_ASSESSMENT);
    // A request is followed by a wait of 3000 ms of processor time.
    if (c.button == ui::IDOK) EXPECT_GE(rt::PROCESS_SECONDS() - cpu_before, 3.0);
    if (master.joinable()) master.join();
    ui::GUI_PROCESS_EVENTS();
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    // Grey while the request stands; given back after Cancel or the end.
    const bool stands = c.button == ui::IDOK && !c.ends_at_once;
    EXPECT_EQ(MENU_ITEM_ENABLED(cmd::RUN_NEWTON), !stands);
    EXPECT_EQ(DSA_COMMAND.load() > 0, stands);
  }
  ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
  FRAME_HOOKS().region_plot_open = nullptr;
  DSA_LAST_RUN = DsaRunSummary{};
  DSA_COMMAND.store(kept);
  MENU_STATES_BY_DATA();
  std::filesystem::current_path(here);
  std::filesystem::remove_all(scratch);
}

// The frame takes the end of a run after 300 ms of processor time, which
// lets the ending thread leave its last calls; with no frame window (the
// headless program) nothing waits.
TEST_F(RunProtocol, TheFrameTakesTheEndOfARunAfterThreeHundredMillisecondsOfProcessorTime) {
  for (const bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "frame" : "headless");
    int ends = 0;
    if (frame) FRAME_HOOKS().run_finished = [&ends](int) { ++ends; };
    const double before = rt::PROCESS_SECONDS();
    FRAME_RUN_FINISHED(0, 0);
    const double used = rt::PROCESS_SECONDS() - before;
    FRAME_HOOKS().run_finished = nullptr;
    if (frame) {
      EXPECT_GE(used, 0.3);
      EXPECT_EQ(ends, 1);
    } else {
      EXPECT_LT(used, 0.3);
    }
  }
}

// Starts a run that keeps the slot until Stop, as a long solution would.
void start_held_run() {
  RUN_PERMIT_SET();
  RunBody body;
  body.run = [](int& status) {
    while (!IS_TRUE(RUN_STOP_FLAG.load())) threads::SLEEP_MS(5);
    RUN_STOP_FLAG.store(L_FALSE);
    status = 0;
  };
  ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
}

TEST_F(RunProtocol, BusReportsOfTheComboBoxWaitForTheRun) {
  open_ieee14();
  start_held_run();
  const int lines = ui::MSGWIN_LINE_COUNT();
  // Enter and a chosen item would read the bus and branch tables the run is changing.
  EXPECT_FALSE(COMBO_ENTER("4 14"));
  EXPECT_FALSE(COMBO_PICK(BUS_FIND_INDEX(EXTNUM{4, 0})));
  EXPECT_TRUE(box_shown("Bus Report", RUN_BUSY_TEXT));
  FRAME_COMMAND(cmd::VIEW_SYSTEM_SUMMARY);
  EXPECT_TRUE(box_shown("System Summary", RUN_BUSY_TEXT));
  EXPECT_EQ(ui::MSGWIN_LINE_COUNT(), lines);  // nothing was read or written
  FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
  // Once the run is over the same Enter writes the reports.
  const int after_run = ui::MSGWIN_LINE_COUNT();
  EXPECT_TRUE(COMBO_ENTER("4 14"));
  EXPECT_GT(ui::MSGWIN_LINE_COUNT(), after_run);
}

// Stop ends a held run without another Pause (the frame's close relies on
// it): the hold looks at Stop after each of its processor-time steps.
TEST_F(RunProtocol, StopEndsAPausedNewtonRunWithoutAnotherPause) {
  open_ieee14();
  // Pause as the iterations begin: the solution holds at the end of its first iteration.
  const int token = ui::MSGWIN_OBSERVE([](ui::MsgwinEvent, const std::string& line) {
    if (line.find("Beginning iterative process") != std::string::npos) FRAME_COMMAND(cmd::RUN_PAUSE);
  });
  FRAME_COMMAND(cmd::RUN_NEWTON);
  ui::GUI_WAIT_WHILE([] { return !IS_TRUE(RUN_HOLD_FLAG.load()) && threads::RUN_SLOT_BUSY(); });
  ui::MSGWIN_UNOBSERVE(token);
  threads::SLEEP_MS(300);
  ASSERT_TRUE(threads::RUN_SLOT_BUSY()) << "the run was not held";
  EXPECT_FALSE(MENU_PAUSE_STATE());  // the next Pause would let it go on
  FRAME_COMMAND(cmd::RUN_STOP);
  EXPECT_TRUE(IS_TRUE(RUN_HOLD_FLAG.load()));
  wait_for_run_end();
  EXPECT_FALSE(line_shown("Case converged!"));
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
  EXPECT_TRUE(MENU_PAUSE_STATE());
}

// A Pause pressed once the continuation has started, before it has closed
// the plot windows, holds it at its first step; Stop ends it there. The hold
// is the run's own: it ends with the run, and the next run is not held.
TEST_F(RunProtocol, PauseBeforeAContinuationPreparesHoldsItAtItsFirstStep) {
  open_ieee14();
  FRAME_COMMAND(cmd::RUN_NEWTON);
  wait_for_run_end();
  ASSERT_TRUE(line_shown("Case converged!"));
  // Load and generation of the whole system grow in proportion, over the nose.
  int status = 0;
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 100.0, status);
  ASSERT_EQ(status, 0);

  // The run starts; its body waits at the gate until Pause is pressed.
  std::atomic<bool> gate{false};
  RUN_PERMIT_SET();
  ASSERT_NE(RUN_THREAD_START(
                [&gate] {
                  while (!gate.load()) threads::SLEEP_MS(5);
                  CPF_RUN_THREAD();
                },
                "('x',I5)", "x"),
            0);
  MENU_GREY_FOR_CPF();
  const std::int32_t mode = CPF_MODE;
  CPF_MODE = CPF_MODE_NOSE_CURVE;
  FRAME_COMMAND(cmd::RUN_PAUSE);
  EXPECT_TRUE(IS_TRUE(RUN_HOLD_FLAG.load()));
  ui::MSGWIN_CLEAR();
  gate = true;
  ui::GUI_WAIT_WHILE([] { return !threads::RUN_IS_HELD() && threads::RUN_SLOT_BUSY(); });
  EXPECT_TRUE(threads::RUN_IS_HELD()) << "the Pause was lost";
  EXPECT_EQ(CPF_STEP_COUNT, 1);
  EXPECT_FALSE(MENU_PAUSE_STATE());
  FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("User requested termination"));
  EXPECT_TRUE(line_shown("Number of steps =    1"));
  EXPECT_TRUE(IS_TRUE(CPF_STOPPED));
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));

  // Neither the held run's end nor a Pause with nothing running leaves a
  // hold: the next continuation runs over the nose to its end.
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
  FRAME_COMMAND(cmd::TB_PAUSE);
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
  ui::MSGWIN_CLEAR();
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_CPF));
  FRAME_COMMAND(cmd::RUN_CPF);
  ui::GUI_WAIT_WHILE([] { return !threads::RUN_IS_HELD() && threads::RUN_SLOT_BUSY(); });
  EXPECT_FALSE(threads::RUN_IS_HELD()) << "a stale hold held the next run";
  if (threads::RUN_IS_HELD()) FRAME_COMMAND(cmd::RUN_STOP);
  wait_for_run_end();
  CPF_MODE = mode;
  CPF_GROWTH_TABLE_CLEAR();
  EXPECT_FALSE(line_shown("User requested termination"));
  EXPECT_FALSE(IS_TRUE(CPF_STOPPED));
  EXPECT_GT(CPF_STEP_COUNT, 1);
}

TEST_F(RunProtocol, CommandsThatChangeTheCaseWaitForTheRun) {
  open_ieee14();
  std::atomic<bool> release{false};
  RUN_PERMIT_SET();
  RunBody body;
  body.run = [&release](int&) {
    while (!release.load()) threads::SLEEP_MS(5);
  };
  ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  for (int id : {4130, 4239, 4285, 4076, 202}) {
    ui::BOXES_SHOWN_CLEAR();
    FRAME_COMMAND(id);
    EXPECT_TRUE(box_shown(MENU_ITEM_TEXT(id).empty() ? "" : [&] {
      std::string t = MENU_ITEM_TEXT(id);
      t = t.substr(0, t.find('\t'));
      t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
      while (!t.empty() && (t.back() == ' ' || t.back() == '.')) t.pop_back();
      return t;
    }(), RUN_BUSY_TEXT)) << id;
  }
  EXPECT_EQ(BUS_COUNT(), 14);  // File > New did not replace the case
  // A second run or file input does not start while one works.
  INPUT_FILE_SET(shelltest::ieee14_network_file());
  EXPECT_EQ(FILE_INPUT_START(), 0);
  release = true;
  wait_for_run_end();
}

TEST_F(RunProtocol, MissingFileIsReportedAndTheSlotComesBack) {
  INPUT_FILE_SET((shelltest::scratch_dir() / "no_such_case.ntw").string());
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("Input Data Error", "Error(Input): Cannot find file."));
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
  EXPECT_TRUE(INISTRING[0].trimmed().empty());
}

TEST_F(RunProtocol, NetworkFileOverALoadedCaseAsksFirst) {
  const std::string file = open_ieee14();
  // Answer No: nothing is read.
  const double before = BUS[1].UM;
  BUS[1].UM = 0.5;
  INPUT_FILE_SET(file);
  FILE_INPUT_START();
  wait_for_run_end();
  EXPECT_TRUE(box_shown("Confirm Data Overwrite", "Current data will be lost. Do you want to continue?"));
  EXPECT_EQ(BUS[1].UM, 0.5);
  // Answer Yes: the file is read again.
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  FILE_INPUT_START();
  wait_for_run_end();
  EXPECT_EQ(BUS[1].UM, before);
}

TEST_F(RunProtocol, NewCaseAsksOnlyOverLoadedBuses) {
  open_ieee14();
  // Answer No keeps the case.
  FRAME_COMMAND(cmd::FILE_NEW);
  EXPECT_TRUE(box_shown("Message", "Current data will be lost. Do you want to continue?"));
  EXPECT_EQ(BUS_COUNT(), 14);
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  FRAME_COMMAND(cmd::FILE_NEW);
  EXPECT_EQ(BUS_COUNT(), 1);
  EXPECT_TRUE(line_shown("Default case (with only 1 bus) created."));
  EXPECT_TRUE(FILE_KIND_LOADED("PFD"));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
  EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(cmd::TB_RUN_POWER_FLOW));
  // Over the one-bus case nothing is lost but that bus: it still asks.
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::FILE_NEW);
  EXPECT_EQ(ui::BOXES_SHOWN().size(), 1u);
}

TEST_F(RunProtocol, RecentFilesKeepTheFourNewestInTheSettingsFile) {
  RECENT_FILES_LOAD();
  const std::string names[] = {"/c/a.ntw", "/c/b.ntw", "/c/c.ntw", "/c/d.ntw", "/c/e.ntw"};
  for (const std::string& n : names) RECENT_FILES_ADD(n);
  EXPECT_EQ(INISTRING[0].trimmed(), "/c/e.ntw");
  EXPECT_EQ(INISTRING[3].trimmed(), "/c/b.ntw");
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_1), "1 /c/e.ntw");
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_4), "4 /c/b.ntw");
  // The settings file holds them newest first with the count 4.
  std::ifstream in(settings::SETTINGS_FILE());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("RF1=/c/e.ntw"), std::string::npos);
  EXPECT_NE(text.find("RF4=/c/b.ntw"), std::string::npos);
  EXPECT_NE(text.find("Total Count=4"), std::string::npos);
  EXPECT_EQ(text.find("/c/a.ntw"), std::string::npos);
  // The newest again changes nothing, not even the file.
  const auto stamp = std::filesystem::last_write_time(settings::SETTINGS_FILE());
  std::filesystem::last_write_time(settings::SETTINGS_FILE(), stamp - std::chrono::hours(1));
  RECENT_FILES_ADD("/c/e.ntw");
  EXPECT_EQ(std::filesystem::last_write_time(settings::SETTINGS_FILE()), stamp - std::chrono::hours(1));
  // An older one moves to the top; the others move down one place.
  RECENT_FILES_ADD("/c/c.ntw");
  EXPECT_EQ(INISTRING[0].trimmed(), "/c/c.ntw");
  EXPECT_EQ(INISTRING[1].trimmed(), "/c/e.ntw");
  EXPECT_EQ(INISTRING[2].trimmed(), "/c/d.ntw");
  EXPECT_EQ(INISTRING[3].trimmed(), "/c/b.ntw");
  // Read back at the next start.
  INISTRING = {};
  RECENT_FILES_LOAD();
  EXPECT_EQ(INISTRING[0].trimmed(), "/c/c.ntw");
  // A settings file that may not be written is left as it is, but the list
  // of this run still takes the file just read.
  const auto file = settings::SETTINGS_FILE();
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  RECENT_FILES_ADD("/c/f.ntw");
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_1), "1 /c/f.ntw");
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_2), "2 /c/c.ntw");
  EXPECT_TRUE(line_shown("Warning(Settings): Settings file " + file.string()));
  RECENT_FILES_ADD("/c/b.ntw");
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_1), "1 /c/b.ntw");
  EXPECT_EQ(MENU_ITEM_TEXT(cmd::FILE_RECENT_4), "4 /c/e.ntw");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RunProtocol, ScriptCommandRunsTheScriptOnTheRunThread) {
  const std::string file = shelltest::ieee14_network_file();
  SCRIPT_TEXT_SET("OPEN '" + file + "'\nNEWTON\nEND\n");
  FILE_KIND_SET_LOADED("PFD");
  MENU_STATES_BY_DATA();
  FRAME_COMMAND(cmd::RUN_SCRIPT);
  EXPECT_FALSE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));  // greyed until the run reports its end to this thread
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Case converged!"));
  EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
}

TEST_F(RunProtocol, SaveWritesTheFileTheDialogNames) {
  open_ieee14();
  const std::string out = (shelltest::scratch_dir() / "saved_by_menu.ntw").string();
  std::filesystem::remove(out);
  FrameHooks hooks;
  hooks.file_save_dialog = [&out](std::string_view, std::string& chosen) {
    chosen = out;
    return true;
  };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::FILE_SAVE);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_TRUE(line_shown("Data Saved"));
  // A cancelled dialog writes nothing.
  std::filesystem::remove(out);
  FRAME_HOOKS().file_save_dialog = [](std::string_view, std::string&) { return false; };
  FRAME_COMMAND(cmd::TB_SAVE);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Save (Ctrl+S, the tool bar's Save) with the script editor active proposes
// its script: the file it was loaded from or saved to, or a .spt name to fill
// in while it holds none; with any other window active, no name (the case's
// kinds). The proposal chooses the dialog's filter and default extension.
TEST_F(RunProtocol, SaveWithTheScriptEditorActiveProposesItsScript) {
  open_ieee14();
  std::vector<std::string> proposed;
  FrameHooks hooks;
  hooks.file_save_dialog = [&proposed](std::string_view proposal, std::string&) {
    proposed.emplace_back(proposal);
    return false;
  };
  FRAME_HOOKS_SET(hooks);
  const std::string job = (shelltest::scratch_dir() / "job.spt").string();
  const ui::WindowId messages = ui::MDI_CHILD_ADD("MDITxt", "Message Window", {});
  const ui::WindowId script = ui::MDI_CHILD_ADD("Script", "Untitle.spt", {});
  struct Step {
    const char* name;
    std::function<void()> act;
    std::string want;
  };
  const Step steps[] = {
      {"new script", [&] { ui::MDI_SET_ACTIVE(script); }, "*.spt"},
      {"saved script",
       [&] {
         FILE_KIND_REMEMBER("SPT", job);
         ui::MDI_CHILD_SET_TITLE(script, job);
       },
       job},
      {"cleared again", [&] { ui::MDI_CHILD_SET_TITLE(script, "Untitle.spt "); }, "*.spt"},
      {"message window active", [&] { ui::MDI_SET_ACTIVE(messages); }, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    proposed.clear();
    FRAME_COMMAND(cmd::FILE_SAVE);
    FRAME_COMMAND(cmd::TB_SAVE);
    EXPECT_EQ(proposed, (std::vector<std::string>{step.want, step.want}));
  }
  EXPECT_EQ(FILE_SAVE_FILTER_TEXT("*.spt"), "Script Files (*.spt)|*.spt||");
  EXPECT_EQ(FILE_SAVE_RESULT_NAME("/tmp/typed", "*.spt"), "/tmp/typed.SPT");
  ui::MDI_CHILD_REMOVE(script);
  ui::MDI_CHILD_REMOVE(messages);
}

// The plot windows of an earlier simulation read its samples in place; a
// test-bench run that simulates puts them aside on the run thread. Both test
// commands close every plot window before they run, whatever the test type,
// the eigenvalue test included, and the remaining windows are tiled as every
// closing of all plot windows does.
TEST_F(RunProtocol, TestBenchRunsClosePlotWindowsFirstForEveryTestType) {
  const PlotHooks kept = PLOT_HOOKS();
  const int kept_type = TESTBENCH_SETTINGS.test_type;
  struct Thread {
    const char* name;
    void (*body)();
  };
  for (const int type : {TESTBENCH_NO_LOAD, TESTBENCH_INFINITE_BUS, TESTBENCH_ISOLATED_LOAD, TESTBENCH_EIGENVALUES}) {
    TESTBENCH_SETTINGS.test_type = type;
    for (const Thread t : {Thread{"parameter test", GEN_TEST_RUN_THREAD}, Thread{"step test", GEN_STEP_TEST_THREAD}}) {
      int closes = 0, tiles = 0;
      bool ran = false;
      PlotHooks h;
      h.close_windows = [&closes] { ++closes; };
      h.tile = [&tiles] { ++tiles; };
      PLOT_HOOKS_SET(h);
      RUN_PERMIT_SET();
      ASSERT_NE(RUN_THREAD_START([&ran, &t] { t.body(); ran = true; }, "('x',I5)", "x"), 0) << t.name;
      wait_for_run_end();
      EXPECT_TRUE(ran) << t.name;
      EXPECT_EQ(closes, 1) << t.name << " type " << type;
      EXPECT_EQ(tiles, 1) << t.name << " type " << type;
    }
  }
  TESTBENCH_SETTINGS.test_type = kept_type;
  PLOT_HOOKS_SET(kept);
}

// A simulation or a test-bench run refused for want of dynamic data ends
// with the warning box of its kind after its status; the two simulations
// tile the windows when they end, the tests do not.
TEST_F(RunProtocol, RunsRefusedForTheirDataShowTheirBoxAndTileAsTheirKindAsks) {
  const std::string load_box = "Error(TDS): Load data is not ok. It must be corrected and reloaded";
  struct Case {
    const char* name;
    void (*body)();
    std::string box;
    int tiles;
  };
  const Case cases[] = {
      {"single simulation", TDS_RUN_THREAD, load_box, 1},
      {"dynamic contingencies", TDS_CTG_RUN_THREAD, load_box, 1},
      {"parameter test", GEN_TEST_RUN_THREAD, "Error(TDS): Data is not ok. It must be corrected and reloaded", 0},
      {"step test", GEN_STEP_TEST_THREAD, load_box, 0},
  };
  open_ieee14();
  ASSERT_FALSE(FILE_KIND_LOADED("DYN"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int tiles = 0;
    FrameHooks hooks;
    hooks.tile = [&tiles] { ++tiles; };
    FRAME_HOOKS_SET(hooks);
    ui::BOXES_SHOWN_CLEAR();
    RUN_PERMIT_SET();
    ASSERT_NE(RUN_THREAD_START(c.body, "('x',I5)", "x"), 0);
    wait_for_run_end();
    const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ui::BoxKind::WARNING);
    EXPECT_EQ(boxes[0].caption, "Message");
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(tiles, c.tiles);
  }
}

// A run thread the system cannot create: the command's own text, with the
// error number, under its caption; the run slot is free again, nothing is
// greyed and no permission is left for a later run.
TEST_F(RunProtocol, ARunThreadThatCannotBeCreatedSaysWhichAndFreesTheSlot) {
  const struct {
    int command;
    const char* caption;
    const char* text;
  } cases[] = {
      {cmd::RUN_NEWTON, "Load Flow", "Error in creating Load Flow thread:    11"},
      {cmd::TB_RUN_POWER_FLOW, "Load Flow", "Error in creating Load Flow thread:    11"},
      {cmd::RUN_SYNTHETIC_DYNAMIC_PF, "Load Flow", "Error in creating Load Flow thread:    11"},
      {cmd::RUN_SENSITIVITY, "Load Flow", "Error in creating Sensitivity Analysis thread:    11"},
      {cmd::RUN_DC_POWER_FLOW, "Power Flow", "Error in creating DC Power Flow thread:    11"},
      {cmd::TOOLS_TOPOLOGY, "Topology", "Error in creating Topology thread:    11"},
      {cmd::RUN_SCRIPT, "Script", "Error in creating Script thread:    11"},
      {cmd::TOOLS_KNOWLEDGE_BASE, "BuildKB", "Error in creating BuildKB:    11"},
  };
  open_ieee14();
  SCRIPT_TEXT_SET("NEWTON\nEND\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
    ui::BOXES_SHOWN_CLEAR();
    threads::RUN_SLOT_FAIL_NEXT(11);
    EXPECT_NO_THROW(FRAME_COMMAND(c.command));
    EXPECT_FALSE(threads::RUN_SLOT_BUSY());
    // A slot left taken would keep every later run off (and this test from its end).
    if (threads::RUN_SLOT_BUSY()) threads::RUN_SLOT_CLOSE(RUN_THREAD_HANDLE.load());
    const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ui::BoxKind::ERROR);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_TRUE(MENU_ITEM_ENABLED(cmd::RUN_NEWTON));
    EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
  }
  // The slot given back takes the next run.
  FRAME_COMMAND(cmd::RUN_SCRIPT);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Case converged!"));
  SCRIPT_TEXT_RESET();
}

// Edit > AC Components, DC Link, Bus Split and Bus Merge: what their dialogs
// stored shows at once in the report tables and the drawings.
TEST_F(RunProtocol, NetworkDataDialogsRefreshReportTablesAndDrawings) {
  open_ieee14();
  int tables = 0, drawings = 0;
  const ui::WindowId window = ui::MDI_CHILD_ADD("LVClass", "Report Tables", {[&tables] { ++tables; }, nullptr, nullptr});
  FrameHooks hooks;
  hooks.case_replaced = [&drawings] { ++drawings; };
  FRAME_HOOKS_SET(hooks);
  for (int id : {cmd::EDIT_AC_COMPONENTS, cmd::EDIT_DC_LINK, cmd::EDIT_BUS_SPLIT, cmd::EDIT_BUS_MERGE}) {
    SCOPED_TRACE(id);
    tables = drawings = 0;
    FRAME_COMMAND(id);
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(drawings, 1);
  }
  ui::MDI_CHILD_REMOVE(window);
}

// The item of a blank slot is shown and enabled; choosing it starts the
// file input on the blank name, which cannot find the file.
TEST_F(RunProtocol, BlankRecentFileItemSaysTheFileCannotBeFound) {
  for (FText<256>& slot : INISTRING) slot = "";
  ui::BOXES_SHOWN_CLEAR();
  FRAME_COMMAND(cmd::FILE_RECENT_3);
  wait_for_run_end();
  EXPECT_TRUE(box_shown("Input Data Error", "Error(Input): Cannot find file."));
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
}

TEST_F(RunProtocol, RecentFileItemOpensItsFile) {
  const std::string file = shelltest::ieee14_network_file();
  RECENT_FILES_LOAD();
  RECENT_FILES_ADD(file);
  FILE_NAMES_CLEAR();
  FRAME_COMMAND(cmd::FILE_RECENT_1);
  wait_for_run_end();
  EXPECT_TRUE(FILE_KIND_LOADED("PFD"));
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), file);
}

}  // namespace
}  // namespace kelvora
