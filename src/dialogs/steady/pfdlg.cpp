// The Power Flow Execution Controls dialog.

#include "dialogs/steady/pfdlg.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "network/groups/area.h"
#include "platform/rt/rt.h"
#include "reports/udt.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;

// Labels and groups that the code never addresses still need ids of their own.
constexpr int kGroupInit = 1482, kGroupInterchange = 1484, kGroupUdt = 1485, kGroupTransformer = 1481,
              kGroupGenerator = 1483, kGroupMwModel = 1491, kGroupMvarModel = 1492, kGroupShunt = 1493;
constexpr int kLabelUdt = 1494, kLabelTapIter = 1057, kLabelQlimIter = 1196, kLabelShuntIter = 1495;

// The index is the load-model code itself: 0 is "Original", 3 is "Constant P". add_model_buttons,
// show_models and store_model count the ids arrays the same way, so texts and ids must keep one
// common order, or a button would store another model's code.
constexpr const char* kModelTexts[4] = {"Original", "Constant Z", "Constant I", "Constant P"};

// Returns a reference to the stored set, not a copy. An assignment through it in PF_CTRL_DLG_PROC
// therefore changes the power-flow options at once, without a separate commit step.
PF_SETTINGS_SET& normal() { return PF_SETTINGS[PF_SET_NORMAL]; }

bool checked(const Dialog& d, int id) {
  int s = 0;
  bool c = false;
  ui::DLG_GET_CHECK(d, id, c, s);
  return s == 0 && c;
}

void set_check(Dialog& d, int id, LOGICAL v) {
  int s = 0;
  ui::DLG_SET_CHECK(d, id, IS_TRUE(v), s);
}

// An iteration count as the field shows it: I3, left-adjusted, without
// trailing blanks ("***" when it does not fit).
std::string count_text(std::int32_t v) {
  // FMT right-adjusts in three columns: 5 becomes "  5", a and b are both 2, and the result is
  // "5". The value 1000 needs four columns and comes out as "***", as does -100.
  std::string t = rt::FMT("(I3)", {v});
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  const std::size_t b = t.find_last_not_of(' ');
  return t.substr(a, b - a + 1);
}

void set_count(Dialog& d, int id, std::int32_t v) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, count_text(v), s);
}

// A count typed as a real, truncated toward zero. A value no 32-bit word can
// hold (or one that is not finite) is refused like text that is not a number.
std::int32_t read_count(const Dialog& d, int id, const char* field_name) {
  const double v = DLG_READ_REAL(d, id, field_name);
  // Converting a double outside the int32 range is undefined in C++, so the range is tested before
  // the cast, and NaN and infinities are caught by isfinite. 2147483648.0 is 2 to the power 31,
  // which a double holds exactly. The limit is symmetric, so -2147483648 is refused as well.
  if (!std::isfinite(v) || std::fabs(v) >= 2147483648.0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, field_name);
    // The caller gets 0 for a refused value and stores it like a typed 0; PF_CTRL_DLG_PROC then
    // carries on with the remaining fields.
    return 0;
  }
  return static_cast<std::int32_t>(std::trunc(v));
}

void show_models(Dialog& d, const int (&ids)[4], std::int32_t code) {
  int s = 0;
  // Clears all four first, because with a code outside 0..3 the next line checks nothing, and a
  // button left from before would show a model that is not in the set.
  for (int k = 0; k < 4; ++k) ui::DLG_SET_CHECK(d, ids[k], false, s);
  if (code >= 0 && code <= 3) ui::DLG_SET_CHECK(d, ids[code], true, s);
}

// The button's position is the code. With no button checked, code keeps its value, so a code
// outside 0..3, which show_models shows as four empty buttons, survives Run until the user picks a
// model.
void store_model(const Dialog& d, const int (&ids)[4], std::int32_t& code) {
  for (int k = 0; k < 4; ++k) {
    if (checked(d, ids[k])) {
      code = k;
      return;
    }
  }
}

using ui::DLG_CONTROL;

// A control spanning two grid columns.
ControlTemplate wide(ControlTemplate c) {
  c.col_span = 2;
  return c;
}

// The four load-model buttons of one group. A radio group runs from its
// first button to the next group start, so the buttons stand together.
void add_model_buttons(std::vector<ControlTemplate>& c, const int (&ids)[4], int group) {
  for (int k = 0; k < 4; ++k) {
    const unsigned first = k == 0 ? ui::DLG_STYLE_GROUP_START : 0u;
    c.push_back(DLG_CONTROL(ids[k], ControlKind::RADIO_BUTTON, kModelTexts[k], k, 0, group, first));
  }
}

// Fills the controls from the normal set and the case state (opening steps 4 to 11).
void fill(Dialog& d) {
  using namespace pfdlg;
  const PF_SETTINGS_SET& w = normal();
  int s = 0;
  set_check(d, FLAT_START, w.FLAT_START);
  set_check(d, RESET_VOLTAGES, w.RESET_VOLTAGES);
  show_models(d, MW_MODEL, w.LOAD_MODEL_P);
  show_models(d, MVAR_MODEL, w.LOAD_MODEL_Q);
  set_check(d, BLOCK_TAP, w.BLOCK_TAP);
  set_check(d, DISCRETE_TAP, w.DISCRETE_TAP);
  set_count(d, TAP_ITER, w.ITER_TAP);
  set_check(d, BLOCK_SHIFT, w.BLOCK_SHIFT);
  set_count(d, QLIMIT_ITER, w.ITER_GEN_QLIM);
  set_check(d, DISTRIBUTED_SLACK, w.DISTRIBUTED_SLACK);
  set_check(d, TARGET_MID_RANGE, w.TARGET_MID_RANGE);
  set_count(d, SHUNT_ITER, w.ITER_SHUNT);
  set_check(d, BLOCK_SHUNT, w.BLOCK_SHUNT);
  // When the flag is off the box is greyed out and its stored value is not shown. PF_CTRL_DLG_PROC
  // tests the same flag before it reads the box, so w.INTERCHANGE keeps its value; both tests must
  // stay in step, or an empty disabled box would overwrite it.
  if (AREA_INTERCHANGE_FLAG()) {
    set_check(d, INTERCHANGE, w.INTERCHANGE);
  } else {
    ui::DLG_SET_ENABLE(d, INTERCHANGE, false, s);
  }
  RUN_DLG_UDT_FILL(d, ADD_TO_UDT, UDT_CASE_NAME);
}

}  // namespace

// These functions hand the helpers above, which are local to this file, to the other run dialogs,
// so that a count or a load model is shown and read back by the same rules.
bool RUN_DLG_CHECKED(const Dialog& d, int id) { return checked(d, id); }
void RUN_DLG_SHOW_COUNT(Dialog& d, int id, std::int32_t value) { set_count(d, id, value); }
std::int32_t RUN_DLG_READ_COUNT(const Dialog& d, int id, const char* field_name) {
  return read_count(d, id, field_name);
}
void RUN_DLG_SHOW_LOAD_MODEL(Dialog& d, const int (&ids)[4], std::int32_t code) { show_models(d, ids, code); }
void RUN_DLG_STORE_LOAD_MODEL(const Dialog& d, const int (&ids)[4], std::int32_t& code) {
  store_model(d, ids, code);
}
void RUN_DLG_ADD_LOAD_MODEL_BUTTONS(std::vector<ControlTemplate>& controls, const int (&ids)[4], int group) {
  add_model_buttons(controls, ids, group);
}

void RUN_DLG_UDT_FILL(Dialog& d, int check_id, int name_id) {
  int s = 0;
  if (UDT_GET_TABLE_COUNT() > 0) {
    // The current name left-adjusted, without trailing blanks.
    std::string name = UDT_RUN_CASENAME.trimmed();
    // For an all-blank name find_first_not_of returns npos, and erase from 0 with that length
    // empties the string, so this case needs no test of its own.
    name.erase(0, name.find_first_not_of(' '));
    // UDT_RUN_ROW 0 means that the current name has no row yet. RUN_DLG_UDT_STORE sets it to 0 for
    // a changed name, so until a row is assigned the field offers "BCase001" instead of that name.
    ui::DLG_SET_TEXT(d, name_id, UDT_RUN_ROW != 0 ? name : std::string("BCase001"), s);
    ui::DLG_SET_ENABLE(d, check_id, true, s);
    ui::DLG_SET_ENABLE(d, name_id, true, s);
  } else {
    ui::DLG_SET_TEXT(d, name_id, " ", s);
    ui::DLG_SET_CHECK(d, check_id, false, s);
    ui::DLG_SET_ENABLE(d, check_id, false, s);
    ui::DLG_SET_ENABLE(d, name_id, false, s);
  }
}

bool RUN_DLG_UDT_STORE(const Dialog& d, int check_id, int name_id) {
  if (!checked(d, check_id)) return true;
  std::string text;
  int s = 0;
  ui::DLG_GET_TEXT(d, name_id, text, s);
  FText<10> name;
  const rt::Target target = rt::Target::of(name);
  if (s != 0 || rt::FORMAT_READ(text, "(A10)", std::span<const rt::Target>(&target, 1)) != rt::IOSTAT_OK) {
    return false;
  }
  // The same name again leaves UDT_RUN_ROW as it is, so a repeated run stays with its row. The
  // comparison must come before the assignment, after which the two names would be equal.
  if (!(name == UDT_RUN_CASENAME)) {
    UDT_RUN_CASENAME = name;
    UDT_RUN_ROW = 0;
  }
  return true;
}

ui::DialogTemplate PF_CTRL_DIALOG_TEMPLATE() {
  using namespace pfdlg;
  ui::DialogTemplate t;
  t.resource = PF_CTRL_DIALOG_ID;
  t.caption = "Power Flow Execution Controls";
  // Rows and columns count inside the parent group. The top level has four columns: wide boxes
  // take 0 and 1 on the left, 2 and 3 on the right, so the two load-model boxes, one column each,
  // fit side by side in row 3. c must stay a reference, or the controls would go into a copy.
  auto& c = t.controls;
  // ---- left: initialisation, interchange, user-defined tables, load models
  c.push_back(wide(DLG_CONTROL(kGroupInit, ControlKind::GROUP_BOX, "Initiallization", 0, 0)));
  c.push_back(DLG_CONTROL(FLAT_START, ControlKind::CHECK_BOX, "Flat Start", 0, 0, kGroupInit));
  c.push_back(DLG_CONTROL(RESET_VOLTAGES, ControlKind::CHECK_BOX, "Reset Voltages to the Specified Values", 1, 0, kGroupInit));
  c.push_back(wide(DLG_CONTROL(kGroupInterchange, ControlKind::GROUP_BOX, "Interchange Control", 1, 0)));
  c.push_back(DLG_CONTROL(INTERCHANGE, ControlKind::CHECK_BOX, "Interchange Control", 0, 0, kGroupInterchange));
  c.push_back(wide(DLG_CONTROL(kGroupUdt, ControlKind::GROUP_BOX, "User Defined Tables ", 2, 0)));
  c.push_back(DLG_CONTROL(ADD_TO_UDT, ControlKind::CHECK_BOX, "Add Result to UDT", 0, 0, kGroupUdt));
  c.push_back(DLG_CONTROL(kLabelUdt, ControlKind::STATIC_TEXT, "Case Name for UDT", 1, 0, kGroupUdt));
  c.push_back(DLG_CONTROL(UDT_CASE_NAME, ControlKind::EDIT, "", 1, 1, kGroupUdt));
  c.push_back(DLG_CONTROL(kGroupMwModel, ControlKind::GROUP_BOX, "MW Load Model", 3, 0));
  c.push_back(DLG_CONTROL(kGroupMvarModel, ControlKind::GROUP_BOX, "MVAR Load Model", 3, 1));
  add_model_buttons(c, MW_MODEL, kGroupMwModel);
  add_model_buttons(c, MVAR_MODEL, kGroupMvarModel);
  // ---- right: transformer, generator and shunt control, mid-range target
  c.push_back(wide(DLG_CONTROL(kGroupTransformer, ControlKind::GROUP_BOX, "Transformer Control", 0, 2)));
  c.push_back(DLG_CONTROL(BLOCK_TAP, ControlKind::CHECK_BOX, "Block Tap Control", 0, 0, kGroupTransformer));
  c.push_back(DLG_CONTROL(DISCRETE_TAP, ControlKind::CHECK_BOX, "Discrete Tap Control", 1, 0, kGroupTransformer));
  c.push_back(DLG_CONTROL(BLOCK_SHIFT, ControlKind::CHECK_BOX, "Block P.Shifters", 2, 0, kGroupTransformer));
  c.push_back(DLG_CONTROL(kLabelTapIter, ControlKind::STATIC_TEXT, "Apply Tap control at iteration:", 3, 0, kGroupTransformer));
  c.push_back(DLG_CONTROL(TAP_ITER, ControlKind::EDIT, "", 3, 1, kGroupTransformer));
  c.push_back(wide(DLG_CONTROL(kGroupGenerator, ControlKind::GROUP_BOX, "Generator Control", 1, 2)));
  c.push_back(DLG_CONTROL(kLabelQlimIter, ControlKind::STATIC_TEXT, "Apply MVAR Limits at iteration:", 0, 0, kGroupGenerator));
  c.push_back(DLG_CONTROL(QLIMIT_ITER, ControlKind::EDIT, "", 0, 1, kGroupGenerator));
  c.push_back(DLG_CONTROL(DISTRIBUTED_SLACK, ControlKind::CHECK_BOX, "Distributed Slack", 1, 0, kGroupGenerator));
  c.push_back(wide(DLG_CONTROL(kGroupShunt, ControlKind::GROUP_BOX, "Shunt Control", 2, 2)));
  c.push_back(DLG_CONTROL(BLOCK_SHUNT, ControlKind::CHECK_BOX, "Block Shunt Control", 0, 0, kGroupShunt));
  c.push_back(DLG_CONTROL(kLabelShuntIter, ControlKind::STATIC_TEXT, "Apply MVAR Limits at Iteration:", 1, 0, kGroupShunt));
  c.push_back(DLG_CONTROL(SHUNT_ITER, ControlKind::EDIT, "", 1, 1, kGroupShunt));
  c.push_back(wide(DLG_CONTROL(TARGET_MID_RANGE, ControlKind::CHECK_BOX, "Target Voltage Mid Range for Shunt and Tap", 3, 2)));
  // ---- buttons at the bottom right
  c.push_back(DLG_CONTROL(RUN, ControlKind::PUSH_BUTTON, "Run", 4, 2, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 4, 3));
  return t;
}

void PF_CTRL_DLG_PROC(Dialog& d, int control_id, DlgEvent event) {
  using namespace pfdlg;
  if (control_id != RUN || event != DlgEvent::CLICKED) return;
  PF_SETTINGS_SET& w = normal();
  // ---- the option words, in the order the fields are read
  store_model(d, MW_MODEL, w.LOAD_MODEL_P);
  store_model(d, MVAR_MODEL, w.LOAD_MODEL_Q);
  w.FLAT_START = TO_LOGICAL(checked(d, FLAT_START));
  w.RESET_VOLTAGES = TO_LOGICAL(checked(d, RESET_VOLTAGES));
  w.BLOCK_TAP = TO_LOGICAL(checked(d, BLOCK_TAP));
  w.DISCRETE_TAP = TO_LOGICAL(checked(d, DISCRETE_TAP));
  w.ITER_TAP = read_count(d, TAP_ITER, "Iterations without applying tap limits");
  w.BLOCK_SHIFT = TO_LOGICAL(checked(d, BLOCK_SHIFT));
  w.ITER_GEN_QLIM = read_count(d, QLIMIT_ITER, "Iterations without applying Gen MVAR Limits");
  w.BLOCK_SHUNT = TO_LOGICAL(checked(d, BLOCK_SHUNT));
  w.DISTRIBUTED_SLACK = TO_LOGICAL(checked(d, DISTRIBUTED_SLACK));
  w.TARGET_MID_RANGE = TO_LOGICAL(checked(d, TARGET_MID_RANGE));
  w.ITER_SHUNT = read_count(d, SHUNT_ITER, "Iterations without applying Shunt MVAR Limits");
  if (AREA_INTERCHANGE_FLAG()) w.INTERCHANGE = TO_LOGICAL(checked(d, INTERCHANGE));
  // ---- the case name of the user-defined tables
  if (!RUN_DLG_UDT_STORE(d, ADD_TO_UDT, UDT_CASE_NAME)) {
    // Returning here skips RUN_PERMIT_SET and DLG_EXIT, so this click permits no run and the
    // dialog stays open for the name to be corrected.
    MSG_BOX_STATUS(status::FIELD_ERROR);
    return;
  }
  // The permit is set before the dialog closes, since the outcome is looked up after
  // PF_CTRL_DIALOG_OPEN has returned.
  RUN_PERMIT_SET();
  ui::DLG_EXIT(d, RUN);
}

void PF_CTRL_DIALOG_OPEN(int mode) {
  ui::DialogTemplate tpl = PF_CTRL_DIALOG_TEMPLATE();
  tpl.caption = mode == 0 ? "Power Flow Execution Controls (Newton)" : "Power Flow Execution Controls (SDPF)";
  const auto setup = [&](Dialog& dlg, int& status) {
    // Run is the one control given a callback here. The fields are read when it is clicked, so
    // nothing typed reaches the settings earlier.
    ui::DLG_SET_CALLBACK(dlg, pfdlg::RUN, DlgEvent::CLICKED, PF_CTRL_DLG_PROC, status);
    fill(dlg);
  };
  DLG_DATA_DIALOG_OPEN(tpl, "Error(Main): Unable to open window: Normal Load Flow Control", setup);
}

}  // namespace kelvora
