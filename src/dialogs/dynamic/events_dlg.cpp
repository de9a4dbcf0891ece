// The time-domain simulation events dialog.

#include "dialogs/dynamic/events_dlg.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dialogs/network/dlg_values.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "steady/dclink.h"

namespace kelvora {

// Runs the dialog that edits the contingencies in TDSCTG and their events. TDS_EVENTS_DLG_OPEN
// fills the controls and registers proc, which routes each control's notice to one action. A
// chosen event goes from TDSCTG through g_edit into the fields; Add and Update go from the fields
// through EVENT_STAGED and its validation back into TDSCTG, at once and without waiting for Save.
// Which fields count depends on the event type: describe must have set the shared EVENT_FIELD_DESC
// for that type before fields are enabled, filled or read.
std::function<bool(std::string_view, std::string&)> TDS_EVENTS_SAVE_FILE_DIALOG;

namespace {

using namespace evdlg;
using dlgvalues::set_enable;
using dlgvalues::set_text;
using dlgvalues::text_of;
using ui::ControlKind;
using ui::DLG_CONTROL;
using ui::Dialog;
using ui::DlgEvent;

// Ids of the frames and fixed labels that the template alone refers to. They must differ from the
// evdlg ids, since controls are addressed by id.
constexpr int kGroupCtg = 4301, kGroupEvent = 4302, kGroupTime = 4303;
constexpr int kLabelTitle = 4310, kLabelList = 4311, kLabelHeading = 4312, kLabelTotal = 4313, kLabelType = 4314;

// The event shown in the Event Definition fields.
struct EditEvent {
  int type = 0;
  EXTNUM b1, b2;
  // Two characters that hold either a circuit or a mode, depending on the event type.
  FText<2> code = "0 ";
  double v1 = 0.0, v2 = 0.0, v3 = 0.0, time = 0.0;
};
// Holds the event last loaded from a contingency; the fields themselves are read into
// EVENT_STAGED, not back into this.
EditEvent g_edit;
// Both count from 1, and 0 means that no event is chosen. They are positions, so they go stale
// when contingencies or events move.
int g_ref_ctg = 0, g_ref_event = 0;  // the event Update Event overwrites
// Entry t - 1 is the list text of event type t; filled each time the dialog opens.
std::vector<std::string> g_type_list;

void set_caption(Dialog& d, int id, std::string_view t) { set_text(d, id, t); }

// Ten characters with five decimals, so 1.5 becomes "   1.50000" and the columns of the event list
// line up.
std::string fixed10(double v) { return rt::FMT("(F10.5)", {v}); }

// A value field's text: F10.5, or the value whole where it does not fit,
// so that a field left as shown reads back as the value the event holds.
std::string field_text(double v) { return rt::FMT_FIT_REAL("(F10.5)", v); }

// The leading integer of a text, read free format; false when there is none.
bool leading_int(const std::string& text, int& value) {
  // "12 text" gives 12, while "abc", "-" and "3abc" give false. The value is written only on
  // success, so the caller's variable keeps what it had.
  std::string t = dynfields::trim(text);
  std::size_t n = 0;
  if (n < t.size() && (t[n] == '-' || t[n] == '+')) ++n;
  const std::size_t digits = n;
  while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
  if (n == digits) return false;
  // "3abc" is a name being typed, not contingency 3 with a name.
  if (n < t.size() && t[n] != ' ' && t[n] != ',' && t[n] != '/') return false;
  // stoi throws when the digits do not fit an int; that counts as no number.
  try {
    value = std::stoi(t.substr(0, n));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// A real read free format from a field; false when it cannot be read or is
// not a finite number.
bool field_real(const Dialog& d, int id, double& value) {
  const std::string t = dynfields::trim(text_of(d, id));
  if (t.empty()) return false;
  // Reads into a local first, so the caller's value is untouched when the text is empty,
  // unreadable or not finite.
  double v = 0.0;
  const rt::Target tg[] = {rt::Target::of(v)};
  if (rt::LIST_READ_FINITE(t, tg) != rt::IOSTAT_OK) return false;
  value = v;
  return true;
}

// The contingency number of the contingency field: 1 to the contingency
// count, or 0 when the text does not name one.
int ctg_number(const Dialog& d) {
  int k = 0;
  // The text of a chosen line starts with the number ctg_line wrote, and that number is the index
  // into TDSCTG.
  if (!leading_int(text_of(d, CTG), k)) return 0;
  return k >= 1 && k <= TDSCTG_COUNT() ? k : 0;
}

std::string ctg_line(int k) {
  // The fixed width keeps the sorted combo box in number order: "   2" comes before "  10", where
  // plain "10" would come before "2".
  std::string s = rt::FMT("(I4)", {k});
  s += ' ';
  s += TDSCTG[k].NAME.view();
  return s;
}

// The index i is 0-based. The line must begin with the type, which choose_event reads back from
// it, and the time stands before V3 as in the heading above the list.
std::string event_line(const TDSCTG_REC& c, int i) {
  std::string s = rt::FMT("(I4)", {c.EVENTTYPE[static_cast<std::size_t>(i)]});
  s += ' ';
  s += EXTNUM_TO_TEXT(c.B1[static_cast<std::size_t>(i)]).view();
  s += ' ';
  s += EXTNUM_TO_TEXT(c.B2[static_cast<std::size_t>(i)]).view();
  s += ' ';
  s += c.CRCID[static_cast<std::size_t>(i)].view();
  for (double v : {c.V1[static_cast<std::size_t>(i)], c.V2[static_cast<std::size_t>(i)],
                   c.TIME[static_cast<std::size_t>(i)], c.V3[static_cast<std::size_t>(i)]})
    s += ' ' + fixed10(v);
  return s;
}

void fill_ctg_list(Dialog& d) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, CTG, s);
  for (int k = 1; k <= TDSCTG_COUNT(); ++k) ui::DLG_LIST_ADD(d, CTG, ctg_line(k), s);
  // With a blank text ctg_number gives 0, so no contingency counts as chosen until the user picks
  // one or add_ctg sets the text.
  set_text(d, CTG, " ");
}

void fill_event_list(Dialog& d, int k) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, EVENTS, s);
  // A number outside the table just leaves the list empty.
  if (k < 1 || k > TDSCTG_CAPACITY) return;
  const TDSCTG_REC& c = TDSCTG[k];
  // Bounds the loop by the size of the event arrays. Lines are added in event order, so line s of
  // the list is event s of the contingency.
  const int n = std::min(c.NEV, TDSCTG_EVENTS);
  for (int i = 0; i < n; ++i) ui::DLG_LIST_ADD(d, EVENTS, event_line(c, i), s);
}

// Asks the event code of the type to describe its fields; the answer arrives in the global
// EVENT_FIELD_DESC and replaces that of the type described before.
void describe(int type) {
  int st = 0;
  bool changed = false;
  TDS_EVENT_DISPATCH(EVENT_MODE_DESCRIBE, st, changed, type);
}

// ---------------------------------------------------------------- bus lists

void list_add(Dialog& d, int id, const std::string& text) {
  int s = 0;
  ui::DLG_LIST_ADD(d, id, text, s);
}

std::string number_name(int bus) {
  std::string t;
  BUS_FORMAT_NUMBER_NAME(bus, t);
  return t;
}

// The layout is read back by position in read_fields. With a label of 9 characters and a name of
// 12, the circuit begins at 9 + 3 + 12 + 2 = 26.
std::string branch_line(int other, const FText<2>& ckt) {
  std::string s(BUS_LABEL_TEXT(other).view());
  s += "   ";
  s += BUS_GET_NAME(other).view();
  s += " #";
  s += ckt.view();
  return s;
}

void fill_bus1(Dialog& d) {
  const int kind = EVENT_FIELD_DESC.bus1_list;
  int s = 0;
  ui::DLG_LIST_CLEAR(d, BUS1, s);
  const int b = BUS_FIND_INDEX(g_edit.b1);
  // The bus of the loaded event in the form of the list lines, or a blank when its number is not
  // in the network.
  std::string shown = b > 0 ? number_name(b) : " ";
  switch (kind) {
    case 1: DLG_FILL_BUS_LIST(d, BUS1); break;
    case 2: DLG_FILL_GEN_BUSES(d, BUS1); break;
    case 3:
      shown = " ";
      for (int i = 1; i <= BINF_COUNT(); ++i) {
        const int k = BUS_FIND_INDEX(BINF[i].bus);
        if (k < 1) continue;
        shown = number_name(k);
        list_add(d, BUS1, shown);
      }
      break;
    // Here the field holds a location type instead of a bus: the number 0 to 3 is carried in the
    // main part of b1, and fill_bus2 uses it to decide what to list.
    case 4:
      for (const char* t : {"0 Whole System", "1 Area", "2 Zone", "3 Bus"}) list_add(d, BUS1, t);
      shown = std::string(EXTNUM_TO_TEXT(EXTNUM{g_edit.b1.main, 0}).view());
      break;
    case 8:
      for (int p = 1; p <= DCPOLE_COUNT(); ++p) {
        // Offers the rectifier buses of the DC poles; the matching inverter buses follow in list 9
        // of fill_bus2.
        const int k = BUS_FIND_INDEX(P1[p].RECBUS);
        if (k > 0) list_add(d, BUS1, number_name(k));
      }
      break;
    default: shown = " "; break;
  }
  set_text(d, BUS1, shown);
}

// A list with nothing to offer for this bus 1 (unit groups of a number that
// is no bus, a location type other than area, zone or bus) is left as it was.
void fill_bus2(Dialog& d, const EXTNUM& b1, const EXTNUM& b2, const FText<2>& code) {
  const int kind = EVENT_FIELD_DESC.bus2_list;
  int s = 0;
  const int i1 = BUS_FIND_INDEX(b1);
  const int i2 = BUS_FIND_INDEX(b2);
  switch (kind) {
    // The buses at the other end of each branch of bus 1, found by walking its adjacency chain
    // until entry 0. The chain exists only once the network pointers are allocated.
    case 5:
      ui::DLG_LIST_CLEAR(d, BUS2, s);
      if (i1 > 0 && NET_POINT.allocated()) {
        for (int e = NET_BUS_FIRST_ENTRY(i1); e != 0; e = NET_ENTRY_NEXT(e))
          list_add(d, BUS2, branch_line(NET_ENTRY_OTHER_BUS(e), BRANCH_GET_CIRCUIT_ID(NET_ENTRY_BRANCH(e))));
      }
      set_text(d, BUS2, i2 > 0 ? branch_line(i2, code) : "  ");
      return;
    case 6: {
      if (i1 > 0) {
        ui::DLG_LIST_CLEAR(d, BUS2, s);
        int last = 0, lines = 0;
        for (int u = GEN[i1].LIST; u != 0; u = GENUNIT[u].NEXT) {
          // A group is listed when it differs from that of the unit before, so units of groups 1,
          // 1, 2 give two lines. This relies on units of one group being neighbours in the chain.
          if (GENUNIT[u].GROUP == last) continue;
          last = GENUNIT[u].GROUP;
          list_add(d, BUS2, rt::FMT("(I2)", {last}));
          ++lines;
        }
        // A bus without units leaves nothing to choose, so the field is disabled even though the
        // event type uses it.
        set_enable(d, BUS2, lines > 0);
      }
      set_text(d, BUS2, std::string(EXTNUM_TO_TEXT(EXTNUM{b2.main, 0}).view()));
      return;
    }
    case 7:
      // The location type chosen as bus 1 decides the list: 1 areas, 2 zones, 3 buses.
      if (b1.main == 1) {
        ui::DLG_LIST_CLEAR(d, BUS2, s);
        for (int a = 1; a <= 1000; ++a) {
          // Every area number from 1 to 1000 is tried, and those without buses are left out.
          if (!AREA_HAS_BUSES(a)) continue;
          list_add(d, BUS2, rt::FMT("(I5)", {a}) + " " + std::string(AREA_GET_NAME(a).view()));
        }
      } else if (b1.main == 2) {
        ui::DLG_LIST_CLEAR(d, BUS2, s);
        for (int z = 1; z <= ZONE_COUNT(); ++z) list_add(d, BUS2, rt::FMT("(I5)", {ZONE_NUMBER(z)}));
      } else if (b1.main == 3) {
        DLG_FILL_BUS_LIST(d, BUS2);
      }
      set_enable(d, BUS2, true);
      set_text(d, BUS2, std::string(EXTNUM_TO_TEXT(EXTNUM{b2.main, 0}).view()));
      return;
    case 9:
      ui::DLG_LIST_CLEAR(d, BUS2, s);
      if (i1 > 0) {
        for (int p = 1; p <= DCPOLE_COUNT(); ++p) {
          // The inverter buses of the poles whose rectifier is bus 1. The pole takes the place of
          // the circuit in the line, so read_fields picks it up in the same way.
          if (!EXTNUM_EQUAL(P1[p].RECBUS, b1)) continue;
          const int k = BUS_FIND_INDEX(P1[p].INVBUS);
          if (k > 0) list_add(d, BUS2, branch_line(k, P1[p].POLE));
        }
      }
      set_text(d, BUS2, i2 > 0 ? branch_line(i2, code) : "  ");
      return;
    default:
      ui::DLG_LIST_CLEAR(d, BUS2, s);
      set_text(d, BUS2, " ");
      return;
  }
}

// ---------------------------------------------------------------- event fields

void setup_fields(Dialog& d, int type) {
  const EditEvent& e = g_edit;
  // The values are written for all fields here; those the type does not use are set to 0.0 further
  // down.
  set_text(d, V1, field_text(e.v1));
  set_text(d, V2, field_text(e.v2));
  set_text(d, V3, field_text(e.v3));
  set_text(d, TIME, field_text(e.time));
  // Has to come before anything is read through f, which otherwise still describes the previous
  // type.
  describe(type);
  const EVENT_FIELD_DESC_REC& f = EVENT_FIELD_DESC;
  set_enable(d, BUS1, f.use_bus1);
  // Enabled before the lists are filled, because fill_bus2 may disable the field again when bus 1
  // has no unit groups.
  set_enable(d, BUS2, f.use_bus2);
  set_enable(d, MODE, f.use_mode);
  set_enable(d, V1, f.use_v1);
  set_enable(d, V2, f.use_v2);
  set_enable(d, V3, f.use_v3);
  set_enable(d, TIME, f.use_time);
  set_caption(d, BUS1_LABEL, f.label_bus1.view());
  set_caption(d, BUS2_LABEL, f.label_bus2.view());
  set_caption(d, MODE_LABEL, f.label_mode.view());
  set_caption(d, V1_LABEL, f.label_v1.view());
  set_caption(d, V2_LABEL, f.label_v2.view());
  set_caption(d, V3_LABEL, f.label_v3.view());
  if (f.use_bus1) {
    fill_bus1(d);
  } else {
    set_text(d, BUS1, " ");
  }
  if (f.use_bus2) {
    fill_bus2(d, e.b1, e.b2, e.code);
  } else {
    set_text(d, BUS2, " ");
  }
  set_text(d, MODE, f.use_mode ? std::string(e.code.view()) : std::string(" "));
  if (!f.use_v1) set_text(d, V1, "0.0");
  if (!f.use_v2) set_text(d, V2, "0.0");
  if (!f.use_v3) set_text(d, V3, "0.0");
  // Add Event stays off until the time field reports a change, which proc answers by enabling it.
  set_enable(d, ADD_EVENT, false);
}

// With all set, the type and the event list go too, for a change of contingency; without it they
// stay, for a change of type. The entries of the bus 1 list are kept either way.
void clear_fields(Dialog& d, bool all) {
  int s = 0;
  if (all) set_text(d, TYPE, " ");
  for (int id : {BUS1, BUS2, MODE}) set_text(d, id, " ");
  for (int id : {V1, V2, V3, TIME}) set_text(d, id, "0.0");
  ui::DLG_LIST_CLEAR(d, BUS2, s);
  if (all) ui::DLG_LIST_CLEAR(d, EVENTS, s);
}

void load_event(Dialog& d, int c, int e) {
  const TDSCTG_REC& r = TDSCTG[c];
  // Events count from 1 in the list and from 0 in the arrays.
  const auto i = static_cast<std::size_t>(e - 1);
  g_edit.type = r.EVENTTYPE[i];
  g_edit.b1 = r.B1[i];
  g_edit.b2 = r.B2[i];
  g_edit.code = r.CRCID[i];
  g_edit.v1 = r.V1[i];
  g_edit.v2 = r.V2[i];
  g_edit.v3 = r.V3[i];
  g_edit.time = r.TIME[i];
  // The name list covers types 1 to 25; any other type leaves the type field as it was.
  if (g_edit.type >= 1 && g_edit.type <= 25) set_text(d, TYPE, g_type_list[static_cast<std::size_t>(g_edit.type - 1)]);
  setup_fields(d, g_edit.type);
}

// The first word of a text (up to a blank, comma or slash), at most 9 characters.
std::string first_word(const std::string& text) {
  const std::string t = dynfields::trim(text);
  // "101 NAME" gives "101". Without a separator find_first_of returns npos and substr takes the
  // whole text.
  std::string w = t.substr(0, t.find_first_of(" ,/"));
  if (w.size() > 9) w.resize(9);
  return w;
}

// Reads the Event Definition fields into the staged event and validates it.
bool read_fields(const Dialog& d) {
  EVENT_REC& e = EVENT_STAGED;
  // The event routines work on the current event, so it must be the staged one before validation.
  EVENT_CURRENT = &e;
  // Errors are gathered rather than returned at once, so the remaining fields are still read into
  // the staged event.
  bool error = false;
  const EVENT_FIELD_DESC_REC& f = EVENT_FIELD_DESC;
  int type = 0;
  if (!leading_int(text_of(d, TYPE), type)) error = true;
  e.EVENTTYPE = type;
  const std::string w1 = first_word(text_of(d, BUS1));
  if (w1.empty()) {
    // An empty bus 1 is an error only for a type that uses it; otherwise an empty number is
    // staged.
    if (f.use_bus1) error = true;
    e.B1 = EXTNUM{};
  } else {
    e.B1 = EXTNUM_FROM_TEXT(w1);
  }
  std::string t2 = text_of(d, BUS2);
  if (dynfields::trim(t2).empty()) {
    e.B2 = EXTNUM{};
    e.CRCID = "  ";
  } else {
    // Padding to 28 characters keeps substr(26, 2) within the text. A number typed alone, such as
    // "102", thus gives bus 102 and a blank circuit.
    t2.resize(std::max<std::size_t>(t2.size(), 28), ' ');
    e.B2 = EXTNUM_FROM_TEXT(t2.substr(0, 9));
    e.CRCID = t2.substr(26, 2);
  }
  // Runs after the bus 2 field because a mode replaces the circuit taken from it; both share
  // CRCID.
  if (f.use_mode) {
    std::string m = first_word(text_of(d, MODE));
    if (m.empty()) {
      error = true;
      e.CRCID = "0 ";
    } else {
      if (m.size() > 2) m.resize(2);
      e.CRCID = m;
    }
  }
  // Ties a value field to whether the event type uses it and to the member that takes its number.
  struct Value {
    int id;
    bool used;
    double* target;
  };
  for (const Value v : {Value{V1, f.use_v1, &e.V1}, Value{V2, f.use_v2, &e.V2}, Value{V3, f.use_v3, &e.V3}}) {
    double x = 0.0;
    if (field_real(d, v.id, x)) {
      *v.target = x;
    } else if (v.used) {
      // Unreadable text fails only where the type uses the value; in an unused field it is stored
      // as 0.
      error = true;
    } else {
      *v.target = 0.0;
    }
  }
  double t = 0.0;
  if (field_real(d, TIME, t)) {
    e.TIME = t;
  } else {
    // The time has no use flag here: it must be readable for every event type.
    error = true;
  }
  // A field that cannot be read makes the event invalid; the caller's box
  // says so, and only the validation below has reasons to write.
  if (error) return false;
  // The names the staged record last held must not resolve this event's buses.
  e.B1NAME = FText<12>();
  e.B2NAME = FText<12>();
  int st = 0;
  TDS_EVENT_VALIDATE(st);
  return st == 0;
}

// Event place i (0-based) of contingency c takes the staged event.
void store_staged(TDSCTG_REC& c, int i) {
  const EVENT_REC& e = EVENT_STAGED;
  const auto k = static_cast<std::size_t>(i);
  c.EVENTTYPE[k] = e.EVENTTYPE;
  c.B1[k] = e.B1;
  c.B2[k] = e.B2;
  // A blank circuit is stored as "0 ", the same value an empty event has.
  c.CRCID[k] = dynfields::trim(e.CRCID.view()).empty() ? FText<2>("0 ") : e.CRCID;
  c.V1[k] = e.V1;
  c.V2[k] = e.V2;
  c.V3[k] = e.V3;
  c.TIME[k] = e.TIME;
  // The two calls below take no argument, so they depend on the current event being the staged
  // one.
  EVENT_CURRENT = &EVENT_STAGED;
  c.B1NAME[k] = TDS_EVENT_BUS_NAME();
  c.B2NAME[k] = TDS_EVENT_TYPE_INFO();
}

// An event is spread over parallel arrays, so a new array must be copied here as well as in
// store_staged and blanked in remove_ctg. Both positions are 0-based, and the source keeps its
// contents.
void move_event(TDSCTG_REC& c, int from, int to) {
  const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
  c.EVENTTYPE[t] = c.EVENTTYPE[f];
  c.B1[t] = c.B1[f];
  c.B2[t] = c.B2[f];
  c.CRCID[t] = c.CRCID[f];
  c.V1[t] = c.V1[f];
  c.V2[t] = c.V2[f];
  c.V3[t] = c.V3[f];
  c.TIME[t] = c.TIME[f];
  c.B1NAME[t] = c.B1NAME[f];
  c.B2NAME[t] = c.B2NAME[f];
}

// Without a reference Update Event has no target, so the button goes off with it.
void clear_ref(Dialog& d) {
  g_ref_ctg = g_ref_event = 0;
  set_enable(d, UPDATE_EVENT, false);
}

// ---------------------------------------------------------------- actions

void choose_ctg(Dialog& d) {
  const int k = ctg_number(d);
  if (k == 0) return;
  // Clearing empties the event list too, so it has to come before the list is filled for the
  // chosen contingency.
  clear_fields(d, true);
  fill_event_list(d, k);
  set_caption(d, ADD_CTG, "Add New Contingency");
  set_enable(d, ADD_CTG, false);
  for (int id : {REMOVE_CTG, REMOVE_EVENT, TYPE}) set_enable(d, id, true);
}

// Typing in the contingency field means a new title: the events of the earlier choice disappear
// from view, adding becomes possible and removing does not.
void new_name(Dialog& d) {
  clear_fields(d, true);
  set_caption(d, ADD_CTG, "Add New Contingency");
  set_enable(d, ADD_CTG, true);
  set_enable(d, REMOVE_CTG, false);
}

void add_ctg(Dialog& d) {
  clear_ref(d);
  const int n = TDSCTG_COUNT();
  // Checked before anything changes, so a full table keeps its count and records.
  if (n >= TDSCTG_CAPACITY) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(Contingencies): Maximum number of contingencies reached.");
    return;
  }
  // The title must be taken before fill_ctg_list blanks the field.
  std::string name = text_of(d, CTG);
  // Shorter titles are padded to 30 characters and longer ones cut.
  name.resize(30, ' ');
  TDSCTG_SET_COUNT(n + 1);
  TDSCTG_REC& c = TDSCTG[n + 1];
  c.NAME = name;
  c.NMBUS = 0;
  c.NEV = 0;
  fill_ctg_list(d);
  fill_event_list(d, n + 1);
  // Shows the new contingency as chosen, so that ctg_number finds it when Add Event follows.
  set_text(d, CTG, ctg_line(n + 1));
  set_caption(d, ADD_CTG, "Add New Contingency");
  set_enable(d, ADD_CTG, false);
  set_enable(d, REMOVE_CTG, true);
  set_enable(d, TYPE, true);
}

void remove_ctg(Dialog& d) {
  // Removal renumbers the contingencies behind this one, so a kept reference could name the wrong
  // event.
  clear_ref(d);
  const int r = ctg_number(d);
  if (r == 0) return;
  const int n = TDSCTG_COUNT();
  // Closes the gap by copying forward; k counts the records kept. With four contingencies and r =
  // 2, record 3 goes to 2, record 4 to 3, and k ends at 3.
  int k = 0;
  for (int i = 1; i <= n; ++i) {
    if (i == r) continue;
    ++k;
    if (k != i) TDSCTG[k] = TDSCTG[i];
  }
  // The last place is now a leftover outside the new count and is blanked, so a contingency added
  // there later does not find old events.
  TDSCTG_REC& last = TDSCTG[n];
  last.NEV = 0;
  for (int i = 0; i < TDSCTG_EVENTS; ++i) {
    const auto j = static_cast<std::size_t>(i);
    last.EVENTTYPE[j] = 0;
    last.B1[j] = EXTNUM{};
    last.B2[j] = EXTNUM{};
    last.CRCID[j] = "0 ";
    last.V1[j] = last.V2[j] = last.V3[j] = last.TIME[j] = 0.0;
    last.B1NAME[j] = FText<12>();
    last.B2NAME[j] = FText<12>();
  }
  TDSCTG_SET_COUNT(k);
  // Keeps the current contingency within the new count; it becomes 0 when none is left, and
  // opening the dialog again turns 0 into 1.
  if (TDSCTG_CURRENT_INDEX() > k) TDSCTG_SET_CURRENT_INDEX(k);
  fill_ctg_list(d);
  set_caption(d, ADD_CTG, "Add New Contingency");
  set_enable(d, ADD_CTG, false);
  set_enable(d, REMOVE_CTG, false);
}

// The first selected line, counted from 1, or 0 when nothing is selected.
int chosen_line(const Dialog& d) {
  std::vector<int> sel;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, EVENTS, sel, s);
  return sel.empty() ? 0 : sel.front();
}

void choose_event(Dialog& d) {
  const int c = ctg_number(d);
  if (c == 0) return;
  const int s = chosen_line(d);
  // The line number serves as the event number, so it must lie within the events the contingency
  // holds.
  if (s < 1 || s > TDSCTG[c].NEV) return;
  std::string line;
  int st = 0;
  ui::DLG_LIST_GET_ITEM(d, EVENTS, s, line, st);
  int t = 0;
  // An event whose type has no entry in the type list is not loaded, and Update Event stays
  // without a target.
  if (!leading_int(line, t) || t < 1 || t > 25) return;
  g_ref_ctg = c;
  g_ref_event = s;
  set_enable(d, UPDATE_EVENT, true);
  load_event(d, c, s);
}

void remove_event(Dialog& d) {
  clear_ref(d);
  const int c = ctg_number(d);
  if (c == 0) return;
  const int s = chosen_line(d);
  TDSCTG_REC& r = TDSCTG[c];
  const int n = r.NEV;
  if (s >= 1 && s <= n) {
    // Since s counts from 1, it is also the 0-based place of the event after it. With n = 4 and s
    // = 2, places 2 and 3 move to 1 and 2, and NEV becomes 3.
    for (int i = s; i < n; ++i) move_event(r, i, i - 1);
    r.NEV = n - 1;
  }
  fill_event_list(d, c);
}

void add_or_update(Dialog& d, bool add) {
  // Each attempt uses up the button; it comes on again when the time field changes, also after a
  // rejected event.
  set_enable(d, ADD_EVENT, false);
  if (!read_fields(d)) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Error", "Invalid contingency data. Check messages.");
  } else if (add) {
    const int c = ctg_number(d);
    if (c != 0) {
      // Adding an event to the first contingency also makes it the current one.
      if (c == 1) TDSCTG_SET_CURRENT_INDEX(1);
      TDSCTG_REC& r = TDSCTG[c];
      const int n = r.NEV;
      if (n >= TDS_EVENTS_DLG_MAX_EVENTS) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Error", "Event cannot be added. Maximum number of events reached.");
      } else {
        r.NMBUS = 0;
        int p = n + 1;
        // Finds the first event later than the new one, so the list stays in time order and equal
        // times keep the order of entry: 0.2 added to 0.1, 0.2, 0.5 gets p = 3.
        for (int k = 1; k <= n; ++k) {
          if (r.TIME[static_cast<std::size_t>(k - 1)] > EVENT_STAGED.TIME) {
            p = k;
            break;
          }
        }
        // Works from the end so that no event is overwritten before it has moved. With n = 3 and p
        // = 3, place 2 moves to 3 and place 2 is free.
        for (int k = n; k >= p; --k) move_event(r, k - 1, k);
        r.NEV = n + 1;
        store_staged(r, p - 1);
        // The insertion may have shifted the event referred to before, so the reference moves to
        // the new one.
        g_ref_ctg = c;
        g_ref_event = p;
        fill_event_list(d, c);
      }
    }
  } else if (g_ref_ctg != 0) {
    TDSCTG_REC& r = TDSCTG[g_ref_ctg];
    r.NMBUS = 0;
    // The reference counts from 1 and store_staged from 0. It is dropped after the update, so
    // another update needs an event chosen again.
    store_staged(r, g_ref_event - 1);
    fill_event_list(d, g_ref_ctg);
    clear_ref(d);
  }
  set_enable(d, REMOVE_EVENT, true);
}

// A time no run can reach (beyond TDS_SIM_TIME_MAX) is kept out as letters
// are: the events file holding it could not be read back.
void total_time(Dialog& d) {
  double t = 0.0;
  // While the text is incomplete or unreadable, the total time keeps its last accepted value.
  if (field_real(d, TOTAL_TIME, t) && t <= TDS_SIM_TIME_MAX) TDS_TOTAL_TIME = t;
}

void save(Dialog&, bool ask) {
  const bool loaded = FILE_KIND_LOADED("EVT");
  std::string name = loaded ? dynfields::trim(FILE_KIND_NAME("EVT").view()) : std::string("*.evt");
  // Save without a loaded events file has no name to write to, so it asks like Save As, starting
  // from the pattern.
  if (ask || !loaded) {
    std::string chosen;
    // An empty std::function throws when called, so it is tested first. No dialog or a false
    // answer ends here with nothing written.
    if (!TDS_EVENTS_SAVE_FILE_DIALOG || !TDS_EVENTS_SAVE_FILE_DIALOG(name, chosen)) return;
    name = chosen;
  }
  int status = 0;
  CASE_FILE_SAVE(status, name);
}

void type_chosen(Dialog& d) {
  int t = 0;
  if (!leading_int(text_of(d, TYPE), t)) return;
  g_edit.type = t;
  setup_fields(d, t);
  // setup_fields has just shown the values of the event loaded earlier; blanking them gives the
  // new type empty fields while the enabled states, labels and bus 1 list remain.
  clear_fields(d, false);
}

void bus1_chosen(Dialog& d) {
  int s = 0;
  // The choices for bus 2 belong to one bus 1, so the old ones go even when the type cannot be
  // read.
  ui::DLG_LIST_CLEAR(d, BUS2, s);
  int t = 0;
  if (!leading_int(text_of(d, TYPE), t)) return;
  const EXTNUM b1 = EXTNUM_FROM_TEXT(first_word(text_of(d, BUS1)));
  // The description is shared, so it is set again for the type in the field before use_bus2 is
  // trusted.
  describe(t);
  if (EVENT_FIELD_DESC.use_bus2) fill_bus2(d, b1, EXTNUM{}, FText<2>("  "));
}

void proc(Dialog& d, int id, DlgEvent ev) {
  // Any notice from the contingency field drops the Update target, which belongs to the
  // contingency shown before.
  if (id == CTG) clear_ref(d);
  switch (id) {
    case CTG:
      // Picking a line shows that contingency; editing the text starts a new title.
      if (ev == DlgEvent::SEL_CHANGE) choose_ctg(d);
      if (ev == DlgEvent::CHANGE) new_name(d);
      return;
    case ADD_CTG: add_ctg(d); return;
    case REMOVE_CTG: remove_ctg(d); return;
    case EVENTS: choose_event(d); return;
    case REMOVE_EVENT: remove_event(d); return;
    case TYPE: type_chosen(d); return;
    case BUS1: bus1_chosen(d); return;
    case TIME: set_enable(d, ADD_EVENT, true); return;
    case ADD_EVENT: add_or_update(d, true); return;
    case UPDATE_EVENT: add_or_update(d, false); return;
    case TOTAL_TIME: total_time(d); return;
    case SAVE_AS: save(d, true); return;
    case SAVE: save(d, false); return;
    default: return;
  }
}

// The two numbers after each text are row and column inside the parent group, and a span of 2
// makes a control fill both columns.
ui::DialogTemplate events_template() {
  ui::DialogTemplate t;
  t.resource = TDS_EVENTS_DIALOG;
  t.caption = "Time Domain Simulation Events Data";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kGroupCtg, ControlKind::GROUP_BOX, "Contingency Definition", 0, 0));
  c.push_back(DLG_CONTROL(kLabelTitle, ControlKind::STATIC_TEXT, "Contingency Title", 0, 0, kGroupCtg));
  // The sorted style is harmless to the numbering because ctg_line writes numbers in a fixed width
  // and ctg_number reads them from the text, not from the line's position.
  ui::ControlTemplate ctg = DLG_CONTROL(CTG, ControlKind::COMBO_BOX, "", 1, 0, kGroupCtg,
                                        ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED);
  ctg.col_span = 2;
  c.push_back(ctg);
  c.push_back(DLG_CONTROL(ADD_CTG, ControlKind::PUSH_BUTTON, "Add Contingency", 2, 0, kGroupCtg));
  c.push_back(DLG_CONTROL(REMOVE_CTG, ControlKind::PUSH_BUTTON, "Remove Contingency", 2, 1, kGroupCtg));
  c.push_back(DLG_CONTROL(kLabelList, ControlKind::STATIC_TEXT, "List of Events:", 3, 0, kGroupCtg));
  ui::ControlTemplate head = DLG_CONTROL(kLabelHeading, ControlKind::STATIC_TEXT,
                                         "Type  #1     #2      #3     P1       P2        Time(s)     P3", 4, 0, kGroupCtg);
  head.col_span = 2;
  c.push_back(head);
  // Must stay unsorted: choose_event and remove_event take the line number as the event number.
  ui::ControlTemplate list = DLG_CONTROL(EVENTS, ControlKind::LIST_BOX, "", 5, 0, kGroupCtg);
  list.col_span = 2;
  c.push_back(list);
  ui::ControlTemplate rem = DLG_CONTROL(REMOVE_EVENT, ControlKind::PUSH_BUTTON, "Remove Event", 6, 0, kGroupCtg);
  rem.col_span = 2;
  c.push_back(rem);
  c.push_back(DLG_CONTROL(kGroupEvent, ControlKind::GROUP_BOX, "Event Definition", 0, 1));
  c.push_back(DLG_CONTROL(kLabelType, ControlKind::STATIC_TEXT, "Event Type", 0, 0, kGroupEvent));
  // Left unsorted so that the types appear in the order they are added, 1 to 25.
  ui::ControlTemplate type = DLG_CONTROL(TYPE, ControlKind::COMBO_BOX, "", 1, 0, kGroupEvent, ui::DLG_STYLE_EDITABLE);
  type.col_span = 2;
  c.push_back(type);
  c.push_back(DLG_CONTROL(BUS1_LABEL, ControlKind::STATIC_TEXT, "Bus 1", 2, 0, kGroupEvent));
  ui::ControlTemplate b1 = DLG_CONTROL(BUS1, ControlKind::COMBO_BOX, "", 3, 0, kGroupEvent,
                                       ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED);
  b1.col_span = 2;
  c.push_back(b1);
  c.push_back(DLG_CONTROL(BUS2_LABEL, ControlKind::STATIC_TEXT, "Bus 2", 4, 0, kGroupEvent));
  ui::ControlTemplate b2 = DLG_CONTROL(BUS2, ControlKind::COMBO_BOX, "", 5, 0, kGroupEvent,
                                       ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED);
  b2.col_span = 2;
  c.push_back(b2);
  c.push_back(DLG_CONTROL(MODE_LABEL, ControlKind::STATIC_TEXT, " Mode", 6, 0, kGroupEvent));
  ui::ControlTemplate mode = DLG_CONTROL(MODE, ControlKind::EDIT, "", 7, 0, kGroupEvent);
  mode.col_span = 2;
  c.push_back(mode);
  c.push_back(DLG_CONTROL(V1_LABEL, ControlKind::STATIC_TEXT, "V1", 8, 0, kGroupEvent));
  c.push_back(DLG_CONTROL(V1, ControlKind::EDIT, "", 8, 1, kGroupEvent));
  c.push_back(DLG_CONTROL(V2_LABEL, ControlKind::STATIC_TEXT, "V2", 9, 0, kGroupEvent));
  c.push_back(DLG_CONTROL(V2, ControlKind::EDIT, "", 9, 1, kGroupEvent));
  c.push_back(DLG_CONTROL(TIME_LABEL, ControlKind::STATIC_TEXT, "Time (s)", 10, 0, kGroupEvent));
  c.push_back(DLG_CONTROL(TIME, ControlKind::EDIT, "", 10, 1, kGroupEvent));
  c.push_back(DLG_CONTROL(V3_LABEL, ControlKind::STATIC_TEXT, "V3", 11, 0, kGroupEvent));
  c.push_back(DLG_CONTROL(V3, ControlKind::EDIT, "", 11, 1, kGroupEvent));
  ui::ControlTemplate upd = DLG_CONTROL(UPDATE_EVENT, ControlKind::PUSH_BUTTON, "<< Update Event", 12, 0, kGroupEvent);
  upd.col_span = 2;
  c.push_back(upd);
  ui::ControlTemplate add = DLG_CONTROL(ADD_EVENT, ControlKind::PUSH_BUTTON, "<< Add Event", 13, 0, kGroupEvent);
  add.col_span = 2;
  c.push_back(add);
  c.push_back(DLG_CONTROL(kGroupTime, ControlKind::GROUP_BOX, "", 1, 0));
  c.push_back(DLG_CONTROL(kLabelTotal, ControlKind::STATIC_TEXT, "Total Simulation Time (s)", 0, 0, kGroupTime));
  c.push_back(DLG_CONTROL(TOTAL_TIME, ControlKind::EDIT, "", 0, 1, kGroupTime));
  c.push_back(DLG_CONTROL(SAVE_AS, ControlKind::PUSH_BUTTON, "Save As", 2, 0));
  c.push_back(DLG_CONTROL(SAVE, ControlKind::PUSH_BUTTON, "Save", 2, 1));
  c.push_back(DLG_CONTROL(CLOSE, ControlKind::PUSH_BUTTON, "Close", 3, 1, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  return t;
}

}  // namespace

void TDS_EVENTS_DLG_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    // One handler serves all controls and tells them apart by id; ids without a case in proc are
    // simply ignored.
    for (int id : {CTG, EVENTS, TYPE, BUS1, BUS2, BUS1_LABEL, BUS2_LABEL, MODE_LABEL})
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::SEL_CHANGE, proc, status);
    for (int id : {CTG, V1, V2, V3, TIME, TOTAL_TIME}) ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CHANGE, proc, status);
    for (int id : {ADD_CTG, REMOVE_CTG, UPDATE_EVENT, ADD_EVENT, REMOVE_EVENT, SAVE_AS, SAVE})
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, proc, status);
    set_caption(dlg, BUS1_LABEL, "#1: Bus 1");
    set_caption(dlg, BUS2_LABEL, "#2: Bus 2");
    set_caption(dlg, MODE_LABEL, "#3: Mode");
    set_caption(dlg, V1_LABEL, "P1");
    set_caption(dlg, V2_LABEL, "P2");
    set_caption(dlg, V3_LABEL, "P3");
    for (int id : {BUS1, BUS2, MODE}) set_text(dlg, id, " ");
    for (int id : {V1, V2, V3, TIME}) set_text(dlg, id, "0.0");
    set_enable(dlg, CTG, true);
    // At first only the contingency field can be used; choosing or adding a contingency enables
    // the type, and the type then enables the fields it needs.
    for (int id : {TYPE, BUS1, BUS2, MODE, V1, V2, V3, TIME, UPDATE_EVENT, ADD_EVENT, ADD_CTG, REMOVE_CTG, REMOVE_EVENT})
      set_enable(dlg, id, false);
    if (TDSCTG_CURRENT_INDEX() == 0) TDSCTG_SET_CURRENT_INDEX(1);
    fill_ctg_list(dlg);
    // A total time of 0 counts as not set and becomes 15 seconds.
    if (TDS_TOTAL_TIME == 0.0) TDS_TOTAL_TIME = 15.0;
    // Free format, as a list-directed write gives it (leading blanks kept).
    set_text(dlg, TOTAL_TIME, rt::LIST_WRITE(std::initializer_list<rt::Value>{TDS_TOTAL_TIME}));
    g_type_list.clear();
    for (int t = 1; t <= 25; ++t) {
      int st = 0;
      bool changed = false;
      TDS_EVENT_DISPATCH(EVENT_MODE_NAME, st, changed, t);
      // Each name call leaves its text in the shared EVENT_TEXT, so it is copied before the next
      // type is asked.
      g_type_list.emplace_back(EVENT_TEXT.view());
      ui::DLG_LIST_ADD(dlg, TYPE, g_type_list.back(), status);
    }
    // The reference is global and outlives the dialog, so one left from an earlier opening is
    // dropped.
    g_ref_ctg = g_ref_event = 0;
  };
  DLG_DATA_DIALOG_OPEN(events_template(), "Error(Contingencies): Unable to open Event Edit window", setup);
}

}  // namespace kelvora
