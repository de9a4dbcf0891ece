// The Sensitivity Analysis Data dialog: the study type, the control set and
// the sensitivity functions, edited in place. Every Add and Delete rebuilds
// both tables from the two entry lists, so the tables always hold what the
// lists show.
//
// An entry is the text of one record in fixed columns: element code (6), a
// blank, the element's 9-character text (a branch: both bus labels and the
// circuit), and on the control side the Delta (F10.5).

#include "dialogs/steady/sens_dlg.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/strings.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"
#include "steady/sens.h"

namespace kelvora {

// Hook that saves the data; save() calls it with false for Save and true for Save As. While it is
// null, both buttons just run the check for empty sides.
SensDataSaveFn SENS_DATA_SAVE_ENTRY = nullptr;

// State of the dialog; it keeps its values from one opening to the next.
std::int32_t SENS_DLG_TYPE = 0;
// SENS_DLG_STORE_LISTS writes the control and function kinds into the records it appends, so they
// must match the chosen type; the two side functions set them from it.
std::int32_t SENS_DLG_CTRL_KIND = 0;
std::int32_t SENS_DLG_FUN_KIND = 0;
std::int32_t SENS_DLG_CTRL_ITEM = 0;
std::int32_t SENS_DLG_FUN_ITEM = 0;

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;

constexpr int kDialog = 168;
constexpr int kType = 2021;
constexpr int kSave = 2078, kSaveAs = 2215, kClose = ui::IDCANCEL;

// The controls of one side.
struct Side {
  int area, bus, branch;  // item-type radio buttons
  int code_text, element, blank_text, second, add, description, list, del;
  bool control;
};
// The same ids stand as plain numbers in SENS_DATA_DLG_PROC and SENS_DATA_DLG_OPEN, so a changed
// id must be changed there too. On the function side the list is 2077 and Delete 2076, the reverse
// of the control side's order.
constexpr Side kCtrl{2056, 2057, 2058, 2070, 2059, 2071, 2060, 2061, 2072, 2062, 2063, true};
constexpr Side kFun{2064, 2065, 2066, 2073, 2067, 2074, 2068, 2069, 2075, 2077, 2076, false};
constexpr int kDelta = 1544, kUnit = 2214;

// One string per slot; a blank string is a free slot. The length is set by SENS_DLG_FILL_LISTS and
// is the limit that add_entry tests.
std::vector<std::string> g_ctrl_slots, g_fun_slots;
// Beside each slot, the value its entry was made from. The Delta's 10 columns
// cannot show every stored value (123456.0 comes out as asterisks); such an
// entry keeps its value here instead of losing it when the lists are stored.
std::vector<double> g_ctrl_values, g_fun_values;

std::vector<std::string>& slots(const Side& s) { return s.control ? g_ctrl_slots : g_fun_slots; }
std::vector<double>& values(const Side& s) { return s.control ? g_ctrl_values : g_fun_values; }

// ------------------------------------------------------------ template
using ui::DLG_CONTROL;

// One side: the element fields in a column of their own (on the control
// side the Delta and Add share the last row), the selected entries beside it.
void add_side(std::vector<ControlTemplate>& c, const Side& s, int group, int item_group, int selected_group, int row,
              const char* title, const char* selected_title, const char* add_text) {
  constexpr int kFieldCols = 4;  // Delta, its field, its unit and Add
  const auto field = [&](ControlTemplate t) {
    t.col_span = kFieldCols;
    c.push_back(std::move(t));
  };
  // Both sides one above the other fit a laptop's screen only packed as
  // closely as a fixed layout packs them: close rows, lists of six lines.
  c.push_back(DLG_CONTROL(group, ControlKind::GROUP_BOX, title, row, 0, ui::DLG_SELF, ui::DLG_STYLE_COMPACT));
  field(DLG_CONTROL(item_group, ControlKind::GROUP_BOX, "Item Type", 0, 0, group, ui::DLG_STYLE_COMPACT));
  c.push_back(DLG_CONTROL(s.area, ControlKind::RADIO_BUTTON, "Area", 0, 0, item_group, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(s.bus, ControlKind::RADIO_BUTTON, "Bus", 0, 1, item_group));
  c.push_back(DLG_CONTROL(s.branch, ControlKind::RADIO_BUTTON, "Branch", 0, 2, item_group));
  field(DLG_CONTROL(s.code_text, ControlKind::STATIC_TEXT, "", 1, 0, group));
  field(DLG_CONTROL(s.element, ControlKind::COMBO_BOX, "", 2, 0, group, ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE));
  field(DLG_CONTROL(s.blank_text, ControlKind::STATIC_TEXT, "", 3, 0, group));
  field(DLG_CONTROL(s.second, ControlKind::COMBO_BOX, "", 4, 0, group, ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE));
  if (s.control) {
    c.push_back(DLG_CONTROL(2216, ControlKind::STATIC_TEXT, "Delta", 5, 0, group));
    c.push_back(DLG_CONTROL(kDelta, ControlKind::EDIT, "", 5, 1, group));
    c.push_back(DLG_CONTROL(kUnit, ControlKind::STATIC_TEXT, "Static", 5, 2, group));
    c.push_back(DLG_CONTROL(s.add, ControlKind::PUSH_BUTTON, add_text, 5, 3, group));
  } else {
    field(DLG_CONTROL(s.add, ControlKind::PUSH_BUTTON, add_text, 5, 0, group));
  }
  ControlTemplate selected =
      DLG_CONTROL(selected_group, ControlKind::GROUP_BOX, selected_title, 0, kFieldCols, group, ui::DLG_STYLE_COMPACT);
  selected.row_span = 6;
  c.push_back(selected);
  c.push_back(DLG_CONTROL(s.description, ControlKind::STATIC_TEXT, "", 0, 0, selected_group));
  ControlTemplate list = DLG_CONTROL(s.list, ControlKind::LIST_BOX, "", 1, 0, selected_group, ui::DLG_STYLE_EXTENDED_SEL);
  list.rows = 6;
  c.push_back(list);
  c.push_back(DLG_CONTROL(s.del, ControlKind::PUSH_BUTTON, "Delete", 2, 0, selected_group));
}

ui::DialogTemplate data_template() {
  ui::DialogTemplate t;
  t.resource = kDialog;
  t.caption = "Sensitivity Analysis Data";
  std::vector<ControlTemplate>& c = t.controls;
  c.push_back(DLG_CONTROL(2217, ControlKind::GROUP_BOX, "Sensitivity Type", 0, 0));
  c.push_back(DLG_CONTROL(2218, ControlKind::STATIC_TEXT, "dVdependent/dVcontrol:", 0, 0, 2217));
  // A drop-down with its own text field, as the element combos: it shows the
  // type of data read from a file even where no item names it (DQG/DPF), and
  // the sides are set up from that text.
  c.push_back(DLG_CONTROL(kType, ControlKind::COMBO_BOX, "", 0, 1, 2217, ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE));
  // The control side above the dependent side.
  add_side(c, kCtrl, 2219, 2220, 2221, 1, "Control Variables (dVcontrol)", "Selected Control Variables", "Add >");
  add_side(c, kFun, 2222, 2223, 2224, 2, "Dependent Variables (dVdependent)", "Selected Dependent Variables", "Add > ");
  c.push_back(DLG_CONTROL(kSave, ControlKind::PUSH_BUTTON, "Save", 3, 0));
  c.push_back(DLG_CONTROL(kSaveAs, ControlKind::PUSH_BUTTON, "Save As", 3, 1, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(kClose, ControlKind::PUSH_BUTTON, "Close", 3, 2));
  return t;
}

// ------------------------------------------------------------ small helpers
void enable(Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_ENABLE(d, id, on, s);
}
void set_text(Dialog& d, int id, const std::string& t) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, t, s);
}
std::string get_text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}
void check(Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_CHECK(d, id, on, s);
}
// Columns count from 1, as in the record layout. The result is padded to exactly n characters, so
// text that ends early reads as blanks: cols("12345", 4, 3) gives "45 " and cols("12", 8, 9) gives
// nine blanks.
std::string cols(const std::string& t, std::size_t first, std::size_t n) {
  std::string r = first - 1 < t.size() ? t.substr(first - 1, n) : std::string();
  r.resize(n, ' ');
  return r;
}
bool blank(const std::string& t) { return t.find_first_not_of(' ') == std::string::npos; }
void warn(const char* text) { MSG_BOX_KIND(MSG_KIND_WARNING, text); }

bool branch_kind(const Side& s) {
  return s.control ? (SENS_DLG_CTRL_KIND == SENS_CTRL_OPEN || SENS_DLG_CTRL_KIND == SENS_CTRL_TAP)
                   : SENS_DLG_FUN_KIND == SENS_FUN_FLOW;
}
bool element_ok(const Side& s, int index) {
  return s.control ? SENS_CNTRL_ELEMENT_OK(SENS_DLG_CTRL_KIND, index) : SENS_FUN_ELEMENT_OK(SENS_DLG_FUN_KIND, index);
}
// Branch openings carry no Delta.
bool without_delta() { return SENS_DLG_TYPE == 4 || SENS_DLG_TYPE == 8; }

std::string bus_item(int i) {
  std::string t;
  BUS_FORMAT_NUMBER_NAME(i, t);
  return t;
}
// The number takes columns 1 to 5 and the slash column 9, so the nine columns that add_entry cuts
// out end in the slash; read_entry has to allow for that.
std::string area_item(int a) { return rt::FMT("(I5,3X,'/',A6)", {a, AREA_GET_CODE(a)}); }
// add_entry cuts this text by columns: the bus number from 1 to 9 and the circuit from 24 and 25.
// That holds as long as the name fills 12 columns, since 9 + 1 + 12 + 1 = 23 then stand before the
// circuit.
std::string branch_item(int other, int b) {
  return EXTNUM_TO_TEXT(BUS[other].NUM).str() + " " + BUS_GET_NAME(other).str() + "#" + BRANCH_GET_CIRCUIT_ID(b).str();
}
// Ten columns with five decimals leave room for values from -999.99999 to 9999.99999. The tables
// are rebuilt from this text, so 0.123456 is stored as 0.12346.
std::string delta_text(double v) { return rt::FMT("(F10.5)", {v}); }

int type_from_combo(const Dialog& d) {
  std::string t = get_text(d, kType);
  t.resize(10, ' ');
  return SENS_TYPE_CODE(t);
}

// ------------------------------------------------------------ lists and tables
int used(const std::vector<std::string>& v) {
  int n = 0;
  for (const std::string& t : v) n += blank(t) ? 0 : 1;
  return n;
}

void show_list(Dialog& d, const Side& s) {
  int st = 0;
  ui::DLG_LIST_CLEAR(d, s.list, st);
  for (const std::string& t : slots(s)) {
    if (!blank(t)) ui::DLG_LIST_ADD(d, s.list, t, st);
  }
}

// Builds the text at the columns where read_entry looks: the code in 1 to 6, the first element in
// 8 to 16, then for a branch the second bus in 18 to 26 and the circuit in 28 and 29. The Delta
// follows in 31 to 40 for a branch and in 18 to 27 otherwise. A width changed here must be changed
// there. elem_kind must be 1 to 3, since it indexes SENS_ELEMCODE.
std::string entry_of(int elem_kind, const EXTNUM& e1, const EXTNUM& e2, const FText<2>& ckt, bool with_delta, double v) {
  const std::string code = SENS_ELEMCODE[static_cast<std::size_t>(elem_kind - 1)].str();
  std::string t = code + " " + EXTNUM_TO_TEXT(e1).str();
  if (elem_kind == SENS_ELEM_BRANCH) t += " " + EXTNUM_TO_TEXT(e2).str() + " " + ckt.str();
  if (with_delta) t += " " + delta_text(v);
  return t;
}

// Goes the opposite way to SENS_DLG_STORE_LISTS: from the tables to the slots and the list boxes.
// SENS_DLG_TYPE must be set before, because without_delta uses it to decide whether control
// entries get a Delta.
void SENS_DLG_FILL_LISTS(Dialog& d) {
  // The 100 spare slots are what the user can add before the next fill: with 5 records there are
  // 105 slots.
  g_ctrl_slots.assign(static_cast<std::size_t>(CONTROLSET_COUNT + 100), std::string());
  g_fun_slots.assign(static_cast<std::size_t>(SENSFUNC_COUNT + 100), std::string());
  g_ctrl_values.assign(g_ctrl_slots.size(), 0.0);
  g_fun_values.assign(g_fun_slots.size(), 0.0);
  if (CONTROLSET_COUNT > 0) enable(d, kCtrl.del, true);
  for (int i = 1; i <= CONTROLSET_COUNT; ++i) {
    const CONTROLSETDATA_REC& r = CONTROLSETDATA[i];
    // A record of another kind would index SENS_ELEMCODE out of range in entry_of. Its slot stays
    // blank, so it is neither listed nor stored again.
    if (r.ELEMKIND < 1 || r.ELEMKIND > 3) continue;
    g_ctrl_slots[static_cast<std::size_t>(i - 1)] = entry_of(r.ELEMKIND, r.ELEM1, r.ELEM2, r.CKT, !without_delta(), r.VALUE);
    g_ctrl_values[static_cast<std::size_t>(i - 1)] = r.VALUE;
  }
  if (SENSFUNC_COUNT > 0) enable(d, kFun.del, true);
  for (int i = 1; i <= SENSFUNC_COUNT; ++i) {
    const SENSFUNCDATA_REC& r = SENSFUNCDATA[i];
    if (r.ELEMKIND < 1 || r.ELEMKIND > 3) continue;
    g_fun_slots[static_cast<std::size_t>(i - 1)] = entry_of(r.ELEMKIND, r.ELEM1, r.ELEM2, r.CKT, false, 0.0);
  }
  show_list(d, kCtrl);
  show_list(d, kFun);
}

// The record of one entry, read back by its columns; value_read tells whether
// the Delta's columns held a number.
template <class Rec>
bool read_entry(const std::string& t, bool with_delta, Rec& r, double& value, bool& value_read) {
  std::string word;
  const rt::Target w[] = {rt::Target::text(word, 10)};
  if (rt::LIST_READ(t, w) != rt::IOSTAT_OK) return false;
  const int kind = SENS_ELEMENT_KIND(word);
  // An entry whose first word is not a known element code is refused, and SENS_DLG_STORE_LISTS
  // leaves it out of the table.
  if (kind == 0) return false;
  r.ELEMKIND = kind;
  // An entry without a Delta returns 0 with value_read true, so the caller does not fall back on
  // the value kept beside the slot.
  value = 0.0;
  value_read = true;
  if (kind == SENS_ELEM_BRANCH) {
    r.ELEM1 = EXTNUM_FROM_TEXT(cols(t, 8, 9));
    r.ELEM2 = EXTNUM_FROM_TEXT(cols(t, 18, 9));
    r.CKT = cols(t, 28, 2);
    ID2_ADJUSTL(r.CKT);
    if (with_delta) {
      const rt::Target v[] = {rt::Target::of(value)};
      value_read = rt::LIST_READ(cols(t, 31, 10), v) == rt::IOSTAT_OK;
    }
  } else {
    // An area added from the combo carries the slash in column 16 of the entry: for area 12,
    // columns 8 to 16 hold "   12   /". Reading just columns 8 to 13 gives "   12 " without it,
    // while a bus needs all nine.
    r.ELEM1 = kind == SENS_ELEM_AREA ? EXTNUM_FROM_TEXT(cols(t, 8, 6)) : EXTNUM_FROM_TEXT(cols(t, 8, 9));
    if (with_delta) {
      const rt::Target v[] = {rt::Target::of(value)};
      value_read = rt::LIST_READ(cols(t, 18, 10), v) == rt::IOSTAT_OK;
    }
  }
  return true;
}

void SENS_DLG_STORE_LISTS() {
  SENS_TYPE = SENS_DLG_TYPE;
  // Each table is emptied before its appends, so the records follow the slot order and deleted
  // entries disappear.
  CONTROLSET_COUNT = 0;
  for (std::size_t k = 0; k < g_ctrl_slots.size(); ++k) {
    const std::string& t = g_ctrl_slots[k];
    if (blank(t)) continue;
    CONTROLSETDATA_REC r;
    double v = 0.0;
    bool v_read = true;
    if (!read_entry(t, !without_delta(), r, v, v_read)) continue;
    // A Delta too wide for its columns shows as asterisks: the entry's own value stands.
    r.VALUE = (v_read || k >= g_ctrl_values.size()) ? v : g_ctrl_values[k];
    // The kind is not part of the entry's text: all control records get the kind of the current
    // type. choose_type therefore empties the tables when the type changes.
    r.CTRLKIND = SENS_DLG_CTRL_KIND;
    SENS_CONTROL_APPEND(r);
  }
  SENSFUNC_COUNT = 0;
  for (const std::string& t : g_fun_slots) {
    if (blank(t)) continue;
    SENSFUNCDATA_REC r;
    double v = 0.0;
    bool v_read = true;
    if (!read_entry(t, false, r, v, v_read)) continue;
    r.FUNKIND = SENS_DLG_FUN_KIND;
    SENS_FUNCTION_APPEND(r);
  }
}

// Reports at most one message, the control side first. save() and Close do not use the result, so
// an empty side brings a warning and the action goes on.
bool SENS_DLG_CHECK_DATA() {
  if (CONTROLSET_COUNT == 0) {
    warn("Error(Sensitivity): No control variable specified!");
    return false;
  }
  if (SENSFUNC_COUNT == 0) {
    warn("Error(Sensitivity): No sensitivity function specified!");
    return false;
  }
  return true;
}

void save_state(Dialog& d) { enable(d, kSave, used(g_ctrl_slots) > 0 && used(g_fun_slots) > 0); }

// ------------------------------------------------------------ element combos
void fill_elements(Dialog& d, const Side& s) {
  int st = 0;
  ui::DLG_LIST_CLEAR(d, s.element, st);
  const int item = s.control ? SENS_DLG_CTRL_ITEM : SENS_DLG_FUN_ITEM;
  if (item == SENS_ELEM_AREA) {
    for (int a = 1; a <= AREA_CAPACITY; ++a) {
      if (AREA_FIRST_BUS(a) != 0) ui::DLG_LIST_ADD(d, s.element, area_item(a), st);
    }
    return;
  }
  const bool on_branches = branch_kind(s);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    bool listed = false;
    if (on_branches) {
      // For branch kinds element_ok judges branches, so the bus is listed when at least one branch
      // at it qualifies. The walk follows the bus's entries until 0 ends the chain, and stops at
      // the first hit.
      for (int e = NET_BUS_FIRST_ENTRY(i); e != 0 && !listed; e = NET_ENTRY_NEXT(e)) listed = element_ok(s, NET_ENTRY_BRANCH(e));
    } else {
      listed = element_ok(s, i);
    }
    if (listed) ui::DLG_LIST_ADD(d, s.element, bus_item(i), st);
  }
}

void fill_branches(Dialog& d, const Side& s) {
  const int i = BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(cols(get_text(d, s.element), 1, 9)));
  if (i == 0) return;
  int st = 0;
  ui::DLG_LIST_CLEAR(d, s.second, st);
  // For kinds that work on buses the combo ends up empty: element_ok would take the branch numbers
  // below for bus numbers.
  if (!branch_kind(s)) return;
  for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) {
    const int b = NET_ENTRY_BRANCH(e);
    if (element_ok(s, b)) ui::DLG_LIST_ADD(d, s.second, branch_item(NET_ENTRY_OTHER_BUS(e), b), st);
  }
}

void choose_item(Dialog& d, const Side& s, int item) {
  (s.control ? SENS_DLG_CTRL_ITEM : SENS_DLG_FUN_ITEM) = item;
  check(d, s.area, item == SENS_ELEM_AREA);
  check(d, s.bus, item == SENS_ELEM_BUS);
  check(d, s.branch, item == SENS_ELEM_BRANCH);
  set_text(d, s.code_text, item == SENS_ELEM_AREA ? "AREA" : (item == SENS_ELEM_BUS ? "BUS" : "BRANCH"));
  // The second combo is switched on for a branch and off for an area; for a bus it keeps the state
  // it had.
  if (item == SENS_ELEM_BRANCH) enable(d, s.second, true);
  if (item == SENS_ELEM_AREA) enable(d, s.second, false);
  fill_elements(d, s);
}

// ------------------------------------------------------------ sides
struct CtrlRow {
  int kind;
  bool area, bus, branch, second;
  int item;
  const char* description;
  const char* delta;
  bool delta_on;
  const char* unit;
};
// Row k belongs to type k + 1. The rows of types 4 and 8 open branches, carry no Delta and must
// agree with without_delta. Types 5 and 7, like 4 and 8, have the same control side; they differ
// in the functions that SENS_DLG_FUN_SIDE sets.
constexpr CtrlRow kCtrlRows[8] = {
    {1, true, true, false, false, SENS_ELEM_BUS, "Pg in Generators", "100.0", true, "MW"},
    {3, true, true, false, false, SENS_ELEM_BUS, "Loads", "100.0", true, "MW"},
    {2, true, true, false, false, SENS_ELEM_BUS, "Controlled Voltages", "0.01", true, "pu"},
    {4, true, false, true, true, SENS_ELEM_BRANCH, "Branches to Open", "", false, ""},
    {5, true, true, false, false, SENS_ELEM_BUS, "Capacitors/Reactors", "100.0", true, "Mvar"},
    {6, true, false, true, true, SENS_ELEM_BRANCH, "Tap of Branches", "0.01", true, "pu"},
    {5, true, true, false, false, SENS_ELEM_BUS, "Capacitors/Reactors", "100.0", true, "Mvar"},
    {4, true, false, true, true, SENS_ELEM_BRANCH, "Branches to Open", "", false, ""},
};

// Takes the type from the combo's text, so that text must be set before the call. The kind is
// stored before choose_item runs, since that fills the element combo through element_ok, which
// tests against the kind.
void SENS_DLG_CTRL_SIDE(Dialog& d) {
  SENS_DLG_TYPE = type_from_combo(d);
  // The range test guards the index into kCtrlRows. For another type the side keeps its kind and
  // its enabled controls, and just the element combo is refilled.
  if (SENS_DLG_TYPE < 1 || SENS_DLG_TYPE > 8) {
    fill_elements(d, kCtrl);
    return;
  }
  const CtrlRow& r = kCtrlRows[SENS_DLG_TYPE - 1];
  SENS_DLG_CTRL_KIND = r.kind;
  enable(d, kCtrl.area, r.area);
  enable(d, kCtrl.bus, r.bus);
  enable(d, kCtrl.branch, r.branch);
  enable(d, kCtrl.second, r.second);
  set_text(d, kCtrl.description, r.description);
  set_text(d, kDelta, r.delta);
  enable(d, kDelta, r.delta_on);
  set_text(d, kUnit, r.unit);
  enable(d, kCtrl.element, true);
  enable(d, kCtrl.add, true);
  choose_item(d, kCtrl, r.item);
}

void SENS_DLG_FUN_SIDE(Dialog& d) {
  SENS_DLG_TYPE = type_from_combo(d);
  if (SENS_DLG_TYPE < 1 || SENS_DLG_TYPE > 8) {
    fill_elements(d, kFun);
    return;
  }
  const int t = SENS_DLG_TYPE;
  // The type settles the function kind: 1 and 4 give branch flows, 7 and 8 Qg in generators, and
  // the remaining 2, 3, 5 and 6 bus voltages. Type 4, for instance, enables Branch and the second
  // combo and disables Bus.
  const bool flows = t == 1 || t == 4;
  const bool qgen = t == 7 || t == 8;
  SENS_DLG_FUN_KIND = flows ? SENS_FUN_FLOW : (qgen ? SENS_FUN_QGEN : SENS_FUN_VOLT);
  enable(d, kFun.area, true);
  enable(d, kFun.bus, !flows);
  enable(d, kFun.branch, flows);
  enable(d, kFun.second, flows);
  set_text(d, kFun.description, flows ? "MW Flow in Branches" : (qgen ? "Qg in Generators" : "Load Bus Voltages"));
  enable(d, kFun.element, true);
  enable(d, kFun.add, true);
  choose_item(d, kFun, flows ? SENS_ELEM_BRANCH : SENS_ELEM_BUS);
}

// ------------------------------------------------------------ add and delete
void add_entry(Dialog& d, const Side& s) {
  const int item = s.control ? SENS_DLG_CTRL_ITEM : SENS_DLG_FUN_ITEM;
  // The first nine columns are taken as the number and go into the entry unchanged, where
  // read_entry expects nine columns; what follows in the combo's text, such as a bus name, is cut
  // off.
  const std::string first9 = cols(get_text(d, s.element), 1, 9);
  std::string entry;
  const bool with_delta = s.control && !without_delta();
  if (item == SENS_ELEM_AREA) {
    if (AREA_FIRST_BUS(EXTNUM_FROM_TEXT(first9).main) == 0) {
      warn("Error(Sensitivity): Area has no bus!");
      return;
    }
    entry = SENS_ELEMCODE[1].str() + " " + first9;
  } else if (item == SENS_ELEM_BUS) {
    if (BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(first9)) == 0) {
      warn("Error(Sensitivity): Bus does not exist!");
      return;
    }
    entry = SENS_ELEMCODE[0].str() + " " + first9;
  } else {
    const int i = BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(first9));
    if (i == 0) {
      warn("Error(Sensitivity): Bus1 does not exist!");
      save_state(d);
      return;
    }
    const std::string second = get_text(d, s.second);
    const int j = BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(cols(second, 1, 9)));
    if (j == 0) {
      warn("Error(Sensitivity): Bus2 does not exist!");
      save_state(d);
      return;
    }
    // The circuit is looked for where branch_item puts it, so a text typed by hand must keep the
    // same columns. It is left-adjusted before the branch is looked up.
    FText<2> ckt(cols(second, 24, 2));
    ID2_ADJUSTL(ckt);
    if (BRANCH_FIND_BY_INDICES(i, j, ckt) == 0) {
      warn("Error(Sensitivity): Branch does not exist!");
      save_state(d);
      return;
    }
    entry = SENS_ELEMCODE[2].str() + " " + EXTNUM_TO_TEXT(BUS[i].NUM).str() + " " + EXTNUM_TO_TEXT(BUS[j].NUM).str() + " " +
            ckt.str();
  }
  std::vector<std::string>& v = slots(s);
  std::vector<double>& vals = values(s);
  vals.resize(v.size(), 0.0);
  std::size_t free = 0;
  while (free < v.size() && !blank(v[free])) ++free;
  if (free == v.size()) {
    warn(s.control ? "Error(Sensitivity): Maximum Control Set data size reached!"
                   : "Error(Sensitivity): Maximum Sensitivity Function data size reached!");
    save_state(d);
    return;
  }
  double value = 0.0;
  if (with_delta) {
    // A Delta that is not a number, or does not fit its 10 columns, would be
    // stored as something the user did not type: the entry is refused.
    const rt::Target t[] = {rt::Target::of(value)};
    // For example, 12345 is a finite number but needs 11 columns with its five decimals, so
    // delta_text returns asterisks and the entry is refused. 100 becomes " 100.00000" and is
    // accepted.
    if (rt::LIST_READ(get_text(d, kDelta), t) != rt::IOSTAT_OK || !std::isfinite(value) ||
        delta_text(value).find('*') != std::string::npos) {
      warn("Error(Sensitivity): Invalid Delta!");
      save_state(d);
      return;
    }
    entry += " " + delta_text(value);
  }
  v[free] = entry;
  vals[free] = value;
  enable(d, s.del, true);
  show_list(d, s);
  SENS_DLG_STORE_LISTS();
  save_state(d);
}

void delete_entries(Dialog& d, const Side& s) {
  std::vector<int> selected;
  int st = 0;
  ui::DLG_LIST_GET_SELECTION(d, s.list, selected, st);
  std::vector<std::string>& v = slots(s);
  std::vector<double>& vals = values(s);
  vals.resize(v.size(), 0.0);
  // The list shows the slots in use, which stand first without gaps.
  std::vector<std::string> kept;
  std::vector<double> kept_values;
  for (std::size_t k = 0; k < v.size(); ++k) {
    bool drop = false;
    // Selection positions count from 1 and slots from 0, so position 2 drops slot 1.
    for (int x : selected) drop = drop || x == static_cast<int>(k) + 1;
    if (!drop && !blank(v[k])) {
      kept.push_back(v[k]);
      kept_values.push_back(vals[k]);
    }
  }
  // Pads back to the old length so that the limit on entries is unchanged: with 103 slots and 3 in
  // use, deleting one leaves 2 entries and 101 blank slots.
  kept.resize(v.size());
  kept_values.resize(v.size(), 0.0);
  v = kept;
  vals = kept_values;
  show_list(d, s);
  save_state(d);
  SENS_DLG_STORE_LISTS();
}

void choose_type(Dialog& d) {
  SENS_DLG_TYPE = type_from_combo(d);
  // SENS_TYPE is the type of the data in the tables. Choosing that type again keeps the records;
  // another one allocates anew and starts with empty tables.
  if (SENS_DLG_TYPE != SENS_TYPE) {
    int status = 0;
    SENS_DATA_ALLOC(SENS_DLG_TYPE, status);
    if (status != 0) {
      MSG_BOX_STATUS(status);
      if (MSG_IS_SEVERE(status)) return;
    }
    CONTROLSET_COUNT = 0;
    SENSFUNC_COUNT = 0;
  }
  SENS_DLG_FILL_LISTS(d);
  SENS_DLG_CTRL_SIDE(d);
  SENS_DLG_FUN_SIDE(d);
}

void save(bool ask) {
  SENS_DLG_CHECK_DATA();
  if (SENS_DATA_SAVE_ENTRY != nullptr) SENS_DATA_SAVE_ENTRY(ask);
}

// The event is not looked at, because SENS_DATA_DLG_OPEN registers each id for a single event. The
// second combos (2060 and 2068) have no case: add_entry reads their text when Add is pressed.
void SENS_DATA_DLG_PROC(Dialog& d, int id, DlgEvent) {
  switch (id) {
    case kType: choose_type(d); break;
    case 2056: choose_item(d, kCtrl, SENS_ELEM_AREA); break;
    case 2057: choose_item(d, kCtrl, SENS_ELEM_BUS); break;
    case 2058: choose_item(d, kCtrl, SENS_ELEM_BRANCH); break;
    case 2064: choose_item(d, kFun, SENS_ELEM_AREA); break;
    case 2065: choose_item(d, kFun, SENS_ELEM_BUS); break;
    case 2066: choose_item(d, kFun, SENS_ELEM_BRANCH); break;
    case 2059: fill_branches(d, kCtrl); break;
    case 2067: fill_branches(d, kFun); break;
    case 2061: add_entry(d, kCtrl); break;
    case 2069: add_entry(d, kFun); break;
    case 2063: delete_entries(d, kCtrl); break;
    case 2076: delete_entries(d, kFun); break;
    case kSave: save(false); break;
    case kSaveAs: save(true); break;
    case kClose:
      SENS_DLG_CHECK_DATA();
      ui::DLG_EXIT(d, kClose);
      break;
    default: break;
  }
}

}  // namespace

void SENS_DATA_DLG_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    for (int id : {kType, 2059, 2067}) ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::SEL_CHANGE, SENS_DATA_DLG_PROC, status);
    for (int id : {2056, 2057, 2058, 2061, 2063, 2064, 2065, 2066, 2069, 2076, kSave, kSaveAs, kClose}) {
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, SENS_DATA_DLG_PROC, status);
    }
    // What depends on the type starts disabled. The side functions turn on the radio buttons,
    // combos and Add that suit the type; Delete comes on once its side has an entry.
    for (int id : {2056, 2057, 2058, 2059, 2060, 2061, 2063, 2064, 2065, 2066, 2067, 2068, 2069, 2076}) enable(dlg, id, false);
    if (CONTROLSET_COUNT == 0 && SENSFUNC_COUNT == 0) SENS_DATA_INIT();
    // Uses the table counts, since the slots that save_state looks at are not filled until the end
    // of this setup.
    enable(dlg, kSave, CONTROLSET_COUNT > 0 && SENSFUNC_COUNT > 0);
    enable(dlg, kSaveAs, true);
    for (int id = 2070; id <= 2075; ++id) set_text(dlg, id, "");
    for (int k = 0; k < 7; ++k) ui::DLG_LIST_ADD(dlg, kType, SENS_TYPENAME[static_cast<std::size_t>(k)].str().substr(0, 50), status);
    if (SENS_TYPE > 0) {
      // The text has to be in the combo before the two calls below, because they work out the type
      // from it.
      set_text(dlg, kType, SENS_TYPE_DESCRIPTION(SENS_TYPE).str().substr(0, 50));
      SENS_DLG_CTRL_SIDE(dlg);
      SENS_DLG_FUN_SIDE(dlg);
    }
    // Comes after the side functions: they set SENS_DLG_TYPE, on which the Delta column of the
    // entries depends.
    SENS_DLG_FILL_LISTS(dlg);
  };
  DLG_DATA_DIALOG_OPEN(data_template(), "Error(Sensitivity): Unable to open window: Sensitivity Analysis Data", setup);
}

}  // namespace kelvora
