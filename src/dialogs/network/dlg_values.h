#pragma once
// Control values of the network data dialogs, set and read without a status
// word: the controls exist by their templates, so a status would only ever
// say that they do.

#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace kelvora::dlgvalues {

inline std::string text_of(const ui::Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

inline void set_text(ui::Dialog& d, int id, std::string_view text) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, text, s);
}

inline bool checked(const ui::Dialog& d, int id) {
  bool on = false;
  int s = 0;
  ui::DLG_GET_CHECK(d, id, on, s);
  return on;
}

inline void set_check(ui::Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_CHECK(d, id, on, s);
}

inline void set_enable(ui::Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_ENABLE(d, id, on, s);
}

}  // namespace kelvora::dlgvalues
