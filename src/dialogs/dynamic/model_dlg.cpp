// The Dynamic Models Data dialog: bus and group choice, the machine's group
// fields (participation factors, transducer) and six pages built from the
// models' own editor lines.

#include "dialogs/dynamic/model_dlg.h"

#include <array>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dialogs/network/dlg_values.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "files/file_kinds.h"

namespace kelvora {

namespace {

using dynfields::trim;
using dlgvalues::set_enable;
using dlgvalues::set_text;
using dlgvalues::text_of;
using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Codes 1 to 6 index page_ids() and pending directly, because entry 0 belongs to the group fields,
// while pages, model_names, shown_fields and kPageInfo are indexed by code - 1.
constexpr int kPages = 6;
// The AVR, PSS, OEL, UEL and Governor pages use all 25 places. The machine page has 18 edits, so
// loops over the fields must also look for an id of 0.
constexpr int kFields = 25;
// Also the length to which page_fields cuts an entry before checking it, so characters past the
// thirtieth never reach the model.
constexpr std::size_t kFieldChars = 30;
constexpr std::size_t kMaxItems = 30;

// Labels and frames of dialog 154 that no code addresses.
constexpr int kLabelBus = 1990, kLabelGroup = 1991, kGroupMachine = 1992, kGroupTransducer = 1993,
              kGroupFactors = 1994;

// Page codes: 0 the group fields of dialog 154, 1 to 6 the pages 155 to 160.
constexpr int kCodeGroup = 0, kCodeMachine = 1;

// The entries stand in page code order, and their resource numbers must be consecutive, since
// MODEL_PAGE_CONTROLS and MODEL_DIALOG work out the code by subtracting the machine page's number.
struct PageInfo {
  int resource;
  const char* tab;
  const char* frame;  // the page's group box caption
  // field_changed compares this text with the one on display to tell whether another page has
  // edits too, so it must differ from page to page.
  const char* pending;
};
constexpr PageInfo kPageInfo[kPages] = {
    {model_res::MACHINE, "Sync. Mach.", "Synchronous Machine Model Parameters", "Press apply to save SM model changes."},
    {model_res::AVR, "AVR", "AVR Model Parameters", "Press apply to save AVR model changes."},
    {model_res::PSS, "PSS", "PSS Model Parameters", "Press apply to save PSS model changes."},
    {model_res::OEL, "OEL", "OEL Model Parameters", "Press apply to save OEL model changes."},
    {model_res::UEL, "UEL", "UEL Model Parameters", "Press apply to save UEL model changes."},
    {model_res::GOVERNOR, "Governor", "Governor Model Parameters", "Press apply to save Governor model changes."},
};
constexpr const char* kGroupPending = "Press apply to save machine data changes.";
// Once shown, this text differs from each single page's message, so further edits keep it until
// the pending text is cleared.
constexpr const char* kAllPending = "Press apply to save all changes.";
constexpr const char* kLegend = "* - Indicates parameters changed by user.";
// Captions for the template only: page_init blanks them before the dialog runs, and
// page_show_fields then writes the titles the model supplies.
constexpr const char* kMachineLabels[18] = {
    "Ra (pu)",  "Xl (pu)",  "Base (MVA)", "H (MW/MVA.s)", "Damping (pu/pu)", "Xd (pu)",
    "Xld (pu)", "Xlld (pu)", "Tld (s)",   "Tlld (s)",     "Xq (pu)",         "Xlq (pu)",
    "Xllq (pu)", "Tlq (s)",  "Tllq (s)",  "Ag",           "Bg",              "Xt (pu)"};
// The saturation text under the machine's fields (its label 19).
constexpr int kSaturationLabel = 1666;

// Fills ids[k] = first + k for k in [from, from + count).
void run_of(int* ids, int from, int first, int count, int step = 1) {
  // With from 15, first 1698, count 5 and step 1, entries 15 to 19 become 1698 to 1702.
  for (int k = 0; k < count; ++k) ids[from + k] = first + k * step;
}

// Control ids of every page, index 0 the group fields of dialog 154.
std::array<ModelPageIds, kPages + 1> make_page_ids() {
  // Starts from zeroed ids, and 0 means "no control here" to the loops that build, blank, show and
  // search the fields.
  std::array<ModelPageIds, kPages + 1> p{};
  {
    // The order is Tc, Rc, Xc, controlled bus, MW, MVAR. The label arrays in frame_template and
    // group_fields_reset rely on the same order.
    ModelPageIds& g = p[0];
    const int labels[6] = {1727, 1728, 1729, 1012, 1015, 1016};
    const int edits[6] = {1235, 1623, 1233, 1722, 1545, 1546};
    for (int k = 0; k < 6; ++k) {
      g.label[k] = labels[k];
      g.edit[k] = edits[k];
    }
  }
  {
    // There is one label more than there are edits: the saturation text at index 18. page_blank
    // clears it with the others, while the field loops stop at the missing edit.
    ModelPageIds& m = p[1];
    const int labels[19] = {1627, 1629, 1630, 1631, 1632, 1642, 1643, 1644, 1645, 1646,
                            1652, 1653, 1654, 1655, 1656, 1661, 1662, 1895, kSaturationLabel};
    const int edits[18] = {1633, 1637, 1638, 1639, 1640, 1641, 1647, 1648, 1649,
                           1650, 1651, 1657, 1658, 1659, 1660, 1663, 1664, 1667};
    for (int k = 0; k < 19; ++k) m.label[k] = labels[k];
    for (int k = 0; k < 18; ++k) m.edit[k] = edits[k];
    m.status_box = 1626, m.model_box = 1625, m.diagram = 1665, m.legend = 2263;
  }
  {
    // Label and edit numbers alternate in blocks here: labels 1667 to 1681, edits 1682 to 1697,
    // labels 1698 to 1702, edits 1703 to 1707, labels 1708 to 1712, edits 1713 to 1716.
    ModelPageIds& a = p[2];
    run_of(a.label, 0, 1667, 15);
    run_of(a.label, 15, 1698, 5);
    run_of(a.label, 20, 1708, 5);
    run_of(a.edit, 0, 1682, 15);
    a.edit[15] = 1697;
    run_of(a.edit, 16, 1703, 4);
    a.edit[20] = 1707;
    run_of(a.edit, 21, 1713, 4);
    a.status_box = 1717, a.model_box = 1719, a.diagram = 1720, a.legend = 1724;
  }
  {
    // Labels take the even numbers 1734 to 1782 and edits the odd numbers 1735 to 1783, hence the
    // step of 2.
    ModelPageIds& s = p[3];
    run_of(s.label, 0, 1734, 25, 2);
    run_of(s.edit, 0, 1735, 25, 2);
    s.status_box = 1730, s.model_box = 1732, s.diagram = 1733, s.legend = 1784;
  }
  // OEL, UEL and Governor: five rows of five labels, then five edits.
  const int bases[3] = {1789, 1844, 1900};
  const int others[3][4] = {{1785, 1787, 1788, 1839}, {1840, 1842, 1843, 1894}, {1896, 1898, 1899, 1950}};
  // f counts OEL, UEL, Governor and so lands on codes 4, 5 and 6. For the Governor's field 12 (row
  // 2, column 2) the label is 1900 + 20 + 2 = 1922 and the edit five higher, 1927.
  for (int f = 0; f < 3; ++f) {
    ModelPageIds& x = p[static_cast<std::size_t>(4 + f)];
    for (int row = 0; row < 5; ++row) {
      run_of(x.label, row * 5, bases[f] + row * 10, 5);
      run_of(x.edit, row * 5, bases[f] + row * 10 + 5, 5);
    }
    x.status_box = others[f][0], x.model_box = others[f][1], x.diagram = others[f][2], x.legend = others[f][3];
  }
  return p;
}

// The table is built on the first call and is constant afterwards, so references to its entries
// may be kept.
const std::array<ModelPageIds, kPages + 1>& page_ids() {
  static const std::array<ModelPageIds, kPages + 1> ids = make_page_ids();
  return ids;
}

// State of the one dialog. It outlives each opening, so MODEL_DIALOG_OPEN and frame_init must
// reset whatever should not carry over from the last use.
struct Module {
  DATA_DIALOG_REQUEST request;
  Dialog frame;
  std::array<Dialog, kPages> pages;
  // The last bus that bus_selected recorded; choosing the same bus again is ignored.
  EXTNUM current_bus;
  int current_group = 0;
  int instance = 0;   // registry entry of the loaded machine
  int slot = 0;       // its machine slot
  int machine_type = 0;
  int exciter_type = 0;
  std::array<std::string, kPages> model_names;
  // Set by page_show_fields and reset to 0 by page_clear. page_fields reads back exactly this many
  // leading fields, so it has to match what is on the screen.
  std::array<int, kPages> shown_fields{};  // fields a page shows, 0 for a blank page
  // Edits not applied yet: the group fields, then the six pages.
  std::array<bool, kPages + 1> pending{};
  // Either handler may be empty: show_diagram then shows a message box, and close_help does
  // nothing.
  ModelHelpHandler help_show;
  std::function<void()> help_close;
};

Module& M() {
  static Module m;
  return m;
}

// The code must lie in 0 to 6; there is no range check here.
Dialog& dialog_of_code(int code) {
  return code == kCodeGroup ? M().frame : M().pages[static_cast<std::size_t>(code - 1)];
}

void close_help() {
  if (M().help_close) M().help_close();
}

// Apply reads these fields back: a value too wide for the field is shown whole.
// A value that fits is shown as the format writes it, leading blanks included.
std::string real_field(double x) { return rt::FMT_FIT_REAL("(F15.7)", x); }

// The format is two characters wide, so group 3 is listed with a leading blank. groups_fill uses
// the same text for the list item and for the box, which keeps the two equal.
std::string group_text(int group) { return rt::FMT("(I2)", {group}); }

std::string bus_text(int index) {
  std::string line;
  BUS_FORMAT_NUMBER_NAME(index, line);
  return line;
}

// ------------------------------------------------------------ templates

ui::DialogTemplate frame_template() {
  // Rows and columns start again at 0 inside each group box; controls outside a box use the grid
  // of the dialog itself.
  ui::DialogTemplate t;
  t.resource = model_res::FRAME;
  t.caption = "Dynamic Models Data";
  auto& c = t.controls;
  ControlTemplate g = DLG_CONTROL(kGroupMachine, ControlKind::GROUP_BOX, "Synchronous Machine", 0, 0);
  c.push_back(g);
  c.push_back(DLG_CONTROL(kLabelBus, ControlKind::STATIC_TEXT, "Bus No./Name", 0, 0, kGroupMachine));
  // The box is editable, so its text need not come from the list. That is why bus_selected checks
  // the number and looks it up in the network.
  ControlTemplate bus = DLG_CONTROL(model_id::BUS_BOX, ControlKind::COMBO_BOX, "", 1, 0, kGroupMachine,
                                    ui::DLG_STYLE_EDITABLE);
  bus.col_span = 2;
  c.push_back(bus);
  c.push_back(DLG_CONTROL(kLabelGroup, ControlKind::STATIC_TEXT, "Group", 2, 0, kGroupMachine));
  c.push_back(DLG_CONTROL(model_id::GROUP_BOX, ControlKind::COMBO_BOX, "", 2, 1, kGroupMachine));
  c.push_back(DLG_CONTROL(kGroupTransducer, ControlKind::GROUP_BOX, "Transducer", 1, 0));
  const ModelPageIds& gid = page_ids()[0];
  const char* labels[6] = {"Tc (s)", "Rc (pu)", "Xc (pu)", "Controlled Bus", "MW", "MVAR"};
  // The controlled bus (k = 3) starts disabled, as do the two factors below, and group_fields_show
  // later enables only Rc, Xc and Tc.
  for (int k = 0; k < 4; ++k) {
    c.push_back(DLG_CONTROL(gid.label[k], ControlKind::STATIC_TEXT, labels[k], k, 0, kGroupTransducer));
    c.push_back(DLG_CONTROL(gid.edit[k], ControlKind::EDIT, "", k, 1, kGroupTransducer,
                            k == 3 ? ui::DLG_STYLE_DISABLED : 0u));
  }
  c.push_back(DLG_CONTROL(kGroupFactors, ControlKind::GROUP_BOX, "Particip. Factor (%)", 2, 0));
  // Entries 4 and 5 of the shared order go to rows 0 and 1 of their own box, hence k - 4.
  for (int k = 4; k < 6; ++k) {
    c.push_back(DLG_CONTROL(gid.label[k], ControlKind::STATIC_TEXT, labels[k], k - 4, 0, kGroupFactors));
    c.push_back(DLG_CONTROL(gid.edit[k], ControlKind::EDIT, "", k - 4, 1, kGroupFactors, ui::DLG_STYLE_DISABLED));
  }
  c.push_back(DLG_CONTROL(model_id::PENDING, ControlKind::STATIC_TEXT, "", 3, 0));
  c.push_back(DLG_CONTROL(model_id::APPLY, ControlKind::PUSH_BUTTON, "Apply", 4, 0));
  c.push_back(DLG_CONTROL(model_id::CLOSE, ControlKind::PUSH_BUTTON, "Close", 5, 0));
  ControlTemplate tab = DLG_CONTROL(model_id::TAB, ControlKind::TAB, "", 0, 1);
  // Column 1 holds the tab alone, which spans rows 0 to 5 beside the boxes, the pending text and
  // the two buttons.
  tab.row_span = 6;
  c.push_back(tab);
  return t;
}

// Valid for codes 1 to 6 only, because kPageInfo has no entry for the group fields.
ui::DialogTemplate page_template(int code) {
  const PageInfo& info = kPageInfo[code - 1];
  const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
  ui::DialogTemplate t;
  t.resource = info.resource;
  t.caption = info.tab;
  auto& c = t.controls;
  // The six pages share this frame id; each page is a dialog of its own, so the ids do not meet.
  constexpr int kFrame = 2990;
  ControlTemplate frame = DLG_CONTROL(kFrame, ControlKind::GROUP_BOX, info.frame, 0, 0);
  c.push_back(frame);
  c.push_back(DLG_CONTROL(ids.status_box, ControlKind::CHECK_BOX, "Status", 0, 0, kFrame));
  ControlTemplate model = DLG_CONTROL(ids.model_box, ControlKind::COMBO_BOX, "", 0, 1, kFrame);
  model.col_span = 2;
  c.push_back(model);
  ControlTemplate diagram = DLG_CONTROL(ids.diagram, ControlKind::PUSH_BUTTON, "Show Model Diagram", 0, 3, kFrame);
  diagram.col_span = 2;
  c.push_back(diagram);
  for (int k = 0; k < kFields; ++k) {
    // Ends the machine page after 18 fields; its label at index 18 has no edit and is added
    // separately below.
    if (ids.edit[k] == 0) break;
    // Five fields to a line, each label above its edit. Field k = 12 gets row 1 + 2 * 2 = 5 and
    // column 2, with its edit in row 6. The last possible field, k = 24, has its edit in row 10,
    // just above the legend in row 11.
    const int row = 1 + 2 * (k / 5), col = k % 5;
    std::string label = code == kCodeMachine ? kMachineLabels[k] : "P" + std::to_string(k + 1);
    c.push_back(DLG_CONTROL(ids.label[k], ControlKind::STATIC_TEXT, label, row, col, kFrame));
    c.push_back(DLG_CONTROL(ids.edit[k], ControlKind::EDIT, "", row + 1, col, kFrame));
  }
  if (code == kCodeMachine) {
    // Row 9 is free on this page: the last machine field, k = 17, has its label in row 7 and its
    // edit in row 8.
    ControlTemplate sat = DLG_CONTROL(kSaturationLabel, ControlKind::STATIC_TEXT, "", 9, 0, kFrame);
    sat.col_span = 5;
    c.push_back(sat);
  }
  ControlTemplate legend = DLG_CONTROL(ids.legend, ControlKind::STATIC_TEXT, "", 11, 0, kFrame);
  legend.col_span = 5;
  c.push_back(legend);
  return t;
}

// done is set only when all seven templates were accepted, so a failed registration is tried again
// at the next opening, and a successful one is not repeated.
void register_templates(int& status) {
  static bool done = false;
  if (done) return;
  ui::DLG_TEMPLATE_REGISTER(frame_template(), status);
  for (int code = 1; code <= kPages && status == 0; ++code) ui::DLG_TEMPLATE_REGISTER(page_template(code), status);
  done = status == 0;
}

// ------------------------------------------------------------ pages

// Blanks and disables every field and label of a page (or of the group fields).
void page_blank(int code) {
  // Works for code 0 as well, since dialog_of_code then gives the frame. Captions are blanked
  // along with the values, so callers must write the labels again.
  Dialog& d = dialog_of_code(code);
  const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
  for (int k = 0; k < kFields; ++k) {
    for (int id : {ids.label[k], ids.edit[k]}) {
      if (id == 0) continue;
      set_text(d, id, " ");
      set_enable(d, id, false);
    }
  }
}

// The Model box shows the keyword as its one item: it names the model, it
// does not choose one.
void show_model_name(Dialog& d, int box, const std::string& keyword) {
  // The old item goes first, so an empty keyword leaves the box with no item and a new one is
  // never added beside the last model's.
  int s = 0;
  ui::DLG_LIST_CLEAR(d, box, s);
  if (keyword.empty()) return;
  ui::DLG_LIST_ADD(d, box, keyword, s);
  set_text(d, box, keyword);
}

// Only for codes 1 to 6: code 0 has no place in shown_fields, and the index below would fall
// outside the array.
void page_clear(int code) {
  Dialog& d = dialog_of_code(code);
  const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
  show_model_name(d, ids.model_box, "");
  set_text(d, ids.legend, " ");
  page_blank(code);
  for (int id : {ids.status_box, ids.model_box, ids.diagram}) set_enable(d, id, false);
  M().shown_fields[static_cast<std::size_t>(code - 1)] = 0;
}

void pages_clear_all() {
  for (int code = 1; code <= kPages; ++code) page_clear(code);
}

void page_init(int code) {
  Dialog& d = dialog_of_code(code);
  int s = 0;
  ui::DLG_LIST_CLEAR(d, page_ids()[static_cast<std::size_t>(code)].model_box, s);
  page_clear(code);
}

// Shows the fields of a formatted line under their titles.
bool page_show_fields(int code, std::string_view line, int count, const std::array<FText<20>, DYN_TITLE_SLOTS + 1>& titles,
                      bool enable_all) {
  // Returns false, after a message box, when the line cannot be split. The page then stays as
  // page_clear left it, with shown_fields at 0.
  std::vector<std::string> fields;
  if (!dynfields::split(line, fields, kFieldChars, kMaxItems)) {
    MSG_BOX_STATUS(status::FIELD_ERROR);
    return false;
  }
  Dialog& d = dialog_of_code(code);
  const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
  int shown = 0;
  // Stops at the smallest of kFields, the model's count and the page's own edits: a count of 20 on
  // the machine page still shows only 18 fields.
  for (int k = 0; k < kFields && k < count; ++k) {
    if (ids.edit[k] == 0) break;
    // Titles are counted from 1, because element 0 holds the model keyword that title_query reads.
    const std::string title = trim(titles[static_cast<std::size_t>(k + 1)].view());
    // A line with fewer items than the count leaves the remaining edits empty, and page_fields
    // refuses an empty edit on Apply until it is filled.
    const std::string value = k < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(k)] : "";
    set_text(d, ids.label[k], title.empty() ? " " : title);
    set_text(d, ids.edit[k], value);
    // The machine page passes false for enable_all, so its untitled parameters stay visible but
    // locked. Controller pages pass true and unlock each field they show.
    const bool on = enable_all || !title.empty();
    set_enable(d, ids.label[k], on);
    set_enable(d, ids.edit[k], on);
    shown = k + 1;
  }
  M().shown_fields[static_cast<std::size_t>(code - 1)] = shown;
  return true;
}

// The model answers through shared globals: the line in DBF1[1], the count in DYN_EDIT_NF1 and the
// titles in TITL1. They have to be read right after the call, before another model call overwrites
// them.
void machine_page_fill() {
  Module& m = M();
  Dialog& d = dialog_of_code(kCodeMachine);
  const ModelPageIds& ids = page_ids()[kCodeMachine];
  page_clear(kCodeMachine);
  show_model_name(d, ids.model_box, m.model_names[0]);
  int arg = 0;
  DYN_STATUS = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, m.instance, arg);
  if (!page_show_fields(kCodeMachine, DBF1[1], DYN_EDIT_NF1, TITL1, false)) return;
  // Written after page_clear, which blanked this label with the rest of the page. Machine type 5
  // uses a different saturation formula from the other types.
  set_text(d, kSaturationLabel,
           m.machine_type == 5 ? "Sat=A.exp(B.Efd)/Efd; A,B,f(S10,S12)" : "Sat=Ag.exp(Bg.(Efd-0.8))");
  set_enable(d, kSaturationLabel, true);
  set_enable(d, ids.status_box, true);
  set_enable(d, ids.diagram, true);
  int s = 0;
  ui::DLG_SET_FOCUS(d, ids.model_box, s);
}

// The family dispatcher of a controller page (codes 2 to 6).
void family_run(int code, int mode, int slot, int& arg) {
  // arg is passed through by reference, and the plot list mode returns its count there. A code
  // outside 2 to 6 leaves it unchanged, so title_query would then report no model.
  switch (code) {
    case 2: AVR_MODEL_RUN(mode, slot, arg); return;
    case 3: PSS_MODEL_RUN(mode, slot, arg); return;
    case 4: OEL_MODEL_RUN(mode, slot, arg); return;
    case 5: UEL_MODEL_RUN(mode, slot, arg); return;
    case 6: REGV_MODEL_RUN(mode, slot, arg); return;
    default: return;
  }
}

// Controllers are addressed by the machine slot and answer in DYN_EDIT_LINE, DYN_EDIT_NF0 and
// TITL0, whereas the machine page uses the registry entry and the second set of buffers.
void ctrl_page_fill(int code) {
  Module& m = M();
  Dialog& d = dialog_of_code(code);
  const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
  page_clear(code);
  show_model_name(d, ids.model_box, m.model_names[static_cast<std::size_t>(code - 1)]);
  int arg = 0;
  DYN_STATUS = 0;
  // Zeroed first so that a family which sets no count shows no fields, instead of taking over the
  // count of the family asked before it.
  DYN_EDIT_NF0 = 0;
  family_run(code, DYN_MODE_EDIT_FORMAT, m.slot, arg);
  if (!page_show_fields(code, DYN_EDIT_LINE, DYN_EDIT_NF0, TITL0, true)) return;
  set_enable(d, ids.status_box, true);
  set_enable(d, ids.diagram, true);
}

// The title query of a family: true, with the model's keyword, when the
// slot holds a model the family answers for, i.e. one that lists at least
// one plot variable; a keyword alone does not make a model.
bool title_query(int code, std::string& keyword) {
  Module& m = M();
  // All families share this title, so it is emptied first; otherwise a family that writes no
  // keyword would appear to have the previous one's.
  TITL0[0] = "";
  int n = 0;
  // The machine is asked by its registry entry, the controllers by their slot; load_machine sets
  // both before the first query.
  if (code == kCodeMachine) {
    DYN_MODEL_CALL(DYN_MODE_PLOT_LIST, m.instance, n);
  } else {
    family_run(code, DYN_MODE_PLOT_LIST, m.slot, n);
  }
  keyword = trim(TITL0[0].view());
  return n > 0;
}

// Rebuilds a page's line from its fields; false (after the box) when a
// field is empty or holds more than one item, or a value that is not finite.
bool page_fields(int code, std::vector<std::string>& fields) {
  // The values come back in screen order, ready for joining. The callers return at once on false,
  // so one refused field keeps the whole page away from the model.
  Dialog& d = dialog_of_code(code);
  const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
  fields.clear();
  const int n = M().shown_fields[static_cast<std::size_t>(code - 1)];
  for (int k = 0; k < n; ++k) {
    // The machine's line holds every parameter in its place, those without a
    // title (shown disabled) too; a controller page takes its enabled fields.
    if (code != kCodeMachine) {
      bool on = false;
      int s = 0;
      ui::DLG_GET_ENABLE(d, ids.edit[k], on, s);
      if (!on) continue;
    }
    std::string f = trim(text_of(d, ids.edit[k]));
    if (f.size() > kFieldChars) f.resize(kFieldChars);
    // An empty field would move every later value one place to the left.
    if (!dynfields::single_item(f)) {
      MSG_BOX_STATUS(status::FIELD_ERROR);
      return false;
    }
    // "nan" and "inf" are refused as a value the model cannot read.
    if (!dynfields::finite_or_text(f)) {
      MSG_BOX_STATUS(status::READ_ERROR);
      return false;
    }
    fields.push_back(f);
  }
  return true;
}

// The pending flag drops before the checks. After a refused entry the typed text stays on the
// page, and it counts as pending again only when a field is changed.
void machine_page_store() {
  Module& m = M();
  m.pending[kCodeMachine] = false;
  std::vector<std::string> fields;
  if (m.instance == 0 || !page_fields(kCodeMachine, fields)) return;
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, m.instance, arg);  // the identification part again
  // Must follow the format call, which fills the same DBF1[1] with the model's present values and
  // would overwrite the edited line.
  DYN_SET_LINE(DBF1[1], dynfields::join(fields));
  // Cleared after the format call, so the test below sees only the outcome of the parse.
  DYN_STATUS = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, m.instance, arg);
  if (DYN_STATUS != 0) {
    MSG_BOX_STATUS(DYN_STATUS);
    return;
  }
  // Filling the page again shows the values as the model now holds them, and removes the asterisks
  // and the legend.
  machine_page_fill();
}

// Follows the same path as machine_page_store, but without a format call first: only the edited
// line is set before the parse. A slot of 0 or a blank page is left alone.
void ctrl_page_store(int code) {
  Module& m = M();
  m.pending[static_cast<std::size_t>(code)] = false;
  std::vector<std::string> fields;
  if (m.slot == 0 || m.shown_fields[static_cast<std::size_t>(code - 1)] == 0 || !page_fields(code, fields)) return;
  DYN_SET_LINE(DYN_EDIT_LINE, dynfields::join(fields));
  DYN_STATUS = 0;
  int arg = 0;
  family_run(code, DYN_MODE_EDIT_PARSE, m.slot, arg);
  // On failure the page is not filled again, so the typed values remain for correction.
  if (DYN_STATUS != 0) {
    MSG_BOX_STATUS(DYN_STATUS);
    return;
  }
  ctrl_page_fill(code);
}

// ------------------------------------------------------------ group fields

void group_fields_reset() {
  // page_blank wipes the captions too, so they are written back here, which also removes any
  // asterisks. Apply is disabled, as nothing of the group fields is left to store.
  Dialog& d = M().frame;
  page_blank(kCodeGroup);
  const ModelPageIds& g = page_ids()[0];
  const char* labels[6] = {"Tc (s)", "Rc (pu)", "Xc (pu)", "Controlled Bus", "MW", "MVAR"};
  for (int k = 0; k < 6; ++k) {
    set_text(d, g.label[k], labels[k]);
    set_enable(d, g.label[k], true);
  }
  set_text(d, model_id::PENDING, " ");
  set_enable(d, model_id::APPLY, false);
}

void group_fields_show() {
  Module& m = M();
  Dialog& d = m.frame;
  group_fields_reset();
  // Without a loaded machine the slot is 0 and the fields stay blank.
  if (m.slot < 1 || m.slot > MACH_COUNT()) return;
  const MAQ_REC& mach = MAQ[m.slot];
  // The factors are stored as fractions and shown in percent: a PShare of 0.25 appears as 25.
  set_text(d, model_id::MW_FACTOR, real_field(mach.PShare * 100.0));
  set_text(d, model_id::MVAR_FACTOR, real_field(mach.QShare * 100.0));
  // Types below 2 show no transducer data; those four fields stay blank and disabled.
  if (m.machine_type < 2) return;
  // A machine without an exciter shows the values of its data line.
  EXTNUM bus = mach.CtrlBus;
  double rc = mach.LineRc, xc = mach.LineXc, tc = mach.LineTr;
  TRANSD_GET_PARAMS(m.slot, bus, rc, xc, tc);
  // Index 0 means that the network has no such bus, and the field then says so instead of showing
  // a name.
  const int b = BUS_FIND_INDEX_ALT(bus);
  set_text(d, model_id::CTRL_BUS, b > 0 ? bus_text(b) : std::string("UNKNOWN"));
  set_text(d, model_id::RC, real_field(rc));
  set_text(d, model_id::XC, real_field(xc));
  set_text(d, model_id::TC, real_field(tc));
  // The controlled bus is not in this list: it is shown but cannot be typed.
  for (int id : {model_id::RC, model_id::XC, model_id::TC}) set_enable(d, id, true);
}

void group_fields_store() {
  Module& m = M();
  Dialog& d = m.frame;
  m.pending[kCodeGroup] = false;
  if (m.slot < 1 || m.slot > MACH_COUNT()) return;
  MAQ_REC& mach = MAQ[m.slot];
  double mw = DLG_READ_REAL(d, model_id::MW_FACTOR, "MW Participation Factor");
  // A factor read as 0 counts as the full share: 40 is stored as 0.4, but 0 is stored as 1.0. The
  // MVAR factor follows the same rule.
  if (mw == 0.0) mw = 100.0;
  mach.PShare = mw / 100.0;
  double mvar = DLG_READ_REAL(d, model_id::MVAR_FACTOR, "MVAR Participation Factor");
  if (mvar == 0.0) mvar = 100.0;
  mach.QShare = mvar / 100.0;
  if (m.machine_type >= 2) {
    // The slot's record is loaded into temp before the fields overwrite parts of it; called later,
    // the load would undo the values just read.
    TRANSD_SLOT_TO_TEMP(m.slot);
    TRANSD_REC& t = TRANSD_TABLE.temp;
    EXTNUM bus = DLG_READ_BUSNUM(d, model_id::CTRL_BUS, "Controlled Bus");
    // A number that is invalid or not in the network is replaced by the bus chosen in the dialog.
    if (!BUS_NUMBER_IS_VALID(bus.main) || BUS_FIND_INDEX_ALT(bus) == 0) bus = m.current_bus;
    t.CtrlBus = bus;
    t.Rc = DLG_READ_REAL(d, model_id::RC, "Transducer Rc");
    t.Xc = DLG_READ_REAL(d, model_id::XC, "Transducer Xc");
    t.Tr = DLG_READ_REAL(d, model_id::TC, "Transducer Td");
    // Only a machine with an exciter has a transducer record of its own.
    if (m.exciter_type != 0) {
      TRANSD_SLOT_RESTORE_OR_CLEAR(m.exciter_type, m.slot);
    } else {
      TRANSD_TABLE.cur = nullptr;
    }
  }
  // Shows what was actually stored, including a factor turned into 100 or a substituted bus.
  group_fields_show();
}

// ------------------------------------------------------------ machine choice

void load_machine() {
  // Reads bus and group from their boxes, so both texts must be set before the call. It does not
  // blank the six pages itself: bus_selected, group_selected and the opening code do that first.
  Module& m = M();
  Dialog& d = m.frame;
  group_fields_reset();
  const EXTNUM bus = DLG_READ_BUSNUM(d, model_id::BUS_BOX, "Bus Number");
  const int group = DLG_READ_INT(d, model_id::GROUP_BOX, "Group");
  // Zeroed before the lookup, so that when no machine is found the store functions see instance 0
  // or slot 0 and return.
  m.instance = m.slot = m.machine_type = m.exciter_type = 0;
  for (std::string& name : m.model_names) name.clear();
  // Edits of the machine shown before are gone with its pages.
  m.pending.fill(false);
  int entry = 0;
  if (!DIN_FIND_ON_BUS(bus, DYN_CAT_SGEN, group, entry)) return;
  m.instance = entry;
  m.slot = DIN_INSTANCE_OF(entry);
  std::string keyword;
  if (!title_query(kCodeMachine, keyword)) return;
  m.model_names[0] = keyword;
  // Has to be set before the two calls below: group_fields_show uses the type to decide on the
  // transducer fields, machine_page_fill to choose the saturation formula.
  m.machine_type = MAQ[m.slot].SmType;
  group_fields_show();
  machine_page_fill();
  // Enabled here again because machine_page_fill returns early when the line cannot be split, and
  // the diagram needs only the model name.
  set_enable(dialog_of_code(kCodeMachine), page_ids()[kCodeMachine].diagram, true);
  // Returns whether the family has a model for this slot. If not, the page stays blank and its
  // name empty.
  auto load_page = [&](int code) {
    std::string name;
    if (!title_query(code, name)) return false;
    m.model_names[static_cast<std::size_t>(code - 1)] = name;
    ctrl_page_fill(code);
    set_enable(dialog_of_code(code), page_ids()[static_cast<std::size_t>(code)].diagram, true);
    return true;
  };
  if (load_page(2)) {
    m.exciter_type = AVR_SLOT_TYPE(m.slot);
    // Stabiliser and limiters work through the exciter: none without one.
    for (int code : {3, 4, 5}) load_page(code);
  }
  // The governor does not depend on the exciter, so it is loaded in either case.
  load_page(6);
}

// Lists the groups of a bus that have a machine in the registry. A bus that is not in use, or lies
// beyond the generator table, gives an empty list.
void groups_fill(int bus) {
  Module& m = M();
  Dialog& d = m.frame;
  int s = 0;
  std::vector<int> groups;
  if (bus_in_use(bus) && bus <= GEN.capacity()) {
    const EXTNUM num = BUS[bus].NUM;
    // A chain that loops back must not hang the dialog: at most every unit once.
    int steps = 0;
    // A group is counted each time it differs from the last one counted, so
    // a group whose units are not next to each other in the chain is listed
    // again.
    for (int u = GEN[bus].LIST; u > 0 && u <= GENUNIT.capacity() && steps <= GENUNIT.capacity();
         u = GENUNIT[u].NEXT, ++steps) {
      const int g = GENUNIT[u].GROUP;
      int entry = 0;
      // Units in groups 1, 1, 2, 1 give the list 1, 2, 1 when each group has a registered machine.
      if ((groups.empty() || groups.back() != g) && DIN_FIND_ON_BUS(num, DYN_CAT_SGEN, g, entry)) groups.push_back(g);
    }
  }
  ui::DLG_LIST_SET_COUNT(d, model_id::GROUP_BOX, static_cast<int>(groups.size()), s);
  for (std::size_t k = 0; k < groups.size(); ++k)
    ui::DLG_LIST_SET_ITEM(d, model_id::GROUP_BOX, static_cast<int>(k + 1), group_text(groups[k]), s);
  // A single group is loaded at once, without waiting for a choice. current_group is not set here,
  // so picking that group from the list loads it again.
  if (groups.size() == 1) {
    set_text(d, model_id::GROUP_BOX, group_text(groups[0]));
    load_machine();
  }
}

void bus_list_fill() {
  Dialog& d = M().frame;
  int s = 0;
  ui::DLG_LIST_CLEAR(d, model_id::BUS_BOX, s);
  for (int slot = 1; slot <= MACH_COUNT(); ++slot) {
    const int b = BUS_FIND_INDEX_ALT(MAQ[slot].Bus);
    // A bus is listed once, through the machine of its first unit's group.
    if (b > 0 && GEN_FIRST_UNIT_IN_GROUP(b, MAQ[slot].UnitGroup))
      ui::DLG_LIST_ADD(d, model_id::BUS_BOX, bus_text(b), s);
  }
}

// Switches the dialog to another bus. The old machine's fields and pages are cleared before
// groups_fill, because that call may already load the new machine.
void bus_selected(Dialog& d) {
  Module& m = M();
  const EXTNUM bus = DLG_READ_BUSNUM(d, model_id::BUS_BOX, "Bus Number");
  if (!BUS_NUMBER_IS_VALID(bus.main) || EXTNUM_EQUAL(bus, m.current_bus)) return;
  // Recorded before the lookup, so repeating the same unknown bus does not bring the warning up
  // again.
  m.current_bus = bus;
  m.current_group = 0;
  const int b = BUS_FIND_INDEX_ALT(bus);
  if (b == 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Bus): Specified Bus does not exit!");
    return;
  }
  group_fields_reset();
  pages_clear_all();
  m.instance = m.slot = 0;
  // Edits not yet applied belong to the previous machine and are dropped without a question.
  m.pending.fill(false);
  groups_fill(b);
  close_help();
}

void group_selected(Dialog& d) {
  Module& m = M();
  const int group = DLG_READ_INT(d, model_id::GROUP_BOX, "Group");
  if (group <= 0) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Error(Group): Specified Group does not exit!");
    return;
  }
  // Choosing the group already shown changes nothing, so edits in progress survive.
  if (group == m.current_group) return;
  m.current_group = group;
  group_fields_reset();
  pages_clear_all();
  load_machine();
  close_help();
}

// ------------------------------------------------------------ edits and Apply

// The page code of a field edit, or -1.
int code_of_field(const Dialog& d, int id, int& field) {
  for (int code = 0; code <= kPages; ++code) {
    // Dialogs are told apart by address, which works because the frame and the pages live in the
    // one Module and callbacks receive them by reference.
    if (&dialog_of_code(code) != &d) continue;
    const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
    for (int k = 0; k < kFields; ++k) {
      if (ids.edit[k] != 0 && ids.edit[k] == id) {
        field = k;
        return code;
      }
    }
  }
  return -1;
}

// Runs on each change of an edit field: it raises the page's pending flag, chooses the message,
// marks the label and enables Apply.
void field_changed(Dialog& d, int id) {
  Module& m = M();
  const std::string shown = trim(text_of(m.frame, model_id::PENDING));
  int field = 0;
  const int code = code_of_field(d, id, field);
  if (code < 0) return;
  m.pending[static_cast<std::size_t>(code)] = true;
  std::string message = code == kCodeGroup ? kGroupPending : kPageInfo[code - 1].pending;
  // An edit on the AVR page shows the AVR message; a following edit on the PSS page finds that
  // other text and switches to the message for all changes.
  if (!shown.empty() && shown != message) message = kAllPending;
  set_text(m.frame, model_id::PENDING, message);
  const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
  std::string label = text_of(d, ids.label[field]);
  while (!label.empty() && label.back() == ' ') label.pop_back();
  // The search keeps a label to one asterisk, however many times its field is changed.
  if (label.find('*') == std::string::npos) set_text(d, ids.label[field], label + "*");
  // The group fields have no legend control of their own.
  if (code != kCodeGroup) set_text(d, ids.legend, kLegend);
  set_enable(m.frame, model_id::APPLY, true);
}

void apply_clicked() {
  Module& m = M();
  bool stored = false;
  // Collected before the store functions run, because each of them clears its own flag.
  for (std::size_t code = 0; code < m.pending.size(); ++code) stored = stored || m.pending[code];
  if (m.pending[kCodeGroup]) group_fields_store();
  if (m.pending[kCodeMachine]) machine_page_store();
  for (int code = 2; code <= kPages; ++code)
    if (m.pending[static_cast<std::size_t>(code)]) ctrl_page_store(code);
  if (stored) FILE_KIND_MARK_EDITED("DYN");
  set_text(m.frame, model_id::PENDING, " ");
}

void tab_changed(Dialog& d) {
  close_help();
  int index = 0, s = 0;
  // The tab counts from 1, so its index is the page code.
  ui::DLG_GET_INT(d, model_id::TAB, index, s);
  if (index < 1 || index > kPages) return;
  ui::DLG_SET_FOCUS(dialog_of_code(index), page_ids()[static_cast<std::size_t>(index)].model_box, s);
}

void show_diagram(int code) {
  Module& m = M();
  const std::string box = text_of(dialog_of_code(code), page_ids()[static_cast<std::size_t>(code)].model_box);
  std::vector<std::string> words;
  if (!dynfields::split(box, words, kFieldChars, kMaxItems) || words.empty()) {
    MSG_BOX_STATUS(status::FIELD_ERROR);
    return;
  }
  // The first word of the Model box is the help keyword, cut to ten characters. An empty box gives
  // no word and ends in the field error above.
  std::string keyword = words[0];
  if (keyword.size() > 10) keyword.resize(10);
  close_help();
  if (m.help_show) {
    m.help_show(keyword);
  } else {
    ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "Sync. Machine Model Data", "Unable to open the help file.");
  }
}

// Runs on the dialog's INIT event and relies on MODEL_DIALOG_OPEN having added the tab items and
// blanked the pages beforehand.
void frame_init(Dialog& d) {
  Module& m = M();
  int s = 0;
  for (int k = 0; k < kPages; ++k) ui::DLG_TAB_ATTACH_PAGE(d, model_id::TAB, k + 1, m.pages[static_cast<std::size_t>(k)], s);
  ui::DLG_SET_INT(d, model_id::TAB, 1, s);
  set_enable(d, model_id::APPLY, false);
  ui::DLG_LIST_CLEAR(d, model_id::GROUP_BOX, s);
  set_text(d, model_id::MW_FACTOR, "  ");
  set_text(d, model_id::MVAR_FACTOR, "  ");
  bus_list_fill();
  // A request with bus number 0 asks for no particular bus; a bus that is not found is treated
  // alike, and the dialog opens with an empty bus box.
  const int bus = m.request.bus.main == 0 ? 0 : BUS_FIND_INDEX_ALT(m.request.bus);
  if (bus > 0) {
    set_text(d, model_id::BUS_BOX, bus_text(bus));
    groups_fill(bus);
  } else {
    set_text(d, model_id::BUS_BOX, " ");
  }
  // Left blank even when the requested bus has just been shown, so choosing that bus in the list
  // is not ignored as a repeat.
  m.current_bus = EXTNUM{};
  m.current_group = 0;
}

void register_callbacks(int& status) {
  Module& m = M();
  Dialog& f = m.frame;
  ui::DLG_SET_CALLBACK(f, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { frame_init(d); }, status);
  ui::DLG_SET_CALLBACK(f, model_id::BUS_BOX, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { bus_selected(d); },
                       status);
  ui::DLG_SET_CALLBACK(f, model_id::GROUP_BOX, DlgEvent::SEL_CHANGE,
                       [](Dialog& d, int, DlgEvent) { group_selected(d); }, status);
  ui::DLG_SET_CALLBACK(f, model_id::TAB, DlgEvent::SEL_CHANGE, [](Dialog& d, int, DlgEvent) { tab_changed(d); },
                       status);
  ui::DLG_SET_CALLBACK(f, model_id::APPLY, DlgEvent::CLICKED, [](Dialog&, int, DlgEvent) { apply_clicked(); }, status);
  // One handler serves all edit fields; field_changed finds the page and the field from the dialog
  // and the control id.
  const auto changed = [](Dialog& d, int id, DlgEvent) { field_changed(d, id); };
  for (int k = 0; k < 6; ++k) ui::DLG_SET_CALLBACK(f, page_ids()[0].edit[k], DlgEvent::CHANGE, changed, status);
  for (int code = 1; code <= kPages; ++code) {
    Dialog& p = dialog_of_code(code);
    const ModelPageIds& ids = page_ids()[static_cast<std::size_t>(code)];
    for (int k = 0; k < kFields; ++k)
      if (ids.edit[k] != 0) ui::DLG_SET_CALLBACK(p, ids.edit[k], DlgEvent::CHANGE, changed, status);
    // code is captured by value, since the callback runs long after this loop has ended.
    ui::DLG_SET_CALLBACK(p, ids.diagram, DlgEvent::CLICKED, [code](Dialog&, int, DlgEvent) { show_diagram(code); },
                         status);
    // Status and Model box: shown, not read (the model type is the data file's).
    const auto nothing = [](Dialog&, int, DlgEvent) {};
    ui::DLG_SET_CALLBACK(p, ids.status_box, DlgEvent::CLICKED, nothing, status);
    ui::DLG_SET_CALLBACK(p, ids.model_box, DlgEvent::SEL_CHANGE, nothing, status);
  }
}

}  // namespace

// Takes the template resource, not the page code: with the machine page at 155, resource 157 gives
// 157 - 155 + 1 = 3, the PSS page. Resources outside the six pages give the group fields.
const ModelPageIds& MODEL_PAGE_CONTROLS(int resource) {
  const int code = resource - model_res::MACHINE + 1;
  return page_ids()[static_cast<std::size_t>(code >= 1 && code <= kPages ? code : 0)];
}

// Uses the same mapping as MODEL_PAGE_CONTROLS, so a resource yields a dialog and the control ids
// that belong to it; other resources give the frame.
ui::Dialog& MODEL_DIALOG(int resource) {
  const int code = resource - model_res::MACHINE + 1;
  return code >= 1 && code <= kPages ? dialog_of_code(code) : M().frame;
}

void MODEL_DIALOG_SET_HELP(ModelHelpHandler show, std::function<void()> close_all) {
  M().help_show = std::move(show);
  M().help_close = std::move(close_all);
}

void MODEL_DIALOG_OPEN(DATA_DIALOG_REQUEST& request) {
  // When another data dialog is open the call returns at once and leaves the request unchanged.
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Module& m = M();
  m.request = request;
  int status = 0;
  register_templates(status);
  // Each step runs only while the status is still 0, so the first failure skips the rest and
  // reaches the one cleanup below.
  if (status == 0) ui::DLG_INIT(m.frame, model_res::FRAME, status);
  for (int code = 1; code <= kPages && status == 0; ++code)
    ui::DLG_INIT(dialog_of_code(code), kPageInfo[code - 1].resource, status);
  if (status != 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Sync. Machine Model Data", "Could not open dialog box");
    for (int code = 1; code <= kPages; ++code) ui::DLG_UNINIT(dialog_of_code(code));
    ui::DLG_UNINIT(m.frame);
    return;
  }
  // Raised only after all seven dialogs exist, so the failure path above has no flag to lower.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  int s = 0;
  // The tab items must exist before the dialog runs, because frame_init attaches each page to its
  // item by number.
  for (const PageInfo& p : kPageInfo) ui::DLG_LIST_ADD(m.frame, model_id::TAB, p.tab, s);
  register_callbacks(s);
  for (int code = 1; code <= kPages; ++code) page_init(code);
  m.instance = m.slot = m.machine_type = m.exciter_type = 0;
  m.pending.fill(false);
  set_text(m.frame, model_id::PENDING, " ");
  set_enable(m.frame, model_id::CTRL_BUS, false);
  set_enable(m.frame, model_id::APPLY, false);
  // Returns when the dialog is closed. The pages and the frame are released only after that, as
  // the callbacks use them until then.
  ui::DLG_MODAL(m.frame, status);
  for (int code = 1; code <= kPages; ++code) ui::DLG_UNINIT(dialog_of_code(code));
  ui::DLG_UNINIT(m.frame);
  close_help();
  m.instance = m.slot = 0;
  DIALOG_OPEN_FLAG.store(L_FALSE);
  // Hands the module's copy of the request back to the caller; the early returns above do not
  // reach this.
  request = m.request;
}

// Accepts a text whose first word is exactly SG and whose second is the bus: "SG 101" opens the
// dialog for bus 101, while "SG" alone gives false. True means the text was accepted, even if
// MODEL_DIALOG_OPEN then returned early.
bool MODEL_OPEN_FOR_ELEMENT(std::string_view text) {
  std::vector<std::string> words;
  if (!dynfields::split(text, words, kFieldChars, kMaxItems) || words.size() < 2 || words[0] != "SG") return false;
  DATA_DIALOG_REQUEST request;
  request.origin = DLG_ORIGIN_ELEMENT;
  request.bus = EXTNUM_FROM_TEXT(words[1]);
  MODEL_DIALOG_OPEN(request);
  return true;
}

}  // namespace kelvora
