// The Bus Split and Bus Merge dialogs.

#include "dialogs/network/bus_split.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/strings.h"
#include "dialogs/network/dlg_values.h"
#include "files/case_edit/case_edit.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Splits one bus in two or merges two buses, each through a modal dialog. For a split, every
// listed element of the chosen bus becomes a fixed-column text entry, and the user moves entries
// between the two string lists of SplitLists, which the callbacks share by reference. Apply parses
// the moved entries back into record indices and hands them to BUS_SPLIT_NEW. The text is the only
// link between a list line and its element, so the formats that write entries and those that read
// them must agree column by column. Merge just reads two bus numbers and passes them to BUS_MERGE.
constexpr const char* kBranchEntry = "('BRANCH ',A9,'#',A2)";
constexpr const char* kUnitEntry = "('GEN   ID ',A2,' Group ',I2)";
constexpr const char* kLoadEntry = "('LOAD ID ',A2)";
// Two units of 50 Mvar give "SHUNT  2 X    50.0 MVAR": the count sits at offset 6 and the size at
// offset 11, seven characters wide. BUSSPLIT_RESOLVE_ENTRIES relies on both offsets.
constexpr const char* kShuntEntry = "('SHUNT ',I2,' X ',F7.1,' MVAR')";
constexpr const char* kPoleEntry = "('HVDC  ',A9,'#',A2)";
// Must stay the same edit as the size in kShuntEntry, because a set is recognised by comparing the
// printed sizes.
constexpr const char* kShuntSize = "(F7.1)";

// Gives every entry the same length, so that texts from the lists, the controls and the formats
// compare equal whatever their trailing blanks. The longest format, the shunt one, makes 23
// characters, so nothing is cut at 30.
std::string entry(std::string text) {
  text.resize(BUSSPLIT_ENTRY_LENGTH, ' ');
  return text;
}

using dlgvalues::checked;
using dlgvalues::set_check;
using dlgvalues::set_text;

// A bus and a 2-character id read back from fixed columns of an entry.
bool read_bus_and_id(const std::string& e, std::string_view format, EXTNUM& bus, FText<2>& id) {
  std::string number;
  const rt::Target targets[] = {rt::Target::text(number, 9), rt::Target::of(id)};
  if (rt::FORMAT_READ(e, format, targets) != 0) return false;
  // The bus is set only once the read has succeeded; on false the callers skip the entry.
  bus = EXTNUM_FROM_TEXT(number);
  ID2_ADJUSTL(id);
  return true;
}

bool read_id(const std::string& e, std::string_view format, FText<2>& id) {
  const rt::Target targets[] = {rt::Target::of(id)};
  if (rt::FORMAT_READ(e, format, targets) != 0) return false;
  // The id is adjusted before the callers compare it with the ids held in the unit records.
  ID2_ADJUSTL(id);
  return true;
}

// ---------------------------------------------------------------- split state

// The two lists of the split dialog while it is open.
struct SplitLists {
  std::vector<std::string> original;  // elements still on the bus
  std::vector<std::string> moved;     // elements chosen for the new bus
  // Survives split_reset, unlike the two lists, so the last applied choice is offered again for
  // the next split in the same dialog.
  LOGICAL add_jumper = L_FALSE;
};

void show_list(Dialog& d, int id, const std::vector<std::string>& items) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, id, s);
  for (const std::string& t : items) ui::DLG_LIST_ADD(d, id, t, s);
}

void show_lists(Dialog& d, const SplitLists& l) {
  show_list(d, bussplit::ORIGINAL, l.original);
  show_list(d, bussplit::MOVED, l.moved);
}

// Returns texts instead of positions: the list boxes are sorted, so a line's position need not be
// its position in the vectors. Each text is padded again to match the stored entries.
std::vector<std::string> selected_texts(const Dialog& d, int id) {
  std::vector<int> indexes;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, id, indexes, s);
  std::vector<std::string> texts;
  for (int k : indexes) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, id, k, t, s);
    texts.push_back(entry(t));
  }
  return texts;
}

// Each selected text joins the other list (once) and leaves its own list
// (its first equal entry).
void move_selection(Dialog& d, int from_id, std::vector<std::string>& from, std::vector<std::string>& to,
                    const SplitLists& l) {
  for (const std::string& t : selected_texts(d, from_id)) {
    if (std::find(to.begin(), to.end(), t) == to.end()) to.push_back(t);
    const auto it = std::find(from.begin(), from.end(), t);
    if (it != from.end()) from.erase(it);
  }
  // The lists in l are the same two vectors as from and to, so this shows the result of the move.
  show_lists(d, l);
}

// Runs before the dialog is shown and again after a successful Apply. Refilling the bus list the
// second time takes it from the changed case.
void split_reset(Dialog& d, SplitLists& l) {
  DLG_FILL_BUS_LIST(d, bussplit::BUS_LIST);
  set_text(d, bussplit::BUS_LIST, std::string(30, ' '));
  l.original.clear();
  l.moved.clear();
  show_lists(d, l);
  set_text(d, bussplit::NEW_ID, " ");
  set_check(d, bussplit::SAME_NUMBER, true);
  // The label has to follow the check box set just above; the click callback changes it only when
  // the user clicks.
  set_text(d, bussplit::NEW_ID_LABEL, "Bus ID");
  set_check(d, bussplit::ADD_JUMPER, IS_TRUE(l.add_jumper));
}

// Choosing a bus drops the moves made so far, so entries of one bus are not applied to another. An
// unknown bus leaves both lists empty.
void split_bus_chosen(Dialog& d, SplitLists& l) {
  l.original.clear();
  l.moved.clear();
  set_text(d, bussplit::NEW_ID, " ");
  const EXTNUM bus = DLG_READ_BUSNUM(d, bussplit::BUS_LIST, "Bus Number");
  const int i = BUS_FIND_INDEX_ALT(bus);
  if (i > 0) l.original = BUSSPLIT_ELEMENT_ENTRIES(i);
  show_lists(d, l);
}

void split_apply(Dialog& d, SplitLists& l) {
  // Without a moved element there is nothing to split off, and Apply does nothing.
  if (l.moved.empty()) return;
  const bool same = checked(d, bussplit::SAME_NUMBER);
  const int n = DLG_READ_INT(d, bussplit::NEW_ID, "New Bus ID");
  const EXTNUM bus = DLG_READ_BUSNUM(d, bussplit::BUS_LIST, "Bus Number");
  EXTNUM new_bus = BUSSPLIT_NEW_NUMBER(bus, n, same);
  const int i = BUS_FIND_INDEX_ALT(bus);
  BusSplitChoice choice;
  // The entries are resolved against the bus as it stands at Apply, since the lists hold only text
  // and no record indices.
  if (i > 0) choice = BUSSPLIT_RESOLVE_ENTRIES(i, l.moved);
  // Kept before the split is tried, so the choice is remembered even when the split fails.
  l.add_jumper = TO_LOGICAL(checked(d, bussplit::ADD_JUMPER));
  int status = 0;
  if (i > 0) {
    BUS_SPLIT_NEW(bus, new_bus, choice.units, choice.loads, choice.shunt_sets, choice.branches, choice.dclinks,
                  static_cast<int>(choice.branches.size()), l.add_jumper, status);
  }
  // After a reported failure the lists and fields stay as they are, and the user can change them
  // and apply again.
  if (MSG_BOX_STATUS(status)) return;
  split_reset(d, l);
}

// ---------------------------------------------------------------- merge

void merge_fill(Dialog& d) {
  for (int id : {busmerge::BUS1, busmerge::BUS2}) {
    DLG_FILL_BUS_LIST(d, id);
    set_text(d, id, std::string(30, ' '));
  }
}

void merge_apply(Dialog& d) {
  const EXTNUM kept = DLG_READ_BUSNUM(d, busmerge::BUS1, "Bus 1");
  const EXTNUM removed = DLG_READ_BUSNUM(d, busmerge::BUS2, "Bus 2");
  int status = 0;
  // The order of the arguments decides which bus survives: the first stays and the second is
  // deleted.
  BUS_MERGE(kept, removed, L_TRUE, status);
  if (MSG_BOX_STATUS(status)) return;
  // The lists are filled again because the merge has removed a bus, and both choices are blanked.
  merge_fill(d);
}

}  // namespace

// ---------------------------------------------------------------- entries

std::vector<std::string> BUSSPLIT_ELEMENT_ENTRIES(int i) {
  std::vector<std::string> out;
  // An index outside the bus table gives an empty list instead of a table access.
  if (i < 1 || i > BUS.count()) return out;
  for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) {
    const BRANCH_REC& b = BRANCH[NET_ENTRY_BRANCH(e)];
    // A branch is listed by its far end. At bus 10, a branch from 10 to 25 and one from 25 to 10
    // both name bus 25.
    const EXTNUM& other = BUS_FIND_INDEX(b.FROMBUS) == i ? b.TOBUS : b.FROMBUS;
    out.push_back(entry(rt::FMT(kBranchEntry, {EXTNUM_TO_TEXT(other), b.CKT})));
  }
  for (int u = GEN[i].LIST; u != 0; u = GENUNIT[u].NEXT)
    out.push_back(entry(rt::FMT(kUnitEntry, {GENUNIT[u].ID, static_cast<int>(GENUNIT[u].GROUP)})));
  for (int u = LOAD[i].LIST; u != 0; u = LOADUNIT[u].NEXT) out.push_back(entry(rt::FMT(kLoadEntry, {LOADUNIT[u].ID})));
  const int sh = i <= SHT.capacity() ? SHT[i] : 0;
  if (sh > 0) {
    const SHUNT_REC& r = SHUNT[sh];
    for (int k = 0; k < SHUNT_SETS && k < 8; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      // Empty sets get no entry, but the loop goes on because a later set may still be filled.
      if (r.NB[kk] == 0 || r.B[kk] == 0.0) continue;
      // The stored size is per unit and the entry shows Mvar: 0.5 on a 100 MVA base is written as
      // 50.0.
      out.push_back(entry(rt::FMT(kShuntEntry, {static_cast<int>(r.NB[kk]), r.B[kk] * SYSTEM_BASE_MVA})));
    }
  }
  const EXTNUM& num = BUS[i].NUM;
  for (int k = 1; k <= DCPOLE_COUNT(); ++k) {
    const DCPOLE_REC& p = P1[k];
    // Stays null for a pole that does not end at this bus; otherwise it points to the bus at the
    // other end, as for branches.
    const EXTNUM* other = nullptr;
    if (p.RECBUS == num) {
      other = &p.INVBUS;
    } else if (p.INVBUS == num) {
      other = &p.RECBUS;
    }
    if (other != nullptr) out.push_back(entry(rt::FMT(kPoleEntry, {EXTNUM_TO_TEXT(*other), p.POLE})));
  }
  return out;
}

// Reverses BUSSPLIT_ELEMENT_ENTRIES for the same bus. An entry that cannot be read or matches
// nothing is passed over, and the rest are still resolved.
BusSplitChoice BUSSPLIT_RESOLVE_ENTRIES(int i, const std::vector<std::string>& entries) {
  BusSplitChoice c;
  if (i < 1 || i > BUS.count()) return c;
  const int sh = i <= SHT.capacity() ? SHT[i] : 0;
  for (const std::string& raw : entries) {
    const std::string e = entry(raw);
    // Three characters are enough to tell the five kinds of entry apart.
    const std::string kind = e.substr(0, 3);
    EXTNUM other;
    FText<2> id;
    if (kind == "BRA") {
      if (!read_bus_and_id(e, "(7X,A9,1X,A2)", other, id)) continue;
      const int j = BUS_FIND_INDEX_ALT(other);
      const int k = j > 0 ? BRANCH_FIND_BY_INDICES(i, j, id) : 0;
      // A branch index is added once, even if two entries resolve to the same branch.
      if (k > 0 && std::find(c.branches.begin(), c.branches.end(), k) == c.branches.end()) c.branches.push_back(k);
    } else if (kind == "GEN") {
      if (!read_id(e, "(9X,A2)", id)) continue;
      for (int u = GEN[i].LIST; u != 0; u = GENUNIT[u].NEXT) {
        if (GENUNIT[u].ID == id) {
          c.units.push_back(u);
          break;
        }
      }
    } else if (kind == "LOA") {
      if (!read_id(e, "(8X,A2)", id)) continue;
      for (int u = LOAD[i].LIST; u != 0; u = LOADUNIT[u].NEXT) {
        if (LOADUNIT[u].ID == id) {
          c.loads.push_back(u);
          break;
        }
      }
    } else if (kind == "SHU") {
      if (sh == 0) continue;
      std::int32_t units = 0;
      const rt::Target targets[] = {rt::Target::of(units)};
      if (rt::FORMAT_READ(e, "(6X,I2)", targets) != 0) continue;
      const std::string size = e.substr(11, 7);
      const SHUNT_REC& r = SHUNT[sh];
      for (int k = 0; k < SHUNT_SETS && k < 8; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // Sizes are compared as printed, since the entry keeps one decimal: a set of 12.34 Mvar is
        // listed as 12.3 and would not equal its stored value as a number.
        if (r.NB[kk] != units || rt::FMT(kShuntSize, {r.B[kk] * SYSTEM_BASE_MVA}) != size) continue;
        c.shunt_sets[k] = L_TRUE;
        break;
      }
    } else if (kind == "HVD") {
      if (!read_bus_and_id(e, "(6X,A9,1X,A2)", other, id)) continue;
      const int k = DCPOLE_FIND_BY_BUSES(BUS[i].NUM, other, id);
      // The search can return a negative index; only its magnitude is kept as the pole's index.
      if (k != 0) c.dclinks.push_back(k < 0 ? -k : k);
    }
  }
  return c;
}

// For main number 100, n = 0 gives 100 with sub-number -1, n = 3 with the same number gives 100
// with sub-number 3, and n = 205 without it gives 205 with sub-number 0. Zero is tested first, so
// the check box has no effect on it.
EXTNUM BUSSPLIT_NEW_NUMBER(const EXTNUM& bus, int n, bool same_number) {
  if (n == 0) return EXTNUM{bus.main, -1};
  if (same_number) return EXTNUM{bus.main, n};
  return EXTNUM{n, 0};
}

// ---------------------------------------------------------------- templates

ui::DialogTemplate BUSSPLIT_DIALOG_TEMPLATE() {
  using namespace bussplit;
  constexpr int kGroupBus = 2010;
  constexpr int kGroupElements = 2011;
  constexpr int kLabelBus = 2012;
  constexpr int kLabelOriginal = 2013;
  constexpr int kLabelMoved = 2014;
  ui::DialogTemplate t;
  t.resource = BUSSPLIT_DIALOG_ID;
  t.caption = "Bus Split Dialog Box";
  auto& c = t.controls;
  ControlTemplate g = DLG_CONTROL(kGroupBus, ControlKind::GROUP_BOX, "Select Bus", 0, 0);
  g.col_span = 3;
  c.push_back(g);
  c.push_back(DLG_CONTROL(kLabelBus, ControlKind::STATIC_TEXT, "Bus List", 0, 0, kGroupBus));
  // Editable, so a bus number can be typed as well as picked from the list.
  ControlTemplate bus = DLG_CONTROL(BUS_LIST, ControlKind::COMBO_BOX, "", 0, 1, kGroupBus,
                                    ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE);
  bus.col_span = 3;
  c.push_back(bus);
  c.push_back(DLG_CONTROL(NEW_ID_LABEL, ControlKind::STATIC_TEXT, "Bus ID", 1, 0, kGroupBus));
  c.push_back(DLG_CONTROL(NEW_ID, ControlKind::EDIT, "", 1, 1, kGroupBus));
  c.push_back(DLG_CONTROL(SAME_NUMBER, ControlKind::CHECK_BOX, "Use same No.", 1, 2, kGroupBus));
  c.push_back(DLG_CONTROL(ADD_JUMPER, ControlKind::CHECK_BOX, "Add jumper", 1, 3, kGroupBus));
  ControlTemplate ge = DLG_CONTROL(kGroupElements, ControlKind::GROUP_BOX, "Select elements to move to the new Bus", 1, 0);
  ge.col_span = 3;
  c.push_back(ge);
  c.push_back(DLG_CONTROL(kLabelOriginal, ControlKind::STATIC_TEXT, "Elements on original bus", 0, 0, kGroupElements));
  c.push_back(DLG_CONTROL(kLabelMoved, ControlKind::STATIC_TEXT, "Elements on new bus", 0, 2, kGroupElements));
  // Extended selection lets several entries move in one step; the two-row span sets the list
  // beside both Move buttons.
  ControlTemplate orig = DLG_CONTROL(ORIGINAL, ControlKind::LIST_BOX, "", 1, 0, kGroupElements,
                                     ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EXTENDED_SEL);
  orig.row_span = 2;
  c.push_back(orig);
  c.push_back(DLG_CONTROL(MOVE_RIGHT, ControlKind::PUSH_BUTTON, "Move -->", 1, 1, kGroupElements));
  c.push_back(DLG_CONTROL(MOVE_LEFT, ControlKind::PUSH_BUTTON, "<-- Move", 2, 1, kGroupElements));
  ControlTemplate moved = DLG_CONTROL(MOVED, ControlKind::LIST_BOX, "", 1, 2, kGroupElements,
                                      ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EXTENDED_SEL);
  moved.row_span = 2;
  c.push_back(moved);
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 2, 1));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 2, 2));
  return t;
}

ui::DialogTemplate BUSMERGE_DIALOG_TEMPLATE() {
  using namespace busmerge;
  ui::DialogTemplate t;
  t.resource = BUSMERGE_DIALOG_ID;
  t.caption = "Bus Merge Dialog Box";
  auto& c = t.controls;
  ControlTemplate note = DLG_CONTROL(2015, ControlKind::STATIC_TEXT, "Bus2 is deleted and its components move to Bus1", 0, 0);
  note.col_span = 2;
  c.push_back(note);
  c.push_back(DLG_CONTROL(2016, ControlKind::STATIC_TEXT, "Bus 1", 1, 0));
  c.push_back(DLG_CONTROL(BUS1, ControlKind::COMBO_BOX, "", 1, 1, ui::DLG_SELF,
                          ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(2017, ControlKind::STATIC_TEXT, "Bus 2", 2, 0));
  c.push_back(DLG_CONTROL(BUS2, ControlKind::COMBO_BOX, "", 2, 1, ui::DLG_SELF,
                          ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE));
  // Enter presses this button, which does nothing: Enter neither merges nor closes.
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "", 3, 0, ui::DLG_SELF,
                          ui::DLG_STYLE_DEFAULT_BUTTON | ui::DLG_STYLE_HIDDEN));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 3, 0));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 3, 1));
  return t;
}

// ---------------------------------------------------------------- openers

void BUSSPLIT_DIALOG_OPEN() {
  using namespace bussplit;
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, BUSSPLIT_DIALOG_TEMPLATE(), status);
  if (status != 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Bus Split", "Could not open dialog box");
    return;
  }
  // Raised only after the dialog exists, so the failure return above leaves the flag alone. It is
  // lowered once the dialog is gone.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  // The callbacks hold references to this local, which works because DLG_MODAL returns only when
  // the dialog has closed.
  SplitLists lists;
  ui::DLG_SET_CALLBACK(dlg, BUS_LIST, DlgEvent::SEL_CHANGE,
                       [&lists](Dialog& d, int, DlgEvent) { split_bus_chosen(d, lists); }, status);
  ui::DLG_SET_CALLBACK(dlg, MOVE_RIGHT, DlgEvent::CLICKED,
                       [&lists](Dialog& d, int, DlgEvent) { move_selection(d, ORIGINAL, lists.original, lists.moved, lists); },
                       status);
  ui::DLG_SET_CALLBACK(dlg, MOVE_LEFT, DlgEvent::CLICKED,
                       [&lists](Dialog& d, int, DlgEvent) { move_selection(d, MOVED, lists.moved, lists.original, lists); },
                       status);
  ui::DLG_SET_CALLBACK(dlg, APPLY, DlgEvent::CLICKED, [&lists](Dialog& d, int, DlgEvent) { split_apply(d, lists); },
                       status);
  ui::DLG_SET_CALLBACK(dlg, SAME_NUMBER, DlgEvent::CLICKED,
                       [](Dialog& d, int, DlgEvent) {
                         // The same field holds a sub-number or a whole bus number depending on
                         // the check box, and the label tells the user which.
                         set_text(d, NEW_ID_LABEL, checked(d, SAME_NUMBER) ? "Bus ID" : "Bus No");
                       },
                       status);
  split_reset(dlg, lists);
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

void BUSMERGE_DIALOG_OPEN() {
  using namespace busmerge;
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, BUSMERGE_DIALOG_TEMPLATE(), status);
  if (status != 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Bus Merge", "Could not open dialog box");
    return;
  }
  // Set after a successful DLG_INIT and cleared at the end, as in the split dialog; a return added
  // in between would leave it set.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  ui::DLG_SET_CALLBACK(dlg, APPLY, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { merge_apply(d); }, status);
  ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, [](Dialog&, int, DlgEvent) {}, status);
  merge_fill(dlg);
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

}  // namespace kelvora
