// "User Defined Report Data": the user-defined tables and their columns
// edited in copies, written back whole (and the recorded rows discarded) on
// Add/Update and Remove UDR and on a change of orientation.

#include <algorithm>
#include <array>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "network/branch/branch.h"
#include "network/bus/bus_lists.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"
#include "platform/ui/ui.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "shell/ud_dialog_parts.h"
#include "shell/ud_dialogs.h"

namespace kelvora {

namespace {

using namespace udtdlg;
using namespace uddlg;
using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr const char* kAddColumnTitle = "Add Column to List Bellow";

// Working copies of the tables and columns, and what the dialog is doing with them. Element 0 of
// both vectors stays unused, so table and column numbers index them directly. A new table is built
// in slot ntab + 1 and is not counted in ntab until it is added.
struct State {
  std::vector<UDT_REC> tables;    // 1..room
  std::vector<UDTCOL_REC> cols;   // 1..room
  int ntab = 0;
  int ncol = 0;
  int selected = 0;               // table being edited; ntab + 1 for a new one
  bool new_table = true;
  int table_type = 0;
  int item_type = 0;
  // These three pick the layout of a list line and of a card. With free_item the table mixes
  // quantities and a column carries its own keyword; branch_item and udv_item follow from the item
  // type, and with neither set the element is a single bus.
  bool free_item = false;
  bool branch_item = false;
  bool udv_item = false;
  bool changed = false;
  bool orientation_changed = false;
  bool items_in_columns = true;
  int table_room() const { return static_cast<int>(tables.size()) - 1; }
  int col_room() const { return static_cast<int>(cols.size()) - 1; }
};

State g;

ui::DialogTemplate udt_template() {
  ui::DialogTemplate t;
  t.resource = UDT_DIALOG_RESOURCE;
  t.caption = "User Defined Report Data";
  auto& c = t.controls;
  constexpr int kSpec = 3201, kItem = 3202, kList = 3203, kTables = 3204, kShow = 3205;
  c.push_back(DLG_CONTROL(kSpec, ControlKind::GROUP_BOX, "UDR Specification", 0, 0));
  c.push_back(DLG_CONTROL(3210, ControlKind::STATIC_TEXT, "Name", 0, 0, kSpec));
  c.push_back(DLG_CONTROL(NAME, ControlKind::EDIT, "", 0, 1, kSpec));
  c.push_back(DLG_CONTROL(3211, ControlKind::STATIC_TEXT, "Type", 1, 0, kSpec));
  c.push_back(DLG_CONTROL(TYPE, ControlKind::COMBO_BOX, "", 1, 1, kSpec, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(kItem, ControlKind::GROUP_BOX, "Item Specification", 2, 0, kSpec));
  c.push_back(DLG_CONTROL(3212, ControlKind::STATIC_TEXT, "Item Type", 0, 0, kItem));
  c.push_back(DLG_CONTROL(ITEM_TYPE, ControlKind::COMBO_BOX, "", 0, 1, kItem, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(3213, ControlKind::STATIC_TEXT, "Bus1 or UDV Name", 1, 0, kItem));
  c.push_back(DLG_CONTROL(ELEMENT, ControlKind::COMBO_BOX, "", 1, 1, kItem, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(3214, ControlKind::STATIC_TEXT, "Bus2 #C", 2, 0, kItem));
  c.push_back(DLG_CONTROL(BRANCH_BOX, ControlKind::COMBO_BOX, "", 2, 1, kItem, ui::DLG_STYLE_SORTED));
  c.push_back(DLG_CONTROL(3215, ControlKind::STATIC_TEXT, "Lower Limit", 3, 0, kItem));
  c.push_back(DLG_CONTROL(LOWER, ControlKind::EDIT, "", 3, 1, kItem));
  c.push_back(DLG_CONTROL(3216, ControlKind::STATIC_TEXT, "Upper Limit", 4, 0, kItem));
  c.push_back(DLG_CONTROL(UPPER, ControlKind::EDIT, "", 4, 1, kItem));
  c.push_back(DLG_CONTROL(3217, ControlKind::STATIC_TEXT, "Factor", 5, 0, kItem));
  c.push_back(DLG_CONTROL(FACTOR, ControlKind::EDIT, "", 5, 1, kItem));
  c.push_back(DLG_CONTROL(ADD_ITEM, ControlKind::PUSH_BUTTON, "Add Item", 6, 0, kItem));
  c.push_back(DLG_CONTROL(kList, ControlKind::GROUP_BOX, "List of Items", 1, 0));
  c.push_back(DLG_CONTROL(2132, ControlKind::STATIC_TEXT,
                          "Type        Bus 1          Bus2  Circ      Factor     Lower     Upper ", 0, 0, kList));
  c.push_back(DLG_CONTROL(ITEMS, ControlKind::LIST_BOX, "", 1, 0, kList, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(REMOVE_ITEM, ControlKind::PUSH_BUTTON, "Remove Item", 2, 0, kList));
  // With Save, Save as and Close at the dialog's foot.
  c.push_back(DLG_CONTROL(ADD_UDT, ControlKind::PUSH_BUTTON, "Add UDR", 3, 0));
  c.push_back(DLG_CONTROL(kTables, ControlKind::GROUP_BOX, "UDR List", 0, 1));
  c.push_back(DLG_CONTROL(UDT_LIST, ControlKind::LIST_BOX, "", 0, 0, kTables, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(REMOVE_UDT, ControlKind::PUSH_BUTTON, "Remove UDR", 1, 1));
  c.push_back(DLG_CONTROL(kShow, ControlKind::GROUP_BOX, "Display Items in: ", 2, 1));
  c.push_back(DLG_CONTROL(COLUMNS, ControlKind::RADIO_BUTTON, "Columns", 0, 0, kShow, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(ROWS, ControlKind::RADIO_BUTTON, "Rows", 0, 1, kShow));
  c.push_back(DLG_CONTROL(SAVE, ControlKind::PUSH_BUTTON, "Save", 3, 1));
  c.push_back(DLG_CONTROL(SAVE_AS, ControlKind::PUSH_BUTTON, "Save as", 4, 1));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 5, 1));
  return t;
}

std::string keyword(int code) {
  FText<10> k;
  UDT_QTY_KEYWORD(k, code);
  return k.str();
}

// A keyword as a list-directed write gives it: one leading blank.
std::string listed(const FText<10>& word) { return rt::LIST_WRITE(std::array<rt::Value, 1>{word}); }

// Lines go in by table number into a list without the sorted style, so a position in UDT_LIST is
// the table number. table_chosen and remove_tables use it as an index without a lookup.
void fill_tables(Dialog& d) {
  clear_list(d, UDT_LIST);
  for (int t = 1; t <= g.ntab; ++t) {
    const UDT_REC& r = g.tables[static_cast<std::size_t>(t)];
    add_item(d, UDT_LIST, rt::FMT("(A10,1X,A10)", {r.NAME.view().substr(0, 10), keyword(r.TYPE)}));
  }
}

// Tests against the room and not against ntab, because a table under construction sits in slot
// ntab + 1. With 10 tables and a room of 10 that slot is 11 and is refused.
bool table_valid(int t) { return t >= 1 && t <= g.table_room(); }

std::vector<int> columns_of(int t) {
  return table_valid(t) ? chain_of(g.cols, g.tables[static_cast<std::size_t>(t)].FIRST, g.ncol) : std::vector<int>{};
}

// Writes the lines in chain order, and remove_columns turns a list position back into a column by
// the same order. The layout depends on free_item, branch_item and udv_item, so these must already
// fit the table shown.
void show_columns(Dialog& d) {
  clear_list(d, ITEMS);
  for (int c : columns_of(g.selected)) {
    const UDTCOL_REC& r = g.cols[static_cast<std::size_t>(c)];
    const FText<9> b1 = EXTNUM_TO_TEXT(r.BUS1), b2 = EXTNUM_TO_TEXT(r.BUS2);
    std::string line;
    if (g.free_item) {
      const int cls = UDT_QTY_CLASS(r.QTY);
      if (cls == 5) {
        line = rt::FMT("(A10,1X,2(A9,1X),A2,3(1X,F10.4))", {keyword(r.QTY), b1, b2, r.CKT, r.FACTOR, r.VMIN, r.VMAX});
      } else if (cls == 1) {
        line = rt::FMT("(2(A10,1X),9X,3(F10.4,1X))", {keyword(r.QTY), r.VARNAME, r.FACTOR, r.VMIN, r.VMAX});
      } else {
        line = rt::FMT("(A10,1X,A9,12X,3(1X,F10.4))", {keyword(r.QTY), b1, r.FACTOR, r.VMIN, r.VMAX});
      }
    } else if (g.branch_item) {
      line = rt::FMT("(11X,2(A9,1X),A2,3(1X,F10.4))", {b1, b2, r.CKT, r.FACTOR, r.VMIN, r.VMAX});
    } else if (g.udv_item) {
      line = rt::FMT("(11X,A10,9X,3(1X,F10.4))", {r.VARNAME, r.FACTOR, r.VMIN, r.VMAX});
    } else {
      line = rt::FMT("(11X,A9,12X,3(1X,F10.4))", {b1, r.FACTOR, r.VMIN, r.VMAX});
    }
    add_item(d, ITEMS, line);
  }
}

void clear_item_fields(Dialog& d) {
  for (int id : {ITEMS, ELEMENT, BRANCH_BOX}) clear_list(d, id);
  for (int id : {ELEMENT, BRANCH_BOX}) set_text(d, id, "");
  set_text(d, LOWER, "0.0");
  set_text(d, UPPER, "0.0");
  set_text(d, FACTOR, "1.0");
  set_text(d, ADD_ITEM, kAddColumnTitle);
  enable(d, {BRANCH_BOX}, false);
}

void clear_definition_fields(Dialog& d) {
  set_text(d, TYPE, "");
  set_text(d, ITEM_TYPE, "");
  clear_item_fields(d);
}

// The count covers the slot of a table not yet added as well as the listed ones. With 3 tables and
// selected 4 it is 4, and with selected 0 it is 3; with 10 tables, a room of 10 and selected 11 it
// is cut to 10.
void purge() {
  purge_chains(g.tables, std::min(std::max(g.selected, g.ntab), g.table_room()), g.cols, g.ncol);
}

// Only sets the mark; the columns stay in the chain until purge() runs. Marking starts from FIRST,
// so it has to come before the table's record is blanked or moved.
void mark_columns(int t) {
  for (int c : columns_of(t)) g.cols[static_cast<std::size_t>(c)].CKT = "-1";
}

// Takes the item type from the text of ITEM_TYPE, so that box must be filled first. The class of
// the quantity then picks the list: variable names, generator buses, the bus list or shunt buses.
// A branch starts with the bus list too, and its other end is chosen later in BRANCH_BOX; an
// unlisted class leaves the list empty.
void fill_elements(Dialog& d) {
  clear_list(d, ELEMENT);
  g.item_type = UDT_QTY_CODE(first_word(d, ITEM_TYPE, 10));
  g.branch_item = false;
  g.udv_item = false;
  switch (UDT_QTY_CLASS(g.item_type)) {
    case 1:
      g.udv_item = true;
      for (int v = 1; v <= std::min(UDV_COUNT, UDV.capacity()); ++v) {
        add_item(d, ELEMENT, rt::LIST_WRITE(std::array<rt::Value, 1>{UDV[v].NAME}));
      }
      break;
    case 2: DLG_FILL_GEN_BUSES(d, ELEMENT); break;
    case 3: DLG_FILL_BUS_LIST(d, ELEMENT); break;
    case 4: DLG_FILL_SHUNT_BUSES(d, ELEMENT); break;
    case 5:
      g.branch_item = true;
      DLG_FILL_BUS_LIST(d, ELEMENT);
      break;
    default: break;
  }
  set_text(d, ELEMENT, "");
  enable(d, {ELEMENT}, true);
}

// Class 0 is a table that mixes quantities, so the user picks the item type. Otherwise the item
// type is the table's own: the box is filled and closed, and the elements are offered at once.
void item_type_from_table_type(Dialog& d) {
  set_text(d, ITEM_TYPE, "");
  clear_item_fields(d);
  if (g.table_type <= 0) return;
  if (UDT_QTY_CLASS(g.table_type) == 0) {
    g.free_item = true;
    enable(d, {ITEM_TYPE}, true);
    return;
  }
  g.free_item = false;
  // Must precede fill_elements, which reads the code back from this box.
  set_text(d, ITEM_TYPE, listed(FText<10>(first_word(d, TYPE, 10))));
  enable(d, {ITEM_TYPE}, false);
  fill_elements(d);
}

void table_type_chosen(Dialog& d) {
  g.branch_item = false;
  g.udv_item = false;
  clear_list(d, ELEMENT);
  const int code = UDT_QTY_CODE(first_word(d, TYPE, 10));
  int s = 0;
  // Asks only when there is something to lose: an earlier type, a different code and at least one
  // listed column. On Yes the columns go, because they were parsed under the old type.
  if (g.table_type > 0 && code != g.table_type && ui::DLG_LIST_COUNT(d, ITEMS, s) > 0) {
    if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirm Data Change",
                        "Current defined columns will be lost. Proceed anyway?") != ui::BoxAnswer::YES) {
      return;
    }
    mark_columns(g.selected);
    purge();
  }
  g.table_type = code;
  item_type_from_table_type(d);
}

// Replaces the live tables by the copies: free, set the counts, allocate, put the records, then
// reset the matrix and the case state. The result is false when the status is not 0 and
// MSG_BOX_STATUS returns true; add_table, remove_tables and save then stop. A failure keeps
// changed set, so the next commit goes through the whole exchange again.
bool commit() {
  int status = 0;
  if (g.changed) {
    UDT_FREE_TABLES(status);
    if (status == 0) {
      UDT_SET_COUNTS(g.ntab, g.ncol, g.ntab + 10, g.ncol + 50);
      UDT_ALLOC_TABLES(status);
    }
    if (status == 0) {
      UDT_SET_COUNTS(g.ntab, g.ncol, g.ntab + 10, g.ncol + 50);
      for (int t = 1; t <= g.ntab; ++t) UDT_PUT(t, g.tables[static_cast<std::size_t>(t)]);
      for (int c = 1; c <= g.ncol; ++c) UDTCOL_PUT(c, g.cols[static_cast<std::size_t>(c)]);
      UDT_MATRIX_RESET(status);
    }
    if (status != 0) return !MSG_BOX_STATUS(status);
    UDT_RESET_CASE_STATE();
    g.changed = false;
  }
  if (g.orientation_changed) {
    UDT_SET_LAYOUT(g.items_in_columns);
    g.orientation_changed = false;
  }
  return true;
}

// An edit of the name starts a new table in slot ntab + 1; a listed table that was being edited
// keeps its record. The columns of an earlier unfinished table go first, while selected still
// points at it: once the slot is blanked its FIRST is lost, and nothing would lead to columns that
// ncol still counts.
void name_changed(Dialog& d) {
  if (g.selected > g.ntab && table_valid(g.selected)) {
    mark_columns(g.selected);
    purge();
  }
  // With every slot of the copy in use the new table has no slot: no column
  // can join it and Add New UDT says the buffer is full.
  g.selected = g.ntab + 1;
  if (table_valid(g.selected)) g.tables[static_cast<std::size_t>(g.selected)] = UDT_REC{};
  g.new_table = true;
  item_type_from_table_type(d);
  clear_definition_fields(d);
  set_text(d, ADD_UDT, "Add New UDT");
  enable(d, {TYPE}, true);
  enable(d, {ELEMENT, BRANCH_BOX, ADD_ITEM, REMOVE_ITEM, ADD_UDT, REMOVE_UDT}, false);
}

// Puts the input into a text card and lets UDT_PARSE_COLUMN_CARD turn it into a record, which is
// then appended to the table's chain in the copy. The card takes the factor before the two limits,
// unlike the order of the fields on screen.
void add_column(Dialog& d) {
  const double lower = DLG_READ_REAL(d, LOWER, "Lower Limit");
  const double upper = DLG_READ_REAL(d, UPPER, "Upper Limit");
  const double factor = DLG_READ_REAL(d, FACTOR, "Factor");
  std::string card;
  const std::string kw = keyword(g.item_type);
  if (g.branch_item) {
    const int k = branch_of_item(get_text(d, BRANCH_BOX));
    if (k != 0) {
      const int b = std::abs(k);
      const FText<9> from = EXTNUM_TO_TEXT(BRANCH_GET_FROM_BUSNO(b)), to = EXTNUM_TO_TEXT(BRANCH_GET_TO_BUSNO(b));
      // The sign of k tells from which end the branch was picked. For branch 12 from bus 101 to
      // bus 205, k = 12 gives 101 then 205, and k = -12 gives 205 then 101.
      const FText<9>& first = k > 0 ? from : to;
      const FText<9>& second = k > 0 ? to : from;
      card = g.free_item ? rt::FMT("(A10,1X,2(A9,1X),A2,3(1X,F10.4))",
                                   {kw, first, second, BRANCH_GET_CIRCUIT_ID(b), factor, lower, upper})
                         : rt::FMT("(2(A9,1X),A2,3(1X,F10.4))",
                                   {first, second, BRANCH_GET_CIRCUIT_ID(b), factor, lower, upper});
    }
  } else if (g.udv_item) {
    const std::string name = first_word(d, ELEMENT, 10);
    card = g.free_item ? rt::FMT("(2(A10,1X),3(1X,F10.4))", {kw, name, factor, lower, upper})
                       : rt::FMT("(A10,3(1X,F10.4))", {name, factor, lower, upper});
  } else {
    const std::string bus = first_word(d, ELEMENT, 9);
    card = g.free_item ? rt::FMT("(A10,1X,A9,3(1X,F10.4))", {kw, bus, factor, lower, upper})
                       : rt::FMT("(A9,3(1X,F10.4))", {bus, factor, lower, upper});
  }
  // A card without its element (nothing chosen yet) adds no column.
  const std::size_t lead = g.free_item ? 11 : 0;
  // Looks at the 9 characters where the element begins: from 0, or from 11 behind the keyword and
  // its blank in a mixed table. With no branch chosen the card is empty and the size test fails
  // first, which keeps substr within the card.
  const bool has_element = card.size() > lead && card.substr(lead, 9).find_first_not_of(' ') != std::string::npos;
  if (has_element) {
    UDTCOL_REC rec;
    const int r = UDT_PARSE_COLUMN_CARD(g.table_type, rec, false, card);
    if (MSG_IS_SEVERE(r) && MSG_BOX_STATUS(r)) return;
    if (r == 1) {
      if (!table_valid(g.selected)) {
        // No table is being edited (the element boxes are closed then).
      } else if (g.ncol + 1 > g.col_room()) {
        ui::MESSAGE_BOX(ui::BoxKind::WARNING, kBufferFullCaption,
                        "Please save current changes then open new window to enter more data.");
      } else {
        // The record goes into its slot before append_chain links it. FIRST is handed over because
        // the first column of an empty table becomes the head of its chain.
        ++g.ncol;
        g.cols[static_cast<std::size_t>(g.ncol)] = rec;
        append_chain(g.cols, g.tables[static_cast<std::size_t>(g.selected)].FIRST, g.ncol);
        g.changed = true;
      }
    }
  }
  show_columns(d);
}

// Turns list positions into column numbers before purge() runs. With a chain 4, 7, 9, positions 1
// and 3 mark columns 4 and 9. A listed table left without columns stays in the copy until
// add_table removes it.
void remove_columns(Dialog& d) {
  const std::vector<int> sel = selected(d, ITEMS);
  const std::vector<int> members = columns_of(g.selected);
  for (int pos : sel) {
    if (pos >= 1 && pos <= static_cast<int>(members.size())) {
      g.cols[static_cast<std::size_t>(members[static_cast<std::size_t>(pos - 1)])].CKT = "-1";
    }
  }
  purge();
  show_columns(d);
  g.changed = true;
}

// Needs t in 1..ntab. Moves the later records down, FIRST with them, and blanks the slot freed at
// the end: with 5 tables and t = 2, tables 3 to 5 become 2 to 4. Columns are not touched, so they
// must be purged beforehand.
void remove_table_at(int t) {
  for (int k = t; k < g.ntab; ++k) g.tables[static_cast<std::size_t>(k)] = g.tables[static_cast<std::size_t>(k + 1)];
  g.tables[static_cast<std::size_t>(g.ntab)] = UDT_REC{};
  --g.ntab;
}

// Serves both titles of the button. For a new table it checks room, columns and name, then counts
// in the slot that already holds the chain. For a listed one the columns are in the copy already,
// and commit() has only to write them.
void add_table(Dialog& d) {
  bool removed = false;
  if (g.new_table) {
    if (g.ntab + 1 > g.table_room()) {
      ui::MESSAGE_BOX(ui::BoxKind::WARNING, kBufferFullCaption,
                      "Please save current changes and open new window to enter more data.");
    } else if (!table_valid(g.selected) || g.tables[static_cast<std::size_t>(g.selected)].FIRST <= 0) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, kIncompleteCaption, "No column defined.");
    } else {
      FText<10> name(first_word(d, NAME, 10));
      if (name.blank()) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, kIncompleteCaption, "UDT name is missing.");
      } else {
        STR_UPPERCASE(name);
        ++g.ntab;
        UDT_REC& r = g.tables[static_cast<std::size_t>(g.selected)];
        r.NAME = name.view();
        r.TYPE = g.table_type;
        set_text(d, ADD_UDT, "Update Selected UDT");
        enable(d, {ADD_UDT}, false);
        g.changed = true;
      }
    }
  } else {
    if (g.selected >= 1 && g.selected <= g.ntab && g.tables[static_cast<std::size_t>(g.selected)].FIRST <= 0) {
      remove_table_at(g.selected);
      ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning: Data change", "UDT removed once all columns were removed.");
      removed = true;
    }
    g.changed = true;
  }
  enable(d, {SAVE, SAVE_AS}, g.ntab > 0);
  fill_tables(d);
  if (!commit()) return;
  clear_definition_fields(d);
  set_text(d, NAME, "");
  enable(d, {ADD_ITEM, REMOVE_ITEM, ADD_UDT, REMOVE_UDT}, false);
  // The table edited is gone and its slot holds the next one (or none): no
  // column may go there, so the item boxes close as after Remove UDR.
  if (removed) {
    g.selected = 0;
    enable(d, {ITEM_TYPE, ELEMENT, BRANCH_BOX}, false);
  }
}

// Drops the columns of a table that was being built but not added, then loads the chosen one. The
// list allows several lines to be selected: the first is edited, while Remove UDR takes them all.
void table_chosen(Dialog& d) {
  g.new_table = false;
  set_text(d, ADD_UDT, "Update Selected UDT");
  if (g.selected > g.ntab && table_valid(g.selected)) {
    mark_columns(g.selected);
    purge();
  }
  const std::vector<int> sel = selected(d, UDT_LIST);
  if (!sel.empty()) {
    g.selected = sel.front();
    clear_definition_fields(d);
    const UDT_REC& r = g.tables[static_cast<std::size_t>(g.selected)];
    set_text(d, NAME, " " + r.NAME.trimmed());
    set_text(d, TYPE, listed(FText<10>(keyword(r.TYPE))));
    g.table_type = r.TYPE;
    // Needs both lines above: it works from g.table_type and copies the text of TYPE into the item
    // type.
    item_type_from_table_type(d);
    // A mixed table's element box too: empty and open until an item type is chosen.
    fill_elements(d);
    // Comes last because the calls above emptied ITEMS and set the flags that choose the line
    // layout.
    show_columns(d);
  }
  enable(d, {ADD_ITEM, REMOVE_UDT}, true);
  // A listed table keeps its type: choosing another would drop its columns
  // while the record kept the old code.
  enable(d, {TYPE, REMOVE_ITEM, ADD_UDT}, false);
}

// The order matters. Columns are marked through each table's FIRST and purged while the records
// are still in place; only then are the tables taken out.
void remove_tables(Dialog& d) {
  std::vector<int> sel = selected(d, UDT_LIST);
  for (int t : sel) {
    if (t >= 1 && t <= g.ntab) mark_columns(t);
  }
  purge();
  // Descending, so a removal does not shift the numbers still to come: with 2 and 5 selected,
  // taking out 2 first would turn table 5 into 4.
  std::sort(sel.rbegin(), sel.rend());
  for (int t : sel) {
    if (t >= 1 && t <= g.ntab) remove_table_at(t);
  }
  g.selected = 0;
  clear_definition_fields(d);
  set_text(d, NAME, "");
  fill_tables(d);
  g.changed = true;
  // Save and Save as keep their state: removing every table is a change the
  // user may still want to save.
  if (!commit()) return;
  // No table is being edited any more: as at opening, columns can be added
  // again once a name is typed or a table chosen.
  enable(d, {TYPE, ITEM_TYPE, ELEMENT, BRANCH_BOX, ADD_ITEM, REMOVE_ITEM, ADD_UDT, REMOVE_UDT}, false);
}

void orientation(bool columns) {
  if (g.items_in_columns != columns) {
    g.items_in_columns = columns;
    g.orientation_changed = true;
  }
  commit();
}

// save_definitions is not given the copies, so the changes go to the live tables first when
// update_before_saving returns true. If that write fails, nothing is saved.
void save(bool as) {
  if (update_before_saving(g.changed || g.orientation_changed) && !commit()) return;
  save_definitions(as);
}

void close(Dialog& d) {
  if (close_anyway(g.changed || g.orientation_changed)) ui::DLG_EXIT(d, ui::IDCANCEL);
}

}  // namespace

void UDT_DIALOG_OPEN(int& status) {
  status = 0;
  Dialog d;
  if (!data_dialog_begin(d, udt_template(), "Error(Contingency): Unable to open window: UDT definition data")) return;
  g = State{};
  if (!copy_table(g.tables, UDT_CAPACITY, 500, UDT, UDT_COUNT, g.ntab) ||
      !copy_table(g.cols, UDTCOL_CAPACITY, 1000, UDTCOL, UDTCOL_COUNT, g.ncol)) {
    ui::DLG_UNINIT(d);
    DIALOG_OPEN_FLAG.store(L_FALSE);
    g = State{};
    status = status::ALLOC_FAILED;
    MSG_BOX_STATUS(status);
    return;
  }

  for (int code = 1; code <= UDT_QTY_COUNT; ++code) {
    add_item(d, TYPE, keyword(code));
    // Code 1 is offered as a table type but not as the type of a single item.
    if (code > 1) add_item(d, ITEM_TYPE, keyword(code));
  }
  clear_definition_fields(d);
  fill_tables(d);
  enable(d, {TYPE, ITEM_TYPE, ELEMENT, BRANCH_BOX, ADD_ITEM, REMOVE_ITEM, ADD_UDT, REMOVE_UDT}, false);
  enable(d, {SAVE, SAVE_AS}, g.ntab > 0);
  g.items_in_columns = g.ntab == 0 ? true : UDT_GET_LAYOUT();
  ui::DLG_SET_CHECK(d, g.items_in_columns ? COLUMNS : ROWS, true, status);

  auto on = [&](int id, DlgEvent e, void (*fn)(Dialog&)) {
    int s = 0;
    ui::DLG_SET_CALLBACK(d, id, e, [fn](Dialog& dlg, int, DlgEvent) { fn(dlg); }, s);
  };
  on(NAME, DlgEvent::CHANGE, name_changed);
  on(TYPE, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    table_type_chosen(dlg);
    enable(dlg, {ADD_ITEM, REMOVE_ITEM, REMOVE_UDT}, false);
  });
  // The order counts: clearing empties the column list, fill_elements then sets the item type and
  // its flags, and show_columns puts the lines back in the layout these call for.
  on(ITEM_TYPE, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    clear_item_fields(dlg);
    fill_elements(dlg);
    show_columns(dlg);
    enable(dlg, {ADD_ITEM, REMOVE_ITEM, REMOVE_UDT}, false);
  });
  // A branch needs its second choice in BRANCH_BOX before Add Item opens; other elements are
  // complete with this one.
  on(ELEMENT, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    if (g.branch_item) {
      fill_branches(dlg, ELEMENT, BRANCH_BOX);
      enable(dlg, {ADD_ITEM}, false);
    } else {
      enable(dlg, {ADD_ITEM}, true);
    }
    enable(dlg, {REMOVE_ITEM, REMOVE_UDT}, false);
  });
  on(BRANCH_BOX, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    enable(dlg, {ADD_ITEM}, true);
    enable(dlg, {REMOVE_ITEM, REMOVE_UDT}, false);
  });
  on(ADD_ITEM, DlgEvent::CLICKED, [](Dialog& dlg) {
    add_column(dlg);
    enable(dlg, {ADD_ITEM, REMOVE_ITEM, REMOVE_UDT}, false);
    enable(dlg, {ADD_UDT}, true);
  });
  on(ITEMS, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    enable(dlg, {ADD_ITEM, REMOVE_UDT}, false);
    enable(dlg, {REMOVE_ITEM}, true);
  });
  on(REMOVE_ITEM, DlgEvent::CLICKED, [](Dialog& dlg) {
    remove_columns(dlg);
    enable(dlg, {ADD_ITEM, REMOVE_ITEM, REMOVE_UDT}, false);
    enable(dlg, {ADD_UDT}, true);
  });
  on(ADD_UDT, DlgEvent::CLICKED, add_table);
  on(UDT_LIST, DlgEvent::SEL_CHANGE, table_chosen);
  on(REMOVE_UDT, DlgEvent::CLICKED, remove_tables);
  on(COLUMNS, DlgEvent::CLICKED, [](Dialog&) { orientation(true); });
  on(ROWS, DlgEvent::CLICKED, [](Dialog&) { orientation(false); });
  on(SAVE, DlgEvent::CLICKED, [](Dialog&) { save(false); });
  on(SAVE_AS, DlgEvent::CLICKED, [](Dialog&) { save(true); });
  on(ui::IDCANCEL, DlgEvent::CLICKED, close);
  data_dialog_run(d, status);
  g = State{};
}

}  // namespace kelvora
