// Dialogs of static contingency analysis: contingency data, execution
// controls and the builder of branch-outage lists.

#include "dialogs/steady/pfctg_dlg.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/branch/branch.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "reports/udt.h"
#include "services/dispatch/case_files.h"
#include "steady/pfctg_solve.h"
#include "dialogs/steady/pfdlg.h"
#include "files/ctg/ctg_file.h"
#include "steady/pfctg.h"

namespace kelvora {

// Three modal dialogs work on the contingency table PFCTG: one edits contingencies and their
// events, one selects contingencies and sets the run's options, one collects limits for a
// generated outage list. In the data dialog an event travels from the fields through PFEVT_WORK
// into PFCTG_EVENT_LINE, then into the events list, and commit_events parses the whole list back
// into the table. Those two globals are overwritten by calls to PFCTG_APPLY_EVENT, so their
// content must be used before the next call. PFCTG_DLG_CURRENT holds the index of the contingency
// in hand, 0 for none.
int PFCTG_DLG_CURRENT = 0;
// Asks for a file name, given a proposal; false means that no name was chosen. While the hook is
// empty, a save that needs a name does nothing, but a plain Save with a contingency file loaded
// does not need it.
std::function<bool(const std::string& proposal, std::string& chosen)> PFCTG_SAVE_NAME_ASK;

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr int kTypingError = 7500;

// ------------------------------------------------------------ small helpers

std::string text_of(const Dialog& d, int id) {
  std::string t;
  // The status is dropped here and in the wrappers that follow, so their callers get no sign that
  // a control call failed.
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}
void set_text(Dialog& d, int id, std::string_view t) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, t, s);
}
void enable(Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_ENABLE(d, id, on, s);
}
int list_count(const Dialog& d, int id) {
  int s = 0;
  return ui::DLG_LIST_COUNT(d, id, s);
}
std::string list_item(const Dialog& d, int id, int i) {
  std::string t;
  int s = 0;
  ui::DLG_LIST_GET_ITEM(d, id, i, t, s);
  return t;
}
void list_clear(Dialog& d, int id) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, id, s);
}
void list_add(Dialog& d, int id, std::string_view t) {
  int s = 0;
  ui::DLG_LIST_ADD(d, id, t, s);
}
// List positions count from 1, which leaves 0 free to mean that no line is chosen. If several
// lines are chosen, the first one reported is taken.
int list_selected(const Dialog& d, int id) {
  std::vector<int> sel;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, id, sel, s);
  return sel.empty() ? 0 : sel.front();
}
// Strips blanks only, not tabs. For "  AB " the first non-blank is at 2 and the last at 3, so two
// characters are taken from 2. A text of blanks alone gives an empty string.
std::string trim(std::string_view t) {
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string_view::npos) return std::string();
  const std::size_t b = t.find_last_not_of(' ');
  return std::string(t.substr(a, b - a + 1));
}
void warn(std::string_view t) { MSG_BOX_KIND(MSG_KIND_WARNING, t); }

// An integer read from fixed columns of a control's text; false (after the
// typing-error box) when the columns do not hold one.
bool read_columns(const Dialog& d, int id, const char* format, std::int32_t& value) {
  // Zeroed before the read so that the caller's variable holds a defined value whatever the read
  // does.
  value = 0;
  const rt::Target t[] = {rt::Target::of(value)};
  if (rt::FORMAT_READ(text_of(d, id), format, t) > 0) {
    MSG_BOX_STATUS(kTypingError);
    return false;
  }
  return true;
}

// The event line of a stored event, or of the staged one.
std::string event_line(int event) {
  int type = 0, s = 0;
  // The text comes back through the global PFCTG_EVENT_LINE, so any line staged there earlier is
  // lost. A bad status is reported, yet the line is still returned, and the caller's list keeps
  // one row for each event.
  PFCTG_APPLY_EVENT(PFEVT_MODE_FORMAT, 0, event, type, s);
  if (s != 0) MSG_BOX_STATUS(s);
  return PFCTG_EVENT_LINE.trimmed();
}

// The event type named by the first word of a line, 0 for none.
int keyword_type(std::string_view line) {
  FText<10> keyword;
  const rt::Target t[] = {rt::Target::of(keyword)};
  // A list-directed read stops at the first separator, so only the leading word reaches keyword
  // and the rest of the line is ignored.
  if (rt::LIST_READ(line, t) > 0) return 0;
  return PFCTG_EVENT_NAME(keyword);
}

void event_error(int status, std::string_view line) {
  warn(trim(PFCTG_ERROR_TEXT(status, 40)) + " " + trim(line));
}

// ============================================================ data dialog

namespace dd = pfctgdlg;
// Position, from 1, of the events line being edited, or 0 for none. show_element sets it, and
// replace_element checks it against the present length of the list before using it.
int g_row = 0;

ui::DialogTemplate data_template() {
  ui::DialogTemplate t;
  t.resource = PFCTG_DATA_DIALOG_ID;
  t.caption = "Static Contingency Analysis Data";
  std::vector<ControlTemplate>& c = t.controls;
  c.push_back(DLG_CONTROL(1501, ControlKind::STATIC_TEXT, "Contingency List", 0, 0));
  ControlTemplate ctg = DLG_CONTROL(dd::CONTINGENCY, ControlKind::COMBO_BOX, "", 0, 1, ui::DLG_SELF,
                                    ui::DLG_STYLE_EDITABLE);
  // Covers columns 1 and 2, so the box is as wide as the two buttons in the row beneath it.
  ctg.col_span = 2;
  c.push_back(ctg);
  c.push_back(DLG_CONTROL(dd::ADD_CONTINGENCY, ControlKind::PUSH_BUTTON, "Add Contingency", 1, 1));
  c.push_back(DLG_CONTROL(dd::REMOVE_CONTINGENCY, ControlKind::PUSH_BUTTON, "Remove Contingency", 1, 2));
  c.push_back(DLG_CONTROL(1502, ControlKind::STATIC_TEXT, "Type", 2, 0));
  c.push_back(DLG_CONTROL(dd::TYPE, ControlKind::COMBO_BOX, "", 2, 1));
  c.push_back(DLG_CONTROL(1503, ControlKind::STATIC_TEXT, "Bus 1", 3, 0));
  c.push_back(DLG_CONTROL(dd::BUS1, ControlKind::COMBO_BOX, "", 3, 1, ui::DLG_SELF, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(1504, ControlKind::STATIC_TEXT, "Bus 2 #Circ", 4, 0));
  c.push_back(DLG_CONTROL(dd::BUS2, ControlKind::COMBO_BOX, "", 4, 1, ui::DLG_SELF, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(1505, ControlKind::STATIC_TEXT, "MW Change", 5, 0));
  c.push_back(DLG_CONTROL(dd::MW, ControlKind::EDIT, "", 5, 1));
  c.push_back(DLG_CONTROL(1506, ControlKind::STATIC_TEXT, "MVAR Change", 6, 0));
  c.push_back(DLG_CONTROL(dd::MVAR, ControlKind::EDIT, "", 6, 1));
  c.push_back(DLG_CONTROL(dd::ADD_ELEMENT, ControlKind::PUSH_BUTTON, "<- Add Element to List ", 7, 1));
  c.push_back(DLG_CONTROL(dd::UPDATE_ELEMENT, ControlKind::PUSH_BUTTON, "Update Selected Element", 8, 1));
  c.push_back(DLG_CONTROL(1507, ControlKind::STATIC_TEXT, "List of Events", 2, 2));
  ControlTemplate events = DLG_CONTROL(dd::EVENTS, ControlKind::LIST_BOX, "", 3, 2);
  // Rows 3 to 7 are covered, which puts the list beside the fields and leaves row 8 for the button
  // that removes a line.
  events.row_span = 5;
  c.push_back(events);
  c.push_back(DLG_CONTROL(dd::REMOVE_ELEMENT, ControlKind::PUSH_BUTTON, "Remove Selected Element", 8, 2));
  c.push_back(DLG_CONTROL(dd::SAVE, ControlKind::PUSH_BUTTON, "Save", 9, 0));
  c.push_back(DLG_CONTROL(dd::SAVE_AS, ControlKind::PUSH_BUTTON, "Save As", 9, 1));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 9, 2));
  return t;
}

void fill_contingencies(Dialog& d) {
  list_clear(d, dd::CONTINGENCY);
  // The name fills columns 1 to 30 and the index columns 50 to 52, where "(T50,I3)" reads it back:
  // contingency 7 ends in "  7". The printed index is the only link from a list line to the table,
  // so the list must be refilled after a contingency is added or deleted.
  for (int k = 1; k <= PFCTG_COUNT(); ++k) list_add(d, dd::CONTINGENCY, rt::FMT("(A30,T50,I3)", {PFCTG[k].NAME, k}));
}

// Empties Bus 2, blanks the element fields and disables them with the two
// element buttons. The type box keeps its choice when keep_type is set.
void clear_fields(Dialog& d, bool keep_type = false) {
  // Taken before the loop below, which blanks the type box along with the other fields.
  const std::string type = text_of(d, dd::TYPE);
  list_clear(d, dd::BUS2);
  for (int id : {dd::TYPE, dd::BUS1, dd::BUS2, dd::MW, dd::MVAR}) set_text(d, id, " ");
  if (keep_type) set_text(d, dd::TYPE, type);
  // The type box is not among these, so it stays enabled or disabled as the caller had it.
  for (int id : {dd::BUS1, dd::BUS2, dd::MW, dd::MVAR, dd::ADD_ELEMENT, dd::UPDATE_ELEMENT}) enable(d, id, false);
}

// Finds the contingency by the index printed in the combo text, makes it the current one and lists
// its events. Both lists are emptied first, so a text without a valid index shows no events from
// the contingency viewed before.
void load_events(Dialog& d) {
  list_clear(d, dd::EVENTS);
  list_clear(d, dd::BUS2);
  std::int32_t k = 0;
  // Text typed by hand normally has nothing in the index columns, which read as 0 and end the fill
  // without a message.
  if (!read_columns(d, dd::CONTINGENCY, "(T50,I3)", k) || k == 0) return;
  if (k < 1 || k > PFCTG_COUNT()) return;
  PFCTG_DLG_CURRENT = k;
  // A contingency owns the events from its own FIRSTEVT up to, but not including, the FIRSTEVT of
  // the next record. With 4 here and 7 in the next, events 4, 5 and 6 are listed; equal values
  // mean no events. Record k + 1 must therefore hold a valid FIRSTEVT even when k is the last
  // contingency.
  for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) list_add(d, dd::EVENTS, event_line(e));
  enable(d, dd::EVENTS, true);
}

// The branches at Bus 1 as Bus 2 items: far bus, its name, " # ", circuit.
void fill_bus2(Dialog& d) {
  list_clear(d, dd::BUS2);
  const EXTNUM b1 = DLG_READ_BUSNUM(d, dd::BUS1, "Bus 1");
  // An index below 1 means that the bus was not found. Bus 2 is then blanked as well as emptied,
  // so no far bus of an earlier choice stays in view.
  const int i = BUS_FIND_INDEX_ALT(b1);
  if (i < 1) {
    set_text(d, dd::BUS2, " ");
    return;
  }
  // Follows the chain of adjacency entries of bus i, one entry for each step, until the next entry
  // is no longer positive. Parallel branches to one bus give separate items that differ in their
  // circuit.
  for (int e = NET_BUS_FIRST_ENTRY(i); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int far = NET_ENTRY_OTHER_BUS(e);
    // The layout is a contract with build_event: bus number in columns 1 to 9, name in 11 to 22, "
    // # " in 23 to 25 and circuit in 26 and 27. Changing a width here means changing the read
    // format there and the text written by show_element.
    list_add(d, dd::BUS2,
             rt::FMT("(A9,1X,A12,' # ',A2)",
                     {EXTNUM_TO_TEXT(BUS[far].NUM), BUS_GET_NAME(far), BRANCH_GET_CIRCUIT_ID(NET_ENTRY_BRANCH(e))}));
  }
}

// The event of the element fields, formatted into PFCTG_EVENT_LINE and
// checked. False when a field cannot be read or the event is refused.
bool build_event(Dialog& d) {
  std::int32_t type = 0;
  // The type number stands in columns 60 and 61 of the type box's text, which is why the items are
  // cut to 61 characters and not shorter.
  if (!read_columns(d, dd::TYPE, "(T60,I2)", type)) return false;
  // Starts from an empty record so that values left by an event handled earlier cannot enter this
  // one.
  PFEVT_WORK = PFEVT_REC{};
  PFEVT_WORK.TYPE = type;
  PFEVT_WORK.BUS1 = DLG_READ_BUSNUM(d, dd::BUS1, "Bus 1");
  if (BUS_FIND_INDEX_ALT(PFEVT_WORK.BUS1) < 1) {
    warn("Error(PFCtg): Bus1 does not exist.");
    return false;
  }
  FText<9> bus2;
  FText<12> name;
  FText<2> id;
  const rt::Target b2[] = {rt::Target::of(bus2), rt::Target::of(name), rt::Target::of(id)};
  // The same columns that fill_bus2 writes, with 3X stepping over " # ". The name is read only to
  // get past it; the event keeps the bus number and the circuit.
  if (rt::FORMAT_READ(text_of(d, dd::BUS2), "(A9,1X,A12,3X,A2)", b2) > 0) {
    MSG_BOX_STATUS(kTypingError);
    return false;
  }
  // A blank Bus 2 is legal at this point and becomes a default EXTNUM. Whether the type needs a
  // second bus is left to the check made by PFCTG_APPLY_EVENT below.
  PFEVT_WORK.BUS2 = trim(bus2.view()).empty() ? EXTNUM{} : EXTNUM_FROM_TEXT(bus2.view());
  PFEVT_WORK.ID = FText<2>(trim(id.view()));
  // Both amounts are optional here: an empty field leaves 0.0, and only text that does not read as
  // a number is refused.
  for (auto [field, value] : {std::pair{dd::MW, &PFEVT_WORK.VAL1}, std::pair{dd::MVAR, &PFEVT_WORK.VAL2}}) {
    *value = 0.0;
    const std::string t = trim(text_of(d, field));
    if (t.empty()) continue;
    const rt::Target v[] = {rt::Target::of(*value)};
    if (rt::LIST_READ(t, v) > 0) {
      MSG_BOX_STATUS(kTypingError);
      return false;
    }
  }
  int t = type, s = 0;
  // Formats PFEVT_WORK and checks it in one call. On success PFCTG_EVENT_LINE holds the new line,
  // and append_element and replace_element pick it up from there, so no other event call may come
  // between.
  PFCTG_APPLY_EVENT(PFEVT_MODE_FORMAT_WORK, 0, 0, t, s);
  if (s != 0) {
    event_error(s, PFCTG_EVENT_LINE.view());
    return false;
  }
  return true;
}

// Index of a list line equal to `line` (trimmed), skipping position `skip`; 0 none.
int same_line(const Dialog& d, const std::string& line, int skip) {
  for (int i = 1; i <= list_count(d, dd::EVENTS); ++i) {
    // Only the list's side is trimmed, so the caller must pass a line already trimmed. Positions
    // start at 1, so a skip of 0 compares every line.
    if (i != skip && trim(list_item(d, dd::EVENTS, i)) == line) return i;
  }
  return 0;
}

// Writes the whole events list back into the contingency being edited.
void commit_events(Dialog& d) {
  const int k = PFCTG_DLG_CURRENT;
  // Index 0 lands here too, so nothing is written when no contingency is current.
  if (k < 1 || k > PFCTG_COUNT()) {
    warn("Error(PFCtg): Invalid contingency.");
    return;
  }
  const int n = list_count(d, dd::EVENTS);
  // Tested before the stored events are cleared, so an empty list leaves the contingency's events
  // in the table as they were.
  if (n == 0) {
    warn("Error(PFCtg): Elements list is empty.");
    return;
  }
  // The loop stores the lines one after another, so the old events must go first or they would be
  // kept beside the new ones.
  PFCTG_CLEAR_EVENTS(k);
  for (int i = 1; i <= n; ++i) {
    const std::string line = trim(list_item(d, dd::EVENTS, i));
    // Parse mode takes its text from this global and not from an argument, so it must be set anew
    // for each line before the call.
    PFCTG_EVENT_LINE = FText<128>(line);
    int type = keyword_type(line), s = 0;
    PFCTG_APPLY_EVENT(PFEVT_MODE_PARSE, k, 0, type, s);
    MSG_BOX_STATUS(s);
    // A refused line is named to the user and the loop goes on, so one bad line does not keep the
    // lines after it from being stored.
    if (s != 0) event_error(s, line);
  }
}

// The element of the fields appended to the list; false when it is refused.
bool append_element(Dialog& d) {
  if (!build_event(d)) return false;
  const std::string line = PFCTG_EVENT_LINE.trimmed();
  // Duplicates are judged by the formatted text, so two entries typed differently but formatted
  // alike count as the same event.
  if (same_line(d, line, 0) != 0) {
    warn(rt::FMT("('Error(PFCtg): Entry already in the list: ',A50)", {PFCTG_EVENT_LINE}));
    return false;
  }
  list_add(d, dd::EVENTS, line);
  enable(d, dd::EVENTS, true);
  return true;
}

// The chosen line replaced by the element of the fields; false when refused.
bool replace_element(Dialog& d) {
  // The row is tested before build_event runs, so with no valid line chosen the user gets no
  // messages about the fields.
  if (g_row < 1 || g_row > list_count(d, dd::EVENTS) || !build_event(d)) return false;
  const std::string line = PFCTG_EVENT_LINE.trimmed();
  // The edited row is left out of the search; otherwise an element updated without any change
  // would be refused as a duplicate of itself. For row 2 of 3, only rows 1 and 3 are compared.
  if (same_line(d, line, g_row) != 0) {
    warn(rt::FMT("('Error(PFCtg): Entry already in the list: ',A50)", {PFCTG_EVENT_LINE}));
    return false;
  }
  int s = 0;
  // This changes the list box only; the table follows when update_element calls commit_events.
  ui::DLG_LIST_SET_ITEM(d, dd::EVENTS, g_row, line, s);
  return true;
}

// Add and Update write the list back and grey Update whether or not the
// element was taken.
void add_element(Dialog& d) {
  append_element(d);
  commit_events(d);
  enable(d, dd::UPDATE_ELEMENT, false);
}

void update_element(Dialog& d) {
  replace_element(d);
  commit_events(d);
  enable(d, dd::UPDATE_ELEMENT, false);
}

// With no line chosen the list is written back as it stands.
void remove_element(Dialog& d) {
  const int chosen = list_selected(d, dd::EVENTS);
  if (chosen > 0) {
    int s = 0;
    ui::DLG_LIST_DELETE(d, dd::EVENTS, chosen, s);
    // Deleting shifts the later lines up by one, so the remembered position could point at another
    // element.
    g_row = 0;
  }
  commit_events(d);
  enable(d, dd::REMOVE_ELEMENT, false);
  enable(d, dd::UPDATE_ELEMENT, false);
}

void show_element(Dialog& d) {
  // Fields start locked, and the code below opens only those that the event's type uses.
  for (int id : {dd::BUS1, dd::BUS2, dd::MW, dd::MVAR}) enable(d, id, false);
  g_row = list_selected(d, dd::EVENTS);
  if (g_row == 0) return;
  const std::string line = trim(list_item(d, dd::EVENTS, g_row));
  int type = keyword_type(line), s = 0;
  // Template mode puts the type's own line, number included, into PFCTG_EVENT_LINE, in the form
  // that the type box's items have.
  PFCTG_APPLY_EVENT(PFEVT_MODE_TEMPLATE, 0, 0, type, s);
  set_text(d, dd::TYPE, PFCTG_EVENT_LINE.view().substr(0, 61));
  // The template call has just overwritten this global, so the chosen event's text is put back
  // before it is parsed into PFEVT_WORK.
  PFCTG_EVENT_LINE = FText<128>(line);
  PFEVT_WORK = PFEVT_REC{};
  PFCTG_APPLY_EVENT(PFEVT_MODE_PARSE_WORK, 0, 0, type, s);
  if (s != 0) event_error(s, line);
  // Sets the PFEVT_FIELD flags that the tests below consult. data_proc reads the same flags later,
  // when Bus 1 changes.
  PFCTG_APPLY_EVENT(PFEVT_MODE_FIELDS, 0, 0, type, s);
  std::string bus1;
  BUS_FORMAT_NUMBER_NAME(BUS_FIND_INDEX(PFEVT_WORK.BUS1), bus1);
  set_text(d, dd::BUS1, bus1);
  enable(d, dd::BUS1, true);
  if (IS_TRUE(PFEVT_FIELD_MW)) {
    set_text(d, dd::MW, rt::FMT("(F9.2)", {PFEVT_WORK.VAL1}));
    enable(d, dd::MW, true);
  }
  if (IS_TRUE(PFEVT_FIELD_MVAR)) {
    set_text(d, dd::MVAR, rt::FMT("(F9.2)", {PFEVT_WORK.VAL2}));
    enable(d, dd::MVAR, true);
  }
  if (IS_TRUE(PFEVT_FIELD_BUS2)) {
    // fill_bus2 reads Bus 1 from its control, so that text must be set already. It also empties
    // the list and may blank the box, so the chosen branch is written afterwards.
    fill_bus2(d);
    const int far = BUS_FIND_INDEX(PFEVT_WORK.BUS2);
    // Uses the item layout of fill_bus2 so that build_event can read the text back unchanged. A
    // bus that is not found gets a blank name, which keeps the circuit in columns 26 and 27.
    set_text(d, dd::BUS2,
             rt::FMT("(A9,1X,A12,' # ',A2)",
                     {EXTNUM_TO_TEXT(PFEVT_WORK.BUS2), far > 0 ? BUS_GET_NAME(far) : FText<12>(), PFEVT_WORK.ID}));
    enable(d, dd::BUS2, true);
  }
}

void save(bool ask) {
  // With no contingency file loaded there is no name to reuse, so even a plain Save asks for one
  // and proposes a pattern.
  const bool known = FILE_KIND_LOADED("CTG");
  std::string name = known ? trim(FILE_KIND_NAME("CTG").view()) : std::string("*.ctg");
  if (ask || !known) {
    std::string chosen;
    // Leaves without saving both when no hook is set and when the hook answers false.
    if (!PFCTG_SAVE_NAME_ASK || !PFCTG_SAVE_NAME_ASK(name, chosen)) return;
    name = chosen;
  }
  int s = 0;
  CASE_FILE_SAVE(s, name);
}

// Serves all the registered controls of the data dialog, and its enabling leads the user in order:
// contingency, type, Bus 1, then the fields that the type needs. clear_fields disables the fields
// and the two element buttons, so each case must call it before it enables anything.
void data_proc(Dialog& d, int id, DlgEvent ev) {
  switch (id) {
    case dd::CONTINGENCY:
      list_clear(d, dd::EVENTS);
      clear_fields(d);
      // The combo box reports two events. A selection loads an existing contingency and opens its
      // editing controls; any other event means that text was typed, which may be a new name, so
      // Add Contingency is offered.
      if (ev == DlgEvent::SEL_CHANGE) {
        load_events(d);
        enable(d, dd::ADD_CONTINGENCY, false);
        for (int c : {dd::REMOVE_CONTINGENCY, dd::TYPE, dd::ADD_ELEMENT, dd::EVENTS, dd::REMOVE_ELEMENT}) enable(d, c, true);
      } else {
        enable(d, dd::ADD_CONTINGENCY, true);
      }
      return;
    case dd::ADD_CONTINGENCY: {
      list_clear(d, dd::EVENTS);
      clear_fields(d);
      enable(d, dd::ADD_CONTINGENCY, false);
      const FText<30> name(text_of(d, dd::CONTINGENCY));
      // The list is saved to a contingency file, which must give it back.
      if (!PFCTG_NAME_KEPT_BY_FILE(name.view())) {
        warn("Error(PFCtg): A contingency name must not be blank.");
        return;
      }
      // The name is compared with the whole table before appending, so two contingencies added
      // here cannot share one name.
      for (int k = 1; k <= PFCTG_COUNT(); ++k) {
        if (PFCTG[k].NAME == name) {
          warn("Error(PFCtg): Contigency has been defined already.");
          return;
        }
      }
      int s = 0;
      const int k = PFCTG_APPEND(name.view(), s);
      PFCTG_DLG_CURRENT = k;
      // A status that brings up a message ends the case; the test for index 0 below covers a
      // failed append that gave no such status.
      if (MSG_BOX_STATUS(s)) return;
      if (k == 0) {
        warn("Severe(PFCtg): Unable to add contingency.");
        return;
      }
      // The refilled box shows no text; the elements go to the contingency
      // just added, which stays the current one.
      fill_contingencies(d);
      // Only the type box opens now. Choosing a type opens the fields, and the events list is
      // enabled by append_element once a first element is taken.
      enable(d, dd::TYPE, true);
      return;
    }
    case dd::REMOVE_CONTINGENCY: {
      list_clear(d, dd::EVENTS);
      std::int32_t k = 0;
      // The index comes from the text in the box, not from PFCTG_DLG_CURRENT, and is checked
      // against the table before the deletion. Without a valid index nothing is deleted, but the
      // dialog is still reset below.
      if (read_columns(d, dd::CONTINGENCY, "(T50,I3)", k) && k >= 1 && k <= PFCTG_COUNT()) PFCTG_DELETE(k);
      fill_contingencies(d);
      clear_fields(d);
      set_text(d, dd::CONTINGENCY, "");
      // With no current contingency, commit_events refuses to write until another one is chosen or
      // added.
      PFCTG_DLG_CURRENT = 0;
      g_row = 0;
      for (int c : {dd::ADD_CONTINGENCY, dd::REMOVE_CONTINGENCY, dd::TYPE, dd::EVENTS, dd::REMOVE_ELEMENT}) {
        enable(d, c, false);
      }
      return;
    }
    case dd::TYPE: {
      // Keeps the type just chosen, since the read below takes the number from that same text.
      clear_fields(d, true);
      std::int32_t type = 0;
      if (!read_columns(d, dd::TYPE, "(T60,I2)", type)) return;
      int t = type, s = 0;
      // Only the type matters in this mode: it sets the flags that say which fields the event
      // uses. They stay set for the Bus 1 case that follows.
      PFCTG_APPLY_EVENT(PFEVT_MODE_FIELDS, 0, 0, t, s);
      if (s != 0) return;
      enable(d, dd::BUS2, IS_TRUE(PFEVT_FIELD_BUS2));
      enable(d, dd::MW, IS_TRUE(PFEVT_FIELD_MW));
      enable(d, dd::MVAR, IS_TRUE(PFEVT_FIELD_MVAR));
      set_text(d, dd::BUS1, " ");
      enable(d, dd::BUS1, true);
      return;
    }
    case dd::BUS1:
      // Add Element opens when the last needed input arrives. A type with a second bus gets its
      // branch list and waits for Bus 2, a type with an amount waits for MW or MVAR, and a type
      // with neither is complete once Bus 1 is given.
      if (IS_TRUE(PFEVT_FIELD_BUS2)) {
        fill_bus2(d);
      } else if (!IS_TRUE(PFEVT_FIELD_MW) && !IS_TRUE(PFEVT_FIELD_MVAR)) {
        enable(d, dd::ADD_ELEMENT, true);
      }
      return;
    case dd::BUS2:
    case dd::MW:
    case dd::MVAR:
      enable(d, dd::ADD_ELEMENT, true);
      return;
    case dd::ADD_ELEMENT: add_element(d); return;
    case dd::UPDATE_ELEMENT: update_element(d); return;
    case dd::EVENTS:
      clear_fields(d);
      show_element(d);
      // Must come after clear_fields, which has just disabled two of these buttons.
      for (int c : {dd::ADD_ELEMENT, dd::UPDATE_ELEMENT, dd::REMOVE_ELEMENT}) enable(d, c, true);
      return;
    case dd::REMOVE_ELEMENT: remove_element(d); return;
    case dd::SAVE:
    case dd::SAVE_AS:
      save(id == dd::SAVE_AS);
      enable(d, dd::UPDATE_ELEMENT, false);
      return;
    default: return;
  }
}

// ============================================================ execution controls

namespace oo = pfctgopt;

// Group boxes are placed on the dialog's own grid, while the controls inside a group count rows
// and columns from 0 within it. The order of the calls therefore need not follow the screen.
ui::DialogTemplate options_template() {
  ui::DialogTemplate t;
  t.resource = PFCTG_OPTIONS_DIALOG_ID;
  t.caption = "Static Contingency Analysis Execution Controls";
  std::vector<ControlTemplate>& c = t.controls;
  constexpr int kGroupCtg = 1401, kGroupYred = 1402, kGroupInit = 1403, kGroupTap = 1404, kGroupGen = 1405,
                kGroupShunt = 1406, kGroupMw = 1407, kGroupMvar = 1408, kGroupRun = 1409;
  // Three columns: the two lists, then the options in two columns beside
  // them; in two columns the dialog was taller than a laptop's screen.
  auto group = [&](int id, const char* title, int row, int col) {
    c.push_back(DLG_CONTROL(id, ControlKind::GROUP_BOX, title, row, col));
  };
  group(kGroupCtg, "Contingencies", 0, 0);
  // Relies on group having just appended the box, so nothing may be added between the two lines.
  // The span covers rows 0 to 3 of the first column.
  c.back().row_span = 4;
  c.push_back(DLG_CONTROL(1410, ControlKind::STATIC_TEXT, "S(*)   Contingency Id", 0, 0, kGroupCtg));
  c.push_back(DLG_CONTROL(oo::LIST, ControlKind::LIST_BOX, "", 1, 0, kGroupCtg));
  c.push_back(DLG_CONTROL(1411, ControlKind::STATIC_TEXT, "Type      B1        B2      #C", 2, 0, kGroupCtg));
  c.push_back(DLG_CONTROL(oo::EVENTS, ControlKind::LIST_BOX, "", 3, 0, kGroupCtg));
  c.push_back(DLG_CONTROL(oo::SELECT_ALL, ControlKind::RADIO_BUTTON, "Select All", 4, 0, kGroupCtg,
                          ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(oo::CLEAN_ALL, ControlKind::RADIO_BUTTON, "Clean All", 5, 0, kGroupCtg));
  group(kGroupYred, "Y Reduction", 3, 1);
  c.push_back(DLG_CONTROL(oo::YRED, ControlKind::CHECK_BOX, "Enable Y Reduction", 0, 0, kGroupYred));
  c.push_back(DLG_CONTROL(1412, ControlKind::STATIC_TEXT, "Initial Y Red. Factor (%)", 1, 0, kGroupYred));
  c.push_back(DLG_CONTROL(oo::YRED_FACTOR, ControlKind::EDIT, "", 1, 1, kGroupYred));
  c.push_back(DLG_CONTROL(oo::RESTORE, ControlKind::CHECK_BOX, "Restore Base Case", 2, 0, kGroupYred));
  c.push_back(DLG_CONTROL(oo::ADD_TO_UDT, ControlKind::CHECK_BOX, "Add Results to UDT", 3, 0, kGroupYred));
  c.push_back(DLG_CONTROL(oo::USE_DCPF, ControlKind::CHECK_BOX, "Use DC Power Flow", 4, 0, kGroupYred));
  group(kGroupInit, "Initiallization", 0, 1);
  c.push_back(DLG_CONTROL(oo::FLAT_START, ControlKind::CHECK_BOX, "Flat Start", 0, 0, kGroupInit));
  c.push_back(DLG_CONTROL(oo::RESET_VOLTAGES, ControlKind::CHECK_BOX, "Reset Voltages to the Specified Values", 1, 0,
                          kGroupInit));
  group(kGroupTap, "Transformer Control", 1, 1);
  c.push_back(DLG_CONTROL(oo::BLOCK_TAP, ControlKind::CHECK_BOX, "Block Tap Control", 0, 0, kGroupTap));
  c.push_back(DLG_CONTROL(oo::BLOCK_SHIFT, ControlKind::CHECK_BOX, "Block P.Shifters", 1, 0, kGroupTap));
  c.push_back(DLG_CONTROL(oo::DISCRETE_TAP, ControlKind::CHECK_BOX, "Discrete Tap Control", 2, 0, kGroupTap));
  c.push_back(DLG_CONTROL(1413, ControlKind::STATIC_TEXT, "Apply Tap control at iteration:", 3, 0, kGroupTap));
  c.push_back(DLG_CONTROL(oo::TAP_ITER, ControlKind::EDIT, "", 3, 1, kGroupTap));
  c.push_back(DLG_CONTROL(oo::TARGET_MID_RANGE, ControlKind::CHECK_BOX, "Target Mid Range Volt for Shunts and Taps",
                          4, 0, kGroupTap));
  group(kGroupGen, "Generator Control", 2, 1);
  c.push_back(DLG_CONTROL(1414, ControlKind::STATIC_TEXT, "Apply MVAR Limits at iteration:", 0, 0, kGroupGen));
  c.push_back(DLG_CONTROL(oo::QLIMIT_ITER, ControlKind::EDIT, "", 0, 1, kGroupGen));
  c.push_back(DLG_CONTROL(oo::DISTRIBUTED_SLACK, ControlKind::CHECK_BOX, "Distributed Slack", 1, 0, kGroupGen));
  c.push_back(DLG_CONTROL(oo::INTERCHANGE, ControlKind::CHECK_BOX, "Area Interchange Control", 2, 0, kGroupGen));
  group(kGroupShunt, "Shunt Control", 0, 2);
  c.push_back(DLG_CONTROL(oo::BLOCK_SHUNT, ControlKind::CHECK_BOX, "Block Shunt Control", 0, 0, kGroupShunt));
  c.push_back(DLG_CONTROL(1415, ControlKind::STATIC_TEXT, "Apply MVAR Limits at Iteration:", 1, 0, kGroupShunt));
  c.push_back(DLG_CONTROL(oo::SHUNT_ITER, ControlKind::EDIT, "", 1, 1, kGroupShunt));
  group(kGroupMw, "MW Load Model", 1, 2);
  RUN_DLG_ADD_LOAD_MODEL_BUTTONS(c, oo::MW_MODEL, kGroupMw);
  group(kGroupMvar, "MVAR Load Model", 2, 2);
  RUN_DLG_ADD_LOAD_MODEL_BUTTONS(c, oo::MVAR_MODEL, kGroupMvar);
  group(kGroupRun, "", 4, 2);
  c.push_back(DLG_CONTROL(oo::RUN, ControlKind::PUSH_BUTTON, "Run", 0, 0, kGroupRun, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 0, 1, kGroupRun));
  return t;
}

// Returns a reference, so options_run writes straight into the settings kept for contingency runs
// and not into a copy.
PF_SETTINGS_SET& ctg_set() { return PF_SETTINGS[PF_SET_CONTINGENCY]; }

void set_check(Dialog& d, int id, LOGICAL v) {
  int s = 0;
  ui::DLG_SET_CHECK(d, id, IS_TRUE(v), s);
}
LOGICAL checked(const Dialog& d, int id) { return TO_LOGICAL(RUN_DLG_CHECKED(d, id)); }

// Here k is the position in the list, which equals the contingency's index because
// fill_options_list adds one line for each contingency in table order. The range test also
// protects the read of record k + 1.
void show_options_events(Dialog& d, int k) {
  list_clear(d, oo::EVENTS);
  if (k < 1 || k > PFCTG_COUNT()) return;
  for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) list_add(d, oo::EVENTS, event_line(e));
}

void fill_options_list(Dialog& d) {
  list_clear(d, oo::LIST);
  // Starts true and is cleared by the first contingency that is not selected. A partial selection
  // therefore marks Clean All, and an empty table marks Select All.
  bool all = true;
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    const bool on = IS_TRUE(PFCTG[k].SELECTED);
    all = all && on;
    list_add(d, oo::LIST, rt::FMT("(A1,2X,A30)", {on ? "S" : " ", PFCTG[k].NAME}));
  }
  int s = 0;
  ui::DLG_SET_CHECK(d, all ? oo::SELECT_ALL : oo::CLEAN_ALL, true, s);
}

void set_all(Dialog& d, bool on, int button) {
  for (int k = 1; k <= PFCTG_COUNT(); ++k) PFCTG[k].SELECTED = TO_LOGICAL(on);
  fill_options_list(d);
  int s = 0;
  // fill_options_list marks a button from the table's state, which for an empty table is Select
  // All even after a click on Clean All. Marking the clicked button last makes the display follow
  // the user.
  ui::DLG_SET_CHECK(d, button, true, s);
}

// Copies each control into the contingency settings or its global flag, then permits the run and
// closes. Nothing is stored before Run is pressed, apart from the selection marks, which the list
// and the two radio buttons change in the table at once.
void options_run(Dialog& d) {
  PF_SETTINGS_SET& w = ctg_set();
  RUN_DLG_STORE_LOAD_MODEL(d, oo::MW_MODEL, w.LOAD_MODEL_P);
  RUN_DLG_STORE_LOAD_MODEL(d, oo::MVAR_MODEL, w.LOAD_MODEL_Q);
  PFCTG_YRED_FLAG = checked(d, oo::YRED);
  double factor = DLG_READ_REAL(d, oo::YRED_FACTOR, "Reduction Factor");
  PFCTG_SET_YFR0(factor);
  PFCTG_RESTORE_FLAG = checked(d, oo::RESTORE);
  PFCTG_UDT_FLAG = checked(d, oo::ADD_TO_UDT);
  // The base case is recorded only when results are to go to the tables, and the flag must be
  // stored first because this test reads it.
  if (IS_TRUE(PFCTG_UDT_FLAG)) UDT_RECORD_BASE_CASE();
  w.FLAT_START = checked(d, oo::FLAT_START);
  w.RESET_VOLTAGES = checked(d, oo::RESET_VOLTAGES);
  w.BLOCK_TAP = checked(d, oo::BLOCK_TAP);
  w.BLOCK_SHIFT = checked(d, oo::BLOCK_SHIFT);
  w.DISCRETE_TAP = checked(d, oo::DISCRETE_TAP);
  w.ITER_TAP = RUN_DLG_READ_COUNT(d, oo::TAP_ITER, "Iterartion without applying tap limits");
  w.ITER_SHUNT = RUN_DLG_READ_COUNT(d, oo::SHUNT_ITER, "Iterartion without applying Shunt MVAR limits");
  w.ITER_GEN_QLIM = RUN_DLG_READ_COUNT(d, oo::QLIMIT_ITER, "Iteration without applying Gen MVAR limits");
  w.DISTRIBUTED_SLACK = checked(d, oo::DISTRIBUTED_SLACK);
  w.TARGET_MID_RANGE = checked(d, oo::TARGET_MID_RANGE);
  w.BLOCK_SHUNT = checked(d, oo::BLOCK_SHUNT);
  PFCTG_DCPF_FLAG = checked(d, oo::USE_DCPF);
  // When area interchange is off, setup disables this box without loading the setting into it, so
  // storing its state would overwrite the kept value with one the user never saw.
  if (AREA_INTERCHANGE_FLAG()) w.INTERCHANGE = checked(d, oo::INTERCHANGE);
  RUN_PERMIT_SET();
  ui::DLG_EXIT(d, oo::RUN);
}

void options_proc(Dialog& d, int id, DlgEvent ev) {
  switch (id) {
    case oo::LIST: {
      const int k = list_selected(d, oo::LIST);
      if (k == 0) return;
      PFCTG_DLG_CURRENT = k;
      if (ev == DlgEvent::DBL_CLICKED && k <= PFCTG_COUNT()) {
        // The refilled list has no line chosen.
        PFCTG[k].SELECTED = TO_LOGICAL(!IS_TRUE(PFCTG[k].SELECTED));
        fill_options_list(d);
      }
      // Uses the position saved above, since after a refill the list can no longer supply it.
      show_options_events(d, k);
      return;
    }
    case oo::SELECT_ALL: set_all(d, true, oo::SELECT_ALL); return;
    case oo::CLEAN_ALL: set_all(d, false, oo::CLEAN_ALL); return;
    case oo::RUN: options_run(d); return;
    default: return;
  }
}

// ============================================================ builder

namespace bb = pfctgbld;

ui::DialogTemplate builder_template() {
  ui::DialogTemplate t;
  t.resource = PFCTG_BUILDER_DIALOG_ID;
  t.caption = "Build List of PF Contingencies";
  std::vector<ControlTemplate>& c = t.controls;
  c.push_back(DLG_CONTROL(bb::MONITORED, ControlKind::CHECK_BOX, "Based on Monitored Region", 0, 0));
  c.push_back(DLG_CONTROL(1421, ControlKind::STATIC_TEXT, "Voltage Level Min (kV)", 1, 0));
  c.push_back(DLG_CONTROL(bb::KV_MIN, ControlKind::EDIT, "", 1, 1));
  c.push_back(DLG_CONTROL(1422, ControlKind::STATIC_TEXT, "Voltage Level Max (kV)", 2, 0));
  c.push_back(DLG_CONTROL(bb::KV_MAX, ControlKind::EDIT, "", 2, 1));
  c.push_back(DLG_CONTROL(1423, ControlKind::STATIC_TEXT, "Area Number", 3, 0));
  c.push_back(DLG_CONTROL(bb::AREA, ControlKind::EDIT, "", 3, 1));
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "OK", 4, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 4, 1));
  return t;
}

// Handles the check box and OK. The region box and the manual limits exclude each other: ticking
// it disables the three fields, and OK then skips reading them.
void builder_proc(Dialog& d, int id, DlgEvent) {
  const bool monitored = RUN_DLG_CHECKED(d, bb::MONITORED);
  if (id == bb::MONITORED) {
    for (int c : {bb::KV_MIN, bb::KV_MAX, bb::AREA}) enable(d, c, !monitored);
    return;
  }
  if (id != ui::IDOK) return;
  // These zeros are what CTGBUILD_SAVE receives when the monitored region is used.
  int area = 0;
  double low = 0.0, high = 0.0;
  if (!monitored) {
    area = DLG_READ_INT(d, bb::AREA, "Area Number");
    low = DLG_READ_REAL(d, bb::KV_MIN, "Voltage Level Min");
    high = DLG_READ_REAL(d, bb::KV_MAX, "Voltage Level Max");
  }
  CTGBUILD_SAVE(area, low, high, monitored);
  ui::DLG_EXIT(d, ui::IDOK);
}

}  // namespace

void PFCTG_CONTROL_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    for (int id : {dd::CONTINGENCY, dd::TYPE, dd::BUS1, dd::BUS2, dd::EVENTS}) {
      // CONTINGENCY is registered here for selections and again below for typed changes, because
      // data_proc treats the two differently. MW and MVAR are plain edit fields and report only
      // changes.
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::SEL_CHANGE, data_proc, status);
    }
    for (int id : {dd::CONTINGENCY, dd::MW, dd::MVAR}) ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CHANGE, data_proc, status);
    for (int id : {dd::ADD_CONTINGENCY, dd::REMOVE_CONTINGENCY, dd::ADD_ELEMENT, dd::UPDATE_ELEMENT, dd::REMOVE_ELEMENT,
                   dd::SAVE, dd::SAVE_AS}) {
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, data_proc, status);
    }
    // Builds the type list from the event templates, so a type counted in PFEVT_TYPE_COUNT appears
    // without any change here. The cut at 61 characters keeps the number in columns 60 and 61,
    // where build_event looks for it.
    for (int type = 1; type <= PFEVT_TYPE_COUNT; ++type) {
      int t = type, s = 0;
      PFCTG_APPLY_EVENT(PFEVT_MODE_TEMPLATE, 0, 0, t, s);
      if (s != 0) MSG_BOX_STATUS(s);
      list_add(dlg, dd::TYPE, PFCTG_EVENT_LINE.view().substr(0, 61));
    }
    fill_contingencies(dlg);
    PFCTG_DLG_CURRENT = 0;
    g_row = 0;
    DLG_FILL_BUS_LIST(dlg, dd::BUS1);
    list_clear(dlg, dd::EVENTS);
    list_clear(dlg, dd::BUS2);
    for (int id : {dd::TYPE, dd::BUS1, dd::BUS2, dd::MW, dd::MVAR}) set_text(dlg, id, " ");
    // Only the contingency box, the two save buttons and Close stay usable, so work starts by
    // choosing or typing a contingency.
    for (int id : {dd::BUS1, dd::BUS2, dd::MW, dd::MVAR, dd::ADD_ELEMENT, dd::UPDATE_ELEMENT, dd::ADD_CONTINGENCY,
                   dd::REMOVE_CONTINGENCY, dd::TYPE, dd::EVENTS, dd::REMOVE_ELEMENT}) {
      enable(dlg, id, false);
    }
  };
  DLG_DATA_DIALOG_OPEN(data_template(), "Error(Contingency): Unable to open window: Contingency Control", setup);
}

void PFCTG_PF_OPTIONS_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    ui::DLG_SET_CALLBACK(dlg, oo::LIST, DlgEvent::SEL_CHANGE, options_proc, status);
    ui::DLG_SET_CALLBACK(dlg, oo::LIST, DlgEvent::DBL_CLICKED, options_proc, status);
    for (int id : {oo::SELECT_ALL, oo::CLEAN_ALL, oo::RUN}) {
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, options_proc, status);
    }
    // Runs before the other controls are set and marks one of the two radio buttons as a side
    // effect.
    fill_options_list(dlg);
    set_check(dlg, oo::SELECT_ALL, L_TRUE);
    const PF_SETTINGS_SET& w = ctg_set();
    set_check(dlg, oo::YRED, PFCTG_YRED_FLAG);
    // F5.1 pads on the left to five characters, so 50.0 is written as " 50.0" and trimmed to
    // "50.0".
    std::string factor = trim(rt::FMT("(F5.1)", {YFR0}));
    set_text(dlg, oo::YRED_FACTOR, factor);
    set_check(dlg, oo::RESTORE, PFCTG_RESTORE_FLAG);
    set_check(dlg, oo::ADD_TO_UDT, PFCTG_UDT_FLAG);
    // Results can be added only when at least one table is defined.
    enable(dlg, oo::ADD_TO_UDT, UDT_GET_TABLE_COUNT() > 0);
    set_check(dlg, oo::FLAT_START, w.FLAT_START);
    set_check(dlg, oo::RESET_VOLTAGES, w.RESET_VOLTAGES);
    set_check(dlg, oo::BLOCK_TAP, w.BLOCK_TAP);
    set_check(dlg, oo::BLOCK_SHIFT, w.BLOCK_SHIFT);
    set_check(dlg, oo::DISCRETE_TAP, w.DISCRETE_TAP);
    RUN_DLG_SHOW_COUNT(dlg, oo::TAP_ITER, w.ITER_TAP);
    // The two limit counts keep their three columns, right-adjusted.
    set_text(dlg, oo::QLIMIT_ITER, rt::FMT("(I3)", {w.ITER_GEN_QLIM}));
    set_text(dlg, oo::SHUNT_ITER, rt::FMT("(I3)", {w.ITER_SHUNT}));
    set_check(dlg, oo::DISTRIBUTED_SLACK, w.DISTRIBUTED_SLACK);
    set_check(dlg, oo::BLOCK_SHUNT, w.BLOCK_SHUNT);
    if (AREA_INTERCHANGE_FLAG()) {
      set_check(dlg, oo::INTERCHANGE, w.INTERCHANGE);
    } else {
      enable(dlg, oo::INTERCHANGE, false);
    }
    RUN_DLG_SHOW_LOAD_MODEL(dlg, oo::MW_MODEL, w.LOAD_MODEL_P);
    RUN_DLG_SHOW_LOAD_MODEL(dlg, oo::MVAR_MODEL, w.LOAD_MODEL_Q);
    set_check(dlg, oo::USE_DCPF, PFCTG_DCPF_FLAG);
    set_check(dlg, oo::TARGET_MID_RANGE, w.TARGET_MID_RANGE);
    // The index is shared with the data dialog, so it is cleared here and a contingency picked
    // there is not carried over.
    PFCTG_DLG_CURRENT = 0;
  };
  DLG_DATA_DIALOG_OPEN(options_template(), "Error(Contingency): Unable to open window: Normal Load Flow Control", setup);
}

void PFCTG_BUILDER_OPEN() {
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, builder_template(), status);
  // A dialog that failed to initialise is left at once, before callbacks are set and without the
  // DLG_UNINIT that pairs with a successful start.
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(Contingencies): Unable to open PF CTG Builder Window");
    return;
  }
  ui::DLG_SET_CALLBACK(dlg, bb::MONITORED, DlgEvent::CLICKED, builder_proc, status);
  ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, builder_proc, status);
  set_check(dlg, bb::MONITORED, L_FALSE);
  // The limits start from these fixed values on each opening; what was entered the last time is
  // not shown again.
  set_text(dlg, bb::KV_MIN, "0.0");
  set_text(dlg, bb::KV_MAX, "1000.");
  set_text(dlg, bb::AREA, "0");
  // DLG_MODAL blocks until the dialog closes, and builder_proc has by then saved the limits if OK
  // was pressed. The dialog is released only after that.
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(dlg);
}

}  // namespace kelvora
