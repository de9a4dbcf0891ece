// The Gen page of the AC Data dialog: the generating units of the dialog's
// bus, edited in the dialog's copy of the unit table, the plant they form
// with its totals and joint control mode, and Apply and Delete, which store
// the bus's units into the unit table and rebuild the network.

#include <cmath>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/strings.h"
#include "dialogs/network/acdata_internal.h"
#include "files/case_network.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/topology/netadj.h"
#include "platform/ui/ui.h"

namespace kelvora::acdata {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Edits on the page change the units in GENUNIT2, where powers are per unit on the system base,
// and GEN_PAGE_FILL then redraws the page from that copy. The units of a bus are found by starting
// at GEN[bus].LIST and following NEXT through the copy, so the copy must be refreshed whenever a
// unit is added or removed. The joint mode is the exception: it is written straight into GEN.
// Apply collects the page in GENUNIT_STAGED, stores the units of the bus or adds a new one, and
// rebuilds the network before the page is filled again.
constexpr int ID_BOX = 1380, MVA = 1405, GROUP = 1590, STATUS = 1382, BLOCKED = 1582, PGEN = 1387, PMIN = 1390,
              PMAX = 1407, QGEN = 1388, QMIN = 1392, QMAX = 1394, RT = 1544, XT = 2079, CTRL_BUS = 1398, VSPEC = 1399,
              PARTIC = 1400, COUNTS = 2137, PLANT_P = 1574, SPIN_P = 1575, PLANT_PMAX = 1576, PLANT_PMIN = 1577,
              PLANT_Q = 1578, SPIN_Q = 1579, PLANT_QMAX = 1580, PLANT_QMIN = 1581, STEPUP = 1583, MODE_MAX = 1584,
              MODE_MIN = 1585, MODE_FIX = 1586, COMPANION = 1591, DRAW = 1567, APPLY = 1099, DELETE = 1396;

double base() { return SYSTEM_MVA_BASE; }
long nearest(double v) { return std::lround(v); }

// Returns 0, the end mark of a unit chain, for a bus that is not in use or lies beyond GEN.
int head(int bus) { return bus_in_use(bus) && bus <= GEN.capacity() ? GEN[bus].LIST : 0; }
// Units count from 1, so the 0 that ends a chain fails this test and stops the walk.
bool unit_ok(int u) { return u >= 1 && u <= GENUNIT2.capacity(); }

// The bus's units in the copy, in chain order.
std::vector<int> units_of(int bus) {
  std::vector<int> out;
  // The head comes from GEN but the links come from the copy. The size test ends the walk after at
  // most capacity + 1 units, should the links ever form a ring.
  for (int u = head(bus); unit_ok(u) && out.size() <= static_cast<std::size_t>(GENUNIT2.capacity());
       u = GENUNIT2[u].NEXT)
    out.push_back(u);
  return out;
}

// Returns 0 when no unit of the bus has the id. The comparison is exact, so callers pass ids
// through ID2_ADJUSTL first.
int find_unit(int bus, const FText<2>& id) {
  for (int u : units_of(bus))
    if (GENUNIT2[u].ID == id) return u;
  return 0;
}


// Only the first two characters of the box count. When the read fails, `ok` is false and the id
// comes back blank, which callers that ignore `ok` treat like an empty box.
FText<2> read_id(const Dialog& p, bool& ok) {
  std::string text;
  ok = read_fixed(get_text(p, ID_BOX), "(A2)", &text, 2);
  FText<2> id(ok ? text : std::string());
  ID2_ADJUSTL(id);
  return id;
}

// Fixed is the answer when neither of the other two buttons is checked.
int checked_mode(const Dialog& p) {
  if (checked(p, MODE_MAX)) return genmode::MAX;
  if (checked(p, MODE_MIN)) return genmode::MIN;
  return genmode::FIX;
}

// A mode value that is neither MAX nor MIN is shown as Fixed, so one button is checked whatever
// the value.
void check_mode_radio(Dialog& p, int mode) {
  set_check(p, MODE_MAX, mode == genmode::MAX);
  set_check(p, MODE_MIN, mode == genmode::MIN);
  set_check(p, MODE_FIX, mode != genmode::MAX && mode != genmode::MIN);
}

// Per unit to megawatts: 1.5 on a base of 100 becomes "   150.00 MW", which field_text trims to
// "150.00 MW".
std::string mw(double pu) { return field_text("(F9.2,1X,A2)", pu * base(), "MW"); }
std::string mvar(double pu) { return field_text("(F9.2,1X,A4)", pu * base(), "MVAR"); }
// The plant totals carry no unit text. They are read back by shown_number and field_edit, so they
// go through field_text.
std::string f102(double pu) { return field_text("(F10.2)", pu * base()); }
// The plant's ranges are only shown.
std::string f102_shown(double pu) { return shown_text("(F10.2)", pu * base()); }

// Serves as the page's INIT handler and for a bus without units, so the bus box may or may not
// name a bus at this point.
void page_clear(Dialog& p) {
  for (int id : {ID_BOX, MVA, PGEN, QGEN, PMIN, QMIN, PMAX, QMAX, VSPEC, PARTIC, CTRL_BUS, GROUP}) set_text(p, id, "");
  set_check(p, STATUS, false);
  set_check(p, BLOCKED, false);
  for (int id : {MODE_MAX, MODE_MIN, MODE_FIX}) enable(p, id, true);
  EXTNUM num;
  const int bus = READ_BUS_ID(num);
  if (bus != 0) {
    const int mode = GEN[bus].MODE;
    set_check(p, MODE_MAX, mode == genmode::MAX);
    set_check(p, MODE_MIN, mode == genmode::MIN);
    set_check(p, MODE_FIX, mode == genmode::FIX);
  } else {
    // Without a bus there is no stored mode to show, and Minimize is checked.
    check_mode_radio(p, genmode::MIN);
  }
}

// Shows the values of the copy, including edits not yet applied. An id that the bus does not have
// leaves the fields untouched.
void unit_show(int bus, const FText<2>& id) {
  const int u = find_unit(bus, id);
  if (u == 0) return;
  Dialog& p = M().gen;
  const GENUNIT_REC& r = GENUNIT2[u];
  set_check(p, STATUS, IS_TRUE(r.STAT));
  set_check(p, BLOCKED, IS_TRUE(r.BLCK));
  // The unit's own MVA base is stored in MVA, so it is not multiplied by base() as the powers are.
  set_text(p, MVA, field_text("(F9.2,1X,A3)", r.MVABASE, "MVA"));
  set_text(p, PGEN, mw(r.PGEN));
  set_text(p, QGEN, mvar(r.QGEN));
  set_text(p, PMIN, mw(r.PMIN));
  set_text(p, QMIN, mvar(r.QMIN));
  set_text(p, PMAX, mw(r.PMAX));
  set_text(p, QMAX, mvar(r.QMAX));
  set_text(p, VSPEC, field_text("(F9.3,1X,A2)", r.VSET, "pu"));
  // Shown as a whole number: a factor of 33.6 appears as "34 %".
  set_text(p, PARTIC, field_text("(I3,1X,A1)", static_cast<int>(nearest(r.PARTIC)), "%"));
  set_text(p, CTRL_BUS, trimmed(EXTNUM_TO_TEXT(r.CTRLBUS).view()));
  set_text(p, GROUP, field_text("(I2)", r.GROUP));
  // Apply reads these back: a value too wide for the field is shown whole.
  set_text(p, RT, rt::FMT_FIT_REAL("(F9.4)", r.RT));
  set_text(p, XT, rt::FMT_FIT_REAL("(F9.4)", r.XT));
  // Draw starts out disabled in the template and becomes available only when the dialog was opened
  // on an existing bus.
  enable(p, DRAW, M().opened_on_bus);
}

// Sums in per unit. There is no minimum for P, since plant_show displays it as 0.
struct PlantSums {
  double p = 0.0, q = 0.0, pmax = 0.0, qmax = 0.0, qmin = 0.0;
};

// Totals and ranges of the plant; `edit` takes the totals over the unblocked
// units in service only, as the plant edits do.
PlantSums plant_sums(int bus, bool edit) {
  PlantSums s;
  // The mode decides which units count towards the ranges below.
  const bool fixed = GEN[bus].MODE == genmode::FIX;
  for (int u : units_of(bus)) {
    const GENUNIT_REC& r = GENUNIT2[u];
    const bool on = IS_TRUE(r.STAT), blocked = IS_TRUE(r.BLCK);
    if (on && (!edit || !blocked)) {
      s.p += r.PGEN;
      s.q += r.QGEN;
    }
    // In Fixed mode the ranges cover the units in service; in the other modes they cover all
    // unblocked units, running or not. With two unblocked units of pmax 1.0, one of them out of
    // service, Fixed gives 1.0 and Maximize gives 2.0.
    const bool in_range = fixed ? on && (!edit || !blocked) : !blocked;
    if (in_range) {
      s.pmax += r.PMAX;
      s.qmax += r.QMAX;
      s.qmin += r.QMIN;
    }
  }
  return s;
}

// One spin position is a hundredth of the plant's maximum: pmax 2.0 gives 0.02 per unit. A zero
// maximum would make plant_show divide by zero, so the step is then 50.
double step_p(const PlantSums& s) { return s.pmax / 100.0 == 0.0 ? 50.0 : s.pmax / 100.0; }
// The Q step divides the span from qmin to qmax: -0.5 to 1.5 gives 0.02. An empty span gets the
// same substitute of 50.
double step_q(const PlantSums& s) { return (s.qmax - s.qmin) / 100.0 == 0.0 ? 50.0 : (s.qmax - s.qmin) / 100.0; }

void set_position(Dialog& p, int id, double v) {
  int s = 0;
  // Converting a double that int cannot hold is undefined, so the value is limited to 1e9 either
  // way, and infinities and NaN become 0.
  const double clipped = std::isfinite(v) ? std::max(-1e9, std::min(1e9, v)) : 0.0;
  ui::DLG_SET_INT(p, id, static_cast<int>(nearest(clipped)), s);
}

void plant_show(Dialog& p, int bus) {
  int s = 0;
  check_mode_radio(p, GEN[bus].MODE);
  // The display counts blocked units that are still marked in service, which the totals for plant
  // edits leave out.
  const PlantSums sums = plant_sums(bus, false);
  set_text(p, PLANT_P, f102(sums.p));
  set_text(p, PLANT_Q, f102(sums.q));
  set_text(p, PLANT_PMAX, f102_shown(sums.pmax));
  set_text(p, PLANT_PMIN, f102_shown(0.0));
  set_text(p, PLANT_QMAX, f102_shown(sums.qmax));
  set_text(p, PLANT_QMIN, f102_shown(sums.qmin));
  // Positions 0 to 100 match the steps of one hundredth from step_p and step_q.
  ui::DLG_SET_RANGE(p, SPIN_P, 0, 100, s);
  ui::DLG_SET_RANGE(p, SPIN_Q, 0, 100, s);
  set_position(p, SPIN_P, sums.p / step_p(sums));
  // Q positions count from qmin, not from zero: with qmin -0.5, a step of 0.02 and q 0.5 the
  // position is 50.
  set_position(p, SPIN_Q, (sums.q - sums.qmin) / step_q(sums));
  const std::vector<int> units = units_of(bus);
  // The companion bus is taken from the last unit in the chain, and "0" stands for a bus without
  // units.
  set_text(p, COMPANION, units.empty() ? std::string("0") : trimmed(EXTNUM_TO_TEXT(GENUNIT2[units.back()].COMPBUS).view()));
  // The step-up branch is named, and Rt and Xt can be edited, only when the bus has exactly one
  // element. With several there is no single branch to show.
  const bool one_branch = NET_BUS_ELEMENT_COUNT(bus) == 1;
  set_text(p, STEPUP, one_branch ? BRANCH_LABEL_TEXT(NET_BUS_NTH_BRANCH(bus, 1)).str() : std::string(""));
  enable(p, RT, one_branch);
  enable(p, XT, one_branch);
}

// Spreads the plant totals, in per unit, over the units in the copy. In Fixed mode only Q is
// passed on, so a new P total does not reach the units.
void dispatch(int mode, int bus, double p, double q) {
  if (mode == genmode::MAX) {
    GEN_GROUPS_CHECK_WARN(bus, p, q, GENUNIT2);
  } else if (mode == genmode::MIN) {
    GEN_GROUPS_CHECK_RESET(bus, p, q, GENUNIT2);
  } else if (mode == genmode::FIX) {
    GEN_SPREAD_Q_BY_QMAX(bus, GENUNIT2, q);
  }
}

// Handles the unit fields, the check boxes and the plant controls alike. The typed value goes into
// the copy first, and the refill at the end then shows units and totals that agree.
void field_edit(Dialog& p, int control) {
  const int mode = checked_mode(p);
  const int bus = PAGE_BUS();
  if (bus == 0 || !GENUNIT2.allocated()) return;
  bool ok = false;
  const FText<2> id = read_id(p, ok);
  const int u = find_unit(bus, id);
  if (u != 0) {
    GENUNIT_REC& r = GENUNIT2[u];
    // Powers are typed in MW or MVAR and divided by base(), while the MVA base and the group are
    // stored as typed.
    switch (control) {
      case MVA: r.MVABASE = DLG_READ_REAL(p, MVA, " MVA"); break;
      case PGEN: r.PGEN = DLG_READ_REAL(p, PGEN, " Pg") / base(); break;
      case QGEN: r.QGEN = DLG_READ_REAL(p, QGEN, " Qg") / base(); break;
      case PMAX: r.PMAX = DLG_READ_REAL(p, PMAX, " Pmax") / base(); break;
      case PMIN: r.PMIN = DLG_READ_REAL(p, PMIN, " Pmin") / base(); break;
      case QMAX: r.QMAX = DLG_READ_REAL(p, QMAX, " Qmax") / base(); break;
      case QMIN: r.QMIN = DLG_READ_REAL(p, QMIN, " Qmin") / base(); break;
      case GROUP: r.GROUP = DLG_READ_INT(p, GROUP, " Group"); break;
      // The plant controls land here too, so a plant edit also takes over the shown unit's check
      // boxes before the totals are summed.
      default:
        // A blocked unit cannot be in service, so checking Blocked overrides the Status box.
        if (checked(p, BLOCKED)) {
          r.BLCK = L_TRUE;
          r.STAT = L_FALSE;
        } else {
          r.BLCK = L_FALSE;
          r.STAT = TO_LOGICAL(checked(p, STATUS));
        }
        break;
    }
  }
  const bool plant = control == PLANT_P || control == SPIN_P || control == PLANT_Q || control == SPIN_Q;
  // An id that no unit has is a new unit being typed: a refill would show
  // another unit over the values typed so far.
  if (u == 0 && !id.blank() && !plant) return;
  if (plant) {
    // Summed after the switch above, so a status changed there already counts.
    PlantSums sums = plant_sums(bus, true);
    // Both totals start from the present sums, so an edit of P passes Q on unchanged, and the
    // other way round.
    double tp = sums.p, tq = sums.q;
    int st = 0, position = 0;
    if (control == SPIN_P) {
      ui::DLG_GET_INT(p, SPIN_P, position, st);
      // With a maximum of 2.0 the step is 0.02, so position 40 asks for 0.8 per unit.
      tp = step_p(sums) * position;
    } else if (control == SPIN_Q) {
      ui::DLG_GET_INT(p, SPIN_Q, position, st);
      // With qmin -0.5 and a step of 0.02, position 75 asks for 1.0 per unit.
      tq = sums.qmin + step_q(sums) * position;
    } else if (control == PLANT_P) {
      tp = DLG_READ_REAL(p, PLANT_P, " Pg") / base();
    } else {
      tq = DLG_READ_REAL(p, PLANT_Q, " Qg") / base();
    }
    // Written to GEN before the refill, which sets the radio buttons from there and would
    // otherwise bring back the old mode.
    GEN[bus].MODE = mode;
    dispatch(mode, bus, tp, tq);
  }
  GEN_PAGE_FILL(bus, id);
}

// A control bus, specified voltage or participation factor applies to all units of the bus, not
// just the one shown. The value is read once before the loop, and the page is not refilled.
void vcontrol_edit(Dialog& p, int control) {
  const int bus = PAGE_BUS();
  if (bus == 0 || !GENUNIT2.allocated()) return;
  EXTNUM ctrl;
  double value = 0.0;
  if (control == CTRL_BUS) {
    ctrl = DLG_READ_BUSNUM(p, CTRL_BUS, " Control Bus");
  } else {
    value = DLG_READ_REAL(p, control, control == VSPEC ? " Specif Volt" : " Partic.Factor");
  }
  for (int u : units_of(bus)) {
    if (control == CTRL_BUS) GENUNIT2[u].CTRLBUS = ctrl;
    if (control == VSPEC) GENUNIT2[u].VSET = value;
    if (control == PARTIC) GENUNIT2[u].PARTIC = value;
  }
}

// The number a plant field shows, 0 when it holds none.
double shown_number(const Dialog& p, int id) {
  double v = 0.0;
  // The target refers to v, so LIST_READ leaves the number there.
  const rt::Target t = rt::Target::of(v);
  if (rt::LIST_READ(get_text(p, id), std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK) return 0.0;
  return v;
}

// The new mode works on the totals as the plant fields show them, turned back into per unit, not
// on a fresh sum of the units.
void joint_mode_click(Dialog& p, int control) {
  const int bus = PAGE_BUS();
  if (bus == 0 || !GENUNIT2.allocated()) return;
  bool ok = false;
  const FText<2> id = read_id(p, ok);
  const double tp = shown_number(p, PLANT_P) / base();
  const double tq = shown_number(p, PLANT_Q) / base();
  // Taken from the button clicked and not from the state of the three buttons.
  const int mode = control == MODE_MAX ? genmode::MAX : control == MODE_MIN ? genmode::MIN : genmode::FIX;
  GEN[bus].MODE = mode;
  dispatch(mode, bus, tp, tq);
  GEN_PAGE_FILL(bus, id);
}

// Serves both Apply and Draw: Draw first stores the unit in the same way and only then asks for
// the drawing.
void gen_apply(Dialog& p, int control) {
  Module& m = M();
  const int bus = PAGE_BUS();
  if (bus == 0) {
    MSG_LINE("Warning(Gen): Invalid bus number!");
    return;
  }
  const EXTNUM num = BUS[bus].NUM;
  bool ok = false;
  const FText<2> id = read_id(p, ok);
  // The branches below show the meaning: 2 is a unit the bus already has, 1 a blank id, and other
  // values a new unit.
  const int kind = GEN_UNIT_ID_STATUS(num, id);
  const int shown = kind == 2 ? find_unit(bus, id) : 0;
  // A reference, so each assignment to w writes the staged record. GENUNIT_ADD_FROM_TEMP gets no
  // record as an argument, which is why the page must be collected here beforehand.
  GENUNIT_REC& w = GENUNIT_STAGED;
  // A new unit starts from a cleared record, not from the staged record's last use.
  w = shown != 0 ? GENUNIT2[shown] : GENUNIT_REC{};
  w.BUS = num;
  w.ID = id;
  GEN[bus].MODE = checked_mode(p);

  w.GROUP = DLG_READ_INT(p, GROUP, " Group");
  // The powers are staged as typed, without the division by base() that field_edit makes for the
  // copy.
  w.PGEN = DLG_READ_REAL(p, PGEN, " Pg");
  w.PMIN = DLG_READ_REAL(p, PMIN, " Pgmin");
  w.PMAX = DLG_READ_REAL(p, PMAX, " Pgmax");
  w.QGEN = DLG_READ_REAL(p, QGEN, " Qg");
  w.QMIN = DLG_READ_REAL(p, QMIN, " Qgmin");
  w.QMAX = DLG_READ_REAL(p, QMAX, " Qgmax");
  w.VSET = DLG_READ_REAL(p, VSPEC, " Specif Volt");
  // Written as a negated comparison so that NaN is refused along with zero and negative voltages.
  // The return waits until the remaining fields have been read.
  const bool bad_voltage = !(w.VSET > 0.0);
  if (bad_voltage) MSG_BOX_KIND(MSG_KIND_WARNING, "Invalid Specified Voltage value!");
  w.CTRLBUS = DLG_READ_BUSNUM(p, CTRL_BUS, " Control Bus");
  w.RT = DLG_READ_REAL(p, RT, " Rt");
  w.XT = DLG_READ_REAL(p, XT, " Xt");
  w.PARTIC = DLG_READ_REAL(p, PARTIC, " Partic.Factor");
  // An empty, zero or negative factor becomes 100 without a message.
  if (!(w.PARTIC > 0.0)) w.PARTIC = 100.0;
  w.MVABASE = DLG_READ_REAL(p, MVA, " Base");
  w.STAT = TO_LOGICAL(checked(p, STATUS));
  w.BLCK = TO_LOGICAL(checked(p, BLOCKED));
  // The same rule as in field_edit: blocked means out of service.
  if (IS_TRUE(w.BLCK)) w.STAT = L_FALSE;
  if (bad_voltage) return;
  int status = 0;
  GEN_CHECK_LIMITS(BUS[bus].TB, status);

  FText<2> stored_id = id;
  if (kind == 2) {
    // The shown unit takes what the page shows, checked, before the bus's
    // units are stored from the copy.
    const int next = GENUNIT2[shown].NEXT;
    // Must come before the loop, which reuses GENUNIT_STAGED, and so w, for each unit in turn.
    GENUNIT2[shown] = w;
    // Keeps the unit's link, so that units_of still reaches the units behind it.
    GENUNIT2[shown].NEXT = next;
    // Stores all units of the bus, because plant, mode and voltage edits may have changed others
    // in the copy besides the one shown.
    for (int u : units_of(bus)) {
      GENUNIT_STAGED = GENUNIT2[u];
      GEN_UNIT_SET(num, GENUNIT2[u].ID);
    }
    // Walks the stored table and not the copy, since the check takes indexes of GENUNIT.
    for (int u = head(bus); u >= 1 && u <= GENUNIT.capacity(); u = GENUNIT[u].NEXT) GEN_CHECK_UNIT_VCONTROL(u);
    if (rebuild_stops()) return;
  } else if (kind == 1) {
    MSG_LINE("Warning(Gen): Gen Unit Id can not be blank!");
    // For a symbol just being placed, a blank id ends the dialog as cancelled. The cleared bus and
    // id go back to the caller with the request.
    if (m.request.origin == DLG_ORIGIN_NEW_SYMBOL && m.request.first_page == ACDATA_PAGE_GEN) {
      m.request.bus = EXTNUM{};
      m.request.id = "  ";
      ui::DLG_EXIT(m.frame, ui::IDCANCEL);
    }
    return;
  } else {
    // Drops what GEN_CHECK_LIMITS reported, so that only the result of adding the unit is tested.
    status = 0;
    GENUNIT_ADD_FROM_TEMP(status);
    if (stops(status)) return;
    BUS_SET_PV_IF_Q_RANGE(num);
    // The count serves as the index of the unit just added.
    GEN_CHECK_VSET(GENUNIT_COUNT);
    GEN_CHECK_UNIT_VCONTROL(GENUNIT_COUNT);
    if (rebuild_stops()) return;
    // The new unit and its link exist only in GENUNIT so far; without the refresh the page fill
    // would not find it.
    GENUNIT2_REFRESH();
  }
  // The index is looked up again by number after the rebuild and not carried over from before it.
  const int here = BUS_FIND_INDEX_ALT(num);
  if (here != 0) GEN_PAGE_FILL(here, stored_id);
  if (m.request.origin == DLG_ORIGIN_NEW_SYMBOL && m.request.first_page == ACDATA_PAGE_GEN) {
    // ACDATA_DIALOG_OPEN copies m.request back, so the caller gets the bus and id of the stored
    // unit together with IDOK.
    m.request.bus = num;
    m.request.id = stored_id;
    ui::DLG_EXIT(m.frame, ui::IDOK);
  } else if (control == DRAW) {
    DATA_DIALOG_REQUEST element;
    element.bus = num;
    const int first = here != 0 ? head(here) : 0;
    // The drawing request names the first unit in the bus's chain, which need not be the one just
    // applied; the applied id is used only when the chain is empty.
    element.id = first >= 1 && first <= GENUNIT.capacity() ? GENUNIT[first].ID : stored_id;
    REQUEST_DRAW(DrawSymbol::GENERATOR, element);
  }
}

// Removes the unit from the stored table at once, without waiting for Apply.
void gen_delete(Dialog& p) {
  const int bus = PAGE_BUS();
  if (bus == 0) return;
  const EXTNUM num = BUS[bus].NUM;
  // The number trimmed, then right-justified in 9 columns.
  const std::string text =
      rt::FMT("('Delete gen unit from bus ',A9,' ?')", {std::string_view(trimmed(EXTNUM_TO_TEXT(num).view()))});
  if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirmation: Gen Unit Delete", text) != ui::BoxAnswer::YES)
    return;
  // Read only after the confirmation; an id that cannot be read ends the deletion with nothing
  // changed.
  bool ok = false;
  const FText<2> id = read_id(p, ok);
  if (!ok) return;
  int status = 0;
  GEN_UNIT_REMOVE(num, id, status);
  if (stops(status)) return;
  BUS_PV_CHECK_Q_RANGE(num);
  if (rebuild_stops()) return;
  // The copy still holds the removed unit and the old links, so it is refreshed before the page is
  // filled.
  GENUNIT2_REFRESH();
  const int here = BUS_FIND_INDEX_ALT(num);
  // The blank id selects the first remaining unit, or clears the page if none is left.
  if (here != 0) GEN_PAGE_FILL(here, FText<2>());
}

}  // namespace

// Refills the unit list, the counts and the plant first and chooses the unit afterwards, so those
// parts are up to date even where the unit fields are left alone.
void GEN_PAGE_FILL(int bus, const FText<2>& id) {
  Dialog& p = M().gen;
  if (!bus_in_use(bus)) return;
  int s = 0;
  check_mode_radio(p, GEN[bus].MODE);
  ui::DLG_LIST_CLEAR(p, ID_BOX, s);
  // Without a copy the bus counts as having no units and the plant fields are skipped.
  const std::vector<int> units = GENUNIT2.allocated() ? units_of(bus) : std::vector<int>{};
  int connected = 0;
  for (int u : units)
    if (IS_TRUE(GENUNIT2[u].STAT)) ++connected;
  set_text(p, COUNTS, rt::FMT("('# Units: Connected = ',I3,' / Maximum = ',I3)",
                              {connected, static_cast<int>(units.size())}));
  for (int u : units) ui::DLG_LIST_ADD(p, ID_BOX, GENUNIT2[u].ID.view(), s);
  if (GENUNIT2.allocated()) plant_show(p, bus);
  FText<2> chosen = id;
  ID2_ADJUSTL(chosen);
  // A single unit is shown whatever id was asked for.
  if (units.size() == 1) {
    chosen = GENUNIT2[units.front()].ID;
  } else if (chosen.blank()) {
    if (units.empty()) {
      page_clear(p);
      return;
    }
    chosen = GENUNIT2[units.front()].ID;
  } else if (find_unit(bus, chosen) == 0) {
    // Among several units an unknown id selects none: the fields keep what they show, and nobody's
    // typing is replaced by another unit.
    return;
  }
  set_text(p, ID_BOX, chosen.view());
  unit_show(bus, chosen);
}

// Selects units by the bus they control and not by the bus they stand on, so units elsewhere that
// control this bus get the voltage as well.
void GEN_VSPEC_TO_UNITS(int bus, double vspec) {
  for (int u = 1; u <= GENUNIT_COUNT && u <= GENUNIT.capacity(); ++u) {
    if (BUS_FIND_INDEX_ALT(GENUNIT[u].CTRLBUS) != bus) continue;
    GENUNIT[u].VSET = vspec;
    // The copy gets the same value at the same index, so the Gen page does not store the old
    // voltage back on its next Apply.
    if (u <= GENUNIT2.capacity()) GENUNIT2[u].VSET = vspec;
  }
}

ui::DialogTemplate GEN_PAGE_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = acdata_res::GEN;
  t.caption = "Gen";
  auto& c = t.controls;
  constexpr int gUnit = 1700, gMw = 1701, gMvar = 1702, gVolt = 1703, gPlant = 1704, gCount = 1705, gStepUp = 1706,
                gJoint = 1707, gPlantMw = 1708, gPlantMvar = 1709;
  // Labels take consecutive ids from here in the order they are added, so inserting one shifts the
  // ids of those after it.
  int label = 1720;
  // Adds a label and, one column to its right, the edit field. Row and column count within the
  // given group.
  auto field = [&](int id, const char* text, int row, int col, int group, unsigned style = 0) {
    c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, text, row, col, group));
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row, col + 1, group, style));
  };
  // The unit.
  ui::ControlTemplate unit = DLG_CONTROL(gUnit, ControlKind::GROUP_BOX, "Unit", 0, 0);
  c.push_back(unit);
  c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, "ID", 0, 0, gUnit));
  // Editable, so that the id of a new unit can be typed as well as an existing one chosen.
  c.push_back(DLG_CONTROL(ID_BOX, ControlKind::COMBO_BOX, "", 0, 1, gUnit,
                          ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED));
  c.push_back(DLG_CONTROL(STATUS, ControlKind::CHECK_BOX, "Status", 0, 2, gUnit));
  c.push_back(DLG_CONTROL(BLOCKED, ControlKind::CHECK_BOX, "Blocked", 0, 3, gUnit));
  field(MVA, "MVA Base", 1, 0, gUnit);
  field(GROUP, "Group", 1, 2, gUnit);
  ui::ControlTemplate mwg = DLG_CONTROL(gMw, ControlKind::GROUP_BOX, "MW", 2, 0, gUnit);
  mwg.col_span = 2;
  c.push_back(mwg);
  field(PGEN, "Pgen", 0, 0, gMw);
  field(PMIN, "Pgmin", 1, 0, gMw);
  field(PMAX, "Pgmax", 2, 0, gMw);
  ui::ControlTemplate mvarg = DLG_CONTROL(gMvar, ControlKind::GROUP_BOX, "MVAR", 2, 2, gUnit);
  mvarg.col_span = 2;
  c.push_back(mvarg);
  field(QGEN, "Qgen", 0, 0, gMvar);
  field(QMIN, "Qgmin", 1, 0, gMvar);
  field(QMAX, "Qgmax", 2, 0, gMvar);
  ui::ControlTemplate volt = DLG_CONTROL(gVolt, ControlKind::GROUP_BOX, "Voltage Control", 3, 0, gUnit);
  volt.col_span = 4;
  c.push_back(volt);
  field(CTRL_BUS, "Control Bus", 0, 0, gVolt);
  field(VSPEC, "Specif Volt*", 0, 2, gVolt);
  field(PARTIC, "Partic.Factor", 1, 0, gVolt);
  // The plant.
  c.push_back(DLG_CONTROL(gPlant, ControlKind::GROUP_BOX, "Plant", 0, 1));
  c.push_back(DLG_CONTROL(gCount, ControlKind::GROUP_BOX, "No. of Units", 0, 0, gPlant));
  c.back().col_span = 2;
  c.push_back(DLG_CONTROL(COUNTS, ControlKind::STATIC_TEXT, "Static", 0, 0, gCount));
  c.push_back(DLG_CONTROL(gPlantMw, ControlKind::GROUP_BOX, "MW", 1, 0, gPlant));
  c.push_back(DLG_CONTROL(PLANT_P, ControlKind::EDIT, "", 0, 0, gPlantMw));
  ui::ControlTemplate spin_p = DLG_CONTROL(SPIN_P, ControlKind::UP_DOWN, "", 0, 1, gPlantMw);
  c.push_back(spin_p);
  field(PLANT_PMAX, "Max", 1, 0, gPlantMw, ui::DLG_STYLE_READ_ONLY);
  field(PLANT_PMIN, "Min", 2, 0, gPlantMw, ui::DLG_STYLE_READ_ONLY);
  c.push_back(DLG_CONTROL(gPlantMvar, ControlKind::GROUP_BOX, "MVAR", 1, 1, gPlant));
  c.push_back(DLG_CONTROL(PLANT_Q, ControlKind::EDIT, "", 0, 0, gPlantMvar));
  c.push_back(DLG_CONTROL(SPIN_Q, ControlKind::UP_DOWN, "", 0, 1, gPlantMvar));
  field(PLANT_QMAX, "Max", 1, 0, gPlantMvar, ui::DLG_STYLE_READ_ONLY);
  field(PLANT_QMIN, "Min", 2, 0, gPlantMvar, ui::DLG_STYLE_READ_ONLY);
  // The transformer under the unit and the joint control under the plant:
  // both under the plant, the page was taller than a laptop's screen.
  c.push_back(DLG_CONTROL(gStepUp, ControlKind::GROUP_BOX, "StepUp Transformer", 1, 0));
  field(STEPUP, "Branch", 0, 0, gStepUp, ui::DLG_STYLE_READ_ONLY);
  field(RT, "Rt(pu)", 1, 0, gStepUp);
  field(XT, "Xt(pu)", 2, 0, gStepUp);
  c.push_back(DLG_CONTROL(gJoint, ControlKind::GROUP_BOX, "Joint Control Mode", 1, 1));
  c.push_back(DLG_CONTROL(MODE_MAX, ControlKind::RADIO_BUTTON, "Maximize", 0, 0, gJoint, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(MODE_MIN, ControlKind::RADIO_BUTTON, "Minimize", 0, 1, gJoint));
  c.push_back(DLG_CONTROL(MODE_FIX, ControlKind::RADIO_BUTTON, "Fixed", 0, 2, gJoint));
  field(COMPANION, "Companion Bus", 1, 0, gJoint);
  c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, "* Required Entries", 3, 0));
  c.push_back(DLG_CONTROL(DRAW, ControlKind::PUSH_BUTTON, "Draw", 4, 0, ui::DLG_SELF, ui::DLG_STYLE_DISABLED));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 3, 1));
  c.push_back(DLG_CONTROL(DELETE, ControlKind::PUSH_BUTTON, "Delete", 4, 1));
  return t;
}

// Values typed into a field are taken when it loses the focus, check boxes, radio buttons and
// spins at once. Rt and Xt get no handler here: gen_apply reads them from the page.
void GEN_PAGE_REGISTER(Dialog& page, int& status) {
  ui::DLG_SET_CALLBACK(page, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { page_clear(d); }, status);
  // Picking an id only shows that unit from the copy; the list and the plant stay as they are.
  ui::DLG_SET_CALLBACK(page, ID_BOX, DlgEvent::SEL_CHANGE,
                       [](Dialog& d, int, DlgEvent) {
                         const int bus = PAGE_BUS();
                         if (bus == 0) return;
                         bool ok = false;
                         const FText<2> id = read_id(d, ok);
                         if (ok) unit_show(bus, id);
                       },
                       status);
  for (int id : {MVA, GROUP, PGEN, PMIN, PMAX, QGEN, QMIN, QMAX, PLANT_P, PLANT_Q})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::KILL_FOCUS, [](Dialog& d, int c, DlgEvent) { field_edit(d, c); }, status);
  for (int id : {STATUS, BLOCKED})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { field_edit(d, c); }, status);
  for (int id : {SPIN_P, SPIN_Q})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::VALUE_CHANGE, [](Dialog& d, int c, DlgEvent) { field_edit(d, c); },
                         status);
  for (int id : {CTRL_BUS, VSPEC, PARTIC})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::KILL_FOCUS, [](Dialog& d, int c, DlgEvent) { vcontrol_edit(d, c); },
                         status);
  for (int id : {MODE_MAX, MODE_MIN, MODE_FIX})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { joint_mode_click(d, c); },
                         status);
  // Both buttons share one handler, which tells them apart by the control id.
  for (int id : {APPLY, DRAW})
    ui::DLG_SET_CALLBACK(page, id, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { gen_apply(d, c); }, status);
  ui::DLG_SET_CALLBACK(page, DELETE, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { gen_delete(d); }, status);
}

}  // namespace kelvora::acdata
