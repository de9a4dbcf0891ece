// The execution controls and data dialogs of the continuation power flow.

#include "dialogs/steady/cpfdlg.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/generator/gen.h"
#include "network/load/gf_table.h"
#include "network/load/load.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "reports/udt.h"
#include "services/dispatch/case_files.h"
#include "dialogs/steady/pfdlg.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"

namespace kelvora {

std::function<bool(std::string_view, std::string&)> CPF_SAVE_FILE_DIALOG;

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Fixed columns: 9 for the element label, a blank, the kind letter, then three times a blank and 7
// digits, 35 in all. Both writer and reader depend on it: read_row cuts the label at column 9, so
// a change here must be made there too.
constexpr const char* kRowFormat = "(A9,1X,A1,3(1X,F7.3))";
constexpr const char* kInvalidElement = "Error(Continuation): Invalid Bus/Area Number!";
constexpr const char* kConfirm = "Confirm Data Update";

// Takes its argument by value, so a control can be built, widened and pushed in one expression;
// the caller's template is not touched.
ControlTemplate wide(ControlTemplate c, int span = 2) {
  c.col_span = span;
  return c;
}

// This wrapper and the three after it keep the status of the ui call to themselves, so callers get
// no sign of whether the control was reached.
void set_check(Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_CHECK(d, id, on, s);
}

void set_enable(Dialog& d, int id, bool on) {
  int s = 0;
  ui::DLG_SET_ENABLE(d, id, on, s);
}

void set_text(Dialog& d, int id, std::string_view t) {
  int s = 0;
  ui::DLG_SET_TEXT(d, id, t, s);
}

std::string get_text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

// Returns a reference to the live option set, not a copy: whatever is assigned through it takes
// effect at once, which is why the dialog assigns nothing through it until Run.
PF_SETTINGS_SET& continuation() { return PF_SETTINGS[PF_SET_CONTINUATION]; }

// ============================================================ execution controls

namespace ctrl {
constexpr int kGroupMode = 1471, kGroupPlot = 1472, kGroupTap = 1473, kGroupGen = 1474, kGroupShunt = 1475,
              kGroupUdt = 1476, kGroupMw = 1477, kGroupMvar = 1480;
constexpr int kLabelCritical = 1263, kLabelTapIter = 1545, kLabelQlimIter = 2153, kLabelShuntIter = 2154;
constexpr int kLabelPlot[5] = {1254, 1255, 1256, 1257, 1258};

// Pairs a check box with the variable it edits. Opening the dialog and Run both walk the same
// table, so a new switch needs an entry here and a control in the template, and the two directions
// cannot drift apart.
struct Switch {
  int id;
  LOGICAL* value;
};
// The switches of the Run step 5, in their order.
std::vector<Switch> switches() {
  // The pointers lead straight into the option set and the CPF globals, so writing through an
  // entry stores the option itself.
  PF_SETTINGS_SET& c = continuation();
  return {{cpfdlg::LOSSES_SHARED, &c.DISTRIBUTED_SLACK},
          {cpfdlg::TARGET_MID_RANGE, &c.TARGET_MID_RANGE},
          {cpfdlg::VOLTAGE_STOP, &CPF_VSTOP},
          {cpfdlg::MW_STOP, &CPF_MWSTOP},
          {cpfdlg::AXIS_LAMBDA, &CPF_AXIS_LAMBDA}};
}
}  // namespace ctrl

}  // namespace

// Lays the dialog out on a grid of four columns: mode, switches and plots in columns 0 and 1, the
// corrector groups and load models in 2 and 3. Controls given a group box as parent count rows and
// columns inside that box, so their positions restart at 0.
ui::DialogTemplate CPF_CTRL_DIALOG_TEMPLATE() {
  using namespace cpfdlg;
  using namespace ctrl;
  ui::DialogTemplate t;
  t.resource = CPF_CTRL_DIALOG_ID;
  t.caption = "Continuation Power Flow Execution Controls";
  auto& c = t.controls;
  // ---- left: mode, switches, plotted voltages
  c.push_back(wide(DLG_CONTROL(kGroupMode, ControlKind::GROUP_BOX, "Execution Mode", 0, 0)));
  // The order must match MODE and the mode numbers: the button at index k stores k + 1, so Load
  // Level is 1, Maximum Loadability 2 and Nose Curve 3.
  const char* modes[3] = {"Load Level", "Maximum Loadability", "Nose Curve (V x Lambda)"};
  for (int k = 0; k < 3; ++k)
    c.push_back(DLG_CONTROL(MODE[k], ControlKind::RADIO_BUTTON, modes[k], k, 0, kGroupMode,
                            k == 0 ? ui::DLG_STYLE_GROUP_START : 0u));
  c.push_back(wide(DLG_CONTROL(LOSSES_SHARED, ControlKind::CHECK_BOX, "Losses shared among generators", 1, 0)));
  c.push_back(wide(DLG_CONTROL(TARGET_MID_RANGE, ControlKind::CHECK_BOX, "Target Mid Range V for Shunts and Taps", 2, 0)));
  c.push_back(wide(DLG_CONTROL(VOLTAGE_STOP, ControlKind::CHECK_BOX, "Under/Overvoltage stop criterion", 3, 0)));
  c.push_back(wide(DLG_CONTROL(MW_STOP, ControlKind::CHECK_BOX, "Decreasing MW stopping criterion", 4, 0)));
  c.push_back(wide(DLG_CONTROL(AXIS_LAMBDA, ControlKind::CHECK_BOX, "Horizontal Axis (T=Lambda; F=Total load)", 5, 0)));
  c.push_back(DLG_CONTROL(kLabelCritical, ControlKind::STATIC_TEXT, "No. of Critical Buses to Report", 6, 0));
  c.push_back(DLG_CONTROL(CRITICAL_BUSES, ControlKind::EDIT, "", 6, 1));
  c.push_back(wide(DLG_CONTROL(kGroupPlot, ControlKind::GROUP_BOX, "Voltages to Plot", 7, 0)));
  for (int k = 0; k < 5; ++k) {
    c.push_back(DLG_CONTROL(kLabelPlot[k], ControlKind::STATIC_TEXT, "Plot " + std::to_string(k + 1), k, 0, kGroupPlot));
    c.push_back(DLG_CONTROL(PLOT[k], ControlKind::COMBO_BOX, "", k, 1, kGroupPlot, ui::DLG_STYLE_EDITABLE));
  }
  // ---- right: corrector controls, user-defined tables, load models
  c.push_back(wide(DLG_CONTROL(kGroupTap, ControlKind::GROUP_BOX, "Corrector Tap Control", 0, 2)));
  c.push_back(DLG_CONTROL(BLOCK_TAP, ControlKind::CHECK_BOX, "Block Tap Control", 0, 0, kGroupTap));
  c.push_back(DLG_CONTROL(BLOCK_SHIFT, ControlKind::CHECK_BOX, "Block P.Shifters", 1, 0, kGroupTap));
  c.push_back(DLG_CONTROL(kLabelTapIter, ControlKind::STATIC_TEXT, "Apply Tap Control at Iteration:", 2, 0, kGroupTap));
  c.push_back(DLG_CONTROL(TAP_ITER, ControlKind::EDIT, "", 2, 1, kGroupTap));
  c.push_back(wide(DLG_CONTROL(kGroupGen, ControlKind::GROUP_BOX, "Corrector Gen Control", 1, 2)));
  c.push_back(DLG_CONTROL(kLabelQlimIter, ControlKind::STATIC_TEXT, "Apply MVAR Limits at Iteration:", 0, 0, kGroupGen));
  c.push_back(DLG_CONTROL(QLIMIT_ITER, ControlKind::EDIT, "", 0, 1, kGroupGen));
  c.push_back(wide(DLG_CONTROL(kGroupShunt, ControlKind::GROUP_BOX, "Corrector Shunt Control", 2, 2)));
  c.push_back(DLG_CONTROL(BLOCK_SHUNT, ControlKind::CHECK_BOX, "Block Shunt Control", 0, 0, kGroupShunt));
  c.push_back(DLG_CONTROL(kLabelShuntIter, ControlKind::STATIC_TEXT, "Apply MVAR Limts at Iteration:", 1, 0, kGroupShunt));
  c.push_back(DLG_CONTROL(SHUNT_ITER, ControlKind::EDIT, "", 1, 1, kGroupShunt));
  c.push_back(wide(DLG_CONTROL(kGroupUdt, ControlKind::GROUP_BOX, "User Defined Tables ", 3, 2)));
  c.push_back(DLG_CONTROL(ADD_TO_UDT, ControlKind::CHECK_BOX, "Add Result to UDT", 0, 0, kGroupUdt));
  ControlTemplate mw = DLG_CONTROL(kGroupMw, ControlKind::GROUP_BOX, "MW Load Model", 4, 2);
  // Four rows from row 4 cover rows 4 to 7, which ends the load model boxes level with the plot
  // group on the left and leaves row 8 to the buttons.
  mw.row_span = 4;
  c.push_back(mw);
  ControlTemplate mvar = DLG_CONTROL(kGroupMvar, ControlKind::GROUP_BOX, "MVAR Load Model", 4, 3);
  mvar.row_span = 4;
  c.push_back(mvar);
  RUN_DLG_ADD_LOAD_MODEL_BUTTONS(c, MW_MODEL, kGroupMw);
  RUN_DLG_ADD_LOAD_MODEL_BUTTONS(c, MVAR_MODEL, kGroupMvar);
  // ---- buttons at the bottom right
  c.push_back(DLG_CONTROL(RUN, ControlKind::PUSH_BUTTON, "Run", 8, 2, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 8, 3));
  return t;
}

// Handles two kinds of click. A mode button writes CPF_MODE and leaves the dialog open; Run copies
// the remaining controls into the option set and globals, then closes. Nothing is written between
// those two, so leaving without Run loses the other entries but keeps the mode last clicked.
void CPF_CTRL_DLG_PROC(Dialog& d, int control_id, DlgEvent event) {
  using namespace cpfdlg;
  if (event != DlgEvent::CLICKED) return;
  for (int k = 0; k < 3; ++k) {
    if (control_id == MODE[k]) {
      CPF_MODE = k + 1;
      return;
    }
  }
  if (control_id != RUN) return;
  PF_SETTINGS_SET& c = continuation();
  RUN_DLG_STORE_LOAD_MODEL(d, MW_MODEL, c.LOAD_MODEL_P);
  RUN_DLG_STORE_LOAD_MODEL(d, MVAR_MODEL, c.LOAD_MODEL_Q);
  c.BLOCK_TAP = TO_LOGICAL(RUN_DLG_CHECKED(d, BLOCK_TAP));
  c.BLOCK_SHIFT = TO_LOGICAL(RUN_DLG_CHECKED(d, BLOCK_SHIFT));
  c.ITER_TAP = RUN_DLG_READ_COUNT(d, TAP_ITER, "Iterations without applying tap limits");
  c.ITER_GEN_QLIM = RUN_DLG_READ_COUNT(d, QLIMIT_ITER, "Iterations without applying Gen MVAR Limits");
  c.BLOCK_SHUNT = TO_LOGICAL(RUN_DLG_CHECKED(d, BLOCK_SHUNT));
  c.ITER_SHUNT = RUN_DLG_READ_COUNT(d, SHUNT_ITER, "Iterations without applying Shunt MVAR Limits");
  CPF_NCRIT = DLG_READ_INT(d, CRITICAL_BUSES, "Number of Critical Buses");
  // Each value is written through its pointer, so this one line stores all the switches.
  for (const ctrl::Switch& s : ctrl::switches()) *s.value = TO_LOGICAL(RUN_DLG_CHECKED(d, s.id));
  // Empty plot fields are skipped: the monitored buses close up in plot order.
  CPF_NPLOT = 0;
  // PLOT has five entries and is indexed up to CPF_PLOT_MAX here and when the dialog opens, so
  // that limit may not grow past 5 without more controls and ids.
  for (int k = 0; k < CPF_PLOT_MAX; ++k) {
    const EXTNUM bus = DLG_READ_BUSNUM(d, PLOT[k], "Bus Number");
    // The count is advanced together with the store, so BIDCV holds no gaps. With Plot 1 and Plot
    // 3 filled, the buses land in BIDCV[0] and BIDCV[1], CPF_NPLOT becomes 2, and the next opening
    // shows them under Plot 1 and Plot 2.
    if (bus.main > 0) BIDCV[CPF_NPLOT++] = bus;
  }
  // Done after the options are stored and before the run permit is set, so the base case is
  // recorded ahead of the run.
  if (RUN_DLG_CHECKED(d, ADD_TO_UDT)) UDT_RECORD_BASE_CASE();
  RUN_PERMIT_SET();
  ui::DLG_EXIT(d, RUN);
}

// Hands the template and a setup function to the common opener. The setup connects the buttons and
// then loads each control from the same variables that Run writes back, so options stored by an
// earlier Run reappear; the mode and the table check box are the exceptions and start afresh.
void CPF_CTRL_DLG_OPEN() {
  using namespace cpfdlg;
  const auto setup = [&](Dialog& dlg, int& status) {
    for (int id : {RUN, MODE[0], MODE[1], MODE[2]})
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, CPF_CTRL_DLG_PROC, status);
    // Every opening starts in the first mode, whatever was used before.
    set_check(dlg, MODE[0], true);
    set_check(dlg, MODE[1], false);
    set_check(dlg, MODE[2], false);
    // Stored along with the buttons, since a user who accepts the preselected mode never clicks a
    // mode button and Run does not store the mode itself.
    CPF_MODE = CPF_MODE_LOAD_LEVEL;
    for (const ctrl::Switch& s : ctrl::switches()) set_check(dlg, s.id, IS_TRUE(*s.value));
    set_text(dlg, CRITICAL_BUSES, std::to_string(CPF_NCRIT));
    for (int k = 0; k < CPF_PLOT_MAX; ++k) DLG_FILL_BUS_LIST(dlg, PLOT[k]);
    // The clamp keeps a count outside the range from indexing past PLOT: a negative count shows
    // nothing, and one above the maximum shows the first CPF_PLOT_MAX buses.
    for (int k = 0; k < std::clamp<int>(CPF_NPLOT, 0, CPF_PLOT_MAX); ++k) {
      const int i = BUS_FIND_INDEX_ALT(BIDCV[k]);
      // Stays in the field when the stored bus number is not found in the present case, for
      // instance after another case has been loaded.
      std::string shown = "INVALID";
      if (i > 0) BUS_FORMAT_NUMBER_NAME(i, shown);
      set_text(dlg, PLOT[k], shown);
    }
    const PF_SETTINGS_SET& c = continuation();
    set_check(dlg, BLOCK_TAP, IS_TRUE(c.BLOCK_TAP));
    set_check(dlg, BLOCK_SHIFT, IS_TRUE(c.BLOCK_SHIFT));
    RUN_DLG_SHOW_COUNT(dlg, TAP_ITER, c.ITER_TAP);
    RUN_DLG_SHOW_COUNT(dlg, QLIMIT_ITER, c.ITER_GEN_QLIM);
    RUN_DLG_SHOW_COUNT(dlg, SHUNT_ITER, c.ITER_SHUNT);
    set_check(dlg, BLOCK_SHUNT, IS_TRUE(c.BLOCK_SHUNT));
    RUN_DLG_SHOW_LOAD_MODEL(dlg, MW_MODEL, c.LOAD_MODEL_P);
    RUN_DLG_SHOW_LOAD_MODEL(dlg, MVAR_MODEL, c.LOAD_MODEL_Q);
    // Starts unchecked on every opening, so recording has to be asked for each time, and it can be
    // asked for just when at least one user-defined table exists.
    set_check(dlg, ADD_TO_UDT, false);
    set_enable(dlg, ADD_TO_UDT, UDT_GET_TABLE_COUNT() > 0);
  };
  DLG_DATA_DIALOG_OPEN(CPF_CTRL_DIALOG_TEMPLATE(),
                       "Error(Continuation): Unable to open window: Continuation Power Flow Control", setup);
}

void CPF_CONTROL_DIALOG_OPEN() { CPF_CTRL_DLG_OPEN(); }

// ============================================================ data

namespace {

namespace data {
constexpr int kGroupSpec = 1501, kGroupMode = 1502, kGroupType = 1503, kGroupFactors = 1504, kGroupRows = 1507;
constexpr int kLabelPlr = 1508, kLabelQlr = 1509, kLabelPgr = 1510, kLabelRows = 1511;

// Tells whether the row list has been changed since it was last matched with the growth table.
// Adding and removing set it; Apply and a new opening clear it; Save and Close read it to decide
// whether to ask. It is a single flag for the program, not one per dialog object.
bool g_modified = false;

bool checked(const Dialog& d, int id) { return RUN_DLG_CHECKED(d, id); }

void error_box(const char* text) { MSG_BOX_KIND(MSG_KIND_ERROR, text); }

// Anything but an explicit Yes counts as No.
bool confirm(const char* question) {
  return ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, kConfirm, question) == ui::BoxAnswer::YES;
}

// The list box itself is the store of pending edits; there is no separate model behind it. Adding,
// removing and Apply all begin by reading the texts back here. List items are numbered from 1.
std::vector<std::string> rows(const Dialog& d) {
  int s = 0;
  const int n = ui::DLG_LIST_COUNT(d, cpfdlg::ROWS, s);
  std::vector<std::string> out;
  // A negative count would turn into a huge size when cast, so it is raised to 0 first.
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int k = 1; k <= n; ++k) {
    std::string t;
    ui::DLG_LIST_GET_ITEM(d, cpfdlg::ROWS, k, t, s);
    out.push_back(std::move(t));
  }
  return out;
}

// Replaces the whole list. Setting the count to 0 before the new one discards the old items, so
// none survives from the earlier contents.
void show_rows(Dialog& d, const std::vector<std::string>& texts) {
  int s = 0;
  ui::DLG_LIST_SET_COUNT(d, cpfdlg::ROWS, 0, s);
  ui::DLG_LIST_SET_COUNT(d, cpfdlg::ROWS, static_cast<int>(texts.size()), s);
  for (std::size_t k = 0; k < texts.size(); ++k)
    ui::DLG_LIST_SET_ITEM(d, cpfdlg::ROWS, static_cast<int>(k) + 1, texts[k], s);
}

// One row's text; a percentage too wide for F7.3 is written in full.
std::string row_text(const EXTNUM& element, char kind, double plr, double qlr, double pgr) {
  const FText<9> label = EXTNUM_TO_TEXT(element);
  const std::string letter(1, kind);
  const rt::Value items[] = {label.view(), std::string_view(letter), plr, qlr, pgr};
  std::vector<std::string> records;
  rt::ExactWrite how;
  rt::FORMAT_WRITE_EXACT(kRowFormat, items, records, how);
  return records.empty() ? std::string() : records[0];
}

// A row text back: the label in its 9 columns, then the kind letter and the
// three percentages (read free format, so that a widened value reads too).
bool read_row(const std::string& text, EXTNUM& element, char& kind, double& plr, double& qlr, double& pgr) {
  // The shortest usable row is 11 characters: 9 of label, a blank and the kind letter. This also
  // guards the substr at 9, which would throw on a text shorter than that.
  if (text.size() < 11) return false;
  std::string letter;
  // Preset because a list-directed read leaves a variable unchanged when its item is null. When
  // the function returns false the outputs may be partly filled and must not be used.
  plr = qlr = pgr = 0.0;
  const rt::Target t[] = {rt::Target::text(letter, 1), rt::Target::of(plr), rt::Target::of(qlr), rt::Target::of(pgr)};
  if (rt::LIST_READ(std::string_view(text).substr(9), t) != rt::IOSTAT_OK || letter.size() != 1) return false;
  element = EXTNUM_FROM_TEXT(std::string_view(text).substr(0, 9));
  kind = letter[0];
  return true;
}

// The element list of a kind (conventional mode) or of the groups.
void show_elements(Dialog& d, int type) {
  using namespace cpfdlg;
  // A system row needs no element number, so the list is put out of use. The early return matters:
  // the code below would clear and enable it.
  if (type == TYPE_SYSTEM) {
    // Only greyed: the list keeps its items and the element it shows.
    set_enable(d, ELEMENT, false);
    set_text(d, ELEMENT_CAPTION, " ");
    set_enable(d, ELEMENT_CAPTION, false);
    return;
  }
  int s = 0;
  ui::DLG_LIST_CLEAR(d, ELEMENT, s);
  set_text(d, ELEMENT, " ");
  set_enable(d, ELEMENT, true);
  set_enable(d, ELEMENT_CAPTION, true);
  if (type == TYPE_AREA) {
    set_text(d, ELEMENT_CAPTION, "Area/Cod");
    // Runs over area numbers, not positions, and lists those that own a bus. The test and the
    // limit of 1000 are the ones add_rows applies, so an area offered here is accepted there.
    // Zones below are walked by position instead and their number is looked up.
    for (int a = 1; a <= 1000; ++a)
      if (AREA_FIRST_BUS(a) != 0)
        ui::DLG_LIST_ADD(d, ELEMENT, rt::FMT("(I5,3X,'/',A6)", {a, AREA_GET_CODE(a).view()}), s);
  } else if (type == TYPE_ZONE) {
    set_text(d, ELEMENT_CAPTION, "Zone/Name");
    for (int z = 1; z <= ZONE_COUNT(); ++z)
      ui::DLG_LIST_ADD(d, ELEMENT, rt::FMT("(I5,3X,'/',A6)", {ZONE_NUMBER(z), ZONE_NAME(z).view().substr(0, 6)}), s);
  } else if (type == TYPE_BUS) {
    set_text(d, ELEMENT_CAPTION, "Bus");
    DLG_FILL_BUS_LIST(d, ELEMENT);
  } else {  // the groups
    set_text(d, ELEMENT_CAPTION, "Group");
    // Groups 1 to 3 are offered, though the field is editable and add_rows takes a typed 4 as
    // well.
    for (int g = 1; g <= 3; ++g) ui::DLG_LIST_ADD(d, ELEMENT, rt::FMT("(I5,1X,A10)", {g, GROUP_GET_NAME(g).view()}), s);
  }
}

// Bus is the answer when none of the other three is checked, so the result is a valid type even if
// no button is set.
int checked_type(const Dialog& d) {
  using namespace cpfdlg;
  for (int id : {TYPE_SYSTEM, TYPE_AREA, TYPE_ZONE})
    if (checked(d, id)) return id;
  return TYPE_BUS;
}

// Turns the entry fields into rows at the end of the list: one row in conventional mode, one per
// member when a group is expanded. Every refusal returns before the list or g_modified is touched.
// Rows are not compared with those already present, so adding the same element twice gives two
// rows. The growth table is left alone until Apply.
void add_rows(Dialog& d) {
  using namespace cpfdlg;
  // Looked at before the type buttons: these are merely greyed in group mode and may still show a
  // checked type, which must not count.
  const bool by_group = checked(d, BY_GROUP);
  std::vector<std::string> texts = rows(d);
  EXTNUM element;
  char kind = 'S';
  if (!by_group) {
    const int type = checked_type(d);
    kind = type == TYPE_AREA ? 'A' : type == TYPE_ZONE ? 'Z' : type == TYPE_SYSTEM ? 'S' : 'B';
    // For the whole system the element keeps its default value and the field is not read.
    if (kind != 'S') {
      element = DLG_READ_BUSNUM(d, ELEMENT, "Bus, Area or Zone Number");
      const int n = element.main;
      // The range tests stand first so that the lookups are not called with a number outside them:
      // area 1001 is refused without asking for its first bus. A zone must contain buses and a bus
      // must be found in the case.
      const bool ok = kind == 'A'   ? n >= 1 && n <= 1000 && AREA_FIRST_BUS(n) != 0
                      : kind == 'Z' ? n > 0 && ZONE_HAS_BUSES(n)
                                    : n > 0 && BUS_FIND_INDEX_ALT(element) > 0;
      if (!ok) {
        error_box(kInvalidElement);
        return;
      }
    }
  } else {
    std::string text = get_text(d, ELEMENT);
    std::string first;
    const rt::Target t[] = {rt::Target::text(first, 9)};
    // A list-directed read stops at the first blank after the item, so the list entry for group 2,
    // its number followed by its name, yields just 2. A number typed alone reads the same way.
    if (rt::LIST_READ(text, t) != rt::IOSTAT_OK) {
      MSG_BOX_STATUS(status::FIELD_ERROR);
      error_box(kInvalidElement);
      return;
    }
    // The group number typed or chosen: right-justified as a label reads it.
    first = std::string(first.size() < 6 ? 6 - first.size() : 0, ' ') + first;
    element = EXTNUM_FROM_TEXT(first);
    // Group 4 has no members (adds nothing); any number outside 1..4 is refused.
    if (element.main < 1 || element.main > GROUP_RECORDS) {
      error_box(kInvalidElement);
      return;
    }
  }
  // Read once and shared: each member of an expanded group gets the same three percentages.
  const double plr = DLG_READ_REAL(d, PLR, "KPc");
  const double qlr = DLG_READ_REAL(d, QLR, "KQc");
  const double pgr = DLG_READ_REAL(d, PGR, "KPg");
  if (!by_group) {
    texts.push_back(row_text(element, kind, plr, qlr, pgr));
  } else {
    // Members are written out as separate rows, areas first, then zones, then buses. A group of
    // one area, two zones and three buses adds six rows. The rows keep no link to the group, so
    // redefining it later does not change them.
    const int g = element.main;
    for (int k = 1; k <= GROUP_AREA_COUNT(g); ++k)
      texts.push_back(row_text(EXTNUM{GROUP_AREA(g, k), 0}, 'A', plr, qlr, pgr));
    for (int k = 1; k <= GROUP_ZONE_COUNT(g); ++k)
      texts.push_back(row_text(EXTNUM{GROUP_ZONE(g, k), 0}, 'Z', plr, qlr, pgr));
    for (int k = 1; k <= GROUP_BUS_COUNT(g); ++k) texts.push_back(row_text(GROUP_BUS(g, k), 'B', plr, qlr, pgr));
  }
  show_rows(d, texts);
  g_modified = true;
}

// Marks the selected rows first and rebuilds the list afterwards, because deleting one by one
// would shift the numbers still to be handled. With rows 2 and 4 of five selected, rows 1, 3 and 5
// remain in their order.
void remove_rows(Dialog& d) {
  std::vector<std::string> texts = rows(d);
  std::vector<int> selected;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, cpfdlg::ROWS, selected, s);
  std::vector<bool> drop(texts.size(), false);
  // Selections count from 1 and the vector from 0; numbers outside the list are ignored.
  for (int k : selected)
    if (k >= 1 && static_cast<std::size_t>(k) <= texts.size()) drop[static_cast<std::size_t>(k - 1)] = true;
  std::vector<std::string> kept;
  for (std::size_t k = 0; k < texts.size(); ++k)
    if (!drop[k]) kept.push_back(texts[k]);
  show_rows(d, kept);
  g_modified = true;
}

// Saving works from the growth table, not from the list, hence the offer to apply first. After a
// No it goes on with the table as it stands, and the changes stay pending in the list.
void save(Dialog& d) {
  if (g_modified) {
    // Comes before the file is chosen, so the table stays updated even if the user then backs out
    // of the file dialog.
    if (confirm("Modifications haven\u00b4t been updated yet. Update before saving file?")) CPF_DATA_DLG_CHECK(d);
  }
  const bool loaded = FILE_KIND_LOADED("CPF");
  // Proposes the name of the CPF file already loaded, or a pattern when there is none.
  const std::string proposal = loaded ? FILE_KIND_NAME("CPF").trimmed() : std::string("*.cpf");
  std::string chosen;
  if (!CPF_SAVE_FILE_DIALOG || !CPF_SAVE_FILE_DIALOG(proposal, chosen)) return;
  int status = 0;
  CASE_FILE_SAVE(status, chosen);
}

}  // namespace data

}  // namespace

std::string CPF_DATA_DLG_FILL(int row) {
  // Rows count from 1; a number outside the table gives an empty text instead of reading beyond
  // it.
  if (row < 1 || row > GF.count()) return std::string();
  const GF_ROW& r = GF[row];
  return data::row_text(r.ELEMENT, CPF_KIND_LETTER(r.SCOPE), r.KPC, r.KQC, r.KPG);
}

ui::DialogTemplate CPF_DATA_DIALOG_TEMPLATE() {
  using namespace cpfdlg;
  using namespace data;
  ui::DialogTemplate t;
  t.resource = CPF_DATA_DIALOG_ID;
  t.caption = "Continuation Power Flow Data";
  auto& c = t.controls;
  // Three columns: the specification box, the Add button beside it and the list of selected
  // controls. Both boxes span rows 0 and 1, leaving row 2 for the Apply, Close and Save buttons.
  ControlTemplate spec = DLG_CONTROL(kGroupSpec, ControlKind::GROUP_BOX, "Control Specification", 0, 0);
  spec.row_span = 2;
  c.push_back(spec);
  c.push_back(wide(DLG_CONTROL(kGroupMode, ControlKind::GROUP_BOX, "Data Entering Mode", 0, 0, kGroupSpec)));
  c.push_back(DLG_CONTROL(CONVENTIONAL, ControlKind::RADIO_BUTTON, "Conventional", 0, 0, kGroupMode, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(BY_GROUP, ControlKind::RADIO_BUTTON, "Based on Group Definition", 1, 0, kGroupMode));
  c.push_back(DLG_CONTROL(kGroupType, ControlKind::GROUP_BOX, "Type", 1, 0, kGroupSpec));
  c.push_back(DLG_CONTROL(TYPE_SYSTEM, ControlKind::RADIO_BUTTON, "System", 0, 0, kGroupType, ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(TYPE_AREA, ControlKind::RADIO_BUTTON, "Area", 1, 0, kGroupType));
  c.push_back(DLG_CONTROL(TYPE_ZONE, ControlKind::RADIO_BUTTON, "Zone", 2, 0, kGroupType));
  c.push_back(DLG_CONTROL(TYPE_BUS, ControlKind::RADIO_BUTTON, "Bus", 3, 0, kGroupType));
  c.push_back(DLG_CONTROL(ELEMENT_CAPTION, ControlKind::STATIC_TEXT, " ", 2, 0, kGroupSpec));
  c.push_back(DLG_CONTROL(ELEMENT, ControlKind::COMBO_BOX, "", 2, 1, kGroupSpec, ui::DLG_STYLE_EDITABLE));
  c.push_back(wide(DLG_CONTROL(kGroupFactors, ControlKind::GROUP_BOX, "Growth Factors", 3, 0, kGroupSpec)));
  c.push_back(DLG_CONTROL(kLabelPlr, ControlKind::STATIC_TEXT, "P Load (%)", 0, 0, kGroupFactors));
  c.push_back(DLG_CONTROL(kLabelQlr, ControlKind::STATIC_TEXT, "Q Load (%)", 0, 1, kGroupFactors));
  c.push_back(DLG_CONTROL(kLabelPgr, ControlKind::STATIC_TEXT, "P Gen (%)", 0, 2, kGroupFactors));
  c.push_back(DLG_CONTROL(PLR, ControlKind::EDIT, "", 1, 0, kGroupFactors));
  c.push_back(DLG_CONTROL(QLR, ControlKind::EDIT, "", 1, 1, kGroupFactors));
  c.push_back(DLG_CONTROL(PGR, ControlKind::EDIT, "", 1, 2, kGroupFactors));
  c.push_back(DLG_CONTROL(ADD, ControlKind::PUSH_BUTTON, "Add to Selected Controls List ->", 0, 1));
  ControlTemplate selected = DLG_CONTROL(kGroupRows, ControlKind::GROUP_BOX, "Selected Controls", 0, 2);
  selected.row_span = 2;
  c.push_back(selected);
  c.push_back(DLG_CONTROL(kLabelRows, ControlKind::STATIC_TEXT, "No.  T   G   PLR     QLR     PGR", 0, 0, kGroupRows));
  c.push_back(DLG_CONTROL(ROWS, ControlKind::LIST_BOX, "", 1, 0, kGroupRows, ui::DLG_STYLE_EXTENDED_SEL));
  c.push_back(DLG_CONTROL(REMOVE, ControlKind::PUSH_BUTTON, "Remove Control From List", 2, 0, kGroupRows));
  c.push_back(DLG_CONTROL(APPLY, ControlKind::PUSH_BUTTON, "Apply", 2, 0));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 2, 1));
  c.push_back(DLG_CONTROL(SAVE, ControlKind::PUSH_BUTTON, "Save CPF Data File", 2, 2));
  return t;
}

// Rebuilds the growth data from nothing: the list is the full set, so a row removed from it must
// vanish from the table too. The load increments and generator factors are cleared with the table
// before the rows are defined again. A row that cannot be read or is refused is reported and
// passed over, and the ones after it are still tried.
void CPF_DATA_DLG_CHECK(Dialog& d) {
  CPF_GROWTH_TABLE_CLEAR();
  LOAD_CLEAR_INCREMENTS();
  GEN_CLEAR_KPG();
  bool full_told = false;
  for (const std::string& text : data::rows(d)) {
    EXTNUM element;
    char kind = ' ';
    double plr = 0.0, qlr = 0.0, pgr = 0.0;
    if (!data::read_row(text, element, kind, plr, qlr, pgr)) {
      MSG_BOX_STATUS(status::FIELD_ERROR);
      continue;
    }
    int status = 0;
    CPF_GROWTH_DEFINE(element, kind, plr, qlr, pgr, status);
    if (status == CPF_TABLE_FULL) {
      // The list may hold more rows than the table: said once, the rest left out.
      if (!full_told) data::error_box("Error(Continuation): More than 510 rows of continuation data");
      full_told = true;
    } else if (status != 0) {
      data::error_box(CPF_GROWTH_ERROR_TEXT(status));
    }
  }
  // From here Close asks no question and Save goes straight to the file dialog, until the list is
  // changed again.
  data::g_modified = false;
}

void CPF_DATA_DLG_PROC(Dialog& d, int control_id, DlgEvent event) {
  using namespace cpfdlg;
  if (control_id == ELEMENT) return;  // its choices and typing need nothing
  if (event != DlgEvent::CLICKED) return;
  switch (control_id) {
    case CONVENTIONAL:
      // Returns to the state of a fresh opening, with System chosen, so the type buttons and the
      // greyed element field agree.
      set_check(d, TYPE_SYSTEM, true);
      for (int id : {TYPE_AREA, TYPE_ZONE, TYPE_BUS}) set_check(d, id, false);
      for (int id : {TYPE_SYSTEM, TYPE_AREA, TYPE_ZONE, TYPE_BUS}) set_enable(d, id, true);
      // List and caption greyed as they stand; only the list's text is blanked.
      set_enable(d, ELEMENT, false);
      set_enable(d, ELEMENT_CAPTION, false);
      set_text(d, ELEMENT, " ");
      return;
    case BY_GROUP:
      for (int id : {TYPE_SYSTEM, TYPE_AREA, TYPE_ZONE, TYPE_BUS}) set_enable(d, id, false);
      // 0 is none of the type ids, so show_elements falls through to its last branch and lists the
      // groups.
      data::show_elements(d, 0);
      return;
    case TYPE_SYSTEM: case TYPE_AREA: case TYPE_ZONE: case TYPE_BUS:
      data::show_elements(d, control_id);
      return;
    case ADD:
      data::add_rows(d);
      return;
    case REMOVE:
      data::remove_rows(d);
      return;
    case APPLY:
      CPF_DATA_DLG_CHECK(d);
      return;
    case SAVE:
      data::save(d);
      return;
    case ui::IDCANCEL:
      // A No leaves the dialog open with the list untouched. Without pending changes it closes at
      // once.
      if (data::g_modified && !data::confirm("Modifications haven\u00b4t been updated yet. Close anyway?")) return;
      ui::DLG_EXIT(d, ui::IDCANCEL);
      return;
    default:
      return;
  }
}

void CPF_DATA_DLG_OPEN() {
  using namespace cpfdlg;
  const auto setup = [&](Dialog& dlg, int& status) {
    for (int id : {CONVENTIONAL, BY_GROUP, TYPE_SYSTEM, TYPE_AREA, TYPE_ZONE, TYPE_BUS, ADD, REMOVE, SAVE, APPLY, ui::IDCANCEL})
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, CPF_DATA_DLG_PROC, status);
    ui::DLG_SET_CALLBACK(dlg, ELEMENT, DlgEvent::SEL_CHANGE, CPF_DATA_DLG_PROC, status);
    ui::DLG_SET_CALLBACK(dlg, ELEMENT, DlgEvent::CHANGE, CPF_DATA_DLG_PROC, status);
    std::vector<std::string> texts;
    // The list starts as a copy of the growth table in table order, written in the same row format
    // that Apply reads back.
    for (int k = 1; k <= CPF_GROWTH_COUNT(); ++k) texts.push_back(CPF_DATA_DLG_FILL(k));
    data::show_rows(dlg, texts);
    set_check(dlg, CONVENTIONAL, true);
    set_check(dlg, TYPE_SYSTEM, true);
    for (int id : {BY_GROUP, TYPE_AREA, TYPE_ZONE, TYPE_BUS}) set_check(dlg, id, false);
    // Group entry is offered just when some group has members, since expanding empty groups would
    // add no rows.
    set_enable(dlg, BY_GROUP, GROUP_ANY_MEMBERS());
    set_enable(dlg, ELEMENT, false);
    set_enable(dlg, ELEMENT_CAPTION, false);
    set_text(dlg, ELEMENT, " ");
    for (int id : {PLR, QLR, PGR}) set_text(dlg, id, "0.0");
    // The list has just been filled from the table, so nothing is pending, whatever an earlier
    // opening left in the flag.
    data::g_modified = false;
  };
  DLG_DATA_DIALOG_OPEN(CPF_DATA_DIALOG_TEMPLATE(),
                       "Error(Continuation): Unable to open window: Continuation Power Flow Data", setup);
}

void CPF_DATA_DIALOG_OPEN() { CPF_DATA_DLG_OPEN(); }

}  // namespace kelvora
