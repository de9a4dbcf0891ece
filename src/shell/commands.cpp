// The frame's command dispatch and its set-up steps.

#include "shell/commands.h"
#include "core/clock.h"
#include "shell/about.h"
#include "dialogs/dsa_options.h"

#include "diagram/drw_window.h"
#include "shell/plot_dialog.h"
#include "shell/ud_dialogs.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/paths.h"
#include "core/run_flags.h"
#include "dialogs/dynamic/case_id_dlg.h"
#include "dialogs/dynamic/events_dlg.h"
#include "dialogs/dynamic/gen_test_dlg.h"
#include "dialogs/dynamic/model_dlg.h"
#include "dialogs/network/acdata.h"
#include "dialogs/network/bus_split.h"
#include "dialogs/network/case_compare.h"
#include "dialogs/network/dclink_dlg.h"
#include "dialogs/network/group_dlg.h"
#include "assessment/dsa_tasks.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/din.h"
#include "network/case_globals.h"
#include "files/case_slots.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "platform/threads/threads.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "reports/report_buffer.h"
#include "reports/report_view.h"
#include "script/script.h"
#include "files/file_names.h"
#include "dialogs/steady/cpfdlg.h"
#include "dialogs/steady/pfctg_dlg.h"
#include "dialogs/steady/sens_dlg.h"
#include "dialogs/dynamic/tds_dialog.h"
#include "services/tdsctg_builder.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "services/ftp/ftp.h"
#include "shell/options.h"
#include "shell/process.h"
#include "shell/run.h"
#include "shell/unsaved.h"
#include "steady/pfrep.h"
#include "steady/sens.h"

namespace kelvora {

namespace {

FrameHooks g_hooks;

std::string plain_item_text(int id) {
  std::string text = MENU_ITEM_TEXT(id);
  if (text.empty()) text = TOOLBAR_TOOLTIP_TEXT(id);
  const std::size_t tab = text.find('\t');
  if (tab != std::string::npos) text.resize(tab);
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// Tools > Compare Cases: the options, a file, then the comparison, which
// puts the case in memory back unless the options keep the file's case.
void compare_cases_command() {
  PF_COMPARE_DIALOG();
  if (!IS_TRUE(COMPARE_OK_FLAG)) return;
  std::string chosen;
  if (!g_hooks.file_open_dialog || !g_hooks.file_open_dialog("", chosen)) return;
  COMPARE_CASES_WITH_FILE(chosen, [](std::string_view name) { RECENT_FILES_ADD(name); });
  MENU_STATES_BY_DATA();
  if (g_hooks.case_replaced) g_hooks.case_replaced();
}

// Starts the Newton power flow: the execution dialog (or the tool bar's own
// permission) and then the thread.
void newton_command(bool from_toolbar) {
  // A permission left over from an earlier dialog whose run never started
  // must not make this one run when its dialog is cancelled; a running thread
  // has tested its permission already.
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (!from_toolbar && g_hooks.pf_control_dialog) {
    g_hooks.pf_control_dialog(0);
  } else {
    RUN_PERMIT_SET();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(PF_RUN_THREAD, "('Error in creating Load Flow thread: ',I5)", "Load Flow") != 0) {
    MENU_GREY_FOR_RUN();
  } else {
    // No thread: nothing may run later on this permission.
    RUN_PERMIT_CLEAR();
  }
}

// Starts the sensitivity analysis: its execution options dialog, then the
// thread, which runs only when the dialog permitted it.
void sens_command() {
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (g_hooks.sens_exec_dialog) {
    g_hooks.sens_exec_dialog();
  } else {
    RUN_PERMIT_SET();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(SENS_RUN_THREAD, "('Error in creating Sensitivity Analysis thread: ',I5)", "Load Flow") != 0) {
    MENU_GREY_FOR_SENS();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Starts the optimal power flow: its execution controls dialog, then the
// thread, which runs only when the dialog permitted it.
void opf_command() {
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (g_hooks.opf_control_dialog) {
    g_hooks.opf_control_dialog();
  } else {
    RUN_PERMIT_SET();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(OPF_RUN_THREAD, "('Error in creating Optimal Load Flow thread: ',I5)", "Optimal Load Flow") !=
      0) {
    MENU_GREY_FOR_RUN();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Starts the continuation power flow on the solved case: its execution
// controls dialog, then the thread, which runs only when the dialog permitted it.
void cpf_command() {
  if (!IS_TRUE(PF_CONVERGED_FLAG())) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Load Flow", "Can not run continuation because load flow is not converged.");
    return;
  }
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (g_hooks.cpf_exec_dialog) {
    g_hooks.cpf_exec_dialog();
  } else {
    RUN_PERMIT_SET();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(CPF_RUN_THREAD, "('Error in creating Continuation Power Flow thread: ',I5)", "Load Flow") != 0) {
    MENU_GREY_FOR_CPF();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Run > Synthetic Dynamic Power Flow: the power-flow execution controls in
// their SDPF form, then the thread, which runs only when the dialog permitted it.
void sdpf_command() {
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (g_hooks.pf_control_dialog) {
    g_hooks.pf_control_dialog(1);
  } else {
    RUN_PERMIT_SET();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(SDPF_RUN_THREAD, "('Error in creating Load Flow thread: ',I5)", "Load Flow") != 0) {
    MENU_GREY_FOR_RUN();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Run > Dynamic > Single Simulation (and the tool-bar button) and Contingency
// Analysis: the checks of the data, the execution-controls dialog, then the
// thread, which runs only when the dialog permitted it.
// The tool bar's button runs the single simulation with the settings as they
// stand: the checks of the menu item, then the run, with no dialog between.
void tds_command(bool contingencies, bool dialog = true) {
  if (!FILE_KIND_LOADED("DYN")) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "TDS", "Can not run simulation without dynamic data");
    return;
  }
  if (TDSCTG_COUNT() == 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "TDS",
                    contingencies ? "Can not run simulation without event data information."
                                  : "Can not run simulation without event data");
    return;
  }
  if (!IS_TRUE(PF_CONVERGED_FLAG())) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "TDS", "Can not run simulation because load flow is not converged.");
    return;
  }
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (dialog) {
    TDS_RUN_DIALOG_OPEN();
  } else if (!threads::RUN_SLOT_BUSY()) {
    RUN_PERMIT_SET();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(contingencies ? TDS_CTG_RUN_THREAD : TDS_RUN_THREAD, "('Error in creating TDS thread: ',I5)",
                       "TDS") != 0) {
    MENU_GREY_FOR_TDS();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Run > Dynamic > Single S. Gen Test and Multiple S. Gen Test: the test
// dialog, then the thread, which runs only when the dialog permitted it.
void gen_test_command(bool single) {
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (single) {
    PARAM_TEST_DIALOG_OPEN();
  } else {
    STEP_TEST_DIALOG_OPEN();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(single ? GEN_TEST_RUN_THREAD : GEN_STEP_TEST_THREAD, "('Error in creating TDS thread: ',I5)",
                       "TDS") != 0) {
    MENU_GREY_FOR_TDS();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Run > DC Power Flow: no dialog, the command gives the permission itself.
void dcpf_command() {
  if (threads::RUN_SLOT_BUSY()) return;
  RUN_PERMIT_SET();
  if (RUN_THREAD_START(DCPF_RUN_THREAD, "('Error in creating DC Power Flow thread: ',I5)", "Power Flow") != 0) {
    MENU_GREY_FOR_RUN();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Starts the static contingency analysis of the loaded list on the solved
// base case: its execution controls dialog, then the thread, which runs only
// when the dialog permitted it.
void pfctg_command() {
  if (!IS_TRUE(PF_CONVERGED_FLAG())) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Load Flow",
                    "Can not run static contingency analysis because load flow is not converged.");
    return;
  }
  if (!threads::RUN_SLOT_BUSY()) RUN_PERMIT_CLEAR();
  if (g_hooks.pfctg_options_dialog) {
    g_hooks.pfctg_options_dialog();
  } else {
    RUN_PERMIT_SET();
  }
  if (threads::RUN_SLOT_BUSY()) return;
  if (RUN_THREAD_START(PFCTG_RUN_THREAD, "('Error in creating Contingency Analysis thread: ',I5)", "Load Flow") != 0) {
    MENU_GREY_FOR_PFCTG();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Tools > Topology Processing: no dialog, the command gives the permission
// itself and the conversion runs on the run thread.
void topology_command() {
  if (threads::RUN_SLOT_BUSY()) return;
  RUN_PERMIT_SET();
  if (RUN_THREAD_START(TOPOLOGY_RUN_THREAD, "('Error in creating Topology thread: ',I5)", "Topology") != 0) {
    MENU_GREY_FOR_RUN();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Save and Save As of the sensitivity data dialog: the remembered data file,
// or a name chosen in the Save File dialog (proposal "*.sen").
void sens_data_save(bool ask_name) {
  const bool remembered = FILE_KIND_LOADED("SEN");
  std::string name = remembered ? FILE_KIND_NAME("SEN").trimmed() : std::string("*.sen");
  if (ask_name || !remembered) {
    std::string chosen;
    if (!g_hooks.file_save_dialog || !g_hooks.file_save_dialog(name, chosen)) return;
    name = chosen;
  }
  int status = 0;
  CASE_FILE_SAVE(status, name);
}


void script_command() {
  if (threads::RUN_SLOT_BUSY()) return;
  SCRIPT_SET_FINISH_SINK([](int wparam) { RUN_REPORT_FINISHED(wparam); });
  if (RUN_THREAD_START(SCRIPT_THREAD, "('Error in creating Script thread: ',I5)", "Script") != 0) MENU_GREY_FOR_RUN();
}

}  // namespace

void REPTAB_SELECT_ROOT(int group) {
  if (!g_hooks.report_tables_open || !g_hooks.report_tables_select_root) return;
  FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
  g_hooks.report_tables_select_root(group);
}

void FRAME_HOOKS_SET(FrameHooks hooks) { g_hooks = std::move(hooks); }
FrameHooks& FRAME_HOOKS() { return g_hooks; }
// The menu Pause and the tool-bar Pause are one command: the hold flag itself
// says whether the run is held, so the two can never disagree.
bool MENU_PAUSE_STATE() { return !IS_TRUE(RUN_HOLD_FLAG.load()); }
void MENU_PAUSE_STATE_RESET() { RUN_HOLD_FLAG.store(L_FALSE); }

void FILE_OPEN_NAMED(std::string_view name) {
  // Before the input-file name is written: the run thread reads that name
  // (and the case-set opener sets it), so the GUI thread must not touch it then.
  if (threads::RUN_SLOT_BUSY()) return;
  INPUT_FILE_SET(name);
  FILE_INPUT_START();
}

bool RUN_REFUSES_CASE_ACCESS(std::string_view caption) {
  if (!threads::RUN_SLOT_BUSY()) return false;
  ui::MESSAGE_BOX(ui::BoxKind::WARNING, caption, RUN_BUSY_TEXT);
  return true;
}


namespace {
void on_view_drawing_editor(int);
}  // namespace

bool FRAME_CREATE_STEPS() {
  // A drawing file read (on the file-input thread too) ends in the frame's
  // View > Drawing Editor, on the GUI thread.
  DRW_WINDOW_HOOKS.editor_command = [] { ui::GUI_CALL([] { on_view_drawing_editor(0); }); };
  // A file read (on the file-input or script thread too) enables the run
  // buttons of what it loaded; the button table tells the frame by id.
  TOOLBAR_FORWARDS.enable_pf = [] { TOOLBAR_ENABLE_PF(); };
  TOOLBAR_FORWARDS.enable_tds = [] { TOOLBAR_ENABLE_TDS(); };
  // A report-table row opens the AC Data (or DC Data) dialog on its element.
  REPTAB_SET_EDIT_HANDLER([](int code, std::string_view text) {
    if (code == REPTAB_NOTIFY_EDIT_DCLINK) {
      if (RUN_REFUSES_CASE_ACCESS("DC Data")) return true;
      // A row whose link is gone (or never read) opens nothing, quietly.
      bool opened = false;
      EDIT_WATCH("PFD", [&opened, text] { opened = DCLINK_OPEN_FOR_ROW(text); });
      if (!opened) return true;
      ui::MDI_REFRESH_ALL();
      if (g_hooks.case_replaced) g_hooks.case_replaced();
      return true;
    }
    if (code != REPTAB_NOTIFY_EDIT_ELEMENT) return false;
    // A run owns the case tables: its warning says so and nothing opens.
    const bool machine = text.substr(0, 3) == "SG ";
    if (RUN_REFUSES_CASE_ACCESS(machine ? "Dynamic Models Data" : "AC Data")) return true;
    // The machine dialog marks its own changes; the AC Data dialog's show in the case image.
    bool opened = false;
    if (machine) {
      opened = MODEL_OPEN_FOR_ELEMENT(text);
    } else {
      EDIT_WATCH("PFD", [&opened, text] { opened = ACDATA_OPEN_FOR_ELEMENT(text); });
    }
    if (!opened) return false;
    ui::MDI_REFRESH_ALL();
    if (g_hooks.case_replaced) g_hooks.case_replaced();
    return true;
  });
  // "Show Model Diagram": the help file has no keyword lookup here, so its index opens.
  MODEL_DIALOG_SET_HELP([](std::string_view) {
    if (g_hooks.help) g_hooks.help(3);
  }, [] {
    if (g_hooks.help_close) g_hooks.help_close();
  });
  STATUSBAR_SET_TEXT(1, "  ");
  STATUSBAR_SET_TEXT(2, "NTW: None");
  STATUSBAR_SET_TEXT(3, "DYN: None");
  // The report names exist before any run or window asks for one.
  REPORT_NAMES_INIT();
  MSG_BLANK_LINE();
  MSG_LINE("Power System Analysis Toolbox");
  int status = 0;
  PRM_FILE_READ(status);
  if (MSG_BOX_STATUS(status)) return false;
  FILE_NAMES_CLEAR();
  MENU_STATES_BY_DATA();
  RECENT_FILES_LOAD();
  MENU_EDIT_ITEMS(false);
  // No drawing window exists yet: its items would do nothing.
  MENU_DRAWING_WINDOW_ITEMS(false);
  SENS_DATA_SAVE_ENTRY = sens_data_save;
  PFCTG_SAVE_NAME_ASK = [](const std::string& proposal, std::string& chosen) {
    return g_hooks.file_save_dialog && g_hooks.file_save_dialog(proposal, chosen);
  };
  CPF_SAVE_FILE_DIALOG = [](std::string_view proposal, std::string& chosen) {
    return g_hooks.file_save_dialog && g_hooks.file_save_dialog(proposal, chosen);
  };
  GROUP_SAVE_FILE_DIALOG = [](std::string_view proposal, std::string& chosen) {
    return g_hooks.file_save_dialog && g_hooks.file_save_dialog(proposal, chosen);
  };
  TDS_EVENTS_SAVE_FILE_DIALOG = GROUP_SAVE_FILE_DIALOG;
  return true;
}

void FRAME_CREATE_FINISH() {
  if (COMMAND_LINE_FILE_GIVEN) FILE_OPEN_NAMED(COMMAND_LINE_FILE.view());
  COMPARE_CASES_DEFAULTS();
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

namespace {

// How a command stands to the case tables while a run owns them.
enum class Access {
  FREE,  // touches no case table
  CASE,  // reads or changes them on this thread: refused while a run is under way
  RUN,   // hands its work to the run thread, which takes one run at a time
};

struct FrameCommand {
  int id;
  void (*handler)(int id);
  Access access;
  const char* caption = nullptr;  // of the refusal; the item's own text when none
  // The file kind whose data the command's dialog changes: what it changed
  // is marked, so that exit asks before it is lost.
  const char* edits = nullptr;
};

void on_file_new(int) {
  int status = 0;
  CASE_NEW_COMMAND(status);
  if (!MSG_BOX_STATUS(status)) {
    MENU_STATES_BY_DATA();
    TOOLBAR_ENABLE_PF();
  }
  STATUSBAR_FILES();
  if (g_hooks.case_replaced) g_hooks.case_replaced();
}

void on_file_open(int) {
  std::string chosen;
  if (g_hooks.file_open_dialog && g_hooks.file_open_dialog("", chosen)) FILE_OPEN_NAMED(chosen);
}

// What File > Save proposes: with the script editor active, its script (the
// file it was loaded from or saved to, else a .spt name to fill in), since
// that is what the user means to save; otherwise no name, the case's kinds.
std::string file_save_proposal() {
  const ui::WindowId active = ui::MDI_ACTIVE();
  if (active == 0 || ui::MDI_CHILD_CLASS(active) != "Script") return "";
  std::string title = ui::MDI_CHILD_TITLE(active);
  while (!title.empty() && title.back() == ' ') title.pop_back();
  if (title != "Untitle.spt") {
    const std::string name = FILE_KIND_NAME("SPT").trimmed();
    if (!name.empty() && FILE_EXTENSION_CODE(name).str() == "SPT") return name;
  }
  return "*.spt";
}

void on_file_save(int) {
  std::string chosen;
  if (g_hooks.file_save_dialog && g_hooks.file_save_dialog(file_save_proposal(), chosen)) {
    if (g_hooks.wait_cursor) g_hooks.wait_cursor(true);
    int status = 0;
    CASE_FILE_SAVE(status, chosen);
    if (g_hooks.wait_cursor) g_hooks.wait_cursor(false);
  }
}

void on_file_page_setup(int) {
  if (g_hooks.page_setup) g_hooks.page_setup();
}

void on_file_recent(int id) {
  // A file input the run thread may be doing rewrites the slots.
  if (threads::RUN_SLOT_BUSY()) return;
  // A blank slot is read like any other name: the file input says it cannot
  // find the file.
  const FText<256>& slot = INISTRING[static_cast<std::size_t>(id - cmd::FILE_RECENT_1)];
  FILE_OPEN_NAMED(slot.view());
}

void on_file_exit(int) {
  if (g_hooks.close_frame) g_hooks.close_frame();
}

void on_file_ftp(int) {
  // The dialog opens even while a run is under way; the transfer then does not start.
  FTP_OPTIONS_DIALOG();
  if (!threads::RUN_SLOT_BUSY()) RUN_THREAD_START(FTP_TRANSFER_THREAD, "('Error in creating FTP thread: ',I5)", "FTP");
}

void on_edit_sensitivity_data(int) {
  if (g_hooks.sens_data_dialog) g_hooks.sens_data_dialog();
  MENU_STATES_BY_DATA();
}

void on_edit_cpf_data(int) {
  if (g_hooks.cpf_data_dialog) g_hooks.cpf_data_dialog();
  MENU_STATES_BY_DATA();
}

void on_edit_contingency_data(int) {
  if (g_hooks.pfctg_data_dialog) g_hooks.pfctg_data_dialog();
  MENU_STATES_BY_DATA();
}

void on_edit_groups(int) {
  GROUP_DIALOG_MENU();
}

void on_edit_bus_split_or_merge(int id) {
  if (id == cmd::EDIT_BUS_SPLIT) {
    BUSSPLIT_DIALOG_OPEN();
  } else {
    BUSMERGE_DIALOG_OPEN();
  }
  // The buses changed: the report tables, the drawings and the tool bar's
  // bus combo follow.
  ui::MDI_REFRESH_ALL();
  if (g_hooks.case_replaced) g_hooks.case_replaced();
}

void on_edit_ac_components(int) {
  DATA_DIALOG_REQUEST request;
  ACDATA_DIALOG_OPEN(request);
  // What the dialog stored shows in the report tables and drawings at once.
  ui::MDI_REFRESH_ALL();
  if (g_hooks.case_replaced) g_hooks.case_replaced();
  MENU_STATES_BY_DATA();
}

void on_edit_dc_link(int) {
  DclinkRequest request;
  DCLINK_DIALOG_OPEN(request);
  // What the dialog stored shows in the report tables and drawings at once.
  ui::MDI_REFRESH_ALL();
  if (g_hooks.case_replaced) g_hooks.case_replaced();
}

void on_edit_synchronous_machine(int) {
  DATA_DIALOG_REQUEST request;
  MODEL_DIALOG_OPEN(request);
}

void on_edit_all_models(int) {
  DYN_CATEGORY_NAMES_INIT();
  // The window exists in the desktop form only; without it there is
  // nothing to open.
  if (g_hooks.all_models_open) g_hooks.all_models_open();
}

void on_edit_case_identification(int) {
  CASE_ID_DIALOG_OPEN();
  // The title bar and the reports show the case's title.
  if (g_hooks.case_replaced) g_hooks.case_replaced();
}

void on_edit_events(int) {
  TDS_EVENTS_DLG_OPEN();
  MENU_STATES_BY_DATA();
}

void on_edit_report_filter(int) {
  REPFILTER_DIALOG_OPEN();
  MENU_STATES_BY_DATA();
}

void on_edit_user_tables(int id) {
  int status = 0;
  if (id == cmd::EDIT_USER_VARIABLES) {
    UDV_DIALOG_OPEN(status);
  } else {
    UDT_DIALOG_OPEN(status);
  }
  MSG_BOX_STATUS(status);
  MENU_STATES_BY_DATA();
  // An open Report Tables window lists the tables made or deleted here.
  ui::MDI_REFRESH_ALL("LVClass");
}

void on_edit_criteria(int) {}

void on_view_drawing_editor(int) {
  if (!FILE_KIND_LOADED("PFD")) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Drawing", "Drawing requires network data");
    return;
  }
  DRW_OPEN_REQUEST();
  if (DRW_WINDOW != 0) {
    MENU_ITEM_CHECK(cmd::VIEW_DRAWING_EDITOR, true);
    MENU_DRAWING_WINDOW_ITEMS(true);
    if (g_hooks.tile) g_hooks.tile();
  }
}

void on_view_system_summary(int) {
  REPORT_UNSOLVED_HEADING(6);
  REPORT_SYSTEM_SUMMARY(6);
}

void on_view_areas_summary(int) {
  MSG_FORMAT_LINE("(1X,'Areas Summary Report')", {});
  REPORT_UNSOLVED_HEADING(6);
  REPORT_AREA_INTERCHANGE(6);
}

void on_edit_plottings(int) {
  PLOT_DIALOG_OPEN();
}

void on_tools_tds_plots(int) {
  // The window exists in the desktop form only; without it there is
  // nothing to open.
  if (g_hooks.plot_preferences) g_hooks.plot_preferences();
}

void on_view_report_tables(int) {
  // The tree is rebuilt on every command (new user-defined tables are
  // listed from the next opening of the window on), except while a run
  // owns the case tables it is read from.
  if (!threads::RUN_OWNS_CASE_TABLES()) REPORT_NAMES_INIT();
  // The window exists in the desktop form only; without it there is
  // nothing to open.
  if (g_hooks.report_tables_open) g_hooks.report_tables_open();
}

void on_view_script_editor(int) {
  // The window exists in the desktop form only; without it there is
  // nothing to open, and the script's Edit items stay greyed.
  if (g_hooks.script_editor_open) g_hooks.script_editor_open();
  MENU_EDIT_ITEMS(static_cast<bool>(g_hooks.script_editor_open));
}

void on_view_dc_link_report(int) {
  DCLINK_REPORT_DIALOG_OPEN();
}

void on_view_loaded_files(int) {
  LOADED_FILES_LIST();
}

void on_run_newton(int) {
  newton_command(false);
}

void on_tb_run_power_flow(int) {
  newton_command(true);
}

void on_run_sensitivity(int) {
  sens_command();
}

void on_run_dc_power_flow(int) {
  dcpf_command();
}

void on_run_contingency(int) {
  pfctg_command();
}

void on_run_opf(int) {
  opf_command();
}

void on_run_cpf(int) {
  cpf_command();
}

void on_run_tds_single(int) {
  tds_command(false);
}

void on_tb_run_tds(int) {
  tds_command(false, false);
}

void on_run_tds_contingency(int) {
  tds_command(true);
}

void on_run_synthetic_dynamic_pf(int) {
  sdpf_command();
}

void on_run_security_assessment(int) {
  // Only when nothing runs: another run (or an assessment already under
  // way) ends the command without a word.
  if (threads::RUN_SLOT_BUSY()) return;
  // The dialog starts no thread: its Run wakes the assessment master loop,
  // which marks the run slot itself while it works.
  DSA_OPTIONS_MENU();
  // Cancel, or Run with nothing to run: no run will give the items back.
  if (!DSA_METHOD_GET()) {
    MENU_STATES_BY_DATA();
    return;
  }
  MENU_GREY_FOR_RUN();
  // 3000 ms of processor time; the master loop's calls to this thread (the
  // end of a short run among them) wait until it is over.
  WAIT_MILLISECONDS(DSA_START_WAIT_MS);
  // A run shorter than the wait has ended by now (the command is back to 0
  // only at a run's end): its plots are shown as well when its method ran,
  // or the same run would show them or not by the speed of the machine.
  if (DSA_METHOD_GET() || DSA_LAST_RUN.ran) {
    if (g_hooks.region_plot_open) g_hooks.region_plot_open();
  }
  if (!DSA_METHOD_GET() && !threads::RUN_SLOT_BUSY()) MENU_STATES_BY_DATA();
}

void on_run_multi_gen_test(int) {
  gen_test_command(false);
}

void on_run_single_gen_test(int) {
  gen_test_command(true);
}

void on_run_script(int) {
  script_command();
}

void on_run_pause(int) {
  // Pause holds the run where its solver waits on the hold flag; the next
  // Pause lets it go on. Without a run it does nothing: a hold set then
  // would stop the next run at its first look at the flag.
  if (!threads::RUN_SLOT_BUSY()) return;
  threads::RUN_HOLD_TOGGLE();
}

void on_run_stop(int) {
  // A stop request left behind while nothing runs would end the next
  // run at its first look at the flag.
  if (threads::RUN_SLOT_BUSY()) {
    threads::RUN_STOP_REQUEST();
    return;
  }
  // Between two cyclic assessment runs nothing runs, yet the cycle would
  // start the next one: Stop ends the cycle instead.
  DSA_CYCLIC_FLAG.store(false);
}

void on_tools_text_font(int) {
  if (g_hooks.font_choose) g_hooks.font_choose();
}

void on_tools_topology(int) {
  topology_command();
}

void on_tools_build_pf_contingency(int) {
  if (g_hooks.pfctg_builder_dialog) g_hooks.pfctg_builder_dialog();
}

void on_tools_knowledge_base(int) {
  if (threads::RUN_SLOT_BUSY()) return;
  // Writing the knowledge base leaves the menus as they are: the run slot
  // it holds keeps the other runs off meanwhile.
  RUN_THREAD_START(BUILD_KB_THREAD, "('Error in creating BuildKB: ',I5)", "BuildKB");
}

void on_tools_compare_cases(int) {
  compare_cases_command();
}

void on_tools_build_tds_contingency(int) {
  TDSCTG_BUILDER_OPEN();
}

void on_tools_drawing_plots(int) {
  // The window exists in the desktop form only; without it there is
  // nothing to open.
  if (g_hooks.drawing_preferences) g_hooks.drawing_preferences();
}

void on_tools_restore_pf_state(int) {
  if (!FILE_KIND_LOADED("PFD")) return;
  CASE_STATE_RESTORE(1);
  PF_READ_POINT_RESTORED = true;
}

void on_tools_options(int) {
  OPTIONS_DIALOG();
}

void on_window_cascade(int) {
  if (g_hooks.cascade) g_hooks.cascade();
}

void on_window_tile(int) {
  if (g_hooks.tile) g_hooks.tile();
}

void on_window_arrange_icons(int) {
  if (g_hooks.arrange_icons) g_hooks.arrange_icons();
}

void on_window_close_all(int) {
  ui::MDI_CLOSE_ALL();
  if (g_hooks.message_window_open) g_hooks.message_window_open();
}

void on_help_contents(int) {
  if (g_hooks.help) g_hooks.help(1);
}

void on_help_search(int) {
  if (g_hooks.help) g_hooks.help(2);
}

void on_help_index(int) {
  if (g_hooks.help) g_hooks.help(3);
}

void on_help_about(int) { ABOUT_DLG_OPEN(); }

void on_idle_command(int) {}

const FrameCommand kCommands[] = {
    // ---- File
    {cmd::FILE_NEW, on_file_new, Access::CASE},
    {cmd::TB_NEW, on_file_new, Access::CASE},
    // A file input is read on the run thread: during a run it ends without a
    // word (after the Open dialog).
    {cmd::FILE_OPEN, on_file_open, Access::RUN},
    {cmd::TB_OPEN, on_file_open, Access::RUN},
    // Saving while a run changes the case would write half of each state.
    {cmd::FILE_SAVE, on_file_save, Access::CASE},
    {cmd::TB_SAVE, on_file_save, Access::CASE},
    {cmd::FILE_PAGE_SETUP, on_file_page_setup, Access::FREE},
    {cmd::FILE_RECENT_1, on_file_recent, Access::RUN},
    {cmd::FILE_RECENT_2, on_file_recent, Access::RUN},
    {cmd::FILE_RECENT_3, on_file_recent, Access::RUN},
    {cmd::FILE_RECENT_4, on_file_recent, Access::RUN},
    {cmd::FILE_EXIT, on_file_exit, Access::FREE},
    {cmd::FILE_FTP, on_file_ftp, Access::RUN},
    // ---- Edit: the data dialogs of this build
    {cmd::EDIT_SENSITIVITY_DATA, on_edit_sensitivity_data, Access::CASE, nullptr, "SEN"},
    {cmd::EDIT_CPF_DATA, on_edit_cpf_data, Access::CASE, nullptr, "CPF"},
    {cmd::EDIT_CONTINGENCY_DATA, on_edit_contingency_data, Access::CASE, nullptr, "CTG"},
    {cmd::EDIT_GROUPS, on_edit_groups, Access::CASE, nullptr, "DEF"},
    {cmd::EDIT_BUS_SPLIT, on_edit_bus_split_or_merge, Access::CASE, nullptr, "PFD"},
    {cmd::EDIT_BUS_MERGE, on_edit_bus_split_or_merge, Access::CASE, nullptr, "PFD"},
    {cmd::EDIT_AC_COMPONENTS, on_edit_ac_components, Access::CASE, nullptr, "PFD"},
    {cmd::EDIT_DC_LINK, on_edit_dc_link, Access::CASE, nullptr, "PFD"},
    {cmd::EDIT_SYNCHRONOUS_MACHINE, on_edit_synchronous_machine, Access::CASE},
    {cmd::EDIT_ALL_MODELS, on_edit_all_models, Access::CASE},
    {cmd::EDIT_CASE_IDENTIFICATION, on_edit_case_identification, Access::CASE, nullptr, "PFD"},
    {cmd::EDIT_EVENTS, on_edit_events, Access::CASE, nullptr, "EVT"},
    {cmd::EDIT_REPORT_FILTER, on_edit_report_filter, Access::CASE},
    {cmd::EDIT_USER_VARIABLES, on_edit_user_tables, Access::CASE, nullptr, "DEF"},
    {cmd::EDIT_USER_REPORTS, on_edit_user_tables, Access::CASE, nullptr, "DEF"},
    {cmd::EDIT_CRITERIA, on_edit_criteria, Access::FREE},
    // ---- View
    {cmd::VIEW_DRAWING_EDITOR, on_view_drawing_editor, Access::CASE},
    {cmd::VIEW_SYSTEM_SUMMARY, on_view_system_summary, Access::CASE},
    {cmd::VIEW_AREAS_SUMMARY, on_view_areas_summary, Access::CASE},
    {cmd::EDIT_PLOTTINGS, on_edit_plottings, Access::CASE, "Plotting"},
    {cmd::TOOLS_TDS_PLOTS, on_tools_tds_plots, Access::FREE},
    {cmd::VIEW_REPORT_TABLES, on_view_report_tables, Access::FREE},
    {cmd::VIEW_SCRIPT_EDITOR, on_view_script_editor, Access::FREE},
    {cmd::VIEW_DC_LINK_REPORT, on_view_dc_link_report, Access::CASE, "DC Link Report"},
    {cmd::VIEW_LOADED_FILES, on_view_loaded_files, Access::CASE},
    // ---- Run
    {cmd::RUN_NEWTON, on_run_newton, Access::RUN},
    {cmd::TB_RUN_POWER_FLOW, on_tb_run_power_flow, Access::RUN},
    {cmd::RUN_SENSITIVITY, on_run_sensitivity, Access::RUN},
    {cmd::RUN_DC_POWER_FLOW, on_run_dc_power_flow, Access::RUN},
    {cmd::RUN_CONTINGENCY, on_run_contingency, Access::RUN},
    {cmd::RUN_OPF, on_run_opf, Access::RUN},
    {cmd::RUN_CPF, on_run_cpf, Access::RUN},
    {cmd::RUN_TDS_SINGLE, on_run_tds_single, Access::RUN},
    // Its checks read the case (events, the last power flow) on this thread,
    // and the button is enabled while a script that read dynamic data runs.
    {cmd::TB_RUN_TDS, on_tb_run_tds, Access::CASE},
    {cmd::RUN_TDS_CONTINGENCY, on_run_tds_contingency, Access::RUN},
    {cmd::RUN_SYNTHETIC_DYNAMIC_PF, on_run_synthetic_dynamic_pf, Access::RUN},
    {cmd::RUN_SECURITY_ASSESSMENT, on_run_security_assessment, Access::RUN},
    {cmd::RUN_MULTI_GEN_TEST, on_run_multi_gen_test, Access::RUN},
    {cmd::RUN_SINGLE_GEN_TEST, on_run_single_gen_test, Access::RUN},
    // The script runs on the run thread: during another run it ends without a word.
    {cmd::RUN_SCRIPT, on_run_script, Access::RUN},
    {cmd::RUN_PAUSE, on_run_pause, Access::FREE},
    {cmd::TB_PAUSE, on_run_pause, Access::FREE},
    {cmd::RUN_STOP, on_run_stop, Access::FREE},
    {cmd::TB_STOP, on_run_stop, Access::FREE},
    // ---- Tools
    {cmd::TOOLS_TEXT_FONT, on_tools_text_font, Access::FREE},
    {cmd::TOOLS_TOPOLOGY, on_tools_topology, Access::RUN},
    {cmd::TOOLS_BUILD_PF_CONTINGENCY, on_tools_build_pf_contingency, Access::CASE, nullptr, "CTG"},
    {cmd::TOOLS_KNOWLEDGE_BASE, on_tools_knowledge_base, Access::RUN},
    {cmd::TOOLS_COMPARE_CASES, on_tools_compare_cases, Access::CASE},
    {cmd::TOOLS_BUILD_TDS_CONTINGENCY, on_tools_build_tds_contingency, Access::CASE, nullptr, "EVT"},
    {cmd::TOOLS_DRAWING_PLOTS, on_tools_drawing_plots, Access::FREE},
    {cmd::TOOLS_RESTORE_PF_STATE, on_tools_restore_pf_state, Access::CASE},
    {cmd::TOOLS_OPTIONS, on_tools_options, Access::CASE},
    // ---- Window and Help
    {cmd::WINDOW_CASCADE, on_window_cascade, Access::FREE},
    {cmd::WINDOW_TILE, on_window_tile, Access::FREE},
    {cmd::WINDOW_ARRANGE_ICONS, on_window_arrange_icons, Access::FREE},
    {cmd::WINDOW_CLOSE_ALL, on_window_close_all, Access::FREE},
    {cmd::HELP_CONTENTS, on_help_contents, Access::FREE},
    {cmd::TB_HELP, on_help_contents, Access::FREE},
    {cmd::HELP_SEARCH, on_help_search, Access::FREE},
    {cmd::HELP_INDEX, on_help_index, Access::FREE},
    {cmd::HELP_ABOUT, on_help_about, Access::FREE},
    {cmd::IDLE_COMMAND, on_idle_command, Access::FREE},
};

}  // namespace

std::span<const int> FRAME_COMMAND_IDS() {
  static const std::vector<int> ids = [] {
    std::vector<int> v;
    for (const FrameCommand& c : kCommands) v.push_back(c.id);
    return v;
  }();
  return ids;
}

bool FRAME_COMMAND_TOUCHES_CASE(int id) {
  for (const FrameCommand& c : kCommands)
    if (c.id == id) return c.access == Access::CASE;
  return false;
}

bool FRAME_COMMAND(int id) {
  for (const FrameCommand& c : kCommands) {
    if (c.id != id) continue;
    // The one place where a run keeps the GUI thread off the case tables.
    if (c.access == Access::CASE && RUN_REFUSES_CASE_ACCESS(c.caption != nullptr ? c.caption : plain_item_text(id)))
      return true;
    if (c.edits == nullptr || !FILE_KIND_LOADED("PFD")) {
      c.handler(id);
      return true;
    }
    EDIT_WATCH(c.edits, [&c, id] { c.handler(id); });
    return true;
  }
  ui::MDI_PASS_COMMAND(id);
  return false;
}

}  // namespace kelvora
