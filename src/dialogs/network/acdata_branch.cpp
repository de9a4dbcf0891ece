// The Branch page of the AC Data dialog: one branch at the dialog's bus,
// shown, created, changed and deleted through the staged branch record.

#include <cmath>
#include <string>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/strings.h"
#include "dialogs/network/acdata_internal.h"
#include "files/case_network.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/case_base.h"
#include "platform/ui/ui.h"

namespace kelvora::acdata {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr int BUS2 = 1143, TYPE = 1142, CIRCUIT = 1006, NEW_BRANCH = 1003, EXISTING = 1004, AREA = 1045, ZONE = 1047,
              R = 1050, X = 1052, CHARGING = 1054, NORMAL = 1068, OVERLOAD = 1069, EMERGENCY = 1070, G_FROM = 1153,
              B_FROM = 1157, G_TO = 1156, B_TO = 1158, ST_FROM = 2179, ST_TO = 2180, TAP = 1057, SHIFT = 1059,
              TAP_MIN = 1065, TAP_MAX = 1067, TAP_STEP = 1075, CTRL_BUS = 1063, VMIN = 1412, VMAX = 1413,
              SIDE = 1061, ENABLED = 2175, BRK_FROM = 1150, BRK_TO = 1149, DRAW = 1565, APPLY = 1098, DELETE = 1312;
constexpr int LABEL_BUS2 = 1161, LABEL_VMIN = 1414, LABEL_VMAX = 1415;
constexpr int kGroupImpedance = 1048, kGroupCapacity = 1071, kGroupShunt = 1236, kGroupControl = 1055,
              kGroupBreakers = 1990, kGroupIdent = 1991, kLabelFrom = 1992, kLabelTo = 1993;

// Stored radians, sign reversed, to degrees as the page shows them.
constexpr double kShownDegrees = -57.29577951307855;

// Links a type's text on the page, the form in which branch_apply reads it back, and the stored
// kind. A new type needs all three.
struct TypeItem {
  const char* text;
  const char* key;  // the first five characters, as the type box is read
  int kind;
};
// The keys are exactly five characters, since the box is read with "(A5)": "Switch" arrives as
// "Switc" and "TL" padded with three blanks. A key of another length would never match.
constexpr TypeItem kTypes[5] = {{"TL", "TL   ", BRANCH_KIND_LINE},
                                {"Trafo", "Trafo", BRANCH_KIND_FIXED_TAP},
                                {"OLTC", "OLTC ", BRANCH_KIND_TAP_CHANGER},
                                {"PShft", "PShft", BRANCH_KIND_PHASE_SHIFTER},
                                {"Switch", "Switc", BRANCH_KIND_JUMPER}};

std::string f94(double v) { return field_text("(F9.4)", v); }


// Leaves the page in existing-branch mode, with the circuit field locked as in mode_select. The
// type list is emptied before it is filled, so repeated calls do not double its items.
void page_clear(Dialog& p) {
  int s = 0;
  for (int id : {TYPE, AREA, ZONE, R, X, CHARGING, TAP, SHIFT, SIDE, CTRL_BUS, TAP_MIN, TAP_MAX, TAP_STEP, G_FROM, G_TO,
                 B_FROM, B_TO, VMIN, VMAX, NORMAL, OVERLOAD, EMERGENCY, CIRCUIT, BUS2})
    set_text(p, id, "");
  for (int id : {BRK_FROM, BRK_TO, ENABLED}) set_check(p, id, false);
  enable(p, CIRCUIT, false);
  enable(p, NEW_BRANCH, true);
  enable(p, EXISTING, true);
  set_check(p, EXISTING, true);
  ui::DLG_LIST_SET_COUNT(p, TYPE, 0, s);
  for (const TypeItem& t : kTypes) ui::DLG_LIST_ADD(p, TYPE, t.text, s);
}

// Shows branch k as seen from the given bus, which may be either of its ends; the label names the
// end that the Bus 2 box stands for. Stored values are turned back into entered units here, so a
// change of unit or sign must be made in branch_apply as well.
void show(int k, int bus) {
  Dialog& p = M().branch;
  const BRANCH_REC& r = BRANCH[k];
  const double base = SYSTEM_MVA_BASE;
  set_text(p, LABEL_BUS2, EXTNUM_EQUAL(r.FROMBUS, BUS[bus].NUM) ? "Bus To" : "Bus From");
  // The text is blanked first, so a kind without an item in kTypes, such as a series capacitor,
  // leaves the box empty. branch_apply relies on that blank to keep the kind.
  set_text(p, TYPE, "");
  for (const TypeItem& t : kTypes)
    if (t.kind == r.KIND) set_text(p, TYPE, t.text);
  set_text(p, CIRCUIT, trimmed(r.CKT.view()));
  set_text(p, AREA, field_text("(I3)", r.BRAREA));
  set_text(p, ZONE, field_text("(I3)", r.BRZONE));
  // The record holds the series admittance G + jB while the page shows the impedance: R = G / d
  // and X = -B / d. For R 0.01 and X 0.1 the stored values are G 0.990 and B -9.901, d is 99.01,
  // and the division gives 0.01 and 0.1 back. A zero admittance is shown as zeros, which avoids
  // dividing by zero.
  const double d = r.G * r.G + r.B * r.B;
  set_text(p, R, field_text("(F9.5)", d == 0.0 ? 0.0 : r.G / d));
  set_text(p, X, field_text("(F9.5)", d == 0.0 ? 0.0 : -r.B / d));
  set_text(p, NORMAL, field_text("(F8.1)", r.NORMAL));
  set_text(p, OVERLOAD, field_text("(F8.1)", r.OVERL));
  set_text(p, EMERGENCY, field_text("(F8.1)", r.EMERG));
  set_text(p, G_FROM, f94(r.GSHTFR * base));
  set_text(p, G_TO, f94(r.GSHTTO * base));
  set_text(p, B_FROM, f94(r.BSHTFR * base));
  set_text(p, B_TO, f94(r.BSHTTO * base));
  // Lines and switches have no tap or control data, so those fields are filled with zeros, which
  // also removes what an earlier transformer left there.
  if (r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER) {
    set_text(p, CHARGING, f94(r.BSH));
    for (int id : {TAP, SHIFT, TAP_MIN, TAP_MAX, TAP_STEP, VMIN, VMAX}) set_text(p, id, f94(0.0));
    set_text(p, SIDE, "0");
    set_text(p, CTRL_BUS, "0");
  } else {
    set_text(p, CHARGING, "0.0000");
    // A phase shifter borrows two pairs of fields: the voltage band holds its power limits, scaled
    // by the system base, and the tap limits hold its angle limits in degrees. branch_apply undoes
    // both uses for this kind.
    if (r.KIND == BRANCH_KIND_PHASE_SHIFTER) {
      set_text(p, LABEL_VMIN, "Pmin");
      set_text(p, LABEL_VMAX, "Pmax");
      set_text(p, VMIN, f94(r.VMIN * base));
      set_text(p, VMAX, f94(r.VMAX * base));
      set_text(p, TAP_MIN, f94(kShownDegrees * r.DEFMIN));
      set_text(p, TAP_MAX, f94(kShownDegrees * r.DEFMAX));
    } else {
      set_text(p, LABEL_VMIN, "Vmin");
      set_text(p, LABEL_VMAX, "Vmax");
      set_text(p, VMIN, f94(r.VMIN));
      set_text(p, VMAX, f94(r.VMAX));
      // The minimum tap's inverse is kept in the upper limit field, and the other way round.
      set_text(p, TAP_MIN, f94(r.TAPMAX == 0.0 ? 9999.0 : 1.0 / r.TAPMAX));
      // Taps are kept as inverses, so the limits change places: an entered range of 0.9 to 1.1 is
      // stored as TAPMAX 1.1111 and TAPMIN 0.9091. A stored zero has no inverse and is shown as
      // 9999.
      set_text(p, TAP_MAX, f94(r.TAPMIN == 0.0 ? 9999.0 : 1.0 / r.TAPMIN));
    }
    set_text(p, TAP, f94(r.TAP == 0.0 ? 0.0 : 1.0 / r.TAP));
    set_text(p, SHIFT, field_text("(F9.3)", kShownDegrees * r.DEF));
    set_text(p, TAP_STEP, f94(r.TAPSTEP));
    set_text(p, SIDE, field_text("(I1)", r.SIDE));
    set_text(p, CTRL_BUS, trimmed(EXTNUM_TO_TEXT(r.BC).view()));
  }
  enable(p, DRAW, M().opened_on_bus);
  set_check(p, BRK_FROM, IS_TRUE(r.BRKF));
  set_check(p, BRK_TO, IS_TRUE(r.BRKT));
  set_check(p, ST_FROM, IS_TRUE(r.SHTFST));
  set_check(p, ST_TO, IS_TRUE(r.SHTTST));
  // Only these two kinds can have their control switched on or off; for the others the box is
  // locked but still shows ACTIVE.
  const bool controllable = r.KIND == BRANCH_KIND_TAP_CHANGER || r.KIND == BRANCH_KIND_PHASE_SHIFTER;
  enable(p, ENABLED, controllable);
  set_check(p, ENABLED, r.ACTIVE > 0);
}

// A new branch may go to another bus of the case, so the box gets the full bus list and the
// circuit id can be typed. An existing one is picked from the page bus's own branches, and its
// circuit id comes with the choice, so that field is locked.
void mode_select(Dialog& p, int control) {
  if (control == NEW_BRANCH) {
    DLG_FILL_BUS_LIST(p, BUS2);
    set_text(p, BUS2, "");
    enable(p, CIRCUIT, true);
    set_text(p, CIRCUIT, "");
    return;
  }
  const int bus = PAGE_BUS();
  if (bus != 0) {
    LIST_BUS_BRANCHES(bus);
    set_text(p, BUS2, "");
  }
  enable(p, CIRCUIT, false);
  set_text(p, CIRCUIT, "");
}

// The other bus and circuit id of the Bus 2 text; false (after its box) when unreadable or missing.
bool read_bus2(const Dialog& p, int& other, FText<2>& ckt) {
  // The text has fixed columns: nine for the bus number, a blank, twelve for the name, a blank,
  // two for the circuit. BRANCH_PAGE_FILL writes the box in the same layout, and both must change
  // together.
  std::string id, name, circuit;
  if (!read_fixed(get_text(p, BUS2), "(A9,1X,A12,1X,A2)", &id, 9, &name, 12, &circuit, 2)) {
    MSG_BOX_STATUS(7500, "Invalid bus TO id");
    return false;
  }
  ckt = circuit;
  ID2_ADJUSTL(ckt);
  other = BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(id));
  if (other == 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Branch): Bus To does not exist");
    return false;
  }
  return true;
}

// Without a matching branch the page stays as it was and no message appears.
void branch_select(Dialog& p) {
  const int bus = PAGE_BUS();
  if (bus == 0) return;
  int other = 0;
  FText<2> ckt;
  if (!read_bus2(p, other, ckt)) return;
  const int k = BRANCH_FIND_BY_INDICES(bus, other, ckt);
  if (k != 0) show(k, bus);
}

// A stored branch back in the form the page and the readers enter: R and X,
// the taps as entered, angles in degrees. The fields the page does not show
// then go through the conversion once more unchanged.
void to_entered_form(BRANCH_REC& w) {
  // g, b and y2 are taken before G is overwritten, because the new B still needs the old G through
  // y2. A zero admittance gives zero R and X.
  const double g = w.G, b = w.B, y2 = g * g + b * b;
  w.G = y2 > 0.0 ? g / y2 : 0.0;
  w.B = y2 > 0.0 ? -b / y2 : 0.0;
  TAP_TO_INTERNAL(w.TAP, w.TAPMIN, w.TAPMAX);
  w.DEF /= DEG_TO_RAD;
  w.DEFMIN /= DEG_TO_RAD;
  w.DEFMAX /= DEG_TO_RAD;
}

// Runs for both Apply and Draw, with control telling which button was pressed. The page is read
// into BRANCH_TEMP in entered units, converted, appended or stored, and then the network is
// rebuilt. Until the append or store the branch table is untouched, so the early returns leave the
// case's branches as they were.
void branch_apply(Dialog& p, int control) {
  Module& m = M();
  const int bus = PAGE_BUS();
  if (bus == 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Branch): Bus From does not exist");
    return;
  }
  std::string id, name;
  if (!read_fixed(get_text(p, BUS2), "(A9,1X,A12)", &id, 9, &name, 12)) {
    MSG_BOX_STATUS(7500, "Invalid bus TO id");
    return;
  }
  const int other = BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(id));
  if (other == 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Branch): Bus To does not exist");
    return;
  }
  std::string circuit;
  // The circuit id comes from its own field and not from the Bus 2 text, because a new branch's id
  // is typed there.
  if (!read_fixed(get_text(p, CIRCUIT), "(A2)", &circuit, 2)) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Branch): Invalid circuit number");
    return;
  }
  FText<2> ckt(circuit);
  ID2_ADJUSTL(ckt);

  BRANCH_REC& w = BRANCH_TEMP;
  // Set where a value is refused but reading goes on, so that further messages can appear in the
  // same pass. It is acted on only once the whole page has been read.
  bool refused = false;
  const int found = BRANCH_FIND_BY_INDICES(bus, other, ckt);
  // -1 stands for no stored branch.
  const int stored_kind = found != 0 ? BRANCH[found].KIND : -1;
  // The new-branch button only guards against overwriting a circuit that exists. When none is
  // found a branch is created whichever button is chosen.
  if (found != 0 && checked(p, NEW_BRANCH)) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Branch): Circuit exists already!");
    refused = true;
  } else if (found != 0) {
    w = BRANCH[found];
    to_entered_form(w);
  } else {
    // A new branch starts from the defaults, not from what the staged record last held.
    w = BRANCH_DEFAULT_RECORD();
    w.CIRCNUM = 0;
    w.TOBUS = BUS[other].NUM;
    w.CKT = "  ";
  }
  // A new branch goes from the page's bus; a changed one keeps its ends.
  if (found == 0) w.FROMBUS = BUS[bus].NUM;

  std::string type;
  if (!read_fixed(get_text(p, TYPE), "(A5)", &type, 5)) {
    MSG_BOX_STATUS(7500, "Invalid branch type");
    return;
  }
  // A text that matches no key counts as a line.
  int kind = BRANCH_KIND_LINE;
  for (const TypeItem& t : kTypes)
    if (type == t.key) kind = t.kind;
  // A series capacitor has no item of its own: with no other type chosen it stays one.
  if (type == "     " && stored_kind == BRANCH_KIND_SERIES_CAP) kind = BRANCH_KIND_SERIES_CAP;
  w.KIND = kind;

  const double base = SYSTEM_MVA_BASE;
  w.BRAREA = DLG_READ_INT(p, AREA, "Area");
  if (w.BRAREA <= 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Invalid Branch Area Number!");
    refused = true;
  }
  w.BRZONE = DLG_READ_INT(p, ZONE, "Zone");
  if (found == 0) {
    w.CKT = ckt;
    w.CIRCNUM = 0;
  }
  w.G = DLG_READ_REAL(p, R, "Reisistance");
  w.B = DLG_READ_REAL(p, X, "Reactance");
  w.BSH = DLG_READ_REAL(p, CHARGING, "Branch Charge");
  w.NORMAL = DLG_READ_REAL(p, NORMAL, "Normal Limit");
  w.OVERL = DLG_READ_REAL(p, OVERLOAD, "Overload Limit");
  w.EMERG = DLG_READ_REAL(p, EMERGENCY, "Emergency Limit");
  w.VMIN = DLG_READ_REAL(p, VMIN, "Trafo Vmin");
  w.VMAX = DLG_READ_REAL(p, VMAX, "Trafo Vmax");
  w.GSHTFR = DLG_READ_REAL(p, G_FROM, "G shunt From") / base;
  w.GSHTTO = DLG_READ_REAL(p, G_TO, "G shunt To") / base;
  w.BSHTFR = DLG_READ_REAL(p, B_FROM, "B shunt From") / base;
  w.BSHTTO = DLG_READ_REAL(p, B_TO, "B shunt To") / base;
  // The sign is reversed here and the value stays in degrees until BRANCH_TO_INTERNAL;
  // kShownDegrees reverses it again for display.
  w.DEF = -DLG_READ_REAL(p, SHIFT, "Phase Shift");
  w.SIDE = DLG_READ_INT(p, SIDE, "Side");
  w.BC = DLG_READ_BUSNUM(p, CTRL_BUS, "Controlled Bus");
  w.TAPMIN = DLG_READ_REAL(p, TAP_MIN, "Tap minimum");
  w.TAPMAX = DLG_READ_REAL(p, TAP_MAX, "Tap maximum");
  w.TAP = DLG_READ_REAL(p, TAP, "Tap");
  w.TAPSTEP = DLG_READ_REAL(p, TAP_STEP, "Tap Step");
  // The tap limit fields were just read as if they held taps. For a phase shifter they are angle
  // limits, so they move to DEFMIN and DEFMAX with the sign reversed, and both tap limits become
  // the tap itself. The copy to the angles must come before the tap limits are overwritten. The
  // power limits go to per unit: 150 MW on a base of 100 becomes 1.5.
  if (kind == BRANCH_KIND_PHASE_SHIFTER) {
    w.DEFMAX = -w.TAPMAX;
    w.DEFMIN = -w.TAPMIN;
    w.TAPMIN = w.TAP;
    w.TAPMAX = w.TAP;
    w.VMIN /= base;
    w.VMAX /= base;
  }
  w.BRKF = TO_LOGICAL(checked(p, BRK_FROM));
  w.BRKT = TO_LOGICAL(checked(p, BRK_TO));
  w.ACTIVE = checked(p, ENABLED) ? 1 : 0;
  w.SHTFST = TO_LOGICAL(checked(p, ST_FROM));
  w.SHTTST = TO_LOGICAL(checked(p, ST_TO));
  if (refused) return;

  int status = 0;
  int k = found;
  // The conversion has to run after the last field is staged and before the record is appended or
  // stored, since the branch table holds internal units.
  BRANCH_TO_INTERNAL(0);
  if (found == 0) {
    BRANCH_APPEND_CURRENT(status);
    if (status != 0) {
      MSG_BOX_STATUS(status);
      return;
    }
    // The append puts the new branch at the end, so the count is its index.
    k = BRANCH_COUNT;
    BRANCH_SET_CIRCUIT_NUMBER(k);
    // A new branch closed at both ends puts both its buses in service. Changing an existing branch
    // does not touch the status of its buses here.
    if (IS_TRUE(BRANCH[k].BRKF) && IS_TRUE(BRANCH[k].BRKT)) {
      BUS[bus].STATUS = L_TRUE;
      BUS[other].STATUS = L_TRUE;
    }
  } else {
    BRANCH_STORE_CURRENT(found, status);
    if (status != 0) {
      MSG_BOX_STATUS(status);
      return;
    }
  }
  // Copied out before the rebuild, because k may no longer point at this branch afterwards.
  const EXTNUM from = BRANCH[k].FROMBUS, to = BRANCH[k].TOBUS;
  const FText<2> stored_ckt = BRANCH[k].CKT;
  const double series_b = BRANCH[k].B;
  const int stored = BRANCH[k].KIND;
  if (rebuild_stops()) return;
  // The build may have moved the branch; find it again by its key.
  const int here = BUS_FIND_INDEX_ALT(BUS[bus].NUM);
  const int b = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX_ALT(from), BUS_FIND_INDEX_ALT(to), stored_ckt);
  if (b != 0 && here != 0) show(b, here);

  DATA_DIALOG_REQUEST element;
  element.bus = from;
  element.bus2 = to;
  element.id = stored_ckt;
  // When the dialog was opened on this page for a newly drawn symbol, the branch's key goes back
  // through the request and the dialog closes. In that case no second symbol is asked for, even
  // when Draw was pressed.
  if (m.request.origin == DLG_ORIGIN_NEW_SYMBOL && m.request.first_page == ACDATA_PAGE_BRANCH) {
    m.request.bus = from;
    m.request.bus2 = to;
    m.request.id = stored_ckt;
    ui::DLG_EXIT(m.frame, ui::IDOK);
  } else if (control == DRAW) {
    DrawSymbol symbol = DrawSymbol::TRANSFORMER;
    if (stored == BRANCH_KIND_LINE || stored == BRANCH_KIND_JUMPER)
      symbol = series_b > 0.0 ? DrawSymbol::SERIES_CAPACITOR : DrawSymbol::LINE;
    REQUEST_DRAW(symbol, element);
  }
}

void branch_delete(Dialog& p) {
  const int bus = PAGE_BUS();
  if (bus == 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Branch): Bus From does not exist");
    return;
  }
  int other = 0;
  FText<2> ckt;
  if (!read_bus2(p, other, ckt)) return;
  const int k = BRANCH_FIND_BY_INDICES(bus, other, ckt);
  if (k == 0) return;
  // The key is staged before the question is asked. Answering no therefore leaves these four
  // fields of BRANCH_TEMP changed, but the branch table as it was.
  BRANCH_TEMP.FROMBUS = BRANCH[k].FROMBUS;
  BRANCH_TEMP.TOBUS = BRANCH[k].TOBUS;
  BRANCH_TEMP.CIRCNUM = BRANCH[k].CIRCNUM;
  BRANCH_TEMP.CKT = BRANCH[k].CKT;
  const std::string text = "Delete branch from bus " + BRANCH_LABEL_TEXT(k).str() + " ?";
  if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirmation: Branch Delete", text) != ui::BoxAnswer::YES) return;
  // The branch is only marked here; the data check and the rebuild follow, and the page is cleared
  // only when neither of them stops the work.
  BRANCH_MARK(k);
  int status = 0;
  CASE_DATA_CHECK(status);
  if (stops(status)) return;
  if (rebuild_stops()) return;
  page_clear(p);
}

}  // namespace

void BRANCH_PAGE_FILL(int bus, int other, const FText<2>& id) {
  Dialog& p = M().branch;
  FText<2> ckt = id;
  ID2_ADJUSTL(ckt);
  int k = (bus != 0 && other != 0) ? BRANCH_FIND_BY_INDICES(bus, other, ckt) : 0;
  // A symbol drawn from this bus to another one names no circuit yet: a
  // branch already joining the two is offered (Apply then ties the symbol to
  // it instead of doubling it); without one, the page is left cleared with
  // the bus's branch list.
  const bool drawn = k == 0 && bus != 0 && other != 0 && M().request.origin == DLG_ORIGIN_NEW_SYMBOL;
  if (drawn) {
    // Either direction counts as joining the two buses. With parallel circuits the lowest index
    // wins, and its circuit id replaces the blank one so that the Bus 2 text below names the right
    // branch.
    for (int b = 1; b <= BRANCH_COUNT && k == 0; ++b) {
      const int f = BUS_FIND_INDEX_ALT(BRANCH[b].FROMBUS), t = BUS_FIND_INDEX_ALT(BRANCH[b].TOBUS);
      if ((f == bus && t == other) || (f == other && t == bus)) k = b;
    }
    if (k != 0) ckt = BRANCH[k].CKT;
  }
  if (k == 0) page_clear(p);
  // The list first: filling it empties the box's text.
  const int here = PAGE_BUS();
  if (here != 0) LIST_BUS_BRANCHES(bus);
  if (k != 0) {
    const BRANCH_REC& r = BRANCH[k];
    // The far end is the one that is not the page's bus, whichever way the branch was entered.
    const EXTNUM far = EXTNUM_EQUAL(r.FROMBUS, BUS[bus].NUM) ? r.TOBUS : r.FROMBUS;
    set_text(p, BUS2, rt::FMT("(A9,1X,A12,1X,A2)", {EXTNUM_TO_TEXT(far), BUS[other].NAME, ckt}));
    show(k, bus);
  }
}

ui::DialogTemplate BRANCH_PAGE_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = acdata_res::BRANCH;
  t.caption = "Branch";
  auto& c = t.controls;
  // Each field takes two columns, the label and the edit box to its right, so a second field in
  // the same row starts at column 2.
  auto field = [&](int label_id, const char* label, int id, int row, int col, int group) {
    c.push_back(DLG_CONTROL(label_id, ControlKind::STATIC_TEXT, label, row, col, group));
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row, col + 1, group));
  };
  c.push_back(DLG_CONTROL(kGroupIdent, ControlKind::GROUP_BOX, "", 0, 0));
  c.push_back(DLG_CONTROL(LABEL_BUS2, ControlKind::STATIC_TEXT, "Bus 2", 0, 0, kGroupIdent));
  ui::ControlTemplate bus2 = DLG_CONTROL(BUS2, ControlKind::COMBO_BOX, "", 0, 1, kGroupIdent,
                                         ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED);
  bus2.col_span = 3;
  c.push_back(bus2);
  c.push_back(DLG_CONTROL(1042, ControlKind::STATIC_TEXT, "Type*", 1, 0, kGroupIdent));
  c.push_back(DLG_CONTROL(TYPE, ControlKind::COMBO_BOX, "", 1, 1, kGroupIdent));
  field(1007, "#Circ*", CIRCUIT, 1, 2, kGroupIdent);
  c.push_back(DLG_CONTROL(NEW_BRANCH, ControlKind::RADIO_BUTTON, "New Branch", 2, 0, kGroupIdent,
                          ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(EXISTING, ControlKind::RADIO_BUTTON, "Existing Branch", 2, 1, kGroupIdent));
  field(1044, "Area*", AREA, 3, 0, kGroupIdent);
  field(1046, "Zone", ZONE, 3, 2, kGroupIdent);

  c.push_back(DLG_CONTROL(kGroupImpedance, ControlKind::GROUP_BOX, "Impedance and Charging", 1, 0));
  field(1049, "R (pu)", R, 0, 0, kGroupImpedance);
  field(1051, "X (pu)*", X, 1, 0, kGroupImpedance);
  field(1053, "B (pu)", CHARGING, 2, 0, kGroupImpedance);
  c.push_back(DLG_CONTROL(kGroupCapacity, ControlKind::GROUP_BOX, "Capacity (MVA)", 2, 0));
  field(1072, "Normal", NORMAL, 0, 0, kGroupCapacity);
  field(1073, "Overload", OVERLOAD, 1, 0, kGroupCapacity);
  field(1074, "Emergency", EMERGENCY, 2, 0, kGroupCapacity);
  c.push_back(DLG_CONTROL(kGroupShunt, ControlKind::GROUP_BOX, "Shunt (MW,MVAR)", 2, 1));
  c.push_back(DLG_CONTROL(kLabelFrom, ControlKind::STATIC_TEXT, "From", 0, 1, kGroupShunt));
  c.push_back(DLG_CONTROL(kLabelTo, ControlKind::STATIC_TEXT, "To", 0, 3, kGroupShunt));
  field(1154, "G From", G_FROM, 1, 0, kGroupShunt);
  field(1155, "G To", G_TO, 1, 2, kGroupShunt);
  field(1164, "B From", B_FROM, 2, 0, kGroupShunt);
  field(1167, "B To", B_TO, 2, 2, kGroupShunt);
  c.push_back(DLG_CONTROL(ST_FROM, ControlKind::CHECK_BOX, "St", 3, 1, kGroupShunt));
  c.push_back(DLG_CONTROL(ST_TO, ControlKind::CHECK_BOX, "St", 3, 3, kGroupShunt));

  // The control parameters in two columns beside the identification and
  // the impedance, the shunts beside the capacity: in one column of ten the
  // page was taller than a laptop's screen.
  c.push_back(DLG_CONTROL(kGroupControl, ControlKind::GROUP_BOX, "Control Parameters", 0, 1));
  c.back().row_span = 2;
  field(1056, "Tap", TAP, 0, 0, kGroupControl);
  field(1058, "P.Shift(deg)", SHIFT, 1, 0, kGroupControl);
  field(1064, "Tap min", TAP_MIN, 2, 0, kGroupControl);
  field(1066, "Tap max", TAP_MAX, 3, 0, kGroupControl);
  field(1076, "Tap Step", TAP_STEP, 4, 0, kGroupControl);
  field(1062, "C.Bus", CTRL_BUS, 0, 2, kGroupControl);
  // This label and the next have named ids because show rewrites them to Pmin and Pmax for a phase
  // shifter.
  field(LABEL_VMIN, "Vmin", VMIN, 1, 2, kGroupControl);
  field(LABEL_VMAX, "Vmax", VMAX, 2, 2, kGroupControl);
  field(1060, "Side (1-From; 2-To)", SIDE, 3, 2, kGroupControl);
  c.push_back(DLG_CONTROL(ENABLED, ControlKind::CHECK_BOX, "Enabled", 4, 2, kGroupControl));
  c.push_back(DLG_CONTROL(kGroupBreakers, ControlKind::GROUP_BOX, "Breakers", 3, 0));
  c.push_back(DLG_CONTROL(BRK_FROM, ControlKind::CHECK_BOX, "Bus From", 0, 0, kGroupBreakers));
  c.push_back(DLG_CONTROL(BRK_TO, ControlKind::CHECK_BOX, "Bus To", 0, 1, kGroupBreakers));
  c.push_back(DLG_CONTROL(1464, ControlKind::STATIC_TEXT, "* Obligatory entries", 3, 1));
  c.push_back(DLG_CONTROL(DRAW, ControlKind::PUSH_BUTTON, "Draw", 4, 0));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 4, 1));
  c.push_back(DLG_CONTROL(DELETE, ControlKind::PUSH_BUTTON, "Delete", 5, 1));
  return t;
}

void BRANCH_PAGE_REGISTER(Dialog& page, int& status) {
  ui::DLG_SET_CALLBACK(page, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { page_clear(d); }, status);
  // Both buttons share one handler, which tells them apart by the control id passed on.
  for (int id : {NEW_BRANCH, EXISTING})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { mode_select(d, c); }, status);
  ui::DLG_SET_CALLBACK(page, BUS2, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { branch_select(d); }, status);
  for (int id : {APPLY, DRAW})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { branch_apply(d, c); }, status);
  ui::DLG_SET_CALLBACK(page, DELETE, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { branch_delete(d); }, status);
}

}  // namespace kelvora::acdata
