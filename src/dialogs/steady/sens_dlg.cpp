// The Sensitivity Analysis Execution Options dialog: shows the study type,
// lets the user lay out the report (controls or dependent variables in the
// rows; indices or estimated new values) and permits the run.

#include "dialogs/steady/sens_dlg.h"

#include <string>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "platform/ui/dialog.h"
#include "steady/sens.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;

// Lays out one dialog as a template, fills it from the shared SENS_ variables when it opens, and
// writes the choices back when Run is clicked. The setup lambda connects the two halves: it
// registers the Run handler, then sets the captions and radio buttons from the current study type
// and flags. In this code only the Run handler changes the two flags, so leaving by Cancel keeps
// the earlier layout.
constexpr int kDialog = 189;
constexpr int kTypeText = 1544;
constexpr int kCtrlRows = 2174, kFunRows = 2173, kIndex = 2175, kEstimate = 2176;
constexpr int kLabelType = 1545, kGroupLayout = 1546, kGroupValues = 1547;

// Layout texts by type: controls in the rows, dependent variables in the rows.
constexpr const char* kLayout[8][2] = {
    {"Generator in Row and Branch in Column", "Branch in Row and Generator in Column"},
    {"Load in Row and Load Voltage in Column", "Load Voltage in Row and Load in Column"},
    {"Controlled Voltage in Row and Load Voltage in Column", "Load Voltage in Row and Controlled Voltage in Column"},
    {"Branch to Open in Row and Branch with MW Change in Column",
     "Branch with MW Change in Row and Branch to Open in Column"},
    {"Shunt in Row and Load Voltage in Column", "Load Voltage in Row and Shunt in Column"},
    {"Tap in Row and Load Voltage in Column", "Load Voltage in Row and Tap in Column"},
    {"Shunt in Row and Qg Change in Column", "Qg Change in Row and Shunt in Column"},
    {"Branch to Open in Row and Qg Change in Column", "Qg Change in Row and Branch to Open in Column"},
};

using ui::DLG_CONTROL;

// The two layout buttons get empty captions here because their wording depends on the study type;
// the setup lambda fills them in. Controls that name a group box as parent count their row and
// column from 0 again inside that box.
ui::DialogTemplate exec_template() {
  ui::DialogTemplate t;
  t.resource = kDialog;
  t.caption = "Sensitivitiy Analysis Execution Options";
  std::vector<ControlTemplate>& c = t.controls;
  c.push_back(DLG_CONTROL(kLabelType, ControlKind::STATIC_TEXT, "Sensitivity Analysis Type:", 0, 0));
  c.push_back(DLG_CONTROL(kTypeText, ControlKind::EDIT, "", 0, 1, ui::DLG_SELF, ui::DLG_STYLE_DISABLED));
  ControlTemplate layout = DLG_CONTROL(kGroupLayout, ControlKind::GROUP_BOX, "Row and Column Variables Specification ", 1, 0);
  layout.col_span = 2;
  c.push_back(layout);
  c.push_back(DLG_CONTROL(kCtrlRows, ControlKind::RADIO_BUTTON, "", 0, 0, kGroupLayout, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(kFunRows, ControlKind::RADIO_BUTTON, "", 1, 0, kGroupLayout));
  ControlTemplate values = DLG_CONTROL(kGroupValues, ControlKind::GROUP_BOX, "Report Values ", 2, 0);
  values.col_span = 2;
  c.push_back(values);
  c.push_back(DLG_CONTROL(kIndex, ControlKind::RADIO_BUTTON, "Sensitivity Index", 0, 0, kGroupValues, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(kEstimate, ControlKind::RADIO_BUTTON, "Estimative", 0, 1, kGroupValues));
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "Run", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 3, 1));
  return t;
}

// A failed read counts as unchecked, so the caller gets a plain yes or no and never sees the
// status.
bool checked(const Dialog& d, int id) {
  int s = 0;
  bool on = false;
  ui::DLG_GET_CHECK(d, id, on, s);
  return s == 0 && on;
}

void SENS_EXEC_DLG_RUN(Dialog& d, int control_id, DlgEvent) {
  if (control_id != ui::IDOK) return;
  // One button of each pair is enough, since the other is its opposite: with kCtrlRows off, the
  // dependent variables go in the rows.
  SENS_CTRL_IN_ROWS = TO_LOGICAL(checked(d, kCtrlRows));
  SENS_REPORT_ESTIMATES = TO_LOGICAL(checked(d, kEstimate));
  // The permit comes after both flags are stored, so a run it allows finds the new layout in
  // place.
  RUN_PERMIT_SET();
  ui::DLG_EXIT(d, ui::IDOK);
}

}  // namespace

void SENS_EXEC_DLG_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, SENS_EXEC_DLG_RUN, status);
    const std::string description = SENS_TYPE_DESCRIPTION(SENS_TYPE).str();
    // Keeps at most the first 50 characters; a shorter description passes whole.
    ui::DLG_SET_TEXT(dlg, kTypeText, description.substr(0, 50), status);
    // Types count from 1 and table rows from 0, so type 3 reads kLayout[2]. Outside the range both
    // captions stay empty. SENS_TYPE_COUNT must not exceed the table's 8 rows.
    if (SENS_TYPE >= 1 && SENS_TYPE <= SENS_TYPE_COUNT) {
      ui::DLG_SET_TEXT(dlg, kCtrlRows, kLayout[SENS_TYPE - 1][0], status);
      ui::DLG_SET_TEXT(dlg, kFunRows, kLayout[SENS_TYPE - 1][1], status);
    }
    const bool rows = IS_TRUE(SENS_CTRL_IN_ROWS);
    const bool estimates = IS_TRUE(SENS_REPORT_ESTIMATES);
    // Each pair is set from one flag and its negation, so one button of the two is meant to be on:
    // a false rows flag checks kFunRows.
    ui::DLG_SET_CHECK(dlg, kCtrlRows, rows, status);
    ui::DLG_SET_CHECK(dlg, kFunRows, !rows, status);
    ui::DLG_SET_CHECK(dlg, kEstimate, estimates, status);
    ui::DLG_SET_CHECK(dlg, kIndex, !estimates, status);
  };
  DLG_DATA_DIALOG_OPEN(exec_template(),
                       "Error(Sensitivity): Unable to open window: Sensitivity Analysis Execution Options", setup);
}

}  // namespace kelvora
