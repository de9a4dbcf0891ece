// The Shunt page of the AC Data dialog: the switched shunt device of the
// dialog's bus, its control and its eight sets of units.

#include <string>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "dialogs/network/acdata_internal.h"
#include "files/case_network.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/shunt/shunt.h"
#include "platform/ui/ui.h"

namespace kelvora::acdata {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Builds the Shunt page, shows a bus's switched shunt device on it and turns the entries back into
// a device record. Filling goes from the bus index through device_at to show, or to page_clear
// when the bus has no device. Apply and Draw share one handler, which stages the fields in
// SHUNT_TEMP in Mvar, converts that record to per unit, adds or replaces the device and rebuilds
// the network. Delete removes the device and rebuilds as well. After a rebuild the bus is looked
// up again by number, not by its old index.
constexpr int CTRL_BUS = 1417, MODE = 1420, INITIAL = 1431, VMIN = 1425, VMIN_LABEL = 1424, VMAX = 1423,
              STATUS = 2255, DRAW = 1570, APPLY = 1101, DELETE = 1458;
// The three id arrays run in parallel, position k belonging to set k + 1: k = 2 gives 1444, 1445
// and 1439 for Set 3. The ids are unevenly spaced, so they cannot be computed from k.
constexpr int kUnits[SHUNT_SETS] = {1429, 1433, 1444, 1446, 1448, 1450, 1452, 1455};
constexpr int kMvar[SHUNT_SETS] = {1434, 1443, 1445, 1447, 1449, 1451, 1453, 1456};
constexpr int kSetLabels[SHUNT_SETS] = {1435, 1436, 1439, 1440, 1441, 1442, 1454, 1457};
// The position is the argument of mode_item. Apply recognises a mode by its first two letters, so
// these must stay distinct and agree with "Di" and "Co" there.
constexpr const char* kModes[4] = {"None", "Fixed", "Discrete", "Continuous"};

// Pads to 12 characters, two more than "Continuous". List items and the text set into the combo
// box both come from here, so they match exactly.
std::string mode_item(int k) {
  std::string t = kModes[k];
  t.resize(12, ' ');
  return t;
}


// Gives 0 for a bus without a device. The bus and the capacity are tested before SHT is read, so
// an index beyond the table also gives 0.
int device_at(int bus) { return bus_in_use(bus) && bus <= SHT.capacity() ? SHT[bus] : 0; }

void page_clear(Dialog& p) {
  set_check(p, STATUS, false);
  set_text(p, MODE, mode_item(0));
  for (int id : {CTRL_BUS, VMAX, VMIN, INITIAL}) set_text(p, id, "");
  for (int k = 0; k < SHUNT_SETS; ++k) {
    set_text(p, kUnits[k], "");
    set_text(p, kMvar[k], "");
  }
}

void set_modes(Dialog& p) {
  int s = 0;
  ui::DLG_LIST_SET_COUNT(p, MODE, 0, s);
  for (int k = 0; k < 4; ++k) ui::DLG_LIST_ADD(p, MODE, mode_item(k), s);
}

void page_init(Dialog& p) {
  // The list needs its items before page_clear chooses "None" among them.
  set_modes(p);
  page_clear(p);
}

// Converts per unit to Mvar for display: 0.5 on a 100 MVA base is shown as 50.00 MVAR.
std::string mvar(double pu) { return field_text("(F9.2,1X,A4)", pu * SYSTEM_MVA_BASE, "MVAR"); }

// Expects a nonzero device index; both callers test for 0 first.
void show(int d) {
  Dialog& p = M().shunt;
  const SHUNT_REC& r = SHUNT[d];
  set_text(p, CTRL_BUS, trimmed(EXTNUM_TO_TEXT(r.CTRLBUS).view()));
  switch (r.MODE) {
    case SHUNT_MODE_FIXED:
      set_text(p, MODE, mode_item(1));
      enable(p, VMIN, false);
      enable(p, VMAX, false);
      set_text(p, VMIN_LABEL, "Vmin");
      break;
    case SHUNT_MODE_DISCRETE:
      set_text(p, MODE, mode_item(2));
      enable(p, VMIN, true);
      enable(p, VMAX, true);
      set_text(p, VMIN_LABEL, "Vmin");
      break;
    // Continuous control has one voltage setpoint. It is kept in the Vmin field, relabelled
    // "Vspec", while Vmax still shows its value but cannot be edited.
    case SHUNT_MODE_CONTINUOUS:
      set_text(p, MODE, mode_item(3));
      enable(p, VMIN, true);
      enable(p, VMAX, false);
      set_text(p, VMIN_LABEL, "Vspec");
      break;
    default:
      // A mode the list does not name: no item, both limits open to the user.
      set_text(p, MODE, "");
      enable(p, VMIN, true);
      enable(p, VMAX, true);
      break;
  }
  set_text(p, VMAX, field_text("(F9.3,1X,A2)", r.VMAX, "pu"));
  set_text(p, VMIN, field_text("(F9.3,1X,A2)", r.VMIN, "pu"));
  set_text(p, INITIAL, mvar(r.BO));
  for (int k = 0; k < SHUNT_SETS; ++k) {
    set_text(p, kUnits[k], field_text("(I4)", r.NB[static_cast<std::size_t>(k)]));
    set_text(p, kMvar[k], mvar(r.B[static_cast<std::size_t>(k)]));
  }
  enable(p, DRAW, M().opened_on_bus);
  set_check(p, STATUS, IS_TRUE(r.STATUS));
}

// Serves both Apply and Draw; the control id matters only at the end. Each early return therefore
// also skips the drawing.
void shunt_apply(Dialog& p, int control) {
  Module& m = M();
  const int bus = PAGE_BUS();
  if (bus == 0) {
    MSG_LINE("Warning(Shunt): Invalid bus number!");
    return;
  }
  const int existing = device_at(bus);
  // The staged record starts from the device it replaces (in Mvar, as the
  // page enters it), or from the defaults for a new one.
  SHUNT_REC& w = SHUNT_TEMP;
  if (existing != 0) {
    w = SHUNT[existing];
    w.BO *= SYSTEM_MVA_BASE;
    for (double& b : w.B) b *= SYSTEM_MVA_BASE;
  } else {
    SHUNT_RECORD_DEFAULT(w);
  }
  w.SHTBUS = BUS[bus].NUM;
  w.CTRLBUS = DLG_READ_BUSNUM(p, CTRL_BUS, "Cntr.Bus");
  std::string mode;
  if (!read_fixed(get_text(p, MODE), "(A2)", &mode, 2)) return;
  // "Discrete" is read as "Di" and "Continuous" as "Co"; anything else, "None" included, is stored
  // as fixed.
  w.MODE = mode == "Di" ? SHUNT_MODE_DISCRETE : mode == "Co" ? SHUNT_MODE_CONTINUOUS : SHUNT_MODE_FIXED;
  w.MODEINIT = w.MODE;
  w.STATUS = TO_LOGICAL(checked(p, STATUS));
  w.VMAX = DLG_READ_REAL(p, VMAX, "Vmax");
  w.VMIN = DLG_READ_REAL(p, VMIN, "Vmin");
  w.BO = DLG_READ_REAL(p, INITIAL, "Bo");
  // Every set keeps its own place: an emptied set stays empty and the sets
  // after it keep their values.
  for (int k = 0; k < SHUNT_SETS; ++k) {
    const std::string n = std::to_string(k + 1);
    w.NB[static_cast<std::size_t>(k)] = DLG_READ_INT(p, kUnits[k], "Unit " + n);
    w.B[static_cast<std::size_t>(k)] = DLG_READ_REAL(p, kMvar[k], "MVAR " + n);
  }
  // Set 1 is the obligatory one: with zero units or zero Mvar in it nothing is stored, whatever
  // the other sets hold. Up to here only the staged record has changed.
  if (w.NB[0] == 0 || w.B[0] == 0.0) return;
  SHUNT_TEMP_TO_PU();
  if (existing == 0) {
    int status = 0;
    SHUNT_ADD_FROM_TEMP(status);
    if (stops(status)) return;
  } else {
    SHUNT_REPLACE_FROM_TEMP(BUS[bus].NUM);
  }
  // Copied by value because the rebuild may give the bus another index; the number still finds it
  // afterwards.
  const EXTNUM num = BUS[bus].NUM;
  if (rebuild_stops()) return;
  const int here = BUS_FIND_INDEX_ALT(num);
  if (device_at(here) != 0) show(device_at(here));
  // When the dialog was opened to place a new shunt symbol, the bus number and a blank id go back
  // in the request and the dialog closes. Pressing Draw then makes no separate draw request.
  if (m.request.origin == DLG_ORIGIN_NEW_SYMBOL && m.request.first_page == ACDATA_PAGE_SHUNT) {
    m.request.bus = num;
    m.request.id = "  ";
    ui::DLG_EXIT(m.frame, ui::IDOK);
  } else if (control == DRAW) {
    DATA_DIALOG_REQUEST element;
    element.bus = num;
    REQUEST_DRAW(DrawSymbol::SHUNT, element);
  }
}

void shunt_delete(Dialog& p) {
  EXTNUM num;
  const int bus = READ_BUS_ID(num);
  if (bus == 0) return;
  const std::string text = "Delete shunt from bus " + EXTNUM_TO_TEXT(BUS[bus].NUM).str() + " ?";
  // Any answer but YES leaves the case untouched.
  if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirmation: Shunt Delete", text) != ui::BoxAnswer::YES) return;
  int status = 0;
  SHUNT_REMOVE_AT_BUS(BUS[bus].NUM, status);
  if (stops(status)) return;
  if (rebuild_stops()) return;
  // The list first: giving it its items again drops the chosen one, and the
  // cleared page shows "None" as it does for a bus without a device.
  set_modes(p);
  page_clear(p);
}

}  // namespace

void SHUNT_PAGE_FILL(int bus) {
  const int d = device_at(bus);
  if (d != 0) {
    show(d);
  } else {
    page_clear(M().shunt);
  }
}

ui::DialogTemplate SHUNT_PAGE_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = acdata_res::SHUNT;
  t.caption = "Shunt";
  auto& c = t.controls;
  constexpr int kGroupControl = 1428, kGroupSets = 1430;
  ui::ControlTemplate g = DLG_CONTROL(kGroupControl, ControlKind::GROUP_BOX, "Control", 0, 0);
  g.col_span = 2;
  c.push_back(g);
  // Places a label and its edit field side by side, so each call takes two columns: column 2 for
  // Vmax puts its field in column 3.
  auto field = [&](int label_id, const char* label, int id, int row, int col) {
    c.push_back(DLG_CONTROL(label_id, ControlKind::STATIC_TEXT, label, row, col, kGroupControl));
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row, col + 1, kGroupControl));
  };
  field(1418, "Controlled Bus", CTRL_BUS, 0, 0);
  c.push_back(DLG_CONTROL(1421, ControlKind::STATIC_TEXT, "Mode", 0, 2, kGroupControl));
  c.push_back(DLG_CONTROL(MODE, ControlKind::COMBO_BOX, "", 0, 3, kGroupControl));
  field(1432, "Initial Condition", INITIAL, 1, 0);
  c.push_back(DLG_CONTROL(STATUS, ControlKind::CHECK_BOX, "Status", 1, 3, kGroupControl));
  field(VMIN_LABEL, "Vmin", VMIN, 2, 0);
  field(1422, "Vmax", VMAX, 2, 2);
  ui::ControlTemplate sets = DLG_CONTROL(kGroupSets, ControlKind::GROUP_BOX, "Components", 1, 0);
  sets.col_span = 2;
  c.push_back(sets);
  c.push_back(DLG_CONTROL(1437, ControlKind::STATIC_TEXT, "Units/Set", 1, 0, kGroupSets));
  c.push_back(DLG_CONTROL(1438, ControlKind::STATIC_TEXT, "MVAR/Unit", 2, 0, kGroupSets));
  const char* titles[SHUNT_SETS] = {"Set 1*", "Set 2", "Set 3", "Set 4", "Set 5", "Set 6", "Set 7", "Set 8"};
  // Each set fills one column below its title; column 0 holds the row labels, so Set 8 lands in
  // column 8.
  for (int k = 0; k < SHUNT_SETS; ++k) {
    c.push_back(DLG_CONTROL(kSetLabels[k], ControlKind::STATIC_TEXT, titles[k], 0, k + 1, kGroupSets));
    c.push_back(DLG_CONTROL(kUnits[k], ControlKind::EDIT, "", 1, k + 1, kGroupSets));
    c.push_back(DLG_CONTROL(kMvar[k], ControlKind::EDIT, "", 2, k + 1, kGroupSets));
  }
  c.push_back(DLG_CONTROL(1459, ControlKind::STATIC_TEXT, "* - Obligatory entries", 2, 0));
  // Starts disabled; show enables it when the dialog was opened on a bus.
  c.push_back(DLG_CONTROL(DRAW, ControlKind::PUSH_BUTTON, "Draw", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_DISABLED));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 3, 1));
  c.push_back(DLG_CONTROL(DELETE, ControlKind::PUSH_BUTTON, "Delete", 4, 1));
  return t;
}

void SHUNT_PAGE_REGISTER(Dialog& page, int& status) {
  ui::DLG_SET_CALLBACK(page, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { page_init(d); }, status);
  for (int id : {APPLY, DRAW})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { shunt_apply(d, c); }, status);
  ui::DLG_SET_CALLBACK(page, DELETE, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { shunt_delete(d); }, status);
}

}  // namespace kelvora::acdata
