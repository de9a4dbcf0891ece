// The DC Data dialog and the DC Link Report Selection List.

#include "dialogs/network/dclink_dlg.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/strings.h"
#include "dialogs/network/dlg_values.h"
#include "files/case_network.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/case_base.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "steady/dclink.h"
#include "steady/pfrep.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;
using namespace dcdlg;

constexpr double kDegToRad = 0.017453292519944444;
// Angles in the pole table are in radians and the dialog shows degrees, so show_fields multiplies
// by this factor: 0.5236 is shown as about 30.
constexpr double kRadToDeg = 57.29577951307855;
constexpr const char* kInvalidLink = "Error(DCLink): Invalid HVDC identification!";
// The position goes into five columns from column 100: every link of a
// large case can be chosen, not only the first 99.
constexpr const char* kListLine = "(2X,A9,1X,A12,4X,A9,1X,A12,1X,A2,T100,I5)";

using dlgvalues::checked;
using dlgvalues::set_check;
using dlgvalues::set_text;
using dlgvalues::text_of;

// Takes off leading blanks; a text of blanks alone becomes empty, because substr must not be given
// npos as its start.
std::string left_adjusted(const std::string& t) {
  const auto first = t.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : t.substr(first);
}

// A value in its field's format, left-adjusted and trimmed.
std::string shown(std::string_view format, rt::Value v) { return left_adjusted(rt::FMT(format, {v})); }
// The same for a real that Apply reads back: one too wide for the field is
// shown whole rather than as asterisks.
std::string shown_real(std::string_view format, double v) { return left_adjusted(rt::FMT_FIT_REAL(format, v)); }

// A tap limit of zero, as in a record never filled in, is shown as 0 instead of causing a division
// by zero.
double inverse(double v) { return v == 0.0 ? 0.0 : 1.0 / v; }

// An unknown bus gives twelve blanks, the width of the A12 name columns of kListLine.
std::string bus_name_of(const EXTNUM& bus) {
  const int i = BUS_FIND_INDEX_ALT(bus);
  return i > 0 ? BUS_GET_NAME(i).str() : std::string(12, ' ');
}

// The record of the k-th pole whose rectifier bus exists; 0 when there is none.
int kth_existing(int k) {
  // Positions count from 1, and 0 stands for "no link" throughout the dialog. The counter n moves
  // only on records that pass the bus test, so with record 2 skipped, k = 2 gives record 3.
  if (k <= 0) return 0;
  int n = 0;
  for (int i = 1; i <= DCPOLE_COUNT(); ++i) {
    if (BUS_FIND_INDEX(P1[i].RECBUS) == 0) continue;
    if (++n == k) return i;
  }
  return 0;
}

// Goes by the text of the chosen item, which carries its record number, and not by the place of
// the item in the list. No selection gives 0, which kth_existing turns into "no link".
int chosen_position(const Dialog& d) {
  int k = 0, s = 0;
  ui::DLG_GET_INT(d, LINKS, k, s);
  if (k <= 0) return 0;
  std::string line;
  ui::DLG_LIST_GET_ITEM(d, LINKS, k, line, s);
  return DCLINK_LIST_POSITION(line);
}

// Item k is written from record k, including records whose rectifier bus is missing.
// DCLINK_DIALOG_OPEN relies on this match when it selects a link by its record number.
void fill_list(Dialog& d) {
  int s = 0;
  ui::DLG_LIST_SET_COUNT(d, LINKS, DCPOLE_COUNT(), s);
  for (int k = 1; k <= DCPOLE_COUNT(); ++k) ui::DLG_LIST_SET_ITEM(d, LINKS, k, DCLINK_LIST_LINE(k), s);
}

// The one set-point field serves both kinds of order, so its label has to follow the mode;
// otherwise a number meant as MW could be entered as amperes.
void set_mode_label(Dialog& d, int mode) {
  const bool power = mode == DCLINK_MODE_POWER_INV || mode == DCLINK_MODE_POWER_REC;
  set_text(d, SET_POINT_LABEL, power ? "Power (MW)" : "Current (A)");
}

// The order is the mode number less one: show_fields, read_fields and the click callbacks all turn
// a mode into a radio button, or back, by its place here. Moving an entry changes the mode that is
// stored.
const int kModeRadios[4] = {MODE_POWER_INV, MODE_CURRENT_INV, MODE_POWER_REC, MODE_CURRENT_REC};

// Turns the stored per-unit record into the units of the labels, the reverse of what Apply does
// through HVDC_LINK_TO_PER_UNIT. A position outside the table leaves the dialog as it is.
void show_fields(Dialog& d, int k) {
  if (k < 1 || k > DCPOLE_COUNT()) return;
  const DCPOLE_REC& p = P1[k];
  const double s = SYSTEM_BASE_MVA;
  const double v = p.VBASER;
  set_text(d, AREA, std::to_string(p.AREANUM));
  set_text(d, ZONE, std::to_string(p.ZONENUM));
  // The buttons are cleared first because at most one is set below. A record whose mode is not 1
  // to 4 leaves all four clear and keeps the label and set point already in the dialog.
  for (int id : kModeRadios) set_check(d, id, false);
  if (p.MODE >= 1 && p.MODE <= 4) {
    set_check(d, kModeRadios[p.MODE - 1], true);
    set_mode_label(d, p.MODE);
    const bool power = p.MODE == DCLINK_MODE_POWER_INV || p.MODE == DCLINK_MODE_POWER_REC;
    // Power is per unit of the system base, and current per unit of that base over the DC voltage
    // base. With 100 MVA and 500 kV, PD = 5 is shown as 500 MW and ID = 10 as 10 * 100 * 1000 /
    // 500 = 2000 A. Without a voltage base the stored current is shown unconverted.
    const double value = power ? p.PD * s : (v != 0.0 ? p.ID * s * 1000.0 / v : p.ID);
    set_text(d, SET_POINT, shown_real("(F9.2)", value));
  }
  set_text(d, DC_VOLTAGE, shown_real("(F9.3)", p.VD * v));
  set_text(d, CONVERTERS, shown("(I2)", static_cast<int>(p.NCONV)));
  set_text(d, VBASE, shown_real("(F9.3)", v));
  // The impedance base is kV squared over MVA: 500 kV and 100 MVA give 2500 ohm, so an RLINE of
  // 0.004 is shown as 10 ohm.
  const double ohm = s != 0.0 ? v * v / s : 0.0;
  set_text(d, R_LINE, shown_real("(F9.5)", p.RLINE * ohm));
  set_text(d, R_GROUND, shown_real("(F9.5)", p.RGROUND * ohm));
  set_text(d, I_MAX, shown_real("(F9.3)", p.IMAX));
  // Shown as a fraction of the specified DC voltage, with 0 when that voltage is zero.
  set_text(d, VCC_MIN, shown_real("(F9.5)", p.VD != 0.0 ? p.VCCMIN / p.VD : 0.0));
  // The reactance is stored on the system base and shown on the converter's own base: 0.05 with
  // PBASER = 300 and a 100 MVA system is shown as 0.15.
  set_text(d, REC_XC, shown_real("(F9.5)", p.XCR * p.PBASER / s));
  // The stored tap limits are the reciprocals of those shown, which also swaps their roles: the
  // largest stored tap gives the smallest shown one. TAPRMAXR = 1.25 is shown as a minimum of 0.8.
  // The inverter limits below follow the same rule.
  set_text(d, REC_TAP_MIN, shown_real("(F9.5)", inverse(p.TAPRMAXR)));
  set_text(d, REC_TAP_MAX, shown_real("(F9.5)", inverse(p.TAPMINR)));
  set_text(d, REC_ALPHA_SPEC, shown_real("(F9.5)", p.ALFA * kRadToDeg));
  set_text(d, REC_ALPHA, shown_real("(F9.5)", p.ALFAS * kRadToDeg));
  set_text(d, REC_ALPHA_MIN, shown_real("(F9.5)", p.ALFAMIN * kRadToDeg));
  set_text(d, REC_XCCC, shown_real("(F9.5)", p.XRCCC));
  set_text(d, REC_PBASE, shown_real("(F9.3)", p.PBASER));
  set_text(d, INV_XC, shown_real("(F9.5)", p.XCI * p.PBASEI / s));
  set_text(d, INV_TAP_MIN, shown_real("(F9.5)", inverse(p.TAPRMAXI)));
  set_text(d, INV_TAP_MAX, shown_real("(F9.5)", inverse(p.TAPMINI)));
  set_text(d, INV_GAMMA_SPEC, shown_real("(F9.5)", p.GAMA * kRadToDeg));
  set_text(d, INV_GAMMA, shown_real("(F9.5)", p.GAMAS * kRadToDeg));
  set_text(d, INV_XCCC, shown_real("(F9.5)", p.XICCC));
  set_text(d, INV_PBASE, shown_real("(F9.3)", p.PBASEI));
}

// Clears the edit fields and the bus boxes; the mode buttons and the set-point label are left to
// the caller.
void blank_fields(Dialog& d) {
  for (int id : {RECTIFIER, INVERTER, POLE, AREA, ZONE, SET_POINT, DC_VOLTAGE, CONVERTERS, VBASE, R_LINE, R_GROUND,
                 I_MAX, VCC_MIN, REC_XC, REC_TAP_MIN, REC_TAP_MAX, REC_ALPHA_SPEC, REC_ALPHA, REC_ALPHA_MIN, REC_XCCC,
                 REC_PBASE, INV_XC, INV_TAP_MIN, INV_TAP_MAX, INV_GAMMA_SPEC, INV_GAMMA, INV_XCCC, INV_PBASE})
    set_text(d, id, "");
}

// The fields of a new link the dialog does not show: those a link read from
// a network file takes when the file does not carry them.
DCPOLE_REC new_link_record() {
  DCPOLE_REC w{};
  // These limits are in degrees, like the angles typed into the dialog, because the whole record
  // of a new link goes through the conversion in on_apply.
  w.ALFAMAX = 180.0;
  w.GAMAMAX = 180.0;
  w.FREQR = w.FREQI = 60.0;
  w.TRR = w.TRI = 1.0;
  w.TAPR = w.TAPI = 1.0;
  w.CCCACC = 1.0;
  w.METER = " ";
  w.IDR = "1 ";
  w.IDI = "1 ";
  return w;
}

// Reads the shown fields into w in the units of their labels.
void read_fields(const Dialog& d, DCPOLE_REC& w) {
  // No unit is converted here. Since w arrives as a copy of the base record, afterwards it holds
  // typed values in label units next to untouched values in stored units; on_apply has to separate
  // the two for an existing link.
  w.AREANUM = DLG_READ_INT(d, AREA, "Area");
  w.ZONENUM = DLG_READ_INT(d, ZONE, "Zone");
  // With no button checked the mode keeps the value it had in the base record, and then neither
  // order may be read below.
  for (int m = 1; m <= 4; ++m)
    if (checked(d, kModeRadios[m - 1])) w.MODE = m;
  if (w.MODE == DCLINK_MODE_CURRENT_INV || w.MODE == DCLINK_MODE_CURRENT_REC) {
    // Only the order that fits the mode is read, since both share one field. The other order keeps
    // its former value, which is why copy_shown has to be told which one was typed.
    w.ID = DLG_READ_REAL(d, SET_POINT, "Specif.Current");
  } else if (w.MODE == DCLINK_MODE_POWER_INV || w.MODE == DCLINK_MODE_POWER_REC) {
    w.PD = DLG_READ_REAL(d, SET_POINT, "Specif.Power");
  }
  // The dialog has a single DC voltage, so the voltages at both ends are set to the typed value
  // along with the specified one.
  w.VD = w.VDR = w.VDI = DLG_READ_REAL(d, DC_VOLTAGE, "Specif.Voltage");
  w.PBASER = DLG_READ_REAL(d, REC_PBASE, "P Base");
  w.PBASEI = DLG_READ_REAL(d, INV_PBASE, "P Base");
  w.VBASER = DLG_READ_REAL(d, VBASE, "V Base");
  w.NCONV = DLG_READ_INT(d, CONVERTERS, "Number of Converters");
  w.RLINE = DLG_READ_REAL(d, R_LINE, "Line Resitance");
  w.RGROUND = DLG_READ_REAL(d, R_GROUND, "Ground Resitance");
  w.IMAX = DLG_READ_REAL(d, I_MAX, "Loading Limit");
  w.XCR = DLG_READ_REAL(d, REC_XC, "Rect.Commutation Reactance");
  w.TAPMINR = DLG_READ_REAL(d, REC_TAP_MIN, "Rect.Minimum Tap");
  w.TAPRMAXR = DLG_READ_REAL(d, REC_TAP_MAX, "Rect.Maximum Tap");
  w.ALFA = DLG_READ_REAL(d, REC_ALPHA_SPEC, "Specif. Firing Angle");
  w.ALFAS = DLG_READ_REAL(d, REC_ALPHA, "Firing Angle");
  w.ALFAMIN = DLG_READ_REAL(d, REC_ALPHA_MIN, "Minimum Firing Angle");
  w.XRCCC = DLG_READ_REAL(d, REC_XCCC, "Ret Commut Capacitor");
  w.XCI = DLG_READ_REAL(d, INV_XC, "Invert.Commut. Reactance");
  w.TAPMINI = DLG_READ_REAL(d, INV_TAP_MIN, "Invert.Minimum Tap");
  w.TAPRMAXI = DLG_READ_REAL(d, INV_TAP_MAX, "Invert.Maximum Tap");
  w.GAMA = DLG_READ_REAL(d, INV_GAMMA_SPEC, "Specified Extinct. Angle");
  w.GAMAS = DLG_READ_REAL(d, INV_GAMMA, "Extinct. Angle");
  w.XICCC = DLG_READ_REAL(d, INV_XCCC, "Inv Commut Capacitor");
  w.VCCMIN = DLG_READ_REAL(d, VCC_MIN, "Vccmin");
}

// The fields the dialog shows, copied from one record into another.
void copy_shown(const DCPOLE_REC& from, DCPOLE_REC& to, bool current_order, bool power_order) {
  // This list has to match the fields set by read_fields. A field added there but not here would
  // be read and checked, yet a change to an existing link would lose it.
  to.AREANUM = from.AREANUM;
  to.ZONENUM = from.ZONENUM;
  to.MODE = from.MODE;
  // An order that was not typed was already per unit when it went through the conversion, so its
  // converted value must not replace the stored one.
  if (current_order) to.ID = from.ID;
  if (power_order) to.PD = from.PD;
  to.VD = from.VD;
  to.VDR = from.VDR;
  to.VDI = from.VDI;
  to.PBASER = from.PBASER;
  to.PBASEI = from.PBASEI;
  to.VBASER = from.VBASER;
  to.NCONV = from.NCONV;
  to.RLINE = from.RLINE;
  to.RGROUND = from.RGROUND;
  to.IMAX = from.IMAX;
  to.XCR = from.XCR;
  to.TAPMINR = from.TAPMINR;
  to.TAPRMAXR = from.TAPRMAXR;
  to.ALFA = from.ALFA;
  to.ALFAS = from.ALFAS;
  to.ALFAMIN = from.ALFAMIN;
  to.XRCCC = from.XRCCC;
  to.XCI = from.XCI;
  to.TAPMINI = from.TAPMINI;
  to.TAPRMAXI = from.TAPRMAXI;
  to.GAMA = from.GAMA;
  to.GAMAS = from.GAMAS;
  to.XICCC = from.XICCC;
  to.VCCMIN = from.VCCMIN;
}

// Adds a link or changes the chosen one. The entry goes from the fields into a local record, is
// converted and checked in DCLINK_WORK, and reaches the pole table only when the check gives
// status 0; the network is then rebuilt.
void on_apply(Dialog& d, DclinkRequest& request) {
  const EXTNUM rectifier = EXTNUM_FROM_TEXT(text_of(d, RECTIFIER).substr(0, 9));
  // A rectifier number decides for a new link, whatever is chosen in the list of links.
  const bool new_link = rectifier.main != 0;
  DCPOLE_REC base;
  int target = 0;
  if (new_link) {
    if (BUS_FIND_INDEX(rectifier) == 0) {
      MSG_BOX_KIND(MSG_KIND_WARNING, "Invalid Rectifier Bus number");
      return;
    }
    const EXTNUM inverter = EXTNUM_FROM_TEXT(text_of(d, INVERTER).substr(0, 9));
    if (BUS_FIND_INDEX(inverter) == 0) {
      MSG_BOX_KIND(MSG_KIND_WARNING, kInvalidLink);
      return;
    }
    base = new_link_record();
    base.RECBUS = rectifier;
    base.INVBUS = inverter;
    base.POLE = std::string_view(text_of(d, POLE).substr(0, 2));
    ID2_ADJUSTL(base.POLE);
  } else {
    target = kth_existing(chosen_position(d));
    if (target == 0) {
      MSG_BOX_KIND(MSG_KIND_WARNING, kInvalidLink);
      return;
    }
    // A copy, so the table entry stays as it was if the check refuses the new values.
    base = P1[target];
  }
  DCPOLE_REC entered = base;
  // A field that cannot be read counts as 0 after its warning; the link
  // check judges what was read.
  read_fields(d, entered);
  const bool current_order = entered.MODE == DCLINK_MODE_CURRENT_INV || entered.MODE == DCLINK_MODE_CURRENT_REC;
  const bool power_order = entered.MODE == DCLINK_MODE_POWER_INV || entered.MODE == DCLINK_MODE_POWER_REC;
  if (new_link) {
    // The DC voltage base stands for both ends' AC bases, as for a link read
    // from a network file whose converter transformers have ratio 1.
    entered.VBASEI = entered.VBASER;
    // The current base in kA: 100 MVA over 500 kV gives 0.2. A voltage base of zero or less gives
    // 0 instead of a division by zero.
    entered.IBASER = entered.IBASEI = entered.VBASER > 0.0 ? SYSTEM_BASE_MVA / entered.VBASER : 0.0;
  }
  // The conversion, the check and the storing routines are not passed the record; it travels in
  // DCLINK_WORK, which therefore has to be filled before the first of them and must hold the final
  // values before the check.
  DCLINK_WORK = entered;
  HVDC_LINK_TO_PER_UNIT();
  if (!new_link) {
    // The conversion takes every field; those the dialog does not show are
    // stored already, and converted again they would be wrong.
    DCPOLE_REC stored = base;
    // The converted values of the shown fields are laid over the untouched original, so a hidden
    // value such as TAPR keeps what it had.
    copy_shown(DCLINK_WORK, stored, current_order, power_order);
    DCLINK_WORK = stored;
  }
  int status = 0;
  HVDC_LINK_CHECK(new_link ? 0 : 1, status);
  if (status == 0) {
    if (new_link) {
      HVDC_LINK_APPEND(status);
      target = DCPOLE_COUNT();
    } else {
      DCPOLE_STORE_AT(target);
    }
  }
  if (new_link && target == 0) target = DCPOLE_COUNT();
  // The fields are filled again from the table, not from the entry. When the check refuses a
  // change to an existing link, they go back to its stored values.
  show_fields(d, target);
  if (status != 0) {
    MSG_BOX_STATUS(status);
    return;
  }
  NETWORK_BUILD_AFTER_READ(status);
  // A nonzero status ends the command here only if MSG_BOX_STATUS returns true; otherwise the new
  // data are still handed on or listed.
  if (status != 0 && MSG_BOX_STATUS(status)) return;
  // The editor is waiting for the element behind its new symbol, so the link's identity goes into
  // the request and the dialog closes. For other origins it stays open with a fresh list, ready
  // for the next change.
  if (request.origin == DCLINK_ORIGIN_NEW_SYMBOL) {
    request.rectifier = P1[target].RECBUS;
    request.inverter = P1[target].INVBUS;
    request.pole = P1[target].POLE;
    ui::DLG_EXIT(d, APPLY);
    return;
  }
  fill_list(d);
}

void on_delete(Dialog& d) {
  const int i = kth_existing(chosen_position(d));
  // With no link chosen there is nothing to confirm, and the button does nothing.
  if (i == 0) return;
  const DCPOLE_REC& p = P1[i];
  std::string question = rt::FMT("('Are you sure you want to remove HVDC:',A9,'-',A9,' Pole: ',A2,'?')",
                                 {EXTNUM_TO_TEXT(p.RECBUS), EXTNUM_TO_TEXT(p.INVBUS), p.POLE});
  const auto first = question.find_first_not_of(' ');
  question = first == std::string::npos ? "" : question.substr(first);
  if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Delete HVDC", question) != ui::BoxAnswer::YES) return;
  // The injections are cleared while the record still names its rectifier bus; the next statement
  // wipes that number.
  HVDC_POLE_INJECTIONS_CLEAR(i);
  // Bus (0, 0) means no bus. The record is marked this way, not moved, before the case check and
  // the rebuild run over the table.
  P1[i].RECBUS = EXTNUM{};
  int status = 0;
  CASE_DATA_CHECK(status);
  if (MSG_BOX_STATUS(status)) return;
  NETWORK_BUILD_AFTER_READ(status);
  if (status != 0 && MSG_BOX_STATUS(status)) return;
  fill_list(d);
}

}  // namespace

// The visible columns end at 53, and the record number stands in columns 100 to 104, so record 7
// has its digit in column 104. DCLINK_LIST_POSITION reads it back from there: a change to the tab
// or width in kListLine has to be made in both.
std::string DCLINK_LIST_LINE(int k) {
  if (k < 1 || k > DCPOLE_COUNT()) return std::string();
  const DCPOLE_REC& p = P1[k];
  std::string line = rt::FMT(kListLine, {EXTNUM_TO_TEXT(p.RECBUS), bus_name_of(p.RECBUS), EXTNUM_TO_TEXT(p.INVBUS),
                                         bus_name_of(p.INVBUS), p.POLE, k});
  line.resize(256, ' ');
  return line;
}

int DCLINK_LIST_POSITION(const std::string& line) {
  std::int32_t k = 0;
  const rt::Target t = rt::Target::of(k);
  // A failed read gives 0, as does a number below 1, so callers need a single test for "no link".
  // The upper limit is left to them, since the table may have changed after the line was made.
  if (rt::FORMAT_READ(line, "(T100,I5)", std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK) return 0;
  return k > 0 ? k : 0;
}

ui::DialogTemplate DCLINK_DIALOG_TEMPLATE() {
  constexpr int kGroupId = 1170, kGroupNew = 1171, kGroupControl = 1172, kGroupLink = 1173, kGroupRec = 1174,
                kGroupInv = 1175;
  ui::DialogTemplate t;
  t.resource = DCLINK_DIALOG_ID;
  t.caption = "DC Data";
  auto& c = t.controls;
  auto wide = [](ControlTemplate x, int span) {
    x.col_span = span;
    return x;
  };
  // Labels get running ids in the order they are added: the 27 of them take 1180 to 1206, a range
  // to keep clear of other controls.
  int label = 1180;
  // Adds a label and, one column to its right, its edit field; rows and columns count within the
  // parent group box.
  auto field = [&](int id, const char* text, int row, int col, int parent) {
    c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, text, row, col, parent));
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row, col + 1, parent));
  };
  c.push_back(wide(DLG_CONTROL(kGroupId, ControlKind::GROUP_BOX, "Identification", 0, 0), 3));
  c.push_back(DLG_CONTROL(LINKS, ControlKind::COMBO_BOX, "", 0, 0, kGroupId));
  c.push_back(wide(DLG_CONTROL(kGroupNew, ControlKind::GROUP_BOX, "New DC Link", 1, 0), 3));
  c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, "Rectifier Bus", 0, 0, kGroupNew));
  c.push_back(DLG_CONTROL(RECTIFIER, ControlKind::COMBO_BOX, "", 0, 1, kGroupNew, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, "Inverter Bus", 0, 2, kGroupNew));
  c.push_back(DLG_CONTROL(INVERTER, ControlKind::COMBO_BOX, "", 0, 3, kGroupNew, ui::DLG_STYLE_EDITABLE));
  field(POLE, "Pole", 0, 4, kGroupNew);
  // The link and its two converters three abreast, the control under the
  // link: two abreast the dialog was taller than a laptop's screen.
  c.push_back(DLG_CONTROL(kGroupControl, ControlKind::GROUP_BOX, "Control", 3, 0));
  // The group start ties this button and the three after it into one set, in which choosing one
  // clears the others.
  c.push_back(DLG_CONTROL(MODE_POWER_INV, ControlKind::RADIO_BUTTON, "Power / Inverter", 0, 0, kGroupControl,
                          ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(MODE_CURRENT_INV, ControlKind::RADIO_BUTTON, "Current / Inverter", 1, 0, kGroupControl));
  c.push_back(DLG_CONTROL(MODE_POWER_REC, ControlKind::RADIO_BUTTON, "Power / Rectifier", 2, 0, kGroupControl));
  c.push_back(DLG_CONTROL(MODE_CURRENT_REC, ControlKind::RADIO_BUTTON, "Current / Rectifier", 3, 0, kGroupControl));
  c.push_back(DLG_CONTROL(SET_POINT_LABEL, ControlKind::STATIC_TEXT, "Current (A)", 4, 0, kGroupControl));
  c.push_back(DLG_CONTROL(SET_POINT, ControlKind::EDIT, "", 4, 1, kGroupControl));
  c.push_back(DLG_CONTROL(kGroupLink, ControlKind::GROUP_BOX, "DC Link", 2, 0));
  field(AREA, "Area", 0, 0, kGroupLink);
  field(ZONE, "Zone", 1, 0, kGroupLink);
  field(DC_VOLTAGE, "DC Volt (kV)", 2, 0, kGroupLink);
  field(CONVERTERS, "No. of Conv.", 3, 0, kGroupLink);
  field(VBASE, "VBase (kV)", 4, 0, kGroupLink);
  field(R_LINE, "R Line (ohm)", 5, 0, kGroupLink);
  field(R_GROUND, "R ground(ohm)", 6, 0, kGroupLink);
  field(I_MAX, "I Max. (A)", 7, 0, kGroupLink);
  field(VCC_MIN, "V CC Min.(pu)", 8, 0, kGroupLink);
  c.push_back(DLG_CONTROL(kGroupRec, ControlKind::GROUP_BOX, "Retifier", 2, 1));
  field(REC_XC, "Xc(pu)", 0, 0, kGroupRec);
  field(REC_TAP_MIN, "Tap Min.", 1, 0, kGroupRec);
  field(REC_TAP_MAX, "Tap Max.", 2, 0, kGroupRec);
  field(REC_ALPHA_SPEC, "Alph(degree)", 3, 0, kGroupRec);
  field(REC_ALPHA, "As(degree)", 4, 0, kGroupRec);
  field(REC_ALPHA_MIN, "Amin(degree)", 5, 0, kGroupRec);
  field(REC_XCCC, "XRccc", 6, 0, kGroupRec);
  field(REC_PBASE, "Pbase (MVA)", 7, 0, kGroupRec);
  c.push_back(DLG_CONTROL(kGroupInv, ControlKind::GROUP_BOX, "Inverter", 2, 2));
  field(INV_XC, "Xc(pu)", 0, 0, kGroupInv);
  field(INV_TAP_MIN, "Tap Min.", 1, 0, kGroupInv);
  field(INV_TAP_MAX, "Tap Max.", 2, 0, kGroupInv);
  field(INV_GAMMA_SPEC, "Gma(degree)", 3, 0, kGroupInv);
  field(INV_GAMMA, "Gs(degree)", 4, 0, kGroupInv);
  field(INV_XCCC, "XIccc", 5, 0, kGroupInv);
  field(INV_PBASE, "Pbase (MVA)", 6, 0, kGroupInv);
  // These two can be seen but not typed into. read_fields still reads them, so the value shown is
  // also the one that goes back on Apply.
  for (ControlTemplate& x : c)
    if (x.id == REC_XCCC || x.id == INV_XCCC) x.style |= ui::DLG_STYLE_DISABLED;
  c.push_back(DLG_CONTROL(DRAW, ControlKind::PUSH_BUTTON, "Draw", 4, 0, ui::DLG_SELF, ui::DLG_STYLE_DISABLED));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 4, 1));
  c.push_back(DLG_CONTROL(DELETE, ControlKind::PUSH_BUTTON, "Delete", 4, 2));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 5, 2));
  return t;
}

ui::DialogTemplate DCLINK_REPORT_DIALOG_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = DCLINK_REPORT_DIALOG_ID;
  t.caption = "DC Link Report Selection List";
  t.controls.push_back(DLG_CONTROL(2132, ControlKind::GROUP_BOX, "DC Link Selection List", 0, 0));
  // A sorted box may place a link elsewhere than its record number, so the callback has to take
  // the number from the line's text.
  t.controls.push_back(DLG_CONTROL(REPORT_LINKS, ControlKind::COMBO_BOX, "", 0, 0, 2132, ui::DLG_STYLE_SORTED));
  t.controls.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 1, 0));
  return t;
}

void DCLINK_DIALOG_OPEN(DclinkRequest& request) {
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  // The callbacks work on this copy, and the caller's request is written once, after the dialog
  // closes. If the dialog is busy or cannot be opened, the request stays unchanged.
  DclinkRequest copy = request;
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, DCLINK_DIALOG_TEMPLATE(), status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(DCLink): Unable to open HVDC Data Window.");
    return;
  }
  // Raised only after a successful start, so the error return above has nothing to undo. Any exit
  // added below must lower it again.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  int s = 0;
  ui::DLG_SET_CALLBACK(
      dlg, LINKS, DlgEvent::SEL_CHANGE,
      [](Dialog& d, int, DlgEvent) {
        set_text(d, APPLY, "Apply");
        const int i = kth_existing(chosen_position(d));
        if (i > 0) show_fields(d, i);
      },
      s);
  ui::DLG_SET_CALLBACK(
      dlg, RECTIFIER, DlgEvent::SEL_CHANGE,
      [](Dialog& d, int, DlgEvent) {
        set_text(d, APPLY, "Add");
        int st = 0;
        // The inverter box starts disabled when no link is preselected; picking a rectifier opens
        // it.
        ui::DLG_SET_ENABLE(d, INVERTER, true, st);
      },
      s);
  for (int m = 1; m <= 4; ++m) {
    ui::DLG_SET_CALLBACK(
        dlg, kModeRadios[m - 1], DlgEvent::CLICKED,
        [m](Dialog& d, int, DlgEvent) {
          // The button number m is captured by value because the loop variable is gone by the time
          // a click arrives.
          DCLINK_WORK.MODE = m;
          set_mode_label(d, m);
        },
        s);
  }
  // Capturing the copy by reference works because DLG_MODAL runs inside this function, so the copy
  // outlives the dialog's callbacks.
  ui::DLG_SET_CALLBACK(dlg, APPLY, DlgEvent::CLICKED, [&copy](Dialog& d, int, DlgEvent) { on_apply(d, copy); }, s);
  ui::DLG_SET_CALLBACK(dlg, DELETE, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { on_delete(d); }, s);

  fill_list(dlg);
  DLG_FILL_BUS_LIST(dlg, RECTIFIER);
  DLG_FILL_BUS_LIST(dlg, INVERTER);
  const int found = DCPOLE_FIND_BY_BUSES(copy.rectifier, copy.inverter, copy.pole);
  // A negative result also points to a record, by its absolute value; 0 means that no link matches
  // the request.
  const int k = found < 0 ? -found : found;
  if (k > 0) {
    ui::DLG_SET_INT(dlg, LINKS, k, s);
    show_fields(dlg, k);
  } else {
    // With no link to show, one mode is still checked, so a new link entered from here has a mode
    // without a further click.
    for (int id : kModeRadios) set_check(dlg, id, id == MODE_CURRENT_REC);
    ui::DLG_SET_INT(dlg, LINKS, 0, s);
    blank_fields(dlg);
    set_text(dlg, SET_POINT_LABEL, "Value");
    ui::DLG_SET_ENABLE(dlg, INVERTER, false, s);
  }
  ui::DLG_MODAL(dlg, s);
  request = copy;
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

void DCLINK_REPORT_DIALOG_OPEN() {
  using namespace dcdlg;
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, DCLINK_REPORT_DIALOG_TEMPLATE(), status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(DCLink): Unable to open HVDC Report Window.");
    return;
  }
  DIALOG_OPEN_FLAG.store(L_TRUE);
  int s = 0;
  ui::DLG_SET_CALLBACK(
      dlg, REPORT_LINKS, DlgEvent::SEL_CHANGE,
      [](Dialog& d, int, DlgEvent) {
        int item = 0, st = 0;
        ui::DLG_GET_INT(d, REPORT_LINKS, item, st);
        std::string line;
        if (item > 0) ui::DLG_LIST_GET_ITEM(d, REPORT_LINKS, item, line, st);
        const int k = DCLINK_LIST_POSITION(line);
        // The number comes from text, so it is held against the table's range before it is used as
        // a record index.
        if (k < 1 || k > DCPOLE_COUNT()) return;
        const std::string dashes = " " + std::string(82, '-');
        MSG_BLANK_LINE();
        MSG_LINE(dashes);
        REPORT_HVDC_CONVERTERS(6, k);
        MSG_LINE(dashes);
        MSG_BLANK_LINE();
      },
      s);
  // Lines are added one at a time, not set by position as in fill_list, because the box sorts them
  // itself.
  for (int k = 1; k <= DCPOLE_COUNT(); ++k) ui::DLG_LIST_ADD(dlg, REPORT_LINKS, DCLINK_LIST_LINE(k), s);
  ui::DLG_SET_INT(dlg, REPORT_LINKS, 0, s);
  ui::DLG_MODAL(dlg, s);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

// Opens the DC Data dialog on the link named in a report row. Rows that do not name one, such as
// headings, give false before anything is opened.
bool DCLINK_OPEN_FOR_ROW(std::string_view text) {
  // The report row names a converter bus (9 characters, NULs as blanks) and
  // the pole, read free-format.
  std::string row(text.substr(0, std::min<std::size_t>(text.size(), 20)));
  for (std::size_t i = 0; i < std::min<std::size_t>(row.size(), 8); ++i)
    if (row[i] == '\0') row[i] = ' ';
  std::vector<std::string> words;
  std::string word;
  for (char c : row) {
    // Runs of separators make no empty words, so "  1201 , 1" gives "1201" and "1".
    if (c == ' ' || c == ',' || c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  // A pole id has at most two characters, so a longer second word shows that the row is not a
  // link's.
  if (words.size() < 2 || words[1].size() > 2) return false;
  const EXTNUM bus = EXTNUM_FROM_TEXT(words[0]);
  if (BUS_FIND_INDEX(bus) <= 0) return false;
  FText<2> pole(words[1]);
  ID2_ADJUSTL(pole);
  const int k = DCPOLE_FIND_AT_BUS_CIRCUIT(bus, pole);
  if (k <= 0) return false;
  DclinkRequest request;
  request.origin = DCLINK_ORIGIN_ELEMENT;
  // Both bus numbers come from the record found, since the row gives just one converter bus and
  // the dialog searches by rectifier, inverter and pole.
  DCPOLE_GET_BUSES_CIRCUIT(k, request.rectifier, request.inverter, request.pole);
  DCLINK_DIALOG_OPEN(request);
  // True says that the row named a link, not that the user changed anything in the dialog.
  return true;
}

}  // namespace kelvora
