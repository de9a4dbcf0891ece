#pragma once
// The dialog layer. A dialog is declared once in code as a template (resource
// number, caption, controls with ids, kinds and grid cells); the opener
// initialises a Dialog from it, sets control values, registers one callback
// per control and event, runs it modal or modeless and reads the values back.
//
// The Dialog holds every control value itself, so values can be read after
// the dialog has ended and until DLG_UNINIT. Two forms show it: the headless
// form (scripted by tests through the DLG_USER_ routines, see headless.h) and
// the Qt form, which lays the template out with Qt layouts. Setting a value
// from code (DLG_SET_..., DLG_LIST_...) never fires a callback; what the user
// does (DLG_USER_...) does.
//
// All routines belong to the GUI thread. DLG_MODAL and DLG_MODELESS called
// from another thread are carried over to the GUI thread and waited for.
//
// Indexes of list items, combo items and tab pages are 1-based; 0 means none.
//
// An opener in short:
//   if (DLG_DATA_DIALOG_BUSY()) return;
//   Dialog dlg;
//   DLG_INIT(dlg, 162, status);                 // or DLG_INIT(dlg, TEMPLATE, status)
//   DLG_SET_TEXT(dlg, 1145, "30", status);
//   DLG_SET_CALLBACK(dlg, 1318, DlgEvent::CLICKED,
//                    [&](Dialog& d, int, DlgEvent) { /* read, store */ DLG_EXIT(d, 1318); }, status);
//   const int result = DLG_MODAL(dlg, status);  // values stay readable until DLG_UNINIT

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::ui {

// Local status codes of the dialog layer.
inline constexpr int DLG_NO_CONTROL = 3901;      // no control with that id in the dialog
inline constexpr int DLG_WRONG_KIND = 3902;      // the control does not hold that kind of value
inline constexpr int DLG_NOT_INITIALISED = 3903; // DLG_INIT was not called, or failed
inline constexpr int DLG_NO_TEMPLATE = 3904;     // no template under that resource number
inline constexpr int DLG_BAD_INDEX = 3905;       // item or page index outside the list
inline constexpr int DLG_ALREADY_OPEN = 3906;    // the dialog is running already
inline constexpr int DLG_BAD_TEMPLATE = 3907;    // duplicate id, unknown parent or buddy
inline constexpr int DLG_NOT_OPEN = 3908;        // a user action on a dialog that is not shown
inline constexpr int DLG_DISABLED = 3909;        // a user action on a disabled or hidden control

// Ids of the two standard buttons. A push button without a click callback of
// its own ends the dialog with its id as the result (the OK, Close and Cancel
// buttons). The window's close box and Escape act as a click on Cancel.
// When a dialog is initialised the first radio button of every group is checked.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// The id under which the dialog's own INIT and DESTROY callbacks are registered.
inline constexpr int DLG_SELF = 0;

enum class ControlKind {
  EDIT,          // text field
  STATIC_TEXT,   // label
  PUSH_BUTTON,
  CHECK_BOX,
  RADIO_BUTTON,  // exclusive within its group (see DLG_STYLE_GROUP_START)
  LIST_BOX,      // single selection, or several with DLG_STYLE_EXTENDED_SEL
  COMBO_BOX,     // drop-down list, or with a text field (DLG_STYLE_EDITABLE)
  GROUP_BOX,     // frame with a caption; its controls name it as parent
  TAB,           // tab control: items are the page titles, pages are dialogs
  UP_DOWN,       // arrows that step a position, shown in its buddy edit
  TRACK_BAR,     // slider over a range
  PROGRESS_BAR,
};

// Style bits of a control template.
inline constexpr unsigned DLG_STYLE_DEFAULT_BUTTON = 1u << 0; // push button pressed by Enter
inline constexpr unsigned DLG_STYLE_MULTI_LINE = 1u << 1;     // edit of several lines
inline constexpr unsigned DLG_STYLE_READ_ONLY = 1u << 2;      // edit the user cannot change
inline constexpr unsigned DLG_STYLE_EXTENDED_SEL = 1u << 3;   // list box: several items selectable
inline constexpr unsigned DLG_STYLE_SORTED = 1u << 4;         // list or combo: added items kept sorted
inline constexpr unsigned DLG_STYLE_EDITABLE = 1u << 5;       // combo: the user may type a text
inline constexpr unsigned DLG_STYLE_GROUP_START = 1u << 6;    // radio: first button of a new group
inline constexpr unsigned DLG_STYLE_DISABLED = 1u << 7;       // created disabled
inline constexpr unsigned DLG_STYLE_HIDDEN = 1u << 8;         // created hidden
inline constexpr unsigned DLG_STYLE_VERTICAL = 1u << 9;       // track bar standing upright
inline constexpr unsigned DLG_STYLE_PASSWORD = 1u << 10;      // edit showing its characters hidden
inline constexpr unsigned DLG_STYLE_COMPACT = 1u << 11;       // group box: its controls packed closely

struct ControlTemplate {
  int id = 0;                        // unique in the dialog, not DLG_SELF
  ControlKind kind = ControlKind::STATIC_TEXT;
  std::string text = {};             // caption, label or initial text
  int row = 0;                       // cell in the grid of the parent
  int col = 0;
  int row_span = 1;
  int col_span = 1;
  unsigned style = 0;                // DLG_STYLE_ bits
  int parent = DLG_SELF;             // the enclosing group box, or DLG_SELF
  int buddy = 0;                     // up-down: the edit that shows its position
  int low = 0;                       // range of up-down, track bar and progress bar
  int high = 100;
  int max_length = 0;                // edit: the most characters it takes (0: no limit)
  int rows = 0;                      // list box: the rows it shows at least (0: eight)
};

struct DialogTemplate {
  int resource = 0;                  // resource number the openers use
  std::string caption = {};
  std::vector<ControlTemplate> controls = {};
};

// One control of a template, placed in the grid of its parent.
inline ControlTemplate DLG_CONTROL(int id, ControlKind kind, std::string text, int row, int col, int parent = DLG_SELF,
                                   unsigned style = 0) {
  ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.row = row;
  c.col = col;
  c.parent = parent;
  c.style = style;
  return c;
}

enum class DlgEvent {
  INIT,         // DLG_SELF: the dialog is shown; controls may be filled here
  DESTROY,      // DLG_SELF: the dialog has ended
  CLICKED,      // push button, check box, radio button
  DBL_CLICKED,  // list box item
  SEL_CHANGE,   // list box, combo box, tab control
  CHANGE,       // edit or editable combo text, on every keystroke
  VALUE_CHANGE, // up-down or track bar position moved by the user
  KILL_FOCUS,   // edit or combo box losing the keyboard focus
};

class Dialog;
using DlgCallback = std::function<void(Dialog& dlg, int control_id, DlgEvent event)>;

class Dialog {
 public:
  Dialog();
  ~Dialog();  // ends the dialog if it is still shown
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  struct State;  // the control values; its layout is for the two forms only
  State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// ---- Templates -------------------------------------------------------------

// Keeps a template under its resource number (a later one replaces it).
// Status DLG_BAD_TEMPLATE when two controls share an id, a parent is not a
// group box of the template, or a buddy is not an edit.
void DLG_TEMPLATE_REGISTER(const DialogTemplate& tpl, int& status);
bool DLG_TEMPLATE_EXISTS(int resource);

// ---- Life of a dialog ---------------------------------------------------------

// Builds the controls from the template registered under resource (status
// DLG_NO_TEMPLATE) or from tpl (status DLG_BAD_TEMPLATE); a dialog that was
// initialised before is released first.
void DLG_INIT(Dialog& dlg, int resource, int& status);
void DLG_INIT(Dialog& dlg, const DialogTemplate& tpl, int& status);
// Ends the dialog if shown and forgets its controls and callbacks.
void DLG_UNINIT(Dialog& dlg);
bool DLG_IS_INITIALISED(const Dialog& dlg);
int DLG_RESOURCE(const Dialog& dlg);

// One callback per control and event; a later one replaces it, an empty one removes it.
void DLG_SET_CALLBACK(Dialog& dlg, int id, DlgEvent event, DlgCallback callback, int& status);

// Shows the dialog and returns when it has ended, with its result (the id
// passed to DLG_EXIT, IDOK or IDCANCEL). Statuses DLG_NOT_INITIALISED, DLG_ALREADY_OPEN.
int DLG_MODAL(Dialog& dlg, int& status);
// Shows the dialog and returns at once; it lives until DLG_EXIT or the user closes it.
void DLG_MODELESS(Dialog& dlg, int& status);
// Places an initialised page dialog as page index of tab control tab_id of owner
// (the tab's items are the titles). The page is shown with its owner and ends with it.
void DLG_TAB_ATTACH_PAGE(Dialog& owner, int tab_id, int index, Dialog& page, int& status);
// Ends a shown dialog with the given result; callbacks use it to close their dialog.
void DLG_EXIT(Dialog& dlg, int result);
bool DLG_IS_OPEN(const Dialog& dlg);
int DLG_RESULT(const Dialog& dlg);  // result of the last run, 0 before

// True, after the warning box "Have to close current dialog box to open a new
// one." captioned "Warning", when another data dialog is open (DIALOG_OPEN_FLAG).
bool DLG_DATA_DIALOG_BUSY();

// ---- Values set and read by code (no callback fires) -------------------------

// Text: the edit text; the caption of labels, buttons and group boxes; the
// text of an editable combo, or the selected item of a combo or list box; the
// title of the selected tab; the position of up-down, track and progress bars.
// Setting the text of a drop-down combo or a list box selects the first item
// equal to it (none when no item is equal).
// Gives a control's text a plain sans-serif font of the given pixel height
// (0: the dialog's own font again).
void DLG_SET_FONT_PIXELS(Dialog& dlg, int id, int pixels, int& status);
// The pixel height DLG_SET_FONT_PIXELS gave the control (0: the dialog's font).
int DLG_FONT_PIXELS(const Dialog& dlg, int id, int& status);
void DLG_SET_TEXT(Dialog& dlg, int id, std::string_view text, int& status);
void DLG_GET_TEXT(const Dialog& dlg, int id, std::string& text, int& status);

// Integer: the position of up-down, track and progress bars (kept in range);
// the selected item of a list or combo box or tab control (0 none).
void DLG_SET_INT(Dialog& dlg, int id, int value, int& status);
void DLG_GET_INT(const Dialog& dlg, int id, int& value, int& status);

// Logical: check boxes and radio buttons; checking a radio button clears the
// others of its group.
void DLG_SET_CHECK(Dialog& dlg, int id, bool checked, int& status);
void DLG_GET_CHECK(const Dialog& dlg, int id, bool& checked, int& status);

// The hint of a control: a short text that says what it holds, shown while
// the pointer rests on it (empty: none).
void DLG_SET_HINT(Dialog& dlg, int id, std::string_view hint, int& status);
void DLG_GET_HINT(const Dialog& dlg, int id, std::string& hint, int& status);

void DLG_SET_ENABLE(Dialog& dlg, int id, bool enabled, int& status);
void DLG_GET_ENABLE(const Dialog& dlg, int id, bool& enabled, int& status);
void DLG_SET_VISIBLE(Dialog& dlg, int id, bool visible, int& status);
// Moves the keyboard focus to a control (no callback fires); 0 when none has it.
void DLG_SET_FOCUS(Dialog& dlg, int id, int& status);
int DLG_FOCUS(const Dialog& dlg);
// Range of up-down, track and progress bars; the position is brought into it.
void DLG_SET_RANGE(Dialog& dlg, int id, int low, int high, int& status);

// ---- Items of list boxes, combo boxes and tab controls ----------------------

void DLG_LIST_CLEAR(Dialog& dlg, int id, int& status);
// Appends, or inserts in order when the control is sorted; returns the item's index.
int DLG_LIST_ADD(Dialog& dlg, int id, std::string_view text, int& status);
void DLG_LIST_INSERT(Dialog& dlg, int id, int index, std::string_view text, int& status);
void DLG_LIST_DELETE(Dialog& dlg, int id, int index, int& status);
// Sets the number of items: new items are blank, items beyond it are dropped.
void DLG_LIST_SET_COUNT(Dialog& dlg, int id, int count, int& status);
void DLG_LIST_SET_ITEM(Dialog& dlg, int id, int index, std::string_view text, int& status);
int DLG_LIST_COUNT(const Dialog& dlg, int id, int& status);
void DLG_LIST_GET_ITEM(const Dialog& dlg, int id, int index, std::string& text, int& status);
// Selection of list boxes (several items with DLG_STYLE_EXTENDED_SEL; a single
// selection list keeps at most one).
void DLG_LIST_SET_SELECTED(Dialog& dlg, int id, int index, bool selected, int& status);
void DLG_LIST_GET_SELECTION(const Dialog& dlg, int id, std::vector<int>& indexes, int& status);

// ---- What the user does ------------------------------------------------------
// Both forms turn the user's actions into these calls, and headless tests call
// them directly. Each changes the value as the user would and fires the
// callback of the control and event. Statuses DLG_NOT_OPEN, DLG_DISABLED,
// DLG_NO_CONTROL, DLG_WRONG_KIND, DLG_BAD_INDEX.

// Replaces the text of an edit or editable combo at once (one CHANGE).
void DLG_USER_EDIT(Dialog& dlg, int id, std::string_view text, int& status);
// Types the characters one by one at the end of the text (one CHANGE each).
void DLG_USER_KEYS(Dialog& dlg, int id, std::string_view keys, int& status);
// Moves the keyboard focus to a control; the control that had it loses it first.
void DLG_USER_FOCUS(Dialog& dlg, int id, int& status);
// The focus leaves a control (to another window, say): KILL_FOCUS for edits and combo boxes.
void DLG_USER_LEAVE(Dialog& dlg, int id, int& status);
// Presses a push button, toggles a check box, chooses a radio button.
void DLG_USER_CLICK(Dialog& dlg, int id, int& status);
// Chooses one item of a list or combo box, or one page of a tab control.
void DLG_USER_SELECT(Dialog& dlg, int id, int index, int& status);
// Sets the whole selection of an extended list box (one SEL_CHANGE).
void DLG_USER_SELECT_SET(Dialog& dlg, int id, const std::vector<int>& indexes, int& status);
void DLG_USER_DBL_CLICK(Dialog& dlg, int id, int index, int& status);
// Moves an up-down or track bar to a position (kept in range).
void DLG_USER_POSITION(Dialog& dlg, int id, int position, int& status);
// The window's close box or Escape: acts as a click on Cancel.
void DLG_USER_CLOSE(Dialog& dlg, int& status);

}  // namespace kelvora::ui
