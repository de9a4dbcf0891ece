// Pieces shared by the definition dialogs.

#include "shell/ud_dialog_parts.h"

#include <array>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "shell/commands.h"

namespace kelvora::uddlg {

// The small wrappers from here to selected drop the status of the dialog call, so a caller cannot
// tell from them that a control was refused.
void set_text(ui::Dialog& d, int id, std::string_view text) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, text, s);
}

std::string get_text(const ui::Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

void enable(ui::Dialog& d, std::initializer_list<int> ids, bool on) {
  int s = 0;
  for (int id : ids) ui::DLG_SET_ENABLE(d, id, on, s);
}

void clear_list(ui::Dialog& d, int id) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, id, s);
}

void add_item(ui::Dialog& d, int id, std::string_view text) {
  int s = 0;
  ui::DLG_LIST_ADD(d, id, text, s);
}

std::vector<int> selected(const ui::Dialog& d, int id) {
  std::vector<int> out;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, id, out, s);
  return out;
}

std::string first_word(const ui::Dialog& d, int id, std::size_t n) {
  std::string word;
  const std::string text = get_text(d, id);
  // An empty or unreadable field gives n blanks, not an empty string, so a caller testing for
  // "nothing entered" must compare with blanks.
  if (rt::LIST_READ(text, std::array{rt::Target::text(word, n)}) != rt::IOSTAT_OK) return std::string(n, ' ');
  return word;
}

void fill_branches(ui::Dialog& d, int bus_box, int branch_box) {
  clear_list(d, branch_box);
  const EXTNUM num = DLG_READ_BUSNUM(d, bus_box, "Bus 1");
  const int bus = BUS_FIND_INDEX_ALT(num);
  if (bus > 0) {
    int steps = 0;
    // The walk stops at entry 0 or after as many steps as the bus has elements, so a chain that
    // loops back on itself cannot hang the dialog.
    for (int e = NET_BUS_FIRST_ENTRY(bus); e != 0 && steps < NET_BUS_ELEMENT_COUNT(bus);
         e = NET_ENTRY_NEXT(e), ++steps) {
      const int other = NET_ENTRY_OTHER_BUS(e);
      int k = NET_ENTRY_BRANCH(e);
      // The sign keeps the direction: branch 12 from bus 5 to bus 8 is listed as 12 when bus 5 is
      // chosen and as -12 when bus 8 is.
      if (BRANCH_GET_FROM_BUSNO(k) != BUS[bus].NUM) k = -k;
      std::string label;
      BUS_FORMAT_NUMBER_NAME(other, label);
      const std::size_t a = label.find_first_not_of(' ');
      label = a == std::string::npos ? std::string() : label.substr(a);
      while (!label.empty() && label.back() == ' ') label.pop_back();
      // T50 puts the index in columns 50 to 55 however short the label is, where branch_of_item
      // reads it back; the two formats must change together. The circuit lookup needs the unsigned
      // index.
      add_item(d, branch_box,
               rt::FMT("(A,' # ',A2,T50,I6)", {label, BRANCH_GET_CIRCUIT_ID(std::abs(k)), k}));
    }
  }
  // This also runs when no bus was found: the box is then enabled but empty, and shows no branch
  // of the bus chosen before.
  set_text(d, branch_box, "");
  enable(d, {branch_box}, true);
}

int branch_of_item(std::string_view item) {
  std::int32_t k = 0;
  // Text too short to reach column 50, such as a blank field, holds no index.
  if (item.size() < 50) return 0;
  if (rt::FORMAT_READ(item, "(T50,I6)", std::array{rt::Target::of(k)}) != rt::IOSTAT_OK) return 0;
  return k;
}

bool data_dialog_begin(ui::Dialog& d, const ui::DialogTemplate& tpl, const char* failure) {
  if (ui::DLG_DATA_DIALOG_BUSY()) return false;
  int status = 0;
  ui::DLG_INIT(d, tpl, status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, failure);
    return false;
  }
  // Set only once the dialog exists, so a false return leaves the flag alone; after true,
  // data_dialog_run must follow to clear it.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  return true;
}

void data_dialog_run(ui::Dialog& d, int& status) {
  ui::DLG_MODAL(d, status);
  ui::DLG_UNINIT(d);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

bool update_before_saving(bool pending) {
  // Any answer but Yes counts as a refusal, here and in close_anyway.
  return pending && ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, kConfirmCaption,
                                    "Modifications haven\u00b4t been updated yet. Update before saving file?") ==
                        ui::BoxAnswer::YES;
}

bool close_anyway(bool pending) {
  return !pending || ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, kConfirmCaption,
                                     "Modifications haven\u00b4t been updated yet. Close anyway?") ==
                         ui::BoxAnswer::YES;
}

void save_definitions(bool as) {
  const bool loaded = FILE_KIND_LOADED("DEF");
  const std::string remembered = loaded ? FILE_KIND_NAME("DEF").trimmed() : std::string();
  std::string name;
  if (!as && !remembered.empty()) {
    name = remembered;
  } else {
    // Without a file dialog hook, or when it returns false, nothing is written.
    auto& hooks = FRAME_HOOKS();
    if (!hooks.file_save_dialog || !hooks.file_save_dialog(remembered.empty() ? "*.def" : remembered, name)) return;
  }
  int status = 0;
  CASE_FILE_SAVE(status, name);
}

}  // namespace kelvora::uddlg
