// The Area and Substation pages of the AC Data dialog: an area's name, code,
// swing bus, scheduled interchange and the voltage dependence of its loads;
// a substation's number and name. Neither page rebuilds the network.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "dialogs/network/acdata_internal.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/load/load.h"
#include "network/groups/substation.h"

namespace kelvora::acdata {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr int AREA_BOX = 1008, CODE = 1232, NAME = 1002, SWING = 1118, INTERCHANGE = 1120, LOAD_MODEL = 1018,
              P_I = 1287, P_Z = 1291, Q_I = 1289, Q_Z = 1293, AREA_APPLY = 1138;
constexpr int SBT_LIST = 1543, SBT_NUMBER = 1544, SBT_NAME = 2258, SBT_APPLY = 2205;
// The four load percentage fields, grouped for the loops that blank or enable them alike.
// area_apply reads them in an order of its own, so the sequence here is not tied to the
// normalising call.
constexpr int kPercentIds[4] = {P_I, P_Z, Q_I, Q_Z};

// An area counts as existing when at least one bus is chained to it: BUSHEAD is the first bus of
// the chain that area_apply walks, and 0 means an empty chain. The range test comes first so that
// a typed number such as 0 never indexes AREA.
bool area_has_buses(int a) { return a >= 1 && a <= AREA_CAPACITY && AREA[a].BUSHEAD != 0; }

// Both forms start with the number right-aligned in five columns, area 12 giving three blanks and
// "12", because read_area_number reads the number back from those columns. An area without buses
// shows its number alone.
std::string area_line(int a) {
  if (area_has_buses(a)) return rt::FMT("(I5,'/',A6,'/',A30)", {a, AREA[a].CODE, AREA[a].NAME});
  return rt::FMT("(I5)", {a});
}

// Numbers without buses are listed too. The percentage fields start disabled to agree with the
// unchecked load model box; load_model_click keeps the two in step afterwards.
void area_page_init(Dialog& p) {
  int s = 0;
  ui::DLG_LIST_SET_COUNT(p, AREA_BOX, 0, s);
  for (int a = 1; a <= AREA_CAPACITY; ++a) ui::DLG_LIST_ADD(p, AREA_BOX, area_line(a), s);
  for (int id : {NAME, SWING, INTERCHANGE}) set_text(p, id, " ");
  set_check(p, LOAD_MODEL, false);
  for (int id : kPercentIds) {
    set_text(p, id, " ");
    enable(p, id, false);
  }
}

// A number outside the table leaves the page as it was. The percentages are blanked and not looked
// up: they are only input for the next Apply.
void area_show(int a) {
  if (a < 1 || a > AREA_CAPACITY) return;
  Dialog& p = M().area;
  const AreaRecord& r = AREA[a];
  set_text(p, NAME, trimmed(r.NAME.view()));
  set_text(p, CODE, trimmed(r.CODE.view()));
  // PDES is in per unit on the system base while the page works in MW. With a base of 100, a
  // stored 2.5 is shown as 250.00, and area_apply divides by the same base on the way back.
  set_text(p, INTERCHANGE, field_text("(F9.2)", r.PDES * SYSTEM_MVA_BASE));
  // A swing number that matches no bus is shown as 0, not as the number still held in the record.
  const int swing = BUS_FIND_INDEX_ALT(r.SWING);
  set_text(p, SWING, swing != 0 ? trimmed(BUS_LABEL_TEXT(swing).view()) : field_text("(I5)", 0));
  for (int id : kPercentIds) set_text(p, id, " ");
}

// The area number in the area box; 0 (after its box) when it cannot be read.
bool read_area_number(const Dialog& p, int& a) {
  std::int32_t n = 0;
  const rt::Target t = rt::Target::of(n);
  if (rt::FORMAT_READ(get_text(p, AREA_BOX), "(I5)", std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK) {
    MSG_BOX_STATUS(7500, "Invalid area number");
    return false;
  }
  a = n;
  return true;
}

// The number comes from the box's text and not from a row position, so a typed number works like a
// picked line.
void area_select(Dialog& p) {
  int a = 0;
  if (!read_area_number(p, a)) return;
  if (area_has_buses(a)) {
    area_show(a);
  } else {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Area): Specified Area does not exist.");
  }
}

// One list-directed text item of at most len characters; false for a blank field.
bool read_word(const Dialog& p, int id, std::size_t len, std::string& out) {
  // The item is read into a local first, so a failed read leaves the caller's string untouched.
  std::string value;
  const rt::Target t = rt::Target::text(value, len);
  if (rt::LIST_READ(get_text(p, id), std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK) return false;
  out = value;
  return true;
}

// Each field stands alone: an unreadable one gets its warning and keeps its stored value while the
// others are still written. The values go straight into AREA[a], with no staged copy to drop on an
// error.
void area_apply(Dialog& p) {
  int a = 0;
  if (!read_area_number(p, a)) return;
  if (a < 1) return;
  // A number above the table's 1000 areas names an area without buses.
  if (!area_has_buses(a)) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Area): Specified Area does not exist.");
    return;
  }
  AreaRecord& r = AREA[a];
  std::string word;
  if (read_word(p, NAME, 30, word)) {
    r.NAME = word;
  } else {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Area): Invalid Area Name!");
  }
  if (read_word(p, CODE, 6, word)) {
    r.CODE = word;
  } else {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Area): Invalid Area Code!");
  }
  if (read_word(p, SWING, 9, word)) {
    const EXTNUM num = EXTNUM_FROM_TEXT(word);
    const int i = BUS_FIND_INDEX_ALT(num);
    // A swing must be an existing bus of type 2 (PV), whatever its area, or of type 3 (SW) in this
    // very area. A readable number that fails this clears the stored swing without a message.
    const bool accepted = i != 0 && (BUS[i].TB == 2 || (BUS[i].TB == 3 && BUS[i].AREA == a));
    r.SWING = accepted ? num : EXTNUM{};
  } else {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Area): Invalid Swing Bus Number!");
  }
  {
    double mw = 0.0;
    const rt::Target t = rt::Target::of(mw);
    if (rt::LIST_READ(get_text(p, INTERCHANGE), std::span<const rt::Target>(&t, 1)) == rt::IOSTAT_OK) {
      r.PDES = mw / SYSTEM_MVA_BASE;
    } else {
      MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Area): Invalid Interchange value!");
    }
  }
  // The scan covers the whole table, not just the edited area. One area with buses and a swing
  // that can be found is enough to turn the interchange flag on; with none the flag is left as it
  // is. Areas with a blank code get their number as code on the way, 7 becoming two blanks and
  // "7".
  int with_swing = 0;
  for (int k = 1; k <= AREA_CAPACITY; ++k) {
    if (area_has_buses(k) && BUS_FIND_INDEX_ALT(AREA[k].SWING) != 0) ++with_swing;
    if (AREA[k].CODE.blank()) AREA[k].CODE = rt::FMT("(I3)", {k});
  }
  if (with_swing > 0) AREA_SET_INTERCHANGE_FLAG(L_TRUE);

  if (!checked(p, LOAD_MODEL)) return;
  int pct[4] = {0, 0, 0, 0};  // PI, QI, PZ, QZ in the order they are read
  // This order pairs with the unpacking into ip, iq, zp, zq below; change one and the percentages
  // land in the wrong variables.
  const int order[4] = {P_I, Q_I, P_Z, Q_Z};
  for (int k = 0; k < 4; ++k) {
    double v = 0.0;
    const rt::Target t = rt::Target::of(v);
    if (rt::LIST_READ(get_text(p, order[k]), std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK) v = 0.0;
    // Percentages are whole numbers cut toward zero, so 30.9 counts as 30. The size test precedes
    // the cast because converting a NaN or a value beyond the int range is undefined in C++; such
    // input counts as 0, like a blank field.
    pct[k] = std::isfinite(v) && std::fabs(v) < 2147483648.0 ? static_cast<int>(std::trunc(v)) : 0;
  }
  int ip = pct[0], iq = pct[1], zp = pct[2], zq = pct[3];
  LOAD_NORMALISE_PERCENTS(EXTNUM{}, ip, zp, iq, zq);
  // Follows the area's bus chain from its head until a 0 link. An index beyond the link table or a
  // bus not in use also ends the walk.
  for (int i = r.BUSHEAD; i != 0; i = i <= LINKAREABUS.capacity() ? LINKAREABUS[i] : 0) {
    if (!bus_in_use(i)) break;
    // A bus voltage below 0.01 is replaced by 1.0, so the load model is never set from a voltage
    // near zero.
    const double v = BUS[i].UM < 0.01 ? 1.0 : BUS[i].UM;
    LOAD_SET_BUS_MODEL(i, ip, zp, iq, zq, v);
  }
}

void load_model_click(Dialog& p) {
  const bool on = checked(p, LOAD_MODEL);
  for (int id : kPercentIds) enable(p, id, on);
}

// ------------------------------------------------------------ substations

std::string substation_line(int s) { return rt::FMT("(I6,' - ',I6,1X,A12)", {s, SBT[s].NUMBER, SBT[s].NAME}); }

void substation_init(Dialog& p) {
  int st = 0;
  ui::DLG_LIST_CLEAR(p, SBT_LIST, st);
  // Bounded by both the count and the table's capacity, so a count larger than the table cannot
  // run past its end.
  for (int s = 1; s <= SUBST_COUNT && s <= SBT.capacity(); ++s) ui::DLG_LIST_ADD(p, SBT_LIST, substation_line(s), st);
  set_text(p, SBT_NAME, " ");
  set_text(p, SBT_NUMBER, " ");
}

// The position read from the selected line; false when it cannot be read.
bool selected_position(const Dialog& p, int& s) {
  std::int32_t n = 0;
  const rt::Target t = rt::Target::of(n);
  if (rt::FORMAT_READ(get_text(p, SBT_LIST), "(I6)", std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK) return false;
  s = n;
  return true;
}

void substation_select(Dialog& p) {
  int s = 0;
  if (!selected_position(p, s)) {
    MSG_BOX_STATUS(7500, "Invalid substation number");
    return;
  }
  if (s < 1 || s > SUBST_COUNT || s > SBT.capacity()) return;
  set_text(p, SBT_NAME, trimmed(SBT[s].NAME.view()));
  set_text(p, SBT_NUMBER, field_text("(I6)", SBT[s].NUMBER));
}

void substation_apply(Dialog& p) {
  // Number, name and position are all read before the record is touched; if one cannot be read,
  // Apply ends without a change or a message.
  std::int32_t n = 0;
  const rt::Target tn = rt::Target::of(n);
  if (rt::FORMAT_READ(get_text(p, SBT_NUMBER), "(I6)", std::span<const rt::Target>(&tn, 1)) != rt::IOSTAT_OK) return;
  std::string name;
  if (!read_fixed(get_text(p, SBT_NAME), "(A12)", &name, 12)) return;
  int s = 0;
  if (!selected_position(p, s)) return;
  // Without a chosen line there is no record to rename.
  if (s < 1 || s > SUBST_COUNT || s > SBT.capacity()) return;
  SBT[s].NAME = name;
  SBT[s].NUMBER = n;
  int st = 0;
  std::vector<int> selection;
  ui::DLG_LIST_GET_SELECTION(p, SBT_LIST, selection, st);
  // The new line keeps the columns of substation_line, with three blanks where the dash stood. The
  // position stays in the first six columns, so selected_position can still read it.
  if (!selection.empty())
    ui::DLG_LIST_SET_ITEM(p, SBT_LIST, selection.front(), rt::FMT("(I6,3X,I6,1X,A12)", {s, n, FText<12>(name)}), st);
  int target = n;
  SUBST_SET_NAME(target, name);
}

}  // namespace

// Goes from a bus to its area, and does nothing for a bus not in use.
void AREA_PAGE_FILL(int bus) {
  if (bus_in_use(bus)) area_show(BUS[bus].AREA);
}

ui::DialogTemplate AREA_PAGE_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = acdata_res::AREA;
  t.caption = "Area";
  auto& c = t.controls;
  // Label ids are handed out in call order, 1960 to 1968 for the nine labels here. They must stay
  // below the group box id 1980.
  int label = 1960;
  auto field = [&](int id, const char* text, int row, int group) {
    c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, text, row, 0, group));
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row, 1, group));
  };
  c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, "Area Number", 0, 0));
  c.push_back(DLG_CONTROL(AREA_BOX, ControlKind::COMBO_BOX, "", 0, 1, ui::DLG_SELF,
                          ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED));
  field(CODE, "Code", 1, ui::DLG_SELF);
  field(NAME, "Name", 2, ui::DLG_SELF);
  field(SWING, "Swing", 3, ui::DLG_SELF);
  field(INTERCHANGE, "Interchange", 4, ui::DLG_SELF);
  c.push_back(DLG_CONTROL(LOAD_MODEL, ControlKind::CHECK_BOX, "Define Area Load Model", 5, 0));
  constexpr int kGroupZip = 1980;
  ui::ControlTemplate g = DLG_CONTROL(kGroupZip, ControlKind::GROUP_BOX, "ZIP Model", 6, 0);
  g.col_span = 2;
  c.push_back(g);
  field(P_I, "% of Pc that is constant current", 0, kGroupZip);
  field(P_Z, "% of Pc that is constant impedance", 1, kGroupZip);
  field(Q_I, "% of Qc that is constant current", 2, kGroupZip);
  field(Q_Z, "% of Qc that is constant impedance", 3, kGroupZip);
  c.push_back(DLG_CONTROL(AREA_APPLY, ControlKind::PUSH_BUTTON, "Apply", 7, 1));
  return t;
}

ui::DialogTemplate SUBSTATION_PAGE_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = acdata_res::SUBSTATION;
  t.caption = "Substation";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(1981, ControlKind::STATIC_TEXT, "List of Substations:", 0, 0));
  ui::ControlTemplate list = DLG_CONTROL(SBT_LIST, ControlKind::LIST_BOX, "", 1, 0, ui::DLG_SELF, ui::DLG_STYLE_SORTED);
  list.col_span = 2;
  c.push_back(list);
  c.push_back(DLG_CONTROL(1982, ControlKind::STATIC_TEXT, "Number:", 2, 0));
  c.push_back(DLG_CONTROL(SBT_NUMBER, ControlKind::EDIT, "", 2, 1));
  c.push_back(DLG_CONTROL(1983, ControlKind::STATIC_TEXT, "Name:", 3, 0));
  c.push_back(DLG_CONTROL(SBT_NAME, ControlKind::EDIT, "", 3, 1));
  c.push_back(DLG_CONTROL(SBT_APPLY, ControlKind::PUSH_BUTTON, "Apply", 4, 1));
  return t;
}

void AREA_PAGES_REGISTER(Dialog& area, Dialog& substation, int& status) {
  ui::DLG_SET_CALLBACK(area, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { area_page_init(d); },
                       status);
  ui::DLG_SET_CALLBACK(area, AREA_BOX, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { area_select(d); }, status);
  ui::DLG_SET_CALLBACK(area, LOAD_MODEL, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { load_model_click(d); },
                       status);
  ui::DLG_SET_CALLBACK(area, AREA_APPLY, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { area_apply(d); }, status);
  ui::DLG_SET_CALLBACK(substation, ui::DLG_SELF, DlgEvent::INIT,
                       [](Dialog& d, int, DlgEvent) { substation_init(d); }, status);
  ui::DLG_SET_CALLBACK(substation, SBT_LIST, DlgEvent::SEL_CHANGE,
                       [](Dialog& d, int, DlgEvent) { substation_select(d); }, status);
  ui::DLG_SET_CALLBACK(substation, SBT_APPLY, DlgEvent::CLICKED,
                       [](Dialog& d, int, DlgEvent) { substation_apply(d); }, status);
}

}  // namespace kelvora::acdata
