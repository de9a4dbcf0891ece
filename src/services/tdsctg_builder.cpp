// The builder dialog of dynamic fault contingencies.

#include "services/tdsctg_builder.h"

#include <string_view>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "files/evt/evt_file.h"
#include "platform/ui/ui.h"

namespace kelvora {

namespace {

namespace bb = tdsctgbld;
using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Group boxes and labels have no id of their own in the form: these only
// keep the template's ids unique.
constexpr int kFilter = 4001, kImpedance = 4002, kDuration = 4003;
constexpr int kLabelMin = 4011, kLabelMax = 4012, kLabelArea = 4013, kLabelR = 4014, kLabelX = 4015;

// Positions are counted inside the parent box named last, so each group starts again at 0, 0; a
// control without a parent is placed in the dialog itself. The ids given here must match those
// that builder_proc reads and TDSCTG_BUILDER_OPEN fills.
ui::DialogTemplate builder_template() {
  ui::DialogTemplate t;
  t.resource = TDSCTG_BUILDER_DIALOG_ID;
  t.caption = "Build List of TD Contingencies";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kFilter, ControlKind::GROUP_BOX, "Filter", 0, 0));
  c.push_back(DLG_CONTROL(kLabelMin, ControlKind::STATIC_TEXT, "Voltage Level Min (kV)", 0, 0, kFilter));
  c.push_back(DLG_CONTROL(bb::KV_MIN, ControlKind::EDIT, "", 1, 0, kFilter));
  c.push_back(DLG_CONTROL(kLabelMax, ControlKind::STATIC_TEXT, "Voltage Level Max (kV)", 2, 0, kFilter));
  c.push_back(DLG_CONTROL(bb::KV_MAX, ControlKind::EDIT, "", 3, 0, kFilter));
  c.push_back(DLG_CONTROL(kLabelArea, ControlKind::STATIC_TEXT, "Area Number", 4, 0, kFilter));
  c.push_back(DLG_CONTROL(bb::AREA, ControlKind::EDIT, "", 5, 0, kFilter));
  c.push_back(DLG_CONTROL(kImpedance, ControlKind::GROUP_BOX, "Fault Impedance", 0, 1));
  c.push_back(DLG_CONTROL(kLabelR, ControlKind::STATIC_TEXT, "R (pu)", 0, 0, kImpedance));
  c.push_back(DLG_CONTROL(bb::FAULT_R, ControlKind::EDIT, "", 1, 0, kImpedance));
  c.push_back(DLG_CONTROL(kLabelX, ControlKind::STATIC_TEXT, "X (pu)", 2, 0, kImpedance));
  c.push_back(DLG_CONTROL(bb::FAULT_X, ControlKind::EDIT, "", 3, 0, kImpedance));
  c.push_back(DLG_CONTROL(kDuration, ControlKind::GROUP_BOX, "Fault Duration (s)", 1, 1));
  c.push_back(DLG_CONTROL(bb::DURATION, ControlKind::EDIT, "", 0, 0, kDuration));
  // The parent is spelled out only because the style argument comes after it.
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "OK", 2, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 2, 1));
  return t;
}

// The status is dropped, so a text that could not be set is not reported.
void set_text(Dialog& d, int id, std::string_view t) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, t, s);
}

// OK: the six fields in the order of the form (an unreadable one warns and
// counts as 0), the file, the end of the dialog.
void builder_proc(Dialog& d, int id, DlgEvent) {
  if (id != ui::IDOK) return;
  // Reading into locals fixes the order of the warnings: as arguments of one call, C++ would leave
  // the order of the reads open.
  const int area = DLG_READ_INT(d, bb::AREA, "Area Number");
  const double low = DLG_READ_REAL(d, bb::KV_MIN, "Voltage Level Min");
  const double high = DLG_READ_REAL(d, bb::KV_MAX, "Voltage Level Max");
  const double r = DLG_READ_REAL(d, bb::FAULT_R, "Fault R");
  const double x = DLG_READ_REAL(d, bb::FAULT_X, "Fault X");
  const double duration = DLG_READ_REAL(d, bb::DURATION, "Fault Duration");
  TDS_EVENTS_SAVE_BUILD(area, low, high, r, x, duration);
  // Ends the modal loop, so DLG_MODAL returns in TDSCTG_BUILDER_OPEN; the save has already run by
  // then.
  ui::DLG_EXIT(d, ui::IDOK);
}

}  // namespace

// The dialog must be initialised before the callback and the start texts can be attached, and both
// must be in place before the modal call, which holds control until the dialog ends.
void TDSCTG_BUILDER_OPEN() {
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, builder_template(), status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(Contingencies): Unable to open TD CTG Builder Window");
    return;
  }
  ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, builder_proc, status);
  set_text(dlg, bb::KV_MIN, "0.0");
  set_text(dlg, bb::KV_MAX, "1000.");
  // The same value an unreadable area yields, so clearing the field and leaving it alone pass the
  // same area to the save.
  set_text(dlg, bb::AREA, "0");
  set_text(dlg, bb::FAULT_R, "0.0");
  set_text(dlg, bb::FAULT_X, "0.001");
  // In seconds: 0.08 s is 4 cycles at 50 Hz, or 4.8 at 60 Hz.
  set_text(dlg, bb::DURATION, "0.08");
  ui::DLG_MODAL(dlg, status);
  // Reached after OK and Cancel alike; only a failed DLG_INIT returns without it.
  ui::DLG_UNINIT(dlg);
}

}  // namespace kelvora
