// The Load page of the AC Data dialog: the load units of the dialog's bus,
// each with its power and voltage dependence, and the bus's total load.

#include <cmath>
#include <string>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/strings.h"
#include "dialogs/network/acdata_internal.h"
#include "files/case_network.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/load/load.h"
#include "platform/ui/ui.h"

namespace kelvora::acdata {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr int ID_BOX = 1346, STATUS = 1349, P = 1355, P_I = 1357, P_Z = 1359, TOTAL_P = 1367, Q = 1362, Q_I = 1364,
              Q_Z = 1366, TOTAL_Q = 1368, DRAW = 1569, APPLY = 1100, DELETE = 1343;

// Returns 0 for a bus that is not in use or lies beyond LOAD's capacity. 0 also ends the NEXT
// chain, so the loops over units simply do nothing for such a bus.
int first_unit(int bus) { return bus_in_use(bus) && bus <= LOAD.capacity() ? LOAD[bus].LIST : 0; }

// The bus's first unit with the id, 0 when none.
int find_unit(int bus, const FText<2>& id) {
  for (int u = first_unit(bus); u != 0; u = LOADUNIT[u].NEXT)
    if (LOADUNIT[u].ID == id) return u;
  return 0;
}

void page_clear(Dialog& p) {
  set_check(p, STATUS, false);
  for (int id : {P, Q, P_I, P_Z, Q_I, Q_Z, ID_BOX}) set_text(p, id, "");
}

// A percentage as the page shows it: rounded, halves away from zero.
std::string percent(double v) { return field_text("(I3,1X,A1)", static_cast<int>(std::lround(v)), "%"); }

// Copies a stored unit into the page's fields. When the bus has no unit with the id, the page
// keeps what it showed.
void show(int bus, const FText<2>& id) {
  const int u = find_unit(bus, id);
  if (u == 0) return;
  Dialog& p = M().load;
  const LOADUNIT_REC& r = LOADUNIT[u];
  // A voltage below 0.01 is replaced by 1.0, otherwise the shares below would all come out near
  // zero.
  const double v = BUS[bus].VLOAD >= 0.01 ? BUS[bus].VLOAD : 1.0;
  const double base = SYSTEM_MVA_BASE;
  set_check(p, STATUS, IS_TRUE(r.STATUS));
  // Powers are stored as fractions of the system base: PL = 0.5 on a base of 100 shows as "50.00
  // MW".
  set_text(p, P, field_text("(F9.2,1X,A2)", r.PL * base, "MW"));
  set_text(p, Q, field_text("(F9.2,1X,A4)", r.QL * base, "MVAR"));
  // The constant-current share scales with the voltage and the constant-impedance share with its
  // square. At v = 0.95 a stored share of 0.4 shows as 38 % for current, but as 36 % (36.1
  // rounded) for impedance.
  set_text(p, P_I, percent(100.0 * v * r.FIP));
  set_text(p, P_Z, percent(100.0 * v * v * r.FZP));
  set_text(p, Q_I, percent(100.0 * v * r.FIQ));
  set_text(p, Q_Z, percent(100.0 * v * v * r.FZQ));
  // The totals are read from the bus's LOAD record, not summed over the units here.
  set_text(p, TOTAL_P, shown_text("(F9.2,1X,A2)", LOAD[bus].PCV * base, "MW"));
  set_text(p, TOTAL_Q, shown_text("(F9.2,1X,A4)", LOAD[bus].QCV * base, "MVAR"));
  enable(p, DRAW, M().opened_on_bus);
}

// Takes at most two characters from the id box and adjusts them to the left, because find_unit
// compares ids exactly. The caller must test ok before relying on the id.
FText<2> read_id(const Dialog& p, bool& ok) {
  std::string text;
  ok = read_fixed(get_text(p, ID_BOX), "(A2)", &text, 2);
  FText<2> id(text);
  ID2_ADJUSTL(id);
  return id;
}

void load_select(Dialog& p) {
  EXTNUM num;
  const int bus = READ_BUS_ID(num);
  if (bus == 0) return;
  bool ok = false;
  const FText<2> id = read_id(p, ok);
  if (ok) show(bus, id);
}

// Serves both Apply and Draw: stages the fields in LOADUNIT_TEMP, stores them as an edit or a new
// unit, rebuilds the network and refreshes the page. The control matters only at the end, where
// Draw also asks for a symbol.
void load_apply(Dialog& p, int control) {
  Module& m = M();
  EXTNUM num;
  const int bus = READ_BUS_ID(num);
  if (bus == 0) {
    MSG_LINE("Warning(Load): Invalid bus number!");
    return;
  }
  bool ok = false;
  FText<2> id = read_id(p, ok);
  // An unreadable id is treated as blank, so it ends in the blank-id warning below.
  if (!ok) id = "  ";
  const int existing = find_unit(bus, id);
  // Voltage dependence is rebased from the shares of the unit edited (none
  // for a new unit), not from whatever the staged record held last.
  LOADUNIT_REC& w = LOADUNIT_TEMP;
  w = existing != 0 ? LOADUNIT[existing] : LOADUNIT_REC{};
  // The record holds the bus's external number, not its index; the calls below that take w.BUS
  // work on that number.
  w.BUS = BUS[bus].NUM;
  w.ID = id;
  w.AREA = DLG_READ_INT(m.frame, frame_id::AREA, "Area");
  w.STATUS = TO_LOGICAL(checked(p, STATUS));
  int ip = DLG_READ_INT(p, P_I, "Pc=Iconst");
  int zp = DLG_READ_INT(p, P_Z, "Pc=Zconst");
  int iq = DLG_READ_INT(p, Q_I, "Qc=Iconst");
  int zq = DLG_READ_INT(p, Q_Z, "Qc=Zconst");
  w.PL = DLG_READ_REAL(p, P, "Pc") / SYSTEM_MVA_BASE;
  w.QL = DLG_READ_REAL(p, Q, "Qc") / SYSTEM_MVA_BASE;
  // The percentages are normalised before they become the shares of the staged record, so this
  // call must stay ahead of LOADUNIT_SET_MODEL.
  LOAD_NORMALISE_PERCENTS(w.BUS, ip, zp, iq, zq);
  const double v = BUS[bus].UM >= 0.01 ? BUS[bus].UM : 1.0;
  LOADUNIT_SET_MODEL(ip, zp, iq, zq, v, w);

  // 1 means a blank id, 2 a unit to edit in place; otherwise the staged record is added as a new
  // unit.
  const int kind = LOADUNIT_ID_STATUS(w.BUS, id);
  if (kind == 1) {
    MSG_LINE("Warning(Load): Load Unit Id can not be blank!");
    // When the dialog was opened to supply a load for a new symbol, a blank id cancels it. The
    // request is emptied first so that it names no element.
    if (m.request.origin == DLG_ORIGIN_NEW_SYMBOL && m.request.first_page == ACDATA_PAGE_LOAD) {
      m.request.bus = EXTNUM{};
      m.request.id = "  ";
      ui::DLG_EXIT(m.frame, ui::IDCANCEL);
    }
    return;
  }
  if (kind == 2) {
    LOADUNIT_EDIT_APPLY(w.BUS, id);
  } else {
    LOAD_CHECK_DUP_IDS();
    int status = 0;
    LOADUNIT_ADD_FROM_TEMP(status);
    if (stops(status)) return;
  }
  // The external number is kept across the rebuild and looked up again afterwards, since the old
  // index may no longer point to the same bus.
  const EXTNUM stored = BUS[bus].NUM;
  if (rebuild_stops()) return;
  const int here = BUS_FIND_INDEX_ALT(stored);
  if (here != 0) {
    // A new unit has to enter the id list. Refilling with a blank id clears the fields when the
    // bus has several units, so show must come after it.
    if (kind == 0) LOAD_PAGE_FILL(here, FText<2>());
    show(here, id);
  }
  // In new-symbol mode the stored bus and id go back through the request and the dialog closes
  // with OK, whichever button was pressed.
  if (m.request.origin == DLG_ORIGIN_NEW_SYMBOL && m.request.first_page == ACDATA_PAGE_LOAD) {
    m.request.bus = stored;
    m.request.id = id;
    ui::DLG_EXIT(m.frame, ui::IDOK);
  } else if (control == DRAW) {
    DATA_DIALOG_REQUEST element;
    element.bus = stored;
    element.id = here != 0 && first_unit(here) != 0 ? LOADUNIT[first_unit(here)].ID : id;
    REQUEST_DRAW(DrawSymbol::LOAD, element);
  }
}

void load_delete(Dialog& p) {
  EXTNUM num;
  const int bus = READ_BUS_ID(num);
  if (bus == 0) return;
  const std::string text = "Delete load unit from bus " + EXTNUM_TO_TEXT(BUS[bus].NUM).str() + " ?";
  if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirm: Load Unit Delete", text) != ui::BoxAnswer::YES) return;
  bool ok = false;
  const FText<2> id = read_id(p, ok);
  if (!ok) return;
  int status = 0;
  LOADUNIT_DELETE(bus, id, status);
  if (stops(status)) return;
  // The refill uses the index read from the bus box, so it runs before the rebuild. Nothing
  // follows the rebuild, so its result needs no test.
  LOAD_PAGE_FILL(bus, FText<2>());
  rebuild_stops();
}

}  // namespace

// Rebuilds the id list from the bus's units, then picks what to show. A sole unit is shown
// whatever id was given; with several, a given id is shown if found, and a blank one clears the
// page. With units "1" and "2", a blank id leaves the choice to the user.
void LOAD_PAGE_FILL(int bus, const FText<2>& given) {
  Dialog& p = M().load;
  int s = 0;
  enable(p, ID_BOX, true);
  ui::DLG_LIST_CLEAR(p, ID_BOX, s);
  int count = 0, only = 0;
  for (int u = first_unit(bus); u != 0; u = LOADUNIT[u].NEXT) {
    ui::DLG_LIST_ADD(p, ID_BOX, LOADUNIT[u].ID.view(), s);
    ++count;
    // Holds the last unit visited, so it identifies the sole unit only when count is 1.
    only = u;
  }
  FText<2> id = given;
  ID2_ADJUSTL(id);
  if (count == 1) {
    set_text(p, ID_BOX, LOADUNIT[only].ID.view());
    show(bus, LOADUNIT[only].ID);
  } else if (!id.blank()) {
    if (find_unit(bus, id) != 0) {
      set_text(p, ID_BOX, id.view());
      show(bus, id);
    }
  } else {
    page_clear(p);
  }
}

ui::DialogTemplate LOAD_PAGE_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = acdata_res::LOAD;
  t.caption = "Load";
  auto& c = t.controls;
  constexpr int kGroupId = 1350, kGroupP = 1353, kGroupQ = 1360;
  c.push_back(DLG_CONTROL(kGroupId, ControlKind::GROUP_BOX, "Load Unit ID*", 0, 0));
  c.push_back(DLG_CONTROL(ID_BOX, ControlKind::COMBO_BOX, "", 0, 0, kGroupId, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(STATUS, ControlKind::CHECK_BOX, "Status", 0, 1, kGroupId));
  // Adds a label and its edit field side by side in one row of a group.
  auto field = [&](int label_id, const char* label, int id, int row, int group, unsigned style = 0) {
    c.push_back(DLG_CONTROL(label_id, ControlKind::STATIC_TEXT, label, row, 0, group));
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row, 1, group, style));
  };
  c.push_back(DLG_CONTROL(kGroupP, ControlKind::GROUP_BOX, "Active Power", 1, 0));
  field(1354, "Unit MW", P, 0, kGroupP);
  field(1356, "I constant (%)", P_I, 1, kGroupP);
  field(1358, "Z constant (%)", P_Z, 2, kGroupP);
  field(1371, "Total MW (V)", TOTAL_P, 3, kGroupP, ui::DLG_STYLE_READ_ONLY);
  c.push_back(DLG_CONTROL(kGroupQ, ControlKind::GROUP_BOX, "Reactive Power", 1, 1));
  field(1361, "Unit MVAR", Q, 0, kGroupQ);
  field(1363, "I constant (%)", Q_I, 1, kGroupQ);
  field(1365, "Z constant (%)", Q_Z, 2, kGroupQ);
  field(1372, "Total MVAR (V)", TOTAL_Q, 3, kGroupQ, ui::DLG_STYLE_READ_ONLY);
  c.push_back(DLG_CONTROL(1470, ControlKind::STATIC_TEXT, "* - Obligatory entries", 2, 0));
  c.push_back(DLG_CONTROL(1373, ControlKind::STATIC_TEXT, "(V) - Voltage dependent value", 3, 0));
  // Starts disabled; show sets its state once a unit is displayed.
  c.push_back(DLG_CONTROL(DRAW, ControlKind::PUSH_BUTTON, "Draw", 4, 0, ui::DLG_SELF, ui::DLG_STYLE_DISABLED));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 4, 1));
  c.push_back(DLG_CONTROL(DELETE, ControlKind::PUSH_BUTTON, "Delete", 5, 1));
  return t;
}

void LOAD_PAGE_REGISTER(Dialog& page, int& status) {
  ui::DLG_SET_CALLBACK(page, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { page_clear(d); }, status);
  ui::DLG_SET_CALLBACK(page, ID_BOX, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { load_select(d); }, status);
  // Both buttons share one handler, which tells them apart by the control id it receives.
  for (int id : {APPLY, DRAW})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { load_apply(d, c); }, status);
  ui::DLG_SET_CALLBACK(page, DELETE, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { load_delete(d); }, status);
}

}  // namespace kelvora::acdata
