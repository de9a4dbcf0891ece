#include "shell/about.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/dialog.h"

namespace kelvora {

namespace {

struct VersionValue {
  const char* path;
  const char* value;
};

// The program's version block. It has no Comments and no LegalTrademarks:
// those labels keep their own texts.
constexpr VersionValue kVersionBlock[] = {
    {"\\StringFileInfo\\080904B0\\CompanyName", "Vosk"},
    {"\\StringFileInfo\\080904B0\\FileDescription", "Tessaric Version"},
    {"\\StringFileInfo\\080904B0\\ProductVersion", "1, 0, 0, 0"},
};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

ui::DialogTemplate about_template() {
  ui::DialogTemplate t;
  t.resource = ABOUT_DIALOG_RESOURCE;
  t.caption = "About Kelvora";
  const char* const names[] = {"CompanyName", "Filedescription", "Productversion", "Comments", "Legaltrademarks"};
  for (int id = ABOUT_ITEM_FIRST; id <= ABOUT_ITEM_LAST; ++id)
    t.controls.push_back(
        ui::DLG_CONTROL(id, ui::ControlKind::STATIC_TEXT, names[id - ABOUT_ITEM_FIRST], id - ABOUT_ITEM_FIRST, 0));
  t.controls.push_back(ui::DLG_CONTROL(ui::IDOK, ui::ControlKind::PUSH_BUTTON, "OK", 5, 0, ui::DLG_SELF,
                                       ui::DLG_STYLE_DEFAULT_BUTTON));
  return t;
}

}  // namespace

bool VERSION_BLOCK_QUERY(std::string_view path, std::string& value) {
  for (const VersionValue& v : kVersionBlock) {
    if (!same_name(path, v.path)) continue;
    value = v.value;
    return true;
  }
  return false;
}

void ABOUT_DLG_OPEN() {
  ui::Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, about_template(), status);
  if (status != 0) return;
  // Each label names the value it shows; a value the block lacks leaves the name.
  ui::DLG_SET_CALLBACK(
      dlg, ui::DLG_SELF, ui::DlgEvent::INIT,
      [](ui::Dialog& d, int, ui::DlgEvent) {
        for (int id = ABOUT_ITEM_FIRST; id <= ABOUT_ITEM_LAST; ++id) {
          int s = 0;
          std::string name, value;
          ui::DLG_GET_TEXT(d, id, name, s);
          if (!VERSION_BLOCK_QUERY("\\StringFileInfo\\080904B0\\" + name, value)) continue;
          ui::DLG_SET_TEXT(d, id, value, s);
          // A value taken from the block is shown in a plain 14-pixel font.
          ui::DLG_SET_FONT_PIXELS(d, id, ABOUT_VALUE_FONT_PX, s);
        }
      },
      status);
  // The Qt form centres a dialog on the window it belongs to, kept on the screen.
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(dlg);
}

}  // namespace kelvora
