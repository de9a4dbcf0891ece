// The Case Identification dialog.

#include "dialogs/dynamic/case_id_dlg.h"

#include <string>

#include "core/dlg_readers.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dialogs/network/dlg_values.h"
#include "network/case_globals.h"
#include "network/case_base.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DLG_CONTROL;
using ui::Dialog;
using ui::DlgEvent;

// Shows the case date, the system MVA base and the title in a form and writes the edited date and
// title back to the case globals. The open call hands a control layout and a setup step to the
// data-dialog runner; the setup fills the edits from the globals and ties Apply to the storing
// step. The base is for display: its edit is read-only and the storing step does not read it.
constexpr int kDate = 1255, kBase = 1035, kTitle = 1210, kApply = 1016, kCancel = 1008;
constexpr int kDateLabel = 1256, kBaseLabel = 1036, kTitleLabel = 1211;

ui::DialogTemplate case_id_template() {
  ui::DialogTemplate t;
  t.resource = CASE_ID_DIALOG;
  t.caption = "Case Identification";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kDateLabel, ControlKind::STATIC_TEXT, "Date", 0, 0));
  c.push_back(DLG_CONTROL(kDate, ControlKind::EDIT, "", 0, 1));
  c.push_back(DLG_CONTROL(kBaseLabel, ControlKind::STATIC_TEXT, "Base (MVA)", 0, 2));
  c.push_back(DLG_CONTROL(kBase, ControlKind::EDIT, "", 0, 3, ui::DLG_SELF, ui::DLG_STYLE_READ_ONLY));
  c.push_back(DLG_CONTROL(kTitleLabel, ControlKind::STATIC_TEXT, "Identification", 1, 0));
  ControlTemplate title = DLG_CONTROL(kTitle, ControlKind::EDIT, "", 2, 0);
  title.col_span = 4;
  c.push_back(title);
  c.push_back(DLG_CONTROL(kApply, ControlKind::PUSH_BUTTON, "Apply", 3, 2, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(kCancel, ControlKind::PUSH_BUTTON, "Cancel", 3, 3));
  return t;
}

void apply(Dialog& d) {
  // The date keeps its first 8 characters; both lose their leading blanks.
  std::string date = dynfields::trim(dlgvalues::text_of(d, kDate));
  // The cut follows the trim, so leading blanks do not use up the 8 places: "  12/31/2024" is
  // stored as "12/31/20".
  if (date.size() > 8) date.resize(8);
  CASE_DATE = date;
  std::string title = dynfields::trim(dlgvalues::text_of(d, kTitle));
  if (title.size() > 120) title.resize(120);
  CASE_TITLE = title;
  // Both globals are already set when the dialog ends with Apply's id; an overlong text is cut
  // without a message.
  ui::DLG_EXIT(d, kApply);
}

}  // namespace

void CASE_ID_DIALOG_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    ui::DLG_SET_CALLBACK(dlg, kApply, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { apply(d); }, status);
    dlgvalues::set_text(dlg, kDate, dynfields::trim(CASE_DATE.view()));
    // F7.1 gives seven characters with one decimal, so a base of 100 comes out as "  100.0" and is
    // shown as "100.0".
    dlgvalues::set_text(dlg, kBase, dynfields::trim(rt::FMT("(F7.1)", {SYSTEM_MVA_BASE})));
    dlgvalues::set_text(dlg, kTitle, dynfields::trim(CASE_TITLE.view()));
  };
  DLG_DATA_DIALOG_OPEN(case_id_template(), "Error(Plotting): Unable to open Case ID dialog box", setup);
}

}  // namespace kelvora
