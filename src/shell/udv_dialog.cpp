// "User Defined Variable Specification": variables and their components
// edited in copies of the two tables, written back whole on Add/Update and
// Remove UDV.

#include <algorithm>
#include <array>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/status.h"
#include "network/branch/branch.h"
#include "platform/threads/run_flags.h"
#include "core/strings.h"
#include "network/bus/bus_lists.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "reports/udv.h"
#include "shell/ud_dialog_parts.h"
#include "shell/ud_dialogs.h"

namespace kelvora {

namespace {

using namespace udvdlg;
using namespace uddlg;
using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr const char* kAddComponentTitle = "Add Component to List Bellow";

// Working copies of the variables and components, with element 0 unused so that their numbers
// index the vectors directly. edited is 0 when no variable takes components, 1..nvar for a listed
// one and nvar + 1 for a new one, which is counted only by add_variable.
struct State {
  std::vector<UDV_REC> vars;     // 1..room
  std::vector<UDVCP_REC> comps;  // 1..room
  int nvar = 0;
  int ncomp = 0;
  int edited = 0;                // variable whose components are shown
  bool new_var = true;
  bool branch = false;
  // Code read from the Type field. A new variable's record gets it only in add_variable, so until
  // then parsing and display rely on this one.
  int type = 0;
  bool modified = false;
  int var_room() const { return static_cast<int>(vars.size()) - 1; }
  int comp_room() const { return static_cast<int>(comps.size()) - 1; }
};

State g;

ui::DialogTemplate udv_template() {
  ui::DialogTemplate t;
  t.resource = UDV_DIALOG_RESOURCE;
  t.caption = "User Defined Variable Specification";
  auto& c = t.controls;
  constexpr int kSpec = 3001, kComp = 3002, kList = 3003, kVars = 3004;
  c.push_back(DLG_CONTROL(kSpec, ControlKind::GROUP_BOX, "UDV Specification", 0, 0));
  c.push_back(DLG_CONTROL(3010, ControlKind::STATIC_TEXT, "Name", 0, 0, kSpec));
  c.push_back(DLG_CONTROL(NAME, ControlKind::EDIT, "", 0, 1, kSpec));
  c.push_back(DLG_CONTROL(3011, ControlKind::STATIC_TEXT, "Type", 1, 0, kSpec));
  c.push_back(DLG_CONTROL(TYPE, ControlKind::COMBO_BOX, "", 1, 1, kSpec, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(kComp, ControlKind::GROUP_BOX, "Component Specification", 1, 0));
  c.push_back(DLG_CONTROL(3012, ControlKind::STATIC_TEXT, "Bus1", 0, 0, kComp));
  c.push_back(DLG_CONTROL(BUS1, ControlKind::COMBO_BOX, "", 0, 1, kComp, ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(3013, ControlKind::STATIC_TEXT, "Bus2 #C", 1, 0, kComp));
  c.push_back(DLG_CONTROL(BUS2, ControlKind::COMBO_BOX, "", 1, 1, kComp, ui::DLG_STYLE_SORTED));
  c.push_back(DLG_CONTROL(3014, ControlKind::STATIC_TEXT, "Factor", 2, 0, kComp));
  c.push_back(DLG_CONTROL(FACTOR, ControlKind::EDIT, "", 2, 1, kComp));
  c.push_back(DLG_CONTROL(ADD_COMPONENT, ControlKind::PUSH_BUTTON, "Add Component", 3, 0, kComp));
  c.push_back(DLG_CONTROL(kList, ControlKind::GROUP_BOX, "UDV Components", 2, 0));
  c.push_back(DLG_CONTROL(3015, ControlKind::STATIC_TEXT, "Bus 1          Bus2         Circ    Factor", 0, 0, kList));
  c.push_back(DLG_CONTROL(COMPONENTS, ControlKind::LIST_BOX, "", 1, 0, kList, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(REMOVE_COMPONENT, ControlKind::PUSH_BUTTON, "Remove Component", 2, 0, kList));
  c.push_back(DLG_CONTROL(ADD_UDV, ControlKind::PUSH_BUTTON, "Add UDV", 3, 0));
  c.push_back(DLG_CONTROL(kVars, ControlKind::GROUP_BOX, "UDV List", 0, 1));
  c.push_back(DLG_CONTROL(UDV_LIST, ControlKind::LIST_BOX, "", 0, 0, kVars, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(REMOVE_UDV, ControlKind::PUSH_BUTTON, "Remove UDV", 1, 1));
  c.push_back(DLG_CONTROL(SAVE, ControlKind::PUSH_BUTTON, "Save", 2, 1));
  c.push_back(DLG_CONTROL(SAVE_AS, ControlKind::PUSH_BUTTON, "Save as", 3, 1));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 4, 1));
  return t;
}

void fill_variables(Dialog& d) {
  clear_list(d, UDV_LIST);
  for (int v = 1; v <= g.nvar; ++v) {
    FText<10> kw;
    UDV_TYPE_KEYWORD(g.vars[static_cast<std::size_t>(v)].TYPE, kw);
    add_item(d, UDV_LIST, rt::FMT("(A10,1X,A10)", {g.vars[static_cast<std::size_t>(v)].NAME, kw}));
  }
}

// Lists the chain of the edited variable in order, and remove_components counts positions by that
// same order. A new variable has no TYPE in its record yet, so the type from the field stands in
// for it; category 4 shows both buses and the circuit.
void show_components(Dialog& d) {
  clear_list(d, COMPONENTS);
  if (g.edited < 1 || g.edited > g.var_room()) return;
  const int type = g.vars[static_cast<std::size_t>(g.edited)].TYPE > 0 ? g.vars[static_cast<std::size_t>(g.edited)].TYPE : g.type;
  for (int c : chain_of(g.comps, g.vars[static_cast<std::size_t>(g.edited)].FIRST, g.ncomp)) {
    const UDVCP_REC& r = g.comps[static_cast<std::size_t>(c)];
    if (UDV_TYPE_CATEGORY(type) == 4) {
      add_item(d, COMPONENTS,
               rt::FMT("(2(A9,1X),A2,1X,F10.4)", {EXTNUM_TO_TEXT(r.BUS1), EXTNUM_TO_TEXT(r.BUS2), r.CKT, r.FACTOR}));
    } else {
      add_item(d, COMPONENTS, rt::FMT("(A9,1X,F10.4)", {EXTNUM_TO_TEXT(r.BUS1), r.FACTOR}));
    }
  }
}

void clear_definition_fields(Dialog& d) {
  for (int id : {COMPONENTS, BUS1, BUS2}) clear_list(d, id);
  for (int id : {TYPE, BUS1, BUS2}) set_text(d, id, "");
  set_text(d, FACTOR, "1.0");
  set_text(d, ADD_COMPONENT, kAddComponentTitle);
}

void save_enable(Dialog& d) { enable(d, {SAVE, SAVE_AS}, g.nvar > 0); }

// The type read from the Type field: fills Bus1 by its category.
void type_chosen(Dialog& d) {
  clear_list(d, BUS1);
  FText<10> kw(first_word(d, TYPE, 10));
  g.type = UDV_TYPE_CODE(kw);
  const int category = UDV_TYPE_CATEGORY(g.type);
  // Category 1 offers generator buses and 3 shunt buses. 2 and 4 share the bus list, since for a
  // branch Bus1 is just its first end and bus1_chosen then fills Bus2.
  if (category == 1) DLG_FILL_GEN_BUSES(d, BUS1);
  if (category == 2 || category == 4) DLG_FILL_BUS_LIST(d, BUS1);
  if (category == 3) DLG_FILL_SHUNT_BUSES(d, BUS1);
  g.branch = category == 4;
  set_text(d, BUS1, "");
  enable(d, {BUS1}, true);
  enable(d, {ADD_COMPONENT, REMOVE_COMPONENT, REMOVE_UDV}, false);
}

// Includes slot nvar + 1 while a new variable is being built there: with 4 variables and edited 5
// the count is 5, with edited 0 it is 4. The room is the upper bound, as edited can be one past
// it.
void purge(int& status) {
  status = 0;
  purge_chains(g.vars, std::min(std::max(g.edited, g.nvar), g.var_room()), g.comps, g.ncomp);
}

void mark_components(int v) {
  for (int c : chain_of(g.comps, g.vars[static_cast<std::size_t>(v)].FIRST, g.ncomp)) {
    g.comps[static_cast<std::size_t>(c)].CKT = "-1";
  }
}

// Writes the copies back whole whether or not modified is set: the live tables are freed,
// allocated for the new counts and refilled. With 2 variables and 7 components the last two
// numbers set are 12 and 57, which leaves spare places. modified is cleared only after the last
// record, so a failed exchange still counts as a pending change. False tells the caller to stop.
bool commit() {
  int status = 0;
  UDV_FREE_TABLES(status);
  if (status == 0) {
    UDV_SET_COUNTS(g.nvar, g.ncomp, g.nvar + 10, g.ncomp + 50);
    UDV_ALLOC_TABLES(status);
  }
  if (status != 0) return !MSG_BOX_STATUS(status);
  for (int v = 1; v <= g.nvar; ++v) UDV_PUT(v, g.vars[static_cast<std::size_t>(v)]);
  for (int c = 1; c <= g.ncomp; ++c) UDVCP_PUT(c, g.comps[static_cast<std::size_t>(c)]);
  g.modified = false;
  return true;
}

// Typing in Name starts a new variable even if a listed one was being edited. When the copy is
// full, edited ends one past the room, and add_component and add_variable test for that before
// indexing.
void name_changed(Dialog& d) {
  g.new_var = true;
  clear_definition_fields(d);
  set_text(d, ADD_UDV, "Add New UDV");
  g.edited = g.nvar + 1;
  enable(d, {TYPE}, true);
  enable(d, {BUS1, BUS2, ADD_COMPONENT, REMOVE_COMPONENT, ADD_UDV, REMOVE_UDV}, false);
}

// For a branch type the bus alone is not enough: Add Component waits for a choice in Bus2.
void bus1_chosen(Dialog& d) {
  if (g.branch) {
    fill_branches(d, BUS1, BUS2);
    enable(d, {ADD_COMPONENT}, false);
  } else {
    enable(d, {ADD_COMPONENT}, true);
  }
  enable(d, {REMOVE_COMPONENT, REMOVE_UDV}, false);
}

// Builds a text card from the fields and stores what UDV_PARSE_COMPONENT_CARD reads from it. A
// blank bus or no branch leaves the card empty, and then nothing is added. Add UDV opens in either
// case, because add_variable itself refuses a new variable without components.
void add_component(Dialog& d) {
  const double factor = DLG_READ_REAL(d, FACTOR, "Factor");
  std::string card;
  if (!g.branch) {
    const std::string bus = first_word(d, BUS1, 9);
    if (bus.find_first_not_of(' ') != std::string::npos) card = rt::FMT("(A9,1X,F10.4)", {bus, factor});
  } else {
    const int k = branch_of_item(get_text(d, BUS2));
    if (k != 0) {
      const int b = std::abs(k);
      const FText<9> from = EXTNUM_TO_TEXT(BRANCH_GET_FROM_BUSNO(b));
      const FText<9> to = EXTNUM_TO_TEXT(BRANCH_GET_TO_BUSNO(b));
      // A negative k means the branch was picked from its to end, so the buses are swapped: with k
      // = -7 on a branch from 30 to 45 the card begins with 45, then 30.
      card = rt::FMT("(2(A9,1X),A2,1X,F10.4)", {k > 0 ? from : to, k > 0 ? to : from, BRANCH_GET_CIRCUIT_ID(b), factor});
    }
  }
  if (!card.empty()) {
    UDVCP_REC rec;
    if (UDV_PARSE_COMPONENT_CARD(g.type, card, rec, false) == 1) {
      if (g.edited < 1 || g.edited > g.var_room()) {
        // No variable is being edited (the bus boxes are closed then).
      } else if (g.ncomp + 1 > g.comp_room()) {
        ui::MESSAGE_BOX(ui::BoxKind::WARNING, kBufferFullCaption,
                        "Please save current changes then open new window to enter more data.");
      } else {
        ++g.ncomp;
        g.comps[static_cast<std::size_t>(g.ncomp)] = rec;
        append_chain(g.comps, g.vars[static_cast<std::size_t>(g.edited)].FIRST, g.ncomp);
        g.modified = true;
      }
    }
  }
  show_components(d);
  enable(d, {ADD_COMPONENT, REMOVE_COMPONENT, REMOVE_UDV}, false);
  enable(d, {ADD_UDV}, true);
}

// List positions count along the chain, so with members 2, 5, 6 position 2 marks component 5. They
// are resolved before the purge, which may change the chain. A listed variable that loses its last
// component stays in the copy until Update.
void remove_components(Dialog& d) {
  const std::vector<int> sel = selected(d, COMPONENTS);
  if (g.edited >= 1 && g.edited <= g.var_room()) {
    const std::vector<int> members = chain_of(g.comps, g.vars[static_cast<std::size_t>(g.edited)].FIRST, g.ncomp);
    for (int pos : sel) {
      if (pos >= 1 && pos <= static_cast<int>(members.size())) {
        g.comps[static_cast<std::size_t>(members[static_cast<std::size_t>(pos - 1)])].CKT = "-1";
      }
    }
  }
  int status = 0;
  purge(status);
  show_components(d);
  g.modified = true;
  enable(d, {ADD_COMPONENT, REMOVE_COMPONENT, REMOVE_UDV}, false);
  enable(d, {ADD_UDV}, true);
}

// Needs v in 1..nvar and its components already purged. Later records move down one, so removing 1
// of 3 makes 2 and 3 into 1 and 2. The blanked slot is the one the next new variable builds in; a
// FIRST left there would give it foreign components.
void remove_variable_at(int v) {
  for (int k = v; k < g.nvar; ++k) g.vars[static_cast<std::size_t>(k)] = g.vars[static_cast<std::size_t>(k + 1)];
  g.vars[static_cast<std::size_t>(g.nvar)] = UDV_REC{};
  --g.nvar;
}

// A new variable passes three checks (room, components, name) before it is counted. A listed one
// has its changes in the copy already and is removed only if no component is left. The list is
// then rebuilt and the copies are written back.
void add_variable(Dialog& d) {
  bool removed = false;
  if (g.new_var) {
    const std::size_t e = static_cast<std::size_t>(g.edited);
    if (g.nvar + 1 > g.var_room() || g.edited < 1 || g.edited > g.var_room()) {
      ui::MESSAGE_BOX(ui::BoxKind::WARNING, kBufferFullCaption,
                      "Please save current changes and open new window to enter more data.");
    } else if (g.vars[e].FIRST <= 0) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, kIncompleteCaption, "No component defined.");
    } else {
      FText<10> name(first_word(d, NAME, 10));
      if (name.blank()) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, kIncompleteCaption, "UDV name is missing.");
      } else {
        STR_UPPERCASE(name);
        ++g.nvar;
        g.vars[e].NAME = name;
        g.vars[e].TYPE = g.type;
        g.vars[e].STATUS = 0;
        g.vars[e].VALUE = 0.0;
        // The variable is a listed one from now on: a further component goes
        // to it and the button's Update writes it back; left in new-variable
        // mode, that Update would count a second, empty variable.
        g.new_var = false;
        set_text(d, ADD_UDV, "Update Selected UDV");
        enable(d, {ADD_UDV}, false);
      }
    }
  } else if (g.edited >= 1 && g.edited <= g.nvar && g.vars[static_cast<std::size_t>(g.edited)].FIRST <= 0) {
    remove_variable_at(g.edited);
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning: Data change", "UDV removed once all components were removed.");
    removed = true;
  }
  save_enable(d);
  fill_variables(d);
  if (!commit()) return;
  enable(d, {ADD_COMPONENT, REMOVE_COMPONENT, ADD_UDV, REMOVE_UDV}, false);
  // The variable edited is gone and its slot holds the next one (or none):
  // no component may go there, so the bus boxes close until a name is typed
  // or a variable chosen.
  if (removed) {
    g.edited = 0;
    enable(d, {BUS1, BUS2}, false);
  }
}

// First gives up a new variable that has components but was not added, so that these do not stay
// in the copy without an owner. With several lines selected the first is the one edited.
void variable_chosen(Dialog& d) {
  g.new_var = false;
  set_text(d, ADD_UDV, "Update Selected UDV");
  enable(d, {ADD_UDV}, true);
  if (g.edited > g.nvar && g.edited <= g.var_room() && g.vars[static_cast<std::size_t>(g.edited)].FIRST > 0) {
    mark_components(g.edited);
    int status = 0;
    purge(status);
  }
  const std::vector<int> sel = selected(d, UDV_LIST);
  if (sel.empty()) return;
  g.edited = sel.front();
  clear_definition_fields(d);
  const UDV_REC& v = g.vars[static_cast<std::size_t>(g.edited)];
  FText<10> kw;
  UDV_TYPE_KEYWORD(v.TYPE, kw);
  set_text(d, NAME, v.NAME.trimmed());
  set_text(d, TYPE, kw.trimmed());
  // Reads the Type field filled just above. It also closes Add Component and Remove UDV, so the
  // enabling below has to come after it.
  type_chosen(d);
  show_components(d);
  enable(d, {TYPE, REMOVE_COMPONENT}, false);
  enable(d, {ADD_COMPONENT, ADD_UDV, REMOVE_UDV}, true);
}

// Marks and purges while the records still hold their FIRST, then removes from the highest number
// down. With 1 and 3 chosen out of 5, taking 1 first would leave the old 3 in slot 2.
void remove_variables(Dialog& d) {
  std::vector<int> sel = selected(d, UDV_LIST);
  for (int v : sel) {
    if (v >= 1 && v <= g.nvar) mark_components(v);
  }
  int status = 0;
  purge(status);
  std::sort(sel.rbegin(), sel.rend());
  for (int v : sel) {
    if (v >= 1 && v <= g.nvar) remove_variable_at(v);
  }
  g.edited = 0;
  clear_definition_fields(d);
  fill_variables(d);
  // Save and Save as keep their state: removing every variable is a change
  // the user may still want to save.
  if (!commit()) return;
  enable(d, {ADD_COMPONENT, REMOVE_COMPONENT, ADD_UDV, REMOVE_UDV}, false);
}

void save(Dialog&, bool as) {
  if (update_before_saving(g.modified) && !commit()) return;
  save_definitions(as);
}

void close(Dialog& d) {
  if (close_anyway(g.modified)) ui::DLG_EXIT(d, ui::IDCANCEL);
}

}  // namespace

void UDV_DIALOG_OPEN(int& status) {
  status = 0;
  Dialog d;
  if (!data_dialog_begin(d, udv_template(), "Error(Contingency): Unable to open window: UDV definition data")) return;
  g = State{};
  if (!copy_table(g.vars, UDV_CAPACITY, 500, UDV, UDV_COUNT, g.nvar) ||
      !copy_table(g.comps, UDVCP_CAPACITY, 1000, UDVCP, UDVCP_COUNT, g.ncomp)) {
    ui::DLG_UNINIT(d);
    DIALOG_OPEN_FLAG.store(L_FALSE);
    g = State{};
    status = status::ALLOC_FAILED;
    return;
  }

  std::string list;
  UDV_TYPE_LIST_TEXT(list);
  std::int32_t n = 0;
  // The text begins with the number of types, followed by the keywords. It is read twice: first
  // for the number alone, then, once codes has that many elements, for the number and the
  // keywords. A 3 gives three elements and four targets. The clamp keeps a negative number from
  // sizing the vector.
  rt::LIST_READ(list, std::array{rt::Target::of(n)});
  std::vector<FText<10>> codes(static_cast<std::size_t>(std::clamp(n, 0, UDV_TYPE_COUNT)));
  std::vector<rt::Target> targets{rt::Target::of(n)};
  for (FText<10>& k : codes) targets.push_back(rt::Target::of(k));
  rt::LIST_READ(list, targets);
  for (const FText<10>& k : codes) add_item(d, TYPE, rt::FMT("(A10)", {k}));
  clear_definition_fields(d);
  fill_variables(d);
  enable(d, {TYPE, BUS1, BUS2, ADD_COMPONENT, REMOVE_COMPONENT, ADD_UDV, REMOVE_UDV}, false);
  save_enable(d);

  // fn is copied into the callback, which outlives this call. As a plain function pointer it can
  // carry no state of its own, so the handlers share g.
  auto on = [&](int id, DlgEvent e, void (*fn)(Dialog&)) {
    int s = 0;
    ui::DLG_SET_CALLBACK(d, id, e, [fn](Dialog& dlg, int, DlgEvent) { fn(dlg); }, s);
  };
  on(NAME, DlgEvent::CHANGE, name_changed);
  on(TYPE, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    type_chosen(dlg);
  });
  on(BUS1, DlgEvent::SEL_CHANGE, bus1_chosen);
  on(BUS2, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    enable(dlg, {ADD_COMPONENT}, true);
    enable(dlg, {REMOVE_COMPONENT, REMOVE_UDV}, false);
  });
  on(ADD_COMPONENT, DlgEvent::CLICKED, add_component);
  // Adding and removing exclude each other: choosing a listed component closes Add Component, and
  // a choice of bus closes Remove Component.
  on(COMPONENTS, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    enable(dlg, {REMOVE_COMPONENT}, true);
    enable(dlg, {ADD_COMPONENT, REMOVE_UDV}, false);
  });
  on(REMOVE_COMPONENT, DlgEvent::CLICKED, remove_components);
  on(ADD_UDV, DlgEvent::CLICKED, add_variable);
  on(UDV_LIST, DlgEvent::SEL_CHANGE, variable_chosen);
  on(REMOVE_UDV, DlgEvent::CLICKED, remove_variables);
  on(SAVE, DlgEvent::CLICKED, [](Dialog& dlg) { save(dlg, false); });
  on(SAVE_AS, DlgEvent::CLICKED, [](Dialog& dlg) { save(dlg, true); });
  on(ui::IDCANCEL, DlgEvent::CLICKED, close);
  data_dialog_run(d, status);
  // Releases the copies; what was not committed is lost here.
  g = State{};
}

}  // namespace kelvora
