// The Optimal Power Flow Execution Controls dialog.

#include "dialogs/steady/opfdlg.h"

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dialogs/steady/pfdlg.h"
#include "steady/opf.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Builds the dialog's controls, fills them from the stored settings and, on Run, copies the boxes
// back. OPF_DIALOG_OPEN hands the template and a setup step to DLG_DATA_DIALOG_OPEN; setup
// registers OPF_DIALOG_APPLY for the Run button alone. The kOptions table ties each check box to
// its global flag, and both the fill and the store walk it, so the two directions cannot drift
// apart. Storing the case name for the tables comes first, and a refusal there ends the store
// before an option is touched.
constexpr int kGroupObjective = 1486, kGroupIpm = 1482, kGroupTransformer = 1481, kGroupUdt = 1485;
constexpr int kGroupShunt = 1487, kLabelUdt = 1488;

// The seven options with their boxes.
struct Option {
  int id;
  LOGICAL* value;
};
// The pointers lead to the live global flags, so a write through value takes effect at once. A new
// option needs a row here and a check box with the same id in the template.
const Option kOptions[] = {
    {opfdlg::CENTER, &OPF_CENTER_VARIABLES},   {opfdlg::UPDATE_BARRIER, &OPF_UPDATE_BARRIER},
    {opfdlg::EQUAL_STEPS, &OPF_EQUAL_STEPS},   {opfdlg::BLOCK_TAP, &OPF_BLOCK_TAPS},
    {opfdlg::DISCRETE_TAP, &OPF_DISCRETE_TAPS}, {opfdlg::BLOCK_SHIFT, &OPF_BLOCK_SHIFTERS},
    {opfdlg::BLOCK_SHUNT, &OPF_BLOCK_SHUNTS},
};

ControlTemplate wide(ControlTemplate c) {
  c.col_span = 2;
  return c;
}

}  // namespace

ui::DialogTemplate OPF_DIALOG_TEMPLATE() {
  using namespace opfdlg;
  ui::DialogTemplate t;
  t.resource = OPF_DIALOG_ID;
  t.caption = "Optimal Power Flow Execution Controls";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kGroupObjective, ControlKind::GROUP_BOX, "Objective Function", 0, 0));
  // Disabled because it is for display: setup writes the objective's name into it and
  // OPF_DIALOG_APPLY does not read it back.
  c.push_back(DLG_CONTROL(OBJECTIVE, ControlKind::EDIT, "", 0, 0, kGroupObjective, ui::DLG_STYLE_DISABLED));
  c.push_back(DLG_CONTROL(kGroupIpm, ControlKind::GROUP_BOX, "Interior Points Method Options", 1, 0));
  c.push_back(DLG_CONTROL(CENTER, ControlKind::CHECK_BOX, "Center Variables in Interval", 0, 0, kGroupIpm));
  c.push_back(DLG_CONTROL(UPDATE_BARRIER, ControlKind::CHECK_BOX, "Update Barrier Parameter", 1, 0, kGroupIpm));
  c.push_back(DLG_CONTROL(EQUAL_STEPS, ControlKind::CHECK_BOX, "Primal Step = Dual Step", 2, 0, kGroupIpm));
  c.push_back(DLG_CONTROL(kGroupTransformer, ControlKind::GROUP_BOX, "Transformer Control", 0, 1));
  c.push_back(DLG_CONTROL(BLOCK_TAP, ControlKind::CHECK_BOX, "Block Tap Control", 0, 0, kGroupTransformer));
  c.push_back(DLG_CONTROL(DISCRETE_TAP, ControlKind::CHECK_BOX, "Discrete Tap Control", 1, 0, kGroupTransformer));
  c.push_back(DLG_CONTROL(BLOCK_SHIFT, ControlKind::CHECK_BOX, "Block P.Shifters", 2, 0, kGroupTransformer));
  c.push_back(DLG_CONTROL(kGroupShunt, ControlKind::GROUP_BOX, "Shunt Control", 1, 1));
  c.push_back(DLG_CONTROL(BLOCK_SHUNT, ControlKind::CHECK_BOX, "Block Shunt Control", 0, 0, kGroupShunt));
  // Spans both columns, 0 and 1, since the group holds three controls side by side.
  c.push_back(wide(DLG_CONTROL(kGroupUdt, ControlKind::GROUP_BOX, "User Defined Tables ", 2, 0)));
  c.push_back(DLG_CONTROL(ADD_TO_UDT, ControlKind::CHECK_BOX, "Add Result to UDT", 0, 0, kGroupUdt));
  c.push_back(DLG_CONTROL(kLabelUdt, ControlKind::STATIC_TEXT, "Case Name for UDT", 0, 1, kGroupUdt));
  c.push_back(DLG_CONTROL(UDT_CASE_NAME, ControlKind::EDIT, "", 0, 2, kGroupUdt));
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "Run", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 3, 1));
  return t;
}

void OPF_DIALOG_APPLY(Dialog& d, int control_id, DlgEvent event) {
  if (control_id != ui::IDOK || event != DlgEvent::CLICKED) return;
  // A refusal leaves the dialog open with the run not permitted, so the user can correct the entry
  // and press Run again.
  if (!RUN_DLG_UDT_STORE(d, opfdlg::ADD_TO_UDT, opfdlg::UDT_CASE_NAME)) {
    MSG_BOX_STATUS(status::FIELD_ERROR);
    return;
  }
  for (const Option& o : kOptions) {
    int s = 0;
    bool on = false;
    ui::DLG_GET_CHECK(d, o.id, on, s);
    // An option whose box cannot be read keeps its former value instead of being set to false.
    if (s == 0) *o.value = TO_LOGICAL(on);
  }
  // Reached only after the options are stored, so the run is never permitted with the boxes half
  // copied.
  RUN_PERMIT_SET();
  ui::DLG_EXIT(d, ui::IDOK);
}

void OPF_DIALOG_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, OPF_DIALOG_APPLY, status);
    ui::DLG_SET_TEXT(dlg, opfdlg::OBJECTIVE, OPF_TYPE_NAME().str(), status);
    for (const Option& o : kOptions) ui::DLG_SET_CHECK(dlg, o.id, IS_TRUE(*o.value), status);
    RUN_DLG_UDT_FILL(dlg, opfdlg::ADD_TO_UDT, opfdlg::UDT_CASE_NAME);
  };
  DLG_DATA_DIALOG_OPEN(OPF_DIALOG_TEMPLATE(), "Error(Main): Unable to open window: Optimal Power Flow Control", setup);
}

}  // namespace kelvora
