// Run threads, file input, recent files and File > New.

#include "shell/run.h"

#include <filesystem>
#include <system_error>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "services/clear_case.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/opf_run.h"
#include "services/dispatch/cpf_run.h"
#include "services/dispatch/sdpf_run.h"
#include "services/dispatch/pfctg_run.h"
#include "services/dispatch/tds_run.h"
#include "services/dispatch/topo_run.h"
#include "services/testbench.h"
#include "files/ems/ems.h"
#include "core/paths.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
#include "platform/ui/gui_thread.h"
#include "core/clock.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "reports/report_buffer.h"
#include "shell/commands.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "services/ftp/ftp.h"
#include "steady/sens.h"
#include "steady/dcpf.h"
#include "plots/plot_load.h"

namespace kelvora {

// ---------------------------------------------------------------- end of a run

namespace {
constexpr int kRunFinishedWaitMs = 300;
}  // namespace

void FRAME_RUN_FINISHED(std::intptr_t handle, int wparam) {
  // The frame lets the ending thread get out of its last calls first: 300 ms
  // of processor time (without a frame window nothing waits for the end).
  if (FRAME_HOOKS().run_finished) WAIT_MILLISECONDS(kRunFinishedWaitMs);
  // The slot is given back; the thread may still be inside this call and is
  // joined later by the slot itself.
  threads::RUN_SLOT_CLOSE(handle);
  // A run that ended while paused must not leave the next one held.
  RUN_HOLD_FLAG.store(L_FALSE);
  MENU_PAUSE_STATE_RESET();
  MENU_STATES_BY_DATA();
  if (FILE_KIND_LOADED("PFD")) TOOLBAR_ENABLE_PF();
  if (FILE_KIND_LOADED("DYN")) TOOLBAR_ENABLE_TDS();
  ui::MDI_REFRESH_ALL();
  if (wparam == 1 && FRAME_HOOKS().tile) FRAME_HOOKS().tile();
  if (FRAME_HOOKS().run_finished) FRAME_HOOKS().run_finished(wparam);
}

void RUN_REPORT_FINISHED(int wparam) {
  const std::intptr_t handle = threads::ON_RUN_THREAD() ? RUN_THREAD_HANDLE.load() : 0;
  ui::GUI_CALL([handle, wparam] { FRAME_RUN_FINISHED(handle, wparam); });
}

// ---------------------------------------------------------------- thread bodies

namespace {

// After the status box of a simulation or a test whose data was refused.
void load_data_box(int status) {
  if (status == status::DATA_ERROR)
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(TDS): Load data is not ok. It must be corrected and reloaded");
}

}  // namespace

void RUN_BODY_COMMON(const RunBody& body) {
  if (!IS_TRUE(RUN_PERMIT_FLAG.load())) {
    RUN_PERMIT_CLEAR();
    RUN_REPORT_FINISHED(body.wparam);
    return;
  }
  if (body.prepare) body.prepare();
  int status = 0;
  if (body.run) body.run(status);
  if (body.show_status) MSG_BOX_STATUS(status);
  if (body.follow_up) body.follow_up(status);
  RUN_PERMIT_CLEAR();
  RUN_REPORT_FINISHED(body.wparam);
  if (body.after_finish) ui::GUI_CALL([&body, status] { body.after_finish(status); });
}

void PF_RUN_THREAD() {
  RunBody body;
  body.prepare = [] { RUN_HOLD_FLAG.store(L_FALSE); };
  body.run = [](int& status) { PF_RUN_AND_REPORT(status); };
  RUN_BODY_COMMON(body);
}

void SENS_RUN_THREAD() {
  RunBody body;
  body.run = [](int& status) { SENS_RUN(status); };
  // The Report Tables window shows the Sensitivity group after every run,
  // once the run has ended: while it is under way the window refuses to build
  // a table. A run that failed leaves the group empty, which shows it.
  body.after_finish = [](int) { REPTAB_SELECT_ROOT(repgroup::SENSITIVITY); };
  RUN_BODY_COMMON(body);
}

void OPF_RUN_THREAD() {
  RunBody body;
  body.run = [](int& status) { OPF_RUN_AND_RECORD(status); };
  RUN_BODY_COMMON(body);
}

void CPF_RUN_THREAD() {
  RunBody body;
  // A Pause asked since the run was started holds it at its first step (a
  // finished run lets go of its own hold, so none is left from an earlier one).
  body.prepare = [] { PLOT_CLOSE_ALL(); };
  body.run = [](int& status) {
    CPF_RUN_AND_RECORD(status);
    PLOT_SHOW_CPF_RESULT();
  };
  RUN_BODY_COMMON(body);
}

void SDPF_RUN_THREAD() {
  RunBody body;
  body.prepare = [] { PLOT_CLOSE_ALL(); };
  body.run = [](int& status) { SDPF_RUN_AND_RECORD(status); };
  body.wparam = 1;
  RUN_BODY_COMMON(body);
}

void BUILD_KB_THREAD() {
  // Writing the knowledge base changes nothing of the case: no permission is asked.
  int status = 0;
  PLANNING_KB_WRITE(status);
  RUN_REPORT_FINISHED(0);
}

void FTP_TRANSFER_THREAD() {
  // A transfer changes nothing of the case until the file is opened: no permission is asked.
  FTP_TRANSFER_RUN();
  RUN_REPORT_FINISHED(0);
}

void DCPF_RUN_THREAD() {
  RunBody body;
  bool codes_ok = true;
  body.prepare = [&codes_ok] {
    RUN_HOLD_FLAG.store(L_FALSE);
    int codes = 0;
    BUS_INIT_EQ_CODES(codes, L_FALSE, 0);
    if (codes != 0) {
      MSG_BOX_STATUS(codes);
      codes_ok = false;
    }
  };
  body.run = [&codes_ok](int& status) {
    if (!codes_ok) return;
    DCPF_SOLVE(status);
    // New angles: the last AC solution no longer stands, the DC one does
    // (the reports say which the case holds).
    if (status == 0) {
      PF_CONVERGED = L_FALSE;
      PF_DC_SOLVED = true;
      PF_READ_POINT_RESTORED = false;
    }
  };
  body.follow_up = [&codes_ok](int status) {
    if (!codes_ok) return;
    if (status == 0) {
      MSG_LINE(DCPF_COMPLETED_TEXT);
      // The status bar would go on showing the last AC power flow's outcome.
      STATUSBAR_SET_TEXT(1, DCPF_COMPLETED_TEXT);
    } else if (!MSG_IS_ERROR(status)) {
      // A status without a box of its own (a network without coupling) must
      // not leave the run silent.
      MSG_FORMAT_LINE("('Error(DCPF): DC Power Flow not completed, status ',I5)", {status});
    }
  };
  RUN_BODY_COMMON(body);
}

void TDS_RUN_THREAD() {
  RunBody body;
  // A Pause asked since the run was started holds it (the drivers let go of a
  // hold only off the run thread, and a finished run lets go of its own).
  body.prepare = [] { PLOT_CLOSE_ALL(); };
  body.run = [](int& status) { TDS_RUN_SELECTED(status); };
  body.follow_up = [](int status) {
    PLOT_NEW_TDS_CURVES();
    load_data_box(status);
  };
  body.wparam = 1;
  RUN_BODY_COMMON(body);
}

void TDS_CTG_RUN_THREAD() {
  RunBody body;
  body.prepare = [] { PLOT_CLOSE_ALL(); };
  body.run = [](int& status) { TDS_RUN_CONTINGENCIES(status); };
  body.follow_up = load_data_box;
  body.wparam = 1;
  RUN_BODY_COMMON(body);
}

void GEN_TEST_RUN_THREAD() {
  RunBody body;
  // As for a simulation, a Pause asked since the test was started holds it.
  // The plot windows read the recorded samples in place, which a test that
  // simulates puts aside for its own on this thread: every test closes them
  // before it starts, the eigenvalue test too. None reopens them afterwards:
  // the samples put back are shown again only by a new simulation.
  body.prepare = [] { PLOT_CLOSE_ALL(); };
  body.run = [](int& status) { CTRL_TEST_SWEEP(status); };
  body.follow_up = [](int status) {
    if (status == status::DATA_ERROR)
      MSG_BOX_KIND(MSG_KIND_WARNING, "Error(TDS): Data is not ok. It must be corrected and reloaded");
  };
  RUN_BODY_COMMON(body);
}

void GEN_STEP_TEST_THREAD() {
  RunBody body;
  // "Dump.plt" stays open until the status box has been answered.
  body.prepare = [] {
    PLOT_CLOSE_ALL();
    DUMP_PLT_OPEN();
  };
  body.run = [](int& status) { CTRL_TEST_RUN(0.0, false, status); };
  body.follow_up = [](int status) {
    DUMP_PLT_CLOSE();
    load_data_box(status);
  };
  RUN_BODY_COMMON(body);
}

void PFCTG_RUN_THREAD() {
  RunBody body;
  body.run = [](int& status) { PFCTG_ANALYSIS_RUN(false, status); };
  RUN_BODY_COMMON(body);
}

void TOPOLOGY_RUN_THREAD() {
  RunBody body;
  body.prepare = [] { RUN_HOLD_FLAG.store(L_FALSE); };
  body.run = [](int& status) { TOPO_PROCESS(status); };
  body.show_status = false;
  body.follow_up = [](int) { MSG_LINE("Topology processing completed"); };
  RUN_BODY_COMMON(body);
}

std::intptr_t RUN_THREAD_START(std::function<void()> body, std::string_view failure_format,
                               std::string_view caption) {
  if (threads::RUN_SLOT_BUSY()) return 0;
  try {
    return threads::RUN_SLOT_START(std::move(body));
  } catch (const std::system_error& e) {
    // The slot took its handle before the thread failed: give it back.
    threads::RUN_SLOT_CLOSE(RUN_THREAD_HANDLE.load());
    const std::string text = rt::FMT(failure_format, {e.code().value()});
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, caption, text);
    return 0;
  }
}

// ---------------------------------------------------------------- file input

std::intptr_t FILE_INPUT_START() {
  if (threads::RUN_SLOT_BUSY()) return 0;
  return RUN_THREAD_START(FILE_INPUT_THREAD, "('Error in creating Input thread: ',I5)", "Load Flow");
}

void FILE_INPUT_THREAD() {
  const FText<256> input = INPUT_FILE_GET();
  std::string name = input.trimmed();
  const std::size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first);
  [&] {
    if (name.empty() || !rt::FILE_EXISTS(name)) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Input Data Error", "Error(Input): Cannot find file.");
      return;
    }
    if (rt::FILE_IS_OPEN(name)) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Input Data Error", "Error(Input): File is been used by another process.");
      return;
    }
    if (!CASE_FILE_CONFIRM_OVERWRITE(name)) return;
    bool network_read = false;
    const int status = CASE_FILE_OPEN_NAMED(input.view(), network_read, false);
    // Another network in memory: what runs left of the one before goes.
    if (network_read) CASE_RESULTS_CLEAR();
    MSG_BOX_STATUS(status);
    // A file read to its end or stopped by an input error goes on the list,
    // under its whole path, so that it opens again from any working folder.
    if (!MSG_IS_SEVERE(status)) {
      std::error_code ec;
      std::filesystem::path whole = std::filesystem::absolute(name, ec);
      const std::string kept = ec ? name : whole.lexically_normal().string();
      ui::GUI_CALL([&kept] { RECENT_FILES_ADD(kept); });
    }
  }();
  RUN_REPORT_FINISHED(0);
}

// ---------------------------------------------------------------- recent files

std::array<FText<256>, RECENT_SLOTS> INISTRING;

void RECENT_FILES_MENU() {
  for (int k = 1; k <= RECENT_SLOTS; ++k) {
    const std::string text = std::to_string(k) + " " + INISTRING[static_cast<std::size_t>(k - 1)].trimmed();
    if (!MENU_ITEM_SET_TEXT(cmd::FILE_RECENT_1 - 1 + k, text)) MSG_LINE("Error(Menu): Not Identified");
  }
}

void RECENT_FILES_LOAD() {
  std::string refusal;
  const std::vector<std::string> files = settings::RECENT_FILES(&refusal);
  if (!refusal.empty()) MSG_LINE("Warning(Settings): " + refusal);
  for (int k = 0; k < RECENT_SLOTS; ++k)
    INISTRING[static_cast<std::size_t>(k)] = k < static_cast<int>(files.size()) ? files[static_cast<std::size_t>(k)] : "";
  RECENT_FILES_MENU();
}

void RECENT_FILES_ADD(std::string_view name) {
  const FText<256> slot = name;
  if (slot.trimmed().empty()) return;
  if (INISTRING[0] == slot) return;   // already the newest: no write, no rebuild
  settings::RECENT_FILE_ADD(slot.trimmed());
  if (const std::string problem = settings::SETTINGS_PROBLEM(); !problem.empty()) MSG_LINE("Warning(Settings): " + problem);
  RECENT_FILES_LOAD();
}

// ---------------------------------------------------------------- File > New

void CASE_NEW_COMMAND(int& status) {
  if (BUS_COUNT() > 0 && !MSG_BOX_YESNO("Current data will be lost. Do you want to continue?")) return;
  ui::MDI_CLOSE_ALL();
  if (FRAME_HOOKS().message_window_open) FRAME_HOOKS().message_window_open();
  CASE_NEW_DEFAULT(status);
  if (status != 0) return;
  MSG_LINE("Default case (with only 1 bus) created.");
  FILE_KIND_SET_LOADED("PFD");
}

}  // namespace kelvora
