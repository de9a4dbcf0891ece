// UDV and UDT blocks of a script: the same cards as the definitions file,
// read by the same block routines.

#include "core/messages.h"
#include "reports/def_blocks.h"
#include "reports/udt.h"
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {

namespace {

DEF_BLOCK g_udv;
DEF_BLOCK g_udt;

// A component or column card: 1 added and 0 blank or comment keep the block
// open, 2 closes it, a rejected card (the parser wrote why) stops the script.
bool block_card(int r, int& status, bool& more) {
  if (MSG_IS_SEVERE(r)) {
    status = r;
    return false;
  }
  if (r == 1 || r == 0) return false;
  if (r == 2) {
    more = false;
    return true;
  }
  status = script_status::STOP;
  more = false;
  return false;
}

}  // namespace

void SCRIPT_CMD_UDV(int& status, bool& more) {
  status = 0;
  if (SCRIPT_BLOCK_STATE != script_block::UDV) {
    more = false;
    // A network in memory that no case file gave (a new case) is no case.
    if (!script::data_loaded("PFD")) {
      status = script_status::NO_CASE;
      return;
    }
    g_udv = DEF_BLOCK{};
    const int r = UDV_BLOCK_LINE(g_udv, script::left_adjusted(SCRPT.view()));
    if (MSG_IS_SEVERE(r)) {
      status = r;
    } else if (g_udv.open) {
      more = true;
    } else {
      status = script_status::STOP;
    }
    return;
  }
  more = true;
  block_card(UDV_BLOCK_LINE(g_udv, SCRPT.view()), status, more);
}

void SCRIPT_CMD_UDT(int& status, bool& more) {
  status = 0;
  if (SCRIPT_BLOCK_STATE != script_block::UDT) {
    more = false;
    // A network in memory that no case file gave (a new case) is no case.
    if (!script::data_loaded("PFD")) {
      status = script_status::NO_CASE;
      return;
    }
    g_udt = DEF_BLOCK{};
    const int r = UDT_BLOCK_LINE(g_udt, script::left_adjusted(SCRPT.view()));
    if (MSG_IS_SEVERE(r)) {
      status = r;
    } else if (g_udt.open) {
      more = true;
    } else {
      status = script_status::STOP;
    }
    return;
  }
  more = true;
  if (!block_card(UDT_BLOCK_LINE(g_udt, SCRPT.view()), status, more)) return;
  // END: the recorded values are laid out again for the tables as they now are.
  UDT_MATRIX_RESET(status);
  if (MSG_IS_SEVERE(status)) return;
  if (status != 0) {
    status = script_status::STOP;
    return;
  }
  UDT_RESET_CASE_STATE();
}

}  // namespace kelvora
