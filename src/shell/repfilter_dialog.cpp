// "Report Filter Data Editing": the monitored regions, edited in place; the
// monitored flags follow every change.

#include <algorithm>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/groups/monitreg.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"
#include "platform/ui/ui.h"
#include "shell/ud_dialog_parts.h"
#include "shell/ud_dialogs.h"

namespace kelvora {

namespace {

using namespace repfilterdlg;
using namespace uddlg;
using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Kind given to the next region added: the radio-button handlers set it and add_filter reads it.
// It lives at file scope and so outlasts the dialog, which is why REPFILTER_DIALOG_OPEN sets it
// again to agree with the System button it checks.
int g_kind = 1;

// The two numbers after each caption are row and column, counted inside the named group box, or in
// the dialog itself when no group is given.
ui::DialogTemplate filter_template() {
  ui::DialogTemplate t;
  t.resource = REPFILTER_DIALOG_RESOURCE;
  t.caption = "Report Filter Data Editing";
  auto& c = t.controls;
  constexpr int kSpec = 3101, kList = 3102;
  c.push_back(DLG_CONTROL(kSpec, ControlKind::GROUP_BOX, "Filter Specification", 0, 0));
  c.push_back(DLG_CONTROL(SYSTEM, ControlKind::RADIO_BUTTON, "System", 0, 0, kSpec, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(repfilterdlg::AREA, ControlKind::RADIO_BUTTON, "Area", 0, 1, kSpec));
  c.push_back(DLG_CONTROL(repfilterdlg::ZONE, ControlKind::RADIO_BUTTON, "Zone", 0, 2, kSpec));
  c.push_back(DLG_CONTROL(repfilterdlg::BUS, ControlKind::RADIO_BUTTON, "Bus", 0, 3, kSpec));
  c.push_back(DLG_CONTROL(ELEMENT_LABEL, ControlKind::STATIC_TEXT, "", 1, 0, kSpec));
  c.push_back(DLG_CONTROL(ELEMENT, ControlKind::COMBO_BOX, "", 1, 1, kSpec, ui::DLG_STYLE_SORTED | ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(3110, ControlKind::STATIC_TEXT, "VMin (kV)", 2, 0, kSpec));
  c.push_back(DLG_CONTROL(VMIN, ControlKind::EDIT, "", 2, 1, kSpec));
  c.push_back(DLG_CONTROL(3111, ControlKind::STATIC_TEXT, "VMax (kV)", 3, 0, kSpec));
  c.push_back(DLG_CONTROL(VMAX, ControlKind::EDIT, "", 3, 1, kSpec));
  c.push_back(DLG_CONTROL(BOTH_SIDES, ControlKind::CHECK_BOX, "Check Both Sides of Branches", 4, 0, kSpec));
  c.push_back(DLG_CONTROL(ADD, ControlKind::PUSH_BUTTON, "Add to List ->", 1, 0));
  c.push_back(DLG_CONTROL(kList, ControlKind::GROUP_BOX, "List of Active Filters", 0, 1));
  c.push_back(DLG_CONTROL(3112, ControlKind::STATIC_TEXT, "Type    Element  VMin   VMax  Side", 0, 0, kList));
  c.push_back(DLG_CONTROL(FILTERS, ControlKind::LIST_BOX, "", 1, 0, kList, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(REMOVE, ControlKind::PUSH_BUTTON, "Remove From List", 1, 1));
  c.push_back(DLG_CONTROL(SAVE, ControlKind::PUSH_BUTTON, "Save", 2, 0));
  c.push_back(DLG_CONTROL(SAVE_AS, ControlKind::PUSH_BUTTON, "Save As", 2, 1, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 3, 1));
  return t;
}

// Rebuilds the whole list from the region table, whose rows count from 1. remove_filter parses
// these lines back into a region, so the text of MONREG_ROW_TEXT must stay readable by
// MONREG_PARSE_LINE.
void fill_filters(Dialog& d) {
  clear_list(d, FILTERS);
  for (int i = 1; i <= MONITREG_COUNT(); ++i) add_item(d, FILTERS, MONREG_ROW_TEXT(i).str());
}

// A system-wide filter needs no element, so Add is available at once and the element box is left
// with a single blank entry.
void system_kind(Dialog& d) {
  enable(d, {ADD}, true);
  enable(d, {REMOVE}, false);
  g_kind = MONREG_KIND_SYSTEM();
  set_text(d, ELEMENT_LABEL, "");
  clear_list(d, ELEMENT);
  add_item(d, ELEMENT, "");
  set_text(d, ELEMENT, "");
}

// Add stays disabled until an element or a limit changes, since choosing a kind empties the
// element box. A kind that is neither area nor zone lists the buses.
void element_kind(Dialog& d, int kind, const char* label) {
  enable(d, {ADD, REMOVE}, false);
  g_kind = kind;
  enable(d, {ELEMENT_LABEL}, true);
  set_text(d, ELEMENT_LABEL, label);
  clear_list(d, ELEMENT);
  if (kind == MONREG_KIND_AREA()) {
    for (int a = 1; a <= AREA_CAPACITY; ++a) {
      // Every area number up to the capacity is tried, and those without a first bus are left out.
      // The number is right-aligned in five columns, so the sorted box keeps numeric order as
      // text: "    7" comes before "   12".
      if (AREA_FIRST_BUS(a) != 0) add_item(d, ELEMENT, rt::FMT("(I5,3X,'/',A6)", {a, AREA_GET_CODE(a)}));
    }
  } else if (kind == MONREG_KIND_ZONE()) {
    for (int z = 1; z <= ZONE_COUNT(); ++z) {
      // z is only the position in the zone table; the entry shows the zone's own number, which is
      // what add_filter later reads back as the code.
      add_item(d, ELEMENT, rt::FMT("(I5,3X,'/',A6)", {ZONE_NUMBER(z), ZONE_NAME(z).view().substr(0, 6)}));
    }
  } else {
    for (int b = 1; b <= BUS_COUNT(); ++b) {
      std::string text;
      BUS_FORMAT_NUMBER_NAME(b, text);
      add_item(d, ELEMENT, text);
    }
  }
}

void add_changed(Dialog& d) {
  enable(d, {ADD}, true);
  enable(d, {REMOVE}, false);
}

// Both buttons go off first, so the same row cannot be added again until something in the dialog
// changes.
void add_filter(Dialog& d) {
  enable(d, {ADD, REMOVE}, false);
  const FText<9> code(first_word(d, ELEMENT, 9));
  const double vmin = DLG_READ_REAL(d, VMIN, "VMin (kV)");
  const double vmax = DLG_READ_REAL(d, VMAX, "VMax (kV)");
  bool both = false;
  int s = 0;
  ui::DLG_GET_CHECK(d, BOTH_SIDES, both, s);
  // A refused row leaves the list and the monitored flags as they were; an accepted one changes
  // the regions, so both are brought up to date.
  if (MONREG_READ_ROW(g_kind, code, vmin, vmax, MONREG_BOTH_TEXT(TO_LOGICAL(both)))) {
    MONREG_MARK_ELEMENTS();
    fill_filters(d);
  }
}

// Finds the region by the values parsed from its line, not by its position in the list box.
void remove_filter(Dialog& d) {
  enable(d, {ADD, REMOVE}, false);
  // The text of the current selection: blank when the last selected line was
  // deselected, which reads as no region and is reported as unreadable.
  const std::string line = get_text(d, FILTERS);
  int kind = 0;
  FText<9> code;
  double vmin = 0.0, vmax = 0.0;
  FText<4> rule;
  int status = 0;
  MONREG_PARSE_LINE(line, kind, code, vmin, vmax, rule, status);
  MONREG_READ_ERROR(status);
  const int i = MONREG_FIND(kind, code, vmin, vmax, rule);
  // Regions count from 1, so an index of 0 is no match and nothing is deleted.
  if (i > 0 && MONREG_DELETE(i)) {
    MONREG_MARK_ELEMENTS();
    fill_filters(d);
  }
}

}  // namespace

// The starting values are set before the callbacks are attached, so setting them runs none of the
// handlers below.
void REPFILTER_DIALOG_OPEN() {
  Dialog d;
  if (!data_dialog_begin(d, filter_template(), "Error(Monitor): Unable to open window: Monitoring Region Data")) return;
  int status = 0;
  fill_filters(d);
  ui::DLG_SET_CHECK(d, SYSTEM, true, status);
  g_kind = MONREG_KIND_SYSTEM();
  set_text(d, ELEMENT_LABEL, "");
  add_item(d, ELEMENT, "");
  set_text(d, ELEMENT, "");
  ui::DLG_SET_CHECK(d, BOTH_SIDES, true, status);
  enable(d, {ADD, REMOVE}, false);

  // fn is captured by value because the callback runs after this helper has returned. Handlers are
  // plain function pointers, so a lambda passed here cannot capture anything and works through its
  // Dialog argument and g_kind.
  auto on = [&](int id, DlgEvent e, void (*fn)(Dialog&)) {
    int s = 0;
    ui::DLG_SET_CALLBACK(d, id, e, [fn](Dialog& dlg, int, DlgEvent) { fn(dlg); }, s);
  };
  on(SYSTEM, DlgEvent::CLICKED, system_kind);
  on(repfilterdlg::AREA, DlgEvent::CLICKED, [](Dialog& dlg) { element_kind(dlg, MONREG_KIND_AREA(), "Area/Cod"); });
  on(repfilterdlg::ZONE, DlgEvent::CLICKED, [](Dialog& dlg) { element_kind(dlg, MONREG_KIND_ZONE(), "Zone/Name"); });
  on(repfilterdlg::BUS, DlgEvent::CLICKED, [](Dialog& dlg) { element_kind(dlg, MONREG_KIND_BUS(), "Bus"); });
  on(ELEMENT, DlgEvent::SEL_CHANGE, add_changed);
  on(VMIN, DlgEvent::CHANGE, add_changed);
  on(VMAX, DlgEvent::CHANGE, add_changed);
  on(BOTH_SIDES, DlgEvent::CLICKED, add_changed);
  on(ADD, DlgEvent::CLICKED, add_filter);
  // Picking a listed filter turns the dialog from adding to removing. The kind and the element
  // keep their values, so a later edit enables Add again for the kind chosen before.
  on(FILTERS, DlgEvent::SEL_CHANGE, [](Dialog& dlg) {
    enable(dlg, {ADD}, false);
    enable(dlg, {REMOVE}, true);
    set_text(dlg, VMIN, "");
    set_text(dlg, VMAX, "");
    int s = 0;
    ui::DLG_SET_CHECK(dlg, BOTH_SIDES, false, s);
  });
  on(REMOVE, DlgEvent::CLICKED, remove_filter);
  on(SAVE, DlgEvent::CLICKED, [](Dialog&) { save_definitions(false); });
  on(SAVE_AS, DlgEvent::CLICKED, [](Dialog&) { save_definitions(true); });
  data_dialog_run(d, status);
}

}  // namespace kelvora
