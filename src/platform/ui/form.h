#pragma once
// Inside of the user-interface layer, shared by the headless form and the Qt
// form: the values a Dialog holds, the view a form keeps of a shown dialog,
// and the small interface through which the engine side reaches the form in use.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"

namespace kelvora::ui {

struct ControlState {
  ControlTemplate tpl;
  std::string text;                 // edit text, caption, editable-combo text
  int value = 0;                    // position, or selected item / page (0 none)
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  int low = 0;
  int high = 100;
  std::vector<std::string> items;   // list, combo and tab items
  std::vector<char> selected;       // list box selection, one mark per item
  int radio_group = 0;              // radio buttons: the group they belong to
  std::string hint;                 // shown while the pointer rests on the control
  int font_px = 0;                  // the text's font height in pixels (0: the dialog's font)
};

// What a form shows of one dialog. The dialog tells its view which controls
// changed; the view tells the dialog nothing but user actions (DLG_USER_...).
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void refresh(int id) = 0;       // a control's value, items or state changed
  virtual void page_attached(int tab_id, int index, Dialog& page) = 0;
  virtual void close(int result) = 0;     // the dialog ended; the view lets go of it
};

struct TabPage {
  int tab_id = 0;
  int index = 0;
  Dialog* page = nullptr;
};

struct Dialog::State {
  Dialog* self = nullptr;
  bool initialised = false;
  DialogTemplate tpl;
  std::vector<ControlState> controls;
  std::map<int, std::size_t> index_of;               // control id -> position in controls
  std::map<std::pair<int, DlgEvent>, DlgCallback> callbacks;
  bool open = false;
  bool modal = false;
  int focus = 0;                                      // control holding the keyboard focus
  int result = 0;
  DialogView* view = nullptr;                         // set by the form while shown
  Dialog* owner = nullptr;                            // a page: the dialog whose tab holds it
  std::vector<TabPage> pages;                         // pages held by this dialog's tabs

  ControlState* find(int id);
  const ControlState* find(int id) const;
};

// The form in use. The headless form stands until a Qt form is installed.
class Form {
 public:
  virtual ~Form() = default;
  // The next four run on the GUI thread.
  virtual BoxAnswer show_box(BoxKind kind, const std::string& caption, const std::string& text) = 0;
  // Shows dlg, fires its INIT through DLG_SHOWN, and returns when it has ended.
  virtual void run_modal(Dialog& dlg) = 0;
  // Shows dlg, fires its INIT through DLG_SHOWN, and returns.
  virtual void show_modeless(Dialog& dlg) = 0;
  // A queued call waits for the GUI thread: make it run GUI_PROCESS_EVENTS soon.
  virtual void wake() = 0;
  // On the GUI thread: sleep up to ms, handling the form's own events and queued calls.
  virtual void wait_for_events(int ms) = 0;
};

Form& CURRENT_FORM();
// Installs a form (nullptr goes back to the headless form).
void INSTALL_FORM(Form* form);
Form& HEADLESS_FORM();

// Sleeps up to ms or until a call is queued for the GUI thread (the headless wait).
void GUI_QUEUE_WAIT(int ms);

// Called by the forms once the dialog's view exists: fires INIT.
void DLG_SHOWN(Dialog& dlg);
// Called by a form when a modeless dialog's window went away without DLG_EXIT.
void DLG_VIEW_GONE(Dialog& dlg, int result);

}  // namespace kelvora::ui
