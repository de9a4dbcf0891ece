// The AC Data dialog's frame: opening and closing, the pages on the tab
// control, the bus identification panel, the bus box and the neighbours.

#include <set>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dialogs/network/acdata_internal.h"
#include "files/case_network.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/topology/netadj.h"
#include "platform/ui/ui.h"

namespace kelvora {

// Runs the modal dialog from request to result: ACDATA_DIALOG_OPEN copies the request into the one
// Module, sets up the frame and its pages, and copies the request back when the dialog ends. The
// text in the bus box is the dialog's current bus; page code reads it through READ_BUS_ID, and a
// choice in either bus list goes through FULL_REFILL. GENUNIT2 is the working copy of GENUNIT,
// allocated on opening, refreshed when the Gen tab is entered and released on closing.
// ACDATA_OPEN_FOR_ELEMENT turns the text of an element row into such a request.
GenUnitTable GENUNIT2;

namespace acdata {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Labels and the group of the frame, which no code addresses.
constexpr int kGroupIdent = 1901, kLabelBus = 1902, kLabelArea = 1903, kLabelZone = 1904, kLabelSbt = 1905,
              kLabelNeighbours = 1906, kLabelRequired = 1907;

// Empty until ACDATA_SET_DRAW_HANDLER stores a handler; REQUEST_DRAW tests it before calling.
AcdataDrawHandler g_draw;

// The control in `focus` belongs to the page, not the frame: tab_change gives it the focus when
// the tab is entered.
struct PageInfo {
  int resource;
  const char* title;
  int focus;
};
// The position in this table is the tab number less one. frame_init attaches its pages in the same
// order and tab_change looks up kPages[index - 1], so a page moved here must move there too.
constexpr PageInfo kPages[7] = {{acdata_res::BUS, "Bus", 1005},       {acdata_res::GEN, "Gen", 1380},
                                {acdata_res::LOAD, "Load", 1346},     {acdata_res::SHUNT, "Shunt", 1420},
                                {acdata_res::BRANCH, "Branch", 1143}, {acdata_res::AREA, "Area", 1008},
                                {acdata_res::SUBSTATION, "Substation", 1543}};

// An unknown resource gives the frame, as the frame's own resource does.
Dialog& page_of(int resource) {
  Module& m = M();
  switch (resource) {
    case acdata_res::BUS: return m.bus;
    case acdata_res::GEN: return m.gen;
    case acdata_res::LOAD: return m.load;
    case acdata_res::SHUNT: return m.shunt;
    case acdata_res::BRANCH: return m.branch;
    case acdata_res::AREA: return m.area;
    case acdata_res::SUBSTATION: return m.substation;
    default: return m.frame;
  }
}

ui::DialogTemplate frame_template() {
  using namespace frame_id;
  ui::DialogTemplate t;
  t.resource = acdata_res::FRAME;
  t.caption = "AC Data";
  auto& c = t.controls;
  ui::ControlTemplate g = DLG_CONTROL(kGroupIdent, ControlKind::GROUP_BOX, "Bus Identification", 0, 0);
  // The group takes rows 0 to 7, like the tab control beside it, so the buttons can start at row
  // 8.
  g.row_span = 8;
  c.push_back(g);
  c.push_back(DLG_CONTROL(kLabelBus, ControlKind::STATIC_TEXT, "Bus No./Name", 0, 0, kGroupIdent));
  ui::ControlTemplate box = DLG_CONTROL(BUS_BOX, ControlKind::COMBO_BOX, "", 1, 0, kGroupIdent,
                                        ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED);
  box.col_span = 2;
  c.push_back(box);
  c.push_back(DLG_CONTROL(kLabelArea, ControlKind::STATIC_TEXT, "Area*", 2, 0, kGroupIdent));
  c.push_back(DLG_CONTROL(AREA, ControlKind::EDIT, "", 2, 1, kGroupIdent));
  c.push_back(DLG_CONTROL(kLabelZone, ControlKind::STATIC_TEXT, "Zone", 3, 0, kGroupIdent));
  c.push_back(DLG_CONTROL(ZONE, ControlKind::EDIT, "", 3, 1, kGroupIdent));
  c.push_back(DLG_CONTROL(kLabelSbt, ControlKind::STATIC_TEXT, "Substation", 4, 0, kGroupIdent));
  c.push_back(DLG_CONTROL(SUBSTATION, ControlKind::EDIT, "", 4, 1, kGroupIdent));
  c.push_back(DLG_CONTROL(kLabelNeighbours, ControlKind::STATIC_TEXT, "Neighbours", 5, 0, kGroupIdent));
  ui::ControlTemplate nb = DLG_CONTROL(NEIGHBOURS, ControlKind::COMBO_BOX, "", 6, 0, kGroupIdent, ui::DLG_STYLE_SORTED);
  nb.col_span = 2;
  c.push_back(nb);
  c.push_back(DLG_CONTROL(kLabelRequired, ControlKind::STATIC_TEXT, "* Required Entries", 7, 0, kGroupIdent));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 8, 0));
  c.push_back(DLG_CONTROL(DELETE, ControlKind::PUSH_BUTTON, "Delete", 9, 0));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 10, 0));
  // The pages beside the identification only: the buttons below both stay
  // at the dialog's foot however tall a page is.
  ui::ControlTemplate tab = DLG_CONTROL(TAB, ControlKind::TAB, "", 0, 1);
  tab.row_span = 8;
  c.push_back(tab);
  return t;
}

// The flag is set only after the last template is registered, so a failure part way makes the next
// opening start again from the first one.
void register_templates(int& status) {
  static bool done = false;
  if (done) return;
  for (const ui::DialogTemplate& t :
       {frame_template(), BUS_PAGE_TEMPLATE(), GEN_PAGE_TEMPLATE(), LOAD_PAGE_TEMPLATE(), SHUNT_PAGE_TEMPLATE(),
        BRANCH_PAGE_TEMPLATE(), AREA_PAGE_TEMPLATE(), SUBSTATION_PAGE_TEMPLATE()}) {
    ui::DLG_TEMPLATE_REGISTER(t, status);
    if (status != 0) return;
  }
  done = true;
}

// Choosing a bus in the bus box or the neighbour box.
void bus_select(Dialog& d, int control) {
  std::string id, name;
  if (control == frame_id::NEIGHBOURS) {
    const std::string line = get_text(d, frame_id::NEIGHBOURS);
    if (!read_fixed(line, "(A9,1X,A12)", &id, 9, &name, 12)) {
      MSG_BOX_STATUS(7500, "Invalid bus id");
      return;
    }
    // READ_BUS_ID looks at the bus box alone, so the chosen neighbour must stand there before the
    // pages are refilled.
    set_text(d, frame_id::BUS_BOX, line);
  } else if (!read_fixed(get_text(d, frame_id::BUS_BOX), "(A9,1X,A12)", &id, 9, &name, 12)) {
    MSG_BOX_STATUS(7500, "Invalid bus id");
    return;
  }
  const EXTNUM num = EXTNUM_FROM_TEXT(id);
  // An invalid number ends the choice without a message, while a valid number that no bus has gets
  // the warning below.
  if (!BUS_NUMBER_IS_VALID(num.main)) return;
  const int bus = BUS_FIND_INDEX_ALT(num);
  if (bus == 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Bus): Specified Bus does not exit!");
    return;
  }
  // With no second bus and a blank id, the Gen page falls back to the first unit of the bus.
  FULL_REFILL(bus, 0, FText<2>());
}

void tab_change(Dialog& d) {
  int s = 0;
  int index = 0;
  ui::DLG_GET_INT(d, frame_id::TAB, index, s);
  // Tabs count from 1, so the initial 0 also ends here.
  if (index < 1 || index > 7) return;
  const int resource = kPages[index - 1].resource;
  // The frame's own Apply serves the Bus tab; the Gen page has a button of its own.
  enable(d, frame_id::APPLY, resource == acdata_res::BUS);
  EXTNUM num;
  if (resource == acdata_res::BUS) {
    const int bus = READ_BUS_ID(num);
    if (bus != 0) BUS_SUMMARY_FILL(bus);
  } else if (resource == acdata_res::GEN) {
    // Entering the Gen tab starts again from the unit table, so edits that were only in the copy
    // are dropped. This must come before the fill, which reads the copy.
    GENUNIT2_REFRESH();
    const int bus = READ_BUS_ID(num);
    if (bus != 0) GEN_PAGE_FILL(bus, FText<2>());
  } else if (resource == acdata_res::LOAD) {
    const int bus = READ_BUS_ID(num);
    if (bus != 0) LOAD_PAGE_FILL(bus, FText<2>());
  }
  Dialog& page = page_of(resource);
  ui::DLG_SET_FOCUS(page, kPages[index - 1].focus, s);
}

void frame_init(Dialog& d) {
  Module& m = M();
  int s = 0;
  Dialog* pages[7] = {&m.bus, &m.gen, &m.load, &m.shunt, &m.branch, &m.area, &m.substation};
  for (int k = 0; k < 7; ++k) ui::DLG_TAB_ATTACH_PAGE(d, frame_id::TAB, k + 1, *pages[k], s);
  // A first page outside 1 to 7 falls back to tab 1, the Bus page.
  const int first = m.request.first_page >= 1 && m.request.first_page <= 7 ? m.request.first_page : 1;
  ui::DLG_SET_INT(d, frame_id::TAB, first, s);
  enable(d, frame_id::APPLY, first == ACDATA_PAGE_BUS);
  set_text(d, frame_id::AREA, "  ");
  set_text(d, frame_id::SUBSTATION, "  ");
  set_text(d, frame_id::ZONE, "  ");
  ui::DLG_LIST_SET_COUNT(d, frame_id::NEIGHBOURS, 0, s);
  ui::DLG_LIST_SET_COUNT(d, frame_id::NEIGHBOURS, 1, s);
  enable(d, frame_id::NEIGHBOURS, false);
  DLG_FILL_BUS_LIST(d, frame_id::BUS_BOX);

  // The Module outlives a single dialog, so the flag is cleared on each opening and set again only
  // once the requested bus is found. unit_show enables the Gen page's Draw button by it.
  m.opened_on_bus = false;
  // A main number of 0 means that no bus was asked for.
  if (m.request.bus.main == 0) {
    set_text(d, frame_id::BUS_BOX, " ");
    return;
  }
  const int bus = BUS_FIND_INDEX_ALT(m.request.bus);
  if (bus == 0) return;
  m.opened_on_bus = true;
  std::string line;
  BUS_FORMAT_NUMBER_NAME(bus, line);
  // Nine columns, a blank and twelve columns make the 22 that bus_select reads back.
  set_text(d, frame_id::BUS_BOX, line.substr(0, 22));
  // The result is 0 both when no second bus was requested and when the requested one is not found.
  const int other = m.request.bus2.main == 0 ? 0 : BUS_FIND_INDEX_ALT(m.request.bus2);
  FULL_REFILL(bus, other, m.request.id);
}

}  // namespace

// Built on the first call and not rebuilt between openings, so each opening has to set the state
// it relies on.
Module& M() {
  static Module module;
  return module;
}

// ------------------------------------------------------------ field helpers

namespace {
// Takes off blanks only, not tabs. Text of blanks alone is handled first, because substr would
// throw on the npos that the search returns.
std::string trim_both(std::string t) {
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  const std::size_t b = t.find_last_not_of(' ');
  return t.substr(a, b - a + 1);
}
}  // namespace

std::string trimmed(std::string_view text) { return trim_both(std::string(text)); }

namespace {
// Apply reads the fields back: a real too wide for its field is written
// whole rather than as asterisks, which would read as no number.
std::string fitted(std::string_view format, std::initializer_list<rt::Value> items, const rt::Value& value) {
  // Only `value` decides between the two; a unit text in `items` plays no part.
  return value.kind() == rt::Value::Kind::REAL ? rt::FMT_FIT_REAL(format, items) : rt::FMT(format, items);
}
}  // namespace

// For fields whose text is read back later, so no digits may be lost to the field width.
std::string field_text(std::string_view format, rt::Value value) { return trim_both(fitted(format, {value}, value)); }
std::string field_text(std::string_view format, rt::Value value, std::string_view unit) {
  return trim_both(fitted(format, {value, unit}, value));
}
// Keeps to the width of its format, for values that are displayed and not read back.
std::string shown_text(std::string_view format, rt::Value value) { return trim_both(rt::FMT(format, {value})); }
std::string shown_text(std::string_view format, rt::Value value, std::string_view unit) {
  return trim_both(rt::FMT(format, {value, unit}));
}

void set_text(Dialog& d, int id, std::string_view text) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, text, s);
}

std::string get_text(const Dialog& d, int id) {
  int s = 0;
  std::string t;
  ui::DLG_GET_TEXT(d, id, t, s);
  // The work text through which control texts pass holds 120 characters.
  if (t.size() > 120) t.resize(120);
  return t;
}

// A control whose state cannot be read counts as unchecked.
bool checked(const Dialog& d, int id) {
  int s = 0;
  bool c = false;
  ui::DLG_GET_CHECK(d, id, c, s);
  return s == 0 && c;
}

void set_check(Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_CHECK(d, id, on, s);
}

void enable(Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_ENABLE(d, id, on, s);
}

// Targets are filled in the order a, b, c, which must match the text items of the format; a null
// pointer adds no target. With "(A9,1X,A12)", `a` takes columns 1 to 9 and `b` columns 11 to 22.
bool read_fixed(std::string_view text, std::string_view format, std::string* a, std::size_t la, std::string* b,
                std::size_t lb, std::string* c, std::size_t lc) {
  std::vector<rt::Target> targets;
  if (a != nullptr) targets.push_back(rt::Target::text(*a, la));
  if (b != nullptr) targets.push_back(rt::Target::text(*b, lb));
  if (c != nullptr) targets.push_back(rt::Target::text(*c, lc));
  return rt::FORMAT_READ(text, format, targets) == rt::IOSTAT_OK;
}

// Status 0 shows no box and does not stop. For other values the answer of MSG_BOX_STATUS decides
// whether the caller gives up.
bool stops(int status) { return status != 0 && MSG_BOX_STATUS(status); }

// Called after stored elements have changed. On true the caller returns without refilling its
// page.
bool rebuild_stops() {
  int status = 0;
  NETWORK_BUILD_AFTER_READ(status);
  return stops(status);
}

// ------------------------------------------------------------ frame services

int READ_BUS_ID(EXTNUM& num) {
  std::string id;
  // Cleared first, so a box that cannot be read leaves the caller with an empty number and not an
  // old one.
  num = EXTNUM{};
  // Only the first nine columns count; the name after them is ignored.
  if (!read_fixed(get_text(M().frame, frame_id::BUS_BOX), "(A9)", &id, 9)) {
    MSG_BOX_STATUS(7500, "Invalid bus id");
    return 0;
  }
  num = EXTNUM_FROM_TEXT(id);
  // The result is 0 for an invalid number and for one no bus has, yet `num` keeps the number that
  // was read.
  if (!BUS_NUMBER_IS_VALID(num.main)) return 0;
  return BUS_FIND_INDEX_ALT(num);
}

// Reads the box anew on each call, so a handler acts on the bus that stands there now.
int PAGE_BUS() {
  EXTNUM num;
  return READ_BUS_ID(num);
}

void LIST_BUS_BRANCHES(int bus) {
  Dialog& page = M().branch;
  int s = 0;
  // Cleared before the check, so a bus that is not in use leaves an empty list, not the previous
  // bus's branches.
  ui::DLG_LIST_CLEAR(page, 1143, s);
  if (!bus_in_use(bus) || bus > NET_POINT.capacity()) return;
  // The entries of a bus form a chain: NET_POINT holds the first index, NEXT the following one,
  // and 0 ends it.
  for (int e = NET_POINT[bus]; e != 0; e = NET[e].NEXT) {
    const int other = NET[e].OTHER;
    std::string line;
    BUS_FORMAT_NUMBER_NAME(other, line);
    // Pads or cuts to 22 columns, so '#' stands in column 23 and the circuit starts in column 24.
    line.resize(22, ' ');
    line += '#';
    line += BRANCH[NET[e].BRANCH].CKT.view();
    ui::DLG_LIST_ADD(page, 1143, line, s);
  }
}

// The one id goes to the Gen, Load and Branch fills alike, whichever kind of element it names. On
// the Gen page an id that none of several units has leaves the unit fields as they were.
void FULL_REFILL(int bus, int other, const FText<2>& id) {
  BUS_SUMMARY_FILL(bus);
  GEN_PAGE_FILL(bus, id);
  LOAD_PAGE_FILL(bus, id);
  SHUNT_PAGE_FILL(bus);
  BRANCH_PAGE_FILL(bus, other, id);
  AREA_PAGE_FILL(bus);
}

// The dialog is told to close in both cases, but only after the handler has returned or the
// message has been shown.
void REQUEST_DRAW(DrawSymbol symbol, const DATA_DIALOG_REQUEST& element) {
  if (g_draw) {
    g_draw(symbol, element);
  } else {
    ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "AC Data", "No drawing window is open.");
  }
  ui::DLG_EXIT(M().frame, ui::IDCANCEL);
}


}  // namespace acdata

// ------------------------------------------------------------ opening

using acdata::M;

void ACDATA_SET_DRAW_HANDLER(AcdataDrawHandler handler) { acdata::g_draw = std::move(handler); }

ui::Dialog& ACDATA_DIALOG(int resource) { return acdata::page_of(resource); }

// The request travels both ways. When a data dialog is already busy or the frame cannot be set up,
// the caller's request stays unchanged.
void ACDATA_DIALOG_OPEN(DATA_DIALOG_REQUEST& request) {
  using namespace acdata;
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Module& m = M();
  m.request = request;
  int status = 0;
  register_templates(status);
  if (status == 0) ui::DLG_INIT(m.frame, acdata_res::FRAME, status);
  if (status != 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Bus Data", "Could not open dialog box");
    return;
  }
  // Raised only after the early returns; every path from here on reaches the line that lowers it.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  int s = 0;
  ui::DLG_SET_CALLBACK(m.frame, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { frame_init(d); }, s);
  ui::DLG_SET_CALLBACK(m.frame, frame_id::TAB, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { tab_change(d); },
                       s);
  for (int id : {frame_id::BUS_BOX, frame_id::NEIGHBOURS})
    ui::DLG_SET_CALLBACK(m.frame, id, DlgEvent::SEL_CHANGE, [](Dialog& d, int c, DlgEvent) { bus_select(d, c); }, s);
  for (const PageInfo& p : kPages) ui::DLG_LIST_ADD(m.frame, frame_id::TAB, p.title, s);

  for (const PageInfo& p : kPages) ui::DLG_INIT(page_of(p.resource), p.resource, status);
  // Each register call runs only while the status is still 0, so the first failure skips the rest
  // and the dialog is not run.
  if (status == 0) BUS_PAGE_REGISTER(m.bus, status);
  if (status == 0) GEN_PAGE_REGISTER(m.gen, status);
  if (status == 0) LOAD_PAGE_REGISTER(m.load, status);
  if (status == 0) SHUNT_PAGE_REGISTER(m.shunt, status);
  if (status == 0) BRANCH_PAGE_REGISTER(m.branch, status);
  if (status == 0) AREA_PAGES_REGISTER(m.area, m.substation, status);

  // The Gen page's copy of the unit table.
  int copy_status = 0;
  // The copy gets the capacity of GENUNIT, so that one index means the same unit in both tables.
  GENUNIT2.release();
  if (!GENUNIT2.allocate(GENUNIT.capacity(), GENUNIT_REC{})) copy_status = status::ALLOC_FAILED;
  if (copy_status == 0) GENUNIT2_REFRESH();

  if (status == 0 && copy_status == 0) {
    ui::DLG_MODAL(m.frame, status);
  } else if (copy_status != 0) {
    MSG_BOX_STATUS(copy_status);
  } else {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Bus Data", "Could not open dialog box");
  }

  // The teardown also runs when the dialog was never shown because a page or the copy failed.
  for (const PageInfo& p : kPages) ui::DLG_UNINIT(page_of(p.resource));
  ui::DLG_UNINIT(m.frame);
  DIALOG_OPEN_FLAG.store(L_FALSE);
  // gen_apply may have put the bus and id of a new unit into m.request; this is how the caller
  // learns them.
  request = m.request;
  GENUNIT2.release();
}

// True means that the text named an element and the opening was attempted, not that the dialog was
// shown. For example, "GU 101 2" asks for the Gen page, bus 101 and unit id 2.
bool ACDATA_OPEN_FOR_ELEMENT(std::string_view text) {
  std::vector<std::string> words;
  {
    std::string word;
    for (char c : text) {
      // Runs of blanks add no empty words.
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  if (words.size() < 2) return false;
  const std::string& kind = words[0];
  DATA_DIALOG_REQUEST request;
  request.origin = DLG_ORIGIN_ELEMENT;
  // In a branch row this word may hold two bus tokens run together, so that case sets the bus
  // again from the columns.
  request.bus = EXTNUM_FROM_TEXT(words[1]);
  request.id = "  ";
  // The row's own unit, load unit or branch is shown: with blank ids the
  // pages would show the bus's first element, not the one the row names.
  if (kind == "BU") {
    request.first_page = ACDATA_PAGE_BUS;
  } else if (kind == "GE" || kind == "GU") {
    request.first_page = ACDATA_PAGE_GEN;
    if (kind == "GU" && words.size() > 2) request.id = words[2];
  } else if (kind == "LO" || kind == "LU") {
    request.first_page = ACDATA_PAGE_LOAD;
    if (kind == "LU" && words.size() > 2) request.id = words[2];
  } else if (kind == "SH") {
    request.first_page = ACDATA_PAGE_SHUNT;
  } else if (kind == "C") {
    // A branch row's text is in columns: "C ", the two bus tokens of 8
    // characters each and the circuit in 2; a bus token may fill its 8
    // columns and run into the next without a blank.
    const std::string t(text.substr(0, std::min<std::size_t>(text.size(), 20)));
    // The columns add up to 2 + 8 + 8 + 2 = 20; a shorter row lacks part of the circuit.
    if (t.size() < 20) return false;
    const auto token = [](std::string f) {
      // For a blank token the search gives npos and the whole string is erased. In the next line
      // npos + 1 wraps to 0, which is harmless on the empty string.
      f.erase(0, f.find_first_not_of(' '));
      f.erase(f.find_last_not_of(' ') + 1);
      return f;
    };
    // The row "C      101     102 1" gives bus1 "101" from offset 2, bus2 "102" from offset 10 and
    // ckt "1" from offset 18.
    const std::string bus1 = token(t.substr(2, 8)), bus2 = token(t.substr(10, 8)), ckt = token(t.substr(18, 2));
    if (bus1.empty() || bus2.empty() || ckt.empty()) return false;
    request.first_page = ACDATA_PAGE_BRANCH;
    request.bus = EXTNUM_FROM_TEXT(bus1);
    request.bus2 = EXTNUM_FROM_TEXT(bus2);
    request.id = ckt;
  } else {
    return false;
  }
  ACDATA_DIALOG_OPEN(request);
  return true;
}

namespace acdata {

// Afterwards the copy may be unallocated, because GENUNIT is or because the allocation failed, so
// readers of the copy have to check for that.
void GENUNIT2_REFRESH() {
  if (!GENUNIT.allocated()) {
    GENUNIT2.release();
    return;
  }
  if (GENUNIT2.capacity() != GENUNIT.capacity()) {
    GENUNIT2.release();
    if (!GENUNIT2.allocate(GENUNIT.capacity(), GENUNIT_REC{})) return;
  }
  // Copies up to the capacity and not just the count, keeping each record and its NEXT link at the
  // same index.
  for (int k = 1; k <= GENUNIT.capacity(); ++k) GENUNIT2[k] = GENUNIT[k];
  GENUNIT2.set_count(GENUNIT.count());
}

}  // namespace acdata

}  // namespace kelvora
