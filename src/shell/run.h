#pragma once
// Run threads, file input, the recent-file list and File > New.
//
// A long command runs on the one run thread: its execution dialog (or the
// command itself) sets RUN_PERMIT_FLAG, the command starts the thread body,
// the body runs its routine only when permitted, shows the status, clears the
// permission and reports its end to the frame (FRAME_RUN_FINISHED) on the GUI
// thread, which gives the slot back and sets the menu states again.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

// ---- the end of a run ------------------------------------------------------------
// What the frame does when a run reports its end, on the GUI thread: gives the
// run slot back, sets the menu states from the loaded data, refreshes the
// child windows and, for wparam 1, tiles them (FRAME_HOOKS().tile).
void FRAME_RUN_FINISHED(std::intptr_t handle, int wparam);
// Called by a thread body as its last act: carries FRAME_RUN_FINISHED over to
// the GUI thread and waits until it has run.
void RUN_REPORT_FINISHED(int wparam);

// ---- thread bodies -----------------------------------------------------------------
// The common form: without the permission, clear it, report the end and stop;
// else prepare, run, show the status (MSG_BOX_STATUS), follow up, clear the
// permission, report the end and then do what waits for the end.
struct RunBody {
  std::function<void()> prepare;
  std::function<void(int& status)> run;
  std::function<void(int status)> follow_up;
  // On the GUI thread once the end is reported (the run slot is free again).
  std::function<void(int status)> after_finish;
  bool show_status = true;
  int wparam = 0;
};
void RUN_BODY_COMMON(const RunBody& body);
// The Newton power flow body: clears RUN_HOLD_FLAG, runs PF_RUN_AND_REPORT.
void PF_RUN_THREAD();
// The sensitivity analysis body: runs SENS_RUN; once the run has ended, the
// Report Tables window shows the Sensitivity group, whatever the status.
void SENS_RUN_THREAD();
// The optimal power flow body: runs OPF_RUN_AND_RECORD.
void OPF_RUN_THREAD();
// The continuation power flow body: closes the plot windows, runs
// CPF_RUN_AND_RECORD and shows the new curves.
void CPF_RUN_THREAD();
// The synthetic dynamic power flow body: refreshes the plot windows, runs
// SDPF_RUN_AND_RECORD and shows its trajectories; ends with wparam 1.
void SDPF_RUN_THREAD();
// The DC power flow body: clears RUN_HOLD_FLAG, sets the bus equation codes
// (a failure there is shown and skips the solution), runs DCPF_SOLVE and
// writes "DC Power Flow completed" when it succeeded.
void DCPF_RUN_THREAD();
// Build Knowledge Base: writes "PlanningKB.dat" from the case in memory.
void BUILD_KB_THREAD();
// File > FTP: the transfer the FTP options allow, and the opening of the file.
void FTP_TRANSFER_THREAD();
// The static contingency analysis body: PFCTG_ANALYSIS_RUN.
void PFCTG_RUN_THREAD();
// Topology processing: clears RUN_HOLD_FLAG, runs TOPO_PROCESS, shows no
// status and writes "Topology processing completed".
void TOPOLOGY_RUN_THREAD();
// The time-domain simulation of the selected contingency, and of every one:
// the plot windows close first; data refused with status 6000 is followed by
// the load-data warning box; the end tiles the windows.
void TDS_RUN_THREAD();
void TDS_CTG_RUN_THREAD();
// The generator tests: the parameter sweep of one machine, and the step or
// eigenvalue tests of several. The plot windows close first, as for a
// simulation; status 6000 is followed by the data (sweep) or load-data (step
// test) warning box.
void GEN_TEST_RUN_THREAD();
void GEN_STEP_TEST_THREAD();
// Starts a body on the run slot. Returns the handle, or 0 when a run is
// under way (nothing starts, nothing is said) or the thread could not be
// created (failure_text formatted with the error number is shown under caption).
std::intptr_t RUN_THREAD_START(std::function<void()> body, std::string_view failure_format,
                               std::string_view caption);

// ---- file input ------------------------------------------------------------------------
// Starts the file-input thread for INPUT_FILE_NAME unless a run is under way.
std::intptr_t FILE_INPUT_START();
// The body: checks the file, asks before a network file replaces a loaded
// case, reads it through the open dispatcher, shows the status, puts the file
// on top of the recent files unless the status is severe, reports the end.
void FILE_INPUT_THREAD();

// ---- recent files ------------------------------------------------------------------------
inline constexpr int RECENT_SLOTS = 4;
extern std::array<FText<256>, RECENT_SLOTS> INISTRING;   // newest in slot 1 (index 0)
// Puts a name on top (settings file "RF1".."RF4", newest first) and rebuilds
// the menu items; a name already in slot 1 changes nothing.
void RECENT_FILES_ADD(std::string_view name);
void RECENT_FILES_LOAD();
void RECENT_FILES_MENU();

// ---- File > New ---------------------------------------------------------------------------
// Asks before a loaded case is lost, closes every child window (the message
// window comes back), creates the one-bus default case.
void CASE_NEW_COMMAND(int& status);

}  // namespace kelvora
