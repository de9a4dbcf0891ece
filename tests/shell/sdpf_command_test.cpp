// Run > Synthetic Dynamic Power Flow through the frame's command dispatch:
// the power-flow execution controls open in their SDPF form, a cancelled
// dialog runs nothing, a permitted run settles on the run thread and leaves
// the case converged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "platform/threads/threads.h"
#include "platform/ui/window_services.h"
#include "shell/menu_ids.h"
#include "shell/run.h"
#include "shell_test_support.h"
#include "../steady/pf_case_fixture.h"
#include "dynamics/models/trends/trend_store.h"
#include "plots/plot_list.h"
#include "plots/plot_load.h"
#include "services/dispatch/sdpf_run.h"
#include "reports/udt.h"
#include "../reports/udt_test_support.h"
#include "network/case_globals.h"

namespace kelvora {
namespace {

using shelltest::line_shown;
using shelltest::wait_for_run_end;

using SdpfCommand = shelltest::ShellTest;

TEST_F(SdpfCommand, DialogInItsSdpfFormThenTheRun) {
  INPUT_FILE_SET(shelltest::ieee14_network_file());
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();

  std::vector<int> modes;
  FrameHooks hooks;
  hooks.pf_control_dialog = [&modes](int mode) { modes.push_back(mode); };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::RUN_SYNTHETIC_DYNAMIC_PF);
  wait_for_run_end();
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0], 1);
  EXPECT_FALSE(line_shown("Executing Controlled Power Flow..."));
  EXPECT_FALSE(line_shown("not available"));

  hooks.pf_control_dialog = [&modes](int mode) {
    modes.push_back(mode);
    RUN_PERMIT_SET();
  };
  FRAME_HOOKS_SET(hooks);
  FRAME_COMMAND(cmd::RUN_SYNTHETIC_DYNAMIC_PF);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Executing Controlled Power Flow..."));
  EXPECT_TRUE(line_shown("Info(SDPF): Converged."));
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  EXPECT_FALSE(IS_TRUE(RUN_PERMIT_FLAG.load()));
}

// The integration starts unheld: a Pause pressed while the run sets itself
// up is let go, and the run settles without a second Pause.
TEST_F(SdpfCommand, APauseBeforeTheIntegrationDoesNotHoldIt) {
  INPUT_FILE_SET(shelltest::ieee14_network_file());
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();
  FrameHooks hooks;
  hooks.pf_control_dialog = [](int) { RUN_PERMIT_SET(); };
  FRAME_HOOKS_SET(hooks);
  const int token = ui::MSGWIN_OBSERVE([](ui::MsgwinEvent, const std::string& line) {
    if (line == "Executing Controlled Power Flow...") FRAME_COMMAND(cmd::RUN_PAUSE);
  });
  FRAME_COMMAND(cmd::RUN_SYNTHETIC_DYNAMIC_PF);
  bool held = false;
  for (int i = 0; i < 200 && threads::RUN_SLOT_BUSY(); ++i) {
    held = held || threads::RUN_IS_HELD();
    threads::SLEEP_MS(50);
  }
  ui::MSGWIN_UNOBSERVE(token);
  EXPECT_FALSE(held);
  wait_for_run_end();
  EXPECT_TRUE(line_shown("Info(SDPF): Converged."));
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
}

// A phase shifter moved to its flow band: its angle, against the step
// count, is the one curve of the "Trajectories" plot of the second set.
TEST_F(SdpfCommand, PhaseShifterAngleIsTheTrajectoriesPlot) {
  pftest::new_case(10, 10);
  pftest::add_bus(1, 3, 1.0);
  pftest::add_bus(2, 0, 1.0);
  pftest::add_bus(3, 0, 1.0);
  pftest::add_branch(1, 3, 0.01, 0.10, 0.0);
  const int ps = pftest::add_branch(1, 2, 0.0, 0.05, 0.0, 1.0, 0.0);
  pftest::add_branch(2, 3, 0.01, 0.05, 0.0);
  pftest::add_gen(1, 0.0, 0.0, -5.0, 5.0);
  pftest::add_load(3, 1.0, 0.2);
  BRANCH_REC& r = BRANCH[ps];
  r.KIND = BRANCH_KIND_PHASE_SHIFTER;
  r.ACTIVE = 1;
  r.VMIN = r.VMAX = 0.7;
  r.DEFMIN = -0.5;
  r.DEFMAX = 0.5;
  pftest::finish();
  PF_SETTINGS_SET& normal = PF_SETTINGS[PF_SET_NORMAL];
  normal.BLOCK_SHIFT = L_TRUE;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  PFJ_FREE(status, L_TRUE);
  normal.BLOCK_SHIFT = L_FALSE;
  SDPF_RUN_AND_RECORD(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  EXPECT_NE(r.DEF, 0.0);
  ASSERT_EQ(NPLT2, 1);
  EXPECT_EQ(PLT2(1).TITLE.trimmed(), "Trajectories");
  EXPECT_EQ(PLT2(1).XREF, 1);
  ASSERT_EQ(PLT2(1).NVARID, 1);
  EXPECT_EQ(TRNDDEF2(PLT2(1).XREF).title.trimmed(), "Num Steps");
  EXPECT_EQ(TRNDDEF2(PLT2(1).VARID[1]).title.trimmed(), "Ang 1-2 0");
  EXPECT_GT(TREND_ROW_COUNT(), 1);

  // Run by its run thread, it opens no plot window after it: the
  // curves stay for the user to open (only a simulation and a continuation
  // open their plots).
  std::vector<int> opened;
  PlotHooks plots;
  plots.open_window = [&opened](int g, std::string_view) {
    opened.push_back(g);
    return 1;
  };
  PLOT_HOOKS_SET(plots);
  RUN_PERMIT_SET();
  SDPF_RUN_THREAD();
  PLOT_HOOKS_SET({});
  EXPECT_GT(TREND_ROW_COUNT(), 0);
  EXPECT_TRUE(opened.empty());
}

// A run whose set-up stops on the network (no swing bus, automatic choice
// off) writes no row into the user-defined tables and leaves no solved case.
TEST_F(SdpfCommand, ASetUpThatStopsRecordsNoTableRow) {
  pftest::new_case(10, 10);
  pftest::add_bus(1, 0, 1.0);
  pftest::add_bus(2, 0, 1.0);
  pftest::add_branch(1, 2, 0.01, 0.10, 0.0);
  pftest::add_gen(1, 0.5, 0.0, -5.0, 5.0);
  pftest::add_load(2, 0.5, 0.1);
  pftest::finish();
  for (int k = 1; k <= PF_SET_COUNT; ++k) PF_SETTINGS[k].AUTO_SWING = L_FALSE;
  const int rows = reportstest::one_voltage_table("2");
  int status = 0;
  SDPF_RUN_AND_RECORD(status);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(IS_TRUE(PF_CONVERGED));
  EXPECT_EQ(UDT_ROW_COUNT, rows);
  UDT_RESET_ALL();
  UDT_RESET_CASE_STATE();
}

}  // namespace
}  // namespace kelvora
