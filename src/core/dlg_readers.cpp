#include "core/dlg_readers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/messages.h"
#include "platform/rt/rt.h"
#include "core/run_flags.h"

namespace kelvora {

namespace {

// A field's text is taken at most 256 characters long.
constexpr std::size_t kFieldText = 256;

// The control's text; false when the dialog layer could not give it.
bool field_text(const ui::Dialog& dlg, int control_id, std::string& text) {
  int status = 0;
  text.clear();
  ui::DLG_GET_TEXT(dlg, control_id, text, status);
  if (text.size() > kFieldText) text.resize(kFieldText);
  return status == 0;
}

void warn(std::string_view label) { MSG_BOX_KIND(MSG_KIND_WARNING, label); }

template <class T>
T read_number(const ui::Dialog& dlg, int control_id, std::string_view label) {
  std::string text;
  const bool got = field_text(dlg, control_id, text);
  T value = 0;
  const rt::Target target = rt::Target::of(value);
  // A real that is not a finite number ("nan", "inf", an overflow) is no
  // value a field can mean: it is refused like text that is no number.
  const int iostat = got ? rt::LIST_READ_FINITE(text, std::span<const rt::Target>(&target, 1)) : 1;
  if (got && iostat == rt::IOSTAT_OK) return value;
  if (got && iostat == rt::IOSTAT_END) return 0;  // an empty field
  warn(label);
  return 0;
}

}  // namespace

double DLG_READ_REAL(const ui::Dialog& dlg, int control_id, std::string_view label) {
  return read_number<double>(dlg, control_id, label);
}

double DLG_READ_REAL_UP_TO(const ui::Dialog& dlg, int control_id, std::string_view label, double largest) {
  const double value = read_number<double>(dlg, control_id, label);
  if (value <= largest) return value;
  warn(label);
  return 0.0;
}

std::int32_t DLG_READ_INT(const ui::Dialog& dlg, int control_id, std::string_view label) {
  return read_number<std::int32_t>(dlg, control_id, label);
}

EXTNUM DLG_READ_BUSNUM(const ui::Dialog& dlg, int control_id, std::string_view label) {
  std::string text;
  if (!field_text(dlg, control_id, text)) return EXTNUM{};
  // The first item of the text, cut to 9 characters; a list item's bus name
  // comes after a blank and is not read.
  FText<9> token;
  const rt::Target target = rt::Target::of(token);
  const int iostat = rt::LIST_READ(text, std::span<const rt::Target>(&target, 1));
  if (iostat == rt::IOSTAT_OK) return EXTNUM_FROM_TEXT(token.view());
  if (iostat != rt::IOSTAT_END) warn(label);
  return EXTNUM{};
}

bool DLG_READ_CHECK(const ui::Dialog& dlg, int control_id) {
  int status = 0;
  bool on = false;
  ui::DLG_GET_CHECK(dlg, control_id, on, status);
  return status == 0 && on;
}

ui::ControlTemplate DLG_WIDE_GROUP(int id, std::string caption, int row) {
  ui::ControlTemplate c = ui::DLG_CONTROL(id, ui::ControlKind::GROUP_BOX, std::move(caption), row, 0);
  c.col_span = 2;
  return c;
}

void DLG_RUN_CANCEL_BUTTONS(std::vector<ui::ControlTemplate>& controls, int row) {
  controls.push_back(ui::DLG_CONTROL(ui::IDOK, ui::ControlKind::PUSH_BUTTON, "Run", row, 0, ui::DLG_SELF,
                                     ui::DLG_STYLE_DEFAULT_BUTTON));
  controls.push_back(ui::DLG_CONTROL(ui::IDCANCEL, ui::ControlKind::PUSH_BUTTON, "Cancel", row, 1));
}

void DLG_DATA_DIALOG_OPEN(const ui::DialogTemplate& tpl, std::string_view open_error,
                          const std::function<void(ui::Dialog& dlg, int& status)>& fill) {
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  ui::Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, tpl, status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, open_error);
    return;
  }
  DIALOG_OPEN_FLAG.store(L_TRUE);
  fill(dlg, status);
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

}  // namespace kelvora
