// The frame's command dispatch and its set-up steps.

#include "shell/commands.h"
#include "dialogs/dsa_options.h"

#include "diagram/drw_window.h"
#include "shell/plot_dialog.h"
#include "shell/ud_dialogs.h"

#include <algorithm>

#include "core/messages.h"
#include "core/params.h"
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
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/din.h"
#include "files/case_globals.h"
#include "files/case_slots.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "reports/report_buffer.h"
#include "reports/report_view.h"
#include "script/script.h"
#include "files/file_names.h"
#include "services/cpfdlg.h"
#include "services/pfctg_dlg.h"
#include "services/tdsctg_builder.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "services/ftp/ftp.h"
#include "shell/options.h"
#include "shell/process.h"
#include "shell/run.h"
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

// Commands that change the case, or read it on this thread, wait for the run to end.
bool refused_while_running(int id) { return RUN_REFUSES_CASE_ACCESS(plain_item_text(id)); }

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
  if (RUN_THREAD_START(SDPF_RUN_THREAD, "('Error in creating Synthetic Dynamic Power Flow thread: ',I5)",
                       "Load Flow") != 0) {
    MENU_GREY_FOR_RUN();
  } else {
    RUN_PERMIT_CLEAR();
  }
}

// Run > Dynamic > Single Simulation (and the tool-bar button) and Contingency
// Analysis: the checks of the data, the execution-controls dialog, then the
// thread, which runs only when the dialog permitted it.
void tds_command(bool contingencies) {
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
  TDS_RUN_DIALOG_OPEN();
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

void open_file(std::string_view name) {
  INPUT_FILE_SET(name);
  FILE_INPUT_START();
}

void script_command() {
  if (threads::RUN_SLOT_BUSY()) return;
  SCRIPT_SET_FINISH_SINK([](int wparam) { RUN_REPORT_FINISHED(wparam); });
  if (SCRIPT_RUN_START() != 0) MENU_GREY_FOR_RUN();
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

bool RUN_REFUSES_CASE_ACCESS(std::string_view caption) {
  if (!threads::RUN_SLOT_BUSY()) return false;
  ui::MESSAGE_BOX(ui::BoxKind::WARNING, caption, RUN_BUSY_TEXT);
  return true;
}

void COMMAND_NOT_AVAILABLE(int id) {
  ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "Kelvora", plain_item_text(id) + " is not available in this build.");
}

bool FRAME_CREATE_STEPS() {
  // A report-table row opens the AC Data dialog on its element.
  REPTAB_SET_EDIT_HANDLER([](int code, std::string_view text) {
    if (code != REPTAB_NOTIFY_EDIT_ELEMENT) return false;
    // A run owns the case tables: its warning says so and nothing opens.
    const bool machine = text.substr(0, 3) == "SG ";
    if (RUN_REFUSES_CASE_ACCESS(machine ? "Dynamic Models Data" : "AC Data")) return true;
    if (machine ? !MODEL_OPEN_FOR_ELEMENT(text) : !ACDATA_OPEN_FOR_ELEMENT(text)) return false;
    ui::MDI_REFRESH_ALL();
    if (g_hooks.case_replaced) g_hooks.case_replaced();
    return true;
  });
  // "Show Model Diagram": the help file has no keyword lookup here, so its index opens.
  MODEL_DIALOG_SET_HELP([](std::string_view) {
    if (g_hooks.help) g_hooks.help(3);
  }, nullptr);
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
  DIALOG_OPEN_FLAG.store(L_FALSE);
  COMPARE_CASES_DEFAULTS();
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
  if (COMMAND_LINE_FILE_GIVEN) open_file(COMMAND_LINE_FILE.view());
  return true;
}

bool FRAME_COMMAND(int id) {
  switch (id) {
    // ---- File
    case cmd::FILE_NEW:
    case cmd::TB_NEW: {
      if (refused_while_running(id)) return true;
      int status = 0;
      CASE_NEW_COMMAND(status);
      if (!MSG_BOX_STATUS(status)) {
        MENU_STATES_BY_DATA();
        TOOLBAR_ENABLE_PF();
      }
      STATUSBAR_FILES();
      if (g_hooks.case_replaced) g_hooks.case_replaced();
      return true;
    }
    case cmd::FILE_OPEN:
    case cmd::TB_OPEN: {
      std::string chosen;
      if (g_hooks.file_open_dialog && g_hooks.file_open_dialog("", chosen)) open_file(chosen);
      return true;
    }
    case cmd::FILE_SAVE:
    case cmd::TB_SAVE: {
      // Saving while a run changes the case would write half of each state.
      if (refused_while_running(id)) return true;
      std::string chosen;
      if (g_hooks.file_save_dialog && g_hooks.file_save_dialog("", chosen)) {
        if (g_hooks.wait_cursor) g_hooks.wait_cursor(true);
        int status = 0;
        CASE_FILE_SAVE(status, chosen);
        if (g_hooks.wait_cursor) g_hooks.wait_cursor(false);
      }
      return true;
    }
    case cmd::FILE_PAGE_SETUP:
      if (g_hooks.page_setup) g_hooks.page_setup();
      return true;
    case cmd::FILE_RECENT_1:
    case cmd::FILE_RECENT_2:
    case cmd::FILE_RECENT_3:
    case cmd::FILE_RECENT_4: {
      const FText<256>& slot = INISTRING[static_cast<std::size_t>(id - cmd::FILE_RECENT_1)];
      if (!slot.trimmed().empty()) open_file(slot.view());
      return true;
    }
    case cmd::FILE_EXIT:
      if (g_hooks.close_frame) g_hooks.close_frame();
      return true;
    case cmd::FILE_FTP:
      // The dialog opens even while a run is under way; the transfer then does not start.
      FTP_OPTIONS_DIALOG();
      if (!threads::RUN_SLOT_BUSY()) RUN_THREAD_START(FTP_TRANSFER_THREAD, "('Error in creating FTP thread: ',I5)", "FTP");
      return true;

    // ---- Edit: the data dialogs of this build
    case cmd::EDIT_SENSITIVITY_DATA:
      if (refused_while_running(id)) return true;
      if (g_hooks.sens_data_dialog) g_hooks.sens_data_dialog();
      MENU_STATES_BY_DATA();
      return true;
    case cmd::EDIT_CPF_DATA:
      if (refused_while_running(id)) return true;
      if (g_hooks.cpf_data_dialog) g_hooks.cpf_data_dialog();
      MENU_STATES_BY_DATA();
      return true;
    case cmd::EDIT_CONTINGENCY_DATA:
      if (refused_while_running(id)) return true;
      if (g_hooks.pfctg_data_dialog) g_hooks.pfctg_data_dialog();
      MENU_STATES_BY_DATA();
      return true;
    case cmd::EDIT_GROUPS:
      if (refused_while_running(id)) return true;
      GROUP_DIALOG_MENU();
      return true;
    case cmd::EDIT_BUS_SPLIT:
    case cmd::EDIT_BUS_MERGE:
      if (refused_while_running(id)) return true;
      if (id == cmd::EDIT_BUS_SPLIT) {
        BUSSPLIT_DIALOG_OPEN();
      } else {
        BUSMERGE_DIALOG_OPEN();
      }
      // The bus list changed: the tool bar's bus combo follows.
      if (g_hooks.case_replaced) g_hooks.case_replaced();
      return true;
    case cmd::EDIT_AC_COMPONENTS: {
      if (refused_while_running(id)) return true;
      DATA_DIALOG_REQUEST request;
      ACDATA_DIALOG_OPEN(request);
      // What the dialog stored shows in the report tables and drawings at once.
      ui::MDI_REFRESH_ALL();
      if (g_hooks.case_replaced) g_hooks.case_replaced();
      MENU_STATES_BY_DATA();
      return true;
    }
    case cmd::EDIT_DC_LINK: {
      if (refused_while_running(id)) return true;
      DclinkRequest request;
      DCLINK_DIALOG_OPEN(request);
      return true;
    }
    case cmd::EDIT_SYNCHRONOUS_MACHINE: {
      if (refused_while_running(id)) return true;
      DATA_DIALOG_REQUEST request;
      MODEL_DIALOG_OPEN(request);
      return true;
    }
    case cmd::EDIT_ALL_MODELS:
      if (refused_while_running(id)) return true;
      DYN_CATEGORY_NAMES_INIT();
      if (g_hooks.all_models_open) {
        g_hooks.all_models_open();
      } else {
        COMMAND_NOT_AVAILABLE(id);
      }
      return true;
    case cmd::EDIT_CASE_IDENTIFICATION:
      if (refused_while_running(id)) return true;
      CASE_ID_DIALOG_OPEN();
      // The title bar and the reports show the case's title.
      if (g_hooks.case_replaced) g_hooks.case_replaced();
      return true;
    case cmd::EDIT_EVENTS:
      if (refused_while_running(id)) return true;
      TDS_EVENTS_DLG_OPEN();
      MENU_STATES_BY_DATA();
      return true;
    case cmd::EDIT_REPORT_FILTER:
      if (refused_while_running(id)) return true;
      REPFILTER_DIALOG_OPEN();
      MENU_STATES_BY_DATA();
      return true;
    case cmd::EDIT_USER_VARIABLES:
    case cmd::EDIT_USER_REPORTS: {
      if (refused_while_running(id)) return true;
      int status = 0;
      if (id == cmd::EDIT_USER_VARIABLES) {
        UDV_DIALOG_OPEN(status);
      } else {
        UDT_DIALOG_OPEN(status);
      }
      MSG_BOX_STATUS(status);
      MENU_STATES_BY_DATA();
      return true;
    }
    case cmd::EDIT_CRITERIA:
      return true;

    // ---- View
    case cmd::VIEW_DRAWING_EDITOR:
      if (!FILE_KIND_LOADED("PFD")) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Drawing", "Drawing requires network data");
        return true;
      }
      DRW_OPEN_REQUEST();
      if (DRW_WINDOW != 0) {
        MENU_ITEM_CHECK(cmd::VIEW_DRAWING_EDITOR, true);
        MENU_DRAWING_WINDOW_ITEMS(true);
        if (g_hooks.tile) g_hooks.tile();
      }
      return true;
    case cmd::VIEW_SYSTEM_SUMMARY:
      if (refused_while_running(id)) return true;
      REPORT_UNSOLVED_HEADING(6);
      REPORT_SYSTEM_SUMMARY(6);
      return true;
    case cmd::VIEW_AREAS_SUMMARY:
      if (refused_while_running(id)) return true;
      MSG_FORMAT_LINE("(1X,'Areas Summary Report')", {});
      REPORT_UNSOLVED_HEADING(6);
      REPORT_AREA_INTERCHANGE(6);
      return true;
    case cmd::EDIT_PLOTTINGS:
      if (!RUN_REFUSES_CASE_ACCESS("Plotting")) PLOT_DIALOG_OPEN();
      return true;
    case cmd::TOOLS_TDS_PLOTS:
      if (g_hooks.plot_preferences) {
        g_hooks.plot_preferences();
      } else {
        COMMAND_NOT_AVAILABLE(id);
      }
      return true;
    case cmd::VIEW_REPORT_TABLES:
      // The tree is rebuilt on every command (new user-defined tables are
      // listed from the next opening of the window on), except while a run
      // owns the case tables it is read from.
      if (!threads::RUN_SLOT_BUSY()) REPORT_NAMES_INIT();
      if (g_hooks.report_tables_open) {
        g_hooks.report_tables_open();
      } else {
        COMMAND_NOT_AVAILABLE(id);
      }
      return true;
    case cmd::VIEW_SCRIPT_EDITOR:
      if (g_hooks.script_editor_open) {
        g_hooks.script_editor_open();
      } else {
        COMMAND_NOT_AVAILABLE(id);
      }
      return true;
    case cmd::VIEW_DC_LINK_REPORT:
      if (!RUN_REFUSES_CASE_ACCESS("DC Link Report")) DCLINK_REPORT_DIALOG_OPEN();
      return true;
    case cmd::VIEW_LOADED_FILES:
      LOADED_FILES_LIST();
      return true;

    // ---- Run
    case cmd::RUN_NEWTON:
      newton_command(false);
      return true;
    case cmd::TB_RUN_POWER_FLOW:
      newton_command(true);
      return true;
    case cmd::RUN_SENSITIVITY:
      sens_command();
      return true;
    case cmd::RUN_DC_POWER_FLOW:
      dcpf_command();
      return true;
    case cmd::RUN_CONTINGENCY:
      pfctg_command();
      return true;
    case cmd::RUN_OPF:
      opf_command();
      return true;
    case cmd::RUN_CPF:
      cpf_command();
      return true;
    case cmd::RUN_TDS_SINGLE: case cmd::TB_RUN_TDS:
      tds_command(false);
      return true;
    case cmd::RUN_TDS_CONTINGENCY:
      tds_command(true);
      return true;
    case cmd::RUN_SYNTHETIC_DYNAMIC_PF:
      sdpf_command();
      return true;
    case cmd::RUN_SECURITY_ASSESSMENT:
      // The dialog starts no thread: its Run wakes the assessment master loop,
      // which marks the run slot itself while it works.
      if (RUN_REFUSES_CASE_ACCESS("Security Assessment")) return true;
      DSA_OPTIONS_MENU();
      MENU_STATES_BY_DATA();
      return true;
    case cmd::RUN_MULTI_GEN_TEST:
      gen_test_command(false);
      return true;
    case cmd::RUN_SINGLE_GEN_TEST:
      gen_test_command(true);
      return true;
    case cmd::RUN_SCRIPT:
      script_command();
      return true;
    case cmd::RUN_PAUSE:
    case cmd::TB_PAUSE:
      // Pause holds the run where its solver waits on the hold flag; the next
      // Pause lets it go on. A hold set while nothing runs would stop the next
      // run at its first look at the flag.
      if (threads::RUN_SLOT_BUSY())
        threads::RUN_HOLD_TOGGLE();
      else
        MSG_LINE(NO_RUN_TEXT);
      return true;
    case cmd::RUN_STOP:
    case cmd::TB_STOP:
      // A stop request left behind while nothing runs would end the next
      // run at its first look at the flag.
      if (threads::RUN_SLOT_BUSY())
        threads::RUN_STOP_REQUEST();
      else
        MSG_LINE(NO_RUN_TEXT);
      return true;

    // ---- Tools
    case cmd::TOOLS_TEXT_FONT:
      if (g_hooks.font_choose) g_hooks.font_choose();
      return true;
    case cmd::TOOLS_TOPOLOGY:
      topology_command();
      return true;
    case cmd::TOOLS_BUILD_PF_CONTINGENCY:
      if (g_hooks.pfctg_builder_dialog) g_hooks.pfctg_builder_dialog();
      return true;
    case cmd::TOOLS_KNOWLEDGE_BASE:
      if (threads::RUN_SLOT_BUSY()) return true;
      if (RUN_THREAD_START(BUILD_KB_THREAD, "('Error in creating Knowledge Base thread: ',I5)", "Knowledge Base") != 0) {
        MENU_GREY_FOR_RUN();
      }
      return true;
    case cmd::TOOLS_COMPARE_CASES:
      if (refused_while_running(id)) return true;
      compare_cases_command();
      return true;
    case cmd::TOOLS_BUILD_TDS_CONTINGENCY:
      TDSCTG_BUILDER_OPEN();
      return true;
    case cmd::TOOLS_DRAWING_PLOTS:
      if (g_hooks.drawing_preferences) {
        g_hooks.drawing_preferences();
      } else {
        COMMAND_NOT_AVAILABLE(id);
      }
      return true;
    case cmd::TOOLS_RESTORE_PF_STATE:
      if (refused_while_running(id)) return true;
      if (FILE_KIND_LOADED("PFD")) {
        CASE_STATE_RESTORE(1);
        // The operating point as read is no power-flow solution.
        PF_CONVERGED = L_FALSE;
        MSG_LINE(PF_STATE_RESTORED_TEXT);
      }
      return true;
    case cmd::TOOLS_OPTIONS:
      OPTIONS_DIALOG();
      return true;

    // ---- Window and Help
    case cmd::WINDOW_CASCADE:
      if (g_hooks.cascade) g_hooks.cascade();
      return true;
    case cmd::WINDOW_TILE:
      if (g_hooks.tile) g_hooks.tile();
      return true;
    case cmd::WINDOW_ARRANGE_ICONS:
      if (g_hooks.arrange_icons) g_hooks.arrange_icons();
      return true;
    case cmd::WINDOW_CLOSE_ALL:
      ui::MDI_CLOSE_ALL();
      if (g_hooks.message_window_open) g_hooks.message_window_open();
      return true;
    case cmd::HELP_CONTENTS:
    case cmd::TB_HELP:
      if (g_hooks.help) g_hooks.help(1);
      return true;
    case cmd::HELP_SEARCH:
      if (g_hooks.help) g_hooks.help(2);
      return true;
    case cmd::HELP_INDEX:
      if (g_hooks.help) g_hooks.help(3);
      return true;
    case cmd::HELP_ABOUT:
      if (g_hooks.about) g_hooks.about();
      return true;
    case cmd::IDLE_COMMAND:
      return true;
    default:
      break;
  }
  ui::MDI_PASS_COMMAND(id);
  return false;
}

}  // namespace kelvora
