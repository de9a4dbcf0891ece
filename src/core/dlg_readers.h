#pragma once
// Readers of the numeric edit fields of every dialog. Each takes the text of
// one control, converts its first item and, when the text is not a number,
// shows a warning box whose text is the field's label. No status: a caller
// that must refuse a value checks the result and calls MSG_BOX_STATUS(7500, ...).
// Also the check-box reader, the pieces the run dialogs' layouts share and
// the opener of a data dialog.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "platform/ui/dialog.h"

namespace kelvora {

// The value, or 0.0 (empty field: no box; not a real, or no such field: box).
double DLG_READ_REAL(const ui::Dialog& dlg, int control_id, std::string_view label);
// The same for a field with a largest value: one above it is refused as a
// text that is no number (box, 0.0).
double DLG_READ_REAL_UP_TO(const ui::Dialog& dlg, int control_id, std::string_view label, double largest);
// The value, or 0 (empty field: no box; not an integer, or no such field: box).
std::int32_t DLG_READ_INT(const ui::Dialog& dlg, int control_id, std::string_view label);
// The bus number, or (0, 0); the box only when the field holds something that
// cannot be read as a token.
EXTNUM DLG_READ_BUSNUM(const ui::Dialog& dlg, int control_id, std::string_view label);
// A check box or radio button is on (false when there is no such control).
bool DLG_READ_CHECK(const ui::Dialog& dlg, int control_id);

// A group box across both columns of a two-column dialog, at row.
ui::ControlTemplate DLG_WIDE_GROUP(int id, std::string caption, int row);
// The Run (default) and Cancel buttons of a run dialog, side by side on row.
void DLG_RUN_CANCEL_BUTTONS(std::vector<ui::ControlTemplate>& controls, int row);

// Shows a data dialog modally; only one is open at a time. Nothing happens
// while another is open (the busy warning) or when the template cannot be
// shown (an error box with open_error). Otherwise fill registers the
// callbacks and sets the values (status is the one the dialog calls share),
// the dialog runs with DIALOG_OPEN_FLAG set and is released when it ends.
void DLG_DATA_DIALOG_OPEN(const ui::DialogTemplate& tpl, std::string_view open_error,
                          const std::function<void(ui::Dialog& dlg, int& status)>& fill);

}  // namespace kelvora
