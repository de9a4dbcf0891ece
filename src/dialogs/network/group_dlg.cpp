// The Group Definition Data dialog.

#include "dialogs/network/group_dlg.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "dialogs/network/dlg_values.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"

namespace kelvora {

// Runs a modal dialog that edits the member lists of three groups of areas, zones and buses.
// GROUP_DIALOG_OPEN copies the stored GROUP records into a local copy, and the control callbacks
// change that copy, then refill the list boxes from it. Stored records change when Apply, or a
// confirmed update before saving, passes the copy to GROUP_COMMIT_RECORDS, which also rewrites the
// group marks of areas, zones and buses. The list box text is input as well as output: removal
// parses the chosen line by column, so the line formats and the parser must change together.
std::function<bool(std::string_view, std::string&)> GROUP_SAVE_FILE_DIALOG;

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;
using namespace groupdlg;

// The kind before a radio button has been clicked; on_add refuses every element while it holds.
constexpr int KIND_NONE = 0;
constexpr int KIND_OF_AREA = 1;
constexpr int KIND_OF_ZONE = 2;
constexpr int KIND_OF_BUS = 3;
constexpr const char* kConfirmCaption = "Confirm Data Update";

// The state that outlives the dialog: the element kind and the current group.
struct GroupDialogState {
  int current_group = 1;
  int kind = KIND_NONE;
  EXTNUM element;
  // Set when a member is added or removed, cleared by a commit that succeeds and at each opening.
  // Close and Save read it to decide whether to ask about pending changes.
  bool modified = false;
};
GroupDialogState g_state;

// The copy the dialog edits; records 1..3 (element 0 unused).
using GroupCopy = std::array<GROUP_REC, 4>;

using dlgvalues::set_enable;
using dlgvalues::set_text;

void add_item(Dialog& d, int id, const std::string& t) {
  int s = 0;
  ui::DLG_LIST_ADD(d, id, t, s);
}

// The group number of the box, or 0 when it names none of the three groups.
int read_group(Dialog& d) {
  // The box is editable, so any number can be typed: 2 gives 2, while 4 or -1 gives 0. Callers
  // must test for 0 before they index the copy, whose element 0 holds no group.
  const int g = DLG_READ_INT(d, GROUP_NUMBER, "Group");
  return g >= 1 && g <= 3 ? g : 0;
}

// An unknown zone number gives eight blanks, which fill the A8 field of the member line.
std::string zone_name_of(int zone) {
  const int z = ZONE_INDEX_OF(zone);
  return z > 0 ? ZONE_NAME(z).str() : std::string(8, ' ');
}

// A 30-character label: A30 would put a shorter text at the right.
std::string bus_label_of(const EXTNUM& bus) {
  // Index 0 means the bus is not in the case; the member is still listed, under the text INVALID.
  const int i = BUS_FIND_INDEX(bus);
  std::string t = "INVALID";
  if (i != 0) BUS_FORMAT_NUMBER_NAME(i, t);
  // Pads a short label and cuts a long one, so the A30 field is always filled exactly and the text
  // starts at its left edge.
  t.resize(30, ' ');
  return t;
}

// The member lines of one group: areas, zones, buses, each list in its order.
std::vector<std::string> member_lines(const GROUP_REC& r, bool indented) {
  std::vector<std::string> out;
  // The unindented form is the one on_remove parses, with the type word from column 1. The
  // indented form is for the list of all groups, which is not read back.
  const std::string lead = indented ? "(5X," : "(1X,";
  // The clamp keeps a count outside 0 to the capacity from reading beyond the array; the zone and
  // bus loops do the same.
  for (int k = 0; k < std::clamp(r.NLISTA, 0, GROUP_AREAS_MAX); ++k) {
    const int a = r.LISTA[static_cast<std::size_t>(k)];
    // The range test comes before the name lookup, so an area number outside the table yields a
    // blank name rather than a lookup.
    const FText<30> name = a >= 1 && a <= AREA_CAPACITY ? AREA_GET_NAME(a) : FText<30>();
    out.push_back(rt::FMT(lead + "'AREA',1X,I5,A30)", {a, name}));
  }
  for (int k = 0; k < std::clamp(r.NLISTZ, 0, GROUP_ZONES_MAX); ++k) {
    const int z = r.LISTZ[static_cast<std::size_t>(k)];
    out.push_back(rt::FMT(lead + "'ZONE',1X,I5,A8)", {z, zone_name_of(z)}));
  }
  for (int k = 0; k < std::clamp(r.NLISTB, 0, GROUP_BUSES_MAX); ++k)
    out.push_back(rt::FMT(lead + "'BUS',1X,A30)", {bus_label_of(r.LISTB[static_cast<std::size_t>(k)])}));
  return out;
}

// Clears the list before reading the group, so an invalid group number leaves it empty instead of
// showing another group's members.
void fill_elements(Dialog& d, const GroupCopy& temp) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, MEMBERS, s);
  const int g = read_group(d);
  if (g == 0) return;
  for (const std::string& l : member_lines(temp[static_cast<std::size_t>(g)], false)) add_item(d, MEMBERS, l);
}

void fill_groups(Dialog& d, const GroupCopy& temp) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, ALL_GROUPS, s);
  for (int g = 1; g <= 3; ++g) {
    const GROUP_REC& r = temp[static_cast<std::size_t>(g)];
    add_item(d, ALL_GROUPS, rt::FMT("(1X,'GROUP',1X,I1,1X,A10)", {g, r.NAME}));
    for (const std::string& l : member_lines(r, true)) add_item(d, ALL_GROUPS, l);
  }
}

// Stores the kind for a later on_add and offers its elements. Areas are offered only when they
// have a first bus, since the area table is walked over its whole capacity.
void choose_kind(Dialog& d, int kind) {
  g_state.kind = kind;
  int s = 0;
  ui::DLG_LIST_CLEAR(d, ELEMENT, s);
  if (kind == KIND_OF_BUS) {
    set_text(d, ELEMENT_LABEL, "Bus");
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      std::string t;
      BUS_FORMAT_NUMBER_NAME(i, t);
      add_item(d, ELEMENT, t);
    }
  } else if (kind == KIND_OF_ZONE) {
    set_text(d, ELEMENT_LABEL, "Zone/Name");
    for (int z = 1; z <= ZONE_COUNT(); ++z) add_item(d, ELEMENT, rt::FMT("(I5,'/',A8)", {ZONE_NUMBER(z), ZONE_NAME(z)}));
  } else {
    set_text(d, ELEMENT_LABEL, "Area/Cod");
    for (int a = 1; a <= AREA_CAPACITY; ++a)
      if (AREA_FIRST_BUS(a) > 0) add_item(d, ELEMENT, rt::FMT("(I5,'/',A6)", {a, AREA_GET_CODE(a)}));
  }
}

// The list of the element's kind in a group: its count and its entries.
struct KindList {
  // Points into the record given to list_of, so incrementing through it changes that record; it
  // must not be kept longer than the record.
  std::int32_t* count;
  int capacity;
  const char* full_text;
};

// Every kind other than area and zone falls to the bus list. on_add has already refused KIND_NONE
// when this is reached.
KindList list_of(GROUP_REC& r, int kind) {
  switch (kind) {
    case KIND_OF_AREA:
      return {&r.NLISTA, GROUP_AREAS_MAX, "Warning(Group): Number of areas for current group exceeded. New data ignored."};
    case KIND_OF_ZONE:
      return {&r.NLISTZ, GROUP_ZONES_MAX, "Warning(Group): Number of zones for current group exceeded. New data ignored."};
    default:
      return {&r.NLISTB, GROUP_BUSES_MAX, "Warning(Group): Number of buses for current group exceeded. New data ignored."};
  }
}

// Searches only the entries in use, because the slots behind the count are not members. Areas and
// zones compare the main number alone, buses the whole EXTNUM.
bool holds(const GROUP_REC& r, int kind, const EXTNUM& e) {
  switch (kind) {
    case KIND_OF_AREA:
      return std::find(r.LISTA.begin(), r.LISTA.begin() + std::clamp(r.NLISTA, 0, GROUP_AREAS_MAX), e.main) !=
             r.LISTA.begin() + std::clamp(r.NLISTA, 0, GROUP_AREAS_MAX);
    case KIND_OF_ZONE:
      return std::find(r.LISTZ.begin(), r.LISTZ.begin() + std::clamp(r.NLISTZ, 0, GROUP_ZONES_MAX), e.main) !=
             r.LISTZ.begin() + std::clamp(r.NLISTZ, 0, GROUP_ZONES_MAX);
    default:
      return std::find(r.LISTB.begin(), r.LISTB.begin() + std::clamp(r.NLISTB, 0, GROUP_BUSES_MAX), e) !=
             r.LISTB.begin() + std::clamp(r.NLISTB, 0, GROUP_BUSES_MAX);
  }
}

void add_element(GroupCopy& temp, int g, int kind, const EXTNUM& e) {
  for (int other = 1; other <= 3; ++other) {
    if (!holds(temp[static_cast<std::size_t>(other)], kind, e)) continue;
    // An element held only by this group ends the add here without a message, so pressing Add
    // twice does not enter it twice.
    if (other == g) return;
    if (!MSG_BOX_YESNO("Warning(Group): Element is associated with other group. Confirm new association?")) return;
    break;
  }
  GROUP_REC& r = temp[static_cast<std::size_t>(g)];
  const KindList l = list_of(r, kind);
  // At full capacity the next index would lie one past the last usable slot, so the element is
  // refused and the copy stays as it was.
  if (*l.count >= l.capacity) {
    MSG_BOX_KIND(MSG_KIND_ERROR, l.full_text);
    return;
  }
  // The old count is the index of the first free slot: with 2 members the new one goes to index 2
  // and the count becomes 3.
  const auto k = static_cast<std::size_t>(*l.count);
  if (kind == KIND_OF_AREA) {
    r.LISTA[k] = e.main;
  } else if (kind == KIND_OF_ZONE) {
    r.LISTZ[k] = e.main;
  } else {
    r.LISTB[k] = e;
  }
  ++*l.count;
  g_state.modified = true;
}

void on_add(Dialog& d, GroupCopy& temp) {
  const int g = read_group(d);
  const EXTNUM e = DLG_READ_BUSNUM(d, ELEMENT, "Group Bus");
  g_state.element = e;
  bool valid = g != 0 && e.main > 0;
  // Each kind has its own test of existence, so only an element found in the present case gets
  // into the copy.
  if (valid) {
    switch (g_state.kind) {
      case KIND_OF_BUS:
        valid = BUS_FIND_INDEX(e) != 0;
        break;
      case KIND_OF_ZONE:
        valid = ZONE_HAS_BUSES(e.main);
        break;
      case KIND_OF_AREA:
        // The capacity is tested first so that AREA_FIRST_BUS is not called with a number beyond
        // the area table.
        valid = e.main <= AREA_CAPACITY && AREA_FIRST_BUS(e.main) > 0;
        break;
      default:
        valid = false;
    }
  }
  // A refused element leaves the dialog as it was: the chosen element and
  // the enabled Add button stay, so a corrected entry can be added at once.
  if (!valid) return;
  add_element(temp, g, g_state.kind, e);
  fill_elements(d, temp);
  fill_groups(d, temp);
  // Add stays disabled until the next selection change in the element box enables it again.
  set_enable(d, ADD, false);
}

void on_remove(Dialog& d, GroupCopy& temp) {
  std::vector<int> selected;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, MEMBERS, selected, s);
  const int g = read_group(d);
  if (selected.empty() || g == 0) return;
  std::string line;
  ui::DLG_LIST_GET_ITEM(d, MEMBERS, selected.front(), line, s);
  // The fixed column cuts below need the characters to exist; substr throws when its start lies
  // beyond the end of a short line.
  line.resize(std::max<std::size_t>(line.size(), 40), ' ');
  GROUP_REC& r = temp[static_cast<std::size_t>(g)];
  // Column 0 is blank and the type word starts at column 1. Four characters are taken, so a bus
  // line gives BUS and the blank after it.
  const std::string word = line.substr(1, 4);
  // Closes the gap and keeps the order of the rest. Removing 7 from 4, 7, 9 leaves 4, 9 with a
  // count of 2, and the freed third slot is reset to its default value. A value that is not there
  // changes nothing.
  auto drop = [](auto& list, std::int32_t& count, int capacity, const auto& value) {
    const auto end = list.begin() + std::clamp<std::int32_t>(count, 0, capacity);
    const auto kept = std::remove(list.begin(), end, value);
    std::fill(kept, end, typename std::remove_reference_t<decltype(list)>::value_type{});
    count = static_cast<std::int32_t>(kept - list.begin());
  };
  if (word == "AREA" || word == "ZONE") {
    std::int32_t number = 0;
    const rt::Target t[] = {rt::Target::of(number)};
    // The number stands in columns 6 to 10, after the blank, the four-letter word and another
    // blank, as member_lines writes it with I5. An unreadable or non-positive number leaves the
    // copy alone.
    if (rt::FORMAT_READ(line, "(6X,I5)", t) != 0 || number <= 0) return;
    if (word == "AREA") {
      drop(r.LISTA, r.NLISTA, GROUP_AREAS_MAX, number);
    } else {
      drop(r.LISTZ, r.NLISTZ, GROUP_ZONES_MAX, number);
    }
  } else if (word == "BUS ") {
    // An "INVALID" line names no bus: nothing to remove.
    const EXTNUM bus = EXTNUM_FROM_TEXT(line.substr(5, 9));
    if (bus.main <= 0) return;
    drop(r.LISTB, r.NLISTB, GROUP_BUSES_MAX, bus);
  } else {
    return;
  }
  g_state.modified = true;
  fill_elements(d, temp);
  fill_groups(d, temp);
  set_enable(d, REMOVE, false);
}

void commit(const GroupCopy& temp) {
  int status = 0;
  GROUP_COMMIT_RECORDS(temp, status);
  // A failed commit keeps the mark, so Close still asks before the changes are dropped.
  if (status == 0) g_state.modified = false;
  MSG_BOX_STATUS(status);
}

bool confirm(std::string_view text) {
  return ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, kConfirmCaption, text) == ui::BoxAnswer::YES;
}

// Answering No does not cancel the save: the file dialog still follows, and the stored records
// remain without the pending changes. Answering Yes commits first, and a commit that reports an
// error stops before a file is chosen.
void on_save(const GroupCopy& temp) {
  if (g_state.modified) {
    if (confirm("Modifications haven\u00b4t been updated yet. Update before saving file?")) {
      int status = 0;
      GROUP_COMMIT_RECORDS(temp, status);
      if (status == 0) g_state.modified = false;
      if (MSG_BOX_STATUS(status)) return;
    }
  }
  // Proposes the name of the loaded DEF file, or a wildcard when none is loaded.
  const std::string proposal = FILE_KIND_LOADED("DEF") ? FILE_KIND_NAME("DEF").trimmed() : std::string("*.def");
  std::string chosen;
  // Calling an empty std::function would throw, so an unset hook ends the save quietly, as does a
  // false return from it.
  if (!GROUP_SAVE_FILE_DIALOG || !GROUP_SAVE_FILE_DIALOG(proposal, chosen)) return;
  int status = 0;
  CASE_FILE_SAVE(status, chosen);
}

}  // namespace

// Takes records 1 to 3 and ignores element 0. When the clearing fails, it returns the status
// before any record is copied. The group marks must be zeroed before the last two calls, because
// zeroing afterwards would wipe out what they assign.
void GROUP_COMMIT_RECORDS(const std::array<GROUP_REC, 4>& groups, int& status) {
  GROUP_CLEAR_ALL(status);
  if (status != 0) return;
  for (int g = 1; g <= 3; ++g) GROUP[static_cast<std::size_t>(g)] = groups[static_cast<std::size_t>(g)];
  // The continuation finds a bus's group in its own record: the marks of the
  // old members go, those of the new ones are written from the lists, and
  // buses take the group of their area or zone, as after a case read.
  for (int a = 1; a <= AREA_CAPACITY; ++a) AREA_SET_GROUP(a, 0);
  for (int z = 1; z <= ZONE_COUNT(); ++z) ZONE_SET_GROUP(z, 0);
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS_SET_GROUP(i, 0);
  GROUP_REBUILD_LISTS();
  BUS_ASSIGN_GROUPS();
}

// Rows and columns of a control inside a group box count from 0 within that box, so the same
// positions recur under different parents.
ui::DialogTemplate GROUP_DIALOG_TEMPLATE() {
  constexpr int kGroupSelection = 2093, kGroupSpec = 2094, kGroupMembers = 2095, kGroupAll = 2096;
  ui::DialogTemplate t;
  t.resource = GROUP_DIALOG_ID;
  t.caption = "Group Definition Data";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kGroupSelection, ControlKind::GROUP_BOX, "Group Selection", 0, 0));
  c.push_back(DLG_CONTROL(2097, ControlKind::STATIC_TEXT, "#", 0, 0, kGroupSelection));
  c.push_back(DLG_CONTROL(GROUP_NUMBER, ControlKind::COMBO_BOX, "", 0, 1, kGroupSelection,
                          ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED));
  c.push_back(DLG_CONTROL(2098, ControlKind::STATIC_TEXT, "ID", 0, 2, kGroupSelection));
  c.push_back(DLG_CONTROL(NAME, ControlKind::EDIT, "", 0, 3, kGroupSelection));
  c.push_back(DLG_CONTROL(kGroupSpec, ControlKind::GROUP_BOX, "Element Specification", 1, 0));
  c.push_back(DLG_CONTROL(KIND_AREA, ControlKind::RADIO_BUTTON, "Area", 0, 0, kGroupSpec, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(KIND_ZONE, ControlKind::RADIO_BUTTON, "Zone", 0, 1, kGroupSpec));
  c.push_back(DLG_CONTROL(KIND_BUS, ControlKind::RADIO_BUTTON, "Bus", 0, 2, kGroupSpec));
  c.push_back(DLG_CONTROL(ELEMENT_LABEL, ControlKind::STATIC_TEXT, "Element Id", 1, 0, kGroupSpec));
  ControlTemplate element =
      DLG_CONTROL(ELEMENT, ControlKind::COMBO_BOX, "", 1, 1, kGroupSpec, ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED);
  element.col_span = 2;
  c.push_back(element);
  ControlTemplate add = DLG_CONTROL(ADD, ControlKind::PUSH_BUTTON, "Add to Elements List Bellow", 2, 0, kGroupSpec);
  add.col_span = 3;
  c.push_back(add);
  c.push_back(DLG_CONTROL(kGroupMembers, ControlKind::GROUP_BOX, "Defined Elements", 2, 0));
  c.push_back(DLG_CONTROL(2099, ControlKind::STATIC_TEXT, "Type    Id", 0, 0, kGroupMembers));
  c.push_back(DLG_CONTROL(MEMBERS, ControlKind::LIST_BOX, "", 1, 0, kGroupMembers, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(REMOVE, ControlKind::PUSH_BUTTON, "Remove Selected Elements", 2, 0, kGroupMembers));
  ControlTemplate all = DLG_CONTROL(kGroupAll, ControlKind::GROUP_BOX, "Defined Groups", 0, 1);
  // Spans rows 0 to 2, beside the three boxes stacked in the left column.
  all.row_span = 3;
  c.push_back(all);
  c.push_back(DLG_CONTROL(2100, ControlKind::STATIC_TEXT, "Group Type    ID", 0, 0, kGroupAll));
  c.push_back(DLG_CONTROL(ALL_GROUPS, ControlKind::LIST_BOX, "", 1, 0, kGroupAll, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "Apply", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(SAVE_FILE, ControlKind::PUSH_BUTTON, "Save Definitions File", 3, 1));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 4, 1));
  return t;
}

void GROUP_DIALOG_OPEN(int& status) {
  status = 0;
  // Returns with status 0 and no message while another data dialog is busy.
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Dialog dlg;
  ui::DLG_INIT(dlg, GROUP_DIALOG_TEMPLATE(), status);
  if (status != 0) {
    // The failure has just been shown here, so the status is reset; otherwise GROUP_DIALOG_MENU
    // would pass it to MSG_BOX_STATUS as well.
    status = 0;
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error.000(Group): Unable to open window: Group Data");
    return;
  }
  // Set only once the dialog exists, so the early returns above have no flag to clear; it is
  // cleared after the modal run.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  // The callbacks hold this copy by reference. It must outlive them, which it does because
  // DLG_MODAL and DLG_UNINIT both run before this function returns.
  GroupCopy temp;
  for (int g = 1; g <= 3; ++g) temp[static_cast<std::size_t>(g)] = GROUP[static_cast<std::size_t>(g)];
  int s = 0;
  for (const char* item : {"1", "2", "3"}) ui::DLG_LIST_ADD(dlg, GROUP_NUMBER, item, s);

  ui::DLG_SET_CALLBACK(
      dlg, GROUP_NUMBER, DlgEvent::SEL_CHANGE,
      [&temp](Dialog& d, int, DlgEvent) {
        const int g = read_group(d);
        if (g == 0) return;
        g_state.current_group = g;
        // The name as last applied; the Defined Groups list shows the copy's.
        set_text(d, NAME, GROUP[static_cast<std::size_t>(g)].NAME.view());
        fill_elements(d, temp);
      },
      s);
  ui::DLG_SET_CALLBACK(
      dlg, NAME, DlgEvent::KILL_FOCUS,
      [&temp](Dialog& d, int, DlgEvent) {
        const int g = read_group(d);
        if (g == 0) return;
        std::string t;
        int st = 0;
        ui::DLG_GET_TEXT(d, NAME, t, st);
        // Leading blanks are dropped, and a name of blanks only becomes empty.
        const auto first = t.find_first_not_of(' ');
        temp[static_cast<std::size_t>(g)].NAME = std::string_view(first == std::string::npos ? "" : t.substr(first));
      },
      s);
  for (auto [id, kind] : {std::pair{KIND_AREA, KIND_OF_AREA}, std::pair{KIND_ZONE, KIND_OF_ZONE},
                          std::pair{KIND_BUS, KIND_OF_BUS}}) {
    // A constant the lambda can copy: the pair behind the loop's names is gone by the time a click
    // arrives.
    const int k = kind;
    ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, [k](Dialog& d, int, DlgEvent) { choose_kind(d, k); }, s);
  }
  ui::DLG_SET_CALLBACK(dlg, ELEMENT, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { set_enable(d, ADD, true); }, s);
  ui::DLG_SET_CALLBACK(dlg, MEMBERS, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { set_enable(d, REMOVE, true); },
                       s);
  ui::DLG_SET_CALLBACK(dlg, ADD, DlgEvent::CLICKED, [&temp](Dialog& d, int, DlgEvent) { on_add(d, temp); }, s);
  ui::DLG_SET_CALLBACK(dlg, REMOVE, DlgEvent::CLICKED, [&temp](Dialog& d, int, DlgEvent) { on_remove(d, temp); }, s);
  ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, [&temp](Dialog&, int, DlgEvent) { commit(temp); }, s);
  ui::DLG_SET_CALLBACK(dlg, SAVE_FILE, DlgEvent::CLICKED, [&temp](Dialog&, int, DlgEvent) { on_save(temp); }, s);
  ui::DLG_SET_CALLBACK(
      dlg, ui::IDCANCEL, DlgEvent::CLICKED,
      [](Dialog& d, int, DlgEvent) {
        if (g_state.modified && !confirm("Modifications haven\u00b4t been updated yet. Close anyway?")) return;
        ui::DLG_EXIT(d, ui::IDCANCEL);
      },
      s);

  // The group number goes in first, because read_group and fill_elements take the group from this
  // box.
  set_text(dlg, GROUP_NUMBER, "1");
  g_state.current_group = read_group(dlg);
  set_text(dlg, NAME, GROUP[1].NAME.view());
  fill_elements(dlg, temp);
  fill_groups(dlg, temp);
  set_enable(dlg, ADD, false);
  set_enable(dlg, REMOVE, false);
  // The state outlives the dialog, so a mark left by changes abandoned at the last Close must not
  // carry over to this fresh copy.
  g_state.modified = false;
  // Apply commits without leaving the dialog; the Close callback is the one that calls DLG_EXIT.
  ui::DLG_MODAL(dlg, s);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

void GROUP_DIALOG_MENU() {
  int status = 0;
  GROUP_DIALOG_OPEN(status);
  MSG_BOX_STATUS(status);
}

}  // namespace kelvora
