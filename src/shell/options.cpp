// The options dialog.

#include "shell/options.h"

#include <algorithm>
#include <string>

#include "core/dlg_readers.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/groups/area.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "services/prm_file.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DialogTemplate;
using ui::DlgEvent;

// Check boxes of the "Report" page and the run parameter each one shows.
struct CheckField {
  int id;
  const char* text;
  // Points at the global itself: report_init shows it and apply writes back through the same
  // pointer, so a new table row is laid out, shown and stored without further code.
  bool* value;
};

// The order here is also the layout, since register_templates fills two columns from it, left to
// right. Id 1190 appears on the Power Flow page as well; that is no clash, because each page is
// its own dialog and is asked separately.
const CheckField kReportChecks[] = {
    {1179, "Bus Results", &RPT_BUS},          {1180, "Circuit Flow Results", &RPT_FLOW},
    {1181, "Link DC Summary", &RPT_DCLINK},   {1182, "Area Summary", &RPT_AREA},
    {1183, "Generation Report", &RPT_GEN},    {1184, "Branch Report", &RPT_BRANCH},
    {1185, "Undervoltages", &RPT_UNDERV},     {1186, "Overvoltages", &RPT_OVERV},
    {1188, "PF Contingency Report", &RPT_PFCTG}, {1189, "TDS Contingency Report", &RPT_TDSCTG},
    {1190, "UDT Report", &RPT_UDT},
};

// Returns a reference, so assignments through it in apply change the shared PF_SETTINGS entry and
// not a copy.
PF_SETTINGS_SET& normal() { return PF_SETTINGS[PF_SET_NORMAL]; }

struct LogicalField {
  int id;
  const char* text;
  // A pointer to member, combined with normal() at each use. The field is a LOGICAL and not a
  // bool, so showing it goes through IS_TRUE and storing it through TO_LOGICAL.
  LOGICAL PF_SETTINGS_SET::*field;
};
const LogicalField kPfChecks[] = {
    {1148, "Flat Start", &PF_SETTINGS_SET::FLAT_START},
    {1190, "Reset Voltages to Specified Values", &PF_SETTINGS_SET::RESET_VOLTAGES},
    {1474, "Block Tap Control", &PF_SETTINGS_SET::BLOCK_TAP},
    {1475, "Discrete Tap Control", &PF_SETTINGS_SET::DISCRETE_TAP},
    {2082, "Block P.Shift Control", &PF_SETTINGS_SET::BLOCK_SHIFT},
    {1473, "Block Shunt Control", &PF_SETTINGS_SET::BLOCK_SHUNT},
    {1486, "Choose Swing Automatically", &PF_SETTINGS_SET::AUTO_SWING},
};

// The constant-power voltage thresholds of the normal, contingency and
// continuation sets.
struct VconstField {
  int id;
  int set;
  // Handed to the numeric reader by apply; pf_init unpacks it too but has no use for it.
  const char* message;
};
const VconstField kVconstFields[] = {
    {1544, PF_SET_NORMAL, "Invalid PF voltage threshold!"},
    {2261, PF_SET_CONTINGENCY, "Invalid CTG voltage threshold!"},
    {2262, PF_SET_CONTINUATION, "Invalid CPF voltage threshold!"},
};

struct RealField {
  int id;
  const char* label;
  const char* message;
  double* value;
  // Serves both to show the value and, in read_real, to find out whether the user changed it.
  // Showing with one format and comparing with another would make an untouched field look edited.
  const char* format;
};

const RealField kTdsReals[] = {
    {1522, "Minimum Step", "Invalid Minimum Step value!", &PRM_TDS_STEP_MIN, "(F10.6)"},
    {1524, "Maximum Step", "Invalid Maximum Step value!", &PRM_TDS_STEP_MAX, "(F10.6)"},
    {1525, "Relative Tolerance", "Invalid Relative Tolerance value!", &PRM_TDS_RTOL, "(F10.6)"},
    {1526, "Absolute Tolerance", "Invalid Absolute Tolerance value!", &PRM_TDS_ATOL, "(F10.6)"},
};

// The messages are empty because these fields are shown disabled and apply is not given the
// network page, so no value is read back from them.
const RealField kNetworkReals[] = {
    {2088, "Minimum Impedance (pu)", "", &PRM_ZMIN, "(F10.6)"},
    {2087, "Maximum Impedance (pu)", "", &PRM_ZMAX, "(F10.6)"},
    {2090, "Default Tap Value (pu)", "", &PRM_TAP_DEFAULT, "(F10.6)"},
    {2091, "Min Value for Tap Min (pu)", "", &PRM_TAPMIN_LOW, "(F10.6)"},
    {2092, "Max Value for Tap Min (pu)", "", &PRM_TAPMIN_HIGH, "(F10.6)"},
    {2093, "Min Value for Tap Max (pu)", "", &PRM_TAPMAX_LOW, "(F10.6)"},
    {2094, "Max Value for Tap Max (pu)", "", &PRM_TAPMAX_HIGH, "(F10.4)"},
    {2095, "Minimum Angle Shift (deg)", "", &PRM_SHIFT_MIN, "(F10.6)"},
    {2089, "Maximum Angle Shift (deg)", "", &PRM_SHIFT_MAX, "(F10.6)"},
    {2097, "Min Line Resist. (pu)", "", &PRM_DC_RLINE_MIN, "(F10.6)"},
    {2096, "Max Line React. (pu)", "", &PRM_DC_XLINE_MAX, "(F10.6)"},
    {2098, "Max Ground.Resist. (pu)", "", &PRM_DC_RGROUND_MAX, "(F10.6)"},
    {2099, "Min Firing Angle (deg)", "", &PRM_ALPHA_MIN, "(F10.6)"},
    {2100, "Max Firing Angle (deg)", "", &PRM_ALPHA_MAX, "(F10.6)"},
    {2101, "Min Exctint Angle (deg)", "", &PRM_GAMMA_MIN, "(F10.6)"},
    {2102, "Max Exctint Angle (deg)", "", &PRM_GAMMA_MAX, "(F10.6)"},
};

// Strips blanks from both ends, though not tabs. Text of blanks alone gives an empty string, and
// the early return is needed because substr would throw on npos.
std::string left(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  std::string t = s.substr(a);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The fixed-width format pads on the left, so 0.01 with (F10.6) comes out as two blanks and
// 0.010000; the blanks are removed for the edit field and for the comparison in read_real.
std::string fmt_real(double v, const char* format) { return left(rt::FMT(format, {v})); }
std::string fmt_int(int v) { return left(rt::FMT("(I5)", {v})); }

ControlTemplate check(int id, const char* text, int row, int col = 0) {
  return ControlTemplate{id, ControlKind::CHECK_BOX, text, row, col};
}
ControlTemplate label(int id, const char* text, int row, int col = 0) {
  return ControlTemplate{id, ControlKind::STATIC_TEXT, text, row, col};
}
ControlTemplate edit(int id, int row, int col, unsigned style = 0) {
  // Row and column are grid positions on the page, counted from 0; the span stays at its default
  // unless the caller widens it afterwards.
  ControlTemplate t{id, ControlKind::EDIT, "", row, col};
  t.style = style;
  return t;
}

// Each template is registered just once: the existence tests make a second opening of the dialog
// skip the work. The pages get their values later, from the init callbacks, so nothing here
// depends on the current parameters.
void register_templates() {
  int status = 0;
  if (!ui::DLG_TEMPLATE_EXISTS(OPTIONS_DIALOG_ID)) {
    DialogTemplate main{OPTIONS_DIALOG_ID, "Default Options and Paramters Values", {}};
    // The tab lies in row 0, above the three buttons that take columns 0 to 2 of row 1.
    main.controls.push_back(ControlTemplate{OPTIONS_TAB, ControlKind::TAB, "", 0, 0, 1, 3});
    ControlTemplate ok{ui::IDOK, ControlKind::PUSH_BUTTON, "OK", 1, 0};
    ok.style = ui::DLG_STYLE_DEFAULT_BUTTON;
    main.controls.push_back(ok);
    main.controls.push_back(ControlTemplate{OPTIONS_APPLY_BUTTON, ControlKind::PUSH_BUTTON, "Apply", 1, 1});
    main.controls.push_back(ControlTemplate{ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Close", 1, 2});
    ui::DLG_TEMPLATE_REGISTER(main, status);
  }
  if (!ui::DLG_TEMPLATE_EXISTS(OPTIONS_PAGE_REPORT)) {
    DialogTemplate page{OPTIONS_PAGE_REPORT, "Report", {}};
    page.controls.push_back(ControlTemplate{100, ControlKind::GROUP_BOX, "Report Items", 0, 0});
    int row = 0;
    for (const CheckField& c : kReportChecks) {
      // Despite its name, row counts items. Item 3, Area Summary, lands in row 3 / 2 = 1 and
      // column 3 % 2 = 1; the eleventh item, number 10, stands alone in row 5.
      ControlTemplate t = check(c.id, c.text, row / 2, row % 2);
      t.parent = 100;
      page.controls.push_back(t);
      ++row;
    }
    ui::DLG_TEMPLATE_REGISTER(page, status);
  }
  if (!ui::DLG_TEMPLATE_EXISTS(OPTIONS_PAGE_PF)) {
    DialogTemplate page{OPTIONS_PAGE_PF, "Power Flow", {}};
    int row = 0;
    for (const LogicalField& c : kPfChecks) page.controls.push_back(check(c.id, c.text, row++, 0));
    page.controls.push_back(check(1027, "Interchange Control", row++, 0));
    page.controls.push_back(check(2136, "Diagonal Pivoting Only", row++, 0));
    page.controls.push_back(check(2163, "Display Control Limit Log", row++, 0));
    // A second row counter, because the labels and edit fields start again at the top, to the
    // right of the check boxes in column 0.
    int r = 0;
    // The entry with id 0 is a marker for a heading and makes no edit field. Its null text is
    // never used.
    const std::pair<int, const char*> fields[] = {
        {1145, "Apply Tap control at iteration:"}, {1146, "Apply MVAR Limits at iteration:"},
        {1122, "Maximum No. of Iterations"},       {1124, "Mistmatch Tolerance (pu)"},
        {1127, "Overvoltage (pu)"},                {1129, "Undervoltage (pu)"},
        {0, nullptr},
        {1544, "Power Flow"},                      {2261, "Contingency"},
        {2262, "Continuation"},
    };
    // Labels need ids of their own. Ten entries take 3000 to 3009, above the highest control id on
    // this page, 2262.
    int label_id = 3000;
    for (const auto& [id, text] : fields) {
      if (id == 0) {
        // The three thresholds below it are of the constant-power load model.
        ControlTemplate head = label(label_id++, "Constant power voltage threshold (pu)", r, 1);
        // Covers the label column and the two columns each edit field spans, that is columns 1 to
        // 3.
        head.col_span = 3;
        page.controls.push_back(head);
        ++r;
        continue;
      }
      page.controls.push_back(label(label_id++, text, r, 1));
      ControlTemplate field = edit(id, r, 2);
      field.col_span = 2;
      page.controls.push_back(field);
      ++r;
    }
    ui::DLG_TEMPLATE_REGISTER(page, status);
  }
  if (!ui::DLG_TEMPLATE_EXISTS(OPTIONS_PAGE_TDS)) {
    DialogTemplate page{OPTIONS_PAGE_TDS, "TDS", {}};
    int r = 0;
    int label_id = 3100;
    for (const RealField& f : kTdsReals) {
      page.controls.push_back(label(label_id++, f.label, r, 0));
      ControlTemplate field = edit(f.id, r, 1);
      field.col_span = 2;
      page.controls.push_back(field);
      ++r;
    }
    page.controls.push_back(check(1527, "Synchr.Gen change w/ frequency", r++, 0));
    page.controls.push_back(check(1528, "Automatic Temination for instability", r++, 0));
    ui::DLG_TEMPLATE_REGISTER(page, status);
  }
  if (!ui::DLG_TEMPLATE_EXISTS(OPTIONS_PAGE_NETWORK)) {
    DialogTemplate page{OPTIONS_PAGE_NETWORK, "Network", {}};
    int r = 0;
    int label_id = 3200;
    for (const RealField& f : kNetworkReals) {
      // Two fields share a row, each taking a label column and an edit column. Field 3 goes to row
      // 1 with its label in column 2 and its edit in column 3.
      page.controls.push_back(label(label_id++, f.label, r / 2, (r % 2) * 2));
      page.controls.push_back(edit(f.id, r / 2, (r % 2) * 2 + 1, ui::DLG_STYLE_DISABLED));
      ++r;
    }
    ui::DLG_TEMPLATE_REGISTER(page, status);
  }
}

void report_init(Dialog& d) {
  int s = 0;
  for (const CheckField& c : kReportChecks) ui::DLG_SET_CHECK(d, c.id, *c.value, s);
  // The circuit flow item depends on the bus results, so its box can be used only while those are
  // on. Its own tick still shows RPT_FLOW, even when the box is disabled.
  ui::DLG_SET_ENABLE(d, 1180, RPT_BUS, s);
}

void pf_init(Dialog& d) {
  int s = 0;
  for (const LogicalField& c : kPfChecks) ui::DLG_SET_CHECK(d, c.id, IS_TRUE(normal().*(c.field)), s);
  // Without area interchange the box is shown clear and disabled, whatever the stored setting is.
  // The setting itself is left alone here, and apply skips it under the same condition.
  const bool interchange = AREA_INTERCHANGE_FLAG();
  ui::DLG_SET_CHECK(d, 1027, interchange && IS_TRUE(normal().INTERCHANGE), s);
  ui::DLG_SET_ENABLE(d, 1027, interchange, s);
  ui::DLG_SET_CHECK(d, 2136, PRM_DIAG_PIVOTING, s);
  ui::DLG_SET_CHECK(d, 2163, PRM_CONTROL_LOG, s);
  // The formats used from here on must match those apply passes to read_real and read_int;
  // otherwise an untouched field would be parsed again and lose the digits it does not show.
  ui::DLG_SET_TEXT(d, 1145, fmt_int(normal().ITER_TAP), s);
  ui::DLG_SET_TEXT(d, 1146, fmt_int(normal().ITER_GEN_QLIM), s);
  ui::DLG_SET_TEXT(d, 1122, fmt_int(normal().MAX_ITER), s);
  ui::DLG_SET_TEXT(d, 1124, fmt_real(PRM_MISMATCH_TOL, "(F8.6)"), s);
  ui::DLG_SET_TEXT(d, 1127, fmt_real(PRM_VBAND_HIGH, "(F7.5)"), s);
  ui::DLG_SET_TEXT(d, 1129, fmt_real(PRM_VBAND_LOW, "(F7.5)"), s);
  for (const auto& [id, set, message] : kVconstFields)
    ui::DLG_SET_TEXT(d, id, fmt_real(PF_SETTINGS[set].VCONST_P, "(F7.5)"), s);
}

void tds_init(Dialog& d) {
  int s = 0;
  for (const RealField& f : kTdsReals) ui::DLG_SET_TEXT(d, f.id, fmt_real(*f.value, f.format), s);
  ui::DLG_SET_CHECK(d, 1527, PRM_SGEN_FREQ, s);
  ui::DLG_SET_CHECK(d, 1528, PRM_TDS_STOP_UNSTABLE, s);
}

void network_init(Dialog& d) {
  int s = 0;
  for (const RealField& f : kNetworkReals) {
    ui::DLG_SET_TEXT(d, f.id, fmt_real(*f.value, f.format), s);
    // Disables the fields again although the template already does, so the page is display only
    // whichever of the two is changed.
    ui::DLG_SET_ENABLE(d, f.id, false, s);
  }
}

// A numeric field that still shows its parameter as the page showed it keeps
// the parameter: a value the field's format cannot show (a tolerance of 1e-8
// shown as 0.000000) is stored again only when the user edits the field.
std::string field_text(const Dialog& d, int id) {
  // The status is not looked at; a text that cannot be fetched leaves t as it was. Trimming puts
  // the text in the same form as fmt_real and fmt_int give, which the comparisons rely on.
  int s = 0;
  std::string t;
  ui::DLG_GET_TEXT(d, id, t, s);
  return left(t);
}

double read_real(const Dialog& d, int id, const char* message, double held, const char* format) {
  // The comparison is of text, not of numbers. A held 0.001 shown with (F8.6) is 0.001000; left
  // so, the held value is returned, while a retyped 0.001 differs as text and is parsed, giving
  // the same number.
  if (field_text(d, id) == fmt_real(held, format)) return held;
  return DLG_READ_REAL(d, id, message);
}

std::int32_t read_int(const Dialog& d, int id, const char* message, std::int32_t held) {
  if (field_text(d, id) == fmt_int(held)) return held;
  return DLG_READ_INT(d, id, message);
}

bool checked(const Dialog& d, int id) {
  int s = 0;
  bool v = false;
  ui::DLG_GET_CHECK(d, id, v, s);
  return v;
}

// Copies the three editable pages into the run parameters, one value at a time, so each parameter
// is already stored when the next field is read. It serves both OK and Apply. The parameters
// double as the held values for read_real and read_int, so an untouched field writes back what was
// there.
void apply(const Dialog& report, const Dialog& pf, const Dialog& tds) {
  for (const CheckField& c : kReportChecks) *c.value = checked(report, c.id);
  for (const LogicalField& c : kPfChecks) normal().*(c.field) = TO_LOGICAL(checked(pf, c.id));
  // When the flag is off the box was shown clear regardless of the setting, so storing it would
  // wipe a setting the user never saw.
  if (AREA_INTERCHANGE_FLAG()) normal().INTERCHANGE = TO_LOGICAL(checked(pf, 1027));
  PRM_DIAG_PIVOTING = checked(pf, 2136);
  PRM_CONTROL_LOG = checked(pf, 2163);
  // The reference is both the held value and the target: tap is read for the call first and
  // assigned when the call returns.
  std::int32_t& tap = normal().ITER_TAP;
  tap = read_int(pf, 1145, "Invalid Number of Iterations with Tap Fixed!", tap);
  std::int32_t& qlim = normal().ITER_GEN_QLIM;
  qlim = read_int(pf, 1146, "Invalid Number of Iterations with Reactive Limits Relaxed!", qlim);
  normal().MAX_ITER = read_int(pf, 1122, "Invalid Maximum Iterations!", normal().MAX_ITER);
  // A tolerance of 0 is never met: the smallest the parameter file takes instead.
  PRM_MISMATCH_TOL = PRM_MISMATCH_TOL_TAKEN(
      read_real(pf, 1124, "Invalid Active Power Mismatch Tolerance value!", PRM_MISMATCH_TOL, "(F8.6)"),
      "Options dialog");
  PRM_VBAND_HIGH = read_real(pf, 1127, "Invalid Limit Voltage for Overvoltage Report value!", PRM_VBAND_HIGH, "(F7.5)");
  PRM_VBAND_LOW = read_real(pf, 1129, "Invalid Limit Voltage for Undervoltage Report value!", PRM_VBAND_LOW, "(F7.5)");
  for (const auto& [id, set, message] : kVconstFields) {
    // set selects one of three entries of PF_SETTINGS. The other settings on this page go to the
    // normal set alone.
    double& v = PF_SETTINGS[set].VCONST_P;
    v = read_real(pf, id, message, v, "(F7.5)");
  }
  PRM_SGEN_FREQ = checked(tds, 1527);
  PRM_TDS_STOP_UNSTABLE = checked(tds, 1528);
  // Stores the four values as read; the two tolerances among them then pass through
  // PRM_TOLERANCE_TAKEN below, so that step has to come after this loop.
  for (const RealField& f : kTdsReals) *f.value = read_real(tds, f.id, f.message, *f.value, f.format);
  // Integration tolerances of 0 give error weights of 1/0: the parameter
  // file's smallest instead.
  PRM_TDS_RTOL = PRM_TOLERANCE_TAKEN(PRM_TDS_RTOL, PRM_TDS_TOL_LOWEST, "relative tolerance", "Options dialog");
  PRM_TDS_ATOL = PRM_TOLERANCE_TAKEN(PRM_TDS_ATOL, PRM_TDS_TOL_LOWEST, "absolute tolerance", "Options dialog");
}

}  // namespace

// Builds the frame and its four pages, hooks up the callbacks, attaches the pages and then blocks
// in DLG_MODAL. The pages are locals that the callbacks capture by reference, which holds because
// the modal loop ends before they go out of scope.
void OPTIONS_DIALOG() {
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  register_templates();
  int status = 0;
  Dialog main;
  ui::DLG_INIT(main, OPTIONS_DIALOG_ID, status);
  // Leaves before DIALOG_OPEN_FLAG is set, so there is no flag to clear on this path.
  if (status != 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Options", "Could not open dialog box");
    return;
  }
  DIALOG_OPEN_FLAG.store(L_TRUE);
  Dialog report, pf, tds, network;
  ui::DLG_INIT(report, OPTIONS_PAGE_REPORT, status);
  ui::DLG_INIT(pf, OPTIONS_PAGE_PF, status);
  ui::DLG_INIT(tds, OPTIONS_PAGE_TDS, status);
  ui::DLG_INIT(network, OPTIONS_PAGE_NETWORK, status);
  if (status == 0) {
    // The init callbacks are set before the pages are attached and the dialog runs, so that the
    // first showing already fills the fields.
    ui::DLG_SET_CALLBACK(report, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { report_init(d); }, status);
    ui::DLG_SET_CALLBACK(pf, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { pf_init(d); }, status);
    ui::DLG_SET_CALLBACK(tds, ui::DLG_SELF, DlgEvent::INIT, [](Dialog& d, int, DlgEvent) { tds_init(d); }, status);
    ui::DLG_SET_CALLBACK(network, ui::DLG_SELF, DlgEvent::INIT,
                         [](Dialog& d, int, DlgEvent) { network_init(d); }, status);
    ui::DLG_SET_CALLBACK(report, 1179, DlgEvent::CLICKED,
                         [](Dialog& d, int, DlgEvent) {
                           int s = 0;
                           // The bus flag is stored at the click itself, and the circuit flow box
                           // then follows it: ticked and enabled, or cleared and disabled.
                           // RPT_FLOW waits for apply, which reads that box.
                           RPT_BUS = checked(d, 1179);
                           ui::DLG_SET_CHECK(d, 1180, RPT_BUS, s);
                           ui::DLG_SET_ENABLE(d, 1180, RPT_BUS, s);
                         },
                         status);
    ui::DLG_SET_CALLBACK(main, ui::IDOK, DlgEvent::CLICKED,
                         [&](Dialog& d, int, DlgEvent) {
                           apply(report, pf, tds);
                           // Closes the dialog after storing; the Apply handler below differs just
                           // in leaving it open.
                           ui::DLG_EXIT(d, ui::IDOK);
                         },
                         status);
    ui::DLG_SET_CALLBACK(main, OPTIONS_APPLY_BUTTON, DlgEvent::CLICKED,
                         [&](Dialog&, int, DlgEvent) { apply(report, pf, tds); }, status);
    int s = 0;
    // The captions are added in the order of the page numbers 1 to 4 attached below; moving one
    // without the other would put a page under the wrong caption.
    for (const char* t : {"Report", "Power Flow", "TDS", "Network"}) ui::DLG_LIST_ADD(main, OPTIONS_TAB, t, s);
    ui::DLG_TAB_ATTACH_PAGE(main, OPTIONS_TAB, 1, report, s);
    ui::DLG_TAB_ATTACH_PAGE(main, OPTIONS_TAB, 2, pf, s);
    ui::DLG_TAB_ATTACH_PAGE(main, OPTIONS_TAB, 3, tds, s);
    ui::DLG_TAB_ATTACH_PAGE(main, OPTIONS_TAB, 4, network, s);
    ui::DLG_SET_INT(main, OPTIONS_TAB, 1, s);
    ui::DLG_MODAL(main, status);
  }
  ui::DLG_UNINIT(report);
  ui::DLG_UNINIT(pf);
  ui::DLG_UNINIT(tds);
  ui::DLG_UNINIT(network);
  ui::DLG_UNINIT(main);
  // Cleared last, after the pages and the frame are released. Each path that set the flag comes
  // through here, including the one where a page failed to open.
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

}  // namespace kelvora
