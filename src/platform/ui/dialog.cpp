/*
 * Keeps dialogs as plain in-memory state and applies to it both what code sets and what a user
 * does, so a dialog works with or without a view attached. DLG_INIT builds the controls from a
 * checked template; callbacks and tab pages are added after that, because each DLG_INIT wipes
 * them, and then DLG_MODAL or DLG_MODELESS hands the dialog to the current form. Setters change
 * state and refresh the view without firing control events, while the DLG_USER_ calls check
 * reachability, move the focus, change state and then fire. Item indexes count from 1, with 0 for
 * none. A status argument is written on failure and left alone on success, so the caller clears it
 * beforehand.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "platform/ui/dialog_flag.h"
#include "platform/ui/form.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/ui.h"

namespace kelvora {
// DLG_DATA_DIALOG_BUSY looks at bit 0 of this flag. DLG_MODAL and DLG_MODELESS do not touch it;
// they track their own dialog in State::open.
std::atomic<std::int32_t> DIALOG_OPEN_FLAG{0};
}  // namespace kelvora

namespace kelvora::ui {
namespace {

// Guards the template map, and nothing else: the state of a Dialog has no lock of its own.
std::mutex template_mutex;
// The map is a function-local static, so it is built at first use and a registration made during
// static initialisation still finds it ready. Callers hold template_mutex while they use the
// reference.
std::map<int, DialogTemplate>& templates() {
  static std::map<int, DialogTemplate> t;
  return t;
}

// Kinds whose state is a number in value, kept between low and high. For the kinds in has_items,
// value is the chosen item instead, except that a list box keeps flags in selected.
bool is_positional(ControlKind k) {
  return k == ControlKind::UP_DOWN || k == ControlKind::TRACK_BAR || k == ControlKind::PROGRESS_BAR;
}
bool has_items(ControlKind k) {
  return k == ControlKind::LIST_BOX || k == ControlKind::COMBO_BOX || k == ControlKind::TAB;
}
// Kinds whose text field can be set freely. A combo box is left out because its text is tied to
// the chosen item and needs its own handling in DLG_SET_TEXT.
bool has_caption(ControlKind k) {
  return k == ControlKind::EDIT || k == ControlKind::STATIC_TEXT || k == ControlKind::PUSH_BUTTON ||
         k == ControlKind::CHECK_BOX || k == ControlKind::RADIO_BUTTON || k == ControlKind::GROUP_BOX;
}
bool editable_combo(const ControlState& c) {
  return c.tpl.kind == ControlKind::COMBO_BOX && (c.tpl.style & DLG_STYLE_EDITABLE) != 0;
}
bool sorted(const ControlState& c) {
  return (c.tpl.style & DLG_STYLE_SORTED) != 0 &&
         (c.tpl.kind == ControlKind::LIST_BOX || c.tpl.kind == ControlKind::COMBO_BOX);
}
bool extended(const ControlState& c) {
  return c.tpl.kind == ControlKind::LIST_BOX && (c.tpl.style & DLG_STYLE_EXTENDED_SEL) != 0;
}
int item_count(const ControlState& c) { return static_cast<int>(c.items.size()); }

// An index naming one of the control's items; DLG_BAD_INDEX otherwise.
bool item_index_ok(const ControlState& c, int index, int& status) {
  if (index >= 1 && index <= item_count(c)) return true;
  status = DLG_BAD_INDEX;
  return false;
}

// Case-blind order, as sorted list controls keep their items.
bool less_nocase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The cast matters: std::tolower is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// Reads a whole decimal number with blanks around it: " +12 " gives 12, while "12a", "" and a
// number too large for int give false. The value may already be overwritten when the answer is
// false ("12a" leaves 12 there), so callers use it after true alone.
bool parse_int(std::string_view text, int& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus sign, so the plus is removed by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && p == text.data() + text.size();
}

// Without a view this does nothing, which lets code fill a dialog before it is shown; the state is
// already changed when the view is told.
void refresh(Dialog::State& s, int id) {
  if (s.view != nullptr) s.view->refresh(id);
}

// Runs the callback registered for this control and event, or does nothing when there is none. The
// callback may change or end the dialog, so callers fire as their last step or test State::open
// again afterwards.
void fire(Dialog& dlg, int id, DlgEvent event) {
  auto& s = dlg.state();
  auto it = s.callbacks.find({id, event});
  if (it == s.callbacks.end() || !it->second) return;
  DlgCallback callback = it->second;  // the callback may replace or remove itself
  callback(dlg, id, event);
}

// The first selected item of a list box, 0 when none.
int first_selected(const ControlState& c) {
  for (std::size_t i = 0; i < c.selected.size(); ++i)
    if (c.selected[i]) return static_cast<int>(i) + 1;
  return 0;
}

// Leaves the item at index as the sole selection. Index 0, or one past the end, leaves nothing
// selected, which is how DLG_SET_TEXT clears a list box when no item matches.
void select_only(ControlState& c, int index) {
  std::fill(c.selected.begin(), c.selected.end(), 0);
  if (index >= 1 && index <= item_count(c)) c.selected[static_cast<std::size_t>(index - 1)] = 1;
}

// A combo box shows its chosen item; an editable one keeps the typed text otherwise.
void combo_choose(ControlState& c, int index) {
  c.value = index;
  if (index >= 1) {
    c.text = c.items[static_cast<std::size_t>(index - 1)];
  } else if (!editable_combo(c)) {
    c.text.clear();
  }
}

// std::clamp needs low <= high; validate and DLG_SET_RANGE both refuse a reversed range, so that
// holds here.
void clamp_position(ControlState& c) { c.value = std::clamp(c.value, c.low, c.high); }

// Moves a positional control, clamping instead of failing, and copies the clamped number into the
// buddy edit of an up-down. With a range of 0 to 10, position 15 stores 10 and the buddy reads
// "10". The buddy gets no CHANGE event; the one way round is from the up-down to its edit, not
// back.
void set_position(Dialog::State& s, ControlState& c, int position) {
  c.value = position;
  clamp_position(c);
  refresh(s, c.tpl.id);
  if (c.tpl.kind == ControlKind::UP_DOWN && c.tpl.buddy != 0) {
    if (ControlState* buddy = s.find(c.tpl.buddy)) {
      buddy->text = std::to_string(c.value);
      refresh(s, buddy->tpl.id);
    }
  }
}

// Unchecks the other buttons of the same radio_group before checking this one, refreshing each
// button that changed, so a group never ends up with two checked.
void check_radio(Dialog::State& s, ControlState& c) {
  for (auto& other : s.controls) {
    if (other.tpl.kind == ControlKind::RADIO_BUTTON && other.radio_group == c.radio_group && other.checked &&
        &other != &c) {
      other.checked = false;
      refresh(s, other.tpl.id);
    }
  }
  c.checked = true;
  refresh(s, c.tpl.id);
}

// Common entry of the calls made by code: it needs an initialised dialog but not an open one. Null
// means status is set and the caller just returns. The pointer leads into State::controls, which
// DLG_UNINIT throws away.
ControlState* code_target(Dialog& dlg, int id, int& status) {
  auto& s = dlg.state();
  if (!s.initialised) {
    status = DLG_NOT_INITIALISED;
    return nullptr;
  }
  ControlState* c = s.find(id);
  if (c == nullptr) status = DLG_NO_CONTROL;
  return c;
}

const ControlState* code_target(const Dialog& dlg, int id, int& status) {
  // The cast only shares the lookup: the other overload reads the dialog and changes nothing in
  // it.
  return code_target(const_cast<Dialog&>(dlg), id, status);
}

// A control the user can reach: the dialog is shown, the control and its
// group box are enabled and visible.
ControlState* user_target(Dialog& dlg, int id, int& status) {
  auto& s = dlg.state();
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return nullptr;
  if (!s.open) {
    status = DLG_NOT_OPEN;
    return nullptr;
  }
  // Climbs from the control through its group boxes, so an enabled button inside a disabled or
  // hidden box is refused as well. Disabled and hidden both report DLG_DISABLED.
  for (const ControlState* p = c; p != nullptr; p = p->tpl.parent != DLG_SELF ? s.find(p->tpl.parent) : nullptr) {
    if (!p->enabled || !p->visible) {
      status = DLG_DISABLED;
      return nullptr;
    }
  }
  return c;
}

// The single way a dialog closes, whether from code, a button, the view or DLG_UNINIT. The pages
// end first with the same result, then the view is closed, and DESTROY comes last, when
// DLG_IS_OPEN is already false and DLG_RESULT is set.
void end_dialog(Dialog& dlg, int result) {
  auto& s = dlg.state();
  if (!s.open) return;
  // Cleared before anything else runs, so a nested call from a callback or from the closing view
  // returns at the test above and the first result stands.
  s.open = false;
  s.result = result;
  // A page's DESTROY callback may release the page, which edits the list.
  const std::vector<TabPage> pages = s.pages;
  for (const TabPage& p : pages) {
    if (p.page != nullptr) end_dialog(*p.page, result);
  }
  DialogView* view = s.view;
  // Detached before close is called, so refreshes made while the view closes, or later in DESTROY,
  // no longer reach it.
  s.view = nullptr;
  if (view != nullptr) view->close(result);
  fire(dlg, DLG_SELF, DlgEvent::DESTROY);
}

// A page is not given to the form as a dialog of its own; it opens with its owner and gets INIT
// here. A page that is already open is left alone, so INIT is not fired twice.
void open_page(Dialog& page) {
  auto& ps = page.state();
  if (ps.open) return;
  ps.open = true;
  ps.modal = false;
  ps.result = 0;
  fire(page, DLG_SELF, DlgEvent::INIT);
}

// Returns 0 or DLG_BAD_TEMPLATE. The first pass collects all ids, because a control may name a
// parent or buddy that stands later in the list; the second pass checks those links against the
// map.
int validate(const DialogTemplate& tpl) {
  std::map<int, const ControlTemplate*> by_id;
  for (const auto& c : tpl.controls) {
    // DLG_SELF is reserved for events of the dialog itself, and emplace fails on a repeated id,
    // which would make State::find ambiguous.
    if (c.id == DLG_SELF || !by_id.emplace(c.id, &c).second) return DLG_BAD_TEMPLATE;
    if (c.low > c.high) return DLG_BAD_TEMPLATE;
  }
  for (const auto& c : tpl.controls) {
    if (c.parent != DLG_SELF) {
      auto it = by_id.find(c.parent);
      if (it == by_id.end() || it->second->kind != ControlKind::GROUP_BOX || c.parent == c.id) return DLG_BAD_TEMPLATE;
    }
    if (c.kind == ControlKind::UP_DOWN && c.buddy != 0) {
      auto it = by_id.find(c.buddy);
      if (it == by_id.end() || it->second->kind != ControlKind::EDIT) return DLG_BAD_TEMPLATE;
    }
    // Group boxes may nest, but never in a ring.
    int steps = 0;
    for (int p = c.parent; p != DLG_SELF; p = by_id[p]->parent) {
      if (++steps > static_cast<int>(tpl.controls.size())) return DLG_BAD_TEMPLATE;
    }
  }
  return 0;
}

}  // namespace

// ---- State ---------------------------------------------------------------------

ControlState* Dialog::State::find(int id) {
  // index_of holds positions in controls, filled by DLG_INIT in template order. An unknown id
  // gives null.
  auto it = index_of.find(id);
  return it == index_of.end() ? nullptr : &controls[it->second];
}
const ControlState* Dialog::State::find(int id) const {
  auto it = index_of.find(id);
  return it == index_of.end() ? nullptr : &controls[it->second];
}

Dialog::Dialog() : state_(std::make_unique<State>()) { state_->self = this; }
// Destroying an open dialog ends it with IDCANCEL, so its DESTROY callback still runs, and takes
// it out of its owner's page list.
Dialog::~Dialog() { DLG_UNINIT(*this); }

// ---- Templates -------------------------------------------------------------------

void DLG_TEMPLATE_REGISTER(const DialogTemplate& tpl, int& status) {
  const int rc = validate(tpl);
  if (rc != 0) {
    status = rc;
    return;
  }
  std::lock_guard<std::mutex> lock(template_mutex);
  // Registering a resource again replaces the template for later DLG_INIT calls; dialogs already
  // built keep the copy they took.
  templates()[tpl.resource] = tpl;
}

bool DLG_TEMPLATE_EXISTS(int resource) {
  std::lock_guard<std::mutex> lock(template_mutex);
  return templates().count(resource) != 0;
}

// ---- Life of a dialog ---------------------------------------------------------------

void DLG_INIT(Dialog& dlg, int resource, int& status) {
  DialogTemplate tpl;
  {
    std::lock_guard<std::mutex> lock(template_mutex);
    auto it = templates().find(resource);
    if (it == templates().end()) {
      DLG_UNINIT(dlg);
      status = DLG_NO_TEMPLATE;
      return;
    }
    // Copied under the lock, so the build below can work after the lock is released and a new
    // registration cannot change the template halfway through.
    tpl = it->second;
  }
  DLG_INIT(dlg, tpl, status);
}

// Always starts from an empty state: an open dialog is ended with IDCANCEL, and its callbacks,
// pages and owner are dropped, even when the new template is then refused.
void DLG_INIT(Dialog& dlg, const DialogTemplate& tpl, int& status) {
  DLG_UNINIT(dlg);
  const int rc = validate(tpl);
  if (rc != 0) {
    status = rc;
    return;
  }
  auto& s = dlg.state();
  s.tpl = tpl;
  s.controls.reserve(tpl.controls.size());
  int group = 0;
  const ControlTemplate* previous = nullptr;
  for (const auto& t : tpl.controls) {
    ControlState c;
    c.tpl = t;
    if (has_caption(t.kind) || t.kind == ControlKind::COMBO_BOX) c.text = t.text;
    c.enabled = (t.style & DLG_STYLE_DISABLED) == 0;
    c.visible = (t.style & DLG_STYLE_HIDDEN) == 0;
    c.low = t.low;
    c.high = t.high;
    if (is_positional(t.kind)) c.value = t.low;
    if (t.kind == ControlKind::RADIO_BUTTON) {
      // A group runs over consecutive radio buttons of one parent.
      const bool continues = previous != nullptr && previous->kind == ControlKind::RADIO_BUTTON &&
                             previous->parent == t.parent && (t.style & DLG_STYLE_GROUP_START) == 0;
      // Group numbers start at 1 and rise in template order. Two radio buttons, an edit and
      // another radio button give groups 1, 1 and 2, because the edit breaks the run.
      if (!continues) ++group;
      c.radio_group = group;
    }
    previous = &t;
    s.index_of[t.id] = s.controls.size();
    s.controls.push_back(std::move(c));
  }
  // The first radio button of every group starts checked.
  int checked_group = 0;
  for (auto& c : s.controls) {
    // Since the buttons of a group stand together and numbers only rise, remembering the last
    // group served is enough: for groups 1, 1, 2 the first and third buttons get checked.
    if (c.tpl.kind != ControlKind::RADIO_BUTTON || c.radio_group == checked_group) continue;
    c.checked = true;
    checked_group = c.radio_group;
  }
  s.initialised = true;
}

// Works on a dialog in any state, also one never initialised. Ending comes first because it still
// needs the pages and callbacks; then the links to pages and owner are cut on the other side, so
// neither keeps a pointer to a dialog that has let go.
void DLG_UNINIT(Dialog& dlg) {
  auto& s = dlg.state();
  end_dialog(dlg, IDCANCEL);
  for (const TabPage& p : s.pages) {
    if (p.page != nullptr) p.page->state().owner = nullptr;
  }
  if (s.owner != nullptr) {
    auto& pages = s.owner->state().pages;
    pages.erase(std::remove_if(pages.begin(), pages.end(), [&](const TabPage& p) { return p.page == &dlg; }),
                pages.end());
  }
  // The reset below wipes the whole State, including self, which must outlive it.
  Dialog* self = s.self;
  s = Dialog::State{};
  s.self = self;
}

bool DLG_IS_INITIALISED(const Dialog& dlg) { return dlg.state().initialised; }
int DLG_RESOURCE(const Dialog& dlg) { return dlg.state().tpl.resource; }

void DLG_SET_CALLBACK(Dialog& dlg, int id, DlgEvent event, DlgCallback callback, int& status) {
  auto& s = dlg.state();
  if (!s.initialised) {
    status = DLG_NOT_INITIALISED;
    return;
  }
  // Cancel may be caught without a Cancel button: the close box acts as one.
  if (id != DLG_SELF && id != IDCANCEL && s.find(id) == nullptr) {
    status = DLG_NO_CONTROL;
    return;
  }
  if (callback) {
    s.callbacks[{id, event}] = std::move(callback);
  } else {
    // Erased rather than stored empty, because DLG_USER_CLICK and DLG_USER_CLOSE test whether an
    // entry exists: once its callback is removed, a push button ends the dialog again.
    s.callbacks.erase({id, event});
  }
}

// Shows the dialog and returns its result once the form's modal loop is over. From another thread
// it repeats itself on the GUI thread; the lambda refers to locals of this frame, so it relies on
// GUI_CALL returning after the lambda has run.
int DLG_MODAL(Dialog& dlg, int& status) {
  if (!ON_GUI_THREAD()) {
    int result = 0;
    GUI_CALL([&] { result = DLG_MODAL(dlg, status); });
    return result;
  }
  auto& s = dlg.state();
  if (!s.initialised) {
    status = DLG_NOT_INITIALISED;
    return 0;
  }
  if (s.open) {
    status = DLG_ALREADY_OPEN;
    return 0;
  }
  s.open = true;
  s.modal = true;
  s.result = 0;
  CURRENT_FORM().run_modal(dlg);
  // Does nothing when the dialog has already ended, so the result of the button or DLG_EXIT is
  // kept; otherwise the result becomes IDCANCEL.
  end_dialog(dlg, IDCANCEL);  // a form that returned early: nothing stays shown
  return s.result;
}

// Returns without waiting for the dialog to end; the outcome is read later through DLG_IS_OPEN and
// DLG_RESULT, or in a DESTROY callback. The result is 0 until then.
void DLG_MODELESS(Dialog& dlg, int& status) {
  if (!ON_GUI_THREAD()) {
    GUI_CALL([&] { DLG_MODELESS(dlg, status); });
    return;
  }
  auto& s = dlg.state();
  if (!s.initialised) {
    status = DLG_NOT_INITIALISED;
    return;
  }
  if (s.open) {
    status = DLG_ALREADY_OPEN;
    return;
  }
  s.open = true;
  s.modal = false;
  s.result = 0;
  CURRENT_FORM().show_modeless(dlg);
}

// Neither DLG_MODAL nor DLG_MODELESS fires INIT; it comes from here. The dialog's own INIT runs
// before those of its pages, so it can still attach pages or prepare them.
void DLG_SHOWN(Dialog& dlg) {
  fire(dlg, DLG_SELF, DlgEvent::INIT);
  auto& s = dlg.state();
  if (!s.open) return;  // INIT may end the dialog at once
  // Taken after INIT, to include pages attached there, and copied because a page's own INIT may
  // change the list.
  const std::vector<TabPage> pages = s.pages;
  for (const TabPage& p : pages) {
    if (p.page != nullptr) open_page(*p.page);
  }
}

void DLG_VIEW_GONE(Dialog& dlg, int result) {
  // Forgotten first, so end_dialog does not call close on a view that is already gone.
  dlg.state().view = nullptr;
  end_dialog(dlg, result);
}

// Ties an initialised, closed dialog to one item of a tab control. The owner stores just a pointer
// to the page and does not own it; the page's destructor takes it off the list.
void DLG_TAB_ATTACH_PAGE(Dialog& owner, int tab_id, int index, Dialog& page, int& status) {
  ControlState* tab = code_target(owner, tab_id, status);
  if (tab == nullptr) return;
  if (tab->tpl.kind != ControlKind::TAB) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (!item_index_ok(*tab, index, status)) return;
  auto& ps = page.state();
  if (!ps.initialised) {
    status = DLG_NOT_INITIALISED;
    return;
  }
  if (&page == &owner || ps.open) {
    status = DLG_ALREADY_OPEN;
    return;
  }
  // A page has one owner at a time: attaching it again moves it, so its entry under the former
  // owner goes first.
  if (ps.owner != nullptr) {
    auto& pages = ps.owner->state().pages;
    pages.erase(std::remove_if(pages.begin(), pages.end(), [&](const TabPage& p) { return p.page == &page; }),
                pages.end());
  }
  auto& os = owner.state();
  for (auto it = os.pages.begin(); it != os.pages.end();) {
    if (it->tab_id == tab_id && it->index == index) {
      Dialog* old = it->page;
      it = os.pages.erase(it);
      old->state().owner = nullptr;
      end_dialog(*old, IDCANCEL);
    } else {
      ++it;
    }
  }
  os.pages.push_back(TabPage{tab_id, index, &page});
  ps.owner = &owner;
  // With an open owner the page opens at once, after the view has been told of it, so its INIT can
  // already rely on that. With a closed owner DLG_SHOWN opens it later.
  if (os.open) {
    if (os.view != nullptr) os.view->page_attached(tab_id, index, page);
    open_page(page);
  }
}

void DLG_EXIT(Dialog& dlg, int result) { end_dialog(dlg, result); }
bool DLG_IS_OPEN(const Dialog& dlg) { return dlg.state().open; }
int DLG_RESULT(const Dialog& dlg) { return dlg.state().result; }

bool DLG_DATA_DIALOG_BUSY() {
  // Only bit 0 counts: a flag of 2 is not busy, 3 is. When busy the user is told here, so the
  // caller simply gives up.
  if ((DIALOG_OPEN_FLAG.load() & 1) == 0) return false;
  MESSAGE_BOX(BoxKind::WARNING, "Warning", "Have to close current dialog box to open a new one.");
  return true;
}

// ---- Values set and read by code ------------------------------------------------

void DLG_SET_TEXT(Dialog& dlg, int id, std::string_view text, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  auto& s = dlg.state();
  const ControlKind k = c->tpl.kind;
  if (has_caption(k)) {
    c->text = std::string(text);
  } else if (k == ControlKind::COMBO_BOX) {
    int found = 0;
    for (int i = 1; i <= item_count(*c) && found == 0; ++i)
      if (c->items[static_cast<std::size_t>(i - 1)] == text) found = i;
    c->value = found;
    // An editable combo box keeps text that matches no item, with value 0; a plain one can show
    // nothing but an item, so it goes blank.
    c->text = editable_combo(*c) || found != 0 ? std::string(text) : std::string();
  } else if (k == ControlKind::LIST_BOX) {
    int found = 0;
    for (int i = 1; i <= item_count(*c) && found == 0; ++i)
      if (c->items[static_cast<std::size_t>(i - 1)] == text) found = i;
    select_only(*c, found);
  } else if (is_positional(k)) {
    int v = 0;
    if (!parse_int(text, v)) {
      status = DLG_WRONG_KIND;
      return;
    }
    set_position(s, *c, v);
    return;
  } else {
    status = DLG_WRONG_KIND;
    return;
  }
  refresh(s, id);
}

void DLG_SET_FONT_PIXELS(Dialog& dlg, int id, int pixels, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  c->font_px = std::max(pixels, 0);
  refresh(dlg.state(), id);
}

int DLG_FONT_PIXELS(const Dialog& dlg, int id, int& status) {
  const ControlState* c = code_target(dlg, id, status);
  return c == nullptr ? 0 : c->font_px;
}

void DLG_GET_TEXT(const Dialog& dlg, int id, std::string& text, int& status) {
  const ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  const ControlKind k = c->tpl.kind;
  if (has_caption(k) || k == ControlKind::COMBO_BOX) {
    text = c->text;
  } else if (k == ControlKind::LIST_BOX) {
    const int i = first_selected(*c);
    text = i > 0 ? c->items[static_cast<std::size_t>(i - 1)] : std::string();
  } else if (k == ControlKind::TAB) {
    text = c->value > 0 ? c->items[static_cast<std::size_t>(c->value - 1)] : std::string();
  } else {
    text = std::to_string(c->value);
  }
}

// An out-of-range number is clamped for a positional control but refused with DLG_BAD_INDEX for a
// list, where 0 is valid and means no choice.
void DLG_SET_INT(Dialog& dlg, int id, int value, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  auto& s = dlg.state();
  const ControlKind k = c->tpl.kind;
  if (is_positional(k)) {
    set_position(s, *c, value);
    return;
  }
  if (!has_items(k)) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (value < 0 || value > item_count(*c)) {
    status = DLG_BAD_INDEX;
    return;
  }
  if (k == ControlKind::LIST_BOX) {
    select_only(*c, value);
  } else if (k == ControlKind::COMBO_BOX) {
    combo_choose(*c, value);
  } else {
    c->value = value;
  }
  refresh(s, id);
}

void DLG_GET_INT(const Dialog& dlg, int id, int& value, int& status) {
  const ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  const ControlKind k = c->tpl.kind;
  if (k == ControlKind::LIST_BOX) {
    value = first_selected(*c);
  } else if (has_items(k) || is_positional(k)) {
    value = c->value;
  } else {
    status = DLG_WRONG_KIND;
  }
}

void DLG_SET_CHECK(Dialog& dlg, int id, bool checked, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  auto& s = dlg.state();
  // Unchecking a radio button touches that button alone, so code can leave a group with none
  // checked. Checking one goes through check_radio to clear the others.
  if (c->tpl.kind == ControlKind::CHECK_BOX || (c->tpl.kind == ControlKind::RADIO_BUTTON && !checked)) {
    c->checked = checked;
    refresh(s, id);
  } else if (c->tpl.kind == ControlKind::RADIO_BUTTON) {
    check_radio(s, *c);
  } else {
    status = DLG_WRONG_KIND;
  }
}

void DLG_GET_CHECK(const Dialog& dlg, int id, bool& checked, int& status) {
  const ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  if (c->tpl.kind == ControlKind::CHECK_BOX || c->tpl.kind == ControlKind::RADIO_BUTTON) {
    checked = c->checked;
  } else {
    status = DLG_WRONG_KIND;
  }
}

void DLG_SET_HINT(Dialog& dlg, int id, std::string_view hint, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  c->hint = hint;
  refresh(dlg.state(), id);
}

void DLG_GET_HINT(const Dialog& dlg, int id, std::string& hint, int& status) {
  const ControlState* c = code_target(dlg, id, status);
  if (c != nullptr) hint = c->hint;
}

void DLG_SET_ENABLE(Dialog& dlg, int id, bool enabled, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  c->enabled = enabled;
  refresh(dlg.state(), id);
}

void DLG_GET_ENABLE(const Dialog& dlg, int id, bool& enabled, int& status) {
  const ControlState* c = code_target(dlg, id, status);
  if (c != nullptr) enabled = c->enabled;
}

void DLG_SET_VISIBLE(Dialog& dlg, int id, bool visible, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  c->visible = visible;
  refresh(dlg.state(), id);
}

// Sets the focus from code: no KILL_FOCUS is fired and the control need not be enabled, unlike
// DLG_USER_FOCUS. Both the old and the new control are refreshed.
void DLG_SET_FOCUS(Dialog& dlg, int id, int& status) {
  if (code_target(dlg, id, status) == nullptr) return;
  auto& s = dlg.state();
  const int old = s.focus;
  s.focus = id;
  if (old != 0) refresh(s, old);
  refresh(s, id);
}

int DLG_FOCUS(const Dialog& dlg) { return dlg.state().focus; }

void DLG_SET_RANGE(Dialog& dlg, int id, int low, int high, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  if (!is_positional(c->tpl.kind)) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (low > high) {
    status = DLG_BAD_INDEX;
    return;
  }
  c->low = low;
  c->high = high;
  // Reapplies the current position, which pulls it into the new range and updates a buddy: 50 with
  // a new range of 0 to 10 becomes 10.
  set_position(dlg.state(), *c, c->value);
}

// ---- Items -----------------------------------------------------------------------------

namespace {

ControlState* item_target(Dialog& dlg, int id, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c != nullptr && !has_items(c->tpl.kind)) {
    status = DLG_WRONG_KIND;
    return nullptr;
  }
  return c;
}

// Needs index between 1 and count + 1. Selection follows the item, not the number: a list box gets
// a new unselected flag at the same place, and other kinds shift value, so with item 3 chosen an
// insertion at 2 makes it 4.
void insert_item(ControlState& c, int index, std::string_view text) {
  const auto at = static_cast<std::size_t>(index - 1);
  c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), std::string(text));
  if (c.tpl.kind == ControlKind::LIST_BOX) {
    c.selected.insert(c.selected.begin() + static_cast<std::ptrdiff_t>(at), 0);
  } else if (c.value >= index) {
    ++c.value;
  }
  // A tab control always shows a page: its first one once it has any.
  if (c.tpl.kind == ControlKind::TAB && c.value == 0) c.value = 1;
}

}  // namespace

void DLG_LIST_CLEAR(Dialog& dlg, int id, int& status) {
  ControlState* c = item_target(dlg, id, status);
  if (c == nullptr) return;
  c->items.clear();
  // selected runs parallel to items in a list box, so each change of the item count must change
  // both.
  c->selected.clear();
  c->value = 0;
  if (c->tpl.kind == ControlKind::COMBO_BOX) c->text.clear();
  refresh(dlg.state(), id);
}

int DLG_LIST_ADD(Dialog& dlg, int id, std::string_view text, int& status) {
  ControlState* c = item_target(dlg, id, status);
  if (c == nullptr) return 0;
  int index = item_count(*c) + 1;
  if (sorted(*c)) {
    // upper_bound puts a new item after those that compare equal: adding "apple" to "Apple",
    // "pear" returns 2. It needs the items already in order, while DLG_LIST_INSERT and
    // DLG_LIST_SET_ITEM put text exactly where the caller says.
    auto it = std::upper_bound(c->items.begin(), c->items.end(), text,
                               [](std::string_view a, const std::string& b) { return less_nocase(a, b); });
    index = static_cast<int>(it - c->items.begin()) + 1;
  }
  insert_item(*c, index, text);
  refresh(dlg.state(), id);
  return index;
}

void DLG_LIST_INSERT(Dialog& dlg, int id, int index, std::string_view text, int& status) {
  ControlState* c = item_target(dlg, id, status);
  if (c == nullptr) return;
  if (index < 1 || index > item_count(*c) + 1) {
    status = DLG_BAD_INDEX;
    return;
  }
  insert_item(*c, index, text);
  refresh(dlg.state(), id);
}

void DLG_LIST_DELETE(Dialog& dlg, int id, int index, int& status) {
  ControlState* c = item_target(dlg, id, status);
  if (c == nullptr) return;
  if (!item_index_ok(*c, index, status)) return;
  const auto at = static_cast<std::ptrdiff_t>(index - 1);
  c->items.erase(c->items.begin() + at);
  if (c->tpl.kind == ControlKind::LIST_BOX) {
    c->selected.erase(c->selected.begin() + at);
  } else if (c->value == index) {
    if (c->tpl.kind == ControlKind::COMBO_BOX) {
      combo_choose(*c, 0);
    } else {
      c->value = 0;
    }
  } else if (c->value > index) {
    // Keeps the same item chosen after one before it has gone: with 3 chosen, deleting item 1
    // leaves 2.
    --c->value;
  }
  refresh(dlg.state(), id);
}

void DLG_LIST_SET_COUNT(Dialog& dlg, int id, int count, int& status) {
  ControlState* c = item_target(dlg, id, status);
  if (c == nullptr) return;
  if (count < 0) {
    status = DLG_BAD_INDEX;
    return;
  }
  // Growing adds empty items for DLG_LIST_SET_ITEM to fill, even in a sorted list; shrinking drops
  // items from the end.
  c->items.resize(static_cast<std::size_t>(count));
  if (c->tpl.kind == ControlKind::LIST_BOX) c->selected.resize(static_cast<std::size_t>(count), 0);
  if (c->tpl.kind == ControlKind::TAB && c->value == 0 && count > 0) c->value = 1;
  if (c->value > count) {
    if (c->tpl.kind == ControlKind::COMBO_BOX) {
      combo_choose(*c, 0);
    } else {
      c->value = 0;
    }
  }
  refresh(dlg.state(), id);
}

void DLG_LIST_SET_ITEM(Dialog& dlg, int id, int index, std::string_view text, int& status) {
  ControlState* c = item_target(dlg, id, status);
  if (c == nullptr) return;
  if (!item_index_ok(*c, index, status)) return;
  c->items[static_cast<std::size_t>(index - 1)] = std::string(text);
  // A plain combo box shows its item's text, so the shown text follows a renamed choice; an
  // editable one keeps what was typed.
  if (c->tpl.kind == ControlKind::COMBO_BOX && c->value == index && !editable_combo(*c)) c->text = std::string(text);
  refresh(dlg.state(), id);
}

int DLG_LIST_COUNT(const Dialog& dlg, int id, int& status) {
  const ControlState* c = item_target(const_cast<Dialog&>(dlg), id, status);
  return c == nullptr ? 0 : item_count(*c);
}

void DLG_LIST_GET_ITEM(const Dialog& dlg, int id, int index, std::string& text, int& status) {
  const ControlState* c = item_target(const_cast<Dialog&>(dlg), id, status);
  if (c == nullptr) return;
  if (!item_index_ok(*c, index, status)) return;
  text = c->items[static_cast<std::size_t>(index - 1)];
}

void DLG_LIST_SET_SELECTED(Dialog& dlg, int id, int index, bool selected, int& status) {
  ControlState* c = item_target(dlg, id, status);
  if (c == nullptr) return;
  if (c->tpl.kind != ControlKind::LIST_BOX) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (!item_index_ok(*c, index, status)) return;
  // In a single-selection box selecting one item clears the rest first. Deselecting touches just
  // the named item, in either sort of box.
  if (selected && !extended(*c)) std::fill(c->selected.begin(), c->selected.end(), 0);
  c->selected[static_cast<std::size_t>(index - 1)] = selected ? 1 : 0;
  refresh(dlg.state(), id);
}

void DLG_LIST_GET_SELECTION(const Dialog& dlg, int id, std::vector<int>& indexes, int& status) {
  const ControlState* c = item_target(const_cast<Dialog&>(dlg), id, status);
  if (c == nullptr) return;
  // Cleared after the checks, so a failed call leaves the caller's vector as it was. The result is
  // ascending and empty when nothing is chosen; a combo box or tab gives at most one index.
  indexes.clear();
  if (c->tpl.kind == ControlKind::LIST_BOX) {
    for (std::size_t i = 0; i < c->selected.size(); ++i)
      if (c->selected[i]) indexes.push_back(static_cast<int>(i) + 1);
  } else if (c->value > 0) {
    indexes.push_back(c->value);
  }
}

namespace {

// A control the user acts on takes the keyboard focus first, as a mouse click
// or a key press would give it. False when the control that lost the focus
// ended the dialog meanwhile.
bool take_focus(Dialog& dlg, int id, int& status) {
  DLG_USER_FOCUS(dlg, id, status);
  return dlg.state().open;
}

}  // namespace

// ---- What the user does ------------------------------------------------------------

void DLG_USER_EDIT(Dialog& dlg, int id, std::string_view text, int& status) {
  ControlState* c = user_target(dlg, id, status);
  if (c == nullptr || !take_focus(dlg, id, status)) return;
  const bool edit = c->tpl.kind == ControlKind::EDIT;
  if (!edit && !editable_combo(*c)) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (edit && (c->tpl.style & DLG_STYLE_READ_ONLY) != 0) {
    status = DLG_DISABLED;
    return;
  }
  // A field takes no more than it keeps, as a limited edit control does: a
  // key that would go beyond changes nothing and tells nobody.
  if (edit && c->tpl.max_length > 0 && text.size() > static_cast<std::size_t>(c->tpl.max_length)) {
    text = text.substr(0, static_cast<std::size_t>(c->tpl.max_length));
    if (c->text == text) return;
  }
  c->text = std::string(text);
  // Text that no longer equals the chosen item ends that choice. Typing the name of some other
  // item does not choose it.
  if (!edit && c->value > 0 && c->items[static_cast<std::size_t>(c->value - 1)] != c->text) c->value = 0;
  refresh(dlg.state(), id);
  fire(dlg, id, DlgEvent::CHANGE);
}

// Each key is appended to the end of the text and goes through DLG_USER_EDIT, so "cd" typed after
// "ab" gives two CHANGE events. The control is looked up again per key because a callback may have
// disabled it, changed its text or ended the dialog.
void DLG_USER_KEYS(Dialog& dlg, int id, std::string_view keys, int& status) {
  for (char key : keys) {
    ControlState* c = user_target(dlg, id, status);
    if (c == nullptr) return;
    const std::string text = c->text + key;
    DLG_USER_EDIT(dlg, id, text, status);
  }
}

// Uses code_target, not user_target: a control that was disabled or hidden while it had the focus
// must still be able to lose it.
void DLG_USER_LEAVE(Dialog& dlg, int id, int& status) {
  ControlState* c = code_target(dlg, id, status);
  if (c == nullptr) return;
  auto& s = dlg.state();
  if (!s.open) {
    status = DLG_NOT_OPEN;
    return;
  }
  // Cleared before the event, so DLG_FOCUS no longer names this control when its KILL_FOCUS
  // callback runs.
  if (s.focus == id) s.focus = 0;
  if (c->tpl.kind == ControlKind::EDIT || c->tpl.kind == ControlKind::COMBO_BOX) fire(dlg, id, DlgEvent::KILL_FOCUS);
}

void DLG_USER_FOCUS(Dialog& dlg, int id, int& status) {
  if (user_target(dlg, id, status) == nullptr) return;
  auto& s = dlg.state();
  // Acting again on the focused control is no focus change, so typing several keys does not fire
  // KILL_FOCUS between them.
  if (s.focus == id) return;
  if (s.focus != 0) {
    DLG_USER_LEAVE(dlg, s.focus, status);
    if (!s.open) return;  // the leaving control's callback ended the dialog
  }
  s.focus = id;
}

void DLG_USER_CLICK(Dialog& dlg, int id, int& status) {
  ControlState* c = user_target(dlg, id, status);
  if (c == nullptr || !take_focus(dlg, id, status)) return;
  auto& s = dlg.state();
  switch (c->tpl.kind) {
    case ControlKind::PUSH_BUTTON:
      // A push button without a CLICKED callback ends the dialog with its own id as the result.
      // With a callback the dialog stays open until something such as DLG_EXIT ends it.
      if (s.callbacks.count({id, DlgEvent::CLICKED}) == 0) {
        end_dialog(dlg, id);
        return;
      }
      break;
    case ControlKind::CHECK_BOX:
      c->checked = !c->checked;
      refresh(s, id);
      break;
    case ControlKind::RADIO_BUTTON:
      check_radio(s, *c);
      break;
    default:
      status = DLG_WRONG_KIND;
      return;
  }
  fire(dlg, id, DlgEvent::CLICKED);
}

void DLG_USER_SELECT(Dialog& dlg, int id, int index, int& status) {
  ControlState* c = user_target(dlg, id, status);
  if (c == nullptr || !take_focus(dlg, id, status)) return;
  if (!has_items(c->tpl.kind)) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (index < 0 || index > item_count(*c)) {
    status = DLG_BAD_INDEX;
    return;
  }
  if (c->tpl.kind == ControlKind::LIST_BOX) {
    select_only(*c, index);
  } else if (c->tpl.kind == ControlKind::COMBO_BOX) {
    combo_choose(*c, index);
  } else {
    c->value = index;
  }
  refresh(dlg.state(), id);
  // Fired even when the choice is the same as before; index 0, which clears the choice, fires too.
  fire(dlg, id, DlgEvent::SEL_CHANGE);
}

void DLG_USER_SELECT_SET(Dialog& dlg, int id, const std::vector<int>& indexes, int& status) {
  ControlState* c = user_target(dlg, id, status);
  if (c == nullptr || !take_focus(dlg, id, status)) return;
  if (c->tpl.kind != ControlKind::LIST_BOX) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (indexes.size() > 1 && !extended(*c)) {
    status = DLG_BAD_INDEX;
    return;
  }
  // All indexes are checked before any flag changes, so a bad one leaves the old selection whole.
  // An empty list is valid and clears the selection.
  for (int i : indexes) {
    if (!item_index_ok(*c, i, status)) return;
  }
  std::fill(c->selected.begin(), c->selected.end(), 0);
  for (int i : indexes) c->selected[static_cast<std::size_t>(i - 1)] = 1;
  refresh(dlg.state(), id);
  fire(dlg, id, DlgEvent::SEL_CHANGE);
}

void DLG_USER_DBL_CLICK(Dialog& dlg, int id, int index, int& status) {
  ControlState* c = user_target(dlg, id, status);
  if (c == nullptr || !take_focus(dlg, id, status)) return;
  if (c->tpl.kind != ControlKind::LIST_BOX) {
    status = DLG_WRONG_KIND;
    return;
  }
  if (!item_index_ok(*c, index, status)) return;
  // The first click of the two selects the item, as a single click would.
  const bool only_that = c->selected[static_cast<std::size_t>(index - 1)] &&
                         std::count(c->selected.begin(), c->selected.end(), 1) == 1;
  // A new choice fires SEL_CHANGE before DBL_CLICKED; if the item was already the sole selection,
  // only DBL_CLICKED follows. The SEL_CHANGE callback may end the dialog, hence the test after it.
  if (!only_that) {
    DLG_USER_SELECT(dlg, id, index, status);
    if (!dlg.state().open) return;
  }
  fire(dlg, id, DlgEvent::DBL_CLICKED);
}

// A progress bar is positional but refused here, since the user cannot move it. The position is
// clamped and the buddy updated before VALUE_CHANGE, so the callback reads the final numbers.
void DLG_USER_POSITION(Dialog& dlg, int id, int position, int& status) {
  ControlState* c = user_target(dlg, id, status);
  if (c == nullptr) return;
  if (c->tpl.kind != ControlKind::UP_DOWN && c->tpl.kind != ControlKind::TRACK_BAR) {
    status = DLG_WRONG_KIND;
    return;
  }
  // The arrows of an up-down leave the focus where it was; a track bar takes it.
  if (c->tpl.kind == ControlKind::TRACK_BAR && !take_focus(dlg, id, status)) return;
  set_position(dlg.state(), *c, position);
  fire(dlg, id, DlgEvent::VALUE_CHANGE);
}

void DLG_USER_CLOSE(Dialog& dlg, int& status) {
  auto& s = dlg.state();
  if (!s.initialised) {
    status = DLG_NOT_INITIALISED;
    return;
  }
  if (!s.open) {
    status = DLG_NOT_OPEN;
    return;
  }
  // A CLICKED callback on IDCANCEL takes over the decision: the dialog stays open unless that
  // callback ends it.
  if (s.callbacks.count({IDCANCEL, DlgEvent::CLICKED}) != 0) {
    fire(dlg, IDCANCEL, DlgEvent::CLICKED);
  } else {
    end_dialog(dlg, IDCANCEL);
  }
}

}  // namespace kelvora::ui
