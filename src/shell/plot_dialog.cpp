/*
 * Runs the modal dialog in which the user defines curves, groups them into graphs and saves them.
 * The left column narrows one staged record from source to buses to variable, asking the catalogue
 * at each step; Add and Update reread the form and store the record. Graph edits go through
 * store_graph, which rebuilds the curves from the text of the list shown, so the entry layouts
 * carry data. Catalogue calls on a curve need TREND_SET_CURRENT first and answer through shared
 * text and flags. Lists show a definition's code while graphs hold its index, and the handlers
 * convert.
 */
#include "shell/plot_dialog.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "files/file_kinds.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "plots/plot_file.h"
#include "plots/plot_list.h"
#include "plots/plot_load.h"
#include "services/dispatch/case_files.h"
#include "shell/commands.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

using namespace plotdlg;
constexpr int kSource = SOURCE, kBus1 = BUS1, kBus2 = BUS2, kVariable = VARIABLE, kFactor = FACTOR;
constexpr int kBus1Label = BUS1_LABEL, kBus2Label = BUS2_LABEL, kVariableLabel = VARIABLE_LABEL;
constexpr int kAdd = ADD, kUpdate = UPDATE, kInternal = INTERNAL, kRemoveInternal = REMOVE_INTERNAL;
constexpr int kReadExternal = READ_EXTERNAL, kExternalFile = EXTERNAL_FILE, kExternal = EXTERNAL;
constexpr int kAddToGraph = ADD_TO_GRAPH, kGraph = GRAPH, kAddGraph = ADD_GRAPH, kRemoveGraph = REMOVE_GRAPH;
constexpr int kGridX = GRID_X, kGridY = GRID_Y, kXInternal = X_INTERNAL, kXExternal = X_EXTERNAL;
constexpr int kYmax = YMAX, kYmin = YMIN, kGraphCurves = GRAPH_CURVES, kRemoveFromGraph = REMOVE_FROM_GRAPH;
constexpr int kSave = SAVE, kSaveAs = SAVE_AS;
// Ids of the group boxes. The controls inside name one as their parent and count rows and columns
// from 0 within it.
constexpr int kGroupDef = 1620, kGroupGraph = 1621, kGroupGrid = 1622;
constexpr const char* kCaption = "Error: Plotting Dialog";

ui::DialogTemplate plot_template() {
  ui::DialogTemplate t;
  t.resource = PLOT_DIALOG_RESOURCE;
  t.caption = "Time Domain Simulation Plotting Data";
  auto& c = t.controls;
  // Appends a group box before the controls that name it as parent; span is the number of grid
  // rows it covers.
  auto grouped = [&](int id, const char* text, int row, int col, int span) {
    ui::ControlTemplate g = DLG_CONTROL(id, ControlKind::GROUP_BOX, text, row, col);
    g.row_span = span;
    c.push_back(g);
  };
  grouped(kGroupDef, "Internal Variables", 0, 0, 1);
  c.push_back(DLG_CONTROL(1690, ControlKind::STATIC_TEXT, "Source Object", 0, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kSource, ControlKind::COMBO_BOX, "", 1, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kBus1Label, ControlKind::STATIC_TEXT, "Bus1", 2, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kBus1, ControlKind::COMBO_BOX, "", 3, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kBus2Label, ControlKind::STATIC_TEXT, "Bus 2", 4, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kBus2, ControlKind::COMBO_BOX, "", 5, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kVariableLabel, ControlKind::STATIC_TEXT, "Variable:", 6, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kVariable, ControlKind::COMBO_BOX, "", 7, 0, kGroupDef));
  c.push_back(DLG_CONTROL(1691, ControlKind::STATIC_TEXT, "Multiplication Factor", 8, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kFactor, ControlKind::EDIT, "1.0", 9, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kAdd, ControlKind::PUSH_BUTTON, "Add to Internal Variable List >>", 10, 0, kGroupDef));
  c.push_back(DLG_CONTROL(kUpdate, ControlKind::PUSH_BUTTON, "Update Internal Variable Element >>", 11, 0, kGroupDef));
  c.push_back(DLG_CONTROL(1692, ControlKind::STATIC_TEXT, "No#  Factor  Var Name", 0, 1, kGroupDef));
  ui::ControlTemplate internal = DLG_CONTROL(kInternal, ControlKind::LIST_BOX, "", 1, 1, kGroupDef, ui::DLG_STYLE_EXTENDED_SEL);
  // Fills rows 1 to 10, between the heading in row 0 and the remove button in row 11.
  internal.row_span = 10;
  c.push_back(internal);
  c.push_back(DLG_CONTROL(kRemoveInternal, ControlKind::PUSH_BUTTON, "Remove Selected Internal Variable", 11, 1, kGroupDef));
  c.push_back(DLG_CONTROL(kReadExternal, ControlKind::PUSH_BUTTON,
                          "Press Here to Insert Results from a Previous Simulation (External Variables)", 1, 0));
  c.push_back(DLG_CONTROL(1693, ControlKind::STATIC_TEXT, "External Variables From File:", 2, 0));
  c.push_back(DLG_CONTROL(kExternalFile, ControlKind::EDIT, "", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_READ_ONLY));
  c.push_back(DLG_CONTROL(kExternal, ControlKind::LIST_BOX, "", 4, 0, ui::DLG_SELF, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(kAddToGraph, ControlKind::PUSH_BUTTON,
                          "Add Selected Internal and or External Variable(s) to Graph >>", 5, 0));
  // Six rows high, so it stands beside everything in the left column, from the definition group in
  // row 0 to the add button in row 5.
  grouped(kGroupGraph, "Graph", 0, 1, 6);
  c.push_back(DLG_CONTROL(1694, ControlKind::STATIC_TEXT, "Graph Title", 0, 0, kGroupGraph));
  // Editable, since it has two uses: picking an entry shows that graph (graph_selected), while
  // typing begins the title of a new one (graph_typed).
  c.push_back(DLG_CONTROL(kGraph, ControlKind::COMBO_BOX, "", 1, 0, kGroupGraph, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(kAddGraph, ControlKind::PUSH_BUTTON, "Add New Graph", 2, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(kRemoveGraph, ControlKind::PUSH_BUTTON, "Remove Graph", 2, 1, kGroupGraph));
  c.push_back(DLG_CONTROL(kGroupGrid, ControlKind::GROUP_BOX, "Grid", 3, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(kGridX, ControlKind::CHECK_BOX, "X Axis", 0, 0, kGroupGrid));
  c.push_back(DLG_CONTROL(kGridY, ControlKind::CHECK_BOX, "Y Axis", 0, 1, kGroupGrid));
  c.push_back(DLG_CONTROL(1695, ControlKind::STATIC_TEXT, "X Variable (Internal Variables Reference)", 4, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(kXInternal, ControlKind::COMBO_BOX, "", 5, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(1696, ControlKind::STATIC_TEXT, "X Variable (External Variables Reference)", 6, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(kXExternal, ControlKind::COMBO_BOX, "", 7, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(1697, ControlKind::STATIC_TEXT, "Ymax", 8, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(kYmax, ControlKind::EDIT, "0.0", 8, 1, kGroupGraph));
  c.push_back(DLG_CONTROL(1698, ControlKind::STATIC_TEXT, "Ymin", 9, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(kYmin, ControlKind::EDIT, "0.0", 9, 1, kGroupGraph));
  c.push_back(DLG_CONTROL(1699, ControlKind::STATIC_TEXT, "Graph Variables:", 10, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(1700, ControlKind::STATIC_TEXT, "Cv#  Factor  Cv Title  INT/EXT", 11, 0, kGroupGraph));
  ui::ControlTemplate curves = DLG_CONTROL(kGraphCurves, ControlKind::LIST_BOX, "", 12, 0, kGroupGraph, ui::DLG_STYLE_EXTENDED_SEL);
  curves.col_span = 2;
  c.push_back(curves);
  c.push_back(DLG_CONTROL(kRemoveFromGraph, ControlKind::PUSH_BUTTON, "Remove Variable From Graph", 13, 0, kGroupGraph));
  c.push_back(DLG_CONTROL(kSave, ControlKind::PUSH_BUTTON, "Save", 6, 0));
  c.push_back(DLG_CONTROL(kSaveAs, ControlKind::PUSH_BUTTON, "Save As", 6, 1));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 7, 1, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  return t;
}

// ---- Dialog state ----
int g_graph = 0;  // PLOT_DLG_GRAPH
// Code of the curve last added or selected, 0 for none. read_form copies it into the staged
// record, so it decides which curve an update replaces.
int g_curve = 0;  // PLOT_DLG_CURVE

void box(std::string_view text, std::string_view caption = kCaption) {
  ui::MESSAGE_BOX(ui::BoxKind::ERROR, caption, text);
}

void enable(Dialog& d, std::initializer_list<int> ids, bool on) {
  int s = 0;
  for (int id : ids) ui::DLG_SET_ENABLE(d, id, on, s);
}

std::string text_of(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

void set_text(Dialog& d, int id, std::string_view t) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, t, s);
}

void clear(Dialog& d, int id) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, id, s);
}

void add_item(Dialog& d, int id, std::string_view t) {
  int s = 0;
  ui::DLG_LIST_ADD(d, id, t, s);
}

// The leading integer of an entry; false when it cannot be read.
bool leading_number(std::string_view text, std::int32_t& value) {
  // Starting from 0 gives callers that ignore the result, such as entry_number's, a value that
  // stands for no choice. With a single target, the read needs just the first item and leaves the
  // factor and title behind it alone.
  value = 0;
  const rt::Target t[] = {rt::Target::of(value)};
  return rt::LIST_READ(text, t) == rt::IOSTAT_OK;
}

// A number read from an entry of a control, named by label in its warning.
std::int32_t entry_number(const Dialog& d, int id, std::string_view label, bool& ok) {
  std::int32_t v = 0;
  ok = leading_number(text_of(d, id), v);
  // An empty control is taken as nothing chosen and gives no warning, though ok is still false and
  // the result 0.
  if (!ok && !text_of(d, id).empty()) ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Message", label);
  return v;
}

// The scale factor in its field; Update reads it back, so a factor too wide
// for the field is shown whole (as the single-precision value it is).
std::string factor_text(float scale) { return rt::FMT_FIT_REAL("(F10.5)", {rt::Value(scale)}); }

// The fields add up to 4 + 1 + 8 + 1 + 22 = 36 characters. add_to_graph pads to that width before
// its tag, and curves_from_list looks for the tag by position, so the three must change together.
std::string internal_entry(int k) {
  const TRNDDEF_REC& r = TRNDDEF(k);
  return rt::FMT("(I4,1X,F8.3,1X,A22)", {r.curve, r.scale, r.title});
}
// The width is 4 + 10 + 15 = 29 characters, which add_to_graph counts on. The number is the
// curve's position in the external data, not a code like that of an internal curve.
std::string external_entry(int k) { return rt::FMT("(I4,10X,A15)", {k, TRNDDEFE(k).title.view().substr(0, 15)}); }

void fill_internal(Dialog& d) {
  clear(d, kInternal);
  for (int k = 1; k <= TRENDDEF_COUNT(); ++k) add_item(d, kInternal, internal_entry(k));
}

void fill_x_internal(Dialog& d) {
  clear(d, kXInternal);
  // The loop starts at 0, so an entry's list position is its index plus 1: index 3 is chosen as
  // position 4.
  for (int k = 0; k <= TRENDDEF_COUNT(); ++k)
    add_item(d, kXInternal, FText<40>(rt::FMT("(I4,3X,A22)", {TRNDDEF(k).curve, TRNDDEF(k).title})).trimmed());
}

// The x-variable list filled again while a graph is chosen: emptying the
// list clears its choice, which the graph's next store would read as no x
// variable; the graph's own x variable is chosen again.
void refill_x_internal(Dialog& d) {
  fill_x_internal(d);
  if (g_graph < 1 || g_graph > NPLT) return;
  const int xref = PLT(g_graph).XREF;
  int s = 0;
  if (xref >= 0 && xref <= TRENDDEF_COUNT()) ui::DLG_SET_INT(d, kXInternal, xref + 1, s);
}

// The external curves' list alone (its selection cleared).
void fill_external_list(Dialog& d) {
  clear(d, kExternal);
  const int e = TRNDDEFE_COUNT();
  for (int k = 1; k <= e; ++k) add_item(d, kExternal, external_entry(k));
}

void fill_external(Dialog& d) {
  fill_external_list(d);
  clear(d, kXExternal);
  const int e = TRNDDEFE_COUNT();
  // Entry 0 has a blank title and stands for no external x variable. It also shifts the positions,
  // so curve k sits at position k + 1.
  for (int k = 0; k <= e; ++k)
    add_item(d, kXExternal, rt::FMT("(I4,3X,A15)", {k, k == 0 ? std::string() : std::string(TRNDDEFE(k).title.view().substr(0, 15))}));
}

void fill_graphs(Dialog& d) {
  clear(d, kGraph);
  for (int g = 1; g <= NPLT; ++g) add_item(d, kGraph, rt::FMT("(I3,2X,A15)", {g, PLT(g).TITLE.view().substr(0, 15)}));
}

// Shows a graph in the same layout add_to_graph builds, so that curves_from_list can read either.
// Slots of VARID and VARID2 are counted from 1.
void fill_graph_curves(Dialog& d, const PLT_REC& p) {
  clear(d, kGraphCurves);
  for (int j = 1; j <= p.NVARID; ++j) {
    const int k = p.VARID[static_cast<std::size_t>(j)];
    const TRNDDEF_REC& r = TRNDDEF(k);
    // VARID holds an index, but the entry shows the curve's code. The text before the tag is 36
    // characters plus a blank, which puts INT at offset 37; for external curves EXT falls at
    // offset 30.
    add_item(d, kGraphCurves, rt::FMT("(I4,1X,F8.3,1X,A22,1X,'INT')", {r.curve, r.scale, r.title}));
  }
  for (int j = 1; j <= p.NVARID2; ++j) {
    const int k = p.VARID2[static_cast<std::size_t>(j)];
    add_item(d, kGraphCurves, rt::FMT("(I4,10X,A15,1X,'EXT')", {k, TRNDDEFE(k).title.view().substr(0, 15)}));
  }
}

// ---- Left column: one curve definition ----

bool flags_of_staged() {
  // The answers come back in PLOT_LIST1_FLAG, PLOT_LIST2_FLAG and PLOT_VARLIST_FLAG, which callers
  // test next. The result is true in every case and tells nothing.
  int a = 0, s = 0;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  PLOT_VAR_CATALOGUE(PLOT_MODE_FLAGS, a, s);
  return true;
}

void fill_list(Dialog& d, int which, int combo, int label) {
  // n carries the list number, 1 or 2, into the count call. That call also leaves the label in
  // PLOT_CATALOGUE_TEXT, which must be taken before the loop's calls overwrite it.
  int n = which, s = 0;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_COUNT, n, s);
  set_text(d, label, PLOT_CATALOGUE_TEXT.trimmed());
  clear(d, combo);
  int pos = 0;
  for (;;) {
    // pos is the catalogue's cursor: it goes in as 0, comes back advanced with the entry's text in
    // place, and a value of 0 or less ends the list.
    PLOT_VAR_CATALOGUE(which == 1 ? PLOT_MODE_LIST_NEXT : PLOT_MODE_LIST2_NEXT, pos, s);
    if (pos <= 0) break;
    add_item(d, combo, PLOT_CATALOGUE_TEXT.trimmed());
  }
}

// Fills the variable combo from the catalogue for the staged record; false,
// with the combo empty, when the catalogue has no variables for it (the
// catalogue's text then says why).
bool fill_variables(Dialog& d) {
  set_text(d, kVariableLabel, "");
  enable(d, {kVariable}, false);
  int n = 0, s = 0;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  PLOT_VAR_CATALOGUE(PLOT_MODE_VARIABLES, n, s);
  clear(d, kVariable);
  if (s != 0) return false;
  set_text(d, kVariableLabel, PLOT_CATALOGUE_TEXT.trimmed());
  // Lists at most 45 variables, even if the catalogue reports more. They are listed in order from
  // 1, so a variable's number is also its position in the combo, which internal_selected relies
  // on.
  for (int k = 1; k <= std::min(n, 45); ++k) add_item(d, kVariable, rt::FMT("(I3,3X,A12)", {k, TITL0[static_cast<std::size_t>(k)].view().substr(0, 12)}));
  // A single variable is chosen at once.
  if (n == 1) {
    int st = 0;
    ui::DLG_SET_INT(d, kVariable, 1, st);
  }
  enable(d, {kVariable}, n > 0);
  return true;
}

// Last step of the cascade, with three outcomes. A source without a variable list can be added
// straight away; with a list, the add buttons wait for variable_selected; if the catalogue finds
// no variables, its reason is shown and the buttons are disabled.
void variables_step(Dialog& d) {
  set_text(d, kVariableLabel, "");
  enable(d, {kVariable}, false);
  flags_of_staged();
  if (!PLOT_VARLIST_FLAG) {
    set_text(d, kFactor, "1.0");
    enable(d, {kFactor, kAdd, kUpdate}, true);
    return;
  }
  if (!fill_variables(d)) {
    box(PLOT_CATALOGUE_TEXT.trimmed());
    set_text(d, kFactor, "1.0");
    enable(d, {kFactor, kAdd, kUpdate}, false);
  }
}

// Reads the source word into the staged category; false when unreadable.
bool read_source(const Dialog& d) {
  const std::string text = text_of(d, kSource);
  // Takes just the first word of the combo entry, in four characters, and has it resolved to a
  // category number; 0 or less means the word names no category.
  FText<4> word;
  const rt::Target t[] = {rt::Target::of(word)};
  if (text.empty() || rt::LIST_READ(text, t) != rt::IOSTAT_OK) return false;
  TRNDDEF_STAGED.category = PLOT_CURVE_RESOLVE(word.view());
  return TRNDDEF_STAGED.category > 0;
}

// First step of the cascade. A new source makes the later choices meaningless, so the staged
// record and the bus and variable controls are emptied before the catalogue says which of them the
// source needs.
void source_selected(Dialog& d) {
  TRNDDEF_STAGED_RESET();
  for (int id : {kBus1, kBus2}) {
    set_text(d, id, "");
    clear(d, id);
  }
  set_text(d, kBus1Label, "Bus 1");
  set_text(d, kBus2Label, "Bus 2");
  set_text(d, kFactor, "1.0");
  set_text(d, kVariableLabel, "");
  clear(d, kVariable);
  enable(d, {kBus1, kBus2, kFactor, kVariable}, false);
  if (!read_source(d)) {
    box("Invalid code.");
    return;
  }
  flags_of_staged();
  // With a first list, the work stops here and goes on in bus1_selected once the user picks an
  // entry.
  if (PLOT_LIST1_FLAG) {
    fill_list(d, 1, kBus1, kBus1Label);
    enable(d, {kBus1}, true);
    return;
  }
  variables_step(d);
}

bool parse_bus(Dialog& d, int which) {
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  // The shared text is input this time: the catalogue parses it into the current record, which is
  // why the staged record is made current first.
  PLOT_CATALOGUE_TEXT = text_of(d, which == 1 ? kBus1 : kBus2);
  int a = 0, s = 0;
  PLOT_VAR_CATALOGUE(which == 1 ? PLOT_MODE_PARSE1 : PLOT_MODE_PARSE2, a, s);
  // Empty text is refused here whatever status the parse gave.
  if (s != 0 || text_of(d, which == 1 ? kBus1 : kBus2).empty()) {
    box(which == 1 ? "Invalid Bus1." : "Invalid Bus2.");
    return false;
  }
  return true;
}

void bus1_selected(Dialog& d) {
  if (!parse_bus(d, 1)) return;
  // The second list is built for the staged record, first bus included, so entries left from an
  // earlier first bus must go.
  set_text(d, kBus2, "");
  clear(d, kBus2);
  flags_of_staged();
  if (PLOT_LIST2_FLAG) {
    fill_list(d, 2, kBus2, kBus2Label);
    enable(d, {kBus2}, true);
    return;
  }
  variables_step(d);
}

void bus2_selected(Dialog& d) {
  // Drops the earlier second element before the new text is parsed.
  TRNDDEF_STAGED.element2 = EXTNUM{};
  if (!parse_bus(d, 2)) return;
  variables_step(d);
}

void variable_selected(Dialog& d) {
  std::int32_t v = 0;
  if (!leading_number(text_of(d, kVariable), v) || v < 1) {
    box("Invalid Variable.");
    return;
  }
  // Serves the steps of the form; read_form later resets the record and reads the number from the
  // combo again.
  TRNDDEF_STAGED.variable = v;
  set_text(d, kFactor, "1.0");
  enable(d, {kFactor, kAdd, kUpdate}, true);
}

// Reads the form into the staged record and lets the catalogue check it.
bool read_form(Dialog& d) {
  // Everything is read afresh from the controls, so nothing left in the record from earlier clicks
  // gets into the stored curve. The order matters: the source gives the category, the category
  // gives the flags, and the flags say which buses to parse.
  TRNDDEF_STAGED_RESET();
  enable(d, {kAdd, kUpdate}, false);
  bool ok = true;
  if (!read_source(d)) {
    box("Invalid object.");
    ok = false;
  }
  if (ok) {
    flags_of_staged();
    if (PLOT_LIST1_FLAG) ok = parse_bus(d, 1);
    if (ok && PLOT_LIST2_FLAG) ok = parse_bus(d, 2);
  }
  if (ok) {
    bool on = false;
    int s = 0;
    // Whether a control is enabled tells if its value applies. A source without variables leaves
    // the combo disabled, and the record keeps the variable it got from the reset.
    ui::DLG_GET_ENABLE(d, kVariable, on, s);
    if (on) TRNDDEF_STAGED.variable = DLG_READ_INT(d, kVariable, "Variable");
    ui::DLG_GET_ENABLE(d, kFactor, on, s);
    if (on) TRNDDEF_STAGED.scale = static_cast<float>(DLG_READ_REAL(d, kFactor, "Scale factor"));
    TRNDDEF_STAGED.curve = g_curve;
  }
  // Enabled again before the result is tested, so the user can correct a refused form and try once
  // more.
  enable(d, {kAdd, kUpdate}, true);
  if (!ok) return false;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int a = TRNDDEF_STAGED.variable, s = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, a, s);
  if (s != 0) {
    box("Invalid Data. Check Message Window.");
    return false;
  }
  return true;
}

void add_curve(Dialog& d) {
  // The new code is the count plus 1: with four curves stored it is 5. This needs the codes to run
  // without gaps, which is why remove_internal compacts them. read_form puts the code into the
  // record, so it is set before that call.
  g_curve = TRENDDEF_COUNT() + 1;
  if (g_curve > TRENDDEF_CAPACITY()) {
    box("Curve rejected. Max number of curves reached.");
    g_curve = 0;
    return;
  }
  if (!read_form(d)) return;
  TRNDDEF_APPEND_STAGED();
  g_curve = TRENDDEF_COUNT();
  fill_internal(d);
  refill_x_internal(d);
  enable(d, {kInternal, kRemoveInternal, kAddToGraph}, true);
}

void update_curve(Dialog& d) {
  if (!read_form(d)) return;
  // The staged record carries g_curve as its code, so it takes the place of the curve picked in
  // the list and the number of curves stays as it was.
  TRNDDEF_REPLACE(TRNDDEF_STAGED);
  fill_internal(d);
  refill_x_internal(d);
}

void show_list_entry(Dialog& d, int which, int combo, int label) {
  // a goes in as the list number and comes back as the position of the record's bus in that list.
  // If it is not above 0, the combo is shown as NA and disabled.
  int a = which, s = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_PRESELECT, a, s);
  const std::string chosen = PLOT_CATALOGUE_TEXT.trimmed();
  fill_list(d, which, combo, label);
  if (a > 0) {
    int st = 0;
    ui::DLG_SET_INT(d, combo, a, st);
    enable(d, {combo}, true);
  } else {
    set_text(d, label, "NA");
    set_text(d, combo, "");
    enable(d, {combo}, false);
  }
  (void)chosen;
}

void internal_selected(Dialog& d) {
  std::vector<int> sel;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, kInternal, sel, s);
  // Several entries may be selected, as for removal or adding to a graph; the form shows the first
  // of them.
  if (sel.empty()) return;
  std::string entry;
  ui::DLG_LIST_GET_ITEM(d, kInternal, sel.front(), entry, s);
  std::int32_t code = 0;
  if (!leading_number(entry, code)) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Message", "Internal curve");
    return;
  }
  const int k = code > 0 ? TRENDDEF_FIND(code) : 0;
  if (k == 0) return;
  g_curve = code;
  // Works on a copy, so edits in the form leave the stored definition alone until Update.
  TRNDDEF_STAGED = TRNDDEF(k);
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int a = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_TITLE, a, s);
  set_text(d, kSource, PLOT_CATALOGUE_TEXT.trimmed());
  flags_of_staged();
  // Taken into locals because show_list_entry calls the catalogue again, and the flags are shared.
  const bool l1 = PLOT_LIST1_FLAG, l2 = PLOT_LIST2_FLAG, vl = PLOT_VARLIST_FLAG;
  if (l1) {
    show_list_entry(d, 1, kBus1, kBus1Label);
  } else {
    set_text(d, kBus1Label, "NA");
    set_text(d, kBus1, "");
    enable(d, {kBus1}, false);
  }
  if (l2) {
    show_list_entry(d, 2, kBus2, kBus2Label);
  } else {
    set_text(d, kBus2Label, "NA");
    set_text(d, kBus2, "");
    enable(d, {kBus2}, false);
  }
  if (vl) {
    // Showing a stored curve whose model has gone since is no error: the
    // variable field stays blank and disabled, the rest is shown.
    const int variable = TRNDDEF_STAGED.variable;
    if (fill_variables(d)) {
      int st = 0;
      // The variable's number is its position, since the combo is filled in order from 1.
      ui::DLG_SET_INT(d, kVariable, variable, st);
    }
    // Puts the stored number back, whatever the catalogue call in fill_variables left in the
    // staged record.
    TRNDDEF_STAGED.variable = variable;
  } else {
    set_text(d, kVariableLabel, "NA");
    clear(d, kVariable);
    enable(d, {kVariable}, false);
  }
  set_text(d, kFactor, factor_text(TRNDDEF_STAGED.scale));
  enable(d, {kFactor, kAdd, kUpdate}, true);
}

// Gives the state of a new graph: both grid lines on, no limits, no x variable chosen and no
// curves. It changes the controls only, not g_graph or a stored graph.
void graph_fields_clear(Dialog& d) {
  int s = 0;
  ui::DLG_SET_CHECK(d, kGridX, true, s);
  ui::DLG_SET_CHECK(d, kGridY, true, s);
  set_text(d, kYmax, "");
  set_text(d, kYmin, "");
  ui::DLG_SET_INT(d, kXInternal, 0, s);
  ui::DLG_SET_INT(d, kXExternal, 0, s);
  clear(d, kGraphCurves);
}

void enable_graph_fields(Dialog& d, bool on) {
  enable(d, {kGridX, kGridY, kXInternal, kXExternal, kYmax, kYmin, kGraphCurves, kRemoveFromGraph}, on);
}

// The graph fields read into a record (grid, references, limits).
void read_graph_fields(Dialog& d, PLT_REC& p) {
  bool on = false;
  int s = 0;
  ui::DLG_GET_CHECK(d, kGridX, on, s);
  // Stored as -1 for on and 0 for off. show_graph tests the lowest bit, which is set in -1.
  p.GRID_X = on ? -1 : 0;
  ui::DLG_GET_CHECK(d, kGridY, on, s);
  p.GRID_Y = on ? -1 : 0;
  bool ok = false;
  const int xref = entry_number(d, kXInternal, "Int. Ref.", ok);
  // The combo shows a curve's code, while the graph keeps the index. An empty combo or an
  // unreadable entry gives 0.
  p.XREF = xref > 0 ? TRENDDEF_FIND(xref) : 0;
  // External entries show the position itself, so no lookup is needed; a negative number becomes
  // 0.
  p.XREF2 = std::max(entry_number(d, kXExternal, "Ext. Ref.", ok), 0);
  p.YMAX = static_cast<float>(DLG_READ_REAL(d, kYmax, "Y Max."));
  p.YMIN = static_cast<float>(DLG_READ_REAL(d, kYmin, "Y Min."));
  p.LEGEND = -1;
}

// The graph's curves rebuilt from the list shown.
void curves_from_list(Dialog& d, int g) {
  // Adds to what graph g already holds, so its curves must be empty beforehand: store_graph sets
  // both counts to 0, and add_graph starts from a new record. Entries without a readable number
  // are skipped.
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, kGraphCurves, s);
  for (int i = 1; i <= n; ++i) {
    std::string entry;
    ui::DLG_LIST_GET_ITEM(d, kGraphCurves, i, entry, s);
    std::int32_t c = 0;
    if (!leading_number(entry, c)) continue;
    // INT has to be tested first. Offsets 30 to 32 of an internal entry lie within its title, so a
    // title with EXT there would otherwise pass for an external curve. An external entry is 33
    // characters long and cannot meet the length of 40.
    if (entry.size() >= 40 && entry.substr(37, 3) == "INT") {
      PLT_ADD_INTERNAL(c, g);
    } else if (entry.size() >= 33 && entry.substr(30, 3) == "EXT") {
      PLT_ADD_EXTERNAL(c, g);
    }
  }
}

void store_graph(Dialog& d) {
  // With no graph chosen, as while a new title is being typed, the edits stay in the controls
  // until add_graph reads them.
  if (g_graph <= 0 || g_graph > NPLT) return;
  // Starts from the stored record, so the title and whatever else the form does not show are kept.
  // The counts are set to 0 before it is put back, because curves_from_list then adds the curves
  // one by one.
  PLT_REC p = PLT(g_graph);
  read_graph_fields(d, p);
  p.NVARID = 0;
  p.NVARID2 = 0;
  PLT_PUT_GRAPH(p, g_graph);
  curves_from_list(d, g_graph);
}

void show_graph(Dialog& d, int g) {
  graph_fields_clear(d);
  // Set even when g is out of range. The fields then stay cleared, and store_graph ignores the
  // number.
  g_graph = g;
  if (g < 1 || g > NPLT) return;
  const PLT_REC& p = PLT(g);
  int s = 0;
  ui::DLG_SET_CHECK(d, kGridX, (p.GRID_X & 1) != 0, s);
  ui::DLG_SET_CHECK(d, kGridY, (p.GRID_Y & 1) != 0, s);
  set_text(d, kYmin, rt::LIST_WRITE(std::vector<rt::Value>{p.YMIN}));
  set_text(d, kYmax, rt::LIST_WRITE(std::vector<rt::Value>{p.YMAX}));
  ui::DLG_SET_INT(d, kXInternal, p.XREF + 1, s);
  // The range is checked because the external data now loaded may have fewer curves than the
  // graph's reference; the combo then stays without a choice.
  if (p.XREF2 >= 0 && p.XREF2 <= TRNDDEFE_COUNT()) ui::DLG_SET_INT(d, kXExternal, p.XREF2 + 1, s);
  fill_graph_curves(d, p);
  enable_graph_fields(d, true);
  enable(d, {kRemoveGraph}, true);
}

void graph_selected(Dialog& d) {
  bool ok = false;
  show_graph(d, entry_number(d, kGraph, "Graph Id.", ok));
}

void graph_typed(Dialog& d) {
  graph_fields_clear(d);
  // Typing a title begins a new graph, so the link to the one shown before is cut. Otherwise each
  // change of a field would be stored into that old graph.
  g_graph = 0;
  enable(d, {kAddGraph}, true);
  enable(d, {kRemoveGraph}, false);
  enable_graph_fields(d, true);
}

void add_graph(Dialog& d) {
  if (NPLT + 1 > MAXPLT) {
    box("Graph cannot be added. Maximum number of graphs reached.", "Error");
  } else {
    PLT_REC p;
    const std::string title = text_of(d, kGraph);
    // Keeps at most 20 characters of the title; the graph combo shows the first 15 of them.
    p.TITLE = std::string_view(title).substr(0, std::min<std::size_t>(title.size(), 20));
    read_graph_fields(d, p);
    PLT_APPEND_GRAPH(p);
    // The appended graph is the last one, so its number is the new count. The curves can be added
    // only now, since curves_from_list needs a stored graph to add to.
    g_graph = NPLT;
    curves_from_list(d, g_graph);
    const int g = g_graph;
    fill_graphs(d);
    int s = 0;
    ui::DLG_SET_INT(d, kGraph, g, s);
    show_graph(d, g);
  }
  enable(d, {kAddGraph}, false);
  enable(d, {kRemoveGraph}, true);
}

void remove_graph(Dialog& d) {
  PLT_DELETE_GRAPH(g_graph);
  // The number is dropped with the graph, so that later edits are not stored under it; the fields
  // stay disabled until a graph is picked or a title is typed.
  g_graph = 0;
  enable(d, {kAddGraph, kRemoveGraph}, false);
  fill_graphs(d);
  set_text(d, kGraph, "");
  graph_fields_clear(d);
  enable_graph_fields(d, false);
}

void refill_graph_list(Dialog& d) {
  bool ok = false;
  // Goes by the number in the combo's text. While that is a title being typed or blank, no graph
  // is refilled.
  const int g = entry_number(d, kGraph, "Graph Id", ok);
  if (g >= 1 && g <= NPLT) fill_graph_curves(d, PLT(g));
}

void add_to_graph(Dialog& d) {
  std::vector<int> sel;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, kInternal, sel, s);
  for (int i : sel) {
    std::string e;
    ui::DLG_LIST_GET_ITEM(d, kInternal, i, e, s);
    // Brings the entry to 36 characters so that INT begins at offset 37, where curves_from_list
    // looks for it; the external entries below get 29 characters and EXT at offset 30.
    e.resize(36, ' ');
    add_item(d, kGraphCurves, e + " INT");
  }
  ui::DLG_LIST_GET_SELECTION(d, kExternal, sel, s);
  for (int i : sel) {
    std::string e;
    ui::DLG_LIST_GET_ITEM(d, kExternal, i, e, s);
    e.resize(29, ' ');
    add_item(d, kGraphCurves, e + " EXT");
  }
  // The two lists are filled again; the graph's external x variable stays
  // as chosen and is stored with it.
  fill_internal(d);
  fill_external_list(d);
  // The new entries exist just as list text up to here; this call turns the list into the graph's
  // stored curves.
  store_graph(d);
}

void remove_from_graph(Dialog& d) {
  std::vector<int> sel;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, kGraphCurves, sel, s);
  // Deletes from the highest position down, so the positions still to come stay valid. With 2 and
  // 5 selected, deleting 2 first would move the old entry 6 to position 5, and the wrong curve
  // would go.
  std::sort(sel.rbegin(), sel.rend());
  for (int i : sel) ui::DLG_LIST_DELETE(d, kGraphCurves, i, s);
  store_graph(d);
}

void remove_internal(Dialog& d) {
  TRNDDEF_STAGED_RESET();
  std::vector<int> sel;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, kInternal, sel, s);
  // All codes are read before anything is deleted, so one unreadable entry ends the removal with
  // the definitions untouched.
  std::vector<std::int32_t> codes;
  for (int i : sel) {
    std::string e;
    ui::DLG_LIST_GET_ITEM(d, kInternal, i, e, s);
    std::int32_t c = 0;
    if (!leading_number(e, c)) {
      ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Message", "Internal curve");
      return;
    }
    codes.push_back(c);
  }
  // Graphs hold indexes, and these shift when a definition is deleted, so they are turned into
  // codes for the time being. With codes 1, 2 and 3 and curve 1 deleted, a graph's index 3 becomes
  // code 3 and then index 2. References to deleted curves are dropped before the way back, and the
  // codes are compacted last, because that conversion still needs the old ones.
  PLT_INDEXES_TO_CODES();
  for (std::int32_t c : codes) TRNDDEF_DELETE(c);
  PLT_DROP_MISSING_CURVES();
  PLT_CODES_TO_INDEXES();
  TRNDDEF_COMPACT_CODES();
  fill_internal(d);
  refill_graph_list(d);
  refill_x_internal(d);
  // The codes may have changed, so the remembered one no longer names a particular curve.
  g_curve = 0;
  source_selected(d);
}

void read_external(Dialog& d) {
  // With no name remembered, the file dialog starts from a pattern.
  if (EXT_PLOT_FILE.trimmed().empty()) EXT_PLOT_FILE = "*.plt";
  std::string chosen;
  auto& hooks = FRAME_HOOKS();
  // The hook may be unset, and the user may cancel; both leave everything as it was.
  if (!hooks.file_open_dialog || !hooks.file_open_dialog(EXT_PLOT_FILE.trimmed(), chosen)) return;
  EXT_PLOT_FILE = chosen;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(chosen, ec)) return;
  // Asks only if a graph uses external curves. Without any there is nothing in the graphs to lose,
  // and the lists are simply replaced after the read.
  if (PLT_ANY_EXTERNAL()) {
    if (ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Confirm Data Overwrite",
                        "All external curves will be removed from current graphs. Continue ?") != ui::BoxAnswer::YES)
      return;
    clear(d, kExternal);
    clear(d, kXExternal);
    // Every graph, as the box says: an external curve is a position in the
    // file read last, so one kept in a graph before the chosen one would
    // name another file's curve.
    for (int g = 1; g <= NPLT; ++g) PLT_CLEAR_EXTERNAL(g);
    refill_graph_list(d);
  }
  int status = 0;
  const bool read = PLOT_EXT_DATA_READ(false, chosen, status);
  // A status that MSG_BOX_STATUS reports ends the handler with the file name field unchanged; a
  // read that merely returns false blanks it.
  if (MSG_BOX_STATUS(status)) return;
  if (read) {
    fill_external(d);
    set_text(d, kExternalFile, chosen);
    enable(d, {kExternal, kExternalFile}, true);
  } else {
    set_text(d, kExternalFile, "");
  }
}

void save(bool as) {
  std::string name;
  auto& hooks = FRAME_HOOKS();
  const std::string remembered = FILE_KIND_LOADED("PLV") ? FILE_KIND_NAME("PLV").trimmed() : std::string();
  // Save reuses the name of the loaded PLV file. Without one it asks, just as Save As does, and
  // the remembered name or a pattern is the suggestion.
  if (!as && !remembered.empty()) {
    name = remembered;
  } else if (!hooks.file_save_dialog || !hooks.file_save_dialog(remembered.empty() ? "*.plv" : remembered, name)) {
    return;
  }
  int status = 0;
  CASE_FILE_SAVE(status, name);
}

}  // namespace

// Sets the starting state, fills the lists, loads the remembered external file and only then
// installs the handlers, so that this filling runs none of them. DLG_MODAL then blocks until the
// dialog closes; from there on the handlers do the work.
void PLOT_DIALOG_OPEN() {
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Dialog d;
  int status = 0;
  ui::DLG_INIT(d, plot_template(), status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(Plotting): Unable to open Plotting Selection window");
    return;
  }
  DIALOG_OPEN_FLAG.store(L_TRUE);
  set_text(d, kFactor, "1.0");
  set_text(d, kYmax, "0.0");
  set_text(d, kYmin, "0.0");
  // Starts with the controls that need a choice or data first disabled; the handlers enable them
  // step by step.
  enable(d, {kBus1, kBus2, kVariable, kFactor, kAdd, kUpdate, kInternal, kRemoveInternal, kExternalFile, kExternal,
             kAddToGraph, kAddGraph, kRemoveGraph},
         false);
  enable_graph_fields(d, false);
  ui::DLG_SET_CHECK(d, kGridX, true, status);
  ui::DLG_SET_CHECK(d, kGridY, true, status);
  TRENDDEF_TIME_AXIS();
  {
    int n = 0, s = 0;
    PLOT_VAR_CATALOGUE(PLOT_MODE_COUNT, n, s);
    // A scratch record is made current and steps through the categories to get their titles, which
    // leaves the staged record out of it.
    TRNDDEF_REC probe;
    TREND_SET_CURRENT(0, &probe);
    for (int c = 1; c <= n; ++c) {
      probe.category = c;
      int a = 0;
      PLOT_VAR_CATALOGUE(PLOT_MODE_TITLE, a, s);
      add_item(d, kSource, PLOT_CATALOGUE_TEXT.trimmed());
    }
    // The catalogue was given the address of probe, which ends with this block, so the staged
    // record must be made current before that.
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  }
  fill_internal(d);
  fill_graphs(d);
  set_text(d, kGraph, "");
  fill_x_internal(d);
  const std::string ext = EXT_PLOT_FILE.trimmed();
  std::error_code ec;
  // Anything of that name is read: what holds no samples (a folder, a
  // pipe) is refused by the read, which says so.
  if (!ext.empty() && std::filesystem::exists(ext, ec)) {
    int s = 0;
    const bool read = PLOT_EXT_DATA_READ(false, ext, s);
    // A reported failure closes the dialog before it is shown, so the dialog is released and the
    // flag cleared here as at the normal end.
    if (MSG_BOX_STATUS(s)) {
      ui::DLG_UNINIT(d);
      DIALOG_OPEN_FLAG.store(L_FALSE);
      return;
    }
    if (read) {
      fill_external(d);
      set_text(d, kExternalFile, ext);
      enable(d, {kExternal, kExternalFile, kRemoveInternal, kAddToGraph}, true);
    }
  }
  if (TRENDDEF_COUNT() > 0) enable(d, {kInternal, kRemoveInternal, kAddToGraph}, true);
  // These two outlive the dialog, so values from an earlier opening have to be cleared before a
  // handler can use them.
  g_graph = 0;
  g_curve = 0;

  // Wraps a plain function as a callback. fn is captured by value because the callbacks run long
  // after this call has returned.
  auto on = [&](int id, DlgEvent e, void (*fn)(Dialog&)) {
    int s = 0;
    ui::DLG_SET_CALLBACK(d, id, e, [fn](Dialog& dlg, int, DlgEvent) { fn(dlg); }, s);
  };
  on(kSource, DlgEvent::SEL_CHANGE, source_selected);
  on(kBus1, DlgEvent::SEL_CHANGE, bus1_selected);
  on(kBus2, DlgEvent::SEL_CHANGE, bus2_selected);
  on(kVariable, DlgEvent::SEL_CHANGE, variable_selected);
  on(kInternal, DlgEvent::SEL_CHANGE, internal_selected);
  on(kGraph, DlgEvent::SEL_CHANGE, graph_selected);
  on(kGraph, DlgEvent::CHANGE, graph_typed);
  // Fields of the graph are stored at each change, so there is no separate step to confirm them.
  on(kXInternal, DlgEvent::SEL_CHANGE, store_graph);
  on(kXExternal, DlgEvent::SEL_CHANGE, store_graph);
  on(kYmax, DlgEvent::CHANGE, store_graph);
  on(kYmin, DlgEvent::CHANGE, store_graph);
  on(kGridX, DlgEvent::CLICKED, store_graph);
  on(kGridY, DlgEvent::CLICKED, store_graph);
  on(kAdd, DlgEvent::CLICKED, add_curve);
  on(kUpdate, DlgEvent::CLICKED, update_curve);
  on(kReadExternal, DlgEvent::CLICKED, read_external);
  on(kAddToGraph, DlgEvent::CLICKED, add_to_graph);
  on(kRemoveInternal, DlgEvent::CLICKED, remove_internal);
  on(kAddGraph, DlgEvent::CLICKED, add_graph);
  on(kRemoveGraph, DlgEvent::CLICKED, remove_graph);
  on(kRemoveFromGraph, DlgEvent::CLICKED, remove_from_graph);
  // A lambda without captures converts to the function pointer that on expects, which adapts save,
  // whose parameter is not a Dialog.
  on(kSave, DlgEvent::CLICKED, [](Dialog&) { save(false); });
  on(kSaveAs, DlgEvent::CLICKED, [](Dialog&) { save(true); });
  ui::DLG_MODAL(d, status);
  ui::DLG_UNINIT(d);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

}  // namespace kelvora
