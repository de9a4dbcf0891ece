#pragma once
// The frame's command dispatch and its set-up, on the engine side. What needs
// a window (file dialogs, tiling, printing, the About box) is reached through
// FRAME_HOOKS, which the desktop frame fills; without it (tests, headless)
// those hooks are empty and their commands do nothing.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kelvora {

struct FrameHooks {
  // Open and Save dialogs: the name passed in chooses the filter; true and the
  // chosen name when a file was chosen (Save: and overwriting was agreed).
  std::function<bool(std::string_view proposal, std::string& chosen)> file_open_dialog;
  std::function<bool(std::string_view proposal, std::string& chosen)> file_save_dialog;
  // The Newton power flow's execution dialog; its run button sets
  // RUN_PERMIT_FLAG. Empty: the command gives the permission itself.
  std::function<void(int kind)> pf_control_dialog;
  // The sensitivity analysis's execution options dialog, in the same way.
  std::function<void()> sens_exec_dialog;
  // The optimal power flow's execution controls dialog, in the same way.
  std::function<void()> opf_control_dialog;
  // The sensitivity data dialog (modal). Empty: the command does nothing.
  std::function<void()> sens_data_dialog;
  // The continuation's execution controls dialog (run permission as above)
  // and its data dialog (modal; empty: the command does nothing).
  std::function<void()> cpf_exec_dialog;
  std::function<void()> cpf_data_dialog;
  // Static contingency analysis: the execution controls (run permission as
  // above), the data dialog and the list builder (modal; empty: nothing).
  std::function<void()> pfctg_options_dialog;
  std::function<void()> pfctg_data_dialog;
  std::function<void()> pfctg_builder_dialog;
  std::function<void()> tile;
  std::function<void()> cascade;
  std::function<void()> arrange_icons;
  std::function<void()> message_window_open;   // creates the message window when it is not there
  std::function<void()> page_setup;
  std::function<bool()> font_choose;
  std::function<void()> close_frame;
  std::function<void(int request)> help;       // 1 contents, 2 search, 3 index
  std::function<void()> help_close;             // closes the help window, when one is open
  std::function<void(bool busy)> wait_cursor;
  std::function<void(int wparam)> run_finished;  // after the engine's end-of-run steps
  std::function<void()> case_replaced;           // File > New made a new case
  // The Report Tables window: opened (or brought forward) by View > Report
  // Tables; its group n chosen by the runs that show their table. Empty: the
  // command says the window is not available.
  std::function<void()> report_tables_open;
  std::function<void()> all_models_open;      // Edit > Dynamic Data > All Models (one window at a time)
  std::function<void(int group)> report_tables_select_root;
  // View > Script Editor: opens the script window, or clears the open one.
  // Empty: the command says it is not available.
  std::function<void()> script_editor_open;
  // Tools > Time Domain Plots: the plot colours dialog. Empty: not available.
  std::function<void()> plot_preferences;
  std::function<void()> drawing_preferences;  // Tools > Drawing Plots
  // The security-region plot windows, opened afresh once an assessment is
  // under way. Empty: none are opened.
  std::function<void()> region_plot_open;
};

// Milliseconds Run > Security Assessment gives the assessment master loop to
// take up the request before it looks whether a method is under way.
inline constexpr int DSA_START_WAIT_MS = 3000;
void FRAME_HOOKS_SET(FrameHooks hooks);
FrameHooks& FRAME_HOOKS();

// Creation steps that are not windows: status-bar texts, the greeting, the
// parameter file (a severe status stops here and returns false), remembered
// file names, the menu Pause state, menu states and recent files.
bool FRAME_CREATE_STEPS();
// The last creation steps, once the frame has set its printing, page-setup
// and FTP defaults and accepts dropped files: the command-line file when one
// was given, then the Compare Cases defaults and the data-dialog flag. The
// file is read on the input thread, so whatever the defaults reset (the FTP
// settings a case-set file brings, for one) must already be in place.
void FRAME_CREATE_FINISH();

// Dispatch of a menu, key or tool-bar command on the GUI thread through the
// frame's command table. Returns true when the frame handled it; otherwise it
// was passed to the active child. A command of the table that reads or
// changes the case tables is refused here, in one place, while a run is
// under way (RUN_REFUSES_CASE_ACCESS); a command that starts a run hands its
// work to the run thread, which takes one run at a time.
bool FRAME_COMMAND(int id);
// The commands of the table, in menu order, and whether one is refused
// during a run because it touches the case.
std::span<const int> FRAME_COMMAND_IDS();
bool FRAME_COMMAND_TOUCHES_CASE(int id);

// Opens the Report Tables window when needed and chooses the report of
// group n (1..8), as a run does that wants to show its table. GUI thread.
void REPTAB_SELECT_ROOT(int group);

// The menu Pause state: true means the next Pause holds the run.
bool MENU_PAUSE_STATE();
// The end of a run lets go of its hold: the next Pause holds again.
void MENU_PAUSE_STATE_RESET();

// The case tables belong to the run while one is under way: the GUI thread
// neither reads nor changes them then. True (after a warning box with the
// caption) when a run is under way.
bool RUN_REFUSES_CASE_ACCESS(std::string_view caption);

// Reads the named file as File > Open does once a file is chosen (the
// recent files, the command line, a file dropped on the frame): during a run
// it ends without a word.
void FILE_OPEN_NAMED(std::string_view name);

// The texts a command shows when it is refused because a run is under way.
inline constexpr const char* RUN_BUSY_TEXT = "A run is under way. Wait for it to end or stop it first.";

}  // namespace kelvora
