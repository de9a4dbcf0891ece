// The frame's command dispatch and its set-up steps.

#include "shell/commands.h"

#include <algorithm>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "script/script.h"
#include "shell/file_names.h"
#include "shell/menu.h"
#include "shell/options.h"
#include "shell/process.h"
#include "shell/run.h"
#include "steady/pfrep.h"

namespace kelvora {

namespace {

FrameHooks g_hooks;
bool g_menu_pause_state = true;

std::string plain_item_text(int id) {
  std::string text = MENU_ITEM_TEXT(id);
  if (text.empty()) text = TOOLBAR_TOOLTIP_TEXT(id);
  const std::size_t tab = text.find('\t');
  if (tab != std::string::npos) text.resize(tab);
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// Commands that change the case wait for the run to end.
bool refused_while_running(int id) {
  if (!threads::RUN_SLOT_BUSY()) return false;
  ui::MESSAGE_BOX(ui::BoxKind::WARNING, plain_item_text(id), RUN_BUSY_TEXT);
  return true;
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

void FRAME_HOOKS_SET(FrameHooks hooks) { g_hooks = std::move(hooks); }
FrameHooks& FRAME_HOOKS() { return g_hooks; }
bool MENU_PAUSE_STATE() { return g_menu_pause_state; }
void MENU_PAUSE_STATE_RESET() { g_menu_pause_state = true; }

void COMMAND_NOT_AVAILABLE(int id) {
  ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "Kelvora", plain_item_text(id) + " is not available in this build.");
}

bool FRAME_CREATE_STEPS() {
  STATUSBAR_SET_TEXT(1, "  ");
  STATUSBAR_SET_TEXT(2, "NTW: None");
  STATUSBAR_SET_TEXT(3, "DYN: None");
  MSG_BLANK_LINE();
  MSG_LINE("Power System Analysis Toolbox");
  int status = 0;
  PRM_FILE_READ(status);
  if (MSG_BOX_STATUS(status)) return false;
  FILE_NAMES_CLEAR();
  g_menu_pause_state = true;
  MENU_STATES_BY_DATA();
  RECENT_FILES_LOAD();
  MENU_EDIT_ITEMS(false);
  DIALOG_OPEN_FLAG.store(L_FALSE);
  if (COMMAND_LINE_FILE_GIVEN) open_file(COMMAND_LINE_FILE.view());
  return true;
}

bool FRAME_COMMAND(int id) {
  switch (id) {
    // ---- File
    case 4130:
    case 4174: {
      if (refused_while_running(id)) return true;
      int status = 0;
      CASE_NEW_COMMAND(status);
      if (!MSG_BOX_STATUS(status)) {
        MENU_STATES_BY_DATA();
        TOOLBAR_ENABLE_PF();
      }
      STATUSBAR_FILES();
      return true;
    }
    case 201:
    case 4176: {
      std::string chosen;
      if (g_hooks.file_open_dialog && g_hooks.file_open_dialog("", chosen)) open_file(chosen);
      return true;
    }
    case 202:
    case 4177: {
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
    case 4199:
      if (g_hooks.page_setup) g_hooks.page_setup();
      return true;
    case 4225:
    case 4226:
    case 4227:
    case 4228: {
      const FText<256>& slot = INISTRING[static_cast<std::size_t>(id - 4225)];
      if (!slot.trimmed().empty()) open_file(slot.view());
      return true;
    }
    case 205:
      if (g_hooks.close_frame) g_hooks.close_frame();
      return true;
    case 4242:
      COMMAND_NOT_AVAILABLE(id);
      return true;

    // ---- Edit: the data dialogs of this build
    case 4076: case 4080: case 4298: case 4133: case 4134: case 4274: case 4256: case 4257:
    case 4240: case 4113: case 4059: case 4299: case 4275: case 4276: case 4277: case 4273:
      if (refused_while_running(id)) return true;
      COMMAND_NOT_AVAILABLE(id);
      return true;
    case 4150:
      return true;

    // ---- View
    case 4205:
      if (!FILE_KIND_LOADED("PFD")) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Drawing", "Drawing requires network data");
        return true;
      }
      COMMAND_NOT_AVAILABLE(id);
      return true;
    case 4230:
      REPORT_SYSTEM_SUMMARY(6);
      return true;
    case 4232:
      MSG_FORMAT_LINE("(1X,'Areas Summary Report')", {});
      REPORT_AREA_INTERCHANGE(6);
      return true;
    case 4260: case 4203: case 4278:
      COMMAND_NOT_AVAILABLE(id);
      return true;
    case 4237:
      LOADED_FILES_LIST();
      return true;

    // ---- Run
    case 4115:
      newton_command(false);
      return true;
    case 4190:
      newton_command(true);
      return true;
    case 4243: case 4117: case 4289: case 4119: case 4258: case 4118: case 4122: case 4123:
    case 4234: case 4286: case 4236: case 4208:
      COMMAND_NOT_AVAILABLE(id);
      return true;
    case 4272:
      script_command();
      return true;
    case 4202:
      // Pause holds the run where its solver looks at the hold flag; the
      // next Pause lets it go on.
      if (!threads::RUN_SLOT_BUSY()) return true;
      RUN_HOLD_FLAG.store(g_menu_pause_state ? L_TRUE : L_FALSE);
      g_menu_pause_state = !g_menu_pause_state;
      return true;
    case 4209:
    case 4195:
      threads::RUN_STOP_REQUEST();
      return true;
    case 4191:
      // A hold set while nothing runs would stop the next run at its first
      // look at the flag.
      if (threads::RUN_SLOT_BUSY()) threads::RUN_HOLD_TOGGLE();
      return true;

    // ---- Tools
    case 301:
      if (g_hooks.font_choose) g_hooks.font_choose();
      return true;
    case 4244: case 4283: case 4282: case 4296: case 4285: case 4197: case 4198:
      if (id == 4285 || id == 4296) {
        if (refused_while_running(id)) return true;
      }
      COMMAND_NOT_AVAILABLE(id);
      return true;
    case 4239:
      if (refused_while_running(id)) return true;
      if (FILE_KIND_LOADED("PFD")) CASE_STATE_RESTORE(1);
      return true;
    case 4157:
      OPTIONS_DIALOG();
      return true;

    // ---- Window and Help
    case 30:
      if (g_hooks.cascade) g_hooks.cascade();
      return true;
    case 31:
      if (g_hooks.tile) g_hooks.tile();
      return true;
    case 32:
      if (g_hooks.arrange_icons) g_hooks.arrange_icons();
      return true;
    case 33:
      ui::MDI_CLOSE_ALL();
      if (g_hooks.message_window_open) g_hooks.message_window_open();
      return true;
    case 401:
    case 4017:
      if (g_hooks.help) g_hooks.help(1);
      return true;
    case 402:
      if (g_hooks.help) g_hooks.help(2);
      return true;
    case 4229:
      if (g_hooks.help) g_hooks.help(3);
      return true;
    case 404:
      if (g_hooks.about) g_hooks.about();
      return true;
    case 4095:
      return true;
    default:
      break;
  }
  ui::MDI_PASS_COMMAND(id);
  return false;
}

}  // namespace kelvora
