// The Bus page of the AC Data dialog, with the frame's Apply and Delete.

#include <algorithm>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "dialogs/network/acdata_internal.h"
#include "files/case_network.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "platform/ui/ui.h"

namespace kelvora::acdata {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr int TYPE = 1005, STATUS = 2195, VOLTAGE = 1017, ANGLE = 1019, VLIMIT_INF = 1554, VLIMIT_SUP = 1555,
              VBASE = 1035, VSPEC = 1544, VMIN = 1460, VMAX = 1461, EXT_CONTROL = 1146, SHUNT_G = 1030,
              SHUNT_B = 1032, SHUNT_STATUS = 2181, DRAW = 1566;
constexpr int kGroupType = 1921, kGroupVoltage = 1922, kGroupControl = 1923, kGroupShunt = 1924;
// Ids are handed out in call order by BUS_PAGE_TEMPLATE, twelve in all, up to 1941.
constexpr int kLabels = 1930;  // 1930.. the labels of the fields

// Radians to degrees with pi taken as 3.14159265359.
constexpr double kRadToDeg = 1.0 / DEG_TO_RAD;

// Appends the unit to the number: 1.05 becomes "1.050 pu", right-aligned by the format.
std::string pu(double v, const char* format = "(F9.3,1X,A2)") { return field_text(format, v, "pu"); }

// ------------------------------------------------------------ voltage control

bool same_bus(const EXTNUM& a, const EXTNUM& b) { return EXTNUM_EQUAL(a, b); }

// Buses whose first generating unit controls the voltage of the bus with this number.
std::vector<int> controlling_gen_buses(const EXTNUM& num) {
  // GEN is indexed by bus and LIST gives the bus's first unit, 0 when there is none. Later units
  // of the same bus are not looked at. The result holds bus indices, not unit indices.
  std::vector<int> out;
  for (int j = 1; j <= BUS.count(); ++j) {
    if (j > GEN.capacity()) break;
    const int u = GEN[j].LIST;
    if (u >= 1 && u <= GENUNIT.capacity() && same_bus(GENUNIT[u].CTRLBUS, num)) out.push_back(j);
  }
  return out;
}

std::vector<int> controlling_shunts(const EXTNUM& num) {
  // Records whose bus number is 0 are passed over. The result holds indices into SHUNT.
  std::vector<int> out;
  for (int k = 1; k <= SHUNT_COUNT; ++k)
    if (SHUNT[k].SHTBUS.main != 0 && same_bus(SHUNT[k].CTRLBUS, num)) out.push_back(k);
  return out;
}

std::vector<int> controlling_branches(const EXTNUM& num) {
  std::vector<int> out;
  for (int k = 1; k <= BRANCH_COUNT; ++k)
    if (same_bus(BRANCH[k].BC, num)) out.push_back(k);
  return out;
}

// Gathers the devices that control this bus's voltage, wherever they stand, and opens only the
// fields that such devices can use. limits_to_devices hands the values out by the same split.
void fill_voltage_control(Dialog& p, int bus) {
  const EXTNUM num = BUS[bus].NUM;
  const std::vector<int> gens = controlling_gen_buses(num);
  const std::vector<int> shunts = controlling_shunts(num);
  const std::vector<int> branches = controlling_branches(num);
  const auto continuous = std::count_if(shunts.begin(), shunts.end(),
                                        [](int k) { return SHUNT[k].MODE == SHUNT_MODE_CONTINUOUS; });
  int s = 0;
  // Draw places a symbol of a bus the dialog was opened on, whether or not
  // devices control its voltage: one rule for every bus.
  enable(p, DRAW, M().opened_on_bus);
  const std::size_t total = gens.size() + shunts.size() + branches.size();
  // With no controlling device a setpoint or band has nothing to act on, so the fields are locked
  // and the list is emptied.
  if (total == 0) {
    enable(p, VSPEC, false);
    enable(p, VMIN, false);
    enable(p, VMAX, false);
    ui::DLG_LIST_SET_COUNT(p, EXT_CONTROL, 0, s);
    set_text(p, EXT_CONTROL, " ");
    enable(p, EXT_CONTROL, false);
    return;
  }
  enable(p, EXT_CONTROL, true);
  ui::DLG_LIST_SET_COUNT(p, EXT_CONTROL, 0, s);
  for (int j : gens) ui::DLG_LIST_ADD(p, EXT_CONTROL, "Gen at Bus:" + EXTNUM_TO_TEXT(BUS[j].NUM).str(), s);
  for (int k : shunts) ui::DLG_LIST_ADD(p, EXT_CONTROL, "Shunt at Bus:" + EXTNUM_TO_TEXT(SHUNT[k].SHTBUS).str(), s);
  for (int k : branches) ui::DLG_LIST_ADD(p, EXT_CONTROL, BRANCH_LABEL_TEXT(k).str(), s);
  // Generators and continuous shunts hold a setpoint, so either of them opens Vspec. The band is
  // opened by a branch or a shunt of whatever mode.
  enable(p, VSPEC, !gens.empty() || continuous > 0);
  enable(p, VMIN, !branches.empty() || !shunts.empty());
  enable(p, VMAX, !branches.empty() || !shunts.empty());
  // A single device is shown at once; list items count from 1. With several, the text stays empty
  // and the user opens the list.
  if (total == 1) {
    std::string line;
    ui::DLG_LIST_GET_ITEM(p, EXT_CONTROL, 1, line, s);
    set_text(p, EXT_CONTROL, line);
  } else {
    set_text(p, EXT_CONTROL, "");
  }
}

// ------------------------------------------------------------ page

void page_clear(Dialog& p) {
  int s = 0;
  ui::DLG_LIST_SET_COUNT(p, TYPE, 0, s);
  // The items are padded to three characters because bus_apply reads the box with "(A3)" and
  // compares against "PV " and "SW ".
  for (const char* t : {"PQ ", "PV ", "SW "}) ui::DLG_LIST_ADD(p, TYPE, t, s);
  set_text(p, TYPE, "  ");
  for (int id : {VOLTAGE, ANGLE, VMAX, VMIN, VLIMIT_SUP, VLIMIT_INF, VBASE, SHUNT_G, SHUNT_B}) set_text(p, id, "  ");
  ui::DLG_LIST_SET_COUNT(p, EXT_CONTROL, 0, s);
  ui::DLG_LIST_SET_COUNT(p, EXT_CONTROL, 1, s);
  enable(p, EXT_CONTROL, false);
}

// The voltage-control band of bus i given to its controlling shunts and branches.
void limits_to_devices(int i, double vmin, double vmax, double vspec) {
  const EXTNUM num = BUS[i].NUM;
  for (int k : controlling_shunts(num)) {
    SHUNT_REC& r = SHUNT[k];
    // A discrete shunt works within the band. A continuous one holds a single value, so both its
    // limits are set to the setpoint. A shunt in another mode is left alone.
    if (r.MODE == SHUNT_MODE_DISCRETE) {
      r.VMAX = vmax;
      r.VMIN = vmin;
    } else if (r.MODE == SHUNT_MODE_CONTINUOUS) {
      r.VMAX = vspec;
      r.VMIN = vspec;
    }
  }
  for (int k : controlling_branches(num)) {
    BRANCH[k].VMIN = vmin;
    BRANCH[k].VMAX = vmax;
  }
}

// The dialog passed in is ignored: the handler is called from the frame's Apply and from the
// page's Draw, and it needs both dialogs, so it takes them from the module.
void bus_apply(Dialog&, int control) {
  Module& m = M();
  Dialog& p = m.bus;
  Dialog& f = m.frame;
  const std::string box = get_text(f, frame_id::BUS_BOX);

  // Bus id: the first list-directed item; the name follows it.
  FText<9> id;
  {
    const rt::Target t = rt::Target::of(id);
    if (rt::LIST_READ(box, std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK) {
      MSG_BOX_STATUS(7500, "Invalid bus id");
      return;
    }
  }
  BusRecord& w = BUS_WORK;
  w.NUM = EXTNUM_FROM_TEXT(id.view());
  {
    // The name is what follows the id in the box. For "101  NORTH" the id is "101", the rest is
    // cut to 20 characters, its leading blanks are dropped, and "NORTH" is read as up to twelve
    // characters. Without a name the rest is empty.
    const std::string token = id.trimmed();
    const std::size_t at = box.find(token);
    std::string rest = at == std::string::npos ? std::string() : box.substr(at + token.size(), 20);
    const std::size_t a = rest.find_first_not_of(' ');
    rest = a == std::string::npos ? std::string() : rest.substr(a);
    std::string name;
    if (!read_fixed(rest, "(A12)", &name, 12)) {
      MSG_BOX_STATUS(7500, "Invalid bus name");
      return;
    }
    w.NAME = name;
  }
  if (w.NUM.main < 1) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Bus): Invalid Bus Number!");
    return;
  }
  const int existing = BUS_FIND_INDEX_ALT(w.NUM);
  // For a known bus the staging record starts from the stored one, so fields that the page does
  // not offer keep their values.
  if (existing != 0) w = BUS[existing];

  std::string type;
  if (!read_fixed(get_text(p, TYPE), "(A3)", &type, 3)) {
    MSG_BOX_STATUS(7500, "Invalid bus type");
    return;
  }
  // A text other than PV or SW counts as PQ, type 0.
  w.TB = type == "PV " ? 2 : type == "SW " ? 3 : 0;

  bool failed = false;
  const bool in_service = checked(p, STATUS);
  w.STATUS = TO_LOGICAL(in_service);
  w.AREA = DLG_READ_INT(f, frame_id::AREA, "Area");
  if (w.AREA < 1 || w.AREA > 1000) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Invalid Area Number!");
    failed = true;
  }
  w.SBT = DLG_READ_INT(f, frame_id::SUBSTATION, "Substation");
  w.ZONE = DLG_READ_INT(f, frame_id::ZONE, "Zone");
  if (w.ZONE < 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Invalid Zone Number!");
    failed = true;
  }
  if (existing != 0) {
    // Branches are closed only when the bus goes from out of service to in service. A bus that was
    // already in service keeps the branches that were opened one by one.
    if (in_service && !IS_TRUE(BUS[existing].STATUS)) BUS_CLOSE_BRANCHES(existing);
    if (!in_service) BUS_OPEN_BRANCHES(existing);
  }
  w.SS = TO_LOGICAL(checked(p, SHUNT_STATUS));
  const double vspec = DLG_READ_REAL(p, VSPEC, "Vspec");
  const double vmax = DLG_READ_REAL(p, VMAX, "Vmax");
  const double vmin = DLG_READ_REAL(p, VMIN, "Vmin");
  w.VSPEC = vspec;
  w.VCHI = vmax;
  w.VCLO = vmin;
  w.VMAX = DLG_READ_REAL(p, VLIMIT_SUP, "VLimitSup");
  w.VMIN = DLG_READ_REAL(p, VLIMIT_INF, "VLimitInf");
  // Entered in MW and MVAR, kept in per unit: 50 MVAR on a base of 100 becomes 0.5.
  // BUS_SUMMARY_FILL multiplies by the same base.
  w.GC = DLG_READ_REAL(p, SHUNT_G, "G") / SYSTEM_MVA_BASE;
  w.BC = DLG_READ_REAL(p, SHUNT_B, "B") / SYSTEM_MVA_BASE;
  w.UM = DLG_READ_REAL(p, VOLTAGE, "Voltage");
  // U2 is the square of UM and has to be updated together with it.
  w.U2 = w.UM * w.UM;
  w.UA = DLG_READ_REAL(p, ANGLE, "Angle");
  w.KV = DLG_READ_REAL(p, VBASE, "Base");
  // Written as a negated comparison so that a NaN is refused along with zero and negative values.
  if (!(w.KV > 0.0)) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Invalid Vbase value!");
    failed = true;
  }
  // The checks above only set the flag, so each bad value has shown its own message before the bus
  // is given up.
  if (failed) return;

  int bus = existing;
  if (existing != 0) {
    // These comparisons need the old values in BUS[existing], so they must come before
    // BUS_SET_DATA. Devices are written only when the value on the page differs from the stored
    // one.
    if (vspec != BUS[existing].VSPEC) GEN_VSPEC_TO_UNITS(existing, vspec);
    if (vmax != BUS[existing].VCHI || vmin != BUS[existing].VCLO) limits_to_devices(existing, vmin, vmax, vspec);
    BUS_SET_DATA(existing);
  } else {
    // A new bus takes its entered voltage as the setpoint.
    w.VSPEC = w.UM;
    int status = 0;
    BUS_STORE_STAGED(status);
    if (stops(status)) return;
    // A refused number stores nothing: there is no new bus to go on with.
    if (status != 0) return;
    DLG_FILL_BUS_LIST(f, frame_id::BUS_BOX);
    // The new bus is the last in the table. The list is refilled before the text is set, and the
    // text is cut to 22 characters, nine for the number, a blank and twelve for the name, which is
    // the layout bus_delete reads.
    bus = BUS.count();
    std::string line;
    BUS_FORMAT_NUMBER_NAME(bus, line);
    set_text(f, frame_id::BUS_BOX, line.substr(0, 22));
  }
  LOAD_STORE_TEMP_FIELDS(bus);
  // The number is kept apart because the index may no longer fit after the rebuild.
  const EXTNUM stored = w.NUM;
  if (rebuild_stops()) return;
  // The build may have moved the bus; find it again by its number.
  bus = BUS_FIND_INDEX_ALT(stored);
  if (bus != 0) {
    // The other pages are filled again for this bus with blank ids; the branch page also gets 0 as
    // its other bus, so it shows no branch, only the list.
    GEN_PAGE_FILL(bus, FText<2>());
    LOAD_PAGE_FILL(bus, FText<2>());
    SHUNT_PAGE_FILL(bus);
    BRANCH_PAGE_FILL(bus, 0, FText<2>());
    AREA_PAGE_FILL(bus);
    BUS_SUMMARY_FILL(bus);
  }
  // A dialog opened on this page for a newly drawn symbol hands the number back and closes; only
  // otherwise does Draw ask for a symbol.
  if (m.request.origin == DLG_ORIGIN_NEW_SYMBOL && m.request.first_page == ACDATA_PAGE_BUS) {
    m.request.bus = stored;
    ui::DLG_EXIT(f, ui::IDOK);
  } else if (control == DRAW) {
    DATA_DIALOG_REQUEST element;
    element.bus = stored;
    REQUEST_DRAW(DrawSymbol::BUS, element);
  }
}

void bus_delete(Dialog& f) {
  std::string id, name;
  if (!read_fixed(get_text(f, frame_id::BUS_BOX), "(A9,1X,A12)", &id, 9, &name, 12)) {
    MSG_BOX_STATUS(7500, "Invalid bus id");
    return;
  }
  const EXTNUM num = EXTNUM_FROM_TEXT(id);
  if (!BUS_NUMBER_IS_VALID(num.main)) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Bus): Invalid Bus Number!");
    return;
  }
  // A valid number that belongs to no bus ends here without a message.
  if (BUS_FIND_INDEX_ALT(num) == 0) return;
  std::string question = rt::FMT("('Are you sure you want to remove bus ',A9,1X,A12,' ?')",
                                 {EXTNUM_TO_TEXT(num), FText<12>(name)});
  if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Delete Bus", question) != ui::BoxAnswer::YES) return;
  // Removal is followed by the data check and the rebuild, and the page and the bus list are
  // refreshed only if neither stops the work.
  BUS_REMOVE(num);
  int status = 0;
  CASE_DATA_CHECK(status);
  if (stops(status)) return;
  if (rebuild_stops()) return;
  page_clear(M().bus);
  DLG_FILL_BUS_LIST(f, frame_id::BUS_BOX);
}

}  // namespace

void BUS_SUMMARY_FILL(int bus) {
  Module& m = M();
  Dialog& f = m.frame;
  Dialog& p = m.bus;
  if (!bus_in_use(bus)) return;
  const BusRecord& b = BUS[bus];
  int s = 0;
  enable(f, frame_id::NEIGHBOURS, true);
  set_text(f, frame_id::AREA, field_text("(I10)", b.AREA));
  set_text(f, frame_id::SUBSTATION, field_text("(I10)", b.SBT));
  set_text(f, frame_id::ZONE, field_text("(I10)", b.ZONE));

  std::vector<int> neighbours;
  if (bus <= NET_POINT.capacity()) {
    // Follows the bus's chain of network entries up to the 0 link. Parallel branches lead to the
    // same bus more than once, so each neighbour is added only the first time it turns up.
    for (int e = NET_POINT[bus]; e != 0; e = NET[e].NEXT)
      if (std::find(neighbours.begin(), neighbours.end(), NET[e].OTHER) == neighbours.end())
        neighbours.push_back(NET[e].OTHER);
  }
  ui::DLG_LIST_CLEAR(f, frame_id::NEIGHBOURS, s);
  for (int j : neighbours) ui::DLG_LIST_ADD(f, frame_id::NEIGHBOURS, BUS_LIST_ITEM_TEXT(j), s);

  FText<3> type("   ");
  BUS_TYPE_TEXT(b.TB, type);
  // The items are left-adjusted: "PQ ", "PV ", "SW ".
  std::string shown = type.str();
  // A text of blanks only has no first character to keep and is erased whole; resize then pads to
  // three characters, so " PV" ends up as "PV ", the form of the list item.
  shown.erase(0, shown.find_first_not_of(' ') == std::string::npos ? shown.size() : shown.find_first_not_of(' '));
  shown.resize(3, ' ');
  set_text(p, TYPE, shown);
  set_check(p, STATUS, IS_TRUE(b.STATUS));
  set_text(p, VOLTAGE, pu(b.UM, "(F6.3,1X,A2)"));
  set_text(p, ANGLE, field_text("(F8.3)", b.UA * kRadToDeg));
  set_text(p, VLIMIT_INF, pu(b.VMIN));
  set_text(p, VLIMIT_SUP, pu(b.VMAX));
  set_text(p, VBASE, field_text("(F9.3,1X,A2)", b.KV, "kV"));
  set_text(p, VSPEC, pu(b.VSPEC));
  set_text(p, VMIN, pu(b.VCLO));
  set_text(p, VMAX, pu(b.VCHI));
  set_text(p, SHUNT_G, field_text("(F9.3,1X,A2)", b.GC * SYSTEM_MVA_BASE, "MW"));
  set_text(p, SHUNT_B, field_text("(F9.3,1X,A4)", b.BC * SYSTEM_MVA_BASE, "MVAR"));
  set_check(p, SHUNT_STATUS, IS_TRUE(b.SS));
  fill_voltage_control(p, bus);
}

ui::DialogTemplate BUS_PAGE_TEMPLATE() {
  ui::DialogTemplate t;
  t.resource = acdata_res::BUS;
  t.caption = "Bus";
  auto& c = t.controls;
  int label = kLabels;
  auto field = [&](int id, const char* text, int row, int group) {
    c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, text, row, 0, group));
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row, 1, group));
  };
  c.push_back(DLG_CONTROL(kGroupType, ControlKind::GROUP_BOX, "Type* and Status", 0, 0));
  c.push_back(DLG_CONTROL(TYPE, ControlKind::COMBO_BOX, "", 0, 0, kGroupType));
  c.push_back(DLG_CONTROL(STATUS, ControlKind::CHECK_BOX, "Status", 0, 1, kGroupType));
  c.push_back(DLG_CONTROL(kGroupVoltage, ControlKind::GROUP_BOX, "Voltage", 1, 0));
  field(VOLTAGE, "Voltage*(pu)", 0, kGroupVoltage);
  field(ANGLE, "Angle (deg)", 1, kGroupVoltage);
  field(VLIMIT_INF, "VLimitInf", 2, kGroupVoltage);
  field(VLIMIT_SUP, "VLimitSup", 3, kGroupVoltage);
  field(VBASE, "V Base*(kV)", 4, kGroupVoltage);
  c.push_back(DLG_CONTROL(kGroupControl, ControlKind::GROUP_BOX, "Voltage Control", 0, 1));
  field(VSPEC, "Vspec", 0, kGroupControl);
  field(VMIN, "Vmin", 1, kGroupControl);
  field(VMAX, "Vmax", 2, kGroupControl);
  c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, "External Voltage Control", 3, 0, kGroupControl));
  ui::ControlTemplate ext = DLG_CONTROL(EXT_CONTROL, ControlKind::COMBO_BOX, "", 4, 0, kGroupControl,
                                        ui::DLG_STYLE_EDITABLE);
  ext.col_span = 2;
  c.push_back(ext);
  c.push_back(DLG_CONTROL(kGroupShunt, ControlKind::GROUP_BOX, "Bus Fixed Shunt", 1, 1));
  field(SHUNT_G, "G", 0, kGroupShunt);
  field(SHUNT_B, "B", 1, kGroupShunt);
  c.push_back(DLG_CONTROL(SHUNT_STATUS, ControlKind::CHECK_BOX, "Shunt Status", 2, 0, kGroupShunt));
  c.push_back(DLG_CONTROL(label++, ControlKind::STATIC_TEXT, "* Obligatory entries", 2, 0));
  c.push_back(DLG_CONTROL(DRAW, ControlKind::PUSH_BUTTON, "Draw", 2, 1));
  return t;
}

void BUS_PAGE_REGISTER(Dialog& page, int& status) {
  // Apply and Delete belong to the frame, not to this page, so their handlers are set on the frame
  // and act on the bus whichever page is in front.
  Dialog& f = M().frame;
  ui::DLG_SET_CALLBACK(page, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { page_clear(d); }, status);
  ui::DLG_SET_CALLBACK(page, DRAW, DlgEvent::CLICKED, [](Dialog& d, int c, DlgEvent) { bus_apply(d, c); }, status);
  ui::DLG_SET_CALLBACK(f, frame_id::APPLY, DlgEvent::CLICKED,
                       [](Dialog& d, int c, DlgEvent) { bus_apply(d, c); }, status);
  ui::DLG_SET_CALLBACK(f, frame_id::DELETE, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { bus_delete(d); },
                       status);
}

}  // namespace kelvora::acdata
